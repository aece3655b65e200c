// Mapping thickness over a tube mesh laid on the tube phantom, where the
// wall is known at every angle: values and errors, the "Offset" rule,
// cancel, the guard against changes during the mapping's yields, the
// averages and the profile dump.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include <wx/file.h>
#include <wx/filename.h>

#include "common/address_space_limit.h"
#include "common/log_capture.h"
#include "common/memory_child.h"
#include "data/hm_lmder.h"
#include "data/data_io_ui.h"
#include "data/file_menu.h"
#include "mapping_test_support.h"
#include "medical/dicom_utility.h"
#include "thickness/surface_mapping.h"
#include "thickness/surface_thickness_work.h"
#include "thickness/thickness.h"
#include "thickness/thickness_technique.h"
#include "thickness_data_support.h"

using namespace mapping_test;

namespace test_surface_mapping {

const std::string kData = NV_TEST_SCRIPTS;
constexpr double kNoValue = 1e10;

class SurfaceMapping : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(run_python(kData + "/make_tube_phantom.py", dir.path("tube.nii")));
    dicom_utility::reset_reader_state();
    ASSERT_TRUE(open_image_data(dir.path("tube.nii")));
    ASSERT_EQ(resource_table->RES_BUF_FRAMES->read(), 8);
    ASSERT_TRUE(resource_table->RES_POS_REC->read());
    t.RES_THICKNESS_C_AVERAGE->write(kNoValue);
    t.RES_THICKNESS_A_AVERAGE->write(kNoValue);
    base_res_t::make_pending_writes_happen();
  }
  void technique(int32_t type) {
    t.RES_THICKNESS_TYPE->write(type);
    thickness_apply_technique(type);
    base_res_t::make_pending_writes_happen();
  }
  void cbm_v2() {
    technique(thickness_cbm_v2);
    t.RES_THICKNESS_GAUSS->write(0.04);
    base_res_t::make_pending_writes_happen();
  }
  void mesh(surface_interp& s, int segments = 36) {
    tube_mesh(s, geometry, {2, 5}, segments, t.RES_XSCALE->read());
  }
  double theta(const surface_interp& s, int32_t i) const {
    return 2 * kPi * (i % (s.mesh.n_points / 2)) / (s.mesh.n_points / 2);
  }

  thickness_scratch dir;
  console_data_io_ui ui;
  data_ui_scope scope{ui};
  headless_session session;
  resource_table_t& t = *resource_table;
  thickness& engine = *resource_table->RES_THICKNESS->read();
  tube_geometry geometry;
};

