// The main window's command table: every (event type, identifier) the
// window's routing is meant to have reaches its one handler, and the table
// has the size and make-up the program is built around. The expected routes
// are listed here by hand, block by block; the dispatch itself is the
// toolkit's, with the handler calls noted instead of made.
#include <map>
#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <wx/clrpicker.h>
#include <wx/grid.h>
#include <wx/notebook.h>
#include <wx/splitter.h>
#include <wx/textctrl.h>
#include <wx/tglbtn.h>

#include "app/main_frame.h"
#include "app/page_commands.h"
#include "script/scripts_page.h"
#include "settings/comment_dlg.h"
#include "settings/graphics_dlg.h"
#include "settings/image_display_dlg.h"
#include "settings/location_dlg.h"
#include "settings/material_dlg.h"
#include "settings/mouse_dlg.h"
#include "shell_support.h"
#include "tasks/draw_page.h"
#include "tasks/fit_model_page.h"
#include "tasks/landmarks_page.h"
#include "tasks/pressure_task_page.h"
#include "tasks/spine_page.h"
#include "tasks/task_pages.h"
#include "tasks/thickness_page.h"
#include "visual/ortho_page.h"
#include "visual/reslice_page.h"
#include "visual/spine_display_page.h"
#include "visual/thickness_display_page.h"
#include "visual/track_pages.h"
#include "visual/visual_pages.h"
#include "visual/volume_page.h"

