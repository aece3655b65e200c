// The plane sequence and its grid: boxes, layers, grid size and crossing
// lines against values worked out by hand (the working is in the comments).
#include <gtest/gtest.h>

#include <cmath>
#include <list>
#include <map>
#include <random>
#include <string>

#include "common/log_capture.h"
#include "surface_test_support.h"

using namespace surface_test;

namespace {

constexpr double SQRT2 = 1.4142135623730951;

struct box_t {
  int x0, y0, x1, y1, nx, ny, layers;
};

// A surface whose planes carry raster boxes set by hand (no contours needed).
struct grid_fixture {
  std::list<frame_contours_t> entries;
  surface_interp s;

  grid_fixture(double z_scale, int step) {
    s.x_scale = s.y_scale = 0.01;
    s.z_scale = z_scale;
    s.step = step;
  }
  void add(const matrix4_t& t, int x0, int y0, int w, int h) {
    entries.emplace_back();
    frame_contours_t& e = entries.back();
    e.box_x = x0, e.box_y = y0, e.box_width = w, e.box_height = h;
    interp_plane_t p;
    p.transform = t;
    p.contours = &e;
    p.field = PLANE_FIELD_PENDING;
    s.planes.push_back(p);
    s.plane_count = int32_t(s.planes.size());
  }
  void add_empty(const matrix4_t& t) {
    interp_plane_t p;
    p.transform = t;
    s.planes.push_back(p);
    s.plane_count = int32_t(s.planes.size());
  }
};

void expect_box(const interp_plane_t& p, const box_t& b) {
  EXPECT_EQ(p.box_x0, b.x0);
  EXPECT_EQ(p.box_y0, b.y0);
  EXPECT_EQ(p.box_x1, b.x1);
  EXPECT_EQ(p.box_y1, b.y1);
  EXPECT_EQ(p.box_nx, b.nx);
  EXPECT_EQ(p.box_ny, b.ny);
  EXPECT_EQ(p.layers, b.layers);
}

matrix4_t at_z(double z_px) { return frame({1, 0, 0}, {0, 1, 0}, {0, 0, z_px * 0.01}); }

}  // namespace

// Step 2, so boxes fall on multiples of 4: x1 = trunc(xmax/4 + 1.5)*4,
// x0 = trunc(xmin/4 - 1.5)*4, y likewise on y*sqrt(2).
TEST(SurfaceGrid, ParallelStackBoxesLayersAndGrid) {
  grid_fixture g(0.05, 2);
  g.add(at_z(0), 10, 20, 30, 20);  // x 10..40, y 28.28..56.57
  g.add(at_z(5), 5, 25, 30, 30);   // 5 px on: layers trunc(2.5 + 0.5) = 3
  g.add(at_z(5.6), 12, 22, 10, 10);  // 0.6 px on (0.3 step): 1 layer, no warning
  log_capture log;
  ASSERT_TRUE(g.s.initialise_interp_sequence());
  // Plane 0: own box (4, 20)..(44, 60) = 21 x 21 nodes, widened by plane 1's
  // box to (0, 20)..(44, 80) without new node counts.
  expect_box(g.s.planes[0], {0, 20, 44, 80, 21, 21, 1});
  // Plane 1: x 5..40, y 28.28..77.78 -> x0 = trunc(-0.25)*4 = 0, y1 = 80;
  // widened by plane 2's box, which it already covers.
  expect_box(g.s.planes[1], {0, 20, 44, 80, 23, 31, 3});
  // Plane 2: x 5..35, y 31.11..77.78 -> (0, 24)..(40, 80).
  expect_box(g.s.planes[2], {0, 24, 40, 80, 21, 29, 1});
  EXPECT_EQ(g.s.grid_x0, 0);
  EXPECT_EQ(g.s.grid_y0, 20);
  EXPECT_EQ(g.s.grid_x1, 44);
  EXPECT_EQ(g.s.grid_y1, 80);
  EXPECT_EQ(g.s.grid_nx, 23);
  EXPECT_EQ(g.s.grid_ny, 31);
  EXPECT_EQ(g.s.grid_layers, 1 + 1 + 3 + 1);
  EXPECT_EQ(g.s.nodes.size(), 23u * 31u);
  // 6 * 31 * 23 / 8192 is below the least chunk.
  EXPECT_EQ(g.s.point_chunk, 2048);
  EXPECT_EQ(g.s.triangle_chunk, 4096);
  EXPECT_EQ(log.records().size(), 0u);
  // Every slab shares plane 0's grid frame: its transform, y axis over sqrt(2).
  for (const interp_plane_t& p : g.s.planes) {
    EXPECT_DOUBLE_EQ(p.grid_transform[5], 1 / SQRT2);
    EXPECT_DOUBLE_EQ(p.grid_transform[0], 1.0);
    EXPECT_DOUBLE_EQ(p.grid_transform[14], 0.0);
    EXPECT_EQ(p.crossing_valid, 0);
  }
}

