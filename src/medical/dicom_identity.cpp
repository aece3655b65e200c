/*
 * Walks the top-level elements of one DICOM file and collects what identifies its series, position
 * and image format, without decoding pixels. Values of defined length go through value(), content
 * of undefined length through skip_nested(), and the walk ends at the pixel data, whose extent it
 * checks. Order matters: the transfer syntax changes how later headers are decoded, and the frame
 * count relies on image size fields met earlier. A file that ends too soon keeps what was read so
 * far and is marked as cut. on_slice_line() then works on such a result alone.
 */
#include "medical/dicom_identity.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "medical/dicom_dictionary.h"
#include "medical/dicom_elements.h"

namespace {

namespace tag = dicom_dictionary;

// Sequences nested deeper than this are taken as damage.
constexpr int kMaxDepth = 64;
// No value read here is longer; a longer one is passed over.
constexpr uint32_t kLongestValue = 1024;
constexpr uint32_t kInstanceNumber = dicom_tag(0x0020, 0x0013);
constexpr uint32_t kAcquisitionNumber = dicom_tag(0x0020, 0x0012);
constexpr uint32_t kImagesInAcquisition = dicom_tag(0x0020, 0x1002);
constexpr uint32_t kDiffusionBValue = dicom_tag(0x0018, 0x9087);

// Good for one run: the syntax and the seen flags are not reset. It writes straight into the
// caller's identity, which must outlive it.
class identity_walk {
 public:
  explicit identity_walk(dicom_identity_t& id) : id_(id) {}

  void run(const wxString& path, const dicom_held_file* held) {
    if (!f_.open(path, nullptr, held)) return;
    id_.is_dicom = skip_dicom_preamble(f_);
    dicom_element_t e;
    for (;;) {
      // Kept because reading the header moves the position, and the messages name where the
      // element starts.
      const uint64_t at = f_.pos();
      if (read_dicom_element_header(f_, syntax_, e) == 0) {
        // Bytes left that hold no whole element header.
        if (f_.size() > at) cut(wxString::Format("an element header at byte %llu", (unsigned long long)at));
        return;
      }
      // Tested before any value is read or skipped, so elements stored after the pixel data are
      // not seen.
      if (e.group == 0x7FE0) {
        id_.has_pixel_data = true;
        check_pixel_data(e);
        return;
      }
      // After the meta group a deflated file holds compressed bytes that form no headers, so the
      // walk stops here without calling the file cut.
      if (syntax_.deflated) return;
      // Lets a file without the mark count as DICOM; the length test keeps stray bytes that merely
      // resemble this group from passing so easily.
      if (e.group == 0x0008 && (e.length == kDicomUndefinedLength || e.length <= f_.remaining()))
        id_.is_dicom = true;
      if (e.tag() == tag::PerFrameFunctionalGroupsSequence || e.tag() == tag::GridFrameOffsetVector ||
          e.tag() == tag::SliceLocation)
        id_.places_frames = true;
      if (e.length == kDicomUndefinedLength) {
        if (!skip_nested(0, dicom_unknown_sequence(e) ? dicom_unknown_sequence_syntax() : syntax_)) {
          cut(wxString::Format("the sequence (%04X,%04X) that starts at byte %llu", e.group, e.element,
                               (unsigned long long)at));
          return;
        }
      } else if (!value(e)) {
        cut(wxString::Format("element (%04X,%04X) at byte %llu", e.group, e.element, (unsigned long long)at));
        return;
      }
    }
  }

 private:
  void cut(const wxString& where) {
    id_.cut = true;
    id_.cut_at = where;
  }

