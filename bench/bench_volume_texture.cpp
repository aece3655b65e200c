// Building the volume texture of a stack of 512 frames of 512 x 512 pixels.
// On the CPU: forming every slice from its frame and recording the
// per-value extents, unsmoothed (every frame) and smoothed with every second
// frame kept. In the 3D view: the whole build with its upload into the 3D
// texture (finished on the GPU), next to a draw of the volume from the built
// texture, which the build's call also makes. Baselines: a plain copy of the
// same bytes, frame by frame into one slice buffer, and a plain upload of
// the same bytes into a 3D texture of the same size.
// Needs a display with OpenGL 3: run it under scripts/with-display.sh;
// "--side=N" measures a stack of N frames of N x N instead.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "outline_bench_view.h"
#include "render3d/volume_texture.h"
#include "views/gl_view_context.h"

namespace {

int side = 512;
outline_bench_view* bench_view = nullptr;

const uint8_t* frame_pixels(int32_t k) { return frame_image_t::display_data(frame_store->images[size_t(k)]); }

int64_t stack_bytes() { return int64_t(side) * side * side; }

void BM_PlainCopy(benchmark::State& state) {
  std::vector<uint8_t> slice(size_t(side) * side);
  for (auto _ : state) {
    for (int k = 0; k < side; ++k) {
      std::memcpy(slice.data(), frame_pixels(k), slice.size());
      benchmark::DoNotOptimize(slice.data());
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * stack_bytes());
}

void build(benchmark::State& state, int n) {
  auto source = [](int32_t k) { return frame_pixels(k); };
  const std::vector<double> weights = volume_smoothing_weights(n);
  std::vector<uint8_t> slice(size_t(side) * side);
  volume_extents extents;
  for (auto _ : state) {
    extents.reset(side, side, volume_reduced(side, n));
    for (int j = 0; j < side; j += n) {
      volume_form_slice(source, j, side, side, side, 1, n > 1 ? &weights : nullptr, slice.data());
      extents.add_slice(slice.data(), 1, j / n);
    }
    extents.finish();
    benchmark::DoNotOptimize(extents.present(5));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * stack_bytes());
}

void BM_VolumeSlices(benchmark::State& state) { build(state, 1); }
void BM_VolumeSlicesSmoothed(benchmark::State& state) { build(state, 2); }

// The frames into an R8 3D texture of their size, one sub-image a frame.
void BM_PlainUpload(benchmark::State& state) {
  outline_canvas& view = bench_view->view();
  gl_view_context::of(&view)->make_current();
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_3D, texture);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  for (auto _ : state) {
    glTexImage3D(GL_TEXTURE_3D, 0, GL_R8, side, side, side, 0, GL_RED, GL_UNSIGNED_BYTE, nullptr);
    for (int k = 0; k < side; ++k)
      glTexSubImage3D(GL_TEXTURE_3D, 0, 0, 0, k, side, side, 1, GL_RED, GL_UNSIGNED_BYTE, frame_pixels(k));
    glFinish();
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glBindTexture(GL_TEXTURE_3D, 0);
  glDeleteTextures(1, &texture);
  if (glGetError() != GL_NO_ERROR) state.SkipWithError("the plain upload failed");
  state.SetBytesProcessed(int64_t(state.iterations()) * stack_bytes());
}

// A paint of the Volume page with or without the texture's build (asked
// for as a change of the data's display asks).
void render(benchmark::State& state, bool rebuild) {
  outline_canvas& view = bench_view->view();
  for (auto _ : state) {
    if (rebuild) resource_table->RES_UPDATE_VOLUME->write();
    if (!bench_view->paint_volume_page()) {
      state.SkipWithError("the volume was not drawn");
      break;
    }
  }
  const volume_texture_state& v = view.scene().volume;
  state.counters["reduction_m"] = v.reduction.m;
  state.counters["reduction_n"] = v.reduction.n;
  state.counters["slices"] = double(view.scene().volume_passes.slices[0]);
  state.SetBytesProcessed(int64_t(state.iterations()) * stack_bytes());
}

void BM_VolumeTextureBuild(benchmark::State& state) { render(state, true); }
void BM_VolumeDrawOnly(benchmark::State& state) { render(state, false); }

BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VolumeSlices)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VolumeSlicesSmoothed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainUpload)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VolumeTextureBuild)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VolumeDrawOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  side = bench_side_argument(argc, argv, side);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!outline_bench_view::start(argc, argv)) return 1;
  int rc = 0;
  {
    headless_session session;
    outline_bench_view bench(NV_RUNTIME_DIR);
    bench_view = &bench;
    resource_table_t& t = *resource_table;
    // Full resolution, and the cheapest draw beside the build: a small view,
    // the lowest quality, no shadows.
    t.RES_VOLUME_QUALITY->write(0);
    t.RES_RADIANT_SHADOWS->write(false);
    load_bench_stack(side, side, 0.01, [](int32_t x, int32_t y, int32_t k) {
      return uint8_t((int64_t(y) * side * 7 + x * 7 + k * 13) % 251);
    });
    double front[3] = {0, 0, 1}, right[3] = {1, 0, 0};
    if (!bench.open(64, 64, front, right)) {
      rc = 1;
    } else if (!bench.paint_volume_page()) {
      std::fprintf(stderr, "the volume texture of %d x %d x %d was not built\n", side, side, side);
      rc = 1;
    } else {
      const volume_reduction& r = bench.view().scene().volume.reduction;
      std::printf("volume texture %d x %d x %d (in-plane reduction %d, out-of-plane %d)\n", r.w, r.h, r.f, r.m, r.n);
      benchmark::RunSpecifiedBenchmarks();
    }
    bench_view = nullptr;
  }
  outline_bench_view::end();
  benchmark::Shutdown();
  return rc;
}
