// Volume rendering's decisions before drawing, without a display: the
// quality table with zoom and coarse mode, the slicing direction, the
// uniforms of a known view against numpy, and the slice polygons of the
// render box against brute force.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "render3d/volume_settings.h"
#include "render3d/volume_slices.h"

namespace {

// Checks the numbers volume rendering works out before it draws, from quality settings to slice
// polygons and window depth. Settings are chosen first, the slicing direction may then change
// them, and the shader values are computed from both, so the calls must keep that order. The
// shader values are compared with a Python script run as a child process, which needs
// /usr/bin/python3 with numpy. The slice tests build boxes in texture space, move their corners to
// eye space and compare the polygons with plain geometry. Crop and depth tests use hand-worked
// cases.
struct settings_case {
  const char* what;
  long quality;
  double zoom;
  bool lines, coarse;
  double paint_ms;
  double interpolation, skip, steps;
  int32_t pixel_step;
};

TEST(VolumeSettings, QualityZoomAndCoarseMode) {
  // Coarse mode compares the last paint with a target of 75 ms: 300 ms gives t = 4 and 1000 ms
  // gives 13.33. At quality 5 the skip goes from 0.5 to 2 in two doublings, each dividing t by
  // sqrt(2), so t = 2 and the pixel step is round(2^(2/3)) = round(1.59) = 2. Without a measured
  // time there is no t, and the pixel step is 4.
  const settings_case cases[] = {
      {"quality 7 at zoom 3 keeps full resolution", 7, 3.0, false, false, 0, 2, 0.5, 6, 1},
      {"quality 5 at zoom 3 halves the target", 5, 3.0, false, false, 0, 0, 0.5, 1, 2},
      {"lines drawn keep full resolution", 5, 3.0, true, false, 0, 0, 0.5, 1, 1},
      {"zoom 0.5 doubles skip and steps", 3, 0.5, false, false, 0, 0, 2, 4, 1},
      {"zoom 0.4 triples them", 5, 0.4, false, false, 0, 0, 1.5, 3, 1},
      {"unknown quality is the lowest row", 99, 1.0, false, false, 0, 0, 4, 6, 1},
      {"300 ms at quality 5", 5, 1.0, false, true, 300, 0, 2, 4, 2},
      {"no paint measured yet", 6, 1.0, false, true, 0, 0, 0.5, 1, 4},
      {"a quick paint changes nothing", 6, 1.0, false, true, 50, 2, 0.5, 1, 1},
      // t = 4 / 3 after the steps, / 1.8 after the cubic: below 1, so it stops.
      {"300 ms at quality 7 stops after the cubic", 7, 1.0, false, true, 300, 0, 0.5, 1, 1},
      // t = 13.33 / sqrt(2) = 9.43; round(9.43^(2/3)) = 4.
      {"1000 ms at quality 3", 3, 1.0, false, true, 1000, 0, 2, 4, 4},
      {"a very slow paint is capped at 6", 0, 1.0, false, true, 100000, 0, 4, 6, 6},
  };
  for (const settings_case& c : cases) {
    const volume_render_settings s = volume_settings(c.quality, c.zoom, c.lines, c.coarse, c.paint_ms);
    EXPECT_EQ(s.interpolation, c.interpolation) << c.what;
    EXPECT_DOUBLE_EQ(s.slice_skip, c.skip) << c.what;
    EXPECT_DOUBLE_EQ(s.slice_steps, c.steps) << c.what;
    EXPECT_EQ(s.pixel_step, c.pixel_step) << c.what;
  }
}

TEST(VolumeSettings, SlicingDirectionFollowsTheLight) {
  // volume_slicing_direction takes the settings by reference and may change them, so each case
  // starts from a fresh copy.
  volume_render_settings s = volume_quality_settings(5);
  volume_direction d = volume_slicing_direction(true, {0.0, 0.0, -1.0}, 1.0, s);
  EXPECT_TRUE(d.from_behind);
  EXPECT_EQ(d.light2.z, -1.0);
  EXPECT_NEAR(d.d.z, -1.0, 1e-12);
  EXPECT_DOUBLE_EQ(s.slice_skip, 0.5);

  // Light from the side: half-way between it and the view.
  s = volume_quality_settings(5);
  d = volume_slicing_direction(true, {1.0, 0.0, 0.0}, 1.0, s);
  EXPECT_FALSE(d.from_behind);
  // d is (0.5, 0, 1) divided by its length 1.118, which is (0.447, 0, 0.894).
  EXPECT_NEAR(d.d.x, 0.5 / std::sqrt(1.25), 1e-12);
  EXPECT_NEAR(d.d.z, 1.0 / std::sqrt(1.25), 1e-12);
  // The skip grows by 1 / d.z because slice spacing is measured along z: 0.559 x 0.894 is again
  // 0.5 along d.
  EXPECT_NEAR(s.slice_skip, 0.5 * std::sqrt(1.25), 1e-12);
  EXPECT_EQ(s.slice_steps, 1.0);  // round(1.118)

  // Without shadows or without a front light the view axis stays.
  for (bool shadows : {false, true}) {
    s = volume_quality_settings(5);
    // The light lies behind, so from_behind would be expected if either condition were ignored:
    // the first pass has a front light but no shadows, the second shadows but a front light of 0.
    d = volume_slicing_direction(shadows, {0.0, 0.6, -0.8}, shadows ? 0.0 : 1.0, s);
    EXPECT_EQ(d.d.z, 1.0);
    EXPECT_FALSE(d.from_behind);
    EXPECT_EQ(s.slice_skip, 0.5);
  }
}

// A rotation of angle a about the unit axis, with a translation.
matrix4_t rigid(vec3_t axis, double a, vec3_t t) {
  // The rotation formula below holds only for a unit axis.
  axis = vec3_normalise(axis);
  const double c = std::cos(a), s = std::sin(a), C = 1 - c, x = axis.x, y = axis.y, z = axis.z;
  matrix4_t m;
  const double r[3][3] = {{c + x * x * C, x * y * C - z * s, x * z * C + y * s},
                          {y * x * C + z * s, c + y * y * C, y * z * C - x * s},
                          {z * x * C - y * s, z * y * C + x * s, c + z * z * C}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m[4 * j + i] = r[i][j];
  // Column-major translation, applied after the rotation.
  m[12] = t.x, m[13] = t.y, m[14] = t.z, m[15] = 1.0;
  return m;
}

// Joins values with commas and no spaces, so that a list stays one word on the oracle's command
// line.
std::string join(const double* v, int n) {
  std::ostringstream s;
  // 17 significant digits bring a double back exactly when it is read again, so printing adds no
  // error to the comparison.
  s.precision(17);
  for (int i = 0; i < n; ++i) s << (i ? "," : "") << v[i];
  return s.str();
}

// Runs the script and reads lines of a name followed by its numbers. A script that fails to run is
// not reported here: the map just has too few names, which the caller must check.
std::map<std::string, std::vector<double>> run_oracle(const std::string& args) {
  std::map<std::string, std::vector<double>> out;
  // NV_RENDER3D_TESTS has to be a string literal, since it is joined to its neighbours at compile
  // time.
  const std::string command = "/usr/bin/python3 " NV_RENDER3D_TESTS "/volume_uniform_oracle.py " + args;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char line[4096];
  while (fgets(line, sizeof line, p)) {
    std::istringstream s(line);
    std::string name;
    s >> name;
    // Reading stops at the first word that is not a number; a name without numbers gets no entry
    // at all.
    double v;
    while (s >> v) out[name].push_back(v);
  }
  pclose(p);
  return out;
}

TEST(VolumeSettings, UniformsOfAKnownViewEqualNumpys) {
  struct view_case {
    long quality;
    bool shadows;
    vec3_t light;
    float front, back;
  };
  const view_case views[] = {
      {5, false, {0.0, 0.0, 1.0}, 0.7f, 0.2f},
      {6, true, {0.3, -0.4, 0.8660254037844386}, 0.8f, 0.3f},
      {3, true, {0.0, 0.6, -0.8}, 0.9f, 0.4f},  // from behind
      {7, true, {0.8, 0.0, -0.6}, 0.5f, 0.0f},
  };
  for (const view_case& c : views) {
    volume_shader_input in;
    in.geometry.w = 120, in.geometry.h = 90, in.geometry.f = 40;
    in.geometry.sx = 0.02, in.geometry.sy = 0.03, in.geometry.sz = 0.05;
    in.geometry.model = rigid({1.0, 2.0, 0.5}, 0.7, {0.3, -0.2, 1.1});
    in.modelview = rigid({-0.3, 1.0, 0.2}, 2.1, {0.1, 0.4, -12.0});
    in.reduction.m = 2, in.reduction.n = 3;
    // Arbitrary distinct values. The projection is not sent to the oracle; only its place in the
    // pointer list is checked below.
    for (int k = 0; k < 16; ++k) in.projection[k] = float(k) * 0.5f;
    in.front = c.front, in.back = c.back, in.specular = 0.25f, in.ambient = 0.15f;
    in.light = c.light;
    in.shadows = c.shadows;
    in.brightness = 40, in.gradient = 15, in.clarity = 30, in.wetness = 20, in.occlusion = 4;
    in.settings = volume_quality_settings(c.quality);
    // Must follow the line above, since it adjusts in.settings for the tilt of the slices. The
    // oracle is told only the quality and the light and has to arrive at the same adjusted values.
    in.direction = volume_slicing_direction(c.shadows, c.light, c.front, in.settings);
    in.corners = volume_box_corners(volume_box{{0.1, 0.2, 0.0}, {0.9, 0.7, 1.0}}, in.geometry.f);
    const volume_shader_values u = volume_shader_values_for(in);

    const double size[3] = {120, 90, 40}, voxel[3] = {0.02, 0.03, 0.05}, red[2] = {2, 3};
    double mv[16], md[16];
    for (int k = 0; k < 16; ++k) mv[k] = in.modelview[k], md[k] = in.geometry.model[k];
    // The front and back lights are floats widened to double, so the oracle gets the rounded value
    // the code used, not the decimal 0.7.
    const double light[3] = {c.light.x, c.light.y, c.light.z}, lighting[4] = {c.front, c.back, 0.25f, 0.15f};
    const double res[5] = {40, 15, 30, 20, 4}, shadows = c.shadows, quality = double(c.quality);
    // Corners 0 and 7 are diagonally opposite, so they describe the whole box.
    const double box[6] = {in.corners[0].x, in.corners[0].y, in.corners[0].z,
                           in.corners[7].x, in.corners[7].y, in.corners[7].z};
    const auto want = run_oracle("modelview=" + join(mv, 16) + " model=" + join(md, 16) + " size=" + join(size, 3) +
                                 " voxel=" + join(voxel, 3) + " reduction=" + join(red, 2) + " light=" +
                                 join(light, 3) + " lighting=" + join(lighting, 4) + " shadows=" + join(&shadows, 1) +
                                 " resources=" + join(res, 5) + " box=" + join(box, 6) + " quality=" +
                                 join(&quality, 1));
    // The 16 names in the table below plus spacing. It has to stop the test, because at() throws
    // for a name the script did not print.
    ASSERT_EQ(want.size(), 17u) << "numpy oracle did not run";
    const std::pair<const char*, const float*> got[] = {
        {"interpolation", &u.interpolation},   {"slice_skip", &u.slice_skip},
        {"slice_steps", &u.slice_steps},       {"lighting", u.lighting},
        {"light1_direction", u.light1_direction}, {"light2_direction", u.light2_direction},
        {"gradient_x", u.gradient_x},          {"gradient_y", u.gradient_y},
        {"gradient_z", u.gradient_z},          {"gradient_threshold", &u.gradient_threshold},
        {"gradient_clarity", &u.gradient_clarity}, {"wetness", &u.wetness},
        {"pz", u.pz},                          {"occlusion", &u.occlusion},
        {"front_planes", u.front_planes},      {"back_planes", u.back_planes},
    };
    for (const auto& g : got) {
      const std::vector<double>& w = want.at(g.first);
      // The oracle's length decides how many elements are compared. The tolerance is relative for
      // large values and absolute near zero: 1e-5 for 0, 1e-3 for 99.
      for (size_t k = 0; k < w.size(); ++k)
        EXPECT_NEAR(g.second[k], w[k], 1e-5 * (1.0 + std::fabs(w[k]))) << g.first << "[" << k << "] quality " << c.quality;
    }
    // Kept out of the table because it is a double and is held to a tighter tolerance; its sign
    // says that the slices run the other way, for a light from behind.
    EXPECT_NEAR(u.spacing, want.at("spacing")[0], 1e-12);
    EXPECT_EQ(u.spacing < 0, c.shadows && c.light.z < 0);
    // The order the programs take them in.
    const std::vector<const float*> p = u.pointers();
    // The programs take these by position, so the spot checks at 3, 13, 18 and 20 catch a value
    // inserted or moved before them. They compare addresses, which point into u.
    ASSERT_EQ(p.size(), 21u);
    EXPECT_EQ(p[3], u.proj_matrix);
    EXPECT_EQ(p[13], &u.no_shade_opaque);
    EXPECT_EQ(p[18], u.reslice_plane);
    EXPECT_EQ(p[20], u.landmark_radius);
  }
}

// ---- slices

std::array<vec3_t, 8> texture_box(const vec3_t& lo, const vec3_t& hi) {
  std::array<vec3_t, 8> c;
  for (int k = 0; k < 8; ++k) {
    // Corner k is 4 z + 2 x + y, each being 0 for low and 1 for high: k = 6 is high z, high x, low
    // y. The edge table further down depends on this numbering.
    const bool hx = k == 2 || k == 3 || k == 6 || k == 7, hy = k & 1, hz = k >= 4;
    c[k] = {hx ? hi.x : lo.x, hy ? hi.y : lo.y, hz ? hi.z : lo.z};
  }
  return c;
}

TEST(VolumeSlices, ABoxSeenAlongAnAxisGivesRectanglesOfItsCorners) {
  volume_geometry g;
  g.w = 64, g.h = 32, g.f = 16, g.sx = g.sy = 0.1, g.sz = 0.2;
  matrix4_identity(g.model);
  matrix4_t mv;
  matrix4_identity(mv);
  // Puts the box in front of an eye that looks along -z.
  mv[14] = -20.0;
  const vec3_t lo{0.25, 0.1, 0.2}, hi{0.75, 0.9, 0.8};
  const auto tex = texture_box(lo, hi);
  const auto eye = volume_eye_corners(g, mv, tex);
  const vec3_t d{0.0, 0.0, 1.0};
  const volume_slice_range r = volume_slice_range_of(eye, d);
  // The box is 0.6 x 16 x 0.2 = 1.92 deep in z, so a spacing of 0.05 gives about 38 slices.
  const std::vector<double> ts = volume_slice_parameters(r, 0.05, true);
  ASSERT_GT(ts.size(), 5u);
  for (double t : ts) {
    const auto poly = volume_slice_polygon(eye, tex, d, r, t);
    ASSERT_EQ(poly.size(), 4u) << t;
    int seen = 0;
    for (const volume_slice_point& p : poly) {
      EXPECT_NEAR(p.pos[2], t, 1e-4);
      const bool x_lo = std::fabs(p.tex[0] - lo.x) < 1e-6, x_hi = std::fabs(p.tex[0] - hi.x) < 1e-6;
      const bool y_lo = std::fabs(p.tex[1] - lo.y) < 1e-6, y_hi = std::fabs(p.tex[1] - hi.y) < 1e-6;
      ASSERT_TRUE((x_lo || x_hi) && (y_lo || y_hi)) << p.tex[0] << " " << p.tex[1];
      // One bit for each corner of the rectangle. Four points that set all four bits must be four
      // different corners, so a repeated corner would show.
      seen |= 1 << (2 * x_hi + y_hi);
    }
    EXPECT_EQ(seen, 15);  // all four corners
  }
}

// Projects p onto the line through a and b and clamps the parameter to the segment, so points
// beyond an end measure to that end. a and b must differ, or the division is by zero.
double segment_distance(const vec3_t& p, const vec3_t& a, const vec3_t& b) {
  const vec3_t ab = b - a;
  double u = vec3_dot(p - a, ab) / vec3_dot(ab, ab);
  u = std::max(0.0, std::min(1.0, u));
  return vec3_length(p - (a + u * ab));
}

TEST(VolumeSlices, ObliqueViewsGiveConvexPolygonsOnTheBoxEdges) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  // Each pair differs in one coordinate: the first four edges run along z, the next four along y,
  // the last four along x.
  const int edges[12][2] = {{0, 4}, {1, 5}, {2, 6}, {3, 7}, {0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3}, {4, 6}, {5, 7}};
  for (int trial = 0; trial < 30; ++trial) {
    volume_geometry g;
    g.w = 50 + trial, g.h = 40, g.f = 30, g.sx = 0.02, g.sy = 0.025, g.sz = 0.04;
    g.model = rigid({u(rng), u(rng), u(rng)}, 3 * u(rng), {u(rng), u(rng), u(rng)});
    const matrix4_t mv = rigid({u(rng), u(rng), u(rng)}, 3 * u(rng), {0.0, 0.0, -8.0});
    const auto tex = texture_box({0.1, 0.05, 0.2}, {0.8, 0.95, 0.9});
    const auto eye = volume_eye_corners(g, mv, tex);
    // The sideways parts stay within 0.6, so |d.z| is at least 1 / sqrt(1.72) = 0.76 and the
    // divisions by d.z are well away from zero.
    vec3_t d = vec3_normalise({0.6 * u(rng), 0.6 * u(rng), trial % 2 ? 1.0 : -1.0});
    const volume_slice_range r = volume_slice_range_of(eye, d);
    const double spacing = 0.03 + 0.02 * (trial % 3);
    const auto ts = volume_slice_parameters(r, spacing, trial % 2 == 0);

    // Slice count against the box's extent along d, by brute force.
    double lo = 1e30, hi = -1e30;
    for (const vec3_t& p : eye) lo = std::min(lo, vec3_dot(d, p)), hi = std::max(hi, vec3_dot(d, p));
    // The extent is measured along d but spacing along z, hence the division by |d.z|. One slice
    // of difference is allowed for where the first one falls.
    const double count = std::ceil((hi - lo) / std::fabs(d.z) / spacing);
    EXPECT_LE(std::fabs(double(ts.size()) - count), 1.0) << trial;

    matrix4_t mvm;
    // The product goes into the second argument: mvm = mv x model.
    matrix4_multiply(mv, mvm, g.model);
    for (double t : ts) {
      // t is the eye z at which the plane meets the line x = cx, y = cy, so the plane's distance
      // along d needs the x and y terms added back.
      const double plane = t * d.z + d.x * r.cx + d.y * r.cy;
      // Brute force: the edges the plane crosses.
      size_t crossed = 0;
      // An edge is crossed when its ends lie on different sides; a corner exactly on the plane
      // counts as below it.
      for (const auto& e : edges) crossed += (vec3_dot(d, eye[e[0]]) > plane) != (vec3_dot(d, eye[e[1]]) > plane);
      const auto poly = volume_slice_polygon(eye, tex, d, r, t);
      // Fewer than three crossings make no polygon, and the function must then return an empty
      // one.
      EXPECT_EQ(poly.size(), crossed < 3 ? 0 : crossed);
      for (size_t k = 0; k < poly.size(); ++k) {
        const vec3_t p{poly[k].pos[0], poly[k].pos[1], poly[k].pos[2]};
        EXPECT_NEAR(vec3_dot(d, p), plane, 1e-4);
        double nearest = 1e30;
        for (const auto& e : edges) nearest = std::min(nearest, segment_distance(p, eye[e[0]], eye[e[1]]));
        EXPECT_LT(nearest, 1e-4);
        // The texture coordinate names the same point.
        vec3_t back;
        // Goes from the texture coordinate back through model space to eye space, which catches
        // positions and texture coordinates that were interpolated differently.
        matrix4_transform_point(back, mvm, volume_texture_to_model(g, {poly[k].tex[0], poly[k].tex[1], poly[k].tex[2]}));
        EXPECT_LT(vec3_length(back - p), 1e-4);
        // Convex and in angle order: every turn the same way in x, y.
        const auto& a = poly[k].pos;
        const auto& b = poly[(k + 1) % poly.size()].pos;
        const auto& c = poly[(k + 2) % poly.size()].pos;
        // The z part of the cross product of two successive sides, positive for a
        // counter-clockwise turn. The modulo lets the last corners wrap to the first.
        const double turn = (b[0] - a[0]) * (c[1] - b[1]) - (b[1] - a[1]) * (c[0] - b[0]);
        EXPECT_GE(turn, -1e-6) << trial;
      }
    }
  }
}

TEST(VolumeSlices, PassesRunBetweenTheEndsAndTheBufferHoldsPositionsFirst) {
  volume_slice_range r;
  r.near_t = 1.0, r.far_t = -1.0;
  const auto down = volume_slice_parameters(r, -0.5, true);
  // A range of 2 at a spacing of 0.5 gives four slices, each in the middle of its step: the first
  // lies 0.25 inside the near end.
  EXPECT_EQ(down, (std::vector<double>{0.75, 0.25, -0.25, -0.75}));
  const auto up = volume_slice_parameters(r, 0.5, false);
  EXPECT_EQ(up, (std::vector<double>{-0.75, -0.25, 0.25, 0.75}));
  r.near_t = 0.1, r.far_t = 0.0;  // thinner than a spacing: still one slice
  EXPECT_EQ(volume_slice_parameters(r, 0.5, true).size(), 1u);
  // A spacing of zero has no slice count, so nothing may be returned.
  EXPECT_TRUE(volume_slice_parameters(r, 0.0, true).empty());

  std::vector<volume_slice_point> poly(3);
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < 3; ++i) poly[k].pos[i] = float(k * 3 + i), poly[k].tex[i] = float(100 + k * 3 + i);
  std::vector<float> buffer;
  volume_slice_buffer(poly, buffer);
  // All nine position floats come before the nine texture floats; they are not interleaved by
  // point.
  EXPECT_EQ(buffer, (std::vector<float>{0, 1, 2, 3, 4, 5, 6, 7, 8, 100, 101, 102, 103, 104, 105, 106, 107, 108}));
}

}  // namespace

