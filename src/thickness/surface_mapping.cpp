// Thickness mapping over every vertex of a surface, the density estimation
// that runs through the same loop, and the helpers on mapped results.
#include "thickness/surface_mapping.h"
#include "data/steady_ms.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <wx/file.h>
#include <wx/filename.h>
#include <wx/log.h>

#include "data/cpu_count.h"
#include "data/dynabuf.h"
#include "data/file_save.h"
#include "data/hm_lmder.h"
#include "data/objects.h"
#include "data/script_stop.h"
#include "registry/printable_text.h"
#include "surfaces/mesh_team.h"
#include "surfaces/surface_sources.h"
#include "thickness/erf_table.h"
#include "thickness/surface_thickness_work.h"
#include "thickness/thickness.h"
#include "thickness/thickness_technique.h"

int64_t thickness_mapping_hooks::now_ms() {
  return steady_ms();
}

namespace {

bool running = false;

// ---- density fit ----

// The fit's view of the histogram, the residual routine's context.
struct density_fit_data {
  const double* S = nullptr;
  std::vector<double> W;  // working weights, 0 = rejected
  int32_t bins = 0;
};

double erf_lookup(double x) {
  const std::vector<double>& T = erf_table();
  const double j = x / 0.02;
  if (!(j >= 0.0)) return 0.0;
  if (j >= 299.0) return 1.0;
  const int32_t k = int32_t(j);
  const double f = j - k;
  return T[size_t(k)] * (1.0 - f) + T[size_t(k) + 1] * f;
}

// 10^e with the exponent kept where a double holds the result: the bounds
// are penalties, and an infinite one would poison the Jacobian.
double mapping_bound(double e) { return std::pow(10.0, std::min(e, 200.0)); }

// ---- one vertex's frame ----

struct frame_geometry {
  matrix4_t to_frame;  // world (cm) to frame (cm)
};

vec3_t rotate(const matrix4_t& m, const vec3_t& d) {
  return {m[0] * d.x + m[4] * d.y + m[8] * d.z, m[1] * d.x + m[5] * d.y + m[9] * d.z,
          m[2] * d.x + m[6] * d.y + m[10] * d.z};
}

vec3_t unit_or_zero(const vec3_t& v) {
  const double l = vec3_length(v);
  return l > 0.0 ? v * (1.0 / l) : v;
}

// The profile dump of one mapping, kept in memory and appended to the file
// through the save helper at the end: a block header "NVLD", the samples per
// profile N and the profile count (both 32-bit, native order), then the
// profiles, N doubles each.
class profile_dump {
 public:
  explicit profile_dump(const wxString& stub) : stub_(stub) {}
  // One vertex's profile: its N samples when it was sampled, else null.
  void add(const double* profile, int32_t N, double no_value) {
    if (profile && N > 0) {
      if (N_ == 0) N_ = N;
      if (N == N_) {
        data_.insert(data_.end(), profile, profile + N_);
        ++count_;
        return;
      }
    }
    pending_fill_.push_back(data_.size());
    ++count_;
    no_value_ = no_value;
  }
  void write() {
    if (count_ == 0 || N_ == 0) return;
    // Profiles that were not sampled hold N no-value samples.
    std::vector<double> out;
    out.reserve(data_.size() + pending_fill_.size() * size_t(N_));
    size_t from = 0;
    for (size_t at : pending_fill_) {
      out.insert(out.end(), data_.begin() + long(from), data_.begin() + long(at));
      out.insert(out.end(), size_t(N_), no_value_);
      from = at;
    }
    out.insert(out.end(), data_.begin() + long(from), data_.end());
    const wxString path = stub_ + "_line_data.bin";
    std::string bytes;
    if (wxFileName::FileExists(path)) {
      wxFile in(path);
      const wxFileOffset len = in.IsOpened() ? in.Length() : -1;
      if (len < 0) {
        wxLogError("Could not read '%s' to add the line profiles.", printable_text(path));
        return;
      }
      bytes.resize(size_t(len));
      if (len > 0 && in.Read(&bytes[0], size_t(len)) != len) {
        wxLogError("Could not read '%s' to add the line profiles.", printable_text(path));
        return;
      }
    }
    const int32_t head[2] = {N_, int32_t(count_)};
    bytes.append("NVLD", 4);
    bytes.append(reinterpret_cast<const char*>(head), sizeof head);
    bytes.append(reinterpret_cast<const char*>(out.data()), out.size() * sizeof(double));
    wxString why;
    if (!save_file(path, bytes, &why)) wxLogError("%s", why);
  }

