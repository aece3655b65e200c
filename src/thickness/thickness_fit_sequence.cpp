// The model fit path: set-up from the options, start values, the edge and
// gap detection on the profile's differences, the metal window, the sequence
// of fits and the results with their acceptance.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "data/hm_lmder.h"
#include "thickness/thickness.h"
#include "thickness/thickness_fit_internal.h"

namespace {

constexpr double kMetal = 3000.0;       // a sample this dense is metal
constexpr double kMetalStart = 8000.0;  // start value of a metal layer's density

bool given(double v) { return v != kThicknessNoValue; }
bool succeeded(int32_t status) { return status >= 1 && status <= 3; }

// Gradient extrema between samples k and k + 1 of the second differences.
struct differences {
  std::vector<double> D1, D2;
  bool max_at(int32_t k) const { return D2[size_t(k)] > 0.0 && D2[size_t(k) + 1] <= 0.0; }
  bool min_at(int32_t k) const { return D2[size_t(k)] <= 0.0 && D2[size_t(k) + 1] > 0.0; }
  double d1(double pos) const {
    const int32_t n = int32_t(D1.size());
    double r = std::round(pos);
    if (!(r >= 0.0)) r = 0.0;
    if (r > n - 1) r = n - 1;
    return D1[size_t(r)];
  }
};

differences make_differences(const std::vector<double>& p) {
  const int32_t N = int32_t(p.size());
  differences d;
  d.D1.assign(size_t(N), 0.0);
  d.D2.assign(size_t(N), 0.0);
  for (int32_t k = 1; k + 1 < N; ++k) {
    d.D1[size_t(k)] = p[size_t(k + 1)] - p[size_t(k - 1)];
    d.D2[size_t(k)] = p[size_t(k - 1)] + p[size_t(k + 1)] - 2.0 * p[size_t(k)];
  }
  if (N >= 3) {
    d.D1[0] = d.D1[1];
    d.D2[0] = d.D2[1];
    d.D1[size_t(N - 1)] = d.D1[size_t(N - 2)];
    d.D2[size_t(N - 1)] = d.D2[size_t(N - 2)];
  }
  return d;
}

// What the search on the differences found; sample indices, -1 none.
struct detected_edges {
  int32_t r = -1, f = -1;          // rising (outer) and falling (inner) edge
  int32_t outer_edge = -1, outer_end = -1;  // outer gap edge and outer end of its far layer
  int32_t inner_edge = -1, inner_end = -1;  // inner gap edge and inner end of its far layer
};

detected_edges detect_edges(const differences& df, int32_t start, int32_t end, int32_t M0,
                            bool want_outer, bool want_inner, int32_t inner_hint) {
  detected_edges out;
  const std::vector<double>& D1 = df.D1;
  double G1 = 0.0;
  for (int32_t k = start; k <= end; ++k) G1 = std::max(G1, std::fabs(D1[size_t(k)]));
  G1 *= 2.0;
  int32_t r = -1, f = -1;
  int32_t in = std::max(M0, start), out_k = std::min(M0 - 1, end - 1);
  while (!(r >= 0 && f >= 0)) {
    bool moved = false;
    if (in <= end - 1) {
      moved = true;
      if (df.max_at(in)) {
        if (r < 0) {
          r = in;
          f = -1;
        }
      } else if (df.min_at(in)) {
        if (f < 0) f = in;
      }
      ++in;
    }
    if (r >= 0 && f >= 0) break;
    if (out_k >= start) {
      moved = true;
      if (df.min_at(out_k)) {
        if (r < 0 && f < 0) f = out_k;
      } else if (df.max_at(out_k) && r < 0) {
        if (f >= 0 && f < M0 && D1[size_t(out_k)] - D1[size_t(f)] < 0.1 * G1)
          r = f = -1;
        else
          r = out_k;
      }
      --out_k;
    }
    if (!moved) break;
  }
  if (r < 0 || f < 0) return out;
  if (inner_hint > r && inner_hint <= end) f = inner_hint;
  const double T = std::max(0.1 * G1, 0.25 * (D1[size_t(r)] - D1[size_t(f)]));

  if (want_inner) {
    // A gradient minimum before any candidate has nothing to compare with
    // and is passed over.
    int32_t cand = -1;
    for (int32_t k = f + 1; k <= end - 1; ++k) {
      if (df.max_at(k)) {
        if (cand < 0 || D1[size_t(k)] > D1[size_t(cand)]) cand = k;
      } else if (df.min_at(k) && cand >= 0) {
        if (D1[size_t(k)] <= D1[size_t(cand)] - T) {
          out.inner_edge = cand;
          out.inner_end = k;
          break;
        }
        if (D1[size_t(cand)] - D1[size_t(f)] < T) {
          f = k;
          cand = -1;
        }
      }
    }
    if (out.inner_edge >= 0 && D1[size_t(out.inner_edge)] - D1[size_t(f)] < T)
      out.inner_edge = out.inner_end = -1;
  }
  if (want_outer) {
    int32_t cand = -1;
    for (int32_t k = r - 1; k >= start; --k) {
      if (df.min_at(k)) {
        if (cand < 0 || D1[size_t(k)] < D1[size_t(cand)]) cand = k;
      } else if (df.max_at(k) && cand >= 0) {
        if (D1[size_t(k)] >= D1[size_t(cand)] + T) {
          out.outer_edge = cand;
          out.outer_end = k;
          break;
        }
        if (D1[size_t(r)] - D1[size_t(cand)] < T) {
          r = k;
          cand = -1;
        }
      }
    }
    if (out.outer_edge >= 0 && D1[size_t(r)] - D1[size_t(out.outer_edge)] < T)
      out.outer_edge = out.outer_end = -1;
  }
  out.r = r;
  out.f = f;
  return out;
}

// Covariance entry (i, j) of the last fit; 0 for a held quantity.
double covariance(const thickness_fit_state& st, int32_t i, int32_t j) {
  if (i < 0 || j < 0) return 0.0;
  const size_t n = size_t(st.layout.count);
  if (st.covariance.size() < n * n) return 0.0;
  return st.covariance[size_t(i) * n + size_t(j)];
}

double two_se(double variance) {
  return variance > 0.0 && std::isfinite(variance) ? 2.0 * std::sqrt(variance) : kThicknessNoValue;
}

}  // namespace

