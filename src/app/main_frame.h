// The main window: menus, toolbar, the six splitter windows with the task
// and visualisation notebooks, the four OpenGL views, the frame slider, the
// status bar, the settings dialogs and the HTML help.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <wx/bitmap.h>
#include <wx/colour.h>
#include <wx/cursor.h>
#include <wx/filename.h>
#include <wx/frame.h>
#include <wx/stopwatch.h>

#include "app/app_rules.h"
#include "app/playback_timing.h"
#include "registry/proc_registrations.h"
#include "render3d/spine_display.h"
#include "tasks/task_page.h"
#include "script/scripts_page.h"
#include "settings/settings_dialog.h"

class wxBookCtrlEvent;
class wxChoice;
class wxColourPickerEvent;
class wxDialog;
class wxGridRangeSelectEvent;
class wxHtmlHelpController;
class wxMenu;
class wxMenuBar;
class wxNotebook;
class wxPanel;
class wxSlider;
class wxSplitterEvent;
class wxSplitterWindow;
class wxStaticText;
class wxToolBar;
class wxWindow;
class visual_pages;
class review_canvas;
class outline_canvas;
class centre_canvas;
class corner_canvas;
class Script;
class draw_page;
class landmarks_page;
class spine_page;
class pressure_task_page;
class thickness_page;
class fit_model_page;
class comment_dlg;
class graphics_dlg;
class mouse_dlg;
class material_dlg;
class image_display_dlg;
class location_dlg;
class reslice_page;
class ortho_page;
class volume_page;
class thickness_display_page;
class pressure_page;
class panorama_page;
class spine_display_page;

// Pictures of the toolbar, in the order MainFrame::toolbar_bitmaps keeps them.
enum toolbar_picture : int {
  PIC_REWIND,
  PIC_PLAY,
  PIC_PAUSE,
  PIC_DRAG,
  PIC_SELECT,
  PIC_MARK,
  PIC_DRAW,
  PIC_MEASURE,
  PIC_ERASE,
  PIC_DRAG_ZOOM,
  PIC_LOCK_ZOOM,
  PIC_INVERT_IMAGE,
  PIC_SEE_OUTLINES,
  PIC_SEE_OUTLINES_2,
  PIC_SEE_MARK_AUTO,
  PIC_SEE_MARK_FIXED,
  PIC_SEE_DRAW_AUTO,
  PIC_SEE_DRAW_FIXED,
  PIC_SPARE_0,
  PIC_SPARE_1,
  PIC_SPARE_2,
  PIC_SPARE_3,
  PIC_SPARE_4,
  PIC_SPARE_5,
  TOOLBAR_PICTURES
};

constexpr int TOOL_CURSORS = 7;

class script_batch_runner;

// The page or dialog class that owns a command handler, and the event class
// the handler takes: what the command table's forwarder needs to know.
template <class>
struct command_handler;
template <class Page, class Event>
struct command_handler<void (Page::*)(Event&)> {
  using page = Page;
  using event = Event;
};
template <auto Handler>
using page_of_t = typename command_handler<decltype(Handler)>::page;
template <auto Handler>
using event_of_t = typename command_handler<decltype(Handler)>::event;

class MainFrame : public wxFrame, public task_page_host, public script_actions, public settings_host {
 public:
  MainFrame(const wchar_t* title, int x, int y, int width, int height);
  ~MainFrame() override;

  // --- members, in the order the constructor makes them
  wxHtmlHelpController* help_controller = nullptr;
  review_canvas* review_view = nullptr;
  outline_canvas* outline_view = nullptr;
  centre_canvas* centre_view = nullptr;
  corner_canvas* corner_view = nullptr;
  wxString help_page;
  bool batch_close = false;
  wxMenuBar* menu_bar = nullptr;
  wxToolBar* toolbar = nullptr;
  wxMenu* menu_file = nullptr;
  wxMenu* menu_task = nullptr;
  wxMenu* menu_visual = nullptr;
  wxMenu* menu_configure = nullptr;
  wxMenu* menu_gui = nullptr;
  wxMenu* menu_help = nullptr;
  wxPanel* views_panel = nullptr;
  wxWindow* blank_window = nullptr;
  wxSplitterWindow* outer_splitter = nullptr;
  wxSplitterWindow* right_splitter = nullptr;
  wxSplitterWindow* left_splitter = nullptr;
  wxSplitterWindow* view_splitter = nullptr;
  wxSplitterWindow* upper_view_splitter = nullptr;
  wxSplitterWindow* lower_view_splitter = nullptr;
  wxDialog* location_dialog = nullptr;
  mouse_dlg* mouse_dialog = nullptr;
  graphics_dlg* graphics_dialog = nullptr;
  wxDialog* display_dialog = nullptr;
  comment_dlg* comment_dialog = nullptr;
  material_dlg* material_dialog = nullptr;
  Script* script = nullptr;
  int32_t control_width = 135;
  wxStaticText* frames_label = nullptr;
  wxNotebook* task_notebook = nullptr;
  wxNotebook* visual_notebook = nullptr;
  wxSlider* frame_slider = nullptr;
  wxColour object_colours[200];
  base_functor* update_functor = nullptr;
  bool help_available = false;
  wxBitmap toolbar_bitmaps[TOOLBAR_PICTURES];
  int32_t next_file_number = 1;
  int32_t& default_name_counter = next_file_number;
  wxCursor tool_cursors[TOOL_CURSORS];
  wxStopWatch playback_watch;
  // The Spine display page's state; the 3D view reads it.
  spine_display_state spine_state;
  // The spine landmark the Spine page asked for; the 3D view's mark tool places it.
  spine_landmark_request pending_spine_landmark;

