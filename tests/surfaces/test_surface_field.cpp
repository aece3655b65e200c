// The distance field of a plane against the exact Euclidean distance, and
// its peaks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "surface_test_support.h"

using namespace surface_test;

namespace {

// A plane holding its own contours, rastered and chamfer coded.
struct field_plane {
  frame_contours_t entry;
  interp_plane_t plane;
  surface_interp s;

  explicit field_plane(std::vector<contour_t> contours, int margin = 6, int connect = 3) {
    entry.contours = std::move(contours);
    plane.contours = &entry;
    plane.field = entry.measure(margin, false).release();
    s.connect = connect;
    s.chamfer_code(plane);
  }
  ~field_plane() {
    delete[] plane.field;
    delete[] plane.peaks;
    delete[] plane.peak_vectors;
  }
  int w() const { return entry.box_width; }
  int h() const { return entry.box_height; }
  int at(int x, int y) const { return plane.field[size_t(y) * w() + x]; }
  // Centre of cell (x, y) in frame pixels.
  vec2_t centre(int x, int y) const { return {entry.box_x + x + 0.5, entry.box_y + y + 0.5}; }
};

}  // namespace

// The 12/17 chamfer never undercuts 12 x the Euclidean length of a path and
// overshoots it by at most 1/12 (sqrt(12^2 + 5^2) = 13); the seeds next to
// the contour are exact to a twelfth. So every cell lies in
// [12 d - 12, 13 d + 12], d the distance in pixels to the circle.
TEST(SurfaceField, DiscFieldIsTheEuclideanDistanceWithinTheChamferError) {
  const double R = 25, cx = 100.5, cy = 80.5;
  field_plane f({circle(cx, cy, R, 360)}, 12);
  ASSERT_GT(f.w(), 60);
  int inside = 0, outside = 0;
  for (int y = 1; y < f.h() - 1; ++y)
    for (int x = 1; x < f.w() - 1; ++x) {
      const vec2_t c = f.centre(x, y);
      const double rho = std::hypot(c.x - cx, c.y - cy), d = std::fabs(R - rho);
      const int v = f.at(x, y);
      if (d > 0.05) {  // on the contour the sign is +-1 either way
        ASSERT_EQ(v > 0, rho < R) << x << "," << y;
      }
      EXPECT_GE(std::abs(v), 12 * d - 12) << x << "," << y;
      EXPECT_LE(std::abs(v), 13 * d + 12) << x << "," << y;
      ++(rho < R ? inside : outside);
    }
  EXPECT_GT(inside, 1800);
  EXPECT_GT(outside, 1000);
  // The border is extrapolated 12 below its inner neighbour.
  EXPECT_EQ(f.at(5, 0), f.at(5, 1) - 12);
  EXPECT_EQ(f.at(0, 5), f.at(1, 5) - 12);
  EXPECT_EQ(f.at(0, 0), f.at(1, 0) - 12);
}

// The two passes cell by cell, as the field is defined: forward with the
// band |v| <= 6 kept, backward on every interior cell, then the border.
std::vector<int16_t> reference_chamfer(const std::vector<int16_t>& in, int w, int h) {
  std::vector<int> f(in.size(), -32700);
  auto at = [&](int x, int y) -> int& { return f[size_t(y) * w + x]; };
  for (int y = 1; y < h - 1; ++y)
    for (int x = 1; x < w - 1; ++x) {
      const int v = in[size_t(y) * w + x];
      const int L = at(x - 1, y), U = at(x, y - 1), UL = at(x - 1, y - 1), UR = at(x + 1, y - 1);
      if (v > 6)
        at(x, y) = std::min({v, L + 12, U + 12, UL + 17, UR + 17});
      else if (v < -6)
        at(x, y) = std::max({v, L - 12, U - 12, UL - 17, UR - 17});
      else
        at(x, y) = v;
    }
  for (int y = h - 2; y >= 1; --y)
    for (int x = w - 2; x >= 1; --x) {
      const int v = at(x, y);
      const int R = at(x + 1, y), D = at(x, y + 1), DL = at(x - 1, y + 1), DR = at(x + 1, y + 1);
      at(x, y) = v > 0 ? std::min({v, R + 12, D + 12, DL + 17, DR + 17})
                       : std::max({v, R - 12, D - 12, DL - 17, DR - 17});
    }
  for (int x = 1; x < w - 1; ++x) at(x, 0) = at(x, 1) - 12, at(x, h - 1) = at(x, h - 2) - 12;
  for (int y = 0; y < h; ++y) at(0, y) = at(1, y) - 12, at(w - 1, y) = at(w - 2, y) - 12;
  return std::vector<int16_t>(f.begin(), f.end());
}

