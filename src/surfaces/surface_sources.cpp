/*
 * Collects the input of a surface from the resource table and the frame store: settings,
 * calibration and one plane per contour frame. Both plane builders read the calibration once and
 * pass it to plane_of_frame, which combines it with each frame's position record and turns down
 * frames that have none. The planes point at the caller's or object's contour entries instead of
 * owning them, so those entries must outlive the planes.
 */
#include "surfaces/surface_sources.h"

#include "data/contour.h"
#include "data/dynabuf.h"
#include "data/objects.h"
#include "registry/resource_table.h"

namespace {

// The frame's plane, or false when the frame has no position record.
bool plane_of_frame(int32_t frame, const matrix4_t& calibration, matrix4_t& out) {
  if (!frame_store || frame < 0 || size_t(frame) >= frame_store->positions.size()) return false;
  const position_t* pos = frame_store->positions[size_t(frame)].get();
  if (!pos) return false;
  matrix4_t m;
  matrix4_from_position_t(m, *pos);
  matrix4_multiply(m, out, calibration);
  return true;
}

}  // namespace

int surface_step_for_resolution(long resolution) {
  static const int steps[] = {24, 16, 10, 6, 4, 2, 1};
  if (resolution < 0) resolution = 0;
  if (resolution > 6) resolution = 6;
  return steps[resolution];
}

// Reads resource_table without a null test, so the table must exist before the call.
interp_settings surface_settings_from_resources() {
  const resource_table_t& t = *resource_table;
  interp_settings s;
  s.x_scale = t.RES_XSCALE->read();
  s.y_scale = t.RES_YSCALE->read();
  s.z_scale = t.RES_ZSCALE->read();
  s.step = surface_step_for_resolution(t.RES_SURFACE_RESOLUTION->read());
  // Objects add 1 and holes add 2: neither gives 0, objects alone 1, holes alone 2, both 3.
  s.connect = 3 - (t.RES_SURFACE_CONNECT_OBJECTS->read() ? 0 : 1) -
              2 * (t.RES_SURFACE_CONNECT_HOLES->read() ? 0 : 1);
  s.expert_mode = t.RES_EXPERT_MODE->read();
  s.in_script = t.RES_IN_SCRIPT->read();
  s.segment_ridges = t.RES_SEGMENT_RIDGES->read();
  s.segment_valleys = t.RES_SEGMENT_VALLEYS->read();
  return s;
}

matrix4_t surface_calibration_from_resources() {
  const resource_table_t& t = *resource_table;
  matrix4_t m;
  matrix4_from_position(m, t.RES_XTRANS->read(), t.RES_YTRANS->read(), t.RES_ZTRANS->read(),
                        t.RES_AZIMUTH->read(), t.RES_ELEVATION->read(), t.RES_ROLL->read());
  return m;
}

std::vector<plane_source> surface_planes_of_object(int object, bool cover) {
  std::vector<plane_source> planes;
  if (!resource_table || object < 0 || object > 200) return planes;
  contour_object* objects = resource_table->RES_OBJECT->read();
  if (!objects) return planes;
  const matrix4_t calibration = surface_calibration_from_resources();
  int32_t first = -1, last = -1;
  for (frame_contours_t& e : objects[object].frames) {
    plane_source p;
    // Comes before measuring, so first and last below only ever hold frames that have a position,
    // and -1 can mean none yet.
    if (!plane_of_frame(e.frame, calibration, p.transform)) continue;
    e.measure(0, true);  // a frame with no closed contour makes no plane
    // Contours too large to raster stay, for the interpolation to refuse.
    if (e.box_width <= 0 && !e.has_closed_contour()) continue;
    p.contours = &e;
    planes.push_back(p);
    if (first < 0) first = e.frame;
    last = e.frame;
  }
  // End planes need at least two contour planes. Contours on frames 5 to 9 get empty planes at 4
  // and 10, if those frames exist and have positions.
  if (!cover || planes.size() < 2) return planes;
  const long frames = resource_table->RES_BUF_FRAMES->read();
  // Its contours are never set here, which is what marks the plane as empty. One variable serves
  // both ends because the vector stores copies.
  plane_source cap;
  cap.frame = first - 1;
  if (first != 0 && plane_of_frame(first - 1, calibration, cap.transform))
    planes.insert(planes.begin(), cap);
  cap.frame = last + 1;
  if (last != frames - 1 && plane_of_frame(last + 1, calibration, cap.transform))
    planes.push_back(cap);
  return planes;
}

std::vector<plane_source> located_contour_planes(std::list<frame_contours_t>& frames) {
  std::vector<plane_source> planes;
  if (!resource_table) return planes;
  const matrix4_t calibration = surface_calibration_from_resources();
  // Entries without a position are skipped, so an index into the result need not match the place
  // in the list; p.contours leads back to the entry.
  for (frame_contours_t& e : frames) {
    plane_source p;
    if (!plane_of_frame(e.frame, calibration, p.transform)) continue;
    p.contours = &e;
    planes.push_back(p);
  }
  return planes;
}
