// The mouse wheel over a scrolled page: sliders, choices and spin controls
// take the wheel only while they have the keyboard focus; otherwise the
// wheel scrolls the page under the pointer, so that scrolling down a page
// never changes a value in passing.
#pragma once

class wxMouseEvent;
class wxScrolledWindow;
class wxWindow;

// Makes the wheel over page's controls scroll page unless the control has
// the focus; for the life of page, controls added later included.
void scroll_page_with_wheel(wxScrolledWindow* page);

// True when a wheel event at control is left to the control: it is no
// control that takes the wheel, or it (or a part of it) has the focus.
bool wheel_stays_with(wxWindow* control, wxWindow* focus);
