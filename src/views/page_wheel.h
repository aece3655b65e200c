// The mouse wheel and the focus on a scrolled page of controls. GTK gives
// the wheel to a slider, choice or spin control under the pointer even when
// it does not have the keyboard focus, so scrolling a page of them changed
// whatever value passed under the pointer while the page stood still. Here a
// control takes the wheel only while it has the focus the user gave it, by
// clicking it or tabbing to it; otherwise the page scrolls.
#pragma once

#include <wx/scrolwin.h>

class wxSlider;

// Whether page scrolls a child that has just taken the focus into view: only
// when the child is not wholly shown and no mouse button is down. The
// toolkit scrolls the child's group box into view, so a press on a shown
// control in a group the view cuts moved the page under the pointer and the
// release landed elsewhere.
bool scroll_to_focused_child(wxScrolledWindow* page, wxWindow* child);

// For a notebook's page-changed handler: when showing page put the focus on
// one of its controls (GTK moves it from the page left into the page
// shown), the focus goes to the notebook instead.
void keep_focus_off_shown_page(wxWindow* page, wxWindow* notebook);

// Hooks every slider, choice and spin control inside page that is not
// hooked yet; call again after controls are added.
void route_wheel_to_page(wxScrolledWindow* page);

// A slider that takes the wheel moves by one line (as an arrow key does) per
// notch instead of GTK's wheel step, a tenth of its range: a band of grey
// levels is tuned level by level.
void wheel_steps_by_line(wxSlider* slider);