  // Change procedures that pages and dialogs keep in the main window; the
  // close handler removes them from their resources.
  proc_registrations page_procs;
  // The window's own procedure, removed when the window is destroyed.
  proc_registrations own_procs;

  // --- the main window's change procedure and its texts
  void update_main_window();
  wxString frames_status_text(double rate, int32_t count);
  wxString& frames_status_text(wxString& text, double rate, int32_t count);
  void set_toolbar_icon_size(int32_t code) override;
  void refresh_display_tools();
  // Switches to mouse tool n (counted from 1) as a click on it would; the
  // previous tool plus 1, or -1 when nothing changed. Passing the result
  // back restores the previous tool.
  int32_t select_tool(int32_t n);

  // --- builders of the pages and dialogs that the constructor calls
  void create_task_pages(wxNotebook* notebook);
  void create_draw_page(wxNotebook* notebook);
  void create_fit_model_page(wxNotebook* notebook);
  void create_landmarks_page(wxNotebook* notebook);
  void create_thickness_page(wxNotebook* notebook);
  void create_scripts_page(wxNotebook* notebook);
  void create_pressure_page(wxNotebook* notebook);
  void create_spine_page(wxNotebook* notebook);
  // The Draw page's refresh and rows, as other pages and scripts reach them.
  void update_draw_page();
  void create_object_properties(int32_t count);
  void update_threshold_label();
  // The Fit shape model page's change procedure.
  void update_fit_model_page();
  // Deletes, after a question each, the derived cortical surfaces that
  // replacing or discarding object's surface would strand (-1: all, -2: the
  // orphans, silently); true when the user cancelled and the caller stops.
  bool check_derived_surfaces(int object);
  // Moves the views to the frame whose plane lies nearest point (world cm)
  // and marks the point there.
  void find_location(const double point[3]);
  // The object info file of object (-1: all objects in use).
  void write_object_statistics(wxFileName file, int object);

  // task_page_host and settings_host
  void send_enter_on_focus_loss(wxWindow* text) override;
  const shader* outline_shaders() override;
  wxChoice* curve_object_choice() override;

  // The task pages (child windows of the task notebook).
  draw_page* draw = nullptr;
  landmarks_page* landmarks_tab = nullptr;
  spine_page* spine_tab = nullptr;
  pressure_task_page* pressure_tab = nullptr;
  thickness_page* thickness_tab = nullptr;
  fit_model_page* fit_tab = nullptr;
  scripts_page* scripts = nullptr;
  // Runs command-line scripts through the Scripts page; installed while the
  // page exists.
  std::unique_ptr<script_batch_runner> script_runner;

  // script_actions
  bool script_file_open() override;
  bool script_file_close() override;
  bool script_file_save() override;
  void script_show_page() override;
  bool script_may_discard_data(bool may_ask) override;
  // script_window (main_frame_script_window.cpp)
  bool control_enabled(script_control control) override;
  int find_item(script_control choice, const wxString& text) override;
  void select_item(script_control choice, int position) override;
  int selection(script_control choice) override;
  void run_handler(script_handler handler, int id, int value) override;
  bool plane_active(int plane) override;
  void send_key(script_key_target target, int code, bool shift, bool control) override;
  void send_wheel(script_view view, int rotation, int x, int y) override;
  void view_size(script_view view, int& width, int& height) override;
  bool save_view(script_view view, const wxString& path, wxString& why) override;
  bool orient_3d(double front[3], double right[3]) override;
  void locate_3d(const double point[3]) override;
  void scroll_3d(double x, double y) override;
  // The Thickness task page's controls that scripts test and select; its
  // builder fills them (a missing one counts as disabled).
  struct thickness_script_controls {
    wxChoice* current_surface = nullptr;
    wxChoice* alternate_surface = nullptr;
    wxWindow* map_current = nullptr;
    wxWindow* compare = nullptr;
    wxWindow* estimate_density = nullptr;
    wxWindow* load_results = nullptr;
    wxWindow* save_results = nullptr;
    wxWindow* create_alternate = nullptr;
  } thickness_controls;
  // The visualisation pages (child windows of the visual notebook).
  void create_visual_pages(wxNotebook* notebook);
  std::unique_ptr<visual_pages> visuals;
  // The Volume page's colour mapping: -1 the default, 0 nothing, k the
  // file of the list's entry k. The caller flushes.
  void reset_volume_properties(int index);
  // The Thickness display page's smoothing, fill and rejection sliders,
  // usable while the Thickness task page lists a surface.
  void enable_thickness_display_filters(bool enable);
  void create_config_dialogs(wxWindow* parent);

