// The 3D view: the frames of the frame store at their probe positions, their
// outlines and contours, the textured current frame, landmarks, the spine
// display and the thickness line, in one OpenGL window of the main window.
// The change procedure only sets flags; the next paint rebuilds what they
// name and draws its passes in a fixed order.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <wx/bitmap.h>
#include <wx/glcanvas.h>
#include <wx/stopwatch.h>

#include "data/curves.h"
#include "data/geometry.h"
#include "registry/proc_registrations.h"
#include "render3d/outline_camera.h"
#include "render3d/outline_edit.h"
#include "render3d/outline_gl_objects.h"
#include "render3d/outline_input.h"
#include "render3d/outline_math.h"
#include "render3d/outline_seams.h"
#include "render3d/spine_display.h"
#include "render3d/surface_list.h"
#include "render3d/volume_settings.h"
#include "render3d/volume_texture.h"

class base_res_t;
class gl_view_context;
class outline_canvas_edit_host;
class reslice_internals;
class shader;
class volume_target;

// A filled sphere of 8 slices and 8 stacks at the current modelview origin,
// on one quadric shared by the run.
void draw_marker_sphere(double radius);

// Per-run flags of the texture messages: each group is reported once.

struct outline_texture_messages {
  bool frame_reported = false;
  bool plane_reported = false;
  bool peeling_reported = false;  // depth peeling's memory and depth-format failures
  bool focus_reported = false;    // depth of field's depth-format failure
};

class outline_canvas : public wxGLCanvas {
 public:
  static constexpr int kPlanes = 4;
  static constexpr int kSurfaceSlots = 201;

  outline_canvas(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                 const wxString& name);
  ~outline_canvas() override;

  // ---- what scripts, pages and the main window call
  // Front and right (unit, perpendicular on return) become the view's
  // orientation; an orientation without a rotation (a zero vector, or front
  // along right) is refused and the previous one kept: false then.
  bool set_orientation(double front[3], double right[3]);
  void get_orientation(double front[3], double right[3]) const;
  void set_centre_of_gravity(const double p[3]);
  void set_scroll_point(double x, double y);
  void OnMouse(wxMouseEvent& event);

  // The toolbar, dialogs, read-backs and clocks the view goes through; the
  // main window and the tests set the fields they need.
  outline_seams& seams() { return seams_; }
  // The Spine display page's state, kept by the main window.
  void set_spine_state(const spine_display_state* state) { spine_state_ = state; }
  // The main window's pending spine landmark.
  void set_spine_request(const spine_landmark_request* r) { spine_request_ = r; }

  // Saves what a fresh paint of the view draws as a BMP, TIFF, PNG or JPEG
  // file (quality 95), with its alpha channel for TIFF and PNG when
  // RES_BACKGROUND_CONST is on. False when the view cannot be read, the type
  // is none of these or the file cannot be written; no file is written then.
  // The reason goes to why, or is logged as an error when why is null.
  bool dump_window(const wxString& file_name, wxBitmapType type, wxString* why = nullptr);
  // The world point at window pixel (x, y): depth -1 takes the depth drawn
  // there (false over the background), another depth is normalised (0 near
  // plane, 1 far plane).
  bool click_to_world(vec3_t& out, double x, double y, double depth);
  bool world_to_window(const vec3_t& p, vec2_t& out) const;
  void OnKey(wxKeyEvent& event);

  // The sweeps and curve edits of the erase and draw tools.
  const outline_editor& editor() const { return *editor_; }

  // Makes the view's context current (for reading its textures back).
  bool make_current();
  // The view's shader programs; none are installed before its first paint.
  const shader& shader_set() const;

  // ---- internal steps, public for the tests and later passes
  void changeproc();
  void find_centre_of_gravity();
  void update_view_size(int32_t w, int32_t h);
  // z within the bounds of the zoom for this window and scene.
  double bounded_zoom(double z) const;
  void set_plane_geometry(int plane);
  void init_gl();
  void set_lights();
  void set_projection();
  void generate_bscan_texture(int32_t frame);
  void generate_reslice_texture(int plane);
  void draw_frames();
  void build_contour_buffer();
  void draw_contour(const contour_t& contour, int32_t first);
  bool draw_frame_image(int32_t frame, bool second_pass);
  void draw_landmarks();
  void draw_thickness_line();
  double marker_radius(const vec3_t& p) const;
  // Volume rendering: the texture of the image data, its transfer function
  // and its box; true when the volume was drawn.
  bool volume_render(bool rebuild, bool update_map, bool release);

  // OpenGL's texture upload, the one used without a seam.
  static bool gl_texture_upload(int32_t w, int32_t h, const uint8_t* texels);
  static outline_texture_messages& texture_messages();