TEST_F(SurfaceMapping, CbmV2MapsTheWallAlongNormalsAndDirections) {
  cbm_v2();
  for (long mode : {0L, 1L, 2L}) {
    SCOPED_TRACE(mode);
    t.RES_THICKNESS_MAP_DIRECTION->write(mode);
    t.RES_THICKNESS_C_AVERAGE->write(kNoValue);
    t.RES_THICKNESS_A_AVERAGE->write(kNoValue);
    base_res_t::make_pending_writes_happen();
    surface_interp s;
    mesh(s);
    s.thickness_data.segment_length.assign(size_t(s.mesh.n_points), 3.0);  // discarded by every mapping
    surface_thickness_work::calc_thickness(s);
    const size_t n = size_t(s.mesh.n_points);
    ASSERT_EQ(s.thickness_data.cortical_thickness.size(), n);
    ASSERT_EQ(s.thickness_data.smoothed_thickness.size(), n);
    EXPECT_TRUE(s.thickness_data.segment_length.empty());
    EXPECT_EQ(s.thickness_data.directions.size(), mode == 0 ? 0u : n);
    int checked = 0;
    for (size_t i = 0; i < n; ++i) {
      const double truth = geometry.wall(theta(s, int32_t(i)));
      if (truth < 1.0) continue;
      ++checked;
      ASSERT_NE(s.thickness_data.fit_error[i], kNoValue) << i;
      EXPECT_NEAR(s.thickness_data.cortical_thickness[i], truth, 0.1) << "vertex " << i;
      EXPECT_NEAR(s.thickness_data.density[i], 1500.0, 150.0) << i;
      // The vertices lie on the outer surface.
      EXPECT_NEAR(s.thickness_data.surface_offset[i], 0.0, 0.1) << i;
    }
    EXPECT_GT(checked, int(n) / 2);
    // Densities inside (100) and outside (0) the tube, averaged.
    EXPECT_NEAR(t.RES_THICKNESS_C_AVERAGE->read(), 100.0, 30.0);
    EXPECT_NEAR(t.RES_THICKNESS_A_AVERAGE->read(), 0.0, 30.0);
    EXPECT_FALSE(engine.sampled);
    if (mode != 0) continue;
    // Errors are half the engine's plus 0.005, measured here at the same
    // points through the engine directly (the mapping's points come back
    // from world coordinates, a rounding error apart).
    for (int32_t i : {0, 9, 18, 27, 40}) {
      const double th = theta(s, i);
      double p[3] = {geometry.cx + geometry.radius_px * std::cos(th),
                     geometry.cy + geometry.radius_px * std::sin(th), 0.0};
      double d[3] = {std::cos(th), std::sin(th), 0.0}, nrm[3] = {0, 0, 0};
      engine.measure(i < 36 ? 2 : 5, p, d, false, 0.0, nrm, kNoValue);
      ASSERT_TRUE(engine.valid);
      EXPECT_NEAR(s.thickness_data.fit_error[size_t(i)], engine.thickness_error * 0.5 + 0.005, 1e-6) << i;
      EXPECT_NEAR(s.thickness_data.cortical_thickness[size_t(i)], (engine.inner_edge - engine.outer_edge) * 10,
                  1e-6);
    }
  }
}

TEST_F(SurfaceMapping, OffsetGivesTheLineLengthEverywhere) {
  technique(thickness_offset);
  t.RES_THICKNESS_LINE->write(0.9);
  base_res_t::make_pending_writes_happen();
  surface_interp s;
  mesh(s, 12);
  s.mesh.points[3].type = 2;  // a duplicate: not measured
  surface_thickness_work::calc_thickness(s);
  ASSERT_EQ(s.thickness_data.cortical_thickness.size(), size_t(s.mesh.n_points));
  for (int32_t i = 0; i < s.mesh.n_points; ++i) {
    EXPECT_DOUBLE_EQ(s.thickness_data.cortical_thickness[size_t(i)], i == 3 ? 0.0 : 9.0);
    EXPECT_EQ(s.thickness_data.fit_error[size_t(i)], i == 3 ? kNoValue : 1e-4);
    EXPECT_EQ(s.thickness_data.density[size_t(i)], 0.0);
    EXPECT_EQ(s.thickness_data.blur_error[size_t(i)], kNoValue);
    EXPECT_EQ(s.thickness_data.inner_density_error[size_t(i)], kNoValue);
  }
  // No inner density anywhere: the averages stay unset.
  EXPECT_EQ(t.RES_THICKNESS_C_AVERAGE->read(), kNoValue);
  // 45000 vertices step the gauge in tens: 4500 steps.
  surface_interp big;
  tube_mesh(big, geometry, {2, 5}, 22500, t.RES_XSCALE->read());
  fake_hooks hooks;
  surface_thickness_work::calc_thickness(big, &hooks);
  EXPECT_EQ(hooks.range, 4500);
  EXPECT_EQ(hooks.last_value, 4499);
  EXPECT_EQ(big.thickness_data.fit_error[44999], 1e-4);
}

