// What the Scripts page shows, free of its windows: the script in the editor
// (whole, and as the editor shows it), whether the user changed it since it
// was loaded or saved, the script's output, and whether a batch run is
// going. The page's procedures and handlers change it; its controls, made
// at once or later, only show it.
#pragma once

#include <cstddef>

#include <wx/string.h>

// The longest line the script editor shows whole.
constexpr size_t SCRIPT_EDITOR_LONGEST_LINE = 1000;

// The script as the editor shows it: a line longer than
// SCRIPT_EDITOR_LONGEST_LINE characters is cut there and ends in "\u2026".
// A text control lays out a line of megabytes slowly and with a lot of
// memory.
wxString script_editor_display(const wxString& text);

// The output box shows at most about twice SCRIPT_OUTPUT_SHOWN characters of
// the output: once it would hold more, it shows again only the output's last
// lines within SCRIPT_OUTPUT_SHOWN, after SCRIPT_OUTPUT_CUT_NOTE. A text
// control slows with every line it holds; Save and a batch run's log file
// keep the whole output.
constexpr size_t SCRIPT_OUTPUT_SHOWN = 256 * 1024;
extern const wchar_t* const SCRIPT_OUTPUT_CUT_NOTE;
// Where the shown part of output begins: 0 when it fits, else the start of
// the first line that begins within its last SCRIPT_OUTPUT_SHOWN characters
// (the start of its last line when that line alone is longer).
size_t script_output_shown_from(const wxString& output);

class scripts_page_model {
 public:
  // The script that Run parses and Save writes, whole.
  const wxString& script() const { return script_; }
  // What the editor shows: the script, or the script with long lines cut
  // short, which the editor then holds read-only so that no abridged text
  // is run or saved.
  const wxString& shown() const { return abridged_ ? shown_ : script_; }
  bool abridged() const { return abridged_; }
  // The user changed the script since it was put into the editor or saved.
  bool modified() const { return modified_; }
  const wxString& output() const { return output_; }
  bool in_batch() const { return in_batch_; }

  // Counted up each time the editor's text or the output is replaced (not
  // typed into or appended to), so that controls know to show it again.
  unsigned editor_revision() const { return editor_revision_; }
  unsigned output_revision() const { return output_revision_; }

  // A script put into the editor (loaded, or run in batch): not modified.
  void put_script(const wxString& text);
  // The user's own text in the editor.
  void edit(const wxString& text);
  // The script was saved to a file.
  void saved() { modified_ = false; }
  void append_output(const wxString& text) { output_ += text; }
  void clear_output();
  void set_in_batch(bool on) { in_batch_ = on; }

 private:
  wxString script_, shown_;
  bool abridged_ = false;
  bool modified_ = false;
  wxString output_;
  bool in_batch_ = false;
  unsigned editor_revision_ = 0, output_revision_ = 0;
};
