// A voxel's ridge and valley strength on analytic planes and lines, straight
// gap joining in 3D, and gap joining along ridge and valley paths on
// generated volumes: balls joined by a faint tube, touching balls with a
// dark crease.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "data/geometry.h"
#include "segmentation/grassfire_volume.h"
#include "volume_test_support.h"

namespace {

using grassfire::volume_size;

// A grey stack with a state image, both x fastest.
struct grey_volume {
  volume_size size;
  std::vector<uint8_t> grey, state;
  grey_volume(int32_t w, int32_t h, int32_t d, uint8_t background)
      : size{w, h, d}, grey(size.voxels(), background), state(size.voxels(), 0) {}
  uint8_t& g(int32_t x, int32_t y, int32_t z) { return grey[size.index(x, y, z)]; }
  uint8_t& s(int32_t x, int32_t y, int32_t z) { return state[size.index(x, y, z)]; }
  std::vector<const uint8_t*> frames() const {
    std::vector<const uint8_t*> f;
    for (int32_t z = 0; z < size.depth; ++z) f.push_back(grey.data() + size.index(0, 0, z));
    return f;
  }
};

// The plane x = 4 of grey `plane` in a volume of grey `background`.
grey_volume plane_volume(uint8_t background, uint8_t plane) {
  grey_volume v(9, 9, 7, background);
  for (int32_t z = 0; z < 7; ++z)
    for (int32_t y = 0; y < 9; ++y) v.g(4, y, z) = plane;
  return v;
}

// Second derivatives of a plane of contrast A (plane minus background) with
// the smoothed 3x3x3 differences scaled by 4: on the plane the derivative
// across it is -8A, next to it +4A with a slope of 2A towards the plane, and
// nothing else changes. Strength = sigma * lambda - 0.9 * 2 * |slope|,
// sigma -1 for bright structures; a structure (strength > 0) gives
// ceil(strength), + 4096 in the band; none gives ceil(strength) - 1, - 4096
// outside the band.
int32_t encoded(double strength, bool in_band) {
  int32_t r = strength > 0 ? static_cast<int32_t>(std::ceil(strength))
                           : static_cast<int32_t>(std::ceil(strength)) - 1;
  if (r > 0 && in_band) r += 4096;
  if (r <= 0 && !in_band) r -= 4096;
  return r;
}

TEST(LineStrength3d, EncodingOnBrightAndDarkPlanes) {
  const grey_band band(150, 255);
  const double a = 200.0;  // contrast
  struct strength_case {
    const char* what;
    bool bright;  // the plane is bright (220 on 20), else dark (20 on 220)
    int16_t x, y, z;
    int32_t mode;
    bool ridge;
    vec3_t reference;
    int32_t want;
  };
  const vec3_t none{}, across{1, 0, 0}, along{0, 0.6, 0.8};
  const strength_case cases[] = {
      {"bright plane, ridge", true, 4, 4, 3, +1, true, none, encoded(8 * a, true)},
      {"bright plane, along the reference", true, 4, 2, 2, +1, true, across, encoded(8 * a, true)},
      {"bright plane, turned off the reference", true, 4, 4, 3, +1, true, along, 0},
      {"next to a bright plane", true, 5, 4, 3, +1, true, none,
       encoded(-4 * a - 0.9 * 2 * 2 * a, false)},
      {"two off a bright plane", true, 6, 4, 3, +1, true, none, encoded(0, false)},
      {"bright plane as a dark line", true, 4, 4, 3, +1, false, none, encoded(-8 * a, true)},
      {"bright plane, valley mode inverts the band", true, 4, 4, 3, -1, false, none,
       encoded(-8 * a, false)},
      {"bright plane, first slice", true, 4, 4, 0, +1, true, none, -4095},
      {"bright plane, last slice", true, 4, 4, 6, +1, true, none, -4095},
      {"background, first row", true, 6, 0, 3, +1, true, none, -8191},
      {"background, last column", true, 8, 4, 3, -1, false, none, -4095},
      {"outside the volume", true, -1, 4, 3, +1, true, none, -8192},
      {"outside the volume, far side", true, 4, 4, 7, +1, true, none, -8192},
      {"dark plane, valley", false, 4, 4, 3, -1, false, none, encoded(8 * a, true)},
      {"dark plane, ridge mode, dark lines", false, 4, 4, 3, +1, false, none,
       encoded(8 * a, false)},
      {"dark plane, ridge mode, bright lines", false, 4, 4, 3, +1, true, none,
       encoded(-8 * a, false)},
      {"next to a dark plane, valley", false, 3, 4, 3, -1, false, none,
       encoded(-4 * a - 0.9 * 2 * 2 * a, false)},
      {"dark plane, first slice, valley", false, 4, 4, 0, -1, false, none, -4095},
  };
  for (const strength_case& c : cases) {
    grey_volume v = c.bright ? plane_volume(20, 220) : plane_volume(220, 20);
    const std::vector<const uint8_t*> f = v.frames();
    vec3_t e1;
    const int32_t got = grassfire::line_strength_3d(v.state.data(), f.data(), v.size, band, c.x,
                                                    c.y, c.z, c.reference, c.mode, c.ridge, &e1);
    EXPECT_EQ(got, c.want) << c.what;
    if (got > 0 && got != 4096 && got != 8192) { EXPECT_NEAR(std::fabs(e1.x), 1.0, 1e-9) << c.what; }
  }
}

TEST(LineStrength3d, BrightLineAndExcludedValue) {
  grey_band band(150, 255);
  grey_volume v(9, 9, 7, 20);
  for (int32_t z = 0; z < 7; ++z) v.g(4, 4, z) = 220;
  const std::vector<const uint8_t*> f = v.frames();
  // Across a line both second derivatives are -4A; along it nothing.
  // The repeated eigenvalue leaves the solver a rounding error of a few
  // 1e-9, so ceil may land one above.
  vec3_t e1;
  EXPECT_NEAR(grassfire::line_strength_3d(v.state.data(), f.data(), v.size, band, 4, 4, 3, {}, 1,
                                          true, &e1),
              encoded(4 * 200.0, true), 1);
  EXPECT_NEAR(e1.z, 0.0, 1e-6) << "the principal direction lies across the line";
  EXPECT_EQ(grassfire::line_strength_3d(v.state.data(), f.data(), v.size, band, 4, 4, 3,
                                        {0, 0, 1}, 1, true, nullptr),
            0)
      << "a reference along the line is no structure";
  band.exclude(220, 220);
  EXPECT_EQ(grassfire::line_strength_3d(v.state.data(), f.data(), v.size, band, 4, 4, 3, {}, 1,
                                        true, nullptr),
            -8192);
}

TEST(LineStrength3d, VerdictBitsAnswerWithoutMeasuring) {
  const grey_band band(150, 255);
  grey_volume v = plane_volume(220, 20);  // a dark plane
  const std::vector<const uint8_t*> f = v.frames();
  auto strength = [&](int16_t x, int32_t mode, bool ridge) {
    return grassfire::line_strength_3d(v.state.data(), f.data(), v.size, band, x, 4, 3, {}, mode,
                                       ridge, nullptr);
  };
  // A bright-ridge reading of the dark plane finds nothing and says so.
  EXPECT_EQ(strength(4, +1, true), encoded(-8 * 200.0, false));
  EXPECT_EQ(v.s(4, 4, 3), 0x08);
  EXPECT_EQ(strength(4, +1, false), -8191) << "cached: not a ridge";
  EXPECT_EQ(strength(4, -1, false), encoded(8 * 200.0, true)) << "still measured as a valley";
  EXPECT_EQ(v.s(4, 4, 3), 0x08);

  struct bit_case {
    uint8_t bits;
    int16_t x;  // 4: on the plane (outside the band), 6: background (in the band)
    int32_t mode;
    int32_t want;
  };
  const bit_case cases[] = {
      {0x02, 4, +1, 4096}, {0x20, 6, +1, 8192},  {0x08, 6, +1, -4095}, {0x04, 6, -1, 4096},
      {0x20, 4, -1, 8192}, {0x10, 4, -1, -4095}, {0x10, 6, -1, -8191}, {0x04, 4, +1, -1},
  };
  for (const bit_case& c : cases) {
    std::fill(v.state.begin(), v.state.end(), uint8_t{0});
    v.s(c.x, 4, 3) = c.bits;
    const int32_t got = strength(c.x, c.mode, c.mode < 0 ? false : true);
    if (c.want == -1)  // the other mode's bit is not a verdict here: measured
      EXPECT_EQ(got, encoded(-8 * 200.0, false)) << int(c.bits);
    else
      EXPECT_EQ(got, c.want) << int(c.bits) << " at x " << c.x << " mode " << c.mode;
  }
}

// The growth sums a voxel's neighbourhood in integers; it must give the very
// bits of the shared double helpers, or paths would turn at other voxels.
TEST(LineStrength3d, DirectionEqualsTheSharedHelpersBitForBit) {
  const grey_band band(100, 200);
  grey_volume v(14, 12, 9, 0);
  uint32_t seed = 11;
  for (uint8_t& g : v.grey) {
    seed = seed * 1664525u + 1013904223u;
    g = static_cast<uint8_t>(seed >> 24);
  }
  for (int32_t x = 0; x < 14; ++x) v.g(x, 5, 4) = 255;  // a line with exact repeated values
  const std::vector<const uint8_t*> f = v.frames();
  int checked = 0;
  for (int16_t z = 1; z < 8; ++z)
    for (int16_t y = 1; y < 11; ++y)
      for (int16_t x = 1; x < 13; ++x) {
        vec3_t got;
        grassfire::line_strength_3d(v.state.data(), f.data(), v.size, band, x, y, z, {}, 2, true,
                                    &got);
        const size_t at = static_cast<size_t>(y) * 14 + x;
        double n[27];
        fetch_neighbourhood_8bit(f[z - 1] + at, f[z] + at, f[z + 1] + at, 14, n);
        vec3_t lower, upper, g, d, o;
        neighbourhood_gradient(n, lower, upper, g);
        neighbourhood_hessian(n, lower, upper, d, o);
        double l[3];
        vec3_t e1, e2, e3;
        eigen_symmetric_3x3(l, {4 * d.x, 4 * d.y, 4 * d.z}, {4 * o.x, 4 * o.y, 4 * o.z}, e1, e2,
                            e3);
        ASSERT_EQ(std::memcmp(&got, &e1, sizeof e1), 0)
            << x << " " << y << " " << z << ": " << got.x << " " << got.y << " " << got.z;
        ++checked;
      }
  EXPECT_EQ(checked, 12 * 10 * 7);
}

TEST(JoinGaps3d, StepLimit) {
  EXPECT_EQ(grassfire::path_step_limit(49), 19208);
  EXPECT_EQ(grassfire::path_step_limit(1), 8);
  EXPECT_EQ(grassfire::path_step_limit(50), 2000000000);
}

// Plain mode: an object slab x < 5 and one from x = 5 + crack on, the crack
// voxels outside the band; the first crack voxel is offered.
TEST(JoinGaps3d, PlainModeBridgesCracksUpToTheGap) {
  const grey_band band(150, 255);
  grassfire::segment_settings plain;
  plain.ridges = plain.valleys = false;
  const int32_t gap = 4;
  struct crack_case {
    int32_t width;
    bool excluded_inside;
    bool joined;
  };
  const crack_case cases[] = {{gap - 1, false, true}, {gap, false, true}, {gap + 1, false, false},
                              {gap, true, false}};
  for (const crack_case& c : cases) {
    grey_volume v(16, 5, 5, 200);
    for (int32_t z = 0; z < 5; ++z)
      for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 5; x < 5 + c.width; ++x) v.g(x, y, z) = 60;
    grey_band b = band;
    if (c.excluded_inside) {
      v.g(6, 2, 2) = 10;
      b.exclude(0, 10);
    }
    const std::vector<const uint8_t*> f = v.frames();
    std::vector<grassfire::voxel16> queue;
    grassfire::join_gaps_3d(v.state.data(), f.data(), v.size, b, plain, gap, 5, 2, 2, queue);
    EXPECT_EQ(queue.size(), c.joined ? 1u : 0u) << "crack " << c.width;
    EXPECT_EQ(v.s(5, 2, 2), c.joined ? 1 : 0) << "crack " << c.width;
    // No gap length, or path mode on a voxel without a ridge: nothing.
    std::vector<grassfire::voxel16> none;
    grassfire::join_gaps_3d(v.state.data(), f.data(), v.size, b, plain, 0, 5, 1, 2, none);
    grassfire::segment_settings paths;
    grassfire::join_gaps_3d(v.state.data(), f.data(), v.size, b, paths, 0, 5, 1, 2, none);
    EXPECT_TRUE(none.empty());
  }
}

