// Measurements on flat walls tilted out of the slices
// (tests/data/make_tilted_wall_phantom.py), blurred three times more across
// the slices than within them: along a line at elevation e the wall's edges
// are blurred by the in-plane sigma as far as the line lies in the slices
// and by the out-of-plane sigma as far as it crosses them, so only the right
// combination of the two given blurs recovers the analytic wall.
#include <gtest/gtest.h>

#include <cmath>

#include "data/data_io_ui.h"
#include "data/file_menu.h"
#include "medical/dicom_utility.h"
#include "thickness/thickness.h"
#include "thickness/thickness_technique.h"
#include "thickness_data_support.h"

namespace test_thickness_anisotropic {

const std::string kData = NV_TEST_SCRIPTS;
constexpr double kPi = 3.14159265358979323846;
constexpr double kNoValue = 1e10;

// The phantom: 160 x 64 pixels of 0.1 mm, 96 slices of 0.2 mm; blocks of 8
// rows, one per (elevation, wall), elevation major; the outer surface
// through voxel (110, any row, 48); cortex 1500, inside 100, outside 20
// (above the data's no-value level of 0, which would count as missing).
const double kElevations[] = {30, -30, 60, -60};
const double kWalls[] = {0.8, 1.6};
constexpr double kIn = 0.025, kOut = 0.08;  // blur sigma in and across the slices, cm

class TiltedWalls : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch = new thickness_scratch;
    made = run_python(kData + "/make_tilted_wall_phantom.py",
                      scratch->path("walls.nii") + " --ci 110 --ck 48 --in-mm 0.25 --out-mm 0.8 --outside 20");
  }
  static void TearDownTestSuite() {
    delete scratch;
    scratch = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(made);
    dicom_utility::reset_reader_state();
    ASSERT_TRUE(open_image_data(scratch->path("walls.nii")));
    ASSERT_EQ(resource_table->RES_BUF_FRAMES->read(), 96);
    ASSERT_TRUE(dicom_utility::loaded().data_16bit);
    ASSERT_NEAR(resource_table->RES_XSCALE->read(), 0.01, 1e-9);
    resource_table->RES_THICKNESS_LINE->write(1.2);
    resource_table->RES_THICKNESS_WIDTH->write(0);
    resource_table->RES_THICKNESS_IN_FRAME->write(false);
  }
  // The technique's presets, then the given blurs and no given densities.
  void technique(int32_t type) {
    resource_table->RES_THICKNESS_TYPE->write(type);
    thickness_apply_technique(type);
    resource_table->RES_THICKNESS_A->write(kNoValue);
    resource_table->RES_THICKNESS_B->write(kNoValue);
    resource_table->RES_THICKNESS_C->write(kNoValue);
    resource_table->RES_THICKNESS_GAUSS->write(kIn);
    resource_table->RES_THICKNESS_RECT->write(kOut);
    base_res_t::make_pending_writes_happen();
  }
  // The wall of block (ie, iw) measured along its outward normal from its
  // outer surface, mm; NaN when nothing valid came out.
  double wall(int ie, int iw) {
    const double e = kElevations[ie] * kPi / 180;
    const int row = (ie * 2 + iw) * 8 + 4;
    // Pixel i's centre lies at i + 0.5 along the engine's lines.
    double p[3] = {110.5, row + 0.5, 0.0};
    double d[3] = {std::cos(e), 0.0, std::sin(e)}, n[3] = {0.0, 0.0, 0.0};
    engine.measure(48, p, d, false, 0.0, n, kNoValue);
    EXPECT_FALSE(engine.in_frame);
    if (!engine.valid) return std::nan("");
    return (engine.inner_edge - engine.outer_edge) * 10.0;
  }

  static thickness_scratch* scratch;
  static bool made;
  console_data_io_ui ui;
  data_ui_scope scope{ui};
  headless_session session;
  thickness& engine = *resource_table->RES_THICKNESS->read();
};

thickness_scratch* TiltedWalls::scratch = nullptr;
bool TiltedWalls::made = false;

// With both blurs given and the density found, the fixed blur along a line
// at elevation e combines them as sqrt(cos^2 e in^2 + sin^2 e out^2): 0.45 mm
// at 30 degrees and 0.70 mm at 60; exchanging the two makes the walls
// several tenths of a millimetre too thin or too thick.
TEST_F(TiltedWalls, TheGivenBlursCombineByTheLinesElevation) {
  technique(thickness_cbm_v1);
  for (int ie = 0; ie < 4; ++ie)
    for (int iw = 0; iw < 2; ++iw) {
      SCOPED_TRACE(std::to_string(kElevations[ie]) + " degrees, wall " + std::to_string(kWalls[iw]));
      const double got = wall(ie, iw);
      ASSERT_FALSE(std::isnan(got));
      EXPECT_NEAR(got, kWalls[iw], 0.04);
      EXPECT_NEAR(engine.cortical_density, 1500.0, 80.0);
      EXPECT_NEAR(engine.outer_edge * 10, engine.line_length * 10 / 3, 0.03);
    }
}

}  // namespace test_thickness_anisotropic
