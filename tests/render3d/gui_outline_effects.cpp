// The 3D view's shadows, ambient occlusion and depth of field on screen
// under Xvfb: a sphere's shadow on a lit slab where the light's direction
// projects it, tinted by a translucent sphere; the occlusion textures made
// for the kinds of surface present, the opaque one the larger of both; the
// picture untouched without a focus range, near edges blurred and edges at
// the focus kept, no silhouette pixel of a blurred sphere left sharp; no GL
// error on the way; and reference pictures of the three effects, kept in
// baselines/ and compared with a tolerance (NV_UPDATE_BASELINES=1 writes
// them anew), each beside what the scene's geometry says of its effect.
#include "outline_screen.h"
#include "outline_meshes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include <wx/image.h>
#include <wx/imagpng.h>

#include "common/log_capture.h"
#include "data/dynabuf.h"
#include "data/objects.h"

namespace gui_outline_effects {

constexpr int CW = 240, CH = 200;
constexpr int FW = 64, FH = 32;
constexpr double XS = 0.05;
// The light from the right, tilted 36.87 degrees off the view: (0.6, 0, 0.8).
const double kLeftRight = std::asin(0.6) / 3.14159265358979323846;
const vec3_t kLight{0.6, 0.0, 0.8};

const box kSlab{0.1, 3.1, 0.05, 1.55, -0.4, -0.2};
const vec3_t kSphere{1.9, 0.8, 0.8};
constexpr double kRadius = 0.3;
const uint8_t kGrey[3] = {220, 220, 220};
const uint8_t kRed[3] = {255, 0, 0};

double luminance(const std::array<int, 3>& c) { return 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2]; }

