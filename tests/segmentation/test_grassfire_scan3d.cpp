// The 3D analysis's primitives held against plain loops: the scan for the
// next inside voxel of a row (sixteen at a time and one at a time), and the
// trail that replays a pocket's breadth-first search. A difference names the
// voxel where it starts.
#include <gtest/gtest.h>

#include <cstdint>
#include <queue>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "segmentation/grassfire_scan3d.h"

namespace test_grassfire_scan3d {

using namespace grassfire;

// Inside codes are 3 to 245: distances in the inside, capped.
int32_t plain_next_inside(const std::vector<uint8_t>& row, int32_t x, int32_t last) {
  while (x <= last && !(row[x] >= 3 && row[x] <= 245)) ++x;
  return x;
}

using scan_fn = int32_t (*)(const uint8_t*, int32_t, int32_t);

// The first case where scan differs from the plain loop, described; empty
// when there is none.
std::string first_scan_difference(scan_fn scan, const std::vector<uint8_t>& row, int32_t x, int32_t last) {
  const int32_t want = plain_next_inside(row, x, last), got = scan(row.data(), x, last);
  if (want == got) return std::string();
  std::ostringstream text;
  text << "from x " << x << " to " << last << ": found " << got << ", the plain loop " << want;
  const int32_t at = std::min(want, got);
  if (at <= last) text << "; voxel " << at << " holds " << int(row[at]);
  return text.str();
}

struct named_scan {
  const char* name;
  scan_fn scan;
};
const named_scan kScans[] = {{"sixteen at a time", &scan3d::next_inside_in<true>},
                             {"one at a time", &scan3d::next_inside_in<false>}};

// One inside voxel at every place of a row, every start offset 0 to 31 and
// runs that end at the row's end, on each background code, with the codes
// at both edges of the inside range.
TEST(GrassfireScan3d, TheRowScanFindsTheFirstInsideVoxelAsAPlainLoopDoes) {
  constexpr int32_t kWidth = 80;
  const uint8_t backgrounds[] = {0, 1, 2, 246, 253, 254, 255};
  const uint8_t insides[] = {3, 4, 128, 244, 245};
  for (const named_scan& s : kScans) {
    SCOPED_TRACE(s.name);
    int failures = 0;
    for (uint8_t back : backgrounds)
      for (uint8_t in : insides)
        for (int32_t x = 0; x < 32; ++x)
          for (int32_t last : {x - 1, x, x + 14, x + 15, x + 16, x + 31, kWidth - 17, kWidth - 1}) {
            if (last >= kWidth) continue;
            for (int32_t at = x - 1; at <= kWidth; ++at) {  // x - 1 and kWidth: none in the run
              std::vector<uint8_t> row(kWidth, back);
              if (at >= 0 && at < kWidth) row[at] = in;
              const std::string diff = first_scan_difference(s.scan, row, x, last);
              if (!diff.empty() && failures++ < 5)
                ADD_FAILURE() << "background " << int(back) << ", inside " << int(in) << " at " << at << ", " << diff;
            }
          }
  }
}

// Rows of mixed codes: mostly outside and object, some inside, every code
// appearing.
TEST(GrassfireScan3d, TheRowScanAgreesWithAPlainLoopOnMixedRows) {
  std::mt19937 random(135);
  std::uniform_int_distribution<int> code(0, 255), chance(0, 99);
  for (const named_scan& s : kScans) {
    SCOPED_TRACE(s.name);
    int failures = 0;
    for (int k = 0; k < 20000; ++k) {
      const int32_t width = 1 + static_cast<int32_t>(random() % 100);
      std::vector<uint8_t> row(static_cast<size_t>(width));
      const int inside_share = k % 4 == 0 ? 30 : 2;
      for (uint8_t& v : row) {
        const int c = code(random);
        v = static_cast<uint8_t>(chance(random) < inside_share ? c : (c >= 3 && c <= 245 ? c % 3 : c));
      }
      const int32_t x = static_cast<int32_t>(random() % static_cast<uint32_t>(width));
      const int32_t last = x + static_cast<int32_t>(random() % static_cast<uint32_t>(width - x));
      const std::string diff = first_scan_difference(s.scan, row, x, last);
      if (!diff.empty() && failures++ < 5) ADD_FAILURE() << "row " << k << " of width " << width << ", " << diff;
    }
  }
}

// A plain breadth-first search over the voxels `in` marks, from start, in
// the analysis's neighbour order (x-1, x+1, y-1, y+1, z-1, z+1): the voxels
// in the order taken, and for each the bits of the neighbours it added.
struct plain_search {
  std::vector<voxel16> order;
  std::vector<uint8_t> adds;
};
plain_search search(const volume_size& size, const std::vector<uint8_t>& in, voxel16 start) {
  const int dx[6] = {-1, 1, 0, 0, 0, 0}, dy[6] = {0, 0, -1, 1, 0, 0}, dz[6] = {0, 0, 0, 0, -1, 1};
  plain_search out;
  std::vector<uint8_t> seen(size.voxels(), 0);
  std::queue<voxel16> queue;
  queue.push(start);
  seen[size.index(start.x, start.y, start.z)] = 1;
  while (!queue.empty()) {
    const voxel16 p = queue.front();
    queue.pop();
    uint8_t bits = 0;
    for (int k = 0; k < 6; ++k) {
      const int x = p.x + dx[k], y = p.y + dy[k], z = p.z + dz[k];
      if (!size.contains(x, y, z)) continue;
      const size_t i = size.index(x, y, z);
      if (!in[i] || seen[i]) continue;
      seen[i] = 1;
      bits = static_cast<uint8_t>(bits | (1u << k));
      queue.push({static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(z)});
    }
    out.order.push_back(p);
    out.adds.push_back(bits);
  }
  return out;
}

// The trail's walk gives back the search's voxels in its order, twice over
// (a trail is walked more than once), for a sparse pocket and for a solid
// block whose search front outgrows the queue's first ring and whose trail
// fills more than one chunk.
TEST(GrassfireScan3d, TheTrailReplaysThePocketsSearchVoxelByVoxel) {
  struct pocket {
    const char* name;
    volume_size size;
    int fill;  // percent of voxels in the pocket
  };
  std::mt19937 random(7);
  for (const pocket& c : {pocket{"sparse", {23, 17, 9}, 65}, pocket{"solid", {64, 48, 24}, 100}}) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> in(c.size.voxels());
    for (uint8_t& v : in) v = static_cast<uint8_t>(static_cast<int>(random() % 100) < c.fill);
    const voxel16 start{static_cast<int16_t>(c.size.width / 2), static_cast<int16_t>(c.size.height / 2),
                        static_cast<int16_t>(c.size.depth / 2)};
    in[c.size.index(start.x, start.y, start.z)] = 1;
    const plain_search want = search(c.size, in, start);
    ASSERT_GT(want.order.size(), c.fill == 100 ? c.size.voxels() - 1 : 500u);

    scan3d::pocket_trail trail;
    scan3d::state_fetch fetch;
    fetch.state = in.data();
    fetch.size = c.size;
    trail.fetch_with(fetch);
    trail.clear(start);
    for (uint8_t bits : want.adds) trail.add(bits);
    ASSERT_EQ(trail.size(), want.order.size());
    for (int walk = 0; walk < 2; ++walk) {
      size_t k = 0;
      for (auto it = trail.begin(); it != trail.end(); ++it, ++k) {
        const voxel16 p = *it, q = want.order[k];
        if (!(p == q)) {
          FAIL() << "walk " << walk << ", voxel " << k << " of the search: the trail gives (" << p.x << ", " << p.y
                 << ", " << p.z << "), the search took (" << q.x << ", " << q.y << ", " << q.z << ")";
        }
      }
      EXPECT_EQ(k, want.order.size());
    }
  }
}

}  // namespace test_grassfire_scan3d
