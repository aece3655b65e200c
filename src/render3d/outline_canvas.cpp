// GLEW before any other OpenGL header.
#include <GL/glew.h>

#include "render3d/outline_canvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <wx/colour.h>
#include <wx/dcclient.h>
#include <wx/log.h>

#include "data/dynabuf.h"
#include "data/landmarks.h"
#include "data/objects.h"
#include "data/reslice_info.h"
#include "medical/dicom_utility.h"
#include "models/fit_model.h"
#include "registry/res_values.h"
#include "registry/resource_table.h"
#include "render3d/model_drag.h"
#include "views/gl_view_context.h"
#include "views/gl_view_support.h"
#include "views/glfont.h"
#include "views/shader.h"

// clang-format off
wxBEGIN_EVENT_TABLE(outline_canvas, wxGLCanvas)
  EVT_SIZE(outline_canvas::OnSize)
  EVT_PAINT(outline_canvas::OnPaint)
  EVT_ERASE_BACKGROUND(outline_canvas::OnEraseBackground)
  EVT_MOUSE_EVENTS(outline_canvas::OnMouse)
  EVT_MAGNIFY(outline_canvas::OnMouse)
  EVT_SCROLLWIN(outline_canvas::OnScroll)
  EVT_KEY_DOWN(outline_canvas::OnKey)
wxEND_EVENT_TABLE()
// clang-format on

// The window side of the interactor's host (outline_events.cpp).
std::unique_ptr<outline_interactor_host> make_outline_input_host(outline_canvas& view);

namespace {

// init_gl copies gl_objects_.planes by this class's kPlanes, so differing counts must stop the
// build rather than index past an array.
static_assert(outline_gl_objects::kPlanes == outline_canvas::kPlanes &&
                  outline_gl_objects::kSurfaceSlots == outline_canvas::kSurfaceSlots,
              "the GL objects hold a texture per plane and buffers per surface slot");

// A RES_BACKGROUND that does not parse as a colour falls back to mid grey. The window background
// and the GL clear colour both come from here, so they agree.
wxColour background_colour() {
  wxColour c(resource_table->RES_BACKGROUND->read());
  return c.IsOk() ? c : wxColour(128, 128, 128);
}

}  // namespace

// Sets up window and camera state and the resource watches, but makes no GL objects: those wait
// for init_gl, which a paint runs once the context is current.
outline_canvas::outline_canvas(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                               long style, const wxString& name)
    : wxGLCanvas(parent, id, gl_attributes, pos, size, style, name),
      services_(std::make_unique<outline_services>(*this)),
      input_host_(make_outline_input_host(*this)),
      interactor_(camera_, scene_, *input_host_) {
  gl_ = std::make_unique<gl_view_context>(*this);
  int cw = 1, ch = 1;
  GetClientSize(&cw, &ch);
  camera_.viewport[2] = cw;
  camera_.viewport[3] = ch;
  camera_.content_scale = gl_content_scale(*this);
  camera_.drawable[2] = gl_device_pixels(*this, cw);
  camera_.drawable[3] = gl_device_pixels(*this, ch);

  SetBackgroundColour(background_colour());
  build_calibration();

  resource_table_t& t = *resource_table;
  // These are copies to compare against: changeproc detects a new buffer size, zoom or angle by
  // the difference from them, so a value the view already has causes no work.
  buf_width_ = t.RES_BUF_WIDTH->read();
  buf_height_ = t.RES_BUF_HEIGHT->read();
  camera_.zoom = t.RES_OUTLINE_ZOOM->read();
  camera_.angle = t.RES_OUTLINE_VIEW_ANGLE->read();
  // One procedure serves the whole list, and changeproc asks the resources which of them changed.
  // A new resource has to be listed here and tested there to have an effect.
  base_functor* proc = procs_.make(this, &outline_canvas::changeproc);
  procs_.watch(proc, {
           t.RES_BUF_FRAMES, t.IM, t.RES_POS_REC, t.RES_BUF_CURRENT_FRAME, t.RES_DICOM_REDRAW, t.RES_CMAP_LABELS,
           t.RES_CORRECTED_POS, t.RES_CORRECTED_PRESSURE, t.RES_MASKED_DATA, t.RES_BUF_WIDTH, t.RES_BUF_HEIGHT,
           t.RES_RESLICE_OPACITY, t.RES_DISPLAY_PIXELS, t.RES_DISPLAY_COG, t.RES_SEE_OUTLINES,
           t.RES_USE_SCROLLBARS, t.RES_XTRANS, t.RES_YTRANS, t.RES_ZTRANS, t.RES_AZIMUTH, t.RES_ELEVATION,
           t.RES_ROLL, t.RES_XSCALE, t.RES_YSCALE, t.RES_CMAP_CHANGED, t.RES_BACKGROUND,
           t.RES_BACKGROUND_CONST, t.RES_OUTLINE_ZOOM, t.RES_OUTLINE_VIEW_ANGLE, t.FINDING_LOCATION,
           t.RES_OUTLINE_VIEWX_X, t.RES_OUTLINE_VIEWX_Y, t.RES_OUTLINE_VIEWX_Z, t.RES_OUTLINE_VIEWZ_X,
           t.RES_OUTLINE_VIEWZ_Y, t.RES_OUTLINE_VIEWZ_Z, t.FIDUCIAL, t.LANDMARK,
           t.RES_SPINE_DISP_LANDMARK_NAMES, t.CURVE, t.RES_GLUT_FONT, t.RES_SHADER, t.RES_TRANSLUCENT_LAYERS,
           t.RES_OCCLUSION_RANGE, t.RES_RADIANT_SHADOWS, t.RES_FOCUS_DEPTH, t.RES_FOCUS_RANGE,
           t.RES_LIGHTING_FRONT_SIDE, t.RES_LIGHTING_LEFT_RIGHT, t.RES_LIGHTING_UP_DOWN,
           t.RES_LIGHTING_AMBIENT, t.OBJECT, t.CONT, t.RES_CURRENT_VISUAL_PAGE, t.RES_SEE_DRAW, t.RES_SEE_MARK,
           t.RES_SEE_SSM, t.RES_REDISPLAY_THICKNESS, t.RES_UPDATE_VOLUME, t.RES_UPDATE_VOLUME_MAP,
           t.RES_REDISPLAY_VOLUME, t.RES_DYNAMIC_VOLUME, t.RES_ALERT_COLOUR});
  for (int i = 0; i < kPlanes; ++i) {
    scene_.plane_texture_update[i] = true;
    set_plane_geometry(i);
    procs_.watch(proc, t.redisplay_reslice(i));
  }
  for (int i = 0; i < kSurfaceSlots; ++i) procs_.watch(proc, t.RES_SURFACE[i]);
  // A view made after data were loaded shows them at its first paint.
  const landmarks* marks = t.RES_LANDMARKS->read();
  scene_.content = (t.RES_BUF_FRAMES->read() > 0 && t.RES_POS_REC->read()) || (marks && marks->size() > 0);
  scene_.frame_texture_update = scene_.content;
}

