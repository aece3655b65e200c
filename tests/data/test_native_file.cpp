// The native data file as a whole: reading under held writes with the header
// test, reconciling frame records with frames, the frame file, writing beside
// the target, and nv_tool's round trip and refusals.
#include <fcntl.h>
#include <sys/wait.h>

#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <wx/filefn.h>

#include "common/address_space_limit.h"
#include "common/fifo_guard.h"
#include "common/file_size_limit.h"
#include "data/curves.h"
#include "data/dynabuf.h"
#include "data/file_read.h"
#include "data/file_save.h"
#include "data/landmarks.h"
#include "data/native_text.h"
#include "data/reslice_info.h"
#include "native_test_support.h"

namespace {

// Three frames of 20 bytes, so the frame file that goes with it holds 60. RES_POS_REC true means
// that each IM line must give six position numbers after its timestamp. Lines a test adds after
// this text belong to the body, as the header has ended.
const char* const kHeader3 =
    "RES_BUF_FRAMES 3\nRES_BUF_WIDTH 5\nRES_BUF_HEIGHT 4\nRES_POS_REC true\nRES_END_HEADER\n";
// Timestamps 1 to 3, with the third position number, z, rising by 0.1 from frame to frame; the
// test of a plain load expects that spacing as the z scale.
const char* const kRecords3 = "IM 1 0 0 0 0 0 0\nIM 2 0 0 0.1 0 0 0\nIM 3 0 0 0.2 0 0 0\n";

class native_file : public native_test {
 protected:
  // A file of 3 frames of 5 x 4 pixels with the body lines given.
  void write_recording(const std::string& name, const std::string& body) {
    write_file(name + ".hm",
               std::string(kHeader3) + "RES_BIN_IM_FILENAME " + name + ".qzi\n" + kRecords3 + body);
    // Its size must match the header: a shorter frame file makes the read fail, and a longer one
    // draws a warning.
    write_file(name + ".qzi", frame_bytes(3, 5, 4));
  }
};

// ---- header test -----------------------------------------------------------

TEST_F(native_file, MissingHeaderLinesAreJudgedByThisFileAlone) {
  // Writes of the same value leave the resources touched; a file without the
  // lines must not count them as present.
  t().RES_POS_REC->write_no_changeprocs(true);
  // Together with the write above, this leaves a value of true for positions in place before the
  // file is read. Were that taken for the file's own, the line "IM 7" would lack its six numbers.
  t().RES_BUF_RF->write_no_changeprocs(false);
  write_file("a.hm",
             "RES_BUF_FRAMES 1\nRES_BUF_WIDTH 2\nRES_BUF_HEIGHT 2\nRES_END_HEADER\n"
             "RES_BIN_IM_FILENAME a.qzi\nIM 7\n");
  write_file("a.qzi", "abcd");
  ASSERT_TRUE(read_hm("a.hm"));
  EXPECT_FALSE(t().RES_POS_REC->read());
  EXPECT_TRUE(frame_store->positions.empty());
  // 2 x 2 pixels of one byte each, the size of "abcd".
  EXPECT_EQ(t().RES_FRAME_SIZE->read(), 4);
  EXPECT_EQ(frame_pixels(0).substr(0, 4), "abcd");

  // The second half does the same with the width: the resource holds 512, yet b.hm gives no width
  // of its own and must be refused. The frame count of 0 does not excuse it.
  clear_data();
  t().RES_BUF_FRAMES->write(0);
  t().RES_BUF_WIDTH->write_no_changeprocs(512);
  write_file("b.hm", "RES_BUF_FRAMES 0\nRES_BUF_HEIGHT 512\nRES_END_HEADER\n");
  EXPECT_FALSE(read_hm("b.hm"));
  EXPECT_TRUE(log_.has(
      wxLOG_Error, "File specifies image data, but either buf_width or buf_height is missing."));
}

// A skipped line does not fail the read. The scale in the header is passed over and stays at the
// built-in 0.01, the second width after the header's end does not replace the 4, and the y scale,
// which stands in the body, is taken.
TEST_F(native_file, LinesOnTheWrongSideOfTheHeaderEndAreSkipped) {
  write_file("a.hm",
             "RES_BUF_FRAMES 0\nRES_XSCALE 0.5\nRES_BUF_WIDTH 4\nRES_BUF_HEIGHT 4\n"
             "RES_END_HEADER\nRES_BUF_WIDTH 9\nRES_YSCALE 0.25\n");
  ASSERT_TRUE(read_hm("a.hm"));
  EXPECT_EQ(t().RES_BUF_WIDTH->read(), 4);
  EXPECT_DOUBLE_EQ(t().RES_XSCALE->read(), 0.01);
  EXPECT_DOUBLE_EQ(t().RES_YSCALE->read(), 0.25);
}

// ---- frames and frame records ----------------------------------------------

TEST_F(native_file, FramesAndRecordsLoadTogether) {
  write_recording("a", "");
  ASSERT_TRUE(read_hm("a.hm"));
  ASSERT_EQ(frame_store->images.size(), 3u);
  // Frame k starts at byte 20 k of the frame file, so the third frame is bytes 40 to 59.
  EXPECT_EQ(frame_pixels(2), frame_bytes(3, 5, 4).substr(40, 20));
  EXPECT_EQ(frame_store->timestamps, (std::vector<uint64_t>{1, 2, 3}));
  EXPECT_FLOAT_EQ(frame_store->positions[2]->z, 0.2f);
  EXPECT_EQ(t().RES_BUF_FRAMES->read(), 3);
  // The file has no RES_ZSCALE line; the value comes from the positions, which lie 0.1 apart in z.
  EXPECT_NEAR(t().RES_ZSCALE->read(), 0.1, 1e-6);
  EXPECT_EQ(t().RES_ASCII_FILENAME->read().GetFullPath(), path("a.hm"));
  EXPECT_EQ(t().RES_BIN_IM_FILENAME->read(), "a.qzi");
  // Data just loaded does not count as changed, although the read wrote the resource.
  EXPECT_FALSE(t().RES_BUF_FRAMES->changed());
  EXPECT_EQ(ui_.progress_shown,
            (std::vector<wxString>{"File Open|Currently loading frame 0 of 3.\n"}));
}

// Frames are read many at a time straight into their slab: every frame of
// a recording longer than one such read lands in its own place.
TEST_F(native_file, FramesReadInRunsLandInTheirPlaces) {
  // 19 frames of 1,050,000 bytes make 19,950,000. The frames differ from one another through
  // recording_frame, so one that landed in another's place would be noticed.
  const int n = 19, w = 1000, h = 1050;  // about 20 MB, more than one run
  write_recording_files(spath("big"), n, w, h);
  ASSERT_TRUE(read_hm("big.hm"));
  ASSERT_EQ(frame_store->images.size(), size_t(n));
  for (int k = 0; k < n; ++k) EXPECT_TRUE(frame_pixels(k) == recording_frame(k, w, h)) << k;
  // Frames deleted on their own leave the others whole.
  frame_store->erase_frames(3, 17);
  // The range given to erase_frames leaves out its end: 3 to 16 go, 0 to 2 and 17 and 18 stay, and
  // the old frame 17 becomes frame 3. The two frames checked are the neighbours on either side of
  // the gap.
  EXPECT_TRUE(frame_pixels(2) == recording_frame(2, w, h));
  EXPECT_TRUE(frame_pixels(3) == recording_frame(17, w, h));
}

// Reading a piece of a frame file in parts on several threads gives the
// bytes a plain read gives, and says how many arrived when the file ends
// early.
TEST_F(native_file, AFrameFileReadInPartsGivesThePlainReadsBytes) {
  // 13 MiB and some, each byte telling its place.
  const size_t size = (size_t(13) << 20) + 12345;
  std::string bytes(size, '\0');
  // The first term alone repeats every 256 bytes, so a part put a multiple of 256 bytes off would
  // look right. The second term shifts the pattern by one every 4099 bytes and makes such a slip
  // visible.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 4099) & 0xff);
  write_file("parts.qzi", bytes);
  const int fd = ::open(spath("parts.qzi").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);

  // n is what is asked for and expected is what the file can give from offset on; they differ
  // where the piece runs past the end.
  struct read_case {
    size_t offset, n, expected;
  };
  const std::vector<read_case> cases = {
      {0, size, size},                                 // the whole file
      {4097, size - 4097 - 3000, size - 4097 - 3000},  // an odd piece inside it
      {300000, size, size - 300000},                   // past the end: the bytes up to it
      {size, 1000, 0},                                 // nothing at the end
      {0, 100, 100},                                   // too small to share
  };
  // Each piece is read with several numbers of parts, odd ones included, so that the borders
  // between parts fall at uneven offsets.
  for (int parts : {1, 2, 3, 4, 7})
    for (const read_case& c : cases) {
      SCOPED_TRACE("parts " + std::to_string(parts) + ", offset " + std::to_string(c.offset) +
                   ", n " + std::to_string(c.n));
      // Filled with a known byte, so that the check below can tell whether anything was written
      // after the last byte that arrived.
      std::vector<char> into(c.n, '\x5a');
      ASSERT_EQ(read_in_parts(fd, into.data(), c.n, static_cast<off_t>(c.offset), parts), c.expected);
      EXPECT_TRUE(std::string(into.data(), c.expected) == bytes.substr(c.offset, c.expected));
      // Nothing is written past the end of the file.
      EXPECT_EQ(std::string(into.data() + c.expected, c.n - c.expected),
                std::string(c.n - c.expected, '\x5a'));
    }
  ::close(fd);
}

// Up to one byte short of 8 MiB there is a single part. From 8 MiB on the test fixes the range of
// 1 to 4 and not a number, so callers must not count on a certain one.
TEST(file_read, SmallPiecesAreReadInOnePart) {
  EXPECT_EQ(read_parts_for(0), 1);
  EXPECT_EQ(read_parts_for((size_t(8) << 20) - 1), 1);
  for (size_t n : {size_t(8) << 20, size_t(16) << 20, size_t(1) << 30}) {
    EXPECT_GE(read_parts_for(n), 1);
    EXPECT_LE(read_parts_for(n), 4);
  }
}

// A file written by a version with more shaders or filters loads whole: the
// values outside this version's range are skipped, each with a warning that
// names it, and keep their values.
TEST_F(native_file, IndexSettingsOutsideTheRangeAreSkippedAndTheRestLoads) {
  // Good and bad lines alternate: 7 and 60 are outside their ranges, 40 and 2 are inside. This
  // shows that a skipped value stops neither the line after it nor the frames from loading.
  write_recording("a", "RES_SHADER 7\nRES_DICOM_FILTER_Z 60\nRES_CMAP_GREY_HI 40\nRES_DICOM_FILTER 2\n");
  ASSERT_TRUE(read_hm("a.hm"));
  EXPECT_EQ(frame_store->images.size(), 3u);
  EXPECT_EQ(t().RES_BUF_FRAMES->read(), 3);
  EXPECT_EQ(t().RES_CMAP_GREY_HI->read(), 40);
  EXPECT_EQ(t().RES_DICOM_FILTER->read(), 2);
  EXPECT_EQ(t().RES_SHADER->read(), 2);          // built in
  EXPECT_EQ(t().RES_DICOM_FILTER_Z->read(), 0);  // built in
  EXPECT_TRUE(log_.has(wxLOG_Warning, "RES_SHADER 7 is not one of -1 to 3"));
  EXPECT_TRUE(log_.has(wxLOG_Warning, "RES_DICOM_FILTER_Z 60 is not one of 0 to 40"));
  // An index out of range is a matter for a warning; an error here would mean that the file was
  // treated as bad.
  EXPECT_EQ(log_.count(wxLOG_Error), 0);
}

TEST_F(native_file, FrameFileIsLookedForBesideTheDataFile) {
  // Names written on another system keep their folder; only the name counts.
  const char* const names[] = {"  my frames.qzi  ", "other\\dir\\my frames.qzi",
                               "/nowhere/my frames.qzi"};
  // One frame file, beside the data file, serves the three spellings: with blanks around it, with
  // a folder in backslashes, and with an absolute folder that does not exist.
  write_file("my frames.qzi", frame_bytes(3, 5, 4));
  for (const char* name : names) {
    SCOPED_TRACE(name);
    write_file("a.hm", std::string(kHeader3) + "RES_BIN_IM_FILENAME " + name + "\n" + kRecords3);
    ASSERT_TRUE(read_hm("a.hm"));
    EXPECT_EQ(frame_pixels(1), frame_bytes(3, 5, 4).substr(20, 20));
    // The resource keeps the name as the file gives it, folder and all, with the blanks at both
    // ends trimmed; the search beside the data file does not rewrite it.
    EXPECT_EQ(t().RES_BIN_IM_FILENAME->read(), wxString(name).Trim().Trim(false));
    // Empties the data and carries out pending writes, so that the next name cannot pass on frames
    // left from this one.
    clear_data();
    base_res_t::make_pending_writes_happen();
  }
}

TEST_F(native_file, FrameRecordsAreReconciledWithTheFrames) {
  // More records than frames: the surplus is dropped with a warning; fewer, or
  // records without frames, refuse the file.
  write_recording("more", "IM 4 0 0 0.3 0 0 0\n");
  // Passing losses lets the caller learn what was dropped, even though the read itself succeeds:
  // the surplus fourth record counts as one incomplete record.
  native_read_losses losses;
  ASSERT_TRUE(read_hm("more.hm", &losses));
  EXPECT_TRUE(log_.has(wxLOG_Warning,
                       "There are more frame details in the .hm file than loaded "
                       "image data.\nDiscarding details for frames 3 to 4."));
  EXPECT_EQ(frame_store->timestamps.size(), 3u);
  EXPECT_EQ(frame_store->positions.size(), 3u);
  EXPECT_EQ(losses.incomplete_records, 1);
  clear_data();

  // The same surplus without positions: there are timestamps to cut and no position list, so the
  // two must not be assumed to have equal lengths.
  write_file("nopos.hm",
             "RES_BUF_FRAMES 1\nRES_BUF_WIDTH 1\nRES_BUF_HEIGHT 1\nRES_END_HEADER\n"
             "RES_BIN_IM_FILENAME n.qzi\nIM 1\nIM 2\n");
  write_file("n.qzi", "x");
  ASSERT_TRUE(read_hm("nopos.hm"));
  EXPECT_EQ(frame_store->timestamps.size(), 1u);
  clear_data();

  // It borrows the frame file written for "more", so three images load against one record. Missing
  // records cannot be made up, and the read is refused.
  write_file("fewer.hm",
             std::string(kHeader3) + "RES_BIN_IM_FILENAME more.qzi\nIM 1 0 0 0 0 0 0\n");
  EXPECT_FALSE(read_hm("fewer.hm"));
  EXPECT_TRUE(log_.has(wxLOG_Error,
                       "There are fewer frame details in the .hm file than loaded "
                       "image data.\nUnable to load this file."));
  // No line names a frame file here, so no image is loaded however many records there are. The
  // message compares with the announced 3, and the records read by then are taken back.
  write_file("noframes.hm", std::string(kHeader3) + kRecords3 + "IM 4 0 0 0 0 0 0\n");
  EXPECT_FALSE(read_hm("noframes.hm"));
  EXPECT_TRUE(log_.has(wxLOG_Error, "The file announces 3 frames but 0 frame images were loaded."));
  EXPECT_TRUE(frame_store->images.empty());
  EXPECT_TRUE(frame_store->timestamps.empty());
}

// Nothing after the header is enough when it announces 0 frames; with 2 announced the same end of
// file is a failure.
TEST_F(native_file, AFileEndingAtTheHeaderHoldsNoFrames) {
  write_file("a.hm", "RES_BUF_FRAMES 0\nRES_BUF_WIDTH 4\nRES_BUF_HEIGHT 4\nRES_END_HEADER\n");
  EXPECT_TRUE(read_hm("a.hm"));
  write_file("b.hm", "RES_BUF_FRAMES 2\nRES_BUF_WIDTH 4\nRES_BUF_HEIGHT 4\nRES_END_HEADER\n");
  EXPECT_FALSE(read_hm("b.hm"));
}

TEST_F(native_file, MemoryShortageKeepsMostOfWhatWasLoaded) {
  // Static so that the allocator below can use it without a capture. Each call takes one from it,
  // and once it is used up the allocator returns null, which stands for memory running out.
  static int buffers_left;
  set_frame_allocator(
      [](size_t n) -> uint8_t* { return buffers_left-- > 0 ? new uint8_t[n] : nullptr; });
  std::string records;
  for (int k = 0; k < 12; ++k) records += "IM " + std::to_string(k) + " 0 0 0 0 0 0\n";
  write_file("a.hm",
             "RES_BUF_FRAMES 12\nRES_BUF_WIDTH 5\nRES_BUF_HEIGHT 4\nRES_POS_REC true\n"
             "RES_END_HEADER\nRES_BIN_IM_FILENAME a.qzi\n" +
                 records);
  write_file("a.qzi", frame_bytes(12, 5, 4));

  // Ten allocations succeed but nine frames are kept, and 12 - 9 = 3 are reported as dropped.
  // Records are cut to the same nine, so frames, timestamps and the frame count agree afterwards.
  buffers_left = 10;
  native_read_losses losses;
  ASSERT_TRUE(read_hm("a.hm", &losses));
  EXPECT_TRUE(log_.has(wxLOG_Warning,
                       "Only sufficient memory to load 9 frames of data with size "
                       "5 x 4.\nIgnored a further 3 frames.\n"));
  EXPECT_EQ(t().RES_BUF_FRAMES->read(), 9);
  EXPECT_EQ(frame_store->images.size(), 9u);
  EXPECT_EQ(frame_store->timestamps.size(), 9u);
  EXPECT_EQ(losses.frames_dropped, 3);

  // Never a loaded data set of no frames when frames were announced.
  clear_data();
  // With one allocation the number kept comes to 0. That must be an error and not a warning, since
  // the file announced frames.
  buffers_left = 1;
  EXPECT_FALSE(read_hm("a.hm"));
  EXPECT_TRUE(log_.has(wxLOG_Error, "Only sufficient memory to load 0 frames"));
  EXPECT_TRUE(frame_store->images.empty());
}

// Frames of a pixel or two are read in runs no longer than the file: three
// 1 x 1 frames once reserved room for sixteen million frame records first,
// and the file was refused where memory was short.
TEST_F(native_file, TinyFramesNeedNoMoreMemoryThanTheirFile) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers map more address space than the limit leaves";
#endif
  // RES_POS_REC is false, so a timestamp alone makes a full record. The frame file is three bytes,
  // one for each frame.
  write_file("tiny.hm",
             "RES_BUF_FRAMES 3\nRES_BUF_WIDTH 1\nRES_BUF_HEIGHT 1\nRES_POS_REC false\n"
             "RES_END_HEADER\nRES_BIN_IM_FILENAME tiny.qzi\nIM 1\nIM 2\nIM 3\n");
  write_file("tiny.qzi", "\x07\x08\x09");
  // Declared outside the block so that the result can be checked after the limit is lifted; the
  // checks and their messages need memory too.
  bool read = false;
  {
    // 32 MiB is ample for three frames of one byte, but not for records by the million. The limit
    // ends with the block.
    address_space_limit limit(32u << 20);
    ASSERT_TRUE(limit.ok());
    read = read_hm("tiny.hm");
  }
  ASSERT_TRUE(read);
  EXPECT_FALSE(log_.has(wxLOG_Error, "Only sufficient memory"));
  ASSERT_EQ(frame_store->images.size(), 3u);
  EXPECT_EQ(frame_pixels(0), "\x07");
  EXPECT_EQ(frame_pixels(2), "\x09");
}

