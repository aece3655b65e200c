// TIFF files and image series: grey pages read with their exact values,
// pixel sizes from the resolution tags, windows from the sample range, the
// CT marker with page positions, signed and tiled pages, colour images
// reduced to grey, the frame-size lock, series found by a scan, and
// numbered series loaded in order. Fixtures: tests/data/make_image_fixtures.py,
// whose pixel formulas are repeated here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/log_capture.h"
#include "medical/codec_libraries.h"
#include "medical/dicom_utility.h"
#include "medical/series_decision.h"
#include "medical/toolkit/wx_image_toolkit.h"
#include "medical_support.h"

namespace {

// The generator script runs on the first call, and the static keeps the folder for the rest of the
// process, so the tests share one set of files. An empty path means that generation failed, which
// SetUp turns into a fatal failure before a test uses a path built from it.
const wxString& image_root() {
  static const wxString dir = generated_fixtures("make_image_fixtures.py");
  return dir;
}
wxString fixture(const wxString& rel) { return wxFileName(image_root() + "/" + rel).GetFullPath(); }

// On the 5 x 3 page the largest value is 4 * 40 + 2 * 7 = 174, so nothing wraps there.
int u8(int x, int y, int p = 0) { return (x * 40 + y * 7 + p) % 256; }
// The modulus matters for the 40 x 20 tiled page: pixel (39, 19) is 10023 + 77881 = 87904, which
// wraps to 22368.
int u16(int x, int y, int p = 0) { return (x * 257 + y * 4099 + p * 7) % 65536; }
// Takes both signs on a 4 x 3 page: -1 at (0, 0), -6001 at (0, 2) and 2999 at (3, 0).
int s16(int x, int y) { return x * 1000 - y * 3000 - 1; }
// Each channel wraps by itself before the plain average, which rounds down. Pixel (4, 2) has 200,
// 160 and 180, so its grey is 540 / 3 = 180.
int grey_of_rgb(int x, int y) { return (x * 50 % 256 + y * 80 % 256 + (x + y) * 30 % 256) / 3; }

class ImageFiles : public ::testing::Test {
 protected:
  // The reader state, data source and series list are global to the program. They are cleared both
  // here and in TearDown, because a frame size fixed by one test would make reads in the next one
  // fail.
  void SetUp() override {
    ASSERT_FALSE(image_root().empty()) << "fixture generator failed";
    install_toolkit_images();
    dicom_utility::reset_reader_state();
    dicom_utility::reset_data_source();
    dicom_utility::loaded().series_list.clear();
  }
  void TearDown() override {
    dicom_utility::reset_reader_state();
    dicom_utility::reset_data_source();
    dicom_utility::loaded().series_list.clear();
  }
  // Frame -1 with null buffers asks for the description alone. The return value is the pixel count
  // of one page, and the details arrive as pending writes in the resources, where the tests look
  // them up.
  int probe(const wxString& rel) {
    const wxFileName n(fixture(rel));
    return dicom_utility::read_image_data(n, n, -1, 0, 1, nullptr, nullptr, nullptr, dicom_utility::loaded_read());
  }
  // Fills both buffers with marker values before reading, so that a test can tell entries the
  // reader wrote from those it left alone. A refused frame must leave 0xABCD in raw, and a good
  // one must leave the entry after its last pixel unchanged.
  int read(const wxString& rel, int frame, int index) {
    const wxFileName n(fixture(rel));
    std::fill(raw.begin(), raw.end(), 0xABCD);
    std::fill(display.begin(), display.end(), 0xEE);
    return dicom_utility::read_image_data(n, n, frame, index, 1, raw.data(), display.data(), &pos, dicom_utility::loaded_read());
  }

