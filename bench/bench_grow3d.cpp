// Growth of the frame-stack segmentation through a noisy 512 x 512 x 256
// volume: an ellipsoid of grey about 180 in a background of about 60, both
// with +-40 of noise, cut by a dark crease and broken by a thin faint slab.
// Straight gap joining and ridge and valley paths at gap lengths 10, 25 and
// 50, next to one thresholding pass over the same voxels; at gap 10 also
// into a fresh state image each time, as the program's click grows. With
// NV_GROW3D_RAW naming a file, the band mask is written there as raw bytes
// (x fastest) so other tools can be timed on the same volume.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <wx/init.h>

#include "data/dynabuf.h"
#include "data/file_save.h"
#include "segmentation/grassfire_volume.h"

namespace {

const grassfire::volume_size kSize{512, 512, 256};
const grey_band kBand(120, 255);

struct phantom {
  std::vector<uint8_t> grey;
  std::vector<const uint8_t*> frames;
};

const phantom& volume() {
  static const phantom p = [] {
    phantom v;
    v.grey.resize(kSize.voxels());
    uint32_t seed = 47;
    for (int32_t z = 0; z < kSize.depth; ++z)
      for (int32_t y = 0; y < kSize.height; ++y)
        for (int32_t x = 0; x < kSize.width; ++x) {
          const double dx = (x - 256.0) / 200.0, dy = (y - 256.0) / 180.0, dz = (z - 128.0) / 100.0;
          int32_t g = dx * dx + dy * dy + dz * dz <= 1.0 ? 180 : 60;
          if (g == 180 && x == 300) g = 130;  // crease
          if (g == 180 && z >= 60 && z < 63) g = 100;  // faint slab across the object
          seed = seed * 1664525u + 1013904223u;
          g += static_cast<int32_t>(seed >> 24) % 81 - 40;
          v.grey[kSize.index(x, y, z)] = static_cast<uint8_t>(g < 0 ? 0 : g > 255 ? 255 : g);
        }
    for (int32_t z = 0; z < kSize.depth; ++z) v.frames.push_back(v.grey.data() + kSize.index(0, 0, z));
    return v;
  }();
  return p;
}

// fresh: a new state image each time, made as a click in the program makes
// it, so that its pages are new to the process; else one image used again.
void grow(benchmark::State& state, bool paths, bool fresh = false) {
  wxInitializer base;
  const phantom& p = volume();
  grassfire::segment_settings s;
  s.ridges = s.valleys = paths;
  const int32_t gap = static_cast<int32_t>(state.range(0));
  grassfire::null_volume_progress none;
  std::vector<uint8_t> work(kSize.voxels());
  std::unique_ptr<large_buffer> made;
  for (auto _ : state) {
    uint8_t* image = work.data();
    if (fresh) {
      made.reset();
      made = std::make_unique<large_buffer>(kSize.voxels());
      image = made->data();
    }
    grassfire::grow_volume(image, p.frames.data(), kSize, 256, 256, 128, gap, kBand, s, {}, none);
    benchmark::DoNotOptimize(image);
  }
  const uint8_t* image = fresh ? made->data() : work.data();
  size_t grown = 0;
  for (size_t i = 0; i < kSize.voxels(); ++i) grown += (image[i] & 7) == 2;
  state.counters["grown_voxels"] = static_cast<double>(grown);
  state.SetBytesProcessed(int64_t(state.iterations()) * static_cast<int64_t>(kSize.voxels()));
}

void BM_GrowStraightJoining(benchmark::State& state) { grow(state, false); }
void BM_GrowRidgeAndValleyPaths(benchmark::State& state) { grow(state, true); }
void BM_GrowStraightJoiningFreshState(benchmark::State& state) { grow(state, false, true); }
void BM_GrowRidgeAndValleyPathsFreshState(benchmark::State& state) { grow(state, true, true); }

// Baseline: one thresholding pass that marks every voxel in the band.
void BM_ThresholdPass(benchmark::State& state) {
  const phantom& p = volume();
  std::vector<uint8_t> work(kSize.voxels());
  for (auto _ : state) {
    for (int32_t z = 0; z < kSize.depth; ++z) {
      uint8_t* out = work.data() + kSize.index(0, 0, z);
      for (int32_t y = 0; y < kSize.height; ++y)
        for (int32_t x = 0; x < kSize.width; ++x)
          out[static_cast<size_t>(y) * kSize.width + x] =
              kBand.is_highlighted(p.frames[z], x, y, kSize.width, kSize.height) ? 2 : 0;
    }
    benchmark::DoNotOptimize(work.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * static_cast<int64_t>(kSize.voxels()));
}

}  // namespace

BENCHMARK(BM_ThresholdPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GrowStraightJoining)->Arg(10)->Arg(25)->Arg(50)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_GrowRidgeAndValleyPaths)->Arg(10)->Arg(25)->Arg(50)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_GrowStraightJoiningFreshState)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_GrowRidgeAndValleyPathsFreshState)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(2);

int main(int argc, char** argv) {
  if (const char* raw = std::getenv("NV_GROW3D_RAW")) {
    wxInitializer base;
    std::string mask(kSize.voxels(), '\0');
    for (size_t i = 0; i < mask.size(); ++i) mask[i] = kBand.in_band(volume().grey[i]) ? 1 : 0;
    wxString why;
    if (!save_file(wxString::FromUTF8(raw), mask, &why)) {
      std::fprintf(stderr, "Cannot write the band mask: %s\n", why.utf8_str().data());
      return 1;
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}

// bench/peer_grow3d.py times scipy.ndimage.label (face neighbours) on the same
// band mask, taking turns with this program, and prints the ratios.
