/*
 * Turns display options, zoom and the last paint time into the numbers that volume rendering works
 * with. The sampling settings come first, the slicing direction then adjusts them in place for its
 * slant, and the shader values are computed from the adjusted result. The crop test reads those
 * finished shader values, so it must come last. Most of the geometry moves between eye, model and
 * texture space through the product of the modelview and model matrices.
 */
#include "render3d/volume_settings.h"

#include <algorithm>
#include <cmath>

namespace {

// Inverse of an affine transform (the model matrix may carry a scaled
// calibration, so a rigid inverse is not enough).
matrix4_t affine_inverse(const matrix4_t& a) {
  // Elements are stored by column, so row i, column j is a[4 * j + i]. The bottom row is taken as
  // 0, 0, 0, 1 and is not read.
  const double a00 = a[0], a01 = a[4], a02 = a[8], a10 = a[1], a11 = a[5], a12 = a[9], a20 = a[2], a21 = a[6],
               a22 = a[10];
  const double c00 = a11 * a22 - a12 * a21, c01 = a02 * a21 - a01 * a22, c02 = a01 * a12 - a02 * a11;
  const double c10 = a12 * a20 - a10 * a22, c11 = a00 * a22 - a02 * a20, c12 = a02 * a10 - a00 * a12;
  const double c20 = a10 * a21 - a11 * a20, c21 = a01 * a20 - a00 * a21, c22 = a00 * a11 - a01 * a10;
  double det = a00 * c00 + a01 * c10 + a02 * c20;
  // A singular matrix gives very large but finite entries instead of a division by zero.
  if (det == 0.0) det = 1e-30;
  matrix4_t b;
  const double r[3][3] = {{c00 / det, c01 / det, c02 / det}, {c10 / det, c11 / det, c12 / det},
                          {c20 / det, c21 / det, c22 / det}};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) b[4 * j + i] = r[i][j];
    b[12 + i] = -(r[i][0] * a[12] + r[i][1] * a[13] + r[i][2] * a[14]);
  }
  b[15] = 1.0;
  return b;
}

void put(float* out, const vec3_t& v) {
  out[0] = static_cast<float>(v.x), out[1] = static_cast<float>(v.y), out[2] = static_cast<float>(v.z);
}

}  // namespace

volume_render_settings volume_quality_settings(long quality) {
  struct row {
    double interpolation, skip, steps;
  };
  static const row table[8] = {
      {0, 4, 6},    // "Very low, linear"
      {0, 2, 4},    // "Low, linear"
      {2, 2, 4},    // "Low, cubic"
      {0, 1, 2},    // "Medium, linear"
      {2, 1, 2},    // "Medium, cubic"
      {0, 0.5, 1},  // "High, linear"
      {2, 0.5, 1},  // "High, cubic"
      {2, 0.5, 6},  // "Very high, cubic"
  };
  // The index is checked before the table is read, so a negative or too large quality falls back
  // to row 0.
  const row& r = table[quality >= 0 && quality < 8 ? quality : 0];
  volume_render_settings s;
  s.interpolation = r.interpolation, s.slice_skip = r.skip, s.slice_steps = r.steps;
  return s;
}

volume_render_settings volume_settings(long quality, double zoom, bool lines_drawn, bool coarse, double paint_ms) {
  volume_render_settings s = volume_quality_settings(quality);
  if (zoom < 1.0) {
    // Both values grow by the same whole factor, which keeps the number of samples per slice: at
    // zoom 0.25 the factor is 4, and 2 and 4 become 8 and 16.
    const double f = std::round(1.0 / zoom);
    s.slice_skip *= f, s.slice_steps *= f;
  } else if (!lines_drawn && quality != 7 && zoom > 2.0) {
    s.pixel_step = static_cast<int32_t>(std::round(zoom * 0.5));
  }
  if (!coarse) return s;
  double t = paint_ms;
  // t becomes the factor by which the paint is too slow, and each saving divides it by its
  // expected gain. Quality 7 at zoom 1 with 600 ms starts at 8; fewer steps divide by 3, linear
  // sampling by 1.8 and the wider spacing by 2, which leaves 0.74, so the pixel step stays 1. A
  // measured time of 75 ms or less keeps full quality during the drag.
  if (t > 75.0) {
    // Every reduction pays for part of the time over 75 ms.
    t /= 75.0;
    // Of the table's rows only the last exceeds this ratio, with 6 / 0.5 = 12.
    if (s.slice_steps / s.slice_skip > 3.0) {
      t /= s.slice_steps / (s.slice_skip * 4.0);
      s.slice_steps = 2.0 * s.slice_skip;
    }
    if (s.interpolation != 0.0 && t > 1.0) {
      s.interpolation = 0.0;
      t /= 1.8;
    }
    if (s.slice_skip < 2.0) {
      if (t <= 1.0) return s;
      t /= std::sqrt(2.0 / s.slice_skip);
      s.slice_skip = 2.0, s.slice_steps = 4.0;
    }
    if (t > 1.0)
      s.pixel_step = static_cast<int32_t>(s.pixel_step * std::min(6.0, std::round(std::pow(t, 2.0 / 3.0))));
  } else if (t <= 0.0) {
    // Without a measured time the cost is unknown, so a fixed reduction is used.
    s.pixel_step *= 4;
    s.interpolation = 0.0;
    s.slice_steps = 2.0 * s.slice_skip;
  }
  return s;
}