 private:
  wxString stub_;
  int32_t N_ = 0;
  size_t count_ = 0;
  std::vector<double> data_;
  std::vector<size_t> pending_fill_;  // positions in data_ of unsampled profiles
  double no_value_ = 0.0;
};

struct running_guard {
  running_guard() { running = true; }
  ~running_guard() { running = false; }
};

// ---- thickness mapping ----

// World to each frame's own axes (calibration C); false when a frame lacks
// its position or its pixels.
bool frame_inverses(const matrix4_t& C, int32_t frames, std::vector<matrix4_t>& to_frame) {
  to_frame.assign(static_cast<size_t>(frames), matrix4_t());
  for (int32_t j = 0; j < frames; ++j) {
    if (!frame_store->positions[size_t(j)] || !frame_store->images[size_t(j)]) return false;
    matrix4_t P, M;
    matrix4_from_position_t(P, *frame_store->positions[size_t(j)]);
    matrix4_multiply(P, M, C);
    matrix4_rigid_inverse(M, to_frame[size_t(j)]);
  }
  return true;
}

// The frame whose plane lies nearest to P; frame when no distance compares.
int32_t nearest_frame(const std::vector<matrix4_t>& to_frame, const vec3_t& P, int32_t frame) {
  double best = std::numeric_limits<double>::infinity();
  for (size_t j = 0; j < to_frame.size(); ++j) {
    const matrix4_t& M = to_frame[j];
    const double z = std::fabs(M[2] * P.x + M[6] * P.y + M[10] * P.z + M[14]);
    if (z < best) best = z, frame = int32_t(j);
  }
  return frame;
}

double half_error(double err) { return err * 0.5 + 0.005; }

// Which of the optional quantities a mapping keeps.
struct mapped_layers {
  bool endo = false, outer_gap = false, inner_gap = false;
};

// Vertex k's measurement, in mm along the reference normal (direction
// cosine cos), into the surface's arrays; inner is the inner edge the
// thickness ends at. A fit whose thickness has no error, or whose free
// density was left undetermined, measured nothing: its vertex keeps the
// fresh arrays' 0 and 1e10 in every quantity, so that no file or table
// shows a value for it.
void store_measurement(surface_interp& s, size_t k, const thickness& e, const thickness_options& opts,
                       const mapped_layers& layers, double inner, double cos, double line_mm) {
  const bool measured = e.valid && e.thickness_error != kThicknessNoValue &&
                        (thickness_given(opts.b) || e.cortical_density_error != kThicknessNoValue);
  if (measured) {
    s.thickness_data.cortical_thickness[k] = std::fabs((inner - e.outer_edge) * 10.0 * cos);
    s.thickness_data.fit_error[k] = half_error(e.thickness_error);
    s.thickness_data.density[k] = e.cortical_density;
    s.thickness_data.surface_offset[k] =
        cos * (e.line_length * e.inside_fraction - e.outer_edge) * 10.0;
    if (e.blur_error != kThicknessNoValue)
      s.thickness_data.blur[k] = 10.0 * e.blur,
      s.thickness_data.blur_error[k] = half_error(e.blur_error);
    if (layers.endo && e.endo_error != kThicknessNoValue) {
      s.thickness_data.endo_thickness[k] = cos * (e.endo_end - e.inner_edge) * 10.0;
      s.thickness_data.endo_error[k] = half_error(e.endo_error);
    }
    if (e.inner_density_error != kThicknessNoValue) {
      s.thickness_data.inner_density[k] = e.inner_density;
      s.thickness_data.inner_density_error[k] = half_error(e.inner_density_error);
    }
    s.thickness_data.outer_density[k] = e.outer_density;
    if (layers.outer_gap && e.outer_gap_error != kThicknessNoValue) {
      s.thickness_data.outer_gap[k] = cos * (e.outer_edge - e.outer_gap_edge) * 10.0;
      s.thickness_data.outer_gap_error[k] = half_error(e.outer_gap_error);
    }
    if (layers.inner_gap && e.inner_gap_error != kThicknessNoValue) {
      s.thickness_data.inner_gap[k] = cos * (e.inner_gap_edge - e.inner_edge) * 10.0;
      s.thickness_data.inner_gap_error[k] = half_error(e.inner_gap_error);
    }
  } else if (opts.type == thickness_offset) {
    s.thickness_data.cortical_thickness[k] = line_mm;
    s.thickness_data.fit_error[k] = 1e-4;
  }
}

// What one vertex of a density estimation adds to the blur sums and the
// mass histogram, worked out beside the measurement and added in vertex
// order, so that the sums come out the same with any number of threads.
struct estimate_terms {
  bool counted = false;  // the measurement qualified for the estimate
  int32_t bin = -1;      // the histogram bin, -1 none
  double w = 0.0, x = 0.0, y = 0.0;  // blur sums: weight, z^2, blur^2
  double wb = 0.0, d = 0.0;          // histogram: weight, density
};

// Vertex k's measurement for the estimation: its terms, and the surface's
// arrays (the mass and background while the conversion waits, else
// thickness and density).
estimate_terms estimate_vertex(surface_interp& s, size_t k, const thickness& e, bool endo, double inner,
                               double cos) {
  estimate_terms t;
  t.counted = true;
  const double z = e.direction[2];
  const double d = e.cortical_density;
  const double b = (e.inner_density + e.outer_density) / 2.0;
  const double thick = std::fabs((inner - e.outer_edge) * 10.0 * cos);
  const double mass = (d - b) * thick;
  t.w = (1.0 - std::fabs(z)) * d * std::pow(2.0 / (e.blur_error + 0.01), 2);
  t.x = z * z, t.y = std::pow(std::max(1e-4, 10.0 * e.blur), 2);
  if (std::fabs(z) < 0.9) {
    // Truncated toward zero, so that a slightly negative mass counts
    // in bin 0; NaN and masses beyond the histogram count nowhere.
    const double place = mass / 150.0 + 0.5;
    t.bin = place > -1.0 && place < thickness_estimation::kBins ? int32_t(place) : -1;
    if (t.bin >= 0) t.wb = std::pow(2.0 * d / (e.thickness_error + 0.01), 2), t.d = d;
  }
  s.thickness_data.fit_error[k] = half_error(e.thickness_error);
  s.thickness_data.cortical_thickness[k] = s.thickness_data.fwhm_pending ? mass : thick;
  s.thickness_data.density[k] = s.thickness_data.fwhm_pending ? b : d;
  if (e.blur_error != kThicknessNoValue)
    s.thickness_data.blur[k] = 10.0 * e.blur,
    s.thickness_data.blur_error[k] = half_error(e.blur_error);
  if (endo && e.endo_error != kThicknessNoValue) {
    s.thickness_data.endo_thickness[k] = (e.endo_end - e.inner_edge) * 10.0;
    s.thickness_data.endo_error[k] = half_error(e.endo_error);
  }
  if (e.inner_density_error != kThicknessNoValue) {
    s.thickness_data.inner_density[k] = e.inner_density;
    s.thickness_data.inner_density_error[k] = half_error(e.inner_density_error);
  }
  s.thickness_data.outer_density[k] = e.outer_density;
  return t;
}

// One vertex's terms into the blur sums and the histogram (bins grows to
// the last bin used); true when they entered a bin.
bool add_estimate_terms(const estimate_terms& t, thickness_estimation& est, int32_t& bins) {
  const double w = t.w, x = t.x, y = t.y;
  double* sums = est.blur_sums;
  sums[0] += w, sums[1] += x * w, sums[2] += y * w, sums[3] += x * y * w, sums[4] += x * x * w;
  if (t.bin < 0) return false;
  const double wb = t.wb, d = t.d;
  est.S[t.bin] += wb * d, est.Q[t.bin] += wb * d * d, est.W[t.bin] += wb;
  bins = std::max(bins, t.bin + 1);
  return true;
}

// The progress text of a density estimation at vertex i of n.
wxString estimate_message(long i, long n, const thickness_estimation& est, const wxString& units) {
  double in = 0.0, out = 0.0;
  const double* s = est.blur_sums;
  thickness_blur_regression(s[1], s[2], s[0], s[3], s[4], in, out);
  if (est.status >= 4)
    return wxString::Format(
        "Calculating thickness values close to point %li of %li.\nNot enough information to "
        "determine density.\nEstimated FWHM blur is %.2lf mm (in), %.2lf mm (out).",
        i, n, 2.3548 * in, 2.3548 * out);
  return wxString::Format(
      "Calculating thickness values close to point %li of %li.\nEstimated real cortical "
      "density is %.0lf+/-%.0lf %s (background %.0lf+/-%.0lf %s).\nEstimated FWHM blur is "
      "%.2lf (modelled) or %.2lf mm (in), %.2lf mm (out).",
      i, n, est.real_density, 2.0 * std::sqrt(est.density_variance), units, est.background,
      2.0 * std::sqrt(est.background_variance), units, 2.3548 * est.blur, 2.3548 * in, 2.3548 * out);
}

// ---- the vertices on several threads ----

// One mapping's work on a vertex. Measurements of different vertices share
// nothing they change: each writes only its own vertex's entries in the
// surface's arrays and in the slots here, with an engine of its thread's.
struct vertex_measuring {
  surface_interp& s;
  const std::vector<matrix4_t>& to_frame;
  const thickness_options& opts;
  mapped_layers layers;
  bool estimating = false, use_directions = false, local_density = false, density_kept = false;
  bool dumping = false;
  double line_mm = 0.0;
  std::vector<thickness_refusal>* refusals = nullptr;  // per vertex, when the caller asked
  // Per vertex, when sized: 1 where the wall test refused the line for
  // gaining too little over a single step.
  std::vector<uint8_t> no_gain;
  std::vector<int32_t> frame_of;  // per vertex, the frame it is measured on
  // Per vertex, for the calling thread to take in order: the estimation's
  // terms, and whether a profile is to be dumped with the profile itself
  // (empty when none was sampled).
  std::vector<estimate_terms> terms;
  std::vector<uint8_t> dumped;
  std::vector<std::vector<double>> profiles;

