// GLEW before any other OpenGL header.
#include <GL/glew.h>

#include "views/gl_view_canvas.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <wx/colour.h>
#include <wx/image.h>
#include <wx/log.h>

#include "data/file_menu_image_wx.h"
#include "data/reslice_info.h"
#include "registry/res_values.h"
#include "registry/resource_table.h"
#include "views/gl_view_context.h"
#include "views/gl_view_support.h"
#include "views/glfont.h"
#include "views/globcmap.h"
#include "views/reslice_internals.h"
#include "views/shader.h"
#include "views/view_dump.h"

// clang-format off
wxBEGIN_EVENT_TABLE(gl_view_canvas, wxGLCanvas)
  EVT_SIZE(gl_view_canvas::OnSize)
  EVT_PAINT(gl_view_canvas::OnPaint)
  EVT_ERASE_BACKGROUND(gl_view_canvas::OnEraseBackground)
  EVT_SCROLLWIN(gl_view_canvas::OnScroll)
wxEND_EVENT_TABLE()
// clang-format on

namespace {

// The size of text and marks until the view has its font.
constexpr double kDefaultFontSize = 28.0;

}  // namespace

// geometry() is pure virtual and the derived view does not exist yet, so nothing is fitted here.
// The OpenGL state waits for the first paint, where a context can be current.
gl_view_canvas::gl_view_canvas(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                               long style, const wxString& name, const char* view_name,
                               double_res_t* zoom_resource)
    : wxGLCanvas(parent, id, gl_attributes, pos, size, style, name),
      view_name_(view_name),
      zoom_resource_(zoom_resource),
      gl_(std::make_unique<gl_view_context>(*this)) {
  matrix4_identity(projection_);
  SetBackgroundColour(background_colour());
}

gl_view_canvas::~gl_view_canvas() { unwatch_all(); }

glfont* gl_view_canvas::font() const { return gl_->font(); }

void gl_view_canvas::watch(base_res_t* res) { procs_.watch(proc_, res); }

void gl_view_canvas::unwatch_all() {
  // Without the registry its resources are gone: only the procedure is freed.
  if (resource_table)
    procs_.clear();
  else
    procs_.abandon();
  // The procedure belonged to procs_; the pointer is cleared so that it does not outlast it.
  proc_ = nullptr;
}

wxColour gl_view_canvas::background_colour() {
  wxColour c(resource_table->RES_BACKGROUND->read());
  return c.IsOk() ? c : wxColour(128, 128, 128);
}

bool gl_view_canvas::light_background() {
  const wxColour c = background_colour();
  return c.Red() > 220 && c.Green() > 220 && c.Blue() > 220;
}

// ---- fit, size and scrolling -----------------------------------------------

