// The 3D view's paint of a sphere of 200,000 triangles resting on a slab
// with radiant shadows and ambient occlusion of range 4, against the same
// paint without either effect. A view of 512 x 512 on the display; each paint
// is waited for and finished on the GPU before the clock stops. Needs a
// display with OpenGL 3: run it under scripts/with-display.sh.
#include <benchmark/benchmark.h>

#include <GL/glew.h>

#include <cstdio>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/stopwatch.h>

#include "data/dynabuf.h"
#include "data/objects.h"
#include "registry/res_values.h"
#include "registry/resource_table.h"
#include "render3d/outline_canvas.h"
#include "tools/headless_session.h"
#include "views/gl_view_support.h"
#include "views/globcmap.h"

#include "outline_meshes.h"

namespace {

constexpr int kSize = 512;
constexpr int kRings = 201, kSectors = 500;  // 2 x 500 x 200 triangles

outline_canvas* view = nullptr;

bool wait_for_paint(int before) {
  wxStopWatch watch;
  while (view->paints() <= before) {
    if (watch.Time() > 60000) return false;
    wxTheApp->Yield(true);
  }
  return true;
}

void paint_with(benchmark::State& state, bool effects) {
  resource_table_t& t = *resource_table;
  t.RES_RADIANT_SHADOWS->write(effects);
  t.RES_OCCLUSION_RANGE->write(effects ? 4 : 0);
  for (auto _ : state) {
    const int before = view->paints();
    view->Refresh(false);
    view->Update();
    if (!wait_for_paint(before)) {
      state.SkipWithError("the view did not paint");
      break;
    }
    view->make_current();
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
  benchmark::Initialize(&argc, argv);
  wxApp::SetInstance(new wxApp);
  if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
    std::fprintf(stderr, "cannot initialise the toolkit (no display?)\n");
    return 1;
  }
  int rc = 0;
  {
    headless_session session;
    static int attributes[] = {WX_GL_RGBA,      WX_GL_DOUBLEBUFFER, WX_GL_DEPTH_SIZE, 24, WX_GL_MIN_ALPHA, 8,
                               WX_GL_MIN_RED,   8,                  WX_GL_MIN_GREEN,  8,  WX_GL_MIN_BLUE,  8,
                               0};
    gl_attributes = attributes;
    colour_map = new globcmap_t;
    resource_table_t& t = *resource_table;
    t.RES_EXEC_DIR->write(NV_RUNTIME_DIR);
    t.RES_BACKGROUND_CONST->write(true);
    t.RES_DISPLAY_COG->write(false);
    t.RES_SEE_MARK->write(false);
    t.RES_SEE_OUTLINES->write(0);
    t.RES_SEE_DRAW->write(true);
    t.RES_SHADER->write(1);
    t.RES_RESLICE_OPACITY->write(1.0);
    t.RES_XSCALE->write(0.05);
    t.RES_YSCALE->write(0.05);
    // One frame gives the view its content and extent.
    auto* pixels = new uint8_t[64 * 32]();
    frame_store->add_image(frame_image_t::create(pixels, 64 * 32));
    frame_store->positions.push_back(position_holder_t::create(position_t()));
    t.RES_BUF_WIDTH->write(64);
    t.RES_BUF_HEIGHT->write(32);
    t.RES_BUF_FRAMES->write(1);
    t.RES_OBJECT->read()[0].opacity = 1.0;
    t.RES_OBJECT->read()[1].opacity = 1.0;
    t.RES_SURFACE[0]->write(box_surface({0.1, 3.1, 0.05, 1.55, -0.4, -0.2}, 0));
    t.RES_SURFACE[1]->write(uv_sphere(1, {1.6, 0.8, 0.4}, 0.6, kRings, kSectors));

    auto* frame = new wxFrame(nullptr, wxID_ANY, "effects", wxDefaultPosition, wxDefaultSize);
    view = new outline_canvas(frame, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxWANTS_CHARS, "outline_canvas");
    frame->SetClientSize(kSize, kSize);
    frame->Show();
    wxStopWatch watch;
    while (view->paints() < 2 && watch.Time() < 60000) wxTheApp->Yield(true);
    if (!view->shader_drawing()) {
      std::fprintf(stderr, "the view draws without shader programs: no effects to measure\n");
      rc = 1;
    } else {
      benchmark::RunSpecifiedBenchmarks();
    }
    frame->Destroy();
    while (wxTheApp->Pending()) wxTheApp->Dispatch();
    wxTheApp->ProcessIdle();
    for (int j = 0; j < 2; ++j) {
      surface_interp* s = t.RES_SURFACE[j]->read();
      t.RES_SURFACE[j]->write(nullptr);
      delete s;
    }
    delete colour_map;
    colour_map = nullptr;
  }
  wxTheApp->OnExit();
  wxEntryCleanup();
  benchmark::Shutdown();
  return rc;
}
