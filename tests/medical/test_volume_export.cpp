// The volume export's files byte by byte for small stacks whose bytes are
// worked out here: 8-bit display data as NIfTI and NRRD, the calibration
// kept, label volumes from given surface crossings, the refusals, and no
// half-written file when writing fails or the user cancels.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/log_capture.h"
#include "data/data_io_ui.h"
#include "data/dynabuf.h"
#include "data/geometry.h"
#include "medical/dicom_utility.h"
#include "medical/reader_state.h"
#include "medical_support.h"

namespace {

template <class T>
T at(const std::string& s, size_t offset) {
  T v;
  std::memcpy(&v, s.data() + offset, sizeof v);
  return v;
}

template <class T>
T value_at(const char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

class VolumeExport : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = frame_store;
    frame_store = &store;
    res.width.write(3);
    res.height.write(2);
    res.frames.write(2);
    res.zscale.write(-0.2);
    res.xscale.write(0.05);
    res.yscale.write(0.08);
    dicom_utility::loaded().data_8bit = false;
    dicom_utility::loaded().patient_coordinates = false;
    saved_crossings_ = dicom_utility::surface_crossings;
  }
  void TearDown() override {
    frame_store = saved_;
    dicom_utility::surface_crossings = saved_crossings_;
    dicom_utility::export_progress_delay_ms = 250;
    dicom_utility::export_progress_interval_ms = 100;
  }

  // Two frames of display bytes 10.., 20.., at z = 0 and z = -0.2 cm.
  void add_8bit_frames() {
    for (int f = 0; f < 2; ++f) {
      auto* d = new uint8_t[6];
      for (int i = 0; i < 6; ++i) d[i] = uint8_t(10 * (f + 1) + i);
      store.add_image(frame_image_t::create(d, 6));
      position_t p;
      p.z = -0.2f * float(f);
      store.positions.push_back(position_holder_t::create(p));
      store.timestamps.push_back(uint64_t(f));
    }
  }
  void add_16bit_frames(uint16_t base) {
    for (int f = 0; f < 2; ++f) {
      auto* r = new uint16_t[6];
      for (int i = 0; i < 6; ++i) r[i] = uint16_t(base + 100 * f + i);
      store.add_image(frame_image_t::create(new uint8_t[6](), r, 6));
      store.positions.push_back(position_holder_t::create(position_t{}));
      store.timestamps.push_back(uint64_t(f));
    }
  }

  resource_set res;
  dynabuf store;
  scratch_dir dir;

 private:
  dynabuf* saved_ = nullptr;
  dicom_utility::surface_crossings_fn saved_crossings_ = nullptr;
};

// Crossings of made-up surfaces on 3 x 2 frames: object 1 on both frames,
// partly beyond the row's ends; object 2 on frame 1 only; object 4 has no
// plane on frame 0; every other object has no surface.
bool made_up_crossings(int object, int32_t frame, std::vector<std::vector<int32_t>>& rows) {
  switch (object) {
    case 1: rows = {{-2, 1}, {1, 5}}; return true;
    case 2: rows = frame == 1 ? std::vector<std::vector<int32_t>>{{1, 1}, {0, 0, 2, 2}}
                              : std::vector<std::vector<int32_t>>{{}, {}};
            return true;
    case 4: if (frame == 0) return false;
            rows = {{}, {0, 2}};
            return true;
    default: return false;
  }
}

// A progress that cancels once it has been updated to frame cancel_at, and a
// user interface that keeps the messages it is given.
struct cancelling_ui final : data_io_ui {
  struct progress final : data_progress {
    explicit progress(cancelling_ui& u) : ui(u) {}
    void update(int value, const wxString&) override {
      ui.updates.push_back(value);
      if (value >= ui.cancel_at) cancel = true;
    }
    void pulse() override {}
    bool cancelled() const override { return cancel; }
    cancelling_ui& ui;
    bool cancel = false;
  };
  std::unique_ptr<data_progress> start_progress(const wxString& caption, const wxString&, int range,
                                                unsigned style) override {
    captions.push_back(caption);
    ranges.push_back(range);
    styles.push_back(style);
    return std::make_unique<progress>(*this);
  }
  bool ask_yes_no(const wxString&, const wxString&) override { return false; }
  void message(wxLogLevel level, const wxString& text) override {
    messages.push_back({level, text});
  }
  int cancel_at = 1 << 30;
  std::vector<int> updates, ranges;
  std::vector<unsigned> styles;
  std::vector<wxString> captions;
  std::vector<std::pair<wxLogLevel, wxString>> messages;
};

int files_in(const wxString& folder) {
  wxDir d(folder);
  wxString name;
  int files = 0;
  for (bool more = d.GetFirst(&name, wxEmptyString, wxDIR_FILES | wxDIR_HIDDEN); more; more = d.GetNext(&name)) ++files;
  return files;
}

