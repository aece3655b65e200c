// The Thickness page's decisions that need no window: what a density or blur
// field stores and shows, which controls each technique leaves usable, the
// layer choices a derived surface may take, the two surface lists, and why
// "Create surface in alternate" may refuse.
#pragma once

#include <cstdint>
#include <vector>

#include <wx/string.h>

#include "surfaces/surface_thickness.h"

// Typed FWHM (mm) per stored Gaussian sigma (cm): 10 x 2.3548.
constexpr double THICKNESS_FWHM_PER_SIGMA = 23.548;

// The five fields of the "Model parameters" box, in page order.
enum thickness_field : int32_t {
  field_outer_density,
  field_cortical_density,
  field_inner_density,
  field_in_plane_fwhm,
  field_out_plane_fwhm,
  thickness_field_count
};

inline bool thickness_field_is_blur(int32_t field) { return field >= field_in_plane_fwhm; }

// The value typed text stores: the number (a blur's FWHM in mm turned into
// sigma in cm), or kThicknessNoValue for empty text, text that is not
// wholly a number, a value that is not finite, or a blur at or below 0.
// *given tells which.
double thickness_field_value(const wxString& text, bool blur, bool* given = nullptr);

// The sliders' ranges: the line length in millimetres (tenths of the cm
// that RES_THICKNESS_LINE holds), the line width in pixels.
constexpr int32_t kThicknessLineSliderMin = 1, kThicknessLineSliderMax = 100;
constexpr int32_t kThicknessWidthMin = 0, kThicknessWidthMax = 50;
// The items of the "Map direction:" choice and of each layer choice.
constexpr int32_t kThicknessMapDirections = 4, kThicknessLayerChoices = 5;

// Why the page's controls could not hold `value` for the setting `name` (a
// resource's full name), as a sentence naming the setting's unit and range;
// empty when they can, and for a name that is none of the page's numbers.
// So a script sets only what the page can: a line length and width within
// the sliders' ranges, a technique, direction or layer among the choices'
// items, a density that is a finite number, a blur above 0 (the
// out-of-plane one also 0, its default), and for a density or blur also
// kThicknessNoValue (not given, to be found).
wxString thickness_setting_refusal(const wxString& name, const wxString& value);

// A field's text for its stored value: "%.0lf" for a density, "%.2lf" of the
// FWHM in mm for a blur. Empty for kThicknessNoValue.
wxString thickness_field_text(double value, bool blur);

// The line-length slider's position for a line of line_cm: tenths of a cm
// (millimetres), truncated.
int32_t thickness_line_slider(double line_cm);

// Whether technique's presets leave the field enabled.
bool thickness_field_enabled(int32_t technique, int32_t field);

// "Estimate cortical density": one rule, whichever refresh ran last. It
// needs a surface ("Current surface:" has more than its "(none)") and a
// technique whose model can take a found cortical density (Manual, the CBM
// techniques and SSC-CBM).
bool thickness_estimate_enabled(int32_t technique, int32_t current_entries);

// Layer choices of a derived surface: 0 none, 1 outer gap edge, 2 outer
// edge, 3 inner edge, 4 inner gap edge (a larger item lies further inside).
// True when the inner choice `chosen` would not lie inside outer choice
// `outer`, or the outer choice `chosen` not outside inner choice `inner`.
bool thickness_inner_layer_refused(int32_t chosen, int32_t outer);
bool thickness_outer_layer_refused(int32_t chosen, int32_t inner);
extern const wchar_t* const THICKNESS_INNER_LAYER_WARNING;
extern const wchar_t* const THICKNESS_OUTER_LAYER_WARNING;

// The two surface lists: "Current surface:" is "(none)" then every object
// holding a surface, each entry carrying its object (-1 for "(none)");
// "Alternate surface:" is every object by position.
struct thickness_surface_lists {
  std::vector<wxString> current_names, alternate_names;
  std::vector<int32_t> current_objects;
  int32_t current_selection = 0;
  int32_t alternate_selection = 0;
  // The current object lost its surface: RES_THICKNESS_SURF becomes -1.
  bool surface_lost = false;
};

// Lists for objects 0 to names.size() - 1. The current entry is found again
// by its object (current_object, -1 for none), never by its position, so the
// list always shows the surface the commands act on. previous_alternate is
// kept when still in range, else the first object is taken.
thickness_surface_lists thickness_lists(const std::vector<wxString>& names,
                                        const std::vector<bool>& has_surface,
                                        int32_t current_object, int32_t previous_alternate);

// Why "Create surface in alternate" stops before building.
enum class thickness_create_check {
  go,
  nothing,         // no layer chosen, or no current surface: silently
  same_object,     // the destination is the source: an error dialog
  empty_source,    // no surface, points or triangles: silently
  not_mapped,      // a warning
  already_derived  // a warning
};
struct thickness_create_input {
  int32_t destination = -1, source = -1;
  int32_t inner = 0, outer = 0;
  bool source_surface = false;  // holding points and triangles
  bool mapped = false;          // the thickness and offset arrays present
  int32_t source_of_source = -1;
};
thickness_create_check thickness_check_create(const thickness_create_input& in);
// The warning or error text of a refusal; empty for the silent ones.
wxString thickness_create_refusal_text(thickness_create_check check);
extern const wchar_t* const THICKNESS_CREATE_SAME_CAPTION;
extern const wchar_t* const THICKNESS_CREATE_OVERWRITE_QUESTION;
