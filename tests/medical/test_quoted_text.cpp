// Messages that quote text from a data file carry its control characters
// escaped: a DICOM value, a NRRD or MetaImage header field and a PLY header
// word holding a terminal's escape sequences (set the title, clear the
// screen, change colour) reach the log as \xNN, never as the bytes.
#include <gtest/gtest.h>

#include "common/log_capture.h"
#include "data/ply_file.h"
#include "medical/dicom_utility.h"
#include "medical/reader_state.h"
#include "medical_support.h"

namespace quoted_text {

// No control byte but the line breaks the messages lay out themselves.
::testing::AssertionResult free_of_controls(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const bool c1 = c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(text[i + 1]) <= 0x9F;
    if ((c < 0x20 && c != '\n') || c == 0x7F || c1)
      return ::testing::AssertionFailure() << "control byte " << int(c) << " at " << i << " in: " << text;
  }
  return ::testing::AssertionSuccess();
}

class QuotedText : public ::testing::Test {
 protected:
  void SetUp() override { dicom_utility::reset_reader_state(); }
  void TearDown() override {
    dicom_utility::reset_reader_state();
    dicom_utility::loaded().frame_file_info.clear();
  }
  // Every warning of the read: free of controls, one of them holding `shown`.
  void expect_quoted(const log_capture& log, const std::string& shown) {
    ASSERT_GT(log.count(wxLOG_Warning), 0);
    for (const auto& r : log.records()) EXPECT_TRUE(free_of_controls(r.text));
    EXPECT_TRUE(log.has(wxLOG_Warning, shown)) << log.records().front().text;
  }

  resource_set res;
};

TEST_F(QuotedText, DicomValuesAreQuotedEscaped) {
  const wxString dir = generated_fixtures("make_pixel_fixtures.py");
  ASSERT_FALSE(dir.empty());
  const struct {
    const char* file;
    const char* shown;
  } cases[] = {
      {"controls_photometric.dcm", "Photometric Interpretation (0028,0004) is \"\\x1b]0;TITLE\\x07\\x1b[2J\""},
      {"controls_spacing.dcm", "Pixel Spacing (0028,0030) is \"\\x1b[31m\\12\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    dicom_utility::reset_reader_state();
    log_capture log;
    EXPECT_EQ(dicom_utility::read_dicom_data(wxFileName(dir, c.file), -1, 0, nullptr, nullptr, nullptr,
                                             dicom_utility::loaded_read()),
              0);
    expect_quoted(log, c.shown);
  }
}

TEST_F(QuotedText, HeaderFieldsAreQuotedEscaped) {
  const std::string geometry = "dimension: 3\nsizes: 2 2 1\nspacings: 1 1 1\n";
  const struct {
    const char* file;
    std::string text;
    const char* shown;
  } cases[] = {
      {"t.nrrd", "NRRD0004\ntype: \x1b]0;x\x07\x1b[2J\n" + geometry + "encoding: raw\n\n",
       "holds data of type '\\x1b]0;x\\x07\\x1b[2J'"},
      {"d.nrrd", "NRRD0004\ntype: ushort\n" + geometry + "encoding: raw\ndata file: a\x1b[2J.raw\n\n",
       "a\\x1b[2J.raw' does not exist"},
      {"t.mhd", "NDims = 3\nDimSize = 2 2 1\nElementType = MET_\x1b[2J\nElementDataFile = x.raw\n",
       "ElementType MET_\\x1b[2J,"},
  };
  scratch_dir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    dicom_utility::reset_reader_state();
    const wxFileName name(dir.write(c.file, c.text));
    log_capture log;
    const bool nrrd = wxString(c.file).EndsWith(".nrrd");
    const int got = nrrd ? read_nrrd_data(name, -1, 0, nullptr, nullptr, nullptr, dicom_utility::loaded_read())
                         : read_mhd_data(name, -1, 0, nullptr, nullptr, nullptr, dicom_utility::loaded_read());
    EXPECT_LT(got, 0);
    expect_quoted(log, c.shown);
  }
}

TEST(QuotedPly, HeaderWordsAreQuotedEscaped) {
  const std::string bytes = "ply\nformat ascii\x1b[2J 1.0\nend_header\n";
  ply_reader reader;
  EXPECT_FALSE(reader.open_memory(bytes.data(), bytes.size(), "broken.ply") && reader.read());
  const std::string error = reader.error().utf8_string();
  EXPECT_TRUE(free_of_controls(error));
  EXPECT_NE(error.find("unknown PLY format \"ascii\\x1b[2J\""), std::string::npos) << error;
}

}  // namespace quoted_text
