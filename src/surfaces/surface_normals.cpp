// Vertex normals, their averaging, smoothing of positions along the
// normals, and the open edges of a mesh.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "surfaces/mesh_team.h"
#include "surfaces/surface_interp.h"

namespace {

vec3_t point_pos(const surface_point& p) { return {p.x, p.y, p.z}; }
vec3_t point_nrm(const surface_point& p) { return {p.nx, p.ny, p.nz}; }
void set_nrm(surface_point& p, const vec3_t& n) { p.nx = n.x, p.ny = n.y, p.nz = n.z; }
// vec3_length(v) == 0.0 without the square root: it is 0 exactly when the
// sum of squares is (a NaN is neither).
bool is_zero_length(const vec3_t& v) { return v.x * v.x + v.y * v.y + v.z * v.z == 0.0; }

template <class T>
struct later_term {
  int32_t vertex;
  T term;
};

}  // namespace

void surface_interp::compute_normals(mesh_team* team) {
  surface_mesh& m = mesh;
  if (!m.points || !m.triangles) return;
  mesh_team alone(1);
  mesh_team& crew = team ? *team : alone;
  const size_t n_points = size_t(m.n_points);
  std::vector<vec3_t> sum(n_points);
  auto face_normal = [&](const surface_triangle& t) {
    const vec3_t a = point_pos(m.points[t.a]), b = point_pos(m.points[t.b]), c = point_pos(m.points[t.c]);
    return vec3_normalise(vec3_cross(b - a, c - b));
  };
  const triangle_parts& parts = crew.parts_of(m);
  std::vector<std::vector<later_term<vec3_t>>> later(size_t(parts.parts));
  for (int k = 1; k < parts.parts; ++k) later[size_t(k)].reserve(size_t(parts.borrowed[size_t(k)]));
  crew.run([&](int k) {
    for (int32_t i = parts.first[size_t(k)]; i < parts.first[size_t(k) + 1]; ++i) {
      const surface_triangle& t = m.triangles[i];
      const vec3_t n = face_normal(t);
      for (int32_t v : {t.a, t.b, t.c})
        if (parts.owns(k, v))
          sum[size_t(v)] += n;
        else
          later[size_t(k)].push_back({v, n});
    }
  });
  for (const auto& terms : later)
    for (const later_term<vec3_t>& t : terms) sum[size_t(t.vertex)] += t.term;
  std::vector<char> part_cancelled(size_t(parts.parts), 0);
  crew.run([&](int k) {
    const auto [begin, end] = crew.range(m.n_points, k);
    bool cancelled = false;
    for (int32_t i = begin; i < end; ++i) {
      set_nrm(m.points[i], vec3_normalise(sum[size_t(i)]));
      cancelled |= is_zero_length(sum[size_t(i)]);
    }
    part_cancelled[size_t(k)] = cancelled;
  });
  if (std::find(part_cancelled.begin(), part_cancelled.end(), 1) == part_cancelled.end()) return;
  // The two sides of a sheet of no thickness share their vertices, and their
  // face normals cancel: such a vertex takes the normal of its first face.
  // One used by degenerate triangles only takes the mean of its neighbours',
  // spreading from where the surface has area; where it has none at all (a
  // run of points on a line) any direction at right angles to an edge will
  // do. Only a vertex used by no triangle is left without a normal.
  std::vector<vec3_t> face(n_points);
  for (int32_t i = 0; i < m.n_triangles; ++i) {
    const surface_triangle& t = m.triangles[i];
    if (!is_zero_length(sum[t.a]) && !is_zero_length(sum[t.b]) && !is_zero_length(sum[t.c]))
      continue;
    const vec3_t n = face_normal(t);
    for (int32_t v : {t.a, t.b, t.c})
      if (is_zero_length(face[size_t(v)])) face[size_t(v)] = n;
  }
  std::vector<int32_t> pending;
  for (size_t i = 0; i < n_points; ++i) {
    if (!is_zero_length(sum[i])) continue;
    if (!is_zero_length(face[i]))
      set_nrm(m.points[i], face[i]);
    else
      pending.push_back(int32_t(i));
  }
  if (pending.empty()) return;
  std::vector<vec3_t> around(n_points), edge(n_points);
  std::vector<bool> used(n_points);
  for (bool changed = true; changed;) {
    changed = false;
    std::fill(around.begin(), around.end(), vec3_t());
    for (int32_t i = 0; i < m.n_triangles; ++i) {
      const surface_triangle& t = m.triangles[i];
      const int32_t v[3] = {t.a, t.b, t.c};
      for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 3; ++j) {
          if (j == k) continue;
          used[size_t(v[k])] = true;
          around[size_t(v[k])] += point_nrm(m.points[v[j]]);
          const vec3_t e = point_pos(m.points[v[j]]) - point_pos(m.points[v[k]]);
          if (vec3_length(edge[size_t(v[k])]) == 0.0) edge[size_t(v[k])] = e;
        }
    }
    for (int32_t i : pending)
      if (vec3_length(point_nrm(m.points[i])) == 0.0 && vec3_length(around[size_t(i)]) != 0.0) {
        set_nrm(m.points[i], vec3_normalise(around[size_t(i)]));
        changed = true;
      }
  }
  for (int32_t i : pending) {
    if (!used[size_t(i)] || vec3_length(point_nrm(m.points[i])) != 0.0) continue;
    const vec3_t e = edge[size_t(i)];
    const double ax = std::fabs(e.x), ay = std::fabs(e.y), az = std::fabs(e.z);
    const vec3_t axis = ax <= ay && ax <= az ? vec3_t{1, 0, 0} : ay <= az ? vec3_t{0, 1, 0} : vec3_t{0, 0, 1};
    const vec3_t n = vec3_length(e) != 0.0 ? vec3_normalise(vec3_cross(e, axis)) : vec3_t{0, 0, 1};
    // Used only by triangles whose corners coincide: still a drawn vertex.
    set_nrm(m.points[i], n);
  }
}

