// The mouse wheel over a scrolled page's value controls. GTK gives the wheel
// to a slider, choice or spin control under the pointer even when it does
// not have the keyboard focus, so scrolling a page of them changed whatever
// value passed under the pointer while the page stood still. Here a control
// takes the wheel only while it has the focus; otherwise the page scrolls.
#pragma once

#include <wx/scrolwin.h>

// Hooks every slider, choice and spin control inside page that is not
// hooked yet; call again after controls are added.
void route_wheel_to_page(wxScrolledWindow* page);
