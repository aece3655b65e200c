// How many CPUs this process may keep busy: the CPUs of its affinity mask,
// fewer when a control group caps its CPU time (cgroup v2 cpu.max, v1
// cpu.cfs_quota_us over cpu.cfs_period_us, the lowest cap of the group and
// the groups above it). Every choice of a number of threads starts here;
// std::thread::hardware_concurrency() counts the machine's CPUs instead.
#pragma once

#include <string>
#include <vector>

// At least 1.
int usable_cpus();

// The same from given parts, for a test: the CPUs of the affinity mask, the
// text of /proc/self/cgroup and the folder the control groups are mounted in
// (normally /sys/fs/cgroup).
int usable_cpus(int affinity_cpus, const std::string& proc_cgroup, const std::string& cgroup_root);

// How many of usable_cpus() other processes leave free, at least 1: a
// thread count that does not slow a busy machine, nor this job on it. It
// counts, on the CPUs of the affinity mask, the time not spent idle and not
// spent by this process since the last look, when that was within the last
// two seconds; otherwise the tasks running on the machine right now
// (/proc/loadavg), as many CPUs as they fill.
int spare_cpus();

// One look at the CPUs of the mask: their busy and total ticks from the
// text of /proc/stat, and this process's CPU time in ticks.
struct cpu_look {
  long long busy = 0, total = 0, own = 0;
  int cpus = 0;  // of the mask, found in the text
};
cpu_look look_at_cpus(const std::string& proc_stat, const std::vector<int>& mask, long long own_ticks);

// The spare CPUs between two looks at the same mask, at most `usable`.
int spare_cpus_between(int usable, const cpu_look& before, const cpu_look& after);

// The spare CPUs from /proc/loadavg's text on a machine of `online` CPUs
// (its fourth field counts the running tasks, the caller among them).
int spare_cpus_now(int usable, int online, const std::string& loadavg);
