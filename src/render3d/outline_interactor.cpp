/*
 * Turns key, wheel and mouse events on the 3D view into changes of the view, the fitted model, the
 * landmarks and the outline edits. A press picks an action from the current tool and raises a
 * flag, motion follows that flag, and the release ends it; with no flag raised, motion and release
 * go to the editor. Orientation, zoom and perspective angle are written to resources, while the
 * centre and scroll point are changed in the camera, with the matrices marked pending and a
 * repaint requested. Drags write resources in two stages, a deferred write and then a flush.
 */
#include "render3d/outline_interactor.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include <wx/defs.h>

#include "data/landmarks.h"
#include "models/fit_model.h"
#include "registry/app_types.h"
#include "registry/res_values.h"
#include "registry/resource_table.h"
#include "render3d/model_drag.h"
#include "render3d/spine_display.h"
#include "surfaces/surface_interp.h"

namespace {

// The shape model and spine pages are values of RES_CURRENT_TASK_PAGE, the volume and thickness
// pages values of RES_CURRENT_VISUAL_PAGE. The two numberings are separate, so a constant must be
// compared with its own resource.
constexpr long kShapeModelPage = 1;
constexpr long kSpinePage = 6;
constexpr long kVolumePage = 3;
constexpr long kThicknessPage = 4;

constexpr int32_t kLeft = 1, kMiddle = 2, kRight = 3;

// The tool to restore after a button override, -1 none: one for the
// program, as the toolbar it restores is one.
int32_t restore_tool = -1;

// Writes a double resource only when it would change, as drags write many.
void write_if_changed(double_res_t* r, double v) {
  // Both values are compared because a write may still be waiting: with 1 stored and 2 pending, a
  // request for 1 must be written to replace the 2.
  if (r->read() != v || r->pending() != v) r->write_no_changeprocs(v);
}

}  // namespace

outline_interactor::outline_interactor(outline_camera& camera, outline_scene_state& scene,
                                       outline_interactor_host& host)
    : camera_(camera),
      s_(scene),
      host_(host),
      editor_(*this, outline_edit_marks{scene.contour_selection, scene.contours_selected, scene.faded_objects,
                                        scene.edit_curve, scene.editing_curve}) {}

outline_interactor::~outline_interactor() = default;

int32_t outline_interactor::override_tool() { return restore_tool; }
void outline_interactor::forget_override_tool() { restore_tool = -1; }

// ---- orientation, centre and scroll point ------------------------------------------

bool outline_interactor::set_orientation(double front[3], double right[3]) {
  // A degenerate pair is refused before anything is written. Otherwise the caller's arrays receive
  // the corrected unit vectors that are stored.
  vec3_t f{front[0], front[1], front[2]}, r{right[0], right[1], right[2]};
  if (!orthonormalise_orientation(f, r)) return false;
  front[0] = f.x, front[1] = f.y, front[2] = f.z;
  right[0] = r.x, right[1] = r.y, right[2] = r.z;
  resource_table_t& t = *resource_table;
  double_res_t* res[6] = {t.RES_OUTLINE_VIEWZ_X, t.RES_OUTLINE_VIEWZ_Y, t.RES_OUTLINE_VIEWZ_Z,
                          t.RES_OUTLINE_VIEWX_X, t.RES_OUTLINE_VIEWX_Y, t.RES_OUTLINE_VIEWX_Z};
  const double v[6] = {f.x, f.y, f.z, r.x, r.y, r.z};
  for (int i = 0; i < 6; ++i) write_if_changed(res[i], v[i]);
  // The six parts are flushed together after the last one is written, so the orientation is not
  // put into force with some axes new and others old.
  base_res_t::make_pending_writes_happen();
  return true;
}

// Gives callers a unit, perpendicular pair whatever the six resources hold, since the stored
// numbers are orthonormalised again on each read.
void outline_interactor::get_orientation(double front[3], double right[3]) {
  const resource_table_t& t = *resource_table;
  vec3_t f{t.RES_OUTLINE_VIEWZ_X->read(), t.RES_OUTLINE_VIEWZ_Y->read(), t.RES_OUTLINE_VIEWZ_Z->read()};
  vec3_t r{t.RES_OUTLINE_VIEWX_X->read(), t.RES_OUTLINE_VIEWX_Y->read(), t.RES_OUTLINE_VIEWX_Z->read()};
  // Stored orientations are refused when degenerate; a damaged pair reads as the default.
  if (!orthonormalise_orientation(f, r)) {
    f = {0.0, 0.0, 1.0};
    r = {1.0, 0.0, 0.0};
  }
  front[0] = f.x, front[1] = f.y, front[2] = f.z;
  right[0] = r.x, right[1] = r.y, right[2] = r.z;
}

