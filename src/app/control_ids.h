// Window identifiers of the page and dialog controls whose events the main
// window's command table routes. The pages and dialogs create their controls
// with these; the identifiers of the main window's own menus, tools and
// windows are in app_ids.h. Ranges hold one identifier per row of like
// controls, first to last.
#pragma once

#include "settings/settings_ids.h"
#include "tasks/task_ids.h"
#include "visual/visual_ids.h"

enum control_id : int {
  // Scripts task page
  ID_SCRIPT_LOAD = 6059,
  ID_SCRIPT_SAVE = 6061,
  ID_SCRIPT_EDITOR_RUN = 6060,
  ID_SCRIPT_SAVE_AS = 6064,
  ID_SCRIPT_CLEAR_OUTPUT = 6063,

  // Image display dialog
  ID_DICOM_WIN_CENTRE = 7450,
  ID_DICOM_WIN_WIDTH = 7451,
  ID_DICOM_UNITS = 7452,
  ID_DICOM_HUM = 7453,
  ID_DICOM_HUB = 7454,
  ID_DICOM_FILTER = 7455,
  ID_DICOM_FILTER_Z = 7456,
  ID_DICOM_CALIBRATE = 7457,

  // Image location dialog
  ID_POS_MANUAL_TRAN = 6160,
  ID_POS_MANUAL_ROT = 6162,
  ID_POS_MANUAL_SPAN = 6161,
  ID_POS_MANUAL_ANGLE = 6163,
  ID_POS_MANUAL_RADIUS = 6164,
  ID_IMAGE_WIDTH = 6165,
  ID_IMAGE_HEIGHT = 6166,
  ID_PIXEL_SIZE = 6167,
  ID_FRAME_SPACING = 6168,
  ID_POS_MANUAL = 6169,

  // Panorama and Pressure visualisation pages
  ID_PANORAMA_TOGGLE_ALIGNMENT = 7220,
  ID_PANORAMA_SAVE = 7219,
  ID_VIS_PRESSURE_SAVE_IMAGE = 7221,
  ID_VIS_PRESSURE_APPLY = 7222,

  // Pressure task page
  ID_CORRECT_POSITIONS = 7408,
  ID_CORRECT_PRESSURE = 7409,
  ID_ACCEPT_CORRECTION = 7410,
  ID_REJECT_CORRECTION = 7411,


  // Spine task page; per-level toggle buttons (three per row) and delete buttons (one per row)
  ID_SPINE_REFERENCE = 7281,
  ID_SPINE_LANDMARK_FIRST = 7282,
  ID_SPINE_LANDMARK_LAST = 7350,
  ID_SPINE_DELETE_FIRST = 7351,
  ID_SPINE_DELETE_LAST = 7373,

  // Spine visualisation page
  ID_VIS_SPINE_SAVE_IMAGE = 7374,
  ID_VIS_SPINE_EXPORT = 7375,
  ID_VIS_SPINE_FLIP = 7376,
  ID_VIS_SPINE_CORONAL = 7377,
  ID_VIS_SPINE_NAMES = 7379,
  ID_VIS_SPINE_GRID_SELECT = 7378,
};