// A line that cannot be read is quoted with its control characters escaped,
// so that a terminal or the batch log never acts on them.
TEST_F(native_file, AFailedLineIsQuotedWithItsControlsEscaped) {
  // The contour line fails because 5.5 has no second coordinate. The bytes after it are there to
  // be quoted: escape sequences as a terminal would act on, and a bell.
  write_recording("c", "RES_XSCALE 0.5\nCONT 0 1 1 5.5 \x1b]0;x\x07\x1b[2J\n");
  EXPECT_FALSE(read_hm("c.hm"));
  EXPECT_TRUE(log_.has(wxLOG_Error, "Failed when reading CONT 0 1 1 5.5 \\x1b]0;x\\x07\\x1b[2J (line"));
  // Each control byte is shown as four printable characters, a backslash, x and two hex digits.
  // These two checks look for the raw bytes in any message, not just in the one above.
  EXPECT_FALSE(log_.has_text("\x1b"));
  EXPECT_FALSE(log_.has_text("\x07"));
}

// A file name taken from a data file's line, or given for a save, is quoted
// in every message with its control characters escaped as a line is, so that
// neither the terminal nor the batch log acts on them.
TEST_F(native_file, FileNamesInMessagesHaveTheirControlsEscaped) {
  struct row {
    const char* name;       // the frame file named by the data file
    int frames;             // in the frame file on the disk; -1: none
    wxLogLevel level;
    std::string shown;      // the name as a message gives it
    const char* then;
  };
  // The data file announces 3 frames: no file and a file of 2 are errors, a file of 4 is a
  // warning. In the third name the bytes C2 9B are the UTF-8 form of the control U+009B, shown as
  // \x9b. Its literal is split because a hex escape would otherwise take the digit 1 as well.
  const row rows[] = {
      {"gone\x1b[2J.qzi", -1, wxLOG_Error, "gone\\x1b[2J.qzi", "\" does not exist."},
      {"short\x07.qzi", 2, wxLOG_Error, "short\\x07.qzi", "\" is shorter than announced"},
      {"long\xc2\x9b" "1m.qzi", 4, wxLOG_Warning, "long\\x9b1m.qzi", "\" is longer than announced"},
      {"plain.qzi", 4, wxLOG_Warning, "plain.qzi", "\" is longer than announced"},
  };
  // Any byte a terminal acts on, but the line ends the messages have.
  const auto raw_control = [](const std::string& text) {
    // Three kinds are caught: bytes below 0x20 other than the newline, the byte 0x7f, and 0xC2
    // followed by a byte under 0xA0, which is how UTF-8 writes U+0080 to U+009F. An accented
    // letter such as C3 A8 passes.
    for (size_t i = 0; i < text.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(text[i]);
      if ((c < 0x20 && c != '\n') || c == 0x7f) return true;
      if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xa0) return true;
    }
    return false;
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.shown);
    if (r.frames >= 0) write_file(r.name, frame_bytes(r.frames, 5, 4));
    write_file("n.hm", std::string(kHeader3) + "RES_BIN_IM_FILENAME " + r.name + "\n" + kRecords3);
    log_.clear();
    // The result is not checked, since rows with a longer frame file load and the others fail;
    // this test is about the messages.
    read_hm("n.hm");
    EXPECT_TRUE(log_.has(r.level, "The frame file \"" + spath(r.shown) + r.then));
    for (const auto& record : log_.records()) EXPECT_FALSE(raw_control(record.text)) << record.text;
    clear_data();
    base_res_t::make_pending_writes_happen();
  }

  // A save into a folder that is not there names its target the same way.
  write_recording("a", "");
  ASSERT_TRUE(read_hm("a.hm"));
  log_.clear();
  // The folder does not exist, so the save fails before it can write. The message names the target
  // twice, and both must be escaped.
  EXPECT_FALSE(save_native_file_as(path("no\x1b]0;x\x07" "dir/out.hm"), false));
  const std::string shown = spath("no\\x1b]0;x\\x07dir/out.hm");
  EXPECT_TRUE(log_.has(wxLOG_Error, "Cannot create a file in the folder of \"" + shown + "\": No such file or "
                                    "directory.\n\"" + shown + "\" was left as it was."));
  for (const auto& record : log_.records()) EXPECT_FALSE(raw_control(record.text)) << record.text;
}

