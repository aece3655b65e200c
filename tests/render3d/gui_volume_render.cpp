// Volume rendering on screen under Xvfb: a cube of one value drawn white
// with a flat opacity against the product of its slices' transmittances,
// an opaque surface hiding what lies behind it, the reslice-plane crop keeping one half, and the passes that shadows and a
// light from behind choose.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/utils.h>

#include "data/dynabuf.h"
#include "data/landmarks.h"
#include "data/objects.h"
#include "data/reslice_info.h"
#include "registry/res_values.h"
#include "registry/resource_table.h"
#include "render3d/outline_canvas.h"
#include "render3d/volume_texture.h"
#include "surfaces/bin_grid_support.h"
#include "surfaces/surface_interp.h"
#include "tools/headless_session.h"
#include "views/gl_view_context.h"
#include "views/gl_view_support.h"
#include "views/globcmap.h"
#include "views/screen_capture.h"
#include "views/shader.h"

#include "outline_screen.h"

namespace {

constexpr int CW = 160, CH = 160;
constexpr int W = 40, H = 40, F = 20;
constexpr double SX = 0.05, SZ = 0.05;
constexpr uint8_t kValue = 128;

class VolumeRender : public outline_screen_test {
 protected:
  VolumeRender() : outline_screen_test(CW, CH, 24) {}

  void SetUp() override {
    outline_screen_test::SetUp();
    resource_table_t& t = *resource_table;
    t.RES_BACKGROUND->write("#000000");
    t.RES_XSCALE->write(SX);
    t.RES_YSCALE->write(SX);
    t.RES_ZSCALE->write(SZ);
    t.RES_SEE_MARK->write(false);
    t.RES_SEE_OUTLINES->write(0);
    t.RES_SEE_DRAW->write(false);
    t.RES_SEE_SSM->write(false);
    t.RES_SHADER->write(0);
    t.RES_RESLICE_OPACITY->write(1.0);
    t.RES_EXPERT_MODE->write(true);
    t.RES_RADIANT_SHADOWS->write(false);
    t.RES_VOLUME_QUALITY->write(5);
    t.RES_VOLUME_TRANSLUCENCY->write(25);
    t.RES_VOLUME_CROP_RESLICE->write(false);
    // One white row of a flat opacity: every value maps to it.
    volume_object* rows = t.RES_VOLUME->read();
    for (int i = 0; i < 10; ++i) rows[i].enabled = 0;
    rows[0].enabled = 1;
    rows[0].colour = rgba_colour_t(255, 255, 255);
    rows[0].opacity = 120;
    rows[0].data_value = kValue;
    load_cube();
  }
  void TearDown() override {
    outline_screen_test::TearDown();
    resource_table_t& t = *resource_table;
    delete t.RES_SURFACE[0]->read();
    t.RES_SURFACE[0]->write(nullptr);
    t.RES_SEE_DRAW->write(false);
    t.RES_CURRENT_VISUAL_PAGE->write(0);
    for (base_res_t* r : std::initializer_list<base_res_t*>{t.RES_LIGHTING_FRONT_SIDE, t.RES_LIGHTING_LEFT_RIGHT,
                                                            t.RES_LIGHTING_UP_DOWN, t.RES_LIGHTING_AMBIENT})
      r->reset_to_default();
  }

  // F frames of W x H, frame k at z = k SZ, all of one value or of
  // value(k).
  void load_cube(const std::function<uint8_t(int)>& value = [](int) { return kValue; }) {
    load_stack(W, H, F, [&](int, int, int f) { return value(f); });
  }

  // `frames` frames of w x h, frame f at z = f SZ, pixel (x, y) of frame f
  // of value(x, y, f).
  static void load_stack(int w, int h, int frames, const std::function<uint8_t(int, int, int)>& value) {
    frame_store->clear();
    for (int f = 0; f < frames; ++f) {
      auto* p = new uint8_t[size_t(w) * h];
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p[size_t(y) * w + x] = value(x, y, f);
      frame_store->add_image(frame_image_t::create(p, w * h));
      position_t pos;
      pos.z = static_cast<float>(SZ * f);
      frame_store->positions.push_back(position_holder_t::create(pos));
    }
    resource_table_t& t = *resource_table;
    t.RES_BUF_WIDTH->write_no_changeprocs(w);
    t.RES_BUF_HEIGHT->write_no_changeprocs(h);
    t.RES_BUF_FRAMES->write_no_changeprocs(frames);
    t.RES_POS_REC->write_no_changeprocs(true);
    base_res_t::make_pending_writes_happen();
  }

  void open() {
    outline_screen_test::open(0);
    if (HasFatalFailure()) return;
    double front[3] = {0, 0, 1}, right[3] = {1, 0, 0};
    ASSERT_TRUE(view_->interactor().set_orientation(front, right));
    resource_table->RES_CURRENT_VISUAL_PAGE->write(3);
    screen();
  }

  // The window pixel of world point p.
  std::array<int, 3> pixel(const std::vector<uint8_t>& s, const vec3_t& p) const {
    vec3_t n;
    matrix4_transform_point(n, view_->camera().mvp, p);
    const int c = int(std::lround((n.x + 1.0) / 2.0 * CW - 0.5));
    const int r = int(std::lround(CH - (n.y + 1.0) / 2.0 * CH - 0.5));
    if (c < 0 || r < 0 || c >= CW || r >= CH) return {-1, -1, -1};
    const uint8_t* q = &s[(size_t(r) * CW + c) * 3];
    return {q[0], q[1], q[2]};
  }

  // The opacity of the cube's value in the transfer-function texture.
  double table_opacity() {
    EXPECT_TRUE(gl_view_context::of(view_)->make_current());
    std::vector<float> table(256 * 4);
    glBindTexture(GL_TEXTURE_1D, view_->scene().volume.transfer);
    glGetTexImage(GL_TEXTURE_1D, 0, GL_RGBA, GL_FLOAT, table.data());
    glBindTexture(GL_TEXTURE_1D, 0);
    return table[kValue * 4 + 3];
  }

  // 255 (1 - (1 - a)^n) and (1 - a)^n for a ray through the cube seen
  // along z: slices every s from one sampling step in front of the front
  // face, those between the front face and `stop` (eye z relative to the
  // front face) drawn.
  std::pair<double, double> expected_ray(double stop) {
    const outline_scene_state::volume_pass_record& r = view_->scene().volume_passes;
    const double skip = r.settings.slice_skip, s = SX * skip;
    const double a = 1.0 - std::pow(1.0 - table_opacity(), skip);
    const double front = 0.0, nearest = front + skip * SZ;
    int n = 0;
    for (int k = 0; k < 1000; ++k) {
      const double t = nearest - s * (k + 0.5);
      if (t < stop) break;
      n += t <= front;
    }
    const double through = std::pow(1.0 - a, n);
    return {255.0 * (1.0 - through), through};
  }
  double expected_centre() { return expected_ray(-(F - 1) * SZ).first; }

  vec3_t centre() const { return {(W - 1) * SX / 2, (H - 1) * SX / 2, (F - 1) * SZ / 2}; }

  // The screen with the volume cropped by reslice plane 0 at x = 1, its
  // normal along +x: the part x < 1 stays. The plane and the crop are put
  // back as they were.
  std::vector<uint8_t> screen_cropped_at_x1() {
    resource_table_t& t = *resource_table;
    reslice_info* planes = t.RESLICE->read();
    EXPECT_NE(planes, nullptr);
    if (!planes) return {};
    const bool was_defined = planes[0].defined;
    const vec3_t was_normal = planes[0].normal;
    const double was_offset = planes[0].offset;
    planes[0].defined = true;
    planes[0].normal = {1.0, 0.0, 0.0};
    planes[0].offset = -1.0;
    t.RES_VOLUME_CROP_RESLICE->write(true);
    std::vector<uint8_t> s = screen();
    planes[0].defined = was_defined, planes[0].normal = was_normal, planes[0].offset = was_offset;
    t.RES_VOLUME_CROP_RESLICE->write(false);
    return s;
  }

  // An opaque red sphere of radius kSphereRadius about (0.5, the cube's
  // middle y, cz), shown as object 0's surface.
  static constexpr double kSphereRadius = 0.3;
  void show_sphere(double cz) {
    resource_table_t& t = *resource_table;
    const double r = kSphereRadius;
    surface_interp* sphere = bin_grid_test::new_surface(bin_grid_test::sphere(0.5, centre().y, cz, r, 48, 32));
    sphere->closed = true;
    sphere->volume = 4.0 / 3.0 * 3.141592653589793 * r * r * r;
    sphere->centroid = {0.5, centre().y, cz};
    contour_object& o = t.RES_OBJECT->read()[0];
    o.colour = rgba_colour_t(200, 30, 30);
    o.opacity = 1.0;
    t.RES_SURFACE[0]->write(sphere);
    t.RES_SEE_DRAW->write(true);
  }

  // The table's rows: clear at 0, a black layer at value `layer` without
  // highlights (all metallic), so that it only absorbs, and an opaque grey
  // face at value `face`.
  static void absorbing_layer_before_face(uint8_t layer, uint8_t face, uint8_t grey) {
    volume_object* rows = resource_table->RES_VOLUME->read();
    rows[0].colour = rgba_colour_t(0, 0, 0);
    rows[0].opacity = 0;
    rows[0].data_value = 0;
    rows[0].metallic = 255;
    rows[1] = rows[0];
    rows[1].data_value = layer;
    rows[1].opacity = 227;
    rows[2] = rows[0];
    rows[2].data_value = face;
    rows[2].colour = rgba_colour_t(grey, grey, grey);
    rows[2].opacity = 255;
    rows[2].metallic = 0;
  }

};

TEST_F(VolumeRender, ConstantCubeComposesItsSlicesAlongTheView) {
  open();
  if (!view_->shader_set().available(shader::kVolumeMask)) GTEST_SKIP() << "volume rendering needs the shader programs";
  const std::vector<uint8_t> s = screen();
  const outline_scene_state::volume_pass_record& r = view_->scene().volume_passes;
  EXPECT_EQ(r.passes, 1);
  EXPECT_EQ(r.program[0], shader::kVolumeRender);
  EXPECT_EQ(r.error, 0u);
  EXPECT_TRUE(r.depth_copied);
  const double want = expected_centre();
  ASSERT_GT(want, 40.0);
  const std::array<int, 3> got = pixel(s, centre());
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want, 0.03 * want) << k;
  // Beside the cube the background stays.
  EXPECT_EQ(s[0] + s[1] + s[2], 0);
}

