// Deep pockets that the topological analysis weighs with the verdict to
// restore: a solid block holding chambers (overlapping balls carved out)
// behind a square channel through one face. Across these volumes the second
// stage meets closed and open cut regions, a cut plane that decides the
// outcome and one that does not, and both outcomes (the pocket handed back,
// or filled with its rim handed back, 255 at the last level). The results
// are held against the state images the code gave before its pocket
// analysis was made faster: they may come faster, never different.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "volume_test_support.h"

namespace restored_pocket_tests {

// FNV-1a over the bytes.
uint64_t digest(const std::vector<uint8_t>& bytes) {
  uint64_t h = 1469598103934665603ull;
  for (uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
  return h;
}

// A block of 44 voxels a side in a 48^3 volume, with `balls` balls carved
// out and a channel from the face x = 45 inwards, placed by the seed.
volume_phantom chambers(uint32_t seed, int balls) {
  uint32_t s = seed;
  auto next = [&s](int lo, int hi) {
    s = s * 1664525u + 1013904223u;
    return lo + static_cast<int>((s >> 8) % static_cast<uint32_t>(hi - lo + 1));
  };
  volume_phantom p(48, 48, 48);
  p.box(2, 2, 2, 45, 45, 45, true);
  for (int i = 0; i < balls; ++i) {
    const int x = next(10, 37), y = next(10, 37), z = next(10, 37);
    p.ball(x, y, z, next(4, 11), false);
  }
  const int w = next(2, 8), y = next(10, 37 - w), z = next(10, 37 - w);
  p.box(30, y, z, 45, y + w, z + w, false);
  return p;
}

TEST(RestoredPockets, AnalysisEqualsTheEarlierStepsVoxelForVoxel) {
  struct pocket_case {
    uint32_t seed;
    int balls;
    int32_t strength;
    uint64_t body, holes;
  };
  const pocket_case cases[] = {
      {3, 6, 15, 0x94549d339e615c89ull, 0xac22f10e84a5e8abull},
      {14, 6, 15, 0x5b252c8131bd2563ull, 0xa6ac432ac79816abull},
      {29, 4, 15, 0x248dc810329639ebull, 0x4f2e5539018f2349ull},
      {30, 6, 50, 0xead59038330d9871ull, 0x705aa59f1b614383ull},
      {53, 6, 35, 0xdb9b6117c780daf9ull, 0xdd0b76968b9ec5d9ull},
      {93, 4, 20, 0xd314f3ecb64ec763ull, 0x96a0a9053ce51339ull},
      {1, 8, 20, 0x0d02077733e3c5c9ull, 0x705aa59f1b614383ull},
  };
  grey_band band(100, 255);
  for (const pocket_case& c : cases) {
    const volume_phantom p = chambers(c.seed, c.balls);
    const std::vector<const uint8_t*> frames = p.frames();
    for (int32_t type : {2, 1}) {
      std::vector<uint8_t> state = p.state;
      const grassfire::bounds3d b = grassfire::find_object_extent(state.data(), p.size);
      grassfire::segment_settings s;
      s.type = type;
      s.concavity = c.strength;
      grassfire::null_volume_progress none;
      ASSERT_TRUE(
          grassfire::topological_analysis(state.data(), frames.data(), p.size, b, band, s, none));
      EXPECT_EQ(digest(state), type == 2 ? c.body : c.holes)
          << "seed " << c.seed << ", type " << type << std::hex << ": 0x" << digest(state);
    }
  }
}

}  // namespace restored_pocket_tests