TEST_F(SurfaceMapping, CancelMidwayKeepsTheRestEmptyAndStillAverages) {
  cbm_v2();
  surface_interp s;
  s.object = 3;
  mesh(s);
  fake_hooks hooks;
  hooks.cancel_at = 20;
  surface_thickness_work::calc_thickness(s, &hooks);
  EXPECT_EQ(hooks.title, "Mapping thickness over " + t.RES_OBJECT->read()[3].name);
  EXPECT_EQ(hooks.first_message, "Calculating thickness values close to point 0 of 72.\n\n\n");
  EXPECT_EQ(hooks.range, 72);
  EXPECT_EQ(hooks.last_message, "Calculating thickness values close to point 20 of 72.\n");
  EXPECT_EQ(hooks.closed, 1);
  EXPECT_GT(hooks.refreshes, 0);
  for (size_t i = 0; i < 72; ++i) {
    if (i <= 20 && geometry.wall(theta(s, int32_t(i))) >= 1.0) {
      EXPECT_NE(s.thickness_data.fit_error[i], kNoValue) << i;
    }
    if (i > 20) {
      EXPECT_EQ(s.thickness_data.cortical_thickness[i], 0.0) << i;
      EXPECT_EQ(s.thickness_data.fit_error[i], kNoValue) << i;
    }
  }
  EXPECT_NEAR(t.RES_THICKNESS_C_AVERAGE->read(), 100.0, 30.0);
  // The surface remembers the cancel (vertices 0 to 20 reached) until a
  // mapping runs to its end.
  EXPECT_EQ(s.thickness_data.cancelled_at, 21);
  surface_thickness_work::calc_thickness(s);
  EXPECT_EQ(s.thickness_data.cancelled_at, -1);
}

// A mapping that finds no memory for its results ends with an error and the
// surface's earlier values as they were; with the memory back it maps.
TEST_F(SurfaceMapping, RunningOutOfMemoryKeepsTheEarlierValues) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers map more address space than the limit leaves";
#endif
  if (!memory_child::in_child()) return memory_child::expect_passes();
  technique(thickness_offset);
  t.RES_THICKNESS_LINE->write(0.9);
  base_res_t::make_pending_writes_happen();
  surface_interp s;
  tube_mesh(s, geometry, {2, 5}, 22500, t.RES_XSCALE->read());
  const size_t n = size_t(s.mesh.n_points);
  s.thickness_data.cortical_thickness.assign(n, 7.5);
  s.thickness_data.fit_error.assign(n, 0.25);
  fake_hooks hooks;
  log_capture log;
  {
    address_space_limit limit(1u << 20);
    ASSERT_TRUE(limit.ok());
    EXPECT_EQ(surface_thickness_work::calc_thickness(s, &hooks), thickness_mapping_outcome::no_memory);
  }
  EXPECT_TRUE(log.has(wxLOG_Error, "Not enough memory to map thickness over the surface; its "
                                   "thickness values were kept as they were."));
  EXPECT_EQ(hooks.closed, 1);
  EXPECT_EQ(s.thickness_data.cortical_thickness, std::vector<double>(n, 7.5));
  EXPECT_EQ(s.thickness_data.fit_error, std::vector<double>(n, 0.25));
  EXPECT_TRUE(s.thickness_data.blur.empty());
  EXPECT_TRUE(s.thickness_data.density.empty());
  EXPECT_EQ(engine.held_options, nullptr);

  EXPECT_EQ(surface_thickness_work::calc_thickness(s, &hooks), thickness_mapping_outcome::mapped);
  ASSERT_EQ(s.thickness_data.cortical_thickness.size(), n);
  EXPECT_EQ(s.thickness_data.cortical_thickness[n / 3], 9.0);
  EXPECT_EQ(s.thickness_data.fit_error[n / 3], 1e-4);
}

// While the mapping yields, a second mapping and a re-measure are refused and
// a changed setting reaches only later mappings.
TEST_F(SurfaceMapping, NothingChangesUnderARunningMapping) {
  cbm_v2();
  surface_interp s, other;
  mesh(s);
  mesh(other);
  fake_hooks hooks;
  bool was_running = false;
  hooks.on_refresh = [&] {
    was_running = thickness_mapping_running();
    surface_thickness_work::calc_thickness(other);
    t.RES_THICKNESS_TYPE->write(thickness_offset);
    base_res_t::make_pending_writes_happen();
    engine.remeasure();
  };
  surface_thickness_work::calc_thickness(s, &hooks);
  EXPECT_TRUE(was_running);
  EXPECT_FALSE(thickness_mapping_running());
  EXPECT_TRUE(other.thickness_data.cortical_thickness.empty());
  for (size_t i = 0; i < 72; ++i)
    if (geometry.wall(theta(s, int32_t(i))) >= 1.0) {
      EXPECT_NEAR(s.thickness_data.cortical_thickness[i], geometry.wall(theta(s, int32_t(i))), 0.1) << i;
    }
}

