// create_voxel_data: the loaded stack of evenly spaced frames written as a
// NIfTI-1 or NRRD volume, either the image data or the objects' labels
// filled from the scanline crossings of their surfaces. NIfTI keeps 16-bit
// data's raw values (signed ones as signed values) and carries the slope and
// intercept; NRRD has no field for them, so it holds the calibrated values
// themselves, as integers where they are whole numbers that fit, else as
// floats. Compressed data are gzip at zlib's fastest level, as other tools
// write these files, compressed on the CPUs other processes leave free.
// Files are written beside their targets and renamed into place only when
// complete, so a failed or cancelled export leaves what was there.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include <sys/stat.h>

#include <wx/filefn.h>
#include <wx/log.h>
#include <wx/stopwatch.h>

#include "data/file_save.h"
#include "data/gzip_writer.h"
#include "data/data_io_ui.h"
#include "data/data_line_procs.h"
#include "data/geometry.h"
#include "medical/dicom_utility.h"
#include "medical/reader_state.h"
#include "registry/printable_text.h"
#include "registry/res_values.h"

namespace {

void export_warning(const wxString& text) { wxLogWarning("%s", text); }

double read_double(const wchar_t* name, double fallback) {
  auto* r = find_resource<double_res_t>(name);
  return r ? r->read() : fallback;
}
int32_t read_long(const wchar_t* name, int32_t fallback) {
  auto* r = find_resource<long_res_t>(name);
  return r ? r->read() : fallback;
}
bool read_bool(const wchar_t* name, bool fallback) {
  auto* r = find_resource<bool_res_t>(name);
  return r ? r->read() : fallback;
}

// How voxel values are written.
enum class sample_kind { u8, u16, s16, s32, f32, f64 };

struct export_plan_t {
  sample_kind kind = sample_kind::u8;
  int32_t offset = 0;            // stored = raw - offset, for 16-bit output
  double slope = 1, inter = 0;   // calibrated = slope x stored + inter
  // The calibrated values themselves are written (NRRD): stored =
  // slope x sample + inter, with slope and inter those of the data.
  bool calibrated = false;
};

// The NIfTI sample type of image data (and NRRD's for data without a
// calibration): 8-bit data as their display bytes; 16-bit data whose
// intercept is exactly the signed offset (-32768 x slope) as signed values
// raw - 32768; else the unsigned raw values.
export_plan_t plan_samples(bool eight_bit, bool calibrated_8bit, double slope, double intercept) {
  export_plan_t p;
  if (eight_bit) {
    if (calibrated_8bit) {
      p.slope = slope;
      p.inter = intercept;
    }
    return p;
  }
  p.slope = slope;
  if (intercept == -32768.0 * slope) {
    p.kind = sample_kind::s16;
    p.offset = 32768;
  } else {
    p.kind = sample_kind::u16;
  }
  p.inter = intercept + slope * p.offset;
  return p;
}

// NRRD output of image data: the calibrated values of samples lo .. hi.
// Whole-number calibrations keep an integer type: bytes for 8-bit data that
// stay within 0 .. 255, signed 16-bit for a negative intercept, else
// unsigned (the types earlier exports wrote), the other 16-bit type when the
// first cannot hold every value, else 32 bits. Any other calibration is
// written as float, or as double where a float's rounding near the largest
// value would exceed a quarter of the slope.
export_plan_t plan_calibrated(bool eight_bit, double slope, double intercept, uint32_t lo, uint32_t hi) {
  export_plan_t p;
  p.slope = slope;
  p.inter = intercept;
  p.calibrated = true;
  const double a = slope * lo + intercept, b = slope * hi + intercept;
  const double vmin = std::min(a, b), vmax = std::max(a, b);
  auto whole = [](double v) { return std::isfinite(v) && std::floor(v) == v; };
  if (whole(slope) && whole(intercept)) {
    const sample_kind u8_first[] = {sample_kind::u8, sample_kind::s16, sample_kind::u16, sample_kind::s32};
    const sample_kind s16_first[] = {sample_kind::s16, sample_kind::u16, sample_kind::s32, sample_kind::s32};
    const sample_kind u16_first[] = {sample_kind::u16, sample_kind::s16, sample_kind::s32, sample_kind::s32};
    const sample_kind* order = eight_bit ? u8_first : intercept < 0 ? s16_first : u16_first;
    for (int i = 0; i < 4; ++i) {
      const sample_kind k = order[i];
      const double top = k == sample_kind::u8 ? 255 : k == sample_kind::u16 ? 65535
                         : k == sample_kind::s16 ? 32767 : 2147483647.0;
      const double bottom = k == sample_kind::s16 ? -32768 : k == sample_kind::s32 ? -2147483648.0 : 0;
      if (vmin >= bottom && vmax <= top) {
        p.kind = k;
        return p;
      }
    }
  }
  const double largest = std::max(std::fabs(vmin), std::fabs(vmax));
  p.kind = largest * std::ldexp(1.0, -24) <= std::fabs(slope) / 4 ? sample_kind::f32 : sample_kind::f64;
  return p;
}

size_t sample_bytes(sample_kind k) {
  switch (k) {
    case sample_kind::u8: return 1;
    case sample_kind::u16:
    case sample_kind::s16: return 2;
    case sample_kind::s32:
    case sample_kind::f32: return 4;
    case sample_kind::f64: return 8;
  }
  return 1;
}

// One calibrated value, little-endian, in the plan's type; returns the
// position after it.
uint8_t* put_value(uint8_t* o, sample_kind k, double v) {
  uint64_t bits = 0;
  size_t n = sample_bytes(k);
  switch (k) {
    case sample_kind::u8:
    case sample_kind::u16:
    case sample_kind::s16:
    case sample_kind::s32: bits = uint64_t(std::llround(v)); break;
    case sample_kind::f32: {
      const float f = float(v);
      uint32_t b;
      std::memcpy(&b, &f, 4);
      bits = b;
      break;
    }
    case sample_kind::f64: std::memcpy(&bits, &v, 8); break;
  }
  for (size_t i = 0; i < n; ++i) *o++ = uint8_t(bits >> (8 * i));
  return o;
}

template <class T>
void put(std::string& h, size_t at, T v) {
  std::memcpy(&h[at], &v, sizeof v);
}

// The rotation r as the quaternion's b, c, d that a NIfTI header stores as
// floats; readers rebuild a = sqrt(1 - (b^2 + c^2 + d^2)), or 0 (with b, c, d
// scaled to unit length) once the sum reaches 1. The floats nearest the exact
// values can make that sum fall just short of 1 where a is 0 (a half turn,
// as in every coronal series): readers then rebuild an a of about 2e-4 and
// tilt the volume by a few hundredths of a degree against the sform. Of the
// floats within two steps of each exact value, the three are kept whose
// rebuilt rotation lies nearest r, never with a sum so far above 1 that a
// reader would take the header for damaged.
std::array<float, 3> nifti_quaternion(const matrix4_t& r) {
  double qa, qb, qc, qd;
  matrix4_to_quaternion(r, qa, qb, qc, qd);
  const double exact[3] = {qb, qc, qd};
  float near[3][5];
  for (int k = 0; k < 3; ++k) {
    const float f = float(exact[k]);
    // Zero (or next to it) stays as it is: its steps are denormal numbers
    // that change nothing a reader could see.
    if (std::fabs(f) < std::numeric_limits<float>::min()) {
      std::fill(near[k], near[k] + 5, f);
      continue;
    }
    near[k][0] = std::nextafter(std::nextafter(f, -2.0f), -2.0f);
    near[k][1] = std::nextafter(f, -2.0f);
    near[k][2] = f;
    near[k][3] = std::nextafter(f, 2.0f);
    near[k][4] = std::nextafter(near[k][3], 2.0f);
  }
  // How far the rotation a reader rebuilds from b, c, d lies from r.
  auto rebuilt_error = [&r](const float* bcd) {
    double b = bcd[0], c = bcd[1], d = bcd[2];
    const double sum = b * b + c * c + d * d;
    if (sum > 1.0 + 2e-7) return std::numeric_limits<double>::infinity();
    double a = 0;
    if (sum >= 1.0) {
      const double n = std::sqrt(sum);
      b /= n;
      c /= n;
      d /= n;
    } else {
      a = std::sqrt(1.0 - sum);
    }
    matrix4_t q;
    matrix4_from_quaternion(q, a, b, c, d);
    double worst = 0;
    for (int col = 0; col < 3; ++col)
      for (int row = 0; row < 3; ++row) worst = std::max(worst, std::fabs(q[col * 4 + row] - r[col * 4 + row]));
    return worst;
  };
  std::array<float, 3> best = {near[0][2], near[1][2], near[2][2]};
  double best_error = rebuilt_error(best.data());
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j)
      for (int k = 0; k < 5; ++k) {
        const float bcd[3] = {near[0][i], near[1][j], near[2][k]};
        const double e = rebuilt_error(bcd);
        if (e < best_error) {
          best_error = e;
          best = {bcd[0], bcd[1], bcd[2]};
        }
      }
  return best;
}

