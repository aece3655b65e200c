/*
 * Turns view settings and scene data into numbers ready for drawing: light values, OpenGL
 * matrices, zoom and scroll layout, texture sizes, vertex arrays and overlay geometry. The
 * functions keep no state between calls and hand results back by value or through reference
 * arguments. An extent of the kind outline_bounds works out is the scale on which the fit zoom,
 * the scroll layout and the projection are built. The contour vertex array and the first-vertex
 * indices agree because both come from the same walk over the contours.
 */
#include "render3d/outline_math.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "data/contour.h"
#include "data/landmarks.h"
#include "data/objects.h"
#include "data/reslice_info.h"
#include "thickness/thickness.h"

// ---- lights ------------------------------------------------------------------

outline_lighting outline_lights(double front_side, double left_right, double up_down, double ambient) {
  outline_lighting l;
  const double a = 1.0 - ambient;
  double d[3] = {std::sin(left_right * NV_PI), -std::sin(up_down * NV_PI / 2.0),
                 std::cos(up_down * NV_PI / 2.0) * std::cos(left_right * NV_PI)};
  // The components do not form a unit vector when both angles are turned: the squared length is 1
  // + sin²·sin² of the two angles, so it must be divided out.
  const double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  if (len != 0.0)
    for (double& v : d) v /= len;
  for (int i = 0; i < 3; ++i) l.direction[i] = static_cast<float>(d[i]);
  // A fourth component of 0 makes this a directional light in OpenGL, without a position.
  l.direction[3] = 0.0f;
  double front = a * front_side;
  // A light turned behind the scene gets a stronger front share, up to double at d[2] = -1. With
  // ambient 0.2 and front_side 0.5 the share grows from 0.4 to 0.8.
  if (d[2] < 0.0) front *= 1.0 - d[2];
  l.front = static_cast<float>(front);
  l.back = static_cast<float>((1.0 - front_side) * a);
  l.specular = static_cast<float>(a * 0.35 / 0.8);
  l.ambient = static_cast<float>(ambient);
  l.headlight = static_cast<float>(a);
  return l;
}

// ---- projection and modelview ------------------------------------------------

outline_projection_t outline_projection(double zoom, double extent, int32_t w, int32_t h, int32_t sx,
                                        int32_t sy, int32_t angle) {
  outline_projection_t p;
  const double half = extent / 2.0;
  const double cw = w / zoom, ch = h / zoom;
  // Each axis is decided alone: a scene larger than the window follows its scroll position, a
  // smaller one is centred. With extent 400, zoom 2, w 600 and sx 100, cw is 300 and the view
  // spans -150 to 150, the middle of the scene.
  if (extent > cw) {
    p.left = sx / zoom - half;
    p.right = p.left + cw;
  } else {
    p.left = -cw / 2.0;
    p.right = cw / 2.0;
  }
  if (extent > ch) {
    // Scroll positions count downwards while y points up, so sy is subtracted from the top edge.
    p.top = half - sy / zoom;
    p.bottom = p.top - ch;
  } else {
    p.top = ch / 2.0;
    p.bottom = -ch / 2.0;
  }
  if (angle != 0) {
    // The angle is the full opening in degrees, hence 360 for its half. At distance d the whole
    // extent just fills that opening. Angle 0 must stay out of this branch, as its tangent is 0.
    const double d = half / std::tan(angle * NV_PI / 360.0);
    // Puts the near plane at the larger of d - half and d / 16. At 60 degrees d is about 1.73 half
    // and k about 2.37; at 90 degrees d - half is about 0, and the limit of 16 keeps the near
    // plane in front of the eye.
    p.k = d / 16.0 > d - half ? 16.0 : d / (d - half);
    p.eye_distance = d;
    p.near_plane = d / p.k;
    p.far_plane = half + d;
    // A frustum's edges are given at the near plane. Dividing them by k makes the cross-section at
    // distance d exactly left to right and bottom to top, so the centre plane keeps its scale when
    // perspective is switched on.
    matrix4_frustum(p.projection, p.left / p.k, p.right / p.k, p.bottom / p.k, p.top / p.k, p.near_plane,
                    p.far_plane);
  } else {
    p.eye_distance = half;
    p.near_plane = 0.0;
    p.far_plane = extent;
    matrix4_ortho(p.projection, p.left, p.right, p.bottom, p.top, 0.0, extent);
  }
  return p;
}

