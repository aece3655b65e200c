// The 3D view's surface pass on screen under Xvfb: overlapping translucent
// slabs composited front to back by depth peeling whatever their object
// order, the layer count, the fallback, translucent reslice planes peeled
// without surfaces, a failing depth blit reported once; and the reslice
// planes' quads, slabs and holes.
#include "outline_screen.h"
#include "outline_meshes.h"

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "common/log_capture.h"
#include "data/dynabuf.h"
#include "data/objects.h"
#include "data/reslice_info.h"
#include "surfaces/surface_interp.h"
#include "views/reslice_internals.h"

namespace gui_outline_surfaces {

constexpr int CW = 240, CH = 200;
constexpr int FW = 64, FH = 32;
constexpr double XS = 0.05;
const double BG[3] = {kScreenBackground[0], kScreenBackground[1], kScreenBackground[2]};

// Front to back "over" of faces of opacity a over the background.
std::array<double, 3> over(const std::vector<std::array<double, 3>>& faces, double a) {
  std::array<double, 3> out{0, 0, 0};
  double through = 1.0;
  for (const auto& c : faces) {
    for (int k = 0; k < 3; ++k) out[k] += through * a * c[k];
    through *= 1.0 - a;
  }
  for (int k = 0; k < 3; ++k) out[k] += through * BG[k];
  return out;
}

class SurfaceScreen : public outline_screen_test {
 protected:
  SurfaceScreen() : outline_screen_test(CW, CH) {}
  void SetUp() override {
    outline_screen_test::SetUp();
    resource_table_t& t = *resource_table;
    t.RES_XSCALE->write(XS);
    t.RES_YSCALE->write(XS);
    t.RES_SEE_MARK->write(false);
    t.RES_SEE_OUTLINES->write(0);
    t.RES_SEE_DRAW->write(true);
    t.RES_SEE_SSM->write(false);
    t.RES_SHADER->write(0);
    t.RES_LIGHTING_AMBIENT->write(1.0);
    t.RES_RESLICE_OPACITY->write(1.0);
    // The lighting is ambient alone; occlusion would darken it.
    t.RES_OCCLUSION_RANGE->write(0);
    // One frame gives the view its content and extent.
    add_frame(0.0);
  }

  // A uniform frame of grey 200 at height z, with a square of zeros (no
  // data) of side `hole` pixels about its centre.
  void add_frame(double z, int hole = 0) {
    auto* p = new uint8_t[FW * FH];
    std::fill(p, p + FW * FH, uint8_t(200));
    for (int y = (FH - hole) / 2; y < (FH + hole) / 2; ++y)
      for (int x = (FW - hole) / 2; x < (FW + hole) / 2; ++x) p[y * FW + x] = 0;
    frame_store->add_image(frame_image_t::create(p, FW * FH));
    position_t at;
    at.z = static_cast<float>(z);
    frame_store->positions.push_back(position_holder_t::create(at));
    resource_table_t& t = *resource_table;
    t.RES_BUF_WIDTH->write_no_changeprocs(FW);
    t.RES_BUF_HEIGHT->write_no_changeprocs(FH);
    t.RES_BUF_FRAMES->write_no_changeprocs(static_cast<int32_t>(frame_store->positions.size()));
    base_res_t::make_pending_writes_happen();
  }

  // The pixel at world point (x, y, 0).
  std::array<int, 3> pixel(const std::vector<uint8_t>& s, double x, double y) const {
    double col, row;
    if (!project({x, y, 0.0}, col, row)) return {-1, -1, -1};
    const int c = static_cast<int>(std::lround(col)), r = static_cast<int>(std::lround(row));
    return colour_at(s, c, r);
  }

