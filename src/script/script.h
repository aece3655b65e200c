// The script interpreter: a tag-based language that sets resources, calls
// the program's commands by tag, loops over objects and surfaces and writes
// results tables, run over a list of data files. Parsing and running need no
// display: everything outside the script (the editor and output texts, the
// folders, the other pages' choices, the progress dialog and the program's
// handlers) is reached through script_host.
#pragma once

#include <wx/datetime.h>
#include <wx/log.h>
#include <wx/string.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "data/script_stop.h"
#include "registry/proc_registrations.h"
#include "script/script_window.h"

// What a script needs of the program around it.
class script_host {
 public:
  virtual ~script_host() = default;
  // The script editor's whole text, and the end of the output box.
  virtual wxString script_text() = 0;
  virtual void append_output(const wxString& text) = 0;

  // Folders: whether dir is one, and every file below it (at any depth,
  // hidden ones included) whose name matches filter, as full paths.
  virtual bool directory_exists(const wxString& dir) = 0;
  virtual std::vector<wxString> list_files(const wxString& dir, const wxString& filter) = 0;

  // The Draw page's current-object choice items; the Thickness page's
  // "Current surface:" items (item 0 "(none)") and its selected item's text,
  // "(none)" included (empty when nothing is selected).
  virtual std::vector<wxString> object_names() = 0;
  virtual std::vector<wxString> surface_names() = 0;
  virtual wxString selected_surface() = 0;

  // The program's handlers. A false result is a failure the handler did not
  // report itself.
  virtual bool file_open() = 0;
  virtual bool file_close() = 0;
  virtual bool file_save() = 0;
  virtual void show_scripts_page() = 0;
  // Whether the open data may be closed for a run over a file list: true
  // when nothing unsaved would be lost or the user agreed.
  virtual bool may_close_open_data() = 0;
  // What closing the open data now would drop unsaved (the data file and
  // the groups of its unsaved changes); empty when nothing.
  virtual wxString unsaved_changes() { return wxString(); }

  // The progress dialog: open, move (false: the user cancelled), close;
  // and a yield to pending events.
  virtual void open_progress_dialog() = 0;
  virtual bool move_progress_dialog(int position) = 0;
  virtual void close_progress_dialog() = 0;
  virtual void yield() = 0;

  // The pages, handlers and views that function tags drive.
  virtual script_window& window() = 0;
};

class Script {
 public:
  using command = std::vector<wxString>;
  using block = std::vector<command>;

  // Registers the message-log procedure on RES_SCRIPT_WRITE_MESSAGE.
  explicit Script(script_host& host);
  ~Script();
  Script(const Script&) = delete;
  Script& operator=(const Script&) = delete;

  // Removes the message-log procedure (the registry may be gone already).
  void stop_listening();

  // Log writers; line -1 means no line number.
  void log_message(const wxString& text, int line = -1);
  void log_error(const wxString& text, int line = -1);
  void log_warning(const wxString& text, int line = -1);
  // A message that a reader or handler gave through the toolkit's log while
  // the run was under way: under the line of the command that met it, as an
  // error, warning or message line. An error fails the run.
  void log_reported(wxLogLevel level, const wxString& text);

  // Parses the editor text into the members below; the outcome is success.
  bool parse();
  // Reads one argument onto text (empty at the call): a token, or a text in
  // double quotes taken as written, blanks and "#" kept; false when a quote
  // stands where it may not. An opening quote left unclosed at the end of
  // the line is such a fault. An empty text: the line has no more.
  class line_tokens;
  static bool join_quoted(line_tokens& tokens, wxString& text);
  // Marks the chosen files of a selection list; true when the mask counts.
  static bool parse_selection(const wxString& selection, long count, std::vector<uint8_t>& mask);

  // Runs the editor's script; the result is success at its end.
  bool run();
  void reset(bool set_success);
  void call_function(const wxString& tag, std::vector<wxString> arguments);
  void set_resource(const wxString& text);
  void update_messages();

