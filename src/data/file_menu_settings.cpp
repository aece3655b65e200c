// Open settings, Save settings as and Reset to default values.
#include "data/file_menu_settings.h"

#include <wx/file.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/mstream.h>

#include <string>
#include <vector>

#include "data/data_io_ui.h"
#include "data/data_line_procs.h"
#include "data/file_menu.h"
#include "data/file_menu_ui.h"
#include "data/file_save.h"
#include "data/native_text.h"
#include "data/objects.h"
#include "data/reslice_info.h"
#include "registry/printable_text.h"
#include "registry/resource_table.h"

const wchar_t* const settings_file_wildcard = L"Config file|*.ini";

// Position ties the dialog to the mask: settings_save_as sends the labels in this order and reads
// the returned check states by the same index. Moving a whole row is harmless; splitting a label
// from its bit is not.
const settings_group_box settings_group_boxes[SETTINGS_GROUP_BOXES] = {
    {L"Include volume display settings", RES_GROUP_VOLUME_DISPLAY},
    {L"Include graphics display settings", RES_GROUP_GRAPHICS_DISPLAY},
    {L"Include thickness display settings", RES_GROUP_THICKNESS_DISPLAY},
    {L"Include general display settings", RES_GROUP_GENERAL_DISPLAY},
    {L"Include thickness parameters", RES_GROUP_THICKNESS_PARAMS},
    {L"Include object parameters", RES_GROUP_OBJECT_PARAMS},
};

namespace {

void settings_error(const wxString& text) { data_report(wxLOG_Error, text); }

// Only the file name is searched for a dot, not its folders, and any dot counts: "plot" becomes
// "plot.ini", while "plot.v2" stays as it is.
wxString with_ini_extension(const wxString& path) {
  return wxFileName(path).GetFullName().Contains(".") ? path : path + ".ini";
}

// The VOLUME and RESLICE lines change the colour-mapping rows and the reslice
// planes in place as they are read; a settings file that fails later puts
// them back, so that nothing of it stays applied.
class display_objects_snapshot {
 public:
  // Copies the values themselves, since read() gives pointers to the live rows and planes that the
  // parser goes on to change. It must therefore be constructed before the first line is applied.
  display_objects_snapshot() {
    resource_table_t& t = *resource_table;
    const volume_object* rows = t.RES_VOLUME->read();
    for (int k = 0; k < NUM_VOLUME_ROWS; ++k) rows_[k] = rows[k];
    const reslice_info* planes = t.RESLICE->read();
    for (int k = 0; k < resource_table_t::kReslicePlaneCount; ++k) {
      plane_state& p = planes_[k];
      p.normal = planes[k].normal;
      p.centre = planes[k].centre;
      p.up = planes[k].up;
      p.offset = planes[k].offset;
      p.width = planes[k].width;
      p.height = planes[k].height;
      p.defined = planes[k].defined;
    }
  }

  // Writes through the pointers that read() gives, so the restored values do not pass through the
  // pending writes that a failed read cancels.
  void put_back() const {
    resource_table_t& t = *resource_table;
    volume_object* rows = t.RES_VOLUME->read();
    for (int k = 0; k < NUM_VOLUME_ROWS; ++k) rows[k] = rows_[k];
    reslice_info* planes = t.RESLICE->read();
    for (int k = 0; k < resource_table_t::kReslicePlaneCount; ++k) {
      const plane_state& p = planes_[k];
      planes[k].set_width(p.width);
      planes[k].set_height(p.height);
      planes[k].set_plane(p.normal, p.centre, p.up, true);
      // The fields are assigned after the setter calls, so that they end up exactly as saved,
      // whatever set_width, set_height and set_plane made of them.
      planes[k].normal = p.normal;
      planes[k].centre = p.centre;
      planes[k].up = p.up;
      planes[k].offset = p.offset;
      planes[k].defined = p.defined;
    }
    // The size controls follow plane 0 and would otherwise go on showing the size from the
    // withdrawn file.
    if (data_set_pages* pages = current_data_set_pages())
      pages->set_reslice_size_controls(planes[0].width, planes[0].height);
  }

 private:
  // Holds just the plane fields that put_back() writes; a further field that a settings line can
  // change in place has to be added here, in the constructor and in put_back().
  struct plane_state {
    vec3_t normal, centre, up;
    double offset = 0.0;
    int32_t width = 0, height = 0;
    bool defined = false;
  };
  volume_object rows_[NUM_VOLUME_ROWS];
  plane_state planes_[resource_table_t::kReslicePlaneCount];
};

// Applying settings while frames are loaded: file-loading mode, so that the
// values neither count as changes of the data set nor become the user's
// own; the changes made to the data before stay marked.
class settings_application {
 public:
  // The frame test is made once and kept, so that finish() and abandon() undo exactly what was
  // begun here. The changed flags are captured before loading mode starts. There is no destructor
  // to end the mode: each path out of the caller has to call finish() or abandon().
  settings_application()
      : frames_loaded_(resource_table->RES_BUF_FRAMES->read() > 0),
        before_(RES_CLASS_DATA_BODY) {
    if (frames_loaded_) base_res_t::set_file_loading(true);
  }
  // Clears every changed flag of the data body and then marks the earlier ones again. If A was
  // changed before and the settings touch B, A alone is marked afterwards. With the last two calls
  // swapped, A's mark would be lost too.
  void finish() {
    if (!frames_loaded_) return;
    base_res_t::set_file_loading(false);
    base_res_t::clear_changed(RES_CLASS_DATA_BODY);
    before_.mark_again();
  }
  // For a read that failed: loading mode ends, and the changed flags are not touched.
  void abandon() {
    if (frames_loaded_) base_res_t::set_file_loading(false);
  }

