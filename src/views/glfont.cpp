/*
 * Draws text as textured quads, two triangles per character, from a font atlas stored as a PNG.
 * The constructor decodes the atlas into a texture, and draw_text() builds the vertices, draws
 * them through the font program or the fixed-function pipeline, and puts the caller's state back.
 * The texture has one channel for the program and four for fixed function, and is made again when
 * draw_text() finds the other path in use. Construction, drawing and destruction of a usable font
 * need the owning context current.
 */
#include <GL/glew.h>

#include "views/glfont.h"

#include <cmath>
#include <vector>

#include <wx/image.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include "views/shader.h"

namespace {

// Text goes through the font program whenever the set has it installed, or
// installs it at this first use; a set without it draws fixed-function.
bool glfont_has_program(const shader* set) {
  // Only looks at the mask, so building a font does not install the program;
  // glfont_takes_program() may do so at the first drawing.
  return set != nullptr && (set->installed_mask & (1u << shader::kRenderFont)) != 0;
}

bool glfont_takes_program(shader* set) { return set != nullptr && set->require(1u << shader::kRenderFont); }

// The GL state draw_text changes, taken before and put back after.
struct saved_state {
  GLint active_unit = GL_TEXTURE0;
  GLint bound_texture = 0;
  GLint array_buffer = 0;
  GLboolean texturing = GL_FALSE;
  GLboolean alpha_test = GL_FALSE;
  GLboolean blending = GL_FALSE;
  GLint alpha_func = GL_ALWAYS;
  GLfloat alpha_ref = 0.0f;
  GLint blend_src_rgb = GL_ONE, blend_dst_rgb = GL_ZERO;
  GLint blend_src_alpha = GL_ONE, blend_dst_alpha = GL_ZERO;
  GLint matrix_mode = GL_MODELVIEW;

  void take() {
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active_unit);
    // Texture binding and texturing belong to the active unit, so the caller's unit is noted first
    // and both are then read from unit 0, where the text is drawn.
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound_texture);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &array_buffer);
    texturing = glIsEnabled(GL_TEXTURE_2D);
    alpha_test = glIsEnabled(GL_ALPHA_TEST);
    blending = glIsEnabled(GL_BLEND);
    glGetIntegerv(GL_ALPHA_TEST_FUNC, &alpha_func);
    glGetFloatv(GL_ALPHA_TEST_REF, &alpha_ref);
    glGetIntegerv(GL_BLEND_SRC_RGB, &blend_src_rgb);
    glGetIntegerv(GL_BLEND_DST_RGB, &blend_dst_rgb);
    glGetIntegerv(GL_BLEND_SRC_ALPHA, &blend_src_alpha);
    glGetIntegerv(GL_BLEND_DST_ALPHA, &blend_dst_alpha);
    glGetIntegerv(GL_MATRIX_MODE, &matrix_mode);
  }

  // Callers that blend after drawing text get back their own blend and alpha
  // functions rather than fixed ones.
  void put_back() const {
    // draw_text() turns texturing and the alpha test on in every case, so they only ever need
    // turning off. Blending it may turn either way, hence both branches below.
    if (!texturing) glDisable(GL_TEXTURE_2D);
    if (!alpha_test) glDisable(GL_ALPHA_TEST);
    glAlphaFunc(static_cast<GLenum>(alpha_func), alpha_ref);
    glBlendFuncSeparate(static_cast<GLenum>(blend_src_rgb), static_cast<GLenum>(blend_dst_rgb),
                        static_cast<GLenum>(blend_src_alpha), static_cast<GLenum>(blend_dst_alpha));
    if (blending)
      glEnable(GL_BLEND);
    else
      glDisable(GL_BLEND);
    // Must come before the active unit is restored, or the texture would be bound on the caller's
    // unit instead of unit 0.
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound_texture));
    glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(array_buffer));
    glActiveTexture(static_cast<GLenum>(active_unit));
    glMatrixMode(static_cast<GLenum>(matrix_mode));
  }
};

}  // namespace

