// A UV sphere mesh for the 3D view's tests: exact points and normals, so
// silhouettes and depths can be checked against the analytic sphere.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "surfaces/surface_interp.h"

// A sphere of radius r about c on object's surface slot: nu rings from pole
// to pole, nv points a ring, outward triangles, points of the type given.
inline surface_interp* uv_sphere(int object, const vec3_t& c, double r, int nu = 16, int nv = 24,
                                 int32_t point_type = 3) {
  constexpr double pi = 3.141592653589793;
  auto* s = new surface_interp(object);
  std::vector<surface_point> pts;
  auto add = [&](double th, double ph) {
    const vec3_t n{std::sin(th) * std::cos(ph), std::sin(th) * std::sin(ph), std::cos(th)};
    surface_point p;
    p.x = c.x + r * n.x, p.y = c.y + r * n.y, p.z = c.z + r * n.z;
    p.nx = n.x, p.ny = n.y, p.nz = n.z;
    p.type = point_type;
    pts.push_back(p);
  };
  add(0, 0);
  for (int i = 1; i < nu; ++i)
    for (int j = 0; j < nv; ++j) add(pi * i / nu, 2 * pi * j / nv);
  add(pi, 0);
  std::vector<surface_triangle> tris;
  auto ring = [&](int i, int j) { return int32_t(1 + (i - 1) * nv + (j % nv)); };
  const int32_t last = int32_t(pts.size() - 1);
  for (int j = 0; j < nv; ++j) {
    tris.push_back({0, ring(1, j), ring(1, j + 1), 0});
    tris.push_back({last, ring(nu - 1, j + 1), ring(nu - 1, j), 0});
    for (int i = 1; i < nu - 1; ++i) {
      tris.push_back({ring(i, j), ring(i + 1, j), ring(i + 1, j + 1), 0});
      tris.push_back({ring(i, j), ring(i + 1, j + 1), ring(i, j + 1), 0});
    }
  }
  s->mesh.n_points = int32_t(pts.size());
  s->mesh.points = new surface_point[pts.size()];
  std::copy(pts.begin(), pts.end(), s->mesh.points);
  s->mesh.n_triangles = int32_t(tris.size());
  s->mesh.triangles = new surface_triangle[tris.size()];
  std::copy(tris.begin(), tris.end(), s->mesh.triangles);
  s->volume = 1.0;
  return s;
}