// Cubic sampling ("Medium, cubic") of the constant cube: a B-spline of a
// constant is that constant, so the slices compose as with linear sampling.
TEST_F(VolumeRender, CubicSamplingOfTheConstantCubeComposesTheSame) {
  resource_table->RES_VOLUME_QUALITY->write(4);
  open();
  if (!view_->shader_set().available(shader::kVolumeMask)) GTEST_SKIP() << "volume rendering needs the shader programs";
  const std::vector<uint8_t> s = screen();
  const outline_scene_state::volume_pass_record& r = view_->scene().volume_passes;
  EXPECT_EQ(r.error, 0u);
  EXPECT_EQ(r.settings.interpolation, 2);
  const double want = expected_centre();
  ASSERT_GT(want, 40.0);
  const std::array<int, 3> got = pixel(s, centre());
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want, 0.03 * want) << k;
  EXPECT_EQ(s[0] + s[1] + s[2], 0);
}

// The cube at a fresh configuration's display settings: the lit background
// with its depth, radiant shadows, the default lighting model, perspective
// and the current frame's outline. The volume must show over all of it.
TEST_F(VolumeRender, AtTheDefaultSettingsTheCubeShowsOverTheLitBackground) {
  resource_table_t& t = *resource_table;
  for (base_res_t* r : std::initializer_list<base_res_t*>{
           t.RES_BACKGROUND, t.RES_BACKGROUND_CONST, t.RES_DISPLAY_COG, t.RES_OUTLINE_VIEW_ANGLE, t.RES_SHADER,
           t.RES_RADIANT_SHADOWS, t.RES_SEE_OUTLINES, t.RES_SEE_MARK, t.RES_RESLICE_OPACITY, t.RES_VOLUME_QUALITY,
           t.RES_EXPERT_MODE})
    r->reset_to_default();
  base_res_t::make_pending_writes_happen();
  ASSERT_TRUE(t.RES_RADIANT_SHADOWS->read());
  ASSERT_FALSE(t.RES_BACKGROUND_CONST->read());
  open();
  if (!view_->shader_set().available(shader::kVolumeMask)) GTEST_SKIP() << "volume rendering needs the shader programs";
  const std::vector<uint8_t> with = screen();
  const outline_scene_state::volume_pass_record& r = view_->scene().volume_passes;
  EXPECT_EQ(r.error, 0u);
  EXPECT_TRUE(r.depth_copied);
  // The current frame's outline, shown at these settings, lies within the
  // volume: the slices read the scene's depth.
  ASSERT_EQ(t.RES_SEE_OUTLINES->read(), 1);
  EXPECT_FALSE(r.far_depth[0]);
  t.RES_CURRENT_VISUAL_PAGE->write(0);
  const std::vector<uint8_t> without = screen();
  // The white cube brightens its middle well above the background there;
  // a corner of the view keeps the background.
  const std::array<int, 3> a = pixel(with, centre()), b = pixel(without, centre());
  for (int k = 0; k < 3; ++k) EXPECT_GT(a[k], b[k] + 25) << k << ": " << a[k] << " over " << b[k];
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(with[k], without[k], 2) << k;
}

// Two dense layers, red and green, one behind the other along the view:
// composited front to back, the nearer layer's colour wins; slices drawn in
// the wrong order would show the farther one.
TEST_F(VolumeRender, TheNearerOfTwoLayersShowsItsColour) {
  resource_table_t& t = *resource_table;
  constexpr uint8_t kLow = 64, kHigh = 192;
  load_cube([](int f) { return f < F / 2 ? kLow : kHigh; });
  volume_object* rows = t.RES_VOLUME->read();
  rows[0].colour = rgba_colour_t(255, 0, 0);
  rows[0].opacity = 255;
  rows[0].data_value = kLow;
  rows[1].enabled = 1;
  rows[1].colour = rgba_colour_t(0, 255, 0);
  rows[1].opacity = 255;
  rows[1].data_value = kHigh;
  t.RES_VOLUME_TRANSLUCENCY->write(0);
  open();
  if (!view_->shader_set().available(shader::kVolumeMask)) GTEST_SKIP() << "volume rendering needs the shader programs";
  const vec3_t low{centre().x, centre().y, SZ * (F / 4)}, high{centre().x, centre().y, SZ * (3 * F / 4)};
  bool was_red_in_front = false;
  for (int turn = 0; turn < 2; ++turn) {
    const std::array<int, 3> got = pixel(screen(), centre());
    // Which layer is nearer: the larger eye-space z.
    vec3_t low_eye, high_eye;
    matrix4_transform_point(low_eye, view_->camera().modelview, low);
    matrix4_transform_point(high_eye, view_->camera().modelview, high);
    const bool red_in_front = low_eye.z > high_eye.z;
    if (turn == 1) {
      EXPECT_NE(red_in_front, was_red_in_front) << "the turn did not bring the other layer to the front";
    }
    was_red_in_front = red_in_front;
    const int front = red_in_front ? got[0] : got[1], back = red_in_front ? got[1] : got[0];
    EXPECT_GT(front, 100) << "turn " << turn;
    EXPECT_GT(front, 3 * back + 20) << "turn " << turn << ": red " << got[0] << ", green " << got[1];
    // Seen from the other side.
    double front_dir[3] = {0, 0, -1}, right[3] = {-1, 0, 0};
    ASSERT_TRUE(view_->interactor().set_orientation(front_dir, right));
  }
}

// A sphere inside the cube's left half, its front 0.05 cm behind the cube's
// front face; the view with and without the volume.
struct sphere_views {
  std::vector<uint8_t> with, without;
  std::pair<double, double> in_front, whole;
  vec3_t on_sphere, beside;
};

class VolumeBehindSurface : public VolumeRender {
 protected:
  sphere_views views() {
    resource_table_t& t = *resource_table;
    const double front_z = (F - 1) * SZ;
    show_sphere(front_z - 0.05 - kSphereRadius);
    open();
    sphere_views v;
    v.on_sphere = {0.5, centre().y, centre().z};
    v.beside = {1.5, centre().y, centre().z};
    if (!view_->shader_set().available(shader::kVolumeMask)) return v;
    v.with = screen();
    EXPECT_FALSE(view_->scene().volume_passes.far_depth[0]) << "the sphere lies in front of the volume's far side";
    EXPECT_TRUE(view_->scene().volume_passes.depth_copied);
    EXPECT_EQ(view_->scene().volume_passes.error, 0u);
    v.in_front = expected_ray(-0.05);
    v.whole = expected_ray(-front_z);
    t.RES_CURRENT_VISUAL_PAGE->write(0);
    v.without = screen();
    return v;
  }
};

TEST_F(VolumeBehindSurface, OpaqueSurfaceHidesTheVolumeBehindIt) {
  const sphere_views s = views();
  if (s.with.empty()) GTEST_SKIP() << "volume rendering needs the shader programs";
  // Over the sphere only the slices in front of it add to its colour.
  const std::array<int, 3> a = pixel(s.with, s.on_sphere), b = pixel(s.without, s.on_sphere);
  EXPECT_GT(b[0], b[1] + 50);
  for (int k = 0; k < 3; ++k) {
    const double want = s.in_front.first + s.in_front.second * b[k];
    EXPECT_NEAR(a[k], want, 0.03 * want + 2) << k;
  }
  const std::array<int, 3> v = pixel(s.with, s.beside);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(v[k], s.whole.first, 0.03 * s.whole.first) << k;
}

// The same with radiant shadows, which pass the scene's depth from slice to
// slice: the slices behind the sphere stay hidden, and the light through
// the thin layer in front of it can only dim it.
TEST_F(VolumeBehindSurface, WithShadowsTheSurfaceStillHidesTheVolumeBehindIt) {
  resource_table->RES_RADIANT_SHADOWS->write(true);
  const sphere_views s = views();
  if (s.with.empty()) GTEST_SKIP() << "volume rendering needs the shader programs";
  const outline_scene_state::volume_pass_record& r = view_->scene().volume_passes;
  EXPECT_EQ(r.program[0], shader::kVolumeRenderOpaqueShadows);
  const std::array<int, 3> a = pixel(s.with, s.on_sphere), b = pixel(s.without, s.on_sphere);
  EXPECT_GT(b[0], b[1] + 50);
  for (int k = 0; k < 3; ++k) {
    const double most = s.in_front.first + s.in_front.second * b[k];
    EXPECT_LE(a[k], most + 3) << k;
    EXPECT_GE(a[k], 0.8 * s.in_front.second * b[k]) << k;
  }
  // The red sphere shows through: the whole ray in front would whiten it.
  EXPECT_GT(a[0], a[1] + 40);
  EXPECT_LT(a[1], 0.5 * s.whole.first);
  const std::array<int, 3> v = pixel(s.with, s.beside);
  for (int k = 0; k < 3; ++k) EXPECT_GT(v[k], 0.5 * s.whole.first) << k;
}

// The slices take the scene's depth as the far plane, without reading it,
// only where nothing of the scene lies in front of the volume's farthest
// point: the lit background (drawn near the far plane) and a surface wholly
// behind the box let them, a surface within the box does not. Either way the
// picture is the one the slices give reading the depth.
struct far_depth_case {
  const char* name;
  bool shadows, plain_background;
  long angle;
  int sphere;  // 0 none, 1 behind the box, 2 within it
  bool far;
};

