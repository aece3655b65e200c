// Changing the visualisation page in the program's own main window on a
// CT-like volume of 256 x 256 x 256 signed 16-bit voxels, opened from a
// NIfTI file as a user opens it. Each page is entered from the Blank page
// (which holds no builder), and timed from the notebook's selection until
// the toolkit has nothing left to do: the page's builders, its lower views
// and the repaints. The Volume page's first entry, which builds the volume
// texture, is timed once on its own. Beside each entry's time the counters
// split off the 3D view's full-quality volume paint, which is rendering, from
// the rest, and count the view's paints and volume texture and map builds.
// Baseline: a plain copy of the volume's bytes. Needs a display with OpenGL 3: run it under
// scripts/with-display.sh; "--side=N" opens a volume of N^3 voxels instead.
// GLEW before the OpenGL headers that the window headers bring.
#include <GL/glew.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/notebook.h>

#include "app/main_frame.h"
#include "program_in_process.h"
#include "app/norvelith.h"
#include "data/file_menu.h"
#include "registry/resource_table.h"
#include "render3d/outline_canvas.h"
#include "visual/visual_notebook_rules.h"

namespace {

using steady = std::chrono::steady_clock;

int side = 256;
std::string volume_path;

// "--side=N" among the arguments (removed from them).
void take_side_argument(int& argc, char** argv) {
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--side=", 7) == 0)
      side = std::max(8, std::atoi(argv[i] + 7));
    else
      argv[kept++] = argv[i];
  }
  argc = kept;
}

template <class T>
void put(std::vector<char>& h, size_t at, T v) {
  std::memcpy(h.data() + at, &v, sizeof v);
}

// A NIfTI-1 file of side^3 signed 16-bit voxels, 0.5 mm apart: air around
// a soft-tissue ball with a bony shell, and a little texture everywhere.
bool write_volume(const std::string& path) {
  std::vector<char> header(352, 0);
  put<int32_t>(header, 0, 348);
  const int16_t dims[8] = {3, int16_t(side), int16_t(side), int16_t(side), 1, 1, 1, 1};
  for (int i = 0; i < 8; ++i) put<int16_t>(header, 40 + 2 * i, dims[i]);
  put<int16_t>(header, 70, 4);   // signed 16-bit
  put<int16_t>(header, 72, 16);  // bits per voxel
  const float pixdim[8] = {1, 0.5f, 0.5f, 0.5f, 1, 1, 1, 1};
  for (int i = 0; i < 8; ++i) put<float>(header, 76 + 4 * i, pixdim[i]);
  put<float>(header, 108, 352.0f);  // data offset
  put<float>(header, 112, 1.0f);    // slope
  header[123] = 2;                  // millimetres
  std::memcpy(header.data() + 344, "n+1", 4);
  std::ofstream out(path, std::ios::binary);
  out.write(header.data(), std::streamsize(header.size()));
  std::vector<int16_t> slice(size_t(side) * side);
  const double c = (side - 1) / 2.0, r = side * 0.4;
  for (int z = 0; z < side; ++z) {
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x) {
        const double d = std::sqrt((x - c) * (x - c) + (y - c) * (y - c) + (z - c) * (z - c));
        const int texture = (x * 7 + y * 13 + z * 29) % 41;
        int v = -1000 + texture;
        if (d < r) v = 40 + texture;
        if (d < r && d > r - 6) v = 900 + 5 * texture;
        slice[size_t(y) * side + x] = int16_t(v);
      }
    out.write(reinterpret_cast<const char*>(slice.data()), std::streamsize(slice.size() * 2));
  }
  return bool(out);
}

// Seconds from selecting page next until the toolkit has settled.
double change_to(int next) {
  const auto t0 = steady::now();
  main_frame->visual_notebook->SetSelection(size_t(next));
  settle();
  return std::chrono::duration<double>(steady::now() - t0).count();
}

int64_t volume_bytes() { return int64_t(side) * side * side * int64_t(sizeof(int16_t)); }

// Baseline: a plain copy of as many bytes as the volume's voxels hold.
void BM_PlainCopyOfTheVolume(benchmark::State& state) {
  const size_t bytes = size_t(volume_bytes());
  std::vector<uint8_t> source(bytes, 1), target(bytes);
  for (auto _ : state) {
    std::memcpy(target.data(), source.data(), source.size());
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * volume_bytes());
}
BENCHMARK(BM_PlainCopyOfTheVolume)->Unit(benchmark::kMillisecond)->UseRealTime();

