// Frame correlation: how far the image content moved between two frames,
// found by comparing strips of pixels at shifts of up to 25 pixels, and the
// in-plane correction of the newer frame's pose that follows from it.
#include <wx/log.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "registry/resource_table.h"
#include "segmentation/image_correlation.h"

namespace {

constexpr int kShifts = 51;      // shift indices 0..50 stand for -25..+25 pixels
constexpr int kNoShift = 25;
constexpr int kStrips = 20;
constexpr float kCutOff = -1e31f;  // a score the search did not reach

// The pixels of a record, or null when it has none of the full size.
const uint8_t* pixels_of(const correlation_frame_t& r, size_t size) {
  const uint8_t* p = frame_image_t::display_data(r.image);
  if (!p || r.image->size < 0 || static_cast<size_t>(r.image->size) < size) return nullptr;
  return p;
}

// Scores of the 51 shift indices, computed outward from start (no shift
// unless an estimate says otherwise), the positive side first; each side
// stops once the score falls. Indices not reached score kCutOff.
template <class Score>
void shift_search(float* scores, int start, Score score) {
  std::fill(scores, scores + kShifts, kCutOff);
  for (int d = start; d < kShifts; ++d) {
    if (d >= start + 2 && scores[d - 2] > scores[d - 1]) break;
    scores[d] = score(d);
  }
  for (int d = start - 1; d >= 0; --d) {
    if (d <= start - 2 && scores[d + 2] > scores[d + 1]) break;
    scores[d] = score(d);
  }
}

// The score of a block of rows x n columns of a, from (a_col, a_row), against
// the block of b from (b_col, b_row).
float block_score(const uint8_t* a, const uint8_t* b, int32_t width, int32_t a_col, int32_t a_row, int32_t b_col,
                  int32_t b_row, int32_t n, int32_t rows, bool masked) {
  if (n <= 0 || rows <= 0) return 0.0f;
  float sum = 0.0f;
  int64_t count = 0;
  for (int32_t r = 0; r < rows; ++r) {
    int32_t row_sum = 0, row_count = 0;
    row_pair_score(a + static_cast<size_t>(a_row + r) * width + a_col,
                   b + static_cast<size_t>(b_row + r) * width + b_col, n, masked, row_sum, row_count);
    sum += static_cast<float>(row_sum);
    count += row_count;
  }
  return count ? sum / static_cast<float>(count) : 0.0f;
}

// The peak of a shift search: the equiangular fit, except that a perfect
// match (every counted pair equal, the best score there is) is that shift
// exactly. Identical content would otherwise move by a fraction of a pixel,
// since its two flanks differ by the pixels at the edges of the block.
float search_peak(const float* scores) {
  const float position = image_correlation::find_peak(scores, kShifts);
  if (position == 0.0f) return 0.0f;
  const float* best = std::max_element(scores, scores + kShifts);
  return *best == -1.0f ? static_cast<float>(best - scores) : position;
}

// Pixel pairs compared per shift pair by the whole-frame comparisons.
constexpr int64_t kJointPairs = 16384;
// A movement counts as found when its score stands above the typical
// score by at least this part of the typical mismatch: about the
// correlation of frames whose content lines up. Frames moved beyond the
// range, or unrelated, come to a few hundredths.
constexpr float kLeastContrast = 0.2f;
// Turns of the alternating x and y measurement at most.
constexpr int kRounds = 4;

int nearest_index(float position) {
  return std::min(std::max(static_cast<int>(std::lround(position)), 0), kShifts - 1);
}

// The comparison of whole frames at a shift pair (dx, dy): previous pixel
// (c + 25, r + 25) against current pixel (c + dx, r + dy), over the region
// that every pair within the range can compare. Every step-th row is taken,
// whole rows so that the pair loop stays vector code, about kJointPairs
// pairs in all.
struct joint_region_t {
  const uint8_t* a = nullptr;
  const uint8_t* b = nullptr;
  int32_t width = 0, n = 0, rows = 0, step = 1;
  bool masked = false;

