// The run of a script: files, body, loops and repeats, the results table, the
// message log's channel, progress and the results name.
#include <unistd.h>
#include <wx/filename.h>
#include <wx/tokenzr.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "data/file_save.h"
#include "registry/printable_text.h"
#include "registry/resource_table.h"
#include "script/script.h"
#include "surfaces/surface_thickness.h"

namespace {

bool is_run_separator(wxUniChar c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The first token of text and what follows it after one separator.
void split_first(const wxString& text, wxString& first, wxString& rest) {
  size_t k = 0;
  while (k < text.length() && is_run_separator(text[k])) ++k;
  const size_t start = k;
  while (k < text.length() && !is_run_separator(text[k])) ++k;
  first = text.Mid(start, k - start);
  rest = k + 1 < text.length() ? text.Mid(k + 1) : wxString();
}

// While a script runs, what readers and handlers give to the toolkit's log
// reaches the script's message log too, and still goes where it went before
// (standard error in a batch run).
class run_log_capture final : public wxLog {
 public:
  // The target in force before, made first when none was yet.
  explicit run_log_capture(Script& script) : script_(script), previous_(wxLog::GetActiveTarget()) {
    wxLog::SetActiveTarget(this);
  }
  ~run_log_capture() override { wxLog::SetActiveTarget(previous_); }
  run_log_capture(const run_log_capture&) = delete;
  run_log_capture& operator=(const run_log_capture&) = delete;

 protected:
  void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info) override {
    if (level <= wxLOG_Message) script_.log_reported(level, msg);
    if (previous_) previous_->LogRecord(level, msg, info);
  }

 private:
  Script& script_;
  wxLog* previous_;
};

}  // namespace

// For the life of a run, every save asks the script first.
class Script::output_watch final : public save_watch {
 public:
  explicit output_watch(Script& script) : script_(script), before_(set_save_watch(this)) {}
  ~output_watch() override { set_save_watch(before_); }
  output_watch(const output_watch&) = delete;
  output_watch& operator=(const output_watch&) = delete;
  bool may_write(const wxString& target, wxString& why) override { return script_.may_write(target, why); }
  void written(const wxString& target) override { script_.note_written(target); }

 private:
  Script& script_;
  save_watch* before_;
};

namespace {

bool needs_quotes(const wxString& field) {
  for (wxUniChar c : field)
    if (c == ',' || c == '"' || c == '\n' || c == '\r') return true;
  return false;
}
}  // namespace

namespace {
bool stop_line_logged = false;
}  // namespace

void note_stop_logged(bool logged) { stop_line_logged = logged; }
bool stop_logged() { return stop_line_logged; }

void clear_script_interrupt() {
  forget_script_interrupt();
  note_stop_logged(false);
}

namespace {
extern "C" void note_stop_signal(int signal_number) { request_script_interrupt(signal_number); }
bool stop_signals_caught = false;
struct sigaction term_before {}, int_before {};
}  // namespace

