// The 3D view's reslice planes as textured quads, the landmark and surface
// curves with their spheres and names, the orientation marker of patient
// coordinates and the lit background.
#include <GL/glew.h>

#include "render3d/outline_canvas.h"

#include <cmath>
#include <vector>

#include <wx/colour.h>

#include "data/objects.h"
#include "data/reslice_info.h"
#include "registry/res_values.h"
#include "registry/resource_table.h"
#include "surfaces/surface_interp.h"
#include "views/gl_view_context.h"
#include "views/glfont.h"
#include "views/panorama_internals.h"
#include "views/shader.h"

namespace {

// The alpha is set in the material as well as through glColor, because fixed-function lighting
// takes a lit fragment's alpha from the diffuse material and ignores the current colour. The black
// red, green and blue leave no ambient or diffuse light in the result.
void set_material(float alpha) {
  const GLfloat m[4] = {0.0f, 0.0f, 0.0f, alpha};
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, m);
}

// With a buffer bound to GL_ARRAY_BUFFER, the pointer argument of the gl*Pointer calls is read as
// a byte offset into that buffer, hence the cast from a number.
const void* plane_byte_offset(size_t bytes) { return reinterpret_cast<const void*>(bytes); }

// The cast yields null both for a missing panorama and for one of another type, so either case
// counts as not panoramic.
bool panoramic_data() {
  const auto* p = dynamic_cast<const panorama_internals*>(resource_table->RES_PANORAMA->read());
  return p && p->is_panoramic();
}

// A curve point drawn in the warning colour: the curve was cut or the point
// found no surface vertex.
bool marked(const curve_t& c, const curve_point& p) { return c.on_surface || p.tag < 0; }

}  // namespace

// ---- reslice planes -----------------------------------------------------------------

void outline_canvas::draw_reslice_plane(int plane, bool peeling) {
  resource_table_t& t = *resource_table;
  if (plane < 0 || plane >= kPlanes) return;
  const reslice_info* planes = t.RESLICE->read();
  if (!planes) return;
  const reslice_info& rec = planes[plane];
  if (!rec.defined || !rec.builder || panoramic_data()) return;

  scene_.drawn.plane_textures = true;
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  // The plane's centre goes into the matrix, so the quad's corners below are offsets from that
  // centre. The same product feeds both paths: loaded as modelview for fixed function, multiplied
  // by the projection for the program.
  matrix4_t mv = camera_.modelview;
  matrix4_post_translate(mv, rec.centre);
  glLoadMatrixd(mv.m);
  matrix4_t mvp;
  matrix4_multiply(camera_.projection, mvp, mv);
  float mvp_f[16];
  to_floats(mvp, mvp_f);

  const texture_state& tex = scene_.plane_texture[plane];
  const vec3_t H = scene_.plane_half_width[plane], V = scene_.plane_half_height[plane], T = scene_.plane_thickness[plane];
  const bool slab = rec.half_thickness > 0.0;
  const float o = static_cast<float>(t.RES_RESLICE_OPACITY->read());
  shader& programs = gl_->shaders();
  // A plane with thickness is drawn as two quads, at -T and +T from the centre; a thin one as a
  // single quad at 0, where T drops out.
  for (double face : slab ? std::vector<double>{-1.0, 1.0} : std::vector<double>{0.0}) {
    // This skips the quad but does not return, so the glPopMatrix after the loop still matches the
    // push above.
    if (!tex.valid || tex.width <= 0 || tex.height <= 0) continue;
    glColor4f(1.0f, 1.0f, 1.0f, o);
    set_material(o);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, tex.name);
    glEnable(GL_TEXTURE_2D);
    // Texels of alpha 0, the data-free parts of the reslice, are discarded here. Without the test
    // they would still write depth and hide what lies behind them.
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0.0f);
    // Colour blends by source alpha, while destination alpha accumulates coverage through the
    // GL_ONE factor. During peeling the blend state belongs to the caller and is left alone, both
    // here and at the reset below.
    if (!peeling) glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    // Twelve position floats come first, then eight texture coordinates, so the coordinates begin
    // at byte 12 x 4 = 48.
    float data[20];
    const double corners[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
    // The image fills part of a padded texture: 300 pixels in 512 texels give s_max = 0.586. If
    // the upload was shrunk to 256 texels, s_max is 1.17; the quad keeps its size, and what lies
    // beyond 1 is clamped to the edge of the texture instead of stretching the image.
    const float s_max = static_cast<float>(rec.width) / tex.width, t_max = static_cast<float>(rec.height) / tex.height;
    for (int k = 0; k < 4; ++k) {
      const double u = corners[k][0], w = corners[k][1];
      data[3 * k] = static_cast<float>(u * H.x + w * V.x + face * T.x);
      data[3 * k + 1] = static_cast<float>(u * H.y + w * V.y + face * T.y);
      data[3 * k + 2] = static_cast<float>(u * H.z + w * V.z + face * T.z);
      // Maps -1..1 to 0..s_max, so the corner -H - V takes the image's first texel and +H + V its
      // last.
      data[12 + 2 * k] = static_cast<float>((u + 1.0) / 2.0) * s_max;
      data[12 + 2 * k + 1] = static_cast<float>((w + 1.0) / 2.0) * t_max;
    }
    const gl_buffer buffer = gl_buffer::make();
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof data, data, GL_STATIC_DRAW);
    if (draws_with(shader::kNoLightTexture)) {
      const float peel = peeling ? 1.0f : 0.0f;
      const float colour[4] = {1.0f, 1.0f, 1.0f, o};
      programs.use_program(shader::kNoLightTexture, 4, {mvp_f, &peel, colour});
      glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
      programs.stop_program();
    } else {
      glEnableClientState(GL_VERTEX_ARRAY);
      glVertexPointer(3, GL_FLOAT, 0, plane_byte_offset(0));
      glClientActiveTexture(GL_TEXTURE0);
      glEnableClientState(GL_TEXTURE_COORD_ARRAY);
      glTexCoordPointer(2, GL_FLOAT, 0, plane_byte_offset(48));
      glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
      glDisableClientState(GL_TEXTURE_COORD_ARRAY);
      glDisableClientState(GL_VERTEX_ARRAY);
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // GL_ONE, GL_ZERO means plain overwriting, the state the drawing methods here return to after
    // blending.
    if (!peeling) glBlendFunc(GL_ONE, GL_ZERO);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_TEXTURE_2D);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    set_material(1.0f);
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
}

