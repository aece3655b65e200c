// What volume rendering decides before it draws a slice: the sampling
// settings from the display quality, the zoom and the coarse mode of a drag;
// the slicing direction between the view and the light; and the values the
// volume programs receive. Plain arithmetic, without OpenGL.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "data/geometry.h"
#include "render3d/volume_texture.h"

struct volume_render_settings {
  double interpolation = 0.0;  // 0 linear, 2 cubic sampling
  double slice_skip = 4.0;     // slice spacing in mean reduced voxels
  double slice_steps = 6.0;    // samples of a slice's slab: slice_steps / slice_skip of them
  int32_t pixel_step = 1;      // the render target is the view's size divided by it
};

// The row of the quality table (0 and unknown values give the lowest).
volume_render_settings volume_quality_settings(long quality);

// Settings for one paint. lines_drawn: contour lines, all frame outlines or
// landmarks were drawn in this paint; coarse: a drag is under way;
// paint_ms: the last full-quality paint, 0 when none has been measured.
volume_render_settings volume_settings(long quality, double zoom, bool lines_drawn, bool coarse, double paint_ms);

// The eye-space direction the slices are stacked along: the view axis, or
// with radiant shadows half-way towards the light, so that light and view
// advance together slice by slice.
struct volume_direction {
  vec3_t d{0.0, 0.0, 1.0};
  vec3_t light2{0.0, 0.0, 1.0};
  bool from_behind = false;  // the light shines towards the viewer
};
// light: unit eye-space light direction; front: front-light strength. Also
// widens the slice spacing and the steps for a slanted direction.
volume_direction volume_slicing_direction(bool shadows, const vec3_t& light, double front,
                                          volume_render_settings& settings);

// The values of one call that the volume programs receive.
struct volume_shader_input {
  volume_render_settings settings;  // after the direction's adjustment
  volume_direction direction;
  volume_geometry geometry;         // unreduced sizes, voxel size, model matrix
  volume_reduction reduction;
  matrix4_t modelview;
  float projection[16] = {};
  float front = 0.0f, back = 0.0f, specular = 0.0f, ambient = 0.0f;
  vec3_t light{0.0, 0.0, 1.0};
  bool shadows = false;
  long brightness = 0, gradient = 15, clarity = 0, wetness = 0, occlusion = 4;
  std::array<vec3_t, 8> corners{};  // texture corners of the render box before the enlargement
  std::array<double, 4> reslice_plane{0.0, 0.0, 0.0, 1.0};
  volume_sphere sphere;
};

// The 21 uniforms in the order the volume programs take them.
struct volume_shader_values {
  float interpolation = 0.0f, slice_skip = 0.0f, slice_steps = 0.0f;
  float proj_matrix[16] = {};
  float lighting[4] = {};
  float light1_direction[3] = {}, light2_direction[3] = {};
  float gradient_x[3] = {}, gradient_y[3] = {}, gradient_z[3] = {};
  float gradient_threshold = 0.0f, gradient_clarity = 0.0f, wetness = 0.0f, no_shade_opaque = 0.0f;
  float pz[3] = {};
  float occlusion = 0.0f;
  float front_planes[3] = {}, back_planes[3] = {};
  float reslice_plane[4] = {};
  float landmark[3] = {}, landmark_radius[3] = {};
  // Eye-space slice spacing (negative when the light comes from behind) and
  // the mean reduced voxel size.
  double spacing = 0.0, voxel = 0.0;

  std::vector<const float*> pointers() const;
};
volume_shader_values volume_shader_values_for(const volume_shader_input& in);
// True when neither the reslice plane nor the crop sphere takes any point of
// the render box away, so that the slice programs need test the box alone;
// a plane or sphere within a thousandth of the box counts as cropping.
bool volume_crops_keep_box(const volume_shader_values& v);

// The eight corners of the render box in eye space.
std::array<vec3_t, 8> volume_eye_corners(const volume_geometry& g, const matrix4_t& modelview,
                                         const std::array<vec3_t, 8>& texture_corners);
