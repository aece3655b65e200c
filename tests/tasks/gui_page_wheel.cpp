// The mouse wheel over the Draw page's value controls, in a window small
// enough that the page scrolls: real wheel clicks on the test display
// (xdotool) over the gap slider and the resolution choice at the default
// settings, and over the grey threshold slider with the thresholds shown.
// Without the focus the control keeps its value and the page scrolls; with
// it the control takes the wheel.
#include <algorithm>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <wx/choice.h>
#include <wx/notebook.h>
#include <wx/slider.h>

#include "app/app_test_main.h"
#include "app/main_frame.h"
#include "registry/resource_table.h"
#include "tasks/draw_page.h"
#include "tasks_gui_support.h"
#include "common/resource_access.h"

namespace gui_page_wheel {

bool xdotool(const std::string& args) { return std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()) == 0; }

std::string at(const wxPoint& p) { return std::to_string(p.x) + " " + std::to_string(p.y); }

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
  // A slider takes the focus from the code, or the way a user gives it:
  // by clicking it (GTK moves the focus then without the toolkit's focus
  // events, and the page used to scroll all the same).
  enum focus_by { none, code, click };
  for (const wheel_case& c : cases)
    for (const focus_by by : {none, code, click}) {
      if (by == click && !dynamic_cast<wxSlider*>(c.control(*main_frame->hosted<draw_page>()))) continue;
      const bool focused = by != none;
      SCOPED_TRACE(std::string(c.name) + (by == none   ? ", control not focused"
                                          : by == code ? ", control focused"
                                                       : ", control focused by a click"));
      long_res_t* setting = rt().*c.setting;
      if (c.thresholds_shown) rt().RES_CMAP_GREY_LO->write(108);
      rt().RES_CMAP_BINARY->write(c.thresholds_shown);
      base_res_t::make_pending_writes_happen();
      extra_frame shown(1400, 560, true);
      MainFrame* f = shown.frame;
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
      wxWindow* focus = by == code ? control : c.next(page);
      focus->SetFocus();
      ASSERT_TRUE(wait_until([&] { return wxWindow::FindFocus() == focus; }));
      pump_events(5);

      // The page is taller than its window; the control is brought to a
      // third of the way down the view.
      int unit_x = 0, unit_y = 0;
      page.GetScrollPixelsPerUnit(&unit_x, &unit_y);
      ASSERT_GT(unit_y, 0);
      const wxSize client = page.GetClientSize();
      ASSERT_GT(page.GetVirtualSize().y, client.y + 4 * unit_y) << "the page does not scroll in this window";
      const int control_y = page.CalcUnscrolledPosition(page.ScreenToClient(control->GetScreenPosition())).y;
      page.Scroll(0, std::max(0, (control_y - client.y / 3) / unit_y));
      auto centre = [&] {
        const wxRect r = control->GetScreenRect();
        return wxPoint(r.x + r.width / 2, r.y + r.height / 2);
      };
      ASSERT_TRUE(wait_until([&] { return view.Contains(centre()); }));
      pump_events(5);
      ASSERT_TRUE(view.Contains(centre()));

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

}  // namespace gui_page_wheel
