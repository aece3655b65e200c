// The run with a stand-in host: the handler calls over a file list, failures
// that stop it, repeats, the results table, the results name and progress.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <csignal>

#include <filesystem>
#include <fstream>
#include <map>

#include "data/file_save.h"
#include "script_fake_host.h"
#include "small_mount.h"

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

size_t lines_in(const std::string& text) { return size_t(std::count(text.begin(), text.end(), '\n')); }

struct ScriptRun : ::testing::Test {
  script_fixture f;
  fs::path root;
  void SetUp() override {
    static int serial = 0;
    root = fs::temp_directory_path() / ("nv_script_" + std::to_string(::getpid()) + "_" + std::to_string(serial++));
    fs::create_directories(root / "res");
    f.host.dirs = {"/d"};
    f.host.tree = {{"/d", "/d/a.hm"}, {"/d", "/d/b.hm"}};
  }
  void TearDown() override { fs::remove_all(root); }
  bool run(const std::string& text) {
    f.host.text = text;
    return f.script->run();
  }
  std::string res() const { return (root / "res").string(); }
};

// Over more than one file the results name holds the data file's name.
TEST_F(ScriptRun, TwoFilesAreOpenedProcessedAndClosed) {
  ASSERT_TRUE(run("results_dir " + res() + "\nopen /d\nwrite_header XSCALE\nparam XSCALE 0.25\nfunc FILE_SAVEAS new\nwrite\n"))
      << f.host.output;
  const std::vector<std::string> calls = {"close", "open /d/a.hm", "save /d/a_new.hm", "close",
                                          "open /d/b.hm", "save /d/b_new.hm", "close", "close"};
  EXPECT_EQ(f.host.calls, calls);
  EXPECT_TRUE(f.host.has_line(">>  Successfully completed script."));
  EXPECT_EQ(slurp(root / "res" / "log.txt"),
            "File number,Full file name,Results file name,Current surface,RES_XSCALE\n"
            "1,/d/a_new.hm,a_new,(none),0.250000\n"
            "2,/d/b_new.hm,b_new,(none),0.250000\n");
  // The run leaves its resources at rest.
  EXPECT_EQ(resource_table->RES_SCRIPT_RESULTS_DIR->read(), "INITIAL_STATE");
  EXPECT_FALSE(resource_table->RES_IN_SCRIPT->read());
}

// A file that does not open, or whose body fails, stops the list; the log
// names every file that was never processed, and only those.
TEST_F(ScriptRun, AFailedOpenStopsTheListAndNamesTheFilesLeft) {
  f.host.tree = {{"/d", "/d/a.hm"}, {"/d", "/d/b.hm"}, {"/d", "/d/c.hm"}};
  f.host.open_ok = [](const wxString& p) { return p != "/d/a.hm"; };
  EXPECT_FALSE(run("open /d\nparam XSCALE 1\n"));
  const std::vector<std::string> calls = {"close", "open /d/a.hm", "close"};
  EXPECT_EQ(f.host.calls, calls);
  EXPECT_TRUE(f.host.has_line(">> ERROR: Failed opening file: /d/a.hm")) << f.host.output;
  EXPECT_FALSE(f.host.has_line(">>  Successfully completed script."));
  const std::string log = f.host.output.ToStdString();
  EXPECT_NE(log.find(">>  2 file(s) were not processed:\n>>    /d/b.hm\n>>    /d/c.hm\n"), std::string::npos) << log;

  // The first file's body fails: the two after it are left.
  f.host.output.clear();
  f.host.open_ok = [](const wxString&) { return true; };
  EXPECT_FALSE(run("open /d\nfunc SAVE_RESLICE x\n"));
  const std::string second = f.host.output.ToStdString();
  EXPECT_NE(second.find(">> ERROR: Failed to run body, returning to original state.\n>>  2 file(s) were not "
                        "processed:\n>>    /d/b.hm\n>>    /d/c.hm\n"),
            std::string::npos)
      << second;

  // A run that processed every file names none.
  f.host.output.clear();
  EXPECT_TRUE(run("open /d\nparam XSCALE 1\n"));
  EXPECT_EQ(f.host.output.Find("not processed"), wxNOT_FOUND) << f.host.output;
}

TEST_F(ScriptRun, AParseErrorOrARefusalClosesNothing) {
  EXPECT_FALSE(run("open /d\nbogus\n"));
  EXPECT_TRUE(f.host.calls.empty());
  f.host.unsaved_refused = true;
  EXPECT_FALSE(run("open /d\nparam XSCALE 1\n"));
  EXPECT_TRUE(f.host.calls.empty());
}