TEST(JoinGaps3d, PlainModeSlicesAndDiagonals) {
  const grey_band band(150, 255);
  grassfire::segment_settings plain;
  plain.ridges = plain.valleys = false;
  struct line_case {
    const char* what;
    std::vector<std::array<int32_t, 3>> object;  // offsets from the offered voxel (6, 6, 3)
    int32_t gap;
    bool joined;
  };
  const line_case cases[] = {
      {"one slice above and below", {{0, 0, -1}, {0, 0, 1}}, 1, true},
      {"two slices away, whatever the gap", {{0, 0, -2}, {0, 0, 2}}, 5, false},
      {"one slice on one side only", {{0, 0, -1}}, 5, false},
      // Diagonal step j lands round(j / sqrt 2) pixels off in x and y.
      {"diagonal two pixels off, gap 3", {{-2, -2, 0}, {2, 2, 0}}, 3, true},
      {"diagonal two pixels off, gap 2", {{-2, -2, 0}, {2, 2, 0}}, 2, false},
      {"anti-diagonal", {{2, -2, 0}, {-1, 1, 0}}, 3, true},
      {"rows", {{0, -4, 0}, {0, 3, 0}}, 4, true},
  };
  for (const line_case& c : cases) {
    grey_volume v(13, 13, 7, 60);
    for (const auto& o : c.object) v.s(6 + o[0], 6 + o[1], 3 + o[2]) = 2;
    const std::vector<const uint8_t*> f = v.frames();
    std::vector<grassfire::voxel16> queue;
    grassfire::join_gaps_3d(v.state.data(), f.data(), v.size, band, plain, c.gap, 6, 6, 3, queue);
    EXPECT_EQ(queue.size(), c.joined ? 1u : 0u) << c.what;
  }
}

