// Spine frame, per-level measures, Cobb angle, export table and reference
// points, against a numpy phantom and hand-computed cases.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include "medical/spine_measures.h"
#include "medical_support.h"

namespace {

struct phantom {
  landmarks marks;
  std::map<int, std::array<double, 4>> grid;
  std::map<int, std::array<double, 3>> truth;  // lateral, dorsal, axial position
  bool has_cobb = false;
  int upper = -1, lower = -1;
  double angle = 0.0;
  vec3_t point;
};

// Runs the numpy generator over the complete levels listed and reads its records.
phantom make_phantom(const std::string& levels, double bend) {
  scratch_dir dir;
  const std::string out = (dir.root() + "/spine.txt").ToStdString();
  const std::string cmd = "/usr/bin/python3 " NV_TEST_SCRIPTS "/spine_phantom.py '" + out + "' '" + levels + "' " +
                          std::to_string(bend);
  phantom p;
  if (std::system(cmd.c_str()) != 0) {
    ADD_FAILURE() << "the phantom generator failed: " << cmd;
    return p;
  }
  std::ifstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    char kind;
    s >> kind;
    if (kind == 'P') {
      int part, level;
      vec3_t q;
      s >> part >> level >> q.x >> q.y >> q.z;
      p.marks.set_spine_landmark(q, part, level);
    } else if (kind == 'G') {
      int i;
      s >> i;
      for (double& v : p.grid[i]) s >> v;
    } else if (kind == 'T') {
      int i;
      s >> i;
      for (double& v : p.truth[i]) s >> v;
    } else if (kind == 'C') {
      p.has_cobb = true;
      s >> p.upper >> p.lower >> p.angle >> p.point.x >> p.point.y >> p.point.z;
    }
  }
  return p;
}

spine_analysis analysed(const landmarks& marks, const std::vector<int>& rows = {}) {
  spine_analysis a;
  analyse_spine(spine_points::from(marks), rows, a);
  return a;
}

}  // namespace

TEST(SpineMeasures, GridOfAnObliqueFrameMatchesNumpyAndTheGeneratingOffsets) {
  const phantom p = make_phantom("", 0.0);
  ASSERT_EQ(p.grid.size(), 22u);
  const spine_analysis a = analysed(p.marks);
  ASSERT_TRUE(a.valid);
  EXPECT_EQ(a.lateral_text, "Using left/right references");
  EXPECT_EQ(a.axial_text, "Using centre reference");
  // The frame is orthonormal although the references' directions are not perpendicular.
  EXPECT_NEAR(vec3_dot(a.axial, a.lateral), 0.0, 1e-12);
  EXPECT_NEAR(vec3_length(a.dorsal), 1.0, 1e-12);
  for (int i = 0; i < SPINE_LEVELS; ++i) {
    EXPECT_TRUE(a.measured[i]);
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(a.measures[i][c], p.grid.at(i)[c], 1e-9) << "level " << i << " column " << c;
    // The offsets are those the phantom was built with.
    EXPECT_NEAR(a.measures[i][SPINE_LATERAL_OFFSET], p.truth.at(i)[0], 1e-9);
    EXPECT_NEAR(a.measures[i][SPINE_DORSAL_OFFSET], p.truth.at(i)[1], 1e-9);
  }
}