TEST_F(VolumeExport, EightBitStackAsNiftiHasTheHeaderAndBytes) {
  add_8bit_frames();
  const wxString out = dir.path("v.nii");
  ASSERT_TRUE(dicom_utility::create_voxel_data(wxFileName(out), 0, -2));
  const std::string f = read_bytes(out);
  ASSERT_EQ(f.size(), 352u + 12u);
  EXPECT_EQ(at<int32_t>(f, 0), 348);
  EXPECT_EQ(at<int16_t>(f, 40), 3);
  EXPECT_EQ(at<int16_t>(f, 42), 3);
  EXPECT_EQ(at<int16_t>(f, 44), 2);
  EXPECT_EQ(at<int16_t>(f, 46), 2);
  EXPECT_EQ(at<int16_t>(f, 70), 2);   // unsigned 8-bit
  EXPECT_EQ(at<int16_t>(f, 72), 8);
  EXPECT_EQ(at<float>(f, 76), -1.0f);  // negative frame spacing
  EXPECT_FLOAT_EQ(at<float>(f, 80), 0.5f);
  EXPECT_FLOAT_EQ(at<float>(f, 84), 0.8f);
  EXPECT_FLOAT_EQ(at<float>(f, 88), 2.0f);
  EXPECT_EQ(at<float>(f, 108), 352.0f);
  EXPECT_EQ(at<float>(f, 112), 1.0f);
  EXPECT_EQ(at<float>(f, 124), 255.0f);
  EXPECT_EQ(std::string(f.data() + 148), "Converted from Norvelith v7.27");
  EXPECT_EQ(f.substr(344, 4), std::string("n+1\0", 4));
  EXPECT_EQ(f.substr(352), std::string("\x0a\x0b\x0c\x0d\x0e\x0f\x14\x15\x16\x17\x18\x19"));
}

TEST_F(VolumeExport, NrrdHoldsHeaderAndDataOrADetachedPair) {
  add_8bit_frames();
  ASSERT_TRUE(dicom_utility::create_voxel_data(wxFileName(dir.path("v.nrrd")), 1, -2));
  const std::string f = read_bytes(dir.path("v.nrrd"));
  const std::string header =
      "NRRD0004\n# Converted from Norvelith v7.27\ntype: uchar\ndimension: 3\n"
      "sizes: 3 2 2\nendian: little\nspace: scanner-xyz\nkinds: space space space\n"
      "space units: \"mm\" \"mm\" \"mm\"\n# spacings: (0.50000000,0.80000000,2.00000000)\n"
      "space origin: (0.00000000,0.00000000,0.00000000)\n"
      "space directions: (0.50000000,0.00000000,0.00000000) (0.00000000,0.80000000,0.00000000) "
      "(0.00000000,0.00000000,-2.00000000)\nencoding: raw\n\n";
  EXPECT_EQ(f.substr(0, header.size()), header);
  EXPECT_EQ(f.substr(header.size()), std::string("\x0a\x0b\x0c\x0d\x0e\x0f\x14\x15\x16\x17\x18\x19"));

  // Replacing a file keeps its permissions.
  dir.write("w.nhdr", "old");
  ASSERT_EQ(::chmod(dir.path("w.nhdr").fn_str(), 0640), 0);
  ASSERT_TRUE(dicom_utility::create_voxel_data(wxFileName(dir.path("w.nhdr")), 1, -2));
  struct stat st;
  ASSERT_EQ(::stat(dir.path("w.nhdr").fn_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  const std::string h = read_bytes(dir.path("w.nhdr"));
  EXPECT_NE(h.find("encoding: gz\ndata file: w.raw.gz\n\n"), std::string::npos);
  EXPECT_EQ(h.find('\r'), std::string::npos) << "NRRD lines end in LF";
  const std::string gz = read_bytes(dir.path("w.raw.gz"));
  ASSERT_GE(gz.size(), 2u);
  EXPECT_EQ(uint8_t(gz[0]), 0x1f);  // gzip magic
  EXPECT_EQ(uint8_t(gz[1]), 0x8b);
}

// A NIfTI header's qform or sform as a 3 x 4 matrix (voxel indices to mm).
struct affine_t {
  double m[3][4];
};

// The qform as a reader rebuilds it from the stored floats, by the formula
// of the NIfTI-1 standard, in double: a = sqrt(1 - (b^2 + c^2 + d^2)), taken
// as 0 below zero_below (with b, c, d then scaled to unit length): nifti_clib
// does so below 1e-7, nibabel and VTK once the sum reaches 1.
affine_t qform_of(const std::string& h, double zero_below) {
  double b = at<float>(h, 256), c = at<float>(h, 260), d = at<float>(h, 264);
  double a = 1.0 - (b * b + c * c + d * d);
  if (a < zero_below) {
    const double n = std::sqrt(b * b + c * c + d * d);
    b /= n;
    c /= n;
    d /= n;
    a = 0;
  } else {
    a = std::sqrt(a);
  }
  const double r[3][3] = {{a * a + b * b - c * c - d * d, 2 * (b * c - a * d), 2 * (b * d + a * c)},
                          {2 * (b * c + a * d), a * a + c * c - b * b - d * d, 2 * (c * d - a * b)},
                          {2 * (b * d - a * c), 2 * (c * d + a * b), a * a + d * d - c * c - b * b}};
  const double qfac = at<float>(h, 76) < 0 ? -1 : 1;
  const double scale[3] = {at<float>(h, 80), at<float>(h, 84), qfac * at<float>(h, 88)};
  affine_t q;
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) q.m[row][col] = r[row][col] * scale[col];
    q.m[row][3] = at<float>(h, 268 + 4 * size_t(row));
  }
  return q;
}

