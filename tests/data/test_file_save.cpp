// Saving through the one save helper: a data file and its frame file are
// both new or both old after a failure at any step, permissions are kept,
// read-only files are respected, an image export is all or nothing, and a
// file the program wrote comes back byte for byte from open and save.
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "data/file_menu_export.h"
#include "data/file_menu_image_wx.h"
#include "data/file_menu_settings.h"
#include "data/file_save.h"
#include "data/ply_file.h"
#include "native_test_support.h"

namespace {

const char* const kHeader3 =
    "RES_BUF_FRAMES 3\nRES_BUF_WIDTH 5\nRES_BUF_HEIGHT 4\nRES_POS_REC true\nRES_END_HEADER\n";
const char* const kRecords3 = "IM 1 0 0 0 0 0 0\nIM 2 0 0 0.1 0 0 0\nIM 3 0 0 0.2 0 0 0\n";

// Counts the steps of every save and makes step number `at` fail or stop.
class fault_counter {
 public:
  fault_counter(int at, save_fault what) : at_(at), what_(what) {
    set_save_fault_hook([this](save_step step, const wxString&) {
      steps.push_back(step);
      return static_cast<int>(steps.size()) - 1 == at_ ? what_ : save_fault::none;
    });
  }
  ~fault_counter() { set_save_fault_hook(nullptr); }
  bool fired() const { return static_cast<int>(steps.size()) > at_; }
  std::vector<save_step> steps;

