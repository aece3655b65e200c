// Gap joining of the 3D growth: straight across short cracks, or along
// bright sheets and lines that bridge a gap (ridge paths) and dark creases
// that cut touching objects apart (valley paths), with the voxel line
// strength both path kinds are traced by.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "segmentation/grassfire_voxels.h"

namespace grassfire {

namespace {

// A strength answer packs two facts into one number. With h true (passing voxels in ridge mode,
// non-passing ones in valley mode) structure gives 4097 to 8191 and no structure -4095 to 0; with
// h false the ranges are 1 to 4095 and -8191 to -4096. So a raw 11 becomes 4107 or 11, and a raw
// -1 becomes -1 or -4097. The path code depends on these ranges staying apart.
constexpr int32_t kRefused3 = -8192;
constexpr int32_t kSettledEnd = 8192;
constexpr int32_t kOnPath = 4096;
constexpr int32_t kNoStructureIn = -4095;
constexpr int32_t kNoStructureOut = -8191;

// The low three state bits (0x01 joined, 0x02 ridge path, 0x04 valley path) claim a voxel, and (s
// & 7) == 0 is the test for one that may still be queued. The two "not" bits remember failed
// measurements, so the voxel need not be measured again for that mode.
constexpr uint8_t kRidgeVoxel = 0x02;
constexpr uint8_t kValleyVoxel = 0x04;
constexpr uint8_t kNotRidge = 0x08;
constexpr uint8_t kNotValley = 0x10;
constexpr uint8_t kPathEnd = 0x20;

// Neighbours of each entry of neighbours_3d one step off in exactly one
// coordinate (-1 ends a list).
const int8_t kConnect4[26][5] = {
    {1, 7, 8, 9, -1},    {0, 2, 10, -1, -1},  {8, 1, 3, 11, -1},   {4, 2, 12, -1, -1},
    {3, 5, 8, 22, -1},   {4, 6, 23, -1, -1},  {8, 7, 5, 24, -1},   {0, 6, 25, -1, -1},
    {2, 6, 0, 4, -1},    {10, 25, 17, 0, -1}, {9, 11, 18, 1, -1},  {10, 12, 19, 2, -1},
    {22, 11, 20, 3, -1}, {14, 20, 21, 22, -1}, {13, 15, 23, -1, -1}, {21, 14, 16, 24, -1},
    {17, 15, 25, -1, -1}, {16, 18, 21, 9, -1}, {17, 19, 10, -1, -1}, {21, 20, 18, 11, -1},
    {13, 19, 12, -1, -1}, {15, 19, 13, 17, -1}, {23, 12, 4, 13, -1}, {22, 24, 5, 14, -1},
    {23, 25, 6, 15, -1}, {9, 24, 7, 16, -1}};

// Neighbours of each entry one step off in exactly two coordinates.
const int8_t kConnect8[26][8] = {
    {6, 2, 10, 25, -1, -1, -1, -1},  {8, 9, 11, -1, -1, -1, -1, -1},
    {4, 0, 10, 12, -1, -1, -1, -1},  {8, 11, 22, -1, -1, -1, -1, -1},
    {6, 2, 12, 23, -1, -1, -1, -1},  {8, 22, 24, -1, -1, -1, -1, -1},
    {4, 0, 23, 25, -1, -1, -1, -1},  {8, 9, 24, -1, -1, -1, -1, -1},
    {5, 3, 7, 1, 9, 11, 22, 24},     {24, 11, 1, 7, 16, 18, 8, 21},
    {0, 2, 17, 19, -1, -1, -1, -1},  {22, 9, 1, 3, 18, 20, 8, 21},
    {2, 4, 13, 19, -1, -1, -1, -1},  {19, 15, 12, 23, -1, -1, -1, -1},
    {21, 22, 24, -1, -1, -1, -1, -1}, {17, 13, 23, 25, -1, -1, -1, -1},
    {21, 9, 24, -1, -1, -1, -1, -1}, {19, 15, 10, 25, -1, -1, -1, -1},
    {21, 9, 11, -1, -1, -1, -1, -1}, {17, 13, 10, 12, -1, -1, -1, -1},
    {21, 11, 22, -1, -1, -1, -1, -1}, {18, 16, 20, 14, 9, 11, 22, 24},
    {24, 11, 3, 5, 14, 20, 8, 21},   {4, 6, 13, 15, -1, -1, -1, -1},
    {22, 9, 5, 7, 14, 16, 8, 21},    {0, 6, 15, 17, -1, -1, -1, -1}};

// How many coordinates neighbour k moves: 1 face, 2 edge, 3 corner.
int axes_moved(int k) {
  return (neighbours_3d[k][0] != 0) + (neighbours_3d[k][1] != 0) + (neighbours_3d[k][2] != 0);
}

void push(std::vector<voxel16>& queue, int32_t x, int32_t y, int32_t z) {
  queue.push_back({static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(z)});
}

// ---- plain mode ---------------------------------------------------------------

// The five lines of the straight joining: rows, columns, the slices (one
// frame either way) and the two in-plane diagonals.
struct join_line {
  int sx, sy, sz;
  bool diagonal;
};
constexpr join_line kJoinLines[5] = {
    {0, 1, 0, false}, {1, 0, 0, false}, {0, 0, 1, false}, {1, 1, 0, true}, {1, -1, 0, true}};

int32_t line_reach(const join_line& l, int32_t gap) { return l.sz != 0 ? 1 : gap; }
// Diagonal steps are counted by length, so a gap of 5 reaches 4 voxels along a diagonal: j = 1 to
// 5 gives offsets 1, 1, 2, 3, 4. An offset may repeat but none is skipped, because the product
// grows by less than one per step.
int32_t line_step(const join_line& l, int32_t j) {
  return l.diagonal ? static_cast<int32_t>(j * 0.70710678 + 0.5) : j;
}

// One direction of a line: true when the object lies within reach before an
// excluded value; positions outside the volume are skipped.
bool meets_object(const voxel_lookup& v, int32_t x, int32_t y, int32_t z, const join_line& l,
                  int sign, int32_t gap) {
  // With rejections remembered, their mark is no object.
  const uint8_t object_bits = v.rejected ? static_cast<uint8_t>(~kStillRejected) : uint8_t{0xFF};
  const int32_t reach = line_reach(l, gap);
  for (int32_t j = 1; j <= reach; ++j) {
    const int32_t d = sign * line_step(l, j);
    const int32_t px = x + l.sx * d, py = y + l.sy * d, pz = z + l.sz * d;
    if (!v.size.contains(px, py, pz)) continue;
    // The exclusion test comes first, so an excluded value ends the search even where the voxel
    // carries state bits.
    if (v.excluded_at(px, py, pz)) return false;
    if ((v.at(px, py, pz) & object_bits) != 0 || v.passes(px, py, pz)) return true;
  }
  return false;
}

// A voxel joined at (x, y, z) may complete the lines of the rejected voxels
// that reach it: they are examined afresh.
void forget_rejections_near(const voxel_lookup& v, int32_t gap, int32_t x, int32_t y, int32_t z) {
  // The lines are walked both ways, so the voxels that look at this one lie at the same offsets
  // that it looks at itself.
  for (const join_line& l : kJoinLines)
    for (int sign = -1; sign <= 1; sign += 2)
      for (int32_t j = 1, reach = line_reach(l, gap); j <= reach; ++j) {
        const int32_t d = sign * line_step(l, j);
        const int32_t px = x + l.sx * d, py = y + l.sy * d, pz = z + l.sz * d;
        if (v.size.contains(px, py, pz)) v.at(px, py, pz) &= static_cast<uint8_t>(~kStillRejected);
      }
}

void join_plain(const voxel_lookup& v, int32_t gap, int32_t x, int32_t y, int32_t z,
                std::vector<voxel16>& queue) {
  uint8_t& s = v.at(x, y, z);
  // With bit lines at hand the answer comes from them instead of the state bytes. A joined voxel
  // must therefore be entered there too, or later voxels would not see it as part of the object.
  if (v.lines) {
    if (!v.lines->bridged(x, y, z)) return;
    push(queue, x, y, z);
    s = 1;
    v.lines->join(x, y, z);
    return;
  }
  // Nothing it looked at has changed since it was last rejected.
  if (v.rejected && (s & kStillRejected)) return;
  for (const join_line& l : kJoinLines) {
    // Both directions of the same line must meet the object; a hit on one side of a row and one
    // side of a column does not join.
    if (meets_object(v, x, y, z, l, 1, gap) && meets_object(v, x, y, z, l, -1, gap)) {
      push(queue, x, y, z);
      s = 1;
      if (v.rejected) forget_rejections_near(v, gap, x, y, z);
      return;
    }
  }
  if (v.rejected) {
    // The bit prevents a second examination until a join nearby clears it. Clearing leaves the
    // index in the list, so a voxel that is rejected again is listed twice.
    s |= kStillRejected;
    v.rejected->push_back(v.size.index(x, y, z));
  }
}

}  // namespace

void join_lines::release() {
  // The row bits belong to the caller and are only let go of; swapping with empty vectors gives
  // the memory of the others back, which clear() would not do.
  rows_ = nullptr;
  std::vector<uint64_t>().swap(columns_);
  std::vector<uint64_t>().swap(down_);
  std::vector<uint64_t>().swap(up_);
}

void join_lines::build(uint64_t* pass_bits, const volume_size& size, int32_t gap) {
  // The pass bits are borrowed, not copied: they must outlive this object's use, and join() writes
  // new voxels into them.
  rows_ = pass_bits;
  size_ = size;
  w_ = size.width;
  h_ = size.height;
  plane_ = w_ * h_;
  reach_ = gap;
  // The walk in meets_object covers each diagonal offset from 1 up to this one, so a run of this
  // length tests the same voxels.
  diagonal_reach_ = line_step(kJoinLines[3], gap);
  const ptrdiff_t lines = w_ + h_ - 1;
  down_base_.resize(static_cast<size_t>(lines));
  up_base_.resize(static_cast<size_t>(lines));
  // Lays each frame's diagonals end to end, so that neighbours on a diagonal are neighbouring
  // bits. Subtracting the first y (or x) lets a voxel's own y (or x) be added directly, which can
  // make a base negative. In a frame 4 wide and 3 high, the first down line holds only y = 2 and
  // gets base -2; the next holds y = 1 to 2 and gets base 0. The six lines fill exactly 12 bits.
  for (ptrdiff_t u = 0, down = 0, up = 0; u < lines; ++u) {
    // Line x - y = u - (h - 1) runs over y_first .. y_last; line x + y = u
    // over x_first .. x_last.
    const ptrdiff_t y_first = std::max<ptrdiff_t>(0, h_ - 1 - u),
                    y_last = std::min(h_ - 1, w_ + h_ - 2 - u);
    down_base_[static_cast<size_t>(u)] = down - y_first;
    down += y_last - y_first + 1;
    const ptrdiff_t x_first = std::max<ptrdiff_t>(0, u - (h_ - 1)), x_last = std::min(w_ - 1, u);
    up_base_[static_cast<size_t>(u)] = up - x_first;
    up += x_last - x_first + 1;
  }
  const size_t words = size.voxels() / 64 + 1;
  columns_.assign(words, 0);
  down_.assign(words, 0);
  up_.assign(words, 0);
  // Each row's pass bits a word at a time; rows need not start on a word.
  for (int32_t z = 0; z < size.depth; ++z)
    for (int32_t y = 0; y < size.height; ++y) {
      const size_t first = size.index(0, y, z);
      for (int32_t x0 = 0; x0 < size.width; x0 += 64) {
        const size_t i = first + static_cast<size_t>(x0), shift = i & 63;
        // Gathers up to 64 voxels of the row from two words. With a width of 100, row 1 starts at
        // bit 100: word 1 is shifted down by 36 and word 2 supplies the upper 28 bits.
        uint64_t word = pass_bits[i >> 6] >> shift;
        if (shift != 0 && (i >> 6) + 1 < size.voxels() / 64 + 1)
          word |= pass_bits[(i >> 6) + 1] << (64 - shift);
        // Drops the bits that already belong to the next row; otherwise they would be entered with
        // an x beyond the width.
        if (size.width - x0 < 64) word &= (uint64_t{1} << (size.width - x0)) - 1;
        while (word != 0) {
          const int32_t x = x0 + __builtin_ctzll(word);
          word &= word - 1;
          const size_t c = along_y(x, y, z), d = along_down(x, y, z), u = along_up(x, y, z);
          columns_[c >> 6] |= uint64_t{1} << (c & 63);
          down_[d >> 6] |= uint64_t{1} << (d & 63);
          up_[u >> 6] |= uint64_t{1} << (u & 63);
        }
      }
    }
}

void join_lines::join(int32_t x, int32_t y, int32_t z) {
  // A voxel has a different bit position in each of the four orders, and all four must be set
  // together or bridged() would give different answers by direction.
  const size_t i = size_.index(x, y, z), c = along_y(x, y, z), d = along_down(x, y, z),
               u = along_up(x, y, z);
  rows_[i >> 6] |= uint64_t{1} << (i & 63);
  columns_[c >> 6] |= uint64_t{1} << (c & 63);
  down_[d >> 6] |= uint64_t{1} << (d & 63);
  up_[u >> 6] |= uint64_t{1} << (u & 63);
}

bool join_lines::any_in(const uint64_t* bits, size_t first, size_t count) {
  // Tests a run word by word: 10 bits from bit 60 take 4 from the first word and 6 from the next.
  // A full word has its own mask because shifting by 64 is undefined, and an empty run reads
  // nothing and yields false.
  while (count > 0) {
    const size_t shift = first & 63, take = std::min<size_t>(count, 64 - shift);
    const uint64_t mask = take == 64 ? ~uint64_t{0} : ((uint64_t{1} << take) - 1) << shift;
    if (bits[first >> 6] & mask) return true;
    first += take;
    count -= take;
  }
  return false;
}

bool join_lines::bridged(int32_t x, int32_t y, int32_t z) const {
  // Distances to the frame edges clip the runs. Without that, a run would go on into the bits of
  // the neighbouring row, column or diagonal, which follow directly in memory.
  const int32_t left = x, right = size_.width - 1 - x, top = y, bottom = size_.height - 1 - y;
  // The slices: one frame either way.
  const size_t i = size_.index(x, y, z), plane = static_cast<size_t>(plane_);
  if (z > 0 && z < size_.depth - 1 && any_in(rows_, i - plane, 1) && any_in(rows_, i + plane, 1))
    return true;
  if (both_ways(rows_, i, std::min(reach_, left), std::min(reach_, right))) return true;
  if (both_ways(columns_.data(), along_y(x, y, z), std::min(reach_, top),
                std::min(reach_, bottom)))
    return true;
  const int32_t r = diagonal_reach_;
  if (both_ways(down_.data(), along_down(x, y, z), std::min({r, left, top}),
                std::min({r, right, bottom})))
    return true;
  // Bits on these lines grow with x while y falls, so the run backwards is bounded by the left and
  // bottom edges and the run forwards by the right and top ones.
  return both_ways(up_.data(), along_up(x, y, z), std::min({r, left, bottom}),
                   std::min({r, right, top}));
}

namespace {

// ---- path mode ----------------------------------------------------------------

int32_t measured_strength(const voxel_lookup& v, int16_t x, int16_t y, int16_t z,
                          const vec3_t& reference, int32_t mode, bool ridge, bool h, uint8_t& s,
                          vec3_t* direction);

// The part of the strength that needs no measurement, inline: the paths ask
// about every neighbour of every voxel they reach, and most answers are
// settled by the state bits.
__attribute__((always_inline)) inline int32_t strength(const voxel_lookup& v, int16_t x,
                                                      int16_t y, int16_t z,
                                                      const vec3_t& reference, int32_t mode,
                                                      bool ridge, vec3_t* direction) {
  const volume_size& size = v.size;
  if (!size.contains(x, y, z)) return kRefused3;
  if (v.excluded_at(x, y, z)) return kRefused3;
  bool h = v.passes(x, y, z);
  // A valley runs through the object and ends outside the band, a ridge runs through the gap and
  // ends inside it. Inverting h lets both use the same number ranges.
  if (mode < 0) h = !h;
  uint8_t& s = v.at(x, y, z);
  if (mode == -1 || mode == 1) {
    const uint8_t on_path = mode == -1 ? kValleyVoxel : kRidgeVoxel;
    const uint8_t not_line = mode == -1 ? kNotValley : kNotRidge;
    if (h) {
      // A settled end is recognised before the failed verdict, so a voxel carrying both bits still
      // counts as an end.
      if (s & kPathEnd) return kSettledEnd;
      if (s & not_line) return kNoStructureIn;
    } else {
      if (s & on_path) return kOnPath;
      if (s & not_line) return kNoStructureOut;
    }
  }
  // A measurement reads the full 3x3x3 neighbourhood, so border voxels are answered without one.
  // The state bits come first, so marks on the border are still seen.
  if (v.on_border(x, y, z)) return h ? kNoStructureIn : kNoStructureOut;
  return measured_strength(v, x, y, z, reference, mode, ridge, h, s, direction);
}


struct path_kind {
  int32_t mode;       // +1 ridge, -1 valley
  bool side;          // the line strength's ridge flag
  double ratio;       // limit of holes per visited voxel
  uint8_t keep_mask;  // state bits kept when a voxel is marked
  uint8_t mark;
  uint8_t rejected;   // set on the ends of a failed path
};

struct saved_voxel {
  voxel16 p;
  uint8_t old;
};

struct stacked_voxel {
  voxel16 p;
  vec3_t direction;
};

// Working state for the passes from one voxel. The pass sets kind_, which the other methods read;
// resp_, class_ and dir_ describe the 26 neighbours of the voxel in hand and are overwritten at
// each step of a trace, while visited_ and ends_ collect over the whole trace.
class path_tracer {
 public:
  path_tracer(const voxel_lookup& v, int64_t limit, std::vector<voxel16>& queue)
      : v_(v), limit_(limit), queue_(queue) {}

