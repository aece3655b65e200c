// Whether a one-line text field shows its whole text, as GTK draws it: the
// width of the text's layout against the width of the area the field draws
// text in. Independent of how the program sized the field.
#pragma once

#include <gtest/gtest.h>
#include <wx/textctrl.h>

#include "views/toolkit_calls.h"

inline ::testing::AssertionResult shows_whole_text(wxTextCtrl* field) {
  struct rectangle {
    int x, y, width, height;
  };
  void (*text_area)(void*, rectangle*) = nullptr;
  void* (*layout_of)(void*) = nullptr;
  void (*pixel_size)(void*, int*, int*) = nullptr;
  resolve_toolkit_call(text_area, "gtk_entry_get_text_area");
  resolve_toolkit_call(layout_of, "gtk_entry_get_layout");
  resolve_toolkit_call(pixel_size, "pango_layout_get_pixel_size");
  if (!text_area || !layout_of || !pixel_size || !field->GetHandle())
    return ::testing::AssertionFailure() << "GTK's entry calls are not at hand";
  rectangle area{};
  text_area(field->GetHandle(), &area);
  void* layout = layout_of(field->GetHandle());
  int w = 0, h = 0;
  if (layout) pixel_size(layout, &w, &h);
  if (area.width <= 0 || w <= 0)
    return ::testing::AssertionFailure() << "\"" << field->GetValue() << "\" is not laid out";
  if (w > area.width)
    return ::testing::AssertionFailure() << "\"" << field->GetValue() << "\" needs " << w << " pixels, the field shows "
                                         << area.width;
  return ::testing::AssertionSuccess();
}
