// Saving files beside their targets and renaming them into place.
#include "data/file_save.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <wx/filename.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <numeric>
#include <set>
#include <sstream>

#include "data/data_io_ui.h"
#include "registry/printable_text.h"

namespace {

save_fault_hook fault_hook;
save_watch* installed_save_watch = nullptr;

constexpr size_t kBufferSize = size_t(1) << 20;
constexpr size_t kDirectWrite = size_t(1) << 16;
// Written bytes are handed to the disk in pieces of this size as they come,
// so that the sync at the end waits for the last piece rather than the file.
constexpr off_t kWritebackPiece = off_t(8) << 20;

std::string native(const wxString& path) { return std::string(path.fn_str()); }

wxString folder_of(const wxString& target) {
  wxString folder = wxFileName(target).GetPath();
  return folder.empty() ? wxString(".") : folder;
}

// A name beside target that nothing else uses: hidden, with this process's
// number and a counter, so that two programs saving into one folder never
// meet. The counter is atomic so that two saves running at once in this
// process never draw the same name either.
wxString beside_name(const wxString& target, const char* suffix) {
  static std::atomic<unsigned> counter{0};
  const wxFileName fn(target);
  return wxFileName(folder_of(target),
                    wxString::Format(".%s.%ld-%u.%s", fn.GetFullName(),
                                     static_cast<long>(::getpid()), counter.fetch_add(1), suffix))
      .GetFullPath();
}

// The process's file mask, read where the kernel shows it: setting the mask
// to read it back would leave every other thread creating files with a mask
// of 0 for that moment. Kernels that do not show it get the old round trip.
mode_t process_umask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) != 0) continue;
    unsigned long mask = 0;
    if (std::sscanf(line.c_str() + 6, "%lo", &mask) == 1) return static_cast<mode_t>(mask & 0777);
    break;
  }
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

mode_t mode_for_new_file() { return 0666 & ~process_umask(); }

bool write_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    const ssize_t got = ::write(fd, p, n);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) {
      errno = ENOSPC;
      return false;
    }
    p += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

// A copy of the old target for the undo where the file system has no hard
// links; synced like any file this program writes.
bool copy_file(const std::string& from, const std::string& to, mode_t mode) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (out < 0) {
    ::close(in);
    return false;
  }
  std::vector<char> buffer(kBufferSize);
  bool ok = true;
  for (;;) {
    const ssize_t got = ::read(in, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    if (!write_all(out, buffer.data(), static_cast<size_t>(got))) {
      ok = false;
      break;
    }
  }
  ok = ::fsync(out) == 0 && ok;
  ok = ::close(out) == 0 && ok;
  ::close(in);
  if (!ok) ::unlink(to.c_str());
  return ok;
}

bool sync_folder_of(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  // A file system that cannot sync folders says EINVAL: nothing to wait for.
  bool ok = ::fsync(fd) == 0 || errno == EINVAL;
  const int err = errno;
  ::close(fd);
  errno = err;
  return ok;
}

// ---- the journal of a set of files -------------------------------------------
//
// Text, one line per file after the first: the target's name, the name of its
// kept old copy (empty when the target did not exist), the name of its new
// file, the new file's inode number, size and modification time in
// nanoseconds, the old target's inode number and the kept copy's (both 0
// without one), separated by "/", which no file name holds. All files are in the journal's
// folder. The last line is "end". The numbers tell each target as the save
// left it (its new file, its old one) from a file another program put there
// since: no file is removed or replaced on its name or one number alone.

constexpr const char* kJournalHead = "norvelith save journal 2";
constexpr size_t kJournalLimit = size_t(16) << 20;

struct journal_entry {
  std::string target, kept, temp;
  unsigned long long inode = 0, size = 0, mtime_ns = 0;  // of the new file
  unsigned long long old_inode = 0, kept_inode = 0;
};

unsigned long long mtime_ns_of(const struct stat& st) {
  return static_cast<unsigned long long>(st.st_mtim.tv_sec) * 1000000000ULL +
         static_cast<unsigned long long>(st.st_mtim.tv_nsec);
}

std::string journal_name_for(const std::string& target_name) { return "." + target_name + ".journal"; }

// Names this program gives its temporaries: "." + target + "." + process
// number + "-" + counter + ".new" or ".old". Gives the process number.
bool temporary_name(const std::string& name, const std::string* target, long* pid) {
  const bool old_kind = name.size() > 5 && name.compare(name.size() - 4, 4, ".old") == 0;
  const bool new_kind = name.size() > 5 && name.compare(name.size() - 4, 4, ".new") == 0;
  if (name.empty() || name[0] != '.' || (!old_kind && !new_kind)) return false;
  const std::string stem = name.substr(0, name.size() - 4);  // ".target.pid-n"
  const size_t dot = stem.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  const std::string numbers = stem.substr(dot + 1);
  const size_t dash = numbers.find('-');
  if (dash == std::string::npos || dash == 0 || dash + 1 == numbers.size()) return false;
  for (size_t i = 0; i < numbers.size(); ++i)
    if (i != dash && (numbers[i] < '0' || numbers[i] > '9')) return false;
  if (numbers.size() > 40) return false;
  if (target && stem.substr(1, dot - 1) != *target) return false;
  if (pid) *pid = std::strtol(numbers.substr(0, dash).c_str(), nullptr, 10);
  return dot > 1;
}

bool has_suffix(const std::string& name, const char* suffix) {
  const size_t n = std::strlen(suffix);
  return name.size() >= n && name.compare(name.size() - n, n, suffix) == 0;
}

bool read_number(const std::string& field, unsigned long long& value) {
  if (field.empty() || field.size() > 20 || field.find_first_not_of("0123456789") != std::string::npos)
    return false;
  value = std::strtoull(field.c_str(), nullptr, 10);
  return true;
}