void gl_view_canvas::fit_to_window(int32_t cw, int32_t ch) {
  // The SetSize calls at the end can raise size events that lead back here; the guard stops that
  // recursion.
  if (resize_guard_) return;
  resource_table_t& t = *resource_table;
  review_geometry& g = geometry();
  int ww = 0, wh = 0;
  // The fit goes by the outer size because scroll bars change the client size: fitting to that
  // could make bars come and go in turn.
  GetSize(&ww, &wh);
  // When neither window nor image changed size, the zoom is left alone. That is how a zoom chosen
  // by the user survives the refit that follows it. The sizes are remembered even while the zoom
  // is locked, so unlocking alone does not bring a new fit at the next call.
  const bool same = ww == fit_ww_ && wh == fit_wh_ && g.image_width == fit_iw_ && g.image_height == fit_ih_;
  fit_ww_ = ww;
  fit_wh_ = wh;
  fit_iw_ = g.image_width;
  fit_ih_ = g.image_height;
  if (!t.RES_LOCK_ZOOM->read() && !same) {
    const double aspect = view_aspect();
    const review_fit_t fit = review_fit(ww, wh, g.image_width, g.image_height, aspect);
    if (fit.ok) {
      adopt_fit(fit, aspect);
      // The value written is the geometry's, since adopt_fit may be overridden and need not take
      // the fitted zoom unchanged. The pending value is compared as well, so that a different zoom
      // still waiting to be committed is replaced. Change procedures are not run, as this view
      // already has the zoom.
      if (zoom_resource_->read() != g.zoom || zoom_resource_->pending() != g.zoom)
        zoom_resource_->write_no_changeprocs(g.zoom);
    }
    base_res_t::make_pending_writes_happen();
  }
  if (cw != g.client_width || ch != g.client_height) {
    // A collapsed window reports 0; at least 1 is kept because draw_text divides by these sizes
    // and the projection spans them.
    g.client_width = std::max(1, cw);
    g.client_height = std::max(1, ch);
    viewport_changed_ = true;
  }
  placement_changed();
  g.update_visible();

  bool hbar = false, vbar = false;
  review_needed_bars(g.display_width, g.display_height, ww, wh, g.client_width, g.client_height, hbar, vbar);
  // CanScroll: the window was made with both bars (HasScrollbar would ask
  // whether the virtual size exceeds the client size, never so here).
  if (t.RES_USE_SCROLLBARS->read() && CanScroll(wxHORIZONTAL) && CanScroll(wxVERTICAL)) {
    if (hbar) {
      // Bar values are converted with the zoom of their own axis, zoom across and zoom_y down.
      // scroll_to converts back with the same pair, so the two places must agree.
      SetScrollbar(wxHORIZONTAL, review_scroll_to_bar(g.scroll_x, g.zoom),
                   review_scroll_to_bar(g.client_width, g.zoom), review_scroll_to_bar(g.display_width, g.zoom),
                   true);
    } else {
      SetScrollbar(wxHORIZONTAL, 0, 0, 0, true);
      // No bar is needed on this axis, so an offset left from a larger display is dropped.
      g.scroll_x = 0;
    }
    if (vbar) {
      // An inverted image's bar runs the way the image does.
      const int32_t pos = g.invert ? g.display_height - g.client_height - g.scroll_y : g.scroll_y;
      SetScrollbar(wxVERTICAL, review_scroll_to_bar(pos, g.zoom_y), review_scroll_to_bar(g.client_height, g.zoom_y),
                   review_scroll_to_bar(g.display_height, g.zoom_y), true);
    } else {
      SetScrollbar(wxVERTICAL, 0, 0, 0, true);
      g.scroll_y = 0;
    }
  } else {
    // Without scroll bars, an axis whose display is larger than the window keeps its offset, so
    // the view can still be scrolled by other means. An axis that fits goes back to 0.
    if (!hbar) g.scroll_x = 0;
    if (!vbar) g.scroll_y = 0;
    // Takes away bars that were shown before RES_USE_SCROLLBARS was turned off.
    for (int o : {wxHORIZONTAL, wxVERTICAL})
      if (CanScroll(o) && GetScrollRange(o) > 1) SetScrollbar(o, 0, 0, 0, true);
    // From here the flags mean bars on screen rather than bars needed, which is what the
    // comparison below is about.
    hbar = vbar = false;
  }
  // Comes after the branches above, since they may have reset the scroll offsets.
  g.update_scroll_image();
  if (hbar != fit_hbar_ || vbar != fit_vbar_) {
    // A one-pixel nudge makes the toolkit lay the client area out again.
    resize_guard_ = true;
    SetSize(ww + 1, wh);
    Refresh(true);
    SetSize(ww, wh);
    resize_guard_ = false;
    fit_hbar_ = hbar;
    fit_vbar_ = vbar;
  }
}

bool gl_view_canvas::follow_zoom_resource(const char* format, bool& positioned) {
  review_geometry& g = geometry();
  const double z = zoom_resource_->read();
  // A value equal to the geometry's zoom is no news; it may be the one fit_to_window wrote itself.
  // Zero, negative, NaN and infinite values are ignored, and positioned then keeps its state.
  if (!zoom_resource_->changed_in_flush() || z == g.zoom || !(z > 0.0) || !std::isfinite(z)) return false;
  resource_table->RES_ALERT_STRING->write_no_changeprocs(wxString::Format(format, z));
  base_res_t::make_pending_writes_happen();
  g.change_zoom(z, view_aspect(), positioned);
  // The mark holds for one zoom change; the next is free to keep the middle of the view in place
  // unless the tools set it again.
  positioned = false;
  return true;
}