// A crack of two voxels a and b with gap 1: b is bridged across its column,
// a only across its row once b has joined, and b is reached long after a was
// first turned down, round a detour. a must be looked at again then.
TEST(JoinGaps3d, PlainGrowthJoinsAVoxelWhoseLineAnotherJoinCompleted) {
  const char* rows[] = {
      ".........",
      "#..#####.",
      "##ab####.",
      "#..#####.",
      "#......#.",
      "#......#.",
      "########.",
      ".........",
  };
  grey_volume v(9, 8, 1, 20);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 9; ++x) v.g(x, y, 0) = rows[y][x] == '#' ? 200 : 20;
  const grey_band band(150, 255);
  grassfire::segment_settings plain;
  plain.ridges = plain.valleys = false;
  const std::vector<const uint8_t*> f = v.frames();
  grassfire::null_volume_progress none;
  for (int32_t gap : {0, 1}) {
    ASSERT_TRUE(grassfire::grow_volume(v.state.data(), f.data(), v.size, 0, 2, 0, gap, band, plain,
                                       {}, none));
    EXPECT_EQ(v.s(3, 2, 0), gap ? 2 : 0) << "b, gap " << gap;
    EXPECT_EQ(v.s(2, 2, 0), gap ? 2 : 0) << "a, gap " << gap;
    EXPECT_EQ(v.s(7, 1, 0), 2) << "the detour";
    for (uint8_t s : v.state) EXPECT_LE(s, 2) << "no mark left behind";
  }
}