class EffectScreen : public outline_screen_test {
 protected:
  EffectScreen(int width = CW, int height = CH) : outline_screen_test(width, height) {}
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
    t.RES_RESLICE_OPACITY->write(1.0);
    t.RES_LIGHTING_FRONT_SIDE->write(1.0);
    t.RES_LIGHTING_LEFT_RIGHT->write(kLeftRight);
    t.RES_LIGHTING_UP_DOWN->write(0.0);
    t.RES_LIGHTING_AMBIENT->write(0.2);
    t.RES_RADIANT_SHADOWS->write(false);
    t.RES_OCCLUSION_RANGE->write(0);
    t.RES_FOCUS_RANGE->write(0.0);
    // One frame gives the view its content and extent: (0, 0) to (3.2, 1.6).
    auto* p = new uint8_t[FW * FH];
    std::fill(p, p + FW * FH, uint8_t(200));
    frame_store->add_image(frame_image_t::create(p, FW * FH));
    frame_store->positions.push_back(position_holder_t::create(position_t()));
    t.RES_BUF_WIDTH->write_no_changeprocs(FW);
    t.RES_BUF_HEIGHT->write_no_changeprocs(FH);
    t.RES_BUF_FRAMES->write_no_changeprocs(1);
    base_res_t::make_pending_writes_happen();
  }

  // Opens the view looking down -z with x to the right, and records the GL
  // error state right after the effects are made.
  void open_from_above() {
    open();
    double front[3] = {0.0, 0.0, 1.0}, right[3] = {1.0, 0.0, 0.0};
    ASSERT_TRUE(view_->interactor().set_orientation(front, right));
    view_->seams().effect_probe = [this](const unsigned textures[4]) {
      ++probes_;
      if (const GLenum e = glGetError()) gl_error_ = e;
      std::copy(textures, textures + 4, made_);
      for (int k = 0; k < 4; ++k) red_[k] = read_red(textures[k]);
    };
  }

  void give_surface(int object, surface_interp* s, const uint8_t rgb[3], double opacity) {
    resource_table_t& t = *resource_table;
    contour_object& o = t.RES_OBJECT->read()[object];
    o.colour = rgba_colour_t(rgb[0], rgb[1], rgb[2]);
    o.opacity = opacity;
    surface_interp* old = t.RES_SURFACE[object]->read();
    t.RES_SURFACE[object]->write(s);
    delete old;
  }
  // The draw list reads the opacities at every paint.
  void set_opacity(int object, double opacity) { resource_table->RES_OBJECT->read()[object].opacity = opacity; }

  // The red channel of a texture, rows from the bottom; empty for none.
  std::vector<float> read_red(unsigned texture) const {
    if (!texture) return {};
    std::vector<float> v(static_cast<size_t>(width_) * height_, -1.0f);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_FLOAT, v.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return v;
  }

  std::array<int, 3> pixel(const std::vector<uint8_t>& s, const vec3_t& p) const {
    double col, row;
    if (!project(p, col, row)) return {-1, -1, -1};
    return colour_at(s, static_cast<int>(std::lround(col)), static_cast<int>(std::lround(row)));
  }

  // The shadow of a sphere on the slab's top, cast along the light: an
  // ellipse about the centre's projection with half axes r / l.z across the
  // light's tilt and r along y.
  static vec3_t shadow_centre(const vec3_t& c) {
    const double top = kSlab.z1, s = (c.z - top) / kLight.z;
    return {c.x - kLight.x * s, c.y - kLight.y * s, top};
  }
  // Ellipse distance of a slab point from the shadow: below 1 inside.
  static double shadow_distance(const vec3_t& c, double x, double y) {
    const vec3_t s = shadow_centre(c);
    const double ax = kRadius / kLight.z, ay = kRadius;
    return std::sqrt((x - s.x) * (x - s.x) / (ax * ax) + (y - s.y) * (y - s.y) / (ay * ay));
  }

  struct disc_measure {
    double inside = 0, outside = 0;  // mean luminance
    std::array<double, 3> inside_rgb{0, 0, 0}, outside_rgb{0, 0, 0};
    double dark_col = 0, dark_row = 0;  // centroid of the pixels darker than half way
    int dark = 0;
  };
  // Slab points on a grid: within 0.6 of the shadow's half axes, and well
  // away from it and from the sphere's outline.
  disc_measure measure(const std::vector<uint8_t>& s, const vec3_t& sphere) const {
    disc_measure m;
    int n_in = 0, n_out = 0;
    std::vector<std::array<double, 3>> slab;  // col, row, luminance
    for (double x = kSlab.x0 + 0.08; x < kSlab.x1 - 0.08; x += 0.02)
      for (double y = kSlab.y0 + 0.08; y < kSlab.y1 - 0.08; y += 0.02) {
        if (std::hypot(x - sphere.x, y - sphere.y) < kRadius + 0.08) continue;
        const vec3_t p{x, y, kSlab.z1};
        const std::array<int, 3> c = pixel(s, p);
        const double e = shadow_distance(sphere, x, y), l = luminance(c);
        if (e < 0.6) {
          m.inside += l, ++n_in;
          for (int k = 0; k < 3; ++k) m.inside_rgb[k] += c[k];
        } else if (e > 1.5) {
          m.outside += l, ++n_out;
          for (int k = 0; k < 3; ++k) m.outside_rgb[k] += c[k];
        }
        double col, row;
        project(p, col, row);
        slab.push_back({col, row, l});
      }
    if (n_in == 0 || n_out == 0) return m;
    m.inside /= n_in, m.outside /= n_out;
    for (int k = 0; k < 3; ++k) m.inside_rgb[k] /= n_in, m.outside_rgb[k] /= n_out;
    const double half = (m.inside + m.outside) / 2;
    for (const auto& p : slab)
      if (p[2] < half) m.dark_col += p[0], m.dark_row += p[1], ++m.dark;
    if (m.dark > 0) m.dark_col /= m.dark, m.dark_row /= m.dark;
    return m;
  }

  int probes_ = 0;
  GLenum gl_error_ = GL_NO_ERROR;
  unsigned made_[4] = {0, 0, 0, 0};
  std::vector<float> red_[4];
};

