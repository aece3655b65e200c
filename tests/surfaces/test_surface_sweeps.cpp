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

}  // namespace surface_sweeps

using namespace surface_sweeps;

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
                                     hesitation_at_tip(k, half, 2.0), hesitation_at_tip(k, half, 3.0)};
      const std::vector<recording> twice = double_covers(k, half);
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

