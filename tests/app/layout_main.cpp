// Starts the application in this process with "dir=" a private folder, an
// update server that never answers and a stand-in browser first on PATH;
// notes what start-up asked the server and logged; runs the tests; shuts
// down.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/norvelith.h"
#include "app_test_main.h"
#include "layout_support.h"
#include "loopback_http.h"

std::string g_layout_root, g_layout_cfg;
std::vector<std::string> g_startup_requests;
bool g_startup_held_up = false;
std::vector<log_capture::record> g_startup_log;

namespace {
std::string browser_record() { return g_layout_root + "/browser.txt"; }
}  // namespace

namespace {
// True when no child process of this program is still running; ended ones
// not yet reaped count as ended.
bool no_running_children() {
  const std::string me = std::to_string(::getpid());
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    std::getline(in, stat);
    const size_t end = stat.rfind(')');
    if (end == std::string::npos) continue;
    std::istringstream rest(stat.substr(end + 1));
    std::string state, parent;
    rest >> state >> parent;
    if (parent == me && state != "Z" && state != "X") return false;
  }
  return true;
}
}  // namespace

std::vector<std::string> browser_calls(size_t expected) {
  std::vector<std::string> calls;
  wait_until([&] {
    calls.clear();
    std::ifstream in(browser_record());
    for (std::string line; std::getline(in, line);) calls.push_back(line);
    return calls.size() >= expected && no_running_children();
  });
  return calls;
}

void clear_browser_calls() { std::remove(browser_record().c_str()); }

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  g_layout_root = make_app_test_root("nv_app_layout_", {"home", "bin"});
  g_layout_cfg = g_layout_root + "/cfg";

  // Nothing answers at the update addresses: start-up meets a server that
  // never answers, then a closed port; the tests after it only the port.
  const std::string nowhere = "http://127.0.0.1:" + std::to_string(loopback_http::closed_port());
  ::setenv("NV_UPDATE_URL", (nowhere + "/versions.htm").c_str(), 1);
  ::setenv("NV_UPDATE_FALLBACK_URL", (nowhere + "/fallback.htm").c_str(), 1);
  ::setenv("NV_HOME_PAGE_URL", "http://127.0.0.1:9/norvelith/", 1);

  // The browser stand-in notes each address it is given.
  const std::string script = g_layout_root + "/bin/xdg-open";
  std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << browser_record() << "'\n";
  ::chmod(script.c_str(), 0755);
  const char* path = std::getenv("PATH");
  ::setenv("PATH", (g_layout_root + "/bin:" + (path ? path : "/usr/bin:/bin")).c_str(), 1);

  // Start-up's log and requests are kept; the tests begin with its events
  // done. Should start-up still wait on the silent server after minutes,
  // the server is stopped to let it go on, and the test of start-up fails.
  return run_app_tests(argv[0], g_layout_root, new MainWindow, [nowhere] {
    bool started = false;
    {
      loopback_http silent({}, loopback_http::silent);
      ::setenv("NV_UPDATE_URL", silent.url("/versions.htm").c_str(), 1);
      std::mutex mutex;
      std::condition_variable cv;
      bool done = false;
      std::thread guard([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (!cv.wait_for(lock, std::chrono::minutes(5), [&] { return done; })) {
          g_startup_held_up = true;
          silent.stop();
        }
      });
      {
        log_capture startup_log;
        started = wxTheApp->CallOnInit();
        g_startup_log = startup_log.records();
      }
      {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
      }
      cv.notify_all();
      guard.join();
      g_startup_requests = silent.requests(1);
      ::setenv("NV_UPDATE_URL", (nowhere + "/versions.htm").c_str(), 1);
    }
    if (started) pump_events();
    return started;
  });
}
