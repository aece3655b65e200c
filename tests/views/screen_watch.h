// The screen as a user sees it while the program's event thread is busy or
// waiting: an area of the root window read over and over through a
// connection of its own, on a thread of its own, from the watch's start
// until stop(). A capture is kept only when it differs from the one before.
// The smaller the area, the more often it is read.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "views/screen_capture.h"

class screen_watch {
 public:
  struct shot {
    double seconds = 0;        // since the watch started
    double until = 0;          // the last capture that showed the same
    std::vector<uint8_t> rgb;  // the area, RGB rows from the top
  };

  // Returns once the first capture has been taken, or the display cannot be
  // read (shots() stays empty). Keeps at most `most` captures.
  explicit screen_watch(const wxRect& area, size_t most = 40) : area_(area), most_(most) {
    thread_ = std::thread([this] { run(); });
    std::unique_lock<std::mutex> lock(mutex_);
    began_.wait(lock, [this] { return started_; });
  }
  ~screen_watch() { stop(); }
  screen_watch(const screen_watch&) = delete;
  screen_watch& operator=(const screen_watch&) = delete;

  // Takes a last capture, once the X server has carried out everything this
  // program sent it, and ends the watch.
  void stop() {
    if (!thread_.joinable()) return;
    sync_with_display_server();
    stopping_ = true;
    thread_.join();
    for (const taken& t : taken_) {
      shots_.push_back({t.seconds, t.until, rgb_of(t.image)});
      XDestroyImage(t.image);
    }
    taken_.clear();
  }

  // After stop(): the first capture, then each that differed from the one
  // before, the last one taken after stop() was called.
  const std::vector<shot>& shots() const { return shots_; }
  // Whether the screen changed more often than the watch keeps captures.
  bool overflowed() const { return overflowed_; }

 private:
  struct taken {
    double seconds, until;
    XImage* image;
  };

  void run() {
    Display* d = XOpenDisplay(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const auto now = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    const unsigned w = unsigned(area_.width), h = unsigned(area_.height);
    for (bool last = false; d && !last;) {
      last = stopping_;  // read before the capture, so that the last one follows stop()
      XImage* image = XGetImage(d, DefaultRootWindow(d), area_.x, area_.y, w, h, AllPlanes, ZPixmap);
      if (!image) break;
      const size_t bytes = size_t(image->bytes_per_line) * h;
      const XImage* before = taken_.empty() ? nullptr : taken_.back().image;
      if (before && std::memcmp(before->data, image->data, bytes) == 0) {
        taken_.back().until = now();
        XDestroyImage(image);
      } else if (taken_.size() < most_) {
        const double seconds = now();
        taken_.push_back({seconds, seconds, image});
      } else {
        overflowed_ = true;
        XDestroyImage(image);
      }
      if (!started_) announce_start();
    }
    if (d) XCloseDisplay(d);
    if (!started_) announce_start();
  }

  void announce_start() {
    std::lock_guard<std::mutex> lock(mutex_);
    started_ = true;
    began_.notify_all();
  }

  const wxRect area_;
  const size_t most_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable began_;
  bool started_ = false;  // guarded by mutex_ until the thread has been joined
  std::atomic<bool> stopping_{false};
  bool overflowed_ = false;
  std::vector<taken> taken_;
  std::vector<shot> shots_;
};
