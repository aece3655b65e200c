// Spine measurements from the spine landmarks: a reference frame of the
// spine, each vertebra's rotation and offset in it, the Cobb angle of the
// curve, the export table, and the reference landmarks taken from a reslice
// plane. Plain computation, no display.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include <wx/string.h>

#include "data/geometry.h"
#include "data/landmarks.h"

// The spine landmarks present, by level (-1 the reference row, 0..21 the
// vertebrae "C3" to "L5") and part (0..2).
class spine_points {
 public:
  static spine_points from(const landmarks& marks);

  void set(int part, int level, const vec3_t& p) { at_[level + 1][part] = p; }
  const std::optional<vec3_t>& get(int part, int level) const { return at_[level + 1][part]; }
  // All three landmarks of the level exist.
  bool complete(int level) const;

 private:
  std::array<std::array<std::optional<vec3_t>, SPINE_PARTS>, SPINE_LEVELS + 1> at_;
};

enum spine_column { SPINE_AXIAL_ROTATION = 0, SPINE_CORONAL_ROTATION, SPINE_LATERAL_OFFSET, SPINE_DORSAL_OFFSET };

// What the Spine display page keeps between computations. The frame's axes
// are orthonormal: the axial axis is made perpendicular to the lateral one,
// and the dorsal axis is their cross product.
struct spine_analysis {
  bool valid = false;
  vec3_t centre, lateral, axial, dorsal;
  wxString lateral_text = L" ", axial_text = L" ", cobb_text = L" ";
  std::array<std::array<double, 4>, SPINE_LEVELS> measures{};
  // Levels measured by the last computation (complete, with a valid frame).
  std::array<bool, SPINE_LEVELS> measured{};
  vec3_t cobb_point;
  int cobb_upper = -1, cobb_lower = -1;
};

// Recomputes the frame, the per-level measures and the Cobb angle.
// selected_rows are the grid's wholly selected rows in selection order; two
// of them may set the Cobb ends by hand. Values the computation cannot make
// (the frame without references, the Cobb angle while the frame is not
// valid) keep what the previous computation left in state.
void analyse_spine(const spine_points& points, const std::vector<int>& selected_rows, spine_analysis& state);

// The 24 lines of the export table (without line ends): header, reference
// row and one line per level; coordinates in millimetres.
std::vector<wxString> spine_export_lines(const spine_points& points, const spine_analysis& state);

// The three reference landmarks (parts 0, 1, 2 of level -1) from a reslice
// plane of centre c, normal n, up vector u and width in pixels, xscale
// centimetres per pixel.
std::array<vec3_t, 3> spine_reference_points(const vec3_t& c, const vec3_t& n, const vec3_t& u, int width,
                                             double xscale);