bool catch_stop_signals() {
  if (stop_signals_caught) return false;
  struct sigaction action {};
  action.sa_handler = note_stop_signal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a system call the run is blocked in (a read that never
  // ends) returns on the first signal, so that the run can stop with its log.
  action.sa_flags = SA_RESETHAND;
  ::sigaction(SIGTERM, &action, &term_before);
  ::sigaction(SIGINT, &action, &int_before);
  stop_signals_caught = true;
  return true;
}

void release_stop_signals() {
  if (!stop_signals_caught) return;
  ::sigaction(SIGTERM, &term_before, nullptr);
  ::sigaction(SIGINT, &int_before, nullptr);
  stop_signals_caught = false;
}

wxString stop_signal_name(int signal_number) {
  if (signal_number == SIGTERM) return L"SIGTERM";
  if (signal_number == SIGINT) return L"SIGINT";
  return wxString::Format(L"signal %d", signal_number);
}


bool Script::interrupted() {
  const int signal_number = script_interrupt_signal();
  if (signal_number == 0) return false;
  // Said once, also when an error (a call the signal cut short) came first.
  if (!stop_logged()) {
    log_error(L"The run was interrupted by " + stop_signal_name(signal_number) + L" and stopped.");
    note_stop_logged();
  }
  success = false;
  return true;
}

wxString script_debug_file_name(const wxString& script, const wxDateTime& modified) {
  wxFileName name(script);
  const wxDateTime::TimeZone one_hour_ahead(wxDateTime::GMT1);
  name.SetName(name.GetName() + L"_debug_" + modified.Format(L"%d-%m-%y__%H-%M-%S", one_hour_ahead));
  return name.GetFullPath();
}

wxString results_row(const std::vector<wxString>& fields) {
  wxString row;
  for (size_t k = 0; k < fields.size(); ++k) {
    if (k) row += L",";
    if (needs_quotes(fields[k])) {
      wxString quoted = fields[k];
      quoted.Replace(L"\"", L"\"\"");
      row += L"\"" + quoted + L"\"";
    } else {
      row += fields[k];
    }
  }
  return row;
}

// ---- the message log's channel ----------------------------------------------

void Script::update_messages() {
  auto* channel = resource_table->RES_SCRIPT_WRITE_MESSAGE;
  const wxString text = channel->read();
  wxString first, rest;
  split_first(text, first, rest);
  if (first == kScriptInitialState) return;
  // Reports may quote a script's arguments: those are echoed abridged.
  if (first == L"ERROR")
    log_error(echo(rest));
  else if (first == L"WARNING")
    log_warning(echo(rest));
  else if (first == L"MESSAGE")
    log_message(echo(rest));
  else
    log_message(echo(first + L" " + rest));
  // Back to its resting text, so that the same report written again is a
  // change and reaches the log (a repeated error must fail the run too).
  channel->write_no_changeprocs(kScriptInitialState);
  base_res_t::make_pending_writes_happen();
}

void Script::report(const wxString& text) { resource_table->RES_SCRIPT_WRITE_MESSAGE->write(text); }

// ---- the run -----------------------------------------------------------------

void Script::log_reported(wxLogLevel level, const wxString& text) {
  // One log line each: the message's own line breaks become blanks.
  wxString line = text;
  line.Replace(L"\r\n", L"\n");
  line.Trim();
  line.Trim(false);
  line.Replace(L"\n", L" ");
  if (line.empty()) return;
  if (!heading_.empty() && !heading_logged_) {
    heading_logged_ = true;
    log_message(heading_ + L" reported:");
  }
  const wchar_t* kind = level <= wxLOG_Error ? L">> ERROR: " : level == wxLOG_Warning ? L">> WARNING: " : L">>  ";
  host_.append_output(kind + echo(line) + L"\n");
  // An error fails the run as a reported one does: a save or load that went
  // wrong must not end in success, nor let the next command work on.
  if (level <= wxLOG_Error) success = false;
}

wxString output_key(const wxString& path) {
  wxFileName name(path);
  name.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE | wxPATH_NORM_TILDE);
  char resolved[PATH_MAX];
  if (::realpath(name.GetPath().fn_str(), resolved)) name.SetPath(wxString(resolved, *wxConvFileName));
  return name.GetFullPath();
}

namespace {
wxString data_file_text(const wxString& key) { return key.empty() ? wxString(L"the data open before the run") : printable_text(key); }
}  // namespace