  void ridge_pass(int32_t x, int32_t y, int32_t z, bool side) {
    // Marking a ridge voxel clears the joined and valley bits and sets the ridge bit along with
    // 0x40. The trace starts at the voxel itself.
    kind_ = {+1, side, 0.2, 0xFA, 0x42, kNotRidge};
    vec3_t d;
    const int32_t r = response(x, y, z, vec3_t{}, &d);
    if (r <= 0 || r == kOnPath || r == kSettledEnd) return;
    trace({static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(z)}, d);
  }

  void valley_pass(int32_t x, int32_t y, int32_t z, bool side) {
    // The side flag is inverted because a crease has the opposite contrast to the object: for a
    // voxel near the low threshold the ridge pass looks for bright lines and this pass for dark
    // ones. Unlike a ridge, a valley starts at the strongest neighbour in the band, and a settled
    // end may be examined as well.
    kind_ = {-1, !side, 0.1, 0xFC, 0x84, kNotValley};
    vec3_t d;
    const int32_t r = response(x, y, z, vec3_t{}, &d);
    if (r <= 0 || r == kOnPath) return;
    // The neighbours' measurements are asked for while the quiet scans are
    // looked up, which most often finds nothing.
    fetch_measures(x, y, z);
    quiet_scans::bits before;
    const size_t index = v_.size.index(x, y, z);
    if (v_.quiet) {
      scanned_bits(x, y, z, before);
      if (v_.quiet->holds(index, before)) return;
    }
    // Every neighbour without direction.
    for (int k = 0; k < 26; ++k)
      resp_[k] = response(x + neighbours_3d[k][0], y + neighbours_3d[k][1],
                          z + neighbours_3d[k][2], vec3_t{}, &dir_[k]);
    // A diagonal step of the crease out of the band leaves two face voxels
    // in the band at its corner: one of them closes the crease.
    bool acted = false;
    for (int k = 0; k < 26; ++k) {
      if (axes_moved(k) != 2 || resp_[k] <= 4096) continue;
      int faces[2], n = 0;
      for (int i = 0; i < 5 && kConnect4[k][i] >= 0 && n < 2; ++i)
        if (axes_moved(kConnect4[k][i]) == 1) faces[n++] = kConnect4[k][i];
      // Values below -4095 are voxels of the band side without structure (or refused ones). Both
      // faces at the corner must be such for the crease to leak through.
      if (n < 2 || resp_[faces[0]] >= -4095 || resp_[faces[1]] >= -4095) continue;
      const voxel16 a = at_offset(x, y, z, faces[0]), b = at_offset(x, y, z, faces[1]);
      const int ga = v_.grey(a.x, a.y, a.z), gb = v_.grey(b.x, b.y, b.z);
      // Takes the brighter face when the crease is bright and the darker one when it is dark;
      // equal greys give b. The chosen face becomes valley, the other one is joined as object.
      const bool pick_a = ga != gb && ((ga > gb) == kind_.side);
      const voxel16 wall = pick_a ? a : b, other = pick_a ? b : a;
      acted = true;
      uint8_t& ws = v_.at(wall.x, wall.y, wall.z);
      if ((ws & 7) == 0) queue_.push_back(wall);
      ws = static_cast<uint8_t>((ws & 0xFC) | 0x84);
      uint8_t& os = v_.at(other.x, other.y, other.z);
      if ((os & 7) == 0) {
        queue_.push_back(other);
        os = static_cast<uint8_t>((os & 0xF9) | 1);
      }
    }
    int best = -1;
    // Looks for the strongest crease voxel inside the band. Answers of 4096 and above are left
    // out: they are voxels already on a path or on the outer side.
    for (int k = 0; k < 26; ++k)
      if (resp_[k] < 4096 && (best < 0 || resp_[k] > resp_[best])) best = k;
    if (best < 0 || resp_[best] < 1) {
      // Only a scan that changed no voxel and started no trace is remembered. The bits are read
      // again here because measuring the neighbours may have set their kNotValley bits, and the
      // key must match what the next visit will find.
      if (v_.quiet && !acted) {
        quiet_scans::bits after;
        scanned_bits(x, y, z, after);
        v_.quiet->put(index, after);
      }
      return;
    }
    trace(at_offset(x, y, z, best), dir_[best]);
  }