 private:
  int at_;
  save_fault what_;
};

mode_t mode_of(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

class file_save_test : public native_test {
 protected:
  void TearDown() override {
    set_save_fault_hook(nullptr);
    native_test::TearDown();
  }
  // The loaded data set: 3 frames of 5 x 4 pixels. The older pair at
  // out.hm / out.qzi holds 2 frames, so that its frame file is shorter.
  void load_recording_and_old_pair() {
    write_file("a.hm", std::string(kHeader3) + "RES_BIN_IM_FILENAME a.qzi\n" + kRecords3);
    write_file("a.qzi", frame_bytes(3, 5, 4));
    ASSERT_TRUE(read_hm("a.hm"));
    old_hm_ =
        "RES_BUF_FRAMES 2\nRES_BUF_WIDTH 5\nRES_BUF_HEIGHT 4\nRES_END_HEADER\n"
        "RES_BIN_IM_FILENAME out.qzi\nIM 7\nIM 8\n";
    old_qzi_ = std::string(frame_bytes(2, 5, 4));
    write_file("out.hm", old_hm_);
    write_file("out.qzi", old_qzi_);
  }
  bool old_pair_intact() { return read_file("out.hm") == old_hm_ && read_file("out.qzi") == old_qzi_; }

  std::string old_hm_, old_qzi_;
};

// ---- the data file and its frame file ----------------------------------------

TEST_F(file_save_test, AFailureAtAnyStepLeavesTheOldPairByteForByte) {
  load_recording_and_old_pair();
  const std::vector<std::string> before = files();
  int k = 0;
  for (;; ++k) {
    SCOPED_TRACE("failure at step " + std::to_string(k));
    fault_counter faults(k, save_fault::fail);
    const bool saved = save_native_file_as(path("out.hm"), false);
    if (!faults.fired()) {
      ASSERT_TRUE(saved);
      break;
    }
    SCOPED_TRACE(save_step_name(faults.steps[static_cast<size_t>(k)]));
    EXPECT_FALSE(saved);
    EXPECT_TRUE(log_.has_text("was left as it was"));
    EXPECT_TRUE(old_pair_intact());
    EXPECT_EQ(files(), before);  // nothing new beside them either
    EXPECT_EQ(t().RES_ASCII_FILENAME->read().GetFullPath(), path("a.hm"));
  }
  // Every kind of step was reached and made to fail at least once.
  fault_counter all(-1, save_fault::none);
  ASSERT_TRUE(save_native_file_as(path("out.hm"), false));
  for (save_step s : {save_step::create, save_step::flush, save_step::sync, save_step::close,
                      save_step::mode, save_step::keep_old, save_step::journal,
                      save_step::sync_journal, save_step::rename, save_step::sync_folder,
                      save_step::drop_journal})
    EXPECT_NE(std::find(all.steps.begin(), all.steps.end(), s), all.steps.end())
        << save_step_name(s);
  EXPECT_EQ(std::count(all.steps.begin(), all.steps.end(), save_step::rename), 2);
  EXPECT_EQ(read_file("out.qzi"), frame_bytes(3, 5, 4));
  EXPECT_GT(k, 10);
}

// The pair's syncs wait together: both files, the kept old ones and the
// journal are in place before the first sync, so that the file system
// commits them in one go; each file gets its mode before its sync, and
// everything is synced before any rename.
TEST_F(file_save_test, BothFilesOfAPairAreWrittenOutBeforeEitherIsSynced) {
  load_recording_and_old_pair();
  fault_counter all(-1, save_fault::none);
  ASSERT_TRUE(save_native_file_as(path("out.hm"), false));
  const auto& s = all.steps;
  const auto first = [&](save_step x) { return std::find(s.begin(), s.end(), x) - s.begin(); };
  const auto last = [&](save_step x) { return s.rend() - std::find(s.rbegin(), s.rend(), x) - 1; };
  EXPECT_EQ(std::count(s.begin(), s.end(), save_step::flush), 2);
  EXPECT_EQ(std::count(s.begin(), s.end(), save_step::sync), 2);
  EXPECT_EQ(std::count(s.begin(), s.end(), save_step::keep_old), 2);
  EXPECT_EQ(std::count(s.begin(), s.end(), save_step::journal), 1);
  EXPECT_LT(last(save_step::write), first(save_step::sync));
  EXPECT_LT(last(save_step::flush), first(save_step::sync));
  EXPECT_LT(last(save_step::keep_old), first(save_step::sync));
  EXPECT_LT(first(save_step::journal), first(save_step::sync));
  EXPECT_LT(first(save_step::mode), first(save_step::sync));
  EXPECT_LT(last(save_step::mode), last(save_step::sync));
  EXPECT_LT(last(save_step::sync), first(save_step::sync_journal));
  EXPECT_LT(first(save_step::sync_journal), first(save_step::rename));
  EXPECT_EQ(read_file("out.qzi"), frame_bytes(3, 5, 4));
  EXPECT_NE(read_file("out.hm"), old_hm_);
}

// A write after the flush would be lost: it fails the file and the target
// stays as it was.
TEST_F(file_save_test, AWriteAfterTheFlushFailsTheSave) {
  write_file("one.txt", "old");
  save_batch batch;
  const int k = batch.add(path("one.txt"));
  ASSERT_GE(k, 0);
  ASSERT_TRUE(batch.write(k, std::string("first ")));
  ASSERT_TRUE(batch.flush(k));
  EXPECT_FALSE(batch.write(k, std::string("late")));
  EXPECT_FALSE(batch.commit());
  EXPECT_NE(batch.error().ToStdString().find(path("one.txt").ToStdString()), std::string::npos);
  EXPECT_EQ(read_file("one.txt"), "old");
  EXPECT_EQ(files(), std::vector<std::string>{"one.txt"});
}

// ---- a save stopped half-way -------------------------------------------------

// An older pair of the same size as the one saved: its frame file differs only
// in its bytes, so a mixed pair would open without complaint.
class interrupted_save_test : public file_save_test {
 protected:
  void SetUp() override {
    file_save_test::SetUp();
    write_file("a.hm", std::string(kHeader3) + "RES_BIN_IM_FILENAME a.qzi\n" + kRecords3);
    write_file("a.qzi", frame_bytes(3, 5, 4));
    ASSERT_TRUE(read_hm("a.hm"));
    old_hm_ = std::string(kHeader3) + "RES_BIN_IM_FILENAME out.qzi\nIM 7 0 0 0 0 0 0\n"
              "IM 8 0 0 0.1 0 0 0\nIM 9 0 0 0.2 0 0 0\n";
    old_qzi_ = std::string(60, '\x7f');
    new_qzi_ = frame_bytes(3, 5, 4);
    ASSERT_EQ(old_qzi_.size(), new_qzi_.size());
    ASSERT_NE(old_qzi_, new_qzi_);
  }
  // The old pair, with nothing left of an earlier stopped save beside it.
  void put_old_pair() {
    for (const std::string& n : files())
      if (n[0] == '.') std::filesystem::remove(dir_ / n);
    write_file("out.hm", old_hm_);
    write_file("out.qzi", old_qzi_);
  }
  bool new_pair() { return read_file("out.qzi") == new_qzi_ && read_file("out.hm") != old_hm_; }
  bool journal_present() { return exists(".out.hm.journal"); }
  // Files of the folder other than the temporaries a stopped save leaves.
  std::vector<std::string> visible_files() {
    std::vector<std::string> names;
    for (const std::string& n : files())
      if (n[0] != '.') names.push_back(n);
    return names;
  }

  // What a reopen of the pair finds after a save stopped at some step: with
  // the journal there and a rename still to do, the old pair back and one
  // line saying so; with every rename done, the new pair without a word;
  // without a journal, a pair that is wholly old or wholly new and opens
  // without a word. Nothing of the save is left beside the pair after a
  // journal.
  void check_reopen(const std::string& when, bool& saw_journal, bool& saw_mixed,
                    bool* saw_finished = nullptr) {
    SCOPED_TRACE(when);
    const bool journal = journal_present();
    const bool mixed = read_file("out.qzi") == new_qzi_ && read_file("out.hm") == old_hm_;
    const bool finished = journal && new_pair();
    saw_journal = saw_journal || (journal && !finished);
    saw_mixed = saw_mixed || mixed;
    if (saw_finished) *saw_finished = *saw_finished || finished;
    if (!journal) {
      EXPECT_TRUE(new_pair() || old_pair()) << "a mixed pair without a journal";
    }
    const bool was_new = (!journal || finished) && new_pair();
    log_.clear();
    clear_data();
    ASSERT_TRUE(read_hm("out.hm"));
    const std::string note = "A save of \"" + spath("out.hm") + "\" was interrupted; the files as they "
                             "were before it are back.";
    if (journal) {
      EXPECT_FALSE(journal_present());
      for (const std::string& n : files()) EXPECT_EQ(n.rfind(".out.", 0), std::string::npos) << n;
    }
    if (journal && !finished) {
      EXPECT_TRUE(old_pair());
      EXPECT_EQ(log_.count(wxLOG_Warning), 1);
      EXPECT_TRUE(log_.has(wxLOG_Warning, note));
      EXPECT_EQ(frame_store->images.size(), 3u);
      EXPECT_EQ(frame_pixels(0), std::string(20, '\x7f'));
    } else {
      EXPECT_FALSE(log_.has_text("interrupted"));
      EXPECT_EQ(was_new, new_pair());
    }
    EXPECT_EQ(visible_files(), (std::vector<std::string>{"a.hm", "a.qzi", "out.hm", "out.qzi"}));
    clear_data();
    ASSERT_TRUE(read_hm("a.hm"));
  }
  bool old_pair() { return read_file("out.hm") == old_hm_ && read_file("out.qzi") == old_qzi_; }

  std::string new_qzi_;
};

// Stopped by the save helper's hook at every step, as a kill would stop it.
// A stop after the last rename (its journal not yet removed) keeps the new
// pair.
TEST_F(interrupted_save_test, AStopAtAnyStepReopensAsTheOldOrTheNewPair) {
  bool saw_journal = false, saw_mixed = false, saw_finished = false;
  for (int k = 0;; ++k) {
    put_old_pair();
    bool done;
    std::string step;
    {
      fault_counter faults(k, save_fault::stop);
      save_native_file_as(path("out.hm"), false);
      done = !faults.fired();
      if (!done) step = save_step_name(faults.steps[static_cast<size_t>(k)]);
    }
    if (done) {
      EXPECT_TRUE(new_pair());
      EXPECT_FALSE(journal_present());
      break;
    }
    check_reopen("stopped at step " + std::to_string(k) + " (" + step + ")", saw_journal, saw_mixed,
                 &saw_finished);
  }
  EXPECT_TRUE(saw_journal);
  EXPECT_TRUE(saw_mixed);
  EXPECT_TRUE(saw_finished);
}

// A child process that saves is killed at every step; the parent reopens the
// pair, and its next save into the folder removes what the child left.
TEST_F(interrupted_save_test, AKilledSaveIsUndoneAndItsTemporariesRemoved) {
  int steps = 0;
  {
    fault_counter count(-1, save_fault::none);
    put_old_pair();
    ASSERT_TRUE(save_native_file_as(path("out.hm"), false));
    steps = static_cast<int>(count.steps.size());
  }
  ASSERT_GT(steps, 10);
  bool saw_journal = false, saw_mixed = false, saw_finished = false;
  for (int k = 0; k < steps; ++k) {
    put_old_pair();
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int seen = 0;
      set_save_fault_hook([&](save_step, const wxString&) {
        if (seen++ == k) ::raise(SIGKILL);
        return save_fault::none;
      });
      save_native_file_as(path("out.hm"), false);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "step " << k;
    check_reopen("killed at step " + std::to_string(k), saw_journal, saw_mixed, &saw_finished);

    // The next save into the folder clears the dead child's temporaries.
    ASSERT_TRUE(save_native_file_as(path("other.hm"), false));
    EXPECT_EQ(files(), (std::vector<std::string>{"a.hm", "a.qzi", "other.hm", "other.qzi", "out.hm",
                                                 "out.qzi"}));
    std::filesystem::remove(dir_ / "other.hm");
    std::filesystem::remove(dir_ / "other.qzi");
  }
  EXPECT_TRUE(saw_journal);
  EXPECT_TRUE(saw_mixed);
  EXPECT_TRUE(saw_finished);
}

// While another program's save of the pair runs (its journal in place, its
// files being synced), opening the pair leaves that save alone; once that
// program is gone, the next open undoes what it left.
TEST_F(interrupted_save_test, ASaveRunningInAnotherProgramIsLeftAlone) {
  put_old_pair();
  int to_child[2], from_child[2];
  ASSERT_EQ(::pipe(to_child), 0);
  ASSERT_EQ(::pipe(from_child), 0);
  std::fflush(nullptr);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    set_save_fault_hook([&](save_step step, const wxString&) {
      if (step == save_step::sync) {
        char c = 1;
        if (::write(from_child[1], &c, 1) != 1) ::_exit(2);
        // Held here until the parent ends this program.
        if (::read(to_child[0], &c, 1) >= 0) ::_exit(3);
      }
      return save_fault::none;
    });
    save_native_file_as(path("out.hm"), false);
    ::_exit(0);
  }
  struct reaper {
    pid_t pid;
    ~reaper() {
      if (pid <= 0) return;
      ::kill(pid, SIGKILL);
      int status = 0;
      ::waitpid(pid, &status, 0);
    }
  } saver{child};
  ::close(to_child[0]);
  ::close(from_child[1]);
  char c = 0;
  ASSERT_EQ(::read(from_child[0], &c, 1), 1);
  ASSERT_TRUE(journal_present());

  log_.clear();
  clear_data();
  ASSERT_TRUE(read_hm("out.hm"));
  EXPECT_FALSE(log_.has_text("interrupted"));
  EXPECT_TRUE(journal_present());
  EXPECT_TRUE(old_pair());

  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  saver.pid = 0;
  log_.clear();
  clear_data();
  ASSERT_TRUE(read_hm("out.hm"));
  EXPECT_TRUE(log_.has(wxLOG_Warning, "A save of \"" + spath("out.hm") + "\" was interrupted; the "
                                      "files as they were before it are back."));
  EXPECT_FALSE(journal_present());
  EXPECT_TRUE(old_pair());
  for (const std::string& n : files()) EXPECT_EQ(n.rfind(".out.", 0), std::string::npos) << n;
  ::close(to_child[1]);
  ::close(from_child[0]);
}

// Saving over a pair whose save was stopped between its renames puts the old
// pair back first, says so, and then saves.
TEST_F(interrupted_save_test, SavingOverAnInterruptedPairUndoesItFirst) {
  put_old_pair();
  {
    int renames = 0;
    set_save_fault_hook([&](save_step s, const wxString&) {
      return s == save_step::rename && ++renames == 2 ? save_fault::stop : save_fault::none;
    });
    save_native_file_as(path("out.hm"), false);
    set_save_fault_hook(nullptr);
  }
  ASSERT_TRUE(journal_present());
  ASSERT_EQ(read_file("out.qzi"), new_qzi_);
  ASSERT_EQ(read_file("out.hm"), old_hm_);
  log_.clear();
  ASSERT_TRUE(save_native_file_as(path("out.hm"), false));
  EXPECT_TRUE(log_.has(wxLOG_Warning, "A save of \"" + spath("out.hm") + "\" was interrupted"));
  EXPECT_TRUE(new_pair());
  EXPECT_FALSE(journal_present());
}

// A journal that is not one this program wrote changes nothing: it may only
// name the temporaries of the files beside it.
TEST_F(interrupted_save_test, AForeignJournalTouchesNoOtherFile) {
  put_old_pair();
  write_file("keep.txt", "precious");
  const std::vector<std::string> bad = {
      "norvelith save journal 1\nout.hm/keep.txt/.out.hm.1-0.new/1\nend\n",  // kept not ours
      "norvelith save journal 1\nout.hm//../keep.txt/1\nend\n",
      "norvelith save journal 1\nout.hm//.out.hm.1-0.new/1\n",  // no end
      "something else\n"};
  for (const std::string& text : bad) {
    SCOPED_TRACE(text);
    write_file(".out.hm.journal", text);
    log_.clear();
    clear_data();
    EXPECT_TRUE(read_hm("out.hm"));
    EXPECT_TRUE(log_.has(wxLOG_Warning, "cannot be read: the files were left as they are"));
    EXPECT_TRUE(old_pair());
    EXPECT_EQ(read_file("keep.txt"), "precious");
  }
}

// A power cut can leave a journal's name on the disk without its bytes. Its
// save had renamed nothing yet (the journal is synced before the first
// rename), so the journal goes without a word and the pair opens as it was.
TEST_F(interrupted_save_test, AnEmptyJournalIsRemovedWithoutAWord) {
  put_old_pair();
  write_file(".out.hm.journal", "");
  log_.clear();
  clear_data();
  ASSERT_TRUE(read_hm("out.hm"));
  EXPECT_EQ(log_.count(wxLOG_Warning), 0);
  EXPECT_FALSE(journal_present());
  EXPECT_TRUE(old_pair());
  EXPECT_EQ(frame_pixels(0), std::string(20, '\x7f'));
}

// ---- journals and temporaries that are not the save's own ---------------------

// A child saving the pair is killed at the first step of kind `at`; its
// process number.
pid_t kill_pair_save_at(const wxString& target, save_step at) {
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    set_save_fault_hook([at](save_step s, const wxString&) {
      if (s == at) ::raise(SIGKILL);
      return save_fault::none;
    });
    save_native_file_as(target, false);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFSIGNALED(status) ? child : -1;
}

// A journal line for `name` as the save would write it, in the format of the
// journal head given, claiming the file there now as the save's new file,
// made by a process that no longer runs.
std::string forged_line(const std::string& head, const std::filesystem::path& file, bool real, pid_t dead) {
  struct stat st {};
  if (real) ::stat(file.c_str(), &st);
  const std::string name = file.filename().string();
  std::string line = name + "//." + name + "." + std::to_string(dead) + "-0.new/" +
                     std::to_string(real ? st.st_ino : 1);
  if (head == "norvelith save journal 2")
    line += "/" + std::to_string(st.st_size) + "/" +
            std::to_string(static_cast<unsigned long long>(st.st_mtim.tv_sec) * 1000000000ULL +
                           static_cast<unsigned long long>(st.st_mtim.tv_nsec)) +
            "/0/0";
  return line + "\n";
}

class planted_journal_test : public interrupted_save_test {
 protected:
  void SetUp() override {
    interrupted_save_test::SetUp();
    // The head of the journals this program writes, from a save stopped
    // before its first rename.
    put_old_pair();
    stop_save_at(save_step::rename, 1);
    const std::string genuine = read_file(".out.hm.journal");
    head_ = genuine.substr(0, genuine.find('\n'));
    put_old_pair();
    write_file("keep.txt", "precious");
    std::fflush(nullptr);
    dead_ = ::fork();
    if (dead_ == 0) ::_exit(0);
    ::waitpid(dead_, nullptr, 0);
  }
  void stop_save_at(save_step at, int nth) {
    int seen = 0;
    set_save_fault_hook([&](save_step s, const wxString&) {
      return s == at && ++seen == nth ? save_fault::stop : save_fault::none;
    });
    save_native_file_as(path("out.hm"), false);
    set_save_fault_hook(nullptr);
  }
  // The journal another user plants beside the victim's pair: it claims the
  // victim's unrelated keep.txt, by its inode number, as a new file of a
  // save of out.hm, which a save would then remove.
  void plant(mode_t mode) {
    write_file(".out.hm.journal", head_ + "\n" + forged_line(head_, dir_ / "keep.txt", true, dead_) +
                                      forged_line(head_, dir_ / "out.hm", false, dead_) + "end\n");
    ::chmod((dir_ / ".out.hm.journal").c_str(), mode);
  }
  void open_and_check_untouched() {
    log_.clear();
    clear_data();
    EXPECT_TRUE(read_hm("out.hm"));
    EXPECT_EQ(read_file("keep.txt"), "precious");
    EXPECT_TRUE(old_pair());
    EXPECT_TRUE(journal_present());
    EXPECT_FALSE(log_.has_text("are back"));
  }
  std::string head_;
  pid_t dead_ = -1;
};

// A journal in the folder that another user owns is never acted on, even
// for the administrator: the open says so and leaves every file.
TEST_F(planted_journal_test, AJournalOfAnotherUserIsNotUsed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs the administrator to give a file to another user";
  plant(0600);
  ASSERT_EQ(::chown((dir_ / ".out.hm.journal").c_str(), 65534, 65534), 0);
  open_and_check_untouched();
  EXPECT_TRUE(log_.has(wxLOG_Warning, "The save journal \"" + spath(".out.hm.journal") +
                                          "\" belongs to another user or may be changed by others: it "
                                          "was not used, and the files were left as they are."));
}

// A journal of this user's that others may write, or that names a file
// outside the set opened, is not acted on either.
TEST_F(planted_journal_test, AJournalOthersMayWriteOrThatNamesOtherFilesIsNotUsed) {
  struct row {
    mode_t mode;
    bool said;  // the open names the journal
  };
  for (const row& r : {row{0666, true}, row{0620, true}, row{0602, true}, row{0600, false}}) {
    SCOPED_TRACE(r.mode);
    plant(r.mode);
    open_and_check_untouched();
    EXPECT_EQ(log_.has_text("belongs to another user or may be changed by others"), r.said);
    EXPECT_EQ(log_.count(wxLOG_Warning), r.said ? 1 : 0);
  }
}

// A save killed after its renames (its journal still there) or between
// them, then overtaken by another program that saves the data file the
// usual way (a new file renamed over it): the open leaves every file as it
// is and names the one the other program changed.
TEST_F(planted_journal_test, AFileAnotherProgramSavedSinceIsLeftAsItIs) {
  const std::string edited = std::string(kHeader3) + "RES_BIN_IM_FILENAME out.qzi\nIM 4 0 0 0 0 0 0\n"
                             "IM 5 0 0 0.1 0 0 0\nIM 6 0 0 0.2 0 0 0\n";
  struct row {
    save_step step;
    int nth;
  };
  for (const row& r : {row{save_step::drop_journal, 1}, row{save_step::rename, 2}}) {
    SCOPED_TRACE(save_step_name(r.step));
    put_old_pair();
    stop_save_at(r.step, r.nth);
    ASSERT_TRUE(journal_present());
    ASSERT_EQ(read_file("out.qzi"), new_qzi_);
    write_file("edit.tmp", edited);
    std::filesystem::rename(dir_ / "edit.tmp", dir_ / "out.hm");
    log_.clear();
    clear_data();
    EXPECT_TRUE(read_hm("out.hm"));
    EXPECT_EQ(read_file("out.hm"), edited);
    EXPECT_EQ(read_file("out.qzi"), new_qzi_);
    EXPECT_TRUE(log_.has(wxLOG_Warning, "A save of \"" + spath("out.hm") + "\" was interrupted, and another "
                                        "program has changed \"out.hm\" since: the files were left as they "
                                        "are."));
    EXPECT_FALSE(log_.has_text("are back"));
  }
}

// A save killed before its first rename, then overtaken by another
// program's save of the data file: nothing of the killed save is in place,
// so the first open removes its journal, new files and kept second names,
// says that once, and leaves the files as they are; later opens say nothing.
TEST_F(planted_journal_test, ASaveKilledBeforeItsRenamesAndOvertakenIsClearedOnce) {
  const std::string edited = std::string(kHeader3) + "RES_BIN_IM_FILENAME out.qzi\nIM 4 0 0 0 0 0 0\n"
                             "IM 5 0 0 0.1 0 0 0\nIM 6 0 0 0.2 0 0 0\n";
  ASSERT_GT(kill_pair_save_at(path("out.hm"), save_step::rename), 0);
  write_file("edit.tmp", edited);
  std::filesystem::rename(dir_ / "edit.tmp", dir_ / "out.hm");
  std::vector<std::string> hidden;
  for (const std::string& n : files())
    if (n[0] == '.') hidden.push_back(n);
  ASSERT_EQ(hidden.size(), 5u);  // the journal, two new files, two kept second names
  ASSERT_TRUE(journal_present());

  for (int open = 0; open < 2; ++open) {
    SCOPED_TRACE(open == 0 ? "first open" : "second open");
    log_.clear();
    clear_data();
    ASSERT_TRUE(read_hm("out.hm"));
    EXPECT_EQ(read_file("out.hm"), edited);
    EXPECT_EQ(read_file("out.qzi"), old_qzi_);
    EXPECT_EQ(frame_pixels(0), std::string(20, '\x7f'));
    EXPECT_EQ(files(), (std::vector<std::string>{"a.hm", "a.qzi", "keep.txt", "out.hm", "out.qzi"}));
    if (open == 0) {
      EXPECT_EQ(log_.count(wxLOG_Warning), 1);
      EXPECT_TRUE(log_.has(wxLOG_Warning, "A save of \"" + spath("out.hm") + "\" was interrupted before it "
                                          "replaced any file, and another program has saved \"out.hm\" since: "
                                          "the files were left as they are, and what the interrupted save had "
                                          "left beside them was removed."));
    } else {
      EXPECT_EQ(log_.count(wxLOG_Warning), 0);
    }
    EXPECT_FALSE(log_.has_text("kept as"));
    EXPECT_FALSE(log_.has_text("are back"));
  }
}

// Another user's file where a save of a pair puts its journal, in a shared
// folder with the sticky bit, stops the save: the message names that file
// and its owner, and nothing is written. Without it, with the saver's own
// journal, or in a folder where the saver may replace it, the save is done.
TEST_F(interrupted_save_test, AnotherUsersJournalInASharedFolderIsNamedWithItsOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs the administrator to act as two other users";
  constexpr uid_t kSaver = 65533, kOther = 65534;
  const passwd* other = ::getpwuid(kOther);
  const std::string owner = other ? "the user \"" + std::string(other->pw_name) + "\""
                                  : "the user number " + std::to_string(kOther);
  struct row {
    const char* what;
    mode_t folder_mode;
    int journal_owner;  // -1: no journal
    bool saved;
  };
  const row rows[] = {
      {"another user's journal, sticky folder", 01777, static_cast<int>(kOther), false},
      {"no journal, sticky folder", 01777, -1, true},
      {"the saver's own empty journal, sticky folder", 01777, static_cast<int>(kSaver), true},
      {"another user's journal, folder without the sticky bit", 0777, static_cast<int>(kOther), true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    const std::filesystem::path shared = dir_ / "shared";
    std::filesystem::remove_all(shared);
    std::filesystem::create_directory(shared);
    ASSERT_EQ(::chmod(shared.c_str(), r.folder_mode), 0);
    const std::string journal = (shared / ".out.hm.journal").string();
    if (r.journal_owner >= 0) {
      write_file("shared/.out.hm.journal", "");
      ASSERT_EQ(::chown(journal.c_str(), static_cast<uid_t>(r.journal_owner), static_cast<gid_t>(r.journal_owner)), 0);
      ASSERT_EQ(::chmod(journal.c_str(), 0644), 0);
    }
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(out[0]);
      if (::setresgid(kSaver, kSaver, kSaver) != 0 || ::setresuid(kSaver, kSaver, kSaver) != 0) ::_exit(2);
      log_.clear();
      const bool ok = save_native_file_as(wxString((shared / "out.hm").string()), false);
      std::string said;
      for (const auto& record : log_.records())
        if (record.level == wxLOG_Error) said += record.text;
      if (::write(out[1], said.data(), said.size()) != static_cast<ssize_t>(said.size())) ::_exit(3);
      ::_exit(ok ? 0 : 1);
    }
    ::close(out[1]);
    std::string said;
    char buffer[4096];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<size_t>(n));
    ::close(out[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), r.saved ? 0 : 1) << said;
    EXPECT_EQ(std::filesystem::exists(shared / "out.hm"), r.saved);
    EXPECT_EQ(std::filesystem::exists(shared / "out.qzi"), r.saved);
    if (r.saved) {
      EXPECT_EQ(said, "");
      EXPECT_FALSE(std::filesystem::exists(journal));
      EXPECT_EQ(read_file("shared/out.qzi"), new_qzi_);
      continue;
    }
    const std::string target = (shared / "out.hm").string();
    EXPECT_NE(said.find("Cannot save \"" + target + "\": the file \"" + journal + "\" is in the way. It "
                        "belongs to " + owner + "; in this shared folder, other users may not remove or "
                        "replace it.\n\"" + target + "\" was left as it was."),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("Operation not permitted"), std::string::npos) << said;
    struct stat st;
    ASSERT_EQ(::lstat(journal.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kOther);
    EXPECT_EQ(st.st_size, 0);
    // Only the other user's file is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(shared), {}), 1);
  }
}

// A save killed between its renames whose kept old copies were deleted since
// (by hand, or by a cleaner of hidden files) cannot be undone: the open says
// which file is new and which old, and that they do not belong together.
TEST_F(planted_journal_test, AnInterruptedSaveWhoseOldCopiesAreGoneIsCalledMixed) {
  stop_save_at(save_step::rename, 2);
  ASSERT_EQ(read_file("out.qzi"), new_qzi_);
  ASSERT_EQ(read_file("out.hm"), old_hm_);
  for (const std::string& n : files())
    if (n.size() > 4 && n.compare(n.size() - 4, 4, ".old") == 0) std::filesystem::remove(dir_ / n);
  log_.clear();
  clear_data();
  read_hm("out.hm");
  EXPECT_TRUE(log_.has(wxLOG_Warning, "A save of \"" + spath("out.hm") + "\" was interrupted and cannot be "
                                      "undone: the old copy of \"out.qzi\" that it kept is gone. \"out.qzi\" "
                                      "is from that save and \"out.hm\" from before it: these files do not "
                                      "belong together."));
  EXPECT_FALSE(log_.has_text("are back"));
  EXPECT_EQ(read_file("out.qzi"), new_qzi_);
  EXPECT_EQ(read_file("out.hm"), old_hm_);
}

// A save killed while it wrote leaves hidden temporaries as large as its
// data; the next open of its file removes them, for a pair and for a single
// file (a surface). Those of a running process, of other files, of other
// shapes and of other users stay.
TEST_F(planted_journal_test, AnOpenRemovesTheStaleTemporariesOfItsFiles) {
  const pid_t dead = kill_pair_save_at(path("out.hm"), save_step::journal);
  ASSERT_GT(dead, 0);
  // The surface in a folder of its own: a save into a folder clears what
  // dead savers left there.
  std::filesystem::create_directory(dir_ / "surf");
  std::fflush(nullptr);
  const pid_t surface_saver = ::fork();
  if (surface_saver == 0) {
    set_save_fault_hook([](save_step s, const wxString&) {
      if (s == save_step::sync) ::raise(SIGKILL);
      return save_fault::none;
    });
    save_file(path("surf/s.ply"), "ply\nformat ascii 1.0\nelement vertex 0\nend_header\n");
    ::_exit(0);
  }
  ::waitpid(surface_saver, nullptr, 0);
  const std::string d = std::to_string(dead), me = std::to_string(::getpid());
  std::vector<std::string> stale;
  for (const std::string& n : files())
    if (n[0] == '.') stale.push_back(n);
  ASSERT_EQ(stale.size(), 4u);  // the pair's new and kept files
  const auto surface_files = [&] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_ / "surf")) names.push_back(e.path().filename().string());
    return names;
  };
  ASSERT_EQ(surface_files().size(), 1u);
  std::vector<std::string> kept = {".out.hm." + me + "-90.new", ".other.hm." + d + "-0.new",
                                   ".out.hm." + d + "-9.tmp"};
  for (const std::string& n : kept) write_file(n, "kept");
  if (::geteuid() == 0) {
    kept.push_back(".out.qzi." + d + "-91.new");
    write_file(kept.back(), "another user's");
    ASSERT_EQ(::chown((dir_ / kept.back()).c_str(), 65534, 65534), 0);
  }
  log_.clear();
  clear_data();
  ASSERT_TRUE(read_hm("out.hm"));
  EXPECT_TRUE(old_pair());
  ply_reader surface;
  surface.open_file(path("surf/s.ply"));
  EXPECT_TRUE(surface_files().empty());
  for (const std::string& n : stale) EXPECT_FALSE(exists(n)) << n;
  for (const std::string& n : kept) EXPECT_TRUE(exists(n)) << n;
  EXPECT_EQ(log_.count(wxLOG_Warning), 0);
}

