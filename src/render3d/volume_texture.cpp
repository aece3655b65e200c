/*
 * Prepares the data for volume rendering and the geometry that places it. Frame sizes are first
 * reduced to fit the texture limit and the memory, then slices are formed, optionally cropped to
 * surfaces, and scanned for value extents, brick ranges and gradients. Those scans later tell
 * which part of the volume can show anything under a given opacity table. The remaining functions
 * convert between texture, model and world space, and all rely on the first slice's texel centre
 * lying at model z 0.
 */
#include "render3d/volume_texture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "data/contour.h"
#include "data/data_io_ui.h"
#include "data/frame_measure.h"
#include "data/reslice_info.h"
#include "registry/resource_table.h"
#include "surfaces/bin_grid.h"
#include "surfaces/surface_interp.h"
#include "surfaces/surface_section.h"

namespace {

uint8_t round_byte(double v) {
  // The cast truncates towards 0, so adding 0.5 rounds to nearest; the clamp comes after it and
  // handles results outside 0 to 255.
  const int32_t r = static_cast<int32_t>(v + 0.5);
  return static_cast<uint8_t>(std::clamp(r, 0, 255));
}

}  // namespace

// ---- Reductions

bool volume_reduce_for_size(int32_t W, int32_t H, int32_t F, int32_t limit, volume_reduction& r) {
  // Any earlier reduction is discarded. Width and height share the factor m to keep pixels in
  // proportion, while the frame count has its own factor n. The result is false when even the
  // largest factors leave a side above the limit.
  r = volume_reduction();
  while (r.m < kVolumeMaxReduction && (volume_reduced(W, r.m) > limit || volume_reduced(H, r.m) > limit))
    ++r.m;
  while (r.n < kVolumeMaxReduction && volume_reduced(F, r.n) > limit) ++r.n;
  r.apply(W, H, F);
  r.for_size = r.m > 1 || r.n > 1;
  return r.w <= limit && r.h <= limit && r.f <= limit;
}

bool volume_reduce_for_memory(volume_reduction& r, int32_t W, int32_t H, int32_t F, double sx,
                              double sy, double sz) {
  // Reduces the direction whose reduced spacing is finer, which keeps voxels close to cubes. With
  // sx = sy = 0.1 and sz = 0.25, m goes to 2 and then 3, and after that n goes to 2, as long as
  // neither is at its maximum.
  bool in_plane = r.n * sz > (sy + sx) * 0.5 * r.m;
  // A direction at its maximum passes the step to the other one; when both are there, the function
  // returns false and leaves r unchanged.
  if (in_plane && r.m >= kVolumeMaxReduction) in_plane = false;
  if (!in_plane && r.n >= kVolumeMaxReduction) in_plane = true;
  if (in_plane && r.m >= kVolumeMaxReduction) return false;
  if (in_plane)
    ++r.m;
  else
    ++r.n;
  r.apply(W, H, F);
  r.for_memory = true;
  return true;
}

int volume_allocate(volume_reduction& r, int32_t W, int32_t H, int32_t F, double sx, double sy,
                    double sz, const std::function<int(int32_t, int32_t, int32_t)>& allocate) {
  int error = 0;
  // r must already hold applied sizes, since the first attempt uses them as they are. The callback
  // returns 0 on success, and any other value leads to one more reduction step and a new attempt,
  // up to ten in all.
  for (int attempt = 0; attempt < 10; ++attempt) {
    error = allocate(r.w, r.h, r.f);
    if (error == 0) return 0;
    // The attempt count is tested first so that r is not reduced again without being tried; on
    // failure it still describes the last sizes asked for.
    if (attempt == 9 || !volume_reduce_for_memory(r, W, H, F, sx, sy, sz)) break;
  }
  return error;
}

wxString volume_reduction_message(const volume_reduction& r, int32_t limit, bool sixteen_bit,
                                  long filter_xy, long filter_z) {
  wxString text;
  // Written for a reduction that has taken place: an n of 1 is read as an in-plane reduction.
  if (r.n == 1)
    text = wxString::Format("Reduced volume rendering in-plane resolution by x%li,\n", long(r.m));
  else if (r.m == 1)
    text = wxString::Format("Reduced volume rendering out-of-plane resolution by x%li,\n", long(r.n));
  else
    text = wxString::Format(
        "Reduced volume rendering in-plane resolution by x%li\nand reduced out-of-plane resolution by x%li,\n",
        long(r.m), long(r.n));
  if (r.for_memory && r.for_size)
    text += wxString::Format("due to overall memory and maximum 3D texture width limit of %i.", int(limit));
  else if (r.for_memory)
    text += "due to overall graphics memory limit.";
  else
    text += wxString::Format("due to maximum 3D texture width limit of %i.", int(limit));
  if (sixteen_bit) {
    // A reduction by m takes every m-th pixel, so a filter of at least m - 1 is advised: 2 for a
    // reduction by 3.
    if (filter_xy < r.m - 1)
      text += wxString::Format(
          "\nThe rendering would be better if you set the image display (xy) filter to at least %li.",
          long(r.m - 1));
    // A z filter of 0 gets no advice.
    if (filter_z > 0 && filter_z < r.n - 1)
      text += wxString::Format(
          "\nThe rendering would be better if you set the image display (z) filter to at least %li.",
          long(r.n - 1));
  }
  return text;
}

wxString volume_memory_message(int error) {
  return wxString::Format("Not enough graphics memory for data for volume rendering (error %i).", error);
}

// ---- Slices

std::vector<double> volume_smoothing_weights(int32_t n) {
  std::vector<double> w;
  if (n < 1) return w;
  // Gives 2n - 1 bell-shaped weights, symmetric about a middle weight of 1: n = 2 gives 0.315, 1,
  // 0.315. They are not normalised here, because volume_form_slice does that over the frames it
  // really finds.
  for (int32_t i = 0; i <= 2 * n - 2; ++i) {
    const double x = (i + 1) * 2.15 / n - 2.15;
    w.push_back(std::exp(-x * x));
  }
  return w;
}

