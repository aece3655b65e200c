// Batch scripts run through the real program over fixtures made here: each
// case must end with status 0 and the success line, its outputs checked by
// numpy, nibabel, VTK and PIL, and a failing twin must end non-zero.
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/native_fixture.h"
#include "batch_run.h"
#include "small_mount.h"
#include "data/objects.h"

namespace fs = std::filesystem;
using namespace batch_run;

namespace {

const char* const kSuccess = ">>  Successfully completed script.\n";

// Runs a Python oracle with arguments; its standard output, or "" on failure.
std::string python(const fs::path& root, const std::string& code, const std::vector<std::string>& args = {}) {
  const fs::path file = root / "oracle.py";
  spit(file, code);
  std::string cmd = "/usr/bin/python3 '" + file.string() + "'";
  for (const auto& a : args) cmd += " '" + a + "'";
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    if (::pclose(p) != 0) return "";
  }
  return out;
}

std::vector<double> numbers(const std::string& text) {
  std::istringstream in(text);
  std::vector<double> out;
  double v;
  while (in >> v) out.push_back(v);
  return out;
}

// How many values a saved thickness values file holds and their mean,
// read with numpy past the file's 256-byte header.
std::vector<double> saved_thickness_values(const fs::path& root, const fs::path& values) {
  return numbers(python(root,
                        "import sys, numpy as np\n"
                        "raw = open(sys.argv[1], 'rb').read()\n"
                        "v = np.frombuffer(raw[256:], dtype='<f8')\n"
                        "v = v[np.isfinite(v) & (v > 0) & (v < 1e9)]\n"
                        "print(len(v), v.mean() if len(v) else 0)\n",
                        {values.string()}));
}

// The fields of a results row (no field of these cases holds a comma).
std::vector<std::string> fields(const std::string& row) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : row) {
    if (c == ',') {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  out.push_back(cur);
  return out;
}

std::string circle_line(int frame, double x, double y, double r, int points);

class ScriptAcceptance : public BatchScript {
 protected:
  // Runs text as a script; the run's message log.
  std::string run_text(const std::string& name, const std::string& text, exit_result& r) {
    fs::remove(root_ / "hm_debug.txt");
    spit(root_ / name, text);
    r = run(root_ / name);
    return slurp(root_ / "hm_debug.txt");
  }
  void expect_success(const std::string& name, const std::string& text) {
    exit_result r;
    const std::string log = run_text(name, text, r);
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.status, 0) << log << r.err;
    EXPECT_NE(log.find(kSuccess), std::string::npos) << log;
  }
  void expect_failure(const std::string& name, const std::string& text, const std::string& line) {
    exit_result r;
    const std::string log = run_text(name, text, r);
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_NE(r.status, 0) << log;
    EXPECT_EQ(log.find("Successfully completed"), std::string::npos) << log;
    EXPECT_NE(log.find(line), std::string::npos) << log;
  }
  // The native file that the program saves over the volume source, with
  // body lines appended as a native file holds them; its path.
  fs::path native_over(const fs::path& source, const std::string& body) {
    expect_success("native.txt", "func FILE_OPEN " + source.string() + "\nfunc FILE_SAVEAS native\n");
    const fs::path native = source.parent_path() / (source.stem().string() + "_native.hm");
    EXPECT_TRUE(fs::exists(native)) << "no native file was saved";
    spit(native, slurp(native) + body);
    return native;
  }
  // A tube of the given wall, blurred as a scanner of in-plane FWHM 0.71 mm
  // blurs, its outer surface drawn on every slice as object 0 "tube": the
  // native data file beside folder/name.nii.
  // wall_max above wall: the wall thickens from wall to wall_max round the tube.
  fs::path tube(const fs::path& folder, const std::string& name, double wall, double wall_max = 0) {
    fs::create_directories(folder);
    char args[200];
    std::snprintf(args, sizeof args,
                  " --size 96 --slices 6 --outer-radius-mm 8 --wall-min-mm %.2f --wall-max-mm %.2f --blur-mm 0.3",
                  wall, std::max(wall, wall_max));
    EXPECT_EQ(std::system(("/usr/bin/python3 " NV_TEST_SCRIPTS "/make_tube_phantom.py '" + (folder / name).string() +
                           ".nii'" + args + " >/dev/null")
                              .c_str()),
              0);
    std::string body;
    for (int k = 0; k < 6; ++k) body += circle_line(k, 48, 48, 8.0 / 0.25, 120);
    return native_over(folder / (name + ".nii"), body + "OBJECT 0 1 200 200 200 1.0 tube\n");
  }
  std::string res() const { return (root_ / "res").string(); }
  std::string data() const { return (root_ / "data").string(); }
  std::vector<std::string> rows(const std::string& name = "log.txt") const {
    return lines_of(slurp(root_ / "res" / name));
  }
};

// CONT lines of object 0 on frame: a closed circle of radius r pixels about (x, y).
std::string circle_line(int frame, double x, double y, double r, int points) {
  std::string line = "CONT 0 " + std::to_string(frame) + " 1";
  for (int i = 0; i < points; ++i) {
    char xy[64];
    std::snprintf(xy, sizeof xy, " %.3f %.3f", x + r * std::cos(i * 2 * M_PI / points), y + r * std::sin(i * 2 * M_PI / points));
    line += xy;
  }
  return line + "\n";
}

// ---- (a) surfaces from contours saved as PLY ---------------------------------------

constexpr int kN = 64;            // frame pixels across
constexpr double kS = 0.02;       // cm per pixel
constexpr double kDZ = 0.02;      // frame spacing, cm
constexpr int kFrames = 61;       // z from -0.6 to 0.6 cm
constexpr double kBall = 0.5;     // sphere radius, cm
constexpr double kRod = 0.3;      // cylinder radius, cm
constexpr double kRodHalf = 0.4;  // cylinder half length, cm

contour_t circle(double r_cm) {
  contour_t c;
  const double r = r_cm / kS;
  for (int i = 0; i < 90; ++i)
    c.vertices.push_back({kN / 2.0 + r * std::cos(i * 2 * M_PI / 90), kN / 2.0 + r * std::sin(i * 2 * M_PI / 90)});
  c.closed = true;
  return c;
}

// Frames stacked along z; object 0 a sphere, object 1 a cylinder.
bool write_shapes(const fs::path& path) {
  return write_native_fixture(
      wxString::FromUTF8(path.string()), kFrames, kN, kN, [](int) { return 40; }, [] {
        resource_table_t& t = *resource_table;
        contour_object* objects = t.RES_OBJECT->read();
        objects[0].name = "shape_ball";
        objects[1].name = "shape_rod";
        for (int k = 0; k < kFrames; ++k) {
          const double z = (k - kFrames / 2) * kDZ;
          frame_store->positions[size_t(k)]->z = float(z);
          if (std::fabs(z) < kBall) objects[0].add_contour(k, circle(std::sqrt(kBall * kBall - z * z)));
          if (std::fabs(z) <= kRodHalf + 1e-9) objects[1].add_contour(k, circle(kRod));
        }
        t.RES_XSCALE->write(kS);
        t.RES_YSCALE->write(kS);
        t.RES_POS_REC->write(true);
        t.CONT->write();
      });
}

