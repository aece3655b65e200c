// What the Thickness page shows, free of its windows: the settings as last
// read, the five fields' texts, the two surface lists and which controls may
// be used. The page's change procedure and handlers change it; its controls,
// made at once or later, only show it.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <wx/string.h>

#include "tasks/thickness_page_rules.h"

// The settings the page's sliders, check boxes and choices show.
struct thickness_shown_settings {
  int32_t line_slider = 0;  // tenths of a cm
  int32_t width = 0;        // half-width in pixels
  double width_mm = 0;      // the full width in mm, in the slider's label
  bool reverse = false;
  int32_t technique = 0;
  static constexpr int kModelOptions = 9;
  std::array<bool, kModelOptions> options{};
  int32_t map_direction = 0, create_outer = 0, create_inner = 0;
  bool create_caps = false;
};

// The buttons of the mapping box, and the alternate surface's choice, that a
// current surface makes usable.
enum thickness_mapping_control : int32_t {
  mapping_map,
  mapping_compare,
  mapping_save,
  mapping_load,
  mapping_alternate,
  mapping_create,
  mapping_control_count
};

struct thickness_page_model {
  thickness_shown_settings settings;
  // The density units the field labels show: those of the last frames loaded.
  wxString units = L"HU";
  // Each field's text and whether it shows a given value (else a found one,
  // on grey, or nothing); whether the technique lets it be typed in.
  std::array<wxString, thickness_field_count> field_text;
  std::array<bool, thickness_field_count> field_given{};
  std::array<bool, thickness_field_count> field_enabled{};
  bool options_enabled = false;  // the nine model options: Manual only
  // "Current surface:" ("(none)" and each object with a surface, with its
  // object) and "Alternate surface:" (every object), with their selections.
  std::vector<wxString> current_names{L"(none)"}, alternate_names;
  std::vector<int32_t> current_objects{-1};
  int32_t current_selection = 0, alternate_selection = -1;
  // "Current surface:" and "Map direction:" are usable: a surface exists.
  bool lists_enabled = false;
  std::array<bool, mapping_control_count> mapping_enabled{};
  bool estimate_enabled = false, convert_enabled = false;

  // A field's label, in the units of the densities.
  wxString field_label(int32_t field) const;
  // The technique in force: which fields and options may be changed.
  void set_technique(int32_t technique);
  // The fields' texts from the stored values; found holds the engine's
  // results (outer, cortical, inner density, blur twice), null without.
  void set_fields(const std::array<double, thickness_field_count>& stored, const double* found);
  // The surface lists rebuilt (thickness_lists); the mapping controls follow
  // whether a current surface is chosen.
  void set_lists(const thickness_surface_lists& lists, int32_t technique);
  // The user chose the entry at position in "Current surface:": its object,
  // -1 for "(none)" or a position out of range.
  int32_t choose_current(int position);
  // The mapping ran (and gave results to save and derive from).
  void mapped();
};