// ---- curves -----------------------------------------------------------------------------

void outline_canvas::draw_curves() {
  resource_table_t& t = *resource_table;
  const contour_object* objects = t.RES_OBJECT->read();
  const curve_set* set = t.RES_CURVE->read();
  // Once the curve being edited has a point, all other curves fade and their spheres shrink so
  // that it stands out: stored curves go from alpha 1 to 0.25, surface curves from 0.5 to 0.125.
  const bool editing = !scene_.edit_curve.points.empty();
  struct visit {
    const curve_t* curve;
    float alpha, sphere;
    bool named;
  };
  // The entries hold pointers to curves owned by the resources and the scene, so those must not
  // change until the drawing loop is done.
  std::vector<visit> visits;
  if (set)
    for (const curve_t& c : set->curves) visits.push_back({&c, editing ? 0.25f : 1.0f, editing ? 0.7f : 2.0f, true});
  // Added even when it has no points; the drawing loop passes over empty curves. It carries no
  // name label.
  visits.push_back({&scene_.edit_curve, 1.0f, 2.0f, false});
  if (!scene_.editing_curve) {
    // The clamp keeps j within 0..199 whatever the stored count says, and a negative count draws
    // no surface curves.
    const int32_t n = std::clamp<int32_t>(t.CURRENT_MAX_OBJECTS->read(), 0, 200);
    for (int32_t j = 0; j < n; ++j)
      if (const surface_interp* s = t.RES_SURFACE[j]->read())
        for (const curve_t& c : s->surface_curves) visits.push_back({&c, editing ? 0.125f : 0.5f, 1.0f, true});
  }

  // The spheres are drawn by GLU through the fixed pipeline, so no program may be active when they
  // are.
  gl_->shaders().stop_program();
  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixd(camera_.modelview.m);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  for (const visit& v : visits) {
    const curve_t& c = *v.curve;
    if (c.points.empty()) continue;
    scene_.drawn.curves = true;
    float colour[4] = {1.0f, 1.0f, 1.0f, v.alpha};
    if (objects && c.object >= 0 && c.object <= 200) {
      const rgba_colour_t& oc = objects[c.object].colour;
      curve_display_colour(oc.Red(), oc.Green(), oc.Blue(), v.alpha, colour);
    }
    if (v.named) {
      // The name hangs on the first point; front() is valid because empty curves were skipped
      // above.
      const curve_point& p = c.points.front();
      draw_label(c.name, {p.x, p.y, p.z}, camera_.mvp, colour, 0.32, 0.6, false);
    }
    for (const curve_point& p : c.points) {
      if (marked(c, p))
        glColor4f(1.0f, 0.5f, 0.5f, v.alpha);
      else
        glColor4fv(colour);
      draw_marker_at({p.x, p.y, p.z}, v.sphere);
    }
    draw_curve_polyline(c, colour);
  }
  glBlendFunc(GL_ONE, GL_ZERO);
}

