// Pixels of the X display the tests run on, read from the root window: what
// the user sees, independent of how the program drew it.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <vector>

#include <wx/gdicmn.h>
#include <wx/utils.h>

// Size of the default screen; 0 x 0 when the display cannot be opened.
inline void screen_size(int& w, int& h) {
  w = h = 0;
  Display* d = XOpenDisplay(nullptr);
  if (!d) return;
  w = DisplayWidth(d, DefaultScreen(d));
  h = DisplayHeight(d, DefaultScreen(d));
  XCloseDisplay(d);
}

// RGB rows from the top of an image read from the X server.
inline std::vector<uint8_t> rgb_of(XImage* img) {
  std::vector<uint8_t> out(static_cast<size_t>(img->width) * img->height * 3);
  for (int y = 0; y < img->height; ++y)
    for (int x = 0; x < img->width; ++x) {
      const unsigned long p = XGetPixel(img, x, y);
      uint8_t* o = &out[(static_cast<size_t>(y) * img->width + x) * 3];
      o[0] = static_cast<uint8_t>((p & img->red_mask) >> __builtin_ctzl(img->red_mask));
      o[1] = static_cast<uint8_t>((p & img->green_mask) >> __builtin_ctzl(img->green_mask));
      o[2] = static_cast<uint8_t>((p & img->blue_mask) >> __builtin_ctzl(img->blue_mask));
    }
  return out;
}

// RGB rows from the top of the w x h area at screen point origin; empty when
// the display cannot be read.
inline std::vector<uint8_t> screenshot(const wxPoint& origin, int w, int h) {
  std::vector<uint8_t> out;
  Display* d = XOpenDisplay(nullptr);
  if (!d) return out;
  XImage* img = XGetImage(d, DefaultRootWindow(d), origin.x, origin.y, static_cast<unsigned>(w),
                          static_cast<unsigned>(h), AllPlanes, ZPixmap);
  if (img) {
    out = rgb_of(img);
    XDestroyImage(img);
  }
  XCloseDisplay(d);
  return out;
}

#ifdef __WXGTK__
// Returns once the X server has carried out everything this program has sent
// it, so that a screenshot taken next shows the last paint: a swap still
// queued there would leave the old picture on the screen.
inline void sync_with_display_server() {
  const wxDisplayInfo own = wxGetDisplayInfo();
  if (own.type == wxDisplayX11 && own.dpy) XSync(static_cast<Display*>(own.dpy), False);
}
#endif
