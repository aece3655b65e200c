// The keyword lines of the native data file, one line at a time: what each
// reads, what it refuses (and that a refused line changes nothing), and the
// exact text each writes.
#include <wx/init.h>

#include <algorithm>
#include <climits>
#include <map>
#include <random>
#include <sstream>

#include "data/curves.h"
#include "data/dynabuf.h"
#include "data/landmarks.h"
#include "data/reslice_info.h"
#include "native_test_support.h"

namespace {

// The toolkit's base is set up once for the whole test program.
class wx_environment : public ::testing::Environment {
 public:
  // Googletest sets up global environments before the first test and tears them down after the
  // last, so the toolkit is ready before a fixture touches strings, logs or colours.
  void SetUp() override { wxInitialize(); }
  // Matches the single wxInitialize call above; the library counts these calls, so the two have to
  // stay paired.
  void TearDown() override { wxUninitialize(); }
};
::testing::Environment* const wx_env = ::testing::AddGlobalTestEnvironment(new wx_environment);

// A line to parse and its expected outcome. ok and message are independent: false with a message
// is a refusal, while true with a message is a line that was accepted but had some or all of its
// content ignored.
struct line_case {
  const char* line;
  bool ok;
  const char* message;  // expected in the log; "" for none
};

// Fixture for the tests below. expect_line resets the log but not the tables a line writes to, so
// consecutive cases build on each other unless the calling loop resets the object or row first.
class native_lines : public native_test {
 protected:
  // Runs one line through body_line and checks its result and its log text. An empty message means
  // the log is not examined; it does not demand that the log be empty.
  void expect_line(const line_case& c) {
    SCOPED_TRACE(c.line);
    // Without this, a message left by an earlier line could satisfy the check for this one.
    log_.clear();
    EXPECT_EQ(body_line(c.line), c.ok);
    if (*c.message) {
      EXPECT_TRUE(log_.has_text(c.message)) << "log lacks: " << c.message;
    }
  }
};

// ---- CONT ------------------------------------------------------------------

TEST_F(native_lines, ContourLinesTakeVerticesOrChangeNothing) {
  // Vertices are read in pairs. A word that is not a number ends the list where an x is due, as
  // "end" does after 1 2 3 4, but refuses the line where a y is due, as in "5.5 y". The closed
  // word is a flag: the 7 in "CONT 0 3 7 1e1 -2.5" counts as true, and the one vertex is (10,
  // -2.5).
  struct contour_case {
    line_case line;
    // When this is 0 the loop stops after the count, so the vertices and closed values of such a
    // case are not compared.
    int entries;   // frame entries of object 0 afterwards
    int vertices;  // vertices of its first contour, when there is one
    bool closed;
  };
  // clang-format off
  const contour_case cases[] = {
      {{"CONT 0 3 1", true, ""}, 1, 0, true},
      {{"CONT 0 3 0 1 2 3 4 end", true, ""}, 1, 2, false},
      {{"CONT 0 3 7 1e1 -2.5", true, ""}, 1, 1, true},
      {{"CONT 0 3 1 5.5", false, "Problem reading vertex in CONT line"}, 0, 0, false},
      {{"CONT 0 3 1 5.5 y", false, "Problem reading vertex in CONT line"}, 0, 0, false},
      {{"CONT 200 3 1 1 1 2 2", true, "Ignoring objects greater than 199 in CONT line"}, 0, 0, false},
      {{"CONT 5000 3 1 1 1 2 2", true, "Ignoring objects greater than 199 in CONT line"}, 0, 0, false},
      {{"CONT -1 3 1 1 2", false, "Object number -1 in CONT line"}, 0, 0, false},
      {{"CONT x 3 1", false, "Problem reading object number in CONT line"}, 0, 0, false},
      {{"CONT 99999999999 3 1", false, "Problem reading object number in CONT line"}, 0, 0, false},
      {{"CONT 0 y 1", false, "Problem reading frame number in CONT line"}, 0, 0, false},
      {{"CONT 0 -2 1", false, "Frame number -2 in CONT line is negative"}, 0, 0, false},
      {{"CONT 0 3 z", false, "Problem reading contour closed status in CONT line"}, 0, 0, false},
      // A vertex that is not a finite number drops the whole line.
      {{"CONT 0 3 1 1 1 nan 2 3 3", true, "a vertex coordinate is not a finite number"}, 0, 0, false},
      {{"CONT 0 3 1 1 1 2 inf 3 3", true, "a vertex coordinate is not a finite number"}, 0, 0, false},
      {{"CONT 0 3 1 -Infinity 1", true, "a vertex coordinate is not a finite number"}, 0, 0, false},
  };
  // clang-format on
  for (const contour_case& c : cases) {
    // Starting empty means that whatever is found afterwards came from this line alone, and that a
    // refused line must leave zero entries.
    object(0).reset();
    expect_line(c.line);
    // Fatal on a mismatch, because front() below needs at least one entry.
    ASSERT_EQ(static_cast<int>(object(0).frames.size()), c.entries) << c.line.line;
    if (c.entries == 0) continue;
    const frame_contours_t& e = object(0).frames.front();
    EXPECT_EQ(e.frame, 3);
    ASSERT_EQ(e.contours.size(), 1u);
    EXPECT_EQ(static_cast<int>(e.contours[0].vertices.size()), c.vertices) << c.line.line;
    EXPECT_EQ(e.contours[0].closed, c.closed) << c.line.line;
  }
  // The last table case was dropped after a reset, so object 0 is empty again and this line
  // supplies its first contour. The words 1 2 3 4 pair up as (1, 2) and (3, 4), which the checks
  // on the second vertex confirm.
  EXPECT_TRUE(body_line("CONT 0 3 0 1 2 3 4 end"));
  const contour_t& last = object(0).frames.front().contours.front();
  EXPECT_DOUBLE_EQ(last.vertices[1].x, 3.0);
  EXPECT_DOUBLE_EQ(last.vertices[1].y, 4.0);
  // Objects 200, 5000 and -1 in the table must not have been clamped or wrapped onto a valid
  // object. Object 0 is left out since it holds the contour just read.
  for (int k = 1; k < NUM_OBJECTS; ++k) EXPECT_TRUE(object(k).frames.empty()) << k;
}

// The table above starts each case from an empty object; here the frame already has an entry, so
// the refused line must neither append a half-read contour nor remove the entry it would have
// joined.
TEST_F(native_lines, FailedContourLineKeepsTheContoursBeforeIt) {
  ASSERT_TRUE(body_line("CONT 0 3 1 1 1"));
  EXPECT_FALSE(body_line("CONT 0 3 1 5.5"));
  ASSERT_EQ(object(0).frames.size(), 1u);
  EXPECT_EQ(object(0).frames.front().contours.size(), 1u);
}

TEST_F(native_lines, ContoursOfOneObjectGatherInFrameOrder) {
  // Frames arrive as 5, 2, 5, 9. The 2 has to be placed before an existing entry, the second 5 has
  // to join the first, and the contour on frame 9 has no vertices yet still gives its frame an
  // entry.
  for (const char* line : {"CONT 2 5 1 1 1", "CONT 2 2 1 2 2", "CONT 2 5 0 3 3", "CONT 2 9 1"})
    ASSERT_TRUE(body_line(line));
  std::vector<int32_t> frames;
  for (const frame_contours_t& e : object(2).frames) frames.push_back(e.frame);
  EXPECT_EQ(frames, (std::vector<int32_t>{2, 5, 9}));
  EXPECT_EQ(object(2).find_frame(5)->contours.size(), 2u);
  // Adding contours from lines leaves the entry's area at -1.0, even with two contours in place.
  EXPECT_EQ(object(2).find_frame(5)->area, -1.0);
}

// Lines in any order are placed as the same lines in order would be: frames
// ascending, each frame's contours in the order of their lines, and a
// landmark line for a name already read moving that landmark.
TEST_F(native_lines, ShuffledLinesReadAsTheSameLinesInOrder) {
  // 240 contour lines and 60 landmark lines. Each contour's x encodes where it belongs: object 2,
  // frame step 7, k 1 gives "CONT 2 21 1 2071 0". The largest frame part is 391, below 1000, so no
  // two contours share an x.
  std::vector<std::string> lines;
  for (int object = 0; object < 3; ++object)
    for (int frame = 0; frame < 40; ++frame)
      for (int k = 0; k < 2; ++k)
        lines.push_back("CONT " + std::to_string(object) + " " + std::to_string(frame * 3) +
                        " 1 " + std::to_string(object * 1000 + frame * 10 + k) + " 0");
  // Sixty lines share twenty names: 5, 25 and 45 all name "Mark 5". Since x is the line's own
  // number, the final x tells which of the three was read last.
  for (int i = 0; i < 60; ++i)
    lines.push_back("LANDMARK " + std::to_string(i) + " 0 0 Mark " + std::to_string(i % 20));
  // The seed is fixed so a failure repeats, but the order std::shuffle makes from it may differ
  // between standard libraries. That is why the expected values are computed from the shuffled
  // list instead of being written out.
  std::mt19937 random(7);
  std::shuffle(lines.begin(), lines.end(), random);
  // Contour lines need a frame count in their own file's header, and a count of 0 is enough here
  // although the contours go up to frame 117.
  std::string text = "RES_BUF_FRAMES 0\nRES_BUF_WIDTH 4\nRES_BUF_HEIGHT 4\nRES_END_HEADER\n";
  // What the lines should give, worked out from the shuffled list itself.
  std::map<int, std::map<int, std::vector<int>>> contours;  // object, frame: first x of each
  // Names in order of first appearance, while mark_x keeps the x of the last appearance: a later
  // line moves a landmark without changing its place in the list.
  std::vector<std::string> mark_order;
  std::map<std::string, int> mark_x;
  for (const std::string& line : lines) {
    text += line + "\n";
    std::istringstream words(line);
    std::string keyword;
    words >> keyword;
    if (keyword == "CONT") {
      int object, frame, closed, x;
      words >> object >> frame >> closed >> x;
      contours[object][frame].push_back(x);
    } else {
      int x, y, z;
      std::string mark, number;
      words >> x >> y >> z >> mark >> number;
      const std::string name = mark + " " + number;
      // The lookup must come before the assignment below, because operator[] inserts the name and
      // it would then look as if it had been seen already.
      if (!mark_x.count(name)) mark_order.push_back(name);
      mark_x[name] = x;
    }
  }
  write_file("shuffled.hm", text);
  ASSERT_TRUE(read_hm("shuffled.hm"));
  for (int object = 0; object < 3; ++object) {
    SCOPED_TRACE(object);
    std::map<int, std::vector<int>> got;
    std::vector<int> frames;
    // The loop variable named object hides the fixture's accessor of the same name, hence this->.
    for (const frame_contours_t& e : this->object(object).frames) {
      frames.push_back(e.frame);
      // The cast loses nothing, as the x values are small whole numbers that a double holds
      // exactly.
      for (const contour_t& c : e.contours) got[e.frame].push_back(static_cast<int>(c.vertices[0].x));
    }
    EXPECT_TRUE(std::is_sorted(frames.begin(), frames.end()));
    // got merges entries with equal frame numbers, and is_sorted accepts equal neighbours, so this
    // count is what catches a frame split over two entries.
    EXPECT_EQ(frames.size(), 40u);
    EXPECT_EQ(got, contours[object]);
  }
  // Fatal, so that the loop below cannot index past the end of the landmarks.
  ASSERT_EQ(marks().size(), mark_order.size());
  for (size_t i = 0; i < mark_order.size(); ++i) {
    EXPECT_EQ(marks()[i].name, mark_order[i]);
    EXPECT_DOUBLE_EQ(marks()[i].x, mark_x[mark_order[i]]);
  }
}

TEST_F(native_lines, ContourAndFrameLinesNeedTheFrameCountOfTheirOwnFile) {
  // A frame count written earlier, outside any file, does not stand in for
  // the header line the file lacks.
  t().RES_BUF_FRAMES->write_no_changeprocs(4);
  // Both kinds of line are refused with an error naming the absent header line, although the value
  // 4 written above would make room for the frame.
  for (const char* line : {"CONT 0 1 1 2 2", "IM 5"}) {
    log_.clear();
    EXPECT_FALSE(base_res_t::parse_no_changeprocs(line, RES_CLASS_DATA_BODY)) << line;
    EXPECT_TRUE(log_.has(wxLOG_Error, "Header of data file does not contain RES_BUF_FRAMES line"))
        << line;
  }
  // The refusal comes before anything is stored: no contour entry and no timestamp.
  EXPECT_TRUE(object(0).frames.empty());
  EXPECT_TRUE(frame_store->timestamps.empty());
}

// ---- OBJECT ----------------------------------------------------------------

TEST_F(native_lines, ObjectLinesSetPropertiesAndNames) {
  // Up to three material numbers may stand between the alpha value and the name. They are accepted
  // together or not at all: in "1.0 0.2 1.5 Liver" the 1.5 is outside 0 to 1, so the 0.2 goes back
  // too and the name becomes "0.2 1.5 Liver". A lone last word is taken as the name even when it
  // is a number, as with "0.2".
  struct object_case {
    line_case line;
    // Colour words keep their low 8 bits: 300 becomes 300 - 256 = 44, and -1 becomes 255.
    uint8_t r, g, b;
    double opacity, roughness, metallic, anisotropy;
    // The type word is a flag, so 7 is stored as 1.
    int capped;
    // Runs of spaces collapse to one and trailing spaces go. A line without a name leaves the
    // default, "Object 4".
    const char* name;
  };
  // clang-format off
  const object_case cases[] = {
      {{"OBJECT 4 0 300 -1 20 0.5 Left kidney", true, ""},
       44, 255, 20, 0.5, 0.4, 0, 0, 0, "Left kidney"},
      {{"OBJECT 4 1 10 20 30 1.0 0.2 0.3 Left  kidney", true, ""},
       10, 20, 30, 1, 0.2, 0.3, 0, 1, "Left kidney"},
      {{"OBJECT 4 1 10 20 30 1.0 0.2 1.5 Liver", true, ""},
       10, 20, 30, 1, 0.4, 0, 0, 1, "0.2 1.5 Liver"},
      {{"OBJECT 4 1 10 20 30 1.0 0.2 0.3 0.9 Liver ", true, ""},
       10, 20, 30, 1, 0.2, 0.3, 0.9, 1, "Liver"},
      {{"OBJECT 4 1 10 20 30 1.0 0.2", true, ""},
       10, 20, 30, 1, 0.4, 0, 0, 1, "0.2"},
      {{"OBJECT 4 7 10 20 30 1.0", true, ""},
       10, 20, 30, 1, 0.4, 0, 0, 1, "Object 4"},
      {{"OBJECT 4 1 10 20 30 1.0 Liver", true, ""},
       10, 20, 30, 1, 0.4, 0, 0, 1, "Liver"},
      {{"OBJECT 4 1 10 20", false, "Problem reading colour in OBJECT line"},
       229, 25, 51, 1, 0.4, 0, 0, 1, "Object 4"},
      {{"OBJECT 4 1 10 20 30 abc", false, "Problem reading alpha value in OBJECT line"},
       229, 25, 51, 1, 0.4, 0, 0, 1, "Object 4"},
      {{"OBJECT 4 x", false, "Problem reading object type in OBJECT line"},
       229, 25, 51, 1, 0.4, 0, 0, 1, "Object 4"},
      {{"OBJECT -1 1 10 20 30 1 X", false, "Object number -1 in OBJECT line"},
       229, 25, 51, 1, 0.4, 0, 0, 1, "Object 4"},
      {{"OBJECT 250 1 10 20 30 1 X", true, "Ignoring objects greater than 199 in OBJECT line"},
       229, 25, 51, 1, 0.4, 0, 0, 1, "Object 4"},
      // The alpha value becomes a byte on the pages: a value no byte can hold
      // drops the line, one outside 0 to 1 is brought into it.
      {{"OBJECT 4 1 10 20 30 nan Liver", true, "Ignoring OBJECT line of object 4: its alpha value is not a finite number"},
       229, 25, 51, 1, 0.4, 0, 0, 1, "Object 4"},
      {{"OBJECT 4 1 10 20 30 -inf Liver", true, "its alpha value is not a finite number"},
       229, 25, 51, 1, 0.4, 0, 0, 1, "Object 4"},
      {{"OBJECT 4 1 10 20 30 1e300 Liver", true, ""},
       10, 20, 30, 1, 0.4, 0, 0, 1, "Liver"},
      {{"OBJECT 4 1 10 20 30 -0.5 Liver", true, ""},
       10, 20, 30, 0, 0.4, 0, 0, 1, "Liver"},
  };
  // clang-format on
  for (const object_case& c : cases) {
    // Each case starts from the default colour 229 25 51 and the default name, which are also what
    // the refused and ignored cases expect to find afterwards.
    contour_object::assign_default_names_and_colours(t().RES_OBJECT->read(), 4);
    object(4).capped = 1;
    expect_line(c.line);
    const contour_object& o = object(4);
    // For the cases with a missing blue or an unreadable alpha, earlier colour words were good,
    // yet the default colour must remain. So values are stored after the whole line has been read,
    // not word by word.
    EXPECT_EQ(o.colour, rgba_colour_t(c.r, c.g, c.b)) << c.line.line;
    EXPECT_DOUBLE_EQ(o.opacity, c.opacity) << c.line.line;
    EXPECT_DOUBLE_EQ(o.roughness, c.roughness) << c.line.line;
    EXPECT_DOUBLE_EQ(o.metallic, c.metallic) << c.line.line;
    EXPECT_DOUBLE_EQ(o.anisotropy, c.anisotropy) << c.line.line;
    EXPECT_EQ(o.capped, c.capped) << c.line.line;
    EXPECT_EQ(o.name, c.name) << c.line.line;
  }
}

// ---- VOLUME ----------------------------------------------------------------

TEST_F(native_lines, VolumeLinesSetRowsWithTheirOptionalWords) {
  // The words run row, data, red, green, blue, opacity, then optionally enabled, roughness,
  // metallic and anisotropy. In "VOLUME 2 -7 255 0 0 456 3 50 20 300" the data value stays -7,
  // opacity is 456 - 256 = 200, enabled 3 becomes 1 and anisotropy is 300 - 256 = 44.
  struct volume_case {
    line_case line;
    // These follow the order of the checks below, not the order of the words on the line.
    int enabled, roughness, metallic, anisotropy, opacity, data;
  };
  // clang-format off
  const volume_case cases[] = {
      {{"VOLUME 2 128 255 0 0 200", true, ""}, 1, 100, 0, 0, 200, 128},
      {{"VOLUME 2 128 255 0 0 200 0", true, ""}, 0, 100, 0, 0, 200, 128},
      {{"VOLUME 2 128 255 0 0 200 1 50", true, ""}, 1, 50, 0, 0, 200, 128},
      {{"VOLUME 2 -7 255 0 0 456 3 50 20 300", true, ""}, 1, 50, 20, 44, 200, -7},
      {{"VOLUME 10 1 1 1 1 1", true, "Ignoring objects greater than 9 in VOLUME line"},
       0, 100, 0, 0, 0, 0},
      {{"VOLUME -1 1 1 1 1 1", false, "Row number -1 in VOLUME line"}, 0, 100, 0, 0, 0, 0},
      {{"VOLUME 2 x", false, "Problem reading object data in VOLUME line"}, 0, 100, 0, 0, 0, 0},
      {{"VOLUME 2 1 1 1", false, "Problem reading colour in VOLUME line"}, 0, 100, 0, 0, 0, 0},
      {{"VOLUME 2 1 1 1 1", false, "Problem reading alpha value in VOLUME line"},
       0, 100, 0, 0, 0, 0},
  };
  // clang-format on
  for (const volume_case& c : cases) {
    volume_object& row = t().RES_VOLUME->read()[2];
    // A fresh row is disabled with roughness 100. That separates a refused line, which leaves
    // enabled at 0, from an accepted line without the optional words, which sets it to 1.
    row = volume_object();
    expect_line(c.line);
    EXPECT_EQ(row.enabled, c.enabled) << c.line.line;
    EXPECT_EQ(row.roughness, c.roughness) << c.line.line;
    EXPECT_EQ(row.metallic, c.metallic) << c.line.line;
    EXPECT_EQ(row.anisotropy, c.anisotropy) << c.line.line;
    EXPECT_EQ(row.opacity, c.opacity) << c.line.line;
    EXPECT_EQ(row.data_value, c.data) << c.line.line;
  }
}

// Colour bytes keep their low 8 bits; a seventh word that is not a number
// leaves it and the words after it at their defaults; ten written rows read
// back as they were.
TEST_F(native_lines, VolumeColourBytesOptionalWordsAndTenRowsRoundTrip) {
  volume_object* rows = t().RES_VOLUME->read();
  // Red 300 keeps 44, green -1 keeps 255 and blue 256 keeps 0. The x then stops the optional
  // words, so none of the three 7s is stored.
  ASSERT_TRUE(body_line("VOLUME 4 9 300 -1 256 2 x 7 7 7"));
  EXPECT_EQ(rows[4].colour.Red(), 44);
  EXPECT_EQ(rows[4].colour.Green(), 255);
  EXPECT_EQ(rows[4].colour.Blue(), 0);
  // The opacity word was 2, yet the colour's own alpha stays full: opacity is held in its own
  // field and does not pass through the colour.
  EXPECT_EQ(rows[4].colour.Alpha(), 255);
  EXPECT_EQ(rows[4].enabled, 1);
  EXPECT_EQ(rows[4].roughness, 100);
  EXPECT_EQ(rows[4].metallic, 0);

  std::string lines;
  for (int n = 0; n < NUM_VOLUME_ROWS; ++n) {
    // Row 2 gives "VOLUME 2 1 20 253 14 22 0 102 4 248". The byte values stay within 0 to 255 and
    // the enabled word is 0 or 1, since wrapped or normalised values would not be written back as
    // they were read. The data value may be negative, as in row 0.
    const int v[] = {n, 3 * n - 5, 10 * n, 255 - n, 7 * n, 20 + n, n % 2, 100 + n, 2 * n, 250 - n};
    lines += "VOLUME";
    for (int x : v) lines += " " + std::to_string(x);
    lines += "\n";
    // rfind picks out the record just appended, so each line is parsed once, with its newline
    // still attached.
    ASSERT_TRUE(body_line(lines.substr(lines.rfind("VOLUME"))));
  }
  EXPECT_EQ(written(write_out_volume_dat), lines);
}

// ---- writing objects -------------------------------------------------------

TEST_F(native_lines, ObjectContourAndVolumeLinesAreWrittenExactly) {
  contour_t c;
  c.closed = true;
  // Coordinates are written with two decimals: 12.346 rounds to 12.35 and 6.789 to 6.79. The small
  // negative value keeps its sign and comes out as -0.00.
  c.vertices = {{12.346, 6.789}, {-0.001, 104.5}};
  object(0).add_contour(12, c);
  const std::string contours = written(write_out_contour_dat);
  EXPECT_EQ(contours, "CONT 0 12 1 12.35 6.79 -0.00 104.50\n");

  const std::string objects = written(write_out_object_dat);
  EXPECT_EQ(objects.substr(0, objects.find('\n')),
            "OBJECT 0 1 255 255 51 1.000 0.400 0.000 0.000 Object 0");
  EXPECT_EQ(std::count(objects.begin(), objects.end(), '\n'), 12);  // CURRENT_MAX_OBJECTS

  const std::string rows = written(write_out_volume_dat);
  // An untouched row is still written, with roughness 100 as its one nonzero setting. The leading
  // newline in the search text ties the match to the start of a line.
  EXPECT_NE(rows.find("\nVOLUME 3 0 0 0 0 0 0 100 0 0\n"), std::string::npos);
  EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 10);
}

