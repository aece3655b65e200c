// Freehand recordings over an ellipsoid of known volume as a hand makes
// them: a linear or a fan sweep at an even pace, with a hold where the
// probe trembles, a hesitation at the far tip, or a second pass. Each frame
// carries the ellipsoid's section as a contour when the section is large
// enough to be outlined.
#pragma once

#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "surface_test_support.h"

namespace sweep_test {

using surface_test::PI;

// Pixels of 0.1 mm, as the contours are given.
constexpr double kPixel = 0.01;  // cm

struct ellipsoid {
  vec3_t centre;
  vec3_t semi;  // semi-axes along x, y and z, cm
  double volume() const { return 4.0 / 3.0 * PI * semi.x * semi.y * semi.z; }
};

// One probe pose: position (cm) and angles (degrees), as a frame record.
struct pose {
  double x = 0, y = 0, z = 0, azimuth = 0, elevation = 0, roll = 0;
};

inline matrix4_t transform_of(const pose& p) {
  matrix4_t m;
  matrix4_from_position(m, p.x, p.y, p.z, p.azimuth, p.elevation, p.roll);
  return m;
}

// The ellipsoid's section by the frame's plane as a closed polygon of 96
// vertices in pixels; false when the section's smaller semi-axis is under
// 3 pixels (nothing a segmentation would outline).
inline bool section(const ellipsoid& e, const matrix4_t& t, contour_t& out) {
  const vec3_t o{t[12], t[13], t[14]}, ex{t[0], t[1], t[2]}, ey{t[4], t[5], t[6]};
  const vec3_t q = o - e.centre;
  const vec3_t d{1 / (e.semi.x * e.semi.x), 1 / (e.semi.y * e.semi.y), 1 / (e.semi.z * e.semi.z)};
  auto form = [&](const vec3_t& a, const vec3_t& b) { return a.x * d.x * b.x + a.y * d.y * b.y + a.z * d.z * b.z; };
  const double g00 = form(ex, ex), g01 = form(ex, ey), g11 = form(ey, ey);
  const double h0 = form(ex, q), h1 = form(ey, q), k = form(q, q);
  const double det = g00 * g11 - g01 * g01;
  // Centre of the section: w0 = -G^-1 h.
  const double u0 = -(g11 * h0 - g01 * h1) / det, v0 = -(-g01 * h0 + g00 * h1) / det;
  const double r = 1 - k - (h0 * u0 + h1 * v0);  // z' G z = r on the section
  if (r <= 0) return false;
  // Eigenvectors of G give the section's axes.
  const double mean = 0.5 * (g00 + g11), dev = std::sqrt(0.25 * (g00 - g11) * (g00 - g11) + g01 * g01);
  const double l1 = mean + dev, l2 = mean - dev;
  const double angle = 0.5 * std::atan2(2 * g01, g00 - g11);
  const double c = std::cos(angle), s = std::sin(angle);
  const double a1 = std::sqrt(r / l1), a2 = std::sqrt(r / l2);
  if (std::min(a1, a2) < 3 * kPixel) return false;
  out = contour_t();
  out.closed = true;
  for (int i = 0; i < 96; ++i) {
    const double phi = 2 * PI * i / 96, p1 = a1 * std::cos(phi), p2 = a2 * std::sin(phi);
    out.vertices.push_back(vec2_t{(u0 + c * p1 - s * p2) / kPixel, (v0 + s * p1 + c * p2) / kPixel});
  }
  return true;
}

// A recording: the probe's pose frame by frame.
struct recording {
  std::string name;
  std::vector<pose> frames;
};

// How the probe moves, in units of the sweep: mm along a linear sweep,
// or mm at the object's depth along a fan's arc.
struct sweep_kind {
  bool fan = false;
  double depth = 3.0;    // cm from the probe face to the object's centre
  double lateral = 2.5;  // cm along the probe face to the object's centre
};

// The pose at sweep coordinate s (mm) with a sideways shift (mm) and a
// tilt (degrees) about the frame's y axis.
inline pose pose_at(const sweep_kind& k, double s_mm, double side_mm = 0, double tilt = 0) {
  pose p;
  // The frame's x axis runs along x, its y axis into the body along y.
  p.x = side_mm / 10.0;
  p.azimuth = tilt;
  if (k.fan) {
    p.roll = s_mm / (10.0 * k.depth) * 180.0 / PI;  // about the probe's x axis at its face
  } else {
    p.z = s_mm / 10.0;
  }
  return p;
}

// An even sweep from s0 to s1 mm at `pace` mm a frame, appended.
inline void sweep(std::vector<pose>& out, const sweep_kind& k, double s0, double s1, double pace) {
  const int n = int(std::ceil(std::fabs(s1 - s0) / pace));
  for (int i = 0; i <= n; ++i) out.push_back(pose_at(k, s0 + (s1 - s0) * i / n));
}

// A hold of `frames` frames at s mm: each frame moved by a tremor of up to
// `tremor` mm along the sweep and sideways and up to a degree of tilt.
inline void hold(std::vector<pose>& out, const sweep_kind& k, double s, int frames, double tremor,
                 std::mt19937& random) {
  std::uniform_real_distribution<double> shake(-1.0, 1.0);
  for (int i = 0; i < frames; ++i)
    out.push_back(pose_at(k, s + tremor * shake(random), tremor * shake(random), shake(random)));
}

// Recordings over an object that reaches `half` mm either side of s = 0
// along the sweep, each starting and ending 3 mm beyond it at 0.5 mm a
// frame; a return runs at 0.4 mm a frame and what follows it at 0.45, so
// that no frame lies exactly where an earlier one did.
inline recording single_pass(const sweep_kind& k, double half) {
  recording r{"one pass", {}};
  sweep(r.frames, k, -half - 3, half + 3, 0.5);
  return r;
}

// A hold of `seconds` at 20 frames a second at s = where x half, trembling.
inline recording trembling_hold(const sweep_kind& k, double half, double where, double seconds, double tremor) {
  recording r{"hold of " + std::to_string(seconds).substr(0, 3) + " s at " + std::to_string(where).substr(0, 4) +
                  " with " + std::to_string(tremor).substr(0, 3) + " mm of tremor",
              {}};
  std::mt19937 random(4321);
  sweep(r.frames, k, -half - 3, where * half, 0.5);
  hold(r.frames, k, where * half, int(seconds * 20), tremor, random);
  sweep(r.frames, k, where * half, half + 3, 0.5);
  return r;
}

// Back by `back` mm from 1 mm short of the far tip, then on past it.
inline recording hesitation_at_tip(const sweep_kind& k, double half, double back) {
  recording r{"turn-back of " + std::to_string(back).substr(0, 3) + " mm at the far tip", {}};
  sweep(r.frames, k, -half - 3, half - 1, 0.5);
  sweep(r.frames, k, half - 1, half - 1 - back, 0.4);
  sweep(r.frames, k, half - 1 - back, half + 3, 0.45);
  return r;
}

// Contours that cover the object twice, or sweep part of it back.
inline std::vector<recording> double_covers(const sweep_kind& k, double half) {
  const double end = half + 3;
  std::vector<recording> out(4);
  out[0].name = "out and back, both contoured";
  sweep(out[0].frames, k, -end, end, 0.5);
  sweep(out[0].frames, k, end, -end, 0.4);
  out[1].name = "two forward passes";
  sweep(out[1].frames, k, -end, end, 0.5);
  sweep(out[1].frames, k, -end - 0.2, end, 0.45);
  out[2].name = "a turn-back to the middle";
  sweep(out[2].frames, k, -end, end, 0.5);
  sweep(out[2].frames, k, end, 0.0, 0.4);
  out[3].name = "a turn-back past the end over 40 % of the object";
  sweep(out[3].frames, k, -end, end, 0.5);
  sweep(out[3].frames, k, end, 0.2 * half, 0.4);
  return out;
}

// Forward, back over `share` of the object's length and on again, every
// frame contoured: the turn is at `turn` of the way along the object (0 its
// near end, 1 its far end).
inline recording doubling_back(const sweep_kind& k, double half, double turn, double share) {
  recording r{"on to " + std::to_string(int(turn * 100)) + " % of the object, back over " +
                  std::to_string(int(share * 100)) + " % of it and on",
              {}};
  const double at = -half + turn * 2 * half, back = at - share * 2 * half;
  sweep(r.frames, k, -half - 3, at, 0.5);
  sweep(r.frames, k, at, back, 0.4);
  sweep(r.frames, k, back, half + 3, 0.45);
  return r;
}

// One pass as a hand makes it: the pace wanders between 0.3 and 0.7 mm a
// frame, and each frame shakes by up to `tremor` mm sideways and along the
// sweep and by up to a degree of tilt.
inline recording uneven_pass(const sweep_kind& k, double half, double tremor, unsigned seed) {
  recording r{"one uneven pass, tremor " + std::to_string(tremor).substr(0, 3) + " mm, seed " + std::to_string(seed),
              {}};
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> shake(-1.0, 1.0), pace(0.3, 0.7);
  for (double s = -half - 3; s <= half + 3; s += pace(random))
    r.frames.push_back(pose_at(k, s + tremor * shake(random), tremor * shake(random), shake(random)));
  return r;
}

// The volume (cm^3) of the ellipsoid on the forward side of the plane
// `from` and behind the plane `to` (either may be null), by counting the
// centres of a grid of some 8 million cells over its box (a sphere of
// radius 5 mm within 0.1 %).
inline double volume_between(const ellipsoid& e, const matrix4_t* from, const matrix4_t* to) {
  const double cell = std::cbrt(e.semi.x * e.semi.y * e.semi.z) / 100.0;
  auto side = [](const matrix4_t& m, const vec3_t& p) {
    return m[8] * (p.x - m[12]) + m[9] * (p.y - m[13]) + m[10] * (p.z - m[14]);
  };
  const int nx = int(std::ceil(2 * e.semi.x / cell)), ny = int(std::ceil(2 * e.semi.y / cell)),
            nz = int(std::ceil(2 * e.semi.z / cell));
  long inside = 0;
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j)
      for (int l = 0; l < nz; ++l) {
        const vec3_t p{e.centre.x - e.semi.x + (i + 0.5) * cell, e.centre.y - e.semi.y + (j + 0.5) * cell,
                       e.centre.z - e.semi.z + (l + 0.5) * cell};
        const double u = (p.x - e.centre.x) / e.semi.x, v = (p.y - e.centre.y) / e.semi.y,
                     w = (p.z - e.centre.z) / e.semi.z;
        if (u * u + v * v + w * w > 1.0) continue;
        if (from && side(*from, p) < 0.0) continue;
        if (to && side(*to, p) > 0.0) continue;
        ++inside;
      }
  return inside * cell * cell * cell;
}