void outline_interactor::set_centre_of_gravity(const double p[3]) {
  camera_.centre = {p[0], p[1], p[2]};
  // The flag is set before the repaint is requested, so the paint that follows finds the new
  // centre marked as not yet applied.
  s_.matrices_pending = true;
  host_.repaint();
}

void outline_interactor::set_scroll_point(double x, double y) {
  camera_.set_scroll_point(x, y, resource_table->RES_XSCALE->read());
  s_.matrices_pending = true;
  host_.repaint();
}

// ---- keys --------------------------------------------------------------------

bool outline_interactor::on_key(const outline_key_event& e) {
  resource_table_t& t = *resource_table;
  const int code = e.code;
  // Letters with Control or Alt are menu shortcuts, not the view's.
  const bool letter = code < 128 && std::isalpha(code);
  // Arrow keys pass this test with Control held, because arrow_key_press uses Control for panning.
  if ((letter || code == WXK_SPACE) && (e.control || e.alt)) return false;
  // Letters are folded to upper case so that both cases match; other codes go through unchanged.
  // The limit of 128 in the letter test matters because isalpha is defined only for unsigned char
  // values and EOF, and the arrow key codes lie above that range.
  switch (letter ? std::toupper(code) : code) {
    case WXK_SPACE:
    case 'G':
      t.RES_DISPLAY_COG->write(!t.RES_DISPLAY_COG->read());
      return true;
    case 'P':
      t.RES_DISPLAY_PIXELS->write(!t.RES_DISPLAY_PIXELS->read());
      return true;
    case 'L':
      // Wireframe is held in the scene state and not in a resource, so the repaint has to be
      // requested here.
      s_.wireframe = !s_.wireframe;
      host_.repaint();
      return true;
    case 'C':
    case 'S':
    case 'V':
      view_dialog(std::toupper(code));
      return true;
    case 'R':
      // The key counts as handled on other pages too, where it does nothing.
      if (t.RES_CURRENT_TASK_PAGE->read() == kShapeModelPage) t.RES_FIT_MODEL->read()->reflect_registration_matrix();
      return true;
    case WXK_LEFT:
      arrow_key_press(arrow_key::left, e.shift, e.control);
      return true;
    case WXK_RIGHT:
      arrow_key_press(arrow_key::right, e.shift, e.control);
      return true;
    case WXK_UP:
      arrow_key_press(arrow_key::up, e.shift, e.control);
      return true;
    case WXK_DOWN:
      arrow_key_press(arrow_key::down, e.shift, e.control);
      return true;
    default:
      return false;
  }
}

// Each branch fills v with the current values before the dialog opens, so a token that cannot be
// read keeps its current number. Cancelling, or typing the wrong count of numbers, leaves the view
// as it was.
void outline_interactor::view_dialog(int key) {
  if (key == 'C') {
    const vec3_t& c = camera_.applied_centre;
    wxString text = wxString::Format("%.3lf %.3lf %.3lf", c.x, c.y, c.z);
    double v[3] = {c.x, c.y, c.z};
    if (!host_.enter_text("Centre of gravity in 3D window",
                          "Current centre of gravity (x y z).\nEdit if you want to change this.", text) ||
        !parse_view_numbers(text, 3, v))
      return;
    set_centre_of_gravity(v);
  } else if (key == 'S') {
    wxString text = wxString::Format("%.3lf %.3lf", camera_.scroll_point[0], camera_.scroll_point[1]);
    double v[2] = {camera_.scroll_point[0], camera_.scroll_point[1]};
    if (!host_.enter_text("Scroll point in 3D window", "Current scroll point (x y).\nEdit if you want to change this.",
                          text) ||
        !parse_view_numbers(text, 2, v))
      return;
    set_scroll_point(v[0], v[1]);
  } else if (key == 'V') {
    double front[3], right[3];
    get_orientation(front, right);
    wxString text = wxString::Format("%.3lf %.3lf %.3lf %.3lf %.3lf %.3lf", right[0], right[1], right[2], front[0],
                                     front[1], front[2]);
    double v[6] = {right[0], right[1], right[2], front[0], front[1], front[2]};
    if (!host_.enter_text("Orientation in 3D window",
                          "Current view vectors - right (x y z) then front (x y z).\nEdit if you want to change these.",
                          text) ||
        !parse_view_numbers(text, 6, v))
      return;
    // The dialog lists right before front, the reverse of set_orientation's arguments, so the
    // first three numbers become rr and the last three fr.
    const vec3_t r = vec3_normalise({v[0], v[1], v[2]}), f = vec3_normalise({v[3], v[4], v[5]});
    double fr[3] = {f.x, f.y, f.z}, rr[3] = {r.x, r.y, r.z};
    // Typed vectors that are parallel or zero are refused there, and the old orientation stays.
    set_orientation(fr, rr);
  }
}

