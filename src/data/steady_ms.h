// Milliseconds on the monotonic clock: for measuring how long work has run.
#pragma once

#include <chrono>
#include <cstdint>

inline int64_t steady_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
