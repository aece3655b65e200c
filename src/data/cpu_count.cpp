#include "data/cpu_count.h"

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>
#include <vector>

namespace {

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  if (!in) return {};
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// CPUs a quota of `quota` microseconds per `period` allows, rounded up;
// 0 for no cap (a missing file, "max", -1 or anything unreadable).
int quota_cpus(long long quota, long long period) {
  if (quota <= 0 || period <= 0) return 0;
  return int(std::min<long long>((quota + period - 1) / period, 1 << 20));
}

// The lowest cap along `group` and every group above it, under `mount`;
// read_cap gives 0 for a folder without one.
template <class ReadCap>
int lowest_cap(const std::string& mount, std::string group, ReadCap&& read_cap) {
  int cap = 0;
  for (;;) {
    const int c = read_cap(mount + (group == "/" ? std::string() : group));
    if (c > 0) cap = cap > 0 ? std::min(cap, c) : c;
    if (group.empty() || group == "/") break;
    const size_t slash = group.find_last_of('/');
    group = slash == 0 || slash == std::string::npos ? std::string("/") : group.substr(0, slash);
  }
  return cap;
}

int v2_cap(const std::string& folder) {
  std::istringstream in(read_text(folder + "/cpu.max"));
  std::string quota;
  long long period = 0;
  if (!(in >> quota >> period) || quota == "max") return 0;
  try {
    return quota_cpus(std::stoll(quota), period);
  } catch (const std::exception&) {
    return 0;
  }
}

int v1_cap(const std::string& folder) {
  long long quota = 0, period = 0;
  std::istringstream q(read_text(folder + "/cpu.cfs_quota_us"));
  std::istringstream p(read_text(folder + "/cpu.cfs_period_us"));
  if (!(q >> quota) || !(p >> period)) return 0;
  return quota_cpus(quota, period);
}

bool lists_cpu_controller(const std::string& controllers) {
  std::istringstream in(controllers);
  std::string c;
  while (std::getline(in, c, ','))
    if (c == "cpu") return true;
  return false;
}

}  // namespace

int usable_cpus(int affinity_cpus, const std::string& proc_cgroup, const std::string& cgroup_root) {
  int cpus = std::max(1, affinity_cpus);
  int cap = 0;
  std::istringstream lines(proc_cgroup);
  std::string line;
  while (std::getline(lines, line)) {
    // hierarchy-id:controllers:path
    const size_t a = line.find(':'), b = a == std::string::npos ? a : line.find(':', a + 1);
    if (b == std::string::npos) continue;
    const std::string controllers = line.substr(a + 1, b - a - 1), group = line.substr(b + 1);
    if (group.empty() || group[0] != '/') continue;
    int c = 0;
    if (line.compare(0, a, "0") == 0 && controllers.empty()) {
      c = lowest_cap(cgroup_root, group, v2_cap);
    } else if (lists_cpu_controller(controllers)) {
      // Mounted under the controllers' names; inside a container the
      // group's own folder is often the mount itself.
      for (const std::string& name : {controllers, std::string("cpu"), std::string("cpu,cpuacct")}) {
        c = lowest_cap(cgroup_root + "/" + name, group, v1_cap);
        if (c > 0) break;
      }
    }
    if (c > 0) cap = cap > 0 ? std::min(cap, c) : c;
  }
  if (cap > 0) cpus = std::min(cpus, cap);
  return cpus;
}

int usable_cpus() {
  int affinity = 0;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) affinity = CPU_COUNT(&set);
  // More CPUs than a cpu_set_t holds, or no answer: the machine's count.
  if (affinity <= 0 || affinity >= CPU_SETSIZE) affinity = int(std::thread::hardware_concurrency());
  static const std::string groups = read_text("/proc/self/cgroup");
  return usable_cpus(affinity, groups, "/sys/fs/cgroup");
}
