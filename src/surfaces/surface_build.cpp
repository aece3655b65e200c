/*
 * Turns an object's contours into a surface and measures volume from contours alone. A build
 * copies the position and calibration settings into a new surface, collects the object's planes,
 * repairs crossing contours in place, interpolates the planes and maps the curves onto the result.
 * The repair therefore has to come before the interpolation, which reads the same contours through
 * the planes. Messages for surfaces without a volume are chosen from the volumes and flags left on
 * the surface. The planimetry needs no mesh: it integrates area vectors along a curve through the
 * frames' centroids. Resources are read through the global resource_table.
 */
#include "surfaces/surface_build.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include <wx/log.h>

#include "data/contour.h"
#include "data/dynabuf.h"
#include "data/frame_measure.h"
#include "data/landmarks.h"
#include "data/objects.h"
#include "registry/resource_table.h"
#include "surfaces/surface_sources.h"
#include "surfaces/sweep_cover.h"

namespace {

// A repair that keeps the enclosed area within this share is not reported as a loss.
constexpr double AREA_TOLERANCE = 0.03;

// The first place where the frame's closed contours cross each other, or
// where one crosses or touches itself, in pixels; false when there is none.
bool first_crossing(const frame_contours_t& e, vec2_t& at) {
  contour_meeting_t m;
  if (!find_contour_meeting(e.contours, m)) return false;
  at = m.at;
  return true;
}

// Share of the area the contours enclosed before the repair that lies
// inside the distance field the surface is built from once repaired.
double kept_share(frame_contours_t& e, double enclosed) {
  // Nothing enclosed beforehand (or a NaN area) counts as fully kept, which also avoids dividing
  // by zero.
  if (!(enclosed > 0.0)) return 1.0;
  interp_plane_t plane;
  plane.contours = &e;
  // release() hands the array over to a raw pointer, so it has to be freed below once the area has
  // been taken.
  plane.field = e.measure(1, false).release();
  // Without a field the share is 0, so the repair is reported as having lost the whole area.
  if (!plane.field) return 0.0;
  surface_interp::chamfer_code(plane);
  const double inside = map_inside_area(plane.field, e.box_width, e.box_height);
  delete[] plane.field;
  return inside / enclosed;
}

// Repairs the contours of one plane; true when a new landmark marks what
// could not be repaired.
bool repair_contours(frame_contours_t& e, int object, bool expert) {
  vec2_t p;
  if (!first_crossing(e, p)) return false;
  // Measured before find_near, which changes the contours in place; afterwards the original area
  // could no longer be found.
  const double enclosed = even_odd_area(e);
  int flags = e.find_near(12.0, p);
  const int uncorrectable = CONTOUR_CROSSINGS_LEFT | CONTOURS_CROSSINGS_LEFT;
  // first_crossing writes its point only when it finds one, so last stays at the original crossing
  // if the repair removed them all.
  vec2_t last = p;
  bool remains = first_crossing(e, last);
  // A second pass runs only if the first left a crossing without reporting it as uncorrectable.
  // Its flags replace those of the first pass, so the warnings below describe the last pass made.
  if (!(flags & uncorrectable) && remains) {
    flags = e.find_near(0.0, p);
    last = p;
    remains = first_crossing(e, last);
  }
  // Where the repair had to give up area, the warning says how much is kept.
  const double kept = kept_share(e, enclosed);
  // The test works both ways: a share of 0.98 is within tolerance, while 0.96 and 1.04 both count
  // as a changed area.
  const bool area_kept = std::fabs(kept - 1.0) <= AREA_TOLERANCE;
  const int frame = e.frame;
  // floor rather than a cast, so that -0.5 becomes pixel -1 and not 0. The landmark and the text
  // both use these whole pixels.
  const int x = int(std::floor(last.x)), y = int(std::floor(last.y));
  const wxString consequence =
      area_kept ? wxString("This will result in a slightly lower quality surface")
                : wxString::Format("The surface's section on this frame has %.0f%% of the area "
                                   "the contours enclose",
                                   100.0 * kept);
  auto marked = [&](const char* what, const char* why) {
    return wxString(what) +
           wxString::Format(", landmark created for frame %i at (%i,%i), %s.\n", frame, x, y, why) +
           consequence;
  };
  wxString warning;
  bool mark = false;
  if (flags & uncorrectable) {
    mark = true;
    const char* what = (flags & CONTOUR_CROSSINGS_FOUND) ? "Contours self-intersecting"
                       : (flags & CONTOUR_EMPTIED)       ? "Contours identical"
                       : (flags & CONTOURS_CROSS)        ? "Contours overlapping"
                                                         : nullptr;
    // With none of the three kinds flagged there is no text, yet mark stays set and the landmark
    // is still made.
    if (what)
      warning = marked(what, "too significant to correct");
  } else if (!remains) {
    // A repair that lost area is reported in expert mode too.
    if (!expert || !area_kept) {
      if (flags & CONTOUR_CROSSINGS_FOUND)
        warning = wxString::Format("Contour on frame %i changed to remove self-intersections", frame);
      else if (flags & CONTOUR_EMPTIED)
        warning = wxString::Format("Contours on frame %i changed to remove multiple copies", frame);
      else if (flags & CONTOURS_CROSS)
        warning = wxString::Format("Contours on frame %i changed to remove overlap", frame);
      if (!area_kept && !warning.empty()) warning += ".\n" + consequence;
    }
  } else {
    // A crossing survived although no flag called it uncorrectable; last now holds the place where
    // it remains.
    mark = true;
    if (flags & CONTOUR_CROSSINGS_FOUND)
      warning = marked("Contours self-intersecting", "not able to correct");
    else if (flags & (CONTOUR_EMPTIED | CONTOURS_CROSS))
      warning = marked("Contours overlapping", "not able to correct");
    else
      warning = wxString::Format("Contours not consistent, landmark created for frame %i at "
                                 "(%i,%i).\n",
                                 frame, x, y) +
                consequence;
  }
  resource_table_t& t = *resource_table;
  // Reached only after a crossing was found, so a plane with clean contours returns earlier and
  // writes nothing.
  if (object != 200) t.CONT->write_no_changeprocs();
  if (!mark) {
    if (!warning.empty()) wxLogWarning("%s", warning);
    return false;
  }
  landmarks* marks = t.RES_LANDMARKS->read();
  if (!marks) return false;
  // The name is built from object and frame alone, so a rebuild looks up the same landmark again.
  const wxString name = wxString::Format("Obj %i cont %i intercept", object, frame);
  const vec3_t point{x * t.RES_XSCALE->read(), y * t.RES_YSCALE->read(), double(frame)};
  size_t pos;
  if (marks->find_by_name(name, pos)) {
    const landmark_t& l = (*marks)[pos];
    // The same crossing was marked by an earlier build: neither the landmark nor the warning is
    // repeated, and the caller does not count this plane as newly marked.
    if (l.kind == LM_2D && l.x == point.x && l.y == point.y && l.z == point.z) return false;
  }
  marks->add_landmark(point, name, LM_2D);
  t.LANDMARK->write_no_changeprocs();
  if (!warning.empty()) wxLogWarning("%s", warning);
  return true;
}

}  // namespace