// P is the plane z = 0; Q is P turned by a = 0.3 rad about the world y axis.
// With s = sin(a/2), c = cos(a/2), the slab's normal is n = (-s, 0, c), its
// grid x axis (c^2, 0, s c) and y axis (0, 1/sqrt2, 0) through the origin, so
// a corner at pixel x of P has grid x = x and height -s x, one of Q has grid
// x = x and height s x. Both boxes span x -20..20, y 10..40:
// thickness C = s (20 + 20) = 5.9775 px -> layers trunc(5.9775/2 + 0.5) = 3.
// h at a grid corner is -2 s x (times the pixel size): the planes cross on
// the grid line x = 0, from (0, box_y0) upwards.
TEST(SurfaceGrid, TiltedFreehandSlab) {
  const double a = 0.3;
  grid_fixture g(0.0, 2);
  g.add(frame({1, 0, 0}, {0, 1, 0}, {0, 0, 0}), -20, 10, 40, 30);
  g.add(frame({std::cos(a), 0, std::sin(a)}, {0, 1, 0}, {0, 0, 0}), -20, 10, 40, 30);
  ASSERT_TRUE(g.s.initialise_interp_sequence());
  // x -20..20 -> -24..24; y 14.14..56.57 -> trunc(2.04)*4 = 8 .. trunc(15.64)*4 = 60.
  expect_box(g.s.planes[0], {-24, 8, 24, 60, 25, 27, 1});
  expect_box(g.s.planes[1], {-24, 8, 24, 60, 25, 27, 3});
  EXPECT_EQ(g.s.grid_layers, 5);
  EXPECT_EQ(g.s.grid_nx, 25);
  EXPECT_EQ(g.s.grid_ny, 27);

  const matrix4_t& q = g.s.planes[1].grid_transform;
  const double s = std::sin(a / 2), c = std::cos(a / 2);
  const double expected[16] = {c * c, 0, s * c, 0, 0, 1 / SQRT2, 0, 0, -s, 0, c, 0, 0, 0, 0, 1};
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(q[i], expected[i], 1e-12) << "element " << i;

  const interp_plane_t& p = g.s.planes[0];
  ASSERT_EQ(p.crossing_valid, 1);
  EXPECT_NEAR(p.crossing_x, 0.0, 1e-9);
  EXPECT_NEAR(p.crossing_y, 8.0, 1e-9);
  EXPECT_NEAR(p.crossing_dx, 0.0, 1e-12);
  EXPECT_NEAR(p.crossing_dy, 1.0, 1e-12);
}

TEST(SurfaceGrid, ParallelFreehandPlanesHaveNoCrossingLine) {
  grid_fixture g(0.0, 2);
  g.add(at_z(0), 0, 0, 20, 20);
  g.add(at_z(4), 0, 0, 20, 20);
  ASSERT_TRUE(g.s.initialise_interp_sequence());
  EXPECT_EQ(g.s.planes[0].crossing_valid, 0);
  EXPECT_EQ(g.s.planes[1].layers, 2);  // 4 px / step 2
}

