// Progress for loops that are usually quick: a dialog appears only when the
// loop has run for a quarter of a second and is still in its first quarter,
// and is then updated at most every tenth of a second.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <wx/string.h>

#include "data/data_io_ui.h"

class paced_progress {
 public:
  // Opens the dialog when it is first needed; milliseconds on a monotonic
  // clock (the steady clock when not given).
  using opener = std::function<std::unique_ptr<data_progress>()>;
  using clock = std::function<int64_t()>;

  paced_progress(int steps, opener open, clock now_ms = clock());
  // Step i of the loop, text the dialog's message for it; false once the
  // user cancelled.
  bool step(int i, const wxString& text);
  bool dialog_shown() const { return dialog_ != nullptr; }

  // A modal dialog with Cancel and times, titled title, through the data
  // user interface in force.
  static opener dialog(const wxString& title, int steps);

 private:
  int steps_;
  opener open_;
  clock now_;
  int64_t started_;
  std::unique_ptr<data_progress> dialog_;
};