  resource_set res;
  // The largest frame read into these buffers is 40 x 20 = 800 pixels, so 1024 entries leave room
  // for the markers checked past its end.
  std::vector<uint16_t> raw = std::vector<uint16_t>(1024);
  std::vector<uint8_t> display = std::vector<uint8_t>(1024);
  position_t pos;
};

// What a probe writes, file by file.
TEST_F(ImageFiles, ProbeWritesSizesScalesWindowAndCalibration) {
  struct probe_case {
    const char* file;
    int width, height;
    double scale_x, scale_y, centre, window, intercept;
    const char* units;
    bool positions;
  };
  // The ct rows give the window centre after the intercept, 10000 - 32768 = -22768, while s16.tif
  // and s8.tif keep 10000 and 127 beside their intercepts of -32768 and -128. ct3.tif and ct5.tif
  // differ in this table only in whether positions are reported.
  const probe_case cases[] = {
      {"u8.tif", 5, 3, 0.01, 0.01, 127, 256, 0, "??", false},
      {"u16_cm.tif", 5, 3, 0.02, 0.02, 2047.5, 4095, 0, "??", false},
      {"u16_inch.tif", 5, 3, 0.01, 0.01, 10000, 20000, 0, "??", false},
      {"u16_zero.tif", 5, 3, 0.1, 0.1, 10000, 20000, 0, "??", false},
      {"u16_none.tif", 5, 3, 0.01, 0.01, 10000, 20000, 0, "??", false},
      {"s16.tif", 4, 3, 0.01, 0.01, 10000, 20000, -32768, "??", false},
      {"s8.tif", 4, 3, 0.01, 0.01, 127, 256, -128, "??", false},
      {"ct3.tif", 5, 3, 0.01, 0.01, 10000 - 32768, 20000, -32768, "HU", true},
      {"ct5.tif", 5, 3, 0.01, 0.01, 10000 - 32768, 20000, -32768, "HU", false},
      {"rgb.tif", 5, 3, 0.02, 0.02, 127, 256, 0, "??", false},
      {"colour.png", 5, 3, 0.01, 0.01, 127, 256, 0, "??", false},
  };
  for (const probe_case& c : cases) {
    SCOPED_TRACE(c.file);
    // Starts from the opposite of the expected answer, so a probe that leaves the flag untouched
    // fails the check below.
    res.pos_rec.write_no_changeprocs(!c.positions);
    ASSERT_EQ(probe(c.file), c.width * c.height);
    EXPECT_EQ(res.width.pending(), c.width);
    EXPECT_EQ(res.height.pending(), c.height);
    EXPECT_DOUBLE_EQ(res.xscale.pending(), c.scale_x);
    EXPECT_DOUBLE_EQ(res.yscale.pending(), c.scale_y);
    EXPECT_DOUBLE_EQ(res.centre.pending(), c.centre);
    EXPECT_DOUBLE_EQ(res.window.pending(), c.window);
    EXPECT_DOUBLE_EQ(res.hum.pending(), 1.0);
    EXPECT_DOUBLE_EQ(res.hub.pending(), c.intercept);
    EXPECT_EQ(res.units.pending(), c.units);
    EXPECT_EQ(res.pos_rec.pending(), c.positions);
    EXPECT_EQ(res.bin_name.pending(), fixture(c.file));
    EXPECT_TRUE(res.buf_dicom.pending());
  }
  // Zeroed first, so the 3 can come only from this probe. The return value stays 15, the pixels of
  // one page, however many pages the file has.
  res.frames.write_no_changeprocs(0);
  ASSERT_EQ(probe("ct3.tif"), 15);
  EXPECT_EQ(res.frames.pending(), 3) << "the page count";
}

// Without libtiff a TIFF read fails, naming the library and the file; with
// it back the same file probes as before.
TEST_F(ImageFiles, AMissingLibtiffFailsTheReadByName) {
  // The destructor ends the override when the inner block closes, before the second probe, and
  // would also do so on an early exit. Otherwise later TIFF reads in this process would keep
  // looking for the absent library.
  struct soname_restored {
    ~soname_restored() { use_codec_soname_for_test(codec_library::tiff, ""); }
  };
  {
    soname_restored restore;
    use_codec_soname_for_test(codec_library::tiff, "libnv_no_such_tiff.so.0");
    log_capture log;
    EXPECT_EQ(probe("u16_cm.tif"), -1);
    EXPECT_TRUE(log.has(wxLOG_Warning, fixture("u16_cm.tif").ToStdString() +
                                           ": The libtiff library (libnv_no_such_tiff.so.0) could not be loaded: "))
        << (log.records().empty() ? std::string() : log.records()[0].text);
  }
  dicom_utility::reset_reader_state();
  ASSERT_EQ(probe("u16_cm.tif"), 15);
  EXPECT_DOUBLE_EQ(res.xscale.pending(), 0.02);
}

// Values as written, per file, pixel by pixel.
TEST_F(ImageFiles, FrameReadsGiveTheExactValues) {
  struct read_case {
    const char* file;
    int width, height;
    bool sixteen;
    int (*value)(int x, int y);  // raw value, or display byte
  };
  // Signed samples are expected moved up into the unsigned range: s16 at (0, 2) is -6001 and reads
  // as 26767, and s8 at the same place is -101 and reads as 27. s16_be.tif must give the same
  // numbers as s16.tif.
  const read_case cases[] = {
      {"u8.tif", 5, 3, false, [](int x, int y) { return u8(x, y); }},
      {"u16_cm.tif", 5, 3, true, [](int x, int y) { return u16(x, y); }},
      {"s16.tif", 4, 3, true, [](int x, int y) { return s16(x, y) + 32768; }},
      {"s16_be.tif", 4, 3, true, [](int x, int y) { return s16(x, y) + 32768; }},
      {"s8.tif", 4, 3, false, [](int x, int y) { return x * 30 - y * 50 - 1 + 128; }},
      {"tiled.tif", 40, 20, true, [](int x, int y) { return u16(x, y); }},
      {"rgb.tif", 5, 3, false, grey_of_rgb},
      {"colour.png", 5, 3, false, grey_of_rgb},
  };
  for (const read_case& c : cases) {
    SCOPED_TRACE(c.file);
    // The probe has to come before the read, since it fixes the frame size that reads are held to,
    // and the sizes change from 5 x 3 to 4 x 3 to 40 x 20 along the table.
    ASSERT_EQ(probe(c.file), c.width * c.height);
    ASSERT_EQ(read(c.file, 0, 0), c.width * c.height);
    // data_16bit is expected for the 8-bit files too, so data_8bit is the flag that tells the two
    // kinds apart.
    EXPECT_TRUE(dicom_utility::loaded().data_16bit);
    EXPECT_EQ(dicom_utility::loaded().data_8bit, !c.sixteen);
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) {
        const size_t k = size_t(y * c.width + x);
        if (c.sixteen)
          ASSERT_EQ(raw[k], c.value(x, y)) << x << "," << y;
        else
          ASSERT_EQ(display[k], c.value(x, y)) << x << "," << y;
      }
    // Index of the first entry after the frame, 15 for a 5 x 3 page, which must still hold the
    // marker from read().
    const size_t n = size_t(c.width * c.height);
    if (c.sixteen)
      EXPECT_EQ(raw[n], 0xABCD) << "nothing past the frame";
    else
      EXPECT_EQ(display[n], 0xEE) << "nothing past the frame";
  }
}