TEST_F(EffectScreen, AnOpaqueSphereShadowsTheSlabWhereTheLightProjectsIt) {
  give_surface(0, box_surface(kSlab, 0), kGrey, 1.0);
  give_surface(1, uv_sphere(1, kSphere, kRadius, 24, 32), kGrey, 1.0);
  open_from_above();
  if (!view_->scene().shader_drawing) GTEST_SKIP() << "shadows need the shader programs";
  resource_table_t& t = *resource_table;
  const disc_measure plain = measure(screen(), kSphere);
  ASSERT_GT(plain.outside, 60.0);
  EXPECT_GT(plain.inside / plain.outside, 0.9) << "no shadow without shadows";

  t.RES_RADIANT_SHADOWS->write(true);
  const disc_measure shadowed = measure(screen(), kSphere);
  EXPECT_GT(probes_, 0);
  EXPECT_EQ(gl_error_, GLenum(GL_NO_ERROR));
  EXPECT_NE(made_[0], 0u);
  EXPECT_EQ(made_[1], 0u);  // no occlusion asked for
  EXPECT_EQ(made_[2], 0u);  // no translucent receivers
  // Lit: ambient 0.2 + 0.8 x 0.8 of the light; in the shadow the ambient alone.
  EXPECT_LT(shadowed.inside / shadowed.outside, 0.45) << shadowed.inside << " " << shadowed.outside;
  EXPECT_NEAR(shadowed.outside, plain.outside, 3.0);
  double col, row;
  ASSERT_TRUE(project(shadow_centre(kSphere), col, row));
  ASSERT_GT(shadowed.dark, 50);
  EXPECT_NEAR(shadowed.dark_col, col, 3.0);
  EXPECT_NEAR(shadowed.dark_row, row, 3.0);
}

// A view four times as wide as high: the light's frustum must take the
// view's aspect, or its depth map loses most of its resolution across the
// short side and the shadow's outline turns to blocks.
class WideEffectScreen : public EffectScreen {
 protected:
  WideEffectScreen() : EffectScreen(480, 120) {}
};

// Point by point over the wide slab: dark inside the sphere's outline
// projected along the light, lit outside it. A light frustum of the wrong
// shape or aspect moves or smears that outline even where the shadow's
// centre stays.
TEST_F(WideEffectScreen, TheShadowFollowsTheSpheresOutlineProjectedAlongTheLight) {
  give_surface(0, box_surface(kSlab, 0), kGrey, 1.0);
  give_surface(1, uv_sphere(1, kSphere, kRadius, 24, 32), kGrey, 1.0);
  resource_table->RES_RADIANT_SHADOWS->write(true);
  open_from_above();
  if (!view_->scene().shader_drawing) GTEST_SKIP() << "shadows need the shader programs";
  const std::vector<uint8_t> s = screen();
  const disc_measure m = measure(s, kSphere);
  ASSERT_GT(m.outside, 60.0);
  const double half = (m.inside + m.outside) / 2;
  int inner = 0, inner_lit = 0, outer = 0, outer_dark = 0;
  for (double x = kSlab.x0 + 0.05; x < kSlab.x1 - 0.05; x += 0.01)
    for (double y = kSlab.y0 + 0.05; y < kSlab.y1 - 0.05; y += 0.01) {
      if (std::hypot(x - kSphere.x, y - kSphere.y) < kRadius + 0.05) continue;
      const double e = shadow_distance(kSphere, x, y);
      const double l = luminance(pixel(s, {x, y, kSlab.z1}));
      if (e < 0.9) ++inner, inner_lit += l > half;
      if (e > 1.1 && e < 2.5) ++outer, outer_dark += l < half;
    }
  ASSERT_GT(inner, 100);
  ASSERT_GT(outer, 300);
  EXPECT_LE(inner_lit, inner / 100) << "lit points inside the projected outline: " << inner_lit << " of " << inner;
  EXPECT_LE(outer_dark, outer / 100) << "dark points outside the projected outline: " << outer_dark << " of " << outer;
}