  void give_surface(int object, const box& b, const uint8_t rgb[3], double opacity) {
    resource_table_t& t = *resource_table;
    contour_object& o = t.RES_OBJECT->read()[object];
    o.colour = rgba_colour_t(rgb[0], rgb[1], rgb[2]);
    o.opacity = opacity;
    t.RES_SURFACE[object]->write(box_surface(b, object));
  }
};

// Three slabs one behind the other, overlapping in x: A nearest.
const box kSlabs[3] = {{0.3, 1.9, 0.3, 1.3, 0.3, 0.5}, {1.0, 2.6, 0.3, 1.3, 0.0, 0.2}, {1.5, 3.0, 0.3, 1.3, -0.4, -0.2}};
const uint8_t kColours[3][3] = {{255, 0, 0}, {0, 255, 0}, {40, 40, 255}};
// Sample x of each region and the slabs seen there, front to back.
struct region {
  double x;
  std::vector<int> slabs;
};
const region kRegions[] = {{0.65, {0}}, {1.25, {0, 1}}, {1.7, {0, 1, 2}}, {2.25, {1, 2}}, {2.8, {2}}};

std::array<double, 3> expected_over(const std::vector<int>& slabs, size_t layers) {
  std::vector<std::array<double, 3>> faces;
  for (int k : slabs)
    for (int side = 0; side < 2; ++side)
      faces.push_back({double(kColours[k][0]), double(kColours[k][1]), double(kColours[k][2])});
  if (faces.size() > layers) faces.resize(layers);
  return over(faces, 0.5);
}

TEST_F(SurfaceScreen, PeelingCompositesOverlappingSlabsFrontToBackInAnyObjectOrder) {
  int order[3] = {0, 1, 2};
  open();
  if (!view_->scene().shader_drawing) GTEST_SKIP() << "depth peeling needs the shader programs";
  resource_table_t& t = *resource_table;
  do {
    for (int slab = 0; slab < 3; ++slab) give_surface(order[slab], kSlabs[slab], kColours[slab], 0.5);
    const std::vector<uint8_t> s = screen();
    ASSERT_FALSE(s.empty());
    EXPECT_EQ(view_->scene().last_translucent_pass, 1);
    for (const region& r : kRegions) {
      const std::array<double, 3> want = expected_over(r.slabs, 6);
      const std::array<int, 3> got = pixel(s, r.x, 0.8);
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(got[k], want[k], 2.0) << "order " << order[0] << order[1] << order[2] << " x " << r.x
                                          << " channel " << k;
    }
    // Six faces deep at most: all six layers hold fragments.
    EXPECT_EQ(view_->scene().last_peeled_layers, 6);
    for (int j = 0; j < 3; ++j) {
      surface_interp* old = t.RES_SURFACE[j]->read();
      t.RES_SURFACE[j]->write(nullptr);
      delete old;
    }
  } while (std::next_permutation(order, order + 3));
}

// More layers than the deepest pixel has faces: the peeling stops after the
// first empty layer, and the picture is that of all faces composited.
TEST_F(SurfaceScreen, PeelingStopsAfterTheFirstEmptyLayer) {
  for (int slab = 0; slab < 3; ++slab) give_surface(slab, kSlabs[slab], kColours[slab], 0.5);
  open();
  if (!view_->scene().shader_drawing) GTEST_SKIP() << "depth peeling needs the shader programs";
  resource_table->RES_TRANSLUCENT_LAYERS->write(10);
  const std::vector<uint8_t> s = screen();
  ASSERT_FALSE(s.empty());
  EXPECT_EQ(view_->scene().last_translucent_pass, 1);
  EXPECT_EQ(view_->scene().last_peeled_layers, 7);
  for (const region& r : kRegions) {
    const std::array<double, 3> want = expected_over(r.slabs, 10);
    const std::array<int, 3> got = pixel(s, r.x, 0.8);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], 2.0) << "x " << r.x << " channel " << k;
  }
}