  joint_region_t(const uint8_t* a_, const uint8_t* b_, int32_t W, int32_t H, bool masked_)
      : a(a_), b(b_), width(W), n(W - (kShifts - 1)), rows(H - (kShifts - 1)), masked(masked_) {
    if (usable())
      step = static_cast<int32_t>(
          std::max<int64_t>(1, (static_cast<int64_t>(n) * rows + kJointPairs - 1) / kJointPairs));
  }
  bool usable() const { return n > 0 && rows > 0; }
  // The pixel-pair score; 0 when no pair counted.
  float score(int dx, int dy) const {
    float sum = 0.0f;
    int64_t count = 0;
    for (int32_t r = 0; r < rows; r += step) {
      int32_t row_sum = 0, row_count = 0;
      row_pair_score(a + static_cast<size_t>(r + kNoShift) * width + kNoShift,
                     b + static_cast<size_t>(r + dy) * width + dx, n, masked, row_sum, row_count);
      sum += static_cast<float>(row_sum);
      count += row_count;
    }
    return count ? sum / static_cast<float>(count) : 0.0f;
  }
  // Whether the score at (dx, dy) stands above typical, a negative mean
  // mismatch, by at least kLeastContrast of it.
  static bool stands_out(float best, float typical) {
    return best != 0.0f && typical != 0.0f && best - typical >= kLeastContrast * -typical;
  }
  // Whether (dx, dy) matches clearly better than shifts 12 pixels away
  // from it: what a movement the separate searches found must show.
  bool clearly_better(int dx, int dy) const {
    float around[8];
    int k = 0;
    for (int ey = -1; ey <= 1; ++ey)
      for (int ex = -1; ex <= 1; ++ex) {
        if (!ex && !ey) continue;
        const int x = std::min(std::max(dx + 12 * ex, 0), kShifts - 1);
        const int y = std::min(std::max(dy + 12 * ey, 0), kShifts - 1);
        around[k++] = score(x, y);
      }
    std::nth_element(around, around + 4, around + 8);
    return stands_out(score(dx, dy), around[4]);
  }
};

// A whole-pixel movement of the content found over all 51 x 51 shift pairs
// at once: none when the best pair lies on the edge of the range or does
// not stand out from the typical (median) pair; unavailable when no pair
// counted.
struct joint_peak_t {
  enum { found, none, unavailable } kind = unavailable;
  int dx = kNoShift, dy = kNoShift;  // shift indices
};

joint_peak_t joint_search(const joint_region_t& region) {
  joint_peak_t out;
  if (!region.usable()) return out;
  std::vector<float> scores;
  scores.reserve(kShifts * kShifts);
  float best = 0.0f;
  for (int dy = 0; dy < kShifts; ++dy)
    for (int dx = 0; dx < kShifts; ++dx) {
      const float score = region.score(dx, dy);
      if (score == 0.0f) continue;
      if (scores.empty() || score > best) {
        best = score;
        out.dx = dx;
        out.dy = dy;
      }
      scores.push_back(score);
    }
  if (scores.empty()) return out;
  const auto middle = scores.begin() + static_cast<std::ptrdiff_t>(scores.size() / 2);
  std::nth_element(scores.begin(), middle, scores.end());
  const bool edge = out.dx == 0 || out.dx == kShifts - 1 || out.dy == 0 || out.dy == kShifts - 1;
  out.kind = !edge && joint_region_t::stands_out(best, *middle) ? joint_peak_t::found : joint_peak_t::none;
  return out;
}

// The x offsets of the 20 strips, each searched outward from dx with the
// current frame's rows moved by dy - 25, and the robust line through them
// read at strip 10 (a shift index). False when fewer than two strips agree.
bool strips_in_x(const uint8_t* a, const uint8_t* b, int32_t W, int32_t H, int dx, int dy, bool masked,
                 float& at_centre) {
  const int32_t h = H / kStrips, oy = dy - kNoShift;
  float offset[kStrips];
  float scores[kShifts];
  for (int i = 0; i < kStrips; ++i) {
    // The strip's rows whose partner row lies inside the current frame.
    const int32_t r0 = std::max(i * h, -oy), r1 = std::min((i + 1) * h, H - oy);
    shift_search(scores, dx, [&](int d) {
      return block_score(a, b, W, kNoShift, r0, d, r0 + oy, W - 51, r1 - r0, masked);
    });
    offset[i] = search_peak(scores);
  }
  // The line through two strips that the most strips agree with.
  int best_count = 0;
  float best_residual = 0.0f;
  int best_j = -1, best_k = -1;
  for (int j = 0; j < kStrips; ++j) {
    if (offset[j] == 0.0f) continue;
    for (int k = j + 1; k < kStrips; ++k) {
      if (offset[k] == 0.0f) continue;
      const float slope = (offset[k] - offset[j]) / static_cast<float>(k - j);
      int count = 0;
      float largest = 0.0f;
      for (int m = 0; m < kStrips; ++m) {
        if (offset[m] == 0.0f) continue;
        const float r = std::fabs(offset[m] - (offset[j] + slope * static_cast<float>(m - j)));
        if (r < 0.5f) {
          ++count;
          largest = std::max(largest, r);
        }
      }
      if (count > best_count || (count == best_count && count > 0 && largest < best_residual)) {
        best_count = count;
        best_residual = largest;
        best_j = j;
        best_k = k;
      }
    }
  }
  if (best_count < 2) return false;
  // Least-squares line through the inliers, read at strip 10.
  const float slope = (offset[best_k] - offset[best_j]) / static_cast<float>(best_k - best_j);
  float sm = 0, so = 0, smo = 0, smm = 0;
  int N = 0;
  for (int m = 0; m < kStrips; ++m) {
    if (offset[m] == 0.0f) continue;
    if (!(std::fabs(offset[m] - (offset[best_j] + slope * static_cast<float>(m - best_j))) < 0.5f)) continue;
    const float fm = static_cast<float>(m);
    sm += fm;
    so += offset[m];
    smo += fm * offset[m];
    smm += fm * fm;
    ++N;
  }
  const float fn = static_cast<float>(N);
  const float bb = (smo - so * sm / fn) / (smm - sm * sm / fn);
  const float aa = (so - bb * sm) / fn;
  at_centre = 10.0f * bb + aa;
  return std::isfinite(at_centre);
}

// The y shift (a shift index, 0 when no peak) of the whole image searched
// outward from dy, with the current frame's columns moved by dx - 25.
float search_in_y(const uint8_t* a, const uint8_t* b, int32_t W, int32_t H, int dx, int dy, bool masked) {
  const int32_t ox = dx - kNoShift, c0 = std::max(0, -ox), n = W - std::abs(ox);
  float scores[kShifts];
  shift_search(scores, dy, [&](int d) { return block_score(a, b, W, c0, kNoShift, c0 + ox, d, n, H - 51, masked); });
  return search_peak(scores);
}

// The x and y measurements (shift indices), each made with the other axis
// moved by its latest estimate, in turns from (dx, dy) until they agree.
struct measured_t {
  bool x_ok = false, y_ok = false;
  float x = 0.0f, y = 0.0f;
};

measured_t measure_shift(const uint8_t* a, const uint8_t* b, int32_t W, int32_t H, int dx, int dy, bool masked) {
  measured_t m;
  for (int round = 0; round < kRounds; ++round) {
    m.x_ok = strips_in_x(a, b, W, H, dx, dy, masked, m.x);
    const int nx = m.x_ok ? nearest_index(m.x) : dx;
    m.y = search_in_y(a, b, W, H, nx, dy, masked);
    m.y_ok = m.y != 0.0f;
    const int ny = m.y_ok ? nearest_index(m.y) : dy;
    // y was measured at this x; they agree once x was measured at this y.
    if (ny == dy) break;
    dx = nx;
    dy = ny;
  }
  return m;
}

// The in-plane coordinates (pixels) where a world point, carried along n,
// meets the plane of pose.
vec2_t onto_plane(const vec3_t& world, const vec3_t& n, const matrix4_t& pose, double x_scale, double y_scale) {
  const vec3_t hit = line_plane_intersection(world, n, pose);
  return {hit.x / x_scale, hit.y / y_scale};
}

}  // namespace