glfont::glfont(int font_number, shader* set) {
  // A number outside the table returns before any OpenGL call; the destructor and draw_text() test
  // font before they touch the texture.
  if (font_number < 0 || font_number >= kGlfontCount) return;
  font = font_number;
  blend = true;
  const glfont_info& info = glfont_table[font];
  atlas_width = info.atlas_width;
  atlas_height = info.atlas_height;

  glGenTextures(1, &texture);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture);
  shader_set = set;
  upload_atlas(glfont_has_program(shader_set));
  // The texture has a single level. OpenGL's default minifying filter expects mipmaps and would
  // leave it incomplete, so the filter is set here.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // Fixed function multiplies each texel by the current colour, which is how the text gets its
  // colour.
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glBindTexture(GL_TEXTURE_2D, 0);
}

// Into the texture bound on unit 0; the atlas rows are packed, whatever the
// caller's unpacking.
void glfont::upload_atlas(bool one_channel) {
  // Recorded before decoding, so an atlas that fails to decode is not tried again at each drawing.
  atlas_one_channel = one_channel;
  // wxImage can read a PNG only with its handler registered; wxImage then owns the handler.
  if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
  const glfont_info& info = glfont_table[font];
  wxImage image;
  {
    wxLogNull quiet;
    wxMemoryInputStream in(info.image, info.image_size);
    image.LoadFile(in, wxBITMAP_TYPE_PNG);
  }
  // An atlas that does not decode to the table's size stays an empty
  // texture: text then draws as nothing rather than from stray memory.
  if (image.IsOk() && image.GetWidth() == atlas_width && image.GetHeight() == atlas_height) {
    const size_t pixels = static_cast<size_t>(atlas_width) * static_cast<size_t>(atlas_height);
    const unsigned char* rgb = image.GetData();
    // The caller's alignment and row length are saved here and put back after the upload.
    GLint alignment = 1, row_length = 0;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &row_length);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    if (one_channel) {
      std::vector<unsigned char> grey(pixels);
      // wxImage holds three bytes per pixel; the first of each three serves as the coverage.
      for (size_t i = 0; i < pixels; ++i) grey[i] = rgb[3 * i];
      glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, atlas_width, atlas_height, 0, GL_RED, GL_UNSIGNED_BYTE,
                   grey.data());
    } else {
      // The coverage goes into all four channels, which suits the GL_ONE, GL_ONE_MINUS_SRC_ALPHA
      // blending in draw_text(). A coverage of 128 under opaque red becomes half red with half
      // alpha, and the background supplies the other half.
      std::vector<unsigned char> rgba(4 * pixels);
      for (size_t i = 0; i < pixels; ++i)
        rgba[4 * i] = rgba[4 * i + 1] = rgba[4 * i + 2] = rgba[4 * i + 3] = rgb[3 * i];
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, atlas_width, atlas_height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                   rgba.data());
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, row_length);
  }
}

glfont::~glfont() {
  if (font >= 0) glDeleteTextures(1, &texture);
}

int glfont::height() const { return font >= 0 ? glfont_table[font].pixel_size : 0; }

wxString glfont::name() const { return font >= 0 ? wxString::FromUTF8(glfont_table[font].name) : wxString(); }

int glfont::text_width(const wxString& text) const { return glfont_text_width(font, text); }