 private:
  bool frames_loaded_;
  changed_flags_snapshot before_;
};

// One line of a settings file: "NAME value", as Save settings as writes it,
// or "NAME=value", as the configuration file norvelith.ini holds it. Gives
// the line in the first form to be applied, or says why it is left out
// (empty both for a blank line or a comment).
struct settings_line {
  // At most one of the two is filled. The reader reports left_out and passes applied to the
  // parser.
  wxString applied, left_out;
};

// The name ends at the first space, tab or "=". An "=" after optional blanks selects the
// configuration form, so "NAME=5" and "NAME = 5" both become "NAME 5". A line without it is passed
// on as it was read, because trimming serves the judgement only.
settings_line judge_settings_line(const wxString& line) {
  settings_line out;
  const wxString text = wxString(line).Trim(true).Trim(false);
  if (text.empty() || text[0] == '#' || text[0] == ';') return out;
  if (text[0] == '[') {
    out.left_out = "a group header, which settings files do not have";
    return out;
  }
  size_t end = 0;
  while (end < text.length() && text[end] != ' ' && text[end] != '\t' && text[end] != '=') ++end;
  const wxString name = text.substr(0, end);
  size_t at = end;
  while (at < text.length() && (text[at] == ' ' || text[at] == '\t')) ++at;
  const bool config_form = at < text.length() && text[at] == '=';
  // Only names of the settings class get through. The others are sorted by their class flags, so
  // that the report can give the reason.
  const base_res_t* res = base_res_t::find(name);
  if (!res)
    out.left_out = "no setting has this name";
  else if (!(res->class_flags() & RES_CLASS_SETTINGS))
    out.left_out = (res->class_flags() & RES_CLASS_CONFIG)
                       ? "a setting of the configuration file alone, which settings files do not change"
                       : "a value of data files, not a setting";
  else
    out.applied = config_form ? name + " " + wxString(text.substr(at + 1)).Trim(false) : line;
  return out;
}

// The lines a settings file holds that were not applied, each named.
void report_left_out(const wxString& path, const std::vector<wxString>& lines) {
  if (lines.empty()) return;
  // Limits the length of the message: with 53 lines left out, 50 are listed, followed by "and 3
  // more."
  constexpr size_t kNamed = 50;
  wxString text = wxString::Format("The settings file \"%s\" has %lu line%s that %s not applied:\n",
                                   printable_text(path), static_cast<unsigned long>(lines.size()),
                                   lines.size() == 1 ? "" : "s", lines.size() == 1 ? "was" : "were");
  for (size_t k = 0; k < lines.size() && k < kNamed; ++k) text += lines[k] + "\n";
  if (lines.size() > kNamed)
    text += wxString::Format("and %lu more.\n", static_cast<unsigned long>(lines.size() - kNamed));
  data_report(wxLOG_Warning, text);
}

}  // namespace

// ---- reading ---------------------------------------------------------------

bool read_settings_file(const wxString& path) {
  resource_table_t& t = *resource_table;
  std::string bytes;
  if (!read_whole_file(path, bytes)) {
    settings_error("Error opening settings file for reading in.\n");
    return false;
  }
  line_source lines(std::move(bytes));
  if (lines.binary()) {
    settings_error(
        wxString::Format("\"%s\" is not a settings file: it holds binary data.\n", printable_text(path)));
    return false;
  }

  // Declared ahead of the loop because VOLUME and RESLICE lines take effect as they are parsed,
  // which cancelling the pending writes cannot reverse.
  const display_objects_snapshot display_before;
  settings_application application;
  // Values parsed from here on stay pending until the whole file has been accepted, so a bad line
  // near the end can still withdraw the earlier ones.
  base_res_t::hold_pending_writes(true);
  wxString line;
  std::vector<wxString> left_out;
  size_t number = 0;
  while (lines.next(line)) {
    // Blank lines and comments are counted too, so that the reported number matches the line in
    // the file.
    ++number;
    const settings_line judged = judge_settings_line(line);
    // A line left out does not fail the file: it is noted and the loop goes on. Only a known
    // setting whose value cannot be parsed does.
    if (!judged.left_out.empty())
      left_out.push_back(wxString::Format("line %lu \"%s\": %s", static_cast<unsigned long>(number),
                                          printable_text(line), judged.left_out));
    if (judged.applied.empty()) continue;
    if (!base_res_t::parse_no_changeprocs(judged.applied, RES_CLASS_SETTINGS)) {
      settings_error(wxString::Format("Failed when reading '%s' from settings file", printable_text(line)));
      // The withdrawal has two halves: the held values are cancelled before anything commits them,
      // and put_back() then restores what was changed in place. Lines left out so far are not
      // reported, as nothing of the file applies.
      base_res_t::hold_pending_writes(false);
      base_res_t::cancel_pending_writes();
      application.abandon();
      display_before.put_back();
      return false;
    }
  }
  // The frame test that follows compares the pending value, not the current one. With 10 frames
  // loaded, a pending frame 9 passes, while 10 or more is withdrawn before the commit.
  base_res_t::hold_pending_writes(false);
  // A current frame beyond the loaded frames is withdrawn: a comparing store
  // of the current value leaves nothing to commit.
  if (t.RES_BUF_CURRENT_FRAME->pending() >= t.RES_BUF_FRAMES->read())
    t.RES_BUF_CURRENT_FRAME->write_no_changeprocs(t.RES_BUF_CURRENT_FRAME->read());
  // Commits while loading mode is still on. finish() must come afterwards, since it clears the
  // marks that the commit may leave.
  base_res_t::make_pending_writes_happen();
  application.finish();
  report_left_out(path, left_out);
  return true;
}

