// One click through the frame stack: 3D growth, the volume steps and the
// per-slice contours, with a frame-by-frame 2D fallback.
#include <wx/log.h>

#include <algorithm>
#include <list>
#include <memory>
#include <new>
#include <vector>

#include "data/curves.h"
#include "data/dynabuf.h"
#include "data/landmarks.h"
#include "data/objects.h"
#include "data/surface_store.h"
#include "medical/dicom_utility.h"
#include "registry/resource_table.h"
#include "segmentation/grassfire_voxels.h"

namespace grassfire {

namespace {

constexpr uint8_t kFreeMask = 7;

// The growth's band bits and caches, kept for the thread's next growth:
// some 30 MB of fresh pages cost a volume's growth more time than emptying
// the pages it already has.
struct growth_buffers {
  std::vector<uint64_t> pass_bits;
  std::unique_ptr<measure_cache> cache;
  std::unique_ptr<quiet_scans> quiet;
  join_lines lines;
};

growth_buffers& kept_buffers() {
  thread_local growth_buffers buffers;
  return buffers;
}

// Frees the band bits and the join lines (four bits a voxel): the
// topological analysis needs that room beside the state image, and a later
// growth lays them out again at little cost beside its own work.
void release_growth_bits() {
  growth_buffers& b = kept_buffers();
  b.lines.release();
  std::vector<uint64_t>().swap(b.pass_bits);
}

class volume_growth {
 public:
  volume_growth(uint8_t* state, const uint8_t* const* frames, const volume_size& size,
                int32_t gap, const threshold_band& band, const segment_settings& settings)
      : v_{state, frames, size, band}, size_(size), gap_(gap), settings_(settings) {
    for (int g = 0; g < 256; ++g) excluded_[g] = band.excluded(static_cast<uint8_t>(g));
    v_.excluded_values = excluded_;
    any_excluded_ = std::find(excluded_, excluded_ + 256, true) != excluded_ + 256;
    v_.any_excluded = any_excluded_;
    // The band's answer for every voxel, asked once: the growth and the gap
    // joining ask about most voxels several times. Without memory for it the
    // band is asked each time.
    try {
      pass_bits_.assign(size.voxels() / 64 + 1, 0);
      if (band.band_alone() && std::find(frames, frames + size.depth, nullptr) == frames + size.depth)
        fill_pass_bits_from_table(frames, band);
      else fill_pass_bits(frames, band);
      v_.pass_bits = pass_bits_.data();
    } catch (const std::bad_alloc&) {
      std::vector<uint64_t>().swap(pass_bits_);
    }
    if (gap >= 1 && (settings.ridges || settings.valleys)) {
      try {
        if (buffers_.cache) buffers_.cache->clear();
        else buffers_.cache = std::make_unique<measure_cache>();
        v_.cache = buffers_.cache.get();
        if (settings.valleys) {
          if (buffers_.quiet) buffers_.quiet->clear();
          else buffers_.quiet = std::make_unique<quiet_scans>();
          v_.quiet = buffers_.quiet.get();
        }
      } catch (const std::bad_alloc&) {
      }
    }
  }

  bool passes(int32_t x, int32_t y, int32_t z) const { return v_.passes(x, y, z); }
  uint8_t& at(int32_t x, int32_t y, int32_t z) const { return v_.at(x, y, z); }
  void queue(int32_t x, int32_t y, int32_t z) {
    next_.push_back({static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(z)});
    uint8_t& s = at(x, y, z);
    s = static_cast<uint8_t>((s & 0xF9) | 1);
  }

  // Neighbour (x, y, z), known to lie inside the volume, at state index i.
  // Most neighbours are taken or passing: that much is answered inline.
  __attribute__((always_inline)) void try_add(int32_t x, int32_t y, int32_t z, size_t i) {
    uint8_t& s = v_.state[i];
    if ((s & kFreeMask) != 0) return;
    const bool pass = v_.pass_bits ? ((v_.pass_bits[i >> 6] >> (i & 63)) & 1) != 0
                                   : passes(x, y, z);
    if (pass) {
      next_.push_back({static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(z)});
      s = static_cast<uint8_t>((s & 0xF9) | 1);
      return;
    }
    if (gap_ >= 1) try_join(x, y, z);
  }