void volume_form_slice(const volume_frame_source& frames, int32_t j, int32_t F, int32_t W,
                       int32_t H, int32_t m, const std::vector<double>* weights, uint8_t* out) {
  const int32_t w = volume_reduced(W, m), h = volume_reduced(H, m);
  const size_t count = size_t(w) * size_t(h);
  // Without smoothing across frames, the slice is frame j alone; a missing frame becomes a slice
  // of zeros.
  if (!weights || weights->size() <= 1) {
    const uint8_t* src = frames(j);
    if (!src) {
      std::memset(out, 0, count);
      return;
    }
    if (m == 1) {
      std::memcpy(out, src, count);
      return;
    }
    for (int32_t y = 0; y < h; ++y) {
      const uint8_t* row = src + size_t(y) * m * W;
      uint8_t* o = out + size_t(y) * w;
      // In-plane reduction picks every m-th pixel of every m-th row without averaging.
      for (int32_t x = 0; x < w; ++x) o[x] = row[size_t(x) * m];
    }
    return;
  }
  const int32_t reach = int32_t(weights->size() / 2);
  // Pointers to several frames are held at once, so the source must keep earlier frames valid
  // while later ones are fetched for the same slice.
  std::vector<const uint8_t*> used;
  std::vector<double> wt;
  double sum = 0.0;
  for (int32_t k = j - reach; k <= j + reach; ++k) {
    if (k < 0 || k >= F) continue;
    const uint8_t* src = frames(k);
    if (!src) continue;
    used.push_back(src);
    wt.push_back((*weights)[size_t(k - j + reach)]);
    sum += wt.back();
  }
  if (used.empty()) {
    std::memset(out, 0, count);
    return;
  }
  // Frames past the ends or missing were left out, so dividing by the remaining sum keeps the
  // brightness. At j = 0 with weights 0.315, 1, 0.315 the two frames used get 0.76 and 0.24.
  for (double& v : wt) v /= sum;
  std::vector<double> acc(static_cast<size_t>(w));
  for (int32_t y = 0; y < h; ++y) {
    std::fill(acc.begin(), acc.end(), 0.0);
    for (size_t k = 0; k < used.size(); ++k) {
      const uint8_t* row = used[k] + size_t(y) * m * W;
      const double f = wt[k];
      for (int32_t x = 0; x < w; ++x) acc[size_t(x)] += f * row[size_t(x) * m];
    }
    uint8_t* o = out + size_t(y) * w;
    for (int32_t x = 0; x < w; ++x) o[x] = round_byte(acc[size_t(x)]);
  }
}

void volume_freehand_pairs(const uint8_t* values, size_t count, uint8_t* pairs) {
  for (size_t i = 0; i < count; ++i) {
    // The second byte is a mask with 255 for hidden, so zero values start out hidden. The pairs
    // buffer needs twice count bytes.
    pairs[2 * i] = values[i];
    pairs[2 * i + 1] = values[i] == 0 ? 255 : 0;
  }
}

// ---- Extents

void volume_extents::reset(int32_t w, int32_t h, int32_t f) {
  size_[0] = std::max(w, 1), size_[1] = std::max(h, 1), size_[2] = std::max(f, 1);
  for (int v = 0; v < 256; ++v) {
    // The low bound starts above every index and the high bound at 0, so the first texel of a
    // value sets both.
    present_[v] = false;
    for (int a = 0; a < 3; ++a) lo_[v][a] = size_[a], hi_[v][a] = 0;
  }
}

void volume_extents::add_slice(const uint8_t* texels, int32_t channels, int32_t z) {
  const int32_t w = size_[0], h = size_[1];
  int32_t xlo[256], xhi[256], ylo[256], yhi[256];
  bool seen[256] = {};
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* row = texels + size_t(y) * w * channels;
    for (int32_t x = 0; x < w; ++x) {
      int v = row[size_t(x) * channels];
      // A fully masked texel is counted as value 0, whatever value it stores.
      if (channels == 2 && row[size_t(x) * 2 + 1] == 255) v = 0;
      if (!seen[v]) {
        seen[v] = true;
        xlo[v] = xhi[v] = x;
        ylo[v] = yhi[v] = y;
        continue;
      }
      if (x < xlo[v]) xlo[v] = x;
      if (x > xhi[v]) xhi[v] = x;
      yhi[v] = y;  // rows come in order
    }
  }
  // The slice's bounds are gathered in local arrays and merged once per value, which avoids
  // updating the volume's bounds for each texel. Slices may therefore arrive in any order.
  for (int v = 0; v < 256; ++v) {
    if (!seen[v]) continue;
    present_[v] = true;
    lo_[v][0] = std::min<double>(lo_[v][0], xlo[v]), hi_[v][0] = std::max<double>(hi_[v][0], xhi[v]);
    lo_[v][1] = std::min<double>(lo_[v][1], ylo[v]), hi_[v][1] = std::max<double>(hi_[v][1], yhi[v]);
    lo_[v][2] = std::min<double>(lo_[v][2], z), hi_[v][2] = std::max<double>(hi_[v][2], z);
  }
}