void surface_interp::smooth_normals(int passes) {
  surface_mesh& m = mesh;
  if (!m.points || !m.triangles) return;
  std::vector<vec3_t> sum(size_t(m.n_points));
  for (int pass = 0; pass < passes; ++pass) {
    for (int32_t i = 0; i < m.n_points; ++i) sum[i] = point_nrm(m.points[i]) * 2.0;
    for (int32_t i = 0; i < m.n_triangles; ++i) {
      const surface_triangle& t = m.triangles[i];
      const vec3_t a = point_nrm(m.points[t.a]), b = point_nrm(m.points[t.b]), c = point_nrm(m.points[t.c]);
      sum[t.a] += b + c;
      sum[t.b] += a + c;
      sum[t.c] += a + b;
    }
    // A sum that cancels (across a sheet of no thickness) keeps the normal.
    for (int32_t i = 0; i < m.n_points; ++i)
      if (m.points[i].type != POINT_RIM && m.points[i].type != POINT_DUPLICATE &&
          !is_zero_length(sum[i]))
        set_nrm(m.points[i], vec3_normalise(sum[i]));
  }
}

namespace {

// Normal of the rim polygon, from the positions before the first pass.
vec3_t rim_polygon_normal(const surface_mesh& m) {
  vec3_t sum;
  int32_t first = -1, previous = -1;
  for (int32_t i = 0; i < m.n_points; ++i) {
    if (m.points[i].type != POINT_RIM) continue;
    if (first >= 0) sum += vec3_cross(point_pos(m.points[i]), point_pos(m.points[previous]));
    if (vec3_length(sum) == 0.0) first = i;  // (re)starts the polygon
    previous = i;
  }
  if (vec3_length(sum) != 0.0) {
    sum += vec3_cross(point_pos(m.points[first]), point_pos(m.points[previous]));
    if (vec3_length(sum) != 0.0) return vec3_normalise(sum);
  }
  return {0, 0, 1};
}

// Whether the end p of an edge moves towards its other end q.
bool moves_towards(const surface_point& p, const surface_point& q) {
  return p.type == 3 || p.type == 4 || p.type == q.type;
}

// A rim vertex moves only in the rim's plane.
vec3_t rim_move(const surface_point& p, vec3_t move, const vec3_t& rim_normal) {
  if (p.type == POINT_RIM) move = move - rim_normal * vec3_dot(move, rim_normal);
  return move;
}

vec3_t lower(const vec3_t& a, const vec3_t& b) { return {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)}; }
vec3_t upper(const vec3_t& a, const vec3_t& b) { return {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)}; }

