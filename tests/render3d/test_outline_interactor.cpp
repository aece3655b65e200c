// The 3D view's interactor without a display: a scripted host stands in for
// the window, the tests send mouse and key events and read the camera, the
// scene state and the resources.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <wx/defs.h>

#include "registry/app_types.h"
#include "registry/res_values.h"
#include "registry/resource_table.h"
#include "render3d/outline_interactor.h"
#include "tools/headless_session.h"

namespace test_outline_interactor {

constexpr double kPi = 3.141592653589793;
constexpr double XS = 0.05, YS = 0.05;  // cm per pixel
constexpr int32_t CW = 200, CH = 100;   // client area

class scripted_host : public outline_interactor_host {
 public:
  int repaints = 0, focus = 0, relayouts = 0;
  std::vector<int32_t> selected;  // tools selected, in order
  int32_t tool = 0;               // the toolbar's tool
  std::vector<wxString> answers;  // the text dialogs' answers, in order; Cancel when none is left
  std::vector<wxString> captions;

  bool read_depth(int32_t, int32_t, float&) override { return false; }
  bool frame_world(int32_t, matrix4_t&) const override { return false; }
  void repaint() override { ++repaints; }
  void take_focus() override { ++focus; }
  void client_size(int32_t& w, int32_t& h) const override { w = CW, h = CH; }
  double bounded_zoom(double z) const override { return z; }
  void find_centre_of_gravity() override {}
  void update_view_size() override { ++relayouts; }
  bool scroll_bar(bool, int32_t&, int32_t&) override { return false; }
  void scroll_thumb_track(bool, int32_t) override {}
  int32_t select_tool(int32_t n) override {
    selected.push_back(n);
    const int32_t previous = tool;
    tool = n;
    return previous == n ? -1 : previous;
  }
  bool enter_text(const wxString& caption, const wxString&, wxString& text) override {
    captions.push_back(caption);
    if (answers.empty()) return false;
    text = answers.front();
    answers.erase(answers.begin());
    return true;
  }
  int choose(const wxString&, const wxString&, const std::vector<wxString>&) override { return -1; }
  void delete_objects(const std::vector<int32_t>&) override {}
  bool measure_thickness(const probe_measurement&, double) override { return false; }
};

outline_mouse_event button(int32_t x, int32_t y, int32_t pressed, int32_t released) {
  outline_mouse_event e;
  e.x = x, e.y = y;
  e.pressed = pressed, e.released = released;
  e.left = pressed == 1, e.middle = pressed == 2, e.right = pressed == 3;
  return e;
}

outline_mouse_event drag(int32_t x, int32_t y, int32_t held) {
  outline_mouse_event e;
  e.x = x, e.y = y;
  e.motion = true;
  e.left = held == 1, e.middle = held == 2, e.right = held == 3;
  return e;
}

outline_key_event key(int code, bool shift = false, bool control = false) {
  outline_key_event e;
  e.code = code, e.shift = shift, e.control = control;
  return e;
}

class OutlineInteractor : public ::testing::Test {
 protected:
  void SetUp() override {
    resource_table_t& t = *resource_table;
    t.RES_XSCALE->write(XS);
    t.RES_YSCALE->write(YS);
    t.RES_USE_SCROLLBARS->write(false);
    t.RES_CURSOR_MOVEMENT->write(2);
    t.RES_MOUSE_RIGHT_OVERRIDE->write(0);
    t.RES_MOUSE_MIDDLE_OVERRIDE->write(0);
    t.RES_TOOL->write(static_cast<tool_selection_t>(0));
    double front[3] = {0, 0, 1}, right[3] = {1, 0, 0};
    ASSERT_TRUE(outline_interactor::set_orientation(front, right));
    camera_.width = CW, camera_.height = CH;
    camera_.extent = 10.0;
    camera_.zoom = 1.0;
    camera_.update_matrices(XS);
  }
  void TearDown() override { outline_interactor::forget_override_tool(); }

