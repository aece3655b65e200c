// The dispatcher's tags against a stand-in main window: which handlers,
// keys, wheel turns and saves each tag sends, the paths it builds, and the
// refusals and reports of its failures.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "data/objects.h"
#include "script_fake_host.h"

namespace fs = std::filesystem;

namespace {

using c = script_control;

// Builds the text that the tests expect in the window's sent list for one handler call: the enum's
// number, an id and a value, separated by single spaces. Tags that pass no id or value are
// expected with zeros, hence the defaults.
std::string handler(script_handler h, int id = 0, int value = 0) {
  return "handler " + std::to_string(int(h)) + " " + std::to_string(id) + " " + std::to_string(value);
}

// Shared setup for the dispatcher tests: tags are called on the Script directly and the results
// are read from the window's record, the host's log lines and the global resource table.
struct ScriptDispatch : ::testing::Test {
  script_fixture f;
  // A reference into f, so f must stay declared before it: members are initialised in order of
  // declaration.
  fake_window& w = f.host.win;
  // The expected paths below rest on these values: the data folder is /d, the data file's stem is
  // scan, and object 3, named femur, is the current one.
  void SetUp() override {
    f.script->reset(true);
    resource_table->RES_ASCII_FILENAME->write(wxFileName("/d/scan.hm"));
    resource_table->RES_OBJECT->read()[3].name = "femur";
    resource_table->CURRENT_OBJECT->write(3);
  }
  void TearDown() override { f.script->reset(false); }
  // Goes straight to the dispatcher with ready-made arguments, so no script text is parsed.
  void call(const wxString& tag, std::vector<wxString> args = {}) { f.script->call_function(tag, args); }
  std::vector<std::string> log() const { return f.host.lines(); }
};

TEST_F(ScriptDispatch, HandlerTagsRunTheirHandlersOnlyWhileTheirControlIsEnabled) {
  using h = script_handler;
  // One tag and the handlers it must send, in order. When has_control is false the control field
  // is only a filler and is never read.
  struct row {
    const char* tag;
    bool has_control;
    script_control control;
    std::vector<std::string> sent;
  };
  // Most of the thickness tags send thickness_surface ahead of their own handler, and the
  // comparison with sent checks that order as well as the content.
  const row rows[] = {
      {"SURFACE_ALL", false, c::object, {handler(h::update_all_surfaces)}},
      {"SURFACE_CURRENT", true, c::update_current, {handler(h::update_current_surface)}},
      {"THICKNESS_SURF_FIT", true, c::map_current, {handler(h::thickness_surface), handler(h::thickness_map)}},
      {"THICKNESS_EST_DENSITY", true, c::estimate_density, {handler(h::thickness_density)}},
      {"THICKNESS_CREATE", true, c::create_alternate, {handler(h::thickness_surface), handler(h::thickness_create)}},
      {"THICKNESS_COMPARE", true, c::compare, {handler(h::thickness_surface), handler(h::thickness_compare)}},
      {"THICKNESS_SURF_SAVE", true, c::save_results, {handler(h::thickness_surface), handler(h::thickness_save)}},
      {"THICKNESS_SURF_LOAD", true, c::load_results, {handler(h::thickness_surface), handler(h::thickness_load)}},
      {"DICOM_CALIBRATE", false, c::object, {handler(h::calibrate)}},
  };
  // Used only by the results name checked at the end of the test, where it supplies the part after
  // the underscore.
  f.script->write_tag = "cortex";
  for (const row& r : rows) {
    SCOPED_TRACE(r.tag);
    // The record and the log pile up over calls, so both are emptied for each row; otherwise the
    // exact comparisons would also see the rows before.
    f.host.output.clear();
    w.sent.clear();
    w.disabled.clear();
    call(r.tag);
    EXPECT_EQ(w.sent, r.sent);
    EXPECT_EQ(log(), (std::vector<std::string>{std::string(">>  run ") + r.tag}));
    if (!r.has_control) continue;
    // Disabled: one error, nothing sent, the results name untouched.
    resource_table->RES_SCRIPT_RESULTS_NAME->write("INITIAL_STATE");
    f.host.output.clear();
    w.sent.clear();
    w.disabled = {r.control};
    // An earlier refused row leaves success false, so it is raised again here; without that the
    // check below could pass on an old failure.
    f.script->success = true;
    call(r.tag);
    EXPECT_TRUE(w.sent.empty());
    EXPECT_EQ(log(), (std::vector<std::string>{std::string(">> ERROR: ") + r.tag + " is currently disabled."}));
    EXPECT_FALSE(f.script->success);
    EXPECT_EQ(resource_table->RES_SCRIPT_RESULTS_NAME->read(), "INITIAL_STATE");
  }
  // The thickness save and load take the results name built first.
  wxString name_seen;
  // The name is captured while the save handler runs, which shows that it was already written by
  // then. Reading it after the call could not tell a name built before the handler from one built
  // after it.
  w.on_handler = [&](script_handler x) {
    if (x == h::thickness_save) name_seen = resource_table->RES_SCRIPT_RESULTS_NAME->read();
  };
  w.disabled.clear();
  // With this single part the name becomes the data file's stem, an underscore and write_tag: scan
  // and cortex give scan_cortex.
  f.script->name_parts = {0};
  call("THICKNESS_SURF_SAVE");
  EXPECT_EQ(name_seen, "scan_cortex");
}

// A tag's argument is looked up in its choice's item list, and the index found is what gets
// selected. A miss must log one error, send no handler and leave the selection as it was.
TEST_F(ScriptDispatch, ChoiceTagsFindTheirItemWithoutRegardToCase) {
  w.items[c::resolution] = {"Uber low", "Super low", "Very low", "Low", "Medium", "High", "Very high"};
  w.items[c::smoothing] = {"None", "Very low", "Low", "Medium", "High", "Very high"};
  w.items[c::object] = {"Object 1", "skull", "Object 3", "femur"};
  // The lists differ on purpose: femur is item 2 here but item 3 among the objects, so a lookup in
  // the wrong list would give a wrong index.
  w.items[c::current_surface] = {"(none)", "skull", "femur"};
  w.items[c::alternate_surface] = {"Object 1", "skull", "Object 3", "femur"};
  struct row {
    const char* tag;
    const char* argument;
    std::vector<std::string> sent;
    script_control choice;
    int selected;  // -1: the choice is left alone
    std::string line;
  };
  using h = script_handler;
  // In the first row medium matches Medium, the fifth item, so 4 is selected. The error texts are
  // compared whole and differ from tag to tag; CURRENT_OBJECT reports a missing current surface.
  const row rows[] = {
      {"SURFACE_RESOLUTION", "medium", {handler(h::surface_resolution)}, c::resolution, 4, ">>  run SURFACE_RESOLUTION"},
      {"SURFACE_RESOLUTION", "huge", {}, c::resolution, -1,
       ">> ERROR: selected SURFACE_RESOLUTION 'huge' does not exist."},
      {"SURFACE_SMOOTHING", "VERY HIGH", {handler(h::surface_smoothing)}, c::smoothing, 5, ">>  run SURFACE_SMOOTHING"},
      {"SURFACE_SMOOTHING", "lots", {}, c::smoothing, -1, ">> ERROR: selected SURFACE_SMOOTHING does not exist."},
      {"THICKNESS_SURFACE", "Femur", {handler(h::thickness_surface)}, c::current_surface, 2, ">>  run THICKNESS_SURFACE"},
      {"THICKNESS_SURFACE", "tibia", {}, c::current_surface, -1,
       ">> ERROR: Specified current surface 'tibia' does not exist."},
      {"THICKNESS_ALTERNATE", "skull", {handler(h::thickness_surface)}, c::alternate_surface, 1,
       ">>  run THICKNESS_ALTERNATE"},
      {"THICKNESS_ALTERNATE", "tibia", {}, c::alternate_surface, -1,
       ">> ERROR: Specified alternate surface 'tibia' does not exist."},
      {"CURRENT_OBJECT", "tibia", {}, c::object, -1, ">> ERROR: Specified current surface 'tibia' does not exist."},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.tag) + " " + r.argument);
    f.host.output.clear();
    w.sent.clear();
    // Clearing the selections makes selection() return -1 unless this very call selects something,
    // which is how a refused row is recognised.
    w.selected.clear();
    call(r.tag, {r.argument});
    EXPECT_EQ(w.sent, r.sent);
    EXPECT_EQ(w.selection(r.choice), r.selected);
    EXPECT_EQ(log(), std::vector<std::string>{r.line});
  }
  // CURRENT_OBJECT writes the index and leaves the choice and its handler alone.
  w.sent.clear();
  // SKULL matches item 1 of the object list, so the current object goes from 3 to 1.
  call("CURRENT_OBJECT", {"SKULL"});
  EXPECT_EQ(resource_table->CURRENT_OBJECT->read(), 1);
  EXPECT_TRUE(w.sent.empty());
  EXPECT_EQ(w.selection(c::object), -1);
}