bool Script::may_write(const wxString& target, wxString& why) {
  const wxString key = output_key(target);
  // The results table takes the rows of every data file.
  if (key == output_key(results_file_path())) return true;
  const auto saved = written_.find(key);
  // A file that was there before the run (an earlier run's, say) is
  // replaced: the log names it once it is, as a window would have asked.
  // The data file that is open, with its frames beside it, is saved over
  // by FILE_SAVE on purpose.
  const wxFileName data(data_file_), file(key);
  const bool data_set = !data_file_.empty() && file.GetPath() == data.GetPath() && file.GetName() == data.GetName();
  if (saved == written_.end() && !data_set && wxFileName::Exists(target)) replacing_.insert(key);
  if (saved == written_.end() || saved->second == data_file_) return true;
  why = L"\"" + printable_text(target) + L"\" was saved by this run for " + data_file_text(saved->second) +
        L": it is not replaced with the results of " + data_file_text(data_file_) +
        L". Give each data file's results a name of their own" + name_part_advice(saved->second, data_file_) + L".";
  log_error(why);
  return false;
}

// A results_dir part, not in use yet, that tells the two data files apart:
// 0 (the data file's name) when their names differ and the name is not yet
// in the results name, else the nearest folder, counted back from the data
// file, in which they differ.
wxString Script::name_part_advice(const wxString& earlier, const wxString& now) const {
  const auto in_use = [this](int32_t k) { return std::find(name_parts.begin(), name_parts.end(), k) != name_parts.end(); };
  const auto with = [this](int32_t k) {
    wxString text = wxString::Format(L"%i", static_cast<int>(k));
    for (int32_t p : name_parts) text += wxString::Format(L",%i", static_cast<int>(p));
    return L": results_dir \"FOLDER\" " + text;
  };
  if (earlier.empty() || now.empty()) return wxString();
  const wxFileName a(earlier), b(now);
  if (a.GetName() != b.GetName() && !in_use(0) && !names_take_data_file())
    return with(0) + L" begins the results name with the data file's name";
  const wxArrayString da = a.GetDirs(), db = b.GetDirs();
  for (size_t k = 1; k < da.size() && k < db.size(); ++k) {
    const wxString& fa = da[da.size() - k];
    const wxString& fb = db[db.size() - k];
    if (fa == fb || in_use(-static_cast<int32_t>(k))) continue;
    return with(-static_cast<int32_t>(k)) + L" puts the data file's folder (\"" + printable_text(fa) + L"\", \"" +
           printable_text(fb) + L"\") in the results name";
  }
  return wxString();
}

void Script::note_written(const wxString& target) {
  const wxString key = output_key(target);
  written_.emplace(key, data_file_);
  if (replacing_.erase(key)) log_warning(L"Replaced \"" + printable_text(target) + L"\", which was there before this run.");
}

bool Script::run() {
  run_log_capture reported(*this);
  output_watch watching(*this);
  note_stop_logged(false);
  reset(true);
  data_file_ = resource_table->RES_BUF_FRAMES->read() > 0
                   ? output_key(resource_table->RES_ASCII_FILENAME->read().GetFullPath())
                   : wxString();
  parse();
  log_message(wxString());
  const bool parsed = success;
  bool may_close = parsed;
  // An open that listed nothing leaves the data in use, or nothing to work on.
  const bool data_open = resource_table->RES_BUF_FRAMES->read() > 0;
  if (success && files.empty() && !unmatched_open_.empty() && !data_open)
    log_error(L"The script has no data to work on: " + unmatched_open_ + L", and no data is open.");
  if (success) {
    if (files.empty()) {
      if (!unmatched_open_.empty())
        log_warning(L"The script works on the data in use, \"" +
                    printable_text(resource_table->RES_ASCII_FILENAME->read().GetFullPath()) + L"\": " +
                    unmatched_open_ + L".");
      log_message(L"Processing currently open file.");
    } else if (!host_.may_close_open_data()) {
      may_close = false;
      log_error(L"The open data has unsaved changes: the script was not run.");
    } else {
      close_file();
      log_message(wxString::Format(L"There are %li file(s) to process.", static_cast<long>(files.size())));
    }
    if (success) {
      open_progress();
      run_files();
      if (has_progress) host_.close_progress_dialog();
      has_progress = false;
      step_count = step_estimate = 0;
    }
    write_results_log(true);
  }
  // A signal during the last step, or one that cut a call short, is said.
  interrupted();
  if (success) {
    log_message(wxString());
    log_message(L"Successfully completed script.");
  }
  if (!files.empty() && may_close) close_file();
  reset(false);
  log_message(L"\n\n");
  resource_table->RES_IN_SCRIPT->write(false);
  return success;
}

