// Painting recorded image data onto a surface: each vertex gets the grey
// values met along a short line through it in the direction of its normal.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include <wx/log.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "data/dynabuf.h"
#include "data/steady_ms.h"
#include "data/objects.h"
#include "registry/resource_table.h"
#include "surfaces/surface_interp.h"
#include "surfaces/surface_sources.h"

int64_t compound_progress::now_ms() {
  return steady_ms();
}

namespace {

// More samples per vertex than any depth slider gives; beyond it the depth
// cannot be meant.
constexpr long MAX_SAMPLES = 100000;

// A frame's plane: origin, pixel column and row directions and normal, all
// unit and orthogonal (the frame transforms are rigid).
struct frame_plane {
  vec3_t origin, column, row, normal;
  const uint8_t* pixels = nullptr;
};

// Combination of one vertex's samples: 0 maximum, 2 average of the non-zero
// samples (truncated), anything else minimum.
uint8_t combine(const std::vector<uint8_t>& v, int type) {
  if (type == 0) return *std::max_element(v.begin(), v.end());
  if (type == 2) {
    long sum = 0, n = 0;
    for (uint8_t x : v)
      if (x != 0) sum += x, ++n;
    return n ? uint8_t(sum / n) : 0;
  }
  return *std::min_element(v.begin(), v.end());
}

// The first r < n with the least |z[r] + w dz[r]| below 1e10, or n when
// there is none. Two frames at a time: each lane keeps the first of its
// least, and of the lanes' equal least the lower index wins, as when the
// frames are walked one by one; the sums are the same.
size_t nearest_read(const double* z, const double* dz, size_t n, double w) {
  size_t r = 0;
  double least = 1e10;
  size_t nearest = n;
#if defined(__SSE2__)
  if (n >= 4) {
    const __m128d W = _mm_set1_pd(w), sign = _mm_set1_pd(-0.0);
    __m128d best = _mm_set1_pd(1e10);
    __m128i index = _mm_set1_epi64x(int64_t(n)), at = _mm_set_epi64x(1, 0);
    const __m128i two = _mm_set1_epi64x(2);
    for (; r + 2 <= n; r += 2) {
      const __m128d d =
          _mm_andnot_pd(sign, _mm_add_pd(_mm_loadu_pd(z + r), _mm_mul_pd(W, _mm_loadu_pd(dz + r))));
      const __m128d less = _mm_cmplt_pd(d, best);
      best = _mm_or_pd(_mm_and_pd(less, d), _mm_andnot_pd(less, best));
      const __m128i take = _mm_castpd_si128(less);
      index = _mm_or_si128(_mm_and_si128(take, at), _mm_andnot_si128(take, index));
      at = _mm_add_epi64(at, two);
    }
    double b[2];
    int64_t i[2];
    _mm_storeu_pd(b, best);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(i), index);
    const int lane = (b[1] < b[0] || (b[1] == b[0] && i[1] < i[0])) ? 1 : 0;
    least = b[lane];
    nearest = size_t(i[lane]);
  }
#endif
  for (; r < n; ++r) {
    const double d = std::fabs(z[r] + w * dz[r]);
    if (d < least) least = d, nearest = r;
  }
  return nearest;
}