TEST_F(native_lines, ObjectsAboveTheShownCountAreStillWritten) {
  // The counts below depend on this starting value: without the two lines that follow, twelve
  // objects would be written.
  ASSERT_EQ(t().CURRENT_MAX_OBJECTS->read(), 12);
  ASSERT_TRUE(body_line("CONT 150 2 1 1 1 2 2"));
  ASSERT_TRUE(body_line("OBJECT 40 1 1 2 3 0.5 Forty"));
  const std::string contours = written(write_out_contour_dat);
  EXPECT_EQ(contours, "CONT 150 2 1 1.00 1.00 2.00 2.00\n");
  const std::string objects = written(write_out_object_dat);
  // Object lines run without gaps from 0 up to the highest object in use. The contour on object
  // 150 therefore gives 151 lines, while the contour writer above leaves out objects that have no
  // contours.
  EXPECT_EQ(std::count(objects.begin(), objects.end(), '\n'), 151);
  EXPECT_NE(objects.find("OBJECT 40 1 1 2 3 0.500 0.400 0.000 0.000 Forty\n"), std::string::npos);
}

TEST_F(native_lines, NamesCannotBreakTheirLine) {
  // Each line-break character becomes one space, so \n gives one and \r\n gives two. Written as it
  // stands, this name would spill over and be read back as a separate RES_BUF_RF line and an IM
  // line.
  object(1).name = "Liver\nRES_BUF_RF true\r\nIM 1";
  std::string objects = written(write_out_object_dat);
  EXPECT_NE(
      objects.find("OBJECT 1 1 51 255 0 1.000 0.400 0.000 0.000 Liver RES_BUF_RF true  IM 1\n"),
      std::string::npos);
  EXPECT_EQ(std::count(objects.begin(), objects.end(), '\n'), 12);
  marks().add_landmark({1, 2, 3}, "A\nB", LM_DATA);
  // A name of nothing but spaces would leave the line without the name its reader requires, so the
  // writer supplies a numbered one, here "Landmark 2" for the second mark.
  marks().add_landmark({1, 2, 3}, "  ", LM_DATA);
  EXPECT_EQ(written(write_out_landmark_dat), "LANDMARK 1 2 3 A B\nLANDMARK 1 2 3 Landmark 2\n");
}

