// GL helpers of the 3D view's screen-space passes: the format of the
// window's depth buffer, which a depth blit into a texture must match
// exactly (asked of the current draw framebuffer); a 2D texture of the
// view's size, clamped to its edge; a texture bound to a unit, unit 0
// left active.
#pragma once

#include <GL/glew.h>

struct depth_format {
  GLint internal_format;
  GLenum format, type;
};
depth_format window_depth_format();
GLuint screen_texture(GLint internal_format, GLenum format, GLenum type, int w, int h, GLint filter);
void bind_unit(GLenum unit, GLuint texture);
