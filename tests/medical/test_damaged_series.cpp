// A folder whose series has a file that cannot take its place in the volume
// (cut short at either end or in the middle, of another size or spacing,
// without a position) is refused with one message naming that file and what
// is wrong with it; a copy of a slice is left out; files of other series and
// files that are not DICOM stay ignored; named pipes are passed over or
// refused at once, never waited on; a DICOM file whose preamble looks like
// an Analyze header opens as DICOM.
// Fixtures from pydicom and dcmtk (make_damaged_series_fixtures.py).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "common/fifo_guard.h"
#include "common/log_capture.h"
#include "dicom_load_test.h"
#include "medical/dicom_utility.h"
#include "medical_support.h"

namespace damaged_series {

const wxString& fixtures() {
  static const wxString dir = generated_fixtures("make_damaged_series_fixtures.py");
  return dir;
}

wxString fixture(const wxString& rel) { return wxFileName(fixtures() + "/" + rel).GetFullPath(); }

std::vector<uint16_t> stored_values(const wxString& rel) {
  const std::string bytes = read_bytes(fixture(rel));
  std::vector<uint16_t> out(bytes.size() / 2);
  std::memcpy(out.data(), bytes.data(), out.size() * 2);
  return out;
}

class DamagedSeries : public dicom_load_test<quiet_dicom_ui<true>> {
 protected:
  void SetUp() override {
    dicom_load_test::SetUp();
    ASSERT_FALSE(fixtures().empty()) << "fixture generator failed";
  }
  void fresh() {
    store.erase_frames(0, 0);
    res.frame_list_storage.clear();
    dicom_utility::reset_reader_state();
    dicom_utility::reset_data_source();
  }
  // The five good slices, in the files' order, as the store holds them.
  void expect_good_series() {
    const std::vector<uint16_t> want = stored_values("values.u16");
    ASSERT_EQ(store.images.size(), 5u);
    ASSERT_EQ(res.frame_size.pending(), 16 * 12);
    for (size_t f = 0; f < 5; ++f)
      for (size_t i = 0; i < 16 * 12; ++i)
        ASSERT_EQ(store.images[f]->raw[i], want[f * 16 * 12 + i]) << "frame " << f << " pixel " << i;
  }
};

// Each folder holds one series of five slices with one bad file, and a slice
// of another series. Opening the folder, or a file of the series' numbered
// run, gives one warning that starts with the bad file's path and says what
// is wrong with it; nothing loads.
TEST_F(DamagedSeries, AFileThatCannotTakeItsPlaceRefusesTheSeriesNamingIt) {
  const std::string cut = "this file of the series cannot be read, so the series is not loaded: ";
  const std::string raw_cut = cut + "element (7FE0,0010) is longer (384 bytes) than the rest of the file";
  // The fragment of a slice's codestream is longer than what is left of it.
  const std::string lossless_cut = cut + "element (FFFE,E000) is longer";
  const std::string rows = "this file of the series has 10 rows and 16 columns where its other files have 12 "
                           "rows and 16 columns, so the series is not loaded.";
  const std::string spacing = "this file of the series has a pixel spacing (0028,0030) of 0.6 x 0.6 mm where its "
                              "other files have 0.5 x 0.5 mm, so the series is not loaded.";
  const std::string unplaced = "this file of the series gives no Image Position (Patient) (0020,0032), which "
                               "its other files give, so its place in the volume is unknown and the series is "
                               "not loaded.";
  const struct {
    const char* opened;  // a folder, or a file of the run
    const char* bad;
    std::string says;
  } cases[] = {
      {"raw_cut_first", "raw_cut_first/S00.dcm", raw_cut},
      {"raw_cut_last", "raw_cut_last/S04.dcm", raw_cut},
      {"lossless_cut_first", "lossless_cut_first/S00.dcm", lossless_cut},
      {"lossless_cut_last", "lossless_cut_last/S04.dcm", lossless_cut},
      {"rows_first", "rows_first/S00.dcm", rows},
      {"rows_middle", "rows_middle/S02.dcm", rows},
      {"rows_last", "rows_last/S04.dcm", rows},
      {"rows_last/S02.dcm", "rows_last/S04.dcm", rows},
      {"spacing_last", "spacing_last/S04.dcm", spacing},
      {"spacing_last/S01.dcm", "spacing_last/S04.dcm", spacing},
      {"no_position_first", "no_position_first/S00.dcm", unplaced},
      {"no_position_middle", "no_position_middle/S02.dcm", unplaced},
      {"no_position_middle/S00.dcm", "no_position_middle/S02.dcm", unplaced},
      // No Series Instance UID, but on the series' line of positions.
      {"lost_uid_cut", "lost_uid_cut/S04.dcm", raw_cut},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.opened);
    fresh();
    log_capture log;
    EXPECT_EQ(dicom_utility::load_dicom_files(wxFileName(fixture(c.opened))), 0);
    EXPECT_EQ(log.count(wxLOG_Warning), 1) << (log.records().empty() ? "" : log.records()[0].text);
    if (log.records().empty()) continue;
    const std::string& said = log.records()[0].text;
    EXPECT_EQ(said.rfind(fixture(c.bad).ToStdString() + ": ", 0), 0u) << said;
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
    EXPECT_EQ(said.find("export resliced"), std::string::npos) << said;
  }
}