void volume_extents::finish() {
  for (int v = 0; v < 256; ++v)
    for (int a = 0; a < 3; ++a) {
      // Bounds grow by one texel where there is room and are then scaled so that 0 and 1 are the
      // first and last texel centres. On an axis of 101 texels, 20 to 40 becomes 0.19 to 0.41. The
      // scaling works in place, so this must run once, after the last slice.
      const double top = size_[a] - 1;
      if (present_[v]) {
        if (lo_[v][a] > 0) lo_[v][a] -= 1;
        if (hi_[v][a] < top) hi_[v][a] += 1;
      }
      if (top > 0) {
        lo_[v][a] /= top, hi_[v][a] /= top;
      } else {
        // One texel covers the whole axis.
        lo_[v][a] = present_[v] ? 0.0 : 1.0;
        hi_[v][a] = present_[v] ? 1.0 : 0.0;
      }
    }
}

// ---- Empty space

void volume_bricks::reset(int32_t w, int32_t h, int32_t f) {
  size_[0] = w, size_[1] = h, size_[2] = f;
  // Rounded up, so a partly filled brick at the end is counted. A low of 255 with a high of 0
  // marks a brick that has received no texel.
  for (int a = 0; a < 3; ++a) n_[a] = std::max(0, (size_[a] + kSize - 1) / kSize);
  lo_.assign(size_t(n_[0]) * n_[1] * n_[2], 255);
  hi_.assign(lo_.size(), 0);
  plane_lo_.assign(size_t(n_[0]) * n_[1], 255);
  plane_hi_.assign(plane_lo_.size(), 0);
}

namespace {

// The bricks along one axis whose widened span [b kSize - kReach,
// (b + 1) kSize + kReach) holds texel t.
template <typename F>
void for_bricks_holding(int32_t t, int32_t n, F&& f) {
  constexpr int32_t S = volume_bricks::kSize, R = volume_bricks::kReach;
  // Spans overlap, so one texel can belong to several bricks. The search starts one brick early
  // because integer division truncates towards 0 for negative numbers, and the test on the next
  // line drops a brick that ends too soon.
  for (int32_t b = std::max(0, (t - R) / S - 1); b < n && b * S - R <= t; ++b)
    if (t < (b + 1) * S + R) f(b);
}

}  // namespace

void volume_bricks::add_slice(const uint8_t* texels, int32_t channels, int32_t z) {
  const int32_t w = size_[0], h = size_[1];
  // Slices outside the grid are ignored.
  if (z < 0 || z >= size_[2] || n_[0] == 0 || n_[1] == 0) return;
  // The ranges are built in two stages: rows are merged into one plane of bricks for this slice,
  // and that plane is then merged into each layer of bricks whose widened span holds z.
  std::fill(plane_lo_.begin(), plane_lo_.end(), uint8_t(255));
  std::fill(plane_hi_.begin(), plane_hi_.end(), uint8_t(0));
  std::vector<uint8_t> row_lo(static_cast<size_t>(n_[0])), row_hi(static_cast<size_t>(n_[0]));
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* row = texels + size_t(y) * w * channels;
    for (int32_t i = 0; i < n_[0]; ++i) {
      const int32_t x0 = std::max(0, i * kSize - kReach), x1 = std::min(w, (i + 1) * kSize + kReach);
      uint8_t lo = 255, hi = 0;
      for (int32_t x = x0; x < x1; ++x) {
        // Only the value channel is read, so masked texels still widen a brick's range; a brick
        // can look fuller than it is but not emptier.
        const uint8_t v = row[size_t(x) * channels];
        lo = std::min(lo, v), hi = std::max(hi, v);
      }
      row_lo[i] = lo, row_hi[i] = hi;
    }
    for_bricks_holding(y, n_[1], [&](int32_t j) {
      for (int32_t i = 0; i < n_[0]; ++i) {
        const size_t b = size_t(j) * n_[0] + i;
        plane_lo_[b] = std::min(plane_lo_[b], row_lo[i]), plane_hi_[b] = std::max(plane_hi_[b], row_hi[i]);
      }
    });
  }
  for_bricks_holding(z, n_[2], [&](int32_t k) {
    for (size_t b = 0; b < plane_lo_.size(); ++b) {
      const size_t at = size_t(k) * plane_lo_.size() + b;
      lo_[at] = std::min(lo_[at], plane_lo_[b]), hi_[at] = std::max(hi_[at], plane_hi_[b]);
    }
  });
}

bool volume_bricks::occupied(int32_t i, int32_t j, int32_t k, const std::array<bool, 256>& shown) const {
  if (i < 0 || j < 0 || k < 0 || i >= n_[0] || j >= n_[1] || k >= n_[2]) return false;
  const size_t b = index(i, j, k);
  // Tests the whole range from low to high, so a shown value in between counts even if no texel
  // has it. A brick without texels has low above high and skips the loop.
  for (int v = lo_[b]; v <= hi_[b]; ++v)
    if (shown[size_t(v)]) return true;
  return false;
}

std::vector<volume_brick_face> volume_bricks::faces_onto_empty_space(const std::array<bool, 256>& shown) const {
  // Running counts let each brick be tested with one subtraction-like comparison. With values 10
  // to 19 shown, a brick of range 5 to 12 compares below[13] = 3 with below[5] = 0 and is full.
  std::array<int, 257> below{};  // shown values below v
  for (int v = 0; v < 256; ++v) below[size_t(v) + 1] = below[size_t(v)] + (shown[size_t(v)] ? 1 : 0);
  std::vector<uint8_t> full(lo_.size());
  for (size_t b = 0; b < lo_.size(); ++b) full[b] = lo_[b] <= hi_[b] && below[size_t(hi_[b]) + 1] > below[lo_[b]];
  // Positions outside the grid count as empty, so full bricks on the border get their outer faces.
  auto is_full = [&](const int32_t (&at)[3]) {
    for (int a = 0; a < 3; ++a)
      if (at[a] < 0 || at[a] >= n_[a]) return false;
    return full[index(at[0], at[1], at[2])] != 0;
  };
  std::vector<volume_brick_face> out;
  for (int32_t k = 0; k < n_[2]; ++k)
    for (int32_t j = 0; j < n_[1]; ++j)
      for (int32_t i = 0; i < n_[0]; ++i) {
        const int32_t at[3] = {i, j, k};
        if (!is_full(at)) continue;
        for (int32_t a = 0; a < 3; ++a)
          for (int32_t side = 0; side < 2; ++side) {
            int32_t next[3] = {i, j, k};
            next[a] += side ? 1 : -1;
            if (!is_full(next)) out.push_back({i, j, k, a, side});
          }
      }
  return out;
}

