// The contour path of a surface's construction: the plane sequence, then
// plane after plane the distance field, peaks, peak overlap and slab tiling,
// then the closing layer, the mesh and its volume.
#include <algorithm>
#include <chrono>
#include <cmath>

#include <wx/log.h>

#include "data/contour.h"
#include "data/cpu_count.h"
#include "data/objects.h"
#include "surfaces/mesh_team.h"
#include "surfaces/surface_interp.h"
#include "surfaces/surface_rasters.h"
#include "surfaces/surface_runs.h"
#include "surfaces/sweep_ends.h"

namespace {

// Sections narrower than this many grid steps lose a noticeable part of
// their area; the warning is given when they hold more than this share of
// the contours' area.
constexpr double SMALL_SECTION_STEPS = 6.0;
constexpr double SMALL_SECTION_SHARE = 0.03;

}  // namespace

surface_interp::grid_result surface_interp::lay_grid(const std::vector<plane_source>& sources,
                                                     const interp_settings& settings) {
  free_interp_data();
  free_chunks();
  delete[] mesh.points;
  delete[] mesh.triangles;
  mesh = surface_mesh();
  volume = 0.0;
  closed = true;
  planes_cross = false;
  orientation_sum = -1;
  x_scale = settings.x_scale;
  y_scale = settings.y_scale;
  z_scale = settings.z_scale;
  step = std::max(1, settings.step);
  connect = settings.connect;
  expert_mode = settings.expert_mode;
  in_script = settings.in_script;
  segment_ridges = settings.segment_ridges;
  segment_valleys = settings.segment_valleys;
  if (!(x_scale > 0.0) || !(y_scale > 0.0)) return GRID_NO_PIXEL_SIZE;

  int with_contours = 0;
  for (const plane_source& s : sources) {
    interp_plane_t p;
    p.transform = s.transform;
    p.frame = s.frame;
    for (int i = 0; i < 16; ++i)
      if (!std::isfinite(s.transform[i])) {
        wxLogError("Unable to build the surface of this object: a frame position or the "
                   "calibration is not a finite number.");
        free_interp_data();
        return GRID_BAD_POSITION;
      }
    if (s.contours) {
      // The box alone: the rest is measured with the plane's field.
      s.contours->measure_box(3 * step);
      if (s.contours->box_width <= 0 || s.contours->box_height <= 0) {
        if (!s.contours->has_closed_contour()) continue;
        wxLogError("Unable to build the surface of this object: its contours on frame %i are "
                   "too large to be rastered.",
                   int(s.contours->frame));
        free_interp_data();
        return GRID_TOO_LARGE;
      }
      p.contours = s.contours;
      p.field = PLANE_FIELD_PENDING;
      ++with_contours;
    }
    planes.push_back(p);
  }
  plane_count = int32_t(planes.size());
  warn_small_contours();
  if (with_contours < 2) {
    free_interp_data();
    return GRID_TOO_FEW_PLANES;
  }
  if (!initialise_interp_sequence()) {
    free_interp_data();
    return GRID_TOO_LARGE;
  }
  warn_crossing_passes();
  return GRID_LAID;
}

void surface_interp::warn_small_contours() {
  if (resolution_warned || expert_mode || in_script) return;
  // A section narrower than a few grid cells is cut by too few node lines
  // for the interpolated surface to keep its area.
  const double narrow = SMALL_SECTION_STEPS * step;
  double total = 0.0, small = 0.0;
  for (const interp_plane_t& p : planes) {
    if (!p.has_contours()) continue;
    for (const contour_t& c : p.contours->contours) {
      if (!c.closed || c.vertices.size() < 3 || !c.finite()) continue;
      double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
      for (const vec2_t& v : c.vertices) {
        x0 = std::min(x0, v.x), x1 = std::max(x1, v.x);
        y0 = std::min(y0, v.y), y1 = std::max(y1, v.y);
      }
      const double a = std::fabs(c.area());
      total += a;
      if (std::min(x1 - x0, y1 - y0) < narrow) small += a;
    }
  }
  if (!(small > SMALL_SECTION_SHARE * total)) return;
  resolution_warned = 1;
  wxLogWarning(
      "This surface resolution is too low for the current set of contours.\nEither increase "
      "the resolution, or increase contour frame spacing.");
}

bool surface_interp::report_progress(interp_progress* progress, int k,
                                     std::chrono::steady_clock::time_point& last, bool force,
                                     int64_t points, int64_t triangles) {
  const auto now = std::chrono::steady_clock::now();
  if (!progress || !(now - last > std::chrono::milliseconds(100) || force)) return true;
  last = now;
  wxString name;
  if (resource_table && resource_table->RES_OBJECT && object >= 0 && object <= 200)
    if (contour_object* objects = resource_table->RES_OBJECT->read()) name = objects[object].name;
  const wxString message =
      "Currently calculating surface of " + name +
      wxString::Format("\nOn contour %i of %li (%li points, %li triangles so far)", k,
                       long(plane_count), long(points), long(triangles));
  return progress->update(k * 1000 / plane_count, message);
}

