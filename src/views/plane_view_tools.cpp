/*
 * Turns keys and mouse events into changes of the reslice planes, zooms, landmarks, calipers and
 * volume settings. Nearly all results go to resource_table, while s_ holds what a drag must
 * remember between its press, its motions and its release. on_mouse offers an event first to the
 * drags in progress, and only then treats it as a new press for the current tool or as a wheel
 * step. The key handlers try the display switches first, then move or turn the shown plane, or
 * step through the frames when there is none.
 */
#include "views/plane_view_tools.h"

#include <wx/defs.h>

#include <algorithm>
#include <cmath>

#include "data/calipers.h"
#include "data/geometry.h"
#include "data/landmarks.h"
#include "data/objects.h"
#include "medical/dicom_utility.h"
#include "registry/res_values.h"
#include "registry/resource_table.h"
#include "views/globcmap.h"
#include "views/reslice_internals.h"
#include "views/review_overlay_math.h"

namespace {

double radians(double degrees) { return degrees * NV_PI / 180.0; }

// The index is not checked against the array; null means that there are no planes at all.
reslice_info* plane_at(int32_t index) {
  reslice_info* planes = resource_table->RESLICE->read();
  return planes ? &planes[index] : nullptr;
}

// A plane counts as shown only while it has a builder.
bool has_builder(int32_t index) {
  const reslice_info* p = plane_at(index);
  return p && p->builder;
}

void toggle(bool_res_t* flag) { flag->write(!flag->read()); }

// Moves the current frame by one within 0 .. frames - 1.
void step_frame(int delta) {
  resource_table_t& t = *resource_table;
  const int32_t current = t.RES_BUF_CURRENT_FRAME->read();
  // Nothing is written at either end: with 10 frames, a step forward from frame 9 is ignored.
  if (delta < 0 && current >= 1) t.RES_BUF_CURRENT_FRAME->write(current - 1);
  if (delta > 0 && current < t.RES_BUF_FRAMES->read() - 1) t.RES_BUF_CURRENT_FRAME->write(current + 1);
}

// The nearest frame after (direction 1) or before (-1) the current one that
// holds a contour of the current object.
void step_to_contour(int direction) {
  resource_table_t& t = *resource_table;
  contour_object* objects = t.RES_OBJECT->read();
  const int32_t k = t.CURRENT_OBJECT->read();
  if (!objects || k < 0 || k >= NUM_OBJECTS) return;
  const int32_t current = t.RES_BUF_CURRENT_FRAME->read();
  const int32_t frames = t.RES_BUF_FRAMES->read();
  const auto& entries = objects[k].frames;
  if (direction > 0) {
    // The first match is taken as the nearest, which relies on the entries being in ascending
    // frame order. With contours on 3, 7 and 12 and frame 7 current, forward gives 12 and backward
    // gives 3. Frames outside the buffer are passed over.
    for (const frame_contours_t& f : entries)
      if (f.frame > current && f.frame < frames) {
        t.RES_BUF_CURRENT_FRAME->write(f.frame);
        return;
      }
  } else {
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
      if (it->frame >= 0 && it->frame < current) {
        t.RES_BUF_CURRENT_FRAME->write(it->frame);
        return;
      }
  }
}

bool display_switch_key(int code) {
  resource_table_t& t = *resource_table;
  switch (code) {
    case ' ':
    case 'G':
    case 'g':
      toggle(t.RES_DISPLAY_COG);
      return true;
    case 'P':
    case 'p':
      toggle(t.RES_DISPLAY_PIXELS);
      return true;
    default:
      return false;
  }
}

double mean_pixel_size() {
  const resource_table_t& t = *resource_table;
  return (t.RES_XSCALE->read() + t.RES_YSCALE->read()) / 2.0;
}

// How far an arrow key moves a plane along its normal (cm): left and right by
// step, up and down by one slice (|RES_ZSCALE|, or step without one).
double arrow_key_move(int code, double step) {
  const double z = resource_table->RES_ZSCALE->read();
  // The sign of RES_ZSCALE is dropped, so Up moves along the normal and Down against it whichever
  // way the slices run.
  const double slice = z != 0.0 ? std::fabs(z) : step;
  switch (code) {
    case WXK_LEFT: return -step;
    case WXK_RIGHT: return step;
    case WXK_UP: return slice;
    // Stands for Down; callers must have ruled out other keys.
    default: return -slice;
  }
}

// Half the plane's slab (cm): landmarks nearer the plane than this lie in it.
double plane_slab(const reslice_info& plane, double xscale) {
  // With a half_thickness of 0.02 and an xscale of 0.1 the result is 0.05, so even a thin plane
  // reaches half a pixel to each side.
  return std::max(plane.half_thickness, std::fabs(xscale) / 2.0);
}

// A landmark's reslice pixel position and distance from the plane (cm); false
// for a 2D landmark, which belongs to a frame and not to a plane.
bool landmark_on_plane(const reslice_info& plane, const landmark_t& lm, vec3_t& p) {
  if (lm.kind == LM_2D) return false;
  const vec3_t w{lm.x, lm.y, lm.z};
  plane.world_to_reslice(&w, &p, 1);
  return true;
}

}  // namespace