// set_up is tested first: a view that was never painted has not run init_gl and has nothing to
// delete, so its context need not be made current.
outline_canvas::~outline_canvas() {
  // The long-lived objects go with the context, and only with it current;
  // otherwise the context's own destruction frees them.
  if (gl_->set_up() && gl_->make_current())
    gl_objects_.release();
  else
    gl_objects_.abandon();
  unwatch_all();
  outline_interactor::forget_override_tool();
}

// A null argument restores the default services, so that callers such as follow_view_changes can
// use services_ without testing it.
void outline_canvas::set_services(std::unique_ptr<outline_services> services) {
  services_ = services ? std::move(services) : std::make_unique<outline_services>(*this);
}

void outline_canvas::unwatch_all() {
  // Without the registry its resources are gone: only the procedure is freed.
  if (resource_table)
    procs_.clear();
  else
    procs_.abandon();
}

// The result is cached in calibration_ and read by frame_world, so a change of any of the six
// values must run this before the frames are placed again.
void outline_canvas::build_calibration() {
  const resource_table_t& t = *resource_table;
  matrix4_from_position(calibration_, t.RES_XTRANS->read(), t.RES_YTRANS->read(), t.RES_ZTRANS->read(),
                        t.RES_AZIMUTH->read(), t.RES_ELEVATION->read(), t.RES_ROLL->read());
}

// Returns false and leaves world untouched when there is no frame store, the index is out of range
// or the frame has no position, so callers must test the result. The negative check comes before
// the cast to size_t, which would turn -1 into a huge index.
bool outline_canvas::frame_world(int32_t frame, matrix4_t& world) const {
  if (!frame_store || frame < 0 || static_cast<size_t>(frame) >= frame_store->positions.size()) return false;
  const position_ref& p = frame_store->positions[static_cast<size_t>(frame)];
  if (!p || !p.get()) return false;
  matrix4_t pm;
  matrix4_from_position_t(pm, *p);
  world = outline_frame_transform(pm, calibration_);
  return true;
}

const shader& outline_canvas::shader_set() const { return gl_->shaders(); }

// The slot becomes one bit of a mask, so slot 2 asks for 4. With shader drawing off, the short
// circuit keeps require from being called at all.
bool outline_canvas::draws_with(int slot) { return scene_.shader_drawing && gl_->shaders().require(1u << slot); }

// Update makes the paint happen now instead of when the event loop next idles. Code that only
// needs the window redrawn some time, such as OnSize, calls Refresh alone.
void outline_canvas::repaint() {
  ++scene_.repaint_requests;
  Refresh(true);
  Update();
}

// ---- change procedure ------------------------------------------------------