// ---- smoothing without fit errors, shared by a team ----
//
// Normals and types stay as they are while the positions move: each edge's
// mean normal and the ends it moves, the edge count of each vertex and the
// vertices that move are worked out once; the passes run over a compact
// copy of the positions, with the same sums in the same order as one pass
// at a time over the points. The edges are kept by triangle, (A, B),
// (A, C), (B, C): a triangle's three corners are read once, and each
// corner's terms are added in a register in the order the edges give them
// before its sum is stored. The triangles' terms are summed per vertex in
// triangle order whatever the number of parts (see triangle_parts), and
// each vertex moves on its own.

enum : uint8_t { AB_A = 1, AB_B = 2, AC_A = 4, AC_C = 8, BC_B = 16, BC_C = 32 };

struct smoothing_triangle {
  int32_t a, b, c;
  uint8_t takes;  // which corner takes which edge's term
  vec3_t mid[3];  // unit mean of the ends' normals, per edge
};

struct shared_smoothing {
  surface_mesh& m;
  mesh_team& crew;
  const triangle_parts& parts;
  std::vector<smoothing_triangle> tris;
  std::vector<int> count;  // edges that move each vertex
  std::vector<vec3_t> at;  // the positions as they move
  std::vector<char> moves;
  std::vector<double> disp;
  std::vector<std::vector<later_term<double>>> later;  // per part, terms for other parts' vertices
  vec3_t lo, hi;  // bounds of the positions before the first pass

  shared_smoothing(surface_mesh& mesh, mesh_team& team)
      : m(mesh), crew(team), parts(team.parts_of(mesh)), tris(size_t(mesh.n_triangles)),
        count(size_t(mesh.n_points)), at(size_t(mesh.n_points)), moves(size_t(mesh.n_points), 0),
        disp(size_t(mesh.n_points)), later(size_t(parts.parts)) {}
};

// Part k's triangles: their edges' mean normals and the corners each edge
// moves; the count of a vertex of another part is kept for afterwards.
void edges_of_part(shared_smoothing& sm, int k, std::vector<int32_t>& later_counts) {
  const surface_mesh& m = sm.m;
  for (int32_t ti = sm.parts.first[size_t(k)]; ti < sm.parts.first[size_t(k) + 1]; ++ti) {
    const surface_triangle& t = m.triangles[ti];
    const int32_t edges[3][2] = {{t.a, t.b}, {t.a, t.c}, {t.b, t.c}};
    smoothing_triangle& r = sm.tris[size_t(ti)];
    r = smoothing_triangle{t.a, t.b, t.c, 0, {}};
    for (int e = 0; e < 3; ++e) {
      const int32_t* ends = edges[e];
      const surface_point &p = m.points[ends[0]], &q = m.points[ends[1]];
      if (vec3_dot(point_nrm(p), point_nrm(q)) <= -0.99) continue;
      const bool moves_p = moves_towards(p, q), moves_q = moves_towards(q, p);
      if (!moves_p && !moves_q) continue;
      r.mid[e] = vec3_normalise(point_nrm(p) + point_nrm(q));
      for (int end = 0; end < 2; ++end) {
        if (!(end == 0 ? moves_p : moves_q)) continue;
        r.takes |= uint8_t((1u + unsigned(end)) << (2 * e));
        if (sm.parts.owns(k, ends[end]))
          ++sm.count[size_t(ends[end])];
        else
          later_counts.push_back(ends[end]);
      }
    }
  }
}

