// The format of the window's depth buffer, which a depth blit into a texture
// must match exactly; asked of the current draw framebuffer.
#pragma once

#include <GL/glew.h>

struct depth_format {
  GLint internal_format;
  GLenum format, type;
};
depth_format window_depth_format();