void outline_interactor::arrow_key_press(arrow_key key, bool shift, bool control) {
  const resource_table_t& t = *resource_table;
  const double r = t.RES_CURSOR_ROTATION->read();
  // The movement setting is in pixels and becomes centimetres through the mean of the two scales:
  // 0.02 and 0.04 with a movement of 10 give 0.06 * 10 * 0.5 = 0.3.
  const double d = (t.RES_XSCALE->read() + t.RES_YSCALE->read()) * t.RES_CURSOR_MOVEMENT->read() * 0.5;
  const view_step step = ::arrow_key_step(key, shift, control, r, d);
  // A rotation or movement setting of zero yields an empty step, which needs neither a write nor a
  // repaint.
  if (step.none()) return;
  double front[3], right[3];
  get_orientation(front, right);
  vec3_t f{front[0], front[1], front[2]}, g{right[0], right[1], right[2]};
  camera_.step(step, f, g);
  double f2[3] = {f.x, f.y, f.z}, g2[3] = {g.x, g.y, g.z};
  set_orientation(f2, g2);
  // A pan shows even when the orientation is unchanged.
  s_.matrices_pending = true;
  host_.repaint();
}

// ---- window and world ------------------------------------------------------------

bool outline_interactor::click_to_world(vec3_t& out, double x, double y, double depth) {
  // A depth of -1 asks for the depth under the pointer to be read. Background or a failed read
  // gives false and leaves out untouched, so callers must test the result. Other depths are used
  // as given, with 1 meaning the far plane.
  if (depth == -1.0) {
    float d = 1.0f;
    if (!host_.read_depth(static_cast<int32_t>(x), static_cast<int32_t>(y), d) || !drawn_depth(d)) return false;
    depth = d;
  }
  out = camera_.unproject(x, y, depth);
  return true;
}

vec2_t outline_interactor::world_to_window(const vec3_t& p) const {
  const vec3_t w = camera_.project(p);
  return {w.x, w.y};
}

// The line starts at what is drawn under the pointer, not at the eye, and runs to the far plane.
// Over bare background there is no start point and the result is false.
bool outline_interactor::pointer_line(const outline_mouse_event& e, vec3_t& depth_point, vec3_t& far_point) {
  return click_to_world(depth_point, e.x, e.y, -1.0) && click_to_world(far_point, e.x, e.y, 1.0);
}

// The radius shrinks as the view is enlarged, which keeps it constant on the screen: 5 pixels at
// 0.02 cm and zoom 2 make 0.05 cm.
double outline_interactor::pick_radius() const {
  const resource_table_t& t = *resource_table;
  return ::pick_radius(t.RES_MOUSE_SENSITIVITY->read(), t.RES_XSCALE->read(), camera_.zoom);
}

// Modified clicks step through the surfaces along the line and a plain click returns to the first.
// Users of the number take it modulo the hit count, so with 3 hits the cycles 1, 2 and 3 pick
// indices 1, 2 and 0.
void outline_interactor::update_pick_cycle(const outline_mouse_event& e) {
  if (e.modified())
    ++pick_cycle_;
  else
    pick_cycle_ = 0;
}

// Raises a flag for one surface slot and requests no repaint. An object number outside the slots
// is ignored, which keeps the array index in range; surface_appearance does the same for its own
// flags.
void outline_interactor::surface_reload(int32_t object) {
  if (object >= 0 && object < outline_scene_state::kSurfaceSlots) s_.surface_reload[size_t(object)] = true;
}

void outline_interactor::surface_appearance(int32_t object) {
  if (object >= 0 && object < outline_scene_state::kSurfaceSlots) s_.surface_appearance[size_t(object)] = true;
}

