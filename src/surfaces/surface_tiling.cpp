// Filling the slab between two planes with grid layers. Every visited node
// gets a signed value (positive inside); where the value changes sign along a
// lattice edge the surface passes, and the end nearer to it owns the crossing.
//
// A layer visits half the nodes in a checkerboard; the next layer the other
// half, so a node's 14 lattice neighbours are (x±1, j±1) and (x, j±2) in its
// own layer and (x±1, j), (x, j±1) in each adjacent layer.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "data/contour.h"
#include "surfaces/field_sample.h"
#include "surfaces/surface_interp.h"
#include "surfaces/surface_runs.h"

namespace {

constexpr double TILING_SQRT2 = 1.4142135623730951;

// matrix4_transform_point, inline for the per-node calls: the same sums, and
// no division for the affine transforms (w == 1), where it changes nothing.
inline vec3_t transform_point(const matrix4_t& m, double px, double py) {
  const double pz = 0.0;
  const double x = m[0] * px + m[4] * py + m[8] * pz + m[12];
  const double y = m[1] * px + m[5] * py + m[9] * pz + m[13];
  const double z = m[2] * px + m[6] * py + m[10] * pz + m[14];
  const double w = m[3] * px + m[7] * py + m[11] * pz + m[15];
  if (w == 1.0 || !(std::fabs(w) > 0.0)) return {x, y, z};
  return {x / w, y / w, z / w};
}

inline vec3_t plane_point(const matrix4_t& t, double x, double y, double xs, double ys) {
  return transform_point(t, (x + 0.5) * xs, (y + 0.5) * ys);
}

// plane_point for a transform whose last row is (0, 0, 0, 1), for the
// nodes of one slab: w is 1 or, for points that are not finite, NaN, and
// either way the point is (x, y, z). The terms of the plane's z axis (times
// a z of 0) are the same for every node and taken once; the sums keep
// their order.
struct affine_plane_points {
  vec3_t u, v, o, zero_z;  // x axis, y axis, origin; z axis times 0
  double xs, ys;
  affine_plane_points(const matrix4_t& m, double xs, double ys)
      : u{m[0], m[1], m[2]}, v{m[4], m[5], m[6]}, o{m[12], m[13], m[14]},
        zero_z{m[8] * 0.0, m[9] * 0.0, m[10] * 0.0}, xs(xs), ys(ys) {}
  vec3_t operator()(double x, double y) const {
    const double px = (x + 0.5) * xs, py = (y + 0.5) * ys;
    return {u.x * px + v.x * py + zero_z.x + o.x, u.y * px + v.y * py + zero_z.y + o.y,
            u.z * px + v.z * py + zero_z.z + o.z};
  }
};

bool is_affine(const matrix4_t& m) {
  return m[3] == 0.0 && m[7] == 0.0 && m[11] == 0.0 && m[15] == 1.0;
}

// line_plane_intersection for many lines of one direction and one plane: the
// terms that depend on the direction and the plane alone are worked out
// once, the rest with the same operations, so the results are the same.
class line_plane_meeting {
 public:
  line_plane_meeting(const vec3_t& d, const matrix4_t& m)
      : D{d.x, d.y, d.z}, U{m[0], m[1], m[2]}, V{m[4], m[5], m[6]}, O{m[12], m[13], m[14]} {
    const double ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
    if (ax > ay && ax > az) {
      e = 0, a = 1, b = 2;
    } else if (az > ay) {
      e = 2, a = 0, b = 1;
    } else {
      e = 1, a = 0, b = 2;
    }
    w = U[a] * D[e] - U[e] * D[a];
    T = D[a] * V[e] - V[a] * D[e];
    v = U[b] * D[e] - U[e] * D[b];
    o = D[b] * V[e] - V[b] * D[e];
    den = v * T - o * w;
    by_w = std::fabs(w) > std::fabs(v);
    if (ax > ay && ax > az)
      c = 0;
    else if (ay > az)
      c = 1;
    else
      c = 2;
  }

