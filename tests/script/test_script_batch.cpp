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
#include <sstream>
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
  // Over two files the results name holds the data file's name.
  EXPECT_EQ(rest, (std::vector<std::string>{(root_ / "data" / "a_copy.hm").string() + ",a_copy,(none),3,8,6",
                                            (root_ / "data" / "b_copy.hm").string() + ",b_copy,(none),2,5,4"}));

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
  EXPECT_NE(reopened[1].find("a_copy.hm,a_copy_again,(none),3,8,6"), std::string::npos) << reopened[1];
  EXPECT_NE(reopened[2].find("b_copy.hm,b_copy_again,(none),2,5,4"), std::string::npos) << reopened[2];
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

// An open that matches no file, with no data loaded: the run fails naming
// the folder and the pattern, and writes no row. The default pattern finds a
// recording whatever the case of its extension.
TEST_F(BatchScript, AnOpenThatMatchesNothingFailsAndTheExtensionsCaseIsNoMatter) {
  ASSERT_TRUE(write_native_fixture(wxString::FromUTF8((root_ / "data" / "FAN_SWEEP.HM").string()), 3, 8, 6));
  ASSERT_TRUE(write_native_fixture(wxString::FromUTF8((root_ / "data" / "fan_b.hm").string()), 2, 5, 4));
  const std::string data = (root_ / "data").string();
  for (const char* pattern : {"fan_s*", "[f]*.hm"}) {
    SCOPED_TRACE(pattern);
    fs::remove(root_ / "hm_debug.txt");
    const fs::path script = root_ / "none.txt";
    spit(script, "results_dir " + (root_ / "res").string() + "\nopen " + data + " " + pattern +
                     "\nwrite_header BUF_FRAMES\nwrite\n");
    const exit_result r = run(script);
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.status, 1) << r.err;
    const std::string log = slurp(root_ / "hm_debug.txt");
    const std::string shown = std::string(pattern) == "fan_s*" ? "fan_s*.hm" : pattern;
    EXPECT_NE(log.find(">> ERROR: The script has no data to work on: no file below \"" + data + "\" matches \"" +
                       shown + "\", and no data is open.\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("Processing currently open file."), std::string::npos) << log;
    EXPECT_EQ(log.find("Successfully completed"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(root_ / "res" / "log.txt"));
  }

  const fs::path script = root_ / "all.txt";
  spit(script, "results_dir " + (root_ / "res").string() + "\nopen " + data +
                   "\nwrite_header BUF_FRAMES BUF_WIDTH BUF_HEIGHT\nwrite\n");
  const exit_result r = run(script);
  EXPECT_EQ(r.status, 0) << r.err << slurp(root_ / "hm_debug.txt");
  const std::vector<std::string> rows = lines_of(slurp(root_ / "res" / "log.txt"));
  ASSERT_EQ(rows.size(), 3u) << slurp(root_ / "hm_debug.txt");
  EXPECT_EQ(rows[1], "1," + data + "/FAN_SWEEP.HM,FAN_SWEEP,(none),3,8,6");
  EXPECT_EQ(rows[2], "2," + data + "/fan_b.hm,fan_b,(none),2,5,4");
}

// Paths with "#" and runs of blanks, in a script saved with a UTF-8
// byte-order mark: each line opens exactly the data it names, beside
// look-alikes that the old reading opened instead.
TEST_F(BatchScript, QuotedPathsAndAByteOrderMarkOpenExactlyTheNamedData) {
  struct fixture {
    const char* name;
    int frames;
  };
  for (const fixture& f : {fixture{"case.hm", 4}, fixture{"case#12.hm", 2}, fixture{"two sp.hm", 6},
                           fixture{"two  sp.hm", 3}})
    ASSERT_TRUE(write_native_fixture(wxString::FromUTF8((root_ / "data" / f.name).string()), f.frames, 8, 6));
  const std::string data = (root_ / "data").string();
  const fs::path script = root_ / "marked.txt";
  spit(script, "\xEF\xBB\xBFresults_dir " + (root_ / "res").string() +
                   "\nwrite_header BUF_FRAMES\n"
                   "func FILE_OPEN " + data + "/case#12.hm\nwrite\n"
                   "func FILE_OPEN \"" + data + "/case#12.hm\"  # the twelfth case\nwrite\n"
                   "func FILE_OPEN \"" + data + "/two  sp.hm\"\nwrite\n"
                   "func FILE_OPEN \"" + data + "/two sp.hm\"\nwrite\n");
  const exit_result r = run(script);
  EXPECT_EQ(r.status, 0) << r.err << slurp(root_ / "hm_debug.txt");
  EXPECT_EQ(slurp(root_ / "res" / "log.txt"),
            "File number,Full file name,Results file name,Current surface,RES_BUF_FRAMES\n"
            "," + data + "/case#12.hm,,(none),2\n"
            "," + data + "/case#12.hm,,(none),2\n"
            "," + data + "/two  sp.hm,,(none),3\n"
            "," + data + "/two sp.hm,,(none),6\n")
      << slurp(root_ / "hm_debug.txt");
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

// With nobody to ask, the question whether to sort them is answered Yes in a
// batch run, as nv_tool convert answers it, and the log says so; the run
// ends by itself.
const char* const sort_answered =
    "Sort DICOM frames: The file names of these DICOM files are not in the same order as their locations.  "
    "Sort frames according to location (and content time)? [answered Yes]";

TEST_F(UnsortedSeries, TheSortQuestionIsAnsweredYesAndLogged) {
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

#ifdef NV_TOOL_PATH
// The slice order of a batch run's FILE_OPEN and of nv_tool convert over one
// evenly spaced folder whose names are out of slice order: files 1, 6 and 10
// of the numbered run lie at 5, 3 and 4 steps, so both must give them by
// position, 1, 10, 6 (from the highest position down), not in name order.
// The batch run's order is read from the frame list of the data file it
// saves (indices into the files in name order), nv_tool's from the NIfTI
// it writes (each slice's first voxel is 100 times its file's number).
TEST_F(UnsortedSeries, ABatchRunAndNvToolConvertGiveTheSameSliceOrder) {
  const fs::path even = root_ / "even";
  fs::create_directories(even);
  const std::vector<long> by_name = {1, 6, 10};
  for (long n : by_name) {
    const std::string name = "IM" + std::string(n < 10 ? "000" : "00") + std::to_string(n) + ".dcm";
    fs::copy_file(root_ / "made" / "run" / name, even / name);
  }
  const fs::path script = root_ / "sorted.txt";
  spit(script, "func FILE_OPEN " + even.string() + "\nfunc FILE_SAVEAS sorted\n");
  const exit_result e = run(script);
  ASSERT_TRUE(e.exited) << e.err;
  ASSERT_EQ(e.status, 0) << e.err << slurp(root_ / "hm_debug.txt");
  fs::path saved;
  for (const auto& entry : fs::recursive_directory_iterator(root_))
    if (ends_with(entry.path().filename().string(), "_sorted.hm")) saved = entry.path();
  ASSERT_FALSE(saved.empty()) << slurp(root_ / "hm_debug.txt");
  std::vector<long> batch_order;
  for (const std::string& line : lines_of(slurp(saved))) {
    if (line.rfind("RES_DICOM_FRAME_LIST", 0) != 0) continue;
    std::istringstream in(line.substr(20));
    for (long k = 0; in >> k;) batch_order.push_back(k >= 0 && k < 3 ? by_name[k] : -1);
  }
  const fs::path nifti = root_ / "tool.nii";
  const std::string convert = std::string(NV_TOOL_PATH) + " convert '" + even.string() + "' '" +
                              nifti.string() + "' 2>/dev/null";
  ASSERT_EQ(std::system(convert.c_str()), 0);
  const fs::path reader = root_ / "order.py";
  spit(reader,
       "import sys, numpy as np, nibabel as nib\n"
       "a = np.asarray(nib.load(sys.argv[1]).dataobj)\n"
       "print(' '.join(str(int(round(float(a[0, 0, z]) / 100))) for z in range(a.shape[2])))\n");
  const fs::path out = root_ / "order.txt";
  ASSERT_EQ(std::system(("/usr/bin/python3 '" + reader.string() + "' '" + nifti.string() + "' > '" + out.string() + "'").c_str()), 0);
  std::vector<long> tool_order;
  std::istringstream in(slurp(out));
  for (long n = 0; in >> n;) tool_order.push_back(n);
  const std::vector<long> by_position = {1, 10, 6};
  EXPECT_EQ(tool_order, by_position);
  EXPECT_EQ(batch_order, by_position) << slurp(saved);
}
#endif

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

// SIGTERM or SIGINT outside the script's own run: while the program starts
// (held before the run's first step) and while it closes after the run
// (held once the log was written). Each time the program ends by itself
// with a failure and a log that says why.
TEST_F(BatchScript, ASignalWhileStartingOrClosingEndsWithItsLogAndAFailure) {
  const fs::path script = root_ / "short.txt";
  spit(script, "results_dir " + (root_ / "res").string() + "\nwrite_header XSCALE\nwrite\n");
  struct moment {
    const char* hold;
    int signal_number;
    const char* name;
  };
  // entry: in main(), before the toolkit starts; start: at the beginning of
  // the application's start-up.
  for (const moment& m : {moment{"entry", SIGTERM, "SIGTERM"}, moment{"start", SIGTERM, "SIGTERM"},
                          moment{"closing", SIGINT, "SIGINT"}}) {
    SCOPED_TRACE(m.hold);
    fs::remove(root_ / "hm_debug.txt");
    fs::remove(root_ / "res" / "log.txt");
    const pid_t pid = start(script, {{"NV_TEST_HOLD_BATCH", m.hold}});
    const bool held = wait_until_held(pid, m.hold);
    if (held) ::kill(pid, m.signal_number);
    const exit_result e = finish(pid);
    ASSERT_TRUE(held) << e.err;
    ASSERT_TRUE(e.exited) << "ended by signal " << -e.status << "\n" << e.err;
    EXPECT_EQ(e.status, 1) << e.err;
    const std::string log = slurp(root_ / "hm_debug.txt");
    const std::vector<std::string> rows = lines_of(slurp(root_ / "res" / "log.txt"));
    if (std::string(m.hold) != "closing") {
      // No step of the script ran: not even its parse.
      EXPECT_EQ(log, std::string(">> ERROR: The run was stopped before it began: ") + m.name +
                         " arrived while the program started.\n");
      EXPECT_TRUE(rows.empty());
    } else {
      EXPECT_NE(log.find(">>  Successfully completed script.\n"), std::string::npos) << log;
      EXPECT_TRUE(ends_with(log, std::string(">> ERROR: ") + m.name +
                                     " arrived while the program closed after the run; the closing was finished.\n"))
          << log;
      EXPECT_EQ(rows.size(), 2u);
    }
  }
}

// A run blocked in a system call (held in a read that nothing answers, as
// a read of a pipe whose writer never writes) ends on the first SIGTERM, by
// itself, with its log and a failure.
TEST_F(BatchScript, AStopSignalEndsACallTheRunIsBlockedIn) {
  const fs::path script = root_ / "blocked.txt";
  spit(script, "results_dir " + (root_ / "res").string() + "\nwrite_header XSCALE\nfunc FILE_CLOSE\nwrite\n");
  const pid_t pid = start(script, {{"NV_TEST_HOLD_BATCH", "run"}});
  const bool held = wait_until_held(pid, "run");
  if (held) ::kill(pid, SIGTERM);
  // Ended by itself: not still blocked a few minutes later.
  const auto signalled = std::chrono::steady_clock::now();
  const bool still_running =
      held && wait_while_running(pid, [&] { return std::chrono::steady_clock::now() > signalled + std::chrono::minutes(3); });
  if (still_running) ::kill(pid, SIGKILL);
  const exit_result e = finish(pid);
  ASSERT_TRUE(held) << e.err;
  ASSERT_FALSE(still_running) << "the first SIGTERM did not end the blocked call\n" << e.err;
  ASSERT_TRUE(e.exited) << "ended by signal " << -e.status << "\n" << e.err;
  EXPECT_EQ(e.status, 1) << e.err;
  const std::string log = slurp(root_ / "hm_debug.txt");
  EXPECT_NE(log.find(">> ERROR: The run was interrupted by SIGTERM and stopped.\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("Successfully completed"), std::string::npos) << log;
  EXPECT_EQ(log.find("arrived while the program closed"), std::string::npos) << log;
}

// Whether the log already says why the run stopped is known from where that
// line was written, not from the log's text: a log that merely quotes such
// a text still gets the line about a signal while closing.
TEST_F(BatchScript, ALogThatQuotesTheStopLinesStillSaysASignalCameWhileClosing) {
  const fs::path script = root_ / "quotes.txt";
  spit(script, "param XSCALE >> ERROR: The run was interrupted by nobody\n");
  const pid_t pid = start(script, {{"NV_TEST_HOLD_BATCH", "closing"}});
  const bool held = wait_until_held(pid, "closing");
  if (held) ::kill(pid, SIGINT);
  const exit_result e = finish(pid);
  ASSERT_TRUE(held) << e.err;
  ASSERT_TRUE(e.exited) << "ended by signal " << -e.status << "\n" << e.err;
  EXPECT_EQ(e.status, 1) << e.err;
  const std::string log = slurp(root_ / "hm_debug.txt");
  EXPECT_NE(log.find("Unable to load resource label value pair: RES_XSCALE >> ERROR: The run was interrupted by nobody"),
            std::string::npos) << log;
  EXPECT_TRUE(ends_with(log, ">> ERROR: SIGINT arrived while the program closed after the run; the closing was finished.\n"))
      << log;
}

// Makes the fixtures of the log tests with nibabel: a float NIfTI volume with
// two NaN voxels, and an Analyze pair as nibabel writes it (its header's
// extents field 0), which the reader turns away.
void make_warning_fixtures(const fs::path& data) {
  const fs::path maker = data / "make.py";
  spit(maker,
       "import sys, os, numpy as np, nibabel as nib\n"
       "d = sys.argv[1]\n"
       "a = np.arange(4 * 3 * 5, dtype=np.float32).reshape(4, 3, 5)\n"
       "a[1, 1, 1] = np.nan; a[2, 0, 3] = np.nan\n"
       "nib.save(nib.Nifti1Image(a, np.eye(4)), os.path.join(d, 'nan.nii'))\n"
       "nib.save(nib.AnalyzeImage(np.ones((4, 3, 5), np.int16), np.eye(4)), os.path.join(d, 'plain.hdr'))\n"
       "# An extents field no writer leaves (nibabel writes 0, others 16384).\n"
       "h = bytearray(open(os.path.join(d, 'plain.hdr'), 'rb').read())\n"
       "h[32:36] = (5).to_bytes(4, 'little')\n"
       "open(os.path.join(d, 'plain.hdr'), 'wb').write(h)\n");
  ASSERT_EQ(std::system(("/usr/bin/python3 '" + maker.string() + "' '" + data.string() + "'").c_str()), 0);
  fs::remove(maker);
}

// The index of the first line at or after from that holds part; -1 when none.
long line_with(const std::vector<std::string>& lines, const std::string& part, long from) {
  for (long k = std::max(from, 0L); k < static_cast<long>(lines.size()); ++k)
    if (lines[k].find(part) != std::string::npos) return k;
  return -1;
}

// What the readers say while a script opens files reaches the run's log, in
// order, under the line of the command that met it: a volume's NaN voxels,
// and why an Analyze pair was refused; the refusal's own error names the
// file after a blank.
TEST_F(BatchScript, TheLogSaysWhatTheReadersReportedAndWhyAFileWasRefused) {
  make_warning_fixtures(root_ / "data");
  const std::string nan = (root_ / "data" / "nan.nii").string(), cut = (root_ / "data" / "plain.hdr").string();
  const fs::path script = root_ / "readers.txt";
  spit(script, "func FILE_OPEN " + nan + "\nfunc FILE_CLOSE\nfunc FILE_OPEN " + cut + "\n");
  const exit_result e = run(script);
  ASSERT_TRUE(e.exited) << e.err;
  EXPECT_EQ(e.status, 1);
  const std::string text = slurp(root_ / "hm_debug.txt");
  const std::vector<std::string> log = lines_of(text);
  const long first = line_with(log, ">>  FILE_OPEN " + nan + " reported:", 0);
  const long nan_warning = line_with(log, ">> WARNING: ", first);
  const long first_run = line_with(log, ">>  run FILE_OPEN", first);
  const long second = line_with(log, ">>  FILE_OPEN " + cut + " reported:", first_run);
  const long why = line_with(log, ">> WARNING: " + cut + ": ", second);
  const long failed = line_with(log, ">> ERROR: Failed to open file. " + cut, second);
  EXPECT_GE(first, 0) << text;
  EXPECT_EQ(nan_warning, first + 1) << text;
  EXPECT_GT(first_run, nan_warning) << text;
  EXPECT_GT(second, first_run) << text;
  EXPECT_GT(why, second) << text;
  EXPECT_GT(failed, why) << text;
  if (nan_warning >= 0) {
    EXPECT_NE(log[nan_warning].find("2 not a number (NaN)"), std::string::npos) << log[nan_warning];
  }
  if (why >= 0) {
    EXPECT_NE(log[why].find("extents field is 5"), std::string::npos) << log[why];
  }
}

// A script's FILE_CLOSE and the closing after a batch run drop unsaved
// changes without asking; the log names the data file and what was not
// saved. Saved changes give no such line.
TEST_F(BatchScript, UnsavedChangesDroppedByACloseAreNamedInTheLog) {
  const fs::path data = root_ / "data" / "scan.hm";
  ASSERT_TRUE(write_native_fixture(wxString::FromUTF8(data.string()), 3, 8, 6));
  struct row {
    const char* body;
    const char* line;  // empty: no line about unsaved changes
  };
  const row rows[] = {
      {"param XSCALE 0.2\nfunc FILE_CLOSE\n", ">> WARNING: Closed without saving the changes to "},
      {"param XSCALE 0.2\n", ">> WARNING: The program closes without saving the changes to "},
      {"param XSCALE 0.2\nfunc FILE_SAVE\n", ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.body);
    const fs::path script = root_ / "unsaved.txt";
    spit(script, "func FILE_OPEN " + data.string() + "\n" + r.body);
    const exit_result e = run(script);
    ASSERT_TRUE(e.exited) << e.err;
    EXPECT_EQ(e.status, 0) << e.err;
    const std::string log = slurp(root_ / "hm_debug.txt");
    if (*r.line) {
      EXPECT_NE(log.find(std::string(r.line) + data.string() + ": Position parameters\n"), std::string::npos) << log;
    } else {
      EXPECT_EQ(log.find("without saving"), std::string::npos) << log;
    }
  }
}

TEST_F(BatchScript, AMissingScriptExitsNonZeroWithoutALog) {
  exit_result e = run(root_ / "missing.txt");
  ASSERT_TRUE(e.exited) << e.err;
  EXPECT_NE(e.status, 0);
  EXPECT_NE(e.err.find("Script file doesn't exist"), std::string::npos) << e.err;
  EXPECT_FALSE(fs::exists(root_ / "hm_debug.txt"));
}

}  // namespace
