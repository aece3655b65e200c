// Probe pressure: rows compressed by a known profile, and the carrying of
// row offsets from one frame's rows to another's.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "segmentation/correction_test_support.h"
#include "segmentation/image_correlation.h"
#include "tools/headless_session.h"

namespace test_pressure_estimation {

using namespace correction_test;

constexpr int32_t kW = 256, kH = 200;

class PressureEstimation : public ::testing::Test {
 protected:
  void SetUp() override { session_ = std::make_unique<headless_session>(); }
  void TearDown() override { session_.reset(); }
  std::unique_ptr<headless_session> session_;
};

// Where the older frame's row y lies in the newer one, for the profiles the
// tests apply: the newer frame's row r shows the older frame's row
// source(r), and this is its inverse, by bisection.
double newer_row(double (*source)(double), double y) {
  double lo = -50.0, hi = 300.0;
  for (int i = 0; i < 60; ++i) {
    const double mid = (lo + hi) / 2.0;
    (source(mid) < y ? lo : hi) = mid;
  }
  return (lo + hi) / 2.0;
}

// The newer frame's row offsets after a pressure run over the two frames;
// none when a frame was not taken.
std::vector<float> newer_offsets(const std::vector<uint8_t>& older, const std::vector<uint8_t>& newer) {
  load(kW, kH, {older, newer}, sweep(2));
  image_correlation run(false, true);
  if (!run.correct_frame(0) || !run.correct_frame(1)) return {};
  return run.pending[1].row_offsets;
}

// How much of the true movement want(j) relative to row 10 the offsets
// show over rows from .. to - 1, as a least-squares gain.
template <class Want>
double offset_gain(const std::vector<float>& off, Want want, int from, int to) {
  double got_want = 0, want_want = 0;
  for (int j = from; j < to; ++j) {
    got_want += (off[j] - off[10]) * want(j);
    want_want += want(j) * want(j);
  }
  return got_want / want_want;
}

// Compression that grows with depth, evenly (2 % either way) or with the
// square of the depth (4 rows at the bottom). Relative to row 10, the newer
// frame's offsets must say how far the content of each row moved, on two
// textures that tell rows apart.
TEST_F(PressureEstimation, RowsCompressedByAKnownProfileGiveTheirOffsets) {
  struct profile_case {
    const char* what;
    double (*source)(double);
  };
  const profile_case profiles[] = {
      {"2 % compressed", [](double r) { return r / 1.02; }},
      {"2 % stretched", [](double r) { return r / 0.98; }},
      {"quadratic", [](double r) { return r - 4.0 * (r / kH) * (r / kH); }},
      {"quadratic back", [](double r) { return r + 4.0 * (r / kH) * (r / kH); }},
  };
  for (auto texture : {layered_texture, speckle_texture})
    for (const profile_case& pc : profiles) {
      const std::vector<uint8_t> before =
          sample(kW, kH, [&](int32_t c, int32_t r, double& x, double& y) { x = c, y = r; }, 0, 1, texture);
      const std::vector<uint8_t> after = sample(
          kW, kH, [&](int32_t c, int32_t r, double& x, double& y) { x = c, y = pc.source(r); }, 0, 1, texture);
      const std::vector<float> off = newer_offsets(before, after);
      ASSERT_EQ(off.size(), static_cast<size_t>(kH));
      // Each row, and the whole profile's size.
      auto want = [&](int j) { return (newer_row(pc.source, j) - j) - (newer_row(pc.source, 10) - 10); };
      for (int j = 20; j < kH - 20; ++j) EXPECT_NEAR(off[j] - off[10], want(j), 0.35) << pc.what << " row " << j;
      EXPECT_NEAR(offset_gain(off, want, 20, kH - 20), 1.0, 0.15) << pc.what;
    }
}

// A 2 % compression or stretch of random speckle, the newer frame made by
// linear interpolation between the rows of the older one as a scanner's
// resampling would: the offsets relative to row 10 must grow as the true
// ones do, near the probe as much as deep down (profiles drawn towards no
// compression came back about 10 % short, most near the probe).
TEST_F(PressureEstimation, LinearCompressionOfResampledSpeckleComesBackWhole) {
  for (double k : {1.02, 0.98})
    for (uint32_t seed : {1u, 2u, 3u, 4u}) {
      // The older frame with spare rows below, from which the newer one's
      // rows r are interpolated at r / k.
      const int32_t rows = kH + 10;
      std::vector<uint8_t> older(static_cast<size_t>(kW) * rows);
      for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < kW; ++c)
          older[static_cast<size_t>(r) * kW + c] = static_cast<uint8_t>(std::lround(speckle(c, r, seed)));
      std::vector<uint8_t> newer(static_cast<size_t>(kW) * kH);
      for (int32_t r = 0; r < kH; ++r) {
        const double y = r / k;
        const int32_t y0 = static_cast<int32_t>(std::floor(y));
        const double f = y - y0;
        for (int32_t c = 0; c < kW; ++c)
          newer[static_cast<size_t>(r) * kW + c] = static_cast<uint8_t>(
              std::lround((1 - f) * older[static_cast<size_t>(y0) * kW + c] + f * older[static_cast<size_t>(y0 + 1) * kW + c]));
      }
      older.resize(static_cast<size_t>(kW) * kH);
      const std::vector<float> off = newer_offsets(older, newer);
      ASSERT_EQ(off.size(), static_cast<size_t>(kH));
      // Content of older row y lies at newer row k y: newer row j has moved
      // by j (1 - 1 / k). The gain over all rows and over the near, middle
      // and deep thirds.
      auto gain = [&](int from, int to) {
        return offset_gain(off, [&](int j) { return (j - 10) * (1 - 1 / k); }, from, to);
      };
      SCOPED_TRACE(testing::Message() << "scale " << k << " seed " << seed);
      EXPECT_NEAR(gain(20, kH - 20), 1.0, 0.06);
      EXPECT_NEAR(gain(20, 73), 1.0, 0.1) << "near the probe";
      EXPECT_NEAR(gain(73, 127), 1.0, 0.1);
      EXPECT_NEAR(gain(127, kH - 20), 1.0, 0.1);
    }
}

