// F1 right after a start under a window manager, pressed as a user does
// (through the X server, to the window the manager focused): the help opens
// at the start page. What the toolkit focuses first decides the page, and
// the first show under a manager is where that focus has moved before.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "common/program_child.h"
#include "common/window_manager_session.h"

namespace {

// Runs xdotool on the test's display; its first line of output in `out`.
bool xdotool(const std::string& args, std::string* out = nullptr) {
  FILE* p = ::popen(("xdotool " + args + " 2>/dev/null").c_str(), "r");
  if (!p) return false;
  char line[512] = {};
  const bool got = std::fgets(line, sizeof line, p) != nullptr;
  const int status = ::pclose(p);
  if (out) {
    *out = got ? line : "";
    while (!out->empty() && (out->back() == '\n' || out->back() == '\r')) out->pop_back();
  }
  return status == 0;
}

template <typename Condition>
bool wait_until(Condition done, std::chrono::seconds limit = std::chrono::seconds(120)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

class HelpKey : public program_child_test {};

TEST_F(HelpKey, F1AfterAStartUnderAWindowManagerOpensTheStartPage) {
  ASSERT_TRUE(xdotool("version")) << "xdotool is needed (scripts/deps.sh installs it)";
  window_manager_session manager;
  if (manager.not_installed()) GTEST_SKIP() << manager.missing();
  ASSERT_TRUE(manager.missing().empty()) << manager.missing();
  // The program says when its first screen is drawn.
  ::setenv("NV_TEST_REPORT_STARTUP", "1", 1);
  start({"dir=" + (root_ / "cfg").string()});
  ::unsetenv("NV_TEST_REPORT_STARTUP");
  ASSERT_TRUE(wait_until([&] { return child_output().find("main window shown after") != std::string::npos; }))
      << child_output();
  // The manager has focused the main window.
  std::string focused;
  ASSERT_TRUE(wait_until([&] {
    return xdotool("getwindowfocus getwindowname", &focused) && focused.rfind("Norvelith ", 0) == 0;
  })) << "focused: \"" << focused << "\"\n"
      << child_output();
  ASSERT_TRUE(xdotool("key F1"));
  std::string help;
  ASSERT_TRUE(wait_until([&] { return xdotool("search --onlyvisible --name '^Help: '  getwindowname", &help); }))
      << child_output();
  EXPECT_EQ(help, "Help: Using Norvelith");
}

}  // namespace
