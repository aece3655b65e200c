// The 3D view's surface pass: the surfaces' buffers kept up to date, opaque
// surfaces drawn first, translucent ones by depth peeling (front to back,
// layer by layer) or, where peeling cannot run, by drawing back faces before
// front faces. The full-view quad of the screen-space passes lives here too.
#include <GL/glew.h>

#include "render3d/outline_canvas.h"
#include "render3d/gl_depth_format.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <wx/log.h>

#include "data/objects.h"
#include "registry/res_values.h"
#include "registry/resource_table.h"
#include "surfaces/surface_interp.h"
#include "views/gl_view_context.h"
#include "views/shader.h"
#include "views/surface_gl_buffers.h"

namespace {

// The highest slot draw_surface accepts. The slot arrays hold 201 entries, so indices 0 to 200
// stay in bounds.
constexpr int kModelObject = 200;
// With a buffer bound, the gl*Pointer calls read their pointer argument as a byte offset into that
// buffer.
const void* byte_offset(size_t bytes) { return reinterpret_cast<const void*>(bytes); }

// Both bounds are strict: an opacity of exactly 1 belongs to the opaque pass, and one of 0 is
// drawn by neither.
bool translucent(const surface_draw_entry& e) { return e.colour[3] > 0.0f && e.colour[3] < 1.0f; }

// Logs the first peeling failure only. The flag lives with the canvas's other texture messages, so
// a failure that recurs on every paint does not flood the user. The format must take one int.
void peeling_message(const char* format, unsigned error) {
  bool& reported = outline_canvas::texture_messages().peeling_reported;
  if (reported) return;
  reported = true;
  wxLogError(format, static_cast<int>(error));
}

// Peel textures hold one texel per pixel; nearest filtering keeps depths and transmittances of
// neighbouring pixels from being mixed.
gl_texture peel_texture(GLint internal_format, GLenum format, GLenum type, int w, int h) {
  return screen_texture(internal_format, format, type, w, h, GL_NEAREST);
}

}  // namespace

// Allocates storage without filling it, so the contents are undefined until the first clear or
// full draw. The active unit's 2D binding is 0 afterwards, whatever was bound before.
gl_texture screen_texture(GLint internal_format, GLenum format, GLenum type, int w, int h, GLint filter) {
  gl_texture name = gl_texture::make();
  glBindTexture(GL_TEXTURE_2D, name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexImage2D(GL_TEXTURE_2D, 0, internal_format, w, h, 0, format, type, nullptr);
  glBindTexture(GL_TEXTURE_2D, 0);
  return name;
}

// GL can hold several error flags and glGetError returns one per call, hence the loop. The bound
// ends it where errors never stop coming, as can happen without a current context.
void drain_gl_errors() {
  for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; ++i) {
  }
}

// Finds the texture format that matches the depth buffer of the bound draw framebuffer, because a
// depth blit needs equal formats on both sides. GL_DEPTH and GL_STENCIL name attachments of the
// default framebuffer only, so the caller binds framebuffer 0 first.
depth_format window_depth_format() {
  GLint depth = 0, stencil = 0, component = 0;
  glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, GL_DEPTH, GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE, &depth);
  // An error left by the depth query would otherwise be taken for a failed stencil query below.
  drain_gl_errors();
  glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, GL_STENCIL, GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE,
                                        &stencil);
  if (glGetError() != GL_NO_ERROR) stencil = 0;
  drain_gl_errors();
  // A packed depth-stencil texture is only defined with its packed format.
  if (stencil != 0) return {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8};
  if (depth == 16) return {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT};
  if (depth == 24) return {GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT};
  // Size alone does not settle the remaining formats: 32 bits may be float or integer. If the
  // queries fail, both values stay 0 and the integer format is returned.
  glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, GL_DEPTH, GL_FRAMEBUFFER_ATTACHMENT_COMPONENT_TYPE,
                                        &component);
  drain_gl_errors();
  if (component == GL_FLOAT) return {GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT};
  return {GL_DEPTH_COMPONENT32, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT};
}

