// The volume texture's arithmetic without a display: reductions and their
// message, smoothing weights and slices, per-value extents on nested boxes,
// the gradient slices against central differences of random values,
// the crop of slices to sphere surfaces against the analytic sphere, the
// exponents, the render box, the landmark sphere, the reslice-plane crop
// against world-space sides, and when the progress display opens.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "data/data_io_ui.h"
#include "registry/resource_table.h"
#include "render3d/volume_texture.h"
#include "surfaces/bin_grid_support.h"
#include "surfaces/surface_interp.h"
#include "surfaces/surface_section.h"
#include "tools/headless_session.h"

namespace {

TEST(VolumeReduction, SizeLimitReductionAndItsMessage) {
  volume_reduction r;
  ASSERT_TRUE(volume_reduce_for_size(600, 500, 40, 512, r));
  EXPECT_EQ(r.m, 2);
  EXPECT_EQ(r.n, 1);
  EXPECT_EQ(r.w, 300);
  EXPECT_EQ(r.h, 250);
  EXPECT_EQ(r.f, 40);
  EXPECT_TRUE(r.for_size);
  EXPECT_EQ(volume_reduction_message(r, 512, false, 0, 0),
            "Reduced volume rendering in-plane resolution by x2,\ndue to maximum 3D texture width limit of 512.");
  // 16-bit data with no filters get both hints only where they apply.
  volume_reduction both;
  ASSERT_TRUE(volume_reduce_for_size(1030, 20, 1100, 512, both));
  EXPECT_EQ(both.m, 3);
  EXPECT_EQ(both.n, 3);
  EXPECT_EQ(volume_reduction_message(both, 512, true, 0, 1),
            "Reduced volume rendering in-plane resolution by x3\nand reduced out-of-plane resolution by x3,\n"
            "due to maximum 3D texture width limit of 512.\n"
            "The rendering would be better if you set the image display (xy) filter to at least 2.\n"
            "The rendering would be better if you set the image display (z) filter to at least 2.");
  // F = 7 against a limit of 4: every second frame, 4 slices.
  volume_reduction z;
  ASSERT_TRUE(volume_reduce_for_size(4, 4, 7, 4, z));
  EXPECT_EQ(z.n, 2);
  EXPECT_EQ(z.f, 4);
  EXPECT_EQ(volume_reduction_message(z, 4, false, 0, 0),
            "Reduced volume rendering out-of-plane resolution by x2,\ndue to maximum 3D texture width limit of 4.");
  // Data that a step of 10 cannot bring within the limit are refused.
  EXPECT_FALSE(volume_reduce_for_size(6000, 100, 10, 512, r));
}

TEST(VolumeReduction, RefusedAllocationsReduceTheAxisWithTheFinerSpacing) {
  struct row {
    double sz;
    int32_t m, n;
  };
  // Pixels of 0.01 cm; slices 0.05 cm apart are coarser than pixels, so the
  // pixels go first until m x 0.01 reaches 0.05; slices 0.005 apart go first.
  const row rows[] = {{0.05, 3, 1}, {0.005, 1, 3}, {0.025, 3, 1}};
  for (const row& c : rows) {
    volume_reduction r;
    ASSERT_TRUE(volume_reduce_for_size(400, 300, 200, 512, r));
    int calls = 0;
    const int error = volume_allocate(r, 400, 300, 200, 0.01, 0.01, c.sz, [&](int32_t w, int32_t h, int32_t f) {
      EXPECT_EQ(w, (400 - 1) / r.m + 1);
      EXPECT_EQ(h, (300 - 1) / r.m + 1);
      EXPECT_EQ(f, (200 - 1) / r.n + 1);
      return ++calls <= 2 ? 0x0505 : 0;
    });
    EXPECT_EQ(error, 0);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(r.m, c.m) << c.sz;
    EXPECT_EQ(r.n, c.n) << c.sz;
    EXPECT_TRUE(r.for_memory);
    EXPECT_FALSE(r.for_size);
  }
  volume_reduction r;
  ASSERT_TRUE(volume_reduce_for_size(400, 300, 200, 512, r));
  r.m = 2;
  r.for_memory = true;
  EXPECT_EQ(volume_reduction_message(r, 512, false, 0, 0),
            "Reduced volume rendering in-plane resolution by x2,\ndue to overall graphics memory limit.");
  r.for_size = true;
  EXPECT_EQ(volume_reduction_message(r, 512, false, 0, 0),
            "Reduced volume rendering in-plane resolution by x2,\n"
            "due to overall memory and maximum 3D texture width limit of 512.");
}

TEST(VolumeReduction, AllocationThatNeverSucceedsStopsAfterTenAttemptsOrAtTen) {
  volume_reduction r;
  ASSERT_TRUE(volume_reduce_for_size(100, 100, 100, 512, r));
  int calls = 0;
  EXPECT_EQ(volume_allocate(r, 100, 100, 100, 0.01, 0.01, 0.01, [&](int32_t, int32_t, int32_t) {
              ++calls;
              return 0x0505;
            }),
            0x0505);
  EXPECT_EQ(calls, 10);
  // Already at 10 on both axes: one attempt and no further reduction.
  r.m = r.n = 10;
  r.apply(100, 100, 100);
  calls = 0;
  volume_allocate(r, 100, 100, 100, 0.01, 0.01, 0.01, [&](int32_t, int32_t, int32_t) { return ++calls, 0x0505; });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(r.m, 10);
  EXPECT_EQ(r.n, 10);
  EXPECT_EQ(volume_memory_message(1285), "Not enough graphics memory for data for volume rendering (error 1285).");
}

TEST(VolumeSlices, SmoothingWeightsAndWeightedSlices) {
  const std::vector<double> w2 = volume_smoothing_weights(2);
  ASSERT_EQ(w2.size(), 3u);
  EXPECT_NEAR(w2[0], std::exp(-1.155625), 1e-12);
  EXPECT_NEAR(w2[1], 1.0, 1e-12);
  EXPECT_NEAR(w2[2], std::exp(-1.155625), 1e-12);
  EXPECT_EQ(volume_smoothing_weights(1), std::vector<double>{1.0});

  // Frames of 5 x 3 with value 10 f + x; decimation by 2 takes columns 0,
  // 2, 4 and rows 0, 2.
  const int32_t W = 5, H = 3, F = 4;
  std::vector<std::vector<uint8_t>> frames(F, std::vector<uint8_t>(W * H));
  for (int f = 0; f < F; ++f)
    for (int i = 0; i < W * H; ++i) frames[f][i] = uint8_t(10 * f + i % W + 20 * (i / W));
  auto source = [&](int32_t k) { return frames[size_t(k)].data(); };
  uint8_t out[6];
  volume_form_slice(source, 2, F, W, H, 2, nullptr, out);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{20, 22, 24, 60, 62, 64}));
  const double e = std::exp(-1.155625);
  for (int j : {0, 1, 3}) {
    volume_form_slice(source, j, F, W, H, 2, &w2, out);
    double num = 0, den = 0;
    for (int k = j - 1; k <= j + 1; ++k)
      if (k >= 0 && k < F) num += (k == j ? 1.0 : e) * 10 * k, den += k == j ? 1.0 : e;
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x)
        EXPECT_EQ(out[y * 3 + x], int(num / den + 2 * x + 40 * y + 0.5)) << j << " " << x << " " << y;
  }
}

