/*
 * Lists the ".ini" files of two folders by bare name and vets the path chosen for a new one. Both
 * listing passes skip a folder that is missing or cannot be opened. The save check compares
 * folders in a normalised form, completes the extension, then looks on disk for a clash with a
 * default.
 */
#include "data/property_files.h"

#include <algorithm>

#include <wx/dir.h>
#include <wx/filefn.h>
#include <wx/filename.h>

namespace {

std::vector<wxString> ini_files(const wxString& folder) {
  std::vector<wxString> paths;
  if (!wxDirExists(folder)) return paths;
  wxDir dir(folder);
  if (!dir.IsOpened()) return paths;
  wxString name;
  for (bool more = dir.GetFirst(&name, L"*.ini", wxDIR_FILES); more; more = dir.GetNext(&name))
    paths.push_back(wxFileName(folder, name).GetFullPath());
  return paths;
}

wxString normalised_folder(const wxString& folder) {
  // DirName takes the whole string as a folder; the plain constructor would read a last part
  // without a trailing separator as a file name.
  wxFileName f = wxFileName::DirName(folder);
  f.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE);
  return f.GetFullPath();
}

}  // namespace

std::vector<wxString> property_file_names(const wxString& defaults_folder, const wxString& user_folder) {
  std::vector<wxString> defaults = ini_files(defaults_folder);
  std::sort(defaults.begin(), defaults.end(),
            [](const wxString& a, const wxString& b) { return a.compare(b) < 0; });
  std::vector<wxString> names;
  for (const wxString& p : defaults) names.push_back(wxFileName(p).GetName());
  for (const wxString& p : ini_files(user_folder)) names.push_back(wxFileName(p).GetName());
  return names;
}

property_save_check property_save_target(const wxString& chosen, const wxString& defaults_folder,
                                         const wxString& user_folder, wxString& path) {
  wxFileName target(chosen);
  if (normalised_folder(target.GetPath()) != normalised_folder(user_folder))
    return property_save_check::other_folder;
  // A dot anywhere counts as an extension: "bone" becomes "bone.ini", but "bone.v2" keeps "v2" and
  // is refused below.
  if (!target.GetFullName().Contains(L".")) target.SetFullName(target.GetFullName() + L".ini");
  if (target.GetExt() != L"ini" || target.GetName().empty()) return property_save_check::not_ini;
  // Set before the last check, so path is also filled when default_name is returned; the earlier
  // refusals leave it untouched.
  path = wxFileName(user_folder, target.GetFullName()).GetFullPath();
  if (!wxFileExists(path) && wxFileExists(wxFileName(defaults_folder, target.GetFullName()).GetFullPath()))
    return property_save_check::default_name;
  return property_save_check::ok;
}