// An open that lists no file: with no data loaded the run fails naming the
// folder and the pattern, before anything runs; with data loaded the log
// says so, then the body works on the data in use.
TEST_F(ScriptRun, AnOpenThatListsNothingFailsWithoutDataOrSaysSoBeforeTheDataInUse) {
  const std::string script = "results_dir " + res() + "\nopen /d FAN*\nwrite_header BUF_FRAMES\nfunc FILE_SAVE\nwrite\n";
  EXPECT_FALSE(run(script));
  EXPECT_TRUE(f.host.has_line(">> ERROR: The script has no data to work on: no file below \"/d\" matches "
                              "\"FAN*.hm\", and no data is open."))
      << f.host.output;
  EXPECT_TRUE(f.host.calls.empty());
  EXPECT_FALSE(f.host.has_line(">>  Processing currently open file."));
  EXPECT_FALSE(fs::exists(root / "res" / "log.txt"));

  f.host.output.clear();
  resource_table->RES_ASCII_FILENAME->write(wxFileName("/e/in_use.hm"));
  resource_table->RES_BUF_FRAMES->write(4);
  ASSERT_TRUE(run(script)) << f.host.output;
  const std::string log = f.host.output.ToStdString();
  const std::string said = ">> WARNING: The script works on the data in use, \"/e/in_use.hm\": no file below \"/d\" "
                           "matches \"FAN*.hm\".\n>>  Processing currently open file.\n";
  EXPECT_NE(log.find(said), std::string::npos) << log;
  EXPECT_LT(log.find(said), log.find("Begin running script")) << log;
  EXPECT_EQ(f.host.calls, std::vector<std::string>{"save /e/in_use.hm"});
  EXPECT_EQ(slurp(root / "res" / "log.txt"), "File number,Full file name,Results file name,Current surface,"
                                              "RES_BUF_FRAMES\n,/e/in_use.hm,,(none),4\n");
}

TEST_F(ScriptRun, RepeatsRunTheirCountTimes) {
  struct row {
    const char* count;
    size_t saves;
  };
  for (const row r : {row{"0", 0}, row{"-3", 0}, row{"2", 4}}) {
    f.host.calls.clear();
    ASSERT_TRUE(run(std::string("repeat ") + r.count + "\nfunc FILE_SAVE\nfunc FILE_SAVE\nend\n")) << f.host.output;
    EXPECT_EQ(f.host.calls.size(), r.saves) << r.count;
  }
}

TEST_F(ScriptRun, ALoopOrRepeatOfOneCommandIsIgnoredWithAWarning) {
  ASSERT_TRUE(run("repeat 3\nend\n")) << f.host.output;
  EXPECT_TRUE(f.host.has_line(">> WARNING: Command 'repeat' is not implemented and will be ignored."));
}

TEST_F(ScriptRun, AnUnclosedRepeatRunsNothingAndFails) {
  EXPECT_FALSE(run("results_dir " + res() + "\nwrite_header BUF_FRAMES\nwrite before\nrepeat 3\nwrite inside\n"));
  EXPECT_TRUE(f.host.has_line(">> ERROR: In line 4 of Script. This 'repeat' has no 'end'.")) << f.host.output;
  EXPECT_FALSE(f.host.has_line(">>  Successfully completed script."));
  EXPECT_FALSE(fs::exists(root / "res" / "log.txt"));
}

// A row's results name ends with the current surface's name; with no
// surface chosen it is the results name alone, as the files a save writes.
TEST_F(ScriptRun, TheCurrentSurfaceJoinsTheResultsNameUnlessItIsNone) {
  struct row {
    const char* selected;  // the "Current surface:" choice's selected text
    const char* tag;
    const char* fields;    // results name and current surface
  };
  const row rows[] = {{"(none)", "cortex", "cortex,(none)"},
                      {"(none)", "", ",(none)"},
                      {"left hip ", "cortex", "cortex_left_hip,left hip "},
                      {"", "cortex", "cortex,(none)"}};
  for (const row& r : rows) {
    fs::remove(root / "res" / "log.txt");
    f.host.selected = r.selected;
    ASSERT_TRUE(run("results_dir " + res() + "\nwrite " + r.tag + "\n")) << f.host.output;
    const std::string row_text = slurp(root / "res" / "log.txt");
    const std::string path = resource_table->RES_ASCII_FILENAME->read().GetFullPath().ToStdString();
    EXPECT_EQ(row_text, "," + path + "," + r.fields + "\n") << r.selected;
  }
}

TEST_F(ScriptRun, AnInterruptStopsTheRunAtItsNextStep) {
  int closes = 0;
  f.host.on_close = [&] {
    if (++closes == 3) request_script_interrupt(SIGTERM);
  };
  EXPECT_FALSE(run("repeat 1000000\nfunc FILE_CLOSE\nfunc FILE_CLOSE\nend\n"));
  clear_script_interrupt();
  EXPECT_EQ(closes, 3);
  const std::string log = f.host.output.ToStdString();
  const std::string line = ">> ERROR: The run was interrupted by SIGTERM and stopped.\n";
  ASSERT_NE(log.find(line), std::string::npos) << log;
  EXPECT_EQ(log.find(line), log.rfind(line));
  EXPECT_FALSE(f.host.has_line(">>  Successfully completed script."));
  // Without a request the next run goes through.
  closes = 10;
  EXPECT_TRUE(run("func FILE_CLOSE\n")) << f.host.output;
}

TEST_F(ScriptRun, AHugeParamLineIsNotEchoedWhole) {
  const std::string value(2 * 1024 * 1024, 'x');
  ASSERT_TRUE(run("param ALERT_STRING " + value + "\n")) << f.host.output.Left(300);
  EXPECT_EQ(resource_table->RES_ALERT_STRING->read(), value);
  EXPECT_LT(f.host.output.length(), 5000u);
  EXPECT_TRUE(f.host.has_line(">>  Set resource: RES_ALERT_STRING " + value.substr(0, 1000 - 17) +
                              "... (2097169 characters in all)"))
      << f.host.output.Left(300);
}

