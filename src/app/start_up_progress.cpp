#include "app/start_up_progress.h"

#include <utility>

#include <wx/progdlg.h>

start_up_progress::start_up_progress(long delay_ms, std::function<long()> elapsed_ms)
    : delay_ms_(delay_ms), elapsed_ms_(std::move(elapsed_ms)) {}

// Deleted at once: the dialog runs an event loop of its own in each update,
// which must not outlive the start.
start_up_progress::~start_up_progress() { delete dialog_; }

void start_up_progress::step(int value, const wxString& message) {
  if (!dialog_) {
    // Nothing to show once the start is over, nor while it is quick.
    if (value >= 100 || elapsed_ms_() < delay_ms_) return;
    dialog_ = new wxProgressDialog(L"Initialising Norvelith", message, 100, nullptr,
                                   wxPD_APP_MODAL | wxPD_AUTO_HIDE | wxSTAY_ON_TOP);
    if (dialog_->IsIconized()) dialog_->Iconize(false);
  }
  dialog_->Update(value, message);
  dialog_->Raise();
}

void start_up_progress::last_step(int value, const wxString& message) {
  if (dialog_) step(value, message);
}
