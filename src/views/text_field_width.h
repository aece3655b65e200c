// The width a one-line text field needs to show a text whole.
#pragma once

#include <algorithm>

#include <wx/textctrl.h>

// The field's own width, or more where that cuts sample: the toolkit's size
// for the text beside the theme's padding, and a blank's width more, as GTK
// lays text out a pixel wider than the toolkit measures it.
inline int text_field_width(wxTextCtrl* field, const wxString& sample) {
  return std::max(field->GetSize().x, field->GetSizeFromText(sample).x + field->GetTextExtent(L" ").x);
}
