#include "registry/printable_text.h"

namespace {

// A byte of a file name that is not UTF-8, as the file-name conversion
// keeps it: the private-use code point U+100000 plus the byte.
constexpr wxUint32 kBadByte = 0x100000;

}  // namespace

wxString printable_text(const wxString& text) {
  wxString out;
  out.reserve(text.length());
  for (wxString::const_iterator it = text.begin(); it != text.end(); ++it) {
    const wxUniChar c = *it;
    const wxUint32 v = c.GetValue();
    if (v < 0x20 || (v >= 0x7F && v <= 0x9F))
      out << wxString::Format("\\x%02x", unsigned(v));
    else if (v >= kBadByte && v <= kBadByte + 0xFF)
      out << wxString::Format("\\x%02x", unsigned(v - kBadByte));
    else
      out << c;
  }
  return out;
}