TEST(SpineMeasures, AutomaticAndManualCobbAngleOfALateralBend) {
  const phantom p = make_phantom("3,4,5,6,7,8,9,10,11,12", 12.0);
  ASSERT_TRUE(p.has_cobb);
  ASSERT_GT(p.upper, 3);
  ASSERT_LT(p.lower, 12);
  const spine_analysis a = analysed(p.marks);
  EXPECT_EQ(a.cobb_upper, p.upper);
  EXPECT_EQ(a.cobb_lower, p.lower);
  EXPECT_EQ(a.cobb_text, wxString::Format("Cobb angle is %.1f deg (auto)", p.angle));
  EXPECT_NEAR(a.cobb_point.x, p.point.x, 1e-9);
  EXPECT_NEAR(a.cobb_point.y, p.point.y, 1e-9);
  EXPECT_NEAR(a.cobb_point.z, p.point.z, 1e-9);

  // The same rows chosen by hand, in either order, give the same angle.
  for (const std::vector<int>& rows : {std::vector<int>{p.upper, p.lower}, std::vector<int>{p.lower, p.upper}}) {
    const spine_analysis m = analysed(p.marks, rows);
    EXPECT_EQ(m.cobb_text, wxString::Format("Cobb angle is %.1f deg (manual)", p.angle));
    EXPECT_EQ(m.cobb_upper, p.upper);
    EXPECT_EQ(m.cobb_lower, p.lower);
  }
  // Rows next to an incomplete level (3 borders 2) or at the table's ends are refused.
  for (const std::vector<int>& rows : {std::vector<int>{3, p.lower}, std::vector<int>{0, 21}}) {
    const spine_analysis m = analysed(p.marks, rows);
    EXPECT_EQ(m.cobb_text, wxString::Format("Cobb angle is %.1f deg (auto)", p.angle));
  }
}

TEST(SpineMeasures, CobbAngleNeedsSixLevelsAndDeviationsBesideTheEnds) {
  // Five complete levels: no automatic angle, and manual ends have no deviations.
  const phantom five = make_phantom("3,4,5,6,7", 12.0);
  EXPECT_EQ(analysed(five.marks).cobb_text, "Not able to calculate Cobb angle");
  const spine_analysis manual = analysed(five.marks, {4, 6});
  EXPECT_EQ(manual.cobb_text, "Not able to calculate Cobb angle");
  EXPECT_EQ(manual.cobb_upper, -1);
  // A straight run has no apex.
  landmarks flat;
  for (int level = 0; level < 8; ++level)
    for (int part = 0; part < 3; ++part)
      flat.set_spine_landmark({part - 1.0, part == 1 ? -1.0 : 0.0, 2.0 * level}, part, level);
  flat.set_spine_landmark({-1, 0, -1}, 0, -1);
  flat.set_spine_landmark({1, 0, -1}, 2, -1);
  flat.set_spine_landmark({0, 0, 30}, 1, -1);
  const spine_analysis a = analysed(flat);
  ASSERT_TRUE(a.valid);
  EXPECT_EQ(a.cobb_text, "Not able to calculate Cobb angle");
  // Level laminae with the spinous process on the centre line measure zero.
  for (int c = 0; c < 4; ++c) EXPECT_NEAR(a.measures[3][c], 0.0, 1e-12);
}

TEST(SpineMeasures, ReferencesFromVertebraeAndMissingReferences) {
  const phantom p = make_phantom("14,18", 0.0);  // T10 and L2, no reference row used below
  landmarks levels_only;
  for (const landmark_t& l : p.marks)
    if (l.level >= 0) levels_only.set_spine_landmark({l.x, l.y, l.z}, l.part, l.level);
  spine_analysis a = analysed(levels_only);
  EXPECT_TRUE(a.valid);
  EXPECT_EQ(a.lateral_text, "Using L2 as lateral and centre reference");
  EXPECT_EQ(a.axial_text, "Using T10 as axial reference");
  EXPECT_NEAR(a.measures[18][SPINE_LATERAL_OFFSET], 0.0, 1e-12);  // L2 is the centre

  // Left and right references only: the axial reference is the first complete level from C3.
  landmarks sides = levels_only;
  sides.set_spine_landmark({-3, 0, 0}, 0, -1);
  sides.set_spine_landmark({3, 0, 0}, 2, -1);
  a = analysed(sides);
  EXPECT_EQ(a.lateral_text, "Using left/right references");
  EXPECT_EQ(a.axial_text, "Using T10 as axial reference");

  // One complete level and no reference row: centre and axial point coincide.
  landmarks one;
  for (const landmark_t& l : levels_only)
    if (l.level == 14) one.set_spine_landmark({l.x, l.y, l.z}, l.part, l.level);
  a = analysed(one);
  EXPECT_FALSE(a.valid);

  // Nothing at all: both texts say what is missing; the grid is zero and the
  // previous Cobb text stays.
  spine_analysis previous = analysed(p.marks);
  previous.cobb_text = L"Cobb angle is 12.0 deg (auto)";
  analyse_spine(spine_points::from(landmarks()), {}, previous);
  EXPECT_FALSE(previous.valid);
  EXPECT_EQ(previous.lateral_text, "No left/right reference");
  EXPECT_EQ(previous.axial_text, "No centre reference");
  EXPECT_EQ(previous.cobb_text, "Cobb angle is 12.0 deg (auto)");
  for (int i = 0; i < SPINE_LEVELS; ++i) {
    EXPECT_FALSE(previous.measured[i]);
    for (double v : previous.measures[i]) EXPECT_EQ(v, 0.0);
  }
}

