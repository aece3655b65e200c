// Freehand sweeps as a hand records them, over spheres and an ellipsoid of
// known volume: which give a volume, and how close it is to the truth.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/log_capture.h"
#include "data/data_io_ui.h"
#include "data/native_file.h"
#include "surfaces/surface_build.h"
#include "sweep_recordings.h"
#include "tools/headless_session.h"

using namespace sweep_test;

namespace surface_sweeps {

struct solid {
  const char* name;
  vec3_t semi;  // cm, the last along the sweep
};

const solid kSolids[] = {{"sphere of radius 5 mm", {0.5, 0.5, 0.5}},
                         {"sphere of radius 10 mm", {1.0, 1.0, 1.0}},
                         {"ellipsoid of 12 x 10 x 18 mm", {0.6, 0.5, 0.9}}};

struct sweep_build {
  bool laid = false;
  std::unique_ptr<surface_interp> s = std::make_unique<surface_interp>();
};

// The surface with the Draw page's default settings: "High" (step 2),
// smoothing "Very low", no peak connection, ends covered.
sweep_build build_sweep(const recording& r, const ellipsoid& e, double area_noise = 0.0) {
  recorded_sweep rs = cut_recording(r, e, area_noise);
  interp_settings set;
  set.smoothing = 1;
  sweep_build b;
  log_capture log;
  b.laid = b.s->interpolate(rs.cut.planes, set);
  return b;
}

// Recordings whose contours reach the first or the last frame, so that the
// recording gives no empty frame beyond that end, and what the probe does
// beside it.
struct end_case {
  std::string name;
  recording r;
  bool empty_repeat = false;  // an empty frame repeats the last one (an outline left off)
};

std::vector<end_case> contoured_end_cases(const sweep_kind& k, double half) {
  std::vector<end_case> out;
  auto add = [&](const std::string& name, const std::vector<pose>& frames, bool empty_repeat = false) {
    out.push_back({name, recording{name, frames}, empty_repeat});
  };
  const double in = 0.5 * half;  // where a sweep starts or stops on the object
  std::vector<pose> f;
  sweep(f, k, -in, half + 3, 0.5);
  add("starts on the object", f);
  std::vector<pose> g;
  sweep(g, k, -half - 3, in, 0.5);
  add("stops on the object", g);
  for (const double tremor : {0.5, 1.0}) {
    std::mt19937 random(17);
    std::vector<pose> h;
    hold(h, k, -in, 20, tremor, random);
    sweep(h, k, -in, half + 3, 0.5);
    add("starts with a 1 s hold trembling by " + std::to_string(tremor).substr(0, 3) + " mm", h);
  }
  std::vector<pose> h = f;
  h.insert(h.begin(), 5, f.front());
  add("starts with its first frame held 5 times", h);
  h = g;
  h.insert(h.end(), 5, g.back());
  add("stops with its last frame held 5 times", h);
  h = g;
  h.push_back(g.back());
  add("its last frame repeated", h);
  add("an empty frame repeating the last", g, true);
  for (const double back : {1.0, 2.0, 3.0}) {
    const std::string mm = std::to_string(int(back)) + " mm";
    h.clear();
    sweep(h, k, -half - 3, half - 1, 0.5);
    sweep(h, k, half - 1, half - 1 - back, 0.4);
    add("stops after turning back " + mm + " a millimetre short of the far tip", h);
    h.clear();
    sweep(h, k, -half + 1 + back, -half + 1, 0.4);
    sweep(h, k, -half + 1, half + 3, 0.5);
    add("starts by turning back " + mm + " a millimetre inside the near tip", h);
    h.clear();
    sweep(h, k, -half - 3, in - 1, 0.5);
    sweep(h, k, in - 1, in - 1 - back, 0.4);
    sweep(h, k, in - 1 - back, in, 0.45);
    add("turns back " + mm + " a millimetre before its last frame", h);
  }
  return out;
}

}  // namespace surface_sweeps

using namespace surface_sweeps;

