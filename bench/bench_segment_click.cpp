// One 3D segmentation click, the work `nv_tool segment` does from the band to
// the contours (grassfire::segment3 with the display colour map as the band:
// growth, extent, holes and concavities, contours of every frame added to the
// object), on a CT-like 512 x 512 x 512 phantom. With straight gap joining
// and with ridge and valley paths (the defaults), at the default gap of 25.
// Baselines in the same process: one pass of the colour map's threshold test
// over the volume, and the volume steps alone (grassfire::segment_volume)
// without the contours.
//
// The phantom: air (grey 10) around a body of soft tissue (90) holding an
// organ (170) with enclosed cavities, a dent and a vessel running through it,
// all with +-25 of noise. The band is 130..255 with the display's gradient
// test, as a file's grey thresholds give it.
//
// With NV_SEGMENT_CLICK_RAW naming a file, the grey volume is written there as
// raw bytes (x fastest, then y, then z), so that bench/peer_segment_click.py
// times the same steps on the same voxels.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <wx/init.h>

#include "data/file_save.h"
#include "data/objects.h"
#include "segmentation/grassfire_volume.h"
#include "tools/headless_session.h"
#include "views/globcmap.h"

namespace {

constexpr int32_t kSide = 512;
const grassfire::volume_size kSize{kSide, kSide, kSide};
constexpr int32_t kLow = 130, kHigh = 255;
constexpr int32_t kSeedX = 256, kSeedY = 300, kSeedZ = 256;

double sq(double v) { return v * v; }

uint8_t phantom_grey(int32_t x, int32_t y, int32_t z, uint32_t& seed) {
  int32_t g = 10;
  if (sq((x - 256.0) / 230.0) + sq((y - 256.0) / 190.0) <= 1.0) g = 90;
  if (sq((x - 256.0) / 160.0) + sq((y - 270.0) / 120.0) + sq((z - 256.0) / 200.0) <= 1.0) {
    g = 170;
    // Enclosed cavities.
    if (sq(x - 200.0) + sq(y - 250.0) + sq(z - 200.0) <= 15.0 * 15.0) g = 90;
    if (sq(x - 310.0) + sq(y - 300.0) + sq(z - 330.0) <= 22.0 * 22.0) g = 90;
    if (sq(x - 260.0) + sq(y - 230.0) + sq(z - 150.0) <= 8.0 * 8.0) g = 90;
    // A dent into the surface.
    if (sq(x - 256.0) + sq(y - 150.0) + sq(z - 256.0) <= 40.0 * 40.0) g = 90;
    // A vessel through the whole organ along z.
    if (sq(x - 230.0) + sq(y - 320.0) <= 5.0 * 5.0) g = 90;
  }
  seed = seed * 1664525u + 1013904223u;
  g += static_cast<int32_t>(seed >> 24) % 51 - 25;
  return static_cast<uint8_t>(g < 0 ? 0 : g > 255 ? 255 : g);
}

// The phantom's frames in a headless session's frame store, with the
// resources a click reads.
struct click_session {
  headless_session session;
  std::unique_ptr<colour_map_scope> colours;
  std::vector<const uint8_t*> frames;