// A save removes the temporaries of this program's naming whose maker no
// longer runs. Those of live makers, those a journal needs and names of other
// shapes stay.
TEST_F(file_save_test, ASaveRemovesOnlyStaleTemporariesOfItsOwnNaming) {
  auto child = [](bool linger) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      while (linger) ::pause();
      ::_exit(0);
    }
    return pid;
  };
  const pid_t gone = child(false);
  ASSERT_GT(gone, 0);
  ::waitpid(gone, nullptr, 0);
  const pid_t early = child(true);  // started before the files below
  ASSERT_GT(early, 0);
  const std::string me = std::to_string(::getpid()), dead = std::to_string(gone),
                    live = std::to_string(early);
  const std::vector<std::string> kept = {
      ".x.hm." + me + "-5.new",   ".x.hm." + live + "-0.new", ".x.hm." + dead + "-1.old",
      ".x.hm.journal",            ".x.hm.abc-1.new",          "x.hm." + dead + "-0.new",
      ".x.hm." + dead + "-2.tmp"};
  const std::vector<std::string> removed = {".x.hm." + dead + "-0.old", ".y.qzi." + dead + "-7.new"};
  for (const std::string& n : kept) write_file(n, "kept");
  for (const std::string& n : removed) write_file(n, "stale");
  write_file(".x.hm.journal", "norvelith save journal 2\nx.hm/.x.hm." + dead + "-1.old/.x.hm." + dead +
                                  "-1.new/5/0/0/0/0\nend\n");
  ::chmod((dir_ / ".x.hm.journal").c_str(), 0600);
  ASSERT_TRUE(save_file(path("s.txt"), "text"));
  for (const std::string& n : kept) EXPECT_TRUE(exists(n)) << n;
  for (const std::string& n : removed) EXPECT_FALSE(exists(n)) << n;
  ::kill(early, SIGKILL);
  ::waitpid(early, nullptr, 0);
}

