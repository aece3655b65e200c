// The thread cache: a task runs on a thread an earlier task left free
// rather than a new one, tasks that wait for each other all run at once
// (none waits in a queue for another to end), a ticket dropped unjoined
// still waits for its task, and the cache ends and joins its threads.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "data/thread_cache.h"

namespace {

// Counts the threads that have ended: a thread_local's destructor runs as
// its thread exits.
std::atomic<int> threads_ended{0};
struct end_marker {
  bool used = false;
  ~end_marker() {
    if (used) threads_ended.fetch_add(1);
  }
};
thread_local end_marker marker;

// n tasks that each wait until all n have begun: they finish only when the
// cache gives every one a thread of its own.
void run_meeting(thread_cache& cache, int n, std::set<std::thread::id>& ids) {
  std::mutex m;
  std::condition_variable cv;
  int arrived = 0;
  std::vector<thread_cache::ticket> tickets;
  for (int i = 0; i < n; ++i)
    tickets.push_back(cache.start([&] {
      marker.used = true;
      std::unique_lock<std::mutex> lock(m);
      ids.insert(std::this_thread::get_id());
      ++arrived;
      cv.notify_all();
      cv.wait(lock, [&] { return arrived == n; });
    }));
  for (thread_cache::ticket& t : tickets) t.join();
  EXPECT_EQ(arrived, n);
}

TEST(ThreadCache, TasksReuseFreeThreadsAndThoseWaitingForEachOtherRunAtOnce) {
  const int before = threads_ended.load();
  {
    thread_cache cache;
    std::set<std::thread::id> first, second;
    // One task after the other: one thread serves them all.
    for (int i = 0; i < 5; ++i) {
      thread_cache::ticket t = cache.start([&] {
        marker.used = true;
        first.insert(std::this_thread::get_id());
      });
      t.join();
    }
    EXPECT_EQ(first.size(), 1u);
    EXPECT_EQ(cache.threads(), 1);
    EXPECT_EQ(first.count(std::this_thread::get_id()), 0u);
    // Six at once need six threads; the second meeting gets the same six.
    std::set<std::thread::id> meeting_a, meeting_b;
    run_meeting(cache, 6, meeting_a);
    EXPECT_EQ(meeting_a.size(), 6u);
    EXPECT_EQ(cache.threads(), 6);
    run_meeting(cache, 6, meeting_b);
    EXPECT_EQ(meeting_b, meeting_a);
    EXPECT_EQ(cache.threads(), 6);
    EXPECT_EQ(threads_ended.load(), before) << "a free thread ended before the cache did";
  }
  // The cache joined all six as it ended.
  EXPECT_EQ(threads_ended.load(), before + 6);
}

TEST(ThreadCache, ATicketDroppedUnjoinedWaitsForItsTask) {
  thread_cache cache;
  std::atomic<bool> go{false};
  std::atomic<int> done{0};
  {
    thread_cache::ticket t = cache.start([&] {
      while (!go.load()) std::this_thread::yield();
      done.store(1);
    });
    thread_cache::ticket moved;
    moved = std::move(t);
    EXPECT_FALSE(t.joinable());
    EXPECT_TRUE(moved.joinable());
    go.store(true);
  }
  EXPECT_EQ(done.load(), 1);
}

}  // namespace