TEST_F(native_file, FailedReadWithdrawsEverythingButFiducials) {
  // The name of the data that was open before; a failed read must leave it standing and not put
  // a.hm in its place.
  t().RES_ASCII_FILENAME->write(wxFileName(path("before.hm")));
  marks().add_landmark({1, 1, 1}, "Fiducial 1", LM_FIDUCIAL);
  // One line of each kind comes before the contour line with the lone 5.5, so that scale,
  // landmarks, contours, curve and plane have been read by the time the read fails. Each is then
  // checked to be gone.
  write_recording("a",
                  "RES_XSCALE 0.5\nLANDMARK 1 2 3 A\nFIDUCIAL 4 5 6 Fiducial 2\n"
                  "CONT 0 1 1 1 1\nCURVE 1 0 Rim\nRESLICE 1 1 2 3\nCONT 0 1 1 5.5\n");
  EXPECT_FALSE(read_hm("a.hm"));
  EXPECT_TRUE(log_.has(wxLOG_Error, "Failed when reading CONT 0 1 1 5.5"));
  EXPECT_EQ(t().RES_ASCII_FILENAME->read().GetFullPath(), path("before.hm"));
  // Back at the built-in value, not the 0.5 read from the file.
  EXPECT_DOUBLE_EQ(t().RES_XSCALE->read(), 0.01);
  EXPECT_EQ(t().RES_BUF_FRAMES->read(), 0);
  EXPECT_TRUE(frame_store->images.empty());
  EXPECT_TRUE(object(0).frames.empty());
  EXPECT_EQ(t().RES_CURVE->read()->size(), 0u);
  EXPECT_FALSE(t().RESLICE->read()[1].defined);
  ASSERT_EQ(marks().size(), 2u);  // the fiducials, the file's own included
  EXPECT_EQ(marks()[1].name, "Fiducial 2");
}

// ---- text of the file ------------------------------------------------------

