// The program started on a laptop's screen of 1280 x 800, at a scale of 1
// and of 2 (a logical screen of 640 x 400, as GNOME sets on a HiDPI
// laptop), with and without a window manager: the notebooks stack in one
// column there, and the toolkit must have room for each.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/string.h>

#include "common/program_child.h"
#include "native_fixture.h"
#include "start_messages.h"

namespace {

class SmallScreen : public program_child_test {
 protected:
  // Starts the program with GDK_SCALE set (or not) and the close after its
  // first screen, and waits for it to end; its exit status.
  int start_and_wait(const std::vector<std::string>& args, const char* scale) {
    ::setenv("NV_LOG_TO_STDERR", "1", 1);
    ::setenv("NV_TEST_CLOSE_AFTER_STARTUP", "1", 1);
    if (scale)
      ::setenv("GDK_SCALE", scale, 1);
    else
      ::unsetenv("GDK_SCALE");
    start(args);
    ::unsetenv("NV_TEST_CLOSE_AFTER_STARTUP");
    ::unsetenv("GDK_SCALE");
    int status = -1;
    const bool ended = poll_until([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; });
    if (ended) pid_ = -1;
    return ended ? status : -1;
  }
};

// On the logical screen of 640 x 400 the task notebook, stacked over the
// visualisation notebook, was left 33 pixels, less than its tabs and frame:
// the toolkit drew it with a negative height, a dozen "Gtk-CRITICAL"
// messages on the terminal of every start.
TEST_F(SmallScreen, AStartWritesNoToolkitMessages) {
  const std::filesystem::path data = root_ / "data" / "scan.hm";
  ASSERT_TRUE(write_native_fixture(wxString::FromUTF8(data.string()), 3, 8, 6));
  const std::vector<start_case> cases = {
      {"at scale 1", false, nullptr, false},
      {"at GDK_SCALE=2", false, "2", false},
      {"at GDK_SCALE=2 with a data file", false, "2", true},
      {"under openbox at scale 1", true, nullptr, false},
      {"under openbox at GDK_SCALE=2 with a data file", true, "2", true},
  };
  const std::string not_run =
      expect_starts_without_toolkit_messages(cases, root_, data, [&](const std::vector<std::string>& args, const char* scale) {
        const int status = start_and_wait(args, scale);
        return start_outcome{WIFEXITED(status) && WEXITSTATUS(status) == 0, exit_text(status), child_output()};
      });
  if (!not_run.empty()) GTEST_SKIP() << not_run;
}

}  // namespace
