// Pixel data whose bytes are easy to misread, made by make_pixel_fixtures.py
// and checked against dcmtk's and PIL's decodings: 8-bit samples in the OW
// words of big-endian files, colour baseline JPEG whose transform its
// markers or Photometric Interpretation tell, colour JPEG 2000 and a JP2
// file; and compressed frames refused with the cause named.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <sstream>

#include "common/log_capture.h"
#include "medical/dicom_utility.h"
#include "medical_support.h"

namespace dicom_pixel_files {

const wxString& fixtures() {
  static const wxString dir = generated_fixtures("make_pixel_fixtures.py");
  return dir;
}

wxString fixture(const wxString& rel) { return wxFileName(fixtures(), rel).GetFullPath(); }

std::vector<std::string> lines(const wxString& rel) { return nonblank_lines(fixture(rel)); }

class PixelData : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(fixtures().empty()) << "fixture generator failed";
    dicom_utility::reset_reader_state();
  }
  void TearDown() override {
    dicom_utility::reset_reader_state();
    dicom_utility::loaded().frame_file_info.clear();
  }
  // Probes, then reads frame `index` of the file into slot 0, with the
  // resources as a fresh start has them.
  int load(const std::string& name, int index) {
    res.reset();
    res = std::make_unique<resource_set>();
    const wxFileName f(fixture(name));
    dicom_utility::read_dicom_data(f, -1, index, nullptr, nullptr, nullptr, dicom_utility::loaded_read());
    const size_t n = size_t(res->width.pending()) * size_t(res->height.pending());
    raw.assign(n, 0xEEEE);
    display.assign(n, 0xEE);
    return dicom_utility::read_dicom_data(f, 0, index, raw.data(), display.data(), nullptr,
                                          dicom_utility::loaded_read());
  }

  std::unique_ptr<resource_set> res;
  std::vector<uint16_t> raw;
  std::vector<uint8_t> display;
};

// Every file's grey within its tolerance of the independent decoding:
// big-endian grey, multi-frame grey (frames starting inside a word), RGB
// and palette files with 8-bit samples in OW words, and the same bytes as
// OB; baseline JPEG with a JFIF marker, an Adobe marker of either transform
// or neither (then Photometric Interpretation decides); JPEG 2000 with the
// reversible and irreversible component transforms, a codestream padded with
// 0xFF, and a JP2 file.
TEST_F(PixelData, EveryFileReadsAsItsIndependentDecoding) {
  int seen = 0;
  for (const std::string& line : lines("read.txt")) {
    std::istringstream fields(line);
    std::string name;
    int bits = 0, index = 0;
    double tolerance = 0;
    fields >> name >> bits >> tolerance >> index;
    SCOPED_TRACE(name + " frame " + std::to_string(index));
    dicom_utility::reset_reader_state();
    log_capture log;
    const std::string bytes = read_bytes(fixture(wxString::Format("%s.%d.grey", name, index)));
    std::vector<double> want(bytes.size() / sizeof(double));
    std::memcpy(want.data(), bytes.data(), want.size() * sizeof(double));
    ++seen;
    if (load(name, index) != int(want.size())) {
      ADD_FAILURE() << "not read: " << (log.records().empty() ? std::string() : log.records()[0].text);
      continue;
    }
    EXPECT_EQ(log.count(wxLOG_Warning), 0);
    size_t wrong = 0, first = 0;
    double worst = 0;
    for (size_t i = 0; i < want.size(); ++i) {
      const double off = std::abs((bits == 16 ? raw[i] : display[i]) - want[i]);
      if (off > tolerance && wrong++ == 0) first = i;
      worst = std::max(worst, off);
    }
    EXPECT_EQ(wrong, 0u) << "of " << want.size() << " pixels, the first at " << first << "; up to " << worst
                         << " grey levels off";
  }
  EXPECT_EQ(seen, 18);
}

// A frame of another size, a cut tile and a codestream of more components
// than the file's samples are refused, each by its cause.
TEST_F(PixelData, RefusedFramesNameTheirCause) {
  int seen = 0;
  for (const std::string& line : lines("refused.txt")) {
    const size_t bar = line.find('|'), bar2 = line.find('|', bar + 1);
    const std::string name = line.substr(0, bar), message = line.substr(bar2 + 1);
    const int index = std::stoi(line.substr(bar + 1, bar2 - bar - 1));
    SCOPED_TRACE(name);
    dicom_utility::reset_reader_state();
    log_capture log;
    EXPECT_EQ(load(name, index), 0);
    EXPECT_TRUE(log.has(wxLOG_Warning, fixture(name).ToStdString() + ": " + message))
        << (log.records().empty() ? std::string() : log.records().back().text);
    EXPECT_FALSE(log.has_text("unsupported format"));
    EXPECT_EQ(display[0], 0xEE) << "nothing is stored";
    ++seen;
  }
  EXPECT_EQ(seen, 3);
}

}  // namespace dicom_pixel_files
