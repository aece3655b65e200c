// The NIfTI/Analyze, NRRD and MetaImage readers against volumes written by
// an independent writer (nibabel, or headers made by hand) whose values and
// geometry the fixture script worked out: every voxel, the pixel spacing and
// each frame's position and axes. Then the refusals, each with its message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <utility>

#include "common/log_capture.h"
#include "data/geometry.h"
#include "medical/dicom_utility.h"
#include "medical/reader_state.h"
#include "medical/volume_headers.h"
#include "medical_support.h"

namespace {

// Holds what the fixture script worked out for one volume. Spacing is in millimetres, since the
// tests divide it by 10 before comparing it with the centimetre scales. The vectors are compared
// directly with the readers' positions. The values are calibrated voxels, slice after slice, so
// voxel i of slice k sits at k * columns * rows + i.
struct expectation {
  int columns = 0, rows = 0, frames = 0;
  double spacing[2] = {0, 0};
  vec3_t pos0, column, row, step;
  std::vector<double> values;
};

// Reads a plain list of numbers: three extents, two spacings, four vectors of three, then voxels
// up to the end. The voxel loop stops at the end of the file or at the first word that is not a
// number, so the count at the end is what tells a complete file from a cut or malformed one.
bool load_expectation(const wxString& path, expectation& e) {
  std::ifstream in(path.ToStdString());
  auto vec = [&](vec3_t& v) { return bool(in >> v.x >> v.y >> v.z); };
  if (!(in >> e.columns >> e.rows >> e.frames >> e.spacing[0] >> e.spacing[1])) return false;
  if (!vec(e.pos0) || !vec(e.column) || !vec(e.row) || !vec(e.step)) return false;
  double v;
  while (in >> v) e.values.push_back(v);
  // The cast on the first factor makes the whole product a size_t, so it matches the type of
  // size() and does not pass through int. With 5 x 4 x 3 voxels exactly 60 values must have been
  // read; more are refused just like fewer.
  return e.values.size() == size_t(e.columns) * e.rows * e.frames;
}

// Shared ground for the tests that read real files. The readers report through two channels
// outside their arguments: dicom_utility::loaded() with the file's properties, and the pending
// values of the resource set below. Both outlive a single read call, which is why tests probe a
// file first and then look there.
class VolumeReaders : public ::testing::Test {
 protected:
  void SetUp() override {
    // The loaded record and the reader state live outside the fixture object, so a stream or value
    // range left by one test would otherwise still be there in the next. Resetting them first
    // makes the tests independent of their order.
    dicom_utility::reset_reader_state();
    dicom_utility::reset_data_source();
    fixtures = generated_fixtures("make_volume_fixtures.py");
    // A fatal failure in SetUp makes GoogleTest skip the test body, so a failed script shows up as
    // this one message and not as a series of unreadable files.
    ASSERT_FALSE(fixtures.empty()) << "fixture script failed";
  }
  wxString fx(const wxString& name) const { return wxFileName(fixtures, name).GetFullPath(); }

  // Probes and reads every frame through the reader dispatch.
  void read_all(const wxString& file, const expectation& e, std::vector<double>& values,
                std::vector<position_t>& positions) {
    const wxFileName name(file);
    // The probe, frame -1 with null buffers, has to come first: it fills in the pending extents
    // checked next, and those must match before buffers are sized by them. An ASSERT here leaves
    // only this helper, so callers that go on to use the results check HasFatalFailure()
    // themselves.
    ASSERT_GT(dicom_utility::read_dicom_data(name, -1, 0, nullptr, nullptr, nullptr, dicom_utility::loaded_read()), 0);
    ASSERT_EQ(res.width.pending(), e.columns);
    ASSERT_EQ(res.height.pending(), e.rows);
    ASSERT_EQ(res.frames.pending(), e.frames);
    const size_t n = size_t(e.columns) * e.rows;
    for (int k = 0; k < e.frames; ++k) {
      // The buffers start with a pattern, not with zeros, so a voxel the reader fails to write
      // comes out as a wrong value and cannot pass for a zero background.
      std::vector<uint16_t> raw(n, 0xABCD);
      std::vector<uint8_t> display(n, 0xAB);
      position_t p;
      // A frame read returns the number of voxels in the slice, so anything but n means a refused
      // or partial read. The same k serves as frame index and as slice in the file; other tests
      // give the two different values.
      ASSERT_EQ(dicom_utility::read_dicom_data(name, k, k, raw.data(), display.data(), &p, dicom_utility::loaded_read()), int(n))
          << "frame " << k;
      // Taken after the frame is read, because the slope and intercept belong to the stored values
      // just delivered. Samples of 8 bits arrive in the display buffer and the others in raw, and
      // the same formula, slope * stored + intercept, turns either into the calibrated value that
      // the expectation holds.
      const file_rescale_t r = dicom_utility::loaded().file_rescale;
      for (size_t i = 0; i < n; ++i)
        values.push_back(r.slope * (dicom_utility::loaded().data_8bit ? display[i] : raw[i]) +
                         r.intercept);
      positions.push_back(p);
    }
  }

