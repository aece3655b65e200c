/*
 * Keeps track of which dialogs the File menu commands talk to, and adapts a file name to a newly
 * chosen save filter. A single pointer holds the installed dialogs; while it is null, callers get
 * a fallback that declines each question and sends messages to the log. Scopes set the pointer and
 * restore its former value, so they must end in the reverse order of their creation.
 */
#include "data/file_menu_ui.h"

#include <algorithm>

#include <wx/arrstr.h>

#include "data/data_io_ui.h"

namespace {

// In force while nobody installed dialogs: nothing is chosen or confirmed.
class cancelling_file_menu_ui final : public file_menu_ui {
 public:
  bool choose_file(const file_dialog_request&, file_dialog_result&) override { return false; }
  bool choose_folder(const wxString&, const wxString&, wxString&) override { return false; }
  bool ask_ok_cancel(const wxString&, const wxString&) override { return false; }
  bool ask_text(const wxString&, const wxString&, const wxString&, wxString&) override {
    return false;
  }
  void show_message(const wxString& caption, const wxString& text) override {
    data_report(wxLOG_Warning, caption + ": " + text);
  }
};

cancelling_file_menu_ui fallback_menu_ui;
file_menu_ui* installed_menu_ui = nullptr;

}  // namespace

namespace {

// The extension of a plain "*.ext" pattern, with its dot; empty for any other.
wxString plain_pattern_extension(const wxString& pattern) {
  const wxString p = pattern.Strip(wxString::both);
  // "*." is too short to hold an extension, and "*.*" is rejected below because its "extension"
  // still has a wildcard.
  if (!p.StartsWith(L"*.") || p.length() < 3) return wxString();
  const wxString extension = p.Mid(1);
  if (extension.find_first_of(L"*?[]") != wxString::npos) return wxString();
  return extension;
}

}  // namespace

wxString name_for_filter(const wxString& name, const wxString& wildcard, int filter_index) {
  const wxArrayString parts = wxSplit(wildcard, '|', 0);
  // Patterns sit at the odd positions, so filter 1 has its pattern in part 3. The clamp only keeps
  // a negative index out of the unsigned cast; the next line refuses it.
  const size_t at = 2 * static_cast<size_t>(std::max(0, filter_index)) + 1;
  if (filter_index < 0 || at >= parts.size()) return name;
  const wxArrayString patterns = wxSplit(parts[at], ';', 0);
  const wxString to = patterns.empty() ? wxString() : plain_pattern_extension(patterns.front());
  if (to.empty()) return name;
  const wxString lower = name.Lower();
  size_t longest = 0;
  for (size_t k = 1; k < parts.size(); k += 2)
    for (const wxString& pattern : wxSplit(parts[k], ';', 0)) {
      const wxString from = plain_pattern_extension(pattern).Lower();
      // The name must be longer than the extension, so a bare ".ply" is not emptied. Taking the
      // longest match turns "x.nii.gz" into "x" plus the new extension, even where "*.gz" is
      // listed too.
      if (!from.empty() && lower.length() > from.length() && lower.EndsWith(from))
        longest = std::max(longest, from.length());
    }
  if (longest == 0) return name;
  return name.Left(name.length() - longest) + to;
}

file_menu_ui& current_file_menu_ui() { return installed_menu_ui ? *installed_menu_ui : fallback_menu_ui; }

bool file_menu_ui_installed() { return installed_menu_ui != nullptr; }

// Only the address is kept, so ui has to outlive the scope.
file_menu_ui_scope::file_menu_ui_scope(file_menu_ui& ui) : previous_(installed_menu_ui) {
  installed_menu_ui = &ui;
}
file_menu_ui_scope::~file_menu_ui_scope() { installed_menu_ui = previous_; }