  vertex_measuring(surface_interp& surface, const std::vector<matrix4_t>& frames,
                   const thickness_options& options)
      : s(surface), to_frame(frames), opts(options) {}

  void keep_profile(const thickness& e, size_t k) {
    dumped[k] = 1;
    const size_t N = size_t(std::max(e.sample_count, 0));
    if (e.sampled && N > 0 && e.profile.size() >= N) profiles[k].assign(e.profile.begin(), e.profile.begin() + long(N));
  }

  void measure(thickness& engine, int32_t i) {
    const surface_point& p = s.mesh.points[i];
    if (p.type == POINT_DUPLICATE) return;
    const size_t k = size_t(i), un = size_t(s.mesh.n_points);
    const int32_t frame = frame_of[k];
    const matrix4_t& M = to_frame[size_t(frame)];
    const vec3_t P{p.x, p.y, p.z};
    vec3_t local;
    matrix4_transform_point(local, M, P);
    const vec3_t nrm = unit_or_zero({p.nx, p.ny, p.nz});
    const vec3_t dir_world = use_directions ? unit_or_zero(s.thickness_data.directions[k]) : nrm;
    const vec3_t dir = rotate(M, dir_world);
    const vec3_t ref = use_directions ? rotate(M, nrm) : vec3_t{};
    double point[3] = {local.x / opts.xscale, local.y / opts.yscale, local.z / opts.xscale};
    double direction[3] = {dir.x, dir.y, dir.z};
    double normal[3] = {ref.x, ref.y, ref.z};
    double offset = s.thickness_data.segment_length.size() == un
                        ? s.thickness_data.segment_length[k] / 10.0
                        : 0.0;
    double cortical = kThicknessNoValue;
    if (local_density && !estimating) {
      offset = 0.0;
      normal[0] = normal[1] = normal[2] = 0.0;
      if (density_kept) cortical = s.thickness_data.density[k];
    }
    engine.measure(frame, point, direction, false, offset, normal, cortical);
    if (refusals) (*refusals)[k] = engine.refusal;
    if (!no_gain.empty()) no_gain[k] = engine.refusal == thickness_refusal::no_gain;

    const thickness& e = engine;
    const double cos = e.direction[0] * e.normal[0] + e.direction[1] * e.normal[1] +
                       e.direction[2] * e.normal[2];
    const double inner = layers.endo && e.endo_error != kThicknessNoValue
                             ? (e.endo_end + e.inner_edge) / 2.0
                             : e.inner_edge;
    if (!estimating) {
      store_measurement(s, k, e, opts, layers, inner, cos, line_mm);
      if (dumping) keep_profile(e, k);
    } else if (e.valid && !thickness_given(opts.b) && e.fit_error > 0.0 && !(opts.metal && e.metal_found)) {
      terms[k] = estimate_vertex(s, k, e, layers.endo, inner, cos);
    } else if (dumping && !e.valid) {
      keep_profile(e, k);
    }
  }
};

// Measures the vertices on the team's threads, the calling thread among
// them, in blocks handed out in vertex order. commit(i) runs on the calling
// thread for every vertex in order, as soon as it and all before it are
// measured; when it returns false the others stop after the vertex in hand.
// The vertices committed; below the vertex count after a stop, or when
// memory ran out (out_of_memory).
int32_t measure_in_order(vertex_measuring& work, thickness& callers_engine, mesh_team& team, int32_t block,
                         const std::function<bool(int32_t)>& commit, bool& out_of_memory) {
  const int32_t n = std::max(work.s.mesh.n_points, 0);
  const int32_t blocks = n == 0 ? 0 : (n - 1) / block + 1;
  std::atomic<int32_t> next{0};
  std::atomic<bool> stop{false};
  bool failed = false;  // under mutex
  std::mutex mutex;
  std::condition_variable landed_cv;
  std::vector<uint8_t> landed(size_t(blocks), 0);  // under mutex

  // Block b with the given engine; false when it was not finished.
  auto run_block = [&](thickness& engine, int32_t b) {
    const int32_t to = std::min(n, (b + 1) * block);
    try {
      for (int32_t i = b * block; i < to; ++i) {
        if (stop.load(std::memory_order_relaxed)) return false;
        work.measure(engine, i);
      }
    } catch (const std::bad_alloc&) {
      stop = true;
      std::lock_guard<std::mutex> lock(mutex);
      failed = true;
      landed_cv.notify_all();
      return false;
    }
    {
      std::lock_guard<std::mutex> lock(mutex);
      landed[size_t(b)] = 1;
    }
    landed_cv.notify_all();
    return true;
  };

  int32_t committed = 0;
  auto caller = [&] {
    int32_t done_blocks = 0;  // blocks landed in a row from the first
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        while (done_blocks < blocks && landed[size_t(done_blocks)]) ++done_blocks;
        if (failed) out_of_memory = true;
      }
      const int32_t upto = std::min(n, done_blocks * block);
      while (committed < upto)
        if (!commit(committed++)) {
          stop = true;
          return;
        }
      if (committed >= n || out_of_memory) return;
      const int32_t b = next.fetch_add(1);
      if (b < blocks) {
        run_block(callers_engine, b);
        continue;
      }
      // All handed out: sleep until the next block in order lands.
      std::unique_lock<std::mutex> lock(mutex);
      landed_cv.wait(lock, [&] { return landed[size_t(done_blocks)] || failed; });
    }
  };
  std::exception_ptr thrown;  // by commit, handed on once the others stopped
  team.run([&](int part) {
    if (part == 0) {
      try {
        caller();
      } catch (...) {
        stop = true;
        thrown = std::current_exception();
      }
      return;
    }
    thickness engine;
    engine.held_options = &work.opts;
    for (;;) {
      if (stop.load(std::memory_order_relaxed)) return;
      const int32_t b = next.fetch_add(1);
      if (b >= blocks || !run_block(engine, b)) return;
    }
  });
  if (thrown) std::rethrow_exception(thrown);
  return committed;
}

