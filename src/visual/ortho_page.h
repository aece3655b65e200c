// The Ortho page: reslice planes 2 (left, centre view) and 1 (right, corner
// view) on the current frame, each moved by its own grids, their slab,
// compounding, accuracy and cropping set together, and their images saved.
// What it shows lives in its model, which its procedure updates; its
// controls, built when first shown, show the model.
#pragma once

#include "visual/reslice_controls.h"
#include "visual/visual_page.h"

class trackgrid;
class trackzgrid;
class wxCheckBox;
class wxChoice;
class wxCommandEvent;
class wxRadioBox;
class wxScrollEvent;
class wxSlider;
class wxStaticText;

class ortho_page final : public visual_panel, public reslice_display_controls {
 public:
  ortho_page(wxNotebook* notebook, int unit);

  // The change procedure: planes and thickness on new frames, opacity, crop
  // list.
  void update();
  const reslice_display_model& model() const { return model_; }

  // --- commands
  void OnOrthoThickness(wxScrollEvent& event);
  void OnOrthoOpacity(wxScrollEvent& event);
  void OnOrthoCompounding(wxCommandEvent& event);
  void OnOrthoFaster(wxCommandEvent& event);
  void OnOrthoCropSurface(wxCommandEvent& event);
  void OnOrthoShowOutside(wxCommandEvent& event);
  void OnOrthoCentreFrame(wxCommandEvent& event);
  void OnOrthoSaveLeft(wxCommandEvent& event);
  void OnOrthoSaveRight(wxCommandEvent& event);

  trackgrid* move_left = nullptr;
  trackgrid* move_right = nullptr;
  trackzgrid* offset_left = nullptr;
  trackzgrid* offset_right = nullptr;
  wxChoice* crop = nullptr;
  wxCheckBox* show_outside = nullptr;

 private:
  void build_controls() override;
  void show_model() override;

  int unit_;
  reslice_display_model model_;
};