void Script::reset(bool set_success) {
  resource_table_t& rt = *resource_table;
  if (set_success) success = true;
  body.clear();
  files.clear();
  file_numbers.clear();
  name_parts.clear();
  results_lines.clear();
  result_labels.clear();
  image_counters.clear();
  script_name.clear();
  write_tag.clear();
  unmatched_open_.clear();
  table_path_.clear();
  std::string().swap(table_bytes_);
  written_.clear();
  replacing_.clear();
  rt.RES_IN_SCRIPT->write_no_changeprocs(true);
  rt.RES_SCRIPT_RESULTS_DIR->write_no_changeprocs(kScriptInitialState);
  rt.RES_SCRIPT_RESULTS_NAME->write_no_changeprocs(kScriptInitialState);
  rt.RES_SCRIPT_FUNC_ARG->write_no_changeprocs(kScriptInitialState);
  base_res_t::make_pending_writes_happen();
  if (has_progress) host_.close_progress_dialog();
  has_progress = false;
  step_count = step_estimate = 0;
}

void Script::close_file() { call_function(L"FILE_CLOSE", {}); }

void Script::call_function_one_arg(const wxString& tag, const wxString& argument) {
  call_function(tag, {argument});
}

void Script::run_files() {
  log_message(L"Begin running script");
  if (files.empty()) {
    file_index = 0;
    log_message(wxString());
    run_body();
    return;
  }
  for (size_t i = 0; i < files.size(); ++i) {
    if (interrupted()) {
      log_unprocessed(i);
      return;
    }
    file_index = static_cast<int32_t>(i);
    log_message(wxString());
    if (i > 0) update_progress(true);
    const wxString path = files[i];
    call_function_one_arg(L"FILE_OPEN", path);
    if (!success) {
      log_error(L"Failed opening file: " + printable_text(path));
      log_unprocessed(i + 1);
      return;
    }
    log_message(L"Opened file: " + printable_text(path));
    run_body();
    close_file();
    if (!success) {
      log_error(L"Failed to run body, returning to original state.");
      log_unprocessed(i + 1);
      return;
    }
  }
}

// The files of the list from `first` on, which a stopped run never opened:
// named one a line, so that the user knows what is still to do.
void Script::log_unprocessed(size_t first) {
  if (first >= files.size()) return;
  log_message(wxString::Format(L"%li file(s) were not processed:", static_cast<long>(files.size() - first)));
  for (size_t k = first; k < files.size(); ++k) log_message(L"  " + printable_text(files[k]));
}

void Script::run_body() {
  log_message(L"Begin processing script body.");
  const std::vector<block> blocks = body;
  for (size_t i = 0; i < blocks.size(); ++i) {
    const block& b = blocks[i];
    if (b.size() == 1)
      run_command(b.front(), tag_ahead(i, 0));
    else if (!b.empty() && b.front().front() == L"loop")
      run_loop(b, i);
    else if (!b.empty() && b.front().front() == L"repeat")
      run_repeat(b, i);
    else
      log_error(L"Unrecognised or empty command: " + (b.empty() ? wxString() : b.front().front()));
    if (!success) return;
  }
}

