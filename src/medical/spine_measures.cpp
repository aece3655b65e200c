/*
 * Turns the placed spine landmarks into a reference frame, rotations and offsets per level, and
 * one Cobb angle. spine_points::from sorts the landmarks into a grid of levels and parts;
 * analyse_spine builds the frame, measures each complete level in it and, if the frame is valid,
 * derives the Cobb angle from the lateral offsets. The order matters, as each step reads what the
 * one before left in the analysis state and in a local array of foot points. Points stay in
 * centimetres while offsets and axial positions are in millimetres, hence the factors of 10 and
 * 0.1.
 */
#include "medical/spine_measures.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kDegrees = 180.0 / 3.141592653589793;

// Rounding can carry a product of unit vectors just past 1, where asin would give NaN.
double clamped_asin(double v) { return std::asin(std::clamp(v, -1.0, 1.0)) * kDegrees; }
double clamped_acos(double v) { return std::acos(std::clamp(v, -1.0, 1.0)) * kDegrees; }

// The unit direction across the laminae and the foot of the perpendicular
// from the spinous process onto the line through them.
struct level_geometry {
  vec3_t across;
  vec3_t foot;
};

level_geometry geometry_of(const spine_points& p, int level) {
  // The landmarks are dereferenced unchecked, so the caller must have found the level complete.
  const vec3_t p0 = *p.get(0, level), p1 = *p.get(1, level), p2 = *p.get(2, level);
  const vec3_t u = vec3_normalise(p2 - p0);
  return {u, p0 + vec3_dot(p1 - p0, u) * u};
}

// v without its component along the unit axis a.
vec3_t without(const vec3_t& v, const vec3_t& a) { return v - vec3_dot(v, a) * a; }

void build_frame(const spine_points& p, spine_analysis& s) {
  s.valid = true;
  const auto& r0 = p.get(0, -1);
  const auto& r1 = p.get(1, -1);
  const auto& r2 = p.get(2, -1);
  if (r0 && r2) {
    s.centre = 0.5 * (*r0 + *r2);
    s.lateral = vec3_normalise(*r2 - *r0);
    s.lateral_text = L"Using left/right references";
  } else {
    // This search runs from the last level upwards and the axial one below from the first level
    // downwards, which puts the two reference levels as far apart as the complete levels allow.
    int found = -1;
    for (int n = SPINE_LEVELS - 1; n >= 0 && found < 0; --n)
      if (p.complete(n)) found = n;
    if (found >= 0) {
      const level_geometry g = geometry_of(p, found);
      s.centre = g.foot;
      s.lateral = g.across;
      s.lateral_text = wxString(L"Using ") + spine_level_names[found] + L" as lateral and centre reference";
    } else {
      s.lateral_text = L"No left/right reference";
      s.valid = false;
    }
  }

  bool have_axial = false;
  vec3_t axial;
  if (r1) {
    axial = vec3_normalise(*r1 - s.centre);
    s.axial_text = L"Using centre reference";
    have_axial = true;
  } else {
    int found = -1;
    for (int i = 0; i < SPINE_LEVELS && found < 0; ++i)
      if (p.complete(i)) found = i;
    if (found >= 0) {
      axial = vec3_normalise(geometry_of(p, found).foot - s.centre);
      s.axial_text = wxString(L"Using ") + spine_level_names[found] + L" as axial reference";
      have_axial = true;
    } else {
      s.axial_text = L"No centre reference";
      s.valid = false;
    }
  }
  if (have_axial) {
    // The axial direction rarely meets the lateral one at a right angle:
    // the measures assume an orthonormal frame, so the axial axis keeps
    // only its part across the lateral axis.
    s.axial = vec3_normalise(without(axial, s.lateral));
    s.dorsal = vec3_cross(s.axial, s.lateral);
  }
  // Coincident references give no direction: no frame then.
  if (std::fabs(vec3_length(s.lateral) - 1.0) > 1e-9 || std::fabs(vec3_length(s.axial) - 1.0) > 1e-9 ||
      std::fabs(vec3_length(s.dorsal) - 1.0) > 1e-9)
    s.valid = false;
}

