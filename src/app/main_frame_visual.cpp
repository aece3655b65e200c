// The visualisation notebook's entry points, each forwarded to the notebook's
// pages.
#include <wx/grid.h>
#include <wx/notebook.h>

#include "app/app_file_menu_ui.h"
#include "app/main_frame.h"
#include "app/main_views.h"
#include "render3d/outline_canvas.h"
#include "settings/material_dlg.h"
#include "visual/ortho_page.h"
#include "visual/reslice_page.h"
#include "visual/spine_display_page.h"
#include "visual/thickness_display_page.h"
#include "visual/track_pages.h"
#include "visual/visual_pages.h"
#include "visual/volume_page.h"

void MainFrame::create_visual_pages(wxNotebook* notebook) {
  visual_views views;
  views.top = this;
  views.splitter = lower_view_splitter;
  views.blank = blank_window;
  views.centre = centre_view;
  views.corner = corner_view;
  views.review = review_view;
  views.outline = outline_view;
  views.spine = &spine_state;
  visuals = std::make_unique<visual_pages>(notebook, views);
  if (spine_display_page* spine = visuals->spine()) {
    spine->orient_3d = [this](double front[3], double right[3]) {
      if (outline_view) outline_view->set_orientation(front, right);
    };
  }
  // The material dialog is built after the pages; the row's material is
  // edited through it once it is there.
  visuals->volume()->edit_material = [this] {
    return material_dialog && material_dialog->ShowModal() == wxID_OK;
  };
}

void MainFrame::reset_volume_properties(int index) {
  if (visuals && visuals->volume()) visuals->volume()->reset_volume_properties(index);
}

void MainFrame::OnVisualChanged(wxBookCtrlEvent& event) {
  if (!visuals) return;
  const wxString topic = visuals->page_changed(event.GetSelection());
  if (!topic.empty()) help_page = topic;
}

void MainFrame::OnGrabReview(wxCommandEvent&) {
  if (visuals) visuals->grab_review();
}
void MainFrame::OnGrab3D(wxCommandEvent&) {
  if (visuals) visuals->grab_3d();
}
void MainFrame::OnGrabCentre(wxCommandEvent&) {
  if (visuals) visuals->grab_centre();
}
void MainFrame::OnGrabRight(wxCommandEvent&) {
  if (visuals) visuals->grab_right();
}

void MainFrame::enable_thickness_display_filters(bool enable) {
  if (visuals && visuals->thickness_display()) visuals->thickness_display()->enable_filters(enable);
}

// The pages' commands, each forwarded to its page with the program's dialogs
// installed (their saves and questions ask through them).
#define NV_TO_VISUAL_PAGE(page, handler, event_type)          \
  void MainFrame::handler(event_type& event) {                 \
    file_menu_handler_scope scope;                               \
    if (visuals && visuals->page()) visuals->page()->handler(event); \
  }
