// The Volume page: the 3D view's volume rendering set up by display quality,
// four appearance sliders, ten colour-mapping rows (loaded from and saved to
// volume-property files) and cropping to a box, to reslice plane 0, to a
// sphere about a landmark or to a surface. The page writes resources and its
// model; its change procedure updates the model and raises the one event
// that the 3D view rebuilds or repaints by. Its controls, built when first
// shown, show the resources and the model.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include <wx/colour.h>

#include "data/objects.h"
#include "visual/page_models.h"
#include "visual/visual_page.h"

class outline_canvas;
class wxButton;
class wxCheckBox;
class wxChoice;
class wxCommandEvent;
class wxScrollEvent;
class wxSlider;

class volume_page final : public visual_panel {
 public:
  // view answers whether volume rendering can happen (its shader programs).
  volume_page(wxNotebook* notebook, const outline_canvas* view);

  // The material dialog shown modally over the material resources; true
  // for OK. Without one a row's material cannot be edited.
  std::function<bool()> edit_material;

  // -1 the default mapping, 0 nothing, k the file of the list's entry k.
  // Raises nothing beyond the file's requests and does not flush.
  void reset_volume_properties(int index);

  // The change procedure.
  void update();
  const volume_page_model& model() const { return model_; }

  // --- commands
  void OnVolumeQuality(wxCommandEvent& event);
  void OnVolumeTranslucency(wxScrollEvent& event);
  void OnVolumeWetness(wxScrollEvent& event);
  void OnVolumeClarity(wxScrollEvent& event);
  void OnVolumeGradient(wxScrollEvent& event);
  void OnVolumeCropLandmark(wxCommandEvent& event);
  void OnVolumeCropRadius(wxScrollEvent& event);
  void OnVolumeCropOutsideRadius(wxCommandEvent& event);
  void OnVolumeCropSurface(wxCommandEvent& event);
  void OnVolumeCropOutsideSurface(wxCommandEvent& event);
  void OnVolumeAntialiasCrop(wxCommandEvent& event);
  void OnVolumeUseAlpha(wxCommandEvent& event);
  void OnVolumeCropReslice(wxCommandEvent& event);
  void OnVolumeCropXLow(wxScrollEvent& event);
  void OnVolumeCropXHigh(wxScrollEvent& event);
  void OnVolumeCropYLow(wxScrollEvent& event);
  void OnVolumeCropYHigh(wxScrollEvent& event);
  void OnVolumeCropZLow(wxScrollEvent& event);
  void OnVolumeCropZHigh(wxScrollEvent& event);
  void OnVolumeColourMapping(wxCommandEvent& event);
  void OnVolumeSave(wxCommandEvent& event);
  void OnVolumeRowEnable(wxCommandEvent& event);
  void OnVolumeRowMaterial(wxCommandEvent& event);
  void OnVolumeRowOpacity(wxCommandEvent& event);
  void OnVolumeRowData(wxCommandEvent& event);
  void OnVolumeShowColours(wxCommandEvent& event);
  void OnVolumeFlipOpacity(wxCommandEvent& event);
  void OnVolumeFlipData(wxCommandEvent& event);
  void OnVolumeSortOpacity(wxCommandEvent& event);
  void OnVolumeSortData(wxCommandEvent& event);

  static constexpr int kRows = NUM_VOLUME_ROWS;

  wxChoice* quality = nullptr;
  wxSlider *translucency = nullptr, *gradient = nullptr, *clarity = nullptr, *wetness = nullptr;
  wxChoice* mapping = nullptr;
  wxButton* save = nullptr;
  wxCheckBox* show_colours = nullptr;
  std::array<wxCheckBox*, kRows> row_enable{};
  std::array<wxButton*, kRows> row_material{};
  std::array<wxSlider*, kRows> row_opacity{};
  std::array<wxSlider*, kRows> row_data{};
  // Low and high crop sliders of X, Y and Z.
  std::array<wxSlider*, 6> crop{};
  wxCheckBox* crop_reslice = nullptr;
  wxChoice* landmark = nullptr;
  wxSlider* radius = nullptr;
  wxCheckBox* outside_radius = nullptr;
  wxChoice* surface = nullptr;
  wxCheckBox *outside_surface = nullptr, *antialias = nullptr, *use_alpha = nullptr;

 private:
  // What a row's swatch was last drawn from.
  struct swatch_t {
    wxColour colour;
    double metallic = -1.0, roughness = -1.0, anisotropy = -1.0;
  };
  enum crop_axis_side { kLow = 0, kHigh = 1 };

  void build_controls() override;
  void build_appearance();
  void build_mapping();
  void build_cropping();
  void show_model() override;
  void draw_swatch(int row);
  void show_rows();
  bool crop_landmark_found() const;
  void crop_bound(int bound, wxScrollEvent& event);
  // A row edit: the list shows the blank entry, VOLUME is raised and flushed.
  void rows_edited();
  // The list shows entry (0: the blank, rows of no file) as the mapping in
  // force, whose rows are now those in RES_VOLUME.
  void show_mapping(int entry);

  const outline_canvas* view_;
  volume_page_model model_;
  // What each row's swatch was last drawn from.
  std::array<swatch_t, kRows> swatches_{};
  // The drag flags of the sliders under the dragging rule.
  bool drag_translucency_ = false, drag_wetness_ = false, drag_clarity_ = false, drag_gradient_ = false,
       drag_radius_ = false;
  std::array<bool, 6> drag_crop_{};
};