void outline_canvas::draw_curve_polyline(const curve_t& curve, const float colour[4]) {
  const size_t n = curve.points.size();
  if (n == 0) return;
  glEnable(GL_LINE_SMOOTH);
  // The width follows the font but never falls below one pixel: a font height of 20 gives 1.6, one
  // of 10 gives 0.8 and is raised to 1.
  glLineWidth(static_cast<float>(std::max(font_height() * 0.8 / 10.0, 1.0)));
  // Seven floats per point, not interleaved: 3n for positions, then 4n for colours. With n = 5 the
  // colours start at float 15, byte 60, which is the 12 * n passed to glColorPointer.
  std::vector<float> data(7 * n);
  for (size_t i = 0; i < n; ++i) {
    const curve_point& p = curve.points[i];
    data[3 * i] = static_cast<float>(p.x);
    data[3 * i + 1] = static_cast<float>(p.y);
    data[3 * i + 2] = static_cast<float>(p.z);
    float* c = &data[3 * n + 4 * i];
    if (marked(curve, p)) {
      // The warning colour keeps the curve's own alpha, so a curve faded during editing stays
      // faded.
      c[0] = 1.0f, c[1] = 0.5f, c[2] = 0.5f, c[3] = colour[3];
    } else {
      for (int k = 0; k < 4; ++k) c[k] = colour[k];
    }
  }
  glBindBuffer(GL_ARRAY_BUFFER, gl_objects_.curve);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.size() * sizeof(float)), data.data(), GL_STATIC_DRAW);
  shader& programs = gl_->shaders();
  // Asked once and kept, so that the teardown after the draw call undoes the same path that was
  // set up.
  const bool through_program = draws_with(shader::kNoLightColours);
  if (through_program) {
    programs.use_program(shader::kNoLightColours, static_cast<int>(n), {camera_.mvp_f});
  } else {
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, plane_byte_offset(0));
    glEnableClientState(GL_COLOR_ARRAY);
    glColorPointer(4, GL_FLOAT, 0, plane_byte_offset(12 * n));
  }
  glDrawArrays(curve.closed ? GL_LINE_LOOP : GL_LINE_STRIP, 0, static_cast<GLsizei>(n));
  if (through_program) {
    programs.stop_program();
  } else {
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
  }
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glDisable(GL_LINE_SMOOTH);
  glLineWidth(1.0f);
}

// ---- orientation marker --------------------------------------------------------------------

