// Thickness data files: the header against a struct-built reference, the
// round trip over a mesh with type-2 vertices, the stub endings, the pair and
// length rules, the older set beside its VRML copy, a save that fails or is
// cancelled leaving the old set whole, a save killed at any step found whole
// by the next load or save, and the normal-blur file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <wx/filefn.h>

#include "common/log_capture.h"
#include "data/convert.h"
#include "data/data_io_ui.h"
#include "data/file_save.h"
#include "mapping_test_support.h"
#include "thickness/surface_thickness_work.h"
#include "thickness/thickness_files.h"
#include "thickness/thickness_results.h"
#include "data/objects.h"
#include "thickness_data_support.h"

using namespace mapping_test;

namespace test_thickness_files {

// Drives saves and loads of thickness results on a six-vertex surface and judges them by the bytes
// on disk and the arrays read back. The fixture sets the resources, applies the queued writes and
// fills the surface, so a test starts from known numbers. A test then saves under the stub "scan"
// in a scratch folder and reads the files raw, or loads them into a second surface holding other
// numbers. The resource table and the save fault hook are shared state: a changed resource needs
// make_pending_writes_happen before the call that depends on it, and a hook must be cleared after
// use.
const std::string kScripts = NV_THICKNESS_SCRIPTS;

// A file that cannot be opened reads as an empty string, so a missing file shows up as a size or
// content mismatch in the caller.
std::string bytes_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The offset skips a header: 296 bytes with offset 256 give (296 - 256) / 8 = 5 values. It must
// not exceed the length, because the subtraction is unsigned and would wrap to a huge count. A
// tail shorter than 8 bytes is dropped.
std::vector<double> doubles_of(const std::string& bytes, size_t offset) {
  std::vector<double> v((bytes.size() - offset) / 8);
  // The data pointer of an empty vector may be null, which memcpy does not accept even for a
  // length of zero.
  if (!v.empty()) std::memcpy(v.data(), bytes.data() + offset, v.size() * 8);
  return v;
}

// Answers every question with a fixed answer and records it.
class asking_ui : public data_io_ui {
 public:
  std::unique_ptr<data_progress> start_progress(const wxString&, const wxString&, int,
                                                unsigned) override {
    return std::make_unique<null_progress>();
  }
  // Caption and question are pushed together, so the same index in both vectors belongs to one
  // question.
  bool ask_yes_no(const wxString& caption, const wxString& question) override {
    captions.push_back(caption);
    questions.push_back(question);
    return answer;
  }
  // No is the default, so a test has to opt in to an overwrite.
  bool answer = false;
  std::vector<wxString> captions, questions;
};

// Six vertices, the fourth (index 3) a type-2 duplicate of the third.
void small_mesh(surface_interp& s) {
  set_mesh(s,
           {vertex(0, 0, 0, 0, 0, 1), vertex(1, 0, 0, 0, 0, 1), vertex(0, 1, 0, 1, 0, 0),
            vertex(0, 1, 0, 1, 0, 0, 2), vertex(1, 1, 0, 0, 1, 0), vertex(2, 1, 0, 0.6, 0, 0.8)},
           {{0, 1, 2, 1}, {1, 4, 2, 1}, {1, 5, 4, 1}});
}

// Every array filled with values of its own: array number a, vertex i.
void fill_results(surface_interp& s, double base) {
  const size_t n = size_t(s.mesh.n_points);
  std::vector<std::vector<double>*> arrays = {
      &s.thickness_data.cortical_thickness, &s.thickness_data.smoothed_thickness, &s.thickness_data.density,     &s.thickness_data.surface_offset,
      &s.thickness_data.segment_length,     &s.thickness_data.blur,               &s.thickness_data.endo_thickness, &s.thickness_data.outer_gap,
      &s.thickness_data.inner_gap,          &s.thickness_data.inner_density,      &s.thickness_data.outer_density};
  for (size_t a = 0; a < arrays.size(); ++a) {
    arrays[a]->resize(n);
    for (size_t i = 0; i < n; ++i) (*arrays[a])[i] = base + 10.0 * double(a) + 0.25 * double(i);
  }
  // The six error arrays get the same numbers, with base 1 from 0.011 to 0.016. They must stay
  // above 0, since the loader reads an error at or below 0 as missing.
  for (std::vector<double>* e : {&s.thickness_data.fit_error, &s.thickness_data.blur_error, &s.thickness_data.endo_error, &s.thickness_data.outer_gap_error,
                                 &s.thickness_data.inner_gap_error, &s.thickness_data.inner_density_error}) {
    e->resize(n);
    for (size_t i = 0; i < n; ++i) (*e)[i] = 0.01 + 0.001 * double(i) + base / 1000.0;
  }
  s.thickness_data.directions.assign(n, vec3_t{0, 0, 1});
}

// Members are built in the order declared, so the scratch folder and the session exist before t is
// bound to the global table, and the folder is still there while the session is torn down.
class ThicknessFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // In a script a save overwrites existing files without asking; tests that want the question
    // switch this off themselves.
    t.RES_IN_SCRIPT->write(true);
    t.RES_THICKNESS_SCALE_MM->write(50);
    t.RES_THICKNESS_ZERO_HU->write(-10);
    t.RES_THICKNESS_SCALE_HU->write(30);
    t.RES_DICOM_UNITS->write("GY");
    // The writes above are only queued until this call, and the saves in the tests depend on them.
    base_res_t::make_pending_writes_happen();
    small_mesh(s);
    fill_results(s, 1.0);
  }
  // With no suffix this is the bare name: stub("") is scan.bin and stub("_outer", "ply") is
  // scan_outer.ply, both in the scratch folder.
  std::string stub(const std::string& suffix, const std::string& ext = "bin") const {
    return dir.path("scan" + suffix + "." + ext);
  }

  thickness_scratch dir;
  headless_session session;
  resource_table_t& t = *resource_table;
  surface_interp s;
  // Mesh indices in the order the files hold them. The type-2 vertex 3 is left out, so file
  // position 3 is mesh vertex 4 and position 4 is mesh vertex 5.
  const std::vector<int32_t> stored = {0, 1, 2, 4, 5};
};