TEST_F(ScriptAcceptance, SurfacesFromContoursAreSavedAsPlyOfTheirVolume) {
  ASSERT_TRUE(write_shapes(root_ / "data" / "shapes.hm"));
  const std::string head = "results_dir " + res() + "\nopen " + data() + " shapes.hm\nwrite_header BUF_FRAMES\n";
  expect_success("surfaces.txt", head +
                                     "func SURFACE_ALL\n"
                                     "loop shape_*\n"
                                     "func SAVE_CURRENT_SURFACE ply\n"
                                     "write\n"
                                     "end\n");
  // One row per object, with the data's frame count.
  const std::vector<std::string> table = rows();
  ASSERT_EQ(table.size(), 3u);
  for (size_t k = 1; k < 3; ++k) EXPECT_EQ(fields(table[k]).back(), std::to_string(kFrames)) << table[k];

  // VTK reads both files (coordinates in millimetres); their volumes are
  // the shapes' within 1 %.
  const std::string oracle =
      "import sys, vtk\n"
      "for p in sys.argv[1:]:\n"
      "    r = vtk.vtkPLYReader(); r.SetFileName(p); r.Update()\n"
      "    t = vtk.vtkTriangleFilter(); t.SetInputConnection(r.GetOutputPort()); t.Update()\n"
      "    m = vtk.vtkMassProperties(); m.SetInputConnection(t.GetOutputPort()); m.Update()\n"
      "    print(t.GetOutput().GetNumberOfPolys(), m.GetVolume())\n";
  const std::vector<double> v = numbers(python(root_, oracle, {data() + "/shape_ball.ply", data() + "/shape_rod.ply"}));
  ASSERT_EQ(v.size(), 4u);
  EXPECT_GT(v[0], 100);
  EXPECT_GT(v[2], 100);
  const double ball = 4.0 / 3.0 * M_PI * std::pow(kBall * 10, 3), rod = M_PI * std::pow(kRod * 10, 2) * 2 * kRodHalf * 10;
  EXPECT_NEAR(v[1], ball, 0.01 * ball);
  EXPECT_NEAR(v[3], rod, 0.01 * rod);

  // Saving a surface that was never built fails the run.
  fs::remove(root_ / "data" / "shape_ball.ply");
  expect_failure("no_surfaces.txt", head + "loop shape_*\nfunc SAVE_CURRENT_SURFACE ply\nend\n",
                 "has no surface to save");
  EXPECT_FALSE(fs::exists(root_ / "data" / "shape_ball.ply"));
}

// An open folder named relative to the run's working folder (root_) lists
// its files by full path: the surfaces are saved beside the data, the same
// bytes as with the folder's full path.
TEST_F(ScriptAcceptance, SurfacesAreSavedBesideDataOpenedByARelativeFolder) {
  ASSERT_TRUE(write_shapes(root_ / "data" / "shapes.hm"));
  const fs::path saved = root_ / "data" / "shape_ball.ply";
  std::string reference;
  for (const std::string& folder : {data(), std::string("data"), std::string("./data"), std::string("res/../data")}) {
    fs::remove(saved);
    expect_success("relative.txt", "open " + folder +
                                       " shapes.hm\nfunc SURFACE_ALL\nfunc CURRENT_OBJECT shape_ball\n"
                                       "func SAVE_CURRENT_SURFACE ply\n");
    ASSERT_TRUE(fs::exists(saved)) << folder;
    const std::string bytes = slurp(saved);
    if (reference.empty()) reference = bytes;
    EXPECT_GT(bytes.size(), 1000u) << folder;
    EXPECT_EQ(bytes, reference) << folder;
  }
}

// ---- (b) volumes opened by FILE_OPEN ------------------------------------------------

TEST_F(ScriptAcceptance, AnOpenedNiftiVolumeGivesNibabelsSizesAndSpacing) {
  const std::string made = python(root_,
                                  "import sys, numpy as np, nibabel as nib\n"
                                  "a = (np.arange(20*16*12) % 251).astype(np.int16).reshape(20, 16, 12)\n"
                                  "img = nib.Nifti1Image(a, np.diag([0.8, 0.6, 1.5, 1]))\n"
                                  "nib.save(img, sys.argv[1])\n"
                                  "h = nib.load(sys.argv[1]).header\n"
                                  "print(*h.get_data_shape(), *h.get_zooms())\n",
                                  {data() + "/vol.nii"});
  const std::vector<double> expected = numbers(made);
  ASSERT_EQ(expected.size(), 6u);
  expect_success("nifti.txt", "results_dir " + res() +
                                  "\nwrite_header BUF_WIDTH BUF_HEIGHT BUF_FRAMES XSCALE YSCALE\nfunc FILE_OPEN " +
                                  data() + "/vol.nii\nwrite\n");
  const std::vector<std::string> table = rows();
  ASSERT_EQ(table.size(), 2u);
  const std::vector<std::string> f = fields(table[1]);
  ASSERT_EQ(f.size(), 9u) << table[1];
  EXPECT_EQ(std::stod(f[4]), expected[0]);
  EXPECT_EQ(std::stod(f[5]), expected[1]);
  EXPECT_EQ(std::stod(f[6]), expected[2]);
  // Scales are in centimetres.
  EXPECT_NEAR(std::stod(f[7]), expected[3] / 10, 1e-6);
  EXPECT_NEAR(std::stod(f[8]), expected[4] / 10, 1e-6);

  // A volume cut off inside its header fails the run.
  const std::string bytes = slurp(root_ / "data" / "vol.nii");
  spit(root_ / "data" / "cut.nii", bytes.substr(0, 100));
  expect_failure("cut.txt", "func FILE_OPEN " + data() + "/cut.nii\n", ">> ERROR");
}

TEST_F(ScriptAcceptance, ASphereDrawnOverADicomSeriesIsSavedAsAMaskNibabelReads) {
  // A CT series of 24 slices of 40 x 32 pixels, 0.5 mm apart in plane and 1 mm between slices.
  const std::string made = python(root_,
                                  "import sys, os, numpy as np\n"
                                  "from pydicom.dataset import Dataset, FileDataset, FileMetaDataset\n"
                                  "from pydicom.uid import ExplicitVRLittleEndian, generate_uid, CTImageStorage\n"
                                  "out = sys.argv[1]; os.makedirs(out, exist_ok=True)\n"
                                  "series = generate_uid(); study = generate_uid(); frame = generate_uid()\n"
                                  "for k in range(24):\n"
                                  "    meta = FileMetaDataset(); meta.MediaStorageSOPClassUID = CTImageStorage\n"
                                  "    meta.MediaStorageSOPInstanceUID = generate_uid()\n"
                                  "    meta.TransferSyntaxUID = ExplicitVRLittleEndian\n"
                                  "    ds = FileDataset(None, {}, file_meta=meta, preamble=b'\\0' * 128)\n"
                                  "    ds.SOPClassUID = CTImageStorage; ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID\n"
                                  "    ds.Modality = 'CT'; ds.StudyInstanceUID = study; ds.SeriesInstanceUID = series\n"
                                  "    ds.FrameOfReferenceUID = frame; ds.PatientName = 'Phantom'; ds.PatientID = '1'\n"
                                  "    ds.InstanceNumber = k + 1; ds.SeriesNumber = 1\n"
                                  "    ds.ImagePositionPatient = [0.0, 0.0, float(k)]\n"
                                  "    ds.ImageOrientationPatient = [1, 0, 0, 0, 1, 0]\n"
                                  "    ds.PixelSpacing = [0.5, 0.5]; ds.SliceThickness = 1.0\n"
                                  "    ds.Rows = 32; ds.Columns = 40; ds.SamplesPerPixel = 1\n"
                                  "    ds.PhotometricInterpretation = 'MONOCHROME2'\n"
                                  "    ds.BitsAllocated = 16; ds.BitsStored = 16; ds.HighBit = 15; ds.PixelRepresentation = 0\n"
                                  "    ds.RescaleIntercept = -1024; ds.RescaleSlope = 1\n"
                                  "    ds.PixelData = np.full((32, 40), 1024 + 40 * k, np.uint16).tobytes()\n"
                                  "    ds.is_little_endian = True; ds.is_implicit_VR = False\n"
                                  "    ds.save_as(os.path.join(out, 'IM%04d.dcm' % (k + 1)), write_like_original=False)\n"
                                  "print('ok')\n",
                                  {data() + "/ct"});
  ASSERT_EQ(made, "ok\n");
  // A sphere of radius 0.6 cm (12 pixels) about pixel (20, 16) of slice 11.
  std::string body;
  constexpr double R = 0.6, S = 0.05, DZ = 0.1;
  for (int k = 0; k < 24; ++k) {
    const double z = (k - 11) * DZ;
    if (std::fabs(z) < R) body += circle_line(k, 20, 16, std::sqrt(R * R - z * z) / S, 48);
  }
  const fs::path native = native_over(root_ / "data" / "ct" / "IM0001.dcm", body + "OBJECT 0 1 200 200 200 1.0 ball\n");
  expect_success("mask.txt", "open " + native.parent_path().string() + " " + native.filename().string() +
                                 "\nfunc SURFACE_ALL\nfunc CURRENT_OBJECT ball\nfunc SAVE_CURRENT_SURFACE _mask nii\n");
  const fs::path mask = native.parent_path() / "ball_mask.nii.gz";
  ASSERT_TRUE(fs::exists(mask));
  const std::vector<double> m = numbers(python(root_,
                                               "import sys, numpy as np, nibabel as nib\n"
                                               "img = nib.load(sys.argv[1]); a = np.asarray(img.dataobj)\n"
                                               "z = np.array(img.header.get_zooms()[:3], float)\n"
                                               "idx = np.argwhere(a > 0)\n"
                                               "c = idx.mean(axis=0) if len(idx) else [0, 0, 0]\n"
                                               "print(*a.shape[:3], len(idx) * np.prod(z), *c)\n",
                                               {mask.string()}));
  ASSERT_EQ(m.size(), 7u);
  EXPECT_EQ(m[0], 40);
  EXPECT_EQ(m[1], 32);
  EXPECT_EQ(m[2], 24);
  const double sphere_mm3 = 4.0 / 3.0 * M_PI * std::pow(R * 10, 3);
  EXPECT_NEAR(m[3], sphere_mm3, 0.15 * sphere_mm3);
  EXPECT_NEAR(m[4], 20, 1.0);
  EXPECT_NEAR(m[5], 16, 1.0);
  EXPECT_NEAR(m[6], 11, 1.0);
}

