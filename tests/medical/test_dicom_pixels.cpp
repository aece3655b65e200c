// Pixel data whose bytes are easy to misread, made by make_pixel_fixtures.py
// and checked against dcmtk's and PIL's decodings: 8-bit samples in the OW
// words of big-endian files, colour baseline JPEG whose transform its
// markers or Photometric Interpretation tell, colour JPEG 2000 and a JP2
// file; and compressed frames refused with the cause named.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "common/log_capture.h"
#include "medical/dicom_utility.h"
#include "dicom_frame_test.h"

namespace dicom_pixel_files {

const generated_folder fixtures("make_pixel_fixtures.py");

class PixelData : public dicom_frame_test {
 protected:
  PixelData() : dicom_frame_test(fixtures) {}
};

// Every file's grey within its tolerance of the independent decoding:
// big-endian grey, multi-frame grey (frames starting inside a word), RGB
// and palette files with 8-bit samples in OW words, and the same bytes as
// OB; baseline JPEG with a JFIF marker, an Adobe marker of either transform
// or neither (then subsampled chroma means YCbCr, and otherwise Photometric
// Interpretation decides: RGB at 4:4:4 stays RGB); JPEG 2000 with the
// reversible and irreversible component transforms, a codestream padded with
// 0xFF, and a JP2 file.
TEST_F(PixelData, EveryFileReadsAsItsIndependentDecoding) {
  int seen = 0;
  for (const std::string& line : fixtures.lines("read.txt")) {
    std::istringstream fields(line);
    std::string name;
    int bits = 0, index = 0;
    double tolerance = 0;
    fields >> name >> bits >> tolerance >> index;
    SCOPED_TRACE(name + " frame " + std::to_string(index));
    dicom_utility::reset_reader_state();
    log_capture log;
    const std::vector<double> want = fixtures.doubles(wxString::Format("%s.%d.grey", name, index));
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
  EXPECT_EQ(seen, 20);
}

// A frame of another size, a cut tile and a codestream of more components
// than the file's samples are refused, each by its cause.
TEST_F(PixelData, RefusedFramesNameTheirCause) {
  int seen = 0;
  for (const std::string& line : fixtures.lines("refused.txt")) {
    const size_t bar = line.find('|'), bar2 = line.find('|', bar + 1);
    const std::string name = line.substr(0, bar), message = line.substr(bar2 + 1);
    const int index = std::stoi(line.substr(bar + 1, bar2 - bar - 1));
    SCOPED_TRACE(name);
    dicom_utility::reset_reader_state();
    log_capture log;
    EXPECT_EQ(load(name, index), 0);
    EXPECT_TRUE(log.has(wxLOG_Warning, fixtures.path(name).ToStdString() + ": " + message))
        << (log.records().empty() ? std::string() : log.records().back().text);
    EXPECT_FALSE(log.has_text("unsupported format"));
    EXPECT_EQ(display[0], 0xEE) << "nothing is stored";
    ++seen;
  }
  EXPECT_EQ(seen, 3);
}

}  // namespace dicom_pixel_files
