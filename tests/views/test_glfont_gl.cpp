// Texture fonts on a real OpenGL context: text lands on whole pixels with
// the atlas's coverage times the colour, the same through the font program
// and through fixed-function texturing, and the GL state is given back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "views/font_test_support.h"
#include "views/gl_test_support.h"
#include "views/glfont.h"
#include "views/shader.h"

namespace {

// The viewport, the expected images and the read-back share this size, so one byte index means the
// same pixel in all of them.
constexpr int W = gl_test::kWidth;
constexpr int H = gl_test::kHeight;

// The version is ten times the major number plus the minor one, so 30 stands for OpenGL 3.0 and 21
// for 2.1.
bool programs_possible() { return gl_test::gl_version() >= 30; }

// A view's font with or without the view's installed programs.
class GlfontGl : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gl_test::make_current());
    // Errors left over from earlier work are drained here, so that the check in TearDown speaks
    // for this test alone.
    while (glGetError() != GL_NO_ERROR) {
    }
    glViewport(0, 0, W, H);
    // Rows are taken as tightly packed. With the default of 4, a one-byte-per-pixel image whose
    // width is no multiple of four would be read skewed.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ZERO);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  void TearDown() override {
    // The font was built with a pointer to the set, so it goes first. Both go before the error
    // check, which then covers their release as well.
    font_.reset();
    set_.reset();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
  // Builds font `number`; with_programs installs the 2D views' mask first.
  glfont& make(int number, bool with_programs) { return make_with(number, with_programs ? shader::kViewMask : 0); }
  // A second call in one test replaces both the set and the font, so a reference from an earlier
  // call must not be used afterwards. A mask of 0 installs no program.
  glfont& make_with(int number, uint32_t mask) {
    set_ = std::make_unique<shader>(gl_test::runtime_dir());
    EXPECT_TRUE(set_->install_programs(mask));
    font_ = std::make_unique<glfont>(number, set_.get());
    return *font_;
  }

  // Declared before font_, since members are destroyed in reverse order and the font must not
  // outlive its set.
  std::unique_ptr<shader> set_;
  std::unique_ptr<glfont> font_;
};

TEST_F(GlfontGl, HeightsNamesAndWidths) {
  glfont& font = make(10, false);
  EXPECT_EQ(font.height(), 96);
  EXPECT_EQ(font.name(), wxString("Cabin 96"));
  glfont& f0 = make(0, false);
  EXPECT_EQ(f0.height(), 16);
  EXPECT_EQ(f0.text_width(""), 0);
  // Characters outside 32 to 126 count half the pixel size.
  EXPECT_EQ(f0.text_width(wxString::FromUTF8("\xC3\xA9")), 8);
  EXPECT_EQ(f0.text_width(wxString("\t")), 8);
  // The accented letter is two bytes in UTF-8 but one character, so it adds 8 once, half of the 16
  // pixels of font 0.
  EXPECT_EQ(f0.text_width(wxString::FromUTF8("A\xC3\xA9M")), f0.text_width("A") + 8 + f0.text_width("M"));
  EXPECT_EQ(f0.text_width("AM"), f0.text_width("A") + f0.text_width("M"));
  const glfont_info& info = glfont_table[4];
  glfont& f4 = make(4, false);
  // Glyph tables start at the space, character 32, so 'W' (87) is entry 55.
  EXPECT_EQ(f4.text_width("W"), info.glyphs['W' - 32].advance);
}

TEST_F(GlfontGl, TextureIsOneChannelWithProgramsAndGreyRgbaWithout) {
  for (bool with_programs : {false, true}) {
    if (with_programs && !programs_possible()) continue;
    glfont& font = make(2, with_programs);
    SCOPED_TRACE(with_programs ? "with programs" : "without programs");
    glBindTexture(GL_TEXTURE_2D, font.texture);
    GLint format = 0, width = 0, height = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    glBindTexture(GL_TEXTURE_2D, 0);
    // A driver may report either the unsized format it was asked for or the sized one it chose, so
    // both count as RGBA.
    if (with_programs)
      EXPECT_EQ(format, GL_R8);
    else
      EXPECT_TRUE(format == GL_RGBA || format == GL_RGBA8) << format;
    EXPECT_EQ(width, glfont_table[2].atlas_width);
    EXPECT_EQ(height, glfont_table[2].atlas_height);
  }
}