TEST_F(SurfaceMapping, MissingPrerequisitesChangeNothing) {
  cbm_v2();
  surface_interp s;
  mesh(s, 8);
  s.thickness_data.fit_error.assign(size_t(s.mesh.n_points), 0.5);
  t.RES_POS_REC->write(false);
  base_res_t::make_pending_writes_happen();
  fake_hooks hooks;
  surface_thickness_work::calc_thickness(s, &hooks);
  EXPECT_EQ(hooks.opened, 0);
  EXPECT_TRUE(s.thickness_data.cortical_thickness.empty());
  EXPECT_EQ(s.thickness_data.fit_error, std::vector<double>(size_t(s.mesh.n_points), 0.5));
}

// Without the fit library a model-fit mapping said "The least-squares fit
// cannot run" once per vertex. It says so once, opens no progress, leaves
// the results as they were and reports why it stopped; so does an
// estimation, whose density fit needs the library too. A threshold
// technique needs no fit and maps as before.
TEST_F(SurfaceMapping, WithoutTheFitLibraryAModelFitSaysSoOnceAndChangesNothing) {
  struct soname_restored {
    ~soname_restored() { use_minpack_soname_for_test(""); }
  } restore;
  use_minpack_soname_for_test("libnv_no_such_minpack.so.0");
  struct row {
    const char* what;
    int32_t technique;
    bool estimate;
    thickness_mapping_outcome outcome;
  };
  const row rows[] = {
      {"CBM v2", thickness_cbm_v2, false, thickness_mapping_outcome::fit_unavailable},
      {"estimation", thickness_cbm_v2, true, thickness_mapping_outcome::fit_unavailable},
      {"auto threshold", thickness_auto_threshold, false, thickness_mapping_outcome::mapped},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    technique(r.technique);
    surface_interp s;
    mesh(s, 12);
    s.thickness_data.fit_error.assign(size_t(s.mesh.n_points), 0.5);
    fake_hooks hooks;
    thickness_estimation estimate;
    log_capture log;
    EXPECT_EQ(surface_thickness_work::calc_thickness(s, &hooks, r.estimate ? &estimate : nullptr), r.outcome);
    int said = 0;
    for (const auto& record : log.records())
      said += record.text.find("The least-squares fit cannot run. The MINPACK library "
                               "(libnv_no_such_minpack.so.0) could not be loaded") != std::string::npos;
    const bool refused = r.outcome == thickness_mapping_outcome::fit_unavailable;
    EXPECT_EQ(said, refused ? 1 : 0);
    EXPECT_EQ(hooks.opened, refused ? 0 : 1);
    if (refused) {
      EXPECT_TRUE(s.thickness_data.cortical_thickness.empty());
      EXPECT_EQ(s.thickness_data.fit_error, std::vector<double>(size_t(s.mesh.n_points), 0.5));
    } else {
      ASSERT_EQ(s.thickness_data.fit_error.size(), size_t(s.mesh.n_points));
      EXPECT_GT(std::count_if(s.thickness_data.fit_error.begin(), s.thickness_data.fit_error.end(),
                              [](double e) { return e != kNoValue; }),
                0);
    }
  }
}

