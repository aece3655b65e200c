// The 3D view's sweeps, surface curves and object replacement without a
// display: a scripted host maps world to window orthographically (100 pixels
// a centimetre, looking down -z), reports the drawn depth of analytic
// spheres, and answers the dialogs.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "common/log_capture.h"
#include "data/objects.h"
#include "models/wrl_object.h"
#include "registry/res_values.h"
#include "registry/resource_table.h"
#include "render3d/outline_edit.h"
#include "surfaces/surface_interp.h"
#include "tools/headless_session.h"
#include "outline_meshes.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double XS = 0.05, YS = 0.05;  // cm per pixel
constexpr int FW = 64, FH = 32;         // frame size in pixels
constexpr double kFrameStep = 4.0;      // frame f lies at x = 4f cm, in the plane z = 0

struct sphere_shape {
  vec3_t c;
  double r;
};

class scripted_host : public outline_edit_host {
 public:
  std::vector<sphere_shape> drawn;  // what the depth buffer shows
  bool volume = false;
  double radius = 0.02;
  int32_t frames_with_position = 2;
  std::function<int(const wxString&, const wxString&, const std::vector<wxString>&)> on_choose;
  std::function<bool(wxString&)> on_text;
  std::vector<std::vector<int32_t>> deletions;
  std::vector<wxString> captions, messages;
  std::vector<std::vector<wxString>> offered;
  std::vector<vec3_t> landmark_erasures;
  int repaints = 0;
  std::vector<int32_t> reloads, appearances;

  // The window point of a world point: x right, y down.
  static vec2_t window(double x, double y) { return {200.0 + 100.0 * x, 200.0 - 100.0 * y}; }

  bool click_to_world(vec3_t& out, double x, double y, double depth) override {
    const double wx = (x - 200.0) / 100.0, wy = (200.0 - y) / 100.0;
    if (depth == -1.0) {
      double z = -1e300;
      for (const sphere_shape& s : drawn) {
        const double q = s.r * s.r - (wx - s.c.x) * (wx - s.c.x) - (wy - s.c.y) * (wy - s.c.y);
        if (q >= 0) z = std::max(z, s.c.z + std::sqrt(q));
      }
      if (z == -1e300) return false;
      out = {wx, wy, z};
      return true;
    }
    out = {wx, wy, 10.0 - 20.0 * depth};
    return true;
  }
  vec2_t world_to_window(const vec3_t& p) const override { return window(p.x, p.y); }
  bool frame_world(int32_t frame, matrix4_t& world) const override {
    if (frame >= frames_with_position) return false;
    matrix4_identity(world);
    world[12] = kFrameStep * frame;
    return true;
  }
  double pick_radius() const override { return radius; }
  bool volume_page() const override { return volume; }
  bool erase_landmark(const vec3_t& p) override {
    landmark_erasures.push_back(p);
    return false;
  }
  void repaint(bool) override { ++repaints; }
  void surface_reload(int32_t o) override { reloads.push_back(o); }
  void surface_appearance(int32_t o) override { appearances.push_back(o); }
  int choose(const wxString& caption, const wxString& message, const std::vector<wxString>& choices) override {
    captions.push_back(caption);
    messages.push_back(message);
    offered.push_back(choices);
    return on_choose ? on_choose(caption, message, choices) : -1;
  }
  bool enter_text(const wxString&, const wxString&, wxString& text) override { return on_text && on_text(text); }
  void delete_objects(const std::vector<int32_t>& objects) override { deletions.push_back(objects); }
};


// The summed area of a mesh's triangles.
double mesh_area(const surface_interp& s) {
  double a = 0.0;
  for (int32_t i = 0; i < s.mesh.n_triangles; ++i) {
    const surface_triangle& t = s.mesh.triangles[i];
    const surface_point &A = s.mesh.points[t.a], &B = s.mesh.points[t.b], &C = s.mesh.points[t.c];
    const vec3_t u{B.x - A.x, B.y - A.y, B.z - A.z}, v{C.x - A.x, C.y - A.y, C.z - A.z};
    a += 0.5 * vec3_length(vec3_cross(u, v));
  }
  return a;
}

contour_t segment(double x0, double y0, double x1, double y1) {
  contour_t c;
  c.vertices = {{x0, y0}, {x1, y1}};
  return c;
}