affine_t sform_of(const std::string& h) {
  affine_t s;
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 4; ++col) s.m[row][col] = at<float>(h, 280 + 16 * size_t(row) + 4 * size_t(col));
  return s;
}

// The largest distance (mm) between where p and q put the eight corner
// voxels of a volume of the given size.
double corner_distance(const affine_t& p, const affine_t& q, const int size[3]) {
  double worst = 0;
  for (int corner = 0; corner < 8; ++corner) {
    const double ijk[3] = {corner & 1 ? size[0] - 1.0 : 0, corner & 2 ? size[1] - 1.0 : 0,
                           corner & 4 ? size[2] - 1.0 : 0};
    double d2 = 0;
    for (int row = 0; row < 3; ++row) {
      double diff = p.m[row][3] - q.m[row][3];
      for (int col = 0; col < 3; ++col) diff += (p.m[row][col] - q.m[row][col]) * ijk[col];
      d2 += diff * diff;
    }
    worst = std::max(worst, std::sqrt(d2));
  }
  return worst;
}

// Where nibabel puts the corners of a 512 x 512 x 300 volume by the qform and
// by the sform of each file: the largest distance of each, in order.
std::vector<double> nibabel_corner_distances(const std::vector<wxString>& files) {
  std::string cmd =
      "/usr/bin/python3 -c \"import sys, itertools, numpy, nibabel\n"
      "c = numpy.array([[i, j, k, 1] for i, j, k in itertools.product((0, 511), (0, 511), (0, 299))]).T\n"
      "for f in sys.argv[1:]:\n"
      "  h = nibabel.load(f).header\n"
      "  print(numpy.linalg.norm(((h.get_qform() - h.get_sform()) @ c)[:3], axis=0).max())\"";
  for (const wxString& f : files) cmd += " '" + f.ToStdString() + "'";
  std::vector<double> out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return out;
  char line[128];
  while (std::fgets(line, sizeof line, p)) out.push_back(std::atof(line));
  if (::pclose(p) != 0) out.clear();
  return out;
}

// The qform that readers rebuild from the stored quaternion puts every corner
// of a large volume within a thousandth of a millimetre of the sform, for
// the common orientations and oblique ones, half turns among them (a coronal
// series' rotation has a = 0, which the floats nearest b, c, d rebuilt as
// about 2.6e-4 before), and with the slices reversed (qfac -1).
TEST_F(VolumeExport, QformAndSformPlaceEveryCornerAlike) {
  add_8bit_frames();
  res.xscale.write(0.07);
  res.yscale.write(0.07);
  const double tilt = 5 * M_PI / 180, turn = M_PI / 180;
  const struct {
    const char* name;
    vec3_t column, row;
    double zscale;
  } cases[] = {
      {"axial", {1, 0, 0}, {0, 1, 0}, 0.1},
      {"axial, slices reversed", {1, 0, 0}, {0, 1, 0}, -0.1},
      {"axial, upside down", {1, 0, 0}, {0, -1, 0}, 0.1},
      {"coronal", {1, 0, 0}, {0, 0, -1}, 0.1},
      {"coronal, slices reversed", {1, 0, 0}, {0, 0, -1}, -0.1},
      {"sagittal", {0, 1, 0}, {0, 0, -1}, 0.1},
      {"sagittal, slices reversed", {0, 1, 0}, {0, 0, -1}, -0.1},
      {"coronal tilted by 5 degrees", {1, 0, 0}, {0, std::sin(tilt), -std::cos(tilt)}, 0.1},
      {"a degree short of a half turn", {std::cos(turn), std::sin(turn), 0}, {0, 0, -1}, 0.1},
      {"oblique", {0.8, 0.5, 0.3}, {-0.4, 0.6, -0.7}, 0.25},
      {"oblique, slices reversed", {0.8, 0.5, 0.3}, {-0.4, 0.6, -0.7}, -0.25},
  };
  const int size[3] = {512, 512, 300};
  std::vector<wxString> files;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Frame 0's position from its column and row axes (the row made
    // perpendicular to the column).
    const vec3_t x = vec3_normalise(c.column);
    const vec3_t y = vec3_normalise(c.row - x * (c.row.x * x.x + c.row.y * x.y + c.row.z * x.z));
    matrix4_t m;
    matrix4_identity(m);
    matrix4_set_x_axis(m, x);
    matrix4_set_y_axis(m, y);
    matrix4_set_z_axis(m, vec3_cross(x, y));
    matrix4_set_translation(m, vec3_t{12.3, -4.5, 7.8});
    double px, py, pz, az, el, ro;
    matrix4_to_position(m, px, py, pz, az, el, ro);
    *store.positions[0] = position_t{float(px), float(py), float(pz), float(az), float(el), float(ro)};
    res.zscale.write(c.zscale);
    files.push_back(dir.path(wxString::Format("q%zu.nii", files.size())));
    ASSERT_TRUE(dicom_utility::create_voxel_data(wxFileName(files.back()), 0, -2));
    const std::string h = read_bytes(files.back());
    ASSERT_GE(h.size(), 352u);
    EXPECT_EQ(at<int16_t>(h, 252), 1);
    EXPECT_EQ(at<int16_t>(h, 254), 1);
    const affine_t sform = sform_of(h);
    EXPECT_LT(corner_distance(qform_of(h, 0), sform, size), 0.001) << "nibabel's and VTK's rule";
    EXPECT_LT(corner_distance(qform_of(h, 1e-7), sform, size), 0.001) << "nifti_clib's rule";
  }
  const std::vector<double> nib = nibabel_corner_distances(files);
  ASSERT_EQ(nib.size(), files.size()) << "nibabel read every file";
  for (size_t k = 0; k < files.size(); ++k) EXPECT_LT(nib[k], 0.001) << cases[k].name;
}

