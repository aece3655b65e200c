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

outline_key_event key(int code, bool shift = false, bool control = false, bool alt = false) {
  outline_key_event e;
  e.code = code, e.shift = shift, e.control = control, e.alt = alt;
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

// What one key press does to the view: a toggle, a dialog, a turn or a pan
// by one step, nothing (a key of the view that does nothing here), or
// passed on to the menus and the window.
enum class key_effect { passed_on, nothing, cog, pixels, wireframe, dialog, pitch, yaw, roll, pan_up, pan_right };

struct key_case {
  const char* name;
  int code;
  bool shift, control, alt;
  key_effect effect;
  int sign;             // of a turn or pan: +1 or -1
  const char* caption;  // of a dialog
};

// From the default orientation (front +z, right +x, up +y) and the origin:
// a pitch by a tips the front towards -y, a yaw by b swings it towards -x, a
// roll by c turns the right vector towards +y; a pan by n up and m right
// moves the centre by -n along y and -m along x.
struct expected_view {
  double front[3] = {0, 0, 1}, right[3] = {1, 0, 0}, centre[3] = {0, 0, 0};
};

expected_view expected_after(const key_case& c, double r_degrees, double d) {
  expected_view v;
  const double a = c.sign * r_degrees * kPi / 180.0, m = c.sign * d;
  switch (c.effect) {
    case key_effect::pitch:
      v.front[1] = -std::sin(a), v.front[2] = std::cos(a);
      break;
    case key_effect::yaw:
      v.front[0] = -std::sin(a), v.front[2] = std::cos(a);
      v.right[0] = std::cos(a), v.right[2] = std::sin(a);
      break;
    case key_effect::roll:
      v.right[0] = std::cos(a), v.right[1] = std::sin(a);
      break;
    case key_effect::pan_up:
      v.centre[1] = -m;
      break;
    case key_effect::pan_right:
      v.centre[0] = -m;
      break;
    default:
      break;
  }
  return v;
}

// Each key the view takes and a sample of those it leaves: letters with
// Control or Alt are menu shortcuts and mnemonics, other letters and the
// paging keys are not the view's. Guards against a key routed to the wrong
// step or direction and against the view swallowing the menus' keys.
TEST_F(OutlineInteractor, KeyTableAgainstCameraResourcesAndPassingOn) {
  using E = key_effect;
  const key_case cases[] = {
      {"Space", WXK_SPACE, false, false, false, E::cog, 0, nullptr},
      {"G", 'G', false, false, false, E::cog, 0, nullptr},
      {"g", 'g', false, false, false, E::cog, 0, nullptr},
      {"Shift+G", 'G', true, false, false, E::cog, 0, nullptr},
      {"P", 'P', false, false, false, E::pixels, 0, nullptr},
      {"p", 'p', false, false, false, E::pixels, 0, nullptr},
      {"L", 'L', false, false, false, E::wireframe, 0, nullptr},
      {"Shift+l", 'l', true, false, false, E::wireframe, 0, nullptr},
      {"C", 'C', false, false, false, E::dialog, 0, "Centre of gravity in 3D window"},
      {"s", 's', false, false, false, E::dialog, 0, "Scroll point in 3D window"},
      {"V", 'V', false, false, false, E::dialog, 0, "Orientation in 3D window"},
      {"R on the Draw page", 'R', false, false, false, E::nothing, 0, nullptr},
      {"Up", WXK_UP, false, false, false, E::pitch, +1, nullptr},
      {"Down", WXK_DOWN, false, false, false, E::pitch, -1, nullptr},
      {"Left", WXK_LEFT, false, false, false, E::yaw, -1, nullptr},
      {"Right", WXK_RIGHT, false, false, false, E::yaw, +1, nullptr},
      {"Shift+Up", WXK_UP, true, false, false, E::roll, +1, nullptr},
      {"Shift+Down", WXK_DOWN, true, false, false, E::roll, -1, nullptr},
      {"Shift+Left", WXK_LEFT, true, false, false, E::roll, -1, nullptr},
      {"Shift+Right", WXK_RIGHT, true, false, false, E::roll, +1, nullptr},
      {"Ctrl+Up", WXK_UP, false, true, false, E::pan_up, +1, nullptr},
      {"Ctrl+Down", WXK_DOWN, false, true, false, E::pan_up, -1, nullptr},
      {"Ctrl+Left", WXK_LEFT, false, true, false, E::pan_right, -1, nullptr},
      {"Ctrl+Right", WXK_RIGHT, false, true, false, E::pan_right, +1, nullptr},
      {"Ctrl+G", 'G', false, true, false, E::passed_on, 0, nullptr},
      {"Ctrl+P", 'P', false, true, false, E::passed_on, 0, nullptr},
      {"Ctrl+L", 'L', false, true, false, E::passed_on, 0, nullptr},
      {"Ctrl+C", 'C', false, true, false, E::passed_on, 0, nullptr},
      {"Ctrl+S", 'S', false, true, false, E::passed_on, 0, nullptr},
      {"Ctrl+Shift+S", 'S', true, true, false, E::passed_on, 0, nullptr},
      {"Ctrl+V", 'V', false, true, false, E::passed_on, 0, nullptr},
      {"Ctrl+R", 'R', false, true, false, E::passed_on, 0, nullptr},
      {"Ctrl+Space", WXK_SPACE, false, true, false, E::passed_on, 0, nullptr},
      {"Alt+G", 'G', false, false, true, E::passed_on, 0, nullptr},
      {"Alt+p", 'p', false, false, true, E::passed_on, 0, nullptr},
      {"Alt+L", 'L', false, false, true, E::passed_on, 0, nullptr},
      {"Alt+C", 'C', false, false, true, E::passed_on, 0, nullptr},
      {"Alt+S", 'S', false, false, true, E::passed_on, 0, nullptr},
      {"Alt+Shift+V", 'V', true, false, true, E::passed_on, 0, nullptr},
      {"Alt+R", 'R', false, false, true, E::passed_on, 0, nullptr},
      {"Alt+F", 'F', false, false, true, E::passed_on, 0, nullptr},
      {"Alt+Space", WXK_SPACE, false, false, true, E::passed_on, 0, nullptr},
      {"X", 'X', false, false, false, E::passed_on, 0, nullptr},
      {"q", 'q', false, false, false, E::passed_on, 0, nullptr},
      {"Shift+A", 'A', true, false, false, E::passed_on, 0, nullptr},
      {"1", '1', false, false, false, E::passed_on, 0, nullptr},
      {"Page Up", WXK_PAGEUP, false, false, false, E::passed_on, 0, nullptr},
      {"Page Down", WXK_PAGEDOWN, false, false, false, E::passed_on, 0, nullptr},
      {"Shift+Page Down", WXK_PAGEDOWN, true, false, false, E::passed_on, 0, nullptr},
      {"Home", WXK_HOME, false, false, false, E::passed_on, 0, nullptr},
      {"Ctrl+Home", WXK_HOME, false, true, false, E::passed_on, 0, nullptr},
      {"End", WXK_END, false, false, false, E::passed_on, 0, nullptr},
      {"F1", WXK_F1, false, false, false, E::passed_on, 0, nullptr},
      {"Tab", WXK_TAB, false, false, false, E::passed_on, 0, nullptr},
      {"Escape", WXK_ESCAPE, false, false, false, E::passed_on, 0, nullptr},
  };
  resource_table_t& t = *resource_table;
  ASSERT_EQ(t.RES_CURRENT_TASK_PAGE->read(), 0);  // the Draw page
  const double r = t.RES_CURSOR_ROTATION->read();
  ASSERT_NE(r, 0.0);
  const double d = (XS + YS) * 0.5 * t.RES_CURSOR_MOVEMENT->read();
  for (const key_case& c : cases) {
    SCOPED_TRACE(c.name);
    double front[3] = {0, 0, 1}, right[3] = {1, 0, 0};
    ASSERT_TRUE(outline_interactor::set_orientation(front, right));
    camera_.centre = {0, 0, 0};
    camera_.update_matrices(XS);
    const bool cog = t.RES_DISPLAY_COG->read(), pixels = t.RES_DISPLAY_PIXELS->read();
    const bool wireframe = scene_.wireframe;
    const size_t dialogs = host_.captions.size();
    const int repaints = host_.repaints;

    EXPECT_EQ(input_.on_key(key(c.code, c.shift, c.control, c.alt)), c.effect != E::passed_on);

    EXPECT_EQ(t.RES_DISPLAY_COG->read(), c.effect == E::cog ? !cog : cog);
    EXPECT_EQ(t.RES_DISPLAY_PIXELS->read(), c.effect == E::pixels ? !pixels : pixels);
    EXPECT_EQ(scene_.wireframe, c.effect == E::wireframe ? !wireframe : wireframe);
    if (c.effect == E::dialog) {
      ASSERT_EQ(host_.captions.size(), dialogs + 1);
      EXPECT_EQ(host_.captions.back(), c.caption);
    } else {
      EXPECT_EQ(host_.captions.size(), dialogs);
    }
    const bool moves = c.effect >= E::pitch;
    EXPECT_EQ(host_.repaints > repaints, moves || c.effect == E::wireframe);
    const expected_view want = expected_after(c, r, d);
    double f[3], g[3];
    outline_interactor::get_orientation(f, g);
    const double centre[3] = {camera_.centre.x, camera_.centre.y, camera_.centre.z};
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(f[i], want.front[i], 1e-9) << "front " << i;
      EXPECT_NEAR(g[i], want.right[i], 1e-9) << "right " << i;
      EXPECT_NEAR(centre[i], want.centre[i], 1e-12) << "centre " << i;
    }
  }
}

}  // namespace test_outline_interactor