  // ---- state read by the tests and the later passes
  struct texture_state {
    unsigned name = 0;  // the view's texture (its GL objects' frame or plane)
    bool valid = false;
    int32_t width = 0, height = 0;  // padded size after the last upload
  };
  const outline_camera& camera() const { return camera_; }
  const matrix4_t& modelview() const { return camera_.modelview; }
  const matrix4_t& projection() const { return camera_.projection; }
  const matrix4_t& modelview_projection() const { return camera_.mvp; }
  const vec3_t& centre_of_gravity() const { return camera_.centre; }
  double view_extent() const { return camera_.extent; }
  double eye_distance() const { return camera_.eye_distance; }
  double cached_zoom() const { return camera_.zoom; }
  int32_t scroll_x() const { return camera_.scroll_x; }
  int32_t scroll_y() const { return camera_.scroll_y; }
  double scroll_point_x() const { return camera_.scroll_point[0]; }
  double scroll_point_y() const { return camera_.scroll_point[1]; }
  bool content() const { return content_; }
  bool shader_drawing() const { return shader_drawing_; }
  bool volume_page() const { return volume_page_; }
  const outline_lighting& lighting() const { return lights_; }
  const texture_state& frame_texture() const { return frame_tex_; }
  const texture_state& plane_texture(int i) const { return plane_tex_[i]; }
  bool frame_texture_update() const { return update_frame_tex_; }
  bool plane_texture_update(int i) const { return update_plane_tex_[i]; }
  bool contours_changed() const { return contours_changed_; }
  bool surface_reload(int slot) const { return surface_reload_[slot]; }
  bool surface_appearance(int slot) const { return surface_appearance_[slot]; }
  const vec3_t& plane_half_width(int i) const { return plane_hw_[i]; }
  const vec3_t& plane_half_height(int i) const { return plane_hh_[i]; }
  const vec3_t& plane_thickness(int i) const { return plane_th_[i]; }
  int paints() const { return paints_; }
  // Resources the view is registered on; none once it is destroyed.
  size_t watched() const { return procs_.registration_count(); }
  int32_t pick_cycle() const { return pick_cycle_; }
  bool wireframe() const { return wireframe_; }
  bool dragging() const {
    return dragging_view_ || dragging_model_ || dragging_zoom_ || dragging_perspective_ || dragging_landmark_;
  }
  const landmark_drag_copy& landmark_drag() const { return landmark_drag_; }
  int viewport(int i) const { return camera_.viewport[i]; }
  int deferred_paints() const { return deferred_paints_; }
  int repaint_requests() const { return repaint_requests_; }
  const volume_texture_state& volume_state() const { return volume_; }
  // How the last volume_render drew: its settings after the slicing
  // direction, the render target, the passes with their programs and slice
  // counts, and the GL error at the end (0 none).
  struct volume_pass_record {
    volume_render_settings settings;
    int32_t target_w = 0, target_h = 0;
    double spacing = 0.0;
    int passes = 0;
    int program[2] = {0, 0};
    size_t slices[2] = {0, 0};
    size_t clear_slices[2] = {0, 0};  // of the slices, those left out as sampling clear values alone
    bool opaque_shadow_buffers = false;
    bool depth_copied = false;
    unsigned error = 0;
    // Target pixels whose later slices were skipped as already opaque, and
    // the brick faces that bound the empty space in front.
    uint64_t terminated = 0;
    size_t empty_space_faces = 0;
  };
  const volume_pass_record& last_volume_passes() const { return volume_passes_; }
  // Milliseconds of the last full-quality paint on the Volume page, texture
  // and map builds left out; 0 before the first.
  double last_volume_paint_ms() const { return paint_duration_; }
  // A 3D texture limit in place of OpenGL's for the volume texture's build
  // (0 keeps OpenGL's).
  void set_volume_size_limit(int32_t limit) { volume_limit_ = limit; }
  // The pass without shadows skips the fragments that cannot change the
  // picture: those in front of the first bricks with shown values, and
  // those of pixels the volume has already made opaque; every pass leaves
  // out the slices that sample clear values alone where that changes
  // nothing; the slices read a light buffer's own texel without filtering
  // where the light's point lies at its centre. Off draws every slice
  // everywhere and filters every light read (the same picture within a grey
  // level).
  void set_volume_skipping(bool on) { volume_skipping_ = on; }
  // Per-paint effect flags.
  struct effects {
    bool contour_lines = false, all_outlines = false, landmarks = false, current_frame = false;
    bool surfaces = false, translucent_planes = false;
    bool plane_textures = false, curves = false;
  };
  const effects& drawn() const { return effects_; }
  // Tool to restore after a button override, -1 none.
  static int32_t override_tool();

