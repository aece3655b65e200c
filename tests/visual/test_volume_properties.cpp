// Volume-property files, the default colour mapping, the rows' flip and
// sort, and the Volume page's crop-bound and event rules, without a display.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/init.h>

#include "common/log_capture.h"
#include "data/data_io_ui.h"
#include "data/file_menu_settings.h"
#include "data/objects.h"
#include "medical/dicom_utility.h"
#include "tools/headless_session.h"
#include "visual/volume_properties.h"

namespace fs = std::filesystem;

namespace {

// One row as a file line writes it: row, data, r, g, b, opacity, enabled,
// roughness, metallic, anisotropy.
struct row_values {
  // The field order matters, because rows are written as plain brace lists: {128, 255, 0, 0, 200,
  // 1, 100, 0, 0} is data value 128, pure red, opacity 200, enabled, roughness 100.
  int data, r, g, b, opacity, enabled, roughness, metallic, anisotropy;
};

// Widens the fields to int, so that they compare and print as numbers. The colour's alpha is left
// out, since a file line has no column for it.
row_values values_of(const volume_object& o) {
  return {o.data_value, o.colour.Red(), o.colour.Green(), o.colour.Blue(), o.opacity,
          o.enabled,    o.roughness,    o.metallic,       o.anisotropy};
}

bool operator==(const row_values& a, const row_values& b) {
  return a.data == b.data && a.r == b.r && a.g == b.g && a.b == b.b && a.opacity == b.opacity &&
         a.enabled == b.enabled && a.roughness == b.roughness && a.metallic == b.metallic &&
         a.anisotropy == b.anisotropy;
}
// GoogleTest finds this operator when a comparison fails and prints the row's numbers instead of
// its raw bytes.
std::ostream& operator<<(std::ostream& os, const row_values& v) {
  return os << v.data << ' ' << v.r << ' ' << v.g << ' ' << v.b << ' ' << v.opacity << ' ' << v.enabled << ' '
            << v.roughness << ' ' << v.metallic << ' ' << v.anisotropy;
}

// Equal to a default-constructed volume_object. Roughness is the one field that does not start at
// 0, so a reset row is not an all-zero row.
const row_values kDefaultRow{0, 0, 0, 0, 0, 0, 100, 0, 0};

// A fresh registry, the program's and the configuration's "volumes" in a
// private folder, and the log collected.
class VolumeFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    session_ = std::make_unique<headless_session>();
    // The process number and the test's name keep test programs running at the same time out of
    // each other's folders. Anything left under the same name is removed before the folders are
    // made.
    root_ = fs::temp_directory_path() / ("nv_volumes_" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "exec/volumes");
    fs::create_directories(root_ / "cfg/volumes");
    dicom_utility::loaded().data_8bit = false;
  }
  void TearDown() override {
    // Ends the session while log_ still exists. Left to the destructors, log_ would go first, as
    // members are destroyed in reverse order of declaration.
    session_.reset();
    fs::remove_all(root_);
  }

  resource_table_t& t() { return *resource_table; }
  // Points at the registry's own rows, not at a copy. Tests change them in place through it, and a
  // pointer taken before a load shows the loaded values afterwards.
  volume_object* rows() { return t().RES_VOLUME->read(); }
  wxString exec() const { return wxString::FromUTF8((root_ / "exec").string()); }
  wxString cfg() const { return wxString::FromUTF8((root_ / "cfg").string()); }
  wxString at(const std::string& rel) const { return wxString::FromUTF8((root_ / rel).string()); }
  // Binary mode keeps line ends and control bytes exactly as given. The temporary stream closes at
  // the end of the statement, so the file is complete on return. The folder must already exist.
  void put(const std::string& rel, const std::string& text) { std::ofstream(root_ / rel, std::ios::binary) << text; }
  std::string read(const std::string& rel) const {
    std::ifstream f(root_ / rel, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  // A mapping file whose row 0 carries marker as its data value.
  void put_mapping(const std::string& rel, int marker) {
    // The line stops after the opacity: colour (1, 2, 3), opacity 4. The load fills in the rest as
    // enabled 1, roughness 100, metallic 0 and anisotropy 0.
    put(rel, "VOLUME 0 " + std::to_string(marker) + " 1 2 3 4\n");
  }
  // Commits the waiting registry writes. Tests call it after a load and before comparing counters,
  // which would otherwise be read too early.
  void flush() { base_res_t::make_pending_writes_happen(); }

  // Declared first, so the toolkit is initialised before the other members are built and shut down
  // after they are gone.
  wxInitializer init_;
  std::unique_ptr<headless_session> session_;
  fs::path root_;
  log_capture log_;
};

}  // namespace

