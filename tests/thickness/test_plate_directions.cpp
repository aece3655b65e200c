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
  thickness_scratch dir;
  console_data_io_ui ui;
  data_ui_scope scope{ui};
};

// With the density given: within 0.05 mm of the wall in every direction on
// voxels of 0.4 mm, within 0.1 mm on slices twice the pixel size; every
// vertex measured.
TEST_F(PlateDirections, WithTheDensityGivenAWallReadsTheSameInEveryDirection) {
  for (const double slice : {0.4, 0.8}) {
    plate_direction_table::phantom ph;
    ph.slice_mm = slice;
    const auto blocks = plate_direction_table::run(dir, ph, true);
    ASSERT_EQ(blocks.size(), ph.elevations.size() * ph.walls.size());
    for (const auto& b : blocks) {
      SCOPED_TRACE(testing::Message() << "slices " << slice << " mm, " << b.elevation << " degrees, wall "
                                      << b.wall << " mm");
      EXPECT_EQ(b.measured, b.vertices);
      EXPECT_NEAR(b.median, b.wall, slice < 0.5 ? 0.05 : 0.1);
    }
  }
}

// With the density free, on voxels of 0.4 mm: walls of 1 mm and more within
// 0.05 mm in every direction; the thinner ones, which the fit cannot tell
// from a thicker wall of lower density as well, read in every direction
// within 0.1 mm of what they read in the slice plane.
TEST_F(PlateDirections, WithTheDensityFreeAWallReadsAsInTheSlicePlane) {
  plate_direction_table::phantom ph;
  const auto blocks = plate_direction_table::run(dir, ph, false);
  ASSERT_EQ(blocks.size(), ph.elevations.size() * ph.walls.size());
  for (size_t i = 0; i < blocks.size(); ++i) {
    const auto& b = blocks[i];
    const auto& in_plane = blocks[i % ph.walls.size()];  // 0 degrees, the same wall
    SCOPED_TRACE(testing::Message() << b.elevation << " degrees, wall " << b.wall << " mm");
    ASSERT_EQ(in_plane.wall, b.wall);
    EXPECT_GE(b.measured * 4, b.vertices * 3);
    if (b.wall >= 1.0)
      EXPECT_NEAR(b.median, b.wall, 0.05);
    else
      EXPECT_NEAR(b.median, in_plane.median, 0.1);
  }
}

}  // namespace test_plate_directions