surface_interp* build_contour_surface(int object, int step, int smoothing, int connect, bool cover,
                                      interp_progress* progress, bool* refused) {
  if (refused) *refused = false;
  const resource_table_t& t = *resource_table;
  surface_interp* s = new surface_interp(object);
  s->x_trans = t.RES_XTRANS->read();
  s->y_trans = t.RES_YTRANS->read();
  s->z_trans = t.RES_ZTRANS->read();
  s->azimuth = t.RES_AZIMUTH->read();
  s->elevation = t.RES_ELEVATION->read();
  s->roll = t.RES_ROLL->read();
  s->calibration = surface_calibration_from_resources();
  // The resources supply every setting first; the arguments then override step, smoothing and
  // connect. A step below 1 is raised to 1.
  interp_settings settings = surface_settings_from_resources();
  settings.step = std::max(1, step);
  settings.smoothing = smoothing;
  settings.connect = connect;
  try {
    std::vector<plane_source> planes = surface_planes_of_object(object, cover);
    bool marked = false;
    // The loop does not stop at the first marked plane, since the remaining planes need their
    // repair too. Planes without contours are skipped.
    for (plane_source& p : planes)
      if (p.contours && repair_contours(*p.contours, object, settings.expert_mode)) marked = true;
    if (marked)
      wxLogWarning("Some contours were overlapping or self-intersecting. To fix, either:\n - Locate "
                   "each landmark and manually correct any overlap, or\n - Try re-creating the "
                   "contours with a lower 'contour accuracy' value.");
    // Three outcomes: false means refused; true with a negative volume means there is no finished
    // surface to map curves onto; otherwise the curves are mapped, and a mesh with triangles but
    // no volume gets a warning.
    if (!s->interpolate(planes, settings, progress)) {
      if (refused) *refused = true;
    } else if (s->volume >= 0.0) {
      s->map_curves_to_surface(true);
      if (s->mesh.n_triangles > 0 && !s->has_volume()) wxLogWarning("%s", surface_not_closed_message(*s));
    }
  } catch (const std::bad_alloc&) {
    // Marked as cancelled, so that the caller keeps the surface it has.
    delete s;
    // The partial surface is deleted first, so its memory is free again for this empty
    // replacement.
    s = new surface_interp(object);
    s->volume = -1.0;
    if (refused) *refused = true;
    wxLogError("Not enough memory to build the surface; the object's surface was kept as it was.");
  }
  return s;
}

