#include "registry/printable_text.h"

wxString printable_text(const wxString& text) {
  wxString out;
  out.reserve(text.length());
  for (wxString::const_iterator it = text.begin(); it != text.end(); ++it) {
    const wxUniChar c = *it;
    const wxUint32 v = c.GetValue();
    if (v < 0x20 || (v >= 0x7F && v <= 0x9F))
      out << wxString::Format("\\x%02x", unsigned(v));
    else
      out << c;
  }
  return out;
}