// The profiles go beside the data file, one block per mapping: "NVLD", N and
// the profile count, then N doubles per vertex; nothing without a data file.
TEST_F(SurfaceMapping, ProfileDumpOncePerMappingBesideTheDataFile) {
  cbm_v2();
  t.RES_THICKNESS_OUTPUT_DATA->write(0);
  t.RES_ASCII_FILENAME->write(wxFileName(dir.path("scan.hm")));
  base_res_t::make_pending_writes_happen();
  surface_interp s;
  mesh(s, 6);
  const std::string dump = dir.path("scan_line_data.bin");
  for (int run = 1; run <= 2; ++run) {
    log_capture log;
    surface_thickness_work::calc_thickness(s);
    EXPECT_EQ(log.count(wxLOG_Message), 1);
    EXPECT_TRUE(log.has_text("Writing data to '" + dir.path("scan") + "_line_data.bin'."));
  }
  const std::string bytes = read_text(dump);
  const int32_t N = int32_t(std::ceil(1.8 / 0.0125 - 1e-9));  // line / half a pixel
  const size_t block = 12 + 12 * size_t(N) * 8;
  ASSERT_EQ(bytes.size(), 2 * block);
  for (size_t at : {size_t(0), block}) {
    int32_t head[2];
    EXPECT_EQ(bytes.substr(at, 4), "NVLD");
    std::memcpy(head, bytes.data() + at + 4, 8);
    EXPECT_EQ(head[0], N);
    EXPECT_EQ(head[1], 12);
  }
  // Without a data file name nothing is written or announced.
  t.RES_ASCII_FILENAME->write(wxFileName());
  base_res_t::make_pending_writes_happen();
  log_capture log;
  surface_thickness_work::calc_thickness(s);
  EXPECT_EQ(log.count(wxLOG_Message), 0);
  EXPECT_EQ(read_text(dump).size(), 2 * block);
}

TEST(SurfaceMappingHelpers, BlurAndConversionExamples) {
  EXPECT_DOUBLE_EQ(thickness_combined_fwhm(0.6, 0.1, 1e10), 0.1);
  EXPECT_NEAR(thickness_combined_fwhm(0.6, 0.1, 0.3), std::sqrt(0.64 * 0.01 + 0.36 * 0.09), 1e-12);
  EXPECT_NEAR(thickness_combined_fwhm(0.6, 0.1, 0.3), 0.1970, 5e-5);
  double in = -1, out = -1;
  // Every x equal: no slope can be found.
  EXPECT_FALSE(thickness_blur_regression(2 * 0.5, 2 * 0.04, 2, 2 * 0.5 * 0.04, 2 * 0.25, in, out));
  EXPECT_EQ(in, 0.0);
  EXPECT_EQ(out, 0.0);
  // y = 0.04 + 0.05 x at x = 0 and 1 (weights 1): in 0.2, out 0.3.
  EXPECT_TRUE(thickness_blur_regression(1, 0.04 + 0.09, 2, 0.09, 1, in, out));
  EXPECT_NEAR(in, 0.2, 1e-12);
  EXPECT_NEAR(out, 0.3, 1e-12);
  // An out-of-plane variance below a ninth of the in-plane one: in / 3.
  EXPECT_TRUE(thickness_blur_regression(1, 0.04 + 0.001, 2, 0.001, 1, in, out));
  EXPECT_NEAR(out, 0.2 / 3, 1e-12);

  surface_interp s;
  set_mesh(s, std::vector<surface_point>(3), {{0, 1, 2, 1}});
  s.thickness_data.fwhm_pending = true;
  s.thickness_data.cortical_thickness = {300, 300, 200};
  s.thickness_data.density = {400, 400, 1000};
  s.thickness_data.fit_error = {0.1, 1e10, 0.1};
  surface_thickness_work::convert_from_fwhm(s, 1000);
  EXPECT_FALSE(s.thickness_data.fwhm_pending);
  EXPECT_DOUBLE_EQ(s.thickness_data.cortical_thickness[0], 0.5);
  EXPECT_EQ(s.thickness_data.density[0], 1000);
  EXPECT_EQ(s.thickness_data.cortical_thickness[1], 300);  // not measured: untouched
  EXPECT_EQ(s.thickness_data.density[1], 400);
  // A background at the cortical density leaves the vertex without a value.
  EXPECT_EQ(s.thickness_data.fit_error[2], 1e10);
  EXPECT_EQ(s.thickness_data.cortical_thickness[2], 0.0);
  EXPECT_EQ(s.thickness_data.density[2], 0.0);

  double sum = -1, weight = -1;
  EXPECT_FALSE(surface_thickness_work::weighted_average({}, {1.0}, sum, weight));
  EXPECT_TRUE(surface_thickness_work::weighted_average({2, 4, 8, 16}, {1, 0.5, 1e10, 0}, sum, weight));
  EXPECT_DOUBLE_EQ(sum, 2 + 16);
  EXPECT_DOUBLE_EQ(weight, 1 + 4);
}

}  // namespace test_surface_mapping

