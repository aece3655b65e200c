// Volume rendering's drawing: the render target, the copy of the view's
// depth into it, the slices drawn pass by pass with light carried from slice
// to slice, and the composite into the view. The arithmetic is in
// volume_settings.cpp and volume_slices.cpp.
#include <GL/glew.h>

#include <algorithm>
#include <vector>

#include <wx/colour.h>
#include <wx/log.h>

#include "registry/resource_table.h"
#include "render3d/outline_canvas.h"
#include "render3d/volume_slices.h"
#include "render3d/volume_target.h"
#include "views/gl_view_context.h"
#include "views/shader.h"

namespace {

void drain_errors() {
  for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; ++i) {
  }
}

GLuint target_texture(GLint internal_format, GLenum format, GLenum type, int32_t w, int32_t h, GLint filter) {
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexImage2D(GL_TEXTURE_2D, 0, internal_format, w, h, 0, format, type, nullptr);
  glBindTexture(GL_TEXTURE_2D, 0);
  return name;
}

GLuint depth_texture(const depth_format& f, int32_t w, int32_t h) {
  return target_texture(f.internal_format, f.format, f.type, w, h, GL_NEAREST);
}

void bind_unit(GLenum unit, GLenum target, GLuint texture) {
  glActiveTexture(unit);
  glBindTexture(target, texture);
  glActiveTexture(GL_TEXTURE0);
}

void attach_colour(int i, GLuint texture) {
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, GL_TEXTURE_2D, texture, 0);
}

void attach_depth(GLuint texture) {
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, texture, 0);
}

// One pass of the slices.
struct pass_plan {
  bool front_to_back = true;
  int program = shader::kVolumeRender;
  bool zero_front = false, zero_back = false, zero_ambient = false;
  bool negate_lights = false;
  bool depth_alternation = false;
  bool opaque_buffers = false;
  bool composite_blend = false;  // back to front: (ONE, SRC_ALPHA; ZERO, SRC_ALPHA)
};

void set_pass_blend(const pass_plan& p) {
  if (p.composite_blend)
    glBlendFuncSeparate(GL_ONE, GL_SRC_ALPHA, GL_ZERO, GL_SRC_ALPHA);
  else
    glBlendFuncSeparate(GL_DST_ALPHA, GL_ONE, GL_DST_ALPHA, GL_ZERO);
}

}  // namespace

bool outline_canvas::make_volume_target(volume_target& target, int32_t pixel_step, bool shadows,
                                        bool opaque_shadows) {
  drain_errors();
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  const depth_format window_format = window_depth_format();
  target.pixel_step = std::max(1, pixel_step);
  target.w = std::max(1, viewport_[2] / target.pixel_step);
  target.h = std::max(1, viewport_[3] / target.pixel_step);
  target.shadows = shadows;
  target.opaque_shadows = shadows && opaque_shadows;
  glGenFramebuffers(1, &target.framebuffer);
  target.colour = target_texture(GL_RGBA16F, GL_RGBA, GL_FLOAT, target.w, target.h, GL_LINEAR);
  if (shadows)
    for (int k = 0; k < 6; ++k)
      if (target.opaque_shadows || k % 3 != 2)
        target.light[k] = target_texture(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, target.w, target.h, GL_LINEAR);
  target.depth[0] = depth_texture(target.format, target.w, target.h);
  if (shadows) target.depth[1] = depth_texture(target.format, target.w, target.h);
  target.window_format = window_format;
  drain_errors();
  glActiveTexture(GL_TEXTURE0);
  return true;
}