// Planes that cross exactly through one corner of the box: both crossing
// points found are that corner. A direction cannot be made from them, so no
// line is kept (rather than a marker that the tiling would use as one).
TEST(SurfaceGrid, CrossingThroughOneCornerGivesNoLine) {
  surface_interp s;
  s.x_scale = s.y_scale = 1.0;
  interp_plane_t p, q;
  matrix4_identity(q.transform);
  matrix4_identity(q.grid_transform);
  q.box_x0 = q.box_y0 = 0;
  q.box_x1 = q.box_y1 = 4;
  // P: the plane z = x + y, which meets z = 0 only at (0, 0) within the box.
  matrix4_identity(p.transform);
  p.transform[2] = 1;  // x axis (1, 0, 1)
  p.transform[6] = 1;  // y axis (0, 1, 1)
  p.crossing_valid = 1;
  s.plane_crossing_line(p, q);
  EXPECT_EQ(p.crossing_valid, 0);
}

TEST(SurfaceGrid, ThinSlabsWarnOncePerSurfaceUnlessExpertOrScript) {
  struct row {
    double gap_px;  // step 2
    bool expert, script;
    bool warned;
  };
  const row rows[] = {
      {0.4, false, false, true},   // 0.2 step: below a quarter step
      {0.4, true, false, false},   // expert mode
      {0.4, false, true, false},   // in a script
      {0.6, false, false, false},  // 0.3 step: one layer, no warning
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.gap_px);
    grid_fixture g(r.gap_px * 0.01, 2);
    g.s.expert_mode = r.expert;
    g.s.in_script = r.script;
    for (int k = 0; k < 3; ++k) g.add(at_z(k * r.gap_px), 0, 0, 20, 20);
    log_capture log;
    ASSERT_TRUE(g.s.initialise_interp_sequence());
    EXPECT_EQ(g.s.planes[1].layers, 1);
    EXPECT_EQ(g.s.planes[2].layers, 1);
    EXPECT_EQ(log.count(wxLOG_Warning), r.warned ? 1 : 0);
    if (r.warned) {
      EXPECT_TRUE(log.has(wxLOG_Warning,
                          "This surface resolution is too low for the current set of contours.\n"
                          "Either increase the resolution, or increase contour frame spacing."));
    }
  }
}

// Box edges on even multiples of the step; an extent of exactly 0 gives
// -s2..s2, and empty end planes take the slab's box and widen nothing.
TEST(SurfaceGrid, ZeroExtentAndEmptyEndPlanes) {
  grid_fixture g(0.0, 3);
  g.add_empty(at_z(-3));
  g.add(at_z(0), 0, 0, 0, 0);
  g.add(at_z(3), 0, 0, 0, 0);
  g.add_empty(at_z(6));
  ASSERT_TRUE(g.s.initialise_interp_sequence());
  // Extent 0..0: x1 = trunc(1.5)*6 = 6, x0 = trunc(-1.5)*6 = -6.
  for (int k = 1; k < 4; ++k) {
    EXPECT_EQ(g.s.planes[k].box_x0, -6);
    EXPECT_EQ(g.s.planes[k].box_x1, 6);
  }
  EXPECT_EQ(g.s.planes[0].box_x0, -6);  // widened from the empty box by plane 1's
  EXPECT_EQ(g.s.grid_x0, -6);
  EXPECT_EQ(g.s.grid_x1, 6);
  EXPECT_EQ(g.s.grid_nx, 5);
  EXPECT_EQ(g.s.planes[3].layers, 1);  // 3 px / step 3
}

// Contours too far out for the grid's 16-bit coordinates are refused with a
// message, and the surface stays empty.
TEST(SurfaceGrid, GridBeyondItsWordsIsRefused) {
  solid_cut cut;
  cut.add(at_z(0), 0).contours.push_back(circle(40000, 100, 10));
  cut.add(at_z(4), 1).contours.push_back(circle(40000, 100, 10));
  interp_settings set;
  set.x_scale = set.y_scale = 0.01;
  set.z_scale = 0.04;
  log_capture log;
  surface_interp s;
  EXPECT_FALSE(s.interpolate(cut.planes, set));
  EXPECT_TRUE(log.has(wxLOG_Error, "more than the interpolation grid can hold"));
  EXPECT_EQ(s.mesh.n_points, 0);
  EXPECT_EQ(s.mesh.n_triangles, 0);
  EXPECT_TRUE(s.planes.empty());
  EXPECT_TRUE(s.nodes.empty());
}