void PrintTo(const far_depth_case& c, std::ostream* os) { *os << c.name; }

class VolumeFarDepth : public VolumeRender, public ::testing::WithParamInterface<far_depth_case> {};

TEST_P(VolumeFarDepth, TakenOnlyWhereNothingLiesInFrontOfTheVolume) {
  const far_depth_case& c = GetParam();
  resource_table_t& t = *resource_table;
  t.RES_RADIANT_SHADOWS->write(c.shadows);
  t.RES_BACKGROUND_CONST->write(c.plain_background);
  t.RES_OUTLINE_VIEW_ANGLE->write(c.angle);
  const double front_z = (F - 1) * SZ;
  if (c.sphere != 0) show_sphere(c.sphere == 1 ? -0.2 - kSphereRadius : front_z - 0.05 - kSphereRadius);
  open();
  if (!view_->shader_set().available(shader::kVolumeMask)) GTEST_SKIP() << "volume rendering needs the shader programs";
  const std::vector<uint8_t> taken = screen();
  const outline_scene_state::volume_pass_record r1 = view_->scene().volume_passes;
  EXPECT_EQ(r1.error, 0u);
  EXPECT_TRUE(r1.depth_copied);
  EXPECT_EQ(r1.far_depth[0], c.far);
  if (c.sphere != 0) {
    EXPECT_TRUE(view_->scene().drawn.surfaces);
  }
  view_->seams().volume_far_depth = false;
  const std::vector<uint8_t> read = screen();
  view_->seams().volume_far_depth = true;
  EXPECT_FALSE(view_->scene().volume_passes.far_depth[0]);
  EXPECT_EQ(view_->scene().volume_passes.slices[0], r1.slices[0]);
  ASSERT_EQ(taken.size(), read.size());
  size_t differing = 0, at = 0;
  for (size_t i = 0; i < taken.size(); ++i)
    if (taken[i] != read[i]) at = differing++ ? at : i;
  EXPECT_EQ(differing, 0u) << "first at pixel " << at / 3 << ": " << int(taken[at]) << " for " << int(read[at]);
  // The volume shows: its middle is brighter than a corner of the view.
  const std::array<int, 3> middle = pixel(taken, centre());
  EXPECT_GT(middle[1], int(taken[1]) + 30);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VolumeFarDepth,
    ::testing::Values(far_depth_case{"LitBackground", false, false, 0, 0, true},
                      far_depth_case{"LitBackgroundShadowed", true, false, 0, 0, true},
                      far_depth_case{"PlainBackgroundShadowed", true, true, 0, 0, true},
                      far_depth_case{"LitBackgroundShadowedInPerspective", true, false, 40, 0, true},
                      far_depth_case{"SurfaceBehindTheBox", true, false, 0, 1, true},
                      far_depth_case{"SurfaceWithinTheBox", false, false, 0, 2, false},
                      far_depth_case{"SurfaceWithinTheBoxShadowed", true, false, 0, 2, false}),
    [](const ::testing::TestParamInfo<far_depth_case>& i) { return std::string(i.param.name); });

TEST_F(VolumeRender, ReslicePlaneCropKeepsTheSideAwayFromItsNormal) {
  open();
  if (!view_->shader_set().available(shader::kVolumeMask)) GTEST_SKIP() << "volume rendering needs the shader programs";
  const std::vector<uint8_t> s = screen_cropped_at_x1();
  const double want = expected_centre();
  const std::array<int, 3> left = pixel(s, {0.6, centre().y, centre().z});
  const std::array<int, 3> right = pixel(s, {1.4, centre().y, centre().z});
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(left[k], want, 0.03 * want) << k;
    EXPECT_EQ(right[k], 0) << k;
  }
}

// The crop sphere about a landmark, with and without shadows (whose
// programs are built apart): kept inside, the cube beside the sphere is
// gone and the ray through its centre holds less; kept outside, the cube
// beside it shows as without the crop and the centre changes. The reslice
// plane's crop holds with shadows too.
TEST_F(VolumeRender, CropsHoldWithAndWithoutShadows) {
  resource_table_t& t = *resource_table;
  open();
  if (!view_->shader_set().available(shader::kVolumeMask)) GTEST_SKIP() << "volume rendering needs the shader programs";
  landmarks own;
  if (!t.RES_LANDMARKS->read()) t.RES_LANDMARKS->write(&own);
  landmarks& marks = *t.RES_LANDMARKS->read();
  marks.add_landmark(centre(), L"crop centre", LM_DATA);
  const vec3_t beside{0.2, centre().y, centre().z};
  for (bool shadows : {false, true}) {
    SCOPED_TRACE(shadows ? "shadows" : "no shadows");
    t.RES_RADIANT_SHADOWS->write(shadows);
    t.RES_VOLUME_LANDMARK->write(L"");
    const std::vector<uint8_t> whole = screen();
    const std::array<int, 3> whole_centre = pixel(whole, centre()), whole_beside = pixel(whole, beside);
    ASSERT_GT(whole_beside[0], 40);
    ASSERT_GT(whole_centre[0], 40);

    t.RES_VOLUME_LANDMARK->write(L"crop centre");
    t.RES_VOLUME_LANDMARK_RADIUS->write(8.0);
    t.RES_VOLUME_LANDMARK_INVERT->write(false);
    const std::vector<uint8_t> inside = screen();
    t.RES_VOLUME_LANDMARK_INVERT->write(true);
    const std::vector<uint8_t> outside = screen();
    t.RES_VOLUME_LANDMARK_INVERT->write(false);
    t.RES_VOLUME_LANDMARK->write(L"");

    const std::vector<uint8_t> halved = screen_cropped_at_x1();

    const std::array<int, 3> in_centre = pixel(inside, centre()), in_beside = pixel(inside, beside);
    const std::array<int, 3> out_centre = pixel(outside, centre()), out_beside = pixel(outside, beside);
    const std::array<int, 3> left = pixel(halved, {0.6, centre().y, centre().z});
    const std::array<int, 3> right = pixel(halved, {1.4, centre().y, centre().z});
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(in_beside[k], 0) << k;
      EXPECT_GT(in_centre[k], 0) << k;
      EXPECT_LT(in_centre[k], 0.85 * whole_centre[k]) << k;
      EXPECT_GE(out_beside[k], whole_beside[k] - 2) << k;
      EXPECT_GT(std::abs(out_centre[k] - whole_centre[k]), 4) << k;
      EXPECT_GT(left[k], 0.5 * whole_beside[k]) << k;
      EXPECT_EQ(right[k], 0) << k;
    }
  }
  if (t.RES_LANDMARKS->read() == &own) t.RES_LANDMARKS->write(nullptr);
}

// Light 2, the back light, shines along the view and casts its shadow
// straight behind what it meets; light 1 slants. A dense layer over the
// cube's left half near the front and a dense receiver at the back, with
// the front light off: the receiver's face is lit by light 2 alone, so
// beside the layer's edge, where light 1's shadow falls and light 2's does
// not, it is as bright as far from the edge.
TEST_F(VolumeRender, TheBackLightsShadowFallsStraightBehind) {
  resource_table_t& t = *resource_table;
  t.RES_RADIANT_SHADOWS->write(true);
  t.RES_LIGHTING_FRONT_SIDE->write(0.0);
  t.RES_LIGHTING_LEFT_RIGHT->write(-0.25);
  t.RES_VOLUME_TRANSLUCENCY->write(0);
  constexpr uint8_t kLayer = 64, kReceiver = 192;
  constexpr int kLayerFrom = F - 4, kReceiverTo = 9;
  // Clear at 0, the layer red, the receiver grey, both opaque.
  volume_object* rows = t.RES_VOLUME->read();
  rows[0].opacity = 255;
  rows[0].data_value = kLayer;
  rows[0].colour = rgba_colour_t(255, 0, 0);
  rows[1] = rows[0];
  rows[1].data_value = kReceiver;
  rows[1].colour = rgba_colour_t(100, 100, 100);
  rows[2] = rows[0];
  rows[2].data_value = 0;
  rows[2].opacity = 0;
  frame_store->clear();
  for (int f = 0; f < F; ++f) {
    auto* p = new uint8_t[W * H];
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        p[y * W + x] = f <= kReceiverTo ? kReceiver : f >= kLayerFrom && x < W / 2 ? kLayer : 0;
    frame_store->add_image(frame_image_t::create(p, W * H));
    position_t pos;
    pos.z = static_cast<float>(SZ * f);
    frame_store->positions.push_back(position_holder_t::create(pos));
  }
  base_res_t::make_pending_writes_happen();
  open();
  if (!view_->shader_set().available(shader::kVolumeMask)) GTEST_SKIP() << "volume rendering needs the shader programs";
  const std::vector<uint8_t> s = screen();
  ASSERT_EQ(view_->scene().volume_passes.passes, 1);
  // Light 1's shadow of the layer's edge moves across the gap by the
  // light's slant, away from the light (towards +x).
  const outline_lighting& l = view_->scene().lighting;
  ASSERT_LT(l.direction[0], -0.3f);
  const double gap = (kLayerFrom - kReceiverTo) * SZ, shift = gap * -l.direction[0] / l.direction[2];
  ASSERT_GT(shift, 0.3);
  const double edge = (W / 2 - 0.5) * SX, y = centre().y, face = kReceiverTo * SZ;
  const std::array<int, 3> beside = pixel(s, {edge + 0.6 * shift, y, face});
  const std::array<int, 3> far = pixel(s, {(W - 3) * SX, y, face});
  ASSERT_GT(far[1], 40);
  EXPECT_GE(beside[1], 0.85 * far[1]) << beside[1] << " beside the edge, " << far[1] << " far from it";
}

