// The surface means of the outer and inner densities that a map leaves in
// RES_THICKNESS_A_AVERAGE and RES_THICKNESS_C_AVERAGE, which a script's
// results table records after it: each map's own, read back by numpy from
// the set it saved. They used to be written only while unset, so that a
// second map of the same file with other settings left the first map's.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

#include "data/data_io_ui.h"
#include "data/file_menu.h"
#include "mapping_test_support.h"
#include "medical/dicom_utility.h"
#include "thickness/surface_thickness_work.h"
#include "thickness/thickness_technique.h"
#include "thickness_data_support.h"

using namespace mapping_test;

namespace test_map_averages {

const std::string kData = NV_TEST_SCRIPTS;
const std::string kScripts = NV_THICKNESS_SCRIPTS;

TEST(MapAverages, EachMapWritesTheMeansOfItsOwnDensities) {
  thickness_scratch dir;
  console_data_io_ui ui;
  data_ui_scope scope{ui};
  headless_session session;
  resource_table_t& t = *resource_table;
  ASSERT_TRUE(run_python(kData + "/make_tube_phantom.py", dir.path("tube.nii") + " --noise 40 --seed 3"));
  dicom_utility::reset_reader_state();
  ASSERT_TRUE(open_image_data(dir.path("tube.nii")));
  t.RES_THICKNESS_TYPE->write(thickness_cbm_v2);
  thickness_apply_technique(thickness_cbm_v2);
  t.RES_THICKNESS_GAUSS->write(0.04);
  t.RES_THICKNESS_C_AVERAGE->write(1e10);
  t.RES_THICKNESS_A_AVERAGE->write(1e10);
  base_res_t::make_pending_writes_happen();
  surface_interp s;
  tube_geometry geometry;
  tube_mesh(s, geometry, {2, 5}, 36, t.RES_XSCALE->read());

  // The cortical density left to the fit, then given (the phantom's is 1500).
  const struct {
    const char* name;
    double density;
  } maps[] = {{"free", 1e10}, {"given", 1200.0}};
  double outer[2], inner[2];
  for (int m = 0; m < 2; ++m) {
    SCOPED_TRACE(maps[m].name);
    t.RES_THICKNESS_B->write(maps[m].density);
    base_res_t::make_pending_writes_happen();
    ASSERT_EQ(surface_thickness_work::calc_thickness(s), thickness_mapping_outcome::mapped);
    ASSERT_TRUE(surface_thickness_work::save_thickness(s, wxFileName(dir.path(maps[m].name)), false));
    ASSERT_TRUE(run_python(kScripts + "/set_density_means.py",
                           dir.path(maps[m].name) + " " + dir.path(std::string(maps[m].name) + ".txt")));
    std::ifstream means(dir.path(std::string(maps[m].name) + ".txt"));
    ASSERT_TRUE(means >> outer[m] >> inner[m]);
    EXPECT_NEAR(t.RES_THICKNESS_A_AVERAGE->read(), outer[m], 1e-9 * (1 + std::fabs(outer[m])));
    EXPECT_NEAR(t.RES_THICKNESS_C_AVERAGE->read(), inner[m], 1e-9 * (1 + std::fabs(inner[m])));
  }
  // The two maps differ, so that the second cannot pass with the first's.
  EXPECT_GT(std::fabs(outer[1] - outer[0]) + std::fabs(inner[1] - inner[0]), 1.0);

  // A map that finds no inner density (Offset) leaves its mean unset, not
  // the last map's.
  t.RES_THICKNESS_TYPE->write(thickness_offset);
  thickness_apply_technique(thickness_offset);
  base_res_t::make_pending_writes_happen();
  ASSERT_EQ(surface_thickness_work::calc_thickness(s), thickness_mapping_outcome::mapped);
  EXPECT_EQ(t.RES_THICKNESS_C_AVERAGE->read(), 1e10);
}

}  // namespace test_map_averages