// Identical frames: nothing is compressed or moved, and the corrected
// images equal the frames, the last row included, on smooth and on
// speckled content.
TEST_F(PressureEstimation, IdenticalFramesStayIdentical) {
  for (auto texture : {correction_test::texture, speckle_texture, layered_texture})
    for (int32_t h : {kH, 40})
      for (size_t frames : {2, 3}) {
        const std::vector<uint8_t> frame = shifted(kW, h, 0, 0, 0, 1, texture);
        load(kW, h, std::vector<std::vector<uint8_t>>(frames, frame), sweep(frames));
        image_correlation run(false, true);
        for (size_t k = 0; k < frames; ++k) ASSERT_TRUE(run.correct_frame(static_cast<int32_t>(k)));
        double p = -1, q = -1;
        ASSERT_TRUE(run.finish_correction(p, q)) << run.failure();
        EXPECT_NEAR(p, 0.0, 1e-6);
        EXPECT_NEAR(q, 0.0, 1e-6);
        std::vector<uint8_t> out(frame.size());
        for (size_t k = 0; k < frames; ++k) {
          const correlation_frame_t& r = run.finished[k];
          for (float o : r.row_offsets) ASSERT_NEAR(o, 0.0f, 1e-3f) << h;
          for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(r.corrected_position[i], i == 2 ? 0.1 * k : 0.0, 1e-6) << "height " << h << " frame " << k;
          run.corrected_image(static_cast<int32_t>(k), out.data());
          EXPECT_EQ(out, frame) << "height " << h << " frame " << k;
        }
      }
}