// What the contoured frames of a recording sweep of the ellipsoid: the
// part between the plane that has the ellipsoid's centre farthest ahead of
// it and the plane that has it farthest behind, each taken only where the
// ellipsoid reaches beyond it.
inline double swept_volume(const recording& r, const ellipsoid& e) {
  const matrix4_t* hindmost = nullptr;
  const matrix4_t* foremost = nullptr;
  std::vector<matrix4_t> planes;
  for (const pose& p : r.frames) {
    contour_t c;
    const matrix4_t t = transform_of(p);
    if (section(e, t, c)) planes.push_back(t);
  }
  double ahead = -1e300, behind = 1e300;
  for (const matrix4_t& t : planes) {
    const double d = t[8] * (e.centre.x - t[12]) + t[9] * (e.centre.y - t[13]) + t[10] * (e.centre.z - t[14]);
    if (d > ahead) ahead = d, hindmost = &t;
    if (d < behind) behind = d, foremost = &t;
  }
  return volume_between(e, hindmost, foremost);
}

// The ellipsoid at the sweep's depth and place along the probe's face, at
// the sweep's s = 0.
inline ellipsoid object_at(const vec3_t& semi, const sweep_kind& k) {
  return ellipsoid{vec3_t{k.lateral, k.depth, 0.0}, semi};
}

