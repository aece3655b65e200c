// NRRD headers: "NRRD000x", then "key: value" lines up to an empty line.
#include <cmath>
#include <limits>

#include <wx/filename.h>

#include "medical/text_header_support.h"
#include "medical/volume_headers.h"
#include "registry/printable_text.h"

namespace {

// Turns the start of an NRRD file into the sizes, sample type, data location and geometry that the
// reader then uses to find and place slices. One pass over the lines stores each known key as it
// comes and ignores unknown ones. The choices that depend on several keys wait until the loop is
// over, because keys may come in either order. Refusals inside the parser go through one lambda,
// which puts a specific reason before the general sentence held here.
const char* const kIncomplete = "This NRRD file does not contain all the information Norvelith requires.";

// The count must match exactly. On false, out may already hold some of the values, so callers give
// up the whole header.
bool numbers(const std::string& value, size_t count, double* out) {
  const std::vector<std::string> pieces = split_any(value, "(,) ");
  if (pieces.size() != count) return false;
  for (size_t i = 0; i < count; ++i)
    if (!parse_double(pieces[i], out[i])) return false;
  return true;
}

}  // namespace

// Returns 0 without a warning for text that is not NRRD, -1 with a warning for a header that is
// refused, and 1 on success. Only after 1 is info complete.
int parse_nrrd_header(const char* text, size_t n, bool whole_file, nrrd_info_t& info,
                      wxString& warning) {
  // The reader passes the same info for one file after another, so old notes and values must go
  // first.
  info = nrrd_info_t();
  warning.clear();
  if (!text || n < 7 || std::string(text, 7) != "NRRD000") return 0;
  const text_lines_t t = split_lines(text, n);

  bool ended = false, have_sizes = false, have_origin = false, have_spacings = false,
       have_directions = false;
  double directions[9] = {};
  auto fail = [&](const wxString& specific) {
    // The reader searches for the general sentence and logs what precedes it, less the line feed,
    // as a separate message. Its own copy of the sentence must therefore match kIncomplete word
    // for word.
    warning = specific.empty() ? wxString(kIncomplete) : specific + "\n" + kIncomplete;
    return -1;
  };
  for (size_t i = 1; i < t.lines.size() && !ended; ++i) {
    const std::string& line = t.lines[i];
    // A last line without its line end is cut short, unless the file ends there.
    if (i + 1 == t.lines.size() && t.last_unterminated && !whole_file) break;
    // This must precede the colon test, or a comment without a colon would end the header.
    if (!line.empty() && line[0] == '#') continue;
    const size_t c1 = line.find(':');
    // A line without a colon, or with nothing after it, also ends the header; attached data are
    // read from the offset stored here.
    if (line.empty() || c1 == std::string::npos || c1 + 1 == line.size()) {
      ended = true;
      info.header_bytes = int64_t(t.ends[i]);
      break;
    }
    // A value stops at a second colon: "key: a: b" gives "a".
    const size_t c2 = line.find(':', c1 + 1);
    const std::string key = trim_blanks(line.substr(0, c1));
    const std::string value =
        trim_blanks(line.substr(c1 + 1, c2 == std::string::npos ? std::string::npos : c2 - c1 - 1));
    if (key == "type") {
      info.have_type = true;
      // A repeated type line must not keep the wide kind of the earlier one.
      info.wide = wide_kind::none;
      if (value == "signed short" || value == "int16" || value == "short") {
        info.bytes_per_sample = 2;
        info.is_signed = true;
      } else if (value == "unsigned short" || value == "uint16" || value == "ushort") {
        info.bytes_per_sample = 2;
        info.is_signed = false;
      } else if (value == "unsigned char" || value == "uint8" || value == "uchar") {
        info.bytes_per_sample = 1;
        info.is_signed = false;
      } else if (value == "int" || value == "signed int" || value == "int32" || value == "int32_t") {
        info.wide = wide_kind::s32;
      } else if (value == "uint" || value == "unsigned int" || value == "uint32" || value == "uint32_t") {
        info.wide = wide_kind::u32;
      } else if (value == "float") {
        info.wide = wide_kind::f32;
      } else if (value == "double") {
        info.wide = wide_kind::f64;
      } else {
        const wxString why = wxString::Format("This NRRD file holds data of type '%s', which cannot be read.\n%s",
                                              printable_text(wxString::FromUTF8(value.c_str())),
                                              kReadableSampleTypes);
        return fail(why);
      }
      if (info.wide != wide_kind::none) {
        info.bytes_per_sample = int32_t(wide_sample_bytes(info.wide));
        // The reader flips the sign bits of signed samples after wide ones are mapped to 16 bits,
        // so a wide type left signed would have its mapped values altered.
        info.is_signed = false;
      }
    } else if (key == "space") {
      if (value == "LPS" || value == "left-posterior-superior")
        info.patient_coordinates = true;
      else if (value == "scanner-xyz")
        info.patient_coordinates = false;
      else
        return fail("This NRRD file contains data in an un-supported space.\n"
                    "Currently Norvelith only supports LPS, left-posterior-superior or scanner-xyz.");
    } else if (key == "dimension") {
      long long d;
      if (!parse_long(value, d) || d != 3) return fail(wxString());
    } else if (key == "encoding") {
      if (value == "raw")
        info.gzip = false;
      else if (value == "gzip" || value == "gz")
        info.gzip = true;
      else
        return fail("This NRRD file contains data in an un-supported format.\n"
                    "Currently Norvelith only supports raw or gzip data formats.");
    } else if (key == "data file") {
      // Directories are dropped, since the reader looks for the data file beside the header.
      info.data_file = wxFileName(wxString::FromUTF8(value.c_str())).GetFullName();
      if (info.data_file.empty()) info.data_file = wxString::FromUTF8(value.c_str());
    } else if (key == "endian") {
      if (value != "little")
        return fail("This NRRD file contains big-endian data.\n"
                    "Currently Norvelith only supports little-endian data formats.");
    } else if (key == "line skip" || key == "lineskip") {
      long long v;
      if (!parse_long(value, v) || v < 0) return fail(wxString());
      info.line_skip = v;
    } else if (key == "byte skip" || key == "byteskip") {
      long long v;
      // -1 means that the data occupy the end of the file; the reader then counts back from the
      // file size.
      if (!parse_long(value, v) || v < -1) return fail(wxString());
      info.byte_skip = v;
    } else if (key == "sizes") {
      const std::vector<std::string> pieces = split_any(value, "(,) ");
      long long s[3];
      if (pieces.size() != 3) return fail(wxString());
      for (int k = 0; k < 3; ++k)
        if (!parse_long(pieces[size_t(k)], s[k])) return fail(wxString());
      for (int k = 0; k < 3; ++k)
        if (s[k] < 1 || s[k] > std::numeric_limits<int32_t>::max()) return fail(wxString());
      // Both factors are below 2^31, so the product fits 64 bits. 65536 x 32768 = 2147483648 is
      // refused by one, which keeps the pixel count that the reader returns within an int.
      if (s[0] * s[1] > std::numeric_limits<int32_t>::max()) return fail(wxString());
      info.columns = int32_t(s[0]);
      info.rows = int32_t(s[1]);
      info.frames = int32_t(s[2]);
      have_sizes = true;
    } else if (key == "space origin") {
      if (!numbers(value, 3, info.origin_mm)) return fail(wxString());
      have_origin = true;
    } else if (key == "spacings") {
      if (!numbers(value, 3, info.spacing_mm)) return fail(wxString());
      have_spacings = true;
    } else if (key == "space directions") {
      if (!numbers(value, 9, directions)) return fail(wxString());
      have_directions = true;
    }
  }
  // The end of the file ends a header as an empty line does (a detached
  // header need not have one).
  if (!ended && whole_file) {
    ended = true;
    info.header_bytes = int64_t(n);
  }
  // A header cut off before its end also fails here.
  if (!ended || !have_sizes || !info.have_type) return fail(wxString());
  // Counting back from the end needs the stored length of the data, which for gzip does not follow
  // from the sizes.
  if (info.gzip && info.byte_skip < 0)
    return fail("This NRRD file places gzip data at the end of its file (byte skip: -1).\n"
                "Currently Norvelith only supports that for raw data.");

  if (!have_origin) {
    info.notes.push_back("This NRRD file does not contain a spatial origin: presuming (0, 0, 0).");
    for (double& o : info.origin_mm) o = 0;
  }
  if (have_directions) {
    for (int k = 0; k < 3; ++k) info.direction[k] = {directions[3 * k], directions[3 * k + 1], directions[3 * k + 2]};
    if (!have_spacings) {
      // Lengths are taken before the vectors are normalised below: (0, 0, 2.5) gives spacing 2.5
      // and direction (0, 0, 1).
      for (int k = 0; k < 3; ++k) info.spacing_mm[k] = vec3_length(info.direction[k]);
    } else if (std::fabs(vec3_length(info.direction[0]) / info.spacing_mm[0] - 1) > 1e-4) {
      info.notes.push_back(
          "This NRRD file has inconsistent scales in spacing and space direction: using spacing.");
    }
    for (vec3_t& d : info.direction) d = vec3_normalise(d);
  } else {
    info.notes.push_back(
        "This NRRD file does not contain a spatial orientation: presuming alignment with data axes.");
    // Spacings given without directions are kept as they are.
    if (!have_spacings) {
      info.notes.push_back(
          "This NRRD file does not contain spacing or space direction: presuming unit spacing.");
      for (double& s : info.spacing_mm) s = 1;
    }
  }
  // Slices must lie at positions a 64-bit offset can reach.
  const int64_t slice = int64_t(info.columns) * info.rows * info.bytes_per_sample;
  // Dividing avoids forming the full product, which could reach about 2^65 with 8-byte samples.
  // The sizes check has made frames at least 1.
  if (slice > std::numeric_limits<int64_t>::max() / 4 / info.frames) return fail(wxString());
  return 1;
}
