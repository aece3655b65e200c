#include "views/work_progress_dialog.h"

#include <wx/dcclient.h>
#include <wx/evtloop.h>
#include <wx/stopwatch.h>
#include <wx/utils.h>

work_progress_dialog::work_progress_dialog(const wxString& title, const wxString& message, int maximum,
                                           wxWindow* parent, int style, int width)
    : wxProgressDialog(title, message, maximum, parent, style) {
  Bind(wxEVT_PAINT, &work_progress_dialog::OnPaint, this);
  if (width > 0) {
    SetSize(wxSize(width, -1));
    Layout();
  }
  await_first_paint();
}

std::function<void(work_progress_dialog&)>& work_progress_dialog::step_observer() {
  static std::function<void(work_progress_dialog&)> observer;
  return observer;
}

void work_progress_dialog::OnPaint(wxPaintEvent& event) {
  wxPaintDC dc(this);
  if (paints_++ == 0) first_painted_size_ = GetSize();
  event.Skip();
}

// Turns the event loop for the toolkit's drawing until the dialog has been
// painted, a second at most (a dialog that is never drawn must not stop the
// work).
void work_progress_dialog::await_first_paint() {
  wxStopWatch waited;
  while (paints_ == 0 && IsShown() && waited.Time() < 1000) {
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    if (!loop) return;
    loop->YieldFor(wxEVT_CATEGORY_UI);
    if (paints_ == 0) wxMilliSleep(2);
  }
}

void work_progress_dialog::after_step() {
  await_first_paint();
  if (step_observer()) step_observer()(*this);
}

bool work_progress_dialog::Update(int value, const wxString& message, bool* skip) {
  const bool go_on = wxProgressDialog::Update(value, message, skip);
  after_step();
  return go_on;
}

bool work_progress_dialog::Pulse(const wxString& message, bool* skip) {
  const bool go_on = wxProgressDialog::Pulse(message, skip);
  after_step();
  return go_on;
}