// A grid whose nodes times layers exceed what the tiling visits in a few
// seconds (2^25 = 33,554,432 visits) is refused before any node is laid.
// Step 1, three planes d px apart over a box 1000 x 700 px: x -2..1002 (1005
// nodes), y 0..989.95 -> -2..992 (995 nodes), layers 1 + 1 + d + d.
// d = 15: 1005 * 995 * 32 = 31,999,200 visits, laid; d = 16: 34 layers,
// 33,999,150 visits, refused; d = 550: 1102 layers, 1.1e9 visits, refused.
// No plane lies far from the others, so none is named.
TEST(SurfaceGrid, AGridTooLargeToTileIsRefusedBeforeItIsLaid) {
  for (const int d : {15, 16, 550}) {
    SCOPED_TRACE("planes " + std::to_string(d) + " px apart");
    const int layers = 2 + 2 * d;
    const bool laid = d == 15;
    grid_fixture g(0.05, 1);
    for (int k = 0; k < 3; ++k) g.add(at_z(d * k), 0, 0, 1000, 700);
    log_capture log;
    EXPECT_EQ(g.s.initialise_interp_sequence(), laid);
    EXPECT_EQ(log.has(wxLOG_Error, "more than the interpolation grid can hold (1005 x 995 nodes in " +
                                       std::to_string(layers) +
                                       " layers).\nUse a coarser surface resolution."),
              !laid);
    EXPECT_FALSE(log.has_text("lies far"));
    EXPECT_EQ(g.s.nodes.size(), laid ? 1005u * 995u : 0u);
    EXPECT_EQ(g.s.grid_nx, laid ? 1005 : 0);
    EXPECT_EQ(g.s.grid_layers, laid ? layers : 0);
  }
}

// One frame far from its neighbours (a glitch of the position tracking) is
// named in the refusal, by its frame number, whether it carries contours
// (frame 15) or is the empty end plane closing the stack (frame 19): both
// jump away from the frames next to them, which is refused first. When the
// end plane and the last frame lie far together, neither jumps: the grid is
// too large, and the farther of the two is named. The
// same stack without them lays its grid without a word.
TEST(SurfaceGrid, AFrameFarFromTheOthersIsNamedWhenTheGridIsRefused) {
  struct row {
    int far_from, far_to;  // frames moved far, -1 for none
    int named;
    bool grid_too_large;
  };
  const row rows[] = {{-1, -1, -1, false}, {15, 15, 15, false}, {19, 19, 19, false}, {18, 19, 19, true}};
  for (const row& r : rows) {
    SCOPED_TRACE("far frames " + std::to_string(r.far_from) + " to " + std::to_string(r.far_to));
    grid_fixture g(0.0, 2);
    const double a = 0.7;  // the far frame is turned as well as moved
    const matrix4_t far = frame({std::cos(a), 0, std::sin(a)}, {0, 1, 0}, {0.0, 120.0, 100.0});
    auto moved = [&](int f) { return f >= r.far_from && f <= r.far_to; };
    for (int k = 0; k < 9; ++k) {
      g.add(moved(10 + k) ? far : at_z(6.0 * k), 30, 30, 40, 40);
      g.entries.back().frame = 10 + k;
    }
    matrix4_t farther = far;
    farther.m[14] += 0.06;  // one frame step beyond the last
    g.add_empty(moved(19) ? (moved(18) ? farther : far) : at_z(6.0 * 9));
    g.s.planes.back().frame = 19;
    log_capture log;
    EXPECT_EQ(g.s.initialise_interp_sequence(), r.named < 0);
    if (r.named >= 0) {
      EXPECT_TRUE(log.has(wxLOG_Error, "Frame " + std::to_string(r.named) +
                                           " lies far from the other frames of the object: check "
                                           "its position, or remove its contours." +
                                           (r.grid_too_large ? "\nUse a coarser surface resolution." : "")));
      EXPECT_EQ(log.has_text("more than the interpolation grid can hold"), r.grid_too_large);
      EXPECT_EQ(log.has_text("jumps away from the frames before and after it"), !r.grid_too_large);
    }
    EXPECT_EQ(log.records().size(), r.named < 0 ? 0u : 1u);
    EXPECT_EQ(g.s.nodes.empty(), r.named >= 0);
  }
}