// Whose a journal is. Only one of this user's own that nobody else may write
// is acted on: anyone who can write the folder can plant a file there.
enum class journal_owner { mine, other, unreadable };

// The journal's bytes, read without following a link and without waiting
// on anything that is not a plain file.
journal_owner read_journal_bytes(const std::string& path, std::string& bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return journal_owner::unreadable;
  struct stat st;
  journal_owner owner = journal_owner::unreadable;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<size_t>(st.st_size) <= kJournalLimit) {
    if (st.st_uid != ::geteuid() || (st.st_mode & 022) != 0) {
      owner = journal_owner::other;
    } else {
      bytes.assign(static_cast<size_t>(st.st_size), '\0');
      size_t got = 0;
      while (got < bytes.size()) {
        const ssize_t n = ::read(fd, &bytes[got], bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
      }
      bytes.resize(got);
      owner = journal_owner::mine;
    }
  }
  ::close(fd);
  return owner;
}

bool parse_journal(const std::string& bytes, std::vector<journal_entry>& out) {
  std::istringstream in(bytes);
  std::string line;
  if (!std::getline(in, line) || line != kJournalHead) return false;
  bool ended = false;
  while (std::getline(in, line)) {
    if (line == "end") {
      ended = true;
      break;
    }
    journal_entry e;
    std::vector<std::string> fields;
    std::istringstream parts(line);
    for (std::string f; std::getline(parts, f, '/');) fields.push_back(f);
    if (!line.empty() && line.back() == '/') fields.emplace_back();
    if (fields.size() != 8) return false;
    e.target = fields[0];
    e.kept = fields[1];
    e.temp = fields[2];
    if (e.target.empty() || e.target == "." || e.target == ".." || !read_number(fields[3], e.inode) ||
        !read_number(fields[4], e.size) || !read_number(fields[5], e.mtime_ns) ||
        !read_number(fields[6], e.old_inode) || !read_number(fields[7], e.kept_inode))
      return false;
    // Only the temporaries of this target: a journal never names other files.
    if ((!e.kept.empty() && (!temporary_name(e.kept, &e.target, nullptr) || !has_suffix(e.kept, ".old"))) ||
        !temporary_name(e.temp, &e.target, nullptr) || !has_suffix(e.temp, ".new"))
      return false;
    out.push_back(e);
  }
  return ended && !out.empty();
}

// When the process `pid` started, in seconds of the real-time clock; 0 when
// it is not known. Its start is counted in clock ticks since boot.
double process_start_time(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t paren = text.rfind(')');
  if (paren == std::string::npos) return 0;
  std::istringstream fields(text.substr(paren + 1));
  std::string field;
  for (int i = 3; i <= 22 && fields >> field; ++i)
    if (i == 22) {
      const double ticks = std::strtod(field.c_str(), nullptr);
      timespec real, boot;
      ::clock_gettime(CLOCK_REALTIME, &real);
      ::clock_gettime(CLOCK_BOOTTIME, &boot);
      const double since_boot = ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
      return (real.tv_sec + real.tv_nsec * 1e-9) - (boot.tv_sec + boot.tv_nsec * 1e-9) + since_boot;
    }
  return 0;
}

// A temporary is held while the process that made it runs: one with its
// number that started before the file last changed. A process started later
// only reuses the number. The margin covers the clocks' granularity.
bool temporary_held(long pid, const struct stat& st) {
  if (pid <= 0) return true;
  if (pid == static_cast<long>(::getpid())) return true;
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return false;
  const double started = process_start_time(pid);
  if (started <= 0) return true;
  const double changed = st.st_ctim.tv_sec + st.st_ctim.tv_nsec * 1e-9;
  return changed >= started - 0.25;
}

}  // namespace

void ignore_file_size_signal() { ::signal(SIGXFSZ, SIG_IGN); }

namespace {

bool is_journal_name(const std::string& name) {
  return name.size() > 9 && name[0] == '.' && name.compare(name.size() - 8, 8, ".journal") == 0;
}

// The file a journal is named after: the one its set renames last.
std::string journal_subject(const std::string& journal_name) {
  return journal_name.substr(1, journal_name.size() - 9);
}

// A journal file without bytes: what a power cut leaves of one whose bytes
// were not yet written out when its name was.
bool empty_journal(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
}

// A journal of this user's that reads whole and lists its own subject last.
bool read_journal(const std::string& path, std::vector<journal_entry>& out) {
  std::string bytes;
  if (read_journal_bytes(path, bytes) != journal_owner::mine || !parse_journal(bytes, out)) return false;
  const size_t slash = path.rfind('/');
  return out.back().target == journal_subject(path.substr(slash == std::string::npos ? 0 : slash + 1));
}

std::vector<std::string> folder_names(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* ent = ::readdir(d)) names.emplace_back(ent->d_name);
    ::closedir(d);
  }
  return names;
}

// Removes the temporaries of this program's naming that this user's
// processes no longer running left in dir, except those a journal still
// names; with targets, only the temporaries of those files.
void remove_stale_temporaries(const std::string& dir, const std::set<std::string>* targets) {
  const std::vector<std::string> names = folder_names(dir);
  std::set<std::string> needed;
  for (const std::string& name : names) {
    if (!is_journal_name(name)) continue;
    std::vector<journal_entry> entries;
    if (empty_journal(dir + "/" + name)) continue;
    if (!read_journal(dir + "/" + name, entries)) {
      // A journal that cannot be read, or another user's, keeps every
      // temporary of its target.
      const std::string stem = journal_subject(name);
      for (const std::string& other : names)
        if (temporary_name(other, &stem, nullptr)) needed.insert(other);
      continue;
    }
    for (const journal_entry& e : entries) {
      needed.insert(e.kept);
      needed.insert(e.temp);
    }
  }
  for (const std::string& name : names) {
    long pid = 0;
    if (!temporary_name(name, nullptr, &pid) || needed.count(name)) continue;
    if (targets && std::none_of(targets->begin(), targets->end(), [&](const std::string& t) {
          return temporary_name(name, &t, nullptr);
        }))
      continue;
    const std::string path = dir + "/" + name;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    if (!temporary_held(pid, st)) ::unlink(path.c_str());
  }
}

