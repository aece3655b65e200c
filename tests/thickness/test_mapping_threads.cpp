// Mapping on several threads against the calling thread alone, on the noisy
// tube phantom (where fits succeed, fail and vary from vertex to vertex):
// the same arrays to the bit, the same saved files and profile dump byte
// for byte, the same density estimate; and a cancel leaves what it leaves
// on one thread.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <wx/filename.h>

#include "data/data_io_ui.h"
#include "data/file_menu.h"
#include "data/thread_cache.h"
#include "mapping_test_support.h"
#include "medical/dicom_utility.h"
#include "thickness/surface_mapping.h"
#include "thickness/surface_thickness_work.h"
#include "thickness/thickness.h"
#include "thickness/thickness_technique.h"
#include "thickness_data_support.h"

using namespace mapping_test;

namespace test_mapping_threads {

const std::string kData = NV_TEST_SCRIPTS;
constexpr double kNoValue = 1e10;
constexpr int kThreads = 4;

// Every per-vertex array of a surface, by name, as the bytes it holds.
std::vector<std::pair<std::string, std::string>> array_bytes(const surface_interp& s) {
  const surface_thickness_t& d = s.thickness_data;
  const std::pair<const char*, const std::vector<double>*> arrays[] = {
      {"thickness", &d.cortical_thickness}, {"smoothed", &d.smoothed_thickness},
      {"error", &d.fit_error},              {"density", &d.density},
      {"offset", &d.surface_offset},        {"segment", &d.segment_length},
      {"blur", &d.blur},                    {"blur error", &d.blur_error},
      {"endo", &d.endo_thickness},          {"endo error", &d.endo_error},
      {"outer gap", &d.outer_gap},          {"outer gap error", &d.outer_gap_error},
      {"inner gap", &d.inner_gap},          {"inner gap error", &d.inner_gap_error},
      {"inner density", &d.inner_density},  {"outer density", &d.outer_density},
      {"inner density error", &d.inner_density_error}};
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& a : arrays)
    out.push_back({a.first, std::string(reinterpret_cast<const char*>(a.second->data()),
                                         a.second->size() * sizeof(double))});
  out.push_back({"directions", std::string(reinterpret_cast<const char*>(d.directions.data()),
                                           d.directions.size() * sizeof(vec3_t))});
  return out;
}

std::string bytes_of(const double* v, size_t n) {
  return std::string(reinterpret_cast<const char*>(v), n * sizeof(double));
}

// The rows of the files of a saved set of n stored vertices, by suffix: the
// values after the 256-byte header of a value file (which names the time
// it was written), the whole of an error file.
std::vector<std::pair<std::string, std::string>> saved_rows(const std::string& stub, size_t n) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const char* suffix :
       {"_thick_dat", "_thick_err", "_density_dat", "_density_err", "_surface_dat", "_blur_dat",
        "_blur_err", "_endo_dat", "_endo_err", "_trab_dat", "_trab_err", "_tissue_dat", "_joint_dat",
        "_joint_err", "_pore_dat", "_pore_err"}) {
    if (!wxFileName::FileExists(stub + suffix + ".bin")) continue;
    const std::string bytes = read_text(stub + suffix + ".bin");
    const bool value_file = std::string(suffix).size() > 4 && std::string(suffix).substr(std::string(suffix).size() - 4) == "_dat";
    EXPECT_EQ(bytes.size(), (value_file ? 256 : 0) + 8 * n) << suffix;
    out.push_back({suffix, value_file && bytes.size() >= 256 ? bytes.substr(256) : bytes});
  }
  return out;
}

// Two lists of named byte strings are equal; a difference names the first
// entry and byte that differ.
void expect_same(const std::vector<std::pair<std::string, std::string>>& got,
                 const std::vector<std::pair<std::string, std::string>>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].first, want[i].first);
    const std::string &a = got[i].second, &b = want[i].second;
    EXPECT_EQ(a.size(), b.size()) << got[i].first;
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    EXPECT_TRUE(a == b) << got[i].first << " differs from byte " << at << " (double " << at / 8 << ")";
  }
}

class MappingThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(run_python(kData + "/make_tube_phantom.py", dir.path("tube.nii") + " --noise 100"));
    dicom_utility::reset_reader_state();
    ASSERT_TRUE(open_image_data(dir.path("tube.nii")));
    ASSERT_TRUE(resource_table->RES_POS_REC->read());
  }
  void technique(int32_t type) {
    t.RES_THICKNESS_TYPE->write(type);
    thickness_apply_technique(type);
    t.RES_THICKNESS_GAUSS->write(0.04);
    base_res_t::make_pending_writes_happen();
  }
  // Six rings of 80 vertices, one of them a duplicate and one without a
  // place (its nearest frame is the one before it).
  void mesh(surface_interp& s) {
    tube_mesh(s, geometry, {1, 2, 3, 4, 5, 6}, 80, t.RES_XSCALE->read());
    s.mesh.points[7].type = 2;
    s.mesh.points[205].x = std::numeric_limits<double>::quiet_NaN();
  }
  // A mapping of a fresh surface on `threads` threads, with the averages unset.
  void map(surface_interp& s, int threads, thickness_estimation* e = nullptr,
           thickness_mapping_hooks* hooks = nullptr) {
    t.RES_THICKNESS_C_AVERAGE->write(kNoValue);
    t.RES_THICKNESS_A_AVERAGE->write(kNoValue);
    base_res_t::make_pending_writes_happen();
    mesh(s);
    surface_thickness_work::calc_thickness(s, hooks, e, threads);
  }

  thickness_scratch dir;
  console_data_io_ui ui;
  data_ui_scope scope{ui};
  headless_session session;
  resource_table_t& t = *resource_table;
  tube_geometry geometry;
};

TEST_F(MappingThreads, ThreadsGiveTheOneThreadMapToTheBit) {
  struct mapping_case {
    const char* name;
    int32_t type;
    long direction;  // RES_THICKNESS_MAP_DIRECTION
    bool dump;       // the profiles beside a data file
  };
  const mapping_case cases[] = {
      {"cbm v2 along normals", thickness_cbm_v2, 0, false},
      {"endo cbm v2 along optimal directions with the dump", thickness_endo_cbm_v2, 2, true},
      {"auto threshold along smoothed directions", thickness_auto_threshold, 1, false},
  };
  for (const mapping_case& c : cases) {
    SCOPED_TRACE(c.name);
    technique(c.type);
    t.RES_THICKNESS_MAP_DIRECTION->write(c.direction);
    t.RES_THICKNESS_OUTPUT_DATA->write(c.dump ? 0 : -1);
    base_res_t::make_pending_writes_happen();
    surface_interp runs[2];
    double averages[2][2];
    std::vector<std::pair<std::string, std::string>> files[2];
    std::string dumps[2];
    for (int r = 0; r < 2; ++r) {
      const std::string stub = dir.path(std::string(c.name).substr(0, 3) + std::to_string(r));
      t.RES_ASCII_FILENAME->write(wxFileName(stub + ".hm"));
      base_res_t::make_pending_writes_happen();
      map(runs[r], r == 0 ? 1 : kThreads);
      averages[r][0] = t.RES_THICKNESS_C_AVERAGE->read();
      averages[r][1] = t.RES_THICKNESS_A_AVERAGE->read();
      ASSERT_TRUE(surface_thickness_work::save_thickness(runs[r], wxFileName(stub + ".ply"), false));
      files[r] = saved_rows(stub, size_t(runs[r].mesh.n_points) - 1);  // the duplicate is not stored
      if (c.dump) dumps[r] = read_text(stub + "_line_data.bin");
    }
    // A map worth comparing: most vertices measured, some not.
    const std::vector<double>& err = runs[0].thickness_data.fit_error;
    int measured = 0;
    for (double e : err) measured += e != kNoValue;
    EXPECT_GT(measured, int(err.size()) / 2);
    EXPECT_LT(measured, int(err.size()));
    EXPECT_EQ(runs[0].thickness_data.fit_error[7], kNoValue);  // the duplicate

    expect_same(array_bytes(runs[1]), array_bytes(runs[0]));
    EXPECT_EQ(bytes_of(averages[1], 2), bytes_of(averages[0], 2));
    ASSERT_GE(files[0].size(), 8u);
    expect_same(files[1], files[0]);
    if (c.dump) {
      const int32_t N = int32_t(std::ceil(1.8 / 0.0125 - 1e-9));
      // 479 vertices measured, the duplicate not.
      ASSERT_EQ(dumps[0].size(), 12 + 479 * size_t(N) * 8);
      EXPECT_TRUE(dumps[1] == dumps[0]);
    }
  }
  t.RES_THICKNESS_OUTPUT_DATA->write(-1);
  base_res_t::make_pending_writes_happen();
  // The runs above had their threads.
  EXPECT_GE(thread_cache::shared().threads(), kThreads - 1);
}