TEST_F(GlfontGl, PositionIsAlignedAndLeftAtTheEndOfTheText) {
  glfont& font = make(0, false);
  const float white[4] = {1, 1, 1, 1};
  // Pixel sizes that are powers of two, so that pixel halves are exact.
  const double sx = 2.0 / 256, sy = 2.0 / 128;
  const int viewport[4] = {0, 0, 256, 128};
  const int aw = font.text_width("AM");
  // Offsets are in font heights, 16 pixels here, on both axes: -1 moves the start from 40, 30 to
  // 24, 14.
  const struct {
    double x, y, ox, oy;
    double start_x, start_y;  // aligned start, in pixels from the left and bottom
  } cases[] = {
      {-1.0, -1.0, 0.0, 0.0, 0, 0},
      {-1.0 + 10.3 * sx, -1.0 + 20.7 * sy, 0.0, 0.0, 10, 21},
      {-1.0 + 10.5 * sx, -1.0 + 20.5 * sy, 0.0, 0.0, 11, 21},  // halves away from zero
      // 0.32 and 0.6 font heights: 5.12 and 9.6 pixels.
      {-1.0 + 40 * sx, -1.0 + 30 * sy, 0.32, 0.6, 45, 40},
      {-1.0 + 40 * sx, -1.0 + 30 * sy, -1.0, -1.0, 24, 14},
  };
  for (const auto& c : cases) {
    double position[3] = {c.x, c.y, 0.0};
    const double offset[2] = {c.ox, c.oy};
    // The call changes position in place, which is why each case starts from a fresh array.
    // Afterwards x is the aligned start plus the text width and y is the aligned start, both with
    // the offset included.
    font.draw_text("AM", viewport, position, offset, white, false);
    EXPECT_NEAR(position[0], -1.0 + (c.start_x + aw) * sx, 1e-12) << c.x;
    EXPECT_NEAR(position[1], -1.0 + c.start_y * sy, 1e-12) << c.y;
  }
  // A line continues where the last call ended.
  double position[3] = {-1.0, 0.0, 0.0};
  const double none[2] = {0.0, 0.0};
  // The start is already on a whole pixel, so alignment moves nothing, and the two calls must add
  // up to the width measured for the whole string, including the 8 pixels of the character outside
  // the atlas.
  font.draw_text("A", viewport, position, none, white, false);
  font.draw_text(wxString::FromUTF8("\xC3\xA9M"), viewport, position, none, white, false);
  EXPECT_NEAR(position[0], -1.0 + font.text_width(wxString::FromUTF8("A\xC3\xA9M")) * sx, 1e-12);

  // A view not laid out yet has no pixels to align to: nothing is drawn.
  const int empty[4] = {0, 0, 0, 0};
  // Compared exactly below, because a position that cannot be aligned must stay untouched rather
  // than merely close.
  double kept[3] = {0.25, 0.5, 0.0};
  font.draw_text("AM", empty, kept, none, white, false);
  EXPECT_EQ(kept[0], 0.25);
  EXPECT_EQ(kept[1], 0.5);
}

