// What the thickness mapping leaves on one surface: the per-vertex results,
// the measuring directions, and the display kind derived from them. The
// surface holds one; only the thickness library and the display of its
// results read or write it.
#pragma once

#include <cstdint>
#include <vector>

#include "data/geometry.h"

// "No value" throughout the thickness measurement and its results: a result
// not determined (an error, a density, a vertex not measured) or a setting
// not given, to be found. Stored files carry it as it is.
constexpr double kThicknessNoValue = 1e10;
inline bool thickness_given(double v) { return v != kThicknessNoValue; }

struct surface_thickness_t {
  // Per-vertex results of the thickness mapping: empty, or one entry per mesh point.
  std::vector<double> cortical_thickness, smoothed_thickness;
  int32_t display_kind = -1;  // no thickness_data_kind: the first selection derives colours
  std::vector<double> fit_error, density, surface_offset, segment_length, blur, blur_error;
  std::vector<double> endo_thickness, endo_error, outer_gap, outer_gap_error, inner_gap;
  std::vector<double> inner_gap_error, inner_density, outer_density, inner_density_error;
  // Per-vertex measuring directions ("Smoothed" and "Optimal"), and the
  // folded triangles the last update of them counted.
  std::vector<vec3_t> directions;
  int32_t direction_folds = 0;
  // Cortical mass and background await conversion into thickness and density.
  bool fwhm_pending = false;
  // A mapping cancelled part way: the vertices it reached, those after it
  // left without values; -1 when the last mapping ran to its end.
  int32_t cancelled_at = -1;
};