bool surface_interp::tile_slab_by_slab(plane_rasters& rasters, interp_progress* progress) {
  tiled_runs = 1;
  auto last_update = std::chrono::steady_clock::now();
  for (int k = 0; k < plane_count; ++k) {
    if (!report_progress(progress, k, last_update, k == plane_count - 1, point_count, triangle_count))
      return false;
    interp_plane_t& q = planes[k];
    rasters.take(k);
    grid_normal = matrix4_get_z_axis(q.grid_transform);
    plane_normal = matrix4_get_z_axis(q.transform);
    if (connect > 0 && q.layers > 1 && k > 0) peak_overlap(planes[k - 1], q);
    tile_slab(k);
    if (k > 0) {
      interp_plane_t& p = planes[k - 1];
      if (p.field != PLANE_FIELD_PENDING) delete[] p.field;
      delete[] p.peaks;
      delete[] p.peak_vectors;
      p.field = nullptr;
      p.peaks = nullptr;
      p.peak_vectors = nullptr;
      p.peak_count = 0;
      std::vector<int32_t>().swap(p.beyond);
      p.beyond_field = nullptr;
      p.far_edges_field = nullptr;
    }
  }
  close_last_layer();
  return true;
}

int surface_interp::mesh_threads_for(int asked, int32_t triangles) {
  return mesh_threads_for_work(asked, triangles, asked < 0 ? spare_cpus() : 1);
}

int mesh_threads_for_work(int asked, int32_t triangles, int spare) {
  // A pass takes a few nanoseconds a triangle, while handing a thread its
  // part and hearing back takes some tens of microseconds of CPU time,
  // more on a virtual machine: a part of fewer triangles than this costs
  // more to hand out than it saves. A usual mesh of some 40,000 triangles
  // gets two threads.
  constexpr int32_t MIN_TRIANGLES_PER_THREAD = 16384;
  constexpr int MAX_THREADS = 4;
  int threads = asked;
  if (threads < 0) threads = spare > 1 ? std::min(spare - 1, MAX_THREADS) : 1;
  return std::max(1, std::min({threads, MAX_THREADS, triangles / MIN_TRIANGLES_PER_THREAD}));
}

bool surface_interp::interpolate(const std::vector<plane_source>& given, const interp_settings& settings,
                                 interp_progress* progress) {
  // Each end of the contoured run closes on an empty plane beyond it, a
  // grid step away where the recording gives none there.
  if (refuse_jumping_frame(given)) {
    free_interp_data();
    free_chunks();
    delete[] mesh.points;
    delete[] mesh.triangles;
    mesh = surface_mesh();
    return false;
  }
  const std::vector<plane_source> sources = planes_with_closed_ends(
      given, settings.x_scale, settings.y_scale, std::max(1, settings.step) * settings.x_scale);
  measure_contour_passes(sources, settings.x_scale, settings.y_scale);
  switch (lay_grid(sources, settings)) {
    case GRID_LAID: break;
    case GRID_TOO_FEW_PLANES: return true;  // an empty surface
    case GRID_TOO_LARGE:
    case GRID_BAD_POSITION: return false;  // logged
    case GRID_NO_PIXEL_SIZE:
      wxLogError("Unable to build a surface: the pixel size is not set.");
      return false;
  }

  const int runs = tiling_runs_for(settings.tiling_runs);
  const int field_workers =
      settings.field_workers >= 0 ? settings.field_workers : plane_rasters::default_workers(runs);
  bool going;
  try {
    if (runs > 1) {
      // The mesh's team is not started ahead: its threads come from the cache.
      going = tile_in_runs(runs, field_workers, progress, [] {});
    } else {
      plane_rasters rasters(*this, field_workers);
      going = tile_slab_by_slab(rasters, progress);
    }
    if (going) gather_mesh();
  } catch (const mesh_memory_error& e) {
    // Out of memory for the mesh: no surface, marked as cancelled so that
    // the caller keeps the one it has, and the program goes on.
    wxLogError("%s", e.message);
    free_interp_data();
    free_chunks();
    delete[] mesh.points;
    delete[] mesh.triangles;
    mesh = surface_mesh();
    volume = -1.0;
    return false;
  }
  if (!going) {
    free_interp_data();
    free_chunks();
    volume = -1.0;
    return true;
  }
  // The team's members come from the thread cache, as many as the mesh
  // is worth; they go back to it while the volume is summed.
  mesh_team team(mesh_threads_for(settings.tiling_runs, mesh.n_triangles));
  compute_normals(&team);
  if (settings.smoothing != 0) {
    const int s2 = settings.smoothing * settings.smoothing;
    smooth_normals(s2 - 1);
    smooth_surface(s2 + 5, &team);
    compute_normals(&team);
  }
  team.release();
  triangle_volume();
  free_interp_data();
  return true;
}