// ---- RESLICE ---------------------------------------------------------------

TEST_F(native_lines, ResliceLinesPlaceThePlanes) {
  // Stands in for the program's pages and records the slider sizes it is given. It is installed
  // before any line is parsed so that size changes reach it.
  recorded_pages pages;
  set_data_set_pages(&pages);
  reslice_info* planes = t().RESLICE->read();

  // Plane 0 is written as width, height, normal, centre and a further direction; planes 1 and 2
  // are written as a centre alone.
  EXPECT_EQ(written(write_out_reslice),
            "RESLICE 0 512 512 0.000000 0.000000 1.000000 0.000000 0.000000 0.000000 0.000000 "
            "1.000000 0.000000\nRESLICE 1 0.000000 0.000000 0.000000\nRESLICE 2 0.000000 "
            "0.000000 0.000000\n");

  const line_case refused[] = {
      {"RESLICE 3 1 2 3", true, "Ignoring un-recognised reslice number 3 in RESLICE line"},
      {"RESLICE -1", true, "Ignoring un-recognised reslice number -1 in RESLICE line"},
      {"RESLICE x", false, "Problem reading reslice number in RESLICE line"},
      {"RESLICE 0 0 200 0 0 1 1 2 3 0 1 0", false, "Reslice size 0 x 200 in RESLICE line"},
      {"RESLICE 0 300 99999 0 0 1 1 2 3 0 1 0", false, "Reslice size 300 x 99999"},
      {"RESLICE 0 300 200 0 0 1 1 2", false, "Problem reading centre z coordinate in RESLICE line"},
      {"RESLICE 0 300", false, "Problem reading height in RESLICE line"},
      {"RESLICE 1 1 q", false, "Problem reading centre y coordinate in RESLICE line"},
      // A plane that cannot be drawn leaves the plane as it was.
      {"RESLICE 0 300 200 0 0 nan 1 2 3 0 1 0", true, "Ignoring RESLICE line 0: a coordinate is not a finite number"},
      {"RESLICE 0 300 200 0 0 1 1 2 3 0 -inf 0", true, "Ignoring RESLICE line 0: a coordinate is not a finite number"},
      {"RESLICE 1 inf 2 3", true, "Ignoring RESLICE line 1: a coordinate is not a finite number"},
  };
  for (const line_case& c : refused) expect_line(c);
  // Several of the lines above carried a readable width of 300 before failing or being ignored, so
  // the 512 shows that no part of them was kept.
  EXPECT_EQ(planes[0].width, 512);
  EXPECT_FALSE(planes[0].defined);
  // Still the recorder's starting value: no slider size was passed on for a line that was refused
  // or ignored.
  EXPECT_EQ(pages.slider_width, -1);
  // "RESLICE 1 1 q" had a good x before its bad y, and that x must not have reached the plane.
  EXPECT_EQ(planes[1].centre.x, 0.0);

  // Words after the twelfth number are ignored. The normal 0 0 2 is scaled to unit length, so its
  // z reads back as 1.
  ASSERT_TRUE(body_line("RESLICE 0 300 200 0 0 2 1 2 3 0 1 0 extra words"));
  EXPECT_EQ(planes[0].width, 300);
  EXPECT_EQ(planes[0].height, 200);
  EXPECT_EQ(pages.slider_width, 300);
  EXPECT_EQ(pages.slider_height, 200);
  EXPECT_DOUBLE_EQ(planes[0].normal.z, 1.0);
  EXPECT_DOUBLE_EQ(planes[0].centre.y, 2.0);
  // A plane saved from frames larger or smaller than the pages offer opens,
  // brought into their range of 24 to 5000 pixels.
  ASSERT_TRUE(body_line("RESLICE 0 6000 10 0 0 1 0 0 0 0 1 0"));
  // 6000 comes down to 5000 and 10 goes up to 24, whereas the sizes 0 and 99999 in the table above
  // refuse the line outright.
  EXPECT_EQ(planes[0].width, 5000);
  EXPECT_EQ(planes[0].height, 24);
  // The slider receives the size after it was brought into range, so it agrees with the plane.
  EXPECT_EQ(pages.slider_width, 5000);
  ASSERT_TRUE(body_line("RESLICE 1 1.5 -2 0.25"));
  EXPECT_NE(written(write_out_reslice).find("RESLICE 1 1.500000 -2.000000 0.250000\n"),
            std::string::npos);
}

