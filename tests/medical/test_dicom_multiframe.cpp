// Whole multi-frame DICOM files loaded into the frame store: compressed
// frames of several fragments each (with and without an offset table), an
// enhanced file placing each frame, a file rewritten between frame reads, and
// a file of thousands of empty fragments.
#include <gtest/gtest.h>

#include <sstream>

#include "common/log_capture.h"
#include "data/data_io_ui.h"
#include "medical/dicom_utility.h"
#include "dicom_load_test.h"
#include "medical_support.h"

namespace test_dicom_multiframe {

const wxString& fixtures() {
  static const wxString dir = generated_fixtures("make_multiframe_fixtures.py");
  return dir;
}

class MultiFrameFiles : public dicom_load_test<quiet_dicom_ui<false>> {
 protected:
  void SetUp() override {
    dicom_load_test::SetUp();
    ASSERT_FALSE(fixtures().empty()) << "fixture generator failed";
  }
  static wxString file(const wxString& name) { return wxFileName(fixtures(), name).GetFullPath(); }

  // Every stored frame against the generator's values, frame after frame.
  void expect_frames(const wxString& name, int bits) {
    const std::string expected = read_bytes(file(name + ".expect"));
    const size_t pixels = size_t(res.width.pending()) * size_t(res.height.pending());
    const size_t frame_bytes = pixels * size_t(bits / 8);
    ASSERT_GT(pixels, 0u);
    ASSERT_EQ(store.images.size() * frame_bytes, expected.size());
    for (size_t f = 0; f < store.images.size(); ++f) {
      const uint8_t* want = reinterpret_cast<const uint8_t*>(expected.data()) + f * frame_bytes;
      for (size_t i = 0; i < pixels; ++i) {
        if (bits == 16)
          ASSERT_EQ(store.images[f]->raw[i], uint16_t(want[2 * i] | (want[2 * i + 1] << 8)))
              << "frame " << f << " pixel " << i;
        else
          ASSERT_EQ(store.images[f]->display[i], want[i]) << "frame " << f << " pixel " << i;
      }
    }
  }
};

TEST_F(MultiFrameFiles, FramesOfSeveralFragmentsLoadExactly) {
  const struct {
    const char* name;
    int bits;
  } cases[] = {
      {"rle_bot.dcm", 8}, {"rle_nobot.dcm", 8}, {"lossless_bot.dcm", 16}, {"lossless_nobot.dcm", 16},
      {"enhanced.dcm", 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    store.clear();
    dicom_utility::reset_reader_state();
    log_capture log;
    ASSERT_EQ(dicom_utility::load_dicom_files(wxFileName(file(c.name))), 1);
    EXPECT_EQ(log.count(wxLOG_Warning), 0);
    EXPECT_EQ(store.images.size(), 24u);
    EXPECT_EQ(res.frames.pending(), 24);
    expect_frames(c.name, c.bits);
  }
}

// Each frame of the enhanced file stands where its own functional group puts it.
TEST_F(MultiFrameFiles, EnhancedFramesKeepTheirOwnPositions) {
  ASSERT_EQ(dicom_utility::load_dicom_files(wxFileName(file("enhanced.dcm"))), 1);
  std::istringstream z(read_bytes(file("enhanced.dcm.z")));
  ASSERT_EQ(store.positions.size(), 24u);
  for (size_t f = 0; f < store.positions.size(); ++f) {
    double mm = 0;
    ASSERT_TRUE(z >> mm);
    EXPECT_NEAR(store.positions[f]->x, -2.0, 1e-5) << "frame " << f;
    EXPECT_NEAR(store.positions[f]->y, 3.0, 1e-5) << "frame " << f;
    EXPECT_NEAR(store.positions[f]->z, mm / 10, 1e-5) << "frame " << f;
  }
}

// Frames read one by one from a file that is replaced between two reads
// come from the new file, not from what was known of the old one.
TEST_F(MultiFrameFiles, AFileRewrittenBetweenFrameReadsIsReadAfresh) {
  scratch_dir dir;
  const wxString p = dir.write("series.dcm", read_bytes(file("rle_bot.dcm")));
  data_read_context& ctx = dicom_utility::loaded_read();
  ASSERT_GT(dicom_utility::read_dicom_data(wxFileName(p), -1, 0, nullptr, nullptr, nullptr, ctx), 0);
  const size_t pixels = size_t(res.width.pending()) * size_t(res.height.pending());
  std::vector<uint16_t> raw(pixels);
  std::vector<uint8_t> display(pixels);
  position_t pos;
  const std::string first = read_bytes(file("rle_bot.dcm.expect"));
  const std::string second = read_bytes(file("rle_other.dcm.expect"));
  for (int frame : {0, 5}) {
    ASSERT_EQ(dicom_utility::read_dicom_data(wxFileName(p), frame, frame, raw.data(), display.data(), &pos, ctx),
              int(pixels));
    EXPECT_EQ(std::string(display.begin(), display.end()), first.substr(size_t(frame) * pixels, pixels));
  }
  // Another file of the same kind and frame count whose fragments lie
  // elsewhere (it has no offset table).
  dir.write("series.dcm", read_bytes(file("rle_other.dcm")));
  for (int frame : {5, 7}) {
    ASSERT_EQ(dicom_utility::read_dicom_data(wxFileName(p), frame, frame, raw.data(), display.data(), &pos, ctx),
              int(pixels));
    EXPECT_EQ(std::string(display.begin(), display.end()), second.substr(size_t(frame) * pixels, pixels));
  }
}

// 5,000 frames announced, each an empty fragment: nothing can be decoded,
// and the load is refused with one message naming the file.
TEST_F(MultiFrameFiles, AFileOfThousandsOfEmptyFragmentsIsRefused) {
  log_capture log;
  EXPECT_EQ(dicom_utility::load_dicom_files(wxFileName(file("empty_fragments.dcm"))), 0);
  EXPECT_TRUE(store.images.empty());
  ASSERT_EQ(log.count(wxLOG_Warning), 1);
  EXPECT_TRUE(log.has(wxLOG_Warning, file("empty_fragments.dcm").ToStdString() + ": "));
}

}  // namespace test_dicom_multiframe
