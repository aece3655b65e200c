// NIfTI-1, NIfTI-2 and Analyze 7.5 headers (little-endian only). NIfTI-1 and
// Analyze fields are widened into the NIfTI-2 set first, so that the rest of
// the reader works on one set of fields.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "medical/dicom_elements.h"
#include "medical/volume_headers.h"

namespace {

template <class T>
T le(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The NIfTI-2 field set.
struct wide_header_t {
  int32_t sizeof_hdr = 0;
  uint8_t magic[4] = {0, 0, 0, 0};
  int16_t datatype = 0, bitpix = 0;
  int64_t dim[8] = {};
  double pixdim[8] = {};
  int64_t vox_offset = 0;
  double scl_slope = 0, scl_inter = 0, cal_max = 0, cal_min = 0;
  int32_t qform_code = 0, sform_code = 0;
  double quatern[3] = {}, qoffset[3] = {}, srow[3][4] = {};
  int32_t xyzt_units = 0;
  int32_t extents = 0;
  char regular = 0;
  int32_t glmax = 0, glmin = 0;
};

void widen_348(const uint8_t* b, wide_header_t& h) {
  h.sizeof_hdr = le<int32_t>(b);
  h.extents = le<int32_t>(b + 32);
  h.regular = char(b[38]);
  for (int i = 0; i < 8; ++i) h.dim[i] = le<int16_t>(b + 40 + 2 * i);
  h.datatype = le<int16_t>(b + 70);
  h.bitpix = le<int16_t>(b + 72);
  for (int i = 0; i < 8; ++i) h.pixdim[i] = le<float>(b + 76 + 4 * i);
  const float vox = le<float>(b + 108);
  // Truncated toward zero; a value no integer can hold is refused later.
  h.vox_offset = std::isfinite(vox) && std::fabs(vox) < 9.0e18f ? int64_t(vox)
                                                                 : std::numeric_limits<int64_t>::min();
  h.scl_slope = le<float>(b + 112);
  h.scl_inter = le<float>(b + 116);
  h.xyzt_units = int8_t(b[123]);
  h.cal_max = le<float>(b + 124);
  h.cal_min = le<float>(b + 128);
  h.glmax = le<int32_t>(b + 140);
  h.glmin = le<int32_t>(b + 144);
  h.qform_code = le<int16_t>(b + 252);
  h.sform_code = le<int16_t>(b + 254);
  for (int i = 0; i < 3; ++i) {
    h.quatern[i] = le<float>(b + 256 + 4 * i);
    h.qoffset[i] = le<float>(b + 268 + 4 * i);
    for (int j = 0; j < 4; ++j) h.srow[i][j] = le<float>(b + 280 + 16 * i + 4 * j);
  }
  std::memcpy(h.magic, b + 344, 4);
}

void widen_540(const uint8_t* b, wide_header_t& h) {
  h.sizeof_hdr = le<int32_t>(b);
  std::memcpy(h.magic, b + 4, 4);
  h.datatype = le<int16_t>(b + 12);
  h.bitpix = le<int16_t>(b + 14);
  for (int i = 0; i < 8; ++i) h.dim[i] = le<int64_t>(b + 16 + 8 * i);
  for (int i = 0; i < 8; ++i) h.pixdim[i] = le<double>(b + 104 + 8 * i);
  h.vox_offset = le<int64_t>(b + 168);
  h.scl_slope = le<double>(b + 176);
  h.scl_inter = le<double>(b + 184);
  h.cal_max = le<double>(b + 192);
  h.cal_min = le<double>(b + 200);
  h.qform_code = le<int32_t>(b + 344);
  h.sform_code = le<int32_t>(b + 348);
  for (int i = 0; i < 3; ++i) {
    h.quatern[i] = le<double>(b + 352 + 8 * i);
    h.qoffset[i] = le<double>(b + 376 + 8 * i);
    for (int j = 0; j < 4; ++j) h.srow[i][j] = le<double>(b + 400 + 32 * i + 8 * j);
  }
  h.xyzt_units = le<int32_t>(b + 500);
}

// The names of NIfTI's datatype codes (Analyze shares the common ones).
const char* nifti_type_name(int datatype) {
  switch (datatype) {
    case 1: return "binary (1-bit)";
    case 2: return "uint8";
    case 4: return "int16";
    case 8: return "int32";
    case 16: return "float32";
    case 32: return "complex64";
    case 64: return "float64";
    case 128: return "RGB colour";
    case 256: return "int8";
    case 512: return "uint16";
    case 768: return "uint32";
    case 1024: return "int64";
    case 1280: return "uint64";
    case 1536: return "float128";
    case 1792: return "complex128";
    case 2048: return "complex256";
    case 2304: return "RGBA colour";
    default: return nullptr;
  }
}

// Samples of more than 16 bits, by datatype; none for the others.
wide_kind nifti_wide_kind(int datatype) {
  switch (datatype) {
    case 8: return wide_kind::s32;
    case 16: return wide_kind::f32;
    case 64: return wide_kind::f64;
    case 768: return wide_kind::u32;
    default: return wide_kind::none;
  }
}

vec3_t divided(const vec3_t& v, double d) {
  // A zero or missing voxel size leaves the direction as the matrix gives it.
  if (d == 0.0 || !std::isfinite(d)) return v;
  return {v.x / d, v.y / d, v.z / d};
}

// The rotation of the qform's quaternion, r[row][column]; b, c and d are
// normalised (a = 0) when they leave no room for a.
void quaternion_rotation(const wide_header_t& h, double r[3][3]) {
  double b = h.quatern[0], c = h.quatern[1], d = h.quatern[2];
  const double s = b * b + c * c + d * d;
  double a;
  if (1.0 - s < 1e-71) {
    a = 0;
    const double n = std::sqrt(s);
    if (n > 0) {
      b /= n;
      c /= n;
      d /= n;
    }
  } else {
    a = std::sqrt(1.0 - s);
  }
  const double m[3][3] = {
      {a * a + b * b - c * c - d * d, 2 * (b * c - a * d), 2 * (b * d + a * c)},
      {2 * (b * c + a * d), a * a + c * c - b * b - d * d, 2 * (c * d - a * b)},
      {2 * (b * d - a * c), 2 * (c * d + a * b), a * a + d * d - b * b - c * c}};
  std::memcpy(r, m, sizeof m);
}

void quaternion_axes(const wide_header_t& h, nifti_info_t& info) {
  double r[3][3];
  quaternion_rotation(h, r);
  info.column_axis = {r[0][0], r[1][0], r[2][0]};
  info.row_axis = {r[0][1], r[1][1], r[2][1]};
  info.slice_axis = {r[0][2], r[1][2], r[2][2]};
  if (h.pixdim[0] == -1.0) info.slice_axis = vec3_scalar_mul(-1.0, info.slice_axis);
}


// The format of a header written in big-endian byte order ("NIfTI" or
// "Analyze"), or null when the bytes are no such header. A NIfTI-2 header
// must show its magic too; a 348-byte one is known by its size, as the
// little-endian one is, since writers leave Analyze's extents field 0.
const char* big_endian_kind(const uint8_t* b, size_t n) {
  const uint32_t size = __builtin_bswap32(le<uint32_t>(b));
  if (size == 348 && n >= 348) {
    if (b[344] == 'n' && (b[345] == '+' || b[345] == 'i') && b[347] == 0) return "NIfTI";
    // "DICM" at byte 128 marks a DICOM file, whatever its preamble holds: an
    // Analyze header is known by its size alone, which a preamble may repeat.
    if (dicom_marked(b, n)) return nullptr;
    return "Analyze";
  } else if (size == 540 && n >= 12) {
    if (b[4] == 'n' && (b[5] == '+' || b[5] == 'i') && b[7] == 0) return "NIfTI";
  }
  return nullptr;
}

// The corners of the volume (voxel indices 0 or dim - 1 on each axis) in
// the file's world, millimetres, by the qform and by the sform.
struct two_placements_t {
  double corner_distance_mm = 0;  // largest distance between matching corners
  bool sform_sheared = false;     // the sform's axes are not at right angles
};

two_placements_t compare_placements(const wide_header_t& h) {
  two_placements_t out;
  double r[3][3];
  quaternion_rotation(h, r);
  const double qfac = h.pixdim[0] == -1.0 ? -1.0 : 1.0;
  const double scale[3] = {h.pixdim[1], h.pixdim[2], h.pixdim[3] * qfac};
  for (int corner = 0; corner < 8; ++corner) {
    double ijk[3];
    for (int k = 0; k < 3; ++k) ijk[k] = (corner >> k) & 1 ? double(h.dim[k + 1] - 1) : 0.0;
    double sq = 0;
    for (int row = 0; row < 3; ++row) {
      double q = h.qoffset[row], sf = h.srow[row][3];
      for (int k = 0; k < 3; ++k) {
        q += r[row][k] * scale[k] * ijk[k];
        sf += h.srow[row][k] * ijk[k];
      }
      sq += (q - sf) * (q - sf);
    }
    out.corner_distance_mm = std::max(out.corner_distance_mm, std::sqrt(sq));
  }
  for (int i = 0; i < 3; ++i)
    for (int j = i + 1; j < 3; ++j) {
      double dot = 0, ni = 0, nj = 0;
      for (int row = 0; row < 3; ++row) {
        dot += h.srow[row][i] * h.srow[row][j];
        ni += h.srow[row][i] * h.srow[row][i];
        nj += h.srow[row][j] * h.srow[row][j];
      }
      if (ni > 0 && nj > 0 && std::fabs(dot) / std::sqrt(ni * nj) > 1e-4) out.sform_sheared = true;
    }
  return out;
}

}  // namespace

int parse_nifti_header(const uint8_t* buf, size_t n, bool compressed, nifti_info_t& info,
                       wxString& warning) {
  info = nifti_info_t();
  warning.clear();
  if (!buf || n < 348) return 0;
  wide_header_t h;
  const int32_t size = le<int32_t>(buf);
  if (size == 348) {
    widen_348(buf, h);
  } else if (size == 540 && n >= 544) {
    widen_540(buf, h);
  } else {
    const char* swapped = big_endian_kind(buf, n);
    if (swapped) {
      warning = wxString::Format(
          "This %s file is in big-endian byte order.\n"
          "Currently Norvelith only reads NIfTI and Analyze files in little-endian byte order.",
          swapped);
      return -1;
    }
    return 0;
  }
  info.header_size = size;

  // Classification and scaling.
  if (h.magic[0] == 'n' && h.magic[3] == 0 && (h.magic[1] == '+' || (h.magic[1] == 'i' && !compressed))) {
    info.nifti = true;
    info.separate = h.magic[1] == 'i';
    if (std::isfinite(h.scl_slope) && h.scl_slope > 0) {
      info.slope = h.scl_slope;
      info.intercept = std::isfinite(h.scl_inter) ? h.scl_inter : 0.0;
    }
    if (h.cal_max > h.cal_min) {
      info.centre = (h.cal_min + h.cal_max) / 2;
      info.width = h.cal_max - h.cal_min;
    }
  } else if (h.magic[0] == 'n' && h.magic[3] == 0 && h.magic[1] == 'i') {
    return 0;  // a detached-data header cannot live inside a compressed file
  } else if (size == 348 && dicom_marked(buf, n)) {
    return 0;  // a DICOM file whose 128-byte preamble begins like an Analyze header
  } else if (size == 348 && (h.extents == 16384 || h.extents == 0) && h.regular != 'r') {
    // Writers leave extents 0 (nibabel among them), as in the other byte order.
    info.separate = true;
    info.centre = double((int64_t(h.glmin) + int64_t(h.glmax)) / 2);
    info.width = double(int64_t(h.glmax) - int64_t(h.glmin));
  } else {
    // Not recognised. A header of Analyze's size says why, for the reader
    // to report when an image file stands beside it.
    if (size == 348) {
      wxString why;
      if (h.extents != 16384 && h.extents != 0)
        why << wxString::Format("its extents field is %d, not 16384 (or 0)", h.extents);
      if (h.regular == 'r') why << (why.empty() ? "" : ", and ") << "its regular field is 'r'";
      warning = "This Analyze header is not in the form Norvelith reads: " + why + ".";
    }
    return 0;
  }

  // Sample type.
  const int dt = h.datatype;
  if (h.dim[0] != 3) {
    warning = wxString::Format(
        "This NIfTI or Analyze file holds a volume of %lld dimensions (dim[0]).\n"
        "Currently Norvelith only supports three-dimensional volumes.",
        static_cast<long long>(h.dim[0]));
    return -1;
  }
  const wxString file = info.nifti ? "This NIfTI file" : "This Analyze file";
  const char* type_name = nifti_type_name(dt);
  const wxString type = type_name ? wxString::Format("%s data (datatype %d)", type_name, dt)
                                  : wxString::Format("data of datatype %d", dt);
  info.wide = nifti_wide_kind(dt);
  if (dt == 2 || dt == 4 || dt == 512) {
    // The sample width comes from bitpix; 32 bits are read as signed integers.
    if (h.bitpix == 32) info.wide = wide_kind::s32;
  } else if (info.wide == wide_kind::none) {
    warning = file + " holds " + type + ", which cannot be read.\n" + kReadableSampleTypes;
    return -1;
  }
  const int bits = info.wide == wide_kind::none ? 0 : int(wide_sample_bytes(info.wide)) * 8;
  if ((info.wide == wide_kind::none && h.bitpix != 8 && h.bitpix != 16) ||
      (info.wide != wide_kind::none && h.bitpix != bits)) {
    warning = wxString::Format("%s holds %s with %d bits a sample (bitpix), which cannot be read.\n%s",
                               file, type, int(h.bitpix), kReadableSampleTypes);
    return -1;
  }
  info.bytes_per_sample = h.bitpix / 8;
  // 16-bit signed samples are kept shifted by 32768 (their sign bit inverted).
  info.is_signed = info.wide == wide_kind::none && dt == 4;
  if (info.is_signed) info.intercept -= 32768.0 * info.slope;

  // Sizes: every frame must fit the program's 32-bit pixel counts.
  for (int i = 1; i <= 3; ++i)
    if (h.dim[i] < 1 || h.dim[i] > std::numeric_limits<int32_t>::max()) {
      warning = wxString::Format("This NIfTI or Analyze file has an impossible size: dim[%d] is %lld.",
                                 i, static_cast<long long>(h.dim[i]));
      return -1;
    }
  if (h.dim[1] * h.dim[2] > std::numeric_limits<int32_t>::max()) {
    warning = wxString::Format(
        "This NIfTI or Analyze file has an impossible size: dim[1] x dim[2] is %lld.",
        static_cast<long long>(h.dim[1] * h.dim[2]));
    return -1;
  }
  info.columns = int32_t(h.dim[1]);
  info.rows = int32_t(h.dim[2]);
  info.frames = int32_t(h.dim[3]);

  // Offsets: 64-bit, and the end of the last slice must be a file position.
  if (h.vox_offset == std::numeric_limits<int64_t>::min()) {
    warning = "This NIfTI or Analyze file has an impossible data offset (vox_offset).";
    return -1;
  }
  if (h.vox_offset >= 0) {
    info.data_offset = h.vox_offset;
  } else {
    info.gap = -h.vox_offset;
  }
  if (info.nifti && !info.separate && info.data_offset < int64_t(size) + 4) {
    info.data_offset = int64_t(size) + 4;
    info.gap = 0;
  }
  // Offset and gap are checked before any sum of them is formed, so that
  // no value in the file can overflow the arithmetic.
  const int64_t limit = std::numeric_limits<int64_t>::max() / 4;
  const bool offsets_fit = info.data_offset <= limit && info.gap <= limit;
  const int64_t stride = offsets_fit ? info.slice_bytes() + info.gap : 0;
  if (!offsets_fit || stride > limit / info.frames ||
      info.data_offset + info.gap > limit - stride * info.frames) {
    warning = wxString::Format(
        "This NIfTI or Analyze file has an impossible data offset: vox_offset is %lld.",
        static_cast<long long>(h.vox_offset));
    return -1;
  }

  // Geometry. NIfTI gives the spatial unit in the low three bits of
  // xyzt_units (1 metres, 2 millimetres, 3 micrometres; 0 unknown, taken as
  // millimetres); Analyze sizes are millimetres.
  const int spatial = info.nifti ? (h.xyzt_units & 0x07) : 2;
  const double mm = spatial == 1 ? 1000.0 : spatial == 3 ? 0.001 : 1.0;
  for (int i = 0; i < 3; ++i) info.voxel_cm[i] = h.pixdim[i + 1] * mm / 10;
  const double unit = 10.0 / mm;  // file units per centimetre
  if (info.nifti) {
    bool use_sform;
    if (h.qform_code <= 0)
      use_sform = true;
    else if (h.qform_code == 1)
      use_sform = false;
    else
      use_sform = h.sform_code == 1;
    if (use_sform) {
      if (h.sform_code >= 1) {
        info.column_axis = divided({h.srow[0][0], h.srow[1][0], h.srow[2][0]}, h.pixdim[1]);
        info.row_axis = divided({h.srow[0][1], h.srow[1][1], h.srow[2][1]}, h.pixdim[2]);
        info.slice_axis = divided({h.srow[0][2], h.srow[1][2], h.srow[2][2]}, h.pixdim[3]);
        info.origin_cm = {h.srow[0][3] / unit, h.srow[1][3] / unit, h.srow[2][3] / unit};
      }
    } else {
      quaternion_axes(h, info);
      info.origin_cm = {h.qoffset[0] / unit, h.qoffset[1] / unit, h.qoffset[2] / unit};
    }
    // The file's world has x and y of the opposite sign to patient coordinates.
    for (vec3_t* v : {&info.column_axis, &info.row_axis, &info.slice_axis, &info.origin_cm}) {
      v->x = -v->x;
      v->y = -v->y;
    }
    info.patient_coordinates = h.qform_code == 1 || h.sform_code == 1;

    // Two transforms that disagree leave the user's geometry in doubt: say
    // how far apart they put the volume, and which one was taken.
    if (h.qform_code > 0 && h.sform_code > 0) {
      const two_placements_t p = compare_placements(h);
      double smallest = 0;
      for (int i = 1; i <= 3; ++i) {
        const double v = std::fabs(h.pixdim[i]);
        if (v > 0 && std::isfinite(v) && (smallest == 0 || v < smallest)) smallest = v;
      }
      if (std::isfinite(p.corner_distance_mm) &&
          (p.sform_sheared || p.corner_distance_mm > 0.1 * smallest)) {
        info.placement_note = wxString::Format(
            "The two transforms of this NIfTI file place the volume differently: the sform "
            "(sform_code %d)%s and the qform (qform_code %d) put its corners up to %.1f mm "
            "apart.\nNorvelith places the volume by its %s.",
            int(h.sform_code), p.sform_sheared ? ", which holds a shear," : "", int(h.qform_code),
            p.corner_distance_mm * mm, use_sform ? "sform" : "qform");
      }
    }
  }
  return 1;
}
