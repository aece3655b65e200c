// A wall reads the same whichever way it faces: flat walls of 0.6 to 1.5 mm
// turned from the slice plane to across the slices (plate_direction_table.h).
// Across the slices the given density used to be replaced by a peak read
// through a blur of nothing (the out-of-plane blur left at its 0) and the
// frames were interpolated linearly, which blurred them further: a 0.6 mm
// wall read 1.17 mm across 0.4 mm slices and 1.6 mm across 0.8 mm ones.
#include <gtest/gtest.h>

#include "data/data_io_ui.h"
#include "plate_direction_table.h"

namespace test_plate_directions {

class PlateDirections : public ::testing::Test {
 protected:
  void SetUp() override { dicom_utility::install_frame_windowing(); }
  // Within 0.05 mm of the wall in every direction on voxels of 0.4 mm,
  // within 0.1 mm on slices twice the pixel size; every vertex measured.
  void expect_the_same_in_every_direction(bool density_given) {
    for (const double slice : {0.4, 0.8}) {
      plate_direction_table::phantom ph;
      ph.slice_mm = slice;
      const auto blocks = plate_direction_table::run(dir, ph, density_given);
      ASSERT_EQ(blocks.size(), ph.elevations.size() * ph.walls.size());
      for (const auto& b : blocks) {
        SCOPED_TRACE(testing::Message() << "slices " << slice << " mm, " << b.elevation << " degrees, wall "
                                        << b.wall << " mm");
        EXPECT_EQ(b.measured, b.vertices);
        EXPECT_NEAR(b.median, b.wall, slice < 0.5 ? 0.05 : 0.1);
      }
    }
  }
  thickness_scratch dir;
  console_data_io_ui ui;
  data_ui_scope scope{ui};
};

TEST_F(PlateDirections, WithTheDensityGivenAWallReadsTheSameInEveryDirection) {
  expect_the_same_in_every_direction(true);
}

// The blur the user gave used to be let go for the density-free fit, and a
// wall thinner than it traded thickness against blur: 0.6 mm read 0.74 in
// the slice plane. Across slices of 0.8 mm the cubic across the frames is
// no Gaussian (a wall's shape depended on where the slices fell on it):
// 0.6 mm read 1.0, 1 mm up to 1.5; and the bound of twice the profile's
// peak on the density refused walls thinner than about 1.4 blurs.
TEST_F(PlateDirections, WithTheDensityFreeAWallReadsTheSameInEveryDirection) {
  expect_the_same_in_every_direction(false);
}

// A wider line (RES_THICKNESS_WIDTH 1 to 4) averages lines laid beside the
// central one, each read across the frames at its own phase and shifted
// into register by half samples; its model was read as one line's with the
// frames' interpolation taken for a Gaussian, and walls facing across
// slices of 0.8-1.25 mm read too thick: 0.6 mm walls 0.70-0.78 mm with the
// density given and 1.04-1.18 mm with it free at 60-75 degrees across 1.25 mm
// slices. Each profile sample's model is now read through the taps of every
// line sample averaged into it, where that sample was taken. The noise-free
// walls read within 0.1 mm in every direction, as a single line's do; where
// the slices are wider than the blur a single line too leaves some vertices
// across them without a value, so there a block needs only one.
TEST_F(PlateDirections, AWiderLineReadsTheSameInEveryDirection) {
  for (const int width : {1, 2, 4})
    for (const double slice : {0.8, 1.25})
      for (const bool given : {true, false}) {
        plate_direction_table::phantom ph;
        ph.slice_mm = slice;
        ph.width = width;
        ph.elevations = {0, 30, 60, 75, 90};
        ph.walls = {0.6, 1.0};
        const auto blocks = plate_direction_table::run(dir, ph, given);
        ASSERT_EQ(blocks.size(), ph.elevations.size() * ph.walls.size());
        for (const auto& b : blocks) {
          SCOPED_TRACE(testing::Message() << "width " << width << ", slices " << slice << " mm, density "
                                          << (given ? "given, " : "free, ") << b.elevation << " degrees, wall "
                                          << b.wall << " mm");
          if (slice < 1.0) {
            EXPECT_EQ(b.measured, b.vertices);
          }
          ASSERT_GE(b.measured, 1);
          EXPECT_NEAR(b.median, b.wall, 0.1);
        }
      }
}

}  // namespace test_plate_directions