// The share of the wall test's bound asked of a line amid found walls, and
// the rounds in which lines found so count for their neighbours.
constexpr double kAmidWallsShare = 1.0 / 3.0;
constexpr int kAmidWallsRounds = 4;

// Lines the wall test refused for gaining too little over a single step are
// measured again asking a third of the gain where at least two thirds of
// their neighbours on the surface (two or more) found their wall. A wall
// runs on across the surface: amid found walls a line needs less evidence
// of its own, while a line amid lines that found none (a cap of a bone, a
// plain step, tissue) keeps the whole bound, and a noise bump on it passes
// no more often than before. Judged alone, some of the thinnest walls of a
// low-contrast cortex under noise of 60 at the widest blur are refused,
// where the fit without the test refuses none; amid their neighbours none
// are. A round judges the neighbours as the rounds before it left them, so
// the outcome does not depend on the order or the threads; the lines it
// found count in the next (noise correlated over a wall's width leaves
// refused lines side by side). After the first round a line is measured
// again only where a neighbour got its value in the round before: with the
// same neighbours it would be refused again. gained: per vertex, 1 where
// the round before gave it a value (empty in the first round); set to
// this round's. The vertices that got a value.
int32_t measure_amid_walls(vertex_measuring& work, thickness& callers_engine, mesh_team& team,
                           std::vector<uint8_t>& gained) {
  const surface_mesh& m = work.s.mesh;
  const size_t un = size_t(std::max(m.n_points, 0));
  const std::vector<double>& err = work.s.thickness_data.fit_error;
  if (work.no_gain.size() != un || err.size() != un) return 0;
  // Each refused vertex's neighbours, from the triangles.
  std::vector<int32_t> slot(un, -1);
  std::vector<std::vector<int32_t>> near;
  for (size_t k = 0; k < un; ++k)
    if (work.no_gain[k]) slot[k] = int32_t(near.size()), near.emplace_back();
  if (near.empty()) return 0;
  auto usable = [&](int32_t v) { return v >= 0 && size_t(v) < un && m.points[v].type != POINT_DUPLICATE; };
  for (int32_t t = 0; t < m.n_triangles; ++t) {
    const surface_triangle& tri = m.triangles[t];
    const int32_t c[3] = {tri.a, tri.b, tri.c};
    for (int i = 0; i < 3; ++i)
      if (usable(c[i]) && slot[size_t(c[i])] >= 0)
        for (int j = 0; j < 3; ++j)
          if (j != i && usable(c[j]) && c[j] != c[i]) near[size_t(slot[size_t(c[i])])].push_back(c[j]);
  }
  std::vector<int32_t> again;
  for (size_t k = 0; k < un; ++k) {
    if (slot[k] < 0) continue;
    std::vector<int32_t>& v = near[size_t(slot[k])];
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    size_t found = 0;
    bool news = gained.empty();
    for (const int32_t j : v) {
      found += err[size_t(j)] != kThicknessNoValue;
      news = news || gained[size_t(j)];
    }
    if (news && v.size() >= 2 && 3 * found >= 2 * v.size()) again.push_back(int32_t(k));
  }
  gained.assign(un, 0);
  if (again.empty()) return 0;
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  team.run([&](int part) {
    thickness own;
    thickness& engine = part == 0 ? callers_engine : own;
    const thickness_options* held = engine.held_options;
    engine.held_options = &work.opts;  // the settings the first pass used
    engine.wall_gain_share = kAmidWallsShare;
    try {
      while (!failed) {
        const size_t i = next.fetch_add(1);
        if (i >= again.size()) break;
        work.measure(engine, again[i]);
      }
    } catch (const std::bad_alloc&) {
      failed = true;
    }
    engine.wall_gain_share = 1.0;
    engine.held_options = held;
  });
  if (failed) throw std::bad_alloc();
  int32_t found = 0;
  for (const int32_t k : again)
    if (err[size_t(k)] != kThicknessNoValue) gained[size_t(k)] = 1, ++found;
  return found;
}

}  // namespace

