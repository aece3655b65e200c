// Radiant shadows and ambient occlusion of the 3D view's surfaces: before the
// surfaces are lit, screen-sized textures of the light that reaches each
// pixel (opaque surfaces block it, translucent ones colour it) and of how
// shut in by nearer depths each pixel lies, one pair for opaque and one for
// translucent receivers. Every pass is a full-view quad; the light's view
// goes to the programs through the combined-matrix slot, which is restored.
#include <GL/glew.h>

#include "render3d/outline_canvas.h"
#include "render3d/gl_depth_format.h"
#include "render3d/shadow_math.h"

#include <algorithm>

#include "registry/res_values.h"
#include "registry/resource_table.h"
#include "views/gl_view_context.h"
#include "views/shader.h"
#include "surfaces/surface_interp.h"

namespace {

// Light depths pushed back by this many times their slope (glPolygonOffset's
// factor), in units of the depth's change across one light texel.
constexpr float kShadowSlopeBias = 4.0f;

bool opaque(const surface_draw_entry& e) { return e.colour[3] == 1.0f; }
bool see_through(const surface_draw_entry& e) { return e.colour[3] > 0.0f && e.colour[3] < 1.0f; }

// Depth only into the bound framebuffer object: no colour is drawn.
void attach_depth_only(GLuint depth) {
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, depth, 0);
  glDrawBuffer(GL_NONE);
  glReadBuffer(GL_NONE);
}

void attach_shadow_colour(GLuint colour) {
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
  glDrawBuffer(GL_COLOR_ATTACHMENT0);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
}

// A pass target: colour only, depth test off, red written.
void target(GLuint colour) {
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
  attach_shadow_colour(colour);
  glDisable(GL_DEPTH_TEST);
  glColorMask(GL_TRUE, GL_FALSE, GL_FALSE, GL_FALSE);
}

gl_texture red_texture(int w, int h, GLint filter) { return screen_texture(GL_R32F, GL_RED, GL_FLOAT, w, h, filter); }
gl_texture depth24_texture(int w, int h) {
  return screen_texture(GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, w, h, GL_NEAREST);
}

}  // namespace

