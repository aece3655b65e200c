// Tiling runs of slabs at once. The node grid carries from slab to slab, so
// a run other than the first starts from a grid replayed over a few slabs
// before it, on a helper surface with its own grid, points, triangles and
// copies of the planes' peaks; the replay's points stand for those the run
// before made over the same slabs. The pieces are joined in slab order,
// so the points, triangles and orientation come out as one tiling makes
// them; a run whose replay could differ from that tiling is tiled again.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <chrono>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include "data/cpu_count.h"
#include "data/thread_cache.h"
#include "surfaces/surface_interp.h"
#include "surfaces/surface_rasters.h"
#include "surfaces/surface_runs.h"

namespace {

constexpr int MAX_RUNS = 4;
// Fewer slabs a run than this, and the replay and the threads cost more than
// the run saves.
constexpr int MIN_SLABS_PER_RUN = 16;
// A run chosen by the machine tiles at least this many layers of its own:
// its helper's replay (four layers, two planes' fields read) then adds at
// most a sixth to its work, and a small surface is not split at all.
constexpr int32_t MIN_LAYERS_PER_RUN = 24;

}  // namespace

// One run: slabs [first, end), the replayed ones from `replay` on.
class tiling_run {
 public:
  int replay = 0, first = 0, end = 0;
  surface_interp* s = nullptr;  // the surface itself for the first run
  std::unique_ptr<surface_interp> helper;
  int32_t replay_tail = 0;  // point_count as the replay's last layer began
  int32_t real_points = 0, real_triangles = 0;
  int32_t tail = 0, end_points = 0;  // the same for the run's own last layer, and its end
  int32_t base = 0;  // the index the run's first point takes in the joined list
  bool failed = false;
  // The run's own points and triangles so far, for the progress messages.
  std::atomic<int64_t> points_made{0}, triangles_made{0};

  ~tiling_run() {
    // The fields belong to the surface's planes.
    if (helper)
      for (interp_plane_t& p : helper->planes) p.field = nullptr;
  }

  // A helper for this run, from the surface's planes and grid.
  void make_helper(const surface_interp& m, int layers_before_replay, int layers_before_first) {
    helper = std::make_unique<surface_interp>(-1);
    surface_interp& h = *helper;
    h.run_helper_ = true;
    h.x_scale = m.x_scale, h.y_scale = m.y_scale, h.z_scale = m.z_scale;
    h.step = m.step;
    h.connect = m.connect;
    h.expert_mode = m.expert_mode, h.in_script = m.in_script;
    h.segment_ridges = m.segment_ridges, h.segment_valleys = m.segment_valleys;
    h.grid_x0 = m.grid_x0, h.grid_y0 = m.grid_y0, h.grid_x1 = m.grid_x1, h.grid_y1 = m.grid_y1;
    h.grid_nx = m.grid_nx, h.grid_ny = m.grid_ny, h.grid_layers = m.grid_layers;
    h.point_chunk = m.point_chunk, h.triangle_chunk = m.triangle_chunk;
    h.plane_count = m.plane_count;
    h.planes.resize(m.planes.size());  // those the run reads are copied as they are taken
    h.orientation_sum = 0;
    h.layers_done = int16_t(layers_before_replay);
    h.layer_parity = layers_before_replay & 1;
    h.layer_kind = layers_before_replay == 1 ? 0 : layers_before_replay == 2 ? 1 : 2;
    if (replay > 0) h.previous_plane_normal = matrix4_get_z_axis(m.planes[size_t(replay - 1)].transform);
    // From the replay's last layer on, whose points the run's cells take.
    h.check_from_layer_ = layers_before_first - 1;
    s = &h;
  }

  // Whether the run reads plane k.
  bool reads(int k) const { return k >= replay - 2 && k <= end; }

  // Plane k of the surface, just taken, for the helper. Peak overlap
  // rewrites the peaks of a slab's planes: each run matches its own copies
  // of the peaks as they were made.
  void copy_plane(const interp_plane_t& from, int k) {
    interp_plane_t& p = helper->planes[size_t(k)];
    p = from;
    p.peaks = nullptr;
    p.peak_vectors = nullptr;
    if (!from.peaks || helper->connect <= 0) return;
    p.peaks = new peak_t[size_t(std::max(from.peak_count, 1))];
    p.peak_vectors = new double[2 * size_t(std::max(from.peak_count, 1))];
    std::copy(from.peaks, from.peaks + from.peak_count, p.peaks);
    std::copy(from.peak_vectors, from.peak_vectors + 2 * from.peak_count, p.peak_vectors);
  }