// The gradient slices against central differences of a random volume taken
// straight from the array (neighbours clamped), in both layouts, and the
// code's extremes; every slice is handed out once, in order.
TEST(VolumeGradient, SlicesHoldTheClampedCentralDifferencesExactly) {
  EXPECT_EQ(volume_gradient_code(-255, 0, 255) & 1023u, 1u);
  EXPECT_EQ(volume_gradient_code(-255, 0, 255) >> 20 & 1023u, 1021u);
  for (int d : {-255, -254, -1, 0, 1, 2, 254, 255}) {
    const uint32_t c = volume_gradient_code(d, -d, d);
    EXPECT_EQ(volume_gradient_difference(c), d);
    EXPECT_EQ(volume_gradient_difference(c >> 10), -d);
    EXPECT_EQ(volume_gradient_difference(c >> 20), d);
    EXPECT_EQ(c >> 30, 0u);
  }
  std::mt19937 random(7);
  for (const int32_t F : {1, 2, 5}) {
    for (const int32_t channels : {1, 2}) {
      const int32_t W = 6, H = 4;
      std::vector<uint8_t> v(size_t(W) * H * F);
      for (uint8_t& x : v) x = uint8_t(random() % 256);
      auto at = [&](int32_t x, int32_t y, int32_t z) {
        x = std::clamp(x, 0, W - 1), y = std::clamp(y, 0, H - 1), z = std::clamp(z, 0, F - 1);
        return int(v[(size_t(z) * H + y) * W + x]);
      };
      std::vector<int32_t> order;
      volume_gradient_builder builder(W, H, [&](int32_t k, const uint32_t* g) {
        order.push_back(k);
        for (int32_t y = 0; y < H; ++y)
          for (int32_t x = 0; x < W; ++x) {
            const uint32_t c = g[size_t(y) * W + x];
            EXPECT_EQ(volume_gradient_difference(c), at(x + 1, y, k) - at(x - 1, y, k)) << x << y << k;
            EXPECT_EQ(volume_gradient_difference(c >> 10), at(x, y + 1, k) - at(x, y - 1, k)) << x << y << k;
            EXPECT_EQ(volume_gradient_difference(c >> 20), at(x, y, k + 1) - at(x, y, k - 1)) << x << y << k;
          }
      });
      std::vector<uint8_t> texels(size_t(W) * H * channels);
      for (int32_t z = 0; z < F; ++z) {
        // The crop mask (second channel) takes no part.
        for (size_t i = 0; i < size_t(W) * H; ++i) {
          texels[i * channels] = v[size_t(z) * W * H + i];
          if (channels == 2) texels[i * 2 + 1] = uint8_t(random());
        }
        builder.add(texels.data(), channels);
      }
      builder.finish();
      std::vector<int32_t> expected;
      for (int32_t z = 0; z < F; ++z) expected.push_back(z);
      EXPECT_EQ(order, expected) << F << " " << channels;
    }
  }
}

// Nested boxes: 10 in x 1..6, y 1..5, z 0..3 around 20 in x 2..4, y 2..3,
// z 1..2; 30 only in slice 0 at x 3..4, y 1..2; 0 elsewhere.
TEST(VolumeExtents, NestedBoxesGiveTheirBoxesWidenedByATexel) {
  const int W = 8, H = 7, F = 5;
  struct box {
    int v, x0, x1, y0, y1, z0, z1;
  };
  const box boxes[] = {{10, 1, 6, 1, 5, 0, 3}, {20, 2, 4, 2, 3, 1, 2}, {30, 3, 4, 1, 2, 0, 0}};
  volume_extents e;
  e.reset(W, H, F);
  for (int z = 0; z < F; ++z) {
    std::vector<uint8_t> s(W * H, 0);
    for (const box& b : boxes)
      for (int y = b.y0; y <= b.y1; ++y)
        for (int x = b.x0; x <= b.x1; ++x)
          if (z >= b.z0 && z <= b.z1) s[y * W + x] = uint8_t(b.v);
    e.add_slice(s.data(), 1, z);
  }
  e.finish();
  auto widen_lo = [](int v, int n) { return std::max(v - 1, 0) / double(n - 1); };
  auto widen_hi = [](int v, int n) { return std::min(v + 1, n - 1) / double(n - 1); };
  for (const box& b : boxes) {
    ASSERT_TRUE(e.present(b.v));
    EXPECT_DOUBLE_EQ(e.lo(b.v)[0], widen_lo(b.x0, W)) << b.v;
    EXPECT_DOUBLE_EQ(e.hi(b.v)[0], widen_hi(b.x1, W)) << b.v;
    EXPECT_DOUBLE_EQ(e.lo(b.v)[1], widen_lo(b.y0, H)) << b.v;
    EXPECT_DOUBLE_EQ(e.hi(b.v)[1], widen_hi(b.y1, H)) << b.v;
    EXPECT_DOUBLE_EQ(e.lo(b.v)[2], widen_lo(b.z0, F)) << b.v;
    EXPECT_DOUBLE_EQ(e.hi(b.v)[2], widen_hi(b.z1, F)) << b.v;
  }
  EXPECT_TRUE(e.present(0));
  EXPECT_FALSE(e.present(40));
  // Only 30 opaque: the visible box is its box, present only in slice 0.
  float table[256][4] = {};
  table[30][3] = 0.5f;
  const volume_box v = volume_visible_box(table, e);
  EXPECT_DOUBLE_EQ(v.lo[0], 2.0 / 7);
  EXPECT_DOUBLE_EQ(v.hi[0], 5.0 / 7);
  EXPECT_DOUBLE_EQ(v.lo[2], 0.0);
  EXPECT_DOUBLE_EQ(v.hi[2], 0.25);
  // An opaque value that does not occur collapses the box.
  float absent[256][4] = {};
  absent[99][3] = 1.0f;
  const volume_box none = volume_visible_box(absent, e);
  EXPECT_EQ(none.lo, none.hi);
}