// Random rasters of a blob: random values inside and out, a band of small
// values round it, stray band cells, widths with and without a remainder of
// eight cells.
TEST(SurfaceField, ChamferPassesMatchTheCellByCellDefinition) {
  uint32_t seed = 12345;
  auto next = [&](int n) {
    seed = seed * 1664525u + 1013904223u;
    return int((seed >> 8) % uint32_t(n));
  };
  for (int w : {3, 8, 9, 10, 17, 23, 64, 101})
    for (int h : {3, 5, 40}) {
      SCOPED_TRACE(testing::Message() << w << " x " << h);
      std::vector<int16_t> in(size_t(w) * h, -32700);
      const int bx = next(w), by = next(h), r = 1 + next(std::max(w, h) / 2 + 1);
      // Nothing inside within two cells of the edge, as the rasters have it.
      for (int y = 1; y < h - 1; ++y)
        for (int x = 1; x < w - 1; ++x) {
          const bool rim = x < 3 || y < 3 || x > w - 4 || y > h - 4;
          const double d = rim ? 2.0 : std::hypot(x - bx, y - by) - r;
          // Values of the size of the distances, so that the chains along
          // the rows, not only the rows above, decide many cells.
          int v = d < -1   ? 7 + next(12 * r + 40)
                  : d > 1 ? -7 - next(12 * r + 40)
                          : int(std::lround(-12 * d));
          if (v == 0) v = next(2) ? 1 : -1;
          if (next(40) == 0) v = next(13) - 6;  // stray band cells
          if (!rim && next(60) == 0) v = next(2001) - 1000;  // and middling ones
          in[size_t(y) * w + x] = int16_t(v);
        }
      const std::vector<int16_t> expected = reference_chamfer(in, w, h);
      frame_contours_t entry;
      entry.contours.push_back(circle(bx, by, r));
      entry.box_width = w;
      entry.box_height = h;
      interp_plane_t plane;
      plane.contours = &entry;
      plane.field = new int16_t[in.size()];
      std::copy(in.begin(), in.end(), plane.field);
      surface_interp s;
      s.chamfer_code(plane);
      const std::vector<int16_t> got(plane.field, plane.field + in.size());
      delete[] plane.field;
      plane.field = nullptr;
      ASSERT_EQ(got, expected);
    }
}

TEST(SurfaceField, PlaneWithoutContoursIsLeftAlone) {
  surface_interp s;
  interp_plane_t p;
  s.chamfer_code(p);
  s.extract_peaks(p);
  EXPECT_EQ(p.field, nullptr);
  EXPECT_EQ(p.peak_count, 0);
  EXPECT_EQ(p.peaks, nullptr);
}