// Whether the save of a journal still runs in another process: the one
// whose number its temporaries carry, started before the journal was made.
bool save_running(const std::string& journal, const std::vector<journal_entry>& entries) {
  struct stat st;
  long pid = 0;
  if (::lstat(journal.c_str(), &st) != 0 || !temporary_name(entries.front().temp, nullptr, &pid))
    return false;
  return pid != static_cast<long>(::getpid()) && temporary_held(pid, st);
}

// What a journal's target is now: the new file its save renamed there, the
// file that was there before (or no file, when there was none), or a file
// another program put there since.
enum class target_now { renamed, before, changed };

struct target_check {
  target_now now = target_now::changed;
  bool kept_there = false;  // the old copy the save kept is still there
  bool there = false;       // some file is at the target's name
};

bool is_inode(const struct stat& st, unsigned long long inode) {
  return inode != 0 && static_cast<unsigned long long>(st.st_ino) == inode;
}

target_check check_target(const std::string& folder, const journal_entry& e) {
  target_check c;
  struct stat st;
  if (!e.kept.empty())
    c.kept_there = ::lstat((folder + "/" + e.kept).c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                   is_inode(st, e.kept_inode);
  const bool there = ::lstat((folder + "/" + e.target).c_str(), &st) == 0;
  c.there = there;
  const bool plain = there && S_ISREG(st.st_mode);
  if (plain && is_inode(st, e.inode) && static_cast<unsigned long long>(st.st_size) == e.size &&
      mtime_ns_of(st) == e.mtime_ns)
    c.now = target_now::renamed;
  else if (e.kept.empty() ? !there : plain && (is_inode(st, e.old_inode) || is_inode(st, e.kept_inode)))
    c.now = target_now::before;
  return c;
}

wxString quoted_names(const std::vector<std::string>& names) {
  wxString text;
  for (size_t i = 0; i < names.size(); ++i)
    text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") +
            ("\"" + printable_text(wxString::FromUTF8(names[i])) + "\"");
  return text;
}

// Finishes the save of a set whose renames are all done: its kept files and
// its journal go. Nothing to tell the user, who has the files saved.
void finish_journal(const std::string& folder, const std::string& journal,
                    const std::vector<journal_entry>& entries, const std::vector<target_check>& checks) {
  for (size_t i = 0; i < entries.size(); ++i)
    if (checks[i].kept_there) ::unlink((folder + "/" + entries[i].kept).c_str());
  ::unlink(journal.c_str());
}

// Puts back the old files of a set every target of which is its new file
// (whose old copy is kept) or its old one, and removes the save's new and
// kept files; `shown` names the set in the note.
void undo_journal(const std::string& folder, const std::string& journal,
                  const std::vector<journal_entry>& entries, const std::vector<target_check>& checks,
                  const wxString& shown, wxString& note) {
  int err = 0;  // the first failure
  auto check = [&](bool done) {
    if (!done && err == 0) err = errno;
  };
  for (size_t i = 0; i < entries.size(); ++i) {
    const journal_entry& e = entries[i];
    const std::string target_path = folder + "/" + e.target, kept = folder + "/" + e.kept;
    if (checks[i].now == target_now::renamed) {
      if (!e.kept.empty())
        check(::rename(kept.c_str(), target_path.c_str()) == 0);
      else
        check(::unlink(target_path.c_str()) == 0 || errno == ENOENT);
    } else if (checks[i].kept_there) {
      // The target is still the old file: its second name or copy goes.
      check(::unlink(kept.c_str()) == 0 || errno == ENOENT);
    }
    const std::string temp = folder + "/" + e.temp;
    struct stat st;
    if (::lstat(temp.c_str(), &st) == 0 && S_ISREG(st.st_mode) && is_inode(st, e.inode))
      check(::unlink(temp.c_str()) == 0 || errno == ENOENT);
  }
  check(sync_folder_of(folder));
  if (err == 0) {
    check(::unlink(journal.c_str()) == 0);
    sync_folder_of(folder);
  }
  note = err == 0 ? wxString::Format("A save of \"%s\" was interrupted; the files as they were "
                                     "before it are back.",
                                     printable_text(shown))
                  : wxString::Format("A save of \"%s\" was interrupted and could not be undone: %s.",
                                     printable_text(shown), wxString::FromUTF8(std::strerror(err)));
}

// Drops a journal whose save put none of its new files in place, where
// another program has saved one of the files since: the files are the other
// program's and the ones from before, and all the save left beside them (its
// new files, the second names of the old ones, the journal) is of no use.
// The note says so, once.
void drop_stale_journal(const std::string& folder, const std::string& journal,
                        const std::vector<journal_entry>& entries, const std::vector<target_check>& checks,
                        const wxString& shown, wxString& note) {
  int err = 0;
  auto check = [&](bool done) {
    if (!done && err == 0) err = errno;
  };
  std::vector<std::string> changed;
  for (size_t i = 0; i < entries.size(); ++i) {
    const journal_entry& e = entries[i];
    if (checks[i].now == target_now::changed) changed.push_back(e.target);
    if (checks[i].kept_there) check(::unlink((folder + "/" + e.kept).c_str()) == 0 || errno == ENOENT);
    const std::string temp = folder + "/" + e.temp;
    struct stat st;
    if (::lstat(temp.c_str(), &st) == 0 && S_ISREG(st.st_mode) && is_inode(st, e.inode))
      check(::unlink(temp.c_str()) == 0 || errno == ENOENT);
  }
  if (err == 0) check(::unlink(journal.c_str()) == 0 || errno == ENOENT);
  sync_folder_of(folder);
  note = wxString::Format("A save of \"%s\" was interrupted before it replaced any file, and another "
                          "program has saved %s since: the files were left as they are",
                          printable_text(shown), quoted_names(changed));
  note += err == 0 ? wxString(", and what the interrupted save had left beside them was removed.")
                   : wxString::Format(", but what the interrupted save had left beside them could not "
                                      "be removed: %s.",
                                      wxString::FromUTF8(std::strerror(err)));
}

// The note for a set that is left as it is: which files another program
// changed since the save, or which are new and which old when the old copy
// of a new one is gone; then the old copies still kept.
wxString left_alone_note(const wxString& shown, const std::vector<journal_entry>& entries,
                         const std::vector<target_check>& checks) {
  std::vector<std::string> changed, renamed, before, lost, kept;
  for (size_t i = 0; i < entries.size(); ++i) {
    const target_check& c = checks[i];
    if (c.now == target_now::changed) changed.push_back(entries[i].target);
    if (c.now == target_now::renamed) renamed.push_back(entries[i].target);
    if (c.now == target_now::before) before.push_back(entries[i].target);
    if (c.now == target_now::renamed && !entries[i].kept.empty() && !c.kept_there)
      lost.push_back(entries[i].target);
    // The kept copy of a file still as it was is only a second name of it.
    if (c.kept_there && c.now != target_now::before) kept.push_back(entries[i].kept);
  }
  wxString note;
  if (!changed.empty()) {
    note = wxString::Format("A save of \"%s\" was interrupted, and another program has changed %s since: "
                            "the files were left as they are.",
                            printable_text(shown), quoted_names(changed));
  } else {
    note = wxString::Format("A save of \"%s\" was interrupted and cannot be undone: the old copy of %s "
                            "that it kept is gone. %s %s from that save and %s from before it: these "
                            "files do not belong together.",
                            printable_text(shown), quoted_names(lost), quoted_names(renamed),
                            renamed.size() == 1 ? "is" : "are", quoted_names(before));
  }
  if (!kept.empty())
    note += wxString::Format(" The old files are kept as %s beside them.", quoted_names(kept));
  return note;
}

// The journals beside `files` settled: for an open (whole_set), only a
// journal all of whose targets are among the files; for a save, one that
// names any of them. Stale temporaries of the files go too on an open.
bool settle_interrupted_saves(const std::vector<wxString>& files, wxString* note, bool whole_set) {
  // The names asked about, by folder.
  std::vector<std::pair<wxString, std::set<std::string>>> folders;
  std::vector<wxString> shown_names;  // as the caller gave them, for the note
  for (const wxString& file : files) {
    const wxFileName fn(file);
    if (fn.GetFullName().empty()) continue;
    const wxString folder = folder_of(file);
    auto it = std::find_if(folders.begin(), folders.end(),
                           [&](const auto& f) { return f.first == folder; });
    if (it == folders.end()) {
      folders.emplace_back(folder, std::set<std::string>());
      it = folders.end() - 1;
    }
    it->second.insert(native(fn.GetFullName()));
    shown_names.push_back(fn.GetFullPath());
  }
  std::vector<wxString> notes;
  for (const auto& folder_names_asked : folders) {
    // Named variables, not a structured binding: the lambdas below capture them.
    const wxString& folder_name = folder_names_asked.first;
    const std::set<std::string>& names = folder_names_asked.second;
    const std::string folder = native(folder_name);
    std::vector<std::string> journals;
    for (const std::string& name : folder_names(folder))
      if (is_journal_name(name)) journals.push_back(name);
    std::sort(journals.begin(), journals.end());
    for (const std::string& name : journals) {
      const std::string journal = folder + "/" + name;
      const std::string subject = journal_subject(name);
      // The caller's spelling of a file it asked about; the folder's otherwise.
      wxString shown = wxFileName(folder_name, wxString::FromUTF8(subject)).GetFullPath();
      for (const wxString& s : shown_names)
        if (folder_of(s) == folder_name && native(wxFileName(s).GetFullName()) == subject) shown = s;
      std::string bytes;
      const journal_owner owner = read_journal_bytes(journal, bytes);
      if (owner == journal_owner::other) {
        if (names.count(subject))
          notes.push_back(wxString::Format("The save journal \"%s\" belongs to another user or may be "
                                           "changed by others: it was not used, and the files were "
                                           "left as they are.",
                                           printable_text(wxString::FromUTF8(journal))));
        continue;
      }
      std::vector<journal_entry> entries;
      if (owner == journal_owner::mine && bytes.empty()) {
        // Its save stopped before the journal's bytes reached the disk, and
        // so before any rename: the files are as they were.
        if (names.count(subject)) ::unlink(journal.c_str());
        continue;
      }
      if (owner != journal_owner::mine || !parse_journal(bytes, entries) ||
          entries.back().target != subject) {
        // Only the journal of a file asked about is named: others may be
        // anything that happens to end so.
        if (names.count(subject))
          notes.push_back(wxString::Format("A save of \"%s\" was interrupted, but its journal \"%s\" "
                                           "cannot be read: the files were left as they are.",
                                           printable_text(shown),
                                           printable_text(wxString::FromUTF8(journal))));
        continue;
      }
      const auto asked = [&](const journal_entry& e) { return names.count(e.target) > 0; };
      const bool member = whole_set ? std::all_of(entries.begin(), entries.end(), asked)
                                    : std::any_of(entries.begin(), entries.end(), asked);
      if (!member || save_running(journal, entries)) continue;
      std::vector<target_check> checks;
      bool all_renamed = true, undoable = true;
      for (const journal_entry& e : entries) {
        checks.push_back(check_target(folder, e));
        const target_check& c = checks.back();
        all_renamed = all_renamed && c.now == target_now::renamed;
        undoable = undoable && c.now != target_now::changed &&
                   (c.now == target_now::before || e.kept.empty() || c.kept_there);
      }
      if (all_renamed) {
        finish_journal(folder, journal, entries, checks);
        continue;
      }
      // None of its new files is in place, and every file it would have
      // replaced is still there: what another program saved since stands.
      const bool stale = std::none_of(checks.begin(), checks.end(),
                                      [](const target_check& c) { return c.now == target_now::renamed; }) &&
                         std::all_of(checks.begin(), checks.end(), [](const target_check& c) {
                           return c.there || c.now == target_now::before;
                         });
      if (!undoable && stale) {
        wxString line;
        drop_stale_journal(folder, journal, entries, checks, shown, line);
        notes.push_back(line);
        continue;
      }
      if (!undoable) {
        notes.push_back(left_alone_note(shown, entries, checks));
        continue;
      }
      wxString line;
      undo_journal(folder, journal, entries, checks, shown, line);
      notes.push_back(line);
    }
    if (whole_set) remove_stale_temporaries(folder, &names);
  }
  if (notes.empty()) return false;
  if (note) {
    note->clear();
    for (const wxString& n : notes) *note += (note->empty() ? "" : "\n") + n;
  }
  return true;
}

}  // namespace