// Grows from the seed through the whole pipeline (no hole filling) into
// `objects` labels; returns the state image.
std::vector<uint8_t> segment_phantom(const grey_volume& v, int16_t sx, int16_t sy, int16_t sz,
                                     bool ridges, bool valleys, int32_t gap, int32_t objects,
                                     int32_t* labels = nullptr) {
  const grey_band band(150, 255);
  grassfire::segment_settings s;
  s.ridges = ridges;
  s.valleys = valleys;
  s.type = 0;
  std::vector<uint8_t> state(v.size.voxels(), 0);
  const std::vector<const uint8_t*> f = v.frames();
  grassfire::null_volume_progress progress;
  const int32_t n = grassfire::segment_volume(state.data(), f.data(), v.size, sx, sy, sz, gap,
                                              objects, band, s, {}, progress);
  if (labels) *labels = n;
  return state;
}

// Two bright balls (x 3..15 and 36..48) joined by a thin-walled tube of
// radius 6 along x whose stretch x 20..31 is too faint for the band: a ridge
// path carries the growth along the tube's wall, straight joining (12 voxels
// against a gap of 10) does not.
TEST(JoinGaps3d, RidgePathJoinsBallsAlongAFaintTube) {
  grey_volume v(52, 24, 24, 20);
  std::vector<uint8_t> phantom(v.size.voxels(), 0);
  size_t far_ball = 0;
  for (int32_t z = 0; z < 24; ++z)
    for (int32_t y = 0; y < 24; ++y)
      for (int32_t x = 0; x < 52; ++x) {
        const double a = std::hypot(x - 9.0, std::hypot(y - 12.0, z - 12.0));
        const double b = std::hypot(x - 42.0, std::hypot(y - 12.0, z - 12.0));
        const double wall = std::fabs(std::hypot(y - 12.0, z - 12.0) - 6.0);
        uint8_t g = 20;
        if (a <= 6 || b <= 6)
          g = 220;
        else if (x > 9 && x < 42 && wall <= 0.5)
          g = x >= 20 && x < 32 ? 110 : 220;
        v.g(x, y, z) = g;
        phantom[v.size.index(x, y, z)] = g != 20;
        far_ball += b <= 6;
      }
  auto grown = [&](const std::vector<uint8_t>& state, size_t& of_far_ball, size_t& off_phantom) {
    size_t n = 0;
    of_far_ball = off_phantom = 0;
    for (int32_t z = 0; z < 24; ++z)
      for (int32_t y = 0; y < 24; ++y)
        for (int32_t x = 0; x < 52; ++x) {
          const size_t i = v.size.index(x, y, z);
          if (state[i] != 2) continue;
          ++n;
          of_far_ball += std::hypot(x - 42.0, std::hypot(y - 12.0, z - 12.0)) <= 6;
          off_phantom += !phantom[i];
        }
    return n;
  };
  const size_t all = static_cast<size_t>(std::count(phantom.begin(), phantom.end(), 1));
  size_t far = 0, off = 0;
  grown(segment_phantom(v, 9, 12, 12, false, false, 10, 1), far, off);
  EXPECT_EQ(far, 0u) << "straight joining";
  grown(segment_phantom(v, 9, 12, 12, true, true, 0, 1), far, off);
  EXPECT_EQ(far, 0u) << "no paths without a gap length";
  EXPECT_EQ(grown(segment_phantom(v, 9, 12, 12, true, false, 10, 1), far, off), all);
  EXPECT_EQ(far, far_ball);
  EXPECT_EQ(off, 0u);
}