// A frame that jumps 25 cm along the stack and back between its neighbours
// made a grid small enough to tile and a surface reaching out to it; so did
// a first or last frame that jumps away, which has only one neighbour. Each
// is refused by name before any node is laid. Twins that build: the same
// stack in place, last contours drawn some frames apart (a large step over
// many frames), a sweep that turns back on itself, a probe that pauses and
// then flicks at either end, and long holds.
TEST(SurfaceGrid, AFrameJumpingOutOfTheSequenceIsRefusedByName) {
  struct layout {
    const char* what;
    double z[9];
    int frames[9];  // 0 for frames 10 to 18 in order
    int refused;    // the frame named, or -1
  };
  const layout layouts[] = {
      {"in place", {0, 6, 12, 18, 24, 30, 36, 42, 48}, {}, -1},
      {"frame 14 25 cm on", {0, 6, 12, 18, 2524, 30, 36, 42, 48}, {}, 14},
      {"frame 12 25 cm back", {0, 6, -2488, 18, 24, 30, 36, 42, 48}, {}, 12},
      {"last frame 25 cm on", {0, 6, 12, 18, 24, 30, 36, 42, 2500}, {}, 18},
      {"first frame 5 cm back", {-500, 6, 12, 18, 24, 30, 36, 42, 48}, {}, 10},
      {"last contours 50 frames on", {0, 6, 12, 18, 24, 30, 36, 42, 342}, {10, 11, 12, 13, 14, 15, 16, 17, 67}, -1},
      {"sweep turning back", {0, 6, 12, 18, 24, 18, 12, 6, 0}, {}, -1},
      {"turning back at both ends", {6, 0, 6, 12, 18, 24, 30, 36, 30}, {}, -1},
      {"pause, then a flick at the end", {0, 6, 12, 18, 24, 24.1, 24.2, 24.3, 100}, {}, -1},
      {"a flick, then a pause at the start", {-80, 0, 0.1, 0.2, 6, 12, 18, 24, 30}, {}, -1},
      {"long holds at both ends", {0, 0, 0, 0, 6, 12, 18, 18, 18}, {}, -1},
  };
  for (const layout& l : layouts) {
    SCOPED_TRACE(l.what);
    grid_fixture g(0.0, 2);
    for (int k = 0; k < 9; ++k) {
      g.add(at_z(l.z[k]), 30, 30, 40, 40);
      g.entries.back().frame = l.frames[8] ? l.frames[k] : 10 + k;
    }
    log_capture log;
    EXPECT_EQ(g.s.initialise_interp_sequence(), l.refused < 0);
    EXPECT_EQ(log.has(wxLOG_Error, "Frame " + std::to_string(l.refused) +
                                       " lies far from the other frames of the object: check its "
                                       "position, or remove its contours."),
              l.refused >= 0);
    // Holds and pauses lay slabs thinner than the step, which may warn.
    EXPECT_EQ(log.has_text("lies far"), l.refused >= 0);
    EXPECT_EQ(log.has_text("jumps away from the frames before and after it"), l.refused >= 0);
    EXPECT_EQ(g.s.nodes.empty(), l.refused >= 0);
  }
}

