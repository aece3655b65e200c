#include "script/scripts_page_model.h"

wxString script_editor_display(const wxString& text) {
  wxString shown;
  size_t start = 0;
  while (start <= text.length()) {
    size_t end = text.find(L'\n', start);
    if (end == wxString::npos) end = text.length();
    if (end - start > SCRIPT_EDITOR_LONGEST_LINE) {
      shown.append(text, start, SCRIPT_EDITOR_LONGEST_LINE);
      shown += L"\u2026";
    } else {
      shown.append(text, start, end - start);
    }
    if (end < text.length()) shown += L'\n';
    start = end + 1;
  }
  return shown;
}

const wchar_t* const SCRIPT_OUTPUT_CUT_NOTE =
    L"(Earlier lines are not shown here; Save keeps the whole output.)\n";

size_t script_output_shown_from(const wxString& output) {
  const size_t length = output.length();
  if (length <= SCRIPT_OUTPUT_SHOWN) return 0;
  // The last line ends at end, before a final newline.
  const size_t end = output[length - 1] == L'\n' ? length - 1 : length;
  const size_t after = output.find(L'\n', length - SCRIPT_OUTPUT_SHOWN - 1);
  if (after != wxString::npos && after + 1 < end) return after + 1;
  // The last line alone is longer than the bound: it is shown whole.
  const size_t before = end == 0 ? wxString::npos : output.rfind(L'\n', end - 1);
  return before == wxString::npos ? 0 : before + 1;
}

void scripts_page_model::put_script(const wxString& text) {
  wxString shown = script_editor_display(text);
  abridged_ = shown != text;
  script_ = text;
  // Swapped, not assigned: a script may be megabytes long.
  if (abridged_)
    shown_.swap(shown);
  else
    shown_.clear();
  modified_ = false;
  ++editor_revision_;
}

void scripts_page_model::edit(const wxString& text) {
  script_ = text;
  modified_ = true;
  // An abridged script is read-only in the editor; text set there anyway
  // replaces it, and the editor is shown again to take edits.
  if (abridged_) {
    abridged_ = false;
    shown_.clear();
    ++editor_revision_;
  }
}

void scripts_page_model::clear_output() {
  output_.clear();
  ++output_revision_;
}