// Calibrated values of every voxel read back with nibabel (a NIfTI reader
// independent of the program's): empty when nibabel is not there.
std::vector<double> nibabel_values(const wxString& nifti, const scratch_dir& dir) {
  const wxString out = dir.path("nibabel.f8");
  const std::string cmd =
      "/usr/bin/python3 -c \"import sys, nibabel; nibabel.load(sys.argv[1]).get_fdata()"
      ".ravel(order='F').astype('<f8').tofile(sys.argv[2])\" '" +
      nifti.ToStdString() + "' '" + out.ToStdString() + "' 2>/dev/null";
  std::vector<double> v;
  if (std::system(cmd.c_str()) != 0) return v;
  const std::string bytes = read_bytes(out);
  v.resize(bytes.size() / 8);
  std::memcpy(v.data(), bytes.data(), v.size() * 8);
  return v;
}

// The numbers of a NRRD file written by the export, read by the header's
// type line alone (raw encoding, little-endian): an independent reader.
std::vector<double> nrrd_numbers(const std::string& file, std::string& type) {
  std::vector<double> v;
  const size_t t = file.find("type: "), body = file.find("\n\n");
  if (t == std::string::npos || body == std::string::npos) return v;
  type = file.substr(t + 6, file.find("\n", t) - t - 6);
  const struct {
    const char* name;
    size_t bytes;
  } kinds[] = {{"uchar", 1}, {"short", 2}, {"ushort", 2}, {"int", 4}, {"float", 4}, {"double", 8}};
  size_t n = 0;
  for (const auto& k : kinds)
    if (type == k.name) n = k.bytes;
  if (n == 0) return v;
  for (size_t at = body + 2; at + n <= file.size(); at += n) {
    const char* p = file.data() + at;
    if (type == "uchar") v.push_back(uint8_t(*p));
    else if (type == "short") v.push_back(value_at<int16_t>(p));
    else if (type == "ushort") v.push_back(value_at<uint16_t>(p));
    else if (type == "int") v.push_back(value_at<int32_t>(p));
    else if (type == "float") v.push_back(value_at<float>(p));
    else v.push_back(value_at<double>(p));
  }
  return v;
}

