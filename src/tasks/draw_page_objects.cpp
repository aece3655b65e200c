// The Draw page's commands on whole objects: find, colour and material,
// delete, reset, pack, and objects from surfaces, label data and files. The
// work is in the tasks library's engines; questions and file dialogs go
// through the program's interfaces.
#include <algorithm>
#include <memory>
#include <vector>

#include <wx/checkbox.h>
#include <wx/colour.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/log.h>

#include "data/data_io_ui.h"
#include "data/file_menu_ui.h"
#include "data/objects.h"
#include "models/wrl_object.h"
#include "registry/printable_text.h"
#include "registry/resource_table.h"
#include "surfaces/surface_interp.h"
#include "tasks/derived_surfaces.h"
#include "tasks/draw_page.h"
#include "tasks/label_objects.h"
#include "tasks/object_deletion.h"
#include "tasks/object_export.h"
#include "tasks/paced_progress.h"
#include "tasks/surface_import.h"
#include "tasks/task_ids.h"

namespace {

wxString folder_of(const wxString& path) { return wxFileName(path).GetPath(); }

}  // namespace

// Sends the centroid of the current object's surface to find_location. An object with contours but
// no surface has no centroid to give, so nothing happens.
void draw_page::OnFindObject(wxCommandEvent&) {
  const long k = resource_table->CURRENT_OBJECT->read();
  if (k < 0 || k >= NUM_USER_OBJECTS) return;
  if (surface_interp* s = resource_table->RES_SURFACE[k]->read()) {
    const double centre[3] = {s->centroid.x, s->centroid.y, s->centroid.z};
    if (find_location) find_location(centre);
  }
}

// The RES_MATERIAL_ resources carry values both ways: the clicked object's material is loaded into
// them, edit_material() runs, and what they then hold is copied to one object or to all. If
// edit_material() returns false, no object changes.
void draw_page::OnObjectColour(wxCommandEvent& event) {
  resource_table_t& t = *resource_table;
  // Button ids run in row order, so ID_OBJECT_COLOUR_FIRST + 4 is object 4.
  const int b = event.GetId() - ID_OBJECT_COLOUR_FIRST;
  if (!edit_material || b < 0 || b >= row_count() || b >= NUM_USER_OBJECTS) return;
  contour_object* objects = t.RES_OBJECT->read();
  const contour_object& clicked = objects[b];
  t.RES_MATERIAL_METALLIC->write_no_changeprocs(clicked.metallic);
  t.RES_MATERIAL_ROUGHNESS->write_no_changeprocs(clicked.roughness);
  t.RES_MATERIAL_ANISOTROPY->write_no_changeprocs(clicked.anisotropy);
  // The colour goes last and by plain write(), after three write_no_changeprocs() calls, so
  // anything this write sets off finds the whole material in place. The text has no alpha (255,
  // 128, 0 becomes #FF8000), which is why each object keeps its own alpha below.
  t.RES_MATERIAL_COLOUR->write(wxColour(clicked.colour.Red(), clicked.colour.Green(), clicked.colour.Blue())
                                   .GetAsString(wxC2S_HTML_SYNTAX));
  if (!edit_material()) return;
  wxColour chosen;
  if (!chosen.Set(t.RES_MATERIAL_COLOUR->read())) return;
  // This count limits only the apply-to-all run. With the box unticked and b = 3, the loop covers
  // 3 alone, even if that row lies beyond CURRENT_MAX_OBJECTS.
  const int count = std::min<int>(NUM_USER_OBJECTS, int(t.CURRENT_MAX_OBJECTS->read()));
  const bool all = apply_to_all->GetValue();
  for (int i = all ? 0 : b; i < (all ? count : b + 1); ++i) {
    objects[i].colour.Set(chosen.Red(), chosen.Green(), chosen.Blue(), objects[i].colour.Alpha());
    objects[i].metallic = t.RES_MATERIAL_METALLIC->read();
    objects[i].roughness = t.RES_MATERIAL_ROUGHNESS->read();
    objects[i].anisotropy = t.RES_MATERIAL_ANISOTROPY->read();
  }
  t.OBJECT->write();
}

// Client data, when present, must point to a std::vector<int32_t>, as OnDeleteAllObjects sends;
// the cast cannot check it. deletion_objects() makes the working list from that pointer and the
// current object, and an empty list ends the command before any question.
void draw_page::OnDeleteObjects(wxCommandEvent& event) {
  resource_table_t& t = rt();
  const auto* given = static_cast<const std::vector<int32_t>*>(event.GetClientData());
  const std::vector<int32_t> list = deletion_objects(given, static_cast<int32_t>(t.CURRENT_OBJECT->read()));
  if (list.empty()) return;
  const deletion_menu menu = deletion_choices(list);
  int choice = 0;
  if (!current_file_menu_ui().choose_one(L"Object deletion",
                                         wxString::Format(L"What do you want to do with %s?", menu.subject),
                                         menu.choices, choice))
    return;
  apply_deletion(list, menu, choice, [](int object) { return check_derived_surfaces(object); });
}