// Bricks of a sparse volume whose sizes are not multiples of the brick:
// occupied exactly when a shown value lies within the brick widened by its
// reach, and the first point of a line inside an occupied brick (widened by
// the margin) lies on one of the faces handed out.
TEST(VolumeBricks, OccupancyAndTheFacesOntoEmptySpace) {
  const int W = 21, H = 18, F = 13, S = volume_bricks::kSize, R = volume_bricks::kReach;
  std::mt19937 random(7);
  std::vector<uint8_t> texels(size_t(W) * H * F * 2, 0);
  for (size_t i = 0; i < texels.size(); i += 2) {
    texels[i] = random() % 3 == 0 ? 30 : 0;
    texels[i + 1] = uint8_t(random());  // a second channel that plays no part
  }
  // Two texels of 200: one in a corner brick, one near the edges of four.
  for (const std::array<int, 3>& p : {std::array<int, 3>{3, 3, 3}, std::array<int, 3>{12, 16, 11}})
    texels[((size_t(p[2]) * H + p[1]) * W + p[0]) * 2] = 200;
  volume_bricks b;
  b.reset(W, H, F);
  for (int z = 0; z < F; ++z) b.add_slice(&texels[size_t(z) * W * H * 2], 2, z);
  ASSERT_EQ(b.count(0), 3);
  ASSERT_EQ(b.count(1), 3);
  ASSERT_EQ(b.count(2), 2);

  std::array<bool, 256> only_200{}, none{}, all{};
  only_200[200] = true;
  all.fill(true);
  const std::array<bool, 256>* sets[] = {&only_200, &none, &all};
  int occupied_200 = 0;
  for (const std::array<bool, 256>* shown : sets)
    for (int k = 0; k < 2; ++k)
      for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
          bool want = false;
          for (int z = std::max(0, k * S - R); z < std::min(F, (k + 1) * S + R); ++z)
            for (int y = std::max(0, j * S - R); y < std::min(H, (j + 1) * S + R); ++y)
              for (int x = std::max(0, i * S - R); x < std::min(W, (i + 1) * S + R); ++x)
                want |= (*shown)[texels[((size_t(z) * H + y) * W + x) * 2]];
          EXPECT_EQ(b.occupied(i, j, k, *shown), want) << i << " " << j << " " << k;
          occupied_200 += shown == &only_200 && want;
        }
  // Bricks (0, 0, 0), (1, 1, 1) and (1, 2, 1) reach a 200.
  EXPECT_EQ(occupied_200, 3);
  EXPECT_TRUE(b.faces_onto_empty_space(none, {0.0, 0.0, 0.0}).empty());

  const vec3_t margin{0.01, 0.02, 0.03};
  const std::vector<vec3_t> faces = b.faces_onto_empty_space(only_200, margin);
  ASSERT_FALSE(faces.empty());
  ASSERT_EQ(faces.size() % 4, 0u);
  const int n[3] = {W, H, F};
  for (int t = 0; t < 400; ++t) {
    std::uniform_real_distribution<double> u(-0.1, 1.1);
    const double o[3] = {u(random), u(random), -0.5};
    const double d[3] = {u(random) - 0.5, u(random) - 0.5, 1.0};
    // Entry into the union of the widened occupied bricks.
    double first = 1e9;
    for (int k = 0; k < 2; ++k)
      for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
          if (!b.occupied(i, j, k, only_200)) continue;
          const int at[3] = {i, j, k};
          const double m[3] = {margin.x, margin.y, margin.z};
          double enter = -1e9, leave = 1e9;
          for (int a = 0; a < 3; ++a) {
            const double lo = double(at[a] * S) / n[a] - m[a], hi = double(std::min((at[a] + 1) * S, n[a])) / n[a] + m[a];
            const double t0 = (lo - o[a]) / d[a], t1 = (hi - o[a]) / d[a];
            enter = std::max(enter, std::min(t0, t1)), leave = std::min(leave, std::max(t0, t1));
          }
          if (enter <= leave) first = std::min(first, enter);
        }
    // The nearest face the line crosses.
    double nearest = 1e9;
    for (size_t q = 0; q < faces.size(); q += 4) {
      double lo[3], hi[3];
      for (int a = 0; a < 3; ++a) {
        const double c[4] = {faces[q].x, faces[q + 1].x, faces[q + 2].x, faces[q + 3].x};
        const double e[4] = {faces[q].y, faces[q + 1].y, faces[q + 2].y, faces[q + 3].y};
        const double g[4] = {faces[q].z, faces[q + 1].z, faces[q + 2].z, faces[q + 3].z};
        const double* v = a == 0 ? c : a == 1 ? e : g;
        lo[a] = *std::min_element(v, v + 4), hi[a] = *std::max_element(v, v + 4);
      }
      const int a = lo[0] == hi[0] ? 0 : lo[1] == hi[1] ? 1 : 2;
      const double s = (lo[a] - o[a]) / d[a];
      bool inside = true;
      for (int c = 0; c < 3; ++c)
        if (c != a) inside &= o[c] + s * d[c] >= lo[c] - 1e-12 && o[c] + s * d[c] <= hi[c] + 1e-12;
      if (inside) nearest = std::min(nearest, s);
    }
    if (first == 1e9) {
      EXPECT_EQ(nearest, 1e9) << t;
    } else {
      EXPECT_NEAR(nearest, first, 1e-9) << t;
    }
  }
}