// The path is the data folder, the object's name, an optional suffix and an extension. Slashes,
// and the second dot of a pair, turn into underscores, so the name can't hold a folder step.
TEST_F(ScriptDispatch, SavedSurfacesAreNamedForTheObjectBesideTheDataFile) {
  struct row {
    std::vector<wxString> arguments;
    const char* path;
  };
  // A single argument counts as the file type if it is a known one in any case, otherwise as a
  // suffix: Nii gives femur.nii.gz, while NIfTI is no known type and gives femurNIfTI.wrl. With no
  // type the extension is wrl.
  const row rows[] = {
      {{}, "/d/femur.wrl"},
      {{"ply"}, "/d/femur.ply"},
      {{"NIfTI"}, "/d/femurNIfTI.wrl"},
      {{"Nii"}, "/d/femur.nii.gz"},
      {{"_left", "nii"}, "/d/femur_left.nii.gz"},
      {{"_left", "Ply"}, "/d/femur_left.ply"},
      {{"_left", "vrml"}, "/d/femur_left.wrl"},
      // A suffix cannot lead the file out of the data folder.
      {{"/../../etc/x"}, "/d/femur_.__.__etc_x.wrl"},
  };
  wxString seen;
  // The results name is how the path reaches the save handler, so it is read at the moment the
  // handler runs.
  w.on_handler = [&](script_handler) { seen = resource_table->RES_SCRIPT_RESULTS_NAME->read(); };
  for (const row& r : rows) {
    w.sent.clear();
    call("SAVE_CURRENT_SURFACE", r.arguments);
    EXPECT_EQ(seen, r.path);
    EXPECT_EQ(w.sent, std::vector<std::string>{handler(script_handler::save_current_surface)});
  }
  // An object named to climb folders stays beside the data file too.
  resource_table->RES_OBJECT->read()[3].name = "../up";
  // The object's name is cleaned like a suffix: the two dots become a dot and an underscore, and
  // the slash another underscore, giving .__up.
  call("SAVE_CURRENT_SURFACE", {"ply"});
  EXPECT_EQ(seen, "/d/.__up.ply");
  // The Save button disabled: nothing is written.
  w.disabled = {c::save_current};
  w.sent.clear();
  call("SAVE_CURRENT_SURFACE");
  EXPECT_TRUE(w.sent.empty());
  EXPECT_TRUE(f.host.has_line(">> ERROR: SAVE_CURRENT_SURFACE is currently disabled."));
}

