// Runs the real program on a script file as a user runs it (norvelith
// dir=CFG script.txt) in a scratch root with home, cfg, data and res
// folders, killed after a minute so that a run waiting for a click fails.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace batch_run {

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void spit(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : text) {
    if (c == '\n') {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

struct exit_result {
  bool exited = false;
  int status = -1;
  std::string err;
};

class BatchScript : public ::testing::Test {
 protected:
  void SetUp() override {
    static int serial = 0;
    root_ = fs::temp_directory_path() / ("nv_script_batch_" + std::to_string(::getpid()) + "_" + std::to_string(serial++));
    fs::create_directories(root_ / "home");
    fs::create_directories(root_ / "cfg");
    fs::create_directories(root_ / "data");
    fs::create_directories(root_ / "res");
  }
  void TearDown() override { fs::remove_all(root_); }

  // Runs the program on script as a user would (no test switches), killed
  // after a few minutes: a run that waits for a click fails.
  exit_result run(const fs::path& script) { return finish(start(script)); }

  // The program started on script; finish waits for its end.
  // env: further variables for the program (a test hook, say).
  pid_t start(const fs::path& script, const std::vector<std::pair<std::string, std::string>>& env = {}) {
    const fs::path err = root_ / "stderr.txt";
    pid_t pid = ::fork();
    if (pid == 0) {
      ::setenv("HOME", (root_ / "home").c_str(), 1);
      for (const char* name : {"XDG_CONFIG_HOME", "NV_LOG_TO_STDERR", "NV_TEST_CLOSE_AFTER_STARTUP", "NV_TEST_REPORT_STARTUP",
                                "NV_TEST_HOLD_BATCH"})
        ::unsetenv(name);
      for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
      int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(fd, 2);
      ::dup2(fd, 1);
      if (::chdir(root_.c_str()) != 0) ::_exit(126);
      const std::string cfg = "dir=" + (root_ / "cfg").string();
      const std::string name = script.string();
      char* argv[] = {const_cast<char*>(NV_NORVELITH_EXE), const_cast<char*>(cfg.c_str()),
                      const_cast<char*>(name.c_str()), nullptr};
      ::execv(NV_NORVELITH_EXE, argv);
      ::_exit(127);
    }
    started_ = std::chrono::steady_clock::now();
    return pid;
  }

  // Waits until the running program makes condition true; false when it
  // ended or ran out of time first.
  template <class Condition>
  bool wait_while_running(pid_t pid, Condition condition) {
    while (!condition()) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) != 0) {
        ended_ = status;
        return false;
      }
      if (std::chrono::steady_clock::now() > started_ + std::chrono::minutes(8)) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  // Waits until the program says it is held at `moment` and its main thread
  // sits in the read there (where the kernel shows a thread's system call);
  // false when it ended or ran out of time first.
  bool wait_until_held(pid_t pid, const std::string& moment) {
    const std::string line = "norvelith: held at " + moment + "\n";
    return wait_while_running(pid, [&] {
      if (slurp(root_ / "stderr.txt").find(line) == std::string::npos) return false;
      std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
      long number = -1;
      // Kernels that do not show it: the line alone has to do.
      if (!(in >> number)) return true;
      return number == SYS_read;
    });
  }

  exit_result finish(pid_t pid) {
    const fs::path err = root_ / "stderr.txt";
    exit_result r;
    int status = 0;
    // Generous: the sanitizer build of a surface batch takes about a minute
    // on a loaded machine, many times that with every core busy; a box
    // waiting for a user never ends at all.
    const auto deadline = started_ + std::chrono::minutes(8);
    const bool ended = ended_.has_value();
    if (ended) status = *ended_;
    ended_.reset();
    while (!ended && ::waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        ADD_FAILURE() << "norvelith did not end: something waits for a user";
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    r.exited = WIFEXITED(status);
    r.status = r.exited ? WEXITSTATUS(status) : (WIFSIGNALED(status) ? -WTERMSIG(status) : -1);
    r.err = slurp(err);
    return r;
  }

  // Runs a script that completes and writes one row of results; that row.
  std::string single_result_row(const fs::path& script) {
    const exit_result r = run(script);
    EXPECT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.status, 0) << r.err << slurp(root_ / "hm_debug.txt");
    const std::vector<std::string> rows = lines_of(slurp(root_ / "res" / "log.txt"));
    EXPECT_EQ(rows.size(), 2u) << slurp(root_ / "hm_debug.txt");
    return rows.size() == 2 ? rows[1] : std::string();
  }

  fs::path root_;
  std::chrono::steady_clock::time_point started_;
  std::optional<int> ended_;  // the status of a program that ended while waited on
};

}  // namespace batch_run
