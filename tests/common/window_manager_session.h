// Openbox on the test's display for as long as the object lives: started
// without a session manager, taken to be running once it has announced
// itself on the root window (a minute at most). missing() says why not.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

// Last: the X headers' macros (None, Bool) clash with names elsewhere.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

class window_manager_session {
 public:
  window_manager_session() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
      missing_ = "the display cannot be opened";
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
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
    while (!announced(d)) {
      if (pid_ < 0 || waitpid(pid_, &status, WNOHANG) == pid_) {
        not_installed_ = pid_ > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 127;
        missing_ = not_installed_ ? "openbox is not installed (scripts/deps.sh installs it)" : "openbox did not start";
        pid_ = 0;
        break;
      }
      if (std::chrono::steady_clock::now() > until) {
        missing_ = "openbox did not take the display within a minute";
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    XCloseDisplay(d);
  }

  ~window_manager_session() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }

  window_manager_session(const window_manager_session&) = delete;
  window_manager_session& operator=(const window_manager_session&) = delete;

  const std::string& missing() const { return missing_; }
  bool not_installed() const { return not_installed_; }

 private:
  // Whether a window manager has announced itself on the root window.
  static bool announced(Display* d) {
    const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const bool read = XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW, &type, &format,
                                         &count, &after, &data) == Success;
    const bool found = read && type == XA_WINDOW && count == 1;
    if (data) XFree(data);
    return found;
  }

  pid_t pid_ = 0;
  std::string missing_;
  bool not_installed_ = false;
};