  // --- data files and scripts named on the command line
  bool try_read_halmondo_file(const wxString& file_name);
  bool open_image_data(const wxString& name);
  bool ScriptBatchRun(const wxString& script_file, const wxString& log_file);

  // --- handlers of the command table (main_frame_events.cpp), by the code
  // that owns them; each takes the event class of its table entry.
  // Main window: keys, menu opening, mouse tools, toolbar toggles and the frame slider
  void OnKeyDown(wxKeyEvent& event);
  void OnMenuOpen(wxMenuEvent& event);
  void OnToolSelect(wxCommandEvent& event);
  void OnLockZoom(wxCommandEvent& event);
  void OnSeeOutlines(wxCommandEvent& event);
  void OnSeeMarkLocked(wxCommandEvent& event);
  void OnSeeDrawLocked(wxCommandEvent& event);
  void OnFrameSlider(wxScrollEvent& event);
  void OnInvertImage(wxCommandEvent& event);

  // Main window: closing
  void OnClose(wxCloseEvent& event);

  // Window layout: splitter sashes and the GUI menu
  void OnSashChangingTop(wxSplitterEvent& event);
  void OnSashChangingMiddle(wxSplitterEvent& event);
  void OnSashChangingBottom(wxSplitterEvent& event);
  void OnGuiWindows2D(wxCommandEvent& event);
  void OnGuiWindows3D(wxCommandEvent& event);
  void OnGuiSet3DSize(wxCommandEvent& event);
  void OnGuiControlsLeft(wxCommandEvent& event);
  void OnGuiControlsRight(wxCommandEvent& event);
  void OnGuiControlsBoth(wxCommandEvent& event);

  // Page selection, comment and settings-dialog commands
  void OnFileEditComment(wxCommandEvent& event);
  void OnTaskDraw(wxCommandEvent& event);
  void OnTaskLandmarks(wxCommandEvent& event);
  void OnTaskPressure(wxCommandEvent& event);
  void OnVisualPressure(wxCommandEvent& event);
  void OnTaskThickness(wxCommandEvent& event);
  void OnTaskFitModel(wxCommandEvent& event);
  void OnTaskScript(wxCommandEvent& event);
  void OnVisualThickness(wxCommandEvent& event);
  void OnVisualVolume(wxCommandEvent& event);
  void OnVisualPanorama(wxCommandEvent& event);
  void OnVisualNone(wxCommandEvent& event);
  void OnVisualOrtho(wxCommandEvent& event);
  void OnVisualReslice(wxCommandEvent& event);
  void OnTaskSpine(wxCommandEvent& event);
  void OnVisualSpine(wxCommandEvent& event);
  void OnConfigMouse(wxCommandEvent& event);
  void OnConfigGraphics(wxCommandEvent& event);
  void OnConfigLocation(wxCommandEvent& event);
  void OnConfigDisplay(wxCommandEvent& event);
  // Leaving a modified settings text field (bound at run time)
  void OnTextKillFocus(wxFocusEvent& event);

  // Help, update check and About
  void OnHelpIndex(wxCommandEvent& event);
  void OnHelpUpdate(wxCommandEvent& event);
  void OnHelpOnline(wxCommandEvent& event);
  void OnHelpAbout(wxCommandEvent& event);

  // Data files: File menu
  void OnFileOpen(wxCommandEvent& event);
  void OnFileOpenDirectory(wxCommandEvent& event);
  void OnFileSave(wxCommandEvent& event);
  void OnFileSaveas(wxCommandEvent& event);
  void OnFileClose(wxCommandEvent& event);
  void OnSettingsOpen(wxCommandEvent& event);
  void OnSettingsSaveas(wxCommandEvent& event);
  void OnSettingsReset(wxCommandEvent& event);
  void OnFileExportFrames(wxCommandEvent& event);
  void OnFileExportVoxels(wxCommandEvent& event);
  void OnFileExportImage(wxCommandEvent& event);
  void OnFileQuit(wxCommandEvent& event);