// A grey face lit along the view behind a black absorbing layer: the light
// that reaches the face has crossed the layer once and what the face sends
// back crosses it again, so with no ambient light the face shows darkened by
// the square of the layer's transmittance, computed here from the layer's
// opacity in the table and the slices through it.
TEST_F(VolumeRender, ALitFaceBehindALayerDarkensByItsTransmittanceAlongTheLight) {
  resource_table_t& t = *resource_table;
  t.RES_RADIANT_SHADOWS->write(true);
  t.RES_LIGHTING_FRONT_SIDE->write(1.0);
  t.RES_LIGHTING_LEFT_RIGHT->write(0.0);
  t.RES_LIGHTING_UP_DOWN->write(0.0);
  t.RES_LIGHTING_AMBIENT->write(0.0);
  constexpr uint8_t kLayer = 64, kFace = 192;
  constexpr int kFaceTo = 9, kLayerFrom = F - 6, kLayerTo = F - 3;
  absorbing_layer_before_face(kLayer, kFace, 80);
  auto frame_value = [](bool layer) {
    return [layer](int f) -> uint8_t {
      if (f <= kFaceTo) return kFace;
      return layer && f >= kLayerFrom && f <= kLayerTo ? kLayer : 0;
    };
  };
  load_cube(frame_value(false));
  open();
  if (!view_->shader_set().available(shader::kVolumeMask)) GTEST_SKIP() << "volume rendering needs the shader programs";
  const vec3_t face{centre().x, centre().y, kFaceTo * SZ};
  const std::array<int, 3> bare = pixel(screen(), face);
  const outline_scene_state::volume_pass_record& r = view_->scene().volume_passes;
  ASSERT_EQ(r.passes, 1);
  ASSERT_EQ(r.program[0], shader::kVolumeRenderShadows);
  ASSERT_GT(bare[1], 60);
  ASSERT_LT(bare[1], 250);  // not saturated: the ratio below would not hold

  load_cube(frame_value(true));
  t.RES_UPDATE_VOLUME->write();
  const std::array<int, 3> shaded = pixel(screen(), face);

  // The layer's transmittance along the view: the slices from one sampling
  // step in front of the last frame, every SX skip, each sample's value
  // interpolated between the frames about it, its opacity the table's at the
  // nearest entry, taken to the power skip (the slice spacing in voxels).
  EXPECT_TRUE(gl_view_context::of(view_)->make_current());
  std::vector<float> table(256 * 4);
  glBindTexture(GL_TEXTURE_1D, view_->scene().volume.transfer);
  glGetTexImage(GL_TEXTURE_1D, 0, GL_RGBA, GL_FLOAT, table.data());
  glBindTexture(GL_TEXTURE_1D, 0);
  const double skip = r.settings.slice_skip;
  const auto value = frame_value(true);
  double through = 1.0;
  for (int k = 0; k < 1000; ++k) {
    const double z = (F - 1) * SZ + skip * SZ - SX * skip * (k + 0.5);
    if (z < (kFaceTo + 1) * SZ) break;  // the layer and the air before the face
    const double f = z / SZ;
    const int lo = std::clamp(int(std::floor(f)), 0, F - 1), hi = std::min(lo + 1, F - 1);
    const double v = value(lo) + (value(hi) - value(lo)) * (f - lo);
    through *= std::pow(1.0 - table[size_t(std::lround(v)) * 4 + 3], skip);
  }
  ASSERT_GT(through, 0.3);
  ASSERT_LT(through, 0.8);
  const double want = bare[1] * through * through;
  EXPECT_NEAR(shaded[1], want, 0.12 * want + 3.0)
      << "the layer lets through " << through << " one way; unshadowed the face would show "
      << bare[1] * through;
}

// A light set-up and the passes and programs it takes.
struct light_case {
  const char* what;
  double front_side, left_right;
  int passes;
  int program[2];
};

TEST_F(VolumeRender, ShadowPassesFollowTheLight) {
  resource_table_t& t = *resource_table;
  t.RES_RADIANT_SHADOWS->write(true);
  t.RES_LIGHTING_FRONT_SIDE->write(0.8);
  t.RES_LIGHTING_LEFT_RIGHT->write(0.1);
  open();
  if (!view_->shader_set().available(shader::kVolumeMask)) GTEST_SKIP() << "volume rendering needs the shader programs";
  const light_case cases[] = {
      {"light in front", 0.8, 0.1, 1, {shader::kVolumeRenderShadows, 0}},
      {"from behind without a back light", 1.0, 0.9, 1, {shader::kVolumeRenderShadows, 0}},
      {"from behind with a back light", 0.6, 0.9, 2, {shader::kVolumeRenderShadows, shader::kVolumeRenderShadows}},
  };
  for (const light_case& c : cases) {
    t.RES_LIGHTING_FRONT_SIDE->write(c.front_side);
    t.RES_LIGHTING_LEFT_RIGHT->write(c.left_right);
    const std::vector<uint8_t> s = screen();
    const outline_scene_state::volume_pass_record& r = view_->scene().volume_passes;
    EXPECT_EQ(r.passes, c.passes) << c.what;
    EXPECT_EQ(r.program[0], c.program[0]) << c.what;
    if (c.passes == 2) {
      EXPECT_EQ(r.program[1], c.program[1]) << c.what;
    }
    EXPECT_FALSE(r.opaque_shadow_buffers) << c.what;  // nothing opaque was drawn
    EXPECT_GT(r.slices[0], 10u) << c.what;
    EXPECT_EQ(r.error, 0u) << c.what;
    EXPECT_EQ(r.spacing < 0, c.left_right > 0.5) << c.what;
    // Something of the volume shows at its centre.
    const std::array<int, 3> got = pixel(s, centre());
    EXPECT_GT(got[0] + got[1] + got[2], 30) << c.what;
  }
}

// With radiant shadows an opaque cube leaves its depth in the view where
// its first sample lies, as a pick on it finds: the nearer face, within one
// slice spacing, with the light in front (one pass) and with a
// back light from behind (two passes, the first of which finds the depth).
TEST_F(VolumeRender, WithShadowsAPickFindsTheOpaqueVolumesNearerFace) {
  resource_table_t& t = *resource_table;
  t.RES_RADIANT_SHADOWS->write(true);
  t.RES_VOLUME_TRANSLUCENCY->write(0);
  t.RES_VOLUME->read()[0].opacity = 255;
  open();
  if (!view_->shader_set().available(shader::kVolumeMask)) GTEST_SKIP() << "volume rendering needs the shader programs";
  const light_case cases[] = {
      {"light in front", 0.8, 0.1, 1, {shader::kVolumeRenderShadows, 0}},
      {"from behind with a back light", 0.6, 0.9, 2, {shader::kVolumeRenderShadows, shader::kVolumeRenderShadows}},
  };
  const vec3_t c = centre();
  const vec3_t faces[2] = {{c.x, c.y, 0.0}, {c.x, c.y, (F - 1) * SZ}};
  for (const light_case& l : cases) {
    t.RES_LIGHTING_FRONT_SIDE->write(l.front_side);
    t.RES_LIGHTING_LEFT_RIGHT->write(l.left_right);
    screen();
    const outline_scene_state::volume_pass_record& r = view_->scene().volume_passes;
    EXPECT_EQ(r.passes, l.passes) << l.what;
    EXPECT_EQ(r.program[0], l.program[0]) << l.what;
    EXPECT_EQ(r.error, 0u) << l.what;
    // The nearer face: the larger eye-space z.
    vec3_t e0, e1;
    matrix4_transform_point(e0, view_->camera().modelview, faces[0]);
    matrix4_transform_point(e1, view_->camera().modelview, faces[1]);
    vec3_t n;
    matrix4_transform_point(n, view_->camera().mvp, c);
    const double col = (n.x + 1.0) / 2.0 * CW - 0.5, row = CH - (n.y + 1.0) / 2.0 * CH - 0.5;
    vec3_t picked;
    ASSERT_TRUE(view_->interactor().click_to_world(picked, std::round(col), std::round(row), -1.0)) << l.what;
    // The first sample inside the render box, which ends at the nearer
    // face's texel centres, lies within a slice behind that face.
    vec3_t p;
    matrix4_transform_point(p, view_->camera().modelview, picked);
    const double ahead = p.z - std::max(e0.z, e1.z);
    EXPECT_LE(ahead, 1e-4) << l.what;
    EXPECT_GE(ahead, -std::fabs(r.spacing) - 1e-4) << l.what;
    EXPECT_NEAR(picked.x, c.x, SX) << l.what;
    EXPECT_NEAR(picked.y, c.y, SX) << l.what;
  }
}

// Whether the slices write depth is judged over every value the volume
// holds: with radiant shadows, the light in front (one pass, which writes
// depth) or a back light from behind (two passes, the first writing it), a
// pick finds an opaque value's nearer face in a volume mostly of
// clear air (the lowest value present is the clear one) and beside a
// translucent value (the lowest present shows, but never opaquely). The
// opaque value is only just opaque: its samples pass the program's test
// (more than 0.99 of the light stopped) by a small margin, as a row short
// of full opacity or a large slice gives. On frames of 512 x 512 the
// table's opacity climbs smoothly to 1 with the row's, so that such a row
// exists for each slice spacing.
struct opaque_among_case {
  const char* what;
  uint8_t beside;  // the other value: 0 clear air, else translucent
  // The opaque value's voxels: columns and rows from lo to hi, frames from
  // first to last.
  int lo, hi, first, last;
};

