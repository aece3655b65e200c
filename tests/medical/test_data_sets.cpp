// Loading data sets (directories with series, numbered runs, multi-frame
// files) into the frame store, and the frame order and file records after
// loading: sorting by location, restoring locations, selecting records.
#include <gtest/gtest.h>
#include <wx/wfstream.h>
#include <wx/zstream.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include <filesystem>
#include <fstream>

#include "common/address_space_limit.h"
#include "common/log_capture.h"
#include "data/data_io_ui.h"
#include "medical/dicom_utility.h"
#include "dicom_load_test.h"
#include "medical_support.h"

namespace {

const wxString& series_root() {
  static const wxString dir = generated_fixtures("make_series_fixtures.py");
  return dir;
}

// Answers the series choice and the sort question as the test says and
// records what was asked.
struct scripted_ui : dicom_load_ui, data_io_ui {
  int choice = 0;
  bool sort_answer = true;
  std::vector<wxString> lines;
  int questions = 0;
  int preselected = -1;
  int choose_series(const wxString&, const wxString&, const std::vector<wxString>& l, int pre) override {
    lines = l;
    preselected = pre;
    return choice;
  }
  std::unique_ptr<data_progress> start_progress(const wxString&, const wxString&, int, unsigned) override {
    return std::make_unique<null_progress>();
  }
  bool ask_yes_no(const wxString&, const wxString&) override {
    ++questions;
    return sort_answer;
  }
};

class DataSets : public dicom_load_test<scripted_ui> {
 protected:
  void SetUp() override {
    dicom_load_test::SetUp();
    ASSERT_FALSE(series_root().empty()) << "fixture generator failed";
  }
  static wxString path(const wxString& rel) { return wxFileName(series_root() + "/" + rel).GetFullPath(); }
  int load(const wxString& rel) { return dicom_utility::load_dicom_files(wxFileName(path(rel))); }
  // The number of the file a stored frame came from (pixel 0 holds n x 100 + frame x 20).
  int source_number(size_t frame) const { return store.images[frame]->raw[0] / 100; }
  float z(size_t frame) const { return store.positions[frame]->z; }
};

// The files of other series in the run are passed over without a word, as
// they are when the folder is opened.
TEST_F(DataSets, NumberedRunLoadsFromItsFirstFileAndSkipsOtherSeries) {
  log_capture log;
  ASSERT_EQ(load("run/IM0005.dcm"), 1);
  ASSERT_EQ(store.images.size(), 8u);
  EXPECT_EQ(res.frames.pending(), 8);
  EXPECT_EQ(res.frame_size.pending(), 12);
  const int expected[] = {1, 2, 3, 5, 6, 8, 9, 10};
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(source_number(i), expected[i]);
    EXPECT_EQ(store.images[i]->raw[11], expected[i] * 100 + 11);
    EXPECT_EQ(store.timestamps[i], uint64_t(expected[i] - 1)) << "the reading slot, skipped files counted";
  }
  EXPECT_EQ(log.count(wxLOG_Warning), 0) << (log.records().empty() ? "" : log.records()[0].text);
  EXPECT_EQ(res.ascii_name.pending().GetFullName(), "IM0001.hm");
  EXPECT_EQ(res.bin_name.pending(), "IM0001.dcm");
  EXPECT_EQ(res.frame_list_storage, (std::vector<long>{0, 1, 2, 4, 5, 7, 8, 9}));
  // The records were compacted to the loaded frames: slot 3 is file 5's.
  EXPECT_EQ(dicom_utility::loaded().frame_file_info.location[3].z, float(0.25 * 7));
  EXPECT_EQ(z(3), float(0.25 * 7));
}

