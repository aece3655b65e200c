// Start-up of the program: the time from starting norvelith as a child
// until it reports its main window shown (it closes itself then), against
// the toolkit alone (startup_toolkit_only: a frame with one OpenGL canvas
// painted once, and one with a plain panel) and starting and reaping a
// process that does nothing (/bin/true); also the program started as
// scripts/run.sh starts it, with the heap on transparent huge pages. The
// counter cpu_ms is the median of the child's whole processor time (user
// and system) from start to exit, which a loaded machine does not inflate
// as it does the wall time. Runs in turn are far apart on a shared machine:
// compare with interleaved starts for small differences.
// Needs a display: run it under scripts/with-display.sh. The configuration
// folder is a fresh temporary one ("dir="), so the user's settings are not
// touched.
#include <benchmark/benchmark.h>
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

// Starts args as a child again and again until it reports marker; the
// iteration time is the wall time to the marker, cpu_ms the median
// processor time of a whole run.
void time_start_up(benchmark::State& state, const std::vector<std::string>& args,
                   const std::vector<std::string>& extra_env, const std::string& marker) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("no display: run under scripts/with-display.sh");
    return;
  }
  std::vector<double> cpu_ms;
  for (auto _ : state) {
    bool ok = false;
    double cpu = 0.0;
    const double s = run_child(args, extra_env, marker, ok, &cpu);
    if (!ok) {
      state.SkipWithError((args[0] + " did not report: " + marker).c_str());
      break;
    }
    state.SetIterationTime(s);
    cpu_ms.push_back(1000.0 * cpu);
  }
  if (!cpu_ms.empty()) state.counters["cpu_ms"] = median(cpu_ms);
}

void BM_StartupUntilMainWindowShown(benchmark::State& state) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("nv_bench_startup_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  time_start_up(state, {NV_NORVELITH_EXE, "dir=" + dir.string()},
                {"NV_TEST_CLOSE_AFTER_STARTUP=1", "NV_LOG_TO_STDERR=1"}, "main window shown");
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_StartupUntilMainWindowShown)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The same start with the heap on transparent huge pages, as scripts/run.sh
// starts the program for users.
void BM_StartupAsRunShStartsIt(benchmark::State& state) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("nv_bench_startup_thp_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  const std::string thp = std::string("GLIBC_TUNABLES=") + (tunables && *tunables ? std::string(tunables) + ":" : "") +
                          "glibc.malloc.hugetlb=1";
  time_start_up(state, {NV_NORVELITH_EXE, "dir=" + dir.string()},
                {thp, "NV_TEST_CLOSE_AFTER_STARTUP=1", "NV_LOG_TO_STDERR=1"}, "main window shown");
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_StartupAsRunShStartsIt)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// Baseline: the toolkit alone, a frame with one OpenGL canvas painted once.
void BM_StartToolkitWithOpenGl(benchmark::State& state) {
  time_start_up(state, {NV_TOOLKIT_ONLY_EXE}, {}, "main window shown");
}
BENCHMARK(BM_StartToolkitWithOpenGl)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// Baseline: the toolkit alone, a frame with a plain panel, no OpenGL.
void BM_StartToolkitWithoutOpenGl(benchmark::State& state) {
  time_start_up(state, {NV_TOOLKIT_ONLY_EXE, "--no-gl"}, {}, "main window shown");
}
BENCHMARK(BM_StartToolkitWithoutOpenGl)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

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
