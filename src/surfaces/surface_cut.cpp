// Cutting a mesh along a closed surface curve, and taking a connected region
// out of it.
#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "surfaces/surface_interp.h"

namespace {

vec3_t cut_pos(const surface_point& p) { return {p.x, p.y, p.z}; }

struct fan {
  const int32_t *b, *e;
  const int32_t* begin() const { return b; }
  const int32_t* end() const { return e; }
};

// The triangles around a few vertices only (those of a cut path), in
// ascending order, found in one pass over the triangles.
struct fans_of_some {
  std::vector<int32_t> slot;  // per vertex: its list, or -1
  std::vector<std::vector<int32_t>> lists;
  fans_of_some(const surface_mesh& m, const std::vector<int32_t>& vertices) : slot(size_t(m.n_points), -1) {
    for (int32_t v : vertices)
      if (slot[size_t(v)] < 0) {
        slot[size_t(v)] = int32_t(lists.size());
        lists.emplace_back();
      }
    for (int32_t i = 0; i < m.n_triangles; ++i) {
      const surface_triangle& t = m.triangles[i];
      const int32_t sa = slot[size_t(t.a)], sb = slot[size_t(t.b)], sc = slot[size_t(t.c)];
      if ((sa & sb & sc) < 0) continue;  // all three -1: most triangles
      if (sa >= 0) lists[size_t(sa)].push_back(i);
      if (sb >= 0 && t.b != t.a) lists[size_t(sb)].push_back(i);
      if (sc >= 0 && t.c != t.a && t.c != t.b) lists[size_t(sc)].push_back(i);
    }
  }
  fan of(int32_t v) const {
    const std::vector<int32_t>& l = lists[size_t(slot[size_t(v)])];
    return fan{l.data(), l.data() + l.size()};
  }
};

// Vertex sets joined through shared triangles (union by index, paths halved).
struct vertex_sets {
  std::vector<int32_t> parent;
  explicit vertex_sets(int32_t n) : parent(size_t(n)) {
    for (int32_t i = 0; i < n; ++i) parent[size_t(i)] = i;
  }
  int32_t find(int32_t v) {
    while (parent[size_t(v)] != v) {
      parent[size_t(v)] = parent[size_t(parent[size_t(v)])];
      v = parent[size_t(v)];
    }
    return v;
  }
  void join(int32_t a, int32_t b) {
    a = find(a), b = find(b);
    if (a == b) return;
    if (a < b) std::swap(a, b);
    parent[size_t(a)] = b;
  }
};

// The vertex that follows v in t's own order, or -1 when t lacks v.
int32_t after(const surface_triangle& t, int32_t v) {
  return t.a == v ? t.b : t.b == v ? t.c : t.c == v ? t.a : -1;
}

// Replaces, in the copy c of t, the slot where t holds v.
void replace(const surface_triangle& t, surface_triangle& c, int32_t v, int32_t by) {
  if (t.a == v) c.a = by;
  if (t.b == v) c.b = by;
  if (t.c == v) c.c = by;
}

// A per-vertex array grown by the path vertices' values, or released when
// it does not hold one value per vertex.
template <class T>
void grow(std::vector<T>& v, size_t n, const std::vector<int32_t>& path) {
  if (v.size() != n) {
    std::vector<T>().swap(v);
    return;
  }
  for (int32_t q : path) v.push_back(v[size_t(q)]);
}

template <class T>
void release(std::vector<T>& v) {
  std::vector<T>().swap(v);
}

}  // namespace