void Script::run_loop(const block& b, size_t at) {
  log_message(L"Executing loop commands");
  if (b.front().size() != 2 || b.front()[0] != L"loop") {
    log_error(L"Loop command missing or invalid length.");
    return;
  }
  const wxString filter = b.front()[1];
  std::vector<wxString> names;
  if (filter == L"*") {
    const std::vector<wxString> surfaces = host_.surface_names();
    if (surfaces.size() > 1) names.assign(surfaces.begin() + 1, surfaces.end());
  } else {
    for (const wxString& name : host_.object_names())
      if (wxMatchWild(filter, name, false)) names.push_back(name);
  }
  if (file_index < 1 && names.size() > 1) {
    const int64_t more = (static_cast<int64_t>(names.size()) - 1) * (static_cast<int64_t>(b.size()) - 1 + 2) - 1;
    step_estimate = static_cast<int32_t>(std::min<int64_t>(step_estimate + more, INT32_MAX));
  }
  update_progress(false);
  for (const wxString& name : names) {
    call_function_one_arg(L"CURRENT_OBJECT", name);
    if (!success) return;
    call_function_one_arg(L"THICKNESS_SURFACE", name);
    if (!success) {
      if (filter == L"*") return;
      success = true;
    }
    for (size_t k = 1; k < b.size(); ++k) {
      run_command(b[k], tag_ahead(at, k));
      if (!success) return;
    }
  }
}

void Script::run_repeat(const block& b, size_t at) {
  log_message(L"Executing repeat commands");
  if (b.front().size() != 2 || b.front()[0] != L"repeat") {
    log_error(L"Repeat command missing or invalid length.");
    return;
  }
  long count = 0;
  if (!b.front()[1].ToLong(&count, 10)) {
    log_error(L"Repeat number is not an integer.");
    return;
  }
  for (long r = 0; r < count && success; ++r)
    for (size_t k = 1; k < b.size() && success; ++k) run_command(b[k], tag_ahead(at, k));
}

namespace {

bool is_func(const std::vector<wxString>& c, std::initializer_list<const wchar_t*> tags) {
  if (c.size() < 2 || c[0] != L"func") return false;
  for (const wchar_t* t : tags)
    if (c[1] == t) return true;
  return false;
}

// Commands after which the surface holds other results than before.
bool makes_results(const std::vector<wxString>& c) {
  return is_func(c, {L"THICKNESS_SURF_FIT", L"THICKNESS_EST_DENSITY", L"THICKNESS_COMPARE", L"THICKNESS_SURF_LOAD"});
}

wxString tag_of(const std::vector<wxString>& write) { return write.size() > 1 ? write[1] : wxString(); }

}  // namespace

// The tag of the write line that records the results command k of block
// `at` works on, which a save or load is named with: the first write after
// it, unless a map or a load of results comes first; for a save, else the
// first write between the map or load before it and the save. Empty when no
// write records them.
wxString Script::tag_ahead(size_t at, size_t k) const {
  std::vector<const std::vector<wxString>*> text;
  size_t here = 0;
  for (size_t i = 0; i < body.size(); ++i)
    for (size_t j = 0; j < body[i].size(); ++j) {
      if (i == at && j == k) here = text.size();
      text.push_back(&body[i][j]);
    }
  if (here >= text.size()) return wxString();
  for (size_t p = here + 1; p < text.size(); ++p) {
    if (makes_results(*text[p])) break;
    if (!text[p]->empty() && text[p]->front() == L"write") return tag_of(*text[p]);
  }
  if (!is_func(*text[here], {L"THICKNESS_SURF_SAVE"})) return wxString();
  size_t made = here;
  while (made > 0 && !makes_results(*text[made - 1])) --made;
  if (made == 0) return wxString();
  for (size_t p = made; p < here; ++p)
    if (!text[p]->empty() && text[p]->front() == L"write") return tag_of(*text[p]);
  return wxString();
}