TEST_F(DataSets, SortPutsFramesInLocationOrderWithTheirRecords) {
  ASSERT_EQ(load("run/IM0001.dcm"), 1);
  ASSERT_EQ(store.images.size(), 8u);
  res.buf_dicom.write_no_changeprocs(true);
  ui.sort_answer = false;
  EXPECT_FALSE(dicom_utility::sort_dicom_frames());
  EXPECT_EQ(ui.questions, 1);
  EXPECT_EQ(source_number(0), 1) << "No leaves the order";

  ui.sort_answer = true;
  ASSERT_TRUE(dicom_utility::sort_dicom_frames());
  // Files 1,2,3,5,6,8,9,10 lie at 5,2,9,7,3,1,6,4 x 2.5 mm; frame 0 to frame 1
  // points down in z, so the order runs from high z to low z.
  const int order[] = {3, 5, 9, 1, 10, 6, 2, 8};
  const uint64_t stamps[] = {0, 1, 2, 4, 5, 7, 8, 9};
  for (size_t i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(source_number(i), order[i]);
    EXPECT_EQ(store.timestamps[i], stamps[i]) << "timestamps keep their sequence";
    EXPECT_EQ(dicom_utility::loaded().frame_file_info.location[i].z, z(i))
        << "records follow their frames";
    EXPECT_EQ(res.frame_list_storage[i], order[i] - 1);
  }
  ui.questions = 0;
  EXPECT_FALSE(dicom_utility::sort_dicom_frames()) << "already in order";
  EXPECT_EQ(ui.questions, 0);
}

TEST_F(DataSets, RestoreAndSelectUseEachFramesOwnRecord) {
  ASSERT_EQ(load("run/IM0001.dcm"), 1);
  res.pos_manual.write_no_changeprocs(true);
  res.ztrans.write_no_changeprocs(3.0);
  for (auto& p : store.positions) p->z = 99;
  ASSERT_TRUE(dicom_utility::restore_file_locations());
  EXPECT_EQ(z(0), float(0.25 * 5));
  EXPECT_EQ(z(7), float(0.25 * 4));
  EXPECT_FALSE(res.pos_manual.pending());
  EXPECT_EQ(res.ztrans.pending(), 0.0);
  EXPECT_DOUBLE_EQ(res.xscale.pending(), 0.08);
  EXPECT_DOUBLE_EQ(res.yscale.pending(), 0.05);

  dicom_utility::select_frame_info({7, 2});
  ASSERT_EQ(dicom_utility::loaded().frame_file_info.size(), 2u);
  EXPECT_EQ(dicom_utility::loaded().frame_file_info.location[0].z, float(0.25 * 4));
  EXPECT_EQ(res.frame_list_storage, (std::vector<long>{9, 2}));
  dicom_utility::undo_frame_selection();
  EXPECT_EQ(dicom_utility::loaded().frame_file_info.location[7].z, float(0.25 * 4));
  EXPECT_EQ(res.frame_list_storage.size(), 8u);

  dicom_utility::reset_data_source();
  EXPECT_FALSE(dicom_utility::restore_file_locations()) << "no file locations after a reset";
}

TEST_F(DataSets, DirectoryWithTwoSeriesAsksWhichToLoad) {
  ui.choice = 1;
  ASSERT_EQ(load("two"), 1);
  ASSERT_EQ(ui.lines.size(), 2u);
  EXPECT_EQ(ui.lines[0], "DICOM series of 3 frames, size 4 x 3 (test 1.2.3.7). In 'two', file 'a1.dcm'.");
  EXPECT_EQ(ui.lines[1], "DICOM image 'scout.dcm', size 5 x 5. In 'two'.");
  EXPECT_EQ(ui.preselected, 0) << "the series of most slices";
  ASSERT_EQ(store.images.size(), 1u);
  EXPECT_EQ(source_number(0), 50);
  EXPECT_EQ(res.width.pending(), 5);
  EXPECT_EQ(res.ascii_name.pending().GetFullName(), "two_1.hm");
  EXPECT_EQ(res.bin_name.pending(), "two");

  ui.choice = -1;
  store.clear();
  EXPECT_EQ(load("two"), 0) << "a cancelled choice loads nothing";
  EXPECT_TRUE(store.images.empty());
}

// A series description is file text: the choice shows its controls escaped.
TEST_F(DataSets, SeriesChoiceQuotesTheDescriptionEscaped) {
  ui.choice = -1;
  EXPECT_EQ(load("ctl"), 0);
  ASSERT_EQ(ui.lines.size(), 2u);
  EXPECT_EQ(ui.lines[0],
            "DICOM series of 2 frames, size 4 x 3 (\\x1b]0;T\\x07\\x1b[2J). In 'ctl', file 'c1.dcm'.");
}