// The covariance of the fitted quantities under independent noise of equal
// spread on the profile samples. The driver's estimate scales (J'J)^-1 by
// the variance of the weighted residuals, which the small weights far from
// the point pull down: its errors came out about 2.5 times too small. Here
// (J'J)^-1 J' B B' J (J'J)^-1 s^2, B carrying each sample's noise into the
// residuals (its weight, and the averaging over the line width) and s^2 the
// variance of the unweighted profile residuals. (J'J)^-1 is the driver's,
// so quantities it found undetermined keep a variance of 0.
static void sample_noise_covariance(thickness& T, std::vector<double>& x, const std::vector<double>& fvec) {
  thickness_fit_state& st = T.fit;
  const int32_t n = st.layout.count, m = int32_t(fvec.size());
  const int32_t ws = st.win_start, we = st.win_end, rows = we - ws + 1;
  double fn2 = 0.0;
  for (double v : fvec) fn2 += v * v;
  std::vector<double>& C = st.covariance;
  if (!(fn2 > 0.0) || !std::isfinite(fn2)) return;
  std::vector<double> bread(C.size());
  for (size_t i = 0; i < C.size(); ++i) bread[i] = C[i] * (m - n) / fn2;

  // The residuals' Jacobian over the profile rows, by forward differences.
  std::vector<double> r0(static_cast<size_t>(m)), r1(static_cast<size_t>(m));
  std::vector<double> J(static_cast<size_t>(rows) * static_cast<size_t>(n));
  fit_residuals(T, x.data(), r0.data());
  const std::vector<double> F = T.fit_buffer;
  const double eps = std::sqrt(2.220446049250313e-16);
  for (int32_t j = 0; j < n; ++j) {
    const double keep = x[size_t(j)];
    const double h = keep != 0.0 ? eps * std::fabs(keep) : eps;
    x[size_t(j)] = keep + h;
    fit_residuals(T, x.data(), r1.data());
    x[size_t(j)] = keep;
    for (int32_t i = 0; i < rows; ++i) J[size_t(i) * size_t(n) + size_t(j)] = (r1[size_t(i)] - r0[size_t(i)]) / h;
  }
  fit_residuals(T, x.data(), r0.data());  // the model of x again in fit_buffer

  // G = J' B: how each sample's noise moves the normal equations.
  const int32_t N = st.N;
  const bool smoothed = !(st.smooth < 1 || st.metal_outside || st.metal_inside);
  std::vector<double> G(size_t(n) * size_t(N), 0.0);
  for (int32_t i = 0; i < rows; ++i) {
    const int32_t row = ws + i;
    const double w = T.weights[size_t(row)];
    auto add = [&](int32_t k, double b) {
      for (int32_t a = 0; a < n; ++a) G[size_t(a) * size_t(N) + size_t(k)] += J[size_t(i) * size_t(n) + size_t(a)] * b;
    };
    if (!smoothed) {
      add(row, w);
    } else {
      const int32_t h = st.smooth;
      for (int32_t k = row - h; k <= row + h; ++k) add(std::min(std::max(k, ws), we), w / (2 * h + 1));
    }
  }
  double ss = 0.0;
  int32_t present = 0;
  for (int32_t k = ws; k <= we; ++k)
    if (T.profile[size_t(k)] > st.no_value) {
      ss += F[size_t(k)] * F[size_t(k)];
      ++present;
    }
  if (present <= n) return;
  const double s2 = ss / (present - n);
  std::vector<double> meat(size_t(n) * size_t(n), 0.0);
  for (int32_t a = 0; a < n; ++a)
    for (int32_t b = 0; b < n; ++b) {
      double sum = 0.0;
      for (int32_t k = ws; k <= we; ++k)
        if (T.profile[size_t(k)] > st.no_value)
          sum += G[size_t(a) * size_t(N) + size_t(k)] * G[size_t(b) * size_t(N) + size_t(k)];
      meat[size_t(a) * size_t(n) + size_t(b)] = sum;
    }
  std::vector<double> tmp(size_t(n) * size_t(n), 0.0);
  for (int32_t a = 0; a < n; ++a)
    for (int32_t b = 0; b < n; ++b) {
      double sum = 0.0;
      for (int32_t c = 0; c < n; ++c) sum += bread[size_t(a) * size_t(n) + size_t(c)] * meat[size_t(c) * size_t(n) + size_t(b)];
      tmp[size_t(a) * size_t(n) + size_t(b)] = sum;
    }
  for (int32_t a = 0; a < n; ++a)
    for (int32_t b = 0; b < n; ++b) {
      double sum = 0.0;
      for (int32_t c = 0; c < n; ++c) sum += tmp[size_t(a) * size_t(n) + size_t(c)] * bread[size_t(c) * size_t(n) + size_t(b)];
      C[size_t(a) * size_t(n) + size_t(b)] = s2 * sum;
    }
}

// One least-squares run over the current layout, window and weights; the
// fitted values replace the current ones. 1 to 3 success, 4 or more failure.
static int32_t run_fit(thickness& T) {
  thickness_fit_state& st = T.fit;
  st.make_layout();
  int32_t n = st.layout.count;
  if (st.win_end - st.win_start + 1 <= n) return 10;
  int32_t m = st.residual_count();
  std::vector<double> x, fvec(size_t(m), 0.0);
  st.pack(x);
  st.covariance.assign(size_t(n) * size_t(n), 0.0);
  double tol = 1e-8;
  int32_t info = 0;
  hm_lmdif(thickness_residual, &T, &m, &n, x.data(), fvec.data(), &tol, &info, st.covariance.data());
  st.unpack(x.data());
  if (info < 0) return 5;
  if (info == 0) return 4;
  if (succeeded(info)) sample_noise_covariance(T, x, fvec);
  return info;
}