TEST_F(native_file, LineEndsAndEncodingsAllRead) {
  // The name in UTF-8. The literal is broken before its last letter because e is a hex digit and
  // would be read as part of the escape before it.
  const std::string body =
      "OBJECT 2 1 1 2 3 0.5 Cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
      "e\n";
  // The same name with one byte for each accented letter. Those bytes are not valid UTF-8, so the
  // text has to be read as Latin-1.
  const std::string latin1 =
      "OBJECT 2 1 1 2 3 0.5 Cr\xE8me br\xFBl\xE9"
      "e\n";
  std::string lf = std::string(kHeader3) + "RES_BIN_IM_FILENAME f.qzi\n" + kRecords3;
  write_file("f.qzi", frame_bytes(3, 5, 4));
  // Replaces each newline by the given end, which makes the CR LF and the lone CR files from one
  // text.
  auto with_ends = [](std::string s, const std::string& end) {
    std::string out;
    for (char c : s) out += c == '\n' ? end : std::string(1, c);
    return out;
  };
  std::wstring wide = wxString::FromUTF8(lf + body).ToStdWstring();
  std::string utf16 = "\xFF\xFE";
  // Low byte first, to match the mark FF FE at the start. Two bytes per character are enough
  // because the text has none above U+FFFF.
  for (wchar_t c : wide)
    utf16 += std::string{static_cast<char>(c & 0xff), static_cast<char>(c >> 8)};
  const std::pair<const char*, std::string> files[] = {
      {"lf", lf + body},
      {"crlf", with_ends(lf + body, "\r\n")},
      {"cr", with_ends(lf + body, "\r")},
      {"bom", "\xEF\xBB\xBF" + lf + body},
      {"latin1", lf + latin1},
      {"utf16", utf16},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.first);
    write_file("t.hm", f.second);
    ASSERT_TRUE(read_hm("t.hm"));
    EXPECT_EQ(frame_store->images.size(), 3u);
    // The expected name is the same for each file, so a wrong guess at the encoding shows as a
    // different name even where the frames load.
    EXPECT_EQ(object(2).name, wxString::FromUTF8("Cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
                                                 "e"));
    clear_data();
    base_res_t::make_pending_writes_happen();
  }
}

TEST_F(native_file, SavedFileHasItsLinesInTheFixedOrder) {
  write_recording("a", "CONT 0 1 1 1 1\nLANDMARK 1 2 3 A\n");
  ASSERT_TRUE(read_hm("a.hm"));
  // The comment is added through the pointer that read() returns, straight into the stored list;
  // it is expected as the first line of the saved file.
  t().RES_COMMENT->read()->push_back("note");
  // The name has no extension: the data file becomes b.hm and its frame file b.qzi.
  ASSERT_TRUE(save_native_file_as(path("b"), false));
  const std::string text = read_file("b.hm");
  EXPECT_EQ(text.find('\r'), std::string::npos);
  const std::string head =
      "# note\nRES_BUF_FRAMES 3\nRES_BUF_WIDTH 5\nRES_BUF_HEIGHT 4\nRES_POS_REC true\n"
      "RES_BUF_RF false\nRES_BUF_DICOM false\nRES_END_HEADER\nRES_VERSION 7.27\n";
  EXPECT_EQ(text.substr(0, head.size()), head);
  // Where each key starts. The newline in front of a key makes it match at the start of a line and
  // not within one.
  std::vector<size_t> at;
  for (const char* key :
       {"\nRES_THICKNESS_OUTLIER_REJECT ", "\nRES_BIN_IM_FILENAME b.qzi\n", "\nIM 1 ",
        "\nLANDMARK ", "\nRESLICE 0 ", "\nVOLUME 0 ", "\nOBJECT 0 ", "\nCONT 0 1 1 1.00 1.00\n"})
    at.push_back(text.find(key));
  // Checked apart from the order, because a missing key gives npos, the largest value, and at the
  // end of the list it would still count as sorted.
  for (size_t i = 0; i < at.size(); ++i) EXPECT_NE(at[i], std::string::npos) << i;
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end()));
  // The contour line is the last in the file: the text ends where this line does. Its coordinates
  // are written with two decimals.
  EXPECT_EQ(text.size(), at.back() + std::string("\nCONT 0 1 1 1.00 1.00\n").size());
  EXPECT_EQ(read_file("b.qzi"), frame_bytes(3, 5, 4));
  EXPECT_EQ(t().RES_ASCII_FILENAME->read().GetFullPath(), path("b.hm"));
  wxString changed;
  // After a save as, nothing counts as changed any more, and the current file name above is that
  // of the copy.
  EXPECT_FALSE(base_res_t::describe_changed_groups(3, changed)) << changed;
  EXPECT_EQ(ui_.progress_shown.back(), "File Save|Currently saving frame 0 of 3.\n");
}

TEST_F(native_file, SaveRewritesFramesOnlyUnderANewName) {
  write_recording("a", "");
  ASSERT_TRUE(read_hm("a.hm"));
  // Taking the frame file away shows whether the save writes it: saving under the same name leaves
  // it missing, so the frames were not touched. This matters for long recordings, where the data
  // file is small beside its frames.
  std::filesystem::remove(dir_ / "a.qzi");
  ASSERT_TRUE(try_write_native_file(path("a.hm")));
  EXPECT_FALSE(exists("a.qzi"));
  // A new name makes the frames be written again from memory. The extension given is kept, and the
  // frame file's name is formed from it: c.dat and c.dati.
  ASSERT_TRUE(save_native_file_as(path("c.dat"), false));
  EXPECT_EQ(read_file("c.dati"), frame_bytes(3, 5, 4));
  EXPECT_NE(read_file("c.dat").find("\nRES_BIN_IM_FILENAME c.dati\n"), std::string::npos);
}

// ---- saving never destroys the only good copy --------------------------------

TEST_F(native_file, FailedSaveLeavesTheOldFilesAsTheyWere) {
  write_recording("a", "");
  ASSERT_TRUE(read_hm("a.hm"));
  write_file("old.hm", "old text");
  write_file("old.qzi", "old frames");
  // The frame count still says 3 while two images are left, so the save fails after it has begun
  // to write frames.
  frame_store->images.pop_back();  // the last frame can no longer be written
  // An edit that has not been saved, so that the test can see below whether the failed save
  // wrongly marks it as saved.
  object(1).name = "Edited";
  t().OBJECT->write();
  ASSERT_TRUE(t().OBJECT->changed());

  EXPECT_FALSE(save_native_file_as(path("old.hm"), false));
  EXPECT_TRUE(log_.has(wxLOG_Error, "Failed to write binary data to binary file."));
  EXPECT_TRUE(log_.has_text("was left as it was"));
  // One message, naming the frame file, and no resource names.
  EXPECT_EQ(log_.count(wxLOG_Error), 1);
  EXPECT_TRUE(log_.has(wxLOG_Error, "\"" + path("old.qzi").ToStdString() + "\""));
  EXPECT_FALSE(log_.has_text("RES_BIN_IM_FILENAME"));
  EXPECT_EQ(read_file("old.hm"), "old text");
  EXPECT_EQ(read_file("old.qzi"), "old frames");
  // The full list of the folder, so a temporary file left by the failed save would be found as
  // well.
  EXPECT_EQ(files(), (std::vector<std::string>{"a.hm", "a.qzi", "old.hm", "old.qzi"}));
  EXPECT_EQ(t().RES_ASCII_FILENAME->read().GetFullPath(), path("a.hm"));
  EXPECT_EQ(t().RES_BIN_IM_FILENAME->read(), "a.qzi");
  // The edit must still count as changed, or the user would not be told of it on closing; likewise
  // the names of the open files above still point to a.hm.
  EXPECT_TRUE(t().OBJECT->changed());
}

