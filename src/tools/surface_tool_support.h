// Shared start of the surface subcommands: the data file opened as File >
// Open does, and the object's planes and settings as the Draw page reads them.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <wx/string.h>

#include "data/data_io_ui.h"
#include "data/native_file.h"
#include "registry/printable_text.h"
#include "surfaces/surface_build.h"
#include "surfaces/surface_sources.h"
#include "tools/headless_session.h"

// Object number 0..200 from text; -1 when it is none.
inline int parse_object_number(const char* text) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (!*text || *end || v < 0 || v > 200) return -1;
  return int(v);
}

class surface_tool_session {
 public:
  surface_tool_session() : scope_(ui_) {}
  // Opens the file; false (with the reader's message) when it cannot be read.
  bool open(const char* path) { return open_native_file(wxString::FromUTF8(path), &losses_); }
  // What the read could not keep as its file had it.
  const native_read_losses& losses() const { return losses_; }

 private:
  native_read_losses losses_;
  console_data_io_ui ui_;
  data_ui_scope scope_;
  headless_session session_;
};

// False, with the losses on stderr, when the file just opened lost data on
// reading (lines skipped, frames dropped, incomplete frame records).
inline bool report_read_losses(const char* path, const native_read_losses& losses) {
  if (losses.none()) return true;
  std::fprintf(stderr, "\"%s\" could not be read without losing data (%s); no surface was built.\n",
               printable_text(wxString::FromUTF8(path)).utf8_str().data(),
               static_cast<const char*>(losses.describe().utf8_str()));
  return false;
}

// The grid of the object's planes; false with a message on stderr when the
// object has no surface to build.
inline bool lay_object_grid(surface_interp& s, int object, std::vector<plane_source>& planes) {
  planes = surface_planes_of_object(object, resource_table->RES_SURFACE_COVER->read());
  switch (s.lay_grid(planes, surface_settings_from_resources())) {
    case surface_interp::GRID_LAID: return true;
    case surface_interp::GRID_TOO_FEW_PLANES:
      std::fprintf(stderr, "Object %d has closed contours on fewer than two located frames.\n",
                   object);
      return false;
    case surface_interp::GRID_TOO_LARGE:
    case surface_interp::GRID_BAD_POSITION: return false;  // logged
    case surface_interp::GRID_NO_PIXEL_SIZE:
      std::fprintf(stderr, "The data file sets no pixel size.\n");
      return false;
  }
  return false;
}

// The object's surface built as the Draw page's update does; null, with the
// reason on stderr or in the log, when it has none.
inline std::unique_ptr<surface_interp> build_object_surface(int object) {
  bool refused = false;
  std::unique_ptr<surface_interp> s(build_contour_surface_from_resources(object, nullptr, &refused));
  if (refused) return nullptr;  // the interpolation said why
  if (s->mesh.n_triangles == 0) {
    std::fprintf(stderr,
                 "Object %d cannot make a surface: it needs closed contours on at least two "
                 "located frames.\n",
                 object);
    return nullptr;
  }
  return s;
}
