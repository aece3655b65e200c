/*
 * Grows a thresholded region in a state image of one byte a pixel, cleans it up and turns it into
 * contours. The entry points differ only in where growth starts and whether the grown region is
 * handed back; they all end in the segment_region that takes seeds. It marks pixels through grow
 * or a plain threshold test, reduces the codes to 2 and 0, and runs the topological analysis
 * inside the region's widened box. Only then does traced_region extract the boundaries. A
 * frame_work carries the image, band, settings and state through the growth, and its next pointer
 * is set only while grow runs.
 */
#include "segmentation/grassfire.h"

#include <wx/log.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#include "registry/resource_table.h"
#include "segmentation/grassfire_work.h"

namespace grassfire {

namespace {

constexpr double kRoot2 = 1.4142135623730951;
constexpr double kRoot3 = 1.7320508075688772;

}  // namespace

const int16_t neighbours_2d[8][2] = {{0, 1},  {1, 1},   {1, 0},  {1, -1},
                                     {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}};
// Entries pair with neighbours_2d by index: even ones are straight steps, odd ones diagonal.
// Reordering one table means reordering the other.
const double neighbour_distances_2d[8] = {1, kRoot2, 1, kRoot2, 1, kRoot2, 1, kRoot2};

const int16_t neighbours_3d[26][3] = {
    {0, 1, -1},  {1, 1, -1},  {1, 0, -1},  {1, -1, -1}, {0, -1, -1}, {-1, -1, -1}, {-1, 0, -1},
    {-1, 1, -1}, {0, 0, -1},  {0, 1, 0},   {1, 1, 0},   {1, 0, 0},   {1, -1, 0},   {0, -1, 1},
    {-1, -1, 1}, {-1, 0, 1},  {-1, 1, 1},  {0, 1, 1},   {1, 1, 1},   {1, 0, 1},    {1, -1, 1},
    {0, 0, 1},   {0, -1, 0},  {-1, -1, 0}, {-1, 0, 0},  {-1, 1, 0}};

// Each length follows from how many offsets of the same entry in neighbours_3d are nonzero: entry
// 0, (0, 1, -1), has two, so root 2; entry 1, (1, 1, -1), has three, so root 3.
const double neighbour_distances_3d[26] = {
    kRoot2, kRoot3, kRoot2, kRoot3, kRoot2, kRoot3, kRoot2, kRoot3, 1, 1, kRoot2, 1, kRoot2,
    kRoot2, kRoot3, kRoot2, kRoot3, kRoot2, kRoot3, kRoot2, kRoot3, 1, 1, kRoot2, 1, kRoot2};

segment_settings segment_settings::from_resources() {
  const resource_table_t& t = *resource_table;
  segment_settings s;
  s.connected = t.RES_SEGMENT_CONNECTED->read();
  s.ridges = t.RES_SEGMENT_RIDGES->read();
  s.valleys = t.RES_SEGMENT_VALLEYS->read();
  s.range_mm = t.RES_SEGMENT_RANGE->read();
  s.xscale = t.RES_XSCALE->read();
  s.yscale = t.RES_YSCALE->read();
  s.type = t.RES_SEGMENT_TYPE->read();
  s.concavity = t.RES_CONCAVITY_STRENGTH->read();
  s.doppler = t.RES_BUF_DOPPLER->read();
  return s;
}

// A tie counts as low: with lo 100 and hi 200, v 150 is 50 from both and gives true, 151 gives
// false.
bool nearer_low_threshold(int32_t v, int32_t lo, int32_t hi) {
  if (hi == 0) return v <= lo;
  if (lo == 0) return v >= hi;
  return std::abs(lo - v) <= std::abs(hi - v);
}

namespace {

// One direction of a gap probe: true when a passing or reached pixel lies
// within the gap before an excluded value.
bool probe_direction(const frame_work& w, int32_t x, int32_t y, int sx, int sy, bool diagonal) {
  for (int32_t k = 1; k <= w.gap; ++k) {
    int32_t px, py;
    if (diagonal) {
      // Diagonal steps are measured in length, not in pixels, so a gap reaches equally far in
      // every direction. From x = 10 going up, k = 1 and 2 both land on 11 and k = 3 on 12.
      const double d = k * 0.70710678;
      px = static_cast<int32_t>(x + sx * d + 0.5);
      py = static_cast<int32_t>(y + sy * d + 0.5);
    } else {
      px = x + sx * k;
      py = y + sy * k;
    }
    if (!w.inside(px, py)) continue;
    if (w.band.excluded(w.grey(px, py))) return false;
    // Pixels already taken in count as well as passing ones, so a failing pixel joined earlier can
    // support the next join.
    if (w.passes(px, py) || w.at(px, py) != kOutside) return true;
  }
  return false;
}

// Takes in a failing pixel with passing pixels within the gap on both sides
// along a column, a row or a diagonal.
void join_gap(const frame_work& w, int32_t x, int32_t y) {
  static const int axes[4][2] = {{0, 1}, {1, 0}, {1, 1}, {1, -1}};
  for (int a = 0; a < 4; ++a) {
    const int sx = axes[a][0], sy = axes[a][1];
    const bool diagonal = sx != 0 && sy != 0;
    // Both sides must answer; with one side enough, the region would swell outwards by the gap all
    // along its border.
    if (probe_direction(w, x, y, sx, sy, diagonal) && probe_direction(w, x, y, -sx, -sy, diagonal)) {
      w.queue(x, y);
      return;
    }
  }
}

void try_add_pixel(const frame_work& w, int32_t x, int32_t y) {
  // A pixel already reached is left alone, which keeps the growth from circling back over itself.
  if (w.at(x, y) != kOutside) return;
  if (w.passes(x, y)) {
    w.queue(x, y);
    return;
  }
  // Excluded values are refused before any gap handling, so neither line following nor joining
  // starts from them.
  if (w.band.excluded(w.grey(x, y))) return;
  const segment_settings& s = w.settings;
  if (w.gap >= 1 && (s.ridges || s.valleys)) {
    follow_lines(w, x, y);
    return;
  }
  if (w.gap >= 1) join_gap(w, x, y);
}

// The next pixel after (x, y) in raster order that holds 0 and passes; false
// at the end of the frame.
bool next_seed(const frame_work& w, int32_t& x, int32_t& y) {
  // Starting one past (x, y) lets the caller pass (-1, 0) to begin at pixel 0. The index is 64-bit
  // because it covers the whole frame.
  int64_t i = static_cast<int64_t>(y) * w.width + x + 1;
  const int64_t n = static_cast<int64_t>(w.width) * w.height;
  for (; i < n; ++i) {
    const int32_t cx = static_cast<int32_t>(i % w.width), cy = static_cast<int32_t>(i / w.width);
    if (w.state[i] == kOutside && w.passes(cx, cy)) {
      x = cx;
      y = cy;
      return true;
    }
  }
  return false;
}

// Grows from the seed pixel, or with seeds (one byte a pixel) from every
// passing pixel it marks, the range then measured from the seed pixel.
void grow(frame_work& w, int32_t seed_x, int32_t seed_y, const uint8_t* seeds) {
  const segment_settings& s = w.settings;
  const bool diagonal = s.ridges || s.valleys;
  // Millimetres become centimetres to match xscale and yscale: 5 mm gives 0.5, which at 0.01 cm a
  // pixel is 50 pixels.
  const double range = s.range_mm / 10.0;
  const double range2 = range * range;
  // Without a seed the growth starts from the first passing pixel; the range
  // is then measured from there.
  const bool unseeded = seed_x == -1 && !seeds;
  // With a click but "connected" off, the scan starts at the frame's top left while the range is
  // still measured from the click. Only an unseeded run moves the range's centre to the first
  // pixel found.
  const bool scan = !seeds && (!s.connected || unseeded);
  int32_t sx = seed_x, sy = seed_y;
  if (scan) {
    sx = -1;
    sy = 0;
    if (!next_seed(w, sx, sy)) return;
    if (unseeded) {
      seed_x = sx;
      seed_y = sy;
    }
  }
  std::vector<pixel16> current, next;
  // The swaps below exchange the vectors' contents, not the objects, so this pointer keeps naming
  // the list being filled.
  w.next = &next;
  if (seeds) {
    for (int32_t y = 0; y < w.height; ++y)
      for (int32_t x = 0; x < w.width; ++x)
        if (seeds[static_cast<size_t>(y) * w.width + x] && w.at(x, y) == kOutside && w.passes(x, y))
          w.queue(x, y);
  } else {
    w.queue(sx, sy);
  }
  std::swap(current, next);
  // Each pass handles one generation of the front, while the pixels it reaches collect in next for
  // the following pass.
  while (!current.empty()) {
    for (const pixel16 p : current) {
      const int32_t x = p.x, y = p.y;
      if (range2 > 0.0) {
        const double dx = (x - seed_x) * s.xscale, dy = (y - seed_y) * s.yscale;
        if (dx * dx + dy * dy > range2) {
          // A pixel beyond the range was queued by a neighbour; it is given back here and its own
          // neighbours are not tried, which stops the growth there.
          w.at(x, y) = kOutside;
          continue;
        }
      }
      if (y > 0) try_add_pixel(w, x, y - 1);
      if (x > 0) try_add_pixel(w, x - 1, y);
      if (x < w.width - 1) try_add_pixel(w, x + 1, y);
      if (y < w.height - 1) try_add_pixel(w, x, y + 1);
      if (diagonal) {
        if (x > 0 && y > 0) try_add_pixel(w, x - 1, y - 1);
        if (x < w.width - 1 && y > 0) try_add_pixel(w, x + 1, y - 1);
        if (x > 0 && y < w.height - 1) try_add_pixel(w, x - 1, y + 1);
        if (x < w.width - 1 && y < w.height - 1) try_add_pixel(w, x + 1, y + 1);
      }
      // The code is checked again because trying the neighbours may have changed it; a pixel that
      // is no longer queued keeps its new code.
      if (w.at(x, y) == kQueued) w.at(x, y) = kInside;
    }
    current.clear();
    std::swap(current, next);
    // The search goes on after (sx, sy) instead of from the frame's start: pixels dropped for
    // range are kOutside again and would otherwise be found without end.
    if (current.empty() && !s.connected && next_seed(w, sx, sy)) {
      w.queue(sx, sy);
      std::swap(current, next);
    }
  }
  w.next = nullptr;
}

bool segment_region(const uint8_t* display, int32_t width, int32_t height, int32_t seed_x,
                    int32_t seed_y, const uint8_t* seeds, int32_t gap, const threshold_band& band,
                    const segment_settings& settings, std::vector<uint8_t>& state,
                    bounds2d& bounds, std::vector<uint8_t>* grown) {
  // Outputs are emptied first, so every early return leaves empty bounds and no grown region.
  bounds = bounds2d{};
  if (grown) grown->clear();
  if (!display || width < 1 || height < 1) return true;
  if (width > kMaxSide || height > kMaxSide) {
    wxLogWarning("A frame of %i x %i pixels is too large to segment (at most %i pixels a side).",
                 width, height, kMaxSide);
    return false;
  }
  const size_t n = static_cast<size_t>(width) * height;
  try {
    state.assign(n, kOutside);
  } catch (const std::bad_alloc&) {
    wxLogWarning("Unable to allocate state image for grassfire algorithm");
    return false;
  }
  frame_work w{display, width, height, band, settings, state.data(), gap};
  const bool seeded = seed_x != -1 && !seeds;
  // A click on a pixel that fails the band is a normal empty result, not a refusal.
  if (seeded && !w.passes(seed_x, seed_y)) return true;

  // When all regions are wanted and there are no gaps to bridge, the threshold test alone decides
  // each pixel and no growth is needed.
  if (seeds || settings.connected || gap > 0) {
    grow(w, seed_x, seed_y, seeds);
  } else {
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x) w.at(x, y) = w.passes(x, y) ? kInside : kOutside;
  }

