// The script object, its log writers and the parser of the script language.
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/tokenzr.h>

#include <algorithm>
#include <climits>

#include "data/file_read.h"
#include "registry/printable_text.h"
#include "registry/resource_table.h"
#include "script/script.h"
#include "tasks/thickness_page_rules.h"

namespace {

// Turns the text of a script into the command list that a run works through, and holds the script
// object's log writers and tag table. The parser cuts the text into lines and chooses a handler by
// the first word of each. Header commands (script_name, results_dir, write_header, open) act at
// once and must come before the body; the others return a command that passes through pending_
// into body, a loop or repeat going over whole at its end. The shared flag success ties it
// together: log_error clears it, after which lines are still checked, so that later mistakes are
// logged too, but no more commands are stored.
bool is_separator(wxUniChar c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A whole decimal number that fits 32 bits.
bool read_int32(const wxString& text, int32_t& value) {
  long v = 0;
  // A long has 64 bits on some platforms, so the range is tested before narrowing. On failure
  // value keeps what the caller put there.
  if (text.empty() || !text.ToLong(&v, 10) || v < INT32_MIN || v > INT32_MAX) return false;
  value = static_cast<int32_t>(v);
  return true;
}

// Gives one piece more than there are separators, empty ones included: "1,,3" becomes "1", "" and
// "3". Even an empty text gives one empty piece, which is why parse_open may take front() without
// a test.
std::vector<wxString> split_keep_empty(const wxString& text, const wxString& separators) {
  std::vector<wxString> pieces;
  wxString piece;
  for (wxUniChar c : text) {
    if (separators.Find(c) != wxNOT_FOUND) {
      pieces.push_back(piece);
      piece.clear();
    } else {
      piece += c;
    }
  }
  pieces.push_back(piece);
  return pieces;
}

// Paths in name order, compared folder by folder and name by name (by the
// characters' codes).
bool in_name_order(const wxString& a, const wxString& b) {
  // Compared as plain text, "/a-x/1.hm" would come before "/a/1.hm", since "-" has a lower code
  // than "/". Piece by piece "a" sorts before "a-x", so the files of one folder stay together.
  const std::vector<wxString> pa = split_keep_empty(a, L"/"), pb = split_keep_empty(b, L"/");
  return std::lexicographical_compare(pa.begin(), pa.end(), pb.begin(), pb.end(),
                                      [](const wxString& x, const wxString& y) { return x.compare(y) < 0; });
}

// Whether a file name matches an open filter: wildcards with case, as the
// toolkit matches them, but the extension (after the last dot) without, so
// that "*.hm" finds FAN_SWEEP.HM.
bool open_filter_matches(const wxString& name, const wxString& filter) {
  // Lowers only what follows the last dot: "FAN_SWEEP.HM" becomes "FAN_SWEEP.hm". A name without a
  // dot, or whose only dot leads it, is left as it is.
  const auto fold = [](const wxString& text) {
    const size_t dot = text.find_last_of(L'.');
    return dot == wxString::npos || dot == 0 ? text : text.Left(dot + 1) + text.Mid(dot + 1).Lower();
  };
  // The false lets a wildcard match a leading dot too, so "*" also finds hidden names.
  return wxMatchWild(fold(filter), fold(name), false);
}

// Where a comment begins: at a "#" that begins a word outside double
// quotes, so that a path may hold one (case#12, "/x/a #b").
size_t comment_start(const wxString& line) {
  bool quoted = false;
  // Starts as a blank so that a "#" in the first column counts as the beginning of a word.
  wxUniChar before = L' ';
  for (size_t k = 0; k < line.length(); ++k) {
    const wxUniChar c = line[k];
    if (c == L'"')
      quoted = !quoted;
    else if (c == L'#' && !quoted && (before == L' ' || before == L'\t'))
      return k;
    before = c;
  }
  return wxString::npos;
}

// Run-time state that other structures must agree with: a script may not set it.
bool refused_for_scripts(const wxString& name) {
  // These names are compared in full, so parse_param must ask only after it has added a missing
  // "RES_".
  static const wchar_t* const refused[] = {L"RES_BUF_FRAMES", L"RES_BUF_WIDTH", L"RES_BUF_HEIGHT",
                                           L"RES_CURRENT_VISUAL_PAGE", L"RES_CURRENT_TASK_PAGE",
                                           L"RES_IN_SCRIPT"};
  for (const wchar_t* r : refused)
    if (name == r) return true;
  return name.StartsWith(L"RES_SCRIPT_");
}

}  // namespace

// Keeps a huge argument from flooding the log: a text of 1000 characters comes back whole, a
// longer one is cut there and its full length is added.
wxString echo(const wxString& text) {
  constexpr size_t kLongest = 1000;
  if (text.length() <= kLongest) return text;
  return text.Left(kLongest) + wxString::Format(L"... (%zu characters in all)", text.length());
}

// ---- tokens ------------------------------------------------------------------

Script::line_tokens::line_tokens(const wxString& line) : line_(line) {}

// Only looks ahead and leaves pos_ alone; blanks at the end of the line do not count as more.
bool Script::line_tokens::has_more() const {
  for (size_t k = pos_; k < line_.length(); ++k)
    if (!is_separator(line_[k])) return true;
  return false;
}

// Leaves pos_ on the separator behind the token, or at the end of the line. rest and append_rest
// count on this when they skip exactly one character. With nothing left the result is empty.
wxString Script::line_tokens::next() {
  while (pos_ < line_.length() && is_separator(line_[pos_])) ++pos_;
  const size_t start = pos_;
  while (pos_ < line_.length() && !is_separator(line_[pos_])) ++pos_;
  return line_.Mid(start, pos_ - start);
}

// Drops the single separator at pos_ and keeps the text behind it as typed, inner blanks included.
// It is meant to follow a next(): at the very start of a line it would drop the first character of
// the text.
wxString Script::line_tokens::rest() const {
  return pos_ + 1 < line_.length() ? line_.Mid(pos_ + 1) : wxString();
}

// Same text as rest(), but added straight to out, which spares a temporary copy of a line that may
// be very long.
void Script::line_tokens::append_rest(wxString& out) const {
  if (pos_ + 1 < line_.length()) out.append(line_, pos_ + 1, wxString::npos);
}

// True means no quoting error, not that an argument was found: at the end of the line text is left
// untouched, so callers pass an empty one and test it afterwards. On false, text holds the faulty
// piece for the error message.
bool Script::line_tokens::next_argument(wxString& text) {
  const size_t n = line_.length();
  while (pos_ < n && is_separator(line_[pos_])) ++pos_;
  if (pos_ >= n) return true;
  const size_t start = pos_;
  if (line_[start] != L'"') {
    text = next();
    // A quote inside an unquoted word, as in ab"c, is refused.
    return text.Find('"') == wxNOT_FOUND;
  }
  // A quoted argument is taken as written, blanks and all, up to its
  // closing quote, which must end the token.
  const size_t close = line_.find(L'"', start + 1);
  // Without a closing quote the rest of the line is taken and used up, so that has_more() is false
  // for the caller's next test.
  if (close == wxString::npos) {
    text = line_.Mid(start + 1);
    pos_ = n;
    return false;
  }
  // For "a b"c the whole piece, opening quote included, is handed back for the message, and pos_
  // moves past the c.
  if (close + 1 < n && !is_separator(line_[close + 1])) {
    pos_ = close + 1;
    while (pos_ < n && !is_separator(line_[pos_])) ++pos_;
    text = line_.Mid(start, pos_ - start);
    return false;
  }
  text = line_.Mid(start + 1, close - start - 1);
  pos_ = close + 1;
  return true;
}

// ---- the object and its log ----------------------------------------------------

Script::Script(script_host& host) : host_(host) {
  // The number is the least count of arguments; extra ones are let through. parse_func tests it
  // while parsing and call_function again before the call, and handlers build on it:
  // OBJECT_OPACITY reads its second argument without a test of its own, so its 2 must not be
  // lowered.
  static const std::pair<const wchar_t*, int32_t> tags[] = {
      {L"FILE_SAVE", 0},           {L"FILE_SAVEAS", 1},         {L"FILE_OPEN", 1},
      {L"FILE_CLOSE", 0},          {L"SAVE_3D", 1},             {L"SAVE_REVIEW", 1},
      {L"SAVE_RESLICE", 1},        {L"SAVE_ORTHO_LEFT", 1},     {L"SAVE_ORTHO_RIGHT", 1},
      {L"SURFACE_ALL", 0},         {L"SURFACE_RESOLUTION", 1},  {L"SURFACE_SMOOTH_TYPE", 1},
      {L"SURFACE_SMOOTHING", 1},   {L"CURRENT_OBJECT", 1},      {L"IMPORT_SURFACE", 1},
      {L"SURFACE_CURRENT", 0},     {L"SAVE_CURRENT_SURFACE", 0}, {L"RENAME_CURRENT", 1},
      {L"OBJECT_OPACITY", 2},      {L"THICKNESS_SURFACE", 1},   {L"THICKNESS_SURF_SAVE", 0},
      {L"THICKNESS_SURF_LOAD", 0}, {L"THICKNESS_SURF_FIT", 0},  {L"THICKNESS_EST_DENSITY", 0},
      {L"THICKNESS_ALTERNATE", 1}, {L"THICKNESS_SAVE_ALTERNATE", 0}, {L"THICKNESS_CREATE", 0},
      {L"THICKNESS_COMPARE", 0},   {L"DICOM_CALIBRATE", 0},     {L"ORIENT_3D", 6},
      {L"LOCATE_3D", 3},           {L"SCROLL_3D", 2},           {L"ROTATE_3D", 1},
      {L"ROTATE_RESLICE", 1},      {L"ROTATE_RESLICE_3D", 1},   {L"TWIST_3D", 1},
      {L"TWIST_RESLICE", 1},       {L"TWIST_RESLICE_3D", 1},    {L"MOVE_3D", 1},
      {L"MOVE_RESLICE", 1},        {L"MOVE_ORTHO_LEFT", 1},     {L"MOVE_ORTHO_RIGHT", 1},
      {L"OFFSET_REVIEW", 1},       {L"OFFSET_RESLICE", 1},      {L"OFFSET_ORTHO_LEFT", 1},
      {L"OFFSET_ORTHO_RIGHT", 1},  {L"ZOOM_3D", 1},             {L"ZOOM_REVIEW", 1},
      {L"ZOOM_RESLICE", 1},        {L"ZOOM_ORTHO_LEFT", 1},     {L"ZOOM_ORTHO_RIGHT", 1},
  };
  for (const auto& t : tags) function_tags[t.first] = t.second;
  key_names = {{L"left", 314}, {L"up", 315}, {L"right", 316}, {L"down", 317}};
  // Registers a callback that points at this object, so the registration has to end before the
  // object does; the destructor sees to that through stop_listening.
  procs_.watch(procs_.make(this, &Script::update_messages), resource_table->RES_SCRIPT_WRITE_MESSAGE);
}

Script::~Script() { stop_listening(); }

// The resource table may be gone before the script object. The pointer is tested first so that the
// watch is cleared while the table exists and merely abandoned when it does not.
void Script::stop_listening() {
  if (resource_table)
    procs_.clear();
  else
    procs_.abandon();
}

namespace {
// A negative line stands for a message that belongs to no line and gives no prefix.
wxString line_prefix(int line) {
  return line < 0 ? wxString() : wxString::Format(L"In line %i of Script. ", line);
}
}  // namespace

void Script::log_message(const wxString& text, int line) {
  host_.append_output(L">> " + wxString(L" ") + line_prefix(line) + text + L"\n");
}

// Besides writing the message this fails the parse: success goes false and nothing in the parser
// sets it back. Use log_warning for anything the script may survive.
void Script::log_error(const wxString& text, int line) {
  host_.append_output(L">> ERROR: " + line_prefix(line) + text + L"\n");
  success = false;
}

void Script::log_warning(const wxString& text, int line) {
  host_.append_output(L">> WARNING: " + line_prefix(line) + text + L"\n");
}

// ---- parsing -----------------------------------------------------------------

bool Script::parse() {
  log_message(L"Begin parsing script");
  const wxString text = host_.script_text();
  // Block state is reset first, so that a loop left open by an earlier parse cannot swallow this
  // script's commands.
  open_ = open_block::none;
  open_line_ = -1;
  nested_ = 0;
  pending_.clear();
  // Lines end at CR, LF or CR LF; a last line without an end counts unless
  // it is empty. Each line is taken out once: a line may be megabytes long.
  bool closed = false;
  int number = 0;
  wxString line;
  const wchar_t* const chars = text.wc_str();
  const size_t length = text.length();
  // A byte-order mark that an editor put before the first line is no text.
  const size_t first = length > 0 && chars[0] == L'\xFEFF' ? 1 : 0;
  for (size_t start = first; !closed;) {
    size_t end = start;
    while (end < length && chars[end] != L'\r' && chars[end] != L'\n') ++end;
    const bool ended = end < length;
    // A text that closes with a line end stops here, without counting one more empty line. Blank
    // lines inside the text do count, so the numbers in messages agree with an editor's.
    if (!ended && end == start) break;
    line.assign(text, start, end - start);
    parse_line(line, ++number, closed);
    if (!ended) break;
    start = end + 1;
    // Without this step CR LF would count as two line ends and double the line numbers.
    if (chars[end] == L'\r' && start < length && chars[start] == L'\n') ++start;
  }
  // After a close command parse_line has already made these same checks, and repeating them would
  // log them twice.
  if (!closed) {
    // A loop or repeat left open would be dropped with its commands.
    report_unclosed_block();
    // After an error nothing more was stored: an empty body is no news then.
    if (body.empty() && success)
      log_error(L"There is nothing in this script to run.");
    else if (success)
      log_message(L"Parsing completed.");
  }
  pending_.clear();
  open_ = open_block::none;
  return success;
}

void Script::parse_line(wxString& text, int line, bool& closed) {
  // The comment goes first, so a control character inside one does no harm.
  const size_t hash = comment_start(text);
  if (hash != wxString::npos) text.erase(hash);
  // Must come before the control character check, which would otherwise refuse tabs. It reaches
  // inside quotes as well: a tab in a quoted path becomes a blank.
  text.Replace(L"\t", L" ");
  // A NUL or another control character in a path would reach the system as
  // a different path (cut at the NUL): no line may hold one.
  for (wxUniChar ch : text) {
    const wxUint32 code = ch.GetValue();
    if (code < 0x20 || code == 0x7f) {
      log_error(wxString::Format(L"The line holds a control character (code %u), which no path or value may "
                                 L"hold: the line is refused.",
                                 static_cast<unsigned>(code)),
                line);
      return;
    }
  }
  text.Trim(true).Trim(false);
  line_tokens t(text);
  if (!t.has_more()) return;
  const wxString word = t.next();
  // Stays empty for header commands, for "end" and for lines in error; an empty command is not
  // stored below.
  command c;
  if (word == L"script_name") {
    parse_script_name(t, line);
  } else if (word == L"results_dir") {
    parse_results_dir(t, line);
  } else if (word == L"write_header") {
    parse_write_header(t, line);
  } else if (word == L"open") {
    parse_open(t, line);
  } else if (word == L"param") {
    c = parse_param(t, line);
  } else if (word == L"func") {
    c = parse_func(t, line);
  } else if (word == L"write") {
    c = parse_write(t, line);
  } else if (word == L"loop" || word == L"repeat") {
    // One block at a time: a single pending_, open_line_ and repeat_count serve it, so real
    // nesting would need a stack of them.
    if (open_ != open_block::none) {
      // The nested block's own end closes it, so that one error is reported.
      log_error(L"Nested loops or repeats are not supported.", line);
      ++nested_;
    } else {
      // The block counts as open even when its own line was in error, so that its "end" is not
      // reported as a stray one.
      c = word == L"loop" ? parse_loop(t, line) : parse_repeat(t, line);
      open_ = word == L"loop" ? open_block::loop : open_block::repeat;
      open_line_ = line;
    }
  } else if (word == L"end") {
    if (nested_ > 0) {
      --nested_;
    } else if (open_ == open_block::loop) {
      open_ = open_block::none;
    } else if (open_ == open_block::repeat) {
      // The first pending command is the repeat itself, hence the minus one. The list is empty
      // when an error kept the block from being stored.
      const int64_t inside = pending_.empty() ? 0 : static_cast<int64_t>(pending_.size()) - 1;
      // Commands inside were counted once as they were stored, so only the further rounds are
      // added. A repeat of 5 around three func commands has 3 already and gains 4 x 3 = 12, making
      // 15; a repeat of 0 takes the 3 off again. The sum is made in 64 bits and clamped, since a
      // large count would overflow 32.
      step_estimate = static_cast<int32_t>(std::clamp<int64_t>(
          step_estimate + (static_cast<int64_t>(repeat_count) - 1) * inside, INT32_MIN, INT32_MAX));
      open_ = open_block::none;
    } else {
      log_error(L"End command is not at end of loop or repeat.", line);
    }
  } else if (word == L"close") {
    log_message(L"Close command has been reached.", line);
    report_unclosed_block();
    // A close before any command leaves nothing to run, as an empty text does.
    if (body.empty() && success)
      log_error(L"There is nothing in this script to run.");
    else if (success)
      log_message(L"Parsing completed.");
    // Tells parse to stop reading and to skip its own closing checks; lines after the close are
    // never looked at.
    closed = true;
    return;
  } else {
    log_error(L"Command not recognised.", line);
  }
  if (!success) return;
  if (!c.empty()) {
    if (c[0] == L"func") ++step_estimate;
    if (c[0] == L"loop") step_estimate += 2;
    pending_.push_back(std::move(c));
  }
  // Outside a block each command becomes a group of its own. Inside one they gather until "end"
  // sets open_ to none, and then move as one group with the loop or repeat at its head.
  if (open_ == open_block::none && !pending_.empty()) {
    body.push_back(std::move(pending_));
    pending_.clear();
  }
}

void Script::report_unclosed_block() {
  if (open_ == open_block::none) return;
  // Reported at the line that opened the block, since the end of the script would not show where
  // to look.
  log_error(open_ == open_block::loop ? L"This 'loop' has no 'end'." : L"This 'repeat' has no 'end'.", open_line_);
}

void Script::parse_script_name(line_tokens& t, int line) {
  if (!body.empty() || !files.empty()) log_error(L"results_name is not before the script body.", line);
  // Read before next() moves on: "script_name scan" gives "scan" here, while the tokens serve only
  // to find out whether a second word follows.
  const wxString rest = t.rest();
  if (t.has_more()) {
    t.next();
    if (t.has_more()) log_error(L"Spaces are not allowed in result name.", line);
    if (success) script_name = rest;
  } else {
    log_warning(L"Missing name. Default to empty string.", line);
    script_name.clear();
  }
}

void Script::parse_results_dir(line_tokens& t, int line) {
  resource_table_t& rt = *resource_table;
  if (!body.empty() || !files.empty()) log_error(L"results_dir is not before the script body.", line);
  wxString dir;
  if (!join_quoted(t, dir))
    log_error(L"Internal quote in results dir string: " + echo(dir), line);
  else if (!host_.directory_exists(dir)) log_error(L"Directory path doesn't exist." + echo(dir), line);
  // An earlier error anywhere in the script also keeps the folder from being written.
  if (success) rt.RES_SCRIPT_RESULTS_DIR->write(dir);
  if (t.has_more()) {
    name_parts.clear();
    // The optional list replaces an earlier one: "1,3" stores 1 and 3. An empty piece, as in
    // "1,,3", is not a number and is an error.
    for (const wxString& piece : split_keep_empty(t.next(), L",")) {
      int32_t k = 0;
      if (read_int32(piece, k))
        name_parts.push_back(k);
      else
        log_error(L"Unable to parse sub-directory list.", line);
    }
  }
}

void Script::parse_write_header(line_tokens& t, int line) {
  // The header row is stored as the last step, so a non-empty results_lines shows that an earlier
  // write_header succeeded.
  if (!results_lines.empty()) {
    log_error(L"Multiple 'write_header' calls made. Only one supported.", line);
    return;
  }
  if (!body.empty()) {
    log_error(L"write_header does not preceed the first body command.", line);
    return;
  }
  wxString header = L"File number,Full file name,Results file name,Current surface";
  // Labels are parted by blanks, commas or both.
  while (t.has_more()) {
    // Splitting each token at commas and skipping empty pieces lets "A, B" and "A,B" give the same
    // two labels.
    for (wxString name : split_keep_empty(t.next(), L",")) {
      if (name.empty()) continue;
      if (!name.StartsWith(L"RES_")) name = L"RES_" + name;
      if (!base_res_t::find(name)) {
        log_error(L"Invalid LABEL: " + echo(name), line);
        return;
      }
      header += L"," + name;
      result_labels.push_back(name);
    }
  }
  results_lines.push_back(header + L"\n");
}

void Script::parse_open(line_tokens& t, int line) {
  resource_table_t& rt = *resource_table;
  if (!body.empty()) log_error(L"Open does not preceed the first body command.", line);
  wxString selection;
  bool selected = false;
  {
    // Looks ahead without using up the token. In "2-4 /data *.hm" the first piece is "2", so "2-4"
    // is a selection; in "/data" it is no number, so the token is the folder. A relative folder
    // named 2024 must be quoted, or it is read as a selection.
    const wxString first = split_keep_empty(t.rest(), L" ,;-:").front();
    int32_t n = 0;
    if (read_int32(first, n)) {
      selection = t.next();
      selected = true;
    }
  }
  wxString dir;
  if (!join_quoted(t, dir))
    log_error(L"Internal quote in open dir string: " + echo(dir), line);
  else if (!host_.directory_exists(dir)) log_error(L"Directory path doesn't exist." + echo(dir), line);
  wxString filter;
  if (!join_quoted(t, filter)) log_error(L"Internal quote in filter string: " + echo(filter), line);
  if (filter.empty()) filter = L"*";
  // Stops after any error so far, even one from an earlier line, so no folder is walked for a
  // script that will not run.
  if (!success) return;
  // Listed by full paths: what a file of the list saves beside itself, and
  // the results folder, stay where the folder typed was when the run began.
  dir = absolute_name(dir);

  // A filter with an extension loses a final "."; one without stands for
  // native data files.
  const wxString name = wxFileName(filter).GetFullName();
  // Finds the last dot; one at position 0 does not count as an extension. So "scan*" becomes
  // "scan*.hm", "scan." becomes "scan" and "*.hm" stays as it is.
  const int dot = name.Find('.', true);
  if (dot > 0) {
    if (filter.EndsWith(L".")) filter.RemoveLast();
  } else {
    filter += L".hm";
  }
  // Numbered in name order, so that a selection picks the same files in
  // every copy of the folder, whatever order the system lists them in.
  std::vector<wxString> found;
  // Everything is listed and then filtered here, because the case rule for extensions is this
  // parser's own. Only the bare file name is compared, not its folder.
  for (const wxString& path : host_.list_files(dir, L"*"))
    if (open_filter_matches(wxFileName(path).GetFullName(), filter)) found.push_back(path);
  std::sort(found.begin(), found.end(), in_name_order);
  // A further open adds to the list. Numbers, and that open's selection, then run over the joined
  // list: 3 files followed by 2 more are numbered 1 to 5.
  files.insert(files.end(), found.begin(), found.end());
  file_numbers.clear();
  for (size_t k = 0; k < files.size(); ++k) file_numbers.push_back(static_cast<int32_t>(k + 1));
  if (selected) {
    std::vector<uint8_t> mask;
    // False means that the selection named no numbers, and every file stays.
    if (parse_selection(selection, static_cast<long>(files.size()), mask)) {
      std::vector<wxString> kept;
      std::vector<int32_t> numbers;
      for (size_t k = 0; k < files.size(); ++k)
        if (mask[k]) {
          kept.push_back(files[k]);
          // A kept file keeps its number from the full list: selecting "2,4" out of five files
          // leaves the numbers 2 and 4, not 1 and 2.
          numbers.push_back(file_numbers[k]);
        }
      files.swap(kept);
      file_numbers.swap(numbers);
    }
  }
  // An open that lists nothing is said at once: a run without files works
  // on the data in use, or fails when there is none (see run).
  const wxString folder = L"\"" + printable_text(dir) + L"\"", pattern = L"\"" + printable_text(filter) + L"\"";
  if (found.empty())
    unmatched_open_ = L"no file below " + folder + L" matches " + pattern;
  else if (files.empty())
    unmatched_open_ = wxString::Format(L"the selection %s keeps none of the %zu files below ",
                                       printable_text(selection), found.size()) +
                      folder + L" that match " + pattern;
  if (found.empty() || files.empty()) log_warning(L"Nothing to open: " + unmatched_open_ + L".", line);
  log_message(wxString::Format(L"Parsed %li files:", static_cast<long>(files.size())), line);
  for (size_t k = 0; k < files.size(); ++k)
    log_message(wxString::Format(L"File %3li - ", static_cast<long>(file_numbers[k])) + printable_text(files[k]) + L".",
                line);
  // Only a default: a folder set by results_dir, or by an earlier open, is kept.
  if (rt.RES_SCRIPT_RESULTS_DIR->read() == kScriptInitialState) rt.RES_SCRIPT_RESULTS_DIR->write(dir);
}

// Marks the chosen files in mask, one byte each, and tells whether a selection applies. File
// numbers count from 1 and mask indexes from 0. Items are parted by "," or ";", and an item is a
// number, first-last or first-step-last.
bool Script::parse_selection(const wxString& selection, long count, std::vector<uint8_t>& mask) {
  const size_t n = count > 0 ? static_cast<size_t>(count) : 0;
  mask.assign(n, 1);
  bool result = false;
  for (const wxString& item : split_keep_empty(selection, L",;")) {
    std::vector<int64_t> numbers;
    for (const wxString& piece : split_keep_empty(item, L"-:")) {
      int32_t v = 0;
      // Reading stops at the first piece that is no number, so "3-x" counts as plain 3.
      if (!read_int32(piece, v)) break;
      numbers.push_back(v);
    }
    // An item without a number selects everything again and forgets what came before: "2,x" keeps
    // all files, while "2,x,4" keeps only file 4.
    if (numbers.empty()) {
      std::fill(mask.begin(), mask.end(), 1);
      result = false;
      continue;
    }
    // The first numbered item starts from an empty mask; later ones add to it.
    if (!result) {
      std::fill(mask.begin(), mask.end(), 0);
      result = true;
    }
    const int64_t last = static_cast<int64_t>(n) - 1;
    const int64_t a = numbers[0] - 1;
    if (numbers.size() == 1) {
      if (a >= 0 && a <= last) mask[static_cast<size_t>(a)] = 1;
    } else {
      // A step of 0 is raised to 1, or the loop below would never end.
      const int64_t step = numbers.size() >= 3 ? std::max<int64_t>(numbers[1], 1) : 1;
      // Held to the last file, so a range may run past the list. "1-2-7" gives start 0, step 2 and
      // stop 6, marking files 1, 3, 5 and 7; with only six files the stop is 5 and file 7 drops
      // out. A backward range such as "5-2" marks none.
      const int64_t stop = std::min(numbers.size() >= 3 ? numbers[2] - 1 : numbers[1] - 1, last);
      for (int64_t k = std::max<int64_t>(a, 0); k <= stop; k += step) mask[static_cast<size_t>(k)] = 1;
    }
  }
  return result;
}

Script::command Script::parse_param(line_tokens& t, int line) {
  if (!t.has_more()) {
    log_error(L"Missing LABEL and value(s). Format should be 'LABEL value(s)'.", line);
    return {};
  }
  wxString name = t.next();
  // Does not return, so a wrong label on the same line is reported as well; the cleared success
  // keeps the command from being stored.
  if (!t.has_more()) log_error(L"Missing value(s). Format should be 'LABEL value(s)'.", line);
  // A label is taken as typed when it exists, and tried with "RES_" in front otherwise.
  if (!base_res_t::find(name) && !name.StartsWith(L"RES_")) name = L"RES_" + name;
  if (!base_res_t::find(name)) {
    log_error(echo(name) + L" is invalid: it does not match any existing LABEL.", line);
    return {};
  }
  if (refused_for_scripts(name)) {
    log_error(name + L" cannot be set by a script.", line);
    return {};
  }
  // Label and value share one string, parted by a single blank, and the value keeps its inner
  // blanks: "param X 1 2" becomes "RES_X 1 2". It is built in place because a value may be very
  // long.
  command c(2);
  c[0] = L"param";
  wxString& text = c[1];
  text << name << L' ';
  t.append_rest(text);
  text.Trim(true);
  // A thickness setting takes only what the Thickness page's control can hold.
  // (A missing value has been reported already.)
  const wxString value = text.Mid(name.length() + 1);
  const wxString refusal = value.empty() ? wxString() : thickness_setting_refusal(name, value);
  if (!refusal.empty()) {
    log_error(echo(refusal), line);
    return {};
  }
  return c;
}

Script::command Script::parse_func(line_tokens& t, int line) {
  if (!t.has_more()) {
    log_error(L"Missing FUNC_LABEL. Format should be 'FUNC_LABEL args' where args are space separated.",
              line);
    return {};
  }
  wxString tag = t.next();
  // The prefixes are tried once each in this order, so "N_HMC_FILE_OPEN" loses both, while
  // "HMC_N_FILE_OPEN" loses only the first and is then not found.
  for (const wchar_t* prefix : {L"N_", L"HMC_", L"HMM_"})
    if (tag.StartsWith(prefix)) tag = tag.Mid(wxString(prefix).length());
  const auto known = function_tags.find(tag);
  if (known == function_tags.end()) {
    log_error(L"unsupported function call: " + echo(tag), line);
    return {};
  }
  // The arguments are read after an earlier error too, so that the count
  // check reports only lines that really lack arguments.
  command c = {L"func", tag};
  for (;;) {
    // Declared inside the loop so that it is empty in each round: next_argument leaves it alone at
    // the end of the line, and that emptiness ends the loop.
    wxString argument;
    if (!join_quoted(t, argument)) {
      log_error(L"Internal quote in function argument: " + echo(argument), line);
      return {};
    }
    if (argument.empty()) break;
    c.push_back(argument);
  }
  // The command holds "func" and the tag before its arguments, hence the minus two.
  if (static_cast<int32_t>(c.size()) - 2 < known->second) {
    log_error(L"Not enough arguments in function: " + tag, line);
    return {};
  }
  return c;
}

Script::command Script::parse_write(line_tokens& t, int line) {
  // A write without a tag is allowed and is stored with an empty one.
  if (!t.has_more()) return {L"write", wxString()};
  const wxString tag = t.next();
  if (t.has_more()) {
    log_error(L"The 'write' command should be followed by a single tag for this write.", line);
    return {};
  }
  return {L"write", tag};
}

Script::command Script::parse_loop(line_tokens& t, int line) {
  wxString filter;
  if (!join_quoted(t, filter)) log_error(L"Internal quote in current surface filter: " + echo(filter), line);
  else if (t.has_more()) log_error(L"Too many filters included: should only be one.", line);
  // A loop without a filter takes every name.
  if (filter.empty()) filter = L"*";
  if (!success) return {};
  return {L"loop", filter};
}

// A missing count leaves the text empty, which read_int32 refuses, so it gets the same message as
// a word would. The number goes to repeat_count, which parse_line reads at the matching "end"; the
// command itself carries the count as text.
Script::command Script::parse_repeat(line_tokens& t, int line) {
  wxString count;
  int32_t n = 0;
  if (!join_quoted(t, count))
    log_error(L"Internal quote in repeat: " + echo(count), line);
  else if (t.has_more())
    log_error(L"Too many repeat arguments: should only be one.", line);
  else if (!read_int32(count, n))
    log_error(L"Repeat must have a numerical argument.", line);
  else
    repeat_count = n;
  if (!success) return {};
  return {L"repeat", count};
}

// Callers must pass an empty text, since at the end of the line it comes back unchanged.
bool Script::join_quoted(line_tokens& tokens, wxString& text) { return tokens.next_argument(text); }