  headless_session session_;
  outline_camera camera_;
  outline_scene_state scene_;
  scripted_host host_;
  outline_interactor input_{camera_, scene_, host_};
};

TEST_F(OutlineInteractor, LeftDragTurnsTheViewAndRightDragPansTheCamera) {
  input_.on_mouse(button(100, 50, 1, 0));
  EXPECT_TRUE(input_.dragging());
  input_.on_mouse(drag(110, 50, 1));
  // Ten pixels to the right turn the scene ten degrees about the view's up:
  // the front swings from +z towards -x.
  double f[3], r[3];
  outline_interactor::get_orientation(f, r);
  const double a = 10.0 * kPi / 180.0;
  EXPECT_NEAR(f[0], -std::sin(a), 1e-9);
  EXPECT_NEAR(f[1], 0.0, 1e-9);
  EXPECT_NEAR(f[2], std::cos(a), 1e-9);
  EXPECT_NEAR(r[0], std::cos(a), 1e-9);
  EXPECT_NEAR(r[2], std::sin(a), 1e-9);
  input_.on_mouse(button(110, 50, 0, 1));
  EXPECT_FALSE(input_.dragging());

  // A scene of 10 cm at 20 pixels a centimetre (zoom 1 at 0.05 cm a pixel)
  // is 200 pixels wide: it fits across but not the 100 rows, so a pan moves
  // only the vertical offset, by the pointer's motion.
  const int repaints = host_.repaints;
  scene_.matrices_pending = false;
  input_.on_mouse(button(100, 50, 3, 0));
  input_.on_mouse(drag(70, 20, 3));
  EXPECT_EQ(camera_.scroll_x, 0);
  EXPECT_EQ(camera_.scroll_y, 30);
  EXPECT_NEAR(camera_.scroll_point[1], 30.0 / (200 - 100), 1e-6);
  EXPECT_TRUE(scene_.matrices_pending);
  EXPECT_GT(host_.repaints, repaints);
  input_.on_mouse(button(70, 20, 0, 3));
  EXPECT_FALSE(input_.dragging());
}

TEST_F(OutlineInteractor, ZoomDragScalesThePressZoomAndAStillClickRelaysTheView) {
  resource_table_t& t = *resource_table;
  t.RES_TOOL->write(static_cast<tool_selection_t>(6));
  t.RES_OUTLINE_ZOOM->write(2.0);
  camera_.zoom = 2.0;
  input_.on_mouse(button(100, 50, 1, 0));
  input_.on_mouse(drag(200, 50, 1));  // 100 pixels right double the zoom
  EXPECT_DOUBLE_EQ(t.RES_OUTLINE_ZOOM->read(), 4.0);
  input_.on_mouse(drag(50, 50, 1));  // 50 left of the press: two thirds of it
  EXPECT_DOUBLE_EQ(t.RES_OUTLINE_ZOOM->read(), 2.0 / 1.5);
  const int relayouts = host_.relayouts;
  input_.on_mouse(button(50, 50, 0, 1));
  EXPECT_EQ(host_.relayouts, relayouts + 1);
  EXPECT_FALSE(input_.dragging());
}

TEST_F(OutlineInteractor, ButtonOverrideHoldsItsToolUntilTheRelease) {
  resource_table->RES_MOUSE_MIDDLE_OVERRIDE->write(3);  // the third tool, number 2
  input_.on_mouse(button(10, 10, 2, 0));
  ASSERT_EQ(host_.selected, std::vector<int32_t>({2}));
  EXPECT_EQ(outline_interactor::override_tool(), 0);
  input_.on_mouse(button(10, 10, 0, 2));
  EXPECT_EQ(host_.selected, std::vector<int32_t>({2, 0}));
  EXPECT_EQ(outline_interactor::override_tool(), -1);
  EXPECT_EQ(host_.focus, 2);
}

TEST_F(OutlineInteractor, KeysSetTheCameraAndLeaveMenuShortcuts) {
  resource_table_t& t = *resource_table;
  // Control or Alt with a letter is the menu's.
  EXPECT_FALSE(input_.on_key(key('C', false, true)));
  EXPECT_FALSE(input_.on_key(key('X')));
  EXPECT_TRUE(host_.captions.empty());

  host_.answers = {"1, 2; 3"};
  EXPECT_TRUE(input_.on_key(key('c')));
  ASSERT_EQ(host_.captions.size(), 1u);
  EXPECT_EQ(host_.captions[0], "Centre of gravity in 3D window");
  EXPECT_EQ(camera_.centre.x, 1.0);
  EXPECT_EQ(camera_.centre.y, 2.0);
  EXPECT_EQ(camera_.centre.z, 3.0);

  EXPECT_TRUE(input_.on_key(key('l')));
  EXPECT_TRUE(scene_.wireframe);

  // Control+Up pans up by the cursor movement at the mean pixel size: the
  // centre moves down along the view's up (+y), from the centre the
  // matrices were made with (the origin).
  const double d = (XS + YS) * 0.5 * t.RES_CURSOR_MOVEMENT->read();
  scene_.matrices_pending = false;
  EXPECT_TRUE(input_.on_key(key(WXK_UP, false, true)));
  EXPECT_NEAR(camera_.centre.x, 0.0, 1e-12);
  EXPECT_NEAR(camera_.centre.y, -d, 1e-12);
  EXPECT_NEAR(camera_.centre.z, 0.0, 1e-12);
  EXPECT_TRUE(scene_.matrices_pending);
}

}  // namespace test_outline_interactor
