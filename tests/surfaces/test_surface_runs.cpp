// Surfaces tiled in runs of slabs on several threads, their normals and
// smoothing shared by as many, come out the same, to the bit, as those
// tiled slab after slab and finished on one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <utility>
#include <vector>
#include <string>

#include "common/log_capture.h"
#include "data/thread_cache.h"
#include "surfaces/surface_interp.h"
#include "surfaces/surface_rasters.h"
#include "surfaces/surface_runs.h"
#include "surface_test_support.h"

using namespace surface_test;

namespace {

constexpr double PIXEL = 0.01;  // cm

matrix4_t frame_at_z(double z_px) { return frame({1, 0, 0}, {0, 1, 0}, {0, 0, z_px * PIXEL}); }

struct runs_case {
  std::string name;
  solid_cut cut;
  double z_scale = 0.0;
};

// The benchmark's sweep: a fan of frames about an axis 300 px away, a tube
// whose radius swells and shrinks again.
runs_case freehand_sweep() {
  runs_case c{"freehand sweep", {}, 0.0};
  const int frames = 200;
  for (int f = 0; f < frames; ++f) {
    const double t = (f - frames / 2) * 0.004;
    const double r = 25 + 20 * std::sin(PI * f / (frames - 1));
    matrix4_t m = frame({1, 0, 0}, {0, std::cos(t), std::sin(t)}, {0, 0, 0});
    c.cut.add(m, f).contours.push_back(circle(150, 300, r, 300));
  }
  return c;
}

// Parallel frames whose contours jump about: a disc that wanders and swells,
// a second one that comes and goes beside it, and every ninth frame a
// small one far off, so that the boxes change a lot from slab to slab.
runs_case jumping_boxes() {
  runs_case c{"boxes changing from slab to slab", {}, 4 * PIXEL};
  for (int f = 0; f < 90; ++f) {
    frame_contours_t& e = c.cut.add(frame_at_z(4 * f), f);
    e.contours.push_back(circle(80 + 25 * std::sin(f * 0.7), 90 + 10 * std::cos(f * 0.3),
                                14 + 10 * std::sin(f * 0.45)));
    if ((f / 5) % 2 == 1) e.contours.push_back(circle(170, 100 + 3 * (f % 7), 9 + f % 4));
    if (f % 9 == 4) e.contours.push_back(circle(20, 200, 5));
  }
  return c;
}

// Two objects side by side on a fan of tilted frames, one of them narrowing
// to nothing half way and the other starting late.
runs_case narrowing_fan() {
  runs_case c{"narrowing pair on a fan", {}, 0.0};
  for (int f = 0; f < 120; ++f) {
    const double t = (f - 60) * 0.006;
    matrix4_t m = frame({1, 0, 0}, {0, std::cos(t), std::sin(t)}, {0, 0, 0});
    frame_contours_t& e = c.cut.add(m, f);
    const double r = 30.0 * (1.0 - f / 70.0);
    if (r > 1.5) e.contours.push_back(circle(90, 250, r, 64));
    if (f > 30) e.contours.push_back(circle(170 + (f % 3), 240, 12 + 6 * std::sin(f * 0.2), 64));
  }
  return c;
}

// The mesh's bytes, its volume and orientation: what a second tiling must repeat.
struct built {
  std::vector<surface_point> points;
  std::vector<surface_triangle> triangles;
  double volume = 0.0;
  bool closed = false;
  int32_t orientation_sum = 0;
  int32_t runs = 0;
};

// replay_layers < 0: the default replay; max_threads: the threads the runs may start.
built build(const runs_case& c, int connect, int smoothing, int runs, int replay_layers = -1,
            int max_threads = -1) {
  interp_settings set;
  set.x_scale = set.y_scale = PIXEL;
  set.z_scale = c.z_scale;
  set.step = 2;
  set.connect = connect;
  set.smoothing = smoothing;
  set.expert_mode = true;
  set.tiling_runs = runs;
  surface_interp s;
  if (replay_layers >= 0) surface_interp_probe::set_replay_layers(s, replay_layers);
  if (max_threads >= 0) surface_interp_probe::set_max_run_threads(s, max_threads);
  EXPECT_TRUE(s.interpolate(c.cut.planes, set));
  built b;
  b.points.assign(s.mesh.points, s.mesh.points + s.mesh.n_points);
  b.triangles.assign(s.mesh.triangles, s.mesh.triangles + s.mesh.n_triangles);
  b.volume = s.volume;
  b.closed = s.closed;
  b.orientation_sum = s.orientation_sum;
  b.runs = s.tiled_runs;
  return b;
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The first point that differs in any bit, or -1.
long first_point_apart(const built& a, const built& b) {
  for (size_t i = 0; i < a.points.size(); ++i) {
    const surface_point &p = a.points[i], &q = b.points[i];
    if (!same_bits(p.x, q.x) || !same_bits(p.y, q.y) || !same_bits(p.z, q.z) ||
        !same_bits(p.nx, q.nx) || !same_bits(p.ny, q.ny) || !same_bits(p.nz, q.nz) ||
        p.type != q.type || p.colour != q.colour)
      return long(i);
  }
  return -1;
}

long first_triangle_apart(const built& a, const built& b) {
  for (size_t i = 0; i < a.triangles.size(); ++i) {
    const surface_triangle &s = a.triangles[i], &t = b.triangles[i];
    if (s.a != t.a || s.b != t.b || s.c != t.c || s.type != t.type) return long(i);
  }
  return -1;
}

// A tiling again: the same points, triangles, volume and orientation.
void expect_same_mesh(const built& again, const built& one) {
  ASSERT_EQ(again.points.size(), one.points.size());
  ASSERT_EQ(again.triangles.size(), one.triangles.size());
  EXPECT_EQ(first_point_apart(again, one), -1);
  EXPECT_EQ(first_triangle_apart(again, one), -1);
  EXPECT_TRUE(same_bits(again.volume, one.volume));
  EXPECT_EQ(again.orientation_sum, one.orientation_sum);
}

}  // namespace

// Points (positions, normals, types), triangles, volume and orientation of
// the runs' tiling are those of one tiling, on sweeps of many slabs whose
// boxes change from slab to slab, with and without smoothing and with
// connected slabs of several layers; the runs were tiled as runs.
TEST(SurfaceRuns, RunsTileTheSameMeshAsOneTiling) {
  const std::vector<std::function<runs_case()>> makers = {freehand_sweep, jumping_boxes,
                                                          narrowing_fan};
  for (const auto& make : makers) {
    const runs_case c = make();
    for (int connect : {0, 3})
      for (int smoothing : {0, 1}) {
        SCOPED_TRACE(c.name + ", connect " + std::to_string(connect) + ", smoothing " +
                     std::to_string(smoothing));
        const built one = build(c, connect, smoothing, 1);
        ASSERT_EQ(one.runs, 1);
        ASSERT_GT(one.triangles.size(), 1000u);
        for (int runs : {2, 4}) {
          const built many = build(c, connect, smoothing, runs);
          EXPECT_EQ(many.runs, runs) << "a run was tiled again";
          ASSERT_EQ(many.points.size(), one.points.size());
          ASSERT_EQ(many.triangles.size(), one.triangles.size());
          EXPECT_EQ(first_point_apart(many, one), -1);
          EXPECT_EQ(first_triangle_apart(many, one), -1);
          EXPECT_TRUE(same_bits(many.volume, one.volume)) << many.volume << " " << one.volume;
          EXPECT_EQ(many.orientation_sum, one.orientation_sum);
          EXPECT_EQ(many.closed, one.closed);
        }
      }
  }
}

// Builds one after the other take their threads from the program's cache:
// every build gives the same mesh, and the cache holds no more threads than
// one build uses at once (runs, field workers and the mesh's team), however
// many builds there were.
TEST(SurfaceRuns, BuildsReuseTheCachedThreadsAndGiveTheSameMesh) {
  const runs_case c = freehand_sweep();
  const built one = build(c, 0, 1, 1);
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE("build " + std::to_string(i));
    const built again = build(c, 0, 1, 4);
    EXPECT_EQ(again.runs, 4);
    expect_same_mesh(again, one);
    EXPECT_LE(thread_cache::shared().threads(), 4 + 3 + 3);
  }
}