  // The box starts inside out, so x1 still being -1 after the scan means that no pixel was kept.
  int32_t x0 = width, x1 = -1, y0 = height, y1 = -1;
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = state.data() + static_cast<size_t>(y) * width;
    for (int32_t x = 0; x < width; ++x) {
      // Codes left over from the growth, such as kWall, become 0 here, because the topological
      // analysis expects only 2 and 0.
      if (row[x] != kInside) {
        row[x] = kOutside;
        continue;
      }
      x0 = std::min(x0, x);
      x1 = std::max(x1, x);
      y0 = std::min(y0, y);
      y1 = std::max(y1, y);
    }
  }
  if (x1 < 0) return true;
  // Copied before the analysis rewrites state: when only holes are kept, the body would be gone
  // from the next frame's seeds.
  if (grown) *grown = state;
  // The margin is clipped to the frame: in a width of 100, columns 1 to 97 give bounds 0 to 99.
  bounds.x0 = std::max(0, x0 - 2);
  bounds.x1 = std::min(width - 1, x1 + 2);
  bounds.y0 = std::max(0, y0 - 2);
  bounds.y1 = std::min(height - 1, y1 + 2);
  topological_analysis_2d(state.data(), display, width, height, bounds, band, settings);
  return true;
}

frame_contours_t traced_region(const uint8_t* display, int32_t width, int32_t height,
                               int32_t seed_x, int32_t seed_y, const uint8_t* seeds, int32_t gap,
                               double tolerance, const threshold_band& band,
                               const segment_settings& settings, std::vector<uint8_t>* grown) {
  frame_contours_t result;
  result.frame = -1;
  result.area = -1.0;
  std::vector<uint8_t> state;
  bounds2d bounds;
  if (!segment_region(display, width, height, seed_x, seed_y, seeds, gap, band, settings, state,
                      bounds, grown) ||
      bounds.empty())
    return result;
  // Tracing is 8-connected under the same condition that lets grow take diagonal steps; otherwise
  // regions joined only at corners would be split into separate contours.
  extract_frame_contours(display, state.data(), width, height, 1, &result, tolerance,
                         settings.ridges || settings.valleys, band, settings.doppler);
  return result;
}

}  // namespace