// The handler saves whichever object is current, so the tag makes the alternate choice's object
// current for the length of the handler and then puts the old one back.
TEST_F(ScriptDispatch, TheAlternateSurfaceIsSavedFromItsOwnObject) {
  // Differs from the current object 3, so that the switch and the return can both be seen.
  w.selected[c::alternate_surface] = 5;
  long object_seen = -1;
  wxString seen;
  w.on_handler = [&](script_handler) {
    seen = resource_table->RES_SCRIPT_RESULTS_NAME->read();
    object_seen = resource_table->CURRENT_OBJECT->read();
  };
  // The file is still named for object 3, femur, with _alternate added, although object 5 is
  // current while the handler runs.
  call("THICKNESS_SAVE_ALTERNATE", {"ply"});
  EXPECT_EQ(seen, "/d/femur_alternate.ply");
  EXPECT_EQ(object_seen, 5);
  EXPECT_EQ(resource_table->CURRENT_OBJECT->read(), 3);
  // Unlike SAVE_CURRENT_SURFACE, this tag gives nii no extension of its own, so the file gets the
  // default wrl.
  call("THICKNESS_SAVE_ALTERNATE", {"_outer", "nii"});
  EXPECT_EQ(seen, "/d/femur_alternate_outer.wrl");
  EXPECT_TRUE(f.host.has_line(">>  run THICKNESS_SAVE_ALTERNATE"));
}

