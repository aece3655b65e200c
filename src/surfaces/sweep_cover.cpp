// The cover of a sweep of contour planes along it (see sweep_cover.h).
#include "surfaces/sweep_cover.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "data/contour.h"
#include "surfaces/surface_interp.h"

namespace {

// The share of a run's length along the sweep that a hold or a turn-back at
// its end may go back over.
constexpr double kTurnBackShare = 0.4;

// The sections of the planes with a closed contour of some area: each
// plane's area vector and the centroid of its contours, in cm, and its
// index among the planes.
struct sweep_sections {
  std::vector<vec3_t> area, centre;
  std::vector<size_t> index;
};

sweep_sections sections_of(const std::vector<plane_source>& planes, double x_scale, double y_scale) {
  sweep_sections s;
  for (size_t k = 0; k < planes.size(); ++k) {
    const plane_source& p = planes[k];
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
    s.area.push_back(matrix4_get_z_axis(p.transform) * (std::fabs(sum) * x_scale * y_scale));
    s.centre.push_back(c);
    s.index.push_back(k);
  }
  return s;
}

// Each section sits at the distance its centroid has gone along the
// planes' normals, in the direction the sweep's volume runs in.
std::vector<double> places_of(const sweep_sections& s) {
  const size_t n = s.area.size();
  std::vector<double> place(n, 0.0);
  double forward = 0.0;
  for (size_t k = 1; k < n; ++k) {
    const vec3_t step = s.centre[k] - s.centre[k - 1], across = s.area[k] + s.area[k - 1];
    const double length = vec3_length(across);
    place[k] = place[k - 1] + (length > 0.0 ? vec3_dot(step, across) / length : 0.0);
    forward += vec3_dot(step, across);
  }
  if (forward < 0.0)
    for (double& p : place) p = -p;
  return place;
}

// The sections from `first` to `last` that the sweep runs through once it
// has left its start and before it comes back to its end: where the sweep
// starts with a hold or a turn (its first sections lie ahead of the
// hindmost one, within a hesitation of it) it starts at the hindmost
// section, and where it ends so, at the foremost. The sections left out
// cover again what the run covers. A hesitation goes back no more than
// kTurnBackLength, nor over more than kTurnBackShare of the run: a longer
// return is a second cover of the object, which the cover measures.
void run_between(const std::vector<double>& place, size_t& first, size_t& last) {
  first = 0;
  last = place.empty() ? 0 : place.size() - 1;
  if (place.size() < 3) return;
  size_t least = 0, most = 0;
  for (size_t k = 1; k < place.size(); ++k) {
    if (place[k] <= place[least]) least = k;  // the last of equal places
    if (place[k] > place[most]) most = k;     // the first of equal places
  }
  if (!(least < most)) return;
  const double reach =
      std::min(sweep_cover::kTurnBackLength, kTurnBackShare * (place[most] - place[least]));
  bool near = true;
  for (size_t k = 0; k < least; ++k) near = near && place[k] <= place[least] + reach;
  if (near) first = least;
  near = true;
  for (size_t k = most + 1; k < place.size(); ++k) near = near && place[k] >= place[most] - reach;
  if (near) last = most;
}

// What a sweep of sections at these places covers, along the sweep: each
// slab between neighbouring sections covers the stretch between its two
// places, forward or back, with a section running linearly from one
// section's area to the other's. Where the sections cover a place once, or
// go back and forth over it and on (a tremor, a hesitation), the sections
// there add up to the object's section, the largest any slab gives. Where
// a return ends the sweep (its volume cancels the pass's) or a second pass
// follows a jump back (which steps between two small end sections over the
// whole object), they add up to none or to twice the section. `once` is the
// volume of the largest sections, `otherwise` how far the sum departs from
// them, `folded` the volume of the long stretches crossed three times or
// more, where a run back is followed by a run on.
sweep_cover measure_sweep_cover(const std::vector<double>& place, const std::vector<double>& size) {
  sweep_cover cover;
  const size_t n = place.size();
  if (n < 2) return cover;
  std::vector<double> cuts(place);
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  if (cuts.size() < 2) return cover;
  // Three samples in each stretch between neighbouring cuts, where every
  // slab's section is linear; the largest of them need not be.
  constexpr int kSamples = 3;
  const size_t stretches = cuts.size() - 1;
  std::vector<double> sum(stretches * kSamples, 0.0), largest(stretches * kSamples, 0.0);
  std::vector<int> passes(stretches * kSamples, 0);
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
        ++passes[x];
      }
  }
  // Runs of samples covered three times or more, with their length and volume.
  double run_length = 0.0, run_volume = 0.0;
  auto end_run = [&] {
    if (run_length > sweep_cover::kTurnBackLength) cover.folded += run_volume;
    run_length = run_volume = 0.0;
  };
  for (size_t i = 0; i < stretches; ++i) {
    const double width = (cuts[i + 1] - cuts[i]) / kSamples;
    for (int j = 0; j < kSamples; ++j) {
      const size_t x = i * kSamples + size_t(j);
      cover.once += largest[x] * width;
      cover.otherwise += std::fabs(sum[x] - largest[x]) * width;
      if (passes[x] >= 3) {
        run_length += width;
        run_volume += largest[x] * width;
      } else {
        end_run();
      }
    }
  }
  end_run();
  return cover;
}

}  // namespace

sweep_run sweep_run_of(const std::vector<plane_source>& planes, double x_scale, double y_scale) {
  const sweep_sections s = sections_of(planes, x_scale, y_scale);
  sweep_run run;
  if (s.index.size() < 2) return run;
  size_t first, last;
  run_between(places_of(s), first, last);
  run.first = int(s.index[first]);
  run.last = int(s.index[last]);
  return run;
}

sweep_cover contour_sweep_cover(const std::vector<plane_source>& planes, double x_scale, double y_scale) {
  const sweep_sections s = sections_of(planes, x_scale, y_scale);
  const std::vector<double> all = places_of(s);
  size_t first, last;
  run_between(all, first, last);
  std::vector<double> place, size;
  for (size_t k = first; k <= last && k < all.size(); ++k) {
    place.push_back(all[k]);
    size.push_back(vec3_length(s.area[k]));
  }
  return measure_sweep_cover(place, size);
}
