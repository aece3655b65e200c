// The segmentation through the frame stack: stack geometry and object count,
// 3D growth against scipy's connected pieces, contours of a sphere per frame,
// compaction of split objects and cancelling at every pulse.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "common/address_space_limit.h"
#include "common/log_capture.h"
#include "common/memory_child.h"
#include "data/curves.h"
#include "data/dynabuf.h"
#include "data/landmarks.h"
#include "data/objects.h"
#include "medical/dicom_utility.h"
#include "registry/hm_resource.h"
#include "registry/resource_table.h"
#include "segmentation/grassfire.h"
#include "segmentation/grassfire_volume.h"
#include "tools/headless_session.h"
#include "volume_test_support.h"

namespace {

TEST(Segment3Geometry, SlicesAndObjectCount) {
  struct stack_case {
    int32_t clicked, step, frames;
    bool ok;
    int32_t first, depth, slice;
  };
  const stack_case cases[] = {
      {5, 2, 10, true, 1, 5, 2},  // frames 1, 3, 5, 7, 9
      {4, 2, 10, true, 0, 5, 2},  // frames 0 .. 8
      {0, 1, 1, true, 0, 1, 0},
      {9, 4, 10, true, 1, 3, 2},  // frames 1, 5, 9
      {3, 0, 10, false, 0, 0, 0},
      {10, 1, 10, false, 0, 0, 0},
  };
  for (const stack_case& c : cases) {
    grassfire::frame_stack s;
    ASSERT_EQ(grassfire::stack_of_frames(c.clicked, c.step, c.frames, s), c.ok) << c.clicked;
    if (!c.ok) continue;
    EXPECT_EQ(s.first, c.first) << c.clicked << "/" << c.step;
    EXPECT_EQ(s.depth, c.depth) << c.clicked << "/" << c.step;
    EXPECT_EQ(s.clicked, c.slice) << c.clicked << "/" << c.step;
  }
  EXPECT_EQ(grassfire::clamp_object_count(3, 199, 200), 1);
  EXPECT_EQ(grassfire::clamp_object_count(3, 4, 5), 1) << "no row beyond the objects in use";
  EXPECT_EQ(grassfire::clamp_object_count(3, 0, 5), 3);
  EXPECT_EQ(grassfire::clamp_object_count(0, 0, 5), 1);
  EXPECT_EQ(grassfire::clamp_object_count(400, 0, 200), 200);
}

TEST(Segment3Growth, GrownVoxelsAreTheSeedsPieceOfScipy) {
  seg_scratch dir;
  volume_phantom p(23, 19, 7);
  std::mt19937 rng(47);
  for (uint8_t& g : p.grey) g = static_cast<uint8_t>(rng() % 256);
  const grey_band band(110, 255);
  for (size_t i = 0; i < p.grey.size(); ++i) p.state[i] = band.in_band(p.grey[i]) ? 1 : 0;
  std::vector<volume_case> cases = {{"faces", "faces", &p, {}}, {"planar", "planar", &p, {}}};
  ASSERT_TRUE(run_volume_oracle(dir, cases));
  const std::vector<const uint8_t*> frames = p.frames();
  // Seeds: a passing voxel in the middle of the volume and one on its border.
  std::vector<size_t> seeds;
  for (size_t i = p.size.index(11, 9, 3); seeds.empty(); ++i)
    if (p.state[i]) seeds.push_back(i);
  for (size_t i = 0; seeds.size() < 2; ++i)
    if (p.state[i]) seeds.push_back(i);
  for (const bool diagonal : {false, true}) {
    const std::vector<int32_t> labels =
        read_raw<int32_t>(dir.path(diagonal ? "planar.out.raw" : "faces.out.raw"), p.size.voxels());
    ASSERT_EQ(labels.size(), p.size.voxels());
    for (const size_t seed : seeds) {
      grassfire::segment_settings s;
      s.ridges = diagonal;
      s.valleys = false;
      std::vector<uint8_t> state(p.size.voxels(), 9);
      const int16_t x = static_cast<int16_t>(seed % p.size.width);
      const int16_t y = static_cast<int16_t>((seed / p.size.width) % p.size.height);
      const int16_t z = static_cast<int16_t>(seed / (p.size.width * p.size.height));
      grassfire::null_volume_progress progress;
      ASSERT_TRUE(grassfire::grow_volume(state.data(), frames.data(), p.size, x, y, z, 0, band, s,
                                         {}, progress));
      size_t mismatches = 0, grown = 0;
      for (size_t i = 0; i < state.size(); ++i) {
        const bool in_piece = labels[i] == labels[seed];
        grown += state[i] == 2;
        mismatches += (state[i] == 2) != in_piece;
        EXPECT_TRUE(state[i] == 0 || state[i] == 2) << i;
      }
      EXPECT_GT(grown, 1u);
      EXPECT_EQ(mismatches, 0u) << (diagonal ? "planar" : "faces") << " seed " << seed;
    }
  }
}

// The display may refuse pixels whose grey value lies in the band (its
// gradient test): the growth follows the display's answer, not the grey value.
class refused_column_band final : public threshold_band {
 public:
  explicit refused_column_band(int32_t column) : column_(column) {}
  bool is_highlighted(const uint8_t* data, int32_t x, int32_t y, int32_t width,
                      int32_t height) const override {
    return x != column_ && band_.is_highlighted(data, x, y, width, height);
  }
  bool excluded(uint8_t v) const override { return band_.excluded(v); }
  bool in_band(uint8_t v) const override { return band_.in_band(v); }
  int32_t low_threshold() const override { return band_.low_threshold(); }
  int32_t high_threshold() const override { return band_.high_threshold(); }

