// Open, Save, Save as and Close of the File menu.
#include "data/file_menu.h"

#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/tokenzr.h>

#include <new>

#include "data/calipers.h"
#include "data/convert.h"
#include "data/data_io_ui.h"
#include "data/data_line_procs.h"
#include "data/data_reset.h"
#include "data/file_menu_ui.h"
#include "data/file_read.h"
#include "data/file_save.h"
#include "data/medical_source.h"
#include "data/native_file.h"
#include "registry/printable_text.h"
#include "registry/resource_table.h"

// The order of the filters is part of the code's logic: file_open() takes filter_index 0 as the
// native format whatever the extension, so the *.hm entry has to stay first.
const wchar_t* const open_file_wildcard =
    L"Halmondo file|*.hm|Image files|*.tif*;*.bmp;*.png;*.jpg;*.jpeg;*.ppm|NIfTI "
    L"files|*.nii;*.nii.gz|Analyze file|*.hdr|NRRD file|*.nhdr;*.nrrd|MetaImage "
    L"file|*.mhd|Mindways file|*.qct|All (inc DICOM) files|*.*";
const wchar_t* const save_file_wildcard = L"Halmondo file|*.hm";
// file_save_as() reads filter_index 1 as the choice of 8-bit data, so the 8-bit entry has to stay
// second.
const wchar_t* const save_image_file_wildcard =
    L"Halmondo file|*.hm|Halmondo 8-bit data file|*.hm";

namespace {

void menu_error(const wxString& text) { data_report(wxLOG_Error, text); }

bool path_exists(const wxString& path) { return wxFileExists(path) || wxDirExists(path); }

wxString data_folder() { return resource_table->RES_ASCII_FILENAME->read().GetPath(); }

// The extension is compared without regard to case, so "SCAN.HM" counts as native too.
bool is_native_name(const wxString& path) {
  return wxFileName(path).GetExt().IsSameAs("hm", false);
}

// Makes two paths comparable as text: dots and a leading tilde are resolved and a relative path is
// made absolute. Symbolic links are not followed, so one file reached by two links still gives two
// different results.
wxString normalised(const wxString& path) {
  wxFileName fn(path);
  fn.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE | wxPATH_NORM_TILDE);
  return fn.GetFullPath();
}

// Where the image file of data backed by medical image files is found now:
// beside the current data file, else by the folder its name holds.
wxString locate_image_file() {
  const resource_table_t& t = *resource_table;
  const wxString name = t.RES_BIN_IM_FILENAME->read();
  const wxString folder = data_folder();
  const wxString beside = wxFileName(folder, file_name_part(name)).GetFullPath();
  // An empty name would make the path beside the data file the folder itself, which path_exists()
  // accepts because it also takes folders.
  if (!name.empty() && path_exists(beside)) return normalised(beside);
  // A bare name was already tried above; only a name with a folder of its own gets a second
  // attempt. A relative one is resolved against the data folder, not the working directory: with
  // data in /d and the name img/a.tif, /d/a.tif is tried first, then /d/img/a.tif.
  if (name != file_name_part(name)) {
    wxFileName own(name);
    if (own.IsRelative()) own.MakeAbsolute(folder);
    if (path_exists(own.GetFullPath())) return normalised(own.GetFullPath());
  }
  return wxString();
}

// Frames of a second data set would be appended to the open one's and read
// under its size and name.
bool refuse_open_over_loaded_data(const wxString& path) {
  resource_table_t& t = *resource_table;
  if (t.RES_BUF_FRAMES->read() <= 0) return false;
  menu_error(wxString::Format("\"%s\" was not opened: another data set is open. Close it first.\n",
                              printable_text(path)));
  // A script gets the refusal through its message resource as well as through the reported error.
  if (t.RES_IN_SCRIPT->read())
    t.RES_SCRIPT_WRITE_MESSAGE->write("ERROR Failed to open file, another data set is open: " +
                                      printable_text(path));
  return true;
}

}  // namespace

bool can_write_file(const wxString& path) {
  // A file started beside the target and abandoned at once: the same tests
  // (folder, read-only, room for a new file) that a save makes.
  save_batch probe;
  return probe.add(path) >= 0;
}

