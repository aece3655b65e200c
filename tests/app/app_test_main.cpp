/*
 * Runs a test program's life around the application: a private folder and environment first, then
 * toolkit start, the tests, the closing of the main window and removal of the folder. The folder's
 * path links the steps, since its "cfg" is handed to the application as an argument. Extra windows
 * share the global resource table with the main one, so they save and restore its page settings.
 */
#include "app_test_main.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/utils.h>

#include "app/main_frame.h"
#include "common/test_order.h"
#include "registry/resource_table.h"

std::string make_app_test_root(const std::string& prefix, std::initializer_list<const char*> folders) {
  namespace fs = std::filesystem;
  const std::string root = (fs::temp_directory_path() / (prefix + std::to_string(::getpid()))).string();
  fs::create_directories(root + "/cfg");
  // Parents are made as needed and a folder that exists is no error; "home" and "xdg" are only
  // named below, not created.
  for (const char* f : folders) fs::create_directories(root + "/" + f);
  ::setenv("HOME", (root + "/home").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (root + "/xdg").c_str(), 1);
  ::setenv("NV_LOG_TO_STDERR", "1", 1);
  return root;
}

// The members are initialised in their declared order, so both page settings are read before the
// new window can change them.
extra_frame::extra_frame(int width, int height, bool show)
    : kept_task_page(resource_table->RES_CURRENT_TASK_PAGE->read()),
      kept_visual_page(resource_table->RES_CURRENT_VISUAL_PAGE->read()),
      frame(new MainFrame(L"norvelith", 0, 0, width, height)) {
  if (show) {
    frame->Show();
    pump_events();
  }
}

extra_frame::~extra_frame() {
  if (!closed()) {
    frame->batch_close = true;
    frame->Close(true);
  }
  // Events run before the restore, so page writes made while closing cannot overwrite the restored
  // values.
  pump_events();
  resource_table->RES_CURRENT_TASK_PAGE->write(kept_task_page);
  resource_table->RES_CURRENT_VISUAL_PAGE->write(kept_visual_page);
  base_res_t::make_pending_writes_happen();
}

bool extra_frame::closed() const { return frame->IsBeingDeleted() || wxPendingDelete.Member(frame); }

int run_app_tests(char* argv0, const std::string& root, wxApp* app, const std::function<bool()>& start) {
  wxDisableAsserts();
  wxLog::SetLogLevel(wxLOG_Info);
  std::string dir_arg = "dir=" + root + "/cfg";
  char* args[] = {argv0, dir_arg.data(), nullptr};
  int n = 2;
  // With the instance set beforehand, wxEntryStart uses this object instead of creating an
  // application itself.
  wxApp::SetInstance(app);
  if (!wxEntryStart(n, args)) {
    std::fprintf(stderr, "cannot start the toolkit (no display?)\n");
    return 1;
  }
  if (!(start ? start() : wxTheApp->CallOnInit())) {
    std::fprintf(stderr, "cannot start the application\n");
    return 1;
  }
  // The log target is made now, while dialogs are off (standard error). Made
  // at the first message instead, it became a message box when that message
  // came in a test that lets dialogs show, and stayed one for every test
  // after: a box that nobody answers.
  wxLog::GetActiveTarget();
  int rc = run_all_tests();
  if (main_frame) {
    main_frame->batch_close = true;
    main_frame->Close(true);
  }
  pump_events();
  // A main window still set after the events ran turns even a passing result into 1.
  if (main_frame) {
    std::fprintf(stderr, "the main window did not close\n");
    rc = 1;
  }
  wxTheApp->OnExit();
  wxEntryCleanup();
  std::filesystem::remove_all(root);
  return rc;
}
