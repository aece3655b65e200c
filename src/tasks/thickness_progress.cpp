/*
 * Drives a cancellable dialog that exists from open until close, handing the dialog's own answer
 * back to the mapping at each update.
 */
#include "tasks/thickness_progress.h"

#include <algorithm>

#include "data/script_stop.h"
#include "views/work_progress_dialog.h"

thickness_progress_dialog::thickness_progress_dialog(wxWindow* parent) : parent_(parent) {}

// Defined here because unique_ptr needs the complete dialog type to delete it.
thickness_progress_dialog::~thickness_progress_dialog() = default;

void thickness_progress_dialog::open(const wxString& title, const wxString& message, int range) {
  // Destroys an earlier dialog before the next is built; the assignment alone would build first.
  dialog_.reset();
  dialog_ = std::make_unique<work_progress_dialog>(
      title, message, std::max(range, 1), parent_,
      wxPD_CAN_ABORT | wxPD_ELAPSED_TIME | wxPD_ESTIMATED_TIME | wxPD_REMAINING_TIME |
          wxPD_AUTO_HIDE | wxPD_APP_MODAL);
}

bool thickness_progress_dialog::update(int value, const wxString& message) {
  hold_batch_for_test("mapping");
  // Without a dialog the mapping is told to go on. The value is capped at the dialog's range.
  return !dialog_ || dialog_->Update(std::min(value, dialog_->GetRange()), message);
}

void thickness_progress_dialog::close() { dialog_.reset(); }