// The first call moves the data file's name on to scan_new.hm: the plain save that follows writes
// there, and the third call adds its cleaned suffix to scan_new, not to scan.
TEST_F(ScriptDispatch, FileSaveAsKeepsTheCopyInTheDataFolder) {
  call("FILE_SAVEAS", {"new"});
  call("FILE_SAVE");
  call("FILE_SAVEAS", {"../../x"});
  EXPECT_EQ(f.host.calls, (std::vector<std::string>{"save /d/scan_new.hm", "save /d/scan_new.hm",
                                                     "save /d/scan_new_.__.__x.hm"}));
  // Only the suffix that had to change is warned of.
  EXPECT_EQ(f.host.lines(), (std::vector<std::string>{
                                ">>  run FILE_SAVEAS", ">>  run FILE_SAVE",
                                ">> WARNING: FILE_SAVEAS takes a suffix for the data file's name, not a path or name: "
                                "the copy is saved as /d/scan_new_.__.__x.hm",
                                ">>  run FILE_SAVEAS"}));
}

// One argument may match several files; each goes to the next object in turn, and the current
// object is put back at the end.
TEST_F(ScriptDispatch, ImportedSurfacesFillObjectsUpToTheLast) {
  f.host.dirs = {"/d"};
  // Pairs of a searched folder and a file found under it. One match lies in a subfolder, and
  // d_bone.wrl must stay out because PLY files match the same argument.
  f.host.tree = {{"/d", "/d/a_bone.ply"}, {"/d", "/d/sub/b_bone_2.ply"}, {"/d", "/d/c_bone.ply"},
                 {"/d", "/d/d_bone.wrl"}, {"/d", "/d/skin.wrl"}};
  std::vector<std::pair<long, std::string>> imports;
  w.on_handler = [&](script_handler x) {
    if (x == script_handler::import_surface)
      imports.emplace_back(resource_table->CURRENT_OBJECT->read(),
                           resource_table->RES_SCRIPT_RESULTS_NAME->read().ToStdString());
  };
  // With 200 rows the last object is 199. Starting at 198, the first two matches take 198 and 199,
  // and the third, c_bone.ply, would need 200 and is refused. The two imports already made stay
  // and each has its own run line.
  resource_table->CURRENT_MAX_OBJECTS->write(200);
  resource_table->CURRENT_OBJECT->write(198);
  call("IMPORT_SURFACE", {"bone"});
  EXPECT_EQ(imports, (std::vector<std::pair<long, std::string>>{{198, "/d/a_bone.ply"}, {199, "/d/sub/b_bone_2.ply"}}));
  EXPECT_EQ(resource_table->CURRENT_OBJECT->read(), 198);
  EXPECT_EQ(log(), (std::vector<std::string>{">>  run IMPORT_SURFACE", ">>  run IMPORT_SURFACE",
                                             ">> ERROR: too many surfaces to import in IMPORT_SURFACE."}));

  // Without a PLY match the VRML files are searched; with an extension the
  // argument ends the name.
  struct row {
    const char* argument;
    std::vector<std::string> files;
  };
  // bone.ply must end the file name, so b_bone_2.ply drops out although plain bone matched it
  // above.
  const row rows[] = {{"skin", {"/d/skin.wrl"}}, {"bone.ply", {"/d/a_bone.ply", "/d/c_bone.ply"}}, {"hip", {}}};
  // Moves away from the last rows, so that the limit can't cut these searches short.
  resource_table->CURRENT_OBJECT->write(3);
  for (const row& r : rows) {
    imports.clear();
    f.host.output.clear();
    call("IMPORT_SURFACE", {r.argument});
    std::vector<std::string> files;
    for (const auto& i : imports) files.push_back(i.second);
    EXPECT_EQ(files, r.files) << r.argument;
    if (r.files.empty()) {
      EXPECT_EQ(log(), std::vector<std::string>{">> ERROR: no surfaces found in IMPORT_SURFACE."});
    }
  }
}