// Expected pixels of `text` drawn with its cell tops on window row `top`
// (counted from the bottom, exclusive) from pixel column `left`: coverage
// times colour, over black.
std::vector<unsigned char> expected_pixels(const font_test::grey_image& atlas, const glfont_info& info,
                                           const std::string& text, int left, int top, const float colour[4]) {
  // RGBA bytes with the bottom row first, the order in which OpenGL reads pixels back. Zero
  // matches the clear colour that SetUp chooses. The text may hold only characters that have a
  // glyph entry.
  std::vector<unsigned char> px(static_cast<size_t>(4 * W * H), 0);
  int pen = left;
  for (char ch : text) {
    const glyph_row& g = info.glyphs[ch - 32];
    for (int r = 0; r < info.pixel_size; ++r)
      for (int c = 0; c < g.advance; ++c) {
        // Atlas rows run downwards and window rows upwards, so glyph row 0 lands on top - 1: with
        // top 100 the cell starts on row 99 and goes down from there.
        const int wx = pen + c, wy = top - 1 - r;
        if (wx < 0 || wx >= W || wy < 0 || wy >= H) continue;
        // Coverage is 0 to 255 and the colour 0 to 1, so a coverage of 200 with a colour of 0.25
        // expects 50. Alpha is scaled in the same way.
        const double cover = atlas.at(g.x + c, g.y + r);
        for (int k = 0; k < 4; ++k)
          px[static_cast<size_t>(4 * (wy * W + wx) + k)] =
              static_cast<unsigned char>(std::lround(cover * colour[k]));
      }
    // Cells are exactly as wide as their advance, so neighbouring glyphs meet without overlapping
    // and no pixel is written twice.
    pen += g.advance;
  }
  return px;
}

// Largest difference of any channel, and where it is.
int max_difference(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b, size_t* where) {
  int worst = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const int d = std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i]));
    // The index is written only when a larger difference turns up, so the caller must set it
    // beforehand. Of equal differences the first one is kept.
    if (d > worst) worst = d, *where = i;
  }
  return worst;
}

// Clears with the clear colour in force, so the caller picks the background beforehand. The pixel
// corner becomes a clip coordinate, where the window spans -1 to 1: column W / 2 gives 0. The text
// hangs below the given row, as expected_pixels assumes.
std::vector<unsigned char> draw_and_read(glfont& font, const std::string& text, int left, int top,
                                         const float colour[4]) {
  glClear(GL_COLOR_BUFFER_BIT);
  const int viewport[4] = {0, 0, W, H};
  double position[3] = {-1.0 + left * 2.0 / W, -1.0 + top * 2.0 / H, 0.0};
  const double offset[2] = {0.0, 0.0};
  font.draw_text(text, viewport, position, offset, colour, false);
  return gl_test::read_back(0, 0, W, H);
}

// Draws through whichever path the font was made for and compares with an image computed from the
// atlas on the CPU. with_programs only words the failure message and does not choose the path.
void check_text_pixels(glfont& font, bool with_programs, int number) {
  const glfont_info& info = glfont_table[number];
  const font_test::grey_image atlas = font_test::load_atlas(info.pixel_size);
  // Glyph positions come from the table and coverage from the loaded image, so the comparison
  // means nothing unless both describe the same atlas.
  ASSERT_EQ(atlas.width, info.atlas_width);
  // Red, green and blue differ, so swapped channels or a colour that is not applied show up as
  // wrong pixels.
  const float colour[4] = {1.0f, 0.5f, 0.25f, 1.0f};
  const struct {
    std::string text;
    int left, top;
  } cases[] = {{"M", 17, 100}, {"AM", 3, 60}, {"g~W", 40, 120}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + (with_programs ? " through the program" : " fixed-function"));
    const std::vector<unsigned char> expected = expected_pixels(atlas, info, c.text, c.left, c.top, colour);
    const std::vector<unsigned char> drawn = draw_and_read(font, c.text, c.left, c.top, colour);
    size_t where = 0;
    // One step is allowed because OpenGL may round a product differently from lround. The message
    // undoes the index 4 * (row * W + column) + channel.
    EXPECT_LE(max_difference(drawn, expected, &where), 1)
        << "at pixel " << (where / 4) % W << ", " << (where / 4) / W << " channel " << where % 4;
  }
}