// ---- mouse ------------------------------------------------------------------------

void outline_interactor::on_mouse(const outline_mouse_event& e) {
  resource_table_t& t = *resource_table;
  const bool press = e.pressed != 0;
  // Leaving the window counts as a release, so a drag cannot stay active after the pointer has
  // gone.
  const bool release = e.released != 0 || e.leaving;
  // The tool goes back before release() runs, so code there that reads RES_TOOL sees the restored
  // tool. This is why a running drag is recognised by its flag and not by the tool.
  if (release && restore_tool >= 0) {
    host_.select_tool(restore_tool);
    restore_tool = -1;
  }
  // A second button pressed during an override is not looked up, as that would replace the saved
  // tool with the temporary one.
  if (press && restore_tool < 0) {
    int32_t tool = 0;
    if (e.pressed == kRight) tool = t.RES_MOUSE_RIGHT_OVERRIDE->read();
    if (e.pressed == kMiddle) tool = t.RES_MOUSE_MIDDLE_OVERRIDE->read();
    // The setting is the tool number plus one, with 0 for no override: 3 selects tool 2.
    // select_tool hands back the tool to restore. It must run before press(), which chooses its
    // action from RES_TOOL.
    if (tool > 0) restore_tool = host_.select_tool(tool - 1);
  }
  // Not as the pointer leaves: focusing the view then would bring its
  // window to the front, over the window the pointer went to.
  if (!e.leaving) host_.take_focus();
  if (press) {
    // The resource is true from press to release on the volume page, and is set before the action
    // itself starts.
    if (s_.volume_page) t.RES_DYNAMIC_VOLUME->write(true);
    this->press(e);
  }
  if (release) {
    if (s_.volume_page) t.RES_DYNAMIC_VOLUME->write(false);
    this->release(e);
  }
  if (e.dragging()) motion(e);
  // The wheel is acted on only in an event that carries nothing else, so wheel movement during a
  // drag is dropped.
  if (press || release || e.double_clicked != 0 || e.dragging() || e.entering || e.wheel_rotation == 0) return;
  wheel(e);
}

// Shift changes the perspective angle, Control on the shape model page scales the model, and
// anything else zooms the view. Control on other pages therefore zooms as well.
void outline_interactor::wheel(const outline_mouse_event& e) {
  resource_table_t& t = *resource_table;
  const int32_t S = t.RES_SCROLL_ZOOM->read();
  const int32_t r = e.wheel_rotation, d = e.wheel_delta;
  if (e.shift) {
    const int32_t a = outline_wheel_angle(camera_.angle, S, r, d);
    // The same test as write_if_changed, spelled out because this resource holds an integer.
    if (t.RES_OUTLINE_VIEW_ANGLE->read() != a || t.RES_OUTLINE_VIEW_ANGLE->pending() != a)
      t.RES_OUTLINE_VIEW_ANGLE->write_no_changeprocs(a);
    base_res_t::make_pending_writes_happen();
  } else if (e.control && t.RES_CURRENT_TASK_PAGE->read() == kShapeModelPage) {
    fit_model& f = *t.RES_FIT_MODEL->read();
    // The registration is passed unchanged together with the factor, so each wheel step scales
    // from the model's present size.
    f.set_scaled_registration_matrix(f.registration, model_wheel_factor(r, d));
  } else {
    const double z = host_.bounded_zoom(outline_wheel_zoom(t.RES_OUTLINE_ZOOM->read(), S, r, d));
    // At a zoom limit the bounded value equals the current one, and returning here avoids writing
    // four resources for nothing.
    if (z == t.RES_OUTLINE_ZOOM->read()) return;
    t.RES_OUTLINE_ZOOM->write(z);
    // With the zoom locked, the other three zoom resources follow this one.
    if (t.RES_LOCK_ZOOM->read()) {
      t.RES_CENTRE_ZOOM->write(z);
      t.RES_CORNER_ZOOM->write(z);
      t.RES_REVIEW_ZOOM->write(z);
    }
  }
}