// An absolute path is checked against the real disk, not the fake host's tree, so this test makes
// a file. The process id in the folder name keeps runs at the same time apart.
TEST_F(ScriptDispatch, AnAbsoluteImportPathIsOneFileAndObjectsBeyondTheRowsGetRows) {
  const fs::path dir = fs::temp_directory_path() / ("nv_dispatch_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path file = dir / "pelvis.ply";
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // import. One line is enough, since the handler is only recorded and nothing reads the surface.
  std::ofstream(file) << "ply\n";
  std::vector<std::pair<long, long>> seen;  // object, rows, at each import
  w.on_handler = [&](script_handler) {
    seen.emplace_back(resource_table->CURRENT_OBJECT->read(), resource_table->CURRENT_MAX_OBJECTS->read());
  };
  // Twelve rows hold objects 0 to 11, so object 12 has none yet; the count must already be 13 when
  // the import handler runs.
  resource_table->CURRENT_MAX_OBJECTS->write(12);
  resource_table->CURRENT_OBJECT->write(12);
  call("IMPORT_SURFACE", {wxString::FromUTF8(file.string())});
  call("IMPORT_SURFACE", {wxString::FromUTF8((dir / "missing.ply").string())});
  // Both calls are over by now, and the checks below use only recorded values.
  fs::remove_all(dir);
  EXPECT_EQ(seen, (std::vector<std::pair<long, long>>{{12, 13}}));
  EXPECT_EQ(log(), (std::vector<std::string>{">>  run IMPORT_SURFACE", ">> ERROR: no surfaces found in IMPORT_SURFACE."}));
}

// Alpha is multiplied by 100, cut to a whole number and held within 0 to 255; the object is named
// by an id that rises with its place in the list.
TEST_F(ScriptDispatch, ObjectOpacityKeepsItsScaleWithinTheSlidersRange) {
  w.items[c::object] = {"Object 1", "skull", "femur"};
  struct row {
    const char* name;
    const char* alpha;
    std::string sent;  // empty: nothing sent
    std::string line;
  };
  // Item 1 gives id 6779 and item 2 gives 6780. 0.999 becomes 99, not 100, and 7 would be 700 but
  // stops at 255. 2.55 times 100 is just under 255 in double arithmetic, so plain truncation there
  // would give 254, yet 255 is expected.
  const row rows[] = {
      {"femur", "1.0", handler(script_handler::object_opacity, 6780, 100), ">>  run OBJECT_OPACITY"},
      {"SKULL", "2.55", handler(script_handler::object_opacity, 6779, 255), ">>  run OBJECT_OPACITY"},
      {"skull", "0.999", handler(script_handler::object_opacity, 6779, 99), ">>  run OBJECT_OPACITY"},
      {"skull", "7", handler(script_handler::object_opacity, 6779, 255), ">>  run OBJECT_OPACITY"},
      {"skull", "-0.5", handler(script_handler::object_opacity, 6779, 0), ">>  run OBJECT_OPACITY"},
      {"skull", "half", "", ">> ERROR: OBJECT_OPACITY alpha 'half' not a float."},
      {"skull", "nan", "", ">> ERROR: OBJECT_OPACITY alpha 'nan' not a float."},
      {"tibia", "1", "", ">> ERROR: Object for OBJECT_OPACITY 'tibia' does not exist."},
  };
  for (const row& r : rows) {
    w.sent.clear();
    f.host.output.clear();
    call("OBJECT_OPACITY", {r.name, r.alpha});
    EXPECT_EQ(w.sent, r.sent.empty() ? std::vector<std::string>{} : std::vector<std::string>{r.sent}) << r.alpha;
    EXPECT_EQ(log(), std::vector<std::string>{r.line});
  }
}

TEST_F(ScriptDispatch, RenameAndSmoothTypeAndTheFramesRefusals) {
  call("RENAME_CURRENT", {"left femur"});
  EXPECT_EQ(resource_table->RES_OBJECT->read()[3].name, "left femur");
  call("SURFACE_SMOOTH_TYPE", {"x"});
  EXPECT_TRUE(f.host.has_line(">>  ignored SURFACE_SMOOTH_TYPE - this is no longer implemented"));
  EXPECT_TRUE(f.script->success);
  // Refused calls count no progress step.
  f.script->has_progress = true;
  // These fields are set by hand because no script run is there to fill them in.
  f.script->step_estimate = 10;
  call("INITIAL_STATE");
  call("ORIENT_3D", {"1", "0"});
  call("NOT_A_TAG");
  EXPECT_EQ(f.script->step_count, 0);
  // The control case: an accepted tag does raise the count, so the zero above is not just counting
  // switched off.
  call("SURFACE_ALL");
  EXPECT_EQ(f.script->step_count, 1);
  f.script->has_progress = false;
}

// ---- view tags ----------------------------------------------------------------

TEST_F(ScriptDispatch, KeyTagsSendOneArrowKeyToTheirReceiver) {
  using k = script_key_target;
  // A key tag's argument names an arrow; the tag itself decides the receiver, the modifier and
  // which plane must be active.
  struct row {
    const char* tag;
    const char* key;
    int plane;  // that must be active, -1 none
    k target;
    // Begins with a space when not empty, so it can be joined directly to the key code in the
    // expected text.
    std::string modifiers;
    // The wxWidgets arrow codes: left 314, up 315, right 316, down 317.
    int code;
  };
  const row rows[] = {
      {"ROTATE_3D", "left", -1, k::outline, "", 314},
      {"TWIST_3D", "left", -1, k::outline, " shift", 314},
      {"MOVE_3D", "left", -1, k::outline, " control", 314},
      {"ROTATE_RESLICE", "up", 0, k::centre, "", 315},
      {"TWIST_RESLICE", "right", 0, k::centre, " shift", 316},
      {"ROTATE_RESLICE_3D", "down", 0, k::reslice_sphere, "", 317},
      {"TWIST_RESLICE_3D", "down", 0, k::reslice_sphere, " shift", 317},
      {"MOVE_RESLICE", "up", 0, k::reslice_grid, "", 315},
      {"MOVE_ORTHO_LEFT", "up", 2, k::ortho_left_grid, "", 315},
      {"MOVE_ORTHO_RIGHT", "up", 1, k::ortho_right_grid, "", 315},
      {"OFFSET_REVIEW", "down", -1, k::review, "", 317},
      {"OFFSET_RESLICE", "up", 0, k::reslice_line, "", 315},
      {"OFFSET_ORTHO_LEFT", "up", 2, k::ortho_left_line, "", 315},
      {"OFFSET_ORTHO_RIGHT", "up", 1, k::ortho_right_line, "", 315},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.tag);
    // The wrong name is reported first, even while the window is not active.
    w.active_planes.clear();
    w.sent.clear();
    f.host.output.clear();
    // Key names are matched with their case, unlike the choice items, so the capital letter alone
    // makes this one unknown.
    call(r.tag, {"Left"});
    EXPECT_EQ(log(), std::vector<std::string>{std::string(">> ERROR: ") + r.tag + " key type 'Left' not recognised."});
    if (r.plane >= 0) {
      f.host.output.clear();
      // Every plane but the needed one is active, so a check that merely asked for some active
      // plane would let this call through.
      w.active_planes = {0, 1, 2, 3};
      w.active_planes.erase(r.plane);
      call(r.tag, {r.key});
      EXPECT_EQ(log(), std::vector<std::string>{std::string(">> ERROR: Window not currently active for ") + r.tag});
      w.active_planes = {r.plane};
    }
    // Covers the refusals above together, before the one call that is meant to send something.
    EXPECT_TRUE(w.sent.empty());
    f.host.output.clear();
    // Rows without a plane get here with no active plane at all and must still send their key.
    call(r.tag, {r.key});
    EXPECT_EQ(w.sent, std::vector<std::string>{"key " + std::to_string(int(r.target)) + " " +
                                               std::to_string(r.code) + r.modifiers});
    EXPECT_EQ(log(), std::vector<std::string>{std::string(">>  run ") + r.tag});
  }
}

