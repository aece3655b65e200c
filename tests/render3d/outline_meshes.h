// Small closed meshes of the 3D view's on-screen tests and benchmarks: an
// axis-aligned box and a UV sphere, with their volume, centroid and
// bounding box filled in as surface construction leaves them.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "data/geometry.h"
#include "surfaces/surface_interp.h"

struct box {
  double x0, x1, y0, y1, z0, z1;
};

// A closed box, each face its own four corners with the face's outward
// normal, triangles counter-clockwise seen from outside.
inline surface_interp* box_surface(const box& b, int object) {
  auto* s = new surface_interp(object);
  const vec3_t c{(b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2, (b.z0 + b.z1) / 2};
  const double xs[2] = {b.x0, b.x1}, ys[2] = {b.y0, b.y1}, zs[2] = {b.z0, b.z1};
  auto corner = [&](int i) { return vec3_t{xs[i & 1], ys[(i >> 1) & 1], zs[(i >> 2) & 1]}; };
  const int quads[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
  const vec3_t outward[6] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
  s->mesh.n_points = 24;
  s->mesh.points = new surface_point[24];
  s->mesh.n_triangles = 12;
  s->mesh.triangles = new surface_triangle[12];
  for (int f = 0; f < 6; ++f) {
    int q[4] = {quads[f][0], quads[f][1], quads[f][2], quads[f][3]};
    const vec3_t a = corner(q[0]), u = corner(q[1]) - a, v = corner(q[2]) - a;
    const vec3_t n = vec3_cross(u, v);
    if (n.x * outward[f].x + n.y * outward[f].y + n.z * outward[f].z < 0) std::swap(q[1], q[3]);
    for (int k = 0; k < 4; ++k) {
      surface_point& p = s->mesh.points[4 * f + k];
      const vec3_t at = corner(q[k]);
      p.x = at.x, p.y = at.y, p.z = at.z;
      p.nx = outward[f].x, p.ny = outward[f].y, p.nz = outward[f].z;
    }
    s->mesh.triangles[2 * f] = {4 * f, 4 * f + 1, 4 * f + 2, 1};
    s->mesh.triangles[2 * f + 1] = {4 * f, 4 * f + 2, 4 * f + 3, 1};
  }
  s->volume = (b.x1 - b.x0) * (b.y1 - b.y0) * (b.z1 - b.z0);
  s->centroid = c;
  s->box_centre = c;
  s->box_radius = std::sqrt((b.x1 - b.x0) * (b.x1 - b.x0) + (b.y1 - b.y0) * (b.y1 - b.y0) +
                            (b.z1 - b.z0) * (b.z1 - b.z0)) / 2.0;
  return s;
}

// A UV sphere of radius r about c (nu rings of nv points), outward normals,
// points of the type given.
inline surface_interp* uv_sphere(int object, const vec3_t& c, double r, int nu = 16, int nv = 24,
                                 int32_t point_type = 3) {
  auto* s = new surface_interp(object);
  const double kPi = 3.14159265358979323846;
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
    for (int j = 0; j < nv; ++j) add(kPi * i / nu, 2 * kPi * j / nv);
  add(kPi, 0);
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
  s->volume = 4.0 / 3.0 * kPi * r * r * r;
  s->centroid = c;
  s->box_centre = c;
  s->box_radius = std::sqrt(3.0) * r;
  return s;
}
