// The walk of a folder's own tree.
#include "data/folder_walk.h"

#include <dirent.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <utility>

#include <wx/filename.h>

namespace {

// A folder's identity, the same whichever link leads to it.
using walk_folder_id = std::pair<dev_t, ino_t>;

bool walk_identify(const wxString& path, walk_folder_id& id) {
  struct stat st;
  if (::stat(path.fn_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  id = {st.st_dev, st.st_ino};
  return true;
}

// The kernel's own trees (processes, devices, settings) hold no data files,
// and some never end: /proc/self/root leads back to the root, /sys is
// linked through and through.
bool walk_kernel_tree(const wxString& path) {
  constexpr unsigned long kMessageQueueMagic = 0x19800202;  // not in <linux/magic.h>
  struct statfs fs;
  if (::statfs(path.fn_str(), &fs) != 0) return true;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case PROC_SUPER_MAGIC: case SYSFS_MAGIC: case DEVPTS_SUPER_MAGIC: case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC: case DEBUGFS_MAGIC: case SECURITYFS_MAGIC: case TRACEFS_MAGIC:
    case BPF_FS_MAGIC: case PSTOREFS_MAGIC: case SELINUX_MAGIC: case kMessageQueueMagic: case BINFMTFS_MAGIC:
      return true;
    default:
      break;
  }
  // /dev, where it is a file system of its own.
  struct stat dev, root, here;
  return ::stat("/dev", &dev) == 0 && ::stat("/", &root) == 0 && dev.st_dev != root.st_dev &&
         ::stat(path.fn_str(), &here) == 0 && here.st_dev == dev.st_dev;
}

wxString walk_real_path(const wxString& path) {
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.fn_str(), nullptr), &std::free);
  return real ? wxString(real.get(), *wxConvFileName) : wxString();
}

// Whether `path` lies in the tree whose real path is `root`.
bool walk_inside(const wxString& path, const wxString& root) {
  const wxString real = walk_real_path(path);
  if (real.empty()) return false;
  if (real == root) return true;
  const wxString prefix = root.EndsWith("/") ? root : root + "/";
  return real.StartsWith(prefix);
}

wxString walk_system_reason(int error) { return wxString(std::strerror(error), wxConvLibc); }

struct walk_entry_t {
  wxString name;
  bool folder = false, link = false, file = false;
};

// The entries of a folder; false, with errno set, when it cannot be listed.
bool walk_list_entries(const wxString& folder, std::vector<walk_entry_t>& entries, bool hidden) {
  entries.clear();
  DIR* dir = ::opendir(folder.fn_str());
  if (!dir) return false;
  const wxString base = folder.EndsWith("/") ? folder : folder + "/";
  while (const dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.' && (!hidden || e->d_name[1] == 0 || (e->d_name[1] == '.' && e->d_name[2] == 0)))
      continue;
    walk_entry_t out;
    out.name = wxString(e->d_name, *wxConvFileName);
    if (out.name.empty()) continue;  // not a name the program can pass on
    unsigned char type = e->d_type;
    if (type == DT_UNKNOWN) {
      struct stat st;
      if (::lstat((base + out.name).fn_str(), &st) != 0) continue;
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
    }
    // Whatever is not a folder is listed as a file (a pipe, a broken link),
    // for the reader to say what it is.
    if (type == DT_LNK) {
      struct stat st;
      out.link = true;
      out.folder = ::stat((base + out.name).fn_str(), &st) == 0 && S_ISDIR(st.st_mode);
    } else {
      out.folder = type == DT_DIR;
    }
    out.file = !out.folder;
    entries.push_back(std::move(out));
  }
  ::closedir(dir);
  return true;
}

}  // namespace

wxString folder_unreadable(const wxString& folder) {
  DIR* dir = ::opendir(folder.fn_str());
  if (!dir) return "cannot be listed: " + walk_system_reason(errno);
  ::closedir(dir);
  // Its names can be listed, but its files reached only through it.
  struct stat st;
  const wxString self = (folder.EndsWith("/") ? folder : folder + "/") + ".";
  if (::stat(self.fn_str(), &st) != 0) return "cannot be entered: " + walk_system_reason(errno);
  return {};
}

std::vector<wxString> folder_file_names(const wxString& folder, bool hidden) {
  std::vector<walk_entry_t> entries;
  std::vector<wxString> names;
  if (!walk_list_entries(folder, entries, hidden)) return names;
  for (const walk_entry_t& e : entries)
    if (e.file) names.push_back(e.name);
  return names;
}

bool holds_folders(const wxString& folder) {
  std::vector<walk_entry_t> entries;
  if (!walk_list_entries(folder, entries, false)) return false;
  return std::any_of(entries.begin(), entries.end(), [](const walk_entry_t& e) { return e.folder; });
}

folder_tree_t walk_folder_tree(const wxString& start, const folder_walk_options_t& options) {
  folder_tree_t tree;
  walk_folder_id id;
  if (!walk_identify(start, id) || walk_kernel_tree(start)) return tree;
  const wxString root = walk_real_path(start);
  std::set<walk_folder_id> seen{id};
  // The folders themselves first; a link to a folder of the tree adds only
  // what no folder reached (a hidden folder, say), so that each is known by
  // its own path.
  std::vector<wxString> to_walk{start}, links;
  size_t next_link = 0;
  std::vector<walk_entry_t> entries;
  auto enter = [&](const wxString& path) {
    if (!walk_identify(path, id) || seen.count(id) || walk_kernel_tree(path)) return;
    seen.insert(id);
    tree.folders.push_back(path);
    to_walk.push_back(path);
  };
  while (!to_walk.empty() || next_link < links.size()) {
    if (options.stop && options.stop()) {
      tree.stopped = true;
      return tree;
    }
    if (to_walk.empty()) {
      enter(links[next_link++]);
      continue;
    }
    const wxString dir = to_walk.back();
    to_walk.pop_back();
    const wxString why = folder_unreadable(dir);
    if (!why.empty() || !walk_list_entries(dir, entries, options.hidden)) {
      tree.unreadable.push_back({dir, why.empty() ? "cannot be listed: " + walk_system_reason(errno) : why});
      continue;
    }
    const wxString base = dir.EndsWith("/") ? dir : dir + "/";
    for (const walk_entry_t& e : entries) {
      if (!e.folder) continue;
      const wxString sub = base + e.name;
      if (!e.link)
        enter(sub);
      else if (!root.empty() && walk_inside(sub, root))
        links.push_back(sub);
    }
  }
  return tree;
}