  // Objects drawn faded (opacity 0.15) while a mouse operation works on others.
  void set_faded_objects(std::vector<int32_t> objects) { faded_objects_ = std::move(objects); }
  // The curve under construction, and whether a point of it follows the pointer.
  curve_t& edit_curve() { return edit_curve_; }
  void set_editing_curve(bool on) { editing_curve_ = on; }
  // Vertex, triangle and second-group triangle counts of an object's buffers.
  int32_t surface_vertex_count(int slot) const { return surface_counts_[slot][0]; }
  // How the last translucent pass ran: 0 none, 1 depth peeling, 2 the two-pass fallback.
  int last_translucent_pass() const { return last_translucent_pass_; }
  // Layers the last depth peeling drew; it stops after the first empty one
  // unless the stop is off, which peels every layer set (the same picture).
  int last_peeled_layers() const { return last_peeled_layers_; }
  void set_peel_stop(bool on) { peel_stop_ = on; }
  // Passes of the last depth of field, 0 when it drew nothing.
  int last_focus_passes() const { return last_focus_passes_; }
  const std::vector<int32_t>& contour_selection() const { return contour_selection_; }

 protected:
  // Passes of later work: the background, orientation marker, curves, the
  // reslice planes, the surfaces with translucency, volume rendering and
  // depth of field; and the mouse handlers of navigation, picking and
  // editing. Each draws or does nothing yet.
  void draw_background(bool radiant_shadows);
  void draw_orientation_marker();
  void draw_curves();
  void draw_curve_polyline(const curve_t& curve, const float colour[4]);
  void draw_reslice_plane(int plane, bool peeling);
  void draw_surfaces();
  void draw_surface(int32_t object, const float colour[4], bool peeling, bool shadowed, bool occluded,
                    bool depth_only);
  void screen_pass(unsigned colour_texture, bool final, unsigned depth_texture, float shadow_stage,
                   float occlusion_stage, float focus, float p1, float p2, float p3);
  bool depth_peel(const surface_draw_entry* list, int count, unsigned shadow_texture, unsigned occlusion_texture);
  // Radiant shadows and ambient occlusion for the listed surfaces: the shadow
  // and occlusion textures for opaque and for translucent receivers, 0 when
  // not made.
  void shadows_and_occlusion(const surface_draw_entry* list, int count, gl_texture textures[4]);
  void depth_of_field();
  void out_buttonpress_event(wxMouseEvent& event);
  void out_buttonrelease_event(wxMouseEvent& event);
  void out_motion_event(wxMouseEvent& event);

 private:
  void OnPaint(wxPaintEvent& event);
  void OnSize(wxSizeEvent& event);
  void OnEraseBackground(wxEraseEvent&) {}
  void OnScroll(wxScrollWinEvent& event);
  // The passes of one paint, into the back buffer.
  void render_scene();

  // Keys and mouse tools.
  void view_dialog(wxChar key);
  void arrow_key_press(arrow_key key, bool shift, bool control);
  void update_pick_cycle(const wxMouseEvent& event);
  void view_drag_motion(const wxMouseEvent& event);
  void model_drag_motion(const wxMouseEvent& event);
  void pan_view(float dx, float dy);
  void fit_on_click(const wxMouseEvent& event);
  void thickness_probe(const wxMouseEvent& event);
  void mark_press(const wxMouseEvent& event);
  void landmark_motion(const wxMouseEvent& event);
  void landmark_release();
  bool erase_landmark(const vec3_t& p);
  // The depth point and the far point under the pointer.
  bool pointer_line(const wxMouseEvent& event, vec3_t& depth_point, vec3_t& far_point);
  double current_pick_radius() const;

  friend class outline_canvas_edit_host;
  void install_editor();