  // The pixel data the file announces must lie within it: a value of
  // defined length, or the items of encapsulated data up to their delimiter.
  void check_pixel_data(const dicom_element_t& pixels) {
    const wxString element = wxString::Format("its pixel data (%04X,%04X)", pixels.group, pixels.element);
    if (pixels.length != kDicomUndefinedLength) {
      if (pixels.length > f_.remaining()) {
        cut(element);
        return;
      }
      // Bytes in one frame: 512 x 512 x 1 sample x 16 bits gives 524288, so a value of 1048576
      // bytes holds 2 frames. A zero field makes this 0, and the test below then avoids the
      // division.
      const uint64_t frame = uint64_t(id_.rows) * uint64_t(id_.columns) * uint64_t(id_.samples) *
                             uint64_t(id_.bits_allocated / 8);
      if (pixels.tag() == tag::PixelData && frame > 0 && id_.bits_allocated % 8 == 0)
        id_.frames_held = long(std::min<uint64_t>(pixels.length / frame, 0x7FFFFFFF));
      return;
    }
    // The first item is the offset table; each frame needs a fragment of
    // its own that holds bytes.
    dicom_element_t e;
    // Starts at -1 so that the offset table, even an empty one, brings it to 0. Items of 0, 900, 0
    // and 850 bytes give 0, 1, 1, 2: two fragments.
    long fragments = -1;
    for (;;) {
      if (read_dicom_element_header(f_, syntax_, e) == 0) {
        cut(element);
        return;
      }
      if (e.tag() == tag::SequenceDelimitationItem) {
        // Without a single item the count is still -1, hence the lower bound.
        if (pixels.tag() == tag::PixelData) id_.frames_held = std::max(0L, fragments);
        return;
      }
      if (e.tag() != tag::Item) return;  // not an item: the parser says what is wrong
      if (e.length == kDicomUndefinedLength || e.length > f_.remaining()) {
        cut(element);
        return;
      }
      if (fragments < 0 || e.length > 0) ++fragments;
      f_.skip(e.length);
    }
  }

  // Passes over the content of an element or item of undefined length, and
  // the sequences and items nested in it, up to its own delimiter; syntax:
  // the content's encoding.
  bool skip_nested(int depth, const dicom_syntax_t& syntax) {
    // Bounds the recursion, so damaged input cannot exhaust the stack; the caller reports the
    // failure as a cut.
    if (depth > kMaxDepth) return false;
    dicom_element_t e;
    while (read_dicom_element_header(f_, syntax, e) != 0) {
      // Either delimiter closes the current level. An item of undefined length is a level of its
      // own, so its delimiter does not end the sequence around it.
      if (e.tag() == tag::SequenceDelimitationItem || e.tag() == tag::ItemDelimitationItem) return true;
      if (e.length != kDicomUndefinedLength) {
        if (!f_.skip(e.length)) return false;
      } else if (!skip_nested(depth + 1, dicom_unknown_sequence(e) ? dicom_unknown_sequence_syntax() : syntax)) {
        return false;
      }
    }
    return false;
  }

  // Reads a text value; one too long for the values read here is passed
  // over and gives an empty text. False when the file ends inside it.
  bool text(const dicom_element_t& e, wxString& out) {
    // Checked before the string is allocated, so a damaged length cannot ask for memory the file
    // could not fill.
    if (e.length > f_.remaining()) return false;
    if (e.length > kLongestValue) {
      out.clear();
      return f_.skip(e.length);
    }
    std::string s(e.length, '\0');
    if (e.length > 0 && !f_.read(&s[0], e.length)) return false;
    // Drops everything from the first zero byte on. A UID of 17 characters is padded with a zero
    // to 18 bytes, and would otherwise not compare equal in set_from_uid.
    s.resize(std::strlen(s.c_str()));
    out = wxString(s.c_str(), wxConvISO8859_1);
    out.Trim(true).Trim(false);
    return true;
  }