// What still loads: a whole series beside a slice of another series that is
// whole, cut short, of another size, or cut short without a Series Instance
// UID and off the series' line; beside a text file and a file of zeros. The
// five slices load with their stored values and nothing is said.
TEST_F(DamagedSeries, FilesOfOtherSeriesAndOtherFilesStayIgnored) {
  for (const char* folder : {"good", "other_cut", "other_rows", "other_cut_off_line", "notes"}) {
    SCOPED_TRACE(folder);
    fresh();
    log_capture log;
    EXPECT_EQ(dicom_utility::load_dicom_files(wxFileName(fixture(folder))), 1);
    EXPECT_EQ(log.count(wxLOG_Warning), 0) << (log.records().empty() ? "" : log.records()[0].text);
    expect_good_series();
  }
}

// A copy of a slice (the same SOP Instance UID in two files) is left out
// with a warning that names both files; the five slices load.
TEST_F(DamagedSeries, ACopyOfASliceIsLeftOutNamingBothFiles) {
  fresh();
  log_capture log;
  ASSERT_EQ(dicom_utility::load_dicom_files(wxFileName(fixture("duplicate"))), 1);
  ASSERT_EQ(log.count(wxLOG_Warning), 1);
  EXPECT_EQ(log.records()[0].text, (fixture("duplicate/S05.dcm") + ": this file holds the same image as '" +
                                    fixture("duplicate/S02.dcm") +
                                    "' (the same SOP Instance UID (0008,0018)), so it is left out.")
                                       .ToStdString());
  expect_good_series();
}

// A named pipe in the folder is no file of the series: the scan passes over
// it without opening it, and the series loads. A pipe opened by name, and a
// device, are refused at once, named.
TEST_F(DamagedSeries, ANamedPipeIsPassedOverOrRefusedNeverWaitedOn) {
  scratch_dir dir;
  for (int k = 0; k < 5; ++k) {
    const wxString name = wxString::Format("S%02d.dcm", k);
    dir.write(name, read_bytes(fixture("good/" + name)));
  }
  {
    fifo_guard pipe(dir.path("S02a.dcm").ToStdString());
    ASSERT_TRUE(pipe.made());
    fresh();
    log_capture log;
    ASSERT_EQ(dicom_utility::load_dicom_files(wxFileName(dir.root())), 1);
    EXPECT_FALSE(pipe.released()) << "the folder's open waited on the pipe";
    EXPECT_EQ(log.count(wxLOG_Warning), 0) << (log.records().empty() ? "" : log.records()[0].text);
    expect_good_series();

    fresh();
    log.clear();
    EXPECT_EQ(dicom_utility::load_dicom_files(wxFileName(pipe.path())), 0);
    EXPECT_FALSE(pipe.released()) << "the open waited on the pipe";
    EXPECT_TRUE(log.has(wxLOG_Warning, pipe.path() + ": this is a named pipe (FIFO), not a regular file; "
                                                     "Norvelith reads data only from regular files."));
  }
  fresh();
  log_capture log;
  EXPECT_EQ(dicom_utility::load_dicom_files(wxFileName("/dev/zero")), 0);
  EXPECT_TRUE(log.has(wxLOG_Warning, "/dev/zero: this is a character device, not a regular file"));
}

// A DICOM file whose 128-byte preamble starts with the int32 348, the size
// of an Analyze header, opened as a file, loads as the DICOM image it is.
TEST_F(DamagedSeries, DicmAfterThePreambleMakesTheFileDicomNotAnalyze) {
  fresh();
  log_capture log;
  ASSERT_EQ(dicom_utility::load_dicom_files(wxFileName(fixture("analyze_preamble.dcm"))), 1)
      << (log.records().empty() ? "" : log.records()[0].text);
  EXPECT_EQ(log.count(wxLOG_Warning), 0);
  const std::vector<uint16_t> want = stored_values("analyze_preamble.u16");
  ASSERT_EQ(store.images.size(), 1u);
  ASSERT_EQ(res.width.pending(), 12);
  ASSERT_EQ(res.height.pending(), 10);
  for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(store.images[0]->raw[i], want[i]) << i;
  EXPECT_EQ(res.hub.pending(), -1024.0);
}

}  // namespace damaged_series
