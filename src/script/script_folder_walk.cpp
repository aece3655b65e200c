// The folder walk of a script's open command: the data's own folder walk,
// with hidden folders, ended by a stop signal.
#include <wx/filename.h>

#include "data/folder_walk.h"
#include "data/script_stop.h"
#include "script/script.h"

namespace {

bool name_matches(const wxString& filter, const wxString& name) { return wxMatchWild(filter, name, false); }

}  // namespace

std::vector<wxString> list_files_once(const wxString& dir, const wxString& filter) {
  std::vector<wxString> files;
  // A path with a NUL reads as another one: nothing is listed for it.
  if (dir.find(wxUniChar(0)) != wxString::npos || filter.find(wxUniChar(0)) != wxString::npos) return files;
  folder_walk_options_t options;
  options.hidden = true;
  options.stop = [] { return script_interrupt_signal() != 0; };
  folder_tree_t tree = walk_folder_tree(dir, options);
  if (tree.stopped) return files;
  std::vector<wxString> folders{dir};
  folders.insert(folders.end(), tree.folders.begin(), tree.folders.end());
  for (const wxString& folder : folders) {
    if (script_interrupt_signal() != 0) return {};
    for (const wxString& name : folder_file_names(folder, true))
      if (name_matches(filter, name)) files.push_back(wxFileName(folder, name).GetFullPath());
  }
  return files;
}