TEST_F(native_file, FullDiskLeavesTheOldFilesAsTheyWere) {
  std::string records;
  for (int k = 0; k < 8; ++k) records += "IM " + std::to_string(k) + "\n";
  // Eight frames of 10,000 bytes make 80,000, well past the limit of 30,000 set below, so it is
  // the frame file that runs into it.
  write_file("big.hm",
             "RES_BUF_FRAMES 8\nRES_BUF_WIDTH 100\nRES_BUF_HEIGHT 100\nRES_END_HEADER\n"
             "RES_BIN_IM_FILENAME big.qzi\n" +
                 records);
  write_file("big.qzi", frame_bytes(8, 100, 100));
  ASSERT_TRUE(read_hm("big.hm"));
  write_file("old.hm", "old text");
  write_file("old.qzi", "old frames");

  // A file size limit stands in for a full disk: writes past it fail.
  bool saved_ok;
  {
    // The limit holds for the save alone and is lifted at the end of the block, before the folder
    // and the log are looked at.
    file_size_limit limit(30000);
    ASSERT_TRUE(limit.ok());
    saved_ok = save_native_file_as(path("old.hm"), false);
  }

  EXPECT_FALSE(saved_ok);
  EXPECT_EQ(read_file("old.hm"), "old text");
  EXPECT_EQ(read_file("old.qzi"), "old frames");
  EXPECT_EQ(files(), (std::vector<std::string>{"big.hm", "big.qzi", "old.hm", "old.qzi"}));
  // The reason is given once, naming the frame file, without resource names.
  ASSERT_EQ(log_.count(wxLOG_Error), 1);
  std::string text;
  for (const auto& r : log_.records())
    if (r.level == wxLOG_Error) text = r.text;
  const std::string reason = "Cannot write \"" + path("old.qzi").ToStdString() + "\"";
  EXPECT_NE(text.find(reason), std::string::npos) << text;
  // First and last occurrence are the same, so the reason is there exactly once.
  EXPECT_EQ(text.find(reason), text.rfind(reason)) << text;
  EXPECT_EQ(text.find("RES_BIN_IM_FILENAME"), std::string::npos) << text;
  EXPECT_NE(text.find("was left as it was"), std::string::npos) << text;
}

// ---- two saves at once ------------------------------------------------------

// Two threads wait here for each other.
class meeting {
 public:
  // The first to arrive waits and the second lets both go on. The waiter looks at the round and
  // not at the count, because the count is already back at 0 when it wakes: it came in round 0 and
  // leaves once the round is 1. That also makes the object usable again and guards against false
  // wakeups. A thread that comes alone waits for ever.
  void meet() {
    std::unique_lock<std::mutex> hold(lock_);
    const long round = round_;
    if (++arrived_ == 2) {
      arrived_ = 0;
      ++round_;
      met_.notify_all();
    } else {
      met_.wait(hold, [&] { return round_ != round; });
    }
  }

 private:
  std::mutex lock_;
  std::condition_variable met_;
  int arrived_ = 0;
  long round_ = 0;
};

// Holds each save at its comment lines until both saves are writing their
// data files.
struct comment_meeting {
  // Both are static because the write procedure is a static function with no object to find them
  // through. They must be set before the procedure is installed.
  static meeting* place;
  static base_res_t::write_proc_t original;
  static bool write(wxOutputStream& out, void* context) {
    // Meets before writing anything, then hands over to the procedure it replaced, so the saved
    // text is the same as without it.
    place->meet();
    return original(out, context);
  }
};
meeting* comment_meeting::place = nullptr;
base_res_t::write_proc_t comment_meeting::original = nullptr;

// Shows nothing and asks nothing, from any thread.
class quiet_ui : public data_io_ui {
 public:
  std::unique_ptr<data_progress> start_progress(const wxString&, const wxString&, int,
                                                unsigned) override {
    return std::make_unique<null_progress>();
  }
  bool ask_yes_no(const wxString&, const wxString&) override { return false; }
};

TEST_F(native_file, TwoSavesAtOnceEachPutTheirOwnFrameFileInPlace) {
  // Each save's frame file belongs to that save's batch: renamed by the save
  // that wrote the line naming it, never by the other one.
  write_recording("a", "CONT 0 1 1 1 1\nLANDMARK 1 2 3 A\n");
  ASSERT_TRUE(read_hm("a.hm"));
  // Declared before the scope that refers to it, so that it outlives its use.
  quiet_ui quiet;
  data_ui_scope ui(quiet);
  // Changing the frame file's name marks that line as changed, which is what makes a save write
  // the frames again. The pending write is carried out so that the mark is there before a save
  // looks at it.
  t().RES_BIN_IM_FILENAME->write_no_changeprocs("f.qzi");
  base_res_t::make_pending_writes_happen();
  ASSERT_TRUE(t().RES_BIN_IM_FILENAME->changed());

  // One save after the other, for reference.
  ASSERT_TRUE(try_write_native_file(path("ref.hm")));
  const std::string reference = read_file("ref.hm");
  ASSERT_EQ(read_file("f.qzi"), frame_bytes(3, 5, 4));
  // Removed so that the f.qzi found at the end can come from the two saves alone and not from the
  // one made for reference.
  std::filesystem::remove(dir_ / "f.qzi");

  // Both saves meet at their comment lines (so that both are writing) and
  // again when each starts its frame file (so that both have decided to
  // write one before either marks the line as saved).
  meeting at_comment, at_frame_file;
  std::mutex renames_lock;
  std::map<std::thread::id, std::multiset<std::string>> renamed;
  // The hook runs on the thread of the save that reached the step, so the thread's id tells whose
  // rename it is. It returns none each time, so no step is made to fail; it is here to hold the
  // saves and to take notes. The map is shared by both threads and needs the lock.
  set_save_fault_hook([&](save_step step, const wxString& target) {
    const std::string name = std::filesystem::path(target.ToStdString()).filename().string();
    if (step == save_step::create && name == "f.qzi") at_frame_file.meet();
    if (step == save_step::rename) {
      std::lock_guard<std::mutex> hold(renames_lock);
      renamed[std::this_thread::get_id()].insert(name);
    }
    return save_fault::none;
  });
  comment_meeting::place = &at_comment;
  // Kept before the replacement goes in, both for the procedure to call and to be put back at the
  // end.
  comment_meeting::original = t().RES_COMMENT->write_proc();
  t().RES_COMMENT->set_write_proc(&comment_meeting::write);
  // The save made for reference cleared the mark. Without setting it again neither save would
  // write a frame file, and the threads would not meet there.
  t().RES_BIN_IM_FILENAME->set_changed(true);

  bool saved[2] = {false, false};
  std::thread::id ids[2];
  // Each thread writes its own element of ids and saved, and these are read after both joins, so
  // they need no lock.
  std::thread first([&] {
    ids[0] = std::this_thread::get_id();
    saved[0] = try_write_native_file(path("b.hm"));
  });
  std::thread second([&] {
    ids[1] = std::this_thread::get_id();
    saved[1] = try_write_native_file(path("c.hm"));
  });
  first.join();
  second.join();
  // Put back before the test ends, because the procedure and the hook refer to local variables of
  // this test.
  t().RES_COMMENT->set_write_proc(comment_meeting::original);
  set_save_fault_hook(nullptr);

  EXPECT_TRUE(saved[0]);
  EXPECT_TRUE(saved[1]);
  // A multiset, so that a frame file renamed twice by one save and not at all by the other would
  // show.
  EXPECT_EQ(renamed[ids[0]], (std::multiset<std::string>{"b.hm", "f.qzi"}));
  EXPECT_EQ(renamed[ids[1]], (std::multiset<std::string>{"c.hm", "f.qzi"}));
  // Both data files name f.qzi and hold the same data, so each must equal the one written alone,
  // byte for byte.
  EXPECT_EQ(read_file("b.hm"), reference);
  EXPECT_EQ(read_file("c.hm"), reference);
  EXPECT_EQ(read_file("f.qzi"), frame_bytes(3, 5, 4));
}

// ---- frames from medical image files ---------------------------------------

class fake_source : public medical_source {
 public:
  std::vector<int32_t> numbers;
  wxString last_path;
  // Gives 3 x 2 pixels whose values tell frame and place: pixel 5 of frame 9 is 9 * 100 + 5 = 905.
  // The return value is the number of pixels. Path and frame number are noted for the test to look
  // at.
  int32_t read_frame(const wxString& path, int32_t, int32_t frame_number, uint16_t* raw,
                     uint8_t*) override {
    last_path = path;
    numbers.push_back(frame_number);
    for (int i = 0; i < 6; ++i) raw[i] = static_cast<uint16_t>(frame_number * 100 + i);
    return 6;
  }
  bool data_8bit() const override { return false; }
  bool data_16bit() const override { return true; }
  wxString source_type() const override { return "DICOM"; }
  wxString value_units() const override { return "HU"; }
  void file_rescale(double& s, double& i) const override { s = 1, i = -1024; }
  bool sort_frames() override { return false; }
  void reset_data_source() override {}
};

