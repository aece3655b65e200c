// What the 3D view's benchmarks share: the toolkit started without an
// application of ours, the program's data state, a stack of frames of one
// size in the frame store, and the 3D view in a frame of its own on the
// display, painted once and left on the overview page so that only the
// benchmark's own calls draw (the volume benchmarks choose the Volume page
// themselves). Run them under scripts/with-display.sh.
#pragma once

#include <benchmark/benchmark.h>

#include <GL/glew.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/stopwatch.h>

#include "data/dynabuf.h"
#include "data/objects.h"
#include "registry/res_values.h"
#include "registry/resource_table.h"
#include "render3d/outline_canvas.h"
#include "surfaces/surface_interp.h"
#include "tools/headless_session.h"
#include "views/gl_view_context.h"
#include "views/gl_view_support.h"
#include "views/globcmap.h"
#include "views/shader.h"

// "--side=N" among the arguments (removed from them): the stack's size for
// a quick run, else `fallback`.
inline int bench_side_argument(int& argc, char** argv, int fallback) {
  int side = fallback;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--side=", 7) == 0)
      side = std::max(2, std::atoi(argv[i] + 7));
    else
      argv[kept++] = argv[i];
  }
  argc = kept;
  return side;
}

// `frames` frames of w x h pixels, value(x, y, frame), frame k at
// z = k * slice; pixels `pixel` apart.
inline void load_bench_frames(int32_t w, int32_t h, int32_t frames, double pixel, double slice,
                              const std::function<uint8_t(int32_t, int32_t, int32_t)>& value) {
  frame_store->clear();
  for (int32_t k = 0; k < frames; ++k) {
    auto* p = new uint8_t[size_t(w) * h];
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) p[size_t(y) * w + x] = value(x, y, k);
    frame_store->add_image(frame_image_t::create(p, w * h));
    position_t pos;
    pos.z = static_cast<float>(slice * k);
    frame_store->positions.push_back(position_holder_t::create(pos));
  }
  resource_table_t& t = *resource_table;
  t.RES_XSCALE->write_no_changeprocs(pixel);
  t.RES_YSCALE->write_no_changeprocs(pixel);
  t.RES_ZSCALE->write_no_changeprocs(slice);
  t.RES_BUF_WIDTH->write_no_changeprocs(w);
  t.RES_BUF_HEIGHT->write_no_changeprocs(h);
  t.RES_BUF_FRAMES->write_no_changeprocs(frames);
  t.RES_POS_REC->write_no_changeprocs(true);
  base_res_t::make_pending_writes_happen();
}

// `frames` frames of side x side pixels, as above, `scale` apart each way.
inline void load_bench_stack(int32_t side, int32_t frames, double scale,
                             const std::function<uint8_t(int32_t, int32_t, int32_t)>& value) {
  load_bench_frames(side, side, frames, scale, scale, value);
}

