// Flat walls turned from the slice plane (0 degrees: the normal lies in the
// slices) to across the slices (90 degrees), blurred the same in every
// direction and mapped as "Map over current" does with the in-plane blur
// given and every other setting at its default: a wall must read the same
// whichever way it faces. The phantom comes from
// tests/data/make_tilted_wall_phantom.py in its closed form (levels
// 40 / 1500 / 300), so the truth is known apart from the engine.
#pragma once

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "data/file_menu.h"
#include "mapping_test_support.h"
#include "medical/dicom_utility.h"
#include "no_wall_table.h"
#include "registry/resource_table.h"
#include "thickness/surface_thickness_work.h"
#include "thickness/thickness_technique.h"
#include "thickness_data_support.h"

namespace plate_direction_table {

using mapping_test::kPi;

struct phantom {
  double pixel_mm = 0.4, slice_mm = 0.4;
  double fwhm_mm = 1.0;  // the same in every direction
  double noise = 0.0;    // standard deviation, density units
  int width = 0;         // RES_THICKNESS_WIDTH
  std::vector<double> elevations = {0, 15, 30, 45, 60, 75, 90};
  std::vector<double> walls = {0.6, 0.8, 1.0, 1.5};
};

// Per block (elevation major): the median thickness over its vertices, NaN
// when none was measured, and how many were.
struct block {
  double elevation = 0, wall = 0;
  double median = std::nan("");
  double worst = std::nan("");  // the largest distance of a measured vertex from the wall
  int measured = 0, vertices = 0;
  std::map<thickness_refusal, int> refusals;  // why the vertices without a value got none
};

// The rows of a block: the cubic sampling reaches two rows either side of
// the middle one, and the lines of a wider line lie up to width rows off it.
inline int rows_of(const phantom& ph) { return 5 + 2 * ph.width; }
// Each wall lies at these phases between the voxel centres (a block each),
// and is measured from two vertices, on its outer face and half a voxel
// outward, so that the samples fall differently on the voxels too.
constexpr int kPhases = 4;
const double kShifts[] = {0.0, 0.5};

// Makes the phantom in dir and opens it; the voxel of the outer faces.
inline bool make(const thickness_scratch& dir, const phantom& ph, int& ci, int& ck) {
  const int nx = int(std::ceil(26.0 / ph.pixel_mm)), nz = int(std::ceil(26.0 / ph.slice_mm));
  ci = int(std::ceil(9.0 / ph.pixel_mm)), ck = int(std::ceil(9.0 / ph.slice_mm));
  std::ostringstream args;
  args << dir.path("plates.nii") << " --exact --nx " << nx << " --nz " << nz << " --rows " << rows_of(ph)
       << " --pixel-mm " << ph.pixel_mm << " --slice-mm " << ph.slice_mm << " --ci " << ci << " --ck " << ck
       << " --in-mm " << ph.fwhm_mm / 2.3548 << " --out-mm " << ph.fwhm_mm / 2.3548
       << " --phases " << kPhases << " --noise " << ph.noise << " --outside 40 --cortex 1500 --inside 300 --elevations-deg ";
  for (size_t i = 0; i < ph.elevations.size(); ++i) args << (i ? "," : "") << ph.elevations[i];
  args << " --walls-mm ";
  for (size_t i = 0; i < ph.walls.size(); ++i) args << (i ? "," : "") << ph.walls[i];
  if (!run_python(std::string(NV_TEST_SCRIPTS) + "/make_tilted_wall_phantom.py", args.str())) return false;
  dicom_utility::reset_reader_state();
  return open_image_data(dir.path("plates.nii"));
}

// CBM v2, the blur given in the slice plane, the cortical density given
// (1500) or free; the rest as a fresh configuration has it.
inline void apply_settings(const phantom& ph, bool density_given) {
  resource_table_t& t = *resource_table;
  t.RES_THICKNESS_TYPE->write(thickness_cbm_v2);
  thickness_apply_technique(thickness_cbm_v2);
  t.RES_THICKNESS_GAUSS->write(ph.fwhm_mm / 2.3548 / 10);
  t.RES_THICKNESS_B->write(density_given ? 1500.0 : 1e10);
  t.RES_THICKNESS_WIDTH->write(ph.width);
  base_res_t::make_pending_writes_happen();
}

// Maps every block in a session of its own.
inline std::vector<block> run(const thickness_scratch& dir, const phantom& ph, bool density_given) {
  headless_session session;
  std::vector<block> out;
  int ci = 0, ck = 0;
  if (!make(dir, ph, ci, ck)) return out;
  const double xs = resource_table->RES_XSCALE->read();
  const matrix4_t C = surface_calibration_from_resources();
  const no_wall_table::frame_place home(ck, C, xs);
  surface_interp s;
  s.calibration = C;
  std::vector<surface_point> pts;
  const size_t per_block = kPhases * std::size(kShifts);
  for (const double e : ph.elevations)
    for (const double w : ph.walls) {
      const double r = e * kPi / 180;
      const vec3_t n{std::cos(r), 0.0, std::sin(r)};  // frame axes: x, y and the slice normal
      // The voxel's extent along the normal, cm.
      const double voxel = std::hypot(n.x * ph.pixel_mm, n.z * ph.slice_mm) / 10;
      for (int p = 0; p < kPhases; ++p) {
        const int row = int(out.size() * kPhases + size_t(p)) * rows_of(ph) + rows_of(ph) / 2;
        for (const double f : kShifts) {
          const double along = voxel * (double(p) / kPhases + f);
          pts.push_back(home.vertex(ci + 0.5 + along * n.x / xs, row + 0.5, along * n.z, n));
        }
      }
      block b;
      b.elevation = e, b.wall = w, b.vertices = int(per_block);
      out.push_back(b);
    }
  mapping_test::set_mesh(s, pts, {});
  apply_settings(ph, density_given);
  no_wall_table::refusal_log why;
  surface_thickness_work::calc_thickness(s, &why);
  const auto& err = s.thickness_data.fit_error;
  const auto& th = s.thickness_data.cortical_thickness;
  for (size_t b = 0; b < out.size(); ++b) {
    std::vector<double> got;
    for (size_t i = b * per_block; i < (b + 1) * per_block && i < err.size(); ++i)
      if (err[i] != 1e10)
        got.push_back(th[i]);
      else if (i < why.list.size())
        ++out[b].refusals[why.list[i]];
    out[b].measured = int(got.size());
    if (got.empty()) continue;
    std::sort(got.begin(), got.end());
    const size_t m = got.size();
    out[b].median = m % 2 ? got[m / 2] : 0.5 * (got[m / 2 - 1] + got[m / 2]);
    out[b].worst = std::max(std::fabs(got.front() - out[b].wall), std::fabs(got.back() - out[b].wall));
  }
  return out;
}

}  // namespace plate_direction_table