TEST_F(GlfontGl, FixedFunctionPathDrawsTheAtlasTimesTheColour) {
  check_text_pixels(make(0, false), false, 0);
  check_text_pixels(make(3, false), false, 3);
  // A set whose programs lack the font program draws fixed-function too.
  if (programs_possible()) {
    glfont& font = make_with(0, 1u << shader::kNoLight2D);
    // Without this check a failed installation would merely repeat the case with no programs at
    // all.
    ASSERT_EQ(set_->installed_mask, 1u << shader::kNoLight2D);
    check_text_pixels(font, false, 0);
  }
}

TEST_F(GlfontGl, ProgramPathDrawsTheSamePixelsAsFixedFunction) {
  if (!programs_possible()) GTEST_SKIP() << "needs OpenGL 3.0";
  glfont& font = make(0, true);
  // Text also draws when the font program is absent, so the pixels alone would not tell that the
  // program path was taken.
  ASSERT_EQ(set_->installed_mask, shader::kViewMask);
  check_text_pixels(font, true, 0);

  const float colour[4] = {0.2f, 0.9f, 0.6f, 1.0f};
  // This image must be read before the next make() destroys the font and its programs. From here
  // on the test goes through font_, since the reference above does not survive that call.
  const std::vector<unsigned char> through_program = draw_and_read(*font_, "M", 30, 90, colour);
  make(0, false);
  const std::vector<unsigned char> fixed = draw_and_read(*font_, "M", 30, 90, colour);
  size_t where = 0;
  EXPECT_LE(max_difference(through_program, fixed, &where), 1) << "at byte " << where;
  size_t inked = 0;
  // Counts pixels with some green, the strongest channel of this colour, so that two blank images
  // cannot pass as equal.
  for (size_t i = 0; i < fixed.size(); i += 4) inked += fixed[i + 1] > 0;
  EXPECT_GT(inked, 20u);
}

// Guards the 3D view's font: made before any program is installed, it
// installs the font program at its first text and draws the atlas right.
TEST_F(GlfontGl, FirstTextInstallsTheFontProgramOnAViewThatAllowsIt) {
  if (!programs_possible()) GTEST_SKIP() << "needs OpenGL 3.0";
  glfont& font = make(0, false);
  // Must be set before the first text, which is when the font program gets installed. Until then
  // the mask stays 0.
  set_->installable = true;
  EXPECT_EQ(set_->installed_mask, 0u);
  check_text_pixels(font, true, 0);
  EXPECT_EQ(set_->installed_mask, 1u << shader::kRenderFont);
  // A font made without programs starts with an RGBA texture, so finding one channel here shows
  // that the texture was changed along with the switch to the program.
  glBindTexture(GL_TEXTURE_2D, font.texture);
  GLint format = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
  glBindTexture(GL_TEXTURE_2D, 0);
  EXPECT_EQ(format, GL_R8);
}

TEST_F(GlfontGl, AlphaTestWithoutBlending) {
  make(1, false);
  // With blending off, the alpha test alone decides whether a pixel is written, at about half
  // coverage.
  font_->set_blend(false);
  const glfont_info& info = glfont_table[1];
  const font_test::grey_image atlas = font_test::load_atlas(info.pixel_size);
  const float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  glClearColor(0.0f, 0.0f, 1.0f, 1.0f);  // blue shows where nothing was drawn
  const std::vector<unsigned char> drawn = draw_and_read(*font_, "M", 10, 100, colour);
  // Set back because draw_and_read has already cleared with blue, and a clear colour stays in
  // force until it is changed.
  glClearColor(0, 0, 0, 0);
  const glyph_row& g = info.glyphs['M' - 32];
  int checked = 0;
  for (int r = 0; r < info.pixel_size; ++r)
    for (int c = 0; c < g.advance; ++c) {
      const int cover = atlas.at(g.x + c, g.y + r);
      if (std::abs(cover - 128) <= 2) continue;  // too near the threshold to call
      const size_t i = static_cast<size_t>(4 * ((100 - 1 - r) * W + 10 + c));
      // Blue tells replacing from blending. At a coverage of 200, white text that replaces the
      // background leaves 200, while blending over the blue would bring it back to 255.
      if (cover > 128) {
        EXPECT_NEAR(drawn[i], cover, 1) << c << "," << r;  // replaced, not blended
        EXPECT_NEAR(drawn[i + 2], cover, 1) << c << "," << r;
      } else {
        // Below the threshold the background must survive whole: no red, full blue.
        EXPECT_EQ(drawn[i], 0) << c << "," << r;
        EXPECT_EQ(drawn[i + 2], 255) << c << "," << r;
      }
      ++checked;
    }
  // Guards against a glyph for which the loop skipped nearly everything and so proved nothing.
  EXPECT_GT(checked, 100);
}

