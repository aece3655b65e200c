/*
 * Works out what the image display dialog shows, without touching a control. The constructor takes
 * starting values from the resources, and update renews the parts whose resources changed in the
 * flush. Both rely on the free functions here, which turn resource values into slider ranges,
 * positions, texts and enabled states. In update the slider ranges must be renewed before the
 * positions, since these are clamped to them.
 */
#include "settings/image_display_model.h"

#include <algorithm>
#include <cmath>

#include "medical/dicom_utility.h"
#include "registry/resource_table.h"

namespace {

// Keeps a slider bound well inside what a slider's integers can hold.
int32_t display_model_bound(double v) {
  // Not-a-number is not less than 0 and so ends at the upper bound. The clamping comes before the
  // cast, because converting a double that does not fit the integer is undefined.
  if (!std::isfinite(v)) return int32_t(v < 0 ? -kCalibratedMost : kCalibratedMost);
  return int32_t(std::max(-kCalibratedMost, std::min(kCalibratedMost, std::trunc(v))));
}

wxString display_model_range_label(const wxString& units) {
  return wxString::Format(L"from %s to display brightness : ", units);
}

}  // namespace

// Data that is not DICOM, or is 8-bit, gets the byte range whatever its units say; HU and GY have
// fixed ranges, and only other units use the multiplier and offset.
window_slider_ranges window_ranges(bool buf_dicom, bool data_8bit, const wxString& units, double hum, double hub) {
  if (!buf_dicom || data_8bit) return {0, 255, 1, 255};
  if (units == L"HU") return {-1000, 3000, 1, 4000};
  if (units == L"GY") return {0, 100, 1, 100};
  const double top = hum * kRawTop + hub;
  window_slider_ranges r{display_model_bound(hub), display_model_bound(top), 1, display_model_bound(top - hub)};
  // Keeps the high end above the low end. If the whole raw range spans less than one unit from an
  // offset of 0, both high ends truncate to 0, and the ranges become 0 to 1 for the centre and 1
  // to 2 for the width.
  if (r.centre_high <= r.centre_low) r.centre_high = r.centre_low + 1;
  if (r.width_high <= r.width_low) r.width_high = r.width_low + 1;
  return r;
}

int32_t window_slider_position(double value, int32_t low, int32_t high) {
  if (!(value >= low)) return low;  // also a value that is not a number
  if (value > high) return high;
  // Drops the fraction towards zero: 40.7 gives 40 and -40.7 gives -40.
  return int32_t(std::trunc(value));
}

display_enabling display_controls_enabled(bool buf_dicom, bool data_8bit, bool cmap_labels,
                                          const wxString& value_units, const wxString& units) {
  const bool windowed = buf_dicom && !data_8bit && !cmap_labels;
  const bool uncalibrated = value_units == L"??";
  return {!cmap_labels && uncalibrated, windowed && uncalibrated, windowed, windowed && units == L"HU"};
}

// Adds decimals until the text reads back close enough. With a tolerance of 0.001, 0.12345 fails
// at three decimals, being off by 0.00045 where 0.00012 is allowed, and passes at four. For 0 the
// allowed error is 0, which the first text meets exactly.
wxString conversion_field_text(double value, int decimals, double tolerance) {
  for (int d = decimals; d <= 15; ++d) {
    const wxString text = wxString::FromCDouble(value, d);
    double back = 0;
    if (text.ToCDouble(&back) && std::fabs(back - value) <= tolerance * std::fabs(value)) return text;
  }
  return wxString::FromCDouble(value);
}

wxString bmd_equation_text(double offset, double scale) {
  // The offset is negated and printed with its sign, so an offset of 12.5 reads "HU -12.500" and
  // one of -5 reads "HU +5.000".
  return wxString::Format(L" = ( HU %+.3lf ) / %.3lf", -offset, scale);
}

// These are the resources that update tests; a new test there needs its resource here too.
std::vector<base_res_t*> image_display_model::watched() {
  resource_table_t& t = rt();
  return {t.RES_DICOM_UNITS,      t.RES_DICOM_HUM,        t.RES_DICOM_HUB,         t.RES_DICOM_WIN_CENTRE,
          t.RES_DICOM_WIN_WIDTH,  t.RES_DICOM_BMD_SCALE,  t.RES_DICOM_BMD_OFFSET,  t.RES_DICOM_BMD_PHANTOM,
          t.RES_DICOM_FILTER,     t.RES_DICOM_FILTER_Z,   t.RES_BUF_FRAMES,        t.RES_CMAP_LABELS};
}