// Two bright spheres (230) that overlap in a disc on the plane x = 25. With a
// crease the disc holds darker band values (160) inside them and a dark sheet
// (60) lies in the background (120) outside; without one the disc is as
// bright as the spheres.
struct touching_spheres {
  grey_volume v{51, 28, 28, 120};
  size_t left = 0, right = 0, disc = 0;
  explicit touching_spheres(bool crease) {
    const double r = 11.5;
    for (int32_t z = 0; z < 28; ++z)
      for (int32_t y = 0; y < 28; ++y)
        for (int32_t x = 0; x < 51; ++x) {
          const double a = (x - 14) * (x - 14) + (y - 14) * (y - 14) + (z - 14) * (z - 14);
          const double b = (x - 36) * (x - 36) + (y - 14) * (y - 14) + (z - 14) * (z - 14);
          if (a <= r * r || b <= r * r) {
            v.g(x, y, z) = x == 25 && crease ? 160 : 230;
            left += x < 25;
            right += x > 25;
            disc += x == 25;
          } else if (x == 25 && crease) {
            v.g(x, y, z) = 60;
          }
        }
  }
};

size_t count(const std::vector<uint8_t>& state, uint8_t label) {
  return static_cast<size_t>(std::count(state.begin(), state.end(), label));
}

