// The one way this program writes a file: the bytes go to a new file beside
// the target, which is flushed and synced to the disk and then renamed over
// the target with the system's rename, after which the folder is synced. The
// target's permissions are kept; a new file gets those the user's umask
// gives. A failure at any step leaves the target as it was.
//
// Several files saved together (a data file and its frame file, the images of
// one export) are a batch: each is written beside its target, and only when
// all are complete are they renamed into place, in a fixed order. The old
// files are kept aside until the last rename has succeeded and are put back
// when a later step fails, so that the set is either all new or all old.
// From before the files' syncs until after the renames are on the disk, a
// journal beside the set (named after the file renamed last) lists the files
// in flight and the kept old ones: a save killed before its last rename is
// undone, and one killed after it finished, by the next save, open or listing
// of any file of the set (undo_interrupted_save). Temporaries of this naming left
// by a process that no longer runs are removed by the next save into their
// folder, and by the next open of their file.
#pragma once

#include <wx/stream.h>
#include <wx/string.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The steps of a save, in the order they happen for each file.
enum class save_step {
  create,       // the new file beside the target
  write,        // one write of buffered bytes to it
  flush,        // the last buffered bytes, when the file is finished
  mode,         // the target's permissions given to the new file
  sync,         // fsync of the new file
  close,
  keep_old,     // the old target kept aside for the undo
  journal,      // the journal of a set of files put in place, before the syncs
  sync_journal, // fsync of the journal and its folder, after the files' syncs
  rename,       // the new file renamed over the target
  sync_folder,  // fsync of the folder after the renames
  drop_journal, // the journal removed after the last rename
};
const char* save_step_name(save_step step);

// What a test makes of a step: nothing, a failure of the call (as a full disk
// or a failing rename would), or a stop there, as if the program were killed
// just before the call: nothing more is done, nothing is cleaned up.
enum class save_fault { none, fail, stop };
using save_fault_hook = std::function<save_fault(save_step step, const wxString& target)>;
// Installs the hook that every save consults before each step; an empty hook
// removes it.
void set_save_fault_hook(save_fault_hook hook);

// A watch over every save, for a caller that keeps track of what it writes
// (a script run keeps one data file's output from replacing another's):
// may_write is asked before a target is written, and a refusal fails the
// save with its reason, the target left as it was; written hears of each
// target a save put in place.
class save_watch {
 public:
  virtual ~save_watch() = default;
  virtual bool may_write(const wxString& target, wxString& why) = 0;
  virtual void written(const wxString& target) = 0;
};
// Installs the watch (null: none); the one it replaces is returned.
save_watch* set_save_watch(save_watch* watch);

// Settles what saves that stopped half-way left beside the files an open is
// about to read (a set: the file opened and its companions). A journal acts
// only when this user wrote it (nobody else may write it) and every file it
// lists is one of `files`: when each target is still the new file its save
// renamed there or the old one, the old files go back in place and the new
// and kept ones are removed, so that the set is whole again; a set whose
// renames were all done keeps its new files, and its journal and kept files
// go without a word. A set where another program has changed a file since,
// or where the kept old copy of a new file is gone, is left as it is, and
// the note says which files. A save still running in another process is
// left alone. Then the temporaries of `files` that this user's processes no
// longer running left (and no journal needs) are removed.
// True when the user is to be told (a set undone or left mixed, a journal
// that cannot be read or is not this user's); *note then holds one line per
// set.
bool undo_interrupted_save(const std::vector<wxString>& files, wxString* note);
bool undo_interrupted_save(const wxString& target, wxString* note);

// A write past the file-size limit must fail and be reported, not end the
// process: the signal the system sends then is ignored.
void ignore_file_size_signal();

// Whether path names an existing file that may not be written: one without
// write permission for this user, or with no write bit at all (which even
// an administrator's save respects).
bool save_target_read_only(const wxString& path);

// One or more files saved together.
class save_batch {
 public:
  save_batch();
  ~save_batch();  // removes the new files of a batch not committed
  save_batch(const save_batch&) = delete;
  save_batch& operator=(const save_batch&) = delete;

  // Starts a new file beside target and returns its number, or -1 (with
  // error() set) when target is a folder, is read-only, or no file can be
  // created beside it. Files are renamed into place in ascending rank, then
  // in the order added: the file whose arrival completes the set (the data
  // file of a pair) gets the highest rank.
  int add(const wxString& target, int rank = 0);

  // Appends bytes to file k; false (with error() set) when they could not be
  // written. Writes after a failure fail at once.
  bool write(int k, const void* data, size_t size);
  bool write(int k, const std::string& data) { return write(k, data.data(), data.size()); }

  // Writes out what is buffered for file k and starts its writeback without
  // waiting; false (with error() set) when the bytes could not be written.
  // The file takes no more bytes (a later write fails it). The sync is left
  // to finish() or commit(), which then waits for this file and the others
  // together.
  bool flush(int k);

  // Writes out, syncs and closes file k, giving it the target's mode. Done by
  // commit() for the files not yet finished.
  bool finish(int k);

  // Puts every file in place, or, when any step fails, none: the old targets
  // are as they were and the new files are gone.
  bool commit();

  // Removes the new files; the targets stay as they were.
  void abandon();

  // What went wrong, as a sentence naming the file, for the caller's message.
  const wxString& error() const { return error_; }
  // A fault hook stopped the batch, as a kill would have.
  bool stopped() const { return stopped_; }
  size_t size() const { return files_.size(); }
  const wxString& target(int k) const;

 private:
  struct entry;
  bool fail(entry& e, save_step step, int err);
  bool append(entry& e, const char* p, size_t n);
  bool flush_out(entry& e);
  bool step_allowed(save_step step, const wxString& target);
  bool put_back(size_t renamed, const std::vector<size_t>& order);
  void note_kept();
  bool write_journal(const std::vector<size_t>& order);
  bool sync_journal(const std::vector<size_t>& order);
  void tidy_folder(const wxString& target);

  std::vector<std::unique_ptr<entry>> files_;
  wxString error_;
  wxString journal_;                 // the journal while the renames run
  int journal_fd_ = -1;              // the journal until it is synced
  std::vector<wxString> tidied_;     // folders already cleared of stale temporaries
  bool stopped_ = false;
  bool committed_ = false;
};

// Saves bytes as the whole of target. False with *why set on failure.
bool save_file(const wxString& target, const std::string& bytes, wxString* why = nullptr);

// An output stream into one file of a batch, for writers that write streams.
class save_output_stream final : public wxOutputStream {
 public:
  save_output_stream(save_batch& batch, int k) : batch_(batch), k_(k) {}

 protected:
  size_t OnSysWrite(const void* buffer, size_t size) override;

 private:
  save_batch& batch_;
  int k_;
};

// A free-text name (an object's name) made safe as part of a file name:
// path separators, drive colons, characters the file systems reserve and
// control characters become '_', and so does every dot that follows a dot,
// so that no ".." remains. An empty (or all-blank) name gives the object's
// number instead.
wxString safe_file_name_part(const wxString& name, int object);
