// The Spine display page: plane 3 moved along its normal, the spine's
// reference frame and each vertebra's rotation and offset in it, the Cobb
// angle, the export of landmarks and measures, flipping plane 3 and turning
// the 3D view to the spine's coronal plane.
#pragma once

#include <functional>

#include "medical/spine_measures.h"
#include "render3d/spine_display.h"
#include "visual/visual_page.h"

class trackzgrid;
class wxCheckBox;
class wxCommandEvent;
class wxGrid;
class wxGridRangeSelectEvent;
class wxStaticText;

class spine_display_page final : public visual_panel {
 public:
  // shown is the state the 3D view draws from, kept by the main window.
  spine_display_page(wxNotebook* notebook, bool present, int unit, spine_display_state& shown);

  // The change procedure.
  void update();

  // The export file (false when cancelled; filter 0 CSV, 1 TXT) and the 3D
  // view's orientation (front, right). Set by the main window; tests replace them.
  std::function<bool(wxString& path, int& filter)> choose_export_file;
  std::function<void(double front[3], double right[3])> orient_3d;

  // --- commands
  void OnVisSpineSaveImage(wxCommandEvent& event);
  void OnVisSpineExport(wxCommandEvent& event);
  void OnVisSpineFlip(wxCommandEvent& event);
  void OnVisSpineCoronal(wxCommandEvent& event);
  void OnVisSpineNames(wxCommandEvent& event);
  void OnVisSpineGridSelect(wxGridRangeSelectEvent& event);

  // --- controls and the last computation (read by the tests)
  trackzgrid* move_normal = nullptr;
  wxCheckBox* names = nullptr;
  wxStaticText* lateral_text = nullptr;
  wxStaticText* axial_text = nullptr;
  wxGrid* grid = nullptr;
  wxStaticText* cobb_text = nullptr;
  spine_analysis analysis;

 private:
  void recompute();

  spine_display_state& shown_;
};