 private:
  // The direction is zeroed first, since answers settled by the state bits return without writing
  // one.
  __attribute__((always_inline)) int32_t response(int32_t x, int32_t y, int32_t z,
                                                  const vec3_t& reference, vec3_t* d) const {
    *d = vec3_t{};
    return strength(v_, static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(z),
                    reference, kind_.mode, kind_.side, d);
  }
  // The state bits a valley scan reads, of the voxel and its 26 neighbours.
  void scanned_bits(int32_t x, int32_t y, int32_t z, quiet_scans::bits& out) const {
    int n = 0;
    for (int dz = -1; dz <= 1; ++dz)
      for (int dy = -1; dy <= 1; ++dy) {
        // Reads three bytes of a row at once, which needs a voxel off the border; join_gaps_3d
        // turns border voxels away before either pass.
        const uint8_t* row = &v_.at(x - 1, y + dy, z + dz);
        for (int dx = 0; dx < 3; ++dx) out[n++] = row[dx] & quiet_scans::kBitsRead;
      }
  }
  void fetch_measures(int32_t x, int32_t y, int32_t z) const {
    if (!v_.cache) return;
    for (int k = 0; k < 26; ++k)
      v_.cache->fetch_ahead(x + neighbours_3d[k][0], y + neighbours_3d[k][1], z + neighbours_3d[k][2]);
  }
  static voxel16 at_offset(int32_t x, int32_t y, int32_t z, int k) {
    return {static_cast<int16_t>(x + neighbours_3d[k][0]),
            static_cast<int16_t>(y + neighbours_3d[k][1]),
            static_cast<int16_t>(z + neighbours_3d[k][2])};
  }
  void mark(const voxel16& p) {
    // The old state is saved before marking so that a failed trace can be undone. A state of 0x10
    // on a ridge becomes (0x10 & 0xFA) | 0x42 = 0x52.
    visited_.push_back({p, v_.at(p.x, p.y, p.z)});
    uint8_t& s = v_.at(p.x, p.y, p.z);
    s = static_cast<uint8_t>((s & kind_.keep_mask) | kind_.mark);
  }

