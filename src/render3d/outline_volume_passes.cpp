// Volume rendering's drawing: the render target, the copy of the view's
// depth into it, the slices drawn pass by pass with light carried from slice
// to slice, and the composite into the view. The arithmetic is in
// volume_settings.cpp and volume_slices.cpp.
#include <GL/glew.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include <wx/colour.h>
#include <wx/log.h>

#include "registry/resource_table.h"
#include "render3d/outline_canvas.h"
#include "render3d/volume_slices.h"
#include "render3d/volume_target.h"
#include "views/gl_view_context.h"
#include "views/shader.h"

// One pass of the slices.
struct volume_pass_plan {
  bool front_to_back = true;
  int program = shader::kVolumeRender;
  bool zero_front = false, zero_back = false, zero_ambient = false;
  bool negate_lights = false;
  bool depth_alternation = false;
  // The slices write depth: only where a depth-alternating pass can meet an
  // all but opaque sample, which moves the depth forward. Otherwise both
  // copies would keep the scene's depth, and the slices read the first.
  bool depth_writes = false;
  bool opaque_buffers = false;
  bool composite_blend = false;  // back to front: (ONE, SRC_ALPHA; ZERO, SRC_ALPHA)
};

// What every pass slices: the render box's corners in eye and texture
// space, the slices' direction and range, the faces that bound the empty
// space and the slice parameters they reach, and a slice's vertices.
struct volume_slicing {
  const std::array<vec3_t, 8>& eye;
  const std::array<vec3_t, 8>& texture;
  vec3_t d;
  volume_slice_range range;
  std::vector<float> faces;
  double reach_near = -1.0, reach_far = 1.0;  // nothing reached
  std::vector<float> vertices;
  // Set for a pass that carries the light through empty space: the program
  // that marks the fragments that can sample a shown value, the one that
  // only carries the light through the others, and the full program; 0
  // otherwise.
  unsigned classify_program = 0, carry_program = 0, full_program = 0;
  bool occupancy = false;  // the bricks' occupancy texture serves these values
  // Set where the marked bricks' faces (eye space, four points a face) tell
  // the carrying program's fragments from the full program's in place of
  // the classifying program.
  bool by_faces = false;
  std::vector<float> marked_faces;
};

namespace {

void drain_errors() {
  for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; ++i) {
  }
}

gl_texture depth_texture(const depth_format& f, int32_t w, int32_t h) {
  return screen_texture(f.internal_format, f.format, f.type, w, h, GL_NEAREST);
}

void bind_target_unit(GLenum unit, GLenum target, GLuint texture) {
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

// Skipping in a front-to-back pass: the depth of the nearest bricks with
// shown values rejects the fragments in front of them (of the farthest, the
// fragments behind them, in the second half of the slices), and every
// kMarkEvery slices the pixels whose accumulated transmittance has fallen
// below kOpaque are marked in the stencil, which rejects their later
// fragments; both tests come before the program runs. A mark reads the
// colour just drawn, so the renderer must first finish the slices before
// it: it costs about a slice. What a marked pixel could still gain is at
// most kOpaque times a lit colour: a fraction of a grey level.
constexpr int kMarkEvery = 16;
constexpr float kOpaque = 1.0f / 1024.0f;

// The slices' stencil state: drawn where no mark is, the marks kept.
void stencil_for_slices() {
  glStencilMask(0);
  glStencilFunc(GL_EQUAL, 0, 0xFF);
  glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
}

void set_pass_blend(const volume_pass_plan& p) {
  if (p.composite_blend)
    glBlendFuncSeparate(GL_ONE, GL_SRC_ALPHA, GL_ZERO, GL_SRC_ALPHA);
  else
    glBlendFuncSeparate(GL_DST_ALPHA, GL_ONE, GL_DST_ALPHA, GL_ZERO);
}

// A query of the samples that pass, begun and kept with the others.
void begin_sample_count(std::vector<unsigned>& queries) {
  GLuint query = 0;
  glGenQueries(1, &query);
  queries.push_back(query);
  glBeginQuery(GL_SAMPLES_PASSED, query);
}

// The texture unit of the bricks' occupancy, after the light buffers'.
constexpr int kOccupancyUnit = 7;
// The classifying program finds a fragment's brick with this size.
static_assert(volume_bricks::kSize == 8, "volume_render.frag's CLASSIFY_EMPTY reads bricks of 8 texels");

// How many bricks beyond a fragment's own its samples may read along each
// texture axis; false when that has no bound (a ray of the render box that
// runs along the slices or through the eye's plane). The samples lie on the
// pixel's ray within the fragment's slab, at most half the ray's crossing of
// a slab from the fragment's point (along the view for slices along it),
// and the filter reads one texel about them, two when cubic; each brick's
// values already take in kReach texels about it.
bool occupancy_spread(const volume_shader_values& values, const vec3_t& d, const std::array<vec3_t, 8>& eye,
                      const volume_reduction& r, std::array<int32_t, 3>& spread) {
  const float* g[3] = {values.gradient_x, values.gradient_y, values.gradient_z};
  const double half = 0.5 * double(values.slice_skip);
  double reach[3];
  for (int a = 0; a < 3; ++a) reach[a] = half * std::abs(double(g[2][a]));
  const float* m = values.proj_matrix;
  const bool orthographic = m[3] == 0.0f && m[7] == 0.0f && m[11] == 0.0f;
  if (!orthographic) {
    // Along a ray r (r.z = 1) a slab spans eye z spacing d.z / dot(d, r):
    // both bounds are largest at the box's corners.
    double least = HUGE_VAL, sign = 0.0, most[3] = {0.0, 0.0, 0.0};
    for (const vec3_t& p : eye) {
      if (!(p.z < 0.0)) return false;
      const vec3_t ray{p.x / p.z, p.y / p.z, 1.0};
      const double across = d.x * ray.x + d.y * ray.y + d.z;
      if (across == 0.0 || (sign != 0.0 && (across > 0.0) != (sign > 0.0))) return false;
      sign = across, least = std::min(least, std::abs(across));
      for (int a = 0; a < 3; ++a)
        most[a] = std::max(most[a], std::abs(ray.x * g[0][a] + ray.y * g[1][a] + double(g[2][a])));
    }
    for (int a = 0; a < 3; ++a) reach[a] = std::max(reach[a], half * std::abs(d.z) / least * most[a]);
  }
  const int32_t size[3] = {r.w, r.h, r.f};
  const double filter = values.interpolation == 0.0f ? 1.0 : 2.0;
  for (int a = 0; a < 3; ++a) {
    // Half a texel more for the filter's fixed-point coordinates.
    const double texels = reach[a] * size[a] + filter + 0.5 - volume_bricks::kReach;
    if (!std::isfinite(texels)) return false;
    spread[size_t(a)] = int32_t(std::max(0.0, std::ceil(texels / volume_bricks::kSize)));
  }
  return true;
}

}  // namespace