// Spheres, one or one inside another, peeled with the default six layers:
// the stop after the first empty layer gives, pixel for pixel, the picture
// of every layer peeled, and the centre shows all the faces composited.
TEST_F(SurfaceScreen, PeelingStopLeavesTheSpheresPictureUnchanged) {
  struct sphere_case {
    const char* name;
    std::vector<double> radii;  // outermost first, all about one centre
    int layers_drawn;           // with the stop: the faces at the centre and the empty layer
  };
  const sphere_case cases[] = {{"single", {0.6}, 3}, {"nested", {0.6, 0.3}, 5}};
  const vec3_t c{1.6, 0.8, 0.0};
  open();
  if (!view_->scene().shader_drawing) GTEST_SKIP() << "depth peeling needs the shader programs";
  resource_table_t& t = *resource_table;
  ASSERT_EQ(t.RES_TRANSLUCENT_LAYERS->read(), 6);
  for (const sphere_case& sc : cases) {
    SCOPED_TRACE(sc.name);
    std::vector<std::array<double, 3>> outer_to_inner;
    for (size_t k = 0; k < sc.radii.size(); ++k) {
      contour_object& o = t.RES_OBJECT->read()[k];
      o.colour = rgba_colour_t(kColours[k][0], kColours[k][1], kColours[k][2]);
      o.opacity = 0.5;
      t.RES_SURFACE[k]->write(uv_sphere(int(k), c, sc.radii[k], 24, 36));
      outer_to_inner.push_back({double(kColours[k][0]), double(kColours[k][1]), double(kColours[k][2])});
    }
    view_->seams().peel_stop = true;
    const std::vector<uint8_t> stopped = screen();
    ASSERT_FALSE(stopped.empty());
    EXPECT_EQ(view_->scene().last_translucent_pass, 1);
    EXPECT_EQ(view_->scene().last_peeled_layers, sc.layers_drawn);
    view_->seams().peel_stop = false;
    const std::vector<uint8_t> all = screen();
    view_->seams().peel_stop = true;
    EXPECT_EQ(view_->scene().last_peeled_layers, 6);
    ASSERT_EQ(stopped.size(), all.size());
    size_t differing = 0;
    for (size_t i = 0; i < all.size(); ++i) differing += stopped[i] != all[i];
    EXPECT_EQ(differing, 0u);

    // Front faces outer to inner, then back faces inner to outer.
    std::vector<std::array<double, 3>> faces = outer_to_inner;
    faces.insert(faces.end(), outer_to_inner.rbegin(), outer_to_inner.rend());
    const std::array<double, 3> want = over(faces, 0.5);
    const std::array<int, 3> got = pixel(stopped, c.x, c.y);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], 2.0) << "channel " << k;

    for (size_t k = 0; k < sc.radii.size(); ++k) {
      surface_interp* old = t.RES_SURFACE[k]->read();
      t.RES_SURFACE[k]->write(nullptr);
      delete old;
    }
  }
}

TEST_F(SurfaceScreen, OneLayerKeepsTheNearestFaceAndNoLayersFallsBack) {
  for (int slab = 0; slab < 3; ++slab) give_surface(slab, kSlabs[slab], kColours[slab], 0.5);
  open();
  if (!view_->scene().shader_drawing) GTEST_SKIP() << "depth peeling needs the shader programs";
  resource_table_t& t = *resource_table;
  t.RES_TRANSLUCENT_LAYERS->write(1);
  std::vector<uint8_t> s = screen();
  EXPECT_EQ(view_->scene().last_translucent_pass, 1);
  for (const region& r : kRegions) {
    const std::array<double, 3> want = expected_over(r.slabs, 1);
    const std::array<int, 3> got = pixel(s, r.x, 0.8);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], 2.0) << "x " << r.x << " channel " << k;
  }
  t.RES_TRANSLUCENT_LAYERS->write(0);
  s = screen();
  EXPECT_EQ(view_->scene().last_translucent_pass, 2);
  // The fallback still draws every slab translucent over the background.
  for (const region& r : kRegions) {
    const std::array<int, 3> got = pixel(s, r.x, 0.8);
    EXPECT_GT(std::abs(got[0] - BG[0]) + std::abs(got[1] - BG[1]) + std::abs(got[2] - BG[2]), 40) << r.x;
  }
  EXPECT_TRUE(view_->scene().drawn.surfaces);
}