// A Python script builds the expected file from the arguments alone, and the saved file has to
// match it byte for byte apart from the date. Both values of the reversed flag are tried because
// the header depends on it.
TEST_F(ThicknessFiles, ValueFileHeaderMatchesStructLayoutWithDateMasked) {
  const std::string version(wxString(program_data_version).utf8_str());
  for (bool reversed : {false, true}) {
    s.reversed = reversed;
    // The name given ends in _blur_dat, which is cut back to the stub, so the whole set lands
    // under "scan". The second pass overwrites the first.
    ASSERT_TRUE(surface_thickness_work::save_thickness(s, wxFileName(stub("_blur_dat")), true));
    struct file_case {
      std::string suffix, lo, hi, unit;
      std::vector<double>* values;
    };
    // Lengths scale 0 to 0.1 x 50; densities in GY units: -10 to -10 + 30.
    for (const file_case& c : {file_case{"_thick_dat", "0", "5", "mm", &s.thickness_data.cortical_thickness},
                               file_case{"_surface_dat", "0", "5", "mm", &s.thickness_data.surface_offset},
                               file_case{"_tissue_dat", "-10", "20", "HU", &s.thickness_data.outer_density}}) {
      std::string args = dir.path("want.bin") + " " + (reversed ? "1" : "0") + " " + c.lo + " " +
                         c.hi + " " + c.unit + " " + version;
      char text[64];
      for (int32_t k : stored) {
        // Seventeen significant digits bring a double back exactly from text, which the byte
        // comparison needs.
        std::snprintf(text, sizeof text, " %.17g", (*c.values)[size_t(k)]);
        args += text;
      }
      ASSERT_TRUE(run_python(kScripts + "/thickness_file_reference.py", args));
      std::string want = bytes_of(dir.path("want.bin")), got = bytes_of(stub(c.suffix));
      // Equal sizes are required before masking, because the loop below writes into got at
      // positions found in want.
      ASSERT_EQ(got.size(), want.size()) << c.suffix;
      // The reference holds 24 question marks where the date goes. Searching for them gives the
      // offset, and the same 24 bytes of the saved file are overwritten to match.
      const size_t date = want.find(std::string(24, '?'));
      ASSERT_NE(date, std::string::npos);
      for (size_t i = date; i < date + 24; ++i) got[i] = '?';
      EXPECT_EQ(got, want) << c.suffix << " reversed " << reversed;
    }
  }
  // Error files carry no header; the density error file repeats the thickness errors.
  const std::string err = bytes_of(stub("_thick_err"));
  // Five stored vertices of 8 bytes make 40 bytes, with nothing in front.
  ASSERT_EQ(err.size(), 8 * stored.size());
  EXPECT_EQ(bytes_of(stub("_density_err")), err);
  // File position 3 is compared with mesh vertex 4 because the type-2 vertex before it is skipped.
  EXPECT_EQ(doubles_of(err, 0)[3], s.thickness_data.fit_error[4]);
  EXPECT_EQ(bytes_of(stub("", "ply")).rfind("ply\n", 0), 0u);
  EXPECT_TRUE(wxFileExists(stub("_outer", "ply")) && wxFileExists(stub("_inner", "ply")));
}