  // Thickness mapping: Thickness task page
  void OnThicknessEstimateDensity(wxCommandEvent& event);
  void OnThicknessSurfLoad(wxCommandEvent& event);
  void OnThicknessSurfSave(wxCommandEvent& event);
  // Writes the normal-blur file of the current surface; no control leads to it.
  void OnThicknessSurfSaveNormBlur(wxCommandEvent& event);
  // The three commands' shared start, file name and run (command: a
  // thickness_result_command).
  void run_thickness_results(wxCommandEvent& event, int command);

  // Task pages and the toolbar's Rewind and Play
  void OnTaskChanged(wxBookCtrlEvent& event);
  void OnRewind(wxCommandEvent& event);
  void OnPlay(wxCommandEvent& event);
  void OnFindObject(wxCommandEvent& event);
  void OnObjectColour(wxCommandEvent& event);
  void OnDeleteAllObjects(wxCommandEvent& event);
  void OnResetAllProperties(wxCommandEvent& event);
  void OnPackObjects(wxCommandEvent& event);
  void OnCreateContours(wxCommandEvent& event);
  void OnImportContours(wxCommandEvent& event);
  void OnDeleteObjects(wxCommandEvent& event);
  void OnResetCurrentProperties(wxCommandEvent& event);
  void OnImportSurface(wxCommandEvent& event);

  // Visualisation pages and window grabs
  void OnGrabReview(wxCommandEvent& event);
  void OnGrab3D(wxCommandEvent& event);
  void OnGrabCentre(wxCommandEvent& event);
  void OnGrabRight(wxCommandEvent& event);
  void OnVisualChanged(wxBookCtrlEvent& event);

  // Settings dialogs
  void OnDICOMCalibrate(wxCommandEvent& event);

  // The command table's entry for a control of a page or dialog: runs
  // Handler on the page or dialog that owns it, with the program's dialogs
  // installed for its saves and questions; nothing while that page does not
  // exist. Defined in app/page_commands.h, which the table includes.
  template <auto Handler>
  void to(event_of_t<Handler>& event);
  // The one page or dialog of class Page, or null (a specialisation a class).
  template <class Page>
  Page* hosted();

  // Closes the help window, if any, forcing the close.
  void close_help_window();

 private:
  void build_menus();
  void build_toolbar();
  void build_splitters(int width);
  void build_views();
  void build_help();
  void update_see_draw_tool();
  void update_see_mark_tool();
  void update_see_ssm();
  void set_tool_picture(int id, int picture);
  bool tool_down(int id) const;
  void step_frame(int32_t frame);
  void playback_step();

  // Frame playback: whether the change procedure listens to idle raises,
  // and when the frames are due.
  bool playing_ = false;
  playback_schedule playback_;

  // The frame-count text's remembered rate and count, one for the program.
  static frames_status_t frames_status_;

  wxDECLARE_EVENT_TABLE();
};

template <> draw_page* MainFrame::hosted<draw_page>();
template <> fit_model_page* MainFrame::hosted<fit_model_page>();
template <> landmarks_page* MainFrame::hosted<landmarks_page>();
template <> thickness_page* MainFrame::hosted<thickness_page>();
template <> scripts_page* MainFrame::hosted<scripts_page>();
template <> pressure_task_page* MainFrame::hosted<pressure_task_page>();
template <> spine_page* MainFrame::hosted<spine_page>();
template <> reslice_page* MainFrame::hosted<reslice_page>();
template <> ortho_page* MainFrame::hosted<ortho_page>();
template <> volume_page* MainFrame::hosted<volume_page>();
template <> thickness_display_page* MainFrame::hosted<thickness_display_page>();
template <> pressure_page* MainFrame::hosted<pressure_page>();
template <> panorama_page* MainFrame::hosted<panorama_page>();
template <> spine_display_page* MainFrame::hosted<spine_display_page>();
template <> comment_dlg* MainFrame::hosted<comment_dlg>();
template <> mouse_dlg* MainFrame::hosted<mouse_dlg>();
template <> graphics_dlg* MainFrame::hosted<graphics_dlg>();
template <> material_dlg* MainFrame::hosted<material_dlg>();
template <> image_display_dlg* MainFrame::hosted<image_display_dlg>();
template <> location_dlg* MainFrame::hosted<location_dlg>();

// The one main window; set by start-up.
extern MainFrame* main_frame;

// Lets help windows read our .htm pages as HTML, whatever type the system
// gives them; the first call installs it for the whole program.
void install_help_page_filter();