bool undo_interrupted_save(const std::vector<wxString>& files, wxString* note) {
  return settle_interrupted_saves(files, note, true);
}

bool undo_interrupted_save(const wxString& target, wxString* note) {
  return undo_interrupted_save(std::vector<wxString>{target}, note);
}

const char* save_step_name(save_step step) {
  switch (step) {
    case save_step::create: return "create";
    case save_step::write: return "write";
    case save_step::flush: return "flush";
    case save_step::sync: return "sync";
    case save_step::close: return "close";
    case save_step::mode: return "mode";
    case save_step::keep_old: return "keep_old";
    case save_step::journal: return "journal";
    case save_step::rename: return "rename";
    case save_step::sync_folder: return "sync_folder";
    case save_step::sync_journal: return "sync_journal";
    case save_step::drop_journal: return "drop_journal";
  }
  return "?";
}

void set_save_fault_hook(save_fault_hook hook) { fault_hook = std::move(hook); }

save_watch* set_save_watch(save_watch* w) {
  save_watch* before = installed_save_watch;
  installed_save_watch = w;
  return before;
}

bool save_target_read_only(const wxString& path) {
  struct stat st;
  const std::string p = native(path);
  if (::stat(p.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  return (st.st_mode & 0222) == 0 || ::access(p.c_str(), W_OK) != 0;
}

// ---- one file of a batch ---------------------------------------------------

struct save_batch::entry {
  wxString target, temp, kept;  // kept: the old target, set aside for the undo
  int rank = 0;
  int fd = -1;
  bool failed = false, finished = false, existed = false;
  bool only_copy = false;  // kept could not be put back: it must survive
  mode_t mode = 0;
  unsigned long long inode = 0;  // of the new file
  unsigned long long old_inode = 0, kept_inode = 0;  // of the old target and its kept copy
  std::string buffer;
  off_t written = 0;      // bytes in the file
  off_t handed_over = 0;  // bytes whose writeback has been started
  bool flushed = false;   // the last buffered bytes are written
};

// Appends to e's file and starts the writeback of each whole piece written.
// The start only asks the system to write now; the sync at the end still
// waits for every byte, and its failure, not this one, is reported.
bool save_batch::append(entry& e, const char* p, size_t n) {
  if (!write_all(e.fd, p, n)) return false;
  e.written += static_cast<off_t>(n);
  if (e.written - e.handed_over >= kWritebackPiece) {
    const off_t end = e.written - e.written % kWritebackPiece;
    ::sync_file_range(e.fd, e.handed_over, end - e.handed_over, SYNC_FILE_RANGE_WRITE);
    e.handed_over = end;
  }
  return true;
}

const wxString& save_batch::target(int k) const { return files_[static_cast<size_t>(k)]->target; }

bool save_batch::step_allowed(save_step step, const wxString& target) {
  if (stopped_) return false;
  if (!fault_hook) return true;
  switch (fault_hook(step, target)) {
    case save_fault::none:
      return true;
    case save_fault::stop:
      stopped_ = true;
      return false;
    case save_fault::fail:
      errno = step == save_step::write || step == save_step::flush ? ENOSPC : EIO;
      return false;
  }
  return true;
}

bool save_batch::fail(entry& e, save_step step, int err) {
  e.failed = true;
  if (!error_.empty()) return false;
  const wxString reason = wxString::FromUTF8(std::strerror(err));
  switch (step) {
    case save_step::create:
      error_ = wxString::Format("Cannot create a file in the folder of \"%s\": %s.",
                                printable_text(e.target), reason);
      break;
    case save_step::rename:
    case save_step::keep_old:
    case save_step::sync_folder:
      error_ = wxString::Format("Cannot replace \"%s\": %s.", printable_text(e.target), reason);
      break;
    default:
      error_ = wxString::Format("Cannot write \"%s\": %s.", printable_text(e.target), reason);
      break;
  }
  return false;
}

int save_batch::add(const wxString& target, int rank) {
  auto e = std::make_unique<entry>();
  e->target = target;
  e->rank = rank;
  entry& r = *e;
  files_.push_back(std::move(e));
  const int k = static_cast<int>(files_.size()) - 1;
  if (stopped_) return -1;

  const std::string path = native(target);
  struct stat st;
  if (wxFileName(target).GetFullName().empty()) {
    r.failed = true;
    if (error_.empty()) error_ = wxString::Format("\"%s\" names no file.", printable_text(target));
    return -1;
  }
  if (wxString why; installed_save_watch && !installed_save_watch->may_write(target, why)) {
    r.failed = true;
    if (error_.empty()) error_ = why;
    return -1;
  }
  ignore_file_size_signal();
  // A set saved over target that stopped half-way is put back first.
  wxString note;
  if (settle_interrupted_saves({target}, &note, false)) data_report(wxLOG_Warning, note);
  tidy_folder(target);
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      r.failed = true;
      if (error_.empty()) error_ = wxString::Format("\"%s\" is a folder.", printable_text(target));
      return -1;
    }
    if (save_target_read_only(target)) {
      r.failed = true;
      if (error_.empty()) error_ = wxString::Format("\"%s\" is read-only.", printable_text(target));
      return -1;
    }
    r.existed = true;
    r.mode = st.st_mode & 07777;
  } else {
    r.mode = mode_for_new_file();
  }

  for (int attempt = 0; attempt < 100; ++attempt) {
    const wxString temp = beside_name(target, "new");
    if (!step_allowed(save_step::create, target)) return stopped_ ? -1 : (fail(r, save_step::create, errno), -1);
    r.fd = ::open(native(temp).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (r.fd >= 0) {
      struct stat made;
      if (::fstat(r.fd, &made) == 0) r.inode = static_cast<unsigned long long>(made.st_ino);
      r.temp = temp;
      r.buffer.reserve(kBufferSize);
      return k;
    }
    if (errno != EEXIST) break;
  }
  fail(r, save_step::create, errno);
  return -1;
}

bool save_batch::write(int k, const void* data, size_t size) {
  if (k < 0 || static_cast<size_t>(k) >= files_.size()) return false;
  entry& e = *files_[static_cast<size_t>(k)];
  if (e.failed || e.finished || e.fd < 0 || stopped_) return false;
  // Bytes after the flush would be lost: the file fails instead.
  if (e.flushed) return fail(e, save_step::write, EBADF);
  const char* p = static_cast<const char*>(data);
  if (size >= kDirectWrite) {
    // A large piece (a frame) goes to the file from the caller's memory,
    // after what is buffered, instead of being copied into the buffer.
    const bool flushed = e.buffer.empty() || (step_allowed(save_step::write, e.target) &&
                                              append(e, e.buffer.data(), e.buffer.size()));
    if (!flushed) return stopped_ ? false : fail(e, save_step::write, errno);
    e.buffer.clear();
    if (!step_allowed(save_step::write, e.target) || !append(e, p, size))
      return stopped_ ? false : fail(e, save_step::write, errno);
    return true;
  }
  while (size > 0) {
    const size_t room = kBufferSize - e.buffer.size();
    const size_t n = std::min(room, size);
    e.buffer.append(p, n);
    p += n;
    size -= n;
    if (e.buffer.size() == kBufferSize) {
      if (!step_allowed(save_step::write, e.target) || !append(e, e.buffer.data(), e.buffer.size()))
        return stopped_ ? false : fail(e, save_step::write, errno);
      e.buffer.clear();
    }
  }
  return true;
}

bool save_batch::flush_out(entry& e) {
  if (e.flushed) return true;
  if (e.failed || e.fd < 0 || stopped_) return false;
  if (!step_allowed(save_step::flush, e.target) ||
      !append(e, e.buffer.data(), e.buffer.size()))
    return stopped_ ? false : fail(e, save_step::flush, errno);
  e.buffer.clear();
  e.buffer.shrink_to_fit();
  e.flushed = true;
  // The writeback of the rest starts now; the sync that follows waits for it.
  if (e.written > e.handed_over)
    ::sync_file_range(e.fd, e.handed_over, e.written - e.handed_over, SYNC_FILE_RANGE_WRITE);
  e.handed_over = e.written;
  return true;
}

bool save_batch::flush(int k) {
  if (k < 0 || static_cast<size_t>(k) >= files_.size()) return false;
  entry& e = *files_[static_cast<size_t>(k)];
  return e.finished || flush_out(e);
}

bool save_batch::finish(int k) {
  if (k < 0 || static_cast<size_t>(k) >= files_.size()) return false;
  entry& e = *files_[static_cast<size_t>(k)];
  if (e.finished) return true;
  if (e.failed || e.fd < 0 || stopped_) return false;
  auto step = [&](save_step s, auto&& call) {
    if (!step_allowed(s, e.target) || !call()) return stopped_ ? false : fail(e, s, errno);
    return true;
  };
  if (!flush_out(e)) return false;
  // The mode before the sync, so that the sync makes it last as well.
  if (!step(save_step::mode, [&] { return ::fchmod(e.fd, e.mode) == 0; })) return false;
  if (!step(save_step::sync, [&] { return ::fsync(e.fd) == 0; })) return false;
  const int fd = e.fd;
  if (!step(save_step::close, [&] {
        e.fd = -1;
        return ::close(fd) == 0;
      }))
    return false;
  e.finished = true;
  return true;
}

// Renames the old targets kept aside back over the first `renamed` files in
// order, and removes the new files of targets that did not exist.
bool save_batch::put_back(size_t renamed, const std::vector<size_t>& order) {
  bool ok = true;
  for (size_t i = renamed; i-- > 0;) {
    entry& e = *files_[order[i]];
    if (!e.kept.empty()) {
      if (::rename(native(e.kept).c_str(), native(e.target).c_str()) == 0) {
        e.kept.clear();
      } else {
        e.only_copy = true;
        ok = false;
      }
    } else if (!e.existed) {
      ok = ::unlink(native(e.target).c_str()) == 0 && ok;
    }
  }
  return ok;
}

void save_batch::note_kept() {
  for (const auto& e : files_)
    if (e->only_copy)
      error_ += wxString::Format(" The old \"%s\" is kept as \"%s\".", printable_text(e->target),
                                 printable_text(e->kept));
}

bool save_batch::commit() {
  if (committed_) return true;
  if (stopped_) return false;
  // Every file's last bytes go out before the first sync waits, so that the
  // file system allocates them all at once and one commit of its journal
  // carries the whole set rather than one commit a file.
  for (const auto& e : files_)
    if (!e->finished && !e->failed && e->fd >= 0 && !flush_out(*e)) break;
  for (const auto& e : files_)
    if (e->failed || (e->fd < 0 && !e->finished)) {
      if (error_.empty()) error_ = wxString::Format("Cannot write \"%s\".", printable_text(e->target));
      abandon();
      return false;
    }
  std::vector<size_t> order(files_.size());
  std::iota(order.begin(), order.end(), size_t(0));
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return files_[a]->rank < files_[b]->rank; });

  // The old targets are kept aside (a second name for the same file, or a
  // copy) so that they can be put back after any later step fails.
  for (size_t i = 0; i < order.size(); ++i) {
    entry& e = *files_[order[i]];
    if (!e.existed) continue;
    const wxString kept = beside_name(e.target, "old");
    if (!step_allowed(save_step::keep_old, e.target)) {
      if (!stopped_) {
        fail(e, save_step::keep_old, errno);
        abandon();
      }
      return false;
    }
    const std::string from = native(e.target), to = native(kept);
    struct stat old_st, kept_st;
    if (::stat(from.c_str(), &old_st) == 0 &&
        (::link(from.c_str(), to.c_str()) == 0 || copy_file(from, to, e.mode))) {
      e.kept = kept;
      e.old_inode = static_cast<unsigned long long>(old_st.st_ino);
      if (::lstat(to.c_str(), &kept_st) == 0) e.kept_inode = static_cast<unsigned long long>(kept_st.st_ino);
    } else {
      fail(e, save_step::keep_old, errno);
      abandon();
      return false;
    }
  }

  // The journal and the kept files are in place before the files' syncs, so
  // that the first sync's commit carries them with the files; the journal's
  // own sync then finds nothing left to wait for. Until the first rename, a
  // journal only brings back the targets as they are.
  if (!write_journal(order)) {
    if (!stopped_) abandon();
    return false;
  }
  for (size_t k = 0; k < files_.size(); ++k)
    if (!finish(static_cast<int>(k))) {
      if (!stopped_) abandon();
      return false;
    }
  if (!sync_journal(order)) {
    if (!stopped_) abandon();
    return false;
  }

  // The renames follow one another with nothing in between, so that a kill
  // can find the set mixed only for the shortest time the system allows.
  size_t renamed = 0;
  for (; renamed < order.size(); ++renamed) {
    entry& e = *files_[order[renamed]];
    if (!step_allowed(save_step::rename, e.target) ||
        ::rename(native(e.temp).c_str(), native(e.target).c_str()) != 0) {
      if (stopped_) return false;
      const int err = errno;
      const bool back = put_back(renamed, order);
      fail(e, save_step::rename, err);
      if (!back) note_kept();
      abandon();
      return false;
    }
    e.temp.clear();
  }

  std::vector<wxString> folders;
  for (const auto& e : files_) {
    const wxString folder = folder_of(e->target);
    if (std::find(folders.begin(), folders.end(), folder) == folders.end())
      folders.push_back(folder);
  }
  for (const wxString& folder : folders) {
    entry& e = *files_[order.back()];
    bool ok = step_allowed(save_step::sync_folder, e.target);
    if (stopped_) return false;
    if (ok) ok = sync_folder_of(native(folder));
    if (!ok) {
      const int err = errno;
      const bool back = put_back(order.size(), order);
      fail(e, save_step::sync_folder, err);
      if (!back) note_kept();
      abandon();
      return false;
    }
  }
  // The new set is on the disk. Its journal goes without a sync of the
  // folder: a journal that comes back finds every target renamed, and the
  // next open finishes the save by removing it (undo_interrupted_save). The
  // kept files go after it.
  if (!journal_.empty()) {
    entry& e = *files_[order.back()];
    const std::string journal = native(journal_);
    bool ok = step_allowed(save_step::drop_journal, e.target);
    if (stopped_) return false;
    if (ok) ok = ::unlink(journal.c_str()) == 0;
    if (!ok) {
      const int err = errno;
      const bool back = put_back(order.size(), order);
      fail(e, save_step::drop_journal, err);
      if (!back) note_kept();
      abandon();
      return false;
    }
    journal_.clear();
  }
  for (const auto& e : files_)
    if (!e->kept.empty()) {
      ::unlink(native(e->kept).c_str());
      e->kept.clear();
    }
  committed_ = true;
  if (installed_save_watch)
    for (const auto& e : files_) installed_save_watch->written(e->target);
  return true;
}