  __attribute__((noinline)) void try_join(int32_t x, int32_t y, int32_t z) {
    if (any_excluded_ && excluded_[v_.grey(x, y, z)]) return;
    join_gaps_3d(v_, settings_, gap_, static_cast<int16_t>(x), static_cast<int16_t>(y),
                 static_cast<int16_t>(z), next_);
  }

  // Clears the marks of the rejections the straight joining remembered.
  void forget_rejections() {
    for (size_t i : rejected_) v_.state[i] &= static_cast<uint8_t>(~kStillRejected);
    rejected_.clear();
  }

  static constexpr size_t kAhead = 12;
  void fetch_ahead(const voxel16& v, size_t row, size_t plane) const {
    const size_t i = size_.index(v.x, v.y, v.z);
    const uint8_t* s = v_.state;
    // A voxel's state byte and band bit.
    auto fetch = [&](size_t j) {
      __builtin_prefetch(s + j, 1);
      if (v_.pass_bits) __builtin_prefetch(v_.pass_bits + (j >> 6));
    };
    fetch(i);
    if (v.y > 0) fetch(i - row);
    if (v.y < size_.height - 1) fetch(i + row);
    if (v.z > 0) fetch(i - plane);
    if (v.z < size_.depth - 1) fetch(i + plane);
  }

  // The next free passing voxel after index i in raster order.
  bool next_seed(size_t& i, int32_t& x, int32_t& y, int32_t& z) const {
    const size_t n = size_.voxels();
    for (++i; i < n; ++i) {
      if ((v_.state[i] & kFreeMask) != 0) continue;
      const size_t plane = static_cast<size_t>(size_.width) * size_.height;
      z = static_cast<int32_t>(i / plane);
      y = static_cast<int32_t>((i % plane) / size_.width);
      x = static_cast<int32_t>(i % size_.width);
      if (passes(x, y, z)) return true;
    }
    return false;
  }

  bool run(int32_t sx, int32_t sy, int32_t sz, const std::vector<matrix4_t>& matrices,
           volume_progress& progress) {
    const bool diagonal = settings_.ridges || settings_.valleys;
    const double range = settings_.range_mm / 10.0;
    const double range2 = matrices.size() == static_cast<size_t>(size_.depth) ? range * range : 0.0;
    // A rejection stands until a voxel joins on one of its lines; the range
    // limit also empties voxels, so with it every examination looks afresh.
    if (!diagonal && range2 <= 0.0) {
      v_.rejected = &rejected_;
      // Without excluded values a line asks only whether its positions are
      // object: the bits along the lines answer that at once. The pass bits
      // then also mark the voxels that joined, which are no longer free, so
      // the growth does not ask them again.
      if (gap_ >= 1 && !any_excluded_ && v_.pass_bits) {
        try {
          buffers_.lines.build(pass_bits_.data(), size_, gap_);
          v_.lines = &buffers_.lines;
        } catch (const std::bad_alloc&) {
        }
      }
    }
    const bool done = grow(sx, sy, sz, diagonal, range2, matrices, progress);
    forget_rejections();
    return done;
  }