// Contours on the recording's first or last frame, with the probe holding
// there, repeating the frame or turning back by 1 to 3 mm: the mesh kept a
// hole at that end (not closed in every case but a plain start or stop),
// or an empty frame repeating the contoured one closed nothing. Every one
// closes at the end of the sweep, with no open or misoriented edge, within
// 3 % of the part of the ellipsoid between the frames that reach farthest
// back and forth across it (counted on a grid, not from the contours).
TEST(SurfaceSweeps, TheSurfaceClosesAtAContouredEndWhateverTheFramesBesideIt) {
  for (const solid& o : kSolids)
    for (const bool fan : {false, true}) {
      sweep_kind k;
      k.fan = fan;
      const ellipsoid e = object_at(o.semi, k);
      for (const end_case& c : contoured_end_cases(k, o.semi.z * 10)) {
        SCOPED_TRACE(std::string(o.name) + (fan ? ", fan sweep, " : ", linear sweep, ") + c.name);
        recorded_sweep rs = cut_recording(c.r, e);
        ASSERT_GT(rs.contoured, 10);
        if (c.empty_repeat) rs.cut.add_empty(transform_of(c.r.frames.back()));
        interp_settings set;
        set.smoothing = 1;
        surface_interp s;
        log_capture log;
        ASSERT_TRUE(s.interpolate(rs.cut.planes, set));
        EXPECT_TRUE(s.closed);
        EXPECT_TRUE(s.covers_once());
        EXPECT_TRUE(s.has_volume());
        const surface_test::mesh_report m = surface_test::check_mesh(s);
        EXPECT_EQ(m.open_edges, 0);
        EXPECT_EQ(m.misoriented_edges, 0);
        const double truth = swept_volume(c.r, e);
        EXPECT_NEAR(s.volume, truth, 0.03 * truth);
      }
    }
}

// A tracked sweep of a long object, 21 frames contoured on every one, each
// frame ahead of the last at every corner while the probe's tilt wanders by
// a degree or two: "not closed" at every resolution, with a warning that
// blamed a sweep turning back. It closes at every resolution, within 3 %
// of the part between its first and last frames at the default step.
TEST(SurfaceSweeps, AForwardSweepContouredOnEveryFrameClosesAtEveryResolution) {
  const ellipsoid band{vec3_t{2.5, 3.0, 0.0}, vec3_t{0.7, 0.35, 3.0}};
  for (const bool fan : {false, true}) {
    sweep_kind k;
    k.fan = fan;
    recording r{"21 frames", {}};
    for (int f = 0; f <= 20; ++f) {
      pose p = pose_at(k, -10.0 + 1.0 * f + 0.1 * std::sin(1.3 * f), 0.3 * std::sin(0.7 * f), std::sin(0.3 * f));
      p.elevation = 0.6 * std::cos(0.4 * f);
      if (fan) p.z += 0.05 * f;  // the probe slides as it rocks, so that its face moves on too
      r.frames.push_back(p);
    }
    // Every corner of every frame moves forward.
    for (int f = 1; f <= 20; ++f) {
      const matrix4_t a = transform_of(r.frames[size_t(f - 1)]), b = transform_of(r.frames[size_t(f)]);
      for (const double x : {0.0, 5.0})
        for (const double y : {0.0, 6.0}) {
          vec3_t pa, pb;
          matrix4_transform_point(pa, a, vec3_t{x, y, 0.0});
          matrix4_transform_point(pb, b, vec3_t{x, y, 0.0});
          ASSERT_GT(vec3_dot(pb - pa, matrix4_get_z_axis(a)), 0.0) << "frame " << f;
        }
    }
    const double truth = swept_volume(r, band);
    recorded_sweep rs = cut_recording(r, band);
    ASSERT_EQ(rs.contoured, 21);
    ASSERT_EQ(rs.cut.planes.size(), 21u);  // no frame beyond either end
    for (const int step : {24, 16, 10, 6, 4, 2, 1}) {
      SCOPED_TRACE(std::string(fan ? "fan sweep" : "linear sweep") + ", step " + std::to_string(step));
      interp_settings set;
      set.smoothing = 1;
      set.step = step;
      surface_interp s;
      log_capture log;
      ASSERT_TRUE(s.interpolate(rs.cut.planes, set));
      EXPECT_TRUE(s.closed);
      EXPECT_TRUE(s.has_volume());
      EXPECT_FALSE(log.has_text("self-intersecting"));
      if (step == 2) {
        EXPECT_NEAR(s.volume, truth, 0.03 * truth);
      }
    }
  }
}

