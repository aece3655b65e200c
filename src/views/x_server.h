// What the views ask the X server directly: the OpenGL context current,
// whether the server shows a window, and waiting for it to have carried out
// the program's requests. On another display server each answers as if it
// had done so.
#pragma once

class wxWindow;

// Notes the current context, drawable and display; at the end of the scope
// makes them current again when another context was made current
// meanwhile. A view drawn while long work yields from inside another
// view's paint must leave that paint its context.
class gl_current_context_scope {
 public:
  gl_current_context_scope();
  ~gl_current_context_scope();
  gl_current_context_scope(const gl_current_context_scope&) = delete;
  gl_current_context_scope& operator=(const gl_current_context_scope&) = delete;

 private:
  void* display_ = nullptr;
  void* context_ = nullptr;
  unsigned long draw_ = 0, read_ = 0;
};

// The X window of a shown top-level window, or 0 (not on X, not made yet).
unsigned long x_window_of(wxWindow& top);
// Moves a top-level window that is not mapped yet to (x, y) on the screen
// (its frame's place under a window manager); nothing once it is mapped.
void x_move_unmapped(unsigned long window, int x, int y);
// The window's ancestor just below the root: the frame a window manager put
// around it, or the window itself; 0 when the window is gone.
unsigned long x_top_ancestor(unsigned long window);
// Whether the X server shows the window: it and its ancestors are mapped.
// False for a window that no longer exists; true off X.
bool x_window_viewable(unsigned long window);
// Returns once the X server has carried out everything the program sent it.
void x_sync();
