// What every OpenGL view of the program shares: the attribute list its
// canvases are created with, the one painting flag and scroll-bar handling.
#pragma once

#include <cstdint>
#include <functional>

class wxScrollWinEvent;
class wxWindow;

// Device pixels per window unit of a view: the toolkit's content scale (2
// on a screen scaled by GDK_SCALE=2), 1 when it gives none. Sizes, mouse
// positions and the views' geometry are in window units; the OpenGL
// drawable, its viewport and the pixels read back are in device pixels.
double gl_content_scale(const wxWindow& window);
// A length in window units as device pixels of that window, rounded.
int gl_device_pixels(const wxWindow& window, double units);
// The window's client area in device pixels: the size of its drawable.
void gl_drawable_size(const wxWindow& window, int& w, int& h);

// Loads the OpenGL entry points and extension flags through GLEW, once the
// first time a context is current (again while that fails).
void gl_load_functions();

// Pixel transfer and unpacking as the views' image uploads expect them:
// no colour mapping, unit scales, zero biases and offsets, zoom 1, rows
// tightly packed (alignment 1). For a context being set up.
void gl_reset_pixel_state();

// The attribute list given to every OpenGL view: 16 ints ending in 0, 0,
// set up by the application.
extern int* gl_attributes;

// True while one of the OpenGL views is inside its paint handler; a paint of
// any view meanwhile only asks to be painted again.
extern bool gl_view_painting;

// Called after each paint a view carried out, when set (the start's
// report waits for the first screen's paints).
extern std::function<void()> gl_view_painted;

// Sets the painting flag for a scope and restores it however the scope ends.
class gl_painting_scope {
 public:
  gl_painting_scope() : previous_(gl_view_painting) { gl_view_painting = true; }
  ~gl_painting_scope() { gl_view_painting = previous_; }
  gl_painting_scope(const gl_painting_scope&) = delete;
  gl_painting_scope& operator=(const gl_painting_scope&) = delete;

 private:
  bool previous_;
};

// Holds the OpenGL views' paints for a scope: long work on the event thread
// yields to show its progress, and a view repainting in each yield costs the
// work its time and, on an X server without a compositor, draws before the
// progress dialog has painted itself. A held view only puts its last
// picture back on the screen, without drawing its scene, and remembers that
// it was asked (counting the paint as deferred); when the outermost hold
// ends, each such view is painted once. A batch run holds them too: nobody looks
// at the views between its steps.
class gl_views_hold {
 public:
  // What a paint asked for while held leads to once the hold ends.
  enum class after { paint, nothing };
  // after::nothing: the views' last pictures are current (each has drawn
  // what the held work changed), so a paint asked for meanwhile (an
  // exposure, a restyle of the window) only puts the picture back and
  // leads to no paint later. A picture that cannot be put back (the view
  // was resized) still leads to one.
  explicit gl_views_hold(after then = after::paint);
  ~gl_views_hold();
  // Leaves the views held after this scope, for a program that is closing
  // and shows nothing again.
  void keep() { kept_ = true; }
  // Ends the hold before the scope does (once; the scope's end then does
  // nothing): each view asked to paint meanwhile is asked again.
  void release();
  gl_views_hold(const gl_views_hold&) = delete;
  gl_views_hold& operator=(const gl_views_hold&) = delete;
  // True while a hold is in force.
  static bool active();

 private:
  bool kept_ = false, released_ = false, current_ = false;
};

// A view's paint handler: validates the damage; while the views are held,
// shows the view's last picture again and notes the view for one paint
// when the hold ends; while another view
// is painting (the event loop was re-entered) asks for a new paint instead,
// counted in deferred_paints, so that this one is not lost. Otherwise calls
// paint under the painting flag once the paint DC is usable; view_name
// names the view in the debug log when it is not.
void gl_guarded_paint(wxWindow& view, const char* view_name, int& deferred_paints,
                      const std::function<void()>& paint);

// Gives view the keyboard focus while its top-level window is the active
// one: the views take the focus as the mouse works over them, so that their
// keys work without a click. Focusing a control of a window that is not the
// active one brings that window to the front and takes the keyboard from
// the window the user works in, so then the view leaves the focus be.
void focus_in_active_window(wxWindow& view);

// The new position of window's scroll bar after a scroll event on it.
int32_t scrolled_bar_position(wxWindow& window, const wxScrollWinEvent& event);