bool outline_canvas::make_volume_target(volume_target& target, int32_t pixel_step, bool shadows,
                                        bool opaque_shadows) {
  drain_errors();
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  const depth_format window_format = window_depth_format();
  target.pixel_step = std::max(1, pixel_step);
  target.w = std::max(1, camera_.drawable[2] / target.pixel_step);
  target.h = std::max(1, camera_.drawable[3] / target.pixel_step);
  target.shadows = shadows;
  target.opaque_shadows = shadows && opaque_shadows;
  target.framebuffer = gl_framebuffer::make();
  target.colour = screen_texture(GL_RGBA16F, GL_RGBA, GL_FLOAT, target.w, target.h, GL_LINEAR);
  if (shadows)
    for (int k = 0; k < 4; ++k)
      if (target.opaque_shadows || k % 2 == 0)
        target.light[k] = screen_texture(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, target.w, target.h, GL_LINEAR);
  target.depth[0] = depth_texture(target.format, target.w, target.h);
  if (shadows) target.depth[1] = depth_texture(target.format, target.w, target.h);
  target.window_format = window_format;
  drain_errors();
  glActiveTexture(GL_TEXTURE0);
  return true;
}

void outline_canvas::copy_volume_depth(volume_target& target) {
  const int32_t W = camera_.drawable[2], H = camera_.drawable[3];
  const int copies = target.shadows ? 2 : 1;
  const depth_format& window_format = target.window_format;
  drain_errors();
  // The window's depth goes first into a full-size copy of its own format
  // (a blit needs the formats equal), then is drawn into the copies, which
  // are float depth: the slices write depth into them, and drawing into an
  // unsigned 32-bit depth texture is not something every driver survives.
  gl_texture full = depth_texture(window_format, W, H);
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
  full.reset();
  const GLenum error = glGetError();
  drain_errors();
  scene_.volume_passes.depth_copied = error == GL_NO_ERROR;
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
    if (!scene_.volume.message_shown) {
      scene_.volume.message_shown = true;
      wxLogWarning("Not able to blit depth buffer for volume rendering (error %i).\n - opaque surfaces will be behind volume.",
                   int(error));
    }
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(camera_.drawable[0], camera_.drawable[1], camera_.drawable[2], camera_.drawable[3]);
}

