// The 3D view's editing by mouse, apart from any window: sweeps of the erase
// tool that collect contours (then deleted or given to another object) or
// objects (then handed to the object deletion dialog), surface curves drawn
// and edited with the draw tool, the erase tool's curve menu, and the part of
// a split surface moved into an empty object. The view supplies the scene
// (depth under the pointer, world to window, frame planes) and the dialogs
// through outline_edit_host; tests supply their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <wx/string.h>

#include "data/curves.h"
#include "data/geometry.h"

class contour_object;
class surface_interp;

class outline_edit_host {
 public:
  virtual ~outline_edit_host() = default;
  // The world point under window pixel (x, y): depth -1 the depth drawn
  // there (false over the background), else a normalised depth.
  virtual bool click_to_world(vec3_t& out, double x, double y, double depth) = 0;
  virtual vec2_t world_to_window(const vec3_t& p) const = 0;
  // A frame's image plane (centimetres) to world; false without a position.
  virtual bool frame_world(int32_t frame, matrix4_t& world) const = 0;
  // The mouse sensitivity in centimetres at the view's scale.
  virtual double pick_radius() const = 0;
  virtual bool volume_page() const = 0;
  // Deletes the first landmark near p, as the erase tool does; true when one went.
  virtual bool erase_landmark(const vec3_t& p) = 0;
  // A repaint; at_once paints before returning.
  virtual void repaint(bool at_once) = 0;
  // The object's vertex buffers, or its colours and opacity, are out of date.
  virtual void surface_reload(int32_t object) = 0;
  virtual void surface_appearance(int32_t object) = 0;
  // A modal single-choice dialog over the main window, the first entry
  // selected: the chosen entry, -1 on Cancel.
  virtual int choose(const wxString& caption, const wxString& message, const std::vector<wxString>& choices) = 0;
  // A modal text entry over the view with text as default; false on Cancel.
  virtual bool enter_text(const wxString& caption, const wxString& prompt, wxString& text) = 0;
  // The main window's object deletion dialog for these objects.
  virtual void delete_objects(const std::vector<int32_t>& objects) = 0;
};

// What the view draws of the work in progress; the editor keeps it up to date.
struct outline_edit_marks {
  // (frame, object, contour index within the object's entry) of each
  // collected contour.
  std::vector<int32_t>& contour_selection;
  bool& contours_selected;
  // Objects drawn faded, in picking order, without repeats.
  std::vector<int32_t>& faded_objects;
  // The curve under construction: object -1 while no curve is edited.
  curve_t& edit_curve;
  bool& editing_curve;  // a curve point follows the pointer
};

// The square a sweep tests: centre and half side in window pixels. A press
// alone (no previous point) tests half the sensitivity around it; a motion
// the segment's midpoint with half of its larger extent plus the sensitivity.
struct sweep_window {
  vec2_t centre;
  double tolerance = 0.0;
};
sweep_window sweep_square(double x, double y, double px, double py, bool previous, double sensitivity);

// A window polyline of a contour's vertices keeps the contour's closed flag;
// true when a vertex or an edge lies within tolerance of the centre.
bool window_contour_near(const std::vector<vec2_t>& polyline, bool closed, const sweep_window& w);

// Objects whose contours a group operation changed, in ascending order.
// target < 0 deletes the selected contours, else copies them to object
// target on their frames (the target's own selected contours stay as they
// are) before they are emptied. Emptied contours and entries are removed and
// every contour's per-vertex values are cleared.
std::vector<int32_t> apply_contour_group(contour_object* objects, int32_t object_count,
                                         const std::vector<int32_t>& selection, int32_t target);

// Objects below count that have no surface and no frame entries: where a
// detached part of a surface may go.
std::vector<int32_t> empty_objects(const contour_object* objects, int32_t count,
                                   surface_interp* const* surfaces);

// Whether any curve of object has split its surface.
bool object_has_split_curve(const curve_set& curves, int32_t object);

// A draw-tool click adds to, closes or edits curves; where the point that
// follows the pointer sits: in the curve under construction (curve -1) or in
// curve `curve` of the curve set. Indices, as the lists may grow meanwhile.
struct curve_point_ref {
  int32_t curve = -1;
  size_t point = 0;
};

// Renames curve k unless another curve of its object has that name; false
// (and nothing changed) then.
bool rename_surface_curve(curve_set& curves, size_t k, const wxString& name);

class outline_editor {
 public:
  outline_editor(outline_edit_host& host, const outline_edit_marks& marks);

  // ---- erase tool: the press order after the depth point, and the sweeps
  void erase_press(int32_t x, int32_t y);
  bool pick_contours(double x, double y, double px, double py, bool previous);
  void start_contour_sweep(int32_t x, int32_t y);
  void start_object_sweep(int32_t object, int32_t x, int32_t y);

  // ---- draw tool
  void draw_press(int32_t x, int32_t y);

  // Motion with a button held and the release at (x, y) (or the pointer
  // leaving): false when no sweep or curve edit takes them.
  bool motion(int32_t x, int32_t y);
  bool release(int32_t x, int32_t y, bool leaving);

  // A surface resource changed: the curve under construction is given up.
  void abandon_edit_curve();

  bool selecting_contours() const { return selecting_contours_; }
  bool selecting_objects() const { return selecting_objects_; }
  bool release_handled() const { return release_handled_; }
  const curve_point_ref& dragged_curve_point() const { return dragged_; }
  double saved_opacity() const { return saved_opacity_; }

 private:
  // The nearest hit of the pointer line with a visible surface of an object
  // not in skip; -1 when none, or when the pointer line is not found.
  int32_t nearest_surface(int32_t x, int32_t y, const std::vector<int32_t>& skip, curve_point& hit,
                          bool& line_found);
  void object_sweep_motion(int32_t x, int32_t y);
  void end_contour_sweep(bool leaving);
  void end_object_sweep(bool leaving);
  void discard_selection();
  bool erase_curve_point(const vec3_t& p);
  void curve_menu(size_t k);
  void replace_with_selection(int32_t u, const curve_point& hit);
  curve_point* dragged_point();
  void give_back_opacity(int32_t object);
  // Lays object's curves onto its surface again, when it has one.
  static void remap_curves(int32_t object);
  static surface_interp* visible_surface(int32_t object);

  outline_edit_host& host_;
  outline_edit_marks m_;
  bool selecting_contours_ = false, selecting_objects_ = false, release_handled_ = false;
  int32_t last_pointer_[2] = {0, 0};
  curve_point_ref dragged_;
  double saved_opacity_ = 1.0;
};