// The target surface starts with base 500 and a pending FWHM flag, so anything the load fails to
// replace or clear stands out.
TEST_F(ThicknessFiles, RoundTripRestoresEveryArrayAndLeavesType2Missing) {
  s.reversed = true;
  ASSERT_TRUE(surface_thickness_work::save_thickness(s, wxFileName(stub("")), true));
  surface_interp back;
  small_mesh(back);
  fill_results(back, 500.0);
  back.thickness_data.fwhm_pending = true;
  // The load is given the soft-tissue file, not the thickness file: a listed ending is cut to the
  // stub and the whole set is found from there.
  ASSERT_TRUE(surface_thickness_work::load_thickness(back, wxFileName(stub("_tissue_dat"))));
  EXPECT_TRUE(back.reversed);
  EXPECT_FALSE(back.thickness_data.fwhm_pending);
  EXPECT_TRUE(back.thickness_data.directions.empty());
  // Smoothed thickness is not brought back from the set; the old numbers are replaced by one zero
  // for each mesh vertex, the type-2 one included.
  EXPECT_EQ(back.thickness_data.smoothed_thickness, std::vector<double>(6, 0.0));
  // The flag marks error arrays, whose missing value differs: 1e10 for an error, 0 for a value.
  const std::vector<std::pair<std::vector<double> surface_thickness_t::*, bool>> arrays = {
      {&surface_thickness_t::cortical_thickness, false}, {&surface_thickness_t::density, false},
      {&surface_thickness_t::surface_offset, false},     {&surface_thickness_t::segment_length, false},
      {&surface_thickness_t::blur, false},               {&surface_thickness_t::endo_thickness, false},
      {&surface_thickness_t::outer_gap, false},          {&surface_thickness_t::inner_gap, false},
      {&surface_thickness_t::inner_density, false},      {&surface_thickness_t::outer_density, false},
      {&surface_thickness_t::fit_error, true},           {&surface_thickness_t::blur_error, true},
      {&surface_thickness_t::endo_error, true},          {&surface_thickness_t::outer_gap_error, true},
      {&surface_thickness_t::inner_gap_error, true},     {&surface_thickness_t::inner_density_error, true}};
  for (size_t a = 0; a < arrays.size(); ++a) {
    const std::vector<double>& got = back.thickness_data.*arrays[a].first;
    ASSERT_EQ(got.size(), 6u) << a;
    // Equality is exact because the files hold raw doubles, so nothing is rounded on the way.
    for (int32_t k : stored) EXPECT_EQ(got[size_t(k)], (s.thickness_data.*arrays[a].first)[size_t(k)]) << a;
    EXPECT_EQ(got[3], arrays[a].second ? 1e10 : 0.0) << a;
  }
  EXPECT_TRUE(surface_thickness_work::has_thickness(back));
}

// Where two endings fit, the longer has to win: scan_trab_density also ends in _density, and
// cutting that would leave scan_trab. A name without a listed ending comes back whole, and the
// match is case sensitive, as the last row shows. The save and load lists leave _smthick_dat
// alone.
TEST_F(ThicknessFiles, StubCutsTheFirstListedEnding) {
  struct row {
    const char* name;
    int list;  // 0 save, 1 load, 2 older
    const char* stub;
  };
  for (const row& r : std::vector<row>{{"scan_blur_dat", 0, "scan"},
                                       {"scan", 0, "scan"},
                                       {"scan_smthick_dat", 0, "scan_smthick_dat"},
                                       {"scan_tissue_dat", 1, "scan"},
                                       {"scan_smthick_dat", 1, "scan_smthick_dat"},
                                       {"scan_thick_err", 1, "scan_thick_err"},
                                       {"scan_soft_density", 2, "scan"},
                                       {"scan_trab_density", 2, "scan"},
                                       {"scan_trab_density_err", 2, "scan"},
                                       {"scan_smoothed_thickness", 2, "scan"},
                                       {"scan_density_err", 2, "scan"},
                                       {"scan_pore_err", 2, "scan"},
                                       {"scan_pore", 2, "scan"},
                                       {"Scan_Density", 2, "Scan_Density"}}) {
    const auto& list = r.list == 0   ? thickness_save_endings()
                       : r.list == 1 ? thickness_load_endings()
                                     : thickness_older_endings();
    EXPECT_EQ(thickness_stub(r.name, list), r.stub) << r.name << " list " << r.list;
  }
}

