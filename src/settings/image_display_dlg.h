// The image display dialog: how raw 16-bit values become calibrated values
// (multiplier, offset, units), the display window over them, the equation
// from HU to bone mineral density with its phantom, and the smoothing of the
// raw data within and across images.
#pragma once

#include "settings/image_display_model.h"
#include "settings/settings_dialog.h"

class wxButton;
class wxCommandEvent;
class wxScrollEvent;
class wxSlider;
class wxStaticText;
class wxTextCtrl;

class image_display_dlg final : public settings_dialog {
 public:
  using model_type = image_display_model;
  // Builds the controls and shows model, which outlives the dialog.
  image_display_dlg(wxWindow* parent, settings_host& host, image_display_model& model);

  // Puts the model into the controls.
  void show_model();

  void OnDICOMUnits(wxCommandEvent& event);
  // Calibrate for BMD.
  void OnCalibrate(wxCommandEvent& event);
  void OnDICOMHum(wxCommandEvent& event);
  void OnDICOMHub(wxCommandEvent& event);
  void OnDICOMWinCentre(wxScrollEvent& event);
  void OnDICOMWinWidth(wxScrollEvent& event);
  void OnDICOMFilter(wxScrollEvent& event);
  void OnDICOMFilterZ(wxScrollEvent& event);

  // --- controls
  wxTextCtrl *units = nullptr, *hum = nullptr, *hub = nullptr;
  wxStaticText *range_label = nullptr, *equation = nullptr, *phantom = nullptr;
  wxSlider *centre = nullptr, *width = nullptr, *filter = nullptr, *filter_z = nullptr;
  wxButton* calibrate = nullptr;

 private:
  image_display_model& model_;
};

// Calibrates the loaded data to bone mineral density from the landmarks at
// the ends of a phantom and writes the equation; failures and the report go
// to the log (and, in a script run, failures to the script's messages).
void calibrate_bone_density();
