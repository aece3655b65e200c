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
#include "app/toolbar_art.h"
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
class task_pages;
class review_canvas;
class outline_canvas;
class centre_canvas;
class corner_canvas;
class comment_dlg;
class graphics_dlg;
class mouse_dlg;
class material_dlg;
class image_display_dlg;
class location_dlg;
class location_rules;
template <class Dialog>
class deferred_dialog;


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
  bool Show(bool show = true) override;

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
  int32_t control_width = 135;
  wxStaticText* frames_label = nullptr;
  wxNotebook* task_notebook = nullptr;
  wxNotebook* visual_notebook = nullptr;
  wxSlider* frame_slider = nullptr;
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
  task_page* create_scripts_page(wxNotebook* notebook);
  // Moves the views to the frame whose plane lies nearest point (world cm)
  // and marks the point there.
  void find_location(const double point[3]);

  // task_page_host and settings_host
  void send_enter_on_focus_loss(wxWindow* text) override;
  const shader* outline_shaders() override;
  void curve_objects_changed(const std::vector<wxString>& names) override;
  wxChoice* thickness_surface_choice() override;

  // The task pages (child windows of the task notebook); the Scripts page,
  // built by the main window, is also the notebook's page 4.
  std::unique_ptr<task_pages> tasks;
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
  wxString script_unsaved_changes() override;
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
  // The settings dialogs that show only what they read when made, made at the
  // first call: most runs open few of them, and each costs start-up time.
  // Null once the window is closing.
  comment_dlg* comment_dialog();
  // These two show a model that their procedures keep from the start.
  image_display_dlg* display_dialog();
  location_dlg* location_dialog();
  mouse_dlg* mouse_dialog();
  graphics_dlg* graphics_dialog();
  material_dlg* material_dialog();
  // Puts dialog in place of the window's own, which it returns (made first
  // if it was not); for tests that drive a dialog of their own.
  graphics_dlg* exchange_dialog(graphics_dlg* dialog);
  material_dlg* exchange_dialog(material_dlg* dialog);
  // Removes the dialogs' change procedures and makes no dialog any more (the
  // window is closing).
  void stop_dialogs();

  // --- data files and scripts named on the command line
  bool try_read_halmondo_file(const wxString& file_name);
  bool open_image_data(const wxString& name);
  bool ScriptBatchRun(const wxString& script_file, const wxString& log_file, bool closes_after = true);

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
  void OnFrameSize(wxSizeEvent& event);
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

  // Task pages and the toolbar's Rewind and Play
  void OnRewind(wxCommandEvent& event);
  void OnPlay(wxCommandEvent& event);

  // Visualisation pages and window grabs

  // Settings dialogs

  // The command table's entry for a control of a page or dialog: runs
  // Handler on the page or dialog that owns it, with the program's dialogs
  // installed for its saves and questions; nothing while that page does not
  // exist.
  template <auto Handler>
  void to(event_of_t<Handler>& event);
  // The one page or dialog of class Page, or null.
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

  // The dialogs made when first asked for, null until then; the window that
  // is closing makes none.
  comment_dlg* comment_dialog_ = nullptr;
  mouse_dlg* mouse_dialog_ = nullptr;
  graphics_dlg* graphics_dialog_ = nullptr;
  material_dlg* material_dialog_ = nullptr;
  std::unique_ptr<deferred_dialog<image_display_dlg>> display_dialog_;
  std::unique_ptr<deferred_dialog<location_dlg>> location_dialog_;
  // The location settings' own rules, which hold without the dialog.
  std::unique_ptr<location_rules> location_rules_;
  bool dialogs_closed_ = false;

  // Frame playback: whether the change procedure listens to idle raises,
  // and when the frames are due.
  bool playing_ = false;
  playback_schedule playback_;

  // The frame-count text's remembered rate and count, one for the program.
  static frames_status_t frames_status_;

  wxDECLARE_EVENT_TABLE();
};

// The one main window; set by start-up.
extern MainFrame* main_frame;

// Lets help windows read our .htm pages as HTML, whatever type the system
// gives them; the first call installs it for the whole program.
void install_help_page_filter();
