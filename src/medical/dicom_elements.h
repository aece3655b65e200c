// Element-level reading of DICOM files shared by the parser and the object
// import: a file whose every read and skip is checked against its size, and
// the decoding of element headers under the header state that the Transfer
// Syntax UID sets. Internal to the volume readers.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <wx/file.h>
#include <wx/string.h>

#include "medical/dicom_dictionary.h"

constexpr uint32_t kDicomUndefinedLength = 0xFFFFFFFF;

// A file opened once with its first bytes (a buffer's worth) read: the
// readers that look at one file one after another (the folder scan's, a
// frame read's) are handed it and open the file from it, reading none of
// those bytes again. A path since replaced by another file, or a file
// written since, is not held: it is opened afresh.
class dicom_held_file {
 public:
  // Null when path is no regular file or cannot be opened or read; *why,
  // when given, then says why in unreadable_file's words.
  static std::shared_ptr<const dicom_held_file> read(const wxString& path, wxString* why = nullptr);
  ~dicom_held_file();
  dicom_held_file(const dicom_held_file&) = delete;
  dicom_held_file& operator=(const dicom_held_file&) = delete;
  // Whether this is the file now at path, unchanged.
  bool holds(const wxString& path) const;

 private:
  dicom_held_file() = default;
  friend class dicom_file;
  wxString path_;
  int fd_ = -1;
  uint64_t device_ = 0, inode_ = 0, size_ = 0;
  int64_t modified_ns_ = 0;
  std::vector<uint8_t> head_;
};

// A file read with every read, skip and length checked against its size.
// Small reads come from a buffer, so that walking the many short elements of
// a header costs a system call per buffer, not per element; skips and seeks
// only move the position, and reads larger than the buffer go straight to
// the caller's memory.
class dicom_file {
 public:
  // False when path is no regular file or cannot be opened; *why, when
  // given, then says why in unreadable_file's words. When `held` holds the
  // file at path, the file is opened from it.
  bool open(const wxString& path, wxString* why = nullptr, const dicom_held_file* held = nullptr);
  uint64_t pos() const { return pos_; }
  uint64_t remaining() const { return size_ - pos_; }
  uint64_t size() const { return size_; }
  // The file's modification time in nanoseconds, as it was opened (0 when
  // unknown): with the size, it tells whether a file read before has changed.
  int64_t modified_ns() const { return modified_ns_; }
  bool read(void* dst, uint64_t n);
  bool skip(uint64_t n);
  bool seek(uint64_t at);

 private:
  // Reads n bytes at the file offset `at` from the file itself.
  bool read_at(uint64_t at, uint8_t* dst, uint64_t n);
  // open() from the file `held` keeps.
  bool open_held(const dicom_held_file& held);

  wxFile file_;
  uint64_t size_ = 0;
  uint64_t pos_ = 0;
  int64_t modified_ns_ = 0;
  std::unique_ptr<uint8_t[]> buffer_;  // of buffer_size_ bytes, made at the first small read
  size_t buffer_size_ = 0;
  uint64_t buffer_at_ = 0;  // file offset of buffer_[0]
  size_t buffer_len_ = 0;   // bytes of buffer_ that hold the file's
};

// The DICOM file mark: "DICM" after a preamble of 128 bytes, at the start
// of bytes `b` (n of them).
bool dicom_marked(const uint8_t* b, size_t n);
// Passes over the preamble and the mark of a file that carries them; a file
// without them is left at its start, where its elements begin. True when
// the file carries the mark.
bool skip_dicom_preamble(dicom_file& f);

struct dicom_element_t {
  uint16_t group = 0, element = 0;
  char vr[3] = {0, 0, 0};
  uint32_t length = 0;  // kDicomUndefinedLength for an undefined length
  bool explicit_vr = false;

  uint32_t tag() const { return dicom_tag(group, element); }
};

// How the elements after the file meta group are encoded.
struct dicom_syntax_t {
  bool known = false;        // a Transfer Syntax UID has been read
  bool explicit_vr = true;
  bool big_endian = false;
  bool deflated = false;     // a syntax no reader here decodes
  // Compressions of the pixel data that the transfer syntax names and the
  // decoders take only in part or not at all.
  enum compression_t { other, rle, jpeg_ls, jpeg_extended, deflated_frames } compression = other;

  void set_from_uid(wxString uid);
};

// An element of VR UN and undefined length: a sequence whose content,
// delimiters included, is encoded in Implicit VR Little Endian whatever the
// file's transfer syntax (as a writer that did not know the element's VR
// keeps it, big-endian files too).
bool dicom_unknown_sequence(const dicom_element_t& e);
// The encoding of that content.
const dicom_syntax_t& dicom_unknown_sequence_syntax();

// The value representations followed by 2 reserved bytes and a 32-bit length.
bool dicom_long_length_vr(const char* vr);

// Reads the element header at the file's position. Returns the header's
// size in bytes, 0 when a whole header cannot be read (the end of the file).
int read_dicom_element_header(dicom_file& f, const dicom_syntax_t& syntax, dicom_element_t& e);

inline uint16_t dicom_u16(const uint8_t* p, bool big) {
  return big ? uint16_t((p[0] << 8) | p[1]) : uint16_t(p[0] | (p[1] << 8));
}
inline uint32_t dicom_u32(const uint8_t* p, bool big) {
  return big ? (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]
             : uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// The leading numbers of a backslash-separated text; a part without a
// number leaves its value unchanged. Returns how many parts held a number:
// 0 for an empty value, which stands for an absent one.
int dicom_decimals(const wxString& text, double* values, int count);