wxString image_reference_for(const wxString& target) {
  const wxString name = resource_table->RES_BIN_IM_FILENAME->read();
  const wxString image = locate_image_file();
  if (image.empty()) {
    menu_error(wxString::Format("The image file \"%s\" of these data cannot be found, so a data file "
                                "saved now could not be opened again.\nThe data were not saved.\n",
                                printable_text(name)));
    return wxString();
  }
  wxString folder = wxFileName(target).GetPath();
  // A target without a folder is taken relative to the working directory, so the neighbour is
  // looked for there.
  if (folder.empty()) folder = wxGetCwd();
  const wxString beside_target = wxFileName(folder, file_name_part(name)).GetFullPath();
  if (path_exists(beside_target)) {
    if (normalised(beside_target) == image) return name;
    menu_error(wxString::Format("\"%s\" is not the image file of these data (\"%s\"), and a data "
                                "file saved beside it would show its images.\nThe data were not "
                                "saved.\n",
                                printable_text(beside_target), printable_text(image)));
    return wxString();
  }
  return image;
}

// Records the changed flag of each resource sharing at least one class bit with the mask. Plain
// pointers are kept, so the resources must outlive the snapshot.
changed_flags_snapshot::changed_flags_snapshot(int32_t class_mask) {
  for (base_res_t* r = base_res_t::first_resource(); r; r = r->next_resource())
    if (r->class_flags() & class_mask) flags_.emplace_back(r, r->changed());
}

// Only raises flags: a resource marked since the snapshot stays marked. restore() differs in that
// it also clears such later marks.
void changed_flags_snapshot::mark_again() const {
  for (const auto& f : flags_)
    if (f.second) f.first->set_changed(true);
}

void changed_flags_snapshot::restore() const {
  for (const auto& f : flags_) f.first->set_changed(f.second);
}

// ---- opening ---------------------------------------------------------------

bool file_open() {
  resource_table_t& t = *resource_table;
  if (t.RES_IN_SCRIPT->read()) {
    const wxString name = t.RES_SCRIPT_FUNC_ARG->read();
    if (refuse_open_over_loaded_data(name)) return false;
    const bool native = is_native_name(name);
    // Both readers report success as a bool, and the script path then adds its own error on
    // failure. The extension alone picks the reader here, as there is no dialog filter.
    if (native ? try_read_native_file(name) : open_image_data(name)) return true;
    menu_error(native ? "didn't open hm file successfully" : "didn't open file successfully");
    t.RES_SCRIPT_WRITE_MESSAGE->write(wxString("ERROR") +
                                      (native ? " Failed to open hm file. " : " Failed to open file. ") +
                                      printable_text(name));
    return false;
  }

  file_dialog_request request;
  request.message = "Open file";
  request.folder = data_folder();
  request.wildcard = open_file_wildcard;
  file_dialog_result chosen;
  // A cancelled dialog and a chosen path that does not exist both end here without a message.
  if (!current_file_menu_ui().choose_file(request, chosen) || !path_exists(chosen.path))
    return false;
  if (refuse_open_over_loaded_data(chosen.path)) return false;
  if (chosen.filter_index == 0 || is_native_name(chosen.path))
    return try_read_native_file(chosen.path);
  return open_image_data(chosen.path);
}

bool file_open_directory() {
  wxString folder;
  if (!current_file_menu_ui().choose_folder("Open directory", data_folder(), folder)) return false;
  // No test for loaded data is needed here, because open_image_data() makes it before it changes
  // anything.
  return open_image_data(folder);
}