// Frames of the recording with the object's sections as contours, the
// first contoured frame's predecessor and the last's successor as empty end
// planes (the surface closed on them, as the Draw page's default does).
struct recorded_sweep {
  surface_test::solid_cut cut;
  int contoured = 0;
};

inline recorded_sweep cut_recording(const recording& r, const ellipsoid& e, double area_noise = 0.0) {
  recorded_sweep out;
  std::mt19937 random(99);
  std::uniform_real_distribution<double> noise(-area_noise, area_noise);
  int first = -1, last = -1;
  std::vector<contour_t> sections(r.frames.size());
  std::vector<bool> has(r.frames.size(), false);
  for (size_t f = 0; f < r.frames.size(); ++f)
    if (section(e, transform_of(r.frames[f]), sections[f])) {
      has[f] = true;
      if (area_noise > 0.0) {
        vec2_t mid{0, 0};
        for (const vec2_t& v : sections[f].vertices) mid = vec2_t{mid.x + v.x / 96, mid.y + v.y / 96};
        const double g = std::sqrt(1.0 + noise(random));
        for (vec2_t& v : sections[f].vertices) v = vec2_t{mid.x + (v.x - mid.x) * g, mid.y + (v.y - mid.y) * g};
      }
      if (first < 0) first = int(f);
      last = int(f);
    }
  if (first < 0) return out;
  if (first > 0) {
    out.cut.add_empty(transform_of(r.frames[size_t(first - 1)]));
    out.cut.planes.back().frame = first - 1;
  }
  for (size_t f = 0; f < r.frames.size(); ++f)
    if (has[f]) {
      out.cut.add(transform_of(r.frames[f]), int(f)).contours.push_back(sections[f]);
      ++out.contoured;
    }
  if (last + 1 < int(r.frames.size())) {
    out.cut.add_empty(transform_of(r.frames[size_t(last + 1)]));
    out.cut.planes.back().frame = last + 1;
  }
  return out;
}

