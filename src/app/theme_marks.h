// The marks of ticked, mixed and chosen check boxes and radio buttons under
// GTK's built-in Adwaita theme (its light variant) taken from the theme's
// pre-drawn pictures, its second choice, rather than from its SVG ones: at
// scale 1 they look the same (usable boxes to the pixel, disabled ones within
// 2 of 255), and the first ticked box no longer loads the SVG renderer at
// every start. Under any other theme or variant, or on a display whose scale
// is not 1, the theme's own choice stays.
#pragma once

#include <string>

// Whether the pre-drawn marks stand in for the SVG ones for a theme of this
// name ("NAME" or "NAME:VARIANT", as GTK_THEME gives it) at this scale.
bool pre_drawn_marks_apply(const std::string& theme, int scale);

// The folder of the toolkit's built-in resources that holds the theme's
// pre-drawn pictures.
constexpr const char* kPreDrawnMarkFolder = "/org/gtk/libgtk/theme/Adwaita/assets/";

// Whether the pre-drawn pictures of the three marks are among the toolkit's
// resources in folder (a GTK built without them has none).
bool pre_drawn_marks_present(const std::string& folder);

// Installs the style rules for the default screen when pre_drawn_marks_apply
// holds for the running theme (GTK_THEME, else the toolkit's settings) and
// the largest monitor scale and the pictures are present in folder, and from
// then on follows changes of the theme and its variant. Returns whether the
// rules are in force; without them the theme's own marks stay.
bool use_pre_drawn_marks(const std::string& folder = kPreDrawnMarkFolder);

// Takes the rules away again (for tests that compare with the theme's own
// marks).
void drop_pre_drawn_marks();