bool segment_region(const uint8_t* display, int32_t width, int32_t height, int32_t seed_x,
                    int32_t seed_y, int32_t gap, const threshold_band& band,
                    const segment_settings& settings, std::vector<uint8_t>& state,
                    bounds2d& bounds) {
  return segment_region(display, width, height, seed_x, seed_y, nullptr, gap, band, settings,
                        state, bounds, nullptr);
}

frame_contours_t segment(const uint8_t* display, int32_t width, int32_t height, int32_t seed_x,
                         int32_t seed_y, int32_t gap, double tolerance,
                         const threshold_band& band, const segment_settings& settings) {
  return traced_region(display, width, height, seed_x, seed_y, nullptr, gap, tolerance, band,
                       settings, nullptr);
}

// seeds must not point into grown, which is cleared before the seeds are read.
frame_contours_t segment_tracked(const uint8_t* display, int32_t width, int32_t height,
                                 const uint8_t* seeds, int32_t seed_x, int32_t seed_y,
                                 int32_t gap, double tolerance, const threshold_band& band,
                                 const segment_settings& settings, std::vector<uint8_t>& grown) {
  return traced_region(display, width, height, seed_x, seed_y, seeds, gap, tolerance, band,
                       settings, &grown);
}

frame_contours_t segment(const uint8_t* display, int32_t seed_x, int32_t seed_y, int32_t gap,
                         double tolerance, const threshold_band& band) {
  const resource_table_t& t = *resource_table;
  // The size comes from the resources, so display must hold a frame of exactly the current
  // buffer's width and height.
  return segment(display, t.RES_BUF_WIDTH->read(), t.RES_BUF_HEIGHT->read(), seed_x, seed_y, gap,
                 tolerance, band, segment_settings::from_resources());
}

}  // namespace grassfire
