/*
 * Tells a loop at each step whether to go on, using one timestamp that first measures the wait for
 * a dialog and later the gap between updates.
 */
#include "tasks/paced_progress.h"

#include <utility>

#include "data/script_stop.h"
#include "data/steady_ms.h"

// started_ calls now_, so now_ must stay declared before it.
paced_progress::paced_progress(int steps, opener open, clock now_ms)
    : steps_(steps), open_(std::move(open)), now_(now_ms ? std::move(now_ms) : clock(steady_ms)),
      started_(now_()) {}

bool paced_progress::step(int i, const wxString& text) {
  // A stop signal to the batch run stops the loop as Cancel does.
  if (script_interrupt_signal() != 0) return false;
  const int64_t elapsed = now_() - started_;
  if (!dialog_) {
    // With 3 steps, steps_ / 4 is 0 and no dialog ever opens.
    if (elapsed <= 250 || i >= steps_ / 4 || !open_) return true;
    dialog_ = open_();
    if (!dialog_) return true;
  } else if (elapsed <= 100) {
    return true;
  }
  dialog_->update(i, text);
  started_ = now_();
  return !dialog_->cancelled();
}

paced_progress::opener paced_progress::dialog(const wxString& title, int steps) {
  return [title, steps]() {
    return current_data_ui().start_progress(
        title, wxString(), steps,
        data_io_ui::PROGRESS_MODAL | data_io_ui::PROGRESS_TIMES | data_io_ui::PROGRESS_CANCEL);
  };
}
