/*
 * Converts view sizes to device pixels, loads and resets OpenGL state, and decides when a view may
 * paint. gl_guarded_paint() is the gate: it turns a paint away while a gl_views_hold is in force
 * or another view is painting, and otherwise runs the view's drawing under the painting flag. The
 * gate and the holds share a depth count and a list of waiting views; the release that brings the
 * depth to zero refreshes those views. These are plain variables without locks, so the calls
 * belong on the event thread.
 */
#include "views/gl_view_support.h"

#include <GL/glew.h>

#include <cmath>
#include <vector>

#include <wx/dcclient.h>
#include <wx/event.h>
#include <wx/glcanvas.h>
#include <wx/log.h>
#include <wx/toplevel.h>
#include <wx/weakref.h>
#include <wx/window.h>

#include "views/gl_view_context.h"
#include "views/review_geometry.h"

int* gl_attributes = nullptr;
bool gl_view_painting = false;
std::function<void()> gl_view_painted;

double gl_content_scale(const wxWindow& window) {
  const double s = window.GetContentScaleFactor();
  // A zero, negative or non-finite factor would give an unusable drawable size, so it counts as 1.
  return s > 0.0 && std::isfinite(s) ? s : 1.0;
}

int gl_device_pixels(const wxWindow& window, double units) {
  // Halves round away from zero: 333 units at a factor of 1.5 are 499.5, giving 500 pixels.
  return static_cast<int>(std::lround(units * gl_content_scale(window)));
}

void gl_drawable_size(const wxWindow& window, int& w, int& h) {
  int cw = 0, ch = 0;
  window.GetClientSize(&cw, &ch);
  w = gl_device_pixels(window, cw);
  h = gl_device_pixels(window, ch);
}

void gl_load_functions() {
  // GLEW keeps one table for the process; a second view's context comes
  // from the same driver and display, so one successful load serves all.
  static bool loaded = false;
  if (loaded) return;
  // GLEW reads this flag inside glewInit(), so it must be set before the call.
  glewExperimental = GL_TRUE;
  loaded = glewInit() == GLEW_OK;
}

void gl_reset_pixel_state() {
  glPixelTransferi(GL_MAP_COLOR, GL_FALSE);
  for (GLenum scale : {GL_RED_SCALE, GL_GREEN_SCALE, GL_BLUE_SCALE, GL_ALPHA_SCALE}) glPixelTransferf(scale, 1.0f);
  for (GLenum bias : {GL_RED_BIAS, GL_GREEN_BIAS, GL_BLUE_BIAS, GL_ALPHA_BIAS}) glPixelTransferf(bias, 0.0f);
  glPixelTransferi(GL_INDEX_SHIFT, 0);
  glPixelTransferi(GL_INDEX_OFFSET, 0);
  glPixelZoom(1.0f, 1.0f);
  glPixelStorei(GL_UNPACK_SWAP_BYTES, GL_FALSE);
  glPixelStorei(GL_UNPACK_LSB_FIRST, GL_FALSE);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  // OpenGL starts with an alignment of 4, under which a row of 5 bytes would be read as 8 and each
  // later row would slip.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
}

namespace {

// Holds may nest. One ended after keep() is not subtracted, so the depth then stays above zero.
int gl_hold_depth = 0;
// Holds in force over views whose pictures are current.
int gl_current_holds = 0;
// The view inside its paint handler, if any.
wxWindow* gl_painting_view = nullptr;
// The views asked to paint while held; a view deleted meanwhile drops out.
std::vector<wxWeakRef<wxWindow>>& gl_held_views() {
  static std::vector<wxWeakRef<wxWindow>> views;
  return views;
}

void gl_note_held_view(wxWindow& view) {
  // One entry per view, so many paints asked for during a hold lead to one refresh. The reference
  // of a deleted view gives null and matches nothing.
  for (const wxWeakRef<wxWindow>& v : gl_held_views())
    if (v.get() == &view) return;
  gl_held_views().emplace_back(&view);
}

}  // namespace