volume_direction volume_slicing_direction(bool shadows, const vec3_t& light, double front,
                                          volume_render_settings& settings) {
  volume_direction r;
  // Without shadows or front light the default view axis is returned and the settings stay
  // unchanged.
  if (!shadows || !(front > 0.0)) return r;
  if (light.z < 0.0) {
    r.from_behind = true;
    r.light2 = {0.0, 0.0, -1.0};
  }
  // The clamp keeps a light.z that rounding pushed slightly past 1 from turning the angle into
  // NaN.
  const double a = std::fabs(rad_to_deg(std::acos(std::max(-1.0, std::min(1.0, light.z)))));
  // The light's weight rises from 0 at 60 degrees to 1 at 120. A light along x, at 90 degrees, has
  // weight 0.5 and gives d = (0.447, 0, 0.894); a spacing of 4 then becomes 4.47 and 6 steps
  // become 7. The sum's z is at least 1 in size and its length at most 2, so dz cannot fall below
  // 0.5 for a unit light.
  const double w = a < 60.0 ? 0.0 : a > 120.0 ? 1.0 : (a - 60.0) / 60.0;
  r.d = vec3_normalise(w * light + r.light2);
  const double dz = std::fabs(r.d.z);
  settings.slice_skip /= dz;
  settings.slice_steps = std::round(settings.slice_steps / dz);
  return r;
}

std::vector<const float*> volume_shader_values::pointers() const {
  // The pointers lead into this object, so it must stay alive and in place while they are used.
  // Their order is the programs' uniform order and must not change.
  return {&interpolation, &slice_skip,         &slice_steps,      proj_matrix,     lighting,
          light1_direction, light2_direction,  gradient_x,        gradient_y,      gradient_z,
          &gradient_threshold, &gradient_clarity, &wetness,       &no_shade_opaque, pz,
          &occlusion,       front_planes,      back_planes,       reslice_plane,   landmark,
          landmark_radius};
}

