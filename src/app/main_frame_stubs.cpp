// Command handlers whose code has not arrived yet: each does nothing until
// the page, dialog or command it belongs to replaces it with the real one.
// Remove a handler from here when defining it elsewhere.
#include <wx/grid.h>
#include <wx/notebook.h>
#include <wx/splitter.h>

#include "app/main_frame.h"

// clang-format off

// Data files: File menu

// Task pages and the toolbar's Rewind and Play
void MainFrame::OnDeleteAllObjects(wxCommandEvent&) {}
void MainFrame::OnResetAllProperties(wxCommandEvent&) {}
void MainFrame::OnPackObjects(wxCommandEvent&) {}
void MainFrame::OnCreateContours(wxCommandEvent&) {}
void MainFrame::OnImportContours(wxCommandEvent&) {}
void MainFrame::OnDeleteObjects(wxCommandEvent&) {}
void MainFrame::OnResetCurrentProperties(wxCommandEvent&) {}
void MainFrame::OnImportSurface(wxCommandEvent&) {}
void MainFrame::OnSSMInterpolateSubstructure(wxCommandEvent&) {}
void MainFrame::OnSSMLoadModel(wxCommandEvent&) {}
void MainFrame::OnSSMFitLandmarks(wxCommandEvent&) {}
void MainFrame::OnSSMDoICP(wxCommandEvent&) {}
void MainFrame::OnSSMSearchRange(wxScrollEvent&) {}
void MainFrame::OnSSMDisplayCompounding(wxScrollEvent&) {}
void MainFrame::OnSSMMapPoints(wxCommandEvent&) {}
void MainFrame::OnSSMMapContours(wxCommandEvent&) {}
void MainFrame::OnSSMMapSurface(wxCommandEvent&) {}
void MainFrame::OnSSMRegistrationType(wxCommandEvent&) {}

// Visualisation pages and window grabs
void MainFrame::OnVolumeQuality(wxCommandEvent&) {}
void MainFrame::OnVolumeTranslucency(wxScrollEvent&) {}
void MainFrame::OnVolumeWetness(wxScrollEvent&) {}
void MainFrame::OnVolumeClarity(wxScrollEvent&) {}
void MainFrame::OnVolumeGradient(wxScrollEvent&) {}
void MainFrame::OnVolumeCropLandmark(wxCommandEvent&) {}
void MainFrame::OnVolumeCropRadius(wxScrollEvent&) {}
void MainFrame::OnVolumeCropOutsideRadius(wxCommandEvent&) {}
void MainFrame::OnVolumeCropSurface(wxCommandEvent&) {}
void MainFrame::OnVolumeCropOutsideSurface(wxCommandEvent&) {}
void MainFrame::OnVolumeAntialiasCrop(wxCommandEvent&) {}
void MainFrame::OnVolumeUseAlpha(wxCommandEvent&) {}
void MainFrame::OnVolumeCropReslice(wxCommandEvent&) {}
void MainFrame::OnVolumeCropXLow(wxScrollEvent&) {}
void MainFrame::OnVolumeCropXHigh(wxScrollEvent&) {}
void MainFrame::OnVolumeCropYLow(wxScrollEvent&) {}
void MainFrame::OnVolumeCropYHigh(wxScrollEvent&) {}
void MainFrame::OnVolumeCropZLow(wxScrollEvent&) {}
void MainFrame::OnVolumeCropZHigh(wxScrollEvent&) {}
void MainFrame::OnVolumeColourMapping(wxCommandEvent&) {}
void MainFrame::OnVolumeSave(wxCommandEvent&) {}
void MainFrame::OnVolumeRowEnable(wxCommandEvent&) {}
void MainFrame::OnVolumeRowMaterial(wxCommandEvent&) {}
void MainFrame::OnVolumeRowOpacity(wxCommandEvent&) {}
void MainFrame::OnVolumeRowData(wxCommandEvent&) {}
void MainFrame::OnVolumeShowColours(wxCommandEvent&) {}
void MainFrame::OnVolumeFlipOpacity(wxCommandEvent&) {}
void MainFrame::OnVolumeFlipData(wxCommandEvent&) {}
void MainFrame::OnVolumeSortOpacity(wxCommandEvent&) {}
void MainFrame::OnVolumeSortData(wxCommandEvent&) {}

// clang-format on