// Sampling along one vertex's segment from p to q.
//
// Each frame gets an offset t = (origin - g) . normal + g . mean, for a mean
// normal and a centre g. Its distance from a point s is then exactly
// t - s . mean - (s - g) . (normal - mean), so it differs from the difference
// of the offsets by at most |s - g| times how far the normal strays from the
// mean; `bound` adds a margin far above the rounding. With the frames in
// the order of their offsets:
// - a frame can be read only when its offset lies within the depth and the
//   bound of the segment's offsets (the read test needs the plane within the
//   depth of an end, or between the ends), which gives a window of frames;
// - a sample's nearest frame is found by walking outwards from the sample's
//   offset, and the walk stops once the next offset difference exceeds the
//   best distance found by more than the bound: every frame beyond is then
//   strictly farther, so no nearer frame and no equal one is left out, and
//   the first in frame order still wins among equals.
// Where the bound is above the frames' mean spacing the walk would cover
// much of the window; the frames read are then collected in frame order and
// scanned two at a time instead. Which frames are read and the distances
// compared are computed per frame exactly as in a plain loop over all
// frames; only frames the search reaches are computed, and the in-plane feet
// only for frames a sample falls on.
class segment_sampler {
 public:
  segment_sampler(const std::vector<frame_plane>& planes, const vec3_t& centre, double reach,
                  long width, long height, double sx, double sy)
      : centre_(centre), reach_(reach), width_(width), height_(height), sx_(sx), sy_(sy) {
    // A frame placed or turned at no finite place has no finite distance
    // from any point, so it is never the nearest: it is left out.
    auto finite = [](const vec3_t& v) {
      return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
    };
    std::vector<int32_t> placed;
    for (size_t k = 0; k < planes.size(); ++k)
      if (finite(planes[k].origin) && finite(planes[k].normal)) placed.push_back(int32_t(k));
    for (int32_t k : placed) mean_ += planes[size_t(k)].normal;
    mean_ = vec3_normalise(mean_);
    double far = 0.0;
    std::vector<std::pair<double, int32_t>> order;
    for (int32_t k : placed) {
      const frame_plane& f = planes[size_t(k)];
      stray_ = std::max(stray_, vec3_length(f.normal - mean_));
      far = std::max(far, vec3_length(f.origin));
      order.emplace_back(vec3_dot(f.origin - centre, f.normal) + vec3_dot(centre, mean_), k);
    }
    std::sort(order.begin(), order.end());
    slot_of_.assign(planes.size(), -1);
    for (const auto& [offset, k] : order) {
      slot_of_[size_t(k)] = int32_t(planes_.size());
      planes_.push_back(planes[size_t(k)]);
      offset_.push_back(offset);
      frame_.push_back(k);
    }
    margin_ = 1e-9 * (1.0 + far + vec3_length(centre) + reach);
    slots_.resize(planes_.size());
    read_in_.assign(planes.size(), 0);
  }

  void set_segment(const vec3_t& p, const vec3_t& q) {
    ++vertex_;
    p_ = p, q_ = q;
    cp_ = vec3_dot(p, mean_), cq_ = vec3_dot(q, mean_);
    // |s - centre| <= |p - centre| + reach for every point s of the segment.
    const double arm = vec3_length(p - centre_) + reach_;
    bound_ = arm * stray_ + margin_ + 1e-9 * arm;
    lo_ = 0, hi_ = planes_.size();
    const bool finite = std::isfinite(cp_) && std::isfinite(cq_) && std::isfinite(bound_);
    if (finite) {
      lo_ = size_t(std::lower_bound(offset_.begin(), offset_.end(),
                                    std::min(cp_, cq_) - reach_ - bound_) - offset_.begin());
      hi_ = size_t(std::upper_bound(offset_.begin(), offset_.end(),
                                    std::max(cp_, cq_) + reach_ + bound_) - offset_.begin());
    }
    walk_ = finite &&
            (hi_ - lo_ < 2 || double(hi_ - lo_) * bound_ < offset_[hi_ - 1] - offset_[lo_]);
    if (walk_) return;
    // Marked, then gathered in frame order over the span of frames read.
    int32_t first = int32_t(read_in_.size()), last = -1;
    for (size_t j = lo_; j < hi_; ++j)
      if (visit(j).kept) {
        const int32_t k = frame_[j];
        read_in_[size_t(k)] = vertex_, first = std::min(first, k), last = std::max(last, k);
      }
    kept_.clear(), z_.clear(), dz_.clear();
    for (int32_t k = first; k <= last; ++k)
      if (read_in_[size_t(k)] == vertex_) {
        const int32_t j = slot_of_[size_t(k)];
        kept_.push_back(j), z_.push_back(slots_[size_t(j)].z), dz_.push_back(slots_[size_t(j)].dz);
      }
  }

  // The grey at the point a fraction w along the segment: the pixel of the
  // nearest frame read, or of the nearest one that holds the point when that
  // one does not; 0 when none does.
  uint8_t sample(double w) {
    uint8_t value = 0;
    size_t j = walk_ ? walk(w, false) : scan(w);
    if (j != NONE && !pixel(j, w, value)) j = walk_ ? walk(w, true) : scan_holding(w);
    if (j != NONE) pixel(j, w, value);
    return value;
  }