// The window point of a frame pixel.
vec2_t frame_pixel_window(int frame, double px, double py) {
  return scripted_host::window(kFrameStep * frame + px * XS, py * YS);
}

class OutlineEdit : public ::testing::Test {
 protected:
  void SetUp() override {
    resource_table_t& t = *resource_table;
    t.RES_XSCALE->write(XS);
    t.RES_YSCALE->write(YS);
    t.RES_BUF_WIDTH->write(FW);
    t.RES_BUF_HEIGHT->write(FH);
    t.RES_BUF_FRAMES->write(2);
    t.RES_SEE_DRAW->write(true);
    t.RES_SEE_MARK->write(false);
    t.CURRENT_MAX_OBJECTS->write(12);
    t.RES_MOUSE_SENSITIVITY->write(5);
  }
  contour_object* objects() { return resource_table->RES_OBJECT->read(); }
  curve_set& curves() { return *resource_table->RES_CURVE->read(); }
  contour_t& contour(int object, int frame, size_t k) { return objects()[object].find_frame(frame)->contours[k]; }

  void press(int x, int y) {
    last_ = {double(x), double(y)};
    editor_.erase_press(x, y);
  }
  void press(const vec2_t& p) { press(int(std::lround(p.x)), int(std::lround(p.y))); }
  void move(const vec2_t& p) {
    last_ = p;
    editor_.motion(int(std::lround(p.x)), int(std::lround(p.y)));
  }
  // The button up (or the pointer leaving) where the last event left the pointer, or at p.
  void release(bool leaving) { release_at(last_, leaving); }
  void release_at(const vec2_t& p, bool leaving) {
    editor_.release(int(std::lround(p.x)), int(std::lround(p.y)), leaving);
  }
  // A press at from and motions of at most 10 pixels to to.
  void sweep(const vec2_t& from, const vec2_t& to) {
    press(from);
    const int steps = int(std::ceil(std::max(std::fabs(to.x - from.x), std::fabs(to.y - from.y)) / 10.0));
    for (int i = 1; i <= steps; ++i) move(from + (to - from) * (double(i) / steps));
  }

  headless_session session_;
  scripted_host host_;
  std::vector<int32_t> selection_, faded_;
  bool contours_selected_ = false, editing_curve_ = false;
  vec2_t last_{0.0, 0.0};
  curve_t edit_curve_;
  outline_editor editor_{host_, outline_edit_marks{selection_, contours_selected_, faded_, edit_curve_, editing_curve_}};
};

// ---- sweeps ------------------------------------------------------------------------

TEST(SweepSquare, APressTestsHalfTheSensitivityAndAMotionTheSegmentsSquare) {
  struct row {
    double x, y, px, py;
    bool previous;
    double cx, cy, tol;
  };
  const row rows[] = {
      {100, 50, -1, -1, false, 100, 50, 2.5},  // a press alone
      {140, 50, 100, 50, true, 120, 50, 22.5},  // 40 px right: side 45
      {100, 90, 100, 50, true, 100, 70, 22.5},  // 40 px down
      {130, 90, 100, 50, true, 115, 70, 22.5},  // 30 right, 40 down: the larger counts
      {100, 50, 100, 50, true, 100, 50, 2.5},  // a motion without movement
  };
  for (const row& r : rows) {
    const sweep_window w = sweep_square(r.x, r.y, r.px, r.py, r.previous, 5.0);
    EXPECT_DOUBLE_EQ(w.centre.x, r.cx);
    EXPECT_DOUBLE_EQ(w.centre.y, r.cy);
    EXPECT_DOUBLE_EQ(w.tolerance, r.tol);
  }
}

TEST_F(OutlineEdit, APressAloneCollectsContoursWithinHalfTheSensitivity) {
  // A horizontal contour on frame 0 from pixel (10, 10) to (30, 10): window
  // y 150 from x 250 to 350.
  const vec2_t a = frame_pixel_window(0, 10, 10), b = frame_pixel_window(0, 30, 10);
  ASSERT_DOUBLE_EQ(a.y, b.y);
  struct row {
    double dy;
    bool picked;
  };
  for (const row& r : {row{2.0, true}, row{-2.0, true}, row{3.0, false}, row{-3.0, false}}) {
    objects()[0].reset();
    contour_t c = segment(10, 10, 30, 10);
    c.values = {1.0, 2.0};  // a mark of the image views
    objects()[0].add_contour(0, c);
    selection_.clear();
    press(int((a.x + b.x) / 2), int(a.y + r.dy));
    EXPECT_TRUE(editor_.selecting_contours());
    EXPECT_EQ(contours_selected_, r.picked) << r.dy;
    EXPECT_EQ(selection_, r.picked ? std::vector<int32_t>({0, 0, 0}) : std::vector<int32_t>()) << r.dy;
    // A contour not picked loses its marks.
    EXPECT_EQ(contour(0, 0, 0).values.empty(), !r.picked) << r.dy;
    release(true);
    EXPECT_FALSE(editor_.selecting_contours());
  }
}