// Moves c to the origin, turns the scene into the view's axes and then pushes it d along -z, the
// direction an OpenGL eye looks. The vector front therefore points from the scene towards the
// viewer. The rows must be orthonormal for this to be a pure rotation and shift.
matrix4_t outline_modelview(double d, const vec3_t& c, const vec3_t& front, const vec3_t& right) {
  const vec3_t up = vec3_cross(front, right);
  // Rows right, up, front; OpenGL element order is column-major.
  const vec3_t rows[3] = {right, up, front};
  matrix4_t m;
  matrix4_identity(m);
  for (int r = 0; r < 3; ++r) {
    m[0 * 4 + r] = rows[r].x;
    m[1 * 4 + r] = rows[r].y;
    m[2 * 4 + r] = rows[r].z;
    m[12 + r] = -vec3_dot(rows[r], c);
  }
  m[14] -= d;
  return m;
}

// Keeps the direction of right and bends front to be perpendicular to it: right (2,0,0) with front
// (1,0,1) gives (1,0,0) and (0,0,1). Both arguments are written only after the checks pass, so a
// refusal leaves them as they were.
bool orthonormalise_orientation(vec3_t& front, vec3_t& right) {
  const double rl = vec3_length(right);
  // Written as a negated comparison so that NaN is refused too.
  if (!(rl > 0.0) || !std::isfinite(rl)) return false;
  const vec3_t r = (1.0 / rl) * right;
  const vec3_t f = front - vec3_dot(front, r) * r;
  const double fl = vec3_length(f);
  // A front along the right vector leaves nothing to turn the view by.
  if (!(fl > 1e-12 * std::max(1.0, vec3_length(front))) || !std::isfinite(fl)) return false;
  right = r;
  front = (1.0 / fl) * f;
  return true;
}

// ---- scene bounds ------------------------------------------------------------

void outline_bounds::add(const vec3_t& p) {
  sum += p;
  max = {std::max(max.x, p.x), std::max(max.y, p.y), std::max(max.z, p.z)};
  min = {std::min(min.x, p.x), std::min(min.y, p.y), std::min(min.z, p.z)};
  ++count;
}

// The centre is the mean of the points, not the middle of their box, so dense regions pull it. The
// extent is three times the distance from there to the farthest box corner: x values 0, 0 and 3
// give centre 1, reach 2 and extent 6.
void outline_bounds::result(vec3_t& centre, double& extent) const {
  if (count == 0) {
    centre = {0.0, 0.0, 0.0};
    extent = 10.0;
    return;
  }
  centre = (1.0 / static_cast<double>(count)) * sum;
  const double dx = std::max(std::fabs(max.x - centre.x), std::fabs(min.x - centre.x));
  const double dy = std::max(std::fabs(max.y - centre.y), std::fabs(min.y - centre.y));
  const double dz = std::max(std::fabs(max.z - centre.z), std::fabs(min.z - centre.z));
  extent = 3.0 * std::sqrt(dx * dx + dy * dy + dz * dz);
  // Points that all coincide would give 0, by which outline_fit_zoom divides.
  if (extent == 0.0) extent = 10.0;
}

matrix4_t outline_frame_transform(const matrix4_t& position, const matrix4_t& calibration) {
  matrix4_t m;
  // The product is written to the middle argument.
  matrix4_multiply(position, m, calibration);
  return m;
}

void add_frame_corners(outline_bounds& b, const matrix4_t& world, double W, double H) {
  const vec3_t corners[4] = {{0.0, H, 0.0}, {0.0, 0.0, 0.0}, {W, 0.0, 0.0}, {W, H, 0.0}};
  for (const vec3_t& c : corners) {
    vec3_t p;
    b.add(matrix4_transform_point(p, world, c));
  }
}

// ---- zoom and scroll bars ----------------------------------------------------

double outline_fit_zoom(int32_t wf, int32_t hf, double xscale, double extent) {
  // For an extent of three times the scene's reach, the factor 1.5 makes twice that reach fill the
  // smaller window side. With 600 pixels, xscale 0.1 and extent 30 the zoom is 3, and a reach of
  // 10 to either side covers 600 pixels.
  return 1.5 * std::min(wf * xscale / extent, hf * xscale / extent);
}

outline_scroll_layout outline_scroll(double zoom, double extent, double xscale, int32_t wf, int32_t hf,
                                     int32_t w, int32_t h, double scroll_x, double scroll_y) {
  outline_scroll_layout s;
  const double L = zoom * extent / xscale;
  // The range test comes before the cast because converting NaN or a value too large for int32_t
  // is undefined; such lengths become 0.
  s.length = std::isfinite(L) && L < 2e9 && L > -2e9 ? static_cast<int32_t>(L) : 0;
  s.hpos = static_cast<int32_t>((s.length - w) * scroll_x + 0.5);
  s.vpos = static_cast<int32_t>((s.length - h) * scroll_y + 0.5);
  // A bar is also needed when the other bar takes the space that would have sufficed. With length
  // 890, wf 900, hf 500 and w 883, the vertical bar leaves too little width, so the horizontal one
  // appears as well.
  s.hbar = wf < s.length || (hf < s.length && w < s.length);
  s.vbar = hf < s.length || (wf < s.length && h < s.length);
  return s;
}