// Threads are chosen from the work there is as well as from the spare CPUs:
// a small job is not split, and the threads of a build together take no
// more CPUs than are spare. A count asked for is kept within the work.
TEST(SurfaceRuns, ThreadCountsFollowTheWorkAndTheSpareCpus) {
  struct mesh_case {
    int asked, triangles, spare, threads;
  };
  const mesh_case meshes[] = {
      {-1, 42578, 8, 2},  {-1, 20000, 8, 1},  {-1, 16383, 8, 1}, {-1, 16384, 8, 1},
      {-1, 32768, 8, 2},  {-1, 200000, 8, 4}, {-1, 200000, 3, 2}, {-1, 200000, 1, 1},
      {4, 200000, 1, 4},  {4, 40000, 8, 2},   {0, 200000, 8, 1},  {-1, 0, 8, 1},
  };
  for (const mesh_case& m : meshes)
    EXPECT_EQ(mesh_threads_for_work(m.asked, m.triangles, m.spare), m.threads)
        << "asked " << m.asked << ", " << m.triangles << " triangles, " << m.spare << " spare";

  struct runs_case_ {
    int asked, spare, planes, layers, runs;
  };
  const runs_case_ tilings[] = {
      {-1, 8, 200, 200, 4}, {-1, 8, 200, 71, 2},  {-1, 8, 60, 60, 2},  {-1, 8, 47, 47, 1},
      {-1, 3, 200, 200, 2}, {-1, 1, 200, 200, 1}, {-1, 2, 200, 200, 1}, {4, 1, 90, 90, 4},
      {4, 8, 40, 400, 2},   {0, 8, 200, 200, 1},  {-1, 8, 20, 400, 1},
  };
  for (const runs_case_& t : tilings)
    EXPECT_EQ(tiling_runs_for_work(t.asked, t.spare, t.planes, t.layers), t.runs)
        << "asked " << t.asked << ", " << t.spare << " spare, " << t.planes << " planes, " << t.layers
        << " layers";

  struct workers_case {
    int runs, spare, workers;
  };
  const workers_case workers[] = {{1, 8, 3}, {1, 3, 2}, {1, 1, 0}, {4, 8, 3}, {4, 6, 1},
                                  {4, 5, 0}, {3, 4, 0}, {2, 8, 3}, {2, 4, 1}};
  for (const workers_case& w : workers)
    EXPECT_EQ(plane_rasters::default_workers(w.runs, w.spare), w.workers)
        << w.runs << " runs, " << w.spare << " spare";
}

