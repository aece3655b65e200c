// Reading files: opening without waiting, reading in parts.
#include "data/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

#include <wx/filefn.h>

#include "data/cpu_count.h"
#include "data/thread_cache.h"

namespace {

constexpr size_t kHugePage = size_t(2) << 20;
constexpr size_t kPartBytes = size_t(4) << 20;
constexpr int kMostParts = 4;

// Up to n bytes at offset; fewer only at the end of the file or on an error.
size_t read_at(int fd, char* into, size_t n, off_t offset) {
  size_t done = 0;
  while (done < n) {
    const ssize_t got = ::pread(fd, into + done, n - done, offset + static_cast<off_t>(done));
    // An interrupted read is repeated. End of file and real errors both end the loop, and the
    // caller sees them only as a short count.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

// What a file of mode m is, when it is not one that can be read as data.
wxString kind_refused(mode_t m) {
  if (S_ISREG(m)) return wxString();
  const char* what = S_ISDIR(m)    ? "a folder"
                     : S_ISFIFO(m) ? "a named pipe (FIFO)"
                     : S_ISCHR(m)  ? "a character device"
                     : S_ISBLK(m)  ? "a block device"
                     : S_ISSOCK(m) ? "a socket"
                                   : "a special file";
  return wxString::Format("this is %s, not a regular file; Norvelith reads data only from regular files.",
                          what);
}

wxString errno_refused(int error) {
  if (error == ENOENT || error == ENOTDIR) return "there is no such file.";
  return wxString::Format("the file cannot be opened: %s.", wxString::FromUTF8(std::strerror(error)));
}

}  // namespace

// Works on the text alone: "/a/./b/../c/" gives "/a/c", and in the folder "/data/run" the name
// "../x" gives "/data/x". A ".." at the root has nothing to remove and is ignored.
wxString absolute_name(const wxString& typed) {
  if (typed.empty()) return typed;
  // A working folder that has gone has no name: the name stays as typed.
  const wxString here = typed.StartsWith("/") ? wxString() : wxGetCwd();
  if (!typed.StartsWith("/") && here.empty()) return typed;
  const wxString whole = here.empty() ? typed : here + "/" + typed;
  std::vector<wxString> parts;
  size_t start = 0;
  while (start <= whole.length()) {
    size_t end = whole.find('/', start);
    if (end == wxString::npos) end = whole.length();
    const wxString part = whole.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  wxString name;
  for (const wxString& part : parts) name += "/" + part;
  return name.empty() ? wxString("/") : name;
}

wxString link_target(const wxString& path) {
  struct stat info {};
  // Only a path that is itself a link is resolved; one that merely passes through a linked folder
  // comes back unchanged.
  if (::lstat(path.fn_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
  char resolved[PATH_MAX];
  if (!::realpath(path.fn_str(), resolved)) return path;
  return wxString(resolved, *wxConvFileName);
}

wxString not_regular_file(const wxString& path) {
  struct stat st;
  // stat() follows links, so the answer concerns the file at the end of the chain.
  if (::stat(path.fn_str(), &st) != 0) return errno_refused(errno);
  return kind_refused(st.st_mode);
}

int open_regular_file(const wxString& path, wxString* why) {
  auto refuse = [why](const wxString& reason) {
    if (why) *why = reason;
    return -1;
  };
  // The kind is checked before the open: opening some devices acts on them.
  if (const wxString reason = not_regular_file(path); !reason.empty()) return refuse(reason);
  // O_NONBLOCK keeps this from hanging if a pipe has taken the name since the check. The fstat()
  // below then judges the file really opened, not the name.
  const int fd = ::open(path.fn_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return refuse(errno_refused(errno));
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    // Saved first because close() may overwrite errno.
    const int error = errno;
    ::close(fd);
    return refuse(errno_refused(error));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return refuse(kind_refused(st.st_mode));
  }
  // Non-blocking mode was needed for the open only; callers get an ordinary blocking descriptor.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

int open_and_read_head(const wxString& path, std::vector<uint8_t>& head, wxString* why) {
  // The size of head on entry is the number of bytes wanted; on success it shrinks to the number
  // that arrived. The caller owns the descriptor and has to close it. pread() leaves the file
  // position at the start.
  const int fd = open_regular_file(path, why);
  if (fd < 0) return -1;
  size_t done = 0;
  while (done < head.size()) {
    const ssize_t got = ::pread(fd, head.data() + done, head.size() - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int error = errno;
      ::close(fd);
      if (why) *why = wxString::Format("the file cannot be read: %s.", wxString::FromUTF8(std::strerror(error)));
      return -1;
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  head.resize(done);
  return fd;
}

wxString unreadable_file(const wxString& path) {
  wxString why;
  std::vector<uint8_t> head(132);
  const int fd = open_and_read_head(path, head, &why);
  if (fd < 0) return why;
  ::close(fd);
  return wxString();
}

FILE* fopen_regular_file(const wxString& path, wxString* why) {
  const int fd = open_regular_file(path, why);
  if (fd < 0) return nullptr;
  // On success the stream takes over the descriptor, and fclose() closes both. On failure it is
  // closed here.
  FILE* f = ::fdopen(fd, "rb");
  if (!f) {
    if (why) *why = errno_refused(errno);
    ::close(fd);
  }
  return f;
}

size_t read_in_parts(int fd, void* into, size_t n, off_t offset, int parts) {
  char* const bytes = static_cast<char*>(into);
  const size_t count = static_cast<size_t>(std::max(parts, 1));
  // Below one huge page per part, splitting is not attempted and the caller's thread reads
  // everything.
  if (count == 1 || n < count * kHugePage) return read_at(fd, bytes, n, offset);
  // The parts meet on huge-page boundaries of the memory, so that no two
  // threads fault in the same huge page.
  const uintptr_t base = reinterpret_cast<uintptr_t>(bytes);
  const size_t step = n / count;
  // from[count] stays n, which gives the last part its end; part i covers from[i] up to from[i +
  // 1].
  std::vector<size_t> from(count + 1, n), got(count, 0);
  from[0] = 0;
  // Rounds the address, not the offset, up to a 2 MiB boundary. For 9 MiB in two parts, the even
  // split is at 4.5 MiB: memory that starts on a boundary is divided at 6 MiB, memory that starts
  // 1 MiB past one at 5 MiB.
  for (size_t i = 1; i < count; ++i)
    from[i] = std::min(n, static_cast<size_t>(((base + i * step + kHugePage - 1) & ~(kHugePage - 1)) - base));
  auto part = [&](size_t i) {
    got[i] = read_at(fd, bytes + from[i], from[i + 1] - from[i], offset + static_cast<off_t>(from[i]));
  };
  {
    // The helpers use got, from and part by reference, so they must be joined before these are
    // read or destroyed; the end of this block does that. Each part writes only its own element of
    // got.
    std::vector<thread_cache::ticket> helpers;
    helpers.reserve(count - 1);
    for (size_t i = 1; i < count; ++i) {
      try {
        helpers.push_back(thread_cache::shared().start([&part, i] { part(i); }));
      } catch (const std::system_error&) {
        part(i);
      }
    }
    part(0);
  }  // the helpers are joined here
  // Counting stops at the first short part. If parts of 6 and 3 MiB deliver 5 and 3, the result is
  // 5, because the later bytes lie beyond a gap.
  size_t done = 0;
  for (size_t i = 0; i < count; ++i) {
    done += got[i];
    if (got[i] < from[i + 1] - from[i]) break;
  }
  return done;
}

int read_parts_for(size_t n) {
  // 7 MiB gives one part, 10 MiB at most two, and 40 MiB is capped at four. The CPU count is
  // consulted only when more than one part is possible, and the result is at least 1 even if no
  // CPU is spare.
  const size_t by_size = std::min<size_t>(n / kPartBytes, kMostParts);
  if (by_size <= 1) return 1;
  return std::max(1, std::min(static_cast<int>(by_size), spare_cpus()));
}
