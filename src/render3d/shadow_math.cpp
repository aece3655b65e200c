/*
 * Turns view settings into step counts, matrices and filter sizes, with no state kept between
 * calls. The occlusion plan is filled once and then asked for the depth of each step. For shadows,
 * spheres are gathered into light_bounds, which gives the frustum, whose half width in turn sets
 * the blur size. For depth of field the results chain likewise: centre depth, focus depth, largest
 * blur, passes.
 */
#include "render3d/shadow_math.h"

#include <algorithm>
#include <cmath>

// ---- ambient occlusion -----------------------------------------------------

float occlusion_plan::current_depth(int32_t k) const {
  if (!perspective) return base_depth;
  return std::max(base_depth, static_cast<float>(k) / steps_per_unit * eye_distance);
}

occlusion_plan ambient_occlusion_plan(double extent, int32_t range, double zoom, double xscale, bool perspective,
                                      double eye_distance) {
  occlusion_plan p;
  const float E = static_cast<float>(extent), R = static_cast<float>(std::max<int32_t>(range, 1));
  p.pixel_world = E / 200.0f;
  p.pixels = xscale > 0.0 ? static_cast<float>(p.pixel_world * zoom / xscale) : 0.0f;
  // At least one pixel between samples, so that the steps stay finite.
  p.filter_offset = std::clamp(std::ceil(p.pixels / 10.0f), 1.0f, 4.0f);
  p.steps_per_unit = p.pixels / p.filter_offset * R;
  p.depth_range = R * p.pixel_world;
  p.perspective = perspective && eye_distance > 0.0;
  if (p.perspective) {
    const float N = static_cast<float>(eye_distance);
    p.eye_distance = N;
    // Chosen so that the last step reaches the far side of the scene, N + E / 2: with E = 20, N =
    // 100 and 50 steps per unit this gives 55, and current_depth(55) is 55 / 50 x 100 = 110.
    p.steps = static_cast<int32_t>((N + E / 2.0f) * p.steps_per_unit / N);
    // The floor of N / 16 keeps the near depth positive when the eye is closer than half the
    // extent.
    p.near_depth = std::max(N - E / 2.0f, N / 16.0f);
  } else {
    p.steps = static_cast<int32_t>(p.steps_per_unit);
    p.near_depth = -E;
  }
  p.steps = std::max<int32_t>(p.steps, 0);
  p.base_depth = E * 0.0001f + p.near_depth;
  return p;
}

// ---- radiant shadows ---------------------------------------------------------

matrix4_t shadow_light_view(const float light[3], double extent, double eye_distance, const matrix4_t& modelview) {
  // Rounding can push a unit component just past 1, where asin would return NaN.
  const float lx = std::clamp(light[0], -1.0f, 1.0f);
  const float turn_y = -std::asin(lx) * 57.29578f;
  const float turn_x = std::atan2(light[1], light[2]) * 57.29578f;
  matrix4_t m, r, t;
  matrix4_identity(m);
  matrix4_post_translate(m, {0.0, 0.0, -extent / 2.0});
  matrix4_rotation_about_axis(r, {0.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, turn_y);
  // The product lands in the second argument, so t and m swap roles from one multiplication to the
  // next.
  matrix4_multiply(m, t, r);
  matrix4_rotation_about_axis(r, {0.0, 0.0, 0.0}, {1.0, 0.0, 0.0}, turn_x);
  matrix4_multiply(t, m, r);
  matrix4_post_translate(m, {0.0, 0.0, eye_distance});
  matrix4_multiply(m, t, modelview);
  return t;
}

void light_bounds::add_sphere(const vec3_t& c, double radius) {
  const double r = std::fabs(radius);
  min = {std::min(min.x, c.x - r), std::min(min.y, c.y - r), std::min(min.z, c.z - r)};
  max = {std::max(max.x, c.x + r), std::max(max.y, c.y + r), std::max(max.z, c.z + r)};
  empty = false;
}

light_frustum shadow_light_frustum(const light_bounds& b, double aspect) {
  light_frustum f;
  const double a = aspect > 0.0 ? aspect : 1.0;
  double X = 0.0, Y = 0.0, cx = 0.0, cy = 0.0, z0 = -1.0, z1 = 1.0;
  if (!b.empty) {
    X = b.max.x - b.min.x, Y = b.max.y - b.min.y;
    cx = (b.max.x + b.min.x) / 2.0, cy = (b.max.y + b.min.y) / 2.0;
    z0 = b.min.z, z1 = b.max.z;
  }
  // Widening the shorter side keeps the ratio at a: X = 4, Y = 6, a = 2 gives half sizes 6 and 3.
  f.half_width = std::max(X, a * Y) / 2.0;
  f.half_height = std::max(Y, X / a) / 2.0;
  // A scene of one point still needs a frustum of some size.
  if (!(f.half_width > 0.0) || !(f.half_height > 0.0)) f.half_width = a / 2.0, f.half_height = 0.5;
  if (!(z1 > z0)) z0 -= 0.5, z1 += 0.5;
  f.left = cx - f.half_width, f.right = cx + f.half_width;
  f.bottom = cy - f.half_height, f.top = cy + f.half_height;
  // The view looks down -z, so the largest z is the nearest and both signs flip.
  f.near_plane = -z1, f.far_plane = -z0;
  matrix4_ortho(f.projection, f.left, f.right, f.bottom, f.top, f.near_plane, f.far_plane);
  return f;
}

int32_t shadow_blur_size(double zoom, int32_t client_width, double xscale, double half_width) {
  if (client_width <= 0 || xscale <= 0.0 || half_width <= 0.0) return 0;
  const double texel_pixels = zoom / (client_width * xscale / (2.0 * half_width));
  return static_cast<int32_t>(texel_pixels + 0.5);
}

// ---- depth of field ----------------------------------------------------------

float focus_centre_depth(bool perspective, double eye_distance, const double p[16]) {
  if (!perspective) return 0.5f;
  // Row 3 of the column-major matrix applied to the point (0, 0, -N, 1); the z row follows below.
  const double N = eye_distance, w = p[15] - N * p[11];
  if (w == 0.0) return 0.5f;
  const float c = static_cast<float>(((p[14] - N * p[10]) / w + 1.0) * 0.5);
  return std::isfinite(c) ? std::clamp(c, 0.2f, 0.9f) : 0.5f;
}

float focus_depth(float c, double focus_setting) {
  const float s = static_cast<float>(std::clamp(focus_setting, 0.0, 1.0));
  // Each side has its own slope, so 0.5 gives c and 1 gives exactly 0.9.
  if (s > 0.5f) return c + (0.9f - c) * (s - 0.5f) * 2.0f;
  return c - (c - 0.2f) * (0.5f - s) * 2.0f;
}

float focus_largest_blur(double focus_range, int32_t client_height, float d) {
  const float g = static_cast<float>(focus_range * (client_height / 10.0));
  // Takes the distance to the farther of the limits 0.2 and 0.9, whose midpoint is 0.55.
  return d > 0.55f ? g * (d - 0.2f) : g * (0.9f - d);
}

std::vector<focus_pass> focus_passes(float B) {
  if (B <= 8.0f) return {{B, 1.0f}};
  if (B <= 64.0f) {
    const float v = std::round(std::sqrt(B));
    return {{v * v, v}, {v, 1.0f}};
  }
  // Each width equals the increment before it, filling the gaps: B = 100 gives v = 5 and passes
  // 125/25, 25/5, 5/1, so rounding can overshoot B.
  const float v = std::round(std::cbrt(B));
  return {{v * v * v, v * v}, {v * v, v}, {v, 1.0f}};
}
