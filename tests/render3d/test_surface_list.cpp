// The surface pass's decisions without a display: which objects are visited,
// which surfaces are listed, their opacities and order, and which stages run;
// the curve colours and the marker's hidden axes.
#include <gtest/gtest.h>

#include <vector>

#include "data/objects.h"
#include "render3d/surface_list.h"
#include "surfaces/surface_interp.h"

namespace {

// Compares the surface pass's planning functions with tables of expected results, without drawing
// anything. The tests follow the pass's own order: objects to visit, surfaces worth listing, the
// sorted draw list with its opacities, then the stages planned from such a list. The stage test
// fills its lists by hand, so a fault in make_surface_draw_list does not reach it. Object 200 is
// the model and the lower indices are user objects, which is why the object array has 201
// elements. The last test covers curve colours and marker axes, which share nothing with the
// lists.
TEST(SurfaceList, VisitsUserObjectsWithDrawAndTheModelWithShapeModels) {
  struct row {
    bool draw, ssm;
    int32_t max;
    // Not compared when max exceeds 200; the row with 250 leaves it empty.
    std::vector<int32_t> want;
  };
  // The model's index comes last and depends on ssm alone: it is visited even with draw off or max
  // 0.
  const row rows[] = {
      {true, false, 3, {0, 1, 2}},  {true, true, 3, {0, 1, 2, 200}}, {false, true, 3, {200}},
      {false, false, 3, {}},        {true, true, 0, {200}},          {true, false, 250, {}},
  };
  for (const row& r : rows) {
    std::vector<int32_t> got = surface_visit_order(r.draw, r.ssm, r.max);
    if (r.max > 200) {
      // The user objects stop at 200 however large the setting.
      ASSERT_EQ(got.size(), 200u);
      // ssm is false in this row, so ending at 199 also shows that a large max does not bring in
      // index 200 as a user object.
      EXPECT_EQ(got.back(), 199);
    } else {
      EXPECT_EQ(got, r.want) << r.draw << r.ssm << r.max;
    }
  }
}

TEST(SurfaceList, OnlySurfacesWithVolumeAreListedOpenMeshesIncluded) {
  surface_interp s;
  struct row {
    double volume;
    bool listed;
  };
  // 1e-5: an open mesh's volume, which must still be drawn.
  for (const row& r : {row{0.0, false}, row{-1.0, false}, row{1e-5, true}, row{2.5, true}}) {
    s.volume = r.volume;
    EXPECT_EQ(surface_listed(&s), r.listed) << r.volume;
  }
  EXPECT_FALSE(surface_listed(nullptr));
  // Per-vertex colours: thickness results present and converted, or compounded data.
  EXPECT_FALSE(surface_coloured(s));
  // Compounding alone is enough to colour the surface; it is set back to 0 below so that the
  // thickness case stands by itself.
  s.compound_depth = 0.3;
  EXPECT_TRUE(surface_coloured(s));
  s.compound_depth = 0.0;
  s.thickness_data.fit_error.assign(4, 0.1);
  EXPECT_TRUE(surface_has_thickness(s));
  // fit_error is still filled here, so the pending flag alone must make the results count as
  // absent.
  s.thickness_data.fwhm_pending = true;
  EXPECT_FALSE(surface_has_thickness(s));
}

TEST(SurfaceList, OpacitiesOrderAndAdjustments) {
  contour_object objects[201];
  // Objects 1 and 3 share 0.3 so that the order of equal opacities is tested too.
  const double opacity[4] = {1.0, 0.3, 0.7, 0.3};
  for (int j = 0; j < 4; ++j) {
    // The red value identifies the object: object 3 gets 30, which the colour check at the end of
    // this test relies on.
    objects[j].colour = rgba_colour_t(uint8_t(10 * j), 128, 255);
    objects[j].opacity = opacity[j];
  }
  objects[200].opacity = 1.0;
  const std::vector<int32_t> listed = {0, 1, 2, 3, 200};
  struct row {
    const char* name;
    bool programs;
    int32_t shader;
    bool wireframe, volume_page;
    std::vector<int32_t> faded;
    std::vector<int32_t> order;
    std::vector<float> alpha;
    bool opaque, translucent;
  };
  // Entries run from the most opaque to the least, and ties keep their listed order: 0 before 200,
  // 1 before 3. The wireframe and volume page rows keep that order although their alphas become 1
  // or 0, so sorting goes by the opacity before those changes. Fading does count in the sort:
  // objects 0 and 2, at 1.0 and 0.7, both drop to 0.15 and move to the end.
  const row rows[] = {
      {"plain", true, 0, false, false, {}, {0, 200, 2, 1, 3}, {1, 1, 0.7f, 0.3f, 0.3f}, true, true},
      {"clear phong", true, 3, false, false, {}, {0, 200, 2, 1, 3}, {0.9999f, 0.9999f, 0.7f, 0.3f, 0.3f}, false,
       true},
      {"clear phong without programs", false, 3, false, false, {}, {0, 200, 2, 1, 3}, {1, 1, 0.7f, 0.3f, 0.3f},
       true, true},
      {"wireframe", true, 3, true, false, {}, {0, 200, 2, 1, 3}, {1, 1, 1, 1, 1}, true, false},
      {"volume page", true, 0, false, true, {}, {0, 200, 2, 1, 3}, {1, 1, 0, 0, 0}, true, false},
      {"faded", true, 0, false, false, {0, 2}, {200, 1, 3, 0, 2}, {1, 0.3f, 0.3f, 0.15f, 0.15f}, true, true},
  };
  for (const row& r : rows) {
    surface_list_settings s;
    s.programs_installed = r.programs;
    s.shader = r.shader;
    s.wireframe = r.wireframe;
    s.volume_page = r.volume_page;
    s.faded = r.faded;
    const surface_draw_list list = make_surface_draw_list(listed, objects, s);
    // Must stop the test on a mismatch, because the loop below indexes the entries by the expected
    // length.
    ASSERT_EQ(list.entries.size(), r.order.size()) << r.name;
    for (size_t i = 0; i < r.order.size(); ++i) {
      EXPECT_EQ(list.entries[i].object, r.order[i]) << r.name << " entry " << i;
      EXPECT_FLOAT_EQ(list.entries[i].colour[3], r.alpha[i]) << r.name << " entry " << i;
    }
    EXPECT_EQ(list.opaque, r.opaque) << r.name;
    EXPECT_EQ(list.translucent, r.translucent) << r.name;
  }
  // Colours are the object's over 255.
  const surface_draw_list list = make_surface_draw_list({3}, objects, surface_list_settings());
  EXPECT_FLOAT_EQ(list.entries[0].colour[0], 30 / 255.0f);
  EXPECT_FLOAT_EQ(list.entries[0].colour[1], 128 / 255.0f);
  EXPECT_FLOAT_EQ(list.entries[0].colour[2], 1.0f);
}

TEST(SurfaceList, StagesOfThePass) {
  // The planner is given only whether a list has entries and which flags are set; the single entry
  // stays as constructed.
  surface_draw_list none, opaque, clear;
  opaque.entries.resize(1);
  opaque.opaque = true;
  clear.entries.resize(1);
  clear.translucent = true;
  struct row {
    const char* name;
    const surface_draw_list* list;
    bool programs, shading, volume_page;
    int32_t layers, occlusion;
    bool shadows;
    // Below 1 the reslice planes are translucent, which gives the pass something to peel even when
    // no surface is listed.
    double reslice;
    bool volume_active, peeling, effects, content, skip;
  };
  // Translucent planes count as content only while peeling is on: with 0 layers and no surfaces
  // the same planes leave nothing to do and the pass is skipped. An active volume page turns off
  // peeling and effects, yet keeps the pass from being skipped with an empty list.
  const row rows[] = {
      {"translucent peeled", &clear, true, true, false, 6, 0, false, 1.0, false, true, false, true, false},
      {"no layers", &clear, true, true, false, 0, 0, false, 1.0, false, false, false, true, false},
      {"fixed pipeline", &clear, false, false, false, 6, 0, false, 1.0, false, false, false, true, false},
      {"planes only", &none, true, true, false, 6, 0, false, 0.5, false, true, false, true, false},
      {"planes without peeling", &none, true, true, false, 0, 0, false, 0.5, false, false, false, false, true},
      {"nothing", &none, true, true, false, 6, 0, false, 1.0, false, true, false, false, true},
      {"volume page", &none, true, true, true, 6, 0, false, 0.5, true, false, false, false, false},
      {"occlusion", &opaque, true, true, false, 6, 1, false, 1.0, false, true, true, false, false},
      {"shadows", &opaque, true, true, false, 6, 0, true, 1.0, false, true, true, false, false},
      {"shadows on the volume page", &opaque, true, true, true, 6, 0, true, 1.0, true, false, false, false, false},
  };
  for (const row& r : rows) {
    surface_pass_settings s;
    s.programs_installed = r.programs;
    s.shader_drawing = r.shading;
    s.volume_page = r.volume_page;
    s.layers = r.layers;
    s.occlusion_range = r.occlusion;
    s.radiant_shadows = r.shadows;
    s.reslice_opacity = r.reslice;
    const surface_pass_plan p = plan_surface_pass(*r.list, s);
    EXPECT_EQ(p.volume_active, r.volume_active) << r.name;
    EXPECT_EQ(p.peeling, r.peeling) << r.name;
    EXPECT_EQ(p.effects, r.effects) << r.name;
    EXPECT_EQ(p.translucent_content, r.content) << r.name;
    EXPECT_EQ(p.skip, r.skip) << r.name;
  }
}

TEST(SurfaceList, CurveColoursAndHiddenMarkerAxes) {
  float c[4];
  // White is darkened, 1 / 1.5 = 0.667, while the colours below are lightened by (v + 2) / 3, so
  // black also ends at 0.667. The alpha passes through unchanged.
  curve_display_colour(255, 255, 255, 0.5f, c);
  for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(c[k], 1.0f / 1.5f);
  EXPECT_FLOAT_EQ(c[3], 0.5f);
  curve_display_colour(0, 0, 0, 1.0f, c);
  for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(c[k], 2.0f / 3.0f);
  // Sum 2.4: lightened; red alone lightened too.
  curve_display_colour(204, 204, 204, 1.0f, c);
  // 204 / 255 = 0.8, and (0.8 + 2) / 3 = 0.933.
  EXPECT_NEAR(c[0], (0.8 + 2.0) / 3.0, 1e-6);
  curve_display_colour(255, 0, 0, 1.0f, c);
  EXPECT_NEAR(c[0], 1.0, 1e-6);
  EXPECT_NEAR(c[1], 2.0 / 3.0, 1e-6);

  // A view turned so that world +z points 0.7 away from the viewer.
  const double s = std::sqrt(1.0 - 0.49);
  // Column-major: elements 8 to 10 are the image of world +z, (0, -0.714, -0.7), and elements 4 to
  // 6 that of +y, (0, 0.7, 0.714). The third component decides, negative being away from the
  // viewer.
  const double m[16] = {1, 0, 0, 0, 0, 0.7, s, 0, 0, -s, -0.7, 0, 0, 0, 0, 1};
  EXPECT_TRUE(orientation_axis_hidden(m, 0, 0, 1));
  EXPECT_FALSE(orientation_axis_hidden(m, 0, 0, -1));
  EXPECT_FALSE(orientation_axis_hidden(m, 0, 1, 0));  // 0.71 towards the viewer
  EXPECT_FALSE(orientation_axis_hidden(m, 1, 0, 0));
  // Only element 10 matters for +z here; the limit must be a strict comparison for this axis to
  // stay visible.
  const double edge[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -0.6, 0, 0, 0, 0, 1};
  EXPECT_FALSE(orientation_axis_hidden(edge, 0, 0, 1));  // exactly -0.6 still shows
}

}  // namespace