TEST_F(OutlineEdit, AFortyPixelMotionTestsAFortyFivePixelSquareAroundItsMidpoint) {
  // A vertical contour at window x = 270 (pixel column 14 of frame 0).
  const vec2_t top = frame_pixel_window(0, 14, 30), bottom = frame_pixel_window(0, 14, 0);
  struct row {
    double from_x, to_x;
    bool picked;
  };
  // A motion of 40 pixels along y = 150 from from_x to to_x: the square's
  // centre is the midpoint, its half side 22.5; where the motion ends does
  // not count.
  const double cx = top.x;
  for (const row& r : {row{cx - 42, cx - 2, true}, row{cx - 43, cx - 3, false}, row{cx + 42, cx + 2, true},
                       row{cx + 43, cx + 3, false}}) {
    objects()[1].reset();
    objects()[1].add_contour(0, segment(14, 0, 14, 30));
    selection_.clear();
    ASSERT_LT(top.y, 150);
    ASSERT_GT(bottom.y, 150);
    editor_.start_contour_sweep(int(r.from_x), 150);
    EXPECT_FALSE(contours_selected_);
    editor_.motion(int(r.to_x), 150);
    EXPECT_EQ(contours_selected_, r.picked) << r.from_x;
    release(true);
  }
}

TEST_F(OutlineEdit, ReassigningMovesOnlyOtherObjectsContoursAndDeletesExactlyTheChangedSurfaces) {
  contour_object* o = objects();
  // Frame 0: objects 0 and 2 each have a contour under the sweep, object 0 a
  // second one away from it. Frame 1: object 1 has one under the sweep.
  o[0].add_contour(0, segment(10, 10, 10, 20));
  o[0].add_contour(0, segment(60, 28, 62, 28));
  o[2].add_contour(0, segment(12, 10, 12, 20));
  o[1].add_contour(1, segment(10, 10, 10, 20));
  // Object 3 has a surface and contours never measured (area -1): untouched, it keeps it.
  o[3].add_contour(1, segment(50, 5, 55, 5));
  ASSERT_EQ(o[3].find_frame(1)->area, -1.0);
  surface_interp* kept = new surface_interp(3);
  resource_table->RES_SURFACE[3]->write(kept);

  // Sweep from frame 0 across to frame 1 along pixel row 15.
  const vec2_t start = frame_pixel_window(0, 8, 15), across = frame_pixel_window(0, 14, 15);
  sweep(start, frame_pixel_window(1, 11, 15));
  ASSERT_TRUE(contours_selected_);
  ASSERT_EQ(selection_.size(), 9u);

  // The dialog: delete, then one entry per object; re-assign to object 2.
  const int cont = resource_table->CONT->counter();
  host_.on_choose = [&](const wxString&, const wxString&, const std::vector<wxString>& c) {
    // The pointer leaving the window while the dialog is open ends nothing.
    release(true);
    EXPECT_TRUE(editor_.selecting_contours());
    EXPECT_EQ(c.size(), 13u);
    EXPECT_EQ(c[0], "Permanently delete them");
    EXPECT_EQ(c[3], wxString::Format("Re-assign them all to %s", o[2].name));
    return 3;
  };
  release(false);
  EXPECT_EQ(host_.captions.back(), "Contour group operation");
  EXPECT_EQ(host_.messages.back(), "What do you want to do with these contours?");
  EXPECT_FALSE(editor_.selecting_contours());
  EXPECT_FALSE(contours_selected_);
  EXPECT_TRUE(selection_.empty());
  EXPECT_GT(resource_table->CONT->counter(), cont);

  // Object 0 keeps only its far contour; object 1's emptied entry is gone.
  ASSERT_EQ(o[0].frames.size(), 1u);
  ASSERT_EQ(o[0].find_frame(0)->contours.size(), 1u);
  EXPECT_EQ(o[0].find_frame(0)->contours[0].vertices[0].x, 60);
  EXPECT_TRUE(o[1].frames.empty());
  // Object 2 keeps its own contour once and receives the others on their frames.
  ASSERT_EQ(o[2].find_frame(0)->contours.size(), 2u);
  EXPECT_EQ(o[2].find_frame(0)->contours[0].vertices[0].x, 12);
  EXPECT_EQ(o[2].find_frame(0)->contours[1].vertices[0].x, 10);
  ASSERT_NE(o[2].find_frame(1), nullptr);
  ASSERT_EQ(o[2].find_frame(1)->contours.size(), 1u);
  EXPECT_EQ(o[2].find_frame(1)->contours[0].vertices[1].y, 20);
  EXPECT_EQ(resource_table->RES_SURFACE[3]->read(), kept);

  // Re-assigning to an object with a surface deletes that surface.
  o[4].add_contour(0, segment(10, 10, 10, 20));
  press(start);
  move(across);
  ASSERT_TRUE(contours_selected_);
  host_.on_choose = [](const wxString&, const wxString&, const std::vector<wxString>&) { return 4; };
  release(false);
  EXPECT_EQ(resource_table->RES_SURFACE[3]->read(), nullptr);
  EXPECT_EQ(o[3].find_frame(0)->contours.size(), 3u);
  EXPECT_EQ(o[3].find_frame(1)->contours.size(), 1u);
}