 private:
  static constexpr size_t NONE = ~size_t(0);
  // What the current vertex has computed of one frame.
  struct slot {
    uint32_t vertex = 0;
    bool kept = false, feet = false;  // passes the read test; x to dy are computed
    double z = 0, dz = 0;  // distance of p along the frame normal; that of q minus it
    double x = 0, dx = 0, y = 0, dy = 0;  // in-plane foot of p; that of q minus it
  };

  slot& visit(size_t j) {
    slot& s = slots_[j];
    if (s.vertex != vertex_) {
      const frame_plane& f = planes_[j];
      const double dp = vec3_dot(f.origin - p_, f.normal), dq = vec3_dot(f.origin - q_, f.normal);
      s.vertex = vertex_, s.feet = false;
      s.kept = dp * dq < 0.0 || reach_ > std::fabs(dp) || reach_ > std::fabs(dq);
      s.z = dp, s.dz = dq - dp;
    }
    return s;
  }

  bool pixel(size_t j, double w, uint8_t& out) {
    slot& s = slots_[j];
    const frame_plane& f = planes_[j];
    if (!s.feet) {
      const vec3_t op = f.origin - p_, oq = f.origin - q_;
      s.x = -vec3_dot(op, f.column), s.dx = -vec3_dot(oq, f.column) - s.x;
      s.y = -vec3_dot(op, f.row), s.dy = -vec3_dot(oq, f.row) - s.y;
      s.feet = true;
    }
    const double x = s.x + w * s.dx, y = s.y + w * s.dy;
    // Rounded down, so that points left of or above the first pixel fall off the frame.
    const double col = std::floor(x / sx_ + 0.5), row = std::floor(y / sy_ + 0.5);
    if (!(col >= 0.0 && col < double(width_) && row >= 0.0 && row < double(height_))) return false;
    out = f.pixels[long(col) + width_ * long(row)];
    return true;
  }

  // The frame read with the least |z + w dz| below 1e10, the first in frame
  // order among equals, of those holding the point when `holding`; NONE when
  // there is none.
  size_t walk(double w, bool holding) {
    const double cw = cp_ + w * (cq_ - cp_);
    const double* const t = offset_.data();
    size_t up = size_t(std::lower_bound(t + lo_, t + hi_, cw) - t), down = up;
    double least = 1e10;
    size_t best = NONE;
    while (up < hi_ || down > lo_) {
      const bool upward = down == lo_ || (up < hi_ && t[up] - cw <= cw - t[down - 1]);
      const size_t j = upward ? up++ : --down;
      // The nearer side is past reach, so is the other.
      if ((upward ? t[j] - cw : cw - t[j]) > least + bound_) break;
      const slot& s = visit(j);
      if (!s.kept) continue;
      const double d = std::fabs(s.z + w * s.dz);
      if (!(d < least || (d == least && best != NONE && frame_[j] < frame_[best]))) continue;
      uint8_t unused;
      if (holding && !pixel(j, w, unused)) continue;
      least = d, best = j;
    }
    return best;
  }
  size_t scan(double w) {
    const size_t r = nearest_read(z_.data(), dz_.data(), kept_.size(), w);
    return r == kept_.size() ? NONE : size_t(kept_[r]);
  }
  size_t scan_holding(double w) {
    double least = 1e10;
    size_t best = NONE;
    uint8_t unused;
    for (size_t r = 0; r < kept_.size(); ++r) {
      const double d = std::fabs(z_[r] + w * dz_[r]);
      if (d < least && pixel(size_t(kept_[r]), w, unused)) least = d, best = size_t(kept_[r]);
    }
    return best;
  }

  std::vector<frame_plane> planes_;  // in the order of their offsets
  std::vector<double> offset_;
  std::vector<int32_t> frame_;  // index in frame order
  std::vector<int32_t> slot_of_;  // the other way round; -1 for frames never read
  vec3_t mean_;
  const vec3_t centre_;
  double stray_ = 0.0, margin_ = 0.0;
  const double reach_;
  const long width_, height_;
  const double sx_, sy_;

  // The current vertex.
  std::vector<slot> slots_;
  uint32_t vertex_ = 0;
  vec3_t p_, q_;
  double cp_ = 0.0, cq_ = 0.0, bound_ = 0.0;
  size_t lo_ = 0, hi_ = 0;  // the window of frames that may be read
  bool walk_ = true;
  std::vector<uint32_t> read_in_;  // per frame index: the last vertex that reads it
  std::vector<int32_t> kept_;  // frames read, in frame order, for the scan
  std::vector<double> z_, dz_;
};

}  // namespace