struct level_position {
  vec3_t foot;
  double h = 0.0;  // axial position, mm
};

void measure_levels(const spine_points& p, spine_analysis& s, std::array<level_position, SPINE_LEVELS>& at) {
  for (int i = 0; i < SPINE_LEVELS; ++i) {
    auto& m = s.measures[i];
    // Cleared before the test, so a skipped level shows zeros rather than the measures of an
    // earlier call.
    m.fill(0.0);
    s.measured[i] = false;
    if (!s.valid || !p.complete(i)) continue;
    const vec3_t v = *p.get(2, i) - *p.get(0, i);
    const level_geometry g = geometry_of(p, i);
    const vec3_t d = g.foot - s.centre;
    // Seen along the axial axis, the cross product's length is the sine of the turn from the
    // lateral axis. A line from part 0 to part 2 of 10 lateral and 1 dorsal gives asin(-0.0995),
    // about -5.7 degrees: leaning towards dorsal counts as negative.
    m[SPINE_AXIAL_ROTATION] =
        clamped_asin(vec3_dot(vec3_cross(vec3_normalise(without(v, s.axial)), s.lateral), s.axial));
    // Here the sign is the other way round: a line that leans towards the axial direction gives a
    // positive angle.
    m[SPINE_CORONAL_ROTATION] =
        clamped_asin(vec3_dot(vec3_cross(vec3_normalise(without(v, s.dorsal)), s.lateral), s.dorsal));
    m[SPINE_LATERAL_OFFSET] = 10.0 * vec3_dot(d, s.lateral);
    m[SPINE_DORSAL_OFFSET] = 10.0 * vec3_dot(d, s.dorsal);
    at[i] = {g.foot, 10.0 * vec3_dot(d, s.axial)};
    s.measured[i] = true;
  }
}

