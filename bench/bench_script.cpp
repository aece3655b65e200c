// A batch run that writes a results row in every pass of a `repeat`:
// state.range(0) rows with one result label into a fresh results file.
// Baseline in the same process: the same run with `param` in place of
// `write`, the interpreter's own work for a pass.
// The two counts show whether the time a row takes stays the same as the
// table grows.
// A script of one `param` line whose value is state.range(0) characters,
// against the least any run of it must do: decoding the same bytes into the
// text the interpreter reads. Memory and time should both stay a small
// multiple of that.
// The batch runs of the program itself (below, under scripts/with-display.sh)
// time FILE_OPEN and SURFACE_ALL against nv_tool, and a pass of a long
// `repeat` of `param` as the slope between two lengths of run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fresh_process.h"

#include "script_fake_host.h"

namespace fs = std::filesystem;

namespace {

void run_passes(benchmark::State& state, const std::string& command) {
  script_fixture f;
  const fs::path dir = fs::temp_directory_path() / ("nv_bench_script_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  f.host.text = "results_dir " + dir.string() + "\nwrite_header XSCALE\nrepeat " +
                std::to_string(state.range(0)) + "\n" + command + "\nend\n";
  for (auto _ : state) {
    fs::remove(dir / "log.txt");
    if (!f.script->run()) state.SkipWithError("the run failed");
  }
  fs::remove_all(dir);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

std::string long_param_script(size_t length) {
  return "param ALERT_STRING " + std::string(length, 'x') + "\n";
}

void BM_long_param_value(benchmark::State& state) {
  script_fixture f;
  const std::string bytes = long_param_script(static_cast<size_t>(state.range(0)));
  f.host.text = wxString::FromUTF8(bytes.data(), bytes.size());
  for (auto _ : state) {
    f.host.output.clear();
    if (!f.script->run()) state.SkipWithError("the run failed");
  }
  if (resource_table->RES_ALERT_STRING->read().length() != static_cast<size_t>(state.range(0)))
    state.SkipWithError("the value did not arrive whole");
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

void BM_baseline_decode_script_bytes(benchmark::State& state) {
  const std::string bytes = long_param_script(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    wxString text = wxString::FromUTF8(bytes.data(), bytes.size());
    benchmark::DoNotOptimize(text.wx_str());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

void BM_baseline_param_passes(benchmark::State& state) { run_passes(state, "param XSCALE 0.5"); }
void BM_results_rows(benchmark::State& state) { run_passes(state, "write"); }

#if defined(NV_NORVELITH_EXE) && defined(NV_TOOL_PATH)
// ---- batch runs of the program itself -------------------------------------------
// The program started on a script as a user starts it (norvelith dir=CFG
// script.txt), each run a child whose processor time (user and system, all
// its threads) is read when it is reaped. Run under scripts/with-display.sh.
// The program's own start is the same start on a script of one `param`
// (a script without commands is refused).
// NV_BENCH_NORVELITH names another build of the program to time instead, so
// that an older build can be timed in the same period.

namespace batch_children {

struct child_cpu {
  bool ok = false;
  double seconds = 0.0;
};

// Runs args in the folder home, which is also its home (the batch log is
// written in the working folder).
child_cpu run(const std::vector<std::string>& args, const fs::path& home) {
  std::vector<std::string> env = {"HOME=" + home.string()};
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "HOME=", 5) != 0) env.emplace_back(*e);
  std::vector<char*> envp, argv;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> a(args);
  for (std::string& s : a) argv.push_back(s.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, home.c_str());
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  child_cpu r;
  if (spawned != 0) return r;
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  r.seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
              static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
  return r;
}

// A scratch folder with a home, a configuration folder and the scripts.
struct scratch {
  fs::path root = fs::temp_directory_path() / ("nv_bench_batch_" + std::to_string(::getpid()));
  scratch() {
    fs::create_directories(root / "home");
    fs::create_directories(root / "cfg");
    write("start.txt", "param ALERT_STRING start\n");
  }
  ~scratch() { fs::remove_all(root); }
  fs::path write(const std::string& name, const std::string& text) const {
    std::ofstream(root / name, std::ios::binary) << text;
    return root / name;
  }
  child_cpu program(const fs::path& script) const {
    const char* other = std::getenv("NV_BENCH_NORVELITH");
    return run({other ? other : NV_NORVELITH_EXE, "dir=" + (root / "cfg").string(), script.string()}, root / "home");
  }
};

// Twelve balls sliced into 320 frames of 512 x 384 pixels, segmented by
// nv_tool from a click on the first into one object each (every frame); the segmented file's path,
// empty when nv_tool failed. The surfaces of these objects take a few
// seconds, so that a batch run's ratio measures its work, not the noise
// of its start.
constexpr int kBalls = 12;
fs::path balls(const scratch& s) {
  constexpr int w = 512, h = 384, d = 320;
  // centre x, y, z (frames) and radius, all in pixels: two layers of six
  double ball[kBalls][4];
  const double layer[6][3] = {{90.0, 95.0, 70.0},  {256.0, 95.0, 65.0},  {422.0, 95.0, 70.0},
                              {90.0, 290.0, 70.0}, {256.0, 290.0, 65.0}, {422.0, 290.0, 70.0}};
  for (int i = 0; i < kBalls; ++i) {
    ball[i][0] = layer[i % 6][0];
    ball[i][1] = layer[i % 6][1];
    ball[i][2] = i < 6 ? 80.0 : 240.0;
    ball[i][3] = layer[i % 6][2];
  }
  std::string pixels;
  pixels.reserve(static_cast<size_t>(w) * h * d);
  for (int z = 0; z < d; ++z)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        bool in = false;
        for (const auto& b : ball)
          in |= (x + 0.5 - b[0]) * (x + 0.5 - b[0]) + (y + 0.5 - b[1]) * (y + 0.5 - b[1]) + (z - b[2]) * (z - b[2]) <=
                b[3] * b[3];
        pixels += static_cast<char>(in ? 200 : 20);
      }
  std::string text = "RES_BUF_FRAMES " + std::to_string(d) + "\nRES_BUF_WIDTH " + std::to_string(w) +
                     "\nRES_BUF_HEIGHT " + std::to_string(h) +
                     "\nRES_POS_REC true\nRES_END_HEADER\nRES_VERSION 7.27\nRES_BIN_IM_FILENAME balls.qzi\n";
  for (int z = 0; z < d; ++z) text += "IM " + std::to_string(1000 + z) + " 0 0 " + std::to_string(0.05 * z) + " 0 0 0\n";
  text += "RES_XSCALE 0.05\nRES_YSCALE 0.05\nRES_CMAP_GREY_LO 100\nRES_CMAP_GREY_HI 255\n"
          "RES_SEGMENT_FRAME 1\nRES_SEGMENT_OBJECTS " + std::to_string(kBalls) + "\nRES_SEGMENT_CONNECTED false\n"
          "RES_SEGMENT_RIDGES false\nRES_SEGMENT_VALLEYS false\nRES_JUMP_THRESH 0\nRES_SIMPLIFY_THRESH 0\n";
  s.write("balls.hm", text);
  s.write("balls.qzi", pixels);
  const fs::path out = s.root / "balls_segmented.hm";
  const child_cpu made = run({NV_TOOL_PATH, "segment", (s.root / "balls.hm").string(), "80", "90", "95", out.string()},
                             s.root / "home");
  return made.ok ? out : fs::path();
}

}  // namespace batch_children

// FILE_OPEN and SURFACE_ALL on the balls in a batch run, against nv_tool
// building the same surfaces (one run for each object, each opening the
// file). Counters, medians in milliseconds of processor time: run = the
// batch run, start = the program on the one-`param` script, tool = the
// nv_tool runs together; ratio = (run - start) / tool.
void BM_batch_open_and_surfaces(benchmark::State& state) {
  using namespace batch_children;
  scratch s;
  const fs::path data = balls(s);
  if (data.empty()) return state.SkipWithError("nv_tool segment failed");
  const fs::path script = s.write("surfaces.txt", "func FILE_OPEN " + data.string() + "\nfunc SURFACE_ALL\n");
  std::vector<double> run_ms, start_ms, tool_ms;
  for (auto _ : state) {
    const bool start_first = run_ms.size() % 2 == 0;
    child_cpu start;
    if (start_first) start = s.program(s.root / "start.txt");
    const child_cpu run_cpu = s.program(script);
    if (!start_first) start = s.program(s.root / "start.txt");
    double tool = 0.0;
    bool tool_ok = true;
    for (int object = 0; object < kBalls; ++object) {
      const child_cpu t = run({NV_TOOL_PATH, "surface", data.string(), std::to_string(object),
                               (s.root / ("tool" + std::to_string(object) + ".ply")).string()},
                              s.root / "home");
      tool_ok &= t.ok;
      tool += t.seconds;
    }
    if (!run_cpu.ok || !start.ok || !tool_ok) return state.SkipWithError("a child failed");
    run_ms.push_back(run_cpu.seconds * 1e3);
    start_ms.push_back(start.seconds * 1e3);
    tool_ms.push_back(tool * 1e3);
  }
  const double run_m = fresh_process::median(run_ms), start_m = fresh_process::median(start_ms),
               tool_m = fresh_process::median(tool_ms);
  state.counters["run_cpu_ms"] = run_m;
  state.counters["start_cpu_ms"] = start_m;
  state.counters["tool_cpu_ms"] = tool_m;
  state.counters["ratio"] = tool_m > 0 ? (run_m - start_m) / tool_m : 0.0;
}

// A batch `repeat` of `param` at two lengths of run, state.range(0) and
// state.range(1) passes, in turn within each iteration: the processor time
// of a pass is the slope between them, (long - short) / (passes between),
// in microseconds (median), free of the start and its spread. The medians
// of both runs are counters too.
void BM_batch_param_pass(benchmark::State& state) {
  using namespace batch_children;
  scratch s;
  const int64_t short_n = state.range(0), long_n = state.range(1);
  auto script = [&](int64_t n) {
    return s.write("passes" + std::to_string(n) + ".txt",
                   "repeat " + std::to_string(n) + "\nparam XSCALE 0.5\nend\n");
  };
  const fs::path short_script = script(short_n), long_script = script(long_n);
  std::vector<double> pass_us, short_ms, long_ms;
  for (auto _ : state) {
    const bool short_first = pass_us.size() % 2 == 0;
    child_cpu short_run, long_run;
    if (short_first) short_run = s.program(short_script);
    long_run = s.program(long_script);
    if (!short_first) short_run = s.program(short_script);
    if (!short_run.ok || !long_run.ok) return state.SkipWithError("a child failed");
    pass_us.push_back((long_run.seconds - short_run.seconds) * 1e6 / static_cast<double>(long_n - short_n));
    short_ms.push_back(short_run.seconds * 1e3);
    long_ms.push_back(long_run.seconds * 1e3);
  }
  state.counters["pass_cpu_us"] = fresh_process::median(pass_us);
  state.counters["short_run_cpu_ms"] = fresh_process::median(short_ms);
  state.counters["long_run_cpu_ms"] = fresh_process::median(long_ms);
}
#endif

}  // namespace

BENCHMARK(BM_baseline_param_passes)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_results_rows)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_long_param_value)->Arg(2000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_baseline_decode_script_bytes)->Arg(2000000)->Unit(benchmark::kMillisecond);
#if defined(NV_NORVELITH_EXE) && defined(NV_TOOL_PATH)
BENCHMARK(BM_batch_open_and_surfaces)->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_batch_param_pass)->Args({20000, 100000})->Iterations(5)->Unit(benchmark::kMillisecond);
#endif
BENCHMARK_MAIN();
