// The marks of ticked check boxes and radio buttons under GTK's built-in
// Adwaita theme, taken from the theme's own pre-drawn pictures rather than
// from its SVG files: the first ticked box would otherwise load the SVG
// renderer at every start. Under any other theme, or on a display whose
// scale is not 1, nothing changes.
#pragma once

#include <string>

// Whether the pre-drawn marks replace the SVG ones for a theme of this name
// ("NAME" or "NAME:VARIANT", as GTK_THEME gives it) at this display scale.
bool theme_marks_apply(const std::string& theme, int scale);

// The style rules that name the pre-drawn marks.
const char* theme_marks_css();

// Installs the rules for the default screen when theme_marks_apply holds for
// the running theme (GTK_THEME, else the toolkit's setting) and the largest
// monitor scale, and from then on follows changes of the theme's name.
// Returns whether the rules are in force.
bool use_pre_drawn_theme_marks();

// Takes the rules away again (for tests that compare with the theme's own
// marks).
void drop_pre_drawn_theme_marks();
