// One 3D segmentation click, the work `nv_tool segment` does from the band to
// the contours (grassfire::segment3 with the display colour map as the band:
// growth, extent, holes and concavities, contours of every frame added to the
// object), with straight gap joining and with ridge and valley paths (the
// defaults), at the default gap of 25, on two volumes:
//
// - Phantom: a CT-like 512 x 512 x 512 volume. Air (grey 10) around a body
//   of soft tissue (90) holding an organ (170) with enclosed cavities, a dent
//   and a vessel running through it, all with +-25 of noise. Band 130..255.
// - Skull: 256 x 256 x 140, a head CT as the bone window shows it (see
//   skull_grey). Band 170..255, the click on the skull's outer table. Here
//   straight joining carries the growth from the bone over the soft tissue
//   that lies within the gap between bony parts, and the object that grows
//   has many pockets for the topological analysis.
// - Bone: 512 x 512 x 140, where a real head CT lies in the bone band
//   (tests/segmentation/fixtures/head-ct-bone-band.bits.gz), 255 in the band
//   and 0 elsewhere, which costs what the grey CT costs. Band 170..255, the
//   click on the skull. The object spans the head, and its pockets (sinuses,
//   the skull base, the brain behind the foramina) hold most of its bounds.
//   Its volume steps are held against the state image's digest, and the
//   click also runs in a fresh process that reports its peak memory.
//
// The band uses the display's gradient test as a file's grey thresholds give
// it. Baselines in the same process: one pass of the colour map's threshold
// test over the volume, and the volume steps alone (grassfire::segment_volume)
// without the contours.
//
// With NV_SEGMENT_CLICK_RAW (the phantom), NV_SEGMENT_CLICK_SKULL_RAW (the
// skull) or NV_SEGMENT_CLICK_BONE_RAW (the bone) naming a file, that grey volume is written there as raw bytes (x
// fastest, then y, then z), so that bench/peer_segment_click.py times the
// same steps on the same voxels.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <wx/init.h>

#include "common/position_noise.h"
#include "data/file_save.h"
#include "fresh_process.h"
#include "data/objects.h"
#include "segmentation/bone_band_fixture.h"
#include "segmentation/grassfire_volume.h"
#include "tools/headless_session.h"
#include "views/globcmap.h"