wxString surface_not_closed_message(const surface_interp& s) {
  const int object = s.object;
  wxString name = wxString::Format("object %d", object);
  // The plain "object N" text stays when there are no resources, the number lies outside the user
  // objects or the object list is null.
  if (resource_table && object >= 0 && object < NUM_USER_OBJECTS)
    if (const contour_object* objects = resource_table->RES_OBJECT->read()) name = objects[object].name;
  const wxString what = "The surface of " + name +
                        (s.closed ? " winds round part of the object twice or both ways" : " is not closed") +
                        ", so it encloses no volume that can be measured.\n";
  const sweep_cover cover{s.pass_volume, s.return_volume, s.fold_volume};
  // The causes are tried in order: cover first, then crossing planes, and the opening in the mesh
  // only when both are ruled out. A cover that fails without exceeding the return share is
  // described as the threefold case.
  if (!cover.covers_once()) {
    if (cover.otherwise > sweep_cover::kReturnShare * cover.once)
      return what +
             "Its contours cover part of the object more than once (a sweep that turns back with its return "
             "contoured, or two passes over each other): keep the contours of one pass, or put each pass in "
             "an object of its own, and update the surface again.";
    return what +
           "Its contours cover part of the object three times: the sweep runs back over part of it and on "
           "again, with the frames of the run back contoured. Delete the contours of the run back, or put "
           "them in an object of their own, and update the surface again.";
  }
  if (s.planes_cross)
    return what +
           "The planes of some of its contour frames cross each other inside the object, so the slabs "
           "between them overlap: leave out the contours of the frames turned across the others, and "
           "update the surface again.";
  return what +
         "Its contours cover the object once, but the interpolation left an opening in the mesh: try "
         "another surface resolution and update the surface again.";
}

surface_interp* build_contour_surface_from_resources(int object, interp_progress* progress,
                                                     bool* refused) {
  const resource_table_t& t = *resource_table;
  // Bit 0 stands for connecting objects and bit 1 for connecting holes: both on give 3, objects
  // alone 3 - 2 = 1, holes alone 3 - 1 = 2, neither 0.
  const int connect = 3 - (t.RES_SURFACE_CONNECT_OBJECTS->read() ? 0 : 1) -
                      2 * (t.RES_SURFACE_CONNECT_HOLES->read() ? 0 : 1);
  return build_contour_surface(object, surface_step_for_resolution(t.RES_SURFACE_RESOLUTION->read()),
                               int(t.RES_SURFACE_SMOOTHING->read()), connect,
                               t.RES_SURFACE_COVER->read(), progress, refused);
}

bool contours_cover_once(std::list<frame_contours_t>& frames) {
  // With nothing to judge the answer is true, so missing data is not reported as a double cover.
  if (frames.empty() || !resource_table || !frame_store) return true;
  const resource_table_t& t = *resource_table;
  return contour_sweep_cover(located_contour_planes(frames), t.RES_XSCALE->read(), t.RES_YSCALE->read())
      .covers_once();
}

