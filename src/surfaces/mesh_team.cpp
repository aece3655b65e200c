/*
 * Splits a mesh's triangles into ranges and runs a job on several threads at once, the caller
 * taking part 0. run publishes the job under the mutex with a new generation number, wakes the
 * members, does its own part and waits for the others. parts_of keeps the last split until the
 * triangle array, its count or the parts in use change. release tells the members to stop, and the
 * destructor then joins them.
 */
#include "surfaces/mesh_team.h"

#include <algorithm>
#include <new>
#include <system_error>

triangle_parts::triangle_parts(const surface_mesh& m, int parts_wanted)
    : parts(parts_wanted), first(size_t(parts_wanted) + 1), borrowed(size_t(parts_wanted)) {
  // Widened to 64 bits so the product cannot overflow. Ten triangles in 4 parts start at 0, 2, 5
  // and 7, with 10 as the end.
  for (int k = 0; k <= parts; ++k) first[size_t(k)] = int32_t(int64_t(m.n_triangles) * k / parts);
  if (parts == 1) return;
  owner.assign(size_t(m.n_points), UINT8_MAX);
  for (int k = 0; k < parts; ++k)
    for (int32_t i = first[size_t(k)]; i < first[size_t(k) + 1]; ++i) {
      const surface_triangle& t = m.triangles[i];
      for (int32_t v : {t.a, t.b, t.c}) {
        uint8_t& o = owner[size_t(v)];
        // Parts are walked in order, so a vertex belongs to the lowest part using it. borrowed
        // counts corners, so one vertex can add several.
        if (o == UINT8_MAX) o = uint8_t(k);
        if (o != k) ++borrowed[size_t(k)];
      }
    }
}

mesh_team::mesh_team(int parts, thread_cache& threads) {
  parts = std::min(parts, int(UINT8_MAX));
  try {
    // Room first: a started member whose ticket could not be kept would never be joined.
    threads_.reserve(size_t(std::max(parts - 1, 0)));
    for (int part = 1; part < parts; ++part) threads_.push_back(threads.start([this, part] { member(part); }));
  } catch (const std::system_error&) {
    // as many as the system gives
  } catch (const std::bad_alloc&) {
    // likewise
  }
  std::lock_guard<std::mutex> lock(mutex_);  // the members read parts_ already
  members_ = int(threads_.size());
  parts_ = members_ + 1;
}

void mesh_team::limit(int parts) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (members_ == 0 || stop_) return;
  parts_ = std::max(1, std::min(parts, members_ + 1));
}

mesh_team::~mesh_team() {
  release();
  for (thread_cache::ticket& t : threads_) t.join();
}

void mesh_team::release() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (members_ == 0 || stop_) return;
    stop_ = true;
    parts_ = 1;
  }
  wake_.notify_all();
  cut_.reset();
}

void mesh_team::run(const std::function<void(int)>& job) {
  int helpers = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!stop_) helpers = parts_ - 1;
    if (helpers > 0) {
      // The pointer to the caller's job stays valid because run returns only after the helpers
      // have finished.
      job_ = &job;
      finished_ = 0;
      ++generation_;
    }
  }
  if (helpers == 0) {
    job(0);
    return;
  }
  wake_.notify_all();
  job(0);
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [&] { return finished_ == helpers; });
  job_ = nullptr;
}

const triangle_parts& mesh_team::parts_of(const surface_mesh& m) {
  if (!cut_ || cut_triangles_ != m.triangles || cut_count_ != m.n_triangles || cut_->parts != parts_) {
    cut_ = std::make_unique<triangle_parts>(m, parts_);
    cut_triangles_ = m.triangles;
    cut_count_ = m.n_triangles;
  }
  return *cut_;
}

void mesh_team::member(int part) {
  uint32_t seen = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // Members beyond the parts in use sleep through the calls.
    wake_.wait(lock, [&] { return stop_ || (job_ && generation_ != seen && part < parts_); });
    if (stop_) return;
    // Remembered so that a member back at the wait before run clears job_ does not take the same
    // job twice.
    seen = generation_;
    const std::function<void(int)>* job = job_;
    lock.unlock();
    (*job)(part);
    lock.lock();
    if (++finished_ == parts_ - 1) done_.notify_one();
  }
}
