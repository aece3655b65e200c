/*
 * Asks Xlib and GLX directly about windows and the current OpenGL context. The window functions
 * get their connection from x_display(), which is null when the toolkit does not run on X11; each
 * then gives its neutral answer without sending a request. Queries on a window id run inside an
 * x_errors_ignored scope, so that a window destroyed meanwhile shows up as a failed call and not
 * as an error report.
 */
#include "views/x_server.h"

#include <wx/utils.h>
#include <wx/window.h>

#include "views/toolkit_calls.h"

// The toolkit's canvases are GLX ones. This file is compiled alone: the X
// headers' macros (None, Status, Bool) must not reach other files of a batch.
#include <GL/glx.h>
#include <X11/Xlib.h>

gl_current_context_scope::gl_current_context_scope()
    : display_(glXGetCurrentDisplay()),
      context_(glXGetCurrentContext()),
      draw_(glXGetCurrentDrawable()),
      read_(glXGetCurrentReadDrawable()) {}

gl_current_context_scope::~gl_current_context_scope() {
  // With no context current at the start there is nothing to put back, and whatever was made
  // current since stays so.
  if (!context_ || !display_) return;
  // The drawables are compared as well, since the same context may have been made current on
  // another window.
  if (glXGetCurrentContext() == context_ && glXGetCurrentDrawable() == draw_ && glXGetCurrentReadDrawable() == read_)
    return;
  glXMakeContextCurrent(static_cast<Display*>(display_), draw_, read_, static_cast<GLXContext>(context_));
}

namespace {

Display* x_display() {
  const wxDisplayInfo info = wxGetDisplayInfo();
  return info.type == wxDisplayX11 ? static_cast<Display*>(info.dpy) : nullptr;
}

// A window that no longer exists answers with an error, which the
// toolkit's handler would report as the program's fault.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

class x_errors_ignored {
 public:
  explicit x_errors_ignored(Display* d) : display_(d) {
    // X errors arrive some time after their request: this sync delivers those of earlier requests
    // to the previous handler before it is replaced.
    XSync(display_, False);
    previous_ = XSetErrorHandler(ignore_x_error);
  }
  ~x_errors_ignored() {
    // Errors of the scope's own requests must arrive while they are still ignored, so the sync
    // comes before the handler is restored.
    XSync(display_, False);
    XSetErrorHandler(previous_);
  }
  x_errors_ignored(const x_errors_ignored&) = delete;
  x_errors_ignored& operator=(const x_errors_ignored&) = delete;

 private:
  Display* display_;
  int (*previous_)(Display*, XErrorEvent*) = nullptr;
};

}  // namespace

unsigned long x_window_of(wxWindow& top) {
  const toolkit_calls& tk = toolkit();
  if (!tk.gdk_x11_window_get_xid || !x_display()) return 0;
  void* gdk_window = toolkit_gdk_window(top.GetHandle());
  return gdk_window ? tk.gdk_x11_window_get_xid(gdk_window) : 0;
}

void x_move_unmapped(unsigned long window, int x, int y) {
  Display* d = x_display();
  if (!d || !window) return;
  x_errors_ignored quiet(d);
  XWindowAttributes a;
  if (XGetWindowAttributes(d, window, &a) && a.map_state == IsUnmapped) {
    XMoveWindow(d, window, x, y);
    XFlush(d);
  }
}

// Climbs one parent per query. For a window inside a frame on the root, the first query names the
// frame, the second names the root as the frame's parent, and the frame is returned.
unsigned long x_top_ancestor(unsigned long window) {
  Display* d = x_display();
  if (!d || !window) return 0;
  x_errors_ignored quiet(d);
  Window w = window;
  for (;;) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &count)) return 0;
    if (children) XFree(children);
    if (parent == root || parent == 0) return w;
    w = parent;
  }
}

bool x_window_viewable(unsigned long window) {
  Display* d = x_display();
  if (!d) return true;
  if (!window) return false;
  x_errors_ignored quiet(d);
  XWindowAttributes a;
  return XGetWindowAttributes(d, window, &a) && a.map_state == IsViewable;
}

void x_sync() {
  if (Display* d = x_display()) XSync(d, False);
}