  // Floods the blocked directions reachable from o over kConnect4; true when
  // the opposite of o is reached (the path has a hole there).
  bool flood(int o) {
    // Takes back an earlier flood first, because the ridge repair calls this again after each
    // voxel it adds.
    for (int k = 0; k < 26; ++k)
      if (class_[k] == -2) class_[k] = -1;
    std::vector<int>& stack = flood_stack_;
    stack.assign(1, o);
    class_[o] = -2;
    while (!stack.empty()) {
      const int k = stack.back();
      stack.pop_back();
      for (int i = 0; i < 5 && kConnect4[k][i] >= 0; ++i) {
        const int j = kConnect4[k][i];
        if (class_[j] == -1) {
          class_[j] = -2;
          stack.push_back(j);
        }
      }
    }
    return class_[(o + 13) % 26] == -2;
  }

  // Follows a sheet or line depth first from the start voxel, marking as it goes. Voxels that
  // cross the gap are stacked and walked on from, voxels on the far side are collected as ends and
  // not entered. Whether the path stands is decided by the counts of visited voxels, ends, holes
  // and dead ends; then voxels are queued, or the marks are undone.
  void trace(voxel16 start, const vec3_t& start_direction) {
    visited_.clear();
    ends_.clear();
    std::vector<stacked_voxel> stack;
    mark(start);
    stack.push_back({start, start_direction});
    double dead_ends = 0.0, holes = 0.0;
    size_t spread_visited = 0, spread_ends = 0;
    const bool valley = kind_.mode < 0;
    bool first = true, stopped = false;
    while (!stack.empty()) {
      const stacked_voxel top = stack.back();
      const int32_t x = top.p.x, y = top.p.y, z = top.p.z;
      if (v_.on_border(x, y, z)) {
        stack.pop_back();
        dead_ends += 1;
        first = false;
        continue;
      }
      // Voxels added sideways by spread() are left out of both counts, so thickening a crease does
      // not distort its ratios.
      const double nv = static_cast<double>(visited_.size() - spread_visited);
      const double ne = static_cast<double>(ends_.size() - spread_ends);
      // Gives up early on paths that spread without arriving. The ends must be at least the square
      // root of the visited voxels: 144 visited with 11 ends gives 121 / 144 and stops, 12 ends
      // just suffice. With no ends yet, more than 20 dead ends divide to infinity and stop as
      // well.
      if (nv > static_cast<double>(limit_) || ((nv > 100 || ne > 10) && ne * ne / nv < 1) ||
          (nv > 100 && holes / nv > kind_.ratio) ||
          (nv <= 100 && holes > 100 * kind_.ratio && holes / nv > kind_.ratio) ||
          ((ne > 50 || dead_ends > 20) && dead_ends / ne > 0.4)) {
        stopped = true;
        break;
      }
      // Classify the neighbours.
      fetch_measures(x, y, z);
      int candidates = 0;
      bool far_side = false;
      // Classes: 1 goes on the path or becomes an end, 2 is the same but added by spread(), 3 is
      // open but needs no action, -1 is blocked and -2 is blocked and flooded.
      for (int k = 0; k < 26; ++k) {
        int32_t& r = resp_[k];
        r = response(x + neighbours_3d[k][0], y + neighbours_3d[k][1], z + neighbours_3d[k][2],
                     top.direction, &dir_[k]);
        if (r == kOnPath || r == kSettledEnd) {
          class_[k] = 3;
          ++candidates;
        } else if (r > 0) {
          class_[k] = 1;
          ++candidates;
        } else if (r <= -4095) {
          class_[k] = -1;
        } else if (valley) {
          // A crease may open into the outside at a voxel that has no line strength of its own, so
          // such a voxel is taken as an end. It is not added to the candidates.
          r = 4097;
          class_[k] = 1;
        } else {
          class_[k] = 3;
        }
        far_side |= r > 4096 && r < 8192;
      }
      // The first voxel must touch the far side; a path that begins with no contact there is
      // dropped at once.
      if (first && !far_side) {
        stopped = true;
        break;
      }
      first = false;
      // With fewer than seven open neighbours the voxel counts as a dead end, and nothing is
      // followed from it.
      if (candidates < 7) {
        stack.pop_back();
        dead_ends += 1;
        continue;
      }
      // The axis most nearly along the structure's direction.
      int o = last_axis_;
      // Entries k and k + 13 are opposite, so 13 axes and the absolute value cover all 26
      // directions. Dividing by the distance keeps a diagonal from winning by its length alone.
      double best = std::fabs(neighbours_3d[0][0] * top.direction.x +
                              neighbours_3d[0][1] * top.direction.y +
                              neighbours_3d[0][2] * top.direction.z) /
                    neighbour_distances_3d[0];
      if (best > 0) o = 0;
      for (int k = 1; k < 13; ++k) {
        const double p = std::fabs(neighbours_3d[k][0] * top.direction.x +
                                   neighbours_3d[k][1] * top.direction.y +
                                   neighbours_3d[k][2] * top.direction.z) /
                         neighbour_distances_3d[k];
        if (p > best) {
          best = p;
          o = k;
        }
      }
      last_axis_ = o;
      bool flooded = false, hole = false;
      // The direction is the axis of curvature, so o and its opposite lie on the two faces of the
      // sheet. If blocked neighbours connect one face with the other round the voxel, the sheet is
      // not closed here.
      if (best > 0 && class_[o] == -1 && class_[o + 13] == -1) {
        flooded = true;
        hole = flood(o);
        if (hole) {
          // A hole weighs less the more open neighbours there are: 1/7 with the minimum of seven,
          // 1/10 with ten.
          holes += 1.0 / candidates;
          if (!valley) {
            // A ridge may be patched with up to as many voxels as are missing to ten candidates:
            // three with 7, none with 10 or more. Each round takes the brightest neighbour without
            // structure for a bright ridge, the darkest for a dark one, and floods again.
            const int extra = 10 - std::min(candidates, 10);
            for (int added = 0; added < extra && hole; ++added) {
              int pick = -1;
              for (int k = 0; k < 26; ++k) {
                if (resp_[k] >= 1 || resp_[k] == kRefused3) continue;
                if (pick < 0) {
                  pick = k;
                  continue;
                }
                const int gk = grey_at(x, y, z, k), gp = grey_at(x, y, z, pick);
                if (kind_.side ? gk > gp : gk < gp) pick = k;
              }
              if (pick < 0) break;
              // The forced value keeps the voxel's side of the band: 1 makes it a path voxel, 4097
              // an end.
              resp_[pick] = resp_[pick] < -4095 ? 1 : 4097;
              class_[pick] = 1;
              dir_[pick] = top.direction;
              hole = flood(o);
            }
          }
        }
        if (hole) {
          stack.pop_back();
          dead_ends += 1;
          continue;
        }
      }
      if (valley && flooded) spread(x, y, z, top.direction);
      stack.pop_back();
      // The end bit and the path mark are set at once, so later steps of this trace read these
      // voxels as settled and do not collect them twice.
      for (int k = 0; k < 26; ++k) {
        if (class_[k] != 1 && class_[k] != 2) continue;
        const voxel16 p = at_offset(x, y, z, k);
        if (resp_[k] > 4096) {
          ends_.push_back(p);
          if (class_[k] == 2) ++spread_ends;
          v_.at(p.x, p.y, p.z) |= kPathEnd;
        } else if (resp_[k] > 0) {
          mark(p);
          // Voxels from spread() are marked but not stacked: they close the crease without leading
          // the path sideways.
          if (class_[k] == 1) stack.push_back({p, dir_[k]});
          else ++spread_visited;
        }
      }
    }
    const double nv = static_cast<double>(visited_.size() - spread_visited);
    const double ne = static_cast<double>(ends_.size() - spread_ends);
    // The final test applies the limits however short the path is, and requires at least one end
    // before dividing by their number. The visited count here includes the voxels added by
    // spread().
    const bool ok = !stopped && ne >= 1 && nv >= 1 &&
                    static_cast<int64_t>(visited_.size()) < limit_ && ne * ne / nv >= 1 &&
                    holes / nv <= kind_.ratio && dead_ends / ne <= 0.4;
    if (ok && !valley) {
      // A ridge passes on its far ends, from which growth can continue on the other side of the
      // gap. The voxels between keep their ridge mark but are not queued.
      for (const voxel16& p : ends_) {
        uint8_t& s = v_.at(p.x, p.y, p.z);
        if ((s & 7) != 0) continue;
        queue_.push_back(p);
        s = static_cast<uint8_t>((s & 0xF9) | 1);
      }
    } else if (ok) {
      // A valley queues the crease itself, as far as its voxels were unclaimed before the trace;
      // its ends lie outside the band and are not queued.
      for (const saved_voxel& sv : visited_)
        if ((sv.old & 7) == 0) queue_.push_back(sv.p);
    } else {
      // The ends of a failed path get the verdict "not a line", so the next trace of this kind
      // finds them blocked.
      for (const voxel16& p : ends_) {
        uint8_t& s = v_.at(p.x, p.y, p.z);
        s = static_cast<uint8_t>((s & ~kPathEnd) | kind_.rejected);
      }
      // Puts the three claim bits back as they were. The higher bits are merged, so verdicts
      // learned meanwhile survive.
      for (const saved_voxel& sv : visited_) {
        uint8_t& s = v_.at(sv.p.x, sv.p.y, sv.p.z);
        s = static_cast<uint8_t>((s & 0xF8) | sv.old);
      }
    }
  }