 private:
  bool grow(int32_t sx, int32_t sy, int32_t sz, bool diagonal, double range2,
            const std::vector<matrix4_t>& matrices, volume_progress& progress) {
    const size_t row = static_cast<size_t>(size_.width);
    const size_t plane = row * size_.height;
    size_t scan = 0;
    if (!settings_.connected) {
      scan = static_cast<size_t>(-1);
      if (!next_seed(scan, sx, sy, sz)) return true;
    } else {
      scan = size_.index(sx, sy, sz);
    }
    if (!passes(sx, sy, sz)) return true;
    const vec3_t seed_world = world(matrices, range2, sx, sy, sz);
    queue(sx, sy, sz);
    std::vector<voxel16> current;
    std::swap(current, next_);
    const double total = static_cast<double>(size_.voxels());
    double processed = 0.0;
    int64_t last = progress.now_ms();
    while (!current.empty()) {
      const size_t n = current.size();
      for (size_t k = 0; k < n; ++k) {
        // The state and band bits of a voxel further on, fetched ahead: the
        // slice neighbours lie far apart in memory.
        if (k + kAhead < n) fetch_ahead(current[k + kAhead], row, plane);
        const voxel16 v = current[k];
        const int32_t x = v.x, y = v.y, z = v.z;
        if (range2 > 0.0) {
          const vec3_t p = world(matrices, range2, x, y, z);
          const double dx = p.x - seed_world.x, dy = p.y - seed_world.y, dz = p.z - seed_world.z;
          if (dx * dx + dy * dy + dz * dz > range2) {
            at(x, y, z) = 0;
            continue;
          }
        }
        const size_t i = size_.index(x, y, z);
        const bool left = x > 0, right = x < size_.width - 1;
        const bool up = y > 0, down = y < size_.height - 1;
        if (left) try_add(x - 1, y, z, i - 1);
        if (right) try_add(x + 1, y, z, i + 1);
        if (up) try_add(x, y - 1, z, i - row);
        if (down) try_add(x, y + 1, z, i + row);
        if (z > 0) try_add(x, y, z - 1, i - plane);
        if (z < size_.depth - 1) try_add(x, y, z + 1, i + plane);
        if (diagonal) {
          if (left && up) try_add(x - 1, y - 1, z, i - row - 1);
          if (left && down) try_add(x - 1, y + 1, z, i + row - 1);
          if (right && up) try_add(x + 1, y - 1, z, i - row + 1);
          if (right && down) try_add(x + 1, y + 1, z, i + row + 1);
        }
        // Valley-path voxels carry the growth but stay marked, so that the
        // object is cut along them.
        uint8_t& s = v_.state[i];
        if ((s & 4) == 0) s = static_cast<uint8_t>((s & 0xFA) | 2);
      }
      processed += static_cast<double>(current.size());
      if (progress.now_ms() - last > 100) {
        if (!progress.pulse(wxString::Format(
                "Connected component analysis: %.02f %% voxels in object", processed * 100.0 / total)))
          return false;
        last = progress.now_ms();
      }
      current.clear();
      std::swap(current, next_);
      if (current.empty() && !settings_.connected && next_seed(scan, sx, sy, sz)) {
        queue(sx, sy, sz);
        std::swap(current, next_);
      }
    }
    return true;
  }

  // Pass bits from the band's own test of every voxel, a frame at a time.
  void fill_pass_bits(const uint8_t* const* frames, const threshold_band& band) {
    const size_t plane = static_cast<size_t>(size_.width) * size_.height;
    std::vector<uint8_t> pass(plane);
    for (int32_t z = 0; z < size_.depth; ++z) {
      band.highlight_frame(frames[z], size_.width, size_.height, pass.data());
      pack_pass_bits(z * plane, pass.data(), [](uint8_t p) { return uint64_t{p}; });
    }
  }

  // Sets the pass bits of plane voxels from first on; bit(b) is 0 or 1 for
  // byte b of the plane.
  template <class Bit>
  void pack_pass_bits(size_t first, const uint8_t* bytes, Bit bit) {
    const size_t plane = static_cast<size_t>(size_.width) * size_.height;
    size_t i = first, j = 0;
    for (; j < plane && (i & 63) != 0; ++j, ++i) pass_bits_[i >> 6] |= bit(bytes[j]) << (i & 63);
    for (; j + 64 <= plane; j += 64, i += 64) {
      uint64_t word = 0;
      for (int b = 0; b < 64; ++b) word |= bit(bytes[j + b]) << b;
      pass_bits_[i >> 6] = word;
    }
    for (; j < plane; ++j, ++i) pass_bits_[i >> 6] |= bit(bytes[j]) << (i & 63);
  }

  // The same from a table of the band's grey values.
  void fill_pass_bits_from_table(const uint8_t* const* frames, const threshold_band& band) {
    uint64_t in_band[256];
    for (int g = 0; g < 256; ++g) in_band[g] = band.in_band(static_cast<uint8_t>(g)) ? 1 : 0;
    const size_t plane = static_cast<size_t>(size_.width) * size_.height;
    for (int32_t z = 0; z < size_.depth; ++z)
      pack_pass_bits(z * plane, frames[z], [&](uint8_t g) { return in_band[g]; });
  }

  vec3_t world(const std::vector<matrix4_t>& matrices, double range2, int32_t x, int32_t y,
               int32_t z) const {
    vec3_t out;
    if (range2 <= 0.0) return out;
    const vec3_t p{x * settings_.xscale, y * settings_.yscale, 0.0};
    return matrix4_transform_point(out, matrices[z], p);
  }

