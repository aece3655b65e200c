// F1 right after a start under a window manager, pressed as a user does
// (through the X server, to the window the manager focused): the help opens
// at the start page. What the toolkit focuses first decides the page, and
// the first show under a manager is where that focus has moved before.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "common/program_child.h"
#include "common/window_manager_session.h"
#include "common/xdotool.h"

namespace {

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
  ASSERT_TRUE(poll_until([&] { return child_output().find("main window shown after") != std::string::npos; }))
      << child_output();
  // The manager has focused the main window.
  std::string focused;
  ASSERT_TRUE(poll_until([&] {
    return xdotool("getwindowfocus getwindowname", &focused) && focused.rfind("Norvelith ", 0) == 0;
  })) << "focused: \"" << focused << "\"\n"
      << child_output();
  ASSERT_TRUE(xdotool("key F1"));
  std::string help;
  ASSERT_TRUE(poll_until([&] { return xdotool("search --onlyvisible --name '^Help: '  getwindowname", &help); }))
      << child_output();
  EXPECT_EQ(help, "Help: Using Norvelith");
}

}  // namespace
