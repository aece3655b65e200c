#include "data/cpu_count.h"

#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <mutex>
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

cpu_look look_at_cpus(const std::string& proc_stat, const std::vector<int>& mask, long long own_ticks) {
  cpu_look look;
  look.own = own_ticks;
  std::istringstream lines(proc_stat);
  std::string line;
  while (std::getline(lines, line)) {
    // "cpuN user nice system idle iowait irq softirq steal ..."
    if (line.compare(0, 3, "cpu") != 0 || line.size() < 4 || line[3] < '0' || line[3] > '9') continue;
    std::istringstream in(line.substr(3));
    int id = -1;
    if (!(in >> id) || std::find(mask.begin(), mask.end(), id) == mask.end()) continue;
    long long t[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    int n = 0;
    while (n < 8 && in >> t[n]) ++n;
    if (n < 4) continue;
    long long sum = 0;
    for (long long v : t) sum += v;
    // Time stolen by the host is time this machine's CPUs could not give.
    look.total += sum;
    look.busy += sum - t[3] - t[4];
    ++look.cpus;
  }
  return look;
}

int spare_cpus_between(int usable, const cpu_look& before, const cpu_look& after) {
  usable = std::max(1, usable);
  const long long total = after.total - before.total;
  if (after.cpus <= 0 || after.cpus != before.cpus || total <= 0) return usable;
  // Ticks of wall time, and the CPUs others kept busy in it.
  const double wall = double(total) / after.cpus;
  const double others =
      std::max(0.0, double(after.busy - before.busy) - double(after.own - before.own)) / wall;
  const int spare = int(std::lround(std::min<double>(usable, after.cpus) - others));
  return std::clamp(spare, 1, usable);
}

int spare_cpus_now(int usable, int online, const std::string& loadavg) {
  usable = std::max(1, usable);
  // "0.52 0.58 0.59 3/467 12345"
  std::istringstream in(loadavg);
  double a, b, c;
  long long running = 0, tasks = 0;
  char slash = 0;
  if (!(in >> a >> b >> c >> running >> slash >> tasks) || slash != '/' || running < 1) return usable;
  const long long free = std::max<long long>(online, 1) - (running - 1);
  return int(std::clamp<long long>(free, 1, usable));
}

namespace {

long long own_ticks() {
  timespec t{};
  if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t) != 0) return 0;
  const long hz = sysconf(_SC_CLK_TCK);
  return (long long)t.tv_sec * (hz > 0 ? hz : 100) + (long long)t.tv_nsec * (hz > 0 ? hz : 100) / 1000000000LL;
}

double now_seconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

}  // namespace

int spare_cpus() {
  const int usable = usable_cpus();
  if (usable <= 1) return 1;
  std::vector<int> mask;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0)
    for (int k = 0; k < CPU_SETSIZE; ++k)
      if (CPU_ISSET(k, &set)) mask.push_back(k);

  // The last look, shared by every thread that asks; a look within a tenth
  // of a second of the last one gives its answer again, the ticks being too
  // coarse for less.
  static std::mutex mutex;
  static cpu_look last;
  static std::vector<int> last_mask;
  static double last_time = -1e9;
  static int last_answer = 0;
  std::lock_guard<std::mutex> lock(mutex);
  const double now = now_seconds();
  if (mask == last_mask && last_answer > 0 && now - last_time < 0.1) return std::min(last_answer, usable);
  const cpu_look look = look_at_cpus(read_text("/proc/stat"), mask, own_ticks());
  int spare;
  if (mask == last_mask && now - last_time <= 2.0 && look.cpus > 0)
    spare = spare_cpus_between(usable, last, look);
  else
    spare = spare_cpus_now(usable, int(sysconf(_SC_NPROCESSORS_ONLN)), read_text("/proc/loadavg"));
  last = look;
  last_mask = mask;
  last_time = now;
  last_answer = spare;
  return spare;
}