double outline_scroll_fraction(int32_t p, int32_t r, int32_t c) {
  // With nothing to scroll the view counts as centred, which also avoids dividing by zero.
  if (r <= c) return 0.5;
  return static_cast<double>(static_cast<float>(p) / static_cast<float>(r - c));
}

// Inverse of outline_scroll_fraction up to truncation: L 800, c 600 and f 0.5 give 100, and 100 of
// 800 - 600 gives 0.5 again.
int32_t outline_scroll_offset(int32_t L, int32_t c, double f) {
  return c < L ? static_cast<int32_t>((L - c) * f) : 0;
}

double outline_wheel_zoom(double zoom, int32_t S, int32_t r, int32_t d) {
  if (d == 0) return zoom;
  const double step = static_cast<double>(S) * r / (100.0 * d);
  // Zooming out divides rather than subtracts, so equal turns back and forth cancel: S 10 and one
  // full notch give times 1.1, then divided by 1.1.
  return r < 0 ? zoom / (1.0 - step) : zoom * (1.0 + step);
}

// Limits zoom to a thousandth up to a thousand times the fit. A zoom that is zero, negative or not
// finite is replaced by the fit, or by 1 when the fit is unusable too.
double outline_bounded_zoom(double zoom, double fit) {
  constexpr double kRange = 1000.0;
  const bool has_fit = fit > 0.0 && std::isfinite(fit);
  if (!(zoom > 0.0) || !std::isfinite(zoom)) return has_fit ? fit : 1.0;
  return has_fit ? std::clamp(zoom, fit / kRange, fit * kRange) : zoom;
}

int32_t outline_wheel_angle(int32_t angle, int32_t S, int32_t r, int32_t d) {
  if (d == 0) return std::clamp(angle, 0, 90);
  // The change is cut to whole degrees before it is applied. Angle 3 with S 5 and one notch
  // forward gives -2, clamped to 0, which is the parallel projection.
  return std::clamp(angle - static_cast<int32_t>(static_cast<double>(S) * r / d), 0, 90);
}

// ---- reslice planes ----------------------------------------------------------

namespace {

vec3_t scaled_to(const vec3_t& v, double length) {
  const double l = vec3_length(v);
  // A zero vector has no direction to scale and stays zero instead of producing NaN.
  return l > 0.0 ? (length / l) * v : vec3_t{0.0, 0.0, 0.0};
}

}  // namespace

void outline_plane_vectors(const reslice_info& plane, double xscale, vec3_t& half_width, vec3_t& half_height,
                           vec3_t& thickness) {
  half_height = scaled_to(plane.up, plane.height * 0.5 * xscale);
  // Built from half_height, so that must be set first; a plane without height or up vector gets no
  // width either. The thickness below is not multiplied by xscale, unlike the two in-plane sizes.
  half_width = scaled_to(vec3_cross(half_height, plane.normal), plane.width * 0.5 * xscale);
  thickness = scaled_to(plane.normal, plane.half_thickness);
}

// ---- textures ----------------------------------------------------------------

int32_t texture_padded_size(int32_t n) {
  // Smallest power of two not below n: 300 gives 512, and n of 1 or less gives 1. The limit of
  // 2^30 keeps the shift from overflowing int32_t.
  int32_t p = 1;
  while (p < n && p < (1 << 30)) p <<= 1;
  return p;
}

// Crops in place instead of scaling, and overwrites the last kept row or column with the padding
// colour. A taller image loses its later rows; a wider one loses its right part; a square one is
// halved both ways, 512 x 512 becoming 256 x 256.
void shrink_texture_once(uint8_t* texels, int32_t& w, int32_t& h, const uint8_t padding[4]) {
  auto pad_row = [&](int32_t row, int32_t width) {
    for (int32_t x = 0; x < width; ++x) std::memcpy(texels + (static_cast<size_t>(row) * width + x) * 4, padding, 4);
  };
  if (h > w) {
    h = std::max(1, h / 2);
    pad_row(h - 1, w);
    return;
  }
  const int32_t old_w = w;
  w = std::max(1, w / 2);
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* dst = texels + static_cast<size_t>(y) * w * 4;
    const uint8_t* src = texels + static_cast<size_t>(y) * old_w * 4;
    // Rows are packed in ascending order, so each destination lies at or before its source and
    // later rows are still intact. Source and destination can overlap, hence memmove.
    std::memmove(dst, src, static_cast<size_t>(w - 1) * 4);
    std::memcpy(dst + static_cast<size_t>(w - 1) * 4, padding, 4);
  }
  if (h == 2 * w) {
    h = w;
    pad_row(h - 1, w);
  }
}

