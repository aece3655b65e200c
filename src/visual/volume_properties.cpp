/*
 * Finds, loads, compares and saves colour mappings kept as .ini files, and does the arithmetic for
 * reordering rows, keeping crop bounds apart and picking one event. A mapping is known by its bare
 * name, which is resolved to a path, read whole and parsed line by line into the global resource
 * table; a line that fails to parse puts the earlier state back. Saving goes the other way, from
 * the table through memory to the file. Resource writes here skip the change procedures, so
 * callers must raise whatever should follow.
 */
#include "visual/volume_properties.h"

#include <array>
#include <string>
#include <utility>

#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include "data/data_io_ui.h"
#include "data/file_menu.h"
#include "data/file_save.h"
#include "data/native_text.h"
#include "data/objects.h"
#include "data/property_files.h"
#include "medical/dicom_utility.h"
#include "registry/hm_resource.h"
#include "registry/printable_text.h"
#include "registry/resource_table.h"

namespace {

// Far beyond twelve resource lines: a larger file is not a colour mapping.
constexpr wxULongLong_t kMaxVolumeFileBytes = 1 << 20;

// What a load may have to put back: the rows, the two window values as the
// caller left them pending, and the caller's hold.
struct volume_load_undo {
  // Must be built before the rows are cleared or the hold is set, as it records both as they
  // stand. The window is taken from pending(), since a caller's own hold may have values still
  // waiting.
  volume_load_undo() {
    resource_table_t& t = *resource_table;
    const volume_object* r = t.RES_VOLUME->read();
    for (int n = 0; n < NUM_VOLUME_ROWS; ++n) rows[n] = r[n];
    centre = t.RES_DICOM_WIN_CENTRE->pending();
    width = t.RES_DICOM_WIN_WIDTH->pending();
    held = base_res_t::holding();
  }
  // Called while the load's hold is still on, so the old values go back as pending ones.
  void restore_window() const {
    resource_table->RES_DICOM_WIN_CENTRE->write_no_changeprocs(centre);
    resource_table->RES_DICOM_WIN_WIDTH->write_no_changeprocs(width);
  }
  // The rows are assigned in place through the pointer from read(), so VOLUME has to be written
  // separately.
  void restore_rows() const {
    volume_object* r = resource_table->RES_VOLUME->read();
    for (int n = 0; n < NUM_VOLUME_ROWS; ++n) r[n] = rows[n];
    resource_table->VOLUME->write_no_changeprocs();
  }
  std::array<volume_object, NUM_VOLUME_ROWS> rows;
  double centre, width;
  bool held;
};

// The file of a mapping's name, the program's folder's first; empty after
// the warning when neither folder has it.
wxString volume_file_path(const wxString& name, const wxString& exec_dir, const wxString& config_dir) {
  // A user file with the same name as one in the program's folder is never reached.
  const wxString file = name + L".ini";
  const wxString path = wxFileName(volumes_folder(exec_dir), file).GetFullPath();
  if (wxFileExists(path)) return path;
  const wxString user = wxFileName(volumes_folder(config_dir), file).GetFullPath();
  if (wxFileExists(user)) return user;
  wxLogWarning(L"Volume rendering settings file '%s' not found.\n", printable_text(user));
  return wxEmptyString;
}

// A window read from a file suits only data whose values it measures.
bool window_applies() {
  // All three conditions are needed: 8-bit data fails even when the units read HU.
  resource_table_t& t = *resource_table;
  return t.RES_BUF_DICOM->read() && !dicom_utility::loaded().data_8bit &&
         t.RES_DICOM_UNITS->read() == L"HU";
}

}  // namespace

wxString volumes_folder(const wxString& base) { return wxFileName(base, L"volumes").GetFullPath(); }

std::vector<wxString> volume_mapping_entries(const wxString& exec_dir, const wxString& config_dir) {
  // The blank takes index 0, so entry k is the k-th file; set_default_volume_mapping counts on
  // this.
  std::vector<wxString> entries{L" "};
  for (const wxString& name : property_file_names(volumes_folder(exec_dir), volumes_folder(config_dir)))
    entries.push_back(name);
  return entries;
}