// ---- CURVE -----------------------------------------------------------------

TEST_F(native_lines, CurveLinesReadPointsThenTheName) {
  curve_set& curves = *t().RES_CURVE->read();
  const line_case cases[] = {
      {"CURVE 3 1 1 2 3 0 0 1 4 5 6 0 1 0 Left rim", true, ""},
      {"CURVE 3 0 1 2 3 0 0 1 7 8 9 10 11 Left  rim", true, ""},
      {"CURVE 3 1 1 2 3 0 0 1", false, "Problem reading name in CURVE line"},
      {"CURVE 200 1 Rim", true, "Ignoring objects greater than 199 in CURVE line"},
      {"CURVE -3 1 Rim", false, "Object number -3 in CURVE line"},
      {"CURVE 3 q Rim", false, "Problem reading curve closed status in CURVE line"},
      {"CURVE 199 0 Rim", true, ""},
      {"CURVE 4 1 1 2 3 0 0 1 4 nan 6 0 1 0 Rim", true, "Ignoring CURVE line of object 4: a coordinate is not a finite number"},
      {"CURVE 4 1 1 2 3 0 0 inf Rim", true, "Ignoring CURVE line of object 4: a coordinate is not a finite number"},
  };
  for (const line_case& c : cases) expect_line(c);
  // The two lines for object 3 are both kept, since curves are added and not replaced, and object
  // 199 is accepted with no points at all.
  ASSERT_EQ(curves.size(), 3u);
  EXPECT_TRUE(curves[0].closed);
  ASSERT_EQ(curves[0].points.size(), 2u);
  EXPECT_DOUBLE_EQ(curves[0].points[1].ny, 1.0);
  EXPECT_EQ(curves[0].name, "Left rim");
  EXPECT_FALSE(curves[1].closed);
  EXPECT_EQ(curves[1].points.size(), 1u);
  EXPECT_EQ(curves[1].name, "7 8 9 10 11 Left rim");
  EXPECT_EQ(curves[2].object, 199);

  // Leaves just the first curve, so the expected text is a single line.
  curves.curves.resize(1);
  // Curve coordinates are written with eight decimals, so this value rounds to 1.12345679.
  curves[0].points[0].x = 1.123456789;
  EXPECT_EQ(written(write_out_curve_dat),
            "CURVE 3 1 1.12345679 2.00000000 3.00000000 0.00000000 0.00000000 1.00000000 "
            "4.00000000 5.00000000 6.00000000 0.00000000 1.00000000 0.00000000 Left rim\n");
}