// Retries once with a smaller crop. After a failed first upload texels, w and h stay changed, so
// the caller must use the new size; the vector itself keeps its length.
texture_upload_result upload_texture_with_retry(const std::function<bool(int32_t, int32_t, const uint8_t*)>& upload,
                                                std::vector<uint8_t>& texels, int32_t& w, int32_t& h,
                                                const uint8_t padding[4]) {
  if (upload(w, h, texels.data())) return texture_upload_result::full;
  shrink_texture_once(texels.data(), w, h, padding);
  return upload(w, h, texels.data()) ? texture_upload_result::partial : texture_upload_result::failed;
}

// ---- contours ----------------------------------------------------------------

void walk_contours(const contour_object* objects, int32_t object_count, int32_t frames,
                   const std::function<void(int32_t, int32_t, const contour_t&, int32_t)>& visit) {
  // Visits by frame, then object, then contour, passing the index of the contour's first vertex in
  // that order. Contours of 4 and 3 vertices start at 0 and 4, the next at 7.
  if (!objects || frames <= 0) return;
  // Each object's entries by frame, found in one pass over its list.
  std::vector<std::vector<const frame_contours_t*>> by_frame(static_cast<size_t>(std::max(0, object_count)));
  for (int32_t o = 0; o < object_count; ++o)
    for (const frame_contours_t& entry : objects[o].frames) {
      if (entry.frame < 0 || entry.frame >= frames) continue;
      auto& slots = by_frame[static_cast<size_t>(o)];
      if (slots.empty()) slots.assign(static_cast<size_t>(frames), nullptr);
      // The first entry of a frame is the one the object's lookup finds.
      if (!slots[static_cast<size_t>(entry.frame)]) slots[static_cast<size_t>(entry.frame)] = &entry;
    }
  int32_t first = 0;
  for (int32_t f = 0; f < frames; ++f)
    for (int32_t o = 0; o < object_count; ++o) {
      const auto& slots = by_frame[static_cast<size_t>(o)];
      const frame_contours_t* entry = slots.empty() ? nullptr : slots[static_cast<size_t>(f)];
      if (!entry) continue;
      for (const contour_t& c : entry->contours) {
        visit(f, o, c, first);
        first += static_cast<int32_t>(c.vertices.size());
      }
    }
}

std::vector<float> contour_buffer_vertices(const contour_object* objects, int32_t object_count, int32_t frames,
                                           double xscale, double yscale) {
  // A first walk only counts, so the array is allocated once. Vertex i takes floats 2i and 2i + 1.
  size_t count = 0;
  walk_contours(objects, object_count, frames,
                [&](int32_t, int32_t, const contour_t& c, int32_t) { count += c.vertices.size(); });
  std::vector<float> out;
  out.reserve(2 * count);
  walk_contours(objects, object_count, frames, [&](int32_t, int32_t, const contour_t& c, int32_t) {
    for (const vec2_t& v : c.vertices) {
      out.push_back(static_cast<float>(v.x * xscale));
      out.push_back(static_cast<float>(v.y * yscale));
    }
  });
  return out;
}

// ---- marks -------------------------------------------------------------------

double outline_marker_radius(double font_height, double xscale, double zoom, bool perspective, double eye_z,
                             double eye_distance) {
  double r = font_height * xscale / 10.0 / zoom;
  // Perspective shrinks things with distance, so the radius grows by the same ratio and the mark
  // keeps its size on screen.
  if (perspective && eye_distance != 0.0) r *= std::fabs(eye_z) / eye_distance;
  return r;
}

void outline_soft_colour(const double rgb[3], double out[3]) {
  // Near-white colours are darkened and others moved two thirds towards white: white becomes 0.67
  // grey, red becomes (1, 0.67, 0.67).
  const bool light = rgb[0] + rgb[1] + rgb[2] >= 2.5;
  for (int i = 0; i < 3; ++i) out[i] = light ? rgb[i] / 1.5 : (rgb[i] + 2.0) / 3.0;
}