TEST_F(ThicknessFiles, PairsNeedBothFilesAndEveryLengthIsChecked) {
  ASSERT_TRUE(surface_thickness_work::save_thickness(s, wxFileName(stub("")), true));
  // With its error file gone the outer gap pair is skipped and both its arrays stay empty, while
  // the rest of the set still loads.
  ASSERT_TRUE(wxRemoveFile(stub("_joint_err")));
  surface_interp back;
  small_mesh(back);
  ASSERT_TRUE(surface_thickness_work::load_thickness(back, wxFileName(stub("_thick_dat"))));
  EXPECT_TRUE(back.thickness_data.outer_gap.empty() && back.thickness_data.outer_gap_error.empty());
  EXPECT_EQ(back.thickness_data.inner_gap.size(), 6u);

  // A short error file, or a surface of another size, is refused and changes nothing.
  log_capture log;
  std::string blur_err = bytes_of(stub("_blur_err"));
  // Writes 32 of the 40 bytes, so 32 / 8 = 4 values remain against the 5 the surface stores. The
  // temporary stream truncates the file and closes at the end of the statement, so the load below
  // sees the finished file.
  std::ofstream(stub("_blur_err"), std::ios::binary).write(blur_err.data(), 32);
  // Base 700 differs from what the files hold, so a refused load that had already copied something
  // would show in the comparison with before.
  fill_results(back, 700.0);
  const std::vector<double> before = back.thickness_data.cortical_thickness;
  EXPECT_FALSE(surface_thickness_work::load_thickness(back, wxFileName(stub("_thick_dat"))));
  // The count named is the short file's own, beside its path.
  EXPECT_TRUE(log.has(wxLOG_Error, "Binary thickness files contain 4 values, whereas surface "
                                   "contains 5 values.\n" + stub("_blur_err")));
  EXPECT_EQ(back.thickness_data.cortical_thickness, before);
  // A length that is no whole count of values is said as such, not as a count.
  std::ofstream(stub("_blur_err"), std::ios::binary).write(blur_err.data(), blur_err.size());
  std::string seg = bytes_of(stub("_seg_dat"));
  // 256 header bytes, 40 value bytes and 3 extra give the 299 bytes named in the message.
  std::ofstream(stub("_seg_dat"), std::ios::binary).write((seg + "xyz").data(), seg.size() + 3);
  EXPECT_FALSE(surface_thickness_work::load_thickness(back, wxFileName(stub("_thick_dat"))));
  EXPECT_TRUE(log.has(wxLOG_Error, "Binary thickness file of 299 bytes is not a 256-byte header and a whole number "
                                   "of 8-byte values, whereas surface contains 5 values.\n" +
                                   stub("_seg_dat")))
      << (log.records().empty() ? std::string() : log.records().back().text);
  EXPECT_EQ(back.thickness_data.cortical_thickness, before);
  // Both files are put back whole, so that the next refusal can come only from the size of the
  // surface.
  std::ofstream(stub("_seg_dat"), std::ios::binary).write(seg.data(), seg.size());
  std::ofstream(stub("_blur_err"), std::ios::binary).write(blur_err.data(), blur_err.size());
  surface_interp other;
  // Two vertices and no type-2 one, so this surface expects 2 values where the files hold 5.
  set_mesh(other, {vertex(0, 0, 0, 0, 0, 1), vertex(1, 0, 0, 0, 0, 1)}, {});
  EXPECT_FALSE(surface_thickness_work::load_thickness(other, wxFileName(stub("_thick_dat"))));
  EXPECT_TRUE(log.has(wxLOG_Error, "contain 5 values, whereas surface contains 2 values."));

  // A value that is not a number or an error at or below 0 reads as missing.
  std::string thick = bytes_of(stub("_thick_dat")), err = bytes_of(stub("_thick_err"));
  const double nan = std::nan(""), zero = 0.0;
  // Thickness values start after the 256-byte header, so this overwrites value 1, which is also
  // mesh vertex 1. The error file has no header, hence the bare 8 * 3 on the next line.
  std::memcpy(&thick[256 + 8 * 1], &nan, 8);
  std::memcpy(&err[8 * 3], &zero, 8);  // stored vertex 3 is mesh vertex 4
  std::ofstream(stub("_thick_dat"), std::ios::binary).write(thick.data(), thick.size());
  std::ofstream(stub("_thick_err"), std::ios::binary).write(err.data(), err.size());
  ASSERT_TRUE(surface_thickness_work::load_thickness(back, wxFileName(stub("_thick_dat"))));
  EXPECT_EQ(back.thickness_data.cortical_thickness[1], 0.0);
  // The stored error of vertex 1 was valid; it becomes 1e10 because the thickness beside it was
  // not a number. Vertex 0 keeps its error, so the rule works vertex by vertex.
  EXPECT_EQ(back.thickness_data.fit_error[1], 1e10);
  EXPECT_EQ(back.thickness_data.fit_error[4], 1e10);
  EXPECT_EQ(back.thickness_data.fit_error[0], s.thickness_data.fit_error[0]);

  // Unlike the outer gap pair, the thickness pair is required: without its error file the load
  // stops with a warning that names both paths.
  ASSERT_TRUE(wxRemoveFile(stub("_thick_err")));
  EXPECT_FALSE(surface_thickness_work::load_thickness(back, wxFileName(stub("_thick_dat"))));
  EXPECT_TRUE(log.has(wxLOG_Warning, "Could not find binary thickness or error files\n\n" +
                                         stub("_thick_dat") + "\n" + stub("_thick_err") +
                                         "\n\nfor reading."));
}