// position is in normalised device coordinates, -1 to 1 across the viewport, and offset is in
// multiples of the font's pixel size. On return position holds the snapped y and the x after the
// last character, so a second call can carry on the line.
void glfont::draw_text(const wxString& text, const int viewport[4], double position[3], const double offset[2],
                       const float colour[4], bool in_translucency_pass) {
  // An empty viewport would divide by zero below.
  if (font < 0 || viewport[2] <= 0 || viewport[3] <= 0) return;
  const glfont_info& info = glfont_table[font];
  const double p = info.pixel_size;
  // The size of one pixel in normalised coordinates: 0.0025 for a viewport 800 wide.
  const double sx = 2.0 / viewport[2];
  const double sy = 2.0 / viewport[3];

  saved_state saved;
  saved.take();
  // Bound before the form is checked, because upload_atlas() writes into whatever texture is
  // bound.
  glBindTexture(GL_TEXTURE_2D, texture);
  // The 3D view installs the font program at its first text; the atlas is
  // made again in the program's one-channel form then.
  const bool programs = glfont_takes_program(shader_set);
  if (programs != atlas_one_channel) upload_atlas(programs);
  glEnable(GL_TEXTURE_2D);
  glEnable(GL_ALPHA_TEST);
  if (blend) {
    glAlphaFunc(GL_GREATER, 0.0f);
    // In the translucency pass the caller's blend function stays in force.
    if (!in_translucency_pass) glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_BLEND);
  } else {
    // Without blending, texels at half coverage or less are dropped, which gives hard edges.
    glAlphaFunc(GL_GREATER, 0.5f);
    glDisable(GL_BLEND);
  }
  if (!programs) {
    // Identity matrices let the vertices, already in normalised coordinates, pass through
    // unchanged. The pushes are matched by the pops after drawing.
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glColor4fv(colour);
  }

  // Start on a pixel boundary so that every texel is sampled at its centre.
  double x = std::round((p * sx * offset[0] + position[0] + 1.0) / sx) * sx - 1.0;
  // With a viewport 800 high, a y of 0.1011 and no offset lies 440.44 pixels above the bottom; it
  // rounds to 440 and becomes 0.1.
  const double y = std::round((p * sy * offset[1] + position[1] + 1.0) / sy) * sy - 1.0;
  position[0] = x;
  position[1] = y;
  const float z = static_cast<float>(position[2]);

  const size_t n = text.length();
  // Each character takes 6 vertices of 3 position and 2 texture floats. All positions come first:
  // for 2 characters the texture coordinates start at float 36.
  std::vector<float> data(30 * n);
  float* xyz = data.data();
  float* uv = data.data() + 18 * n;
  const double wa = info.atlas_width;
  const double ha = info.atlas_height;
  const float top = static_cast<float>(y);
  const float bottom = static_cast<float>(y - p * sy);
  for (wxUniChar ch : text) {
    const long c = static_cast<long>(ch.GetValue());
    const float x0 = static_cast<float>(x);
    // A character outside the table still fills its six vertices, which keeps the count at 6 * n,
    // and moves on by half the pixel size.
    if (c < info.first_char || c > info.last_char) {
      // Six vertices on one point enclose nothing.
      for (int v = 0; v < 6; ++v) {
        *xyz++ = x0, *xyz++ = top, *xyz++ = z;
        *uv++ = 0.0f, *uv++ = 0.0f;
      }
      x += (info.pixel_size / 2) * sx;
    } else {
      const glyph_row& g = info.glyphs[c - info.first_char];
      const float x1 = static_cast<float>(x + g.advance * sx);
      // Texels become fractions of the atlas: x 64 with an advance of 16 in an atlas 256 wide
      // gives 0.25 to 0.3125.
      const float u0 = static_cast<float>(g.x / wa), u1 = static_cast<float>((g.x + g.advance) / wa);
      const float v0 = static_cast<float>(g.y / ha), v1 = static_cast<float>((g.y + p) / ha);
      const float quad[6][4] = {{x0, top, u0, v0}, {x1, top, u1, v0}, {x1, bottom, u1, v1},
                                {x0, top, u0, v0}, {x1, bottom, u1, v1}, {x0, bottom, u0, v1}};
      for (const auto& q : quad) {
        *xyz++ = q[0], *xyz++ = q[1], *xyz++ = z;
        *uv++ = q[2], *uv++ = q[3];
      }
      x += g.advance * sx;
    }
    position[0] = x;
  }

  // Empty text draws nothing, yet position has already been snapped.
  if (n > 0) {
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.size() * sizeof(float)), data.data(),
                 GL_STATIC_DRAW);
    const GLsizei vertices = static_cast<GLsizei>(6 * n);
    if (programs) {
      const float peel = in_translucency_pass ? 1.0f : 0.0f;
      shader_set->use_program(shader::kRenderFont, vertices, {&peel, colour});
      glDrawArrays(GL_TRIANGLES, 0, vertices);
      shader_set->stop_program();
    } else {
      glEnableClientState(GL_VERTEX_ARRAY);
      glEnableClientState(GL_TEXTURE_COORD_ARRAY);
      glVertexPointer(3, GL_FLOAT, 0, nullptr);
      // With a buffer bound, the pointer is a byte offset: 18 position floats of 4 bytes are 72
      // bytes per character.
      glTexCoordPointer(2, GL_FLOAT, 0, reinterpret_cast<const void*>(72 * n));
      glDrawArrays(GL_TRIANGLES, 0, vertices);
      glDisableClientState(GL_VERTEX_ARRAY);
      glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glDeleteBuffers(1, &buffer);
  }

  if (!programs) {
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
  }
  // Comes after the pops, since they switch the matrix mode that this restores.
  saved.put_back();
}