// ---- LANDMARK and FIDUCIAL -------------------------------------------------

TEST_F(native_lines, LandmarkLinesFindTheirKindAndMoveNamesakes) {
  // The kind word is matched by case: "2d" is not recognised and is tried as the x coordinate.
  // Lines with a coordinate that is not finite are still read through to the name, because the
  // message about ignoring them quotes it.
  const line_case refused[] = {
      {"LANDMARK", false, "Problem reading x/2D/SURF token in LANDMARK line"},
      {"LANDMARK 2d 1 2 3 A", false, "Problem reading x coordinate in LANDMARK line"},
      {"LANDMARK 2D x", false, "Problem reading x coordinate in LANDMARK line"},
      {"LANDMARK SURF q", false, "Problem reading object in LANDMARK SURF line"},
      {"LANDMARK SURF 500 1 2 3 0 0 1 X", false, "Object 500 in LANDMARK SURF line"},
      {"LANDMARK SURF 5 x", false, "Problem reading x coordinate in LANDMARK SURF line"},
      {"LANDMARK SURF 5 1 2 3 0 0", false,
       "Problem reading normal z coordinate in LANDMARK SURF line"},
      {"LANDMARK 1 y", false, "Problem reading y coordinate in LANDMARK line"},
      {"LANDMARK 1 2", false, "Problem reading z coordinate in LANDMARK line"},
      {"LANDMARK 1 2 3", false, "Problem reading name in LANDMARK line"},
      {"FIDUCIAL 1 2 z", false, "Problem reading z coordinate in FIDUCIAL line"},
      {"FIDUCIAL 1 2 3", false, "Problem reading name in FIDUCIAL line"},
      // A mark no view can draw is left out.
      {"LANDMARK nan 2 3 A", true, "Ignoring LANDMARK line of A: a coordinate is not a finite number"},
      {"LANDMARK 2D 1 -inf 3 A", true, "Ignoring LANDMARK line of A: a coordinate is not a finite number"},
      {"LANDMARK SURF 5 1 2 3 0 inf 1 Tip", true, "Ignoring LANDMARK line of Tip: a coordinate is not a finite number"},
      {"FIDUCIAL 1 2 nan Fiducial 1", true, "Ignoring FIDUCIAL line of Fiducial 1: a coordinate is not a finite number"},
  };
  for (const line_case& c : refused) expect_line(c);
  // Neither the refused lines nor the ignored ones may have added a mark; the indexes used below
  // rely on starting from none.
  EXPECT_EQ(marks().size(), 0u);

  ASSERT_TRUE(body_line("LANDMARK SURF 5 1 2 3 0 3 4 Tip"));
  // Same name and same object, so this moves the first mark. The next line has the same name on
  // object 6 and becomes a second mark: for surface landmarks the object is part of the identity.
  ASSERT_TRUE(body_line("LANDMARK SURF 5 7 8 9 0 0 0 Tip"));
  ASSERT_TRUE(body_line("LANDMARK SURF 6 1 2 3 1 0 0 Tip"));
  ASSERT_EQ(marks().size(), 2u);
  EXPECT_DOUBLE_EQ(marks()[0].x, 7.0);
  // A zero normal has no length to divide by, and it is stored as zero, not as NaN.
  EXPECT_DOUBLE_EQ(marks()[0].nz, 0.0);
  EXPECT_EQ(marks()[1].object, 6);

  ASSERT_TRUE(body_line("LANDMARK 1 2 3 T12 Spinous Process"));
  // The line carries no kind word; the name alone made this new mark a spine landmark with a level
  // and a part.
  EXPECT_EQ(marks()[2].kind, LM_SPINE);
  EXPECT_EQ(marks()[2].level, 16);
  EXPECT_EQ(marks()[2].part, 1);
  ASSERT_TRUE(body_line("LANDMARK 4 5 6 T12 Spinous Process"));
  EXPECT_EQ(marks().size(), 3u);
  // Moving the mark by a second line turns its kind into LM_DATA, although the name is the same
  // one that was recognised when the mark was added.
  EXPECT_EQ(marks()[2].kind, LM_DATA);
  EXPECT_DOUBLE_EQ(marks()[2].z, 6.0);

  ASSERT_TRUE(body_line("LANDMARK 2D 0.5 0.25 7 Mark"));
  EXPECT_EQ(marks()[3].kind, LM_2D);

  // The fiducial exists before its line is read, so the line moves it and the total becomes five,
  // not six.
  marks().add_landmark({0, 0, 0}, "Fiducial 1", LM_FIDUCIAL);
  ASSERT_TRUE(body_line("FIDUCIAL 1 2 3 Fiducial 1"));
  EXPECT_EQ(marks().size(), 5u);
  EXPECT_DOUBLE_EQ(marks()[4].y, 2.0);

  // Gives the first mark a unit normal again, as its last line had set it to zero, so that the
  // written text has something to show.
  marks()[0].nx = 0, marks()[0].ny = 0.6, marks()[0].nz = 0.8;
  // Landmarks are written with six significant digits, not a fixed number of decimals: this gives
  // 1.23457 while 0.25 stays 0.25.
  marks()[2].x = 1.23456789;
  // Set back by hand to check that a spine landmark is written as a plain line, without a kind
  // word.
  marks()[2].kind = LM_SPINE;
  EXPECT_EQ(written(write_out_landmark_dat),
            "LANDMARK SURF 5 7 8 9 0 0.6 0.8 Tip\nLANDMARK SURF 6 1 2 3 1 0 0 Tip\n"
            "LANDMARK 1.23457 5 6 T12 Spinous Process\nLANDMARK 2D 0.5 0.25 7 Mark\n");
  // The two writers divide the list between them: the fiducial is absent from the landmark text
  // above and is the sole line here.
  EXPECT_EQ(written(write_out_fiducial_dat), "FIDUCIAL 1 2 3 Fiducial 1\n");
}

