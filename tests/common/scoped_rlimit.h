// Lowers one of this process's resource limits for a scope and puts it back
// after: the limits below stand in for a full disk or a machine short of
// memory.
#pragma once

#include <sys/resource.h>

class scoped_rlimit {
 public:
  // `usable` false: the limit could not be worked out; nothing is changed
  // and ok() says so.
  scoped_rlimit(int resource, rlim_t current, bool usable = true) : resource_(resource) {
    ok_ = usable && ::getrlimit(resource_, &saved_) == 0 && current <= saved_.rlim_max;
    rlimit small = saved_;
    small.rlim_cur = current;
    ok_ = ok_ && ::setrlimit(resource_, &small) == 0;
  }
  ~scoped_rlimit() {
    if (ok_) ::setrlimit(resource_, &saved_);
  }
  scoped_rlimit(const scoped_rlimit&) = delete;
  scoped_rlimit& operator=(const scoped_rlimit&) = delete;
  bool ok() const { return ok_; }

 private:
  int resource_;
  rlimit saved_{};
  bool ok_ = false;
};
