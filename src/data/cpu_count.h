// How many CPUs this process may keep busy: the CPUs of its affinity mask,
// fewer when a control group caps its CPU time (cgroup v2 cpu.max, v1
// cpu.cfs_quota_us over cpu.cfs_period_us, the lowest cap of the group and
// the groups above it). Every choice of a number of threads starts here;
// std::thread::hardware_concurrency() counts the machine's CPUs instead.
#pragma once

#include <string>

// At least 1.
int usable_cpus();

// The same from given parts, for a test: the CPUs of the affinity mask, the
// text of /proc/self/cgroup and the folder the control groups are mounted in
// (normally /sys/fs/cgroup).
int usable_cpus(int affinity_cpus, const std::string& proc_cgroup, const std::string& cgroup_root);
