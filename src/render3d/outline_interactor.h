// The 3D view's input: keys and their view dialogs, the button overrides,
// turning, spinning, panning and zooming by drags and the wheel, moving the
// fitted shape model by hand, the thickness probe, landmarks placed, dragged
// and erased, and the erase and draw tools' editing.
//
// The interactor works on the view's camera and scene state and on
// resources; everything that needs the window, OpenGL or another window goes
// through outline_interactor_host, so that tests drive it and read the
// camera without a display.
#pragma once

#include <cstdint>
#include <vector>

#include <wx/string.h>

#include "data/geometry.h"
#include "render3d/outline_camera.h"
#include "render3d/outline_edit.h"
#include "render3d/outline_input.h"
#include "render3d/outline_scene_state.h"

struct probe_measurement;
struct spine_landmark_request;

// One mouse event, in window pixels with the origin at the top left.
struct outline_mouse_event {
  int32_t x = 0, y = 0;
  // The button that went down, came up or was double-clicked by this event:
  // 1 left, 2 middle, 3 right, 4 and 5 the extra buttons; 0 none.
  int32_t pressed = 0, released = 0, double_clicked = 0;
  bool motion = false, entering = false, leaving = false;
  // Buttons held during the event.
  bool left = false, middle = false, right = false, extra = false;
  bool shift = false, control = false, alt = false, meta = false;
  int32_t wheel_rotation = 0, wheel_delta = 120;

  bool any_held() const { return left || middle || right || extra; }
  bool dragging() const { return motion && any_held(); }
  bool modified() const { return shift || control || alt || meta; }
};

// One key press: the toolkit's key code (letters in either case, arrows as
// the toolkit's codes) and the modifiers.
struct outline_key_event {
  int code = 0;
  bool shift = false, control = false, alt = false;
};

// What the interactor needs of the window and of the rest of the program.
class outline_interactor_host {
 public:
  virtual ~outline_interactor_host() = default;
  // The depth drawn at window pixel (x, y); false when it cannot be read.
  virtual bool read_depth(int32_t x, int32_t y, float& depth) = 0;
  // A frame's image plane (centimetres) to world; false without a position.
  virtual bool frame_world(int32_t frame, matrix4_t& world) const = 0;
  // A repaint that paints before returning.
  virtual void repaint() = 0;
  virtual void take_focus() = 0;
  virtual void client_size(int32_t& w, int32_t& h) const = 0;
  // z within the bounds of the zoom for this window and scene.
  virtual double bounded_zoom(double z) const = 0;
  // The scene's centre of gravity and extent found again, and the view laid
  // out for the client size (zoom refit, scroll bars).
  virtual void find_centre_of_gravity() = 0;
  virtual void update_view_size() = 0;
  // Position and range of a scroll bar; false when the window has none.
  virtual bool scroll_bar(bool horizontal, int32_t& pos, int32_t& range) = 0;
  // A thumb-track event of the bar with the new position.
  virtual void scroll_thumb_track(bool horizontal, int32_t position) = 0;
  // Selects toolbar tool n (0-based) and returns the previous tool, -1 when
  // nothing changed or there is no toolbar.
  virtual int32_t select_tool(int32_t n) = 0;
  // A modal text entry over the view with text as default; false on Cancel.
  virtual bool enter_text(const wxString& caption, const wxString& prompt, wxString& text) = 0;
  // A modal single-choice dialog, the first entry selected: the chosen
  // entry, -1 on Cancel.
  virtual int choose(const wxString& caption, const wxString& message, const std::vector<wxString>& choices) = 0;
  // The main window's object deletion dialog for these objects.
  virtual void delete_objects(const std::vector<int32_t>& objects) = 0;
  // Measures with the thickness engine; true when it made a measurement.
  virtual bool measure_thickness(const probe_measurement& at, double range) = 0;
};

class outline_interactor : private outline_edit_host {
 public:
  outline_interactor(outline_camera& camera, outline_scene_state& scene, outline_interactor_host& host);
  ~outline_interactor() override;
  outline_interactor(const outline_interactor&) = delete;
  outline_interactor& operator=(const outline_interactor&) = delete;

