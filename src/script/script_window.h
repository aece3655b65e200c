// What the script's function tags reach of the main window: the task pages'
// controls and handlers, the views and the track controls. The dispatcher
// sees only this, so that its tables run against a stand-in without a
// display.
#pragma once

#include <wx/string.h>

// Task-page controls that tags read, select or test for their enabled state.
enum class script_control {
  resolution,          // Draw page "Resolution:" choice
  smoothing,           // Draw page "Smoothing:" choice
  object,              // Draw page current-object choice
  import_surface,      // "Import surface"
  update_current,      // "Current object" box's "Update"
  save_current,        // "Current object" box's "Save"
  current_surface,     // Thickness page "Current surface:" choice
  alternate_surface,   // Thickness page "Alternate surface:" choice
  map_current,         // "Map over current"
  compare,             // "Compare current to alternate"
  estimate_density,    // "Estimate cortical density"
  load_results,        // "Load results to current"
  save_results,        // "Save results for current"
  create_alternate,    // "Create surface in alternate"
};

// Main-window handlers that tags call with a synthesized command event.
enum class script_handler {
  update_all_surfaces,     // OnUpdateAllSurface
  surface_resolution,      // OnSurfaceResolution
  surface_smoothing,       // OnSurfaceSmoothing
  import_surface,          // OnImportSurface
  update_current_surface,  // OnUpdateCurrentSurface
  save_current_surface,    // OnSaveCurrentSurface
  object_opacity,          // OnObjectOpacity (identifier and integer filled)
  thickness_surface,       // OnThicknessSurfChoice
  thickness_map,           // OnThicknessSurfMap
  thickness_density,       // OnThicknessEstimateDensity
  thickness_create,        // OnThicknessSurfCreate
  thickness_compare,       // OnThicknessSurfCompare
  thickness_save,          // OnThicknessSurfSave
  thickness_load,          // OnThicknessSurfLoad
  calibrate,               // image display dialog: Calibrate for BMD
};

// The views that zoom and save tags act on.
enum class script_view { outline, review, centre, corner };

// What receives a key tag's arrow key.
enum class script_key_target {
  outline,             // the 3D view
  centre,              // the centre view
  review,              // the review view
  reslice_sphere,      // Reslice page rotation sphere
  reslice_grid,        // Reslice page grid
  reslice_line,        // Reslice page line grid
  ortho_left_grid,     // Ortho page grid of plane 2
  ortho_right_grid,    // Ortho page grid of plane 1
  ortho_left_line,     // Ortho page line grid of plane 2
  ortho_right_line,    // Ortho page line grid of plane 1
};

class script_window {
 public:
  virtual ~script_window() = default;

  // A control's own enabled state; false when the control does not exist.
  virtual bool control_enabled(script_control control) = 0;
  // A choice's item whose text matches without regard to case, -1 when none.
  virtual int find_item(script_control choice, const wxString& text) = 0;
  virtual void select_item(script_control choice, int position) = 0;
  // The choice's selection, -1 when none.
  virtual int selection(script_control choice) = 0;

  // Runs a handler with a command event of the null type carrying id and value.
  virtual void run_handler(script_handler handler, int id = 0, int value = 0) = 0;

  // Whether reslice plane 0 to 3 has its image builder.
  virtual bool plane_active(int plane) = 0;
  // A key event of the null type with the key code and modifiers.
  virtual void send_key(script_key_target target, int code, bool shift, bool control) = 0;
  // A mouse event of the null type turning the wheel by rotation (delta
  // 100) at (x, y).
  virtual void send_wheel(script_view view, int rotation, int x, int y) = 0;
  // The view's size in pixels.
  virtual void view_size(script_view view, int& width, int& height) = 0;
  // Saves the view's picture as PNG; false, with why, when nothing was written.
  virtual bool save_view(script_view view, const wxString& path, wxString& why) = 0;

  // The 3D view's orientation (false when refused), turning centre and
  // scroll point.
  virtual bool orient_3d(double front[3], double right[3]) = 0;
  virtual void locate_3d(const double point[3]) = 0;
  virtual void scroll_3d(double x, double y) = 0;
};
