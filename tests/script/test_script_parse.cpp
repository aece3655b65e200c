// The script language: log lines with their line numbers, the stored body,
// the header commands, file selections over a folder tree and the estimate.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "script_fake_host.h"

namespace {

struct parsed : script_fixture {
  explicit parsed(const wxString& text) {
    host.text = text;
    script->reset(true);
    script->parse();
  }
};

TEST(ScriptParse, FaultsAreLoggedWithTheirPhysicalLineNumbers) {
  struct row {
    const char* text;
    const char* line;
  };
  const row rows[] = {
      {"# a\n# b\n\n   # c\nbogus\n", ">> ERROR: In line 5 of Script. Command not recognised."},
      {"\r\n\rbogus", ">> ERROR: In line 3 of Script. Command not recognised."},
      {"# only a comment", ">> ERROR: There is nothing in this script to run."},
      // A close before any command leaves nothing to run either.
      {"close", ">> ERROR: There is nothing in this script to run."},
      {"# c\n\nclose\nfunc FILE_SAVE\n", ">> ERROR: There is nothing in this script to run."},
      {"param NO_SUCH 1", ">> ERROR: In line 1 of Script. RES_NO_SUCH is invalid: it does not match any existing LABEL."},
      {"param XSCALE", ">> ERROR: In line 1 of Script. Missing value(s). Format should be 'LABEL value(s)'."},
      {"param BUF_FRAMES 3", ">> ERROR: In line 1 of Script. RES_BUF_FRAMES cannot be set by a script."},
      {"param SCRIPT_RESULTS_DIR /", ">> ERROR: In line 1 of Script. RES_SCRIPT_RESULTS_DIR cannot be set by a script."},
      {"func HMM_N_ZOOM_3D 2", ">> ERROR: In line 1 of Script. unsupported function call: N_ZOOM_3D"},
      {"func ORIENT_3D 1 2", ">> ERROR: In line 1 of Script. Not enough arguments in function: ORIENT_3D"},
      {"\nfunc FILE_OPEN \"a   b", ">> ERROR: In line 2 of Script. Internal quote in function argument: a   b"},
      {"func FILE_OPEN a\"b", ">> ERROR: In line 1 of Script. Internal quote in function argument: a\"b"},
      {"results_dir \"/tmp", ">> ERROR: In line 1 of Script. Internal quote in results dir string: /tmp"},
      {"open \"/tmp", ">> ERROR: In line 1 of Script. Internal quote in open dir string: /tmp"},
      {"write_header XSCALE\nwrite_header YSCALE",
       ">> ERROR: In line 2 of Script. Multiple 'write_header' calls made. Only one supported."},
      {"write_header XSCALE NOPE", ">> ERROR: In line 1 of Script. Invalid LABEL: RES_NOPE"},
      {"write a b", ">> ERROR: In line 1 of Script. The 'write' command should be followed by a single tag for this write."},
      {"loop\nrepeat 2\nend\nend", ">> ERROR: In line 2 of Script. Nested loops or repeats are not supported."},
      {"param XSCALE 1\nend", ">> ERROR: In line 2 of Script. End command is not at end of loop or repeat."},
      {"\nrepeat x\nend", ">> ERROR: In line 2 of Script. Repeat must have a numerical argument."},
      {"repeat 99999999999\nend", ">> ERROR: In line 1 of Script. Repeat must have a numerical argument."},
      {"repeat 2 3\nend", ">> ERROR: In line 1 of Script. Too many repeat arguments: should only be one."},
      {"repeat \"2\nend", ">> ERROR: In line 1 of Script. Internal quote in repeat: 2"},
      {"loop a b\nend", ">> ERROR: In line 1 of Script. Too many filters included: should only be one."},
      {"loop \"a\nend", ">> ERROR: In line 1 of Script. Internal quote in current surface filter: a"},
      {"results_dir /no/such/dir", ">> ERROR: In line 1 of Script. Directory path doesn't exist./no/such/dir"},
      {"script_name a b", ">> ERROR: In line 1 of Script. Spaces are not allowed in result name."},
      {"script_name\nparam XSCALE 1", ">> WARNING: In line 1 of Script. Missing name. Default to empty string."},
      // A loop or repeat left open, at close or at the end of the text.
      {"loop\nparam XSCALE 1\nclose", ">> ERROR: In line 1 of Script. This 'loop' has no 'end'."},
      {"param XSCALE 1\n\nrepeat 3\nparam XSCALE 2\nclose", ">> ERROR: In line 3 of Script. This 'repeat' has no 'end'."},
      {"param XSCALE 1\nrepeat 3\nparam XSCALE 2\n", ">> ERROR: In line 2 of Script. This 'repeat' has no 'end'."},
      {"loop c*\n", ">> ERROR: In line 1 of Script. This 'loop' has no 'end'."},
  };
  for (const row& r : rows) {
    parsed p(r.text);
    EXPECT_TRUE(p.host.has_line(r.line)) << r.text << "\n--- log:\n" << p.host.output;
  }
}

// A NUL or another control character anywhere in a line (a path read by the
// system up to the NUL would be another path) refuses the line with its
// number; the folder is then never listed. In a comment it does no harm.
TEST(ScriptParse, ALineWithAControlCharacterIsRefusedWithItsNumber) {
  struct row {
    wxString text;
    const char* line;
  };
  const row rows[] = {
      {wxString(L"param XSCALE 1\nopen /d\0x *.hm\n", 30),
       ">> ERROR: In line 2 of Script. The line holds a control character (code 0), which no path or value may "
       "hold: the line is refused."},
      {L"open /d sc\x01" L"an*\n", ">> ERROR: In line 1 of Script. The line holds a control character (code 1), "
                                "which no path or value may hold: the line is refused."},
      {L"\n\nfunc FILE_OPEN \"/d/a\x1b.hm\"\n", ">> ERROR: In line 3 of Script. The line holds a control "
                                               "character (code 27), which no path or value may hold: the line is refused."},
      {L"results_dir /d\x7f\n", ">> ERROR: In line 1 of Script. The line holds a control character (code 127), "
                               "which no path or value may hold: the line is refused."},
      {L"param XSCALE 0.1\x0c\n", ">> ERROR: In line 1 of Script. The line holds a control character (code 12), "
                                 "which no path or value may hold: the line is refused."},
  };
  for (const row& r : rows) {
    parsed p(r.text);
    EXPECT_FALSE(p.script->success) << r.line;
    EXPECT_TRUE(p.host.has_line(r.line)) << r.line << "\n--- log:\n" << p.host.output;
    EXPECT_TRUE(p.script->files.empty());
  }
  parsed fine(wxString(L"param XSCALE 1 # \x01 in a comment\n"));
  EXPECT_TRUE(fine.script->success) << fine.host.output;
}

// The fuzz seeds, parsed as the fuzz target parses them: the outcome agrees
// with the log, and every seed with a NUL or another control character in a
// path is refused for it.
TEST(ScriptParse, TheFuzzSeedsKeepTheParsersRules) {
  int seeds = 0;
  for (const auto& entry : std::filesystem::directory_iterator(NV_SCRIPT_FUZZ_SEEDS)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    wxString text = wxString::FromUTF8(bytes.data(), bytes.size());
    if (text.empty() && !bytes.empty()) text = wxString(bytes.data(), wxConvISO8859_1, bytes.size());
    parsed p(text);
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    EXPECT_EQ(p.script->success, p.host.output.Find(">> ERROR:") == wxNOT_FOUND) << p.host.output;
    // A success always leaves something to run.
    if (p.script->success) {
      EXPECT_FALSE(p.script->body.empty()) << p.host.output;
    }
    if (name.rfind("nul_", 0) == 0 || name.rfind("control_", 0) == 0) {
      EXPECT_FALSE(p.script->success);
      EXPECT_NE(p.host.output.Find("The line holds a control character"), wxNOT_FOUND) << p.host.output;
    }
    ++seeds;
  }
  EXPECT_GE(seeds, 5);
}

// The error lines of a parse, in order.
std::vector<std::string> errors(const fake_host& host) {
  std::vector<std::string> out;
  for (const std::string& l : host.lines())
    if (l.rfind(">> ERROR", 0) == 0) out.push_back(l);
  return out;
}

TEST(ScriptParse, EachFaultIsReportedOnceWhateverCameBefore) {
  parsed p(
      "parm XSCALE 1\n"                 // 1: the first fault
      "func ZOOM_3D up\n"
      "func ORIENT_3D 1 0 0 0 0 1\n"
      "func LOCATE_3D 1 2 3\n"
      "func ORIENT_3D 1 2\n"            // 5: too few arguments
      "loop\n"
      "repeat 3\n"                      // 7: nested
      "func ZOOM_3D down\n"
      "end\n"                           // closes the nested repeat
      "end\n"                           // closes the loop
      "end\n"                           // 11: nothing to close
      "func SCROLL_3D 0.5 0.5\n"
      "repeat 2\n");                    // 13: never closed
  EXPECT_EQ(errors(p.host), (std::vector<std::string>{
                                ">> ERROR: In line 1 of Script. Command not recognised.",
                                ">> ERROR: In line 5 of Script. Not enough arguments in function: ORIENT_3D",
                                ">> ERROR: In line 7 of Script. Nested loops or repeats are not supported.",
                                ">> ERROR: In line 11 of Script. End command is not at end of loop or repeat.",
                                ">> ERROR: In line 13 of Script. This 'repeat' has no 'end'.",
                            }))
      << p.host.output;
  EXPECT_FALSE(p.host.has_line(">>  Parsing completed."));
}

TEST(ScriptParse, LongTextsAreEchoedAbridged) {
  const std::string value(2 * 1024 * 1024, '7');
  parsed p("param NO_SUCH_" + value + " 1\nfunc ZOOM_3D \"" + value + "\n");
  const std::string log = p.host.output.ToStdString();
  EXPECT_LT(log.size(), 5000u) << log.substr(0, 300);
  EXPECT_TRUE(p.host.has_line(">> ERROR: In line 1 of Script. RES_NO_SUCH_" + value.substr(0, 1000 - 12) +
                              "... (2097164 characters in all) is invalid: it does not match any existing LABEL."))
      << log.substr(0, 300);
}

TEST(ScriptParse, StoresTheBodyCommandsAsTexts) {
  parsed p(
      "param XSCALE 0.1  \n"
      "func N_HMC_ZOOM_3D 2\n"
      "func FILE_OPEN \"my   data\tfile.hm\" \"\" ignored\n"
      "write\n"
      "write cortex\n"
      "repeat 2\nfunc FILE_SAVE\nend\n");
  ASSERT_TRUE(p.script->success) << p.host.output;
  using C = Script::command;
  const std::vector<Script::block> expected = {
      {C{"param", "RES_XSCALE 0.1"}},
      {C{"func", "ZOOM_3D", "2"}},
      {C{"func", "FILE_OPEN", "my   data file.hm"}},
      {C{"write", ""}},
      {C{"write", "cortex"}},
      {C{"repeat", "2"}, C{"func", "FILE_SAVE"}},
  };
  EXPECT_EQ(p.script->body, expected);
  EXPECT_TRUE(p.host.has_line(">>  Parsing completed."));
}

TEST(ScriptParse, WriteHeaderMakesTheTableHeader) {
  // Labels parted by blanks, by commas (as the help writes them) or both.
  for (const char* labels : {"XSCALE RES_YSCALE", "XSCALE,RES_YSCALE", "XSCALE, YSCALE", "RES_XSCALE ,,YSCALE,"}) {
    SCOPED_TRACE(labels);
    parsed p(wxString("write_header ") + labels + "\nparam XSCALE 1");
    ASSERT_TRUE(p.script->success) << p.host.output;
    ASSERT_EQ(p.script->results_lines.size(), 1u);
    EXPECT_EQ(p.script->results_lines[0],
              "File number,Full file name,Results file name,Current surface,RES_XSCALE,RES_YSCALE\n");
    EXPECT_EQ(p.script->result_labels, (std::vector<wxString>{"RES_XSCALE", "RES_YSCALE"}));
  }
  // A wrong label among commas is named alone.
  parsed bad("write_header XSCALE,NO_SUCH,YSCALE\nparam XSCALE 1");
  EXPECT_FALSE(bad.script->success);
  EXPECT_TRUE(bad.host.has_line(">> ERROR: In line 1 of Script. Invalid LABEL: RES_NO_SUCH")) << bad.host.output;
}

// A thickness setting takes what the Thickness page's control holds, in the
// setting's own unit; anything else stops the script before it runs.
TEST(ScriptParse, ThicknessSettingsTakeOnlyWhatThePageHolds) {
  struct row {
    const char* line;
    bool taken;
  };
  const row rows[] = {
      {"THICKNESS_LINE 1.8", true},      {"THICKNESS_LINE 0.1", true},    {"THICKNESS_LINE 10", true},
      {"THICKNESS_LINE 0.05", false},    {"THICKNESS_LINE 18", false},    {"THICKNESS_WIDTH 0", true},
      {"THICKNESS_WIDTH 50", true},      {"THICKNESS_WIDTH 51", false},   {"THICKNESS_WIDTH 2.5", false},
      {"THICKNESS_TYPE 8", true},        {"THICKNESS_TYPE 9", false},     {"THICKNESS_TYPE -1", false},
      {"THICKNESS_MAP_DIRECTION 3", true}, {"THICKNESS_MAP_DIRECTION 4", false},
      {"THICKNESS_CREATE_OUTER 4", true}, {"THICKNESS_CREATE_INNER 5", false},
      {"THICKNESS_A -200", true},        {"THICKNESS_B 1e10", true},      {"THICKNESS_C nan", false},
      {"THICKNESS_B inf", false},        {"THICKNESS_GAUSS 0.0302", true}, {"THICKNESS_GAUSS 1e10", true},
      {"THICKNESS_GAUSS 0", false},      {"THICKNESS_GAUSS -0.03", false}, {"THICKNESS_RECT 0", true},
      {"THICKNESS_RECT -1", false},      {"THICKNESS_GAUSS 0.03 cm", false},
      // Settings the page does not bound are left to their resources.
      {"THICKNESS_REVERSE true", true},  {"XSCALE 18", true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.line);
    parsed p(wxString("param ") + r.line + "\n");
    EXPECT_EQ(p.script->success, r.taken) << p.host.output;
    EXPECT_EQ(p.script->body.size(), r.taken ? 1u : 0u);
  }
  // The refusal says the unit and what the page's field shows.
  parsed gauss("\nparam THICKNESS_GAUSS -0.071\n");
  EXPECT_TRUE(gauss.host.has_line(
      ">> ERROR: In line 2 of Script. RES_THICKNESS_GAUSS is the in-plane blur as a Gaussian standard deviation "
      "in cm (the page's \"In-plane FWHM (mm)\" / 23.548), above 0, or 1e10 for not given: -0.071 is not one."))
      << gauss.host.output;
}

// Files are numbered in name order (folder by folder), whatever order the
// system lists them in, so that a selection picks the same files in every
// copy of the folder.
TEST(ScriptParse, OpenSelectionsKeepTheNumbersOfTheNameOrder) {
  // The name order, by hand: a folder's name sorts among its neighbours'.
  const std::vector<wxString> in_name_order = {"/d/B.hm",      "/d/a.hm",      "/d/f10.hm",   "/d/f9.hm",
                                               "/d/sub/f1.hm", "/d/sub/f2.hm", "/d/sub2.hm", "/d/zz.hm"};
  // Two listings as a folder and its copy give them.
  const std::vector<std::vector<int>> listings = {{5, 6, 0, 7, 2, 4, 1, 3}, {3, 1, 4, 2, 7, 0, 6, 5}};
  struct row {
    const char* selection;
    std::vector<int32_t> kept;
  };
  const row rows[] = {{"2-4,7", {2, 3, 4, 7}}, {"1:2:8", {1, 3, 5, 7}}, {"3,x,5", {5}},
                      {"3,x", {1, 2, 3, 4, 5, 6, 7, 8}}, {"0-2;20", {1, 2}}, {"6-", {6}}};
  for (const std::vector<int>& listing : listings)
  for (const row& r : rows) {
    script_fixture f;
    f.host.dirs = {"/d"};
    for (int k : listing) f.host.tree.push_back({"/d", in_name_order[size_t(k)]});
    f.host.tree.push_back({"/d", "/d/notes.txt"});
    f.host.text = wxString("\n\nopen ") + r.selection + " /d\nparam XSCALE 1";
    f.script->reset(true);
    ASSERT_TRUE(f.script->parse()) << f.host.output;
    std::vector<int32_t> expected_numbers = r.kept;
    EXPECT_EQ(f.script->file_numbers, expected_numbers) << r.selection;
    ASSERT_EQ(f.script->files.size(), r.kept.size());
    for (size_t k = 0; k < r.kept.size(); ++k) {
      const int n = r.kept[k];
      const wxString path = in_name_order[size_t(n - 1)];
      EXPECT_EQ(f.script->files[k], path);
      const std::string line = ">>  In line 3 of Script. File " + std::string(n < 10 ? "  " : " ") +
                               std::to_string(n) + " - " + path.ToStdString() + ".";
      EXPECT_TRUE(f.host.has_line(line)) << line << "\n" << f.host.output;
    }
    EXPECT_TRUE(f.host.has_line(">>  In line 3 of Script. Parsed " + std::to_string(r.kept.size()) + " files:"));
    // Without results_dir the listed folder becomes the results directory.
    EXPECT_EQ(resource_table->RES_SCRIPT_RESULTS_DIR->read(), "/d");
  }
}

// A filter's name part is matched with case, its extension without: the
// default finds FAN_SWEEP.HM beside scan1.hm.
TEST(ScriptParse, FiltersTakeNativeFilesOrAnyFile) {
  struct row {
    const char* filter;
    std::vector<wxString> files;
  };
  const row rows[] = {
      {"", {"/d/FAN_SWEEP.HM", "/d/other.hm", "/d/scan1.hm", "/d/sub/Deep.Hm"}},
      {"\"*.HM\"", {"/d/FAN_SWEEP.HM", "/d/other.hm", "/d/scan1.hm", "/d/sub/Deep.Hm"}},
      {"scan*", {"/d/scan1.hm"}},
      {"FAN*", {"/d/FAN_SWEEP.HM"}},
      {"*.", {"/d/FAN_SWEEP.HM", "/d/notes.TXT", "/d/other.hm", "/d/scan1.hm", "/d/scan1.qzi", "/d/sub/Deep.Hm"}},
      {"\"*.txt\"", {"/d/notes.TXT"}},
      {"*.nii.gz", {}},
      {"fan*", {}},
  };
  for (const row& r : rows) {
    script_fixture f;
    f.host.dirs = {"/d"};
    for (const char* p : {"/d/scan1.hm", "/d/other.hm", "/d/scan1.qzi", "/d/notes.TXT", "/d/FAN_SWEEP.HM",
                          "/d/sub/Deep.Hm"})
      f.host.tree.push_back({"/d", p});
    f.host.text = wxString("open /d ") + r.filter + "\nparam XSCALE 1";
    f.script->reset(true);
    ASSERT_TRUE(f.script->parse()) << f.host.output;
    EXPECT_EQ(f.script->files, r.files) << r.filter;
  }
}

// An open that lists nothing says so with the folder and the pattern it
// matched, the selection's count when one kept nothing; it is no parse error
// (see the run for what follows).
TEST(ScriptParse, AnOpenThatListsNothingSaysWhy) {
  struct row {
    const char* open;
    const char* line;
  };
  const row rows[] = {
      {"open /d *.HM", nullptr},
      {"open /d FAN*", ">> WARNING: In line 2 of Script. Nothing to open: no file below \"/d\" matches \"FAN*.hm\"."},
      {"open /d [f]*.hm", ">> WARNING: In line 2 of Script. Nothing to open: no file below \"/d\" matches \"[f]*.hm\"."},
      {"open 5 /d", ">> WARNING: In line 2 of Script. Nothing to open: the selection 5 keeps none of the 2 files "
                    "below \"/d\" that match \"*.hm\"."},
  };
  for (const row& r : rows) {
    script_fixture f;
    f.host.dirs = {"/d"};
    for (const char* p : {"/d/fan_sweep.hm", "/d/other.hm"}) f.host.tree.push_back({"/d", p});
    f.host.text = wxString("# header\n") + r.open + "\nparam XSCALE 1";
    f.script->reset(true);
    ASSERT_TRUE(f.script->parse()) << f.host.output;
    if (r.line) {
      EXPECT_TRUE(f.host.has_line(r.line)) << r.open << "\n" << f.host.output;
      EXPECT_TRUE(f.script->files.empty());
    } else {
      EXPECT_EQ(f.host.output.Find("Nothing to open"), wxNOT_FOUND) << f.host.output;
      EXPECT_EQ(f.script->files.size(), 2u);
    }
  }
}

// A comment begins at a "#" that begins a word outside quotes; a quoted
// argument is taken as written. Each line stores exactly the path it names.
TEST(ScriptParse, PathsKeepTheirHashesAndBlanks) {
  struct row {
    wxString line;
    std::vector<wxString> arguments;  // of the one func command stored
  };
  const row rows[] = {
      {L"func FILE_OPEN /x/case#12", {"/x/case#12"}},
      {L"func FILE_OPEN \"/x/case#12\"", {"/x/case#12"}},
      {L"func FILE_OPEN \"/x/two  sp\"", {"/x/two  sp"}},
      {L"func FILE_OPEN \"/x/a #b\" # the study", {"/x/a #b"}},
      {L"func FILE_OPEN /x/a #b", {"/x/a"}},
      {L"func FILE_OPEN /x/a\t#b", {"/x/a"}},
      {L"func OBJECT_OPACITY \"bone  #1\" 0.5", {"bone  #1", "0.5"}},
      {L"\xFEFF" L"func FILE_OPEN /x/bom", {"/x/bom"}},
  };
  for (const row& r : rows) {
    parsed p(r.line + L"\n#func FILE_SAVE\n");
    ASSERT_TRUE(p.script->success) << r.line << "\n" << p.host.output;
    ASSERT_EQ(p.script->body.size(), 1u) << r.line;
    const Script::command& c = p.script->body[0][0];
    EXPECT_EQ(std::vector<wxString>(c.begin() + 2, c.end()), r.arguments) << r.line;
  }
}

TEST(ScriptParse, RepeatRaisesTheEstimateAndCloseEndsTheText) {
  {
    // One session at a time: each owns the global registry while it lives.
    parsed p("func FILE_SAVE\nloop c*\nend\nrepeat 3\nfunc FILE_SAVE\nparam XSCALE 1\nend\n");
    ASSERT_TRUE(p.script->success) << p.host.output;
    // 1 func, 2 for the loop, then 1 + 2 x 2 for the repeat.
    EXPECT_EQ(p.script->step_estimate, 1 + 2 + 5);
    EXPECT_EQ(p.script->body.size(), 3u);
  }

  // close inside a repeat would drop its commands: an error naming the repeat.
  parsed q("repeat 2\nfunc FILE_SAVE\nclose\nbogus\n");
  EXPECT_FALSE(q.script->success) << q.host.output;
  EXPECT_TRUE(q.host.has_line(">>  In line 3 of Script. Close command has been reached."));
  EXPECT_TRUE(q.host.has_line(">> ERROR: In line 1 of Script. This 'repeat' has no 'end'.")) << q.host.output;
  EXPECT_FALSE(q.host.has_line(">> ERROR: In line 4 of Script. Command not recognised."));
}

TEST(ScriptParse, JoinQuotedReadsOneArgument) {
  struct row {
    const char* line;
    const char* text;
    bool ok;
  };
  const row rows[] = {
      {"plain next", "plain", true},     {"\"one\" next", "one", true},
      {"\"a  b   c\" d", "a  b   c", true}, {"\"\" x", "", true},
      {"\"/x/case#12\" y", "/x/case#12", true}, {"\" lead \"", " lead ", true},
      {"", "", true},                    {"\"open ended", "open ended", false},
      {"in\"side", "in\"side", false},   {"\"a\"b\"", "\"a\"b\"", false},
  };
  for (const row& r : rows) {
    const wxString line(r.line);
    Script::line_tokens t(line);
    wxString text;
    EXPECT_EQ(Script::join_quoted(t, text), r.ok) << r.line;
    EXPECT_EQ(text, r.text) << r.line;
  }
}

}  // namespace
