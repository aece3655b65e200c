// Quantitative-CT files: the header checks, the offset table, the search for
// the first image, the records' calibration and locations, the status text,
// and files that are cut short or corrupt. The files are made by a small
// writer here that follows the format's layout byte by byte.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "common/log_capture.h"
#include "medical/dicom_utility.h"
#include "medical_support.h"

namespace {

// Builds small scan files in memory, writes them to a scratch folder and checks what the reader
// returns and stores for them. Tests describe each record as a qct_slice, change what they need
// and pass the list to make_qct, which lays out header, offset table, dates, records and pixels.
// The fixture's read helper then calls the reader in one of three ways: index -1 asks only for
// recognition, frame -1 with index 0 probes the data set, and a frame number with the raw buffer
// loads pixels. Results arrive partly in the return value and partly in shared reader state, so
// the fixture resets that state around each test.
struct qct_slice {
  int32_t marker = 1;
  int32_t width = 4;
  int32_t height = 3;
  int32_t first = 0;
  float px = 0.5f, py = 0.75f, thickness = 2.0f, z = 0.0f;
  std::vector<uint16_t> pixels;  // width x height; generated when empty
};

// Stores the low byte first whatever the host's byte order. The string must already reach at + 4,
// since indexing does not grow it.
void put32(std::string& s, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) s[at + size_t(k)] = char((v >> (8 * k)) & 0xff);
}
// Copies the float's bit pattern rather than converting its value, so 0.5f is stored as its four
// raw bytes.
void putf(std::string& s, size_t at, float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  put32(s, at, v);
}

// Pixel k of slice s: its raw value.
uint16_t slice_pixel(size_t s, size_t k) { return uint16_t(s * 1000 + k * 37); }

// Header, offset table, dates, then each record followed by its pixels.
std::string make_qct(std::vector<qct_slice> slices, uint32_t birth, uint32_t scanned,
                     int32_t header_one = 1, int32_t count_override = INT32_MIN) {
  const size_t n = slices.size();
  // The table adds four bytes per record and pushes the dates back by as much. With 5 records it
  // spans bytes 40 to 59, the dates sit at 200 and 360, and the first record starts at 364.
  std::string out(344 + 4 * n, '\0');
  put32(out, 32, uint32_t(header_one));
  // INT32_MIN means "no override", which leaves -1 free to be written as a bad count. An override
  // changes only this field; the table keeps its n entries.
  put32(out, 36, uint32_t(count_override != INT32_MIN ? count_override : int32_t(n)));
  put32(out, 180 + 4 * n, birth);
  put32(out, 340 + 4 * n, scanned);
  for (size_t s = 0; s < n; ++s) {
    qct_slice& q = slices[s];
    // Must run before the record is appended, while the size of out is still the record's start.
    // With 5 records of 4 x 3 pixels the first two offsets are 364 and 364 + 128 + 24 = 516.
    put32(out, 40 + 4 * s, uint32_t(out.size()));
    std::string rec(128, '\0');
    put32(rec, 0, uint32_t(q.marker));
    put32(rec, 8, uint32_t(q.width));
    put32(rec, 12, uint32_t(q.height));
    put32(rec, 16, uint32_t(q.first));
    putf(rec, 24, q.px);
    putf(rec, 28, q.py);
    putf(rec, 36, q.thickness);
    putf(rec, 40, q.z);
    out += rec;
    // Records of impossible sizes get no pixels.
    size_t count = q.width > 0 && q.height > 0 ? size_t(q.width) * size_t(q.height) : 0;
    // Keeps the 65536 x 65536 case from generating billions of pixels; its record is still written
    // with those sizes.
    if (count > 4096) count = 0;
    for (size_t k = 0; k < count; ++k) {
      // A pixel list given by a test must hold width x height values, because it is indexed
      // without a check.
      const uint16_t v = q.pixels.empty() ? slice_pixel(s, k) : q.pixels[k];
      out += char(v & 0xff);
      out += char(v >> 8);
    }
  }
  return out;
}

// 1980 x 512 + 5 x 32 + 3 and 2021 x 512 + 11 x 32 + 28.
constexpr uint32_t kBirth = 1013923;
// The day fills the low 5 bits, the month the next 4 and the year the rest, so the month's 11 x 32
// = 352 stays below the 512 where the year starts.
constexpr uint32_t kScan = 2021u * 512 + 11 * 32 + 28;

