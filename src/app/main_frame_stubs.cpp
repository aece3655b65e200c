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

// clang-format on