// Tries planes 0, 3 and 2 in that order and gives the first with a builder, or -1. Plane 1 is left
// out because it belongs to the corner view.
int32_t centre_shown_plane() {
  for (int32_t index : {0, 3, 2})
    if (has_builder(index)) return index;
  return -1;
}

// Turns the plane by angles in degrees and shifts it by m cm along its old normal. a swings the
// normal about the up vector, t tilts it towards up, and b spins the up vector within the plane.
// With a of 90 the new normal is -e; with t of 90 it is u; with b of 90 the new up vector is -e.
// centre_key passes at most one non-zero value per call.
void plane_step(reslice_info& plane, double a, double t, double b, double m) {
  const vec3_t n = plane.normal;
  const vec3_t u = vec3_normalise(plane.up);
  // The sideways axis; with all angles 0 the cross product of n2 and e below gives u back.
  const vec3_t e = vec3_normalise(vec3_cross(u, n));
  const vec3_t n1 = vec3_normalise(std::cos(radians(a)) * n - std::sin(radians(a)) * e);
  const vec3_t n2 = vec3_normalise(std::cos(radians(t)) * n1 + std::sin(radians(t)) * u);
  const vec3_t u2 =
      vec3_normalise(std::cos(radians(b)) * vec3_cross(n2, e) - std::sin(radians(b)) * e);
  plane.set_plane(n2, plane.centre + m * n, u2, true);
}

bool plane_calipers_text(const calipers_t& c, int32_t view_index, double xscale, wxString& text) {
  if (c.view != view_index) return false;
  if (c.second_set) {
    // Two points 30 and 40 pixels apart at 0.05 cm a pixel are 50 pixels or 2.5 cm apart, shown as
    // 25.0 mm.
    const double d = std::hypot((c.second_x - c.first_x) * xscale, (c.second_y - c.first_y) * xscale);
    text = wxString::Format("Reslice distance measurement %.1lf mm", d * 10.0);
    return true;
  }
  // With only the first point set the text is emptied and true returned, so an old distance does
  // not stay on show; false leaves text untouched.
  if (!c.first_set) return false;
  text.clear();
  return true;
}

std::vector<plane_landmark_t> plane_landmarks(const reslice_info& plane, double xscale,
                                              const plane_view_state& state) {
  std::vector<plane_landmark_t> out;
  const landmarks* list = resource_table->RES_LANDMARKS->read();
  if (!list) return out;
  const double d = plane_slab(plane, xscale);
  for (size_t i = 0; i < list->size(); ++i) {
    const landmark_t& lm = (*list)[i];
    vec3_t p;
    if (!landmark_on_plane(plane, lm, p)) continue;
    // With d of 0.05 cm a landmark must lie nearer than 0.05, but a surface landmark only nearer
    // than 0.5. The negated test also drops a distance that is not a number.
    if (!(std::fabs(p.z) < d || (lm.kind == LM_SURFACE && std::fabs(p.z) < 10.0 * d))) continue;
    plane_landmark_t m;
    m.index = i;
    m.x = p.x;
    m.y = p.y;
    m.z = p.z;
    m.kind = lm.kind;
    // Only the reported position follows the mouse; landmark_drop writes the new one to the list.
    // The test above and m.z still use the stored position.
    if (state.landmark_drag && state.landmark_index == i) {
      m.x = state.landmark_drag_x;
      m.y = state.landmark_drag_y;
    }
    out.push_back(m);
  }
  return out;
}