// The occupancy the shadowed passes read: a brick is marked when a value
// shown, or next to a shown one, lies between the least and the greatest
// value of a brick (widened by its reach) within `spread` bricks of it along
// each axis; counted here texel by texel.
TEST(VolumeBricks, OccupancySpreadsOverNeighbouringBricksAndNextValues) {
  const int W = 37, H = 26, F = 19, S = volume_bricks::kSize, R = volume_bricks::kReach;
  std::vector<uint8_t> texels(size_t(W) * H * F, 10);
  const std::array<int, 3> at{17, 3, 9};  // the one texel of 200
  texels[(size_t(at[2]) * H + at[1]) * W + at[0]] = 200;
  volume_bricks b;
  b.reset(W, H, F);
  for (int z = 0; z < F; ++z) b.add_slice(&texels[size_t(z) * W * H], 1, z);
  const int n[3] = {b.count(0), b.count(1), b.count(2)};
  ASSERT_EQ(n[0], 5);
  ASSERT_EQ(n[2], 3);
  // Whether brick (i, j, k) widened by the reach holds values about `shown`.
  auto reaches = [&](int i, int j, int k, int shown) {
    int lo = 255, hi = 0;
    for (int z = std::max(0, k * S - R); z < std::min(F, (k + 1) * S + R); ++z)
      for (int y = std::max(0, j * S - R); y < std::min(H, (j + 1) * S + R); ++y)
        for (int x = std::max(0, i * S - R); x < std::min(W, (i + 1) * S + R); ++x) {
          const int v = texels[(size_t(z) * H + y) * W + x];
          lo = std::min(lo, v), hi = std::max(hi, v);
        }
    return lo - 1 <= shown && shown <= hi + 1;
  };
  struct occupancy_case {
    int shown;  // the one value shown
    std::array<int32_t, 3> spread;
  } cases[] = {{200, {0, 0, 0}}, {199, {0, 0, 0}}, {201, {1, 0, 2}}, {150, {2, 1, 1}}, {202, {1, 1, 1}},
               {9, {0, 0, 0}},   {11, {3, 3, 3}},  {8, {0, 0, 0}}};
  for (const occupancy_case& c : cases) {
    std::array<bool, 256> shown{};
    shown[size_t(c.shown)] = true;
    const std::vector<uint8_t> got = b.occupancy(shown, c.spread);
    ASSERT_EQ(got.size(), size_t(n[0]) * n[1] * n[2]);
    int marked = 0;
    for (int k = 0; k < n[2]; ++k)
      for (int j = 0; j < n[1]; ++j)
        for (int i = 0; i < n[0]; ++i) {
          bool want = false;
          for (int kk = std::max(0, k - c.spread[2]); kk <= std::min(n[2] - 1, k + c.spread[2]); ++kk)
            for (int jj = std::max(0, j - c.spread[1]); jj <= std::min(n[1] - 1, j + c.spread[1]); ++jj)
              for (int ii = std::max(0, i - c.spread[0]); ii <= std::min(n[0] - 1, i + c.spread[0]); ++ii)
                want |= reaches(ii, jj, kk, c.shown);
          EXPECT_EQ(got[(size_t(k) * n[1] + j) * n[0] + i], want ? 255 : 0)
              << "shown " << c.shown << ", brick " << i << " " << j << " " << k;
          marked += want;
        }
    // Value 8 is two below every value present: nothing is marked.
    if (c.shown == 8) {
      EXPECT_EQ(marked, 0);
    } else if (c.shown == 200 && c.spread[0] == 0) {
      EXPECT_EQ(marked, 4);  // x 17: bricks 1 and 2, y 3: brick 0, z 9: bricks 0 and 1
    }
  }
}

// The faces that stand for the marked bricks in the shadowed passes: along
// any line, every point of the box whose brick (as the slice programs look
// it up: texel-centre index over the brick size, clamped) is marked lies
// between the nearest and the farthest face the line crosses; a line that
// passes no marked brick, even widened by the margin, crosses none; no face
// reaches beyond the box widened by the margin. Marks: a ball, a corner
// brick (reaching out of the texture), random, none; boxes: the texture and
// a little beyond it, one cut through the middle, one within a brick.
TEST(VolumeBricks, MarkedFacesHoldEveryMarkedPointBetweenTheNearestAndFarthest) {
  const int W = 37, H = 29, F = 21, S = volume_bricks::kSize;
  volume_bricks b;
  b.reset(W, H, F);
  const int n[3] = {b.count(0), b.count(1), b.count(2)}, size[3] = {W, H, F};
  ASSERT_EQ(n[0], 5);
  ASSERT_EQ(n[2], 3);
  const size_t count = size_t(n[0]) * n[1] * n[2];
  auto at = [&](int i, int j, int k) { return (size_t(k) * n[1] + j) * n[0] + i; };
  std::mt19937 random(11);
  std::vector<uint8_t> ball(count, 0), corner(count, 0), noise(count, 0), none(count, 0);
  for (int k = 0; k < n[2]; ++k)
    for (int j = 0; j < n[1]; ++j)
      for (int i = 0; i < n[0]; ++i) {
        const double x = i - 2.0, y = j - 1.5, z = k - 1.0;
        ball[at(i, j, k)] = x * x + y * y + z * z <= 2.3 ? 255 : 0;
        noise[at(i, j, k)] = random() % 3 == 0 ? 255 : 0;
      }
  corner[at(n[0] - 1, 0, n[2] - 1)] = 255;
  const struct {
    const char* name;
    const std::vector<uint8_t>* marked;
  } marks[] = {{"ball", &ball}, {"corner", &corner}, {"random", &noise}, {"none", &none}};
  const struct {
    const char* name;
    vec3_t lo, hi;
  } boxes[] = {{"texture", {-0.02, -0.03, -0.05}, {1.02, 1.03, 1.05}},
               {"cut", {0.3, -0.03, 0.2}, {0.61, 0.8, 1.05}},
               {"within a brick", {0.46, 0.4, 0.45}, {0.52, 0.5, 0.55}}};
  constexpr double kMargin = 0.5;
  for (const auto& m : marks)
    for (const auto& box : boxes) {
      const std::string what = std::string(m.name) + " in " + box.name;
      const std::vector<vec3_t> faces = b.marked_faces(*m.marked, kMargin, box.lo, box.hi);
      ASSERT_EQ(faces.size() % 4, 0u) << what;
      const double lo[3] = {box.lo.x, box.lo.y, box.lo.z}, hi[3] = {box.hi.x, box.hi.y, box.hi.z};
      for (const vec3_t& f : faces) {
        const double p[3] = {f.x, f.y, f.z};
        for (int a = 0; a < 3; ++a) {
          EXPECT_GE(p[a], lo[a] - kMargin / size[a] - 1e-12) << what;
          EXPECT_LE(p[a], hi[a] + kMargin / size[a] + 1e-12) << what;
        }
      }
      // The brick the programs take a point into, clamped.
      auto brick_of = [&](const double (&p)[3], int (&b3)[3]) {
        for (int a = 0; a < 3; ++a)
          b3[a] = std::clamp(int(std::floor((p[a] * size[a] - 0.5) / S)), 0, n[a] - 1);
      };
      int marked_lines = 0;
      for (int t = 0; t < 300; ++t) {
        std::uniform_real_distribution<double> u(-0.1, 1.1), v(-1.0, 1.0);
        const double o[3] = {u(random), u(random), u(random)};
        double d[3] = {v(random), v(random), v(random)};
        d[t % 3] += t % 2 ? 2.0 : -2.0;
        // The parameters where the line meets the faces.
        double nearest = HUGE_VAL, farthest = -HUGE_VAL;
        for (size_t q = 0; q < faces.size(); q += 4) {
          double flo[3], fhi[3];
          for (int a = 0; a < 3; ++a) {
            flo[a] = HUGE_VAL, fhi[a] = -HUGE_VAL;
            for (int c = 0; c < 4; ++c) {
              const double x = a == 0 ? faces[q + c].x : a == 1 ? faces[q + c].y : faces[q + c].z;
              flo[a] = std::min(flo[a], x), fhi[a] = std::max(fhi[a], x);
            }
          }
          const int a = flo[0] == fhi[0] ? 0 : flo[1] == fhi[1] ? 1 : 2;
          if (d[a] == 0.0) continue;
          const double s = (flo[a] - o[a]) / d[a];
          bool inside = true;
          for (int c = 0; c < 3; ++c)
            if (c != a) inside &= o[c] + s * d[c] >= flo[c] - 1e-12 && o[c] + s * d[c] <= fhi[c] + 1e-12;
          if (inside) nearest = std::min(nearest, s), farthest = std::max(farthest, s);
        }
        // Points along the line within the box: those in marked bricks lie
        // between; and a line that meets a face passes near a marked brick.
        bool near_marked = false, any_marked = false;
        for (double s = -3.0; s <= 3.0; s += 0.0005) {
          const double p[3] = {o[0] + s * d[0], o[1] + s * d[1], o[2] + s * d[2]};
          bool in_box = true, in_grown = true;
          for (int a = 0; a < 3; ++a) {
            in_box &= p[a] >= lo[a] && p[a] <= hi[a];
            in_grown &= p[a] >= lo[a] - kMargin / size[a] && p[a] <= hi[a] + kMargin / size[a];
          }
          if (!in_grown) continue;
          int b3[3];
          brick_of(p, b3);
          const bool marked = (*m.marked)[at(b3[0], b3[1], b3[2])] != 0;
          // Within the margin of a marked brick's span.
          bool near = false;
          for (int dk = -1; dk <= 1 && !near; ++dk)
            for (int dj = -1; dj <= 1 && !near; ++dj)
              for (int di = -1; di <= 1 && !near; ++di) {
                const int c[3] = {b3[0] + di, b3[1] + dj, b3[2] + dk};
                if (c[0] < 0 || c[1] < 0 || c[2] < 0 || c[0] >= n[0] || c[1] >= n[1] || c[2] >= n[2]) continue;
                if ((*m.marked)[at(c[0], c[1], c[2])] == 0) continue;
                bool within = true;
                for (int a = 0; a < 3; ++a) {
                  const double from = c[a] == 0 ? -HUGE_VAL : (double(c[a] * S) + 0.5 - kMargin) / size[a];
                  const double to = c[a] == n[a] - 1 ? HUGE_VAL : (double((c[a] + 1) * S) + 0.5 + kMargin) / size[a];
                  within &= p[a] >= from && p[a] <= to;
                }
                near = within;
              }
          near_marked |= near;
          if (in_box && marked) {
            any_marked = true;
            ASSERT_GE(s, nearest - 1e-9) << what << ", line " << t;
            ASSERT_LE(s, farthest + 1e-9) << what << ", line " << t;
          }
        }
        marked_lines += any_marked;
        if (!near_marked) {
          EXPECT_EQ(nearest, HUGE_VAL) << what << ", line " << t << " meets a face far from any mark";
        }
      }
      if (m.marked == &none) {
        EXPECT_TRUE(faces.empty()) << what;
      } else if (std::string(box.name) == "texture") {
        EXPECT_GT(marked_lines, 5) << what;
      }
    }
}