// Loads through the current medical source while resource writes are held back. On success the
// held writes are delivered together; on failure they are cancelled and the data set is emptied,
// so no half-read set remains.
bool open_image_data(const wxString& typed, bool whole_only) {
  resource_table_t& t = *resource_table;
  const wxString path = absolute_name(typed);
  if (refuse_open_over_loaded_data(path)) return false;
  medical_source* source = current_medical_source();
  // A file this program saved (a NIfTI or NRRD export, exported frames) may
  // have a crashed save's temporaries beside it; a save of several files is
  // settled only when all of them are named, as the open reads them all.
  wxString note;
  // A folder skips this step. Without a source only the named file itself can be checked.
  if (wxFileName::FileExists(path) &&
      undo_interrupted_save(source ? source->data_set_files(path) : std::vector<wxString>{path}, &note))
    data_report(wxLOG_Warning, note);
  reset_data_resources();
  base_res_t::hold_pending_writes(true);
  bool loaded = false;
  if (source) {
    try {
      // Sorting and the stack check run only on a complete load, and inside the try block, so
      // running out of memory in them also discards the data.
      loaded = source->load_files(path, whole_only);
      if (loaded) {
        source->sort_frames();
        check_for_image_stack();
      }
    } catch (const std::bad_alloc&) {
      // Whatever was read goes with the rest below.
      menu_error(wxString::Format("Not enough memory to open \"%s\"; nothing was loaded.\n",
                                  printable_text(path)));
      // The flag may already be true when sorting throws; left so, a partly processed data set
      // would pass as opened.
      loaded = false;
    }
  } else {
    menu_error(wxString::Format("Cannot open \"%s\": the image readers are not part of this program.\n",
                                printable_text(path)));
  }
  if (!loaded) {
    // The order matters: the failed load's writes are cancelled before clear_data(), so that the
    // writes made by the clearing survive and are delivered afterwards.
    base_res_t::hold_pending_writes(false);
    base_res_t::cancel_pending_writes();
    clear_data();
    // Emptying the data set deleted surfaces; no view may keep seeing them.
    base_res_t::make_pending_writes_happen();
    return false;
  }
  t.RES_VERSION->write_no_changeprocs(program_data_version);

  // The loading flag is raised just around the delivery of the held writes and must be lowered
  // again before later edits.
  base_res_t::set_file_loading(true);
  base_res_t::hold_pending_writes(false);
  base_res_t::make_pending_writes_happen();
  base_res_t::set_file_loading(false);
  // Comes after the delivery, so that marks left by loading do not make a freshly opened data set
  // look unsaved to may_discard_data().
  base_res_t::clear_changed(RES_CLASS_DATA_HEADER | RES_CLASS_DATA_BODY);
  // Frames shown while the load ran were windowed with the previous data's
  // window; the new window must reach them, and the volume texture made
  // from them, as it reaches the frames windowed later.
  t.RES_DICOM_REDRAW->write();
  if (data_set_pages* pages = current_data_set_pages())
    pages->show_frame_count(t.RES_BUF_FRAMES->read());
  return true;
}

// ---- saving ----------------------------------------------------------------

bool file_save() {
  resource_table_t& t = *resource_table;
  const wxString path = t.RES_ASCII_FILENAME->read().GetFullPath();
  // Only emptiness matters here: image_reference_for() has already told the user why the save is
  // refused.
  if (t.RES_BUF_DICOM->read() && image_reference_for(path).empty()) return false;
  return try_write_native_file(path);
}

bool file_save_as() {
  resource_table_t& t = *resource_table;
  const bool medical = t.RES_BUF_DICOM->read();
  file_dialog_request request;
  request.message = medical ? "Save image file as" : "Save file as";
  request.folder = data_folder();
  request.wildcard = medical ? save_image_file_wildcard : save_file_wildcard;
  request.save = true;
  file_dialog_result chosen;
  if (!current_file_menu_ui().choose_file(request, chosen)) return false;

  const bool eight_bit = medical && chosen.filter_index == 1;
  wxString path = chosen.path;
  // The extension is added only when the name has no dot at all: "scan" becomes "scan.hm", while
  // "scan.v2" stays as typed.
  if (!wxFileName(path).GetFullName().Contains(".")) path += ".hm";
  const bool companion = !medical || eight_bit;
  // Tested without emptying anything: the files are written beside their
  // targets and renamed into place only once complete.
  if (!can_write_file(path) || (companion && !can_write_file(companion_path_for(path)))) {
    menu_error("Error opening file for writing.\n");
    return false;
  }
  // An 8-bit save skips this test; its companion path was tested above instead.
  if (medical && !eight_bit && image_reference_for(path).empty()) return false;
  return save_native_file_as(path, eight_bit);
}

// ---- closing ---------------------------------------------------------------

