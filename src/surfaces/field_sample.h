// Reading a plane's distance field between four raster cells: the common
// case of sampling, inline for the tiling's per-node loop.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "data/contour.h"
#include "surfaces/surface_types.h"

// std::floor without the library call: through the integer conversion where
// it is exact, the library beyond (and for NaN and infinities).
inline double field_floor(double v) {
  if (!(std::fabs(v) < 4.0e15)) return std::floor(v);
  const double t = double(int64_t(v));
  if (t == v) return v;  // keeps -0.0
  return t > v ? t - 1.0 : t;
}

// Bilinear value at offsets (fx, fy) from cell c of a raster w cells wide.
inline double cells_bilinear(const int16_t* c, int w, double fx, double fy) {
  return (1 - fy) * ((1 - fx) * c[0] + fx * c[1]) + fy * ((1 - fx) * c[w] + fx * c[w + 1]);
}

// Bilinear value at (u + fx, v + fy) of a raster w cells wide.
inline double field_bilinear(const int16_t* field, int w, int u, int v, double fx, double fy) {
  return cells_bilinear(field + size_t(v) * w + u, w, fx, fy);
}

// A sampled field value in node units: sixteen times, clamped, truncated.
inline int field_node_units(double h) {
  const double r = 16.0 * h;
  if (r > FIELD_LIMIT) return FIELD_LIMIT;
  if (r < -FIELD_LIMIT) return -FIELD_LIMIT;
  return int(r);
}

// A plane's raster as the tiling reads it, looked up once per slab rather
// than once per node.
struct raster_cells {
  const int16_t* field = nullptr;  // null: no raster, or one without four cells round a point
  int x0 = 0, y0 = 0, w = 0, h = 0;

  // Every cell of the rows and columns next to the raster's edge (those the
  // extrapolation beyond it reads) is at most -24: at least two pixels
  // outside the contours.
  bool far_edges = false;

  explicit raster_cells(const interp_plane_t& p) {
    if (!p.has_contours() || p.field == PLANE_FIELD_PENDING) return;
    x0 = p.contours->box_x, y0 = p.contours->box_y;
    w = p.contours->box_width, h = p.contours->box_height;
    if (w < 2 || h < 2) return;  // no point has four cells round it
    field = p.field;
    if (p.far_edges_field == p.field) {
      far_edges = p.far_edges;
      return;
    }
    far_edges = edges_far_outside(field, w, h);
  }

  // Every cell of the rows and columns next to the edge of a raster w x h
  // is at most -24.
  static bool edges_far_outside(const int16_t* field, int w, int h) {
    if (w < 3 || h < 3) return false;
    int most = INT16_MIN;
    for (int c = 1; c <= w - 2; ++c)
      most = std::max({most, int(field[size_t(w) + c]), int(field[size_t(h - 2) * w + c])});
    for (int r = 1; r <= h - 2; ++r)
      most = std::max({most, int(field[size_t(r) * w + 1]), int(field[size_t(r) * w + w - 2])});
    return most <= -24;
  }

  // When the four cells round frame pixel (x, y) lie inside the raster: the
  // first of them (the others follow at +1, +w and +w + 1), with the
  // point's pixel (ix, iy), the floors of x and y. Null otherwise.
  const int16_t* cells_round(double x, double y, int& ix, int& iy) const {
    if (!field) return nullptr;
    if (x > 0.0 && x < 1e8 && y > 0.0 && y < 1e8) {
      ix = int(x), iy = int(y);  // truncation is the floor of a positive value
    } else {
      const double tx = field_floor(x), ty = field_floor(y);
      if (!(std::fabs(tx) <= 1e8) || !(std::fabs(ty) <= 1e8)) return nullptr;
      ix = int(tx), iy = int(ty);
    }
    // 0 <= u < w - 1 and 0 <= v < h - 1, a negative u or v wrapping high.
    const unsigned u = unsigned(ix - x0), v = unsigned(iy - y0);
    if (u >= unsigned(w - 1) || v >= unsigned(h - 1)) return nullptr;
    return field + size_t(v) * w + u;
  }

  // The field at frame pixel (x, y) when the four cells round the point lie
  // inside the raster; false otherwise.
  bool between(double x, double y, double& value) const {
    int ix, iy;
    const int16_t* c = cells_round(x, y, ix, iy);
    if (!c) return false;
    // The offsets from the floors (a floor of -0 taken as 0 changes only
    // the sign of a zero offset, and so no value).
    value = cells_bilinear(c, w, x - ix, y - iy);
    return true;
  }
};