TEST_F(EffectScreen, ATranslucentRedSphereTintsItsShadowRed) {
  give_surface(0, box_surface(kSlab, 0), kGrey, 1.0);
  give_surface(1, uv_sphere(1, kSphere, kRadius, 24, 32), kRed, 0.5);
  resource_table->RES_RADIANT_SHADOWS->write(true);
  open_from_above();
  if (!view_->scene().shader_drawing) GTEST_SKIP() << "shadows need the shader programs";
  const disc_measure m = measure(screen(), kSphere);
  EXPECT_EQ(gl_error_, GLenum(GL_NO_ERROR));
  EXPECT_NE(made_[0], 0u);
  EXPECT_NE(made_[2], 0u);
  // Grey where lit; where the red sphere filters the light, red above green
  // and blue, which are dimmer than in the open.
  EXPECT_NEAR(m.outside_rgb[0], m.outside_rgb[1], 3.0);
  EXPECT_GT(m.inside_rgb[0], 1.4 * m.inside_rgb[1]) << m.inside_rgb[0] << " " << m.inside_rgb[1];
  EXPECT_GT(m.inside_rgb[0], 1.4 * m.inside_rgb[2]);
  EXPECT_LT(m.inside_rgb[1], 0.75 * m.outside_rgb[1]);
}

TEST_F(EffectScreen, EffectTexturesFollowTheKindsOfSurfacePresent) {
  resource_table_t& t = *resource_table;
  t.RES_OCCLUSION_RANGE->write(4);
  t.RES_RADIANT_SHADOWS->write(true);
  give_surface(0, box_surface(kSlab, 0), kGrey, 0.5);
  give_surface(1, uv_sphere(1, {1.6, 0.8, 0.1}, kRadius), kGrey, 0.5);
  open_from_above();
  if (!view_->scene().shader_drawing) GTEST_SKIP() << "occlusion needs the shader programs";
  screen();
  EXPECT_EQ(gl_error_, GLenum(GL_NO_ERROR));
  // Only translucent surfaces: only the translucent receivers' textures.
  EXPECT_EQ(made_[0], 0u);
  EXPECT_EQ(made_[1], 0u);
  EXPECT_NE(made_[2], 0u);
  EXPECT_NE(made_[3], 0u);
  // Nothing at all without either effect.
  t.RES_OCCLUSION_RANGE->write(0);
  t.RES_RADIANT_SHADOWS->write(false);
  const int probes = probes_;
  screen();
  EXPECT_EQ(probes_, probes);
  EXPECT_EQ(view_->scene().last_translucent_pass, 1);
}

TEST_F(EffectScreen, OpaqueOcclusionIsTheLargerOfBothKindsPerPixel) {
  resource_table_t& t = *resource_table;
  t.RES_OCCLUSION_RANGE->write(4);
  // A sphere resting on the slab; first the slab alone (the sphere at
  // opacity 0 is not drawn), then the sphere translucent.
  give_surface(0, box_surface(kSlab, 0), kGrey, 1.0);
  give_surface(1, uv_sphere(1, {1.6, 0.8, 0.1}, kRadius, 24, 32), kGrey, 0.0);
  give_surface(2, box_surface({2.2, 2.3, 0.3, 1.3, -0.2, -0.12}, 2), kGrey, 1.0);
  open_from_above();
  if (!view_->scene().shader_drawing) GTEST_SKIP() << "occlusion needs the shader programs";
  screen();
  ASSERT_NE(made_[1], 0u);
  EXPECT_EQ(made_[3], 0u);
  EXPECT_EQ(made_[0], 0u);  // no shadows asked for
  const std::vector<float> alone = red_[1];
  ASSERT_EQ(alone.size(), size_t(CW) * CH);
  // The open slab, far from the ridge and the sphere, and the background
  // are not occluded; beside the ridge the slab is.
  auto at = [&](const std::vector<float>& v, const vec3_t& p) {
    double col, row;
    project(p, col, row);
    const int c = static_cast<int>(std::lround(col)), r = CH - 1 - static_cast<int>(std::lround(row));
    return v[static_cast<size_t>(r) * CW + c];
  };
  EXPECT_LT(at(alone, {0.6, 0.8, kSlab.z1}), 0.02f);
  EXPECT_LT(at(alone, {3.3, 0.8, kSlab.z1}), 0.02f);
  float beside = 0.0f;
  for (double x = 2.1; x < 2.2; x += 0.01) beside = std::max(beside, at(alone, {x, 0.8, kSlab.z1}));
  EXPECT_GT(beside, 0.1f);

  set_opacity(1, 0.5);
  screen();
  EXPECT_EQ(gl_error_, GLenum(GL_NO_ERROR));
  ASSERT_NE(made_[1], 0u);
  ASSERT_NE(made_[3], 0u);
  const std::vector<float>& merged = red_[1];
  const std::vector<float>& translucent = red_[3];
  int raised = 0;
  for (size_t i = 0; i < merged.size(); ++i) {
    ASSERT_NEAR(merged[i], std::max(alone[i], translucent[i]), 1e-6) << "pixel " << i;
    raised += translucent[i] > alone[i] + 0.05f;
  }
  EXPECT_GT(raised, 20) << "the translucent sphere occludes more somewhere";
}