  // Slab k as interpolate tiles it.
  void slab(int k) {
    surface_interp& S = *s;
    interp_plane_t& q = S.planes[size_t(k)];
    S.grid_normal = matrix4_get_z_axis(q.grid_transform);
    S.plane_normal = matrix4_get_z_axis(q.transform);
    if (S.connect > 0 && q.layers > 1 && k > 0) S.peak_overlap(S.planes[size_t(k - 1)], q);
    S.tile_slab(k);
  }

  // The replay, then the run's own slabs; the last run closes the last layer.
  // taken(k) waits until plane k is taken; false on a cancel.
  template <class Wait>
  void tile(Wait&& taken, bool last) {
    if (helper) {
      interp_node_t outside;
      outside.value = outside.previous_value = NODE_OUTSIDE;
      helper->nodes.assign(size_t(helper->grid_nx) * size_t(helper->grid_ny), outside);
    }
    surface_interp& S = *s;
    for (int k = std::max(0, replay - 2); k < replay; ++k)
      if (!taken(k)) return;
    if (replay >= 2 && S.connect > 0 && S.planes[size_t(replay - 1)].layers > 1)
      S.peak_overlap(S.planes[size_t(replay - 2)], S.planes[size_t(replay - 1)]);
    for (int k = replay; k < end; ++k) {
      if (!taken(k)) return;
      if (k == first) start_own();
      slab(k);
      if (k >= first) {
        points_made.store(S.point_count - real_points, std::memory_order_relaxed);
        triangles_made.store(S.triangle_count - real_triangles, std::memory_order_relaxed);
      }
    }
    finish(last);
  }

  void start_own() {
    surface_interp& S = *s;
    replay_tail = S.last_layer_points_;
    real_points = S.point_count;
    real_triangles = S.triangle_count;
    S.orientation_sum = 0;
    S.fresh_points_ = replay_tail;
  }

  void finish(bool last) {
    surface_interp& S = *s;
    if (last) S.close_last_layer();
    tail = S.last_layer_points_;
    end_points = S.point_count;
  }
};

int surface_interp::tiling_runs_for(int asked) const {
  int32_t layers = 0;
  int64_t cells = 0;
  for (const interp_plane_t& p : planes) {
    layers += p.layers;
    if (p.field == PLANE_FIELD_PENDING) cells += int64_t(p.contours->box_width) * p.contours->box_height;
  }
  // Every plane's field is held until the runs are joined.
  if (cells > plane_rasters::CELLS_AHEAD) return 1;
  return tiling_runs_for_work(asked, asked < 0 ? spare_cpus() : 1, plane_count, layers);
}

int tiling_runs_for_work(int asked, int spare, int32_t planes, int32_t layers) {
  int runs = asked;
  if (runs < 0) {
    runs = spare > 1 ? std::min(spare - 1, MAX_RUNS) : 1;
    runs = std::min(runs, layers / MIN_LAYERS_PER_RUN);
  }
  runs = std::min(runs, planes / MIN_SLABS_PER_RUN);
  return std::max(runs, 1);
}

// The runs of one construction, and what their threads share with the
// surface's thread: the planes as they are taken, and who waits for which.
class run_tiling {
 public:
  run_tiling(surface_interp& s, int runs, interp_progress* progress)
      : s_(s), runs_(runs), progress_(progress), run_(size_t(runs)), arrived_(size_t(runs)),
        waits_for_(size_t(runs), -1), taken_(new std::atomic<bool>[size_t(s.plane_count)]) {
    for (int k = 0; k < s.plane_count; ++k) taken_[size_t(k)].store(false, std::memory_order_relaxed);
  }

  // Tiles the slabs in the runs and joins them to one tiling, or tiles
  // them again one after the other; false when the progress cancelled.
  bool tile(int field_workers, const std::function<void()>& all_taken);