bool load_volume_properties(const wxString& name, const wxString& exec_dir, const wxString& config_dir) {
  resource_table_t& t = *resource_table;
  const wxString path = volume_file_path(name, exec_dir, config_dir);
  if (path.empty()) return false;
  std::string bytes;
  // The size is tested before reading, so an oversized file is never pulled into memory.
  const wxULongLong size = wxFileName::GetSize(path);
  if (size == wxInvalidSize || size.GetValue() > kMaxVolumeFileBytes || !read_whole_file(path, bytes)) {
    wxLogError(L"Error opening volume rendering file '%s' for reading in.\n", printable_text(path));
    return false;
  }
  line_source lines(std::move(bytes));
  if (lines.binary()) {
    wxLogError(L"'%s' is not a volume rendering settings file: it holds binary data.\n", printable_text(path));
    return false;
  }
  // Every return above this point has changed nothing, so only the failures below need the undo.
  const volume_load_undo undo;
  volume_object* rows = t.RES_VOLUME->read();
  // Rows the file does not mention end up at their defaults instead of keeping the previous
  // mapping's values.
  for (int n = 0; n < NUM_VOLUME_ROWS; ++n) rows[n] = volume_object();
  // With writes held, a window read from the file stays pending and can still be compared and
  // withdrawn below.
  base_res_t::hold_pending_writes(true);
  wxString line;
  while (lines.next(line)) {
    if (!base_res_t::parse_no_changeprocs(line, RES_CLASS_VOLUME_PROPERTIES)) {
      wxLogError(L"Failed when reading '%s' from file '%s'", printable_text(line), printable_text(path));
      undo.restore_rows();
      undo.restore_window();
      base_res_t::hold_pending_writes(undo.held);
      return false;
    }
  }
  // Pending is compared with current, so a file repeating the current window counts as no change,
  // while a window the caller left pending counts as one; restoring that merely writes it again.
  const bool window_read = t.RES_DICOM_WIN_CENTRE->pending() != t.RES_DICOM_WIN_CENTRE->read() ||
                           t.RES_DICOM_WIN_WIDTH->pending() != t.RES_DICOM_WIN_WIDTH->read();
  if (window_read) {
    if (window_applies())
      t.RES_DICOM_REDRAW->write_no_changeprocs();
    else
      undo.restore_window();
  }
  // The caller's hold is put back rather than switched off, so a load inside a held section does
  // not end it.
  base_res_t::hold_pending_writes(undo.held);
  return true;
}

bool set_default_volume_mapping(const std::vector<wxString>& entries, const wxString& exec_dir,
                                const wxString& config_dir) {
  // Index 4 is the fourth file after the blank, so a list of three files has size 4 and gets the
  // built-in rows. A load that fails does not fall back on them: the earlier rows stay.
  if (entries.size() >= 5) return load_volume_properties(entries[4], exec_dir, config_dir);
  wxLogWarning(L"Default volume rendering setting files not found.\n");
  set_default_volume_rows(resource_table->RES_VOLUME->read());
  return false;
}

// Disabled rows are compared too, the colour's alpha is ignored, and the material values must
// match exactly.
bool same_volume_rows(const volume_object* a, const volume_object* b) {
  for (int n = 0; n < NUM_VOLUME_ROWS; ++n) {
    const volume_object &x = a[n], &y = b[n];
    const bool same = x.enabled == y.enabled && x.colour.Red() == y.colour.Red() &&
                      x.colour.Green() == y.colour.Green() && x.colour.Blue() == y.colour.Blue() &&
                      x.opacity == y.opacity && x.metallic == y.metallic && x.roughness == y.roughness &&
                      x.anisotropy == y.anisotropy && x.data_value == y.data_value;
    if (!same) return false;
  }
  return true;
}