void outline_canvas::draw_orientation_marker() {
  // Finds the window depth at which the marker is placed. For a point at eye z = -N, clip z is
  // P[14] - N P[10] and clip w is P[15] - N P[11]; their quotient is mapped from -1..1 to 0..1.
  // With near 5, far 20 and N = 10 the quotient is 0.333 and d is 0.667. An orthographic view, or
  // a zero divisor, keeps the middle depth 0.5.
  const double* P = camera_.projection.m;
  const double N = camera_.eye_distance;
  double d = 0.5;
  if (camera_.angle != 0) {
    const double q = P[15] - N * P[11];
    if (q != 0.0) d = ((P[14] - N * P[10]) / q + 1.0) * 0.5;
  }
  const double fh = font_height();
  // The centre sits 1.3 font heights in from the limits of the window: at width 800 and font
  // height 20, x is 774.
  const vec3_t centre = camera_.unproject(camera_.width - 1.3 * fh, camera_.height - 1.3 * fh, d);
  // All parts of the marker scale with this radius: the sphere has 2s, the axes reach 6s and the
  // letters stand at 8s, clear of the line ends.
  const double s = marker_radius(camera_.applied_centre);

  gl_->shaders().stop_program();
  glColor3f(1.0f, 0.0f, 0.0f);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  // The translation multiplies the modelview already current; nothing here loads the camera's, so
  // it must be in place on entry. The product is read back into M for the axis test and the
  // labels.
  glTranslated(centre.x, centre.y, centre.z);
  matrix4_t M;
  glGetDoublev(GL_MODELVIEW_MATRIX, M.m);
  draw_marker_sphere(2.0 * s);
  matrix4_t mvp;
  matrix4_multiply(camera_.projection, mvp, M);
  // The letters follow DICOM patient coordinates, where x grows to the left, y to the back and z
  // to the head.
  static const struct {
    double x, y, z;
    const char* label;
  } axes[6] = {{1, 0, 0, "L"}, {-1, 0, 0, "R"}, {0, 1, 0, "P"}, {0, -1, 0, "A"}, {0, 0, 1, "H"}, {0, 0, -1, "F"}};
  const float cyan[4] = {0.0f, 1.0f, 1.0f, 1.0f};
  for (const auto& a : axes) {
    if (orientation_axis_hidden(M.m, a.x, a.y, a.z)) continue;
    // Set again for each axis, so that the cyan label drawn before it cannot tint the line.
    glColor3f(1.0f, 0.0f, 0.0f);
    glBegin(GL_LINES);
    glVertex3d(0.0, 0.0, 0.0);
    glVertex3d(6 * s * a.x, 6 * s * a.y, 6 * s * a.z);
    glEnd();
    draw_label(a.label, {8 * s * a.x, 8 * s * a.y, 8 * s * a.z}, mvp, cyan, -0.25, 0.6, false);
  }
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
}

// ---- background ----------------------------------------------------------------------------

void outline_canvas::draw_background(bool radiant_shadows) {
  resource_table_t& t = *resource_table;
  shader& programs = gl_->shaders();
  // With a constant background chosen, or without the background program, nothing is drawn and the
  // cleared colour buffer stays as it is.
  if (t.RES_BACKGROUND_CONST->read() || !programs.require(1u << shader::kBackground)) return;
  matrix4_t inverse;
  // The window's corners are taken back through the projection to eye space just in front of the
  // far plane (0.995 of 1), so the quad lies behind the scene without being clipped. The program
  // therefore needs the projection alone, with no modelview.
  matrix4_inverse(camera_.projection, inverse);
  float data[12];
  const double corners[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
  for (int k = 0; k < 4; ++k) {
    vec3_t e;
    matrix4_transform_point(e, inverse, {corners[k][0], corners[k][1], 0.995});
    data[3 * k] = static_cast<float>(e.x);
    data[3 * k + 1] = static_cast<float>(e.y);
    data[3 * k + 2] = static_cast<float>(e.z);
  }
  const double xs = t.RES_XSCALE->read();
  // The largest of the scene's extent and the window's two scaled sides. With extent 10, a client
  // of 1200 x 600, xs 0.05 and zoom 4 the sides are 15 and 7.5, so the radius is 15.
  const float radius = static_cast<float>(
      std::max({camera_.extent, camera_.width * xs / camera_.zoom, camera_.height * xs / camera_.zoom}));
  const float lighting[4] = {scene_.lighting.front, scene_.lighting.back, scene_.lighting.specular, scene_.lighting.ambient};
  const float shadows = radiant_shadows ? 1.0f : 0.0f;
  wxColour bg(t.RES_BACKGROUND->read());
  if (!bg.IsOk()) bg = wxColour(128, 128, 128);
  const float colour[4] = {bg.Red() / 255.0f, bg.Green() / 255.0f, bg.Blue() / 255.0f, 1.0f};
  const gl_buffer buffer = gl_buffer::make();
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  glBufferData(GL_ARRAY_BUFFER, sizeof data, data, GL_STATIC_DRAW);
  programs.use_program(shader::kBackground, 4,
                       {camera_.projection_f, lighting, scene_.lighting.direction, &radius, &shadows, colour});
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  programs.stop_program();
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}