// With too short a replay a run starts from nodes the tiling before it
// would have left otherwise: the check finds that, and the slabs are tiled
// again one after the other, to the same mesh.
TEST(SurfaceRuns, ARunStartedFromTooShortAReplayIsTiledAgain) {
  const std::vector<std::function<runs_case()>> makers = {freehand_sweep, jumping_boxes};
  for (const auto& make : makers) {
    const runs_case c = make();
    for (int connect : {0, 3})
      for (int replay : {0, 1, 2}) {
        SCOPED_TRACE(c.name + ", connect " + std::to_string(connect) + ", replay " +
                     std::to_string(replay));
        const built one = build(c, connect, 1, 1);
        const built again = build(c, connect, 1, 4, replay);
        EXPECT_EQ(again.runs, 1) << "the short replay went unnoticed";
        expect_same_mesh(again, one);
      }
  }
}

// When the system refuses a thread, the runs that started end before their
// first slab and the slabs are tiled one after the other, to the same mesh.
TEST(SurfaceRuns, RunsWithoutTheirThreadsAreTiledOneAfterTheOther) {
  for (int connect : {0, 3}) {
    const runs_case c = jumping_boxes();
    const built one = build(c, connect, 1, 1);
    for (int threads : {0, 1, 3}) {
      SCOPED_TRACE("connect " + std::to_string(connect) + ", threads " + std::to_string(threads));
      const built again = build(c, connect, 1, 4, -1, threads);
      EXPECT_EQ(again.runs, 1);
      expect_same_mesh(again, one);
    }
  }
}

