// What the 3D growth asks of a voxel again and again, answered quickly:
// whether it passes the band (from a bit mask taken once per growth, or from
// the band itself when there is none), whether a grey value is excluded, and
// the measurement behind the ridge and valley strength, which depends on the
// grey values alone and is kept in a small cache of recent voxels.
#pragma once

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <vector>

#include "segmentation/grassfire_volume.h"

namespace grassfire {

// The part of a voxel's ridge and valley strength that depends on its grey
// neighbourhood only: the eigenvalue of largest magnitude, its eigenvector
// and the gradient along the three eigenvectors.
struct voxel_measure {
  double lambda0;
  vec3_t e1;
  double ge1, ge2, ge3;
};

// Direct-mapped over 64 x 64 x 64 tiles of the volume: voxels of one tile
// never share a slot, and each tile's slots are turned by its own offset, so
// that the growth's front, which meets the object's surface at far apart
// places at once, does not keep evicting itself. A newer voxel replaces an
// older one. Values are stored exactly, so a hit answers as a new
// measurement would.
class measure_cache {
 public:
  measure_cache() : slots_(kSlots) {}
  const voxel_measure* find(size_t index, int32_t x, int32_t y, int32_t z) const {
    const slot& s = slots_[slot_of(x, y, z)];
    return s.key == index ? &s.value : nullptr;
  }
  // Asks for the slot of (x, y, z) ahead of a find, so that the slots of a
  // whole neighbourhood arrive together.
  void fetch_ahead(int32_t x, int32_t y, int32_t z) const {
    __builtin_prefetch(&slots_[slot_of(x, y, z)]);
  }
  void put(size_t index, int32_t x, int32_t y, int32_t z, const voxel_measure& m) {
    slot& s = slots_[slot_of(x, y, z)];
    s.key = index;
    s.value = m;
  }
  // Empties the cache for another volume.
  void clear() {
    for (slot& s : slots_) s.key = ~size_t{0};
  }

 private:
  static constexpr size_t kSlots = size_t{1} << 18;
  struct alignas(64) slot {
    size_t key = ~size_t{0};
    voxel_measure value;
  };
  static size_t slot_of(int32_t x, int32_t y, int32_t z) {
    const size_t within = (static_cast<size_t>(z & 63) << 12) |
                          (static_cast<size_t>(y & 63) << 6) | static_cast<size_t>(x & 63);
    const size_t tile = static_cast<size_t>(x >> 6) * 0x9E37 + static_cast<size_t>(y >> 6) * 0x7F4B +
                        static_cast<size_t>(z >> 6) * 0x5BD1;
    return (within ^ tile) & (kSlots - 1);
  }
  std::vector<slot> slots_;
};

// State bit of the growth's straight joining (which uses no other high bit):
// the voxel was examined and rejected, and nothing on its lines has joined
// since.
constexpr uint8_t kStillRejected = 0x40;

// Valley scans that found nothing to do, by the state bits they read: a
// voxel's 3 x 3 x 3 neighbourhood's path-end, not-a-valley and valley-voxel
// bits after the scan. A scan that starts from the same bits reads the same
// answers (or the verdicts the scan itself cached, which decide alike) and
// again finds nothing, so the growth need not repeat it. Direct-mapped; a
// newer voxel replaces an older one.
class quiet_scans {
 public:
  static constexpr uint8_t kBitsRead = 0x34;
  using bits = uint8_t[27];
  quiet_scans() : slots_(kSlots) {}
  bool holds(size_t index, const bits& b) const {
    const slot& s = slots_[slot_of(index)];
    return s.key == index && std::equal(b, b + 27, s.b);
  }
  void put(size_t index, const bits& b) {
    slot& s = slots_[slot_of(index)];
    s.key = index;
    std::copy(b, b + 27, s.b);
  }
  void clear() {
    for (slot& s : slots_) s.key = ~size_t{0};
  }
  void fetch_ahead(size_t index) const { __builtin_prefetch(&slots_[slot_of(index)]); }

 private:
  static constexpr int kSlotBits = 17;
  static constexpr size_t kSlots = size_t{1} << kSlotBits;
  struct slot {
    size_t key = ~size_t{0};
    uint8_t b[27] = {};
  };
  static size_t slot_of(size_t index) {
    return static_cast<size_t>((index * 0x9E3779B97F4A7C15ull) >> (64 - kSlotBits));
  }
  std::vector<slot> slots_;
};

// The object of the growth's straight joining (voxels that pass the band or
// have joined) as bits laid out along each of the joining's lines, so that
// whether a line meets the object within reach is a look at one or two words:
// rows (x fastest: the band's own pass bits), columns (y fastest), and the
// diagonals x + y and x - y within each slice. Straight joining without a
// range limit and without excluded values only, where that is all a line
// asks of a position.
class join_lines {
 public:
  // Takes the growth's pass bits (x fastest, one bit a voxel) as the rows,
  // where join then sets the bits of the voxels that join too, and lays out
  // the other three from them. Throws std::bad_alloc.
  void build(uint64_t* pass_bits, const volume_size& size, int32_t gap);
  // Frees the three laid-out bit volumes; build lays them out again.
  void release();
  // Voxel (x, y, z), not yet object, joins.
  void join(int32_t x, int32_t y, int32_t z);
  // Whether both directions of one of the lines through (x, y, z) meet the
  // object within reach.
  bool bridged(int32_t x, int32_t y, int32_t z) const;

