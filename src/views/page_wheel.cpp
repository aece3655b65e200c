#include "views/page_wheel.h"

#include <cmath>
#include <cstdlib>

#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/slider.h>
#include <wx/spinbutt.h>
#include <wx/spinctrl.h>
#include <wx/utils.h>
#include <wx/window.h>

bool scroll_to_focused_child(wxScrolledWindow* page, wxWindow* child) {
  const wxRect shown(page->ScreenToClient(child->GetScreenPosition()), child->GetSize());
  if (page->GetClientRect().Contains(shown)) return false;
  const wxMouseState mouse = wxGetMouseState();
  return !(mouse.LeftIsDown() || mouse.MiddleIsDown() || mouse.RightIsDown() || mouse.Aux1IsDown() ||
           mouse.Aux2IsDown());
}

#ifdef __WXGTK__
#include "views/toolkit_calls.h"

namespace {

bool takes_wheel(wxWindow* w) {
  return dynamic_cast<wxSlider*>(w) || dynamic_cast<wxChoice*>(w) || dynamic_cast<wxComboBox*>(w) ||
         dynamic_cast<wxSpinCtrlBase*>(w) || dynamic_cast<wxSpinButton*>(w);
}

// Whether every call the hooks make was found in the toolkit in use.
bool hooks_callable() {
  const toolkit_calls& g = toolkit();
  return toolkit_has(g.g_signal_connect_data, g.g_object_get_data, g.g_object_set_data, g.gtk_container_get_type,
                     g.g_type_check_instance_is_a, g.gtk_container_forall, g.gdk_event_get_scroll_direction,
                     g.gdk_event_get_scroll_deltas, g.gtk_widget_get_toplevel, g.gtk_window_get_type,
                     g.gtk_window_get_focus, g.gtk_widget_is_ancestor, g.gtk_get_current_event, g.gdk_event_free,
                     g.gdk_event_get_event_type, g.gdk_event_get_keyval, g.g_signal_emit_by_name,
                     g.gtk_range_get_type);
}

// Whether control has the keyboard focus. GTK moves the focus to a slider
// that is clicked without the toolkit hearing of it (its focus signals sit
// on the box around the scale), so GTK's own focus widget counts as well as
// the toolkit's.
bool has_focus(wxWindow* control) {
  wxWindow* focus = wxWindow::FindFocus();
  if (focus && (focus == control || control->IsDescendant(focus))) return true;
  const toolkit_calls& g = toolkit();
  void* widget = control->GetHandle();
  if (!widget) return false;
  void* top = g.gtk_widget_get_toplevel(widget);
  if (!top || !g.g_type_check_instance_is_a(top, g.gtk_window_get_type())) return false;
  void* focused = g.gtk_window_get_focus(top);
  return focused && (focused == widget || g.gtk_widget_is_ancestor(focused, widget));
}

// Each hooked widget carries the control it belongs to under this key.
constexpr const char* kControlKey = "nv-wheel-control";
// A control's own widget carries this key while the user has given it the
// focus, by a click or from the keyboard.
constexpr const char* kGivenKey = "nv-wheel-given";

// A slider's own widget carries this key when the wheel moves it by lines.
constexpr const char* kLineKey = "nv-wheel-by-line";

// GdkEventType and the key values of the keys that move the focus.
enum { kKeyPress = 8, kButtonPress = 4 };
bool moves_focus(unsigned keyval) {
  return keyval == 0xff09 /* Tab */ || keyval == 0xfe20 /* ISO_Left_Tab */ || keyval == 0xff89 /* KP_Tab */;
}

void set_given(wxWindow* control, bool given) {
  if (control && control->GetHandle())
    toolkit().g_object_set_data(control->GetHandle(), kGivenKey, given ? control : nullptr);
}

bool given(wxWindow* control) {
  return control->GetHandle() && toolkit().g_object_get_data(control->GetHandle(), kGivenKey) == control;
}

// "button-press-event": a press on the control gives it the wheel (GTK
// gives it the focus too).
int on_press(void* widget, void*, void*) {
  set_given(static_cast<wxWindow*>(toolkit().g_object_get_data(widget, kControlKey)), true);
  return 0;
}

// "focus-in-event": the focus moved by Tab or by a press gives the control
// the wheel; the focus set by the program (a page being shown, a dialog
// closing) does not.
int on_focus_in(void* widget, void*, void*) {
  const toolkit_calls& g = toolkit();
  void* event = g.gtk_get_current_event();
  if (!event) return 0;
  const int type = g.gdk_event_get_event_type(event);
  unsigned keyval = 0;
  const bool by_user =
      type == kButtonPress || (type == kKeyPress && g.gdk_event_get_keyval(event, &keyval) && moves_focus(keyval));
  g.gdk_event_free(event);
  if (by_user) set_given(static_cast<wxWindow*>(g.g_object_get_data(widget, kControlKey)), true);
  return 0;
}

// "focus-out-event": the control has to be given the focus again.
int on_focus_out(void* widget, void*, void*) {
  set_given(static_cast<wxWindow*>(toolkit().g_object_get_data(widget, kControlKey)), false);
  return 0;
}

// GdkScrollDirection.
enum { kScrollUp, kScrollDown, kScrollLeft, kScrollRight, kScrollSmooth };

// Lines a wheel notch scrolls, as the toolkit's wheel events give it.
constexpr double kLinesPerNotch = 3.0;

// Whole scroll units for a smooth delta in notches; a small delta still
// moves one unit, so that a touchpad's fine steps are not lost.
int units_of(double notches) {
  const double lines = notches * kLinesPerNotch;
  if (lines == 0.0) return 0;
  return static_cast<int>(lines > 0.0 ? std::ceil(lines) : std::floor(lines));
}

// GtkScrollType: one step_increment down or up the range, as the arrow keys
// move a scale.
enum { kStepBackward = 2, kStepForward = 3 };

bool steps_by_line(wxWindow* control) {
  return control->GetHandle() && toolkit().g_object_get_data(control->GetHandle(), kLineKey) == control;
}

// The GtkRange of a control: its widget or one inside it.
void* range_in(void* widget) {
  const toolkit_calls& g = toolkit();
  if (g.g_type_check_instance_is_a(widget, g.gtk_range_get_type())) return widget;
  if (!g.g_type_check_instance_is_a(widget, g.gtk_container_get_type())) return nullptr;
  void* found = nullptr;
  g.gtk_container_forall(
      widget,
      [](void* child, void* data) {
        void*& f = *static_cast<void**>(data);
        if (!f) f = range_in(child);
      },
      &found);
  return found;
}

// Steps of the value a wheel event asks for: up and right raise it, down and
// left lower it, a notch a step; a smooth delta below a notch still moves
// one step, so that a touchpad's fine steps are not lost.
int line_steps(const void* event) {
  const toolkit_calls& g = toolkit();
  int direction = kScrollSmooth;
  if (g.gdk_event_get_scroll_direction(event, &direction)) {
    if (direction == kScrollUp || direction == kScrollRight) return 1;
    if (direction == kScrollDown || direction == kScrollLeft) return -1;
    return 0;
  }
  double x = 0.0, y = 0.0;
  if (!g.gdk_event_get_scroll_deltas(event, &x, &y)) return 0;
  const double notches = x - y;
  if (notches == 0.0) return 0;
  return static_cast<int>(notches > 0.0 ? std::ceil(notches) : std::floor(notches));
}

// The slider moves as that many presses of an arrow key would move it, so
// that the toolkit reports line steps.
int step_by_lines(wxWindow* control, const void* event) {
  void* range = range_in(control->GetHandle());
  if (!range) return 0;
  const int steps = line_steps(event);
  for (int k = 0; k < std::abs(steps); ++k)
    toolkit().g_signal_emit_by_name(range, "move-slider", steps > 0 ? kStepForward : kStepBackward);
  return 1;
}

// "scroll-event" on a control's widget or one inside it. With the focus the
// user gave it, the control takes the wheel (false: GTK goes on to it, or
// the slider steps by lines here). Without, the page scrolls by the wheel
// and the control never sees the event (true). The toolkit's own wheel
// handling is no help here: it has already handled this event at the
// control and ignores it when it reaches the page.
int on_scroll(void* widget, void* event, void* page_data) {
  const toolkit_calls& g = toolkit();
  auto* control = static_cast<wxWindow*>(g.g_object_get_data(widget, kControlKey));
  if (!control) return 0;
  if (has_focus(control) && given(control)) return steps_by_line(control) ? step_by_lines(control, event) : 0;
  auto* page = static_cast<wxScrolledWindow*>(page_data);
  int dx = 0, dy = 0, direction = kScrollSmooth;
  if (g.gdk_event_get_scroll_direction(event, &direction)) {
    const int notch = static_cast<int>(kLinesPerNotch);
    if (direction == kScrollUp) dy = -notch;
    if (direction == kScrollDown) dy = notch;
    if (direction == kScrollLeft) dx = -notch;
    if (direction == kScrollRight) dx = notch;
  } else {
    double x = 0.0, y = 0.0;
    if (g.gdk_event_get_scroll_deltas(event, &x, &y)) dx = units_of(x), dy = units_of(y);
  }
  int rate_x = 0, rate_y = 0;
  page->GetScrollPixelsPerUnit(&rate_x, &rate_y);
  if (rate_x <= 0) dx = 0;
  if (rate_y <= 0) dy = 0;
  if (dx != 0 || dy != 0) {
    const wxPoint start = page->GetViewStart();
    page->Scroll(start.x + dx, start.y + dy);
  }
  return 1;
}

struct hook_target {
  wxWindow* control;
  wxScrolledWindow* page;
};

// Hooks widget and every widget inside it: GTK offers the event to the
// innermost widget first (a labelled slider's scale sits in a box).
void hook_widget(void* widget, const hook_target& target) {
  const toolkit_calls& g = toolkit();
  if (g.g_object_get_data(widget, kControlKey)) return;
  g.g_object_set_data(widget, kControlKey, target.control);
  const auto call = [](auto f) { return reinterpret_cast<toolkit_calls::callback_t>(f); };
  g.g_signal_connect_data(widget, "scroll-event", call(&on_scroll), target.page, nullptr, 0);
  g.g_signal_connect_data(widget, "button-press-event", call(&on_press), nullptr, nullptr, 0);
  g.g_signal_connect_data(widget, "focus-in-event", call(&on_focus_in), nullptr, nullptr, 0);
  g.g_signal_connect_data(widget, "focus-out-event", call(&on_focus_out), nullptr, nullptr, 0);
  if (g.g_type_check_instance_is_a(widget, g.gtk_container_get_type())) {
    g.gtk_container_forall(
        widget, [](void* child, void* data) { hook_widget(child, *static_cast<const hook_target*>(data)); },
        const_cast<hook_target*>(&target));
  }
}

void hook_tree(wxWindow* window, wxScrolledWindow* page) {
  for (wxWindow* child : window->GetChildren()) {
    if (takes_wheel(child) && child->GetHandle()) hook_widget(child->GetHandle(), {child, page});
    hook_tree(child, page);
  }
}

}  // namespace