// The view of a benchmark program, between the toolkit's start and end.
class outline_bench_view {
 public:
  // Starts the toolkit; false (with a message) without a display.
  static bool start(int& argc, char** argv) {
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
      std::fprintf(stderr, "cannot initialise the toolkit (no display?)\n");
      return false;
    }
    return true;
  }
  static void end() {
    wxTheApp->OnExit();
    wxEntryCleanup();
  }

  // The program's defaults, the clear colour as a black background, no
  // markers; `runtime` holds the shaders.
  explicit outline_bench_view(const char* runtime) {
    static int attributes[] = {WX_GL_RGBA,      WX_GL_DOUBLEBUFFER, WX_GL_DEPTH_SIZE, 24, WX_GL_MIN_ALPHA, 8,
                               WX_GL_MIN_RED,   8,                  WX_GL_MIN_GREEN,  8,  WX_GL_MIN_BLUE,  8,
                               0};
    gl_attributes = attributes;
    colour_map_ = std::make_unique<globcmap_t>();
    colour_map = colour_map_.get();
    resource_table_t& t = *resource_table;
    t.RES_EXEC_DIR->write(runtime);
    t.RES_BACKGROUND->write("#000000");
    t.RES_BACKGROUND_CONST->write(true);
    t.RES_DISPLAY_COG->write(false);
    t.RES_SEE_MARK->write(false);
    t.RES_SEE_OUTLINES->write(0);
    t.RES_SEE_DRAW->write(false);
    t.RES_SEE_SSM->write(false);
    t.RES_OUTLINE_VIEW_ANGLE->write(0);
    t.RES_EXPERT_MODE->write(true);
  }
  ~outline_bench_view() {
    if (frame_) {
      frame_->Destroy();
      while (wxTheApp->Pending()) wxTheApp->Dispatch();
      wxTheApp->ProcessIdle();
    }
    colour_map = nullptr;
  }
  outline_bench_view(const outline_bench_view&) = delete;
  outline_bench_view& operator=(const outline_bench_view&) = delete;

  // Shows the view at a client size of w x h, seen along `front` with
  // `right` to the right (or in its own orientation without them); false,
  // with a message, when it did not paint or has no shader programs.
  bool open(int w, int h, double front[3] = nullptr, double right[3] = nullptr) {
    frame_ = new wxFrame(nullptr, wxID_ANY, "bench", wxDefaultPosition, wxDefaultSize);
    view_ = new outline_canvas(frame_, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxWANTS_CHARS, "outline_canvas");
    frame_->SetClientSize(w, h);
    frame_->Show();
    if (!wait([&] { return view_->GetClientSize() == wxSize(w, h) && view_->scene().paints > 1; })) {
      std::fprintf(stderr, "the view did not paint\n");
      return false;
    }
    if (front && right && !view_->interactor().set_orientation(front, right)) return false;
    if (!repaint()) return false;
    if (!view_->shader_set().available(shader::kVolumeMask)) {
      std::fprintf(stderr, "the view has no shader programs: nothing to measure\n");
      return false;
    }
    // The build's progress dialog stays away: its clock never advances.
    view_->seams().volume_clock = [] { return 0L; };
    return gl_view_context::of(view_)->make_current();
  }

  // One more paint of the view, waited for.
  bool repaint() {
    const int before = view_->scene().paints;
    view_->Refresh(false);
    view_->Update();
    return wait([&] { return view_->scene().paints > before; });
  }

  // Turns to the Volume page, as its page change does, and paints; whether
  // the paint drew the volume.
  bool paint_volume_page() {
    if (resource_table->RES_CURRENT_VISUAL_PAGE->read() != 3) resource_table->RES_CURRENT_VISUAL_PAGE->write(3);
    return repaint() && view_->scene().drawn.volume;
  }

  outline_canvas& view() { return *view_; }

 private:
  static bool wait(const std::function<bool()>& done) {
    wxStopWatch watch;
    while (!done()) {
      if (watch.Time() > 60000) return false;
      wxTheApp->Yield(true);
    }
    return true;
  }

  std::unique_ptr<globcmap_t> colour_map_;
  wxFrame* frame_ = nullptr;
  outline_canvas* view_ = nullptr;
};

// The main of a benchmark of surfaces in the 3D view: the toolkit, the
// program's data state, a view of size x size in the program's own
// projection drawing with shader programs over one empty 64 x 32 frame, and
// the benchmarks run with `bench` pointing at it. `scene` sets up the
// resources and surfaces; the surfaces go after the view that drew them.
// `measured` names what cannot be measured without shader programs.
inline int run_surface_bench_main(int argc, char** argv, int size, outline_bench_view*& bench,
                                  const char* measured, const std::function<void(resource_table_t&)>& scene) {
  benchmark::Initialize(&argc, argv);
  if (!outline_bench_view::start(argc, argv)) return 1;
  int rc = 0;
  {
    headless_session session;
    resource_table_t& t = *resource_table;
    {
      const auto angle = t.RES_OUTLINE_VIEW_ANGLE->read();
      outline_bench_view view(NV_RUNTIME_DIR);
      t.RES_OUTLINE_VIEW_ANGLE->write(angle);
      t.RES_SEE_DRAW->write(true);
      t.RES_SHADER->write(1);
      // Opaque reslice planes: no peeling for them.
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
      scene(t);

      if (!view.open(size, size)) {
        rc = 1;
      } else if (!view.view().scene().shader_drawing) {
        std::fprintf(stderr, "the view draws without shader programs: no %s to measure\n", measured);
        rc = 1;
      } else {
        bench = &view;
        benchmark::RunSpecifiedBenchmarks();
        bench = nullptr;
      }
    }
    for (auto* r : t.RES_SURFACE) {
      surface_interp* s = r->read();
      r->write(nullptr);
      delete s;
    }
  }
  outline_bench_view::end();
  benchmark::Shutdown();
  return rc;
}
