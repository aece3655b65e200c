// norvelith dir=CFG script.txt as a user runs it: the script's message log
// beside it, its results table, the saved copies, and an exit status that is
// 0 only for a script that completed.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/native_fixture.h"
#include "batch_run.h"

namespace fs = std::filesystem;
using namespace batch_run;

namespace {

TEST_F(BatchScript, OpensWritesAndSavesCopiesOfEveryListedFile) {
  // Two native files of known sizes: frames, width, height.
  const std::map<std::string, std::vector<int>> sizes = {{"a", {3, 8, 6}}, {"b", {2, 5, 4}}};
  for (const auto& [name, s] : sizes)
    ASSERT_TRUE(write_native_fixture(wxString::FromUTF8((root_ / "data" / (name + ".hm")).string()), s[0], s[1], s[2]));
  const fs::path script = root_ / "case.txt";
  spit(script, "# copies of every scan\n"
               "results_dir " + (root_ / "res").string() + "\n"
               "open " + (root_ / "data").string() + "\n"
               "write_header BUF_FRAMES BUF_WIDTH RES_BUF_HEIGHT\n"
               "param XSCALE 0.5\n"
               "func FILE_SAVEAS copy\n"
               "write\n");
  exit_result r = run(script);
  ASSERT_TRUE(r.exited) << r.err;
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string log = slurp(root_ / "hm_debug.txt");
  EXPECT_NE(log.find(">>  Successfully completed script.\n"), std::string::npos) << log;
  EXPECT_EQ(log.find(">> ERROR"), std::string::npos) << log;

  // One row per file, its number from the listing, its values the fixture's.
  const std::vector<std::string> rows = lines_of(slurp(root_ / "res" / "log.txt"));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], "File number,Full file name,Results file name,Current surface,RES_BUF_FRAMES,RES_BUF_WIDTH,RES_BUF_HEIGHT");
  std::vector<std::string> numbers, rest;
  for (size_t k = 1; k < rows.size(); ++k) {
    numbers.push_back(rows[k].substr(0, rows[k].find(',')));
    rest.push_back(rows[k].substr(rows[k].find(',') + 1));
  }
  std::sort(numbers.begin(), numbers.end());
  std::sort(rest.begin(), rest.end());
  EXPECT_EQ(numbers, (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(rest, (std::vector<std::string>{(root_ / "data" / "a_copy.hm").string() + ",(none),(none),3,8,6",
                                            (root_ / "data" / "b_copy.hm").string() + ",(none),(none),2,5,4"}));

  // The copies open again with the same contents.
  const fs::path again = root_ / "again.txt";
  spit(again, "script_name again\nresults_dir " + (root_ / "res").string() + "\nopen " + (root_ / "data").string() +
                  " *_copy.hm\nwrite_header BUF_FRAMES BUF_WIDTH BUF_HEIGHT\nwrite\n");
  r = run(again);
  EXPECT_EQ(r.status, 0) << r.err << slurp(root_ / "hm_debug.txt");
  std::vector<std::string> reopened = lines_of(slurp(root_ / "res" / "log_again.txt"));
  ASSERT_EQ(reopened.size(), 3u);
  std::sort(reopened.begin() + 1, reopened.end(), [](const std::string& x, const std::string& y) {
    return x.substr(x.find(',')) < y.substr(y.find(','));
  });
  EXPECT_NE(reopened[1].find("a_copy.hm,again_(none),(none),3,8,6"), std::string::npos) << reopened[1];
  EXPECT_NE(reopened[2].find("b_copy.hm,again_(none),(none),2,5,4"), std::string::npos) << reopened[2];
}

TEST_F(BatchScript, FailuresExitNonZeroWithTheirLog) {
  spit(root_ / "data" / "broken.hm", "not a data file\n");
  struct row {
    const char* file;
    std::string text;
    std::string expected;
  };
  const row rows[] = {
      {"typo.txt", "param XSCALE 1\nparm YSCALE 1\n", ">> ERROR: In line 2 of Script. Command not recognised."},
      {"unclosed.txt",
       "results_dir " + (root_ / "res").string() + "\nwrite_header BUF_FRAMES\nwrite before\nrepeat 3\nwrite inside\n",
       ">> ERROR: In line 4 of Script. This 'repeat' has no 'end'."},
      {"open.txt", "open " + (root_ / "data").string() + "\nparam XSCALE 1\n",
       ">> ERROR: Failed opening file: " + std::string((root_ / "data" / "broken.hm").string())},
  };
  for (const row& r : rows) {
    fs::remove(root_ / "hm_debug.txt");
    spit(root_ / r.file, r.text);
    exit_result e = run(root_ / r.file);
    ASSERT_TRUE(e.exited) << e.err;
    EXPECT_NE(e.status, 0) << r.file;
    const std::string log = slurp(root_ / "hm_debug.txt");
    EXPECT_NE(log.find(r.expected + "\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("Successfully completed"), std::string::npos) << log;
  }
}

TEST_F(BatchScript, ASignalStopsAHugeRepeatWithItsLogAndAFailure) {
  const fs::path script = root_ / "endless.txt";
  spit(script, "results_dir " + (root_ / "res").string() +
                   "\nwrite_header BUF_FRAMES\nrepeat 2000000000\nwrite inside\nend\n");
  for (const auto& [signal_number, name] : {std::pair<int, const char*>{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}}) {
    SCOPED_TRACE(name);
    fs::remove(root_ / "hm_debug.txt");
    fs::remove(root_ / "res" / "log.txt");
    const pid_t pid = start(script);
    // Rows from inside the repeat show that the run is under way.
    const bool running = wait_while_running(pid, [&] { return lines_of(slurp(root_ / "res" / "log.txt")).size() >= 3; });
    if (running) ::kill(pid, signal_number);
    const exit_result e = finish(pid);
    ASSERT_TRUE(running) << e.err;
    ASSERT_TRUE(e.exited) << e.err;
    EXPECT_NE(e.status, 0);
    const std::string log = slurp(root_ / "hm_debug.txt");
    EXPECT_NE(log.find(std::string(">> ERROR: The run was interrupted by ") + name + " and stopped.\n"),
              std::string::npos) << log.substr(log.size() > 2000 ? log.size() - 2000 : 0);
    EXPECT_EQ(log.find("Successfully completed"), std::string::npos);
  }
}

// A technique a script chooses before the Thickness page was ever shown
// writes its presets at once (FWHM: the local peak as density, the same
// inner and outer levels, no thresholding); Manual keeps the options as
// they were.
TEST_F(BatchScript, ATechniqueChosenBeforeTheThicknessPageIsShownWritesItsPresets) {
  struct technique_case {
    const char* type;
    const char* row_end;  // TYPE, FWHM, THRESHOLD, DE_FROM_AC
  };
  for (const technique_case& c : {technique_case{"2", ",2,true,false,true"}, technique_case{"0", ",0,false,true,false"}}) {
    SCOPED_TRACE(c.type);
    const fs::path script = root_ / "technique.txt";
    spit(script, "results_dir " + (root_ / "res").string() + "\n"
                 "write_header THICKNESS_TYPE THICKNESS_FWHM THICKNESS_THRESHOLD THICKNESS_DE_FROM_AC\n"
                 "param THICKNESS_THRESHOLD 1\nparam THICKNESS_FWHM 0\nparam THICKNESS_DE_FROM_AC 0\n"
                 "param THICKNESS_TYPE " + std::string(c.type) + "\n"
                 "write\n");
    const std::string row = single_result_row(script);
    EXPECT_TRUE(ends_with(row, c.row_end)) << row;
    fs::remove(root_ / "res" / "log.txt");
    fs::remove_all(root_ / "cfg");
    fs::create_directories(root_ / "cfg");
  }
}

// A frame spacing set by a script, no location dialog ever shown: the
// manual settings describe the even stack (along the elevational axis, the
// span over the frames, no turn), as they do with the dialog.
TEST_F(BatchScript, AFrameSpacingMakesTheManualSettingsDescribeTheEvenStack) {
  ASSERT_TRUE(write_native_fixture(wxString::FromUTF8((root_ / "data" / "stack.hm").string()), 3, 8, 6));
  const fs::path script = root_ / "spacing.txt";
  spit(script, "results_dir " + (root_ / "res").string() + "\n"
               "write_header BUF_FRAMES POS_MANUAL_TRAN POS_MANUAL_SPAN POS_MANUAL_ROT\n"
               "open " + (root_ / "data").string() + "\n"
               "param POS_MANUAL_TRAN 0\nparam POS_MANUAL_ROT 2\n"
               "param ZSCALE 0.3\n"
               "write\n");
  const std::string row = single_result_row(script);
  // 3 frames 0.3 cm apart: a span of 6 mm.
  EXPECT_TRUE(ends_with(row, ",3,1,6.000000,0")) << row;
}

// A second FILE_OPEN in the body replaces the data set: the row shows the
// second file's size alone, not its frames appended to the first's.
TEST_F(BatchScript, ASecondOpenInTheBodyReplacesTheDataSet) {
  ASSERT_TRUE(write_native_fixture(wxString::FromUTF8((root_ / "data" / "a.hm").string()), 5, 8, 6));
  ASSERT_TRUE(write_native_fixture(wxString::FromUTF8((root_ / "data" / "b.hm").string()), 2, 16, 12));
  const fs::path script = root_ / "twice.txt";
  spit(script, "results_dir " + (root_ / "res").string() + "\n"
               "write_header BUF_FRAMES BUF_WIDTH BUF_HEIGHT\n"
               "func FILE_OPEN " + (root_ / "data" / "a.hm").string() + "\n"
               "func FILE_OPEN " + (root_ / "data" / "b.hm").string() + "\n"
               "write\n");
  const std::string row = single_result_row(script);
  EXPECT_TRUE(ends_with(row, ",2,16,12")) << row;
}

// DICOM files whose names are not in slice order, made by pydicom: files 1,
// 2 and 3 of the numbered run lie at 5, 2 and 9 steps.
class UnsortedSeries : public BatchScript {
 protected:
  void SetUp() override {
    BatchScript::SetUp();
    const fs::path made = root_ / "made";
    const std::string command = "/usr/bin/python3 " NV_TEST_SCRIPTS "/make_series_fixtures.py '" + made.string() +
                                "' >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    for (const char* name : {"IM0001.dcm", "IM0002.dcm", "IM0003.dcm"})
      fs::copy_file(made / "run" / name, root_ / "data" / name);
  }
  std::string open_line() const { return "func FILE_OPEN " + (root_ / "data" / "IM0001.dcm").string() + "\n"; }
};

// The question whether to sort them takes its default answer (No) in a batch
// run, and the log says so; the run ends by itself.
const char* const sort_answered =
    "Sort DICOM frames: The file names of these DICOM files are not in the same order as their locations.  "
    "Sort frames according to location (and content time)? [answered No]";

TEST_F(UnsortedSeries, TheSortQuestionTakesItsDefaultAnswerAndIsLogged) {
  const fs::path script = root_ / "unsorted.txt";
  spit(script, "results_dir " + (root_ / "res").string() + "\nwrite_header BUF_FRAMES\n" + open_line() + "write\n");
  const std::string row = single_result_row(script);
  EXPECT_TRUE(ends_with(row, ",3")) << row;
  const std::string log = slurp(root_ / "hm_debug.txt");
  EXPECT_NE(log.find(std::string(">> WARNING: Nobody to ask in a batch run: ") + sort_answered + "\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(">>  Successfully completed script.\n"), std::string::npos) << log;
}

TEST_F(UnsortedSeries, ASignalAfterTheQuestionEndsTheRunWithItsLog) {
  const fs::path script = root_ / "unsorted_endless.txt";
  spit(script, "results_dir " + (root_ / "res").string() + "\nwrite_header BUF_FRAMES\n" + open_line() +
                   "repeat 2000000000\nwrite inside\nend\n");
  const pid_t pid = start(script);
  // The answer on stderr, then rows from the repeat: the run went on past the question.
  const bool running = wait_while_running(pid, [&] {
    return slurp(root_ / "stderr.txt").find(sort_answered) != std::string::npos &&
           lines_of(slurp(root_ / "res" / "log.txt")).size() >= 3;
  });
  if (running) ::kill(pid, SIGTERM);
  const exit_result e = finish(pid);
  ASSERT_TRUE(running) << e.err;
  ASSERT_TRUE(e.exited) << e.err;
  EXPECT_NE(e.status, 0);
  const std::string log = slurp(root_ / "hm_debug.txt");
  const std::string tail = log.substr(log.size() > 2000 ? log.size() - 2000 : 0);
  EXPECT_NE(log.find(sort_answered), std::string::npos) << log.substr(0, 2000);
  EXPECT_NE(log.find(">> ERROR: The run was interrupted by SIGTERM and stopped.\n"), std::string::npos) << tail;
  EXPECT_EQ(log.find("Successfully completed"), std::string::npos) << tail;
}

TEST_F(BatchScript, AMissingScriptExitsNonZeroWithoutALog) {
  exit_result e = run(root_ / "missing.txt");
  ASSERT_TRUE(e.exited) << e.err;
  EXPECT_NE(e.status, 0);
  EXPECT_NE(e.err.find("Script file doesn't exist"), std::string::npos) << e.err;
  EXPECT_FALSE(fs::exists(root_ / "hm_debug.txt"));
}

}  // namespace