TEST_F(native_file, MedicalImageFramesComeThroughTheReaders) {
  std::filesystem::create_directories(dir_ / "series");
  write_file("m.hm",
             "RES_BUF_FRAMES 2\nRES_BUF_WIDTH 3\nRES_BUF_HEIGHT 2\nRES_BUF_DICOM true\n"
             "RES_DICOM_FRAME_LIST 7 9\nRES_END_HEADER\nRES_VERSION 7.27\n"
             "RES_BIN_IM_FILENAME series\nIM 0\nIM 0\n");
  // Without a source set the same file is refused with a message; after one is set it loads
  // unchanged.
  EXPECT_FALSE(read_hm("m.hm"));
  EXPECT_TRUE(log_.has(wxLOG_Error, "need the medical image readers"));

  fake_source source;
  set_medical_source(&source);
  ASSERT_TRUE(read_hm("m.hm"));
  // The frames are asked for by the numbers in RES_DICOM_FRAME_LIST, in that order, and not as 0
  // and 1.
  EXPECT_EQ(source.numbers, (std::vector<int32_t>{7, 9}));
  EXPECT_EQ(source.last_path, path("series"));
  ASSERT_EQ(frame_store->images.size(), 2u);
  EXPECT_EQ(frame_store->images[1]->raw[5], 905);

  // Saved elsewhere, the data file names the image folder with its path.
  std::filesystem::create_directories(dir_ / "elsewhere");
  // No frame file is written, since the images stay in their own folder. From the new place the
  // bare name "series" would lead nowhere, so the saved line gives the full path, and reading the
  // copy back proves that it works.
  ASSERT_TRUE(save_native_file_as(path("elsewhere/m.hm"), false));
  EXPECT_FALSE(exists("elsewhere/m.qzi"));
  const std::string text = read_file("elsewhere/m.hm");
  EXPECT_NE(text.find("RES_DICOM_FRAME_LIST 7 9\n"), std::string::npos);
  EXPECT_NE(text.find("RES_BIN_IM_FILENAME " + spath("series") + "\n"), std::string::npos);
  clear_data();
  base_res_t::make_pending_writes_happen();
  // Cleared so that the second read's numbers are compared on their own.
  source.numbers.clear();
  ASSERT_TRUE(read_hm("elsewhere/m.hm"));
  EXPECT_EQ(source.numbers, (std::vector<int32_t>{7, 9}));
}

// ---- files that are not regular files -------------------------------------

// Only a regular file (or a link to one) is opened for reading; a named pipe,
// a device, a folder or a missing file is refused with what it is, and the
// pipe is never waited on.
TEST(file_read, OnlyRegularFilesAreOpened) {
  // The process id in the name keeps runs at the same time out of each other's folder.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("nv_regular_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "data.bin") << "bytes";
  std::ofstream(dir / "empty.bin");
  std::filesystem::create_symlink(dir / "data.bin", dir / "link.bin");
  {
    // The inner block ends the pipe's guard before the folder is removed.
    fifo_guard pipe((dir / "pipe").string());
    ASSERT_TRUE(pipe.made());
    std::filesystem::create_symlink(dir / "pipe", dir / "pipe_link");
    // A refusal is compared with the start of the message, so some rows give just its first part.
    // The links show that what counts is the file at their end: one to a regular file opens, one
    // to a pipe is refused as a pipe.
    const struct {
      std::string path;
      const char* refusal;  // null: opened
    } cases[] = {
        {(dir / "data.bin").string(), nullptr},
        {(dir / "empty.bin").string(), nullptr},
        {(dir / "link.bin").string(), nullptr},
        {(dir / "missing.bin").string(), "there is no such file."},
        {dir.string(), "this is a folder, not a regular file; Norvelith reads data only from regular files."},
        {pipe.path(), "this is a named pipe (FIFO), not a regular file; Norvelith reads data only from regular files."},
        {(dir / "pipe_link").string(), "this is a named pipe (FIFO), not a regular file"},
        {"/dev/zero", "this is a character device, not a regular file"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.path);
      wxString why;
      const int fd = open_regular_file(c.path, &why);
      // An opened file returns a descriptor that the caller must close, and leaves why empty; this
      // holds for an empty file too.
      if (!c.refusal) {
        EXPECT_GE(fd, 0) << why;
        EXPECT_TRUE(why.empty());
        EXPECT_TRUE(not_regular_file(c.path).empty());
        if (fd >= 0) ::close(fd);
        continue;
      }
      EXPECT_EQ(fd, -1);
      EXPECT_EQ(why.find(c.refusal), 0u) << why;
      EXPECT_EQ(not_regular_file(c.path).find(c.refusal), 0u);
      // Reading the whole file must refuse for the same reason in the same words, so both ways of
      // reading keep to one rule.
      std::string bytes;
      wxString whole_why;
      EXPECT_FALSE(read_whole_file(c.path, bytes, &whole_why));
      EXPECT_EQ(whole_why, why);
    }
    EXPECT_FALSE(pipe.released()) << "an open waited on the pipe";
  }
  std::filesystem::remove_all(dir);
}

// A typed name is made absolute against the working folder of the moment,
// "." and ".." resolved by the text; a data file's name leads through links
// to the file at their end, and stays as it is where they lead nowhere.
TEST_F(native_file, TypedNamesAndLinksNameTheFileTheyLeadTo) {
  namespace fs = std::filesystem;
  const std::string work = spath("work");
  fs::create_directories(work + "/sub");
  // The working folder belongs to the whole process. It is put back before the first check, and
  // the results are gathered in a list for that reason.
  const wxString started_in = wxGetCwd();
  ASSERT_TRUE(wxSetWorkingDirectory(wxString(work)));
  const std::string top = dir_.string();
  // The cases include a slash at the end, which is dropped, a doubled slash, which becomes one,
  // and the empty name, which stays empty and does not turn into the working folder.
  const struct {
    std::string typed, full;
  } names[] = {
      {"a.hm", work + "/a.hm"},      {"./a.hm", work + "/a.hm"},   {"../a.hm", top + "/a.hm"},
      {"sub/../a.hm", work + "/a.hm"}, {".", work},                {"..", top},
      {"./", work},                  {"sub/", work + "/sub"},      {"sub//x.hm", work + "/sub/x.hm"},
      {"/", "/"},                    {"/x/./y/../z", "/x/z"},      {"", ""},
  };
  std::vector<std::string> got;
  for (const auto& n : names) got.push_back(absolute_name(wxString(n.typed)).ToStdString());
  wxSetWorkingDirectory(started_in);
  for (size_t k = 0; k < got.size(); ++k) EXPECT_EQ(got[k], names[k].full) << names[k].typed;

  write_recording("a", "");
  fs::create_directories(dir_ / "links");
  // A relative link is resolved from the folder it lies in: "../a.hm" in links leads to a.hm one
  // level up. The chain after it needs two steps, and the lost link keeps its own name.
  fs::create_symlink("../a.hm", dir_ / "links" / "a.hm");
  fs::create_symlink(dir_ / "links" / "a.hm", dir_ / "chain.hm");
  fs::create_symlink("nowhere.hm", dir_ / "links" / "lost.hm");
  const struct {
    std::string name, leads_to;
  } links[] = {
      {"a.hm", "a.hm"}, {"links/a.hm", "a.hm"}, {"chain.hm", "a.hm"}, {"links/lost.hm", "links/lost.hm"},
      {"missing.hm", "missing.hm"},
  };
  for (const auto& l : links) EXPECT_EQ(link_target(path(l.name)), path(l.leads_to)) << l.name;
}