  int grey_at(int32_t x, int32_t y, int32_t z, int k) const {
    return v_.grey(x + neighbours_3d[k][0], y + neighbours_3d[k][1], z + neighbours_3d[k][2]);
  }

  // Spreads a valley sideways from the flooded blocked directions so that no
  // diagonal leak stays open across the crease.
  void spread(int32_t x, int32_t y, int32_t z, const vec3_t& direction) {
    // For a flooded neighbour and a blocked one diagonal to it, one of the two is added to the
    // valley: the brighter for a bright crease, the darker for a dark one. Refused voxels are not
    // added. Once k itself is taken, its remaining partners need no look.
    for (int k = 0; k < 26; ++k) {
      if (class_[k] != -2) continue;
      for (int i = 0; i < 8 && kConnect8[k][i] >= 0; ++i) {
        const int h = kConnect8[k][i];
        if (class_[h] >= 0) continue;
        int chosen = h;
        if (resp_[h] == kRefused3) {
          chosen = k;
        } else if (resp_[k] != kRefused3) {
          const int gk = grey_at(x, y, z, k), gh = grey_at(x, y, z, h);
          if (kind_.side ? gk > gh : gk < gh) chosen = k;
        }
        if (resp_[chosen] != kRefused3) {
          const int32_t r = resp_[chosen];
          resp_[chosen] = (r >= 1 && r <= 4096) || r < -4095 ? 1 : 4097;
          class_[chosen] = 2;
          dir_[chosen] = direction;
        }
        if (chosen == k) break;
      }
    }
  }