TEST_F(ThicknessFiles, OlderSetHasNoHeadersAndLoadsFromItsVrmlCopy) {
  // Switches saving to the older file names, and has to be applied before the save.
  t.RES_DAT_THICKNESS_FILES->write(false);
  base_res_t::make_pending_writes_happen();
  s.reversed = true;
  // The name ends in _pore_err, an ending of the older list, and is cut to the same stub.
  ASSERT_TRUE(surface_thickness_work::save_thickness(s, wxFileName(stub("_pore_err")), true));
  for (const char* suffix : {"_thickness", "_smoothed_thickness", "_thick_err", "_density",
                             "_density_err", "_surface", "_seg", "_gauss", "_gauss_err", "_pore",
                             "_pore_err", "_trab_density", "_trab_density_err", "_soft_density"})
    EXPECT_EQ(bytes_of(stub(suffix)).size(), 8 * stored.size()) << suffix;
  // Position 2 lies before the type-2 vertex, so file and mesh indices still agree here.
  EXPECT_EQ(doubles_of(bytes_of(stub("_gauss")), 0)[2], s.thickness_data.blur[2]);
  EXPECT_EQ(bytes_of(stub("", "wrl")).rfind("#VRML", 0), 0u);
  const std::string cortex = bytes_of(stub("_cortex", "wrl"));
  // Finding the marker at position 0 with rfind tests that the text starts with it. The search
  // from 1 then shows there is no second header.
  EXPECT_EQ(cortex.rfind("#VRML", 0), 0u);
  EXPECT_EQ(cortex.find("#VRML", 1), std::string::npos);  // the inner layer has no header line

  surface_interp back;
  small_mesh(back);
  // The flag is set here so that the load is seen to clear it: the set was saved from a reversed
  // surface, yet comes back as not reversed.
  back.reversed = true;
  ASSERT_TRUE(surface_thickness_work::load_thickness(back, wxFileName(stub("", "wrl"))));
  EXPECT_FALSE(back.reversed);
  EXPECT_EQ(back.thickness_data.inner_gap[5], s.thickness_data.inner_gap[5]);
  EXPECT_EQ(back.thickness_data.outer_density[0], s.thickness_data.outer_density[0]);
  // The current set's copy makes the loader look for the older names.
  log_capture log;
  surface_interp none;
  small_mesh(none);
  EXPECT_FALSE(surface_thickness_work::load_thickness(none, wxFileName(dir.path("other.ply"))));
  EXPECT_TRUE(log.has_text("other_thickness.bin"));
}

TEST_F(ThicknessFiles, AFailedOrCancelledSaveLeavesTheOldSetWhole) {
  ASSERT_TRUE(surface_thickness_work::save_thickness(s, wxFileName(stub("")), true));
  const std::vector<std::string> names = {stub("_thick_dat"), stub("_thick_err"),
                                          stub("_tissue_dat"), stub("", "ply"),
                                          stub("_outer", "ply")};
  std::vector<std::string> old;
  // The raw bytes are kept, date included, so even a rewrite with equal values at a later time
  // would count as a change.
  for (const std::string& p : names) old.push_back(bytes_of(p));
  fill_results(s, 40.0);

  log_capture log;
  // Only the creation of the inner layer's file fails and the other steps go through. One failure
  // has to fail the save as a whole and leave the five files kept above as they were.
  set_save_fault_hook([](save_step step, const wxString& target) {
    return step == save_step::create && target.EndsWith("_inner.ply") ? save_fault::fail
                                                                      : save_fault::none;
  });
  EXPECT_FALSE(surface_thickness_work::save_thickness(s, wxFileName(stub("")), true));
  // The hook stays in force until it is replaced, so without this the later saves in this test
  // would fail as well.
  set_save_fault_hook({});
  EXPECT_TRUE(log.has(wxLOG_Error, "Error opening binary thickness files for writing.\n"));
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(bytes_of(names[i]), old[i]) << names[i];

  // Outside a script the question names the layer surfaces too; No keeps everything.
  t.RES_IN_SCRIPT->write(false);
  base_res_t::make_pending_writes_happen();
  asking_ui ui;
  // Questions go to ui while this object lives. Its answer is still No for the first save below.
  data_ui_scope asked(ui);
  EXPECT_FALSE(surface_thickness_work::save_thickness(s, wxFileName(stub("")), true));
  ASSERT_EQ(ui.questions.size(), 1u);
  EXPECT_EQ(ui.captions[0], "Overwrite files");
  const wxString q = ui.questions[0];
  EXPECT_TRUE(q.StartsWith("One of the files\n\n" + stub("_thick_dat") + "\n" +
                           stub("_smthick_dat") + "\n" + stub("_thick_err") + "\n" +
                           stub("_surface_dat") + "\n" + stub("", "ply") + "\n" +
                           stub("_outer", "ply") + "\n" + stub("_inner", "ply") + "\n"));
  EXPECT_TRUE(q.EndsWith(stub("_tissue_dat") + "\n\nalready exists. Overwrite?"));
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(bytes_of(names[i]), old[i]) << names[i];
  // The same save answered Yes goes through, so the refusal before it came from the answer alone.
  // The first thickness after the 256-byte header is then 40.
  ui.answer = true;
  EXPECT_TRUE(surface_thickness_work::save_thickness(s, wxFileName(stub("")), true));
  EXPECT_EQ(doubles_of(bytes_of(stub("_thick_dat")), 256)[0], s.thickness_data.cortical_thickness[0]);
}

// The files of a folder by name, hidden ones (temporaries, journals) apart.
// The note of a value file's header (bytes 19 to 255) holds the date of its
// save, so it is blanked where a file is as long as a header and five values.
std::map<std::string, std::string> visible_set(const std::string& folder) {
  std::map<std::string, std::string> set;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name[0] == '.') continue;
    std::string bytes = bytes_of(e.path().string());
    // 256 + 8 * 5 = 296 bytes marks a value file. Error files are 40 bytes long and are compared
    // in full.
    if (bytes.size() == 256 + 8 * 5) std::fill(bytes.begin() + 19, bytes.begin() + 256, '?');
    set[name] = bytes;
  }
  return set;
}

