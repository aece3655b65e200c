// Text from data files quoted in messages: control characters are written
// as \xNN so that no terminal or log acts on them; every other character,
// the backslash of DICOM multi-values and letters beyond ASCII among them,
// stays as it is.
#include <gtest/gtest.h>

#include "registry/printable_text.h"

TEST(PrintableText, ControlCharactersAreEscapedAndTheRestKept) {
  const struct {
    wxString in;
    std::string out;
  } cases[] = {
      {"MONOCHROME2", "MONOCHROME2"},
      {"0.5\\0.5", "0.5\\0.5"},
      {"", ""},
      {wxString::FromUTF8("Sch\xc3\xa4""del \xc2\xb5m \xe2\x80\x93 x"), "Sch\xc3\xa4""del \xc2\xb5m \xe2\x80\x93 x"},
      {"\x1b]0;title\x07\x1b[2J", "\\x1b]0;title\\x07\\x1b[2J"},
      {"a\nb\tc\rd", "a\\x0ab\\x09c\\x0dd"},
      {wxString("x\0y", 3), "x\\x00y"},
      {"del\x7f", "del\\x7f"},
      // C1 controls (CSI is U+009B), as ISO 8859-1 text decodes them.
      {wxString::From8BitData("\x9b" "2J \x85 \xa0\xff"), "\\x9b2J \\x85 \xc2\xa0\xc3\xbf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    EXPECT_EQ(printable_text(c.in).utf8_string(), c.out);
  }
}
