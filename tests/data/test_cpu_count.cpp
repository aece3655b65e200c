// The number of CPUs this process may use: its affinity mask, capped by the
// CPU quota of its control group and of the groups above it.
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "data/cpu_count.h"

namespace fs = std::filesystem;

namespace {

// A control-group tree in a temporary folder: relative path -> file text.
struct cgroup_tree {
  fs::path root;
  explicit cgroup_tree(const std::map<std::string, std::string>& files) {
    static int serial = 0;
    root = fs::temp_directory_path() /
           ("nv_cgroup_" + std::to_string(::getpid()) + "_" + std::to_string(serial++));
    for (const auto& [name, text] : files) {
      fs::create_directories((root / name).parent_path());
      std::ofstream(root / name) << text;
    }
  }
  ~cgroup_tree() { fs::remove_all(root); }
};

TEST(UsableCpus, QuotasOfTheGroupAndItsParentsCapTheAffinity) {
  struct row {
    const char* what;
    int affinity;
    std::string proc_cgroup;
    std::map<std::string, std::string> files;
    int expected;
  };
  const row rows[] = {
      {"v2 without a quota", 8, "0::/user.slice/app\n", {{"user.slice/app/cpu.max", "max 100000\n"}}, 8},
      {"v2 quota of 1.5 CPUs rounds up", 8, "0::/app\n", {{"app/cpu.max", "150000 100000\n"}}, 2},
      {"v2 quota below one CPU", 8, "0::/app\n", {{"app/cpu.max", "20000 100000\n"}}, 1},
      {"v2 the parent's quota is lower", 8, "0::/a/b\n",
       {{"a/b/cpu.max", "600000 100000\n"}, {"a/cpu.max", "300000 100000\n"}}, 3},
      {"v2 a quota above the affinity", 2, "0::/app\n", {{"app/cpu.max", "400000 100000\n"}}, 2},
      {"v2 an unreadable quota", 8, "0::/app\n", {{"app/cpu.max", "lots\n"}}, 8},
      {"v1 quota on a joint mount", 8, "4:cpu,cpuacct:/docker/x\n2:memory:/docker/x\n",
       {{"cpu,cpuacct/docker/x/cpu.cfs_quota_us", "250000\n"},
        {"cpu,cpuacct/docker/x/cpu.cfs_period_us", "100000\n"}},
       3},
      {"v1 a container whose group is the mount", 8, "1:cpu:/docker/x\n",
       {{"cpu/cpu.cfs_quota_us", "100000\n"}, {"cpu/cpu.cfs_period_us", "50000\n"}}, 2},
      {"v1 no quota", 8, "1:cpu:/\n", {{"cpu/cpu.cfs_quota_us", "-1\n"}, {"cpu/cpu.cfs_period_us", "100000\n"}}, 8},
      {"v1 a quota of another controller is not read", 8, "3:cpuset:/\n",
       {{"cpuset/cpu.cfs_quota_us", "100000\n"}, {"cpuset/cpu.cfs_period_us", "100000\n"}}, 8},
      {"no control groups at all", 6, "", {}, 6},
      {"no answer from the affinity", 0, "", {}, 1},
  };
  for (const row& r : rows) {
    const cgroup_tree tree(r.files);
    EXPECT_EQ(usable_cpus(r.affinity, r.proc_cgroup, tree.root.string()), r.expected) << r.what;
  }
}

// The thread asks for its own mask: one CPU allowed gives one, whatever the
// machine has.
TEST(UsableCpus, FollowsTheAffinityMask) {
  cpu_set_t before;
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  int first = 0;
  while (!CPU_ISSET(first, &before)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const int cpus = usable_cpus();
  ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
  EXPECT_EQ(cpus, 1);
  EXPECT_LE(usable_cpus(), CPU_COUNT(&before));
  EXPECT_GE(usable_cpus(), 1);
}

}  // namespace