TEST_F(file_save_test, AFolderInTheDataFilesPlaceLeavesTheOldFrameFile) {
  load_recording_and_old_pair();
  std::filesystem::remove(dir_ / "out.hm");
  std::filesystem::create_directories(dir_ / "out.hm");
  write_file("out.qzi", "OLD\n");
  EXPECT_FALSE(save_native_file_as(path("out.hm"), false));
  EXPECT_TRUE(log_.has_text("is a folder"));
  EXPECT_EQ(read_file("out.qzi"), "OLD\n");
  EXPECT_EQ(files(), (std::vector<std::string>{"a.hm", "a.qzi", "out.hm", "out.qzi"}));
}

TEST_F(file_save_test, PermissionsAreKeptAndNewFilesFollowTheUmask) {
  load_recording_and_old_pair();
  ::chmod(spath("out.hm").c_str(), 0600);
  ::chmod(spath("out.qzi").c_str(), 0640);
  const mode_t mask = ::umask(027);
  ASSERT_TRUE(save_native_file_as(path("out.hm"), false));
  EXPECT_EQ(mode_of(spath("out.hm")), 0600u);
  EXPECT_EQ(mode_of(spath("out.qzi")), 0640u);
  ASSERT_TRUE(save_native_file_as(path("fresh.hm"), false));
  EXPECT_EQ(mode_of(spath("fresh.hm")), 0640u);
  EXPECT_EQ(mode_of(spath("fresh.qzi")), 0640u);
  ::umask(mask);
}