// Two leading records that are not the first image, then three slices.
std::vector<qct_slice> stack_with_lead() {
  std::vector<qct_slice> s(5);
  // Heights run 10, 12.5, 15, 17.5, 20, so the three image records hold 15, 17.5 and 20, which the
  // reader reports divided by ten.
  for (size_t k = 0; k < s.size(); ++k) s[k].z = float(10.0 + 2.5 * double(k));
  s[2].first = 1;
  s[2].pixels = {1000, 0, 1500, 65535, 2, 3, 4, 5, 6, 7, 8, 9};
  return s;
}

// Resets the reader both before and after each test, so that neither earlier tests nor later ones
// see this one's state. The members are built before SetUp runs and outlive TearDown.
class QctFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dicom_utility::reset_reader_state();
    dicom_utility::reset_data_source();
  }
  void TearDown() override {
    dicom_utility::reset_reader_state();
    dicom_utility::reset_data_source();
  }
  int read(const wxString& path, int frame, int index, bool with_raw) {
    return dicom_utility::read_qct_data(wxFileName(path), frame, index,
                                        with_raw ? raw.data() : nullptr, nullptr, &pos, dicom_utility::loaded_read());
  }

  scratch_dir dir;
  resource_set res;
  wxString_res_t alert{wxString(), L"RES_ALERT_STRING", 0, 0};
  // Larger than the 12-pixel frames and filled with a marker value that no generated pixel equals,
  // so writes past the frame, or into a refused one, show up.
  std::vector<uint16_t> raw = std::vector<uint16_t>(64, 0xABCD);
  position_t pos;
};

TEST_F(QctFiles, ProbeWritesTheDataSetFromTheFirstImageRecord) {
  const wxString f = dir.write("scan.qct", make_qct(stack_with_lead(), kBirth, kScan));
  EXPECT_EQ(read(f, -1, -1, false), 1) << "the recognition check";
  ASSERT_EQ(read(f, -1, 0, false), 12);
  EXPECT_EQ(res.frames.pending(), 3) << "two leading records are skipped";
  EXPECT_EQ(res.width.pending(), 4);
  EXPECT_EQ(res.height.pending(), 3);
  // The record's 0.5 is divided by ten here, whereas the per-frame pixel sizes keep 0.5.
  EXPECT_DOUBLE_EQ(res.xscale.pending(), 0.05);
  EXPECT_DOUBLE_EQ(res.yscale.pending(), 0.075);
  EXPECT_DOUBLE_EQ(res.hum.pending(), 1.0);
  EXPECT_DOUBLE_EQ(res.hub.pending(), -1000.0);
  EXPECT_EQ(res.units.pending(), "HU");
  EXPECT_TRUE(res.buf_dicom.pending());
  EXPECT_TRUE(res.pos_rec.pending());
  EXPECT_EQ(res.bin_name.pending(), f);
  for (double_res_t* r : {&res.xtrans, &res.ytrans, &res.ztrans, &res.azimuth, &res.elevation, &res.roll})
    EXPECT_EQ(r->pending(), 0.0);
  EXPECT_EQ(res.centre.pending(), 1024.0) << "the display window is left alone";
  EXPECT_EQ(res.window.pending(), 2048.0);
  EXPECT_EQ(dicom_utility::loaded().source_type, "QCT");
}

