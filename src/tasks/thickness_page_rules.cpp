/*
 * Turns what is typed or chosen on a page into stored values, enabled states, list contents and
 * refusals, as plain functions that keep no state between calls. Field text goes through
 * thickness_field_value into storage and comes back through thickness_field_text, with blurs
 * converted by the same factor both ways. A value arriving as text for a named setting is instead
 * checked against a constant table of ranges, and the answer is either an empty string or a full
 * sentence. Creating a derived surface takes two steps: thickness_check_create picks the reason,
 * then thickness_create_refusal_text words it.
 */
#include "tasks/thickness_page_rules.h"

#include <cmath>

#include "thickness/thickness_technique.h"

// A namespace-scope const is local to its file unless first declared extern; the header's
// declarations give these texts external linkage, so the include must stay.
const wchar_t* const THICKNESS_INNER_LAYER_WARNING = L"Inner layer must be inside outer layer";
const wchar_t* const THICKNESS_OUTER_LAYER_WARNING = L"Outer layer must be outside inner layer";
const wchar_t* const THICKNESS_CREATE_SAME_CAPTION = L"Invalid Destination Object";
const wchar_t* const THICKNESS_CREATE_OVERWRITE_QUESTION =
    L" The current object is not empty.\n Creating a surface here will overwrite the current "
    L"object.\n Select OK to proceed and overwrite.";

// *given starts false and becomes true just before the last return, so each early return reports
// "not given". A typed blur of 2.3548 divides by 23.548 and is stored as 0.1.
double thickness_field_value(const wxString& text, bool blur, bool* given) {
  if (given) *given = false;
  wxString trimmed = text;
  trimmed.Trim(true).Trim(false);
  double v = 0.0;
  // ToCDouble expects a decimal point whatever the user's locale and fails on trailing characters,
  // so "12 HU" counts as no value.
  if (trimmed.empty() || !trimmed.ToCDouble(&v) || !std::isfinite(v)) return kThicknessNoValue;
  if (blur) {
    if (v <= 0.0) return kThicknessNoValue;
    v /= THICKNESS_FWHM_PER_SIGMA;
  }
  if (given) *given = true;
  return v;
}

// The text is rounded, so reading it back need not restore the stored value: a blur of 0.1 shows
// as "2.35", which reads back as about 0.0998.
wxString thickness_field_text(double value, bool blur) {
  if (value == kThicknessNoValue) return wxString();
  return blur ? wxString::Format(L"%.2lf", value * THICKNESS_FWHM_PER_SIGMA)
              : wxString::Format(L"%.0lf", value);
}

// Truncation drops a part of a millimetre: 0.57 cm gives 5. The result is not clamped to the
// slider's range.
int32_t thickness_line_slider(double line_cm) { return int32_t(std::trunc(line_cm * 10.0)); }

// Manual (0) leaves all five fields usable, 3 the cortical density alone, 4 and 5 that density and
// both blurs; the remaining techniques lock them all.
bool thickness_field_enabled(int32_t technique, int32_t field) {
  switch (technique) {
    case 0:
      return true;
    case 3:
      return field == field_cortical_density;
    case 4:
    case 5:
      return field == field_cortical_density || thickness_field_is_blur(field);
    default:
      return false;
  }
}

// The count includes the "(none)" entry, so one entry means that there is no surface.
bool thickness_estimate_enabled(int32_t technique, int32_t current_entries) {
  const bool takes_density = technique == 0 || (technique >= 3 && technique <= 6);
  return takes_density && current_entries > 1;
}

// Item numbers grow inwards, so inner 3 with outer 2 passes while 2 with 3, or 2 with 2, is
// refused. A 0 on either side means no layer and is never refused.
bool thickness_inner_layer_refused(int32_t chosen, int32_t outer) {
  return chosen > 0 && outer > 0 && chosen <= outer;
}

// The mirror of the inner test, for when the outer choice is the one being changed; equal layers
// are refused here too.
bool thickness_outer_layer_refused(int32_t chosen, int32_t inner) {
  return chosen > 0 && inner > 0 && chosen >= inner;
}

// With surfaces in objects 0 and 2 of three and object 2 current, current_objects is {-1, 0, 2}
// and current_selection is 2, while the alternate list holds all three.
thickness_surface_lists thickness_lists(const std::vector<wxString>& names,
                                        const std::vector<bool>& has_surface,
                                        int32_t current_object, int32_t previous_alternate) {
  thickness_surface_lists l;
  l.current_names.push_back(L"(none)");
  l.current_objects.push_back(-1);
  for (size_t i = 0; i < names.size(); ++i) {
    l.alternate_names.push_back(names[i]);
    // A has_surface shorter than names counts the remaining objects as having no surface.
    if (i < has_surface.size() && has_surface[i]) {
      // The size before the push is the index that the new entry is about to take, so this must
      // come first.
      if (int32_t(i) == current_object) l.current_selection = int32_t(l.current_names.size());
      l.current_names.push_back(names[i]);
      l.current_objects.push_back(int32_t(i));
    }
  }
  // Entry 0 is "(none)", so a selection still at 0 means that the current object was not among
  // those listed.
  l.surface_lost = current_object != -1 && l.current_selection == 0;
  const bool keep = previous_alternate >= 0 && previous_alternate < int32_t(l.alternate_names.size());
  l.alternate_selection = keep ? previous_alternate : 0;
  return l;
}

