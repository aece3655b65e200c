// No wall, no value, under noise too: a lean table of the phantoms of
// no_wall_table.h (bench/thickness_no_wall_sweep.cpp runs the whole sweep).
// With CT noise a fit of a noise bump used to pass as a wall: a quarter to
// two thirds of the cap, tissue and plate vertices got a value, and with
// the density given a spike at the outer edge of a thick wall, the blurred
// wall taken for the marrow, came out a few micrometres thick.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "data/data_io_ui.h"
#include "no_wall_table.h"

namespace test_no_wall_table {

using no_wall_table::phantom;
using no_wall_table::shape;

class NoWallTable : public ::testing::Test {
 protected:
  void SetUp() override { dicom_utility::install_frame_windowing(); }
  thickness_scratch dir;
  console_data_io_ui ui;
  data_ui_scope scope{ui};
};

// At most 1 % of the no-wall vertices measured, with the density given and
// free; with it given and noise up to 30, 99 % of the side walls within
// 0.1 mm, and no false thin spot (a wall of 1 mm or more measured thinner
// than half of it, the inner level above half the cortex's).
TEST_F(NoWallTable, NoiseFindsNoWallWhereNoneIsAndTheSideWallsStay) {
  struct row {
    shape kind;
    double fwhm, noise;
    int seed;
    double plate;
  } rows[] = {
      {shape::capped_tube, 0.5, 30, 1, 0},
      {shape::capped_tube, 1.5, 60, 2, 0},
      // Without the check on the inner level this map shows a false thin
      // spot: a 3 mm wall measured a few micrometres thick.
      {shape::capped_tube, 1.5, 60, 7, 0},
      {shape::sphere_in_tissue, 1.0, 60, 1, 0},
      {shape::plate, 1.5, 30, 2, 0.3},
  };
  for (const row& r : rows) {
    for (const bool given : {true, false}) {
      phantom ph;
      ph.kind = r.kind, ph.fwhm_mm = r.fwhm, ph.noise = r.noise, ph.seed = r.seed;
      if (r.kind == shape::plate) ph.wall_min_mm = r.plate;
      SCOPED_TRACE(testing::Message() << no_wall_table::name(r.kind) << " FWHM " << r.fwhm << " noise " << r.noise
                                      << (given ? " density given" : " density free"));
      const no_wall_table::tally t = no_wall_table::run(dir, ph, given);
      ASSERT_GT(t.no_wall, 200);
      EXPECT_LE(t.no_wall_measured * 100, t.no_wall) << t.no_wall_measured << " of " << t.no_wall;
      if (r.kind != shape::capped_tube || !given) continue;
      EXPECT_EQ(t.side_thin, 0);
      if (r.noise <= 30) {
        EXPECT_GE(t.side_within * 100, t.side * 99) << t.side_within << " of " << t.side;
      }
    }
  }
}

// Caps within a longer bone, as where a surface closes at its first and last
// labelled slice of a longer scan: the caps' lines run along the marrow or
// the cortex for their whole length, across slices twice the pixels, where
// the interpolation between the frames spreads each slice's noise over
// several samples; CT noise is correlated besides. The noise, taken from
// samples four apart, came out half of what it is, and each map measured
// 1-4 % of its cap vertices, 2-5 % with noise correlated over 0.4-0.8 mm;
// with the noise the median of the differences, a line whose noise came out
// low still passed a bump for a wall (1.8 % of the caps at FWHM 1.5 mm under
// noise of 10 correlated over 0.8 mm, density free).
// At most 1 % now, with white and correlated noise, while the tube's walls
// keep their values with the density given.
TEST_F(NoWallTable, CapsWithinALongerBoneFindNoWallUnderWhiteOrCorrelatedNoise) {
  struct row {
    double fwhm, noise, correlation;
    bool free_too;
  } rows[] = {{1.0, 30, 0.0, true}, {1.5, 30, 0.4, true}, {1.0, 60, 0.8, false}, {1.5, 10, 0.8, true}};
  for (const row& r : rows)
    for (const bool given : {true, false}) {
      if (!given && !r.free_too) continue;
      phantom ph;
      ph.fwhm_mm = r.fwhm, ph.noise = r.noise, ph.noise_mm = r.correlation, ph.seed = 1, ph.long_tube = true;
      SCOPED_TRACE(testing::Message() << "FWHM " << r.fwhm << " noise " << r.noise << " correlated over "
                                      << r.correlation << (given ? " mm, density given" : " mm, density free"));
      const no_wall_table::tally t = no_wall_table::run(dir, ph, given);
      ASSERT_EQ(t.side, 216);
      ASSERT_GT(t.no_wall, 300);
      EXPECT_LE(t.no_wall_measured * 100, t.no_wall) << t.no_wall_measured << " of " << t.no_wall;
      if (given) {
        EXPECT_GE(t.side_measured * 100, t.side * 95) << t.side_measured << " of " << t.side;
      }
    }
}

// A low-contrast cortex (800 over a marrow of 400, walls of 1 to 4 mm) with
// the density given, under noise of 30 and 60. The first gradient minimum
// inward of the outer edge lay in the plateau of the thick walls; from there
// the fit closed the wall and was refused (12 % of the side at noise 30, 18 %
// at 60), or took most of the wall for a layer beyond a gap narrower than
// the blur and measured it a fraction of itself. Nearly every side vertex
// keeps a value near the wall's true thickness, and the caps find no wall,
// under white noise and under noise correlated over 0.8 mm, as CT noise is,
// also at the widest blur.
TEST_F(NoWallTable, ALowContrastWallThatStandsOutOfTheNoiseIsKept) {
  struct row {
    double fwhm, noise, correlation;
  } rows[] = {{1.5, 30, 0.0}, {1.0, 60, 0.0}, {1.0, 30, 0.8}, {1.0, 60, 0.8}, {1.5, 30, 0.8}};
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << "FWHM " << r.fwhm << " noise " << r.noise << " correlated over "
                                    << r.correlation << " mm");
    phantom ph;
    ph.fwhm_mm = r.fwhm, ph.noise = r.noise, ph.seed = 1, ph.wall_min_mm = 1.0, ph.wall_max_mm = 4.0;
    ph.noise_mm = r.correlation;
    ph.cortex = 800, ph.inside = 400;
    no_wall_table::tally t = no_wall_table::run(dir, ph, true);
    ASSERT_EQ(t.side, 216);
    ASSERT_GT(t.no_wall, 200);
    EXPECT_LE((t.side - t.side_measured) * 100, t.side * 3) << t.side - t.side_measured << " of " << t.side;
    EXPECT_EQ(t.side_half, 0);
    ASSERT_FALSE(t.side_errors.empty());
    std::vector<double>& e = t.side_errors;
    std::nth_element(e.begin(), e.begin() + ptrdiff_t(e.size() / 2), e.end());
    EXPECT_LE(e[e.size() / 2], r.noise <= 30 ? 0.15 : 0.25);
    EXPECT_LE(t.no_wall_measured * 100, t.no_wall) << t.no_wall_measured << " of " << t.no_wall;
  }
}

