// The 3D view: the frames of the frame store at their probe positions, their
// outlines and contours, the textured current frame, landmarks, the spine
// display and the thickness line, in one OpenGL window of the main window.
// The change procedure only sets flags in the scene state; the next paint
// rebuilds what they name and draws its passes in a fixed order. Mouse and
// keys go to the interactor, which works on the camera and the scene state.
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
#include "render3d/outline_gl_objects.h"
#include "render3d/outline_interactor.h"
#include "render3d/outline_math.h"
#include "render3d/outline_scene_state.h"
#include "render3d/outline_seams.h"
#include "render3d/outline_services.h"
#include "render3d/spine_display.h"
#include "render3d/surface_list.h"
#include "render3d/volume_settings.h"
#include "render3d/volume_texture.h"

class base_res_t;
class gl_view_context;
class outline_canvas_input_host;
class outline_interactor_host;
class reslice_internals;
class shader;
class volume_target;
struct volume_pass_plan;
struct volume_slicing;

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

// The toolkit's mouse and key events as the interactor takes them.
outline_mouse_event outline_mouse(const wxMouseEvent& event);
outline_key_event outline_key(const wxKeyEvent& event);

class outline_canvas : public wxGLCanvas {
 public:
  static constexpr int kPlanes = outline_scene_state::kPlanes;
  static constexpr int kSurfaceSlots = outline_scene_state::kSurfaceSlots;

  outline_canvas(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                 const wxString& name);
  ~outline_canvas() override;

  // The view's three parts: the camera, the scene state the paint draws
  // from, and the interactor its mouse and key events go to (scripts and
  // tests drive it directly).
  const outline_camera& camera() const { return camera_; }
  const outline_scene_state& scene() const { return scene_; }
  outline_interactor& interactor() { return interactor_; }
  const outline_interactor& interactor() const { return interactor_; }

  // What the view asks of the program around it (the toolbar, dialogs,
  // object deletion, the review frame, depth read-back, the thickness
  // engine): the view's own until the main window or a test hands it others;
  // null gives the view's own back.
  outline_services& services() { return *services_; }
  void set_services(std::unique_ptr<outline_services> services);
  // The texture uploads, limits, clocks, faults and shortcuts that tests and
  // benchmarks switch.
  outline_seams& seams() { return seams_; }
  // The Spine display page's state, kept by the main window.
  void set_spine_state(const spine_display_state* state) { spine_state_ = state; }

  // Saves what a fresh paint of the view draws as a BMP, TIFF, PNG or JPEG
  // file (quality 95), with its alpha channel for TIFF and PNG when
  // RES_BACKGROUND_CONST is on. False when the view cannot be read, the type
  // is none of these or the file cannot be written; no file is written then.
  // The reason goes to why, or is logged as an error when why is null.
  bool dump_window(const wxString& file_name, wxBitmapType type, wxString* why = nullptr);

  // The view's shader programs; none are installed before its first paint.
  const shader& shader_set() const;

  // OpenGL's texture upload, the one used without a seam.
  static bool gl_texture_upload(int32_t w, int32_t h, const uint8_t* texels);
  static outline_texture_messages& texture_messages();

 private:
  using texture_state = outline_scene_state::texture_state;
  friend class outline_canvas_input_host;
  friend class outline_services;

  // Events, handed to the interactor.
  void OnMouse(wxMouseEvent& event);
  void OnKey(wxKeyEvent& event);
  void OnPaint(wxPaintEvent& event);
  void OnSize(wxSizeEvent& event);
  void OnEraseBackground(wxEraseEvent&) {}
  void OnScroll(wxScrollWinEvent& event);
  // The passes of one paint, into the back buffer.
  void render_scene();

  // The change procedure and its parts.
  void changeproc();
  void follow_view_changes(bool& redraw, bool& resize, bool have_marks);
  void follow_display_changes(bool& redraw);
  void unwatch_all();
  void build_calibration();
  void repaint();
  // The scene's centre of gravity and extent, the layout for a client area
  // of w x h, and z within the bounds of the zoom for this window and scene.
  void find_centre_of_gravity();
  void update_view_size(int32_t w, int32_t h);
  double bounded_zoom(double z) const;
  bool frame_world(int32_t frame, matrix4_t& world) const;