  click_session() {
    uint32_t seed = 2024;
    for (int32_t z = 0; z < kSide; ++z) {
      auto* px = new uint8_t[static_cast<size_t>(kSide) * kSide];
      for (int32_t y = 0; y < kSide; ++y)
        for (int32_t x = 0; x < kSide; ++x) px[static_cast<size_t>(y) * kSide + x] = phantom_grey(x, y, z, seed);
      frame_store->add_image(frame_image_t::create(px, kSide * kSide));
      frames.push_back(px);
    }
    resource_table_t& t = *resource_table;
    t.RES_BUF_WIDTH->write(kSide);
    t.RES_BUF_HEIGHT->write(kSide);
    t.RES_BUF_FRAMES->write(kSide);
    t.RES_BUF_DICOM->write(false);
    t.RES_CMAP_GREY_LO->write(kLow);
    t.RES_CMAP_GREY_HI->write(kHigh);
    t.RES_CMAP_BINARY->write(true);
    t.CURRENT_OBJECT->write(0);
    base_res_t::make_pending_writes_happen();
    colours = std::make_unique<colour_map_scope>();
  }
  void use_paths(bool paths) {
    resource_table->RES_SEGMENT_RIDGES->write(paths);
    resource_table->RES_SEGMENT_VALLEYS->write(paths);
    base_res_t::make_pending_writes_happen();
  }
};

// Kept to the end of the process: the toolkit is shut down before statics.
click_session& session() {
  static click_session* s = new click_session;
  return *s;
}

size_t contour_count(const contour_object& o) {
  size_t n = 0;
  for (const frame_contours_t& f : o.frames) n += f.contours.size();
  return n;
}

void click(benchmark::State& state, bool paths) {
  click_session& s = session();
  s.use_paths(paths);
  resource_table_t& t = *resource_table;
  contour_object& object = t.RES_OBJECT->read()[0];
  grassfire::null_volume_progress none;
  for (auto _ : state) {
    state.PauseTiming();
    object.reset();
    state.ResumeTiming();
    grassfire::segment3(kSeedZ, kSeedX, kSeedY, t.RES_JUMP_THRESH->read(),
                        t.RES_SIMPLIFY_THRESH->read() / 10.0, *colour_map, none);
  }
  state.counters["frames"] = static_cast<double>(object.frames.size());
  state.counters["contours"] = static_cast<double>(contour_count(object));
}

void BM_ClickStraightJoining(benchmark::State& state) { click(state, false); }
void BM_ClickRidgeAndValleyPaths(benchmark::State& state) { click(state, true); }

// Baseline: the volume steps alone, into one state image used again.
void volume_steps(benchmark::State& state, bool paths) {
  click_session& s = session();
  s.use_paths(paths);
  const grassfire::segment_settings settings = grassfire::segment_settings::from_resources();
  std::vector<uint8_t> image(kSize.voxels());
  grassfire::null_volume_progress none;
  size_t object = 0;
  for (auto _ : state) {
    grassfire::segment_volume(image.data(), s.frames.data(), kSize, kSeedX, kSeedY, kSeedZ,
                              resource_table->RES_JUMP_THRESH->read(), 1, *colour_map, settings,
                              {}, none);
    benchmark::DoNotOptimize(image.data());
  }
  for (uint8_t v : image) object += v == grassfire::kInside;
  state.counters["object_voxels"] = static_cast<double>(object);
}

void BM_VolumeStepsStraightJoining(benchmark::State& state) { volume_steps(state, false); }
void BM_VolumeStepsRidgeAndValleyPaths(benchmark::State& state) { volume_steps(state, true); }

// Baseline: one pass of the colour map's threshold test over every voxel.
void BM_ThresholdPass(benchmark::State& state) {
  click_session& s = session();
  std::vector<uint8_t> mask(kSize.voxels());
  for (auto _ : state) {
    for (int32_t z = 0; z < kSide; ++z) {
      uint8_t* out = mask.data() + kSize.index(0, 0, z);
      for (int32_t y = 0; y < kSide; ++y)
        for (int32_t x = 0; x < kSide; ++x)
          out[static_cast<size_t>(y) * kSide + x] =
              colour_map->is_highlighted(s.frames[z], x, y, kSide, kSide) ? 2 : 0;
    }
    benchmark::DoNotOptimize(mask.data());
    benchmark::ClobberMemory();
  }
}

}  // namespace

BENCHMARK(BM_ThresholdPass)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_VolumeStepsStraightJoining)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_VolumeStepsRidgeAndValleyPaths)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ClickStraightJoining)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ClickRidgeAndValleyPaths)->Unit(benchmark::kMillisecond)->Iterations(2);

int main(int argc, char** argv) {
  wxInitializer base;
  if (const char* raw = std::getenv("NV_SEGMENT_CLICK_RAW")) {
    const size_t plane = static_cast<size_t>(kSide) * kSide;
    std::string grey;
    grey.reserve(kSize.voxels());
    for (const uint8_t* f : session().frames) grey.append(reinterpret_cast<const char*>(f), plane);
    wxString why;
    if (!save_file(wxString::FromUTF8(raw), grey, &why)) {
      std::fprintf(stderr, "Cannot write the phantom: %s\n", why.utf8_str().data());
      return 1;
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
