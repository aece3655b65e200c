// The plane sequence of an interpolation: every slab between two planes gets
// a grid frame, a box of grid nodes and a number of grid layers; the whole
// sequence one overall box that sizes the node grid and the chunk lists.
//
// Grid units: x in pixels along the frame's x axis, y in pixels along its y
// axis times sqrt(2). Box edges fall on even multiples of the step.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#include <wx/log.h>

#include "data/contour.h"
#include "surfaces/surface_interp.h"

namespace {

constexpr double SQRT2 = 1.4142135623730951;
// Box coordinates beyond this cannot be held by the grid's 16-bit words
// together with the empty-box sentinels.
constexpr double GRID_COORD_LIMIT = 15000.0;
// Largest node grid laid (about 150 bytes a node).
constexpr int64_t MAX_GRID_NODES = int64_t(1) << 22;
// Largest number of node visits (grid nodes times grid layers) the tiling
// makes: a few seconds of work even on a busy machine. An object at the
// finest resolution may need more and is asked to use a coarser one. A frame
// far from its neighbours (a glitch of the position tracking) gives a grid of
// thousands of layers over millions of nodes, which would run for minutes and
// build a surface reaching out to it.
constexpr int64_t MAX_GRID_VISITS = int64_t(1) << 25;

void set_empty_box(interp_plane_t& p) {
  p.box_x0 = p.box_y0 = 16000;
  p.box_x1 = p.box_y1 = -16000;
  p.box_nx = p.box_ny = 1;
  p.layers = 1;
}

// Box edges on even multiples of the step, at least about one step beyond the
// extents. False when the box would not fit its 16-bit words.
bool fit_extents(interp_plane_t& p, double xmin, double xmax, double ymin, double ymax, int step) {
  const double s2 = 2.0 * step;
  const double x1 = std::trunc(xmax / s2 + 1.5) * s2, x0 = std::trunc(xmin / s2 - 1.5) * s2;
  const double y1 = std::trunc(ymax / s2 + 1.5) * s2, y0 = std::trunc(ymin / s2 - 1.5) * s2;
  for (double v : {x0, x1, y0, y1})
    if (!std::isfinite(v) || std::fabs(v) > GRID_COORD_LIMIT) return false;
  p.box_x0 = int16_t(x0);
  p.box_x1 = int16_t(x1);
  p.box_y0 = int16_t(y0);
  p.box_y1 = int16_t(y1);
  p.box_nx = int16_t((p.box_x1 - p.box_x0) / step + 1);
  p.box_ny = int16_t((p.box_y1 - p.box_y0) / step + 1);
  return true;
}

// The four corners of a plane's raster box in plane centimetres, taken to world.
void raster_corners_world(const interp_plane_t& box_of, const matrix4_t& transform, double xs,
                          double ys, vec3_t out[4]) {
  const frame_contours_t& c = *box_of.contours;
  const double x0 = c.box_x, y0 = c.box_y, x1 = c.box_x + c.box_width,
               y1 = c.box_y + c.box_height;
  const double xy[4][2] = {{x0, y0}, {x0, y1}, {x1, y0}, {x1, y1}};
  for (int i = 0; i < 4; ++i)
    matrix4_transform_point(out[i], transform, vec3_t{xy[i][0] * xs, xy[i][1] * ys, 0.0});
}

// The world centre of the box each plane's slab is laid from (its own
// contours', or the nearest plane's for an empty plane), with the plane's
// frame number, in plane order; planes with no contours anywhere are left out.
void plane_centres(const std::vector<interp_plane_t>& planes, double xs, double ys,
                   std::vector<vec3_t>& centres, std::vector<int>& frames) {
  for (size_t k = 0; k < planes.size(); ++k) {
    const interp_plane_t& p = planes[k];
    const interp_plane_t* box = p.has_contours() ? &p : nullptr;
    for (size_t d = 1; !box && d < planes.size(); ++d) {
      if (k >= d && planes[k - d].has_contours())
        box = &planes[k - d];
      else if (k + d < planes.size() && planes[k + d].has_contours())
        box = &planes[k + d];
    }
    if (!box) continue;
    const frame_contours_t& c = *box->contours;
    vec3_t w;
    matrix4_transform_point(w, p.transform,
                            vec3_t{(c.box_x + 0.5 * c.box_width) * xs, (c.box_y + 0.5 * c.box_height) * ys, 0.0});
    centres.push_back(w);
    frames.push_back(p.has_contours() ? int(c.frame) : int(p.frame));
  }
}

double median_of(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

// The frame of the plane that lies far from all others: its distance from the
// median of the plane centres is more than ten times the median of those
// distances. An empty end plane counts too, centred where its neighbour's
// contours fall on it, as its slab is laid. -1 when no plane stands out or
// the one that does has no known frame.
int far_frame(const std::vector<interp_plane_t>& planes, double xs, double ys) {
  std::vector<vec3_t> centres;
  std::vector<int> frames;
  plane_centres(planes, xs, ys, centres, frames);
  if (centres.size() < 3) return -1;
  std::vector<double> x, y, z;
  for (const vec3_t& c : centres) {
    x.push_back(c.x);
    y.push_back(c.y);
    z.push_back(c.z);
  }
  const vec3_t m{median_of(x), median_of(y), median_of(z)};
  std::vector<double> d;
  for (const vec3_t& c : centres) d.push_back(vec3_length(c - m));
  const size_t far = size_t(std::max_element(d.begin(), d.end()) - d.begin());
  const double typical = median_of(d);
  if (!std::isfinite(d[far]) || !(d[far] > 10.0 * typical) || !(d[far] > 0.0)) return -1;
  return frames[far];
}

int grid_plane_frame(const interp_plane_t& p) { return p.has_contours() ? int(p.contours->frame) : int(p.frame); }

// The step typical of frames that move: the median of the steps of at least a
// quarter of the third largest one. A hold (a probe paused over the object,
// with its tremor, or a frozen tracker repeating its pose) cannot drag it
// down however long it lasts, and a frame that jumps out and back (two
// steps) cannot push it up. Only steps between frames with contours count:
// the empty end planes are where the probe went on to, at any speed. 0 when
// nothing moves.
double moving_step(const std::vector<double>& steps) {
  if (steps.empty()) return 0.0;
  std::vector<double> sorted = steps;
  std::sort(sorted.begin(), sorted.end(), [](double a, double b) { return a > b; });
  const double third = sorted[std::min<size_t>(2, sorted.size() - 1)];
  if (!std::isfinite(third) || !(third > 0.0)) return 0.0;
  std::vector<double> moving;
  for (double s : steps)
    if (s >= 0.25 * third) moving.push_back(s);
  return median_of(moving);
}

// The frame of a plane that jumps out of the sequence and back: its frame's
// origin lies more than ten typical steps from those of the planes before and
// after it, while those two lie within three typical steps of each other. No
// probe moves so between two frames; it is a glitch of the position
// tracking, and the slabs to it would stretch the surface out to it and back
// (a grid small enough to tile, a volume several times too large). The
// frames' own positions count, not their contours', which may lie anywhere
// on them. An end plane (the empty one closing the surface too) has one
// neighbour: it jumps when its step, per frame between the two, is more
// than ten typical ones while the next one or two steps inward are typical
// (a third to three times the typical one), so that a probe that pauses and
// then flicks, or last contours drawn some frames apart, still build; after
// a pause or a hold it jumps when its step is more than forty typical ones,
// which no flick makes. Typical steps are those of frames that move
// (moving_step). -1 when there is none.
int jumping_frame(const std::vector<interp_plane_t>& planes) {
  if (planes.size() < 3) return -1;
  std::vector<double> gaps, rates, moving_gaps, moving_rates;
  auto origin = [&](size_t k) { return matrix4_get_translation(planes[k].transform); };
  for (size_t k = 1; k < planes.size(); ++k) {
    gaps.push_back(vec3_length(origin(k) - origin(k - 1)));
    const int a = grid_plane_frame(planes[k - 1]), b = grid_plane_frame(planes[k]);
    rates.push_back(gaps.back() / (a >= 0 && b >= 0 ? std::max(std::abs(b - a), 1) : 1));
    if (planes[k - 1].has_contours() && planes[k].has_contours()) {
      moving_gaps.push_back(gaps.back());
      moving_rates.push_back(rates.back());
    }
  }
  const double typical = moving_step(moving_gaps);
  if (!std::isfinite(typical) || !(typical > 0.0)) return -1;
  for (size_t k = 1; k + 1 < planes.size(); ++k)
    if (gaps[k - 1] > 10.0 * typical && gaps[k] > 10.0 * typical &&
        vec3_length(origin(k + 1) - origin(k - 1)) <= 3.0 * typical)
      return grid_plane_frame(planes[k]);
  const double typical_rate = moving_step(moving_rates);
  if (!std::isfinite(typical_rate) || !(typical_rate > 0.0) || rates.size() < 2) return -1;
  auto typical_step = [&](double r) { return r >= typical_rate / 3.0 && r <= 3.0 * typical_rate; };
  // An end step against the one or two inward of it.
  auto end_jumps = [&](double step, double inward, const double* further) {
    if (!(step > 10.0 * typical_rate)) return false;
    return step > 40.0 * typical_rate || (typical_step(inward) && (!further || typical_step(*further)));
  };
  const size_t last = rates.size() - 1;
  // rates[0] and rates[last] are the end planes' own steps.
  if (end_jumps(rates[0], rates[1], rates.size() < 3 ? nullptr : &rates[2]))
    return grid_plane_frame(planes.front());
  if (end_jumps(rates[last], rates[last - 1], rates.size() < 3 ? nullptr : &rates[last - 2]))
    return grid_plane_frame(planes.back());
  return -1;
}

// The stretches of a line that lie inside a plane's closed contours (even-odd
// over all of them), as pairs of the line's parameter t. The line is
// q0 + t qd in the plane's pixels.
std::vector<std::pair<double, double>> inside_stretches(const frame_contours_t& c, const vec2_t& q0,
                                                        const vec2_t& qd) {
  std::vector<double> ts;
  const double dd = vec2_dot(qd, qd);
  auto side = [&](const vec2_t& v) { return qd.x * (v.y - q0.y) - qd.y * (v.x - q0.x); };
  for (const contour_t& k : c.contours) {
    if (!k.closed || k.vertices.size() < 3) continue;
    const size_t n = k.vertices.size();
    for (size_t i = 0; i < n; ++i) {
      const vec2_t& a = k.vertices[i];
      const vec2_t& b = k.vertices[(i + 1) % n];
      const double sa = side(a), sb = side(b);
      if ((sa > 0.0) == (sb > 0.0)) continue;  // a vertex on the line counts once
      const double u = sa / (sa - sb);
      const vec2_t p{a.x + u * (b.x - a.x), a.y + u * (b.y - a.y)};
      ts.push_back(vec2_dot(p - q0, qd) / dd);
    }
  }
  std::sort(ts.begin(), ts.end());
  std::vector<std::pair<double, double>> out;
  for (size_t i = 0; i + 1 < ts.size(); i += 2) out.emplace_back(ts[i], ts[i + 1]);
  return out;
}

// The world line p0 + t d in a plane's pixels (axes taken as orthogonal).
void line_in_plane(const matrix4_t& m, double xs, double ys, const vec3_t& p0, const vec3_t& d,
                   vec2_t& q0, vec2_t& qd) {
  const vec3_t ex{m[0], m[1], m[2]}, ey{m[4], m[5], m[6]}, o = matrix4_get_translation(m);
  const double fx = 1.0 / (vec3_dot(ex, ex) * xs), fy = 1.0 / (vec3_dot(ey, ey) * ys);
  q0 = vec2_t{vec3_dot(p0 - o, ex) * fx, vec3_dot(p0 - o, ey) * fy};
  qd = vec2_t{vec3_dot(d, ex) * fx, vec3_dot(d, ey) * fy};
}

vec3_t plane_normal_of(const matrix4_t& m) {
  return vec3_normalise(vec3_cross(vec3_t{m[0], m[1], m[2]}, vec3_t{m[4], m[5], m[6]}));
}

double distance_to_plane(const matrix4_t& m, const vec3_t& p) {
  return std::fabs(vec3_dot(p - matrix4_get_translation(m), plane_normal_of(m)));
}

}  // namespace

bool surface_interp::initialise_interp_sequence() {
  if (!initialise_boxes()) return false;  // logged
  nodes.clear();
  nodes.resize(size_t(grid_nx) * size_t(grid_ny));  // all fresh, after the clear
  const int64_t chunk = int64_t(grid_layers) * grid_ny * grid_nx / 8192;
  point_chunk = int32_t(std::min<int64_t>(std::max<int64_t>(chunk, 2048), int64_t(1) << 22));
  triangle_chunk = 2 * point_chunk;
  point_chunks.clear();
  triangle_chunks.clear();
  point_count = triangle_count = 0;
  layer_parity = 0;
  layers_done = 0;
  orientation_sum = 0;
  return true;
}

static void log_jumping_frame(int jump) {
  wxLogError("Unable to build the surface of this object: its contours would reach out to a "
             "frame that jumps away from the frames before and after it.\n"
             "Frame %d lies far from the other frames of the object: check its position, or "
             "remove its contours.",
             jump);
}

bool surface_interp::refuse_jumping_frame(const std::vector<plane_source>& sources) {
  std::vector<interp_plane_t> sequence;
  for (const plane_source& s : sources) {
    interp_plane_t p;
    p.transform = s.transform;
    p.frame = s.frame;
    if (s.contours && s.contours->has_closed_contour()) {
      p.contours = s.contours;
      p.field = PLANE_FIELD_PENDING;
    }
    sequence.push_back(p);
  }
  const int jump = jumping_frame(sequence);
  if (jump < 0) return false;
  log_jumping_frame(jump);
  return true;
}

bool surface_interp::initialise_boxes() {
  const int jump = jumping_frame(planes);
  if (jump >= 0) {
    log_jumping_frame(jump);
    grid_nx = grid_ny = grid_layers = 0;
    return false;
  }
  int gx0 = 16000, gy0 = 16000, gx1 = -16000, gy1 = -16000;
  long layers_total = 0;
  bool fits = true;
  for (int k = 0; k < plane_count; ++k) {
    interp_plane_t& q = planes[k];
    q.crossing_valid = 0;
    if (k == 0) {
      first_bounding_box(q);
      layers_total = 1;
    } else {
      interp_plane_t& p = planes[k - 1];
      aligned_bounding_box(p, q);
      p.box_x0 = std::min(p.box_x0, q.box_x0);
      p.box_y0 = std::min(p.box_y0, q.box_y0);
      p.box_x1 = std::max(p.box_x1, q.box_x1);
      p.box_y1 = std::max(p.box_y1, q.box_y1);
      if (z_scale == 0.0) plane_crossing_line(p, q);
    }
    if (q.layers < 0) fits = false;  // a slab too thick for the grid's words
    layers_total += q.layers;
    gx0 = std::min<int>(gx0, q.box_x0);
    gy0 = std::min<int>(gy0, q.box_y0);
    gx1 = std::max<int>(gx1, q.box_x1);
    gy1 = std::max<int>(gy1, q.box_y1);
  }
  grid_x0 = int16_t(gx0);
  grid_y0 = int16_t(gy0);
  grid_x1 = int16_t(gx1);
  grid_y1 = int16_t(gy1);
  const long nx = (gx1 - gx0) / step + 1, ny = (gy1 - gy0) / step + 1;
  const bool words = fits_ && fits && layers_total <= 32767 && nx >= 1 && ny >= 1 && nx <= 32767 &&
                     ny <= 32767;
  // The tiling visits every node of the grid in every layer.
  if (!words || int64_t(nx) * ny > MAX_GRID_NODES ||
      int64_t(nx) * ny * layers_total > MAX_GRID_VISITS) {
    // Refused before any node is laid, naming the frame that makes the grid
    // so large when one lies far from the rest.
    wxString why = "Unable to build the surface of this object: its contours span more than the "
                   "interpolation grid can hold";
    if (words)
      why += wxString::Format(" (%ld x %ld nodes in %ld layers)", nx, ny, layers_total);
    why += ".\n";
    const int frame = far_frame(planes, x_scale, y_scale);
    if (frame >= 0)
      why += wxString::Format("Frame %d lies far from the other frames of the object: check its "
                              "position, or remove its contours.\n", frame);
    why += "Use a coarser surface resolution.";
    wxLogError("%s", why);
    fits_ = true;
    grid_nx = grid_ny = grid_layers = 0;
    return false;
  }
  grid_layers = int16_t(layers_total);
  grid_nx = int16_t(nx);
  grid_ny = int16_t(ny);
  return true;
}

void surface_interp::first_bounding_box(interp_plane_t& p) {
  p.grid_transform = p.transform;
  for (int i = 4; i < 7; ++i) p.grid_transform[i] /= SQRT2;
  set_empty_box(p);
  if (z_scale != 0.0) {
    if (!p.has_contours()) return;
    const frame_contours_t& c = *p.contours;
    if (!fit_extents(p, c.box_x, c.box_x + c.box_width, c.box_y * SQRT2,
                     (c.box_y + c.box_height) * SQRT2, step))
      fits_ = false;
    return;
  }
  for (int i = 12; i < 15; ++i) p.grid_transform[i] *= 1.001;
  if (!p.has_contours()) return;
  const vec3_t n = matrix4_get_z_axis(p.grid_transform);
  vec3_t corners[4];
  raster_corners_world(p, p.transform, x_scale, y_scale, corners);
  double xmin = 1e10, xmax = -1e10, ymin = 1e10, ymax = -1e10;
  for (const vec3_t& w : corners) {
    const vec3_t ab = line_plane_intersection(w, n, p.grid_transform);
    xmin = std::min(xmin, ab.x / x_scale);
    xmax = std::max(xmax, ab.x / x_scale);
    ymin = std::min(ymin, ab.y / y_scale);
    ymax = std::max(ymax, ab.y / y_scale);
  }
  if (!fit_extents(p, xmin, xmax, ymin, ymax, step)) fits_ = false;
}

void surface_interp::aligned_bounding_box(interp_plane_t& p, interp_plane_t& q) {
  double xmin = 1e10, xmax = -1e10, ymin = 1e10, ymax = -1e10, thickness = 0.0;
  if (z_scale != 0.0) {
    q.grid_transform = p.grid_transform;
    for (const interp_plane_t* r : {&p, &q}) {
      if (!r->has_contours()) continue;
      const frame_contours_t& c = *r->contours;
      xmin = std::min<double>(xmin, c.box_x);
      xmax = std::max<double>(xmax, c.box_x + c.box_width);
      ymin = std::min(ymin, c.box_y * SQRT2);
      ymax = std::max(ymax, (c.box_y + c.box_height) * SQRT2);
    }
    thickness =
        vec3_length(matrix4_get_translation(p.transform) - matrix4_get_translation(q.transform)) /
        x_scale;
  } else {
    // The previous grid's origin and unit steps, carried onto P's own plane.
    const vec3_t n0 = matrix4_get_z_axis(p.grid_transform);
    vec3_t on_p[3];
    const vec3_t unit[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    for (int i = 0; i < 3; ++i) {
      vec3_t g;
      matrix4_transform_point(g, p.grid_transform, unit[i]);
      const vec3_t ab = line_plane_intersection(g, n0, p.transform);
      matrix4_transform_point(on_p[i], p.transform, vec3_t{ab.x, ab.y, 0.0});
    }
    vec3_t ex = on_p[1] - on_p[0], ey = on_p[2] - on_p[0];
    vec3_t n = matrix4_get_z_axis(q.transform) + matrix4_get_z_axis(p.transform);
    // Frames facing opposite ways (a sweep that turns back) have no mean
    // normal; the slab then keeps the previous slab's, so the sweep keeps
    // its direction.
    if (vec3_length(n) < 1e-9) n = n0;
    n = vec3_normalise(n);
    ex = ex - n * vec3_dot(n, ex);
    ey = ey - n * vec3_dot(n, ey);
    matrix4_t& g = q.grid_transform;
    matrix4_identity(g);
    g[0] = ex.x, g[1] = ex.y, g[2] = ex.z;
    g[4] = ey.x, g[5] = ey.y, g[6] = ey.z;
    g[8] = n.x, g[9] = n.y, g[10] = n.z;
    g[12] = on_p[0].x, g[13] = on_p[0].y, g[14] = on_p[0].z;

    const interp_plane_t* p_box = p.has_contours() ? &p : &q;
    const interp_plane_t* q_box = q.has_contours() ? &q : &p;
    if (p_box->has_contours()) {
      vec3_t corners[8];
      raster_corners_world(*p_box, p.transform, x_scale, y_scale, corners);
      raster_corners_world(*q_box, q.transform, x_scale, y_scale, corners + 4);
      double hp_lo = 1e10, hp_hi = -1e10, hq_lo = 1e10, hq_hi = -1e10;
      for (int i = 0; i < 8; ++i) {
        const vec3_t abt = line_plane_intersection(corners[i], n, g);
        xmin = std::min(xmin, abt.x / x_scale);
        xmax = std::max(xmax, abt.x / x_scale);
        ymin = std::min(ymin, abt.y / y_scale);
        ymax = std::max(ymax, abt.y / y_scale);
        const double h = -abt.z / x_scale;
        double& lo = i < 4 ? hp_lo : hq_lo;
        double& hi = i < 4 ? hp_hi : hq_hi;
        lo = std::min(lo, h);
        hi = std::max(hi, h);
      }
      thickness = (std::fabs(hp_hi - hq_lo) + std::fabs(hq_hi - hp_lo)) * 0.5;
    }
  }

  if (!p.has_contours() && !q.has_contours()) {
    set_empty_box(q);
    return;
  }
  if (!fit_extents(q, xmin, xmax, ymin, ymax, step)) {
    fits_ = false;
    set_empty_box(q);
    return;
  }
  const double layers = std::trunc(thickness / step + 0.5);
  if (!std::isfinite(layers) || layers > 32767.0) {
    fits_ = false;
    q.layers = 1;
    return;
  }
  q.layers = int16_t(layers);
  if (q.layers >= 1) return;
  q.layers = 1;
  if (step > 4.0 * thickness && !resolution_warned && !expert_mode && !in_script) {
    resolution_warned = 1;
    wxLogWarning(
        "This surface resolution is too low for the current set of contours.\nEither increase "
        "the resolution, or increase contour frame spacing.");
  }
}

void surface_interp::plane_crossing_line(interp_plane_t& p, interp_plane_t& q) {
  p.crossing_valid = 0;
  const vec3_t n = matrix4_get_z_axis(q.grid_transform);
  const double cx[4] = {double(q.box_x0), double(q.box_x1), double(q.box_x1), double(q.box_x0)};
  const double cy[4] = {double(q.box_y0), double(q.box_y0), double(q.box_y1), double(q.box_y1)};
  double h[4];
  for (int i = 0; i < 4; ++i) {
    vec3_t w;
    matrix4_transform_point(w, q.grid_transform, vec3_t{cx[i] * x_scale, cy[i] * y_scale, 0.0});
    h[i] = line_plane_intersection(w, n, p.transform).z -
           line_plane_intersection(w, n, q.transform).z;
    if (!std::isfinite(h[i])) return;
  }
  double px[2], py[2];
  int found = 0;
  for (int i = 0; i < 4; ++i) {
    const int e = (i + 1) % 4;
    if ((h[i] > 0) == (h[e] > 0)) continue;
    if (found == 2) {
      ++found;
      break;
    }
    const double d = h[i] - h[e];
    px[found] = (h[i] * cx[e] - h[e] * cx[i]) / d;
    py[found] = (h[i] * cy[e] - h[e] * cy[i]) / d;
    ++found;
  }
  if (found != 2) return;
  const double dx = px[1] - px[0], dy = py[1] - py[0], len = std::sqrt(dx * dx + dy * dy);
  // Two coincident points give no direction: the line is left out rather
  // than carried with a marker direction into the node projection.
  if (!(len > 0.0)) return;
  p.crossing_valid = 1;
  p.crossing_x = px[0];
  p.crossing_y = py[0];
  p.crossing_dx = dx / len;
  p.crossing_dy = dy / len;
}

void surface_interp::warn_crossing_passes() {
  if (self_intersection_warned) return;
  // Each plane's contours within a sphere, to pass over pairs far apart.
  struct reach {
    vec3_t centre;
    double radius = -1.0;
  };
  std::vector<reach> reaches(planes.size());
  for (size_t k = 0; k < planes.size(); ++k) {
    const interp_plane_t& p = planes[k];
    if (!p.has_contours()) continue;
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    for (const contour_t& c : p.contours->contours)
      if (c.closed)
        for (const vec2_t& v : c.vertices)
          x0 = std::min(x0, v.x), x1 = std::max(x1, v.x), y0 = std::min(y0, v.y), y1 = std::max(y1, v.y);
    if (!(x1 >= x0) || !(y1 >= y0)) continue;
    vec3_t a, b;
    matrix4_transform_point(a, p.transform, vec3_t{x0 * x_scale, y0 * y_scale, 0.0});
    matrix4_transform_point(b, p.transform, vec3_t{x1 * x_scale, y1 * y_scale, 0.0});
    reaches[k] = reach{(a + b) * 0.5, 0.5 * vec3_length(b - a)};
  }
  // Crossings shorter than a pixel are edges touching, not a volume swept twice.
  const double least = std::min(x_scale, y_scale);
  for (size_t i = 0; i < planes.size(); ++i) {
    if (reaches[i].radius < 0.0) continue;
    const matrix4_t& mi = planes[i].transform;
    const vec3_t ni = plane_normal_of(mi);
    for (size_t j = i + 2; j < planes.size(); ++j) {
      if (reaches[j].radius < 0.0 ||
          vec3_length(reaches[j].centre - reaches[i].centre) > reaches[i].radius + reaches[j].radius)
        continue;
      const matrix4_t& mj = planes[j].transform;
      const vec3_t nj = plane_normal_of(mj);
      const vec3_t d = vec3_cross(ni, nj);
      const double s2 = vec3_dot(d, d);
      if (!(s2 > 1e-6)) continue;  // parallel planes do not cross
      const double c = vec3_dot(ni, nj);
      const double hi = vec3_dot(ni, matrix4_get_translation(mi)), hj = vec3_dot(nj, matrix4_get_translation(mj));
      const vec3_t p0 = (ni * (hi - hj * c) + nj * (hj - hi * c)) * (1.0 / s2);
      vec2_t qi0, qid, qj0, qjd;
      line_in_plane(mi, x_scale, y_scale, p0, d, qi0, qid);
      line_in_plane(mj, x_scale, y_scale, p0, d, qj0, qjd);
      const double unit = std::sqrt(s2);  // world length of a step of t
      for (const auto& a : inside_stretches(*planes[i].contours, qi0, qid))
        for (const auto& b : inside_stretches(*planes[j].contours, qj0, qjd)) {
          const double lo = std::max(a.first, b.first), hi_t = std::min(a.second, b.second);
          if (!((hi_t - lo) * unit > least)) continue;
          // Planes turning about one axis through the object (a rotational
          // sweep) all cross there, each slab a wedge beside the next: once.
          const vec3_t e0 = p0 + d * lo, e1 = p0 + d * hi_t;
          const matrix4_t& next = planes[i + 1].transform;
          if (distance_to_plane(next, e0) < 2.0 * least && distance_to_plane(next, e1) < 2.0 * least)
            continue;
          planes_cross = true;
          warn_self_intersection();
          return;
        }
    }
  }
}