  // Reads or passes over one value of defined length; false at damage.
  bool value(const dicom_element_t& e) {
    wxString t;
    switch (e.tag()) {
      case tag::TransferSyntaxUID:
        if (!text(e, t)) return false;
        // Takes effect with the next header that run() reads.
        syntax_.set_from_uid(t);
        return true;
      case tag::SOPInstanceUID:
        return text(e, id_.sop_instance_uid);
      case tag::SeriesInstanceUID:
        if (!text(e, id_.series_uid)) return false;
        id_.has_series_uid = !id_.series_uid.empty();
        return true;
      case tag::SOPClassUID:
        return text(e, id_.sop_class_uid);
      case tag::ImageType:
        return text(e, id_.image_type);
      case tag::Modality:
        return text(e, id_.modality);
      case tag::SeriesDescription:
        return text(e, id_.description);
      case kInstanceNumber:
      case kAcquisitionNumber:
      case kImagesInAcquisition:
      case tag::NumberOfFrames: {
        if (!text(e, t)) return false;
        long n = 0;
        // Text that is not wholly a number leaves the fields as they were.
        if (t.ToLong(&n)) {
          if (e.tag() == kInstanceNumber) {
            id_.instance_number = n;
            id_.has_instance_number = true;
          } else if (e.tag() == kAcquisitionNumber) {
            id_.acquisition_number = n;
            id_.has_acquisition_number = true;
          } else if (e.tag() == kImagesInAcquisition) {
            id_.images_in_acquisition = n;
          } else if (n > 1 && n <= 0x7FFFFFFF) {
            id_.frames = int(n);
          }
        }
        return true;
      }
      case kDiffusionBValue: {
        if (e.length > f_.remaining()) return false;
        uint8_t b[8];
        // Only an 8-byte value can be the double expected here; other lengths are passed over.
        if (e.length != 8 || !f_.read(b, 8)) return f_.skip(e.length);
        uint64_t bits = 0;
        // Assembles the number from its lowest byte up, taking the bytes from the far end for
        // big-endian files.
        for (int k = 0; k < 8; ++k) bits |= uint64_t(b[syntax_.big_endian ? 7 - k : k]) << (8 * k);
        std::memcpy(&id_.b_value, &bits, 8);
        id_.has_b_value = std::isfinite(id_.b_value);
        return true;
      }
      case tag::ImagePositionPatient: {
        if (!text(e, t)) return false;
        double p[3];
        // All three are required, since a part without a number would leave its entry of p unset.
        if (dicom_decimals(t, p, 3) == 3) {
          id_.position = {p[0], p[1], p[2]};
          id_.has_position = true;
          id_.places_frames = true;
        }
        return true;
      }
      case tag::ImageOrientationPatient: {
        if (!text(e, t)) return false;
        double d[6];
        if (dicom_decimals(t, d, 6) == 6) {
          id_.row_dir = {d[0], d[1], d[2]};
          id_.col_dir = {d[3], d[4], d[5]};
          id_.has_orientation = true;
        }
        return true;
      }
      case tag::SamplesPerPixel:
      case tag::BitsAllocated: {
        uint8_t b[2];
        if (e.length > f_.remaining()) return false;
        if (e.length < 2) return f_.skip(e.length);
        // Takes the first 16-bit number and skips the rest, so the position ends at the next
        // element.
        if (!f_.read(b, 2) || !f_.skip(e.length - 2)) return false;
        (e.tag() == tag::SamplesPerPixel ? id_.samples : id_.bits_allocated) = dicom_u16(b, syntax_.big_endian);
        return true;
      }
      case tag::Rows:
      case tag::Columns: {
        uint8_t b[2];
        if (e.length > f_.remaining()) return false;
        if (e.length < 2) return f_.skip(e.length);
        if (!f_.read(b, 2) || !f_.skip(e.length - 2)) return false;
        (e.tag() == tag::Rows ? id_.rows : id_.columns) = dicom_u16(b, syntax_.big_endian);
        (e.tag() == tag::Rows ? rows_ : columns_) = true;
        id_.has_image_size = rows_ && columns_;
        return true;
      }
      case tag::PixelSpacing:
        if (!text(e, t)) return false;
        // A lone number still overwrites spacing[0], so has_spacing must be tested before the
        // values are used.
        id_.has_spacing = dicom_decimals(t, id_.spacing, 2) == 2;
        return true;
      default:
        return f_.skip(e.length);
    }
  }

  dicom_identity_t& id_;
  bool rows_ = false, columns_ = false;
  dicom_file f_;
  dicom_syntax_t syntax_;
};

}  // namespace

dicom_identity_t read_dicom_identity(const wxString& path, const dicom_held_file* held) {
  dicom_identity_t id;
  identity_walk(id).run(path, held);
  return id;
}

// Tells whether p lies within tolerance of the line through the slice's position along its normal.
// The distance along that line does not matter.
bool on_slice_line(const dicom_identity_t& on, const vec3_t& p, double tolerance) {
  if (!on.has_position) return false;
  // Without an orientation the slice is taken as lying across the z axis.
  vec3_t n = on.has_orientation ? vec3_cross(on.row_dir, on.col_dir) : vec3_t{0, 0, 1};
  const double length = std::sqrt(vec3_dot(n, n));
  // Parallel or zero directions have no normal; written this way, the test also rejects NaN.
  if (!(length > 0)) return false;
  n = {n.x / length, n.y / length, n.z / length};
  const vec3_t d = p - on.position;
  const double along = vec3_dot(d, n);
  // Pythagoras: for d = (3, 4, 10) and n = (0, 0, 1), 125 - 100 leaves 25, so p is 5 off the line.
  // The lower bound keeps rounding from passing a negative number to the square root.
  const double off = std::sqrt(std::max(0.0, vec3_dot(d, d) - along * along));
  return off <= tolerance;
}
