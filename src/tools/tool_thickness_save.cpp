// nv_tool thickness-save IN.hm SETTINGS.ini OBJECT OUT: opens IN as File >
// Open does, applies the settings file and the presets of its technique,
// builds the object's surface as the Draw page's update does, maps thickness
// over it as "Map over current" does and saves the results as "Save results
// for current" does: the set named by OUT's stub beside a PLY copy of the
// surface and its two layer surfaces (RES_DAT_THICKNESS_FILES of the settings
// chooses the older set beside VRML instead). An existing set is not
// overwritten. Prints the vertex counts and the plain and weighted mean
// thickness.
#include <cstdio>
#include <memory>

#include "data/data_io_ui.h"
#include "medical/dicom_utility.h"
#include "medical/toolkit/wx_image_toolkit.h"
#include "registry/resource_table.h"
#include "surfaces/surface_build.h"
#include "surfaces/surface_interp.h"
#include "thickness/surface_mapping.h"
#include "thickness/surface_thickness_work.h"
#include "tools/headless_session.h"
#include "tools/surface_tool_support.h"
#include "tools/thickness_tool_support.h"

int run_thickness_save(int argc, char** argv) {
  if (argc != 6 || parse_object_number(argv[4]) < 0) {
    std::fprintf(stderr, "usage: nv_tool thickness-save IN.hm SETTINGS.ini OBJECT OUT\n"
                         "  OUT: the name of the set, e.g. results/scan (or scan_thick_dat.bin)\n");
    return 2;
  }
  console_data_io_ui ui;
  data_ui_scope scope(ui);
  dicom_utility::install_frame_windowing();
  install_toolkit_images();
  headless_session session;
  if (!open_for_thickness(wxString::FromUTF8(argv[2]), wxString::FromUTF8(argv[3]))) return 1;
  base_res_t::make_pending_writes_happen();
  const int object = parse_object_number(argv[4]);

  std::unique_ptr<surface_interp> s = build_object_surface(object);
  if (!s) return 1;
  const thickness_mapping_outcome outcome = surface_thickness_work::calc_thickness(*s);
  if (outcome == thickness_mapping_outcome::fit_unavailable ||
      outcome == thickness_mapping_outcome::no_memory)
    return 1;  // said once
  if (!surface_thickness_work::has_thickness(*s)) {
    std::fprintf(stderr,
                 "No thickness can be mapped on these data: they need positioned frames read "
                 "from image files, at least two of them, each with its pixels.\n");
    return 1;
  }
  s->select_display_data(int(resource_table->RES_THICKNESS_DISP_MAP->read()), nullptr, nullptr,
                         nullptr);
  if (!surface_thickness_work::save_thickness(*s, wxFileName(wxString::FromUTF8(argv[5])), true)) return 1;

  long stored = 0, measured = 0;
  for (int32_t i = 0; i < s->mesh.n_points; ++i)
    if (s->mesh.points[i].type != 2) {
      ++stored;
      measured += s->thickness_data.fit_error[size_t(i)] != kThicknessNoValue;
    }
  std::printf("stored %ld\nmeasured %ld\n", stored, measured);
  print_mean_thickness(s->thickness_data.cortical_thickness, s->thickness_data.fit_error);
  return measured > 0 ? 0 : 3;
}