// Recordings of objects, one after the other, as a data file that the
// program opens: a frame record of each pose, each recording's sections as
// closed contours of its object, and frames of width x height pixels of
// 0.1 mm, all grey.
struct recorded_object {
  recording r;
  ellipsoid e;
  int object = 0;
};

inline void write_recording_file(const std::string& hm_path, const std::vector<recorded_object>& parts, int width,
                                 int height) {
  const std::string qzi = hm_path.substr(0, hm_path.size() - 2) + "qzi";
  std::ostringstream frames, contours;
  frames.precision(10);
  contours.precision(10);
  size_t f = 0;
  for (const recorded_object& part : parts)
    for (const pose& p : part.r.frames) {
      frames << "IM " << 50000 * f << " " << p.x << " " << p.y << " " << p.z << " " << p.azimuth << " "
             << p.elevation << " " << p.roll << "\n";
      contour_t c;
      if (section(part.e, transform_of(p), c)) {
        contours << "CONT " << part.object << " " << f << " 1";
        for (const vec2_t& v : c.vertices) contours << " " << v.x << " " << v.y;
        contours << "\n";
      }
      ++f;
    }
  std::ofstream(hm_path, std::ios::binary)
      << "RES_BUF_FRAMES " << f << "\nRES_BUF_WIDTH " << width << "\nRES_BUF_HEIGHT " << height
      << "\nRES_POS_REC true\nRES_END_HEADER\nRES_XSCALE " << kPixel << "\nRES_YSCALE " << kPixel
      << "\nRES_BIN_IM_FILENAME " << qzi.substr(qzi.find_last_of('/') + 1) << "\n"
      << frames.str() << contours.str();
  std::ofstream(qzi, std::ios::binary) << std::string(f * size_t(width) * size_t(height), '\x40');
}

}  // namespace sweep_test
