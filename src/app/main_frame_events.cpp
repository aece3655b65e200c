// The main window's command table: every event of its menus, toolbar and
// own windows, of the task and visualisation pages and of the settings
// dialogs, with the MainFrame member that handles it: the window's own, or
// MainFrame::to<&page::handler>, which runs the handler of the page or dialog
// that owns the control. Page and dialog controls are children of the
// notebooks and dialogs; their events travel up to the main window. No two entries share an event type and an identifier,
// so the order of the entries never decides which handler runs.
#include <wx/clrpicker.h>
#include <wx/grid.h>
#include <wx/notebook.h>
#include <wx/splitter.h>
#include <wx/textctrl.h>
#include <wx/tglbtn.h>

#include "app/app_ids.h"
#include "app/control_ids.h"
#include "app/main_frame.h"
#include "app/page_commands.h"
#include "script/scripts_page.h"
#include "settings/comment_dlg.h"
#include "settings/graphics_dlg.h"
#include "settings/image_display_dlg.h"
#include "settings/location_dlg.h"
#include "settings/material_dlg.h"
#include "settings/mouse_dlg.h"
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

// EVT_COMMAND_SCROLL stands for the nine scroll events of one slider (top,
// bottom, line up/down, page up/down, thumb track, thumb release, changed).
// clang-format off
wxBEGIN_EVENT_TABLE(MainFrame, wxFrame)
  // Splitter sashes
  EVT_SPLITTER_SASH_POS_CHANGING(ID_OUTER_SPLITTER, MainFrame::OnSashChangingTop)
  EVT_SPLITTER_SASH_POS_CHANGING(ID_RIGHT_SPLITTER, MainFrame::OnSashChangingMiddle)
  EVT_SPLITTER_SASH_POS_CHANGING(ID_LEFT_SPLITTER, MainFrame::OnSashChangingBottom)

  // Entries for any window id
  EVT_KEY_DOWN(MainFrame::OnKeyDown)
  EVT_MENU_OPEN(MainFrame::OnMenuOpen)

  // File menu
  EVT_MENU(ID_FILE_OPEN, MainFrame::OnFileOpen)
  EVT_MENU(ID_FILE_OPEN_DIRECTORY, MainFrame::OnFileOpenDirectory)
  EVT_MENU(ID_FILE_SAVE, MainFrame::OnFileSave)
  EVT_MENU(ID_FILE_SAVE_AS, MainFrame::OnFileSaveas)
  EVT_MENU(ID_FILE_CLOSE, MainFrame::OnFileClose)
  EVT_MENU(ID_SETTINGS_OPEN, MainFrame::OnSettingsOpen)
  EVT_MENU(ID_SETTINGS_SAVE_AS, MainFrame::OnSettingsSaveas)
  EVT_MENU(ID_SETTINGS_RESET, MainFrame::OnSettingsReset)
  EVT_MENU(ID_FILE_EDIT_COMMENT, MainFrame::OnFileEditComment)
  EVT_MENU(ID_FILE_EXPORT_FRAMES, MainFrame::OnFileExportFrames)
  EVT_MENU(ID_FILE_EXPORT_VOXELS, MainFrame::OnFileExportVoxels)
  EVT_MENU(ID_FILE_EXPORT_IMAGE, MainFrame::OnFileExportImage)
  EVT_MENU(ID_GRAB_REVIEW, MainFrame::to<&visual_pages::OnGrabReview>)
  EVT_MENU(ID_GRAB_3D, MainFrame::to<&visual_pages::OnGrab3D>)
  EVT_MENU(ID_GRAB_CENTRE, MainFrame::to<&visual_pages::OnGrabCentre>)
  EVT_MENU(ID_GRAB_RIGHT, MainFrame::to<&visual_pages::OnGrabRight>)
  EVT_MENU(ID_FILE_QUIT, MainFrame::OnFileQuit)

  // Task, Visual, GUI, Configure and Help menus
  EVT_MENU(ID_TASK_DRAW, MainFrame::OnTaskDraw)
  EVT_MENU(ID_TASK_LANDMARKS, MainFrame::OnTaskLandmarks)
  EVT_MENU(ID_TASK_PRESSURE, MainFrame::OnTaskPressure)
  EVT_MENU(ID_VISUAL_PRESSURE, MainFrame::OnVisualPressure)
  EVT_MENU(ID_TASK_THICKNESS, MainFrame::OnTaskThickness)
  EVT_MENU(ID_TASK_FIT_MODEL, MainFrame::OnTaskFitModel)
  EVT_MENU(ID_TASK_SCRIPT, MainFrame::OnTaskScript)
  EVT_MENU(ID_VISUAL_THICKNESS, MainFrame::OnVisualThickness)
  EVT_MENU(ID_VISUAL_VOLUME, MainFrame::OnVisualVolume)
  EVT_MENU(ID_VISUAL_PANORAMA, MainFrame::OnVisualPanorama)
  EVT_MENU(ID_VISUAL_NONE, MainFrame::OnVisualNone)
  EVT_MENU(ID_VISUAL_ORTHO, MainFrame::OnVisualOrtho)
  EVT_MENU(ID_VISUAL_RESLICE, MainFrame::OnVisualReslice)
  EVT_MENU(ID_TASK_SPINE, MainFrame::OnTaskSpine)
  EVT_MENU(ID_VISUAL_SPINE, MainFrame::OnVisualSpine)
  EVT_MENU(ID_GUI_WINDOWS_2D, MainFrame::OnGuiWindows2D)
  EVT_MENU(ID_GUI_WINDOWS_3D, MainFrame::OnGuiWindows3D)
  EVT_MENU(ID_GUI_SET_3D_SIZE, MainFrame::OnGuiSet3DSize)
  EVT_MENU(ID_GUI_CONTROLS_LEFT, MainFrame::OnGuiControlsLeft)
  EVT_MENU(ID_GUI_CONTROLS_RIGHT, MainFrame::OnGuiControlsRight)
  EVT_MENU(ID_GUI_CONTROLS_BOTH, MainFrame::OnGuiControlsBoth)
  EVT_MENU(ID_CONFIG_MOUSE, MainFrame::OnConfigMouse)
  EVT_MENU(ID_CONFIG_GRAPHICS, MainFrame::OnConfigGraphics)
  EVT_MENU(ID_CONFIG_LOCATION, MainFrame::OnConfigLocation)
  EVT_MENU(ID_CONFIG_DISPLAY, MainFrame::OnConfigDisplay)
  EVT_MENU(ID_HELP_INDEX, MainFrame::OnHelpIndex)
  EVT_MENU(ID_HELP_UPDATE, MainFrame::OnHelpUpdate)
  EVT_MENU(ID_HELP_ONLINE, MainFrame::OnHelpOnline)
  EVT_MENU(ID_HELP_ABOUT, MainFrame::OnHelpAbout)

  // Notebooks
  EVT_NOTEBOOK_PAGE_CHANGED(ID_TASK_NOTEBOOK, MainFrame::to<&task_pages::OnPageChanged>)
  EVT_NOTEBOOK_PAGE_CHANGED(ID_VISUAL_NOTEBOOK, MainFrame::to<&visual_pages::OnPageChanged>)

  // Toolbar tools
  EVT_MENU_RANGE(ID_TOOL_DRAG, ID_TOOL_RADIO_LAST, MainFrame::OnToolSelect)
  EVT_MENU(ID_TOOL_LOCK_ZOOM, MainFrame::OnLockZoom)
  EVT_MENU(ID_TOOL_SEE_OUTLINES, MainFrame::OnSeeOutlines)
  EVT_MENU(ID_TOOL_SEE_MARK, MainFrame::OnSeeMarkLocked)
  EVT_MENU(ID_TOOL_SEE_DRAW, MainFrame::OnSeeDrawLocked)

  // Frame slider
  EVT_COMMAND_SCROLL(ID_FRAME_SLIDER, MainFrame::OnFrameSlider)

  // Comment dialog
  EVT_TEXT(ID_COMMENT, MainFrame::to<&comment_dlg::OnComment>)

  // Scripts task page
  EVT_BUTTON(ID_SCRIPT_LOAD, MainFrame::to<&scripts_page::OnScriptLoad>)
  EVT_BUTTON(ID_SCRIPT_SAVE, MainFrame::to<&scripts_page::OnScriptSave>)
  EVT_BUTTON(ID_SCRIPT_EDITOR_RUN, MainFrame::to<&scripts_page::OnScriptEditorRun>)
  EVT_BUTTON(ID_SCRIPT_SAVE_AS, MainFrame::to<&scripts_page::OnScriptSaveAs>)
  EVT_BUTTON(ID_SCRIPT_CLEAR_OUTPUT, MainFrame::to<&scripts_page::OnScriptClearOutput>)

  // Toolbar: Rewind, Play and Invert image
  EVT_MENU(ID_TOOL_REWIND, MainFrame::OnRewind)
  EVT_MENU(ID_TOOL_PLAY, MainFrame::OnPlay)
  EVT_MENU(ID_TOOL_INVERT_IMAGE, MainFrame::OnInvertImage)

  // Reslice visualisation page
  EVT_COMMAND_SCROLL(ID_RESLICE_THICKNESS, MainFrame::to<&reslice_page::OnResliceThickness>)
  EVT_COMMAND_SCROLL(ID_RESLICE_OPACITY, MainFrame::to<&reslice_page::OnResliceOpacity>)
  EVT_RADIOBOX(ID_RESLICE_COMPOUNDING, MainFrame::to<&reslice_page::OnResliceCompounding>)
  EVT_CHECKBOX(ID_RESLICE_FASTER, MainFrame::to<&reslice_page::OnResliceFaster>)
  EVT_BUTTON(ID_RESLICE_ROTATE_X, MainFrame::to<&reslice_page::OnResliceRotateX>)
  EVT_BUTTON(ID_RESLICE_ROTATE_Y, MainFrame::to<&reslice_page::OnResliceRotateY>)
  EVT_BUTTON(ID_RESLICE_ROTATE_Z, MainFrame::to<&reslice_page::OnResliceRotateZ>)
  EVT_BUTTON(ID_RESLICE_SAVE, MainFrame::to<&reslice_page::OnResliceSave>)
  EVT_BUTTON(ID_RESLICE_LOCATE_FRAME, MainFrame::to<&reslice_page::OnResliceLocateFrame>)
  EVT_BUTTON(ID_RESLICE_LOCATE_MIN_VOXELS, MainFrame::to<&reslice_page::OnResliceLocateMinVoxels>)
  EVT_BUTTON(ID_RESLICE_AUTO_CENTRE, MainFrame::to<&reslice_page::OnResliceAutoCentre>)
  EVT_BUTTON(ID_RESLICE_LOCATE_LANDMARKS, MainFrame::to<&reslice_page::OnResliceLocateLandmarks>)
  EVT_COMMAND_SCROLL(ID_RESLICE_WIDTH, MainFrame::to<&reslice_page::OnResliceWidth>)
  EVT_COMMAND_SCROLL(ID_RESLICE_HEIGHT, MainFrame::to<&reslice_page::OnResliceHeight>)
  EVT_CHOICE(ID_RESLICE_CROP_SURFACE, MainFrame::to<&reslice_page::OnResliceCropSurface>)
  EVT_CHECKBOX(ID_RESLICE_SHOW_OUTSIDE, MainFrame::to<&reslice_page::OnResliceShowOutside>)

  // Ortho visualisation page
  EVT_COMMAND_SCROLL(ID_ORTHO_THICKNESS, MainFrame::to<&ortho_page::OnOrthoThickness>)
  EVT_COMMAND_SCROLL(ID_ORTHO_OPACITY, MainFrame::to<&ortho_page::OnOrthoOpacity>)
  EVT_RADIOBOX(ID_ORTHO_COMPOUNDING, MainFrame::to<&ortho_page::OnOrthoCompounding>)
  EVT_CHECKBOX(ID_ORTHO_FASTER, MainFrame::to<&ortho_page::OnOrthoFaster>)
  EVT_BUTTON(ID_ORTHO_CENTRE_FRAME, MainFrame::to<&ortho_page::OnOrthoCentreFrame>)
  EVT_BUTTON(ID_ORTHO_SAVE_LEFT, MainFrame::to<&ortho_page::OnOrthoSaveLeft>)
  EVT_BUTTON(ID_ORTHO_SAVE_RIGHT, MainFrame::to<&ortho_page::OnOrthoSaveRight>)
  EVT_CHOICE(ID_ORTHO_CROP_SURFACE, MainFrame::to<&ortho_page::OnOrthoCropSurface>)
  EVT_CHECKBOX(ID_ORTHO_SHOW_OUTSIDE, MainFrame::to<&ortho_page::OnOrthoShowOutside>)

  // Volume visualisation page ("Input data" and "Lighting" open the settings dialogs; 6095 is the graphics dialog's brightness slider)
  EVT_CHOICE(ID_VOLUME_QUALITY, MainFrame::to<&volume_page::OnVolumeQuality>)
  EVT_COMMAND_SCROLL(ID_VOLUME_TRANSLUCENCY, MainFrame::to<&volume_page::OnVolumeTranslucency>)
  EVT_COMMAND_SCROLL(ID_VOLUME_WETNESS, MainFrame::to<&volume_page::OnVolumeWetness>)
  EVT_COMMAND_SCROLL(ID_VOLUME_CLARITY, MainFrame::to<&volume_page::OnVolumeClarity>)
  EVT_COMMAND_SCROLL(ID_BRIGHTNESS, MainFrame::to<&graphics_dlg::OnBrightness>)
  EVT_COMMAND_SCROLL(ID_VOLUME_GRADIENT, MainFrame::to<&volume_page::OnVolumeGradient>)
  EVT_BUTTON(ID_VOLUME_INPUT_DATA, MainFrame::OnConfigDisplay)
  EVT_BUTTON(ID_VOLUME_LIGHTING, MainFrame::OnConfigGraphics)
  EVT_CHOICE(ID_VOLUME_CROP_LANDMARK, MainFrame::to<&volume_page::OnVolumeCropLandmark>)
  EVT_COMMAND_SCROLL(ID_VOLUME_CROP_RADIUS, MainFrame::to<&volume_page::OnVolumeCropRadius>)
  EVT_CHECKBOX(ID_VOLUME_CROP_OUTSIDE_RADIUS, MainFrame::to<&volume_page::OnVolumeCropOutsideRadius>)
  EVT_CHOICE(ID_VOLUME_CROP_SURFACE, MainFrame::to<&volume_page::OnVolumeCropSurface>)
  EVT_CHECKBOX(ID_VOLUME_CROP_OUTSIDE_SURFACE, MainFrame::to<&volume_page::OnVolumeCropOutsideSurface>)
  EVT_CHECKBOX(ID_VOLUME_ANTIALIAS_CROP, MainFrame::to<&volume_page::OnVolumeAntialiasCrop>)
  EVT_CHECKBOX(ID_VOLUME_USE_ALPHA, MainFrame::to<&volume_page::OnVolumeUseAlpha>)
  EVT_CHECKBOX(ID_VOLUME_CROP_RESLICE, MainFrame::to<&volume_page::OnVolumeCropReslice>)
  EVT_COMMAND_SCROLL(ID_VOLUME_CROP_X_LOW, MainFrame::to<&volume_page::OnVolumeCropXLow>)
  EVT_COMMAND_SCROLL(ID_VOLUME_CROP_X_HIGH, MainFrame::to<&volume_page::OnVolumeCropXHigh>)
  EVT_COMMAND_SCROLL(ID_VOLUME_CROP_Y_LOW, MainFrame::to<&volume_page::OnVolumeCropYLow>)
  EVT_COMMAND_SCROLL(ID_VOLUME_CROP_Y_HIGH, MainFrame::to<&volume_page::OnVolumeCropYHigh>)
  EVT_COMMAND_SCROLL(ID_VOLUME_CROP_Z_LOW, MainFrame::to<&volume_page::OnVolumeCropZLow>)
  EVT_COMMAND_SCROLL(ID_VOLUME_CROP_Z_HIGH, MainFrame::to<&volume_page::OnVolumeCropZHigh>)
  EVT_CHOICE(ID_VOLUME_COLOUR_MAPPING, MainFrame::to<&volume_page::OnVolumeColourMapping>)
  EVT_BUTTON(ID_VOLUME_SAVE, MainFrame::to<&volume_page::OnVolumeSave>)
  EVT_COMMAND_RANGE(ID_VOLUME_ROW_ENABLE_FIRST, ID_VOLUME_ROW_ENABLE_LAST, wxEVT_CHECKBOX, MainFrame::to<&volume_page::OnVolumeRowEnable>)
  EVT_COMMAND_RANGE(ID_VOLUME_ROW_MATERIAL_FIRST, ID_VOLUME_ROW_MATERIAL_LAST, wxEVT_BUTTON, MainFrame::to<&volume_page::OnVolumeRowMaterial>)
  EVT_COMMAND_RANGE(ID_VOLUME_ROW_OPACITY_FIRST, ID_VOLUME_ROW_OPACITY_LAST, wxEVT_SLIDER, MainFrame::to<&volume_page::OnVolumeRowOpacity>)
  EVT_COMMAND_RANGE(ID_VOLUME_ROW_DATA_FIRST, ID_VOLUME_ROW_DATA_LAST, wxEVT_SLIDER, MainFrame::to<&volume_page::OnVolumeRowData>)
  EVT_CHECKBOX(ID_VOLUME_SHOW_COLOURS, MainFrame::to<&volume_page::OnVolumeShowColours>)
  EVT_BUTTON(ID_VOLUME_FLIP_OPACITY, MainFrame::to<&volume_page::OnVolumeFlipOpacity>)
  EVT_BUTTON(ID_VOLUME_FLIP_DATA, MainFrame::to<&volume_page::OnVolumeFlipData>)
  EVT_BUTTON(ID_VOLUME_SORT_OPACITY, MainFrame::to<&volume_page::OnVolumeSortOpacity>)
  EVT_BUTTON(ID_VOLUME_SORT_DATA, MainFrame::to<&volume_page::OnVolumeSortData>)

  // Image display dialog
  EVT_COMMAND_SCROLL(ID_DICOM_WIN_CENTRE, MainFrame::to<&image_display_dlg::OnDICOMWinCentre>)
  EVT_COMMAND_SCROLL(ID_DICOM_WIN_WIDTH, MainFrame::to<&image_display_dlg::OnDICOMWinWidth>)
  EVT_TEXT_ENTER(ID_DICOM_UNITS, MainFrame::to<&image_display_dlg::OnDICOMUnits>)
  EVT_TEXT_ENTER(ID_DICOM_HUM, MainFrame::to<&image_display_dlg::OnDICOMHum>)
  EVT_TEXT_ENTER(ID_DICOM_HUB, MainFrame::to<&image_display_dlg::OnDICOMHub>)
  EVT_COMMAND_SCROLL(ID_DICOM_FILTER, MainFrame::to<&image_display_dlg::OnDICOMFilter>)
  EVT_COMMAND_SCROLL(ID_DICOM_FILTER_Z, MainFrame::to<&image_display_dlg::OnDICOMFilterZ>)
  EVT_BUTTON(ID_DICOM_CALIBRATE, MainFrame::to<&image_display_dlg::OnCalibrate>)

  // Image location dialog
  EVT_CHOICE(ID_POS_MANUAL_TRAN, MainFrame::to<&location_dlg::OnPosManualTran>)
  EVT_CHOICE(ID_POS_MANUAL_ROT, MainFrame::to<&location_dlg::OnPosManualRot>)
  EVT_COMMAND_SCROLL(ID_POS_MANUAL_SPAN, MainFrame::to<&location_dlg::OnPosManualSpan>)
  EVT_COMMAND_SCROLL(ID_POS_MANUAL_ANGLE, MainFrame::to<&location_dlg::OnPosManualAngle>)
  EVT_COMMAND_SCROLL(ID_POS_MANUAL_RADIUS, MainFrame::to<&location_dlg::OnPosManualRadius>)
  EVT_COMMAND_SCROLL(ID_IMAGE_WIDTH, MainFrame::to<&location_dlg::OnImageWidth>)
  EVT_COMMAND_SCROLL(ID_IMAGE_HEIGHT, MainFrame::to<&location_dlg::OnImageHeight>)
  EVT_TEXT_ENTER(ID_PIXEL_SIZE, MainFrame::to<&location_dlg::OnPixelSize>)
  EVT_TEXT_ENTER(ID_FRAME_SPACING, MainFrame::to<&location_dlg::OnFrameSpacing>)
  EVT_BUTTON(ID_POS_MANUAL, MainFrame::to<&location_dlg::OnPosManual>)

  // Draw task page; each of the four ranges holds one id per object row, in object order (200 objects)
  EVT_BUTTON(ID_FIND_OBJECT, MainFrame::to<&draw_page::OnFindObject>)
  EVT_CHOICE(ID_CURRENT_OBJECT, MainFrame::to<&draw_page::OnCurrentObject>)
  EVT_COMMAND_SCROLL(ID_FIND_CONTOURS, MainFrame::to<&draw_page::OnFindContours>)
  EVT_COMMAND_RANGE(ID_OBJECT_COLOUR_FIRST, ID_OBJECT_COLOUR_LAST, wxEVT_BUTTON, MainFrame::to<&draw_page::OnObjectColour>)
  EVT_COMMAND_RANGE(ID_OBJECT_NAME_FIRST, ID_OBJECT_NAME_LAST, wxEVT_TEXT_ENTER, MainFrame::to<&draw_page::OnObjectName>)
  EVT_COMMAND_RANGE(ID_OBJECT_OPACITY_FIRST, ID_OBJECT_OPACITY_LAST, wxEVT_SLIDER, MainFrame::to<&draw_page::OnObjectOpacity>)
  EVT_COMMAND_RANGE(ID_OBJECT_VISIBLE_FIRST, ID_OBJECT_VISIBLE_LAST, wxEVT_CHECKBOX, MainFrame::to<&draw_page::OnObjectCap>)
  EVT_BUTTON(ID_UPDATE_ALL_SURFACE, MainFrame::to<&draw_page::OnUpdateAllSurface>)
  EVT_BUTTON(ID_SAVE_ALL_SURFACE, MainFrame::to<&draw_page::OnSaveAllSurface>)
  EVT_BUTTON(ID_DELETE_ALL_OBJECTS, MainFrame::to<&draw_page::OnDeleteAllObjects>)
  EVT_BUTTON(ID_REVERT_ALL_SURFACE, MainFrame::to<&draw_page::OnRevertAllSurface>)
  EVT_BUTTON(ID_RESET_ALL_PROPERTIES, MainFrame::to<&draw_page::OnResetAllProperties>)
  EVT_BUTTON(ID_PACK_OBJECTS, MainFrame::to<&draw_page::OnPackObjects>)
  EVT_BUTTON(ID_CREATE_CONTOURS, MainFrame::to<&draw_page::OnCreateContours>)
  EVT_BUTTON(ID_IMPORT_CONTOURS, MainFrame::to<&draw_page::OnImportContours>)
  EVT_BUTTON(ID_DELETE_OBJECTS, MainFrame::to<&draw_page::OnDeleteObjects>)
  EVT_BUTTON(ID_REVERT_CURRENT_SURFACE, MainFrame::to<&draw_page::OnRevertCurrentSurface>)
  EVT_BUTTON(ID_RESET_CURRENT_PROPERTIES, MainFrame::to<&draw_page::OnResetCurrentProperties>)
  EVT_BUTTON(ID_UPDATE_CURRENT_SURFACE, MainFrame::to<&draw_page::OnUpdateCurrentSurface>)
  EVT_BUTTON(ID_SAVE_CURRENT_SURFACE, MainFrame::to<&draw_page::OnSaveCurrentSurface>)
  EVT_BUTTON(ID_IMPORT_SURFACE, MainFrame::to<&draw_page::OnImportSurface>)
  EVT_CHOICE(ID_SURFACE_RESOLUTION, MainFrame::to<&draw_page::OnSurfaceResolution>)
  EVT_CHOICE(ID_SURFACE_SMOOTHING, MainFrame::to<&draw_page::OnSurfaceSmoothing>)
  EVT_CHECKBOX(ID_SURFACE_CONNECT_OBJECTS, MainFrame::to<&draw_page::OnSurfaceConnectObjects>)
  EVT_CHECKBOX(ID_SURFACE_CONNECT_HOLES, MainFrame::to<&draw_page::OnSurfaceConnectHoles>)
  EVT_CHECKBOX(ID_SURFACE_COVER, MainFrame::to<&draw_page::OnSurfaceCover>)
  EVT_CHOICE(ID_SURFACE_COMPOUND_TYPE, MainFrame::to<&draw_page::OnSurfaceCompoundType>)
  EVT_COMMAND_SCROLL(ID_SURFACE_COMPOUND_THICK, MainFrame::to<&draw_page::OnSurfaceCompoundThick>)
  EVT_CHECKBOX(ID_CMAP_BINARY, MainFrame::to<&draw_page::OnCmapBinary>)
  EVT_CHECKBOX(ID_CMAP_LABELS, MainFrame::to<&draw_page::OnCmapLabels>)
  EVT_CHOICE(ID_SEGMENT_TYPE, MainFrame::to<&draw_page::OnSegmentType>)
  EVT_COMMAND_SCROLL(ID_SEGMENT_FRAME, MainFrame::to<&draw_page::OnSegmentFrame>)
  EVT_COMMAND_SCROLL(ID_SEGMENT_RANGE, MainFrame::to<&draw_page::OnSegmentRange>)
  EVT_COMMAND_SCROLL(ID_SEGMENT_OBJECTS, MainFrame::to<&draw_page::OnSegmentObjects>)
  EVT_CHECKBOX(ID_SEGMENT_CONNECTED, MainFrame::to<&draw_page::OnSegmentConnected>)
  EVT_CHECKBOX(ID_SEGMENT_RIDGES, MainFrame::to<&draw_page::OnSegmentRidges>)
  EVT_CHECKBOX(ID_SEGMENT_VALLEYS, MainFrame::to<&draw_page::OnSegmentValleys>)
  EVT_CHECKBOX(ID_APPLY_TO_ALL_OBJECTS, MainFrame::to<&draw_page::OnApplyToAllObjects>)
  EVT_COMMAND_SCROLL(ID_JUMP_THRESH, MainFrame::to<&draw_page::OnJumpThresh>)
  EVT_COMMAND_SCROLL(ID_CONCAVITY_STRENGTH, MainFrame::to<&draw_page::OnConcavityStrength>)
  EVT_COMMAND_SCROLL(ID_SIMPLIFY_THRESH, MainFrame::to<&draw_page::OnSimplifyThresh>)
  EVT_COMMAND_SCROLL(ID_CMAP_GREY_LO, MainFrame::to<&draw_page::OnCmapGreyLo>)
  EVT_COMMAND_SCROLL(ID_CMAP_GREY_HI, MainFrame::to<&draw_page::OnCmapGreyHi>)
  EVT_COMMAND_SCROLL(ID_CMAP_GREY_ANTI, MainFrame::to<&draw_page::OnCmapGreyAnti>)
  EVT_COMMAND_SCROLL(ID_CMAP_RED_LO, MainFrame::to<&draw_page::OnCmapRedLo>)
  EVT_COMMAND_SCROLL(ID_CMAP_RED_HI, MainFrame::to<&draw_page::OnCmapRedHi>)
  EVT_COMMAND_SCROLL(ID_CMAP_BLUE_LO, MainFrame::to<&draw_page::OnCmapBlueLo>)
  EVT_COMMAND_SCROLL(ID_CMAP_BLUE_HI, MainFrame::to<&draw_page::OnCmapBlueHi>)

  // Landmarks task page
  EVT_LISTBOX(ID_LANDMARKS_SELECT, MainFrame::to<&landmarks_page::OnLandmarksSelect>)
  EVT_TEXT_ENTER(ID_LANDMARKS_NAME_1, MainFrame::to<&landmarks_page::OnLandmarksName>)
  EVT_TEXT_ENTER(ID_LANDMARKS_NAME_2, MainFrame::to<&landmarks_page::OnLandmarksName>)
  EVT_TEXT_ENTER(ID_LANDMARKS_NAME_3, MainFrame::to<&landmarks_page::OnLandmarksName>)
  EVT_BUTTON(ID_LANDMARKS_DELETE_1, MainFrame::to<&landmarks_page::OnLandmarksDelete>)
  EVT_BUTTON(ID_LANDMARKS_DELETE_2, MainFrame::to<&landmarks_page::OnLandmarksDelete>)
  EVT_BUTTON(ID_LANDMARKS_DELETE_3, MainFrame::to<&landmarks_page::OnLandmarksDelete>)
  EVT_BUTTON(ID_LANDMARKS_FIND_1, MainFrame::to<&landmarks_page::OnLandmarksFind>)
  EVT_BUTTON(ID_LANDMARKS_FIND_2, MainFrame::to<&landmarks_page::OnLandmarksFind>)
  EVT_BUTTON(ID_LANDMARKS_FIND_3, MainFrame::to<&landmarks_page::OnLandmarksFind>)
  EVT_BUTTON(ID_LANDMARKS_EXPORT, MainFrame::to<&landmarks_page::OnLandmarksExport>)
  EVT_BUTTON(ID_LANDMARKS_DELETE_ALL, MainFrame::to<&landmarks_page::OnLandmarksDeleteAll>)
  EVT_CHECKBOX(ID_LANDMARKS_SNAP, MainFrame::to<&landmarks_page::OnLandmarksSnap>)
  EVT_LISTBOX(ID_CURVE_SELECT, MainFrame::to<&landmarks_page::OnCurveSelect>)
  EVT_TEXT_ENTER(ID_CURVE_NAME, MainFrame::to<&landmarks_page::OnCurveName>)
  EVT_BUTTON(ID_CURVE_DELETE, MainFrame::to<&landmarks_page::OnCurveDelete>)
  EVT_BUTTON(ID_CURVE_FIND, MainFrame::to<&landmarks_page::OnCurveFind>)
  EVT_BUTTON(ID_CURVE_SPLIT, MainFrame::to<&landmarks_page::OnCurveSplit>)
  EVT_CHECKBOX(ID_CURVE_CLOSED, MainFrame::to<&landmarks_page::OnCurveClosed>)
  EVT_CHOICE(ID_CURVE_OBJECT, MainFrame::to<&landmarks_page::OnCurveObject>)

  // Panorama and Pressure visualisation pages
  EVT_BUTTON(ID_PANORAMA_TOGGLE_ALIGNMENT, MainFrame::to<&panorama_page::OnPanoramaToggleAlignment>)
  EVT_BUTTON(ID_PANORAMA_SAVE, MainFrame::to<&panorama_page::OnPanoramaSave>)
  EVT_BUTTON(ID_VIS_PRESSURE_SAVE_IMAGE, MainFrame::to<&pressure_page::OnVisPressureSaveImage>)
  EVT_TOGGLEBUTTON(ID_VIS_PRESSURE_APPLY, MainFrame::to<&pressure_page::OnVisPressureApply>)

  // Pressure task page
  EVT_BUTTON(ID_CORRECT_POSITIONS, MainFrame::to<&pressure_task_page::OnCorrectPositions>)
  EVT_BUTTON(ID_CORRECT_PRESSURE, MainFrame::to<&pressure_task_page::OnCorrectPressure>)
  EVT_BUTTON(ID_ACCEPT_CORRECTION, MainFrame::to<&pressure_task_page::OnAcceptCorrection>)
  EVT_BUTTON(ID_REJECT_CORRECTION, MainFrame::to<&pressure_task_page::OnRejectCorrection>)

  // Thickness visualisation page, display check boxes
  EVT_CHECKBOX(ID_VIS_THICKNESS_SHOW_DATA, MainFrame::to<&thickness_display_page::OnVisThicknessShowData>)
  EVT_CHECKBOX(ID_VIS_THICKNESS_SHOW_MODEL, MainFrame::to<&thickness_display_page::OnVisThicknessShowModel>)
  EVT_CHECKBOX(ID_VIS_THICKNESS_SHOW_DECONVOLVED, MainFrame::to<&thickness_display_page::OnVisThicknessShowDeconvolved>)

  // Thickness task page, settings
  EVT_COMMAND_SCROLL(ID_THICK_LINE_LENGTH, MainFrame::to<&thickness_page::OnThickLineLength>)
  EVT_COMMAND_SCROLL(ID_THICK_LINE_WIDTH, MainFrame::to<&thickness_page::OnThickLineWidth>)
  EVT_CHECKBOX(ID_THICK_POST_BLUR, MainFrame::to<&thickness_page::OnThickOption>)
  EVT_CHECKBOX(ID_THICK_METAL, MainFrame::to<&thickness_page::OnThickOption>)
  EVT_CHECKBOX(ID_THICK_THRESHOLD, MainFrame::to<&thickness_page::OnThickOption>)
  EVT_CHECKBOX(ID_THICK_ENDO_MODEL, MainFrame::to<&thickness_page::OnThickOption>)
  EVT_CHECKBOX(ID_THICK_SAME_LEVELS, MainFrame::to<&thickness_page::OnThickOption>)
  EVT_CHECKBOX(ID_THICK_LOCAL_DENSITY, MainFrame::to<&thickness_page::OnThickOption>)
  EVT_CHECKBOX(ID_THICK_FWHM, MainFrame::to<&thickness_page::OnThickOption>)
  EVT_CHECKBOX(ID_THICK_REVERSE, MainFrame::to<&thickness_page::OnThickOption>)
  EVT_CHECKBOX(ID_THICK_INC_INNER, MainFrame::to<&thickness_page::OnThickOption>)
  EVT_CHECKBOX(ID_THICK_INC_OUTER, MainFrame::to<&thickness_page::OnThickOption>)
  EVT_CHOICE(ID_THICK_MAP_DIRECTION, MainFrame::to<&thickness_page::OnThickMapDirection>)
  EVT_CHOICE(ID_THICK_CREATE_INNER, MainFrame::to<&thickness_page::OnThickCreateInner>)
  EVT_CHOICE(ID_THICK_CREATE_OUTER, MainFrame::to<&thickness_page::OnThickCreateOuter>)
  EVT_CHECKBOX(ID_THICK_CREATE_CAPS, MainFrame::to<&thickness_page::OnThickOption>)
  EVT_TEXT_ENTER(ID_THICK_OUTER_DENSITY, MainFrame::to<&thickness_page::OnThickField>)
  EVT_TEXT_ENTER(ID_THICK_CORTICAL_DENSITY, MainFrame::to<&thickness_page::OnThickField>)
  EVT_TEXT_ENTER(ID_THICK_INNER_DENSITY, MainFrame::to<&thickness_page::OnThickField>)
  EVT_TEXT_ENTER(ID_THICK_IN_PLANE_FWHM, MainFrame::to<&thickness_page::OnThickField>)
  EVT_TEXT_ENTER(ID_THICK_OUT_PLANE_FWHM, MainFrame::to<&thickness_page::OnThickField>)
  EVT_CHOICE(ID_THICK_TECHNIQUE, MainFrame::to<&thickness_page::OnThickTechnique>)
  EVT_CHOICE(ID_THICKNESS_SURF_CHOICE, MainFrame::to<&thickness_page::OnThicknessSurfChoice>)

  // Thickness visualisation page
  EVT_CHOICE(ID_VIS_THICKNESS_DISPLAY, MainFrame::to<&thickness_display_page::OnVisThicknessDisplay>)
  EVT_CHOICE(ID_VIS_THICKNESS_COLOUR, MainFrame::to<&thickness_display_page::OnVisThicknessColour>)
  EVT_COMMAND_SCROLL(ID_VIS_THICKNESS_SMOOTH, MainFrame::to<&thickness_display_page::OnVisThicknessSmooth>)
  EVT_COMMAND_SCROLL(ID_VIS_THICKNESS_FILL, MainFrame::to<&thickness_display_page::OnVisThicknessFill>)
  EVT_COMMAND_SCROLL(ID_VIS_THICKNESS_REJECT_ANGLE, MainFrame::to<&thickness_display_page::OnVisThicknessRejectAngle>)
  EVT_COMMAND_SCROLL(ID_VIS_THICKNESS_REJECT_OFFSET, MainFrame::to<&thickness_display_page::OnVisThicknessRejectOffset>)
  EVT_COMMAND_SCROLL(ID_VIS_THICKNESS_SCALE_MM, MainFrame::to<&thickness_display_page::OnVisThicknessScaleMM>)
  EVT_COMMAND_SCROLL(ID_VIS_THICKNESS_SCALE_HU, MainFrame::to<&thickness_display_page::OnVisThicknessScaleHU>)
  EVT_COMMAND_SCROLL(ID_VIS_THICKNESS_ZERO_HU, MainFrame::to<&thickness_display_page::OnVisThicknessZeroHU>)
  EVT_COMMAND_SCROLL(ID_VIS_THICKNESS_SCALE_HUMM, MainFrame::to<&thickness_display_page::OnVisThicknessScaleHUMM>)

  // Thickness task page, buttons
  EVT_BUTTON(ID_THICKNESS_SURF_MAP, MainFrame::to<&thickness_page::OnThicknessSurfMap>)
  EVT_BUTTON(ID_THICKNESS_SURF_COMPARE, MainFrame::to<&thickness_page::OnThicknessSurfCompare>)
  EVT_BUTTON(ID_THICKNESS_ESTIMATE_DENSITY, MainFrame::to<&thickness_page::OnThicknessEstimateDensity>)
  EVT_BUTTON(ID_THICKNESS_SURF_LOAD, MainFrame::to<&thickness_page::OnThicknessSurfLoad>)
  EVT_BUTTON(ID_THICKNESS_SURF_CREATE, MainFrame::to<&thickness_page::OnThicknessSurfCreate>)
  EVT_BUTTON(ID_THICKNESS_CONVERT_FWHM, MainFrame::to<&thickness_page::OnThicknessConvertFWHM>)
  EVT_BUTTON(ID_THICKNESS_SURF_SAVE, MainFrame::to<&thickness_page::OnThicknessSurfSave>)

  // Fit shape model task page
  EVT_BUTTON(ID_SSM_INTERPOLATE_SUBSTRUCTURE, MainFrame::to<&fit_model_page::OnSSMInterpolateSubstructure>)
  EVT_BUTTON(ID_SSM_LOAD_MODEL, MainFrame::to<&fit_model_page::OnSSMLoadModel>)
  EVT_BUTTON(ID_SSM_FIT_LANDMARKS, MainFrame::to<&fit_model_page::OnSSMFitLandmarks>)
  EVT_BUTTON(ID_SSM_DO_ICP, MainFrame::to<&fit_model_page::OnSSMDoICP>)
  EVT_COMMAND_SCROLL(ID_SSM_SEARCH_RANGE, MainFrame::to<&fit_model_page::OnSSMSearchRange>)
  EVT_COMMAND_SCROLL(ID_SSM_DISPLAY_COMPOUNDING, MainFrame::to<&fit_model_page::OnSSMDisplayCompounding>)
  EVT_BUTTON(ID_SSM_MAP_POINTS, MainFrame::to<&fit_model_page::OnSSMMapPoints>)
  EVT_BUTTON(ID_SSM_MAP_CONTOURS, MainFrame::to<&fit_model_page::OnSSMMapContours>)
  EVT_BUTTON(ID_SSM_MAP_SURFACE, MainFrame::to<&fit_model_page::OnSSMMapSurface>)
  EVT_RADIOBOX(ID_SSM_REGISTRATION_TYPE, MainFrame::to<&fit_model_page::OnSSMRegistrationType>)

  // Spine task page; per-level toggle buttons (three per row) and delete buttons (one per row)
  EVT_BUTTON(ID_SPINE_REFERENCE, MainFrame::to<&spine_page::OnSpineReference>)
  EVT_COMMAND_RANGE(ID_SPINE_LANDMARK_FIRST, ID_SPINE_LANDMARK_LAST, wxEVT_TOGGLEBUTTON, MainFrame::to<&spine_page::OnSpineLandmark>)
  EVT_COMMAND_RANGE(ID_SPINE_DELETE_FIRST, ID_SPINE_DELETE_LAST, wxEVT_BUTTON, MainFrame::to<&spine_page::OnSpineDelete>)

  // Spine visualisation page
  EVT_BUTTON(ID_VIS_SPINE_SAVE_IMAGE, MainFrame::to<&spine_display_page::OnVisSpineSaveImage>)
  EVT_BUTTON(ID_VIS_SPINE_EXPORT, MainFrame::to<&spine_display_page::OnVisSpineExport>)
  EVT_BUTTON(ID_VIS_SPINE_FLIP, MainFrame::to<&spine_display_page::OnVisSpineFlip>)
  EVT_BUTTON(ID_VIS_SPINE_CORONAL, MainFrame::to<&spine_display_page::OnVisSpineCoronal>)
  EVT_CHECKBOX(ID_VIS_SPINE_NAMES, MainFrame::to<&spine_display_page::OnVisSpineNames>)
  EVT_GRID_CMD_RANGE_SELECTED(ID_VIS_SPINE_GRID_SELECT, MainFrame::to<&spine_display_page::OnVisSpineGridSelect>)

  // Mouse and key presses dialog
  EVT_CHOICE(ID_MOUSE_MIDDLE_OVERRIDE, MainFrame::to<&mouse_dlg::OnMouseMiddleOverride>)
  EVT_CHOICE(ID_MOUSE_RIGHT_OVERRIDE, MainFrame::to<&mouse_dlg::OnMouseRightOverride>)
  EVT_COMMAND_SCROLL(ID_MOUSE_SENSITIVITY, MainFrame::to<&mouse_dlg::OnMouseSensitivity>)
  EVT_COMMAND_SCROLL(ID_CURSOR_ROTATION, MainFrame::to<&mouse_dlg::OnCursorRotation>)
  EVT_COMMAND_SCROLL(ID_CURSOR_MOVEMENT, MainFrame::to<&mouse_dlg::OnCursorMovement>)
  EVT_COMMAND_SCROLL(ID_SCROLL_ZOOM, MainFrame::to<&mouse_dlg::OnScrollZoom>)
  EVT_CHECKBOX(ID_USE_SCROLLBARS, MainFrame::to<&mouse_dlg::OnUseScrollbars>)
  EVT_CHECKBOX(ID_EXPERT_MODE, MainFrame::to<&mouse_dlg::OnExpertMode>)

  // Graphics and display dialog
  EVT_COLOURPICKER_CHANGED(ID_BACKGROUND, MainFrame::to<&graphics_dlg::OnBackground>)
  EVT_CHECKBOX(ID_BACKGROUND_CONST, MainFrame::to<&graphics_dlg::OnBackgroundConst>)
  EVT_COMMAND_SCROLL(ID_TRANSLUCENT_LAYERS, MainFrame::to<&graphics_dlg::OnTranslucentLayers>)
  EVT_COMMAND_SCROLL(ID_LIGHTING_AMBIENT, MainFrame::to<&graphics_dlg::OnLightingAmbient>)
  EVT_COMMAND_SCROLL(ID_LIGHTING_FRONT_SIDE, MainFrame::to<&graphics_dlg::OnLightingFrontSide>)
  EVT_COMMAND_SCROLL(ID_LIGHTING_LEFT_RIGHT, MainFrame::to<&graphics_dlg::OnLightingLeftRight>)
  EVT_COMMAND_SCROLL(ID_LIGHTING_UP_DOWN, MainFrame::to<&graphics_dlg::OnLightingUpDown>)
  EVT_COMMAND_SCROLL(ID_OCCLUSION_RANGE, MainFrame::to<&graphics_dlg::OnOcclusionRange>)
  EVT_CHECKBOX(ID_RADIANT_SHADOWS, MainFrame::to<&graphics_dlg::OnRadiantShadows>)
  EVT_COMMAND_SCROLL(ID_FOCUS_RANGE, MainFrame::to<&graphics_dlg::OnFocusRange>)
  EVT_COMMAND_SCROLL(ID_FOCUS_DEPTH, MainFrame::to<&graphics_dlg::OnFocusDepth>)
  EVT_CHOICE(ID_SHADER, MainFrame::to<&graphics_dlg::OnShader>)
  EVT_CHOICE(ID_GRAPHICS_FONT, MainFrame::to<&graphics_dlg::OnGraphicsFont>)
  EVT_CHOICE(ID_ICON_SIZE, MainFrame::to<&graphics_dlg::OnIconSize>)

  // Material dialog
  EVT_CHOICE(ID_MATERIAL_CHOICE, MainFrame::to<&material_dlg::OnMaterialChoice>)
  EVT_BUTTON(ID_MATERIAL_SAVE, MainFrame::to<&material_dlg::OnMaterialSave>)
  EVT_COLOURPICKER_CHANGED(ID_MATERIAL_COLOUR, MainFrame::to<&material_dlg::OnMaterialColour>)
  EVT_COMMAND_SCROLL(ID_MATERIAL_METALLIC, MainFrame::to<&material_dlg::OnMaterialMetallic>)
  EVT_COMMAND_SCROLL(ID_MATERIAL_ANISOTROPY, MainFrame::to<&material_dlg::OnMaterialAnisotropy>)
  EVT_COMMAND_SCROLL(ID_MATERIAL_ROUGHNESS, MainFrame::to<&material_dlg::OnMaterialRoughness>)

  // Closing the window
  EVT_CLOSE(MainFrame::OnClose)
wxEND_EVENT_TABLE()
// clang-format on