// A display 1000 wide in a client area of 400 gets offset 300, leaving 300 hidden on either side.
// An axis that fits is not touched. The result tells that an axis was centred, even if its offset
// was already right.
bool gl_view_canvas::centre_display() {
  review_geometry& g = geometry();
  bool moved = false;
  if (g.display_width > g.client_width) {
    g.scroll_x = (g.display_width - g.client_width) / 2;
    moved = true;
  }
  if (g.display_height > g.client_height) {
    g.scroll_y = (g.display_height - g.client_height) / 2;
    moved = true;
  }
  return moved;
}

bool gl_view_canvas::follow_background() {
  if (!resource_table->RES_BACKGROUND->changed_in_flush()) return false;
  // Just the window's own colour is set here; render_scene reads the resource again for the OpenGL
  // clear colour.
  SetBackgroundColour(background_colour());
  return true;
}

void gl_view_canvas::apply_changes(bool redraw, bool refit) {
  const review_geometry& g = geometry();
  // The refit comes first because Update paints before it returns, and that paint has to use the
  // new zoom and offsets.
  if (refit) fit_to_window(g.client_width, g.client_height);
  if (redraw) {
    Refresh(true);
    Update();
  }
}

void gl_view_canvas::finish_plane_changes(const char* zoom_format, bool& positioned, bool redraw, bool refit) {
  if (follow_background()) redraw = true;
  // The zoom is taken before the centring, because centre_display works from the display size.
  // Both ask for a refit too, so that the scroll bars follow.
  if (follow_zoom_resource(zoom_format, positioned)) redraw = refit = true;
  if (resource_table->FINDING_LOCATION->changed_in_flush() && centre_display()) redraw = refit = true;
  apply_changes(redraw, refit);
}

void gl_view_canvas::OnSize(wxSizeEvent& event) {
  // Lets the toolkit's own size handling run as well.
  event.Skip();
  int cw = 0, ch = 0;
  GetClientSize(&cw, &ch);
  fit_to_window(cw, ch);
  Refresh(true);
}

bool gl_view_canvas::scroll_bar_state(bool horizontal, int32_t& pos, int32_t& range, int32_t& thumb) {
  const int o = horizontal ? wxHORIZONTAL : wxVERTICAL;
  // The three outputs are left as they were when there is no such bar.
  if (!CanScroll(o)) return false;
  pos = GetScrollPos(o);
  range = GetScrollRange(o);
  thumb = GetScrollThumb(o);
  return true;
}

void gl_view_canvas::OnScroll(wxScrollWinEvent& event) {
  scroll_to(event.GetOrientation(), scrolled_bar_position(*this, event));
}

void gl_view_canvas::scroll_to(int orientation, int32_t position) {
  review_geometry& g = geometry();
  if (orientation == wxHORIZONTAL) {
    g.scroll_x = review_bar_to_scroll(position, g.zoom);
  } else {
    g.scroll_y = review_bar_to_scroll(position, g.zoom_y);
    // The vertical bar of an inverted image runs the other way, mirrored as in fit_to_window. With
    // display height 1000, client height 300 and scroll 200 the bar stands at 500, and 1000 - 300
    // - 500 gives 200 again.
    if (g.invert) g.scroll_y = g.display_height - g.client_height - g.scroll_y;
  }
  // Refitting with the unchanged client size moves the bar to its new place and updates the image
  // offsets before the repaint.
  fit_to_window(g.client_width, g.client_height);
  Refresh(true);
  Update();
}

// ---- OpenGL ----------------------------------------------------------------