  vec3_t operator()(const vec3_t& p) const {
    const double P[3] = {p.x, p.y, p.z};
    const double u = (O[e] - P[e]) * D[a] - D[e] * (O[a] - P[a]);
    const double A = (O[e] - P[e]) * D[b] - D[e] * (O[b] - P[b]);
    const double t = (A * w - v * u) / den;
    const double s = by_w ? (t * T + u) / w : (t * o + A) / v;
    const double lambda = (O[c] + s * U[c] + t * V[c] - P[c]) / D[c];
    return {s, t, lambda};
  }

 private:
  double D[3], U[3], V[3], O[3];
  int e = 0, a = 1, b = 2, c = 0;
  double w = 0, T = 0, v = 0, o = 0, den = 0;
  bool by_w = false;
};

// The projection along one direction of a slab's grid nodes onto a plane is
// affine in the nodes' grid coordinates: worked out once per slab from the
// inverse of the 3 x 3 system, it costs each node three multiply-adds per
// coordinate instead of a transform and three divisions. Results agree with
// line_plane_meeting to rounding. Not usable (valid false) for a projective
// grid transform or a direction within the plane.
struct node_projection {
  double c[3][3] = {};  // x and y in plane pixels, distance along the direction: c0 + c1 gx + c2 gy
  bool valid = false;

  node_projection(const matrix4_t& g, const vec3_t& d, const matrix4_t& m, double xs, double ys) {
    if (g[3] != 0.0 || g[7] != 0.0 || g[15] != 1.0) return;
    const vec3_t U{m[0], m[1], m[2]}, V{m[4], m[5], m[6]}, O{m[12], m[13], m[14]};
    const vec3_t gu{g[0] * xs, g[1] * xs, g[2] * xs}, gv{g[4] * ys, g[5] * ys, g[6] * ys};
    const vec3_t go{g[12], g[13], g[14]};
    // Solve O + s U + t V = w + lambda d: rows of the inverse of [U V -d].
    const vec3_t nd = d * -1.0;
    const double det = vec3_dot(U, vec3_cross(V, nd));
    if (!(std::fabs(det) > 0.0)) return;
    const vec3_t rows[3] = {vec3_cross(V, nd) * (1.0 / det), vec3_cross(nd, U) * (1.0 / det),
                            vec3_cross(U, V) * (1.0 / det)};
    const double unit[3] = {1.0 / xs, 1.0 / ys, 1.0};
    for (int i = 0; i < 3; ++i) {
      c[i][0] = vec3_dot(rows[i], go - O) * unit[i];
      c[i][1] = vec3_dot(rows[i], gu) * unit[i];
      c[i][2] = vec3_dot(rows[i], gv) * unit[i];
      for (double v : c[i])
        if (!std::isfinite(v)) return;
    }
    valid = true;
  }

  vec3_t operator()(double gx, double gy) const {
    return {c[0][0] + c[0][1] * gx + c[0][2] * gy, c[1][0] + c[1][1] * gx + c[1][2] * gy,
            c[2][0] + c[2][1] * gx + c[2][2] * gy};
  }
};

}  // namespace

int16_t surface_interp::node_value(double v) {
  if (!(v > -FIELD_LIMIT)) return -FIELD_LIMIT;  // also NaN
  if (v > FIELD_LIMIT) return FIELD_LIMIT;
  return int16_t(int(v));  // conversion truncates toward zero
}

namespace {

// What the visits of one slab's nodes share: the slab's two planes and the
// projections onto them worked out once.
struct slab_context {
  interp_plane_t& q;  // the slab's far plane, the one being reached
  interp_plane_t& p;  // the plane before it
  bool snapping;
  line_plane_meeting to_q, to_p;
  node_projection on_q, on_p;
  bool affine;
  bool q_affine;
  affine_plane_points q_points;
  raster_cells q_cells, p_cells;

