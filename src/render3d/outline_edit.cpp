// The erase tool's sweeps and curve menu, the draw tool's surface curves and
// the detaching of part of a split surface into an empty object.
#include "render3d/outline_edit.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <wx/log.h>

#include "data/contour.h"
#include "data/objects.h"
#include "data/surface_store.h"
#include "models/wrl_object.h"
#include "registry/res_values.h"
#include "registry/resource_table.h"
#include "surfaces/surface_interp.h"

namespace {

// The setting is capped at NUM_OBJECTS, so loops up to this count stay within the per-object
// arrays.
int32_t object_count() { return std::min<int32_t>(resource_table->CURRENT_MAX_OBJECTS->read(), NUM_OBJECTS); }

vec3_t position(const curve_point& p) { return {p.x, p.y, p.z}; }

bool in_list(const std::vector<int32_t>& list, int32_t v) { return std::find(list.begin(), list.end(), v) != list.end(); }

// A selection is a flat list of triples: frame, object, contour index. The test on i + 2 leaves
// out an incomplete triple at the end.
bool selected(const std::vector<int32_t>& selection, int32_t frame, int32_t object, int32_t index) {
  for (size_t i = 0; i + 2 < selection.size(); i += 3)
    if (selection[i] == frame && selection[i + 1] == object && selection[i + 2] == index) return true;
  return false;
}

// The per-vertex values are the image views' marks of picked contours; a
// group operation leaves none behind.
void clear_contour_values(contour_object* objects, int32_t count) {
  for (int32_t j = 0; j < count; ++j)
    for (frame_contours_t& e : objects[j].frames)
      for (contour_t& c : e.contours) c.values.clear();
}

}  // namespace

// ---- plain rules ------------------------------------------------------------------

sweep_window sweep_square(double x, double y, double px, double py, bool previous, double sensitivity) {
  // The square covers the pointer's last step plus the sensitivity, and tolerance is half its
  // side. Moving from (100, 50) to (110, 54) with sensitivity 6 gives centre (105, 52), side 10 +
  // 6 = 16 and tolerance 8, so x runs from 97 to 113 and both ends lie inside. Without a previous
  // position the tolerance is 3 around the pointer.
  sweep_window w;
  double side = sensitivity;
  if (previous) {
    w.centre = {(x + px) / 2.0, (y + py) / 2.0};
    side = std::max(std::fabs(x - px), std::fabs(y - py)) + sensitivity;
  } else {
    w.centre = {x, y};
  }
  w.tolerance = side / 2.0;
  return w;
}

// Borrows contour_t's segment search by wrapping the polyline in a temporary contour. Polyline,
// centre and tolerance must all be in window coordinates.
bool window_contour_near(const std::vector<vec2_t>& polyline, bool closed, const sweep_window& w) {
  contour_t c;
  c.vertices = polyline;
  c.closed = closed;
  size_t a = 0, b = 0;
  return c.find_near_segment(w.centre, a, b, w.tolerance);
}