void outline_canvas::changeproc() {
  // Translates one flush of resource changes into flags on scene_, then repaints at most once at
  // the end. GL work is not done here, since it needs the context current; render_scene finds the
  // flags and does it in its own order.
  resource_table_t& t = *resource_table;
  auto changed = [](base_res_t* r) { return r->changed_in_flush(); };
  const int32_t F = t.RES_BUF_FRAMES->read();
  const bool P = t.RES_POS_REC->read();
  const landmarks* marks = t.RES_LANDMARKS->read();
  const bool have_marks = marks && marks->size() > 0;
  bool redraw = false, resize = false;

  if (changed(t.RES_BUF_FRAMES) || changed(t.RES_POS_REC)) {
    if (F > 0 && P) {
      scene_.cog_pending = scene_.matrices_pending = scene_.content = scene_.frame_texture_update = true;
    } else {
      // The volume's GL objects can be freed only with the context current, so the release is left
      // to the next paint. Landmarks alone still count as content.
      scene_.volume_release = true;
      scene_.frame_texture_update = false;
      scene_.content = have_marks;
    }
    redraw = true;
  }
  if (F > 0 && P &&
      (changed(t.RES_BUF_CURRENT_FRAME) || changed(t.RES_DICOM_REDRAW) || changed(t.RES_CMAP_LABELS) ||
       changed(t.RES_CORRECTED_POS) || changed(t.RES_CORRECTED_PRESSURE) || changed(t.RES_MASKED_DATA))) {
    // The texture is marked stale even while outlines are hidden, so that switching them on later
    // uploads the right frame; only the redraw depends on their being shown.
    scene_.frame_texture_update = true;
    if (t.RES_SEE_OUTLINES->read() != 0) redraw = true;
  }
  // The size is compared by value, not by changed. No redraw is asked for because cog_pending
  // leads to find_centre_of_gravity, which invalidates the window itself.
  if (t.RES_BUF_WIDTH->read() != buf_width_ || t.RES_BUF_HEIGHT->read() != buf_height_) {
    buf_width_ = t.RES_BUF_WIDTH->read();
    buf_height_ = t.RES_BUF_HEIGHT->read();
    scene_.cog_pending = scene_.rectangle_pending = scene_.matrices_pending = true;
  }
  if (changed(t.RES_RESLICE_OPACITY)) redraw = true;
  for (int i = 0; i < kPlanes; ++i)
    if (changed(t.redisplay_reslice(i))) {
      set_plane_geometry(i);
      scene_.plane_texture_update[i] = true;
      // Volume rendering follows the page, not a plane's redisplay.
      scene_.volume_page = t.RES_CURRENT_VISUAL_PAGE->read() == 3;
      redraw = true;
    }
  for (int i = 0; i < kSurfaceSlots; ++i)
    if (changed(t.RES_SURFACE[i])) {
      scene_.surface_reload[i] = true;
      interactor_.surface_changed();
      redraw = true;
    }
  // Both settings alter how grey values become colours on screen, so the frame's texture and those
  // of the reslice planes go stale together.
  if (changed(t.RES_DISPLAY_PIXELS) || changed(t.RES_CMAP_CHANGED)) {
    scene_.frame_texture_update = true;
    scene_.plane_texture_update.fill(true);
    redraw = true;
  }
  if (changed(t.RES_DISPLAY_COG) || changed(t.RES_SEE_OUTLINES)) redraw = true;
  // Showing or hiding the bars changes the client area, so the scroll layout has to be worked out
  // again before the repaint.
  if (changed(t.RES_USE_SCROLLBARS)) {
    resize = true;
    redraw = true;
  }
  // The frame rectangle's vertices are stored in scaled units, so new scales need a new upload
  // even though the pixel size is the same.
  if (changed(t.RES_XSCALE) || changed(t.RES_YSCALE)) scene_.rectangle_pending = true;
  if (changed(t.RES_XTRANS) || changed(t.RES_YTRANS) || changed(t.RES_ZTRANS) || changed(t.RES_AZIMUTH) ||
      changed(t.RES_ELEVATION) || changed(t.RES_ROLL) || changed(t.RES_XSCALE) || changed(t.RES_YSCALE) ||
      changed(t.IM)) {  // IM: the frames were given new locations
    // The calibration is rebuilt here, before the pending centre is found below, because the frame
    // corners are transformed through it.
    build_calibration();
    scene_.cog_pending = scene_.matrices_pending = redraw = true;
  }
  if (changed(t.RES_BACKGROUND) || changed(t.RES_BACKGROUND_CONST)) {
    SetBackgroundColour(background_colour());
    redraw = true;
  }
  // The helpers can raise the two flags but not lower them. They must run before the cog_pending
  // test, since a changed FIDUCIAL sets that flag in the first of them.
  follow_view_changes(redraw, resize, have_marks);
  follow_display_changes(redraw);

  // The centre is found before the resize and the repaint, so that both work with the new extent.
  if (scene_.cog_pending) {
    scene_.cog_pending = false;
    find_centre_of_gravity();
  }
  if (resize) update_view_size(camera_.width, camera_.height);
  if (redraw) repaint();
}

// Zoom, perspective, location, orientation and landmarks.
void outline_canvas::follow_view_changes(bool& redraw, bool& resize, bool have_marks) {
  resource_table_t& t = *resource_table;
  auto changed = [](base_res_t* r) { return r->changed_in_flush(); };
  // The comparison with camera_.zoom ignores a zoom this view wrote itself, as update_view_size
  // does after a fit.
  if (changed(t.RES_OUTLINE_ZOOM) && t.RES_OUTLINE_ZOOM->read() != camera_.zoom) {
    // A zoom from elsewhere (a settings file, another view's locked zoom)
    // is held within the bounds too.
    const double z = bounded_zoom(t.RES_OUTLINE_ZOOM->read());
    // A value outside the bounds is written back corrected, so that the resource and the camera
    // agree. With a fitting zoom of 2 the bounds are 0.002 and 2000, and a request for 5000
    // becomes 2000.
    if (z != t.RES_OUTLINE_ZOOM->read()) t.RES_OUTLINE_ZOOM->write_no_changeprocs(z);
    camera_.zoom = z;
    t.RES_ALERT_STRING->write_no_changeprocs(wxString::Format("Outline zoom factor %.2lf", z));
    base_res_t::make_pending_writes_happen();
    scene_.matrices_pending = resize = redraw = true;
  }
  // Unlike a zoom, a new angle asks for no resize: the scroll layout depends on zoom, extent and
  // scale, not on the perspective.
  if (changed(t.RES_OUTLINE_VIEW_ANGLE) && t.RES_OUTLINE_VIEW_ANGLE->read() != camera_.angle) {
    camera_.angle = t.RES_OUTLINE_VIEW_ANGLE->read();
    t.RES_ALERT_STRING->write_no_changeprocs(
        camera_.angle == 0 ? wxString("Outline view is orthographic")
                           : wxString::Format("Outline perspective is %li degrees", static_cast<long>(camera_.angle)));
    base_res_t::make_pending_writes_happen();
    scene_.matrices_pending = redraw = true;
  }
  if (changed(t.FINDING_LOCATION)) {
    const double pixel[2] = {static_cast<double>(t.FIND_LOCATION_X->read()),
                             static_cast<double>(t.FIND_LOCATION_Y->read())};
    double w[3];
    // When the pixel cannot be mapped to the world the old centre stays, and the view is still
    // laid out and redrawn.
    if (services_->frame_to_world(pixel, w)) camera_.centre = {w[0], w[1], w[2]};
    resize = scene_.matrices_pending = redraw = true;
  }
  // Marking the matrices is enough, because set_projection fetches the orientation itself at the
  // next paint.
  if (changed(t.RES_OUTLINE_VIEWX_X) || changed(t.RES_OUTLINE_VIEWX_Y) || changed(t.RES_OUTLINE_VIEWX_Z) ||
      changed(t.RES_OUTLINE_VIEWZ_X) || changed(t.RES_OUTLINE_VIEWZ_Y) || changed(t.RES_OUTLINE_VIEWZ_Z))
    scene_.matrices_pending = redraw = true;
  // Content is only raised here, not cleared, since frames may still be there to show. FIDUCIAL
  // also recomputes the centre because landmarks are part of the bounds.
  if (changed(t.FIDUCIAL) || changed(t.LANDMARK)) {
    if (have_marks) scene_.content = true;
    if (changed(t.FIDUCIAL)) scene_.cog_pending = true;
    scene_.matrices_pending = redraw = true;
  }
}