namespace test_surface_mapping {

// The tube with noise of 100 density units, mapped at 480 vertices with CBM
// v2: on the thin side some fits come out with errors of several
// centimetres and more on a line of 1.8 cm. Such a fit is no measurement:
// its vertex has no value, counts as not measured and is left to the
// display's filling, while the plausible ones stay.
class NoisyTubeMapping : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(run_python(kData + "/make_tube_phantom.py", dir.path("tube.nii") + " --noise 100"));
    dicom_utility::reset_reader_state();
    ASSERT_TRUE(open_image_data(dir.path("tube.nii")));
  }
  thickness_scratch dir;
  console_data_io_ui ui;
  data_ui_scope scope{ui};
  headless_session session;
  resource_table_t& t = *resource_table;
  tube_geometry geometry;
};

TEST_F(NoisyTubeMapping, FitsWithAnErrorBeyondTheLineAreNotMeasured) {
  t.RES_THICKNESS_TYPE->write(thickness_cbm_v2);
  thickness_apply_technique(thickness_cbm_v2);
  t.RES_THICKNESS_GAUSS->write(0.04);
  base_res_t::make_pending_writes_happen();
  const double L = t.RES_THICKNESS_LINE->read();
  surface_interp s;
  tube_mesh(s, geometry, {1, 2, 3, 4, 5, 6}, 80, t.RES_XSCALE->read());
  surface_thickness_work::calc_thickness(s);
  const size_t n = size_t(s.mesh.n_points);
  ASSERT_EQ(s.thickness_data.fit_error.size(), n);
  int missing = 0;
  for (size_t i = 0; i < n; ++i) {
    const double e = s.thickness_data.fit_error[i];
    if (e == kNoValue) {
      ++missing;
      continue;
    }
    // Half the engine's two standard errors (cm) plus 0.005.
    EXPECT_TRUE(std::isfinite(e)) << i;
    EXPECT_LE(e, L / 2 + 0.005) << "vertex " << i << ": " << s.thickness_data.cortical_thickness[i] << " mm";
    EXPECT_TRUE(std::isfinite(s.thickness_data.cortical_thickness[i])) << i;
  }
  // Some vertices, not most, lose their value.
  EXPECT_GT(missing, 0);
  EXPECT_LT(missing, int(n) / 10);
  // The display shows them without a value by default, and fills them from
  // their measured neighbours when holes are filled.
  for (long smooth : {0L, 1L}) {
    t.RES_THICKNESS_SMOOTH->write(smooth);
    base_res_t::make_pending_writes_happen();
    s.select_display_data(0, nullptr, nullptr, nullptr);
    for (size_t i = 0; i < n; ++i) {
      if (s.thickness_data.fit_error[i] != kNoValue) continue;
      if (smooth == 0) {
        EXPECT_EQ(int(s.mesh.points[i].colour), 0) << i;
        EXPECT_EQ(s.thickness_data.smoothed_thickness[i], 0.0) << i;
      } else {
        EXPECT_NE(int(s.mesh.points[i].colour), 0) << i;
        EXPECT_GT(s.thickness_data.smoothed_thickness[i], 0.3) << i;
        EXPECT_LT(s.thickness_data.smoothed_thickness[i], 3.2) << i;
      }
    }
  }
}