// Leaves unit 0 active, so plain glBindTexture calls elsewhere do not disturb the effect units.
// Texture 0 unbinds the unit.
void bind_unit(GLenum unit, GLuint texture) {
  glActiveTexture(unit);
  glBindTexture(GL_TEXTURE_2D, texture);
  glActiveTexture(GL_TEXTURE0);
}

// ---- the pass ----------------------------------------------------------------------

void outline_canvas::draw_surfaces() {
  // Order matters here: buffers are brought up to date, the plan is made, fixed-pipeline state is
  // set, the effect textures are rendered, then opaque surfaces are drawn before translucent ones,
  // which need the opaque depth. The end puts back the material and light state that the beginning
  // changed.
  resource_table_t& t = *resource_table;
  shader& programs = gl_->shaders();
  const bool installed = programs.installable;

  // Buffers first: every visited slot is brought up to date.
  gl_surface_buffers buffers;
  std::vector<int32_t> listed;
  for (int32_t j : surface_visit_order(t.RES_SEE_DRAW->read(), t.RES_SEE_SSM->read(), t.CURRENT_MAX_OBJECTS->read())) {
    surface_interp* s = t.RES_SURFACE[j]->read();
    if (s) {
      // A changed colour or opacity touches the buffers only where colours are stored per vertex;
      // other surfaces get their colour at draw time. The reload flag passed on tells the
      // generator whether the geometry changed too.
      if (scene_.surface_reload[j] || (scene_.surface_appearance[j] && surface_coloured(*s))) {
        std::array<int32_t, 3>& n = scene_.surface_counts[j];
        s->generate_surface_vbos(buffers, gl_objects_.vertex_buffers[j], gl_objects_.index_buffers[j], j,
                                 scene_.surface_reload[j], n[0], n[1], n[2]);
      }
      // Flags are cleared for visited slots alone; a slot left out of the visiting order keeps its
      // pending work until a paint visits it.
      scene_.surface_reload[j] = scene_.surface_appearance[j] = false;
      if (surface_listed(s)) listed.push_back(j);
    } else if (scene_.surface_reload[j]) {
      // The surface is gone: zero-sized stores release the old vertex and index data while the
      // buffer names stay usable for a later surface in this slot.
      glBindBuffer(GL_ARRAY_BUFFER, gl_objects_.vertex_buffers[j]);
      glBufferData(GL_ARRAY_BUFFER, 0, nullptr, GL_STATIC_DRAW);
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gl_objects_.index_buffers[j]);
      glBufferData(GL_ELEMENT_ARRAY_BUFFER, 0, nullptr, GL_STATIC_DRAW);
      glBindBuffer(GL_ARRAY_BUFFER, 0);
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
      scene_.surface_counts[j] = {0, 0, 0};
      scene_.surface_reload[j] = false;
    }
  }

  surface_list_settings ls;
  ls.programs_installed = installed;
  ls.shader = t.RES_SHADER->read();
  ls.wireframe = scene_.wireframe;
  ls.volume_page = scene_.volume_page;
  ls.faded = scene_.faded_objects;
  const surface_draw_list list = make_surface_draw_list(listed, t.RES_OBJECT->read(), ls);
  surface_pass_settings ps;
  // The list above goes by whether programs are installable at all, the pass plan by whether the
  // volume mask program is available, so the two settings can differ.
  ps.programs_installed = programs.available(shader::kVolumeMask);
  ps.shader_drawing = scene_.shader_drawing;
  ps.volume_page = scene_.volume_page;
  ps.layers = t.RES_TRANSLUCENT_LAYERS->read();
  ps.occlusion_range = t.RES_OCCLUSION_RANGE->read();
  ps.radiant_shadows = t.RES_RADIANT_SHADOWS->read();
  ps.reslice_opacity = t.RES_RESLICE_OPACITY->read();
  const surface_pass_plan plan = plan_surface_pass(list, ps);
  // Reset ahead of the early return, so a skipped pass does not keep reporting the previous
  // paint's method. That return comes before any drawing state is touched and so needs no cleanup.
  scene_.last_translucent_pass = 0;
  if (plan.skip) return;
  if (!list.entries.empty()) scene_.drawn.surfaces = true;
  const int count = static_cast<int>(list.entries.size());
  const surface_draw_entry* entries = list.entries.data();

  programs.stop_program();
  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixd(camera_.modelview.m);
  const GLfloat none[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  const GLfloat specular[4] = {scene_.lighting.specular, scene_.lighting.specular, scene_.lighting.specular, 1.0f};
  glColor4f(0.0f, 0.0f, 0.0f, 0.0f);
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
  glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 50.0f);
  glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, none);
  // From here glColor drives the ambient and diffuse material, so marker and fixed-pipeline
  // colours are lit by lights 1 and 2. The end of the method hands glColor back to emission and
  // light 0.
  glDisable(GL_COLOR_MATERIAL);
  glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
  glEnable(GL_COLOR_MATERIAL);
  glDisable(GL_LIGHT0);
  glEnable(GL_LIGHT1);
  glEnable(GL_LIGHT2);

  // Centroid markers: a sphere and a cross in the screen's axes.
  if (t.RES_DISPLAY_COG->read() && scene_.faded_objects.empty())
    for (const surface_draw_entry& e : list.entries) {
      const surface_interp* s = t.RES_SURFACE[e.object]->read();
      const vec3_t c = s->centroid;
      const double r = marker_radius(c);
      glColor4f(e.colour[0], e.colour[1], e.colour[2], 1.0f);
      glPushMatrix();
      glTranslated(c.x, c.y, c.z);
      draw_marker_sphere(r);
      glPopMatrix();
      // The matrix is column-major, so these elements are the first two rows of its rotation: the
      // screen's right and up directions in world space. With no rotation and r = 2, the first
      // line runs from c.x - 10 to c.x + 10. The centroid is added by hand because the translation
      // has been popped.
      const double* m = camera_.modelview.m;
      const vec3_t sx{m[0], m[4], m[8]}, sy{m[1], m[5], m[9]};
      glBegin(GL_LINES);
      for (const vec3_t& a : {sx, sy}) {
        glVertex3d(c.x - 5 * r * a.x, c.y - 5 * r * a.y, c.z - 5 * r * a.z);
        glVertex3d(c.x + 5 * r * a.x, c.y + 5 * r * a.y, c.z + 5 * r * a.z);
      }
      glEnd();
    }

  // Even entries are shadows and odd ones occlusion; the first pair serves opaque receivers, the
  // second translucent ones. An empty entry means that effect is off for that kind of surface.
  gl_texture effect_textures[4];
  if (plan.effects) {
    shadows_and_occlusion(entries, count, effect_textures);
    const unsigned names[4] = {effect_textures[0], effect_textures[1], effect_textures[2], effect_textures[3]};
    if (seams_.effect_probe) seams_.effect_probe(names);
  }

  if (list.opaque) {
    const bool drawing = scene_.shader_drawing;
    // Wireframes are drawn through the fixed pipeline.
    if (scene_.wireframe) scene_.shader_drawing = false;
    if (effect_textures[0]) bind_unit(GL_TEXTURE3, effect_textures[0]);
    if (effect_textures[1]) bind_unit(GL_TEXTURE4, effect_textures[1]);
    for (const surface_draw_entry& e : list.entries)
      if (e.colour[3] == 1.0f)
        draw_surface(e.object, e.colour, false, effect_textures[0] != 0, effect_textures[1] != 0, false);
    // Put back before the translucent pass, since depth_peel refuses to run while shader_drawing
    // is false.
    scene_.shader_drawing = drawing;
  }

  if (!plan.volume_active && plan.translucent_content) {
    if (plan.peeling && depth_peel(entries, count, effect_textures[2], effect_textures[3])) {
      scene_.last_translucent_pass = 1;
    } else {
      // depth_peel gives up only before it has drawn into the window, so this fallback starts from
      // the intact opaque scene.
      scene_.last_translucent_pass = 2;
      if (plan.effects) {
        if (effect_textures[2]) bind_unit(GL_TEXTURE3, effect_textures[2]);
        if (effect_textures[3]) bind_unit(GL_TEXTURE4, effect_textures[3]);
      }
      // Alpha blends with its own factors so that it gathers coverage: two layers of opacity 0.5
      // over alpha 0 give 0.5, then 0.75.
      glEnable(GL_BLEND);
      glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
      glEnable(GL_CULL_FACE);
      // Back faces go from the last entry to the first, front faces the other way. For entries A
      // and B the order is B back, A back, A front, B front, which is right from back to front
      // when A lies inside B. Surfaces that intersect or sit side by side may blend in the wrong
      // order.
      glCullFace(GL_FRONT);
      for (int i = count - 1; i >= 0; --i)
        if (translucent(entries[i])) draw_surface(entries[i].object, entries[i].colour, false, false, false, false);
      glCullFace(GL_BACK);
      for (int i = 0; i < count; ++i)
        if (translucent(entries[i])) draw_surface(entries[i].object, entries[i].colour, false, false, false, false);
      glDisable(GL_CULL_FACE);
      glBlendFunc(GL_ONE, GL_ZERO);
    }
  }

  // Each texture leaves its unit before it is released: even entries were bound to unit 3, odd
  // ones to unit 4.
  for (int k = 0; k < 4; ++k)
    if (effect_textures[k]) {
      bind_unit(k % 2 == 0 ? GL_TEXTURE3 : GL_TEXTURE4, 0);
      effect_textures[k].reset();
    }
  // With ambient, diffuse and specular black and glColor driving emission, what is drawn next
  // through the fixed pipeline shows its plain colour, unaffected by the lights.
  const GLfloat black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  glColor4f(0.0f, 0.0f, 0.0f, 0.0f);
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, black);
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, none);
  glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 0.0f);
  glDisable(GL_COLOR_MATERIAL);
  glColorMaterial(GL_FRONT_AND_BACK, GL_EMISSION);
  glEnable(GL_COLOR_MATERIAL);
  glEnable(GL_LIGHT0);
  glDisable(GL_LIGHT1);
  glDisable(GL_LIGHT2);
  glFrontFace(GL_CCW);
}