volume_shader_values volume_shader_values_for(const volume_shader_input& in) {
  volume_shader_values u;
  const volume_render_settings& s = in.settings;
  const volume_geometry& g = in.geometry;
  const volume_direction& dir = in.direction;
  const int32_t m = in.reduction.m, n = in.reduction.n;
  u.voxel = m * (g.sx + g.sy) / 2.0;
  u.spacing = u.voxel * s.slice_skip * (dir.from_behind ? -1.0 : 1.0);

  u.interpolation = static_cast<float>(s.interpolation);
  u.slice_skip = static_cast<float>(s.slice_skip);
  u.slice_steps = static_cast<float>(s.slice_steps);
  std::copy(in.projection, in.projection + 16, u.proj_matrix);
  const float scale = in.shadows ? 1.0f + static_cast<float>(in.brightness) / 200.0f : 1.0f;
  u.lighting[0] = in.front * scale, u.lighting[1] = in.back * scale;
  u.lighting[2] = in.specular, u.lighting[3] = in.ambient;
  put(u.light1_direction, in.light);
  put(u.light2_direction, dir.light2);

  // Texture-space steps of one voxel along the eye's -x, -y and -z.
  matrix4_t mvm;
  matrix4_multiply(in.modelview, mvm, g.model);
  const matrix4_t T = affine_inverse(mvm);
  vec3_t origin;
  matrix4_transform_point(origin, T, {0.0, 0.0, 0.0});
  const double v = u.voxel;
  const vec3_t axes[3] = {{v, 0.0, 0.0}, {0.0, v, 0.0}, {0.0, 0.0, v}};
  float* out[3] = {u.gradient_x, u.gradient_y, u.gradient_z};
  vec3_t gz;
  for (int k = 0; k < 3; ++k) {
    vec3_t p;
    matrix4_transform_point(p, T, axes[k]);
    // Subtracting two transformed points cancels the translation and leaves a pure step; dividing
    // by the volume's size along each axis then turns it into texture units.
    const vec3_t diff = origin - p;
    const vec3_t tex{diff.x / (g.w * g.sx), diff.y / (g.h * g.sy), diff.z / (g.f * g.sz)};
    put(out[k], tex);
    if (k == 2) gz = tex;
  }

  // Coarser reductions raise the threshold: gradient 15 gives 0.1585 unreduced, and twice that
  // when m times n is 64.
  u.gradient_threshold = static_cast<float>((0.01 + 0.0099 * in.gradient) * std::sqrt(std::cbrt(double(m) * n)));
  u.gradient_clarity = static_cast<float>(in.clarity * 4.0 / 100.0);
  u.wetness = static_cast<float>(in.wetness / 100.0);
  u.no_shade_opaque = 0.0f;
  // The eye-space shift from one slice to the next along the slanted direction; it takes its sign
  // from the spacing.
  put(u.pz, u.spacing * vec3_t{dir.d.x / dir.d.z, dir.d.y / dir.d.z, 1.0});
  u.occlusion = static_cast<float>(in.occlusion);

  // The planes nearer the viewer along each texture axis come first.
  const vec3_t lo = in.corners[0], hi = in.corners[7];
  const double l[3] = {lo.x, lo.y, lo.z}, h[3] = {hi.x, hi.y, hi.z}, gzv[3] = {gz.x, gz.y, gz.z};
  for (int k = 0; k < 3; ++k) {
    // gz points away from the viewer, so where it is positive the low plane is met first.
    const bool ahead = gzv[k] > 0.0;
    u.front_planes[k] = static_cast<float>(ahead ? l[k] : h[k]);
    u.back_planes[k] = static_cast<float>(ahead ? h[k] : l[k]);
  }
  for (int k = 0; k < 4; ++k) u.reslice_plane[k] = static_cast<float>(in.reslice_plane[k]);
  put(u.landmark, in.sphere.c);
  put(u.landmark_radius, {in.sphere.rx, in.sphere.ry, in.sphere.rz});
  return u;
}

bool volume_crops_keep_box(const volume_shader_values& v) {
  const double r[3] = {v.landmark_radius[0], v.landmark_radius[1], v.landmark_radius[2]};
  // A sphere that keeps its outside always crops something of the box.
  for (int k = 0; k < 3; ++k)
    if (!(r[k] > 0.0) || !std::isfinite(r[k])) return false;
  const double n[3] = {v.reslice_plane[0], v.reslice_plane[1], v.reslice_plane[2]}, w = v.reslice_plane[3];
  const double margin = 1e-3 * (std::fabs(n[0]) + std::fabs(n[1]) + std::fabs(n[2]) + std::fabs(w));
  for (int corner = 0; corner < 8; ++corner) {
    double c[3], plane = 0.0, sphere = 0.0;
    for (int k = 0; k < 3; ++k) {
      const double lo = std::min(v.front_planes[k], v.back_planes[k]), hi = std::max(v.front_planes[k], v.back_planes[k]);
      // Bit k of the corner number picks the high side of axis k: corner 5 takes high x, low y and
      // high z.
      c[k] = (corner >> k) & 1 ? hi : lo;
      plane += n[k] * c[k];
      const double q = (c[k] - v.landmark[k]) / r[k];
      sphere += q * q;
    }
    // The box and the sphere are convex: all corners inside, all inside.
    if (!(plane <= w - margin) || !(sphere <= 0.998)) return false;
  }
  return true;
}

std::array<vec3_t, 8> volume_eye_corners(const volume_geometry& g, const matrix4_t& modelview,
                                         const std::array<vec3_t, 8>& texture_corners) {
  matrix4_t mvm;
  matrix4_multiply(modelview, mvm, g.model);
  std::array<vec3_t, 8> out;
  for (int k = 0; k < 8; ++k) matrix4_transform_point(out[k], mvm, volume_texture_to_model(g, texture_corners[k]));
  return out;
}