std::vector<vec3_t> volume_bricks::face_corners(const std::vector<volume_brick_face>& faces,
                                                const vec3_t& margin) const {
  const double m[3] = {margin.x, margin.y, margin.z};
  std::vector<vec3_t> out;
  out.reserve(faces.size() * 4);
  for (const volume_brick_face& f : faces) {
    const int32_t at[3] = {f.i, f.j, f.k};
    double lo[3], hi[3];
    for (int a = 0; a < 3; ++a) {
      lo[a] = double(at[a] * kSize) / size_[a] - m[a];
      // The last brick ends at the volume's edge rather than at a full brick size.
      hi[a] = double(std::min((at[a] + 1) * kSize, size_[a])) / size_[a] + m[a];
    }
    const int a = f.axis, b = (a + 1) % 3, c = (a + 2) % 3;
    // The corners run round the face, so four in a row form a quad. With b and c following a
    // cyclically, one table serves all three axes.
    const double corner[4][2] = {{lo[b], lo[c]}, {hi[b], lo[c]}, {hi[b], hi[c]}, {lo[b], hi[c]}};
    for (const auto& q : corner) {
      double p[3];
      p[a] = f.side ? hi[a] : lo[a], p[b] = q[0], p[c] = q[1];
      out.push_back({p[0], p[1], p[2]});
    }
  }
  return out;
}

std::vector<vec3_t> volume_bricks::marked_faces(const std::vector<uint8_t>& marked, double margin,
                                                 const vec3_t& lo, const vec3_t& hi) const {
  std::vector<vec3_t> out;
  // The marks must hold one entry per brick in this grid's order; any other size gives no faces.
  if (marked.size() != lo_.size()) return out;
  const double box_lo[3] = {lo.x, lo.y, lo.z}, box_hi[3] = {hi.x, hi.y, hi.z};
  // Each brick's span along each axis, cut to the box; empty where it
  // misses it.
  std::vector<double> from[3], to[3];
  std::vector<uint8_t> within[3];
  for (int a = 0; a < 3; ++a) {
    // The margin is given in texels and becomes a texture distance that may differ per axis.
    const double grow = margin / size_[a];
    from[a].resize(size_t(n_[a])), to[a].resize(size_t(n_[a])), within[a].resize(size_t(n_[a]));
    for (int32_t b = 0; b < n_[a]; ++b) {
      // Inner bounds lie at texel centres, hence the half texel, and neighbouring bricks share
      // them. The first and last bricks reach to the box's own edges instead, so that a box larger
      // than the texture is still covered.
      const double f = std::max(b == 0 ? box_lo[a] : (double(b * kSize) + 0.5) / size_[a], box_lo[a]) - grow;
      const double t = std::min(b == n_[a] - 1 ? box_hi[a] : (double((b + 1) * kSize) + 0.5) / size_[a], box_hi[a]) + grow;
      from[a][size_t(b)] = f, to[a][size_t(b)] = t, within[a][size_t(b)] = f < t;
    }
  }
  // The index is checked before the spans are read. A marked brick outside the box counts as
  // absent, so its neighbour inside gets a closing face.
  auto present = [&](const int32_t (&at)[3]) {
    for (int a = 0; a < 3; ++a)
      if (at[a] < 0 || at[a] >= n_[a] || !within[a][size_t(at[a])]) return false;
    return marked[index(at[0], at[1], at[2])] != 0;
  };
  for (int32_t k = 0; k < n_[2]; ++k)
    for (int32_t j = 0; j < n_[1]; ++j)
      for (int32_t i = 0; i < n_[0]; ++i) {
        const int32_t at[3] = {i, j, k};
        if (!present(at)) continue;
        const double f[3] = {from[0][size_t(i)], from[1][size_t(j)], from[2][size_t(k)]};
        const double t[3] = {to[0][size_t(i)], to[1][size_t(j)], to[2][size_t(k)]};
        for (int32_t a = 0; a < 3; ++a)
          for (int32_t side = 0; side < 2; ++side) {
            // A face that a present neighbour overlaps lies within the
            // marked bricks.
            int32_t next[3] = {i, j, k};
            next[a] += side ? 1 : -1;
            if (present(next)) continue;
            const int b = (a + 1) % 3, c = (a + 2) % 3;
            const double corner[4][2] = {{f[b], f[c]}, {t[b], f[c]}, {t[b], t[c]}, {f[b], t[c]}};
            for (const auto& q : corner) {
              double p[3];
              p[a] = side ? t[a] : f[a], p[b] = q[0], p[c] = q[1];
              out.push_back({p[0], p[1], p[2]});
            }
          }
      }
  return out;
}

double volume_bricks::marked_span_ratio(const std::vector<uint8_t>& marked) const {
  if (marked.size() != lo_.size()) return 0.0;
  size_t count = 0;
  for (uint8_t m : marked) count += m != 0 ? 1 : 0;
  if (count == 0) return 0.0;
  // For each axis, adds up the bricks from the first to the last marked one on every line and
  // divides by the marked count. A single row with only bricks 0 and 3 marked spans 4 over 2 and
  // gives 2, while marks without gaps give 1. The largest of the three axes is returned.
  double most = 1.0;
  for (int a = 0; a < 3; ++a) {
    const int b = (a + 1) % 3, c = (a + 2) % 3;
    size_t spanned = 0;
    for (int32_t v = 0; v < n_[c]; ++v)
      for (int32_t u = 0; u < n_[b]; ++u) {
        int32_t first = -1, last = -1;
        for (int32_t t = 0; t < n_[a]; ++t) {
          int32_t at[3];
          at[a] = t, at[b] = u, at[c] = v;
          if (marked[index(at[0], at[1], at[2])] == 0) continue;
          if (first < 0) first = t;
          last = t;
        }
        if (first >= 0) spanned += size_t(last - first + 1);
      }
    most = std::max(most, double(spanned) / double(count));
  }
  return most;
}

