#include "surfaces/mesh_team.h"

#include <algorithm>
#include <system_error>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

// Looks between passes before a member sleeps: a few milliseconds, more
// than the longest serial step between two passes.
constexpr int SPINS = 1 << 16;

void relax() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#endif
}

// Spins until done() or for `spins` looks; whether done.
template <class Done>
bool spin_until(Done&& done, int spins) {
  for (int i = 0; i < spins; ++i) {
    if (done()) return true;
    relax();
  }
  return done();
}

}  // namespace

triangle_parts::triangle_parts(const surface_mesh& m, int parts_wanted)
    : parts(parts_wanted), first(size_t(parts_wanted) + 1), borrowed(size_t(parts_wanted)) {
  for (int k = 0; k <= parts; ++k) first[size_t(k)] = int32_t(int64_t(m.n_triangles) * k / parts);
  if (parts == 1) return;
  owner.assign(size_t(m.n_points), UINT8_MAX);
  for (int k = 0; k < parts; ++k)
    for (int32_t i = first[size_t(k)]; i < first[size_t(k) + 1]; ++i) {
      const surface_triangle& t = m.triangles[i];
      for (int32_t v : {t.a, t.b, t.c}) {
        uint8_t& o = owner[size_t(v)];
        if (o == UINT8_MAX) o = uint8_t(k);
        if (o != k) ++borrowed[size_t(k)];
      }
    }
}

mesh_team::mesh_team(int parts) {
  for (int part = 1; part < std::min(parts, int(UINT8_MAX)); ++part) {
    try {
      threads_.emplace_back([this, part] { member(part); });
    } catch (const std::system_error&) {
      break;  // as many as the system gives
    }
  }
  members_ = int(threads_.size());
  parts_ = members_ + 1;
  if (members_ > 0) post(nullptr);  // wakes them now, ready for the first call
}

void mesh_team::limit(int parts) {
  if (parts_ == 1) return;
  wait_for_members();  // the members read the number with each call
  parts_ = std::max(1, std::min(parts, members_ + 1));
}

mesh_team::~mesh_team() {
  release();
  for (std::thread& t : threads_) t.join();
}

void mesh_team::release() {
  if (members_ == 0 || stop_.load()) return;
  wait_for_members();
  stop_.store(true);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    generation_.fetch_add(1);
  }
  wake_.notify_all();
  parts_ = 1;
  cut_.reset();
}

void mesh_team::post(const std::function<void(int)>* job) {
  job_ = job;
  busy_ = true;
  finished_.store(0, std::memory_order_relaxed);
  // A member about to sleep either sees the new generation or is counted
  // here (both sides read after they write, in one total order).
  generation_.fetch_add(1);
  if (sleepers_.load() > 0) {
    std::lock_guard<std::mutex> lock(mutex_);
    wake_.notify_all();
  }
}

void mesh_team::wait_for_members() {
  if (!busy_) return;
  busy_ = false;
  auto all_done = [&] { return finished_.load(std::memory_order_acquire) == members_; };
  while (!spin_until(all_done, 1 << 10)) std::this_thread::yield();
}

void mesh_team::run(const std::function<void(int)>& job) {
  if (parts_ == 1 || stop_.load()) {
    job(0);
    return;
  }
  wait_for_members();  // the wake-up call
  post(&job);
  job(0);
  wait_for_members();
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
  int spins = 0;  // none before the first call
  for (;;) {
    auto posted = [&] { return generation_.load() != seen; };
    if (!spin_until(posted, spins)) {
      std::unique_lock<std::mutex> lock(mutex_);
      sleepers_.fetch_add(1);
      wake_.wait(lock, posted);
      sleepers_.fetch_sub(1);
    }
    spins = SPINS;
    seen = generation_.load();
    if (stop_.load()) return;
    if (job_ && part < parts_) (*job_)(part);
    finished_.fetch_add(1, std::memory_order_release);
  }
}