TEST_F(VolumeRender, WithShadowsAPickFindsAnOpaqueValueAmongOthers) {
  constexpr int BW = 512, BH = 512, BF = 6;
  constexpr uint8_t kOpaque = 200, kTranslucent = 100;
  resource_table_t& t = *resource_table;
  t.RES_RADIANT_SHADOWS->write(true);
  t.RES_VOLUME_TRANSLUCENCY->write(0);  // table opacity = row opacity ^ 0.5
  const opaque_among_case cases[] = {
      {"an opaque block in clear air", 0, 128, 384, 2, 3},
      {"an opaque half beside a translucent half", kTranslucent, 256, BW, 0, BF - 1},
  };
  const light_case lights[] = {
      {"light in front", 0.8, 0.1, 1, {shader::kVolumeRenderShadows, 0}},
      {"from behind with a back light", 0.6, 0.9, 2, {shader::kVolumeRenderShadows, shader::kVolumeRenderShadows}},
  };
  bool opened = false;
  for (const opaque_among_case& c : cases) {
    SCOPED_TRACE(c.what);
    frame_store->clear();
    for (int f = 0; f < BF; ++f) {
      auto* px = new uint8_t[BW * BH];
      for (int y = 0; y < BH; ++y)
        for (int x = 0; x < BW; ++x) {
          const bool inside = x >= c.lo && x < c.hi && y >= c.lo && y < c.hi && f >= c.first && f <= c.last;
          px[y * BW + x] = inside ? kOpaque : c.beside;
        }
      frame_store->add_image(frame_image_t::create(px, BW * BH));
      position_t pos;
      pos.z = static_cast<float>(SZ * f);
      frame_store->positions.push_back(position_holder_t::create(pos));
    }
    t.RES_BUF_WIDTH->write_no_changeprocs(BW);
    t.RES_BUF_HEIGHT->write_no_changeprocs(BH);
    t.RES_BUF_FRAMES->write_no_changeprocs(BF);
    t.RES_POS_REC->write_no_changeprocs(true);
    // Clear (or translucent) up to just below the opaque value.
    volume_object* rows = t.RES_VOLUME->read();
    for (int i = 0; i < 10; ++i) rows[i] = volume_object();
    rows[0].enabled = rows[1].enabled = rows[2].enabled = 1;
    rows[0].colour = rows[1].colour = rows[2].colour = rgba_colour_t(255, 255, 255);
    rows[0].data_value = c.beside;
    rows[0].opacity = c.beside ? 10 : 0;
    rows[1].data_value = kOpaque - 1;
    rows[1].opacity = rows[0].opacity;
    rows[2].data_value = kOpaque;
    rows[2].opacity = 255;
    t.VOLUME->write();
    t.RES_UPDATE_VOLUME->write();  // the new frames' texture
    base_res_t::make_pending_writes_happen();
    if (!opened) {
      open();
      if (HasFatalFailure()) return;
      if (!view_->shader_set().available(shader::kVolumeMask)) GTEST_SKIP() << "volume rendering needs the shader programs";
      opened = true;
    }
    // The opaque part's centre and its nearer face; a point of the other value.
    const double mid = (c.lo + c.hi - 1) * SX / 2;
    const vec3_t centre{mid, mid, (c.first + c.last) * SZ / 2};
    const vec3_t faces[2] = {{mid, mid, c.first * SZ}, {mid, mid, c.last * SZ}};
    const vec3_t other{(c.lo / 2) * SX, (c.lo / 2) * SX, (BF - 1) * SZ / 2};
    for (const light_case& l : lights) {
      SCOPED_TRACE(l.what);
      t.RES_LIGHTING_FRONT_SIDE->write(l.front_side);
      t.RES_LIGHTING_LEFT_RIGHT->write(l.left_right);
      screen();
      // The opaque row's opacity whose samples stop nearest 99.9% of the
      // light over this light's slice spacing: a table opacity a stops
      // 1 - (1 - a)^skip.
      const double skip = view_->scene().volume_passes.settings.slice_skip;
      ASSERT_GT(skip, 0.0);
      double p_exp = 1.0, q_exp = 1.0;
      const volume_reduction& reduced = view_->scene().volume.reduction;
      volume_exponents(t.RES_VOLUME_TRANSLUCENCY->read(), BW, BH, reduced.m, reduced.n, p_exp, q_exp);
      auto stops = [&](const float (*table)[4], int value) { return 1.0 - std::pow(1.0 - table[value][3], skip); };
      int best = -1;
      double nearest = 1.0;
      for (int opacity = 1; opacity <= 255; ++opacity) {
        rows[2].opacity = uint8_t(opacity);
        float table[256][4];
        colour_map->volume_transfer_function(table, float(p_exp), float(q_exp), nullptr);
        const double a = stops(table, kOpaque);
        if (a > 0.99 && a < 0.9999 && std::fabs(a - 0.999) < nearest) best = opacity, nearest = std::fabs(a - 0.999);
      }
      ASSERT_GT(best, 0) << "no row opacity is only just opaque at a slice spacing of " << skip;
      rows[2].opacity = uint8_t(best);
      t.VOLUME->write();
      t.RES_UPDATE_VOLUME_MAP->write();
      base_res_t::make_pending_writes_happen();
      screen();
      ASSERT_EQ(view_->scene().volume_passes.settings.slice_skip, skip);
      // The table the slices read, as the program's test sees it.
      ASSERT_TRUE(gl_view_context::of(view_)->make_current());
      std::vector<float> drawn(256 * 4);
      glBindTexture(GL_TEXTURE_1D, view_->scene().volume.transfer);
      glGetTexImage(GL_TEXTURE_1D, 0, GL_RGBA, GL_FLOAT, drawn.data());
      glBindTexture(GL_TEXTURE_1D, 0);
      const auto* drawn_table = reinterpret_cast<const float(*)[4]>(drawn.data());
      ASSERT_GT(stops(drawn_table, kOpaque), 0.99) << "the opaque value's samples must pass the program's test";
      ASSERT_LT(stops(drawn_table, kOpaque), 0.9999) << "only just";
      if (c.beside) {
        ASSERT_LT(stops(drawn_table, c.beside), 0.9);
      }
      const outline_scene_state::volume_pass_record& r = view_->scene().volume_passes;
      EXPECT_EQ(r.passes, l.passes);
      EXPECT_EQ(r.error, 0u);
      auto window_of = [&](const vec3_t& p) {
        vec3_t n;
        matrix4_transform_point(n, view_->camera().mvp, p);
        return std::make_pair(std::round((n.x + 1.0) / 2.0 * CW - 0.5), std::round(CH - (n.y + 1.0) / 2.0 * CH - 0.5));
      };
      vec3_t e0, e1, picked, p;
      matrix4_transform_point(e0, view_->camera().modelview, faces[0]);
      matrix4_transform_point(e1, view_->camera().modelview, faces[1]);
      const auto at = window_of(centre);
      const bool hit = view_->interactor().click_to_world(picked, at.first, at.second, -1.0);
      EXPECT_TRUE(hit) << "no depth written";
      if (!hit) continue;
      matrix4_transform_point(p, view_->camera().modelview, picked);
      const double ahead = p.z - std::max(e0.z, e1.z);
      EXPECT_LE(ahead, 1e-4);
      EXPECT_GE(ahead, -std::fabs(r.spacing) - 1e-4);
      // Across the view, within the window pixel's rounding: a pixel spans
      // several voxels here.
      vec3_t next;
      ASSERT_TRUE(view_->interactor().click_to_world(next, at.first + 1, at.second, -1.0));
      const double pixel = std::hypot(next.x - picked.x, next.y - picked.y);
      EXPECT_NEAR(picked.x, centre.x, 1.5 * pixel);
      EXPECT_NEAR(picked.y, centre.y, 1.5 * pixel);
      // Where only the other value lies the light is never stopped.
      const auto beside = window_of(other);
      EXPECT_FALSE(view_->interactor().click_to_world(picked, beside.first, beside.second, -1.0));
    }
  }
}

// The pass without shadows skips what cannot change the picture: fragments
// in front of the first shown values, and those of pixels already opaque.
// The picture stays what every slice drawn everywhere gives, within what an
// opaque pixel could still gain; a volume translucent throughout loses no
// pixel.
struct skipping_case {
  const char* name;
  uint8_t white, red;  // opacities of the white value and, when layered, the red one
  long translucency;
  bool layered;  // white in one half of the frames and red in the other, or one white value
  bool cut;
};

void PrintTo(const skipping_case& c, std::ostream* os) { *os << c.name; }

class VolumeSkipping : public VolumeRender, public ::testing::WithParamInterface<skipping_case> {};