  const voxel_lookup& v_;
  int64_t limit_;
  std::vector<voxel16>& queue_;
  path_kind kind_{};
  int last_axis_ = 0;
  int32_t resp_[26] = {};
  int class_[26] = {};
  vec3_t dir_[26];
  std::vector<saved_voxel> visited_;
  std::vector<voxel16> ends_;
  std::vector<int> flood_stack_;
};

// The grey-value part of a voxel's strength, from its 3x3x3 neighbourhood
// (second derivatives and gradient, times 4 as the strength scales them).
// The derivatives are the binomially smoothed face differences of the
// geometry helpers, summed here in integers: with 1-2-1 weights over 8-bit
// values every partial sum of those helpers is a multiple of 1/16 below 256,
// which a double holds exactly, so both give the same bits.
voxel_measure measure(const uint8_t* const* frames, const volume_size& size, int32_t x, int32_t y,
                      int32_t z) {
  const size_t w = static_cast<size_t>(size.width);
  const size_t at = static_cast<size_t>(y) * w + x;
  // g[k][j][i]: grey at (x + i - 1, y + j - 1, z + k - 1).
  int g[3][3][3];
  for (int k = 0; k < 3; ++k) {
    // Reads one voxel to each side in all three axes, so the position must not lie on the border.
    const uint8_t* p = frames[z - 1 + k] + (at - w - 1);
    for (int j = 0; j < 3; ++j, p += w)
      for (int i = 0; i < 3; ++i) g[k][j][i] = p[i];
  }
  constexpr int kW[3] = {1, 2, 1};
  // Weighted face sums (16 times the face means) across x, y and z, and the
  // corner sums of the cross derivatives.
  int fx[3] = {0, 0, 0}, fy[3] = {0, 0, 0}, fz[3] = {0, 0, 0};
  int xy = 0, yz = 0, xz = 0;
  for (int k = 0; k < 3; ++k)
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i < 3; ++i) {
        fx[i] += kW[j] * kW[k] * g[k][j][i];
        fy[j] += kW[i] * kW[k] * g[k][j][i];
        fz[k] += kW[i] * kW[j] * g[k][j][i];
      }
  for (int l = 0; l < 3; ++l) {
    xy += kW[l] * (g[l][2][2] + g[l][0][0] - g[l][2][0] - g[l][0][2]);
    yz += kW[l] * (g[2][2][l] + g[0][0][l] - g[2][0][l] - g[0][2][l]);
    xz += kW[l] * (g[2][l][2] + g[0][l][0] - g[2][l][0] - g[0][l][2]);
  }
  // Gradient (S2 - S0) / 32 and second derivatives S / 16, times 4.
  const vec3_t grad{(fx[2] - fx[0]) / 8.0, (fy[2] - fy[0]) / 8.0, (fz[2] - fz[0]) / 8.0};
  const vec3_t diagonal{(fx[0] + fx[2] - 2 * fx[1]) / 4.0, (fy[0] + fy[2] - 2 * fy[1]) / 4.0,
                        (fz[0] + fz[2] - 2 * fz[1]) / 4.0};
  const vec3_t off{xy / 4.0, yz / 4.0, xz / 4.0};
  double lambda[3];
  vec3_t e1, e2, e3;
  eigen_symmetric_3x3(lambda, diagonal, off, e1, e2, e3);
  return {lambda[0], e1, vec3_dot(grad, e1), vec3_dot(grad, e2), vec3_dot(grad, e3)};
}

int32_t measured_strength(const voxel_lookup& v, int16_t x, int16_t y, int16_t z,
                          const vec3_t& reference, int32_t mode, bool ridge, bool h, uint8_t& s,
                          vec3_t* direction) {
  const volume_size& size = v.size;
  const size_t index = size.index(x, y, z);
  // The measurement depends on the grey values alone, not on mode, side or reference, so one
  // cached entry serves both path kinds.
  const voxel_measure* cached = v.cache ? v.cache->find(index, x, y, z) : nullptr;
  voxel_measure fresh;
  if (!cached) {
    fresh = measure(v.frames, size, x, y, z);
    if (v.cache) v.cache->put(index, x, y, z, fresh);
    cached = &fresh;
  }
  const voxel_measure& mv = *cached;
  const vec3_t e1 = mv.e1;
  const double sigma = ridge ? -1.0 : 1.0;
  const double slope = 0.9 * 2 * std::fabs(mv.ge1);
  // Curvature across the structure less 1.8 times the slope along the same axis: on the flank of
  // an edge the slope wins and no line is found. For a bright line with lambda0 = -20 and ge1 = 5
  // this is 20 - 9 = 11.
  const double m = sigma * mv.lambda0 - slope;
  if (m <= 0) {
    // This verdict does not involve the reference, so it can be kept in the state. The rejections
    // below, which yield 0, are not recorded because another reference may decide otherwise.
    if (mode == -1) s |= kNotValley;
    if (mode == 1) s |= kNotRidge;
  }
  int64_t result;
  if (m > 0) {
    const bool has_reference = reference.x != 0 || reference.y != 0 || reference.z != 0;
    const double q = std::fabs(vec3_dot(reference, e1));
    // For unit vectors 0.906 is a turn of about 25 degrees. The absolute value is used because an
    // axis has no sign.
    if (has_reference && q < 0.906) {
      result = 0;
    } else {
      double limit = 2 * (slope + m);
      if (!h && sigma > 0 && q >= 0.906) {
        // A dark crease inside the band that keeps its direction is allowed more slope along the
        // other axes: the factor rises from 2 at q = 0.906 to 6 at q = 1.
        const double t = (q - 0.906) / 0.094;
        limit = (slope + m) * (4 * t * t + 2);
      }
      if (2 * std::fabs(mv.ge2) > limit || 2 * std::fabs(mv.ge3) > limit)
        result = 0;
      else
        result = static_cast<int64_t>(std::ceil(m));
    }
  } else {
    result = static_cast<int64_t>(std::ceil(m)) - 1;
  }
  if (direction) *direction = e1;
  // Clamping before the shift by 4096 keeps strong values from running into the neighbouring range
  // or the special codes.
  result = std::clamp<int64_t>(result, -4095, 4095);
  if (result > 0 && h) result += 4096;
  if (result <= 0 && !h) result -= 4096;
  return static_cast<int32_t>(result);
}

}  // namespace