// The thinnest walls (1 mm) of a low-contrast cortex at the widest blur
// under noise of 60 gain little over a single step on their own line:
// judged alone, with no neighbours on the surface, some are refused, where
// the fit without the wall test refuses none. On the surface, whose
// neighbouring lines found their wall, each is measured again asking a
// third of the gain, and every side vertex keeps a value. Lines that cross
// no wall amid those walls (along the tube's outer surface) keep the whole
// bound and find none.
TEST_F(NoWallTable, AWallRefusedOnItsOwnLineIsKeptAmidTheWallsItsNeighboursFound) {
  int alone_refused = 0;
  for (const int seed : {2, 3, 4}) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    phantom ph;
    ph.fwhm_mm = 1.5, ph.noise = 60, ph.seed = seed, ph.wall_min_mm = 1.0, ph.wall_max_mm = 4.0;
    ph.cortex = 800, ph.inside = 400;
    no_wall_table::tally t = no_wall_table::run(dir, ph, true);
    ASSERT_EQ(t.side, 216);
    EXPECT_EQ(t.side_measured, t.side);
    std::vector<double>& e = t.side_errors;
    ASSERT_FALSE(e.empty());
    std::nth_element(e.begin(), e.begin() + ptrdiff_t(e.size() / 2), e.end());
    EXPECT_LE(e[e.size() / 2], 0.25);
    ph.lone_lines = true;
    const no_wall_table::tally alone = no_wall_table::run(dir, ph, true);
    ASSERT_EQ(alone.side, 216);
    alone_refused += alone.side - alone.side_measured;
    ph.lone_lines = false, ph.lines_along_amid_walls = true;
    for (const bool given : {true, false}) {
      const no_wall_table::tally along = no_wall_table::run(dir, ph, given);
      ASSERT_EQ(along.along, 36);
      EXPECT_EQ(along.along_measured, 0) << (given ? "density given" : "density free");
    }
  }
  EXPECT_GT(alone_refused, 0);
  // Under noise correlated over 0.8 mm, as CT noise is, refused lines lie
  // side by side; the lines found in one pass count for their neighbours in
  // the next. Before maps looked at the neighbours, 6.4 % of these walls
  // were refused over five seeds (0.3 % without the test, 14 of 216 in each
  // of these maps); now at most 3 % of a map's.
  for (const int seed : {1, 2}) {
    SCOPED_TRACE(testing::Message() << "noise correlated over 0.8 mm, seed " << seed);
    phantom ph;
    ph.fwhm_mm = 1.5, ph.noise = 60, ph.noise_mm = 0.8, ph.seed = seed, ph.wall_min_mm = 1.0, ph.wall_max_mm = 4.0;
    ph.cortex = 800, ph.inside = 400;
    no_wall_table::tally t = no_wall_table::run(dir, ph, true);
    ASSERT_EQ(t.side, 216);
    EXPECT_LE((t.side - t.side_measured) * 100, t.side * 3) << t.side - t.side_measured << " of " << t.side;
    std::vector<double>& e = t.side_errors;
    ASSERT_FALSE(e.empty());
    std::nth_element(e.begin(), e.begin() + ptrdiff_t(e.size() / 2), e.end());
    EXPECT_LE(e[e.size() / 2], 0.3);
    EXPECT_LE(t.no_wall_measured * 100, t.no_wall) << t.no_wall_measured << " of " << t.no_wall;
  }
}