namespace {

// What the set-up derives from the options and the line's geometry.
struct fit_setup {
  double G = 0.0, R = 0.0;  // the given Gaussian and rectangular blur
  double cosv = 1.0;        // the line's direction cosine to the reference normal
  double sampling = 0.0;    // the variance the sampling's interpolation adds along the line, cm^2
  double sigma_f = 0.0;     // the blur along the line that the given ones and the sampling make
};

// The fit state's flags and window from the options.
fit_setup set_up_fit(thickness& T) {
  thickness_fit_state& st = T.fit;
  const thickness_options& options = T.options;
  const int32_t N = T.sample_count;
  st.box = T.in_frame ? st.s * T.slab_width * 0.5 : 0.0;
  st.outer_gap = T.outer_layer;
  st.inner_gap = T.inner_layer;
  st.smooth = options.width;
  st.same_levels = options.same_levels;
  st.metal = options.metal;
  fit_setup f;
  f.G = options.gauss;
  f.R = options.rect;
  const double G = f.G, R = f.R;
  st.blur_free = !given(G);
  if (given(G) && options.post_blur) {
    st.blur_free = true;
    st.post_blur = true;
  }
  if (options.endo_model) st.blur_free = true;
  const double* direction = T.direction;
  const double* normal = T.normal;
  double cosv = direction[0] * normal[0] + direction[1] * normal[1] + direction[2] * normal[2];
  // A reference normal at right angles to the line would divide by zero.
  if (std::fabs(cosv) < 1e-3) cosv = cosv < 0.0 ? -1e-3 : 1e-3;
  const double dz = direction[2];
  const double across = thickness_blur_across(G, R);
  f.sampling = T.sampling_variance;
  double sigma_f = 0.0;
  if (given(G)) sigma_f = std::sqrt((1.0 - dz * dz) * G * G + dz * dz * across * across + f.sampling) / cosv;
  st.fixed_sigma = sigma_f;
  // The places each sample was read from as offsets along the line, in
  // samples: the line sample's own place, and a frame dz along the normal
  // dz d_z / cos further along the line, the line running against its
  // direction. A single line in the slice plane reads every tap at its own
  // place (the weights sum to 1): the model as it is.
  if (T.frame_tap_start.size() == size_t(N) + 1 && T.frame_tap_dz.size() == size_t(T.frame_tap_start.back()) &&
      T.frame_tap_weight.size() == T.frame_tap_dz.size() && T.frame_tap_along.size() == T.frame_tap_dz.size()) {
    constexpr double kInPlace = 1e-6;  // samples
    std::vector<double> offset(T.frame_tap_dz.size());
    double reach = 0.0;
    for (size_t j = 0; j < offset.size(); ++j) {
      offset[j] = T.frame_tap_along[j] - T.frame_tap_dz[j] * dz * st.s / cosv;
      reach = std::max(reach, std::fabs(offset[j]));
    }
    if (reach > kInPlace) {
      st.tap_offset.swap(offset);
      st.tap_weight = T.frame_tap_weight;
      st.tap_start = T.frame_tap_start;
    }
  }
  st.c_free = !given(options.a);
  st.d_free = !given(T.density_in_use);
  st.e_free = !given(options.c);
  st.local_peak = options.fwhm && st.d_free;
  if (st.d_free && st.blur_free && !st.local_peak) {
    st.local_peak = true;
    st.peak_switched = true;
  }
  st.win_start = 0;
  st.win_end = N - 1;
  f.cosv = cosv;
  f.sigma_f = sigma_f;
  return f;
}

// Start values from the profile's range; false when no sample has a value.
bool set_start_values(thickness& T) {
  thickness_fit_state& st = T.fit;
  const thickness_options& options = T.options;
  const int32_t N = T.sample_count;
  const std::vector<double>& p = T.profile;
  double lowest = kThicknessNoValue, highest = -kThicknessNoValue;
  for (int32_t k = 0; k < N; ++k)
    if (p[size_t(k)] > st.no_value) {
      lowest = std::min(lowest, p[size_t(k)]);
      highest = std::max(highest, p[size_t(k)]);
    }
  if (lowest == kThicknessNoValue) return false;
  thickness_fit_params& q = st.p;
  q.sigma = 1.0;
  q.c = st.c_free ? lowest : options.a;
  q.e = st.e_free ? lowest : options.c;
  q.d = st.d_free ? highest : T.density_in_use;
  st.d_in_use = st.d_free ? highest : T.density_in_use;
  st.last_peak = highest;
  q.x0 = (N - 1) / 6.0;
  q.x1 = 5.0 * (N - 1) / 6.0;
  q.o = q.w = kMetalStart;
  return true;
}

// The edges and gaps found on the profile's differences replace the start
// positions; an inner hint (a sample index, -1 none) stands for the inner
// edge found there.
void start_from_edges(thickness& T, const differences& df, int32_t inner_hint) {
  thickness_fit_state& st = T.fit;
  thickness_fit_params& q = st.p;
  const int32_t N = T.sample_count;
  if (!(T.outer_layer || T.inner_layer || T.options.metal)) {
    if (inner_hint >= 0) q.x1 = inner_hint + 0.5;
    return;
  }
  const detected_edges de = detect_edges(df, 0, N - 1, int32_t((N - 1) * T.inside_fraction),
                                         T.outer_layer, T.inner_layer, inner_hint);
  if (de.r >= 0 && de.f >= 0) {
    q.x0 = de.r + 0.5;
    q.x1 = de.f + 0.5;
  }
  st.outer_gap = T.outer_layer && de.outer_edge >= 0;
  st.inner_gap = T.inner_layer && de.inner_edge >= 0;
  if (st.outer_gap) {
    q.m = de.outer_end + 0.5;
    q.t = de.outer_edge + 0.5;
  }
  if (st.inner_gap) {
    q.u = de.inner_edge + 0.5;
    q.v = de.inner_end + 0.5;
  }
}

// The steepest fall of the profile beyond sample `from`: the sample across
// which the profile falls most over `reach` samples on each side; -1 when it
// falls nowhere there.
int32_t steepest_fall(const thickness& T, double from, int32_t reach) {
  const std::vector<double>& p = T.profile;
  const int32_t N = T.sample_count;
  const double none = T.fit.no_value;
  int32_t best = -1;
  double lowest = 0.0;
  for (int32_t k = std::max(int32_t(std::ceil(from)) + 1, reach); k + reach < N; ++k) {
    const double a = p[size_t(k - reach)], b = p[size_t(k + reach)];
    if (!(a > none && b > none)) continue;
    if (b - a < lowest) {
      lowest = b - a;
      best = k;
    }
  }
  return best;
}

// The feet of the metal found on either side: the window ends there when a
// gap is dropped.
struct metal_feet {
  int32_t inner = 0, outer = 0;
};

// Metal: a sample of 3000 or more cuts the window before it, or becomes a
// layer of its own where a gap edge was found beyond its foot.
metal_feet place_metal_window(thickness& T, const differences& df) {
  thickness_fit_state& st = T.fit;
  thickness_fit_params& q = st.p;
  const thickness_options& options = T.options;
  const int32_t N = T.sample_count;
  const std::vector<double>& p = T.profile;
  metal_feet feet;
  feet.inner = N - 1;
  if (!options.metal) return feet;
  const int32_t Mi = int32_t(N * T.inside_fraction);
  for (int32_t k = Mi + 1; k < N; ++k) {
    if (!(p[size_t(k)] >= kMetal)) continue;
    T.metal_found = true;
    const int32_t window_end = k - 1;
    // The foot lies outward of the metal sample itself: the window never
    // reaches the metal.
    feet.inner = window_end;
    for (int32_t j = k - 1; j >= 0; --j)
      if (df.D1[size_t(j)] < 0.0) {
        feet.inner = j;
        break;
      }
    if (st.inner_gap && feet.inner < q.u) {
      st.metal_inside = true;
      st.win_end = window_end;
      q.u = window_end;
      q.w = kMetalStart;
      if (given(options.c_average) && p[size_t(feet.inner)] > options.c_average) {
        st.e_free = false;
        q.e = options.c_average;
      }
    } else {
      st.win_end = feet.inner;
    }
    break;
  }
  for (int32_t k = Mi - 1; k >= 0; --k) {
    if (!(p[size_t(k)] >= kMetal)) continue;
    T.metal_found = true;
    const int32_t window_start = k + 1;
    feet.outer = window_start;
    for (int32_t j = k + 1; j < N; ++j)
      if (df.D1[size_t(j)] > 0.0) {
        feet.outer = j;
        break;
      }
    const double gap_edge = st.outer_gap ? q.t : -1.0;
    if (feet.outer > gap_edge) {
      st.outer_gap = true;
      st.metal_outside = true;
      st.win_start = window_start;
      q.t = window_start;
      q.o = kMetalStart;
      if (given(options.a_average) && p[size_t(feet.outer)] > options.a_average) {
        st.c_free = false;
        q.c = options.a_average;
      }
    } else {
      st.win_start = feet.outer;
    }
    break;
  }
  return feet;
}

// The fit sequence: a first fit, again with the weights on the outer edge,
// then again without each gap whose fit is implausible. The status.
int32_t run_fit_sequence(thickness& T, const differences& df, const metal_feet& feet) {
  thickness_fit_state& st = T.fit;
  thickness_fit_params& q = st.p;
  const thickness_fit_params start = q;
  int32_t status = run_fit(T);
  if (status == 10) return status;
  if (succeeded(status)) {
    T.set_weights(q.x0);
    status = run_fit(T);
  }
  // A wall or a gap narrower than the blur beside a layer of bone cannot be
  // told from one wall: the fit took (part of) the wall for the layer beyond
  // the gap, and the wall came out a fraction of itself. The gap goes.
  // Metal may lie against the bone.
  const double blur = st.fixed_sigma > 0.0 ? st.s * st.fixed_sigma : std::fabs(q.sigma);
  if (st.inner_gap) {
    const double last = st.metal_inside ? q.w : q.v;
    const bool unresolved = !st.metal_inside && (q.x1 - q.x0 < blur || q.u - q.x1 < blur);
    const bool drop = !succeeded(status) || last < q.u || unresolved ||
                      df.d1(q.u) - df.d1(q.x1) < 0.25 * (df.d1(q.x0) - df.d1(last)) || q.x0 > q.x1;
    if (drop) {
      st.win_end = feet.inner;
      st.inner_gap = st.metal_inside = false;
      q.x0 = start.x0;
      q.x1 = start.x1;
      q.m = start.m, q.t = start.t, q.o = start.o;
      status = run_fit(T);
    }
  }
  if (st.outer_gap) {
    const double first = st.metal_outside ? q.t : q.m, second = st.metal_outside ? q.o : q.t;
    const bool unresolved = !st.metal_outside && (q.x1 - q.x0 < blur || q.x0 - q.t < blur);
    const bool drop = !succeeded(status) || first > second || unresolved ||
                      df.d1(q.x0) - df.d1(second) < 0.25 * (df.d1(first) - df.d1(q.x1)) || q.x1 < q.x0;
    if (drop) {
      st.win_start = feet.outer;
      st.outer_gap = st.metal_outside = false;
      q.x0 = start.x0;
      q.x1 = start.x1;
      q.u = start.u, q.v = start.v, q.w = start.w;
      status = run_fit(T);
    }
  }
  return status;
}

// The endocortical transition: fitted once with its width free, then held.
// kept_variance receives the variance of its end; beyond_line is set when
// the transition ends past the line. The status.
int32_t fit_endo_transition(thickness& T, double& kept_variance, bool& beyond_line) {
  thickness_fit_state& st = T.fit;
  thickness_fit_params& q = st.p;
  std::vector<double>& weights = T.weights;
  const thickness_fit_params before = q;
  const std::vector<double> before_weights = weights;
  T.set_weights(q.x1);
  for (size_t k = 0; k < weights.size(); ++k) weights[k] *= before_weights[k];
  q.width = 1.8 * (q.x1 - q.x0);
  q.x1 = q.x1 - 0.9 * (before.x1 - before.x0);
  st.endo_free = true;
  int32_t status = run_fit(T);
  st.endo_free = false;
  if (!succeeded(status)) {
    q = before;
    weights = before_weights;
    return run_fit(T);
  }
  if ((q.x1 + q.width) / st.s > T.line_length) {
    beyond_line = true;
    return status;
  }
  const int32_t i1 = st.layout.x1, iw = st.layout.width;
  kept_variance = covariance(st, i1, i1) + covariance(st, iw, iw) + 2.0 * covariance(st, i1, iw);
  // The covariance of the remaining quantities, the width taken out.
  const thickness_fit_layout with = st.layout;
  const std::vector<double> full = st.covariance;
  st.endo_width = q.width;
  st.make_layout();
  const int32_t n = st.layout.count, nw = with.count;
  st.covariance.assign(size_t(n) * size_t(n), 0.0);
  auto old_index = [&](int32_t i) { return i >= with.width ? i + 1 : i; };
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < n; ++j)
      st.covariance[size_t(i) * size_t(n) + size_t(j)] =
          full[size_t(old_index(i)) * size_t(nw) + size_t(old_index(j))];
  T.set_weights(q.x0);
  return status;
}

