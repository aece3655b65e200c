// The table of texture fonts: metrics and glyph rows written by
// scripts/make_font_atlases.py, atlases embedded from src/views/fonts.
#include <cstddef>

#include "views/glfont.h"

namespace {
#include "views/fonts/cabin_glyphs.inc"
}  // namespace

namespace nv_font_atlas {
// The font list is expanded twice, here to declare each atlas and below to build its row, so both
// come from the same symbol.
#define NV_DECLARE_ATLAS(index, name, pixel_size, ascent, width, height, symbol) \
  extern const unsigned char symbol##_png[];                                  \
  extern const std::size_t symbol##_png_size;
NV_FONT_LIST(NV_DECLARE_ATLAS)
#undef NV_DECLARE_ATLAS
}  // namespace nv_font_atlas

// 32 and 126 become first_char and last_char, so each glyph array needs 95 rows. Rows follow list
// order, since index is not used to place them.
#define NV_FONT_ENTRY(index, name, pixel_size, ascent, width, height, symbol)                    \
  {name, pixel_size, ascent, width, height, 32, 126, nv_font_atlas::symbol##_png, \
   nv_font_atlas::symbol##_png_size, symbol##_glyphs},
const glfont_info glfont_table[kGlfontCount] = {NV_FONT_LIST(NV_FONT_ENTRY)};
#undef NV_FONT_ENTRY

int glfont_text_width(int font, const wxString& text) {
  if (font < 0 || font >= kGlfontCount) return 0;
  const glfont_info& info = glfont_table[font];
  int width = 0;
  for (wxUniChar ch : text) {
    const long c = static_cast<long>(ch.GetValue());
    // A character outside the font's range still moves the pen, by half the cell height: 7 pixels
    // at pixel_size 15.
    width += c < info.first_char || c > info.last_char ? info.pixel_size / 2
                                                       : info.glyphs[c - info.first_char].advance;
  }
  return width;
}