namespace {

// Shader values of a render box, a reslice plane and a crop sphere, the
// rest left as made.
volume_shader_values crop_values(std::array<float, 3> lo, std::array<float, 3> hi, std::array<float, 4> plane,
                                 std::array<float, 3> centre, std::array<float, 3> radius) {
  volume_shader_values v;
  for (int k = 0; k < 3; ++k) {
    // Which of the two comes first follows the view; either order holds.
    v.front_planes[k] = k == 1 ? hi[k] : lo[k];
    // Swaps the ends along y only, so the crop test has to sort the two planes on each axis
    // separately.
    v.back_planes[k] = k == 1 ? lo[k] : hi[k];
    v.landmark[k] = centre[k];
    v.landmark_radius[k] = radius[k];
  }
  for (int k = 0; k < 4; ++k) v.reslice_plane[k] = plane[k];
  return v;
}

}  // namespace

// The slice programs test the box alone when the crops keep all of it: the
// program's neutral plane and sphere, and crops that lie beyond the box.
// Any crop that reaches into the box, or a sphere whose outside is kept,
// keeps the full test.
TEST(VolumeSettings, CropsKeepTheBoxOnlyWhenNoPlaneOrSphereReachesIntoIt) {
  const std::array<float, 3> whole_lo{0, 0, 0}, whole_hi{1, 1, 1}, mid{0.5f, 0.5f, 0.5f};
  // A point is kept when normal . p <= the fourth value; with a zero normal that is 0 <= 1
  // everywhere.
  const std::array<float, 4> no_plane{0, 0, 0, 1};
  const std::array<float, 3> neutral{100, 100, 100};
  struct crop_case {
    const char* what;
    std::array<float, 3> lo, hi;
    // The tilted plane reaches 3 x 0.577 = 1.731 at corner (1, 1, 1), more than its 1.6, so it
    // cuts that corner. A plane lying exactly on a face counts as reaching in.
    std::array<float, 4> plane;
    // From the centre of the whole box to a corner is sqrt(0.75) = 0.866, so radius 0.9 holds the
    // box and 0.86 does not. A negative radius keeps the outside.
    std::array<float, 3> centre, radius;
    bool keeps_box;
  } cases[] = {
      {"the neutral plane and sphere", whole_lo, whole_hi, no_plane, mid, neutral, true},
      {"a box cropped to a corner", {0.1f, 0.2f, 0.3f}, {0.4f, 0.5f, 0.6f}, no_plane, mid, neutral, true},
      {"a plane beyond the box", whole_lo, whole_hi, {1, 0, 0, 1.5f}, mid, neutral, true},
      {"a sphere holding the box", whole_lo, whole_hi, no_plane, mid, {0.9f, 0.9f, 0.9f}, true},
      {"a plane through the box", whole_lo, whole_hi, {1, 0, 0, 0.5f}, mid, neutral, false},
      {"a plane on the box's face", whole_lo, whole_hi, {1, 0, 0, 1}, mid, neutral, false},
      {"a tilted plane cutting a corner", whole_lo, whole_hi, {0.577f, 0.577f, 0.577f, 1.6f}, mid, neutral, false},
      {"a sphere within the box", whole_lo, whole_hi, no_plane, mid, {0.2f, 0.2f, 0.2f}, false},
      {"a sphere just short of a corner", whole_lo, whole_hi, no_plane, mid, {0.86f, 0.86f, 0.86f}, false},
      {"a sphere flat along z", whole_lo, whole_hi, no_plane, mid, {0.9f, 0.9f, 0.3f}, false},
      {"a sphere whose outside is kept", whole_lo, whole_hi, no_plane, mid, {-0.01f, -0.01f, -0.01f}, false},
      {"a sphere of no size", whole_lo, whole_hi, no_plane, mid, {0, 0, 0}, false},
  };
  for (const crop_case& c : cases)
    EXPECT_EQ(volume_crops_keep_box(crop_values(c.lo, c.hi, c.plane, c.centre, c.radius)), c.keeps_box) << c.what;
}