void Script::run_command(const command& c, const wxString& tag) {
  if (interrupted()) return;
  const wxString word = c.empty() ? wxString() : c.front();
  if (word == L"param") {
    set_resource(c.size() > 1 ? c[1] : wxString());
  } else if (word == L"func") {
    if (c.size() < 2) {
      log_error(L"Error in parsing. No function name in function call command constructed by the script.");
      return;
    }
    hold_batch_for_test("run");
    write_tag = tag;
    call_function(c[1], std::vector<wxString>(c.begin() + 2, c.end()));
  } else if (word == L"write") {
    write_result(c.size() > 1 ? c[1] : wxString());
  } else {
    log_warning(L"Command '" + word + L"' is not implemented and will be ignored.");
  }
}

void Script::set_resource(const wxString& text) {
  command_heading heading(*this, L"param " + echo(text));
  if (base_res_t::parse_no_changeprocs(text, -1)) {
    log_message(L"Set resource: " + echo(text));
    base_res_t::make_pending_writes_happen();
  } else {
    log_error(L"Unable to load resource label value pair: " + echo(text));
  }
  host_.yield();
}

// ---- the results table ---------------------------------------------------------

wxString Script::results_file_path() const {
  const wxString name = script_name.empty() ? wxString(L"log") : L"log_" + script_name;
  return wxFileName(resource_table->RES_SCRIPT_RESULTS_DIR->read(), name, L"txt").GetFullPath();
}

// A column's value. The density averages of the thickness results are
// measurements: where the results hold none, the field is empty rather than
// the program's no-value mark, which a table would average as a density.
wxString Script::result_field(const wxString& label) const {
  const resource_table_t& rt = *resource_table;
  for (const double_res_t* r : {rt.RES_THICKNESS_C_AVERAGE, rt.RES_THICKNESS_A_AVERAGE})
    if (r && label == r->name() && !(r->current() < kThicknessNoValue)) return wxString();
  return base_res_t::get_as_string(label);
}

void Script::write_result(const wxString& tag) {
  resource_table_t& rt = *resource_table;
  write_tag = tag;
  update_results_name();
  std::vector<wxString> fields;
  fields.push_back(files.empty() || file_index < 0 || static_cast<size_t>(file_index) >= file_numbers.size()
                       ? wxString()
                       : wxString::Format(L"%li", static_cast<long>(file_numbers[file_index])));
  fields.push_back(rt.RES_ASCII_FILENAME->read().GetFullPath());
  const wxString selected = host_.selected_surface();
  // With no surface chosen the row is named by the results name alone, as
  // the files a save would write are.
  const wxString none = L"(none)";
  wxString surface = selected == none ? wxString() : selected;
  surface.Trim(true);
  surface.Replace(L" ", L"_");
  wxString name = rt.RES_SCRIPT_RESULTS_NAME->read();
  if (!surface.empty()) name += (name.empty() ? wxString() : wxString(L"_")) + surface;
  fields.push_back(name);
  fields.push_back(selected.empty() ? none : selected);
  for (const wxString& label : result_labels) fields.push_back(result_field(label));
  results_lines.push_back(results_row(fields) + L"\n");
  write_results_log(false);
}

