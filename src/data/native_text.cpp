/*
 * Reads a file into memory and hands its text out line by line as wxString. read_whole_file
 * supplies the raw bytes; the line_source constructor then settles the encoding once for the whole
 * text, and next() walks forward from pos_. UTF-16 and UTF-32 text is decoded up front into wide_,
 * while other text stays in bytes_ and is decoded one line at a time. pos_ therefore counts
 * characters of wide_ in one mode and bytes in the other.
 */
#include "data/native_text.h"

#include "data/file_read.h"

#include <wx/file.h>
#include <wx/filefn.h>
#include <wx/log.h>
#include <wx/strconv.h>

#include <cstring>
#include <cwchar>

namespace {

bool valid_utf8(const std::string& s, size_t from) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + from;
  const auto* end = reinterpret_cast<const unsigned char*>(s.data()) + s.size();
  while (p < end) {
    const unsigned c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int extra;
    unsigned min;
    if ((c & 0xE0) == 0xC0) {
      extra = 1;
      min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      min = 0x10000;
    } else {
      return false;
    }
    // The sequence takes extra + 1 bytes, so this keeps the loop below from reading past the end.
    if (end - p <= extra) return false;
    // The mask keeps the payload bits of the lead byte. For E2 82 AC, extra is 2 and the mask
    // 0x0F, so v goes 0x2, 0x82, 0x20AC.
    unsigned v = c & (0x3F >> extra);
    for (int i = 1; i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      v = (v << 6) | (p[i] & 0x3F);
    }
    // Refuses overlong forms (C0 80 gives 0, below the minimum 0x80), values past the Unicode
    // range and surrogates.
    if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return false;
    p += extra + 1;
  }
  return true;
}

// Past one line end (LF, CR LF or CR) at end.
template <class C>
size_t skip_line_end(const C* data, size_t end, size_t n) {
  // A last line without a line end stops at n, which is returned unchanged.
  if (end >= n) return end;
  if (data[end] == C('\r') && end + 1 < n && data[end + 1] == C('\n')) return end + 2;
  return end + 1;
}

}  // namespace

bool read_whole_file(const wxString& path, std::string& bytes, wxString* why) {
  const int fd = open_regular_file(path, why);
  if (fd < 0) return false;
  // The wxFile takes over the descriptor and closes it on every return path.
  wxFile file(fd);
  const wxFileOffset length = file.Length();
  if (length < 0) {
    if (why) *why = "the file's length cannot be read.";
    return false;
  }
  bytes.resize(static_cast<size_t>(length));
  size_t done = 0;
  while (done < bytes.size()) {
    // A read may deliver fewer bytes than asked, so the loop goes on until the buffer is full. On
    // failure, bytes may be left partly filled.
    const ssize_t got = file.Read(&bytes[done], bytes.size() - done);
    if (got <= 0) {
      if (why) *why = "the file ended before its length, or cannot be read.";
      return false;
    }
    done += static_cast<size_t>(got);
  }
  return true;
}

line_source::line_source(std::string bytes) : bytes_(std::move(bytes)) {
  const std::string& b = bytes_;
  auto starts = [&](const char* mark, size_t n) {
    return b.size() >= n && b.compare(0, n, mark, n) == 0;
  };
  // The UTF-32 little-endian mark begins with the UTF-16 one, FF FE, so it has to be tested first.
  // The lengths are explicit because the marks contain NUL bytes.
  if (starts("\xFF\xFE\x00\x00", 4)) {
    wide_ = wxString(b.data() + 4, wxMBConvUTF32LE(), b.size() - 4);
  } else if (starts("\x00\x00\xFE\xFF", 4)) {
    wide_ = wxString(b.data() + 4, wxMBConvUTF32BE(), b.size() - 4);
  } else if (starts("\xFF\xFE", 2)) {
    wide_ = wxString(b.data() + 2, wxMBConvUTF16LE(), b.size() - 2);
  } else if (starts("\xFE\xFF", 2)) {
    wide_ = wxString(b.data() + 2, wxMBConvUTF16BE(), b.size() - 2);
  } else {
    if (starts("\xEF\xBB\xBF", 3)) pos_ = 3;
    // One invalid sequence anywhere makes the whole text Latin-1, so lines never differ in
    // encoding.
    latin1_ = !valid_utf8(bytes_, pos_);
    binary_ = std::memchr(bytes_.data(), '\0', bytes_.size()) != nullptr;
    return;
  }
  wide_mode_ = true;
  bytes_.clear();
  binary_ = std::wmemchr(wide_.wx_str(), L'\0', wide_.length()) != nullptr;
}

bool line_source::next(wxString& line) { return wide_mode_ ? next_wide(line) : next_narrow(line); }

bool line_source::next_narrow(wxString& line) {
  const size_t n = bytes_.size();
  // Text that ends with a line end gives no extra empty line, but blank lines inside it are
  // returned: "a\n\nb" gives "a", "" and "b".
  if (pos_ >= n) return false;
  const char* data = bytes_.data();
  size_t end = pos_;
  bool ascii = true;
  while (end < n && data[end] != '\n' && data[end] != '\r') {
    ascii = ascii && static_cast<unsigned char>(data[end]) < 0x80;
    ++end;
  }
  const char* b = data + pos_;
  const size_t length = end - pos_;
  // The unchecked UTF-8 conversion relies on the constructor having validated the text. Splitting
  // at CR or LF cannot cut a sequence, as its bytes are all 0x80 or above.
  if (ascii)
    line = wxString::FromAscii(b, length);
  else if (latin1_)
    line = wxString(b, wxConvISO8859_1, length);
  else
    line = wxString::FromUTF8Unchecked(b, length);
  pos_ = skip_line_end(data, end, n);
  return true;
}

bool line_source::next_wide(wxString& line) {
  const size_t n = wide_.length();
  if (pos_ >= n) return false;
  const wchar_t* data = wide_.wx_str();
  size_t end = pos_;
  while (end < n && data[end] != L'\n' && data[end] != L'\r') ++end;
  line.assign(data + pos_, end - pos_);
  pos_ = skip_line_end(data, end, n);
  return true;
}