TEST_F(native_lines, SurfaceLandmarkNormalsAreMadeUnitLength) {
  // The normal (0, 3, 4) has length 5, so it is stored as (0, 0.6, 0.8).
  ASSERT_TRUE(body_line("LANDMARK SURF 5 1 2 3 0 3 4 Tip"));
  EXPECT_EQ(marks()[0].kind, LM_SURFACE);
  EXPECT_DOUBLE_EQ(marks()[0].ny, 0.6);
  EXPECT_DOUBLE_EQ(marks()[0].nz, 0.8);
}

// ---- header lines and frame records ----------------------------------------

TEST_F(native_lines, CommentsAndFrameListsReadAndWriteBack) {
  // The one separator after the # is dropped, here a tab, while the double space inside and the
  // space at the end are kept.
  ASSERT_TRUE(base_res_t::parse_no_changeprocs("#\tsome  words ", RES_CLASS_DATA_HEADER));
  ASSERT_TRUE(base_res_t::parse_no_changeprocs("#", RES_CLASS_DATA_HEADER));
  // Accepted without an error but not stored as a comment, because nothing separates the # from
  // the word; hence the count of two below.
  ASSERT_TRUE(base_res_t::parse_no_changeprocs("#glued", RES_CLASS_DATA_HEADER));
  // Parsed header values wait as pending until make_pending_writes_happen runs, so this has to be
  // looked at before that call.
  const std::vector<wxString>& comments = *t().RES_COMMENT->pending();
  ASSERT_EQ(comments.size(), 2u);
  EXPECT_EQ(comments[0], "some  words ");
  EXPECT_EQ(comments[1], "");
  EXPECT_TRUE(t().RES_COMMENT->written());
  base_res_t::make_pending_writes_happen();
  // Each comment gets "# " in front, so the tab read earlier comes back as a space and the empty
  // comment is written as "# ".
  EXPECT_EQ(written(write_out_comment), "# some  words \n# \n");

  ASSERT_TRUE(
      base_res_t::parse_no_changeprocs("RES_DICOM_FRAME_LIST 4 5 x 6", RES_CLASS_DATA_HEADER));
  // The list ends at the first word that is not a number, so the 6 after x is lost. If that word
  // comes first, as in the line tried below, there is nothing to keep and the line is refused.
  EXPECT_EQ(*t().RES_DICOM_FRAME_LIST->pending(), (std::vector<long>{4, 5}));
  EXPECT_EQ(written(write_out_dicom_frame_list), "RES_DICOM_FRAME_LIST 4 5\n");
  EXPECT_FALSE(base_res_t::parse_no_changeprocs("RES_DICOM_FRAME_LIST x 1", RES_CLASS_DATA_HEADER));
  EXPECT_TRUE(log_.has(wxLOG_Error, "Problem reading frame number in RES_DICOM_FRAME_LIST line"));
  t().RES_DICOM_FRAME_LIST->read()->clear();
  // An empty list writes no line at all, not a bare keyword, which would have no number to read
  // back.
  EXPECT_EQ(written(write_out_dicom_frame_list), "");
}

