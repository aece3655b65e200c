// Saving and loading a thickness set of 1,000,000 vertices (every quantity,
// the current set with its headers, layers off so that only the surface copy
// is written beside it). Baseline: writing the same number of bytes to as
// many files through the save helper, and reading them back whole.
//
// Run from the build folder: build/bench/bench_thickness_files
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include <wx/dir.h>
#include <wx/file.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/init.h>

#include "data/file_save.h"
#include "registry/resource_table.h"
#include "surfaces/surface_interp.h"
#include "thickness/surface_thickness_work.h"
#include "tools/headless_session.h"

namespace {

// Times saving and loading a large thickness set beside plain file traffic of the same size. The
// fixture builds a flat square mesh, fills its per-vertex quantities and saves it once into a
// temporary folder; that save supplies the file list for the baselines and the file that load_set
// opens. The benchmarks share it through a global pointer that main sets before running them.
constexpr int kSide = 1000;  // kSide x kSide vertices

struct fixture {
  headless_session session;
  surface_interp s;
  wxString folder;
  std::vector<wxString> written;  // the files of one save
  fixture() {
    // CreateTempFileName leaves a file behind to reserve the name; it must go before a folder can
    // take its place.
    folder = wxFileName::CreateTempFileName("nvbench");
    wxRemoveFile(folder);
    wxMkdir(folder);
    resource_table->RES_IN_SCRIPT->write(true);
    base_res_t::make_pending_writes_happen();
    const size_t n = size_t(kSide) * kSide;
    s.mesh.n_points = int32_t(n);
    s.mesh.points = new surface_point[n];
    for (size_t i = 0; i < n; ++i) {
      surface_point& p = s.mesh.points[i];
      // Column and row by integer division: i = 2003 is column 3, row 2, at x = 0.03, y = 0.02.
      p.x = 0.01 * double(i % kSide), p.y = 0.01 * double(i / kSide), p.nz = 1.0;
      p.type = 3;
    }
    std::vector<surface_triangle> tris;
    // Stopping one short of the last row and column keeps a + kSide + 1 inside the mesh: 999 x 999
    // cells, 1,996,002 triangles.
    for (int y = 0; y + 1 < kSide; ++y)
      for (int x = 0; x + 1 < kSide; ++x) {
        const int a = y * kSide + x;
        tris.push_back({a, a + 1, a + kSide + 1, 1});
        tris.push_back({a, a + kSide + 1, a + kSide, 1});
      }
    s.mesh.n_triangles = int32_t(tris.size());
    s.mesh.triangles = new surface_triangle[tris.size()];
    std::copy(tris.begin(), tris.end(), s.mesh.triangles);
    // One double per vertex in each of 17 vectors: 8 MB apiece, 136 MB together.
    for (std::vector<double>* a :
         {&s.thickness_data.cortical_thickness, &s.thickness_data.smoothed_thickness, &s.thickness_data.fit_error, &s.thickness_data.density, &s.thickness_data.segment_length,
          &s.thickness_data.blur, &s.thickness_data.blur_error, &s.thickness_data.endo_thickness, &s.thickness_data.endo_error, &s.thickness_data.outer_gap,
          &s.thickness_data.outer_gap_error, &s.thickness_data.inner_gap, &s.thickness_data.inner_gap_error, &s.thickness_data.inner_density,
          &s.thickness_data.inner_density_error, &s.thickness_data.outer_density, &s.thickness_data.surface_offset})
      a->assign(n, 1.5);
    // Saving here gives load_set and the baselines their files even when a filter leaves save_set
    // out. The list is taken before any ".copy" file exists, so it names the set's files alone.
    surface_thickness_work::save_thickness(s, wxFileName(folder, "set"), false);
    wxArrayString files;
    wxDir::GetAllFiles(folder, &files);
    for (const wxString& f : files) written.push_back(f);
  }
  ~fixture() { wxFileName::Rmdir(folder, wxPATH_RMDIR_RECURSIVE); }
};
fixture* bench = nullptr;

void save_set(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(surface_thickness_work::save_thickness(bench->s, wxFileName(bench->folder, "set"), false));
}

void load_set(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(surface_thickness_work::load_thickness(bench->s, wxFileName(bench->folder, "set_thick_dat.bin")));
}

// The same files' bytes, read whole and written back through one batch.
void baseline_write(benchmark::State& state) {
  std::vector<std::string> bytes;
  for (const wxString& f : bench->written) {
    // Read ahead of the timed loop, so that only the writing is measured.
    wxFile in(f);
    std::string b(size_t(in.Length()), '\0');
    in.Read(&b[0], b.size());
    bytes.push_back(std::move(b));
  }
  for (auto _ : state) {
    save_batch batch;
    for (size_t i = 0; i < bytes.size(); ++i) {
      // The suffix keeps the set's own files untouched for the benchmarks that read them later.
      const int k = batch.add(bench->written[i] + ".copy");
      batch.write(k, bytes[i]);
    }
    benchmark::DoNotOptimize(batch.commit());
  }
}

void baseline_read(benchmark::State& state) {
  for (auto _ : state)
    for (const wxString& f : bench->written) {
      wxFile in(f);
      // Allocating and zeroing the buffer is timed along with the read.
      std::string b(size_t(in.Length()), '\0');
      benchmark::DoNotOptimize(in.Read(&b[0], b.size()));
    }
}

}  // namespace

BENCHMARK(save_set)->Unit(benchmark::kMillisecond);
BENCHMARK(baseline_write)->Unit(benchmark::kMillisecond);
BENCHMARK(load_set)->Unit(benchmark::kMillisecond);
BENCHMARK(baseline_read)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  wxInitializer init;
  benchmark::Initialize(&argc, argv);
  // Declared after init, so it is destroyed first and removes the folder while wxWidgets is still
  // initialised.
  auto f = std::make_unique<fixture>();
  bench = f.get();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
