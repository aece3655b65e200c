// The Fit shape model task page: loading the shape model, placing it on the
// landmarks, taking data points from an object, registering the model to
// them, and mapping the fitted model back into objects. The page's model
// holds the settings; each operation is given them, and what it changes
// there (the search range and its label) comes back to the page's model.
#pragma once

#include "tasks/fit_model_page_model.h"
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

  // What the page shows, whether or not its controls are built yet.
  const fit_model_page_model& model() const { return model_; }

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
  void show_model() override;
  // The fields as the user left them, into the page's model.
  void take_fields();
  // The page's settings handed to the shape model before an operation, and
  // what the operation changed taken back after it.
  void give_settings();
  void take_back();
  // The object of "Contours to:", or -1.
  int contours_target() const;

  fit_model_page_model model_;
};

// Gives the slider the range 0 to maximum: the minimum first, keeping the
// old maximum, then the maximum.
void set_slider_range_from_zero(wxSlider* slider, int maximum);