TEST_F(QctFiles, FrameReadsGiveExactPixelsLocationsAndTheDates) {
  const wxString f = dir.write("scan.qct", make_qct(stack_with_lead(), kBirth, kScan));
  ASSERT_EQ(read(f, -1, 0, false), 12);
  // The checks below index the per-frame arrays by page, so three entries must exist first.
  dicom_utility::loaded().frame_file_info.create(3);
  for (int page = 0; page < 3; ++page) {
    SCOPED_TRACE(page);
    // Without the refill, pixels left by the previous page could hide a write past the frame.
    std::fill(raw.begin(), raw.end(), 0xABCD);
    ASSERT_EQ(read(f, page, page, true), 12);
    // Page 0 is record 2, the first one marked as an image.
    const size_t rec = size_t(page) + 2;
    for (size_t k = 0; k < 12; ++k)
      EXPECT_EQ(raw[k], page == 0 ? stack_with_lead()[2].pixels[k] : slice_pixel(rec, k)) << k;
    EXPECT_EQ(raw[12], 0xABCD) << "nothing written past the frame";
    const position_t& loc = dicom_utility::loaded().frame_file_info.location[size_t(page)];
    EXPECT_FLOAT_EQ(loc.z, float((10.0 + 2.5 * double(rec)) / 10.0));
    EXPECT_EQ(loc.x, 0.0f);
    EXPECT_EQ(loc.roll, 0.0f);
    EXPECT_FLOAT_EQ(pos.z, loc.z);
    EXPECT_DOUBLE_EQ(dicom_utility::loaded().frame_file_info.pixel_size_x[size_t(page)], 0.5);
    EXPECT_DOUBLE_EQ(dicom_utility::loaded().frame_file_info.pixel_size_y[size_t(page)], 0.75);
  }
  EXPECT_DOUBLE_EQ(dicom_utility::loaded().slice_thickness, 0.2);
  EXPECT_TRUE(dicom_utility::loaded().data_16bit);
  EXPECT_FALSE(dicom_utility::loaded().data_8bit);
  EXPECT_TRUE(dicom_utility::loaded().locations_from_file);
  // Raw 1000 is 0 HU and raw 0 is -1000 HU.
  const file_rescale_t& r = dicom_utility::loaded().file_rescale;
  EXPECT_EQ(r.slope * 1000 + r.intercept, 0.0);
  EXPECT_EQ(r.slope * 0 + r.intercept, -1000.0);
  EXPECT_EQ(alert.pending(), "Scanned on 28/11/2021, DOB 03/05/1980");
  EXPECT_EQ(read(f, 3, 3, true), 0) << "an index past the last record";
}

TEST_F(QctFiles, PaddingValueOfTheDataReadBeforeIsKept) {
  dicom_utility::loaded().padding_value = 77;
  const wxString f = dir.write("scan.qct", make_qct(stack_with_lead(), kBirth, kScan));
  ASSERT_EQ(read(f, -1, 0, false), 12);
  ASSERT_EQ(read(f, 0, 0, true), 12);
  EXPECT_EQ(dicom_utility::loaded().padding_value, 77);
}

TEST_F(QctFiles, LoadsAsADataSetThroughTheReaders) {
  dynabuf store;
  dynabuf* saved = frame_store;
  frame_store = &store;
  const wxString f = dir.write("scan.qct", make_qct(stack_with_lead(), kBirth, kScan));
  EXPECT_EQ(dicom_utility::load_dicom_files(wxFileName(f)), 1);
  // Restored before the ASSERT, which returns from the test on failure and would leave the global
  // pointing at a destroyed local.
  frame_store = saved;
  ASSERT_EQ(store.images.size(), 3u);
  // Image 1 is record 3, so pixel 5 is 3 x 1000 + 5 x 37 = 3185.
  EXPECT_EQ(store.images[1]->raw[5], slice_pixel(3, 5));
  EXPECT_FLOAT_EQ(store.positions[2]->z, 2.0f);
}

TEST_F(QctFiles, ZeroPixelSizeIsAccepted) {
  std::vector<qct_slice> s(1);
  s[0].first = 1;
  s[0].px = 0.0f;
  const wxString f = dir.write("zero.qct", make_qct(s, kBirth, kScan));
  EXPECT_EQ(read(f, -1, 0, false), 12);
  EXPECT_EQ(res.xscale.pending(), 0.0);
}