// Entry 0 of the list is a blank, so the fourth name is entries[4], and a list with fewer than
// four names gives the ramp. Markers come from the file's letter: d gives 4 and u gives 21. With
// a, b and c as defaults and u from the user, the fourth name is therefore u and row 0 must hold
// 21.
TEST_F(VolumeFiles, DefaultIsTheFourthNameElseTheRampWithAWarning) {
  struct layout {
    const char* what;
    std::vector<std::string> defaults, user;
    int marker;  // row 0's data value from the default; -1 for the ramp
  };
  const layout layouts[] = {
      {"four defaults", {"d", "b", "a", "c"}, {}, 4},  // sorted a, b, c, d: d is the fourth
      {"three defaults and a user file", {"a", "b", "c"}, {"u"}, 21},
      {"three in all", {"a", "b"}, {"u"}, -1},
  };
  for (const layout& l : layouts) {
    fs::remove_all(root_ / "exec/volumes");
    fs::remove_all(root_ / "cfg/volumes");
    fs::create_directories(root_ / "exec/volumes");
    fs::create_directories(root_ / "cfg/volumes");
    for (const std::string& n : l.defaults) put_mapping("exec/volumes/" + n + ".ini", n[0] - 'a' + 1);
    for (const std::string& n : l.user) put_mapping("cfg/volumes/" + n + ".ini", n[0] - 'a' + 1);
    fs::create_directories(root_ / "exec/volumes/sub.ini");  // a folder is not a mapping
    put("exec/volumes/notes.txt", "x");

    const std::vector<wxString> entries = volume_mapping_entries(exec(), cfg());
    ASSERT_EQ(entries.size(), 1 + l.defaults.size() + l.user.size()) << l.what;
    EXPECT_EQ(entries[0], " ");
    if (l.defaults.size() == 4) { EXPECT_EQ(entries[4], "d"); }
    log_.clear();
    // A stray enabled row that no file mentions. The loop over rows 2 and up fails if setting the
    // default leaves it standing.
    rows()[5].enabled = 1;
    set_default_volume_mapping(entries, exec(), cfg());
    flush();
    if (l.marker < 0) {
      EXPECT_TRUE(log_.has(wxLOG_Warning, "Default volume rendering setting files not found.")) << l.what;
      // The ramp has two enabled points, black and transparent at data value 0 and white and
      // opaque at 255.
      EXPECT_EQ(values_of(rows()[0]), (row_values{0, 0, 0, 0, 0, 1, 100, 0, 0}));
      EXPECT_EQ(values_of(rows()[1]), (row_values{255, 255, 255, 255, 255, 1, 100, 0, 0}));
    } else {
      EXPECT_EQ(log_.count(wxLOG_Warning), 0) << l.what;
      EXPECT_EQ(values_of(rows()[0]), (row_values{l.marker, 1, 2, 3, 4, 1, 100, 0, 0})) << l.what;
      EXPECT_EQ(values_of(rows()[1]), kDefaultRow) << l.what;
    }
    for (int n = 2; n < NUM_VOLUME_ROWS; ++n) EXPECT_EQ(values_of(rows()[n]), kDefaultRow) << l.what << n;
  }
}

