// Lowers this process's address-space limit for a scope to what it has
// mapped now and `extra` bytes more, standing in for a machine short of
// memory: allocations past it fail. Not usable under the sanitizers, which
// map far more than any such limit leaves.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <fstream>

class address_space_limit {
 public:
  explicit address_space_limit(rlim_t extra) {
    std::ifstream statm("/proc/self/statm");
    unsigned long long pages = 0;
    ok_ = (statm >> pages) && ::getrlimit(RLIMIT_AS, &saved_) == 0;
    rlimit small = saved_;
    small.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + extra;
    ok_ = ok_ && small.rlim_cur < saved_.rlim_max && ::setrlimit(RLIMIT_AS, &small) == 0;
  }
  ~address_space_limit() {
    if (ok_) ::setrlimit(RLIMIT_AS, &saved_);
  }
  address_space_limit(const address_space_limit&) = delete;
  address_space_limit& operator=(const address_space_limit&) = delete;
  bool ok() const { return ok_; }

 private:
  rlimit saved_{};
  bool ok_ = false;
};
