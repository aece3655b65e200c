// Runs the current test again in a process of its own, started afresh from
// this test program with only that test selected, so that it may lower its
// address-space limit (address_space_limit.h) and run out of memory without
// harming the other tests: a bad_alloc that escapes ends the child, and the
// parent reports how. A fresh process, not a fork: the test program's
// threads (the toolkit's, the thread cache's) and their locks do not come
// into the child half alive.
//
//   TEST(Suite, Name) {
//     if (!memory_child::in_child()) return memory_child::expect_passes();
//     ... the test proper, run in the child ...
//   }
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern "C" char** environ;

namespace memory_child {

inline constexpr const char* kVariable = "NV_MEMORY_CHILD";

inline bool in_child() { return std::getenv(kVariable) != nullptr; }

// Starts the child on the current test, waits for it to end and expects it
// to have run that one test and passed; its output comes with a failure.
inline void expect_passes() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  ASSERT_NE(info, nullptr);
  const std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
  // The child runs the one test whatever share of the program this run has,
  // and writes no report over the parent's.
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    bool drop = false;
    for (const char* name : {"GTEST_SHARD_INDEX=", "GTEST_TOTAL_SHARDS=", "GTEST_OUTPUT=",
                             "GTEST_FILTER=", "GTEST_REPEAT="})
      drop |= entry.rfind(name, 0) == 0;
    if (!drop) env.push_back(entry);
  }
  env.push_back(std::string(kVariable) + "=1");
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string exe = "/proc/self/exe";
  std::vector<char*> argv{exe.data(), const_cast<char*>(filter.c_str()), nullptr};

  char output_path[] = "/tmp/nv_memory_child_XXXXXX";
  const int fd = ::mkstemp(output_path);
  ASSERT_GE(fd, 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fd, 1);
  posix_spawn_file_actions_adddup2(&actions, fd, 2);
  std::fflush(nullptr);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(fd);
  int status = 0;
  if (spawned == 0) ::waitpid(pid, &status, 0);
  std::ifstream in(output_path, std::ios::binary);
  const std::string output((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ::unlink(output_path);
  ASSERT_EQ(spawned, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << (WIFSIGNALED(status) ? "the child ended on signal " + std::to_string(WTERMSIG(status))
                              : "the child's exit status was " + std::to_string(WEXITSTATUS(status)))
      << "\n" << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
}

}  // namespace memory_child
