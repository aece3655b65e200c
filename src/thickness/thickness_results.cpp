/*
 * Turns a selected object index into a surface and a file name, then loads or saves that surface's
 * thickness results. In a script's run the name comes from thickness_script_file_name, which reads
 * the script resources and touches no surface, so the surface itself is looked up only when
 * run_thickness_result is called. thickness_results_to_save is a separate check that explains a
 * refusal to the user; run_thickness_result refuses silently by returning false. They all share
 * the global resource_table, which must exist before any of them is called.
 */
#include "thickness/thickness_results.h"

#include "data/data_io_ui.h"
#include "data/file_save.h"
#include "data/objects.h"
#include "registry/resource_table.h"
#include "surfaces/surface_interp.h"
#include "thickness/surface_mapping.h"
#include "thickness/surface_thickness_work.h"

namespace {

// A null resource and one still at its initial state both read as empty, so callers need only one
// test for "not set".
wxString script_text(wxString_res_t* r) {
  const wxString v = r ? r->read() : wxString();
  return v == kScriptInitialState ? wxString() : v;
}

}  // namespace

surface_interp* thickness_result_surface(long s) {
  if (s < 0 || s >= long(resource_table_t::kSurfaceCount)) return nullptr;
  return resource_table->RES_SURFACE[s]->read();
}

bool thickness_script_file_name(thickness_result_command c, long s, wxFileName& name) {
  resource_table_t& t = *resource_table;
  wxString surface;
  if (const contour_object* objects = t.RES_OBJECT->read())
    if (s >= 0 && s <= 200) surface = objects[s].name;
  // Trimmed before blanks become "_", so a name of blanks alone counts as missing and trailing
  // blanks leave no underscores.
  surface.Trim(true);
  if (surface.empty()) {
    data_report(wxLOG_Error, c == thickness_result_command::load
                                 ? "Error in Script. No surface selected prior to load surface "
                                   "results. See log for details."
                                 : "Error in Script. No surface selected prior to save surface "
                                   "results. See log for details.");
    return false;
  }
  surface.Replace(" ", "_");
  surface = safe_file_name_part(surface, int(s));
  const wxString results = script_text(t.RES_SCRIPT_RESULTS_NAME);
  // With results "run1" and a surface part "left_hip", a load reads "run1_left_hip_thick_dat.bin";
  // without a results name the leading "_" goes too. Saves, normal_blur included, take their
  // extension from RES_ASCII_FILENAME.
  wxString part = results.empty() ? surface : results + "_" + surface;
  if (c == thickness_result_command::load) part += "_thick_dat";
  const wxString ext =
      c == thickness_result_command::load ? wxString("bin") : t.RES_ASCII_FILENAME->read().GetExt();
  name = wxFileName(script_text(t.RES_SCRIPT_RESULTS_DIR), part, ext);
  return true;
}

bool thickness_results_to_save(long s) {
  const surface_interp* surface = thickness_result_surface(s);
  if (surface && surface_thickness_work::has_thickness(*surface)) return true;
  // The null test must come first, as the next branch reads through surface.
  if (!surface)
    data_report(wxLOG_Warning, "There is no surface to save thickness results for. Choose a surface first.");
  else if (surface->thickness_data.fwhm_pending)
    data_report(wxLOG_Warning, "The thickness values of this surface are not converted yet. Convert "
                               "thickness from FWHM first, then save.");
  else
    data_report(wxLOG_Warning, "This surface holds no thickness results to save. Map thickness over it, "
                               "or load results onto it, first.");
  return false;
}

bool run_thickness_result(thickness_result_command c, long s, const wxFileName& name) {
  surface_interp* surface = thickness_result_surface(s);
  if (!surface) return false;
  switch (c) {
    case thickness_result_command::save:
      // Tested again because callers may not have asked thickness_results_to_save; without
      // thickness nothing is written.
      return surface_thickness_work::has_thickness(*surface) && surface_thickness_work::save_thickness(*surface, name, true);
    case thickness_result_command::normal_blur:
      return surface_thickness_work::save_normal_blur(*surface, name);
    // Only a load changes the surface, so only it goes on to the display update below.
    case thickness_result_command::load:
      break;
  }
  resource_table_t& t = *resource_table;
  const bool loaded = surface_thickness_work::load_thickness(*surface, name);
  // A results row after the load records the loaded set's averages.
  if (loaded) write_thickness_averages(surface);
  // Selected before the surface is stored, so that views redrawn by the store show this map.
  surface->select_display_data(int(t.RES_THICKNESS_DISP_MAP->read()), nullptr, nullptr, nullptr);
  t.RES_SURFACE[s]->write(surface);
  base_res_t::make_pending_writes_happen();
  return loaded;
}