// Font, shaders, effects, lights, objects, contours and the pages.
void outline_canvas::follow_display_changes(bool& redraw) {
  resource_table_t& t = *resource_table;
  auto changed = [](base_res_t* r) { return r->changed_in_flush(); };
  if (changed(t.RES_SPINE_DISP_LANDMARK_NAMES) || changed(t.CURVE)) redraw = true;
  if (changed(t.RES_GLUT_FONT)) scene_.font_pending = redraw = true;
  // A negative value switches to the fixed pipeline, 0 to 3 draw with shaders, and 4 or more does
  // not. Without installable programs a non-negative value changes nothing, which keeps the fixed
  // pipeline init_gl chose.
  if (changed(t.RES_SHADER)) {
    const int32_t s = t.RES_SHADER->read();
    if (s < 0)
      scene_.shader_drawing = false;
    else if (gl_->shaders().installable)
      scene_.shader_drawing = s < 4;
    redraw = true;
  }
  // These effects belong to the shader passes, so a view drawing through the fixed pipeline is
  // spared the repaint.
  if (scene_.shader_drawing && (changed(t.RES_TRANSLUCENT_LAYERS) || changed(t.RES_OCCLUSION_RANGE) ||
                          changed(t.RES_RADIANT_SHADOWS) || changed(t.RES_FOCUS_DEPTH) || changed(t.RES_FOCUS_RANGE)))
    redraw = true;
  if (changed(t.RES_LIGHTING_FRONT_SIDE) || changed(t.RES_LIGHTING_LEFT_RIGHT) || changed(t.RES_LIGHTING_UP_DOWN) ||
      changed(t.RES_LIGHTING_AMBIENT))
    scene_.lights_pending = redraw = true;
  if (changed(t.OBJECT)) {
    // The registry's object count may exceed the slots held here, so it is capped before it
    // indexes surface_appearance. Only the appearance is marked; a reload of the geometry comes
    // from RES_SURFACE.
    const int32_t n = std::min<int32_t>(t.CURRENT_MAX_OBJECTS->read(), kSurfaceSlots);
    for (int32_t i = 0; i < n; ++i)
      if (t.RES_SURFACE[i]->read()) scene_.surface_appearance[i] = true;
    redraw = true;
  }
  if (changed(t.CONT)) scene_.contours_changed = redraw = true;
  if (changed(t.RES_CURRENT_VISUAL_PAGE) || changed(t.RES_SEE_DRAW) || changed(t.RES_SEE_MARK) ||
      changed(t.RES_SEE_SSM) || changed(t.RES_REDISPLAY_THICKNESS)) {
    // Coming to the volume page marks the map stale, because changes made while another page was
    // showing may not have been drawn.
    scene_.volume_page = t.RES_CURRENT_VISUAL_PAGE->read() == 3;
    if (scene_.volume_page) scene_.volume_map_update = true;
    redraw = true;
  }
  // The flags are raised on other pages too and stay up until the volume is next drawn, so an
  // update made out of sight is not lost.
  if (changed(t.RES_UPDATE_VOLUME)) {
    scene_.volume_data_update = scene_.volume_map_update = true;
    if (scene_.volume_page) redraw = true;
  }
  if (changed(t.RES_UPDATE_VOLUME_MAP)) {
    scene_.volume_map_update = true;
    if (scene_.volume_page) redraw = true;
  }
  if (changed(t.RES_REDISPLAY_VOLUME) && scene_.volume_page) redraw = true;
  // The end of a coarse drag brings one full-quality paint.
  if (changed(t.RES_DYNAMIC_VOLUME) && scene_.volume_page && !t.RES_DYNAMIC_VOLUME->read()) redraw = true;
}

// ---- centre of gravity, size and scrolling ------------------------------------

void outline_canvas::find_centre_of_gravity() {
  // Gathers the bounds from the corners of the frames that have a position and from the landmarks,
  // then takes the view's centre and extent from them. This replaces the current centre, including
  // one set by FINDING_LOCATION or by an arrow-key step.
  resource_table_t& t = *resource_table;
  bounds_ = outline_bounds();
  const int32_t F = t.RES_BUF_FRAMES->read();
  // Pixels times centimetres per pixel: 640 pixels at an xscale of 0.05 make a frame 32
  // centimetres wide.
  const double W = buf_width_ * t.RES_XSCALE->read(), H = buf_height_ * t.RES_YSCALE->read();
  if (t.RES_POS_REC->read())
    for (int32_t f = 0; f < F; ++f) {
      matrix4_t world;
      if (frame_world(f, world)) add_frame_corners(bounds_, world, W, H);
    }
  // Landmarks of kind LM_2D are left out of the bounds. The others count even without frames, so a
  // scene of landmarks alone gets a centre and extent.
  if (const landmarks* marks = t.RES_LANDMARKS->read())
    for (const landmark_t& l : *marks)
      if (l.kind != LM_2D) bounds_.add({l.x, l.y, l.z});
  bounds_.result(camera_.centre, camera_.extent);
  update_view_size(camera_.width, camera_.height);
  scene_.matrices_pending = true;
  ++scene_.repaint_requests;
  Refresh(true);
}