// A text value is the line after its label, with tabs made spaces, the
// comment cut off and white space trimmed at both ends; any line end ends it.
TEST_F(ScriptRun, ATextValueIsReadFromItsLine) {
  struct row {
    const char* script;
    const char* value;
  };
  const row rows[] = {
      {"param ALERT_STRING a b\n", "a b"},
      {"param ALERT_STRING   a  b   \n", "a  b"},
      {"param ALERT_STRING\ta\tb\t\n", "a b"},
      {"param ALERT_STRING a # not this\n", "a"},
      {"param ALERT_STRING a\r\nparam XSCALE 2\r\n", "a"},
      {"param ALERT_STRING a\rparam XSCALE 2", "a"},
      {"\n\nparam ALERT_STRING last line without an end", "last line without an end"},
  };
  for (const row& r : rows) {
    resource_table->RES_ALERT_STRING->write("unchanged");
    ASSERT_TRUE(run(r.script)) << r.script << f.host.output;
    EXPECT_EQ(resource_table->RES_ALERT_STRING->read(), r.value) << r.script;
  }
}

TEST_F(ScriptRun, RowsWithoutAFileListAndWithCommasInTheirFields) {
  resource_table->RES_ASCII_FILENAME->write(wxFileName("/d/x,y.hm"));
  f.host.selected = "left hip ";
  ASSERT_TRUE(run("results_dir " + res() + " 0\nscript_name run1\nwrite_header XSCALE\nwrite cortex\n")) << f.host.output;
  const wxString value = base_res_t::get_as_string("RES_XSCALE");
  EXPECT_EQ(slurp(root / "res" / "log_run1.txt"),
            "File number,Full file name,Results file name,Current surface,RES_XSCALE\n"
            ",\"/d/x,y.hm\",\"x,y_cortex_run1_left_hip\",left hip ," + value.ToStdString() + "\n");
}

TEST_F(ScriptRun, ResultsThatCouldNotBeWrittenAreWrittenAtTheEnd) {
  // A folder in the results file's place until the file has been processed.
  fs::create_directories(root / "res" / "log.txt");
  int closes = 0;
  f.host.on_close = [&] {
    if (++closes == 2) fs::remove_all(root / "res" / "log.txt");
  };
  f.host.tree = {{"/d", "/d/a.hm"}};
  EXPECT_FALSE(run("results_dir " + res() + "\nopen /d\nwrite_header XSCALE\nwrite\n"));
  EXPECT_TRUE(f.host.has_line(">> ERROR: Unable to write to results log file: \"" + (root / "res" / "log.txt").string() +
                              "\" is a folder."))
      << f.host.output;
  const std::string text = slurp(root / "res" / "log.txt");
  EXPECT_EQ(text.substr(0, text.find('\n')), "File number,Full file name,Results file name,Current surface,RES_XSCALE");
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
}

// A long run keeps its rows in memory and saves the whole table now and
// then: whenever the file is looked at it holds the header and the first
// rows in order, and at the end every row written. Killed during its last
// save, the file is still the whole table of the save before.
TEST_F(ScriptRun, ALongRunKeepsAWholeTableOnDisk) {
  resource_table->RES_ASCII_FILENAME->write(wxFileName("/d/x.hm"));
  const std::string header = "File number,Full file name,Results file name,Current surface,RES_XSCALE\n";
  auto table = [&](int rows) {
    std::string t = header;
    for (int k = 1; k <= rows; ++k) t += ",/d/x.hm,,(none)," + std::to_string(double(k)) + "\n";
    return t;
  };
  const fs::path file = root / "res" / "log.txt";
  for (const bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "killed in the last save" : "to the end");
    fs::remove(file);
    int saves = 0, on_disk = -1, grew = 0, stop_at = -1;
    uintmax_t length = 0;
    bool whole = true;
    f.host.on_save = [&] {
      // Rows 1 .. saves have been written so far.
      std::error_code error;
      const uintmax_t now = fs::file_size(file, error);
      if (!error && now != length) {
        length = now;
        const std::string text = slurp(file);
        const int rows = int(std::count(text.begin(), text.end(), '\n')) - 1;
        if (rows < 1 || rows > saves || text != table(rows)) whole = false;
        if (on_disk >= 1 && rows > on_disk) ++grew;
        on_disk = rows;
      }
      resource_table->RES_XSCALE->write(double(++saves));
      // Stopped a few rows after the table has been saved again in the
      // middle of the run, before this pass's write.
      if (grew > 0 && stop_at < 0) stop_at = saves + 5;
      if (saves == stop_at) {
        request_script_interrupt(SIGTERM);
        if (killed)
          set_save_fault_hook([](save_step step, const wxString&) {
            return step == save_step::rename ? save_fault::stop : save_fault::none;
          });
      }
    };
    EXPECT_FALSE(run("results_dir " + res() + "\nwrite_header XSCALE\nrepeat 10000000\nfunc FILE_SAVE\nwrite\nend\n"));
    clear_script_interrupt();
    set_save_fault_hook(nullptr);
    EXPECT_TRUE(whole);
    ASSERT_GT(grew, 0);
    EXPECT_TRUE(f.host.has_line(">> ERROR: The run was interrupted by SIGTERM and stopped.")) << f.host.output.Left(500);
    const std::string text = slurp(file);
    if (killed) {
      EXPECT_EQ(text, table(on_disk));
      EXPECT_LT(on_disk, saves - 1);
    } else {
      EXPECT_EQ(text, table(saves - 1));
    }
    f.host.output.clear();
  }
}

