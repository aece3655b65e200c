// Starts openbox on the private display, then the application in this
// process with "dir=" a private folder, runs the tests, and shuts down as the
// toolkit would. The tests here look at the screen as a user with a window
// manager sees it: the manager places, frames and maps the windows, which
// changes when and what the X server exposes.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/app_test_main.h"
#include "app/norvelith.h"
#include "tasks_gui_support.h"
#include "window_manager.h"

// Last: the X headers' macros (None, Bool) clash with the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

std::string g_window_manager_missing;
bool g_window_manager_not_installed = false;

namespace {

pid_t manager = 0;

// Whether a window manager has announced itself on the display's root window.
bool manager_announced(Display* d) {
  const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const bool read = XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW, &type, &format,
                                       &count, &after, &data) == Success;
  const bool announced = read && type == XA_WINDOW && count == 1;
  if (data) XFree(data);
  return announced;
}

// Starts openbox without a session manager and waits until it manages the
// display (a minute at most); says why in g_window_manager_missing when not.
void start_window_manager() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    g_window_manager_missing = "the display cannot be opened";
    return;
  }
  manager = fork();
  if (manager == 0) {
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
    }
    execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
    _exit(127);
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  int status = 0;
  while (!manager_announced(d)) {
    if (manager < 0 || waitpid(manager, &status, WNOHANG) == manager) {
      g_window_manager_not_installed = manager > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 127;
      g_window_manager_missing = g_window_manager_not_installed
                                     ? "openbox is not installed (scripts/deps.sh installs it)"
                                     : "openbox did not start";
      manager = 0;
      break;
    }
    if (std::chrono::steady_clock::now() > until) {
      g_window_manager_missing = "openbox did not take the display within a minute";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  XCloseDisplay(d);
}

void stop_window_manager() {
  if (manager <= 0) return;
  kill(manager, SIGTERM);
  waitpid(manager, nullptr, 0);
  manager = 0;
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  g_tasks_root = make_app_test_root("nv_tasks_wm_", {"home", "data", "out"});
  start_window_manager();
  const int rc = run_app_tests(argv[0], g_tasks_root, new MainWindow);
  stop_window_manager();
  return rc;
}