 private:
  static bool any_in(const uint64_t* bits, size_t first, size_t count);
  // Both directions of a line whose positions lie at base - back .. base - 1
  // and base + 1 .. base + ahead in bits (reach cut to the volume).
  static bool both_ways(const uint64_t* bits, size_t base, int32_t back, int32_t ahead) {
    return back > 0 && ahead > 0 && any_in(bits, base + 1, static_cast<size_t>(ahead)) &&
           any_in(bits, base - static_cast<size_t>(back), static_cast<size_t>(back));
  }
  size_t along_y(int32_t x, int32_t y, int32_t z) const {
    return static_cast<size_t>((static_cast<ptrdiff_t>(z) * w_ + x) * h_ + y);
  }
  // Diagonal (+x, +y): the slice's lines x - y one after another, positions
  // by y. Diagonal (+x, -y): lines x + y, positions by x. Each line holds
  // only the voxels of the slice it crosses.
  size_t along_down(int32_t x, int32_t y, int32_t z) const {
    return static_cast<size_t>(static_cast<ptrdiff_t>(z) * plane_ + down_base_[x - y + h_ - 1] + y);
  }
  size_t along_up(int32_t x, int32_t y, int32_t z) const {
    return static_cast<size_t>(static_cast<ptrdiff_t>(z) * plane_ + up_base_[x + y] + x);
  }

  uint64_t* rows_ = nullptr;
  std::vector<uint64_t> columns_, down_, up_;
  // Where each diagonal's first voxel lies in its slice, less that voxel's y
  // (down) or x (up).
  std::vector<ptrdiff_t> down_base_, up_base_;
  volume_size size_;
  ptrdiff_t w_ = 0, h_ = 0, plane_ = 0;
  int32_t reach_ = 0, diagonal_reach_ = 0;
};

struct voxel_lookup {
  uint8_t* state;
  const uint8_t* const* frames;
  volume_size size;
  const threshold_band& band;
  const uint64_t* pass_bits = nullptr;   // bit i: voxel i passes; null: ask the band
  const bool* excluded_values = nullptr;  // 256 flags; null: ask the band
  bool any_excluded = true;               // false: no grey value is excluded
  measure_cache* cache = nullptr;
  quiet_scans* quiet = nullptr;  // null: every valley scan is made
  // Straight joining only: voxels whose rejection still stands carry
  // kStillRejected and are listed here, so that they are not examined again
  // until a voxel joins on one of their lines. Null: every examination looks.
  std::vector<size_t>* rejected = nullptr;
  // Straight joining: the object along the lines; null: the positions are
  // looked at one by one.
  join_lines* lines = nullptr;

  uint8_t grey(int32_t x, int32_t y, int32_t z) const {
    return frames[z][static_cast<size_t>(y) * size.width + x];
  }
  uint8_t& at(int32_t x, int32_t y, int32_t z) const { return state[size.index(x, y, z)]; }
  bool passes(int32_t x, int32_t y, int32_t z) const {
    if (pass_bits) {
      const size_t i = size.index(x, y, z);
      return (pass_bits[i >> 6] >> (i & 63)) & 1;
    }
    return band.is_highlighted(frames[z], x, y, size.width, size.height);
  }
  bool excluded(uint8_t v) const { return excluded_values ? excluded_values[v] : band.excluded(v); }
  bool excluded_at(int32_t x, int32_t y, int32_t z) const {
    return any_excluded && excluded(grey(x, y, z));
  }
  bool on_border(int32_t x, int32_t y, int32_t z) const {
    return x == 0 || y == 0 || z == 0 || x == size.width - 1 || y == size.height - 1 ||
           z == size.depth - 1;
  }
};

int32_t line_strength_3d(const voxel_lookup& v, int16_t x, int16_t y, int16_t z,
                         const vec3_t& reference, int32_t mode, bool ridge, vec3_t* direction);

void join_gaps_3d(const voxel_lookup& v, const segment_settings& settings, int32_t gap, int16_t x,
                  int16_t y, int16_t z, std::vector<voxel16>& queue);

}  // namespace grassfire