 private:
  surface_interp& s_;
  const int runs_;
  interp_progress* const progress_;
  std::vector<tiling_run> run_;
  std::vector<int> order_;  // the planes in the order they are taken
  // Waking a thread costs a system call, dear on a virtual machine: a run
  // is woken only once the plane it waits for is there.
  std::mutex mutex_;
  std::condition_variable changed_;  // the surface's thread waits for the runs to finish
  std::vector<std::condition_variable> arrived_;
  std::vector<int> waits_for_;
  std::unique_ptr<std::atomic<bool>[]> taken_;
  int finished_ = 0;
  std::atomic<bool> cancel_{false};
  std::vector<thread_cache::ticket> threads_;  // from the program's cache
  // The peaks as made, for a tiling again.
  std::vector<std::vector<peak_t>> made_peaks_;
  std::vector<std::vector<double>> made_vectors_;
  std::chrono::steady_clock::time_point last_update_;

  void plan_runs();
  void plan_order();
  void start_runs(plane_rasters& rasters);
  void run_on_thread(int r, plane_rasters& rasters);
  bool wait_taken(int r, int k, plane_rasters& rasters);
  bool hand_out_planes(plane_rasters& rasters);
  void hand_out(int k);
  bool wait_for_runs();
  bool stop();
  bool report(int k);
  bool runs_exact() const;
  void append_run(tiling_run& t, const tiling_run& before);
  void tile_again();
};

bool run_tiling::tile(int field_workers, const std::function<void()>& all_taken) {
  plan_runs();
  plan_order();
  // The workers start after the runs, whose threads take longer to create
  // once the workers run; till then the runs make the fields themselves.
  plane_rasters rasters(s_, 0, plane_rasters::CELLS_AHEAD, &order_);
  start_runs(rasters);
  rasters.start(field_workers);
  made_peaks_.resize(s_.connect > 0 ? s_.planes.size() : 0);
  made_vectors_.resize(made_peaks_.size());
  last_update_ = std::chrono::steady_clock::now();
  if (!hand_out_planes(rasters)) return stop();
  all_taken();
  if (!wait_for_runs()) return stop();
  if (runs_exact()) {
    for (int r = 1; r < runs_; ++r) append_run(run_[size_t(r)], run_[size_t(r - 1)]);
    s_.tiled_runs = runs_;
  } else {
    tile_again();
  }
  return s_.report_progress(progress_, s_.plane_count - 1, last_update_, true, s_.point_count, s_.triangle_count);
}

// Runs of about equal work: a slab's layers times its box's nodes, and the
// other nodes of the grid, which cost far less, visited too. Each run but
// the first replays enough layers before it on a helper of its own.
void run_tiling::plan_runs() {
  const surface_interp& s = s_;
  const int planes = s.plane_count;
  std::vector<int> layers_before(size_t(planes) + 1, 0);
  std::vector<double> work_before(size_t(planes) + 1, 0.0);
  const double grid_nodes = double(s.grid_nx) * s.grid_ny;
  for (int k = 0; k < planes; ++k) {
    const interp_plane_t& q = s.planes[size_t(k)];
    layers_before[size_t(k) + 1] = layers_before[size_t(k)] + q.layers;
    work_before[size_t(k) + 1] = work_before[size_t(k)] + q.layers * (double(q.box_nx) * q.box_ny + grid_nodes / 16);
  }
  for (int r = 0, k = 0; r < runs_; ++r) {
    tiling_run& t = run_[size_t(r)];
    t.first = k;
    if (r == runs_ - 1) {
      k = planes;
    } else {
      const double until = work_before[size_t(planes)] * (r + 1) / runs_;
      while (k < planes - (runs_ - 1 - r) && (k == t.first || work_before[size_t(k)] < until)) ++k;
    }
    t.end = k;
    t.replay = t.first;
    while (t.replay > 0 && layers_before[size_t(t.first)] - layers_before[size_t(t.replay)] < s.replay_layers_)
      --t.replay;
  }
  run_[0].s = &s_;
  for (int r = 1; r < runs_; ++r) {
    tiling_run& t = run_[size_t(r)];
    t.make_helper(s, layers_before[size_t(t.replay)], layers_before[size_t(t.first)]);
  }
}

