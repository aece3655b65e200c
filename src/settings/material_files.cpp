#include "settings/material_files.h"

#include <string>

#include <wx/colour.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include "data/file_menu.h"
#include "data/file_save.h"
#include "data/native_text.h"
#include "data/property_files.h"
#include "registry/hm_resource.h"
#include "registry/printable_text.h"
#include "registry/resource_table.h"
#include "resources/setting_ranges.h"

namespace {

// Far beyond four resource lines: a larger file is not a material.
constexpr wxULongLong_t kMaxMaterialFileBytes = 1 << 20;

// A resource line's name: its first word, blanks and tabs separating words.
wxString first_word(const wxString& line) {
  const size_t start = line.find_first_not_of(L" \t\r\n");
  if (start == wxString::npos) return wxString();
  const size_t end = line.find_first_of(L" \t\r\n", start);
  return line.substr(start, end == wxString::npos ? wxString::npos : end - start);
}

// Why a material line's value cannot be taken (outside what the material
// dialog's sliders hold, not finite, or a colour its picker cannot show);
// empty for other lines and for a number that does not read, which the
// line's own parse refuses.
wxString material_value_refusal(const wxString& line) {
  const wxString name = first_word(line);
  base_res_t* res = name.empty() ? nullptr : base_res_t::find(name);
  if (!res || !(res->class_flags() & RES_CLASS_MATERIAL)) return wxString();
  const wxString value = line.substr(line.find(name) + name.length()).Strip(wxString::both);
  if (res == resource_table->RES_MATERIAL_COLOUR) {
    wxColour colour;
    return colour.Set(value) ? wxString() : wxString::Format(L"%s \"%s\" is not a colour", name, value);
  }
  double v = 0;
  if (!dynamic_cast<double_res_t*>(res) || !value.ToCDouble(&v)) return wxString();
  return setting_double_refusal(res->name(), res->class_flags(), v);
}

}  // namespace

wxString materials_folder(const wxString& base) { return wxFileName(base, L"materials").GetFullPath(); }

std::vector<wxString> material_names(const wxString& exec_dir, const wxString& config_dir) {
  return property_file_names(materials_folder(exec_dir), materials_folder(config_dir));
}

bool load_material(const wxString& name, const wxString& exec_dir, const wxString& config_dir) {
  const wxString file = name + L".ini";
  wxString path = wxFileName(materials_folder(exec_dir), file).GetFullPath();
  if (!wxFileExists(path)) {
    path = wxFileName(materials_folder(config_dir), file).GetFullPath();
    if (!wxFileExists(path)) {
      wxLogWarning(L"Material settings file '%s' not found.\n", printable_text(path));
      return false;
    }
  }
  std::string bytes;
  const wxULongLong size = wxFileName::GetSize(path);
  if (size == wxInvalidSize || size.GetValue() > kMaxMaterialFileBytes || !read_whole_file(path, bytes)) {
    wxLogError(L"Error opening material settings file '%s' for reading in.\n", printable_text(path));
    return false;
  }
  line_source lines(std::move(bytes));
  if (lines.binary()) {
    wxLogError(L"'%s' is not a material settings file: it holds binary data.\n", printable_text(path));
    return false;
  }
  // A file without an anisotropy line gives none.
  resource_table->RES_MATERIAL_ANISOTROPY->write_no_changeprocs(0.0);
  base_res_t::hold_pending_writes(true);
  wxString line;
  while (lines.next(line)) {
    // A file with an anisotropy line keeps the value in use when the line's
    // value is refused.
    if (first_word(line) == resource_table->RES_MATERIAL_ANISOTROPY->name())
      resource_table->RES_MATERIAL_ANISOTROPY->write_no_changeprocs(resource_table->RES_MATERIAL_ANISOTROPY->read());
    // Half a material would mix the file's values with those in use: a
    // value the sliders cannot hold refuses the whole file.
    const wxString refusal = material_value_refusal(line);
    if (!refusal.empty()) {
      wxLogError(L"The material file '%s' was not loaded: %s.\nThe material in use is unchanged.\n",
                 printable_text(path), printable_text(refusal));
      base_res_t::hold_pending_writes(false);
      base_res_t::cancel_pending_writes();
      return false;
    }
    if (!base_res_t::parse_no_changeprocs(line, RES_CLASS_MATERIAL)) {
      wxLogError(L"Failed when reading '%s' from file '%s'", printable_text(line), printable_text(path));
      base_res_t::hold_pending_writes(false);
      base_res_t::cancel_pending_writes();
      return false;
    }
  }
  base_res_t::hold_pending_writes(false);
  return true;
}

wxString material_save_path(const wxString& chosen, const wxString& exec_dir, const wxString& config_dir) {
  wxString path;
  switch (property_save_target(chosen, materials_folder(exec_dir), materials_folder(config_dir), path)) {
    case property_save_check::ok:
      return path;
    case property_save_check::other_folder:
      wxLogWarning(L"Material files are kept in the folder '%s'.\nThe material was not saved.\n",
                   printable_text(wxFileName::DirName(materials_folder(config_dir)).GetFullPath()));
      break;
    case property_save_check::not_ini:
      wxLogWarning(L"A material file's name must end in \".ini\".\nThe material was not saved.\n");
      break;
    case property_save_check::default_name:
      wxLogWarning(L"Can't use the same name for material file\nas one of the default files.\n");
      break;
  }
  return wxEmptyString;
}

bool save_material(const wxString& path) {
  if (!can_write_file(path)) {
    wxLogError(L"Error opening material settings file for writing.\n");
    return false;
  }
  wxMemoryOutputStream out;
  if (!base_res_t::write_out_to_file(out, RES_CLASS_MATERIAL, -1)) {
    wxLogError(L"Error writing material settings file.\n");
    return false;
  }
  std::string data(out.GetLength(), '\0');
  if (!data.empty()) out.CopyTo(&data[0], data.size());
  wxString why;
  if (!save_file(path, data, &why)) {
    wxLogError(L"Error writing material settings file.\n%s\n", why);
    return false;
  }
  return true;
}