  voxel_lookup v_;
  volume_size size_;
  int32_t gap_;
  const segment_settings& settings_;
  bool excluded_[256];
  bool any_excluded_ = false;
  growth_buffers& buffers_ = kept_buffers();
  std::vector<uint64_t>& pass_bits_ = buffers_.pass_bits;
  std::vector<voxel16> next_;
  std::vector<size_t> rejected_;
};

bool any_size(size_t) { return true; }
volume_memory_check memory_check = any_size;

}  // namespace

void set_volume_memory_check(volume_memory_check check) { memory_check = check ? check : any_size; }

bool stack_of_frames(int32_t clicked_frame, int32_t step, int32_t frames, frame_stack& out) {
  if (step < 1 || clicked_frame < 0 || clicked_frame >= frames) return false;
  out.step = step;
  out.first = clicked_frame % step;
  out.depth = (frames - out.first - 1) / step + 1;
  out.clicked = clicked_frame / step;
  return true;
}

int32_t clamp_object_count(int32_t requested, int32_t current_object, int32_t max_objects) {
  int32_t n = std::max(requested, 1);
  if (n > 254) n = 254;
  // Only objects with a page row may receive contours.
  const int32_t room = std::max(1, max_objects - current_object);
  return std::min(n, room);
}

bool grow_volume(uint8_t* state, const uint8_t* const* frames, const volume_size& size,
                 int16_t seed_x, int16_t seed_y, int16_t seed_z, int32_t gap,
                 const threshold_band& band, const segment_settings& settings,
                 const std::vector<matrix4_t>& slice_matrices, volume_progress& progress) {
  std::fill(state, state + size.voxels(), uint8_t{0});
  if (settings.connected && !size.contains(seed_x, seed_y, seed_z)) return true;
  volume_growth g(state, frames, size, gap, band, settings);
  return g.run(seed_x, seed_y, seed_z, slice_matrices, progress);
}

int32_t segment_volume(uint8_t* state, const uint8_t* const* frames, const volume_size& size,
                       int16_t seed_x, int16_t seed_y, int16_t seed_z, int32_t gap,
                       int32_t objects, const threshold_band& band,
                       const segment_settings& settings,
                       const std::vector<matrix4_t>& slice_matrices, volume_progress& progress) {
  if (!progress.pulse("Initialising object state")) return -1;
  if (!progress.pulse("Connected component analysis")) return -1;
  if (!grow_volume(state, frames, size, seed_x, seed_y, seed_z, gap, band, settings,
                   slice_matrices, progress))
    return -1;
  if (!progress.pulse("Find extent of object")) return -1;
  const bounds3d extent = find_object_extent(state, size);
  if (settings.type != 0 && !extent.empty()) release_growth_bits();
  if (!progress.pulse("Topological analysis")) return -1;
  if (!extent.empty() &&
      !topological_analysis(state, frames, size, extent, band, settings, progress))
    return -1;
  int32_t n = std::max(objects, 1);
  if (n >= 2) {
    if (!progress.pulse("Label separate objects")) return -1;
    if (!extent.empty() && !label_separate_objects(seed_x, seed_y, seed_z, n, state, size, extent,
                                                   settings, gap, progress))
      return -1;
  }
  return n;
}

void compact_objects(int32_t first, int32_t count) {
  resource_table_t& t = *resource_table;
  contour_object* objects = t.RES_OBJECT->read();
  if (!objects) return;
  int32_t target = first;
  for (int32_t j = 0; j < count; ++j) {
    const int32_t o = first + j;
    if (o >= NUM_OBJECTS || objects[o].frames.empty()) continue;
    if (target < o) {
      if (landmarks* marks = t.RES_LANDMARKS->read()) {
        marks->renumber_object(o, target);
        t.LANDMARK->write();
      }
      if (curve_set* curves = t.RES_CURVE->read()) {
        bool moved = false;
        for (curve_t& c : curves->curves)
          if (c.object == o) {
            c.object = target;
            moved = true;
          }
        if (moved) t.CURVE->write();
      }
      std::swap(objects[target].frames, objects[o].frames);
    }
    ++target;
  }
}

namespace {

// The contours of one click, built aside and given to the objects only once
// the whole run has its result: memory running out part way must leave the
// objects as they were.
class staged_contours {
 public:
  // Copies of objects first_object .. first_object + count - 1.
  staged_contours(const contour_object* objects, int32_t first_object, int32_t count)
      : first_(first_object) {
    for (int32_t o = first_object; o < first_object + count && o < NUM_OBJECTS; ++o)
      staged_.push_back(objects[o].frames);
    added_.assign(staged_.size(), 0);
    repeated_.assign(staged_.size(), 0);
  }

