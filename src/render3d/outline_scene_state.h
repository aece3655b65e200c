// The 3D view's scene state: what the next paint must rebuild, what the view
// shows and the marks of the mouse tools' work in progress, and what the
// last paint drew. The change procedure and the interactor set it, the paint
// reads and clears it; tests read it. No window or OpenGL call in here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "data/curves.h"
#include "data/geometry.h"
#include "render3d/outline_input.h"
#include "render3d/outline_math.h"
#include "render3d/volume_settings.h"
#include "render3d/volume_texture.h"

struct outline_scene_state {
  static constexpr int kPlanes = 4;
  static constexpr int kSurfaceSlots = 201;

  // ---- what the next paint rebuilds
  bool gl_setup_pending = true;
  bool cog_pending = true;        // the centre of gravity and the scene's extent
  bool rectangle_pending = true;  // the frame rectangle's buffer
  bool lights_pending = true;
  bool matrices_pending = true;
  bool font_pending = false;
  bool frame_texture_update = false;
  std::array<bool, kPlanes> plane_texture_update{};
  bool contours_changed = false;
  std::array<bool, kSurfaceSlots> surface_reload{};      // vertex buffers
  std::array<bool, kSurfaceSlots> surface_appearance{};  // colours and opacity
  bool volume_data_update = false, volume_release = false, volume_map_update = false;

  // ---- what the view shows
  bool content = false;      // frames with positions, or landmarks
  bool volume_page = false;  // the Volume page is the current visual page
  bool wireframe = false;
  bool shader_drawing = false;

  // ---- the mouse tools' work in progress, drawn by the paint
  std::vector<int32_t> contour_selection;  // frame, object, contour triples of the selection
  bool contours_selected = false;
  std::vector<int32_t> faded_objects;  // drawn at opacity 0.15 while a sweep works on others
  curve_t edit_curve;                  // the curve under construction
  bool editing_curve = false;          // a point of it follows the pointer
  bool landmark_dragging = false;
  landmark_drag_copy landmark_drag;

  // ---- what the paint made and drew
  struct texture_state {
    unsigned name = 0;  // the view's texture (its GL objects' frame or plane)
    bool valid = false;
    int32_t width = 0, height = 0;  // padded size after the last upload
  };
  texture_state frame_texture;
  std::array<texture_state, kPlanes> plane_texture{};
  std::array<vec3_t, kPlanes> plane_half_width{}, plane_half_height{}, plane_thickness{};
  outline_lighting lighting;
  // Vertex, triangle and second-group triangle counts of each object's buffers.
  std::array<std::array<int32_t, 3>, kSurfaceSlots> surface_counts{};
  int32_t contour_vertex_count = 0;
  volume_texture_state volume;

  // Per-paint effect flags.
  struct effects {
    bool contour_lines = false, all_outlines = false, landmarks = false, current_frame = false;
    bool surfaces = false, translucent_planes = false;
    bool plane_textures = false, curves = false;
    bool volume = false;  // the volume was rendered
  };
  effects drawn;
  // How the last translucent pass ran: 0 none, 1 depth peeling, 2 the two-pass fallback.
  int last_translucent_pass = 0;
  // Layers the last depth peeling drew.
  int last_peeled_layers = 0;
  // Passes of the last depth of field, 0 when it drew nothing.
  int last_focus_passes = 0;
  // How the last volume render drew: its settings after the slicing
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
    // Per pass, whether its slices took the scene's depth as the far plane
    // without reading it.
    bool far_depth[2] = {false, false};
    // Per pass, whether the depth of the bricks' faces, rather than a
    // classifying draw per slice, told the fragments that carry the light
    // alone from the others.
    bool carry_by_faces[2] = {false, false};
    unsigned error = 0;
    // Target pixels whose later slices were skipped as already opaque, and
    // the brick faces that bound the empty space in front.
    uint64_t terminated = 0;
    size_t empty_space_faces = 0;
    // Fragments of the shadowed passes that only carried the light, as
    // sampling clear values alone.
    uint64_t carried = 0;
  };
  volume_pass_record volume_passes;
  // Milliseconds of the last full-quality paint on the Volume page, texture
  // and map builds left out; 0 before the first.
  double volume_paint_ms = 0.0;
  int paints = 0, deferred_paints = 0, repaint_requests = 0;
};