void prepare_edges(shared_smoothing& sm) {
  const triangle_parts& parts = sm.parts;
  std::vector<std::vector<int32_t>> later_counts(size_t(parts.parts));
  for (int k = 1; k < parts.parts; ++k) later_counts[size_t(k)].reserve(2 * size_t(parts.borrowed[size_t(k)]));
  sm.crew.run([&](int k) { edges_of_part(sm, k, later_counts[size_t(k)]); });
  for (size_t k = 0; k < later_counts.size(); ++k) {
    for (int32_t v : later_counts[k]) ++sm.count[size_t(v)];
    if (k > 0) sm.later[k].reserve(later_counts[k].size());
  }
}

// The positions into the compact copy, the vertices that move and the bounds.
void prepare_positions(shared_smoothing& sm, bool rims_stay) {
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<vec3_t> part_lo(size_t(sm.parts.parts)), part_hi(size_t(sm.parts.parts));
  sm.crew.run([&](int k) {
    const auto [begin, end] = sm.crew.range(sm.m.n_points, k);
    vec3_t lo{inf, inf, inf}, hi{-inf, -inf, -inf};
    for (int32_t i = begin; i < end; ++i) {
      const surface_point& p = sm.m.points[i];
      const vec3_t q = point_pos(p);
      sm.at[size_t(i)] = q;
      lo = lower(lo, q), hi = upper(hi, q);
      sm.moves[size_t(i)] = sm.count[size_t(i)] > 0 && p.type != POINT_DUPLICATE && !(p.type == POINT_RIM && rims_stay);
    }
    part_lo[size_t(k)] = lo, part_hi[size_t(k)] = hi;
  });
  sm.lo = {inf, inf, inf}, sm.hi = {-inf, -inf, -inf};
  for (size_t k = 0; k < part_lo.size(); ++k) sm.lo = lower(sm.lo, part_lo[k]), sm.hi = upper(sm.hi, part_hi[k]);
}

// One pass's edge terms of part k's triangles into the displacements.
void add_edge_terms(shared_smoothing& sm, int k) {
  const triangle_parts& parts = sm.parts;
  std::vector<double>& disp = sm.disp;
  std::vector<later_term<double>>& mine = sm.later[size_t(k)];
  mine.clear();
  auto add = [&](int32_t v, double term) {
    if (parts.owns(k, v))
      disp[size_t(v)] += term;
    else
      mine.push_back({v, term});
  };
  for (int32_t ti = parts.first[size_t(k)]; ti < parts.first[size_t(k) + 1]; ++ti) {
    const smoothing_triangle& r = sm.tris[size_t(ti)];
    const uint8_t f = r.takes;
    if (!f) continue;
    const vec3_t A = sm.at[size_t(r.a)], B = sm.at[size_t(r.b)], C = sm.at[size_t(r.c)];
    // (p - q) . mid is exactly the negated (q - p) . mid: one product serves both ends.
    const double ab = 0.5 * vec3_dot(B - A, r.mid[0]);
    const double ac = 0.5 * vec3_dot(C - A, r.mid[1]);
    const double bc = 0.5 * vec3_dot(C - B, r.mid[2]);
    if (r.a != r.b && r.a != r.c && r.b != r.c && parts.owns(k, r.a) && parts.owns(k, r.b) && parts.owns(k, r.c)) {
      // Each corner's terms added in a register in the edges' order.
      double sa = disp[size_t(r.a)], sb = disp[size_t(r.b)], sc = disp[size_t(r.c)];
      if (f & AB_A) sa += ab;
      if (f & AC_A) sa += ac;
      if (f & AB_B) sb -= ab;
      if (f & BC_B) sb += bc;
      if (f & AC_C) sc -= ac;
      if (f & BC_C) sc -= bc;
      disp[size_t(r.a)] = sa, disp[size_t(r.b)] = sb, disp[size_t(r.c)] = sc;
    } else {
      // The terms one at a time in the edges' order: per vertex the
      // same order as above, and right where corners coincide.
      if (f & AB_A) add(r.a, ab);
      if (f & AB_B) add(r.b, -ab);
      if (f & AC_A) add(r.a, ac);
      if (f & AC_C) add(r.c, -ac);
      if (f & BC_B) add(r.b, bc);
      if (f & BC_C) add(r.c, -bc);
    }
  }
}

