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
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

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

}  // namespace

BENCHMARK(BM_baseline_param_passes)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_results_rows)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_long_param_value)->Arg(2000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_baseline_decode_script_bytes)->Arg(2000000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