// A named pipe or a device opened as a data file, or named as its frame
// file, is refused at once with a message that names it and says what it
// is; nothing is loaded.
TEST_F(native_file, APipeOrDeviceIsRefusedAtOnceNamingIt) {
  fifo_guard pipe(spath("p.hm"));
  fifo_guard frames(spath("f.qzi"));
  ASSERT_TRUE(pipe.made() && frames.made());
  // A regular data file whose header and records are in order; what is wrong is that the frame
  // file it names is a pipe.
  write_file("f.hm", std::string(kHeader3) + "RES_BIN_IM_FILENAME f.qzi\n" + kRecords3);
  const struct {
    wxString opened;
    std::string says;
  } cases[] = {
      {path("p.hm"), "Cannot read \"" + spath("p.hm") + "\": this is a named pipe (FIFO), not a regular file"},
      {"/dev/zero", "Cannot read \"/dev/zero\": this is a character device, not a regular file"},
      {path("f.hm"), "The frame file \"" + spath("f.qzi") + "\" cannot be read: this is a named pipe (FIFO)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.opened);
    log_.clear();
    EXPECT_FALSE(try_read_native_file(c.opened));
    EXPECT_TRUE(log_.has_text(c.says)) << (log_.records().empty() ? "" : log_.records().back().text);
    EXPECT_EQ(frame_store->images.size(), 0u);
  }
  EXPECT_FALSE(pipe.released() || frames.released()) << "the open waited on a pipe";
}

// ---- nv_tool ---------------------------------------------------------------

#ifdef NV_TOOL_PATH
struct tool_result {
  // The exit status of the tool, or -1 if it did not end by itself, for instance after a signal.
  int status;
  std::string err;
};

class native_tool : public native_file {
 protected:
  // Errors go to a file in the test's folder, which is read and then removed, so that a list of
  // the folder after the run shows what the tool itself left there.
  tool_result run(const std::string& in, const std::string& out) {
    const std::string err = spath("stderr.txt");
    const std::string cmd =
        std::string(NV_TOOL_PATH) + " roundtrip '" + in + "' '" + out + "' 2>'" + err + "'";
    const int rc = std::system(cmd.c_str());
    tool_result r{WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, read_file("stderr.txt")};
    std::filesystem::remove(err);
    return r;
  }
};

// The readers of TIFF, JPEG and JPEG 2000 and the fits open their libraries
// on first use: a run that needs none of them, here the usage, never loads
// them (nor libtiff's own dependencies).
TEST_F(native_tool, TheUsageLoadsNoCodecOrFitLibrary) {
  const std::string trace = spath("loader.txt");
  // LD_DEBUG=files makes the dynamic loader write each library it opens to standard error, as
  // lines with "file=" and the name.
  const std::string cmd = "LD_DEBUG=files " + std::string(NV_TOOL_PATH) + " >/dev/null 2>'" + trace + "'";
  ASSERT_NE(std::system(cmd.c_str()), -1);
  const std::string text = read_file("loader.txt");
  // Proves that the trace works. Without it, the checks below would pass on an empty text.
  ASSERT_NE(text.find("file=libwx_baseu"), std::string::npos) << "the loader's trace: " << text.substr(0, 300);
  for (const char* library : {"libtiff", "libjpeg", "libopenjp2", "libcminpack", "libwebp", "libLerc", "libjbig"})
    EXPECT_EQ(text.find(std::string("file=") + library), std::string::npos) << library;
}

// Round trip and convert of a named pipe end at once, refusing it by name:
// a tool run never waits for a writer.
TEST_F(native_tool, APipeIsRefusedAtOnce) {
  fifo_guard native(spath("p.hm"));
  fifo_guard image(spath("q.dcm"));
  ASSERT_TRUE(native.made() && image.made());
  const struct {
    std::string command;
    std::string in, out;
  } runs[] = {{"roundtrip", native.path(), spath("out.hm")}, {"convert", image.path(), spath("out.nii")}};
  for (const auto& r : runs) {
    SCOPED_TRACE(r.command);
    const std::string err = spath("stderr.txt");
    // timeout ends a run that hangs and then exits with 124, so waiting on the pipe is told apart
    // from a refusal, which has some other status that is not 0.
    const std::string cmd = "timeout 120 " + std::string(NV_TOOL_PATH) + " " + r.command + " '" + r.in + "' '" +
                            r.out + "' 2>'" + err + "'";
    const int rc = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(rc));
    EXPECT_NE(WEXITSTATUS(rc), 0);
    EXPECT_NE(WEXITSTATUS(rc), 124) << "the run waited on the pipe";
    const std::string said = read_file("stderr.txt");
    EXPECT_NE(said.find(r.in), std::string::npos) << said;
    EXPECT_NE(said.find("this is a named pipe (FIFO), not a regular file"), std::string::npos) << said;
    EXPECT_FALSE(exists("out.hm") || exists("out.nii"));
  }
  EXPECT_FALSE(native.released() || image.released()) << "a run waited on a pipe";
}

TEST_F(native_tool, RoundTripKeepsEveryValueAndThenNothingChanges) {
  // The numbers have more digits than are kept, one timestamp is the largest that 64 bits hold,
  // and one line ends in CR LF among lines that end in LF. Objects 0, 3 and 150 have contours, one
  // of them on two frames.
  write_file("a.hm",
             "# Recording of the left knee\n#\tsecond  comment\nRES_BUF_FRAMES 3\n"
             "RES_BUF_WIDTH 5\nRES_BUF_HEIGHT 4\nRES_POS_REC true\nRES_END_HEADER\n"
             "RES_VERSION 7.27\nRES_XSCALE 0.0123456789\nRES_BIN_IM_FILENAME a.qzi\n"
             "IM 100 1.23456789 -2 3 10 20 30\nIM 18446744073709551615 1.2 -2 3.1 10 20 30\r\n"
             "IM 300 1.2 -2 3.2 10 20 30\nLANDMARK 1.23456789 2 3 Alpha\n"
             "LANDMARK 2D 0.5 0.25 1 Flat\nLANDMARK SURF 150 1 2 3 0 3 4 Tip\n"
             "FIDUCIAL 4 5 6 Fiducial 1\n"
             "CURVE 150 1 1.123456789 2 3 0 0 1 4 5 6 0 1 0 Rim line\n"
             "RESLICE 0 300 200 0 0 1 1 2 3 0 1 0\nRESLICE 1 1.5 -2 0.25\n"
             "VOLUME 3 77 10 20 30 40 1 50 60 70\n"
             "OBJECT 0 1 255 0 0 0.75 0.2 0.3 0.4 Femur\nOBJECT 150 0 1 2 3 0.5 Patella\n"
             "CONT 0 0 1 1.234 5.678 9 10 11 12\nCONT 0 2 0 1 1 2 2\nCONT 3 1 1 5 5 6 6 7 5\n"
             "CONT 150 2 1 10.006 20 30 40\n");
  write_file("a.qzi", frame_bytes(3, 5, 4));
  std::filesystem::create_directories(dir_ / "one");
  std::filesystem::create_directories(dir_ / "two");

  // The first pass may round numbers and put lines in order; the second gets a file already in
  // that form and must give it back byte for byte. So repeated saving does not let values drift.
  tool_result first = run(spath("a.hm"), spath("one/a.hm"));
  ASSERT_EQ(first.status, 0) << first.err;
  tool_result second = run(spath("one/a.hm"), spath("two/a.hm"));
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(read_file("one/a.hm"), read_file("two/a.hm"));
  EXPECT_EQ(read_file("one/a.qzi"), frame_bytes(3, 5, 4));
  EXPECT_EQ(read_file("two/a.qzi"), frame_bytes(3, 5, 4));

  ASSERT_TRUE(read_hm("one/a.hm"));
  const std::vector<wxString>& comments = *t().RES_COMMENT->read();
  // The comment mark and the white space after it are removed, while the two blanks inside the
  // text stay.
  EXPECT_EQ(comments, (std::vector<wxString>{"Recording of the left knee", "second  comment"}));
  EXPECT_EQ(frame_pixels(1), frame_bytes(3, 5, 4).substr(20, 20));
  EXPECT_EQ(frame_store->timestamps, (std::vector<uint64_t>{100, UINT64_MAX, 300}));
  EXPECT_NEAR(frame_store->positions[0]->x, 1.23456789, 1e-6);
  EXPECT_FLOAT_EQ(frame_store->positions[2]->roll, 30.0f);
  EXPECT_NEAR(t().RES_XSCALE->read(), 0.0123456789, 1e-7);  // six significant digits

  ASSERT_EQ(marks().size(), 4u);
  // Kept to six significant digits, 1.23457, hence the tolerance of 1e-5; the curve point below is
  // held to 1e-8, as curves are written with more digits.
  EXPECT_NEAR(marks()[0].x, 1.23456789, 1e-5);
  EXPECT_EQ(marks()[1].kind, LM_2D);
  EXPECT_EQ(marks()[2].kind, LM_SURFACE);
  EXPECT_EQ(marks()[2].object, 150);
  // The normal is brought to length 1: (0, 3, 4) has length 5, so z becomes 4 / 5.
  EXPECT_DOUBLE_EQ(marks()[2].nz, 0.8);
  EXPECT_EQ(marks()[3].kind, LM_FIDUCIAL);

  const curve_set& curves = *t().RES_CURVE->read();
  ASSERT_EQ(curves.size(), 1u);
  EXPECT_NEAR(curves[0].points[0].x, 1.123456789, 1e-8);
  EXPECT_EQ(curves[0].name, "Rim line");

  const reslice_info* planes = t().RESLICE->read();
  EXPECT_EQ(planes[0].width, 300);
  EXPECT_DOUBLE_EQ(planes[0].centre.z, 3.0);
  EXPECT_DOUBLE_EQ(planes[1].centre.x, 1.5);
  const volume_object& row = t().RES_VOLUME->read()[3];
  EXPECT_EQ(row.data_value, 77);
  EXPECT_EQ(row.anisotropy, 70);

  EXPECT_EQ(object(0).name, "Femur");
  EXPECT_DOUBLE_EQ(object(0).anisotropy, 0.4);
  EXPECT_EQ(object(150).name, "Patella");
  EXPECT_EQ(object(150).capped, 0);
  ASSERT_EQ(object(150).frames.size(), 1u);
  // Contour points are kept to two decimals: 10.006 comes back as 10.01 and 5.678 as 5.68.
  EXPECT_NEAR(object(150).frames.front().contours[0].vertices[0].x, 10.01, 1e-9);
  EXPECT_NEAR(object(0).frames.front().contours[0].vertices[0].y, 5.68, 1e-9);
  EXPECT_EQ(object(0).frames.size(), 2u);
  EXPECT_EQ(object(3).frames.front().contours[0].vertices.size(), 3u);
}

