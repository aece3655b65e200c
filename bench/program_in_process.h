// The real program started inside a benchmark's own process, so that a
// benchmark can drive its window and time what the user waits for.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>

#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>

#include "app/main_frame.h"
#include "app/norvelith.h"

// Runs the toolkit until three rounds in a row find nothing to do.
inline void settle() {
  int quiet = 0;
  while (quiet < 3) {
    bool busy = wxTheApp->Pending();
    wxTheApp->Yield(true);
    while (wxTheApp->ProcessIdle()) busy = true;
    quiet = busy ? 0 : quiet + 1;
    if (!busy) ::usleep(500);
  }
}

// Starts the program with its configuration in `config_dir` and lets it
// settle; false, said on stderr, when it does not start (no display?).
inline bool start_program_in_process(const std::string& config_dir) {
  static std::string dir_arg, program;
  dir_arg = "dir=" + config_dir;
  // The program's own path: its runtime folders lie beside it.
  program = NV_NORVELITH_EXE;
  static char* args[3];
  args[0] = program.data();
  args[1] = dir_arg.data();
  args[2] = nullptr;
  int n = 2;
  // The toolkit's debug checks would stop the run in a modal dialog.
  wxDisableAsserts();
  wxApp::SetInstance(new MainWindow);
  if (!wxEntryStart(n, args) || !wxTheApp->CallOnInit() || !main_frame) {
    std::fprintf(stderr, "cannot start the program (no display?)\n");
    return false;
  }
  wxLog::SetLogLevel(wxLOG_Warning);
  settle();
  return true;
}

// Closes the program started above as a batch run closes it, without
// questions, and ends the toolkit.
inline void stop_program_in_process() {
  if (main_frame) {
    main_frame->batch_close = true;
    main_frame->Close(true);
  }
  settle();
  wxTheApp->OnExit();
  wxEntryCleanup();
}
