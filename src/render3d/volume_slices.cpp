/*
 * Cuts the render box into slices for drawing. The range of the box along the slicing direction is
 * measured first, the slice parameters are spread over it, and each parameter then gives a polygon
 * that is flattened into a vertex buffer. The same range and direction must be used throughout,
 * since a parameter has meaning only relative to that range's centre. The direction's z must not
 * be 0.
 */
#include "render3d/volume_slices.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The box's edges as pairs of corner indices.
constexpr int kEdges[12][2] = {{0, 4}, {1, 5}, {2, 6}, {3, 7}, {0, 1}, {2, 3},
                               {4, 5}, {6, 7}, {0, 2}, {1, 3}, {4, 6}, {5, 7}};

}  // namespace

volume_slice_range volume_slice_range_of(const std::array<vec3_t, 8>& eye, const vec3_t& d) {
  volume_slice_range r;
  for (const vec3_t& p : eye) r.cx += p.x / 8.0, r.cy += p.y / 8.0;
  r.near_t = -std::numeric_limits<double>::infinity();
  r.far_t = std::numeric_limits<double>::infinity();
  for (const vec3_t& p : eye) {
    // t is the eye z at which the slice plane through p crosses the line x = cx, y = cy; larger
    // values are nearer the viewer.
    const double t = ((p.y - r.cy) * d.y + (p.x - r.cx) * d.x) / d.z + p.z;
    r.near_t = std::max(r.near_t, t);
    r.far_t = std::min(r.far_t, t);
  }
  return r;
}

std::vector<double> volume_slice_parameters(const volume_slice_range& r, double spacing, bool front_to_back) {
  std::vector<double> out;
  const double s = std::fabs(spacing);
  // A zero spacing or an unbounded range would keep the loops below from ending, so the list stays
  // empty.
  if (!(s > 0.0) || !std::isfinite(r.near_t) || !std::isfinite(r.far_t)) return out;
  if (front_to_back) {
    // Slices sit in the middle of their slabs: near -1, far -2 and spacing 0.3 give -1.15, -1.45
    // and -1.75.
    double t = r.near_t - s / 2.0;
    do {
      out.push_back(t);
      t -= s;
    } while (t > r.far_t);
  } else {
    double t = r.far_t + s / 2.0;
    do {
      out.push_back(t);
      t += s;
    } while (t < r.near_t);
  }
  return out;
}

double volume_slice_coordinate(const volume_slice_range& r, const vec3_t& d, double spacing, bool front_to_back) {
  const double s = std::fabs(spacing);
  // The plane of parameter t holds the points with d . p = t d.z + d.x cx + d.y cy.
  const double t = front_to_back ? r.near_t - s / 2.0 : r.far_t + s / 2.0;
  return t + (d.z != 0.0 ? (d.x * r.cx + d.y * r.cy) / d.z : 0.0);
}

std::vector<volume_slice_point> volume_slice_polygon(const std::array<vec3_t, 8>& eye,
                                                     const std::array<vec3_t, 8>& texture, const vec3_t& d,
                                                     const volume_slice_range& r, double t) {
  // Single precision, as the points go to the vertex buffer.
  const float dx = float(d.x), dy = float(d.y), dz = float(d.z);
  const float plane = float(t) * dz + dx * float(r.cx) + dy * float(r.cy);
  auto f = [&](const vec3_t& p) { return dx * float(p.x) + dy * float(p.y) + dz * float(p.z) - plane; };
  struct point {
    volume_slice_point p;
    float angle;
  };
  std::vector<point> points;
  for (const auto& e : kEdges) {
    const vec3_t &a = eye[e[0]], &b = eye[e[1]];
    const float fa = f(a), fb = f(b);
    // A corner exactly on the plane counts as the negative side, so an edge lying in the plane is
    // skipped and fb - fa below is never 0.
    if ((fa > 0.0f) == (fb > 0.0f)) continue;
    // The weights sum to 1 and favour the nearer end: fa = 1 and fb = -3 give 0.75 and 0.25.
    const float wa = fb / (fb - fa), wb = -fa / (fb - fa);
    point q{};
    const vec3_t &ta = texture[e[0]], &tb = texture[e[1]];
    const double pa[3] = {a.x, a.y, a.z}, pb[3] = {b.x, b.y, b.z};
    const double ua[3] = {ta.x, ta.y, ta.z}, ub[3] = {tb.x, tb.y, tb.z};
    for (int k = 0; k < 3; ++k) {
      q.p.pos[k] = wa * float(pa[k]) + wb * float(pb[k]);
      q.p.tex[k] = wa * float(ua[k]) + wb * float(ub[k]);
    }
    points.push_back(q);
  }
  std::vector<volume_slice_point> out;
  if (points.size() < 3) return out;
  float mx = 0.0f, my = 0.0f;
  for (const point& q : points) mx += q.p.pos[0], my += q.p.pos[1];
  mx /= float(points.size()), my /= float(points.size());
  // Edges are found in table order, which could make the outline cross itself; sorting by angle in
  // eye x and y restores the convex outline.
  for (point& q : points) q.angle = std::atan2(q.p.pos[1] - my, q.p.pos[0] - mx);
  std::stable_sort(points.begin(), points.end(), [](const point& a, const point& b) { return a.angle < b.angle; });
  for (const point& q : points) out.push_back(q.p);
  return out;
}

void volume_slice_buffer(const std::vector<volume_slice_point>& polygon, std::vector<float>& out) {
  out.clear();
  out.reserve(polygon.size() * 6);
  // With four points the texture coordinates start at float 12.
  for (const volume_slice_point& p : polygon) out.insert(out.end(), p.pos, p.pos + 3);
  for (const volume_slice_point& p : polygon) out.insert(out.end(), p.tex, p.tex + 3);
}

float volume_depth_behind(const std::array<vec3_t, 8>& eye, const float projection[16]) {
  // Far above the rounding of a rasterised depth, far below the gap to a
  // background drawn near the far plane.
  constexpr double kMargin = 1e-4;
  const float* P = projection;
  double deepest = 0.0;
  for (const vec3_t& p : eye) {
    const double z = P[2] * p.x + P[6] * p.y + P[10] * p.z + P[14];
    const double w = P[3] * p.x + P[7] * p.y + P[11] * p.z + P[15];
    // The division below has no usable depth for a point at or behind the eye.
    if (!(w > 0.0)) return 1.0f;
    deepest = std::max(deepest, 0.5 * z / w + 0.5);
  }
  return deepest + kMargin >= 1.0 ? 1.0f : float(deepest + kMargin);
}