  slab_context(const surface_interp& S, interp_plane_t& q_, interp_plane_t& p_)
      : q(q_), p(p_), snapping(S.segment_ridges || S.segment_valleys), to_q(S.grid_normal, q_.transform),
        to_p(S.grid_normal, p_.transform), on_q(q_.grid_transform, S.grid_normal, q_.transform, S.x_scale, S.y_scale),
        on_p(q_.grid_transform, S.grid_normal, p_.transform, S.x_scale, S.y_scale),
        affine(on_q.valid && on_p.valid), q_affine(is_affine(q_.transform)), q_points(q_.transform, S.x_scale, S.y_scale),
        q_cells(q_), p_cells(p_) {}
};

// sample_field, with its common case inline.
inline double sample_in(const surface_interp& S, const interp_plane_t& r, const raster_cells& cells, double& x,
                        double& y, double sx, double sy) {
  double h;
  if (sx == 0.0 && sy == 0.0 && cells.between(x, y, h)) return field_node_units(h);
  return S.sample_field(r, x, y, sx, sy);
}

// The last layer's sample of a node is put off where it is known to be
// negative: between four raster cells that are all at most -1 the
// bilinear value is below 0 by more than a sixteenth of a twelfth; beyond
// q's raster, where the field is extrapolated from the raster's edge, it
// is at most -24 twelfths when every cell next to the edge is. The size
// of a node's value matters only to a lattice edge whose ends differ in
// sign (crossings, edge points, cell triangles). The other end of such an
// edge is then at least 0 and so not outside its box (those are marked
// negative), and every edge between two nodes inside their boxes is
// tested below when its later end is visited, while the planes of both
// ends still exist: its ends are sampled then. Most nodes are far from
// the surface and never sampled.
inline void settle(const surface_interp& S, interp_node_t& M, const interp_plane_t& of) {
  if (M.value != NODE_PENDING) return;
  double x = M.cur_x, y = M.cur_y;
  M.value = surface_interp::node_value(S.sample_field(of, x, y, 0, 0));
}

// A node's place on both planes, its orientation and, in a slab of several
// layers, the direction its values are interpolated along: worked out in a
// slab's first two layers, where the lattice's two halves are first met.
void orient_node(surface_interp& S, const slab_context& c, interp_node_t& N, int ix, int iy) {
  const interp_plane_t& q = c.q;
  const interp_plane_t& p = c.p;
  const double x_scale = S.x_scale, y_scale = S.y_scale;
  const int step = S.step;
  double gx = ix, gy = iy;
  if (S.z_scale != 0.0 && S.connect == 0) {
    N.cur_x = N.prev_x = gx;
    N.cur_y = N.prev_y = gy / TILING_SQRT2;
    N.orientation = S.z_scale > 0 ? 1 : -1;
  } else {
    bool on_line = false;
    if (S.layers_done > 0 && p.crossing_valid) {
      const double cx = p.crossing_x, cy = p.crossing_y;
      const double dx = p.crossing_dx, dy = p.crossing_dy;
      const double a = (cy - gy) * dx - (cx - gx) * dy;
      const bool near = (dx != 0 && std::fabs(a / dx) < step) ||
                        (dx - dy != 0 && std::fabs(a / (dx - dy)) < step / 2.0) ||
                        (dx + dy != 0 && std::fabs(a / (-dx - dy)) < step / 2.0);
      if (near) {
        const double s = (gy - cy) * dy + (gx - cx) * dx;
        gx = cx + s * dx;
        gy = cy + s * dy;
        on_line = true;
      }
    }
    vec3_t r1, r2;
    if (c.affine) {
      r1 = c.on_q(gx, gy);
      if (S.layers_done > 0) r2 = c.on_p(gx, gy);
    } else {
      const vec3_t w = transform_point(q.grid_transform, gx * x_scale, gy * y_scale);
      r1 = c.to_q(w);
      r1.x /= x_scale, r1.y /= y_scale;
      if (S.layers_done > 0) {
        r2 = c.to_p(w);
        r2.x /= x_scale, r2.y /= y_scale;
      }
    }
    N.cur_x = r1.x;
    N.cur_y = r1.y;
    double t2 = r1.z;
    if (S.layers_done > 0) {
      N.prev_x = r2.x;
      N.prev_y = r2.y;
      t2 = r2.z;
    } else {
      N.prev_x = N.cur_x;
      N.prev_y = N.cur_y;
    }
    N.orientation = on_line ? 0 : (r1.z > t2 ? 1 : -1);
  }
  S.orientation_sum += N.orientation;

  if (q.layers <= 1) return;
  if (S.connect == 0 || (N.orientation != 1 && N.orientation != -1)) {
    N.direction = S.grid_normal;
    return;
  }
  double cx = N.cur_x, cy = N.cur_y, px = N.prev_x, py = N.prev_y;
  const int vq = S.sample_field(q, cx, cy, 0, 0);
  const int vp = S.sample_field(p, px, py, 0, 0);
  double dpx, dpy, dqx, dqy;
  const double rp = S.peak_displacement(p, N.prev_x, N.prev_y, vp, dpx, dpy);
  const double rq = S.peak_displacement(q, N.cur_x, N.cur_y, vq, dqx, dqy);
  double dx = (dpx + dqx) / 2, dy = (dpy + dqy) / 2;
  if (rq == 0.0) dx = dpx, dy = dpy;
  else if (rp == 0.0) dx = dqx, dy = dqy;
  const vec3_t A = plane_point(q.transform, N.cur_x, N.cur_y, x_scale, y_scale);
  const vec3_t B = plane_point(q.transform, N.cur_x + dx, N.cur_y + dy, x_scale, y_scale);
  const vec3_t C = plane_point(p.transform, N.prev_x, N.prev_y, x_scale, y_scale);
  const double t = vec3_dot(B - A, S.grid_normal);
  const bool against = (N.orientation == 1 && t < 0) || (N.orientation != 1 && t > 0);
  const double wgt = against ? 2 * t : 0.0;
  N.direction = vec3_normalise((C - B) + S.grid_normal * wgt);
  if (vec3_length(N.direction) == 0.0) N.direction = S.grid_normal;
}

// A node's position in the slab and its value there, interpolated between
// the planes along its direction; NODE_PENDING where the last layer's
// sample is put off (see settle).
int16_t place_and_sample(const surface_interp& S, const slab_context& c, interp_node_t& N, int layer) {
  const interp_plane_t& q = c.q;
  const interp_plane_t& p = c.p;
  const double x_scale = S.x_scale, y_scale = S.y_scale;
  const int step = S.step;
  const double sx = (layer <= 2 && c.snapping) ? step : 0.0;
  const double sy = (layer <= 2 && c.snapping) ? step / TILING_SQRT2 : 0.0;
  double v;
  if (layer == q.layers) {
    // The one sample of the last layer, the most common, written out.
    bool pending = false;
    const bool plain = sx == 0.0 && sy == 0.0;
    int cell_x, cell_y;
    const int16_t* cells = plain ? c.q_cells.cells_round(N.cur_x, N.cur_y, cell_x, cell_y) : nullptr;
    if (cells) {
      const int w = c.q_cells.w;
      const int16_t c0 = cells[0], c1 = cells[1], c2 = cells[w], c3 = cells[w + 1];
      if ((c0 & c1 & c2 & c3) < 0)
        pending = true;  // all four negative, see settle
      else
        v = field_node_units(cells_bilinear(cells, w, N.cur_x - cell_x, N.cur_y - cell_y));
    } else if (plain && c.q_cells.far_edges) {
      pending = true;  // beyond the raster
    } else {
      v = S.sample_field(q, N.cur_x, N.cur_y, sx, sy);
    }
    N.position = c.q_affine ? c.q_points(N.cur_x, N.cur_y)
                            : plane_point(q.transform, N.cur_x, N.cur_y, x_scale, y_scale);
    if (pending) return NODE_PENDING;
  } else {
    const double f = double(layer) / q.layers;
    if (S.z_scale != 0.0 && S.connect == 0) {
      const double vq = sample_in(S, q, c.q_cells, N.cur_x, N.cur_y, sx, sy);
      const double vp = sample_in(S, p, c.p_cells, N.prev_x, N.prev_y, sx, sy);
      const vec3_t A = plane_point(q.transform, N.cur_x, N.cur_y, x_scale, y_scale);
      const vec3_t C = plane_point(p.transform, N.prev_x, N.prev_y, x_scale, y_scale);
      N.position = C * (1 - f) + A * f;
      v = (1 - f) * vp + f * vq;
    } else {
      const vec3_t A = plane_point(q.transform, N.cur_x, N.cur_y, x_scale, y_scale);
      const vec3_t C = plane_point(p.transform, N.prev_x, N.prev_y, x_scale, y_scale);
      N.position = C * (1 - f) + A * f;
      const vec3_t dir = vec3_length(N.direction) > 0 ? N.direction : S.grid_normal;
      const vec3_t rq = line_plane_intersection(N.position, dir, q.transform);
      const vec3_t rp = line_plane_intersection(N.position, dir, p.transform);
      // Positions stand at pixel centres; the field's cell c at pixel c.
      double qx = rq.x / x_scale - 0.5, qy = rq.y / y_scale - 0.5;
      double px = rp.x / x_scale - 0.5, py = rp.y / y_scale - 0.5;
      const double vq = sample_in(S, q, c.q_cells, qx, qy, 0, 0);
      const double vp = sample_in(S, p, c.p_cells, px, py, 0, 0);
      const double tq = rq.z, tp = rp.z;
      if ((N.orientation == 1 || N.orientation == -1) && std::isfinite(tq) && std::isfinite(tp))
        v = tq == tp ? (vq + vp) / 2 : (tq * vp - vq * tp) / (tq - tp);
      else
        v = (1 - f) * vp + f * vq;
    }
  }
  // Bent lines can extrapolate beyond the field's range; a clamp
  // keeps a far value from wrapping into the other sign.
  return surface_interp::node_value(v);
}

// Node (x, j) against its lattice neighbours visited before it: in this
// layer (x+1, j-1), (x, j-2), (x-1, j-1); in the previous one (x+1, j),
// (x, j-1), (x-1, j), (x, j+1). Each edge whose ends differ in sign is
// owned by the end nearer to the surface.
void mark_crossings(surface_interp& S, const slab_context& c, interp_node_t& N, int x, int j) {
  const int grid_nx = S.grid_nx, grid_ny = S.grid_ny;
  int nv = N.value;
  auto test = [&](interp_node_t& M, int e, const interp_plane_t& of) {
    if ((nv < 0) == (M.value < 0)) return;
    settle(S, M, of);
    if (std::abs(nv) < std::abs(M.value))
      N.crossings |= uint16_t(1u << e);
    else
      M.crossings |= uint16_t(1u << (e + 7));
  };
  interp_node_t* const row = &N - x;
  const bool left = x > 0, right = x + 1 < grid_nx, previous = S.layers_done > 0;
  // Most nodes have no neighbour of the other sign (nv ^ value
  // negative); only a node that has one tests its edges.
  int differ = 0;
  if (previous && left && right && j >= 2 && j + 1 < grid_ny) {
    // Away from the grid's edges all seven are there.
    const interp_node_t* const up = row - grid_nx;
    differ = (up[x + 1].value ^ nv) | (up[x - 1].value ^ nv) | (up[x].value ^ nv) |
             (row[x - 2 * grid_nx].value ^ nv) | (row[x + 1].value ^ nv) | (row[x - 1].value ^ nv) |
             (row[x + grid_nx].value ^ nv);
  } else {
    if (j >= 1) {
      const interp_node_t* const up = row - grid_nx;
      if (right) differ |= up[x + 1].value ^ nv;
      if (left) differ |= up[x - 1].value ^ nv;
      if (previous) differ |= up[x].value ^ nv;
    }
    if (j >= 2) differ |= row[x - 2 * grid_nx].value ^ nv;
    if (previous) {
      if (right) differ |= row[x + 1].value ^ nv;
      if (left) differ |= row[x - 1].value ^ nv;
      if (j + 1 < grid_ny) differ |= row[x + grid_nx].value ^ nv;
    }
  }
  if (differ >= 0) return;
  N.crossings = NEAR_OTHER_SIGN;
  settle(S, N, c.q);
  nv = N.value;
  // This layer's nodes sampled q; pending nodes of the previous
  // layer come only from the last layer of the slab before, on p.
  if (j >= 1) {
    interp_node_t* const up = row - grid_nx;
    if (right) test(up[x + 1], 0, c.q);
    if (left) test(up[x - 1], 2, c.q);
    if (previous) test(up[x], 4, c.p);
  }
  if (j >= 2) test(row[x - 2 * grid_nx], 1, c.q);
  if (previous) {
    if (right) test(row[x + 1], 3, c.p);
    if (left) test(row[x - 1], 5, c.p);
    if (j + 1 < grid_ny) test(row[x + grid_nx], 6, c.p);
  }
}

}  // namespace

