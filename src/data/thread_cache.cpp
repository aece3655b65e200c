/*
 * Runs tasks on threads that outlive them. start hands a job to a sleeping thread through the
 * queue or creates a thread for it; serve runs it, marks it done and sleeps again, and a ticket's
 * join waits for that mark. One mutex guards the queue, the counters and the done flags.
 */
#include "data/thread_cache.h"

#include <utility>

thread_cache::~thread_cache() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
}

thread_cache& thread_cache::shared() {
  static thread_cache cache;
  return cache;
}

thread_cache::ticket thread_cache::start(std::function<void()> task) {
  auto j = std::make_shared<job>();
  j->task = std::move(task);
  ticket t;
  std::unique_lock<std::mutex> lock(mutex_);
  // Each queued job already has a sleeper promised to it: with two asleep and two queued, a third
  // job needs a new thread.
  if (waiting_ > int(queue_.size())) {
    queue_.push_back(j);
    lock.unlock();
    wake_.notify_one();
  } else {
    // A new thread, given its first job directly (the list is left as it
    // was when the system refuses one).
    threads_.emplace_back([this, j] { serve(j); });
  }
  t.cache_ = this;
  t.job_ = std::move(j);
  return t;
}

int thread_cache::threads() {
  std::lock_guard<std::mutex> lock(mutex_);
  return int(threads_.size());
}

void thread_cache::serve(std::shared_ptr<job> j) {
  for (;;) {
    j->task();
    j->task = nullptr;  // the task's captures go before the joiner returns
    std::unique_lock<std::mutex> lock(mutex_);
    j->done = true;
    j.reset();
    finished_.notify_all();
    ++waiting_;
    wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
    --waiting_;
    // The queue is tested rather than stop_, so jobs still queued at shutdown are run first.
    if (queue_.empty()) return;  // stopped
    j = std::move(queue_.back());
    queue_.pop_back();
  }
}

thread_cache::ticket& thread_cache::ticket::operator=(ticket&& other) noexcept {
  if (this != &other) {
    // The task held so far must finish before its job is let go.
    join();
    cache_ = other.cache_;
    job_ = std::move(other.job_);
    other.cache_ = nullptr;
  }
  return *this;
}

void thread_cache::ticket::join() {
  if (!job_) return;
  {
    std::unique_lock<std::mutex> lock(cache_->mutex_);
    cache_->finished_.wait(lock, [&] { return job_->done; });
  }
  job_.reset();
  cache_ = nullptr;
}