// The first failing test decides, so the order sets which message appears. Unset positions are
// sorted out before the comparison, or source and destination both at -1 would be reported as the
// same object.
thickness_create_check thickness_check_create(const thickness_create_input& in) {
  if (in.inner == 0 && in.outer == 0) return thickness_create_check::nothing;
  if (in.source < 0 || in.destination < 0) return thickness_create_check::nothing;
  if (in.destination == in.source) return thickness_create_check::same_object;
  if (!in.source_surface) return thickness_create_check::empty_source;
  if (!in.mapped) return thickness_create_check::not_mapped;
  if (in.source_of_source != -1) return thickness_create_check::already_derived;
  return thickness_create_check::go;
}

wxString thickness_create_refusal_text(thickness_create_check check) {
  switch (check) {
    case thickness_create_check::same_object:
      return L"Cannot create cortical layer object in same object position as original surface.";
    case thickness_create_check::not_mapped:
      return L" There are no mapped thickness values for this surface.";
    case thickness_create_check::already_derived:
      return L" You can't create a new derived surface from a surface which is already derived "
             L"from another.\n Try exporting this surface first then re-loading it to another "
             L"object.";
    default:
      return wxString();
  }
}

namespace {

// What the page's control can hold for one setting.
struct setting_range {
  const wchar_t* name;
  const wchar_t* meaning;  // the setting and its unit, as the refusal says it
  bool whole;              // whole numbers only
  // Both limits belong to the range unless lowest_excluded is set.
  double lowest, highest;
  bool lowest_excluded;    // above lowest, not at it
  bool may_be_unset;       // kThicknessNoValue (not given) too
};

// The table is static, so the returned pointer stays valid after the call. Names must match in
// full, and nullptr means that the setting has no range here.
const setting_range* find_setting_range(const wxString& name) {
  constexpr double any = 1e300;
  static const setting_range ranges[] = {
      {L"RES_THICKNESS_LINE", L"the line length in cm (the page's \"Line length (mm)\" / 10), from 0.1 to 10", false,
       kThicknessLineSliderMin / 10.0, kThicknessLineSliderMax / 10.0, false, false},
      {L"RES_THICKNESS_WIDTH", L"the line width in pixels, a whole number from 0 to 50", true, kThicknessWidthMin,
       kThicknessWidthMax, false, false},
      {L"RES_THICKNESS_TYPE", L"the technique, a whole number from 0 (\"Manual\") to 8 (\"Offset\")", true, 0,
       kThicknessTechniques - 1, false, false},
      {L"RES_THICKNESS_MAP_DIRECTION", L"the map direction, a whole number from 0 (\"Normal\") to 3 (\"Nearest\")",
       true, 0, kThicknessMapDirections - 1, false, false},
      {L"RES_THICKNESS_CREATE_OUTER", L"the outer layer, a whole number from 0 (\"None\") to 4 (\"Inner gap edge\")",
       true, 0, kThicknessLayerChoices - 1, false, false},
      {L"RES_THICKNESS_CREATE_INNER", L"the inner layer, a whole number from 0 (\"None\") to 4 (\"Inner gap edge\")",
       true, 0, kThicknessLayerChoices - 1, false, false},
      {L"RES_THICKNESS_A", L"the outer density in the data's units (HU), a number, or 1e10 for not given", false,
       -any, any, false, true},
      {L"RES_THICKNESS_B", L"the cortical density in the data's units (HU), a number, or 1e10 for not given", false,
       -any, any, false, true},
      {L"RES_THICKNESS_C", L"the inner density in the data's units (HU), a number, or 1e10 for not given", false,
       -any, any, false, true},
      {L"RES_THICKNESS_GAUSS",
       L"the in-plane blur as a Gaussian standard deviation in cm (the page's \"In-plane FWHM (mm)\" / 23.548), "
       L"above 0, or 1e10 for not given",
       false, 0, any, true, true},
      {L"RES_THICKNESS_RECT",
       L"the out-of-plane blur as a Gaussian standard deviation in cm (the page's \"Out-plane FWHM (mm)\" / "
       L"23.548), 0 or above, or 1e10 for not given",
       false, 0, any, false, true},
  };
  for (const setting_range& r : ranges)
    if (name == r.name) return &r;
  return nullptr;
}

}  // namespace

// An unknown name gives the same empty answer as an accepted value. For the width, "60" yields
// "RES_THICKNESS_WIDTH is the line width in pixels, a whole number from 0 to 50: 60 is not one."
wxString thickness_setting_refusal(const wxString& name, const wxString& value) {
  const setting_range* r = find_setting_range(name);
  if (!r) return wxString();
  wxString text = value;
  text.Trim(true).Trim(false);
  double v = 0.0;
  bool read = false;
  if (r->whole) {
    long whole = 0;
    // Base 10 is fixed so that a leading zero does not mean octal; "2.0" fails because the whole
    // text must be an integer.
    read = text.ToLong(&whole, 10);
    v = double(whole);
  } else {
    read = text.ToCDouble(&v) && std::isfinite(v);
  }
  // A text that could not be read is outside whatever v holds. A value of 0 is refused for
  // RES_THICKNESS_GAUSS, whose lowest is excluded, but accepted for RES_THICKNESS_RECT.
  const bool inside = read && ((r->may_be_unset && v == kThicknessNoValue) ||
                               ((r->lowest_excluded ? v > r->lowest : v >= r->lowest) && v <= r->highest));
  if (inside) return wxString();
  return name + L" is " + r->meaning + L": " + (text.empty() ? wxString(L"an empty value") : text) +
         L" is not one.";
}
