// The 3D view's OpenGL objects that live from paint to paint: the textures
// of the current frame and the reslice planes, the surfaces' vertex and
// index buffers, the contour, curve and frame-rectangle buffers, and the
// volume texture with its gradient and its two transfer-function textures.
// Owned by the view by value; freed while the view's context is current
// (release) or given up when it cannot be made current (abandon), since the
// context's destruction then frees them.
#pragma once

#include <array>

#include "render3d/gl_object.h"

class outline_gl_objects {
 public:
  static constexpr int kPlanes = 4;
  static constexpr int kSurfaceSlots = 201;

  // Makes the names of the frame, planes and buffers; the context is current.
  void make();
  // Deletes every name; the view's context must be current.
  void release();
  // Forgets every name undeleted.
  void abandon();
  void release_volume();

  gl_texture frame;
  std::array<gl_texture, kPlanes> planes;
  std::array<gl_buffer, kSurfaceSlots> vertex_buffers, index_buffers;
  gl_buffer contours, curve, rectangle;
  // Made by the volume's build (the bricks' occupancy by the shadowed
  // passes), deleted by its release.
  gl_texture volume, gradient, transfer, material, occupancy;
};