// The export's sample types over the rows of its table, each file read back
// by the program's own reader and by an independent one (nibabel for NIfTI,
// nrrd_numbers above): NIfTI keeps the raw values and carries the
// calibration; NRRD, which has no field for it, holds the calibrated values
// themselves, as integers where they are whole numbers that fit (the types
// earlier exports chose, where those held the values), else as floats.
TEST_F(VolumeExport, SampleTypesReadBackWithTheirCalibratedValues) {
  struct {
    const char* name;
    bool eight_bit;
    double slope, intercept;
    uint16_t base;  // raw values base + 100 f + i (display bytes for 8-bit)
    int32_t first;  // when 0 or more, the raw value of voxel 0
    int16_t nifti_type;
    float scl_slope, scl_inter;
    const char* nrrd_type;
  } cases[] = {
      {"unsigned", false, 1, 0, 1000, -1, 512, 1, 0, "ushort"},
      {"signed offset", false, 1, -32768, 32768 - 5, -1, 4, 1, 0, "short"},
      {"signed CT", false, 1, -33792, 32768 - 5, -1, 512, 1, -33792, "short"},
      {"unsigned CT", false, 1, -1024, 0, -1, 512, 1, -1024, "short"},
      // Values 63976 and up: unsigned where signed cannot hold them.
      {"unsigned CT, high values", false, 1, -1024, 65000, -1, 512, 1, -1024, "ushort"},
      // -1024 .. 64081 fits neither 16-bit type.
      {"unsigned CT, full range", false, 1, -1024, 65000, 0, 512, 1, -1024, "int"},
      {"positive intercept", false, 1, 100, 65400, -1, 512, 1, 100, "int"},
      // Signed with slope 0.5: the intercept is -32768 x slope, not -32768.
      {"signed rescaled", false, 0.5, -16384, 32768 - 5, -1, 4, 0.5f, 0, "float"},
      {"rescaled", false, 0.5, 3, 1000, -1, 512, 0.5f, 3, "float"},
      // A whole slope with a fractional intercept: an integer type would put
      // every value half a unit off.
      {"whole slope, fractional intercept", false, 1, -1024.5, 1000, -1, 512, 1, -1024.5f, "float"},
      // A float volume as the readers lay it on 16 bits: -1199.7 .. 2258.7.
      {"float volume", false, 3458.4 / 65534, -1199.7 - 3458.4 / 65534, 1, 65535, 512,
       float(3458.4 / 65534), float(-1199.7 - 3458.4 / 65534), "float"},
      // Steps of 1e-6 near a million: a float's rounding (1/16) would swamp them.
      {"fine steps far from 0", false, 1e-6, 1e6, 1000, -1, 512, 1e-6f, 1e6f, "double"},
      {"negative rescaled", false, 2, -2049, 900, -1, 512, 2, -2049, "short"},
      {"8-bit", true, 1, 0, 10, -1, 2, 1, 0, "uchar"},
      {"8-bit signed", true, 1, -128, 10, -1, 2, 1, -128, "short"},
      {"8-bit rescaled", true, 0.25, 0, 10, -1, 2, 0.25f, 0, "float"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (int format : {0, 1}) {
      SCOPED_TRACE(format == 0 ? "NIfTI" : "NRRD");
      store.clear();
      res.width.write(3);
      res.height.write(2);
      res.frames.write(2);
      res.buf_dicom.write(true);
      res.hum.write(c.slope);
      res.hub.write(c.intercept);
      dicom_utility::loaded().data_8bit = c.eight_bit;
      std::vector<double> calibrated;
      for (int f = 0; f < 2; ++f) {
        auto* d = new uint8_t[6];
        auto* r = new uint16_t[6];
        for (int i = 0; i < 6; ++i) {
          r[i] = uint16_t(c.base + 100 * f + i);
          if (f == 0 && i == 0 && c.first >= 0) r[i] = uint16_t(c.first);
          d[i] = uint8_t(c.base + 100 * f + i);
          calibrated.push_back(c.slope * (c.eight_bit ? d[i] : r[i]) + c.intercept);
        }
        store.add_image(c.eight_bit ? frame_image_t::create(d, 6) : frame_image_t::create(d, r, 6));
        if (c.eight_bit) delete[] r;
        position_t p;
        p.z = -0.2f * float(f);
        store.positions.push_back(position_holder_t::create(p));
        store.timestamps.push_back(uint64_t(f));
      }
      const auto [lo, hi] = std::minmax_element(calibrated.begin(), calibrated.end());
      const double range = *hi - *lo;
      const wxString out = dir.path(format == 0 ? "rt.nii" : "rt.nrrd");
      log_capture log;
      ASSERT_TRUE(dicom_utility::create_voxel_data(wxFileName(out), format, -2));
      const std::string bytes = read_bytes(out);
      EXPECT_EQ(log.count(wxLOG_Warning), 0);
      const std::string nrrd_type = c.nrrd_type;
      // What the program's own reader may lose: nothing for whole numbers;
      // for NRRD floats, which it lays on 16 bits, range / 65535.
      double reread = 1e-6 * std::max(1.0, std::fabs(*hi));
      if (format == 0) {
        EXPECT_EQ(at<int16_t>(bytes, 70), c.nifti_type);
        EXPECT_EQ(at<float>(bytes, 112), c.scl_slope);
        EXPECT_EQ(at<float>(bytes, 116), c.scl_inter);
        const std::vector<double> nib = nibabel_values(out, dir);
        if (nib.empty()) {
          ADD_FAILURE() << "nibabel could not read " << out;
        } else {
          ASSERT_EQ(nib.size(), calibrated.size());
          // nibabel applies the header's single-precision slope and intercept.
          for (size_t i = 0; i < calibrated.size(); ++i)
            EXPECT_NEAR(nib[i], calibrated[i], 1e-6 * std::max(1.0, std::fabs(calibrated[i]))) << i;
        }
        if (range > 0) reread = std::max(reread, 1e-6 * std::max(std::fabs(*lo), std::fabs(*hi)));
      } else {
        std::string type;
        const std::vector<double> got = nrrd_numbers(bytes, type);
        EXPECT_EQ(type, nrrd_type);
        ASSERT_EQ(got.size(), calibrated.size());
        for (size_t i = 0; i < calibrated.size(); ++i) {
          // Integers exactly; floats to their rounding.
          const double tolerance = type == "float" ? std::fabs(calibrated[i]) * 6e-8
                                   : type == "double" ? std::fabs(calibrated[i]) * 1e-15 : 0.0;
          EXPECT_NEAR(got[i], calibrated[i], tolerance) << "voxel " << i;
        }
        if (type == "float" || type == "double") reread = std::max(reread, range / 65535);
      }

      // The program's own reader.
      dicom_utility::reset_reader_state();
      const wxFileName name(out);
      auto reader = format == 0 ? read_hdr_data : read_nrrd_data;
      data_read_context& ctx = dicom_utility::loaded_read();
      ASSERT_EQ(reader(name, -1, 0, nullptr, nullptr, nullptr, ctx), 6);
      const bool bytes_back = format == 0 ? c.eight_bit : nrrd_type == "uchar";
      for (int f = 0; f < 2; ++f) {
        std::vector<uint16_t> raw(6, 0xABCD);
        std::vector<uint8_t> display(6, 0xAB);
        ASSERT_EQ(reader(name, f, f, raw.data(), display.data(), nullptr, ctx), 6);
        const file_rescale_t r = dicom_utility::loaded().file_rescale;
        for (size_t i = 0; i < 6; ++i)
          EXPECT_NEAR(r.slope * (bytes_back ? display[i] : raw[i]) + r.intercept,
                      calibrated[size_t(f) * 6 + i], reread)
              << "frame " << f << " voxel " << i;
      }
    }
  }
  dicom_utility::loaded().data_8bit = false;
}

// A CT-sized stack of several compression blocks, exported compressed as
// NIfTI and as a detached NRRD pair: nibabel and Python's gzip module read
// every voxel back exactly, and so does the program's own reader.
TEST_F(VolumeExport, CompressedExportsReadBackExactlyHereAndElsewhere) {
  const int32_t w = 256, h = 256, frames = 24;  // 3 MiB of samples
  res.width.write(w);
  res.height.write(h);
  res.frames.write(frames);
  res.zscale.write(0.25);
  res.buf_dicom.write(true);
  res.hum.write(1);
  res.hub.write(-1024);
  // Raw values of a CT: 0 outside the field of view, noisy tissue, a bone ring.
  std::vector<int32_t> hu;
  uint32_t x = 12345;
  for (int32_t f = 0; f < frames; ++f) {
    auto* raw = new uint16_t[size_t(w) * h];
    for (int32_t r = 0; r < h; ++r)
      for (int32_t c = 0; c < w; ++c) {
        x = x * 1664525u + 1013904223u;
        const int32_t d2 = (c - 128) * (c - 128) + (r - 128) * (r - 128);
        int32_t v = -1024;
        if (d2 < 120 * 120) v = -1000 + int32_t(x >> 28);
        if (d2 < 100 * 100) v = 40 + int32_t((x >> 24) % 40) - 20 + f;
        if (d2 > 70 * 70 && d2 < 75 * 75) v = 900 + int32_t((x >> 22) % 400);
        raw[size_t(r) * size_t(w) + size_t(c)] = uint16_t(v + 1024);
        hu.push_back(v);
      }
    store.add_image(frame_image_t::create(new uint8_t[size_t(w) * h](), raw, size_t(w) * h));
    position_t p;
    p.z = 0.25f * float(f);
    store.positions.push_back(position_holder_t::create(p));
    store.timestamps.push_back(uint64_t(f));
  }
  for (const char* file : {"ct.nii.gz", "ct.nhdr"}) {
    SCOPED_TRACE(file);
    const bool nifti = wxString(file).EndsWith(".nii.gz");
    const wxString out = dir.path(file);
    ASSERT_TRUE(dicom_utility::create_voxel_data(wxFileName(out), nifti ? 0 : 1, -2));

    std::vector<double> independent;
    if (nifti) {
      independent = nibabel_values(out, dir);
    } else {
      const std::string header = read_bytes(out);
      EXPECT_NE(header.find("type: short\n"), std::string::npos);
      const std::string cmd = "/usr/bin/python3 -c \"import gzip, sys; open(sys.argv[2], 'wb')"
                              ".write(gzip.open(sys.argv[1]).read())\" '" +
                              dir.path("ct.raw.gz").ToStdString() + "' '" + dir.path("ct.raw").ToStdString() + "'";
      ASSERT_EQ(std::system(cmd.c_str()), 0);
      const std::string bytes = read_bytes(dir.path("ct.raw"));
      for (size_t at = 0; at + 2 <= bytes.size(); at += 2) independent.push_back(value_at<int16_t>(bytes.data() + at));
    }
    ASSERT_EQ(independent.size(), hu.size());
    size_t wrong = 0;
    for (size_t i = 0; i < hu.size(); ++i)
      if (independent[i] != hu[i] && ++wrong < 5) ADD_FAILURE() << "voxel " << i << ": " << independent[i];

    dicom_utility::reset_reader_state();
    const wxFileName name(out);
    auto reader = nifti ? read_hdr_data : read_nrrd_data;
    data_read_context& ctx = dicom_utility::loaded_read();
    ASSERT_EQ(reader(name, -1, 0, nullptr, nullptr, nullptr, ctx), w * h);
    std::vector<uint16_t> raw(size_t(w) * h);
    std::vector<uint8_t> display(raw.size());
    for (int32_t f = 0; f < frames; ++f) {
      ASSERT_EQ(reader(name, f, f, raw.data(), display.data(), nullptr, ctx), w * h) << "frame " << f;
      const file_rescale_t r = dicom_utility::loaded().file_rescale;
      for (size_t i = 0; i < raw.size(); ++i)
        if (r.slope * raw[i] + r.intercept != hu[size_t(f) * raw.size() + i] && ++wrong < 5)
          ADD_FAILURE() << "frame " << f << " voxel " << i << ": raw " << raw[i];
    }
  }
}

TEST_F(VolumeExport, RefusalsWriteNothingAndKeepOldFiles) {
  add_8bit_frames();
  log_capture log;
  res.zscale.write(0.0);
  EXPECT_FALSE(dicom_utility::create_voxel_data(wxFileName(dir.path("a.nii")), 0, -2));
  EXPECT_TRUE(log.has(wxLOG_Warning, "Only regular data arrays can be saved in this format.\nTry using `export resliced data' first."));
  EXPECT_FALSE(wxFileExists(dir.path("a.nii")));

  EXPECT_TRUE(log.has(wxLOG_Warning, dir.path("a.nii").ToStdString() + ": Only regular"));

  res.zscale.write(0.2);
  EXPECT_FALSE(dicom_utility::create_voxel_data(wxFileName(dir.path("a.nii")), 2, -2));
  EXPECT_FALSE(wxFileExists(dir.path("a.nii")));

  // Frames without positions (a single image without image position or
  // slice location) say so, naming the file.
  res.pos_rec.write(false);
  log.clear();
  EXPECT_FALSE(dicom_utility::create_voxel_data(wxFileName(dir.path("a.nrrd")), 1, -2));
  EXPECT_TRUE(log.has(wxLOG_Warning, dir.path("a.nrrd").ToStdString() + ": the frames have no recorded positions"));
  EXPECT_FALSE(wxFileExists(dir.path("a.nrrd")));
  res.pos_rec.write(true);

  const wxString missing = dir.root() + "/no/such/folder/a.nii";
  EXPECT_FALSE(dicom_utility::create_voxel_data(wxFileName(missing), 0, -2));
  EXPECT_TRUE(log.has(wxLOG_Warning, "Couldn't open NIfTI file `" + missing.ToStdString() + "' for writing.\n"));

  // A frame without display bytes stops the export before anything is replaced.
  dir.write("b.nii", "old");
  store.images[1] = frame_image_ref();
  EXPECT_FALSE(dicom_utility::create_voxel_data(wxFileName(dir.path("b.nii")), 0, -2));
  EXPECT_EQ(read_bytes(dir.path("b.nii")), "old");
  EXPECT_EQ(files_in(dir.root()), 1) << "no temporary file is left behind";
}

// Frames whose planes turn (a fan sweep from one probe position) are not
// taken for a time series: the refusal says that a mask or volume needs
// parallel frames. Frames that stay parallel keep their own outcome: a time
// series, a frame turned in its plane, an even stack.
TEST_F(VolumeExport, FramesThatTurnAreRefusedAndParallelOnesAreNot) {
  add_8bit_frames();
  log_capture log;
  struct row {
    const char* name;
    float z1, elevation1, azimuth1;  // frame 1 (frame 0 lies at the origin, unturned)
    double zscale;
    int what;
    const char* said;  // empty: written
  };
  const row rows[] = {
      {"fan, volume", 0, 10, 0, 0, -2,
       ": a volume needs parallel frames, and the frames of this recording turn by up to 10.0 degrees"},
      {"fan, mask", 0, 10, 0, 0, 0, ": a mask needs parallel frames"},
      {"time series", 0, 0, 0, 0, -2, ": the series holds 2 time points at each of 1 positions"},
      {"turned in its plane", 0, 0, 30, 0, -2, ": the series holds 2 time points at each of 1 positions"},
      {"even stack", -0.2f, 0, 0, -0.2, -2, ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    position_t p;
    p.z = r.z1;
    p.elevation = r.elevation1;
    p.azimuth = r.azimuth1;
    store.positions[1] = position_holder_t::create(p);
    res.zscale.write(r.zscale);
    log.clear();
    const wxString out = dir.path("t.nii");
    wxRemoveFile(out);
    EXPECT_EQ(dicom_utility::create_voxel_data(wxFileName(out), 0, r.what), !*r.said);
    EXPECT_EQ(wxFileExists(out), !*r.said);
    if (*r.said) {
      EXPECT_TRUE(log.has(wxLOG_Warning, out.ToStdString() + r.said));
      EXPECT_FALSE(log.has_text(r.what == -2 ? "a mask needs" : "a volume needs"));
    }
  }
}

TEST_F(VolumeExport, LabelVolumesTakeObjectNumberPlusOneAndTheHigherObjectWins) {
  // 16-bit data: labels are bytes all the same.
  res.buf_dicom.write(true);
  add_16bit_frames(1000);
  dicom_utility::surface_crossings = made_up_crossings;
  struct {
    int what;
    std::string voxels;
  } cases[] = {
      // Frame 0: object 1 only (2), clipped at both ends. Frame 1: object 2
      // (3) over object 1, then object 4 (5) over the whole of row 1.
      {-1, std::string("\x02\x02\x00\x00\x02\x02\x02\x03\x00\x05\x05\x05", 12)},
      // Object 2 alone keeps its own value 3.
      {2, std::string("\x00\x00\x00\x00\x00\x00\x00\x03\x00\x03\x00\x03", 12)},
      // An object without a surface: a volume of zeros.
      {7, std::string(12, '\0')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(dicom_utility::create_voxel_data(wxFileName(dir.path("m.nii")), 0, c.what));
    const std::string n = read_bytes(dir.path("m.nii"));
    ASSERT_EQ(n.size(), 352u + 12u);
    EXPECT_EQ(at<int16_t>(n, 68), 1002);  // label intent
    EXPECT_EQ(at<int16_t>(n, 70), 2);
    EXPECT_EQ(at<int16_t>(n, 72), 8);
    EXPECT_EQ(at<float>(n, 112), 1.0f);
    EXPECT_EQ(at<float>(n, 116), 0.0f);
    EXPECT_EQ(n.substr(352), c.voxels);

    ASSERT_TRUE(dicom_utility::create_voxel_data(wxFileName(dir.path("m.nrrd")), 1, c.what));
    const std::string r = read_bytes(dir.path("m.nrrd"));
    EXPECT_NE(r.find("type: uchar\n"), std::string::npos);
    EXPECT_EQ(r.substr(r.find("\n\n") + 2), c.voxels);
  }
}

TEST_F(VolumeExport, CancelledExportWritesNothingAndSaysSo) {
  // Eight frames, so that the progress appears at the first frame.
  res.frames.write(8);
  for (int f = 0; f < 8; ++f) {
    store.add_image(frame_image_t::create(new uint8_t[6](), 6));
    position_t p;
    p.z = 0.2f * float(f);
    store.positions.push_back(position_holder_t::create(p));
    store.timestamps.push_back(uint64_t(f));
  }
  res.zscale.write(0.2);
  res.in_script.write(false);
  dicom_utility::export_progress_delay_ms = -1;
  dicom_utility::export_progress_interval_ms = -1;
  dicom_utility::surface_crossings = made_up_crossings;
  dir.write("c.nii", "old");
  cancelling_ui ui;
  data_ui_scope scope(ui);

  ui.cancel_at = 3;
  const struct {
    const char* name;
    int format, what;
  } exports[] = {{"c.nii", 0, -2}, {"d.nhdr", 1, -2}, {"e.nii.gz", 0, -1}};
  for (const auto& e : exports) {
    SCOPED_TRACE(e.name);
    ui.updates.clear();
    ui.messages.clear();
    EXPECT_FALSE(dicom_utility::create_voxel_data(wxFileName(dir.path(e.name)), e.format, e.what));
    EXPECT_EQ(ui.updates, (std::vector<int>{0, 1, 2, 3}));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].second, "Exporting `" + dir.path(e.name) + "' was cancelled; no file was changed.\n");
    EXPECT_EQ(read_bytes(dir.path("c.nii")), "old");
    EXPECT_EQ(files_in(dir.root()), 1) << "nothing but the old file";
  }
  EXPECT_EQ(ui.captions.front(), "Exporting data");
  EXPECT_EQ(ui.ranges.front(), 8);
  EXPECT_TRUE(ui.styles.front() & data_io_ui::PROGRESS_CANCEL);

  // Not cancelled: the progress runs to the last frame and the file is whole.
  ui.cancel_at = 1 << 30;
  ui.updates.clear();
  ASSERT_TRUE(dicom_utility::create_voxel_data(wxFileName(dir.path("c.nii")), 0, -2));
  EXPECT_EQ(ui.updates, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(read_bytes(dir.path("c.nii")).size(), 352u + 48u);
}

}  // namespace