namespace {

// Compares the main window's event table with a list of routes written by hand. Each route gives a
// kind of event, a range of identifiers and the handler expected; types_of() turns the kind into
// toolkit event types, and make_event() builds a matching event. dispatch() sends that event
// through the real window while the application object records handler calls, so the toolkit's own
// lookup is tested and no command runs. Other tests read the static table directly to check its
// size, its make-up and that no entries overlap. The main window must exist before anything is
// dispatched.
enum event_kind {
  k_menu, k_button, k_checkbox, k_choice, k_listbox, k_slider, k_radiobox, k_text, k_text_enter,
  k_toggle, k_colour, k_grid, k_page, k_sash, k_scroll, k_key, k_menu_open, k_close
};

// One expected route. A single row can stand for several table entries or identifiers: a scroll
// row stands for nine event types, and a row with a range for all identifiers in it.
struct route_t {
  event_kind kind;
  // Both ends are included, and they are equal for a single control. For example, 6115 to 6124
  // covers ten check boxes.
  int first, last;  // -1: any identifier
  // Handlers taking different event classes are cast to this one member pointer type so that they
  // can be stored together and compared. They are compared here and not called through it.
  wxEventFunction handler;
  // The handler as written in the row, used only in failure messages.
  const char* name;
};

// Fills the last two fields of a route from one spelling, so the handler and the name printed for
// it cannot drift apart. The cast macro adds the address operator itself, which is why rows name
// the handler without one. A handler whose template arguments contain a comma would be split into
// two macro arguments.
#define ROUTE(cast, name) cast(MainFrame::name), #name

// clang-format off
const std::vector<route_t>& expected_routes() {
  // Built on the first call and shared afterwards, so the tests can loop over the list repeatedly
  // without rebuilding it. The order of the rows has no effect on the checks.
  static const std::vector<route_t> routes = {
      {k_sash, 6042, 6042, ROUTE(wxSplitterEventHandler, OnSashChangingTop)},
      {k_sash, 6043, 6043, ROUTE(wxSplitterEventHandler, OnSashChangingMiddle)},
      {k_sash, 6044, 6044, ROUTE(wxSplitterEventHandler, OnSashChangingBottom)},
      {k_key, -1, -1, ROUTE(wxKeyEventHandler, OnKeyDown)},
      {k_menu_open, -1, -1, ROUTE(wxMenuEventHandler, OnMenuOpen)},
      {k_menu, 6001, 6001, ROUTE(wxCommandEventHandler, OnFileOpen)},
      {k_menu, 6002, 6002, ROUTE(wxCommandEventHandler, OnFileOpenDirectory)},
      {k_menu, 6003, 6003, ROUTE(wxCommandEventHandler, OnFileSave)},
      {k_menu, 6004, 6004, ROUTE(wxCommandEventHandler, OnFileSaveas)},
      {k_menu, 6000, 6000, ROUTE(wxCommandEventHandler, OnFileClose)},
      {k_menu, 6006, 6006, ROUTE(wxCommandEventHandler, OnSettingsOpen)},
      {k_menu, 6007, 6007, ROUTE(wxCommandEventHandler, OnSettingsSaveas)},
      {k_menu, 6008, 6008, ROUTE(wxCommandEventHandler, OnSettingsReset)},
      {k_menu, 6005, 6005, ROUTE(wxCommandEventHandler, OnFileEditComment)},
      {k_menu, 6009, 6009, ROUTE(wxCommandEventHandler, OnFileExportFrames)},
      {k_menu, 6014, 6014, ROUTE(wxCommandEventHandler, OnFileExportVoxels)},
      {k_menu, 6015, 6015, ROUTE(wxCommandEventHandler, OnFileExportImage)},
      {k_menu, 6010, 6010, ROUTE(wxCommandEventHandler, to<&visual_pages::OnGrabReview>)},
      {k_menu, 6011, 6011, ROUTE(wxCommandEventHandler, to<&visual_pages::OnGrab3D>)},
      {k_menu, 6012, 6012, ROUTE(wxCommandEventHandler, to<&visual_pages::OnGrabCentre>)},
      {k_menu, 6013, 6013, ROUTE(wxCommandEventHandler, to<&visual_pages::OnGrabRight>)},
      {k_menu, 6016, 6016, ROUTE(wxCommandEventHandler, OnFileQuit)},
      {k_menu, 6017, 6017, ROUTE(wxCommandEventHandler, OnTaskDraw)},
      {k_menu, 6018, 6018, ROUTE(wxCommandEventHandler, OnTaskLandmarks)},
      {k_menu, 6022, 6022, ROUTE(wxCommandEventHandler, OnTaskPressure)},
      {k_menu, 6023, 6023, ROUTE(wxCommandEventHandler, OnVisualPressure)},
      {k_menu, 6024, 6024, ROUTE(wxCommandEventHandler, OnTaskThickness)},
      {k_menu, 6025, 6025, ROUTE(wxCommandEventHandler, OnTaskFitModel)},
      {k_menu, 6026, 6026, ROUTE(wxCommandEventHandler, OnTaskScript)},
      {k_menu, 6027, 6027, ROUTE(wxCommandEventHandler, OnVisualThickness)},
      {k_menu, 6028, 6028, ROUTE(wxCommandEventHandler, OnVisualVolume)},
      {k_menu, 6029, 6029, ROUTE(wxCommandEventHandler, OnVisualPanorama)},
      {k_menu, 6019, 6019, ROUTE(wxCommandEventHandler, OnVisualNone)},
      {k_menu, 6020, 6020, ROUTE(wxCommandEventHandler, OnVisualOrtho)},
      {k_menu, 6021, 6021, ROUTE(wxCommandEventHandler, OnVisualReslice)},
      {k_menu, 6030, 6030, ROUTE(wxCommandEventHandler, OnTaskSpine)},
      {k_menu, 6031, 6031, ROUTE(wxCommandEventHandler, OnVisualSpine)},
      {k_menu, 6032, 6032, ROUTE(wxCommandEventHandler, OnGuiWindows2D)},
      {k_menu, 6033, 6033, ROUTE(wxCommandEventHandler, OnGuiWindows3D)},
      {k_menu, 6034, 6034, ROUTE(wxCommandEventHandler, OnGuiSet3DSize)},
      {k_menu, 6035, 6035, ROUTE(wxCommandEventHandler, OnGuiControlsLeft)},
      {k_menu, 6036, 6036, ROUTE(wxCommandEventHandler, OnGuiControlsRight)},
      {k_menu, 6037, 6037, ROUTE(wxCommandEventHandler, OnGuiControlsBoth)},
      {k_menu, 6038, 6038, ROUTE(wxCommandEventHandler, OnConfigMouse)},
      {k_menu, 6039, 6039, ROUTE(wxCommandEventHandler, OnConfigGraphics)},
      {k_menu, 6040, 6040, ROUTE(wxCommandEventHandler, OnConfigLocation)},
      {k_menu, 6041, 6041, ROUTE(wxCommandEventHandler, OnConfigDisplay)},
      {k_menu, 6048, 6048, ROUTE(wxCommandEventHandler, OnHelpIndex)},
      {k_menu, 6049, 6049, ROUTE(wxCommandEventHandler, OnHelpUpdate)},
      {k_menu, 6050, 6050, ROUTE(wxCommandEventHandler, OnHelpOnline)},
      {k_menu, 6051, 6051, ROUTE(wxCommandEventHandler, OnHelpAbout)},
      {k_page, 6052, 6052, ROUTE(wxBookCtrlEventHandler, to<&task_pages::OnPageChanged>)},
      {k_page, 6053, 6053, ROUTE(wxBookCtrlEventHandler, to<&visual_pages::OnPageChanged>)},
      {k_menu, 7412, 7420, ROUTE(wxCommandEventHandler, OnToolSelect)},
      {k_menu, 7421, 7421, ROUTE(wxCommandEventHandler, OnLockZoom)},
      {k_menu, 7422, 7422, ROUTE(wxCommandEventHandler, OnSeeOutlines)},
      {k_menu, 7423, 7423, ROUTE(wxCommandEventHandler, OnSeeMarkLocked)},
      {k_menu, 7424, 7424, ROUTE(wxCommandEventHandler, OnSeeDrawLocked)},
      {k_scroll, 6057, 6057, ROUTE(wxScrollEventHandler, OnFrameSlider)},
      {k_text, 6058, 6058, ROUTE(wxCommandEventHandler, to<&comment_dlg::OnComment>)},
      {k_button, 6059, 6059, ROUTE(wxCommandEventHandler, to<&scripts_page::OnScriptLoad>)},
      {k_button, 6061, 6061, ROUTE(wxCommandEventHandler, to<&scripts_page::OnScriptSave>)},
      {k_button, 6060, 6060, ROUTE(wxCommandEventHandler, to<&scripts_page::OnScriptEditorRun>)},
      {k_button, 6064, 6064, ROUTE(wxCommandEventHandler, to<&scripts_page::OnScriptSaveAs>)},
      {k_button, 6063, 6063, ROUTE(wxCommandEventHandler, to<&scripts_page::OnScriptClearOutput>)},
      {k_menu, 6170, 6170, ROUTE(wxCommandEventHandler, OnRewind)},
      {k_menu, 6171, 6171, ROUTE(wxCommandEventHandler, OnPlay)},
      {k_menu, 6065, 6065, ROUTE(wxCommandEventHandler, OnInvertImage)},
      {k_scroll, 6068, 6068, ROUTE(wxScrollEventHandler, to<&reslice_page::OnResliceThickness>)},
      {k_scroll, 6069, 6069, ROUTE(wxScrollEventHandler, to<&reslice_page::OnResliceOpacity>)},
      {k_radiobox, 6070, 6070, ROUTE(wxCommandEventHandler, to<&reslice_page::OnResliceCompounding>)},
      {k_checkbox, 6071, 6071, ROUTE(wxCommandEventHandler, to<&reslice_page::OnResliceFaster>)},
      {k_button, 6072, 6072, ROUTE(wxCommandEventHandler, to<&reslice_page::OnResliceRotateX>)},
      {k_button, 6073, 6073, ROUTE(wxCommandEventHandler, to<&reslice_page::OnResliceRotateY>)},
      {k_button, 6074, 6074, ROUTE(wxCommandEventHandler, to<&reslice_page::OnResliceRotateZ>)},
      {k_button, 6075, 6075, ROUTE(wxCommandEventHandler, to<&reslice_page::OnResliceSave>)},
      {k_button, 6076, 6076, ROUTE(wxCommandEventHandler, to<&reslice_page::OnResliceLocateFrame>)},
      {k_button, 6077, 6077, ROUTE(wxCommandEventHandler, to<&reslice_page::OnResliceLocateMinVoxels>)},
      {k_button, 6078, 6078, ROUTE(wxCommandEventHandler, to<&reslice_page::OnResliceAutoCentre>)},
      {k_button, 6079, 6079, ROUTE(wxCommandEventHandler, to<&reslice_page::OnResliceLocateLandmarks>)},
      {k_scroll, 6066, 6066, ROUTE(wxScrollEventHandler, to<&reslice_page::OnResliceWidth>)},
      {k_scroll, 6067, 6067, ROUTE(wxScrollEventHandler, to<&reslice_page::OnResliceHeight>)},
      {k_choice, 6080, 6080, ROUTE(wxCommandEventHandler, to<&reslice_page::OnResliceCropSurface>)},
      {k_checkbox, 6081, 6081, ROUTE(wxCommandEventHandler, to<&reslice_page::OnResliceShowOutside>)},
      {k_scroll, 6082, 6082, ROUTE(wxScrollEventHandler, to<&ortho_page::OnOrthoThickness>)},
      {k_scroll, 6083, 6083, ROUTE(wxScrollEventHandler, to<&ortho_page::OnOrthoOpacity>)},
      {k_radiobox, 6084, 6084, ROUTE(wxCommandEventHandler, to<&ortho_page::OnOrthoCompounding>)},
      {k_checkbox, 6085, 6085, ROUTE(wxCommandEventHandler, to<&ortho_page::OnOrthoFaster>)},
      {k_button, 6086, 6086, ROUTE(wxCommandEventHandler, to<&ortho_page::OnOrthoCentreFrame>)},
      {k_button, 6087, 6087, ROUTE(wxCommandEventHandler, to<&ortho_page::OnOrthoSaveLeft>)},
      {k_button, 6088, 6088, ROUTE(wxCommandEventHandler, to<&ortho_page::OnOrthoSaveRight>)},
      {k_choice, 6089, 6089, ROUTE(wxCommandEventHandler, to<&ortho_page::OnOrthoCropSurface>)},
      {k_checkbox, 6090, 6090, ROUTE(wxCommandEventHandler, to<&ortho_page::OnOrthoShowOutside>)},
      {k_choice, 6091, 6091, ROUTE(wxCommandEventHandler, to<&volume_page::OnVolumeQuality>)},
      {k_scroll, 6092, 6092, ROUTE(wxScrollEventHandler, to<&volume_page::OnVolumeTranslucency>)},
      {k_scroll, 6093, 6093, ROUTE(wxScrollEventHandler, to<&volume_page::OnVolumeWetness>)},
      {k_scroll, 6094, 6094, ROUTE(wxScrollEventHandler, to<&volume_page::OnVolumeClarity>)},
      {k_scroll, 6095, 6095, ROUTE(wxScrollEventHandler, to<&graphics_dlg::OnBrightness>)},
      {k_scroll, 6096, 6096, ROUTE(wxScrollEventHandler, to<&volume_page::OnVolumeGradient>)},
      {k_button, 6097, 6097, ROUTE(wxCommandEventHandler, OnConfigDisplay)},
      {k_button, 6098, 6098, ROUTE(wxCommandEventHandler, OnConfigGraphics)},
      {k_choice, 6099, 6099, ROUTE(wxCommandEventHandler, to<&volume_page::OnVolumeCropLandmark>)},
      {k_scroll, 6100, 6100, ROUTE(wxScrollEventHandler, to<&volume_page::OnVolumeCropRadius>)},
      {k_checkbox, 6101, 6101, ROUTE(wxCommandEventHandler, to<&volume_page::OnVolumeCropOutsideRadius>)},
      {k_choice, 6102, 6102, ROUTE(wxCommandEventHandler, to<&volume_page::OnVolumeCropSurface>)},
      {k_checkbox, 6103, 6103, ROUTE(wxCommandEventHandler, to<&volume_page::OnVolumeCropOutsideSurface>)},
      {k_checkbox, 6104, 6104, ROUTE(wxCommandEventHandler, to<&volume_page::OnVolumeAntialiasCrop>)},
      {k_checkbox, 6105, 6105, ROUTE(wxCommandEventHandler, to<&volume_page::OnVolumeUseAlpha>)},
      {k_checkbox, 6106, 6106, ROUTE(wxCommandEventHandler, to<&volume_page::OnVolumeCropReslice>)},
      {k_scroll, 6107, 6107, ROUTE(wxScrollEventHandler, to<&volume_page::OnVolumeCropXLow>)},
      {k_scroll, 6108, 6108, ROUTE(wxScrollEventHandler, to<&volume_page::OnVolumeCropXHigh>)},
      {k_scroll, 6109, 6109, ROUTE(wxScrollEventHandler, to<&volume_page::OnVolumeCropYLow>)},
      {k_scroll, 6110, 6110, ROUTE(wxScrollEventHandler, to<&volume_page::OnVolumeCropYHigh>)},
      {k_scroll, 6111, 6111, ROUTE(wxScrollEventHandler, to<&volume_page::OnVolumeCropZLow>)},
      {k_scroll, 6112, 6112, ROUTE(wxScrollEventHandler, to<&volume_page::OnVolumeCropZHigh>)},
      {k_choice, 6113, 6113, ROUTE(wxCommandEventHandler, to<&volume_page::OnVolumeColourMapping>)},
      {k_button, 6114, 6114, ROUTE(wxCommandEventHandler, to<&volume_page::OnVolumeSave>)},
      {k_checkbox, 6115, 6124, ROUTE(wxCommandEventHandler, to<&volume_page::OnVolumeRowEnable>)},
      {k_button, 6125, 6134, ROUTE(wxCommandEventHandler, to<&volume_page::OnVolumeRowMaterial>)},
      {k_slider, 6135, 6144, ROUTE(wxCommandEventHandler, to<&volume_page::OnVolumeRowOpacity>)},
      {k_slider, 6145, 6154, ROUTE(wxCommandEventHandler, to<&volume_page::OnVolumeRowData>)},
      {k_checkbox, 6155, 6155, ROUTE(wxCommandEventHandler, to<&volume_page::OnVolumeShowColours>)},
      {k_button, 6156, 6156, ROUTE(wxCommandEventHandler, to<&volume_page::OnVolumeFlipOpacity>)},
      {k_button, 6157, 6157, ROUTE(wxCommandEventHandler, to<&volume_page::OnVolumeFlipData>)},
      {k_button, 6158, 6158, ROUTE(wxCommandEventHandler, to<&volume_page::OnVolumeSortOpacity>)},
      {k_button, 6159, 6159, ROUTE(wxCommandEventHandler, to<&volume_page::OnVolumeSortData>)},
      {k_scroll, 7450, 7450, ROUTE(wxScrollEventHandler, to<&image_display_dlg::OnDICOMWinCentre>)},
      {k_scroll, 7451, 7451, ROUTE(wxScrollEventHandler, to<&image_display_dlg::OnDICOMWinWidth>)},
      {k_text_enter, 7452, 7452, ROUTE(wxCommandEventHandler, to<&image_display_dlg::OnDICOMUnits>)},
      {k_text_enter, 7453, 7453, ROUTE(wxCommandEventHandler, to<&image_display_dlg::OnDICOMHum>)},
      {k_text_enter, 7454, 7454, ROUTE(wxCommandEventHandler, to<&image_display_dlg::OnDICOMHub>)},
      {k_scroll, 7455, 7455, ROUTE(wxScrollEventHandler, to<&image_display_dlg::OnDICOMFilter>)},
      {k_scroll, 7456, 7456, ROUTE(wxScrollEventHandler, to<&image_display_dlg::OnDICOMFilterZ>)},
      {k_button, 7457, 7457, ROUTE(wxCommandEventHandler, to<&image_display_dlg::OnCalibrate>)},
      {k_choice, 6160, 6160, ROUTE(wxCommandEventHandler, to<&location_dlg::OnPosManualTran>)},
      {k_choice, 6162, 6162, ROUTE(wxCommandEventHandler, to<&location_dlg::OnPosManualRot>)},
      {k_scroll, 6161, 6161, ROUTE(wxScrollEventHandler, to<&location_dlg::OnPosManualSpan>)},
      {k_scroll, 6163, 6163, ROUTE(wxScrollEventHandler, to<&location_dlg::OnPosManualAngle>)},
      {k_scroll, 6164, 6164, ROUTE(wxScrollEventHandler, to<&location_dlg::OnPosManualRadius>)},
      {k_scroll, 6165, 6165, ROUTE(wxScrollEventHandler, to<&location_dlg::OnImageWidth>)},
      {k_scroll, 6166, 6166, ROUTE(wxScrollEventHandler, to<&location_dlg::OnImageHeight>)},
      {k_text_enter, 6167, 6167, ROUTE(wxCommandEventHandler, to<&location_dlg::OnPixelSize>)},
      {k_text_enter, 6168, 6168, ROUTE(wxCommandEventHandler, to<&location_dlg::OnFrameSpacing>)},
      {k_button, 6169, 6169, ROUTE(wxCommandEventHandler, to<&location_dlg::OnPosManual>)},
      {k_button, 6177, 6177, ROUTE(wxCommandEventHandler, to<&draw_page::OnFindObject>)},
      {k_choice, 6173, 6173, ROUTE(wxCommandEventHandler, to<&draw_page::OnCurrentObject>)},
      {k_scroll, 6174, 6174, ROUTE(wxScrollEventHandler, to<&draw_page::OnFindContours>)},
      {k_button, 6178, 6377, ROUTE(wxCommandEventHandler, to<&draw_page::OnObjectColour>)},
      {k_text_enter, 6378, 6577, ROUTE(wxCommandEventHandler, to<&draw_page::OnObjectName>)},
      {k_slider, 6778, 6977, ROUTE(wxCommandEventHandler, to<&draw_page::OnObjectOpacity>)},
      {k_checkbox, 6978, 7177, ROUTE(wxCommandEventHandler, to<&draw_page::OnObjectCap>)},
      {k_button, 7178, 7178, ROUTE(wxCommandEventHandler, to<&draw_page::OnUpdateAllSurface>)},
      {k_button, 7180, 7180, ROUTE(wxCommandEventHandler, to<&draw_page::OnSaveAllSurface>)},
      {k_button, 7181, 7181, ROUTE(wxCommandEventHandler, to<&draw_page::OnDeleteAllObjects>)},
      {k_button, 7182, 7182, ROUTE(wxCommandEventHandler, to<&draw_page::OnRevertAllSurface>)},
      {k_button, 7183, 7183, ROUTE(wxCommandEventHandler, to<&draw_page::OnResetAllProperties>)},
      {k_button, 7184, 7184, ROUTE(wxCommandEventHandler, to<&draw_page::OnPackObjects>)},
      {k_button, 7185, 7185, ROUTE(wxCommandEventHandler, to<&draw_page::OnCreateContours>)},
      {k_button, 7186, 7186, ROUTE(wxCommandEventHandler, to<&draw_page::OnImportContours>)},
      {k_button, 7187, 7187, ROUTE(wxCommandEventHandler, to<&draw_page::OnDeleteObjects>)},
      {k_button, 7188, 7188, ROUTE(wxCommandEventHandler, to<&draw_page::OnRevertCurrentSurface>)},
      {k_button, 7189, 7189, ROUTE(wxCommandEventHandler, to<&draw_page::OnResetCurrentProperties>)},
      {k_button, 7179, 7179, ROUTE(wxCommandEventHandler, to<&draw_page::OnUpdateCurrentSurface>)},
      {k_button, 7190, 7190, ROUTE(wxCommandEventHandler, to<&draw_page::OnSaveCurrentSurface>)},
      {k_button, 7191, 7191, ROUTE(wxCommandEventHandler, to<&draw_page::OnImportSurface>)},
      {k_choice, 7192, 7192, ROUTE(wxCommandEventHandler, to<&draw_page::OnSurfaceResolution>)},
      {k_choice, 7193, 7193, ROUTE(wxCommandEventHandler, to<&draw_page::OnSurfaceSmoothing>)},
      {k_checkbox, 7194, 7194, ROUTE(wxCommandEventHandler, to<&draw_page::OnSurfaceConnectObjects>)},
      {k_checkbox, 7195, 7195, ROUTE(wxCommandEventHandler, to<&draw_page::OnSurfaceConnectHoles>)},
      {k_checkbox, 7196, 7196, ROUTE(wxCommandEventHandler, to<&draw_page::OnSurfaceCover>)},
      {k_choice, 7197, 7197, ROUTE(wxCommandEventHandler, to<&draw_page::OnSurfaceCompoundType>)},
      {k_scroll, 7198, 7198, ROUTE(wxScrollEventHandler, to<&draw_page::OnSurfaceCompoundThick>)},
      {k_checkbox, 7199, 7199, ROUTE(wxCommandEventHandler, to<&draw_page::OnCmapBinary>)},
      {k_checkbox, 7200, 7200, ROUTE(wxCommandEventHandler, to<&draw_page::OnCmapLabels>)},
      {k_choice, 7201, 7201, ROUTE(wxCommandEventHandler, to<&draw_page::OnSegmentType>)},
      {k_scroll, 7202, 7202, ROUTE(wxScrollEventHandler, to<&draw_page::OnSegmentFrame>)},
      {k_scroll, 7203, 7203, ROUTE(wxScrollEventHandler, to<&draw_page::OnSegmentRange>)},
      {k_scroll, 7204, 7204, ROUTE(wxScrollEventHandler, to<&draw_page::OnSegmentObjects>)},
      {k_checkbox, 7205, 7205, ROUTE(wxCommandEventHandler, to<&draw_page::OnSegmentConnected>)},
      {k_checkbox, 7206, 7206, ROUTE(wxCommandEventHandler, to<&draw_page::OnSegmentRidges>)},
      {k_checkbox, 7207, 7207, ROUTE(wxCommandEventHandler, to<&draw_page::OnSegmentValleys>)},
      {k_checkbox, 7208, 7208, ROUTE(wxCommandEventHandler, to<&draw_page::OnApplyToAllObjects>)},
      {k_scroll, 7209, 7209, ROUTE(wxScrollEventHandler, to<&draw_page::OnJumpThresh>)},
      {k_scroll, 7210, 7210, ROUTE(wxScrollEventHandler, to<&draw_page::OnConcavityStrength>)},
      {k_scroll, 7211, 7211, ROUTE(wxScrollEventHandler, to<&draw_page::OnSimplifyThresh>)},
      {k_scroll, 7212, 7212, ROUTE(wxScrollEventHandler, to<&draw_page::OnCmapGreyLo>)},
      {k_scroll, 7213, 7213, ROUTE(wxScrollEventHandler, to<&draw_page::OnCmapGreyHi>)},
      {k_scroll, 7214, 7214, ROUTE(wxScrollEventHandler, to<&draw_page::OnCmapGreyAnti>)},
      {k_scroll, 7215, 7215, ROUTE(wxScrollEventHandler, to<&draw_page::OnCmapRedLo>)},
      {k_scroll, 7216, 7216, ROUTE(wxScrollEventHandler, to<&draw_page::OnCmapRedHi>)},
      {k_scroll, 7217, 7217, ROUTE(wxScrollEventHandler, to<&draw_page::OnCmapBlueLo>)},
      {k_scroll, 7218, 7218, ROUTE(wxScrollEventHandler, to<&draw_page::OnCmapBlueHi>)},
      {k_listbox, 7429, 7429, ROUTE(wxCommandEventHandler, to<&landmarks_page::OnLandmarksSelect>)},
      {k_text_enter, 7430, 7430, ROUTE(wxCommandEventHandler, to<&landmarks_page::OnLandmarksName>)},
      {k_text_enter, 7431, 7431, ROUTE(wxCommandEventHandler, to<&landmarks_page::OnLandmarksName>)},
      {k_text_enter, 7432, 7432, ROUTE(wxCommandEventHandler, to<&landmarks_page::OnLandmarksName>)},
      {k_button, 7433, 7433, ROUTE(wxCommandEventHandler, to<&landmarks_page::OnLandmarksDelete>)},
      {k_button, 7434, 7434, ROUTE(wxCommandEventHandler, to<&landmarks_page::OnLandmarksDelete>)},
      {k_button, 7435, 7435, ROUTE(wxCommandEventHandler, to<&landmarks_page::OnLandmarksDelete>)},
      {k_button, 7436, 7436, ROUTE(wxCommandEventHandler, to<&landmarks_page::OnLandmarksFind>)},
      {k_button, 7437, 7437, ROUTE(wxCommandEventHandler, to<&landmarks_page::OnLandmarksFind>)},
      {k_button, 7438, 7438, ROUTE(wxCommandEventHandler, to<&landmarks_page::OnLandmarksFind>)},
      {k_button, 7439, 7439, ROUTE(wxCommandEventHandler, to<&landmarks_page::OnLandmarksExport>)},
      {k_button, 7440, 7440, ROUTE(wxCommandEventHandler, to<&landmarks_page::OnLandmarksDeleteAll>)},
      {k_checkbox, 7441, 7441, ROUTE(wxCommandEventHandler, to<&landmarks_page::OnLandmarksSnap>)},
      {k_listbox, 7442, 7442, ROUTE(wxCommandEventHandler, to<&landmarks_page::OnCurveSelect>)},
      {k_text_enter, 7443, 7443, ROUTE(wxCommandEventHandler, to<&landmarks_page::OnCurveName>)},
      {k_button, 7444, 7444, ROUTE(wxCommandEventHandler, to<&landmarks_page::OnCurveDelete>)},
      {k_button, 7445, 7445, ROUTE(wxCommandEventHandler, to<&landmarks_page::OnCurveFind>)},
      {k_button, 7446, 7446, ROUTE(wxCommandEventHandler, to<&landmarks_page::OnCurveSplit>)},
      {k_checkbox, 7447, 7447, ROUTE(wxCommandEventHandler, to<&landmarks_page::OnCurveClosed>)},
      {k_choice, 7448, 7448, ROUTE(wxCommandEventHandler, to<&landmarks_page::OnCurveObject>)},
      {k_button, 7220, 7220, ROUTE(wxCommandEventHandler, to<&panorama_page::OnPanoramaToggleAlignment>)},
      {k_button, 7219, 7219, ROUTE(wxCommandEventHandler, to<&panorama_page::OnPanoramaSave>)},
      {k_button, 7221, 7221, ROUTE(wxCommandEventHandler, to<&pressure_page::OnVisPressureSaveImage>)},
      {k_toggle, 7222, 7222, ROUTE(wxCommandEventHandler, to<&pressure_page::OnVisPressureApply>)},
      {k_button, 7408, 7408, ROUTE(wxCommandEventHandler, to<&pressure_task_page::OnCorrectPositions>)},
      {k_button, 7409, 7409, ROUTE(wxCommandEventHandler, to<&pressure_task_page::OnCorrectPressure>)},
      {k_button, 7410, 7410, ROUTE(wxCommandEventHandler, to<&pressure_task_page::OnAcceptCorrection>)},
      {k_button, 7411, 7411, ROUTE(wxCommandEventHandler, to<&pressure_task_page::OnRejectCorrection>)},
      {k_checkbox, 7223, 7223, ROUTE(wxCommandEventHandler, to<&thickness_display_page::OnVisThicknessShowData>)},
      {k_checkbox, 7224, 7224, ROUTE(wxCommandEventHandler, to<&thickness_display_page::OnVisThicknessShowModel>)},
      {k_checkbox, 7225, 7225, ROUTE(wxCommandEventHandler, to<&thickness_display_page::OnVisThicknessShowDeconvolved>)},
      {k_scroll, 7226, 7226, ROUTE(wxScrollEventHandler, to<&thickness_page::OnThickLineLength>)},
      {k_scroll, 7227, 7227, ROUTE(wxScrollEventHandler, to<&thickness_page::OnThickLineWidth>)},
      {k_checkbox, 7233, 7233, ROUTE(wxCommandEventHandler, to<&thickness_page::OnThickOption>)},
      {k_checkbox, 7234, 7234, ROUTE(wxCommandEventHandler, to<&thickness_page::OnThickOption>)},
      {k_checkbox, 7229, 7229, ROUTE(wxCommandEventHandler, to<&thickness_page::OnThickOption>)},
      {k_checkbox, 7230, 7230, ROUTE(wxCommandEventHandler, to<&thickness_page::OnThickOption>)},
      {k_checkbox, 7231, 7231, ROUTE(wxCommandEventHandler, to<&thickness_page::OnThickOption>)},
      {k_checkbox, 7232, 7232, ROUTE(wxCommandEventHandler, to<&thickness_page::OnThickOption>)},
      {k_checkbox, 7235, 7235, ROUTE(wxCommandEventHandler, to<&thickness_page::OnThickOption>)},
      {k_checkbox, 7236, 7236, ROUTE(wxCommandEventHandler, to<&thickness_page::OnThickOption>)},
      {k_checkbox, 7237, 7237, ROUTE(wxCommandEventHandler, to<&thickness_page::OnThickOption>)},
      {k_checkbox, 7238, 7238, ROUTE(wxCommandEventHandler, to<&thickness_page::OnThickOption>)},
      {k_choice, 7239, 7239, ROUTE(wxCommandEventHandler, to<&thickness_page::OnThickMapDirection>)},
      {k_choice, 7240, 7240, ROUTE(wxCommandEventHandler, to<&thickness_page::OnThickCreateInner>)},
      {k_choice, 7241, 7241, ROUTE(wxCommandEventHandler, to<&thickness_page::OnThickCreateOuter>)},
      {k_checkbox, 7242, 7242, ROUTE(wxCommandEventHandler, to<&thickness_page::OnThickOption>)},
      {k_text_enter, 7243, 7243, ROUTE(wxCommandEventHandler, to<&thickness_page::OnThickField>)},
      {k_text_enter, 7244, 7244, ROUTE(wxCommandEventHandler, to<&thickness_page::OnThickField>)},
      {k_text_enter, 7245, 7245, ROUTE(wxCommandEventHandler, to<&thickness_page::OnThickField>)},
      {k_text_enter, 7246, 7246, ROUTE(wxCommandEventHandler, to<&thickness_page::OnThickField>)},
      {k_text_enter, 7247, 7247, ROUTE(wxCommandEventHandler, to<&thickness_page::OnThickField>)},
      {k_choice, 7228, 7228, ROUTE(wxCommandEventHandler, to<&thickness_page::OnThickTechnique>)},
      {k_choice, 7248, 7248, ROUTE(wxCommandEventHandler, to<&thickness_page::OnThicknessSurfChoice>)},
      {k_choice, 7257, 7257, ROUTE(wxCommandEventHandler, to<&thickness_display_page::OnVisThicknessDisplay>)},
      {k_choice, 7258, 7258, ROUTE(wxCommandEventHandler, to<&thickness_display_page::OnVisThicknessColour>)},
      {k_scroll, 7249, 7249, ROUTE(wxScrollEventHandler, to<&thickness_display_page::OnVisThicknessSmooth>)},
      {k_scroll, 7250, 7250, ROUTE(wxScrollEventHandler, to<&thickness_display_page::OnVisThicknessFill>)},
      {k_scroll, 7251, 7251, ROUTE(wxScrollEventHandler, to<&thickness_display_page::OnVisThicknessRejectAngle>)},
      {k_scroll, 7252, 7252, ROUTE(wxScrollEventHandler, to<&thickness_display_page::OnVisThicknessRejectOffset>)},
      {k_scroll, 7253, 7253, ROUTE(wxScrollEventHandler, to<&thickness_display_page::OnVisThicknessScaleMM>)},
      {k_scroll, 7254, 7254, ROUTE(wxScrollEventHandler, to<&thickness_display_page::OnVisThicknessScaleHU>)},
      {k_scroll, 7255, 7255, ROUTE(wxScrollEventHandler, to<&thickness_display_page::OnVisThicknessZeroHU>)},
      {k_scroll, 7256, 7256, ROUTE(wxScrollEventHandler, to<&thickness_display_page::OnVisThicknessScaleHUMM>)},
      {k_button, 7259, 7259, ROUTE(wxCommandEventHandler, to<&thickness_page::OnThicknessSurfMap>)},
      {k_button, 7260, 7260, ROUTE(wxCommandEventHandler, to<&thickness_page::OnThicknessSurfCompare>)},
      {k_button, 7261, 7261, ROUTE(wxCommandEventHandler, to<&thickness_page::OnThicknessEstimateDensity>)},
      {k_button, 7263, 7263, ROUTE(wxCommandEventHandler, to<&thickness_page::OnThicknessSurfLoad>)},
      {k_button, 7265, 7265, ROUTE(wxCommandEventHandler, to<&thickness_page::OnThicknessSurfCreate>)},
      {k_button, 7262, 7262, ROUTE(wxCommandEventHandler, to<&thickness_page::OnThicknessConvertFWHM>)},
      {k_button, 7264, 7264, ROUTE(wxCommandEventHandler, to<&thickness_page::OnThicknessSurfSave>)},
      {k_button, 7276, 7276, ROUTE(wxCommandEventHandler, to<&fit_model_page::OnSSMInterpolateSubstructure>)},
      {k_button, 7266, 7266, ROUTE(wxCommandEventHandler, to<&fit_model_page::OnSSMLoadModel>)},
      {k_button, 7267, 7267, ROUTE(wxCommandEventHandler, to<&fit_model_page::OnSSMFitLandmarks>)},
      {k_button, 7268, 7268, ROUTE(wxCommandEventHandler, to<&fit_model_page::OnSSMDoICP>)},
      {k_scroll, 7270, 7270, ROUTE(wxScrollEventHandler, to<&fit_model_page::OnSSMSearchRange>)},
      {k_scroll, 7271, 7271, ROUTE(wxScrollEventHandler, to<&fit_model_page::OnSSMDisplayCompounding>)},
      {k_button, 7274, 7274, ROUTE(wxCommandEventHandler, to<&fit_model_page::OnSSMMapPoints>)},
      {k_button, 7275, 7275, ROUTE(wxCommandEventHandler, to<&fit_model_page::OnSSMMapContours>)},
      {k_button, 7277, 7277, ROUTE(wxCommandEventHandler, to<&fit_model_page::OnSSMMapSurface>)},
      {k_radiobox, 7280, 7280, ROUTE(wxCommandEventHandler, to<&fit_model_page::OnSSMRegistrationType>)},
      {k_button, 7281, 7281, ROUTE(wxCommandEventHandler, to<&spine_page::OnSpineReference>)},
      {k_toggle, 7282, 7350, ROUTE(wxCommandEventHandler, to<&spine_page::OnSpineLandmark>)},
      {k_button, 7351, 7373, ROUTE(wxCommandEventHandler, to<&spine_page::OnSpineDelete>)},
      {k_button, 7374, 7374, ROUTE(wxCommandEventHandler, to<&spine_display_page::OnVisSpineSaveImage>)},
      {k_button, 7375, 7375, ROUTE(wxCommandEventHandler, to<&spine_display_page::OnVisSpineExport>)},
      {k_button, 7376, 7376, ROUTE(wxCommandEventHandler, to<&spine_display_page::OnVisSpineFlip>)},
      {k_button, 7377, 7377, ROUTE(wxCommandEventHandler, to<&spine_display_page::OnVisSpineCoronal>)},
      {k_checkbox, 7379, 7379, ROUTE(wxCommandEventHandler, to<&spine_display_page::OnVisSpineNames>)},
      {k_grid, 7378, 7378, ROUTE(wxGridRangeSelectEventHandler, to<&spine_display_page::OnVisSpineGridSelect>)},
      {k_choice, 7380, 7380, ROUTE(wxCommandEventHandler, to<&mouse_dlg::OnMouseMiddleOverride>)},
      {k_choice, 7381, 7381, ROUTE(wxCommandEventHandler, to<&mouse_dlg::OnMouseRightOverride>)},
      {k_scroll, 7404, 7404, ROUTE(wxScrollEventHandler, to<&mouse_dlg::OnMouseSensitivity>)},
      {k_scroll, 7405, 7405, ROUTE(wxScrollEventHandler, to<&mouse_dlg::OnCursorRotation>)},
      {k_scroll, 7406, 7406, ROUTE(wxScrollEventHandler, to<&mouse_dlg::OnCursorMovement>)},
      {k_scroll, 7407, 7407, ROUTE(wxScrollEventHandler, to<&mouse_dlg::OnScrollZoom>)},
      {k_checkbox, 7403, 7403, ROUTE(wxCommandEventHandler, to<&mouse_dlg::OnUseScrollbars>)},
      {k_checkbox, 7402, 7402, ROUTE(wxCommandEventHandler, to<&mouse_dlg::OnExpertMode>)},
      {k_colour, 7400, 7400, ROUTE(wxColourPickerEventHandler, to<&graphics_dlg::OnBackground>)},
      {k_checkbox, 7401, 7401, ROUTE(wxCommandEventHandler, to<&graphics_dlg::OnBackgroundConst>)},
      {k_scroll, 7383, 7383, ROUTE(wxScrollEventHandler, to<&graphics_dlg::OnTranslucentLayers>)},
      {k_scroll, 7384, 7384, ROUTE(wxScrollEventHandler, to<&graphics_dlg::OnLightingAmbient>)},
      {k_scroll, 7385, 7385, ROUTE(wxScrollEventHandler, to<&graphics_dlg::OnLightingFrontSide>)},
      {k_scroll, 7386, 7386, ROUTE(wxScrollEventHandler, to<&graphics_dlg::OnLightingLeftRight>)},
      {k_scroll, 7387, 7387, ROUTE(wxScrollEventHandler, to<&graphics_dlg::OnLightingUpDown>)},
      {k_scroll, 7388, 7388, ROUTE(wxScrollEventHandler, to<&graphics_dlg::OnOcclusionRange>)},
      {k_checkbox, 7389, 7389, ROUTE(wxCommandEventHandler, to<&graphics_dlg::OnRadiantShadows>)},
      {k_scroll, 7390, 7390, ROUTE(wxScrollEventHandler, to<&graphics_dlg::OnFocusRange>)},
      {k_scroll, 7391, 7391, ROUTE(wxScrollEventHandler, to<&graphics_dlg::OnFocusDepth>)},
      {k_choice, 7382, 7382, ROUTE(wxCommandEventHandler, to<&graphics_dlg::OnShader>)},
      {k_choice, 7398, 7398, ROUTE(wxCommandEventHandler, to<&graphics_dlg::OnGraphicsFont>)},
      {k_choice, 7399, 7399, ROUTE(wxCommandEventHandler, to<&graphics_dlg::OnIconSize>)},
      {k_choice, 7392, 7392, ROUTE(wxCommandEventHandler, to<&material_dlg::OnMaterialChoice>)},
      {k_button, 7393, 7393, ROUTE(wxCommandEventHandler, to<&material_dlg::OnMaterialSave>)},
      {k_colour, 7394, 7394, ROUTE(wxColourPickerEventHandler, to<&material_dlg::OnMaterialColour>)},
      {k_scroll, 7395, 7395, ROUTE(wxScrollEventHandler, to<&material_dlg::OnMaterialMetallic>)},
      {k_scroll, 7396, 7396, ROUTE(wxScrollEventHandler, to<&material_dlg::OnMaterialAnisotropy>)},
      {k_scroll, 7397, 7397, ROUTE(wxScrollEventHandler, to<&material_dlg::OnMaterialRoughness>)},
      {k_close, -1, -1, ROUTE(wxCloseEventHandler, OnClose)},
  };
  return routes;
}
// clang-format on

const std::vector<wxEventType>& scroll_types() {
  // A control bound to all scroll events takes one table entry for each of these nine types, so 70
  // sliders make 630 entries. The route test, the stray test and the size test all use this list;
  // a type left out here would go untested in each of them.
  static const std::vector<wxEventType> types = {
      wxEVT_SCROLL_TOP,      wxEVT_SCROLL_BOTTOM,     wxEVT_SCROLL_LINEUP,
      wxEVT_SCROLL_LINEDOWN, wxEVT_SCROLL_PAGEUP,     wxEVT_SCROLL_PAGEDOWN,
      wxEVT_SCROLL_THUMBTRACK, wxEVT_SCROLL_THUMBRELEASE, wxEVT_SCROLL_CHANGED};
  return types;
}

// Gives the event types a route of this kind must answer to. Each kind has one type except
// k_scroll, which has nine, so callers always loop over the result.
std::vector<wxEventType> types_of(event_kind kind) {
  // The switch has no default on purpose of coverage: a compiler that warns about unhandled
  // enumerators will point here when a kind is added.
  switch (kind) {
    case k_menu: return {wxEVT_MENU};
    case k_button: return {wxEVT_BUTTON};
    case k_checkbox: return {wxEVT_CHECKBOX};
    case k_choice: return {wxEVT_CHOICE};
    case k_listbox: return {wxEVT_LISTBOX};
    // This is the slider's single command event, unlike k_scroll below, which covers the detailed
    // scroll events. A control routed by one kind is not thereby routed by the other.
    case k_slider: return {wxEVT_SLIDER};
    case k_radiobox: return {wxEVT_RADIOBOX};
    case k_text: return {wxEVT_TEXT};
    case k_text_enter: return {wxEVT_TEXT_ENTER};
    case k_toggle: return {wxEVT_TOGGLEBUTTON};
    case k_colour: return {wxEVT_COLOURPICKER_CHANGED};
    case k_grid: return {wxEVT_GRID_RANGE_SELECTED};
    case k_page: return {wxEVT_NOTEBOOK_PAGE_CHANGED};
    case k_sash: return {wxEVT_SPLITTER_SASH_POS_CHANGING};
    // The shared list is copied into the result, so a caller may change what it receives.
    case k_scroll: return scroll_types();
    case k_key: return {wxEVT_KEY_DOWN};
    case k_menu_open: return {wxEVT_MENU_OPEN};
    case k_close: return {wxEVT_CLOSE_WINDOW};
  }
  // Reached only with a value outside the enumeration. The empty list would make a caller's loop
  // do nothing, so a new kind needs its own case above.
  return {};
}

// An event of the class the toolkit sends with this type.
std::unique_ptr<wxEvent> make_event(event_kind kind, wxEventType type, int id) {
  // Held through the base class because the concrete type differs by kind; wxEvent has a virtual
  // destructor, so the right one runs.
  std::unique_ptr<wxEvent> e;
  // The kinds with their own event class are built first. Menu, button, check box, choice, list,
  // slider, radio, text and toggle events all share wxCommandEvent and fall to the default.
  switch (kind) {
    // No type is passed here: the constructor's default is the colour-changed type that types_of()
    // gives for this kind.
    case k_colour: e.reset(new wxColourPickerEvent(nullptr, id, *wxRED)); break;
    // The two corner cells are placeholders that make a valid range. The handler is only noted, so
    // nothing reads them.
    case k_grid: e.reset(new wxGridRangeSelectEvent(id, type, nullptr, wxGridCellCoords(0, 0),
                                                    wxGridCellCoords(1, 1))); break;
    case k_page: e.reset(new wxBookCtrlEvent(type, id)); break;
    // This constructor takes no identifier, so the event relies on SetId() below to match a
    // splitter's entry.
    case k_sash: e.reset(new wxSplitterEvent(type, nullptr)); break;
    // The 3 is an arbitrary slider position; it plays no part in finding the handler.
    case k_scroll: e.reset(new wxScrollEvent(type, id, 3)); break;
    case k_key: e.reset(new wxKeyEvent(type)); break;
    case k_menu_open: e.reset(new wxMenuEvent(type, id, nullptr)); break;
    case k_close: e.reset(new wxCloseEvent(type, id)); break;
    default: e.reset(new wxCommandEvent(type, id)); break;
  }
  // Needed for the splitter and key events, whose constructors were given no identifier; for the
  // others it repeats the value already set. Without it the three sash routes would not match.
  e->SetId(id);
  // Replaces the null sender that some of the constructors above were given with the main window.
  e->SetEventObject(main_frame);
  return e;
}

// The handlers the toolkit would call for the event, noted, not called.
std::vector<recording_app::call_t> dispatch(event_kind kind, wxEventType type, int id) {
  // The event must outlive the call to ProcessWindowEvent() below, which works on it by reference.
  std::unique_ptr<wxEvent> e = make_event(kind, type, id);
  // The cast inside shell_app() holds because the test program starts with a recording_app as its
  // application object.
  recording_app& app = shell_app();
  // Calls noted for an earlier event would otherwise be counted again, and the check for exactly
  // one call would fail.
  app.calls.clear();
  // Recording is on only around the one call that follows. While it is on, the application object
  // stores the handler and method and returns, so no file dialog opens and no data changes. Once
  // it is off again, events go to their real handlers.
  app.recording = true;
  // Goes through the window's normal event processing, so the toolkit picks the entry by type and
  // identifier. A noted handler does not call Skip(), so the search ends at the first match, and a
  // routed event gives one call. If the window has no match, a command event can travel on to
  // other handlers, whose calls are noted as well.
  main_frame->ProcessWindowEvent(*e);
  app.recording = false;
  // Returns a copy, so a test can keep the result of one dispatch while the next one clears the
  // list. The comparison of menu and button handlers depends on this.
  return app.calls;
}

// Reaches the class's static table, which the toolkit reads.
struct table_reader : MainFrame {
  // The table is a protected static member, which a derived class may read. No object of this type
  // is ever made, so no second window comes into being.
  static const wxEventTable& table() { return MainFrame::sm_eventTable; }
};

// Collects pointers to the window's own entries in table order. They point into the static table,
// so they stay valid for the whole run. Entries of base classes live in separate tables and are
// not included, which keeps the counts below about this window alone.
std::vector<const wxEventTableEntry*> table_entries() {
  std::vector<const wxEventTableEntry*> entries;
  // The table has no stored length; it ends with an entry whose function pointer is null. That
  // closing entry is not collected.
  for (const wxEventTableEntry* e = table_reader::table().entries; e->m_fn; ++e) entries.push_back(e);
  return entries;
}

// Sends every listed event and expects exactly one noted call, on the main window, with the listed
// handler. This catches a missing entry, a wrong identifier and a swapped handler. Entries in the
// table but absent from the list are caught by the counts in SizeAndMakeUp instead.
TEST(CommandTable, EveryRouteReachesItsOneHandler) {
  // The test stops here if start-up did not create the window, since dispatch() uses the pointer
  // without checking it.
  ASSERT_NE(main_frame, nullptr);
  int checked = 0;
  for (const route_t& r : expected_routes()) {
    // Each type is tried on its own, so a slider whose entry for one of the nine scroll types is
    // missing is reported with that type.
    for (wxEventType type : types_of(r.kind)) {
      // Entries for any identifier are tried with an identifier of no control too.
      const std::vector<int> ids = r.first < 0 ? std::vector<int>{wxID_ANY, 31000} : std::vector<int>{};
      // For a row with real identifiers this starts empty and the loop below fills it. For an
      // any-identifier row it already holds the two values to try.
      std::vector<int> range = ids;
      // The test on r.first keeps any-identifier rows out of this loop; otherwise their -1 to -1
      // would add one more try of wxID_ANY. For 6115 to 6124 the loop adds ten identifiers, both
      // ends included.
      for (int id = r.first; r.first >= 0 && id <= r.last; ++id) range.push_back(id);
      for (int id : range) {
        const auto calls = dispatch(r.kind, type, id);
        // An assertion rather than an expectation, because the next lines read calls[0]. No call
        // means that the route is missing; two would mean that the event went on to another
        // handler.
        ASSERT_EQ(calls.size(), 1u) << r.name << " id " << id << " type " << type;
        // A handler with the right method but on another object would mean that the event had left
        // the main window.
        EXPECT_EQ(calls[0].handler, main_frame) << r.name << " id " << id;
        // Handlers of different controls may be equal by design: the three name fields 7430 to
        // 7432 all expect OnLandmarksName.
        EXPECT_TRUE(calls[0].method == r.handler) << r.name << " id " << id << " type " << type;
        // Counts dispatches, not rows. The eleven rows with ranges alone account for 941 of them,
        // four of those rows with 200 identifiers each.
        ++checked;
      }
    }
  }
  // 630 scroll events of 70 sliders and the single identifiers, plus every
  // identifier of each row range and two tries of each any-id entry.
  EXPECT_GT(checked, 871);
}

// Identifiers next to the ranges, and read-only controls, have no entry: the
// event goes unhandled rather than to a neighbour's handler.
TEST(CommandTable, IdentifiersOutsideTheTableReachNoHandlerOfTheWindow) {
  // Each pair takes an identifier at the edge of a range or one that belongs to another kind of
  // event. 7411 and 7425 lie just outside the tool and view commands 7412 to 7424, and 6777 just
  // before the opacity sliders. 6378 follows the last colour button but is a name field, so a
  // button event with it must find nothing. 6097 is a page button and has no menu entry. A range
  // one too long, or an entry of the wrong type, would show up here.
  const struct {
    event_kind kind;
    int id;
  } strays[] = {{k_menu, 7411},     {k_menu, 7425},   {k_button, 6062},    {k_checkbox, 6114},
                {k_button, 6378},   {k_text_enter, 6578}, {k_slider, 6777}, {k_checkbox, 7178},
                {k_toggle, 7281},   {k_button, 7350}, {k_scroll, 6058},    {k_menu, 6097}};
  // The check is on who was called, not on an empty list, because an unhandled command event may
  // still reach a handler outside the main window.
  for (const auto& s : strays)
    for (wxEventType type : types_of(s.kind))
      for (const auto& call : dispatch(s.kind, type, s.id))
        EXPECT_NE(call.handler, main_frame) << s.id << " type " << type;
}

// The same command from a menu and from a page button runs one handler.
TEST(CommandTable, MenuItemsAndPageButtonsShareHandlers) {
  // Menu item 6039 and page button 6098 are both routed to OnConfigGraphics, under different event
  // types.
  const auto lighting = dispatch(k_button, wxEVT_BUTTON, 6098);
  const auto graphics = dispatch(k_menu, wxEVT_MENU, 6039);
  // Each result must hold one call before its first element is read below.
  ASSERT_EQ(lighting.size(), 1u);
  ASSERT_EQ(graphics.size(), 1u);
  EXPECT_TRUE(lighting[0].method == graphics[0].method);
  // The second pair, button 6097 and menu item 6041, shares OnConfigDisplay.
  const auto input_data = dispatch(k_button, wxEVT_BUTTON, 6097);
  const auto display = dispatch(k_menu, wxEVT_MENU, 6041);
  ASSERT_EQ(input_data.size(), 1u);
  ASSERT_EQ(display.size(), 1u);
  EXPECT_TRUE(input_data[0].method == display[0].method);
  // Shows that the comparison can tell handlers apart; without it, the equalities above would also
  // hold if all four events ended in the same method.
  EXPECT_FALSE(input_data[0].method == lighting[0].method);
}

// Checks the table from the inside, by counting entries instead of sending events. An entry added
// to or removed from the window's table changes the numbers here, so they have to be updated
// together with the route list.
TEST(CommandTable, SizeAndMakeUp) {
  const auto entries = table_entries();
  // The 871 entries are 630 for scroll events and 241 for all other types, the sum of the counts
  // listed further down.
  EXPECT_EQ(entries.size(), 871u);
  std::map<wxEventType, int> by_type;
  int any_id = 0, in_block = 0;
  for (const wxEventTableEntry* e : entries) {
    // A type seen for the first time starts from zero, as std::map creates the missing count.
    ++by_type[e->m_eventType];
    // These are the key, menu-open and close entries, which answer whatever the identifier. They
    // have no place in the identifier block and are counted apart.
    if (e->m_id == wxID_ANY) {
      ++any_id;
    } else {
      // The toolkit marks an entry for a single identifier by leaving the last one at wxID_ANY.
      // Such an entry is treated as a range of one, so 6001 becomes 6001 to 6001; using the raw -1
      // would make the order check below fail.
      const int last = e->m_lastId == wxID_ANY ? e->m_id : e->m_lastId;
      // Requires the whole range to lie between 6000 and 7457 and its ends to be in order. An
      // entry that starts inside the block but runs past its end is not counted.
      if (e->m_id >= 6000 && last <= 7457 && e->m_id <= last) ++in_block;
    }
  }
  EXPECT_EQ(any_id, 3);
  // Together with the three entries above this makes 871, so no entry with an identifier lies
  // outside the block.
  EXPECT_EQ(in_block, 868);
  int scroll = 0;
  for (wxEventType t : scroll_types()) {
    // Checking each type separately shows more than the total: one slider lacking a type and
    // another having it twice would still add up to 630.
    EXPECT_EQ(by_type[t], 70) << t;
    scroll += by_type[t];
  }
  EXPECT_EQ(scroll, 630);
  // Counts are of table entries, so a range counts once. The three wxEVT_SLIDER entries, for
  // example, cover 220 sliders: two groups of ten and one of 200.
  const struct {
    wxEventType type;
    int count;
  } counts[] = {{wxEVT_BUTTON, 81},          {wxEVT_MENU, 54},
                {wxEVT_CHECKBOX, 42},        {wxEVT_CHOICE, 27},
                {wxEVT_TEXT_ENTER, 15},      {wxEVT_SLIDER, 3},
                {wxEVT_RADIOBOX, 3},         {wxEVT_SPLITTER_SASH_POS_CHANGING, 3},
                {wxEVT_LISTBOX, 2},          {wxEVT_TOGGLEBUTTON, 2},
                {wxEVT_COLOURPICKER_CHANGED, 2}, {wxEVT_NOTEBOOK_PAGE_CHANGED, 2},
                {wxEVT_TEXT, 1},             {wxEVT_GRID_RANGE_SELECTED, 1},
                {wxEVT_KEY_DOWN, 1},         {wxEVT_MENU_OPEN, 1},
                {wxEVT_CLOSE_WINDOW, 1}};
  // A type that is absent from the table is read as zero and so reported as a mismatch.
  for (const auto& c : counts) EXPECT_EQ(by_type[c.type], c.count) << c.type;

  // Member pointers have no order; count the distinct ones by comparison.
  const auto distinct = [](const std::vector<wxEventFunction>& all) {
    // Keeps one example of each handler seen so far and compares every new one with all of them.
    // For the list f, g, f it keeps f and g and returns 2. The time grows with the square of the
    // length, which is fine for a few hundred entries.
    std::vector<wxEventFunction> seen;
    for (const wxEventFunction& f : all) {
      bool known = false;
      // Once a match is found, known stays true for the rest of the loop.
      for (const wxEventFunction& h : seen) known = known || h == f;
      if (!known) seen.push_back(f);
    }
    return seen.size();
  };
  // One list comes from the window's table, the other from the routes written by hand. Both
  // contain many repeats, such as the nine entries of one slider, which is why only distinct
  // handlers are compared.
  std::vector<wxEventFunction> in_table, listed;
  // Reads the member pointer out of the entry's functor, the same value that recording_app notes
  // during a dispatch.
  for (const wxEventTableEntry* e : entries) in_table.push_back(e->m_fn->GetEvtMethod());
  for (const route_t& r : expected_routes()) listed.push_back(r.handler);
  // Compares how many handlers there are, not which ones; EveryRouteReachesItsOneHandler ties each
  // handler to its identifiers. The check after this one fixes the number at 289: eleven boxes
  // with one handler save ten, and five fields with one handler save four.
  EXPECT_EQ(distinct(in_table), distinct(listed));
  // 303 commands; the Thickness page's eleven option boxes share one page
  // handler, and so do its five value fields.
  EXPECT_EQ(distinct(in_table), 303u - 10u - 4u);
}

// The order of the entries must never decide which handler runs.
TEST(CommandTable, NoTwoEntriesShareAnEventTypeAndAnIdentifier) {
  // Works on the table itself, since a dispatch stops at the first match and would not reveal a
  // second entry hidden behind it.
  const auto entries = table_entries();
  for (size_t a = 0; a < entries.size(); ++a) {
    // Starting after a makes each pair come up once and keeps an entry from being compared with
    // itself. For 871 entries that is 378,885 pairs, nearly all of them dismissed by one
    // comparison or a few.
    for (size_t b = a + 1; b < entries.size(); ++b) {
      const wxEventTableEntry& x = *entries[a];
      const wxEventTableEntry& y = *entries[b];
      // The same identifier under two types is allowed, because the toolkit matches both.
      if (x.m_eventType != y.m_eventType) continue;
      // The same rule as in SizeAndMakeUp: a last identifier of wxID_ANY means a range of one. The
      // overlap test needs real ends on both sides.
      const int x_last = x.m_lastId == wxID_ANY ? x.m_id : x.m_lastId;
      const int y_last = y.m_lastId == wxID_ANY ? y.m_id : y.m_lastId;
      // Two closed ranges overlap when each starts no later than the other ends. Buttons 6125 to
      // 6134 and 6178 to 6377 do not: 6125 is below 6377, but 6178 is above 6134. An entry for any
      // identifier overlaps every other entry of its type, so the key, menu-open and close types
      // may each have only one.
      const bool overlap = x.m_id == wxID_ANY || y.m_id == wxID_ANY || (x.m_id <= y_last && y.m_id <= x_last);
      // An expectation rather than an assertion, so one run lists all clashing pairs with their
      // first identifiers.
      EXPECT_FALSE(overlap) << "type " << x.m_eventType << " ids " << x.m_id << " and " << y.m_id;
    }
  }
}

}  // namespace