// Target row i takes the source's offsets at start + i * step, linearly
// between rows and held at the ends, plus (adding) this pair's increments.
TEST_F(PressureEstimation, OffsetsAreCarriedBetweenRowGrids) {
  constexpr int32_t h = 40;
  load(kW, h, {shifted(kW, h, 0, 0)}, sweep(1));
  image_correlation run(false, true);
  correlation_frame_t source, target;
  ASSERT_TRUE(run.start_record(0, source));
  ASSERT_TRUE(run.start_record(0, target));
  for (int32_t i = 0; i < h; ++i) {
    source.row_offsets[i] = 0.5f * static_cast<float>(i);
    run.row_increments[i] = i == 3 ? 1.0f : 0.0f;
  }
  run.map_row_offsets(source, target, -2.0f, 1.25f, image_correlation::OFFSETS_ADD);
  // Row 0 at -2 is held at row 0; the next adds 1.25 to the held 0.
  EXPECT_FLOAT_EQ(target.row_offsets[0], 0.0f);
  EXPECT_FLOAT_EQ(target.row_offsets[1], 0.625f);
  EXPECT_FLOAT_EQ(target.row_offsets[3], 0.5f * 3.75f + 1.0f);
  EXPECT_FLOAT_EQ(target.row_offsets[h - 1], 0.5f * (h - 1));  // beyond the last row: held there
  run.map_row_offsets(source, target, 0.0f, 1.0f, image_correlation::OFFSETS_SUBTRACT);
  EXPECT_FLOAT_EQ(target.row_offsets[3], 0.5f * 3.75f + 1.0f - 1.5f);
  EXPECT_FLOAT_EQ(target.row_offsets[h - 1], 0.0f);
}

// Offsets become relative to the most compressed record (the largest
// spread between rows 10 and H - 21), and every record moves along its y
// axis by its remaining uniform part plus the reference's.
TEST_F(PressureEstimation, OffsetsAreReferredToTheMostCompressedFrame) {
  constexpr int32_t h = 40;
  load(kW, h, {shifted(kW, h, 0, 0), shifted(kW, h, 0, 0), shifted(kW, h, 0, 0)}, sweep(3));
  image_correlation run(false, true);
  const float slope[3] = {0.0f, 0.1f, 0.05f};  // record 1 spreads most
  for (int k = 0; k < 3; ++k) {
    correlation_frame_t r;
    ASSERT_TRUE(run.start_record(k, r));
    for (int j = 0; j < h; ++j) r.row_offsets[j] = slope[k] * static_cast<float>(j);
    run.pending.push_back(std::move(r));
  }
  run.pending[1].row_origin = 2.0f;  // record 0's grid starts 2 rows above record 1's: held at row 0
  run.reference_pressure();
  for (int j = 0; j < h; ++j) {
    EXPECT_NEAR(run.pending[0].row_offsets[j], -0.1 * j, 1e-5) << j;
    EXPECT_EQ(run.pending[1].row_offsets[j], 0.0f) << j;
    EXPECT_NEAR(run.pending[2].row_offsets[j], -0.05 * j, 1e-5) << j;
  }
  // The reference's own row 10 offset was 1 row: (offset at row 10 + 1) rows
  // of 0.05 cm, against the y axis.
  const double moved[3] = {(-1.0 + 1.0) * 0.05, (0.0 + 1.0) * 0.05, (-0.5 + 1.0) * 0.05};
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(run.pending[k].corrected_position[1], -moved[k], 1e-6) << k;
    EXPECT_NEAR(run.pending[k].corrected_position[2], 0.1 * k, 1e-6) << k;
    vec3_t origin;
    matrix4_transform_point(origin, run.pending[k].corrected_pose, vec3_t{0, 0, 0});
    EXPECT_NEAR(origin.y, -moved[k], 1e-6) << k;
  }
}

}  // namespace test_pressure_estimation