// Either file of the pair marked read-only refuses the save of both.
TEST_F(file_save_test, AReadOnlyFileOfThePairIsNeverReplaced) {
  for (const char* locked : {"out.hm", "out.qzi"}) {
    SCOPED_TRACE(locked);
    clear_data();
    load_recording_and_old_pair();
    ::chmod(spath(locked).c_str(), 0444);
    EXPECT_FALSE(save_native_file_as(path("out.hm"), false));
    EXPECT_TRUE(log_.has_text("is read-only"));
    EXPECT_TRUE(old_pair_intact());
    EXPECT_EQ(mode_of(spath(locked)), 0444u);
    ::chmod(spath(locked).c_str(), 0644);
  }
}

// ---- other writers -----------------------------------------------------------

TEST_F(file_save_test, SettingsFilesKeepTheirModeAndSurviveFailures) {
  write_file("s.ini", "OLD SETTINGS\n");
  ::chmod(spath("s.ini").c_str(), 0600);
  {
    fault_counter faults(0, save_fault::fail);  // the file beside it cannot be made
    EXPECT_FALSE(write_settings_file(path("s.ini"), 0xffff));
  }
  EXPECT_EQ(read_file("s.ini"), "OLD SETTINGS\n");
  ASSERT_TRUE(write_settings_file(path("s.ini"), 0xffff));
  EXPECT_NE(read_file("s.ini"), "OLD SETTINGS\n");
  EXPECT_EQ(mode_of(spath("s.ini")), 0600u);
  EXPECT_EQ(files(), std::vector<std::string>{"s.ini"});
}