void save_batch::abandon() {
  if (stopped_) return;
  // A journal stays while an old file could not be put back: the next open
  // tries again.
  bool all_back = true;
  for (const auto& e : files_) all_back = all_back && !e->only_copy;
  if (journal_fd_ >= 0) {
    ::close(journal_fd_);
    journal_fd_ = -1;
  }
  if (!journal_.empty() && all_back) {
    ::unlink(native(journal_).c_str());
    sync_folder_of(native(folder_of(journal_)));
    journal_.clear();
  }
  for (const auto& e : files_) {
    if (e->fd >= 0) {
      ::close(e->fd);
      e->fd = -1;
    }
    if (!e->temp.empty()) {
      ::unlink(native(e->temp).c_str());
      e->temp.clear();
    }
    if (!e->kept.empty() && !e->only_copy) {
      ::unlink(native(e->kept).c_str());
      e->kept.clear();
    }
    e->failed = true;
  }
}

namespace {

// Who the user `uid` is, by name when the system knows it.
wxString user_called(uid_t uid) {
  std::vector<char> buffer(16384);
  struct passwd entry, *found = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
    return wxString::Format("the user \"%s\"", printable_text(wxString::FromUTF8(found->pw_name)));
  return wxString::Format("the user number %lu", static_cast<unsigned long>(uid));
}

// Why the journal at `journal` could not be put in place for the save of
// `target`, when another user's file of that name is in the way (a shared
// folder with the sticky bit lets only its owner replace it); empty else.
wxString in_the_way(const wxString& target, const std::string& journal) {
  struct stat st;
  if (::lstat(journal.c_str(), &st) != 0 || st.st_uid == ::geteuid()) return wxString();
  return wxString::Format("Cannot save \"%s\": the file \"%s\" is in the way. It belongs to %s; in "
                          "this shared folder, other users may not remove or replace it.",
                          printable_text(target), printable_text(wxString::FromUTF8(journal)),
                          user_called(st.st_uid));
}

}  // namespace