// Only begins an action. The flag raised here, not the tool, decides what later motions and the
// release do, and the recorded pointer position is where their movement is measured from.
void outline_interactor::press(const outline_mouse_event& e) {
  resource_table_t& t = *resource_table;
  switch (static_cast<int32_t>(t.RES_TOOL->read())) {
    case TOOL_DRAG:
      if (e.control && t.RES_CURRENT_TASK_PAGE->read() == kShapeModelPage) {
        dragging_model_ = true;
      } else if (e.pressed == kLeft || e.pressed == kMiddle || e.pressed == kRight) {
        dragging_view_ = true;
      } else {
        // An unknown button starts no drag and leaves the recorded pointer alone.
        return;
      }
      last_pointer_[0] = e.x, last_pointer_[1] = e.y;
      return;
    case TOOL_MARK:
      if (t.RES_SEE_MARK->read()) mark_press(e);
      return;
    case TOOL_DRAW:
      editor_.draw_press(e.x, e.y);
      return;
    case TOOL_MEASURE:
      thickness_probe(e);
      return;
    case TOOL_ERASE:
      editor_.erase_press(e.x, e.y);
      return;
    case TOOL_DRAG_ZOOM:
      if (e.shift) {
        dragging_perspective_ = true;
      } else {
        dragging_zoom_ = true;
        // drag_zoom computes from the press and does not accumulate, so this zoom and the recorded
        // pointer stay fixed until the release. Updating either during the drag would apply the
        // same movement twice.
        zoom_at_press_ = camera_.zoom;
      }
      last_pointer_[0] = e.x, last_pointer_[1] = e.y;
      return;
    default:
      return;
  }
}

// The first raised flag wins, in the same order as in release(); the two chains must be kept alike
// so that a drag is ended by the branch that ran it.
void outline_interactor::motion(const outline_mouse_event& e) {
  resource_table_t& t = *resource_table;
  const bool zoom_tool = static_cast<int32_t>(t.RES_TOOL->read()) == TOOL_DRAG_ZOOM;
  if (dragging_view_) {
    view_drag_motion(e);
  } else if (dragging_zoom_) {
    // Motion is ignored if the tool has been changed during the drag. From zoom 1 at x = 200,
    // moving to 250 asks for 1.5, which the host then bounds.
    if (zoom_tool) t.RES_OUTLINE_ZOOM->write(host_.bounded_zoom(drag_zoom(zoom_at_press_, last_pointer_[0], e.x)));
  } else if (dragging_perspective_) {
    if (!zoom_tool) return;
    const int32_t a = drag_angle(camera_.angle, last_pointer_[0], e.x);
    long_res_t* r = t.RES_OUTLINE_VIEW_ANGLE;
    if (r->read() != a || r->pending() != a) r->write_no_changeprocs(a);
    base_res_t::make_pending_writes_happen();
  } else if (dragging_model_) {
    model_drag_motion(e);
  } else if (s_.landmark_dragging) {
    landmark_motion(e);
  } else {
    editor_.motion(e.x, e.y);
  }
}

void outline_interactor::model_drag_motion(const outline_mouse_event& e) {
  fit_model& f = *resource_table->RES_FIT_MODEL->read();
  model_drag_step step;
  step.dx = static_cast<float>(e.x - last_pointer_[0]), step.dy = static_cast<float>(e.y - last_pointer_[1]);
  step.left = e.left, step.middle = e.middle, step.right = e.right;
  step.shift = e.shift;
  step.xscale = resource_table->RES_XSCALE->read();
  step.zoom = camera_.zoom;
  // The position moves on with each event, so a step holds the movement since the previous motion,
  // not since the press.
  last_pointer_[0] = e.x, last_pointer_[1] = e.y;
  // The twist axis runs from the first fitting landmark to the second (an
  // electrode array: to its tip).
  const vec3_t *a = nullptr, *b = nullptr;
  if (f.fitting_landmarks.size() >= 2) {
    const size_t first = static_cast<size_t>(f.fitting_landmarks.front().vertex);
    const size_t second = static_cast<size_t>((f.implant ? f.fitting_landmarks.back() : f.fitting_landmarks[1]).vertex);
    // A negative vertex number becomes a huge size_t in the casts above, so these comparisons
    // reject it as well. The two pointers are set together or both stay null.
    if (first < f.model.points.size() && second < f.model.points.size())
      a = &f.model.points[first], b = &f.model.points[second];
  }
  // The drag is interpreted in the orientation held by the resources, which can be newer than the
  // one last painted.
  double front[3], right[3];
  get_orientation(front, right);
  const matrix4_t mv = camera_.modelview_for({front[0], front[1], front[2]}, {right[0], right[1], right[2]});
  const matrix4_t g = model_drag_registration(f.registration, f.model.to_centroid, mv, a, b, step, model_drag_axis_);
  // The drag is already contained in g, so the scale factor is 1.
  f.set_scaled_registration_matrix(g, 1.0);
}