TEST(SpineMeasures, ExportTable) {
  landmarks marks;
  marks.set_spine_landmark({-1.5, 0.25, 0.0}, 0, -1);
  marks.set_spine_landmark({0.0, 0.25, 10.0}, 1, -1);
  marks.set_spine_landmark({1.5, 0.25, 0.0}, 2, -1);
  marks.set_spine_landmark({-1.0, 0.25, 2.0}, 0, 0);
  marks.set_spine_landmark({0.0, -0.75, 2.0}, 1, 0);
  marks.set_spine_landmark({1.0, 0.25, 2.0}, 2, 0);
  marks.set_spine_landmark({0.12345, 0.0, 4.0}, 1, 5);
  spine_analysis a = analysed(marks);
  const std::vector<wxString> lines = spine_export_lines(spine_points::from(marks), a);
  ASSERT_EQ(lines.size(), 24u);
  EXPECT_EQ(lines[0],
            "Vertebra, Left Lamina x (mm), Left Lamina y (mm), Left Lamina z (mm), Spinous Process x (mm), "
            "Spinous Process y (mm), Spinous Process z (mm), Right Lamina x (mm), Right Lamina y (mm), "
            "Right Lamina z (mm), Axial rotation (deg), Coronal rotation (deg), Lateral offset (mm), "
            "dorsal offset (mm), Valid?");
  EXPECT_EQ(lines[1],
            "Reference, -15.0000, 2.5000, 0.0000, 0.0000, 2.5000, 100.0000, 15.0000, 2.5000, 0.0000, "
            "0.0, 0.0, 0.0, 0.0, 1");
  // C3 is level with the references, centred, and its spinous process lies dorsal of its laminae.
  EXPECT_EQ(lines[2],
            "C3, -10.0000, 2.5000, 20.0000, 0.0000, -7.5000, 20.0000, 10.0000, 2.5000, 20.0000, "
            "0.0000, 0.0000, 0.0000, 0.0000, 1");
  EXPECT_EQ(lines[7], "T1, 0.0, 0.0, 0.0, 1.2345, 0.0000, 40.0000, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0");
  EXPECT_EQ(lines[23], "L5, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0");
}

TEST(SpineMeasures, ReferencePointsFromAReslicePlane) {
  // Up (0, 2, 0) is normalised; the horizontal axis is up x normal = (1, 0, 0).
  for (const auto& [width, half] : {std::pair{512, 2.56}, std::pair{511, 2.55}}) {
    const auto r = spine_reference_points({1, 2, 3}, {0, 0, 1}, {0, 2, 0}, width, 0.01);
    const vec3_t expected[3] = {{1 + half, 2, -2}, {1 - half, 2, 3}, {1 + half, 2, 8}};
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(r[k].x, expected[k].x, 1e-12) << width << " part " << k;
      EXPECT_NEAR(r[k].y, expected[k].y, 1e-12);
      EXPECT_NEAR(r[k].z, expected[k].z, 1e-12);
    }
  }
}
