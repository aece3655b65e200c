// Lowers this process's address-space limit for a scope to what it has
// mapped now and `extra` bytes more, standing in for a machine short of
// memory: allocations past it fail. Not usable under the sanitizers, which
// map far more than any such limit leaves.
#pragma once

#include <unistd.h>

#include <fstream>

#include "common/scoped_rlimit.h"

class address_space_limit : public scoped_rlimit {
 public:
  explicit address_space_limit(rlim_t extra) : address_space_limit(extra, mapped_pages()) {}

 private:
  address_space_limit(rlim_t extra, long long pages)
      : scoped_rlimit(RLIMIT_AS, static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + extra,
                      pages > 0) {}
  // Pages mapped now, or -1 when /proc cannot tell.
  static long long mapped_pages() {
    std::ifstream statm("/proc/self/statm");
    long long pages = -1;
    return statm >> pages ? pages : -1;
  }
};