TEST_F(ScriptDispatch, ZoomTagsTurnTheWheelOnceAtTheirPointOrTheCentre) {
  // Odd sizes show the rounding: 301 / 2 gives 150 and 199 / 2 gives 99, the centre used when no
  // point is given.
  w.width = 301;
  w.height = 199;
  w.active_planes = {0, 1, 2};
  struct row {
    const char* tag;
    std::vector<wxString> arguments;
    std::string sent;
  };
  const std::string centre = std::to_string(int(script_view::centre));
  // Up and right turn the wheel by 100, down and left by -100. The point counts only when exactly
  // two numbers follow; one, three or a word falls back to the centre, while a negative coordinate
  // is kept.
  const row rows[] = {
      {"ZOOM_RESLICE", {"up", "10", "20"}, "wheel " + centre + " 100 10 20"},
      {"ZOOM_RESLICE", {"up", "10"}, "wheel " + centre + " 100 150 99"},
      {"ZOOM_RESLICE", {"up", "ten", "20"}, "wheel " + centre + " 100 150 99"},
      {"ZOOM_RESLICE", {"right", "10", "20", "30"}, "wheel " + centre + " 100 150 99"},
      {"ZOOM_3D", {"down"}, "wheel " + std::to_string(int(script_view::outline)) + " -100 150 99"},
      {"ZOOM_REVIEW", {"left", "-4", "7"}, "wheel " + std::to_string(int(script_view::review)) + " -100 -4 7"},
      {"ZOOM_ORTHO_LEFT", {"up", "1", "2"}, "wheel " + centre + " 100 1 2"},
      {"ZOOM_ORTHO_RIGHT", {"up", "1", "2"}, "wheel " + std::to_string(int(script_view::corner)) + " 100 1 2"},
  };
  for (const row& r : rows) {
    w.sent.clear();
    call(r.tag, r.arguments);
    EXPECT_EQ(w.sent, std::vector<std::string>{r.sent}) << r.tag;
  }
  w.active_planes.clear();
  w.sent.clear();
  f.host.output.clear();
  call("ZOOM_ORTHO_RIGHT", {"up"});
  call("ZOOM_3D", {"Up"});
  EXPECT_TRUE(w.sent.empty());
  EXPECT_EQ(log(), (std::vector<std::string>{">> ERROR: Window not currently active for ZOOM_ORTHO_RIGHT",
                                             ">> ERROR: ZOOM_3D key type 'Up' not recognised."}));
}