// Post-blur correction of the cortical density for a known blur. The status.
int32_t correct_post_blur(thickness& T, const fit_setup& f, int32_t status) {
  thickness_fit_state& st = T.fit;
  const thickness_fit_params& q = st.p;
  const int32_t N = T.sample_count;
  const std::vector<double>& p = T.profile;
  if (!(given(f.G) && st.blur_free && st.post_blur && st.layout.d < 0 && succeeded(status))) return status;
  const double half = 0.5 * st.endo_width;
  const double outer_cm = q.x0 / st.s, inner_cm = (q.x1 + half) / st.s;
  const double sigma_k =
      T.in_frame ? std::sqrt(std::pow(T.slab_width / 2.3548, 2) + std::pow(f.G / f.cosv, 2) + f.sampling)
                 : f.sigma_f;
  const fit_levels lv = evaluate_model(T, q, st.s * sigma_k);
  const double d = lv.d;
  int32_t a = std::max(int32_t(std::floor(q.x0)), 0), b = std::min(int32_t(std::ceil(q.x1 + half)), N - 1);
  if (a > b) return status;
  int32_t j = a;
  for (int32_t k = a + 1; k <= b; ++k)
    if (p[size_t(k)] > p[size_t(j)]) j = k;
  if (j == a)
    while (a > 0 && p[size_t(a - 1)] > p[size_t(a)]) j = --a;
  if (j == b)
    while (b < N - 1 && p[size_t(b + 1)] > p[size_t(b)]) j = ++b;
  const double p_data = p[size_t(j)];
  double p_model = -kThicknessNoValue;
  for (int32_t k = a; k <= b; ++k) p_model = std::max(p_model, p[size_t(k)] - T.fit_buffer[size_t(k)]);
  const double base = std::max(lv.e, lv.c);
  if (p_model > base) {
    const double d_new = base + (d - base) * (p_data - base) / (p_model - base);
    if (d_new < 2.0 * st.d_in_use &&
        ((inner_cm - outer_cm) / (std::sqrt(2.0) * sigma_k) > 0.5 || d_new < st.d_in_use)) {
      st.d_in_use = d_new;
      status = run_fit(T);
    }
  }
  return status;
}