// Forward, back over 40 to 50 % of the object and on again, every frame
// contoured: the object's middle is covered three times and its surface
// holds three sheets there, yet the build gave a volume (the sections add
// up to one cover). It is refused as the other double covers are, with a
// warning that names the cause. The good sweeps beside it (tremor, small
// turn-backs, uneven single passes) keep building in the test above and
// the one below.
TEST(SurfaceSweeps, ASweepThatDoublesBackIsRefused) {
  for (const solid& o : kSolids)
    for (const bool fan : {false, true}) {
      sweep_kind k;
      k.fan = fan;
      const ellipsoid e = object_at(o.semi, k);
      const double half = o.semi.z * 10;
      for (const recording& r :
           {doubling_back(k, half, 0.5, 0.5), doubling_back(k, half, 0.9, 0.4), doubling_back(k, half, 1.0, 0.5)}) {
        SCOPED_TRACE(std::string(o.name) + (fan ? ", fan sweep, " : ", linear sweep, ") + r.name);
        const sweep_build b = build_sweep(r, e);
        ASSERT_TRUE(b.laid);
        EXPECT_FALSE(b.s->covers_once());
        EXPECT_FALSE(b.s->has_volume());
        EXPECT_GT(b.s->fold_volume, 0.1 * b.s->pass_volume);
        EXPECT_NE(surface_not_closed_message(*b.s).find("cover part of the object three times"), wxString::npos);
      }
    }
}

// A hold where the probe trembles by 0.5 to 1 mm along the sweep, or a turn
// back of 1 to 3 mm at the far tip before the sweep goes on, covers the
// object once: the mesh is closed and within 3 % of the truth. The run back
// was weighed as if it went over the object's largest section, which
// refused 44 of the 66 recordings with exact outlines (every hold and
// turn-back over the sphere of 5 mm) as covering the object twice.
TEST(SurfaceSweeps, ATremblingHoldOrATurnBackAtTheTipIsMeasured) {
  for (const solid& o : kSolids)
    for (const bool fan : {false, true}) {
      sweep_kind k;
      k.fan = fan;
      const ellipsoid e = object_at(o.semi, k);
      const double half = o.semi.z * 10;
      std::vector<recording> good = {single_pass(k, half)};
      for (const double tremor : {0.5, 1.0})
        for (const double where : {-0.6, 0.0, 0.6}) good.push_back(trembling_hold(k, half, where, 2.0, tremor));
      good.push_back(trembling_hold(k, half, 0.0, 5.0, 1.0));
      for (const double back : {1.0, 2.0, 3.0}) good.push_back(hesitation_at_tip(k, half, back));
      for (const unsigned seed : {1u, 2u, 3u}) good.push_back(uneven_pass(k, half, 0.3, seed));
      for (const recording& r : good)
        for (const double noise : {0.0, 0.05}) {
          // Sections outlined with up to 5 % of their area in error, frame by frame.
          if (noise > 0 && r.name.rfind("hold", 0) != 0) continue;
          SCOPED_TRACE(std::string(o.name) + (fan ? ", fan sweep, " : ", linear sweep, ") + r.name +
                       (noise > 0 ? ", noisy outlines" : ""));
          const sweep_build b = build_sweep(r, e, noise);
          ASSERT_TRUE(b.laid);
          EXPECT_TRUE(b.s->closed);
          EXPECT_TRUE(b.s->covers_once());
          EXPECT_TRUE(b.s->has_volume());
          EXPECT_NEAR(b.s->volume, e.volume(), 0.03 * e.volume());
        }
    }
}