 private:
  int32_t column_;
  grey_band band_{100, 255};
};

TEST(Segment3Growth, DisplayRefusedPixelsStopTheGrowthUnlessAGapJoinsThem) {
  volume_phantom p(21, 9, 6);
  p.box(0, 0, 0, 20, 8, 5, true);  // every grey value in the band
  constexpr int32_t wall = 8;
  const refused_column_band band(wall);
  const std::vector<const uint8_t*> frames = p.frames();
  struct growth_case {
    const char* name;
    int16_t seed_x;
    bool connected, diagonal;
    int32_t gap;
    bool (*grown)(int32_t x);
  };
  const std::vector<growth_case> cases = {
      {"left of the wall", 3, true, false, 0, [](int32_t x) { return x < wall; }},
      {"right of the wall, diagonals", 15, true, true, 0, [](int32_t x) { return x > wall; }},
      {"no seed", 3, false, false, 0, [](int32_t x) { return x != wall; }},
      {"gap of one", 3, true, false, 1, [](int32_t) { return true; }},
  };
  for (const growth_case& c : cases) {
    grassfire::segment_settings s;
    s.connected = c.connected;
    s.ridges = c.diagonal;
    s.valleys = false;
    std::vector<uint8_t> state(p.size.voxels(), 0);
    grassfire::null_volume_progress progress;
    ASSERT_TRUE(grassfire::grow_volume(state.data(), frames.data(), p.size, c.seed_x, 4, 2, c.gap,
                                       band, s, {}, progress));
    size_t wrong = 0;
    for (int32_t z = 0; z < p.size.depth; ++z)
      for (int32_t y = 0; y < p.size.height; ++y)
        for (int32_t x = 0; x < p.size.width; ++x)
          wrong += (state[p.size.index(x, y, z)] == 2) != c.grown(x);
    EXPECT_EQ(wrong, 0u) << c.name;
  }
}

// A sphere phantom in the frame store of a headless session.
class Segment3Stack : public ::testing::Test {
 protected:
  static constexpr int32_t W = 40, H = 36, D = 13;
  static constexpr double CX = 19.3, CY = 17.6, CZ = 6.2, R = 5.4;
  static constexpr uint8_t kIn = 200, kOut = 40;