void surface_interp::tile_slab(int k) {
  const slab_context c(*this, planes[k], planes[k > 0 ? k - 1 : 0]);
  const interp_plane_t& q = c.q;
  // The box's node columns: those whose x step * x + grid_x0 lies in it.
  auto floor_div = [](int a, int b) { return a >= 0 ? a / b : -((b - 1 - a) / b); };
  const int box_first = -floor_div(grid_x0 - q.box_x0, step);
  const int box_last = floor_div(q.box_x1 - grid_x0, step);
  auto box_of = [&](const interp_plane_t& p) {
    return node_box{-floor_div(grid_x0 - p.box_x0, step), floor_div(p.box_x1 - grid_x0, step),
                    -floor_div(grid_y0 - p.box_y0, step), floor_div(p.box_y1 - grid_y0, step)};
  };
  for (int layer = 1; layer <= q.layers; ++layer) {
    if (layer == q.layers) last_layer_points_ = point_count;
    const bool checking = layers_done >= check_from_layer_;
    // The nodes inside the boxes of this layer and the three before, once
    // all four were tiled here since the checks began (a run's helper
    // holds outside nodes for the layers before its replay).
    node_box inside;
    if (checking && layers_done >= check_from_layer_ + 4) {
      inside = box_of(q);
      for (int before = k - 1, more = 4 - layer; more > 0; --before) {
        if (before < 0) {
          inside = node_box();
          break;
        }
        inside = box_within(inside, box_of(planes[size_t(before)]));
        more -= planes[size_t(before)].layers;
      }
    }
    layer_parity ^= 1;
    row_parity = layer_parity;
    for (int j = 0; j <= grid_ny; ++j) {
      row_parity ^= 1;
      // Whole numbers: the box test in integers gives what it gives in doubles.
      const int iy = step * j + grid_y0;
      const bool row_outside = iy < q.box_y0 || iy > q.box_y1;
      for (int x = row_parity; x < grid_nx; x += 2) {
        if (j < grid_ny) {
          interp_node_t& N = node(x, j);
          const bool outside = row_outside || x < box_first || x > box_last;
          if (outside && N.value == NODE_OUTSIDE) {
            // Outside at its last visit too, when its position and
            // orientation were copied and have not changed since.
            N.previous_value = NODE_OUTSIDE;
            N.crossings = 0;
          } else {
            N.previous_value = N.value;
            N.previous_position = N.position;
            N.previous_orientation = N.orientation;
            if (layer <= 2 && !outside) orient_node(*this, c, N, step * x + grid_x0, iy);
            N.crossings = 0;
            if (outside) {
              N.value = NODE_OUTSIDE;
            } else {
              N.value = place_and_sample(*this, c, N, layer);
              mark_crossings(*this, c, N, x, j);
            }
          }
        }
        // Node (x, j - 1) of the previous layer now has all its edges decided.
        if (j > 0 && layers_done > 0) {
          if (checking && !neighbours_inside(inside, x, j - 1)) check_outside_neighbours(x, j - 1);
          const uint16_t crossings = node(x, j - 1).crossings;  // edge points leave it as it is
          // A node without crossings makes a point only on a cap layer.
          if (layer_kind == 0 || (crossings & 0x3FFF))
            make_edge_points(x, j - 1, layer_kind, previous_plane_normal);
          // The cells' corners are node (x, j - 1) and its neighbours as they
          // were at its visit: with none of the other sign, no triangle.
          if (layers_done == 1)
            cap_cells(x, j, layer_kind);
          else if (j >= 2 && (crossings & NEAR_OTHER_SIGN))
            layer_cells(x, j);
        }
      }
    }
    ++layers_done;
    previous_plane_normal = plane_normal;
    layer_kind = layers_done == 1 ? 0 : layers_done == 2 ? 1 : 2;
  }
}
