/*
 * Opens DICOM files for bounded, buffered reading and decodes their element headers. A held file
 * keeps a descriptor, the first bytes and the identity of a file; dicom_file::open continues from
 * it while the path still names that unchanged file, and opens the path afresh otherwise. A header
 * read leaves the position at the element's value, which the caller must read or skip before
 * asking for the next header. The syntax passed along carries the encoding, so set_from_uid has to
 * run before the first element it governs is decoded.
 */
#include "medical/dicom_elements.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <wx/filefn.h>
#include <wx/log.h>

#include "data/file_read.h"

namespace {
// Size of both the held head and the read buffer, so that open_held can take the head over whole;
// reads of at least this size bypass the buffer.
constexpr size_t kDicomFileBuffer = 64 * 1024;

int64_t modified_ns_of(const struct stat& st) {
  return int64_t(st.st_mtim.tv_sec) * 1000000000 + int64_t(st.st_mtim.tv_nsec);
}

}  // namespace

std::shared_ptr<const dicom_held_file> dicom_held_file::read(const wxString& path, wxString* why) {
  std::vector<uint8_t> head(kDicomFileBuffer);
  const int fd = open_and_read_head(path, head, why);
  if (fd < 0) return nullptr;
  struct stat st;
  // Asked of the open descriptor, not the path, so the identity belongs to the file that was
  // opened even if the path has been replaced since. No object owns the descriptor yet, so a
  // failure closes it here.
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return nullptr;
  }
  // The private constructor is out of reach of make_shared. Once fd_ is set, the destructor owns
  // the descriptor.
  std::shared_ptr<dicom_held_file> held(new dicom_held_file);
  held->path_ = path;
  held->fd_ = fd;
  held->device_ = uint64_t(st.st_dev);
  held->inode_ = uint64_t(st.st_ino);
  held->size_ = uint64_t(st.st_size);
  held->modified_ns_ = modified_ns_of(st);
  held->head_ = std::move(head);
  return held;
}

dicom_held_file::~dicom_held_file() {
  if (fd_ >= 0) ::close(fd_);
}

// A file renamed over the path shows in the inode, one rewritten in place in the size or time. The
// open descriptor keeps the inode from being reused, so an equal number means the same file.
// Another spelling of the same path does not match.
bool dicom_held_file::holds(const wxString& p) const {
  struct stat st;
  return fd_ >= 0 && p == path_ && ::stat(p.fn_str(), &st) == 0 && uint64_t(st.st_dev) == device_ &&
         uint64_t(st.st_ino) == inode_ && uint64_t(st.st_size) == size_ && modified_ns_of(st) == modified_ns_;
}

bool dicom_file::open(const wxString& path, wxString* why, const dicom_held_file* held) {
  wxLogNull quiet;
  if (file_.IsOpened()) file_.Close();
  buffer_.reset();
  buffer_size_ = 0;
  buffer_len_ = 0;
  buffer_at_ = 0;
  pos_ = 0;
  // If the descriptor cannot be duplicated, control falls through to an ordinary open.
  if (held && held->holds(path) && open_held(*held)) return true;
  // Only a regular file: a named pipe would hold the open for good.
  const int fd = open_regular_file(path, why);
  if (fd < 0) return false;
  file_.Attach(fd);
  const wxFileOffset len = file_.Length();
  // A failed length query counts as size 0, so each later read of one byte or more is refused.
  size_ = len < 0 ? 0 : uint64_t(len);
  struct stat st;
  modified_ns_ = ::fstat(file_.fd(), &st) == 0 ? modified_ns_of(st) : 0;
  return true;
}

