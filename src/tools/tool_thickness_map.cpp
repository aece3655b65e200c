// nv_tool thickness-map IN SETTINGS.ini SURFACE.ply OUT.csv: opens IN as
// File > Open does, applies the settings file and the presets of its
// technique, reads a triangle surface from SURFACE.ply (coordinates in mm,
// as the surface files hold them; normals from its nx, ny, nz or else from
// the triangles), maps thickness over every vertex as "Map over current"
// does, derives the display data of RES_THICKNESS_DISP_MAP and writes one
// CSV row per vertex.
#include <cmath>
#include <cstdio>
#include <new>
#include <string>

#include "data/data_io_ui.h"
#include "data/file_save.h"
#include "data/ply_file.h"
#include "medical/dicom_utility.h"
#include "medical/toolkit/wx_image_toolkit.h"
#include "registry/printable_text.h"
#include "registry/resource_table.h"
#include "surfaces/surface_interp.h"
#include "surfaces/surface_sources.h"
#include "thickness/surface_mapping.h"
#include "thickness/surface_thickness_work.h"
#include "thickness/thickness_technique.h"
#include "tools/headless_session.h"
#include "tools/thickness_tool_support.h"

namespace {

int thickness_map_usage() {
  std::fprintf(stderr,
               "usage: nv_tool thickness-map IN SETTINGS.ini SURFACE.ply OUT.csv\n"
               "  SURFACE.ply: a triangle surface in the data's world coordinates, mm\n");
  return 2;
}

// The surface of the PLY file; false with why set when it cannot be used.
bool read_surface(const wxString& path, surface_interp& s, bool& has_normals, wxString& why) {
  // Checks the header first, then sizes the mesh from its counts and lets the callbacks fill it
  // while read() runs. After a failure the mesh may be partly filled, so the caller must not use
  // it.
  ply_reader r;
  if (!r.open_file(path)) {
    why = r.error();
    return false;
  }
  const ply_element* vertex = r.find_element("vertex");
  const ply_element* face = r.find_element("face");
  // The counts are checked before anything is allocated from them; the upper limits also keep both
  // within int32_t for the casts below.
  if (!vertex || !face || vertex->find_property("x") < 0 || vertex->find_property("y") < 0 ||
      vertex->find_property("z") < 0 || vertex->count < 3 || face->count < 1 ||
      vertex->count > 50000000 || face->count > 100000000) {
    why = "'" + printable_text(path) + "' holds no triangle surface with x, y and z per vertex.";
    return false;
  }
  // Either list name is accepted. When the file has neither, the fallback name is not found and
  // the next test refuses the file.
  const std::string list = face->find_property("vertex_indices") >= 0 ? "vertex_indices" : "vertex_index";
  if (face->find_property(list) < 0) {
    why = "'" + printable_text(path) + "' has no vertex indices for its faces.";
    return false;
  }
  // All three components are needed; with only one or two of them the caller computes the normals
  // from the triangles instead.
  has_normals = vertex->find_property("nx") >= 0 && vertex->find_property("ny") >= 0 &&
                vertex->find_property("nz") >= 0;
  const int64_t n = vertex->count, m = face->count;
  surface_mesh& mesh = s.mesh;
  mesh.points = new surface_point[size_t(n)];
  mesh.n_points = int32_t(n);
  mesh.triangles = new surface_triangle[size_t(m)];
  mesh.n_triangles = int32_t(m);
  // Makes the callback for one coordinate. field is captured by value because it is a parameter of
  // this outer lambda and is gone when the callback runs; the mesh outlives read() and can be held
  // by reference.
  auto coordinate = [&](double surface_point::*field) {
    return [&, field](const ply_value& v) {
      mesh.points[v.instance].*field = v.value / 10.0;  // mm to cm
      return true;
    };
  };
  r.set_callback("vertex", "x", coordinate(&surface_point::x));
  r.set_callback("vertex", "y", coordinate(&surface_point::y));
  r.set_callback("vertex", "z", coordinate(&surface_point::z));
  if (has_normals) {
    // Normals are directions, so unlike the coordinates they are stored without the division by
    // 10.
    auto normal = [&](double surface_point::*field) {
      return [&, field](const ply_value& v) {
        mesh.points[v.instance].*field = v.value;
        return true;
      };
    };
    r.set_callback("vertex", "nx", normal(&surface_point::nx));
    r.set_callback("vertex", "ny", normal(&surface_point::ny));
    r.set_callback("vertex", "nz", normal(&surface_point::nz));
  }
  r.set_callback("face", list, [&](const ply_value& v) {
    // A negative index brings the length of the list, ahead of its entries. Refusing any length
    // but 3 here keeps the entry index within 0 to 2, on which the choice of corner below relies.
    if (v.value_index < 0) {
      if (v.value != 3) {
        r.stop("Face " + std::to_string(v.instance) + " of '" + printable_text(path).ToStdString() +
               "' is not a triangle.");
        return false;
      }
      return true;
    }
    // Written as a negated range so that a NaN fails it too. With 8 vertices, 7 passes while 8, -1
    // and 2.5 stop the reading, so the cast below yields a valid index.
    if (!(v.value >= 0 && v.value < double(n)) || v.value != std::floor(v.value)) {
      r.stop("Face " + std::to_string(v.instance) + " of '" + printable_text(path).ToStdString() +
             "' names a vertex the file does not have.");
      return false;
    }
    surface_triangle& t = mesh.triangles[v.instance];
    (v.value_index == 0 ? t.a : v.value_index == 1 ? t.b : t.c) = int32_t(v.value);
    // Set again for each of the three corners, with the same value.
    t.type = 1;
    return true;
  });
  if (!r.read()) {
    why = r.error();
    return false;
  }
  return true;
}

// Nine significant digits; a value of 1e10 comes out as "1e+10", which is how a missing value
// appears in the CSV.
std::string number(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.9g", v);
  return text;
}

}  // namespace

