/*
 * Turns a parsed surface file into one user object, and tells from a file's first bytes whether it
 * is a PLY or a VRML file. The import builds the new surface under a local owner first, so a
 * failed build returns before the object is touched. After that it replaces the object's curves,
 * surface landmarks and contours in the lists the resources hold, and puts the new surface in
 * place of the old one. The resources are raised together at the end and committed once. The file
 * tests share one classifier, which works on bytes alone and needs no file.
 */
#include "tasks/surface_import.h"

#include <algorithm>
#include <memory>
#include <vector>

#include <wx/ffile.h>
#include <wx/log.h>

#include "data/file_read.h"
#include "data/curves.h"
#include "data/landmarks.h"
#include "data/objects.h"
#include "models/wrl_object.h"
#include "registry/printable_text.h"
#include "registry/resource_table.h"
#include "surfaces/surface_interp.h"
#include "surfaces/surface_section.h"

namespace {

// With a width of 512 a vertex may have x from -512 to 1024, both ends included. One vertex
// outside rejects the contour as a whole; nothing is clipped. An empty contour would pass, so the
// caller tests the size itself.
bool within_window(const contour_t& c, double width, double height) {
  return std::all_of(c.vertices.begin(), c.vertices.end(), [&](const vec2_t& p) {
    return p.x >= -width && p.x <= 2 * width && p.y >= -height && p.y <= 2 * height;
  });
}

}  // namespace

int32_t add_surface_sections(const surface_interp& s, contour_object& target, int32_t step,
                             const std::function<bool(int32_t)>& progress) {
  const resource_table_t& t = *resource_table;
  const int32_t frames = static_cast<int32_t>(t.RES_BUF_FRAMES->read());
  const double width = t.RES_BUF_WIDTH->read(), height = t.RES_BUF_HEIGHT->read();
  // A step of 0 or less would keep the loop on the same frame for ever.
  step = std::max<int32_t>(step, 1);
  int32_t added = 0;
  for (int32_t f = 0; f < frames; f += step) {
    // Stopping here keeps the contours already added, and the import still counts as stored.
    if (progress && !progress(f)) break;
    const std::unique_ptr<frame_contours_t> section = plane_cross_section(s, f, 1, 0.1);
    if (!section) continue;
    for (const contour_t& c : section->contours) {
      if (c.vertices.size() < 2 || !within_window(c, width, height)) continue;
      target.add_contour(f, c);
      ++added;
    }
  }
  return added;
}

surface_import_result import_reference_surface(wrl_object& reference, int32_t object, int32_t step,
                                               const std::function<bool(int32_t)>& progress) {
  resource_table_t& t = *resource_table;
  surface_import_result result;
  // The index is used below on RES_OBJECT and RES_SURFACE, so a bad one has to end here, with
  // stored still false.
  if (object < 0 || object >= NUM_USER_OBJECTS) return result;
  // The curves and landmarks go with the mesh when it moves into the surface.
  const std::vector<wrl_curve_t> curves = reference.curves;
  const std::vector<wrl_landmark_t> marks = reference.landmarks;
  auto made = std::make_unique<surface_interp>(object);
  // A mesh whose every triangle names a missing point builds into nothing.
  if (!reference.make_surface(*made) || made->volume < 0 || made->get_mesh()->n_triangles <= 0) {
    wxLogWarning("Could not build a surface from the surface file");
    return result;
  }

  std::vector<curve_t>& set = t.RES_CURVE->read()->curves;
  set.erase(std::remove_if(set.begin(), set.end(), [object](const curve_t& c) { return c.object == object; }),
            set.end());
  // Landmarks of other kinds stay, even when they name the same object.
  std::vector<landmark_t>& items = t.RES_LANDMARKS->read()->items;
  items.erase(std::remove_if(items.begin(), items.end(),
                             [object](const landmark_t& l) { return l.kind == LM_SURFACE && l.object == object; }),
              items.end());
  contour_object& o = t.RES_OBJECT->read()[object];
  o.reset();
  for (const wrl_curve_t& c : curves) {
    curve_t rec;
    rec.name = c.name;
    rec.closed = c.closed == 1;
    rec.object = object;
    for (size_t i = 0; i < c.points.size(); ++i) {
      curve_point p;
      p.x = c.points[i].x, p.y = c.points[i].y, p.z = c.points[i].z;
      // A file may give fewer normals than points; the points past the last normal keep the
      // default normal of curve_point.
      if (i < c.normals.size()) p.nx = c.normals[i].x, p.ny = c.normals[i].y, p.nz = c.normals[i].z;
      rec.points.push_back(p);
    }
    t.RES_CURVE->read()->add_curve(rec, false);
  }
  for (const wrl_landmark_t& l : marks)
    t.RES_LANDMARKS->read()->add_surface_landmark(l.position, l.normal, object, l.name);
  made->map_curves_to_surface(true);

  result.contours = add_surface_sections(*made, o, step, progress);
  result.stored = true;

  // Fetched before the write below replaces the pointer, which is then the last hold on the old
  // surface here.
  surface_interp* old = t.RES_SURFACE[object]->read();
  t.RES_SURFACE[object]->write_no_changeprocs(made.release());
  // Raised without running change procedures, so that the commit below shows surface, contours,
  // curves and landmarks as one change.
  t.OBJECT->write_no_changeprocs();
  t.LANDMARK->write_no_changeprocs();
  t.CURVE->write_no_changeprocs();
  t.CONT->write_no_changeprocs();
  base_res_t::make_pending_writes_happen();
  if (old) {
    // Out of the object first, so that freeing it leaves the new surface's
    // curves as they are.
    old->set_object(-1);
    delete old;
  }
  return result;
}

// "ply" needs a line end behind it: "ply\r\n" is a PLY file, while "plywood" and a bare "ply" are
// neither. A head shorter than five bytes is compared as it is, so an empty file is neither too.
surface_file_kind surface_file_kind_of(std::string_view head) {
  if (head.substr(0, 5) == "#VRML") return surface_file_kind::vrml;
  if (head.size() > 3 && head.substr(0, 3) == "ply" && (head[3] == '\n' || head[3] == '\r'))
    return surface_file_kind::ply;
  return surface_file_kind::neither;
}

surface_file_kind surface_file_kind_at(const wxString& path) {
  wxLogNull quiet;
  wxFFile file(fopen_regular_file(path));
  if (!file.IsOpened()) return surface_file_kind::neither;
  // Eight bytes cover both signatures. A shorter file is judged by the bytes read, not by the
  // zeros behind them.
  char head[8] = {};
  const size_t got = file.Read(head, sizeof head);
  return surface_file_kind_of(std::string_view(head, got));
}

wxString surface_file_refusal(const wxString& path) {
  wxString why;
  bool opens = false;
  {
    // Silences wxWidgets' own messages until the block ends; the caller gets one message instead.
    wxLogNull quiet;
    opens = wxFFile(fopen_regular_file(path, &why)).IsOpened();
  }
  // A named pipe or a device is said to be one; a missing file is just missing.
  if (!opens && wxFileName::Exists(path, wxFILE_EXISTS_ANY))
    return wxString::Format(L"Could not open the surface file '%s': %s", printable_text(path), why);
  if (!opens) return wxString::Format(L"Could not open the surface file '%s'.", printable_text(path));
  return wxString::Format(L"'%s' is not a surface file: a PLY file starts with \"ply\" and a VRML file with "
                          L"\"#VRML\". Nothing was imported.",
                          printable_text(path));
}
