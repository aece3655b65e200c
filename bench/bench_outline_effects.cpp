// The 3D view's paint of a sphere of 200,000 triangles resting on a slab
// with radiant shadows and ambient occlusion of range 4, against the same
// paint without either effect. A view of 512 x 512 on the display; each paint
// is waited for and finished on the GPU before the clock stops. Needs a
// display with OpenGL 3: run it under scripts/with-display.sh.
#include <benchmark/benchmark.h>

#include <GL/glew.h>

#include <cstdio>

#include <wx/app.h>

#include "data/dynabuf.h"
#include "data/objects.h"
#include "registry/res_values.h"
#include "registry/resource_table.h"
#include "render3d/outline_canvas.h"
#include "tools/headless_session.h"

#include "outline_bench_view.h"

#include "outline_meshes.h"
#include "views/gl_view_context.h"

namespace {

constexpr int kSize = 512;
constexpr int kRings = 201, kSectors = 500;  // 2 x 500 x 200 triangles

outline_bench_view* bench = nullptr;

void paint_with(benchmark::State& state, bool effects) {
  resource_table_t& t = *resource_table;
  t.RES_RADIANT_SHADOWS->write(effects);
  t.RES_OCCLUSION_RANGE->write(effects ? 4 : 0);
  for (auto _ : state) {
    if (!bench->repaint()) {
      state.SkipWithError("the view did not paint");
      break;
    }
    gl_view_context::of(&bench->view())->make_current();
    glFinish();
  }
  state.counters["triangles"] = 2.0 * kSectors * (kRings - 1) + 12;
}

void BM_PaintWithShadowsAndOcclusion(benchmark::State& state) { paint_with(state, true); }
BENCHMARK(BM_PaintWithShadowsAndOcclusion)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(4.0);

void BM_PaintWithoutEffectsBaseline(benchmark::State& state) { paint_with(state, false); }
BENCHMARK(BM_PaintWithoutEffectsBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  return run_surface_bench_main(argc, argv, kSize, bench, "effects", [](resource_table_t& t) {
    t.RES_OBJECT->read()[0].opacity = 1.0;
    t.RES_OBJECT->read()[1].opacity = 1.0;
    t.RES_SURFACE[0]->write(box_surface({0.1, 3.1, 0.05, 1.55, -0.4, -0.2}, 0));
    t.RES_SURFACE[1]->write(uv_sphere(1, {1.6, 0.8, 0.4}, 0.6, kRings, kSectors));
  });
}