TEST_F(OutlineEdit, DeletingRemovesExactlyTheSelectedContoursAndCancelChangesNothing) {
  contour_object* o = objects();
  for (int j = 0; j < 3; ++j) {
    o[j].add_contour(0, segment(10 + 2 * j, 10, 10 + 2 * j, 20));  // under the sweep
    o[j].add_contour(0, segment(40, 2 + 5 * j, 45, 2 + 5 * j));    // away from it
  }
  const vec2_t from = frame_pixel_window(0, 8, 15), to = frame_pixel_window(0, 16, 15);
  // Cancel first: nothing changes, the marks go.
  o[0].find_frame(0)->contours[1].values = {1, 1};
  press(from);
  move(to);
  ASSERT_EQ(selection_.size(), 9u);
  const int cont = resource_table->CONT->counter();
  release(false);
  EXPECT_EQ(resource_table->CONT->counter(), cont);
  for (int j = 0; j < 3; ++j) EXPECT_EQ(o[j].find_frame(0)->contours.size(), 2u);
  EXPECT_TRUE(o[0].find_frame(0)->contours[1].values.empty());
  // Then "Permanently delete them".
  press(from);
  move(to);
  host_.on_choose = [](const wxString&, const wxString&, const std::vector<wxString>&) { return 0; };
  release(false);
  for (int j = 0; j < 3; ++j) {
    ASSERT_EQ(o[j].find_frame(0)->contours.size(), 1u) << j;
    EXPECT_EQ(o[j].find_frame(0)->contours[0].vertices[0].y, 2 + 5 * j);
  }
}

TEST_F(OutlineEdit, ASweepOverTwoSurfacesHandsBothObjectsOverAndLeavingCancels) {
  resource_table_t& t = *resource_table;
  t.RES_BUF_FRAMES->write(0);
  t.RES_SURFACE[5]->write(uv_sphere(5, {-1.0, 0.0, 0.0}, 0.5));
  t.RES_SURFACE[7]->write(uv_sphere(7, {1.0, 0.0, 0.0}, 0.5));
  host_.drawn = {{{-1.0, 0.0, 0.0}, 0.5}, {{1.0, 0.0, 0.0}, 0.5}};
  for (int pass = 0; pass < 2; ++pass) {
    // On empty space: a contour sweep, which becomes an object sweep on the first surface.
    press(scripted_host::window(0.0, 0.0));
    EXPECT_TRUE(editor_.selecting_contours());
    move(scripted_host::window(-1.0, 0.0));
    EXPECT_TRUE(editor_.selecting_objects());
    EXPECT_FALSE(editor_.selecting_contours());
    move(scripted_host::window(-0.9, 0.1));  // the same surface again adds nothing
    move(scripted_host::window(1.0, 0.1));
    EXPECT_EQ(faded_, std::vector<int32_t>({5, 7}));
    release(pass == 1);
    EXPECT_TRUE(faded_.empty());
    EXPECT_FALSE(editor_.selecting_objects());
  }
  // Only the release handed them over; leaving did not.
  ASSERT_EQ(host_.deletions.size(), 1u);
  EXPECT_EQ(host_.deletions[0], std::vector<int32_t>({5, 7}));
  // A press on a surface starts an object sweep at once; not on the Volume page.
  press(scripted_host::window(1.0, 0.0));
  EXPECT_EQ(faded_, std::vector<int32_t>({7}));
  release(false);
  host_.volume = true;
  press(scripted_host::window(1.0, 0.0));
  EXPECT_FALSE(editor_.selecting_objects());
  EXPECT_TRUE(faded_.empty());
  EXPECT_EQ(host_.deletions.size(), 2u);
}