// Goes through OnDeleteObjects, so the same menu of choices comes up. The request points at a
// local vector, so the handler must be called directly; a queued event would be handled after the
// vector was gone.
void draw_page::OnDeleteAllObjects(wxCommandEvent&) {
  std::vector<int32_t> all;
  for (int32_t k = 0; k < rt().CURRENT_MAX_OBJECTS->read() && k < NUM_USER_OBJECTS; ++k) all.push_back(k);
  wxCommandEvent request(wxEVT_BUTTON, ID_DELETE_OBJECTS);
  request.SetClientData(&all);
  OnDeleteObjects(request);
}

void draw_page::OnResetCurrentProperties(wxCommandEvent&) {
  const long k = rt().CURRENT_OBJECT->read();
  // The lower bound matters: reset_object_properties(-1) means all objects, as in
  // OnResetAllProperties, so a current object of -1 must not get through.
  if (k >= 0 && k < NUM_USER_OBJECTS) reset_object_properties(static_cast<int>(k));
}

void draw_page::OnResetAllProperties(wxCommandEvent&) {
  if (!rt().RES_EXPERT_MODE->read() &&
      !current_data_ui().ask_yes_no(L"Reset object properties", L"Reset object properties for all objects?"))
    return;
  reset_object_properties(-1);
}

void draw_page::OnPackObjects(wxCommandEvent&) {
  pack_objects([](int object) { return check_derived_surfaces(object); });
}

// The overwrite question, check_derived_surfaces(), the choice of file and the parsing all come
// before import_reference_surface(), so each can call the import off before it starts on object k.
// In a script the path comes from the script resources and the questions are skipped.
void draw_page::OnImportSurface(wxCommandEvent&) {
  resource_table_t& t = rt();
  const bool in_script = t.RES_IN_SCRIPT->read();
  const long k = t.CURRENT_OBJECT->read();
  if (k < 0 || k >= NUM_USER_OBJECTS) return;
  wxString path;
  if (in_script) {
    select_self();
    path = script_results_path(t.RES_SCRIPT_RESULTS_NAME->read(), t.RES_SCRIPT_RESULTS_DIR->read());
  } else {
    // A surface alone (imported, derived or fitted) is as much to lose as contours.
    if (!t.RES_OBJECT->read()[k].frames.empty() || t.RES_SURFACE[k]->read()) {
      if (!current_file_menu_ui().ask_ok_cancel(
              L"Overwrite object",
              L"The current object is not empty.\n"
              L"Importing a surface will overwrite the contours, curves and landmarks in the current object.\n"
              L"Select OK to proceed and overwrite."))
        return;
    }
  }
  if (check_derived_surfaces(static_cast<int>(k))) return;
  if (!in_script) {
    file_dialog_request request;
    request.message = L"Open surface file";
    request.folder = t.RES_ASCII_FILENAME->read().GetPath();
    request.wildcard = L"VRML file|*.wrl|PLY file|*.ply|All files|*.*";
    request.filter_index = 1;
    file_dialog_result chosen;
    if (!current_file_menu_ui().choose_file(request, chosen) || !wxFileExists(chosen.path)) return;
    wxSetWorkingDirectory(folder_of(chosen.path));
    path = chosen.path;
  }

  // The file's first bytes choose the parser, not its name or the filter.
  wrl_object* reference = t.RES_WRL_OBJECT->read();
  if (!reference) return;
  const surface_file_kind kind = surface_file_kind_at(path);
  if (kind == surface_file_kind::neither) {
    wxLogWarning(L"%s", surface_file_refusal(path));
    return;
  }
  // The parse fills the shared object held in RES_WRL_OBJECT, and that same object is then handed
  // to import_reference_surface().
  if (!(kind == surface_file_kind::ply ? reference->parse_ply_file(path) : reference->parse_wrl_file_at(path))) {
    wxLogWarning(L"Could not parse the surface file");
    return;
  }
  const long every = t.RES_SEGMENT_FRAME->read();
  if (!in_script && every > 1)
    wxLogWarning(L"Only creating cross-sections for every %li frames,\naccording to the value of the 'Every frames' slider.",
                 every);
  const long frames = t.RES_BUF_FRAMES->read();
  paced_progress progress(static_cast<int>(frames),
                          in_script ? paced_progress::opener()
                                    : paced_progress::dialog(L"Creating cross-sections for imported surface",
                                                             static_cast<int>(frames)));
  // std::max turns a slider value of 0 or less into 1, which is every frame; a value of 5 is
  // passed on as it is.
  const surface_import_result result = import_reference_surface(
      *reference, static_cast<int32_t>(k), static_cast<int32_t>(std::max(1L, every)), [&](int32_t f) {
        return progress.step(f, wxString::Format(L"Currently creating contour %i of %li.\n", f, frames));
      });
  // Without a stored surface there is nothing to name, and the warning about missing contours
  // would mislead.
  if (!result.stored) return;
  // A scripted import names the object after the file, without folder or extension: left_knee.ply
  // gives left_knee.
  if (in_script) {
    t.RES_OBJECT->read()[k].name = wxFileName(path).GetName();
    t.OBJECT->write();
  }
  if (result.contours == 0) wxLogWarning(L"Surface does not intersect data - no contours generated");
}