TEST_F(file_save_test, AFailedImageExportLeavesEveryOlderImageAndRemovesItsOwn) {
  write_file("a.hm", std::string(kHeader3) + "RES_BIN_IM_FILENAME a.qzi\n" + kRecords3);
  write_file("a.qzi", frame_bytes(3, 5, 4));
  ASSERT_TRUE(read_hm("a.hm"));
  wx_frame_image_writer writer;
  set_frame_image_writer(&writer);
  write_file("img0000.png", "older image 0");
  write_file("img0002.png", "older image 2");
  const frame_selection all = parse_frame_range("0:2", 3);
  ASSERT_EQ(all.count(), 3);

  // Failing the third file's creation, then the third rename (after two
  // images are already in place), then the folder's sync.
  const std::vector<save_step> targets = {save_step::create, save_step::rename,
                                          save_step::sync_folder};
  for (save_step target : targets) {
    SCOPED_TRACE(save_step_name(target));
    int seen = 0;
    const int wanted = target == save_step::sync_folder ? 1 : 3;
    set_save_fault_hook([&](save_step s, const wxString&) {
      return s == target && ++seen == wanted ? save_fault::fail : save_fault::none;
    });
    EXPECT_FALSE(export_frame_images(all, path("img.png"), FRAME_EXPORT_PNG));
    set_save_fault_hook(nullptr);
    EXPECT_EQ(seen, wanted);
    EXPECT_TRUE(log_.has(wxLOG_Error, "older images were left as they were"));
    EXPECT_EQ(read_file("img0000.png"), "older image 0");
    EXPECT_EQ(read_file("img0002.png"), "older image 2");
    EXPECT_EQ(files(),
              (std::vector<std::string>{"a.hm", "a.qzi", "img0000.png", "img0002.png"}));
  }
  ASSERT_TRUE(export_frame_images(all, path("img.png"), FRAME_EXPORT_PNG));
  EXPECT_EQ(read_file("img0001.png").substr(1, 3), "PNG");
  EXPECT_EQ(read_file("img0002.png").substr(1, 3), "PNG");
  set_frame_image_writer(nullptr);
}