void outline_interactor::view_drag_motion(const outline_mouse_event& e) {
  // Without movement there is no direction to take a rotation axis from, and nothing to write.
  if (e.x == last_pointer_[0] && e.y == last_pointer_[1]) return;
  const float dx = static_cast<float>(e.x - last_pointer_[0]), dy = static_cast<float>(e.y - last_pointer_[1]);
  last_pointer_[0] = e.x, last_pointer_[1] = e.y;
  // The right button takes precedence: held with another button it still pans and does not turn.
  if (e.right) {
    pan_view(dx, dy);
    return;
  }
  if (!e.left && !e.middle) return;
  // The modelview of the orientation as it stands: several motions may come
  // before the next paint.
  double front[3], right[3];
  get_orientation(front, right);
  vec3_t vz{front[0], front[1], front[2]}, vx{right[0], right[1], right[2]};
  camera_.turn(vz, vx, dx, dy, e.left, e.middle);
  resource_table_t& t = *resource_table;
  // Written one by one and flushed once, as in set_orientation, with unchanged parts skipped.
  write_if_changed(t.RES_OUTLINE_VIEWZ_X, vz.x);
  write_if_changed(t.RES_OUTLINE_VIEWZ_Y, vz.y);
  write_if_changed(t.RES_OUTLINE_VIEWZ_Z, vz.z);
  write_if_changed(t.RES_OUTLINE_VIEWX_X, vx.x);
  write_if_changed(t.RES_OUTLINE_VIEWX_Y, vx.y);
  write_if_changed(t.RES_OUTLINE_VIEWX_Z, vx.z);
  base_res_t::make_pending_writes_happen();
}

void outline_interactor::pan_view(float dx, float dy) {
  if (!resource_table->RES_USE_SCROLLBARS->read()) {
    // False means that the scene fits the window in both directions, so there is nothing to
    // redraw.
    if (!camera_.pan(dx, dy, resource_table->RES_XSCALE->read())) return;
    s_.matrices_pending = true;
    host_.repaint();
    return;
  }
  // With scroll bars the pan goes through them, one direction at a time; a bar that is absent or
  // has no range is passed over without stopping the other.
  for (bool horizontal : {true, false}) {
    int32_t pos = 0, range = 0;
    if (!host_.scroll_bar(horizontal, pos, range) || range <= 1) continue;
    // The thumb moves against the drag so that the scene follows the pointer: at position 50, a
    // drag of 12 pixels right asks for 38.
    const double p = std::round(pos - (horizontal ? dx : dy));
    if (static_cast<int32_t>(p) == 0) continue;
    host_.scroll_thumb_track(horizontal, static_cast<int32_t>(p));
  }
}

// Ends whichever action is active and clears its flag. View, zoom and perspective drags also
// request a last repaint after the flag has fallen.
void outline_interactor::release(const outline_mouse_event& e) {
  if (dragging_view_) {
    dragging_view_ = false;
    host_.repaint();
  } else if (dragging_model_) {
    dragging_model_ = false;
  } else if (dragging_zoom_) {
    fit_on_click(e);
    dragging_zoom_ = false;
    // The view size is updated after fit_on_click, which may just have written a new zoom.
    host_.update_view_size();
    host_.repaint();
  } else if (dragging_perspective_) {
    dragging_perspective_ = false;
    host_.repaint();
  } else if (s_.landmark_dragging) {
    landmark_release();
  } else {
    editor_.release(e.x, e.y, e.leaving);
  }
}