// GetSize measures the whole window, scroll bars included, so the bounds do not shift when a bar
// comes or goes. update_view_size fits the zoom to the same size.
double outline_canvas::bounded_zoom(double z) const {
  int wf = 0, hf = 0;
  GetSize(&wf, &hf);
  return camera_.bounded_zoom(z, wf, hf, resource_table->RES_XSCALE->read());
}

void outline_canvas::update_view_size(int32_t w, int32_t h) {
  // The SetSize calls at the end can come back here through OnSize. The guard makes those inner
  // calls do nothing; otherwise the nudge would start another layout.
  if (relayout_guard_) return;
  resource_table_t& t = *resource_table;
  int wf = 0, hf = 0;
  GetSize(&wf, &hf);
  const double xscale = t.RES_XSCALE->read();
  // A landmark drag or a locked zoom must not have the scale change under it, so no fit is made
  // while either holds.
  const bool held = scene_.landmark_dragging || t.RES_LOCK_ZOOM->read();
  if (!held && (wf != last_window_w_ || hf != last_window_h_ || camera_.extent != last_extent_)) {
    // Recorded before find_centre_of_gravity, which calls this method again: the inner call then
    // finds size and extent unchanged, skips the fit and ends the recursion.
    last_window_w_ = wf;
    last_window_h_ = hf;
    last_extent_ = camera_.extent;
    const double z = camera_.fit_zoom(wf, hf, xscale);
    // A fit that is zero, negative or not finite is ignored and the previous zoom stays, since the
    // scroll layout and the projection are built on it.
    if (z > 0.0 && std::isfinite(z)) {
      camera_.zoom = z;
      find_centre_of_gravity();
      double_res_t* r = t.RES_OUTLINE_ZOOM;
      // Both the present and the waiting value are compared: an older pending write would
      // otherwise replace the fitted zoom at the flush below.
      if (r->read() != camera_.zoom || r->pending() != camera_.zoom) r->write_no_changeprocs(camera_.zoom);
      base_res_t::make_pending_writes_happen();
    }
  } else if (held) {
    // Sizes are noted while the zoom is held, so that releasing the hold does not cause a sudden
    // fit; the next real change of size or extent does.
    last_window_w_ = wf;
    last_window_h_ = hf;
    last_extent_ = camera_.extent;
  }
  if (w != camera_.width || h != camera_.height) {
    // A collapsed client area counts as one pixel, which keeps a zero width or height out of the
    // projection.
    camera_.width = std::max(1, w);
    camera_.height = std::max(1, h);
    scene_.matrices_pending = true;
  }
  // The layout starts from scroll_point, a fraction of the scene, not from the old pixel offsets,
  // so the same part of the scene stays at the window's centre when the zoom or size changes.
  const outline_scroll_layout s = outline_scroll(camera_.zoom, camera_.extent, xscale, wf, hf, camera_.width,
                                                 camera_.height, camera_.scroll_point[0], camera_.scroll_point[1]);
  const bool bars = t.RES_USE_SCROLLBARS->read() && CanScroll(wxHORIZONTAL) && CanScroll(wxVERTICAL);
  // Lays out one direction and returns whether it has a bar. A scene larger than the window keeps
  // its offset even without bars, since a pan can move it. A scene that fits returns to offset 0
  // and the middle, except during a zoom drag, which still needs its point. A bar left from before
  // is then removed.
  auto apply = [&](int orientation, bool needed, int32_t pos, int32_t client, int32_t& scroll_pos,
                   double& point) -> bool {
    if (needed) {
      scroll_pos = pos;
      if (bars) {
        SetScrollbar(orientation, pos, client, s.length, true);
        return true;
      }
    } else {
      scroll_pos = 0;
      if (!interactor_.zoom_dragging()) point = 0.5;
    }
    if (CanScroll(orientation) && GetScrollRange(orientation) > 1) SetScrollbar(orientation, 0, 0, 0, true);
    return false;
  };
  const bool hbar = apply(wxHORIZONTAL, s.hbar, s.hpos, camera_.width, camera_.scroll_x, camera_.scroll_point[0]);
  const bool vbar = apply(wxVERTICAL, s.vbar, s.vpos, camera_.height, camera_.scroll_y, camera_.scroll_point[1]);
  // The nudge happens only when a bar has appeared or gone since the last layout, so ordinary
  // resizes do not pay for it.
  if (hbar != last_hbar_ || vbar != last_vbar_) {
    // A one-pixel nudge makes the toolkit lay the client area out again.
    relayout_guard_ = true;
    SetSize(wf + 1, hf);
    Refresh(true);
    SetSize(wf, hf);
    relayout_guard_ = false;
    last_hbar_ = hbar;
    last_vbar_ = vbar;
  }
}

// Skipping the event lets wxWidgets do its own size handling as well. The paint is only requested,
// so several quick size events can share one.
void outline_canvas::OnSize(wxSizeEvent& event) {
  event.Skip();
  int cw = 1, ch = 1;
  GetClientSize(&cw, &ch);
  update_view_size(cw, ch);
  ++scene_.repaint_requests;
  Refresh(true);
}