// The Cobb angle over the first run of consecutive complete levels: the
// deviations of the lateral offsets from the run's end-to-end line, the
// apex where they are largest, and the ends where their slope is steepest.
void cobb_angle(const spine_points& p, const std::vector<int>& selected, spine_analysis& s,
                const std::array<level_position, SPINE_LEVELS>& at) {
  int upper = -1, lower = -1;
  bool manual = false;
  if (selected.size() == 2) {
    // A row can be an end only with complete neighbours, since its slope is taken from the levels
    // on both sides; this rules out the first and last level.
    auto accepted = [&](int r) { return r >= 1 && r <= SPINE_LEVELS - 2 && p.complete(r - 1) && p.complete(r) && p.complete(r + 1); };
    if (accepted(selected[0])) upper = selected[0];
    if (accepted(selected[1])) lower = selected[1];
    manual = upper >= 0 && lower >= 0;
    if (manual && upper > lower) std::swap(upper, lower);
  }

  int s0 = -1, e0 = -1;
  for (int i = 0; i < SPINE_LEVELS && s0 < 0; ++i)
    if (p.complete(i)) s0 = i;
  // With a single complete level e0 stays -1, so e0 - s0 is negative and the length tests below
  // fail.
  if (s0 >= 0)
    for (int j = s0 + 1; j < SPINE_LEVELS && p.complete(j); ++j) e0 = j;

  // Deviations exist only over a run of six or more levels whose ends lie
  // apart along the axis.
  std::array<double, SPINE_LEVELS> dev{};
  // The length test comes first because it also keeps e0 = -1 from being used as an index; the
  // second keeps the division below from being by zero.
  const bool have_dev = e0 - s0 > 4 && at[e0].h != at[s0].h;
  if (have_dev) {
    const double lat_s = s.measures[s0][SPINE_LATERAL_OFFSET], lat_e = s.measures[e0][SPINE_LATERAL_OFFSET];
    for (int j = s0; j <= e0; ++j) {
      // f is the share of the way from s0 to e0 along the axis. With end offsets of 0 and 10 mm, a
      // level halfway has 5 mm on the line, so an offset of 20 mm deviates by 15. Both ends
      // deviate by 0.
      const double f = (at[j].h - at[s0].h) / (at[e0].h - at[s0].h);
      dev[j] = s.measures[j][SPINE_LATERAL_OFFSET] - (1.0 - f) * lat_s - f * lat_e;
    }
  }
  auto in_run = [&](int j) { return have_dev && j >= s0 && j <= e0; };
  // The signed slope of the deviations at j, from its two neighbours.
  auto slope = [&](int j, double& out) {
    if (!in_run(j - 1) || !in_run(j + 1)) return false;
    const double dh = at[j + 1].h - at[j - 1].h;
    if (dh == 0.0) return false;
    out = (dev[j + 1] - dev[j - 1]) / dh;
    return std::isfinite(out);
  };

  if (e0 - s0 > 4 && !manual) {
    // Drops a single accepted row too: the ends are either both chosen by hand or both found here.
    upper = lower = -1;
    int apex = -1;
    double largest = 0.0;
    // The strict comparison keeps the upper of two equal peaks, and a run without deviation leaves
    // apex at -1, so no ends are found.
    for (int j = s0; have_dev && j <= e0; ++j)
      if (std::fabs(dev[j]) > largest) largest = std::fabs(dev[j]), apex = j;
    double at_apex = 0.0;
    if (apex > s0 && apex < e0 && slope(apex, at_apex)) {
      double m = std::fabs(at_apex), sj = 0.0;
      // Walks away from the apex only while the slope keeps growing. With 0.05 at the apex and
      // then 0.2, 0.3 and 0.25, it stops at the third and lower is the second level below the
      // apex. If the first neighbour is no steeper, lower stays -1 and there is no angle.
      for (int j = apex + 1; j < e0 && slope(j, sj) && std::fabs(sj) > m; ++j) lower = j, m = std::fabs(sj);
      m = std::fabs(at_apex);
      for (int j = apex - 1; j > s0 && slope(j, sj) && std::fabs(sj) > m; --j) upper = j, m = std::fabs(sj);
    }
  }

  s.cobb_upper = upper;
  s.cobb_lower = lower;
  const wxString failed = L"Not able to calculate Cobb angle";
  double su = 0.0, sl = 0.0;
  // Manual ends need deviations beside them; without them there is no angle.
  if (upper < 0 || lower < 0 || !slope(upper, su) || !slope(lower, sl) || std::fabs(su) + std::fabs(sl) == 0.0) {
    s.cobb_upper = s.cobb_lower = -1;
    s.cobb_text = failed;
    return;
  }
  sl = std::fabs(sl);
  // Distance in centimetres along the axis from the upper end to the crossing point, chosen so
  // that both slopes reach the same sideways distance. For ends 100 mm apart with slopes 0.3 and
  // 0.2, d is 4: 4 x 0.3 and the remaining 6 x 0.2 both give 1.2 cm.
  const double d = 0.1 * (at[lower].h - at[upper].h) * sl / (std::fabs(su) + sl);
  // Half the dorsal difference, in centimetres. It only places the point in depth: the dorsal part
  // is removed again before the angle is taken.
  const double k = 0.05 * (s.measures[lower][SPINE_DORSAL_OFFSET] - s.measures[upper][SPINE_DORSAL_OFFSET]);
  const vec3_t x = at[upper].foot + d * s.axial + (d * su) * s.lateral + k * s.dorsal;
  const vec3_t wu = vec3_normalise(without(at[upper].foot - x, s.dorsal));
  const vec3_t wl = vec3_normalise(without(at[lower].foot - x, s.dorsal));
  if (vec3_length(wu) == 0.0 || vec3_length(wl) == 0.0) {
    s.cobb_upper = s.cobb_lower = -1;
    s.cobb_text = failed;
    return;
  }
  s.cobb_point = x;
  // Ends in opposite directions from the point are 180 degrees apart and give 0; 150 degrees
  // between them gives 30.
  const double angle = 180.0 - clamped_acos(vec3_dot(wu, wl));
  s.cobb_text = wxString::Format(manual ? "Cobb angle is %.1f deg (manual)" : "Cobb angle is %.1f deg (auto)", angle);
}