gl_views_hold::gl_views_hold(after then) : current_(then == after::nothing) {
  ++gl_hold_depth;
  if (current_) ++gl_current_holds;
}

gl_views_hold::~gl_views_hold() { release(); }

void gl_views_hold::release() {
  if (released_) return;
  // Set before anything is counted down, so that release() followed by the destructor lowers the
  // depth once.
  released_ = true;
  if (kept_) return;
  if (current_) --gl_current_holds;
  // With two nested holds the inner release takes the depth from 2 to 1 and stops here; the outer
  // one reaches 0 and goes on.
  if (--gl_hold_depth > 0) return;
  std::vector<wxWeakRef<wxWindow>> views;
  // The list is emptied before the refreshes, so a view noted from then on goes into a fresh list
  // and not the one being walked.
  views.swap(gl_held_views());
  for (wxWeakRef<wxWindow>& v : views)
    if (v) v->Refresh(false);
}

bool gl_views_hold::active() { return gl_hold_depth > 0; }

void gl_guarded_paint(wxWindow& view, const char* view_name, int& deferred_paints,
                      const std::function<void()>& paint) {
  // Made before the early returns below: on Windows, a paint event answered without a paint DC is
  // sent again and again.
  wxPaintDC dc(&view);
  if (gl_views_hold::active()) {
    ++deferred_paints;
    // What the view showed goes back on the screen, unless the view is the
    // one whose paint the held work runs in (its back buffer is half drawn).
    bool shown = false;
    if (&view != gl_painting_view)
      if (gl_view_context* gl = gl_view_context::of(dynamic_cast<wxGLCanvas*>(&view))) shown = gl->show_last_picture();
    // A view whose picture could not be shown is noted in any case. One whose picture was shown is
    // noted unless a hold made with after::nothing is in force.
    if (!shown || gl_current_holds == 0) gl_note_held_view(view);
    return;
  }
  if (gl_view_painting) {
    ++deferred_paints;
    view.Refresh(false);
    return;
  }
  {
    gl_painting_scope painting;
    if (!dc.IsOk()) {
      wxLogDebug("DC not OK in %s", view_name);
      return;
    }
    // outer is initialised before the constructor body runs, so it keeps the previous view, which
    // comes back even if paint throws.
    struct painting_view {
      wxWindow* const outer = gl_painting_view;
      explicit painting_view(wxWindow& v) { gl_painting_view = &v; }
      ~painting_view() { gl_painting_view = outer; }
    } named(view);
    paint();
  }
  // Reached only when paint() has run, and with the painting flag already restored.
  if (gl_view_painted) gl_view_painted();
}

int32_t scrolled_bar_position(wxWindow& window, const wxScrollWinEvent& event) {
  static const struct {
    wxEventType type;
    review_scroll_kind kind;
  } kinds[] = {{wxEVT_SCROLLWIN_TOP, SCROLL_TOP},           {wxEVT_SCROLLWIN_BOTTOM, SCROLL_BOTTOM},
               {wxEVT_SCROLLWIN_LINEUP, SCROLL_LINE_UP},     {wxEVT_SCROLLWIN_LINEDOWN, SCROLL_LINE_DOWN},
               {wxEVT_SCROLLWIN_PAGEUP, SCROLL_PAGE_UP},     {wxEVT_SCROLLWIN_PAGEDOWN, SCROLL_PAGE_DOWN},
               {wxEVT_SCROLLWIN_THUMBTRACK, SCROLL_THUMB_TRACK}};
  // Stands for a thumb release and for any event type not in the table.
  review_scroll_kind kind = SCROLL_THUMB_RELEASE;
  for (const auto& k : kinds)
    if (event.GetEventType() == k.type) kind = k.kind;
  const int o = event.GetOrientation();
  return review_scroll_position(kind, window.GetScrollPos(o), window.GetScrollRange(o), window.GetScrollThumb(o),
                                event.GetPosition());
}

void focus_in_active_window(wxWindow& view) {
  auto* top = dynamic_cast<wxTopLevelWindow*>(wxGetTopLevelParent(&view));
  if (top && top->IsActive()) view.SetFocus();
}