std::vector<int32_t> apply_contour_group(contour_object* objects, int32_t count, const std::vector<int32_t>& selection,
                                         int32_t target) {
  // Deletes the selected contours, or moves them to target when it is 0 or more; a target at or
  // beyond count counts as a deletion. The result lists in ascending order the objects whose
  // contours changed, the target among them if it received any.
  std::vector<int32_t> changed;
  if (!objects) return changed;
  if (target >= count) target = -1;
  // Frame, object and contour order: the order the target receives them in.
  std::vector<std::array<int32_t, 3>> picked;
  // Contours that already belong to the target are dropped here, so they stay as they are and do
  // not by themselves mark it as changed.
  for (size_t i = 0; i + 2 < selection.size(); i += 3)
    if (selection[i + 1] >= 0 && selection[i + 1] < count && selection[i + 1] != target)
      picked.push_back({selection[i], selection[i + 1], selection[i + 2]});
  std::sort(picked.begin(), picked.end());
  picked.erase(std::unique(picked.begin(), picked.end()), picked.end());
  std::vector<uint8_t> touched(size_t(std::max(0, count)), 0);
  for (const auto& p : picked) {
    frame_contours_t* e = objects[p[1]].find_frame(p[0]);
    // A triple that no longer names an existing contour is passed over.
    if (!e || p[2] < 0 || size_t(p[2]) >= e->contours.size()) continue;
    contour_t& c = e->contours[size_t(p[2])];
    if (c.vertices.empty()) continue;
    if (target >= 0) {
      // The copy has to be taken before c is cleared below.
      contour_t copy = c;
      copy.values.clear();
      // The target's list may move; e and c belong to another object.
      objects[target].add_contour(p[0], copy);
      touched[size_t(target)] = 1;
    }
    // The contour is emptied in place and not erased, because later picks in the same frame still
    // go by index: erasing contour 1 now would make a picked contour 3 into contour 2. The empty
    // ones are removed after the loop.
    c.clear();
    e->area = -1.0;
    touched[size_t(p[1])] = 1;
  }
  clear_contour_values(objects, count);
  for (int32_t j = 0; j < count; ++j)
    if (touched[size_t(j)]) changed.push_back(j);
  if (changed.empty()) return changed;
  // Drops emptied contours, then frames left without a contour. empty_objects relies on this,
  // since it takes an object with no frames as having no contours.
  for (int32_t j = 0; j < count; ++j) {
    auto& frames = objects[j].frames;
    for (auto it = frames.begin(); it != frames.end();) {
      auto& cs = it->contours;
      cs.erase(std::remove_if(cs.begin(), cs.end(), [](const contour_t& c) { return c.vertices.empty(); }), cs.end());
      it = cs.empty() ? frames.erase(it) : std::next(it);
    }
  }
  return changed;
}

// An object counts as empty when it has neither a surface nor a frame of contours. A null objects
// pointer gives an empty list.
std::vector<int32_t> empty_objects(const contour_object* objects, int32_t count, surface_interp* const* surfaces) {
  std::vector<int32_t> out;
  for (int32_t k = 0; objects && k < count; ++k)
    if (!surfaces[k] && objects[k].frames.empty()) out.push_back(k);
  return out;
}

bool object_has_split_curve(const curve_set& curves, int32_t object) {
  for (const curve_t& c : curves.curves)
    if (c.object == object && c.on_surface) return true;
  return false;
}

// Names need to be unique among the curves of one object, not across objects. Curve k itself is
// left out of the comparison, so giving it its present name succeeds.
bool rename_surface_curve(curve_set& curves, size_t k, const wxString& name) {
  if (k >= curves.size()) return false;
  for (size_t i = 0; i < curves.size(); ++i)
    if (i != k && curves[i].object == curves[k].object && curves[i].name == name) return false;
  curves[k].name = name;
  return true;
}

// ---- the editor --------------------------------------------------------------------

outline_editor::outline_editor(outline_edit_host& host, const outline_edit_marks& marks) : host_(host), m_(marks) {
  // Object -1 means that no curve is being drawn or edited.
  m_.edit_curve.object = -1;
}

// Gives null for an index out of range, an object without a surface, or one with opacity 0, so
// fully transparent surfaces cannot be picked, drawn on or split.
surface_interp* outline_editor::visible_surface(int32_t object) {
  resource_table_t& t = *resource_table;
  if (object < 0 || object >= object_count()) return nullptr;
  surface_interp* s = t.RES_SURFACE[object]->read();
  const contour_object* objects = t.RES_OBJECT->read();
  return s && objects && objects[object].opacity > 0.0 ? s : nullptr;
}

void outline_editor::remap_curves(int32_t object) {
  if (object < 0 || object >= resource_table_t::kSurfaceCount) return;
  if (surface_interp* s = resource_table->RES_SURFACE[object]->read()) s->map_curves_to_surface(false);
}

int32_t outline_editor::nearest_surface(int32_t x, int32_t y, const std::vector<int32_t>& skip, curve_point& hit,
                                        bool& line_found) {
  // The click becomes a line between its world points at depths -1 and 1, and the surface hit with
  // the smallest distance wins. line_found is true even when the line hits nothing; hit is written
  // only when a surface is found. Objects in skip are ignored, so what lies behind them can be
  // reached.
  vec3_t P, Q;
  line_found = host_.click_to_world(P, x, y, -1.0) && host_.click_to_world(Q, x, y, 1.0);
  if (!line_found) return -1;
  double best = 1e10;
  int32_t found = -1;
  for (int32_t i = 0; i < object_count(); ++i) {
    surface_interp* s = in_list(skip, i) ? nullptr : visible_surface(i);
    curve_point h;
    double d = 0.0;
    if (s && s->ray_intersection(P, Q, h, d) && d < best) {
      best = d;
      found = i;
      hit = h;
    }
  }
  return found;
}