  void SetUp() override {
    session_ = std::make_unique<headless_session>();
    saved_8bit_ = dicom_utility::loaded().data_8bit;
    for (int32_t z = 0; z < D; ++z) {
      auto* px = new uint8_t[W * H];
      for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) px[y * W + x] = inside(x, y, z) ? kIn : kOut;
      frame_store->add_image(frame_image_t::create(px, W * H));
    }
    resource_table_t& t = *resource_table;
    t.RES_BUF_WIDTH->write(W);
    t.RES_BUF_HEIGHT->write(H);
    t.RES_BUF_FRAMES->write(D);
    t.RES_BUF_DICOM->write(false);
    t.RES_SIMPLIFY_THRESH->write(0);
    t.RES_SEGMENT_FRAME->write(1);
    t.RES_SEGMENT_OBJECTS->write(1);
    t.RES_SEGMENT_CONNECTED->write(true);
    t.RES_SEGMENT_RIDGES->write(false);
    t.RES_SEGMENT_VALLEYS->write(false);
    t.RES_SEGMENT_RANGE->write(0);
    t.RES_SEGMENT_TYPE->write(2);
    t.CURRENT_OBJECT->write(2);
    t.CURRENT_MAX_OBJECTS->write(6);
    base_res_t::make_pending_writes_happen();
  }
  void TearDown() override {
    dicom_utility::loaded().data_8bit = saved_8bit_;
    session_.reset();
  }
  virtual bool inside(int32_t x, int32_t y, int32_t z) const { return in_sphere(x, y, z); }
  static bool in_sphere(int32_t x, int32_t y, int32_t z) {
    return (x - CX) * (x - CX) + (y - CY) * (y - CY) + (z - CZ) * (z - CZ) <= R * R;
  }
  static int32_t section_pixels(int32_t z) {
    int32_t n = 0;
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) n += in_sphere(x, y, z);
    return n;
  }
  contour_object& object(int k) { return resource_table->RES_OBJECT->read()[k]; }
  // Area of every frame's contours of object k.
  std::map<int32_t, double> areas(int k) {
    std::map<int32_t, double> a;
    for (const frame_contours_t& f : object(k).frames)
      for (const contour_t& c : f.contours) a[f.frame] += std::fabs(shoelace(c));
    return a;
  }

  const grey_band band_{128, 255};
  std::unique_ptr<headless_session> session_;
  bool saved_8bit_ = false;
};

TEST_F(Segment3Stack, SphereGivesASectionOnEveryFrameThatCutsIt) {
  for (const int32_t step : {1, 2}) {
    object(2).reset();
    resource_table->RES_SEGMENT_FRAME->write(step);
    base_res_t::make_pending_writes_happen();
    grassfire::null_volume_progress progress;
    // The click: the sphere's centre on frame 7 (with step 2, frames 1, 3, ..).
    grassfire::segment3(7, 19, 17, 0, 0.0, band_, progress);
    const std::map<int32_t, double> got = areas(2);
    for (int32_t z = 0; z < D; ++z) {
      const int32_t pixels = section_pixels(z);
      const bool used = z % step == 7 % step;
      if (!used || pixels == 0) {
        EXPECT_EQ(got.count(z), 0u) << "frame " << z << " step " << step;
        continue;
      }
      ASSERT_EQ(got.count(z), 1u) << "frame " << z << " step " << step;
      // Vertices sit half way between the inside and outside pixels' centres
      // (the band's threshold lies midway), so the area lies within half a
      // pixel per boundary pixel of the pixel count.
      const double tolerance = 0.5 * 4.0 * std::sqrt(pixels) + 1.0;
      EXPECT_NEAR(got.at(z), pixels, tolerance) << "frame " << z << " step " << step;
    }
    EXPECT_TRUE(object(1).empty());
    EXPECT_TRUE(object(3).empty());
  }
}

TEST_F(Segment3Stack, SeedOffTheBandAddsNothing) {
  grassfire::null_volume_progress progress;
  grassfire::segment3(6, 1, 1, 0, 0.0, band_, progress);
  grassfire::segment3(6, -3, 500, 0, 0.0, band_, progress);
  grassfire::segment3(D, 19, 17, 0, 0.0, band_, progress);
  EXPECT_TRUE(object(2).empty());
}

