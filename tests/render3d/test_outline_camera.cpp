// The 3D view's camera: its matrices against ones worked out by hand from the
// window, zoom and scene, turns of a known angle, the zoom's bounds, panning
// and the round trip between window and world.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "render3d/outline_camera.h"

namespace test_outline_camera {

void expect_vec(const vec3_t& got, const vec3_t& want, double tol) {
  EXPECT_NEAR(got.x, want.x, tol);
  EXPECT_NEAR(got.y, want.y, tol);
  EXPECT_NEAR(got.z, want.z, tol);
}

// Element (row r, column c) of a matrix in OpenGL's column-major order.
double at(const matrix4_t& m, int r, int c) { return m[c * 4 + r]; }

void expect_matrix(const matrix4_t& got, const double want[4][4], double tol) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(at(got, r, c), want[r][c], tol) << "row " << r << " column " << c;
}

// A window of 200 x 100 on a scene of 10 cm, at 4 pixels a centimetre (zoom
// 2 at 0.5 cm an image pixel), looking down -z with x to the right.
constexpr double kXscale = 0.5;
outline_camera small_scene(int32_t angle) {
  outline_camera c;
  c.zoom = 2.0;
  c.extent = 10.0;
  c.width = 200, c.height = 100;
  c.viewport[2] = 200, c.viewport[3] = 100;
  c.angle = angle;
  c.centre = {1.0, 2.0, 3.0};
  c.front = {0.0, 0.0, 1.0};
  c.right = {1.0, 0.0, 0.0};
  return c;
}

TEST(OutlineCamera, MatricesOfBothProjectionsMatchTheViewingBox) {
  // The window shows 50 x 25 cm about the centre, from 5 cm in front of it
  // (half the scene) to 5 cm behind.
  const double view_from_centre[4][4] = {{1, 0, 0, -1}, {0, 1, 0, -2}, {0, 0, 1, -3 - 5.0}, {0, 0, 0, 1}};
  {
    SCOPED_TRACE("orthographic");
    outline_camera c = small_scene(0);
    c.update_matrices(kXscale);
    // glOrtho(-25, 25, -12.5, 12.5, 0, 10).
    const double ortho[4][4] = {{2 / 50.0, 0, 0, 0}, {0, 2 / 25.0, 0, 0}, {0, 0, -2 / 10.0, -1}, {0, 0, 0, 1}};
    expect_matrix(c.projection, ortho, 1e-12);
    expect_matrix(c.modelview, view_from_centre, 1e-12);
    EXPECT_DOUBLE_EQ(c.eye_distance, 5.0);
    expect_vec(c.applied_centre, {1.0, 2.0, 3.0}, 0.0);
  }
  {
    SCOPED_TRACE("perspective of 90 degrees");
    outline_camera c = small_scene(90);
    c.update_matrices(kXscale);
    // The eye sits at half the scene / tan(45 degrees) = 5 cm; the near
    // plane is a sixteenth of that, the far plane at the scene's back; the
    // box of the centre's plane shrinks by 16 onto the near plane.
    const double n = 5.0 / 16.0, f = 10.0, l = -25.0 / 16.0, r = 25.0 / 16.0, b = -12.5 / 16.0, t = 12.5 / 16.0;
    const double frustum[4][4] = {{2 * n / (r - l), 0, (r + l) / (r - l), 0},
                                  {0, 2 * n / (t - b), (t + b) / (t - b), 0},
                                  {0, 0, -(f + n) / (f - n), -2 * f * n / (f - n)},
                                  {0, 0, -1, 0}};
    expect_matrix(c.projection, frustum, 1e-12);
    expect_matrix(c.modelview, view_from_centre, 1e-12);
    EXPECT_DOUBLE_EQ(c.eye_distance, 5.0);
  }
  // Either way a centimetre in the centre's plane is 4 pixels, and the
  // centre lies mid-window; window y runs downwards.
  for (int32_t angle : {0, 90}) {
    SCOPED_TRACE(angle);
    outline_camera c = small_scene(angle);
    c.update_matrices(kXscale);
    const vec3_t o = c.project(c.centre);
    EXPECT_NEAR(o.x, 100.0, 1e-9);
    expect_vec(c.project(c.centre + vec3_t{1.0, 0.0, 0.0}) - o, {4.0, 0.0, 0.0}, 1e-9);
    const vec3_t up = c.project(c.centre + vec3_t{0.0, 1.0, 0.0}) - o;
    EXPECT_NEAR(up.x, 0.0, 1e-9);
    EXPECT_NEAR(up.y, -4.0, 1e-9);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(c.mvp_f[i], static_cast<float>(c.mvp[i])) << i;
  }
  // The orthographic depth runs evenly from the front of the scene (0) to its back (1).
  outline_camera c = small_scene(0);
  c.update_matrices(kXscale);
  EXPECT_NEAR(c.project(c.centre).z, 0.5, 1e-12);
  EXPECT_NEAR(c.project(c.centre + vec3_t{0.0, 0.0, 2.5}).z, 0.25, 1e-12);
}