// Along the lines of bricks parallel to each axis: the bricks from a line's
// first mark to its last over the marked bricks, the largest of the axes.
TEST(VolumeBricks, MarkedSpanRatioCountsTheGapsAlongTheLines) {
  volume_bricks b;
  b.reset(32, 32, 32);  // 4 x 4 x 4 bricks
  auto at = [](int i, int j, int k) { return (size_t(k) * 4 + j) * 4 + i; };
  std::vector<uint8_t> marked(64, 0);
  EXPECT_EQ(b.marked_span_ratio(marked), 0.0);
  marked[at(1, 2, 3)] = 255;
  EXPECT_EQ(b.marked_span_ratio(marked), 1.0);  // one brick
  for (int k = 1; k <= 2; ++k)
    for (int j = 1; j <= 2; ++j)
      for (int i = 1; i <= 2; ++i) marked[at(i, j, k)] = 255;
  EXPECT_EQ(b.marked_span_ratio(marked), 1.0);  // a block and a brick touching it along z
  std::fill(marked.begin(), marked.end(), 0);
  marked[at(0, 0, 0)] = marked[at(1, 0, 0)] = marked[at(0, 1, 0)] = 255;
  EXPECT_EQ(b.marked_span_ratio(marked), 1.0);  // an L
  marked[at(3, 0, 0)] = 255;
  EXPECT_DOUBLE_EQ(b.marked_span_ratio(marked), 5.0 / 4.0);  // a gap of two bricks along x: 5 spanned, 4 marked
  // A hollow cube: along each axis the four inner lines span 4 bricks with
  // 2 marked, the twelve outer ones 4 with 4: 64 spanned over 56.
  for (int k = 0; k < 4; ++k)
    for (int j = 0; j < 4; ++j)
      for (int i = 0; i < 4; ++i)
        marked[at(i, j, k)] = i == 0 || i == 3 || j == 0 || j == 3 || k == 0 || k == 3 ? 255 : 0;
  EXPECT_DOUBLE_EQ(b.marked_span_ratio(marked), 64.0 / 56.0);
  EXPECT_GT(b.marked_span_ratio(marked), volume_bricks::kMarkedSpanRatio);
  EXPECT_EQ(b.marked_span_ratio(std::vector<uint8_t>(63, 255)), 0.0);  // not this grid's
}

TEST(VolumeExtents, MaskedTexelsCountAsZeroAndOneTexelAxesDoNotDivideByZero) {
  volume_extents e;
  e.reset(2, 1, 1);
  const uint8_t pairs[4] = {50, 255, 60, 0};
  e.add_slice(pairs, 2, 0);
  e.finish();
  EXPECT_FALSE(e.present(50));
  ASSERT_TRUE(e.present(60));
  ASSERT_TRUE(e.present(0));
  EXPECT_DOUBLE_EQ(e.lo(60)[0], 0.0);
  EXPECT_DOUBLE_EQ(e.hi(60)[0], 1.0);
  EXPECT_DOUBLE_EQ(e.lo(60)[1], 0.0);
  EXPECT_DOUBLE_EQ(e.hi(60)[1], 1.0);
  EXPECT_DOUBLE_EQ(e.hi(60)[2], 1.0);
}

// ---- Crop

constexpr double SX = 0.02;  // cm per pixel
constexpr int N = 60;        // slice of N x N pixels

surface_interp* sphere_surface(double cx, double cy, double cz, double r, bool closed) {
  surface_interp* s = bin_grid_test::new_surface(bin_grid_test::sphere(cx, cy, cz, r, 96, 64));
  s->closed = closed;
  return s;
}

struct slice_frame {
  section_plane plane;
  matrix4_t world;
};

// The frame at height z: pixel (x, y) at world (x SX, y SX, z).
slice_frame frame_at(double z) {
  slice_frame f;
  f.plane.normal = {0, 0, 1};
  f.plane.d = -z;
  f.plane.to_pixels = [](const vec3_t& p) { return vec2_t{p.x / SX, p.y / SX}; };
  matrix4_identity(f.world);
  f.world[14] = z;
  return f;
}