TEST_F(ImageFiles, MarkedPagesCarryTheirPositions) {
  ASSERT_EQ(probe("ct3.tif"), 15);
  for (int page = 0; page < 3; ++page) {
    SCOPED_TRACE(page);
    ASSERT_EQ(read("ct3.tif", page, page), 15);
    // Index 7 is pixel (2, 1) in rows of 5. Its value is 4613 on page 0 and grows by 7 a page, to
    // 4620 and 4627, so a read of the wrong page shows.
    EXPECT_EQ(raw[7], u16(2, 1, page));
    const position_t& loc = dicom_utility::loaded().frame_file_info.location[size_t(page)];
    // Positions are stored at a tenth of the page's own numbers: x runs 0.15, 0.25, 0.35 and z
    // runs 0.3, 0.55, 0.8 over the three pages.
    EXPECT_FLOAT_EQ(loc.x, float((1.5 + page) / 10));
    EXPECT_FLOAT_EQ(loc.y, 0.2f);
    EXPECT_FLOAT_EQ(loc.z, float((3 + 2.5 * page) / 10));
    EXPECT_EQ(loc.roll, 90.0f);
    EXPECT_FLOAT_EQ(pos.z, loc.z);
    EXPECT_TRUE(dicom_utility::loaded().patient_coordinates);
    // Ten times the scale of 0.01 that the probe table expects for this same file.
    EXPECT_DOUBLE_EQ(dicom_utility::loaded().frame_file_info.pixel_size_x[size_t(page)], 0.1);
  }
  // Raw 32768 is 0 HU.
  EXPECT_EQ(dicom_utility::loaded().file_rescale.slope * 32768 +
                dicom_utility::loaded().file_rescale.intercept,
            0.0);
  EXPECT_EQ(read("ct3.tif", 3, 7), 15) << "an index past the last page reads the last page";
  EXPECT_EQ(raw[7], u16(2, 1, 2));

  // Read into slot 0 without a reset in between. That slot held a roll of 90 from ct3.tif, so the
  // checks below also show that no earlier position survives.
  ASSERT_EQ(probe("ct5.tif"), 15);
  ASSERT_EQ(read("ct5.tif", 0, 0), 15);
  EXPECT_FALSE(dicom_utility::loaded().locations_from_file) << "five numbers are no position";
  EXPECT_EQ(dicom_utility::loaded().frame_file_info.location[0].roll, 0.0f);
}