namespace {

double sq(double v) { return v * v; }

uint8_t clamp_grey(double g) {
  return static_cast<uint8_t>(g < 0.0 ? 0 : g > 255.0 ? 255 : std::lround(g));
}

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

// The skull CT's grey value at (x, y, z) of 256 x 256 x 140, all in voxels:
// - air 10 around the head; scalp 95 and brain 100 (soft tissue);
// - the skull: an ellipsoidal dome (centre 128, 124, 30; outer radii 112,
//   96, 104), cut open by the first slice as a scan stops at the skull
//   base, with a thickness of 4 to 10 voxels varying with the direction;
//   compact tables 235 at both faces, between them trabecular bone of 120 to
//   240 whose darker parts fall below the band;
// - six foramina, round holes of radius 3 to 6 through the skull;
// - a facial mass of bone (centre 128, 34, 22) holding three sinuses (air);
// - inside the skull within the gap of it: a skull-base plate with two
//   ridges, the falx along the midline from the vertex down, and small
//   calcifications;
// - partial volume at every surface and +-18 of noise from the position.
uint8_t skull_grey(int32_t x, int32_t y, int32_t z) {
  const double cx = 128.0, cy = 124.0, cz = 30.0;
  const double ax = 112.0, ay = 96.0, az = 104.0;
  const double dx = x - cx, dy = y - cy, dz = z - cz;
  const double rho = std::sqrt(sq(dx / ax) + sq(dy / ay) + sq(dz / az));
  const double mean_radius = 104.0;
  const double depth = (1.0 - rho) * mean_radius;  // below the outer surface
  const double len = std::max(1e-9, std::sqrt(dx * dx + dy * dy + dz * dz));
  const double ux = dx / len, uy = dy / len, uz = dz / len;
  const double theta = std::atan2(uy, ux);
  const double thickness = 7.0 + 2.5 * std::sin(3.0 * theta) * (0.6 + 0.4 * uz) + 0.8 * std::cos(5.0 * uz);

  // Soft tissue inside the scalp, air outside it.
  const double scalp = inside_share(depth + 6.0);
  double g = 10.0 + (95.0 - 10.0) * scalp;
  if (depth > thickness) g = 100.0;

  // Bone of the dome: compact tables, trabecular diploe between them.
  double bone = inside_share(depth) * inside_share(thickness - depth);
  static const double kForamina[6][4] = {// direction x, y, z and radius
                                         {0.0, -0.45, 0.89, 5.0},  {0.70, 0.10, 0.70, 4.0},
                                         {-0.70, 0.10, 0.70, 4.0}, {0.30, 0.80, 0.52, 3.0},
                                         {-0.95, 0.0, 0.30, 6.0},  {0.0, 0.97, 0.25, 5.0}};
  for (const auto& f : kForamina) {
    const double n = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
    const double along = (dx * f[0] + dy * f[1] + dz * f[2]) / n;
    if (along <= 0.0) continue;
    const double off = std::sqrt(std::max(0.0, len * len - along * along));
    bone *= 1.0 - inside_share(f[3] - off);
  }
  const double trabecular = std::sin(0.9 * x + 0.3 * y) * std::sin(0.7 * y + 0.5 * z) *
                                std::sin(0.8 * z + 0.4 * x) +
                            0.35 * position_noise(x + 7, y, z);
  const bool table = depth < 1.5 || depth > thickness - 1.5;
  const double bone_grey = table ? 235.0 : 180.0 + 60.0 * trabecular;
  g += (bone_grey - g) * bone;

  // Facial bone with three sinuses.
  const double face = 1.0 - std::sqrt(sq((x - 128.0) / 50.0) + sq((y - 34.0) / 26.0) + sq((z - 22.0) / 24.0));
  if (face > -0.05) {
    double share = inside_share(face * 25.0);
    const double sinus[3][6] = {{104, 36, 22, 16, 12, 12}, {152, 36, 22, 16, 12, 12},
                                {128, 42, 36, 11, 8, 7}};
    double air = 0.0;
    for (const auto& s : sinus)
      air = std::max(air, inside_share((1.0 - std::sqrt(sq((x - s[0]) / s[3]) + sq((y - s[1]) / s[4]) +
                                                        sq((z - s[2]) / s[5]))) * 10.0));
    const double face_bone = 200.0 + 45.0 * trabecular;
    g += (face_bone - g) * share;
    g += (10.0 - g) * air * share;
  }

  // Inside the skull: the base plate with its two ridges, the falx, calcifications.
  if (depth > thickness) {
    const double plate = inside_share(2.5 - std::fabs(z - (8.0 + 0.04 * std::fabs(dx))));
    const double ridge = std::max(inside_share(3.0 - std::hypot(x - 84.0 - 0.3 * (y - 124.0), z - 14.0)),
                                  inside_share(3.0 - std::hypot(x - 172.0 + 0.3 * (y - 124.0), z - 14.0)));
    const double falx = dz > 40.0 ? inside_share(1.2 - std::fabs(dx + 2.0 * std::sin(dy / 30.0))) : 0.0;
    const bool calcified = position_noise(x / 9, y / 9, z / 9) > 0.93 &&
                           sq(x % 9 - 4.0) + sq(y % 9 - 4.0) + sq(z % 9 - 4.0) <= 4.0;
    const double hard = std::max({plate, ridge, 0.85 * falx, calcified ? 1.0 : 0.0});
    g += (215.0 - g) * hard;
  }
  return clamp_grey(g + 18.0 * position_noise(x, y, z));
}

struct volume_case {
  const char* name;
  grassfire::volume_size size;
  int32_t low, high;
  int32_t seed_x, seed_y, seed_z;
  std::vector<std::vector<uint8_t>> slices;
};

volume_case make_phantom() {
  volume_case c{"phantom", {512, 512, 512}, 130, 255, 256, 300, 256, {}};
  uint32_t seed = 2024;
  for (int32_t z = 0; z < c.size.depth; ++z) {
    std::vector<uint8_t> px(static_cast<size_t>(c.size.width) * c.size.height);
    for (int32_t y = 0; y < c.size.height; ++y)
      for (int32_t x = 0; x < c.size.width; ++x)
        px[static_cast<size_t>(y) * c.size.width + x] = phantom_grey(x, y, z, seed);
    c.slices.push_back(std::move(px));
  }
  return c;
}

volume_case make_skull() {
  // The click lands on the outer table at the side of the head.
  volume_case c{"skull", {256, 256, 140}, 170, 255, 238, 124, 30, {}};
  for (int32_t z = 0; z < c.size.depth; ++z) {
    std::vector<uint8_t> px(static_cast<size_t>(c.size.width) * c.size.height);
    for (int32_t y = 0; y < c.size.height; ++y)
      for (int32_t x = 0; x < c.size.width; ++x)
        px[static_cast<size_t>(y) * c.size.width + x] = skull_grey(x, y, z);
    c.slices.push_back(std::move(px));
  }
  return c;
}

// The bone case's size, band and click, without its slices.
volume_case bone_shape() {
  return {"bone", {bone_band::kWidth, bone_band::kHeight, bone_band::kDepth}, 170, 255,
          bone_band::kSeedX, bone_band::kSeedY, bone_band::kSeedZ, {}};
}

// The bone band of the real head CT; no slices when the fixture is missing.
volume_case make_bone() {
  volume_case c = bone_shape();
  const std::vector<uint8_t> bits = bone_band::read_bits(NV_BONE_BAND_FIXTURE);
  if (bits.empty()) return c;
  for (int32_t z = 0; z < c.size.depth; ++z) {
    std::vector<uint8_t> px(static_cast<size_t>(c.size.width) * c.size.height);
    bone_band::unpack(bits, 0, 0, z, c.size.width, c.size.height, 1, px.data());
    c.slices.push_back(std::move(px));
  }
  return c;
}

volume_case& phantom() {
  static volume_case* c = new volume_case(make_phantom());
  return *c;
}
volume_case& skull() {
  static volume_case* c = new volume_case(make_skull());
  return *c;
}
volume_case& bone() {
  static volume_case* c = new volume_case(make_bone());
  return *c;
}

// FNV-1a over the bytes.
uint64_t digest(const std::vector<uint8_t>& bytes) {
  uint64_t h = 1469598103934665603ull;
  for (uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
  return h;
}

// The state image's digest after the bone click's volume steps with
// straight joining, as the code gave it before its pocket analysis was made
// faster: every later change keeps it.
constexpr uint64_t kBoneStraightDigest = 0xa6ae8ce635f0ada1ull;

// A headless session whose frame store holds one case's frames, with the
// resources a click reads.
struct click_session {
  headless_session session;
  std::unique_ptr<colour_map_scope> colours;
  const volume_case* loaded = nullptr;
  std::vector<const uint8_t*> frames;

  void load(const volume_case& c) {
    if (loaded == &c) return;
    const size_t plane = static_cast<size_t>(c.size.width) * c.size.height;
    load_frames(c, [&](int32_t z, uint8_t* px) { std::memcpy(px, c.slices[z].data(), plane); });
  }
  // The case's frames made by fill(slice, pixels) straight into the store.
  template <class Fill>
  void load_frames(const volume_case& c, Fill fill) {
    colours.reset();
    frame_store->clear();
    frames.clear();
    const size_t plane = static_cast<size_t>(c.size.width) * c.size.height;
    for (int32_t z = 0; z < c.size.depth; ++z) {
      auto* px = new uint8_t[plane];
      fill(z, px);
      frame_store->add_image(frame_image_t::create(px, static_cast<int32_t>(plane)));
      frames.push_back(px);
    }
    resource_table_t& t = *resource_table;
    t.RES_BUF_WIDTH->write(c.size.width);
    t.RES_BUF_HEIGHT->write(c.size.height);
    t.RES_BUF_FRAMES->write(c.size.depth);
    t.RES_BUF_DICOM->write(false);
    t.RES_CMAP_GREY_LO->write(c.low);
    t.RES_CMAP_GREY_HI->write(c.high);
    t.RES_CMAP_BINARY->write(true);
    t.CURRENT_OBJECT->write(0);
    base_res_t::make_pending_writes_happen();
    colours = std::make_unique<colour_map_scope>();
    loaded = &c;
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

void click(benchmark::State& state, const volume_case& c, bool paths) {
  click_session& s = session();
  s.load(c);
  s.use_paths(paths);
  resource_table_t& t = *resource_table;
  contour_object& object = t.RES_OBJECT->read()[0];
  grassfire::null_volume_progress none;
  for (auto _ : state) {
    state.PauseTiming();
    object.reset();
    state.ResumeTiming();
    grassfire::segment3(c.seed_z, c.seed_x, c.seed_y, t.RES_JUMP_THRESH->read(),
                        t.RES_SIMPLIFY_THRESH->read() / 10.0, *colour_map, none);
  }
  state.counters["frames"] = static_cast<double>(object.frames.size());
  state.counters["contours"] = static_cast<double>(contour_count(object));
}

void BM_ClickStraightJoining(benchmark::State& state) { click(state, phantom(), false); }
void BM_BoneClickStraightJoining(benchmark::State& state) {
  if (bone().slices.empty()) return state.SkipWithError("the bone band fixture cannot be read");
  click(state, bone(), false);
}
void BM_ClickRidgeAndValleyPaths(benchmark::State& state) { click(state, phantom(), true); }
void BM_SkullClickStraightJoining(benchmark::State& state) { click(state, skull(), false); }
void BM_SkullClickRidgeAndValleyPaths(benchmark::State& state) { click(state, skull(), true); }

// Baseline: the volume steps alone, into one state image used again. With
// want not 0, the state image's digest must equal it.
void volume_steps(benchmark::State& state, const volume_case& c, bool paths, uint64_t want = 0) {
  click_session& s = session();
  s.load(c);
  s.use_paths(paths);
  const grassfire::segment_settings settings = grassfire::segment_settings::from_resources();
  std::vector<uint8_t> image(c.size.voxels());
  grassfire::null_volume_progress none;
  size_t object = 0;
  for (auto _ : state) {
    grassfire::segment_volume(image.data(), s.frames.data(), c.size, c.seed_x, c.seed_y,
                              c.seed_z, resource_table->RES_JUMP_THRESH->read(), 1, *colour_map,
                              settings, {}, none);
    benchmark::DoNotOptimize(image.data());
  }
  for (uint8_t v : image) object += v == grassfire::kInside;
  state.counters["object_voxels"] = static_cast<double>(object);
  if (want != 0 && digest(image) != want) {
    char why[96];
    std::snprintf(why, sizeof why, "state image digest %016llx, expected %016llx",
                  static_cast<unsigned long long>(digest(image)),
                  static_cast<unsigned long long>(want));
    state.SkipWithError(why);
  }
}

void BM_VolumeStepsStraightJoining(benchmark::State& state) { volume_steps(state, phantom(), false); }
void BM_VolumeStepsRidgeAndValleyPaths(benchmark::State& state) {
  volume_steps(state, phantom(), true);
}
void BM_SkullVolumeStepsStraightJoining(benchmark::State& state) {
  volume_steps(state, skull(), false);
}
void BM_BoneVolumeStepsStraightJoining(benchmark::State& state) {
  if (bone().slices.empty()) return state.SkipWithError("the bone band fixture cannot be read");
  volume_steps(state, bone(), false, kBoneStraightDigest);
}

// Kilobytes of the process's resident memory now (VmRSS) or at its peak
// (VmHWM); -1 when /proc cannot tell.
long status_kb(const char* field) {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long kb = -1;
  const size_t n = std::strlen(field);
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, field, n) == 0 && line[n] == ':') kb = std::atol(line + n + 1);
  std::fclose(f);
  return kb;
}

// The bone click in a process of its own: its frames decoded straight into
// the frame store, then one click. Prints wall and processor seconds of the
// click, the process's peak resident kilobytes (VmHWM, everything: the
// libraries, the frames, the click) and the click's own peak above the
// memory held before it (the peak is reset when the click starts).
int bone_click_child() {
  static const volume_case c = bone_shape();
  std::vector<uint8_t> bits = bone_band::read_bits(NV_BONE_BAND_FIXTURE);
  if (bits.empty()) return 1;
  click_session& s = session();
  s.load_frames(c, [&](int32_t z, uint8_t* px) {
    bone_band::unpack(bits, 0, 0, z, c.size.width, c.size.height, 1, px);
  });
  s.use_paths(false);
  std::vector<uint8_t>().swap(bits);
  resource_table_t& t = *resource_table;
  grassfire::null_volume_progress none;
  // The peak so far (the frames' decoding); writing 5 to clear_refs then
  // resets it (VmHWM) to the memory held now.
  const long setup_peak_kb = status_kb("VmHWM");
  if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
  const long before_kb = status_kb("VmRSS");
  fresh_process::stopwatch clock;
  grassfire::segment3(c.seed_z, c.seed_x, c.seed_y, t.RES_JUMP_THRESH->read(),
                      t.RES_SIMPLIFY_THRESH->read() / 10.0, *colour_map, none);
  clock.stop();
  const long click_peak_kb = status_kb("VmHWM");
  if (contour_count(t.RES_OBJECT->read()[0]) == 0) return 1;
  // Not ru_maxrss: Linux carries the parent's peak at the fork into it.
  std::printf("%.9f %.9f %ld %ld\n", clock.wall, clock.cpu, std::max(setup_peak_kb, click_peak_kb),
              before_kb >= 0 && click_peak_kb >= 0 ? click_peak_kb - before_kb : -1);
  return 0;
}

// Runs bone_click_child in fresh processes. Counters, medians: processor
// milliseconds of the click, peak megabytes of the whole process and of the
// click above what was held before it, and both peaks over the volume's
// size (the goal: at most 3).
void BM_BoneClickFreshProcess(benchmark::State& state) {
  std::vector<double> cpu, peak, click_peak;
  for (auto _ : state) {
    const std::string out = fresh_process::output_of_child({"bone-click"});
    double wall = 0, seconds = 0, peak_kb = 0, click_kb = 0;
    if (std::sscanf(out.c_str(), "%lf %lf %lf %lf", &wall, &seconds, &peak_kb, &click_kb) != 4) {
      state.SkipWithError("the child failed");
      return;
    }
    state.SetIterationTime(wall);
    cpu.push_back(seconds * 1e3);
    peak.push_back(peak_kb / 1024.0);
    click_peak.push_back(click_kb / 1024.0);
  }
  const double volume_mb = static_cast<double>(bone_shape().size.voxels()) / (1024.0 * 1024.0);
  state.counters["cpu_ms"] = fresh_process::median(cpu);
  state.counters["peak_mb"] = fresh_process::median(peak);
  state.counters["click_peak_mb"] = fresh_process::median(click_peak);
  state.counters["peak_x_volume"] = fresh_process::median(peak) / volume_mb;
  state.counters["click_peak_x_volume"] = fresh_process::median(click_peak) / volume_mb;
}

// Baseline: one pass of the colour map's threshold test over every voxel.
void BM_ThresholdPass(benchmark::State& state) {
  click_session& s = session();
  const volume_case& c = phantom();
  s.load(c);
  const int32_t w = c.size.width, h = c.size.height;
  std::vector<uint8_t> mask(c.size.voxels());
  for (auto _ : state) {
    for (int32_t z = 0; z < c.size.depth; ++z) {
      uint8_t* out = mask.data() + c.size.index(0, 0, z);
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
          out[static_cast<size_t>(y) * w + x] =
              colour_map->is_highlighted(s.frames[z], x, y, w, h) ? 2 : 0;
    }
    benchmark::DoNotOptimize(mask.data());
    benchmark::ClobberMemory();
  }
}

bool write_raw(const char* path, const volume_case& c) {
  std::string grey;
  grey.reserve(c.size.voxels());
  for (const std::vector<uint8_t>& slice : c.slices)
    grey.append(reinterpret_cast<const char*>(slice.data()), slice.size());
  wxString why;
  if (save_file(wxString::FromUTF8(path), grey, &why)) return true;
  std::fprintf(stderr, "Cannot write the %s volume: %s\n", c.name, why.utf8_str().data());
  return false;
}

}  // namespace

BENCHMARK(BM_ThresholdPass)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_VolumeStepsStraightJoining)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_VolumeStepsRidgeAndValleyPaths)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ClickStraightJoining)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ClickRidgeAndValleyPaths)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_SkullVolumeStepsStraightJoining)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SkullClickStraightJoining)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SkullClickRidgeAndValleyPaths)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BoneVolumeStepsStraightJoining)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_BoneClickStraightJoining)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BoneClickFreshProcess)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

int main(int argc, char** argv) {
  wxInitializer base;
  if (argc == 3 && std::strcmp(argv[1], "--child") == 0 && std::strcmp(argv[2], "bone-click") == 0)
    return bone_click_child();
  if (const char* raw = std::getenv("NV_SEGMENT_CLICK_RAW"))
    if (!write_raw(raw, phantom())) return 1;
  if (const char* raw = std::getenv("NV_SEGMENT_CLICK_SKULL_RAW"))
    if (!write_raw(raw, skull())) return 1;
  if (const char* raw = std::getenv("NV_SEGMENT_CLICK_BONE_RAW"))
    if (bone().slices.empty() || !write_raw(raw, bone())) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