// A point list that cannot grow fails the construction with its message,
// tiled in runs or not: the surface is left empty and builds again once
// memory is there.
TEST(SurfaceRuns, APointListWithoutMemoryFailsTheBuildAndLeavesTheSurfaceEmpty) {
  const runs_case c = freehand_sweep();
  const built whole = build(c, 0, 1, 1);
  for (int runs : {1, 4}) {
    SCOPED_TRACE("runs " + std::to_string(runs));
    interp_settings set;
    set.x_scale = set.y_scale = PIXEL;
    set.step = 2;
    set.smoothing = 1;
    set.expert_mode = true;
    set.tiling_runs = runs;
    surface_interp s;
    surface_interp_probe::set_max_point_chunks(s, 0);
    log_capture log;
    EXPECT_FALSE(s.interpolate(c.cut.planes, set));
    ASSERT_EQ(log.records().size(), 1u);
    EXPECT_EQ(log.records()[0].level, wxLOG_Error);
    EXPECT_EQ(log.records()[0].text, "Surface interp: Not enough room for point list.");
    EXPECT_EQ(s.mesh.n_points, 0);
    EXPECT_EQ(s.mesh.n_triangles, 0);
    EXPECT_TRUE(s.planes.empty());
    surface_interp_probe::set_max_point_chunks(s, INT32_MAX);
    ASSERT_TRUE(s.interpolate(c.cut.planes, set));
    ASSERT_EQ(s.mesh.n_points, int32_t(whole.points.size()));
    ASSERT_EQ(s.mesh.n_triangles, int32_t(whole.triangles.size()));
    EXPECT_TRUE(same_bits(s.volume, whole.volume));
  }
}

namespace {

struct recording_progress : interp_progress {
  std::vector<std::pair<int, std::string>> updates;
  bool answer = true;
  bool update(int value, const wxString& message) override {
    updates.emplace_back(value, message.ToStdString());
    return answer;
  }
};

}  // namespace

// Tiled in runs, the last report still names the last plane with the counts
// of the joined tiling; a cancel there leaves an empty surface marked
// cancelled, its planes and nodes freed.
TEST(SurfaceRuns, LastReportHasTheJoinedCountsAndACancelFreesEverything) {
  const runs_case c = jumping_boxes();
  const int planes = int(c.cut.planes.size());
  interp_settings set;
  set.x_scale = set.y_scale = PIXEL;
  set.z_scale = c.z_scale;
  set.expert_mode = true;
  set.tiling_runs = 4;
  {
    recording_progress progress;
    surface_interp s;
    ASSERT_TRUE(s.interpolate(c.cut.planes, set, &progress));
    ASSERT_EQ(s.tiled_runs, 4);
    ASSERT_FALSE(progress.updates.empty());
    const auto& last = progress.updates.back();
    EXPECT_EQ(last.first, (planes - 1) * 1000 / planes);
    const std::string head = "Currently calculating surface of \nOn contour " +
                             std::to_string(planes - 1) + " of " + std::to_string(planes) + " (";
    EXPECT_EQ(last.second.rfind(head, 0), 0u) << last.second;
    EXPECT_NE(last.second.find(", " + std::to_string(s.mesh.n_triangles) + " triangles so far)"),
              std::string::npos)
        << last.second;
  }
  recording_progress cancelling;
  cancelling.answer = false;
  surface_interp s;
  ASSERT_TRUE(s.interpolate(c.cut.planes, set, &cancelling));
  EXPECT_EQ(cancelling.updates.size(), 1u);
  EXPECT_EQ(s.volume, -1.0);
  EXPECT_EQ(s.mesh.n_points, 0);
  EXPECT_EQ(s.mesh.n_triangles, 0);
  EXPECT_TRUE(s.planes.empty());
  EXPECT_TRUE(s.nodes.empty());
}

