// The arithmetic of the 3D view's screen-space effects, apart from OpenGL:
// the step plan of ambient occlusion, the light's view and frustum of the
// radiant shadows with the blur that one light texel needs, and the focus,
// largest blur and passes of depth of field.
#pragma once

#include <cstdint>
#include <vector>

#include "data/geometry.h"

// ---- ambient occlusion -----------------------------------------------------

struct occlusion_plan {
  float pixel_world = 0.0f;   // J: the occlusion unit, view extent / 200
  float pixels = 0.0f;        // P: J in view pixels
  float filter_offset = 1.0f; // L: pixels between samples of one step, 1 to 4
  float steps_per_unit = 0.0f;  // M = P / L x range
  float depth_range = 0.0f;   // range x J
  int32_t steps = 0;
  bool perspective = false;
  float eye_distance = 0.0f;  // N (perspective only)
  float near_depth = 0.0f;
  float base_depth = 0.0f;    // b
  // The depth of step k: b, or in perspective max(b, k / M x N).
  float current_depth(int32_t k) const;
};
// extent E, range R (RES_OCCLUSION_RANGE, at least 1), zoom in pixels per
// cm, xscale RES_XSCALE; eye_distance is used in perspective only.
occlusion_plan ambient_occlusion_plan(double extent, int32_t range, double zoom, double xscale, bool perspective,
                                      double eye_distance);

// ---- radiant shadows ---------------------------------------------------------

// The light's view: the scene turned so that the light direction (eye
// space, unit) points along +z, half the extent in front of the light.
matrix4_t shadow_light_view(const float light[3], double extent, double eye_distance, const matrix4_t& modelview);

// Light-space bounds of the surfaces' bounding spheres.
struct light_bounds {
  vec3_t min{1e30, 1e30, 1e30}, max{-1e30, -1e30, -1e30};
  bool empty = true;
  void add_sphere(const vec3_t& centre, double radius);
};

struct light_frustum {
  double left = 0, right = 0, bottom = 0, top = 0, near_plane = 0, far_plane = 0;
  double half_width = 0, half_height = 0;
  matrix4_t projection;
};
// An orthographic frustum about the bounds' x-y centre with the view's
// aspect a = width / height, wide and high enough to hold the whole scene
// in both directions: half width max(X, aY) / 2, half height max(Y, X / a) / 2.
light_frustum shadow_light_frustum(const light_bounds& b, double aspect);

// View pixels that one light texel covers, rounded: the blur of the shadow
// edges (0: no blur).
int32_t shadow_blur_size(double zoom, int32_t client_width, double xscale, double half_width);

// ---- depth of field ----------------------------------------------------------

// The window depth at the focus of the view: in perspective that of a point
// at the eye distance straight ahead (projection p, OpenGL order), clamped
// to 0.2 .. 0.9; 0.5 in an orthographic view.
float focus_centre_depth(bool perspective, double eye_distance, const double p[16]);
// RES_FOCUS_DEPTH moves the focus from the centre towards 0.2 (0) or 0.9 (1).
float focus_depth(float centre, double focus_setting);
// The largest blur in pixels for RES_FOCUS_RANGE and the client height.
float focus_largest_blur(double focus_range, int32_t client_height, float depth);

struct focus_pass {
  float width = 0.0f;      // filter width in pixels
  float increment = 1.0f;  // pixels between samples
};
// One pass up to 8 pixels, two up to 64, three beyond, each later pass
// filtering at a finer increment.
std::vector<focus_pass> focus_passes(float largest_blur);
