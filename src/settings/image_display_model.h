// What the image display dialog shows, kept whether or not the dialog has
// been made: its change procedure keeps the model from the moment the main
// window is made, and the dialog, made then or later, only shows it. The
// rules it follows (slider ranges, enabling, the equation's text) are here
// too. Nothing here needs a window.
#pragma once

#include <cstdint>
#include <vector>

#include <wx/string.h>

class base_res_t;

// The most a calibrated value may be either way: the window sliders'
// integers stop there. A multiplier and offset that take the raw range
// 0..65535 beyond it are refused.
constexpr double kCalibratedMost = 1e9;
constexpr double kRawTop = 65535.0;

// Ranges of the window centre and width sliders for the loaded data.
struct window_slider_ranges {
  int32_t centre_low, centre_high, width_low, width_high;
};
// 0..255 for 8-bit or non-medical data, fixed ranges for HU and GY, else
// the raw range 0..65535 taken through the conversion. The ranges are
// computed in double precision, kept within what a slider can hold, and
// never inverted or empty.
window_slider_ranges window_ranges(bool buf_dicom, bool data_8bit, const wxString& units, double hum, double hub);

// The slider position that shows value: the range's nearest end when the
// value lies outside it, else the value truncated.
int32_t window_slider_position(double value, int32_t low, int32_t high);

// Which controls the loaded data lets the user change.
struct display_enabling {
  bool units, conversion, sliders, calibrate;
};
display_enabling display_controls_enabled(bool buf_dicom, bool data_8bit, bool cmap_labels,
                                          const wxString& value_units, const wxString& units);

// A multiplier or offset as its field shows it: at least `decimals`
// decimals, and as many more as the value in use needs to read back within
// `tolerance` of itself, relative (0.0004 is not "0.000").
wxString conversion_field_text(double value, int decimals, double tolerance = 1e-12);

// The equation label for a BMD offset and scale.
wxString bmd_equation_text(double offset, double scale);

// A slider's position and range.
struct slider_state {
  int32_t value, low, high;
};

class image_display_model {
 public:
  // The settings the change procedure follows.
  static std::vector<base_res_t*> watched();

  // As the dialog starts: the settings now, the sliders on their first
  // ranges, the controls that change settings disabled until data come.
  image_display_model();
  // The change procedure: what follows the settings changed in this flush.
  void update();

  // The text fields: units, multiplier and offset.
  wxString units, hum, hub;
  wxString range_label, equation, phantom;
  slider_state centre, width, filter, filter_z;
  display_enabling enabled{};
};