void route_wheel_to_page(wxScrolledWindow* page) {
  if (hooks_callable()) hook_tree(page, page);
}

void wheel_steps_by_line(wxSlider* slider) {
  if (hooks_callable() && slider->GetHandle()) toolkit().g_object_set_data(slider->GetHandle(), kLineKey, slider);
}

void keep_focus_off_shown_page(wxWindow* page, wxWindow* notebook) {
  wxWindow* focus = wxWindow::FindFocus();
  bool on_page = focus && page->IsDescendant(focus);
  const toolkit_calls& g = toolkit();
  if (!on_page && hooks_callable() && page->GetHandle()) {
    void* top = g.gtk_widget_get_toplevel(page->GetHandle());
    void* focused =
        top && g.g_type_check_instance_is_a(top, g.gtk_window_get_type()) ? g.gtk_window_get_focus(top) : nullptr;
    on_page = focused && g.gtk_widget_is_ancestor(focused, page->GetHandle());
  }
  if (on_page) notebook->SetFocus();
}

#else

void route_wheel_to_page(wxScrolledWindow*) {}

void wheel_steps_by_line(wxSlider*) {}

void keep_focus_off_shown_page(wxWindow* page, wxWindow* notebook) {
  wxWindow* focus = wxWindow::FindFocus();
  if (focus && page->IsDescendant(focus)) notebook->SetFocus();
}

#endif