bool settings_open() {
  file_dialog_request request;
  request.message = "Open settings file";
  request.folder = resource_table->RES_ASCII_FILENAME->read().GetPath();
  request.wildcard = settings_file_wildcard;
  file_dialog_result chosen;
  if (!current_file_menu_ui().choose_file(request, chosen)) return false;
  if (!wxFileExists(chosen.path) && !wxDirExists(chosen.path)) return false;
  return read_settings_file(with_ini_extension(chosen.path));
}

// ---- writing ---------------------------------------------------------------

bool write_settings_file(const wxString& path, int32_t group_mask) {
  if (!can_write_file(path)) {
    settings_error("Error opening settings config file for writing.\n");
    return false;
  }
  // The settings are collected in memory first, so a failure while producing them leaves an
  // existing file untouched.
  wxMemoryOutputStream out;
  if (!base_res_t::write_out_to_file(out, RES_CLASS_SETTINGS, group_mask)) {
    settings_error("Error writing settings config file.\n");
    return false;
  }
  const size_t size = out.GetLength();
  std::string data(size, '\0');
  // An empty stream skips the copy, and an empty file is saved.
  if (size) out.CopyTo(&data[0], size);
  wxString why;
  const bool ok = save_file(path, data, &why);
  if (!ok) settings_error("Error writing settings config file.\n" + why + (why.empty() ? "" : "\n"));
  return ok;
}

bool settings_save_as() {
  resource_table_t& t = *resource_table;
  // The mask from the last accepted dialog sets the boxes at the start.
  const int32_t mask = t.RES_SETTINGS_MASK->read();
  file_dialog_request request;
  request.message = "Save settings as";
  request.folder = t.RES_ASCII_FILENAME->read().GetPath();
  request.wildcard = settings_file_wildcard;
  request.save = true;
  for (const settings_group_box& box : settings_group_boxes)
    request.checks.emplace_back(box.label, (mask & box.bit) != 0);
  file_dialog_result chosen;
  if (!current_file_menu_ui().choose_file(request, chosen)) return false;

  int32_t chosen_mask = 0;
  // A dialog may return fewer states than there are boxes; a missing one counts as unchecked.
  for (int k = 0; k < SETTINGS_GROUP_BOXES; ++k)
    if (k < static_cast<int>(chosen.checks.size()) && chosen.checks[k])
      chosen_mask |= settings_group_boxes[k].bit;
  // Stored once the dialog is accepted and before the file is written, so the choice is remembered
  // even if writing fails. Cancelling leaves the old mask.
  t.RES_SETTINGS_MASK->write(chosen_mask);
  return write_settings_file(with_ini_extension(chosen.path), chosen_mask);
}

// ---- reset -----------------------------------------------------------------

void reset_settings() {
  resource_table_t& t = *resource_table;
  settings_application application;
  // As in read_settings_file, the defaults are gathered as pending writes and committed together.
  // No step here reports a failure, so there is no abandon() path.
  base_res_t::hold_pending_writes(true);
  base_res_t::reset_all_to_defaults();
  // The colour-mapping rows and the reslice planes are reset by calls of their own after the
  // general reset. Without data set pages, the rows are filled directly.
  if (data_set_pages* pages = current_data_set_pages())
    pages->reset_volume_properties(-1);
  else
    set_default_volume_rows(t.RES_VOLUME->read());
  reslice_info* planes = t.RESLICE->read();
  for (int k = 0; k < resource_table_t::kReslicePlaneCount; ++k) planes[k].reset_placement();
  base_res_t::hold_pending_writes(false);
  base_res_t::make_pending_writes_happen();
  application.finish();
}

bool settings_reset() {
  if (!current_data_ui().ask_yes_no("Reset settings", "Reset all settings to default values?"))
    return false;
  reset_settings();
  return true;
}