// Scans the labels and plans the target objects first, so a refusal or a No to either question
// returns before make_label_objects() runs. That call works from the same plan the questions
// described.
void draw_page::OnCreateContours(wxCommandEvent&) {
  resource_table_t& t = rt();
  const label_calibration calibration = loaded_label_calibration();
  const label_scan scan = scan_loaded_labels(calibration);
  const label_plan plan = plan_label_objects(scan, static_cast<int32_t>(t.CURRENT_OBJECT->read()), calibration);
  if (!plan.refusal.empty()) {
    wxLogWarning(L"%s", plan.refusal);
    return;
  }
  const long count = static_cast<long>(plan.targets.size());
  const wxString caption = L"Create objects from label data";
  // 30 labels pass without a question and 31 ask. Expert mode skips this question but not the
  // overwrite one below.
  if (!t.RES_EXPERT_MODE->read() && count > 30 &&
      !current_data_ui().ask_yes_no(
          caption, wxString::Format(L"There are %li different labels.\nStill continue to create objects from this data?", count)))
    return;
  wxString used;
  const contour_object* objects = t.RES_OBJECT->read();
  for (int32_t target : plan.targets)
    if (!objects[target].frames.empty()) used += wxString::Format(L"  `%s'\n", objects[target].name);
  if (!used.empty() &&
      !current_data_ui().ask_yes_no(
          caption, L"This will overwrite the contours in the following object(s):\n" + used + L"Do you want to continue?"))
    return;
  paced_progress progress(static_cast<int>(count), paced_progress::dialog(L"Creating objects from labels", int(count)));
  make_label_objects(plan, [&](int i) {
    return progress.step(i, wxString::Format(L"Currently creating object %li of %li.", long(i), count));
  });
}

// Gathers the chosen paths, then leaves the work to import_object_files() through two callbacks:
// one reads a file using the dialog's filter, the other reports progress and says whether to go
// on.
void draw_page::OnImportContours(wxCommandEvent&) {
  resource_table_t& t = rt();
  file_dialog_request request;
  request.message = L"Open data label DICOM SEG or RTSTRUCT files";
  request.folder = t.RES_ASCII_FILENAME->read().GetPath();
  request.wildcard = L"NIfTI files|*.nii;*.nii.gz|Analyze file|*.hdr|All (inc DICOM) files|*.*";
  request.multiple = true;
  file_dialog_result chosen;
  if (!current_file_menu_ui().choose_file(request, chosen)) return;
  std::vector<wxString> paths = chosen.paths;
  // The result may hold a single path and no list; making it a list of one leaves one case to
  // handle.
  if (paths.empty() && !chosen.path.empty()) paths.push_back(chosen.path);
  if (paths.empty()) return;
  wxSetWorkingDirectory(folder_of(paths.front()));
  // Stays null for a single file, so the progress callback has to allow for that: it then returns
  // true, while with a dialog it returns false once the user cancels.
  std::unique_ptr<data_progress> dialog;
  if (paths.size() > 1)
    dialog = current_data_ui().start_progress(
        L"Importing objects from files", wxString::Format(L"Currently importing objects from `%s'", printable_text(paths.front())),
        static_cast<int>(paths.size()), data_io_ui::PROGRESS_MODAL | data_io_ui::PROGRESS_CANCEL);
  const int filter = chosen.filter_index;
  import_object_files(
      paths, [filter](const wxString& path) { return read_object_file(path, filter); },
      [&dialog](int i, const wxString& path) {
        if (!dialog) return true;
        dialog->update(i, wxString::Format(L"Currently importing objects from `%s'", printable_text(path)));
        return !dialog->cancelled();
      });
}