TEST_F(VolumeFiles, ALoadResetsTheOtherRowsAndTheProgramsFileWins) {
  // Besides the one VOLUME line this holds a line for another resource, an empty line and a CRLF
  // line end, and the load must succeed in spite of them.
  put("exec/volumes/red.ini", "RES_OTHER_THING 3\n\nVOLUME 2 128 255 0 0 200\r\n");
  put_mapping("cfg/volumes/red.ini", 99);  // listed twice, never loaded
  const std::vector<wxString> entries = volume_mapping_entries(exec(), cfg());
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[1], "red");
  EXPECT_EQ(entries[2], "red");
  // Enables all the rows, so that those the file does not name show whether the load reset them.
  for (int n = 0; n < NUM_VOLUME_ROWS; ++n) rows()[n].enabled = 1;
  const int before = t().VOLUME->counter();
  ASSERT_TRUE(load_volume_properties("red", exec(), cfg()));
  flush();
  EXPECT_GT(t().VOLUME->counter(), before);
  for (int n = 0; n < NUM_VOLUME_ROWS; ++n)
    EXPECT_EQ(values_of(rows()[n]), (n == 2 ? row_values{128, 255, 0, 0, 200, 1, 100, 0, 0} : kDefaultRow)) << n;

  // Neither folder: the user's path is named and the rows stay.
  log_.clear();
  // A load that fails must leave the mapping in use alone, so row 2 keeps the opacity of 200 that
  // red.ini gave it, here and after the binary file below.
  EXPECT_FALSE(load_volume_properties("gone", exec(), cfg()));
  EXPECT_TRUE(log_.has(wxLOG_Warning, "Volume rendering settings file '" +
                                          (root_ / "cfg/volumes/gone.ini").string() + "' not found."));
  EXPECT_EQ(rows()[2].opacity, 200);
  // The length is passed because the text contains a zero byte, at which a plain C string would
  // end: ten characters and three control bytes make 13.
  put("exec/volumes/bin.ini", std::string("VOLUME 0 1\0\x01\x02", 13));
  EXPECT_FALSE(load_volume_properties("bin", exec(), cfg()));
  EXPECT_TRUE(log_.has(wxLOG_Error, "holds binary data"));
  EXPECT_EQ(rows()[2].opacity, 200);
}

// A bad line must not take the caller's held writes with it (a settings
// reset or a data clear), and the rows and the page must agree afterwards.
TEST_F(VolumeFiles, ABadLineRestoresTheRowsAndKeepsTheCallersPendingWrites) {
  // Row 0 is valid and comes before the bad row 3, so the load has already read good values when
  // it fails and must undo them. Row 3 has a data value and just one of its three colour parts.
  put("exec/volumes/bad.ini", "RES_DICOM_WIN_CENTRE 5\nVOLUME 0 10 1 1 1 1\nVOLUME 3 1 1\nVOLUME 4 1 1 1 1 1\n");
  for (int n = 0; n < NUM_VOLUME_ROWS; ++n) rows()[n] = volume_object();
  rows()[7].enabled = 1;
  rows()[7].opacity = 77;
  // Runs once with writes already held by the caller and once without. The load must put the hold
  // back as it found it, not simply release it.
  for (bool held : {true, false}) {
    log_.clear();
    base_res_t::hold_pending_writes(held);
    t().RES_VOLUME_QUALITY->write_no_changeprocs(2);  // the caller's own pending write
    t().RES_DICOM_WIN_CENTRE->write_no_changeprocs(300.0);
    const int before = t().VOLUME->counter();
    EXPECT_FALSE(load_volume_properties("bad", exec(), cfg()));
    EXPECT_EQ(base_res_t::holding(), held);
    EXPECT_TRUE(log_.has(wxLOG_Error, "Problem reading colour in VOLUME line"));
    EXPECT_TRUE(log_.has(wxLOG_Error, "Failed when reading 'VOLUME 3 1 1' from file '" +
                                          (root_ / "exec/volumes/bad.ini").string() + "'"));
    // Releases the caller's hold before flushing, so that the two writes made above are committed
    // and can be read back.
    base_res_t::hold_pending_writes(false);
    flush();
    EXPECT_EQ(t().RES_VOLUME_QUALITY->read(), 2);
    EXPECT_EQ(t().RES_DICOM_WIN_CENTRE->read(), 300.0);
    // The counter must rise although the values are back where they were, since that is what makes
    // the page read the rows again.
    EXPECT_GT(t().VOLUME->counter(), before);
    EXPECT_EQ(values_of(rows()[7]), (row_values{0, 0, 0, 0, 77, 1, 100, 0, 0}));
    EXPECT_EQ(values_of(rows()[0]), kDefaultRow);  // as before the load
    // Moves the quality away from 2, so that the next pass's write of 2 is a real change again.
    t().RES_VOLUME_QUALITY->write(5);
  }
}

