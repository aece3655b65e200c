/*
 * Derives the view's matrices from the camera's parameters and changes those parameters as the
 * user navigates. update_matrices is where the parameters become matrices; turning, stepping and
 * mapping points read the eye distance, applied centre and matrices it left, so a new zoom, centre
 * or scroll offset reaches them at its next call. Panning and the scroll point work from the zoom
 * and extent directly.
 */
#include "render3d/outline_camera.h"

#include <algorithm>
#include <cmath>

#include "render3d/outline_math.h"

outline_camera::outline_camera() {
  matrix4_identity(modelview);
  matrix4_identity(projection);
  matrix4_identity(mvp);
}

void outline_camera::update_matrices(double xscale) {
  // The projection comes first because it yields the eye distance that the modelview needs.
  const outline_projection_t p = outline_projection(zoom / xscale, extent, width, height, scroll_x, scroll_y, angle);
  projection = p.projection;
  to_floats(projection, projection_f);
  eye_distance = p.eye_distance;
  applied_centre = centre;
  modelview = outline_modelview(eye_distance, applied_centre, front, right);
  to_floats(modelview, modelview_f);
  matrix4_multiply(projection, mvp, modelview);
  to_floats(mvp, mvp_f);
}

matrix4_t outline_camera::modelview_for(const vec3_t& f, const vec3_t& r) const {
  return outline_modelview(eye_distance, applied_centre, f, r);
}

double outline_camera::fit_zoom(int32_t wf, int32_t hf, double xscale) const {
  return outline_fit_zoom(wf, hf, xscale, extent);
}

double outline_camera::bounded_zoom(double z, int32_t wf, int32_t hf, double xscale) const {
  return outline_bounded_zoom(z, fit_zoom(wf, hf, xscale));
}

void outline_camera::turn(vec3_t& f, vec3_t& r, float dx, float dy, bool left, bool middle) const {
  vec3_t vz, vx;
  drag_orientation(modelview_for(f, r), eye_distance, dx, dy, left, middle, vz, vx);
  f = vz;
  r = vx;
}

void outline_camera::step(const view_step& s, vec3_t& f, vec3_t& r) {
  vec3_t c = applied_centre;
  apply_view_step(s, f, r, c);
  centre = c;
}

bool outline_camera::pan(double dx, double dy, double xscale) {
  // The offsets are worked on in a copy and written back only on success, so a refused pan leaves
  // the camera as it was.
  pan_state s;
  s.hoff = scroll_x, s.voff = scroll_y;
  s.hpoint = scroll_point[0], s.vpoint = scroll_point[1];
  if (!drag_pan(extent, zoom, xscale, width, height, dx, dy, s)) return false;
  scroll_x = s.hoff, scroll_y = s.voff;
  scroll_point[0] = s.hpoint, scroll_point[1] = s.vpoint;
  return true;
}

void outline_camera::set_scroll_point(double x, double y, double xscale) {
  scroll_point[0] = std::clamp(x, 0.0, 1.0);
  scroll_point[1] = std::clamp(y, 0.0, 1.0);
  const double L = zoom * extent / xscale;
  // Converting a non-finite or too large double to int32_t is undefined, so such a length becomes
  // 0 first.
  const int32_t length = std::isfinite(L) && std::fabs(L) < 2e9 ? static_cast<int32_t>(L) : 0;
  scroll_x = outline_scroll_offset(length, width, scroll_point[0]);
  scroll_y = outline_scroll_offset(length, height, scroll_point[1]);
}

vec3_t outline_camera::unproject(double x, double y, double depth) const {
  return window_to_world(projection, modelview, viewport, x, y, depth);
}

vec3_t outline_camera::project(const vec3_t& p) const {
  const vec2_t w = world_to_window_point(mvp, viewport, p);
  vec3_t clip;
  matrix4_transform_point(clip, mvp, p);
  // Clip depth runs from -1 to 1 and window depth from 0 to 1: a clip.z of 0 gives 0.5.
  return {w.x, w.y, clip.z * 0.5 + 0.5};
}
