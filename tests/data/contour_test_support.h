// Contours the contour and frame-measurement tests are built from, and where
// pixels fall against them.
#pragma once

#include <algorithm>
#include <utility>
#include <vector>

#include "data/contour.h"

inline contour_t make_contour(std::vector<vec2_t> v, bool closed = true) {
  contour_t c;
  c.vertices = std::move(v);
  c.closed = closed;
  return c;
}

// Closed square from (x0, y0) to (x1, y1) with a vertex every pixel, starting
// at (x0, y0) and running along x first, or along y first when reversed.
inline contour_t pixel_square(int x0, int y0, int x1, int y1, bool reversed) {
  std::vector<vec2_t> v;
  for (int x = x0; x < x1; ++x) v.push_back({double(x), double(y0)});
  for (int y = y0; y < y1; ++y) v.push_back({double(x1), double(y)});
  for (int x = x1; x > x0; --x) v.push_back({double(x), double(y1)});
  for (int y = y1; y > y0; --y) v.push_back({double(x0), double(y)});
  if (reversed) std::reverse(v.begin() + 1, v.end());
  return make_contour(v);
}

// Whether the centre of pixel (x, y) lies inside the frame's contours
// (even-odd, so holes stay out).
inline bool pixel_inside_contours(const frame_contours_t& f, int x, int y) {
  const double px = x + 0.5, py = y + 0.5;
  bool in = false;
  for (const contour_t& c : f.contours) {
    const size_t n = c.vertices.size();
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
      const vec2_t& a = c.vertices[i];
      const vec2_t& b = c.vertices[j];
      if ((a.y > py) != (b.y > py) && px < a.x + (py - a.y) * (b.x - a.x) / (b.y - a.y)) in = !in;
    }
  }
  return in;
}