  // Adds set j's contours at frame to object first_object + j, leaving out
  // those the object already has there.
  void add(const frame_contours_t* sets, int32_t count, int32_t frame) {
    for (size_t j = 0; j < staged_.size() && j < static_cast<size_t>(count); ++j) {
      contour_object& o = holder_;
      o.frames.swap(staged_[j]);
      for (const contour_t& c : sets[j].contours) {
        if (o.has_contour(frame, c, kRepeatTolerance)) {
          ++repeated_[j];
          continue;
        }
        o.add_contour(frame, c);
        added_[j] = 1;
      }
      o.frames.swap(staged_[j]);
    }
  }

  // Gives the objects their new contours and deletes the surfaces of those
  // that received any; allocates nothing.
  void commit(contour_object* objects) {
    resource_table_t& t = *resource_table;
    for (size_t j = 0; j < staged_.size(); ++j) {
      const int32_t o = first_ + static_cast<int32_t>(j);
      objects[o].frames.swap(staged_[j]);
      if (!added_[j] || o >= resource_table_t::kSurfaceCount) continue;
      genflag_res_t<surface_interp*>* res = t.RES_SURFACE[o];
      if (surface_interp* surface = res->pending()) {
        delete_surface(surface);
        res->write(nullptr);
      }
    }
  }

  // Contours left out as repeats, for each object.
  const std::vector<size_t>& repeated() const { return repeated_; }