uint8_t data(int x, int y) { return uint8_t(50 + (x * 7 + y * 3) % 200); }

class VolumeCrop : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int y = 0; y < N; ++y)
      for (int x = 0; x < N; ++x) S[y * N + x] = data(x, y);
  }
  void TearDown() override {
    for (int i : {1, 3}) {
      delete resource_table->RES_SURFACE[i]->read();
      resource_table->RES_SURFACE[i]->write(nullptr);
    }
  }
  // Distance (pixels) of pixel (x, y) at height z from the circle where the
  // sphere (centre c, radius r in cm) meets the plane; negative inside.
  static double signed_pixels(int x, int y, const vec3_t& c, double r, double z) {
    const double rr = r * r - (z - c.z) * (z - c.z);
    const double d = std::hypot(x * SX - c.x, y * SX - c.y);
    if (rr <= 0) return 1e9;
    return (d - std::sqrt(rr)) / SX;
  }
  headless_session session;
  uint8_t S[N * N];
};

TEST_F(VolumeCrop, ClosedSphereOneChannelKeepsTheInsideOnly) {
  const vec3_t c{0.6, 0.6, 0.3};
  resource_table->RES_SURFACE[1]->write(sphere_surface(c.x, c.y, c.z, 0.4, true));
  volume_cropper crop(1, volume_crop_settings());
  EXPECT_EQ(crop.used(), volume_cropper::method::scanline);
  EXPECT_TRUE(crop.warning().empty());
  for (double z : {0.3, 0.5}) {
    const slice_frame f = frame_at(z);
    std::vector<uint8_t> out(N * N);
    crop.crop(S, N, N, 1, SX, SX, f.plane, f.world, out.data());
    int inside = 0;
    for (int y = 0; y < N; ++y)
      for (int x = 0; x < N; ++x) {
        const double d = signed_pixels(x, y, c, 0.4, z);
        if (d < -1.5) {
          EXPECT_EQ(out[y * N + x], data(x, y)) << x << " " << y;
          ++inside;
        }
        if (d > 1.5) {
          EXPECT_EQ(out[y * N + x], 0) << x << " " << y;
        }
        if (std::fabs(d) <= 1.5) {
          EXPECT_TRUE(out[y * N + x] == 0 || out[y * N + x] == data(x, y));
        }
      }
    EXPECT_GT(inside, 100);
  }
}

TEST_F(VolumeCrop, AntialiasedEdgeIsAOnePixelRingOutsideTheSection) {
  const vec3_t c{0.6, 0.6, 0.3};
  resource_table->RES_SURFACE[1]->write(sphere_surface(c.x, c.y, c.z, 0.4, true));
  volume_crop_settings s;
  s.antialias = true;
  volume_cropper crop(1, s);
  EXPECT_EQ(crop.used(), volume_cropper::method::distance_map);
  const slice_frame f = frame_at(0.3);
  std::vector<uint8_t> out(N * N);
  crop.crop(S, N, N, 1, SX, SX, f.plane, f.world, out.data());
  int partial = 0;
  for (int y = 0; y < N; ++y)
    for (int x = 0; x < N; ++x) {
      const double d = signed_pixels(x, y, c, 0.4, 0.3);
      const uint8_t v = out[y * N + x], full = data(x, y);
      if (d < -1.5) {
        EXPECT_EQ(v, full);
      }
      if (d > 2.5) {
        EXPECT_EQ(v, 0);
      }
      if (v != 0 && v != full) {
        ++partial;
        EXPECT_GT(d, -1.5) << x << " " << y;
        EXPECT_LT(d, 2.5) << x << " " << y;
      }
    }
  EXPECT_GT(partial, 20);  // the ring exists
}

TEST_F(VolumeCrop, InvertedTwoChannelsKeepEveryValueAndMaskTheInside) {
  const vec3_t c{0.6, 0.6, 0.3};
  resource_table->RES_SURFACE[1]->write(sphere_surface(c.x, c.y, c.z, 0.4, true));
  volume_crop_settings s;
  s.invert = s.two_channel = true;
  volume_cropper crop(1, s);
  const slice_frame f = frame_at(0.3);
  std::vector<uint8_t> out(2 * N * N);
  crop.crop(S, N, N, 1, SX, SX, f.plane, f.world, out.data());
  for (int y = 0; y < N; ++y)
    for (int x = 0; x < N; ++x) {
      const double d = signed_pixels(x, y, c, 0.4, 0.3);
      EXPECT_EQ(out[2 * (y * N + x)], data(x, y));
      if (d < -1.5) {
        EXPECT_EQ(out[2 * (y * N + x) + 1], 255);
      }
      if (d > 1.5) {
        EXPECT_EQ(out[2 * (y * N + x) + 1], 0);
      }
    }
}

TEST_F(VolumeCrop, OpenSurfaceJudgesByTheNearestPointWithinItsReach) {
  // A sphere of 0.1 cm marked open; search radius 0.5 cm.
  const vec3_t c{0.6, 0.6, 0.3};
  resource_table->RES_SURFACE[1]->write(sphere_surface(c.x, c.y, c.z, 0.1, false));
  for (bool invert : {false, true}) {
    volume_crop_settings s;
    s.invert = invert;
    s.radius = 0.5;
    volume_cropper crop(1, s);
    EXPECT_EQ(crop.used(), volume_cropper::method::nearest);
    const slice_frame f = frame_at(0.3);
    std::vector<uint8_t> out(N * N);
    crop.crop(S, N, N, 1, SX, SX, f.plane, f.world, out.data());
    for (int y = 0; y < N; ++y)
      for (int x = 0; x < N; ++x) {
        const double d = signed_pixels(x, y, c, 0.1, 0.3);  // pixels
        const uint8_t v = out[y * N + x], full = data(x, y);
        if (d * SX > 0.5 + 0.03) {
          EXPECT_EQ(v, full) << invert << " " << x << " " << y;  // beyond reach
        }
        if (d < -1.0) {
          EXPECT_EQ(v, invert ? 0 : full) << invert << " " << x << " " << y;
        }
        if (d > 1.0 && d * SX < 0.5 - 0.03) {
          EXPECT_EQ(v, invert ? full : 0) << invert << " " << x << " " << y;
        }
      }
  }
}

