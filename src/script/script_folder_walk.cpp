// The folder walk of a script's open command.
#include <sys/stat.h>

#include <wx/dir.h>

#include <cstdint>
#include <set>
#include <utility>

#include "script/script.h"

namespace {

// The files of a folder walk, entering no folder twice: a folder reached
// again (by a symbolic link, or a path the system reads as the same one) is
// known by its device and inode and passed over.
class walk_once final : public wxDirTraverser {
 public:
  explicit walk_once(std::vector<wxString>& files) : files_(files) {}
  // True the first time dir is met.
  bool first_visit(const wxString& dir) {
    struct stat info {};
    if (::stat(dir.fn_str(), &info) != 0) return false;
    return seen_.insert({static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)}).second;
  }
  wxDirTraverseResult OnFile(const wxString& name) override {
    files_.push_back(name);
    return wxDIR_CONTINUE;
  }
  wxDirTraverseResult OnDir(const wxString& dir) override {
    return first_visit(dir) ? wxDIR_CONTINUE : wxDIR_IGNORE;
  }
  wxDirTraverseResult OnOpenError(const wxString&) override { return wxDIR_IGNORE; }

 private:
  std::vector<wxString>& files_;
  std::set<std::pair<uint64_t, uint64_t>> seen_;
};

}  // namespace

std::vector<wxString> list_files_once(const wxString& dir, const wxString& filter) {
  std::vector<wxString> files;
  // A path with a NUL reads as another one: nothing is listed for it.
  if (dir.find(wxUniChar(0)) != wxString::npos || filter.find(wxUniChar(0)) != wxString::npos) return files;
  wxDir top(dir);
  if (!top.IsOpened()) return files;
  walk_once walker(files);
  if (!walker.first_visit(dir)) return files;
  top.Traverse(walker, filter, wxDIR_FILES | wxDIR_DIRS | wxDIR_HIDDEN);
  return files;
}