  void open_progress();
  void update_progress(bool re_estimate);
  void update_results_name();

  // The parsed script and the run's state.
  std::vector<block> body;
  std::vector<wxString> files;
  std::vector<int32_t> file_numbers;
  std::vector<int32_t> name_parts;
  wxString script_name;
  wxString write_tag;
  std::vector<wxString> results_lines;
  std::vector<wxString> result_labels;
  bool success = true;
  bool has_progress = false;
  int32_t step_count = 0;
  int32_t step_estimate = 0;
  int32_t file_index = 0;
  int32_t repeat_count = 0;
  std::map<wxString, int32_t> image_counters;
  std::map<wxString, int32_t> key_names;
  std::map<wxString, int32_t> function_tags;

  // The results file of the script: log.txt or log_<name>.txt in dir.
  wxString results_file_path() const;
  // In a run over more than one data file, every file it saves takes the
  // data file's name, so that no file's results replace another's.
  bool names_take_data_file() const { return files.size() > 1; }

 private:
  void parse_line(wxString& text, int line, bool& closed);
  void parse_script_name(line_tokens& t, int line);
  void parse_results_dir(line_tokens& t, int line);
  void parse_write_header(line_tokens& t, int line);
  void parse_open(line_tokens& t, int line);
  command parse_param(line_tokens& t, int line);
  command parse_func(line_tokens& t, int line);
  command parse_write(line_tokens& t, int line);
  command parse_loop(line_tokens& t, int line);
  command parse_repeat(line_tokens& t, int line);
  // The error for a loop or repeat still open at the end of the text or at
  // close, naming the line that opened it.
  void report_unclosed_block();

  void close_file();
  void call_function_one_arg(const wxString& tag, const wxString& argument);
  void run_files();
  void run_body();
  // at: the block's place in the body.
  void run_loop(const block& b, size_t at);
  void run_repeat(const block& b, size_t at);
  // tag: the write tag a function call's results are named with.
  void run_command(const command& c, const wxString& tag);
  wxString tag_ahead(size_t at, size_t k) const;
  wxString result_field(const wxString& label) const;
  // Names the listed files from `first` on, left when the run stopped.
  void log_unprocessed(size_t first);
  void write_result(const wxString& tag);
  // Saves the waiting rows: at once when `now`, else only once a while has
  // passed since the last save (see the definition).
  void write_results_log(bool now);
  void report(const wxString& text);
  // True, with the error logged once, when the run was asked to stop.
  bool interrupted();

  // Every save during a run asks first: a file this run saved for one data
  // file is not replaced for another (the error names both).
  class output_watch;
  bool may_write(const wxString& target, wxString& why);
  // How the results names of two data files (keys as compared) can be told
  // apart, said after "a name of their own".
  wxString name_part_advice(const wxString& earlier, const wxString& now) const;
  void note_written(const wxString& target);

  // The dispatcher's tags: each returns false when the tag is not its own.
  bool call_data_tag(const wxString& tag, const std::vector<wxString>& arguments);
  bool call_view_tag(const wxString& tag, const std::vector<wxString>& arguments);
  // A control's tag runs only while the control is enabled; false (and the
  // report made) when it is not.
  bool require_enabled(script_control control, const wxString& tag);
  // A tag on a reslice plane runs only while the plane has its builder.
  bool require_plane(int plane, const wxString& tag);
  // Before FILE_OPEN: closes the open data set when the rule about unsaved
  // changes allows; false (and the report made) when it stays open.
  bool close_before_open(const wxString& path);
  void import_surface(const wxString& argument);
  void save_current_surface(const std::vector<wxString>& arguments);
  void save_alternate_surface(const std::vector<wxString>& arguments);
  void object_opacity(const wxString& name, const wxString& alpha);

  // The command now running, as its log heading ("" outside a command), and
  // whether the heading has been logged.
  struct command_heading;
  wxString heading_;
  bool heading_logged_ = false;