void row_pair_score(const uint8_t* a, const uint8_t* b, int32_t n, bool masked, int32_t& sum, int32_t& count) {
  int32_t s = 0;
  if (!masked) {
    int32_t i = 0;
    // Blocks of a fixed length, which the compiler turns into vector code.
    for (; i + 32 <= n; i += 32) {
      int32_t block = 0;
      for (int j = 0; j < 32; ++j) {
        const int32_t d = int32_t(a[i + j]) - int32_t(b[i + j]);
        block += d * d;
      }
      s += block;
    }
    for (; i < n; ++i) {
      const int32_t d = int32_t(a[i]) - int32_t(b[i]);
      s += d * d;
    }
    sum = -(s + n);
    count = n;
    return;
  }
  int32_t c = 0;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t d = int32_t(a[i]) - int32_t(b[i]);
    const int32_t use = (a[i] != 0) & (b[i] != 0);
    s += use * (d * d + 1);
    c += use;
  }
  sum = -s;
  count = c;
}

float image_correlation::find_peak(const float* s, int n) {
  if (n <= 0) return 0.0f;
  for (int i = 0; i < n; ++i)
    if (s[i] == 0.0f) return 0.0f;
  int m = 0;
  for (int i = 1; i < n; ++i)
    if (s[i] > s[m]) m = i;
  if (m == 0 || m == n - 1) return 0.0f;
  const float M = s[m], L = s[m - 1], R = s[m + 1];
  if (L == R) return static_cast<float>(m);
  // Equiangular fit: the steeper flank mirrored through the other neighbour.
  if (L > R) {
    const float ratio = (M - L) / (M - R);
    return static_cast<float>((m - 1) + (double(ratio) + 1.0) / 2.0);
  }
  const float ratio = (M - R) / (M - L);
  return static_cast<float>((m + 1) - (double(ratio) + 1.0) / 2.0);
}