TEST_F(Segment3Stack, CancelAtEveryPulseAddsOnlyWholeFrames) {
  scripted_volume_progress full;
  grassfire::segment3(6, 19, 17, 0, 0.0, band_, full);
  const std::map<int32_t, double> whole = areas(2);
  ASSERT_FALSE(whole.empty());
  const size_t pulses = full.messages.size();
  size_t first_contour_pulse = 0;
  for (size_t k = 0; k < pulses; ++k)
    if (full.messages[k].rfind("Extracting contours", 0) == 0 && !first_contour_pulse)
      first_contour_pulse = k + 1;
  ASSERT_GT(first_contour_pulse, 0u);
  for (size_t cancel = 1; cancel <= pulses; ++cancel) {
    object(2).reset();
    scripted_volume_progress p;
    p.cancel_at = cancel;
    grassfire::segment3(6, 19, 17, 0, 0.0, band_, p);
    const std::map<int32_t, double> got = areas(2);
    if (cancel <= first_contour_pulse) {
      EXPECT_TRUE(got.empty()) << "cancel at pulse " << cancel << " " << full.messages[cancel - 1];
      continue;
    }
    for (const auto& [frame, area] : got) {
      ASSERT_EQ(whole.count(frame), 1u) << frame;
      EXPECT_DOUBLE_EQ(area, whole.at(frame)) << "cancel at " << cancel << " frame " << frame;
    }
  }
}

TEST_F(Segment3Stack, NoMemoryForTheVolumeSegmentsFrameByFrame) {
  struct restore_check {
    ~restore_check() { grassfire::set_volume_memory_check(nullptr); }
  } restore;
  grassfire::set_volume_memory_check([](size_t) { return false; });
  log_capture log;
  scripted_volume_progress progress;
  grassfire::segment3(6, 19, 17, 0, 0.0, band_, progress);
  EXPECT_TRUE(log.has(wxLOG_Warning, "Unable to allocate enough memory for 3D segmentation.\n"
                                     " - switching to 2D segmentation instead."));
  bool frame_by_frame = false;
  for (const std::string& m : progress.messages)
    frame_by_frame |= m.rfind("2D segmentation: frame", 0) == 0;
  EXPECT_TRUE(frame_by_frame);
  const std::map<int32_t, double> got = areas(2);
  for (int32_t z = 0; z < D; ++z) {
    const int32_t pixels = section_pixels(z);
    ASSERT_EQ(got.count(z), pixels > 0 ? 1u : 0u) << "frame " << z;
    if (pixels > 0) { EXPECT_NEAR(got.at(z), pixels, 0.5 * 4.0 * std::sqrt(pixels) + 1.0) << z; }
  }
}

// A bar through every frame near the top-left corner, before the sphere in
// raster order, and apart from it.
class Segment3Distractor : public Segment3Stack {
 protected:
  bool inside(int32_t x, int32_t y, int32_t z) const override {
    return in_sphere(x, y, z) || in_bar(x, y);
  }
  static bool in_bar(int32_t x, int32_t y) { return x >= 2 && x <= 6 && y >= 2 && y <= 4; }
};

// Frame by frame with "connected" on, every frame segments the clicked
// sphere's section, never the bar that comes first in raster order, and
// frames the sphere does not reach get nothing.
TEST_F(Segment3Distractor, NoMemoryForTheVolumeFollowsTheClickedObject) {
  struct restore_check {
    ~restore_check() { grassfire::set_volume_memory_check(nullptr); }
  } restore;
  grassfire::set_volume_memory_check([](size_t) { return false; });
  for (const int32_t clicked : {6, 3, 9}) {
    SCOPED_TRACE("clicked frame " + std::to_string(clicked));
    object(2).reset();
    grassfire::null_volume_progress progress;
    // The sphere's section through the clicked frame holds the pixel (19, 17).
    ASSERT_TRUE(in_sphere(19, 17, clicked));
    grassfire::segment3(clicked, 19, 17, 0, 0.0, band_, progress);
    const std::map<int32_t, double> got = areas(2);
    for (int32_t z = 0; z < D; ++z) {
      const int32_t pixels = section_pixels(z);
      ASSERT_EQ(got.count(z), pixels > 0 ? 1u : 0u) << "frame " << z;
      if (!pixels) continue;
      EXPECT_NEAR(got.at(z), pixels, 0.5 * 4.0 * std::sqrt(pixels) + 1.0) << "frame " << z;
      for (const contour_t& c : object(2).find_frame(z)->contours)
        for (const vec2_t& v : c.vertices) EXPECT_GT(v.x + v.y, 12.0) << "the bar, frame " << z;
    }
  }
}