outline_thickness_geometry outline_thickness_line(const thickness& e, const matrix4_t& world, bool flip,
                                                  double xscale, double yscale) {
  outline_thickness_geometry g;
  const double pz = flip ? -e.point[2] : e.point[2];
  const vec3_t q{e.point[0] * xscale, e.point[1] * yscale, pz * xscale};
  vec3_t c;
  matrix4_transform_point(c, world, q);
  const double dz = flip ? -e.direction[2] : e.direction[2];
  const vec3_t dl{e.direction[0], e.direction[1], dz};
  // Only the rotation part of world is applied, since a direction must not take up the
  // translation.
  const vec3_t d{world[0] * dl.x + world[4] * dl.y + world[8] * dl.z,
                 world[1] * dl.x + world[5] * dl.y + world[9] * dl.z,
                 world[2] * dl.x + world[6] * dl.y + world[10] * dl.z};
  const double L = e.line_length, f = e.inside_fraction;
  g.shown = true;
  const int32_t n = e.line_width;
  if (n > 0) {
    const vec3_t u1 = vec3_normalise(vec3_cross(d, vec3_t{0.0, 0.0, 1.0}));
    const vec3_t u2 = vec3_normalise(vec3_cross(d, u1));
    for (int32_t i = -n; i <= n; ++i)
      for (int32_t j = -n; j <= n; ++j) {
        // Keeps the offsets inside a disc of radius n: n = 1 gives five lines, the centre one
        // included.
        if (i * i + j * j > n * n) continue;
        const vec3_t m = c + (i * xscale) * u1 + (j * xscale) * u2;
        g.side_lines.push_back({m + (L * f) * d, m - (L * (1.0 - f)) * d});
      }
  }
  g.main = {c + (L * f) * d, c - (L * (1.0 - f)) * d};
  if (e.valid) {
    // Marker positions are distances back from this end along d. With L 2 and f 0.25 the end is c
    // + 0.5 d, so a marker at 0.5 falls on c.
    const vec3_t end = c + (L * f) * d;
    auto mark = [&](double p, bool pink) { g.markers.push_back({end - p * d, pink}); };
    if (e.outer_layer) {
      mark(e.outer_layer_end, false);
      mark(e.outer_gap_edge, false);
    }
    mark(e.outer_edge, false);
    if (e.endo_end > e.inner_edge) {
      mark(e.inner_edge, true);
      mark(e.endo_end, true);
    } else {
      mark(e.inner_edge, false);
    }
    if (e.inner_layer) {
      mark(e.inner_gap_edge, false);
      mark(e.inner_layer_end, false);
    }
  }
  return g;
}

// The first landmark found for a level and part wins; later duplicates are ignored. Only levels
// with all three parts give lines, a polyline point or an end point, so the polyline runs straight
// past incomplete levels.
outline_spine_geometry outline_spine(const landmarks& marks, int32_t end_level_a, int32_t end_level_b) {
  outline_spine_geometry g;
  for (int32_t level = 0; level < SPINE_LEVELS; ++level) {
    const landmark_t* part[SPINE_PARTS] = {nullptr, nullptr, nullptr};
    for (const landmark_t& l : marks)
      if (l.kind == LM_SPINE && l.level == level && l.part >= 0 && l.part < SPINE_PARTS && !part[l.part])
        part[l.part] = &l;
    auto at = [](const landmark_t* l) { return vec3_t{l->x, l->y, l->z}; };
    vec3_t label;
    if (part[0] && part[1] && part[2]) {
      const vec3_t p0 = at(part[0]), p1 = at(part[1]), p2 = at(part[2]);
      const vec3_t d = vec3_normalise(p2 - p0);
      // Foot of the perpendicular from p1 on the line through p0 and p2: (0,0,0), (1,3,0) and
      // (4,0,0) give (1,0,0).
      const vec3_t m = p0 + vec3_dot(p1 - p0, d) * d;
      g.lines.push_back({p0, p2});
      g.lines.push_back({p1, m});
      g.polyline.push_back(m);
      label = m;
      if (level == end_level_a) {
        g.have_a = true;
        g.a = m;
      }
      if (level == end_level_b) {
        g.have_b = true;
        g.b = m;
      }
    } else if (part[0] && part[2]) {
      // An incomplete level still gets a label, midway between its outer parts or else at its
      // middle part; a lone outer part gets none.
      label = 0.5 * (at(part[0]) + at(part[2]));
    } else if (part[1]) {
      label = at(part[1]);
    } else {
      continue;
    }
    g.labels.push_back({label, level});
  }
  return g;
}