TEST_F(DataSets, DirectoryWithOneSeriesLoadsWithoutAsking) {
  ui.choice = 5;
  log_capture log;
  ASSERT_EQ(load("one"), 1);
  EXPECT_TRUE(ui.lines.empty());
  ASSERT_EQ(store.images.size(), 2u);
  EXPECT_EQ(source_number(0), 1);
  EXPECT_EQ(source_number(1), 2);
  EXPECT_EQ(log.count(wxLOG_Warning), 0);
}

TEST_F(DataSets, MultiFrameFileWithDigitsKeepsItsOwnFrames) {
  ASSERT_EQ(load("mf/MF3.dcm"), 1);
  ASSERT_EQ(store.images.size(), 4u);
  for (size_t f = 0; f < 4; ++f) {
    EXPECT_EQ(store.images[f]->raw[0], 300 + 20 * f) << "frame " << f << " of MF3, not of MF" << 3 + f;
    EXPECT_NEAR(z(f), 0.25 * double(f), 1e-6);
  }
  EXPECT_EQ(res.ascii_name.pending().GetFullName(), "MF3.hm");
}

TEST_F(DataSets, AlreadyConvertedDataAndEmptyFoldersAreRefused) {
  scratch_dir dir;
  dir.write("IM1.dcm", read_bytes(path("one/b1.dcm")));
  dir.write("IM1.hm", "x");
  log_capture log;
  EXPECT_EQ(dicom_utility::load_dicom_files(wxFileName(dir.path("IM1.dcm"))), 0);
  EXPECT_TRUE(log.has(wxLOG_Warning, "This data has already been converted to Halmondo format. Please load 'IM1.hm' instead."));
  scratch_dir empty;
  empty.write("notes.txt", "nothing here");
  EXPECT_EQ(dicom_utility::load_dicom_files(wxFileName(empty.root())), 0);
  EXPECT_TRUE(log.has(wxLOG_Warning, "There are no DICOM or image data files in this directory.\nTry opening a file directly instead."));
  EXPECT_EQ(dicom_utility::load_dicom_files(wxFileName(empty.path("notes.txt"))), 0);
  EXPECT_TRUE(log.has(wxLOG_Warning, "Failed to read image data from file."));
  EXPECT_TRUE(store.images.empty());
}

// Every refusal reaches the user as one message naming the file and the
// reason the reader found, not as the reader's message and a general one.
TEST_F(DataSets, RefusedFilesGiveOneMessageWithFileAndReason) {
  const wxString volumes = generated_fixtures("make_volume_fixtures.py");
  ASSERT_FALSE(volumes.empty());
  std::string four_d = read_bytes(wxFileName(volumes, "n1_short.nii").GetFullPath());
  four_d[40] = 4;
  const std::string mhd_head =
      "ObjectType = Image\nNDims = 3\nBinaryData = True\nCompressedData = False\nOffset = 0 0 0\n"
      "ElementSpacing = 1 1 1\nElementType = MET_SHORT\nElementDataFile = d.raw\n";
  scratch_dir dir;
  dir.write("d.raw", std::string(100, '\0'));
  const struct {
    const char* file;
    std::string bytes;
    const char* reason;
  } cases[] = {
      {"four.nii", four_d, "holds a volume of 4 dimensions"},
      {"big.mhd", mhd_head + "DimSize = 4000 4000 4000\n", "holds 100 bytes, fewer than"},
      {"packed.mhd", mhd_head + "DimSize = 2 2 2\nCompressedData = True\n", "contains compressed data"},
      {"notes.txt", "nothing here", "Failed to read image data from file."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    dicom_utility::reset_reader_state();
    const wxString p = dir.write(c.file, c.bytes);
    log_capture log;
    EXPECT_EQ(dicom_utility::load_dicom_files(wxFileName(p)), 0);
    ASSERT_EQ(log.count(wxLOG_Warning), 1);
    EXPECT_TRUE(log.has(wxLOG_Warning, p.ToStdString() + ": ")) << log.records()[0].text;
    EXPECT_TRUE(log.has(wxLOG_Warning, c.reason)) << log.records()[0].text;
  }
}

// A NRRD file without a space origin says so at every read of its header
// (the probe, then the first frame's): the note is shown once with its count.
TEST_F(DataSets, AWarningRepeatedOverFramesIsGivenOnceWithItsCount) {
  scratch_dir dir;
  const wxString p = dir.write("no_origin.nrrd",
                               "NRRD0004\ntype: ushort\ndimension: 3\nsizes: 2 2 3\nencoding: raw\n"
                               "spacings: 1 1 1\nspace directions: (1,0,0) (0,1,0) (0,0,1)\n\n" +
                                   std::string(24, '\1'));
  log_capture log;
  ASSERT_EQ(dicom_utility::load_dicom_files(wxFileName(p)), 1);
  EXPECT_EQ(store.images.size(), 3u);
  const std::string warning = "This NRRD file does not contain a spatial origin: presuming (0, 0, 0).";
  const std::string counted = "\n(This message was given ";
  int given = 0, count = 0;
  for (const auto& r : log.records()) {
    if (r.text.find(warning) == std::string::npos) continue;
    ++given;
    const size_t at = r.text.find(counted);
    if (at != std::string::npos) count = std::atoi(r.text.c_str() + at + counted.size());
  }
  EXPECT_EQ(given, 1);
  EXPECT_GE(count, 2);
}

}  // namespace

