// Data files and scripts that the command line names: thin calls into the
// data-file code and the script runner.
#include <wx/log.h>

#include "app/batch_script.h"
#include "app/loaded_data.h"
#include "app/main_frame.h"
#include "data/file_menu.h"
#include "data/medical_source.h"
#include "data/native_file.h"
#include "registry/printable_text.h"

namespace {
// Null until set_script_batch_runner is called. Nothing here deletes the runner, so it must
// outlive its installation.
script_batch_runner* installed_runner = nullptr;
}  // namespace

// Hands back the runner it replaces, so a caller can restore it later; passing null leaves the
// program without one.
script_batch_runner* set_script_batch_runner(script_batch_runner* runner) {
  script_batch_runner* old = installed_runner;
  installed_runner = runner;
  return old;
}

script_batch_runner* get_script_batch_runner() { return installed_runner; }

// False also when no source is current, so it does not prove that data of another depth is loaded.
bool loaded_data_16bit() {
  medical_source* source = current_medical_source();
  return source && source->data_16bit();
}

wxString loaded_data_source_type() {
  medical_source* source = current_medical_source();
  return source ? source->source_type() : wxString(L"Unknown");
}

void reset_loaded_data_description() {
  if (medical_source* source = current_medical_source()) source->reset_data_source();
}

bool MainFrame::ScriptBatchRun(const wxString& script_file, const wxString& log_file, bool closes_after) {
  // Without a runner the script never starts, and closes_after has no effect here.
  if (!installed_runner) {
    wxLogError(L"Cannot run the script %s: this program has no script interpreter.", printable_text(script_file));
    return false;
  }
  return installed_runner->run(script_file, log_file, closes_after);
}

bool MainFrame::try_read_halmondo_file(const wxString& file_name) {
  return open_native_file(file_name);
}

// The leading :: selects the free function; without it the member would call itself endlessly.
bool MainFrame::open_image_data(const wxString& name) { return ::open_image_data(name); }