void outline_interactor::fit_on_click(const outline_mouse_event& e) {
  resource_table_t& t = *resource_table;
  // Also ends the function when an override button's tool was restored before the release, so such
  // a drag neither fits nor copies its zoom.
  if (static_cast<int32_t>(t.RES_TOOL->read()) != TOOL_DRAG_ZOOM) return;
  // The recorded pointer still holds the press position, so a sum of zero means a click without a
  // net drag, which fits the scene to the window.
  if (std::abs(last_pointer_[0] - e.x) + std::abs(last_pointer_[1] - e.y) == 0) {
    int32_t w = 1, h = 1;
    host_.client_size(w, h);
    const double xs = t.RES_XSCALE->read();
    // The smaller ratio makes the scene fit both ways: 800 x 600 pixels at 0.02 cm show 16 x 12
    // cm, so an extent of 24 cm gives min(0.667, 0.5) = 0.5.
    const double zoom = std::min(w * xs / camera_.extent, h * xs / camera_.extent);
    host_.find_centre_of_gravity();
    // An extent of zero would give an infinite or undefined zoom and an empty window a zoom of 0;
    // in those cases the old zoom is kept.
    if (zoom > 0.0 && std::isfinite(zoom)) t.RES_OUTLINE_ZOOM->write(zoom);
  }
  // Motion writes only this view's zoom, so the locked views catch up here, after a drag as well
  // as after a click.
  if (t.RES_LOCK_ZOOM->read()) {
    const double z = t.RES_OUTLINE_ZOOM->read();
    t.RES_CENTRE_ZOOM->write(z);
    t.RES_CORNER_ZOOM->write(z);
    t.RES_REVIEW_ZOOM->write(z);
  }
}

// ---- thickness probe ------------------------------------------------------------------

void outline_interactor::thickness_probe(const outline_mouse_event& e) {
  // Picks a surface under the pointer and shows its text. On the thickness page it first measures
  // a second line from the picked point through that same surface and passes the result to the
  // host.
  resource_table_t& t = *resource_table;
  update_pick_cycle(e);
  vec3_t P, F;
  if (!pointer_line(e, P, F)) return;
  line_probe_hits hits;
  probe_visible_surfaces(P, F, hits);
  if (hits.empty()) return;
  const size_t k = static_cast<size_t>(pick_cycle_) % hits.size();
  const int32_t o = hits.objects[k];
  // The object number comes from the hit, so it is checked before it indexes the surface array;
  // without a surface the measurement is skipped but the text is still shown.
  const surface_interp* s = o >= 0 && o < outline_scene_state::kSurfaceSlots ? t.RES_SURFACE[o]->read() : nullptr;
  if (t.RES_CURRENT_VISUAL_PAGE->read() == kThicknessPage && s) {
    const vec3_t& H = hits.points[k];
    const vec3_t& m = hits.directions[k];
    line_probe_hits along;
    // The second line starts on the surface itself and runs against the hit's direction, or along
    // it when the reverse setting is on. Its depths give the range to the next crossing.
    s->query_line(H, t.RES_THICKNESS_REVERSE->read() ? H + m : H - m, along, 0.0);
    const double range = probe_range(along.depths);
    const int32_t frames = t.RES_BUF_FRAMES->read();
    // Sized once before pointers to its elements are taken. Growing it later could move the
    // matrices and leave refs dangling. A negative frame count yields empty lists.
    std::vector<matrix4_t> to_frame(size_t(std::max(0, frames)));
    std::vector<const matrix4_t*> refs(to_frame.size(), nullptr);
    for (int32_t j = 0; j < frames; ++j) {
      matrix4_t world;
      // A frame without a position keeps its null entry, so indices in refs remain frame numbers.
      if (!host_.frame_world(j, world)) continue;
      matrix4_rigid_inverse(world, to_frame[size_t(j)]);
      refs[size_t(j)] = &to_frame[size_t(j)];
    }
    probe_measurement at;
    // The redisplay is triggered only if some frame has a position and the host accepts the
    // measurement.
    if (thickness_probe_measurement(refs, H, hits.normals[k], m, t.RES_XSCALE->read(), t.RES_YSCALE->read(), at) &&
        host_.measure_thickness(at, range))
      t.RES_REDISPLAY_THICKNESS->write_no_changeprocs();
  }
  t.RES_ALERT_STRING->write_no_changeprocs(hits.texts[k]);
  base_res_t::make_pending_writes_happen();
}

// ---- landmarks ----------------------------------------------------------------------

