// The 3D view's paint of one sphere of 1,000,000 triangles at opacity 0.5,
// peeled in up to 6 layers (it stops after the first empty one, the third),
// and with every layer peeled, against the same paint with the sphere opaque
// (one pass over the mesh). A view of 512 x 512 on the display; each paint is
// waited for and finished on the GPU before the clock stops. Needs a display
// with OpenGL 3: run it under scripts/with-display.sh.
#include <benchmark/benchmark.h>

#include <GL/glew.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include <wx/app.h>

#include "data/dynabuf.h"
#include "data/objects.h"
#include "registry/res_values.h"
#include "registry/resource_table.h"
#include "render3d/outline_canvas.h"
#include "surfaces/surface_interp.h"
#include "tools/headless_session.h"

#include "outline_bench_view.h"
#include "views/gl_view_context.h"

namespace {

constexpr double PI = 3.141592653589793;
constexpr int kSize = 512;
constexpr int kRings = 500, kSectors = 1000;  // 2 x 500 x 1000 triangles

outline_bench_view* bench = nullptr;

// A UV sphere of radius 1 about (1.6, 0.8, 0) with outward normals.
surface_interp* big_sphere() {
  auto* s = new surface_interp(0);
  const vec3_t c{1.6, 0.8, 0.0};
  std::vector<surface_point> points;
  for (int i = 0; i <= kRings; ++i)
    for (int j = 0; j < kSectors; ++j) {
      const double th = PI * i / kRings, ph = 2 * PI * j / kSectors;
      surface_point p;
      p.nx = std::sin(th) * std::cos(ph), p.ny = std::sin(th) * std::sin(ph), p.nz = std::cos(th);
      p.x = c.x + p.nx, p.y = c.y + p.ny, p.z = c.z + p.nz;
      points.push_back(p);
    }
  auto at = [](int i, int j) { return int32_t(i * kSectors + j % kSectors); };
  std::vector<surface_triangle> triangles;
  for (int i = 0; i < kRings; ++i)
    for (int j = 0; j < kSectors; ++j) {
      triangles.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1), 0});
      triangles.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1), 0});
    }
  s->mesh.n_points = int32_t(points.size());
  s->mesh.points = new surface_point[points.size()];
  std::copy(points.begin(), points.end(), s->mesh.points);
  s->mesh.n_triangles = int32_t(triangles.size());
  s->mesh.triangles = new surface_triangle[triangles.size()];
  std::copy(triangles.begin(), triangles.end(), s->mesh.triangles);
  s->volume = 4.0 / 3.0 * PI;
  s->centroid = c;
  return s;
}

void paint_at(benchmark::State& state, double opacity, int layers, bool stop = true) {
  resource_table_t& t = *resource_table;
  bench->view().seams().peel_stop = stop;
  t.RES_OBJECT->read()[0].opacity = opacity;
  t.RES_TRANSLUCENT_LAYERS->write(layers);
  for (auto _ : state) {
    if (!bench->repaint()) {
      state.SkipWithError("the view did not paint");
      break;
    }
    gl_view_context::of(&bench->view())->make_current();
    glFinish();
  }
  const bool peeled = bench->view().scene().last_translucent_pass == 1;
  state.counters["peeled"] = peeled;
  state.counters["layers_drawn"] = peeled ? bench->view().scene().last_peeled_layers : 0;
  bench->view().seams().peel_stop = true;
  state.counters["triangles"] = 2.0 * kRings * kSectors;
}

void BM_PaintTranslucentSphere6Layers(benchmark::State& state) { paint_at(state, 0.5, 6); }
BENCHMARK(BM_PaintTranslucentSphere6Layers)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(6.0);

// Every layer peeled, also those after the first empty one: what the stop saves.
void BM_PaintTranslucentSphere6LayersNoStop(benchmark::State& state) { paint_at(state, 0.5, 6, false); }
BENCHMARK(BM_PaintTranslucentSphere6LayersNoStop)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(6.0);

void BM_PaintOpaqueSphereBaseline(benchmark::State& state) { paint_at(state, 1.0, 6); }
BENCHMARK(BM_PaintOpaqueSphereBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  return run_surface_bench_main(argc, argv, kSize, bench, "depth peeling", [](resource_table_t& t) {
    // Peeling alone, without shadows and occlusion.
    t.RES_RADIANT_SHADOWS->write(false);
    t.RES_OCCLUSION_RANGE->write(0);
    t.RES_SURFACE[0]->write(big_sphere());
  });
}