std::vector<uint8_t> volume_bricks::occupancy(const std::array<bool, 256>& shown,
                                              const std::array<int32_t, 3>& spread) const {
  std::array<bool, 256> near{};
  // A value directly beside a shown one counts as well, which widens the test by one step on
  // either side.
  for (int v = 0; v < 256; ++v)
    near[size_t(v)] = shown[size_t(v)] || (v > 0 && shown[size_t(v) - 1]) || (v < 255 && shown[size_t(v) + 1]);
  std::array<int, 257> below{};  // values next to a shown one, below v
  for (int v = 0; v < 256; ++v) below[size_t(v) + 1] = below[size_t(v)] + (near[size_t(v)] ? 1 : 0);
  std::vector<uint8_t> out(lo_.size());
  for (size_t b = 0; b < lo_.size(); ++b)
    out[b] = lo_[b] <= hi_[b] && below[size_t(hi_[b]) + 1] > below[lo_[b]] ? 255 : 0;
  // Spread along each axis in turn: the maximum over a window of bricks.
  std::vector<uint8_t> line;
  for (int a = 0; a < 3; ++a) {
    const int32_t r = std::max(0, spread[size_t(a)]), n = n_[a];
    if (r == 0 || n == 0) continue;
    // Bricks are stored with i running fastest, then j, then k; the stride is the distance between
    // neighbours along axis a.
    const size_t stride = a == 0 ? 1 : a == 1 ? size_t(n_[0]) : size_t(n_[0]) * n_[1];
    line.resize(size_t(n));
    const size_t lines = out.size() / size_t(n);
    for (size_t l = 0; l < lines; ++l) {
      // The first brick of line l: the other two axes' indices.
      const size_t start = a == 0 ? l * n : a == 1 ? (l / n_[0]) * stride * n + l % n_[0] : l;
      // The line is copied first because the output overwrites it; otherwise a mark would spread
      // on from its own result. With a spread of 1, a single mark becomes three. Doing the axes in
      // turn also fills the diagonal neighbours.
      for (int32_t t = 0; t < n; ++t) line[size_t(t)] = out[start + size_t(t) * stride];
      for (int32_t t = 0; t < n; ++t) {
        uint8_t m = 0;
        for (int32_t u = std::max(0, t - r); u <= std::min(n - 1, t + r); ++u) m = std::max(m, line[size_t(u)]);
        out[start + size_t(t) * stride] = m;
      }
    }
  }
  return out;
}

// ---- Gradient texture

uint32_t volume_gradient_code(int dx, int dy, int dz) {
  // Maps -255 to 255 onto 1 to 1021, with 511 for no change, so each difference fits its 10 bits
  // and cannot spill into the next. x takes the lowest bits and the top two stay 0.
  auto code = [](int d) { return uint32_t(2 * std::clamp(d, -255, 255) + 511); };
  return code(dx) | code(dy) << 10 | code(dz) << 20;
}

volume_gradient_builder::volume_gradient_builder(int32_t w, int32_t h, sink out)
    : w_(w), h_(h), out_(std::move(out)), gradient_(size_t(w) * h) {}

void volume_gradient_builder::add(const uint8_t* texels, int32_t channels) {
  // Three buffers used in rotation hold a slice and both its neighbours. Slices must be added in
  // order, because their number is taken from the count.
  std::vector<uint8_t>& slot = slices_[added_ % 3];
  slot.resize(size_t(w_) * h_);
  for (size_t i = 0; i < slot.size(); ++i) slot[i] = texels[i * size_t(channels)];
  ++added_;
  // Slice k = added - 2 now has both neighbours (the first is its own below).
  if (added_ >= 2) {
    const int32_t k = added_ - 2;
    // The second slice added emits slice 0, which serves as its own lower neighbour; the third
    // emits slice 1 from slices 0, 1 and 2.
    emit(k, slices_[std::max(k - 1, 0) % 3].data(), slices_[k % 3].data(), slices_[(k + 1) % 3].data());
  }
}

void volume_gradient_builder::finish() {
  if (added_ == 0) return;
  // The last slice has none above it and stands in for it. A volume of one slice is emitted here
  // alone, with no difference along z.
  const int32_t k = added_ - 1;
  const uint8_t* here = slices_[k % 3].data();
  emit(k, slices_[std::max(k - 1, 0) % 3].data(), here, here);
}

void volume_gradient_builder::emit(int32_t k, const uint8_t* below, const uint8_t* here,
                                   const uint8_t* above) {
  const int32_t w = w_, h = h_;
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* row = here + size_t(y) * w;
    const uint8_t* up = here + size_t(std::min(y + 1, h - 1)) * w;
    const uint8_t* down = here + size_t(std::max(y - 1, 0)) * w;
    const size_t base = size_t(y) * w;
    for (int32_t x = 0; x < w; ++x) {
      // At the borders the index is held inside the slice, so the difference covers one texel
      // instead of two; it is not rescaled.
      const int dx = int(row[std::min(x + 1, w - 1)]) - int(row[std::max(x - 1, 0)]);
      const int dy = int(up[x]) - int(down[x]);
      const int dz = int(above[base + x]) - int(below[base + x]);
      gradient_[base + x] = volume_gradient_code(dx, dy, dz);
    }
  }
  // The buffer is overwritten by the next slice, so the receiver has to use or copy it during the
  // call.
  out_(k, gradient_.data());
}