// The planes in the order the runs read them, taking turns, so that all
// runs start at once; each plane once.
void run_tiling::plan_order() {
  const int planes = s_.plane_count;
  std::vector<char> listed(size_t(planes), 0);
  std::vector<int> next(run_.size());
  for (size_t r = 0; r < run_.size(); ++r) next[r] = std::max(0, run_[r].replay - 2);
  while (int(order_.size()) < planes)
    for (size_t r = 0; r < run_.size(); ++r) {
      const int last = std::min(run_[r].end, planes - 1);
      while (next[r] <= last && listed[size_t(next[r])]) ++next[r];
      if (next[r] > last) continue;
      listed[size_t(next[r])] = 1;
      order_.push_back(next[r]++);
    }
}

void run_tiling::start_runs(plane_rasters& rasters) {
  threads_.reserve(size_t(runs_));  // a started run's ticket is always kept
  try {
    for (int r = 0; r < runs_; ++r) {
      if (r >= s_.max_run_threads_)
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      threads_.push_back(thread_cache::shared().start([this, r, &rasters] { run_on_thread(r, rasters); }));
    }
  } catch (const std::system_error&) {
    // Fewer threads than runs: those started end before their first plane,
    // having left the surface as it was, and the slabs are tiled one after
    // the other afterwards.
    stop();
    threads_.clear();
    cancel_ = false;
    finished_ = 0;
    run_[0].failed = true;
  }
}

void run_tiling::run_on_thread(int r, plane_rasters& rasters) {
  try {
    run_[size_t(r)].tile([&](int k) { return wait_taken(r, k, rasters); }, r == runs_ - 1);
  } catch (...) {
    run_[size_t(r)].failed = true;  // tiled again on the surface's thread, which reports it
  }
  std::lock_guard<std::mutex> lock(mutex_);
  ++finished_;
  changed_.notify_one();
}

// Run r waits until plane k is taken; false on a cancel.
bool run_tiling::wait_taken(int r, int k, plane_rasters& rasters) {
  if (taken_[size_t(k)].load(std::memory_order_acquire)) return true;
  // Rather than sleep, make the fields the planes still need.
  while (!cancel_ && rasters.help())
    if (taken_[size_t(k)].load(std::memory_order_acquire)) return true;
  std::unique_lock<std::mutex> lock(mutex_);
  waits_for_[size_t(r)] = k;
  arrived_[size_t(r)].wait(lock, [&] { return cancel_ || taken_[size_t(k)].load(std::memory_order_relaxed); });
  waits_for_[size_t(r)] = -1;
  return !cancel_;
}

// The planes' fields taken in the runs' order, each handed to the runs;
// false when the progress cancelled.
bool run_tiling::hand_out_planes(plane_rasters& rasters) {
  for (int i = 0; i < s_.plane_count; ++i) {
    const int k = order_[size_t(i)];
    if (!report(i)) return false;
    try {
      rasters.take(k);
    } catch (...) {
      stop();
      throw;
    }
    hand_out(k);
  }
  return true;
}

// Plane k, just taken: its peaks kept as made, copied to the helpers that
// read it, and the runs waiting for it woken.
void run_tiling::hand_out(int k) {
  const interp_plane_t& p = s_.planes[size_t(k)];
  if (s_.connect > 0 && p.peaks) {
    made_peaks_[size_t(k)].assign(p.peaks, p.peaks + p.peak_count);
    made_vectors_[size_t(k)].assign(p.peak_vectors, p.peak_vectors + 2 * p.peak_count);
  }
  for (int r = 1; r < runs_; ++r)
    if (run_[size_t(r)].reads(k)) run_[size_t(r)].copy_plane(p, k);
  std::lock_guard<std::mutex> lock(mutex_);
  taken_[size_t(k)].store(true, std::memory_order_release);
  for (size_t r = 0; r < run_.size(); ++r)
    if (waits_for_[r] == k) arrived_[r].notify_one();
}

// Reports while the runs finish; false when the progress cancelled.
bool run_tiling::wait_for_runs() {
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      const auto all_ended = [&] { return finished_ == int(threads_.size()); };
      if (changed_.wait_for(lock, std::chrono::milliseconds(100), all_ended)) break;
    }
    if (!report(s_.plane_count - 1)) return false;
  }
  for (thread_cache::ticket& t : threads_) t.join();
  return true;
}