// ---- erase tool ----------------------------------------------------------------------

void outline_editor::erase_press(int32_t x, int32_t y) {
  // The press goes to the first taker: a landmark, a surface curve, a surface, and failing those a
  // contour sweep. Curves and surfaces are tried only while drawings are shown.
  resource_table_t& t = *resource_table;
  vec3_t P;
  if (host_.click_to_world(P, x, y, -1.0)) {
    if (t.RES_SEE_MARK->read() && host_.erase_landmark(P)) return;
    const bool see_draw = t.RES_SEE_DRAW->read();
    // While a new curve is under construction its points are in edit_curve, and stored curves are
    // then left alone.
    if (see_draw && m_.edit_curve.points.empty() && erase_curve_point(P)) return;
    if (see_draw) {
      curve_point hit;
      bool line = false;
      const int32_t u = nearest_surface(x, y, {}, hit, line);
      if (u >= 0) {
        // Any curve that cut u's surface makes its parts selectable.
        const curve_set* curves = t.RES_CURVE->read();
        if (curves && object_has_split_curve(*curves, u))
          replace_with_selection(u, hit);
        else
          start_object_sweep(u, x, y);
        return;
      }
    }
  }
  start_contour_sweep(x, y);
}

bool outline_editor::pick_contours(double x, double y, double px, double py, bool previous) {
  // Adds to the selection the contours that touch the sweep square and are not yet in it. The
  // result tells whether this call added one, not whether the selection holds any.
  resource_table_t& t = *resource_table;
  if (!t.RES_SEE_DRAW->read()) return false;
  contour_object* objects = t.RES_OBJECT->read();
  if (!objects) return false;
  const sweep_window w = sweep_square(x, y, px, py, previous, double(t.RES_MOUSE_SENSITIVITY->read()));
  const double N = w.tolerance;
  const double xs = t.RES_XSCALE->read(), ys = t.RES_YSCALE->read();
  // The image's width and height in world units, pixels times scale, give the corners that are
  // projected below.
  const double W = double(t.RES_BUF_WIDTH->read()) * xs, H = double(t.RES_BUF_HEIGHT->read()) * ys;
  const int32_t frames = t.RES_BUF_FRAMES->read(), n = object_count();
  bool found = false;
  std::vector<vec2_t> polyline;
  for (int32_t f = 0; f < frames; ++f) {
    matrix4_t world;
    if (!host_.frame_world(f, world)) continue;
    // Frames whose window rectangle lies wholly beside the tested square are skipped.
    double lo_x = 1e300, hi_x = -1e300, lo_y = 1e300, hi_y = -1e300;
    for (const vec3_t& corner : {vec3_t{0, 0, 0}, vec3_t{0, H, 0}, vec3_t{W, 0, 0}, vec3_t{W, H, 0}}) {
      vec3_t p;
      matrix4_transform_point(p, world, corner);
      const vec2_t q = host_.world_to_window(p);
      lo_x = std::min(lo_x, q.x), hi_x = std::max(hi_x, q.x);
      lo_y = std::min(lo_y, q.y), hi_y = std::max(hi_y, q.y);
    }
    if (w.centre.x - N > hi_x || w.centre.x + N < lo_x || w.centre.y - N > hi_y || w.centre.y + N < lo_y) continue;
    for (int32_t j = 0; j < n; ++j) {
      if (t.RES_SURFACE[j]->read()) continue;  // shown as a surface, not swept
      frame_contours_t* e = objects[j].find_frame(f);
      if (!e) continue;
      for (size_t k = 0; k < e->contours.size(); ++k) {
        contour_t& c = e->contours[k];
        // A contour already selected is skipped, which keeps it from being listed twice and from
        // losing its values in the else branch below.
        if (c.vertices.empty() || selected(m_.contour_selection, f, j, int32_t(k))) continue;
        polyline.clear();
        for (const vec2_t& v : c.vertices) {
          vec3_t p;
          // Vertices are in image pixels: they are scaled, placed in the frame's plane at z = 0
          // and projected, because the tolerance is measured in the window.
          matrix4_transform_point(p, world, {v.x * xs, v.y * ys, 0.0});
          polyline.push_back(host_.world_to_window(p));
        }
        if (window_contour_near(polyline, c.closed, w)) {
          m_.contour_selection.insert(m_.contour_selection.end(), {f, j, int32_t(k)});
          found = true;
        } else {
          c.values.clear();
        }
      }
    }
  }
  return found;
}