TEST_F(file_save_test, EmptyOutputNamesAreRefused) {
  load_recording_and_old_pair();
  const std::vector<std::string> before = files();
  EXPECT_FALSE(save_native_file_as(path(""), false));
  EXPECT_FALSE(save_native_file_as("", false));
  EXPECT_TRUE(log_.has(wxLOG_Error, "names no file"));
  EXPECT_EQ(files(), before);
  EXPECT_FALSE(std::filesystem::exists(".hm"));
  EXPECT_FALSE(std::filesystem::exists(".qzi"));
}

// ---- open and save is a fixed point ------------------------------------------

// A plane whose vectors are not unit vectors in the file, and a recording with
// every kind of line: the first save normalises, the next must not change it.
TEST_F(file_save_test, OpenAndSaveOfASavedFileIsByteIdentical) {
  write_file("a.hm",
             std::string(kHeader3) + "RES_XSCALE 0.0123456789\nRES_BIN_IM_FILENAME a.qzi\n" +
                 kRecords3 +
                 "RESLICE 0 300 200 1 0 4 1.5 2 3 4 0 -1\nRESLICE 1 1.5 -2 0.25\n"
                 "RESLICE 2 1 2 3\nLANDMARK 1.23456789 2 3 Alpha\n"
                 "CURVE 150 1 1.123456789 2 3 0 0 1 4 5 6 0 1 0 Rim line\n"
                 "OBJECT 0 1 255 0 0 0.75 0.2 0.3 0.4 Femur\n"
                 "CONT 0 0 1 1.234 5.678 9 10 11 12\nCONT 0 2 0 1 1 2 2\n");
  write_file("a.qzi", frame_bytes(3, 5, 4));
  ASSERT_TRUE(read_hm("a.hm"));
  ASSERT_TRUE(save_native_file_as(path("b.hm"), false));
  const std::string first = read_file("b.hm");
  EXPECT_NE(first.find("RESLICE 0 300 200 0.242536 0.000000 0.970143"), std::string::npos)
      << first;
  clear_data();
  ASSERT_TRUE(read_hm("b.hm"));
  ASSERT_TRUE(save_native_file_as(path("c.hm"), false));
  std::string second = read_file("c.hm");
  // Only the frame file's name differs.
  const size_t at = second.find("RES_BIN_IM_FILENAME c.qzi");
  ASSERT_NE(at, std::string::npos);
  second.replace(at, 25, "RES_BIN_IM_FILENAME b.qzi");
  EXPECT_EQ(second, first);

  ASSERT_TRUE(write_settings_file(path("s1.ini"), 0xffff));
  clear_data();
  ASSERT_TRUE(read_settings_file(path("s1.ini")));
  ASSERT_TRUE(write_settings_file(path("s2.ini"), 0xffff));
  EXPECT_EQ(read_file("s2.ini"), read_file("s1.ini"));
}