int32_t line_strength_3d(const voxel_lookup& v, int16_t x, int16_t y, int16_t z,
                         const vec3_t& reference, int32_t mode, bool ridge, vec3_t* direction) {
  return strength(v, x, y, z, reference, mode, ridge, direction);
}

int64_t path_step_limit(int32_t gap) {
  // Path mode uses the gap as a limit on visited voxels, not as a distance: a gap of 5 allows 200.
  // A gap of 50 is in effect unlimited.
  if (gap == 50) return 2000000000;
  return 8 * static_cast<int64_t>(gap) * gap;
}

int32_t line_strength_3d(uint8_t* state, const uint8_t* const* frames, const volume_size& size,
                         const threshold_band& band, int16_t x, int16_t y, int16_t z,
                         const vec3_t& reference, int32_t mode, bool ridge, vec3_t* direction) {
  return line_strength_3d(voxel_lookup{state, frames, size, band}, x, y, z, reference, mode, ridge,
                          direction);
}

void join_gaps_3d(uint8_t* state, const uint8_t* const* frames, const volume_size& size,
                  const threshold_band& band, const segment_settings& settings, int32_t gap,
                  int16_t x, int16_t y, int16_t z, std::vector<voxel16>& queue) {
  join_gaps_3d(voxel_lookup{state, frames, size, band}, settings, gap, x, y, z, queue);
}