// The pressed object is the first of the faded ones, which are the objects that end_object_sweep
// hands over for deletion.
void outline_editor::start_object_sweep(int32_t object, int32_t x, int32_t y) {
  if (host_.volume_page()) return;
  m_.faded_objects.assign(1, object);
  host_.repaint(true);
  last_pointer_[0] = x, last_pointer_[1] = y;
  selecting_objects_ = true;
  release_handled_ = false;
}

void outline_editor::start_contour_sweep(int32_t x, int32_t y) {
  if (!resource_table->RES_SEE_DRAW->read() || host_.volume_page()) return;
  m_.contour_selection.clear();
  m_.contours_selected = false;
  m_.faded_objects.clear();
  // The -1 coordinates are ignored since previous is false. The sweep starts even when nothing is
  // hit, so that a drag from an empty spot can still run into contours or surfaces.
  if (pick_contours(x, y, -1, -1, false)) {
    m_.contours_selected = true;
    host_.repaint(true);
  }
  last_pointer_[0] = x, last_pointer_[1] = y;
  selecting_contours_ = true;
  release_handled_ = false;
}

void outline_editor::object_sweep_motion(int32_t x, int32_t y) {
  curve_point hit;
  bool line = false;
  // Objects already faded are skipped, so the line reaches through them. With two surfaces one
  // behind the other, the first motion takes the front one and the next motion the one behind it.
  const int32_t o = nearest_surface(x, y, m_.faded_objects, hit, line);
  if (o >= 0) {
    m_.faded_objects.push_back(o);
    selecting_objects_ = true;
    // A sweep that meets a surface before any contour picks objects instead.
    if (selecting_contours_) {
      discard_selection();
      selecting_contours_ = false;
    }
  }
  if (line) host_.repaint(true);
  last_pointer_[0] = x, last_pointer_[1] = y;
}

void outline_editor::discard_selection() {
  m_.contour_selection.clear();
  m_.contour_selection.shrink_to_fit();
}

void outline_editor::end_contour_sweep(bool leaving) {
  resource_table_t& t = *resource_table;
  if (leaving) {
    // Leaving while the release's dialog is open ends nothing.
    if (release_handled_) return;
    discard_selection();
    selecting_contours_ = false;
    m_.contours_selected = false;
    host_.repaint(false);
    return;
  }
  // A release with nothing selected ends the sweep without a dialog.
  if (!m_.contours_selected) {
    selecting_contours_ = false;
    discard_selection();
    return;
  }
  // This must be set before the dialog opens, because a leave event can arrive while it is up.
  release_handled_ = true;
  contour_object* objects = t.RES_OBJECT->read();
  const int32_t n = object_count();
  // Entry 0 is the deletion and entry k + 1 is object k, so chosen - 1 is the target: entry 0
  // gives -1, which deletes, and entry 2 gives object 1. A cancelled dialog leaves changed empty
  // and just clears the marks.
  std::vector<wxString> choices{"Permanently delete them"};
  for (int32_t k = 0; k < n; ++k) choices.push_back(wxString::Format("Re-assign them all to %s", objects[k].name));
  const int chosen = host_.choose("Contour group operation", "What do you want to do with these contours?", choices);
  std::vector<int32_t> changed;
  if (chosen >= 0 && chosen < int(choices.size()))
    changed = apply_contour_group(objects, n, m_.contour_selection, chosen - 1);
  else
    clear_contour_values(objects, n);
  discard_selection();
  m_.contours_selected = false;
  // Exactly the objects whose contours changed lose their surfaces.
  for (int32_t j : changed) {
    genflag_res_t<surface_interp*>* r = t.RES_SURFACE[j];
    if (surface_interp* s = r->pending()) {
      delete_surface(s);
      // The surfaces are replaced without change procedures; the single CONT write after the loop
      // announces the whole operation.
      r->write_no_changeprocs(nullptr);
    }
  }
  if (changed.empty())
    host_.repaint(false);
  else
    t.CONT->write();
  selecting_contours_ = false;
}