  void on_mouse(const outline_mouse_event& e);
  // False when the key is not the view's (a menu shortcut, an unused key).
  bool on_key(const outline_key_event& e);

  // Front and right (unit, perpendicular on return) become the view's
  // orientation; an orientation without a rotation (a zero vector, or front
  // along right) is refused and the previous one kept: false then.
  static bool set_orientation(double front[3], double right[3]);
  static void get_orientation(double front[3], double right[3]);
  void set_centre_of_gravity(const double p[3]);
  void set_scroll_point(double x, double y);

  // The world point at window pixel (x, y): depth -1 takes the depth drawn
  // there (false over the background), another depth is normalised (0 near
  // plane, 1 far plane).
  bool click_to_world(vec3_t& out, double x, double y, double depth) override;

  // The main window's pending spine landmark, placed by the mark tool.
  void set_spine_request(const spine_landmark_request* r) { spine_request_ = r; }
  // A surface resource changed: the curve under construction is given up.
  void surface_changed() { editor_.abandon_edit_curve(); }

  // The sweeps and curve edits of the erase and draw tools.
  const outline_editor& editor() const { return editor_; }
  int32_t pick_cycle() const { return pick_cycle_; }
  bool dragging() const {
    return dragging_view_ || dragging_model_ || dragging_zoom_ || dragging_perspective_ || s_.landmark_dragging;
  }
  bool zoom_dragging() const { return dragging_zoom_; }
  // Tool to restore after a button override, -1 none.
  static int32_t override_tool();
  static void forget_override_tool();

 private:
  // outline_edit_host: the editor sees the scene through the interactor.
  vec2_t world_to_window(const vec3_t& p) const override;
  bool frame_world(int32_t frame, matrix4_t& world) const override { return host_.frame_world(frame, world); }
  double pick_radius() const override;
  bool volume_page() const override { return s_.volume_page; }
  bool erase_landmark(const vec3_t& p) override;
  void repaint(bool) override { host_.repaint(); }  // the host's repaint paints at once
  void surface_reload(int32_t object) override;
  void surface_appearance(int32_t object) override;
  int choose(const wxString& caption, const wxString& message, const std::vector<wxString>& choices) override {
    return host_.choose(caption, message, choices);
  }
  bool enter_text(const wxString& caption, const wxString& prompt, wxString& text) override {
    return host_.enter_text(caption, prompt, text);
  }
  void delete_objects(const std::vector<int32_t>& objects) override { host_.delete_objects(objects); }

  void press(const outline_mouse_event& e);
  void motion(const outline_mouse_event& e);
  void release(const outline_mouse_event& e);
  void wheel(const outline_mouse_event& e);
  void view_dialog(int key);
  void arrow_key_press(arrow_key key, bool shift, bool control);
  void update_pick_cycle(const outline_mouse_event& e);
  void view_drag_motion(const outline_mouse_event& e);
  void model_drag_motion(const outline_mouse_event& e);
  void pan_view(float dx, float dy);
  void fit_on_click(const outline_mouse_event& e);
  void thickness_probe(const outline_mouse_event& e);
  void mark_press(const outline_mouse_event& e);
  void landmark_motion(const outline_mouse_event& e);
  void landmark_release();
  // The depth point and the far point under the pointer.
  bool pointer_line(const outline_mouse_event& e, vec3_t& depth_point, vec3_t& far_point);

  outline_camera& camera_;
  outline_scene_state& s_;
  outline_interactor_host& host_;
  outline_editor editor_;
  const spine_landmark_request* spine_request_ = nullptr;
  bool dragging_zoom_ = false, dragging_view_ = false, dragging_model_ = false, dragging_perspective_ = false;
  bool model_drag_axis_ = false;  // the last shape-model twist was decided vertically
  int32_t last_pointer_[2] = {0, 0};
  double zoom_at_press_ = 1.0;
  int32_t pick_cycle_ = 0;
};
