// The Scripts page of the task notebook: the script editor with Load, Run and
// Save, the output box that holds the script's message log with Clear and
// Save, the program's one Script, and the batch run of a script file.
#pragma once

#include <wx/datetime.h>

#include <functional>
#include <memory>

#include "data/data_io_ui.h"
#include "script/script.h"
#include "script/scripts_page_model.h"
#include "tasks/task_page.h"

class wxTextCtrl;
class work_progress_dialog;

// The program's handlers that a script calls, and the pages and views its
// function tags drive.
class script_actions : public script_window {
 public:
  virtual ~script_actions() = default;
  virtual bool script_file_open() = 0;
  virtual bool script_file_close() = 0;
  virtual bool script_file_save() = 0;
  virtual void script_show_page() = 0;
  // Whether the open data may be closed: nothing unsaved, or (only when
  // may_ask) the user agreed to lose it.
  virtual bool script_may_discard_data(bool may_ask) = 0;
  // What closing the data now would drop unsaved; empty when nothing.
  virtual wxString script_unsaved_changes() { return wxString(); }
};

class scripts_page : public task_page, private script_host {
 public:
  scripts_page(wxNotebook* notebook, task_page_host& host, script_actions& actions);
  ~scripts_page() override;

  // The controls, made when the page is first shown (read by tests).
  wxTextCtrl* script_editor = nullptr;
  wxTextCtrl* script_output = nullptr;
  std::unique_ptr<Script> script;

  // Removes the page's and its script's change procedures.
  void stop_listening() override;

  // What the page shows, whether or not its controls are built yet.
  const scripts_page_model& model() const { return model_; }

  // Puts a script into the editor as a loaded one: not modified, shown
  // abridged when it has long lines.
  void put_script(const wxString& text);
  // True when the editor was saved to a file the user chose.
  bool save_script_editor();
  // Runs script_file without questions or boxes and saves the output to
  // log_file (when not empty); true only when the script succeeded. When
  // the program closes after it (closes_after), the log also names what the
  // closing will drop unsaved.
  bool batch_run(const wxString& script_file, const wxString& log_file, bool closes_after = true);

  // The page's file dialog: (message, default path, save) to the chosen
  // path, empty when cancelled. Tests put their own answer here.
  std::function<wxString(const wxString&, const wxString&, bool)> choose_file;

  void OnScriptLoad(wxCommandEvent& event);
  void OnScriptSave(wxCommandEvent& event);
  void OnScriptEditorRun(wxCommandEvent& event);
  void OnScriptSaveAs(wxCommandEvent& event);
  void OnScriptClearOutput(wxCommandEvent& event);
  // The user's typing in the editor.
  void OnScriptEdited(wxCommandEvent& event);

 private:
  // script_host
  wxString script_text() override;
  void append_output(const wxString& text) override;
  bool directory_exists(const wxString& dir) override;
  std::vector<wxString> list_files(const wxString& dir, const wxString& filter) override;
  std::vector<wxString> object_names() override;
  std::vector<wxString> surface_names() override;
  wxString selected_surface() override;
  bool file_open() override { return actions_.script_file_open(); }
  bool file_close() override { return actions_.script_file_close(); }
  bool file_save() override { return actions_.script_file_save(); }
  void show_scripts_page() override { actions_.script_show_page(); }
  bool may_close_open_data() override { return actions_.script_may_discard_data(!model_.in_batch()); }
  wxString unsaved_changes() override { return actions_.script_unsaved_changes(); }
  void open_progress_dialog() override;
  bool move_progress_dialog(int position) override;
  void close_progress_dialog() override;
  void yield() override;
  script_window& window() override { return actions_; }

  void build_controls() override;
  void show_model() override;
  // A missing script file: the output says so and the file name is emptied.
  void report_missing(const wxString& path);
  // A script read from path into the editor, the output cleared.
  void load_editor(const wxString& path);

  script_actions& actions_;
  std::unique_ptr<work_progress_dialog> progress_;
  // A run that counts its steps, and how long it has run.
  bool progress_wanted_ = false;
  script_window_wait progress_wait_;
  scripts_page_model model_;
  // The model's revisions and the length of its output that the controls
  // were last given, and where the output box's part of it begins: typing
  // and appending are not shown again whole (a script or its log may be
  // megabytes long).
  struct {
    unsigned editor_revision = ~0u, output_revision = ~0u;
    size_t output_length = 0, output_from = 0;
  } given_;
};
