// Reading a large piece of a file into fresh memory.
#include "data/file_read.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <system_error>
#include <vector>

#include "data/cpu_count.h"
#include "data/thread_cache.h"

namespace {

constexpr size_t kHugePage = size_t(2) << 20;
constexpr size_t kPartBytes = size_t(4) << 20;
constexpr int kMostParts = 4;

// Up to n bytes at offset; fewer only at the end of the file or on an error.
size_t read_at(int fd, char* into, size_t n, off_t offset) {
  size_t done = 0;
  while (done < n) {
    const ssize_t got = ::pread(fd, into + done, n - done, offset + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

}  // namespace

size_t read_in_parts(int fd, void* into, size_t n, off_t offset, int parts) {
  char* const bytes = static_cast<char*>(into);
  const size_t count = static_cast<size_t>(std::max(parts, 1));
  if (count == 1 || n < count * kHugePage) return read_at(fd, bytes, n, offset);
  // The parts meet on huge-page boundaries of the memory, so that no two
  // threads fault in the same huge page.
  const uintptr_t base = reinterpret_cast<uintptr_t>(bytes);
  const size_t step = n / count;
  std::vector<size_t> from(count + 1, n), got(count, 0);
  from[0] = 0;
  for (size_t i = 1; i < count; ++i)
    from[i] = std::min(n, static_cast<size_t>(((base + i * step + kHugePage - 1) & ~(kHugePage - 1)) - base));
  auto part = [&](size_t i) {
    got[i] = read_at(fd, bytes + from[i], from[i + 1] - from[i], offset + static_cast<off_t>(from[i]));
  };
  {
    std::vector<thread_cache::ticket> helpers;
    helpers.reserve(count - 1);
    for (size_t i = 1; i < count; ++i) {
      try {
        helpers.push_back(thread_cache::shared().start([&part, i] { part(i); }));
      } catch (const std::system_error&) {
        part(i);
      }
    }
    part(0);
  }  // the helpers are joined here
  size_t done = 0;
  for (size_t i = 0; i < count; ++i) {
    done += got[i];
    if (got[i] < from[i + 1] - from[i]) break;
  }
  return done;
}

int read_parts_for(size_t n) {
  const size_t by_size = std::min<size_t>(n / kPartBytes, kMostParts);
  if (by_size <= 1) return 1;
  return std::max(1, std::min(static_cast<int>(by_size), spare_cpus()));
}