// A recording that holds the probe over one end of an object, longer than
// the sweep took, then moves on. A cylinder of radius 2 mm is swept along z
// at 1 mm a frame over 15 frames (frames 100 to 114); the hold adds 20 to
// 80 frames with contours at the start or the end, each at the held place
// moved by a tremor of up to 0 to 0.1 mm in every axis; the empty end
// planes closing the surface lie where the probe went on to at 1 to 4 mm a
// frame. The steps of the hold dragged the typical step down to the tremor
// (to 0 for an exact hold), so that the move-on, ten times that, refused
// good recordings naming the empty frame. Each builds, closed, with the
// volume of its twin without the hold.
namespace {

struct hold_case {
  int hold = 0;         // frames held, 0 for none
  double tremor = 0.0;  // mm, in each axis
  double on = 1.0;      // mm a frame, the steps to the empty end planes
  bool at_end = true;   // hold at the end of the sweep, else at its start
};

matrix4_t frame_at(const vec3_t& origin) { return frame({1, 0, 0}, {0, 1, 0}, origin); }

// The planes of a hold case; the glitch, when set, moves the plane of that
// frame 25 cm along z.
solid_cut held_sweep(const hold_case& c, int glitch = -1) {
  solid_cut cut;
  std::mt19937 random(1234);
  std::uniform_real_distribution<double> shake(-1.0, 1.0);
  const int sweep = 15, first = 100;
  std::vector<double> z_mm;
  for (int k = 0; k < sweep; ++k) z_mm.push_back(double(k));
  if (c.at_end)
    z_mm.insert(z_mm.end(), size_t(c.hold), z_mm.back());
  else
    z_mm.insert(z_mm.begin(), size_t(c.hold), z_mm.front());
  auto at = [&](double z, bool shaken, int frame) {
    vec3_t o{0.0, 0.0, z / 10.0};
    if (shaken) o += vec3_t{shake(random), shake(random), shake(random)} * (c.tremor / 10.0);
    if (frame == glitch) o.z += 25.0;
    return frame_at(o);
  };
  const int last = first + int(z_mm.size()) - 1;
  cut.add_empty(at(z_mm.front() - c.on, false, first - 1));
  cut.planes.back().frame = first - 1;
  for (size_t k = 0; k < z_mm.size(); ++k) {
    const bool held = c.at_end ? k >= size_t(sweep) - 1 : k <= size_t(c.hold);
    const int frame = first + int(k);
    cut.add(at(z_mm[k], held && c.hold > 0, frame), frame).contours.push_back(circle(50, 50, 20));
  }
  cut.add_empty(at(z_mm.back() + c.on, false, last + 1));
  cut.planes.back().frame = last + 1;
  return cut;
}

}  // namespace

TEST(SurfaceGrid, AHeldProbeIsNoGlitch) {
  interp_settings set;  // freehand frames
  set.step = 4;
  set.tiling_runs = 1;
  std::map<std::pair<double, bool>, double> twin;  // by move-on and end
  for (const double on : {1.0, 2.0, 4.0})
    for (const bool at_end : {false, true}) {
      hold_case c;
      c.on = on;
      c.at_end = at_end;
      solid_cut cut = held_sweep(c);
      surface_interp s;
      log_capture log;
      ASSERT_TRUE(s.interpolate(cut.planes, set));
      ASSERT_TRUE(s.closed);
      // The cylinder between the first and last contours, 1.4 cm long, and
      // at most cones of the move-on beyond each end.
      const double area = polygon_area(0.2);
      EXPECT_GT(s.volume, area * 1.4 * 0.97);
      EXPECT_LT(s.volume, area * (1.4 + 2 * on / 10.0 / 3.0) * 1.03);
      twin[std::make_pair(on, at_end)] = s.volume;
    }
  for (const int hold : {20, 40, 80})
    for (const double tremor : {0.0, 0.05, 0.1})
      for (const double on : {1.0, 2.0, 4.0})
        for (const bool at_end : {false, true}) {
          const hold_case c{hold, tremor, on, at_end};
          SCOPED_TRACE("hold " + std::to_string(hold) + " frames at the " + (at_end ? "end" : "start") +
                       ", tremor " + std::to_string(tremor) + " mm, on at " + std::to_string(on) + " mm");
          solid_cut cut = held_sweep(c);
          surface_interp s;
          log_capture log;
          EXPECT_TRUE(s.interpolate(cut.planes, set));
          EXPECT_FALSE(log.has_text("lies far"));
          EXPECT_TRUE(s.closed);
          const double expected = twin[std::make_pair(on, at_end)];
          EXPECT_NEAR(s.volume, expected, 0.02 * expected);
        }
}

