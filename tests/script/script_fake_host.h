// A stand-in for the program around a script: the editor text, the output
// lines, a folder tree held in memory and a record of every handler call.
#pragma once

#include <wx/filefn.h>

#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "registry/printable_text.h"
#include "registry/resource_table.h"
#include "script/script.h"
#include "tools/headless_session.h"

// A stand-in main window: choices and enabled states set by the test, and a
// record of every handler, key, wheel and save that a tag sends.
struct fake_window : script_window {
  // The position of a text in its list is the index that find_item returns and that selected
  // holds.
  std::map<script_control, std::vector<wxString>> items;
  // A control without an entry has no selection, which selection() reports as -1.
  std::map<script_control, int> selected;
  std::set<script_control> disabled;
  std::set<int> active_planes;
  // Handlers, keys, wheels, saves and 3D calls share this one list, so a test can check their
  // order across kinds.
  std::vector<std::string> sent;
  std::vector<wxString> saved;
  bool save_ok = true;
  bool orient_ok = true;
  int width = 300, height = 200;
  // Runs after the call is in sent, so a callback that reads sent finds its own handler there.
  std::function<void(script_handler)> on_handler;

  bool control_enabled(script_control c) override { return !disabled.count(c); }
  // Compares whole texts without regard to case and returns the first match: with "Ball" and
  // "ball" listed, "BALL" gives 0. A control the test never filled gets an empty list from
  // items[c] and so gives -1.
  int find_item(script_control c, const wxString& text) override {
    const auto& list = items[c];
    for (size_t k = 0; k < list.size(); ++k)
      if (list[k].IsSameAs(text, false)) return int(k);
    return -1;
  }
  void select_item(script_control c, int p) override { selected[c] = p; }
  // The count check matters: selected[c] alone would insert 0 for an unset control and report its
  // first choice as selected.
  int selection(script_control c) override { return selected.count(c) ? selected[c] : -1; }
  void run_handler(script_handler h, int id, int value) override {
    // Enumerators are written as integers, so expected texts depend on the enum's values: handler
    // 3 with id 7 and value 0 gives "handler 3 7 0".
    sent.push_back("handler " + std::to_string(int(h)) + " " + std::to_string(id) + " " + std::to_string(value));
    if (on_handler) on_handler(h);
  }
  bool plane_active(int plane) override { return active_planes.count(plane) > 0; }
  void send_key(script_key_target t, int code, bool shift, bool control) override {
    sent.push_back("key " + std::to_string(int(t)) + " " + std::to_string(code) + (shift ? " shift" : "") +
                   (control ? " control" : ""));
  }
  void send_wheel(script_view v, int rotation, int x, int y) override {
    sent.push_back("wheel " + std::to_string(int(v)) + " " + std::to_string(rotation) + " " + std::to_string(x) +
                   " " + std::to_string(y));
  }
  void view_size(script_view, int& w, int& h) override {
    w = width;
    h = height;
  }
  bool save_view(script_view v, const wxString& path, wxString& why) override {
    // The attempt and its path are recorded even when save_ok is false, and no image file is
    // written.
    sent.push_back("save " + std::to_string(int(v)));
    saved.push_back(path);
    if (!save_ok) why = "no pixels";
    return save_ok;
  }
  bool orient_3d(double front[3], double right[3]) override {
    char text[200];
    // The text puts right before front, the reverse of the parameters: front (0, 1, 0) with right
    // (1, 0, 0) gives "orient 1 0 0 0 1 0".
    std::snprintf(text, sizeof text, "orient %g %g %g %g %g %g", right[0], right[1], right[2], front[0], front[1],
                  front[2]);
    sent.push_back(text);
    return orient_ok;
  }
  void locate_3d(const double p[3]) override {
    char text[120];
    std::snprintf(text, sizeof text, "locate %g %g %g", p[0], p[1], p[2]);
    sent.push_back(text);
  }
  void scroll_3d(double x, double y) override {
    char text[120];
    std::snprintf(text, sizeof text, "scroll %g %g", x, y);
    sent.push_back(text);
  }
};