void outline_editor::end_object_sweep(bool leaving) {
  // A leave event during the host's delete_objects call is ignored, since the release has already
  // taken charge. Any other leave drops the selection without deleting.
  if (leaving && release_handled_) return;
  if (!leaving && !m_.faded_objects.empty()) {
    release_handled_ = true;
    // The host works from a copy, so its list holds still even if the marks change during the
    // call.
    const std::vector<int32_t> picked = m_.faded_objects;
    host_.delete_objects(picked);
  }
  m_.faded_objects.clear();
  selecting_objects_ = false;
  host_.repaint(false);
}

// ---- motion and release ----------------------------------------------------------------

bool outline_editor::motion(int32_t x, int32_t y) {
  if (selecting_contours_) {
    if (pick_contours(x, y, last_pointer_[0], last_pointer_[1], true)) {
      m_.contours_selected = true;
      host_.repaint(true);
    }
    // Surfaces are looked for as long as no contour has been selected. Once one has, the sweep
    // stays with contours and passes over surfaces.
    if (selecting_objects_ || !m_.contours_selected) object_sweep_motion(x, y);
    last_pointer_[0] = x, last_pointer_[1] = y;
    return true;
  }
  if (selecting_objects_) {
    object_sweep_motion(x, y);
    return true;
  }
  if (!m_.editing_curve) return false;
  vec3_t P, Q;
  if (host_.click_to_world(P, x, y, -1.0) && host_.click_to_world(Q, x, y, 1.0)) {
    surface_interp* s = visible_surface(m_.edit_curve.object);
    curve_point h;
    double d = 0.0;
    curve_point* dragged = dragged_point();
    // When the line misses the surface the point stays where it last was, so a drag beyond the
    // edge does not lose it.
    if (s && dragged && s->ray_intersection(P, Q, h, d)) *dragged = h;
  }
  host_.repaint(false);
  return true;
}

// Ends whichever sweep or curve drag is under way; the result is false when there was none.
bool outline_editor::release(int32_t x, int32_t y, bool leaving) {
  // The sweep runs on to where the button came up: while the program is
  // busy (a slow paint) the motions between are not all delivered, and the
  // release may be the only event that says where the pointer went.
  if (!leaving && (selecting_contours_ || selecting_objects_) && (x != last_pointer_[0] || y != last_pointer_[1]))
    motion(x, y);
  if (selecting_contours_) {
    end_contour_sweep(leaving);
    return true;
  }
  if (selecting_objects_) {
    end_object_sweep(leaving);
    return true;
  }
  if (!m_.editing_curve) return false;
  m_.editing_curve = false;
  const int32_t o = m_.edit_curve.object;
  remap_curves(o);
  // Empty points mean that the drag moved a point of a stored curve, so the edit is over and the
  // opacity comes back. A curve still being drawn keeps its surface dimmed between clicks, until
  // it is finished or abandoned.
  if (m_.edit_curve.points.empty()) {
    // An existing curve was edited.
    give_back_opacity(o);
    m_.edit_curve.object = -1;
    resource_table->CURVE->write();
  } else {
    host_.repaint(false);
  }
  return true;
}

// ---- surface curves ------------------------------------------------------------------

curve_point* outline_editor::dragged_point() {
  // A dragged curve of -1 stands for the curve under construction, and 0 or more for an index into
  // the stored curves. The point is looked up afresh by index, as a kept pointer would not survive
  // a change to the vectors. Null when curve or point no longer exists.
  std::vector<curve_point>* points = &m_.edit_curve.points;
  if (dragged_.curve >= 0) {
    curve_set* curves = resource_table->RES_CURVE->read();
    if (!curves || size_t(dragged_.curve) >= curves->size()) return nullptr;
    points = &(*curves)[size_t(dragged_.curve)].points;
  }
  return dragged_.point < points->size() ? &(*points)[dragged_.point] : nullptr;
}

void outline_editor::give_back_opacity(int32_t object) {
  // saved_opacity_ holds a single value, so object must be the one that draw_press dimmed last.
  if (object < 0 || object >= NUM_OBJECTS) return;
  if (contour_object* objects = resource_table->RES_OBJECT->read()) objects[object].opacity = saved_opacity_;
  host_.surface_appearance(object);
}