// ---- (c) thickness over the tube phantom ---------------------------------------------

TEST_F(ScriptAcceptance, TubeThicknessIsMappedAndSavedWithinATenthOfAMillimetre) {
  // A tube of wall 2 mm, outer radius 8 mm, about the middle of 96 x 96
  // pixels of 0.25 mm, six slices 0.5 mm apart.
  constexpr double wall = 2.0, radius_mm = 8.0, pixel = 0.25;
  ASSERT_EQ(std::system(("/usr/bin/python3 " NV_TEST_SCRIPTS "/make_tube_phantom.py '" + data() +
                         "/tube.nii' --size 96 --slices 6 --outer-radius-mm 8 --wall-min-mm 2 --wall-max-mm 2 "
                         ">/dev/null")
                            .c_str()),
            0);
  // The outer surface drawn on every slice.
  std::string body;
  for (int k = 0; k < 6; ++k) body += circle_line(k, 48, 48, radius_mm / pixel, 120);
  const fs::path native = native_over(root_ / "data" / "tube.nii", body + "OBJECT 0 1 200 200 200 1.0 tube\n");
  const std::string text = "results_dir " + res() + "\nopen " + data() + " " + native.filename().string() +
                           "\nfunc SURFACE_ALL\nfunc THICKNESS_SURFACE tube\nfunc THICKNESS_SURF_FIT\n"
                           "func THICKNESS_SURF_SAVE\n";
  expect_success("tube.txt", text);
  fs::path values;
  for (const auto& e : fs::directory_iterator(root_ / "res"))
    if (e.path().filename().string().find("_thick_dat.bin") != std::string::npos) values = e.path();
  ASSERT_FALSE(values.empty()) << "no thickness values were saved";
  const std::vector<double> m = saved_thickness_values(root_, values);
  ASSERT_EQ(m.size(), 2u);
  EXPECT_GT(m[0], 50);
  EXPECT_NEAR(m[1], wall, 0.1);
}

// ---- (d) calibration to bone mineral density -----------------------------------------

struct phantom_case {
  std::string folder, phantom;
  double scale = 0, offset = 0;
  std::vector<std::vector<double>> landmarks;  // x, y (cm), frame
};

std::map<std::string, phantom_case> phantom_cases(const fs::path& root) {
  std::map<std::string, phantom_case> out;
  for (const std::string& line : lines_of(slurp(root / "cases.tsv"))) {
    std::vector<std::string> f;
    std::string cur;
    for (char c : line + "\t") {
      if (c == '\t') {
        f.push_back(cur);
        cur.clear();
      } else {
        cur += c;
      }
    }
    phantom_case c;
    c.folder = f[0];
    c.phantom = f[1];
    c.scale = std::stod(f[2]);
    c.offset = std::stod(f[3]);
    for (size_t k = 4; k < f.size() && !f[k].empty(); ++k) c.landmarks.push_back(numbers(f[k]));
    out[c.folder] = c;
  }
  return out;
}

TEST_F(ScriptAcceptance, DicomCalibrateGivesThePhantomsLineAndFailsOffTheData) {
  const fs::path phantoms = root_ / "data" / "phantoms";
  fs::create_directories(phantoms);
  ASSERT_EQ(std::system(("/usr/bin/python3 " NV_TEST_SCRIPTS "/make_bmd_phantoms.py '" + phantoms.string() +
                         "' >/dev/null")
                            .c_str()),
            0);
  const std::map<std::string, phantom_case> cases = phantom_cases(phantoms);
  ASSERT_TRUE(cases.count("siemens") && cases.count("outside"));
  auto script = [&](const phantom_case& c) {
    std::string text = "results_dir " + res() + "\nwrite_header DICOM_BMD_SCALE DICOM_BMD_OFFSET\nfunc FILE_OPEN " +
                       (phantoms / c.folder / "IM0001.dcm").string() + "\n";
    const char* names[] = {"A", "B", "C", "D"};
    for (size_t k = 0; k < c.landmarks.size() && k < 4; ++k) {
      char line[160];
      std::snprintf(line, sizeof line, "param LANDMARK 2D %.17g %.17g %.17g %s\n", c.landmarks[k][0],
                    c.landmarks[k][1], c.landmarks[k][2], names[k]);
      text += line;
    }
    return text + "func DICOM_CALIBRATE\nwrite\n";
  };
  const phantom_case& good = cases.at("siemens");
  expect_success("calibrate.txt", script(good));
  const std::vector<std::string> table = rows();
  ASSERT_EQ(table.size(), 2u);
  const std::vector<std::string> f = fields(table[1]);
  ASSERT_EQ(f.size(), 6u) << table[1];
  EXPECT_NEAR(std::stod(f[4]), good.scale, 1e-4 * std::fabs(good.scale));
  EXPECT_NEAR(std::stod(f[5]), good.offset, 1e-3 + 1e-4 * std::fabs(good.offset));

  // A landmark off the data: the calibration fails and so does the run.
  expect_failure("outside.txt", script(cases.at("outside")), ">> ERROR");
  // Nothing to calibrate (8-bit frames) is no success either.
  ASSERT_TRUE(write_native_fixture(wxString::FromUTF8((root_ / "data" / "grey.hm").string()), 2, 8, 6));
  expect_failure("grey.txt", "func FILE_OPEN " + data() + "/grey.hm\nfunc DICOM_CALIBRATE\n",
                 ">> ERROR: Calibration needs loaded 16-bit volume data.");
}

// ---- (e) the views ---------------------------------------------------------------

