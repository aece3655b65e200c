// The whole volume segmentation (growth with gap joining, extent, holes and
// concavities, labelling) on small skull-like CT volumes and on a sinus-like
// cavity behind a narrow mouth (a deep pocket), held against the
// state images the unhurried implementation of these steps produced: the
// volume steps may be made faster, never different. The volumes are made
// from the position alone with arithmetic that rounds the same everywhere
// (no library trigonometry), so that their bytes, and the digests, do not
// depend on the platform's maths library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "common/position_noise.h"
#include "segmentation/grassfire_volume.h"
#include "segmentation/threshold_band.h"

namespace skull_volumes {

double sq(double v) { return v * v; }

// A head CT in the bone window, w x h x d: a dome of bone 3 to 6 voxels
// thick (compact faces, trabecular bone between them that partly falls below
// the band) cut open by the first slice, two foramina, a facial mass with
// two sinuses, a skull-base plate and calcifications inside, scalp and brain
// as soft tissue, partial volume at the surfaces and +-16 of noise.
std::vector<uint8_t> skull(int32_t w, int32_t h, int32_t d) {
  std::vector<uint8_t> grey(static_cast<size_t>(w) * h * d);
  const double cx = w / 2.0, cy = h / 2.0, cz = d / 5.0;
  const double ax = 0.44 * w, ay = 0.40 * h, az = 0.78 * d, radius = 0.42 * w;
  for (int32_t z = 0; z < d; ++z)
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        const double dx = x - cx, dy = y - cy, dz = z - cz;
        const double depth = (1.0 - std::sqrt(sq(dx / ax) + sq(dy / ay) + sq(dz / az))) * radius;
        const double thickness = 3.0 + ((x / 8 + 2 * (y / 8) + 3 * (z / 8)) % 4);
        double g = 10.0 + 85.0 * inside_share(depth + 4.0);
        if (depth > thickness) g = 100.0;
        double bone = inside_share(depth) * inside_share(thickness - depth);
        if (dz > 0.0) bone *= 1.0 - inside_share(3.0 - std::sqrt(sq(dx) + sq(dy - 4.0)));
        if (dx > 0.0) bone *= 1.0 - inside_share(2.5 - std::sqrt(sq(dy + 3.0) + sq(dz - 6.0)));
        const double trabecular = 0.6 * position_noise(x / 2, y / 2, z / 2) + 0.4 * position_noise(x + 5, y, z);
        const bool table = depth < 1.2 || depth > thickness - 1.2;
        g += ((table ? 235.0 : 185.0 + 55.0 * trabecular) - g) * bone;
        const double face =
            1.0 - std::sqrt(sq((x - cx) / (0.2 * w)) + sq((y - 0.14 * h) / (0.11 * h)) +
                            sq((z - cz + 2.0) / (0.18 * d)));
        if (face > -0.1) {
          const double f = inside_share(face * 12.0);
          double air = 0.0;
          for (int side = -1; side <= 1; side += 2)
            air = std::max(air, inside_share((1.0 - std::sqrt(sq((x - cx - side * 0.08 * w) / (0.06 * w)) +
                                                       sq((y - 0.14 * h) / (0.05 * h)) +
                                                       sq((z - cz + 2.0) / (0.08 * d)))) * 6.0));
          g += (200.0 + 45.0 * trabecular - g) * f;
          g += (10.0 - g) * air * f;
        }
        if (depth > thickness) {
          const double plate = inside_share(1.5 - std::fabs(z - 3.0 - 0.05 * std::fabs(dx)));
          const bool calcified = position_noise(x / 6, y / 6, z / 6) > 0.9 &&
                                 sq(x % 6 - 2.5) + sq(y % 6 - 2.5) + sq(z % 6 - 2.5) <= 2.5;
          g += (215.0 - g) * std::max(plate, calcified ? 1.0 : 0.0);
        }
        g += 16.0 * position_noise(x, y, z);
        grey[(static_cast<size_t>(z) * h + y) * w + x] =
            static_cast<uint8_t>(g < 0.0 ? 0 : g > 255.0 ? 255 : static_cast<int32_t>(g + 0.5));
      }
  return grey;
}

// A sinus-like cavity of soft tissue (100) in a ball of bone (215, radius
// 0.42 w) opening to the air (10) through a narrow channel along -y (its
// radius `mouth`), with +-16 of noise: a deep pocket behind a small mouth,
// which the topological analysis weighs in two stages.
std::vector<uint8_t> bottle(int32_t w, double mouth) {
  std::vector<uint8_t> grey(static_cast<size_t>(w) * w * w);
  const double c = (w - 1) / 2.0, outer = 0.42 * w, cavity = 0.28 * w;
  for (int32_t z = 0; z < w; ++z)
    for (int32_t y = 0; y < w; ++y)
      for (int32_t x = 0; x < w; ++x) {
        const double r = std::sqrt(sq(x - c) + sq(y - c) + sq(z - c));
        const double channel = y < c ? inside_share(mouth - std::sqrt(sq(x - c) + sq(z - c))) : 0.0;
        double g = 10.0 + 205.0 * inside_share(outer - r);
        g += (100.0 - g) * std::max(inside_share(cavity - r), channel * inside_share(outer + 1.0 - r));
        g += 16.0 * position_noise(x, y, z);
        grey[(static_cast<size_t>(z) * w + y) * w + x] =
            static_cast<uint8_t>(g < 0.0 ? 0 : g > 255.0 ? 255 : static_cast<int32_t>(g + 0.5));
      }
  return grey;
}