void outline_editor::draw_press(int32_t x, int32_t y) {
  // With points in edit_curve the click extends or finishes that curve; otherwise it grabs a
  // stored curve or starts a new one. In both cases the point it sets or grabs follows the pointer
  // until release.
  resource_table_t& t = *resource_table;
  m_.editing_curve = false;
  vec3_t P, Q;
  if (!host_.click_to_world(P, x, y, -1.0) || !host_.click_to_world(Q, x, y, 1.0)) return;
  curve_set* curves = t.RES_CURVE->read();
  contour_object* objects = t.RES_OBJECT->read();
  if (!curves || !objects) return;
  curve_t& e = m_.edit_curve;
  const double tolerance = 2.0 * host_.pick_radius();
  curve_point h;
  if (!e.points.empty()) {
    const int32_t o = e.object;
    surface_interp* s = visible_surface(o);
    double d = 0.0;
    // A curve stays on the surface it was begun on, so a click that misses that surface changes
    // nothing, even if it hits another.
    if (!s || !s->ray_intersection(P, Q, h, d)) return;
    if (e.trim_to_point(position(h), tolerance)) {
      // The click came back onto the curve: it is finished.
      curves->add_curve(e, true);
      e.points.clear();
      e.closed = false;
      e.on_surface = false;
      give_back_opacity(o);
      remap_curves(o);
      e.object = -1;
      t.CURVE->write();
      return;
    }
    e.points.push_back(h);
    // The point just added is the last one, and the drag moves it.
    dragged_ = {-1, e.points.size() - 1};
    m_.editing_curve = true;
  } else {
    bool line = false;
    const int32_t o = nearest_surface(x, y, {}, h, line);
    if (o < 0) return;
    e.object = o;
    // The first unsplit curve of the object near the click takes it: its
    // point is grabbed, or a point is inserted in the edge.
    bool taken = false;
    for (size_t k = 0; k < curves->size() && !taken; ++k) {
      curve_t& c = (*curves)[k];
      size_t a = 0, b = 0;
      if (c.object != o || c.on_surface || !c.find_near_segment(position(h), a, b, tolerance)) continue;
      // Equal indices mean the click was at a point, different ones that it was on the edge
      // between them. On an edge from 2 to 3 the new point is inserted at index 3, the old point 3
      // moves to 4, and the new one is dragged.
      if (a != b) {
        c.points.insert(c.points.begin() + std::ptrdiff_t(b), h);
        a = b;
      }
      dragged_ = {int32_t(k), a};
      taken = true;
    }
    if (!taken) {
      e.points.push_back(h);
      dragged_ = {-1, 0};
    }
    m_.editing_curve = true;
    // The opacity is saved and dimmed once, when the edit begins: 1.0 becomes 0.8. Doing it again
    // at a later point would save 0.8 as the original and dim to 0.64.
    saved_opacity_ = objects[o].opacity;
    objects[o].opacity = 0.8 * saved_opacity_;
    host_.surface_appearance(o);
  }
  host_.repaint(false);
}

bool outline_editor::erase_curve_point(const vec3_t& p) {
  // Takes the first unsplit curve near p: at a point it removes that point, on an edge it opens
  // the curve menu. True means the press was used, even if the menu was then cancelled, so
  // erase_press goes no further.
  curve_set* curves = resource_table->RES_CURVE->read();
  if (!curves) return false;
  const double tolerance = 2.0 * host_.pick_radius();
  for (size_t k = 0; k < curves->size(); ++k) {
    curve_t& c = (*curves)[k];
    size_t a = 0, b = 0;
    if (c.on_surface || !c.find_near_segment(p, a, b, tolerance)) continue;
    if (a != b) {
      curve_menu(k);
      return true;
    }
    // The object is noted first, because c is gone once its curve is erased below.
    const int32_t o = c.object;
    c.points.erase(c.points.begin() + std::ptrdiff_t(a));
    if (c.points.empty()) curves->curves.erase(curves->curves.begin() + std::ptrdiff_t(k));
    remap_curves(o);
    resource_table->CURVE->write();
    return true;
  }
  return false;
}

