// What the image location dialog shows, kept whether or not the dialog has
// been made: its change procedure keeps the model from the moment the main
// window is made, and the dialog, made then or later, only shows it; with
// the probe calibration that manual locations put aside. Nothing here needs
// a window.
#pragma once

#include <cstdint>
#include <vector>

#include <wx/string.h>

class base_res_t;

// An image side in whole millimetres, as the size sliders show it (5..1000).
int32_t location_side_mm(int32_t pixels, double scale);
// A length as the spacing and pixel size fields show it.
wxString location_field_text(double mm);

// The most the size sliders (an image side) and the span slider (the whole
// sweep, either way) hold, in millimetres.
constexpr int32_t kLocationSideMaxMm = 1000, kLocationSpanMaxMm = 1000;
// The smallest pixel size and frame spacing (mm, either sign) that the
// fields take: the last of their four decimals. Nothing this program images
// has pixels below 0.1 micrometres.
constexpr double kLocationFieldMinMm = 0.0001;
// The largest pixel size (mm) whose image the size sliders still hold: the
// longer side at most kLocationSideMaxMm. 0 without an image.
double location_max_pixel_size(int32_t width, int32_t height);
// The largest frame spacing (mm, either sign) whose sweep over the frames
// the span slider still holds; one frame counts as one step.
double location_max_spacing(int32_t frames);

class location_model {
 public:
  // The settings the change procedure follows.
  static std::vector<base_res_t*> watched();

  // As the dialog starts: the settings now, the reset button hidden.
  location_model();
  // The change procedure: what follows the settings changed in this flush.
  void update();

  // The two information lines and whether each reads as usable.
  wxString location_info, size_info;
  bool location_info_enabled = false, size_info_enabled = false;
  // The axis choices' selections and the sliders' positions.
  int translate = 0, rotate = 0;
  int32_t span = 0, angle = 0, radius = 0, width = 0, height = 0;
  // The frame spacing and pixel size fields.
  wxString spacing, pixel_size;
  // Whether the location and size may be changed; whether the span, and the
  // angle and offset, apply to the chosen axes.
  bool allowed = false, span_enabled = false, turn_enabled = false;
  // "Change location and size" or "Reset to original values", shown for
  // locations that came from the data files.
  bool manual_shown = false;
  wxString manual_label;

  // The probe calibration (RES_XTRANS .. RES_ROLL) that manual locations
  // replaced, put back with the file locations; forgotten with new data.
  bool calibration_kept = false;
  double kept_calibration[6] = {};

 private:
  void set_info();
  void set_enabling();
};