bool thickness_mapping_running() { return running; }

void write_thickness_averages(const surface_interp* s) {
  auto mean = [&](const std::vector<double>& values, const std::vector<double>& errors) {
    double sum = 0.0;
    long count = 0;
    const size_t n = s ? size_t(std::max<int32_t>(s->mesh.n_points, 0)) : 0;
    for (size_t k = 0; k < n && k < values.size() && k < errors.size(); ++k)
      if (errors[k] != kThicknessNoValue) sum += values[k], ++count;
    return count ? sum / double(count) : kThicknessNoValue;
  };
  resource_table_t& t = *resource_table;
  const surface_thickness_t none;
  const surface_thickness_t& d = s ? s->thickness_data : none;
  t.RES_THICKNESS_C_AVERAGE->write(mean(d.inner_density, d.inner_density_error));
  t.RES_THICKNESS_A_AVERAGE->write(mean(d.outer_density, d.fit_error));
  base_res_t::make_pending_writes_happen();
}

bool thickness_blur_regression(double a, double b, double c, double d, double e, double& in,
                               double& out) {
  in = out = 0.0;
  const double f = c * e - a * a;
  if (!(f > 0.0)) return false;
  const double g = (b * e - a * d) / f;
  if (!(g > 0.0)) return false;
  in = std::sqrt(g);
  const double slope = (c * d - a * b) / f;
  out = slope + g > g / 9.0 ? std::sqrt(slope + g) : in / 3.0;
  return true;
}

double thickness_combined_fwhm(double cos, double in, double out) {
  if (out == kThicknessNoValue) return in;
  return std::sqrt((1.0 - cos * cos) * in * in + cos * cos * out * out);
}

namespace {

// The residuals for parameters (D, background, f) over the bins of the fit's
// data; m = bins + 3.
void density_estimate_residual(void* data, int32_t* m, int32_t* /*n*/, double* x, double* fvec,
                               int32_t* iflag) {
  const density_fit_data& fit_data = *static_cast<const density_fit_data*>(data);
  const double D = x[0], c = x[1], f = x[2];
  if (std::isnan(D) || std::isnan(c) || std::isnan(f)) {
    *iflag = -1;
    return;
  }
  const int32_t bins = std::min(fit_data.bins, *m - 3);
  const bool degenerate = D <= 0.0 || f <= 0.0;
  for (int32_t i = 0; i < bins; ++i) {
    const double w = fit_data.W[size_t(i)];
    if (w == 0.0) {
      fvec[i] = 0.0;
      continue;
    }
    const double mean = fit_data.S[i] / w;
    const double arg = degenerate ? 1000.0 * i : 150.0 * i / (std::sqrt(2.0) * D * f);
    const double E = i == 0 ? 0.0 : erf_lookup(arg);
    fvec[i] = (mean - E * (degenerate ? c : D) - c) * w;
  }
  fvec[bins] = mapping_bound(-D);
  fvec[bins + 1] = mapping_bound(D - 5000.0);
  fvec[bins + 2] = mapping_bound(-10.0 * f);
}

}  // namespace