// FNV-1a over the bytes.
uint64_t digest(const std::vector<uint8_t>& bytes) {
  uint64_t h = 1469598103934665603ull;
  for (uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
  return h;
}

// The outer table at the side of the head: a voxel the band takes.
void seed_on_table(const std::vector<uint8_t>& grey, const grassfire::volume_size& size,
                   int32_t low, int16_t& sx, int16_t& sy, int16_t& sz) {
  sy = static_cast<int16_t>(size.height / 2);
  sz = static_cast<int16_t>(size.depth / 5 + 2);
  for (int32_t x = size.width - 1; x >= 0; --x)
    if (grey[size.index(x, sy, sz)] >= low) {
      sx = static_cast<int16_t>(x);
      return;
    }
  sx = 0;
}

TEST(SkullVolumes, SegmentationEqualsTheUnhurriedStepsVoxelForVoxel) {
  struct skull_case {
    const char* what;
    int32_t w, h, d;
    bool ridges, valleys;
    int32_t gap, type, concavity, objects;
    double mouth;  // above 0: a bottle of side w with that mouth, else a skull
    uint64_t want;
  };
  const skull_case cases[] = {
      {"straight joining, all, gap 25", 72, 64, 40, false, false, 25, 0, 50, 1, 0.0,
       0x22d30b75c287003bull},
      {"straight joining, all, gap 6", 72, 64, 40, false, false, 6, 0, 50, 1, 0.0,
       0x3791e5b4c65fb371ull},
      {"straight joining, body, gap 2", 72, 64, 40, false, false, 2, 2, 50, 1, 0.0,
       0xdee9830da4559b49ull},
      {"straight joining, body, gap 2, strength 0", 72, 64, 40, false, false, 2, 2, 0, 1, 0.0,
       0x9ed710033d083313ull},
      {"straight joining, holes, gap 2", 72, 64, 40, false, false, 2, 1, 50, 1, 0.0,
       0x25dcab14e4b2cd21ull},
      {"straight joining, body, gap 25, larger", 100, 88, 56, false, false, 25, 2, 50, 1, 0.0,
       0x583896de5b193c83ull},
      {"straight joining, body, gap 4, larger", 100, 88, 56, false, false, 4, 2, 50, 1, 0.0,
       0x4153cec932700069ull},
      {"ridge and valley paths, body, split into 3", 72, 64, 40, true, true, 25, 2, 50, 3, 0.0,
       0xeb861b450f32d925ull},
      {"bottle, body", 48, 48, 48, false, false, 2, 2, 50, 1, 3.0, 0xe0087dec5f01b2ebull},
      {"bottle, body, strength 20", 48, 48, 48, false, false, 2, 2, 20, 1, 3.0,
       0x4040b508f198614bull},
      {"bottle, holes, wide mouth", 48, 48, 48, false, false, 2, 1, 50, 1, 6.0,
       0x7e2b20a9f4f42371ull},
      {"bottle, body, wide mouth", 48, 48, 48, false, false, 2, 2, 50, 1, 6.0,
       0x7f944272ac4b3e69ull},
  };
  const int32_t low = 170;
  const grey_band band(low, 255);
  for (const skull_case& c : cases) {
    const grassfire::volume_size size{c.w, c.h, c.d};
    const std::vector<uint8_t> grey = c.mouth > 0.0 ? bottle(c.w, c.mouth) : skull(c.w, c.h, c.d);
    std::vector<const uint8_t*> frames;
    for (int32_t z = 0; z < c.d; ++z) frames.push_back(grey.data() + size.index(0, 0, z));
    int16_t sx, sy, sz;
    seed_on_table(grey, size, low, sx, sy, sz);
    grassfire::segment_settings s;
    s.ridges = c.ridges;
    s.valleys = c.valleys;
    s.type = c.type;
    s.concavity = c.concavity;
    std::vector<uint8_t> state(size.voxels(), 0);
    grassfire::null_volume_progress none;
    const int32_t labels = grassfire::segment_volume(state.data(), frames.data(), size, sx, sy,
                                                     sz, c.gap, c.objects, band, s, {}, none);
    EXPECT_EQ(labels, c.objects == 1 ? 1 : 2) << c.what;
    EXPECT_EQ(digest(state), c.want) << c.what;
  }
}

}  // namespace skull_volumes
