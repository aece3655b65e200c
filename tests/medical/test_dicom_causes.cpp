// DICOM files whose refusal or note must name their true cause, made by
// make_cause_fixtures.py: JPEG 2000 codestreams whose signedness differs
// from Pixel Representation (read by the codestream where the values fit,
// else refused saying what differs), a frame of empty RLE fragments
// (damage), Deflated Image Frame Compression, and Float and Double Float
// Pixel Data.
#include <gtest/gtest.h>

#include "common/log_capture.h"
#include "medical/dicom_utility.h"
#include "medical_support.h"

namespace {

const wxString& cause_fixtures() {
  static const wxString dir = generated_fixtures("make_cause_fixtures.py");
  return dir;
}

class DicomCauses : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(cause_fixtures().empty()) << "fixture generator failed";
    dicom_utility::reset_reader_state();
  }
  void TearDown() override {
    dicom_utility::reset_reader_state();
    dicom_utility::loaded().frame_file_info.clear();
  }
  static wxString file(const wxString& name) { return wxFileName(cause_fixtures(), name).GetFullPath(); }
  // Probes, then reads frame slot 0 with the given index; the probe's result
  // in probed.
  int load(const wxString& name, int index = 0) {
    probed = dicom_utility::read_dicom_data(wxFileName(file(name)), -1, index, nullptr, nullptr, nullptr,
                                            dicom_utility::loaded_read());
    const size_t n = size_t(std::max<long>(res.width.pending(), 1)) * size_t(std::max<long>(res.height.pending(), 1));
    raw.assign(n, 0xEEEE);
    display.assign(n, 0xEE);
    return dicom_utility::read_dicom_data(wxFileName(file(name)), 0, index, raw.data(), display.data(),
                                          nullptr, dicom_utility::loaded_read());
  }

  resource_set res;
  int probed = 0;
  std::vector<uint16_t> raw;
  std::vector<uint8_t> display;
};

// A codestream whose values fit the file's representation is read by its
// own signedness, exactly, with one note saying what differs.
TEST_F(DicomCauses, JpegTwoThousandSignednessFollowsTheCodestream) {
  const struct {
    const char* name;
    const char* note;
  } cases[] = {
      {"j2k_signed_as_unsigned.dcm",
       "The JPEG 2000 codestream holds signed samples, but Pixel Representation (0028,0103) says "
       "unsigned; the samples are read as the codestream gives them, all of them within the range "
       "Pixel Representation allows."},
      {"j2k_unsigned_as_signed.dcm",
       "The JPEG 2000 codestream holds unsigned samples, but Pixel Representation (0028,0103) says signed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log_capture log;
    ASSERT_EQ(load(c.name), 32 * 32);
    const std::string expected = read_bytes(file(wxString(c.name) + ".expect"));
    ASSERT_EQ(expected.size(), raw.size() * 2);
    for (size_t i = 0; i < raw.size(); ++i)
      ASSERT_EQ(raw[i], uint16_t(uint8_t(expected[2 * i]) | (uint8_t(expected[2 * i + 1]) << 8))) << i;
    EXPECT_EQ(log.count(wxLOG_Warning), 1);
    EXPECT_TRUE(log.has(wxLOG_Warning, c.note));
    EXPECT_FALSE(log.has_text("unsupported format"));
  }
}

TEST_F(DicomCauses, RefusalsNameTheirCause) {
  const struct {
    const char* name;
    int index;
    bool probes;  // the probe accepts the file; the frame read refuses it
    const char* message;
  } cases[] = {
      {"j2k_negative_as_unsigned.dcm", 0, true,
       "The JPEG 2000 codestream holds signed samples, but Pixel Representation (0028,0103) says "
       "unsigned; its values (-2000 to 1999) do not fit unsigned 16-bit samples, so the file is not read."},
      {"rle_empty.dcm", 0, true,
       "frame 0's compressed data are empty (its fragments hold no bytes), so the file is damaged."},
      {"rle_empty_frame.dcm", 1, true,
       "frame 1's compressed data are empty (its fragments hold no bytes), so the file is damaged. The "
       "file is not loaded."},
      {"deflated_frames.dcm", 0, true,
       "This DICOM file's frames are compressed with Deflated Image Frame Compression (transfer syntax "
       "1.2.840.10008.1.2.8.1), which Norvelith does not read."},
      {"double_float.dcm", 0, false,
       "This DICOM file holds its pixels as 64-bit floating-point values (Double Float Pixel Data, "
       "7FE0,0009), which Norvelith does not read."},
      {"float_pixels.dcm", 0, false,
       "This DICOM file holds its pixels as 32-bit floating-point values (Float Pixel Data, 7FE0,0008), "
       "which Norvelith does not read."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log_capture log;
    dicom_utility::reset_reader_state();
    EXPECT_EQ(load(c.name, c.index), 0);
    EXPECT_EQ(probed > 0, c.probes);
    EXPECT_TRUE(log.has(wxLOG_Warning, c.message));
    EXPECT_TRUE(log.has(wxLOG_Warning, file(c.name).ToStdString())) << "the message names the file";
    EXPECT_FALSE(log.has_text("unsupported format"));
    EXPECT_FALSE(log.has_text("do not contain image data"));
  }
  // The frames around the empty one read.
  dicom_utility::reset_reader_state();
  ASSERT_EQ(load("rle_empty_frame.dcm", 0), 16 * 16);
  EXPECT_EQ(std::string(display.begin(), display.end()), read_bytes(file("rle_empty_frame.dcm.expect")));
}

}  // namespace