bool dicom_file::open_held(const dicom_held_file& held) {
  // A descriptor of its own: the reads below go by offset, not by the
  // position the two descriptors share.
  const int fd = ::fcntl(held.fd_, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return false;
  file_.Attach(fd);
  size_ = held.size_;
  modified_ns_ = held.modified_ns_;
  buffer_size_ = size_t(std::min<uint64_t>(kDicomFileBuffer, size_));
  buffer_.reset(new uint8_t[std::max<size_t>(1, buffer_size_)]);
  // The head lands at file offset 0, where open() has just set buffer_at_, so the first small
  // reads need no system call.
  buffer_len_ = std::min(held.head_.size(), buffer_size_);
  if (buffer_len_ > 0) std::memcpy(buffer_.get(), held.head_.data(), buffer_len_);
  return true;
}

bool dicom_file::read_at(uint64_t at, uint8_t* dst, uint64_t n) {
  while (n > 0) {
    // One read of at most 1 GB at a time: a read may return fewer bytes.
    const size_t part = size_t(std::min<uint64_t>(n, uint64_t(1) << 30));
    const ssize_t got = ::pread(file_.fd(), dst, part, off_t(at));
    if (got < 0 && errno == EINTR) continue;
    // Zero means the file now ends before the size taken at opening; that counts as failure, not
    // as a short read.
    if (got <= 0) return false;
    at += uint64_t(got);
    dst += got;
    n -= uint64_t(got);
  }
  return true;
}

bool dicom_file::read(void* dst, uint64_t n) {
  if (n > remaining()) return false;
  auto* out = static_cast<uint8_t*>(dst);
  while (n > 0) {
    // Serves what the buffer holds, then loops for the rest. With 65536 bytes buffered from offset
    // 0, reading 8 bytes at 65530 copies 6, refills at 65536 and copies 2.
    if (pos_ >= buffer_at_ && pos_ < buffer_at_ + buffer_len_) {
      const size_t from = size_t(pos_ - buffer_at_);
      const size_t take = size_t(std::min<uint64_t>(n, buffer_len_ - from));
      std::memcpy(out, buffer_.get() + from, take);
      out += take;
      pos_ += take;
      n -= take;
      continue;
    }
    if (n >= kDicomFileBuffer) {
      if (!read_at(pos_, out, n)) return false;
      pos_ += n;
      return true;
    }
    if (!buffer_) {
      // A small file needs no more than its own size.
      buffer_size_ = size_t(std::min<uint64_t>(kDicomFileBuffer, size_));
      buffer_.reset(new uint8_t[buffer_size_]);
    }
    // Never zero: n was checked against remaining(), so pos_ lies below size_ here.
    const size_t fill = size_t(std::min<uint64_t>(buffer_size_, size_ - pos_));
    // Emptied first, so that a failed refill does not leave old offsets claiming overwritten
    // bytes.
    buffer_len_ = 0;
    if (!read_at(pos_, buffer_.get(), fill)) return false;
    buffer_at_ = pos_;
    buffer_len_ = fill;
  }
  return true;
}

bool dicom_file::skip(uint64_t n) {
  if (n > remaining()) return false;
  pos_ += n;
  return true;
}

bool dicom_file::seek(uint64_t at) {
  // The end itself is a valid position, with nothing remaining.
  if (at > size_) return false;
  pos_ = at;
  return true;
}

bool dicom_marked(const uint8_t* b, size_t n) { return n >= 132 && std::memcmp(b + 128, "DICM", 4) == 0; }

bool skip_dicom_preamble(dicom_file& f) {
  uint8_t head[132];
  if (f.seek(0) && f.read(head, sizeof head) && dicom_marked(head, sizeof head)) return true;
  f.seek(0);
  return false;
}

// Sets only what differs from the struct's defaults and resets nothing, so it expects a fresh
// object. A UID not listed here keeps explicit VR, little endian and compression "other".
void dicom_syntax_t::set_from_uid(wxString uid) {
  uid.Trim(true).Trim(false);
  known = true;
  if (uid == "1.2.840.10008.1.2")
    explicit_vr = false;
  else if (uid == "1.2.840.10008.1.2.2")
    big_endian = true;
  else if (uid == "1.2.840.10008.1.2.1.99")
    deflated = true;
  else if (uid == "1.2.840.10008.1.2.5")
    compression = rle;
  else if (uid == "1.2.840.10008.1.2.4.80" || uid == "1.2.840.10008.1.2.4.81")
    compression = jpeg_ls;
  else if (uid == "1.2.840.10008.1.2.4.51")
    compression = jpeg_extended;
  else if (uid == "1.2.840.10008.1.2.8.1")
    compression = deflated_frames;  // Deflated Image Frame Compression
}

bool dicom_unknown_sequence(const dicom_element_t& e) {
  return e.length == kDicomUndefinedLength && e.explicit_vr && e.vr[0] == 'U' && e.vr[1] == 'N';
}

const dicom_syntax_t& dicom_unknown_sequence_syntax() {
  static const dicom_syntax_t syntax = [] {
    dicom_syntax_t s;
    s.known = true;
    s.explicit_vr = false;
    return s;
  }();
  return syntax;
}

bool dicom_long_length_vr(const char* vr) {
  static const char* const kinds[] = {"OB", "OW", "SQ", "UN", "UT", "OD", "OF",
                                      "OL", "OV", "SV", "UV", "UC", "UR"};
  for (const char* k : kinds)
    if (vr[0] == k[0] && vr[1] == k[1]) return true;
  return false;
}

namespace {
bool upper(uint8_t c) { return c >= 'A' && c <= 'Z'; }
}  // namespace

int read_dicom_element_header(dicom_file& f, const dicom_syntax_t& syntax, dicom_element_t& e) {
  uint8_t b[8];
  if (f.remaining() < 8 || !f.read(b, 8)) return 0;
  // Read as little endian before the byte order is chosen, because the file meta group is stored
  // that way even in big-endian files.
  const uint16_t stored_group = uint16_t(b[0] | (b[1] << 8));
  const bool item_group = (b[0] == 0xFE && b[1] == 0xFF) || (b[0] == 0xFF && b[1] == 0xFE);
  bool expl;
  if (item_group)
    expl = false;  // items and delimiters never carry a VR
  else if (stored_group == dicom_dictionary::FileMetaGroup)
    expl = b[4] < 0x80 && b[5] < 0x80 && upper(b[4]) && upper(b[5]);
  else if (syntax.known)
    expl = syntax.explicit_vr;
  else
    expl = b[4] >= 1 && b[4] <= 127 && b[5] >= 1 && b[5] <= 127 && upper(b[4]) && upper(b[5]);
  const bool big = syntax.big_endian && stored_group != dicom_dictionary::FileMetaGroup;
  e.group = dicom_u16(b, big);
  e.element = dicom_u16(b + 2, big);
  e.explicit_vr = expl;
  int consumed = 8;
  if (expl) {
    e.vr[0] = char(b[4]);
    e.vr[1] = char(b[5]);
    // The long form keeps bytes 6 and 7 reserved and puts its length in four more bytes, making a
    // header of 12; the others end at 8.
    if (dicom_long_length_vr(e.vr)) {
      uint8_t l[4];
      if (!f.read(l, 4)) return 0;
      consumed += 4;
      e.length = dicom_u32(l, big);
    } else {
      // The 16-bit 0xFFFF is widened, so callers test for one undefined length only.
      const uint16_t l16 = dicom_u16(b + 6, big);
      e.length = l16 == 0xFFFF ? kDicomUndefinedLength : l16;
    }
  } else {
    // Cleared because callers reuse e, which may still hold the previous element's VR.
    e.vr[0] = e.vr[1] = 0;
    e.length = dicom_u32(b + 4, big);
  }
  return consumed;
}

// The leading numbers of a backslash-separated text; a part without a
// number leaves its value unchanged. Returns how many parts held a number:
// 0 for an empty value, which stands for an absent one.
int dicom_decimals(const wxString& text, double* values, int count) {
  const std::string s = text.ToStdString();
  size_t start = 0;
  int found = 0;
  // With count 3, the text 1.5\\3 has an empty middle part: values[0] becomes 1.5, values[1] stays
  // as it was, values[2] becomes 3, and the result is 2.
  for (int i = 0; i < count && start <= s.size(); ++i) {
    const size_t end = s.find('\\', start);
    const std::string part = s.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const char* p = part.c_str();
    char* q = nullptr;
    const double d = std::strtod(p, &q);
    if (q != p && std::isfinite(d)) {
      values[i] = d;
      ++found;
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return found;
}