void outline_canvas::OnScroll(wxScrollWinEvent& event) {
  const int o = event.GetOrientation();
  const int32_t r = GetScrollRange(o);
  const int32_t p = scrolled_bar_position(*this, event);
  if (o == wxHORIZONTAL) {
    camera_.scroll_x = p;
    // The bar's position must be stored as a fraction before update_view_size runs, because that
    // method places the bars from the fraction and would otherwise put the thumb back where it
    // was.
    camera_.scroll_point[0] = outline_scroll_fraction(p, r, camera_.width);
  } else {
    camera_.scroll_y = p;
    camera_.scroll_point[1] = outline_scroll_fraction(p, r, camera_.height);
  }
  update_view_size(camera_.width, camera_.height);
  scene_.matrices_pending = true;
  repaint();
}

// An index out of range, or a plane not yet defined, leaves the stored vectors as they were. The
// vectors depend on RES_XSCALE as well as on the plane.
void outline_canvas::set_plane_geometry(int plane) {
  if (plane < 0 || plane >= kPlanes) return;
  const reslice_info* planes = resource_table->RESLICE->read();
  if (!planes || !planes[plane].defined) return;
  outline_plane_vectors(planes[plane], resource_table->RES_XSCALE->read(), scene_.plane_half_width[plane], scene_.plane_half_height[plane],
                        scene_.plane_thickness[plane]);
}

// ---- mouse and keys --------------------------------------------------------------

outline_mouse_event outline_mouse(const wxMouseEvent& m) {
  outline_mouse_event e;
  e.x = m.GetX(), e.y = m.GetY();
  // pressed, released and double_clicked name the button this event is about, and keep their
  // defaults when it is about none; left, middle and right below tell which buttons are held down
  // at the time.
  if (m.ButtonDown()) e.pressed = m.GetButton();
  if (m.ButtonUp()) e.released = m.GetButton();
  if (m.ButtonDClick()) e.double_clicked = m.GetButton();
  // Comparing the type makes this true for motion with or without a button held, whereas
  // wxMouseEvent::Moving leaves out drags.
  e.motion = m.GetEventType() == wxEVT_MOTION;
  e.entering = m.Entering(), e.leaving = m.Leaving();
  e.left = m.LeftIsDown(), e.middle = m.MiddleIsDown(), e.right = m.RightIsDown();
  e.extra = m.Aux1IsDown() || m.Aux2IsDown();
  e.shift = m.ShiftDown(), e.control = m.ControlDown(), e.alt = m.AltDown(), e.meta = m.MetaDown();
  e.wheel_rotation = m.GetWheelRotation(), e.wheel_delta = m.GetWheelDelta();
  return e;
}

outline_key_event outline_key(const wxKeyEvent& k) {
  outline_key_event e;
  e.code = k.GetKeyCode();
  e.shift = k.ShiftDown(), e.control = k.ControlDown(), e.alt = k.AltDown();
  return e;
}

void outline_canvas::OnMouse(wxMouseEvent& event) { interactor_.on_mouse(outline_mouse(event)); }

// A key the interactor does not take is skipped, so that wxWidgets can go on handling it.
void outline_canvas::OnKey(wxKeyEvent& event) {
  if (!interactor_.on_key(outline_key(event))) event.Skip();
}

// ---- paint ---------------------------------------------------------------------

void outline_canvas::OnPaint(wxPaintEvent&) {
  // If the context cannot be made current nothing is drawn and no pending flag is cleared, so the
  // next successful paint still does the whole work. The scene is drawn into the back buffer and
  // shown by the swap.
  gl_guarded_paint(*this, "outline_canvas", scene_.deferred_paints, [this] {
    if (!gl_->make_current()) return;
    ++scene_.paints;
    render_scene();
    SwapBuffers();
    gl_->presented();
  });
}

