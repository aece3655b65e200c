// Whether a one-line text field shows its whole text, as GTK draws it: the
// width of the text's layout against the width of the area the field draws
// text in. Independent of how the program sized the field.
#pragma once

#include <gtest/gtest.h>
#include <wx/textctrl.h>

#include <dlfcn.h>

inline ::testing::AssertionResult shows_whole_text(wxTextCtrl* field) {
  struct rectangle {
    int x, y, width, height;
  };
  // Calls the program itself never makes, looked up here for the test.
  const auto text_area =
      reinterpret_cast<void (*)(void*, rectangle*)>(::dlsym(RTLD_DEFAULT, "gtk_entry_get_text_area"));
  const auto layout_of = reinterpret_cast<void* (*)(void*)>(::dlsym(RTLD_DEFAULT, "gtk_entry_get_layout"));
  const auto pixel_size =
      reinterpret_cast<void (*)(void*, int*, int*)>(::dlsym(RTLD_DEFAULT, "pango_layout_get_pixel_size"));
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