// Inside the 3D view's translucency pass the caller's blend function holds;
// outside it the text is blended over with (one, one minus source alpha).
TEST_F(GlfontGl, TranslucencyPassKeepsTheCallersBlendFunction) {
  glfont& font = make(0, false);
  const glfont_info& info = glfont_table[0];
  const font_test::grey_image atlas = font_test::load_atlas(info.pixel_size);
  const glyph_row& g = info.glyphs['M' - 32];
  const float white[4] = {1, 1, 1, 1};
  const int viewport[4] = {0, 0, W, H};
  const double none[2] = {0.0, 0.0};
  for (bool pass : {false, true}) {
    glClearColor(0.4f, 0.4f, 0.4f, 1.0f);  // 102
    glClear(GL_COLOR_BUFFER_BIT);
    // The clear colour matters only at glClear, so it can go back to zero straight after the
    // clear.
    glClearColor(0, 0, 0, 0);
    glEnable(GL_BLEND);
    // Plain addition differs from the font's own blend function, so the result shows which of the
    // two was in force while the text was drawn.
    glBlendFunc(GL_ONE, GL_ONE);
    double position[3] = {-1.0 + 8 * 2.0 / W, -1.0 + 50 * 2.0 / H, 0.0};
    font.draw_text("M", viewport, position, none, white, pass);
    glDisable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ZERO);
    const std::vector<unsigned char> px = gl_test::read_back(0, 0, W, H);
    int checked = 0;
    for (int r = 0; r < info.pixel_size; ++r)
      for (int c = 0; c < g.advance; ++c) {
        const int cover = atlas.at(g.x + c, g.y + r);
        if (cover == 0) continue;  // the alpha test drops these
        // For a coverage of 128 over 102, the pass adds up to 230, while blending over gives 128 +
        // 102 * 127 / 255, about 179. Sums above 255 are clamped, as in the framebuffer.
        const double expect = pass ? std::min(255.0, 102.0 + cover) : cover + 102.0 * (1.0 - cover / 255.0);
        EXPECT_NEAR(px[static_cast<size_t>(4 * ((50 - 1 - r) * W + 8 + c))], expect, 1.0)
            << (pass ? "in" : "outside") << " the pass at " << c << "," << r;
        ++checked;
      }
    EXPECT_GT(checked, 20);
  }
}

// A snapshot of the OpenGL state that drawing text could disturb. Taken before and after a draw,
// two of them are compared by expect_same.
struct gl_state {
  GLint active_unit, texture0, array_buffer, program, alpha_func, src_rgb, dst_rgb, src_a, dst_a, mode;
  GLfloat alpha_ref;
  GLboolean texturing, alpha_test, blending, vertex_array, texcoord_array;
  GLint attrib_enabled[3];
  GLfloat projection[16], modelview[16];

