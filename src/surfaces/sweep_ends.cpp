// Empty planes beyond both ends of a sweep's contoured run (see sweep_ends.h).
#include "surfaces/sweep_ends.h"

#include <algorithm>
#include <cmath>

#include "data/contour.h"
#include "surfaces/surface_interp.h"
#include "surfaces/sweep_cover.h"

namespace {

bool carries_section(const plane_source& p) { return p.contours && p.contours->has_closed_contour(); }

// The corners of the box round the plane's closed contours, in the world,
// and their mean.
struct end_outline {
  vec3_t corners[4];
  vec3_t middle;
};

end_outline outline_of_end(const plane_source& p, double x_scale, double y_scale) {
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
  for (const contour_t& c : p.contours->contours)
    if (c.closed && c.finite())
      for (const vec2_t& v : c.vertices)
        x0 = std::min(x0, v.x), x1 = std::max(x1, v.x), y0 = std::min(y0, v.y), y1 = std::max(y1, v.y);
  end_outline o;
  const double xs[2] = {x0, x1}, ys[2] = {y0, y1};
  for (int i = 0; i < 4; ++i) {
    matrix4_transform_point(o.corners[i], p.transform, vec3_t{xs[i & 1] * x_scale, ys[i >> 1] * y_scale, 0.0});
    o.middle += o.corners[i] * 0.25;
  }
  return o;
}

vec3_t unit_normal_of(const matrix4_t& m) {
  const vec3_t n = matrix4_get_z_axis(m);
  const double length = vec3_length(n);
  return length > 0.0 ? n * (1.0 / length) : vec3_t{0.0, 0.0, 1.0};
}

// Whether the empty plane lies beyond every corner of the end's box along
// `outward`, by at least `least` cm.
bool lies_beyond(const matrix4_t& cap, const end_outline& end, const vec3_t& outward, double least) {
  const vec3_t n = unit_normal_of(cap), origin = matrix4_get_translation(cap);
  const double across = vec3_dot(n, outward);
  if (!(std::fabs(across) > 1e-6)) return false;
  for (const vec3_t& corner : end.corners) {
    const double t = vec3_dot(n, origin - corner) / across;  // corner + t outward lies on the cap
    if (!(t >= least)) return false;
  }
  return true;
}

// How the run closes at end plane `at`, whose contoured neighbours lie at
// `inner` (towards the run's other end, up to `stop`); `recorded` is the
// empty plane the sequence has beyond it, or null. The recorded plane where
// it lies beyond the end's contours; none (the end's own layer closes the
// surface) where the nearest contoured plane lies clear of the end on the
// inner side, as a sweep that simply starts or stops there leaves it; else
// the end plane moved `gap` cm outward, away from the contoured planes: a
// hold, a repeated frame or a turn beside the end leaves no slab between
// the end and its neighbour to close on.
bool closing_plane(const std::vector<plane_source>& planes, int at, int inner, int stop,
                   const plane_source* recorded, double x_scale, double y_scale, double gap, plane_source& cap) {
  const plane_source& end = planes[size_t(at)];
  const end_outline outline = outline_of_end(end, x_scale, y_scale);
  const vec3_t n = unit_normal_of(end.transform);
  // Away from the first contoured plane that does not lie where the end
  // lies: a hold or a repeated frame beside the end tells no side.
  const double still = 0.05 * std::min(x_scale, y_scale);
  const plane_source* neighbour = nullptr;
  double side = 0.0;
  for (int k = at + inner; k != stop && side == 0.0; k += inner) {
    const plane_source& p = planes[size_t(k)];
    if (!carries_section(p)) continue;
    if (!neighbour) neighbour = &p;
    const double d = vec3_dot(n, outline_of_end(p, x_scale, y_scale).middle - outline.middle);
    if (std::fabs(d) > still) side = d > 0.0 ? -1.0 : 1.0;
  }
  if (side == 0.0) side = inner > 0 ? -1.0 : 1.0;
  const vec3_t outward = n * side;
  if (recorded && lies_beyond(recorded->transform, outline, outward, 0.25 * gap)) {
    cap = *recorded;
    cap.contours = nullptr;  // open contours alone make no section
    return true;
  }
  if (neighbour && lies_beyond(neighbour->transform, outline, outward * -1.0, 0.5 * gap)) return false;
  cap = plane_source();
  cap.transform = end.transform;
  matrix4_set_translation(cap.transform, matrix4_get_translation(end.transform) + outward * gap);
  return true;
}

}  // namespace

std::vector<plane_source> planes_with_closed_ends(const std::vector<plane_source>& planes, double x_scale,
                                                  double y_scale, double gap) {
  const sweep_run run = sweep_run_of(planes, x_scale, y_scale);
  if (run.first < 0 || run.last <= run.first) return planes;
  const int first = run.first, last = run.last, n = int(planes.size());
  // The recorded empty planes are those beside the contoured frames, also
  // where a hold or a turn-back at that end is left out of the run.
  int outer_first = first, outer_last = last;
  while (outer_first > 0 && carries_section(planes[size_t(outer_first - 1)])) --outer_first;
  while (outer_last + 1 < n && carries_section(planes[size_t(outer_last + 1)])) ++outer_last;
  const plane_source* before = outer_first > 0 ? &planes[size_t(outer_first - 1)] : nullptr;
  const plane_source* after = outer_last + 1 < n ? &planes[size_t(outer_last + 1)] : nullptr;
  std::vector<plane_source> out;
  out.reserve(size_t(last - first + 3));
  plane_source cap;
  if (closing_plane(planes, first, 1, last + 1, before, x_scale, y_scale, gap, cap)) out.push_back(cap);
  out.insert(out.end(), planes.begin() + first, planes.begin() + last + 1);
  if (closing_plane(planes, last, -1, first - 1, after, x_scale, y_scale, gap, cap)) out.push_back(cap);
  return out;
}
