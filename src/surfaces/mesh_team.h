// A few threads that share the passes over a finished mesh: its normals and
// its smoothing. Between passes the members and the caller sleep on a
// condition variable rather than spin: on a busy machine a spinning thread
// takes the CPU time another thread of the build, or another program, would
// use. The members run on the program's thread cache, so a build does not
// start threads of its own.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "data/thread_cache.h"
#include "surfaces/surface_types.h"

// A mesh's triangles cut into a team's parts, for sums per vertex over the
// triangles that come out as one thread adds them, in triangle order: a
// vertex belongs to the first part whose triangles use it, which adds its
// terms straight into the vertex's sum; a later part keeps its terms for
// that vertex in a list of its own, added afterwards part by part.
struct triangle_parts {
  int parts = 1;
  std::vector<int32_t> first;     // per part its first triangle, and the end
  std::vector<uint8_t> owner;     // per vertex the part it belongs to
  std::vector<int64_t> borrowed;  // per part the corners on vertices of earlier parts

  triangle_parts(const surface_mesh& m, int parts);
  bool owns(int part, int32_t v) const { return parts == 1 || owner[size_t(v)] == part; }
};

class mesh_team {
 public:
  // `parts` threads in all, the calling thread among them; fewer when the
  // system has no more to give. The members come from `threads`.
  explicit mesh_team(int parts, thread_cache& threads = thread_cache::shared());
  ~mesh_team();
  mesh_team(const mesh_team&) = delete;
  mesh_team& operator=(const mesh_team&) = delete;

  int parts() const { return parts_; }
  // Uses only the first `parts` parts (at least 1, at most the threads
  // there are) from now on; after release() always 1.
  void limit(int parts);

  // Calls job(part) once for every part 0 .. parts() - 1, part 0 on the
  // calling thread, and returns when all have returned. A job must not throw.
  void run(const std::function<void(int)>& job);

  // Part `part` of the items [0, n), cut into parts() ranges of about equal size.
  std::pair<int32_t, int32_t> range(int32_t n, int part) const {
    return {int32_t(int64_t(n) * part / parts_), int32_t(int64_t(n) * (part + 1) / parts_)};
  }

  // The mesh's triangles cut into parts(), worked out once while its
  // triangles stay as they are.
  const triangle_parts& parts_of(const surface_mesh& m);

  // Lets the members go: they return to the cache while the caller goes
  // on, and are joined when the team is destroyed; run() then works alone.
  void release();

 private:
  void member(int part);

  int parts_ = 1;    // parts in use; read by the members under mutex_
  int members_ = 0;  // threads beside the caller's
  // Under mutex_: the call in hand, counted by generation_, and how many
  // members have finished it.
  const std::function<void(int)>* job_ = nullptr;
  uint32_t generation_ = 0;
  int finished_ = 0;
  bool stop_ = false;
  std::mutex mutex_;
  std::condition_variable wake_;  // the members wait for a call
  std::condition_variable done_;  // the caller waits for the members
  std::vector<thread_cache::ticket> threads_;
  std::unique_ptr<triangle_parts> cut_;
  const surface_triangle* cut_triangles_ = nullptr;
  int32_t cut_count_ = 0;
};