// The names come in directory order; a caller comparing against more than an empty list would have
// to sort them.
std::vector<std::string> hidden_files(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    if (e.path().filename().string()[0] == '.') names.push_back(e.path().filename().string());
  return names;
}

// A save of a whole set killed at every step from the first old file kept
// aside to the journal's removal (every rename among them), in a child
// process. The old set lacks the density and soft-tissue files the new one
// adds. Whatever comes next, a load, a save in a script or a save whose
// overwrite question is answered No, finds the old set or the new set whole,
// byte for byte, and a note says when an interrupted save was undone.
TEST_F(ThicknessFiles, ASaveKilledAtAnyStepIsFoundWholeByTheNextLoadOrSave) {
  // The new set as an uninterrupted save writes it, in a folder of its own.
  surface_interp fresh;
  small_mesh(fresh);
  fill_results(fresh, 40.0);
  thickness_scratch other;
  ASSERT_TRUE(surface_thickness_work::save_thickness(fresh, wxFileName(other.path("scan")), true));
  // Both folders use the stub "scan", so the names match and this set can be compared directly
  // with the folder under test.
  const auto new_set = visible_set(other.root());
  // 18 value and error files, the surface and its two layers.
  ASSERT_EQ(new_set.size(), 21u);

  // Empty arrays get no files. Dropping these two takes away the density file, its error file and
  // the tissue file, so the old set has 21 - 3 = 18 files.
  s.thickness_data.density.clear();
  s.thickness_data.outer_density.clear();
  ASSERT_TRUE(surface_thickness_work::save_thickness(s, wxFileName(stub("")), true));
  // Unmasked bytes, used to put the folder back before each kill. The masked old_set below serves
  // for comparison only, since its dates are blanked.
  std::map<std::string, std::string> old_raw;
  for (const auto& e : std::filesystem::directory_iterator(dir.root()))
    old_raw[e.path().filename().string()] = bytes_of(e.path().string());
  const auto old_set = visible_set(dir.root());
  ASSERT_EQ(old_set.size(), 18u);
  for (const char* name : {"scan_density_dat.bin", "scan_density_err.bin", "scan_tissue_dat.bin"})
    EXPECT_EQ(old_set.count(name), 0u) << name;

  // The steps of a save of the new set over the old one.
  std::vector<save_step> steps;
  // A trial run that lets each step pass and records it. The child processes repeat this same
  // save, so index k in the list is the k-th hook call there.
  set_save_fault_hook([&](save_step step, const wxString&) {
    steps.push_back(step);
    return save_fault::none;
  });
  ASSERT_TRUE(surface_thickness_work::save_thickness(fresh, wxFileName(stub("")), true));
  set_save_fault_hook({});
  ASSERT_EQ(visible_set(dir.root()), new_set);
  // If no old file were kept aside, find would return the end and first would equal the size,
  // which the next line catches.
  const size_t first = size_t(std::find(steps.begin(), steps.end(), save_step::keep_old) - steps.begin());
  ASSERT_LT(first, steps.size());
  ASSERT_EQ(std::count(steps.begin(), steps.end(), save_step::keep_old), 18);
  // 18 files replace an old one and three are new, so there are 21 renames but only 18 files kept
  // aside.
  ASSERT_EQ(std::count(steps.begin(), steps.end(), save_step::rename), 21);

  // The journal of a set is named after the file it renames last, the thickness file.
  const std::string journal_path = dir.path(".scan_thick_dat.bin.journal");
  enum class next { load, script_save, declined_save };
  // mixed counts kills that leave the visible files as neither set whole; undone counts kills that
  // leave a journal on disk.
  int mixed = 0, undone = 0;
  for (const next action : {next::load, next::script_save, next::declined_save}) {
    for (size_t k = first; k < steps.size(); ++k) {
      SCOPED_TRACE("killed at step " + std::to_string(k) + " (" + save_step_name(steps[k]) +
                   "), next " + std::to_string(int(action)));
      // The folder is rebuilt for each kill, so temporaries, journals and results of the round
      // before cannot affect this one.
      std::filesystem::remove_all(dir.root());
      std::filesystem::create_directories(dir.root());
      for (const auto& [name, bytes] : old_raw) std::ofstream(dir.path(name), std::ios::binary) << bytes;

      // The child gets a copy of any unwritten output, which could be printed twice if it were not
      // flushed before the fork.
      std::fflush(nullptr);
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        size_t seen = 0;
        set_save_fault_hook([&](save_step, const wxString&) {
          // The count starts at 0, so the hook call with index k ends the process. SIGKILL cannot
          // be caught, so no destructor or cleanup runs, as in a real crash.
          if (seen++ == k) ::raise(SIGKILL);
          return save_fault::none;
        });
        // Reached only in the child. If the kill did not happen, _exit ends the process without
        // running the rest of the tests a second time, and the parent's check for SIGKILL fails.
        surface_thickness_work::save_thickness(fresh, wxFileName(stub("")), true);
        ::_exit(0);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
      // The state must be read before the next action, because that action repairs the files and
      // removes the journal.
      const auto after_kill = visible_set(dir.root());
      const bool journal = wxFileExists(journal_path);
      if (after_kill != old_set && after_kill != new_set) ++mixed;

      log_capture log;
      switch (action) {
        case next::load: {
          surface_interp back;
          small_mesh(back);
          ASSERT_TRUE(surface_thickness_work::load_thickness(back, wxFileName(stub("_thick_dat"))));
          const auto now = visible_set(dir.root());
          ASSERT_TRUE(now == old_set || now == new_set);
          // What was loaded is the set that stands: base 1 and no density, or base 40 with it.
          const bool is_new = now == new_set;
          // Vertex 0 of the thickness array equals the base itself, which tells the sets apart: 1
          // for the old, 40 for the new.
          EXPECT_EQ(back.thickness_data.cortical_thickness[0], is_new ? 40.0 : 1.0);
          EXPECT_EQ(back.thickness_data.density.size(), is_new ? 6u : 0u);
          break;
        }
        case next::script_save: {
          // This also refills the density arrays cleared earlier, so the save writes the full 21
          // files. The old set is unaffected, as its bytes were already copied.
          fill_results(s, 70.0);
          ASSERT_TRUE(surface_thickness_work::save_thickness(s, wxFileName(stub("")), true));
          // Neither a temporary nor a kept-aside file of the killed save may remain, nor anything
          // of this one.
          EXPECT_EQ(hidden_files(dir.root()), std::vector<std::string>());
          const auto now = visible_set(dir.root());
          ASSERT_EQ(now.size(), new_set.size());
          for (const auto& [name, bytes] : now) EXPECT_TRUE(new_set.count(name)) << name;
          EXPECT_EQ(doubles_of(bytes_of(stub("_thick_dat")), 256)[0], 70.0);
          // outer_density is array 10 in fill_results, so its first value is base + 10 * 10 = 170.
          EXPECT_EQ(doubles_of(bytes_of(stub("_tissue_dat")), 256)[0], 70.0 + 100.0);
          break;
        }
        case next::declined_save: {
          t.RES_IN_SCRIPT->write(false);
          base_res_t::make_pending_writes_happen();
          asking_ui ui;
          data_ui_scope asked(ui);
          EXPECT_FALSE(surface_thickness_work::save_thickness(fresh, wxFileName(stub("")), true));
          // Script mode has to be back before the next round, whose child must overwrite without a
          // question. The checks since it was switched off do not leave the test early, so this
          // line is reached.
          t.RES_IN_SCRIPT->write(true);
          base_res_t::make_pending_writes_happen();
          // Repairing the interrupted save asks nothing of its own; the one question is about
          // overwriting.
          EXPECT_EQ(ui.questions.size(), 1u);
          const auto now = visible_set(dir.root());
          EXPECT_TRUE(now == old_set || now == new_set);
          break;
        }
      }
      const std::string note = "A save of \"" + stub("_thick_dat") +
                               "\" was interrupted; the files as they were before it are back.";
      // A journal whose renames were all done is removed without a word.
      EXPECT_EQ(log.has(wxLOG_Warning, note), journal && after_kill != new_set);
      EXPECT_FALSE(wxFileExists(journal_path));
      if (journal) ++undone;
    }
  }
  // The kills found sets half replaced, and their journals undid them.
  EXPECT_GT(mixed, 0);
  EXPECT_GT(undone, 0);
}