// A valley path cuts the creased spheres apart along the crease.
TEST(JoinGaps3d, ValleyPathSplitsTouchingSpheres) {
  const touching_spheres t(true);
  const grey_volume& v = t.v;
  int32_t labels = 0;
  std::vector<uint8_t> state = segment_phantom(v, 14, 14, 14, true, false, 10, 2, &labels);
  EXPECT_EQ(count(state, 2), t.left + t.right + t.disc) << "one piece, the contact disc included";
  EXPECT_EQ(count(state, 3), 0u);
  state = segment_phantom(v, 14, 14, 14, true, true, 10, 2, &labels);
  EXPECT_EQ(labels, 2);
  // The seed's sphere is label 2; the cut may take a ring of the far side.
  EXPECT_NEAR(static_cast<double>(count(state, 2)), t.left, t.left * 0.01);
  EXPECT_NEAR(static_cast<double>(count(state, 3)), t.right, t.right * 0.01);
  for (int32_t z = 0; z < 28; ++z)
    for (int32_t y = 0; y < 28; ++y) EXPECT_EQ(state[v.size.index(25, y, z)], 0) << y << "," << z;
}

// The growth keeps its measurement cache for the next growth: what it
// measured in one volume must not answer for the same voxels of another.
TEST(JoinGaps3d, AGrowthMeasuresItsOwnVolumeAfterAnother) {
  const touching_spheres plain(false), creased(true);
  int32_t labels = 0;
  const std::vector<uint8_t> whole =
      segment_phantom(plain.v, 14, 14, 14, true, true, 10, 2, &labels);
  EXPECT_EQ(labels, 1) << "no crease, nothing cut";
  EXPECT_EQ(count(whole, 2), plain.left + plain.right + plain.disc);
  const std::vector<uint8_t> cut =
      segment_phantom(creased.v, 14, 14, 14, true, true, 10, 2, &labels);
  EXPECT_EQ(labels, 2);
  EXPECT_NEAR(static_cast<double>(count(cut, 3)), creased.right, creased.right * 0.01);
  for (int32_t z = 0; z < 28; ++z)
    for (int32_t y = 0; y < 28; ++y) EXPECT_EQ(cut[creased.v.size.index(25, y, z)], 0) << y << "," << z;
}

}  // namespace