// ---- Crop

volume_cropper::volume_cropper(int32_t object, const volume_crop_settings& settings)
    : settings_(settings) {
  const resource_table_t& t = *resource_table;
  const long in_use = std::min<long>(t.CURRENT_MAX_OBJECTS->read(), 200);
  auto surface_of = [&](long i) -> const surface_interp* {
    return t.RES_SURFACE[i] ? t.RES_SURFACE[i]->read() : nullptr;
  };
  // An object of -2 stands for all objects in use that have a surface. Problems only set the
  // warning text, and the cropper is still built without surfaces.
  if (object == -2) {
    for (long i = 0; i < in_use; ++i)
      if (const surface_interp* s = surface_of(i)) surfaces_.push_back(s);
    if (surfaces_.empty()) warning_ = "No object has a surface to crop the volume rendering to.";
  } else if (object < 0 || object >= in_use) {
    warning_ = wxString::Format("The volume rendering's crop object %li is not among the %li objects in use.",
                                long(object), in_use);
  } else if (const surface_interp* s = surface_of(object)) {
    surfaces_.push_back(s);
  } else {
    warning_ = wxString::Format("The volume rendering's crop object %li has no surface.", long(object));
  }
  // One open surface switches the whole crop to the nearest-surface method, since the other two
  // need an inside. An empty list counts as closed; crop then changes nothing beyond its starting
  // fill.
  const bool all_closed =
      std::all_of(surfaces_.begin(), surfaces_.end(), [](const surface_interp* s) { return s->closed; });
  if (all_closed) {
    method_ = settings_.antialias ? method::distance_map : method::scanline;
  } else {
    method_ = method::nearest;
    grid_ = std::make_unique<bin_grid>(object, false);
  }
}

volume_cropper::~volume_cropper() {
  if (grid_) grid_->clear();
}

void volume_cropper::combine(uint8_t* out, size_t i, uint8_t s, double c) const {
  // c is the share of the texel inside the surface. Taking the maximum joins several surfaces, and
  // the inverted minimum removes all of them. A value of 200 with c = 0.25 gives 50, or 150
  // inverted; in the mask, where 255 hides, it gives 191, or 64 inverted.
  if (!settings_.two_channel) {
    uint8_t& v = out[i];
    v = settings_.invert ? std::min(v, round_byte((1.0 - c) * s)) : std::max(v, round_byte(c * s));
  } else {
    uint8_t& mask = out[2 * i + 1];
    mask = settings_.invert ? std::max(mask, round_byte(c * 255.0)) : std::min(mask, round_byte((1.0 - c) * 255.0));
  }
}

void volume_cropper::crop(const uint8_t* S, int32_t w, int32_t h, int32_t m, double sx, double sy,
                          const section_plane& plane, const matrix4_t& world, uint8_t* out) const {
  const size_t count = size_t(w) * size_t(h);
  // The starting fill is the result for no surface at all: everything hidden, or everything kept
  // when inverted. The later steps only add to or take from it, so it must come first. S and out
  // must not overlap, as S is still read afterwards.
  if (!settings_.two_channel) {
    if (settings_.invert)
      std::memcpy(out, S, count);
    else
      std::memset(out, 0, count);
  } else {
    const uint8_t mask = settings_.invert ? 0 : 255;
    for (size_t i = 0; i < count; ++i) out[2 * i] = S[i], out[2 * i + 1] = mask;
  }
  // This method asks the grid for the nearest surface at each pixel, so it runs once and not once
  // per surface.
  if (method_ == method::nearest) {
    nearest(S, w, h, m, sx, sy, world, out);
    return;
  }
  for (const surface_interp* s : surfaces_) {
    if (method_ == method::scanline)
      scanline(*s, S, w, h, m, plane, out);
    else
      distance_map(*s, S, w, h, m, plane, out);
  }
}

void volume_cropper::scanline(const surface_interp& surface, const uint8_t* S, int32_t w, int32_t h,
                              int32_t m, const section_plane& plane, uint8_t* out) const {
  const auto rows = scanline_crossings(surface, plane, h, m);
  for (int32_t y = 0; y < h && size_t(y) < rows.size(); ++y) {
    const std::vector<int32_t>& xs = rows[size_t(y)];
    // Crossings are used in pairs as entry and exit, both included: 3 and 7 fill five pixels. An
    // unpaired last crossing is ignored.
    for (size_t k = 0; k + 1 < xs.size(); k += 2) {
      // A pair wholly outside the image ends up with x0 above x1 and fills nothing.
      const int32_t x0 = std::max(xs[k], 0), x1 = std::min(xs[k + 1], w - 1);
      for (int32_t x = x0; x <= x1; ++x) {
        const size_t i = size_t(y) * w + x;
        if (!settings_.two_channel)
          out[i] = settings_.invert ? 0 : S[i];
        else
          out[2 * i + 1] = settings_.invert ? 255 : 0;
      }
    }
  }
}

