// Holes and concavities of generated volumes: the distance transform, the
// solid body and the holes against scipy.ndimage (volume_oracle.py), the
// concavity handling's monotony and its open mouths, and cancellation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "volume_test_support.h"

namespace {

using grassfire::bounds3d;
using grassfire::segment_settings;
using grassfire::volume_size;

constexpr uint8_t kMouthGrey = 5;  // excluded in the excluded-mouth cases

// The tests rely on type 0 leaving the state as it is, 1 selecting the holes and 2 the solid body.
// Strength runs from 0, no concavity handling, up to 100 here; the other settings keep their
// defaults.
segment_settings analysis_settings(int32_t type, int32_t strength) {
  segment_settings s;
  s.type = type;
  s.concavity = strength;
  return s;
}

// The order of the two balls matters: the second clears the inside of the first, leaving a wall 6
// voxels thick around a closed cavity of radius 14.
volume_phantom shell() {
  volume_phantom p(64, 64, 64);
  p.ball(32, 32, 32, 20, true);
  p.ball(32, 32, 32, 14, false);
  return p;
}

// The shell's cavity reaches up to z = 46, so clearing from z = 42 upwards opens it to the outside
// through a wide mouth, about 9.8 voxels in radius.
volume_phantom cup() {
  volume_phantom p = shell();
  p.box(0, 0, 42, 63, 63, 63, false);  // the top cut off
  return p;
}

// A ring about the z axis, of radius 16 with a tube of radius 5. Its central opening runs right
// through, so it encloses no space.
volume_phantom torus() {
  volume_phantom p(64, 64, 64);
  for (int32_t z = 0; z < 64; ++z)
    for (int32_t y = 0; y < 64; ++y)
      for (int32_t x = 0; x < 64; ++x) {
        // The signed distance, within the slice, from the circle of radius 16: at x = 48, y = 32
        // it is 0, and along that row the tube takes x = 43 to 53.
        const double rho = std::hypot(x - 32.0, y - 32.0) - 16.0;
        if (rho * rho + (z - 32.0) * (z - 32.0) <= 25.0) p.set(x, y, z, true);
      }
  return p;
}

// The balls span x = 8 to 36 and 45 to 67, so they stay two separate pieces, of which one has a
// cavity to find.
volume_phantom two_spheres() {
  volume_phantom p(80, 64, 64);
  p.ball(22, 32, 32, 14, true);
  p.ball(22, 32, 32, 8, false);  // hollow
  p.ball(56, 32, 32, 11, true);  // solid
  return p;
}

// A hollow box on two edges of the volume, its cavity one voxel in from them.
volume_phantom edge_box() {
  volume_phantom p(32, 32, 40);
  p.box(0, 0, 10, 20, 20, 30, true);
  // Leaves walls one voxel thick at x = 0 and y = 0 and four voxels thick on the other sides.
  p.box(1, 1, 14, 16, 16, 26, false);
  return p;
}

// A box with a cavity and a one-voxel channel through its wall; mouth_grey
// is the channel's grey value.
volume_phantom bottle(uint8_t mouth_grey) {
  volume_phantom p(64, 64, 64);
  p.box(12, 12, 12, 51, 51, 51, true);
  p.box(18, 18, 18, 45, 45, 45, false);
  // The wall on this side is x = 46 to 51, so the channel joins the cavity to the outside. The
  // grey value is written after the state is cleared, so that it is the value that stays.
  for (int32_t x = 46; x <= 51; ++x) {
    p.set(x, 32, 32, false);
    p.grey[p.size.index(x, 32, 32)] = mouth_grey;
  }
  return p;
}

// When finished is false the run was cancelled, and state holds whatever codes the analysis had
// reached by then, not a final region.
struct analysed {
  std::vector<uint8_t> state;
  bounds3d bounds;
  bool finished;
};

// Extent, then the analysis with a grey band 100..255 (5 excluded).
analysed analyse(const volume_phantom& p, const segment_settings& s,
                 grassfire::volume_progress* progress = nullptr) {
  // Works on a copy of the state, so that one phantom can serve several runs and still be compared
  // with the result.
  analysed a{p.state, {}, false};
  a.bounds = grassfire::find_object_extent(a.state.data(), p.size);
  grey_band band(100, 255);
  // Puts the mouth grey of 5 in an excluded range, which sets it apart from a grey that merely
  // lies below the band's 100.
  band.exclude(0, 10);
  grassfire::null_volume_progress none;
  const std::vector<const uint8_t*> frames = p.frames();
  a.finished = grassfire::topological_analysis(a.state.data(), frames.data(), p.size, a.bounds,
                                               band, s, progress ? *progress : none);
  return a;
}

TEST(TopologicalAnalysis3d, DistanceTransformIsTaxicabDistanceCapped) {
  seg_scratch dir;
  volume_phantom far(40, 40, 600);  // two blobs far apart: the cap between them
  far.box(10, 10, 5, 14, 14, 8, true);
  far.box(20, 25, 590, 22, 27, 592, true);
  const volume_phantom objects[] = {shell(), torus(), far};
  // The cases point into objects, so that array has to outlive the oracle run.
  std::vector<volume_case> cases;
  std::vector<std::vector<uint8_t>> results;
  for (size_t i = 0; i < 3; ++i) {
    const volume_phantom& p = objects[i];
    std::vector<uint8_t> s = p.state;
    const bounds3d b = grassfire::find_object_extent(s.data(), p.size);
    // The transform overwrites the state in place and needs the bounds, so the extent is taken
    // first. The same bounds go to the oracle, as the comparison covers the whole volume.
    grassfire::distance_transform_3d(s.data(), p.size, b);
    results.push_back(s);
    cases.push_back({"d" + std::to_string(i), "distance", &p, b});
  }
  ASSERT_TRUE(run_volume_oracle(dir, cases));
  for (size_t i = 0; i < 3; ++i) {
    const std::vector<uint8_t> ref = read_raw<uint8_t>(dir.path(cases[i].name + ".out.raw"),
                                                       objects[i].state.size());
    ASSERT_FALSE(ref.empty());
    EXPECT_EQ(results[i], ref) << cases[i].name;
  }
  // The nearer blob is 5 + 290 = 295 steps away. Distances are stored with 2 added, as the object
  // itself is 2, so 297 is cut to 245.
  EXPECT_EQ(results[2][far.size.index(20, 20, 300)], 245);  // far from both: capped
}

// Without concavity handling, body and holes are binary_fill_holes' and its
// cavities, a cavity one voxel in from the volume's edge among them.
TEST(TopologicalAnalysis3d, StrengthZeroBodyAndHolesMatchFillHoles) {
  seg_scratch dir;
  const volume_phantom objects[] = {shell(), cup(), torus(), two_spheres(), edge_box()};
  const char* names[] = {"shell", "cup", "torus", "spheres", "edge"};
  std::vector<volume_case> cases;
  for (size_t i = 0; i < 5; ++i) {
    cases.push_back({std::string(names[i]) + "_body", "body", &objects[i], {}});
    cases.push_back({std::string(names[i]) + "_holes", "holes", &objects[i], {}});
  }
  ASSERT_TRUE(run_volume_oracle(dir, cases));
  for (size_t i = 0; i < cases.size(); ++i) {
    const volume_phantom& p = *cases[i].p;
    const int32_t type = cases[i].mode == "body" ? 2 : 1;
    const analysed a = analyse(p, analysis_settings(type, 0));
    ASSERT_TRUE(a.finished);
    std::vector<uint8_t> ref = read_raw<uint8_t>(dir.path(cases[i].name + ".out.raw"),
                                                 p.state.size());
    ASSERT_FALSE(ref.empty());
    // The oracle's mask marks the region with nonzero values, while the analysis leaves it as 2
    // and the rest as 0.
    for (uint8_t& v : ref) v = v ? 2 : 0;
    EXPECT_EQ(a.state, ref) << cases[i].name;
    const size_t region = count_value(a.state, 2);
    if (cases[i].name == "shell_holes" || cases[i].name == "spheres_holes" ||
        cases[i].name == "edge_holes") {
      // The lower limit keeps two empty results from passing as agreement; the smallest cavity,
      // the ball of radius 8, has about 2100 voxels.
      EXPECT_GT(region, 1000u) << cases[i].name << ": the cavity is the region";
    }
    if (cases[i].name == "cup_holes" || cases[i].name == "torus_holes") {
      EXPECT_EQ(region, 0u) << cases[i].name << ": no enclosed space";
    }
  }
}

TEST(TopologicalAnalysis3d, AllLeavesTheStateUnchanged) {
  const volume_phantom p = bottle(volume_phantom::kBackgroundGrey);
  for (int32_t strength : {0, 50, 100}) {
    // The reference is taken after the extent search, so that the comparison covers the analysis
    // alone.
    std::vector<uint8_t> before = p.state;
    const bounds3d b = grassfire::find_object_extent(before.data(), p.size);
    std::vector<uint8_t> s = before;
    grassfire::null_volume_progress none;
    const std::vector<const uint8_t*> frames = p.frames();
    EXPECT_TRUE(grassfire::topological_analysis(s.data(), frames.data(), p.size, b,
                                                grey_band(100, 255),
                                                analysis_settings(0, strength), none));
    EXPECT_EQ(s, before) << strength;
  }
}

// Body at strength s as a set of voxel indices.
std::set<size_t> body(const volume_phantom& p, int32_t strength) {
  const analysed a = analyse(p, analysis_settings(2, strength));
  EXPECT_TRUE(a.finished);
  // An ordered set, because std::includes needs sorted ranges.
  std::set<size_t> out;
  for (size_t i = 0; i < a.state.size(); ++i)
    if (a.state[i] == 2) out.insert(i);
  return out;
}

TEST(TopologicalAnalysis3d, StrongerConcavityHandlingFillsAtLeastAsMuch) {
  volume_phantom narrow = bottle(volume_phantom::kBackgroundGrey);
  const volume_phantom objects[] = {cup(), narrow, two_spheres(), torus()};
  for (const volume_phantom& p : objects) {
    std::set<size_t> object;
    for (size_t i = 0; i < p.state.size(); ++i)
      if (p.state[i] == 2) object.insert(i);
    // Checks a chain of inclusions: object, body at 0, at 50, at 100. Equal sets pass too, since a
    // shape without concavities has nothing more to fill.
    const std::set<size_t> b0 = body(p, 0), b50 = body(p, 50), b100 = body(p, 100);
    EXPECT_TRUE(std::includes(b0.begin(), b0.end(), object.begin(), object.end()));
    EXPECT_TRUE(std::includes(b50.begin(), b50.end(), b0.begin(), b0.end()));
    EXPECT_TRUE(std::includes(b100.begin(), b100.end(), b50.begin(), b50.end()));
  }
  // The bottle's cavity behind its one-voxel mouth is a concavity.
  const std::set<size_t> b50 = body(narrow, 50);
  // The cavity's far side, its centre and the voxel next to the channel, so a partly filled cavity
  // fails.
  for (int32_t x : {18, 32, 45})
    EXPECT_EQ(b50.count(narrow.size.index(x, 32, 32)), 1u) << x;
  // At strength 0 the channel, however narrow, connects the cavity to the outside, so it is no
  // hole and stays out of the body.
  EXPECT_EQ(body(narrow, 0).count(narrow.size.index(32, 32, 32)), 0u);
}

TEST(TopologicalAnalysis3d, PocketBehindAnExcludedMouthStaysOpen) {
  const volume_phantom p = bottle(kMouthGrey);
  // Cancelled at the re-labelling: the analysis codes stay.
  scripted_volume_progress progress;
  const analysed codes = [&] {
    // Count the pulses of a full run first, then cancel at the last one.
    scripted_volume_progress count;
    analyse(p, analysis_settings(2, 50), &count);
    // Pulses count from one, so the number of messages in a full run is the number of its last
    // pulse. This needs both runs to send the same pulses.
    progress.cancel_at = count.messages.size();
    // If another stage came last, the cancel would leave different contents in the state and the
    // codes checked below would mean nothing.
    EXPECT_EQ(count.messages.back(), "3D topological analysis: re-labelling voxels");
    return analyse(p, analysis_settings(2, 50), &progress);
  }();
  EXPECT_FALSE(codes.finished);
  size_t cavity = 0, open = 0;
  for (int32_t z = 18; z <= 45; ++z)
    for (int32_t y = 18; y <= 45; ++y)
      for (int32_t x = 18; x <= 45; ++x) {
        ++cavity;
        open += codes.state[p.size.index(x, y, z)] == 255;
      }
  // Each of the 28 x 28 x 28 cavity voxels must carry 255, the code this pocket has before
  // re-labelling.
  EXPECT_EQ(open, cavity);
  // The uncancelled run turns those codes into the final region: cavity and channel become 0, and
  // the equal count shows the body gained nothing over the object.
  const analysed a = analyse(p, analysis_settings(2, 50));
  EXPECT_EQ(a.state[p.size.index(32, 32, 32)], 0);
  EXPECT_EQ(a.state[p.size.index(48, 32, 32)], 0);
  EXPECT_EQ(count_value(a.state, 2), count_value(p.state, 2));
}

TEST(TopologicalAnalysis3d, OutsideCodesHoldDistancesAndEndSlicesReachTheObject) {
  // Two blocks on the volume's first slice: the bounds start there.
  volume_phantom p(48, 40, 16);
  // The gap between the blocks is x = 3 to 19, which gives a row of outside voxels at growing
  // distances from the larger block.
  p.box(20, 10, 0, 29, 29, 9, true);
  p.box(2, 10, 0, 2, 29, 9, true);
  seg_scratch dir;
  std::vector<uint8_t> extent = p.state;
  // Taken on a separate copy; analyse finds the same bounds again from the same state, so the
  // oracle's distances fit its codes.
  const bounds3d b = grassfire::find_object_extent(extent.data(), p.size);
  ASSERT_EQ(b.z0, 0);
  ASSERT_TRUE(run_volume_oracle(dir, {{"d", "distance", &p, b}}));
  const std::vector<uint8_t> dist = read_raw<uint8_t>(dir.path("d.out.raw"), p.state.size());
  ASSERT_FALSE(dist.empty());

  scripted_volume_progress count;
  analyse(p, analysis_settings(2, 50), &count);
  scripted_volume_progress progress;
  progress.cancel_at = count.messages.size();  // keep the codes
  const analysed a = analyse(p, analysis_settings(2, 50), &progress);
  size_t checked = 0;
  // Starts one slice in, because the first slice carries other codes and is checked by itself
  // below.
  for (int32_t z = b.z0 + 1; z < b.z1; ++z)
    for (int32_t y = b.y0; y <= b.y1; ++y)
      for (int32_t x = b.x0; x <= b.x1; ++x) {
        const size_t i = p.size.index(x, y, z);
        // Leaves 246 to 254, the outside codes that hold a distance; the object's 2 and the code
        // 255 are passed over.
        if (a.state[i] < 246 || a.state[i] == 255) continue;
        const int d = dist[i] - 2;
        if (y == b.y0 || y == b.y1 || x == b.x0 || x == b.x1) continue;  // the border ring
        // Distance 5 gives 250 and 8 gives 253; from 9 on the code stays at 254, so that it never
        // runs into 255.
        EXPECT_EQ(a.state[i], d <= 8 ? 245 + d : 254) << x << ' ' << y << ' ' << z;
        ++checked;
      }
  // Guards against the skips above leaving next to nothing to compare.
  EXPECT_GT(checked, 1000u);
  // Mid-way between the blocks at distance 5 of the larger: outside as 250
  // in a middle slice, as 254 in the first slice (its rays run to the object).
  EXPECT_EQ(dist[p.size.index(15, 20, 5)], 7);
  EXPECT_EQ(a.state[p.size.index(15, 20, 5)], 250);
  EXPECT_EQ(a.state[p.size.index(15, 20, 0)], 254);
  // The voxel is 9 steps from both blocks, the first distance at which the code is capped.
  EXPECT_EQ(a.state[p.size.index(11, 20, 5)], 254);  // distance 9
}

TEST(TopologicalAnalysis3d, CancelAtEachStageKeepsTheObjectAndEndsAtOnce) {
  const volume_phantom p = bottle(volume_phantom::kBackgroundGrey);
  scripted_volume_progress full;
  const analysed done = analyse(p, analysis_settings(1, 50), &full);
  ASSERT_TRUE(done.finished);
  const std::regex level(
      R"(3D topological analysis \((8|6|4|2|1)\): \d+\.\d\d % voxels (just outside|in concavities))");
  // The first pulse of every kind of message.
  std::vector<size_t> firsts;
  std::set<std::string> kinds;
  for (size_t i = 0; i < full.messages.size(); ++i) {
    const std::string& m = full.messages[i];
    // Pulses of one level differ in their percentage, so the kind is cut down to level and phrase,
    // such as "8just outside"; messages without a level are their own kind.
    std::string kind = m;
    std::smatch match;
    if (m.find('(') != std::string::npos) {
      EXPECT_TRUE(std::regex_match(m, match, level)) << m;
      kind = match.str(1) + match.str(2);
    } else {
      EXPECT_TRUE(m == "3D topological analysis: forward distance transform" ||
                  m == "3D topological analysis: reverse distance transform" ||
                  m == "3D topological analysis: initial outside region" ||
                  m == "3D topological analysis: re-labelling voxels")
          << m;
    }
    // Stores the pulse number, one more than the index, as cancel_at expects.
    if (kinds.insert(kind).second) firsts.push_back(i + 1);
  }
  // Growth pulses come only where the outside grows; pockets meet every level.
  for (const char* k : {"3D topological analysis: forward distance transform",
                        "3D topological analysis: reverse distance transform",
                        "3D topological analysis: initial outside region",
                        "3D topological analysis: re-labelling voxels", "8just outside",
                        "8in concavities", "6in concavities", "4in concavities",
                        "2in concavities", "1in concavities"})
    EXPECT_EQ(kinds.count(k), 1u) << k;
  for (size_t k : firsts) {
    scripted_volume_progress progress;
    progress.cancel_at = k;
    const analysed a = analyse(p, analysis_settings(1, 50), &progress);
    EXPECT_FALSE(a.finished);
    // The cancelling pulse is itself recorded, so exactly k messages mean that the analysis
    // stopped there.
    EXPECT_EQ(progress.messages.size(), k) << "no pulse after the cancel";
    // Compares just whether a voxel is object, since the others may hold distances or codes when a
    // run is cut short. The assertion ends the test at the first difference instead of reporting
    // thousands.
    for (size_t i = 0; i < a.state.size(); ++i)
      ASSERT_EQ(a.state[i] == 2, p.state[i] == 2) << "pulse " << k << " voxel " << i;
  }
}

}  // namespace