// A busy program gets the motions of a fast sweep only in part (the
// toolkit passes one motion on until it is asked for more); the release
// still says where the pointer went.
TEST_F(OutlineEdit, ASweepRunsOnToWhereTheButtonCameUp) {
  contour_object* o = objects();
  o[0].add_contour(0, segment(10, 10, 10, 20));
  o[1].add_contour(1, segment(10, 10, 10, 20));
  // Leaving the window at a point beyond the last motion cancels and picks nothing.
  press(frame_pixel_window(0, 8, 15));
  move(frame_pixel_window(0, 12, 15));
  release_at(frame_pixel_window(1, 12, 15), true);
  EXPECT_TRUE(host_.captions.empty());
  EXPECT_TRUE(selection_.empty());
  // Released there: the contour of frame 1, which no motion reached, is collected too.
  std::vector<int32_t> offered;
  host_.on_choose = [&](const wxString&, const wxString&, const std::vector<wxString>&) {
    offered = selection_;
    return 3;  // re-assign them all to object 2
  };
  press(frame_pixel_window(0, 8, 15));
  move(frame_pixel_window(0, 12, 15));
  ASSERT_EQ(selection_, (std::vector<int32_t>{0, 0, 0}));  // frame 0, object 0, contour 0
  release_at(frame_pixel_window(1, 12, 15), false);
  EXPECT_EQ(offered, (std::vector<int32_t>{0, 0, 0, 1, 1, 0}));
  EXPECT_TRUE(o[0].frames.empty());
  EXPECT_TRUE(o[1].frames.empty());
  ASSERT_NE(o[2].find_frame(0), nullptr);
  ASSERT_NE(o[2].find_frame(1), nullptr);
  // An object sweep likewise: pressed on empty space, released over a surface.
  resource_table->RES_BUF_FRAMES->write(0);
  resource_table->RES_SURFACE[7]->write(uv_sphere(7, {1.0, 0.0, 0.0}, 0.5));
  host_.drawn = {{{1.0, 0.0, 0.0}, 0.5}};
  press(scripted_host::window(-1.0, 0.0));
  EXPECT_TRUE(editor_.selecting_contours());
  release_at(scripted_host::window(1.0, 0.0), false);
  ASSERT_EQ(host_.deletions.size(), 1u);
  EXPECT_EQ(host_.deletions[0], std::vector<int32_t>({7}));
}

TEST_F(OutlineEdit, LeavingTheWindowCancelsAContourSweepWithoutADialog) {
  objects()[0].add_contour(0, segment(10, 10, 10, 20));
  press(frame_pixel_window(0, 8, 15));
  move(frame_pixel_window(0, 12, 15));
  ASSERT_TRUE(contours_selected_);
  release(true);
  EXPECT_TRUE(host_.captions.empty());
  EXPECT_FALSE(contours_selected_);
  EXPECT_TRUE(selection_.empty());
  EXPECT_EQ(objects()[0].find_frame(0)->contours.size(), 1u);
  // Objects shown as surfaces are not swept; frames without a position neither.
  resource_table->RES_SURFACE[0]->write(new surface_interp(0));
  objects()[1].add_contour(1, segment(10, 10, 10, 20));
  host_.frames_with_position = 1;
  press(frame_pixel_window(0, 8, 15));
  move(frame_pixel_window(0, 12, 15));
  move(frame_pixel_window(1, 12, 15));
  EXPECT_FALSE(contours_selected_);
  release(false);
  EXPECT_TRUE(host_.captions.empty());
}

// ---- surface curves -------------------------------------------------------------------