// An out-of-plane blur of 0 (the page's default) is none given: the fit
// then takes the in-plane blur across the slices, and so does the file.
TEST_F(ThicknessFiles, NormalBlurIsTheBlurAlongEachStoredNormal) {
  struct row {
    double gauss, rect;
    std::vector<double> want;  // normals: z, z, x, (type 2), y, (0.6, 0, 0.8)
  };
  for (const row& r : std::vector<row>{{0.1, 0.2, {0.2, 0.2, 0.1, 0.1, std::sqrt(0.36 * 0.01 + 0.64 * 0.04)}},
                                       {0.1, 0.0, {0.1, 0.1, 0.1, 0.1, 0.1}}}) {
    SCOPED_TRACE(testing::Message() << "out-of-plane blur " << r.rect);
    t.RES_THICKNESS_GAUSS->write(r.gauss);
    t.RES_THICKNESS_RECT->write(r.rect);
    base_res_t::make_pending_writes_happen();
    ASSERT_TRUE(surface_thickness_work::save_normal_blur(s, wxFileName(stub("_normal_blur"))));
    // The name already carries the ending, which must not be added a second time.
    EXPECT_FALSE(wxFileExists(dir.path("scan_normal_blur_normal_blur.bin")));
    const std::vector<double> v = doubles_of(bytes_of(stub("_normal_blur")), 0);
    ASSERT_EQ(v.size(), r.want.size());
    for (size_t i = 0; i < r.want.size(); ++i) EXPECT_NEAR(v[i], r.want[i], 1e-15) << i;
  }
  // An in-plane blur of 1e10 is refused, and no file may appear under the name that none.bin would
  // have led to.
  t.RES_THICKNESS_GAUSS->write(1e10);
  base_res_t::make_pending_writes_happen();
  EXPECT_FALSE(surface_thickness_work::save_normal_blur(s, wxFileName(dir.path("none.bin"))));
  EXPECT_FALSE(wxFileExists(dir.path("none_normal_blur.bin")));
}

