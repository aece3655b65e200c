// An oblique 512 x 512 reslice through a stack of 512 frames of 512 x 512
// pixels, in the faster and the accurate mode, and in the faster mode with a
// pressure correction in use (every touched frame resampled row by row
// first), against a plain copy of the frames the plane touches (512 x 512
// bytes each): the memory traffic that a builder reading every touched frame
// whole would need; and beside them a plain trilinear reslice of the same
// frames taken as one regular volume, stepping along each image row as
// vtkImageReslice does (bench/peer_reslice.py times that on the same data).
// Each build reports a hash of its image, so builds of different versions
// can be compared.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "data/dynabuf.h"
#include "registry/resource_table.h"
#include "segmentation/image_correlation.h"
#include "tools/headless_session.h"
#include "views/reslice_internals.h"

namespace {

constexpr int kSide = 512;
constexpr int kFrames = 512;
constexpr double kPixel = 0.01;  // cm; frames one pixel apart

struct stack_fixture {
  headless_session session;
  reslice_internals* builder = nullptr;  // the table deletes it

  stack_fixture() {
    resource_table_t& t = *resource_table;
    for (int k = 0; k < kFrames; ++k) {
      position_t p;
      p.z = static_cast<float>(k * kPixel);
      frame_store->positions.push_back(position_holder_t::create(p));
      frame_store->timestamps.push_back(0);
      auto* pixels = new uint8_t[kSide * kSide];
      for (int i = 0; i < kSide * kSide; ++i) pixels[i] = static_cast<uint8_t>(1 + (i * 7 + k * 13) % 250);
      frame_store->add_image(frame_image_t::create(pixels, kSide * kSide));
    }
    t.RES_BUF_WIDTH->write(kSide);
    t.RES_BUF_HEIGHT->write(kSide);
    t.RES_FRAME_SIZE->write(kSide * kSide);
    t.RES_XSCALE->write(kPixel);
    t.RES_YSCALE->write(kPixel);
    t.RES_POS_REC->write(true);
    t.RES_BUF_FRAMES->write(kFrames);
    base_res_t::make_pending_writes_happen();
    builder = new reslice_internals(-1, kSide, kSide);
    const double mid = kSide * kPixel / 2;
    builder->plane()->set_plane({0.4, 0.3, 1.0}, {mid, mid, mid}, {0, 1, 0}, false);
    builder->plane()->set_width(kSide);
    builder->plane()->set_height(kSide);
  }
  ~stack_fixture() { delete builder; }

  int frames_touched() const {
    int n = 0;
    for (int k = 0; k < kFrames; ++k) {
      vec2_t a, b;
      n += builder->frame_line(k, a, b);
    }
    return n;
  }
};

stack_fixture& fixture() {
  static stack_fixture f;
  return f;
}

// FNV-1a of the image, exact in a double counter.
double image_hash(const uint8_t* image, size_t n) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < n && image; ++i) h = (h ^ image[i]) * 16777619u;
  return h;
}

void BM_ObliqueReslice(benchmark::State& state) {
  stack_fixture& f = fixture();
  f.builder->plane()->set_accurate(state.range(0) != 0);
  for (auto _ : state) {
    f.builder->set_pixel_step(2);  // invalidates; the next call builds afresh at step 1
    f.builder->set_pixel_step(1);
    benchmark::DoNotOptimize(f.builder->get_image());
  }
  state.counters["frames_touched"] = f.frames_touched();
  state.counters["image_hash"] = image_hash(f.builder->get_image(), size_t(kSide) * kSide);
}
BENCHMARK(BM_ObliqueReslice)->Arg(0)->Arg(1)->ArgNames({"accurate"})->Unit(benchmark::kMillisecond);