class OutlineCurves : public OutlineEdit {
 protected:
  void SetUp() override {
    OutlineEdit::SetUp();
    resource_table->RES_BUF_FRAMES->write(0);
    curves().curves.clear();
    sphere_ = uv_sphere(0, {0, 0, 0}, 1.0);
    resource_table->RES_SURFACE[0]->write(sphere_);
    host_.drawn = {{{0, 0, 0}, 1.0}};
    objects()[0].opacity = 0.6;
  }
  void click(double x, double y) {
    const vec2_t w = scripted_host::window(x, y);
    editor_.draw_press(int(std::lround(w.x)), int(std::lround(w.y)));
    release_at(w, false);
  }
  void erase_click(double x, double y) {
    const vec2_t w = scripted_host::window(x, y);
    editor_.erase_press(int(std::lround(w.x)), int(std::lround(w.y)));
    release_at(w, false);
  }
  surface_interp* sphere_ = nullptr;
};

TEST_F(OutlineCurves, ClicksBuildACurveThatClosesNearItsFirstPointAndStaysOpenNearItsLast) {
  struct row {
    double y0, last_x, last_y;
    bool closed;
    const char* name;
  };
  // Three clicks, then one near the first point (0.5, y0) or near the last
  // (-0.5, y0); the second curve lies apart from the first.
  for (const row& r : {row{0.0, 0.51, 0.01, true, "Curve 0"}, row{-0.6, -0.51, -0.59, false, "Curve 1"}}) {
    const int raised = resource_table->CURVE->counter();
    click(0.5, r.y0);
    EXPECT_NEAR(objects()[0].opacity, 0.48, 1e-12);  // 0.8 of its opacity while drawn
    EXPECT_EQ(edit_curve_.object, 0);
    click(0.0, r.y0 + 0.5);
    click(-0.5, r.y0);
    EXPECT_EQ(edit_curve_.points.size(), 3u);
    EXPECT_EQ(resource_table->CURVE->counter(), raised);
    click(r.last_x, r.last_y);
    ASSERT_FALSE(curves().curves.empty());
    const curve_t& c = curves().curves.back();
    EXPECT_EQ(c.points.size(), 3u);
    EXPECT_EQ(c.closed, r.closed);
    EXPECT_EQ(c.name, r.name);
    EXPECT_EQ(c.object, 0);
    // The points lie on the sphere where the clicks were.
    EXPECT_NEAR(c.points[1].y, r.y0 + 0.5, 0.01);
    EXPECT_NEAR(std::sqrt(c.points[1].x * c.points[1].x + c.points[1].y * c.points[1].y +
                          c.points[1].z * c.points[1].z),
                1.0, 0.02);
    EXPECT_TRUE(edit_curve_.points.empty());
    EXPECT_EQ(edit_curve_.object, -1);
    EXPECT_DOUBLE_EQ(objects()[0].opacity, 0.6);
    EXPECT_GT(resource_table->CURVE->counter(), raised);
    EXPECT_EQ(sphere_->surface_curves.size(), curves().size());
  }
  // A click that misses the edited object's surface adds nothing.
  click(0.2, 0.2);
  click(3.0, 3.0);
  EXPECT_EQ(edit_curve_.points.size(), 1u);
  // A change of any surface gives the curve under construction up.
  editor_.abandon_edit_curve();
  EXPECT_TRUE(edit_curve_.points.empty());
  EXPECT_EQ(edit_curve_.object, -1);
  EXPECT_DOUBLE_EQ(objects()[0].opacity, 0.6);
}