// Part k's vertices moved by their mean displacement along their normals.
void move_vertices(shared_smoothing& sm, int k, const vec3_t& rim_normal) {
  const auto [begin, end] = sm.crew.range(sm.m.n_points, k);
  for (int32_t i = begin; i < end; ++i) {
    if (sm.moves[size_t(i)]) {
      const surface_point& p = sm.m.points[i];
      const vec3_t move = rim_move(p, point_nrm(p) * (sm.disp[size_t(i)] / sm.count[size_t(i)]), rim_normal);
      vec3_t& a = sm.at[size_t(i)];
      a.x += move.x, a.y += move.y, a.z += move.z;
    }
    sm.disp[size_t(i)] = 0.0;
  }
}

// Moving along the normals towards neighbours that lie beside rather than
// below (across the fold of a thin sheet, at a sharp rim) pushes a vertex
// out of the surface; the smoothed surface stays within the bounds of the
// surface it started from.
void store_within_bounds(shared_smoothing& sm, int k) {
  const auto [begin, end] = sm.crew.range(sm.m.n_points, k);
  const vec3_t &lo = sm.lo, &hi = sm.hi;
  for (int32_t i = begin; i < end; ++i) {
    if (!sm.moves[size_t(i)]) continue;
    surface_point& p = sm.m.points[i];
    const vec3_t& a = sm.at[size_t(i)];
    p.x = std::min(std::max(a.x, lo.x), hi.x);
    p.y = std::min(std::max(a.y, lo.y), hi.y);
    p.z = std::min(std::max(a.z, lo.z), hi.z);
  }
}

void smooth_shared(surface_mesh& m, mesh_team* team, int passes, const vec3_t& rim_normal, bool rims_stay) {
  mesh_team alone(1);
  shared_smoothing sm(m, team ? *team : alone);
  prepare_edges(sm);
  prepare_positions(sm, rims_stay);
  for (int pass = 0; pass < passes; ++pass) {
    sm.crew.run([&](int k) { add_edge_terms(sm, k); });
    for (const auto& terms : sm.later)
      for (const later_term<double>& t : terms) sm.disp[size_t(t.vertex)] += t.term;
    sm.crew.run([&](int k) { move_vertices(sm, k, rim_normal); });
  }
  sm.crew.run([&](int k) { store_within_bounds(sm, k); });
}

// ---- smoothing weighted by the fit errors ----
//
// A vertex's weight is 1 / error^2, 0 where the thickness mapping left no
// data (error 1e10 or 0); each end of an edge takes the other end's share
// of the edge's weight. The first pass fills the vertices without data
// from their neighbours, again and again while that still reaches more of
// them; the vertices' weights become their edges' mean weight.

struct weighted_smoothing {
  surface_mesh& m;
  std::vector<double> weight, disp, wsum;
  std::vector<int> count;
  // The first pass's triangles and vertices still to fill, and the next ones.
  std::vector<int32_t> tri_list, vert_list, next_tris, next_verts;

  weighted_smoothing(surface_mesh& mesh, const std::vector<double>& fit_error)
      : m(mesh), weight(fit_error.size()), disp(fit_error.size()), wsum(fit_error.size()),
        count(fit_error.size()) {
    for (size_t i = 0; i < fit_error.size(); ++i) {
      const double e = fit_error[i];
      weight[i] = (e == kThicknessNoValue || e == 0.0) ? 0.0 : 1.0 / (e * e);
    }
  }
};