// ---- two data sets read at once ---------------------------------------------

namespace {

// Two threads meet here before each step, so that their reads interleave;
// a thread that has no more steps leaves, and the other goes on alone.
class lockstep {
 public:
  void meet() {
    std::unique_lock<std::mutex> hold(lock_);
    const long round = round_;
    if (++arrived_ >= parties_) {
      next_round();
    } else {
      met_.wait(hold, [&] { return round_ != round; });
    }
  }
  void leave() {
    std::lock_guard<std::mutex> hold(lock_);
    if (--parties_ > 0 && arrived_ >= parties_) next_round();
  }

 private:
  void next_round() {
    arrived_ = 0;
    ++round_;
    met_.notify_all();
  }
  std::mutex lock_;
  std::condition_variable met_;
  int parties_ = 2;
  int arrived_ = 0;
  long round_ = 0;
};

// What one read of a data set gave: each frame read's result, the frame's
// raw values (as many as its pixels, at most 64) and its position, and the
// description the read built.
struct series_read_t {
  std::vector<int> results;
  std::vector<std::vector<uint16_t>> raw;
  std::vector<position_t> positions;
  data_description_t description;
};

// Probes name, then reads frames 0 .. count - 1 through ctx; with steps
// given, meets the other reader after the probe and before every frame.
series_read_t read_series(const wxString& name, int count, data_read_context& ctx,
                          lockstep* steps) {
  series_read_t out;
  out.results.push_back(
      dicom_utility::read_dicom_data(wxFileName(name), -1, 0, nullptr, nullptr, nullptr, ctx));
  for (int f = 0; f < count; ++f) {
    if (steps) steps->meet();
    std::vector<uint16_t> raw(64, 0xEEEE);
    std::vector<uint8_t> display(64, 0xEE);
    position_t p;
    out.results.push_back(dicom_utility::read_dicom_data(wxFileName(name), f, f, raw.data(),
                                                         display.data(), &p, ctx));
    raw.resize(size_t(std::clamp(out.results.back(), 0, 64)));
    out.raw.push_back(raw);
    out.positions.push_back(p);
  }
  if (steps) steps->leave();
  out.description = ctx.description;
  return out;
}

std::vector<float> zs(const std::vector<position_t>& p) {
  std::vector<float> z;
  for (const position_t& q : p) z.push_back(q.z);
  return z;
}

TEST(DataSetReads, TwoSeriesReadAtOnceEachGetTheirOwnFrames) {
  // A numbered run (files 4 and 7 of another series, refused) and a
  // multi-frame file of another series, frame size and pixel spacing, read
  // on two threads whose frame reads alternate: each read keeps its own
  // series, frame size, spacing and file layout. A frame read that took any
  // of these from the other read refuses its frames or sizes them wrongly.
  ASSERT_FALSE(series_root().empty()) << "fixture generator failed";
  image_toolkit_t* saved_kit = dicom_utility::image_toolkit;
  dicom_utility::image_toolkit = nullptr;
  const wxString run = wxFileName(series_root() + "/run/IM0001.dcm").GetFullPath();
  const wxString multi = wxFileName(series_root() + "/other/MV6.dcm").GetFullPath();

  data_read_context alone_run, alone_multi;
  const series_read_t ref_run = read_series(run, 10, alone_run, nullptr);
  const series_read_t ref_multi = read_series(multi, 4, alone_multi, nullptr);

  data_read_context ctx_run, ctx_multi;
  lockstep steps;
  series_read_t got_run, got_multi;
  std::thread first([&] { got_run = read_series(run, 10, ctx_run, &steps); });
  std::thread second([&] { got_multi = read_series(multi, 4, ctx_multi, &steps); });
  first.join();
  second.join();
  dicom_utility::image_toolkit = saved_kit;

  // The values the fixture script wrote: pixel k of file n (frame f) holds
  // n x 100 + f x 20 + k; the run's frames are 4 x 3 pixels of 0.8 x 0.5 mm,
  // the multi-frame file's 5 x 4 pixels of 0.3 x 0.7 mm (x by y).
  for (int f = 0; f < 10; ++f) {
    SCOPED_TRACE("run frame " + std::to_string(f));
    const int n = f + 1;
    if (n == 4 || n == 7) {
      EXPECT_EQ(got_run.results[size_t(f) + 1], 0);
      continue;
    }
    ASSERT_EQ(got_run.results[size_t(f) + 1], 12);
    for (int k = 0; k < 12; ++k) EXPECT_EQ(got_run.raw[size_t(f)][size_t(k)], n * 100 + k);
    EXPECT_DOUBLE_EQ(got_run.description.frame_file_info.pixel_size_x[size_t(f)], 0.8);
    EXPECT_DOUBLE_EQ(got_run.description.frame_file_info.pixel_size_y[size_t(f)], 0.5);
  }
  for (int f = 0; f < 4; ++f) {
    SCOPED_TRACE("multi-frame frame " + std::to_string(f));
    ASSERT_EQ(got_multi.results[size_t(f) + 1], 20);
    for (int k = 0; k < 20; ++k) EXPECT_EQ(got_multi.raw[size_t(f)][size_t(k)], 600 + f * 20 + k);
    EXPECT_DOUBLE_EQ(got_multi.description.frame_file_info.pixel_size_x[size_t(f)], 0.3);
    EXPECT_DOUBLE_EQ(got_multi.description.frame_file_info.pixel_size_y[size_t(f)], 0.7);
  }

  // And everything else as when each was read alone.
  for (const auto& [got, ref] :
       {std::make_pair(&got_run, &ref_run), std::make_pair(&got_multi, &ref_multi)}) {
    EXPECT_EQ(got->results, ref->results);
    EXPECT_EQ(got->raw, ref->raw);
    EXPECT_EQ(zs(got->positions), zs(ref->positions));
    EXPECT_EQ(zs(got->description.frame_file_info.location),
              zs(ref->description.frame_file_info.location));
    EXPECT_EQ(got->description.frame_file_info.pixel_size_x,
              ref->description.frame_file_info.pixel_size_x);
    EXPECT_EQ(got->description.source_type, ref->description.source_type);
    EXPECT_EQ(got->description.data_16bit, ref->description.data_16bit);
    EXPECT_EQ(got->description.locations_from_file, ref->description.locations_from_file);
  }
  EXPECT_NE(zs(ref_run.positions), zs(ref_multi.positions));
}

// ---- files that cannot be loaded whole ---------------------------------------

// Each refusal is one message that names the file and gives the reader's
// reason: a file cut short is never loaded in part as if the rest were
// another series, and no internal function name reaches the user.
TEST_F(DataSets, DamagedAndUnreadableVolumeFilesAreRefusedWithTheirReason) {
  const wxString fixtures = generated_fixtures("make_volume_fixtures.py");
  ASSERT_FALSE(fixtures.empty());
  const struct {
    const char* file;
    const char* reason;
  } cases[] = {
      {"cut_n1.nii", "This NIfTI file is shorter than its header announces: it holds 412 bytes, and "
                     "the data end at byte 472 of the 5 x 4 x 3 voxels."},
      {"cut_n1_gz.nii.gz", "This NIfTI file is shorter than its header announces: its data end "
                           "within slice 1 of the 5 x 4 x 3 voxels."},
      {"be_n1.nii", "This NIfTI file is in big-endian byte order.\nCurrently Norvelith only reads "
                    "NIfTI and Analyze files in little-endian byte order."},
      {"be_n1_gz.nii.gz", "This NIfTI file is in big-endian byte order.\nCurrently Norvelith only "
                          "reads NIfTI and Analyze files in little-endian byte order."},
      {"local.mha", "This MHD file keeps its data in the header file itself (ElementDataFile = "
                    "LOCAL).\nCurrently Norvelith only supports data in a separate file."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    store.clear();
    dicom_utility::reset_reader_state();
    const wxString file = wxFileName(fixtures, c.file).GetFullPath();
    log_capture log;
    EXPECT_EQ(dicom_utility::load_dicom_files(wxFileName(file)), 0);
    ASSERT_EQ(log.count(wxLOG_Warning), 1);
    const std::string text = log.records()[0].text;
    EXPECT_EQ(text, file.ToStdString() + ": " + c.reason) << text;
    EXPECT_EQ(text.find("dicom_utility::"), std::string::npos);
  }
}

// A volume larger than the memory left: the program keeps what fitted and
// says that memory ran out; asked for the whole data set (a conversion) it
// keeps nothing.
TEST_F(DataSets, MemoryRunningOutKeepsWhatFittedOrNothing) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers map more address space than the limit leaves";
#endif
  const wxString fixtures = generated_fixtures("make_volume_fixtures.py");
  ASSERT_FALSE(fixtures.empty());
  // 1024 x 1024 x 300 signed shorts (600 MiB, with their display bytes 900
  // MiB), a sparse file of zeros.
  std::string header = read_bytes(wxFileName(fixtures, "n1_short.nii").GetFullPath()).substr(0, 352);
  ASSERT_EQ(header.size(), 352u);
  const int16_t dims[3] = {1024, 1024, 300};
  header.replace(42, 6, std::string(reinterpret_cast<const char*>(dims), 6));
  scratch_dir dir;
  const std::string path = dir.path("big.nii").ToStdString();
  std::ofstream(path, std::ios::binary).write(header.data(), std::streamsize(header.size()));
  std::filesystem::resize_file(path, 352 + uintmax_t(1024) * 1024 * 2 * 300);

  for (const bool whole_only : {true, false}) {
    SCOPED_TRACE(whole_only ? "whole data set or nothing" : "what fits");
    store.clear();
    dicom_utility::reset_reader_state();
    log_capture log;
    int result;
    {
      address_space_limit limit(uint64_t(96) << 20);
      ASSERT_TRUE(limit.ok());
      result = dicom_utility::load_dicom_files(wxFileName(path), whole_only);
    }
    EXPECT_FALSE(log.has_text("different series"));
    ASSERT_EQ(log.count(wxLOG_Warning), 1);
    const std::string text = log.records()[0].text;
    if (whole_only) {
      EXPECT_EQ(result, 0);
      EXPECT_NE(text.find("Memory ran out after "), std::string::npos) << text;
      EXPECT_NE(text.find(" of the 300 frames of data with size 1024 x 1024; nothing was loaded."),
                std::string::npos)
          << text;
    } else {
      EXPECT_EQ(result, 1);
      const long kept = long(store.images.size());
      EXPECT_GT(kept, 0);
      EXPECT_LT(kept, 300);
      EXPECT_EQ(res.frames.pending(), kept);
      EXPECT_NE(text.find(wxString::Format("Memory ran out while loading: kept %li of the 300 frames "
                                           "of data with size 1024 x 1024.",
                                           kept)
                              .ToStdString()),
                std::string::npos)
          << text;
    }
  }
  store.clear();
}

}  // namespace