// Each usable frame gives a centroid in space and a vector along its plane's normal as long as its
// area. The volume is the integral of that vector over the centroid's movement. Centroids are
// joined in list order, so the order of frames affects the result.
double planimetry_volume(std::list<frame_contours_t>& frames) {
  if (frames.empty() || !resource_table || !frame_store) return 0.0;
  const resource_table_t& t = *resource_table;
  const matrix4_t calibration = surface_calibration_from_resources();
  const double sx = t.RES_XSCALE->read(), sy = t.RES_YSCALE->read();
  // The frames of the sweep's run, as the surface takes them: a hold or a
  // turn-back at either end covers again what the run covers.
  const std::vector<plane_source> located = located_contour_planes(frames);
  const sweep_run run = sweep_run_of(located, sx, sy);
  std::vector<const frame_contours_t*> in_run;
  // A negative first means no run was found; then in_run stays empty and the filter below lets
  // every frame through.
  if (run.first >= 0)
    for (int k = run.first; k <= run.last; ++k) in_run.push_back(located[size_t(k)].contours);
  std::vector<vec3_t> c, A;
  for (frame_contours_t& e : frames) {
    // A negative area marks contours not measured yet; centroid and area are both needed below.
    if (e.area < 0) e.measure(1, true);
    if (e.frame < 0 || size_t(e.frame) >= frame_store->positions.size()) continue;
    // Compared by address: the located planes point at the elements of this same list, so copying
    // the frames would break the match.
    if (run.first >= 0 && std::find(in_run.begin(), in_run.end(), &e) == in_run.end()) continue;
    const position_t* pos = frame_store->positions[size_t(e.frame)].get();
    if (!pos) continue;
    matrix4_t m, T;
    matrix4_from_position_t(m, *pos);
    matrix4_multiply(m, T, calibration);
    vec3_t centre;
    matrix4_transform_point(centre, T, vec3_t{sx * e.centroid_x, sy * e.centroid_y, 0.0});
    c.push_back(centre);
    // sx * sy turns the pixel area into scaled units. c and A are filled together, so equal
    // indices belong to the same frame.
    A.push_back(matrix4_get_z_axis(T) * (sx * sy * e.area));
  }
  const size_t n = c.size();
  if (n < 2) return 0.0;
  // The step between the centroids times the mean area: 1 apart with areas 4 and 6 along the step
  // gives 2 + 3 = 5. The curve below would be a straight line here and give the same.
  if (n == 2) return std::fabs(0.5 * vec3_dot(c[1] - c[0], A[1]) + 0.5 * vec3_dot(c[1] - c[0], A[0]));
  // Values before the first and after the last are mirrored.
  auto at = [n](const std::vector<vec3_t>& v, long i) {
    // Mirroring continues the end in a straight line: for values starting 3, 5 the one before is 2
    // * 3 - 5 = 1.
    if (i < 0) return v[0] * 2.0 - v[1];
    if (i >= long(n)) return v[n - 1] * 2.0 - v[n - 2];
    return v[size_t(i)];
  };
  double volume = 0.0;
  for (long k = 1; k < long(n); ++k) {
    // Coefficients of the Catmull-Rom cubic a t^3 + b t^2 + cc t + d that runs from entry k - 1 at
    // t = 0 to entry k at t = 1. Evenly spaced values 1, 2, 3, 4 give a = b = 0, cc = 1, d = 2, a
    // straight line from 2 to 3.
    auto segment = [&](const std::vector<vec3_t>& v, vec3_t& a, vec3_t& b, vec3_t& cc, vec3_t& d) {
      const vec3_t p0 = at(v, k - 2), p1 = at(v, k - 1), p2 = at(v, k), p3 = at(v, k + 1);
      a = p0 * -0.5 + p1 * 1.5 - p2 * 1.5 + p3 * 0.5;
      b = p0 - p1 * 2.5 + p2 * 2.0 - p3 * 0.5;
      cc = (p2 - p0) * 0.5;
      d = p1;
    };
    vec3_t a, b, cc, d, u, v, w, a0;
    segment(c, a, b, cc, d);
    segment(A, u, v, w, a0);
    const vec3_t a3 = a * 3.0, b2 = b * 2.0;
    // The exact integral over t from 0 to 1 of the centroid's derivative (a3 t^2 + b2 t + cc)
    // dotted with the area (u t^3 + v t^2 + w t + a0). Products are grouped by power of t, and
    // each t^n term is divided by n + 1.
    volume += vec3_dot(a3, u) / 6 + (vec3_dot(a3, v) + vec3_dot(b2, u)) / 5 +
              (vec3_dot(a3, w) + vec3_dot(b2, v) + vec3_dot(cc, u)) / 4 +
              (vec3_dot(a3, a0) + vec3_dot(b2, w) + vec3_dot(cc, v)) / 3 +
              (vec3_dot(b2, a0) + vec3_dot(cc, w)) / 2 + vec3_dot(cc, a0);
  }
  // The sign only tells whether the sweep runs along or against the normals. It is dropped after
  // summing, so stretches running the opposite way still subtract.
  return std::fabs(volume);
}