TEST_F(ScriptAcceptance, ViewImagesAreSavedNumberedAndTheReviewImageHoldsTheFrame) {
  constexpr int W = 48, H = 40;
  ASSERT_TRUE(write_native_fixture(wxString::FromUTF8((root_ / "data" / "view.hm").string()), 3, W, H));
  expect_success("views.txt", "results_dir " + res() + "\nopen " + data() +
                                  " view.hm\n"
                                  "write_header OUTLINE_VIEWX_X OUTLINE_VIEWX_Y OUTLINE_VIEWX_Z OUTLINE_VIEWZ_X "
                                  "OUTLINE_VIEWZ_Y OUTLINE_VIEWZ_Z BUF_CURRENT_FRAME\n"
                                  "func ORIENT_3D 1 0 0 1 1 0\n"
                                  "func ZOOM_3D up\n"
                                  "func SAVE_3D shot\n"
                                  "func SAVE_3D shot\n"
                                  "func SAVE_REVIEW shot\n"
                                  "write\n");
  // The orientation: right (1, 0, 0), front made perpendicular to it (0, 1, 0).
  const std::vector<std::string> table = rows();
  ASSERT_EQ(table.size(), 2u);
  const std::vector<std::string> f = fields(table[1]);
  ASSERT_EQ(f.size(), 11u) << table[1];
  const double expected[] = {1, 0, 0, 0, 1, 0};
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(std::stod(f[4 + k]), expected[k], 1e-9) << k;

  for (const char* name : {"shot000.png", "shot001.png", "shot002.png"}) EXPECT_TRUE(fs::exists(root_ / "res" / name)) << name;
  EXPECT_FALSE(fs::exists(root_ / "res" / "shot003.png"));
  // The review image: the current frame filling the view, magnified with
  // filtering, so each pixel must lie within the range of the frame pixels
  // around the place it shows (numpy); the next frame must not pass.
  const std::string oracle =
      "import sys\n"
      "import numpy as np\n"
      "from PIL import Image\n"
      "W, H = 48, 40\n"
      "a = np.asarray(Image.open(sys.argv[1]).convert('RGB')).astype(int); h, w = a.shape[:2]\n"
      "def bad(k):\n"
      "    f = ((k * 37 + np.arange(W * H) * 11 + 5) & 255).reshape(H, W)\n"
      "    u = np.clip(((np.arange(w) + 0.5) * W / w).astype(int), 0, W - 1)\n"
      "    v = np.clip(((np.arange(h) + 0.5) * H / h).astype(int), 0, H - 1)\n"
      "    lo = np.full((h, w), 999); hi = np.full((h, w), -999)\n"
      "    for dy in (-1, 0, 1):\n"
      "        for dx in (-1, 0, 1):\n"
      "            t = f[np.clip(v + dy, 0, H - 1)][:, np.clip(u + dx, 0, W - 1)]\n"
      "            lo = np.minimum(lo, t); hi = np.maximum(hi, t)\n"
      "    out = np.zeros((h, w), bool)\n"
      "    for c in (0, 2):\n"
      "        out |= (a[:, :, c] < lo - 3) | (a[:, :, c] > hi + 3)\n"
      "    return int(out.sum())\n"
      "k = int(sys.argv[2])\n"
      "print(w, h, bad(k), bad(k + 1))\n";
  const std::vector<double> review = numbers(python(root_, oracle, {(root_ / "res" / "shot002.png").string(), f[10]}));
  ASSERT_EQ(review.size(), 4u);
  EXPECT_GT(review[0], 0);
  EXPECT_NEAR(review[0] / review[1], double(W) / H, 0.05);
  EXPECT_LE(review[2], 0.01 * review[0] * review[1]) << "pixels unlike the frame";
  EXPECT_GE(review[3], 0.3 * review[0] * review[1]) << "the oracle does not tell frames apart";
  const std::vector<double> outline =
      numbers(python(root_, "import sys\nfrom PIL import Image\nprint(*Image.open(sys.argv[1]).size)\n",
                     {(root_ / "res" / "shot000.png").string()}));
  ASSERT_EQ(outline.size(), 2u);
  EXPECT_GT(outline[0] * outline[1], 0);

  // No visual page shows a reslice in batch: its tags fail openly.
  expect_failure("reslice.txt", "results_dir " + res() + "\nopen " + data() + " view.hm\nfunc SAVE_RESLICE cut\n",
                 ">> ERROR: Window not currently active for SAVE_RESLICE");
  EXPECT_FALSE(fs::exists(root_ / "res" / "cut000.png"));
}

// A fresh configuration's 3D view of a ball's surface: lit background,
// shadows, occlusion and the default lighting model. The surface must be
// shaded smoothly: no pixel on it far darker or brighter than the pixels
// around it (scipy's 5 x 5 median).
TEST_F(ScriptAcceptance, TheBallsSurfaceIsShadedSmoothlyAtTheDefaultSettings) {
  constexpr int kFrames36 = 36;
  ASSERT_TRUE(write_native_fixture(
      wxString::FromUTF8((root_ / "data" / "ball.hm").string()), kFrames36, kN, kN, [](int) { return 40; }, [] {
        resource_table_t& t = *resource_table;
        contour_object* objects = t.RES_OBJECT->read();
        objects[0].name = "ball";
        for (int k = 0; k < kFrames36; ++k) {
          const double z = (k - (kFrames36 - 1) / 2.0) * 0.03;
          frame_store->positions[size_t(k)]->z = float(z);
          if (std::fabs(z) < kBall) objects[0].add_contour(k, circle(std::sqrt(kBall * kBall - z * z)));
        }
        t.RES_XSCALE->write(kS);
        t.RES_YSCALE->write(kS);
        t.RES_POS_REC->write(true);
        t.CONT->write();
      }));
  expect_success("ball.txt", "results_dir " + res() + "\nopen " + data() +
                                 " ball.hm\n"
                                 "func SAVE_3D shot\n"
                                 "func SURFACE_ALL\n"
                                 "func SAVE_3D shot\n");
  // The ball's pixels: those the surface changed, three pixels in.
  const std::string oracle =
      "import sys\n"
      "import numpy as np\n"
      "from PIL import Image\n"
      "from scipy import ndimage\n"
      "def grey(p):\n"
      "    a = np.asarray(Image.open(p).convert('RGB')).astype(float)\n"
      "    return a @ [0.299, 0.587, 0.114]\n"
      "before, after = grey(sys.argv[1]), grey(sys.argv[2])\n"
      "ball = ndimage.binary_erosion(np.abs(after - before) > 4, np.ones((7, 7), bool))\n"
      "med = ndimage.median_filter(after, size=5)\n"
      "dev = np.abs(after - med)[ball]\n"
      "dark = (after < 0.5 * med)[ball]\n"
      "print(ball.sum(), dark.sum(), (dev > 8).sum(), dev.mean() if ball.any() else 0)\n";
  const std::vector<double> m = numbers(
      python(root_, oracle, {(root_ / "res" / "shot000.png").string(), (root_ / "res" / "shot001.png").string()}));
  ASSERT_EQ(m.size(), 4u);
  EXPECT_GT(m[0], 1000) << "the ball covers too little of the picture";
  EXPECT_EQ(m[1], 0) << "pixels darker than half their neighbourhood";
  EXPECT_LE(m[2], 0.002 * m[0]) << "pixels off their neighbourhood by more than 8 grey levels";
  EXPECT_LT(m[3], 1.5) << "mean deviation from the local median";
}

// ---- (f) imported surfaces beyond the rows ---------------------------------------------

TEST_F(ScriptAcceptance, SurfacesImportedBeyondTheRowsGetRowsAndAreSaved) {
  ASSERT_TRUE(write_shapes(root_ / "data" / "shapes.hm"));
  expect_success("make.txt", "open " + data() + " shapes.hm\nfunc SURFACE_ALL\nloop shape_*\n"
                             "func SAVE_CURRENT_SURFACE ply\nend\n");
  fs::create_directories(root_ / "data" / "more");
  for (const char* name : {"shape_ball", "shape_rod"})
    fs::rename(root_ / "data" / (std::string(name) + ".ply"), root_ / "data" / "more" / (std::string("imp_") + name + ".ply"));
  expect_success("import.txt", "open " + data() + " shapes.hm\nparam CURRENT_OBJECT 14\n"
                               "func IMPORT_SURFACE imp_\nfunc FILE_SAVEAS imported\n");
  // The saved file holds the two objects, after the rows the data had.
  const std::string saved = slurp(root_ / "data" / "shapes_imported.hm");
  EXPECT_NE(saved.find("\nOBJECT 14 "), std::string::npos) << saved.substr(0, 2000);
  EXPECT_NE(saved.find("\nOBJECT 15 "), std::string::npos);
  EXPECT_NE(saved.find("\nCONT 14 "), std::string::npos);
  EXPECT_NE(saved.find("\nCONT 15 "), std::string::npos);
}

// ---- (g) a loop over recordings keeps every result -------------------------------------

// A recording whose object 0, "Object 0", is a ball of radius_cm about the
// frames' middle.
bool write_ball_recording(const fs::path& path, double radius_cm) {
  return write_native_fixture(
      wxString::FromUTF8(path.string()), kFrames, kN, kN, [](int) { return 40; }, [radius_cm] {
        resource_table_t& t = *resource_table;
        contour_object* objects = t.RES_OBJECT->read();
        objects[0].name = "Object 0";
        for (int k = 0; k < kFrames; ++k) {
          const double z = (k - kFrames / 2) * kDZ;
          frame_store->positions[size_t(k)]->z = float(z);
          if (std::fabs(z) < radius_cm) objects[0].add_contour(k, circle(std::sqrt(radius_cm * radius_cm - z * z)));
        }
        t.RES_XSCALE->write(kS);
        t.RES_YSCALE->write(kS);
        t.RES_POS_REC->write(true);
        t.CONT->write();
      });
}