bool review_key(int code) {
  if (display_switch_key(code)) return true;
  switch (code) {
    case 'X':
    case 'x':
      // X and Z scale by the same factor, so one undoes the other apart from rounding.
      contour_value_threshold *= 1.5;
      return true;
    case 'Z':
    case 'z':
      contour_value_threshold /= 1.5;
      return true;
    case WXK_LEFT:
      step_frame(-1);
      return true;
    case WXK_RIGHT:
      step_frame(1);
      return true;
    case WXK_UP:
      step_to_contour(1);
      return true;
    case WXK_DOWN:
      step_to_contour(-1);
      return true;
    default:
      return false;
  }
}

bool centre_key(int code, bool shift) {
  if (display_switch_key(code)) return true;
  if (code != WXK_LEFT && code != WXK_RIGHT && code != WXK_UP && code != WXK_DOWN) return false;
  const resource_table_t& t = *resource_table;
  const int32_t index = centre_shown_plane();
  if (index < 0) {
    // Left and Down go back a frame, Right and Up go forward.
    step_frame(code == WXK_LEFT || code == WXK_DOWN ? -1 : 1);
    return true;
  }
  reslice_info& plane = *plane_at(index);
  // Plane 0 is turned by the arrows; planes 3 and 2 are moved along their normal further down.
  if (index == 0) {
    const double r = t.RES_CURSOR_ROTATION->read();
    // The key still counts as handled when the rotation step is 0.
    if (r == 0.0) return true;
    double a = 0.0, tilt = 0.0, b = 0.0;
    switch (code) {
      // The conditional picks the variable to assign: with r of 5, Left sets a to -5, and
      // Shift+Left sets b to 5 instead.
      case WXK_LEFT: (shift ? b : a) = shift ? r : -r; break;
      case WXK_RIGHT: (shift ? b : a) = shift ? -r : r; break;
      case WXK_UP: (shift ? b : tilt) = shift ? -r : r; break;
      default: (shift ? b : tilt) = shift ? r : -r; break;
    }
    plane_step(plane, a, tilt, b, 0.0);
    return true;
  }
  // RES_CURSOR_MOVEMENT counts pixels here; the mean pixel size turns it into cm. Up and Down use
  // it only when RES_ZSCALE is 0.
  const double m = arrow_key_move(code, t.RES_CURSOR_MOVEMENT->read() * mean_pixel_size());
  if (m != 0.0) plane_step(plane, 0.0, 0.0, 0.0, m);
  return true;
}

bool corner_key(int code) {
  if (display_switch_key(code)) return true;
  if (code != WXK_LEFT && code != WXK_RIGHT && code != WXK_UP && code != WXK_DOWN) return false;
  if (!has_builder(1)) {
    step_frame(code == WXK_LEFT || code == WXK_DOWN ? -1 : 1);
    return true;
  }
  const double m = arrow_key_move(code, mean_pixel_size());
  reslice_info& plane = *plane_at(1);
  // Only the centre changes, so the plane keeps its orientation; Left and Right move it by one
  // mean pixel size.
  if (m != 0.0) plane.set_centre(plane.centre + m * plane.normal, true);
  return true;
}

// ---- Mouse tools -------------------------------------------------------------

reslice_info* plane_view_tools::shown_plane() const {
  // The corner view knows plane 1 alone. The centre view reports no plane while the panorama is
  // up, which keeps the tools that need a plane from acting on a hidden one.
  if (!is_centre()) return has_builder(1) ? plane_at(1) : nullptr;
  if (host_.panorama_shown()) return nullptr;
  const int32_t index = centre_shown_plane();
  return index < 0 ? nullptr : plane_at(index);
}

double_res_t* plane_view_tools::zoom_resource() const {
  const resource_table_t& t = *resource_table;
  return is_centre() ? t.RES_CENTRE_ZOOM : t.RES_CORNER_ZOOM;
}

