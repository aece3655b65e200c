// Start-up of the program: the time from starting norvelith as a child
// until it reports its main window shown (it closes itself then), against
// the toolkit alone (startup_toolkit_only: a frame with one OpenGL canvas
// painted once, and one with a plain panel) and starting and reaping a
// process that does nothing (/bin/true); also the program started as
// scripts/run.sh starts it, with the heap on transparent huge pages. The
// counters *_cpu_ms are medians of the child's whole processor time (user
// and system) from start to exit, which a loaded machine does not inflate
// as it does the wall time. The four kinds of start take turns within each
// iteration, so that their ratios compare starts made side by side; the
// counters load_1min and cores say how busy the machine was while they
// ran and on how many cores. NV_STARTUP_OTHER_EXE names another build of
// the program to take its turn beside them ("other").
// Needs a display: run it under scripts/with-display.sh. The configuration
// folder is a fresh temporary one ("dir="), so the user's settings are not
// touched.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern "C" char** environ;

namespace {

using steady = std::chrono::steady_clock;

// Starts argv[0] with the environment plus extra; returns the seconds until
// a line containing marker appears on its standard error (or until it
// exits when marker is empty), and whether it got there; reaps the child and
// gives its processor seconds in *cpu.
double run_child(const std::vector<std::string>& args, const std::vector<std::string>& extra_env,
                 const std::string& marker, bool& ok, double* cpu = nullptr) {
  ok = false;
  int fds[2];
  if (::pipe(fds) != 0) return 0.0;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  std::vector<std::string> env_strings(extra_env);
  for (char** e = environ; *e; ++e) env_strings.emplace_back(*e);
  std::vector<char*> envp, argv;
  for (std::string& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> a(args);
  for (std::string& s : a) argv.push_back(s.data());
  argv.push_back(nullptr);
  const auto start = steady::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  std::string err;
  double seconds = 0.0;
  bool seen = false;
  char buf[512];
  for (ssize_t got; spawned == 0 && (got = ::read(fds[0], buf, sizeof buf)) != 0;) {
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    err.append(buf, static_cast<size_t>(got));
    if (!seen && !marker.empty() && err.find(marker) != std::string::npos) {
      seconds = std::chrono::duration<double>(steady::now() - start).count();
      seen = true;
    }
  }
  ::close(fds[0]);
  if (spawned != 0) return 0.0;
  int status = 0;
  struct rusage usage {};
  while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  if (cpu)
    *cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
  if (marker.empty()) {
    seconds = std::chrono::duration<double>(steady::now() - start).count();
    seen = true;
  }
  ok = seen && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return seconds;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// The program's starts and the toolkit's, taken in turn within each
// iteration (the order rotating), so that all see the same state of a busy
// machine: the program started plainly and as scripts/run.sh starts it
// (the heap on transparent huge pages), the toolkit alone with a frame with
// one OpenGL canvas painted once and with a plain panel. The iteration time
// is the plain start's wall time; counters are medians in milliseconds of
// each start's wall time (*_ms) and whole processor time (*_cpu_ms), and the
// ratios of the program's processor time to the toolkit's with OpenGL.
void BM_StartupInterleavedWithToolkit(benchmark::State& state) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("no display: run under scripts/with-display.sh");
    return;
  }
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("nv_bench_startup_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  const std::string thp = std::string("GLIBC_TUNABLES=") + (tunables && *tunables ? std::string(tunables) + ":" : "") +
                          "glibc.malloc.hugetlb=1";
  struct start_kind {
    const char* name;
    std::vector<std::string> args, env;
    std::vector<double> wall_ms, cpu_ms;
  };
  std::vector<start_kind> kinds = {
      {"program", {NV_NORVELITH_EXE, "dir=" + dir.string()},
       {"NV_TEST_CLOSE_AFTER_STARTUP=1", "NV_LOG_TO_STDERR=1"}, {}, {}},
      {"run_sh", {NV_NORVELITH_EXE, "dir=" + dir.string()},
       {thp, "NV_TEST_CLOSE_AFTER_STARTUP=1", "NV_LOG_TO_STDERR=1"}, {}, {}},
      {"toolkit_gl", {NV_TOOLKIT_ONLY_EXE}, {}, {}, {}},
      {"toolkit_plain", {NV_TOOLKIT_ONLY_EXE, "--no-gl"}, {}, {}, {}},
  };
  // Another build of the program to compare with (one from before a
  // change, with its run-time folders beside it), started as the first.
  const char* other = std::getenv("NV_STARTUP_OTHER_EXE");
  if (other && *other)
    kinds.push_back({"other", {other, "dir=" + dir.string()}, kinds[0].env, {}, {}});
  size_t round = 0;
  for (auto _ : state) {
    double plain_wall = 0.0;
    for (size_t k = 0; k < kinds.size(); ++k) {
      start_kind& kind = kinds[(round + k) % kinds.size()];
      bool ok = false;
      double cpu = 0.0;
      const double s = run_child(kind.args, kind.env, "main window shown", ok, &cpu);
      if (!ok) {
        state.SkipWithError((std::string(kind.name) + " did not report: main window shown").c_str());
        std::filesystem::remove_all(dir);
        return;
      }
      kind.wall_ms.push_back(1000.0 * s);
      kind.cpu_ms.push_back(1000.0 * cpu);
      if (&kind == &kinds[0]) plain_wall = s;
    }
    ++round;
    state.SetIterationTime(plain_wall);
  }
  for (const start_kind& kind : kinds) {
    state.counters[std::string(kind.name) + "_ms"] = median(kind.wall_ms);
    state.counters[std::string(kind.name) + "_cpu_ms"] = median(kind.cpu_ms);
  }
  const double toolkit = median(kinds[2].cpu_ms);
  if (toolkit > 0) {
    state.counters["program_ratio"] = median(kinds[0].cpu_ms) / toolkit;
    state.counters["run_sh_ratio"] = median(kinds[1].cpu_ms) / toolkit;
    if (kinds.size() > 4) state.counters["other_ratio"] = median(kinds[4].cpu_ms) / toolkit;
  }
  // The last minute's load average, which the runs above fill.
  double load = 0.0;
  if (::getloadavg(&load, 1) == 1) state.counters["load_1min"] = load;
  // The cores the starts may run on (fewer under taskset).
  cpu_set_t cores;
  if (::sched_getaffinity(0, sizeof cores, &cores) == 0) state.counters["cores"] = CPU_COUNT(&cores);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_StartupInterleavedWithToolkit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// Baseline: starting and reaping a process that does nothing.
void BM_StartEmptyProcess(benchmark::State& state) {
  for (auto _ : state) {
    bool ok = false;
    const double s = run_child({"/bin/true"}, {}, "", ok);
    if (!ok) {
      state.SkipWithError("/bin/true failed");
      break;
    }
    state.SetIterationTime(s);
  }
}
BENCHMARK(BM_StartEmptyProcess)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