  static gl_state now() {
    gl_state s{};
    glGetIntegerv(GL_ACTIVE_TEXTURE, &s.active_unit);
    GLint unit = s.active_unit;
    // The texture binding and the texturing switch belong to the active unit, so unit 0 is
    // selected to read them. The caller's unit is put back at once, or the snapshot would itself
    // alter the state under test.
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &s.texture0);
    s.texturing = glIsEnabled(GL_TEXTURE_2D);
    glActiveTexture(static_cast<GLenum>(unit));
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &s.array_buffer);
    glGetIntegerv(GL_CURRENT_PROGRAM, &s.program);
    glGetIntegerv(GL_ALPHA_TEST_FUNC, &s.alpha_func);
    glGetFloatv(GL_ALPHA_TEST_REF, &s.alpha_ref);
    glGetIntegerv(GL_BLEND_SRC_RGB, &s.src_rgb);
    glGetIntegerv(GL_BLEND_DST_RGB, &s.dst_rgb);
    glGetIntegerv(GL_BLEND_SRC_ALPHA, &s.src_a);
    glGetIntegerv(GL_BLEND_DST_ALPHA, &s.dst_a);
    glGetIntegerv(GL_MATRIX_MODE, &s.mode);
    s.alpha_test = glIsEnabled(GL_ALPHA_TEST);
    s.blending = glIsEnabled(GL_BLEND);
    s.vertex_array = glIsEnabled(GL_VERTEX_ARRAY);
    s.texcoord_array = glIsEnabled(GL_TEXTURE_COORD_ARRAY);
    for (GLuint i = 0; i < 3; ++i) glGetVertexAttribiv(i, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &s.attrib_enabled[i]);
    glGetFloatv(GL_PROJECTION_MATRIX, s.projection);
    glGetFloatv(GL_MODELVIEW_MATRIX, s.modelview);
    return s;
  }
};

// Uses EXPECT throughout, so one run lists all the fields that differ. Floats are compared
// exactly, because a state given back must have the same bits and not just a near value.
void expect_same(const gl_state& a, const gl_state& b) {
  EXPECT_EQ(a.active_unit, b.active_unit);
  EXPECT_EQ(a.texture0, b.texture0);
  EXPECT_EQ(a.texturing, b.texturing);
  EXPECT_EQ(a.array_buffer, b.array_buffer);
  EXPECT_EQ(a.program, b.program);
  EXPECT_EQ(a.alpha_func, b.alpha_func);
  EXPECT_EQ(a.alpha_ref, b.alpha_ref);
  EXPECT_EQ(a.src_rgb, b.src_rgb);
  EXPECT_EQ(a.dst_rgb, b.dst_rgb);
  EXPECT_EQ(a.src_a, b.src_a);
  EXPECT_EQ(a.dst_a, b.dst_a);
  EXPECT_EQ(a.mode, b.mode);
  EXPECT_EQ(a.alpha_test, b.alpha_test);
  EXPECT_EQ(a.blending, b.blending);
  EXPECT_EQ(a.vertex_array, b.vertex_array);
  EXPECT_EQ(a.texcoord_array, b.texcoord_array);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(a.attrib_enabled[i], b.attrib_enabled[i]) << i;
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(a.projection[i], b.projection[i]) << i;
    EXPECT_EQ(a.modelview[i], b.modelview[i]) << i;
  }
}