// ---- one surface ------------------------------------------------------------------------

void outline_canvas::draw_surface(int32_t object, const float colour[4], bool peeling, bool shadowed, bool occluded,
                                  bool depth_only) {
  // Draws one slot's buffers through a program or, when draws_with declines the slot, through the
  // fixed pipeline. Slots out of range, without a surface or without triangles are skipped
  // silently, so callers need not check. Depth test, blending, culling and the effect textures are
  // the caller's to set up.
  resource_table_t& t = *resource_table;
  if (object < 0 || object > kModelObject) return;
  const surface_interp* s = t.RES_SURFACE[object]->read();
  if (!s) return;
  const std::array<int32_t, 3>& counts = scene_.surface_counts[object];
  const int32_t n = counts[0];
  const contour_object* objects = t.RES_OBJECT->read();
  const bool capped = objects && objects[object].capped != 0;
  // The second group follows the first in the index buffer, so switching capped only changes how
  // many indices are drawn. With counts of 1000 and 40, a capped object draws 1040 triangles, or
  // 3120 indices.
  const int32_t triangles = counts[1] + (capped ? counts[2] : 0);
  if (n <= 0 || triangles <= 0) return;

  if (scene_.wireframe) glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
  const bool per_vertex = surface_coloured(*s);
  glBindBuffer(GL_ARRAY_BUFFER, gl_objects_.vertex_buffers[object]);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gl_objects_.index_buffers[object]);
  shader& programs = gl_->shaders();
  const int32_t k = std::clamp<int32_t>(t.RES_SHADER->read(), 0, shader::kUserShaders - 1);
  // Programs that read per-vertex colours sit kUserShaders places after their single-colour
  // counterparts in user_slot. Depth-only draws ignore the user's choice, as lighting would be
  // wasted on them.
  const int slot = depth_only ? shader::kNoLight3D : programs.user_slot[per_vertex ? k + shader::kUserShaders : k];
  const bool through_program = draws_with(slot);
  if (through_program) {
    if (depth_only) {
      programs.use_program(shader::kNoLight3D, n, {camera_.mvp_f, colour});
    } else {
      const float lighting[4] = {scene_.lighting.front, scene_.lighting.back, scene_.lighting.specular, scene_.lighting.ambient};
      const float peel = peeling ? 1.0f : 0.0f, shadow = shadowed ? 1.0f : 0.0f, occlusion = occluded ? 1.0f : 0.0f;
      // Material used when there is no object table to read from.
      float material[3] = {0.4f, 0.0f, 0.0f};
      if (objects) {
        material[0] = static_cast<float>(objects[object].roughness);
        material[1] = static_cast<float>(objects[object].metallic);
        material[2] = static_cast<float>(objects[object].anisotropy);
      }
      // The values are matched to the program's inputs by position, so the order is fixed and
      // optional ones are appended at the end. They are pointers to locals, which must outlive the
      // use_program call. A per-vertex surface takes no colour here because its buffer holds the
      // colours.
      std::vector<const float*> values = {
          camera_.modelview_f, camera_.mvp_f, lighting, scene_.lighting.direction, &peel, &shadow, &occlusion};
      if (!per_vertex) values.push_back(colour);
      // Diffuse Gouraud has no material.
      if (slot != 0 && slot != 1) values.push_back(material);
      programs.use_program(slot, n, values);
    }
  } else {
    // The arrays lie one after another in the buffer: n positions of 12 bytes, n normals of 12
    // bytes, then 4 colour bytes per vertex. For n = 1000 the normals start at byte 12000 and the
    // colours at 24000.
    glColor4fv(colour);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, byte_offset(0));
    glEnableClientState(GL_NORMAL_ARRAY);
    glNormalPointer(GL_FLOAT, 0, byte_offset(12 * static_cast<size_t>(n)));
    if (per_vertex) {
      glEnableClientState(GL_COLOR_ARRAY);
      glColorPointer(4, GL_UNSIGNED_BYTE, 0, byte_offset(24 * static_cast<size_t>(n)));
    }
  }
  glDrawElements(GL_TRIANGLES, 3 * triangles, GL_UNSIGNED_INT, nullptr);
  if (through_program) {
    programs.stop_program();
  } else {
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
  }
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  if (scene_.wireframe) glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
}