#ifdef NV_TOOL_PATH
TEST_F(file_save_test, ToolRefusesAnEmptyNameAndReportsALongerFrameFile) {
  load_recording_and_old_pair();
  const std::string tool = NV_TOOL_PATH;
  auto run = [&](const std::string& args) {
    const std::string cmd = "cd '" + dir_.string() + "' && '" + tool + "' roundtrip " + args +
                            " 2>'" + spath("err.txt") + "'";
    const int rc = std::system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  };
  std::filesystem::remove(dir_ / "a.qzi");
  std::filesystem::remove(dir_ / "a.hm");
  const std::vector<std::string> before = files();
  EXPECT_EQ(run("out.hm ''"), 1);
  EXPECT_NE(read_file("err.txt").find("names no file"), std::string::npos) << read_file("err.txt");
  std::filesystem::remove(dir_ / "err.txt");
  EXPECT_EQ(files(), before);

  write_file("out.qzi", frame_bytes(3, 5, 4));  // the old data file announces 2 frames
  EXPECT_EQ(run("out.hm copy.hm"), 3);
  EXPECT_NE(read_file("err.txt").find("is longer than announced: it holds 60 bytes"),
            std::string::npos)
      << read_file("err.txt");
  EXPECT_FALSE(exists("copy.hm"));
}

// Past the file-size limit the tool's write fails and is reported; the
// system's signal does not end it.
TEST_F(file_save_test, ToolReportsAWritePastTheFileSizeLimit) {
  write_file("big.hm", "RES_BUF_FRAMES 3\nRES_BUF_WIDTH 100\nRES_BUF_HEIGHT 100\nRES_POS_REC true\n"
                       "RES_END_HEADER\nRES_BIN_IM_FILENAME big.qzi\n" + std::string(kRecords3));
  write_file("big.qzi", frame_bytes(3, 100, 100));
  const std::string cmd = "cd '" + dir_.string() + "' && ulimit -f 16 && exec '" +
                          std::string(NV_TOOL_PATH) + "' roundtrip big.hm copy.hm 2>err.txt";
  const int rc = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(rc));
  EXPECT_EQ(WEXITSTATUS(rc), 1) << read_file("err.txt");
  EXPECT_NE(read_file("err.txt").find("File too large"), std::string::npos) << read_file("err.txt");
  std::filesystem::remove(dir_ / "err.txt");
  EXPECT_EQ(files(), (std::vector<std::string>{"big.hm", "big.qzi"}));
}
#endif

}  // namespace
