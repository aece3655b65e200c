// The program's own DICOM parser. One element walker reads the data elements
// of a file up to Pixel Data and collects the few it needs; three entry
// points act on what it found: a scan enters the file in the series list, a
// probe writes the data set's description, a frame read decodes one frame
// and places it. Every length read from the file is checked against the
// bytes that remain before anything is read, skipped or allocated.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include <wx/file.h>
#include <wx/filefn.h>
#include <wx/log.h>

#include "data/geometry.h"
#include "medical/dicom_dictionary.h"
#include "medical/dicom_elements.h"
#include "medical/dicom_image_plan.h"
#include "medical/dicom_pixels.h"
#include "medical/dicom_utility.h"
#include "medical/reader_state.h"
#include "medical/series_decision.h"
#include "registry/printable_text.h"

namespace {

constexpr uint32_t kUndefined = kDicomUndefinedLength;
constexpr size_t kTextMax = 32768;
// Nested sequences deeper than this are taken as a damaged file.
constexpr int kMaxNesting = 64;

struct parse_error {};

namespace tag = dicom_dictionary;

// Sequences whose items are read as if their elements stood at the top
// level: the functional groups of enhanced multi-frame files and the macros
// in them that the parser needs.
bool entered(uint32_t t) {
  switch (t) {
    case tag::SharedFunctionalGroupsSequence:
    case tag::PerFrameFunctionalGroupsSequence:
    case tag::PlanePositionSequence:
    case tag::PlaneOrientationSequence:
    case tag::PixelMeasuresSequence:
    case tag::PixelValueTransformationSequence:
    case tag::Item:
      return true;
    default:
      return false;
  }
}

using element_t = dicom_element_t;

// Everything collected from one file: the elements the image decision
// reads, and those that place and describe the frames.
// The window of a file that gives none.
constexpr double kNoWindowCentre = 1000, kNoWindowWidth = 2000;

struct parsed_t : dicom_image_elements {
  bool modality_element = false;
  wxString series_uid, description;
  wxString sop_class;
  int32_t content_time = 0;
  double slice_thickness = 0;
  double slice_location = 0;
  bool has_slice_location = false;
  vec3_t position;
  bool has_position = false;
  // The frames' own places and orientations, from the per-frame functional
  // groups; a position or orientation given elsewhere in the file holds for
  // every frame that has none of its own.
  std::vector<vec3_t> positions;
  vec3_t row_dir, col_dir;
  bool has_orientation = false;
  std::vector<vec3_t> row_dirs, col_dirs;
  bool multi_frame = false;
  double spacing[2] = {0, 0};
  bool has_spacing = false;
  uint16_t padding = 0;
  bool has_padding = false;
  double centre = kNoWindowCentre, width = kNoWindowWidth;
  bool mosaic = false;  // each image holds several slices side by side
  bool directory = false;  // a DICOMDIR's Directory Record Sequence was met
  // 32 or 64 when the pixels are held as Float or Double Float Pixel Data,
  // which are not read; 0 otherwise.
  int float_pixel_bits = 0;
  wxString bad_spacing;  // a Pixel Spacing with a zero, negative or missing value
  bool empty_spacing = false;
  double grid_spacing = 0;
  // Enhanced multi-frame files give spacing and rescale in functional
  // groups, per frame or shared; the program keeps one of each per data set.
  bool enhanced = false;
  bool spacing_varies = false, rescale_varies = false;
  // The rescale is given in each frame's functional group.
  bool in_per_frame_groups = false;
};

// Where the walk found the Pixel Data element.
struct pixel_data_t {
  uint64_t offset = 0;  // first byte of the value (uncompressed data)
  uint64_t length = 0;  // value length, or the kept fragment's length
  bool encapsulated = false;
  bool words = false;  // VR OW: the value is 16-bit words in the file's byte order
};

// One item of an encapsulated pixel data sequence.
struct fragment_item_t {
  uint64_t offset = 0;  // of its item header, from the first item after the offset table
  uint64_t data = 0;    // file position of its first byte
  uint32_t length = 0;
  bool starts_frame = false;  // its bytes begin a compressed frame of a known kind
};

// A frame read's walk of one file, kept between the frame reads of a
// multi-frame file (in the read's state) so that its header is parsed and
// its fragments are indexed once, not once per frame. The file's size and
// modification time tell whether it is still the file that was walked.
struct frame_walk_t {
  wxString path;
  uint64_t size = 0;
  int64_t modified_ns = 0;
  bool fell_back = false;
  bool found = false;
  wxString failure;  // the damage the walk reported, when it failed
  dicom_syntax_t syntax;
  bool has_magic = false;
  int elements = 0;
  bool walk_ended = false;
  parsed_t v;
  pixel_data_t px;
  std::vector<fragment_item_t> items;
  std::vector<size_t> bounds;
  wxString division_problem;
};

class parser_t {
 public:
  // scanning: damage found in the walk is not reported (any file of a
  // directory may turn up in a scan).
  parser_t(const wxFileName& name, int index, bool fell_back, bool scanning, data_read_context& ctx)
      : name_(name), path_(name.GetFullPath()), index_(index), scanning_(scanning), fell_back_(fell_back),
        ctx_(ctx) {
    v_.multi_frame = fell_back;
  }

  // The three entry points, each over the one walk.
  int scan();
  int probe();
  int read_frame(int frame, uint16_t* raw, uint8_t* display, position_t* position);