// CBM v2 frees the cortical density for its last fit, starting from the
// profile's peak. On the noisy thin side that fit can run the density off
// to several times the 1500 of the wall and buy a wall far too thin with
// it; the blur correction never raises the peak to twice itself, so a
// density at or beyond twice the highest sample of the profile is no
// measurement, while most lines still measure.
TEST_F(NoisyTubeMapping, AFreedDensityBeyondTwiceTheProfilesPeakIsNoMeasurement) {
  t.RES_THICKNESS_TYPE->write(thickness_cbm_v2);
  thickness_apply_technique(thickness_cbm_v2);
  t.RES_THICKNESS_GAUSS->write(0.04);
  base_res_t::make_pending_writes_happen();
  thickness& engine = *t.RES_THICKNESS->read();
  int valid = 0, lines = 0;
  for (int32_t frame = 1; frame <= 6; ++frame)
    for (int k = 0; k < 80; ++k, ++lines) {
      const double th = 2 * kPi * k / 80;
      double p[3] = {geometry.cx + geometry.radius_px * std::cos(th), geometry.cy + geometry.radius_px * std::sin(th),
                     0.0};
      double d[3] = {std::cos(th), std::sin(th), 0.0}, nrm[3] = {0, 0, 0};
      engine.measure(frame, p, d, false, 0.0, nrm, kNoValue);
      if (!engine.valid || engine.thickness_error == kNoValue) continue;
      ++valid;
      ASSERT_TRUE(engine.sampled);
      double peak = -kNoValue;
      for (double v : engine.profile) peak = std::max(peak, v);
      EXPECT_LT(engine.cortical_density, 2 * peak)
          << "frame " << frame << " angle " << k << ": " << (engine.inner_edge - engine.outer_edge) * 10
          << " mm against " << geometry.wall(th) << " mm";
    }
  EXPECT_GT(valid, lines * 3 / 4);
}

// A vertex without a measurement has no value in any file of the saved
// set: every value file holds 0 and every error file 1e10 for it, whatever
// its fit left behind (a fit whose free density stayed undetermined used
// to keep its thickness, density and offsets beside an error of 1e10).
TEST_F(NoisyTubeMapping, VerticesWithoutAMeasurementHaveNoValueInTheSavedFiles) {
  t.RES_THICKNESS_TYPE->write(thickness_cbm_v2);
  thickness_apply_technique(thickness_cbm_v2);
  t.RES_THICKNESS_GAUSS->write(0.04);
  base_res_t::make_pending_writes_happen();
  surface_interp s;
  tube_mesh(s, geometry, {1, 2, 3, 4, 5, 6}, 80, t.RES_XSCALE->read());
  surface_thickness_work::calc_thickness(s);
  const size_t n = size_t(s.mesh.n_points);
  ASSERT_TRUE(surface_thickness_work::save_thickness(s, wxFileName(dir.path("set.ply")), true));
  // The files as they lie on disk: value files after their 256-byte header.
  auto doubles = [&](const std::string& suffix, bool header) {
    std::vector<double> v;
    wxFile f(dir.path("set" + suffix + ".bin"));
    if (!f.IsOpened()) return v;
    const wxFileOffset skip = header ? 256 : 0;
    if (f.Length() != skip + wxFileOffset(8 * n)) return v;
    v.resize(n);
    f.Seek(skip);
    f.Read(v.data(), 8 * n);
    return v;
  };
  const std::vector<double> err = doubles("_thick_err", false);
  ASSERT_EQ(err.size(), n);
  int missing = 0;
  for (double e : err) missing += e == kNoValue;
  ASSERT_GT(missing, 0);
  for (const char* suffix : {"_thick_dat", "_density_dat", "_surface_dat", "_blur_dat", "_trab_dat",
                             "_tissue_dat", "_joint_dat", "_pore_dat"}) {
    const std::vector<double> v = doubles(suffix, true);
    ASSERT_EQ(v.size(), n) << suffix;
    for (size_t k = 0; k < n; ++k)
      if (err[k] == kNoValue) {
        EXPECT_EQ(v[k], 0.0) << suffix << " vertex " << k;
      }
  }
  for (const char* suffix : {"_density_err", "_blur_err", "_trab_err", "_joint_err", "_pore_err"}) {
    const std::vector<double> v = doubles(suffix, false);
    ASSERT_EQ(v.size(), n) << suffix;
    for (size_t k = 0; k < n; ++k)
      if (err[k] == kNoValue) {
        EXPECT_EQ(v[k], kNoValue) << suffix << " vertex " << k;
      }
  }
}

}  // namespace test_surface_mapping
