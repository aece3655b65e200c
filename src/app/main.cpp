// Program entry: a write past the file-size limit fails instead of ending
// the program, assertions off, information-level logging (debug records
// dropped), then the toolkit's entry point, which creates the application
// object.
#include <wx/app.h>
#include <wx/log.h>

#include <vector>

#include "app/norvelith.h"
#include "data/file_save.h"
#include "script/script.h"

wxIMPLEMENT_APP_NO_MAIN(MainWindow);

int main(int argc, char** argv) {
  mark_program_entry();
  ignore_file_size_signal();
  wxDisableAsserts();
  wxLog::SetLogLevel(wxLOG_Info);
  // A batch run catches its signals before the toolkit starts.
  std::vector<wxString> words;
  for (int k = 0; k < argc; ++k) words.emplace_back(argv[k]);
  if (catch_batch_signals(words)) hold_batch_for_test("entry");
  return batch_exit_status(wxEntry(argc, argv));
}