void join_gaps_3d(const voxel_lookup& v, const segment_settings& settings, int32_t gap, int16_t x,
                  int16_t y, int16_t z, std::vector<voxel16>& queue) {
  const volume_size& size = v.size;
  if (gap < 1 || !size.contains(x, y, z)) return;
  if (!settings.ridges && !settings.valleys) {
    join_plain(v, gap, x, y, z, queue);
    return;
  }
  // The paths look at all 26 neighbours, so border voxels are turned away here; plain joining,
  // handled above, checks positions itself and accepts them.
  if (x < 1 || y < 1 || z < 1 || x > size.width - 2 || y > size.height - 2 || z > size.depth - 2)
    return;
  // The voxel's own measurement and, when its valley verdict is still open,
  // its remembered valley scan are asked for at once.
  if (v.cache) v.cache->fetch_ahead(x, y, z);
  // The same order as in strength(): a voxel with the failed valley verdict and no end bit never
  // gets as far as the remembered scan, so fetching it would be wasted.
  const uint8_t s = v.at(x, y, z);
  if (v.quiet && settings.valleys && ((s & kPathEnd) || !(s & kNotValley)))
    v.quiet->fetch_ahead(size.index(x, y, z));
  const bool side =
      nearer_low_threshold(v.grey(x, y, z), v.band.low_threshold(), v.band.high_threshold());
  path_tracer tracer(v, path_step_limit(gap), queue);
  if (settings.ridges) tracer.ridge_pass(x, y, z, side);
  if (settings.valleys) tracer.valley_pass(x, y, z, side);
}

}  // namespace grassfire