TEST_F(VolumeCrop, OpenSurfaceAtTheDefaultReachOf18CmLeavesFartherDataVisible) {
  // A slice of 5.2 cm around an open sphere of 0.3 cm: the search radius of
  // 1.8 cm ends well inside the slice.
  constexpr int M = 260;
  std::vector<uint8_t> big(M * M);
  for (int y = 0; y < M; ++y)
    for (int x = 0; x < M; ++x) big[y * M + x] = data(x, y);
  const vec3_t c{2.6, 2.6, 0.3};
  resource_table->RES_SURFACE[1]->write(sphere_surface(c.x, c.y, c.z, 0.3, false));
  for (bool invert : {false, true}) {
    volume_crop_settings s;
    s.invert = invert;
    ASSERT_EQ(s.radius, 1.8);
    volume_cropper crop(1, s);
    ASSERT_EQ(crop.used(), volume_cropper::method::nearest);
    const slice_frame f = frame_at(0.3);
    std::vector<uint8_t> out(M * M);
    crop.crop(big.data(), M, M, 1, SX, SX, f.plane, f.world, out.data());
    int beyond = 0, within = 0;
    for (int y = 0; y < M; ++y)
      for (int x = 0; x < M; ++x) {
        const double d = std::hypot(x * SX - c.x, y * SX - c.y) - 0.3;  // cm from the sphere
        const uint8_t v = out[y * M + x], full = big[y * M + x];
        if (d > 1.8 + 0.03) {
          ASSERT_EQ(v, full) << invert << " " << x << " " << y;
          ++beyond;
        } else if (d > 0.03 && d < 1.8 - 0.03) {
          ASSERT_EQ(v, invert ? full : 0) << invert << " " << x << " " << y;
          ++within;
        } else if (d < -0.03) {
          ASSERT_EQ(v, invert ? 0 : full) << invert << " " << x << " " << y;
        }
      }
    EXPECT_GT(beyond, 10000);
    EXPECT_GT(within, 10000);
  }
}

TEST_F(VolumeCrop, AllSurfacesKeepBothInsides) {
  const vec3_t a{0.3, 0.3, 0.3}, b{0.85, 0.8, 0.3};
  resource_table->RES_SURFACE[1]->write(sphere_surface(a.x, a.y, a.z, 0.2, true));
  resource_table->RES_SURFACE[3]->write(sphere_surface(b.x, b.y, b.z, 0.25, true));
  volume_cropper crop(-2, volume_crop_settings());
  EXPECT_TRUE(crop.warning().empty());
  const slice_frame f = frame_at(0.3);
  std::vector<uint8_t> out(N * N);
  crop.crop(S, N, N, 1, SX, SX, f.plane, f.world, out.data());
  for (int y = 0; y < N; ++y)
    for (int x = 0; x < N; ++x) {
      const double da = signed_pixels(x, y, a, 0.2, 0.3), db = signed_pixels(x, y, b, 0.25, 0.3);
      if (da < -1.5 || db < -1.5) {
        EXPECT_EQ(out[y * N + x], data(x, y)) << x << " " << y;
      }
      if (da > 1.5 && db > 1.5) {
        EXPECT_EQ(out[y * N + x], 0) << x << " " << y;
      }
    }
}

TEST_F(VolumeCrop, CropObjectWithoutSurfaceIsNamedAndCropsEverything) {
  struct row {
    int32_t object;
    bool invert;
    const char* warning;
  };
  const row rows[] = {
      {5, false, "The volume rendering's crop object 5 has no surface."},
      {5, true, "The volume rendering's crop object 5 has no surface."},
      {12, false, "The volume rendering's crop object 12 is not among the 12 objects in use."},
      {-2, false, "No object has a surface to crop the volume rendering to."},
  };
  for (const row& r : rows) {
    volume_crop_settings s;
    s.invert = r.invert;
    volume_cropper crop(r.object, s);
    EXPECT_EQ(crop.warning(), r.warning);
    const slice_frame f = frame_at(0.3);
    std::vector<uint8_t> out(N * N, 7);
    crop.crop(S, N, N, 1, SX, SX, f.plane, f.world, out.data());
    for (int i = 0; i < N * N; ++i) ASSERT_EQ(out[i], r.invert ? S[i] : 0) << r.object;
  }
}

// ---- Transfer function and render box

TEST(VolumeBox, ExponentsCropBoxAndLandmarkSphere) {
  double p, q;
  volume_exponents(25, 512, 512, 1, 1, p, q);
  EXPECT_DOUBLE_EQ(p, 1.0);
  EXPECT_DOUBLE_EQ(q, 1.0);
  volume_exponents(50, 300, 212, 2, 4, p, q);
  EXPECT_DOUBLE_EQ(p, 2.0);
  EXPECT_NEAR(q, 1.0, 1e-12);  // 512 x 8^(1/3) / 1024

  volume_box visible;
  visible.lo = {0.3, 0.0, 0.0};
  visible.hi = {0.9, 1.0, 1.0};
  const double lo[3] = {20, 0, 0}, hi[3] = {60, 100, 100};
  const volume_sphere neutral = volume_landmark_sphere(volume_geometry(), nullptr, 15, false);
  EXPECT_EQ(neutral.rx, 100.0);
  volume_box b = volume_render_box(lo, hi, true, visible, neutral);
  EXPECT_DOUBLE_EQ(b.lo[0], 0.3);
  EXPECT_DOUBLE_EQ(b.hi[0], 0.6);
  b = volume_render_box(lo, hi, false, visible, neutral);  // shadows with planes drawn
  EXPECT_DOUBLE_EQ(b.lo[0], 0.2);

  // 100 x 80 x 50 voxels of 0.02 x 0.025 x 0.04 cm, model translated.
  volume_geometry g;
  g.w = 100, g.h = 80, g.f = 50, g.sx = 0.02, g.sy = 0.025, g.sz = 0.04;
  matrix4_identity(g.model);
  g.model[12] = 1.0, g.model[13] = -2.0, g.model[14] = 0.5;
  const vec3_t mark{1.0 + 0.5 * 2.0, -2.0 + 0.25 * 2.0, 0.5 + 10 * 0.04};
  const volume_sphere s = volume_landmark_sphere(g, &mark, 15, false);
  EXPECT_NEAR(s.rx, 0.2115, 1e-12);
  EXPECT_NEAR(s.ry, 0.2115 * 2.0 / 2.0, 1e-12);
  EXPECT_NEAR(s.rz, 0.2115 * 2.0 / 2.0, 1e-12);
  EXPECT_NEAR(s.c.x, 0.5, 1e-12);
  EXPECT_NEAR(s.c.y, 0.25, 1e-12);
  EXPECT_NEAR(s.c.z, 10.0 / 50 + 0.5 / 50, 1e-12);  // the texel centre of frame 10
  const double all_lo[3] = {0, 0, 0}, all_hi[3] = {100, 100, 100};
  volume_box whole;
  whole.lo = {0, 0, 0}, whole.hi = {1, 1, 1};
  b = volume_render_box(all_lo, all_hi, true, whole, s);
  EXPECT_NEAR(b.lo[0], 0.5 - 1.2 * 0.2115, 1e-12);
  EXPECT_NEAR(b.hi[1], 0.25 + 1.2 * 0.2115, 1e-12);
  EXPECT_NEAR(b.lo[1], 0.0, 1e-12);
  EXPECT_LT(volume_landmark_sphere(g, &mark, 15, true).rx, 0.0);
  // The texture point of the landmark's centre lies on the landmark.
  const vec3_t back = volume_texture_to_world(g, s.c);
  EXPECT_NEAR(back.x, mark.x, 1e-12);
  EXPECT_NEAR(back.y, mark.y, 1e-12);
  EXPECT_NEAR(back.z, mark.z, 1e-12);

  // A rotated model: the sphere's centre still maps back onto the landmark
  // (the model matrix must be inverted as a rigid transform).
  volume_geometry turned = g;
  matrix4_identity(turned.model);
  turned.model[0] = 0.0, turned.model[1] = 1.0, turned.model[4] = -1.0, turned.model[5] = 0.0;  // 90 degrees about z
  turned.model[12] = 0.7, turned.model[13] = 0.2, turned.model[14] = -0.4;
  const vec3_t inside = volume_texture_to_world(turned, vec3_t{0.3, 0.6, 0.45});
  const volume_sphere ts = volume_landmark_sphere(turned, &inside, 15, false);
  EXPECT_NEAR(ts.c.x, 0.3, 1e-12);
  EXPECT_NEAR(ts.c.y, 0.6, 1e-12);
  EXPECT_NEAR(ts.c.z, 0.45, 1e-12);

  // Corners: z to texel centres, then one step of 2 out on every side.
  whole.lo = {0.25, 0.5, 0.0};
  auto corners = volume_box_corners(whole, 50);
  EXPECT_DOUBLE_EQ(corners[0].z, 0.5 / 50);
  EXPECT_DOUBLE_EQ(corners[7].z, 49.0 / 50 + 0.5 / 50);
  EXPECT_DOUBLE_EQ(corners[2].x, 1.0);
  EXPECT_DOUBLE_EQ(corners[1].y, 1.0);
  volume_enlarge_corners(corners, 2.0, 100, 80, 50);
  EXPECT_DOUBLE_EQ(corners[0].x, 0.25 - 0.02);
  EXPECT_DOUBLE_EQ(corners[3].y, 1.0 + 2.0 / 80);
  EXPECT_DOUBLE_EQ(corners[4].z, 49.0 / 50 + 0.5 / 50 + 0.04);
}