// A node that is inside or has a crossing marks its run stale when any of
// its 14 lattice neighbours lay outside its box: those of this layer by
// their values, those of the layer before by their previous values. Every
// node of a small grid is checked, at the border and within, with one
// neighbour outside at a time and with none.
TEST(SurfaceRuns, TheRunCheckSeesEveryNeighbourOutside) {
  struct offset {
    int dx, dj;
    bool before;
  };
  const offset lattice[14] = {{1, -1, false}, {0, -2, false}, {-1, -1, false}, {-1, 1, false},
                              {0, 2, false},  {1, 1, false},  {-1, 0, false},  {0, 1, false},
                              {1, 0, false},  {0, -1, false}, {1, 0, true},    {0, -1, true},
                              {-1, 0, true},  {0, 1, true}};
  surface_interp s;
  s.grid_nx = 7;
  s.grid_ny = 8;
  std::mt19937 random(5);
  auto lay_out = [&] {
    s.nodes.assign(size_t(s.grid_nx) * s.grid_ny, interp_node_t());
    for (interp_node_t& n : s.nodes) {
      n.value = int16_t(int(random() % 200) - 100);
      n.previous_value = int16_t(int(random() % 200) - 100);
    }
  };
  for (int j = 0; j < s.grid_ny; ++j)
    for (int x = 0; x < s.grid_nx; ++x) {
      SCOPED_TRACE("node " + std::to_string(x) + ", " + std::to_string(j));
      lay_out();
      s.node(x, j).value = 5;
      EXPECT_FALSE(surface_interp_probe::check_marks_stale(s, x, j));
      for (const offset& o : lattice) {
        const int mx = x + o.dx, mj = j + o.dj;
        if (mx < 0 || mx >= s.grid_nx || mj < 0 || mj >= s.grid_ny) continue;
        lay_out();
        int16_t& v = o.before ? s.node(mx, mj).previous_value : s.node(mx, mj).value;
        v = NODE_OUTSIDE;
        interp_node_t& X = s.node(x, j);
        X.value = 5;
        X.crossings = 0;
        EXPECT_TRUE(surface_interp_probe::check_marks_stale(s, x, j))
            << "neighbour " << o.dx << ", " << o.dj << (o.before ? " before" : "");
        // Outside and without crossings, the node reads nothing.
        X.value = -5;
        EXPECT_FALSE(surface_interp_probe::check_marks_stale(s, x, j));
        X.crossings = 1;
        EXPECT_TRUE(surface_interp_probe::check_marks_stale(s, x, j));
        // The same neighbour outside in the other layer's value is not read.
        X.value = 5;
        X.crossings = 0;
        v = 0;
        int16_t& other = o.before ? s.node(mx, mj).value : s.node(mx, mj).previous_value;
        const bool read_both = [&] {
          for (const offset& p : lattice)
            if (p.dx == o.dx && p.dj == o.dj && p.before != o.before) return true;
          return false;
        }();
        other = NODE_OUTSIDE;
        EXPECT_EQ(surface_interp_probe::check_marks_stale(s, x, j), read_both);
      }
    }
}

// The check leaves out a node only when none of its neighbours can be
// outside: whichever of the last two layers set a node's value, and of the
// two before them its previous value, nodes outside that layer's box hold
// the outside value. Four boxes that differ in every side, and each node's
// layers drawn at random; an inside node that the check leaves out never
// has a neighbour outside, while some are left out and some not.
TEST(SurfaceRuns, TheRunCheckLeavesOutOnlyNodesWhoseNeighboursAreAllInside) {
  // The latest layer's box first.
  const node_box boxes[4] = {{5, 20, 3, 18}, {2, 17, 4, 19}, {4, 18, 5, 20}, {3, 16, 2, 17}};
  node_box within = boxes[0];
  for (const node_box& b : boxes) within = box_within(within, b);
  surface_interp s;
  s.grid_nx = 24;
  s.grid_ny = 24;
  auto inside = [&](int layer_back, int x, int j) {
    const node_box& b = boxes[layer_back];
    return x >= b.x0 && x <= b.x1 && j >= b.j0 && j <= b.j1;
  };
  std::mt19937 random(11);
  int left_out = 0, checked = 0;
  for (int trial = 0; trial < 20; ++trial) {
    s.nodes.assign(size_t(s.grid_nx) * s.grid_ny, interp_node_t());
    for (int j = 0; j < s.grid_ny; ++j)
      for (int x = 0; x < s.grid_nx; ++x) {
        interp_node_t& n = s.node(x, j);
        const int set_in = int(random() % 2);  // 0: this layer, 1: the one before
        n.value = inside(set_in, x, j) ? int16_t(int(random() % 200) - 100) : NODE_OUTSIDE;
        n.previous_value = inside(set_in + 2, x, j) ? int16_t(int(random() % 200) - 100) : NODE_OUTSIDE;
      }
    for (int j = 0; j < s.grid_ny; ++j)
      for (int x = 0; x < s.grid_nx; ++x) {
        interp_node_t& n = s.node(x, j);
        const int16_t kept = n.value;
        n.value = 5;
        if (neighbours_inside(within, x, j)) {
          ++left_out;
          EXPECT_FALSE(surface_interp_probe::check_marks_stale(s, x, j)) << "node " << x << ", " << j;
        } else {
          checked += surface_interp_probe::check_marks_stale(s, x, j);
        }
        n.value = kept;
      }
  }
  EXPECT_GT(left_out, 0);
  EXPECT_GT(checked, 0);
}
