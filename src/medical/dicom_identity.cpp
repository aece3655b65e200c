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
// No value read here is longer; a longer one is damage or another element.
constexpr uint32_t kLongestValue = 1024;

class identity_walk {
 public:
  explicit identity_walk(dicom_identity_t& id) : id_(id) {}

  void run(const wxString& path) {
    if (!f_.open(path)) return;
    uint8_t magic[4] = {0, 0, 0, 0};
    if (f_.seek(128) && f_.read(magic, 4) && std::memcmp(magic, "DICM", 4) == 0)
      id_.is_dicom = true;
    else
      f_.seek(0);
    dicom_element_t e;
    while (read_dicom_element_header(f_, syntax_, e) != 0) {
      if (e.group == 0x7FE0) {
        id_.has_pixel_data = true;
        return;
      }
      if (syntax_.deflated) return;
      if (e.group == 0x0008 && (e.length == kDicomUndefinedLength || e.length <= f_.remaining()))
        id_.is_dicom = true;
      if (e.length == kDicomUndefinedLength) {
        if (!skip_nested(0, dicom_unknown_sequence(e) ? dicom_unknown_sequence_syntax() : syntax_)) return;
      } else if (!value(e)) {
        return;
      }
    }
  }

 private:
  // Passes over the content of an element or item of undefined length, and
  // the sequences and items nested in it, up to its own delimiter; syntax:
  // the content's encoding.
  bool skip_nested(int depth, const dicom_syntax_t& syntax) {
    if (depth > kMaxDepth) return false;
    dicom_element_t e;
    while (read_dicom_element_header(f_, syntax, e) != 0) {
      if (e.tag() == tag::SequenceDelimitationItem || e.tag() == tag::ItemDelimitationItem) return true;
      if (e.length != kDicomUndefinedLength) {
        if (!f_.skip(e.length)) return false;
      } else if (!skip_nested(depth + 1, dicom_unknown_sequence(e) ? dicom_unknown_sequence_syntax() : syntax)) {
        return false;
      }
    }
    return false;
  }

  bool text(const dicom_element_t& e, wxString& out) {
    if (e.length > kLongestValue || e.length > f_.remaining()) return false;
    std::string s(e.length, '\0');
    if (e.length > 0 && !f_.read(&s[0], e.length)) return false;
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
        syntax_.set_from_uid(t);
        return true;
      case tag::SOPInstanceUID:
        return text(e, id_.sop_instance_uid);
      case tag::SeriesInstanceUID:
        if (!text(e, id_.series_uid)) return false;
        id_.has_series_uid = true;
        return true;
      case tag::ImagePositionPatient: {
        if (!text(e, t)) return false;
        double p[3];
        if (dicom_decimals(t, p, 3) == 3) {
          id_.position = {p[0], p[1], p[2]};
          id_.has_position = true;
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
      case tag::Rows:
      case tag::Columns: {
        uint8_t b[2];
        if (e.length < 2 || e.length > f_.remaining() || !f_.read(b, 2) || !f_.skip(e.length - 2)) return false;
        (e.tag() == tag::Rows ? id_.rows : id_.columns) = dicom_u16(b, syntax_.big_endian);
        (e.tag() == tag::Rows ? rows_ : columns_) = true;
        id_.has_image_size = rows_ && columns_;
        return true;
      }
      case tag::PixelSpacing:
        if (!text(e, t)) return false;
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

dicom_identity_t read_dicom_identity(const wxString& path) {
  dicom_identity_t id;
  identity_walk(id).run(path);
  return id;
}

bool on_slice_line(const dicom_identity_t& on, const vec3_t& p, double tolerance) {
  if (!on.has_position) return false;
  vec3_t n = on.has_orientation ? vec3_cross(on.row_dir, on.col_dir) : vec3_t{0, 0, 1};
  const double length = std::sqrt(vec3_dot(n, n));
  if (!(length > 0)) return false;
  n = {n.x / length, n.y / length, n.z / length};
  const vec3_t d = p - on.position;
  const double along = vec3_dot(d, n);
  const double off = std::sqrt(std::max(0.0, vec3_dot(d, d) - along * along));
  return off <= tolerance;
}