TEST_F(native_tool, BadInputIsRefusedAndNothingIsWritten) {
  const std::string header2 =
      "RES_BUF_FRAMES 2\nRES_BUF_WIDTH 4\nRES_BUF_HEIGHT 3\n"
      "RES_POS_REC false\nRES_END_HEADER\n";
  const std::string body2 = "RES_BIN_IM_FILENAME in.qzi\nIM 1\nIM 2\n";
  const std::string frames2 = frame_bytes(2, 4, 3);
  const std::string header_placed =
      "RES_BUF_FRAMES 2\nRES_BUF_WIDTH 4\nRES_BUF_HEIGHT 3\nRES_POS_REC true\nRES_END_HEADER\n";
  std::string random, garbage;  // garbage: random bytes without NUL
  // A fixed seed, so that the bytes are the same on each run with the same C library.
  srand(7);
  for (int i = 0; i < 4000; ++i) random += static_cast<char>(rand() & 0xff);
  for (int i = 0; i < 4000; ++i) garbage += static_cast<char>(1 + rand() % 255);
  // Status 1 is a file that was refused, 3 one that could be read with something lost. In both
  // cases the tool must write nothing.
  struct bad_case {
    const char* what;
    std::string hm, qzi;
    int status;
    const char* message;
  };
  const bad_case cases[] = {
      {"truncated frame file", header2 + body2, frames2.substr(0, 20), 1,
       "is shorter than announced: it holds 20 bytes, but 2 frames of 4 x 3 pixels need 24 bytes"},
      {"missing frame file", header2 + body2, "", 1, "Error opening data file for reading in."},
      {"zero width", "RES_BUF_FRAMES 0\nRES_BUF_WIDTH 0\nRES_BUF_HEIGHT 3\nRES_END_HEADER\n", "", 1,
       "frames of 0 x 3 pixels; both must be at least 1"},
      {"negative width", "RES_BUF_FRAMES 0\nRES_BUF_WIDTH -5\nRES_BUF_HEIGHT 3\nRES_END_HEADER\n",
       "", 1, "frames of -5 x 3 pixels; both must be at least 1"},
      {"overflowing size",
       "RES_BUF_FRAMES 1\nRES_BUF_WIDTH 70000\nRES_BUF_HEIGHT 70000\nRES_END_HEADER\n", "", 1,
       "more than the 2147483647 pixels a frame can hold"},
      {"negative count", "RES_BUF_FRAMES -2\nRES_BUF_WIDTH 4\nRES_BUF_HEIGHT 3\nRES_END_HEADER\n",
       "", 1, "negative frame count (-2)"},
      {"huge count, tiny file",
       "RES_BUF_FRAMES 2000000000\nRES_BUF_WIDTH 4\nRES_BUF_HEIGHT 3\nRES_END_HEADER\n" + body2,
       frames2, 1, "but 2000000000 frames of 4 x 3 pixels need 24000000000 bytes"},
      {"object -1", header2 + body2 + "CONT -1 0 1 1 1\n", frames2, 1,
       "Object number -1 in CONT line is not one of 0 to 199"},
      {"object 5000", header2 + body2 + "CONT 5000 0 1 1 1\n", frames2, 3,
       "Ignoring objects greater than 199 in CONT line"},
      {"not a number", "RES_BUF_FRAMES 0\nRES_BUF_WIDTH abc\nRES_BUF_HEIGHT 3\nRES_END_HEADER\n",
       "", 1, "Failed when reading RES_BUF_WIDTH abc"},
      {"not a number in the body", header2 + body2 + "RES_XSCALE 1,5\n", frames2, 1,
       "Failed when reading RES_XSCALE 1,5"},
      {"RF data",
       "RES_BUF_FRAMES 0\nRES_BUF_RF true\nRES_BUF_WIDTH 4\nRES_BUF_HEIGHT 3\n"
       "RES_END_HEADER\n",
       "", 1, "Norvelith can't load RF data, try Halmondo instead."},
      {"random bytes", random, "", 1, "is not a Norvelith data file: it holds binary data"},
      {"random text", garbage, "", 1, "has no RES_END_HEADER line"},
      {"empty file", "", "", 1, "has no RES_END_HEADER line"},
      {"records without frames", header2 + "IM 1\nIM 2\nIM 3\n", "", 1,
       "The file announces 2 frames but 0 frame images were loaded"},
      {"fewer records", header2 + "RES_BIN_IM_FILENAME in.qzi\nIM 1\n", frames2, 1,
       "There are fewer frame details in the .hm file than loaded image data."},
      {"more records", header2 + body2 + "IM 3\n", frames2, 3,
       "Discarding details for frames 2 to 3."},
      {"more records, the first surplus named", header2 + body2 + "IM 3\nIM 4\n", frames2, 3,
       "(2 incomplete frame records, the first at line 9)"},
      // A frame record that lacks a number, or holds a word, is named by its line.
      {"record short of numbers", header_placed + "RES_BIN_IM_FILENAME in.qzi\nIM 1 0 0 0 0 0 0\nIM 2 0 0\n",
       frames2, 3, "(1 incomplete frame records, the first at line 8)"},
      {"record short of numbers, its message", header_placed + "RES_BIN_IM_FILENAME in.qzi\nIM 1 0 0 0 0 0 0\nIM 2 0 0\n",
       frames2, 3, "Not enough numbers reading position information in image IM line (line 8)"},
      {"a word in a record", header_placed + "RES_BIN_IM_FILENAME in.qzi\nIM 1 0 0 x 0 0 0\nIM 2 0 0 0 0 0 0\n",
       frames2, 3, "(1 incomplete frame records, the first at line 7)"},
      {"a lost record after a skipped line", header_placed + "RES_BIN_IM_FILENAME in.qzi\nLANDMRK 1\nIM 1 0 0 0 0 0 0\nIM 2 0 0 0 0\n",
       frames2, 3, "(1 lines skipped, the first at line 7; 1 incomplete frame records, the first at line 9)"},
      {"two frame files", header2 + body2 + "RES_BIN_IM_FILENAME in.qzi\n", frames2, 1,
       "a data file names one frame file only"},
      {"timestamp past 64 bits", header2 + "RES_BIN_IM_FILENAME in.qzi\nIM 1\nIM 18446744073709551616\n",
       frames2, 1, "Problem reading timestamp in image IM line (line 8)"},
      {"longer frame file", header2 + body2, frames2 + "xy", 3,
       "is longer than announced: it holds 26 bytes, but 2 frames of 4 x 3 pixels need 24"},
      // Lines that are not kept: counted, with the first one's number.
      {"misspelt keyword", header2 + body2 + "LANDMRK 1 2 3 Tip\n", frames2, 3,
       "1 lines skipped, the first at line 9)"},
      {"header keyword after the header end", header2 + body2 + "\nRES_BUF_WIDTH 9\n", frames2, 3,
       "1 lines skipped, the first at line 10)"},
      {"body keyword in the header", "RES_XSCALE 0.5\n" + header2 + body2, frames2, 3,
       "1 lines skipped, the first at line 1)"},
      {"a word among the vertices", header2 + body2 + "CONT 0 0 1 1 1 2 2 x 5 5\n", frames2, 3,
       "1 lines skipped, the first at line 9)"},
      {"several", header2 + body2 + "IM2 3\n \t\nLANDMRK 1\nCONT 300 0 1 1 1\n", frames2, 3,
       "3 lines skipped, the first at line 9)"},
  };
  for (const bad_case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts with an empty folder, so that files of the case before cannot stand in for
    // missing ones.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    write_file("in.hm", c.hm);
    // An empty text means no frame file at all, not one of length 0.
    if (!c.qzi.empty()) write_file("in.qzi", c.qzi);
    const std::vector<std::string> before = files();
    tool_result r = run(spath("in.hm"), spath("out.hm"));
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // Lines are counted from 1, so a 0 would mean that a loss was reported without its place
    // having been noted.
    EXPECT_EQ(r.err.find("at line 0"), std::string::npos) << r.err;
    // Neither the data file, its frame file nor a temporary one may appear, also when the input
    // could be read in part.
    EXPECT_EQ(files(), before);
  }
  tool_result missing = run(spath("nothing.hm"), spath("out.hm"));
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("Error opening file for reading in."), std::string::npos);
  EXPECT_NE(missing.err.find("nothing.hm"), std::string::npos);
}
#endif

}  // namespace