// The label above the window sliders names the units only once they change.
image_display_model::image_display_model() {
  resource_table_t& t = rt();
  units = t.RES_DICOM_UNITS->read();
  hum = conversion_field_text(t.RES_DICOM_HUM->read(), 3);
  hub = conversion_field_text(t.RES_DICOM_HUB->read(), 0);
  range_label = L"from HU to display brightness:";
  equation = bmd_equation_text(t.RES_DICOM_BMD_OFFSET->read(), t.RES_DICOM_BMD_SCALE->read());
  phantom = t.RES_DICOM_BMD_PHANTOM->read() + L" phantom.";
  // The ranges start as those for HU, whatever the data. They are replaced at the first update in
  // which the units, multiplier, offset or RES_BUF_FRAMES changed.
  centre = {window_slider_position(t.RES_DICOM_WIN_CENTRE->read(), -1000, 3000), -1000, 3000};
  width = {window_slider_position(t.RES_DICOM_WIN_WIDTH->read(), 1, 4000), 1, 4000};
  filter = {window_slider_position(t.RES_DICOM_FILTER->read(), 0, 40), 0, 40};
  filter_z = {window_slider_position(t.RES_DICOM_FILTER_Z->read(), 0, 40), 0, 40};
}

void image_display_model::update() {
  resource_table_t& t = rt();
  auto changed = [](const base_res_t* r) { return r->changed_in_flush(); };
  const wxString u = t.RES_DICOM_UNITS->read();
  if (changed(t.RES_DICOM_UNITS)) {
    units = u;
    range_label = display_model_range_label(u);
  }
  const bool ranges = changed(t.RES_DICOM_UNITS) || changed(t.RES_DICOM_HUM) || changed(t.RES_DICOM_HUB) ||
                      changed(t.RES_BUF_FRAMES);
  if (ranges) {
    const window_slider_ranges r = window_ranges(t.RES_BUF_DICOM->read(), dicom_utility::loaded().data_8bit, u,
                                                 t.RES_DICOM_HUM->read(), t.RES_DICOM_HUB->read());
    centre.low = r.centre_low;
    centre.high = r.centre_high;
    width.low = r.width_low;
    width.high = r.width_high;
  }
  // New ranges also renew the positions, even if width and centre did not change, because the old
  // position may lie outside the new range. The stored value is used, so one clamped earlier can
  // come back when the range widens.
  if (ranges || changed(t.RES_DICOM_WIN_WIDTH))
    width.value = window_slider_position(t.RES_DICOM_WIN_WIDTH->read(), width.low, width.high);
  if (ranges || changed(t.RES_DICOM_WIN_CENTRE))
    centre.value = window_slider_position(t.RES_DICOM_WIN_CENTRE->read(), centre.low, centre.high);
  if (changed(t.RES_DICOM_HUM) || changed(t.RES_DICOM_HUB)) {
    hum = conversion_field_text(t.RES_DICOM_HUM->read(), 3);
    hub = conversion_field_text(t.RES_DICOM_HUB->read(), 0);
  }
  if (changed(t.RES_DICOM_FILTER)) filter.value = window_slider_position(t.RES_DICOM_FILTER->read(), 0, 40);
  if (changed(t.RES_DICOM_FILTER_Z)) filter_z.value = window_slider_position(t.RES_DICOM_FILTER_Z->read(), 0, 40);
  if (changed(t.RES_DICOM_BMD_PHANTOM) || changed(t.RES_DICOM_BMD_SCALE) || changed(t.RES_DICOM_BMD_OFFSET)) {
    phantom = t.RES_DICOM_BMD_PHANTOM->read() + L" phantom.";
    equation = bmd_equation_text(t.RES_DICOM_BMD_OFFSET->read(), t.RES_DICOM_BMD_SCALE->read());
  }
  if (changed(t.RES_BUF_FRAMES) || changed(t.RES_CMAP_LABELS))
    enabled = display_controls_enabled(t.RES_BUF_DICOM->read(), dicom_utility::loaded().data_8bit,
                                       t.RES_CMAP_LABELS->read(), dicom_utility::loaded().value_units, u);
}