std::vector<double> thickness_density_fit(thickness_estimation& e, int32_t bins) {
  e.real_density = e.density_variance = e.background = e.background_variance = 0.0;
  e.blur = e.blur_variance = e.rms = 0.0;
  e.status = 4;
  if (bins <= 3) return {};
  density_fit_data fit_data;
  fit_data.S = e.S;
  fit_data.bins = bins;
  fit_data.W.assign(e.W, e.W + bins);
  int32_t m = bins + 3, n = 3, info = 0;
  double x[3] = {1400.0, 0.0, 1.0};
  double tol = 1e-8;
  std::vector<double> fvec(static_cast<size_t>(m), 0.0);
  double cov[9] = {};
  for (int round = 0; round < 4; ++round) {
    hm_lmdif(density_estimate_residual, &fit_data, &m, &n, x, fvec.data(), &tol, &info,
             round == 3 ? cov : nullptr);
    if (round == 3) break;
    // Bins far off the model are left out of the next round.
    double largest = 0.0;
    std::vector<double> r(size_t(bins), 0.0);
    for (int32_t i = 0; i < bins; ++i) {
      if (e.S[i] > 0.0 && e.W[i] != 0.0) r[size_t(i)] = fvec[size_t(i)] / e.W[i];
      largest = std::max(largest, std::fabs(r[size_t(i)]));
    }
    for (int32_t i = 0; i < bins; ++i)
      if (std::fabs(r[size_t(i)]) > largest / 2.0) fit_data.W[size_t(i)] = 0.0;
  }
  if (info < 0) info = 5;
  e.status = info;
  if (info >= 1 && info <= 3) {
    const double D = x[0];
    e.real_density = D + x[1];
    e.density_variance = cov[0];
    e.background = x[1];
    e.background_variance = cov[4];
    e.blur = x[2];
    e.blur_variance = cov[8];
    if (D <= 0.0 || D >= 5000.0 || cov[0] == 0.0 || cov[4] == 0.0 || x[2] <= 0.0 || cov[8] == 0.0)
      e.status = 4;
  }
  if (e.status >= 1 && e.status <= 3) {
    double sum = 0.0;
    for (int32_t i = 0; i < bins; ++i)
      if (fvec[size_t(i)] != 0.0) sum += fvec[size_t(i)] * fvec[size_t(i)];
    e.rms = std::sqrt(sum / bins);
  } else {
    e.real_density = e.density_variance = e.background = e.background_variance = 0.0;
    e.blur = e.blur_variance = 0.0;
  }
  return std::move(fit_data.W);
}

bool surface_thickness_work::weighted_average(const std::vector<double>& values,
                                              const std::vector<double>& errors, double& sum,
                                              double& weight) {
  sum = weight = 0.0;
  if (values.empty() || errors.empty()) return false;
  const size_t n = std::min(values.size(), errors.size());
  for (size_t i = 0; i < n; ++i) {
    const double e = errors[i];
    if (!(e > 0.0) || e == kThicknessNoValue) continue;
    sum += values[i] / (e * e);
    weight += 1.0 / (e * e);
  }
  return true;
}

void surface_thickness_work::convert_from_fwhm(surface_interp& s, double B) {
  const size_t n = size_t(std::max(s.mesh.n_points, 0));
  if (n == 0 || s.mesh.n_triangles <= 0 || !s.thickness_data.fwhm_pending ||
      s.thickness_data.cortical_thickness.size() != n || s.thickness_data.density.size() != n ||
      s.thickness_data.fit_error.size() != n)
    return;
  for (size_t i = 0; i < n; ++i) {
    if (s.thickness_data.fit_error[i] == kThicknessNoValue) continue;
    // A background at or above the cortical density leaves no thickness,
    // and the vertex no value.
    const double contrast = B - s.thickness_data.density[i];
    if (!(contrast > 0.0)) {
      s.thickness_data.cortical_thickness[i] = 0.0;
      s.thickness_data.fit_error[i] = kThicknessNoValue;
      s.thickness_data.density[i] = 0.0;
      continue;
    }
    s.thickness_data.cortical_thickness[i] /= contrast;
    s.thickness_data.density[i] = B;
  }
  s.thickness_data.fwhm_pending = false;
}