 private:
  void warn(const wxString& what) const {
    wxLogWarning("%s: %s", printable_text(path_), what);
  }
  // Damage is reported only for files taken as DICOM, and not while
  // scanning a directory.
  [[noreturn]] void damaged(const wxString& what) const {
    if (!scanning_ && (has_magic_ || elements_ >= 2)) {
      warn(what);
      failure_ = what;
    }
    throw parse_error();
  }
  uint16_t u16(const uint8_t* p, bool big) const {
    return big ? uint16_t((p[0] << 8) | p[1]) : uint16_t(p[0] | (p[1] << 8));
  }
  uint32_t u32(const uint8_t* p, bool big) const {
    return big ? (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]
               : uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
  }
  // The element walker: reads the elements up to Pixel Data, collecting
  // values. False when the file has no Pixel Data or cannot be parsed.
  bool walk(bool keep_fragment, pixel_data_t& px);
  // syntax: the encoding of the elements being read, when it is not the
  // file's (inside a sequence of VR UN).
  bool read_header(element_t& e, const dicom_syntax_t* syntax = nullptr);
  void need(uint32_t length, const element_t& e) const {
    if (length != kUndefined && length > f_.remaining())
      damaged(wxString::Format("element (%04X,%04X) is longer (%u bytes) than the rest of the file "
                               "(%llu bytes); the file is truncated or damaged.",
                               e.group, e.element, length,
                               static_cast<unsigned long long>(f_.remaining())));
  }
  void skip_value(const element_t& e) {
    need(e.length, e);
    if (!f_.skip(e.length)) damaged("the file cannot be read.");
  }
  wxString read_text(const element_t& e);
  uint16_t read_us(const element_t& e);
  void skip_undefined(int depth, const dicom_syntax_t* syntax = nullptr);
  void read_encapsulated(bool keep_fragment);
  // The walk of a frame read, or the one kept from the previous frame read
  // of the same file; gather_fragment then joins the frame's fragments.
  bool walk_for_frame(pixel_data_t& px);
  void keep_walk(bool found, const pixel_data_t& px);
  void swap_walk(frame_walk_t& w, pixel_data_t& px);
  void gather_fragment();
  void read_value(const element_t& e);
  // The image decision, its calibration written to the read's description;
  // then the checks that a probe and a frame read share.
  void plan_image(const pixel_data_t& px);
  bool image_usable(const pixel_data_t& px);
  void place_frame(int frame, position_t* position);

