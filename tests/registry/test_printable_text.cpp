// Text from data files quoted in messages: control characters are written
// as \xNN so that no terminal or log acts on them; every other character,
// the backslash of DICOM multi-values and letters beyond ASCII among them,
// stays as it is. A byte of a file name that is not UTF-8 is written as
// \xNN too, the way a shell takes it in $'...'.
#include <gtest/gtest.h>

#include <wx/strconv.h>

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

// Names as the program decodes them from the file system, where bytes that
// are not UTF-8 are kept as private-use characters; valid UTF-8 beside them
// and the private-use characters of other planes stay as they are.
TEST(PrintableText, BytesOfANameThatIsNotUtf8AreEscaped) {
  const wxMBConvUTF8 names(wxMBConvUTF8::MAP_INVALID_UTF8_TO_PUA);
  const struct {
    const char* bytes;
    std::string out;
  } cases[] = {
      {"/data/slice_4\xe9.dcm", "/data/slice_4\\xe9.dcm"},
      {"caf\xe9/\xff\x80", "caf\\xe9/\\xff\\x80"},
      {"Sch\xc3\xa4" "del\xe4", "Sch\xc3\xa4" "del\\xe4"},
      {"cut\xc3", "cut\\xc3"},
      {"plain.dcm", "plain.dcm"},
      {"\xef\x80\x80 \xf4\x8f\xbf\xbf", "\xef\x80\x80 \xf4\x8f\xbf\xbf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    EXPECT_EQ(printable_text(wxString(c.bytes, names)).utf8_string(), c.out);
  }
}