void gl_view_canvas::init_gl() {
  // Runs inside the first paint, as it needs a current context; the function pointers are loaded
  // before the calls that follow.
  gl_load_functions();
  // Image pixels should reach the buffer unaltered, so the stages that would blend, light, fog or
  // texture them are off. With the depth test off, later drawing covers earlier drawing, and the
  // views' drawing order relies on that.
  for (GLenum cap : {GL_ALPHA_TEST, GL_BLEND, GL_DEPTH_TEST, GL_DITHER, GL_FOG, GL_LIGHTING, GL_COLOR_LOGIC_OP,
                     GL_STENCIL_TEST, GL_TEXTURE_1D, GL_TEXTURE_2D})
    glDisable(cap);
  gl_reset_pixel_state();
  const wxColour bg = background_colour();
  glClearColor(bg.Red() / 255.0f, bg.Green() / 255.0f, bg.Blue() / 255.0f, 0.0f);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  gl_->mark_set_up();
  image_.init(*gl_);
  // The font's program is installed at the view's first text (a view
  // without text never builds it); without OpenGL 3 the text is drawn
  // fixed-function.
  gl_->shaders().installable = image_.gl3_path();
  gl_->load_font(resource_table->RES_GLUT_FONT->read());
}

void gl_view_canvas::set_viewport_projection() {
  const review_geometry& g = geometry();
  // The drawable has the content scale's pixels per window unit; the
  // projection stays in window units, as the geometry and the mouse are.
  glViewport(0, 0, gl_device_pixels(*this, g.client_width), gl_device_pixels(*this, g.client_height));
  viewport_[0] = viewport_[1] = 0;
  // These stay in window units while glViewport gets device pixels: at content scale 2, a client
  // 400 wide has a viewport of 800 pixels, but viewport_ and the projection still run to 400.
  viewport_[2] = g.client_width;
  viewport_[3] = g.client_height;
  matrix4_ortho(projection_, 0.0, g.client_width, 0.0, g.client_height, -1.0, 1.0);
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixd(projection_.m);
  glMatrixMode(GL_MODELVIEW);
}

void gl_view_canvas::OnPaint(wxPaintEvent&) {
  gl_guarded_paint(*this, view_name_, deferred_paints_, [this] {
    // Without a current context the paint is dropped before it is counted, so paints_ counts
    // paints that reached the drawing.
    if (!gl_->make_current()) return;
    ++paints_;
    render_scene();
    glFlush();
    SwapBuffers();
    gl_->presented();
  });
}