// Every save writes the whole table through the save helper, so that the
// file on disk is always a complete table. Saving it at each row would make
// a long run quadratic: rows wait in memory and are saved at the first
// write of the run, then once a second has passed since the last save (or
// ten times as long as that save took, for a large table or a slow disk, at
// most ten seconds), and at the end of the run. A run that dies loses at most the rows of that while.
void Script::write_results_log(bool now) {
  if (results_lines.empty()) return;
  if (resource_table->RES_SCRIPT_RESULTS_DIR->read() == kScriptInitialState) {
    log_error(L"Unable to write to results log file: the script names no results directory.");
    return;
  }
  const wxString path = results_file_path();
  using clock = std::chrono::steady_clock;
  const clock::time_point start = clock::now();
  const clock::duration wait = std::min<clock::duration>(
      std::chrono::seconds(10), std::max<clock::duration>(std::chrono::seconds(1), 10 * table_save_took_));
  if (!now && path == table_path_ && start - table_saved_at_ < wait) return;
  // The file read again when it is new to this run or another program has
  // changed its length since.
  const bool exists = wxFileName::FileExists(path);
  if (path != table_path_ || !exists || wxFileName::GetSize(path) != wxULongLong(table_bytes_.size())) {
    table_path_.clear();
    table_bytes_.clear();
    if (exists) {
      std::ifstream in(path.fn_str(), std::ios::binary);
      std::ostringstream bytes;
      if (in && in.peek() != std::ifstream::traits_type::eof()) bytes << in.rdbuf();
      if (!in || in.bad()) {
        log_error(L"Unable to write to results log file \"" + printable_text(path) + L"\": it cannot be read: " +
                  wxString::FromUTF8(std::strerror(errno)) + L".");
        return;
      }
      table_bytes_ = bytes.str();
    }
    table_path_ = path;
  }
  const size_t saved = table_bytes_.size();
  for (const wxString& line : results_lines) {
    const wxScopedCharBuffer utf8 = line.utf8_str();
    table_bytes_.append(utf8.data(), utf8.length());
  }
  wxString why;
  if (!save_file(path, table_bytes_, &why)) {
    table_bytes_.resize(saved);
    log_error(L"Unable to write to results log file: " + why);
    return;
  }
  table_saved_at_ = std::chrono::steady_clock::now();
  table_save_took_ = table_saved_at_ - start;
  log_message(L"Writing results to file '" + printable_text(path) + L"' in results directory.");
  results_lines.clear();
}

// ---- progress and the results name ----------------------------------------------

void Script::open_progress() {
  step_count = 0;
  if (!files.empty())
    step_estimate = static_cast<int32_t>(std::min<int64_t>(
        (static_cast<int64_t>(step_estimate) + 2) * static_cast<int64_t>(files.size()), INT32_MAX));
  has_progress = step_estimate > 0;
  if (has_progress) {
    host_.open_progress_dialog();
    host_.move_progress_dialog(0);
  }
}

void Script::update_progress(bool re_estimate) {
  if (re_estimate) {
    if (file_index >= 1)
      step_estimate = static_cast<int32_t>(static_cast<int64_t>(step_count) *
                                           static_cast<int64_t>(files.size()) / file_index);
  } else {
    ++step_count;
  }
  if (has_progress) {
    const int64_t estimate = step_estimate > 0 ? step_estimate : 1;
    int64_t position = static_cast<int64_t>(step_count) * 10000 / estimate;
    if (position >= 10000) position = 9999;
    if (position < 0) position = 0;
    // The dialog stops for a stop signal too: that is said as such.
    if (!host_.move_progress_dialog(static_cast<int>(position)) && !interrupted())
      log_error(L"Cancelled by user from the progress dialog.");
  }
  host_.yield();
}

void Script::update_results_name() {
  const wxFileName data = resource_table->RES_ASCII_FILENAME->read();
  const wxArrayString dirs = data.GetDirs();
  const int64_t folders = static_cast<int64_t>(dirs.size());
  wxString name;
  // Over several data files the data file's name leads, unless the name
  // parts place it: each file's results then have names of their own.
  if (names_take_data_file() && !data.GetName().empty() &&
      std::find(name_parts.begin(), name_parts.end(), 0) == name_parts.end())
    name += data.GetName() + L"_";
  for (int32_t k : name_parts) {
    if (k == 0)
      name += data.GetName() + L"_";
    else if (k >= 1 && k <= folders - 1)
      name += dirs[static_cast<size_t>(k)] + L"_";
    else if (k < 0 && folders + k >= 1)
      name += dirs[static_cast<size_t>(folders + k)] + L"_";
  }
  if (!write_tag.empty()) name += write_tag + L"_";
  if (!script_name.empty()) name += script_name + L"_";
  name.Replace(L" ", L"_");
  if (!name.empty()) name.RemoveLast();
  resource_table->RES_SCRIPT_RESULTS_NAME->write(name);
}