// ---- the full-view quad -------------------------------------------------------------------

void outline_canvas::screen_pass(unsigned colour_texture, bool final, unsigned depth_texture, float shadow_stage,
                                 float occlusion_stage, float focus, float p1, float p2, float p3) {
  // The stages pick the program, and at most one may be above 0; a call with two returns before it
  // changes any state. With none, the pass copies colour, depth or both.
  const float s = shadow_stage, o = occlusion_stage, f = focus;
  if ((s > 0.0f) + (o > 0.0f) + (f > 0.0f) > 1) return;
  glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_FALSE);
  // Corners in clip space, ordered for a triangle strip, so the quad fills the viewport whatever
  // the camera.
  const float quad[8] = {-1.0f, 1.0f, 1.0f, 1.0f, -1.0f, -1.0f, 1.0f, -1.0f};
  const gl_buffer buffer = gl_buffer::make();
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);

  // 0 leaves colour out, 1 copies it, and 2 marks the final composition into the window.
  float update_rgba = 0.0f, update_depth = 0.0f;
  if (colour_texture) {
    bind_unit(GL_TEXTURE1, colour_texture);
    update_rgba = final ? 2.0f : 1.0f;
  }
  const GLboolean depth_test = glIsEnabled(GL_DEPTH_TEST);
  glDisable(GL_DEPTH_TEST);
  if (depth_texture) {
    bind_unit(GL_TEXTURE2, depth_texture);
    // Without a stage the texture's depth is to be written, and GL writes depth only while the
    // depth test is on; the depth function in force then applies. With a stage the program merely
    // reads the texture.
    if (s == 0.0f && o == 0.0f && f == 0.0f) {
      update_depth = 1.0f;
      glEnable(GL_DEPTH_TEST);
    }
  }

  shader& programs = gl_->shaders();
  const int slot = s > 0.0f   ? shader::kRadiantShadowing
                   : o > 0.0f ? shader::kAmbientOcclusion
                   : f > 0.0f ? shader::kDepthOfField
                              : shader::kFromTexture;
  // A program that failed to install draws nothing rather than a quad
  // through the fixed pipeline.
  const bool ready = programs.require(1u << slot);
  if (ready && s > 0.0f) {
    // Elements 10 and 14 are the projection terms that govern depth. The tolerance goes into one
    // of two places: p1 = 0, passed for opaque receivers, gives 0.005 and 0; p1 = 1, for
    // translucent ones, gives 0 and 0.005.
    const float stage = std::round(s), proj33 = camera_.projection_f[10], proj34 = camera_.projection_f[14];
    const float tolerance[2] = {p1 == 0.0f ? 0.005f : 0.0f, p1 == 0.0f ? 0.0f : 0.005f};
    programs.use_program(shader::kRadiantShadowing, 4, {&stage, &proj33, &proj34, camera_.mvp_f, tolerance});
  } else if (ready && o > 0.0f) {
    const float stage = std::round(o), proj33 = camera_.projection_f[10], proj34 = camera_.projection_f[14];
    // With an x scale of 0.1, zoom 2, content scale 1 and p3 = 3, this is 0.1 / 2 * 3 = 0.15. It
    // is 0 for the stages that pass no p3.
    const float scale =
        static_cast<float>(resource_table->RES_XSCALE->read() / (camera_.zoom * camera_.content_scale) * p3);
    programs.use_program(shader::kAmbientOcclusion, 4, {&stage, &proj33, &proj34, &p1, &p2, &p3, &scale});
  } else if (ready && f > 0.0f) {
    const float width = std::round(p1), zscale = static_cast<float>(resource_table->RES_FOCUS_RANGE->read() * 50.0);
    programs.use_program(shader::kDepthOfField, 4, {&width, &p2, &zscale, &p3});
  } else if (ready) {
    // The viewport in force: a pass into a smaller render target maps its
    // textures whole.
    GLint vp[4] = {0, 0, camera_.drawable[2], camera_.drawable[3]};
    glGetIntegerv(GL_VIEWPORT, vp);
    const float size[2] = {static_cast<float>(vp[2]), static_cast<float>(vp[3])};
    programs.use_program(shader::kFromTexture, 4, {size, &update_rgba, &update_depth});
  }
  // Only the draw depends on the program; the cleanup below runs either way.
  if (ready) glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  programs.stop_program();
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  if (colour_texture) bind_unit(GL_TEXTURE1, 0);
  if (depth_texture) bind_unit(GL_TEXTURE2, 0);
  if (depth_test)
    glEnable(GL_DEPTH_TEST);
  else
    glDisable(GL_DEPTH_TEST);
  // Set, not restored: two-sided lighting is on after each completed pass, whatever it was before.
  glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
}