TEST_F(MappingThreads, ThreadsGiveTheOneThreadDensityEstimateToTheBit) {
  technique(thickness_fwhm);
  surface_interp runs[2];
  thickness_estimation estimates[2];
  for (int r = 0; r < 2; ++r) map(runs[r], r == 0 ? 1 : kThreads, &estimates[r]);
  const thickness_estimation &one = estimates[0], &many = estimates[1];
  ASSERT_GE(one.status, 1);
  ASSERT_LE(one.status, 3);
  expect_same(array_bytes(runs[1]), array_bytes(runs[0]));
  EXPECT_EQ(bytes_of(many.S, thickness_estimation::kBins), bytes_of(one.S, thickness_estimation::kBins));
  EXPECT_EQ(bytes_of(many.Q, thickness_estimation::kBins), bytes_of(one.Q, thickness_estimation::kBins));
  EXPECT_EQ(bytes_of(many.W, thickness_estimation::kBins), bytes_of(one.W, thickness_estimation::kBins));
  EXPECT_EQ(bytes_of(many.blur_sums, 5), bytes_of(one.blur_sums, 5));
  const double fit_one[4] = {one.real_density, one.background, one.blur, one.rms};
  const double fit_many[4] = {many.real_density, many.background, many.blur, many.rms};
  EXPECT_EQ(bytes_of(fit_many, 4), bytes_of(fit_one, 4));
}

// A cancel at point 100 of 480: the points up to it keep what the whole
// mapping gives them, the rest have no value, the averages cover the points
// measured and the engine is left empty, with one thread or several.
TEST_F(MappingThreads, CancelLeavesTheSameStateOnAnyNumberOfThreads) {
  for (bool estimating : {false, true}) {
    SCOPED_TRACE(estimating ? "estimation" : "mapping");
    technique(estimating ? thickness_fwhm : thickness_cbm_v2);
    surface_interp whole, runs[2];
    thickness_estimation estimates[3];
    map(whole, 1, estimating ? &estimates[2] : nullptr);
    fake_hooks hooks[2];
    double averages[2][2];
    for (int r = 0; r < 2; ++r) {
      hooks[r].cancel_at = 100;
      map(runs[r], r == 0 ? 1 : kThreads, estimating ? &estimates[r] : nullptr, &hooks[r]);
      averages[r][0] = t.RES_THICKNESS_C_AVERAGE->read();
      averages[r][1] = t.RES_THICKNESS_A_AVERAGE->read();
      EXPECT_EQ(hooks[r].closed, 1);
      EXPECT_EQ(hooks[r].last_value, 100);
      EXPECT_TRUE(hooks[r].last_message.StartsWith("Calculating thickness values close to point 100 of 480.\n"));
      EXPECT_FALSE(resource_table->RES_THICKNESS->read()->sampled);
    }
    EXPECT_EQ(hooks[1].updates, hooks[0].updates);
    EXPECT_EQ(hooks[1].last_message, hooks[0].last_message);
    expect_same(array_bytes(runs[1]), array_bytes(runs[0]));
    EXPECT_EQ(bytes_of(averages[1], 2), bytes_of(averages[0], 2));
    if (estimating) {
      EXPECT_EQ(bytes_of(estimates[1].W, thickness_estimation::kBins),
                bytes_of(estimates[0].W, thickness_estimation::kBins));
      EXPECT_EQ(bytes_of(estimates[1].blur_sums, 5), bytes_of(estimates[0].blur_sums, 5));
    } else {
      EXPECT_NE(averages[0][0], kNoValue);
    }
    const surface_thickness_t &got = runs[1].thickness_data, &all = whole.thickness_data;
    int measured = 0;
    for (size_t k = 0; k < 480; ++k) {
      if (k <= 100) {
        measured += got.fit_error[k] != kNoValue;
        EXPECT_EQ(bytes_of(&got.fit_error[k], 1), bytes_of(&all.fit_error[k], 1)) << k;
        EXPECT_EQ(bytes_of(&got.cortical_thickness[k], 1), bytes_of(&all.cortical_thickness[k], 1)) << k;
        EXPECT_EQ(bytes_of(&got.density[k], 1), bytes_of(&all.density[k], 1)) << k;
        continue;
      }
      EXPECT_EQ(got.cortical_thickness[k], 0.0) << k;
      EXPECT_EQ(got.fit_error[k], kNoValue) << k;
      EXPECT_EQ(got.density[k], 0.0) << k;
      EXPECT_EQ(got.blur_error[k], kNoValue) << k;
      EXPECT_EQ(got.inner_density_error[k], kNoValue) << k;
      EXPECT_EQ(got.outer_density[k], 0.0) << k;
    }
    EXPECT_GT(measured, 50);
  }
}

}  // namespace test_mapping_threads
