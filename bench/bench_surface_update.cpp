// The Draw page's Update as a user meets it, in the program's own main window
// at the default settings of a fresh configuration: the CT sample that
// scripts/sample_data.py writes (ct_shell, 80 slices of 128 x 128) opened
// as a folder, the tube's wall segmented through every slice from one click
// at the grey band 170 to 255 (80 contours), then "Update" under "Current
// object" clicked with the pointer. Timed from the click until the last
// view has drawn the new surface and the toolkit has nothing left to do; the
// counters give the CPU time the whole process spent meanwhile, the time
// until the last view's paint has ended, the paints that drew a view's scene
// (a view drawn more than once shows here) and the longest of them.
// Baseline in the same process: the surface's build alone, as
// `nv_tool surface` makes it. bench/peer_surface_update.py times VTK's
// pipeline on the same slices.
//
// Needs a display with OpenGL: run it under scripts/with-display.sh (a
// screen of 1600 x 1200); "--samples=FOLDER" names the folder that holds
// ct_shell (else it is written into a temporary folder first). NV_BENCH_INI,
// when set, is written as the configuration file first: with
// "RES_OCCLUSION_RANGE=0" the 3D view draws without its ambient occlusion,
// which shows that effect's share of the view's paint.
// GLEW before the OpenGL headers that the window headers bring.
#include <GL/glew.h>
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/glcanvas.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/uiaction.h>

#include "app/main_frame.h"
#include "program_in_process.h"
#include "app/norvelith.h"
#include "data/file_menu.h"
#include "data/objects.h"
#include "registry/resource_table.h"
#include "segmentation/grassfire.h"
#include "segmentation/grassfire_volume.h"
#include "surfaces/surface_build.h"
#include "surfaces/surface_interp.h"
#include "tasks/draw_page.h"
#include "views/gl_view_support.h"
#include "views/globcmap.h"

namespace {

using steady = std::chrono::steady_clock;
namespace fs = std::filesystem;

std::string samples;

// "--samples=FOLDER" among the arguments (removed from them).
void take_samples_argument(int& argc, char** argv) {
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--samples=", 10) == 0)
      samples = argv[i] + 10;
    else
      argv[kept++] = argv[i];
  }
  argc = kept;
}

double process_cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// The OpenGL views shown in the main window.
std::vector<wxWindow*> shown_views() {
  std::vector<wxWindow*> views, windows = {main_frame};
  while (!windows.empty()) {
    wxWindow* w = windows.back();
    windows.pop_back();
    if (dynamic_cast<wxGLCanvas*>(w) && w->IsShownOnScreen()) views.push_back(w);
    for (wxWindow* child : w->GetChildren())
      if (!child->IsTopLevel()) windows.push_back(child);
  }
  return views;
}

// Counts the paints that draw a view's scene (those while the views are
// not held) and the time of the last.
struct scene_paints {
  explicit scene_paints(std::vector<wxWindow*> views) : views_(std::move(views)) {
    for (wxWindow* v : views_) v->Bind(wxEVT_PAINT, &scene_paints::seen, this);
  }
  ~scene_paints() {
    for (wxWindow* v : views_) v->Unbind(wxEVT_PAINT, &scene_paints::seen, this);
  }
  void seen(wxPaintEvent& event) {
    event.Skip();
    if (gl_views_hold::active()) return;
    ++count;
    started = steady::now();
    // The paint itself runs after this handler: its end is taken once the
    // event has been handled, by the painted hook.
    pending = true;
  }
  void painted() {
    if (!pending) return;
    pending = false;
    last = steady::now();
    longest = std::max(longest, std::chrono::duration<double>(last - started).count());
  }
  std::vector<wxWindow*> views_;
  int count = 0;
  bool pending = false;
  steady::time_point started{}, last{};
  double longest = 0.0;  // seconds of the longest paint
};

// The wall of the tube on slice 0, in pixels; the band of the README's
// first steps.
constexpr int kWallX = 84, kWallY = 64, kBandLow = 170, kBandHigh = 255;

bool segment_the_wall() {
  resource_table_t& t = *resource_table;
  t.RES_CMAP_GREY_LO->write(kBandLow);
  t.RES_CMAP_GREY_HI->write(kBandHigh);
  t.RES_CMAP_BINARY->write(true);
  t.CURRENT_OBJECT->write(0);
  base_res_t::make_pending_writes_happen();
  settle();
  grassfire::null_volume_progress none;
  grassfire::segment3(0, kWallX, kWallY, t.RES_JUMP_THRESH->read(), t.RES_SIMPLIFY_THRESH->read() / 10.0,
                      *colour_map, none);
  // As the review view's click ends.
  t.CONT->write();
  base_res_t::make_pending_writes_happen();
  settle();
  size_t contours = 0;
  for (const frame_contours_t& f : t.RES_OBJECT->read()[0].frames) contours += f.contours.size();
  std::printf("%zu contours on %zu slices\n", contours, t.RES_OBJECT->read()[0].frames.size());
  return contours > 0;
}