// Orders of the bar's and the progress: the bar counts the slices while the
// contours are extracted.
class recording_progress final : public grassfire::volume_progress {
 public:
  int32_t maximum = -1;
  std::vector<std::pair<int32_t, std::string>> updates;
  size_t pulses_before_maximum = 0;
  bool pulse(const wxString&) override {
    if (maximum < 0) ++pulses_before_maximum;
    return true;
  }
  void set_maximum(int32_t m) override { maximum = m; }
  bool update(int32_t value, const wxString& message) override {
    updates.emplace_back(value, message.ToStdString());
    return true;
  }
  int64_t now_ms() const override { return clock_ += 101; }

 private:
  mutable int64_t clock_ = 0;
};

TEST_F(Segment3Stack, ProgressBarCountsTheSlices) {
  for (const int32_t step : {1, 3}) {
    SCOPED_TRACE("frame gap " + std::to_string(step));
    object(2).reset();
    resource_table->RES_SEGMENT_FRAME->write(step);
    base_res_t::make_pending_writes_happen();
    recording_progress progress;
    grassfire::segment3(6, 19, 17, 0, 0.0, band_, progress);
    const int32_t depth = (D - 6 % step - 1) / step + 1;
    EXPECT_EQ(progress.maximum, depth);
    EXPECT_EQ(progress.pulses_before_maximum, 0u);
    ASSERT_EQ(progress.updates.size(), static_cast<size_t>(depth));
    for (int32_t k = 0; k < depth; ++k) {
      EXPECT_EQ(progress.updates[k].first, k);
      EXPECT_EQ(progress.updates[k].second, "Extracting contours: frame " + std::to_string(k) +
                                                " of " + std::to_string(depth));
    }
  }
}

// A 3D click after a 2D click on the same frame, a second 3D click and a
// second click on labels add no contour twice, and the log says so; the
// measured area stays that of the section.
TEST_F(Segment3Stack, RepeatedClicksAddNoSecondContour) {
  log_capture log;
  const frame_image_ref image = frame_store->imagecp(6);
  const uint8_t* display = frame_image_t::display_data(image);
  ASSERT_NE(display, nullptr);
  grassfire::segment_settings settings = grassfire::segment_settings::from_resources();
  const frame_contours_t found = grassfire::segment(display, W, H, 19, 17, 0, 0.0, band_, settings);
  ASSERT_EQ(found.contours.size(), 1u);
  EXPECT_EQ(grassfire::add_new_contours(object(2), 6, found.contours), 0u);
  EXPECT_EQ(grassfire::add_new_contours(object(2), 6, found.contours), 1u);
  EXPECT_EQ(object(2).find_frame(6)->contours.size(), 1u);

  grassfire::null_volume_progress progress;
  grassfire::segment3(6, 19, 17, 0, 0.0, band_, progress);
  EXPECT_TRUE(log.has_text("already had 1 of the segmented contours"));
  std::map<int32_t, size_t> counts;
  for (const frame_contours_t& f : object(2).frames) counts[f.frame] = f.contours.size();
  log.clear();
  grassfire::segment3(6, 19, 17, 0, 0.0, band_, progress);
  EXPECT_TRUE(log.has_text("already had " + std::to_string(counts.size()) +
                           " of the segmented contours"));
  for (frame_contours_t& f : object(2).frames) {
    EXPECT_EQ(f.contours.size(), 1u) << "frame " << f.frame;
    // The area the Draw page shows: the section's pixels within half a pixel
    // of each boundary pixel (a repeated contour would cancel it out).
    f.measure(1, true);
    const int32_t pixels = section_pixels(f.frame);
    EXPECT_NEAR(f.area, pixels, 0.5 * 4.0 * std::sqrt(pixels) + 1.0) << "frame " << f.frame;
  }

  // Labels: the sphere's grey value on every frame, clicked twice.
  object(3).reset();
  ASSERT_EQ(grassfire::contours_from_label(kIn, 3, 6, 1, false), 1);
  size_t labelled = 0;
  for (const frame_contours_t& f : object(3).frames) labelled += f.contours.size();
  ASSERT_GT(labelled, 0u);
  log.clear();
  EXPECT_EQ(grassfire::contours_from_label(kIn, 3, 6, 1, false), 0);
  size_t again = 0;
  for (const frame_contours_t& f : object(3).frames) again += f.contours.size();
  EXPECT_EQ(again, labelled);
  EXPECT_TRUE(log.has_text("already had " + std::to_string(labelled) +
                           " of the segmented contours"));
}