// Whether the scene's depth copy lies at window depth `depth` or behind it
// at every pixel: a quad at that depth passes a greater-than test only where
// the copy is nearer. False where the test cannot be made.
bool outline_canvas::depth_copy_behind(volume_target& target, float depth) {
  if (!gl_->shaders().require(1u << shader::kFromTexture)) return false;
  drain_errors();
  const gl_texture level = depth_texture(target.format, 1, 1);
  glBindTexture(GL_TEXTURE_2D, level);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
  glBindTexture(GL_TEXTURE_2D, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
  glViewport(0, 0, target.w, target.h);
  attach_depth(target.depth[0]);
  glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  glDepthMask(GL_FALSE);
  glDepthFunc(GL_GREATER);
  GLuint query = 0;
  glGenQueries(1, &query);
  glBeginQuery(GL_SAMPLES_PASSED, query);
  screen_pass(0, false, level, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
  glEndQuery(GL_SAMPLES_PASSED);
  GLuint nearer = 1;
  glGetQueryObjectuiv(query, GL_QUERY_RESULT, &nearer);
  glDeleteQueries(1, &query);
  glDepthFunc(GL_LEQUAL);
  glDepthMask(GL_TRUE);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  attach_depth(0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(camera_.drawable[0], camera_.drawable[1], camera_.drawable[2], camera_.drawable[3]);
  const GLenum error = glGetError();
  drain_errors();
  return error == GL_NO_ERROR && nearer == 0;
}

bool outline_canvas::attach_volume_stencil(volume_target& target) {
  drain_errors();
  if (!target.stencil) {
    target.stencil = gl_renderbuffer::make();
    glBindRenderbuffer(GL_RENDERBUFFER, target.stencil);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, target.w, target.h);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
  }
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, target.stencil);
  const bool usable = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE && glGetError() == GL_NO_ERROR;
  drain_errors();
  if (!usable) {
    // Without a stencil every slice is drawn everywhere, as before.
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
    return false;
  }
  glStencilMask(0xFF);
  const GLint zero = 0;
  glClearBufferiv(GL_STENCIL, 0, &zero);
  glEnable(GL_STENCIL_TEST);
  stencil_for_slices();
  return true;
}

std::vector<float> outline_canvas::empty_space_faces(const volume_shader_values& values) {
  // The faces of the bricks with shown values, widened by what a sample
  // reads beyond its point: the slab of a slice's several samples, the
  // render box's enlargement and a texel. Eye space, four points a face.
  volume_texture_state& v = scene_.volume;
  const volume_reduction& r = v.reduction;
  const float* gx = values.gradient_x;
  const float* gy = values.gradient_y;
  const float* gz = values.gradient_z;
  const float* pz = values.pz;
  double slab[3] = {0.0, 0.0, 0.0};
  if (pz[2] != 0.0f)
    for (int a = 0; a < 3; ++a)
      slab[a] = double(pz[0] * gx[a] + pz[1] * gy[a] + pz[2] * gz[a]) * values.slice_skip / pz[2];
  const double reach = 1.0 + values.slice_skip;
  const vec3_t margin{std::abs(slab[0]) / 2 + reach / r.w, std::abs(slab[1]) / 2 + reach / r.h,
                      std::abs(slab[2]) / 2 + reach / r.f};
  if (v.faces_build != v.builds || v.faces_shown != v.shown) {
    v.faces = v.bricks.faces_onto_empty_space(v.shown);
    v.faces_build = v.builds;
    v.faces_shown = v.shown;
    ++v.face_builds;
  }
  const std::vector<vec3_t> faces = v.bricks.face_corners(v.faces, margin);
  scene_.volume_passes.empty_space_faces = faces.size() / 4;
  return eye_points(faces);
}

bool outline_canvas::marked_brick_faces(const std::array<vec3_t, 8>& texture, std::vector<float>& faces) {
  volume_texture_state& v = scene_.volume;
  // Half a texel beyond each marked brick keeps a fragment within one on the
  // marked side of its faces whatever the depths' rounding.
  constexpr double kMargin = 0.5;
  vec3_t lo = texture[0], hi = texture[0];
  for (const vec3_t& t : texture) {
    lo = {std::min(lo.x, t.x), std::min(lo.y, t.y), std::min(lo.z, t.z)};
    hi = {std::max(hi.x, t.x), std::max(hi.y, t.y), std::max(hi.z, t.z)};
  }
  // The nearest face along a ray from the eye bounds the marked bricks
  // only with the eye outside them: in a perspective view every corner of
  // the box they are cut to lies in front of it.
  if (v.reduction.w <= 0 || v.reduction.h <= 0 || v.reduction.f <= 0) return false;
  const float* m = camera_.projection_f;
  if (!(m[3] == 0.0f && m[7] == 0.0f && m[11] == 0.0f)) {
    const double g[3] = {kMargin / v.reduction.w, kMargin / v.reduction.h, kMargin / v.reduction.f};
    std::vector<vec3_t> corners;
    for (int k = 0; k < 8; ++k)
      corners.push_back({k & 1 ? hi.x + g[0] : lo.x - g[0], k & 2 ? hi.y + g[1] : lo.y - g[1],
                         k & 4 ? hi.z + g[2] : lo.z - g[2]});
    const std::vector<float> eye = eye_points(corners);
    for (size_t k = 2; k < eye.size(); k += 3)
      if (!(eye[k] < 0.0f)) return false;
  }
  const std::array<double, 6> box = {lo.x, lo.y, lo.z, hi.x, hi.y, hi.z};
  if (v.occupancy_faces_build != v.occupancy_builds || v.occupancy_faces_box != box) {
    v.occupancy_faces = v.bricks.marked_faces(v.occupancy_bricks, kMargin, lo, hi);
    v.occupancy_faces_box = box;
    v.occupancy_faces_build = v.occupancy_builds;
  }
  faces = eye_points(v.occupancy_faces);
  return true;
}

std::vector<float> outline_canvas::eye_points(const std::vector<vec3_t>& texture_points) const {
  const volume_texture_state& v = scene_.volume;
  matrix4_t mvm;
  matrix4_multiply(camera_.modelview, mvm, v.geometry.model);
  std::vector<float> eye;
  eye.reserve(texture_points.size() * 3);
  for (const vec3_t& f : texture_points) {
    vec3_t e;
    matrix4_transform_point(e, mvm, volume_texture_to_model(v.geometry, f));
    eye.insert(eye.end(), {float(e.x), float(e.y), float(e.z)});
  }
  return eye;
}

bool outline_canvas::prepare_volume_occupancy(const volume_shader_values& values, const vec3_t& d,
                                              const std::array<vec3_t, 8>& eye) {
  volume_texture_state& v = scene_.volume;
  std::array<int32_t, 3> spread{};
  if (!occupancy_spread(values, d, eye, v.reduction, spread)) return false;
  for (int a = 0; a < 3; ++a) spread[size_t(a)] = std::min(spread[size_t(a)], v.bricks.count(a));
  gl_texture& t = gl_objects_.occupancy;
  if (t.get() != 0 && v.occupancy_build == v.builds && v.occupancy_shown == v.shown && v.occupancy_spread == spread)
    return true;
  const int32_t n[3] = {v.bricks.count(0), v.bricks.count(1), v.bricks.count(2)};
  if (n[0] <= 0 || n[1] <= 0 || n[2] <= 0) return false;
  const std::vector<uint8_t> bricks = v.bricks.occupancy(v.shown, spread);
  drain_errors();
  if (t.get() == 0) t = gl_texture::make();
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_3D, t);
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  GLint alignment = 4;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage3D(GL_TEXTURE_3D, 0, GL_R8, n[0], n[1], n[2], 0, GL_RED, GL_UNSIGNED_BYTE, bricks.data());
  glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
  glBindTexture(GL_TEXTURE_3D, 0);
  if (glGetError() != GL_NO_ERROR) {
    drain_errors();
    t.reset();
    v.occupancy = kNoVolumeTexture;
    v.occupancy_bricks.clear();
    v.occupancy_span_ratio = 0.0;
    return false;
  }
  v.occupancy = t.get();
  v.occupancy_span_ratio = v.bricks.marked_span_ratio(bricks);
  v.occupancy_bricks = bricks;
  v.occupancy_build = v.builds;
  v.occupancy_shown = v.shown;
  v.occupancy_spread = spread;
  ++v.occupancy_builds;
  return true;
}

