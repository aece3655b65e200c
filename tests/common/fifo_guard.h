// A named pipe for tests of readers that must refuse one at once. Should a
// reader wait on it after all, a watchdog opens the pipe's writing end once
// the time is up and closes it again, which ends the reader's wait: the test
// then fails on released() instead of hanging.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

class fifo_guard {
 public:
  explicit fifo_guard(std::string path, std::chrono::seconds limit = std::chrono::seconds(30))
      : path_(std::move(path)) {
    made_ = ::mkfifo(path_.c_str(), 0600) == 0;
    watchdog_ = std::thread([this, limit] {
      std::unique_lock<std::mutex> lock(mutex_);
      if (done_cv_.wait_for(lock, limit, [this] { return done_; })) return;
      // Time is up: release whatever waits on the pipe, until the test ends.
      while (!done_) {
        released_ = true;
        const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
        done_cv_.wait_for(lock, std::chrono::milliseconds(50), [this] { return done_; });
      }
    });
  }
  ~fifo_guard() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    done_cv_.notify_all();
    watchdog_.join();
    ::unlink(path_.c_str());
  }
  fifo_guard(const fifo_guard&) = delete;
  fifo_guard& operator=(const fifo_guard&) = delete;

  bool made() const { return made_; }
  const std::string& path() const { return path_; }
  // True when something waited on the pipe until the watchdog released it.
  bool released() {
    std::lock_guard<std::mutex> lock(mutex_);
    return released_;
  }

 private:
  std::string path_;
  bool made_ = false;
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  bool released_ = false;
  std::thread watchdog_;
};
