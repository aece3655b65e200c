// The number of CPUs this process may use: its affinity mask, capped by the
// CPU quota of its control group and of the groups above it.
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "data/cpu_count.h"

namespace fs = std::filesystem;

namespace {

// A control-group tree in a temporary folder: relative path -> file text.
struct cgroup_tree {
  fs::path root;
  // Writes the files of the map below a fresh root. Parent folders come first because an ofstream
  // creates none. An empty map creates nothing at all, not even the root.
  explicit cgroup_tree(const std::map<std::string, std::string>& files) {
    // Counts the trees made in this process; with the process id it keeps folders apart, both
    // between rows and between test programs running side by side.
    static int serial = 0;
    root = fs::temp_directory_path() /
           ("nv_cgroup_" + std::to_string(::getpid()) + "_" + std::to_string(serial++));
    for (const auto& [name, text] : files) {
      fs::create_directories((root / name).parent_path());
      // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
      // file, so the text is on disk before usable_cpus reads it.
      std::ofstream(root / name) << text;
    }
  }
  // For a row without files the root was never made; remove_all then removes nothing and reports
  // no error.
  ~cgroup_tree() { fs::remove_all(root); }
};

TEST(UsableCpus, QuotasOfTheGroupAndItsParentsCapTheAffinity) {
  struct row {
    const char* what;
    // Handed in instead of asked from the system, so the rows give the same answer on any machine.
    // 0 stands for a failed query and must still give 1.
    int affinity;
    // Text in the form of /proc/self/cgroup, one "id:controllers:path" per line; version 2 has id
    // 0 and an empty controller list.
    std::string proc_cgroup;
    std::map<std::string, std::string> files;
    int expected;
  };
  // The expected count is the smallest of the affinity and each quota divided by its period,
  // rounded up, and at least 1. For instance 250000 / 100000 = 2.5 gives 3, and a parent's 300000
  // / 100000 = 3 wins over the group's own 6.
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
    // Built anew for each row, so no quota file of an earlier row can be found, and kept alive
    // until the call below has read it.
    const cgroup_tree tree(r.files);
    EXPECT_EQ(usable_cpus(r.affinity, r.proc_cgroup, tree.root.string()), r.expected) << r.what;
  }
}