// file_open and file_save exchange paths through resource_table, so the registry must exist before
// either is called.
struct fake_host : script_host {
  fake_window win;
  wxString text;
  wxString output;
  std::vector<wxString> dirs;                                 // existing folders
  std::vector<std::pair<wxString, wxString>> tree;            // folder, full path in listing order
  std::vector<wxString> objects, surfaces;
  wxString selected;
  std::vector<std::string> calls;
  // Called without a check for empty, unlike the on_ callbacks, so a test must replace it with
  // something callable.
  std::function<bool(const wxString&)> open_ok = [](const wxString&) { return true; };
  std::function<void()> on_close;
  std::function<void(const wxString&)> on_open;  // before the open's outcome
  wxString unsaved;                              // what a close would drop unsaved
  std::function<void()> on_save;
  bool unsaved_refused = false;
  int progress_opened = 0;
  std::vector<int> positions;

  wxString script_text() override { return text; }
  void append_output(const wxString& t) override { output += t; }
  // Folders on the real disk count as well as those in dirs, which must match character for
  // character.
  bool directory_exists(const wxString& d) override {
    if (wxDirExists(d)) return true;
    for (const auto& x : dirs)
      if (x == d) return true;
    return false;
  }
  // Results keep the order of tree. The added "/" stops "/data" from matching "/data2/a.hm", but a
  // file in a subfolder of dir matches too. The filter sees only the name after the last slash.
  std::vector<wxString> list_files(const wxString& dir, const wxString& filter) override {
    std::vector<wxString> out;
    for (const auto& [d, path] : tree)
      if (path.StartsWith(dir + "/") && wxMatchWild(filter, path.AfterLast('/'), false)) out.push_back(path);
    return out;
  }
  std::vector<wxString> object_names() override { return objects; }
  std::vector<wxString> surface_names() override { return surfaces; }
  wxString selected_surface() override { return selected; }
  // The path arrives in RES_SCRIPT_FUNC_ARG. The call is recorded first, then on_open runs, then
  // open_ok decides. RES_ASCII_FILENAME changes only on success, so a refused open leaves the
  // previous name for file_save to record.
  bool file_open() override {
    const wxString path = resource_table->RES_SCRIPT_FUNC_ARG->read();
    calls.push_back("open " + path.ToStdString());
    if (on_open) on_open(path);
    if (!open_ok(path)) {
      resource_table->RES_SCRIPT_WRITE_MESSAGE->write("ERROR Failed to open hm file. " + printable_text(path));
      return false;
    }
    resource_table->RES_ASCII_FILENAME->write(wxFileName(path));
    return true;
  }
  bool file_close() override {
    calls.push_back("close");
    if (on_close) on_close();
    return true;
  }
  bool file_save() override {
    calls.push_back("save " + resource_table->RES_ASCII_FILENAME->read().GetFullPath().ToStdString());
    if (on_save) on_save();
    return true;
  }
  void show_scripts_page() override {}
  bool may_close_open_data() override { return !unsaved_refused; }
  wxString unsaved_changes() override { return unsaved; }
  void open_progress_dialog() override { ++progress_opened; }
  bool move_progress_dialog(int p) override {
    positions.push_back(p);
    return true;
  }
  void close_progress_dialog() override {}
  void yield() override {}
  script_window& window() override { return win; }

  // The output lines, without the ">> " marks' surrounding line feeds.
  std::vector<std::string> lines() const {
    // A line counts once its line feed has arrived: "a\n\nb" gives "a" and an empty line, and "b"
    // is left out.
    std::vector<std::string> out;
    std::string s = output.ToStdString(), cur;
    for (char c : s) {
      if (c == '\n') {
        out.push_back(cur);
        cur.clear();
      } else {
        cur += c;
      }
    }
    return out;
  }
  // Needs the whole line, including any ">> " mark, and not just a part of it.
  bool has_line(const std::string& l) const {
    for (const auto& x : lines())
      if (x == l) return true;
    return false;
  }
};

// A session with the resource registry and one Script over a fake host.
struct script_fixture {
  // Members are built in this order and destroyed in reverse, so the registry outlives the host
  // and the script, and the host exists when Script receives it.
  headless_session session;
  fake_host host;
  std::unique_ptr<Script> script = std::make_unique<Script>(host);
  // Destroys the script while host and session are still whole, whatever the order of the members.
  ~script_fixture() { script.reset(); }
};
