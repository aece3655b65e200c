// The Scripts page: building it, the program's
// handlers that scripts call, and the runner of command-line scripts.
#include <wx/notebook.h>

#include "app/app_file_menu_ui.h"
#include "app/batch_script.h"
#include "app/main_frame.h"
#include "app/page_commands.h"
#include "data/file_menu.h"
#include "data/file_menu_ui.h"
#include "registry/resource_table.h"

namespace {
class scripts_page_runner : public script_batch_runner {
 public:
  explicit scripts_page_runner(MainFrame& frame) : frame_(frame) {}
  bool run(const wxString& script, const wxString& log_file, bool closes_after) override {
    return frame_.scripts && frame_.scripts->batch_run(script, log_file, closes_after);
  }

 private:
  MainFrame& frame_;
};
}  // namespace

task_page* MainFrame::create_scripts_page(wxNotebook* notebook) {
  scripts = new scripts_page(notebook, *this, *this);
  script_runner = std::make_unique<scripts_page_runner>(*this);
  set_script_batch_runner(script_runner.get());
  return scripts;
}

// The page as made: its handlers and callers work on its model, and a caller
// that must reach a control itself asks with_controls().
template <> scripts_page* MainFrame::hosted<scripts_page>() { return scripts; }

bool MainFrame::script_file_open() {
  file_menu_handler_scope scope;
  return file_open();
}

bool MainFrame::script_file_close() {
  file_menu_handler_scope scope;
  return file_close(default_name_counter);
}

bool MainFrame::script_file_save() {
  file_menu_handler_scope scope;
  return file_save();
}

void MainFrame::script_show_page() {
  wxCommandEvent event;
  OnTaskScript(event);
}

wxString MainFrame::script_unsaved_changes() { return unsaved_changes_summary(); }

bool MainFrame::script_may_discard_data(bool may_ask) {
  file_menu_handler_scope scope;
  return may_discard_data(may_ask);
}