// Results: the fitted quantities, their errors and the layers, in cm. The
// levels of the fitted model.
fit_levels store_results(thickness& T, const fit_setup& f, double kept_variance) {
  const thickness_fit_state& st = T.fit;
  const thickness_fit_params& q = st.p;
  const int32_t N = T.sample_count;
  const std::vector<double>& p = T.profile;
  const double cosv = f.cosv;
  std::vector<double> x;
  st.pack(x);
  const fit_levels lv = evaluate_model(T, st.values(x.data()), st.blur_free ? q.sigma : st.s * st.fixed_sigma);
  double ss = 0.0;
  for (int32_t k = 0; k < N; ++k) {
    ss += T.fit_buffer[size_t(k)] * T.fit_buffer[size_t(k)];
    T.model[size_t(k)] = p[size_t(k)] - T.fit_buffer[size_t(k)];
  }
  T.fit_error = std::sqrt(ss / N);
  const thickness_fit_layout& l = st.layout;
  const double s = st.s;
  auto var = [&](int32_t i) { return covariance(st, i, i); };
  if (st.blur_free) {
    T.blur = std::fabs(q.sigma) * cosv / s;
    T.blur_error = var(l.sigma) > 0.0 ? 2.0 * std::sqrt(var(l.sigma)) * cosv / s : kThicknessNoValue;
  } else {
    T.blur = cosv * f.sigma_f;
    T.blur_error = 1e-4;
  }
  T.outer_density = lv.c;
  T.cortical_density = lv.d;
  T.cortical_density_error = l.d >= 0 ? two_se(var(l.d)) : 1e-4;
  T.inner_layer_density = T.outer_layer_density = lv.d;
  T.inner_density = lv.e;
  T.inner_density_error = l.e >= 0 ? two_se(var(l.e)) : 1e-4;
  const double x0 = std::min(std::max(q.x0, 0.0), double(N));
  const double x1 = std::min(std::max(q.x1, 0.0), double(N));
  // Each error is that of the quantity reported, a sum or difference of
  // fitted positions, so their covariances count too.
  auto cov = [&](int32_t i, int32_t j) { return covariance(st, i, j); };
  const double v0 = var(l.x0), v1 = var(l.x1), vw = l.width >= 0 ? var(l.width) : 0.0;
  const bool positive = v0 > 0.0 && v1 > 0.0 && (l.width < 0 || vw > 0.0);
  const double vt = v0 + v1 + vw - 2.0 * cov(l.x0, l.x1) + 2.0 * cov(l.x1, l.width) - 2.0 * cov(l.x0, l.width);
  T.thickness_error = positive && vt > 0.0 ? 2.0 * std::sqrt(vt) / s : kThicknessNoValue;
  double sum = 0.0;
  int32_t n = 0;
  for (int32_t k = int32_t(x0); k <= x1 && k < N; ++k)
    if (p[size_t(k)] > st.no_value) {
      sum += p[size_t(k)];
      ++n;
    }
  T.mean_density = n > 0 ? sum / n : 0.0;
  const bool transition = st.has_transition();
  if (l.width >= 0)
    T.endo_error = v1 + vw + 2.0 * cov(l.x1, l.width) > 0.0
                       ? 2.0 * std::sqrt(v1 + vw + 2.0 * cov(l.x1, l.width)) / s
                       : kThicknessNoValue;
  else if (st.endo_width > 0.0)
    T.endo_error = kept_variance > 0.0 ? 2.0 * std::sqrt(kept_variance) / s : kThicknessNoValue;
  else
    T.endo_error = kThicknessNoValue;
  T.outer_edge = x0 / s;
  T.inner_edge = x1 / s;
  const double width = l.width >= 0 ? q.width : st.endo_width;
  T.endo_end = transition ? T.inner_edge + width / s : 0.0;

  T.beyond_outer_density = lv.h;
  if (st.outer_gap) {
    T.outer_layer = true;
    T.outer_layer_end = st.metal_outside ? -N / s : q.m / s;
    T.outer_gap_edge = q.t / s;
    const int32_t gi = st.metal_outside ? l.outer : l.outer + 1;
    const double g = v0 + var(gi) - 2.0 * cov(l.x0, gi);
    T.outer_gap_error = g > 0.0 ? 2.0 * std::sqrt(g) / s : kThicknessNoValue;
    if (st.metal_outside) T.outer_layer_density = lv.o;
  } else {
    T.outer_gap_error = kThicknessNoValue;
    T.outer_layer = false;
    T.outer_layer_end = T.outer_gap_edge = 0.0;
  }
  T.beyond_inner_density = lv.a2;
  if (st.inner_gap) {
    T.inner_layer = true;
    T.inner_gap_edge = q.u / s;
    T.inner_layer_end = st.metal_inside ? 2.0 * N / s : q.v / s;
    if (st.metal_inside) T.inner_layer_density = lv.w;
    const double g = v1 + var(l.inner) - 2.0 * cov(l.x1, l.inner);
    T.inner_gap_error = g > 0.0 ? 2.0 * std::sqrt(g) / s : kThicknessNoValue;
  } else {
    T.inner_gap_error = kThicknessNoValue;
    T.inner_layer = false;
    T.inner_gap_edge = T.inner_layer_end = (N - 1) / s;
  }
  if (transition && !(T.inner_edge > T.outer_edge) && T.endo_end > T.inner_edge)
    T.inner_edge = T.outer_edge + 0.01 / s;
  return lv;
}