// The volumes (mm^3) of PLY files as VTK measures them.
std::vector<double> ply_volumes(const fs::path& root, const std::vector<std::string>& paths) {
  return numbers(python(root,
                        "import sys, vtk\n"
                        "for p in sys.argv[1:]:\n"
                        "    r = vtk.vtkPLYReader(); r.SetFileName(p); r.Update()\n"
                        "    t = vtk.vtkTriangleFilter(); t.SetInputConnection(r.GetOutputPort()); t.Update()\n"
                        "    m = vtk.vtkMassProperties(); m.SetInputConnection(t.GetOutputPort()); m.Update()\n"
                        "    print(m.GetVolume() if t.GetOutput().GetNumberOfPolys() > 0 else 0)\n",
                        paths));
}

// Three recordings in one folder, each with its own ball: the loop saves
// three surfaces of the three volumes and writes three rows, where each
// file's save used to replace the one before. One file alone keeps the
// surface's name as it was.
TEST_F(ScriptAcceptance, ALoopOverThreeRecordingsKeepsEverySurface) {
  const std::map<std::string, double> radius = {{"rec1", 0.3}, {"rec2", 0.4}, {"rec3", 0.5}};
  for (const auto& [name, r] : radius) ASSERT_TRUE(write_ball_recording(root_ / "data" / (name + ".hm"), r));
  const std::string body = "write_header BUF_FRAMES\nfunc SURFACE_ALL\nfunc SAVE_CURRENT_SURFACE\n"
                           "func SAVE_CURRENT_SURFACE ply\nwrite\n";
  expect_success("loop.txt", "results_dir " + res() + "\nopen \"" + data() + "\" \"*.hm\"\n" + body);
  const std::vector<std::string> table = rows();
  ASSERT_EQ(table.size(), 4u);
  std::vector<std::string> plys;
  for (const auto& [name, r] : radius) {
    EXPECT_TRUE(fs::exists(root_ / "data" / (name + "_Object 0.wrl"))) << name;
    plys.push_back(data() + "/" + name + "_Object 0.ply");
  }
  for (size_t k = 1; k < table.size(); ++k) {
    const std::string name = "rec" + std::to_string(k);
    EXPECT_EQ(fields(table[k])[2], name) << table[k];
  }
  std::vector<double> v = ply_volumes(root_, plys);
  ASSERT_EQ(v.size(), 3u);
  size_t k = 0;
  for (const auto& [name, r] : radius) {
    const double ball = 4.0 / 3.0 * M_PI * std::pow(r * 10, 3);
    EXPECT_NEAR(v[k++], ball, 0.03 * ball) << name;
  }
  EXPECT_FALSE(fs::exists(root_ / "data" / "Object 0.ply"));

  // One file of the folder (the second in name order): the old name.
  expect_success("one.txt", "results_dir " + res() + "\nopen 2 \"" + data() + "\" \"*.hm\"\n" + body);
  v = ply_volumes(root_, {data() + "/Object 0.ply"});
  ASSERT_EQ(v.size(), 1u);
  EXPECT_NEAR(v[0], 4.0 / 3.0 * M_PI * std::pow(4.0, 3), 0.03 * 4.0 / 3.0 * M_PI * std::pow(4.0, 3));
}

// ---- (h) the help's example, as the help writes it --------------------------------------

// The example of the Scripts page's help: the first block after its
// "Example" heading.
std::string help_example() {
  const std::string help = slurp(fs::path(NV_TEST_SCRIPTS) / ".." / ".." / "src" / "app" / "help" / "main" /
                                 "script.htm");
  const size_t heading = help.find("<h2>Example</h2>");
  if (heading == std::string::npos) return {};
  const size_t from = help.find("<pre>", heading), to = help.find("</pre>", heading);
  if (from == std::string::npos || to == std::string::npos || to < from) return {};
  std::string text = help.substr(from + 5, to - from - 5);
  return text.find('&') == std::string::npos ? text : std::string();  // no markup inside
}

std::string replaced(std::string text, const std::string& what, const std::string& with) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

// Three tubes of different walls, blurred as a scanner of in-plane FWHM
// 0.71 mm blurs: the example, with only its two folders put here, maps each,
// keeps each file's surface and results, and gives each wall within a tenth
// of a millimetre.
TEST_F(ScriptAcceptance, TheHelpsExampleRunsAsWritten) {
  const std::string example = help_example();
  ASSERT_NE(example.find("results_dir \"/home/me/results\""), std::string::npos) << example;
  ASSERT_NE(example.find("open \"/home/me/scans\""), std::string::npos) << example;
  const fs::path scans = root_ / "data" / "scans";
  fs::create_directories(scans);
  const std::map<std::string, double> walls = {{"tube1", 1.5}, {"tube2", 2.0}, {"tube3", 2.5}};
  for (const auto& [name, wall] : walls) tube(scans, name, wall);
  std::string text = replaced(example, "/home/me/results", res());
  text = replaced(text, "/home/me/scans", scans.string());
  expect_success("example.txt", text);

  const std::vector<std::string> table = rows("log_walls.txt");
  ASSERT_EQ(table.size(), 4u);
  EXPECT_EQ(table[0], "File number,Full file name,Results file name,Current surface,RES_THICKNESS_A_AVERAGE,"
                      "RES_THICKNESS_C_AVERAGE");
  size_t k = 1;
  for (const auto& [name, wall] : walls) {
    SCOPED_TRACE(name);
    const std::string results = name + "_native_walls_tube";
    ASSERT_LT(k, table.size());
    const std::vector<std::string> row = fields(table[k++]);
    ASSERT_EQ(row.size(), 6u);
    EXPECT_EQ(row[1], (scans / (name + "_native.hm")).string());
    EXPECT_EQ(row[2], results);
    EXPECT_TRUE(fs::exists(scans / (name + "_native_tube.ply")));
    fs::path values;
    for (const auto& e : fs::directory_iterator(root_ / "res")) {
      const std::string file = e.path().filename().string();
      if (file.rfind(results, 0) == 0 && file.find("_thick_dat.bin") != std::string::npos) values = e.path();
    }
    ASSERT_FALSE(values.empty()) << "no thickness values were saved";
    const std::vector<double> m = saved_thickness_values(root_, values);
    ASSERT_EQ(m.size(), 2u);
    EXPECT_GT(m[0], 50);
    EXPECT_NEAR(m[1], wall, 0.1);
  }
}

// ---- (i) a stop signal during a long function --------------------------------------------

// The CPUs of this process while it lives: one only, or as before.
struct one_cpu {
  one_cpu() {
    if (::sched_getaffinity(0, sizeof before, &before) != 0) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int c = 0; c < CPU_SETSIZE; ++c)
      if (CPU_ISSET(c, &before)) {
        CPU_SET(c, &one);
        break;
      }
    held = ::sched_setaffinity(0, sizeof one, &one) == 0;
  }
  ~one_cpu() {
    if (held) ::sched_setaffinity(0, sizeof before, &before);
  }
  cpu_set_t before;
  bool held = false;
};