void volume_cropper::distance_map(const surface_interp& surface, const uint8_t* S, int32_t w,
                                  int32_t h, int32_t m, const section_plane& plane, uint8_t* out) const {
  std::unique_ptr<frame_contours_t> section = plane_cross_section(surface, plane, m, 0.1);
  if (!section || section->contours.empty()) return;
  std::unique_ptr<int16_t[]> map = section->measure(3, false);
  if (!map) return;
  // The map covers only the section's own box, which may reach past the image, so each row and
  // column is checked against the slice.
  const int32_t x0 = section->box_x, y0 = section->box_y;
  for (int32_t k = 0; k < section->box_height; ++k) {
    const int32_t y = y0 + k;
    if (y < 0 || y >= h) continue;
    for (int32_t i = 0; i < section->box_width; ++i) {
      const int32_t x = x0 + i;
      if (x < 0 || x >= w) continue;
      const int32_t d = map[size_t(k) * section->box_width + i];
      if (d < -11) continue;
      // Coverage rises in a ramp across the outline: a map value of -6 gives 0.5, and 0 or more
      // gives 1. Values below -11 were skipped as having none.
      const double c = std::min(1.0, (d + 12) / 12.0);
      const size_t at = size_t(y) * w + x;
      combine(out, at, S[at], c);
    }
  }
}

void volume_cropper::nearest(const uint8_t* S, int32_t w, int32_t h, int32_t m, double sx, double sy,
                             const matrix4_t& world, uint8_t* out) const {
  const double reach = settings_.radius >= 10.0 ? 0.0 : settings_.radius;
  const double s = (sy + sx) * m * 0.5;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      vec3_t p;
      // Reduced pixel indices are multiplied by m to return to full-size positions before the move
      // to world space.
      matrix4_transform_point(p, world, vec3_t{double(x) * m * sx, double(y) * m * sy, 0.0});
      // The value 1e10 stays in e when no surface is found.
      double e = 1e10;
      vec3_t q, n, none{0.0, 0.0, 0.0};
      if (grid_ && !grid_->empty()) grid_->intersect_line(p, none, 0.0, reach, e, q, n, false);
      double c;
      if (e < 1e10)
        c = vec3_dot(p - q, n) < 0.0 ? 0.5 + e / s : 0.5 - e / s;
      else
        c = settings_.invert ? 0.0 : 1.0;
      c = settings_.antialias ? std::clamp(c, 0.0, 1.0) : (c >= 0.5 ? 1.0 : 0.0);
      const size_t i = size_t(y) * w + x;
      combine(out, i, S[i], c);
    }
}

// ---- Transfer function and render box

void volume_exponents(long translucency, int32_t W, int32_t H, int32_t m, int32_t n, double& p,
                      double& q) {
  // A translucency of 25 gives 1, 50 gives 2 and 0 gives 0.5. q is 1 for an unreduced 512 by 512
  // image and grows with the image size and the reduction.
  p = std::pow(2.0, (translucency - 25) / 25.0);
  q = (W + H) * std::cbrt(double(m) * n) / 1024.0;
}

volume_box volume_visible_box(const float (*table)[4], const volume_extents& extents) {
  volume_box box;
  bool any = false;
  for (int v = 0; v < 256; ++v) {
    // Values that are fully transparent or absent from the volume do not widen the box; if none is
    // left, the box shrinks to a single point.
    if (!(table[v][3] > 0.0f) || !extents.present(v)) continue;
    any = true;
    for (int a = 0; a < 3; ++a) {
      box.lo[a] = std::min(box.lo[a], extents.lo(v)[a]);
      box.hi[a] = std::max(box.hi[a], extents.hi(v)[a]);
    }
  }
  if (!any) box.lo = box.hi = {0.0, 0.0, 0.0};
  return box;
}

matrix4_t volume_freehand_model(const reslice_info& plane, int32_t W, int32_t H, double sx) {
  const vec3_t z = plane.normal, y = plane.up, x = vec3_cross(plane.up, plane.normal);
  // Starts at the plane's centre and goes back half the width and height, so that the image corner
  // becomes the origin; sx serves both directions. The last term shifts the origin along the
  // normal.
  const vec3_t o = plane.centre - x * (W / 2.0 * sx) - y * (H / 2.0 * sx) +
                   z * (plane.offset - plane.extent_offset_max);
  matrix4_t m;
  matrix4_identity(m);
  matrix4_set_x_axis(m, x);
  matrix4_set_y_axis(m, y);
  matrix4_set_z_axis(m, z);
  matrix4_set_translation(m, o);
  return m;
}

vec3_t volume_texture_to_model(const volume_geometry& g, const vec3_t& t) {
  // Only z is shifted by half a texel: with 10 frames spaced 0.2, texture z 0.05 maps to 0 and
  // 0.95 to 1.8.
  return {t.x * g.w * g.sx, t.y * g.h * g.sy, (t.z - 0.5 / g.f) * g.f * g.sz};
}

vec3_t volume_texture_to_world(const volume_geometry& g, const vec3_t& t) {
  vec3_t p;
  matrix4_transform_point(p, g.model, volume_texture_to_model(g, t));
  return p;
}

volume_sphere volume_landmark_sphere(const volume_geometry& g, const vec3_t* landmark, double radius,
                                     bool invert) {
  volume_sphere s;
  if (landmark) {
    // The model matrix is rigid; matrix4_inverse only inverts projections.
    matrix4_t inverse;
    matrix4_rigid_inverse(g.model, inverse);
    vec3_t p;
    matrix4_transform_point(p, inverse, *landmark);
    // The exact inverse of volume_texture_to_model, including its half-texel shift in z; the two
    // must change together.
    s.c = {p.x / (g.w * g.sx), p.y / (g.h * g.sy), p.z / (g.f * g.sz) + 0.5 / g.f};
    // A negative radius marks an inverted sphere, which volume_crops_keep_box treats as cropping.
    s.rx = radius * 0.0141 * (invert ? -1.0 : 1.0);
  }
  // The radii differ in texture units so that the sphere is round in model space: if the volume is
  // 40 wide and 20 high, an rx of 0.1 needs an ry of 0.2. The frame spacing may be negative, so
  // its size is used for rz.
  s.ry = g.w * g.sx * s.rx / (g.h * g.sy);
  s.rz = g.w * g.sx * s.rx / std::fabs(g.f * g.sz);
  return s;
}