// The window depth just behind a box's corners, against the textbook depths
// of glOrtho and glFrustum: (-z - n) / (f - n) and f (-z - n) / (-z (f - n))
// for eye depth z; 1 where a corner lies behind the eye or the margin would
// pass the far plane.
TEST(VolumeSlices, DepthBehindTheBoxIsItsDeepestCornerWithAMargin) {
  const double n = 1.0, f = 10.0;
  // Column-major projections.
  const float ortho[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, float(-2 / (f - n)), 0, 0, 0, float(-(f + n) / (f - n)), 1};
  // Here the clip w is -z, so a corner at z = 0 has w = 0 and no finite depth, and one at z = 1
  // lies behind the eye.
  const float frustum[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, float(-(f + n) / (f - n)), -1, 0, 0, float(-2 * f * n / (f - n)), 0};
  auto box = [](double near_z, double far_z) {
    std::array<vec3_t, 8> c;
    // Bit 2 of k chooses near_z, so both depths occur and the deeper one must be found among the
    // eight corners.
    for (int k = 0; k < 8; ++k) c[k] = {k & 1 ? 0.5 : -0.5, k & 2 ? 0.3 : -0.2, k & 4 ? near_z : far_z};
    return c;
  };
  auto ortho_depth = [&](double z) { return (-z - n) / (f - n); };
  auto frustum_depth = [&](double z) { return f * (-z - n) / (-z * (f - n)); };
  struct {
    const char* name;
    const float* projection;
    // At z = -6 the orthographic depth is 5 / 9 = 0.5556, and at z = -5 the perspective one is 40
    // / 45 = 0.8889, both plus 1e-4. At -9.9995 the sum passes 1 and is held there.
    double near_z, far_z, want;
  } cases[] = {
      {"orthographic", ortho, -3.0, -6.0, ortho_depth(-6.0) + 1e-4},
      {"orthographic, near the far plane", ortho, -3.0, -9.9995, 1.0},
      {"perspective", frustum, -2.0, -5.0, frustum_depth(-5.0) + 1e-4},
      {"perspective, the box around the eye", frustum, 1.0, -5.0, 1.0},
      {"perspective, a corner on the eye's plane", frustum, 0.0, -5.0, 1.0},
  };
  // The tolerance of 1e-6 is far below the margin of 1e-4, so a missing margin would fail.
  for (const auto& c : cases)
    EXPECT_NEAR(volume_depth_behind(box(c.near_z, c.far_z), c.projection), c.want, 1e-6) << c.name;
}