void outline_canvas::shadows_and_occlusion(const surface_draw_entry* list, int count, gl_texture textures[4]) {
  for (int k = 0; k < 4; ++k) textures[k].reset();
  resource_table_t& t = *resource_table;
  const int32_t range = t.RES_OCCLUSION_RANGE->read();
  bool occlusion = range >= 1, shadows = t.RES_RADIANT_SHADOWS->read();
  if (!scene_.shader_drawing || (!occlusion && !shadows)) return;
  // An effect whose program failed to install is left out; the other stays.
  shader& programs = gl_->shaders();
  const uint32_t copy = 1u << shader::kFromTexture;
  occlusion = occlusion && programs.require(copy | 1u << shader::kAmbientOcclusion);
  shadows = shadows && programs.require(copy | 1u << shader::kRadiantShadowing);
  if (!occlusion && !shadows) return;
  const bool have_opaque = std::any_of(list, list + count, opaque);
  const bool have_translucent = std::any_of(list, list + count, see_through);
  if (!have_opaque && !have_translucent) return;

  const int w = std::max(1, camera_.drawable[2]), h = std::max(1, camera_.drawable[3]);
  auto draw_depths = [&](bool (*kind)(const surface_draw_entry&)) {
    for (int i = 0; i < count; ++i)
      if (kind(list[i])) draw_surface(list[i].object, list[i].colour, false, false, false, true);
  };
  auto pass = [&](unsigned colour, unsigned depth, float shadow_stage, float occlusion_stage, float p1 = 0.0f,
                  float p2 = 0.0f, float p3 = 0.0f) {
    screen_pass(colour, false, depth, shadow_stage, occlusion_stage, 0.0f, p1, p2, p3);
  };

  const gl_framebuffer framebuffer = gl_framebuffer::make();
  const gl_texture camera_depth[2] = {have_opaque ? depth24_texture(w, h) : gl_texture(),
                                      have_translucent ? depth24_texture(w, h) : gl_texture()};
  const gl_texture work[2] = {red_texture(w, h, GL_LINEAR), red_texture(w, h, GL_LINEAR)};
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  glDisable(GL_BLEND);
  glEnable(GL_DEPTH_TEST);

  // Camera depths: the opaque surfaces; the nearest surface of either kind.
  if (have_opaque) {
    attach_depth_only(camera_depth[0]);
    glClear(GL_DEPTH_BUFFER_BIT);
    draw_depths(opaque);
  }
  if (have_translucent) {
    attach_depth_only(camera_depth[1]);
    glClear(GL_DEPTH_BUFFER_BIT);
    if (have_opaque) pass(0, camera_depth[0], 0.0f, 0.0f);
    glEnable(GL_DEPTH_TEST);
    draw_depths(see_through);
  }

  if (occlusion) {
    const occlusion_plan plan = ambient_occlusion_plan(camera_.extent, range, camera_.zoom, t.RES_XSCALE->read(),
                                                       camera_.angle > 0, camera_.eye_distance);
    gl_texture occlusion_work = red_texture(w, h, GL_LINEAR);
    for (int g = 0; g < 2; ++g) {
      if (!camera_depth[g]) continue;
      textures[2 * g + 1] = red_texture(w, h, GL_NEAREST);
      target(occlusion_work);
      pass(0, camera_depth[g], 0.0f, 1.0f);
      target(work[1]);
      pass(0, occlusion_work, 0.0f, 2.0f);
      for (int32_t k = 0; k < plan.steps; ++k) {
        const float depth = plan.current_depth(k);
        target(work[0]);
        pass(work[1], occlusion_work, 0.0f, 3.0f, plan.depth_range, depth, plan.filter_offset);
        target(work[1]);
        pass(work[0], occlusion_work, 0.0f, 4.0f, plan.depth_range, depth, plan.filter_offset);
      }
      target(textures[2 * g + 1]);
      pass(work[1], occlusion_work, 0.0f, 5.0f, plan.pixel_world);
    }
    if (textures[1] && textures[3]) {
      // Opaque receivers take the larger occlusion of the two.
      glBlendEquation(GL_MAX);
      glBlendFunc(GL_ONE, GL_ONE);
      glEnable(GL_BLEND);
      target(textures[1]);
      pass(textures[3], 0, 0.0f, 0.0f);
      glDisable(GL_BLEND);
      glBlendEquation(GL_FUNC_ADD);
      glBlendFunc(GL_ONE, GL_ZERO);
    }
    occlusion_work.reset();
  }

  if (shadows) {
    const gl_texture light_depth = depth24_texture(w, h);
    const gl_texture light_colour = screen_texture(GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, w, h, GL_NEAREST);
    const gl_texture light_red = red_texture(w, h, GL_LINEAR);

    const matrix4_t light_view =
        shadow_light_view(scene_.lighting.direction, camera_.extent, camera_.eye_distance, camera_.modelview);
    light_bounds bounds;
    for (int i = 0; i < count; ++i) {
      const surface_interp* s = t.RES_SURFACE[list[i].object]->read();
      if (!s) continue;
      vec3_t c;
      matrix4_transform_point(c, light_view, s->box_centre);
      bounds.add_sphere(c, s->box_radius);
    }
    const light_frustum frustum =
        shadow_light_frustum(bounds, static_cast<double>(std::max(1, camera_.width)) / std::max(1, camera_.height));
    matrix4_t light;
    matrix4_multiply(frustum.projection, light, light_view);
    to_floats(light, camera_.mvp_f);

    // The opaque surfaces' depth from the light, into work red 1. The
    // depths are pushed back by the surface's slope towards the light: a
    // surface lit at a grazing angle changes depth across one light texel by
    // more than the constant tolerance, and would shadow itself in blotches.
    attach_depth_only(light_depth);
    glEnable(GL_DEPTH_TEST);
    glClear(GL_DEPTH_BUFFER_BIT);
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(kShadowSlopeBias, 0.0f);
    draw_depths(opaque);
    glDisable(GL_POLYGON_OFFSET_FILL);
    target(work[1]);
    pass(light_depth, 0, 1.0f, 0.0f);
    // The translucent surfaces from the light: their colour and depth.
    attach_shadow_colour(light_colour);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, light_depth, 0);
    glEnable(GL_DEPTH_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    for (int i = 0; i < count; ++i)
      if (see_through(list[i])) draw_surface(list[i].object, list[i].colour, false, false, false, false);
    target(light_red);
    pass(light_depth, 0, 1.0f, 0.0f);

    matrix4_t inverse_modelview, inverse_projection, camera_to_light, m;
    matrix4_rigid_inverse(camera_.modelview, inverse_modelview);
    matrix4_inverse(camera_.projection, inverse_projection);
    matrix4_multiply(light, m, inverse_modelview);
    matrix4_multiply(m, camera_to_light, inverse_projection);
    const int32_t blur = shadow_blur_size(camera_.zoom, camera_.width, t.RES_XSCALE->read(), frustum.half_width);
    for (int g = 0; g < 2; ++g) {
      if (!camera_depth[g]) continue;
      textures[2 * g] = screen_texture(GL_RGB, GL_RGB, GL_UNSIGNED_BYTE, w, h, GL_NEAREST);
      target(work[0]);
      pass(camera_depth[g], 0, 1.0f, 0.0f);
      to_floats(camera_to_light, camera_.mvp_f);
      glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
      attach_shadow_colour(textures[2 * g]);
      bind_unit(GL_TEXTURE3, light_red);
      bind_unit(GL_TEXTURE4, light_colour);
      pass(work[0], work[1], 2.0f, 0.0f, static_cast<float>(g));
      camera_.mvp_f[0] = static_cast<float>(blur);
      if (blur > 0) {
        // The light colour's colour channels serve as scratch; its alpha,
        // masked, stays for the translucent receivers.
        attach_shadow_colour(light_colour);
        bind_unit(GL_TEXTURE4, textures[2 * g]);
        pass(work[0], 0, 3.0f, 0.0f);
        attach_shadow_colour(textures[2 * g]);
        bind_unit(GL_TEXTURE4, light_colour);
        pass(work[0], 0, 4.0f, 0.0f);
      }
    }
    bind_unit(GL_TEXTURE3, 0);
    bind_unit(GL_TEXTURE4, 0);
    to_floats(camera_.mvp, camera_.mvp_f);
  }

  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_BLEND);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glActiveTexture(GL_TEXTURE0);
}