TEST_P(VolumeSkipping, MatchesEverySliceDrawnEverywhere) {
  const skipping_case& c = GetParam();
  resource_table_t& t = *resource_table;
  constexpr uint8_t kLow = 64, kHigh = 192;
  volume_object* rows = t.RES_VOLUME->read();
  rows[0].opacity = c.white;
  if (c.layered) {
    load_cube([](int f) { return f < F / 2 ? kLow : kHigh; });
    rows[0].data_value = kLow;
    rows[1].enabled = 1;
    rows[1].colour = rgba_colour_t(255, 0, 0);
    rows[1].opacity = c.red;
    rows[1].data_value = kHigh;
  }
  t.RES_VOLUME_TRANSLUCENCY->write(c.translucency);
  open();
  if (!view_->shader_set().available(shader::kVolumeMask)) GTEST_SKIP() << "volume rendering needs the shader programs";
  const std::vector<uint8_t> cut = screen();
  const outline_scene_state::volume_pass_record r = view_->scene().volume_passes;
  ASSERT_EQ(r.passes, 1);
  EXPECT_EQ(r.error, 0u);
  EXPECT_GT(r.empty_space_faces, 0u);
  view_->seams().volume_skipping = false;
  const std::vector<uint8_t> whole = screen();
  EXPECT_EQ(view_->scene().volume_passes.terminated, 0u);
  EXPECT_EQ(view_->scene().volume_passes.empty_space_faces, 0u);
  EXPECT_EQ(view_->scene().volume_passes.slices[0], r.slices[0]);

  ASSERT_EQ(cut.size(), whole.size());
  size_t covered = 0;
  int worst = 0;
  size_t at = 0;
  for (size_t i = 0; i < cut.size(); i += 3) {
    covered += whole[i] + whole[i + 1] + whole[i + 2] > 0;
    for (size_t k = i; k < i + 3; ++k) {
      const int d = std::abs(int(cut[k]) - int(whole[k]));
      if (d > worst) worst = d, at = k;
    }
  }
  EXPECT_LE(worst, 2) << "pixel " << at / 3 << " channel " << at % 3 << ": " << int(cut[at]) << " for "
                      << int(whole[at]);
  ASSERT_GT(covered, size_t(CW * CH / 10));
  if (c.cut) {
    // Most of the pixels the cube covers end opaque.
    EXPECT_GT(r.terminated, covered / 2);
  } else {
    EXPECT_EQ(r.terminated, 0u);
  }

  const std::array<int, 3> got = pixel(cut, centre());
  vec3_t low_eye, high_eye;
  matrix4_transform_point(low_eye, view_->camera().modelview, vec3_t{centre().x, centre().y, SZ * (F / 4)});
  matrix4_transform_point(high_eye, view_->camera().modelview, vec3_t{centre().x, centre().y, SZ * (3 * F / 4)});
  const bool white_in_front = low_eye.z > high_eye.z;
  if (c.layered && c.white == 255) {
    // Opaque at once: only the nearer half's colour shows.
    const std::array<int, 3> want = white_in_front ? std::array<int, 3>{255, 255, 255} : std::array<int, 3>{255, 0, 0};
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], 2) << k;
  } else if (c.layered && c.white == 0) {
    // A clear half and a translucent red one: red, whichever is nearer.
    EXPECT_GT(got[0], 40);
    EXPECT_LT(got[1], got[0] / 3);
    EXPECT_LT(got[2], got[0] / 3);
  } else if (!c.layered) {
    // Translucent: the ray keeps light from the far face, and the centre
    // has the composite of all its slices.
    ASSERT_GT(expected_ray(-(F - 1) * SZ).second, 0.01);
    const double want = expected_centre();
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want, 0.03 * want) << k;
  }
}

// Slices that sample clear values alone are left out where that changes
// nothing: a shown octahedron in a clear stack seen at a slant, where the
// slices across the render box's corners meet no shown value. The pictures with and
// without skipping agree, exactly when light buffers are carried from slice
// to slice (then only slices before any drawn one are left out), within two
// grey levels without shadows (where pixels also stop as opaque).
struct clear_slice_case {
  const char* name;
  bool shadows;
  double front_side, left_right;  // the light
  int passes;
};

void PrintTo(const clear_slice_case& c, std::ostream* os) { *os << c.name; }

class VolumeClearSlices : public VolumeRender, public ::testing::WithParamInterface<clear_slice_case> {};

