// The thickness work on one surface: mapping every vertex, the measuring
// directions, comparing with another surface, and the thickness data files.
// Each function takes the surface it works on; the results live in the
// surface's thickness_data.
#pragma once

#include <wx/filename.h>
#include <wx/string.h>

#include <vector>

#include "data/geometry.h"
#include "surfaces/surface_interp.h"

class thickness_mapping_hooks;
struct thickness_estimation;

// What became of a mapping.
enum class thickness_mapping_outcome {
  mapped,           // every vertex measured, or those before a cancel
  not_possible,     // the data or the surface cannot be mapped; nothing changed
  fit_unavailable,  // the least-squares fit cannot run: said once, nothing changed
  no_memory,        // memory ran out part way: said once, nothing changed
};

class surface_thickness_work {
 public:
  // ---- mapping (surface_mapping.cpp) ----
  // Measures every vertex with the thickness engine held by RES_THICKNESS
  // and fills the per-vertex arrays. With estimate, runs the density
  // estimation instead, accumulating into it. hooks (may be null) show
  // progress, take a cancel and refresh the views; they are called on the
  // calling thread only. The vertices are measured on `threads` threads,
  // the calling one among them (-1: as many as the CPUs this process may
  // use and other processes leave free); the results are the same to the
  // bit with any number, and a cancel leaves every vertex after the one
  // last reported without a value.
  static thickness_mapping_outcome calc_thickness(surface_interp& s, thickness_mapping_hooks* hooks = nullptr,
                                                  thickness_estimation* estimate = nullptr, int threads = -1);
  // Sum of value / error^2 and of 1 / error^2 over the vertices whose error
  // is above 0 and not 1e10; false when either array is missing.
  static bool weighted_average(const std::vector<double>& values, const std::vector<double>& errors,
                               double& sum, double& weight);
  // Turns cortical mass and background into thickness and density for the
  // cortical density B.
  static void convert_from_fwhm(surface_interp& s, double B);

  // ---- measuring directions (surface_directions.cpp) ----
  // Per-vertex measuring directions for "Smoothed" and "Optimal"
  // (RES_THICKNESS_MAP_DIRECTION); removes them for the other choices.
  static void update_map_directions(surface_interp& s, int iteration_limit, double initial_depth);

  // ---- comparison (surface_compare.cpp) ----
  // Measures every vertex's distance along its measuring direction to the
  // surface of object `alternate` (to the facing wall of s when that object
  // has none) and, on a surface without mapped offsets, the mean image value
  // along the way.
  static void map_intersections(surface_interp& s, int alternate,
                                thickness_mapping_hooks* hooks = nullptr);
  // Appends every crossing of the line from A through B with s to the six
  // lists (depth in mm from A, point, normal, mapping direction, object,
  // description), then sorts them together by depth and drops repeats.
  // maxdist (cm) > 0 limits the search to triangles that near the line and
  // to RES_THICKNESS_LINE from A.
  static void query_line(const surface_interp& s, const vec3_t& A, const vec3_t& B,
                         std::vector<double>& depths, std::vector<vec3_t>& points,
                         std::vector<vec3_t>& normals, std::vector<vec3_t>& map_directions,
                         std::vector<int>& objects, std::vector<wxString>& texts, double maxdist);

  // ---- thickness data files (thickness_files.cpp) ----
  // Writes the per-vertex results as a set of ".bin" files beside a copy of
  // the surface (and, with layers, its cortical layer surfaces), all new or
  // all old; asks before overwriting unless a script runs. False when nothing
  // was written (cancelled, or a failure that was logged).
  static bool save_thickness(surface_interp& s, wxFileName name, bool layers);
  // Reads a set back onto s; on any failure a message is logged and the
  // surface is left as it was.
  static bool load_thickness(surface_interp& s, wxFileName name);
  // Results that can be saved: errors mapped and no FWHM conversion pending.
  static bool has_thickness(const surface_interp& s);
  // Writes the blur along every stored vertex's normal from the given
  // in-plane and out-of-plane blurs ("_normal_blur.bin").
  static bool save_normal_blur(surface_interp& s, wxFileName name);
};
