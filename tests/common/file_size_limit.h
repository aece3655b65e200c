// Lowers this process's file-size limit for a scope, standing in for a full
// disk: writes past it fail. The signal the system also sends is not masked
// here: the code under test must ignore it itself.
#pragma once

#include "common/scoped_rlimit.h"

class file_size_limit : public scoped_rlimit {
 public:
  explicit file_size_limit(rlim_t bytes) : scoped_rlimit(RLIMIT_FSIZE, bytes) {}
};
