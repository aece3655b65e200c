#include "surfaces/surface_rasters.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "data/cpu_count.h"
#include "surfaces/field_sample.h"

namespace {

// Below this many planes to make, threads cost more than they save.
constexpr size_t MIN_JOBS_FOR_WORKERS = 4;
// A plane's field takes less time than its slab's tiling on a typical
// sweep, and the tiling makes fields itself while it would wait: one or two
// workers keep ahead of it, a few more cover a busy machine.
constexpr int MAX_WORKERS = 3;

}  // namespace

int plane_rasters::default_workers(int runs) { return default_workers(runs, spare_cpus()); }

int plane_rasters::default_workers(int runs, int spare) {
  // The runs make fields themselves while they would wait, and so does this
  // thread as it hands the planes out: more threads than spare CPUs would
  // only take turns on them.
  const int others = runs > 1 ? runs : 0;
  return std::clamp(spare - 1 - others, 0, MAX_WORKERS);
}

plane_rasters::plane_rasters(surface_interp& surface, int workers, int64_t cells_ahead,
                             const std::vector<int>* order)
    : s_(surface), margin_(3 * surface.step), peaks_(surface.connect > 0), cells_ahead_(cells_ahead),
      job_of_plane_(surface.planes.size(), -1) {
  for (size_t i = 0; i < surface.planes.size(); ++i) {
    const size_t k = order ? size_t((*order)[i]) : i;
    const interp_plane_t& p = surface.planes[k];
    if (p.field != PLANE_FIELD_PENDING) continue;
    job_of_plane_[k] = int(jobs_.size());
    jobs_.emplace_back();
    job& j = jobs_.back();
    j.plane = int(k);
    j.contours = &p.contours->contours;
    // The box lay_grid measured with the same margin.
    j.cells = int64_t(p.contours->box_width) * p.contours->box_height;
  }
  start(workers);
}

void plane_rasters::start(int workers) {
  if (jobs_.size() < MIN_JOBS_FOR_WORKERS) workers = 0;
  workers = std::min(workers, int(jobs_.size()) - 1);
  if (workers <= 0) return;
  // Room first: a started worker whose ticket could not be kept would never be joined.
  threads_.reserve(threads_.size() + size_t(workers));
  for (int i = 0; i < workers; ++i) {
    try {
      threads_.push_back(thread_cache::shared().start([this] { work(); }));
    } catch (const std::system_error&) {
      return;  // as many as the system gives; the tiling makes the rest
    }
  }
}

bool plane_rasters::help() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (stop_ || claimable() < 0) return false;
  const job& j = make_next(lock);
  if (tiling_waits_for_ == j.plane) done_.notify_one();
  return true;
}

plane_rasters::~plane_rasters() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  work_.notify_all();
  for (thread_cache::ticket& t : threads_) t.join();
}

int plane_rasters::claimable() const {
  if (next_ >= jobs_.size()) return -1;
  const job& j = jobs_[next_];
  if (held_cells_ > 0 && held_cells_ + j.cells > cells_ahead_) return -1;
  return int(next_);
}

// Waking a thread costs a system call, dear on a virtual machine, and the
// fields take well under a millisecond each: a thread is woken only when
// another waits for what it did (the tiling for its plane, a worker for
// room under the memory bound).
void plane_rasters::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (next_ >= jobs_.size()) return;  // everything is claimed
    if (!stop_ && claimable() < 0) {
      ++workers_waiting_;
      work_.wait(lock, [&] { return stop_ || next_ >= jobs_.size() || claimable() >= 0; });
      --workers_waiting_;
    }
    if (stop_) return;
    if (next_ >= jobs_.size()) return;
    const job& j = make_next(lock);
    if (tiling_waits_for_ == j.plane) done_.notify_one();
  }
}

plane_rasters::job& plane_rasters::make_next(std::unique_lock<std::mutex>& lock) {
  job& j = jobs_[next_++];
  j.claimed = true;
  held_cells_ += j.cells;
  lock.unlock();
  make(j);
  lock.lock();
  j.done = true;
  return j;
}

void plane_rasters::make(job& j) {
  try {
    frame_contours_t e;
    e.contours = *j.contours;
    j.field = e.measure(margin_, false);
    interp_plane_t p;
    p.contours = &e;
    p.field = j.field.get();
    if (p.field) {
      s_.chamfer_code(p);
      if (peaks_) s_.extract_peaks(p);
      j.far_edges = raster_cells::edges_far_outside(p.field, e.box_width, e.box_height);
    }
    j.peaks.reset(p.peaks);
    j.peak_vectors.reset(p.peak_vectors);
    j.peak_count = p.peak_count;
    e.contours.clear();
    j.measured = std::move(e);
  } catch (...) {
    j.error = std::current_exception();
  }
}

void plane_rasters::take(int k) {
  interp_plane_t& q = s_.planes[size_t(k)];
  const int index = job_of_plane_[size_t(k)];
  if (index < 0) {
    // No contours to raster: both leave the plane as it is.
    s_.chamfer_code(q);
    if (peaks_) s_.extract_peaks(q);
    return;
  }
  job& j = jobs_[size_t(index)];
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!j.claimed) {
      // Not started by a worker (or none runs): made here. The jobs before
      // it are all taken, so it is the next one.
      make_next(lock);
    } else {
      // While a worker makes it, the tiling makes the next planes rather
      // than sleep: on a busy machine the workers may not run at once.
      while (!j.done && claimable() >= 0) make_next(lock);
      if (!j.done) {
        tiling_waits_for_ = k;
        done_.wait(lock, [&] { return j.done; });
        tiling_waits_for_ = -1;
      }
    }
    held_cells_ -= j.cells;
    if (workers_waiting_ > 0 && claimable() >= 0) work_.notify_all();
  }
  if (j.error) std::rethrow_exception(j.error);

  frame_contours_t& e = *q.contours;
  const frame_contours_t& m = j.measured;
  e.box_x = m.box_x, e.box_y = m.box_y;
  e.box_width = m.box_width, e.box_height = m.box_height;
  e.seed_x = m.seed_x, e.seed_y = m.seed_y;
  e.area = m.area;
  e.centroid_x = m.centroid_x, e.centroid_y = m.centroid_y;
  q.field = j.field.release();
  if (!q.field) q.contours = nullptr;  // nothing rastered: an empty plane
  q.beyond_field = nullptr;
  q.far_edges = j.far_edges;
  q.far_edges_field = q.field;
  if (peaks_) {
    q.peak_count = j.peak_count;
    if (j.peaks) {
      delete[] q.peaks;
      delete[] q.peak_vectors;
      q.peaks = j.peaks.release();
      q.peak_vectors = j.peak_vectors.release();
    }
  }
}