// SIGTERM in the middle of a thickness mapping stops the mapping as Cancel
// does: the run ends at once with its log and status 1, where it used to
// wait for the whole mapping. The program runs on one CPU, so that the
// mapping it would have finished lasts far longer than the bound here.
TEST_F(ScriptAcceptance, ASignalDuringAMappingEndsTheRunAtOnce) {
  ASSERT_EQ(std::system(("/usr/bin/python3 " NV_TEST_SCRIPTS "/make_tube_phantom.py '" + data() +
                         "/wide.nii' --size 160 --slices 72 --outer-radius-mm 12 --wall-min-mm 2 --wall-max-mm 2 "
                         "--blur-mm 0.3 >/dev/null")
                            .c_str()),
            0);
  std::string body;
  for (int k = 0; k < 72; ++k) body += circle_line(k, 80, 80, 12.0 / 0.25, 240);
  const fs::path native = native_over(root_ / "data" / "wide.nii", body + "OBJECT 0 1 200 200 200 1.0 tube\n");
  const fs::path script = root_ / "map.txt";
  spit(script, "results_dir " + res() + "\nwrite_header THICKNESS_TYPE\nopen " + data() + " " +
                   native.filename().string() +
                   "\nparam THICKNESS_TYPE 4\nparam THICKNESS_GAUSS 0.0302\nfunc SURFACE_ALL\n"
                   "func THICKNESS_SURFACE tube\nfunc THICKNESS_SURF_FIT\nwrite\n");
  fs::remove(root_ / "hm_debug.txt");
  pid_t pid = -1;
  {
    one_cpu cpu;
    ASSERT_TRUE(cpu.held);
    pid = start(script, {{"NV_TEST_HOLD_BATCH", "mapping"}});
  }
  const bool held = wait_until_held(pid, "mapping");
  const auto signalled = std::chrono::steady_clock::now();
  if (held) ::kill(pid, SIGTERM);
  // The log is saved once the run has ended.
  const bool logged = held && wait_while_running(pid, [&] { return fs::exists(root_ / "hm_debug.txt"); });
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
  const exit_result e = finish(pid);
  ASSERT_TRUE(held) << e.err;
  ASSERT_TRUE(e.exited) << "ended by signal " << -e.status << "\n" << e.err;
  EXPECT_EQ(e.status, 1) << e.err;
  EXPECT_TRUE(logged || fs::exists(root_ / "hm_debug.txt"));
  // A second at most on an idle machine; the bound leaves room for a busy one.
  EXPECT_LT(took, 5.0) << "the mapping went on after the signal";
  const std::string log = slurp(root_ / "hm_debug.txt");
  EXPECT_NE(log.find(">> ERROR: The run was interrupted by SIGTERM and stopped.\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("Successfully completed"), std::string::npos) << log;
  EXPECT_EQ(log.find("Cancelled by user"), std::string::npos) << log;
  // The row after the mapping was never written: the table holds its header.
  EXPECT_EQ(rows().size(), 1u);
}

// ---- (j) results under their own names, and results that were not saved -----------

#ifdef NV_TOOL_PATH

// Thickness over tube phantoms mapped with CBM v2 and the scanner's in-plane
// blur, the cortical density found (1e10) or given (1400, the phantom's
// cortex being 1500).
class ScriptResults : public ScriptAcceptance {
 protected:
  static std::string map_lines(const std::string& density) {
    return "param THICKNESS_B " + density + "\nfunc THICKNESS_SURF_FIT\nfunc THICKNESS_SURF_SAVE\n";
  }
  // The set the tool saves for object 0 of native with the same settings,
  // under out's stub: its thickness file.
  fs::path tool_set(const fs::path& native, const std::string& density, const fs::path& out) {
    const fs::path settings = root_ / ("settings_" + density + ".ini");
    spit(settings, "RES_THICKNESS_TYPE 4\nRES_THICKNESS_GAUSS 0.0302\nRES_THICKNESS_B " + density + "\n");
    fs::create_directories(out.parent_path());
    const std::string command = std::string(NV_TOOL_PATH) + " thickness-save '" + native.string() + "' '" +
                                settings.string() + "' 0 '" + out.string() + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return thickness_file(out.parent_path(), out.filename().string());
  }
  // The thickness file of the set stub in folder; empty when there is none.
  static fs::path thickness_file(const fs::path& folder, const std::string& stub) {
    const fs::path file = folder / (stub + "_thick_dat.bin");
    return fs::exists(file) ? file : fs::path();
  }
  // Every file of folder whose name begins with stub, with its bytes.
  static std::map<std::string, std::string> set_of(const fs::path& folder, const std::string& stub) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(folder))
      if (e.path().filename().string().rfind(stub, 0) == 0) files[e.path().filename().string()] = slurp(e.path());
    return files;
  }
  // The vertex counts of two thickness files, the largest difference
  // between them and the median difference over the median value of the
  // second's measured vertices, read with numpy.
  std::vector<double> compare_values(const fs::path& a, const fs::path& b) {
    return numbers(python(root_,
                          "import sys, numpy as np\n"
                          "def values(p):\n"
                          "    return np.frombuffer(open(p, 'rb').read()[256:], dtype='<f8')\n"
                          "a, b = values(sys.argv[1]), values(sys.argv[2])\n"
                          "if len(a) != len(b):\n"
                          "    print(len(a), len(b), -1, -1); sys.exit()\n"
                          "m = (b > 0) & (b < 1e9)\n"
                          "print(len(a), len(b), np.max(np.abs(a - b)),\n"
                          "      np.median(np.abs(a - b)[m]) / np.median(b[m]) if m.any() else -1)\n",
                          {a.string(), b.string()}));
  }
};

// Two maps of each data file in a loop, one finding the cortical density and
// one given it, each saved after its write line or before it: each saved set
// holds the map its name says, vertex for vertex the tool's with the same
// setting, and each line of the table names the set it records.
TEST_F(ScriptResults, TwoMapsOfEachFileAreSavedUnderTheNamesOfTheirLines) {
  const fs::path scans = root_ / "data" / "scans";
  // Thin walls, whose measure depends on the density.
  const std::map<std::string, double> walls = {{"tube1", 0.6}, {"tube2", 0.9}};
  std::map<std::string, fs::path> tool;
  for (const auto& [name, wall] : walls) {
    tube(scans, name, wall);
    const fs::path native = scans / (name + "_native.hm");
    tool[name + "free"] = tool_set(native, "1e10", root_ / "tool" / (name + "_free"));
    tool[name + "given"] = tool_set(native, "1400", root_ / "tool" / (name + "_given"));
    ASSERT_FALSE(tool[name + "free"].empty());
    ASSERT_FALSE(tool[name + "given"].empty());
  }
  auto map = [](const std::string& density) { return "param THICKNESS_B " + density + "\nfunc THICKNESS_SURF_FIT\n"; };
  const std::string save = "func THICKNESS_SURF_SAVE\n";
  const std::map<std::string, std::string> orders = {
      {"save then write", map("1e10") + save + "write free\n" + map("1400") + save + "write given\n"},
      {"write then save", map("1e10") + "write free\n" + save + map("1400") + "write given\n" + save},
  };
  for (const auto& [order, body] : orders) {
    SCOPED_TRACE(order);
    fs::remove_all(root_ / "res");
    fs::create_directories(root_ / "res");
    expect_success("two.txt", "results_dir " + res() + " 0\nwrite_header THICKNESS_TYPE\nopen " + scans.string() +
                                  " \"*.hm\"\nparam THICKNESS_TYPE 4\nparam THICKNESS_GAUSS 0.0302\nfunc SURFACE_ALL\n"
                                  "loop \"*\"\n" + body + "end\n");
    const std::vector<std::string> table = rows();
    ASSERT_EQ(table.size(), 5u);
    size_t row = 1;
    for (const auto& [name, wall] : walls) {
      SCOPED_TRACE(name);
      for (const char* tag : {"free", "given"}) {
        SCOPED_TRACE(tag);
        const std::string stub = name + "_native_" + tag + "_tube";
        EXPECT_EQ(fields(table[row++])[2], stub);
        const fs::path saved = thickness_file(root_ / "res", stub);
        ASSERT_FALSE(saved.empty()) << "no set " << stub;
        const bool free = std::string(tag) == "free";
        const std::vector<double> same = compare_values(saved, tool[name + (free ? "free" : "given")]);
        const std::vector<double> other = compare_values(saved, tool[name + (free ? "given" : "free")]);
        ASSERT_EQ(same.size(), 4u);
        ASSERT_EQ(other.size(), 4u);
        EXPECT_GT(same[0], 50);
        EXPECT_EQ(same[0], same[1]);
        EXPECT_LT(same[2], 1e-9) << "the set differs from the tool's map with the same setting";
        // The other setting's map differs by several percent at most vertices.
        EXPECT_GT(other[3], 0.02) << "the two settings gave the same map";
      }
    }
    // Every set saved is named by its line: no untagged set.
    size_t sets = 0;
    for (const auto& e : fs::directory_iterator(root_ / "res")) sets += ends_with(e.path().string(), "_thick_dat.bin");
    EXPECT_EQ(sets, 4u);
  }
}