// Contours that cover the object twice, or sweep part of it back, give no
// volume: their surface winds round it twice or both ways, and so does
// their planimetry.
TEST(SurfaceSweeps, EveryDoubleCoverStaysRefused) {
  for (const solid& o : kSolids)
    for (const bool fan : {false, true}) {
      sweep_kind k;
      k.fan = fan;
      const ellipsoid e = object_at(o.semi, k);
      for (const recording& r : double_covers(k, o.semi.z * 10)) {
        SCOPED_TRACE(std::string(o.name) + (fan ? ", fan sweep, " : ", linear sweep, ") + r.name);
        const sweep_build b = build_sweep(r, e);
        ASSERT_TRUE(b.laid);
        EXPECT_FALSE(b.s->covers_once());
        EXPECT_FALSE(b.s->has_volume());
        // What departs from one cover: the whole object for a return or a
        // second pass, its far half for a turn-back to the middle.
        EXPECT_GT(b.s->return_volume, 0.3 * b.s->pass_volume);
      }
    }
}

// Before any surface is built, the contours and their frames' positions
// alone tell a double cover from one pass, by the rule the surface applies.
// The Draw page showed the planimetry of contours that cover the object
// twice: a cancelled sum as a measured zero, two passes as nearly twice the
// volume. One pass, a trembling hold and a turn-back at the tip keep theirs,
// within 3 % of the truth.
TEST(SurfaceSweeps, TheContoursAloneTellADoubleCoverFromOnePass) {
  console_data_io_ui ui;
  data_ui_scope scope(ui);
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("nv_sweep_cover_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  for (const solid& o : {kSolids[0], kSolids[2]})
    for (const bool fan : {false, true}) {
      // The object 10 mm along the probe's face and 15 mm deep, inside
      // frames of 20 x 26 mm.
      sweep_kind k;
      k.fan = fan;
      k.lateral = 1.0;
      k.depth = 1.5;
      const ellipsoid e = object_at(o.semi, k);
      const double half = o.semi.z * 10;
      std::vector<recording> once = {single_pass(k, half), trembling_hold(k, half, 0.0, 2.0, 1.0),
                                     trembling_hold(k, half, 0.6, 2.0, 0.5), trembling_hold(k, half, 0.0, 5.0, 1.0),
                                     hesitation_at_tip(k, half, 2.0), hesitation_at_tip(k, half, 3.0),
                                     uneven_pass(k, half, 0.3, 1)};
      std::vector<recording> twice = double_covers(k, half);
      twice.push_back(doubling_back(k, half, 0.5, 0.5));
      twice.push_back(doubling_back(k, half, 1.0, 0.5));
      // Each recording's contours as an object of its own, on frames of its own.
      std::vector<recorded_object> parts;
      for (const recording& r : once) parts.push_back({r, e, int(parts.size())});
      for (const recording& r : twice) parts.push_back({r, e, int(parts.size())});
      const std::string hm = (dir / "sweeps.hm").string();
      write_recording_file(hm, parts, 200, 260);
      headless_session session;
      ASSERT_TRUE(open_native_file(wxString::FromUTF8(hm)));
      contour_object* objects = resource_table->RES_OBJECT->read();
      for (const recorded_object& part : parts) {
        const bool one_pass = part.object < int(once.size());
        SCOPED_TRACE(std::string(o.name) + (fan ? ", fan sweep, " : ", linear sweep, ") + part.r.name);
        std::list<frame_contours_t>& frames = objects[part.object].frames;
        ASSERT_GT(frames.size(), 10u);
        EXPECT_EQ(contours_cover_once(frames), one_pass);
        if (one_pass) {
          EXPECT_NEAR(planimetry_volume(frames), e.volume(), 0.03 * e.volume());
        }
      }
    }
  std::filesystem::remove_all(dir);
}