void plane_view_tools::on_mouse(const review_mouse_event& e) {
  // The centre view goes on without an image because the handles of the volume page need no plane.
  if (!is_centre() && !s_.image_shown) return;
  const double r = selection_range(s_.g);
  apply_button_overrides(s_, e, host_);

  // Must precede the conversion below, since planes are mapped without inverted rows.
  s_.g.invert = false;
  double x = 0.0, y = 0.0;
  s_.g.mouse_to_image(e.x, e.y, x, y);

  // The drags are tried in turn, and the one that takes the event ends the handling. This has to
  // come before the press test, or an event of a running drag could start another tool.
  if (route_drag(s_.zoom_drag, e, [&] { zoom_end(e); }, [&] { zoom_motion(e); })) return;
  const auto drop = [&] {
    // Cleared before the plane is looked up, so the drag ends even when no plane is shown any
    // more; the landmark then stays where it was.
    s_.landmark_drag = false;
    if (reslice_info* plane = shown_plane()) landmark_drop(*plane, x, y);
  };
  if (route_drag(s_.landmark_drag, e, drop, [&] { move_dragged_landmark(s_, x, y, host_); }))
    return;
  if (route_drag(s_.rotate_drag, e, [&] { end_rotate(); }, [&] { rotate_motion(e); })) return;
  // One zoom for both axes, and the offsets are never inverted.
  if (route_drag(s_.pan_drag, e, [&] { s_.pan_drag = false; },
                 [&] { pan_motion(s_, e, host_, s_.g.zoom, nullptr); }))
    return;
  if (route_drag(s_.handle_drag, e, [&] { end_handle_drag(); }, [&] { handle_motion(e); }))
    return;
  if (is_press(e)) {
    tool_press(e, x, y, r);
    return;
  }
  if (e.kind == review_mouse_event::RELEASE) return;
  if (e.kind == review_mouse_event::WHEEL && e.wheel_rotation != 0) wheel_zoom(e);
}

// Starts the action of the current tool. Drag tools only set their flag and starting point here;
// on_mouse routes the following events to them. Mark, Measure and Erase do their work at the
// press, except that Mark on an existing landmark begins a drag.
void plane_view_tools::tool_press(const review_mouse_event& e, double x, double y, double r) {
  resource_table_t& t = *resource_table;
  reslice_info* plane = shown_plane();
  switch (static_cast<int32_t>(t.RES_TOOL->read())) {
    case TOOL_DRAG:
      // On the volume page the handles take the press of any button, so neither panning nor
      // turning starts there.
      if (is_centre() && t.RES_CURRENT_VISUAL_PAGE->read() == kVolumeVisualPage) {
        handle_press(e);
      } else if (plane && e.button == 3) {
        s_.drag_start_x = e.x;
        s_.drag_start_y = e.y;
        s_.pan_drag = true;
      } else if (plane && is_centre()) {
        s_.drag_start_x = e.x;
        s_.drag_start_y = e.y;
        s_.rotate_drag = true;
        // Builders sample coarsely while the plane turns.
        int32_t pixel_step = 1, slice_step = 1;
        // The estimate comes before get_step reads the steps; without a colour map both stay 1 and
        // the dynamic flag is written as false.
        const bool coarse = colour_map && colour_map->estimate_reslice_step();
        if (colour_map) colour_map->get_step(pixel_step, slice_step);
        set_reslice_dynamic_steps(pixel_step, slice_step);
        t.RES_DYNAMIC_UPDATE->write(coarse);
      }
      break;
    case TOOL_MARK:
      // While RES_SEE_MARK is off, landmarks can be neither added, dragged nor erased.
      if (plane && t.RES_SEE_MARK->read()) mark_press(*plane, x, y, r);
      break;
    case TOOL_MEASURE:
      if (plane) measure_press(x, y);
      break;
    case TOOL_ERASE:
      if (plane && t.RES_SEE_MARK->read()) erase_press(*plane, x, y, r);
      break;
    case TOOL_DRAG_ZOOM:
      if (!plane) break;
      // Records the starting point and zoom from which zoom_motion and zoom_end work.
      start_zoom_step(s_, e.x, e.y, zoom_resource()->read());
      s_.zoom_drag = true;
      break;
    default:
      break;  // Select and Draw do nothing on a plane
  }
}

void plane_view_tools::write_zoom_at(double z, int32_t mx, int32_t my) {
  // An unchanged zoom is not written again, and a drag_zoom that is zero, negative or not a number
  // stops the step.
  if (z == zoom_resource()->read() || !(s_.drag_zoom > 0.0)) return;
  // The scroll is placed before the zoom is written, so that whatever follows the zoom change
  // finds the scroll that goes with it.
  place_zoom_scroll(s_, z, mx, my);
  zoom_resource()->write(z);
}