TEST_F(ImageFiles, FramesOfAnotherSizeAreRefused) {
  ASSERT_EQ(probe("u16_cm.tif"), 15);
  EXPECT_EQ(read("tiled.tif", 0, 0), -1) << "the probe fixed 5 x 3";
  EXPECT_EQ(raw[0], 0xABCD);
  // Only the size is compared: a colour PNG is accepted after a 16-bit TIFF because it is 5 x 3 as
  // well.
  EXPECT_EQ(read("colour.png", 1, 1), 15);
  EXPECT_EQ(read("s16.tif", 2, 2), -1);
  // Without a probe the first frame fixes the size.
  EXPECT_EQ(read("s16.tif", 0, 0), 12);
  // The read above fixed 4 x 3, so a 5 x 3 file, which the earlier probe would have let through,
  // is now the one refused.
  EXPECT_EQ(read("u8.tif", 1, 1), -1);
}

TEST_F(ImageFiles, DamagedPagesFailAndOtherFilesAreNotImages) {
  log_capture log;
  // The probe succeeds because the page's description is intact; the damage shows only when the
  // pixels are read. That failure gives -1, whereas a file that is no image at all gives 0 in the
  // cases below.
  ASSERT_EQ(probe("cut.tif"), 15);
  EXPECT_EQ(read("cut.tif", 0, 0), -1) << "a strip past the end of the file";
  EXPECT_TRUE(log.has(wxLOG_Warning, "page 0 could not be read."));

  scratch_dir dir;
  // The length is passed explicitly because the header contains a zero byte, at which a plain C
  // string would end.
  const std::string tiff_head = std::string("II*\0", 4);
  struct not_image {
    const char* name;
    std::string bytes;
  };
  // head.tif is a complete 8-byte TIFF header whose directory offset, 8, points exactly at the end
  // of the file. short.png stops after the PNG signature. Both start like real images but hold
  // none.
  const not_image cases[] = {
      {"empty.tif", ""},
      {"text.txt", "not an image\n"},
      {"head.tif", tiff_head + std::string("\x08\0\0\0", 4)},
      {"short.png", "\x89PNG\r\n\x1a\n"},
  };
  for (const not_image& c : cases) {
    SCOPED_TRACE(c.name);
    const wxFileName n(dir.write(c.name, c.bytes));
    EXPECT_EQ(dicom_utility::read_image_data(n, n, -1, 0, 1, nullptr, nullptr, nullptr, dicom_utility::loaded_read()), 0);
    EXPECT_EQ(dicom_utility::read_image_data(n, n, 0, 0, 1, raw.data(), display.data(), nullptr, dicom_utility::loaded_read()), 0);
  }
}

// The scan describes each file alone; the series decision joins the
// slices of one size in one folder, and a single image of another size
// forms no series.
TEST_F(ImageFiles, ScanDescribesEachFileAndTheDecisionJoinsTheSlices) {
  const wxString stack = fixture("stack");
  std::vector<series_file_t> files;
  for (int i = 0;; ++i) {
    const wxString f = dicom_utility::directory_file(stack, i, dicom_utility::loaded_read());
    if (f.empty()) break;
    // Emptied before each file, so that entry 0 below belongs to this file and the size check
    // proves that one scan adds one entry.
    dicom_utility::loaded().series_list.clear();
    ASSERT_GT(dicom_utility::read_image_data(wxFileName(f), wxFileName(f), -2, i, 1, nullptr,
                                             nullptr, nullptr, dicom_utility::loaded_read()), 0);
    ASSERT_EQ(dicom_utility::loaded().series_list.size(), 1u);
    const data_series_t& entry = dicom_utility::loaded().series_list[0];
    EXPECT_EQ(entry.frame_count, 1);
    EXPECT_EQ(entry.first_index, i);
    EXPECT_FALSE(entry.is_dicom);
    series_file_t file;
    file.path = f;
    file.folder = stack;
    take_scan_entry(file, entry);
    files.push_back(file);
  }
  ASSERT_EQ(files.size(), 21u);
  EXPECT_EQ(files[0].header.columns, 4);
  EXPECT_DOUBLE_EQ(files[0].header.spacing[0], 0.05);
  EXPECT_EQ(files[20].header.columns, 6);
  // Of the 21 files, the 20 that are 4 wide become one line, and the 6-wide one is left out. The
  // line's files are indices into the vector passed in, hence the comparison with 0.
  const series_decision_t d = decide_series(files);
  ASSERT_EQ(d.lines.size(), 1u);
  EXPECT_EQ(d.lines[0].frame_count, 20);
  EXPECT_EQ(d.lines[0].width, 4);
  EXPECT_EQ(d.lines[0].files.front(), 0u);
  EXPECT_EQ(d.default_line, 0);

  dicom_utility::loaded().series_list.clear();
  const wxFileName multi(fixture("ct3.tif"));
  ASSERT_EQ(dicom_utility::read_image_data(multi, multi, -2, 0, 1, nullptr, nullptr, nullptr, dicom_utility::loaded_read()), 15);
  ASSERT_EQ(dicom_utility::loaded().series_list.size(), 1u);
  EXPECT_TRUE(dicom_utility::loaded().series_list[0].multi_frame);
  EXPECT_EQ(dicom_utility::loaded().series_list[0].frame_count, 3);
}

