// The volume steps of a 3D click (growth with straight joining, extent,
// holes and concavities) on boxes of a real head CT's bone band, held
// against the state images the code gave before its pocket analysis was
// made faster: the steps may become faster, never different. The whole
// click on this CT is pinned in bench/bench_segment_click.cpp, which is too
// long for a test under the sanitizers.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "bone_band_fixture.h"
#include "segmentation/grassfire_volume.h"
#include "segmentation/threshold_band.h"

namespace bone_band_tests {

// FNV-1a over the bytes.
uint64_t digest(const std::vector<uint8_t>& bytes) {
  uint64_t h = 1469598103934665603ull;
  for (uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
  return h;
}

TEST(BoneBandVolumes, SegmentationEqualsTheEarlierStepsVoxelForVoxel) {
  const std::vector<uint8_t> bits = bone_band::read_bits(NV_BONE_BAND_FIXTURE);
  ASSERT_FALSE(bits.empty()) << NV_BONE_BAND_FIXTURE;
  struct box_case {
    const char* what;
    int32_t x0, y0, z0, w, h, d;
    int32_t concavity;
    uint64_t want;
  };
  const box_case cases[] = {
      {"side of the head, strength 50", 0, 128, 60, 256, 256, 80, 50, 0x2be4e4a970fe31c3ull},
      {"side and top, strength 15", 0, 96, 40, 224, 320, 100, 15, 0x7df677c14a63f0a3ull},
      {"side and base, strength 50", 0, 100, 50, 256, 300, 90, 50, 0xd8f16f549ffbda23ull},
      {"side and base, strength 80", 0, 100, 50, 256, 300, 90, 80, 0xaec8a4e35a0385a1ull},
  };
  const grey_band band(170, 255);
  for (const box_case& c : cases) {
    const grassfire::volume_size size{c.w, c.h, c.d};
    std::vector<uint8_t> grey(size.voxels());
    bone_band::unpack(bits, c.x0, c.y0, c.z0, c.w, c.h, c.d, grey.data());
    std::vector<const uint8_t*> frames;
    for (int32_t z = 0; z < c.d; ++z) frames.push_back(grey.data() + size.index(0, 0, z));
    grassfire::segment_settings s;
    s.ridges = false;
    s.valleys = false;
    s.concavity = c.concavity;
    std::vector<uint8_t> state(size.voxels(), 0);
    grassfire::null_volume_progress none;
    const int32_t labels = grassfire::segment_volume(
        state.data(), frames.data(), size, static_cast<int16_t>(bone_band::kSeedX - c.x0),
        static_cast<int16_t>(bone_band::kSeedY - c.y0), static_cast<int16_t>(bone_band::kSeedZ - c.z0),
        25, 1, band, s, {}, none);
    EXPECT_EQ(labels, 1) << c.what;
    EXPECT_EQ(digest(state), c.want) << c.what;
  }
}

}  // namespace bone_band_tests