TEST_F(native_lines, FrameRecordsTakeTimestampsAndPositions) {
  // With position recording off, an IM line is read for its timestamp alone, and no position entry
  // is made.
  t().RES_POS_REC->write_no_changeprocs(false);
  // Characters around the digits are skipped, so this gives the timestamp 123. "IM abc" has no
  // digits to find and is refused.
  EXPECT_TRUE(body_line("IM abc123xyz"));
  EXPECT_TRUE(body_line("IM 18446744073709551615 ignored"));
  expect_line({"IM abc", false, "Problem reading timestamp in image IM line"});
  expect_line({"IM", false, "Problem: not enough numbers reading timestamp information"});
  EXPECT_EQ(frame_store->timestamps, (std::vector<uint64_t>{123, UINT64_MAX}));
  EXPECT_TRUE(frame_store->positions.empty());

  // Empties the store so that positions 0 to 3 below match the next four lines.
  frame_store->clear();
  t().RES_POS_REC->write_no_changeprocs(true);
  // Three of the six numbers are present: they are kept as x, y and z and the angles stay 0. The
  // line still counts as a frame, with a message.
  expect_line(
      {"IM 5 1 2 3", true, "Not enough numbers reading position information in image IM line"});
  // Reading stops at the x, so 1 and 2 are kept and the 4 after it does not reach azimuth.
  expect_line(
      {"IM 6 1 2 x 4 5 6", true, "Problem reading position information numbers in image IM line"});
  // A position beyond a float or not a number places the frame nowhere.
  expect_line({"IM 7 1 2 nan 4 5 6", true, "Position information in image IM line is not a finite"});
  // 1e39 is a fine double but lies above the largest float, about 3.4e38, so it would turn
  // infinite when stored.
  expect_line({"IM 8 1 2 3 1e39 5 6", true, "Position information in image IM line is not a finite"});
  // Unlike a short or unreadable record, one with a value that is not finite keeps none of its six
  // numbers, not even the good ones before it.
  for (size_t k : {size_t(2), size_t(3)}) {
    ASSERT_GT(frame_store->positions.size(), k);
    const position_t& p = *frame_store->positions[k];
    EXPECT_EQ(std::vector<float>({p.x, p.y, p.z, p.azimuth, p.elevation, p.roll}),
              std::vector<float>(6, 0.0f));
  }
  // Each of the four lines added one position, damaged or not, which keeps positions in step with
  // the frames.
  ASSERT_EQ(frame_store->positions.size(), 4u);
  const position_t& a = *frame_store->positions[0];
  const position_t& b = *frame_store->positions[1];
  EXPECT_EQ(std::vector<float>({a.x, a.y, a.z, a.azimuth, a.elevation, a.roll}),
            std::vector<float>({1, 2, 3, 0, 0, 0}));
  EXPECT_EQ(std::vector<float>({b.x, b.y, b.z, b.azimuth}), std::vector<float>({1, 2, 0, 0}));
}