void outline_canvas::mark_empty_space(const std::vector<float>& faces, bool behind) {
  // The faces' nearest depth per pixel, or with `behind` their farthest; no
  // face, nothing to draw there. Faces beyond the near or far plane count
  // as at it.
  const float none = behind ? 0.0f : 1.0f;
  glDepthMask(GL_TRUE);
  glClearBufferfv(GL_DEPTH, 0, &none);
  if (!faces.empty()) {
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    const GLboolean cull = glIsEnabled(GL_CULL_FACE);
    glDisable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(behind ? GL_GREATER : GL_LESS);
    glEnable(GL_DEPTH_CLAMP);
    gl_->shaders().stop_program();  // the slices' next use binds it again
    glUseProgram(0);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadMatrixf(camera_.projection_f);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    for (GLuint k = 0; k < 3; ++k) glDisableVertexAttribArray(k);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, faces.data());
    glDrawArrays(GL_QUADS, 0, GLsizei(faces.size() / 3));
    glDisableClientState(GL_VERTEX_ARRAY);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glDisable(GL_DEPTH_CLAMP);
    if (cull) glEnable(GL_CULL_FACE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  }
  // The slices draw only on the side of that depth towards the shown
  // values, and leave it.
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(behind ? GL_LEQUAL : GL_GEQUAL);
  glDepthMask(GL_FALSE);
}