// The settings reset sets the default mapping with writes held: a bad line
// in the default file must leave every other reset in place.
TEST_F(VolumeFiles, ABadDefaultFileLeavesTheSettingsResetWhole) {
  // Stands in for the window's pages during the reset. Just the volume hook does anything: a
  // negative index asks for the whole default mapping, which it sets from this test's folders.
  struct default_mapping_pages final : data_set_pages {
    wxString exec, cfg;
    void update_landmark_list() override {}
    void update_curve_list() override {}
    void reset_volume_properties(int index) override {
      if (index < 0) set_default_volume_mapping(volume_mapping_entries(exec, cfg), exec, cfg);
    }
    void set_reslice_size_controls(int32_t, int32_t) override {}
    void show_frame_count(int32_t) override {}
  } pages;
  pages.exec = exec();
  pages.cfg = cfg();
  // Three sound files put d.ini in fourth place, which makes the broken file the default.
  for (const char* n : {"a", "b", "c"}) put_mapping(std::string("exec/volumes/") + n + ".ini", 1);
  put("exec/volumes/d.ini", "VOLUME 0 1 1 1 1 1\nVOLUME 1 nonsense\n");
  // Both values differ from the ones the reset gives, 5 and 50, so finding those afterwards shows
  // that the reset's own writes survived the failed load.
  t().RES_VOLUME_QUALITY->write(2);
  t().RES_VOLUME_TRANSLUCENCY->write(80);
  set_data_set_pages(&pages);
  reset_settings();
  // Withdraws the pointer before pages, a local object, goes out of scope.
  set_data_set_pages(nullptr);
  EXPECT_TRUE(log_.has(wxLOG_Error, "Failed when reading 'VOLUME 1 nonsense'"));
  EXPECT_FALSE(base_res_t::holding());
  EXPECT_EQ(t().RES_VOLUME_QUALITY->read(), 5);
  EXPECT_EQ(t().RES_VOLUME_TRANSLUCENCY->read(), 50);
}

TEST_F(VolumeFiles, TheWindowIsAppliedOnlyToDicomDataInHounsfieldUnits) {
  put("exec/volumes/w.ini", "RES_DICOM_WIN_CENTRE 40.000000\nRES_DICOM_WIN_WIDTH 400.000000\nVOLUME 0 1 1 1 1 1\n");
  struct data_kind {
    bool dicom, eight_bit;
    const char* units;
    bool applied;
  };
  const data_kind kinds[] = {
      {true, false, "HU", true}, {false, false, "HU", false}, {true, true, "HU", false}, {true, false, "??", false}};
  // The first kind meets all three conditions and each of the others breaks just one: not DICOM,
  // 8-bit data, or other units.
  for (const data_kind& k : kinds) {
    // Puts back a window unlike the file's 40 and 400 on each pass, so that a window left alone
    // can be told from one applied earlier.
    t().RES_DICOM_WIN_CENTRE->write(1024.0);
    t().RES_DICOM_WIN_WIDTH->write(2048.0);
    t().RES_BUF_DICOM->write(k.dicom);
    t().RES_DICOM_UNITS->write(k.units);
    dicom_utility::loaded().data_8bit = k.eight_bit;
    const int redraws = t().RES_DICOM_REDRAW->counter();
    ASSERT_TRUE(load_volume_properties("w", exec(), cfg()));
    flush();
    EXPECT_EQ(t().RES_DICOM_WIN_CENTRE->read(), k.applied ? 40.0 : 1024.0) << k.dicom << k.eight_bit << k.units;
    EXPECT_EQ(t().RES_DICOM_WIN_WIDTH->read(), k.applied ? 400.0 : 2048.0);
    // Centre and width change together but must cause one redraw, not two. The rows are loaded in
    // all four cases, as the opacity check shows.
    EXPECT_EQ(t().RES_DICOM_REDRAW->counter(), redraws + (k.applied ? 1 : 0));
    EXPECT_EQ(rows()[0].opacity, 1);
  }
  dicom_utility::loaded().data_8bit = false;
}