  // Not passed to any reader, yet its pending values are where the probe's extents, scales, window
  // and units turn up. As a member it is built before SetUp runs and lives until the test is over.
  resource_set res;
  wxString fixtures;
};

// Compares with an absolute tolerance per component and uses EXPECT, so a wrong axis reports all
// its bad components at once. The label tells apart the several vectors checked for one frame.
void expect_vec(const vec3_t& got, const vec3_t& want, double tol, const std::string& what) {
  EXPECT_NEAR(got.x, want.x, tol) << what;
  EXPECT_NEAR(got.y, want.y, tol) << what;
  EXPECT_NEAR(got.z, want.z, tol) << what;
}

// Runs the same volume checks over plain, compressed, detached and byte-swapped files. The source
// column matters for the .hdr files, which may hold either NIfTI or Analyze: the content decides,
// so n1_pair.hdr must be reported as NIfTI and an_uchar.hdr as Analyze.
TEST_F(VolumeReaders, IndependentlyWrittenVolumesReadWithTheirValuesAndGeometry) {
  const struct {
    const char* file;
    const char* source;
  } cases[] = {
      {"n1_short.nii", "NIfTI"},    {"n1_short_gz.nii.gz", "NIfTI"}, {"n1_scaled.nii", "NIfTI"},
      {"n1_float.nii", "NIfTI"},    {"n2_ushort.nii", "NIfTI"},      {"an_uchar.hdr", "Analyze"},
      {"nr_short.nrrd", "NRRD"},    {"nr_uchar.nhdr", "NRRD"},       {"mh_short.mhd", "MHD"},
      {"n1_pair.hdr", "NIfTI"},     {"nr_inline_gz.nrrd", "NRRD"},   {"n1_int.nii", "NIfTI"},
      {"mh_msb.mhd", "MHD"},        {"mh_char.mhd", "MHD"},          {"nr_skip.nhdr", "NRRD"},
      {"nr_skip_gz.nrrd", "NRRD"},  {"n1_metres.nii", "NIfTI"},      {"n1_microns.nii", "NIfTI"},
      // A detached header ends with its file as with an empty line.
      {"nr_noend.nhdr", "NRRD"},    {"nr_oneend.nhdr", "NRRD"},
      // Gzip data in several members.
      {"n1_members.nii.gz", "NIfTI"}, {"nr_members.nhdr", "NRRD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    wxString stem = c.file;
    // Cutting at the first dot, not the last, drops double endings as well: n1_short_gz.nii.gz
    // looks for n1_short_gz.expect.
    stem = stem.BeforeFirst('.');
    expectation e;
    ASSERT_TRUE(load_expectation(fx(stem + ".expect"), e));
    std::vector<double> values;
    std::vector<position_t> pos;
    read_all(fx(c.file), e, values, pos);
    // A failed ASSERT inside read_all returns only from read_all. Without this check the loop
    // would go on with values and positions that were not filled in.
    if (HasFatalFailure()) return;
    EXPECT_EQ(dicom_utility::loaded().source_type, c.source);
    // The pending scales are in centimetres while the expectation is in millimetres, so a spacing
    // of 2 must appear as 0.2. The per-frame record checked next keeps millimetres and is compared
    // without the division.
    EXPECT_NEAR(res.xscale.pending(), e.spacing[0] / 10, 1e-6);
    EXPECT_NEAR(res.yscale.pending(), e.spacing[1] / 10, 1e-6);
    EXPECT_NEAR(dicom_utility::loaded().frame_file_info.pixel_size_x[0], e.spacing[0], 1e-6);
    EXPECT_NEAR(dicom_utility::loaded().frame_file_info.pixel_size_y[0], e.spacing[1], 1e-6);
    ASSERT_EQ(values.size(), e.values.size());
    // Caps the output at four messages a file, as a wrong offset would otherwise report nearly
    // every voxel. The tolerance is 0.1 % of the expected value plus 0.01, so 1000 may be off by
    // 1.01 and an expected 0 by 0.01.
    int wrong = 0;
    for (size_t i = 0; i < values.size(); ++i)
      if (std::fabs(values[i] - e.values[i]) > 1e-3 * std::fabs(e.values[i]) + 0.01 && ++wrong < 5)
        ADD_FAILURE() << "voxel " << i << ": " << values[i] << " expected " << e.values[i];
    // Frame k must lie at pos0 plus k times step, with the same two axes in every frame. Checking
    // each frame, not just the first, catches a wrong slice spacing or direction, which would
    // leave frame 0 in place.
    for (int k = 0; k < e.frames; ++k) {
      matrix4_t m;
      matrix4_from_position_t(m, pos[size_t(k)]);
      const std::string at = "frame " + std::to_string(k);
      expect_vec(matrix4_get_translation(m), e.pos0 + vec3_scalar_mul(k, e.step), 1e-4, at + " origin");
      expect_vec(matrix4_get_x_axis(m), e.column, 1e-4, at + " column axis");
      expect_vec(matrix4_get_y_axis(m), e.row, 1e-4, at + " row axis");
      // The per-frame record holds the same location.
      EXPECT_FLOAT_EQ(dicom_utility::loaded().frame_file_info.location[size_t(k)].z,
                      pos[size_t(k)].z);
    }
  }
}

// Zero voxels of signed MR data are data, not padding: a zero background in
// the corners must leave every zero voxel at calibrated 0.
TEST_F(VolumeReaders, ZeroCornersOfSignedDataAreNotTurnedIntoPadding) {
  expectation e;
  ASSERT_TRUE(load_expectation(fx("n1_short.expect"), e));
  // Makes sure the fixture does have a zero in its first corner. If it had not, the loop below
  // could pass without touching the case this test is about.
  ASSERT_EQ(e.values[0], 0.0);
  std::vector<double> values;
  std::vector<position_t> pos;
  read_all(fx("n1_short.nii"), e, values, pos);
  // The comparison is exact on purpose: a voxel taken for padding and moved to another stored
  // value would no longer calibrate to 0.
  for (size_t i = 0; i < values.size(); ++i)
    if (e.values[i] == 0.0) {
      ASSERT_EQ(values[i], 0.0) << "voxel " << i;
    }
  // Signed 16-bit samples are stored shifted by 32768, so a zero background is stored as 32768.
  // Had the corners been taken for padding, that number would stand here; 0 means that no padding
  // was set.
  EXPECT_EQ(dicom_utility::loaded().padding_value, 0);
}

// A later frame of another file must not continue on the stream of the first.
TEST_F(VolumeReaders, AnotherFileNeverContinuesOnTheOpenStream) {
  // The two volumes must have equal slices, because n comes from the first and also sizes the
  // buffers and the index for the second. The return value of the second read, compared with n,
  // confirms it.
  expectation a, b;
  ASSERT_TRUE(load_expectation(fx("n1_short.expect"), a));
  ASSERT_TRUE(load_expectation(fx("n1_float.expect"), b));
  const size_t n = size_t(a.columns) * a.rows;
  std::vector<uint16_t> raw(n);
  std::vector<uint8_t> display(n);
  const wxFileName first(fx("n1_short.nii")), second(fx("n1_float.nii"));
  ASSERT_GT(dicom_utility::read_dicom_data(first, -1, 0, nullptr, nullptr, nullptr, dicom_utility::loaded_read()), 0);
  // Reading slice 0 leaves the first file's stream standing right before its slice 1. That is the
  // trap: the next call asks for slice 1 of the other file, and a reader that compared just the
  // slice number would carry on here.
  ASSERT_EQ(dicom_utility::read_dicom_data(first, 0, 0, raw.data(), display.data(), nullptr, dicom_utility::loaded_read()), int(n));
  // Left unfinished; slice 1 of the other file is asked for directly.
  ASSERT_EQ(read_hdr_data(second, 1, 1, raw.data(), display.data(), nullptr, dicom_utility::loaded_read()), int(n));
  // Fetched again after the second file was read, since the rescale now has to be that of the
  // float volume and not of the shorts read before.
  const file_rescale_t r = dicom_utility::loaded().file_rescale;
  for (size_t i = 0; i < n; ++i)
    EXPECT_NEAR(r.slope * raw[i] + r.intercept, b.values[n + i], 0.51) << i;
}

// Slices out of order, and reading on after a skip, give the right slice.
TEST_F(VolumeReaders, SlicesReadInAnyOrderOnGzipAndPlainFiles) {
  expectation e;
  ASSERT_TRUE(load_expectation(fx("n1_short.expect"), e));
  const size_t n = size_t(e.columns) * e.rows;
  for (const char* file : {"n1_short.nii", "n1_short_gz.nii.gz", "nr_short.nrrd"}) {
    SCOPED_TRACE(file);
    const wxFileName name(fx(file));
    ASSERT_GT(dicom_utility::read_dicom_data(name, -1, 0, nullptr, nullptr, nullptr, dicom_utility::loaded_read()), 0);
    // The order covers a jump ahead (2), a return to the start (0) and two steps in sequence (1,
    // 2). In a gzip file a slice's place in the voxels is not its place in the file, so going back
    // there takes more than a seek.
    for (int k : {2, 0, 1, 2}) {
      std::vector<uint16_t> raw(n);
      std::vector<uint8_t> display(n);
      // The frame index stays 0 while the slice changes, so the voxels must follow the slice
      // argument. Mixing up the two would return slice 0 four times.
      ASSERT_EQ(dicom_utility::read_dicom_data(name, 0, k, raw.data(), display.data(), nullptr, dicom_utility::loaded_read()), int(n));
      const file_rescale_t r = dicom_utility::loaded().file_rescale;
      for (size_t i = 0; i < n; ++i)
        ASSERT_EQ(r.slope * raw[i] + r.intercept, e.values[size_t(k) * n + i]) << "slice " << k;
    }
  }
}

// ---- refusals ----------------------------------------------------------------

std::string patched(std::string bytes, size_t offset, const std::string& with) {
  // Overwrites as many bytes as are given and leaves the length alone, so all other header fields
  // keep their offsets. The argument is a copy, so the base header can be used for the next case.
  // An offset beyond the end throws std::out_of_range.
  bytes.replace(offset, with.size(), with);
  return bytes;
}
// Returns the bytes of the value as they lie in memory, which on a little-endian host gives 04 00
// for le<int16_t>(4). The template argument sets how many bytes a patch covers, so it has to match
// the width of the header field: a plain int would also overwrite the field behind a 16-bit one.
template <class T>
std::string le(T v) {
  return std::string(reinterpret_cast<const char*>(&v), sizeof v);
}

TEST_F(VolumeReaders, NiftiRefusalsGiveTheirMessages) {
  // Three headers that are valid as they stand. Each case below that patches one of them differs
  // from a readable file only in the fields it changes, so the refusal can be put down to those.
  const std::string n1 = read_bytes(fx("n1_short.nii"));
  const std::string an = read_bytes(fx("an_uchar.hdr"));
  const std::string n2 = read_bytes(fx("n2_ushort.nii"));
  const std::string readable =
      "Norvelith reads unsigned 8-bit, signed or unsigned 16- and 32-bit integer, and 32- and 64-bit "
      "float volumes.";
  // Result -1 goes with a warning that gives the reason, 0 with silence because the file is left
  // as not being of this format, and 1 with acceptance. The big-endian cases write 348, the header
  // length, as 00 00 01 5C, and Analyze's extents 16384 as 00 00 40 00. Changing the '+' at offset
  // 345 to 'i' turns a single file into the header of a detached pair.
  const struct {
    const char* name;
    std::string bytes;
    const char* file;
    int result;
    std::string message;
  } cases[] = {
      {"four dimensions", patched(n1, 40, le<int16_t>(4)), "a.nii", -1,
       "holds a volume of 4 dimensions (dim[0]).\nCurrently Norvelith only supports three-dimensional"},
      {"64-bit float type with bitpix 32", patched(patched(n1, 70, le<int16_t>(64)), 72, le<int16_t>(32)),
       "a.nii", -1,
       "This NIfTI file holds float64 data (datatype 64) with 32 bits a sample (bitpix), which cannot "
       "be read.\n" + readable},
      {"bitpix 24", patched(n1, 72, le<int16_t>(24)), "a.nii", -1,
       "This NIfTI file holds int16 data (datatype 4) with 24 bits a sample (bitpix), which cannot be read."},
      {"complex64", read_bytes(fx("cx.nii")), "a.nii", -1,
       "This NIfTI file holds complex64 data (datatype 32), which cannot be read.\n" + readable},
      {"unknown datatype", patched(n1, 70, le<int16_t>(3)), "a.nii", -1,
       "This NIfTI file holds data of datatype 3, which cannot be read."},
      {"negative columns", patched(n1, 42, le<int16_t>(-5)), "a.nii", -1, "dim[1] is -5"},
      {"zero frames", patched(n1, 46, le<int16_t>(0)), "a.nii", -1, "dim[3] is 0"},
      {"huge vox_offset", patched(n1, 108, le<float>(3e38f)), "a.nii", -1, "vox_offset"},
      {"big-endian header", patched(n1, 0, std::string("\0\0\x01\x5c", 4)), "a.nii", -1,
       "This NIfTI file is in big-endian byte order.\nCurrently Norvelith only reads NIfTI and "
       "Analyze files in little-endian byte order."},
      {"big-endian Analyze header", patched(patched(an, 0, std::string("\0\0\x01\x5c", 4)), 32,
                                            std::string("\0\0\x40\0", 4)),
       "e.hdr", -1, "This Analyze file is in big-endian byte order."},
      // Checked before any sum is formed: a gap (-vox_offset, kept for a
      // detached data file) near the largest 64-bit value plus a slice's
      // bytes would overflow.
      {"NIfTI-2 vox_offset near INT64_MIN",
       patched(patched(n2, 168, le<int64_t>(std::numeric_limits<int64_t>::min() + 1)), 5, "i"), "a.nii", -1,
       "impossible data offset: vox_offset is -9223372036854775807."},
      {"not a header", std::string(400, 'x'), "a.nii", 0, ""},
      {"short file", n1.substr(0, 200), "a.nii", 0, ""},
      {"detached data missing", patched(n1, 345, "i"), "b.nii", -1,
       "The detached NIfTI or Analyze data file '"},
      {"Analyze marked regular", patched(an, 38, "r"), "c.hdr", 0, ""},
      {"Analyze with odd extents", patched(an, 32, le<int32_t>(5)), "c.hdr", 0, ""},
      // Extents 0, as nibabel and most writers leave it, is Analyze all the same.
      {"Analyze pair without extents", patched(an, 32, le<int32_t>(0)), "d.hdr", 1, ""},
      // Beside its image file an Analyze header that fails the test says why.
      {"Analyze pair marked regular", patched(an, 38, "r"), "d.hdr", -1,
       "This Analyze header is not in the form Norvelith reads: its regular field is 'r'."},
      {"Analyze pair with odd extents", patched(patched(an, 32, le<int32_t>(5)), 38, "r"), "d.hdr", -1,
       "its extents field is 5, not 16384 (or 0), and its regular field is 'r'."},
  };
  scratch_dir dir;
  // Gives d.hdr, and no other header of the table, an image file beside it. The same fault
  // therefore ends in two ways: an Analyze header marked 'r' returns 0 silently as c.hdr but -1
  // with a reason as d.hdr.
  dir.write("d.img", std::string(60, '\0'));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const wxString path = dir.write(c.file, c.bytes);
    // Created anew for each case, so the counts and searches below see the warnings of this one
    // call and none from the case before.
    log_capture log;
    // With -1 for both frame and slice an accepted header returns 1. The calls elsewhere that pass
    // slice 0 with frame -1 return the number of voxels in a slice instead, so the two kinds of
    // result must not be mixed up.
    EXPECT_EQ(read_hdr_data(wxFileName(path), -1, -1, nullptr, nullptr, nullptr, dicom_utility::loaded_read()), c.result);
    if (c.message.empty())
      EXPECT_EQ(log.count(wxLOG_Warning), 0);
    else
      EXPECT_TRUE(log.has(wxLOG_Warning, c.message));
    // Several cases share a file name. Removing the header after each one leaves d.img as the only
    // file that carries over.
    wxRemoveFile(path);
  }
}

TEST_F(VolumeReaders, CompressedDetachedHeaderAndTruncatedDataAreRefused) {
  const size_t n = 20;
  std::vector<uint16_t> raw(n);
  std::vector<uint8_t> display(n);
  scratch_dir dir;
  // Data cut inside slice 2: a plain file is refused by its length at once.
  const std::string n1 = read_bytes(fx("n1_short.nii"));
  // The header takes 352 bytes and a slice of 5 x 4 shorts 40, so a complete file ends at 352 + 3
  // * 40 = 472. This one stops at 352 + 80 + 10 = 442, five voxels into slice 2, and those two
  // numbers appear in the message.
  const wxFileName cut(dir.write("cut.nii", n1.substr(0, 352 + 2 * 40 + 10)));
  {
    log_capture log;
    EXPECT_EQ(read_hdr_data(cut, -1, 0, nullptr, nullptr, nullptr, dicom_utility::loaded_read()), -1);
    EXPECT_TRUE(log.has(wxLOG_Warning,
                        "This NIfTI file is shorter than its header announces: it holds 442 bytes, "
                        "and the data end at byte 472 of the 5 x 4 x 3 voxels."));
  }
  // A gzip file is found short where its data end.
  const wxFileName cut_gz(fx("cut_n1_gz.nii.gz"));
  // The probe and slice 0 of the cut gzip file have to succeed, in contrast to the plain file
  // above: the shortage shows up only when decompression runs out of data. The damage flag must
  // therefore still be clear after slice 0 and be set by the failed read of slice 1.
  ASSERT_GT(dicom_utility::read_dicom_data(cut_gz, -1, 0, nullptr, nullptr, nullptr, dicom_utility::loaded_read()), 0);
  ASSERT_EQ(dicom_utility::read_dicom_data(cut_gz, 0, 0, raw.data(), display.data(), nullptr, dicom_utility::loaded_read()), int(n));
  EXPECT_FALSE(dicom_utility::loaded_read().state.data_damaged);
  // Started only now, so the warning found below comes from the read of slice 1 and not from the
  // probe or slice 0, which succeeded.
  log_capture log;
  EXPECT_EQ(read_hdr_data(cut_gz, 1, 1, raw.data(), display.data(), nullptr, dicom_utility::loaded_read()), -1);
  EXPECT_TRUE(log.has(wxLOG_Warning, "This NIfTI file is shorter than its header announces: its data "
                                     "end within slice 1 of the 5 x 4 x 3 voxels."));
  EXPECT_TRUE(dicom_utility::loaded_read().state.data_damaged);
}

// nibabel's big-endian files are named as such, and never handed on to the
// DICOM parser, which took them for a damaged DICOM file.
TEST_F(VolumeReaders, BigEndianNiftiIsRefusedByItsByteOrder) {
  const struct {
    const char* file;
    const char* kind;
  } cases[] = {{"be_n1.nii", "NIfTI"}, {"be_n1_gz.nii.gz", "NIfTI"}, {"be_n2.nii", "NIfTI"},
               // Analyze's extents field, 0 as nibabel writes it, is no test of the format.
               {"be_an.hdr", "Analyze"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    log_capture log;
    // Called through the dispatch, the refusal comes back as 0, although read_hdr_data itself
    // answers -1 to a big-endian header. The log is thus what shows that the file was recognised:
    // exactly one warning, naming the format and the byte order.
    EXPECT_EQ(dicom_utility::read_dicom_data(wxFileName(fx(c.file)), -1, 0, nullptr, nullptr, nullptr, dicom_utility::loaded_read()), 0);
    EXPECT_EQ(log.count(wxLOG_Warning), 1);
    EXPECT_TRUE(log.has(wxLOG_Warning, std::string("This ") + c.kind + " file is in big-endian byte order."));
    // This text stands for a complaint of the DICOM parser about a data element. Finding it would
    // mean that the file was passed on after the NIfTI reader had refused it.
    EXPECT_FALSE(log.has_text("element ("));
  }
}

// A tilted-gantry CT whose sform holds the tilt as a shear opens by its
// qform (both codes 2) and says how far apart the two transforms put it;
// its twin with one transform in both says nothing.
TEST_F(VolumeReaders, TransformsThatDisagreeAreReportedAndTheQformPlaces) {
  for (const char* stem : {"tilt_ct", "tilt_twin"}) {
    SCOPED_TRACE(stem);
    expectation e;
    ASSERT_TRUE(load_expectation(fx(wxString(stem) + ".expect"), e));
    // If the file cannot be opened, the extraction leaves the variable untouched, so -1 survives
    // and the next check fails. A start value of 0 would pass for the twin, whose transforms
    // agree.
    double corners = -1;
    std::ifstream(fx(wxString(stem) + ".corners").ToStdString()) >> corners;
    ASSERT_GE(corners, 0);
    std::vector<double> values;
    std::vector<position_t> pos;
    // Must exist before read_all, because the warning is given while the volume is probed and
    // read. The count of 1 further down also shows that it is not repeated for every frame.
    log_capture log;
    read_all(fx(wxString(stem) + ".nii"), e, values, pos);
    if (HasFatalFailure()) return;
    for (int k = 0; k < e.frames; ++k) {
      matrix4_t m;
      matrix4_from_position_t(m, pos[size_t(k)]);
      expect_vec(matrix4_get_translation(m), e.pos0 + vec3_scalar_mul(k, e.step), 1e-4, "origin");
      expect_vec(matrix4_get_x_axis(m), e.column, 1e-4, "column axis");
    }
    // Tells the twin from the tilted volume by the distance the fixture script computed, not by
    // name. Below 0.01 mm the transforms count as equal and no warning may appear.
    if (corners < 0.01) {
      EXPECT_EQ(log.count(wxLOG_Warning), 0);
      continue;
    }
    EXPECT_EQ(log.count(wxLOG_Warning), 1);
    // The record list is checked before its first entry is taken: the count above is an EXPECT, so
    // the test reaches this line even when nothing was logged.
    const std::string text = log.records().empty() ? "" : log.records()[0].text;
    EXPECT_NE(text.find("the sform (sform_code 2), which holds a shear, and the qform (qform_code 2) "
                        "put its corners up to " +
                        wxString::Format("%.1f", corners).ToStdString() + " mm apart"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Norvelith places the volume by its qform."), std::string::npos) << text;
  }
}

TEST_F(VolumeReaders, NrrdHeadersAcceptedAndRefused) {
  // The first line, with its line end, is 13 characters long. The 64-bit integer case relies on
  // that when it cuts it off with substr(13) to put another type in its place, so changing this
  // type means changing that number.
  const std::string ok_fields = "type: ushort\ndimension: 3\nsizes: 2 2 1\nencoding: raw\n";
  // Eight bytes are exactly the 2 x 2 x 1 unsigned shorts announced by the fields above, so no
  // accepted case can fail for lack of data.
  const std::string data(8, '\1');
  const std::string incomplete = "This NRRD file does not contain all the information Norvelith requires.";
  // Shows where the reader draws its lines. A missing origin or spacing is replaced by a default
  // with a warning and the file is accepted (1). An unsupported type, space, encoding or byte
  // order is refused (-1). A first line of just NRRD, without a version, is not taken for the
  // format at all (0, silently).
  const struct {
    const char* name;
    std::string text;
    int result;
    std::string message;
  } cases[] = {
      {"version digit", "NRRD0009\n" + ok_fields + "space origin: 0 0 0\nspacings: 1 1 1\n"
                        "space directions: (1,0,0) (0,1,0) (0,0,1)\n\n" + data, 1, ""},
      {"four letters only", "NRRD\n" + ok_fields + "\n" + data, 0, ""},
      {"64-bit integer type", "NRRD0004\ntype: int64\n" + ok_fields.substr(13) + "\n" + data, -1,
       "This NRRD file holds data of type 'int64', which cannot be read.\nNorvelith reads unsigned "
       "8-bit, signed or unsigned 16- and 32-bit integer, and 32- and 64-bit float volumes."},
      {"RAS space", "NRRD0004\nspace: RAS\n" + ok_fields + "\n" + data, -1,
       "un-supported space"},
      {"bzip2 encoding", "NRRD0004\n" + ok_fields + "encoding: bzip2\n\n" + data, -1,
       "un-supported format"},
      {"big endian", "NRRD0004\n" + ok_fields + "endian: big\n\n" + data, -1, "big-endian"},
      {"four dimensions", "NRRD0004\ntype: ushort\ndimension: 4\nsizes: 2 2 1 1\n\n" + data, -1,
       incomplete},
      {"malformed origin", "NRRD0004\n" + ok_fields + "space origin: (1,x,2)\n\n" + data, -1,
       incomplete},
      {"zero size", "NRRD0004\ntype: ushort\ndimension: 3\nsizes: 2 0 1\n\n" + data, -1, incomplete},
      // The end of the file ends the header.
      {"no empty line", "NRRD0004\n" + ok_fields + "space origin: 0 0 0\nspacings: 1 1 1\n"
                        "space directions: (1,0,0) (0,1,0) (0,0,1)\ndata file: d.raw", 1, ""},
      {"cut within a line", std::string("NRRD0004\ntype: ushort\ndimension: 3\nsizes: 2 2"), -1,
       incomplete},
      {"no origin", "NRRD0004\n" + ok_fields + "\n" + data, 1,
       "does not contain a spatial origin: presuming (0, 0, 0)."},
      {"no spacing", "NRRD0004\n" + ok_fields + "\n" + data, 1, "presuming unit spacing."},
      {"inconsistent scales", "NRRD0004\n" + ok_fields + "spacings: 2 1 1\nspace directions: (1,0,0) "
                              "(0,1,0) (0,0,1)\n\n" + data, 1, "inconsistent scales"},
      {"missing data file", "NRRD0004\n" + ok_fields + "data file: C:\\x\\y.raw\n\n", -1,
       "does not exist or is not a single file."},
  };
  scratch_dir dir;
  dir.write("d.raw", data);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const wxString path = dir.write("t.nrrd", c.text);
    log_capture log;
    EXPECT_EQ(read_nrrd_data(wxFileName(path), -1, -1, nullptr, nullptr, nullptr, dicom_utility::loaded_read()), c.result);
    if (c.message.empty())
      EXPECT_EQ(log.count(wxLOG_Warning), 0);
    else
      EXPECT_TRUE(log.has(wxLOG_Warning, c.message));
    // A refusal for an unsupported field must log the general message too, after or before its
    // own. Left out are the cases whose expected message is already the general one, and the
    // missing data file, recognised by the words "single file" in its message.
    if (c.result < 0 && c.message != incomplete && c.message.find("single file") == std::string::npos) {
      EXPECT_TRUE(log.has(wxLOG_Warning, incomplete));
    }
  }
}

TEST_F(VolumeReaders, NrrdSkipsThatTheDataCannotSatisfyAreRefused) {
  // Complete down to origin, spacings and directions, so no default is presumed and no warning
  // about one can appear. Whatever is logged below concerns the skips and the data.
  const std::string head = "NRRD0004\ntype: ushort\ndimension: 3\nsizes: 2 2 1\nspacings: 1 1 1\n"
                           "space origin: (0,0,0)\nspace directions: (1,0,0) (0,1,0) (0,0,1)\n";
  const std::string data(8, '\1');
  // The voxels need 8 bytes. A byte skip of -1 takes the last 8 of the file, passing over "xyz". A
  // byte skip of 1 leaves 7 of 8 and is refused. A line skip of 3 meets just the two line ends
  // after "one" and "two", as the data bytes behind them hold none.
  const struct {
    const char* name;
    std::string text;
    int result;
    std::string message;
  } cases[] = {
      {"data at the end", head + "encoding: raw\nbyte skip: -1\n\nxyz" + data, 4, ""},
      {"byte skip past the data", head + "encoding: raw\nbyte skip: 1\n\n" + data, -1,
       "hold fewer bytes than the 8"},
      {"line skip past the file", head + "encoding: raw\nline skip: 3\n\none\ntwo\n" + data, -1,
       "end within the 3 lines"},
      {"short data", head + "encoding: raw\n\n" + data.substr(1), -1, "hold fewer bytes than the 8"},
      {"header to the end, no data", head + "encoding: raw", -1, "hold fewer bytes than the 8"},
      {"gzip data at the end", head + "encoding: gzip\nbyte skip: -1\n\n", -1,
       "gzip data at the end"},
      {"negative line skip", head + "encoding: raw\nline skip: -2\n\n" + data, -1,
       "does not contain all the information"},
  };
  scratch_dir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const wxString path = dir.write("k.nrrd", c.text);
    log_capture log;
    // Asked for slice 0, the probe answers with the voxels of a slice, hence the 4 (2 x 2) of the
    // accepted case, where the header test above, asking for slice -1, expects 1.
    EXPECT_EQ(read_nrrd_data(wxFileName(path), -1, 0, nullptr, nullptr, nullptr, dicom_utility::loaded_read()), c.result);
    if (c.message.empty())
      EXPECT_EQ(log.count(wxLOG_Warning), 0);
    else
      EXPECT_TRUE(log.has(wxLOG_Warning, c.message));
  }
}

TEST_F(VolumeReaders, NrrdSpacingFromDirectionLengths) {
  // Directions of length 0.5, 0.5 and 2 without spacings: those spacings, unit directions.
  scratch_dir dir;
  const std::string text =
      "NRRD0004\ntype: uchar\ndimension: 3\nsizes: 2 2 2\nencoding: raw\nspace origin: (0,0,0)\n"
      "space directions: (0,0.5,0) (-0.5,0,0) (0,0,2)\n\n" + std::string(8, '\7');
  const wxFileName name(dir.write("s.nrrd", text));
  ASSERT_EQ(read_nrrd_data(name, -1, 0, nullptr, nullptr, nullptr, dicom_utility::loaded_read()), 4);
  // The length 0.5 of the first direction vector is taken as millimetres and becomes 0.05 cm. The
  // third vector's length of 2 gives the slice thickness of 0.2 cm checked below.
  EXPECT_DOUBLE_EQ(res.xscale.pending(), 0.05);
  uint16_t raw[4];
  uint8_t display[4] = {};
  position_t p;
  ASSERT_EQ(read_nrrd_data(name, 1, 1, raw, display, &p, dicom_utility::loaded_read()), 4);
  // Unsigned 8-bit samples land in the display buffer. It was zeroed before the read, so the 7 in
  // the last voxel can only come from the file.
  EXPECT_EQ(display[3], 7);
  EXPECT_DOUBLE_EQ(dicom_utility::loaded().slice_thickness, 0.2);
  matrix4_t m;
  matrix4_from_position_t(m, p);
  // Slice 1 lies one step of 0.2 cm along z from the origin. The axes are the direction vectors
  // brought to length 1, (0,0.5,0) becoming (0,1,0), with x and y keeping their signs; for NIfTI
  // headers both are negated.
  expect_vec(matrix4_get_translation(m), {0, 0, 0.2}, 1e-6, "origin");
  expect_vec(matrix4_get_x_axis(m), {0, 1, 0}, 1e-6, "column axis");
  expect_vec(matrix4_get_y_axis(m), {-1, 0, 0}, 1e-6, "row axis");
}

TEST_F(VolumeReaders, MetaImageHeadersAcceptedAndRefused) {
  // Leaves out Offset and ElementType, so every case that needs them adds its own, and a case can
  // test their absence by adding nothing. Lines put before or after this text may repeat a field:
  // NDims = 2 ahead of it yields 0 despite the 3 that follows.
  const std::string body =
      "ObjectType = Image\nNDims = 3\nBinaryData = True\nCompressedData = False\n"
      "ElementSpacing = 1 1 1\nDimSize = 2 2 2\nElementDataFile = d.raw\n";
  const std::string incomplete = "This MHD file does not contain all the information Norvelith requires: it has ";
  // Unlike in the NIfTI table, 0 does not imply silence here: a header with missing or impossible
  // fields returns 0 and lists them all in one warning, while unsupported content returns -1. A
  // TransformMatrix must have perpendicular rows of length 1. The row (0.5, 1, 0) leans on (1, 0,
  // 0) and (2, 0, 0) is too long, but a reversed slice axis (0, 0, -1) is accepted.
  const struct {
    const char* name;
    std::string text;
    int result;
    std::string message;
  } cases[] = {
      {"complete", body + "Offset = 0 0 0\nElementType = MET_CHAR\n", 1, ""},
      {"equals without blanks", body + "Offset=0 0 0\nElementType = MET_CHAR\n", 0, ""},
      {"two dimensions", "NDims = 2\n" + body, 0, ""},
      {"not an image", "ObjectType = Mesh\n" + body, -1, ""},
      {"text data", body + "BinaryData = False\n", -1, "contains non-binary data."},
      {"compressed", body + "CompressedData = True\n", -1, "contains compressed data."},
      {"64-bit integer samples", body + "ElementType = MET_LONG_LONG\n", -1,
       "This MHD file holds data of ElementType MET_LONG_LONG, which cannot be read."},
      {"no offset", body + "ElementType = MET_SHORT\n", 0, incomplete + "no Offset."},
      {"zero spacing", body + "Offset = 0 0 0\nElementType = MET_SHORT\nElementSpacing = 1 0 1\n", 0,
       incomplete + "an ElementSpacing that is not positive."},
      {"several missing", "ObjectType = Image\nNDims = 3\nDimSize = 2 2 0\n", 0,
       incomplete + "no ElementType, no Offset, no ElementSpacing, no ElementDataFile, a DimSize "
                    "outside 1 to 2147483647 or with too many pixels a slice."},
      {"malformed size", body + "DimSize = 2 two 2\n", 0, ""},
      {"sheared axes", body + "Offset = 0 0 0\nElementType = MET_SHORT\n"
                              "TransformMatrix = 1 0 0 0.5 1 0 0 0 1\n", -1, "not a rotation"},
      {"scaled axes", body + "Offset = 0 0 0\nElementType = MET_SHORT\n"
                             "TransformMatrix = 2 0 0 0 1 0 0 0 1\n", -1, "not a rotation"},
      {"reflected slice axis", body + "Offset = 0 0 0\nElementType = MET_SHORT\n"
                                      "TransformMatrix = 1 0 0 0 1 0 0 0 -1\n", 1, ""},
      {"colour voxels", body + "ElementNumberOfChannels = 3\n", -1, "several values per voxel"},
      {"byte order", body + "BinaryDataByteOrderMSB = Maybe\n", -1, "byte order"},
      {"data in the header file", "ObjectType = Image\nNDims = 3\nElementDataFile = LOCAL\n" +
                                      std::string("\x01\x02\n\xff", 4),
       -1, "keeps its data in the header file itself (ElementDataFile = LOCAL)."},
      // A large file is read only as far as a header can reach.
      {"data in a large header file", "ObjectType = Image\nNDims = 3\nElementDataFile = LOCAL\n" +
                                          std::string(3 << 20, '\x7f'),
       -1, "(ElementDataFile = LOCAL)"},
      {"large file of other data", std::string(3 << 20, 'x'), 0, ""},
  };
  scratch_dir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const wxString path = dir.write("t.mhd", c.text);
    log_capture log;
    // No d.raw exists in this directory, yet complete headers return 1: with slice -1 this reader
    // judges the header alone. The data file is looked for once slice 0 is asked for, as the test
    // of the announced voxels shows.
    EXPECT_EQ(read_mhd_data(wxFileName(path), -1, -1, nullptr, nullptr, nullptr, dicom_utility::loaded_read()), c.result);
    if (c.message.empty())
      EXPECT_EQ(log.count(wxLOG_Warning), 0);
    else
      EXPECT_TRUE(log.has(wxLOG_Warning, c.message));
  }
}

TEST_F(VolumeReaders, MetaImageBigEndianSlicesOfAnyLength) {
  // 7 samples a slice: the word-wise swap and its tail both take part.
  scratch_dir dir;
  const std::string head =
      "ObjectType = Image\nNDims = 3\nBinaryData = True\nCompressedData = False\nOffset = 0 0 0\n"
      "ElementSpacing = 1 1 1\nDimSize = 7 1 2\nElementDataFile = be.raw\nElementByteOrderMSB = True\n";
  std::string bytes;
  // Fourteen samples fill two slices of 7. The high and low byte differ in each, so a missing swap
  // cannot go unnoticed, and every third sample has its top bit set, so signed and unsigned
  // reading give different values. Sample 0 is 0x8102 and sample 1 is 0x0204.
  for (int i = 0; i < 14; ++i) {
    const uint16_t v = uint16_t(0x0102 * (i + 1) + (i % 3 == 0 ? 0x8000 : 0));
    // The high byte goes first, whatever the byte order of the host, because the two halves are
    // taken out by shift and mask and not copied from memory.
    bytes += char(v >> 8);
    bytes += char(v & 0xFF);
  }
  dir.write("be.raw", bytes);
  for (const bool is_signed : {false, true}) {
    SCOPED_TRACE(is_signed ? "MET_SHORT" : "MET_USHORT");
    const wxFileName name(dir.write("be.mhd", head + (is_signed ? "ElementType = MET_SHORT\n"
                                                                : "ElementType = MET_USHORT\n")));
    // This test reads a slice without a probe before it, so the extents that a probe would have
    // left in the resource set are written by hand.
    res.width.write(7);
    res.height.write(1);
    std::vector<uint16_t> raw(7);
    ASSERT_EQ(read_mhd_data(name, 1, 1, raw.data(), nullptr, nullptr, dicom_utility::loaded_read()), 7);
    for (int i = 0; i < 7; ++i) {
      // Slice 1 is read, so the samples compared start at index 7. Sample 9, for example, is
      // 0x0A14 + 0x8000 = 0x8A14, which must come back as 35348 when unsigned and as -30188 when
      // signed.
      const int k = 7 + i;
      const uint16_t v = uint16_t(0x0102 * (k + 1) + (k % 3 == 0 ? 0x8000 : 0));
      const double value = is_signed ? double(int16_t(v)) : double(v);
      EXPECT_EQ(dicom_utility::loaded().file_rescale.slope * raw[size_t(i)] +
                    dicom_utility::loaded().file_rescale.intercept,
                value)
          << i;
    }
  }
}

TEST_F(VolumeReaders, MetaImageDataFileMustHoldTheAnnouncedVoxels) {
  scratch_dir dir;
  const std::string head =
      "ObjectType = Image\nNDims = 3\nBinaryData = True\nCompressedData = False\nOffset = 0 0 0\n"
      "ElementSpacing = 1 1 1\nElementDataFile = d.raw\nElementType = MET_SHORT\n";
  const wxFileName name(dir.write("b.mhd", head + "DimSize = 2 1 2\n"));
  const wxString data = dir.write("d.raw", std::string("\xFF\x01\x02\x00\x03\x00\x04", 7));
  // 7 bytes for 2 x 1 x 2 shorts: refused at the probe, naming file and sizes.
  log_capture log;
  // Slice 0 is passed with frame -1, so the data file is measured during the probe. Four shorts
  // need 8 bytes and the file has 7, so the refusal comes before any buffer is needed.
  EXPECT_EQ(read_mhd_data(name, -1, 0, nullptr, nullptr, nullptr, dicom_utility::loaded_read()), -1);
  ASSERT_EQ(log.count(wxLOG_Warning), 1);
  EXPECT_TRUE(log.has(wxLOG_Warning, data.ToStdString() + "' holds 7 bytes, fewer than the 8 bytes"));
  // A header announcing 4000^3 voxels is refused as quickly, with one message.
  const wxFileName huge(dir.write("h.mhd", head + "DimSize = 4000 4000 4000\n"));
  // The log object is reused, so it has to be emptied here; otherwise the warning from the 7-byte
  // file would be counted with the one expected now. The 4000 x 4000 x 4000 shorts would take
  // 128,000,000,000 bytes, far more than 32-bit arithmetic can hold.
  log.clear();
  EXPECT_EQ(read_mhd_data(huge, -1, 0, nullptr, nullptr, nullptr, dicom_utility::loaded_read()), -1);
  EXPECT_EQ(log.count(wxLOG_Warning), 1);
  // A missing data file is named.
  wxRemoveFile(data);
  log.clear();
  EXPECT_EQ(read_mhd_data(name, -1, 0, nullptr, nullptr, nullptr, dicom_utility::loaded_read()), -1);
  EXPECT_TRUE(log.has(wxLOG_Warning, data.ToStdString() + "' does not exist"));
}

}  // namespace