void BM_ObliqueResliceWithPressureCorrection(benchmark::State& state) {
  stack_fixture& f = fixture();
  resource_table_t& t = *resource_table;
  auto* run = new image_correlation(false, true);
  for (int k = 0; k < kFrames; ++k) {
    correlation_frame_t r;
    if (!run->start_record(k, r)) continue;
    for (int j = 0; j < kSide; ++j) r.row_offsets[j] = 0.25f * (j % 4);
    run->finished.push_back(std::move(r));
  }
  t.RES_CORRELATION->write(run);
  base_res_t::make_pending_writes_happen();
  f.builder->plane()->set_accurate(false);
  f.builder->set_use_correction(true);
  for (auto _ : state) {
    f.builder->set_pixel_step(2);
    f.builder->set_pixel_step(1);
    benchmark::DoNotOptimize(f.builder->get_image());
  }
  state.counters["image_hash"] = image_hash(f.builder->get_image(), size_t(kSide) * kSide);
  f.builder->set_use_correction(false);
  t.RES_CORRELATION->write(nullptr);
  base_res_t::make_pending_writes_happen();
  delete run;
  state.counters["frames_touched"] = f.frames_touched();
}
BENCHMARK(BM_ObliqueResliceWithPressureCorrection)->Unit(benchmark::kMillisecond);

void BM_CopyTouchedFrames(benchmark::State& state) {
  stack_fixture& f = fixture();
  const int touched = f.frames_touched();
  std::vector<uint8_t> out(kSide * kSide);
  for (auto _ : state) {
    for (int k = 0; k < touched; ++k) {
      std::memcpy(out.data(), frame_store->images[k]->display, out.size());
      benchmark::ClobberMemory();
    }
  }
  state.counters["frames_touched"] = touched;
  state.SetBytesProcessed(int64_t(state.iterations()) * touched * kSide * kSide);
}
BENCHMARK(BM_CopyTouchedFrames)->Unit(benchmark::kMillisecond);

// The frames as one regular volume (frame k at z = k pixels, pixel centres
// at half pixels), trilinear, zero outside: image points step along each
// row from the row's first, as vtkImageReslice steps.
void BM_PlainTrilinearVolumeReslice(benchmark::State& state) {
  stack_fixture& f = fixture();
  const reslice_info& plane = *f.builder->plane();
  vec3_t p0, p1, p2;
  plane.reslice_to_world(0.5, 0.5, 0.0, p0);
  plane.reslice_to_world(1.5, 0.5, 0.0, p1);
  plane.reslice_to_world(0.5, 1.5, 0.0, p2);
  // Volume coordinates: pixels in x and y from the first centre, frames in z.
  auto volume = [](const vec3_t& w) { return vec3_t{w.x / kPixel - 0.5, w.y / kPixel - 0.5, w.z / kPixel}; };
  const vec3_t origin = volume(p0), column = volume(p1) - origin, row = volume(p2) - origin;
  std::vector<const uint8_t*> frames;
  for (int k = 0; k < kFrames; ++k) frames.push_back(frame_store->images[k]->display);
  std::vector<uint8_t> out(size_t(kSide) * kSide);
  for (auto _ : state) {
    for (int j = 0; j < kSide; ++j) {
      vec3_t p = origin + j * row;
      uint8_t* o = out.data() + size_t(j) * kSide;
      for (int i = 0; i < kSide; ++i, p += column) {
        if (!(p.x >= 0 && p.y >= 0 && p.z >= 0 && p.x < kSide - 1 && p.y < kSide - 1 && p.z < kFrames - 1)) {
          o[i] = 0;
          continue;
        }
        const int x = int(p.x), y = int(p.y), z = int(p.z);
        const double fx = p.x - x, fy = p.y - y, fz = p.z - z;
        const size_t a = size_t(y) * kSide + x;
        auto plane_value = [&](const uint8_t* d) {
          return (1 - fy) * ((1 - fx) * d[a] + fx * d[a + 1]) +
                 fy * ((1 - fx) * d[a + kSide] + fx * d[a + kSide + 1]);
        };
        const double v = (1 - fz) * plane_value(frames[size_t(z)]) + fz * plane_value(frames[size_t(z) + 1]);
        o[i] = uint8_t(v + 0.5);
      }
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.counters["image_hash"] = image_hash(out.data(), out.size());
}
BENCHMARK(BM_PlainTrilinearVolumeReslice)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