volume_box volume_render_box(const double crop_lo[3], const double crop_hi[3], bool clamp,
                             const volume_box& visible, const volume_sphere& sphere) {
  volume_box b;
  // Crop limits arrive as percentages of each axis.
  for (int a = 0; a < 3; ++a) b.lo[a] = crop_lo[a] / 100.0, b.hi[a] = crop_hi[a] / 100.0;
  if (!clamp) return b;
  for (int a = 0; a < 3; ++a)
    b.lo[a] = std::max(b.lo[a], visible.lo[a]), b.hi[a] = std::min(b.hi[a], visible.hi[a]);
  // Only a sphere that keeps its inside can narrow the box. The factor 1.2 leaves room around it:
  // centre 0.5 and radius 0.2 give 0.26 to 0.74.
  if (sphere.rx > 0.0 && sphere.rx < 100.0) {
    const double c[3] = {sphere.c.x, sphere.c.y, sphere.c.z}, r[3] = {sphere.rx, sphere.ry, sphere.rz};
    for (int a = 0; a < 3; ++a)
      b.lo[a] = std::max(b.lo[a], c[a] - 1.2 * r[a]), b.hi[a] = std::min(b.hi[a], c[a] + 1.2 * r[a]);
  }
  return b;
}

std::array<vec3_t, 8> volume_box_corners(const volume_box& box, int32_t F) {
  const auto& l = box.lo;
  const auto& u = box.hi;
  // In the corner number, bit 0 selects high y, bit 1 high x and bit 2 high z. The edge table of
  // the slices and the use of corners 0 and 7 as the extremes depend on this order.
  std::array<vec3_t, 8> c = {vec3_t{l[0], l[1], l[2]}, vec3_t{l[0], u[1], l[2]}, vec3_t{u[0], l[1], l[2]},
                             vec3_t{u[0], u[1], l[2]}, vec3_t{l[0], l[1], u[2]}, vec3_t{l[0], u[1], u[2]},
                             vec3_t{u[0], l[1], u[2]}, vec3_t{u[0], u[1], u[2]}};
  // Converts z from a share of the distance between the first and last frame to a texture
  // coordinate: with 10 frames, 0 becomes 0.05 and 1 becomes 0.95.
  for (vec3_t& p : c) p.z = p.z * (F - 1) / F + 0.5 / F;
  return c;
}

void volume_enlarge_corners(std::array<vec3_t, 8>& corners, double slice_skip, int32_t W, int32_t H,
                            int32_t F) {
  for (int k = 0; k < 8; ++k) {
    // Decodes the order set by volume_box_corners, so each corner moves outwards by slice_skip
    // texels on every axis.
    const bool hx = k == 2 || k == 3 || k == 6 || k == 7, hy = k & 1, hz = k >= 4;
    corners[k].x += (hx ? 1 : -1) * slice_skip / W;
    corners[k].y += (hy ? 1 : -1) * slice_skip / H;
    corners[k].z += (hz ? 1 : -1) * slice_skip / F;
  }
}

std::array<double, 4> volume_reslice_crop(const vec3_t& n, double d, const volume_geometry& g) {
  const vec3_t ax = matrix4_get_x_axis(g.model), ay = matrix4_get_y_axis(g.model),
               az = matrix4_get_z_axis(g.model), o = matrix4_get_translation(g.model);
  // Scales the normal by the volume's size along each model axis, which expresses the world plane
  // in texture coordinates.
  const vec3_t N{vec3_dot(n, ax) * g.w * g.sx, vec3_dot(n, ay) * g.h * g.sy, vec3_dot(n, az) * g.f * g.sz};
  const double L = vec3_length(N);
  // A normal of length 0 gives a plane that keeps everything, since 0 <= 1 holds at each point.
  if (!(L > 0.0)) return {0.0, 0.0, 0.0, 1.0};
  // normal . world(t) + d = N . t + n . o + d - 0.5 sz (n . az): the model
  // mapping puts the first texel centre on frame 0.
  const double constant = vec3_dot(n, o) + d - 0.5 * g.sz * vec3_dot(n, az);
  // Dividing by L makes the normal a unit vector; the kept side is where its product with t is at
  // most the fourth value.
  return {N.x / L, N.y / L, N.z / L, -constant / L};
}

// ---- Progress

volume_build_progress::volume_build_progress(int32_t frames, std::function<long()> clock)
    : frames_(frames), clock_(std::move(clock)) {
  start_ = clock_();
}

volume_build_progress::~volume_build_progress() = default;

bool volume_build_progress::before_frame(int32_t j) {
  const long now = clock_();
  if (!display_) {
    // The dialog opens only if more than 250 clock units have passed with under a quarter of the
    // frames done. With 100 frames it can open up to frame 24; after that the build finishes
    // without one.
    if (now - start_ > 250 && j < frames_ / 4) {
      display_ = current_data_ui().start_progress(
          "Creating image data for volume rendering",
          wxString::Format("Currently updating frame %li of %li.\n", long(j), long(frames_)), frames_,
          data_io_ui::PROGRESS_MODAL | data_io_ui::PROGRESS_TIMES | data_io_ui::PROGRESS_CANCEL);
      // When no dialog could be made, the build goes on and the next frame tries again.
      if (!display_) return true;
      display_->update(j, wxString::Format("Currently updating frame %li of %li.", long(j), long(frames_)));
      start_ = clock_();
      return !display_->cancelled();
    }
    return true;
  }
  // Updates are at least 100 units apart, with start_ now holding the time of the last one.
  // Cancelling is still checked at each frame, and false tells the caller to stop.
  if (now - start_ > 100) {
    display_->update(j, wxString::Format("Currently updating frame %li of %li.", long(j), long(frames_)));
    start_ = clock_();
  }
  return !display_->cancelled();
}