namespace {

// Header fields that choose the transform, the units and the data offset,
// on a NIfTI-1 header made here: 4 x 3 x 2 shorts, pixdim 2, 3, 4 mm.
std::string small_nifti1() {
  // 348 bytes of header and 4 more up to the data offset of 352. The bytes start as zero, so both
  // transform codes are 0 and tests switch on just what they need. No voxels are included: tests
  // that read any must append or write them.
  std::string h(352, '\0');
  auto put = [&](size_t at, const std::string& v) { h.replace(at, v.size(), v); };
  put(0, le<int32_t>(348));
  // Entry 0 is the number of dimensions, 3, and the others follow from 5 - i as 4, 3 and 2. The
  // spacings below work in the same way: entry 0 is 1 and the rest are 2, 3 and 4.
  for (int i = 0; i < 4; ++i) put(40 + 2 * size_t(i), le<int16_t>(int16_t(i == 0 ? 3 : 5 - i)));
  put(70, le<int16_t>(4));
  put(72, le<int16_t>(16));
  for (int i = 0; i < 4; ++i) put(76 + 4 * size_t(i), le<float>(i == 0 ? 1.0f : float(i + 1)));
  put(108, le<float>(352));
  put(123, std::string(1, '\2'));
  // The explicit length of 4 keeps the closing zero byte as part of the string, which a plain
  // literal would lose on conversion.
  put(344, std::string("n+1\0", 4));
  return h;
}

// Each variant changes a few fields of the base header and is then parsed without a file. The
// variants build on one another, so a change to q also reaches all those copied from it below.
TEST(NiftiHeader, TransformChoiceUnitsAndOffsets) {
  const std::string base = small_nifti1();
  // qform: a rotation of 90 degrees about z (b = c = 0, d = sin 45), origin 10, 20, 30.
  std::string q = base;
  q.replace(252, 2, le<int16_t>(1));
  q.replace(264, 4, le<float>(float(std::sqrt(0.5))));
  q.replace(268, 12, le<float>(10) + le<float>(20) + le<float>(30));
  // sform: axes along -x, y, z scaled by pixdim, origin 1, 2, 3.
  std::string s = base;
  s.replace(254, 2, le<int16_t>(1));
  // Twelve floats in three rows of four, the last of each row being the origin. Read by columns,
  // the first axis is (-2, 0, 0): its length 2 is the spacing, and its direction (-1, 0, 0)
  // becomes (1, 0, 0) once x and y are negated.
  s.replace(280, 48, le<float>(-2) + le<float>(0) + le<float>(0) + le<float>(1) + le<float>(0) +
                         le<float>(3) + le<float>(0) + le<float>(2) + le<float>(0) + le<float>(0) +
                         le<float>(4) + le<float>(3));
  std::string qs = q;  // both present
  qs.replace(254, 2, le<int16_t>(1));
  qs.replace(280, 48, s.substr(280, 48));
  // With both transforms present the codes decide. Codes 1 and 1 use the qform, 2 and 1 the sform,
  // 2 and 2 the qform again. In this table the patient flag is true where the transform in use has
  // code 1, which is why the last of these expects false.
  std::string q2s1 = qs, q2s2 = qs;
  q2s1.replace(252, 2, le<int16_t>(2));
  q2s2.replace(252, 2, le<int16_t>(2));
  q2s2.replace(254, 2, le<int16_t>(2));
  std::string big_quat = q;  // b^2 slightly above 1: a = 0 and b normalised
  // Replaces all three quaternion parts, including the d set for q. As b squared exceeds 1, a
  // computed as the root of 1 - b^2 would be NaN without a limit. What remains is a half turn
  // about x, which reverses the row and slice axes.
  big_quat.replace(256, 12, le<float>(1.0000001f) + le<float>(0) + le<float>(0));
  std::string metres = q;
  metres.replace(123, 1, std::string(1, '\1'));
  std::string mm_seconds = q;
  // 0x0A is 8 + 2: the 2 in the low three bits means millimetres and the 8 is a unit of time. A
  // reader that compared the whole byte would not recognise the millimetres here, nor the metres
  // in 0x09 = 8 + 1.
  mm_seconds.replace(123, 1, std::string(1, '\x0a'));
  std::string metres_seconds = q;  // spatial unit in the low three bits
  metres_seconds.replace(123, 1, std::string(1, '\x09'));
  std::string micrometres = q;
  micrometres.replace(123, 1, std::string(1, '\x03'));
  std::string qfac = q;
  qfac.replace(76, 4, le<float>(-1));

  // The qform case, traced: a quarter turn about z takes x to (0, 1, 0) and y to (-1, 0, 0), and
  // negating x and y gives (0, -1, 0) and (1, 0, 0). The origin 10, 20, 30 mm becomes 1, 2, 3 cm
  // and then (-1, -2, 3). A qfac of -1 changes nothing but the sign of the slice axis.
  const struct {
    const char* name;
    std::string bytes;
    vec3_t column, row, slice, origin;
    bool patient;
    double cm_per_unit = 0.1;  // pixdim 2, 3, 4 in the file's spatial unit
  } cases[] = {
      // Patient coordinates: x and y of the file's world negated.
      {"no transform", base, {-1, 0, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, 0}, false},
      {"qform", q, {0, -1, 0}, {1, 0, 0}, {0, 0, 1}, {-1, -2, 3}, true},
      {"sform", s, {1, 0, 0}, {0, -1, 0}, {0, 0, 1}, {-0.1, -0.2, 0.3}, true},
      {"qform code 1 wins", qs, {0, -1, 0}, {1, 0, 0}, {0, 0, 1}, {-1, -2, 3}, true},
      {"qform 2 sform 1", q2s1, {1, 0, 0}, {0, -1, 0}, {0, 0, 1}, {-0.1, -0.2, 0.3}, true},
      {"qform 2 sform 2", q2s2, {0, -1, 0}, {1, 0, 0}, {0, 0, 1}, {-1, -2, 3}, false},
      {"quaternion above 1", big_quat, {-1, 0, 0}, {0, 1, 0}, {0, 0, -1}, {-1, -2, 3}, true},
      {"metres", metres, {0, -1, 0}, {1, 0, 0}, {0, 0, 1}, {-1000, -2000, 3000}, true, 100},
      {"metres and seconds", metres_seconds, {0, -1, 0}, {1, 0, 0}, {0, 0, 1}, {-1000, -2000, 3000},
       true, 100},
      {"micrometres", micrometres, {0, -1, 0}, {1, 0, 0}, {0, 0, 1}, {-0.001, -0.002, 0.003}, true,
       1e-4},
      {"millimetres and seconds", mm_seconds, {0, -1, 0}, {1, 0, 0}, {0, 0, 1}, {-1, -2, 3}, true},
      {"qfac -1", qfac, {0, -1, 0}, {1, 0, 0}, {0, 0, -1}, {-1, -2, 3}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    nifti_info_t info;
    wxString warning;
    ASSERT_EQ(parse_nifti_header(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(),
                                 false, info, warning), 1);
    expect_vec(info.column_axis, c.column, 1e-6, "column");
    expect_vec(info.row_axis, c.row, 1e-6, "row");
    expect_vec(info.slice_axis, c.slice, 1e-6, "slice");
    expect_vec(info.origin_cm, c.origin, 1e-4, "origin");
    EXPECT_EQ(info.patient_coordinates, c.patient);
    EXPECT_EQ(info.columns, 4);
    EXPECT_EQ(info.frames, 2);
    // The tolerance grows and shrinks with the unit, so the check is equally strict for metres,
    // where the voxel is 200 cm wide, and for micrometres, where it is 0.0002 cm.
    EXPECT_NEAR(info.voxel_cm[0], 2 * c.cm_per_unit, 1e-9 * c.cm_per_unit);
    EXPECT_NEAR(info.voxel_cm[2], 4 * c.cm_per_unit, 1e-9 * c.cm_per_unit);
  }
}

TEST(NiftiHeader, ScalingWindowAndDataOffset) {
  const std::string base = small_nifti1();
  // Each case overwrites bytes at one offset; the unscaled one writes the existing 348 over
  // itself. With slope 2 and intercept 5 the value is 2 * (stored - 32768) + 5, hence the
  // intercept 5 - 65536. A slope of 0 or NaN drops the file's intercept as well. Limits of 300 and
  // -100 give centre 100 and width 400, and the offset 400.7 is cut to 400.
  const struct {
    const char* name;
    size_t at;
    std::string with;
    double slope, intercept, centre, width;
    int64_t offset, gap;
  } cases[] = {
      // Signed samples are kept shifted by 32768, the intercept lowered to match.
      {"unscaled", 0, le<int32_t>(348), 1, -32768, 1000, 4000, 352, 0},
      {"slope 2", 112, le<float>(2) + le<float>(5), 2, 5 - 65536, 1000, 4000, 352, 0},
      {"slope 0", 112, le<float>(0) + le<float>(5), 1, -32768, 1000, 4000, 352, 0},
      {"slope NaN", 112, le<float>(NAN) + le<float>(5), 1, -32768, 1000, 4000, 352, 0},
      {"window", 124, le<float>(300) + le<float>(-100), 1, -32768, 100, 400, 352, 0},
      {"vox_offset 0", 108, le<float>(0), 1, -32768, 1000, 4000, 352, 0},
      {"vox_offset 400.7", 108, le<float>(400.7f), 1, -32768, 1000, 4000, 400, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string b = base;
    b.replace(c.at, c.with.size(), c.with);
    nifti_info_t info;
    wxString warning;
    ASSERT_EQ(parse_nifti_header(reinterpret_cast<const uint8_t*>(b.data()), b.size(), false, info,
                                 warning), 1);
    EXPECT_DOUBLE_EQ(info.slope, c.slope);
    EXPECT_DOUBLE_EQ(info.intercept, c.intercept);
    EXPECT_DOUBLE_EQ(info.centre, c.centre);
    EXPECT_DOUBLE_EQ(info.width, c.width);
    EXPECT_EQ(info.data_offset, c.offset);
    EXPECT_EQ(info.gap, c.gap);
  }
}

}  // namespace

namespace {

// Slices lying beyond 2 GiB are found by 64-bit offsets: a sparse volume of
// 1024 x 1024 x 1100 shorts with marked voxels in slice 1050 only.
TEST_F(VolumeReaders, SliceBeyondTwoGigabytesIsReadFromItsOwnOffset) {
  scratch_dir dir;
  std::string h = small_nifti1();
  h.replace(42, 6, le<int16_t>(1024) + le<int16_t>(1024) + le<int16_t>(1100));
  // Unsigned samples are not shifted by 32768, so the marked voxels can be compared with the raw
  // buffer directly. The sample size stays at 16 bits, so that field needs no change.
  h.replace(70, 2, le<int16_t>(512));  // unsigned shorts
  const wxString path = dir.write("big.nii", h);
  // The slice size is 2,097,152 bytes, so slice 1050 starts at 2,202,009,952, past the
  // 2,147,483,648 that a signed 32-bit offset cannot reach. The variables are 64 bits wide so that
  // the test's own product does not overflow.
  const int64_t slice = 1024 * 1024 * 2, at = 352 + 1050 * slice;
  ASSERT_GT(at, int64_t(1) << 31);
  {
    // Opened for reading and writing together, because opening for output alone would truncate the
    // file and lose the header. The enclosing block closes the stream, so everything is written
    // out before the reader opens the file.
    std::fstream f(path.ToStdString(), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(at);
    f.write(le<uint16_t>(4321).data(), 2);
    f.seekp(at + slice - 2);
    f.write(le<uint16_t>(1234).data(), 2);
    // Writes the very last byte of the volume. Without it the file would end after slice 1050 and
    // be refused as shorter than its header announces.
    f.seekp(352 + 1100 * slice - 1);
    f.put('\0');
    ASSERT_TRUE(f.good());
  }
  const wxFileName name(path);
  ASSERT_EQ(read_hdr_data(name, -1, 0, nullptr, nullptr, nullptr, dicom_utility::loaded_read()), 1024 * 1024);
  // Filled with 7, so the check that voxel 1000 is 0 proves that the empty part of the slice was
  // read and not just left alone.
  std::vector<uint16_t> raw(1024 * 1024, 7);
  std::vector<uint8_t> display(1024 * 1024);
  ASSERT_EQ(read_hdr_data(name, 0, 1050, raw.data(), display.data(), nullptr, dicom_utility::loaded_read()), 1024 * 1024);
  EXPECT_EQ(raw.front(), 4321);
  EXPECT_EQ(raw.back(), 1234);
  EXPECT_EQ(raw[1000], 0);
}

// Equal corners of CT padding (calibrated -1024) mark the padding value and
// leave the voxels as they are.
TEST_F(VolumeReaders, CtPaddingCornersSetThePaddingValueWithoutChangingVoxels) {
  scratch_dir dir;
  // Two columns by three rows, so the corners are elements 0, 1, 4 and 5, all -1024, and the
  // middle row holds ordinary values. In storage -1024 becomes 32768 - 1024 = 31744, which is the
  // padding value expected below.
  const int16_t v[6] = {-1024, -1024, 5, 0, -1024, -1024};
  std::string data;
  for (int16_t s : v) data += le<int16_t>(s);
  const wxFileName name(dir.write(
      "ct.nrrd", "NRRD0004\ntype: short\ndimension: 3\nsizes: 2 3 1\nencoding: raw\n\n" + data));
  ASSERT_EQ(dicom_utility::read_dicom_data(name, -1, 0, nullptr, nullptr, nullptr, dicom_utility::loaded_read()), 6);
  uint16_t raw[6];
  uint8_t display[6];
  ASSERT_EQ(dicom_utility::read_dicom_data(name, 0, 0, raw, display, nullptr, dicom_utility::loaded_read()), 6);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(raw[i], uint16_t(v[i] + 32768)) << i;
  EXPECT_EQ(dicom_utility::loaded().padding_value, 32768 - 1024);
  // The header names no unit, yet HU is expected in both places where the readers report it: the
  // loaded record and the pending resource.
  EXPECT_EQ(dicom_utility::loaded().value_units, "HU");
  EXPECT_EQ(res.units.pending(), "HU");
}

}  // namespace

namespace {

// A negative vox_offset in an Analyze pair is a gap before every slice.
TEST_F(VolumeReaders, AnalyzeGapBeforeEverySlice) {
  expectation e;
  ASSERT_TRUE(load_expectation(fx("an_uchar.expect"), e));
  const size_t n = size_t(e.columns) * e.rows;
  // Builds the image file with 8 filler bytes ahead of each slice, so slice k starts at k * (n +
  // 8) + 8. A reader that skipped the gap just once would find filler at the start of slice 1.
  std::string img;
  for (int k = 0; k < e.frames; ++k) {
    img += std::string(8, '\x55');
    for (size_t i = 0; i < n; ++i) img += char(uint8_t(e.values[size_t(k) * n + i]));
  }
  scratch_dir dir;
  std::string hdr = read_bytes(fx("an_uchar.hdr"));
  hdr.replace(108, 4, le<float>(-8));
  const wxFileName name(dir.write("gap.hdr", hdr));
  dir.write("gap.img", img);
  ASSERT_GT(dicom_utility::read_dicom_data(name, -1, 0, nullptr, nullptr, nullptr, dicom_utility::loaded_read()), 0);
  // Going to slice 2 and back to 1 checks that the gaps are counted in the position worked out for
  // any slice, not just passed over while reading in sequence.
  for (int k : {0, 2, 1}) {
    std::vector<uint16_t> raw(n);
    std::vector<uint8_t> display(n);
    ASSERT_EQ(dicom_utility::read_dicom_data(name, k, k, raw.data(), display.data(), nullptr, dicom_utility::loaded_read()), int(n));
    for (size_t i = 0; i < n; ++i) ASSERT_EQ(display[i], e.values[size_t(k) * n + i]) << k << " " << i;
  }
}

}  // namespace

namespace {

// 32-bit values beyond the 16-bit range keep their values, without a warning.
TEST_F(VolumeReaders, ThirtyTwoBitValuesBeyondSixteenBitsAreKept) {
  std::string h = small_nifti1();
  h.replace(42, 6, le<int16_t>(2) + le<int16_t>(1) + le<int16_t>(1));
  h.replace(70, 4, le<int16_t>(8) + le<int16_t>(32));
  scratch_dir dir;
  const wxFileName name(dir.write("w.nii", h + le<int32_t>(40000) + le<int32_t>(-40000)));
  ASSERT_EQ(dicom_utility::read_dicom_data(name, -1, 0, nullptr, nullptr, nullptr, dicom_utility::loaded_read()), 2);
  uint16_t raw[2];
  uint8_t display[2];
  log_capture log;
  ASSERT_EQ(dicom_utility::read_dicom_data(name, 0, 0, raw, display, nullptr, dicom_utility::loaded_read()), 2);
  const file_rescale_t r = dicom_utility::loaded().file_rescale;
  // The two values span 80000, more than 16 bits can count one by one, so a stored step is worth
  // about 1.22. They still come back within a millionth because they are the ends of the range,
  // where the mapping is exact.
  EXPECT_NEAR(r.slope * raw[0] + r.intercept, 40000, 1e-6);
  EXPECT_NEAR(r.slope * raw[1] + r.intercept, -40000, 1e-6);
  EXPECT_EQ(log.count(wxLOG_Warning), 0);
}

// A float volume replaced under the same name (written beside and renamed,
// as saving programs do) is read with the range of its new values, not the
// one kept from the file it replaced.
TEST_F(VolumeReaders, AReplacedFloatVolumeIsReadWithItsNewRange) {
  std::string h = small_nifti1();
  h.replace(42, 6, le<int16_t>(2) + le<int16_t>(1) + le<int16_t>(1));
  h.replace(70, 4, le<int16_t>(16) + le<int16_t>(32));
  scratch_dir dir;
  const wxFileName name(dir.path("f.nii"));
  // The ranges do not overlap, so values scaled by the first file's range would be far off. Both
  // files also have the same name and the same length, so neither of these can tell the reader
  // that the content has changed. The reader state is deliberately not reset between the rounds.
  for (const auto& v : {std::make_pair(0.25f, 0.75f), std::make_pair(10.5f, 20.5f)}) {
    SCOPED_TRACE(v.first);
    const wxString beside = dir.write("f.nii.new", h + le<float>(v.first) + le<float>(v.second));
    ASSERT_TRUE(wxRenameFile(beside, name.GetFullPath()));
    ASSERT_EQ(dicom_utility::read_dicom_data(name, -1, 0, nullptr, nullptr, nullptr, dicom_utility::loaded_read()), 2);
    uint16_t raw[2];
    uint8_t display[2];
    ASSERT_EQ(dicom_utility::read_dicom_data(name, 0, 0, raw, display, nullptr, dicom_utility::loaded_read()), 2);
    const file_rescale_t r = dicom_utility::loaded().file_rescale;
    // One step of the 16-bit mapping: about 0.0000076 for the first pair and 0.00015 for the
    // second.
    const double step = (v.second - v.first) / 65535.0;
    EXPECT_NEAR(r.slope * raw[0] + r.intercept, v.first, step);
    EXPECT_NEAR(r.slope * raw[1] + r.intercept, v.second, step);
  }
}

}  // namespace

namespace {

// Samples wider than 16 bits are kept through a slope and an intercept from
// their own range: every value comes back within (highest - lowest) / 65535,
// whole numbers spanning fewer than 65535 exactly, and the file's own
// scl_slope and scl_inter apply on top. A CT's air in the corners is still
// found as padding. NaN and infinities, which 16 bits cannot hold, are named
// once.
TEST_F(VolumeReaders, WideSamplesComeBackWithinTheirRangeStep) {
  // The exact flag marks volumes whose whole numbers span fewer than 65535, so they must come back
  // unchanged; the others are allowed one step. The loss text is set for one file, and for all the
  // others the test checks that no such warning is given.
  const struct {
    const char* file;
    const char* source;
    bool exact;
    bool ct_padding;   // corners of -1024 HU
    const char* loss;  // the warning of values lost, if any
  } cases[] = {
      {"fa_float.nii", "NIfTI", false, false, nullptr},  {"ct_float.nii.gz", "NIfTI", false, true, nullptr},
      {"ct_double.nii", "NIfTI", false, true, nullptr},  {"n1_wide_int.nii", "NIfTI", false, false, nullptr},
      {"n1_uint.nii", "NIfTI", false, false, nullptr},   {"n1_scl_float.nii", "NIfTI", false, false, nullptr},
      {"n1_float.nii", "NIfTI", true, false, nullptr},   {"n1_int.nii", "NIfTI", true, false, nullptr},
      {"nr_float.nrrd", "NRRD", false, false, nullptr},  {"nr_double.nhdr", "NRRD", false, true, nullptr},
      {"mh_float.mhd", "MHD", false, false, nullptr},    {"mh_double_msb.mhd", "MHD", false, false, nullptr},
      {"mh_int.mhd", "MHD", false, false, nullptr},
      {"nan_float.nii", "NIfTI", false, false,
       "This NIfTI file holds voxels that 16-bit values cannot keep: 2 not a number (NaN), 1 minus "
       "infinity, 1 plus infinity.\nThey are read as the lowest value of the rest"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    wxString stem = c.file;
    stem = stem.BeforeFirst('.');
    expectation e;
    ASSERT_TRUE(load_expectation(fx(stem + ".expect"), e));
    std::vector<double> values;
    std::vector<position_t> pos;
    log_capture log;
    read_all(fx(c.file), e, values, pos);
    if (HasFatalFailure()) return;
    EXPECT_EQ(dicom_utility::loaded().source_type, c.source);
    const auto [lo, hi] = std::minmax_element(e.values.begin(), e.values.end());
    // One step of the mapping over the expected range: a volume from -1024 to 3071, for example,
    // would be allowed 4095 / 65535, about 0.06. Exact volumes get 1e-9, which leaves room for
    // rounding in the rescale and nothing more.
    const double bound = c.exact ? 1e-9 : (*hi - *lo) / 65535;
    ASSERT_EQ(values.size(), e.values.size());
    double worst = 0;
    for (size_t i = 0; i < values.size(); ++i) worst = std::max(worst, std::fabs(values[i] - e.values[i]));
    EXPECT_LE(worst, bound);
    // Mapped onto 16 bits, the window shows the data's range, not a CT
    // window far beyond it.
    if (!c.exact) {
      EXPECT_GE(res.centre.pending(), *lo - bound);
      EXPECT_LE(res.centre.pending(), *hi + bound);
      EXPECT_LE(res.window.pending(), *hi - *lo + 2 * bound);
    }
    if (c.ct_padding) {
      const file_rescale_t r = dicom_utility::loaded().file_rescale;
      const uint16_t pad = dicom_utility::loaded().padding_value;
      // 0 is what the field holds when no padding was found, as with the zero corners further up,
      // so it has to be excluded first. The padding is kept as a stored value and must go through
      // the rescale before it can be compared with -1024.
      EXPECT_NE(pad, 0);
      EXPECT_NEAR(r.slope * pad + r.intercept, -1024, bound);
    }
    if (c.loss) {
      EXPECT_TRUE(log.has(wxLOG_Warning, c.loss));
    } else {
      EXPECT_FALSE(log.has_text("cannot keep"));
    }
  }
}

}  // namespace