void outline_canvas::mark_opaque_pixels(volume_target& target, std::vector<unsigned>& queries) {
  // The colour is read, so it leaves the framebuffer meanwhile; a fragment
  // of the full-target quad passes the alpha test where the transmittance
  // is below kOpaque and marks its pixel once.
  attach_colour(0, 0);
  glDrawBuffer(GL_NONE);
  glDisable(GL_BLEND);
  glEnable(GL_ALPHA_TEST);
  glAlphaFunc(GL_LESS, kOpaque);
  glStencilMask(0xFF);
  glStencilFunc(GL_GREATER, 1, 0xFF);
  glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
  begin_sample_count(queries);
  screen_pass(target.colour, false, 0, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
  glEndQuery(GL_SAMPLES_PASSED);
  glDisable(GL_ALPHA_TEST);
  stencil_for_slices();
  glDrawBuffer(GL_COLOR_ATTACHMENT0);
  attach_colour(0, target.colour);
  glEnable(GL_BLEND);
  // The screen pass leaves unit 1 empty; the slices read the depth copy there.
  bind_target_unit(GL_TEXTURE1, GL_TEXTURE_2D, target.depth[0]);
}

namespace {

// Whether a slice's sample can be all but opaque (the program's a > 0.99,
// with a margin for its arithmetic): the table's largest opacity over a
// slice of `slice_skip` voxels, among the values a sample can take. Linear
// and cubic sampling blend texels with weights of one sign, so a sample lies
// between the lowest and the highest value in the texture; cropping and the
// gradient's fading only lower its opacity.
bool sample_can_be_opaque(const std::array<float, 256 * 4>& table, const volume_extents& extents,
                          double slice_skip) {
  int lo = 0, hi = 255;
  while (lo < 256 && !extents.present(lo)) ++lo;
  while (hi >= 0 && !extents.present(hi)) --hi;
  // No values recorded: every value counts.
  if (lo > hi) lo = 0, hi = 255;
  float most = 0.0f;
  for (int k = lo; k <= hi; ++k) most = std::max(most, table[size_t(k) * 4 + 3]);
  return 1.0 - std::pow(1.0 - std::min(1.0, double(most)), std::max(slice_skip, 0.0)) > 0.98;
}

// The passes of this light.
std::vector<volume_pass_plan> plan_volume_passes(bool shadows, bool from_behind, bool back_light,
                                                 bool opaque_shadows, bool opaque_samples) {
  const int shadow_program = opaque_shadows ? shader::kVolumeRenderOpaqueShadows : shader::kVolumeRenderShadows;
  std::vector<volume_pass_plan> plans;
  if (!shadows) {
    plans.push_back({});
  } else if (!from_behind) {
    volume_pass_plan p;
    p.program = shadow_program, p.depth_alternation = true, p.opaque_buffers = opaque_shadows;
    p.depth_writes = opaque_samples;
    plans.push_back(p);
  } else if (!back_light) {
    volume_pass_plan p;
    p.front_to_back = false, p.program = shadow_program, p.zero_back = true;
    p.opaque_buffers = opaque_shadows, p.composite_blend = true;
    plans.push_back(p);
  } else {
    volume_pass_plan first;
    first.program = shader::kVolumeRenderShadows, first.zero_front = true, first.negate_lights = true;
    first.depth_alternation = true, first.depth_writes = opaque_samples;
    plans.push_back(first);
    volume_pass_plan second;
    second.front_to_back = false, second.program = shadow_program, second.zero_back = true;
    second.zero_ambient = true, second.opaque_buffers = opaque_shadows, second.composite_blend = true;
    plans.push_back(second);
  }
  return plans;
}

// The slice parameters whose slabs reach a shown value: those of the faces
// that bound the empty space. A slice outside them samples clear values
// alone: it adds no colour, and passes the light it reads. Without light
// buffers such a slice changes nothing; with them it changes nothing while
// no slice has been drawn before it, every light buffer still holding 1
// and both depth copies the scene's depth. Once slices have been drawn, the
// clear ones after the last shown value only carry light that no later
// slice reads: they are left out too, unless the light that reaches the
// opaque scene is gathered, which they carry on.
void find_reach_of_faces(volume_slicing& sl) {
  const vec3_t& d = sl.d;
  const std::vector<float>& faces = sl.faces;
  for (size_t k = 0; k + 2 < faces.size(); k += 3) {
    const double t = ((faces[k + 1] - sl.range.cy) * d.y + (faces[k] - sl.range.cx) * d.x) / d.z + faces[k + 2];
    if (k == 0) sl.reach_near = sl.reach_far = t;
    sl.reach_near = std::max(sl.reach_near, t), sl.reach_far = std::min(sl.reach_far, t);
  }
}

// The target, its buffers cleared: colour to (0, 0, 0, 1), light to 1; the
// pass's blending, and its depth written alternately into the two copies,
// or only read.
void clear_pass_target(const volume_target& target, const volume_pass_plan& p, int light_count) {
  glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
  glViewport(0, 0, target.w, target.h);
  attach_colour(0, target.colour);
  if (target.shadows) {
    static const GLenum buffers[3] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT2};
    glDrawBuffers(1 + light_count, buffers);
    const float ones[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    for (int set = 0; set < 2; ++set) {
      for (int k = 0; k < light_count; ++k) attach_colour(1 + k, target.light[2 * set + k]);
      for (int k = 0; k < light_count; ++k) glClearBufferfv(GL_COLOR, 1 + k, ones);
    }
    set_pass_blend(p);
    glEnablei(GL_BLEND, 0);
    for (int k = 1; k <= light_count; ++k) glDisablei(GL_BLEND, k);
    for (int k = 1; k < 3; ++k) attach_colour(k, 0);
  } else {
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    set_pass_blend(p);
    glEnable(GL_BLEND);
  }
  const float clear[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  glClearBufferfv(GL_COLOR, 0, clear);
  if (p.depth_writes) {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);
    glDepthMask(GL_TRUE);
  } else {
    glDisable(GL_DEPTH_TEST);
    attach_depth(0);
  }
}

void bind_volume_textures(const volume_texture_state& v, const volume_target& target) {
  bind_target_unit(GL_TEXTURE0, GL_TEXTURE_3D, v.texture);
  bind_target_unit(GL_TEXTURE1, GL_TEXTURE_2D, target.depth[0]);
  bind_target_unit(GL_TEXTURE2, GL_TEXTURE_1D, v.transfer);
  bind_target_unit(GL_TEXTURE4, GL_TEXTURE_1D, v.material);
  bind_target_unit(GL_TEXTURE3, GL_TEXTURE_3D, v.gradient != kNoVolumeTexture ? v.gradient : 0);
}

// Where tilted slices sample each ray: eye depths one grid step apart, the
// first half a slice behind the render box's nearest corner, as slices
// along the view would sample it (several samples per slice spread over its
// slab), so that the light's direction does not move the samples against
// what they show.
float sampling_grid_origin(const std::array<vec3_t, 8>& eye, const volume_shader_values& values) {
  double nearest = eye[0].z;
  for (const vec3_t& p : eye) nearest = std::max(nearest, p.z);
  const double spacing = std::fabs(values.spacing);
  const double ratio = values.slice_steps / std::max(double(values.slice_skip), 1e-3);
  const int samples = ratio < 3.0 ? 1 : int(std::clamp(std::floor(ratio + 0.5), 1.0, 16.0));
  return float(nearest - spacing + 0.5 * spacing / samples);
}

// Where a pass's tilted slices stand, for the shader to share each ray's
// grid depths among them: the eye depth of the grid's first depth, the
// slicing coordinate dot(d, p) / d.z of the pass's first slice (the others
// lie a whole spacing from it), and the target's size in pixels, from which
// each pixel's ray is worked out the same way on every slice.
struct volume_grid_uniforms {
  float origin = 0.0f;
  float slice_origin = 0.0f;
  float target_size[2] = {1.0f, 1.0f};
};

// Along the ray through the centre of the pixel at window position f, the
// eye point at depth z is z d + e (d and e affine in f through the
// projection P), and the number of the slab that holds it, counted from the
// pass's first slice before rounding, is z x + y with x = dot(pz, d) / (pz.z
// s) and y = dot(pz, e) / (pz.z s) - slice_origin / s, s = |pz.z|: x and y
// as dot products of (f.x, f.y, 1) with `rate` and `offset`, worked out
// once per pass rather than per pixel and slice.
void pixel_ray_coefficients(const volume_shader_values& v, const volume_grid_uniforms& grid, float rate[3],
                            float offset[3]) {
  for (int k = 0; k < 3; ++k) rate[k] = offset[k] = 0.0f;
  const double px = v.pz[0], py = v.pz[1], pz = v.pz[2];
  const double s = std::fabs(pz);
  if (!(s > 0.0)) return;
  const float* P = v.proj_matrix;
  const double p0 = P[0], p5 = P[5], p8 = P[8], p9 = P[9], p11 = P[11], p12 = P[12], p13 = P[13], p15 = P[15];
  const double w = grid.target_size[0], h = grid.target_size[1], k = 1.0 / (pz * s);
  rate[0] = float(k * px * 2.0 * p11 / (w * p0));
  rate[1] = float(k * py * 2.0 * p11 / (h * p5));
  rate[2] = float(k * (px * (-p11 - p8) / p0 + py * (-p11 - p9) / p5 + pz));
  offset[0] = float(k * px * 2.0 * p15 / (w * p0));
  offset[1] = float(k * py * 2.0 * p15 / (h * p5));
  offset[2] = float(k * (px * (-p15 - p12) / p0 + py * (-p15 - p13) / p5) - grid.slice_origin / s);
}

// The definitions of the slice program for these values.
std::vector<wxString> volume_program_variant(const volume_shader_values& values) {
  std::vector<wxString> extra;
  if (values.interpolation == 0.0f) extra.push_back(L"LINEAR_SAMPLING");
  if (!(values.gradient_clarity > 0.0f)) extra.push_back(L"NO_GRADIENT_FADE");
  // The program's own test, in the same single precision.
  if (values.slice_steps / std::max(values.slice_skip, 1e-3f) < 3.0f) extra.push_back(L"ONE_SAMPLE_PER_SLICE");
  // Without a crop that reaches into the render box each sample tests the
  // box alone.
  if (volume_crops_keep_box(values)) extra.push_back(L"NO_CROP");
  return extra;
}

// The pass's program and its uniforms, once; `extra` definitions beside the
// settings' own. False when that program does not build (the general
// program then serves).
bool use_pass_program(shader& programs, const volume_pass_plan& p, const volume_shader_values& values, bool shadows,
                      bool skipping, const volume_grid_uniforms& grid, const std::vector<wxString>& extra = {}) {
  volume_shader_values u = values;
  if (p.zero_front) u.lighting[0] = 0.0f;
  if (p.zero_back) u.lighting[1] = 0.0f;
  if (p.zero_ambient) u.lighting[3] = 0.0f;
  if (p.negate_lights)
    for (int k = 0; k < 3; ++k) u.light1_direction[k] = -u.light1_direction[k], u.light2_direction[k] = -u.light2_direction[k];
  // The program built for these settings: the software rasteriser runs
  // the code of a case that does not arise as it runs the rest. Should it
  // not build, the general program serves.
  std::vector<wxString> variant = volume_program_variant(values);
  // Slices along the view, as the program tests pz: its code for tilted
  // slices left out. The program without light buffers has none.
  if (shadows && values.pz[0] == 0.0f && values.pz[1] == 0.0f) variant.push_back(L"SLICES_ALONG_VIEW");
  variant.insert(variant.end(), extra.begin(), extra.end());
  const bool built = programs.select_variant(p.program, variant);
  programs.use_program(p.program, 0, u.pointers());
  if (shadows && programs.current == p.program) {
    const GLuint program = programs.program[p.program];
    // Whole-texel reads where a light's point is a texel's centre.
    const GLint direct = glGetUniformLocation(program, "direct_light_reads");
    if (direct >= 0) glUniform1i(direct, skipping ? 1 : 0);
    const GLint origin = glGetUniformLocation(program, "grid_origin");
    if (origin >= 0) glUniform1f(origin, grid.origin);
    const GLint slice_origin = glGetUniformLocation(program, "slice_origin");
    if (slice_origin >= 0) glUniform1f(slice_origin, grid.slice_origin);
    const GLint occupancy = glGetUniformLocation(program, "texoccupancy");
    if (occupancy >= 0) glUniform1i(occupancy, kOccupancyUnit);
    float rate[3], offset[3];
    pixel_ray_coefficients(values, grid, rate, offset);
    const GLint rate_at = glGetUniformLocation(program, "ray_rate");
    if (rate_at >= 0) glUniform3fv(rate_at, 1, rate);
    const GLint offset_at = glGetUniformLocation(program, "ray_offset");
    if (offset_at >= 0) glUniform3fv(offset_at, 1, offset);
  }
  return built;
}

// A slice reads the depth copy and light set `read` and writes the others.
void exchange_slice_buffers(const volume_target& target, const volume_pass_plan& p, int light_count, int read) {
  if (p.depth_writes) {
    bind_target_unit(GL_TEXTURE1, GL_TEXTURE_2D, target.depth[read]);
    attach_depth(target.depth[1 - read]);
  }
  for (int k = 0; k < light_count; ++k) {
    bind_target_unit(GLenum(GL_TEXTURE5 + k), GL_TEXTURE_2D, target.light[2 * read + k]);
    attach_colour(1 + k, target.light[2 * (1 - read) + k]);
  }
}

// One slice of a pass that carries the light through empty space, in three
// draws: the classifying program marks in the stencil the fragments that
// can sample a shown value, the carrying program draws the others into the
// light buffers alone, and the full program the marked ones, clearing the
// marks for the next slice. Each test is made before the program runs. The
// query counts the carried fragments. With the marked bricks' faces in the
// depth buffer (the nearest for a slice nearer than the middle, the
// farthest for one `behind` it) there is no classifying draw: the carrying
// program draws in front of them (behind them) and the full program the
// rest, which holds every fragment within a marked brick.
void draw_slice_carrying_light(const volume_slicing& sl, int count, std::vector<unsigned>& queries, bool behind) {
  if (sl.by_faces) {
    glUseProgram(sl.carry_program);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glColorMaski(0, GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glDepthFunc(behind ? GL_GREATER : GL_LESS);
    begin_sample_count(queries);
    glDrawArrays(GL_TRIANGLE_FAN, 0, count);
    glEndQuery(GL_SAMPLES_PASSED);

    glUseProgram(sl.full_program);
    glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthFunc(behind ? GL_LEQUAL : GL_GEQUAL);
    glDrawArrays(GL_TRIANGLE_FAN, 0, count);
    return;
  }
  glStencilMask(0xFF);
  glUseProgram(sl.classify_program);
  glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  glStencilFunc(GL_ALWAYS, 1, 0xFF);
  glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
  glDrawArrays(GL_TRIANGLE_FAN, 0, count);

  glUseProgram(sl.carry_program);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glColorMaski(0, GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  glStencilFunc(GL_NOTEQUAL, 1, 0xFF);
  glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
  begin_sample_count(queries);
  glDrawArrays(GL_TRIANGLE_FAN, 0, count);
  glEndQuery(GL_SAMPLES_PASSED);

  glUseProgram(sl.full_program);
  glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glStencilFunc(GL_EQUAL, 1, 0xFF);
  glStencilOp(GL_KEEP, GL_KEEP, GL_ZERO);
  glDrawArrays(GL_TRIANGLE_FAN, 0, count);
}

// The stencil of the opaque pixels let go; the pixels it marked.
uint64_t end_termination(std::vector<unsigned>& queries) {
  glDisable(GL_STENCIL_TEST);
  glStencilMask(0xFF);
  glDisable(GL_DEPTH_TEST);
  glDepthMask(GL_TRUE);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
  uint64_t marked_in_all = 0;
  for (GLuint q : queries) {
    GLuint64 marked = 0;
    glGetQueryObjectui64v(q, GL_QUERY_RESULT, &marked);
    marked_in_all += marked;
  }
  if (!queries.empty()) glDeleteQueries(GLsizei(queries.size()), queries.data());
  return marked_in_all;
}

void detach_pass_buffers() {
  for (int k = 0; k < 2; ++k) bind_target_unit(GLenum(GL_TEXTURE5 + k), GL_TEXTURE_2D, 0);
  bind_target_unit(GL_TEXTURE1, GL_TEXTURE_2D, 0);
  attach_depth(0);
  for (int k = 1; k < 3; ++k) attach_colour(k, 0);
}

// The view's state back as the other passes expect it; the GL error the
// passes left.
unsigned restore_view_state(bool shadows) {
  const wxColour bg(resource_table->RES_BACKGROUND->read());
  if (bg.IsOk())
    glClearColor(bg.Red() / 255.0f, bg.Green() / 255.0f, bg.Blue() / 255.0f, 0.0f);
  glBlendFunc(GL_ONE, GL_ZERO);
  glDepthFunc(GL_LEQUAL);
  glEnable(GL_DEPTH_TEST);
  glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  const unsigned error = glGetError();
  drain_errors();
  for (int k = 0; k < (shadows ? 7 : 5); ++k) {
    glActiveTexture(GLenum(GL_TEXTURE0 + k));
    glBindTexture(GL_TEXTURE_1D, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindTexture(GL_TEXTURE_3D, 0);
  }
  glActiveTexture(GL_TEXTURE0);
  return error;
}

}  // namespace

void outline_canvas::draw_volume_passes(volume_target& target, const volume_shader_values& values,
                                        const volume_direction& dir, const std::array<vec3_t, 8>& eye,
                                        const std::array<vec3_t, 8>& texture, bool opaque_shadows) {
  const std::vector<volume_pass_plan> plans =
      plan_volume_passes(target.shadows, dir.from_behind, scene_.lighting.back > 0.0f, opaque_shadows,
                         sample_can_be_opaque(scene_.volume.transfer_table, scene_.volume.extents, values.slice_skip));
  volume_slicing slicing{eye, texture, dir.d, volume_slice_range_of(eye, dir.d), {}, -1.0, 1.0, {}, 0, 0, 0,
                         false, false, {}};
  if (seams_.volume_skipping) {
    slicing.faces = empty_space_faces(values);
    find_reach_of_faces(slicing);
  }
  slicing.occupancy = target.shadows && seams_.volume_carry_empty && prepare_volume_occupancy(values, dir.d, eye);
  if (slicing.occupancy && scene_.volume.occupancy_span_ratio <= seams_.volume_faces_span)
    slicing.by_faces = marked_brick_faces(texture, slicing.marked_faces);
  // With nothing of the scene in front of the volume's farthest point (a
  // background behind it, or nothing drawn) no slice is hidden: the slices
  // take the scene's depth as the far plane without reading it. A first pass
  // that moves the depth reads it whatever the scene, and so do the passes
  // after it: no test then.
  target.depth_at_far = seams_.volume_far_depth && !plans.front().depth_writes &&
                        depth_copy_behind(target, volume_depth_behind(eye, camera_.projection_f));
  target.buffer = gl_buffer::make();
  glBindBuffer(GL_ARRAY_BUFFER, target.buffer);
  scene_.volume_passes.passes = int(plans.size());
  scene_.volume_passes.opaque_shadow_buffers = false;
  for (size_t pass = 0; pass < plans.size(); ++pass)
    draw_volume_pass(target, values, slicing, plans[pass], pass, plans.size());
  scene_.volume_passes.error = restore_view_state(target.shadows);
  target.release();
}

void outline_canvas::draw_volume_pass(volume_target& target, const volume_shader_values& values,
                                      volume_slicing& slicing, const volume_pass_plan& p, size_t pass,
                                      size_t passes) {
  // Light buffers per set: lights 1 and 2 in one, the opaque scene's light.
  const int light_count = p.opaque_buffers ? 2 : 1;
  clear_pass_target(target, p, light_count);
  // Only the pass without light buffers skips: the light carried through
  // a pixel, even an empty or opaque one, lights its neighbours' later
  // samples.
  const bool terminate = seams_.volume_skipping && !target.shadows && p.front_to_back && attach_volume_stencil(target);
  if (terminate) mark_empty_space(slicing.faces, false);
  std::vector<unsigned> queries;
  glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_FALSE);
  bind_volume_textures(scene_.volume, target);
  volume_grid_uniforms grid;
  grid.origin = sampling_grid_origin(slicing.eye, values);
  grid.slice_origin = float(volume_slice_coordinate(slicing.range, slicing.d, values.spacing, p.front_to_back));
  grid.target_size[0] = float(target.w), grid.target_size[1] = float(target.h);
  // Light is carried through empty space by a program of its own, which
  // writes no depth: not in a pass whose slices move the depth.
  shader& programs = gl_->shaders();
  // A pass that moves the depth reads what its slices wrote, and the
  // passes after it what it left.
  if (p.depth_writes) target.depth_at_far = false;
  scene_.volume_passes.far_depth[pass] = target.depth_at_far;
  const auto with_depth = [&](std::vector<wxString> extra) {
    if (target.depth_at_far) extra.push_back(L"FAR_SCENE_DEPTH");
    return extra;
  };
  slicing.classify_program = slicing.carry_program = slicing.full_program = 0;
  // The faces serve the passes that carry the light and leave the depth.
  const bool by_faces = slicing.by_faces;
  slicing.by_faces = false;
  if (slicing.occupancy && !p.depth_writes && attach_volume_stencil(target)) {
    if (!by_faces &&
        use_pass_program(programs, p, values, true, seams_.volume_skipping, grid, with_depth({L"CLASSIFY_EMPTY"})))
      slicing.classify_program = programs.program[p.program];
    if ((by_faces || slicing.classify_program != 0) &&
        use_pass_program(programs, p, values, true, seams_.volume_skipping, grid,
                         with_depth({L"CARRY_LIGHT", L"KEEP_DEPTH"})))
      slicing.carry_program = programs.program[p.program];
    if (slicing.carry_program == 0) {
      slicing.classify_program = 0;
      end_termination(queries);
    } else {
      bind_target_unit(GLenum(GL_TEXTURE0 + kOccupancyUnit), GL_TEXTURE_3D, gl_objects_.occupancy);
    }
  }
  // The full program last, in use as the slices begin.
  const std::vector<wxString> keep_depth = {L"KEEP_DEPTH"};
  if (use_pass_program(programs, p, values, target.shadows, seams_.volume_skipping, grid,
                       with_depth(slicing.carry_program != 0 ? keep_depth : std::vector<wxString>())) &&
      slicing.carry_program != 0)
    slicing.full_program = programs.program[p.program];
  if (slicing.full_program == 0 && slicing.carry_program != 0) {
    slicing.classify_program = slicing.carry_program = 0;
    end_termination(queries);
    use_pass_program(programs, p, values, target.shadows, seams_.volume_skipping, grid, with_depth({}));
  }
  if (slicing.full_program != 0 && by_faces) {
    // The faces' depth stands for the marks: the nearest for the slices in
    // front of the middle, the farthest for those behind it, the first half
    // of the slices taking the one on its side.
    glDisable(GL_STENCIL_TEST);
    mark_empty_space(slicing.marked_faces, !p.front_to_back);
    slicing.by_faces = true;
  }
  scene_.volume_passes.carry_by_faces[pass] = slicing.by_faces;
  scene_.volume_passes.program[pass] = p.program;
  scene_.volume_passes.opaque_shadow_buffers |= p.opaque_buffers;

  size_t left_out = 0;
  const size_t drawn = draw_volume_slices(target, slicing, p, values.spacing, terminate, queries, left_out);
  scene_.volume_passes.slices[pass] = drawn + left_out;
  scene_.volume_passes.clear_slices[pass] = left_out;
  gl_->shaders().stop_program();
  if (terminate) scene_.volume_passes.terminated += end_termination(queries);
  if (slicing.full_program != 0) {
    scene_.volume_passes.carried += end_termination(queries);
    bind_target_unit(GLenum(GL_TEXTURE0 + kOccupancyUnit), GL_TEXTURE_3D, 0);
    slicing.classify_program = slicing.carry_program = slicing.full_program = 0;
  }
  slicing.by_faces = by_faces;
  // The copy and the light set written by the last slice: the slices
  // alternate from the first, which writes set 1.
  const int written = int(drawn % 2);
  detach_pass_buffers();
  compose_volume_pass(target, p, written, pass, passes);
}

size_t outline_canvas::draw_volume_slices(volume_target& target, volume_slicing& sl, const volume_pass_plan& p,
                                          double spacing, bool terminate, std::vector<unsigned>& queries,
                                          size_t& left_out) {
  shader& programs = gl_->shaders();
  const bool shadows = target.shadows;
  const int light_count = p.opaque_buffers ? 2 : 1;
  // The depth copies and light sets exchange roles each time.
  int read = 0;
  size_t drawn = 0;
  // The depth test rejects the empty space in front of the shown values
  // for the first half of the slices and that behind them for the rest.
  const std::vector<double> parameters = volume_slice_parameters(sl.range, spacing, p.front_to_back);
  const size_t half = parameters.size() / 2;
  for (size_t i = 0; i < parameters.size(); ++i) {
    const double s = parameters[i];
    if (terminate && i == half) {
      mark_empty_space(sl.faces, true);
      set_pass_blend(p);
    }
    if (sl.by_faces && i == half) mark_empty_space(sl.marked_faces, p.front_to_back);
    const std::vector<volume_slice_point> polygon = volume_slice_polygon(sl.eye, sl.texture, sl.d, sl.range, s);
    if (polygon.size() < 3) continue;
    if (seams_.volume_skipping && (s > sl.reach_near || s < sl.reach_far) && (!shadows || drawn == 0 || !p.opaque_buffers)) {
      ++left_out;
      continue;
    }
    volume_slice_buffer(polygon, sl.vertices);
    // The screen pass of a first pass leaves no array buffer bound.
    glBindBuffer(GL_ARRAY_BUFFER, target.buffer);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(sl.vertices.size() * sizeof(float)), sl.vertices.data(), GL_STATIC_DRAW);
    attach_colour(0, target.colour);
    if (shadows) exchange_slice_buffers(target, p, light_count, read);
    const int count = int(polygon.size());
    programs.use_program(p.program, -count, {});
    if (sl.full_program != 0)
      draw_slice_carrying_light(sl, count, queries, (i >= half) == p.front_to_back);
    else
      glDrawArrays(GL_TRIANGLE_FAN, 0, count);
    read = 1 - read;
    ++drawn;
    if (terminate && drawn % kMarkEvery == 0) {
      mark_opaque_pixels(target, queries);
      set_pass_blend(p);
    }
  }
  return drawn;
}

void outline_canvas::compose_volume_pass(volume_target& target, const volume_pass_plan& p, int written, size_t pass,
                                         size_t passes) {
  const bool first_of_two = passes == 2 && pass == 0;
  // The depth copy written last; the first when the slices wrote none.
  const int depth_written = p.depth_writes ? written : 0;
  if (first_of_two) {
    // Keep the last written depth as D1, and the first pass's colour in C1.
    if (depth_written == 1) std::swap(target.depth[0], target.depth[1]);
    target.depth[1].reset();
    target.copy = screen_texture(GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, target.w, target.h, GL_LINEAR);
    attach_colour(0, target.copy);
    glBlendFunc(GL_ONE, GL_ZERO);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
    screen_pass(target.colour, false, 0, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    attach_colour(0, target.colour);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(camera_.drawable[0], camera_.drawable[1], camera_.drawable[2], camera_.drawable[3]);
  glDepthFunc(GL_LEQUAL);
  glEnable(GL_BLEND);
  if (target.shadows && p.opaque_buffers) {
    // The view's colour times the light that reaches it through the volume.
    glBlendFuncSeparate(GL_ZERO, GL_SRC_COLOR, GL_ZERO, GL_ONE);
    screen_pass(target.light[2 * written + 1], false, 0, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
  }
  if (first_of_two) return;
  glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  if (passes == 1) {
    const GLuint depth = p.depth_alternation ? target.depth[depth_written] : 0;
    screen_pass(target.colour, true, depth, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
  } else {
    screen_pass(target.colour, true, 0, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    glBlendFuncSeparate(GL_ONE, GL_ONE, GL_ZERO, GL_ONE);
    screen_pass(target.copy, true, target.depth[0], 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
  }
}
