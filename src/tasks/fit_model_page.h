// The Fit shape model task page: loading the shape model, placing it on the
// landmarks, taking data points from an object, registering the model to
// them, and mapping the fitted model back into objects. The page's controls
// hold the settings; before each operation they are copied into the model's
// page values, which the operations read, and what the operations change
// there (the search range and its label) comes back to the controls.
#pragma once

#include "tasks/task_page.h"

class fit_model;
class wxButton;
class wxChoice;
class wxCommandEvent;
class wxRadioBox;
class wxScrollEvent;
class wxSlider;
class wxStaticText;

class fit_model_page final : public task_page {
 public:
  fit_model_page(wxNotebook* notebook, task_page_host& host);

  // The change procedure: object choices, undefined landmarks, the
  // registration type for the loaded model and the sub-structure button.
  void update();
  // The controls into the model's page values, and the search range back.
  void controls_to_model() const;
  void model_to_controls();

  // --- commands
  void OnSSMLoadModel(wxCommandEvent& event);
  void OnSSMFitLandmarks(wxCommandEvent& event);
  void OnSSMDoICP(wxCommandEvent& event);
  void OnSSMSearchRange(wxScrollEvent& event);
  void OnSSMDisplayCompounding(wxScrollEvent& event);
  void OnSSMMapPoints(wxCommandEvent& event);
  void OnSSMMapContours(wxCommandEvent& event);
  void OnSSMMapSurface(wxCommandEvent& event);
  void OnSSMRegistrationType(wxCommandEvent& event);
  void OnSSMInterpolateSubstructure(wxCommandEvent& event);

  // --- controls
  wxStaticText *model_name = nullptr, *undefined_landmarks = nullptr;
  wxStaticText *flexibility_label = nullptr, *search_range_label = nullptr;
  wxButton *load = nullptr, *fit_landmarks = nullptr, *map_points = nullptr, *start = nullptr;
  wxButton *map_contours = nullptr, *map_surface = nullptr, *interpolate = nullptr;
  wxChoice *points_from = nullptr, *contours_to = nullptr;
  wxRadioBox *match_side = nullptr, *registration_type = nullptr, *frames = nullptr;
  wxSlider *iterations = nullptr, *flexibility = nullptr, *landmark_weighting = nullptr;
  wxSlider *search_range = nullptr, *display_compounding = nullptr;
  wxSlider *every_frames = nullptr, *contour_accuracy = nullptr;

 private:
  void build_controls() override;
  // The flexibility slider's range for the registration type selected.
  void set_flexibility_range();
  // The selected object of "Contours to:", or -1.
  int contours_target() const;
};

// Gives the slider the range 0 to maximum: the minimum first, keeping the
// old maximum, then the maximum.
void set_slider_range_from_zero(wxSlider* slider, int maximum);