// Before the first rename of a set of files, a journal that names them: a
// kill during the renames is then undone by the next open or save. Written
// beside the file renamed last, through a file of its own that is renamed
// into place whole; its writeback starts at once, and sync_journal() waits
// for it after the files' syncs. Sets spread over folders, or with a name
// the journal cannot hold, go without.
bool save_batch::write_journal(const std::vector<size_t>& order) {
  if (order.size() < 2) return true;
  const wxString folder = folder_of(files_[order.back()]->target);
  std::string text = std::string(kJournalHead) + "\n";
  for (size_t i : order) {
    const entry& e = *files_[i];
    if (folder_of(e.target) != folder) return true;
    const std::string name = native(wxFileName(e.target).GetFullName());
    if (name.find('\n') != std::string::npos) return true;
    // The new file is whole (flushed) and keeps its size and time from here.
    struct stat st;
    if (::lstat(native(e.temp).c_str(), &st) != 0) return true;
    text += name + "/" + native(wxFileName(e.kept).GetFullName()) + "/" +
            native(wxFileName(e.temp).GetFullName()) + "/" + std::to_string(e.inode) + "/" +
            std::to_string(static_cast<unsigned long long>(st.st_size)) + "/" +
            std::to_string(mtime_ns_of(st)) + "/" + std::to_string(e.old_inode) + "/" +
            std::to_string(e.kept_inode) + "\n";
  }
  text += "end\n";

  entry& last = *files_[order.back()];
  if (!step_allowed(save_step::journal, last.target)) {
    if (!stopped_) fail(last, save_step::journal, errno);
    return false;
  }
  const std::string journal =
      native(folder) + "/" + journal_name_for(native(wxFileName(last.target).GetFullName()));
  const std::string temp = native(beside_name(last.target, "new"));
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  bool ok = fd >= 0 && write_all(fd, text.data(), text.size());
  if (ok) ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  bool replaced = true;
  if (ok) ok = replaced = ::rename(temp.c_str(), journal.c_str()) == 0;
  if (!ok) {
    const int err = errno;
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    if (!replaced && (err == EPERM || err == EACCES) && error_.empty())
      error_ = in_the_way(last.target, journal);
    fail(last, save_step::journal, err);
    return false;
  }
  journal_fd_ = fd;
  journal_ = wxString::FromUTF8(journal);
  return true;
}