std::string nifti_header(int32_t w, int32_t hgt, int32_t frames, const export_plan_t& plan, double xs,
                         double ys, double zs, const matrix4_t& m, double centre, double window,
                         bool labels) {
  std::string h(352, '\0');
  put<int32_t>(h, 0, 348);
  put<int32_t>(h, 32, 16384);
  h[38] = 'r';
  const int16_t dim[8] = {3, int16_t(w), int16_t(hgt), int16_t(frames), 0, 0, 0, 0};
  std::memcpy(&h[40], dim, sizeof dim);
  if (labels) put<int16_t>(h, 68, 1002);  // intent: label values
  const bool eight = plan.kind == sample_kind::u8;
  const int16_t datatype = eight ? 2 : plan.kind == sample_kind::s16 ? 4 : 512;
  put<int16_t>(h, 70, datatype);
  put<int16_t>(h, 72, int16_t(eight ? 8 : 16));
  const float qfac = zs < 0 ? -1.0f : 1.0f;
  const float pixdim[8] = {qfac, float(xs * 10), float(ys * 10), float(std::fabs(zs) * 10), 0, 0, 0, 0};
  std::memcpy(&h[76], pixdim, sizeof pixdim);
  put<float>(h, 108, 352.0f);
  put<float>(h, 112, float(plan.slope));
  put<float>(h, 116, float(plan.inter));
  h[123] = 2;
  put<float>(h, 124, eight ? 255.0f : float(centre + window / 2));
  put<float>(h, 128, eight ? 0.0f : float(centre - window / 2));
  const std::string descrip = "Converted from Norvelith v7.27";
  std::memcpy(&h[148], descrip.data(), descrip.size());
  put<int16_t>(h, 252, 1);
  put<int16_t>(h, 254, 1);
  // From the program's frame axes (cm) to NIfTI's RAS millimetres.
  const vec3_t a = matrix4_get_x_axis(m), b = matrix4_get_y_axis(m), c = matrix4_get_z_axis(m);
  const vec3_t t = matrix4_get_translation(m);
  matrix4_t r;
  matrix4_identity(r);
  const vec3_t cols[3] = {{-a.x, -a.y, a.z}, {-b.x, -b.y, b.z}, {-c.x, -c.y, c.z}};
  for (int k = 0; k < 3; ++k) {
    r[k * 4 + 0] = cols[k].x;
    r[k * 4 + 1] = cols[k].y;
    r[k * 4 + 2] = cols[k].z;
  }
  const std::array<float, 3> bcd = nifti_quaternion(r);
  for (int k = 0; k < 3; ++k) put<float>(h, 256 + 4 * size_t(k), bcd[size_t(k)]);
  const double off[3] = {-t.x * 10, -t.y * 10, t.z * 10};
  for (int k = 0; k < 3; ++k) put<float>(h, 268 + 4 * size_t(k), float(off[k]));
  const double scale[3] = {pixdim[1], pixdim[2], double(qfac) * pixdim[3]};
  for (int row = 0; row < 3; ++row) {
    for (int k = 0; k < 3; ++k) put<float>(h, 280 + 16 * size_t(row) + 4 * size_t(k), float(r[k * 4 + row] * scale[k]));
    put<float>(h, 280 + 16 * size_t(row) + 12, float(off[row]));
  }
  h[344] = 'n';
  h[345] = '+';
  h[346] = '1';
  return h;
}