// The averages of a set's inner and outer densities, read with numpy from
// its files: what a row recording that set holds.
std::vector<double> set_averages(const fs::path& root, const fs::path& folder, const std::string& stub) {
  return numbers(python(root,
                        "import sys, os, numpy as np\n"
                        "d, s = sys.argv[1], sys.argv[2]\n"
                        "def read(suffix, skip):\n"
                        "    p = os.path.join(d, s + suffix + '.bin')\n"
                        "    return np.frombuffer(open(p, 'rb').read()[skip:], dtype='<f8') if os.path.exists(p) else None\n"
                        "def mean(v, e):\n"
                        "    if v is None or e is None: return -1\n"
                        "    m = e != 1e10\n"
                        "    return v[m].mean() if m.any() else -1\n"
                        "print(mean(read('_tissue_dat', 256), read('_thick_err', 0)),\n"
                        "      mean(read('_trab_dat', 256), read('_trab_err', 0)))\n",
                        {folder.string(), stub}));
}

// A field of a row as a number; -1 for an empty field.
double field_value(const std::string& field) { return field.empty() ? -1 : std::stod(field); }

// THICKNESS_EST_DENSITY in a batch run: over walls of several thicknesses it
// logs the density it found, which the next map is given, and the row after
// it holds the kept map's averages; over a wall of one thickness (as the
// README's sample) it fails the run with its reason, and no map runs after
// it without the density it was to be given.
TEST_F(ScriptResults, AnEstimateLogsItsDensityOrFailsTheRunWithItsReason) {
  tube(root_ / "data", "varied", 0.4, 3.0);
  tube(root_ / "data", "uniform", 2.0);
  auto script = [&](const std::string& name) {
    return "results_dir " + res() + "\nwrite_header THICKNESS_B THICKNESS_A_AVERAGE THICKNESS_C_AVERAGE\nopen " +
           data() + " " + name +
           "_native.hm\nparam THICKNESS_TYPE 4\nparam THICKNESS_GAUSS 0.0302\nfunc SURFACE_ALL\n"
           "func THICKNESS_SURFACE tube\nfunc THICKNESS_SURF_FIT\nwrite map\nfunc THICKNESS_EST_DENSITY\n"
           "write estimate\nfunc THICKNESS_SURF_FIT\nwrite given\n";
  };
  {
    SCOPED_TRACE("varied wall");
    exit_result r;
    const std::string log = run_text("varied.txt", script("varied"), r);
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.status, 0) << log;
    EXPECT_NE(log.find(kSuccess), std::string::npos) << log;
    const std::string said = ">>  Estimated real cortical density is ";
    const size_t at = log.find(said);
    ASSERT_NE(at, std::string::npos) << log;
    const double found = std::stod(log.substr(at + said.size()));
    // The phantom's cortex is 1500 over soft tissue.
    EXPECT_GT(found, 1000);
    EXPECT_LT(found, 2000);
    const std::vector<std::string> table = rows();
    ASSERT_EQ(table.size(), 4u);
    const std::vector<std::string> map = fields(table[1]), estimate = fields(table[2]), given = fields(table[3]);
    ASSERT_EQ(map.size(), 7u);
    ASSERT_EQ(estimate.size(), 7u);
    ASSERT_EQ(given.size(), 7u);
    EXPECT_EQ(map[4], "10000000000.000000");  // the map found the density
    EXPECT_NEAR(std::stod(estimate[4]), found, 0.5);
    EXPECT_NEAR(std::stod(given[4]), found, 0.5);
    // The estimate kept the map's results: its row holds their averages.
    EXPECT_EQ(estimate[5], map[5]);
    EXPECT_EQ(estimate[6], map[6]);
    for (const auto& row : {map, estimate, given})
      for (size_t k = 5; k < 7; ++k) EXPECT_NE(row[k], "10000000000.000000") << table[2];
  }
  {
    SCOPED_TRACE("uniform wall");
    fs::remove(root_ / "res" / "log.txt");
    exit_result r;
    const std::string log = run_text("uniform.txt", script("uniform"), r);
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.status, 1) << log;
    EXPECT_EQ(log.find("Successfully completed"), std::string::npos) << log;
    EXPECT_NE(log.find(">> ERROR: Cortical density estimation failed. The walls measured are all of much the same "
                       "cortical mass"),
              std::string::npos)
        << log;
    // The map's row only: neither the estimate's nor the next map's.
    const std::vector<std::string> table = rows();
    ASSERT_EQ(table.size(), 2u) << log;
    EXPECT_EQ(fields(table[1])[2], "map_tube");
  }
}

// A second run into the same results folder replaces the first's set and
// names every file it replaced; a row after a load holds the loaded set's
// averages (numpy's, from its files), or an empty field, never the marker.
TEST_F(ScriptResults, ARerunNamesWhatItReplacesAndALoadsRowHoldsItsAverages) {
  tube(root_ / "data", "tube", 0.6, 2.0);
  const std::string head = "results_dir " + res() + "\nwrite_header THICKNESS_A_AVERAGE THICKNESS_C_AVERAGE\nopen " +
                           data() + " tube_native.hm\nparam THICKNESS_TYPE 4\nparam THICKNESS_GAUSS 0.0302\n"
                           "func SURFACE_ALL\nfunc THICKNESS_SURFACE tube\n";
  const std::string save = head + "func THICKNESS_SURF_FIT\nfunc THICKNESS_SURF_SAVE\nwrite a\n";
  exit_result r;
  std::string log = run_text("save.txt", save, r);
  ASSERT_EQ(r.status, 0) << log;
  EXPECT_EQ(log.find("WARNING: Replaced"), std::string::npos) << log;
  const std::map<std::string, std::string> first = set_of(root_ / "res", "a_tube");
  ASSERT_GT(first.size(), 3u);
  log = run_text("save.txt", save, r);
  ASSERT_EQ(r.status, 0) << log;
  EXPECT_NE(log.find(kSuccess), std::string::npos) << log;
  for (const auto& [file, bytes] : first)
    EXPECT_NE(log.find(">> WARNING: Replaced \"" + (root_ / "res" / file).string() + "\", which was there before this run."),
              std::string::npos)
        << file << "\n" << log;
  EXPECT_EQ(log.find("log.txt\", which was there"), std::string::npos) << "the table is added to, not replaced";

  log = run_text("load.txt", head + "func THICKNESS_SURF_LOAD\nwrite a\n", r);
  ASSERT_EQ(r.status, 0) << log;
  // Each run adds its header line and its row.
  const std::vector<std::string> table = rows();
  ASSERT_EQ(table.size(), 6u);
  const std::vector<std::string> loaded = fields(table[5]);
  ASSERT_EQ(loaded.size(), 6u);
  const std::vector<double> expected = set_averages(root_, root_ / "res", "a_tube");
  ASSERT_EQ(expected.size(), 2u);
  for (size_t k = 0; k < 2; ++k) {
    SCOPED_TRACE(k == 0 ? "outer" : "inner");
    if (expected[k] == -1)
      EXPECT_EQ(loaded[4 + k], "");
    else
      EXPECT_NEAR(field_value(loaded[4 + k]), expected[k], 1e-5 * std::max(1.0, std::fabs(expected[k])));
  }
}

// Saving the open data file over itself is what FILE_SAVE is for: the data
// file and its frames beside it are not named as files the run replaced.
TEST_F(ScriptAcceptance, SavingTheOpenDataFileIsNoReplacementToName) {
  tube(root_ / "data", "tube", 2.0);
  exit_result r;
  const std::string log = run_text("save.txt", "open " + data() + " tube_native.hm\nfunc FILE_SAVE\n", r);
  ASSERT_TRUE(r.exited) << r.err;
  EXPECT_EQ(r.status, 0) << log;
  EXPECT_NE(log.find(kSuccess), std::string::npos) << log;
  EXPECT_NE(log.find("run FILE_SAVE"), std::string::npos) << log;
  EXPECT_EQ(log.find("WARNING: Replaced"), std::string::npos) << log;
}