  // Parts of the change procedure.
  void follow_view_changes(bool& redraw, bool& resize, bool have_marks);
  void follow_display_changes(bool& redraw);
  void unwatch_all();
  void build_calibration();
  void repaint();
  void upload_frame_rectangle();
  // Single-colour drawing of a two-component buffer range.
  void begin_single_colour(const matrix4_t& model_view, const float colour[4]);
  void end_single_colour();
  // Uploads an RGBA buffer of w x h into tex with the retry; message group
  // by frame (true) or plane.
  void upload_texture(texture_state& tex, std::vector<uint8_t>& texels, int32_t w, int32_t h,
                      const uint8_t padding[4], bool frame);
  void draw_label(const wxString& text, const vec3_t& p, const matrix4_t& mvp, const float colour[4],
                  double ox, double oy, bool second_pass);
  void draw_marker_at(const vec3_t& p, double scale);
  double font_height() const;
  bool frame_world(int32_t frame, matrix4_t& world) const;
  // Stages of volume_render (outline_volume.cpp).
  void release_volume();
  bool build_volume_texture(const volume_geometry& g, reslice_internals* builder);
  int allocate_volume(int32_t w, int32_t h, int32_t f);
  bool build_transfer_textures(const volume_geometry& g);
  void place_volume(const volume_geometry& g);
  // Render target, depth copy and passes (outline_volume_passes.cpp).
  bool make_volume_target(volume_target& target, int32_t pixel_step, bool shadows, bool opaque_shadows);
  void copy_volume_depth(volume_target& target);
  bool attach_volume_stencil(volume_target& target);
  std::vector<float> empty_space_faces(const volume_shader_values& values);
  void mark_empty_space(const std::vector<float>& faces, bool behind);
  void mark_opaque_pixels(volume_target& target, std::vector<unsigned>& queries);
  void draw_volume_passes(volume_target& target, const volume_shader_values& values, const volume_direction& dir,
                          const std::array<vec3_t, 8>& eye, const std::array<vec3_t, 8>& texture,
                          bool opaque_shadows);

  std::unique_ptr<gl_view_context> gl_;
  // The GL objects kept from paint to paint; freed before the context goes.
  outline_gl_objects gl_objects_;
  outline_camera camera_;
  matrix4_t calibration_;
  std::array<vec3_t, kPlanes> plane_hw_{}, plane_hh_{}, plane_th_{};
  outline_lighting lights_;
  bool shader_drawing_ = false;

  bool gl_setup_pending_ = true;
  bool cog_pending_ = true;
  bool rectangle_pending_ = true;
  bool lights_pending_ = true;
  std::array<bool, kSurfaceSlots> surface_reload_{};
  std::array<bool, kSurfaceSlots> surface_appearance_{};
  bool contours_changed_ = false;
  bool matrices_pending_ = true;
  bool font_pending_ = false;
  bool update_frame_tex_ = false;
  std::array<bool, kPlanes> update_plane_tex_{};
  bool volume_data_update_ = false, volume_release_ = false, volume_map_update_ = false;

  int32_t buf_width_ = 0, buf_height_ = 0;
  outline_bounds bounds_;
  bool content_ = false;
  double paint_duration_ = 0.0;
  wxStopWatch stopwatch_;
  bool wireframe_ = false;
  bool volume_page_ = false;
  texture_state frame_tex_;
  std::array<texture_state, kPlanes> plane_tex_{};
  bool dragging_zoom_ = false, dragging_landmark_ = false;
  bool dragging_view_ = false, dragging_model_ = false, dragging_perspective_ = false;
  bool model_drag_axis_ = false;  // the last shape-model twist was decided vertically
  int32_t last_pointer_[2] = {0, 0};
  double zoom_at_press_ = 1.0;
  int32_t pick_cycle_ = 0;
  landmark_drag_copy landmark_drag_;
  bool contours_selected_ = false;
  std::vector<int32_t> contour_selection_;  // frame, object, contour triples of the selection
  effects effects_;
  int32_t contour_vertex_count_ = 0;
  std::array<std::array<int32_t, 3>, kSurfaceSlots> surface_counts_{};
  std::vector<int32_t> faded_objects_;
  curve_t edit_curve_;
  bool editing_curve_ = false;
  int last_translucent_pass_ = 0;
  int last_peeled_layers_ = 0;
  bool peel_stop_ = true;
  int last_focus_passes_ = 0;
  int32_t last_viewport_w_ = -1, last_viewport_h_ = -1;
  // update_view_size's memory of the window and the scene, and its re-layout
  // guard; each view keeps its own, so that two views (a test's second main
  // window) do not refit each other's zoom for ever.
  int32_t last_window_w_ = -1, last_window_h_ = -1;
  double last_extent_ = -1.0;
  bool last_hbar_ = false, last_vbar_ = false;
  bool relayout_guard_ = false;

  proc_registrations procs_;
  outline_seams seams_;
  const spine_display_state* spine_state_ = nullptr;
  const spine_landmark_request* spine_request_ = nullptr;
  std::unique_ptr<outline_edit_host> edit_host_;
  std::unique_ptr<outline_editor> editor_;
  volume_texture_state volume_;
  int32_t volume_limit_ = 0;
  bool volume_skipping_ = true;
  volume_pass_record volume_passes_;
  int paints_ = 0, deferred_paints_ = 0, repaint_requests_ = 0;

  wxDECLARE_EVENT_TABLE();
};