void add_weighted_terms(weighted_smoothing& sm, int32_t ti, bool fill) {
  const std::vector<double>& weight = sm.weight;
  const surface_triangle& t = sm.m.triangles[ti];
  if (fill) {
    if (weight[t.a] != 0.0 && weight[t.b] != 0.0 && weight[t.c] != 0.0) return;
    sm.next_tris.push_back(ti);
  }
  const int32_t edges[3][2] = {{t.a, t.b}, {t.a, t.c}, {t.b, t.c}};
  for (const auto& e : edges) {
    const int32_t P = e[0], Q = e[1];
    const double W = weight[P] + weight[Q];
    const surface_point &p = sm.m.points[P], &q = sm.m.points[Q];
    if (W <= 0 || vec3_dot(point_nrm(p), point_nrm(q)) <= -0.99) continue;
    vec3_t mid = point_nrm(p) + point_nrm(q);
    mid = vec3_normalise(mid);
    const double d = vec3_dot(point_pos(q) - point_pos(p), mid);
    if (moves_towards(p, q)) {
      sm.disp[P] += (weight[Q] / W) * d;
      sm.wsum[P] += W;
      ++sm.count[P];
    }
    if (moves_towards(q, p)) {
      sm.disp[Q] += (weight[P] / W) * vec3_dot(point_pos(p) - point_pos(q), mid);
      sm.wsum[Q] += W;
      ++sm.count[Q];
    }
  }
}

// Vertex i's new weight and position; true when it is still without data
// in a filling pass.
bool move_weighted_vertex(weighted_smoothing& sm, int32_t i, bool fill, const vec3_t& rim_normal, bool rims_stay) {
  if (fill) {
    if (sm.weight[i] != 0.0) return false;
    sm.next_verts.push_back(i);
  }
  sm.weight[i] = sm.count[i] ? sm.wsum[i] / sm.count[i] : 0.0;
  surface_point& p = sm.m.points[i];
  if (sm.wsum[i] > 0 && p.type != POINT_DUPLICATE && sm.count[i] > 0 && !(p.type == POINT_RIM && rims_stay)) {
    const vec3_t move = rim_move(p, point_nrm(p) * (sm.disp[i] / sm.count[i]), rim_normal);
    p.x += move.x, p.y += move.y, p.z += move.z;
  }
  return fill && sm.weight[i] == 0.0;
}

// One pass; in a filling pass only the triangles and vertices the pass
// before left without data, when it left a list. Returns the vertices
// still without data.
int weighted_pass(weighted_smoothing& sm, bool fill, const vec3_t& rim_normal, bool rims_stay) {
  std::fill(sm.disp.begin(), sm.disp.end(), 0.0);
  std::fill(sm.wsum.begin(), sm.wsum.end(), 0.0);
  std::fill(sm.count.begin(), sm.count.end(), 0);
  sm.next_tris.clear();
  sm.next_verts.clear();
  if (fill && !sm.tri_list.empty())
    for (int32_t ti : sm.tri_list) add_weighted_terms(sm, ti, fill);
  else
    for (int32_t ti = 0; ti < sm.m.n_triangles; ++ti) add_weighted_terms(sm, ti, fill);
  int without_data = 0;
  if (fill && !sm.vert_list.empty())
    for (int32_t i : sm.vert_list) without_data += move_weighted_vertex(sm, i, fill, rim_normal, rims_stay);
  else
    for (int32_t i = 0; i < sm.m.n_points; ++i) without_data += move_weighted_vertex(sm, i, fill, rim_normal, rims_stay);
  return without_data;
}