  // Passes of the paint.
  void init_gl();
  void set_lights();
  void set_projection();
  void set_plane_geometry(int plane);
  void upload_frame_rectangle();
  // The texture of a frame (the current one) and of a reslice plane.
  void generate_bscan_texture(int32_t frame);
  void generate_reslice_texture(int plane);
  void draw_frames();
  void build_contour_buffer();
  void draw_contour(const contour_t& contour, int32_t first);
  bool draw_frame_image(int32_t frame, bool second_pass);
  void draw_landmarks();
  void draw_thickness_line();
  double marker_radius(const vec3_t& p) const;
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
  // Single-colour drawing of a two-component buffer range.
  // Whether a pass draws through `slot`: shader drawing is on and the
  // program is installed, installing it at this first use. Asked again for
  // the same slot it gives the same answer.
  bool draws_with(int slot);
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
  // Volume rendering: the texture of the image data, its transfer function
  // and its box; true when the volume was drawn. Its stages
  // (outline_volume.cpp).
  bool volume_render(bool rebuild, bool update_map, bool release);
  void release_volume();
  bool build_volume_texture(const volume_geometry& g, reslice_internals* builder);
  int allocate_volume(int32_t w, int32_t h, int32_t f);
  bool build_transfer_textures(const volume_geometry& g);
  void place_volume(const volume_geometry& g);
  // Render target, depth copy and passes (outline_volume_passes.cpp).
  bool make_volume_target(volume_target& target, int32_t pixel_step, bool shadows, bool opaque_shadows);
  void copy_volume_depth(volume_target& target);
  bool depth_copy_behind(volume_target& target, float depth);
  bool attach_volume_stencil(volume_target& target);
  std::vector<float> empty_space_faces(const volume_shader_values& values);
  // Texture points of the volume in eye space, three floats each.
  std::vector<float> eye_points(const std::vector<vec3_t>& texture_points) const;
  // Into `faces` (eye space, four points a face) the faces of the occupancy
  // texture's marked bricks within the box of the texture corners; false
  // where they cannot tell the slices' fragments apart (a perspective eye
  // within reach of the box).
  bool marked_brick_faces(const std::array<vec3_t, 8>& texture, std::vector<float>& faces);
  bool prepare_volume_occupancy(const volume_shader_values& values, const vec3_t& d, const std::array<vec3_t, 8>& eye);
  void mark_empty_space(const std::vector<float>& faces, bool behind);
  void mark_opaque_pixels(volume_target& target, std::vector<unsigned>& queries);
  void draw_volume_passes(volume_target& target, const volume_shader_values& values, const volume_direction& dir,
                          const std::array<vec3_t, 8>& eye, const std::array<vec3_t, 8>& texture,
                          bool opaque_shadows);
  // One pass: its target cleared, its slices, and its composite into the view.
  void draw_volume_pass(volume_target& target, const volume_shader_values& values, volume_slicing& slicing,
                        const volume_pass_plan& p, size_t pass, size_t passes);
  // The slices drawn; `left_out` counts those left out as sampling clear values alone.
  size_t draw_volume_slices(volume_target& target, volume_slicing& slicing, const volume_pass_plan& p,
                            double spacing, bool terminate, std::vector<unsigned>& queries, size_t& left_out);
  void compose_volume_pass(volume_target& target, const volume_pass_plan& p, int written, size_t pass,
                           size_t passes);

  std::unique_ptr<gl_view_context> gl_;
  // The GL objects kept from paint to paint; freed before the context goes.
  outline_gl_objects gl_objects_;
  outline_camera camera_;
  outline_scene_state scene_;
  std::unique_ptr<outline_services> services_;
  std::unique_ptr<outline_interactor_host> input_host_;
  outline_interactor interactor_;

  matrix4_t calibration_;
  int32_t buf_width_ = 0, buf_height_ = 0;
  outline_bounds bounds_;
  wxStopWatch stopwatch_;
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

  wxDECLARE_EVENT_TABLE();
};