void image_correlation::correlate() {
  if (previous < 0 || current < 0 || static_cast<size_t>(current) >= pending.size() ||
      static_cast<size_t>(previous) >= pending.size())
    return;
  const resource_table_t& t = *resource_table;
  const int32_t W = t.RES_BUF_WIDTH->read(), H = t.RES_BUF_HEIGHT->read();
  const bool masked = t.RES_MASKED_DATA->read() != 0;
  correlation_frame_t& P = pending[static_cast<size_t>(previous)];
  correlation_frame_t& Q = pending[static_cast<size_t>(current)];

  // The in-plane motion the recorded positions imply, P's pixel points
  // carried onto Q's plane.
  const vec3_t n = vec3_normalise(matrix4_get_z_axis(P.corrected_pose) + matrix4_get_z_axis(Q.corrected_pose));
  vec3_t w00, w01, w10;
  matrix4_transform_point(w00, P.recorded_pose, vec3_t{0, 0, 0});
  matrix4_transform_point(w01, P.recorded_pose, vec3_t{0, y_scale, 0});
  matrix4_transform_point(w10, P.recorded_pose, vec3_t{x_scale, 0, 0});
  const vec2_t q00 = onto_plane(w00, n, Q.recorded_pose, x_scale, y_scale);
  const vec2_t q01 = onto_plane(w01, n, Q.recorded_pose, x_scale, y_scale);
  const vec2_t q10 = onto_plane(w10, n, Q.recorded_pose, x_scale, y_scale);
  const float theta = static_cast<float>(
      (std::atan(-(q01.x - q00.x) / (q01.y - q00.y)) + std::atan((q10.y - q00.y) / (q10.x - q00.x))) / 2.0);
  const float p0x = static_cast<float>(q00.x * x_scale), p0y = static_cast<float>(q00.y * y_scale);
  const double hW = W * x_scale / 2.0, hH = H * y_scale / 2.0;

  const size_t size = static_cast<size_t>(std::max(W, 0)) * static_cast<size_t>(std::max(H, 0));
  const uint8_t* a = pixels_of(P, size);
  const uint8_t* b = pixels_of(Q, size);

  // The movement in x (strips, read on their robust line at strip 10) and
  // in y (the whole image) are each measured with the other axis moved by
  // the latest estimate of it, in turns until the two agree: on a texture
  // that is unlike itself a few pixels away, as speckle is, a search along
  // one axis cannot see a movement that also runs along the other. The
  // turns start from no movement; when what they find does not clearly
  // match better than its surroundings, the whole frames are compared at
  // every shift pair of the range to start them again, and when that finds
  // no movement within the range neither axis is corrected.
  bool x_ok = false, y_ok = false;
  double Sx = 0.0, Sy = 0.0;
  if (a && b) {
    measured_t m = measure_shift(a, b, W, H, kNoShift, kNoShift, masked);
    const joint_region_t region(a, b, W, H, masked);
    if (region.usable() &&
        !(m.x_ok && m.y_ok && region.clearly_better(nearest_index(m.x), nearest_index(m.y)))) {
      const joint_peak_t start = joint_search(region);
      if (start.kind == joint_peak_t::found)
        m = measure_shift(a, b, W, H, start.dx, start.dy, masked);
      else if (start.kind == joint_peak_t::none)
        m = measured_t{};
    }
    if (m.x_ok) {
      Sx = -(static_cast<double>(m.x) - kNoShift) * x_scale;
      x_ok = std::isfinite(Sx);
    }
    if (m.y_ok) {
      Sy = -(static_cast<double>(m.y) - kNoShift) * y_scale;
      y_ok = true;
    }
  }
  if (!x_ok) wxLogDebug("Bad x- and roll-correlation for frame %li to %li.", long(previous), long(current));
  if (!y_ok) wxLogDebug("Bad y-correlation for frame %li to %li.", long(previous), long(current));

  // The in-plane correction in Q's frame (cm): translation only.
  const double c = std::cos(static_cast<double>(theta)) - 1.0, s = std::sin(static_cast<double>(theta));
  double X = x_ok ? Sx + p0x - c * hW - s * hH : 0.0;
  double Y = y_ok ? Sy + p0y + s * hW - c * hH : 0.0;
  // Frames whose recorded planes stand edge-on to each other give no
  // in-plane motion to correct against: keep the recorded displacement
  // rather than write a pose that is not a number.
  if (!std::isfinite(X)) X = 0.0;
  if (!std::isfinite(Y)) Y = 0.0;

  // The pose, and the drift carried into the next pair.
  matrix4_t& drift = correct_pressure ? pressure_drift : position_drift;
  matrix4_t C, DR, DRC, inverse, next;
  matrix4_translation(C, X, Y, 0.0);
  matrix4_multiply(drift, DR, Q.recorded_pose);
  matrix4_multiply(DR, Q.corrected_pose, C);
  matrix4_t probe;
  matrix4_multiply(Q.corrected_pose, probe, calibration_inverse);
  double v[6];
  matrix4_to_position(probe, v[0], v[1], v[2], v[3], v[4], v[5]);
  for (int i = 0; i < 6; ++i) Q.corrected_position[i] = static_cast<float>(v[i]);
  matrix4_rigid_inverse(Q.recorded_pose, inverse);
  if (correct_pressure) {
    Q.y_shift = static_cast<float>(Y / y_scale);
    matrix4_t Cx;
    matrix4_translation(Cx, X, 0.0, 0.0);
    matrix4_multiply(DR, DRC, Cx);
  } else {
    DRC = Q.corrected_pose;
  }
  matrix4_multiply(DRC, next, inverse);
  drift = next;
}