TEST_F(ScriptRun, WithoutAResultsDirectoryWritesFailAndWriteNothing) {
  EXPECT_FALSE(run("write_header XSCALE\nwrite\n"));
  EXPECT_TRUE(f.host.has_line(">> ERROR: Unable to write to results log file: the script names no results directory."));
  EXPECT_FALSE(fs::exists("INITIAL_STATE"));
}

TEST_F(ScriptRun, AFailingScriptFailsEveryTime) {
  for (int k = 0; k < 2; ++k) {
    EXPECT_FALSE(run("func SAVE_RESLICE x\n")) << k;
    EXPECT_TRUE(f.host.has_line(">> ERROR: Window not currently active for SAVE_RESLICE"));
  }
  const std::string log = f.host.output.ToStdString();
  size_t n = 0;
  for (size_t p = log.find("active for SAVE_RESLICE"); p != std::string::npos; p = log.find("active for SAVE_RESLICE", p + 1)) ++n;
  EXPECT_EQ(n, 2u);
}

TEST_F(ScriptRun, MessagesFromElsewhereReachTheLog) {
  auto& channel = *resource_table->RES_SCRIPT_WRITE_MESSAGE;
  channel.write("Script file doesn't exist.");
  channel.write("WARNING  two blanks");
  channel.write("INITIAL_STATE");
  EXPECT_EQ(f.host.output, ">>  Script file doesn't exist.\n>> WARNING:  two blanks\n");
}

// What a reader gives to the toolkit's log while a file opens reaches the
// script's log under a line naming the command, in order, before the
// command's own report. A warning lets the run go on; an error fails it as
// a reported one does, also when the handler itself went on. Outside a run
// nothing is taken.
TEST_F(ScriptRun, ReadersMessagesAreLoggedUnderTheCommandThatMetThem) {
  f.host.tree = {{"/d", "/d/a.hm"}, {"/d", "/d/b.hm"}, {"/d", "/d/c.hm"}};
  f.host.on_open = [](const wxString& p) {
    if (p == "/d/a.hm") {
      wxLogWarning("slice 3 is cut\nshort");
    } else if (p == "/d/b.hm") {
      wxLogWarning("%s: no image data", p);
      wxLogError("a damaged tag was passed over");
    }
  };
  EXPECT_FALSE(run("open /d\nparam XSCALE 1\n"));
  const std::vector<std::string> lines = f.host.lines();
  const std::vector<std::string> expected = {
      ">>  FILE_OPEN /d/a.hm reported:",
      ">> WARNING: slice 3 is cut short",
      ">>  run FILE_OPEN",
      ">>  Opened file: /d/a.hm",
      ">>  FILE_OPEN /d/b.hm reported:",
      ">> WARNING: /d/b.hm: no image data",
      ">> ERROR: a damaged tag was passed over",
      ">>  run FILE_OPEN",
      ">> ERROR: Failed opening file: /d/b.hm",
      ">>    /d/c.hm",
  };
  size_t at = 0;
  for (const std::string& line : lines)
    if (at < expected.size() && line == expected[at]) ++at;
  EXPECT_EQ(at, expected.size()) << "missing or out of order: " << (at < expected.size() ? expected[at] : "")
                                 << "\n" << f.host.output;
  const size_t before = f.host.output.length();
  wxLogWarning("after the run");
  EXPECT_EQ(f.host.output.length(), before);
}

// A data file's name is quoted in the run's log with its control characters
// escaped as \xNN (ESC, BEL and the C1 control CSI here); a plain name is
// quoted as it is. The second file fails to open, so every kind of line
// that names a file is met: the list, the command's heading, the opened
// file and the failed one.
TEST(ScriptRunLog, DataFileNamesAreLoggedWithTheirControlsEscaped) {
  struct row {
    const char* name;   // UTF-8, as the folder lists it
    std::string shown;  // as the log must quote it
  };
  const row rows[] = {{"/d/plain name.hm", "/d/plain name.hm"},
                      {"/d/a\x1b[2J\x07\xc2\x9b" "1m.hm", "/d/a\\x1b[2J\\x07\\x9b1m.hm"}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.shown);
    script_fixture g;
    g.host.dirs = {"/d"};
    const wxString first = wxString::FromUTF8(r.name), second = wxString::FromUTF8(r.name) + ".hm";
    g.host.tree = {{"/d", first}, {"/d", second}};
    g.host.open_ok = [&](const wxString& p) { return p == first; };
    g.host.on_open = [](const wxString&) { wxLogWarning("no image data"); };
    g.host.text = "open /d\nparam XSCALE 1\n";
    EXPECT_FALSE(g.script->run());
    const std::string log = std::string(g.host.output.utf8_str());
    for (const std::string& line : {">>  In line 1 of Script. File   1 - " + r.shown + ".",
                                    ">>  FILE_OPEN " + r.shown + " reported:", ">>  Opened file: " + r.shown,
                                    ">> ERROR: Failed opening file: " + r.shown + ".hm"})
      EXPECT_NE(log.find("\n" + line + "\n"), std::string::npos) << line << "\n" << log;
    for (size_t i = 0; i < log.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(log[i]);
      const bool c1 = c == 0xc2 && i + 1 < log.size() && static_cast<unsigned char>(log[i + 1]) < 0xa0;
      EXPECT_FALSE((c < 0x20 && c != '\n') || c == 0x7f || c1) << "byte " << int(c) << " at " << i;
    }
  }
}

