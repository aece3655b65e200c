// MetaImage headers: "Key = value ..." lines, keys in any order.
#include <cmath>
#include <limits>

#include <wx/filename.h>

#include "medical/text_header_support.h"
#include "medical/volume_headers.h"
#include "registry/printable_text.h"

// Returns 1 with info filled, 0 when the text is no usable header and -1 when its content is of a
// kind not supported. A 0 carries a warning only when entries are missing or out of range; a -1
// carries one except for an ObjectType other than Image. After a refusal info may be partly
// filled.
int parse_mhd_header(const char* text, size_t n, mhd_info_t& info, wxString& warning) {
  info = mhd_info_t();
  warning.clear();
  if (!text) return 0;
  // As keys come in any order, the flags record which entries were seen and the verdict waits
  // until the loop is done. Only the matrix may be absent.
  bool have_type = false, have_offset = false, have_file = false, have_matrix = false,
       have_size = false, have_spacing = false;
  long long dims[3] = {0, 0, 0};
  for (const std::string& line : split_lines(text, n).lines) {
    const std::vector<std::string> tok = split_any(line, " \t\r\n");
    if (tok.empty()) continue;
    // "DimSize = 512 512 40" splits into five tokens, so values start at index 2. One non-blank
    // line without this shape, such as "NDims=3" with no blanks, refuses the whole text, while an
    // unknown key in the right shape is passed over.
    if (tok.size() < 3 || tok[1] != "=") return 0;
    const std::string& key = tok[0];
    const std::string& value = tok[2];
    auto three = [&](double* out) {
      if (tok.size() < 5) return false;
      for (int i = 0; i < 3; ++i)
        if (!parse_double(tok[size_t(2 + i)], out[i])) return false;
      return true;
    };
    // ObjectType, NDims, BinaryData and CompressedData are tested only where present; a header
    // without them can still be accepted.
    if (key == "ObjectType") {
      if (value != "Image") return -1;
    } else if (key == "NDims") {
      long long d;
      if (!parse_long(value, d) || d != 3) return 0;
    } else if (key == "BinaryData") {
      if (value != "True") {
        warning = "This MHD file contains non-binary data.\n"
                  "Currently Norvelith only supports binary data formats.";
        return -1;
      }
    } else if (key == "CompressedData") {
      if (value != "False") {
        warning = "This MHD file contains compressed data.\n"
                  "Currently Norvelith only supports raw data formats.";
        return -1;
      }
    } else if (key == "ElementType") {
      have_type = true;
      if (value == "MET_UCHAR" || value == "MET_CHAR") {
        info.bytes_per_sample = 1;
        info.is_signed = value == "MET_CHAR";
      } else if (value == "MET_SHORT" || value == "MET_USHORT") {
        info.bytes_per_sample = 2;
        info.is_signed = value == "MET_SHORT";
      } else if (value == "MET_INT" || value == "MET_UINT" || value == "MET_FLOAT" || value == "MET_DOUBLE") {
        // The wide kind itself tells signed from unsigned integers, s32 from u32, so is_signed is
        // set only for samples of one or two bytes.
        info.wide = value == "MET_INT"    ? wide_kind::s32
                    : value == "MET_UINT" ? wide_kind::u32
                    : value == "MET_FLOAT" ? wide_kind::f32
                                           : wide_kind::f64;
        info.bytes_per_sample = int32_t(wide_sample_bytes(info.wide));
        info.is_signed = false;
      } else {
        warning = wxString::Format("This MHD file holds data of ElementType %s, which cannot be read.\n%s",
                                   printable_text(wxString::FromUTF8(value.c_str())), kReadableSampleTypes);
        return -1;
      }
    } else if (key == "Offset") {
      if (!three(info.offset_mm)) return 0;
      have_offset = true;
    } else if (key == "ElementSpacing") {
      if (!three(info.spacing_mm)) return 0;
      have_spacing = true;
    } else if (key == "DimSize") {
      if (tok.size() < 5) return 0;
      for (int i = 0; i < 3; ++i)
        if (!parse_long(tok[size_t(2 + i)], dims[i])) return 0;
      have_size = true;
    } else if (key == "BinaryDataByteOrderMSB" || key == "ElementByteOrderMSB") {
      if (value != "True" && value != "False") {
        warning = "This MHD file gives a byte order other than True or False.";
        return -1;
      }
      info.big_endian = value == "True";
    } else if (key == "TransformMatrix" || key == "Rotation" || key == "Orientation") {
      // Key, equals sign and nine numbers make eleven tokens.
      if (tok.size() < 11) return 0;
      double m[9];
      for (int i = 0; i < 9; ++i)
        if (!parse_double(tok[size_t(2 + i)], m[i])) return 0;
      // The numbers are taken three at a time: 1 0 0 0 1 0 0 0 1 gives direction[1] = (0, 1, 0).
      for (int k = 0; k < 3; ++k) info.direction[k] = {m[3 * k], m[3 * k + 1], m[3 * k + 2]};
      have_matrix = true;
    } else if (key == "HeaderSize") {
      long long skip;
      if (!parse_long(value, skip) || skip < -1) {
        warning = "This MHD file gives a HeaderSize that is neither -1 nor a byte count.";
        return -1;
      }
      // A value of -1 is passed on as it stands, so code that uses header_bytes must handle it
      // apart from a byte count.
      info.header_bytes = skip;
    } else if (key == "ElementNumberOfChannels") {
      long long channels;
      if (!parse_long(value, channels) || channels != 1) {
        warning = "This MHD file holds several values per voxel (ElementNumberOfChannels).\n"
                  "Currently Norvelith only supports one value per voxel.";
        return -1;
      }
    } else if (key == "ElementDataFile") {
      // LOCAL puts the data after the header in the same file (".mha").
      if (value == "LOCAL") {
        warning = "This MHD file keeps its data in the header file itself (ElementDataFile = LOCAL).\n"
                  "Currently Norvelith only supports data in a separate file.";
        return -1;
      }
      // Any folder in the entry is dropped: "../raw/scan.raw" becomes "scan.raw". A value ending
      // in a separator leaves no name and counts as missing.
      info.data_file = wxFileName(wxString::FromUTF8(value.c_str())).GetFullName();
      have_file = !info.data_file.empty();
    }
  }
  const long long big = std::numeric_limits<int32_t>::max();
  // The order matters: each size is known to fit 32 bits before the product is formed, so the
  // product cannot overflow a long long. A slice of 65536 x 32768 = 2147483648 pixels is just too
  // large.
  const bool sizes_ok = dims[0] >= 1 && dims[1] >= 1 && dims[2] >= 1 && dims[0] <= big &&
                        dims[1] <= big && dims[2] <= big && dims[0] * dims[1] <= big;
  const bool spacing_ok = info.spacing_mm[0] > 0 && info.spacing_mm[1] > 0 && info.spacing_mm[2] > 0;
  // Name what is missing, so that the header can be mended.
  wxString lacking;
  // Gathers every gap into one comma-separated list instead of stopping at the first.
  auto lack = [&](bool ok, const char* what) {
    if (!ok) lacking += (lacking.empty() ? "" : ", ") + wxString(what);
  };
  lack(have_type, "no ElementType");
  lack(have_offset, "no Offset");
  lack(have_spacing, "no ElementSpacing");
  lack(have_size, "no DimSize");
  lack(have_file, "no ElementDataFile");
  // The range is judged only for an entry that was given, so that a missing one is not listed
  // twice.
  lack(!have_spacing || spacing_ok, "an ElementSpacing that is not positive");
  lack(!have_size || sizes_ok, "a DimSize outside 1 to 2147483647 or with too many pixels a slice");
  if (!lacking.empty()) {
    warning = "This MHD file does not contain all the information Norvelith requires: it has " +
              lacking + ".";
    return 0;
  }
  // Without a matrix entry, direction keeps what mhd_info_t() gave it.
  if (have_matrix) {
    // The axes must form a rotation (a reflection of the slice axis is
    // allowed): anything else would shear or scale the voxels.
    const vec3_t* d = info.direction;
    bool rotation = true;
    // Six dot products cover each pair of axes once: an axis with itself must give 1 and with
    // another 0, to within 1e-4. An axis of (1, 0.02, 0) gives 1.0004 with itself and is refused.
    for (int i = 0; i < 3 && rotation; ++i)
      for (int j = i; j < 3; ++j)
        if (std::fabs(vec3_dot(d[i], d[j]) - (i == j ? 1.0 : 0.0)) > 1e-4) rotation = false;
    if (!rotation) {
      warning = "This MHD file has a TransformMatrix that is not a rotation.\n"
                "Currently Norvelith only supports orthonormal axes.";
      return -1;
    }
  }
  // sizes_ok held to get here, so narrowing to 32 bits loses nothing.
  info.columns = int32_t(dims[0]);
  info.rows = int32_t(dims[1]);
  info.frames = int32_t(dims[2]);
  return 1;
}
