/*
 * Routes progress, questions and messages from data-file code to the interface installed at the
 * moment, or to a fallback that shows no progress, answers No and logs messages. The scope objects
 * replace this file-wide state and put the former value back when they end, so they must end in
 * reverse order of creation. Work started inside a script run gets a wrapper that opens the real
 * display through the same interface only after a wait. Nothing here locks the shared state.
 */
#include "data/data_io_ui.h"

#include <chrono>
#include <cstdio>
#include <utility>

#include "data/objects.h"
#include "data/script_stop.h"
#include "data/steady_ms.h"
#include "registry/resource_table.h"

namespace {

// Log-only interface, in force while nobody installed another.
class log_data_io_ui final : public data_io_ui {
 public:
  std::unique_ptr<data_progress> start_progress(const wxString&, const wxString&, int,
                                                unsigned) override {
    return std::make_unique<null_progress>();
  }
  bool ask_yes_no(const wxString&, const wxString&) override { return false; }
};

log_data_io_ui fallback_ui;
data_io_ui* installed_ui = nullptr;
data_set_pages* installed_pages = nullptr;
bool unattended_run = false;
std::function<void(const wxString&)> unattended_note;

const char* level_word(wxLogLevel level) {
  switch (level) {
    case wxLOG_FatalError:
    case wxLOG_Error:
      return "error";
    case wxLOG_Warning:
      return "warning";
    default:
      return "note";
  }
}

}  // namespace

void data_io_ui::message(wxLogLevel level, const wxString& text) {
  wxLogGeneric(level, "%s", text);
}

std::unique_ptr<data_progress> console_data_io_ui::start_progress(const wxString&, const wxString&,
                                                                  int, unsigned) {
  return std::make_unique<null_progress>();
}

void script_window_wait::restart() { started_ = clock()(); }

// The limit itself counts as over: a wait started at 1000 ms ends at 1500 ms.
bool script_window_wait::over() const { return clock()() - started_ >= kScriptWorkProgressAfterMs; }

// Returns a reference so that a test can assign another clock. The static is set up on the first
// call, so a wait built early in start-up finds it ready.
std::function<int64_t()>& script_window_wait::clock() {
  static std::function<int64_t()> now = steady_ms;
  return now;
}

deferred_progress::deferred_progress(data_io_ui& ui, const wxString& caption, const wxString& message,
                                     int range, unsigned style)
    : ui_(ui), caption_(caption), message_(message), range_(range), style_(style) {}

bool deferred_progress::open() {
  if (shown_) return true;
  if (!wait_.over()) return false;
  // When the interface returns null, shown_ stays empty and the next update or pulse tries again.
  shown_ = ui_.start_progress(caption_, message_, range_, style_);
  return shown_ != nullptr;
}

bool deferred_progress::cancelled() const {
  return script_interrupt_signal() != 0 || (shown_ && shown_->cancelled());
}

void deferred_progress::update(int value, const wxString& message) {
  // Stored before open(), which passes message_ to the display; a later pulse that opens it then
  // shows the newest text.
  message_ = message;
  if (open()) shown_->update(value, message);
}

void deferred_progress::pulse() {
  if (open()) shown_->pulse();
}

std::unique_ptr<data_progress> start_work_progress(const wxString& caption, const wxString& message,
                                                   int range, unsigned style) {
  data_io_ui& ui = current_data_ui();
  // Without a resource table the work counts as being outside a script run, and the display starts
  // at once.
  if (resource_table && resource_table->RES_IN_SCRIPT->read())
    return std::make_unique<deferred_progress>(ui, caption, message, range, style);
  return ui.start_progress(caption, message, range, style);
}

bool console_data_io_ui::ask_yes_no(const wxString& caption, const wxString& question) {
  message(wxLOG_Message, caption + ": " + question + "\nAnswered No.");
  return false;
}

void console_data_io_ui::message(wxLogLevel level, const wxString& text) {
  wxString t = text;
  while (t.EndsWith("\n")) t.RemoveLast();
  std::fprintf(stderr, "%s: %s\n", level_word(level), t.utf8_str().data());
}

data_io_ui& current_data_ui() { return installed_ui ? *installed_ui : fallback_ui; }

// The initialiser saves the old pointer before the body replaces it. Only the address of ui is
// kept, so ui must outlive the scope.
data_ui_scope::data_ui_scope(data_io_ui& ui) : previous_(installed_ui) { installed_ui = &ui; }
data_ui_scope::~data_ui_scope() { installed_ui = previous_; }

void data_report(wxLogLevel level, const wxString& text) { current_data_ui().message(level, text); }

// The old note is moved out before the new one goes in, which lets scopes nest: the inner one
// hears the questions while it lives, and the outer one takes over again afterwards.
unattended_scope::unattended_scope(std::function<void(const wxString&)> note)
    : previous_(std::move(unattended_note)), was_unattended_(unattended_run) {
  unattended_note = std::move(note);
  unattended_run = true;
}

unattended_scope::~unattended_scope() {
  unattended_note = std::move(previous_);
  unattended_run = was_unattended_;
}

bool unattended() { return unattended_run; }

void note_unasked_answer(const wxString& caption, const wxString& question, const wxString& answer) {
  wxString text = question;
  // Line feeds become blanks so that each question takes one line of the log. Caption "Save",
  // question "Replace\nit?" and answer "No" give "Save: Replace it? [answered No]".
  text.Replace("\n", " ");
  text.Trim();
  const wxString line = (caption.empty() ? wxString() : caption + ": ") + text + " [answered " + answer + "]";
  std::fprintf(stderr, "%s\n", line.utf8_str().data());
  if (unattended_run && unattended_note) unattended_note("Nobody to ask in a batch run: " + line);
}

void set_data_set_pages(data_set_pages* pages) { installed_pages = pages; }
data_set_pages* current_data_set_pages() { return installed_pages; }

// The caller's array must hold NUM_VOLUME_ROWS rows; null is ignored. Each row is first replaced
// by a fresh object, so no earlier setting survives.
void set_default_volume_rows(volume_object* rows) {
  if (!rows) return;
  for (int n = 0; n < NUM_VOLUME_ROWS; ++n) rows[n] = volume_object();
  rows[0].enabled = 1;
  rows[1].enabled = 1;
  rows[1].colour = rgba_colour_t(255, 255, 255, 255);
  rows[1].opacity = 255;
  rows[1].data_value = 255;
}
