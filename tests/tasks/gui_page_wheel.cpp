// The mouse wheel over the Draw page's value controls, in a window small
// enough that the page scrolls: real wheel clicks on the test display
// (xdotool) over the gap slider and the resolution choice at the default
// settings, and over the grey threshold slider with the thresholds shown.
// Without the focus the control keeps its value and the page scrolls; with
// it the control takes the wheel.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/notebook.h>
#include <wx/slider.h>
#include <wx/statbox.h>

#include "app/app_ids.h"
#include "app/app_test_main.h"
#include "app/main_frame.h"
#include "registry/resource_table.h"
#include "render3d/outline_canvas.h"
#include "tasks/draw_page.h"
#include "tasks/thickness_page.h"
#include "tasks_gui_support.h"
#include "views/centre_canvas.h"
#include "views/corner_canvas.h"
#include "views/review_canvas.h"
#include "views/toolkit_calls.h"
#include "common/resource_access.h"
#include "common/xdotool.h"

namespace gui_page_wheel {

// The X window of a top-level window, for giving it the keyboard.
unsigned long x_window_of(wxWindow* top) {
  const toolkit_calls& g = toolkit();
  void* window = g.gdk_x11_window_get_xid ? toolkit_gdk_window(top->GetHandle()) : nullptr;
  return window ? g.gdk_x11_window_get_xid(window) : 0;
}

// Whether GTK's focus is on control or inside it: GTK moves the focus
// between sliders without the toolkit hearing of it.
bool gtk_focus_in(wxWindow* control) {
  const toolkit_calls& g = toolkit();
  void* widget = control->GetHandle();
  if (!toolkit_has(g.gtk_widget_get_toplevel, g.gtk_window_get_focus, g.gtk_widget_is_ancestor) || !widget)
    return false;
  void* focused = g.gtk_window_get_focus(g.gtk_widget_get_toplevel(widget));
  return focused && (focused == widget || g.gtk_widget_is_ancestor(focused, widget));
}

std::string at(const wxPoint& p) { return std::to_string(p.x) + " " + std::to_string(p.y); }

// Puts the test's window above the program's own main window on the X
// server: the wheel goes to the window under the pointer there, and an
// earlier test may have left the program's window above this one.
bool on_top(wxWindow* top) { return xdotool("windowraise " + std::to_string(x_window_of(top))); }

// The settings the cases change, put back however the test ends.
struct settings_kept {
  long grey = rt().RES_CMAP_GREY_LO->read(), gaps = rt().RES_JUMP_THRESH->read(),
       resolution = rt().RES_SURFACE_RESOLUTION->read();
  bool shown = rt().RES_CMAP_BINARY->read();
  ~settings_kept() {
    rt().RES_CMAP_GREY_LO->write(grey);
    rt().RES_JUMP_THRESH->write(gaps);
    rt().RES_SURFACE_RESOLUTION->write(resolution);
    rt().RES_CMAP_BINARY->write(shown);
    base_res_t::make_pending_writes_happen();
  }
};

// A slider's value or a choice's selection, and the ends of its range.
struct control_value {
  int value, lowest, highest;
};
control_value value_of(wxWindow* control) {
  if (auto* s = dynamic_cast<wxSlider*>(control)) return {s->GetValue(), s->GetMin(), s->GetMax()};
  auto* c = static_cast<wxChoice*>(control);
  return {c->GetSelection(), 0, static_cast<int>(c->GetCount()) - 1};
}

wxPoint centre_of(wxWindow* control) {
  const wxRect r = control->GetScreenRect();
  return wxPoint(r.x + r.width / 2, r.y + r.height / 2);
}

// Scrolls the page, which must be taller than its window, so that control
// stands a third of the way down the view.
::testing::AssertionResult bring_to_third(draw_page& page, wxWindow* control) {
  int unit_x = 0, unit_y = 0;
  page.GetScrollPixelsPerUnit(&unit_x, &unit_y);
  const wxSize client = page.GetClientSize();
  if (unit_y <= 0 || page.GetVirtualSize().y <= client.y + 4 * unit_y)
    return ::testing::AssertionFailure() << "the page does not scroll in this window";
  const int control_y = page.CalcUnscrolledPosition(page.ScreenToClient(control->GetScreenPosition())).y;
  page.Scroll(0, std::max(0, (control_y - client.y / 3) / unit_y));
  const wxRect view = page.GetScreenRect();
  if (!wait_until([&] { return view.Contains(centre_of(control)); }))
    return ::testing::AssertionFailure() << "the control did not come into view";
  pump_events(5);
  return view.Contains(centre_of(control)) ? ::testing::AssertionSuccess()
                                           : ::testing::AssertionFailure() << "the control left the view";
}

struct wheel_case {
  const char* name;
  wxWindow* (*control)(draw_page&);
  wxWindow* (*next)(draw_page&);  // the control below it, focused instead
  long_res_t* resource_table_t::*setting;
  bool thresholds_shown;  // the grey sliders are enabled only then
};

TEST(PageWheel, TheWheelScrollsThePageUnlessTheControlUnderThePointerHasTheFocus) {
  ASSERT_TRUE(xdotool("version")) << "xdotool is needed (scripts/deps.sh installs it)";
  ASSERT_TRUE(open_task_recording());
  const settings_kept kept;
  const wheel_case cases[] = {
      {"Join gaps, default settings", [](draw_page& p) -> wxWindow* { return p.jump_thresh; },
       [](draw_page& p) -> wxWindow* { return p.simplify; }, &resource_table_t::RES_JUMP_THRESH, false},
      {"Resolution, default settings", [](draw_page& p) -> wxWindow* { return p.resolution; },
       [](draw_page& p) -> wxWindow* { return p.smoothing; }, &resource_table_t::RES_SURFACE_RESOLUTION, false},
      // The threshold at 108 went to 255 and the page stood still.
      {"Grey threshold", [](draw_page& p) -> wxWindow* { return p.grey_lo; },
       [](draw_page& p) -> wxWindow* { return p.grey_hi; }, &resource_table_t::RES_CMAP_GREY_LO, true},
  };
  // A control takes the wheel once the user has given it the focus: by
  // clicking it (GTK moves the focus then without the toolkit's focus
  // events, and the page used to scroll all the same) or by tabbing to it.
  // The focus given by the program, as a page shown gives it, is not enough.
  enum focus_by { none, code, tab, click };
  for (const wheel_case& c : cases)
    for (const focus_by by : {none, code, tab, click}) {
      if (by == click && !dynamic_cast<wxSlider*>(c.control(*main_frame->hosted<draw_page>()))) continue;
      const bool focused = by == tab || by == click;
      SCOPED_TRACE(std::string(c.name) + (by == none   ? ", control not focused"
                                          : by == code ? ", control focused by the program"
                                          : by == tab  ? ", control focused by the keyboard"
                                                       : ", control focused by a click"));
      long_res_t* setting = rt().*c.setting;
      if (c.thresholds_shown) rt().RES_CMAP_GREY_LO->write(108);
      rt().RES_CMAP_BINARY->write(c.thresholds_shown);
      base_res_t::make_pending_writes_happen();
      extra_frame shown(1400, 560, true);
      MainFrame* f = shown.frame;
      ASSERT_TRUE(on_top(f));
      f->task_notebook->SetSelection(0);
      draw_page& page = *f->hosted<draw_page>();
      wxWindow* control = c.control(page);
      ASSERT_TRUE(wait_until([&] { return control->IsShownOnScreen(); }));
      ASSERT_TRUE(control->IsEnabled());
      const control_value before = value_of(control);
      ASSERT_EQ(before.value, setting->read());
      // Away from both ends, so that the wheel can change it either way.
      ASSERT_GT(before.value, before.lowest);
      ASSERT_LT(before.value, before.highest);

      // The pointer enters the window first: the window taking the focus
      // then cannot move the page later.
      const wxRect view = page.GetScreenRect();
      ASSERT_TRUE(xdotool("mousemove " + at(view.GetTopLeft() + wxPoint(2, 2))));
      // The page scrolls to show a child that takes the focus.
      wxWindow* focus = by == code || by == tab ? control : c.next(page);
      focus->SetFocus();
      ASSERT_TRUE(wait_until([&] { return wxWindow::FindFocus() == focus; }));
      pump_events(5);
      // Tab away and back: the control has the focus from the keyboard. The
      // window under the pointer takes the keys.
      if (by == tab) {
        ASSERT_TRUE(xdotool("windowfocus " + std::to_string(x_window_of(f)) + " key Tab"));
        ASSERT_TRUE(wait_until([&] { return !gtk_focus_in(control); }));
        ASSERT_TRUE(xdotool("key shift+Tab"));
        ASSERT_TRUE(wait_until([&] { return gtk_focus_in(control); }));
        pump_events(5);
      }

      // The page is taller than its window; the control is brought to a
      // third of the way down the view.
      ASSERT_TRUE(bring_to_third(page, control));
      auto centre = [&] { return centre_of(control); };

      // A click on the slider's middle: the value moves there.
      int value = before.value;
      if (by == click) {
        ASSERT_TRUE(xdotool("mousemove " + at(centre()) + " click 1"));
        ASSERT_TRUE(wait_until([&] { return setting->read() == value_of(control).value; }));
        pump_events(5);
        value = value_of(control).value;
        ASSERT_EQ(setting->read(), value);
        ASSERT_GT(value, before.lowest);
        ASSERT_LT(value, before.highest);
      }

      // Up when the page can go up, else down.
      const int start = page.GetViewStart().y;
      const bool up = start > 0;
      ASSERT_TRUE(xdotool("mousemove " + at(centre()) + " click " + (up ? "4" : "5")));
      ASSERT_TRUE(wait_until([&] { return page.GetViewStart().y != start || value_of(control).value != value; }));
      pump_events(5);

      if (focused) {
        EXPECT_NE(value_of(control).value, value);
        EXPECT_EQ(setting->read(), value_of(control).value);
        EXPECT_EQ(page.GetViewStart().y, start);
      } else {
        EXPECT_EQ(value_of(control).value, value);
        EXPECT_EQ(setting->read(), value);
        if (up)
          EXPECT_LT(page.GetViewStart().y, start);
        else
          EXPECT_GT(page.GetViewStart().y, start);
      }
      // The setting as it was, for the next case's window.
      setting->write(before.value);
      base_res_t::make_pending_writes_happen();
    }
}

// The grey band's sliders, clicked: each wheel notch moves the band's end by
// one grey level, as an arrow key does (GTK's own wheel step, a tenth of the
// range, took "Grey" from 0 to 52 in two notches).
TEST(PageWheel, AClickedBandSliderMovesOneGreyLevelPerNotch) {
  ASSERT_TRUE(xdotool("version")) << "xdotool is needed (scripts/deps.sh installs it)";
  ASSERT_TRUE(open_task_recording());
  resource_table_t& t = rt();
  struct band_kept {
    long lo = rt().RES_CMAP_GREY_LO->read(), hi = rt().RES_CMAP_GREY_HI->read(),
         anti = rt().RES_CMAP_GREY_ANTI->read();
    bool shown = rt().RES_CMAP_BINARY->read();
    ~band_kept() {
      rt().RES_CMAP_GREY_LO->write(lo);
      rt().RES_CMAP_GREY_HI->write(hi);
      rt().RES_CMAP_GREY_ANTI->write(anti);
      rt().RES_CMAP_BINARY->write(shown);
      base_res_t::make_pending_writes_happen();
    }
  } kept;
  // The sliders take part only with the thresholds shown.
  t.RES_CMAP_BINARY->write(true);
  base_res_t::make_pending_writes_happen();
  extra_frame shown(1400, 560, true);
  MainFrame* f = shown.frame;
  ASSERT_TRUE(on_top(f));
  f->task_notebook->SetSelection(0);
  draw_page& page = *f->hosted<draw_page>();
  const struct {
    const char* name;
    wxSlider* slider;
    long_res_t* setting;
  } bands[] = {{"Grey", page.grey_lo, t.RES_CMAP_GREY_LO},
               {"to", page.grey_hi, t.RES_CMAP_GREY_HI},
               {"not", page.grey_anti, t.RES_CMAP_GREY_ANTI}};
  for (const auto& band : bands) {
    SCOPED_TRACE(band.name);
    wxSlider* s = band.slider;
    ASSERT_TRUE(wait_until([&] { return s->IsShownOnScreen(); }));
    ASSERT_TRUE(s->IsEnabled());
    ASSERT_TRUE(xdotool("mousemove " + at(page.GetScreenRect().GetTopLeft() + wxPoint(2, 2))));
    ASSERT_TRUE(bring_to_third(page, s));
    // The click puts the end where it lands, in the middle of the range.
    const int before = s->GetValue();
    ASSERT_TRUE(xdotool("mousemove " + at(centre_of(s)) + " click 1"));
    ASSERT_TRUE(wait_until([&] { return s->GetValue() != before && band.setting->read() == s->GetValue(); }));
    pump_events(5);
    const int start = s->GetValue();
    ASSERT_GT(start, 10);
    ASSERT_LT(start, 245);
    // Up, up, down: one level each.
    int expected = start;
    for (const int button : {4, 4, 5}) {
      const int was = s->GetValue();
      expected += button == 4 ? 1 : -1;
      ASSERT_TRUE(xdotool("click " + std::to_string(button)));
      ASSERT_TRUE(wait_until([&] { return s->GetValue() != was; }));
      pump_events(5);
      EXPECT_EQ(s->GetValue(), expected) << "after button " << button;
      EXPECT_EQ(band.setting->read(), expected);
    }
  }
}

// The Thickness page chosen from the menu and never clicked: no control on
// it has the focus, and the wheel over "Line length (mm)" scrolls the page
// and leaves the length as it was (five notches took it from 18 to 13).
TEST(PageWheel, APageShownFromTheMenuGivesNoControlTheWheel) {
  ASSERT_TRUE(xdotool("version")) << "xdotool is needed (scripts/deps.sh installs it)";
  ASSERT_TRUE(open_task_recording());
  extra_frame shown(1400, 560, true);
  MainFrame* f = shown.frame;
  ASSERT_TRUE(on_top(f));
  f->task_notebook->SetSelection(0);
  pump_events(5);
  // The focus somewhere on the page left behind, as after working there.
  f->hosted<draw_page>()->resolution->SetFocus();
  pump_events(5);
  wxCommandEvent choose(wxEVT_MENU, ID_TASK_THICKNESS);
  f->GetEventHandler()->ProcessEvent(choose);
  auto* page = f->hosted<thickness_page>();
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(wait_until([&] { return page->line_length && page->line_length->IsShownOnScreen(); }));
  pump_events(10);
  wxWindow* focus = wxWindow::FindFocus();
  EXPECT_FALSE(focus && page->IsDescendant(focus)) << "focus on " << focus->GetClassInfo()->GetClassName();

  wxSlider* length = page->line_length;
  const wxRect view = page->GetScreenRect();
  ASSERT_TRUE(xdotool("mousemove " + at(view.GetTopLeft() + wxPoint(2, 2))));
  pump_events(5);
  const wxRect r = length->GetScreenRect();
  const wxPoint centre(r.x + r.width / 2, r.y + r.height / 2);
  ASSERT_TRUE(view.Contains(centre));
  int unit_x = 0, unit_y = 0;
  page->GetScrollPixelsPerUnit(&unit_x, &unit_y);
  ASSERT_GT(page->GetVirtualSize().y, page->GetClientSize().y + 4 * unit_y) << "the page does not scroll";
  const int value = length->GetValue(), start = page->GetViewStart().y;
  ASSERT_EQ(start, 0);
  ASSERT_TRUE(xdotool("mousemove " + at(centre) + " click 5"));
  ASSERT_TRUE(wait_until([&] { return page->GetViewStart().y != start || length->GetValue() != value; }));
  pump_events(5);
  EXPECT_EQ(length->GetValue(), value);
  EXPECT_GT(page->GetViewStart().y, start);
}

// The check boxes the click cases may toggle, put back however they end.
struct check_settings_kept {
  bool_res_t* resource_table_t::*settings[8] = {
      &resource_table_t::RES_CMAP_BINARY,        &resource_table_t::RES_CMAP_LABELS,
      &resource_table_t::RES_SEGMENT_CONNECTED,  &resource_table_t::RES_SEGMENT_RIDGES,
      &resource_table_t::RES_SEGMENT_VALLEYS,    &resource_table_t::RES_SURFACE_COVER,
      &resource_table_t::RES_SURFACE_CONNECT_OBJECTS, &resource_table_t::RES_SURFACE_CONNECT_HOLES};
  bool values[8];
  check_settings_kept() {
    for (int i = 0; i < 8; ++i) values[i] = (rt().*settings[i])->read();
  }
  ~check_settings_kept() {
    for (int i = 0; i < 8; ++i) (rt().*settings[i])->write(values[i]);
    base_res_t::make_pending_writes_happen();
  }
};

// A check box the page shows whole, preferring one whose group box the view
// cuts but could show whole: pressing it gives it the focus, and the toolkit
// would scroll that group into view under the pointer.
wxCheckBox* shown_check_box(draw_page& page) {
  const wxRect view = page.GetScreenRect();
  wxCheckBox* boxes[] = {page.show_thresholds, page.show_labels,     page.segment_connected, page.segment_ridges,
                         page.segment_valleys, page.connect_objects, page.connect_holes,     page.cover};
  wxCheckBox* shown = nullptr;
  for (wxCheckBox* box : boxes) {
    if (!box->IsEnabled() || !view.Contains(box->GetScreenRect())) continue;
    auto* group = dynamic_cast<wxStaticBox*>(box->GetParent());
    const wxRect group_rect = group ? group->GetScreenRect() : wxRect();
    if (group && !view.Contains(group_rect) && group_rect.height <= view.height) return box;
    if (!shown) shown = box;
  }
  return shown;
}

// A click on a check box the page shows ticks it where the pointer is, and
// the page stays where it was: with the page at its top and at its middle,
// in a window of the display's size and in a short one.
TEST(PageClick, AClickOnAShownControlActsWhereItLandsAndNeverScrollsThePage) {
  ASSERT_TRUE(xdotool("version")) << "xdotool is needed (scripts/deps.sh installs it)";
  ASSERT_TRUE(open_task_recording());
  const check_settings_kept kept;
  const wxSize sizes[] = {{1600, 1200}, {1400, 700}};
  for (const wxSize& size : sizes)
    for (const bool middle : {false, true}) {
      SCOPED_TRACE(std::to_string(size.x) + "x" + std::to_string(size.y) + (middle ? ", middle" : ", top"));
      extra_frame shown(size.x, size.y, true);
      MainFrame* f = shown.frame;
      f->task_notebook->SetSelection(0);
      draw_page& page = *f->hosted<draw_page>();
      ASSERT_TRUE(wait_until([&] { return page.show_thresholds->IsShownOnScreen(); }));
      pump_events(5);
      int unit_x = 0, unit_y = 0;
      page.GetScrollPixelsPerUnit(&unit_x, &unit_y);
      ASSERT_GT(unit_y, 0);
      const int room = (page.GetVirtualSize().y - page.GetClientSize().y) / unit_y;
      ASSERT_GT(room, 2) << "the page does not scroll in this window";
      page.Scroll(0, middle ? room / 2 : 0);
      const wxRect view = page.GetScreenRect();
      ASSERT_TRUE(xdotool("mousemove " + at(view.GetTopLeft() + wxPoint(2, 2))));
      pump_events(5);
      wxCheckBox* box = shown_check_box(page);
      ASSERT_NE(box, nullptr);
      SCOPED_TRACE(box->GetLabel().ToStdString());
      const int start = page.GetViewStart().y;
      // Twice: ticked, then back.
      for (int click = 0; click < 2; ++click) {
        const bool ticked = box->GetValue();
        const wxRect r = box->GetScreenRect();
        // Inside the box's square or label, near its left end.
        const wxPoint p(r.x + std::min(8, r.width / 2), r.y + r.height / 2);
        ASSERT_TRUE(xdotool("mousemove " + at(p) + " click 1"));
        ASSERT_TRUE(wait_until([&] { return box->GetValue() != ticked || page.GetViewStart().y != start; }));
        pump_events(10);
        EXPECT_EQ(page.GetViewStart().y, start) << "click " << click;
        EXPECT_NE(box->GetValue(), ticked) << "click " << click;
        if (page.GetViewStart().y != start || box->GetValue() == ticked) break;
      }
    }
}


// The X windows of the screen's top-level windows, the topmost first.
std::vector<unsigned long> stacking_from_top() {
  std::vector<unsigned long> order;
  FILE* p = ::popen("xwininfo -root -children 2>/dev/null", "r");
  if (!p) return order;
  char line[1024];
  while (std::fgets(line, sizeof line, p)) {
    unsigned long id = 0;
    if (std::sscanf(line, " 0x%lx", &id) == 1) order.push_back(id);
  }
  ::pclose(p);
  return order;
}

bool stacked_above(unsigned long upper, unsigned long lower) {
  const std::vector<unsigned long> order = stacking_from_top();
  const auto u = std::find(order.begin(), order.end(), upper), l = std::find(order.begin(), order.end(), lower);
  return u != order.end() && l != order.end() && u < l;
}

// The pointer crossing one of the program's views in a window that is not
// the active one, into the active window above it: the view's window stays
// behind and the keyboard stays with the active window. The view took the
// focus on each mouse event, the leave included, and the toolkit brought
// its window to the front over the window the user worked in.
TEST(ViewFocus, ThePointerLeavingAViewLeavesItsWindowBehindTheWindowItWentTo) {
  ASSERT_TRUE(xdotool("version")) << "xdotool is needed (scripts/deps.sh installs it)";
  ASSERT_TRUE(open_task_recording());
  const unsigned long below = x_window_of(main_frame);
  ASSERT_NE(below, 0u);
  const struct {
    const char* name;
    wxWindow* view;
  } views[] = {{"review view", main_frame->review_view},
               {"3D view", main_frame->outline_view},
               {"centre view", main_frame->centre_view},
               {"corner view", main_frame->corner_view}};
  int left = 0;
  for (const auto& v : views) {
    SCOPED_TRACE(v.name);
    if (!v.view || !v.view->IsShownOnScreen()) continue;
    // A window over the top left of the screen, above the program's own.
    extra_frame shown(1400, 560, true);
    const unsigned long above = x_window_of(shown.frame);
    // It is the active window, as a window manager makes the window the
    // user clicked: the keyboard goes to it.
    ASSERT_TRUE(xdotool("windowraise " + std::to_string(above) + " windowfocus " + std::to_string(above)));
    ASSERT_TRUE(wait_until([&] { return stacked_above(above, below) && shown.frame->IsActive(); }));
    const wxRect r = v.view->GetScreenRect(), over(0, 0, 1400, 560);
    // From a point of the view that the window leaves open to one it covers.
    const int x = std::min(r.x + r.width / 2, over.GetRight() - 20);
    const wxPoint open(x, std::max(r.y + 10, over.GetBottom() + 20)), covered(x, over.GetBottom() - 20);
    if (!r.Contains(open) || !r.Contains(covered) || !over.Contains(covered)) continue;
    ++left;
    ASSERT_TRUE(xdotool("mousemove " + at(open)));
    ASSERT_TRUE(wait_until([&] { return wxGetMousePosition() == open; }));
    pump_events(5);
    ASSERT_TRUE(xdotool("mousemove " + at(covered)));
    pump_events(10);
    // The window the pointer is over is on top, now and after the toolkit
    // has handled the leave.
    EXPECT_TRUE(stacked_above(above, below));
    ASSERT_TRUE(xdotool("mousemove " + at(wxPoint(over.GetRight() - 5, over.GetBottom() - 5))));
    pump_events(10);
    EXPECT_TRUE(stacked_above(above, below));
    EXPECT_TRUE(shown.frame->IsActive());
  }
  EXPECT_GT(left, 0) << "no view reaches both under and beside the window";
}

}  // namespace gui_page_wheel