// The journal synced, and its folder, before the first rename.
bool save_batch::sync_journal(const std::vector<size_t>& order) {
  if (journal_fd_ < 0) return true;
  entry& last = *files_[order.back()];
  if (!step_allowed(save_step::sync_journal, last.target)) {
    if (!stopped_) fail(last, save_step::sync_journal, errno);
    return false;
  }
  bool ok = ::fsync(journal_fd_) == 0;
  int err = ok ? 0 : errno;
  if (::close(journal_fd_) != 0 && ok) {
    ok = false;
    err = errno;
  }
  journal_fd_ = -1;
  if (ok && !sync_folder_of(native(folder_of(journal_)))) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    fail(last, save_step::sync_journal, err);
    return false;
  }
  return true;
}

// Removes the temporaries of this program's naming that a process no longer
// running left in target's folder, except those a journal still needs. Once
// per folder and batch.
void save_batch::tidy_folder(const wxString& target) {
  const wxString folder = folder_of(target);
  if (std::find(tidied_.begin(), tidied_.end(), folder) != tidied_.end()) return;
  tidied_.push_back(folder);
  remove_stale_temporaries(native(folder), nullptr);
}

save_batch::save_batch() = default;

save_batch::~save_batch() {
  if (!committed_) abandon();
}

bool save_file(const wxString& target, const std::string& bytes, wxString* why) {
  save_batch batch;
  const int k = batch.add(target);
  const bool ok = k >= 0 && batch.write(k, bytes) && batch.commit();
  if (!ok && why) *why = batch.error();
  return ok;
}

size_t save_output_stream::OnSysWrite(const void* buffer, size_t size) {
  if (batch_.write(k_, buffer, size)) return size;
  m_lasterror = wxSTREAM_WRITE_ERROR;
  return 0;
}
