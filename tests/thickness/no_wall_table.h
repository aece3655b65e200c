// Phantoms where most lines cross no wall, mapped as "Map over current"
// does: a tube closed by caps at its first and last labelled slice (the
// caps' lines run along the marrow or the cortex and out of the volume), a
// sphere in plain tissue and the lines along a plate. Each case counts the
// no-wall vertices that got a value and the tube's side vertices that lie
// within 0.1 mm of the analytic wall. The phantoms come from
// tests/data/make_tube_phantom.py (levels 20 / 1500 / 150 by default).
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
#include "registry/resource_table.h"
#include "thickness/surface_mapping.h"
#include "thickness/surface_thickness_work.h"
#include "thickness/thickness.h"
#include "thickness/thickness_technique.h"
#include "thickness_data_support.h"

namespace no_wall_table {

using mapping_test::kPi;

enum class shape { capped_tube, sphere_in_tissue, plate };

struct phantom {
  shape kind = shape::capped_tube;
  double fwhm_mm = 1.0;
  double noise = 0.0;
  double noise_mm = 0.0;  // FWHM of the noise's autocorrelation, 0 white
  int seed = 1;
  double wall_min_mm = 0.3, wall_max_mm = 3.0;  // the tube's walls; a plate is wall_min_mm thick
  double cortex = 1500, inside = 150;            // the levels; outside 20
  // A capped tube whose caps lie within a longer bone (48 slices, caps at
  // slices 12 and 36), as a surface closed at its first and last labelled
  // slice of a longer scan: the caps' lines run along the marrow or the
  // cortex for their whole length. Else 8 slices, caps at 1 and 6, the
  // lines running out of the volume.
  bool long_tube = false;
  // The tube's side vertices without triangles: each line is judged alone,
  // with no neighbours on the surface.
  bool lone_lines = false;
  // Some side vertices of a capped tube, each amid walls on every side,
  // look along the tube's axis instead of out of it: their lines run along
  // the outer surface and cross no wall.
  bool lines_along_amid_walls = false;
  // The caps' vertices in pairs, each pair joined in one triangle to a side
  // vertex of the tube in place of the caps' discs: every cap line has two
  // neighbours, a wall and a line that crosses none, half of them found.
  bool caps_beside_walls = false;
};

struct tally {
  int no_wall = 0, no_wall_measured = 0;  // vertices where no wall lies, and those with a value
  int side = 0, side_within = 0;          // side vertices of the tube, and those within 0.1 mm
  // False thin spots: side vertices of walls of 1 mm or more measured
  // thinner than half the wall with an inner level above half the cortex's
  // (the fit took the blurred wall for the marrow).
  int side_thin = 0;
  int side_half = 0;  // side vertices of any level measured thinner than half the wall
  // Over the measured side vertices: thickness and its square (mm), and the
  // standard error the mapping gives (mm), for the scatter on a uniform wall.
  double side_sum = 0.0, side_sum2 = 0.0, side_se = 0.0;
  double all_sum = 0.0;  // thickness over every measured vertex (mm)
  int side_measured = 0;
  // The side vertices that look along the axis, and those with a value.
  int along = 0, along_measured = 0;
  std::vector<double> side_errors;  // |measured - true| of the measured side vertices, mm
  // Why the side vertices without a value got none, by thickness_refusal.
  std::map<thickness_refusal, int> side_refusals;
  tally& operator+=(const tally& o) {
    no_wall += o.no_wall, no_wall_measured += o.no_wall_measured;
    side += o.side, side_within += o.side_within, side_thin += o.side_thin, side_half += o.side_half;
    side_sum += o.side_sum, side_sum2 += o.side_sum2, side_se += o.side_se, side_measured += o.side_measured;
    along += o.along, along_measured += o.along_measured;
    all_sum += o.all_sum;
    side_errors.insert(side_errors.end(), o.side_errors.begin(), o.side_errors.end());
    for (const auto& r : o.side_refusals) side_refusals[r.first] += r.second;
    return *this;
  }
};

// A mapping's hooks that only keep why each vertex's fit gave no value.
class refusal_log : public thickness_mapping_hooks {
 public:
  std::vector<thickness_refusal> list;
  void open(const wxString&, const wxString&, int) override {}
  bool update(int, const wxString&) override { return true; }
  void close() override {}
  std::vector<thickness_refusal>* refusals() override { return &list; }
};

inline const char* name(shape k) {
  return k == shape::capped_tube ? "capped tube" : k == shape::sphere_in_tissue ? "sphere in tissue" : "plate";
}

// World coordinates (cm) of a point given in pixels in a frame's plane and
// cm along its normal, and of the direction (dx, dy, dz) there.
struct frame_place {
  matrix4_t F;
  double xscale;
  frame_place(int frame, const matrix4_t& calibration, double xs) : xscale(xs) {
    matrix4_t P;
    matrix4_from_position_t(P, *frame_store->positions[size_t(frame)]);
    matrix4_multiply(P, F, calibration);
  }
  vec3_t world(double x_px, double y_px, double z_cm) const {
    vec3_t w;
    matrix4_transform_point(w, F, vec3_t{x_px * xscale, y_px * xscale, z_cm});
    return w;
  }
  surface_point vertex(double x_px, double y_px, double z_cm, vec3_t d) const {
    const vec3_t w = world(x_px, y_px, z_cm);
    const vec3_t tip = world(x_px + d.x / xscale, y_px + d.y / xscale, z_cm + d.z);
    const vec3_t n = vec3_normalise(tip - w);
    return mapping_test::vertex(w.x, w.y, w.z, n.x, n.y, n.z);
  }
};

// The triangles that join two rings of points about one centre, point k of
// a ring of n at angle 2 pi k / n: each takes the next point of the ring
// whose next angle comes first. A ring of one point is the centre.
inline void ring_strip(std::vector<surface_triangle>& tris, int32_t a0, int na, int32_t b0, int nb) {
  for (int i = 0, j = 0; i < na || j < nb;) {
    if (j >= nb || (i < na && (i + 1) * nb <= (j + 1) * na)) {
      if (na > 1) tris.push_back({a0 + i % na, a0 + (i + 1) % na, b0 + j % nb, 1});
      ++i;
    } else {
      if (nb > 1) tris.push_back({a0 + i % na, b0 + (j + 1) % nb, b0 + j % nb, 1});
      ++j;
    }
  }
}

// Whether side vertex i (ring r, segment k of 36) of a tube with
// lines_along_amid_walls looks along the axis: every fourth of rings 1 to
// 4, shifted by two from ring to ring, so that none of them neighbours
// another and each has side walls on every side.
inline bool looks_along(size_t i) {
  const size_t r = i / 36, k = i % 36;
  return r >= 1 && r <= 4 && k % 4 == (r % 2 == 1 ? 0 : 2);
}

// Builds the phantom in dir, opens it, builds its surface into s and
// returns the number of side vertices (the first ones; 0 for no tube).
inline bool make_phantom(const thickness_scratch& dir, const phantom& ph, surface_interp& s, size_t& side) {
  std::ostringstream args;
  args << dir.path("phantom.nii") << " --outside 20 --cortex " << ph.cortex << " --inside " << ph.inside
       << " --blur-mm "
       << ph.fwhm_mm / 2.3548 << " --noise " << ph.noise << " --noise-mm " << ph.noise_mm << " --seed " << ph.seed << " --wall-min-mm "
       << ph.wall_min_mm << " --wall-max-mm " << ph.wall_max_mm;
  const int slices = ph.kind == shape::capped_tube ? (ph.long_tube ? 48 : 8) : 40;
  args << " --slices " << slices;
  if (ph.kind == shape::sphere_in_tissue) args << " --shape none";
  if (ph.kind == shape::plate) args << " --shape plate";
  if (!run_python(std::string(NV_TEST_SCRIPTS) + "/make_tube_phantom.py", args.str())) return false;
  dicom_utility::reset_reader_state();
  if (!open_image_data(dir.path("phantom.nii"))) return false;
  const double xs = resource_table->RES_XSCALE->read();
  const matrix4_t C = surface_calibration_from_resources();
  s.calibration = C;
  const mapping_test::tube_geometry g;  // the phantom's default axis and radius
  std::vector<surface_point> pts;
  std::vector<surface_triangle> tris;
  side = 0;
  if (ph.kind == shape::capped_tube) {
    mapping_test::tube_geometry tube = g;
    tube.wall_min = ph.wall_min_mm, tube.wall_max = ph.wall_max_mm;
    const int first_cap = ph.long_tube ? 12 : 1, last_cap = ph.long_tube ? 36 : 6;
    if (ph.long_tube)
      mapping_test::tube_mesh(s, tube, {14, 18, 22, 26, 30, 34}, 36, xs);
    else
      mapping_test::tube_mesh(s, tube, {1, 2, 3, 4, 5, 6}, 36, xs);
    pts.assign(s.mesh.points, s.mesh.points + s.mesh.n_points);
    if (!ph.lone_lines) tris.assign(s.mesh.triangles, s.mesh.triangles + s.mesh.n_triangles);
    side = pts.size();
    // Each cap: rings from the axis out to just inside the outer surface,
    // about one vertex every 8 pixels, facing out along the axis.
    const frame_place first(first_cap, C, xs), last(last_cap, C, xs);
    const vec3_t up = vec3_normalise(last.world(g.cx, g.cy, 0) - first.world(g.cx, g.cy, 0));
    if (ph.lines_along_amid_walls)
      for (size_t i = 0; i < side; ++i)
        if (looks_along(i)) pts[i].nx = up.x, pts[i].ny = up.y, pts[i].nz = up.z;
    // The rings of each cap are joined into a disc, so that a cap vertex's
    // neighbours on the surface are cap vertices.
    for (const frame_place* f : {&first, &last}) {
      int32_t ring = -1;
      int ring_n = 0;
      for (const double r : {0.0, 8.0, 16.0, 24.0, 32.0, 40.0, 44.0, 46.0}) {
        const int n = std::max(1, int(2 * kPi * r / 8));
        if (ring >= 0) ring_strip(tris, ring, ring_n, int32_t(pts.size()), n);
        ring = int32_t(pts.size()), ring_n = n;
        for (int k = 0; k < n; ++k) {
          const double th = 2 * kPi * k / n;
          const vec3_t out = f == &first ? up * -1.0 : up;
          const vec3_t w = f->world(g.cx + r * std::cos(th), g.cy + r * std::sin(th), 0.0);
          pts.push_back(mapping_test::vertex(w.x, w.y, w.z, out.x, out.y, out.z));
        }
      }
    }
  } else if (ph.kind == shape::sphere_in_tissue) {
    // A sphere of 5 mm about the middle of the volume, every direction.
    const frame_place mid(slices / 2, C, xs);
    const int rings = 12, segments = 24;
    const double R = 0.5;
    for (int r = 0; r <= rings; ++r) {
      const int n = r == 0 || r == rings ? 1 : segments;
      if (r > 0) ring_strip(tris, int32_t(pts.size()) - (r == 1 ? 1 : segments), r == 1 ? 1 : segments,
                            int32_t(pts.size()), n);
      for (int k = 0; k < n; ++k) {
        const double th = kPi * r / rings, ph_ = 2 * kPi * k / segments;
        const vec3_t u{std::sin(th) * std::cos(ph_), std::sin(th) * std::sin(ph_), std::cos(th)};
        pts.push_back(mid.vertex(g.cx + R * u.x / xs, g.cy + R * u.y / xs, R * u.z, u));
      }
    }
  } else {
    // Across the plate (its faces perpendicular to x) and 4 mm beyond each
    // face, lines along it: in the slice plane and tilted out of it.
    for (const int frame : {16, 20, 24}) {
      const frame_place f(frame, C, xs);
      for (double x_mm = -4.0 - ph.wall_min_mm / 2; x_mm <= 4.0 + ph.wall_min_mm / 2 + 1e-9; x_mm += 0.25)
        for (const double a : {0.0, 60.0, 120.0, 180.0, 240.0, 300.0}) {
          const double rad = a * kPi / 180;
          pts.push_back(f.vertex(g.cx + x_mm / (10 * xs), g.cy, 0.0, {0, std::cos(rad), std::sin(rad)}));
        }
    }
  }
  if (ph.caps_beside_walls && side > 0) {
    tris.resize(ph.lone_lines ? 0 : size_t(s.mesh.n_triangles));
    for (size_t i = side; i + 1 < pts.size(); i += 2)
      tris.push_back({int32_t(i), int32_t(i + 1), int32_t((i - side) / 2 % side), 1});
  }
  mapping_test::set_mesh(s, pts, tris);
  return true;
}

// The settings: CBM v2 with the phantom's blur given, the cortical density
// given (the phantom's) or free.
inline void apply_settings(const phantom& ph, bool density_given) {
  resource_table_t& t = *resource_table;
  t.RES_THICKNESS_TYPE->write(thickness_cbm_v2);
  thickness_apply_technique(thickness_cbm_v2);
  t.RES_THICKNESS_GAUSS->write(ph.fwhm_mm / 2.3548 / 10);
  t.RES_THICKNESS_B->write(density_given ? ph.cortex : 1e10);
  t.RES_THICKNESS_C_AVERAGE->write(1e10);
  t.RES_THICKNESS_A_AVERAGE->write(1e10);
  base_res_t::make_pending_writes_happen();
}

// Maps the phantom with the density given or free, in a session of its
// own, and counts.
inline tally run(const thickness_scratch& dir, const phantom& ph, bool density_given) {
  headless_session session;
  tally out;
  surface_interp s;
  size_t side = 0;
  if (!make_phantom(dir, ph, s, side)) return out;
  apply_settings(ph, density_given);
  refusal_log why;
  surface_thickness_work::calc_thickness(s, &why);
  const auto& err = s.thickness_data.fit_error;
  const auto& th = s.thickness_data.cortical_thickness;
  mapping_test::tube_geometry tube;
  tube.wall_min = ph.wall_min_mm, tube.wall_max = ph.wall_max_mm;
  for (size_t i = 0; i < err.size(); ++i) {
    const bool measured = err[i] != 1e10;
    if (measured) out.all_sum += th[i];
    if (i < side && ph.lines_along_amid_walls && looks_along(i)) {
      ++out.along;
      out.along_measured += measured;
    } else if (i < side) {
      ++out.side;
      const double wall = tube.wall(2 * kPi * double(i % 36) / 36);
      out.side_within += measured && std::fabs(th[i] - wall) <= 0.1;
      out.side_thin += measured && wall >= 1.0 && th[i] < wall / 2 &&
                       s.thickness_data.inner_density[i] > ph.cortex / 2;
      if (!measured && i < why.list.size()) ++out.side_refusals[why.list[i]];
      out.side_half += measured && th[i] < wall / 2;
      if (measured) {
        out.side_errors.push_back(std::fabs(th[i] - wall));
        // The error array holds the standard error plus 0.05 mm, in cm.
        ++out.side_measured;
        out.side_sum += th[i], out.side_sum2 += th[i] * th[i], out.side_se += 10.0 * err[i] - 0.05;
      }
    } else {
      ++out.no_wall;
      out.no_wall_measured += measured;
    }
  }
  return out;
}

}  // namespace no_wall_table