// Acceptance. A thickness whose error is not a number, or spans more than
// the whole line, is no measurement: such a fit found no wall, and its
// edges would show as a false thin or thick spot. Neither is a cortical
// density at or above density_ceiling: the blur correction raises the
// profile's peak to less than twice itself, and a freed density that ran
// beyond that bought a thinner wall with it.
//
// Nor is a fit whose fitted outer or inner level lies beyond the lowest or
// highest value the profile holds by more than the noise: a level set where
// no sample constrains it, as on a line that runs along the marrow and out
// of the volume (the cap of a bone's surface), where the "wall" is the end
// of the data. The noise is twice the fit's RMS residual, and at least a
// hundredth of the profile's span, which rounding and the model's shape
// leave on a noise-free wall. A level the user gave is theirs.
bool levels_within_profile(const thickness& T, const fit_levels& lv) {
  double lo = std::numeric_limits<double>::infinity(), hi = -lo;
  for (double v : T.profile)
    if (v > T.fit.no_value) {
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  if (!(hi >= lo)) return false;
  const double rms = std::isfinite(T.fit_error) ? T.fit_error : 0.0;
  const double noise = std::max(2.0 * rms, 0.01 * (hi - lo));
  auto inside = [&](double level) { return level >= lo - noise && level <= hi + noise; };
  return (!T.fit.c_free || inside(lv.c)) && (!T.fit.e_free || inside(lv.e));
}

// The spread of the noise on the profile: the median of the squared
// differences of samples far enough apart that their noise is independent,
// where the fitted model is flat between them, more than three blurs from
// each of its edges. Four samples (two pixels) lie beyond the reach of the
// interpolation within a frame, but a line across slices wider than the
// pixels reads each slice's noise over several of its samples, and CT
// noise is itself correlated over about the blur: samples closer than that
// differ less than their noise spreads, and a noise bump then passed for a
// wall. So the samples lie two voxels apart along the line, at least four
// samples and two blurs, or four samples apart where fewer than 16 such
// pairs remain; over the whole window when fewer than 16 of those remain.
// Neither a wall's edges nor a model that follows the noise with its many
// parameters sways it. The variance is the mean of the lower nine tenths of
// the halved squared differences, scaled by that part's mean under Gaussian
// noise. Their median, from the few independent pairs a line holds (its
// noise correlated over several samples), scattered more, and a line whose
// noise came out low took a noise bump for a wall (with the single bound
// below, a map of capped tubes under noise correlated over 0.8 mm measured
// up to 1.8 % of its caps, now at most 0.9 %); the tenth
// left out keeps an edge or a spike that the flat runs still hold from
// raising it. At least a ten-thousandth of the profile's largest magnitude,
// for noise-free data.
double profile_noise(const thickness& T, const fit_levels& lv) {
  const thickness_fit_state& st = T.fit;
  const std::vector<double>& p = T.profile;
  constexpr int32_t kLag = 4;
  // The mean of chi-square with one degree below its 90th percentile.
  constexpr double kKept = 0.9;
  constexpr double kKeptMeanChi2 = 0.6230154841346819;
  const thickness_fit_params& q = lv.q;
  std::vector<double> edges = {q.x0, q.x1};
  if (st.has_transition()) edges.push_back(q.x1 + (st.endo_free ? q.width : st.endo_width));
  if (st.outer_gap) edges.push_back(lv.m), edges.push_back(q.t);
  if (st.inner_gap) edges.push_back(q.u), edges.push_back(lv.v);
  const double sigma = st.blur_free ? std::fabs(q.sigma) : st.s * st.fixed_sigma;
  const double reach = 3.0 * sigma + std::fabs(st.box) + 1.0;
  auto flat = [&](int32_t i) {
    for (double e : edges)
      if (std::fabs(i - e) <= reach) return false;
    return true;
  };
  // Two voxels along the line: the distance (cm) over which it crosses two
  // of them along the axis it crosses fastest.
  const thickness_options& o = T.options;
  const double* d = T.direction;
  double per_cm = std::max(std::fabs(d[0]) / std::fabs(o.xscale), std::fabs(d[1]) / std::fabs(o.yscale));
  if (!T.in_frame && o.zscale != 0.0) per_cm = std::max(per_cm, std::fabs(d[2]) / std::fabs(o.zscale));
  double lag_samples = 2.0 * sigma;
  if (per_cm > 0.0 && std::isfinite(per_cm)) lag_samples = std::max(lag_samples, 2.0 * st.s / per_cm);
  const int32_t lag = int32_t(std::min(std::max(std::ceil(lag_samples), double(kLag)), double(st.N)));
  // Runs of present samples where the model is flat.
  std::vector<int32_t> run(size_t(st.N) + 1, 0);  // run[i]: flat present samples ending at i - 1
  for (int32_t i = st.win_start; i <= st.win_end; ++i)
    run[size_t(i) + 1] = p[size_t(i)] > st.no_value && flat(i) ? run[size_t(i)] + 1 : 0;
  std::vector<double> all, away, apart;
  double peak = 0.0;
  for (int32_t i = st.win_start; i <= st.win_end; ++i) {
    if (!(p[size_t(i)] > st.no_value)) continue;
    peak = std::max(peak, std::fabs(p[size_t(i)]));
    if (i + kLag <= st.win_end && p[size_t(i + kLag)] > st.no_value) {
      const double d4 = p[size_t(i + kLag)] - p[size_t(i)];
      all.push_back(0.5 * d4 * d4);
      if (flat(i) && flat(i + kLag)) away.push_back(0.5 * d4 * d4);
    }
    if (i + lag <= st.win_end && run[size_t(i + lag) + 1] > lag) {
      const double dl = p[size_t(i + lag)] - p[size_t(i)];
      apart.push_back(0.5 * dl * dl);
    }
  }
  std::vector<double>& d2 = apart.size() >= 16 ? apart : away.size() >= 16 ? away : all;
  double var = 0.0;
  if (!d2.empty()) {
    std::sort(d2.begin(), d2.end());
    const size_t kept = std::max<size_t>(1, size_t(std::lround(kKept * double(d2.size()))));
    double sum = 0.0;
    for (size_t i = 0; i < kept; ++i) sum += d2[i];
    var = sum / double(kept) / kKeptMeanChi2;
  }
  return std::max(std::sqrt(var), 1e-4 * peak);
}

// The RMS of the fit's residuals over the window's present samples.
double window_rms(const thickness& T) {
  const thickness_fit_state& st = T.fit;
  double ss = 0.0;
  int32_t n = 0;
  for (int32_t i = st.win_start; i <= st.win_end; ++i)
    if (T.profile[size_t(i)] > st.no_value) {
      ss += T.fit_buffer[size_t(i)] * T.fit_buffer[size_t(i)];
      ++n;
    }
  return n > 0 ? std::sqrt(ss / n) : 0.0;
}

// 1 for the window's present samples, 0 elsewhere; empty when there are
// none.
std::vector<double> window_samples(const thickness& T) {
  const thickness_fit_state& st = T.fit;
  std::vector<double> w(size_t(st.N), 0.0);
  bool any = false;
  for (int32_t i = st.win_start; i <= st.win_end; ++i)
    if (T.profile[size_t(i)] > st.no_value) w[size_t(i)] = 1.0, any = true;
  if (!any) return {};
  return w;
}

// How much better the fitted wall explains the profile than the best single
// blurred step between two free levels (a flat line being a step beyond the
// window), in units of the profile's noise variance: the drop of the
// squared residuals over the window, each sample weighted by w; into
// *refitted the same with the wall's three levels fitted again under w, its
// edges held. Both models use the fit's blur (the edge table of its last
// evaluation).
double wall_gain(const thickness& T, const std::vector<double>& w, double noise, double* refitted) {
  const thickness_fit_state& st = T.fit;
  const std::vector<double>& p = T.profile;
  const std::vector<double>& F = T.fit_buffer;
  const int32_t N = st.N;
  double wall_ss = 0.0;
  for (int32_t i = st.win_start; i <= st.win_end; ++i) wall_ss += w[size_t(i)] * F[size_t(i)] * F[size_t(i)];
  // The fit weighed the samples otherwise: the wall's three levels fitted
  // again under w, its edges held, as the step's two are below.
  double refit_ss = wall_ss;
  {
    const double x0 = st.p.x0, x1 = st.p.x1;
    double A[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, r[3] = {0, 0, 0}, pp = 0.0;
    for (int32_t i = st.win_start; i <= st.win_end; ++i) {
      const double wi = w[size_t(i)];
      if (!(wi > 0.0)) continue;
      const double e0 = st.sampled_edge(i, i + N - x0), e1 = st.sampled_edge(i, i + N - x1);
      const double b[3] = {1.0 - e0, e0 - e1, e1}, v = p[size_t(i)];
      for (int a = 0; a < 3; ++a) {
        r[a] += wi * b[a] * v;
        for (int c = 0; c < 3; ++c) A[a][c] += wi * b[a] * b[c];
      }
      pp += wi * v * v;
    }
    const double det = A[0][0] * (A[1][1] * A[2][2] - A[1][2] * A[2][1]) -
                       A[0][1] * (A[1][0] * A[2][2] - A[1][2] * A[2][0]) +
                       A[0][2] * (A[1][0] * A[2][1] - A[1][1] * A[2][0]);
    if (std::fabs(det) > 1e-9 * A[0][0] * A[1][1] * A[2][2] && std::isfinite(det)) {
      // Cramer's rule; the residual sum of squares is pp - level . r.
      double level[3];
      for (int k = 0; k < 3; ++k) {
        double M[3][3];
        for (int a = 0; a < 3; ++a)
          for (int c = 0; c < 3; ++c) M[a][c] = c == k ? r[a] : A[a][c];
        level[k] = (M[0][0] * (M[1][1] * M[2][2] - M[1][2] * M[2][1]) - M[0][1] * (M[1][0] * M[2][2] - M[1][2] * M[2][0]) +
                    M[0][2] * (M[1][0] * M[2][1] - M[1][1] * M[2][0])) /
                   det;
      }
      refit_ss = std::min(wall_ss, std::max(pp - (level[0] * r[0] + level[1] * r[1] + level[2] * r[2]), 0.0));
    }
  }
  // The step at x: levels a before it and b after it, a (1 - S) + b S, from
  // the weighted normal equations; a flat line where they are singular.
  double step_ss = std::numeric_limits<double>::infinity();
  for (double x = st.win_start - 1.0; x <= st.win_end + 1.0; x += 0.5) {
    double s00 = 0, s01 = 0, s11 = 0, r0 = 0, r1 = 0, pp = 0;
    for (int32_t i = st.win_start; i <= st.win_end; ++i) {
      const double wi = w[size_t(i)];
      if (!(wi > 0.0)) continue;
      const double v = p[size_t(i)];
      const double b = st.sampled_edge(i, i + N - x), a = 1.0 - b;
      s00 += wi * a * a, s01 += wi * a * b, s11 += wi * b * b;
      r0 += wi * a * v, r1 += wi * b * v, pp += wi * v * v;
    }
    const double det = s00 * s11 - s01 * s01;
    double ss;
    if (det > 1e-9 * s00 * s11) {
      const double a = (r0 * s11 - r1 * s01) / det, b = (r1 * s00 - r0 * s01) / det;
      ss = pp - a * r0 - b * r1;
    } else {
      const double sw = s00 + s11 + 2.0 * s01, r = r0 + r1;
      ss = sw > 0.0 ? pp - r * r / sw : pp;
    }
    step_ss = std::min(step_ss, std::max(ss, 0.0));
  }
  *refitted = (step_ss - refit_ss) / (noise * noise);
  return (step_ss - wall_ss) / (noise * noise);
}

// How far the fitted wall stands above the higher of its neighbours'
// levels: the model's peak over the wall less that level.
double wall_contrast(const thickness& T, const fit_levels& lv) {
  const int32_t N = T.fit.N;
  const int32_t a = std::max(int32_t(std::floor(lv.q.x0)), 0), b = std::min(int32_t(std::ceil(lv.q.x1)), N - 1);
  double peak = -std::numeric_limits<double>::infinity();
  for (int32_t k = a; k <= b; ++k) peak = std::max(peak, T.model[size_t(k)]);
  return peak - std::max(lv.c, lv.e);
}

// A wall is a wall when it stands out of the noise: the fitted wall must
// explain the profile by more than kWallGain noise variances better than a
// single step does, every sample of the window counting alike. This holds
// whether the cortical level was fitted or given: a noise bump, and a spike
// that a given density put at the edge of a blurred thick wall, gain little,
// and neither stands more than about four noise deviations above its
// neighbours. The fit's own weights, which fall away from the outer edge,
// left a thick wall of low contrast (cortex of 800 over a marrow of 400)
// little to gain by its inner edge, and a fit of a noise bump, which they
// centre, much: counted alike, the marrow beyond the inner edge shows the
// wall, and a bump on a long flat line gains less than a single step (the
// table of capped tubes, spheres in tissue and plates in
// bench/thickness_no_wall_sweep.cpp, with white and correlated noise). A
// wall that stands out further needs less: the bound falls with the square
// of the contrast beyond kStandOut deviations, to a quarter of itself, and a
// wall that stands kSureWall deviations above both its neighbours is one.
// The fit weighed its samples otherwise, so the wall's levels, fitted again
// with every sample alike, may gain the bound instead where its outer edge
// lies within a blur of the point, where the surface put it: under noise
// correlated over about the wall's width a wall explained the profile less
// well with the fit's levels than a single step did, while a noise bump so
// fitted lies anywhere on the line. A wall whose outer edge lies away from
// the point needs kAwayGain: a noise bump has the whole line to fall on
// there, and its best gain over so many places is higher than that of one
// held to the point (capped tubes under noise correlated over 0.8 mm: the
// caps' bumps away from the point were measured, the walls, at the point,
// lose nothing). Both bounds are scaled by the engine's wall_gain_share,
// which a mapping cuts to a third for a line amid walls it found
// (surface_mapping.cpp); with that second look the bounds could rise from
// 80 and 100, which let a map of tube caps within a longer bone under noise
// of 60 correlated over 0.4 mm measure 4 of its 326 caps. With the density given,
// an inner level within twice the fit's RMS residual (over the window) of
// it is no marrow either: the fit took part of the wall for the inside.
constexpr double kWallGain = 90.0;
constexpr double kAwayGain = 115.0;
constexpr double kStandOut = 5.0;
constexpr double kSureWall = 7.0;

thickness_refusal wall_refusal(const thickness& T, const fit_levels& lv) {
  const thickness_fit_state& st = T.fit;
  const std::vector<double> w = window_samples(T);
  if (w.empty()) return thickness_refusal::no_gain;
  const double noise = profile_noise(T, lv);
  const double contrast = wall_contrast(T, lv) / noise;
  const double scale = (contrast > kStandOut ? std::max(0.25, std::pow(kStandOut / contrast, 2)) : 1.0) *
                       T.wall_gain_share;
  double refitted = 0.0;
  const double gain = wall_gain(T, w, noise, &refitted);
  // Where the surface put the outer edge (within a blur of the point),
  // the wall's levels may be fitted again for the comparison.
  const double sigma = st.blur_free ? std::fabs(lv.q.sigma) : st.s * st.fixed_sigma;
  const bool at_point = std::fabs(lv.q.x0 - (st.N - 1) * T.inside_fraction) <= sigma + 1.0;
  // The levels fitted again explain the profile at least as well as the
  // fit's: refitted is never below gain.
  const bool stands_out = at_point ? refitted > kWallGain * scale : gain > kAwayGain * scale;
  if (!(contrast >= kSureWall) && !stands_out) return thickness_refusal::no_gain;
  if (!st.d_free && st.e_free && !(lv.d - lv.e > 2.0 * window_rms(T))) return thickness_refusal::inner_level_is_wall;
  return thickness_refusal::none;
}

// The first acceptance check the results fail; none when they pass.
thickness_refusal refusal_of(const thickness& T, const fit_levels& lv, double density_ceiling) {
  using R = thickness_refusal;
  const thickness_fit_state& st = T.fit;
  const thickness_fit_layout& l = st.layout;
  const double L = T.line_length;
  const double v0 = covariance(st, l.x0, l.x0), v1 = covariance(st, l.x1, l.x1);
  if (std::isnan(v0) || std::isnan(v1)) return R::undetermined_edge;
  if (!(lv.d > lv.c && lv.d > lv.e)) return R::level_order;
  if (!(lv.d < density_ceiling)) return R::density_ceiling;
  if (!levels_within_profile(T, lv)) return R::level_beyond_profile;
  const thickness_refusal wall = wall_refusal(T, lv);
  if (wall != R::none) return wall;
  if (!(T.inner_edge > T.outer_edge)) return R::edge_order;
  if (T.thickness_error == kThicknessNoValue || !std::isfinite(T.thickness_error) || !(T.thickness_error <= L))
    return R::thickness_error;
  if (st.blur_free && !(T.blur < L / 4.0)) return R::blur;
  if (!(T.outer_edge >= 0.0 && T.outer_edge <= L && T.inner_edge >= 0.0 && T.inner_edge <= L))
    return R::edges_off_line;
  return R::none;
}

// Accepted: the transition and the layers that do not lie where they
// belong are dropped.
void settle_layers(thickness& T) {
  const thickness_fit_state& st = T.fit;
  const double L = T.line_length, s = st.s;
  const int32_t N = T.sample_count;
  if (st.has_transition() && (!(T.endo_end > T.inner_edge) || T.endo_end < 0.0 ||
                              (T.inner_layer && T.endo_end >= T.inner_gap_edge))) {
    T.endo_end = 0.0;
    T.endo_error = kThicknessNoValue;
  }
  if (T.outer_layer && (!(T.outer_gap_edge < T.outer_edge) || T.outer_gap_edge < 0.0)) {
    T.outer_layer = false;
    T.outer_gap_error = kThicknessNoValue;
    T.outer_layer_end = T.outer_gap_edge = 0.0;
  }
  if (T.inner_layer && (!(T.inner_gap_edge > T.inner_edge) || T.inner_gap_edge > L)) {
    T.inner_layer = false;
    T.inner_gap_error = kThicknessNoValue;
    T.inner_gap_edge = T.inner_layer_end = (N - 1) / s;
  }
  // The other quantities' errors: one that is not a number leaves its
  // quantity undetermined.
  for (double* e : {&T.blur_error, &T.endo_error, &T.outer_gap_error, &T.inner_gap_error})
    if (!std::isfinite(*e)) *e = kThicknessNoValue;
}

// The densest wall the profile's peak allows under a blur that is held:
// that of a wall one blur (sigma) thick at the fitted wall's centre, read
// through the sampling as the profile was, whose peak above the higher
// level is the profile's. Twice the peak, the bound where the blur is free
// too, would refuse every wall thinner than about 1.4 blurs, whose real
// density lies further above its blurred peak.
double held_blur_ceiling(thickness& T) {
  thickness_fit_state& st = T.fit;
  const thickness_fit_params& q = st.p;
  const int32_t N = st.N;
  const double width = st.s * st.fixed_sigma;
  const double base = std::max(q.c, q.e);
  if (!(width > 0.0) || !(st.last_peak > base)) return 0.0;
  st.build_edge_table(width);
  const double from = 0.5 * (q.x0 + q.x1 - width);
  double response = 0.0;
  for (int32_t i = std::max(st.win_start, 0); i <= std::min(st.win_end, N - 1); ++i)
    response = std::max(response, st.sampled_edge(i, i + N - from) - st.sampled_edge(i, i + N - from - width));
  return response > 0.0 ? base + (st.last_peak - base) / response : 0.0;
}

// Where a fit started: its edges and the blur (the one held, or 2 where the
// fit frees it), in samples.
struct fit_start {
  double x0 = 0.0, x1 = 0.0, sigma = 0.0;
};

// A fit refused for what its start may have caused: the first gradient
// minimum inward of the outer edge, which noise puts in the plateau of a
// thick low-contrast wall, leaves the fit a minimum where the wall has no
// width and the inner level takes the wall's (the marrow, far out in the
// weights, gains little from the way out of it).
bool start_may_be_at_fault(thickness_refusal r) {
  switch (r) {
    case thickness_refusal::not_converged:
    case thickness_refusal::undetermined_edge:
    case thickness_refusal::level_order:
    case thickness_refusal::no_gain:
    case thickness_refusal::inner_level_is_wall:
    case thickness_refusal::edge_order:
    case thickness_refusal::thickness_error:
      return true;
    default:
      return false;
  }
}

}  // namespace

int32_t thickness::model_fit() {
  // One fit from the start, the inner edge at inner_hint when that is 0 or
  // above.
  auto fit_and_accept = [&](int32_t inner_hint, fit_start& start) -> int32_t {
    thickness_fit_state& st = fit;
    const int32_t N = sample_count;
    st = thickness_fit_state();
    st.N = N;
    st.s = (N - 1) / line_length;
    st.no_value = options.no_value;
    metal_found = false;

    const fit_setup setup = set_up_fit(*this);
    if (!set_start_values(*this)) {
      refusal = thickness_refusal::no_samples;
      return 10;
    }
    const differences df = make_differences(profile);
    start_from_edges(*this, df, inner_hint);
    const metal_feet feet = place_metal_window(*this, df);
    start.x0 = st.p.x0, start.x1 = st.p.x1;
    start.sigma = st.blur_free ? 2.0 : st.s * st.fixed_sigma;

    int32_t status = run_fit_sequence(*this, df, feet);
    if (status == 10) {
      refusal = thickness_refusal::short_window;
      return status;
    }

    double kept_variance = 0.0;
    if (options.endo_model && succeeded(status)) {
      bool beyond_line = false;
      status = fit_endo_transition(*this, kept_variance, beyond_line);
      if (beyond_line) {
        refusal = thickness_refusal::transition_beyond;
        set_all_errors(kThicknessNoValue);
        return 5;
      }
    }
    status = correct_post_blur(*this, setup, status);

    // d freed again when the local peak stood in for it.
    double density_ceiling = std::numeric_limits<double>::infinity(), held_ceiling = 0.0;
    if (st.peak_switched) {
      if (!succeeded(status)) {
        refusal = status == 10 ? thickness_refusal::short_window : thickness_refusal::not_converged;
        set_all_errors(kThicknessNoValue);
        return 10;
      }
      st.local_peak = false;
      st.p.d = st.last_peak;
      density_ceiling = 2.0 * st.last_peak;
      // A blur the user gave is held while the density is fitted: with both
      // free, a wall thinner than the blur trades thickness against blur and
      // density for a fraction of a grey level of residual.
      if (st.post_blur) {
        st.blur_free = false;
        st.fixed_sigma = setup.sigma_f;
        held_ceiling = held_blur_ceiling(*this);
      }
      for (double& w : weights) w *= 10.0;
      status = run_fit(*this);
    }

    if (!succeeded(status)) {
      refusal = status == 10 ? thickness_refusal::short_window : thickness_refusal::not_converged;
      set_all_errors(kThicknessNoValue);
      return status == 10 ? 10 : std::max(status, 4);
    }
    const fit_levels lv = store_results(*this, setup, kept_variance);
    // Under a held blur a wall may need more than twice its peak, when it is
    // surely thicker than the blur: by more than its error.
    if (held_ceiling > density_ceiling &&
        (inner_edge - outer_edge) - thickness_error >= st.fixed_sigma * setup.cosv)
      density_ceiling = held_ceiling;
    refusal = refusal_of(*this, lv, density_ceiling);
    if (refusal != thickness_refusal::none) {
      set_all_errors(kThicknessNoValue);
      return 10;
    }
    settle_layers(*this);
    return status;
  };

  // The start on the profile's first gradient extrema; when its fit is
  // refused, once more with the inner edge started at the profile's
  // steepest fall beyond the outer edge, where it is not already.
  const std::vector<double> sampled_weights = weights;
  fit_start first;
  const int32_t status = fit_and_accept(-1, first);
  if (refusal == thickness_refusal::none || !start_may_be_at_fault(refusal)) return status;
  const int32_t reach = std::max(1, int32_t(std::lround(first.sigma)));
  const int32_t fall = steepest_fall(*this, first.x0, reach);
  if (fall < 0 || std::fabs(fall + 0.5 - first.x1) <= reach) return status;
  weights = sampled_weights;
  fit_start second;
  return fit_and_accept(fall, second);
}

const char* thickness_refusal_name(thickness_refusal r) {
  switch (r) {
    case thickness_refusal::none: return "none";
    case thickness_refusal::no_samples: return "no samples";
    case thickness_refusal::short_window: return "short window";
    case thickness_refusal::not_converged: return "not converged";
    case thickness_refusal::transition_beyond: return "transition beyond the line";
    case thickness_refusal::undetermined_edge: return "undetermined edge";
    case thickness_refusal::level_order: return "cortical level not above both";
    case thickness_refusal::density_ceiling: return "density ceiling";
    case thickness_refusal::level_beyond_profile: return "level beyond the profile";
    case thickness_refusal::no_gain: return "no gain over one step";
    case thickness_refusal::inner_level_is_wall: return "inner level within the noise of the wall";
    case thickness_refusal::edge_order: return "edges in the wrong order";
    case thickness_refusal::thickness_error: return "thickness error";
    case thickness_refusal::blur: return "blur";
    case thickness_refusal::edges_off_line: return "edges off the line";
  }
  return "unknown";
}
