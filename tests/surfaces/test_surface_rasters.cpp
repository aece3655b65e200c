// The planes' distance fields made on worker threads ahead of the tiling.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "surface_test_support.h"
#include "surfaces/surface_rasters.h"

using namespace surface_test;

namespace {

// A fan of frames turning about an axis beside a tube that swells, each
// with a ring of two contours (an outer one and a hole), so that the planes
// have fields of different sizes and peaks inside and outside.
void fan(solid_cut& cut, int frames) {
  for (int f = 0; f < frames; ++f) {
    const double t = (f - frames / 2) * 0.05;
    const double r = 20 + 12 * std::sin(PI * f / (frames - 1));
    matrix4_t m = frame({1, 0, 0}, {0, std::cos(t), std::sin(t)}, {0, 0, 0});
    frame_contours_t& e = cut.add(m, f);
    e.contours.push_back(circle(100, 200, r, 120));
    contour_t hole = circle(100 + 0.2 * r, 200, 0.4 * r, 60);
    std::reverse(hole.vertices.begin(), hole.vertices.end());
    e.contours.push_back(hole);
  }
}

interp_settings fan_settings(int workers) {
  interp_settings set;
  set.x_scale = set.y_scale = 0.01;
  set.step = 2;
  set.connect = 3;
  set.smoothing = 1;
  set.expert_mode = true;
  set.field_workers = workers;
  return set;
}

struct plane_result {
  std::vector<int16_t> field;
  std::vector<int16_t> peaks;  // x, y, value of each
  int32_t box_x, box_y, box_width, box_height, seed_x, seed_y;
  double area, centroid_x, centroid_y;
};

// A plane's field and peaks, and what measuring left in its frame entry.
plane_result result_of(const interp_plane_t& q) {
  plane_result r;
  const frame_contours_t& e = *q.contours;
  r.field.assign(q.field, q.field + size_t(e.box_width) * e.box_height);
  for (int i = 0; i < q.peak_count; ++i)
    r.peaks.insert(r.peaks.end(), {q.peaks[i].x, q.peaks[i].y, q.peaks[i].value});
  r.box_x = e.box_x, r.box_y = e.box_y, r.box_width = e.box_width, r.box_height = e.box_height;
  r.seed_x = e.seed_x, r.seed_y = e.seed_y;
  r.area = e.area, r.centroid_x = e.centroid_x, r.centroid_y = e.centroid_y;
  return r;
}

// Each plane as the tiling gets it.
std::vector<plane_result> fields_taken(int workers, int64_t cells_ahead) {
  solid_cut cut;
  fan(cut, 14);
  surface_interp s;
  EXPECT_EQ(s.lay_grid(cut.planes, fan_settings(workers)), surface_interp::GRID_LAID);
  std::vector<plane_result> out;
  plane_rasters rasters(s, workers, cells_ahead);
  for (int k = 0; k < s.plane_count; ++k) {
    rasters.take(k);
    const interp_plane_t& q = s.planes[size_t(k)];
    out.push_back(result_of(q));
  }
  return out;
}

}  // namespace

// Workers, the tiling itself, and workers held back to one plane's field at
// a time must all hand each plane what measuring, coding and peak finding
// give it on the spot, and leave the frame entries as measuring does.
TEST(SurfaceRasters, FieldsMadeAheadAreThoseMadeOnTheSpot) {
  solid_cut cut;
  fan(cut, 14);
  surface_interp s;
  ASSERT_EQ(s.lay_grid(cut.planes, fan_settings(0)), surface_interp::GRID_LAID);
  std::vector<plane_result> expected;
  for (interp_plane_t& q : s.planes) {
    ASSERT_EQ(q.field, PLANE_FIELD_PENDING);
    q.field = q.contours->measure(3 * s.step, false).release();
    ASSERT_NE(q.field, nullptr);
    s.chamfer_code(q);
    s.extract_peaks(q);
    expected.push_back(result_of(q));
  }
  // The fields differ from plane to plane, and peaks were found.
  ASSERT_NE(expected.front().field.size(), expected[7].field.size());
  ASSERT_FALSE(expected[7].peaks.empty());

  struct run {
    const char* name;
    int workers;
    int64_t cells_ahead;
  };
  const run runs[] = {
      {"no workers", 0, plane_rasters::CELLS_AHEAD},
      {"three workers", 3, plane_rasters::CELLS_AHEAD},
      {"seven workers", 7, plane_rasters::CELLS_AHEAD},
      {"one field ahead", 5, 1},
  };
  for (const run& r : runs) {
    SCOPED_TRACE(r.name);
    const std::vector<plane_result> got = fields_taken(r.workers, r.cells_ahead);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t k = 0; k < got.size(); ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(got[k].field, expected[k].field);
      EXPECT_EQ(got[k].peaks, expected[k].peaks);
      EXPECT_EQ(got[k].box_x, expected[k].box_x);
      EXPECT_EQ(got[k].box_y, expected[k].box_y);
      EXPECT_EQ(got[k].box_width, expected[k].box_width);
      EXPECT_EQ(got[k].box_height, expected[k].box_height);
      EXPECT_EQ(got[k].seed_x, expected[k].seed_x);
      EXPECT_EQ(got[k].seed_y, expected[k].seed_y);
      EXPECT_EQ(got[k].area, expected[k].area);
      EXPECT_EQ(got[k].centroid_x, expected[k].centroid_x);
      EXPECT_EQ(got[k].centroid_y, expected[k].centroid_y);
    }
  }
}

// The whole construction gives the same mesh, to the bit, however many
// threads make the fields; a cancel part way through stops them cleanly.
TEST(SurfaceRasters, TheSurfaceIsTheSameWithAnyNumberOfWorkers) {
  auto build = [](int workers) {
    solid_cut cut;
    fan(cut, 30);
    auto s = std::make_unique<surface_interp>();
    EXPECT_TRUE(s->interpolate(cut.planes, fan_settings(workers)));
    return s;
  };
  const auto one = build(0);
  const surface_mesh& a = one->mesh;
  ASSERT_GT(a.n_triangles, 1000);
  for (int workers : {1, 4, 7}) {
    SCOPED_TRACE(workers);
    const auto other = build(workers);
    const surface_mesh& b = other->mesh;
    ASSERT_EQ(b.n_points, a.n_points);
    ASSERT_EQ(b.n_triangles, a.n_triangles);
    int points_differ = 0, triangles_differ = 0;
    for (int32_t i = 0; i < a.n_points; ++i) {
      const surface_point &p = a.points[i], &q = b.points[i];
      points_differ += p.x != q.x || p.y != q.y || p.z != q.z || p.nx != q.nx || p.ny != q.ny ||
                       p.nz != q.nz || p.type != q.type;
    }
    for (int32_t i = 0; i < a.n_triangles; ++i) {
      const surface_triangle &p = a.triangles[i], &q = b.triangles[i];
      triangles_differ += p.a != q.a || p.b != q.b || p.c != q.c || p.type != q.type;
    }
    EXPECT_EQ(points_differ, 0);
    EXPECT_EQ(triangles_differ, 0);
    EXPECT_EQ(other->volume, one->volume);
  }

  struct cancel_at_once : interp_progress {
    bool update(int, const wxString&) override { return false; }
  } cancel;
  solid_cut cut;
  fan(cut, 30);
  surface_interp s;
  EXPECT_TRUE(s.interpolate(cut.planes, fan_settings(7), &cancel));
  EXPECT_EQ(s.volume, -1.0);
  EXPECT_TRUE(s.planes.empty());
}