void outline_canvas::render_scene() {
  resource_table_t& t = *resource_table;
  // The pending work runs in order of need. init_gl goes first because the later steps use its
  // context state and objects, such as the rectangle's buffer, and because it raises
  // matrices_pending itself; testing that flag afterwards gives the first frame its real matrices.
  if (scene_.gl_setup_pending) {
    init_gl();
    scene_.gl_setup_pending = false;
  }
  if (scene_.lights_pending) {
    set_lights();
    scene_.lights_pending = false;
  }
  if (scene_.rectangle_pending) {
    upload_frame_rectangle();
    scene_.rectangle_pending = false;
  }
  if (scene_.matrices_pending) {
    set_projection();
    scene_.matrices_pending = false;
  }
  if (scene_.font_pending) {
    gl_->load_font(t.RES_GLUT_FONT->read());
    scene_.font_pending = false;
  }
  if (scene_.volume_release) {
    volume_render(false, false, true);
    scene_.volume_release = false;
  }
  // set_projection loads only the projection, so the modelview for the fixed-pipeline passes is
  // loaded here at each paint.
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glMultMatrixd(camera_.modelview.m);
  stopwatch_.Start();
  const wxColour bg = background_colour();
  glClearColor(bg.Red() / 255.0f, bg.Green() / 255.0f, bg.Blue() / 255.0f, 0.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  scene_.drawn.volume = false;
  if (scene_.content) {
    if (scene_.frame_texture_update) {
      generate_bscan_texture(t.RES_BUF_CURRENT_FRAME->read());
      scene_.frame_texture_update = false;
    }
    for (int i = 0; i < kPlanes; ++i)
      if (scene_.plane_texture_update[i]) generate_reslice_texture(i);
    draw_background(false);
    if (t.RES_BUF_DICOM->read() && t.RES_DISPLAY_COG->read() &&
        dicom_utility::loaded().patient_coordinates)
      draw_orientation_marker();
    scene_.drawn.contour_lines = scene_.drawn.all_outlines = scene_.drawn.landmarks = scene_.drawn.current_frame = false;
    const int32_t see_outlines = t.RES_SEE_OUTLINES->read();
    if (see_outlines != 0 || t.RES_SEE_DRAW->read()) draw_frames();
    if (t.RES_SEE_DRAW->read()) draw_curves();
    if (t.RES_SEE_MARK->read()) draw_landmarks();
    if (t.RES_CURRENT_VISUAL_PAGE->read() == 4) draw_thickness_line();
    const double opacity = t.RES_RESLICE_OPACITY->read();
    // Opaque planes are drawn before the surfaces and the depth test sorts out what hides what.
    // Translucent ones wait until after the surfaces, since blending needs what lies behind them
    // to be in the buffer already.
    if (opacity == 1.0) {
      if (see_outlines != 0) draw_frame_image(t.RES_BUF_CURRENT_FRAME->read(), false);
      for (int i = 0; i < kPlanes; ++i) draw_reslice_plane(i, false);
    }
    scene_.drawn.surfaces = scene_.drawn.translucent_planes = false;
    if (t.RES_SEE_DRAW->read() || t.RES_SEE_SSM->read() || scene_.volume_page) {
      draw_surfaces();
      if (scene_.volume_page) {
        scene_.drawn.volume = volume_render(scene_.volume_data_update, scene_.volume_map_update, false);
        scene_.volume_data_update = scene_.volume_map_update = false;
      }
    }
    // Skipped when the surface pass has raised drawn.translucent_planes, which would otherwise
    // blend the planes in twice, and on the volume page.
    if (!scene_.volume_page && !scene_.drawn.translucent_planes && opacity < 1.0) {
      if (see_outlines != 0) draw_frame_image(t.RES_BUF_CURRENT_FRAME->read(), false);
      for (int i = 0; i < kPlanes; ++i) draw_reslice_plane(i, false);
    }
    if (scene_.drawn.surfaces ||
        (scene_.volume_page && t.RES_RADIANT_SHADOWS->read() && (scene_.lighting.back > 0.0f || scene_.lighting.direction[2] >= 0.0f)))
      depth_of_field();
  }
  // glFinish waits until the volume is really drawn, so that the time taken below includes the
  // GPU's work; glFlush returns without waiting. Coarse drag paints are left out of the
  // measurement.
  if (scene_.volume_page)
    glFinish();
  else
    glFlush();
  if (scene_.volume_page && !t.RES_DYNAMIC_VOLUME->read()) scene_.volume_paint_ms = stopwatch_.TimeInMicro().ToDouble() / 1000.0;
}

void outline_canvas::init_gl() {
  // The function pointers must be loaded before the calls below that go beyond OpenGL 1.1. Marking
  // the context as set up is what lets the destructor delete the objects.
  gl_load_functions();
  gl_->mark_set_up();
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glClearDepth(1.0);
  glEnable(GL_BLEND);
  // GL_ONE, GL_ZERO writes the source colour as it is, so blending is enabled but has no effect
  // until a pass chooses another function.
  glBlendFunc(GL_ONE, GL_ZERO);
  const GLfloat headlight[4] = {0.0f, 0.0f, 1.0f, 0.0f};
  // OpenGL transforms a light's position by the modelview current at the call. Under the identity
  // these lights stay fixed to the eye; the fourth component of 0 makes them directional, shining
  // along the view.
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glLightfv(GL_LIGHT0, GL_POSITION, headlight);
  glLightfv(GL_LIGHT2, GL_POSITION, headlight);
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  glDisable(GL_LIGHT1);
  glDisable(GL_LIGHT2);
  glEnable(GL_NORMALIZE);
  glShadeModel(GL_SMOOTH);
  glDisable(GL_CULL_FACE);
  glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
  const GLfloat black[4] = {0.0f, 0.0f, 0.0f, 1.0f}, none[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, black);
  glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, black);
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, none);
  glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 0.0f);
  // With the other material colours black, glColor drives the emission and shows as given whatever
  // the lights do. The tracked parameter is chosen before GL_COLOR_MATERIAL is enabled, because
  // enabling copies the current colour into it at once.
  glColorMaterial(GL_FRONT_AND_BACK, GL_EMISSION);
  glEnable(GL_COLOR_MATERIAL);
  for (GLenum cap : {GL_ALPHA_TEST, GL_DITHER, GL_FOG, GL_COLOR_LOGIC_OP, GL_STENCIL_TEST}) glDisable(cap);
  gl_reset_pixel_state();
  const wxColour bg = background_colour();
  glClearColor(bg.Red() / 255.0f, bg.Green() / 255.0f, bg.Blue() / 255.0f, 0.0f);
  glDisable(GL_TEXTURE_1D);
  glDisable(GL_TEXTURE_2D);

  gl_objects_.make();
  // The scene holds plain copies of these names while gl_objects_ owns them, so making the objects
  // anew means copying the names again.
  scene_.frame_texture.name = gl_objects_.frame;
  for (int i = 0; i < kPlanes; ++i) scene_.plane_texture[i].name = gl_objects_.planes[i];
  scene_.shader_drawing = false;
  // Surfaces that existed before the first paint fill the fresh buffers.
  scene_.surface_reload.fill(true);
  scene_.contour_vertex_count = 0;
  // Contours are uploaded into the fresh buffer at the first frame pass.
  scene_.contours_changed = true;

  // Programs are installed as the passes first draw with them: a failed one
  // is reported at that use and its pass falls back, the rest still drawn.
  // Without the program files the whole view draws through the fixed
  // pipeline, as it does on OpenGL 2.
  const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  // A missing version string counts as not installable, and so does one that begins with 2, such
  // as 2.1.
  gl_->shaders().installable = version && version[0] != '2' && gl_->shaders().sources_present();
  if (gl_->shaders().installable) {
    const int32_t s = resource_table->RES_SHADER->read();
    // The unsigned cast lets one comparison reject both ends: -1 becomes 4294967295, which is
    // above 3 just as 4 is.
    scene_.shader_drawing = static_cast<uint32_t>(s) <= 3u;
  }
  gl_->load_font(resource_table->RES_GLUT_FONT->read());
  // The identity only stands in until find_centre_of_gravity has raised matrices_pending and
  // render_scene, on return, calls set_projection.
  matrix4_identity(camera_.modelview);
  to_floats(camera_.modelview, camera_.modelview_f);
  find_centre_of_gravity();
}