TEST_F(EffectScreen, PerspectiveOcclusionMarksTheFootOfARidgeAndNotTheOpenSlab) {
  resource_table_t& t = *resource_table;
  t.RES_OCCLUSION_RANGE->write(4);
  t.RES_OUTLINE_VIEW_ANGLE->write(30);
  give_surface(0, box_surface(kSlab, 0), kGrey, 1.0);
  give_surface(2, box_surface({2.2, 2.3, 0.3, 1.3, -0.2, -0.12}, 2), kGrey, 1.0);
  open_from_above();
  if (!view_->scene().shader_drawing) GTEST_SKIP() << "occlusion needs the shader programs";
  screen();
  EXPECT_EQ(gl_error_, GLenum(GL_NO_ERROR));
  ASSERT_NE(made_[1], 0u);
  const std::vector<float>& occlusion = red_[1];
  ASSERT_EQ(occlusion.size(), size_t(CW) * CH);
  auto at = [&](const vec3_t& p) {
    double col, row;
    project(p, col, row);
    const int c = static_cast<int>(std::lround(col)), r = CH - 1 - static_cast<int>(std::lround(row));
    return occlusion[static_cast<size_t>(r) * CW + c];
  };
  EXPECT_LT(at({0.6, 0.8, kSlab.z1}), 0.02f);
  EXPECT_LT(at({1.6, 1.2, kSlab.z1}), 0.02f);
  float beside = 0.0f;
  for (double x = 2.1; x < 2.2; x += 0.01) beside = std::max(beside, at({x, 0.8, kSlab.z1}));
  EXPECT_GT(beside, 0.1f);
}

// ---- depth of field -------------------------------------------------------------

// Edge contrast: the largest step between neighbouring pixels of a row
// within 6 pixels of a column.
int edge_step(const std::vector<uint8_t>& s, int col, int row) {
  int best = 0;
  for (int c = col - 6; c < col + 6; ++c) {
    if (c < 0 || c + 1 >= CW) continue;
    const uint8_t* a = &s[(static_cast<size_t>(row) * CW + c) * 3];
    const uint8_t* b = a + 3;
    best = std::max(best, std::abs(int(a[0]) - int(b[0])) + std::abs(int(a[1]) - int(b[1])) +
                              std::abs(int(a[2]) - int(b[2])));
  }
  return best;
}

class FocusScreen : public EffectScreen {
 protected:
  // The world z whose window depth is d, seen from above (orthographic).
  double z_at_depth(double d) const {
    const matrix4_t& p = view_->camera().projection;
    const matrix4_t& m = view_->camera().modelview;
    const double ze = ((2.0 * d - 1.0) - p[14]) / p[10];
    return ze - m[14];
  }
  // Two abutting boxes, black left of x and white right of it, their tops at z.
  void pair(int first, double x, double y0, double y1, double z) {
    const uint8_t black[3] = {0, 0, 0}, white[3] = {255, 255, 255};
    give_surface(first, box_surface({x - 0.5, x, y0, y1, z - 0.1, z}, first), black, 1.0);
    give_surface(first + 1, box_surface({x, x + 0.5, y0, y1, z - 0.1, z}, first + 1), white, 1.0);
  }
  int step_at(const std::vector<uint8_t>& s, double x, double y, double z) const {
    double col, row;
    project({x, y, z}, col, row);
    return edge_step(s, static_cast<int>(std::lround(col)), static_cast<int>(std::lround(row)));
  }
};