// Exit status 2 is wrong usage, 1 a failure to open, read, map or write, and 3 a map that was
// written but in which no vertex could be measured.
int run_thickness_map(int argc, char** argv) {
  if (argc != 6) return thickness_map_usage();
  const wxString in = wxString::FromUTF8(argv[2]), settings = wxString::FromUTF8(argv[3]);
  const wxString ply = wxString::FromUTF8(argv[4]), out = wxString::FromUTF8(argv[5]);
  thickness_tool_ui ui;
  data_ui_scope scope(ui);
  dicom_utility::install_frame_windowing();
  install_toolkit_images();
  headless_session session;
  if (!open_for_thickness(in, settings)) return 1;
  // Carries out the resource writes still pending after the opening, before the calibration and
  // the mapping read resources.
  base_res_t::make_pending_writes_happen();

  surface_interp s;
  bool has_normals = false;
  wxString why;
  // Covers the mesh arrays, whose size comes from the file, and the computing of normals; the
  // surface itself is declared outside because the mapping needs it afterwards.
  try {
    if (!read_surface(ply, s, has_normals, why)) {
      std::fprintf(stderr, "%s\n", why.ToUTF8().data());
      return 1;
    }
    if (!has_normals) s.compute_normals();
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "Not enough memory to read the surface '%s'; nothing was written.\n",
                 printable_text(ply).ToUTF8().data());
    return 1;
  }
  // Set by hand because this surface comes from a file and not from the object's contours; it has
  // to be in place before the mapping.
  s.calibration = surface_calibration_from_resources();
  const thickness_mapping_outcome outcome = surface_thickness_work::calc_thickness(s);
  if (outcome == thickness_mapping_outcome::fit_unavailable ||
      outcome == thickness_mapping_outcome::no_memory)
    return 1;  // said once
  // The mapping can return without one of the two outcomes above and still have stored nothing.
  // The loop below indexes the per-vertex arrays up to the vertex count, so an empty result must
  // stop here.
  if (s.thickness_data.cortical_thickness.empty()) {
    std::fprintf(stderr,
                 "No thickness can be mapped on these data: they need positioned frames read "
                 "from image files, at least two of them, each with its pixels.\n");
    return 1;
  }
  const size_t n = size_t(s.mesh.n_points);
  long measured = 0;
  try {
    // Must come before the rows are written: the "displayed" and "colour" columns are read from
    // the display data chosen here.
    s.select_display_data(int(resource_table->RES_THICKNESS_DISP_MAP->read()), nullptr, nullptr,
                          nullptr);

    // The error is held in cm, as the result files store it; the CSV gives it
    // in mm beside the thickness. No value stays 1e10.
    std::string csv =
        "vertex,thickness_mm,error_mm,density,offset_mm,blur_mm,inner_density,outer_density,"
        "displayed,colour\n";
    for (size_t i = 0; i < n; ++i) {
      const double error_cm = s.thickness_data.fit_error[i];
      // Adds 1 for a vertex with a determined error and 0 otherwise; the total decides the exit
      // status.
      measured += error_cm != kThicknessNoValue;
      csv += std::to_string(i) + "," + number(s.thickness_data.cortical_thickness[i]) + "," +
             number(error_cm == kThicknessNoValue ? kThicknessNoValue : 10.0 * error_cm) + "," +
             number(s.thickness_data.density[i]) + "," +
             number(s.thickness_data.surface_offset[i]) + "," + number(s.thickness_data.blur[i]) + "," +
             number(s.thickness_data.inner_density[i]) + "," + number(s.thickness_data.outer_density[i]) + "," +
             number(s.thickness_data.smoothed_thickness[i]) + "," + std::to_string(int(s.mesh.points[i].colour)) +
             "\n";
    }
    // The whole text is built before the file is touched, so running out of memory while building
    // it leaves no partial CSV.
    if (!save_file(out, csv, &why)) {
      std::fprintf(stderr, "%s\n", why.ToUTF8().data());
      return 1;
    }
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "Not enough memory to write the thickness map of '%s'; nothing was written.\n",
                 printable_text(ply).ToUTF8().data());
    return 1;
  }
  std::printf("vertices %zu\nmeasured %ld\n", n, measured);
  print_mean_thickness(s.thickness_data.cortical_thickness, s.thickness_data.fit_error);
  return measured > 0 ? 0 : 3;
}