// The second look asks for two thirds of a line's neighbours with a wall.
// Caps within a longer bone under noise correlated over 0.8 mm, each cap
// line joined to one wall of the tube's side and one other cap line, so
// that half its neighbours found their wall: they keep the whole bound and
// find no more walls than the caps' discs do (at most 1 %). Asking a third
// of the neighbours, a third of the gain let 9 and 14 of the 326 cap lines
// of these two maps through.
TEST_F(NoWallTable, ALineBesideAsManyEmptyLinesAsWallsKeepsTheWholeBound) {
  struct row {
    int seed;
    bool given;
  } rows[] = {{1, true}, {2, false}};
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << "seed " << r.seed << (r.given ? " density given" : " density free"));
    phantom ph;
    ph.fwhm_mm = 1.0, ph.noise = 60, ph.noise_mm = 0.8, ph.seed = r.seed, ph.long_tube = true;
    ph.caps_beside_walls = true;
    const no_wall_table::tally t = no_wall_table::run(dir, ph, r.given);
    ASSERT_EQ(t.side, 216);
    ASSERT_EQ(t.no_wall, 326);
    // The walls the cap lines lean on were found.
    EXPECT_GE(t.side_measured * 100, t.side * 80) << t.side_measured << " of " << t.side;
    EXPECT_LE(t.no_wall_measured * 100, t.no_wall) << t.no_wall_measured << " of " << t.no_wall;
  }
}

}  // namespace test_no_wall_table