// Adding 0 turns -0 into 0, so that "-0.00000000" is never printed.
vec3_t no_negative_zero(vec3_t v) { return {v.x + 0.0, v.y + 0.0, v.z + 0.0}; }

std::string nrrd_header(int32_t w, int32_t hgt, int32_t frames, const export_plan_t& plan, double xs,
                        double ys, double zs, const matrix4_t& m, const wxString& data_file) {
  const vec3_t a = no_negative_zero(matrix4_get_x_axis(m) * (xs * 10));
  const vec3_t b = no_negative_zero(matrix4_get_y_axis(m) * (ys * 10));
  const vec3_t c = no_negative_zero(matrix4_get_z_axis(m) * (zs * 10));
  const vec3_t t = no_negative_zero(matrix4_get_translation(m) * 10.0);
  const char* const types[] = {"uchar", "ushort", "short", "int", "float", "double"};
  const char* type = types[int(plan.kind)];
  wxString s;
  s << "NRRD0004\n# Converted from Norvelith v7.27\n";
  s << "type: " << type << "\n";
  s << "dimension: 3\n";
  s << wxString::Format("sizes: %li %li %li\n", long(w), long(hgt), long(frames));
  s << "endian: little\n";
  s << (dicom_utility::loaded().patient_coordinates ? "space: left-posterior-superior\n"
                                                    : "space: scanner-xyz\n");
  s << "kinds: space space space\n";
  s << "space units: \"mm\" \"mm\" \"mm\"\n";
  s << wxString::Format("# spacings: (%.8lf,%.8lf,%.8lf)\n", xs * 10, ys * 10, std::fabs(zs * 10));
  s << wxString::Format("space origin: (%.8lf,%.8lf,%.8lf)\n", t.x, t.y, t.z);
  s << wxString::Format("space directions: (%.8lf,%.8lf,%.8lf) (%.8lf,%.8lf,%.8lf) (%.8lf,%.8lf,%.8lf)\n",
                        a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z);
  if (!data_file.empty())
    s << "encoding: gz\ndata file: " << data_file << "\n\n";
  else
    s << "encoding: raw\n\n";
  return std::string(s.ToUTF8());
}

