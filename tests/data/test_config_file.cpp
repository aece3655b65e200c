// The configuration file: a damaged file loads its valid entries, warns once
// about the rest and loses them at the next write; writes go through the save
// helper and leave the old file whole when they fail.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>

#include "common/log_capture.h"
#include "data/config_file.h"
#include "data/file_save.h"

namespace {

class config_file_test : public ::testing::Test {
 protected:
  void SetUp() override {
    static int serial = 0;
    dir_ = std::filesystem::temp_directory_path() /
           ("nv_config_" + std::to_string(::getpid()) + "_" + std::to_string(serial++));
    std::filesystem::create_directories(dir_);
    path_ = wxString((dir_ / "norvelith.ini").string());
  }
  void TearDown() override {
    set_save_fault_hook(nullptr);
    std::filesystem::remove_all(dir_);
  }
  void write(const std::string& bytes) {
    std::ofstream f(path_.ToStdString(), std::ios::binary);
    f << bytes;
  }
  std::string read() const {
    std::ifstream f(path_.ToStdString(), std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  std::filesystem::path dir_;
  wxString path_;
};

TEST_F(config_file_test, ADamagedFileKeepsItsSettingsWarnsOnceAndIsCleanedOnTheNextWrite) {
  write("\xEF\xBB\xBF"
        "RES_SHADER=1\r\n"                // 1
        "garbage without equals\n"        // 2
        "RES_ICON_SIZE=2\n"               // 3
        "RES_SHADER=3\n"                  // 4: a key seen before
        "=no key\n"                       // 5
        "RES BACKGROUND=#000000\n"        // 6: a blank in the key
        "\n"                              // 7
        "RES_BACKGROUND = #102030 \n"     // 8
        "RES_TEXT=\xC3\x28\n"             // 9: not UTF-8
        "[Group]\n"                       // 10
        "RES_IN_GROUP=1\n"                // 11
        );
  log_capture log;
  std::unique_ptr<wxFileConfig> config = load_config_file(path_);
  ASSERT_EQ(log.count(wxLOG_Warning), 1);
  EXPECT_EQ(log.records().size(), 1u);
  EXPECT_TRUE(log.has(wxLOG_Warning,
                      "line 2 is not a setting, line 4 repeats RES_SHADER of line 1, line 5 is not "
                      "a setting, line 6 is not a setting, line 9 is not UTF-8 text, and 2 more"));
  EXPECT_EQ(config->GetNumberOfEntries(), 3u);
  EXPECT_EQ(config->GetNumberOfGroups(), 0u);
  EXPECT_EQ(config->Read("RES_SHADER", ""), "1");
  EXPECT_EQ(config->Read("RES_ICON_SIZE", ""), "2");
  EXPECT_EQ(config->Read("RES_BACKGROUND", ""), "#102030");

  ASSERT_TRUE(save_config_file(*config, path_));
  EXPECT_EQ(read(), "RES_SHADER=1\nRES_ICON_SIZE=2\nRES_BACKGROUND=#102030\n");
  log.clear();
  config = load_config_file(path_);
  EXPECT_EQ(log.records().size(), 0u);
  EXPECT_EQ(config->GetNumberOfEntries(), 3u);
}

// A NUL or other control byte inside a line drops that line with the
// warning; the line after it is read and nothing of it reaches the file.
TEST_F(config_file_test, LinesWithControlBytesAreSkippedAndTheNextLineStays) {
  const char bytes[] =
      "RES_BACKGROUND=#808080\0junk\n"  // 1
      "RES_RESLICE_OPACITY=0.5\n"        // 2
      "RES_SHADER=1\x01\n"               // 3
      "RES_TEXT=a\x1b[31mred\r\n"        // 4
      "RES_ICON_SIZE=2\r\n"              // 5: a CRLF line end is no fault
      "RES_TAB=\tx\n"                    // 6: a tab separates
      "RES_DEL=\x7f\n";                  // 7
  write(std::string(bytes, sizeof bytes - 1));
  log_capture log;
  std::unique_ptr<wxFileConfig> config = load_config_file(path_);
  ASSERT_EQ(log.count(wxLOG_Warning), 1);
  EXPECT_TRUE(log.has(wxLOG_Warning, "line 1 holds a control character, line 3 holds a control "
                                     "character, line 4 holds a control character, line 7 holds "
                                     "a control character)"));
  EXPECT_EQ(config->GetNumberOfEntries(), 3u);
  EXPECT_EQ(config->Read("RES_RESLICE_OPACITY", ""), "0.5");
  EXPECT_EQ(config->Read("RES_ICON_SIZE", ""), "2");
  EXPECT_EQ(config->Read("RES_TAB", ""), "x");
  ASSERT_TRUE(save_config_file(*config, path_));
  EXPECT_EQ(read(), "RES_RESLICE_OPACITY=0.5\nRES_ICON_SIZE=2\nRES_TAB=x\n");
}

// A line longer than any setting needs is skipped, however long, and the
// lines around it are read.
TEST_F(config_file_test, OverLongLinesAreSkippedWithTheWarning) {
  const std::string exact = "RES_BACKGROUND=" + std::string(kConfigLineLimit - 15, 'a');
  ASSERT_EQ(exact.size(), kConfigLineLimit);
  write("RES_SHADER=1\nRES_HUGE=" + std::string(size_t(20) << 20, '7') + "\n" + exact +
        "\nRES_ICON_SIZE=0\nRES_LAST=" + std::string(kConfigLineLimit, 'b'));
  log_capture log;
  std::unique_ptr<wxFileConfig> config = load_config_file(path_);
  EXPECT_TRUE(log.has(wxLOG_Warning, "line 2 is longer than 1024 characters, line 5 is longer than "
                                     "1024 characters)"));
  EXPECT_EQ(config->GetNumberOfEntries(), 3u);
  EXPECT_EQ(config->Read("RES_SHADER", ""), "1");
  EXPECT_EQ(config->Read("RES_BACKGROUND", "").length(), kConfigLineLimit - 15);
  EXPECT_EQ(config->Read("RES_ICON_SIZE", ""), "0");
}

TEST_F(config_file_test, AMissingFileGivesNoEntriesAndNoWarning) {
  log_capture log;
  std::unique_ptr<wxFileConfig> config = load_config_file(path_);
  EXPECT_EQ(config->GetNumberOfEntries(), 0u);
  EXPECT_EQ(log.records().size(), 0u);
  config->Write("RES_SHADER", 2L);
  ASSERT_TRUE(save_config_file(*config, path_));
  EXPECT_EQ(read(), "RES_SHADER=2\n");
  // The toolkit writes nothing of its own when the object goes.
  std::filesystem::remove(dir_ / "norvelith.ini");
  config->Write("RES_SHADER", 3L);
  config.reset();
  EXPECT_FALSE(std::filesystem::exists(dir_ / "norvelith.ini"));
}

// Every write is a save of the whole file beside it: a failure at any step
// leaves the old file as it was, and an unchanged file is not written.
TEST_F(config_file_test, WritesGoThroughTheSaveHelper) {
  write("RES_SHADER=1\n");
  std::unique_ptr<wxFileConfig> config = load_config_file(path_);
  int steps = 0;
  set_save_fault_hook([&](save_step, const wxString&) {
    ++steps;
    return save_fault::none;
  });
  ASSERT_TRUE(save_config_file(*config, path_));
  EXPECT_EQ(steps, 0);

  config->Write("RES_SHADER", 0L);
  for (save_step failing : {save_step::create, save_step::flush, save_step::sync, save_step::rename}) {
    SCOPED_TRACE(save_step_name(failing));
    set_save_fault_hook([&](save_step s, const wxString&) {
      return s == failing ? save_fault::fail : save_fault::none;
    });
    wxString why;
    EXPECT_FALSE(save_config_file(*config, path_, &why));
    EXPECT_NE(why.find("norvelith.ini"), wxString::npos) << why;
    EXPECT_EQ(read(), "RES_SHADER=1\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);
  }
  set_save_fault_hook(nullptr);
  ASSERT_TRUE(save_config_file(*config, path_));
  EXPECT_EQ(read(), "RES_SHADER=0\n");
}

// What loading the file at path gives, found in a child process so that a
// load that waits or spins fails the test instead of holding it: the number
// of entries and a line end, then each warning followed by the byte 0x1e.
// Empty when the child did not answer within a minute.
std::string load_in_child(const wxString& path) {
  int out[2];
  if (::pipe(out) != 0) return std::string();
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(out[0]);
    std::string answer;
    {
      log_capture log;
      answer = std::to_string(load_config_file(path)->GetNumberOfEntries()) + "\n";
      for (const auto& r : log.records())
        if (r.level == wxLOG_Warning) answer += r.text + "\x1e";
    }
    const bool sent = ::write(out[1], answer.data(), answer.size()) == static_cast<ssize_t>(answer.size());
    ::_exit(sent ? 0 : 1);
  }
  ::close(out[1]);
  std::string answer;
  pollfd p{out[0], POLLIN, 0};
  char buffer[4096];
  for (;;) {
    if (::poll(&p, 1, 60000) <= 0) {  // the load never ended
      answer.clear();
      break;
    }
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    answer.append(buffer, static_cast<size_t>(n));
  }
  ::close(out[0]);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  return answer;
}

// Only a regular file is read as the configuration: a named pipe would hold
// the start in open() for good, a link to an endless device would be read
// for ever. Each gives one warning naming the file and what it is, the
// defaults, and is left as it is when the settings are saved; a regular
// file, a link to one and a missing file load as before, without a word.
TEST_F(config_file_test, OnlyARegularFileIsReadAndNothingElseIsWaitedFor) {
  struct row {
    const char* what;
    std::function<void(const std::filesystem::path&)> make;
    size_t entries;
    const char* warning;  // empty: no warning
  };
  const std::filesystem::path real = dir_ / "real.ini";
  {
    std::ofstream f(real, std::ios::binary);
    f << "RES_SHADER=1\nRES_ICON_SIZE=2\n";
  }
  const row rows[] = {
      {"a regular file", [&](const auto& p) { std::filesystem::copy_file(real, p); }, 2, ""},
      {"a link to a regular file", [&](const auto& p) { std::filesystem::create_symlink(real, p); }, 2, ""},
      {"no file", [](const auto&) {}, 0, ""},
      {"a named pipe", [](const auto& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, 0,
       "this is a named pipe (FIFO), not a regular file"},
      {"a link to a named pipe",
       [&](const auto& p) {
         ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0600), 0);
         std::filesystem::create_symlink(dir_ / "pipe", p);
       },
       0, "this is a named pipe (FIFO), not a regular file"},
      {"a link to /dev/zero", [](const auto& p) { std::filesystem::create_symlink("/dev/zero", p); }, 0,
       "this is a character device, not a regular file"},
      {"a folder", [](const auto& p) { std::filesystem::create_directory(p); }, 0,
       "this is a folder, not a regular file"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    std::filesystem::remove_all(dir_ / "norvelith.ini");
    std::filesystem::remove(dir_ / "pipe");
    r.make(dir_ / "norvelith.ini");
    const std::string answer = load_in_child(path_);
    ASSERT_FALSE(answer.empty()) << "the load did not end";
    const std::string entries = answer.substr(0, answer.find('\n'));
    const std::string warnings = answer.substr(answer.find('\n') + 1);
    EXPECT_EQ(entries, std::to_string(r.entries));
    if (*r.warning == '\0') {
      EXPECT_EQ(warnings, "");
      continue;
    }
    EXPECT_EQ(std::count(warnings.begin(), warnings.end(), '\x1e'), 1) << warnings;
    EXPECT_EQ(warnings.rfind("The configuration file \"" + path_.ToStdString() + "\" cannot be read: ", 0), 0u)
        << warnings;
    EXPECT_NE(warnings.find(r.warning), std::string::npos) << warnings;
    EXPECT_NE(warnings.find("The default settings are used, and the settings of this run are not saved in it."),
              std::string::npos)
        << warnings;

    // The save at the end leaves it as it is.
    struct stat before, after;
    ASSERT_EQ(::lstat(path_.fn_str(), &before), 0);
    wxFileConfig settings(wxEmptyString, wxEmptyString, wxEmptyString, wxEmptyString,
                          wxCONFIG_USE_NO_ESCAPE_CHARACTERS);
    settings.Write("RES_SHADER", 2L);
    EXPECT_TRUE(save_config_file(settings, path_));
    ASSERT_EQ(::lstat(path_.fn_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_ino, before.st_ino);
  }
}

}  // namespace