// Whole data sets through the loader: numbered series in file order, a
// multi-page TIFF page by page.
TEST_F(ImageFiles, DataSetsLoadInOrder) {
  struct load_case {
    const char* file;
    size_t frames;
    int tolerance;  // JPEG is lossy
    int (*pixel0)(int frame);
  };
  // The file named need not be the first: opening s002.bmp or t05.tif must still load the series
  // from its start, so frame 0 is expected to hold 10 and 0. The stack folder has 21 files but
  // gives 20 frames.
  const load_case cases[] = {
      {"png/s001.png", 3, 0, [](int n) { return 10 * (n + 1); }},
      {"bmp/s002.bmp", 3, 0, [](int n) { return 10 * (n + 1); }},
      {"jpg/s001.jpg", 3, 2, [](int n) { return 40 * (n + 1); }},
      {"stack/t05.tif", 20, 0, [](int n) { return n; }},
  };
  for (const load_case& c : cases) {
    SCOPED_TRACE(c.file);
    dynabuf store;
    // The loader fills whatever the global frame_store points to. It is aimed at a local store for
    // the call and put back before the first assertion that could leave the test, so it does not
    // outlive that store.
    dynabuf* saved = frame_store;
    frame_store = &store;
    const int loaded = dicom_utility::load_dicom_files(wxFileName(fixture(c.file)));
    frame_store = saved;
    ASSERT_EQ(loaded, 1);
    ASSERT_EQ(store.images.size(), c.frames);
    for (size_t k = 0; k < c.frames; ++k) {
      EXPECT_NEAR(store.images[k]->display[0], c.pixel0(int(k)), c.tolerance) << k;
      // 8-bit frames: display bytes from one slab, no values kept.
      EXPECT_EQ(store.images[k]->raw, nullptr);
      // The frames of a data set share one allocation, so their slab pointers must be equal, not
      // merely set.
      EXPECT_EQ(store.images[k]->slab, store.images[0]->slab);
    }
    EXPECT_NE(store.images[0]->slab, nullptr);
  }
  // 16-bit values read after 8-bit data (and 8-bit after 16-bit) each end
  // up in the right place.
  dynabuf store;
  dynabuf* saved = frame_store;
  frame_store = &store;
  ASSERT_EQ(dicom_utility::load_dicom_files(wxFileName(fixture("ct3.tif"))), 1);
  frame_store = saved;
  ASSERT_EQ(store.images.size(), 3u);
  for (int p = 0; p < 3; ++p) {
    const frame_image_t& f = *store.images[size_t(p)];
    // Index 14 is the last pixel, (4, 2), with 9226, 9233 and 9240 on the three pages, so a page
    // cut short or put in the wrong slot is noticed.
    EXPECT_EQ(f.raw[14], u16(4, 2, p));
    EXPECT_NE(f.raw_slab, nullptr);
    EXPECT_EQ(f.raw_slab, store.images[0]->raw_slab);
    EXPECT_EQ(f.slab, store.images[0]->slab);
  }
  dynabuf again;
  frame_store = &again;
  ASSERT_EQ(dicom_utility::load_dicom_files(wxFileName(fixture("png/s001.png"))), 1);
  frame_store = saved;
  ASSERT_EQ(again.images.size(), 3u);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(again.images[size_t(k)]->display[0], 10 * (k + 1));
    EXPECT_EQ(again.images[size_t(k)]->raw, nullptr);
  }
}

}  // namespace