bool save_volume_mapping(const wxString& chosen, const wxString& exec_dir, const wxString& config_dir,
                         wxString& name, bool& is_new) {
  const wxString defaults = volumes_folder(exec_dir), user = volumes_folder(config_dir);
  wxString path;
  switch (property_save_target(chosen, defaults, user, path)) {
    case property_save_check::ok:
      break;
    case property_save_check::other_folder:
      wxLogWarning(L"Volume rendering settings are kept in the folder '%s'.\nThe settings were not saved.\n",
                   printable_text(wxFileName::DirName(user).GetFullPath()));
      return false;
    case property_save_check::not_ini:
      wxLogWarning(L"A volume rendering settings file's name must end in \".ini\".\nThe settings were not saved.\n");
      return false;
    case property_save_check::default_name:
      wxLogWarning(L"Can't use the same name for volume rendering config file\nas one of the default files.\n");
      return false;
  }
  // Asked before writing, because afterwards the file exists either way. It is set even if a later
  // step fails, whereas name is set only on success.
  is_new = !wxFileExists(path);
  // A configuration folder named with "dir=" starts without its "volumes".
  if (!wxDirExists(user)) wxFileName::Mkdir(user, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
  if (!can_write_file(path)) {
    wxLogError(L"Error opening volume rendering config file for writing.\n");
    return false;
  }
  // Building the contents in memory means save_file is reached only once the write-out has
  // succeeded.
  wxMemoryOutputStream out;
  if (!base_res_t::write_out_to_file(out, RES_CLASS_VOLUME_PROPERTIES, 0xffff)) {
    wxLogError(L"Error writing volume rendering config file.\n");
    return false;
  }
  std::string data(out.GetLength(), '\0');
  if (!data.empty()) out.CopyTo(&data[0], data.size());
  wxString why;
  if (!save_file(path, data, &why)) {
    wxLogError(L"Error writing volume rendering config file.\n%s\n", why);
    return false;
  }
  // Folder and extension are dropped, giving the form load_volume_properties takes: "bone.ini"
  // becomes "bone".
  name = wxFileName(path).GetName();
  return true;
}

// A flip mirrors values in place, 200 becoming 55, and leaves row order alone; a sort moves whole
// rows and leaves values alone. Disabled rows are not flipped.
void reorder_volume_objects(volume_object* rows, bool flip, bool by_opacity) {
  if (flip) {
    for (int n = 0; n < NUM_VOLUME_ROWS; ++n) {
      volume_object& r = rows[n];
      if (!r.enabled) continue;
      if (by_opacity)
        r.opacity = static_cast<uint8_t>(255 - r.opacity);
      else
        r.data_value = 255 - r.data_value;
    }
    return;
  }
  // The key 256 puts disabled rows after enabled ones with values up to 255. Keys 30, 10, 20
  // become 10, 30, 20 and then 10, 20, 30.
  auto key = [by_opacity](const volume_object& r) -> int32_t {
    if (!r.enabled) return 256;
    return by_opacity ? int32_t{r.opacity} : r.data_value;
  };
  // An exchange sort: equal keys are never swapped with each other, yet
  // their order may change through other swaps.
  for (int i = 0; i < NUM_VOLUME_ROWS - 1; ++i)
    for (int j = i + 1; j < NUM_VOLUME_ROWS; ++j)
      if (key(rows[j]) < key(rows[i])) std::swap(rows[i], rows[j]);
}

// Two hundred over the sum of the sides is about one pixel as a percentage of their mean: 512 by
// 512 gives 200 / 1025, or 0.195. The added 1 avoids dividing by zero, and adding as doubles
// avoids integer overflow.
double volume_crop_gap(int32_t w, int32_t h) { return 200.0 / (double(w) + double(h) + 1.0); }

// Position is in tenths of a percent. With gap 0.2 and high 60, position 600 gives bound 60 and
// pushes high to 60.2. Limiting the bound first keeps the pushed value within 100: position 1000
// gives 99.8 and 100.
volume_crop_move volume_crop_low(int position, double high, double gap) {
  volume_crop_move m;
  m.bound = position / 10.0;
  if (m.bound + gap > 100.0) m.bound = 100.0 - gap;
  if (high <= m.bound + gap) {
    m.push_other = true;
    m.other = m.bound + gap;
  }
  return m;
}

// The mirror of volume_crop_low: with gap 0.2 and low 5, position 0 gives bound 0.2 and pushes low
// down to 0.
volume_crop_move volume_crop_high(int position, double low, double gap) {
  volume_crop_move m;
  m.bound = position / 10.0;
  if (m.bound - gap < 0.0) m.bound = gap;
  if (low >= m.bound - gap) {
    m.push_other = true;
    m.other = m.bound - gap;
  }
  return m;
}

// One event at most comes out, the strongest request winning: rebuild, then map, then redisplay.
// Only redisplay depends on rendering being possible.
volume_event choose_volume_event(bool rebuild, bool map, bool redisplay, bool rendering_possible) {
  if (rebuild) return volume_event::update_volume;
  if (map) return volume_event::update_map;
  if (redisplay && rendering_possible) return volume_event::redisplay;
  return volume_event::none;
}