bool surface_interp::split_along_curve(const curve_t& curve) {
  // The surface curve, and the landmark curve it was traced from.
  curve_t* path_curve = nullptr;
  curve_t* landmark = nullptr;
  for (curve_t& c : surface_curves)
    if (&c == &curve) path_curve = &c;
  if (!path_curve && resource_table && resource_table->RES_CURVE)
    if (curve_set* set = resource_table->RES_CURVE->read()) {
      size_t k = 0;
      for (curve_t& c : set->curves) {
        if (c.object != object) continue;
        if (&c == &curve) {
          if (k < surface_curves.size()) path_curve = &surface_curves[k], landmark = &c;
          break;
        }
        ++k;
      }
    }
  if (!path_curve) return false;
  std::vector<curve_point>& points = path_curve->points;
  if (path_curve->on_surface || points.size() < 3) return false;
  // A failed stretch is refused before the all-zero case, so that a failed
  // tracing never passes for a split.
  for (const curve_point& q : points)
    if (q.tag < 0) return false;
  if (std::none_of(points.begin(), points.end(), [](const curve_point& q) { return q.tag > 0; }))
    return true;
  surface_mesh& m = mesh;
  if (!path_curve->closed || !m.points || !m.triangles) return false;
  for (const curve_point& q : points)
    if (q.tag >= m.n_points) return false;

  const int32_t N = m.n_points, L = int32_t(points.size());
  std::vector<int32_t> path(static_cast<size_t>(L));
  for (int32_t i = 0; i < L; ++i) path[size_t(i)] = points[size_t(i)].tag;
  const fans_of_some around(m, path);
  auto of = [&](int32_t v) { return around.of(v); };

  for (const curve_point& q : points) {
    surface_point& v = m.points[q.tag];
    v.x = q.x, v.y = q.y, v.z = q.z;
    v.nx = q.nx, v.ny = q.ny, v.nz = q.nz;
    v.type = POINT_BOUNDARY;
  }
  // Triangles whose angle at their first vertex the snapping has closed
  // (under about 0.57 degrees) or opened flat.
  std::vector<int32_t> removed;
  for (int32_t q : path)
    for (int32_t ti : of(q)) {
      const surface_triangle& t = m.triangles[ti];
      const vec3_t a = cut_pos(m.points[t.a]);
      const vec3_t ab = vec3_normalise(cut_pos(m.points[t.b]) - a);
      const vec3_t ac = vec3_normalise(cut_pos(m.points[t.c]) - a);
      const vec3_t x = vec3_cross(ab, ac);
      if (vec3_dot(x, x) < 1e-4) removed.push_back(ti);
    }
  std::sort(removed.begin(), removed.end());
  removed.erase(std::unique(removed.begin(), removed.end()), removed.end());

  // The triangles left of each path step p -> u take the duplicates. Only
  // triangles round the path change: their new corners are kept aside (the
  // walk reads the original corners) and written back at the end.
  std::unordered_map<int32_t, surface_triangle> changed;
  auto copy_of = [&](int32_t ti) -> surface_triangle& {
    return changed.try_emplace(ti, m.triangles[ti]).first->second;
  };
  std::vector<int32_t> walked;
  for (int32_t i = 0; i < L; ++i) {
    const int32_t u = path[size_t(i)];
    const int32_t pi = i == 0 ? L - 1 : i - 1, p = path[size_t(pi)];
    const int32_t n = path[size_t(i == L - 1 ? 0 : i + 1)];
    int32_t first = -1;
    for (int32_t ti : of(u))
      if (after(m.triangles[ti], p) == u) {
        first = ti;
        break;
      }
    if (first < 0) continue;
    const surface_triangle& t0 = m.triangles[first];
    replace(t0, copy_of(first), p, N + pi);
    replace(t0, copy_of(first), u, N + i);
    int32_t f = after(t0, u);
    // Round the fan of u on the same side, up to the triangle that holds the
    // next step; each triangle once, so that a fan that never meets it ends.
    walked.assign(1, first);
    while (f != n && f >= 0) {
      int32_t next = -1;
      for (int32_t ti : of(u)) {
        const surface_triangle& t = m.triangles[ti];
        if (after(t, f) != u || after(t, u) == n) continue;
        if (std::find(walked.begin(), walked.end(), ti) != walked.end()) continue;
        next = ti;
        break;
      }
      if (next < 0) break;
      walked.push_back(next);
      replace(m.triangles[next], copy_of(next), u, N + i);
      f = after(m.triangles[next], u);
    }
  }

  surface_point* new_points = new surface_point[size_t(N + L)];
  std::copy(m.points, m.points + N, new_points);
  for (int32_t i = 0; i < L; ++i) new_points[N + i] = m.points[path[size_t(i)]];
  delete[] m.points;
  m.points = new_points;
  // The triangles stay where they are; the removed ones close up in order.
  for (const auto& c : changed) m.triangles[c.first] = c.second;
  if (!removed.empty()) {
    int32_t k = removed.front();
    size_t r = 0;
    for (int32_t ti = removed.front(); ti < m.n_triangles; ++ti) {
      if (r < removed.size() && removed[r] == ti) {
        ++r;
        continue;
      }
      m.triangles[k++] = m.triangles[ti];
    }
    m.n_triangles = k;
  }

  // Values of the duplicates; every per-vertex array keeps one entry a vertex.
  const size_t n = size_t(N);
  for (std::vector<double>* v :
       {&thickness_data.cortical_thickness, &thickness_data.smoothed_thickness,
        &thickness_data.fit_error, &thickness_data.density, &thickness_data.outer_gap,
        &thickness_data.outer_gap_error, &thickness_data.inner_gap, &thickness_data.inner_gap_error,
        &thickness_data.inner_density, &thickness_data.outer_density,
        &thickness_data.inner_density_error})
    grow(*v, n, path);
  grow(thickness_data.directions, n, path);
  for (std::vector<double>* v :
       {&thickness_data.surface_offset, &thickness_data.segment_length, &thickness_data.blur,
        &thickness_data.blur_error, &thickness_data.endo_thickness, &thickness_data.endo_error})
    release(*v);
  // The halves no longer mirror each other once points are added.
  double_layer = false;
  m.n_points = N + L;
  for (curve_point& q : points) q.tag = -q.tag;
  path_curve->on_surface = true;
  if (landmark) landmark->on_surface = true;
  return true;
}

