// Named property files (materials, volume colour mappings): ".ini" files of
// resource lines in a sub-folder of the program's folder (the defaults that
// ship with it) and of the configuration folder (the user's own).
#pragma once

#include <vector>

#include <wx/string.h>

// The names (without folder and extension) of the plain, visible "*.ini"
// files: the defaults folder's sorted by their full paths, then the user
// folder's as the folder lists them. A missing folder gives no names.
std::vector<wxString> property_file_names(const wxString& defaults_folder, const wxString& user_folder);

// Why a file chosen for saving cannot be used.
enum class property_save_check {
  ok,
  other_folder,  // not in the user folder: the list would not find it
  not_ini,       // another extension: the list would not show it
  default_name,  // a new file named like a default, which always loads first
};

// Checks a file chosen for saving: a name without "." takes ".ini"; the
// file must lie in user_folder, end in ".ini" and, when new, not bear a
// default's name. path receives the file to write when ok.
property_save_check property_save_target(const wxString& chosen, const wxString& defaults_folder,
                                         const wxString& user_folder, wxString& path);