void outline_interactor::mark_press(const outline_mouse_event& e) {
  resource_table_t& t = *resource_table;
  landmarks* marks = t.RES_LANDMARKS->read();
  vec3_t P;
  if (!marks || !click_to_world(P, e.x, e.y, -1.0)) return;
  const double radius = pick_radius();
  // An existing landmark within reach is picked up for dragging; a new one is placed only when
  // there is none.
  const int64_t near = landmark_near(*marks, P, radius);
  if (near >= 0) {
    const landmark_t& l = (*marks)[size_t(near)];
    // The drag works on a copy, reset first so that no normal or object is left from an earlier
    // drag. The list keeps the old position until landmark_release.
    s_.landmark_drag = landmark_drag_copy();
    s_.landmark_drag.target = size_t(near);
    s_.landmark_drag.position = {l.x, l.y, l.z};
    if (l.kind == LM_SURFACE) {
      s_.landmark_drag.normal = {l.nx, l.ny, l.nz};
      s_.landmark_drag.object = l.object;
    }
    s_.landmark_dragging = true;
    return;
  }
  line_probe_hits hits;
  vec3_t F;
  if (click_to_world(F, e.x, e.y, 1.0)) probe_visible_surfaces(P, F, hits);
  // Must come before the cycle is copied into the click. landmark_motion uses the same number, so
  // a drag keeps to the surface rank chosen at the press.
  update_pick_cycle(e);
  landmark_click click;
  click.p = P;
  click.pick_cycle = pick_cycle_;
  click.spine_page = t.RES_CURRENT_TASK_PAGE->read() == kSpinePage;
  click.volume_page = t.RES_CURRENT_VISUAL_PAGE->read() == kVolumePage;
  // Without a request the part stays -1, which makes place_landmark skip its spine case even on
  // the spine page.
  if (spine_request_) {
    click.spine_part = spine_request_->part;
    click.spine_level = spine_request_->level;
  }
  click.radius = radius;
  // An index at or past the end of the list means that no landmark was found to drag, so neither
  // the drag nor the notification starts.
  if (place_landmark(*marks, click, hits, s_.landmark_drag) >= marks->size()) return;
  s_.landmark_dragging = true;
  t.LANDMARK->write();
}

void outline_interactor::landmark_motion(const outline_mouse_event& e) {
  landmarks* marks = resource_table->RES_LANDMARKS->read();
  vec3_t P;
  // The index is checked on each motion, because the list may have become shorter since the press.
  if (!marks || s_.landmark_drag.target >= marks->size() || !click_to_world(P, e.x, e.y, -1.0)) return;
  landmark_t& l = (*marks)[s_.landmark_drag.target];
  if (l.kind == LM_SURFACE) {
    vec3_t F;
    line_probe_hits hits;
    if (click_to_world(F, e.x, e.y, 1.0)) probe_visible_surfaces(P, F, hits);
    // Off the visible surfaces the landmark stays at its last hit, so a surface landmark does not
    // leave the surfaces.
    if (hits.empty()) return;
    const size_t k = static_cast<size_t>(pick_cycle_) % hits.size();
    s_.landmark_drag.position = hits.points[k];
    s_.landmark_drag.normal = hits.normals[k];
    // The object goes into the list at once, unlike the position and normal, which stay in the
    // drag copy until the release.
    s_.landmark_drag.object = l.object = hits.objects[k];
  } else {
    s_.landmark_drag.position = P;
  }
  host_.repaint();
}

void outline_interactor::landmark_release() {
  // Cleared before the checks, so the drag ends even when the list or the landmark is gone.
  s_.landmark_dragging = false;
  resource_table_t& t = *resource_table;
  landmarks* marks = t.RES_LANDMARKS->read();
  landmark_drag_copy& d = s_.landmark_drag;
  if (!marks || d.target >= marks->size()) return;
  landmark_t& l = (*marks)[d.target];
  l.x = d.position.x, l.y = d.position.y, l.z = d.position.z;
  // Fiducials notify through their own resource, so just one of the two is written for a given
  // landmark.
  if (l.kind == LM_FIDUCIAL) {
    t.FIDUCIAL->write();
    return;
  }
  if (l.kind == LM_SURFACE) l.nx = d.normal.x, l.ny = d.normal.y, l.nz = d.normal.z;
  t.LANDMARK->write();
}

bool outline_interactor::erase_landmark(const vec3_t& p) {
  resource_table_t& t = *resource_table;
  landmarks* marks = t.RES_LANDMARKS->read();
  if (!marks) return false;
  const int64_t k = landmark_near(*marks, p, pick_radius());
  if (k < 0) return false;
  // The kind is read before the erase, as afterwards index k refers to the next landmark or to
  // none. Indices above k drop by one.
  const bool fiducial = (*marks)[size_t(k)].kind == LM_FIDUCIAL;
  marks->items.erase(marks->items.begin() + k);
  (fiducial ? t.FIDUCIAL : t.LANDMARK)->write();
  return true;
}
