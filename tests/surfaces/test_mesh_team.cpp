// The team that shares a mesh's passes: every call runs each part in use
// exactly once and returns only when all have returned, through limits
// lowered and raised again and after the members are let go.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "surfaces/mesh_team.h"

namespace {

TEST(MeshTeam, EveryCallRunsEachPartInUseOnceAndWaitsForAll) {
  mesh_team team(4);
  ASSERT_GE(team.parts(), 1);
  ASSERT_LE(team.parts(), 4);
  const int members = team.parts();
  struct step {
    int limit;     // 0: no change
    bool release;  // let the members go before the calls
  };
  const step steps[] = {{0, false}, {2, false}, {1, false}, {4, false}, {3, false}, {0, true}};
  for (const step& s : steps) {
    if (s.limit) team.limit(s.limit);
    if (s.release) team.release();
    const int parts = s.release ? 1 : s.limit ? std::min(s.limit, members) : team.parts();
    ASSERT_EQ(team.parts(), parts) << "limit " << s.limit;
    for (int call = 0; call < 200; ++call) {
      std::vector<std::atomic<int>> runs(8);
      std::vector<std::thread::id> on(8);
      std::atomic<int> active{0};
      team.run([&](int k) {
        active.fetch_add(1);
        on[size_t(k)] = std::this_thread::get_id();
        // A little work, so that parts overlap.
        volatile double x = 0;
        for (int i = 0; i < 2000 * (k + 1); ++i) x = x + i;
        runs[size_t(k)].fetch_add(1);
        active.fetch_sub(1);
      });
      // Returned only after every part has finished.
      ASSERT_EQ(active.load(), 0);
      for (int k = 0; k < 8; ++k) ASSERT_EQ(runs[size_t(k)].load(), k < parts ? 1 : 0) << "part " << k;
      EXPECT_EQ(on[0], std::this_thread::get_id());
      for (int k = 1; k < parts; ++k) EXPECT_NE(on[size_t(k)], std::this_thread::get_id());
    }
  }
}

}  // namespace
