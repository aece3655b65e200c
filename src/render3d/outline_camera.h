// The 3D view's camera: its orientation, the point it turns about, zoom,
// perspective, the scene's extent, the window and its scroll offsets, and
// the matrices made of them, with the arithmetic that moves it (zoom within
// its bounds, turning, panning, arrow-key steps) and maps between window and
// world. A plain value without any window or OpenGL call: the view keeps
// one, the paint reads its matrices, the mouse and the dialogs change it.
#pragma once

#include <cstdint>

#include "data/geometry.h"
#include "render3d/outline_input.h"

// A matrix as the single-precision array OpenGL takes.
inline void to_floats(const matrix4_t& m, float out[16]) {
  for (int i = 0; i < 16; ++i) out[i] = static_cast<float>(m[i]);
}

struct outline_camera {
  // Front (the view's z, towards the eye) and right (its x), unit and
  // perpendicular: the orientation the matrices were made with.
  vec3_t front{0.0, 0.0, 1.0};
  vec3_t right{1.0, 0.0, 0.0};
  // The point the view turns about, and the one the matrices were made with.
  vec3_t centre{0.0, 0.0, 0.0};
  vec3_t applied_centre{0.0, 0.0, 0.0};
  double zoom = 1.0;                    // window pixels per centimetre at an xscale of 1
  int32_t angle = 40;                   // perspective in degrees, 0 orthographic
  double extent = 10.0;                 // the scene's size in centimetres
  int32_t width = 1, height = 1;        // the client area in pixels
  int32_t scroll_x = 0, scroll_y = 0;   // offsets of the scrolled scene in pixels
  double scroll_point[2] = {0.5, 0.5};  // the scene's fraction at the window's centre
  // The viewport in window units, as the mouse and the text see it, and in
  // the drawable's device pixels (content_scale per unit), as OpenGL draws.
  int viewport[4] = {0, 0, 1, 1};
  int drawable[4] = {0, 0, 1, 1};
  double content_scale = 1.0;
  double eye_distance = 0.0;  // from the eye to the centre
  matrix4_t modelview, projection, mvp;
  // The same in single precision, as the shader programs receive them; the
  // shadow passes fill mvp_f with the light's matrices and restore it.
  float modelview_f[16] = {}, projection_f[16] = {}, mvp_f[16] = {};

  outline_camera();

  // The projection, modelview and their product for the parameters above,
  // with xscale centimetres per image pixel; centre becomes applied_centre.
  void update_matrices(double xscale);
  // The modelview of the orientation (f, r) about the applied centre at the
  // present eye distance: what a drag turns before the next paint.
  matrix4_t modelview_for(const vec3_t& f, const vec3_t& r) const;

  // The zoom that fits the scene into a window of wf x hf, and z held
  // within 1/1000 and 1000 times it.
  double fit_zoom(int32_t wf, int32_t hf, double xscale) const;
  double bounded_zoom(double z, int32_t wf, int32_t hf, double xscale) const;

  // A drag of (dx, dy) pixels with the left and/or middle button turns the
  // orientation (f, r), as it stands, about the applied centre, one degree a
  // pixel.
  void turn(vec3_t& f, vec3_t& r, float dx, float dy, bool left, bool middle) const;
  // An arrow-key step turns (f, r) and moves the centre, from the applied
  // one, by its pan along the new up and right.
  void step(const view_step& s, vec3_t& f, vec3_t& r);
  // A pan of (dx, dy) pixels without scroll bars; false when the scene is
  // larger than the window in neither direction (nothing moves).
  bool pan(double dx, double dy, double xscale);
  // The scroll point (each clamped to 0..1) and the offsets that show it.
  void set_scroll_point(double x, double y, double xscale);

  // The world point at window pixel (x, y; y downwards) and normalised
  // depth (0 near plane, 1 far plane), and the window position and depth of
  // a world point; both by the matrices as last made.
  vec3_t unproject(double x, double y, double depth) const;
  vec3_t project(const vec3_t& p) const;
};