// One output file of the export's batch: written beside its target, put in
// place with the others only when all are complete.
struct pending_file {
  save_batch* batch = nullptr;
  int k = -1;
  std::unique_ptr<gzip_writer> gz;

  // rank: the file renamed last (the header, which names the data file) gets
  // the higher rank.
  bool open(save_batch& files, const wxString& path, bool gzip, int rank) {
    batch = &files;
    k = files.add(path, rank);
    if (k < 0) return false;
    if (gzip)
      gz = std::make_unique<gzip_writer>([this](const void* p, size_t n) { return batch->write(k, p, n); });
    return true;
  }
  bool is_open() const { return k >= 0; }
  bool write(const void* data, size_t n) { return gz ? gz->write(data, n) : batch->write(k, data, n); }
  bool close() {
    const bool ok = !gz || gz->finish();
    gz.reset();
    return ok && (k < 0 || batch->finish(k));
  }
  void discard() { gz.reset(); }
};

// The objects a label export covers, in the order they are filled.
std::vector<int> exported_objects(int what) {
  // Object 200 (the shape model's) is the last that holds a surface.
  const int32_t count = std::clamp<int32_t>(read_long(L"CURRENT_MAX_OBJECTS", 200), 0, 201);
  std::vector<int> objects;
  for (int o = 0; o < count; ++o)
    if (what == -1 || what == o) objects.push_back(o);
  return objects;
}