// Two batch runs sharing a configuration folder: the first's param lines do
// not reach the second, whose settings are a fresh configuration's, and the
// configuration file is left as a run without them leaves it.
TEST_F(ScriptAcceptance, ARunsSettingsHoldForThatRunAlone) {
  const std::string columns = "results_dir " + res() + "\nwrite_header THICKNESS_LINE THICKNESS_WIDTH THICKNESS_TYPE\nwrite\n";
  // A fresh configuration: its row and its file.
  expect_success("fresh.txt", columns);
  const std::string fresh_ini = slurp(root_ / "cfg" / "norvelith.ini");
  ASSERT_FALSE(fresh_ini.empty());
  std::vector<std::string> table = rows();
  ASSERT_EQ(table.size(), 2u);
  const std::vector<std::string> fresh = fields(table[1]);
  ASSERT_EQ(fresh.size(), 7u);
  EXPECT_EQ(std::vector<std::string>(fresh.begin() + 4, fresh.end()),
            (std::vector<std::string>{"1.800000", "0", "0"}));
  // The same folder after an unrelated script that sets them.
  expect_success("other.txt", "param THICKNESS_LINE 1\nparam THICKNESS_WIDTH 8\nparam THICKNESS_TYPE 4\n");
  EXPECT_EQ(slurp(root_ / "cfg" / "norvelith.ini"), fresh_ini);
  expect_success("again.txt", columns);
  // The second header line, then the row.
  table = rows();
  ASSERT_EQ(table.size(), 4u);
  EXPECT_EQ(fields(table[3]), fresh);
  EXPECT_EQ(slurp(root_ / "cfg" / "norvelith.ini"), fresh_ini);
}

// A results folder that fills up: the set that did not fit fails the run,
// which says why and ends with status 1, and the table has no line for it;
// the set saved before is whole, with its line.
TEST_F(ScriptResults, AFullResultsFolderFailsTheRun) {
  const fs::path native = tube(root_ / "data", "tube", 2.0);
  // The folder holds one set and a half: the first fits, the second not.
  uintmax_t pages = 0;
  const fs::path probe = tool_set(native, "1e10", root_ / "probe" / "tube");
  ASSERT_FALSE(probe.empty());
  for (const auto& e : fs::directory_iterator(root_ / "probe")) pages += (fs::file_size(e.path()) + 4095) / 4096;
  ASSERT_GT(pages, 12u);
  const fs::path full = root_ / "full";
  small_mount disk(full, long((pages * 3 / 2 + 6) * 4096), false, [] {});
  NV_NEED_MOUNT(disk);
  exit_result r;
  const std::string log = run_text("full.txt",
                                   "results_dir " + full.string() + "\nwrite_header THICKNESS_TYPE\nopen " + data() +
                                       " tube_native.hm\nparam THICKNESS_TYPE 4\nparam THICKNESS_GAUSS 0.0302\n"
                                       "func SURFACE_ALL\nfunc THICKNESS_SURFACE tube\n" +
                                       map_lines("1e10") + "write free\n" + map_lines("1400") + "write given\n",
                                   r);
  ASSERT_TRUE(r.exited) << r.err;
  EXPECT_EQ(r.status, 1) << log;
  EXPECT_EQ(log.find("Successfully completed"), std::string::npos) << log;
  EXPECT_NE(log.find("No space left on device"), std::string::npos) << log;
  EXPECT_NE(log.find(">> ERROR: The thickness results were not saved as " + (full / "given_tube").string() + "."),
            std::string::npos)
      << log;
  const std::vector<std::string> table = lines_of(slurp(full / "log.txt"));
  ASSERT_EQ(table.size(), 2u) << log;
  EXPECT_EQ(fields(table[1])[2], "free_tube");
  EXPECT_EQ(compare_values(thickness_file(full, "free_tube"), probe).at(2), 0.0);
  EXPECT_TRUE(set_of(full, "given").empty());
}

// A set that fails to load (a file of it missing or cut short) fails the run
// there: the save after it does not run, and the set stays as it was.
TEST_F(ScriptResults, ALoadThatFailsStopsTheRunAndKeepsTheSet) {
  const fs::path native = tube(root_ / "data", "tube", 2.0);
  const std::string head = "results_dir " + res() + "\nopen " + data() +
                           " tube_native.hm\nparam THICKNESS_TYPE 4\nparam THICKNESS_GAUSS 0.0302\n"
                           "func SURFACE_ALL\nfunc THICKNESS_SURFACE tube\n";
  expect_success("save.txt", head + map_lines("1e10") + "write a\n");
  const std::map<std::string, std::string> saved = set_of(root_ / "res", "a_tube");
  const std::string thick = "a_tube_thick_dat.bin";
  ASSERT_EQ(saved.count(thick), 1u);
  ASSERT_GT(saved.size(), 3u);
  const std::string table = slurp(root_ / "res" / "log.txt");
  struct damage {
    const char* name;
    bool missing;
  };
  for (const damage d : {damage{"missing", true}, damage{"cut", false}}) {
    SCOPED_TRACE(d.name);
    for (const auto& [file, bytes] : saved) spit(root_ / "res" / file, bytes);
    if (d.missing)
      fs::remove(root_ / "res" / thick);
    else
      fs::resize_file(root_ / "res" / thick, saved.at(thick).size() / 2);
    const std::map<std::string, std::string> before = set_of(root_ / "res", "a_tube");
    exit_result r;
    const std::string log =
        run_text("load.txt", head + "func THICKNESS_SURF_LOAD\nwrite a\n" + map_lines("1400") + "write a\n", r);
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.status, 1) << log;
    EXPECT_EQ(log.find("Successfully completed"), std::string::npos) << log;
    EXPECT_NE(log.find(">> ERROR: The thickness results were not loaded from " + (root_ / "res" / thick).string() +
                       "."),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("run THICKNESS_SURF_FIT"), std::string::npos) << log;
    EXPECT_TRUE(set_of(root_ / "res", "a_tube") == before) << "the set that failed to load was changed";
    EXPECT_EQ(slurp(root_ / "res" / "log.txt"), table);
  }
}

// A fan recording's mask cannot be written: the run fails, saying that a
// mask needs parallel frames, and writes nothing.
TEST_F(ScriptResults, AFanRecordingsMaskFailsTheRunAndSaysWhy) {
  ASSERT_EQ(std::system(("/usr/bin/python3 " NV_SOURCE_DIR "/scripts/sample_data.py '" + data() + "' >/dev/null")
                            .c_str()),
            0);
  // The cyst segmented on every frame as the first steps do it.
  const std::string segment = std::string(NV_TOOL_PATH) + " segment '" + data() + "/fan_sweep.hm' 30 100 80 '" +
                              data() + "/cyst.hm' >/dev/null";
  ASSERT_EQ(std::system(segment.c_str()), 0);
  exit_result r;
  const std::string log = run_text("mask.txt", "results_dir " + res() + "\nwrite_header BUF_FRAMES\nopen " + data() +
                                                   " cyst.hm\nfunc SURFACE_ALL\nfunc SAVE_CURRENT_SURFACE _mask nii\n"
                                                   "write\n",
                                   r);
  ASSERT_TRUE(r.exited) << r.err;
  EXPECT_EQ(r.status, 1) << log;
  EXPECT_EQ(log.find("Successfully completed"), std::string::npos) << log;
  EXPECT_NE(log.find("a mask needs parallel frames, and the frames of this recording turn by up to"), std::string::npos)
      << log;
  EXPECT_EQ(log.find("time points"), std::string::npos) << log;
  for (const auto& e : fs::directory_iterator(root_ / "data"))
    EXPECT_EQ(e.path().filename().string().find("_mask"), std::string::npos) << e.path();
  EXPECT_EQ(rows().size(), 1u) << "a line for a mask that was not saved";
}

// A damaged data file in the list stops the run; what was done before stays
// and the log names the files never processed.
TEST_F(ScriptResults, ADamagedDataFileStopsTheRunAndTheFilesLeftAreNamed) {
  const fs::path folder = root_ / "data" / "list";
  tube(folder, "a", 2.0);
  tube(folder, "c", 2.0);
  tube(folder, "d", 2.0);
  spit(folder / "b.hm", "this is not a data file\n");
  exit_result r;
  const std::string log = run_text("list.txt", "results_dir " + res() + "\nwrite_header BUF_FRAMES\nopen " +
                                                   folder.string() + " \"*.hm\"\nwrite\n",
                                   r);
  ASSERT_TRUE(r.exited) << r.err;
  EXPECT_EQ(r.status, 1) << log;
  EXPECT_NE(log.find(">> ERROR: Failed opening file: " + (folder / "b.hm").string() + "\n"), std::string::npos) << log;
  EXPECT_NE(log.find(">>  2 file(s) were not processed:\n>>    " + (folder / "c_native.hm").string() + "\n>>    " +
                     (folder / "d_native.hm").string() + "\n"),
            std::string::npos)
      << log;
  const std::vector<std::string> table = rows();
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(fields(table[1])[1], (folder / "a_native.hm").string());
}

#endif

}  // namespace