TEST_F(native_lines, FrameRecordsAreWrittenExactly) {
  // The smallest and largest timestamps, to show that the full unsigned 64-bit range is written
  // without a sign or loss.
  frame_store->timestamps = {0, UINT64_MAX};
  frame_store->positions.push_back(position_holder_t::create({1.5f, 0, 0, 0, 0, -90}));
  frame_store->positions.push_back(position_holder_t::create({-0.1f, 2, 3, 4, 5, 6}));
  t().RES_BUF_FRAMES->write(2);
  t().RES_POS_REC->write(true);
  EXPECT_EQ(written(write_out_image_dat),
            "IM 0 1.500000 0.000000 0.000000 0.000000 0.000000 -90.000000\n"
            "IM 18446744073709551615 -0.100000 2.000000 3.000000 4.000000 5.000000 6.000000\n");
  t().RES_POS_REC->write(false);
  // The positions are still in the store; the flag alone decides whether they are written.
  EXPECT_EQ(written(write_out_image_dat), "IM 0\nIM 18446744073709551615\n");
  EXPECT_EQ(ulong_to_wxString(0), "0");
  // Digits past 64 bits are refused, never wrapped.
  uint64_t v;
  // Characters before the first digit are skipped, and the largest 64-bit value is still accepted.
  EXPECT_TRUE(parse_unsigned_digits("x18446744073709551615", v));
  EXPECT_EQ(v, UINT64_MAX);
  // One more than the largest value. The 99999999999999999999 below has the same twenty digits as
  // the limit, so a check on length alone would not tell them apart.
  EXPECT_FALSE(parse_unsigned_digits("x18446744073709551616", v));
  EXPECT_FALSE(parse_unsigned_digits("99999999999999999999", v));
  // The same limit applies through the IM line, which is refused and adds no frame with a wrong
  // timestamp.
  EXPECT_FALSE(body_line("IM 18446744073709551616"));
  EXPECT_TRUE(log_.has(wxLOG_Error, "Problem reading timestamp in image IM line"));
}

}  // namespace
