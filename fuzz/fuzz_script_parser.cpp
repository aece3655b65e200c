// Feeds arbitrary bytes to the script parser as the editor's text, decoded
// as the Scripts page decodes a script file (UTF-8, else Latin-1), with a
// fresh registry and a host that has no folders, objects or surfaces. Parsing
// must call none of the program's handlers, and its outcome must agree with
// its log: success exactly when no error was logged, and a success stores
// something to run.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "registry/resource_table.h"
#include "script/script.h"
#include "tools/headless_session.h"

namespace {

struct no_window final : script_window {
  bool control_enabled(script_control) override { return false; }
  int find_item(script_control, const wxString&) override { return -1; }
  void select_item(script_control, int) override { std::abort(); }
  int selection(script_control) override { return -1; }
  void run_handler(script_handler, int, int) override { std::abort(); }
  bool plane_active(int) override { return false; }
  void send_key(script_key_target, int, bool, bool) override { std::abort(); }
  void send_wheel(script_view, int, int, int) override { std::abort(); }
  void view_size(script_view, int& w, int& h) override { w = h = 0; }
  bool save_view(script_view, const wxString&, wxString&) override { std::abort(); }
  bool orient_3d(double*, double*) override { std::abort(); }
  void locate_3d(const double*) override { std::abort(); }
  void scroll_3d(double, double) override { std::abort(); }
};

struct text_host final : script_host {
  no_window win;
  wxString text, output;
  wxString script_text() override { return text; }
  void append_output(const wxString& t) override { output += t; }
  bool directory_exists(const wxString&) override { return false; }
  std::vector<wxString> list_files(const wxString&, const wxString&) override { return {}; }
  std::vector<wxString> object_names() override { return {}; }
  std::vector<wxString> surface_names() override { return {}; }
  wxString selected_surface() override { return wxString(); }
  bool file_open() override { std::abort(); }
  bool file_close() override { std::abort(); }
  bool file_save() override { std::abort(); }
  void show_scripts_page() override { std::abort(); }
  bool may_close_open_data() override { std::abort(); }
  void open_progress_dialog() override { std::abort(); }
  bool move_progress_dialog(int) override { std::abort(); }
  void close_progress_dialog() override { std::abort(); }
  void yield() override {}
  script_window& window() override { return win; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static headless_session* session = new headless_session;
  (void)session;
  const char* bytes = reinterpret_cast<const char*>(data);
  text_host host;
  host.text = wxString::FromUTF8(bytes, size);
  if (host.text.empty() && size > 0) host.text = wxString(bytes, wxConvISO8859_1, size);
  {
    Script script(host);
    script.reset(true);
    const bool ok = script.parse();
    const bool error_logged = host.output.Find(">> ERROR:") != wxNOT_FOUND;
    if (ok != script.success || ok == error_logged) std::abort();
    if (ok && script.body.empty()) std::abort();
  }
  return 0;
}