TEST_F(SurfaceScreen, AFailingDepthBlitIsReportedOnceAndLaterPaintsFallBackSilently) {
  for (int slab = 0; slab < 3; ++slab) give_surface(slab, kSlabs[slab], kColours[slab], 0.5);
  open();
  if (!view_->scene().shader_drawing) GTEST_SKIP() << "depth peeling needs the shader programs";
  log_capture log;
  view_->seams().peel_fault = [](int stage) { return stage == 1 ? unsigned(GL_INVALID_OPERATION) : 0u; };
  for (int paint = 0; paint < 2; ++paint) {
    const std::vector<uint8_t> s = screen();
    EXPECT_EQ(view_->scene().last_translucent_pass, 2);
  }
  int reports = 0;
  for (const auto& r : log.records())
    reports += r.text == "Depth buffer format not matched in depth peeling (error 1282).\n"
                         "Correct translucency not available." &&
               r.level == wxLOG_Error;
  EXPECT_EQ(reports, 1);
  EXPECT_EQ(log.count(wxLOG_Error), 1);
  // Without the fault the same view peels again.
  view_->seams().peel_fault = nullptr;
  screen();
  EXPECT_EQ(view_->scene().last_translucent_pass, 1);
}

TEST_F(SurfaceScreen, TranslucentReslicePlanesArePeeledWithoutSurfaces) {
  add_frame(0.2);  // the plane lies between two frames
  open();
  if (!view_->scene().shader_drawing) GTEST_SKIP() << "depth peeling needs the shader programs";
  resource_table_t& t = *resource_table;
  auto builder = std::make_unique<reslice_internals>(1, 48, 48);
  t.RESLICE->read()[1].set_plane({0, 0, 1}, {1.6, 0.8, 0.1}, {0, 1, 0}, true);
  t.RES_RESLICE_OPACITY->write(0.5);
  // Without peeling the paint draws the plane after the surface pass.
  t.RES_TRANSLUCENT_LAYERS->write(0);
  const std::vector<uint8_t> plain = screen();
  EXPECT_FALSE(view_->scene().drawn.translucent_planes);
  EXPECT_TRUE(view_->scene().drawn.plane_textures);
  t.RES_TRANSLUCENT_LAYERS->write(4);
  const std::vector<uint8_t> peeled = screen();
  EXPECT_EQ(view_->scene().last_translucent_pass, 1);
  EXPECT_TRUE(view_->scene().drawn.translucent_planes);
  const std::array<int, 3> a = pixel(plain, 1.6, 0.8), b = pixel(peeled, 1.6, 0.8);
  // The grey 200 of the data at half opacity over the background, both ways.
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(a[k], 0.5 * 200 + 0.5 * BG[k], 2) << k;
    EXPECT_NEAR(b[k], 0.5 * 200 + 0.5 * BG[k], 2) << k;
  }
}

// ---- reslice planes --------------------------------------------------------------

// Plane 1 of 40 pixels across about (1.6, y, 0.1), between the frames at
// z 0 and 0.2, its normal +z and its up vector +y. The corners from the
// plane's definition: centre + u s (x - w/2) + up s (y - h/2) with
// u = up x normal, x in {0, w}, y in {0, h}.
struct test_plane {
  vec3_t centre{1.6, 0.8, 0.1}, normal{0, 0, 1}, up, u;
  double half_w = 0, half_h = 0;
  std::unique_ptr<reslice_internals> builder;