// The thread asks for its own mask: one CPU allowed gives one, whatever the
// machine has.
TEST(UsableCpus, FollowsTheAffinityMask) {
  cpu_set_t before;
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  // Takes the lowest CPU of the current mask instead of CPU 0, which the process may not be
  // allowed to use; asking for a forbidden CPU alone would make sched_setaffinity fail.
  int first = 0;
  while (!CPU_ISSET(first, &before)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  // Counted while the mask is narrow but checked only after it is restored, so later tests run on
  // the full mask.
  const int cpus = usable_cpus();
  ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
  EXPECT_EQ(cpus, 1);
  // An upper bound and not an equality, since a quota on the test machine may lower the count
  // further.
  EXPECT_LE(usable_cpus(), CPU_COUNT(&before));
  EXPECT_GE(usable_cpus(), 1);
}

// Two looks at /proc/stat a tenth of a second apart on a four-CPU machine
// (10 ticks of wall time each): the CPUs that others kept busy are what
// neither idled nor this process used.
TEST(SpareCpus, CountsWhatOthersKeptBusyOnTheMasksCpus) {
  // user nice system idle iowait irq softirq steal
  auto stat = [](const std::vector<std::array<long long, 8>>& cpus) {
    // The summary line holds numbers unrelated to the per-CPU lines, so a reader that used it
    // would miss the totals checked below.
    std::string text = "cpu  1 2 3 4 5 6 7 8 9 10\n";
    for (size_t k = 0; k < cpus.size(); ++k) {
      text += "cpu" + std::to_string(k);
      for (long long v : cpus[k]) text += " " + std::to_string(v);
      // The last two columns are guest times, which Linux already includes in user and nice.
      text += " 0 0\n";
    }
    return text + "intr 12345\nctxt 999\n";
  };
  const std::vector<std::array<long long, 8>> before = {
      {100, 0, 50, 1000, 5, 0, 0, 0}, {100, 0, 50, 1000, 5, 0, 0, 0},
      {100, 0, 50, 1000, 5, 0, 0, 0}, {100, 0, 50, 1000, 5, 0, 0, 0}};
  const std::vector<int> all = {0, 1, 2, 3};
  const cpu_look a = look_at_cpus(stat(before), all, 40);
  EXPECT_EQ(a.cpus, 4);
  // Each CPU adds up to 100 + 50 + 1000 + 5 = 1155 ticks, of which 150 are busy; idle and iowait
  // do not count as busy.
  EXPECT_EQ(a.total, 4 * 1155);
  EXPECT_EQ(a.busy, 4 * 150);

  struct row {
    const char* what;
    std::vector<std::array<long long, 8>> after;
    std::vector<int> mask;
    long long own_after;  // this process's ticks; 40 before
    int usable, expected;
  };
  // Two busy loops add 20 busy ticks, none of them ours; at 10 ticks per CPU that is 2 CPUs taken,
  // leaving 4 - 2 = 2. With our own threads 25 ticks are busy and our count also grows by 25, so
  // others used none and all 4 are spare.
  const row rows[] = {
      {"idle machine", {{100, 0, 50, 1010, 5, 0, 0, 0}, {100, 0, 50, 1010, 5, 0, 0, 0},
                        {100, 0, 50, 1010, 5, 0, 0, 0}, {100, 0, 50, 1010, 5, 0, 0, 0}}, all, 40, 4, 4},
      {"two busy loops", {{110, 0, 50, 1000, 5, 0, 0, 0}, {110, 0, 50, 1000, 5, 0, 0, 0},
                          {100, 0, 50, 1010, 5, 0, 0, 0}, {100, 0, 50, 1010, 5, 0, 0, 0}}, all, 40, 4, 2},
      {"our own threads are not others", {{110, 0, 50, 1000, 5, 0, 0, 0}, {110, 0, 50, 1000, 5, 0, 0, 0},
                                          {105, 0, 5 + 45, 1005, 5, 0, 0, 0}, {100, 0, 50, 1010, 5, 0, 0, 0}},
       all, 40 + 25, 4, 4},
      {"every CPU busy: one", {{110, 0, 50, 1000, 5, 0, 0, 0}, {105, 5, 50, 1000, 5, 0, 0, 0},
                               {100, 0, 60, 1000, 5, 0, 0, 0}, {100, 0, 50, 1000, 5, 0, 0, 5}}, all, 40, 4, 1},
      {"waiting for the disk is idle", {{100, 0, 50, 1000, 15, 0, 0, 0}, {100, 0, 50, 1000, 15, 0, 0, 0},
                                        {100, 0, 50, 1000, 15, 0, 0, 0}, {100, 0, 50, 1000, 15, 0, 0, 0}},
       all, 40, 4, 4},
      {"only the mask's CPUs count", {{110, 0, 50, 1000, 5, 0, 0, 0}, {110, 0, 50, 1000, 5, 0, 0, 0},
                                      {100, 0, 50, 1010, 5, 0, 0, 0}, {100, 0, 50, 1010, 5, 0, 0, 0}},
       {2, 3}, 40, 2, 2},
      {"the usable cap holds", {{100, 0, 50, 1010, 5, 0, 0, 0}, {100, 0, 50, 1010, 5, 0, 0, 0},
                                {100, 0, 50, 1010, 5, 0, 0, 0}, {100, 0, 50, 1010, 5, 0, 0, 0}}, all, 40, 3, 3},
  };
  for (const row& r : rows) {
    // The first look is repeated with the row's mask, because looks over different CPUs cannot be
    // compared.
    const cpu_look b = look_at_cpus(stat(before), r.mask, 40);
    const cpu_look c = look_at_cpus(stat(r.after), r.mask, r.own_after);
    EXPECT_EQ(spare_cpus_between(r.usable, b, c), r.expected) << r.what;
  }
  // No time between the looks, or a mask that changed: no estimate.
  EXPECT_EQ(spare_cpus_between(4, a, a), 4);
  EXPECT_EQ(spare_cpus_between(4, a, look_at_cpus(stat(before), {0, 1}, 40)), 4);
}

// The fourth field of the load text is running/total tasks. Less the caller, the running ones are
// taken from the online CPUs, and the result is kept between 1 and usable: 3/300 on 8 CPUs gives 8
// - 2 = 6, which a usable count of 4 lowers to 4.
TEST(SpareCpus, CountsTheRunningTasksWhenThereIsNoRecentLook) {
  struct row {
    const char* loadavg;
    int usable, online, expected;
  };
  const row rows[] = {
      {"0.10 0.20 0.30 1/300 4242\n", 8, 8, 8},    // only the caller runs
      {"7.90 7.00 6.00 9/300 4242\n", 8, 8, 1},    // eight busy loops and the caller
      {"2.00 2.00 2.00 3/300 4242\n", 8, 8, 6},
      {"2.00 2.00 2.00 3/300 4242\n", 4, 8, 4},    // the usable cap holds
      {"30.0 30.0 30.0 31/900 4242\n", 8, 8, 1},
      {"garbage\n", 6, 8, 6},                      // unreadable: as many as usable
      {"", 6, 8, 6},
  };
  for (const row& r : rows) EXPECT_EQ(spare_cpus_now(r.usable, r.online, r.loadavg), r.expected) << r.loadavg;
}

TEST(SpareCpus, StaysWithinTheUsableCpus) {
  // Reads the real machine, whose load is unknown, so only the range can be checked; the repeats
  // cover calls that closely follow an earlier one.
  for (int k = 0; k < 3; ++k) {
    const int spare = spare_cpus();
    EXPECT_GE(spare, 1);
    EXPECT_LE(spare, usable_cpus());
  }
}

}  // namespace
