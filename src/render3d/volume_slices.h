// Cutting the render box into the polygons that volume rendering draws:
// the range of slice parameters along the slicing direction and the convex
// polygon of one slice, with its texture coordinates. Plain arithmetic.
#pragma once

#include <array>
#include <vector>

#include "data/geometry.h"

struct volume_slice_point {
  float pos[3];  // eye space
  float tex[3];  // volume texture coordinate
};

// Slice parameters run from `near` (nearest the viewer) to `far`; a slice
// with parameter t is the plane d . P = t d.z + d.x cx + d.y cy.
struct volume_slice_range {
  double cx = 0.0, cy = 0.0;
  double near_t = 0.0, far_t = 0.0;
};
volume_slice_range volume_slice_range_of(const std::array<vec3_t, 8>& eye, const vec3_t& d);

// The parameters of a pass: front to back from near - |s| / 2 down while
// above far, or back to front from far + |s| / 2 up while below near. The
// first slice is always drawn.
std::vector<double> volume_slice_parameters(const volume_slice_range& r, double spacing, bool front_to_back);

// The slicing coordinate dot(d, p) / d.z of the points of the first slice
// that volume_slice_parameters gives; every other slice's lies a whole
// multiple of the spacing from it.
double volume_slice_coordinate(const volume_slice_range& r, const vec3_t& d, double spacing, bool front_to_back);

// The polygon where slice t meets the box's twelve edges, its points sorted
// by angle about their centre; fewer than three points draw nothing.
std::vector<volume_slice_point> volume_slice_polygon(const std::array<vec3_t, 8>& eye,
                                                     const std::array<vec3_t, 8>& texture, const vec3_t& d,
                                                     const volume_slice_range& r, double t);

// The vertex buffer of a slice: all positions, then all texture coordinates.
void volume_slice_buffer(const std::vector<volume_slice_point>& polygon, std::vector<float>& out);

// A window depth just behind every eye point of the box under the column-major
// projection: no fragment of a slice within the box lies deeper. 1 (the far
// plane) where a point lies at or behind the eye, or the margin reaches it.
float volume_depth_behind(const std::array<vec3_t, 8>& eye, const float projection[16]);
