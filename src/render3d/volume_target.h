// The objects of one volume rendering call: the framebuffer, the colour
// target, the light buffers, the depth copies, the copy of a first pass and
// the slices' vertex buffer. All are deleted when the call ends, on every
// path.
#pragma once

#include <GL/glew.h>

#include <cstdint>

#include "render3d/gl_depth_format.h"
#include "render3d/gl_object.h"

class volume_target {
 public:
  volume_target() = default;
  ~volume_target() { release(); }
  volume_target(const volume_target&) = delete;
  volume_target& operator=(const volume_target&) = delete;

  void release() {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    framebuffer.reset();
    buffer.reset();
    for (gl_texture* t : {&colour, &light[0], &light[1], &light[2], &light[3], &depth[0], &depth[1], &copy})
      t->reset();
    stencil.reset();
  }

  gl_framebuffer framebuffer;
  gl_texture colour;
  // Two sets, A and B, written and read in turn: lights 1 and 2 in the red
  // and green of one texture, and the light reaching the opaque scene.
  gl_texture light[4];  // A12, A3, B12, B3
  gl_texture depth[2];  // D1, D2
  gl_texture copy;      // C1
  gl_buffer buffer;
  gl_renderbuffer stencil;  // marks of the pixels already opaque
  depth_format format{GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT};  // D1, D2
  depth_format window_format{GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT};
  int32_t w = 1, h = 1;
  int32_t pixel_step = 1;
  bool shadows = false, opaque_shadows = false;
  // No pixel of the depth copies in front of the volume's farthest point:
  // the slices then take them as the far plane without reading them.
  bool depth_at_far = false;
};