TEST(SurfaceField, PeaksOfDiscs) {
  struct row {
    const char* name;
    double radius;
  };
  // Radius 40 puts the centre near 480 twelfths, where 16-bit sums of the
  // ridge measure would wrap.
  for (const row r : {row{"r 20", 20}, row{"r 40", 40}}) {
    SCOPED_TRACE(r.name);
    field_plane f({circle(100.5, 100.5, r.radius, 360)});
    f.s.extract_peaks(f.plane);
    int positive = 0;
    for (int i = 0; i < f.plane.peak_count; ++i) {
      const peak_t& p = f.plane.peaks[i];
      EXPECT_EQ(p.match, 0);
      EXPECT_EQ(p.value, f.at(p.x, p.y));
      if (p.value <= 0) continue;
      ++positive;
      // The centre cell (pixel 100, whose centre is the disc's).
      EXPECT_EQ(p.x + f.entry.box_x, 100);
      EXPECT_EQ(p.y + f.entry.box_y, 100);
      EXPECT_GE(p.value, 12 * r.radius - 12);
      EXPECT_LE(p.value, 13 * r.radius + 12);
    }
    EXPECT_EQ(positive, 1);
    ASSERT_NE(f.plane.peak_vectors, nullptr);
  }
}

// Two discs far apart: one inside peak each, and the outside ridge between
// them gives outside peaks on the line x = 150 that is equidistant from both.
TEST(SurfaceField, TwoDiscsGiveTwoInsidePeaksAndARidgeBetween) {
  field_plane f({circle(100.5, 100.5, 15, 240), circle(200.5, 100.5, 15, 240)});
  f.s.extract_peaks(f.plane);
  std::vector<int> inside_x;
  int between = 0;
  for (int i = 0; i < f.plane.peak_count; ++i) {
    const peak_t& p = f.plane.peaks[i];
    const int x = p.x + f.entry.box_x;
    if (p.value > 0)
      inside_x.push_back(x);
    else if (std::abs(x - 150) <= 1)
      ++between;
  }
  EXPECT_EQ(inside_x, (std::vector<int>{100, 200}));
  EXPECT_GE(between, 1);
}

// Beyond the raster's sides the field goes on from the nearest interior edge
// row or column: 12 per pixel away from it, less the shortest chamfer way
// (12 per cell along, 5 more per diagonal step) to an edge cell plus that
// cell's value, found here by trying every edge cell.
TEST(SurfaceField, SamplesBeyondTheSidesFollowTheShortestWayToTheEdge) {
  field_plane f({circle(60.3, 47.8, 18, 240), circle(92.6, 61.2, 9, 120)}, 6);
  const int w = f.w(), h = f.h();
  auto chamfer = [](int a, int b) { return 12 * std::max(a, b) + 5 * std::min(a, b); };
  // side 0 top, 1 bottom, 2 left, 3 right; t along the side, k cells beyond.
  for (int side = 0; side < 4; ++side)
    for (int k : {1, 2, 5, 13, 40})
      for (int t : {1, 2, 9, 30, 57}) {
        const bool rows = side < 2;
        const int n = rows ? w : h;
        if (t > n - 2) continue;
        // One cell above or left of the edge is the raster's own outer ring.
        if (k == 1 && (side == 0 || side == 2)) continue;
        const int edge = side == 0 || side == 2 ? 1 : n == w ? h - 2 : w - 2;
        int best = 1 << 30;
        for (int j = 1; j <= n - 2; ++j) {
          const int e = rows ? f.at(j, edge) : f.at(edge, j);
          best = std::min(best, chamfer(std::abs(t - j), k) - e);
        }
        const double frac = 0.375;
        int u = t, v = t;
        if (side == 0) v = 1 - k;
        if (side == 1) v = h - 2 + k;
        if (side == 2) u = 1 - k;
        if (side == 3) u = w - 2 + k;
        double x = f.entry.box_x + u + frac, y = f.entry.box_y + v + frac;
        const double across = side == 0 || side == 2 ? 12.0 * frac : -12.0 * frac;
        const double expected = std::clamp(16.0 * (across - best), -32700.0, 32700.0);
        EXPECT_EQ(f.s.sample_field(f.plane, x, y, 0, 0), int(expected))
            << "side " << side << " k " << k << " t " << t;
      }
}
