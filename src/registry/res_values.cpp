/*
 * Turns resource values into text and back for the resource-line format, and reads and writes
 * configuration entries. The parse methods convert the text and store a result only when it is
 * acceptable; the write methods put out the name and, except for flags, the value.
 * config_read_back() falls back to the built-in value when an entry is unusable and writes the
 * outcome back. Keys replaced that way gather in one list, which take_reset_config_entries() hands
 * over. The optional checks must be set before the reads they are to govern.
 */
#include "registry/res_values.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <vector>

#include <wx/fileconf.h>
#include <wx/txtstrm.h>

#include "registry/config_resets.h"

namespace {

bool is_white_char(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The C library's decimal integer conversion of the whole text: optional
// leading white space and sign, digits, nothing after, within 32 bits.
bool parse_int32(const wxString& text, int32_t& out) {
  const std::string s = text.ToStdString(wxConvUTF8);
  const char* begin = s.c_str();
  const char* p = begin;
  while (*p && is_white_char(*p)) ++p;
  if (!*p) return false;
  // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would refuse
  // a good number.
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(p, &end, 10);
  if (end == p || *end != '\0' || errno == ERANGE) return false;
  // 3000000000 fits a long long and passes the checks above, but not an int32_t. Text such as "12
  // " has already failed at its trailing blank.
  if (v < INT32_MIN || v > INT32_MAX) return false;
  out = static_cast<int32_t>(v);
  return true;
}

// The C library's decimal floating-point conversion in the "C" locale,
// whatever the process locale is.
bool parse_double(const wxString& text, double& out) {
  const std::string s = text.ToStdString(wxConvUTF8);
  const char* p = s.c_str();
  const char* end = p + s.size();
  while (p < end && is_white_char(*p)) ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  // from_chars takes no leading plus, so the sign is consumed above; it does take a minus, and
  // without this test "+-5" would pass as -5.
  if (p == end || *p == '+' || *p == '-') return false;
  double v = 0;
  auto [ptr, ec] = std::from_chars(p, end, v, std::chars_format::general);
  if (ec != std::errc() || ptr != end) return false;
  out = negative ? -v : v;
  return true;
}

// Gives an empty string when the text does not fit the buffer: 1e60 in fixed form with 6 decimals
// needs 61 + 1 + 6 = 68 characters.
wxString format_double(double v, std::chars_format fmt, int precision) {
  char buf[64];
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, v, fmt, precision);
  if (ec != std::errc()) return wxString();
  return wxString::FromAscii(buf, ptr - buf);
}

// In place: a text value may be megabytes long.
void trim_white(wxString& text) {
  size_t b = 0, e = text.length();
  auto white = [](wxUniChar c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
  };
  while (b < e && white(text[b])) ++b;
  while (e > b && white(text[e - 1])) --e;
  // The end goes first, because removing the front would shift e. For "  ab ", b is 2 and e is 4.
  text.erase(e);
  text.erase(0, b);
}

void write_line(wxTextOutputStream& out, const wchar_t* name, const wxString& value) {
  out.WriteString(wxString(name) + " " + value + "\n");
}

}  // namespace

// ---------------------------------------------------------------------------
// Configuration binding

namespace {
config_value_check value_check = nullptr;
double_value_check double_check = nullptr;
std::vector<wxString> reset_entries;

// An entry the file holds but that cannot be used is noted for the one
// warning the table gives once it is built.
void note_reset(const wchar_t* key) {
  // A missing entry is no reset. Callers must ask before their Write, which would make the entry
  // exist.
  if (app_config && app_config->HasEntry(key)) reset_entries.emplace_back(key);
}
}  // namespace

std::vector<wxString> take_reset_config_entries() {
  std::vector<wxString> out;
  out.swap(reset_entries);
  return out;
}

void set_config_value_check(config_value_check check) { value_check = check; }
void set_double_value_check(double_value_check check) { double_check = check; }

bool config_read_back(const wchar_t* key, bool fallback) {
  if (!app_config) return fallback;
  // Read as a number: the toolkit's own boolean reading takes any number
  // other than 0 for true, with a warning of its own.
  long n = fallback ? 1 : 0;
  // An entry of 2 is a readable number but neither 0 nor 1, so it becomes the fallback and is
  // noted.
  if (!app_config->Read(key, &n, n) || (n != 0 && n != 1)) {
    n = fallback ? 1 : 0;
    note_reset(key);
  }
  const bool v = n == 1;
  app_config->Write(key, v);
  return v;
}

int32_t config_read_back(const wchar_t* key, int32_t fallback) {
  if (!app_config) return fallback;
  long v = fallback;
  // A bad entry is overwritten with the default rather than deleted: the
  // toolkit's file configuration corrupts its line list when every entry of
  // a group is deleted, and the program then dies at start-up.
  if (!app_config->Read(key, &v, static_cast<long>(fallback)) || v < INT32_MIN || v > INT32_MAX ||
      (value_check && !value_check(key, v))) {
    v = fallback;
    note_reset(key);
  }
  app_config->Write(key, v);
  return static_cast<int32_t>(v);
}