TEST_F(FocusScreen, NoFocusRangeLeavesThePictureUntouched) {
  give_surface(0, uv_sphere(0, {1.6, 0.8, 0.2}, 0.5), kGrey, 1.0);
  open_from_above();
  if (!view_->scene().shader_drawing) GTEST_SKIP() << "depth of field needs the shader programs";
  resource_table_t& t = *resource_table;
  const std::vector<uint8_t> before = screen();
  EXPECT_TRUE(view_->scene().drawn.surfaces);
  EXPECT_EQ(view_->scene().last_focus_passes, 0);
  t.RES_FOCUS_RANGE->write(1.0);
  const std::vector<uint8_t> blurred = screen();
  EXPECT_GT(view_->scene().last_focus_passes, 0);
  EXPECT_NE(blurred, before);
  t.RES_FOCUS_RANGE->write(0.0);
  const std::vector<uint8_t> after = screen();
  EXPECT_EQ(view_->scene().last_focus_passes, 0);
  EXPECT_EQ(after, before);
}

TEST_F(FocusScreen, NearEdgesBlurWhileEdgesAtTheFocusStaySharp) {
  // Placeholders to set the view up; the pairs move once its depths are known.
  pair(0, 1.0, 0.2, 1.4, 0.0);
  pair(2, 2.2, 0.2, 1.4, 0.0);
  open_from_above();
  if (!view_->scene().shader_drawing) GTEST_SKIP() << "depth of field needs the shader programs";
  resource_table_t& t = *resource_table;
  // Focus depth 0.8 in an orthographic view: 0.5 + 0.4 x 0.6 = 0.74.
  const double far_z = z_at_depth(0.74), near_z = z_at_depth(0.3);
  ASSERT_GT(near_z, far_z);
  pair(0, 1.0, 0.2, 1.4, near_z);
  pair(2, 2.2, 0.2, 1.4, far_z);
  const std::vector<uint8_t> sharp = screen();
  const int near_sharp = step_at(sharp, 1.0, 0.8, near_z), far_sharp = step_at(sharp, 2.2, 0.8, far_z);
  ASSERT_GT(near_sharp, 150);
  ASSERT_GT(far_sharp, 150);
  t.RES_FOCUS_DEPTH->write(0.8);
  t.RES_FOCUS_RANGE->write(1.0);
  const std::vector<uint8_t> focused = screen();
  EXPECT_EQ(view_->scene().last_focus_passes, 2);  // largest blur 20 x 0.54 = 10.8
  const int near_blurred = step_at(focused, 1.0, 0.8, near_z), far_kept = step_at(focused, 2.2, 0.8, far_z);
  EXPECT_LT(near_blurred, near_sharp / 3) << near_sharp << " -> " << near_blurred;
  EXPECT_GT(far_kept, far_sharp * 9 / 10) << far_sharp << " -> " << far_kept;
}