TEST_F(OutlineCurves, AClickOnAnEdgeInsertsAPointThatFollowsThePointerAndTheReleaseReprojects) {
  curve_t c;
  c.object = 0;
  c.name = "Rim";
  c.closed = true;
  for (double a : {0.0, 0.5 * kPi, kPi, 1.5 * kPi}) {
    curve_point p;
    p.x = 0.6 * std::cos(a), p.y = 0.6 * std::sin(a), p.z = 0.8;
    p.nx = p.x, p.ny = p.y, p.nz = p.z;
    c.points.push_back(p);
  }
  curves().add_curve(c, false);
  sphere_->map_curves_to_surface(false);
  // The middle of the closing edge, from the last point back to the first.
  host_.radius = 0.1;
  const vec2_t w = scripted_host::window(0.3, -0.3);
  editor_.draw_press(int(w.x), int(w.y));
  ASSERT_TRUE(editing_curve_);
  EXPECT_EQ(editor_.dragged_curve_point().curve, 0);
  EXPECT_EQ(editor_.dragged_curve_point().point, 0u);
  ASSERT_EQ(curves()[0].points.size(), 5u);
  EXPECT_TRUE(edit_curve_.points.empty());
  // The point follows the pointer over the surface, and stays where it was off it.
  const vec2_t to = scripted_host::window(0.5, -0.5);
  editor_.motion(int(to.x), int(to.y));
  EXPECT_NEAR(curves()[0].points[0].x, 0.5, 0.01);
  EXPECT_NEAR(curves()[0].points[0].y, -0.5, 0.01);
  editor_.motion(390, 390);
  EXPECT_NEAR(curves()[0].points[0].x, 0.5, 0.01);
  const int raised = resource_table->CURVE->counter();
  sphere_->surface_curves.clear();
  release(false);
  EXPECT_FALSE(editing_curve_);
  EXPECT_GT(resource_table->CURVE->counter(), raised);
  ASSERT_EQ(sphere_->surface_curves.size(), 1u);
  EXPECT_DOUBLE_EQ(objects()[0].opacity, 0.6);
  EXPECT_EQ(edit_curve_.object, -1);
  // A click on a point grabs that point.
  const vec2_t on = scripted_host::window(curves()[0].points[2].x, curves()[0].points[2].y);
  editor_.draw_press(int(std::lround(on.x)), int(std::lround(on.y)));
  EXPECT_EQ(editor_.dragged_curve_point().point, 2u);
  EXPECT_EQ(curves()[0].points.size(), 5u);
  release(false);
}

TEST_F(OutlineCurves, TheEraserRemovesPointsAndTheMenuRenamesErasesAndRefusesOpenSplits) {
  log_capture log;
  curve_t c;
  c.object = 0;
  c.closed = false;
  for (double x : {-0.4, 0.0, 0.4}) {
    curve_point p;
    p.x = x, p.y = 0.0, p.z = std::sqrt(1 - x * x);
    c.points.push_back(p);
  }
  c.name = "Open";
  curves().add_curve(c, false);
  c.name = "Other";
  for (curve_point& p : c.points) p.y = 0.5, p.z = std::sqrt(1 - p.x * p.x - 0.25);
  curves().add_curve(c, false);
  sphere_->map_curves_to_surface(false);

  // A click on a point removes it.
  erase_click(0.4, 0.0);
  ASSERT_EQ(curves()[0].points.size(), 2u);
  EXPECT_TRUE(host_.captions.empty());

  // A click on an edge opens the menu. Renaming to the other curve's name is refused.
  host_.on_choose = [](const wxString&, const wxString&, const std::vector<wxString>&) { return 0; };
  host_.on_text = [](wxString& t) {
    EXPECT_EQ(t, "Open");
    t = "Other";
    return true;
  };
  erase_click(-0.2, 0.0);
  EXPECT_EQ(host_.captions.back(), "Surface curve operation");
  EXPECT_EQ(host_.messages.back(), "What do you want to do with this curve?");
  EXPECT_EQ(host_.offered.back(), std::vector<wxString>({"Re-name this curve", "Erase this curve",
                                                         "Split the surface using this curve"}));
  EXPECT_EQ(curves()[0].name, "Open");
  EXPECT_TRUE(log.has(wxLOG_Warning, "Surface curve must have a different name to all other curves for this object."));
  host_.on_text = [](wxString& t) {
    t = "Brim";
    return true;
  };
  erase_click(-0.2, 0.0);
  EXPECT_EQ(curves()[0].name, "Brim");

  // Splitting along the open curve warns and leaves the surface as it was.
  log.clear();
  const int32_t points = sphere_->mesh.n_points;
  host_.on_choose = [](const wxString&, const wxString&, const std::vector<wxString>&) { return 2; };
  erase_click(-0.2, 0.0);
  EXPECT_TRUE(log.has(wxLOG_Warning, "Surface splitting was not successful."));
  EXPECT_EQ(sphere_->mesh.n_points, points);
  EXPECT_FALSE(curves()[0].on_surface);

  // "Erase this curve"; then the other loses its points one by one, and the curve with the last.
  host_.on_choose = [](const wxString&, const wxString&, const std::vector<wxString>&) { return 1; };
  erase_click(-0.2, 0.0);
  ASSERT_EQ(curves().size(), 1u);
  EXPECT_EQ(curves()[0].name, "Other");
  for (double x : {-0.4, 0.0, 0.4}) erase_click(x, 0.5);
  EXPECT_EQ(curves().size(), 0u);
}

