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
  show_whole();
}

work_progress_dialog::~work_progress_dialog() { uncover(); }

std::function<void(work_progress_dialog&)>& work_progress_dialog::step_observer() {
  static std::function<void(work_progress_dialog&)> observer;
  return observer;
}

void work_progress_dialog::OnPaint(wxPaintEvent& event) {
  wxPaintDC dc(this);
  if (paints_++ == 0) first_painted_size_ = GetSize();
  event.Skip();
}

// Turns the event loop until the dialog has been laid out and painted after
// its last change, a second at most (a dialog that is never drawn must not
// stop the work), then waits for the X server to have drawn it. A paint of
// an earlier layout (first shown, resized, its texts set by the first step)
// left parts of it blank until the next step, and drawing still queued in
// the program reaches the screen only when the work next yields.
void work_progress_dialog::show_whole() {
  const int before = paints_;
  Refresh();
  wxStopWatch waited;
  while (paints_ == before && IsShown() && waited.Time() < 1000) {
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    if (!loop) return;
    loop->YieldFor(wxEVT_CATEGORY_UI);
    if (paints_ == before) wxMilliSleep(2);
  }
  wxWindow::Update();
}

// Takes the dialog off the screen and has the window under it drawn again
// while the views are still held (they draw nothing, so this is quick):
// otherwise what lay under the dialog kept its picture until every view had
// drawn, seconds on a slow machine.
void work_progress_dialog::uncover() {
  wxWindow* under = GetParent() ? wxGetTopLevelParent(GetParent()) : nullptr;
  if (!IsShown()) return;
  Hide();
  wxEventLoopBase* loop = wxEventLoopBase::GetActive();
  if (!under || !loop) return;
  // Waits for the X server to have taken the dialog away, takes the
  // exposures it reports, and draws them.
  for (int round = 0; round < 2; ++round) {
    under->Update();
    loop->YieldFor(wxEVT_CATEGORY_UI);
  }
  under->Update();
}

void work_progress_dialog::after_step() {
  if (steps_++ == 0)
    show_whole();
  else
    wxWindow::Update();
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