// One entry of page from the Blank page, as its own benchmark.
void enter_page(benchmark::State& state) {
  const int page = int(state.range(0));
  if (!main_frame || int(main_frame->visual_notebook->GetPageCount()) <= page) {
    state.SkipWithError("the page is not in the notebook");
    return;
  }
  const outline_canvas* view = main_frame->outline_view;
  double paints = 0.0, builds = 0.0, map_builds = 0.0, volume_ms = 0.0, work_ms = 0.0;
  for (auto _ : state) {
    change_to(VISUAL_PAGE_BLANK);
    const int paints0 = view->scene().paints;
    const int32_t builds0 = view->scene().volume.builds, maps0 = view->scene().volume.map_builds;
    const double s = change_to(page);
    if (int(resource_table->RES_CURRENT_VISUAL_PAGE->read()) != page) {
      state.SkipWithError("the page was not taken");
      break;
    }
    paints += view->scene().paints - paints0;
    builds += view->scene().volume.builds - builds0;
    map_builds += view->scene().volume.map_builds - maps0;
    const double paint_ms =
        page == VISUAL_PAGE_VOLUME && view->scene().paints > paints0 ? view->scene().volume_paint_ms : 0.0;
    volume_ms += paint_ms;
    work_ms += 1e3 * s - paint_ms;
    state.SetIterationTime(s);
  }
  // Per entry: the 3D view's paints, its volume texture and map builds, the
  // time of its last full-quality volume paint (rendering, not the page
  // change's own work) and the rest of the entry's time.
  const auto per_entry = benchmark::Counter::kAvgIterations;
  state.counters["paints3d"] = benchmark::Counter(paints, per_entry);
  state.counters["tex_builds"] = benchmark::Counter(builds, per_entry);
  state.counters["map_builds"] = benchmark::Counter(map_builds, per_entry);
  state.counters["volume_paint_ms"] = benchmark::Counter(volume_ms, per_entry);
  state.counters["other_ms"] = benchmark::Counter(work_ms, per_entry);
  state.SetLabel(std::string(main_frame->visual_notebook->GetPageText(size_t(page)).utf8_str()));
}
BENCHMARK(enter_page)
    ->Name("BM_EnterPageFromBlank")
    ->DenseRange(VISUAL_PAGE_ORTHO, VISUAL_PAGE_SPINE)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// From one page with builders to the next, as a user goes along the tabs.
void BM_AlongTheTabs(benchmark::State& state) {
  const int pages = int(main_frame->visual_notebook->GetPageCount());
  for (auto _ : state) {
    change_to(VISUAL_PAGE_BLANK);
    double s = 0.0;
    for (int page = VISUAL_PAGE_ORTHO; page < pages; ++page) s += change_to(page);
    state.SetIterationTime(s / (pages - 1));
  }
}
BENCHMARK(BM_AlongTheTabs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  take_side_argument(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "no display: run under scripts/with-display.sh\n");
    return 1;
  }
  namespace fs = std::filesystem;
  // A private configuration with the Pressure and Spine pages on.
  const fs::path root = fs::temp_directory_path() / ("nv_bench_pages_" + std::to_string(::getpid()));
  fs::create_directories(root / "cfg");
  fs::create_directories(root / "home");
  std::ofstream(root / "cfg" / "norvelith.ini") << "RES_PRESSURE_TASK=1\nRES_SPINE_TASK=1\n";
  ::setenv("HOME", (root / "home").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (root / "xdg").c_str(), 1);
  ::setenv("NV_LOG_TO_STDERR", "1", 1);  // messages go to the log, not to dialogs
  volume_path = (root / "volume.nii").string();
  if (!write_volume(volume_path)) {
    std::fprintf(stderr, "cannot write %s\n", volume_path.c_str());
    return 1;
  }

  if (!start_program_in_process((root / "cfg").string())) return 1;
  int rc = 0;
  const auto t0 = steady::now();
  if (!open_image_data(volume_path)) {
    std::fprintf(stderr, "cannot open %s\n", volume_path.c_str());
    rc = 1;
  } else {
    settle();
    std::printf("opened %d x %d x %d in %.0f ms; %d pages\n", int(resource_table->RES_BUF_WIDTH->read()),
                int(resource_table->RES_BUF_HEIGHT->read()), int(resource_table->RES_BUF_FRAMES->read()),
                1e3 * std::chrono::duration<double>(steady::now() - t0).count(),
                int(main_frame->visual_notebook->GetPageCount()));
    // The first visit of the Volume page builds the volume texture.
    const outline_canvas* view = main_frame->outline_view;
    const int paints0 = view->scene().paints;
    const double first = change_to(VISUAL_PAGE_VOLUME);
    std::printf("first entry of the Volume page (with the texture build): %.0f ms; %d paints of the 3D view, "
                "%d texture builds, the last volume paint %.0f ms\n",
                1e3 * first, view->scene().paints - paints0, int(view->scene().volume.builds),
                view->scene().volume_paint_ms);
    benchmark::RunSpecifiedBenchmarks();
  }
  stop_program_in_process();
  benchmark::Shutdown();
  fs::remove_all(root);
  return rc;
}