TEST(VolumeBox, ResliceCropKeepsTheSideAwayFromThePlaneNormal) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0), t01(0.0, 1.0);
  auto unit = [&] {
    vec3_t v{u(rng), u(rng), u(rng)};
    return vec3_normalise(v);
  };
  for (int trial = 0; trial < 50; ++trial) {
    volume_geometry g;
    g.w = 64 + trial, g.h = 48, g.f = 20 + trial % 7, g.sx = 0.02, g.sy = 0.03, g.sz = 0.05 + 0.01 * (trial % 3);
    // A random rotation and translation.
    const vec3_t x = unit(), y = vec3_normalise(vec3_cross(unit(), x)), z = vec3_cross(x, y);
    matrix4_identity(g.model);
    matrix4_set_x_axis(g.model, x);
    matrix4_set_y_axis(g.model, y);
    matrix4_set_z_axis(g.model, z);
    matrix4_set_translation(g.model, vec3_t{u(rng), u(rng), u(rng)});
    // Plane 0 through a random point of the volume.
    const vec3_t n = unit();
    const double d = -vec3_dot(n, volume_texture_to_world(g, vec3_t{t01(rng), t01(rng), t01(rng)}));
    const auto plane = volume_reslice_crop(n, d, g);
    for (int k = 0; k < 40; ++k) {
      const vec3_t t{t01(rng), t01(rng), t01(rng)};
      const double world_side = vec3_dot(n, volume_texture_to_world(g, t)) + d;
      if (std::fabs(world_side) < 1e-9) continue;
      const bool kept = plane[0] * t.x + plane[1] * t.y + plane[2] * t.z <= plane[3];
      EXPECT_EQ(kept, world_side < 0) << trial << " " << k;
    }
  }
  volume_geometry g;
  matrix4_identity(g.model);
  EXPECT_EQ(volume_reslice_crop(vec3_t{0, 0, 0}, 0.0, g), (std::array<double, 4>{0, 0, 0, 1}));
}

// ---- Progress

class counting_ui : public console_data_io_ui {
 public:
  struct display : data_progress {
    counting_ui* ui;
    explicit display(counting_ui* u) : ui(u) {}
    void update(int value, const wxString&) override { ui->updates.push_back(value); }
    void pulse() override {}
    bool cancelled() const override { return ui->cancel_at >= 0 && ui->updates.back() >= ui->cancel_at; }
  };
  std::unique_ptr<data_progress> start_progress(const wxString& caption, const wxString& message, int range,
                                                unsigned style) override {
    ++opened;
    this->caption = caption, this->message = message, this->range = range, this->style = style;
    return std::make_unique<display>(this);
  }
  int opened = 0, range = 0, cancel_at = -1;
  unsigned style = 0;
  wxString caption, message;
  std::vector<int> updates;
};

TEST(VolumeProgress, OpensAfterAQuarterSecondInTheFirstQuarterAndStopsOnAbort) {
  struct row {
    long step_ms;  // clock advance per frame
    int opened;
  };
  // 20 ms a frame passes 250 ms at frame 13, within the first 25 of 100;
  // 2 ms a frame only after frame 25: never opens.
  for (const row& r : {row{20, 1}, row{2, 0}}) {
    counting_ui ui;
    data_ui_scope scope(ui);
    long now = 0;
    volume_build_progress progress(100, [&] { return now; });
    for (int j = 0; j < 100; ++j, now += r.step_ms) ASSERT_TRUE(progress.before_frame(j));
    EXPECT_EQ(ui.opened, r.opened);
    if (r.opened) {
      EXPECT_EQ(ui.caption, "Creating image data for volume rendering");
      EXPECT_EQ(ui.message, "Currently updating frame 13 of 100.\n");
      EXPECT_EQ(ui.range, 100);
      EXPECT_EQ(ui.style, unsigned(data_io_ui::PROGRESS_MODAL | data_io_ui::PROGRESS_TIMES |
                                   data_io_ui::PROGRESS_CANCEL));
      // At once, then whenever more than 100 ms passed: every sixth frame.
      ASSERT_GE(ui.updates.size(), 2u);
      EXPECT_EQ(ui.updates[0], 13);
      EXPECT_EQ(ui.updates[1], 19);
    }
  }
  counting_ui ui;
  ui.cancel_at = 30;
  data_ui_scope scope(ui);
  long now = 0;
  volume_build_progress progress(100, [&] { return now; });
  int last = -1;
  for (int j = 0; j < 100; ++j, now += 20) {
    if (!progress.before_frame(j)) break;
    last = j;
  }
  EXPECT_EQ(last, 30);  // the update at 31 reports the abort
}

}  // namespace