void plane_view_tools::zoom_motion(const review_mouse_event& e) {
  write_zoom_at(drag_zoom_to(s_, e.x), e.x, e.y);
}

void plane_view_tools::zoom_end(const review_mouse_event& e) {
  // A press and release that count as a click set the zoom to fit instead of leaving the dragged
  // value.
  if (zoom_drag_is_click(s_, e.x, e.y)) zoom_resource()->write(fit_zoom(s_.g, 1.0));
  // Called at the end of the drag only; zoom_motion leaves the locked zoom alone.
  follow_locked_zoom(zoom_resource());
  s_.zoom_drag = false;
}

void plane_view_tools::wheel_zoom(const review_mouse_event& e) {
  // Each wheel event is a complete step of its own, starting from the zoom as it is now.
  start_zoom_step(s_, e.x, e.y, zoom_resource()->read());
  write_zoom_at(wheel_zoom_to(s_, e, resource_table->RES_SCROLL_ZOOM->read()), e.x, e.y);
  follow_locked_zoom(zoom_resource());
}

void plane_view_tools::rotate_motion(const review_mouse_event& e) {
  // Turns plane 0 alone and checks its builder again, as the drag can also start on plane 3 or 2,
  // or the builder may be gone since the press.
  reslice_info* plane = plane_at(0);
  if (!plane || !plane->builder || s_.g.client_height <= 0) return;
  const vec3_t n = plane->normal;
  const vec3_t u = vec3_normalise(plane->up);
  const vec3_t ex = vec3_normalise(vec3_cross(u, n));
  matrix4_t frame;
  matrix4_identity(frame);
  matrix4_set_x_axis(frame, ex);
  matrix4_set_y_axis(frame, u);
  matrix4_set_z_axis(frame, n);
  // Both offsets are divided by the height, so equal mouse paths turn the plane equally in either
  // direction. Moving 300 pixels in a window 600 high gives 0.5, a turn of 45 degrees.
  const double dx = static_cast<double>(e.x - s_.drag_start_x) / s_.g.client_height;
  const double dy = static_cast<double>(e.y - s_.drag_start_y) / s_.g.client_height;
  // Sideways motion turns about the up vector, vertical motion about the sideways axis, and a
  // slanted one about a mix of both.
  const vec3_t axis = dy * ex - dx * u;
  matrix4_t turn, result;
  matrix4_rotation_about_axis(turn, vec3_t{0.0, 0.0, 0.0}, axis, 90.0 * std::hypot(dx, dy));
  matrix4_multiply(turn, result, frame);
  // The centre is passed back unchanged, so the plane turns about its own centre.
  plane->set_plane(matrix4_get_z_axis(result), plane->centre, matrix4_get_y_axis(result), true);
  // The next motion is measured from here, because this part of the turn is already in the plane.
  s_.drag_start_x = e.x;
  s_.drag_start_y = e.y;
}

void plane_view_tools::end_rotate() {
  s_.rotate_drag = false;
  // Clearing the flag brings the one full-quality rebuild.
  resource_table->RES_DYNAMIC_UPDATE->write(false);
}