// Used by both OnPaint and save_view, with the context current. Changes noted elsewhere as flags,
// where no context need be current, are carried out here before drawing.
void gl_view_canvas::render_scene() {
  glDrawBuffer(GL_BACK);
  if (!gl_->set_up()) init_gl();
  const double scale = gl_content_scale(*this);
  // The scale is compared too, because a window moved to another display can change its content
  // scale while its client size stays the same.
  if (viewport_changed_ || scale != viewport_scale_) {
    set_viewport_projection();
    viewport_changed_ = false;
    viewport_scale_ = scale;
  }
  if (font_changed_) {
    gl_->load_font(resource_table->RES_GLUT_FONT->read());
    font_changed_ = false;
  }
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  const wxColour bg = background_colour();
  glClearColor(bg.Red() / 255.0f, bg.Green() / 255.0f, bg.Blue() / 255.0f, 0.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  draw_scene();
}

bool gl_view_canvas::save_view(const wxString& file_name, wxBitmapType type, wxString* why) {
  // The scene is handed over as a function so that the dump can draw it afresh instead of relying
  // on what an earlier buffer swap left behind.
  return dump_view_window(*this, gl_->context(), geometry(), view_name_, [this] { render_scene(); }, file_name,
                          type, why);
}

// ---- the plane views' image outline -----------------------------------------

void gl_view_canvas::image_to_window(double x, double y, double& wx, double& wy) const {
  const review_geometry& g = geometry();
  // Image rows count downwards and window y upwards, hence the subtraction from the client height.
  // With zoom 2, no scroll and client height 300, image point (25, 10) lands at (50, 279). One
  // zoom serves both axes, as the plane views have aspect 1.
  wx = (x - g.scroll_x_image) * g.zoom;
  wy = g.client_height - 1 - (y - g.scroll_y_image) * g.zoom;
}

void gl_view_canvas::draw_image_border(double bottom) {
  const review_geometry& g = geometry();
  // On a nearly white background a white line would not show, so it turns dark grey.
  if (light_background())
    glColor3d(0.35, 0.35, 0.35);
  else
    glColor3d(1.0, 1.0, 1.0);
  const double corners[3][2] = {{static_cast<double>(g.image_width), 0.0},
                                {static_cast<double>(g.image_width), bottom},
                                {0.0, bottom}};
  glBegin(GL_LINE_STRIP);
  for (const auto& c : corners) {
    double wx = 0.0, wy = 0.0;
    image_to_window(c[0], c[1], wx, wy);
    glVertex2d(wx, wy);
  }
  glEnd();
}

void gl_view_canvas::draw_frame_line(int32_t plane) {
  const reslice_info* planes = resource_table->RESLICE->read();
  const auto* builder = planes ? dynamic_cast<const reslice_internals*>(planes[plane].builder) : nullptr;
  vec2_t p0, p1;
  // The crossing is worked out before glBegin; when there are no planes, no suitable builder or no
  // crossing, nothing is drawn and the current colour stays.
  if (!builder || !builder->frame_line(resource_table->RES_BUF_CURRENT_FRAME->read(), p0, p1)) return;
  double wx = 0.0, wy = 0.0;
  glColor3d(1.0, 0.0, 0.0);
  glBegin(GL_LINES);
  image_to_window(p0.x, p0.y, wx, wy);
  glVertex2d(wx, wy);
  image_to_window(p1.x, p1.y, wx, wy);
  glVertex2d(wx, wy);
  glEnd();
}

// ---- text ------------------------------------------------------------------

double gl_view_canvas::font_size() const {
  const glfont* f = font();
  return f && f->height() > 0 ? f->height() : kDefaultFontSize;
}

void gl_view_canvas::draw_text(const wxString& text, double wx, double wy, double ox, double oy) {
  glfont* f = font();
  if (!f || text.empty()) return;
  const review_geometry& g = geometry();
  // Maps window units to the range -1 to 1: in a client 400 wide, wx 100 becomes -0.5.
  double position[3] = {2.0 * wx / g.client_width - 1.0, 2.0 * wy / g.client_height - 1.0, 0.0};
  const double offset[2] = {ox, oy};
  float colour[4];
  // The text takes the colour last set with glColor, so callers set it before they call.
  glGetFloatv(GL_CURRENT_COLOR, colour);
  f->draw_text(text, viewport_, position, offset, colour, false);
}

review_mouse_event gl_view_canvas::mouse_event(const wxMouseEvent& event) {
  review_mouse_event e;
  e.x = event.GetX();
  e.y = event.GetY();
  // This is the button whose press or release caused the event, while button_held tells whether
  // one is down: dragging gives button 0 with button_held true.
  e.button = event.GetButton() == wxMOUSE_BTN_NONE ? 0 : event.GetButton();
  e.button_held = event.ButtonIsDown(wxMOUSE_BTN_ANY);
  // An event that matches none of these tests keeps the kind a new review_mouse_event starts with.
  if (event.ButtonDown())
    e.kind = review_mouse_event::PRESS;
  else if (event.ButtonDClick())
    e.kind = review_mouse_event::DOUBLE_CLICK;
  else if (event.ButtonUp())
    e.kind = review_mouse_event::RELEASE;
  else if (event.Entering())
    e.kind = review_mouse_event::ENTER;
  else if (event.Leaving())
    e.kind = review_mouse_event::LEAVE;
  else if (event.GetWheelRotation() != 0)
    e.kind = review_mouse_event::WHEEL;
  else if (event.Dragging() || event.Moving())
    e.kind = review_mouse_event::MOTION;
  // Copied for events of other kinds too; the wheel steps are the rotation divided by the delta,
  // for example 240 / 120 = 2.
  e.wheel_rotation = event.GetWheelRotation();
  e.wheel_delta = event.GetWheelDelta();
  return e;
}