// An exact hold (a frozen tracker repeating its pose) longer than the sweep
// made the typical step 0 and switched the check off: a last frame 25 cm on
// built a surface reaching out to it. Refused by name whether the hold comes
// before the sweep or just before the glitch, and whether the glitched frame
// carries the last contours or is the empty end plane after them.
TEST(SurfaceGrid, AGlitchAfterAnExactHoldIsRefusedByName) {
  struct row {
    bool hold_at_end;
    int glitch;  // the frame moved 25 cm
  };
  // Frames 100 to 154 carry contours (15 sweep, 40 held); 155 is the empty end plane.
  for (const row& r : {row{false, 154}, row{true, 154}, row{true, 155}, row{false, 155}}) {
    SCOPED_TRACE(std::string("hold at the ") + (r.hold_at_end ? "end" : "start") + ", frame " +
                 std::to_string(r.glitch) + " moved");
    solid_cut cut = held_sweep(hold_case{40, 0.0, 1.0, r.hold_at_end}, r.glitch);
    interp_settings set;
    set.step = 4;
    surface_interp s;
    log_capture log;
    EXPECT_FALSE(s.interpolate(cut.planes, set));
    EXPECT_TRUE(log.has(wxLOG_Error, "Frame " + std::to_string(r.glitch) +
                                         " lies far from the other frames of the object"));
    EXPECT_EQ(s.mesh.n_triangles, 0);
  }
}

// Contours of a sphere of radius 2 mm swept twice: a pass of planes tilted
// 15 degrees one way and its return tilted the other way, so that planes of
// the two passes cross inside the sphere's sections. The program can see
// that the sphere is swept twice and gives its self-intersection warning,
// once. A single pass, and a fan whose planes all cross 5 mm above the
// sphere, give none.
namespace {

const vec3_t kSphereCentre{0.5, 0.5, 0.5};
constexpr double kSphereRadius = 0.2;

// The sphere's section on the plane with origin o and unit axes ex, ey, as a
// contour in 0.01 cm pixels; nothing when the plane misses it.
void add_sphere_section(solid_cut& cut, const vec3_t& o, const vec3_t& ex, const vec3_t& ey, int number) {
  const vec3_t n = vec3_cross(ex, ey);
  const double d = vec3_dot(kSphereCentre - o, n);
  if (std::fabs(d) >= 0.9 * kSphereRadius) return;
  const vec3_t foot = kSphereCentre - n * d;
  cut.add(frame(ex, ey, o), number)
      .contours.push_back(circle(vec3_dot(foot - o, ex) / 0.01, vec3_dot(foot - o, ey) / 0.01,
                                 std::sqrt(kSphereRadius * kSphereRadius - d * d) / 0.01));
}

// A pass of planes tilted by angle a about x, at signed distances from the
// sphere's centre running from -0.18 to 0.18 cm (back when reversed).
void tilted_pass(solid_cut& cut, double a, bool reversed, int& next) {
  const vec3_t ex{1, 0, 0}, ey{0, std::cos(a), std::sin(a)};
  const vec3_t n = vec3_cross(ex, ey);
  for (int k = 0; k <= 12; ++k) {
    const double s = (reversed ? 6 - k : k - 6) * 0.03;
    add_sphere_section(cut, kSphereCentre + n * s - ex * 0.5 - ey * 0.5, ex, ey, next++);
  }
}

}  // namespace

TEST(SurfaceGrid, ADoublePassThatCrossesItselfIsWarnedOnce) {
  const double a = 15.0 * PI / 180.0;
  for (const char* what : {"single pass", "pass and tilted return", "fan"}) {
    SCOPED_TRACE(what);
    solid_cut cut;
    int next = 0;
    const std::string w = what;
    if (w == "fan") {
      // Planes through the x axis 5 mm above the sphere, turned -20 to 20 degrees.
      const vec3_t axis = kSphereCentre + vec3_t{0, 0, 0.5};
      for (int k = -10; k <= 10; ++k) {
        const double f = 2.0 * k * PI / 180.0;
        const vec3_t ex{1, 0, 0}, ey{0, std::sin(f), -std::cos(f)};
        add_sphere_section(cut, axis - ex * 0.5, ex, ey, next++);
      }
    } else {
      tilted_pass(cut, a, false, next);
      if (w != "single pass") tilted_pass(cut, -a, true, next);
    }
    ASSERT_GT(cut.planes.size(), 10u);
    interp_settings set;
    set.step = 4;
    surface_interp s;
    log_capture log;
    s.interpolate(cut.planes, set);
    int warned = 0;
    for (const auto& r : log.records())
      warned += r.level == wxLOG_Warning && r.text.find("contains self-intersecting regions") != std::string::npos;
    EXPECT_EQ(warned, w == "pass and tilted return" ? 1 : 0);
  }
}