void surface_interp::compound_image_data(compound_progress* progress) {
  if (!thickness_data.fit_error.empty() || compound_depth == 0.0 || !resource_table || !frame_store)
    return;
  const resource_table_t& t = *resource_table;
  if (!t.RES_POS_REC->read()) return;
  const long frames = t.RES_BUF_FRAMES->read();
  const long width = t.RES_BUF_WIDTH->read(), height = t.RES_BUF_HEIGHT->read();
  const double sx = t.RES_XSCALE->read(), sy = t.RES_YSCALE->read();
  if (frames < 1 || width < 1 || height < 1 || !(sx > 0.0) || !(sy > 0.0)) return;

  // Every frame must have its position and its pixels before anything changes.
  const matrix4_t C = surface_calibration_from_resources();
  std::vector<frame_plane> frame_planes(static_cast<size_t>(frames));
  std::vector<frame_image_ref> held(static_cast<size_t>(frames));  // keeps the pixels alive
  for (long k = 0; k < frames; ++k) {
    position_ref p = frame_store->positioncp(int32_t(k));
    held[size_t(k)] = frame_store->imagecp(int32_t(k));
    if (!p || !held[size_t(k)]) return;
    const uint8_t* pixels = frame_image_t::display_data(held[size_t(k)]);
    if (!pixels || held[size_t(k)]->size < width * height) return;
    matrix4_t P, M;
    matrix4_from_position_t(P, *p);
    matrix4_multiply(P, M, C);
    frame_plane& f = frame_planes[size_t(k)];
    f.origin = matrix4_get_translation(M);
    f.column = matrix4_get_x_axis(M);
    f.row = matrix4_get_y_axis(M);
    f.normal = matrix4_get_z_axis(M);
    f.pixels = pixels;
  }

  const double depth = compound_depth, reach = std::fabs(depth);
  const double steps = std::trunc(reach / sx);
  if (steps > MAX_SAMPLES) {
    wxLogError("Unable to compound image data onto the surface: the compounding depth of %g cm "
               "is too large.",
               depth);
    return;
  }
  const long m = long(steps);
  std::vector<uint8_t> value(size_t(m + 1));
  // The centre of the surface keeps the frames' offsets close to their
  // distances from it.
  vec3_t centre;
  int32_t finite = 0;
  for (int32_t i = 0; i < mesh.n_points; ++i) {
    const vec3_t p{mesh.points[i].x, mesh.points[i].y, mesh.points[i].z};
    if (std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) centre += p, ++finite;
  }
  if (finite) centre = centre * (1.0 / finite);
  if (!std::isfinite(vec3_length(centre))) centre = vec3_t{};
  segment_sampler sampler(frame_planes, centre, reach, width, height, sx, sy);

  const int32_t n = mesh.n_points;
  int v = 1;
  while (n / v > 30000) v *= 10;
  wxString title = "Compounding data onto ";
  if (t.RES_OBJECT && object >= 0 && object <= 200)
    if (contour_object* objects = t.RES_OBJECT->read()) title += objects[object].name;
  bool shown = false;
  int64_t watch = progress ? progress->now_ms() : 0;

  for (int32_t i = 0; i < n; ++i) {
    if (progress) {
      const int64_t now = progress->now_ms();
      if (!shown && now - watch > 250 && i < n / 4) {
        progress->open(title, wxString::Format("Currently calculating point %i of %i.\n", i, n),
                       n / v);
        shown = true;
        watch = now;
      } else if (shown && now - watch > 100) {
        watch = now;
        if (!progress->update(i / v, wxString::Format("Currently calculating point %i of %i.", i, n))) {
          progress->close();
          return;
        }
      }
    }
    surface_point& pt = mesh.points[i];
    const vec3_t p{pt.x, pt.y, pt.z};
    vec3_t u{pt.nx, pt.ny, pt.nz};
    const double len = vec3_length(u);
    if (len != 0.0) u = u * (1.0 / len);
    const vec3_t q = p + u * depth;
    sampler.set_segment(p, q);
    // With a single sample only the vertex itself is read.
    for (long l = 0; l <= m; ++l) value[size_t(l)] = sampler.sample(m ? double(l) / double(m) : 0.0);
    pt.colour = combine(value, compound_type);
  }
  if (shown) progress->close();
}