bool surface_interp::detach_region(const curve_point& hit, std::vector<vec3_t>& out_points,
                                   std::vector<vec3_t>& out_normals,
                                   std::vector<std::array<int32_t, 3>>& out_triangles) {
  surface_mesh& m = mesh;
  const int32_t start = hit.tag;
  if (!m.points || start < 0 || start >= m.n_points) return false;
  auto same_place = [&](int32_t a, int32_t b) {
    return m.points[a].x == m.points[b].x && m.points[a].y == m.points[b].y &&
           m.points[a].z == m.points[b].z;
  };
  // A rim vertex and its duplicate, the next vertex at the same place,
  // leave together.
  auto paired_rim = [&](int32_t v) {
    return v + 1 < m.n_points && m.points[v + 1].type == POINT_DUPLICATE && same_place(v, v + 1);
  };
  // The region: every vertex joined to the hit's through triangles or rim
  // pairs, and every triangle of those vertices.
  vertex_sets sets(m.n_points);
  for (int32_t i = 0; i < m.n_triangles; ++i) {
    const surface_triangle& t = m.triangles[i];
    sets.join(t.a, t.b);
    sets.join(t.a, t.c);
  }
  for (int32_t v = 0; v < m.n_points; ++v)
    if (m.points[v].type == POINT_RIM && paired_rim(v)) sets.join(v, v + 1);
  const int32_t root = sets.find(start);
  std::vector<uint8_t> in_vertex(size_t(m.n_points), 0);
  bool has_rim = false, has_duplicate = false;
  for (int32_t v = 0; v < m.n_points; ++v) {
    if (sets.find(v) != root) continue;
    in_vertex[size_t(v)] = 1;
    if (m.points[v].type == POINT_RIM) {
      has_rim = true;
      if (!paired_rim(v)) return false;
    } else if (m.points[v].type == POINT_DUPLICATE) {
      has_duplicate = true;
    }
  }
  if (has_duplicate && !has_rim) return false;
  // A triangle belongs to the region when its first corner does.
  auto in_triangle = [&](const surface_triangle& t) { return in_vertex[size_t(t.a)] != 0; };

  // New numbers in each part, in the old order.
  std::vector<int32_t> index = std::move(sets.parent);
  int32_t region_points = 0, rest_points = 0;
  for (int32_t i = 0; i < m.n_points; ++i)
    index[size_t(i)] = in_vertex[size_t(i)] ? region_points++ : rest_points++;
  int32_t rest_triangles = 0;
  for (int32_t i = 0; i < m.n_triangles; ++i) rest_triangles += !in_triangle(m.triangles[i]);

  std::vector<vec3_t> points, normals;
  std::vector<std::array<int32_t, 3>> triangles;
  points.reserve(size_t(region_points));
  normals.reserve(size_t(region_points));
  triangles.reserve(size_t(m.n_triangles - rest_triangles));
  // What stays closes up in place (every entry moves to an earlier or the
  // same slot).
  for (int32_t i = 0; i < m.n_points; ++i) {
    const surface_point& p = m.points[i];
    if (in_vertex[size_t(i)]) {
      points.push_back({10.0 * p.x, 10.0 * p.y, 10.0 * p.z});
      normals.push_back({p.nx, p.ny, p.nz});
    } else {
      m.points[index[size_t(i)]] = p;
    }
  }
  int32_t k = 0;
  for (int32_t i = 0; i < m.n_triangles; ++i) {
    const surface_triangle t = m.triangles[i];
    const std::array<int32_t, 3> r{index[size_t(t.a)], index[size_t(t.b)], index[size_t(t.c)]};
    if (in_triangle(t))
      triangles.push_back(r);
    else
      m.triangles[k++] = surface_triangle{r[0], r[1], r[2], t.type};
  }
  m.n_points = rest_points;
  m.n_triangles = rest_triangles;
  out_points.swap(points);
  out_normals.swap(normals);
  out_triangles.swap(triangles);

  for (std::vector<double>* v :
       {&thickness_data.cortical_thickness, &thickness_data.smoothed_thickness,
        &thickness_data.fit_error, &thickness_data.density, &thickness_data.surface_offset,
        &thickness_data.segment_length, &thickness_data.blur, &thickness_data.blur_error,
        &thickness_data.endo_thickness, &thickness_data.endo_error, &thickness_data.outer_gap,
        &thickness_data.outer_gap_error, &thickness_data.inner_gap, &thickness_data.inner_gap_error,
        &thickness_data.inner_density, &thickness_data.outer_density,
        &thickness_data.inner_density_error})
    release(*v);
  release(thickness_data.directions);
  double_layer = false;
  // What is left encloses a different volume.
  triangle_volume();
  map_curves_to_surface(false);
  return true;
}