  script_host& host_;
  // The data file the run works on now (as a path compared by
  // output_key), and what the run has saved for which data file.
  wxString data_file_;
  std::map<wxString, wxString> written_;
  // Files there before the run that a save is about to replace.
  std::set<wxString> replacing_;
  // Why the script's open listed no file ("" when none did so).
  wxString unmatched_open_;
  // Parser state between lines.
  enum class open_block { none, loop, repeat } open_ = open_block::none;
  int open_line_ = -1;  // the line of the open loop or repeat
  int nested_ = 0;      // nested loops or repeats refused, whose end is still to come
  block pending_;
  proc_registrations procs_;
  // The results file as this run last saved it, so that a write appends to
  // a copy in memory rather than reading the file again.
  wxString table_path_;
  std::string table_bytes_;
  std::chrono::steady_clock::time_point table_saved_at_;
  std::chrono::steady_clock::duration table_save_took_{};
};

// For the life of a command: the heading under which the toolkit-log
// messages it meets are logged.
struct Script::command_heading {
  command_heading(Script& script, const wxString& text)
      : script_(script), previous_(script.heading_), previous_logged_(script.heading_logged_) {
    script.heading_ = text;
    script.heading_logged_ = false;
  }
  ~command_heading() {
    script_.heading_ = previous_;
    script_.heading_logged_ = previous_logged_;
  }
  command_heading(const command_heading&) = delete;
  command_heading& operator=(const command_heading&) = delete;

 private:
  Script& script_;
  wxString previous_;
  bool previous_logged_;
};

// A line's tokens: split at blanks, tabs, carriage returns and line feeds.
class Script::line_tokens {
 public:
  // The tokens read the line in place: it must outlive them.
  explicit line_tokens(const wxString& line);
  explicit line_tokens(const wxString&& line) = delete;
  bool has_more() const;
  wxString next();
  // The line after the one separator that follows the last token taken.
  wxString rest() const;
  // The same text appended to out, with no copy of its own (a value may be
  // megabytes long).
  void append_rest(wxString& out) const;
  // The next argument (see Script::join_quoted).
  bool next_argument(wxString& text);

 private:
  const wxString& line_;
  size_t pos_ = 0;
};

// Forgets a request to stop (data/script_stop.h) and that the log said so.
void clear_script_interrupt();
// SIGTERM and SIGINT set that request from now on (a second one ends the
// program at once); false when they were caught already. release gives
// them back their earlier actions.
bool catch_stop_signals();
void release_stop_signals();
// "SIGTERM", "SIGINT" or "signal N".
wxString stop_signal_name(int signal_number);
// Whether a run's log already says that a stop signal ended it: set by the
// code that writes that line, cleared with the request and by a new run.
void note_stop_logged(bool logged = true);
bool stop_logged();

// Every file below dir (at any depth, hidden ones included) whose name
// matches filter, as full paths, folder by folder. No folder is entered
// twice, a link to a folder outside dir's tree is not followed and the
// kernel's trees are never entered. A stop signal ends the walk with
// nothing listed.
std::vector<wxString> list_files_once(const wxString& dir, const wxString& filter);

// A text from the script as the log echoes it: whole up to 1000 characters,
// else its beginning and its length.
wxString echo(const wxString& text);

// The name proposed for the output of script: its folder and extension, its
// name followed by "_debug_" and modified as "%d-%m-%y__%H-%M-%S" one hour
// ahead of UTC.
wxString script_debug_file_name(const wxString& script, const wxDateTime& modified);

// A saved file's path as a run compares it: absolute, without "." or ".."
// parts, its folder with every symbolic link resolved.
wxString output_key(const wxString& path);

// The fields of one results row joined with commas; a field holding a
// comma, a double quote or a line break is quoted, its quotes doubled.
wxString results_row(const std::vector<wxString>& fields);
