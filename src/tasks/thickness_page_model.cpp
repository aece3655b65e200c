/*
 * Works out what the page shows and which controls can be used, without touching a window.
 * Technique, stored values and surface lists each come in through their own setter, which
 * overwrites the flags that depend on them. Choosing a surface or finishing a mapping then adjusts
 * the mapping controls alone.
 */
#include "tasks/thickness_page_model.h"

#include "thickness/thickness_technique.h"

wxString thickness_page_model::field_label(int32_t field) const {
  static const wchar_t* const kNames[thickness_field_count] = {
      L"Outer density (%s)", L"Cortical density (%s)", L"Inner density (%s)", L"In-plane FWHM (mm)",
      L"Out-plane FWHM (mm)"};
  // Blur labels hold no %s, so they bypass Format; with units "HU", field 0 reads "Outer density
  // (HU)".
  return thickness_field_is_blur(field) ? wxString(kNames[field]) : wxString::Format(kNames[field], units);
}

void thickness_page_model::set_technique(int32_t technique) {
  settings.technique = technique;
  for (int32_t f = 0; f < thickness_field_count; ++f) field_enabled[size_t(f)] = thickness_field_enabled(technique, f);
  options_enabled = technique == thickness_manual;
  if (technique != thickness_manual) convert_enabled = false;
  // Depends on the technique and the list length alike, so set_lists recomputes it too.
  estimate_enabled = thickness_estimate_enabled(technique, int32_t(current_names.size()));
}

void thickness_page_model::set_fields(const std::array<double, thickness_field_count>& stored,
                                      const double* found) {
  for (int32_t f = 0; f < thickness_field_count; ++f) {
    const bool blur = thickness_field_is_blur(f);
    const double v = stored[size_t(f)];
    // Only the exact marker kThicknessNoValue means not given; a stored 0 still counts as given
    // and hides the found result.
    field_given[size_t(f)] = v != kThicknessNoValue;
    field_text[size_t(f)] = field_given[size_t(f)] ? thickness_field_text(v, blur)
                            : found                 ? thickness_field_text(found[f], blur)
                                                    : wxString();
  }
}

void thickness_page_model::set_lists(const thickness_surface_lists& l, int32_t technique) {
  current_names = l.current_names;
  alternate_names = l.alternate_names;
  current_objects = l.current_objects;
  current_selection = l.current_selection;
  alternate_selection = l.alternate_names.empty() ? -1 : l.alternate_selection;
  convert_enabled = false;
  // "(none)" takes one entry, so two names mean one real surface.
  lists_enabled = current_names.size() > 1;
  estimate_enabled = thickness_estimate_enabled(technique, int32_t(current_names.size()));
  mapping_enabled.fill(current_selection >= 1);
}

int32_t thickness_page_model::choose_current(int position) {
  // Testing for a negative position first keeps the cast to size_t from wrapping.
  const bool listed = position >= 0 && size_t(position) < current_objects.size();
  if (listed) current_selection = position;
  const int32_t object = listed ? current_objects[size_t(position)] : -1;
  mapping_enabled.fill(object != -1);
  return object;
}

void thickness_page_model::mapped() {
  for (thickness_mapping_control c : {mapping_save, mapping_alternate, mapping_create}) mapping_enabled[c] = true;
}
