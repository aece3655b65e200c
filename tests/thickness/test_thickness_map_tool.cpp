// nv_tool thickness-map end to end: the tube phantom, a tube surface written
// as a PLY file in world millimetres, the CSV it writes and its failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "data/data_io_ui.h"
#include "data/file_menu.h"
#include "mapping_test_support.h"
#include "medical/dicom_utility.h"
#include "thickness/thickness.h"
#include "thickness/thickness_technique.h"
#include "thickness_data_support.h"

#ifdef NV_TOOL_PATH

using namespace mapping_test;

namespace test_thickness_map_tool {

const std::string kData = NV_TEST_SCRIPTS;

class ThicknessMapTool : public ::testing::Test {
 protected:
  void SetUp() override {
    nii = dir.path("tube.nii");
    ASSERT_TRUE(run_python(kData + "/make_tube_phantom.py", nii));
    dicom_utility::reset_reader_state();
    ASSERT_TRUE(open_image_data(nii));
    tube_mesh(s, geometry, {2, 5}, 36, resource_table->RES_XSCALE->read());
    std::ofstream(dir.path("cbm2.ini")) << "RES_THICKNESS_TYPE 4\nRES_THICKNESS_GAUSS 0.04\n";
  }
  // The surface as ASCII PLY, mm, with normals; face_shift moves the last
  // face's first index.
  void write_ply(const std::string& path, int face_shift = 0) {
    std::ofstream f(path);
    f << "ply\nformat ascii 1.0\nelement vertex " << s.mesh.n_points
      << "\nproperty float x\nproperty float y\nproperty float z\nproperty float nx\n"
         "property float ny\nproperty float nz\nelement face "
      << s.mesh.n_triangles << "\nproperty list uchar int vertex_indices\nend_header\n";
    f.precision(10);
    for (int32_t i = 0; i < s.mesh.n_points; ++i) {
      const surface_point& p = s.mesh.points[i];
      f << 10 * p.x << " " << 10 * p.y << " " << 10 * p.z << " " << p.nx << " " << p.ny << " "
        << p.nz << "\n";
    }
    for (int32_t j = 0; j < s.mesh.n_triangles; ++j) {
      const surface_triangle& t = s.mesh.triangles[j];
      f << "3 " << t.a + (j == s.mesh.n_triangles - 1 ? face_shift : 0) << " " << t.b << " " << t.c
        << "\n";
    }
  }
  int tool(const std::string& args, const std::string& env = "") {
    const std::string cmd = env + NV_TOOL_PATH + " thickness-map " + args + " >" +
                            dir.path("out.txt") + " 2>" + dir.path("err.txt");
    const int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  thickness_scratch dir;
  console_data_io_ui ui;
  data_ui_scope scope{ui};
  headless_session session;
  std::string nii;
  surface_interp s;
  tube_geometry geometry;
};

TEST_F(ThicknessMapTool, MapsTheTubeAndWritesOneRowPerVertex) {
  write_ply(dir.path("tube.ply"));
  const std::string csv = dir.path("map.csv");
  ASSERT_EQ(tool(nii + " " + dir.path("cbm2.ini") + " " + dir.path("tube.ply") + " " + csv), 0)
      << read_text(dir.path("err.txt"));
  EXPECT_NE(read_text(dir.path("out.txt")).find("vertices 72\n"), std::string::npos);
  std::istringstream rows(read_text(csv));
  std::string line;
  std::getline(rows, line);
  EXPECT_EQ(line, "vertex,thickness_mm,error_mm,density,offset_mm,blur_mm,inner_density,"
                  "outer_density,displayed,colour");
  int count = 0, checked = 0;
  // Both means, from the rows: every measured vertex alike, and each by the
  // inverse of its error squared.
  double plain = 0.0, weighted = 0.0, weights = 0.0;
  int measured = 0;
  std::vector<double> errors_mm;
  while (std::getline(rows, line)) {
    std::vector<double> v;
    std::istringstream cells(line);
    std::string cell;
    while (std::getline(cells, cell, ',')) v.push_back(std::strtod(cell.c_str(), nullptr));
    ASSERT_EQ(v.size(), 10u) << line;
    ASSERT_EQ(v[0], count);
    errors_mm.push_back(v[2]);
    if (v[2] != 1e10) {
      plain += v[1];
      ++measured;
      if (v[2] > 0) {
        weighted += v[1] / (v[2] * v[2]);
        weights += 1 / (v[2] * v[2]);
      }
    }
    const double wall = geometry.wall(2 * kPi * (count % 36) / 36);
    ++count;
    if (wall < 1.0) continue;
    ++checked;
    EXPECT_NEAR(v[1], wall, 0.1) << line;
    EXPECT_NEAR(v[3], 1500, 150) << line;
    // The default display: thickness on a 4 mm scale.
    EXPECT_EQ(v[9], std::floor(v[1] * 255 / 4)) << line;
  }
  EXPECT_EQ(count, 72);
  EXPECT_GT(checked, 36);
  ASSERT_GT(measured, 0);
  ASSERT_GT(weights, 0);
  const std::string out = read_text(dir.path("out.txt"));
  auto printed = [&](const std::string& name) {
    const size_t at = out.find("\n" + name + " ");
    return at == std::string::npos ? -1.0 : std::strtod(out.c_str() + at + name.size() + 2, nullptr);
  };
  EXPECT_NEAR(printed("plain_mean_thickness_mm"), plain / measured, 1e-5 * plain / measured) << out;
  EXPECT_NEAR(printed("weighted_mean_thickness_mm"), weighted / weights, 1e-5 * weighted / weights) << out;
  // The error column is in mm: one standard error plus 0.05 mm, from the
  // engine's two standard errors in cm measured here at the same points (a
  // rounding of the PLY's coordinates apart). It was written in cm.
  resource_table->RES_THICKNESS_TYPE->write(thickness_cbm_v2);
  thickness_apply_technique(thickness_cbm_v2);
  resource_table->RES_THICKNESS_GAUSS->write(0.04);
  base_res_t::make_pending_writes_happen();
  thickness& engine = *resource_table->RES_THICKNESS->read();
  for (const int i : {0, 9, 18, 27}) {
    const double th = 2 * kPi * i / 36;
    double p[3] = {geometry.cx + geometry.radius_px * std::cos(th),
                   geometry.cy + geometry.radius_px * std::sin(th), 0.0};
    double d[3] = {std::cos(th), std::sin(th), 0.0}, normal[3] = {0, 0, 0};
    engine.measure(2, p, d, false, 0.0, normal, 1e10);
    ASSERT_TRUE(engine.valid) << i;
    const double expected_mm = (engine.thickness_error * 0.5 + 0.005) * 10.0;
    EXPECT_NEAR(errors_mm[size_t(i)], expected_mm, 0.02 * expected_mm) << "vertex " << i;
  }
}

// A tube surface capped at its first and last labelled slice, as a bone
// segmented from a label volume is: the caps' lines run along the marrow and
// the cortex and out of the volume, where no wall lies. Their fits set the
// outer or inner level where no sample holds it (down to -5e9) and were
// saved as measured, 6-15 mm thick, raising the printed mean. Now every cap
// vertex is a failed measurement, with the density free or given, and the
// side wall keeps the analytic wall: within 0.02 mm with the density given,
// 0.1 mm where the wall is 1 mm or more with it free.
// The tube as a DICOM series whose file names are out of slice order maps as
// the same series named in slice order does: the tool, like `thickness` and
// `convert`, sorts the frames by their places.
TEST_F(ThicknessMapTool, ASeriesNamedOutOfSliceOrderMapsAsTheSameSeriesInOrder) {
  write_ply(dir.path("tube.ply"));
  std::string maps[2];
  const char* const order[2] = {"", " shuffled"};
  for (int k = 0; k < 2; ++k) {
    const std::string folder = dir.path(k ? "shuffled" : "in_order");
    ASSERT_TRUE(run_python(kData + "/nifti_to_dicom_series.py", nii + " " + folder + order[k]));
    const std::string csv = dir.path("map" + std::to_string(k) + ".csv");
    ASSERT_EQ(tool(folder + " " + dir.path("cbm2.ini") + " " + dir.path("tube.ply") + " " + csv), 0)
        << order[k] << read_text(dir.path("err.txt"));
    EXPECT_EQ(read_text(dir.path("err.txt")).find("spac"), std::string::npos) << read_text(dir.path("err.txt"));
    maps[k] = read_text(csv);
  }
  EXPECT_FALSE(maps[0].empty());
  EXPECT_EQ(maps[1], maps[0]);
}

TEST_F(ThicknessMapTool, CapsOfATubeFindNoWallAndLeaveTheSideWallAsItWas) {
  constexpr int kSegments = 36, kFirst = 1, kLast = 6;
  const double xscale = resource_table->RES_XSCALE->read();
  tube_mesh(s, geometry, {1, 2, 3, 4, 5, 6}, kSegments, xscale);
  std::vector<surface_point> points(s.mesh.points, s.mesh.points + s.mesh.n_points);
  const std::vector<surface_triangle> triangles(s.mesh.triangles, s.mesh.triangles + s.mesh.n_triangles);
  const size_t side = points.size();
  auto world = [&](int frame, double x_px, double y_px) {
    matrix4_t P, F;
    matrix4_from_position_t(P, *frame_store->positions[size_t(frame)]);
    matrix4_multiply(P, F, s.calibration);
    vec3_t w;
    matrix4_transform_point(w, F, vec3_t{x_px * xscale, y_px * xscale, 0.0});
    return w;
  };
  const vec3_t axis = world(kLast, geometry.cx, geometry.cy) - world(kFirst, geometry.cx, geometry.cy);
  const vec3_t up = axis * (1.0 / vec3_length(axis));
  // Each cap: rings from the axis out to just inside the outer surface,
  // across the marrow and the cortex, about one vertex every 8 pixels.
  for (const int frame : {kFirst, kLast})
    for (const double r : {0.0, 8.0, 16.0, 24.0, 32.0, 40.0, 44.0, 46.0}) {
      const int n = std::max(1, int(2 * kPi * r / 8));
      for (int k = 0; k < n; ++k) {
        const double th = 2 * kPi * k / n;
        const vec3_t w = world(frame, geometry.cx + r * std::cos(th), geometry.cy + r * std::sin(th));
        const vec3_t out = frame == kFirst ? up * -1.0 : up;
        points.push_back(vertex(w.x, w.y, w.z, out.x, out.y, out.z));
      }
    }
  set_mesh(s, points, triangles);
  write_ply(dir.path("capped.ply"));
  std::ofstream(dir.path("given.ini")) << "RES_THICKNESS_TYPE 4\nRES_THICKNESS_GAUSS 0.04\nRES_THICKNESS_B 1500\n";
  struct setting {
    const char* ini;
    double tolerance, thinnest;  // for the side wall: mm, and the thinnest wall checked
  };
  for (const setting& set : {setting{"given.ini", 0.02, 0.0}, setting{"cbm2.ini", 0.1, 1.0}}) {
    SCOPED_TRACE(set.ini);
    const std::string csv = dir.path("capped.csv");
    ASSERT_EQ(tool(nii + " " + dir.path(set.ini) + " " + dir.path("capped.ply") + " " + csv), 0)
        << read_text(dir.path("err.txt"));
    std::istringstream rows(read_text(csv));
    std::string line;
    std::getline(rows, line);
    size_t i = 0;
    double sum = 0.0;
    int measured = 0;
    while (std::getline(rows, line)) {
      std::vector<double> v;
      std::istringstream cells(line);
      std::string cell;
      while (std::getline(cells, cell, ',')) v.push_back(std::strtod(cell.c_str(), nullptr));
      ASSERT_EQ(v.size(), 10u) << line;
      const bool has_value = v[2] != 1e10;
      if (has_value) {
        sum += v[1];
        ++measured;
      }
      if (i >= side) {
        EXPECT_FALSE(has_value) << "cap vertex: " << line;
        EXPECT_EQ(v[1], 0.0) << line;
      } else {
        const double wall = geometry.wall(2 * kPi * double(i % kSegments) / kSegments);
        if (wall >= set.thinnest) {
          EXPECT_TRUE(has_value) << line;
          EXPECT_NEAR(v[1], wall, set.tolerance) << line;
        }
      }
      ++i;
    }
    EXPECT_EQ(i, points.size());
    ASSERT_GT(measured, 0);
    const std::string out = read_text(dir.path("out.txt"));
    EXPECT_NE(out.find("measured " + std::to_string(measured) + "\n"), std::string::npos) << out;
    const size_t at = out.find("plain_mean_thickness_mm ");
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_NEAR(std::strtod(out.c_str() + at + 24, nullptr), sum / measured, 1e-5 * sum / measured);
  }
}

// Without MINPACK the tool printed "The least-squares fit cannot run" once
// per vertex and exited 0 with a CSV of empty rows. It says so once, exits
// as a failed run and leaves the CSV as it was; a threshold technique, which
// fits nothing, still maps.
TEST_F(ThicknessMapTool, WithoutTheFitLibraryItSaysSoOnceAndStops) {
  write_ply(dir.path("tube.ply"));
  const std::string csv = dir.path("map.csv");
  std::ofstream(csv) << "old\n";
  std::ofstream(dir.path("threshold.ini")) << "RES_THICKNESS_TYPE 1\n";
  const std::string env = without_minpack_env(dir);
  EXPECT_EQ(tool(nii + " " + dir.path("cbm2.ini") + " " + dir.path("tube.ply") + " " + csv, env), 1);
  const std::string err = read_text(dir.path("err.txt"));
  EXPECT_EQ(occurrences(err, "The least-squares fit cannot run. The MINPACK library (" NV_CMINPACK_SONAME
                             ") could not be loaded"),
            1)
      << err;
  EXPECT_EQ(read_text(csv), "old\n");
  EXPECT_EQ(tool(nii + " " + dir.path("threshold.ini") + " " + dir.path("tube.ply") + " " + csv, env), 0)
      << read_text(dir.path("err.txt"));
  EXPECT_EQ(occurrences(read_text(dir.path("err.txt")), "cannot run"), 0);
  EXPECT_NE(read_text(csv).find("vertex,thickness_mm,error_mm,"), std::string::npos);
}

TEST_F(ThicknessMapTool, FailuresLeaveTheOutputAsItWas) {
  write_ply(dir.path("bad.ply"), 1000);
  const std::string csv = dir.path("keep.csv");
  std::ofstream(csv) << "old\n";
  const std::string ini = dir.path("cbm2.ini");
  struct row {
    std::string args, message;
    int status;
  };
  const row rows[] = {
      {nii + " " + ini + " " + dir.path("bad.ply") + " " + csv, "names a vertex the file does not have", 1},
      {nii + " " + ini + " " + dir.path("absent.ply") + " " + csv, "absent.ply", 1},
      {nii + " " + ini + " " + dir.path("bad.ply"), "usage", 2},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.args);
    EXPECT_EQ(tool(r.args), r.status);
    EXPECT_NE(read_text(dir.path("err.txt")).find(r.message), std::string::npos)
        << read_text(dir.path("err.txt"));
    EXPECT_EQ(read_text(csv), "old\n");
  }
}

// A surface too large for the memory left ended the tool on an uncaught
// bad_alloc: here a binary PLY of 50 million vertices (a sparse file of
// zeros but for its one face), whose points take 2.8 GB, under a 1.5 GB
// address-space limit. It says so and exits 1, the CSV as it was.
TEST_F(ThicknessMapTool, ASurfaceTooLargeForMemorySaysSoAndExits1) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers map more address space than the limit leaves";
#endif
  const std::string ply = dir.path("large.ply");
  const int64_t vertices = 50000000;
  {
    std::ofstream f(ply, std::ios::binary);
    f << "ply\nformat binary_little_endian 1.0\nelement vertex " << vertices
      << "\nproperty float x\nproperty float y\nproperty float z\nelement face 1\n"
         "property list uchar int vertex_indices\nend_header\n";
    f.seekp(vertices * 12, std::ios::cur);
    const unsigned char face[13] = {3, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0};
    f.write(reinterpret_cast<const char*>(face), sizeof face);
  }
  const std::string csv = dir.path("keep.csv");
  std::ofstream(csv) << "old\n";
  const std::string args = nii + " " + dir.path("cbm2.ini") + " " + ply + " " + csv;
  EXPECT_EQ(tool(args, "ulimit -v 1500000; "), 1) << read_text(dir.path("err.txt"));
  EXPECT_EQ(read_text(dir.path("err.txt")),
            "Not enough memory to read the surface '" + ply + "'; nothing was written.\n");
  EXPECT_EQ(read_text(csv), "old\n");
}

}  // namespace test_thickness_map_tool

#endif
