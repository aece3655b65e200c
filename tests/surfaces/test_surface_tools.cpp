// nv_tool's surface subcommands on a data file written here: a sphere of
// radius 20 px drawn as object 2 on frames 1..7 of a stack of 9 frames
// 6 px (0.06 cm) apart, pixel size 0.01 cm.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "surface_test_support.h"
#include "sweep_recordings.h"

namespace test_surface_tools {

#ifdef NV_TOOL_PATH

constexpr double PI = 3.141592653589793;

struct tool_result {
  int status;
  std::string out, err;
};

class surface_tool : public ::testing::Test {
 protected:
  void SetUp() override {
    static int serial = 0;
    dir_ = std::filesystem::temp_directory_path() /
           ("nv_surface_tool_" + std::to_string(::getpid()) + "_" + std::to_string(serial++));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  std::string read(const std::string& name) const {
    std::ifstream f(path(name), std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  void write(const std::string& name, const std::string& text) const {
    std::ofstream(path(name), std::ios::binary) << text;
  }

  tool_result run(const std::string& args) const {
    const std::string cmd = std::string(NV_TOOL_PATH) + " " + args + " >'" + path("out.txt") +
                            "' 2>'" + path("err.txt") + "'";
    const int rc = std::system(cmd.c_str());
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, read("out.txt"), read("err.txt")};
  }

  // The sphere's stack with frame k at position at[k] (x, y, z in cm).
  void write_positions(const std::string& name, const std::vector<std::array<double, 3>>& at) const {
    surface_test::write_stack_file(path(name), int(at.size()), 0.06, surface_test::sphere_sections());
    std::string text = read(name);
    for (size_t k = 0; k < at.size(); ++k) {
      std::ostringstream in_place, moved;
      in_place << "IM " << 100 * k << " 0 0 " << 0.06 * double(k) << " 0 0 0\n";
      moved.precision(10);
      moved << "IM " << 100 * k << " " << at[k][0] << " " << at[k][1] << " " << at[k][2] << " 0 0 0\n";
      const size_t found = text.find(in_place.str());
      if (found == std::string::npos) ADD_FAILURE() << "no line " << in_place.str();
      else text.replace(found, in_place.str().size(), moved.str());
    }
    write(name, text);
  }
  static double volume_of(const std::string& out) {
    const size_t at = out.find("volume ");
    return at == std::string::npos ? 0.0 : std::atof(out.c_str() + at + 7);
  }

  void write_sphere_file() const {
    surface_test::write_stack_file(path("s.hm"), 9, 0.06, surface_test::sphere_sections());
  }

  std::filesystem::path dir_;
};

TEST_F(surface_tool, GridListsThePlanesWithTheirEndPlanes) {
  write_sphere_file();
  const tool_result r = run("surface-grid '" + path("s.hm") + "' 2");
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream lines(r.out);
  std::string line;
  std::vector<int> frames, layers;
  while (std::getline(lines, line)) {
    int k, frame, x0, y0, x1, y1, nx, ny, l;
    if (std::sscanf(line.c_str(), "plane %d frame %d box %d %d %d %d nodes %d %d layers %d", &k,
                    &frame, &x0, &y0, &x1, &y1, &nx, &ny, &l) == 9) {
      frames.push_back(frame);
      layers.push_back(l);
      EXPECT_EQ(x0 % 4, 0);
      EXPECT_EQ(x1 % 4, 0);  // even multiples of the step
    }
  }
  // Covered ends: empty planes on frames 0 and 8 (-1: no contours).
  EXPECT_EQ(frames, (std::vector<int>{-1, 1, 2, 3, 4, 5, 6, 7, -1}));
  // 6 px between frames at the default step 2: trunc(6/2 + 0.5) = 3 layers.
  EXPECT_EQ(layers, (std::vector<int>{1, 3, 3, 3, 3, 3, 3, 3, 3}));
  int layers_total = 0;
  ASSERT_EQ(std::sscanf(r.out.c_str(), "grid x0 %*d y0 %*d x1 %*d y1 %*d nx %*d ny %*d layers %d",
                        &layers_total), 1);
  EXPECT_EQ(layers_total, 2 + 8 * 3);
}

TEST_F(surface_tool, FieldRowsAndPeakOfOneFrame) {
  write_sphere_file();
  const tool_result r = run("surface-field '" + path("s.hm") + "' 2 4");
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream in(r.out);
  std::string word;
  int frame, x0, y0, w, h;
  in >> word >> word >> frame >> word >> x0 >> word >> y0 >> word >> w >> word >> h;
  ASSERT_EQ(frame, 4);
  std::vector<int> cells(size_t(w) * h);
  for (int& c : cells) in >> c;
  // The cell of pixel 49 has its centre 0.5 px from the centre of the circle of
  // radius 20: about 12 * 19.5 twelfths.
  const int centre = cells[size_t(49 - y0) * w + (49 - x0)];
  EXPECT_GE(centre, 12 * 19.5 - 12);
  EXPECT_LE(centre, 13 * 19.5 + 12);
  EXPECT_LT(cells[0], 0);
  int peaks = 0;
  in >> word >> peaks;
  ASSERT_EQ(word, "peaks");
  int inside = 0;
  for (int i = 0; i < peaks; ++i) {
    int x, y, v;
    in >> x >> y >> v;
    if (v > 0) {
      ++inside;
      EXPECT_NEAR(x, 49.5, 1.0);
      EXPECT_NEAR(y, 49.5, 1.0);
    }
  }
  EXPECT_EQ(inside, 1);
}

// The PLY is read back: a closed mesh once the cap rims' twin vertices are
// welded, and the volume printed is that of the stack of frusta through the
// seven sections (the end planes add the thin caps out to frames 0 and 8,
// under 1 %), within 3 %.
TEST_F(surface_tool, PlyOfTheRawMeshIsClosedWithTheSpheresVolume) {
  write_sphere_file();
  const tool_result r = run("surface-ply '" + path("s.hm") + "' 2 '" + path("s.ply") + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  double volume = 0;
  ASSERT_EQ(std::sscanf(r.out.c_str(), "points %*d triangles %*d volume %lf", &volume), 1);
  double frusta = 0;
  for (int f = 1; f < 7; ++f) {
    const double a = std::sqrt(400 - std::pow(6.0 * (f - 4), 2)),
                 b = std::sqrt(400 - std::pow(6.0 * (f - 3), 2));
    frusta += PI * 6 / 3 * (a * a + a * b + b * b);
  }
  frusta *= 1e-6;  // px^3 to cm^3
  EXPECT_NEAR(volume, frusta, 0.03 * frusta);

  std::istringstream ply(read("s.ply"));
  std::string line;
  int n_vertices = -1, n_faces = -1;
  while (std::getline(ply, line) && line != "end_header") {
    std::sscanf(line.c_str(), "element vertex %d", &n_vertices);
    std::sscanf(line.c_str(), "element face %d", &n_faces);
  }
  ASSERT_GT(n_vertices, 100);
  ASSERT_GT(n_faces, 100);
  std::vector<std::string> key(n_vertices);
  for (int i = 0; i < n_vertices; ++i) {
    double x, y, z;
    int type;
    ply >> x >> y >> z >> type;
    EXPECT_TRUE(type == 1 || type == 2 || type == 3);
    EXPECT_LE(std::hypot(x - 5.0, y - 5.0), 2.2);  // mm: radius 20 px = 2 mm
    key[i] = std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(z);
  }
  std::map<std::pair<std::string, std::string>, int> directed;
  for (int i = 0; i < n_faces; ++i) {
    int n, v[3];
    ply >> n >> v[0] >> v[1] >> v[2];
    ASSERT_EQ(n, 3);
    for (int k = 0; k < 3; ++k) ++directed[{key[v[k]], key[v[(k + 1) % 3]]}];
  }
  for (const auto& e : directed) {
    EXPECT_EQ(e.second, 1);
    EXPECT_EQ(directed.count({e.first.second, e.first.first}), 1u);
  }
}

// The surface as the Draw page builds it (default resolution, smoothing 1,
// ends covered), saved as the Draw page saves it (binary PLY in
// millimetres): vertex and face counts as the header says, every face a triangle of valid indices, every vertex within
// the sphere's reach, and the two volumes printed. The surface volume is
// the frusta's within 3 % (the covered ends add thin caps: about +1 %). The
// planimetry's smooth curve through the section areas follows the sphere:
// within 1 % of the spherical segment between the first and last section,
// pi (R^2 h - (z1^3 - z0^3) / 3) = pi (400 * 36 - 2 * 18^3 / 3) px^3.
TEST_F(surface_tool, SurfacePlyAndVolumes) {
  write_sphere_file();
  const tool_result r = run("surface '" + path("s.hm") + "' 2 '" + path("b.ply") + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  double volume = 0, planimetry = 0;
  ASSERT_EQ(std::sscanf(r.out.c_str(), "volume %lf\nplanimetry %lf", &volume, &planimetry), 2)
      << r.out;
  double frusta = 0;
  for (int f = 1; f < 7; ++f) {
    const double a = std::sqrt(400 - std::pow(6.0 * (f - 4), 2)),
                 b = std::sqrt(400 - std::pow(6.0 * (f - 3), 2));
    frusta += PI * 6 / 3 * (a * a + a * b + b * b);
  }
  frusta *= 1e-6;
  EXPECT_NEAR(volume, frusta, 0.03 * frusta);
  const double segment = PI * (400.0 * 36 - 2.0 * 18 * 18 * 18 / 3) * 1e-6;
  EXPECT_NEAR(planimetry, segment, 0.01 * segment);

  const std::string ply = read("b.ply");
  const size_t end = ply.find("end_header\n");
  ASSERT_NE(end, std::string::npos);
  int nv = 0, nf = 0;
  std::istringstream header(ply.substr(0, end));
  std::string line;
  while (std::getline(header, line)) {
    std::sscanf(line.c_str(), "element vertex %d", &nv);
    std::sscanf(line.c_str(), "element face %d", &nf);
  }
  EXPECT_NE(ply.find("format binary_little_endian 1.0\n"), std::string::npos);
  ASSERT_GT(nv, 100);
  const char* p = ply.data() + end + 11;
  // 27-byte vertex records: six floats, then the object's colour.
  ASSERT_EQ(ply.size() - (end + 11), size_t(nv) * 27 + size_t(nf) * 13);
  for (int i = 0; i < nv; ++i, p += 27) {
    float v[6];
    std::memcpy(v, p, sizeof v);
    EXPECT_LE(std::hypot(v[0] - 5.0f, v[1] - 5.0f), 2.2f);
    EXPECT_NEAR(std::sqrt(v[3] * v[3] + v[4] * v[4] + v[5] * v[5]), 1.0, 1e-5);
    EXPECT_EQ(std::memcmp(p + 24, ply.data() + end + 11 + 24, 3), 0);
  }
  for (int i = 0; i < nf; ++i, p += 13) {
    ASSERT_EQ(uint8_t(p[0]), 3);
    int32_t idx[3];
    std::memcpy(idx, p + 1, sizeof idx);
    for (int32_t k : idx) ASSERT_TRUE(k >= 0 && k < nv);
  }
}

TEST_F(surface_tool, RefusalsAndTheirExitStatus) {
  write_sphere_file();
  struct row {
    std::string args;
    int status;
    std::string message;
  };
  const std::vector<row> rows = {
      {"surface-ply '" + path("s.hm") + "' 3 '" + path("x.ply") + "'", 1, "fewer than two"},
      {"surface-grid '" + path("s.hm") + "' 201", 2, "usage"},
      {"surface-grid '" + path("s.hm") + "' two", 2, "usage"},
      {"surface-field '" + path("s.hm") + "' 2 0", 1, "no closed contours on frame 0"},
      {"surface-grid '" + path("missing.hm") + "' 2", 1, ""},
      {"surface '" + path("s.hm") + "' 0 '" + path("x.ply") + "'", 1, "cannot make a surface"},
      {"surface '" + path("s.hm") + "' 2", 2, "usage"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.args);
    const tool_result t = run(r.args);
    EXPECT_EQ(t.status, r.status) << t.err;
    EXPECT_NE(t.err.find(r.message), std::string::npos) << t.err;
  }
  EXPECT_FALSE(std::filesystem::exists(path("x.ply")));
}

// Contours the surface cannot be built from get one message naming the
// cause, and nothing is written: a coordinate that is not a number drops its
// line (exit 3), contours far beyond the grid or too large to raster are
// refused (exit 1) without the message for an object lacking contours, and
// so is a calibration that is not a number.
TEST_F(surface_tool, BadContoursGetOneMessageWithTheirCause) {
  using surface_test::circle;
  contour_t nan_disc = circle(50, 50, 10);
  nan_disc.vertices[5].x = std::nan("");
  contour_t far_disc = circle(40000, 50, 10);
  contour_t huge = circle(50, 50, 9000);
  struct row {
    const char* name;
    contour_t on_frame_5;
    int status;
    std::string message;
  };
  const row rows[] = {
      {"not a number", nan_disc, 3, "1 lines skipped, the first at line"},
      {"far away", far_disc, 1, "more than the interpolation grid can hold"},
      {"too large", huge, 1, "contours on frame 5 are too large to be rastered"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    auto contours = surface_test::sphere_sections();
    contours.emplace_back(5, r.on_frame_5);
    surface_test::write_stack_file(path("b.hm"), 9, 0.06, contours);
    const tool_result t = run("surface '" + path("b.hm") + "' 2 '" + path("b.ply") + "'");
    EXPECT_EQ(t.status, r.status) << t.err;
    EXPECT_NE(t.err.find(r.message), std::string::npos) << t.err;
    EXPECT_EQ(t.err.find("cannot make a surface"), std::string::npos) << t.err;
    EXPECT_EQ(t.out, "");
    EXPECT_FALSE(std::filesystem::exists(path("b.ply")));
  }
  // A calibration that is not a number places no plane anywhere.
  surface_test::write_stack_file(path("c.hm"), 9, 0.06, surface_test::sphere_sections(), 2,
                                 "RES_XTRANS nan\n");
  const tool_result t = run("surface '" + path("c.hm") + "' 2 '" + path("c.ply") + "'");
  EXPECT_EQ(t.status, 1) << t.err;
  EXPECT_NE(t.err.find("a frame position or the calibration is not a finite number"),
            std::string::npos)
      << t.err;
  EXPECT_EQ(t.err.find("interpolation grid can hold"), std::string::npos) << t.err;
  EXPECT_EQ(t.err.find("cannot make a surface"), std::string::npos) << t.err;
  EXPECT_FALSE(std::filesystem::exists(path("c.ply")));
}

// Contours of a sphere of radius 2 mm swept by a pass of frames turned 15
// degrees one way and its return turned the other way: the sections of the
// two passes cross inside the sphere, and the surface comes out not closed.
// The tool printed "volume 1e-05" with exit 0, and then the contours'
// planimetry as if they covered the sphere once. The return covers it a
// second time: the tool says so, gives no volume of either kind, writes
// the surface and exits 4. The single pass builds with its volume.
TEST_F(surface_tool, ASurfaceThatIsNotClosedGivesNoVolume) {
  const vec3_t centre{0.5, 0.5, 0.5};
  const double radius = 0.2;
  auto recording = [&](bool twice) {
    std::vector<std::pair<int, contour_t>> sections;
    std::vector<std::string> positions;
    int frame = 0;
    for (const double angle : {15.0, -15.0}) {
      if (angle < 0 && !twice) break;
      matrix4_t t;
      matrix4_from_position(t, 0, 0, 0, 0, angle, 0);
      const vec3_t ex{t[0], t[1], t[2]}, ey{t[4], t[5], t[6]}, n = vec3_cross(ex, ey);
      for (int k = 0; k <= 12; ++k, ++frame) {
        const double s = (angle > 0 ? k - 6 : 6 - k) * 0.03;  // the return runs back
        const vec3_t o = centre + n * s - ex * 0.5 - ey * 0.5;
        std::ostringstream im;
        im.precision(12);
        im << "IM " << 100 * frame << " " << o.x << " " << o.y << " " << o.z << " 0 " << angle << " 0\n";
        positions.push_back(im.str());
        sections.emplace_back(frame, surface_test::circle(50, 50, std::sqrt(radius * radius - s * s) / 0.01));
      }
    }
    surface_test::write_stack_file(path("p.hm"), frame, 0.06, sections);
    std::string text = read("p.hm");
    for (int f = 0; f < frame; ++f) {
      std::ostringstream in_place;
      in_place << "IM " << 100 * f << " 0 0 " << 0.06 * f << " 0 0 0\n";
      const size_t at = text.find(in_place.str());
      ASSERT_NE(at, std::string::npos) << in_place.str();
      text.replace(at, in_place.str().size(), positions[size_t(f)]);
    }
    write("p.hm", text);
  };
  recording(false);
  tool_result t = run("surface '" + path("p.hm") + "' 2 '" + path("p.ply") + "'");
  EXPECT_EQ(t.status, 0) << t.err;
  const double sphere = 4.0 / 3.0 * PI * radius * radius * radius;
  EXPECT_NEAR(volume_of(t.out), sphere, 0.15 * sphere) << t.out;
  EXPECT_EQ(t.err.find("not closed"), std::string::npos) << t.err;

  recording(true);
  std::filesystem::remove(path("p.ply"));
  t = run("surface '" + path("p.hm") + "' 2 '" + path("p.ply") + "'");
  EXPECT_EQ(t.status, 4) << t.err;
  EXPECT_EQ(t.out, "planimetry not measurable: the contours cover part of the object more than once\n");
  EXPECT_NE(t.err.find("The surface of Object 2 is not closed, so it encloses no volume that can be "
                       "measured.\nIts contours cover part of the object more than once"),
            std::string::npos)
      << t.err;
  EXPECT_NE(t.err.find("contains self-intersecting regions"), std::string::npos) << t.err;
  EXPECT_TRUE(std::filesystem::exists(path("p.ply")));
}

// A probe that turns straight back over a sphere of radius 2 mm with its
// return contoured: the frames stay parallel, so no planes cross, and the
// mesh came out closed with the two passes' volumes cancelling; the tool
// printed "volume 9.86e-06" and exited 0. A second straight pass after a
// jump back counted the sphere 1.75 times. Neither gives a volume now; one
// pass gives the sphere's.
TEST_F(surface_tool, ASweepThatTurnsBackGivesNoVolume) {
  const double radius = 0.2, sphere = 4.0 / 3.0 * PI * radius * radius * radius;
  struct row {
    const char* what;
    int passes;
    bool back;  // the second pass runs back, else forward again
    int status;
  };
  for (const row& r : {row{"one pass", 1, false, 0}, row{"straight turn-back", 2, true, 4},
                       row{"two straight passes", 2, false, 4}}) {
    SCOPED_TRACE(r.what);
    std::vector<double> z;
    for (int pass = 0; pass < r.passes; ++pass)
      for (int k = 0; k <= 12; ++k) z.push_back((pass > 0 && r.back ? 6 - k : k - 6) * 0.03);
    std::vector<std::pair<int, contour_t>> sections;
    for (size_t f = 0; f < z.size(); ++f)
      sections.emplace_back(int(f), surface_test::circle(50, 50, std::sqrt(radius * radius - z[f] * z[f]) / 0.01));
    surface_test::write_stack_file(path("p.hm"), int(z.size()), 0.06, sections);
    std::string text = read("p.hm");
    for (size_t f = 0; f < z.size(); ++f) {
      std::ostringstream in_place, moved;
      in_place << "IM " << 100 * f << " 0 0 " << 0.06 * double(f) << " 0 0 0\n";
      moved.precision(12);
      moved << "IM " << 100 * f << " 0 0 " << 0.5 + z[f] << " 0 0 0\n";
      const size_t at = text.find(in_place.str());
      ASSERT_NE(at, std::string::npos) << in_place.str();
      text.replace(at, in_place.str().size(), moved.str());
    }
    write("p.hm", text);
    std::filesystem::remove(path("p.ply"));
    const tool_result t = run("surface '" + path("p.hm") + "' 2 '" + path("p.ply") + "'");
    EXPECT_EQ(t.status, r.status) << t.err << t.out;
    EXPECT_TRUE(std::filesystem::exists(path("p.ply")));
    EXPECT_NE(t.out.find("planimetry "), std::string::npos) << t.out;
    if (r.status == 0) {
      EXPECT_NEAR(volume_of(t.out), sphere, 0.15 * sphere) << t.out;
      EXPECT_EQ(t.err.find("no volume that can be measured"), std::string::npos) << t.err;
    } else {
      EXPECT_EQ(t.out.find("volume"), std::string::npos) << t.out;
      EXPECT_NE(t.err.find("so it encloses no volume that can be measured"), std::string::npos) << t.err;
    }
  }
}

// Freehand recordings over a sphere of radius 5 mm, through the tool as a
// user runs it: a 2 s hold trembling by 1 mm and a turn-back of 2 mm at
// the far tip were refused ("winds round part of the object in both
// directions", exit 4) and are measured within 3 % of the truth, as are
// contours on a held first frame and on the last frame of a turn-back
// (which left the surface open, exit 4). A run back over half the sphere
// and on again gave a volume; it is refused as the double covers are. Where the
// contours cover the sphere twice the tool printed their planimetry as a
// volume: a cancelled sum for a return (about 1e-16), and nearly twice
// the sphere for two passes; it says now that there is none.
TEST_F(surface_tool, ARealisticSweepIsMeasuredAndADoubleCoverHasNoPlanimetry) {
  using namespace sweep_test;
  sweep_kind k;
  k.depth = k.lateral = 0.8;  // the sphere in the middle of frames of 160 x 160 pixels
  const ellipsoid sphere = object_at({0.5, 0.5, 0.5}, k);
  struct row {
    recording r;
    int status;
  };
  const std::vector<recording> doubles = double_covers(k, 5.0);
  // Contours on the first frame of a recording that holds it, and on the
  // last of one that turns back 2 mm at the far tip: not closed, exit 4.
  recording held{"first frame held 5 times", {}};
  sweep(held.frames, k, -2.5, 8.0, 0.5);
  held.frames.insert(held.frames.begin(), 5, held.frames.front());
  recording turned{"stops after turning back 2 mm", {}};
  sweep(turned.frames, k, -8.0, 4.0, 0.5);
  sweep(turned.frames, k, 4.0, 2.0, 0.4);
  const row rows[] = {{trembling_hold(k, 5.0, -0.6, 2.0, 1.0), 0},
                      {hesitation_at_tip(k, 5.0, 2.0), 0},
                      {held, 0},
                      {turned, 0},
                      {doubles[0], 4},
                      {doubles[1], 4},
                      {doubling_back(k, 5.0, 0.5, 0.5), 4}};
  for (const row& w : rows) {
    SCOPED_TRACE(w.r.name);
    const int frames = int(w.r.frames.size());
    std::ostringstream hm;
    hm.precision(12);
    hm << "RES_BUF_FRAMES " << frames
       << "\nRES_BUF_WIDTH 160\nRES_BUF_HEIGHT 160\nRES_POS_REC true\nRES_END_HEADER\n"
          "RES_XSCALE 0.01\nRES_YSCALE 0.01\nRES_BIN_IM_FILENAME p.qzi\n";
    for (int f = 0; f < frames; ++f) {
      const pose& p = w.r.frames[size_t(f)];
      hm << "IM " << 50000 * f << " " << p.x << " " << p.y << " " << p.z << " " << p.azimuth << " " << p.elevation
         << " " << p.roll << "\n";
    }
    for (int f = 0; f < frames; ++f) {
      contour_t c;
      if (!section(sphere, transform_of(w.r.frames[size_t(f)]), c)) continue;
      hm << "CONT 2 " << f << " 1";
      for (const vec2_t& v : c.vertices) hm << " " << v.x << " " << v.y;
      hm << "\n";
    }
    write("p.hm", hm.str());
    write("p.qzi", std::string(size_t(frames) * 160 * 160, '\x40'));
    const tool_result t = run("surface '" + path("p.hm") + "' 2 '" + path("p.ply") + "'");
    EXPECT_EQ(t.status, w.status) << t.err << t.out;
    if (w.status == 0) {
      const double truth = swept_volume(w.r, sphere);
      EXPECT_NEAR(volume_of(t.out), truth, 0.03 * truth) << t.out;
      double planimetry = 0;
      ASSERT_EQ(std::sscanf(t.out.c_str() + t.out.find("planimetry "), "planimetry %lf", &planimetry), 1) << t.out;
      EXPECT_NEAR(planimetry, truth, 0.03 * truth) << t.out;
    } else {
      EXPECT_EQ(t.out, "planimetry not measurable: the contours cover part of the object more than once\n");
      EXPECT_NE(t.err.find("winds round part of the object twice or both ways"), std::string::npos) << t.err;
    }
  }
}

// A frame far from its neighbours (a tracking glitch) made a grid of up to
// 10^10 node visits that ran for minutes without a word, or a surface
// reaching out to it. It is refused before tiling, with the reason printed
// once and naming the frame, whether it carries contours (frame 5, moved 41
// or 25 cm and turned, or 25 cm along the stack: a jump out of the sequence
// and back) or is the empty end plane that closes the surface (frame 8,
// which jumps away from its one neighbour); nothing is written. The same
// stack with the frame in its place still builds.
TEST_F(surface_tool, AFrameFarFromTheOthersIsRefusedByNameBeforeTiling) {
  struct row {
    int frame;
    std::string position;
    bool grid_too_large;  // else refused as a jump out of the sequence
  };
  const row rows[] = {
      {5, "0 41.3 37.4 40.3 40 40", false},
      {5, "0 17.7 17.98 40 40 40", false},
      {8, "0 17.7 18.16 40 40 40", false},
      // Moved 25 cm along the stack: a grid quick to tile, but a surface
      // that reached out to the frame and back, several times too large.
      {5, "0 0 25.3 0 0 0", false},
  };
  auto count = [](const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  };
  for (const row& r : rows) {
    SCOPED_TRACE("frame " + std::to_string(r.frame) + " at " + r.position);
    surface_test::write_stack_file(path("g.hm"), 9, 0.06, surface_test::sphere_sections());
    std::string text = read("g.hm");
    std::ostringstream in_place;
    in_place << "IM " << 100 * r.frame << " 0 0 " << 0.06 * r.frame << " 0 0 0\n";
    const size_t at = text.find(in_place.str());
    ASSERT_NE(at, std::string::npos) << text;
    text.replace(at, in_place.str().size(), "IM " + std::to_string(100 * r.frame) + " " + r.position + "\n");
    write("g.hm", text);
    const tool_result t = run("surface '" + path("g.hm") + "' 2 '" + path("g.ply") + "'");
    EXPECT_EQ(t.status, 1) << t.err;
    EXPECT_EQ(count(t.err, "more than the interpolation grid can hold"), r.grid_too_large ? 1 : 0) << t.err;
    EXPECT_EQ(count(t.err, "jumps away from the frames before and after it"), r.grid_too_large ? 0 : 1) << t.err;
    EXPECT_EQ(count(t.err, "Frame " + std::to_string(r.frame) +
                               " lies far from the other frames of the object: check its position, "
                               "or remove its contours."),
              1)
        << t.err;
    EXPECT_EQ(count(t.err, "Use a coarser surface resolution."), r.grid_too_large ? 1 : 0) << t.err;
    EXPECT_EQ(t.out, "");
    EXPECT_FALSE(std::filesystem::exists(path("g.ply")));
  }
  write_sphere_file();
  const tool_result t = run("surface '" + path("s.hm") + "' 2 '" + path("g.ply") + "'");
  EXPECT_EQ(t.status, 0) << t.err;
  EXPECT_EQ(t.out.rfind("volume ", 0), 0u) << t.out;
  EXPECT_TRUE(std::filesystem::exists(path("g.ply")));
}

// A glitch of the first or last frame of the stack (the empty end planes
// that close the surface) built with exit 0: a surface reaching metres out,
// its volume anywhere from 0 to several times the sphere's. Every frame of
// the stack, from the first to the last, moved 5, 25 or 40 cm along the
// stack or 25 cm sideways, is refused by name, and nothing is written.
TEST_F(surface_tool, AGlitchAtAnyFrameOfTheStackIsRefusedByName) {
  const std::vector<std::pair<std::string, std::array<double, 3>>> moves = {
      {"5 cm along", {0, 0, 5}}, {"25 cm along", {0, 0, 25}}, {"40 cm along", {0, 0, 40}}, {"25 cm sideways", {25, 0, 0}}};
  for (const int f : {0, 1, 4, 7, 8})
    for (const auto& m : moves) {
      SCOPED_TRACE("frame " + std::to_string(f) + " " + m.first);
      std::vector<std::array<double, 3>> at(9);
      for (int k = 0; k < 9; ++k) at[size_t(k)] = {0, 0, 0.06 * k};
      for (int i = 0; i < 3; ++i) at[size_t(f)][size_t(i)] += m.second[size_t(i)];
      write_positions("g.hm", at);
      std::filesystem::remove(path("g.ply"));
      const tool_result t = run("surface '" + path("g.hm") + "' 2 '" + path("g.ply") + "'");
      EXPECT_EQ(t.status, 1) << t.err;
      EXPECT_NE(t.err.find("jumps away from the frames before and after it"), std::string::npos) << t.err;
      EXPECT_NE(t.err.find("Frame " + std::to_string(f) + " lies far from the other frames of the object"),
                std::string::npos)
          << t.err;
      EXPECT_EQ(t.out, "");
      EXPECT_FALSE(std::filesystem::exists(path("g.ply")));
    }
}

// Sweeps a hand makes still build, with a volume within a quarter of what the
// same contours give on the regular stack (a glitch gave up to four times
// it): a probe that pauses and then flicks on, one that turns back at the
// ends, and long holds at the start and end.
TEST_F(surface_tool, RealisticSweepsStillBuild) {
  write_sphere_file();
  const tool_result regular = run("surface '" + path("s.hm") + "' 2 '" + path("s.ply") + "'");
  ASSERT_EQ(regular.status, 0) << regular.err;
  const double reference = volume_of(regular.out);
  ASSERT_GT(reference, 0.0) << regular.out;
  struct sweep {
    const char* what;
    double z[9];
  };
  const sweep sweeps[] = {
      {"pause, then a flick at the end", {0, 0.06, 0.12, 0.18, 0.24, 0.30, 0.36, 0.361, 1.2}},
      {"a flick, then a pause at the start", {-0.8, 0.06, 0.061, 0.12, 0.18, 0.24, 0.30, 0.36, 0.42}},
      {"turning back at both ends", {0.06, 0, 0.06, 0.12, 0.18, 0.24, 0.30, 0.36, 0.30}},
      {"long holds at both ends", {0.06, 0.06, 0.06, 0.12, 0.18, 0.24, 0.30, 0.36, 0.36}},
  };
  for (const sweep& w : sweeps) {
    SCOPED_TRACE(w.what);
    std::vector<std::array<double, 3>> at;
    for (double z : w.z) at.push_back({0, 0, z});
    write_positions("g.hm", at);
    std::filesystem::remove(path("g.ply"));
    const tool_result t = run("surface '" + path("g.hm") + "' 2 '" + path("g.ply") + "'");
    EXPECT_EQ(t.status, 0) << t.err;
    EXPECT_EQ(t.err.find("lies far"), std::string::npos) << t.err;
    EXPECT_NEAR(volume_of(t.out), reference, 0.25 * reference) << t.out;
    EXPECT_TRUE(std::filesystem::exists(path("g.ply")));
  }
}

#endif

}  // namespace test_surface_tools