// Fills in the values of the three lights from one outline_lights result and keeps that result for
// other passes. It enables none of them: init_gl leaves light 0 on and lights 1 and 2 off.
void outline_canvas::set_lights() {
  const resource_table_t& t = *resource_table;
  scene_.lighting = outline_lights(t.RES_LIGHTING_FRONT_SIDE->read(), t.RES_LIGHTING_LEFT_RIGHT->read(),
                           t.RES_LIGHTING_UP_DOWN->read(), t.RES_LIGHTING_AMBIENT->read());
  const float a = scene_.lighting.headlight;
  const GLfloat zero[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  const GLfloat diffuse0[4] = {a, a, a, 1.0f}, specular0[4] = {0.35f, 0.35f, 0.35f, 1.0f};
  glLightfv(GL_LIGHT0, GL_AMBIENT, zero);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse0);
  glLightfv(GL_LIGHT0, GL_SPECULAR, specular0);
  const GLfloat amb[4] = {scene_.lighting.ambient, scene_.lighting.ambient, scene_.lighting.ambient, 1.0f};
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, amb);
  const GLfloat d1[4] = {scene_.lighting.front, scene_.lighting.front, scene_.lighting.front, 1.0f};
  glLightfv(GL_LIGHT1, GL_AMBIENT, zero);
  glLightfv(GL_LIGHT1, GL_SPECULAR, zero);
  glLightfv(GL_LIGHT1, GL_DIFFUSE, d1);
  // The direction is meant in eye space, so it is set under an identity modelview; the push and
  // pop leave the caller's matrix as it was.
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glLightfv(GL_LIGHT1, GL_POSITION, scene_.lighting.direction);
  glPopMatrix();
  const GLfloat d2[4] = {scene_.lighting.back, scene_.lighting.back, scene_.lighting.back, 1.0f};
  glLightfv(GL_LIGHT2, GL_AMBIENT, zero);
  glLightfv(GL_LIGHT2, GL_SPECULAR, zero);
  glLightfv(GL_LIGHT2, GL_DIFFUSE, d2);
}

void outline_canvas::set_projection() {
  bool viewport_changed = false;
  const double scale = gl_content_scale(*this);
  // The scale is compared as well because moving the window to another screen can change it while
  // the size in window units stays the same. At a scale of 2, an 800 x 600 client area has a 1600
  // x 1200 drawable, while viewport keeps 800 x 600 for the mouse.
  if (camera_.width != last_viewport_w_ || camera_.height != last_viewport_h_ || scale != camera_.content_scale) {
    camera_.viewport[0] = camera_.viewport[1] = 0;
    camera_.viewport[2] = camera_.width;
    camera_.viewport[3] = camera_.height;
    // On a scaled screen the drawable has more pixels than the window units.
    camera_.content_scale = scale;
    camera_.drawable[0] = camera_.drawable[1] = 0;
    camera_.drawable[2] = gl_device_pixels(*this, camera_.width);
    camera_.drawable[3] = gl_device_pixels(*this, camera_.height);
    glViewport(0, 0, camera_.drawable[2], camera_.drawable[3]);
    last_viewport_w_ = camera_.width;
    last_viewport_h_ = camera_.height;
    viewport_changed = true;
  }
  // The orientation is fetched from the interactor and copied into the camera before
  // update_matrices, which builds the modelview from it.
  double front[3], right[3];
  outline_interactor::get_orientation(front, right);
  camera_.front = {front[0], front[1], front[2]};
  camera_.right = {right[0], right[1], right[2]};
  camera_.update_matrices(resource_table->RES_XSCALE->read());
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMultMatrixd(camera_.projection.m);
  glMatrixMode(GL_MODELVIEW);
  glDrawBuffer(GL_BACK);
  if (viewport_changed) glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void outline_canvas::upload_frame_rectangle() {
  const resource_table_t& t = *resource_table;
  const float W = static_cast<float>(buf_width_ * t.RES_XSCALE->read());
  const float H = static_cast<float>(buf_height_ * t.RES_YSCALE->read());
  // Four x, y corners in the order (0, H), (0, 0), (W, 0), (W, H), going round the frame with its
  // origin at one corner.
  const float v[8] = {0.0f, H, 0.0f, 0.0f, W, 0.0f, W, H};
  glBindBuffer(GL_ARRAY_BUFFER, gl_objects_.rectangle);
  glBufferData(GL_ARRAY_BUFFER, sizeof v, v, GL_STATIC_DRAW);
  // Unbinding matters to fixed-pipeline code: with a buffer bound, glVertexPointer would take a
  // client memory address as an offset into it.
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// Without a loaded font the height is 0, and marker_radius passes that on.
double outline_canvas::font_height() const {
  const glfont* f = gl_->font();
  return f ? f->height() : 0.0;
}

// The point is taken into eye space so that its depth and the eye distance can size the marker
// under perspective; an angle of 0 marks the view as orthographic. It reads the matrices last
// made, so pending changes have to be applied first.
double outline_canvas::marker_radius(const vec3_t& p) const {
  vec3_t e;
  matrix4_transform_point(e, camera_.modelview, p);
  return outline_marker_radius(font_height(), resource_table->RES_XSCALE->read(), camera_.zoom, camera_.angle != 0,
                               e.z, camera_.eye_distance);
}