// A hollow ball: the shell between radii 2.6 and R of the sphere.
class Segment3Shell : public Segment3Stack {
 protected:
  bool inside(int32_t x, int32_t y, int32_t z) const override {
    const double d2 = (x - CX) * (x - CX) + (y - CY) * (y - CY) + (z - CZ) * (z - CZ);
    return in_sphere(x, y, z) && d2 > 2.6 * 2.6;
  }
};

TEST_F(Segment3Shell, BodyContoursCoverTheFilledShell) {
  resource_table->RES_CONCAVITY_STRENGTH->write(0);
  base_res_t::make_pending_writes_happen();
  volume_phantom p(W, H, D);
  for (int32_t z = 0; z < D; ++z)
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) p.set(x, y, z, inside(x, y, z));
  seg_scratch dir;
  std::vector<volume_case> cases = {{"shell", "body", &p, {}}};
  ASSERT_TRUE(run_volume_oracle(dir, cases));
  const std::vector<uint8_t> filled = read_raw<uint8_t>(dir.path("shell.out.raw"), p.size.voxels());
  ASSERT_EQ(filled.size(), p.size.voxels());
  grassfire::null_volume_progress progress;
  // The click on the shell's wall in the middle frame.
  grassfire::segment3(6, 19 + 4, 17, 0, 0.0, band_, progress);
  const std::map<int32_t, double> got = areas(2);
  size_t cavity = 0;
  for (int32_t z = 0; z < D; ++z) {
    size_t pixels = 0, wall = 0;
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) {
        pixels += filled[p.size.index(x, y, z)] != 0;
        wall += inside(x, y, z);
      }
    cavity += pixels - wall;
    ASSERT_EQ(got.count(z), pixels ? 1u : 0u) << "frame " << z;
    if (!pixels) continue;
    // One outline, no hole, and half a pixel of each boundary pixel at most.
    const frame_contours_t* f = object(2).find_frame(z);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->contours.size(), 1u) << "frame " << z;
    EXPECT_NEAR(got.at(z), static_cast<double>(pixels), 0.5 * 4.0 * std::sqrt(pixels) + 1.0)
        << "frame " << z;
  }
  EXPECT_GT(cavity, 20u) << "the shell must enclose a cavity";
}

// "All" keeps the shell's cavity: the sections through it are rings, whose
// net area (outline less hole) is their pixel count as it is for the solid
// sections, within the half pixel the corners cut and the few thousandths a
// vertex lies off its edge's midpoint (the threshold, 120.5, lies nearly
// midway between 200 and 40).
TEST_F(Segment3Shell, SectionsWithAHoleMeasureTheirPixels) {
  resource_table->RES_SEGMENT_TYPE->write(0);
  base_res_t::make_pending_writes_happen();
  const grey_band band(121, 255);
  for (const bool lines : {false, true}) {
    SCOPED_TRACE(lines ? "ridges and valleys" : "plain");
    object(2).reset();
    resource_table->RES_SEGMENT_RIDGES->write(lines);
    resource_table->RES_SEGMENT_VALLEYS->write(lines);
    base_res_t::make_pending_writes_happen();
    grassfire::null_volume_progress progress;
    grassfire::segment3(6, 19 + 4, 17, 0, 0.0, band, progress);
    size_t with_hole = 0;
    for (int32_t z = 0; z < D; ++z) {
      int32_t pixels = 0;
      for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) pixels += inside(x, y, z);
      frame_contours_t* f = object(2).find_frame(z);
      ASSERT_EQ(f != nullptr, pixels > 0) << "frame " << z;
      if (!f) continue;
      double outlines = 0, holes = 0;
      for (const contour_t& c : f->contours) (shoelace(c) > 0 ? outlines : holes) += 1;
      with_hole += holes > 0;
      f->measure(1, true);
      EXPECT_NEAR(f->area, pixels - 0.5 * (outlines - holes), 0.2) << "frame " << z;
    }
    EXPECT_GE(with_hole, 3u);
  }
}