NV_TO_VISUAL_PAGE(reslice, OnResliceThickness, wxScrollEvent)
NV_TO_VISUAL_PAGE(reslice, OnResliceOpacity, wxScrollEvent)
NV_TO_VISUAL_PAGE(reslice, OnResliceCompounding, wxCommandEvent)
NV_TO_VISUAL_PAGE(reslice, OnResliceFaster, wxCommandEvent)
NV_TO_VISUAL_PAGE(reslice, OnResliceRotateX, wxCommandEvent)
NV_TO_VISUAL_PAGE(reslice, OnResliceRotateY, wxCommandEvent)
NV_TO_VISUAL_PAGE(reslice, OnResliceRotateZ, wxCommandEvent)
NV_TO_VISUAL_PAGE(reslice, OnResliceSave, wxCommandEvent)
NV_TO_VISUAL_PAGE(reslice, OnResliceLocateFrame, wxCommandEvent)
NV_TO_VISUAL_PAGE(reslice, OnResliceLocateMinVoxels, wxCommandEvent)
NV_TO_VISUAL_PAGE(reslice, OnResliceAutoCentre, wxCommandEvent)
NV_TO_VISUAL_PAGE(reslice, OnResliceLocateLandmarks, wxCommandEvent)
NV_TO_VISUAL_PAGE(reslice, OnResliceWidth, wxScrollEvent)
NV_TO_VISUAL_PAGE(reslice, OnResliceHeight, wxScrollEvent)
NV_TO_VISUAL_PAGE(reslice, OnResliceCropSurface, wxCommandEvent)
NV_TO_VISUAL_PAGE(reslice, OnResliceShowOutside, wxCommandEvent)
NV_TO_VISUAL_PAGE(ortho, OnOrthoThickness, wxScrollEvent)
NV_TO_VISUAL_PAGE(ortho, OnOrthoOpacity, wxScrollEvent)
NV_TO_VISUAL_PAGE(ortho, OnOrthoCompounding, wxCommandEvent)
NV_TO_VISUAL_PAGE(ortho, OnOrthoFaster, wxCommandEvent)
NV_TO_VISUAL_PAGE(ortho, OnOrthoCentreFrame, wxCommandEvent)
NV_TO_VISUAL_PAGE(ortho, OnOrthoSaveLeft, wxCommandEvent)
NV_TO_VISUAL_PAGE(ortho, OnOrthoSaveRight, wxCommandEvent)
NV_TO_VISUAL_PAGE(ortho, OnOrthoCropSurface, wxCommandEvent)
NV_TO_VISUAL_PAGE(ortho, OnOrthoShowOutside, wxCommandEvent)
NV_TO_VISUAL_PAGE(thickness_display, OnVisThicknessShowData, wxCommandEvent)
NV_TO_VISUAL_PAGE(thickness_display, OnVisThicknessShowModel, wxCommandEvent)
NV_TO_VISUAL_PAGE(thickness_display, OnVisThicknessShowDeconvolved, wxCommandEvent)
NV_TO_VISUAL_PAGE(thickness_display, OnVisThicknessDisplay, wxCommandEvent)
NV_TO_VISUAL_PAGE(thickness_display, OnVisThicknessColour, wxCommandEvent)
NV_TO_VISUAL_PAGE(thickness_display, OnVisThicknessSmooth, wxScrollEvent)
NV_TO_VISUAL_PAGE(thickness_display, OnVisThicknessFill, wxScrollEvent)
NV_TO_VISUAL_PAGE(thickness_display, OnVisThicknessRejectAngle, wxScrollEvent)
NV_TO_VISUAL_PAGE(thickness_display, OnVisThicknessRejectOffset, wxScrollEvent)
NV_TO_VISUAL_PAGE(thickness_display, OnVisThicknessScaleMM, wxScrollEvent)
NV_TO_VISUAL_PAGE(thickness_display, OnVisThicknessScaleHU, wxScrollEvent)
NV_TO_VISUAL_PAGE(thickness_display, OnVisThicknessZeroHU, wxScrollEvent)
NV_TO_VISUAL_PAGE(thickness_display, OnVisThicknessScaleHUMM, wxScrollEvent)
NV_TO_VISUAL_PAGE(pressure, OnVisPressureApply, wxCommandEvent)
NV_TO_VISUAL_PAGE(pressure, OnVisPressureSaveImage, wxCommandEvent)
NV_TO_VISUAL_PAGE(panorama, OnPanoramaToggleAlignment, wxCommandEvent)
NV_TO_VISUAL_PAGE(panorama, OnPanoramaSave, wxCommandEvent)
NV_TO_VISUAL_PAGE(spine, OnVisSpineSaveImage, wxCommandEvent)
NV_TO_VISUAL_PAGE(spine, OnVisSpineExport, wxCommandEvent)
NV_TO_VISUAL_PAGE(spine, OnVisSpineFlip, wxCommandEvent)
NV_TO_VISUAL_PAGE(spine, OnVisSpineCoronal, wxCommandEvent)
NV_TO_VISUAL_PAGE(spine, OnVisSpineNames, wxCommandEvent)
NV_TO_VISUAL_PAGE(spine, OnVisSpineGridSelect, wxGridRangeSelectEvent)
NV_TO_VISUAL_PAGE(volume, OnVolumeQuality, wxCommandEvent)
NV_TO_VISUAL_PAGE(volume, OnVolumeTranslucency, wxScrollEvent)
NV_TO_VISUAL_PAGE(volume, OnVolumeWetness, wxScrollEvent)
NV_TO_VISUAL_PAGE(volume, OnVolumeClarity, wxScrollEvent)
NV_TO_VISUAL_PAGE(volume, OnVolumeGradient, wxScrollEvent)
NV_TO_VISUAL_PAGE(volume, OnVolumeCropLandmark, wxCommandEvent)
NV_TO_VISUAL_PAGE(volume, OnVolumeCropRadius, wxScrollEvent)
NV_TO_VISUAL_PAGE(volume, OnVolumeCropOutsideRadius, wxCommandEvent)
NV_TO_VISUAL_PAGE(volume, OnVolumeCropSurface, wxCommandEvent)
NV_TO_VISUAL_PAGE(volume, OnVolumeCropOutsideSurface, wxCommandEvent)
NV_TO_VISUAL_PAGE(volume, OnVolumeAntialiasCrop, wxCommandEvent)
NV_TO_VISUAL_PAGE(volume, OnVolumeUseAlpha, wxCommandEvent)
NV_TO_VISUAL_PAGE(volume, OnVolumeCropReslice, wxCommandEvent)
NV_TO_VISUAL_PAGE(volume, OnVolumeCropXLow, wxScrollEvent)
NV_TO_VISUAL_PAGE(volume, OnVolumeCropXHigh, wxScrollEvent)
NV_TO_VISUAL_PAGE(volume, OnVolumeCropYLow, wxScrollEvent)
NV_TO_VISUAL_PAGE(volume, OnVolumeCropYHigh, wxScrollEvent)
NV_TO_VISUAL_PAGE(volume, OnVolumeCropZLow, wxScrollEvent)
NV_TO_VISUAL_PAGE(volume, OnVolumeCropZHigh, wxScrollEvent)
NV_TO_VISUAL_PAGE(volume, OnVolumeColourMapping, wxCommandEvent)
NV_TO_VISUAL_PAGE(volume, OnVolumeSave, wxCommandEvent)
NV_TO_VISUAL_PAGE(volume, OnVolumeRowEnable, wxCommandEvent)
NV_TO_VISUAL_PAGE(volume, OnVolumeRowMaterial, wxCommandEvent)
NV_TO_VISUAL_PAGE(volume, OnVolumeRowOpacity, wxCommandEvent)
NV_TO_VISUAL_PAGE(volume, OnVolumeRowData, wxCommandEvent)
NV_TO_VISUAL_PAGE(volume, OnVolumeShowColours, wxCommandEvent)
NV_TO_VISUAL_PAGE(volume, OnVolumeFlipOpacity, wxCommandEvent)
NV_TO_VISUAL_PAGE(volume, OnVolumeFlipData, wxCommandEvent)
NV_TO_VISUAL_PAGE(volume, OnVolumeSortOpacity, wxCommandEvent)
NV_TO_VISUAL_PAGE(volume, OnVolumeSortData, wxCommandEvent)
#undef NV_TO_VISUAL_PAGE
