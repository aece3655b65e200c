// nv_tool surface IN.hm OBJECT OUT.ply
//   opens IN as File > Open does, builds the object's surface as the Draw
//   page's update does (resolution, smoothing, connect and cover settings of
//   the file), writes it as the Draw page's save does (binary PLY in
//   millimetres with the object's landmarks and curves) and prints
//   "volume <cm^3>" and "planimetry <cm^3>". Exit status 3, with nothing
//   built, when lines of IN had to be dropped; 4 when the surface has no
//   volume (not closed, or contours that cover part of the object twice or
//   sweep it back): it is written, but no "volume" line is printed, only
//   the warning why, and the planimetry line gives no number either: "not
//   measurable" when the contours cover part of the object more than once,
//   "not shown" when the surface is not closed.
#include <cstdio>
#include <memory>

#include "data/file_save.h"
#include "data/objects.h"
#include "registry/printable_text.h"
#include "surfaces/surface_build.h"
#include "tools/surface_tool_support.h"

int run_surface(int argc, char** argv) {
  if (argc != 5 || parse_object_number(argv[3]) < 0) {
    std::fprintf(stderr, "usage: nv_tool surface IN.hm OBJECT OUT.ply\n");
    return 2;
  }
  surface_tool_session session;
  if (!session.open(argv[2])) return 1;
  if (!report_read_losses(argv[2], session.losses())) return 3;
  const int object = parse_object_number(argv[3]);
  std::unique_ptr<surface_interp> s = build_object_surface(object);
  if (!s) return 1;
  const wxString out = wxString::FromUTF8(argv[4]);
  save_batch batch;
  const int k = batch.add(out);
  bool written = false;
  if (k >= 0) {
    save_output_stream stream(batch, k);
    written = s->save_surface(stream, true, true, false, 0);
  }
  if (!written || !batch.commit()) {
    batch.abandon();
    if (!batch.error().empty()) std::fprintf(stderr, "%s\n", batch.error().utf8_str().data());
    std::fprintf(stderr, "The surface could not be written to \"%s\".\n",
                 printable_text(wxString::FromUTF8(argv[4])).utf8_str().data());
    return 1;
  }
  // An open mesh's two volume estimates disagree, and passes in opposite
  // directions cancel; what the surface holds then is no measurement. Nor
  // is the contours' planimetry where they cover part of the object twice,
  // and beside a surface that is not closed it would read as its volume.
  if (s->has_volume()) std::printf("volume %.6g\n", s->volume);
  if (!s->covers_once())
    std::printf("planimetry not measurable: the contours cover part of the object more than once\n");
  else if (!s->has_volume())
    std::printf("planimetry not shown: the surface is not closed\n");
  else
    std::printf("planimetry %.6g\n", planimetry_volume(resource_table->RES_OBJECT->read()[object].frames));
  return s->has_volume() ? 0 : 4;  // the build gave the warning why
}