TEST_F(VolumeFiles, SaveWritesOnlyLoadableFilesAndTenRowsComeBack) {
  volume_object* r = rows();
  // The registry writes doubles with six significant digits.
  std::string expected = "RES_DICOM_WIN_CENTRE 1024\nRES_DICOM_WIN_WIDTH 2048\n";
  std::vector<row_values> saved;
  for (int n = 0; n < NUM_VOLUME_ROWS; ++n) {
    // The formulas give each column its own progression, so swapped columns would show. Row 0 is
    // {-3, 0, 255, 0, 250, 0, 90, 0, 200}, which also checks that a negative data value survives
    // the file.
    const row_values v{n * 25 - 3, n * 20, 255 - n, n * 7, 250 - n * 11, n % 2, 90 + n, n * 3, 200 - n};
    r[n].data_value = v.data;
    r[n].colour = rgba_colour_t(v.r, v.g, v.b, 255);
    r[n].opacity = v.opacity;
    r[n].enabled = v.enabled;
    r[n].roughness = v.roughness;
    r[n].metallic = v.metallic;
    r[n].anisotropy = v.anisotropy;
    saved.push_back(v);
    std::ostringstream line;
    line << "VOLUME " << n << ' ' << v.data << ' ' << v.r << ' ' << v.g << ' ' << v.b << ' ' << v.opacity << ' '
         << v.enabled << ' ' << v.roughness << ' ' << v.metallic << ' ' << v.anisotropy << '\n';
    expected += line.str();
  }
  put_mapping("exec/volumes/bone.ini", 1);

  struct attempt {
    const char* chosen;
    bool ok;
    const char* name;
    bool is_new;
    const char* message;
  };
  // The order matters. The first save adds the extension and creates soft.ini, so the second,
  // naming the same file in full, must report it as not new. The last name is refused because
  // bone.ini is among the program's defaults.
  const attempt attempts[] = {
      {"cfg/volumes/soft", true, "soft", true, ""},
      {"cfg/volumes/soft.ini", true, "soft", false, ""},
      {"cfg/soft.ini", false, "", false, "Volume rendering settings are kept in the folder"},
      {"cfg/volumes/soft.txt", false, "", false, "name must end in \".ini\""},
      {"cfg/volumes/bone.ini", false, "", false,
       "Can't use the same name for volume rendering config file\nas one of the default files."},
  };
  for (const attempt& a : attempts) {
    log_.clear();
    wxString name;
    bool is_new = false;
    EXPECT_EQ(save_volume_mapping(at(a.chosen), exec(), cfg(), name, is_new), a.ok) << a.chosen;
    if (a.ok) {
      EXPECT_EQ(name, a.name);
      EXPECT_EQ(is_new, a.is_new) << a.chosen;
    } else {
      EXPECT_TRUE(log_.has(wxLOG_Warning, a.message)) << a.chosen;
    }
  }
  // A refused save must not leave a file behind, not even an empty one.
  EXPECT_FALSE(fs::exists(root_ / "cfg/soft.ini"));
  EXPECT_FALSE(fs::exists(root_ / "cfg/volumes/soft.txt"));
  EXPECT_FALSE(fs::exists(root_ / "cfg/volumes/bone.ini"));
  EXPECT_EQ(read("cfg/volumes/soft.ini"), expected);

  // Clears the rows first, so that the values compared below can have come only from the file.
  for (int n = 0; n < NUM_VOLUME_ROWS; ++n) r[n] = volume_object();
  ASSERT_TRUE(load_volume_properties("soft", exec(), cfg()));
  flush();
  for (int n = 0; n < NUM_VOLUME_ROWS; ++n) {
    row_values want = saved[static_cast<size_t>(n)];
    want.enabled = want.enabled > 0;
    EXPECT_EQ(values_of(r[n]), want) << n;
  }
}