  explicit test_plane(int height, double half_thickness = 0.0, double centre_y = 0.8) {
    centre.y = centre_y;
    up = {0.0, 1.0, 0.0};
    u = {up.y * normal.z - up.z * normal.y, up.z * normal.x - up.x * normal.z, up.x * normal.y - up.y * normal.x};
    builder = std::make_unique<reslice_internals>(1, 40, height);
    reslice_info& rec = resource_table->RESLICE->read()[1];
    rec.set_thickness(half_thickness);
    rec.set_plane(normal, centre, up, true);
    half_w = rec.width * XS / 2, half_h = rec.height * XS / 2;
  }
  // The world point at fractions (a, b) of the half width and half height
  // from the centre, offset by f along the normal.
  vec3_t at(double a, double b, double f = 0.0) const {
    return {centre.x + a * half_w * u.x + b * half_h * up.x + f * normal.x,
            centre.y + a * half_w * u.y + b * half_h * up.y + f * normal.y,
            centre.z + a * half_w * u.z + b * half_h * up.z + f * normal.z};
  }
};

bool is_grey(const std::array<int, 3>& c, int v, int tol) {
  return std::abs(c[0] - v) <= tol && std::abs(c[1] - v) <= tol && std::abs(c[2] - v) <= tol;
}

bool is_background(const std::array<int, 3>& c) {
  return std::abs(c[0] - BG[0]) <= 3 && std::abs(c[1] - BG[1]) <= 3 && std::abs(c[2] - BG[2]) <= 3;
}

TEST_F(SurfaceScreen, APlaneQuadHasItsCornersWhereThePlaneProjects) {
  add_frame(0.2);
  open();
  const test_plane plane(24);  // within the data
  const std::vector<uint8_t> s = screen();
  ASSERT_TRUE(view_->scene().plane_texture[1].valid);
  double cx, cy;
  ASSERT_TRUE(project(plane.centre, cx, cy));
  EXPECT_TRUE(is_grey(colour_at(s, int(std::lround(cx)), int(std::lround(cy))), 200, 3));
  // Each edge where the grey falls half way to the background, found along
  // the row or column through the centre, lies within a pixel of the edge's
  // projection.
  const int ix = int(std::lround(cx)), iy = int(std::lround(cy));
  const double half = (200.0 + BG[0]) / 2;
  const struct {
    double a, b;
    int dx, dy;
  } edges[4] = {{-1, 0, -1, 0}, {1, 0, 1, 0}, {0, 1, 0, -1}, {0, -1, 0, 1}};
  for (const auto& e : edges) {
    double px, py;
    ASSERT_TRUE(project(plane.at(e.a, e.b), px, py));
    double found = -1;
    for (int k = 1; k < 200; ++k) {
      const int v0 = colour_at(s, ix + e.dx * (k - 1), iy + e.dy * (k - 1))[0];
      const int v1 = colour_at(s, ix + e.dx * k, iy + e.dy * k)[0];
      if (v1 < 0) break;
      if (v0 >= half && v1 < half) {
        found = k - 1 + (v0 - half) / (v0 - v1);
        break;
      }
    }
    const double want = e.dx != 0 ? (px - ix) * e.dx : (py - iy) * e.dy;
    ASSERT_GT(want, 20.0);
    EXPECT_NEAR(found, want, 1.0) << "edge " << e.a << " " << e.b;
  }
  // The corners: three pixels inwards the data, two outwards the background.
  for (double a : {-1.0, 1.0})
    for (double b : {-1.0, 1.0}) {
      double px, py;
      ASSERT_TRUE(project(plane.at(a, b), px, py));
      const int sx = px > cx ? 1 : -1, sy = py > cy ? 1 : -1;
      const auto inside = colour_at(s, int(std::lround(px)) - 3 * sx, int(std::lround(py)) - 3 * sy);
      const auto outside = colour_at(s, int(std::lround(px)) + 2 * sx, int(std::lround(py)) + 2 * sy);
      EXPECT_TRUE(is_grey(inside, 200, 6)) << a << " " << b << ": " << inside[0];
      EXPECT_TRUE(is_background(outside)) << a << " " << b << ": " << outside[0];
    }
}