TEST_F(GlfontGl, DrawingGivesBackTheStateItChanged) {
  for (bool with_programs : {false, true}) {
    if (with_programs && !programs_possible()) continue;
    SCOPED_TRACE(with_programs ? "program path" : "fixed-function path");
    for (bool blend : {true, false}) {
      for (int variant = 0; variant < 2; ++variant) {
        // A new set and font for each combination, so nothing that an earlier draw set up can hide
        // a missing restore.
        glfont& font = make(0, with_programs);
        font.set_blend(blend);
        // Two unlike starting states: everything off, and everything on with
        // other functions, another texture, buffer, unit and matrices.
        GLuint other_texture = 0, other_buffer = 0;
        glGenTextures(1, &other_texture);
        glGenBuffers(1, &other_buffer);
        glActiveTexture(GL_TEXTURE0);
        if (variant == 0) {
          glBindTexture(GL_TEXTURE_2D, 0);
          glDisable(GL_TEXTURE_2D);
          glDisable(GL_ALPHA_TEST);
          glDisable(GL_BLEND);
          glBindBuffer(GL_ARRAY_BUFFER, 0);
          glAlphaFunc(GL_ALWAYS, 0.0f);
          glBlendFunc(GL_ONE, GL_ZERO);
        } else {
          glBindTexture(GL_TEXTURE_2D, other_texture);
          glEnable(GL_TEXTURE_2D);
          glEnable(GL_ALPHA_TEST);
          glEnable(GL_BLEND);
          glBindBuffer(GL_ARRAY_BUFFER, other_buffer);
          glAlphaFunc(GL_LESS, 0.25f);
          // Colour and alpha get different factors, so restoring them with a plain glBlendFunc,
          // which sets both alike, would be caught.
          glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE);
          // Leaves the projection as the current matrix mode with a matrix that is not the
          // identity, so both the mode and its contents have to come back.
          glMatrixMode(GL_PROJECTION);
          glLoadIdentity();
          glOrtho(0, 10, 0, 5, -1, 1);
          // Comes last, because the binding and the switches above are meant for unit 0. Drawing
          // then starts with another unit active and has to return to it.
          glActiveTexture(GL_TEXTURE3);
        }
        // Taken after all the setup and right before the draw, so any difference comes from
        // draw_text.
        const gl_state before = gl_state::now();
        const int viewport[4] = {0, 0, W, H};
        double position[3] = {-0.5, 0.5, 0.0};
        const double offset[2] = {0.0, 0.0};
        const float colour[4] = {0.5f, 0.5f, 0.5f, 1.0f};
        font.draw_text("Norvelith", viewport, position, offset, colour, false);
        const gl_state after = gl_state::now();
        SCOPED_TRACE(variant == 0 ? "from all off" : "from all on");
        SCOPED_TRACE(blend ? "blending" : "alpha test");
        expect_same(before, after);

        // Unit 3 may still be active, so unit 0 is selected before its texture is unbound. Both
        // objects are unbound before they are deleted.
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, 0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glDeleteTextures(1, &other_texture);
        glDeleteBuffers(1, &other_buffer);
        // The projection would otherwise carry over into the next combination and the next test,
        // as SetUp does not reset matrices. The mode ends on the modelview, OpenGL's default.
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_ALPHA_TEST);
        glDisable(GL_BLEND);
      }
    }
  }
}

TEST_F(GlfontGl, FixedFunctionLeavesTheCurrentColourAsGiven) {
  glfont& font = make(0, false);
  // Differs from the text colour in all four channels, so a colour that was put back after drawing
  // could not pass.
  glColor4f(0.1f, 0.2f, 0.3f, 0.4f);
  const int viewport[4] = {0, 0, W, H};
  double position[3] = {0.0, 0.0, 0.0};
  const double offset[2] = {0.0, 0.0};
  const float colour[4] = {0.75f, 0.5f, 0.25f, 1.0f};
  font.draw_text("x", viewport, position, offset, colour, false);
  GLfloat now[4] = {};
  // The current colour is the exception to the state given back: it stays at the text's colour on
  // this path, and gl_state does not record it. Callers must set their own colour after
  // fixed-function text.
  glGetFloatv(GL_CURRENT_COLOR, now);
  for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(now[k], colour[k]) << k;
}

// Run once more with MESA_GL_VERSION_OVERRIDE=2.1: the context must really be
// 2.1 there, so that the fixed-function tests ran without OpenGL 3.
TEST_F(GlfontGl, FixedFunctionVersionOverrideTookEffect) {
  // getenv gives null when the variable is unset, so that is tested before the string is built.
  // Only the exact text 2.1 counts; in an ordinary run the test is skipped.
  const char* forced = std::getenv("MESA_GL_VERSION_OVERRIDE");
  if (forced == nullptr || std::string(forced) != "2.1") GTEST_SKIP() << "not forced to 2.1";
  // At 21 programs_possible() is false, so the program tests skip themselves and the rest run on
  // fixed-function texturing.
  EXPECT_EQ(gl_test::gl_version(), 21);
}

}  // namespace