// A sphere whose front blurs while its silhouette lies deeper, near the
// focus (the focus setting at its default): each pixel of the silhouette
// ring, a sphere pixel beside the background in the sharp picture, takes on
// some of the blur around it. Blurring by a pixel's own depth alone left
// them sharp, a dotted outline round the blurred sphere.
TEST_F(FocusScreen, NoSilhouettePixelOfABlurredSurfaceStaysSharp) {
  struct focus_case {
    long angle;  // 40: the default perspective; 0: orthographic
    double range;
  };
  for (const focus_case c : {focus_case{40, 0.2}, focus_case{0, 0.2}}) {
    SCOPED_TRACE(testing::Message() << "view angle " << c.angle << ", focus range " << c.range);
    resource_table_t& t = *resource_table;
    t.RES_OUTLINE_VIEW_ANGLE->write(c.angle);
    t.RES_FOCUS_RANGE->write(0.0);
    give_surface(0, uv_sphere(0, {1.6, 0.8, 0.2}, 0.5, 24, 32), kGrey, 1.0);
    if (!view_) open_from_above();
    if (!view_->scene().shader_drawing) GTEST_SKIP() << "depth of field needs the shader programs";
    const std::vector<uint8_t> sharp = screen();
    t.RES_FOCUS_RANGE->write(c.range);
    const std::vector<uint8_t> blurred = screen();
    ASSERT_GT(view_->scene().last_focus_passes, 0);

    auto background = [&](int col, int row) {
      const std::array<int, 3> p = colour_at(sharp, col, row);
      return p[0] == kScreenBackground[0] && p[1] == kScreenBackground[1] && p[2] == kScreenBackground[2];
    };
    int ring = 0;
    std::vector<std::array<int, 2>> kept_sharp;
    for (int row = 1; row + 1 < CH; ++row)
      for (int col = 1; col + 1 < CW; ++col) {
        if (background(col, row)) continue;
        if (!background(col - 1, row) && !background(col + 1, row) && !background(col, row - 1) &&
            !background(col, row + 1))
          continue;
        ++ring;
        const std::array<int, 3> a = colour_at(sharp, col, row), b = colour_at(blurred, col, row);
        const int change = std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
        if (change <= 3) kept_sharp.push_back({col, row});
      }
    // The sphere spans some 60 pixels across.
    EXPECT_GT(ring, 100);
    EXPECT_TRUE(kept_sharp.empty()) << kept_sharp.size() << " of " << ring << " silhouette pixels left sharp, as ("
                                    << kept_sharp[0][0] << ", " << kept_sharp[0][1] << ")";
  }
}

TEST_F(FocusScreen, AFailingCopyIsReportedOnceAndLeavesThePicture) {
  give_surface(0, uv_sphere(0, {1.6, 0.8, 0.2}, 0.5), kGrey, 1.0);
  open_from_above();
  if (!view_->scene().shader_drawing) GTEST_SKIP() << "depth of field needs the shader programs";
  const std::vector<uint8_t> before = screen();
  log_capture log;
  view_->seams().peel_fault = [](int stage) { return stage == 2 ? unsigned(GL_INVALID_OPERATION) : 0u; };
  resource_table->RES_FOCUS_RANGE->write(1.0);
  for (int paint = 0; paint < 2; ++paint) {
    EXPECT_EQ(screen(), before);
    EXPECT_EQ(view_->scene().last_focus_passes, 0);
  }
  int reports = 0;
  for (const auto& r : log.records())
    reports += r.text == "Depth buffer format not matched in depth-of-field (error 1282).\n"
                         "Correct focal point simulation not available." &&
               r.level == wxLOG_Error;
  EXPECT_EQ(reports, 1);
  EXPECT_EQ(log.count(wxLOG_Error), 1);
}

// ---- reference pictures ------------------------------------------------------------

// A picture and its baseline agree when 99.5% of the channel values are
// within 24 and the mean difference stays below 1.5.
void compare_with_baseline(const std::vector<uint8_t>& s, const char* name) {
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  const wxString path = wxString(NV_RENDER3D_TESTS) + "/baselines/" + name + ".png";
  if (wxGetEnv("NV_UPDATE_BASELINES", nullptr)) {
    wxImage out(CW, CH);
    std::copy(s.begin(), s.end(), out.GetData());
    ASSERT_TRUE(out.SaveFile(path, wxBITMAP_TYPE_PNG)) << path;
    return;
  }
  wxImage in;
  ASSERT_TRUE(in.LoadFile(path, wxBITMAP_TYPE_PNG)) << path;
  ASSERT_EQ(in.GetWidth(), CW);
  ASSERT_EQ(in.GetHeight(), CH);
  ASSERT_EQ(s.size(), size_t(CW) * CH * 3);
  const uint8_t* b = in.GetData();
  size_t far = 0;
  double sum = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const int d = std::abs(int(s[i]) - int(b[i]));
    sum += d;
    far += d > 24;
  }
  EXPECT_LE(far, s.size() / 200) << name;
  EXPECT_LT(sum / s.size(), 1.5) << name;
}

