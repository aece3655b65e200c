// Depth of field of the 3D view: the finished picture and its depths copied
// into textures and drawn back blurred by how far each pixel's depth lies
// from the focus, in one to three passes by the largest blur.
#include <GL/glew.h>

#include "render3d/outline_canvas.h"
#include "render3d/gl_depth_format.h"
#include "render3d/shadow_math.h"

#include <wx/log.h>

#include "registry/res_values.h"
#include "registry/resource_table.h"
#include "views/gl_view_context.h"
#include "views/shader.h"

// Copies the window's colour and depth into two textures, then calls screen_pass once for each
// entry of focus_passes, with the last one drawing back into the window. last_focus_passes is
// zeroed first and set at the very end, so it stays 0 when the effect is off, its program is not
// there or the copy fails.
void outline_canvas::depth_of_field() {
  scene_.last_focus_passes = 0;
  resource_table_t& t = *resource_table;
  const double range = t.RES_FOCUS_RANGE->read();
  if (!scene_.shader_drawing || range == 0.0 || !gl_->shaders().require(1u << shader::kDepthOfField)) return;
  const float centre = focus_centre_depth(camera_.angle > 0, camera_.eye_distance, camera_.projection.m);
  const float focus = focus_depth(centre, t.RES_FOCUS_DEPTH->read());
  const std::vector<focus_pass> passes = focus_passes(focus_largest_blur(range, camera_.drawable[3], focus));
  const int w = std::max(1, camera_.drawable[2]), h = std::max(1, camera_.drawable[3]);

  // Errors left by earlier passes are cleared here, so that the glGetError after the blit speaks
  // for this copy alone.
  drain_gl_errors();
  glActiveTexture(GL_TEXTURE0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  // A depth blit is an error unless source and destination have the same depth format, so the
  // depth texture is made in the window's own.
  const depth_format format = window_depth_format();
  const gl_framebuffer framebuffer = gl_framebuffer::make();
  const gl_texture colour = screen_texture(GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, w, h, GL_LINEAR);
  const gl_texture depth = screen_texture(format.internal_format, format.format, format.type, w, h, GL_NEAREST);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
  glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
  // A packed depth and stencil texture has to go on the combined attachment point.
  const GLenum depth_attachment = format.format == GL_DEPTH_STENCIL ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
  glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, depth_attachment, GL_TEXTURE_2D, depth, 0);
  // The rectangles are of equal size and depth cannot be blitted with linear filtering, hence
  // GL_NEAREST.
  glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT, GL_NEAREST);
  unsigned error = glGetError();
  drain_gl_errors();
  if (seams_.peel_fault)
    if (const unsigned injected = seams_.peel_fault(2)) error = injected;
  // The framebuffer and textures are deleted on return.
  auto release = [&] {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
  };
  // After a failed copy the window still holds the finished picture, which is left unblurred.
  if (error != GL_NO_ERROR) {
    release();
    bool& reported = texture_messages().focus_reported;
    if (!reported) {
      reported = true;
      wxLogError("Depth buffer format not matched in depth-of-field (error %i).\n"
                 "Correct focal point simulation not available.",
                 static_cast<int>(error));
    }
    return;
  }

  glDisable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  // Every pass but the last draws into the other colour texture.
  gl_texture second;
  GLuint source = colour;
  if (passes.size() > 1) {
    second = screen_texture(GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, w, h, GL_LINEAR);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    // The passes read the depth texture, so it must not stay attached to the framebuffer they draw
    // into.
    glFramebufferTexture2D(GL_FRAMEBUFFER, depth_attachment, GL_TEXTURE_2D, 0, 0);
  }
  for (size_t i = 0; i + 1 < passes.size(); ++i) {
    // A pass must not read the texture it draws into, so the two swap. With three passes: colour
    // into second, second into colour, then colour into the window. With one pass the loop is not
    // entered and second stays empty.
    const GLuint into = source == colour ? second : colour;
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, into, 0);
    screen_pass(source, false, depth, 0.0f, 0.0f, 1.0f, passes[i].width, passes[i].increment, focus);
    source = into;
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  screen_pass(source, false, depth, 0.0f, 0.0f, 1.0f, passes.back().width, passes.back().increment, focus);
  second.reset();
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_BLEND);
  release();
  scene_.last_focus_passes = static_cast<int>(passes.size());
}