void plane_view_tools::handle_press(const review_mouse_event& e) {
  resource_table_t& t = *resource_table;
  const double reach = 2.0 * t.RES_MOUSE_SENSITIVITY->read();
  // Handles are kept with y counted from the bottom of the window, mouse events from the top.
  const double wx = e.x, wy = s_.g.client_height - e.y;
  for (int32_t i = 0; i < plane_view_state::kHandles; ++i) {
    const volume_handle_t& h = s_.handles[i];
    // A handle with scale_x of 0 is not offered; of the others, the first within reach is taken.
    if (h.scale_x == 0.0) continue;
    if (std::hypot(wx - h.x, wy - h.y) < reach) {
      s_.handle_drag = true;
      s_.handle = i;
      s_.drag_start_x = e.x;
      s_.drag_start_y = e.y;
      break;
    }
  }
  // A window reaching beyond the data is pulled in to the data's range.
  if (!t.RES_BUF_DICOM->read() || dicom_utility::loaded().data_8bit || t.RES_CMAP_LABELS->read())
    return;
  // The histogram's ends are brought to window units with hum as factor and hub as offset. For a
  // data range of -200 to 1000, a window of centre 500 and width 2000 spans -500 to 1500 and
  // becomes centre 400, width 1200. This is done at the press whether or not a handle was hit.
  const double hum = t.RES_DICOM_HUM->read(), hub = t.RES_DICOM_HUB->read();
  const double lo = s_.histogram_low * hum + hub, hi = s_.histogram_high * hum + hub;
  const double c = t.RES_DICOM_WIN_CENTRE->read(), w = t.RES_DICOM_WIN_WIDTH->read();
  const double a = c - w / 2.0, b = c + w / 2.0;
  if (!(lo > a || hi < b)) return;
  const double a2 = std::max(lo, a), b2 = std::min(hi, b);
  // A data range narrower than one unit still leaves a usable window.
  const double width = std::max(kMinWindowWidth, b2 - a2);
  // Centre and width belong together, so both are written silently and RES_DICOM_REDRAW announces
  // the pair once.
  t.RES_DICOM_WIN_CENTRE->write_no_changeprocs((a2 + b2) / 2.0);
  t.RES_DICOM_WIN_WIDTH->write_no_changeprocs(width);
  t.RES_DICOM_REDRAW->write();
}

void plane_view_tools::handle_motion(const review_mouse_event& e) {
  resource_table_t& t = *resource_table;
  const volume_handle_t& h = s_.handles[s_.handle];
  // The movement since the last event, in the handle's own units; upward motion counts as positive
  // in v.
  const double c = (e.x - s_.drag_start_x) * h.scale_x;
  const double v = (s_.drag_start_y - e.y) * h.scale_y;
  t.RES_DYNAMIC_VOLUME->write_no_changeprocs(true);
  // Handles 0 and 1 are the low and high ends of the window; from 2 on, handle i stands for row i
  // - 2 of RES_VOLUME.
  if (s_.handle < 2) {
    if (!t.RES_CMAP_LABELS->read()) {
      // The pending values are the base, so that motions arriving before a commit add up.
      const double centre = t.RES_DICOM_WIN_CENTRE->pending();
      const double width = t.RES_DICOM_WIN_WIDTH->pending();
      // One end moves and the other stays; the window keeps at least one unit.
      const double low = centre - width / 2.0, high = centre + width / 2.0;
      // Dragging the low end by 30 in a window of 0 to 100 gives 30 to 100, that is centre 65 and
      // width 70. The limits stop one end from passing the other.
      double new_low = low, new_high = high;
      if (s_.handle == 0)
        new_low = std::min(low + c, high - kMinWindowWidth);
      else
        new_high = std::max(high + c, low + kMinWindowWidth);
      t.RES_DICOM_WIN_CENTRE->write_no_changeprocs((new_low + new_high) / 2.0);
      t.RES_DICOM_WIN_WIDTH->write_no_changeprocs(new_high - new_low);
      t.RES_DICOM_REDRAW->write();
    }
  } else if (volume_object* rows = t.RES_VOLUME->read()) {
    volume_object& row = rows[s_.handle - 2];
    // Clamping comes before rounding, so 255 becomes 255.5 and is cut to 255, and the result
    // always fits a byte.
    const auto clamp_byte = [](double x) {
      return static_cast<int32_t>(std::clamp(x, 0.0, 255.0) + 0.5);
    };
    row.data_value = clamp_byte(row.data_value + c);
    row.opacity = static_cast<uint8_t>(clamp_byte(row.opacity + v));
    host_.select_first_colour_mapping();
    t.VOLUME->write();
  }
  // Moved along with the pointer, since each motion adds only its own part.
  s_.drag_start_x = e.x;
  s_.drag_start_y = e.y;
}

void plane_view_tools::end_handle_drag() {
  resource_table_t& t = *resource_table;
  s_.handle_drag = false;
  // The flag is set by handle_motion, so a press and release without motion normally ends with no
  // further write to VOLUME.
  if (t.RES_DYNAMIC_VOLUME->pending()) {
    t.RES_DYNAMIC_VOLUME->write(false);
    t.VOLUME->write();
  }
}