void outline_editor::curve_menu(size_t k) {
  resource_table_t& t = *resource_table;
  const int chosen = host_.choose("Surface curve operation", "What do you want to do with this curve?",
                                  {"Re-name this curve", "Erase this curve", "Split the surface using this curve"});
  // The curves are read after the dialog and k is checked against them, since the set may have
  // changed while it was open.
  curve_set* curves = t.RES_CURVE->read();
  if (chosen < 0 || !curves || k >= curves->size()) return;
  const int32_t o = (*curves)[k].object;
  if (chosen == 0) {
    wxString name = (*curves)[k].name;
    if (!host_.enter_text("Surface curve name", "Name the currently selected surface curve:", name)) return;
    if (!rename_surface_curve(*curves, k, name)) {
      wxLogWarning("Surface curve must have a different name to all other curves for this object.");
      return;
    }
    t.CURVE->write();
  } else if (chosen == 1) {
    curves->curves.erase(curves->curves.begin() + std::ptrdiff_t(k));
    remap_curves(o);
    t.CURVE->write();
  } else if (chosen == 2) {
    // A surface that is not visible is not split. The reload and repaint below follow in any case,
    // after a failed split too.
    if (surface_interp* s = visible_surface(o))
      if (!s->split_along_curve((*curves)[k]))
        wxLogWarning(
            "Surface splitting was not successful.\n\nThe curve must be closed in order to split the "
            "surface.\nAlternatively, try defining more points between any two marked red,\nor reducing the "
            "convexity at any single point marked red.");
    if (o >= 0 && o < resource_table_t::kSurfaceCount) host_.surface_reload(o);
    host_.repaint(false);
  }
}

void outline_editor::replace_with_selection(int32_t u, const curve_point& hit) {
  resource_table_t& t = *resource_table;
  contour_object* objects = t.RES_OBJECT->read();
  // The cap at NUM_USER_OBJECTS means that only user objects are offered for replacement.
  const int32_t n = std::min<int32_t>(object_count(), NUM_USER_OBJECTS);
  std::vector<surface_interp*> surfaces(size_t(std::max(0, n)));
  for (int32_t k = 0; k < n; ++k) surfaces[size_t(k)] = t.RES_SURFACE[k]->read();
  const std::vector<int32_t> empty = empty_objects(objects, n, surfaces.data());
  if (empty.empty()) return;
  std::vector<wxString> choices;
  for (int32_t k : empty) choices.push_back(wxString::Format("Replace %s with selection", objects[k].name));
  const int chosen =
      host_.choose("Replace object with selection",
                   wxString::Format("Which object do you want to replace with %s selection?", objects[u].name), choices);
  if (chosen < 0 || size_t(chosen) >= empty.size()) return;
  // The choices were built in the order of empty, so the answer indexes that list: with objects 2
  // and 5 empty, answer 1 means object 5.
  const int32_t v = empty[size_t(chosen)];
  surface_interp* from = t.RES_SURFACE[u]->read();
  wrl_object* reference = t.RES_WRL_OBJECT->read();
  // The region is taken before object v is reset, so a failure up to here leaves v as it was.
  if (v == u || !from || !reference || !reference->take_region(*from, hit)) return;
  objects[v].reset();
  if (surface_interp* old = t.RES_SURFACE[v]->read()) delete_surface(old);
  auto* made = new surface_interp(v);
  // If no surface can be made, v has already been reset and ends up with a null surface.
  if (!reference->make_surface(*made)) {  // it has said why
    delete made;
    made = nullptr;
  }
  host_.surface_reload(v);
  host_.surface_reload(u);
  t.RES_SURFACE[v]->write_no_changeprocs(made);
  t.RES_SURFACE[u]->write_no_changeprocs(from);
  t.OBJECT->write();
}

void outline_editor::abandon_edit_curve() {
  // Throws away an unfinished curve and undoes the dimming, also when a stored curve was being
  // edited, as object is set then too. It changes state alone: unlike give_back_opacity it does
  // not tell the host of the new appearance, and it asks for no repaint. With object at -1 no
  // opacity is touched, so a stale saved_opacity_ is not written anywhere.
  curve_t& e = m_.edit_curve;
  if (e.object >= 0 && e.object < NUM_OBJECTS)
    if (contour_object* objects = resource_table->RES_OBJECT->read()) objects[e.object].opacity = saved_opacity_;
  m_.editing_curve = false;
  e.points.clear();
  e.closed = false;
  e.on_surface = false;
  e.object = -1;
}