// A series that repeats every position (the time points of an fMRI run):
// the number of frames at each position when every position has the same
// number, more than one; 0 otherwise. positions takes the number of positions.
int32_t frames_at_each_position(int32_t frames, int32_t& positions) {
  if (!frame_store || frame_store->positions.size() < size_t(frames)) return 0;
  // Positions to a thousandth of a millimetre (they are kept in centimetres).
  std::vector<std::array<long long, 3>> at;
  for (int32_t f = 0; f < frames; ++f) {
    if (!frame_store->positions[size_t(f)]) return 0;
    const position_t& p = *frame_store->positions[size_t(f)];
    at.push_back({std::llround(p.x * 1e4), std::llround(p.y * 1e4), std::llround(p.z * 1e4)});
  }
  std::sort(at.begin(), at.end());
  int32_t per = 0, run = 0, distinct = 0;
  for (size_t i = 0; i <= at.size(); ++i) {
    if (i > 0 && (i == at.size() || at[i] != at[i - 1])) {
      if (per != 0 && run != per) return 0;
      per = run;
      ++distinct;
      run = 0;
    }
    ++run;
  }
  positions = distinct;
  return per > 1 ? per : 0;
}

// The angle in degrees between the frames' normal and the line along which
// they are evenly spaced, when all share one orientation and each lies one
// equal step from the last, along a line that is not their normal but less
// than 45 degrees from it (a CT series taken with the gantry tilted); 0
// otherwise.
double tilt_of_even_frames(int32_t frames) {
  if (!frame_store || frames < 2 || frame_store->positions.size() < size_t(frames) ||
      !frame_store->positions[0])
    return 0;
  const position_t& first = *frame_store->positions[0];
  matrix4_t m0, to_first;
  matrix4_from_position_t(m0, first);
  matrix4_inverse_from_position_t(to_first, first);
  vec3_t step{0, 0, 0};
  for (int32_t k = 1; k < frames; ++k) {
    const position_ref& p = frame_store->positions[size_t(k)];
    if (!p) return 0;
    matrix4_t mk;
    matrix4_from_position_t(mk, *p);
    if (vec3_dot(matrix4_get_x_axis(mk), matrix4_get_x_axis(m0)) < 1 - 1e-5 ||
        vec3_dot(matrix4_get_y_axis(mk), matrix4_get_y_axis(m0)) < 1 - 1e-5)
      return 0;
    vec3_t q;
    matrix4_transform_point(q, to_first, vec3_t{p->x, p->y, p->z});
    if (k == 1) step = q;
    // Evenly spaced to a thousandth of the step, as a stack of frames is.
    if (vec3_length(q - double(k) * step) > 0.001 * k * vec3_length(step)) return 0;
  }
  const double length = vec3_length(step);
  if (!(length > 0) || step.z == 0) return 0;
  const double angle = rad_to_deg(std::acos(std::min(1.0, std::fabs(step.z) / length)));
  return angle < 45 ? angle : 0;
}

// The largest angle (degrees) by which a frame's plane turns from the first
// frame's; 0 when all are parallel or a position is missing.
double turn_of_frames(int32_t frames) {
  if (!frame_store || frames < 2 || frame_store->positions.size() < size_t(frames) ||
      !frame_store->positions[0])
    return 0;
  matrix4_t m0;
  matrix4_from_position_t(m0, *frame_store->positions[0]);
  double turn = 0;
  for (int32_t k = 1; k < frames; ++k) {
    const position_ref& p = frame_store->positions[size_t(k)];
    if (!p) return 0;
    matrix4_t mk;
    matrix4_from_position_t(mk, *p);
    // The same measure of parallel as a tilted stack's.
    if (vec3_dot(matrix4_get_x_axis(mk), matrix4_get_x_axis(m0)) >= 1 - 1e-5 &&
        vec3_dot(matrix4_get_y_axis(mk), matrix4_get_y_axis(m0)) >= 1 - 1e-5)
      continue;
    const double c = std::fabs(vec3_dot(matrix4_get_z_axis(mk), matrix4_get_z_axis(m0)));
    turn = std::max(turn, rad_to_deg(std::acos(std::min(1.0, c))));
  }
  return turn;
}

}  // namespace

