// The cover of a sweep of contour planes along it (see sweep_cover.h).
#include "surfaces/sweep_cover.h"

#include <algorithm>
#include <cmath>

#include "data/contour.h"
#include "surfaces/surface_interp.h"

namespace {

// What a sweep of contour planes covers, along the sweep: each plane sits at
// the distance its contours' centroid has gone along the planes' normals,
// and each slab between neighbouring planes covers the stretch between its
// two planes, forward or back, with a section running linearly from one
// plane's area to the other's. Where the planes cover a place once, or go
// back and forth over it and on (a tremor, a hesitation), the sections
// there add up to the object's section, the largest any slab gives. Where
// a return ends the sweep (its volume cancels the pass's) or a second pass
// follows a jump back (which steps between two small end sections over the
// whole object), they add up to none or to twice the section. `once` is the
// volume of the largest sections, `otherwise` how far the sum departs from
// them.
sweep_cover measure_sweep_cover(const std::vector<vec3_t>& area, const std::vector<vec3_t>& centre) {
  sweep_cover cover;
  const size_t n = area.size();
  if (n < 2) return cover;
  std::vector<double> place(n, 0.0), size(n);
  double forward = 0.0;
  for (size_t k = 0; k < n; ++k) size[k] = vec3_length(area[k]);
  for (size_t k = 1; k < n; ++k) {
    const vec3_t step = centre[k] - centre[k - 1], across = area[k] + area[k - 1];
    const double length = vec3_length(across);
    place[k] = place[k - 1] + (length > 0.0 ? vec3_dot(step, across) / length : 0.0);
    forward += vec3_dot(step, across);
  }
  // The sweep's own direction is the one its volume runs in.
  if (forward < 0.0)
    for (double& s : place) s = -s;
  std::vector<double> cuts(place);
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  // Three samples in each stretch between neighbouring cuts, where every
  // slab's section is linear; the largest of them need not be.
  constexpr int kSamples = 3;
  const size_t stretches = cuts.size() - 1;
  std::vector<double> sum(stretches * kSamples, 0.0), largest(stretches * kSamples, 0.0);
  for (size_t k = 1; k < n; ++k) {
    const double from = place[k - 1], to = place[k];
    if (from == to) continue;  // a step across the sweep covers nothing along it
    const double sign = to > from ? 1.0 : -1.0;
    const size_t first = size_t(std::lower_bound(cuts.begin(), cuts.end(), std::min(from, to)) - cuts.begin());
    const size_t last = size_t(std::lower_bound(cuts.begin(), cuts.end(), std::max(from, to)) - cuts.begin());
    for (size_t i = first; i < last; ++i)
      for (int j = 0; j < kSamples; ++j) {
        const double s = cuts[i] + (cuts[i + 1] - cuts[i]) * (j + 0.5) / kSamples;
        const double t = (s - from) / (to - from);
        const double section = size[k - 1] + t * (size[k] - size[k - 1]);
        const size_t x = i * kSamples + size_t(j);
        sum[x] += sign * section;
        largest[x] = std::max(largest[x], section);
      }
  }
  for (size_t i = 0; i < stretches; ++i) {
    const double width = (cuts[i + 1] - cuts[i]) / kSamples;
    for (int j = 0; j < kSamples; ++j) {
      const size_t x = i * kSamples + size_t(j);
      cover.once += largest[x] * width;
      cover.otherwise += std::fabs(sum[x] - largest[x]) * width;
    }
  }
  return cover;
}

}  // namespace

sweep_cover contour_sweep_cover(const std::vector<plane_source>& planes, double x_scale, double y_scale) {
  // Each plane's area vector and the centroid of its contours, in cm.
  std::vector<vec3_t> area, centre;
  for (const plane_source& p : planes) {
    if (!p.contours) continue;
    double sum = 0.0;
    vec2_t moment{0.0, 0.0};
    for (const contour_t& c : p.contours->contours) {
      if (!c.closed || c.vertices.size() < 3 || !c.finite()) continue;
      vec2_t at{0.0, 0.0};
      const double a = c.area_and_centroid(at);
      if (a == 0.0) continue;
      sum += a;
      moment.x += a * at.x;
      moment.y += a * at.y;
    }
    if (sum == 0.0 || !std::isfinite(sum)) continue;
    vec3_t c;
    matrix4_transform_point(c, p.transform, vec3_t{x_scale * moment.x / sum, y_scale * moment.y / sum, 0.0});
    area.push_back(matrix4_get_z_axis(p.transform) * (std::fabs(sum) * x_scale * y_scale));
    centre.push_back(c);
  }
  return measure_sweep_cover(area, centre);
}