// The number belongs to the image name, not to the tag: SAVE_3D and SAVE_REVIEW share one count
// for shot, while view starts again at 000.
TEST_F(ScriptDispatch, SaveTagsNumberTheirImagesPerName) {
  resource_table->RES_SCRIPT_RESULTS_DIR->write("/res");
  call("SAVE_3D", {"shot"});
  call("SAVE_3D", {"shot"});
  call("SAVE_3D", {"shot"});
  call("SAVE_REVIEW", {"shot"});
  call("SAVE_ORTHO_RIGHT", {"shot"});  // not active: no number taken
  call("SAVE_3D", {"view"});
  // The failed save is still recorded as shot004, and the next one goes on with shot005, so a
  // number is never used twice for the same name.
  w.save_ok = false;
  call("SAVE_REVIEW", {"shot"});  // a failed save keeps its number
  w.save_ok = true;
  call("SAVE_REVIEW", {"shot"});
  call("SAVE_3D", {"../../etc/x"});
  EXPECT_EQ(w.saved, (std::vector<wxString>{"/res/shot000.png", "/res/shot001.png", "/res/shot002.png",
                                            "/res/shot003.png", "/res/view000.png", "/res/shot004.png",
                                            "/res/shot005.png", "/res/.__.__etc_x000.png"}));
  const std::string outline = std::to_string(int(script_view::outline)), review = std::to_string(int(script_view::review));
  // The first three saves are SAVE_3D, so entry 0 comes from the outline view and entry 3 is the
  // first SAVE_REVIEW.
  EXPECT_EQ(w.sent.front(), "save " + outline);
  EXPECT_EQ(w.sent[3], "save " + review);
  EXPECT_TRUE(f.host.has_line(">> ERROR: Window not currently active for SAVE_ORTHO_RIGHT"));
  EXPECT_TRUE(f.host.has_line(">> ERROR: Failed to save image /res/shot004.png: no pixels"));
  w.active_planes = {0, 1, 2};
  w.sent.clear();
  for (const char* tag : {"SAVE_RESLICE", "SAVE_ORTHO_LEFT", "SAVE_ORTHO_RIGHT"}) call(tag, {"plane"});
  const std::string centre = std::to_string(int(script_view::centre)), corner = std::to_string(int(script_view::corner));
  EXPECT_EQ(w.sent, (std::vector<std::string>{"save " + centre, "save " + centre, "save " + corner}));
  // Three different tags saved under plane, which took 000, 001 and 002.
  EXPECT_EQ(w.saved.back(), "/res/plane002.png");
}