TEST_P(VolumeClearSlices, LeftOutWithoutChangingThePicture) {
  const clear_slice_case& c = GetParam();
  resource_table_t& t = *resource_table;
  constexpr uint8_t kClear = 64, kShown = 192;
  constexpr int N = 80;  // frames of N x N; the octahedron |x| + |y| + |z| < 0.45 N about the centre
  frame_store->clear();
  for (int f = 0; f < N; ++f) {
    auto* p = new uint8_t[N * N];
    for (int y = 0; y < N; ++y)
      for (int x = 0; x < N; ++x) {
        const double c0 = (N - 1) / 2.0;
        p[y * N + x] = std::abs(x - c0) + std::abs(y - c0) + std::abs(f - c0) < 0.45 * N ? kShown : kClear;
      }
    frame_store->add_image(frame_image_t::create(p, N * N));
    position_t pos;
    pos.z = static_cast<float>(SZ * f);
    frame_store->positions.push_back(position_holder_t::create(pos));
  }
  t.RES_BUF_WIDTH->write_no_changeprocs(N);
  t.RES_BUF_HEIGHT->write_no_changeprocs(N);
  t.RES_BUF_FRAMES->write_no_changeprocs(N);
  t.RES_POS_REC->write_no_changeprocs(true);
  base_res_t::make_pending_writes_happen();
  volume_object* rows = t.RES_VOLUME->read();
  rows[0].data_value = kClear;
  rows[0].opacity = 0;
  rows[1].enabled = 1;
  rows[1].colour = rgba_colour_t(255, 0, 0);
  rows[1].opacity = 120;
  rows[1].data_value = kShown;
  t.RES_RADIANT_SHADOWS->write(c.shadows);
  t.RES_LIGHTING_FRONT_SIDE->write(c.front_side);
  t.RES_LIGHTING_LEFT_RIGHT->write(c.left_right);
  open();
  if (!view_->shader_set().available(shader::kVolumeMask)) GTEST_SKIP() << "volume rendering needs the shader programs";
  double front[3] = {0.4082482904638631, 0.4082482904638631, 0.8164965809277261};
  double right[3] = {0.7071067811865476, -0.7071067811865476, 0.0};
  ASSERT_TRUE(view_->interactor().set_orientation(front, right));

  const std::vector<uint8_t> skipped = screen();
  const outline_scene_state::volume_pass_record r = view_->scene().volume_passes;
  ASSERT_EQ(r.passes, c.passes);
  EXPECT_EQ(r.error, 0u);
  EXPECT_GT(r.clear_slices[0] + r.clear_slices[1], 0u);
  view_->seams().volume_skipping = false;
  const std::vector<uint8_t> whole = screen();
  view_->seams().volume_skipping = true;
  const outline_scene_state::volume_pass_record& all = view_->scene().volume_passes;
  EXPECT_EQ(all.clear_slices[0] + all.clear_slices[1], 0u);
  for (int pass = 0; pass < c.passes; ++pass) EXPECT_EQ(all.slices[pass], r.slices[pass]) << pass;

  ASSERT_EQ(skipped.size(), whole.size());
  size_t covered = 0, differing = 0;
  int worst = 0;
  for (size_t i = 0; i < whole.size(); i += 3) {
    covered += whole[i] + whole[i + 1] + whole[i + 2] > 0;
    for (size_t k = i; k < i + 3; ++k) {
      const int d = std::abs(int(skipped[k]) - int(whole[k]));
      worst = std::max(worst, d);
      differing += d != 0;
    }
  }
  ASSERT_GT(covered, size_t(CW * CH / 10));
  if (c.shadows) {
    EXPECT_EQ(differing, 0u);
  } else {
    EXPECT_LE(worst, 2);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VolumeClearSlices,
    ::testing::Values(clear_slice_case{"NoShadows", false, 0.8, 0.1, 1},
                      clear_slice_case{"ShadowsLightInFront", true, 0.8, 0.1, 1},
                      clear_slice_case{"ShadowsLightBehind", true, 1.0, 0.9, 1},
                      clear_slice_case{"ShadowsBackLight", true, 0.6, 0.9, 2}),
    [](const ::testing::TestParamInfo<clear_slice_case>& i) { return std::string(i.param.name); });

// The shadowed passes hand the fragments that sample clear values alone to
// a program that only carries the light on. A dense red block in front of a
// grey receiver, with empty space between them and about them, and a cube
// of a clear value in that space: the oracle is the same paint with every
// fragment through the full program (the program as it was before the
// carrying one), and it must agree to the bit. Under the slanted light the
// block's shadow, cast through the empty space, darkens the receiver where
// the light's slant puts it (worked out here from the light) and not on the
// other side. Then the cube's value is given an opacity: its bricks, empty
// until then, draw it on the next paint.
struct carry_case {
  const char* name;
  bool slanted;  // a light from the left alone, or the default lights
  long angle;    // view angle, 0 orthographic
};

void PrintTo(const carry_case& c, std::ostream* os) { *os << c.name; }

class VolumeCarryLight : public VolumeRender, public ::testing::WithParamInterface<carry_case> {};

TEST_P(VolumeCarryLight, ThroughEmptySpaceAsTheFullProgramDoes) {
  const carry_case& c = GetParam();
  resource_table_t& t = *resource_table;
  constexpr int N = 64, D = 48;  // frames of N x N, D of them
  constexpr uint8_t kHidden = 16, kBlock = 64, kReceiver = 192;
  constexpr int kReceiverTo = 5, kBlockFrom = 22, kBlockTo = 29, kBlockX0 = 29, kBlockX1 = 35;  // block x in [x0, x1)
  auto cube = [](int x, int y, int f) { return x >= 4 && x < 12 && y >= 4 && y < 12 && f >= 34 && f < 42; };
  load_stack(N, N, D, [&](int x, int y, int f) -> uint8_t {
    const bool block = f >= kBlockFrom && f <= kBlockTo && x >= kBlockX0 && x < kBlockX1 && y >= 20 && y < 44;
    return f <= kReceiverTo ? kReceiver : block ? kBlock : cube(x, y, f) ? kHidden : 0;
  });
  // Values up to 32 clear (the cube's 16 among them, between two clear
  // rows, so that neither it nor its blends with 0 show); the block red and
  // the receiver grey, dense but translucent over a slice, so that the
  // slices leave the depth alone.
  volume_object* rows = t.RES_VOLUME->read();
  const struct {
    uint8_t value, opacity;
    rgba_colour_t colour;
  } table[] = {{0, 0, {0, 0, 0}},         {kHidden, 0, {40, 40, 255}}, {32, 0, {0, 0, 0}},
               {kBlock, 200, {255, 0, 0}}, {kReceiver, 200, {150, 150, 150}}};
  for (int i = 0; i < 5; ++i) {
    rows[i].enabled = 1;
    rows[i].data_value = table[i].value;
    rows[i].opacity = table[i].opacity;
    rows[i].colour = table[i].colour;
  }
  t.RES_VOLUME_TRANSLUCENCY->write(0);
  t.RES_RADIANT_SHADOWS->write(true);
  t.RES_OUTLINE_VIEW_ANGLE->write(c.angle);
  if (c.slanted) {
    t.RES_LIGHTING_FRONT_SIDE->write(1.0);
    t.RES_LIGHTING_LEFT_RIGHT->write(-0.2);
    t.RES_LIGHTING_UP_DOWN->write(0.0);
  }
  open();
  if (!view_->shader_set().available(shader::kVolumeMask)) GTEST_SKIP() << "volume rendering needs the shader programs";
  const volume_texture_state& v = view_->scene().volume;

  // The paint, and the same with every fragment through the full program.
  auto paint_both = [&](const char* when) {
    view_->seams().volume_carry_empty = true;
    const std::vector<uint8_t> carried = screen();
    const outline_scene_state::volume_pass_record r = view_->scene().volume_passes;
    EXPECT_EQ(r.error, 0u) << when;
    EXPECT_GT(r.carried, uint64_t(CW * CH)) << when;
    view_->seams().volume_carry_empty = false;
    const std::vector<uint8_t> full = screen();
    view_->seams().volume_carry_empty = true;
    EXPECT_EQ(view_->scene().volume_passes.carried, 0u) << when;
    EXPECT_EQ(view_->scene().volume_passes.slices[0], r.slices[0]) << when;
    EXPECT_EQ(carried.size(), full.size());
    size_t differing = 0, at = 0;
    for (size_t i = 0; i < std::min(carried.size(), full.size()); ++i)
      if (carried[i] != full[i]) at = differing++ ? at : i;
    EXPECT_EQ(differing, 0u) << when << ": first at pixel " << at / 3 << ", " << int(carried[at]) << " for "
                             << int(full[at]);
    return carried;
  };

  const std::vector<uint8_t> before = paint_both("the cube clear");
  const int32_t uploads = v.occupancy_builds;
  EXPECT_GT(uploads, 0);
  const double z = kReceiverTo * SZ, y = 32 * SX;
  if (c.slanted) {
    // The block's shadow moves by the light's slant over the gap, towards
    // +x; the receiver as far to the other side stays lit.
    const outline_lighting& l = view_->scene().lighting;
    ASSERT_LT(l.direction[0], -0.3f);
    ASSERT_EQ(l.direction[1], 0.0f);
    const double shift = (kBlockFrom - kReceiverTo) * SZ * -l.direction[0] / l.direction[2];
    const double centre = (kBlockX0 + kBlockX1 - 1) / 2.0 * SX;
    ASSERT_GT(shift, (kBlockX1 - kBlockX0) * SX + 0.1) << "the shadow lies beside the block";
    const std::array<int, 3> shadow = pixel(before, {centre + shift, y, z});
    const std::array<int, 3> lit = pixel(before, {centre - shift, y, z});
    ASSERT_GT(lit[1], 40);
    EXPECT_LT(shadow[1], 0.85 * lit[1]) << shadow[1] << " in the shadow, " << lit[1] << " lit";
  }

  rows[1].opacity = 200;
  t.RES_UPDATE_VOLUME_MAP->write();
  const std::vector<uint8_t> after = paint_both("the cube shown");
  EXPECT_EQ(v.occupancy_builds, uploads + 1);
  const vec3_t at{7.5 * SX, 7.5 * SX, 37.5 * SZ};
  const std::array<int, 3> was = pixel(before, at), now = pixel(after, at);
  EXPECT_GT(now[2], was[2] + 50) << "the cube shows at once";
  EXPECT_GT(now[2], now[0] + 50);
}

INSTANTIATE_TEST_SUITE_P(Cases, VolumeCarryLight,
                         ::testing::Values(carry_case{"DefaultLight", false, 0}, carry_case{"SlantedLight", true, 0},
                                           carry_case{"SlantedLightInPerspective", true, 40}),
                         [](const ::testing::TestParamInfo<carry_case>& i) { return std::string(i.param.name); });

// The shadowed passes tell the fragments that only carry the light from the
// others by the depth of the marked bricks' faces where those leave few gaps
// along the lines (a ball), and by a classifying draw on every slice where
// they leave more (a hollow shell). Either way the picture is the same: the
// oracle is the same paint the other way, and with every fragment through
// the full program, to the bit. In orthographic and perspective views,
// under a side light (slices tilted towards it), with a back light from
// behind (two passes), with the render box cut through the ball, and
// zoomed in so far that the slices are drawn at every second pixel.
struct faces_case {
  const char* name;
  bool shell;
  long angle;
  double front_side, left_right;
  double crop_x_high;  // percent
  double zoom;         // 0: as the view fits the volume
};

void PrintTo(const faces_case& c, std::ostream* os) { *os << c.name; }

class VolumeCarryByFaces : public VolumeRender, public ::testing::WithParamInterface<faces_case> {};

TEST_P(VolumeCarryByFaces, GiveThePictureOfTheClassifyingDraw) {
  const faces_case& c = GetParam();
  resource_table_t& t = *resource_table;
  // The shell's hollow holds whole bricks that no sample reaches.
  constexpr int N = 80, D = 64;
  constexpr uint8_t kOuter = 100, kInner = 180;
  load_stack(N, N, D, [&](int x, int y, int f) -> uint8_t {
    const double r = std::sqrt((x - 39.5) * (x - 39.5) + (y - 39.5) * (y - 39.5) + (f - 31.5) * (f - 31.5));
    if (c.shell) return r >= 26.0 && r <= 30.0 ? kOuter : 0;
    return r <= 15.0 ? kInner : r <= 30.0 ? kOuter : 0;
  });
  volume_object* rows = t.RES_VOLUME->read();
  const struct {
    uint8_t value, opacity;
    rgba_colour_t colour;
  } table[] = {{0, 0, {0, 0, 0}}, {32, 0, {0, 0, 0}}, {kOuter, 90, {255, 60, 60}}, {kInner, 200, {60, 255, 60}}};
  for (int i = 0; i < 4; ++i) {
    rows[i].enabled = 1;
    rows[i].data_value = table[i].value;
    rows[i].opacity = table[i].opacity;
    rows[i].colour = table[i].colour;
  }
  t.RES_RADIANT_SHADOWS->write(true);
  t.RES_OUTLINE_VIEW_ANGLE->write(c.angle);
  t.RES_LIGHTING_FRONT_SIDE->write(c.front_side);
  t.RES_LIGHTING_LEFT_RIGHT->write(c.left_right);
  t.RES_VOLUME_CROP_X_HIGH->write(c.crop_x_high);
  open();
  if (!view_->shader_set().available(shader::kVolumeMask)) GTEST_SKIP() << "volume rendering needs the shader programs";
  if (c.zoom > 0.0) t.RES_OUTLINE_ZOOM->write(c.zoom);

  auto by_faces = [&] {
    const outline_scene_state::volume_pass_record& r = view_->scene().volume_passes;
    return r.carry_by_faces[0] || r.carry_by_faces[1];
  };
  const std::vector<uint8_t> first = screen();
  const outline_scene_state::volume_pass_record r = view_->scene().volume_passes;
  EXPECT_EQ(r.error, 0u);
  EXPECT_EQ(r.settings.pixel_step, c.zoom > 0.0 ? 2 : 1);
  EXPECT_EQ(by_faces(), !c.shell) << "span ratio " << view_->scene().volume.occupancy_span_ratio;
  EXPECT_GT(r.carried, 1000u);
  // The other way: faces forced on the shell, the classifying draw on the ball.
  view_->seams().volume_faces_span = c.shell ? HUGE_VAL : -1.0;
  const std::vector<uint8_t> other = screen();
  EXPECT_EQ(by_faces(), c.shell);
  EXPECT_GT(view_->scene().volume_passes.carried, 1000u);
  // On the ball the faces send few more fragments through the full program
  // than the classifying draw does, whichever way the slices run.
  if (!c.shell) {
    EXPECT_GT(double(r.carried), 0.75 * double(view_->scene().volume_passes.carried));
  }
  view_->seams().volume_faces_span = volume_bricks::kMarkedSpanRatio;
  view_->seams().volume_carry_empty = false;
  const std::vector<uint8_t> full = screen();
  view_->seams().volume_carry_empty = true;
  EXPECT_EQ(view_->scene().volume_passes.carried, 0u);
  EXPECT_EQ(view_->scene().volume_passes.passes, r.passes);

  ASSERT_EQ(first.size(), other.size());
  ASSERT_EQ(first.size(), full.size());
  size_t differing = 0, to_full = 0, lit = 0;
  for (size_t i = 0; i < first.size(); ++i) {
    differing += first[i] != other[i];
    to_full += first[i] != full[i];
    lit += first[i] > 40;
  }
  EXPECT_EQ(differing, 0u);
  EXPECT_EQ(to_full, 0u);
  EXPECT_GT(lit, size_t(CW * CH / 20)) << "the ball shows";
  if (c.crop_x_high < 100.0) {
    // The faces kept from the last paint serve only its box: cut less, the
    // faces follow.
    t.RES_VOLUME_CROP_X_HIGH->write(c.crop_x_high + 15.0);
    const std::vector<uint8_t> cut = screen();
    EXPECT_TRUE(by_faces());
    view_->seams().volume_faces_span = -1.0;
    const std::vector<uint8_t> classified = screen();
    view_->seams().volume_faces_span = volume_bricks::kMarkedSpanRatio;
    EXPECT_TRUE(cut == classified) << "the picture cut less";
    EXPECT_FALSE(cut == first);
  }
  t.RES_VOLUME_CROP_X_HIGH->write(100.0);
  t.RES_OUTLINE_VIEW_ANGLE->write(0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VolumeCarryByFaces,
    ::testing::Values(faces_case{"Ball", false, 0, 0.8, 0.1, 100.0, 0.0},
                      faces_case{"BallInPerspective", false, 40, 0.8, 0.1, 100.0, 0.0},
                      faces_case{"BallUnderASideLight", false, 0, 0.1, -0.95, 100.0, 0.0},
                      faces_case{"BallFromBehindWithABackLight", false, 0, 0.6, 0.9, 100.0, 0.0},
                      faces_case{"BallCutByTheRenderBox", false, 40, 0.8, 0.1, 60.0, 0.0},
                      faces_case{"BallZoomedIn", false, 40, 0.8, 0.1, 100.0, 3.2},
                      faces_case{"Shell", true, 0, 0.8, 0.1, 100.0, 0.0}),
    [](const ::testing::TestParamInfo<faces_case>& i) { return std::string(i.param.name); });

// The brick faces that bound the empty space are found again only when the
// texture or the shown values change: a repaint keeps them, a map that
// shows a value more renews them as a fresh search gives them, and new
// data renew them too; each picture is what every slice drawn everywhere
// gives.
TEST_F(VolumeRender, EmptySpaceFacesAreKeptUntilTheTextureOrTheShownValuesChange) {
  resource_table_t& t = *resource_table;
  constexpr uint8_t kLow = 64, kHigh = 192;
  load_cube([](int f) { return f < F / 2 ? kLow : kHigh; });
  volume_object* rows = t.RES_VOLUME->read();
  rows[0].data_value = kLow;
  rows[1].enabled = 1;
  rows[1].colour = rgba_colour_t(255, 0, 0);
  rows[1].opacity = 0;  // the red half clear: its bricks are empty space
  rows[1].data_value = kHigh;
  open();
  if (!view_->shader_set().available(shader::kVolumeMask)) GTEST_SKIP() << "volume rendering needs the shader programs";
  const volume_texture_state& v = view_->scene().volume;
  auto fresh = [&] { return v.bricks.faces_onto_empty_space(v.shown); };
  auto matches_every_slice = [&](const std::vector<uint8_t>& cut) {
    view_->seams().volume_skipping = false;
    const std::vector<uint8_t> whole = screen();
    view_->seams().volume_skipping = true;
    ASSERT_EQ(cut.size(), whole.size());
    int worst = 0;
    for (size_t i = 0; i < cut.size(); ++i) worst = std::max(worst, std::abs(int(cut[i]) - int(whole[i])));
    EXPECT_LE(worst, 2);
  };

  screen();
  const int32_t builds = v.face_builds;
  ASSERT_GT(builds, 0);
  ASSERT_FALSE(v.shown[kHigh]);
  const std::vector<volume_brick_face> half = v.faces;
  EXPECT_EQ(half, fresh());
  ASSERT_FALSE(half.empty());
  const std::vector<uint8_t> first = screen();
  EXPECT_EQ(v.face_builds, builds) << "a repaint with nothing changed";
  EXPECT_EQ(v.faces, half);
  matches_every_slice(first);

  // New data, the halves exchanged: the texture built again, the faces
  // now about the other half.
  const int32_t texture_builds = v.builds;
  load_cube([](int f) { return f < F / 2 ? kHigh : kLow; });
  t.RES_UPDATE_VOLUME->write();
  const std::vector<uint8_t> swapped = screen();
  EXPECT_EQ(v.builds, texture_builds + 1);
  EXPECT_EQ(v.face_builds, builds + 1) << "new data";
  const std::vector<volume_brick_face> other_half = v.faces;
  EXPECT_EQ(other_half, fresh());
  EXPECT_NE(other_half, half);
  matches_every_slice(swapped);

  rows[1].opacity = 120;
  t.RES_UPDATE_VOLUME_MAP->write();
  const std::vector<uint8_t> red = screen();
  EXPECT_TRUE(v.shown[kHigh]);
  EXPECT_EQ(v.builds, texture_builds + 1);
  EXPECT_EQ(v.face_builds, builds + 2) << "a map that shows the red half";
  EXPECT_EQ(v.faces, fresh());
  EXPECT_NE(v.faces, other_half);
  matches_every_slice(red);
  // The red half changes the picture: what stale faces would cut away.
  ASSERT_EQ(red.size(), swapped.size());
  size_t changed = 0;
  for (size_t i = 0; i < red.size(); i += 3) changed += std::abs(int(red[i]) - int(swapped[i])) > 10;
  EXPECT_GT(changed, size_t(CW * CH / 20));
}

// The head light shines from the eye: it reaches exactly what the eye sees,
// through what lies in front of it along the same pixel. A face behind a
// black absorbing layer with a square hole in it, lit by the head light
// alone: seen through the hole the face shows as bright as with no layer at
// all, right up to the hole's middle; seen through the layer it is darkened
// twice by the layer's transmittance, once on the way in and once on the
// way out, that transmittance computed from the table's opacities and the
// slices through the layer.
class VolumeHeadLight : public VolumeRender {
 protected:
  static constexpr uint8_t kLayer = 64, kFace = 192;
  static constexpr int kFaceTo = 9, kLayerFrom = F - 6, kLayerTo = F - 3;
  static constexpr int kHoleFrom = 18, kHoleTo = 21;  // the hole's columns and rows

  static uint8_t value(int f, int x, int y, bool layer) {
    if (f <= kFaceTo) return kFace;
    const bool hole = x >= kHoleFrom && x <= kHoleTo && y >= kHoleFrom && y <= kHoleTo;
    return layer && !hole && f >= kLayerFrom && f <= kLayerTo ? kLayer : 0;
  }

  void load(bool layer) {
    frame_store->clear();
    for (int f = 0; f < F; ++f) {
      auto* p = new uint8_t[W * H];
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) p[y * W + x] = value(f, x, y, layer);
      frame_store->add_image(frame_image_t::create(p, W * H));
      position_t pos;
      pos.z = static_cast<float>(SZ * f);
      frame_store->positions.push_back(position_holder_t::create(pos));
    }
    base_res_t::make_pending_writes_happen();
  }

  // Along the view through column x, row y: the slices from one sampling
  // step in front of the last frame, every SX skip, down to the face; each
  // sample's value interpolated between the frames about it, its opacity
  // the table's at the nearest entry, taken to the power skip.
  double transmittance(int x, int y) const {
    const std::array<float, 256 * 4>& table = view_->scene().volume.transfer_table;
    const double skip = view_->scene().volume_passes.settings.slice_skip;
    double through = 1.0;
    for (int k = 0; k < 1000; ++k) {
      const double z = (F - 1) * SZ + skip * SZ - SX * skip * (k + 0.5);
      if (z < (kFaceTo + 1) * SZ) break;
      const double f = z / SZ;
      const int lo = std::clamp(int(std::floor(f)), 0, F - 1), hi = std::min(lo + 1, F - 1);
      const double v = value(lo, x, y, true) + (value(hi, x, y, true) - value(lo, x, y, true)) * (f - lo);
      through *= std::pow(1.0 - table[size_t(std::lround(v)) * 4 + 3], skip);
    }
    return through;
  }
};

TEST_F(VolumeHeadLight, LightsWhatTheEyeSeesThroughALayerOrItsHole) {
  resource_table_t& t = *resource_table;
  t.RES_RADIANT_SHADOWS->write(true);
  // Light 1 off and turned aside, so that it adds no highlight either; the
  // head light at full strength.
  t.RES_LIGHTING_FRONT_SIDE->write(0.0);
  t.RES_LIGHTING_LEFT_RIGHT->write(0.5);
  t.RES_LIGHTING_UP_DOWN->write(0.0);
  t.RES_LIGHTING_AMBIENT->write(0.0);
  absorbing_layer_before_face(kLayer, kFace, 120);
  load(false);
  open();
  if (!view_->shader_set().available(shader::kVolumeMask)) GTEST_SKIP() << "volume rendering needs the shader programs";
  const outline_scene_state::volume_pass_record& r = view_->scene().volume_passes;
  ASSERT_EQ(r.passes, 1);
  ASSERT_EQ(r.program[0], shader::kVolumeRenderShadows);
  const double middle = (kHoleFrom + kHoleTo) / 2.0;
  const int aside = 9;  // a column well inside the layer, away from the hole and the cube's sides
  const vec3_t in_hole{middle * SX, middle * SX, kFaceTo * SZ}, under_layer{aside * SX, middle * SX, kFaceTo * SZ};
  const std::vector<uint8_t> bare = screen();
  const std::array<int, 3> bare_hole = pixel(bare, in_hole), bare_layer = pixel(bare, under_layer);
  ASSERT_GT(bare_hole[1], 60);
  ASSERT_LT(bare_hole[1], 250);  // not saturated: the ratios below would not hold
  ASSERT_NEAR(bare_layer[1], bare_hole[1], 3);

  load(true);
  t.RES_UPDATE_VOLUME->write();
  const std::vector<uint8_t> layered = screen();
  const std::array<int, 3> hole = pixel(layered, in_hole), layer = pixel(layered, under_layer);
  const double through = transmittance(aside, int(middle));
  ASSERT_GT(through, 0.3);
  ASSERT_LT(through, 0.8);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(hole[k], bare_hole[k], 0.04 * bare_hole[k] + 2)
        << k << ": the head light reaches the face through the hole";
    const double want = bare_layer[k] * through * through;
    EXPECT_NEAR(layer[k], want, 0.12 * want + 3.0)
        << k << ": the layer lets through " << through << " one way; unshadowed the face would show "
        << bare_layer[k] * through;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VolumeSkipping,
    ::testing::Values(skipping_case{"OpaqueAtOnceRedHiddenBehind", 255, 255, 0, true, true},
                      skipping_case{"OpaqueAfterMostSlices", 254, 254, 0, true, true},
                      skipping_case{"TranslucentThroughout", 120, 0, 25, false, false},
                      skipping_case{"ClearHalfBesideTranslucentRed", 0, 120, 25, true, false}),
    [](const ::testing::TestParamInfo<skipping_case>& i) { return std::string(i.param.name); });

}  // namespace