  wxFileName name_;
  wxString path_;
  int index_;
  bool scanning_;
  bool fell_back_;
  data_read_context& ctx_;  // the read this file belongs to
  dicom_file f_;
  dicom_syntax_t syntax_;
  bool has_magic_ = false;
  int elements_ = 0;
  bool walk_ended_ = false;  // the walk read every element without finding Pixel Data
  int64_t dir_remaining_ = 0;
  parsed_t v_;
  mutable wxString failure_;  // the damage the walk reported (noted by the const damaged())
  bool walk_kept_ = false;     // this read's walk is the one kept in the read's state
  // The encapsulated pixel data's fragments, and where each frame's begin
  // (frames + 1 entries; empty when they cannot be divided into the frames).
  std::vector<fragment_item_t> items_;
  std::vector<size_t> bounds_;
  wxString division_problem_;  // why the fragments cannot be divided
  dicom_image_plan plan_;  // which pixels the file holds and how they become grey
  std::vector<uint8_t> fragment_;  // the frame's codestream, its fragments joined
  wxString fragment_problem_;      // why no codestream was kept, when it is known
};

bool parser_t::read_header(element_t& e, const dicom_syntax_t* syntax) {
  const int consumed = read_dicom_element_header(f_, syntax ? *syntax : syntax_, e);
  if (consumed == 0) return false;
  if (dir_remaining_ > 0) dir_remaining_ -= consumed;
  return true;
}

wxString parser_t::read_text(const element_t& e) {
  need(e.length, e);
  if (e.length >= kTextMax) {  // no element the parser reads is this long
    skip_value(e);
    return wxString();
  }
  std::string s(e.length, '\0');
  if (!f_.read(&s[0], e.length)) damaged("the file cannot be read.");
  const size_t end = s.find('\0');
  if (end != std::string::npos) s.resize(end);
  return wxString(s.c_str(), wxConvISO8859_1);
}

uint16_t parser_t::read_us(const element_t& e) {
  need(e.length, e);
  uint8_t b[2] = {0, 0};
  if (e.length >= 2) {
    if (!f_.read(b, 2) || !f_.skip(e.length - 2)) damaged("the file cannot be read.");
    return u16(b, syntax_.big_endian);
  }
  skip_value(e);
  return 0;
}

// Passes over the content of an element or item of undefined length up to
// its delimiter, following nested sequences and items so that a delimiter
// inside them does not end the outer one early. syntax: the content's
// encoding when it is not the file's.
void parser_t::skip_undefined(int depth, const dicom_syntax_t* syntax) {
  if (depth > kMaxNesting) damaged("sequences are nested too deeply.");
  element_t e;
  for (;;) {
    if (!read_header(e, syntax)) damaged("a sequence runs past the end of the file.");
    if (e.tag() == tag::SequenceDelimitationItem || e.tag() == tag::ItemDelimitationItem) return;
    if (dicom_unknown_sequence(e))
      skip_undefined(depth + 1, &dicom_unknown_sequence_syntax());
    else if (e.length == kUndefined)
      skip_undefined(depth + 1, syntax);
    else
      skip_value(e);
  }
}

// Whether a fragment's first bytes begin a frame: a JPEG start of image, a
// JPEG 2000 codestream (start of codestream and image size), or an RLE
// header of 1 to 15 segments whose first starts after the 64-byte header.
// None of these can occur at the start of a later fragment of the same
// frame: JPEG and JPEG 2000 data never hold these marker pairs.
bool begins_frame(const uint8_t* b, size_t n) {
  if (n >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return true;
  if (n >= 4 && b[0] == 0xFF && b[1] == 0x4F && b[2] == 0xFF && b[3] == 0x51) return true;
  if (n < 64) return false;
  auto le = [b](size_t k) {
    return uint32_t(b[k]) | (uint32_t(b[k + 1]) << 8) | (uint32_t(b[k + 2]) << 16) | (uint32_t(b[k + 3]) << 24);
  };
  const uint32_t segments = le(0);
  if (segments < 1 || segments > 15 || le(4) != 64) return false;
  for (uint32_t s = 1; s < segments; ++s)
    if (le(4 + 4 * s) <= le(4 * s)) return false;
  return true;
}

// Where each of the `frames` frames begins among the fragments: bounds[k]
// is the first fragment of frame k and bounds[frames] the number of
// fragments. A single frame is every fragment. Several frames are told
// apart by the basic offset table when it lists each frame at an item, else
// one fragment per frame when the counts agree, else by the fragments that
// begin a frame. False when none of these separates the frames.
bool frame_bounds(const std::vector<fragment_item_t>& items, const std::vector<uint32_t>& offsets,
                  int64_t frames, std::vector<size_t>& bounds) {
  const size_t n = items.size();
  bounds.clear();
  if (n == 0 || frames < 1) return false;
  if (frames == 1) {
    bounds = {0, n};
    return true;
  }
  if (offsets.size() == size_t(frames) && offsets[0] == 0) {
    for (size_t i = 0, k = 0; i < n && k < offsets.size(); ++i)
      if (items[i].offset == offsets[k]) {
        bounds.push_back(i);
        ++k;
      }
    // A table that points at items which do not begin a frame, where other
    // items do, points at the wrong items: it is not followed.
    const bool any_start = std::any_of(items.begin(), items.end(),
                                       [](const fragment_item_t& f) { return f.starts_frame; });
    const bool at_starts =
        std::all_of(bounds.begin(), bounds.end(), [&](size_t i) { return items[i].starts_frame; });
    if (bounds.size() == offsets.size() && (at_starts || !any_start)) {
      bounds.push_back(n);
      return true;
    }
    bounds.clear();
  }
  if (n == size_t(frames)) {
    for (size_t i = 0; i <= n; ++i) bounds.push_back(i);
    return true;
  }
  for (size_t i = 0; i < n; ++i)
    if (items[i].starts_frame) bounds.push_back(i);
  if (bounds.size() != size_t(frames) || bounds[0] != 0) {
    bounds.clear();
    return false;
  }
  bounds.push_back(n);
  return true;
}

// Encapsulated pixel data: the offset table, then the fragments. A frame
// read indexes the fragments and divides them into the frames.
void parser_t::read_encapsulated(bool keep_fragment) {
  element_t item;
  if (!read_header(item) || item.tag() != tag::Item || item.length == kUndefined)
    damaged("the compressed pixel data has no offset table.");
  if (!keep_fragment) {
    skip_value(item);
    skip_undefined(0);
    return;
  }
  need(item.length, item);
  std::vector<uint32_t> offsets;
  if (item.length % 4 == 0) {
    std::vector<uint8_t> table(item.length);
    if (item.length > 0 && !f_.read(table.data(), item.length)) damaged("the file cannot be read.");
    for (size_t k = 0; k + 4 <= table.size(); k += 4) offsets.push_back(u32(&table[k], syntax_.big_endian));
  } else {
    skip_value(item);
  }
  items_.clear();
  const uint64_t first_item = f_.pos();
  for (;;) {
    const uint64_t at = f_.pos();
    if (!read_header(item)) damaged("the compressed pixel data run past the end of the file.");
    if (item.tag() == tag::SequenceDelimitationItem) break;
    if (item.tag() != tag::Item || item.length == kUndefined)
      damaged(wxString::Format("the compressed pixel data hold an element (%04X,%04X) where a "
                               "fragment should be.", item.group, item.element));
    need(item.length, item);
    fragment_item_t frag;
    frag.offset = at - first_item;
    frag.data = f_.pos();
    frag.length = item.length;
    uint8_t head[64];
    const uint32_t peek = std::min<uint32_t>(item.length, sizeof head);
    if (!f_.read(head, peek) || !f_.skip(item.length - peek)) damaged("the file cannot be read.");
    frag.starts_frame = begins_frame(head, peek);
    items_.push_back(frag);
  }
  const int64_t frames = v_.multi_frame ? v_.frames : 1;
  if (!frame_bounds(items_, offsets, frames, bounds_))
    division_problem_ = wxString::Format(
        "the %lld fragments of the compressed pixel data cannot be divided into the %lld frames "
        "the file announces.", static_cast<long long>(items_.size()), static_cast<long long>(frames));
}

// Joins the fragments of the frame being read into one codestream.
void parser_t::gather_fragment() {
  fragment_.clear();
  fragment_problem_.clear();
  const int64_t frames = v_.multi_frame ? v_.frames : 1;
  const int64_t index = v_.multi_frame ? index_ : 0;
  if (index < 0 || index >= frames) return;
  if (bounds_.size() != size_t(frames) + 1) {
    fragment_problem_ = division_problem_;
    return;
  }
  const size_t first = bounds_[size_t(index)], last = bounds_[size_t(index) + 1];
  uint64_t total = 0;
  for (size_t i = first; i < last; ++i) total += items_[i].length;
  if (total > 0x7FFFFFFF) damaged("a compressed frame of more than 2 GB is not read.");
  try {
    fragment_.resize(size_t(total));
  } catch (const std::bad_alloc&) {
    damaged("there is not enough memory for the compressed frame.");
  }
  uint8_t* out = fragment_.data();
  for (size_t i = first; i < last; ++i) {
    if (!f_.seek(items_[i].data) || !f_.read(out, items_[i].length)) damaged("the file cannot be read.");
    out += items_[i].length;
  }
}

// Exchanges the walk's outcome with a kept one: the frame reads of one file
// take turns with the one outcome, which is not copied.
void parser_t::swap_walk(frame_walk_t& w, pixel_data_t& px) {
  std::swap(syntax_, w.syntax);
  std::swap(has_magic_, w.has_magic);
  std::swap(elements_, w.elements);
  std::swap(walk_ended_, w.walk_ended);
  std::swap(v_, w.v);
  std::swap(px, w.px);
  std::swap(failure_, w.failure);
  items_.swap(w.items);
  bounds_.swap(w.bounds);
  std::swap(division_problem_, w.division_problem);
}

bool parser_t::walk_for_frame(pixel_data_t& px) {
  if (!f_.open(path_, nullptr, ctx_.held_file.get())) return false;
  auto kept = std::static_pointer_cast<frame_walk_t>(ctx_.state.dicom_frame_walk);
  if (kept && kept->path == path_ && kept->size == f_.size() && kept->modified_ns == f_.modified_ns() &&
      kept->fell_back == fell_back_) {
    swap_walk(*kept, px);
    walk_kept_ = true;
    if (!kept->found && !failure_.empty()) warn(failure_);
    return kept->found;
  }
  ctx_.state.dicom_frame_walk.reset();
  kept = std::make_shared<frame_walk_t>();
  kept->path = path_;
  kept->size = f_.size();
  kept->modified_ns = f_.modified_ns();
  kept->fell_back = fell_back_;
  kept->found = walk(true, px);
  // The kept walk holds what this read found and takes it back at its end.
  ctx_.state.dicom_frame_walk = kept;
  walk_kept_ = true;
  return kept->found;
}

// The value of an element of defined length at the top level (or inside an
// entered sequence): read when the parser needs it, else skipped.
void parser_t::read_value(const element_t& e) {
  switch (e.tag()) {
    case tag::TransferSyntaxUID:
      syntax_.set_from_uid(read_text(e));
      if (syntax_.deflated) damaged("This DICOM file is deflated, which Norvelith does not read.");
      return;
    case tag::DirectoryRecordSequence:
      dir_remaining_ = e.length;
      skip_value(e);
      return;
    case tag::ContentTime: {
      const wxString t = read_text(e).Trim(false);
      long long n = 0;
      for (size_t i = 0; i < t.length() && i < 9 && t[i] >= '0' && t[i] <= '9'; ++i)
        n = n * 10 + (t[i].GetValue() - '0');
      v_.content_time = int32_t(n);
      return;
    }
    case tag::MediaStorageSOPClassUID:
    case tag::SOPClassUID:
      v_.sop_class = read_text(e).Trim(true).Trim(false);
      return;
    case tag::Modality:
      v_.modality = read_text(e).Trim(true).Trim(false);
      v_.modality_element = true;
      return;
    case tag::SeriesDescription: v_.description = read_text(e).Trim(true); return;
    case tag::SliceThickness: dicom_decimals(read_text(e), &v_.slice_thickness, 1); return;
    case tag::SeriesInstanceUID: v_.series_uid = read_text(e).Trim(true).Trim(false); return;
    case tag::PatientOrientation: {
      const wxString t = read_text(e);
      if (!v_.has_orientation && t.length() >= 2) {
        const int sep = t.Find('\\');
        auto dir = [](wxUniChar c, vec3_t& d) {
          switch (char(c.GetValue())) {
            case 'L': d = {1, 0, 0}; return true;
            case 'R': d = {-1, 0, 0}; return true;
            case 'P': d = {0, 1, 0}; return true;
            case 'A': d = {0, -1, 0}; return true;
            case 'H': d = {0, 0, 1}; return true;
            case 'F': d = {0, 0, -1}; return true;
            default: return false;
          }
        };
        v_.has_orientation = sep >= 0 && size_t(sep) + 1 < t.length() && dir(t[0], v_.row_dir) &&
                             dir(t[size_t(sep) + 1], v_.col_dir);
      }
      return;
    }
    case tag::ImagePositionPatient: {
      double p[3] = {0, 0, 0};
      if (dicom_decimals(read_text(e), p, 3) < 3) return;  // empty or incomplete: no position
      v_.position = {p[0], p[1], p[2]};
      if (v_.in_per_frame_groups) v_.positions.push_back(v_.position);
      v_.has_position = true;
      return;
    }
    case tag::ImageOrientationPatient: {
      double d[6] = {0, 0, 0, 0, 0, 0};
      if (dicom_decimals(read_text(e), d, 6) < 6) return;  // empty or incomplete: no orientation
      v_.row_dir = {d[0], d[1], d[2]};
      v_.col_dir = {d[3], d[4], d[5]};
      if (v_.in_per_frame_groups) {
        v_.row_dirs.push_back(v_.row_dir);
        v_.col_dirs.push_back(v_.col_dir);
      }
      v_.has_orientation = true;
      return;
    }
    case tag::SliceLocation:
      if (dicom_decimals(read_text(e), &v_.slice_location, 1) == 1) v_.has_slice_location = true;
      return;
    case tag::SamplesPerPixel: v_.samples = read_us(e); return;
    case tag::PhotometricInterpretation:
      v_.photometric = read_text(e).Trim(true).Trim(false).Upper();
      return;
    case tag::PlanarConfiguration: v_.planar = read_us(e) != 0; return;
    case tag::RedPaletteDescriptor:
    case tag::GreenPaletteDescriptor:
    case tag::BluePaletteDescriptor: {
      const size_t c = e.tag() == tag::RedPaletteDescriptor     ? 0
                       : e.tag() == tag::GreenPaletteDescriptor ? 1
                                                                : 2;
      need(e.length, e);
      uint8_t b[6] = {0, 0, 0, 0, 0, 0};
      const uint32_t n = std::min<uint32_t>(e.length, 6);
      if (!f_.read(b, n) || !f_.skip(e.length - n)) damaged("the file cannot be read.");
      for (size_t k = 0; k < 3; ++k) v_.palette_descriptor[c][k] = u16(b + 2 * k, syntax_.big_endian);
      v_.has_palette_descriptor[c] = n == 6;
      return;
    }
    case tag::RedPaletteData:
    case tag::GreenPaletteData:
    case tag::BluePaletteData: {
      const size_t c = e.tag() == tag::RedPaletteData ? 0 : e.tag() == tag::GreenPaletteData ? 1 : 2;
      need(e.length, e);
      // At most 65536 entries of 16 bits.
      if (e.length > 2 * 65536) {
        skip_value(e);
        return;
      }
      v_.palette_data[c].resize(e.length);
      if (e.length > 0 && !f_.read(v_.palette_data[c].data(), e.length)) damaged("the file cannot be read.");
      v_.has_palette_data[c] = true;
      return;
    }
    case tag::SegmentedRedPaletteData:
      v_.segmented_palette = true;
      skip_value(e);
      return;
    case tag::NumberOfFrames: {
      double n = 1;
      dicom_decimals(read_text(e), &n, 1);
      v_.frames = n >= 1 && n < 2147483647.0 ? int64_t(n) : (n < 1 ? 0 : 2147483647);
      if (v_.frames > 1) v_.multi_frame = true;
      return;
    }
    case tag::Rows: v_.rows = read_us(e); return;
    case tag::Columns: v_.columns = read_us(e); return;
    case tag::PixelSpacing: {
      double d[2] = {0, 0};
      const wxString text = read_text(e);
      const int n = dicom_decimals(text, d, 2);
      if (n == 0) {
        v_.empty_spacing = true;
        return;
      }
      if (n < 2 || !(d[0] > 0) || !(d[1] > 0)) {
        v_.bad_spacing = text.Strip(wxString::both);
        return;
      }
      if (v_.has_spacing && (d[0] != v_.spacing[0] || d[1] != v_.spacing[1])) v_.spacing_varies = true;
      v_.spacing[0] = d[0];
      v_.spacing[1] = d[1];
      v_.has_spacing = true;
      return;
    }
    case tag::BitsAllocated: v_.bits = read_us(e); return;
    case tag::PixelRepresentation: v_.is_signed = read_us(e) != 0; return;
    case tag::PixelPaddingValue:
      v_.padding = read_us(e);
      v_.has_padding = true;
      return;
    case tag::WindowCenter: dicom_decimals(read_text(e), &v_.centre, 1); return;
    case tag::WindowWidth: {
      // A width under 1 (0 is common) is no window, which DICOM does not
      // allow: the file is shown as one without a window would be.
      double width = v_.width;
      if (dicom_decimals(read_text(e), &width, 1) == 0) return;
      if (width >= 1.0) {
        v_.width = width;
      } else {
        v_.centre = kNoWindowCentre;
        v_.width = kNoWindowWidth;
      }
      return;
    }
    case tag::RescaleIntercept:
    case tag::RescaleSlope: {
      double& value = e.tag() == tag::RescaleIntercept ? v_.intercept : v_.slope;
      double d = value;
      if (dicom_decimals(read_text(e), &d, 1) == 0) return;  // empty: absent
      // A second value that differs (another frame's, in an enhanced file).
      if (d != value && (e.tag() == tag::RescaleIntercept ? v_.has_intercept : v_.has_slope))
        v_.rescale_varies = true;
      value = d;
      if (v_.in_per_frame_groups)
        (e.tag() == tag::RescaleIntercept ? v_.frame_intercepts : v_.frame_slopes).push_back(d);
      (e.tag() == tag::RescaleIntercept ? v_.has_intercept : v_.has_slope) = true;
      v_.has_rescale = true;
      return;
    }
    case tag::DoseUnits:
      v_.dose_units = read_text(e).Trim(true).Trim(false);
      if (v_.centre == kNoWindowCentre && v_.width == kNoWindowWidth) {
        v_.centre = 37.5;
        v_.width = 75;
      }
      return;
    case tag::GridFrameOffsetVector: {
      double g[2] = {0, 0};
      if (dicom_decimals(read_text(e), g, 2) == 2) v_.grid_spacing = g[1] - g[0];
      return;
    }
    case tag::DoseGridScaling:
      if (dicom_decimals(read_text(e), &v_.dose_scaling, 1) == 1) v_.has_dose_scaling = true;
      return;
    case tag::ImageType:
      if (read_text(e).Upper().Contains("MOSAIC")) v_.mosaic = true;
      return;
    case tag::ModalityLUTSequence:
      if (e.length > 0) v_.has_modality_lut = true;
      skip_value(e);
      return;
    case tag::FloatPixelData:
    case tag::DoubleFloatPixelData:
      v_.float_pixel_bits = e.tag() == tag::FloatPixelData ? 32 : 64;
      skip_value(e);
      return;
    default:
      skip_value(e);
  }
}

bool starts_with(const wxString& s, const char* prefix) { return s.StartsWith(prefix); }

// The SOP Class of a DICOMDIR (Media Storage Directory Storage).
const char* const kMediaStorageDirectory = "1.2.840.10008.1.3.10";

// Segmentations and structure sets hold objects, not image data, whatever
// their pixel data look like.
bool holds_objects(const parsed_t& v) {
  return starts_with(v.modality, "SEG") || starts_with(v.modality, "RTSTRUCT") ||
         v.sop_class == "1.2.840.10008.5.1.4.1.1.66.4" || v.sop_class == "1.2.840.10008.5.1.4.1.1.481.3";
}

void parser_t::plan_image(const pixel_data_t& px) {
  dicom_pixel_storage storage;
  storage.encapsulated = px.encapsulated;
  storage.words = px.words;
  storage.syntax = syntax_;
  plan_ = plan_dicom_image(v_, storage, index_);
  v_.modality = plan_.modality;
  ctx_.description.file_rescale = plan_.calibration;
  ctx_.description.source_type = plan_.modality;
  ctx_.description.value_units = plan_.value_units;
}

int parser_t::scan() {
  pixel_data_t px;
  if (!walk(false, px)) return 0;
  plan_image(px);
  if (v_.columns < 1 || v_.rows < 1 || int64_t(v_.columns) * v_.rows > 0x7FFFFFFF) return 0;
  if (holds_objects(v_)) return 0;
  data_series_t s;
  s.file = name_;
  s.series_uid = v_.series_uid;
  s.description = v_.description;
  s.is_dicom = true;
  s.multi_frame = v_.multi_frame;
  s.frame_count = v_.multi_frame ? int(v_.frames) : 1;
  s.first_index = index_;
  s.width = v_.columns;
  s.height = v_.rows;
  s.pixel_spacing_x = v_.has_spacing ? v_.spacing[0] : 0;
  s.pixel_spacing_y = v_.has_spacing ? v_.spacing[1] : 0;
  ctx_.description.series_list.push_back(s);
  return v_.columns * v_.rows;
}

void fill_first_values(const parsed_t& v, data_reader_state_t& st) {
  if (st.first_series_uid.empty()) st.first_series_uid = v.series_uid;
  if (st.first_frame_pixels == 0) st.first_frame_pixels = int64_t(v.columns) * v.rows;
  if (v.has_spacing && (st.first_pixel_spacing[0] == 0 || st.first_pixel_spacing[1] == 0)) {
    st.first_pixel_spacing[0] = v.spacing[0];
    st.first_pixel_spacing[1] = v.spacing[1];
  }
}

int parser_t::probe() {
  pixel_data_t px;
  const bool found = walk(false, px);
  // Before the size checks, which a segmentation's 1-bit frames fail; a
  // structure set has no pixel data at all.
  if ((found || walk_ended_) && holds_objects(v_)) {
    warn("This is an RTSTRUCT or SEG DICOM file: try loading this using `Import from data files'.");
    return 0;
  }
  if (!found && walk_ended_ && (v_.directory || v_.sop_class == kMediaStorageDirectory)) {
    warn(wxString::Format("This file is a DICOMDIR: the index of the DICOM files in its folder, which "
                          "holds no image itself. Open its folder '%s' instead.",
                          printable_text(name_.GetPath(wxPATH_GET_VOLUME))));
    return 0;
  }
  if (!found && walk_ended_ && v_.float_pixel_bits != 0) {
    warn(v_.float_pixel_bits == 64
             ? "This DICOM file holds its pixels as 64-bit floating-point values (Double Float Pixel "
               "Data, 7FE0,0009), which Norvelith does not read."
             : "This DICOM file holds its pixels as 32-bit floating-point values (Float Pixel Data, "
               "7FE0,0008), which Norvelith does not read.");
    return 0;
  }
  if (!found || !image_usable(px)) return 0;
  if (v_.empty_spacing && !v_.has_spacing)
    warn("Pixel Spacing (0028,0030) is empty: the pixels are taken as 0.1 mm square.");
  if (v_.has_modality_lut && !v_.has_rescale && !v_.has_dose_scaling)
    warn("this file maps its stored values through a Modality LUT Sequence (0028,3000), which "
         "Norvelith does not apply: the stored values are kept, in unknown units.");
  ctx_.description.mosaic = v_.mosaic;
  fill_first_values(v_, ctx_.state);
  write_pending_bool(L"RES_BUF_DICOM", true);
  write_pending_long(L"RES_BUF_WIDTH", v_.columns);
  write_pending_long(L"RES_BUF_HEIGHT", v_.rows);
  write_pending_bool(L"RES_POS_REC", v_.has_position || v_.has_slice_location);
  write_pending_flag_string(L"RES_BIN_IM_FILENAME", path_);
  // Pixel Spacing gives the spacing between rows (the pixel height) first.
  write_pending_double(L"RES_XSCALE", v_.has_spacing ? v_.spacing[1] / 10 : 0.01);
  write_pending_double(L"RES_YSCALE", v_.has_spacing ? v_.spacing[0] / 10 : 0.01);
  for (const wchar_t* r : {L"RES_XTRANS", L"RES_YTRANS", L"RES_ZTRANS", L"RES_AZIMUTH",
                           L"RES_ELEVATION", L"RES_ROLL"})
    write_pending_double(r, 0.0);
  write_pending_double(L"RES_DICOM_WIN_CENTRE", v_.centre);
  write_pending_double(L"RES_DICOM_WIN_WIDTH", v_.width);
  write_pending_double(L"RES_DICOM_HUM", ctx_.description.file_rescale.slope);
  write_pending_double(L"RES_DICOM_HUB", ctx_.description.file_rescale.intercept);
  write_pending_string(L"RES_DICOM_UNITS", ctx_.description.value_units);
  if (v_.multi_frame) write_pending_long(L"RES_BUF_FRAMES", int32_t(v_.frames));
  return v_.columns * v_.rows;
}

void parser_t::place_frame(int frame, position_t* position) {
  frame_file_info_t& info = ctx_.description.frame_file_info;
  const bool have_slot = info.ensure(frame);
  position_t loc;
  if (v_.has_position) {
    const size_t i = size_t(std::max(0, index_));
    vec3_t p = !v_.multi_frame || v_.positions.empty()
                   ? v_.position
                   : (i < v_.positions.size() ? v_.positions[i] : v_.positions[0]);
    vec3_t row{1, 0, 0}, col{0, 1, 0};
    if (!v_.has_orientation) {
      p.z = -p.z;
    } else if (v_.multi_frame && i < v_.row_dirs.size()) {
      row = v_.row_dirs[i];
      col = v_.col_dirs[i];
    } else if (!v_.row_dirs.empty() && v_.multi_frame) {
      row = v_.row_dirs[0];
      col = v_.col_dirs[0];
    } else {
      row = v_.row_dir;
      col = v_.col_dir;
    }
    matrix4_t m;
    matrix4_identity(m);
    matrix4_set_translation(m, vec3_scalar_mul(0.1, p));
    matrix4_set_x_axis(m, row);
    matrix4_set_y_axis(m, col);
    matrix4_set_z_axis(m, vec3_cross(row, col));
    if (v_.multi_frame && v_.positions.size() < i + 1) {
      const double step = v_.grid_spacing != 0 ? v_.grid_spacing : v_.slice_thickness;
      vec3_t t = matrix4_get_translation(m);
      t += vec3_scalar_mul(step / 10 * double(index_), matrix4_get_z_axis(m));
      matrix4_set_translation(m, t);
    }
    double x, y, z, az, el, ro;
    matrix4_to_position(m, x, y, z, az, el, ro);
    loc = {float(x), float(y), float(z), float(az), float(el), float(ro)};
    ctx_.description.locations_from_file = true;
    ctx_.description.patient_coordinates = true;
  } else if (v_.has_slice_location) {
    loc = {0, 0, float(-v_.slice_location / 10), 0, 0, 0};
    ctx_.description.locations_from_file = true;
  } else {
    ctx_.description.locations_from_file = false;
    return;
  }
  if (have_slot) info.location[size_t(frame)] = loc;
  if (position) *position = loc;
}

int parser_t::read_frame(int frame, uint16_t* raw, uint8_t* display, position_t* position) {
  pixel_data_t px;
  const bool found = walk_for_frame(px);
  // The walk's outcome goes back to be kept for the next frame, however
  // this read ends.
  struct give_back_t {
    parser_t& p;
    pixel_data_t& px;
    ~give_back_t() {
      if (!p.walk_kept_) return;
      if (auto kept = std::static_pointer_cast<frame_walk_t>(p.ctx_.state.dicom_frame_walk)) p.swap_walk(*kept, px);
    }
  } give_back{*this, px};
  // A file of a series of single-frame files that belongs to the series but
  // cannot be read is damage to the series, as a frame of a multi-frame file
  // is to the file: the series is refused, naming the file, rather than
  // loaded with a slice missing.
  const bool series_file = !v_.multi_frame && !ctx_.state.multi_frame_file &&
                           pending_long(L"RES_BUF_FRAMES", 1) > 1 &&
                           v_.series_uid == ctx_.state.first_series_uid;
  auto series_damaged = [&](const wxString& why) {
    ctx_.state.data_damaged = true;
    warn(unreadable_slice_cause(why));
    return 0;
  };
  // The probe has said why a segmentation or structure set is not read.
  if (!found) return series_file && !failure_.empty() ? series_damaged(failure_) : 0;
  if (holds_objects(v_)) return 0;
  if (!image_usable(px)) return series_file ? series_damaged("it is not an image that Norvelith reads.") : 0;
  const uint64_t data_offset = px.offset, data_length = px.length;
  const bool encapsulated = px.encapsulated;
  data_reader_state_t& st = ctx_.state;
  fill_first_values(v_, ctx_.state);
  const int64_t pixels = int64_t(v_.columns) * v_.rows;
  if (v_.series_uid != st.first_series_uid || pixels != st.first_frame_pixels) return 0;
  // The caller's buffers hold frames of the data set's size.
  const int32_t want_w = pending_long(L"RES_BUF_WIDTH", v_.columns);
  const int32_t want_h = pending_long(L"RES_BUF_HEIGHT", v_.rows);
  if (want_w != v_.columns || want_h != v_.rows) return 0;
  frame_file_info_t& info = ctx_.description.frame_file_info;
  if (info.ensure(frame)) {
    // Pixel Spacing lists the row spacing (along y) first.
    info.pixel_size_x[size_t(frame)] = v_.has_spacing ? v_.spacing[1] : 0;
    info.pixel_size_y[size_t(frame)] = v_.has_spacing ? v_.spacing[0] : 0;
  }
  if (v_.has_spacing && (v_.spacing[0] != st.first_pixel_spacing[0] ||
                         v_.spacing[1] != st.first_pixel_spacing[1]))
    return 0;

  if (!plan_.bits_refusal.empty()) {
    if (series_file) return series_damaged(plan_.bits_refusal);
    warn(plan_.bits_refusal);
    return 0;
  }
  if (v_.multi_frame && (index_ < 0 || index_ >= v_.frames)) {
    warn(wxString::Format("the file holds %lld frames; frame %d is not among them.",
                          static_cast<long long>(v_.frames), index_));
    return 0;
  }
  const pixel_format_t& fmt = plan_.format;
  const colour_kind colour = fmt.colour;
  frame_samples_t samples;
  // A frame of a multi-frame file that cannot be read makes the file
  // damaged: the data set would otherwise be kept with frames missing.
  auto frame_fails = [&](const wxString& why, bool names_frame = false) {
    if (v_.frames > 1 && names_frame) {
      ctx_.state.data_damaged = true;
      warn(why + " The file is not loaded.");
    } else if (v_.frames > 1) {
      ctx_.state.data_damaged = true;
      warn(wxString::Format("frame %d of the %lld in this file cannot be read, so the file is not "
                            "loaded: %s", index_, static_cast<long long>(v_.frames), why));
    } else if (series_file) {
      series_damaged(why);
    } else {
      warn(why);
    }
    return 0;
  };
  if (encapsulated) {
    if (!plan_.codec_refusal.empty()) return frame_fails(plan_.codec_refusal);
    try {
      gather_fragment();
    } catch (const parse_error&) {
      return 0;
    }
    if (fragment_.empty() && !fragment_problem_.empty()) return frame_fails(fragment_problem_);
    // Fragments that hold no bytes are a frame cut away, not a format.
    if (fragment_.empty())
      return frame_fails(wxString::Format("frame %d's compressed data are empty (its fragments hold no "
                                          "bytes), so the file is damaged.",
                                          v_.multi_frame ? index_ : 0),
                         true);
    wxString why;
    const bool decoded = decode_fragment(fragment_.data(), fragment_.size(), fmt, samples, &why);
    // Colour that only a JPEG or JPEG 2000 decoder converts, decoded by another.
    const bool converted = samples.kind == frame_samples_t::image_bytes ||
                           (samples.kind == frame_samples_t::integers && samples.int_samples == 3);
    if (decoded && plan_.decoder_converts && !converted)
      return frame_fails(wxString::Format("Photometric Interpretation (0028,0004) is \"%s\", which Norvelith "
                                          "reads only in baseline JPEG and JPEG 2000 data.",
                                          printable_text(v_.photometric)));
    if (!decoded) {
      if (!samples.damage.empty())
        return frame_fails(wxString::Format("frame %d's compressed data end early or are damaged (%s).",
                                            v_.multi_frame ? index_ : 0, samples.damage),
                           true);
      if (!why.empty()) return frame_fails(why);
      return frame_fails(
          "This DICOM file contains compressed data, but in an unsupported format.\nNorvelith "
          "reads lossless and baseline JPEG, JPEG 2000 and RLE of 8-bit samples.");
    }
    if (!samples.notice.empty()) warn(samples.notice);
  } else {
    const uint64_t spp = v_.samples == 3 ? 3 : 1;
    const uint64_t frame_bytes = colour == colour_kind::ybr_full_422
                                     ? uncompressed_frame_bytes(fmt)
                                     : uint64_t(pixels) * uint64_t(v_.bits / 8) * uint64_t(v_.samples);
    const uint64_t read_bytes = colour == colour_kind::ybr_full_422
                                    ? frame_bytes
                                    : uint64_t(pixels) * uint64_t(v_.bits / 8) * spp;
    if (data_length < frame_bytes)
      return frame_fails("This DICOM file contains un-compressed data which is not consistent with the given "
                         "width, height, samples and bits.");
    const uint64_t first = v_.multi_frame ? uint64_t(index_) * frame_bytes : 0;
    if (first + frame_bytes > data_length || data_offset + first + read_bytes > f_.size())
      return frame_fails(wxString::Format("the pixel data end before frame %d.", index_), true);
    // 8-bit samples in OW words of a big-endian file lie swapped in pairs:
    // the whole words that hold the frame are read and put back in order.
    const bool swapped = plan_.swap_words;
    const uint64_t lead = swapped ? first % 2 : 0;
    const uint64_t span = swapped ? (lead + read_bytes + 1) / 2 * 2 : read_bytes;
    if (data_offset + first - lead + span > f_.size())
      return frame_fails(wxString::Format("the pixel data end before frame %d.", index_), true);
    // Grey samples are read straight into the caller's buffer with one read
    // and converted in place; colour goes through a copy of the file's bytes.
    const bool direct = spp == 1 && colour != colour_kind::palette && !swapped;
    void* dst = nullptr;
    if (direct) {
      dst = v_.bits == 16 ? static_cast<void*>(raw) : static_cast<void*>(display);
    } else {
      try {
        samples.byte_data.resize(span);
      } catch (const std::bad_alloc&) {
        warn("there is not enough memory for the frame.");
        return 0;
      }
      dst = samples.byte_data.data();
    }
    if (!dst || !f_.seek(data_offset + first - lead) || !f_.read(dst, span))
      return frame_fails(wxString::Format("frame %d cannot be read whole.", index_), true);
    if (swapped) {
      std::vector<uint8_t>& b = samples.byte_data;
      for (size_t k = 0; k + 1 < b.size(); k += 2) std::swap(b[k], b[k + 1]);
      b.erase(b.begin(), b.begin() + ptrdiff_t(lead));
      b.resize(size_t(read_bytes));
    }
    samples.kind = direct ? frame_samples_t::in_place : frame_samples_t::file_bytes;
  }

  ctx_.description.data_16bit = true;
  ctx_.description.mosaic = v_.mosaic;
  ctx_.description.slice_thickness = v_.slice_thickness / 10;
  ctx_.description.padding_value = 0;
  if (info.ensure(frame)) info.content_time[size_t(frame)] = v_.content_time;
  ctx_.description.patient_coordinates = false;
  place_frame(frame, position);

  ctx_.description.data_8bit = v_.bits == 8;
  store_samples(samples, fmt, raw, display);
  if (v_.bits == 16) {
    uint16_t pad = 0;
    const size_t w = size_t(v_.columns), h = size_t(v_.rows);
    if (v_.has_padding) {
      pad = v_.is_signed ? uint16_t(v_.padding + 32768) : v_.padding;
    } else {
      const uint16_t c0 = raw[0], c1 = raw[w - 1], c2 = raw[(h - 1) * w], c3 = raw[h * w - 1];
      if (c0 == c1 && c1 == c2 && c2 == c3) pad = c0;
    }
    const file_rescale_t r = ctx_.description.file_rescale;
    if (pad != 0 && starts_with(v_.modality, "CT") && r.slope != 0 &&
        r.slope * pad + r.intercept > -1000) {
      const double nv = std::trunc((-1000 - r.intercept) / r.slope);
      const uint16_t replacement = uint16_t(int64_t(std::max(-1e9, std::min(1e9, nv))) & 0xFFFF);
      for (size_t i = 0; i < w * h; ++i)
        if (raw[i] == pad) raw[i] = replacement;
      pad = replacement;
    }
    ctx_.description.padding_value = pad;
  }
  return int(pixels);
}

bool parser_t::walk(bool keep_fragment, pixel_data_t& px) {
  if (!f_.open(path_, nullptr, ctx_.held_file.get())) return false;
  try {
    has_magic_ = skip_dicom_preamble(f_);  // parsing starts after the preamble, or at byte 0
    element_t e;
    for (; read_header(e); ++elements_) {
      const uint32_t t = e.tag();
      if (t == tag::SharedFunctionalGroupsSequence || t == tag::PerFrameFunctionalGroupsSequence)
        v_.enhanced = true;
      if (t == tag::PerFrameFunctionalGroupsSequence) v_.in_per_frame_groups = true;
      if (t == tag::DirectoryRecordSequence) v_.directory = true;
      if (e.length == kUndefined) {
        if (t == tag::PixelData) {
          read_encapsulated(keep_fragment);
          px.length = 0;  // the frames' codestreams are joined from the fragments when read
          px.encapsulated = true;
          return true;
        }
        if (dicom_unknown_sequence(e)) {
          skip_undefined(0, &dicom_unknown_sequence_syntax());
        } else if (!entered(t)) {
          const uint64_t start = f_.pos();
          skip_undefined(0);
          // More than the delimiter: the sequence holds an item.
          if (t == tag::ModalityLUTSequence && f_.pos() - start > 8) v_.has_modality_lut = true;
        }
        continue;
      }
      if (dir_remaining_ > 0) {
        // The records of a DICOMDIR are passed over.
        if (t != tag::Item) {
          skip_value(e);
          dir_remaining_ -= e.length;
        }
        continue;
      }
      if (entered(t)) continue;
      if (t == tag::PixelData) {
        need(e.length, e);
        px.offset = f_.pos();
        px.length = e.length;
        px.words = e.explicit_vr && e.vr[0] == 'O' && e.vr[1] == 'W';
        return true;
      }
      read_value(e);
    }
    walk_ended_ = true;
  } catch (const parse_error&) {
    return false;
  }
  return false;
}

bool parser_t::image_usable(const pixel_data_t& px) {
  plan_image(px);
  if (!plan_.refusal.empty()) {
    warn(plan_.refusal);
    return false;
  }
  if (!v_.bad_spacing.empty()) {
    warn(wxString::Format("Pixel Spacing (0028,0030) is \"%s\": a pixel spacing needs two values "
                          "above zero, so the file is damaged and is not read.",
                          printable_text(v_.bad_spacing)));
    return false;
  }
  if (v_.columns < 1 || v_.rows < 1) {
    warn("the image has no rows or columns.");
    return false;
  }
  // Rows and Columns are 16-bit each; their product must still count pixels
  // in the 32 bits that frame sizes are kept in.
  if (int64_t(v_.columns) * v_.rows > 0x7FFFFFFF) {
    warn(wxString::Format("an image of %d x %d pixels is too large.", v_.columns, v_.rows));
    return false;
  }
  if (v_.frames < 1 || (v_.multi_frame && !px.encapsulated && v_.bits > 0 &&
                        uint64_t(v_.frames) > px.length / std::max<uint64_t>(1, uint64_t(v_.columns) * v_.rows))) {
    warn(wxString::Format("the pixel data cannot hold the %lld frames the file announces.",
                          static_cast<long long>(v_.frames)));
    return false;
  }
  if (px.encapsulated && uint64_t(v_.frames) > f_.size() / 8) {
    warn(wxString::Format("the compressed pixel data cannot hold the %lld frames the file announces.",
                          static_cast<long long>(v_.frames)));
    return false;
  }
  // An enhanced file whose functional groups cannot be read would load with
  // a default spacing or calibration: refused instead.
  if (v_.enhanced) {
    if (!v_.has_spacing) {
      warn("this enhanced multi-frame file gives no Pixel Spacing (Pixel Measures) in its "
           "functional groups.");
      return false;
    }
    if (v_.spacing_varies) {
      warn("the frames of this enhanced multi-frame file have different pixel spacings; one data "
           "set holds one spacing.");
      return false;
    }
    // Frames with a rescale of their own are laid on one calibration as
    // they are loaded; only a rescale that names no frame cannot be used.
    const size_t frames = size_t(v_.frames);
    const bool per_frame = (v_.frame_slopes.size() == frames || v_.frame_slopes.size() <= 1) &&
                           (v_.frame_intercepts.size() == frames || v_.frame_intercepts.size() <= 1);
    if (v_.rescale_varies && !per_frame) {
      warn("the frames of this enhanced multi-frame file have different rescale slopes or "
           "intercepts, and not one of each for every frame.");
      return false;
    }
    if (!v_.has_rescale && starts_with(v_.modality, "CT")) {
      warn("this enhanced multi-frame CT file gives no Rescale Slope and Intercept (Pixel Value "
           "Transformation) in its functional groups.");
      return false;
    }
  }
  if (v_.frames > 1) ctx_.state.multi_frame_file = true;
  return true;
}

}  // namespace

int dicom_scan_file(const wxFileName& name, int index, bool fell_back, data_read_context& ctx) {
  return parser_t(name, index, fell_back, true, ctx).scan();
}

int dicom_probe_file(const wxFileName& name, int index, bool fell_back, data_read_context& ctx) {
  return parser_t(name, index, fell_back, false, ctx).probe();
}

int dicom_read_frame(const wxFileName& name, int frame, int index, uint16_t* raw, uint8_t* display,
                     position_t* position, bool fell_back, data_read_context& ctx) {
  return parser_t(name, index, fell_back, false, ctx).read_frame(frame, raw, display, position);
}

int read_dicom_file(const wxFileName& name, int frame, int index, uint16_t* raw, uint8_t* display,
                    position_t* position, bool fell_back, data_read_context& ctx) {
  // The reader protocol's frame argument: -2 scans, a call without a raw
  // buffer probes, any other reads a frame.
  if (frame == -2) return dicom_scan_file(name, index, fell_back, ctx);
  if (frame < 0 || !raw) return dicom_probe_file(name, index, fell_back, ctx);
  return dicom_read_frame(name, frame, index, raw, display, position, fell_back, ctx);
}