TEST_F(Segment3Stack, CompactionMovesContoursLandmarksAndCurves) {
  resource_table_t& t = *resource_table;
  contour_t c;
  c.closed = true;
  c.vertices = {{1, 1}, {3, 1}, {3, 3}};
  object(2).add_contour(4, c);
  object(4).add_contour(5, c);
  object(4).add_contour(6, c);
  t.RES_LANDMARKS->read()->add_surface_landmark({1, 2, 3}, {0, 0, 1}, 4, "tip");
  curve_t curve;
  curve.object = 4;
  curve.points.resize(2);
  t.RES_CURVE->read()->curves.push_back(curve);
  grassfire::compact_objects(2, 3);
  EXPECT_EQ(object(2).frames.size(), 1u);
  ASSERT_EQ(object(3).frames.size(), 2u);
  EXPECT_EQ(object(3).frames.front().frame, 5);
  EXPECT_TRUE(object(4).empty());
  EXPECT_EQ((*t.RES_LANDMARKS->read())[0].object, 3);
  EXPECT_EQ(t.RES_CURVE->read()->curves.back().object, 3);
}

// A click whose growth runs out of memory part way (a comb of 64 frames of
// 512 x 512 whose gaps the joining rejects one by one, with room for the
// state image and little more) ends with a message and the objects as they
// were.
TEST(Segment3Memory, RunningOutMidGrowthAddsNothingAndSaysSo) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers map more address space than the limit leaves";
#endif
  if (!memory_child::in_child()) return memory_child::expect_passes();
  headless_session session;
  constexpr int32_t W = 512, H = 512, D = 64;
  for (int32_t z = 0; z < D; ++z) {
    auto* px = new uint8_t[W * H];
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) px[y * W + x] = (x % 4 == 0 || y == 0) ? 200 : 40;
    frame_store->add_image(frame_image_t::create(px, W * H));
  }
  resource_table_t& t = *resource_table;
  t.RES_BUF_WIDTH->write(W);
  t.RES_BUF_HEIGHT->write(H);
  t.RES_BUF_FRAMES->write(D);
  t.RES_BUF_DICOM->write(false);
  t.RES_SEGMENT_FRAME->write(1);
  t.RES_SEGMENT_RIDGES->write(false);
  t.RES_SEGMENT_VALLEYS->write(false);
  t.CURRENT_OBJECT->write(2);
  t.CURRENT_MAX_OBJECTS->write(6);
  base_res_t::make_pending_writes_happen();
  contour_object* objects = t.RES_OBJECT->read();
  contour_t c;
  c.closed = true;
  c.vertices = {{1, 1}, {3, 1}, {3, 3}};
  objects[2].add_contour(3, c);

  const grey_band band(128, 255);
  grassfire::null_volume_progress progress;
  log_capture log;
  size_t left_out = 1;
  {
    // The state image (a byte a voxel) and about half as much again.
    address_space_limit limit(size_t(W) * H * D * 3 / 2);
    ASSERT_TRUE(limit.ok());
    left_out = grassfire::segment3(10, 0, 5, 1, 0.0, band, progress);
  }
  EXPECT_EQ(left_out, 0u);
  EXPECT_TRUE(log.has(wxLOG_Error, "Not enough memory to segment the object through the frames; "
                                   "no contours were added."));
  EXPECT_FALSE(log.has_text("switching to 2D")) << "the state image was to fit";
  ASSERT_EQ(objects[2].frames.size(), 1u);
  EXPECT_EQ(objects[2].frames.front().frame, 3);
  ASSERT_EQ(objects[2].frames.front().contours.size(), 1u);
  EXPECT_EQ(objects[2].frames.front().contours.front().vertices.size(), 3u);
  EXPECT_EQ(objects[2].frames.front().contours.front().vertices[1].x, 3.0);
  EXPECT_TRUE(objects[3].empty());
}

}  // namespace