// Which sweeps give a volume. A probe that turns straight back with its
// return contoured lays a mesh that the volume check finds closed, but the
// two passes wind it round the sphere in opposite directions and its volume
// cancels to about 1e-5 cm^3; a second or third pass after a jump back
// counts the sphere 1.75 or 2.5 times. Neither is a measurement. Single
// passes (straight and tilted), a fan and long holds with tremor keep theirs.
TEST(SurfaceGrid, OnlyASurfaceSweptOnceHasAVolume) {
  const double sphere = 4.0 / 3.0 * PI * kSphereRadius * kSphereRadius * kSphereRadius;
  const double cylinder = polygon_area(0.2) * 1.4;
  struct row {
    const char* what;
    bool measured;
    double expected;  // cm^3, 0 when no volume is expected
  };
  const row rows[] = {
      {"straight pass", true, sphere},
      {"tilted pass", true, sphere},
      {"fan", true, sphere},
      {"hold of 80 frames at the end, 0.1 mm tremor", true, cylinder},
      {"hold of 80 frames at the start, 0.1 mm tremor", true, cylinder},
      {"straight turn-back", false, 0},
      {"turn-back over half the sphere", false, 0},
      {"two straight passes", false, 0},
      {"three straight passes", false, 0},
      {"tilted pass and tilted return", false, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    const std::string w = r.what;
    solid_cut cut;
    int next = 0;
    if (w == "straight pass") {
      tilted_pass(cut, 0.0, false, next);
    } else if (w == "tilted pass") {
      tilted_pass(cut, 15.0 * PI / 180.0, false, next);
    } else if (w == "fan") {
      const vec3_t axis = kSphereCentre + vec3_t{0, 0, 0.5};
      for (int k = -10; k <= 10; ++k) {
        const double f = 2.0 * k * PI / 180.0;
        const vec3_t ex{1, 0, 0}, ey{0, std::sin(f), -std::cos(f)};
        add_sphere_section(cut, axis - ex * 0.5, ex, ey, next++);
      }
    } else if (w.rfind("hold", 0) == 0) {
      cut = held_sweep(hold_case{80, 0.1, 1.0, w.find("end") != std::string::npos});
    } else if (w == "straight turn-back") {
      tilted_pass(cut, 0.0, false, next);
      tilted_pass(cut, 0.0, true, next);
    } else if (w == "turn-back over half the sphere") {
      tilted_pass(cut, 0.0, false, next);
      for (int k = 0; k <= 6; ++k)
        add_sphere_section(cut, kSphereCentre + vec3_t{-0.5, -0.5, (6 - k) * 0.03}, {1, 0, 0}, {0, 1, 0}, next++);
    } else if (w == "two straight passes" || w == "three straight passes") {
      tilted_pass(cut, 0.0, false, next);
      tilted_pass(cut, 0.0, false, next);
      if (w[0] == 't' && w[1] == 'h') tilted_pass(cut, 0.0, false, next);
    } else {
      tilted_pass(cut, 15.0 * PI / 180.0, false, next);
      tilted_pass(cut, -15.0 * PI / 180.0, true, next);
    }
    interp_settings set;
    set.step = 4;
    surface_interp s;
    log_capture log;
    ASSERT_TRUE(s.interpolate(cut.planes, set));
    EXPECT_EQ(s.has_volume(), r.measured);
    if (r.measured) {
      EXPECT_NEAR(s.volume, r.expected, 0.15 * r.expected);
    }
  }
}

TEST(SurfaceGrid, FewerThanTwoPlanesGiveAnEmptySurface) {
  solid_cut cut;
  cut.add(at_z(0), 0).contours.push_back(circle(50, 50, 10));
  contour_t open = circle(50, 50, 10);
  open.closed = false;
  cut.add(at_z(4), 1).contours.push_back(open);  // open contours only: no plane
  interp_settings set;
  set.z_scale = 0.04;
  surface_interp s;
  EXPECT_TRUE(s.interpolate(cut.planes, set));
  EXPECT_EQ(s.mesh.n_points, 0);
  EXPECT_EQ(s.volume, 0.0);
}
