// Starts openbox on the private display, then the application in this
// process with "dir=" a private folder, runs the tests, and shuts down as the
// toolkit would. The tests here look at the screen as a user with a window
// manager sees it: the manager places, frames and maps the windows, which
// changes when and what the X server exposes.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/app_test_main.h"
#include "app/norvelith.h"
#include "tasks_gui_support.h"
#include "window_manager.h"

// Last: it brings the X headers, whose macros (None, Bool) clash with the
// names above.
#include "common/window_manager_session.h"

std::string g_window_manager_missing;
bool g_window_manager_not_installed = false;

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  g_tasks_root = make_app_test_root("nv_tasks_wm_", {"home", "data", "out"});
  auto manager = std::make_unique<window_manager_session>();
  g_window_manager_missing = manager->missing();
  g_window_manager_not_installed = manager->not_installed();
  const int rc = run_app_tests(argv[0], g_tasks_root, new MainWindow);
  manager.reset();
  return rc;
}