TEST_F(SurfaceScreen, TexelsWithoutDataLeaveHolesThatShowWhatLiesBehind) {
  resource_table_t& t = *resource_table;
  t.RES_OBJECT->read()[0].colour = rgba_colour_t(0, 255, 0);
  t.RES_OBJECT->read()[0].opacity = 1.0;
  // Opaque and behind the plane where it reaches beyond the frames (above
  // y 1.6): drawn after the plane, so only a hole lets it through.
  t.RES_SURFACE[0]->write(box_surface({1.2, 2.0, 1.7, 1.95, -0.6, -0.3}, 0));
  add_frame(0.2);
  open();
  const test_plane plane(32, 0.0, 1.2);  // y from 0.4 to 2.0
  ASSERT_GT(plane.centre.y + plane.half_h, 1.98);
  const std::vector<uint8_t> s = screen();
  EXPECT_TRUE(view_->scene().drawn.plane_textures);
  EXPECT_TRUE(view_->scene().drawn.surfaces);
  const std::array<int, 3> through = pixel(s, 1.6, 1.82);
  EXPECT_GT(through[1], through[0] + 60) << through[0] << " " << through[1] << " " << through[2];
  EXPECT_GT(through[1], through[2] + 60);
  EXPECT_TRUE(is_grey(pixel(s, 1.6, 1.0), 200, 3));
  // Without the box the hole shows the background.
  surface_interp* box = t.RES_SURFACE[0]->read();
  t.RES_SURFACE[0]->write(nullptr);
  delete box;
  EXPECT_TRUE(is_background(pixel(screen(), 1.6, 1.82)));
}

TEST_F(SurfaceScreen, ASlabDrawsTwoFacesOneThicknessVectorEitherSide) {
  add_frame(0.2);
  resource_table_t& t = *resource_table;
  t.RES_RESLICE_OPACITY->write(0.5);
  t.RES_TRANSLUCENT_LAYERS->write(0);
  open();
  // Seen from above at 45 degrees, the faces are apart on the screen.
  double front[3] = {0.0, -std::sqrt(0.5), std::sqrt(0.5)}, right[3] = {1.0, 0.0, 0.0};
  ASSERT_TRUE(view_->interactor().set_orientation(front, right));
  const double thickness = 0.3;
  const test_plane plane(24, thickness);
  const std::vector<uint8_t> s = screen();
  // Along the column through the centre, the rows of each face's two edges.
  double col, row;
  struct edge {
    double row;
    int face;
  };
  std::vector<edge> edges;
  for (int face : {-1, 1})
    for (int b : {-1, 1}) {
      ASSERT_TRUE(project(plane.at(0, b, face * thickness), col, row));
      edges.push_back({row, face});
    }
  std::sort(edges.begin(), edges.end(), [](const edge& a, const edge& b) { return a.row < b.row; });
  // Top to bottom: one face begins, the other begins, one ends, the other
  // ends; the faces overlap between the middle edges.
  ASSERT_NE(edges[0].face, edges[1].face);
  ASSERT_GT(edges[1].row - edges[0].row, 6.0);
  const int c = static_cast<int>(std::lround(col));
  auto grey = [&](double r) { return colour_at(s, c, static_cast<int>(std::lround(r)))[0]; };
  const int single = grey((edges[0].row + edges[1].row) / 2), both = grey((edges[1].row + edges[2].row) / 2);
  // One face at half opacity over the background, then a second over that.
  const double v = 2.0 * single - BG[0];
  EXPECT_GT(v, 60.0);
  EXPECT_NEAR(both, 0.5 * v + 0.5 * single, 3.0);
  const int layers_between[5] = {0, 1, 2, 1, 0};
  auto level = [&](int n) { return n == 0 ? BG[0] : n == 1 ? single : both; };
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(grey(edges[k].row - 1.5), level(layers_between[k]), 4.0) << "edge " << k;
    EXPECT_NEAR(grey(edges[k].row + 1.5), level(layers_between[k + 1]), 4.0) << "edge " << k;
  }
}

}  // namespace gui_outline_surfaces