wxString millimetres(const std::optional<vec3_t>& p) {
  if (!p) return L", 0.0, 0.0, 0.0";
  return wxString::Format(", %.4lf, %.4lf, %.4lf", p->x * 10, p->y * 10, p->z * 10);
}

}  // namespace

spine_points spine_points::from(const landmarks& marks) {
  spine_points p;
  // The range test protects the grid, as set does not check its indices. A later landmark of the
  // same part and level replaces the earlier one.
  for (const landmark_t& l : marks)
    if (l.kind == LM_SPINE && l.level >= -1 && l.level < SPINE_LEVELS && l.part >= 0 && l.part < SPINE_PARTS)
      p.set(l.part, l.level, {l.x, l.y, l.z});
  return p;
}

bool spine_points::complete(int level) const {
  const auto& row = at_[level + 1];
  return row[0] && row[1] && row[2];
}

void analyse_spine(const spine_points& points, const std::vector<int>& selected_rows, spine_analysis& state) {
  build_frame(points, state);
  std::array<level_position, SPINE_LEVELS> at{};
  measure_levels(points, state, at);
  if (state.valid) cobb_angle(points, selected_rows, state, at);
}

std::vector<wxString> spine_export_lines(const spine_points& points, const spine_analysis& state) {
  std::vector<wxString> lines;
  wxString header = L"Vertebra";
  for (const wchar_t* part : spine_part_names)
    for (const wchar_t* axis : {L"x", L"y", L"z"}) header += wxString(L", ") + part + L" " + axis + L" (mm)";
  header += L", Axial rotation (deg), Coronal rotation (deg), Lateral offset (mm), dorsal offset (mm), Valid?";
  lines.push_back(header);

  wxString reference = L"Reference";
  for (int part = 0; part < SPINE_PARTS; ++part) reference += millimetres(points.get(part, -1));
  reference += points.complete(-1) ? L", 0.0, 0.0, 0.0, 0.0, 1" : L", 0.0, 0.0, 0.0, 0.0, 0";
  lines.push_back(reference);

  for (int level = 0; level < SPINE_LEVELS; ++level) {
    wxString line = spine_level_names[level];
    for (int part = 0; part < SPINE_PARTS; ++part) line += millimetres(points.get(part, level));
    const auto& m = state.measures[level];
    // The measures come from state but the last column from points, so state must have been
    // computed from these same points. The order of m follows spine_column and the header line.
    line += points.complete(level) ? wxString::Format(", %.4lf, %.4lf, %.4lf, %.4lf, 1", m[0], m[1], m[2], m[3])
                                   : wxString(L", 0.0, 0.0, 0.0, 0.0, 0");
    lines.push_back(line);
  }
  return lines;
}

std::array<vec3_t, 3> spine_reference_points(const vec3_t& c, const vec3_t& n, const vec3_t& u, int width,
                                             double xscale) {
  const vec3_t up = vec3_normalise(u);
  const vec3_t s = vec3_cross(up, n);
  // The division is in whole pixels: a width of 511 gives 255. The normal must be a unit vector at
  // right angles to up, so that parts 0 and 2 lie 10 cm apart; build_frame then takes n as the
  // lateral axis and c + h * s as the centre.
  const double h = (width / 2) * xscale;
  return {c + h * s - 5.0 * n, c - h * s, c + h * s + 5.0 * n};
}