 private:
  int32_t first_;
  std::vector<std::list<frame_contours_t>> staged_;
  std::vector<uint8_t> added_;
  std::vector<size_t> repeated_;
  contour_object holder_;  // lends its member functions to a staged list
};

size_t segment3_staged(int32_t clicked_frame, int32_t seed_x, int32_t seed_y, int32_t gap,
                       double tolerance, const threshold_band& band, volume_progress& progress,
                       bool& committed, valley_cut& cut);

}  // namespace

size_t segment3(int32_t clicked_frame, int32_t seed_x, int32_t seed_y, int32_t gap,
                double tolerance, const threshold_band& band, volume_progress& progress,
                valley_cut* cut) {
  bool committed = false;
  valley_cut measured;
  if (cut) *cut = measured;
  try {
    const size_t left_out = segment3_staged(clicked_frame, seed_x, seed_y, gap, tolerance, band,
                                            progress, committed, measured);
    if (cut) *cut = measured;
    return left_out;
  } catch (const std::bad_alloc&) {
    if (committed)
      wxLogError("Not enough memory to finish the segmentation; its contours were added.");
    else
      wxLogError(
          "Not enough memory to segment the object through the frames; no contours were added.\n\n"
          "You could try increasing the frame gap.");
    return 0;
  }
}

namespace {

// Pixels of the band joined to the seed on the clicked slice (8-connected,
// within the range) that the volume's labels leave out there.
valley_cut measure_valley_cut(const uint8_t* slice, const uint8_t* labels, int32_t width,
                              int32_t height, int32_t seed_x, int32_t seed_y,
                              const threshold_band& band, segment_settings settings) {
  settings.ridges = true;  // the volume's in-plane diagonal steps; no gap is joined
  settings.valleys = false;
  settings.connected = true;
  settings.type = 0;
  std::vector<uint8_t> reached;
  bounds2d bounds;
  valley_cut cut;
  if (!segment_region(slice, width, height, seed_x, seed_y, 0, band, settings, reached, bounds))
    return cut;
  for (size_t i = 0; i < reached.size(); ++i) {
    if (reached[i] != kInside) continue;
    ++cut.reached;
    if (labels[i] < 2) ++cut.removed;
  }
  return cut;
}

size_t segment3_staged(int32_t clicked_frame, int32_t seed_x, int32_t seed_y, int32_t gap,
                       double tolerance, const threshold_band& band, volume_progress& progress,
                       bool& committed, valley_cut& cut) {
  resource_table_t& t = *resource_table;
  if (!frame_store || !t.RES_OBJECT->read()) return 0;
  segment_settings settings = segment_settings::from_resources();
  const int32_t objects_wanted = t.RES_SEGMENT_OBJECTS->read();
  const bool need_3d = objects_wanted > 1 || settings.connected || gap > 0 || settings.type != 0;
  const int32_t width = t.RES_BUF_WIDTH->read(), height = t.RES_BUF_HEIGHT->read();
  const int32_t frames = t.RES_BUF_FRAMES->read();
  frame_stack stack;
  if (width < 1 || height < 1 ||
      !stack_of_frames(clicked_frame, t.RES_SEGMENT_FRAME->read(), frames, stack))
    return 0;
  if (seed_x < 0 || seed_y < 0 || seed_x >= width || seed_y >= height) return 0;
  if (width > kMaxSide || height > kMaxSide || stack.depth > kMaxSide) {
    wxLogWarning("A stack of %i x %i x %i voxels is too large to segment in 3D (at most %i a side).",
                 width, height, stack.depth, kMaxSide);
    return 0;
  }
  const size_t pixels = static_cast<size_t>(width) * height;

  std::vector<frame_image_ref> images(stack.depth);
  std::vector<const uint8_t*> slices(stack.depth, nullptr);
  for (int32_t k = 0; k < stack.depth; ++k) {
    images[k] = frame_store->imagecp(stack.first + k * stack.step);
    if (!images[k] || images[k]->size < 0 || static_cast<size_t>(images[k]->size) < pixels) return 0;
  }
  {
    const uint8_t* clicked = frame_image_t::display_data(images[stack.clicked]);
    if (!clicked || !band.is_highlighted(clicked, seed_x, seed_y, width, height)) return 0;
  }

  std::vector<matrix4_t> matrices;
  if (settings.range_mm > 0) {
    matrix4_t calibration;
    matrix4_from_position(calibration, t.RES_XTRANS->read(), t.RES_YTRANS->read(),
                          t.RES_ZTRANS->read(), t.RES_AZIMUTH->read(), t.RES_ELEVATION->read(),
                          t.RES_ROLL->read());
    matrices.resize(stack.depth);
    for (int32_t k = 0; k < stack.depth; ++k) {
      matrix4_t probe;
      const position_ref pos = frame_store->positioncp(stack.first + k * stack.step);
      if (pos) matrix4_from_position_t(probe, *pos);
      else matrix4_from_position(probe, 0, 0, 0, 0, 0, 0);
      matrix4_multiply(probe, matrices[k], calibration);
    }
  }

  // The state image is filled whole at once: fresh huge pages cost a
  // fraction of the faults of small ones.
  std::unique_ptr<large_buffer> state;
  bool three_d = need_3d;
  if (three_d) {
    try {
      if (!memory_check(12 * pixels + pixels * stack.depth)) throw std::bad_alloc();
      std::vector<uint8_t> spare(12 * pixels);
      state = std::make_unique<large_buffer>(pixels * stack.depth);
    } catch (const std::bad_alloc&) {
      wxLogWarning(
          "Unable to allocate enough memory for 3D segmentation.\n - switching to 2D segmentation "
          "instead.\n\nYou could try increasing the frame gap.");
      three_d = false;
    }
  }

  const bool wide = t.RES_BUF_DICOM->read() && !dicom_utility::loaded().data_8bit;
  progress.set_maximum(stack.depth);
  progress.pulse(wide ? "Windowing 16-bit data\n"
                      : "Performing connected component analysis on all data\n");
  for (int32_t k = 0; k < stack.depth; ++k) {
    slices[k] = frame_image_t::display_data(images[k]);
    if (!slices[k]) return 0;
  }

  const int32_t current = t.CURRENT_OBJECT->read();
  int32_t labels = 1;
  if (three_d) {
    const volume_size size{width, height, stack.depth};
    int32_t n = clamp_object_count(objects_wanted, current, t.CURRENT_MAX_OBJECTS->read());
    labels = segment_volume(state->data(), slices.data(), size, static_cast<int16_t>(seed_x),
                            static_cast<int16_t>(seed_y), static_cast<int16_t>(stack.clicked),
                            gap, n, band, settings, matrices, progress);
    if (labels < 0) return 0;  // an unfinished state image is never traced
    if (n >= 2 && labels >= 2 && !t.RES_EXPERT_MODE->read()) {
      const contour_object* objects = t.RES_OBJECT->read();
      bool occupied = false;
      for (int32_t o = current + 1; o < current + labels && o < NUM_OBJECTS; ++o) {
        const bool surface = o < resource_table_t::kSurfaceCount && t.RES_SURFACE[o]->read();
        occupied |= !objects[o].frames.empty() || surface;
      }
      if (occupied) {
        wxLogWarning("Some of the additional %li objects are not empty.\nPlacing all contours in current object.",
                     static_cast<long>(labels - 1));
        labels = 1;
      }
    }
    if (settings.valleys && gap >= 1 && settings.type != 1 && labels >= 1)
      cut = measure_valley_cut(slices[stack.clicked], state->data() + pixels * stack.clicked,
                               width, height, seed_x, seed_y, band, settings);
  }

  std::vector<frame_contours_t> sets(std::max(labels, 1));
  staged_contours staged(t.RES_OBJECT->read(), current, labels);
  // Frame by frame in 2D with "connected" on, the object is followed from the
  // clicked slice outwards: each slice grows from the pixels the slice before
  // it (towards the click) grew, as the 3D growth would reach it, and the
  // following stops where the object no longer overlaps itself.
  const bool follow = !three_d && settings.connected;
  std::vector<int32_t> order(stack.depth);
  for (int32_t k = 0; k < stack.depth; ++k) order[k] = k;
  if (follow) {
    int32_t i = 0;
    for (int32_t k = stack.clicked; k < stack.depth; ++k) order[i++] = k;
    for (int32_t k = stack.clicked - 1; k >= 0; --k) order[i++] = k;
  }
  std::vector<uint8_t> clicked_grown, grown;
  int64_t last = progress.now_ms();
  for (int32_t i = 0; i < stack.depth && labels > 0; ++i) {
    const int32_t k = order[i];
    for (frame_contours_t& s : sets) {
      s.frame = -1;
      s.area = -1.0;
      s.contours.clear();
    }
    if (progress.now_ms() - last > 100) {
      const wxString text = three_d ? "Extracting contours: frame %lli of %lli"
                                    : "2D segmentation: frame %lli of %lli";
      if (!progress.update(i, wxString::Format(text, static_cast<long long>(k),
                                               static_cast<long long>(stack.depth))))
        break;
      last = progress.now_ms();
    }
    if (three_d) {
      extract_frame_contours(slices[k], state->data() + pixels * k, width, height, labels,
                             sets.data(), tolerance, settings.ridges || settings.valleys, band,
                             settings.doppler);
    } else if (follow) {
      // Below the click the following starts again from the clicked slice.
      if (k == stack.clicked - 1) grown.swap(clicked_grown);
      if (k != stack.clicked && grown.empty()) continue;
      const std::vector<uint8_t> seeds = std::move(grown);
      sets[0] = segment_tracked(slices[k], width, height, k == stack.clicked ? nullptr : seeds.data(),
                                seed_x, seed_y, gap, tolerance, band, settings, grown);
      if (k == stack.clicked) clicked_grown = grown;
    } else {
      // Without "connected" every passing region of every slice.
      const int32_t sx = k == stack.clicked ? seed_x : -1;
      sets[0] = segment(slices[k], width, height, sx, seed_y, gap, tolerance, band, settings);
    }
    staged.add(sets.data(), labels, stack.first + k * stack.step);
  }
  contour_object* objects = t.RES_OBJECT->read();
  staged.commit(objects);
  committed = true;
  const std::vector<size_t>& repeated = staged.repeated();
  for (size_t j = 0; j < repeated.size(); ++j)
    log_repeated_contours(repeated[j], objects[current + static_cast<int32_t>(j)]);
  if (labels > 1) compact_objects(current, labels);
  size_t left_out = 0;
  for (const size_t n : repeated) left_out += n;
  return left_out;
}

}  // namespace

}  // namespace grassfire
