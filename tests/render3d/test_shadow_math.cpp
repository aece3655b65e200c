// The effects' arithmetic against values worked out by hand: the occlusion
// step plan in both projections, the light's view and frustum, the blur of
// one light texel, and the focus, largest blur and passes of depth of field.
#include <gtest/gtest.h>

#include <cmath>

#include "render3d/outline_math.h"
#include "render3d/shadow_math.h"

namespace {

TEST(OcclusionPlan, OrthographicStepsUseTheBaseDepthThroughout) {
  // E 20, R 4, zoom 30, xscale 0.05: J 0.1, P 60, L 4, M 60.
  const occlusion_plan p = ambient_occlusion_plan(20.0, 4, 30.0, 0.05, false, 50.0);
  EXPECT_FLOAT_EQ(p.pixel_world, 0.1f);
  EXPECT_FLOAT_EQ(p.pixels, 60.0f);
  EXPECT_FLOAT_EQ(p.filter_offset, 4.0f);
  EXPECT_FLOAT_EQ(p.steps_per_unit, 60.0f);
  EXPECT_FLOAT_EQ(p.depth_range, 0.4f);
  EXPECT_EQ(p.steps, 60);
  EXPECT_FLOAT_EQ(p.near_depth, -20.0f);
  EXPECT_FLOAT_EQ(p.base_depth, -19.998f);
  for (int k : {0, 1, 30, 59}) EXPECT_FLOAT_EQ(p.current_depth(k), -19.998f) << k;
}

TEST(OcclusionPlan, PerspectiveStepsCoverTheSceneDepth) {
  // N 50: steps int(60 x 60 / 50) = 72, near 40, base 40.002.
  const occlusion_plan p = ambient_occlusion_plan(20.0, 4, 30.0, 0.05, true, 50.0);
  EXPECT_EQ(p.steps, 72);
  EXPECT_FLOAT_EQ(p.near_depth, 40.0f);
  EXPECT_FLOAT_EQ(p.base_depth, 40.002f);
  EXPECT_FLOAT_EQ(p.current_depth(0), 40.002f);
  EXPECT_FLOAT_EQ(p.current_depth(48), 40.002f);  // 48 / 60 x 50 = 40
  EXPECT_FLOAT_EQ(p.current_depth(60), 50.0f);
  EXPECT_NEAR(p.current_depth(71), 71.0f / 60.0f * 50.0f, 1e-4);
  // An eye inside the scene: the near depth is raised to N / 16.
  const occlusion_plan q = ambient_occlusion_plan(20.0, 1, 30.0, 0.05, true, 8.0);
  EXPECT_FLOAT_EQ(q.near_depth, 0.5f);
  EXPECT_FLOAT_EQ(q.base_depth, 0.502f);
}

TEST(OcclusionPlan, FilterOffsetIsOneToFourPixels) {
  // P = 0.1 x zoom / 0.05 = 2 zoom pixels.
  const struct {
    double zoom;
    float offset;
  } cases[] = {{0.001, 1}, {2.5, 1}, {5.0, 1}, {5.5, 2}, {12.5, 3}, {17.5, 4}, {1000.0, 4}};
  for (const auto& c : cases) {
    const occlusion_plan p = ambient_occlusion_plan(20.0, 2, c.zoom, 0.05, false, 0.0);
    EXPECT_FLOAT_EQ(p.filter_offset, c.offset) << c.zoom;
    EXPECT_FLOAT_EQ(p.steps_per_unit, p.pixels / c.offset * 2.0f) << c.zoom;
  }
}

// The rotation part of a matrix applied to a direction.
vec3_t turn(const matrix4_t& m, const vec3_t& v) {
  return {m[0] * v.x + m[4] * v.y + m[8] * v.z, m[1] * v.x + m[5] * v.y + m[9] * v.z,
          m[2] * v.x + m[6] * v.y + m[10] * v.z};
}

TEST(ShadowLight, TheLightLooksAlongItsDirectionAtTheCentreHalfTheExtentAway) {
  const vec3_t c{1.0, -2.0, 3.0};
  const double N = 40.0, E = 12.0;
  const vec3_t front = vec3_normalise(vec3_t{0.3, -0.5, 0.8});
  vec3_t right = vec3_normalise(vec3_cross(vec3_t{0, 1, 0}, front));
  vec3_t f = front;
  ASSERT_TRUE(orthonormalise_orientation(f, right));
  const matrix4_t mv = outline_modelview(N, c, f, right);
  for (const vec3_t l : {vec3_t{0, 0, 1}, vec3_t{0.6, 0, 0.8}, vec3_t{-0.48, 0.6, 0.64}, vec3_t{0.36, 0.48, -0.8}}) {
    const float lf[3] = {float(l.x), float(l.y), float(l.z)};
    const matrix4_t light = shadow_light_view(lf, E, N, mv);
    vec3_t at;
    matrix4_transform_point(at, light, c);
    EXPECT_NEAR(at.x, 0.0, 1e-5);
    EXPECT_NEAR(at.y, 0.0, 1e-5);
    EXPECT_NEAR(at.z, -E / 2, 1e-5);
    // The world light direction: the eye direction turned back by the
    // modelview's rotation (its transpose).
    const vec3_t world{mv[0] * l.x + mv[1] * l.y + mv[2] * l.z, mv[4] * l.x + mv[5] * l.y + mv[6] * l.z,
                       mv[8] * l.x + mv[9] * l.y + mv[10] * l.z};
    const vec3_t z = turn(light, world);
    EXPECT_NEAR(z.x, 0.0, 1e-5);
    EXPECT_NEAR(z.y, 0.0, 1e-5);
    EXPECT_NEAR(z.z, 1.0, 1e-5);
  }
}

TEST(ShadowLight, TheFrustumHoldsTheSceneForEveryAspect) {
  light_bounds b;
  b.add_sphere({1.0, 0.0, -3.0}, 1.0);
  b.add_sphere({4.0, 1.0, -5.0}, 0.0);
  b.add_sphere({2.0, 0.5, -4.0}, 0.5);
  // x -> 0..4 (X 4), y -> -1..1 (Y 2), z -> -5..-2.
  const struct {
    double aspect, half_width, half_height;
  } cases[] = {
      {3.0, 3.0, 1.0},          // wide view, a Y above X: the y range decides
      {1.5, 2.0, 4.0 / 3.0},    // wide view, scene wider than a Y: X decides
      {0.5, 2.0, 4.0},          // tall view
      {1.0, 2.0, 2.0},
  };
  for (const auto& c : cases) {
    const light_frustum f = shadow_light_frustum(b, c.aspect);
    EXPECT_DOUBLE_EQ(f.half_width, c.half_width) << c.aspect;
    EXPECT_DOUBLE_EQ(f.half_height, c.half_height) << c.aspect;
    EXPECT_NEAR(f.half_width / f.half_height, c.aspect, 1e-12);
    EXPECT_LE(f.left, 0.0);
    EXPECT_GE(f.right, 4.0);
    EXPECT_LE(f.bottom, -1.0);
    EXPECT_GE(f.top, 1.0);
    EXPECT_DOUBLE_EQ(f.left + f.right, 4.0);
    EXPECT_DOUBLE_EQ(f.bottom + f.top, 0.0);
    EXPECT_DOUBLE_EQ(f.near_plane, 2.0);
    EXPECT_DOUBLE_EQ(f.far_plane, 5.0);
    // Every sphere's extreme points land inside the light's clip box.
    for (const vec3_t p : {vec3_t{0, 0, -3}, vec3_t{2.5, 0.5, -4}, vec3_t{1, -1, -3}, vec3_t{1, 1, -3},
                           vec3_t{1, 0, -2}, vec3_t{4, 1, -5}}) {
      vec3_t q;
      matrix4_transform_point(q, f.projection, p);
      EXPECT_LE(std::fabs(q.x), 1.0 + 1e-12) << c.aspect;
      EXPECT_LE(std::fabs(q.y), 1.0 + 1e-12) << c.aspect;
      EXPECT_LE(std::fabs(q.z), 1.0 + 1e-12) << c.aspect;
    }
  }
}

TEST(ShadowLight, BlurSizeIsTheViewPixelsOfOneLightTexel) {
  // A texel of 2 hw / W cm against a pixel of xscale / zoom cm.
  EXPECT_EQ(shadow_blur_size(30.0, 300, 0.05, 2.0), 8);   // 30 / 3.75
  EXPECT_EQ(shadow_blur_size(30.0, 300, 0.05, 0.1), 0);   // 0.4 rounds down
  EXPECT_EQ(shadow_blur_size(30.0, 300, 0.05, 0.15), 1);  // 0.6 rounds up
  EXPECT_EQ(shadow_blur_size(30.0, 0, 0.05, 2.0), 0);
}

TEST(FocusDepth, CentreIsTheWindowDepthOfTheEyeDistance) {
  double p[16] = {0};
  // glFrustum with near 10 and far 100.
  p[10] = -110.0 / 90.0, p[11] = -1.0, p[14] = -2000.0 / 90.0;
  EXPECT_NEAR(focus_centre_depth(true, 50.0, p), (3500.0 / 90.0 / 50.0 + 1.0) / 2.0, 1e-6);
  EXPECT_FLOAT_EQ(focus_centre_depth(true, 11.0, p), 0.2f);   // 0.101 clamped
  EXPECT_FLOAT_EQ(focus_centre_depth(true, 1000.0, p), 0.9f);  // 0.989 clamped
  EXPECT_FLOAT_EQ(focus_centre_depth(false, 50.0, p), 0.5f);
}

TEST(FocusDepth, SettingMovesTheFocusWithinTheBand) {
  EXPECT_FLOAT_EQ(focus_depth(0.5f, 0.5), 0.5f);
  EXPECT_FLOAT_EQ(focus_depth(0.5f, 1.0), 0.9f);
  EXPECT_FLOAT_EQ(focus_depth(0.5f, 0.0), 0.2f);
  EXPECT_FLOAT_EQ(focus_depth(0.5f, 0.75), 0.7f);
  EXPECT_FLOAT_EQ(focus_depth(0.3f, 0.25), 0.25f);
  for (float c : {0.2f, 0.37f, 0.5f, 0.9f})
    for (int i = 0; i <= 100; ++i) {
      const float d = focus_depth(c, i / 100.0);
      EXPECT_GE(d, 0.2f - 1e-6f) << c << " " << i;
      EXPECT_LE(d, 0.9f + 1e-6f) << c << " " << i;
    }
}

TEST(FocusDepth, LargestBlurAndPassCount) {
  // g = range x height / 10.
  EXPECT_FLOAT_EQ(focus_largest_blur(1.0, 200, 0.7f), 10.0f);  // 20 x 0.5
  EXPECT_FLOAT_EQ(focus_largest_blur(1.0, 200, 0.5f), 8.0f);   // 20 x 0.4
  EXPECT_FLOAT_EQ(focus_largest_blur(0.5, 400, 0.2f), 14.0f);  // 20 x 0.7

  const struct {
    float blur;
    std::vector<std::pair<float, float>> passes;
  } cases[] = {
      {8.0f, {{8, 1}}},
      {3.5f, {{3.5f, 1}}},
      {8.5f, {{9, 3}, {3, 1}}},
      {20.0f, {{16, 4}, {4, 1}}},
      {64.0f, {{64, 8}, {8, 1}}},
      {64.0001f, {{64, 16}, {16, 4}, {4, 1}}},
      {1000.0f, {{1000, 100}, {100, 10}, {10, 1}}},
  };
  for (const auto& c : cases) {
    const std::vector<focus_pass> p = focus_passes(c.blur);
    ASSERT_EQ(p.size(), c.passes.size()) << c.blur;
    for (size_t i = 0; i < p.size(); ++i) {
      EXPECT_FLOAT_EQ(p[i].width, c.passes[i].first) << c.blur << " pass " << i;
      EXPECT_FLOAT_EQ(p[i].increment, c.passes[i].second) << c.blur << " pass " << i;
    }
  }
}

}  // namespace