void choose_default_names(int32_t& counter) {
  resource_table_t& t = *resource_table;
  const wxString stub = t.RES_FILENAME_STUB->read();
  wxString hm, qzi;
  // The search restarts at 1 whatever the caller passed in, and a number is free only if neither
  // file exists. With stub "scan" and scan_1.hm and scan_2.qzi present, the names become scan_3
  // and counter is left at 4.
  for (counter = 1;; ++counter) {
    hm = stub + wxString::Format("_%li.hm", static_cast<long>(counter));
    qzi = stub + wxString::Format("_%li.qzi", static_cast<long>(counter));
    // Stopping at INT32_MAX keeps the counter from overflowing; the names of that number are then
    // used even if they exist.
    if ((!path_exists(hm) && !path_exists(qzi)) || counter == INT32_MAX) break;
  }
  if (counter < INT32_MAX) ++counter;
  t.RES_ASCII_FILENAME->write_no_changeprocs(wxFileName(hm));
  // Only the file name is stored here, without the folder that the data file's name keeps.
  t.RES_BIN_IM_FILENAME->write_no_changeprocs(wxFileName(qzi).GetFullName());
}

// With may_ask false no dialog appears, and unsaved changes simply give false.
bool may_discard_data(bool may_ask) {
  if (resource_table->RES_BUF_FRAMES->read() <= 0) return true;
  wxString groups;
  if (!base_res_t::describe_changed_groups(RES_CLASS_DATA_HEADER | RES_CLASS_DATA_BODY, groups)) return true;
  return may_ask && current_file_menu_ui().ask_ok_cancel(
                        "Ignore changes", "There are unsaved changes for:\n\n" + groups +
                                              "\nSelect OK to ignore these changes");
}

wxString unsaved_changes_summary() {
  resource_table_t& t = *resource_table;
  if (t.RES_BUF_FRAMES->read() <= 0) return wxString();
  wxString groups;
  if (!base_res_t::describe_changed_groups(RES_CLASS_DATA_HEADER | RES_CLASS_DATA_BODY, groups)) return wxString();
  // " - name\n" lines into one list.
  wxString names;
  wxStringTokenizer lines(groups, "\n", wxTOKEN_STRTOK);
  while (lines.HasMoreTokens()) {
    wxString line = lines.GetNextToken();
    // Cuts the three-character list mark, so " - A\n - B\n" ends up as "A, B" after the file's
    // path.
    if (line.StartsWith(" - ")) line.erase(0, 3);
    if (line.empty()) continue;
    if (!names.empty()) names += ", ";
    names += line;
  }
  return t.RES_ASCII_FILENAME->read().GetFullPath() + ": " + names;
}

bool file_close(int32_t& default_name_counter) {
  resource_table_t& t = *resource_table;
  // A script closes without a question, and unsaved changes are then dropped.
  if (!t.RES_IN_SCRIPT->read() && !may_discard_data(true)) return false;
  t.RES_CORRECTED_POS->write_no_changeprocs(false);
  t.RES_CORRECTED_PRESSURE->write_no_changeprocs(false);
  clear_data();
  t.RES_BUF_FRAMES->write_no_changeprocs(0);
  t.RES_BUF_CURRENT_FRAME->write_no_changeprocs(0);
  t.RES_ALERT_STRING->write_no_changeprocs(wxString());
  // Starting from the pending value keeps the other caliper fields as they are; only the two set
  // marks are taken away.
  calipers_t calipers = t.RES_CALIPERS->pending();
  calipers.first_set = calipers.second_set = false;
  t.RES_CALIPERS->write_no_changeprocs(calipers);
  if (data_set_pages* pages = current_data_set_pages()) pages->show_frame_count(0);

  choose_default_names(default_name_counter);
  base_res_t::restore_all_user_values();
  // The user value of the current frame follows paging through the frames;
  // with no frames left the current frame is 0.
  t.RES_BUF_CURRENT_FRAME->write_no_changeprocs(0);
  base_res_t::make_pending_writes_happen();
  // Done last, so that marks raised by the writes above do not outlive the close.
  base_res_t::clear_changed(RES_CLASS_DATA_HEADER | RES_CLASS_DATA_BODY);
  return true;
}