// Files that are not QCT, or whose records cannot be used: never recognised.
TEST_F(QctFiles, CorruptHeadersAndRecordsAreRefused) {
  // Starts from a valid two-record stack and lets the caller spoil one thing, so a refusal can be
  // traced to that change.
  auto one = [](auto change) {
    std::vector<qct_slice> s(2);
    s[0].first = 1;
    change(s);
    return s;
  };
  struct bad_case {
    const char* what;
    std::string bytes;
  };
  const std::vector<bad_case> cases = {
      {"no records", make_qct({}, kBirth, kScan)},
      {"2049 records claimed", make_qct(one([](auto&) {}), kBirth, kScan, 1, 2049)},
      {"negative record count", make_qct(one([](auto&) {}), kBirth, kScan, 1, -1)},
      {"header field at 32 not 1", make_qct(one([](auto&) {}), kBirth, kScan, 2)},
      {"no record marked first", make_qct(one([](auto& s) { s[0].first = 0; }), kBirth, kScan)},
      {"record marker not 1", make_qct(one([](auto& s) { s[0].marker = 0; }), kBirth, kScan)},
      {"negative pixel size", make_qct(one([](auto& s) { s[0].py = -0.5f; }), kBirth, kScan)},
      {"zero width", make_qct(one([](auto& s) { s[0].width = 0; }), kBirth, kScan)},
      {"negative height", make_qct(one([](auto& s) { s[0].height = -3; }), kBirth, kScan)},
      {"sizes whose product overflows",
       make_qct(one([](auto& s) { s[0].width = 65536; s[0].height = 65536; }), kBirth, kScan)},
  };
  log_capture quiet;
  for (const bad_case& c : cases) {
    SCOPED_TRACE(c.what);
    const wxString f = dir.write("bad.qct", c.bytes);
    // All three ways of calling must answer 0, not the -1 that stands for a failed frame.
    EXPECT_EQ(read(f, -1, -1, false), 0);
    EXPECT_EQ(read(f, -1, 0, false), 0);
    EXPECT_EQ(read(f, 0, 0, true), 0);
  }
}

TEST_F(QctFiles, OffsetsOutsideTheFileAreRefusedBeforeSeeking) {
  std::string bytes = make_qct(stack_with_lead(), kBirth, kScan);
  // In order: a record starting at the end of the file, one with 127 of its 128 bytes left, the
  // largest signed offset, and one that is negative as a signed number.
  const std::vector<uint32_t> offsets = {uint32_t(bytes.size()), uint32_t(bytes.size() - 127),
                                         0x7fffffffu, 0x80000000u /* negative */};
  for (uint32_t off : offsets) {
    SCOPED_TRACE(off);
    std::string b = bytes;
    put32(b, 40, off);  // the first record, read by the search
    const wxString f = dir.write("off.qct", b);
    EXPECT_EQ(read(f, -1, -1, false), 0);
  }
}

// Every cut of a valid file: the header and records refuse, a cut in the
// pixels fails the frame, and no call reports more than it read.
TEST_F(QctFiles, TruncatedFilesNeverLoadStalePixels) {
  std::vector<qct_slice> s(2);
  s[0].first = 1;
  const std::string whole = make_qct(s, kBirth, kScan);
  // Header and table end at 352, the first record at 480 and its 24 pixel bytes at 504, where the
  // second record starts.
  const size_t second_record = 344 + 8 + 128 + 24;
  log_capture quiet;
  for (size_t len = 0; len < whole.size(); ++len) {
    SCOPED_TRACE(len);
    const wxString f = dir.write("cut.qct", whole.substr(0, len));
    const int probe = read(f, -1, 0, false);
    if (len < 344 + 8 + 128) {
      EXPECT_EQ(probe, 0);
      continue;
    }
    // The probe needs the first record but not its pixels, so it succeeds from 480 bytes on.
    ASSERT_EQ(probe, 12);
    const int last = read(f, 1, 1, true);
    if (len < second_record + 128)
      EXPECT_EQ(last, 0) << "the second record is cut";
    else
      EXPECT_EQ(last, -1) << "its pixels are cut";
  }
}

TEST_F(QctFiles, APageOfOtherSizesFailsTheFrame) {
  std::vector<qct_slice> s(2);
  s[0].first = 1;
  s[1].width = 3;
  s[1].height = 4;  // the same pixel count, other sizes
  const wxString f = dir.write("mixed.qct", make_qct(s, kBirth, kScan));
  ASSERT_EQ(read(f, -1, 0, false), 12);
  log_capture log;
  // Both shapes hold 12 pixels, so comparing counts alone would accept this page; width and height
  // must each match.
  EXPECT_EQ(read(f, 1, 1, true), -1);
  EXPECT_EQ(raw[0], 0xABCD);
  EXPECT_TRUE(log.has(wxLOG_Warning, "page 1 is 3 x 4 pixels, unlike the data set."));
}

}  // namespace