// The open command's folder walk enters no folder twice: a link back up the
// tree and a second link to a folder give each file once, and the walk ends.
TEST_F(ScriptRun, TheFolderWalkEntersNoFolderTwice) {
  const fs::path walk = root / "walk";
  fs::create_directories(walk / "a" / "b");
  for (const fs::path& p : {walk / "z.hm", walk / "a" / "x.hm", walk / "a" / "b" / "y.hm", walk / "a" / "notes.txt"})
    std::ofstream(p) << "x";
  fs::create_directory_symlink(walk, walk / "a" / "b" / "up");
  fs::create_directory_symlink(walk / "a", walk / "again");
  std::vector<std::string> names;
  for (const wxString& path : list_files_once(wxString::FromUTF8(walk.string()), "*.hm"))
    names.push_back(fs::path(path.ToStdString()).filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"x.hm", "y.hm", "z.hm"}));
  // A path that a NUL cuts short lists nothing.
  EXPECT_TRUE(list_files_once(wxString::FromUTF8(walk.string()) + wxString(L"\0x", 2), "*.hm").empty());
}

// The walk stays in the folder opened: a link to a folder outside it, to
// /proc or to the root is not followed, a link to a folder inside it adds
// nothing, and a stop signal ends it with nothing listed.
TEST_F(ScriptRun, TheFolderWalkStaysInTheFolderOpened) {
  const fs::path walk = root / "walk", elsewhere = root / "elsewhere";
  fs::create_directories(walk / "a");
  fs::create_directories(elsewhere / "deep");
  for (const fs::path& p : {walk / "x.hm", walk / "a" / "y.hm", elsewhere / "z.hm", elsewhere / "deep" / "w.hm"})
    std::ofstream(p) << "x";
  fs::create_directory_symlink(elsewhere, walk / "out");
  fs::create_directory_symlink("/proc", walk / "proc");
  fs::create_directory_symlink("/", walk / "top");
  fs::create_directory_symlink(walk / "a", walk / "a_again");
  std::vector<std::string> names;
  for (const wxString& path : list_files_once(wxString::FromUTF8(walk.string()), "*"))
    names.push_back(fs::relative(fs::path(path.ToStdString()), walk).string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a/y.hm", "x.hm"}));
  // Opened through a link, the tree is the one the link leads to.
  fs::create_directory_symlink(walk, root / "via");
  EXPECT_EQ(list_files_once(wxString::FromUTF8((root / "via").string()), "*.hm").size(), 2u);

  request_script_interrupt(SIGTERM);
  EXPECT_TRUE(list_files_once(wxString::FromUTF8(walk.string()), "*.hm").empty());
  forget_script_interrupt();
}

TEST_F(ScriptRun, TheEstimateIsCorrectedAfterTheFirstFile) {
  f.host.tree = {{"/d", "/d/a.hm"}, {"/d", "/d/b.hm"}, {"/d", "/d/c.hm"}};
  std::vector<int32_t> estimates;
  f.host.open_ok = [&](const wxString&) {
    estimates.push_back(f.script->step_estimate);
    return true;
  };
  ASSERT_TRUE(run("open /d\nfunc FILE_SAVE\nfunc FILE_SAVE\n")) << f.host.output;
  EXPECT_EQ(estimates, (std::vector<int32_t>{12, 12, 12}));
  EXPECT_EQ(f.host.progress_opened, 1);
  // Twelve counted steps and two re-estimates; the last step shows 9999.
  ASSERT_EQ(f.host.positions.size(), 15u);
  EXPECT_EQ(f.host.positions[1], 833);
  EXPECT_EQ(f.host.positions.back(), 9999);

  f.host.progress_opened = 0;
  ASSERT_TRUE(run("param XSCALE 2\n"));
  EXPECT_EQ(f.host.progress_opened, 0);
}

TEST_F(ScriptRun, ResultsNamesFromTheDataFilesFolders) {
  struct row {
    std::vector<int32_t> parts;
    const char* tag;
    const char* name;
    const char* expected;
  };
  const row rows[] = {{{-1, 0}, "cortex", "run1", "patient7_scan2_cortex_run1"},
                      {{1}, "", "", "patient7"},
                      {{-2}, "", "", ""},
                      {{}, "", "", ""},
                      {{0, 5, -9}, "two words", "", "scan2_two_words"}};
  resource_table->RES_ASCII_FILENAME->write(wxFileName("/data/patient7/scan2.hm"));
  for (const row& r : rows) {
    f.script->name_parts = r.parts;
    f.script->write_tag = r.tag;
    f.script->script_name = r.name;
    f.script->update_results_name();
    EXPECT_EQ(resource_table->RES_SCRIPT_RESULTS_NAME->read(), r.expected);
  }
}

// The handlers as the program's save them, through the save helper: the
// surface at the path the dispatcher gives, the thickness results under the
// results name in the results folder; each holds the data file's name.
struct saving_handlers {
  explicit saving_handlers(fake_window& w) {
    w.on_handler = [](script_handler h) {
      resource_table_t& t = *resource_table;
      const wxString data = t.RES_ASCII_FILENAME->read().GetName();
      wxString path, why;
      if (h == script_handler::save_current_surface)
        path = t.RES_SCRIPT_RESULTS_NAME->read();
      else if (h == script_handler::thickness_save)
        path = t.RES_SCRIPT_RESULTS_DIR->read() + "/" + t.RES_SCRIPT_RESULTS_NAME->read() + "_thick.bin";
      else
        return;
      if (!save_file(path, data.ToStdString(), &why)) t.RES_SCRIPT_WRITE_MESSAGE->write("ERROR " + why);
    };
  }
};

// Over several data files each saved file takes the data file's name, so
// that all are kept; over one file the names are as they always were.
TEST_F(ScriptRun, ALoopOverDataFilesKeepsEachFilesResults) {
  const fs::path data = root / "data";
  fs::create_directories(data);
  f.host.tree = {{"d", (data / "b.hm").string()}, {"d", (data / "a.hm").string()}, {"d", (data / "c.hm").string()}};
  resource_table->RES_OBJECT->read()[0].name = "Object 0";
  resource_table->CURRENT_OBJECT->write(0);
  saving_handlers handlers(f.host.win);
  const std::string body =
      "write_header XSCALE\nparam XSCALE 0.5\nfunc SAVE_CURRENT_SURFACE ply\nfunc THICKNESS_SURF_SAVE\nwrite\n";
  ASSERT_TRUE(run("results_dir " + res() + "\nopen " + data.string() + "\n" + body)) << f.host.output;
  for (const char* name : {"a", "b", "c"}) {
    EXPECT_EQ(slurp(data / (std::string(name) + "_Object 0.ply")), name);
    EXPECT_EQ(slurp(root / "res" / (std::string(name) + "_thick.bin")), name);
  }
  EXPECT_EQ(slurp(root / "res" / "log.txt"),
            "File number,Full file name,Results file name,Current surface,RES_XSCALE\n"
            "1," + (data / "a.hm").string() + ",a,(none),0.500000\n"
            "2," + (data / "b.hm").string() + ",b,(none),0.500000\n"
            "3," + (data / "c.hm").string() + ",c,(none),0.500000\n");

  // The name parts placing the data file's name are not doubled.
  fs::remove_all(root / "res");
  fs::create_directories(root / "res");
  ASSERT_TRUE(run("script_name walls\nresults_dir " + res() + " -1,0\nopen " + data.string() + "\n" + body))
      << f.host.output;
  EXPECT_EQ(slurp(root / "res" / "data_b_walls_thick.bin"), "b");

  // One file: the surface beside it under the object's name, the results
  // under the results name alone.
  fs::remove_all(root / "res");
  fs::create_directories(root / "res");
  ASSERT_TRUE(run("results_dir " + res() + "\nopen 2 " + data.string() + "\n" + body)) << f.host.output;
  EXPECT_EQ(slurp(data / "Object 0.ply"), "b");
  EXPECT_EQ(slurp(root / "res" / "_thick.bin"), "b");
}

// Two data files of one name in two folders, one results folder: the
// second's results would replace the first's. The run stops with an error
// naming both and the first's results stay; a data file may replace its own.
TEST_F(ScriptRun, ARunReplacesNoFileItSavedForAnotherDataFile) {
  for (const char* folder : {"x", "y"}) fs::create_directories(root / "data" / folder);
  const fs::path first = root / "data" / "x" / "scan.hm", second = root / "data" / "y" / "scan.hm";
  f.host.tree = {{"d", first.string()}, {"d", second.string()}};
  resource_table->RES_OBJECT->read()[0].name = "Object 0";
  resource_table->CURRENT_OBJECT->write(0);
  saving_handlers handlers(f.host.win);
  // The name parts give the folder alone: x_thick.bin and y_thick.bin.
  ASSERT_TRUE(run("results_dir " + res() + " -1\nopen " + (root / "data").string() +
                  "\nfunc THICKNESS_SURF_SAVE\nfunc THICKNESS_SURF_SAVE\n"))
      << f.host.output;
  EXPECT_EQ(slurp(root / "res" / "scan_x_thick.bin"), "scan");

  EXPECT_FALSE(run("results_dir " + res() + " 0\nopen " + (root / "data").string() +
                   "\nwrite_header XSCALE\nfunc THICKNESS_SURF_SAVE\nwrite\n"));
  const fs::path target = fs::canonical(root / "res") / "scan_thick.bin";
  const std::string refusal = ">> ERROR: \"" + (root / "res" / "scan_thick.bin").string() +
                              "\" was saved by this run for " + fs::canonical(first.parent_path()).string() +
                              "/scan.hm: it is not replaced with the results of " +
                              fs::canonical(second.parent_path()).string() + "/scan.hm. Give each data file's "
                              "results a name of their own: results_dir \"FOLDER\" -1,0 puts the data file's "
                              "folder (\"x\", \"y\") in the results name.";
  EXPECT_NE(f.host.output.ToStdString().find(refusal), std::string::npos) << f.host.output;
  EXPECT_TRUE(f.host.has_line(">> ERROR: Failed to run body, returning to original state.")) << f.host.output;
  EXPECT_EQ(slurp(target), "scan");
  // The first file's row was written; the second's body stopped before its row.
  EXPECT_EQ(lines_in(slurp(root / "res" / "log.txt")), 2u);
}

// Results saved under the results name take the tag of the write line that
// records them, in every data file: the set named "free" holds what the
// script made before "write free", whatever write came before it; a save
// with no write after it takes no tag.
TEST_F(ScriptRun, SavedResultsTakeTheTagOfTheLineThatRecordsThem) {
  const fs::path data = root / "data";
  fs::create_directories(data);
  f.host.tree = {{"d", (data / "a.hm").string()}, {"d", (data / "b.hm").string()}};
  // The "results" a save writes: the setting in force.
  f.host.win.on_handler = [](script_handler h) {
    if (h != script_handler::thickness_save) return;
    resource_table_t& t = *resource_table;
    const wxString path = t.RES_SCRIPT_RESULTS_DIR->read() + "/" + t.RES_SCRIPT_RESULTS_NAME->read() + ".txt";
    save_file(path, base_res_t::get_as_string("RES_XSCALE").ToStdString());
  };
  ASSERT_TRUE(run("results_dir " + res() + "\nopen " + data.string() +
                  "\nwrite_header XSCALE\n"
                  "param XSCALE 1\nfunc THICKNESS_SURF_SAVE\nwrite free\n"
                  "param XSCALE 2\nfunc THICKNESS_SURF_SAVE\nwrite given\n"
                  "param XSCALE 3\nfunc THICKNESS_SURF_SAVE\n"))
      << f.host.output;
  for (const char* file : {"a", "b"}) {
    SCOPED_TRACE(file);
    const std::string stem = (root / "res" / file).string();
    EXPECT_EQ(slurp(stem + "_free.txt"), "1.000000");
    EXPECT_EQ(slurp(stem + "_given.txt"), "2.000000");
    EXPECT_EQ(slurp(stem + ".txt"), "3.000000");
  }
  size_t sets = 0;
  for (const auto& e : fs::directory_iterator(root / "res")) sets += e.path().filename() != "log.txt";
  EXPECT_EQ(sets, 6u);
  // Each line's results name is that of the set it records.
  EXPECT_EQ(slurp(root / "res" / "log.txt"),
            "File number,Full file name,Results file name,Current surface,RES_XSCALE\n"
            "1," + (data / "a.hm").string() + ",a_free,(none),1.000000\n"
            "1," + (data / "a.hm").string() + ",a_given,(none),2.000000\n"
            "2," + (data / "b.hm").string() + ",b_free,(none),1.000000\n"
            "2," + (data / "b.hm").string() + ",b_given,(none),2.000000\n");
}

// A save takes the tag of the write that records the results it saves,
// whether that write comes before the save or after it: never the tag of a
// write beyond the next map or load, which records other results.
TEST_F(ScriptRun, ASavesTagNeverCrossesAMap) {
  const fs::path data = root / "data";
  fs::create_directories(data);
  f.host.tree = {{"d", (data / "a.hm").string()}};
  std::vector<std::string> loads;  // the results names loads read
  f.host.win.on_handler = [&loads](script_handler h) {
    resource_table_t& t = *resource_table;
    if (h == script_handler::thickness_load) loads.push_back(t.RES_SCRIPT_RESULTS_NAME->read().ToStdString());
    if (h != script_handler::thickness_save) return;
    const wxString path = t.RES_SCRIPT_RESULTS_DIR->read() + "/" + t.RES_SCRIPT_RESULTS_NAME->read() + ".txt";
    save_file(path, base_res_t::get_as_string("RES_XSCALE").ToStdString());
  };
  const std::string one = "param XSCALE 1\nfunc THICKNESS_SURF_FIT\n", two = "param XSCALE 2\nfunc THICKNESS_SURF_FIT\n";
  const std::string save = "func THICKNESS_SURF_SAVE\n", load = "func THICKNESS_SURF_LOAD\n";
  struct order {
    const char* name;
    std::string body;
    std::map<std::string, std::string> sets;  // file name -> XSCALE saved
    std::vector<std::string> loads = {};
  };
  const std::vector<order> orders = {
      {"save then write", one + save + "write free\n" + two + save + "write given\n",
       {{"a_free.txt", "1.000000"}, {"a_given.txt", "2.000000"}}},
      {"write then save", one + "write free\n" + save + two + "write given\n" + save,
       {{"a_free.txt", "1.000000"}, {"a_given.txt", "2.000000"}}},
      {"both orders", one + "write free\n" + save + two + save + "write given\n",
       {{"a_free.txt", "1.000000"}, {"a_given.txt", "2.000000"}}},
      {"in a repeat", "repeat 1\n" + one + "write free\n" + save + two + "write given\n" + save + "end\n",
       {{"a_free.txt", "1.000000"}, {"a_given.txt", "2.000000"}}},
      {"no write records it", one + save + two + "write given\n", {{"a.txt", "1.000000"}}},
      {"a load comes first", one + save + load + "write x\n", {{"a.txt", "1.000000"}}, {"a_x"}},
      // A load's results are recorded only by a write after it.
      {"a load before a map", "write x\n" + load + one + "write y\n" + save, {{"a_y.txt", "1.000000"}}, {"a"}},
      {"a write before the map", "write x\n" + one + save, {{"a.txt", "1.000000"}}},
  };
  for (const order& o : orders) {
    SCOPED_TRACE(o.name);
    fs::remove_all(root / "res");
    fs::create_directories(root / "res");
    loads.clear();
    ASSERT_TRUE(run("results_dir " + res() + " 0\nopen " + data.string() + "\nwrite_header XSCALE\n" + o.body))
        << f.host.output;
    std::map<std::string, std::string> sets;
    for (const auto& e : fs::directory_iterator(root / "res"))
      if (e.path().filename() != "log.txt") sets[e.path().filename().string()] = slurp(e.path());
    EXPECT_EQ(sets, o.sets);
    EXPECT_EQ(loads, o.loads);
  }
}

// A handler that meets an error logs it to the toolkit's log and goes on (a
// full disk under a thickness save, say): the run fails there, its line is
// not written, and the files after it are named as never processed.
TEST_F(ScriptRun, AnErrorAHandlerLogsFailsTheRunAndWritesNoLine) {
  const fs::path data = root / "data";
  fs::create_directories(data);
  f.host.tree = {{"d", (data / "a.hm").string()}, {"d", (data / "b.hm").string()}, {"d", (data / "c.hm").string()}};
  f.host.win.on_handler = [](script_handler h) {
    if (h != script_handler::thickness_save) return;
    resource_table_t& t = *resource_table;
    const wxString path = t.RES_SCRIPT_RESULTS_DIR->read() + "/" + t.RES_SCRIPT_RESULTS_NAME->read() + ".bin";
    wxString why;
    if (!save_file(path, "values", &why)) wxLogError("Error opening binary thickness files for writing.\n%s", why);
  };
  set_save_fault_hook([](save_step step, const wxString& target) {
    return step == save_step::flush && target.EndsWith("b_walls.bin") ? save_fault::fail : save_fault::none;
  });
  const bool ok = run("results_dir " + res() + "\nopen " + data.string() +
                      "\nwrite_header XSCALE\nfunc THICKNESS_SURF_SAVE\nwrite walls\n");
  set_save_fault_hook(nullptr);
  EXPECT_FALSE(ok);
  const std::string log = f.host.output.ToStdString();
  EXPECT_NE(log.find(">> ERROR: Error opening binary thickness files for writing. Cannot write \""), std::string::npos)
      << log;
  EXPECT_NE(log.find("No space left on device"), std::string::npos) << log;
  EXPECT_EQ(log.find("Successfully completed"), std::string::npos) << log;
  EXPECT_NE(log.find(">>  1 file(s) were not processed:\n>>    " + (data / "c.hm").string() + "\n"), std::string::npos)
      << log;
  EXPECT_TRUE(fs::exists(root / "res" / "a_walls.bin"));
  EXPECT_FALSE(fs::exists(root / "res" / "b_walls.bin"));
  EXPECT_EQ(slurp(root / "res" / "log.txt"),
            "File number,Full file name,Results file name,Current surface,RES_XSCALE\n"
            "1," + (data / "a.hm").string() + ",a_walls,(none)," + base_res_t::get_as_string("RES_XSCALE").ToStdString() +
            "\n");
}

// A results folder the table cannot be written to: the error names the
// table's path and the system's reason.
TEST_F(ScriptRun, AResultsTableThatCannotBeWrittenIsNamedWithTheCause) {
  const fs::path folder = root / "read-only";
  small_mount read_only(folder, 1 << 20, true, [] {});
  NV_NEED_MOUNT(read_only);
  EXPECT_FALSE(run("results_dir " + folder.string() + "\nwrite_header XSCALE\nwrite\n"));
  EXPECT_TRUE(f.host.has_line(">> ERROR: Unable to write to results log file: Cannot create a file in the folder of \"" +
                              (folder / "log.txt").string() + "\": Read-only file system."))
      << f.host.output;
}

TEST_F(ScriptRun, TheDispatchersFrameRefusesUnknownAndShortCalls) {
  f.script->reset(true);
  f.script->call_function("INITIAL_STATE", {});
  EXPECT_TRUE(f.script->success);
  EXPECT_EQ(f.host.output, "");
  f.script->call_function("OBJECT_OPACITY", {"bone"});
  EXPECT_EQ(resource_table->RES_SCRIPT_FUNC_ARG->read(), "INITIAL_STATE");
  f.script->call_function("NO_TAG", {});
  EXPECT_EQ(f.host.output,
            ">> ERROR: Error in parsing. Not enough function arguments in call command constructed by the script.\n"
            ">> ERROR: Error in parsing. Function name not recognised in call command constructed by the script.\n");
  EXPECT_TRUE(f.host.calls.empty());
  f.script->reset(false);
}

TEST(ScriptDebugName, IsTheScriptNameAndItsTimeOneHourAheadOfUtc) {
  wxDateTime utc(5, wxDateTime::Mar, 2024, 13, 7, 9);
  utc.MakeFromTimezone(wxDateTime::UTC);
  EXPECT_EQ(script_debug_file_name("/x/y/scan.txt", utc), "/x/y/scan_debug_05-03-24__14-07-09.txt");
}
}  // namespace
