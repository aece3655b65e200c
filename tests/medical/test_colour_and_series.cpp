// Colour images of every stored kind read as the mean of their true red,
// green and blue; series whose slices carry their own calibration keep every
// slice's values; a series with a slice that cannot be decoded is refused,
// naming the file. Fixtures from pydicom and dcmtk, expected values from
// pydicom's own reading.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "common/log_capture.h"
#include "data/data_io_ui.h"
#include "data/data_reset.h"
#include "data/file_menu.h"
#include "data/native_file.h"
#include "medical/dicom_utility.h"
#include "dicom_frame_test.h"
#include "dicom_load_test.h"
#include "medical_support.h"
#include "registry/resource_table.h"
#include "tools/headless_session.h"

namespace colour_and_series {

const generated_folder fixtures("make_colour_fixtures.py");

class ColourImages : public dicom_frame_test {
 protected:
  ColourImages() : dicom_frame_test(fixtures) {}
};

// RGB plane by plane (little and big endian, 8 and 16 bits), YBR_FULL
// interleaved and planar, YBR_FULL_422 and palettes of 8- and 16-bit entries
// for 8- and 16-bit indices: each pixel within one grey level of the mean
// of pydicom's RGB. RGB in either arrangement keeps the exact integer mean
// that interleaved RGB has always had.
TEST_F(ColourImages, EveryKindReadsAsTheMeanOfItsRgb) {
  int seen = 0;
  for (const std::string& line : fixtures.lines("colour.txt")) {
    std::istringstream fields(line);
    std::string name;
    int bits = 0;
    fields >> name >> bits;
    SCOPED_TRACE(name);
    dicom_utility::reset_reader_state();
    log_capture log;
    const std::vector<double> grey = fixtures.doubles(name + ".grey");
    ++seen;
    const int n = load(name);
    EXPECT_EQ(log.count(wxLOG_Warning), 0);
    if (n != int(grey.size())) {
      ADD_FAILURE() << "not read";
      continue;
    }
    // RGB must match the integer mean exactly, the others within one level.
    const bool exact = name.rfind("rgb", 0) == 0;
    size_t wrong = 0;
    double worst = 0;
    for (size_t i = 0; i < grey.size(); ++i) {
      const double got = bits == 16 ? raw[i] : display[i];
      const double off = exact ? std::abs(got - std::floor(grey[i] + 1e-9)) : std::abs(got - grey[i]);
      worst = std::max(worst, off);
      if (off > (exact ? 0.0 : 1.0)) ++wrong;
    }
    EXPECT_EQ(wrong, 0u) << "of " << grey.size() << " pixels; up to " << worst << " grey levels off";
    if (bits == 8) {
      EXPECT_TRUE(dicom_utility::loaded().data_8bit);
    }
  }
  EXPECT_EQ(seen, 14);
}

TEST_F(ColourImages, AnUnreadablePhotometricInterpretationIsRefusedByName) {
  int seen = 0;
  for (const std::string& line : fixtures.lines("refused.txt")) {
    const size_t bar = line.find('|');
    const std::string name = line.substr(0, bar), message = line.substr(bar + 1);
    SCOPED_TRACE(name);
    dicom_utility::reset_reader_state();
    log_capture log;
    EXPECT_EQ(load(name), 0);
    EXPECT_TRUE(log.has(wxLOG_Warning, message));
    EXPECT_TRUE(log.has(wxLOG_Warning, fixtures.path(name).ToStdString() + ": ")) << "the message names the file";
    EXPECT_EQ(display[0], 0xEE) << "nothing is stored";
    ++seen;
  }
  EXPECT_EQ(seen, 4);
}

class SeriesLoads : public dicom_load_test<quiet_dicom_ui<true>> {
 protected:
  void SetUp() override {
    dicom_load_test::SetUp();
    ASSERT_FALSE(fixtures.root().empty()) << "fixture generator failed";
  }
  // Every loaded voxel's calibrated value against the files' values, within
  // range / 65535; returns the largest difference.
  double worst_difference(const std::vector<double>& want) {
    const size_t plane = size_t(res.frame_size.pending());
    EXPECT_EQ(store.images.size() * plane, want.size());
    double worst = 0;
    for (size_t f = 0; f < store.images.size(); ++f)
      for (size_t i = 0; i < plane && f * plane + i < want.size(); ++i)
        worst = std::max(worst, std::abs(res.hum.pending() * store.images[f]->raw[i] + res.hub.pending() -
                                         want[f * plane + i]));
    return worst;
  }
  static double range_of(const std::vector<double>& v) {
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    return *hi - *lo;
  }
};

// Five PET slices with slopes 0.81 to 4.02 (and intercepts of their own),
// opened as a folder and as a numbered file; an enhanced file whose frames
// each carry a rescale. Every voxel keeps its value.
TEST_F(SeriesLoads, ASlopePerSliceKeepsEverySlicesValues) {
  for (const char* opened : {"pet", "pet/PT003.dcm"}) {
    SCOPED_TRACE(opened);
    store.erase_frames(0, 0);
    dicom_utility::reset_reader_state();
    log_capture log;
    ASSERT_EQ(dicom_utility::load_dicom_files(wxFileName(fixtures.path(opened))), 1);
    ASSERT_EQ(store.images.size(), 5u);
    const std::vector<double> want = fixtures.doubles("pet/values.f64");
    EXPECT_LE(worst_difference(want), range_of(want) / 65535);
    EXPECT_EQ(dicom_utility::loaded().file_rescale.slope, res.hum.pending());
    EXPECT_EQ(dicom_utility::loaded().file_rescale.intercept, res.hub.pending());
    EXPECT_EQ(log.count(wxLOG_Warning), 0);
  }
  store.erase_frames(0, 0);
  dicom_utility::reset_reader_state();
  log_capture log;
  ASSERT_EQ(dicom_utility::load_dicom_files(wxFileName(fixtures.path("enhanced_pet.dcm"))), 1);
  ASSERT_EQ(store.images.size(), 4u);
  const std::vector<double> want = fixtures.doubles("enhanced_pet.f64");
  EXPECT_LE(worst_difference(want), range_of(want) / 65535);
  EXPECT_EQ(log.count(wxLOG_Warning), 0);
}

// Slices that share one slope and intercept keep their stored values and
// the files' calibration, as ever.
TEST_F(SeriesLoads, OneSlopeForAllSlicesKeepsTheStoredValues) {
  ASSERT_EQ(dicom_utility::load_dicom_files(wxFileName(fixtures.path("pet_equal"))), 1);
  ASSERT_EQ(store.images.size(), 3u);
  EXPECT_EQ(res.hum.pending(), 2.5);
  EXPECT_EQ(res.hub.pending(), -10.0);
  const std::vector<double> want = fixtures.doubles("pet_equal/values.f64");
  const size_t plane = size_t(res.frame_size.pending());
  for (size_t f = 0; f < 3; ++f)
    for (size_t i = 0; i < plane; ++i)
      ASSERT_EQ(store.images[f]->raw[i], uint16_t((want[f * plane + i] + 10) / 2.5)) << f << " " << i;
}

// One slice of five whose JPEG stream is cut short, first, in the middle or
// last: the series is refused with one message naming that file, whether a
// folder or a file of the run is opened.
TEST_F(SeriesLoads, ASliceThatCannotBeDecodedRefusesTheSeriesNamingIt) {
  const struct {
    const char* folder;
    const char* cut;
  } cases[] = {{"cut_first", "S00.dcm"}, {"cut_middle", "S02.dcm"}, {"cut_last", "S04.dcm"}};
  for (const auto& c : cases) {
    for (const wxString& opened : {wxString(c.folder), wxString(c.folder) + "/S01.dcm"}) {
      SCOPED_TRACE(opened);
      store.erase_frames(0, 0);
      dicom_utility::reset_reader_state();
      log_capture log;
      EXPECT_EQ(dicom_utility::load_dicom_files(wxFileName(fixtures.path(opened))), 0);
      EXPECT_EQ(log.count(wxLOG_Warning), 1);
      const std::string cut = fixtures.path(wxString(c.folder) + "/" + c.cut).ToStdString();
      EXPECT_TRUE(log.has(wxLOG_Warning, cut + ": this file of the series cannot be read, so the series is "
                                                "not loaded: frame 0's compressed data end early or are "
                                                "damaged (the JPEG codestream stops before its end-of-image "
                                                "marker)."))
          << (log.records().empty() ? std::string() : log.records()[0].text);
      EXPECT_FALSE(log.has_text("Ignored a further"));
      EXPECT_FALSE(log.has_text("export resliced"));
    }
  }
}

// A series calibrated per slice, saved as a data file that refers to its
// files and opened again, reads the files' values through the calibration
// the data file keeps, frames in the same order.
TEST(SeriesCalibration, ASavedDataSetReopensWithTheSameValues) {
  ASSERT_FALSE(fixtures.root().empty());
  scratch_dir dir;
  for (int n = 1; n <= 5; ++n) {
    const wxString name = wxString::Format("PT%03d.dcm", n);
    dir.write(name, read_bytes(fixtures.path("pet/" + name)));
  }
  yes_ui ui;
  data_ui_scope scope(ui);
  headless_session session;
  dicom_utility::reset_reader_state();
  ASSERT_TRUE(open_image_data(dir.path("PT001.dcm")));
  const auto before = frames_now();
  ASSERT_EQ(before.size(), 5u);
  EXPECT_NE(resource_table->RES_DICOM_HUM->read(), 0.81) << "not the first file's calibration";
  // The frames were sorted by location, which is the files' order here.
  const std::vector<double> want = fixtures.doubles("pet/values.f64");
  const auto [lo, hi] = std::minmax_element(want.begin(), want.end());
  const double tolerance = (*hi - *lo) / 65535;
  auto worst = [&] {
    double w = 0;
    const auto now = frames_now();
    const double slope = resource_table->RES_DICOM_HUM->read(), intercept = resource_table->RES_DICOM_HUB->read();
    for (size_t f = 0; f < now.size(); ++f)
      for (size_t i = 0; i < now[f].size(); ++i)
        w = std::max(w, std::abs(slope * now[f][i] + intercept - want[f * now[f].size() + i]));
    return w;
  };
  EXPECT_LE(worst(), tolerance);
  const wxString hm = dir.path("PT001.hm");
  ASSERT_TRUE(try_write_native_file(hm));

  clear_data();
  base_res_t::make_pending_writes_happen();
  dicom_utility::reset_data_source();
  ASSERT_TRUE(open_native_file(hm));
  ASSERT_EQ(frames_now().size(), 5u);
  EXPECT_LE(worst(), tolerance);
}

}  // namespace colour_and_series