void outline_canvas::copy_volume_depth(volume_target& target) {
  const int32_t W = viewport_[2], H = viewport_[3];
  const int copies = target.shadows ? 2 : 1;
  const depth_format& window_format = target.window_format;
  drain_errors();
  // The window's depth goes first into a full-size copy of its own format
  // (a blit needs the formats equal), then is drawn into the copies, which
  // are float depth: the slices write depth into them, and drawing into an
  // unsigned 32-bit depth texture is not something every driver survives.
  const GLuint full = depth_texture(window_format, W, H);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target.framebuffer);
  glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, full, 0);
  glDrawBuffer(GL_NONE);
  glBlitFramebuffer(0, 0, W, H, 0, 0, W, H, GL_DEPTH_BUFFER_BIT, GL_NEAREST);
  glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
  glDrawBuffer(GL_COLOR_ATTACHMENT0);
  glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
  attach_colour(0, target.colour);
  glViewport(0, 0, target.w, target.h);
  glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  glDepthMask(GL_TRUE);
  glDepthFunc(GL_ALWAYS);
  for (int k = 0; k < copies; ++k) {
    attach_depth(target.depth[k]);
    glClear(GL_DEPTH_BUFFER_BIT);
    screen_pass(0, false, full, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
  }
  glDepthFunc(GL_LEQUAL);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  attach_depth(0);
  glDeleteTextures(1, &full);
  const GLenum error = glGetError();
  drain_errors();
  volume_passes_.depth_copied = error == GL_NO_ERROR;
  if (error != GL_NO_ERROR) {
    // Without the scene's depth the volume is drawn in front of everything.
    glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    for (int k = 0; k < copies; ++k) {
      attach_depth(target.depth[k]);
      glClear(GL_DEPTH_BUFFER_BIT);
    }
    attach_depth(0);
    drain_errors();
    if (!volume_.message_shown) {
      volume_.message_shown = true;
      wxLogWarning("Not able to blit depth buffer for volume rendering (error %i).\n - opaque surfaces will be behind volume.",
                   int(error));
    }
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(viewport_[0], viewport_[1], viewport_[2], viewport_[3]);
}

void outline_canvas::draw_volume_passes(volume_target& target, const volume_shader_values& values,
                                        const volume_direction& dir, const std::array<vec3_t, 8>& eye,
                                        const std::array<vec3_t, 8>& texture, bool opaque_shadows) {
  const resource_table_t& t = *resource_table;
  shader& programs = gl_->shaders();
  const bool shadows = target.shadows;
  const int shadow_program = opaque_shadows ? shader::kVolumeRenderOpaqueShadows : shader::kVolumeRenderShadows;

  // The passes of this light.
  std::vector<pass_plan> plans;
  if (!shadows) {
    plans.push_back({});
  } else if (!dir.from_behind) {
    pass_plan p;
    p.program = shadow_program, p.depth_alternation = true, p.opaque_buffers = opaque_shadows;
    plans.push_back(p);
  } else if (!(lights_.back > 0.0f)) {
    pass_plan p;
    p.front_to_back = false, p.program = shadow_program, p.zero_back = true;
    p.opaque_buffers = opaque_shadows, p.composite_blend = true;
    plans.push_back(p);
  } else {
    pass_plan first;
    first.program = shader::kVolumeRenderShadows, first.zero_front = true, first.negate_lights = true;
    first.depth_alternation = true;
    plans.push_back(first);
    pass_plan second;
    second.front_to_back = false, second.program = shadow_program, second.zero_back = true;
    second.zero_ambient = true, second.opaque_buffers = opaque_shadows, second.composite_blend = true;
    plans.push_back(second);
  }

  const volume_slice_range range = volume_slice_range_of(eye, dir.d);
  glGenBuffers(1, &target.buffer);
  glBindBuffer(GL_ARRAY_BUFFER, target.buffer);
  std::vector<float> vertices;
  volume_passes_.passes = int(plans.size());
  volume_passes_.opaque_shadow_buffers = false;

  for (size_t pass = 0; pass < plans.size(); ++pass) {
    const pass_plan& p = plans[pass];
    const int light_count = p.opaque_buffers ? 3 : 2;
    // The target, its buffers cleared: colour to (0, 0, 0, 1), light to 1.
    glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
    glViewport(0, 0, target.w, target.h);
    attach_colour(0, target.colour);
    if (shadows) {
      static const GLenum buffers[4] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT2,
                                        GL_COLOR_ATTACHMENT3};
      glDrawBuffers(1 + light_count, buffers);
      const float ones[4] = {1.0f, 1.0f, 1.0f, 1.0f};
      for (int set = 0; set < 2; ++set) {
        for (int k = 0; k < light_count; ++k) attach_colour(1 + k, target.light[3 * set + k]);
        for (int k = 0; k < light_count; ++k) glClearBufferfv(GL_COLOR, 1 + k, ones);
      }
      set_pass_blend(p);
      glEnablei(GL_BLEND, 0);
      for (int k = 1; k <= light_count; ++k) glDisablei(GL_BLEND, k);
      for (int k = 1; k < 4; ++k) attach_colour(k, 0);
    } else {
      glDrawBuffer(GL_COLOR_ATTACHMENT0);
      set_pass_blend(p);
      glEnable(GL_BLEND);
    }
    const float clear[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    glClearBufferfv(GL_COLOR, 0, clear);
    // Depth: written alternately into the two copies, or only read.
    if (p.depth_alternation) {
      glEnable(GL_DEPTH_TEST);
      glDepthFunc(GL_ALWAYS);
      glDepthMask(GL_TRUE);
    } else {
      glDisable(GL_DEPTH_TEST);
      attach_depth(0);
    }
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_FALSE);
    // Textures.
    bind_unit(GL_TEXTURE0, GL_TEXTURE_3D, volume_.texture);
    bind_unit(GL_TEXTURE1, GL_TEXTURE_2D, target.depth[0]);
    bind_unit(GL_TEXTURE2, GL_TEXTURE_1D, volume_.transfer);
    bind_unit(GL_TEXTURE4, GL_TEXTURE_1D, volume_.material);
    bind_unit(GL_TEXTURE3, GL_TEXTURE_3D, volume_.gradient != kNoVolumeTexture ? volume_.gradient : 0);
    // The pass's uniforms, once.
    volume_shader_values u = values;
    if (p.zero_front) u.lighting[0] = 0.0f;
    if (p.zero_back) u.lighting[1] = 0.0f;
    if (p.zero_ambient) u.lighting[3] = 0.0f;
    if (p.negate_lights)
      for (int k = 0; k < 3; ++k) u.light1_direction[k] = -u.light1_direction[k], u.light2_direction[k] = -u.light2_direction[k];
    programs.use_program(p.program, 0, u.pointers());
    volume_passes_.program[pass] = p.program;
    volume_passes_.opaque_shadow_buffers |= p.opaque_buffers;

    // The slices; the depth copies and light sets exchange roles each time.
    int read = 0;
    size_t drawn = 0;
    for (double s : volume_slice_parameters(range, values.spacing, p.front_to_back)) {
      const std::vector<volume_slice_point> polygon = volume_slice_polygon(eye, texture, dir.d, range, s);
      if (polygon.size() < 3) continue;
      volume_slice_buffer(polygon, vertices);
      // The screen pass of a first pass leaves no array buffer bound.
      glBindBuffer(GL_ARRAY_BUFFER, target.buffer);
      glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(float)), vertices.data(), GL_STATIC_DRAW);
      attach_colour(0, target.colour);
      if (shadows) {
        if (p.depth_alternation) {
          bind_unit(GL_TEXTURE1, GL_TEXTURE_2D, target.depth[read]);
          attach_depth(target.depth[1 - read]);
        }
        for (int k = 0; k < light_count; ++k) {
          bind_unit(GLenum(GL_TEXTURE5 + k), GL_TEXTURE_2D, target.light[3 * read + k]);
          attach_colour(1 + k, target.light[3 * (1 - read) + k]);
        }
      }
      const int count = int(polygon.size());
      programs.use_program(p.program, -count, {});
      glDrawArrays(GL_TRIANGLE_FAN, 0, count);
      read = 1 - read;
      ++drawn;
    }
    volume_passes_.slices[pass] = drawn;
    programs.stop_program();
    // The copy and the light set written by the last slice.
    const int written = drawn > 0 ? read : 0;
    for (int k = 0; k < 3; ++k) bind_unit(GLenum(GL_TEXTURE5 + k), GL_TEXTURE_2D, 0);
    bind_unit(GL_TEXTURE1, GL_TEXTURE_2D, 0);
    attach_depth(0);
    for (int k = 1; k < 4; ++k) attach_colour(k, 0);

    const bool first_of_two = plans.size() == 2 && pass == 0;
    if (first_of_two) {
      // Keep the last written depth as D1, and the first pass's colour in C1.
      if (p.depth_alternation && written == 1) std::swap(target.depth[0], target.depth[1]);
      if (target.depth[1]) glDeleteTextures(1, &target.depth[1]), target.depth[1] = 0;
      target.copy = target_texture(GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, target.w, target.h, GL_LINEAR);
      attach_colour(0, target.copy);
      glBlendFunc(GL_ONE, GL_ZERO);
      glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
      screen_pass(target.colour, false, 0, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
      glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
      attach_colour(0, target.colour);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(viewport_[0], viewport_[1], viewport_[2], viewport_[3]);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_BLEND);
    if (shadows && p.opaque_buffers) {
      // The view's colour times the light that reaches it through the volume.
      glBlendFuncSeparate(GL_ZERO, GL_SRC_COLOR, GL_ZERO, GL_ONE);
      screen_pass(target.light[3 * written + 2], false, 0, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    }
    if (first_of_two) continue;
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    if (plans.size() == 1) {
      const GLuint depth = p.depth_alternation ? target.depth[written] : 0;
      screen_pass(target.colour, true, depth, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    } else {
      screen_pass(target.colour, true, 0, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
      glBlendFuncSeparate(GL_ONE, GL_ONE, GL_ZERO, GL_ONE);
      screen_pass(target.copy, true, target.depth[0], 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    }
  }

  // The view's state back as the other passes expect it.
  const wxColour bg(t.RES_BACKGROUND->read());
  if (bg.IsOk())
    glClearColor(bg.Red() / 255.0f, bg.Green() / 255.0f, bg.Blue() / 255.0f, 0.0f);
  glBlendFunc(GL_ONE, GL_ZERO);
  glDepthFunc(GL_LEQUAL);
  glEnable(GL_DEPTH_TEST);
  glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  volume_passes_.error = glGetError();
  drain_errors();
  for (int k = 0; k < (shadows ? 8 : 5); ++k) {
    glActiveTexture(GLenum(GL_TEXTURE0 + k));
    glBindTexture(GL_TEXTURE_1D, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindTexture(GL_TEXTURE_3D, 0);
  }
  glActiveTexture(GL_TEXTURE0);
  target.release();
}