TEST_F(FocusScreen, ReferencePicturesOfTheThreeEffects) {
  give_surface(0, box_surface(kSlab, 0), kGrey, 1.0);
  give_surface(1, uv_sphere(1, kSphere, kRadius, 24, 32), kGrey, 1.0);
  give_surface(2, uv_sphere(2, {0.9, 0.8, 0.6}, 0.25, 24, 32), kRed, 0.5);
  give_surface(3, box_surface({2.4, 2.5, 0.3, 1.3, -0.2, -0.12}, 3), kGrey, 1.0);
  open_from_above();
  if (!view_->scene().shader_drawing) GTEST_SKIP() << "the effects need the shader programs";
  resource_table_t& t = *resource_table;
  const std::vector<uint8_t> plain = screen();
  // Beside each baseline, what the scene's geometry says of the effect. The
  // open slab, clear of every object and shadow, keeps its light throughout.
  const vec3_t open_slab{1.2, 0.3, kSlab.z1};
  const double open_lit = luminance(pixel(plain, open_slab));
  ASSERT_GT(open_lit, 60.0);

  t.RES_RADIANT_SHADOWS->write(true);
  const std::vector<uint8_t> shadows = screen();
  compare_with_baseline(shadows, "radiant_shadows");
  // Within the grey sphere's shadow, where the light projects its centre
  // onto the slab (clear of the red sphere), only the ambient 0.2 lights
  // the slab, against 0.2 + 0.8 x 0.8 in the open.
  const vec3_t in_shadow{shadow_centre(kSphere).x + 0.1, kSphere.y, kSlab.z1};
  ASSERT_LT(shadow_distance(kSphere, in_shadow.x, in_shadow.y), 0.5);
  EXPECT_NEAR(luminance(pixel(shadows, open_slab)), open_lit, 3.0);
  EXPECT_LT(luminance(pixel(shadows, in_shadow)), 0.45 * open_lit);
  EXPECT_GT(luminance(pixel(plain, in_shadow)), 0.9 * open_lit);

  t.RES_RADIANT_SHADOWS->write(false);
  t.RES_OCCLUSION_RANGE->write(8);
  const std::vector<uint8_t> occluded = screen();
  compare_with_baseline(occluded, "ambient_occlusion");
  // The slab at the foot of the small box standing on it (x 2.4 to 2.5)
  // darkens; without occlusion it is lit as the open slab is.
  double foot = 255.0, foot_plain = 255.0;
  for (double x = 2.32; x < 2.395; x += 0.01) {
    foot = std::min(foot, luminance(pixel(occluded, {x, 0.8, kSlab.z1})));
    foot_plain = std::min(foot_plain, luminance(pixel(plain, {x, 0.8, kSlab.z1})));
  }
  EXPECT_NEAR(foot_plain, open_lit, 3.0);
  EXPECT_NEAR(luminance(pixel(occluded, open_slab)), open_lit, 3.0);
  EXPECT_LT(foot, 0.9 * open_lit) << foot << " " << open_lit;

  t.RES_OCCLUSION_RANGE->write(0);
  t.RES_FOCUS_RANGE->write(0.5);
  t.RES_FOCUS_DEPTH->write(0.3);
  const std::vector<uint8_t> focused = screen();
  compare_with_baseline(focused, "depth_of_field");
  // The slab lies far behind the focus depth: its long edge against the
  // background loses most of its contrast, while the open slab, flat, keeps
  // its grey.
  const int edge_sharp = step_at(plain, kSlab.x0, 0.8, kSlab.z1);
  const int edge_blurred = step_at(focused, kSlab.x0, 0.8, kSlab.z1);
  ASSERT_GT(edge_sharp, 60);
  EXPECT_LT(edge_blurred, edge_sharp / 2) << edge_sharp << " -> " << edge_blurred;
  EXPECT_NEAR(luminance(pixel(focused, open_slab)), open_lit, 3.0);
  EXPECT_EQ(gl_error_, GLenum(GL_NO_ERROR));
}

}  // namespace gui_outline_effects