TEST(OutlineCamera, DragsTurnTheOrientationNinetyDegreesAboutTheViewAxes) {
  outline_camera c = small_scene(40);
  c.update_matrices(kXscale);
  struct row {
    const char* what;
    float dx, dy;
    bool left, middle;
    vec3_t front, right;
  };
  // Turned by +90 degrees (right-handed) about the view's vertical, its
  // horizontal and its line of sight, the world axes take each other's places.
  const row rows[] = {
      {"left, rightwards: about the vertical", 90, 0, true, false, {-1, 0, 0}, {0, 0, 1}},
      {"left, downwards: about the horizontal", 0, 90, true, false, {0, 1, 0}, {1, 0, 0}},
      {"middle: a spin about the line of sight", 90, 0, false, true, {0, 0, 1}, {0, -1, 0}},
      {"left, leftwards: back about the vertical", -90, 0, true, false, {1, 0, 0}, {0, 0, -1}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    vec3_t f = c.front, g = c.right;
    c.turn(f, g, r.dx, r.dy, r.left, r.middle);
    // The drag's angle is single precision.
    expect_vec(f, r.front, 1e-6);
    expect_vec(g, r.right, 1e-6);
  }
  // After the first turn the scene's front (towards the viewer) shows on the
  // right of the centre, at the centre's depth.
  vec3_t f = c.front, g = c.right;
  c.turn(f, g, 90, 0, true, false);
  c.front = f, c.right = g;
  c.update_matrices(kXscale);
  const vec3_t o = c.project(c.centre), p = c.project(c.centre + vec3_t{0.0, 0.0, 1.0});
  EXPECT_NEAR(p.x - o.x, 4.0, 1e-5);
  EXPECT_NEAR(p.y, o.y, 1e-5);

  // An arrow key's pan moves the scene right by 2 cm, the centre the
  // matrices show (not a newer one) left along the view's right, now world z.
  c.centre = {7.0, 7.0, 7.0};
  view_step pan;
  pan.right = 2.0;
  vec3_t f2 = c.front, g2 = c.right;
  c.step(pan, f2, g2);
  expect_vec(c.centre, {1.0, 2.0, 1.0}, 1e-6);
  expect_vec(f2, {-1.0, 0.0, 0.0}, 1e-6);
  expect_vec(g2, {0.0, 0.0, 1.0}, 1e-6);
}

TEST(OutlineCamera, ZoomIsHeldWithinAThousandTimesTheFit) {
  outline_camera c = small_scene(40);
  // A 200 x 100 window fits the scene at 1.5 x min(200, 100) x 0.5 / 10.
  EXPECT_DOUBLE_EQ(c.fit_zoom(200, 100, kXscale), 7.5);
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  struct row {
    int32_t wf, hf;
    double zoom, want;
  };
  const row rows[] = {
      {200, 100, 20.0, 20.0}, {200, 100, 1e9, 7500.0}, {200, 100, 1e-9, 0.0075}, {200, 100, 0.0, 7.5},
      {200, 100, -3.0, 7.5},  {200, 100, nan, 7.5},    {200, 100, inf, 7.5},     {0, 0, 20.0, 20.0},
      {0, 0, 0.0, 1.0},       {0, 0, nan, 1.0},
  };
  for (const row& r : rows)
    EXPECT_DOUBLE_EQ(c.bounded_zoom(r.zoom, r.wf, r.hf, kXscale), r.want) << r.wf << "x" << r.hf << " " << r.zoom;
}

TEST(OutlineCamera, PanningMovesTheSceneWithThePointer) {
  // 10 cm at 20 pixels a centimetre: 200 pixels, wider than the window of
  // 150 but lower than its 300.
  outline_camera c;
  c.zoom = 1.0;
  c.extent = 10.0;
  c.width = 150, c.height = 300;
  c.viewport[2] = 150, c.viewport[3] = 300;
  c.angle = 0;
  const double xscale = 0.05;
  c.set_scroll_point(2.0, -1.0, xscale);  // clamped to the right end, top
  EXPECT_EQ(c.scroll_x, 50);
  EXPECT_EQ(c.scroll_point[0], 1.0);
  EXPECT_EQ(c.scroll_point[1], 0.0);
  c.set_scroll_point(0.5, 0.5, xscale);
  EXPECT_EQ(c.scroll_x, 25);
  EXPECT_EQ(c.scroll_y, 0);
  c.update_matrices(xscale);
  const vec3_t before = c.project(c.centre);

  ASSERT_TRUE(c.pan(10.0, 7.0, xscale));
  EXPECT_EQ(c.scroll_x, 15);
  EXPECT_NEAR(c.scroll_point[0], 0.3, 1e-7);
  EXPECT_EQ(c.scroll_y, 0);
  EXPECT_EQ(c.scroll_point[1], 0.5);
  c.update_matrices(xscale);
  const vec3_t after = c.project(c.centre);
  EXPECT_NEAR(after.x - before.x, 10.0, 1e-9);
  EXPECT_NEAR(after.y, before.y, 1e-9);

  // A scene smaller than the window both ways does not move.
  c.width = c.height = 400;
  EXPECT_FALSE(c.pan(10.0, 7.0, xscale));
  EXPECT_EQ(c.scroll_x, 15);
}

TEST(OutlineCamera, UnprojectingAProjectedPointGivesThePointBack) {
  const vec3_t points[] = {{0.0, 0.0, 0.0}, {4.0, -3.0, 2.0}, {-12.0, 6.5, -9.0}, {20.0, 15.0, 1.0}};
  for (int32_t angle : {0, 40}) {
    SCOPED_TRACE(angle);
    // A scene of 60 cm at 4 pixels a centimetre, scrolled, seen obliquely.
    outline_camera c;
    c.zoom = 2.0;
    c.extent = 60.0;
    c.width = 333, c.height = 200;
    c.viewport[2] = 333, c.viewport[3] = 200;
    c.scroll_x = 30, c.scroll_y = 12;
    c.angle = angle;
    c.centre = {2.0, 1.0, -1.0};
    c.front = vec3_normalise({0.1, 0.3, 1.0});
    c.right = vec3_normalise(vec3_cross({0.0, 1.0, 0.0}, c.front));
    c.update_matrices(kXscale);
    for (const vec3_t& p : points) {
      const vec3_t w = c.project(p);
      EXPECT_GT(w.z, 0.0);
      EXPECT_LT(w.z, 1.0);
      expect_vec(c.unproject(w.x, w.y, w.z), p, 1e-9);
    }
  }
}

}  // namespace test_outline_camera