// The inner space of the surface name becomes an underscore and the trailing one is dropped, so
// "left tibia " gives left_tibia. A load asks for the thickness file itself, while the other
// commands get a name ending in .hm. INITIAL_STATE as folder or results name adds nothing to the
// path, and neither does an empty results name.
TEST_F(ThicknessFiles, ScriptNamesJoinResultsAndSurfaceName) {
  t.RES_ASCII_FILENAME->write(wxFileName(dir.path("scan.hm")));
  t.RES_OBJECT->read()[2].name = "left tibia ";
  struct row {
    const char *folder, *results;
    thickness_result_command command;
    std::string want;
  };
  // The rows keep bare pointers into this string, so it has to outlive the loop.
  const std::string folder = dir.root();
  for (const row& r : std::vector<row>{
           {folder.c_str(), "R", thickness_result_command::load, folder + "/R_left_tibia_thick_dat.bin"},
           {folder.c_str(), "R", thickness_result_command::save, folder + "/R_left_tibia.hm"},
           {folder.c_str(), "INITIAL_STATE", thickness_result_command::normal_blur,
            folder + "/left_tibia.hm"},
           {"INITIAL_STATE", "", thickness_result_command::save, "left_tibia.hm"}}) {
    t.RES_SCRIPT_RESULTS_DIR->write(r.folder);
    t.RES_SCRIPT_RESULTS_NAME->write(r.results);
    base_res_t::make_pending_writes_happen();
    wxFileName name;
    ASSERT_TRUE(thickness_script_file_name(r.command, 2, name));
    EXPECT_EQ(name.GetFullPath(), r.want);
  }
  log_capture log;
  // A name of blanks alone counts as no surface, so the call fails with an error.
  t.RES_OBJECT->read()[3].name = "  ";
  wxFileName name;
  EXPECT_FALSE(thickness_script_file_name(thickness_result_command::save, 3, name));
  EXPECT_TRUE(log.has(wxLOG_Error, "Error in Script. No surface selected prior to save surface "
                                   "results. See log for details."));
}

TEST_F(ThicknessFiles, LoadCommandRestoresTheSurfaceAndStoresItAgain) {
  ASSERT_TRUE(surface_thickness_work::save_thickness(s, wxFileName(stub("")), true));
  // The test owns this surface; the resource is only given the pointer. The load command fills
  // this same object, so held can be checked directly afterwards.
  auto* held = new surface_interp(0);
  small_mesh(*held);
  t.RES_SURFACE[0]->write(held);
  base_res_t::make_pending_writes_happen();
  ASSERT_TRUE(run_thickness_result(thickness_result_command::load, 0, wxFileName(stub("_thick_dat"))));
  EXPECT_EQ(held->thickness_data.cortical_thickness[5], s.thickness_data.cortical_thickness[5]);
  // The display data were selected again from the loaded values.
  EXPECT_EQ(held->thickness_data.display_kind, t.RES_THICKNESS_DISP_MAP->read());
  // No surface was stored under index 7, so the command reports failure.
  EXPECT_FALSE(run_thickness_result(thickness_result_command::load, 7, wxFileName(stub("_thick_dat"))));
  // The resource has to let go of the pointer, and that write has to be applied, before the
  // surface is deleted; otherwise the table would be left pointing at freed memory.
  t.RES_SURFACE[0]->write(nullptr);
  base_res_t::make_pending_writes_happen();
  delete held;
}

TEST_F(ThicknessFiles, SaveCommandSaysWhyWhenThereIsNothingToSave) {
  auto* held = new surface_interp(0);
  small_mesh(*held);
  t.RES_SURFACE[0]->write(held);
  base_res_t::make_pending_writes_happen();
  struct row {
    long object;
    bool results, pending;  // mapped; awaiting the conversion from FWHM
    const char* says;       // empty: saving may go ahead
  };
  // The order of the rows matters: held keeps its results once filled, so the row for a surface
  // without results must come before the two that have them. The FWHM flag is set anew in each
  // row.
  for (const row& r : std::vector<row>{
           {-1, false, false, "There is no surface to save thickness results for."},
           {4, false, false, "There is no surface to save thickness results for."},
           {0, false, false, "This surface holds no thickness results to save."},
           {0, true, true, "Convert thickness from FWHM first"},
           {0, true, false, ""}}) {
    if (r.results) fill_results(*held, 2.0);
    held->thickness_data.fwhm_pending = r.pending;
    log_capture log;
    // An empty text means the check is expected to return true, and then nothing may be logged.
    EXPECT_EQ(thickness_results_to_save(r.object), *r.says == 0) << r.object << " " << r.says;
    if (*r.says) { EXPECT_TRUE(log.has(wxLOG_Warning, r.says)) << r.says; }
    if (!*r.says) { EXPECT_TRUE(log.records().empty()); }
  }
  t.RES_SURFACE[0]->write(nullptr);
  base_res_t::make_pending_writes_happen();
  delete held;
}

}  // namespace test_thickness_files