namespace {

thickness_mapping_outcome map_surface_thickness(surface_interp& s, thickness_mapping_hooks* hooks,
                                                thickness_estimation* est, int threads) {
  const thickness_mapping_outcome cannot = thickness_mapping_outcome::not_possible;
  if (running || !resource_table || !frame_store) return cannot;
  resource_table_t& t = *resource_table;
  thickness* engine = t.RES_THICKNESS ? t.RES_THICKNESS->read() : nullptr;
  if (!engine) return cannot;

  // Prerequisites: positioned frames from image files, each with its pixels.
  const int32_t frames = int32_t(t.RES_BUF_FRAMES->read());
  if (!t.RES_POS_REC->read() || !t.RES_BUF_DICOM->read() || frames <= 1) return cannot;
  if (frame_store->images.size() < size_t(frames) || frame_store->positions.size() < size_t(frames))
    return cannot;
  matrix4_t C = s.calibration;
  if (C[15] == 0.0) C = surface_calibration_from_resources();  // never set on this surface
  std::vector<matrix4_t> to_frame;
  if (!frame_inverses(C, frames, to_frame)) return cannot;
  // Without the fit library every vertex of a model-fit technique (and the
  // density fit of an estimation) would fail alike, each saying why: say it
  // once and leave the results as they were.
  {
    const thickness_options o = thickness_options_from_resources();
    const bool fits = est != nullptr || (o.type != thickness_offset && !o.threshold);
    std::string why;
    if (fits && !hm_least_squares_available(&why)) {
      wxLogError("%s", wxString::FromUTF8(why));
      return thickness_mapping_outcome::fit_unavailable;
    }
  }
  // The engine measures in the frame's own axes and orders the frames by
  // their distance along its normal, so a stack recorded against its normal
  // needs no flip here.

  running_guard guard;
  const bool estimating = est != nullptr;
  const thickness_options opts = thickness_options_from_resources();
  const bool local_density = opts.local_density;
  const bool endo = opts.endo_model;
  const bool gaps_outer = !estimating && opts.outer_layer;
  const bool gaps_inner = !estimating && opts.inner_layer;
  mapped_layers layers;
  layers.endo = endo, layers.outer_gap = gaps_outer, layers.inner_gap = gaps_inner;
  const int32_t n = std::max(s.mesh.n_points, 0);
  const size_t un = size_t(n);

  int32_t bins = 0;
  if (estimating) {
    for (int32_t i = 0; i < thickness_estimation::kBins; ++i) {
      if (est->S[i] > 0.0) bins = i + 1;
      est->W[i] = std::fabs(est->W[i]);
    }
  }
  const long remembered_frame = t.RES_BUF_CURRENT_FRAME->read();
  int32_t v = 1;
  while (n / v > 30000) v *= 10;
  s.thickness_data.fwhm_pending = estimating && !local_density;
  s.reversed = opts.reverse;

  // Directions.
  const long map_direction = t.RES_THICKNESS_MAP_DIRECTION->read();
  const bool directed = !estimating && (map_direction == 1 || map_direction == 2);
  if (directed) {
    surface_thickness_work::update_map_directions(s, 100, opts.line / 3.0);
  } else {
    std::vector<vec3_t>().swap(s.thickness_data.directions);
    std::vector<double>().swap(s.thickness_data.segment_length);
  }
  const bool use_directions = directed && s.thickness_data.directions.size() == un;

  // Arrays.
  auto fresh = [un](std::vector<double>& a, double value) { a.assign(un, value); };
  fresh(s.thickness_data.cortical_thickness, 0.0);
  fresh(s.thickness_data.smoothed_thickness, 0.0);
  fresh(s.thickness_data.fit_error, kThicknessNoValue);
  fresh(s.thickness_data.blur, 0.0), fresh(s.thickness_data.blur_error, kThicknessNoValue);
  fresh(s.thickness_data.inner_density, 0.0), fresh(s.thickness_data.inner_density_error, kThicknessNoValue);
  fresh(s.thickness_data.outer_density, 0.0);
  const bool density_kept = local_density && s.thickness_data.density.size() == un;
  if (!density_kept) fresh(s.thickness_data.density, 0.0);
  if (estimating)
    std::vector<double>().swap(s.thickness_data.surface_offset);
  else
    fresh(s.thickness_data.surface_offset, 0.0);
  auto pair = [&](bool on, std::vector<double>& a, std::vector<double>& e) {
    if (on) {
      fresh(a, 0.0), fresh(e, kThicknessNoValue);
    } else {
      std::vector<double>().swap(a), std::vector<double>().swap(e);
    }
  };
  pair(endo, s.thickness_data.endo_thickness, s.thickness_data.endo_error);
  pair(gaps_outer, s.thickness_data.outer_gap, s.thickness_data.outer_gap_error);
  pair(gaps_inner, s.thickness_data.inner_gap, s.thickness_data.inner_gap_error);

  // Progress.
  wxString name;
  if (t.RES_OBJECT && s.object >= 0 && s.object <= 200)
    if (const contour_object* objects = t.RES_OBJECT->read()) name = objects[s.object].name;
  const wxString units = t.RES_DICOM_UNITS ? t.RES_DICOM_UNITS->read() : wxString();
  if (hooks)
    hooks->open((estimating ? "Estimating density for " : "Mapping thickness over ") + name,
                wxString::Format("Calculating thickness values close to point %i of %li.\n\n\n", 0,
                                 long(n)),
                n / v);
  int64_t last_update = hooks ? hooks->now_ms() : 0, last_fit = last_update;
  int64_t budget = 200;
  bool fitted_since = false;
  std::vector<double> kept_weights;  // of the last density fit

  // The profile dump, beside the data file only.
  std::unique_ptr<profile_dump> dump;
  if (opts.output_data >= 0) {
    const wxFileName data_file = t.RES_ASCII_FILENAME->read();
    if (!data_file.GetName().empty()) {
      const wxString stub = wxFileName(data_file.GetPath(), data_file.GetName()).GetFullPath();
      wxLogMessage("Writing data to '%s_line_data.bin'.", stub);
      dump = std::make_unique<profile_dump>(stub);
    }
  }

  // The settings stay as they were at the start for the whole mapping.
  engine->held_options = &opts;
  vertex_measuring work(s, to_frame, opts);
  work.layers = layers;
  work.estimating = estimating, work.use_directions = use_directions;
  work.local_density = local_density, work.density_kept = density_kept;
  work.dumping = bool(dump);
  work.line_mm = opts.line * 10.0;
  if (hooks && (work.refusals = hooks->refusals()) != nullptr) work.refusals->assign(un, thickness_refusal::none);
  if (estimating) work.terms.resize(un);
  if (dump) work.dumped.assign(un, 0), work.profiles.resize(un);
  if (!estimating) work.no_gain.assign(un, 0);
  // A cancel leaves the vertices after the last one reported as they start.
  std::vector<double> density_before;
  if (density_kept) density_before = s.thickness_data.density;

  // Threads: as asked, or as many as the CPUs other processes leave free;
  // blocks small enough that every thread gets several.
  const int wanted = std::max(1, threads < 0 ? spare_cpus() : threads);
  const int32_t block = std::max(1, std::min(16, n / (4 * wanted)));
  const int32_t blocks = n == 0 ? 0 : (n - 1) / block + 1;
  mesh_team team(std::max(1, std::min(wanted, int(blocks))));

  // Each vertex's frame, the one whose plane lies nearest; where no
  // distance compares, the frame of the vertex measured before it.
  work.frame_of.assign(un, -1);
  team.run([&](int part) {
    const auto range = team.range(n, part);
    for (int32_t i = range.first; i < range.second; ++i) {
      const surface_point& p = s.mesh.points[i];
      if (p.type != POINT_DUPLICATE) work.frame_of[size_t(i)] = nearest_frame(to_frame, {p.x, p.y, p.z}, -1);
    }
  });
  int32_t frame = 0;  // of the vertex measured last
  for (size_t k = 0; k < un; ++k) {
    if (s.mesh.points[k].type == POINT_DUPLICATE) continue;
    if (work.frame_of[k] < 0) work.frame_of[k] = frame;
    frame = work.frame_of[k];
  }
  frame = 0;

  // The vertices in order, on the calling thread: the estimate's sums, the
  // profile dump and the progress.
  auto commit = [&](int32_t i) {
    // A stop signal to a batch run stops the mapping as Cancel does, at
    // once rather than at the next progress step.
    if (script_interrupt_signal() != 0) return false;
    const size_t k = size_t(i);
    if (s.mesh.points[i].type != POINT_DUPLICATE) {
      frame = work.frame_of[k];
      if (dump && work.dumped[k]) {
        const std::vector<double>& profile = work.profiles[k];
        dump->add(profile.empty() ? nullptr : profile.data(), int32_t(profile.size()), opts.no_value);
        std::vector<double>().swap(work.profiles[k]);
      }
      if (estimating && work.terms[k].counted && add_estimate_terms(work.terms[k], *est, bins))
        fitted_since = false;
    }
    if (!hooks) return true;
    const int64_t now = hooks->now_ms();
    const bool last = i == n - 1;
    if (!(now - last_update > 200 || last)) return true;
    last_update = now;
    wxString message;
    if (!estimating) {
      message = wxString::Format("Calculating thickness values close to point %li of %li.\n",
                                 long(i), long(n));
    } else {
      if (now - last_fit > 2000 || last) {
        kept_weights = thickness_density_fit(*est, bins);
        last_fit = now;
        fitted_since = true;
      }
      message = estimate_message(long(i), long(n), *est, units);
    }
    if (!hooks->update(i / v, message)) return false;
    // The views follow the mapping within a time budget.
    const bool refresh = budget <= 200;
    budget -= 200;
    if (refresh) {
      t.RES_BUF_CURRENT_FRAME->write(frame);
      t.RES_REDISPLAY_THICKNESS->write();
      base_res_t::make_pending_writes_happen();
      hooks->refresh_views();
      budget = 6 * (hooks->now_ms() - now);
    }
    return true;
  };
  bool out_of_memory = false;
  const int32_t committed = measure_in_order(work, *engine, team, block, commit, out_of_memory);
  engine->held_options = nullptr;
  // A thread that ran out of memory stopped the others: the whole mapping
  // is given up and the earlier values put back (calc_thickness).
  if (out_of_memory) throw std::bad_alloc();
  s.thickness_data.cancelled_at = committed < n ? committed : -1;
  if (!estimating && committed == n) {
    work.dumping = false;  // the first pass wrote the profiles
    std::vector<uint8_t> gained;
    for (int round = 0; round < kAmidWallsRounds; ++round)
      if (measure_amid_walls(work, *engine, team, gained) == 0) break;
  }
  // Vertices measured beyond a cancel or a failure go back to no value.
  for (size_t k = size_t(committed); k < un; ++k) {
    surface_thickness_t& d = s.thickness_data;
    d.cortical_thickness[k] = 0.0;
    d.fit_error[k] = kThicknessNoValue;
    d.blur[k] = 0.0, d.blur_error[k] = kThicknessNoValue;
    d.inner_density[k] = 0.0, d.inner_density_error[k] = kThicknessNoValue;
    d.outer_density[k] = 0.0;
    d.density[k] = density_kept ? density_before[k] : 0.0;
    if (!d.surface_offset.empty()) d.surface_offset[k] = 0.0;
    for (auto* pair : {&d.endo_thickness, &d.outer_gap, &d.inner_gap})
      if (!pair->empty()) (*pair)[k] = 0.0;
    for (auto* pair : {&d.endo_error, &d.outer_gap_error, &d.inner_gap_error})
      if (!pair->empty()) (*pair)[k] = kThicknessNoValue;
  }

  if (estimating) {
    if (!fitted_since) kept_weights = thickness_density_fit(*est, bins);
    if (est->status >= 1 && est->status <= 3) ++est->successes;
    t.RES_BUF_CURRENT_FRAME->write(remembered_frame);
    base_res_t::make_pending_writes_happen();
    // Bins the fit left out are kept negated, for the graph.
    for (size_t b = 0; b < kept_weights.size(); ++b)
      if (est->W[b] != 0.0 && kept_weights[b] == 0.0) est->W[b] = -est->W[b];
  } else {
    // Every map writes its own averages, unset where it found none: a
    // results row taken after it must not hold an earlier map's figures.
    write_thickness_averages(&s);
  }
  if (dump) dump->write();
  engine->clear();
  t.RES_REDISPLAY_THICKNESS->write();
  base_res_t::make_pending_writes_happen();
  if (hooks) hooks->close();
  return thickness_mapping_outcome::mapped;
}

}  // namespace

thickness_mapping_outcome surface_thickness_work::calc_thickness(surface_interp& s,
                                                                 thickness_mapping_hooks* hooks,
                                                                 thickness_estimation* est, int threads) {
  // What a mapping replaces, put back when memory runs out part way: the
  // copy costs what building the results aside would.
  std::unique_ptr<surface_thickness_t> before;
  std::unique_ptr<thickness_estimation> estimate_before;
  const bool reversed = s.reversed;
  try {
    if (!running) {
      before = std::make_unique<surface_thickness_t>(s.thickness_data);
      if (est) estimate_before = std::make_unique<thickness_estimation>(*est);
    }
    return map_surface_thickness(s, hooks, est, threads);
  } catch (const std::bad_alloc&) {
    if (before) s.thickness_data = std::move(*before);
    if (estimate_before) *est = *estimate_before;
    s.reversed = reversed;
    if (resource_table && resource_table->RES_THICKNESS)
      if (thickness* engine = resource_table->RES_THICKNESS->read()) {
        engine->held_options = nullptr;
        engine->clear();
      }
    if (hooks) hooks->close();
    wxLogError("Not enough memory to map thickness over the surface; its thickness values were "
               "kept as they were.");
    return thickness_mapping_outcome::no_memory;
  }
}