// Each tag needs its full count of finite numbers before anything reaches the window; a word, or
// inf, refuses the whole call.
TEST_F(ScriptDispatch, PlacementTagsNeedAllTheirNumbers) {
  struct row {
    const char* tag;
    std::vector<wxString> arguments;
    std::string sent;  // empty: the error
    std::string line;
  };
  const row rows[] = {
      {"ORIENT_3D", {"1", "0", "0", "1", "1", "0"}, "orient 1 0 0 1 1 0", ">>  run ORIENT_3D"},
      {"ORIENT_3D", {"1", "0", "0", "1", "1", "up"}, "",
       ">> ERROR: ORIENT_3D should be followed by 6 floats, separated by spaces."},
      {"LOCATE_3D", {"1.5", "-2", "3e-1"}, "locate 1.5 -2 0.3", ">>  run LOCATE_3D"},
      {"LOCATE_3D", {"1", "2", "inf"}, "", ">> ERROR: LOCATE_3D should be followed by 3 floats, separated by spaces."},
      {"SCROLL_3D", {"0.25", "0.75"}, "scroll 0.25 0.75", ">>  run SCROLL_3D"},
      {"SCROLL_3D", {"0.25", "x"}, "", ">> ERROR: SCROLL_3D should be followed by 2 floats, separated by spaces."},
  };
  for (const row& r : rows) {
    w.sent.clear();
    f.host.output.clear();
    call(r.tag, r.arguments);
    EXPECT_EQ(w.sent, r.sent.empty() ? std::vector<std::string>{} : std::vector<std::string>{r.sent}) << r.tag;
    EXPECT_EQ(log(), std::vector<std::string>{r.line});
  }
  // The six numbers parse, so this refusal comes from the window's own answer and gets a message
  // about the vectors instead of the count.
  w.orient_ok = false;
  f.host.output.clear();
  call("ORIENT_3D", {"0", "0", "0", "1", "1", "0"});
  EXPECT_EQ(log(), std::vector<std::string>{
                       ">> ERROR: ORIENT_3D needs a right and a front vector that are not zero and not parallel."});
}

}  // namespace

namespace {

// A script's FILE_CLOSE drops unsaved changes without asking, and logs one
// line naming what was not saved; nothing when all was saved.
TEST_F(ScriptDispatch, FileCloseLogsWhatItDroppedUnsaved) {
  // The first close finds unsaved changes and the second none, so just one warning is expected,
  // ahead of the first run line. Both closes go through, and a warning leaves success true.
  f.host.unsaved = "/d/scan.hm: Image parameters, Object data";
  call("FILE_CLOSE");
  f.host.unsaved.clear();
  call("FILE_CLOSE");
  const std::vector<std::string> calls = {"close", "close"};
  EXPECT_EQ(f.host.calls, calls);
  const std::vector<std::string> expected = {
      ">> WARNING: Closed without saving the changes to /d/scan.hm: Image parameters, Object data",
      ">>  run FILE_CLOSE", ">>  run FILE_CLOSE"};
  EXPECT_EQ(log(), expected);
  EXPECT_TRUE(f.script->success);
}

}  // namespace