void smooth_weighted(surface_mesh& m, std::vector<double>& fit_error, int passes, const vec3_t& rim_normal,
                     bool rims_stay) {
  weighted_smoothing sm(m, fit_error);
  int counter = 0, remembered = 0;
  while (counter < passes) {
    const bool fill = counter == 0;
    const int without_data = weighted_pass(sm, fill, rim_normal, rims_stay);
    if (fill && without_data > 0 && without_data != remembered) {
      remembered = without_data;
      sm.tri_list.swap(sm.next_tris);
      sm.vert_list.swap(sm.next_verts);
      continue;
    }
    ++counter;
  }
  for (size_t i = 0; i < fit_error.size(); ++i)
    fit_error[i] = sm.weight[i] > 0 ? 1.0 / std::sqrt(sm.weight[i]) : kThicknessNoValue;
}

}  // namespace

void surface_interp::smooth_surface(int passes, mesh_team* team) {
  surface_mesh& m = mesh;
  if (!m.points || !m.triangles || passes <= 0) return;
  const size_t n = size_t(m.n_points);
  const vec3_t rim_normal = rim_polygon_normal(m);
  // The interpolation's own rim stays; that of a surface made from another moves in the rim's plane.
  const bool rims_stay = source_object == -1;
  if (thickness_data.fit_error.size() == n && n > 0)
    smooth_weighted(m, thickness_data.fit_error, passes, rim_normal, rims_stay);
  else
    smooth_shared(m, team, passes, rim_normal, rims_stay);
}

void surface_interp::find_boundary_loops(std::vector<std::vector<int32_t>>& loops,
                                         bool first_half_only) {
  loops.clear();
  surface_mesh& m = mesh;
  if (!m.points || !m.triangles) return;
  const int32_t np = first_half_only ? m.n_points / 2 : m.n_points;
  const int32_t nt = first_half_only ? m.n_triangles / 2 : m.n_triangles;
  std::vector<std::vector<int32_t>> out(static_cast<size_t>(np));
  auto open_type = [&](int32_t v) { return m.points[v].type == 1 || m.points[v].type == 4; };
  for (int32_t i = 0; i < nt; ++i) {
    const surface_triangle& t = m.triangles[i];
    const int32_t e[3][2] = {{t.a, t.b}, {t.b, t.c}, {t.c, t.a}};
    for (const auto& d : e) {
      const int32_t P = d[0], Q = d[1];
      if (P >= np || Q >= np || !open_type(P) || !open_type(Q)) continue;
      auto it = std::find(out[Q].begin(), out[Q].end(), P);
      if (it != out[Q].end())
        out[Q].erase(it);
      else
        out[P].push_back(Q);
    }
  }
  for (int32_t v = 0; v < np; ++v) {
    if (out[v].empty()) continue;
    std::vector<int32_t> loop{v};
    int32_t at = out[v].front();
    out[v].clear();
    while (!out[at].empty()) {
      loop.push_back(at);
      const int32_t next = out[at].front();
      out[at].clear();
      at = next;
    }
    if (loop.size() >= 3) loops.push_back(std::move(loop));
  }
}

void surface_interp::mark_boundary_vertices() {
  surface_mesh& m = mesh;
  if (!m.points || !m.triangles) return;
  std::vector<std::vector<int32_t>> odd(static_cast<size_t>(m.n_points));
  auto toggle = [&](int32_t v, int32_t w) {
    auto it = std::find(odd[v].begin(), odd[v].end(), w);
    if (it != odd[v].end())
      odd[v].erase(it);
    else
      odd[v].push_back(w);
  };
  for (int32_t i = 0; i < m.n_triangles; ++i) {
    const surface_triangle& t = m.triangles[i];
    toggle(t.a, t.b), toggle(t.a, t.c);
    toggle(t.b, t.a), toggle(t.b, t.c);
    toggle(t.c, t.b), toggle(t.c, t.a);
  }
  for (int32_t v = 0; v < m.n_points; ++v)
    if (!odd[v].empty() && m.points[v].type == POINT_ORDINARY) m.points[v].type = POINT_BOUNDARY;
}