// Cancels the runs and waits for their threads; false, as a cancelled tiling returns.
bool run_tiling::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    cancel_ = true;
    for (std::condition_variable& a : arrived_) a.notify_one();
  }
  for (thread_cache::ticket& t : threads_) t.join();
  return false;
}

// The runs' counts as they publish them: the surface's own are the first
// run's to write meanwhile.
bool run_tiling::report(int k) {
  int64_t points = 0, triangles = 0;
  for (const tiling_run& t : run_) {
    points += t.points_made.load(std::memory_order_relaxed);
    triangles += t.triangles_made.load(std::memory_order_relaxed);
  }
  return s_.report_progress(progress_, k, last_update_, false, points, triangles);
}

// Whether every run tiled, and its replay's last layer has as many points
// as the run before made in its last: the runs join to one tiling.
bool run_tiling::runs_exact() const {
  bool exact = !run_[0].failed;
  for (int r = 1; r < runs_; ++r) {
    const tiling_run &t = run_[size_t(r)], &before = run_[size_t(r - 1)];
    if (t.failed || t.s->stale_ || t.real_points - t.replay_tail != before.end_points - before.tail) exact = false;
  }
  return exact;
}

// Run t's own points after those before it, and its triangles, whose
// corners on the replay's last layer are those the run before made in its last.
void run_tiling::append_run(tiling_run& t, const tiling_run& before) {
  surface_interp& s = s_;
  const surface_interp& h = *t.s;
  t.base = s.point_count;
  // Span by span of the chunks on both sides; new_point adds a chunk.
  for (int32_t i = t.real_points; i < t.end_points;) {
    const int32_t room = int32_t(s.point_chunks.size()) * s.point_chunk - s.point_count;
    if (room == 0) {
      s.new_point(h.point_at(i++));
      continue;
    }
    const int32_t n = std::min({t.end_points - i, room, h.point_chunk - i % h.point_chunk});
    const surface_point* from = &h.point_at(i);
    std::copy(from, from + n, &s.point_at(s.point_count));
    s.point_count += n;
    i += n;
  }
  const int32_t shift = before.base + before.tail - before.real_points - t.replay_tail;
  for (int32_t i = t.real_triangles; i < h.triangle_count;) {
    const int32_t n = std::min(h.triangle_count - i, h.triangle_chunk - i % h.triangle_chunk);
    const surface_triangle* tr = &h.triangle_chunks[size_t(i / h.triangle_chunk)][i % h.triangle_chunk];
    for (const surface_triangle* end = tr + n; tr < end; ++tr) {
      const int32_t a = tr->a >= t.real_points ? tr->a - t.real_points + t.base : tr->a + shift;
      const int32_t b = tr->b >= t.real_points ? tr->b - t.real_points + t.base : tr->b + shift;
      const int32_t c = tr->c >= t.real_points ? tr->c - t.real_points + t.base : tr->c + shift;
      s.add_triangle(a, b, c, tr->type, false);
    }
    i += n;
  }
  s.orientation_sum += h.orientation_sum;
}

// Slab after slab, from the start, with the peaks as they were made.
void run_tiling::tile_again() {
  surface_interp& s = s_;
  run_.clear();
  for (size_t k = 0; k < made_peaks_.size(); ++k) {
    interp_plane_t& p = s.planes[k];
    std::copy(made_peaks_[k].begin(), made_peaks_[k].end(), p.peaks);
    std::copy(made_vectors_[k].begin(), made_vectors_[k].end(), p.peak_vectors);
  }
  s.free_chunks();
  s.nodes.assign(s.nodes.size(), interp_node_t());
  s.layer_parity = 0;
  s.layers_done = 0;
  s.orientation_sum = 0;
  for (int k = 0; k < s.plane_count; ++k) {
    tiling_run t;
    t.s = &s;
    t.slab(k);
  }
  s.close_last_layer();
  s.tiled_runs = 1;
}

bool surface_interp::tile_in_runs(int runs, int field_workers, interp_progress* progress,
                                  const std::function<void()>& all_taken) {
  run_tiling tiling(*this, runs, progress);
  return tiling.tile(field_workers, all_taken);
}
