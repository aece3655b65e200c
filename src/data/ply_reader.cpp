// The PLY reader: the header line by line, then the data value by value.
#include <cerrno>
#include <charconv>
#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstring>
#include <limits>

#include "data/data_io_ui.h"
#include "data/file_read.h"
#include "data/file_save.h"
#include "data/ply_file.h"
#include "registry/printable_text.h"

namespace {

// Longest header line: a comment line of the longest text.
constexpr size_t kMaxHeaderLine = sizeof("comment ") - 1 + kPlyMaxComment;
// Longest ASCII number.
constexpr size_t kMaxToken = 64;
// 256 KiB; only file input allocates it, since memory input is read in place.
constexpr size_t kFileBuffer = size_t(1) << 18;

bool blank(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Splits on spaces and tabs and yields no empty words: "  element\tface " gives "element" and
// "face". Callers can therefore check the shape of a header line by the word count alone.
std::vector<std::string> words_of(const std::string& line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    // Trailing blanks leave start at the end of the line, and this test drops the empty word they
    // would add.
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

bool is_integer(ply_type t) { return t != ply_type::float32 && t != ply_type::float64; }

// Goes through byte copies because a value may start at any offset in the buffer, where reading it
// directly as a T could be misaligned.
template <typename T>
T load(const unsigned char* b, bool swap) {
  unsigned char c[sizeof(T)];
  if (swap)
    for (size_t i = 0; i < sizeof(T); ++i) c[i] = b[sizeof(T) - 1 - i];
  else
    std::memcpy(c, b, sizeof(T));
  T v;
  std::memcpy(&v, c, sizeof(T));
  return v;
}

// A double holds every value of these types exactly, the 32-bit integers included, so callers can
// use one value type without loss.
double decode(ply_type t, const unsigned char* b, bool swap) {
  switch (t) {
    case ply_type::int8: return double(int8_t(b[0]));
    case ply_type::uint8: return double(b[0]);
    case ply_type::int16: return double(load<int16_t>(b, swap));
    case ply_type::uint16: return double(load<uint16_t>(b, swap));
    case ply_type::int32: return double(load<int32_t>(b, swap));
    case ply_type::uint32: return double(load<uint32_t>(b, swap));
    case ply_type::float32: return double(load<float>(b, swap));
    case ply_type::float64: return load<double>(b, swap);
  }
  return 0.0;
}

// Takes each byte as one character, so a name from the file that is not valid UTF-8 still shows up
// in the message.
wxString text(const std::string& s) { return printable_text(wxString::From8BitData(s.data(), s.size())); }

}  // namespace

// Bytes from a file, through a buffer, or from memory.
struct ply_reader::input {
  FILE* file = nullptr;
  std::vector<unsigned char> buffer;
  const unsigned char* cur = nullptr;
  const unsigned char* end = nullptr;
  // Stays 0 when a file's size cannot be found; check_counts() then has nothing to compare with.
  uint64_t size = 0;      // of the whole input, when known
  // Counts bytes handed out, not bytes fetched from the file, so after the header it is the offset
  // of the first data byte.
  uint64_t consumed = 0;  // bytes before cur
  bool read_error = false;

  ~input() {
    if (file) std::fclose(file);
  }
  // Call it only when cur == end, since it overwrites the buffer. On end of file or error it
  // leaves cur == end again, so the readers below keep reporting the end. read_error tells the two
  // cases apart.
  bool refill() {
    if (!file) return false;
    const size_t got = std::fread(buffer.data(), 1, buffer.size(), file);
    if (got == 0 && std::ferror(file)) read_error = true;
    cur = buffer.data();
    end = cur + got;
    return got > 0;
  }
  uint64_t position() const { return consumed; }
  // Bytes come back as 0 to 255, so -1 can only mean the end of the input or a read error.
  int next() {
    if (cur == end && !refill()) return -1;
    ++consumed;
    return *cur++;
  }
  // Leaves the byte in place. The ASCII reader uses it to stop at the blank after a number without
  // taking it.
  int peek() {
    if (cur == end && !refill()) return -1;
    return *cur;
  }
  // Joins pieces across refills: with 3 bytes buffered and 4 wanted, it copies 3, refills and
  // copies 1. On false, dst may be partly filled and those bytes are consumed.
  bool get(unsigned char* dst, size_t n) {
    while (n > 0) {
      if (cur == end && !refill()) return false;
      const size_t k = std::min(n, size_t(end - cur));
      std::memcpy(dst, cur, k);
      cur += k, dst += k, n -= k, consumed += k;
    }
    return true;
  }
  // Walks through the buffer instead of seeking, so it works for memory and for files that cannot
  // seek, and it notices data that end too soon.
  bool skip(uint64_t n) {
    while (n > 0) {
      if (cur == end && !refill()) return false;
      const size_t k = size_t(std::min<uint64_t>(n, uint64_t(end - cur)));
      cur += k, n -= k, consumed += k;
    }
    return true;
  }
};

// Defined here, after input, because destroying the owned input needs its complete type.
ply_reader::ply_reader() = default;
ply_reader::~ply_reader() = default;

// Keeps the first error, which is nearest the cause; later calls change nothing. It returns false
// so that a caller can report and leave in one statement.
bool ply_reader::fail(const wxString& why) {
  if (error_.empty()) error_ = "\"" + name_ + "\": " + why;
  return false;
}

bool ply_reader::open_file(const wxString& path) {
  name_ = path;
  error_.clear();
  // A surface this program saved may have a crashed save's temporaries
  // beside it.
  wxString note;
  // Must come before the file is opened, so that the bytes read are those found at the path
  // afterwards. The note is only a warning and does not stop the reading.
  if (undo_interrupted_save(path, &note)) data_report(wxLOG_Warning, note);
  in_ = std::make_unique<input>();
  wxString why;
  in_->file = fopen_regular_file(path, &why);
  if (!in_->file) return fail("cannot be opened: " + why);
  // A failed seek, as on a pipe, is no error: the size stays 0 and reading goes on from the start.
  if (::fseeko(in_->file, 0, SEEK_END) == 0) {
    const off_t size = ::ftello(in_->file);
    in_->size = size > 0 ? uint64_t(size) : 0;
    ::fseeko(in_->file, 0, SEEK_SET);
  }
  in_->buffer.resize(kFileBuffer);
  // An empty range makes the first next() fill the buffer.
  in_->cur = in_->end = in_->buffer.data();
  return read_header();
}

// The bytes are not copied: they must stay valid and unchanged until read() has finished.
bool ply_reader::open_memory(const void* data, size_t size, const wxString& name) {
  name_ = name;
  error_.clear();
  in_ = std::make_unique<input>();
  in_->cur = static_cast<const unsigned char*>(data);
  in_->end = in_->cur + size;
  in_->size = size;
  if (!data) in_->cur = in_->end = nullptr;
  return read_header();
}

// The pointer leads into elements_, so opening another input with this reader makes it invalid.
const ply_element* ply_reader::find_element(const std::string& name) const {
  for (const ply_element& e : elements_)
    if (e.name == name) return &e;
  return nullptr;
}

// Call it after a successful open, which rebuilds the callback table, and before read(). It
// returns the element's instance count, which may be 0, or -1 when the element or property is
// missing. A second call for the same property replaces the first callback.
int64_t ply_reader::set_callback(const std::string& element, const std::string& property,
                                 ply_callback cb) {
  for (size_t i = 0; i < elements_.size(); ++i) {
    if (elements_[i].name != element) continue;
    const int k = elements_[i].find_property(property);
    if (k < 0) return -1;
    callbacks_[i][size_t(k)] = std::move(cb);
    return elements_[i].count;
  }
  return -1;
}

// ---- header -------------------------------------------------------------------

bool ply_reader::read_header() {
  // Cleared first, so that read() refuses to run if this header turns out to be bad, even when an
  // earlier one was good.
  header_read_ = data_read_ = false;
  comments_.clear();
  obj_info_.clear();
  elements_.clear();
  callbacks_.clear();
  stop_reason_.clear();
  int number = 0;
  for (bool done = false; !done;) {
    std::string line;
    ++number;
    for (;;) {
      const int c = in_->next();
      if (c < 0) {
        if (number == 1) return fail("is not a PLY file: it does not begin with \"ply\".");
        if (in_->read_error) return fail("the file cannot be read.");
        return fail("the header ends without \"end_header\".");
      }
      // The newline is taken but not stored. After "end_header" this leaves the input exactly on
      // the first data byte, which binary data depend on.
      if (c == '\n') break;
      // Bounds the memory a file without line breaks can use. The test runs before the byte is
      // added, so a line can reach kMaxHeaderLine + 1 bytes.
      if (line.size() > kMaxHeaderLine) {  // one more byte may be the '\r' of "\r\n"
        if (number == 1) return fail("is not a PLY file: it does not begin with \"ply\".");
        if (line.compare(0, 8, "comment ") == 0 || line.compare(0, 9, "obj_info ") == 0)
          return fail(wxString::Format("the comment on header line %d is longer than %zu bytes.",
                                       number, kPlyMaxComment));
        return fail(wxString::Format("header line %d is longer than %zu bytes.", number,
                                     kMaxHeaderLine));
      }
      line += char(c);
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (number == 1) {
      if (line != "ply") return fail("is not a PLY file: it does not begin with \"ply\".");
      continue;
    }
    if (number == 2) {
      const std::vector<std::string> w = words_of(line);
      if (w.size() != 3 || w[0] != "format")
        return fail("the second header line is not a \"format\" line.");
      if (w[1] == "ascii")
        format_ = ply_format::ascii;
      else if (w[1] == "binary_little_endian")
        format_ = ply_format::binary_little_endian;
      else if (w[1] == "binary_big_endian")
        format_ = ply_format::binary_big_endian;
      else
        return fail(wxString::Format("unknown PLY format \"%s\".", text(w[1])));
      if (w[2] != "1.0" && w[2] != "1")
        return fail(wxString::Format("unknown PLY version \"%s\".", text(w[2])));
      continue;
    }
    // The parser sets the error and the line number is appended here, so its messages need not
    // know where they are in the file.
    if (!parse_header_line(line, done)) {
      if (error_.empty()) fail(wxString::Format("header line %d is malformed.", number));
      error_ += wxString::Format(" (header line %d)", number);
      return false;
    }
  }
  // Gives the table the shape of elements_, with an empty callback for each property;
  // set_callback() and read() index both with the same numbers.
  callbacks_.assign(elements_.size(), {});
  for (size_t i = 0; i < elements_.size(); ++i) callbacks_[i].resize(elements_[i].properties.size());
  // Comes last because it needs the complete element list and the position just after the header.
  if (!check_counts()) return false;
  header_read_ = true;
  return true;
}

// Handles the lines from the third on. done is set only by "end_header", and a property belongs to
// the element declared last.
bool ply_reader::parse_header_line(const std::string& line, bool& done) {
  // Drops the keyword and exactly one separator, so further leading blanks stay part of the text;
  // a bare keyword gives an empty text.
  auto rest_after = [&](size_t keyword) {
    return line.size() > keyword ? line.substr(keyword + 1) : std::string();
  };
  if (line.compare(0, 7, "comment") == 0 && (line.size() == 7 || line[7] == ' ' || line[7] == '\t')) {
    std::string t = rest_after(7);
    // The line loop lets one byte too many through in case it is a '\r'. When it is not, the
    // overlong text is caught here.
    if (t.size() > kPlyMaxComment)
      return fail(wxString::Format("a comment is longer than %zu bytes.", kPlyMaxComment));
    comments_.push_back(std::move(t));
    return true;
  }
  if (line.compare(0, 8, "obj_info") == 0 && (line.size() == 8 || line[8] == ' ' || line[8] == '\t')) {
    std::string t = rest_after(8);
    if (t.size() > kPlyMaxComment)
      return fail(wxString::Format("an obj_info line is longer than %zu bytes.", kPlyMaxComment));
    obj_info_.push_back(std::move(t));
    return true;
  }
  const std::vector<std::string> w = words_of(line);
  if (w.empty()) return fail("an empty header line.");
  if (w[0] == "end_header") {
    if (w.size() != 1) return fail("text after \"end_header\".");
    done = true;
    return true;
  }
  if (w[0] == "element") {
    if (w.size() != 3) return fail("an \"element\" line needs a name and a count.");
    // Lookups by name stop at the first match, so a second element of that name could never be
    // reached.
    for (const ply_element& e : elements_)
      if (e.name == w[1]) return fail(wxString::Format("element \"%s\" is declared twice.", text(w[1])));
    int64_t count = 0;
    const char* first = w[2].data();
    const char* last = first + w[2].size();
    // The whole word must be a number: "12a" stops before last, a number beyond int64_t sets ec,
    // and "-1" fails the sign test.
    const auto r = std::from_chars(first, last, count);
    if (r.ec != std::errc() || r.ptr != last || count < 0)
      return fail(wxString::Format("element \"%s\" has the count \"%s\", not a count of instances.",
                                   text(w[1]), text(w[2])));
    elements_.push_back(ply_element{w[1], count, {}});
    return true;
  }
  if (w[0] == "property") {
    if (elements_.empty()) return fail("a property comes before any element.");
    ply_element& e = elements_.back();
    ply_property p;
    // A list has five words, as in "property list uchar int vertex_indices", and a scalar three,
    // as in "property float x". Excluding "list" below keeps a cut-off list line from passing as a
    // scalar of type "list".
    if (w.size() == 5 && w[1] == "list") {
      p.is_list = true;
      if (!ply_type_from_name(w[2], p.length_type))
        return fail(wxString::Format("unknown type \"%s\".", text(w[2])));
      if (!ply_type_from_name(w[3], p.type))
        return fail(wxString::Format("unknown type \"%s\".", text(w[3])));
      // read() turns the length into a loop count, so a fractional, infinite or NaN length must be
      // impossible.
      if (!is_integer(p.length_type))
        return fail(wxString::Format("the length type of list \"%s\" is not an integer type.",
                                     text(w[4])));
      p.name = w[4];
    } else if (w.size() == 3 && w[1] != "list") {
      if (!ply_type_from_name(w[1], p.type))
        return fail(wxString::Format("unknown type \"%s\".", text(w[1])));
      p.name = w[2];
    } else {
      return fail("a malformed \"property\" line.");
    }
    if (e.find_property(p.name) >= 0)
      return fail(wxString::Format("element \"%s\" declares property \"%s\" twice.", text(e.name),
                                   text(p.name)));
    e.properties.push_back(std::move(p));
    return true;
  }
  return fail(wxString::Format("unknown keyword \"%s\".", text(w[0])));
}

// Every element's instances need some bytes: refuse counts the rest of the
// input cannot hold, so that a caller may reserve room for them.
bool ply_reader::check_counts() {
  if (in_->file && in_->size == 0) return true;  // size unknown
  const uint64_t after = in_->size >= in_->position() ? in_->size - in_->position() : 0;
  const bool ascii = format_ == ply_format::ascii;
  // Floating point because the product of a count near the int64_t limit and an instance size
  // would overflow an integer.
  long double need = 0;
  for (const ply_element& e : elements_) {
    uint64_t least = 0;  // bytes of one instance at least
    // An ASCII value takes at least a digit and a separator. In binary, a list may be empty, so
    // only its length is certain.
    for (const ply_property& p : e.properties)
      least += ascii ? 2 : ply_type_size(p.is_list ? p.length_type : p.type);
    need += static_cast<long double>(least) * static_cast<long double>(e.count);
    // The last ASCII number may end at the end of the file without a separator: "1 2 3" is 5
    // bytes, while three values count as 6.
    const long double room = static_cast<long double>(after) + (ascii ? 1 : 0);
    if (need > room)
      return fail(wxString::Format(
          "element \"%s\" announces %" PRId64 " instances, more than the %" PRIu64
          " bytes after the header can hold.",
          text(e.name), e.count, after));
  }
  return true;
}

// ---- data ---------------------------------------------------------------------

bool ply_reader::read_ascii_value(ply_type t, double& v, const ply_element& e, int64_t instance,
                                  const ply_property& p) {
  int c;
  // Line breaks count as blanks, so the values of an instance may be spread over several lines or
  // share one with the next.
  do c = in_->next();
  while (c >= 0 && blank(c));
  if (c < 0) {
    if (in_->read_error) return fail("the file cannot be read.");
    return fail(wxString::Format("the data end early, in element \"%s\", instance %" PRId64
                                 ", property \"%s\".",
                                 text(e.name), instance, text(p.name)));
  }
  char token[kMaxToken + 1];
  size_t n = 0;
  token[n++] = char(c);
  while ((c = in_->peek()) >= 0 && !blank(c)) {
    // Leaves c at the byte after the 64th, which tells the test below whether the token really
    // ended there.
    if (n == kMaxToken) break;
    token[n++] = char(in_->next());
  }
  const char* last = token + n;
  bool ok;
  // A token of exactly 64 characters followed by a blank or the end is accepted for parsing; a
  // longer one is refused, not cut.
  if (n == kMaxToken && c >= 0 && !blank(c)) {
    ok = false;
  } else if (is_integer(t)) {
    int64_t i = 0;
    // std::from_chars does not accept a leading '+', so it is stepped over; a lone "+" is kept and
    // fails to parse.
    const char* first = token + (token[0] == '+' && n > 1 ? 1 : 0);
    const auto r = std::from_chars(first, last, i);
    // The whole token must be used, so "3.0" is refused for an integer property.
    ok = r.ec == std::errc() && r.ptr == last;
    if (ok) {
      int64_t lo = 0, hi = 0;
      switch (t) {
        case ply_type::int8: lo = INT8_MIN, hi = INT8_MAX; break;
        case ply_type::uint8: lo = 0, hi = UINT8_MAX; break;
        case ply_type::int16: lo = INT16_MIN, hi = INT16_MAX; break;
        case ply_type::uint16: lo = 0, hi = UINT16_MAX; break;
        case ply_type::int32: lo = INT32_MIN, hi = INT32_MAX; break;
        default: lo = 0, hi = UINT32_MAX; break;
      }
      // Parsing in 64 bits first makes the range test exact: "300" for a uchar is refused instead
      // of wrapping to 44.
      ok = i >= lo && i <= hi;
      v = double(i);
    }
  } else {
    const char* first = token + (token[0] == '+' && n > 1 ? 1 : 0);
    const auto r = std::from_chars(first, last, v);
    ok = r.ec == std::errc() && r.ptr == last;
    // A float property holds the float nearest the text.
    if (ok && t == ply_type::float32) {
      // Infinity and NaN pass as written, but a finite number such as 1e39 is refused because a
      // float cannot hold it.
      ok = !(std::isfinite(v) && std::fabs(v) > FLT_MAX);
      if (ok) v = double(float(v));
    }
  }
  if (!ok)
    return fail(wxString::Format("element \"%s\", instance %" PRId64 ", property \"%s\": \"%s\" is "
                                 "not a valid %s.",
                                 text(e.name), instance, text(p.name),
                                 text(std::string(token, n)), ply_type_name(t)));
  return true;
}

bool ply_reader::read_binary_value(ply_type t, double& v, const ply_element& e, int64_t instance,
                                   const ply_property& p) {
  const size_t size = ply_type_size(t);
  // Swaps when the file's byte order differs from the machine's: a big-endian file on a
  // little-endian machine gives true != false.
  const bool swap = (format_ == ply_format::binary_big_endian) !=
                    (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__);
  // The usual case decodes straight from the buffer. A value cut by the buffer's end goes through
  // get(), which joins its parts in b.
  if (size_t(in_->end - in_->cur) >= size) {
    v = decode(t, in_->cur, swap);
    in_->cur += size;
    in_->consumed += size;
    return true;
  }
  unsigned char b[8];
  if (!in_->get(b, size)) {
    if (in_->read_error) return fail("the file cannot be read.");
    return fail(wxString::Format("the data end early, in element \"%s\", instance %" PRId64
                                 ", property \"%s\".",
                                 text(e.name), instance, text(p.name)));
  }
  v = decode(t, b, swap);
  return true;
}

// Visits values in file order: element, instance, property, list item. The callbacks run inside
// this loop, and one that returns false ends the reading with an error.
bool ply_reader::read() {
  if (!header_read_) return fail("the header was not read.");
  if (data_read_) return fail("the data were read already.");
  // Set before any value is read, because even a failed attempt has consumed input and cannot be
  // repeated.
  data_read_ = true;
  const bool ascii = format_ == ply_format::ascii;
  auto value = [&](ply_type t, double& v, const ply_element& e, int64_t i, const ply_property& p) {
    return ascii ? read_ascii_value(t, v, e, i, p) : read_binary_value(t, v, e, i, p);
  };
  auto stopped = [&]() {
    return fail(stop_reason_.empty() ? wxString("the reading was stopped.") : stop_reason_);
  };
  for (size_t ei = 0; ei < elements_.size(); ++ei) {
    const ply_element& e = elements_[ei];
    const std::vector<ply_callback>& cbs = callbacks_[ei];
    // One struct serves the whole element and is overwritten for each value, so a callback must
    // copy what it wants to keep.
    ply_value arg{&e, 0, nullptr, 1, 0, 0.0};
    // An element without properties holds no bytes, whatever its count.
    for (int64_t i = 0; i < e.count && !e.properties.empty(); ++i) {
      arg.instance = i;
      for (size_t pi = 0; pi < e.properties.size(); ++pi) {
        const ply_property& p = e.properties[pi];
        const ply_callback& cb = cbs[pi];
        arg.property = &p;
        double v;
        if (!p.is_list) {
          // Values without a callback are still read, since the next value starts where this one
          // ends.
          if (!value(p.type, v, e, i, p)) return false;
          if (cb) {
            arg.list_length = 1;
            arg.value_index = 0;
            arg.value = v;
            if (!cb(arg)) return stopped();
          }
          continue;
        }
        if (!value(p.length_type, v, e, i, p)) return false;
        if (v < 0)
          return fail(wxString::Format("element \"%s\", instance %" PRId64
                                       ", property \"%s\": negative list length.",
                                       text(e.name), i, text(p.name)));
        const int64_t length = int64_t(v);
        arg.list_length = length;
        // Index -1 announces the length before the items, so the receiver can make room. A list of
        // 3 gives indices -1, 0, 1, 2; an empty list gives only -1.
        if (cb) {
          arg.value_index = -1;
          arg.value = v;
          if (!cb(arg)) return stopped();
        }
        // Binary items have a fixed size and can be passed over in one step. ASCII items vary in
        // width, so they are parsed, and checked, even when nobody wants them.
        if (!cb && !ascii) {
          // Cannot overflow: the largest length, 4294967295, times 8 bytes is far below the 64-bit
          // limit.
          const uint64_t bytes = uint64_t(length) * ply_type_size(p.type);
          if (!in_->skip(bytes))
            return fail(wxString::Format("the data end early, in element \"%s\", instance %" PRId64
                                         ", property \"%s\".",
                                         text(e.name), i, text(p.name)));
          continue;
        }
        for (int64_t k = 0; k < length; ++k) {
          if (!value(p.type, v, e, i, p)) return false;
          if (cb) {
            arg.value_index = k;
            arg.value = v;
            if (!cb(arg)) return stopped();
          }
        }
      }
    }
  }
  return true;
}