void plane_view_tools::measure_press(double x, double y) {
  resource_table_t& t = *resource_table;
  // Works on a copy and writes it back whole, so the change goes through the resource. The view
  // index passed along lets plane_calipers_text ignore calipers of the other view.
  calipers_t c = t.RES_CALIPERS->read();
  caliper_click(c, s_.view_index, x, y);
  t.RES_CALIPERS->write(c);
}

bool plane_view_tools::hit_landmark(const reslice_info& plane, double x, double y, double r,
                                    size_t& index) const {
  const resource_table_t& t = *resource_table;
  landmarks* list = t.RES_LANDMARKS->read();
  if (!list) return false;
  const double slab = plane_slab(plane, t.RES_XSCALE->read());
  for (size_t i = 0; i < list->size(); ++i) {
    vec3_t p;
    if (!landmark_on_plane(plane, (*list)[i], p)) continue;
    // The first landmark in list order wins, not the nearest. Surface landmarks too must lie
    // within one slab here, although plane_landmarks lists them up to ten slabs away.
    if (std::fabs(p.z) < slab && std::hypot(p.x - x, p.y - y) < r) {
      index = i;
      return true;
    }
  }
  return false;
}

// Moves x and y to the nearest frame line and returns that line's frame. When snapping is off or
// the builder is of another kind, the position stays as it is and the result is -1.
int32_t plane_view_tools::snap(const reslice_info& plane, double& x, double& y) const {
  if (!resource_table->RES_SNAP_LANDMARKS->read()) return -1;
  const auto* builder = dynamic_cast<const reslice_internals*>(plane.builder);
  if (!builder) return -1;
  vec2_t point{x, y};
  const int32_t f = builder->nearest_frame_line(point);
  x = point.x;
  y = point.y;
  return f;
}

void plane_view_tools::mark_press(reslice_info& plane, double x, double y, double r) {
  resource_table_t& t = *resource_table;
  landmarks* list = t.RES_LANDMARKS->read();
  if (!list) return;
  size_t hit = 0;
  // A press on an existing landmark picks it up for dragging and adds no new one.
  if (hit_landmark(plane, x, y, r, hit)) {
    s_.landmark_drag = true;
    s_.landmark_index = hit;
    s_.landmark_drag_x = x;
    s_.landmark_drag_y = y;
    return;
  }
  // Must come before the conversion to world coordinates, as it may shift x and y.
  const int32_t f = snap(plane, x, y);
  vec3_t p;
  plane.reslice_to_world(x, y, 0.0, p);
  int32_t level = -1, part = 0;
  if (t.RES_CURRENT_TASK_PAGE->read() == kSpineTaskPage && host_.pending_spine_level(level, part) &&
      part >= 0)
    list->set_spine_landmark(p, part, level);
  else
    list->add_default_landmark(p, LM_DATA);
  // The frame is set silently before the landmark change is announced; -1 from snap leaves the
  // current frame alone.
  if (f >= 0) t.RES_BUF_CURRENT_FRAME->write_no_changeprocs(f);
  t.LANDMARK->write();
}

void plane_view_tools::landmark_drop(reslice_info& plane, double x, double y) {
  resource_table_t& t = *resource_table;
  landmarks* list = t.RES_LANDMARKS->read();
  // The list may have shrunk since the press, so the remembered index is tested again.
  if (!list || s_.landmark_index >= list->size()) return;
  landmark_t& lm = (*list)[s_.landmark_index];
  const int32_t f = snap(plane, x, y);
  vec3_t p;
  // The depth is 0, so the dropped landmark lands exactly on the plane, whatever its distance was
  // before.
  plane.reslice_to_world(x, y, 0.0, p);
  lm.x = p.x;
  lm.y = p.y;
  lm.z = p.z;
  if (f >= 0) t.RES_BUF_CURRENT_FRAME->write_no_changeprocs(f);
  raise_landmark_change(lm.kind);
}

void plane_view_tools::erase_press(const reslice_info& plane, double x, double y, double r) {
  resource_table_t& t = *resource_table;
  size_t hit = 0;
  // A hit implies that the list is not null, which is why it is dereferenced without a test.
  if (hit_landmark(plane, x, y, r, hit)) erase_landmark(*t.RES_LANDMARKS->read(), hit);
}
