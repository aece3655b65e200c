// Threads kept for work that is handed out again and again. Starting a
// thread costs a clone, a fresh stack and, on its first allocation, heap
// memory faulted in afresh; a surface build wants about ten of them and
// takes only tens of milliseconds. A task given to the cache runs on a
// thread that has finished an earlier task, or on a new one when none is
// free, so a task never waits for another to finish (tasks may wait for
// each other, as the runs of a tiling wait for their planes). Free threads
// sleep on a condition variable, never spin, and end when the cache does.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class thread_cache {
  struct job;

 public:
  thread_cache() = default;
  // Ends the free threads and joins them. Every task must have been joined.
  ~thread_cache();
  thread_cache(const thread_cache&) = delete;
  thread_cache& operator=(const thread_cache&) = delete;

  // The cache of the program, ended when it exits.
  static thread_cache& shared();

  // A task running on one of the cache's threads, joined as a std::thread
  // is; destroying a ticket not joined joins it.
  class ticket {
   public:
    ticket() = default;
    ticket(ticket&&) noexcept = default;
    ticket& operator=(ticket&& other) noexcept;
    ~ticket() { join(); }
    bool joinable() const { return bool(job_); }
    // Waits until the task has returned.
    void join();

   private:
    friend class thread_cache;
    thread_cache* cache_ = nullptr;
    std::shared_ptr<job> job_;
  };

  // Runs `task` on a free thread, or a new one; throws std::system_error
  // when the system gives no thread. The task must not throw.
  ticket start(std::function<void()> task);

  // Threads the cache holds, free or busy.
  int threads();

 private:
  struct job {
    std::function<void()> task;
    bool done = false;
  };

  void serve(std::shared_ptr<job> first);

  std::mutex mutex_;
  std::condition_variable wake_;      // free threads wait for a job
  std::condition_variable finished_;  // joiners wait for their job
  std::vector<std::shared_ptr<job>> queue_;  // handed out, not yet taken
  int waiting_ = 0;  // free threads asleep on wake_
  bool stop_ = false;
  std::vector<std::thread> threads_;
};