TEST(VolumeRows, SortIsAnExchangeSortAndFlipMirrorsEnabledRows) {
  // Builds the colour from the opacity and data value as well, so a sort that moved the key
  // without the rest of its row would be noticed.
  auto row = [](bool on, int opacity, int data) {
    volume_object o;
    o.enabled = on;
    o.opacity = static_cast<uint8_t>(opacity);
    o.data_value = data;
    o.colour = rgba_colour_t(static_cast<uint8_t>(opacity), static_cast<uint8_t>(data & 0xff), 9, 255);
    return o;
  };
  struct sort_case {
    const char* what;
    bool by_opacity;
    std::vector<std::pair<int, int>> in;  // (enabled, key); the rest disabled
    std::vector<std::pair<int, int>> placed;  // (output row, input row)
  };
  // A(5), C(5), B(3): B first, then the two equal keys swapped by the sort.
  const sort_case cases[] = {
      {"opacity", true, {{1, 5}, {1, 5}, {1, 3}}, {{0, 2}, {1, 1}, {2, 0}}},
      {"disabled last", true, {{0, 1}, {1, 200}, {1, 100}}, {{0, 2}, {1, 1}, {2, 0}}},
      // 300 (only from a file) sorts after every disabled row's 256.
      {"data beyond 256", false, {{1, 300}, {1, 10}, {0, 0}}, {{0, 1}, {1, 2}, {9, 0}}},
  };
  // A disabled row sorts as 256, above any opacity. In the second case the keys 256, 200, 100
  // become 200, 256, 100, then 100, 256, 200, and at last 100, 200, 256.
  for (const sort_case& c : cases) {
    volume_object rows[NUM_VOLUME_ROWS];
    volume_object in[NUM_VOLUME_ROWS];
    for (size_t k = 0; k < c.in.size(); ++k) {
      const int key = c.in[k].second;
      // The field that is not the key gets a value made from the row's index, so rows with equal
      // keys can still be told apart.
      in[k] = row(c.in[k].first, c.by_opacity ? key : static_cast<int>(k) + 1,
                  c.by_opacity ? static_cast<int>(k) + 40 : key);
      rows[k] = in[k];
    }
    reorder_volume_objects(rows, false, c.by_opacity);
    for (const auto& [out, from] : c.placed)
      EXPECT_EQ(values_of(rows[out]), values_of(in[from])) << c.what << " row " << out;
  }

  volume_object rows[NUM_VOLUME_ROWS];
  rows[0] = row(true, 10, 0);
  rows[1] = row(false, 10, 7);
  // With the second argument true the rows are flipped, not sorted: an enabled row's value becomes
  // 255 minus itself, here 0 to 255 and below 10 to 245. Disabled rows keep theirs.
  reorder_volume_objects(rows, true, false);
  EXPECT_EQ(rows[0].data_value, 255);
  EXPECT_EQ(rows[1].data_value, 7);
  reorder_volume_objects(rows, true, true);
  EXPECT_EQ(rows[0].opacity, 245);
  EXPECT_EQ(rows[1].opacity, 10);
}

// Bounds are percentages and positions are tenths of a percent. Position 999 asks for 99.9, but
// the low bound stops at 100 - g = 99.80487805 to leave room for the high one. Position 500 gives
// 50, and with the high bound at 50.1 the gap is too small, so that one is pushed to 50 + g =
// 50.19512195.
TEST(VolumeCrop, BoundsKeepOnePixelsGapAndPushTheOtherBound) {
  const double g = volume_crop_gap(512, 512);
  EXPECT_NEAR(g, 0.19512195, 1e-8);
  struct move {
    bool low;
    int position;
    double other;
    double bound;
    bool push;
    double pushed;
  };
  const move moves[] = {
      {true, 999, 100.0, 99.80487805, true, 100.0},
      {false, 1, 0.0, 0.19512195, true, 0.0},
      {true, 500, 100.0, 50.0, false, 0.0},
      {true, 500, 50.1, 50.0, true, 50.19512195},
      {false, 500, 49.9, 50.0, true, 49.80487805},
      {false, 1000, 0.0, 100.0, false, 0.0},
  };
  for (const move& m : moves) {
    const volume_crop_move r = m.low ? volume_crop_low(m.position, m.other, g) : volume_crop_high(m.position, m.other, g);
    EXPECT_NEAR(r.bound, m.bound, 1e-8) << m.low << ' ' << m.position;
    EXPECT_EQ(r.push_other, m.push) << m.low << ' ' << m.position;
    // The other bound's new value has a meaning only when a push is asked for, so it is not
    // checked otherwise.
    if (m.push) { EXPECT_NEAR(r.other, m.pushed, 1e-8) << m.low << ' ' << m.position; }
  }
}

// A rebuild outranks a new map, and a new map outranks a redisplay. The last flag matters just for
// the redisplay, which is dropped when it is false; the two stronger events are chosen either way.
TEST(VolumeEvent, TheCheapestEventThatCoversTheChange) {
  struct choice {
    bool rebuild, map, redisplay, possible;
    volume_event event;
  };
  const choice choices[] = {
      {true, true, true, true, volume_event::update_volume},
      {true, false, false, false, volume_event::update_volume},
      {false, true, true, true, volume_event::update_map},
      {false, true, false, false, volume_event::update_map},
      {false, false, true, true, volume_event::redisplay},
      {false, false, true, false, volume_event::none},
      {false, false, false, true, volume_event::none},
  };
  for (const choice& c : choices)
    EXPECT_EQ(choose_volume_event(c.rebuild, c.map, c.redisplay, c.possible), c.event)
        << c.rebuild << c.map << c.redisplay << c.possible;
}
