// GL helpers of the 3D view's screen-space passes: the format of the
// window's depth buffer, which a depth blit into a texture must match
// exactly (asked of the current draw framebuffer); a pass's 2D texture,
// clamped to its edge and unbound on return; a texture bound to a unit,
// unit 0 left active; the pending errors cleared before a call that is
// checked.
#pragma once

#include <GL/glew.h>

#include "render3d/gl_object.h"

struct depth_format {
  GLint internal_format;
  GLenum format, type;
};
depth_format window_depth_format();
gl_texture screen_texture(GLint internal_format, GLenum format, GLenum type, int w, int h, GLint filter);
void bind_unit(GLenum unit, GLuint texture);
// Clears the pending errors, at most 64: a context that keeps reporting an
// error must not hold the caller for ever.
void drain_gl_errors();