double config_read_back(const wchar_t* key, double fallback) {
  if (!app_config) return fallback;
  double v = fallback;
  // Here skip is treated like refuse: any verdict but take brings in the fallback.
  if (!app_config->Read(key, &v, fallback) ||
      (double_check && double_check(key, RES_CLASS_CONFIG, v, false) != value_verdict::take)) {
    v = fallback;
    note_reset(key);
  }
  app_config->Write(key, v);
  return v;
}

wxString config_read_back(const wchar_t* key, const wxString& fallback) {
  if (!app_config) return fallback;
  wxString v = app_config->Read(key, fallback);
  app_config->Write(key, v);
  return v;
}

void config_write(const wchar_t* key, bool value) {
  if (app_config) app_config->Write(key, value);
}
void config_write(const wchar_t* key, int32_t value) {
  if (app_config) app_config->Write(key, static_cast<long>(value));
}
void config_write(const wchar_t* key, double value) {
  if (app_config) app_config->Write(key, value);
}
void config_write(const wchar_t* key, const wxString& value) {
  if (app_config) app_config->Write(key, value);
}

void log_template_misuse(const char* what, bool flag_kind) {
  wxLogError("Use of the %s in a template %sresource.\n", what, flag_kind ? "flag " : "");
}

// ---------------------------------------------------------------------------
// bool_res_t

bool bool_res_t::parse_value_no_changeprocs(wxString& text) {
  bool value;
  // The first letter alone decides, so "t" and "True" both give true. Other text must be the
  // number 0 or 1; empty text reaches parse_int32() and is refused, which leaves the resource as
  // it was.
  wxUniChar first = text.empty() ? wxUniChar(0) : text[0];
  if (first == 't' || first == 'T') {
    value = true;
  } else if (first == 'f' || first == 'F') {
    value = false;
  } else {
    int32_t n;
    if (!parse_int32(text, n) || (n != 0 && n != 1)) return false;
    value = n == 1;
  }
  store(value);
  return true;
}

wxString bool_res_t::get_value_as_string() { return current_ ? "true" : "false"; }

void bool_res_t::write_out_value(wxTextOutputStream& out) {
  write_line(out, name(), current_ ? "true" : "false");
}

// ---------------------------------------------------------------------------
// long_res_t

bool long_res_t::parse_value_no_changeprocs(wxString& text) {
  int32_t value;
  if (!parse_int32(text, value)) {
    wxUniChar first = text.empty() ? wxUniChar(0) : text[0];
    if (first == 't' || first == 'T')
      value = 1;
    else if (first == 'f' || first == 'F')
      value = 0;
    else
      return false;
  }
  store(value);
  return true;
}

wxString long_res_t::get_value_as_string() { return wxString::Format("%i", current_); }

void long_res_t::write_out_value(wxTextOutputStream& out) {
  write_line(out, name(), wxString::Format("%li", static_cast<long>(current_)));
}

// ---------------------------------------------------------------------------
// double_res_t

bool double_res_t::parse_value_no_changeprocs(wxString& text) {
  double value;
  if (!parse_double(text, value)) return false;
  // A skip reports success without storing, so the line counts as handled and the present value
  // stays; refuse makes the line fail.
  if (double_check) switch (double_check(name(), class_flags(), value, true)) {
      case value_verdict::take: break;
      case value_verdict::skip: return true;
      case value_verdict::refuse: return false;
    }
  store(value);
  return true;
}

wxString double_res_t::get_value_as_string() {
  return format_double(current_, std::chars_format::fixed, 6);
}

void double_res_t::write_out_value(wxTextOutputStream& out) {
  // Six significant digits, not six decimals as in get_value_as_string(): 0.5 is written as 0.5
  // rather than 0.500000, and 1234567 as 1.23457e+06, so digits beyond the sixth do not survive a
  // save.
  write_line(out, name(), format_double(current_, std::chars_format::general, 6));
}

// ---------------------------------------------------------------------------
// wxString_res_t

bool wxString_res_t::parse_value_no_changeprocs(wxString& text) {
  trim_white(text);
  store(text);
  return true;
}

wxString wxString_res_t::get_value_as_string() { return current_; }

// A line break inside the text would start a new resource line in the file.
void wxString_res_t::write_out_value(wxTextOutputStream& out) {
  // Works on a copy, so the stored text keeps its line breaks; a carriage return and line feed
  // pair becomes two spaces.
  wxString text = current_;
  text.Replace("\r", " ");
  text.Replace("\n", " ");
  write_line(out, name(), text);
}

// ---------------------------------------------------------------------------
// flag_res_t

bool flag_res_t::commit() {
  // A flag has no value to compare, so each commit counts as a change.
  set_changed(true);
  return true;
}

bool flag_res_t::parse_value_no_changeprocs(wxString&) {
  raise();
  return true;
}

wxString flag_res_t::get_value_as_string() {
  wxLogError("Use of the get_value_as_string in a flag resource.\n");
  return wxString();
}

void flag_res_t::write_out_value(wxTextOutputStream& out) {
  // The name alone is enough: when the line is read back, parse_value_no_changeprocs() raises the
  // flag whatever text follows.
  out.WriteString(wxString(name()) + "\n");
}