TEST_F(OutlineCurves, ASplitSphereGivesTheClickedPartToTheChosenEmptyObject) {
  // The ring of vertices at 45 degrees from the pole, as a closed curve.
  const int nu = 16, nv = 24;
  curve_t ring;
  ring.object = 0;
  ring.closed = true;
  ring.name = "Cut";
  for (int j = 0; j < nv; ++j) {
    const surface_point& v = sphere_->mesh.points[1 + (4 - 1) * nv + j];
    curve_point p;
    p.x = v.x, p.y = v.y, p.z = v.z, p.nx = v.nx, p.ny = v.ny, p.nz = v.nz;
    ring.points.push_back(p);
  }
  // Another, unsplit curve first: any split curve of the object counts.
  curve_t other = ring;
  other.name = "Spare";
  other.closed = false;
  for (curve_point& p : other.points) p.z = -p.z;
  other.points.resize(3);
  curves().add_curve(other, false);
  curves().add_curve(ring, false);
  sphere_->map_curves_to_surface(false);
  const double whole = mesh_area(*sphere_);
  ASSERT_NEAR(whole, 4 * kPi, 0.05 * 4 * kPi);

  // Split through the curve menu: an erase click on an edge of the ring.
  host_.radius = 0.005;
  const double mid = 2 * kPi * 0.5 / nv, r45 = std::sin(kPi / 4) * std::cos(kPi / nv);
  host_.on_choose = [](const wxString&, const wxString&, const std::vector<wxString>&) { return 2; };
  erase_click(r45 * std::cos(mid), r45 * std::sin(mid));
  ASSERT_TRUE(curves()[1].on_surface);
  EXPECT_EQ(sphere_->mesh.n_points, 2 + (nu - 1) * nv + nv);

  // Object 1 has contours and object 2 a surface: neither is offered.
  objects()[1].add_contour(0, segment(1, 1, 2, 2));
  resource_table->RES_SURFACE[2]->write(new surface_interp(2));
  objects()[4].opacity = 0.3;
  host_.on_choose = [](const wxString&, const wxString&, const std::vector<wxString>& c) {
    return c.size() > 1 ? 1 : -1;  // the second empty object, object 4
  };
  const int object_raises = resource_table->OBJECT->counter();
  erase_click(0.1, 0.1);  // inside the cap
  EXPECT_EQ(host_.captions.back(), "Replace object with selection");
  EXPECT_EQ(host_.messages.back(),
            wxString::Format("Which object do you want to replace with %s selection?", objects()[0].name));
  std::vector<wxString> expected;
  for (int k = 3; k < 12; ++k) expected.push_back(wxString::Format("Replace %s with selection", objects()[k].name));
  EXPECT_EQ(host_.offered.back(), expected);
  EXPECT_TRUE(faded_.empty());  // no object sweep began
  surface_interp* cap = resource_table->RES_SURFACE[4]->read();
  ASSERT_NE(cap, nullptr);
  EXPECT_EQ(resource_table->RES_SURFACE[0]->read(), sphere_);
  EXPECT_GT(resource_table->OBJECT->counter(), object_raises);
  EXPECT_DOUBLE_EQ(objects()[4].opacity, 1.0);
  // The cap went: every point of the new surface lies above the cut, none of the rest does.
  const double cut = std::cos(kPi / 4) - 1e-9;
  for (int32_t i = 0; i < cap->mesh.n_points; ++i) EXPECT_GE(cap->mesh.points[i].z, cut);
  for (int32_t i = 0; i < sphere_->mesh.n_points; ++i) EXPECT_LE(sphere_->mesh.points[i].z, cut + 2e-9);
  EXPECT_NEAR(mesh_area(*cap) + mesh_area(*sphere_), whole, 0.01 * whole);
  EXPECT_NEAR(mesh_area(*cap), 2 * kPi * (1 - std::cos(kPi / 4)), 0.05 * 2 * kPi * (1 - std::cos(kPi / 4)));
  EXPECT_EQ(resource_table->RES_WRL_OBJECT->read()->points.size(), 0u);
}

}  // namespace
