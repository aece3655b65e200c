// The progress dialog of the start, opened only when the start is slow: a
// start that is over sooner shows the main window alone, without a dialog
// built, shown and painted before it.
#pragma once

#include <functional>

#include <wx/string.h>

class wxProgressDialog;

class start_up_progress {
 public:
  // Opens the dialog at the first step taken once elapsed_ms() (milliseconds
  // since the program began) has reached delay_ms.
  start_up_progress(long delay_ms, std::function<long()> elapsed_ms);
  ~start_up_progress();
  start_up_progress(const start_up_progress&) = delete;
  start_up_progress& operator=(const start_up_progress&) = delete;

  // The start reached value (of 100) with message; the open dialog shows
  // them and hides itself at 100.
  void step(int value, const wxString& message);
  // The step just before the main window shows: an open dialog shows it,
  // but none is opened, as it would only flash up in front of the window
  // (and, built, shown and painted, slow a start that is already slow).
  void last_step(int value, const wxString& message);
  // The dialog, or null while it has not been opened.
  wxProgressDialog* dialog() const { return dialog_; }

  // How long a start may take before its progress is shown.
  static constexpr long kDelayMs = 500;

 private:
  long delay_ms_;
  std::function<long()> elapsed_ms_;
  wxProgressDialog* dialog_ = nullptr;
};