// ---- depth peeling -------------------------------------------------------------------------

bool outline_canvas::depth_peel(const surface_draw_entry* list, int count, unsigned shadow_texture,
                                unsigned occlusion_texture) {
  // Peels the translucent surfaces and planes into layers, nearest first. Each layer is drawn with
  // the previous one's depth at hand, and the layers are gathered in an accumulator that is
  // finally laid over the window. False means nothing reached the window and the caller must draw
  // the surfaces another way.
  if (!scene_.shader_drawing || !gl_->shaders().require(1u << shader::kFromTexture)) return false;
  scene_.last_peeled_layers = 0;
  resource_table_t& t = *resource_table;
  const int w = std::max(1, camera_.drawable[2]), h = std::max(1, camera_.drawable[3]);
  // Errors left by earlier drawing would otherwise be blamed on the texture allocation checked by
  // fault(0).
  drain_gl_errors();

  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  const depth_format opaque_format = window_depth_format();
  // Deleted on every return; a bound framebuffer's deletion unbinds it.
  const gl_framebuffer framebuffer = gl_framebuffer::make();
  const gl_texture accumulator = peel_texture(GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, w, h);
  // The layers after the first are kept, up to kPendingLayers of them, and
  // added to the accumulator together: adding each at once would make the
  // renderer finish a layer and read it back between every two layers,
  // which a software renderer's threads pay for dearly.
  constexpr int kPendingLayers = 4;
  const int layer_count = std::max(0, int(t.RES_TRANSLUCENT_LAYERS->read()));
  std::vector<gl_texture> layers;
  // The first layer goes straight into the accumulator, so one texture fewer than the layer count
  // is needed, and never more than four: 8 layers need 4, 3 layers need 2, and 1 layer needs none.
  for (int i = 1; i < std::min(layer_count, kPendingLayers + 1); ++i)
    layers.push_back(peel_texture(GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, w, h));
  const gl_texture opaque_depth =
      peel_texture(opaque_format.internal_format, opaque_format.format, opaque_format.type, w, h);
  // depth0 keeps the first layer's depth for the final composition; the other two take turns as
  // the depth written and the depth read.
  const gl_texture depth0 = peel_texture(GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, w, h);
  const gl_texture depth_a = peel_texture(GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, w, h);
  const gl_texture depth_b = peel_texture(GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, w, h);
  auto fault = [&](int stage) -> unsigned {
    // Takes the first error, then clears the rest so that the next stage reports only its own.
    const unsigned e = glGetError();
    drain_gl_errors();
    const unsigned injected = seams_.peel_fault ? seams_.peel_fault(stage) : 0u;
    return injected ? injected : e;
  };

  if (const unsigned e = fault(0)) {
    peeling_message("Not enough graphics memory for depth peeling (error %i).\nCorrect translucency not available.", e);
    return false;
  }

  // The opaque scene's depth, copied from the window.
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
  // The accumulator is attached as colour although only depth is copied here; the loop uses it
  // again for the first layer.
  glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, accumulator, 0);
  glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, opaque_depth, 0);
  glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_DEPTH_BUFFER_BIT, GL_NEAREST);
  if (const unsigned e = fault(1)) {
    peeling_message("Depth buffer format not matched in depth peeling (error %i).\nCorrect translucency not available.",
                    e);
    return false;
  }
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);

  if (shadow_texture) bind_unit(GL_TEXTURE3, shadow_texture);
  if (occlusion_texture) bind_unit(GL_TEXTURE4, occlusion_texture);
  // Layers carry premultiplied colour and their transmittance in alpha; the
  // accumulator adds each under the layers in front of it.
  glBlendFuncSeparate(GL_DST_ALPHA, GL_ONE, GL_DST_ALPHA, GL_ZERO);
  // An uncovered pixel is black with transmittance 1, so adding it changes neither the
  // accumulator's colour nor its alpha.
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  // The first layer reads depth_b as the layer before it. Cleared to 0, the nearest depth, it
  // holds nothing back. The clear depth then returns to 1 for the layers, where GL_LESS keeps the
  // nearest remaining fragment.
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, depth_b, 0);
  glDepthFunc(GL_LESS);
  glClearDepth(0.0);
  glClear(GL_DEPTH_BUFFER_BIT);
  glClearDepth(1.0);

  // Each layer lies behind the one before, so a layer that leaves no
  // fragment ends the peeling: the layers after it are empty too, and an
  // empty layer adds nothing to the accumulator.
  GLuint samples_query = 0;
  glGenQueries(1, &samples_query);
  const int32_t current = t.RES_BUF_CURRENT_FRAME->read();
  int pending = 0;
  // Slots are added in order, nearest first, as the blend relies on it, and blending must be on.
  // If the accumulator holds colour 0.3 with transmittance 0.6, a layer of 0.2 with transmittance
  // 0.5 gives 0.3 + 0.6 * 0.2 = 0.42 and 0.6 * 0.5 = 0.3.
  auto add_pending = [&] {
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, accumulator, 0);
    for (int k = 0; k < pending; ++k) screen_pass(layers[k], false, 0, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    pending = 0;
  };
  for (int i = 0; i < layer_count; ++i) {
    // Layers 1 to 4 fill slots 0 to 3; layer 5 finds them full, so they are added and it reuses
    // slot 0. Blending is still on here from the end of the previous turn.
    if (pending == kPendingLayers) add_pending();
    // Layer 0 writes depth0 and reads depth_b, 1 writes depth_b and reads depth0, 2 writes depth_a
    // and reads depth_b, 3 writes depth_b and reads depth_a, and so on. A texture is never read
    // while it is the depth target, and depth0 is not written again.
    GLuint draw_depth = depth0, read_depth = depth_b;
    if (i % 2 == 1) {
      draw_depth = depth_b;
      read_depth = i == 1 ? depth0 : depth_a;
    } else if (i > 0) {
      draw_depth = depth_a;
      read_depth = depth_b;
    }
    // Bound anew for each layer because screen_pass, run by add_pending, uses unit 1 and leaves it
    // empty.
    bind_unit(GL_TEXTURE1, opaque_depth);
    bind_unit(GL_TEXTURE2, read_depth);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, draw_depth, 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, i == 0 ? accumulator : layers[pending], 0);
    // A layer keeps only its nearest fragment, which must replace what a farther one wrote, not
    // blend with it.
    glDisable(GL_BLEND);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (samples_query) glBeginQuery(GL_SAMPLES_PASSED, samples_query);
    for (int k = 0; k < count; ++k)
      if (translucent(list[k]))
        draw_surface(list[k].object, list[k].colour, true, shadow_texture != 0, occlusion_texture != 0, false);
    // See-through planes and the frame image are drawn into the same layers, so they are sorted
    // against the surfaces pixel by pixel.
    if (t.RES_RESLICE_OPACITY->read() < 1.0) {
      if (t.RES_SEE_OUTLINES->read() != 0) draw_frame_image(current, true);
      for (int p = 0; p < kPlanes; ++p) draw_reslice_plane(p, true);
    }
    scene_.drawn.translucent_planes = true;
    glEnable(GL_BLEND);
    // Stays 1 when there is no query object, so the peeling then runs through every layer.
    GLuint passed = 1;
    if (samples_query) {
      glEndQuery(GL_SAMPLES_PASSED);
      glGetQueryObjectuiv(samples_query, GL_QUERY_RESULT, &passed);
    }
    // Counts the empty layer that ends the loop as well: two layers with content followed by an
    // empty one give 3. That empty layer never becomes pending, since the break comes before the
    // increment.
    scene_.last_peeled_layers = i + 1;
    if (passed == 0 && seams_.peel_stop) break;
    if (i > 0) ++pending;
  }
  if (samples_query) glDeleteQueries(1, &samples_query);
  // Each layer under the ones in front of it, front to back.
  add_pending();

  // The translucent result over the opaque scene, with its front depth.
  glDepthFunc(GL_LEQUAL);
  // The layers' black clear colour gives way to the view's background, or to mid grey when the
  // setting is no valid colour.
  glClearDepth(1.0);
  const wxColour bg(t.RES_BACKGROUND->read());
  if (bg.IsOk())
    glClearColor(bg.Red() / 255.0f, bg.Green() / 255.0f, bg.Blue() / 255.0f, 0.0f);
  else
    glClearColor(0.5f, 0.5f, 0.5f, 0.0f);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  // Also writes the nearest translucent depth into the window, so later drawing is tested against
  // it. Where the first layer was empty depth0 is still 1, and the GL_LEQUAL test leaves the
  // window's depth as it was.
  screen_pass(accumulator, true, depth0, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
  glBlendFunc(GL_ONE, GL_ZERO);
  bind_unit(GL_TEXTURE2, 0);
  bind_unit(GL_TEXTURE1, 0);
  return true;
}