dicom_utility::surface_crossings_fn dicom_utility::surface_crossings = nullptr;
long dicom_utility::export_progress_delay_ms = 250;
long dicom_utility::export_progress_interval_ms = 100;

void dicom_utility::fill_label_spans(const std::vector<std::vector<int32_t>>& rows, uint8_t label,
                                     uint8_t* plane, int32_t width, int32_t height) {
  const size_t n = std::min(rows.size(), size_t(std::max(height, 0)));
  for (size_t r = 0; r < n; ++r) {
    const std::vector<int32_t>& x = rows[r];
    uint8_t* row = plane + r * size_t(width);
    for (size_t k = 0; k + 1 < x.size(); k += 2) {
      const int32_t x0 = std::max(x[k], 0), x1 = std::min(x[k + 1], width - 1);
      if (x0 <= x1) std::memset(row + x0, label, size_t(x1 - x0) + 1);
    }
  }
}

bool dicom_utility::create_voxel_data(wxFileName name, int format, int what) {
  const wxString target = printable_text(name.GetFullPath());
  const int32_t frames = read_long(L"RES_BUF_FRAMES", 0);
  if (format != 0 && format != 1) {
    export_warning(wxString::Format("%s: volumes are written as NIfTI or NRRD only.", target));
    return false;
  }
  if (frames < 1) {
    export_warning(wxString::Format("%s: there are no frames to write.", target));
    return false;
  }
  if (!read_bool(L"RES_POS_REC", true)) {
    export_warning(wxString::Format(
        "%s: the frames have no recorded positions (the file they came from gives neither image "
        "position nor slice location), so they do not form a volume.",
        target));
    return false;
  }
  if (loaded().mosaic) {
    export_warning(wxString::Format(
        "%s: the data are mosaic images: each holds several slices laid side by side as tiles, "
        "which Norvelith reads as one image and does not take apart, so they do not form a volume.",
        target));
    return false;
  }
  const double zs = read_double(L"RES_ZSCALE", 0);
  // A fan's frames all start at the probe: they are told from a time series
  // by their planes, which turn.
  const double turn = zs == 0 ? turn_of_frames(frames) : 0;
  if (turn > 0) {
    export_warning(wxString::Format(
        "%s: %s needs parallel frames, and the frames of this recording turn by up to %.1f degrees "
        "(a fan or freehand sweep), so nothing is written. File > Export resliced data gives parallel "
        "frames with the objects' contours.",
        target, what > -2 ? "a mask" : "a volume", turn));
    return false;
  }
  int32_t positions = 0;
  const int32_t time_points = zs == 0 && frames > 1 ? frames_at_each_position(frames, positions) : 0;
  if (time_points > 0) {
    export_warning(wxString::Format(
        "%s: the series holds %li time points at each of %li positions; Norvelith reads one volume, "
        "a single frame at each position, so the series is not written.",
        target, long(time_points), long(positions)));
    return false;
  }
  if (zs == 0 && frames == 1) {
    // One frame has a position but no spacing to the next: the warning
    // about irregular stacks would send the user to a reslice that cannot help.
    export_warning(wxString::Format(
        "%s: a single frame has no spacing between frames, so it does not form a volume.", target));
    return false;
  }
  const double tilt = zs == 0 ? tilt_of_even_frames(frames) : 0;
  if (tilt > 0) {
    export_warning(wxString::Format(
        "%s: the frames are evenly spaced along a line tilted by %.1f degrees from their normal (a "
        "gantry tilt), so they do not form a regular data array. Only regular data arrays can be "
        "saved in this format.\nTry using `export resliced data' first.",
        target, tilt));
    return false;
  }
  if (zs == 0) {
    export_warning(target + ": Only regular data arrays can be saved in this format.\nTry using "
                            "`export resliced data' first.");
    return false;
  }
  const bool labels = what > -2;
  const int32_t w = read_long(L"RES_BUF_WIDTH", 0), h = read_long(L"RES_BUF_HEIGHT", 0);
  if (!frame_store || w < 1 || h < 1 || w > 32767 || h > 32767 || frames > 32767 ||
      frame_store->images.size() < size_t(frames) || frame_store->positions.empty() ||
      !frame_store->positions[0]) {
    export_warning(wxString::Format("%s: the loaded frames do not form a volume of %li x %li x %li.",
                                    target, long(w), long(h), long(frames)));
    return false;
  }
  const size_t plane = size_t(w) * size_t(h);
  const bool dicom = read_bool(L"RES_BUF_DICOM", false);
  const bool eight_bit = labels || !dicom || loaded().data_8bit;
  const double slope = read_double(L"RES_DICOM_HUM", 1), intercept = read_double(L"RES_DICOM_HUB", 0);
  for (int32_t f = 0; !labels && f < frames; ++f) {
    const frame_image_ref img = frame_store->imagecp(f);
    if (!img || (eight_bit ? !frame_image_t::display_data(img) : !img->raw)) {
      export_warning(wxString::Format("%s: frame %li holds no %s values; nothing was written.",
                                      target, long(f), eight_bit ? "display" : "16-bit"));
      return false;
    }
  }
  export_plan_t plan =
      plan_samples(eight_bit, !labels && dicom && loaded().data_8bit, slope, intercept);
  if (format == 1 && !labels && dicom && (slope != 1.0 || intercept != 0.0)) {
    // NRRD holds the calibrated values: their type follows from the range
    // of the samples.
    uint32_t lo = 0xFFFF, hi = 0;
    for (int32_t f = 0; f < frames; ++f) {
      const frame_image_ref img = frame_store->imagecp(f);
      if (eight_bit) {
        const uint8_t* d = frame_image_t::display_data(img);
        const auto [a, b] = std::minmax_element(d, d + plane);
        lo = std::min<uint32_t>(lo, *a);
        hi = std::max<uint32_t>(hi, *b);
      } else {
        const auto [a, b] = std::minmax_element(img->raw, img->raw + plane);
        lo = std::min<uint32_t>(lo, *a);
        hi = std::max<uint32_t>(hi, *b);
      }
    }
    plan = plan_calibrated(eight_bit, slope, intercept, lo, hi);
  }
  matrix4_t m;
  matrix4_from_position_t(m, *frame_store->positions[0]);
  const double xs = read_double(L"RES_XSCALE", 0.01), ys = read_double(L"RES_YSCALE", 0.01);

  const wxString path = name.GetFullPath();
  const wxString ext = name.GetExt();
  save_batch files;
  pending_file header, data;
  bool ok;
  if (format == 0) {
    ok = header.open(files, path, ext.EndsWith("gz"), 1);
    if (!ok) {
      header.discard();
      export_warning(wxString::Format("Couldn't open NIfTI file `%s' for writing.\n", printable_text(path)));
      return false;
    }
    const std::string hdr = nifti_header(w, h, frames, plan, xs, ys, zs, m,
                                         read_double(L"RES_DICOM_WIN_CENTRE", 1024),
                                         read_double(L"RES_DICOM_WIN_WIDTH", 2048), labels);
    ok = header.write(hdr.data(), hdr.size());
  } else {
    const bool detached = ext.EndsWith("nhdr");
    wxString data_name;
    if (detached) data_name = name.GetName() + ".raw.gz";
    ok = header.open(files, path, false, 1);
    if (!ok) {
      header.discard();
      export_warning(wxString::Format("Couldn't open NRRD file `%s' for writing.\n", printable_text(path)));
      return false;
    }
    const std::string hdr = nrrd_header(w, h, frames, plan, xs, ys, zs, m, data_name);
    ok = header.write(hdr.data(), hdr.size());
    if (ok && detached) {
      const wxString data_path = wxFileName(name.GetPath(), data_name).GetFullPath();
      ok = data.open(files, data_path, true, 0);
      if (!ok) {
        header.discard();
        data.discard();
        export_warning(wxString::Format("Couldn't open NRRD file `%s' for writing.\n", printable_text(data_path)));
        return false;
      }
    }
  }
  pending_file& out = data.is_open() ? data : header;

  std::unique_ptr<data_progress> progress;
  const bool show_progress = !read_bool(L"RES_IN_SCRIPT", false);
  bool cancelled = false;
  wxStopWatch watch;
  std::vector<uint8_t> row(size_t(w) * sample_bytes(plan.kind));
  std::vector<uint8_t> mask(labels ? plane : 0);
  const std::vector<int> objects = labels ? exported_objects(what) : std::vector<int>();
  std::vector<std::vector<int32_t>> crossings;
  for (int32_t f = 0; ok && f < frames; ++f) {
    if (show_progress) {
      const wxString text = wxString::Format("Currently exporting frame %li of %li.\n", long(f), long(frames));
      if (!progress && watch.Time() > export_progress_delay_ms && f < frames / 4) {
        progress = current_data_ui().start_progress(
            "Exporting data", text, frames,
            data_io_ui::PROGRESS_MODAL | data_io_ui::PROGRESS_TIMES | data_io_ui::PROGRESS_CANCEL);
        progress->update(f, text);
        watch.Start();
      } else if (progress && watch.Time() > export_progress_interval_ms) {
        progress->update(f, text);
        watch.Start();
      }
      if (progress && progress->cancelled()) {
        cancelled = true;
        break;
      }
    }
    if (labels) {
      std::fill(mask.begin(), mask.end(), uint8_t(0));
      for (int o : objects) {
        crossings.clear();
        // No surface, or no plane for this frame: the object adds nothing here.
        if (surface_crossings && surface_crossings(o, f, crossings))
          fill_label_spans(crossings, uint8_t(o + 1), mask.data(), w, h);
      }
      ok = out.write(mask.data(), plane);
      continue;
    }
    const frame_image_ref img = frame_store->imagecp(f);
    if (plan.calibrated) {
      const uint8_t* d = eight_bit ? frame_image_t::display_data(img) : nullptr;
      const uint16_t* raw = eight_bit ? nullptr : img->raw;
      ok = d || raw;
      for (int32_t y = 0; ok && y < h; ++y) {
        const size_t at = size_t(y) * size_t(w);
        uint8_t* o = row.data();
        for (int32_t x = 0; x < w; ++x)
          o = put_value(o, plan.kind, plan.slope * (d ? d[at + size_t(x)] : raw[at + size_t(x)]) + plan.inter);
        ok = out.write(row.data(), size_t(o - row.data()));
      }
      continue;
    }
    if (plan.kind == sample_kind::u8) {
      const uint8_t* d = frame_image_t::display_data(img);
      ok = d && out.write(d, plane);
      continue;
    }
    // NIfTI: the raw values, signed ones less their offset, which keeps
    // them within 16 bits.
    const uint16_t* raw = img->raw;
    for (int32_t y = 0; ok && y < h; ++y) {
      const uint16_t* r = raw + size_t(y) * size_t(w);
      uint8_t* o = row.data();
      for (int32_t x = 0; x < w; ++x) {
        const int64_t v = int64_t(r[x]) - plan.offset;
        *o++ = uint8_t(uint64_t(v));
        *o++ = uint8_t(uint64_t(v) >> 8);
      }
      ok = out.write(row.data(), size_t(o - row.data()));
    }
  }
  progress.reset();
  if (cancelled) {
    header.discard();
    data.discard();
    files.abandon();
    data_report(wxLOG_Message, wxString::Format("Exporting `%s' was cancelled; no file was changed.\n", printable_text(path)));
    return false;
  }
  ok = ok && header.close() && data.close();
  // The pair goes into place only when both are complete: the data file
  // first, then the header that names it.
  ok = ok && files.commit();
  if (!ok) {
    header.discard();
    data.discard();
    files.abandon();
    export_warning(wxString::Format("Writing `%s' failed (is the disk full?); no file was changed.\n", printable_text(path)));
    return false;
  }
  return true;
}