// Baseline: object 0's surface built from its contours alone.
void BM_SurfaceBuildAlone(benchmark::State& state) {
  int32_t triangles = 0;
  for (auto _ : state) {
    std::unique_ptr<surface_interp> s(build_contour_surface_from_resources(0, nullptr));
    if (!s || s->volume < 0) {
      state.SkipWithError("the surface was not built");
      return;
    }
    triangles = s->mesh.n_triangles;
  }
  state.counters["triangles"] = triangles;
}
BENCHMARK(BM_SurfaceBuildAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

// A click on the Update button with the pointer, from its press until the
// last view has drawn and the toolkit is idle.
void BM_UpdateClickToLastView(benchmark::State& state) {
  draw_page* page = main_frame->hosted<draw_page>();
  wxButton* update = page ? page->update_current : nullptr;
  if (!update || !update->IsShownOnScreen() || !update->IsEnabled()) {
    state.SkipWithError("the Update button is not in reach");
    return;
  }
  scene_paints paints(shown_views());
  gl_view_painted = [&] { paints.painted(); };
  double cpu = 0.0, to_last_view = 0.0, longest_paint = 0.0;
  int drawn = 0, triangles = 0;
  for (auto _ : state) {
    surface_interp* before = resource_table->RES_SURFACE[0]->read();
    const wxRect r = update->GetScreenRect();
    wxUIActionSimulator input;
    input.MouseMove(r.x + r.width / 2, r.y + r.height / 2);
    settle();
    paints.count = 0;
    paints.longest = 0.0;
    const double cpu0 = process_cpu_seconds();
    const auto t0 = steady::now();
    paints.last = t0;
    input.MouseClick();
    // The click reaches the button through the X server; then the update
    // runs inside the event loop, which settle() turns.
    while (resource_table->RES_SURFACE[0]->read() == before &&
           std::chrono::duration<double>(steady::now() - t0).count() < 60.0) {
      wxTheApp->Yield(true);
      ::usleep(200);
    }
    settle();
    const double s = std::chrono::duration<double>(steady::now() - t0).count();
    if (resource_table->RES_SURFACE[0]->read() == before) {
      state.SkipWithError("the click built no surface");
      break;
    }
    cpu += process_cpu_seconds() - cpu0;
    to_last_view += std::chrono::duration<double>(paints.last - t0).count();
    drawn += paints.count;
    longest_paint += paints.longest;
    triangles = resource_table->RES_SURFACE[0]->read()->mesh.n_triangles;
    state.SetIterationTime(s);
  }
  gl_view_painted = nullptr;
  const auto per_click = benchmark::Counter::kAvgIterations;
  state.counters["cpu_s"] = benchmark::Counter(cpu, per_click);
  state.counters["last_view_s"] = benchmark::Counter(to_last_view, per_click);
  state.counters["scene_paints"] = benchmark::Counter(drawn, per_click);
  state.counters["longest_paint_s"] = benchmark::Counter(longest_paint, per_click);
  state.counters["views"] = double(paints.views_.size());
  state.counters["triangles"] = triangles;
}
BENCHMARK(BM_UpdateClickToLastView)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

bool write_samples(const fs::path& folder) {
  const std::string command = "/usr/bin/python3 '" NV_SOURCE_DIR "/scripts/sample_data.py' '" + folder.string() +
                              "' >/dev/null";
  return std::system(command.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  take_samples_argument(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "no display: run under scripts/with-display.sh\n");
    return 1;
  }
  // A fresh configuration and home of its own.
  const fs::path root = fs::temp_directory_path() / ("nv_bench_update_" + std::to_string(::getpid()));
  fs::create_directories(root / "cfg");
  fs::create_directories(root / "home");
  if (const char* ini = std::getenv("NV_BENCH_INI")) std::ofstream(root / "cfg" / "norvelith.ini") << ini;
  ::setenv("HOME", (root / "home").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (root / "xdg").c_str(), 1);
  ::setenv("NV_LOG_TO_STDERR", "1", 1);  // messages go to the log, not to dialogs
  if (samples.empty()) {
    samples = (root / "samples").string();
    if (!write_samples(samples)) {
      std::fprintf(stderr, "cannot write the samples into %s\n", samples.c_str());
      return 1;
    }
  }
  const std::string ct = (fs::path(samples) / "ct_shell").string();

  if (!start_program_in_process((root / "cfg").string())) return 1;
  int rc = 0;
  if (!open_image_data(ct)) {
    std::fprintf(stderr, "cannot open %s\n", ct.c_str());
    rc = 1;
  } else {
    settle();
    const wxSize size = main_frame->GetSize();
    std::printf("opened %d x %d x %d; the window %d x %d, %zu views\n", int(resource_table->RES_BUF_WIDTH->read()),
                int(resource_table->RES_BUF_HEIGHT->read()), int(resource_table->RES_BUF_FRAMES->read()), size.x,
                size.y, shown_views().size());
    if (!segment_the_wall()) {
      std::fprintf(stderr, "the click on the wall made no contours\n");
      rc = 1;
    } else {
      benchmark::RunSpecifiedBenchmarks();
    }
  }
  stop_program_in_process();
  benchmark::Shutdown();
  fs::remove_all(root);
  return rc;
}
