#include "views/work_progress_dialog.h"

#include <cstdint>
#include <memory>

#include <wx/dcclient.h>
#include <wx/evtloop.h>
#include <wx/stopwatch.h>
#include <wx/utils.h>

#include "data/script_stop.h"
#include "views/toolkit_calls.h"
#include "views/x_server.h"

namespace {

// Turns the event loop until the toolkit has laid out and painted the
// top-level window once more (a second at most), then waits for the X
// server to have drawn it.
void await_toolkit_frame(wxWindow& top) {
  static void* (*widget_window)(void*) = nullptr;
  static void* (*frame_clock)(void*) = nullptr;
  static int64_t (*frame_counter)(void*) = nullptr;
  static void (*request_phase)(void*, int) = nullptr;
  static const bool resolved = [] {
    resolve_toolkit_call(widget_window, "gtk_widget_get_window");
    resolve_toolkit_call(frame_clock, "gdk_window_get_frame_clock");
    resolve_toolkit_call(frame_counter, "gdk_frame_clock_get_frame_counter");
    resolve_toolkit_call(request_phase, "gdk_frame_clock_request_phase");
    return widget_window && frame_clock && frame_counter && request_phase;
  }();
  if (!resolved || !top.GetHandle()) return;
  void* gdk_window = widget_window(top.GetHandle());
  void* clock = gdk_window ? frame_clock(gdk_window) : nullptr;
  if (!clock) return;
  // Outside a running event loop (a test driving the window) one is made
  // for the wait, as the dialog makes one.
  std::unique_ptr<wxEventLoop> own;
  std::unique_ptr<wxEventLoopActivator> activated;
  if (!wxEventLoopBase::GetActive()) {
    own = std::make_unique<wxEventLoop>();
    activated = std::make_unique<wxEventLoopActivator>(own.get());
  }
  wxEventLoopBase* loop = wxEventLoopBase::GetActive();
  const int64_t before = frame_counter(clock);
  constexpr int paint_phase = 1 << 4;  // GDK_FRAME_CLOCK_PHASE_PAINT
  request_phase(clock, paint_phase);
  wxStopWatch waited;
  while (frame_counter(clock) == before && waited.Time() < 1000) {
    loop->YieldFor(wxEVT_CATEGORY_UI);
    if (frame_counter(clock) == before) wxMilliSleep(1);
  }
  x_sync();
}

// Keeps the toolkit from painting a top-level window for a scope; what it
// was asked to paint meanwhile is painted after.
class toolkit_paints_held {
 public:
  explicit toolkit_paints_held(wxWindow* top) {
    static void* (*widget_window)(void*) = nullptr;
    static const bool resolved = [] {
      resolve_toolkit_call(widget_window, "gtk_widget_get_window");
      resolve_toolkit_call(freeze_, "gdk_window_freeze_updates");
      resolve_toolkit_call(thaw_, "gdk_window_thaw_updates");
      return widget_window && freeze_ && thaw_;
    }();
    if (resolved && top && top->GetHandle()) window_ = widget_window(top->GetHandle());
    if (window_) freeze_(window_);
  }
  ~toolkit_paints_held() {
    if (window_) thaw_(window_);
  }
  toolkit_paints_held(const toolkit_paints_held&) = delete;
  toolkit_paints_held& operator=(const toolkit_paints_held&) = delete;

 private:
  static inline void (*freeze_)(void*) = nullptr;
  static inline void (*thaw_)(void*) = nullptr;
  void* window_ = nullptr;
};

}  // namespace

progress_windows_disabled::progress_windows_disabled(wxWindow* parent, int style) {
  wxWindow* under = parent ? wxGetTopLevelParent(parent) : nullptr;
  if (style & wxPD_APP_MODAL) {
    all_ = std::make_unique<wxWindowDisabler>();
  } else if (under && under->IsEnabled()) {
    top_ = under;
    top_->Disable();
  }
  if (under && under->IsShownOnScreen()) await_toolkit_frame(*under);
}

progress_windows_disabled::~progress_windows_disabled() {
  if (top_) top_->Enable();
}

work_progress_dialog::work_progress_dialog(const wxString& title, const wxString& message, int maximum,
                                           wxWindow* parent, int style, int width)
    : progress_windows_disabled(parent, style), width_(width) {
  Bind(wxEVT_PAINT, &work_progress_dialog::OnPaint, this);
  // Created here, not by the base's constructor, so that the Show() it
  // calls is this class's.
  Create(title, message, maximum, parent, style);
  show_whole();
  if (screen_observer()) screen_observer()(*this, true);
}

work_progress_dialog::~work_progress_dialog() {
  const bool shown = IsShown();
  uncover();
  if (shown && screen_observer()) screen_observer()(*this, false);
}

std::function<void(work_progress_dialog&)>& work_progress_dialog::step_observer() {
  static std::function<void(work_progress_dialog&)> observer;
  return observer;
}

std::function<void(work_progress_dialog&, bool)>& work_progress_dialog::screen_observer() {
  static std::function<void(work_progress_dialog&, bool)> observer;
  return observer;
}

bool work_progress_dialog::Show(bool show) {
  if (show && width_ > 0 && !IsShown()) {
    SetSize(wxSize(width_, -1));
    Layout();
    width_ = -1;
  }
  return wxGenericProgressDialog::Show(show);
}

void work_progress_dialog::OnPaint(wxPaintEvent& event) {
  wxPaintDC dc(this);
  if (paints_++ == 0) first_painted_size_ = GetSize();
  event.Skip();
}

// Turns the event loop until the X server shows the dialog, then until it
// has been laid out and painted after its last change, a second each at
// most (a dialog that is never shown or drawn must not stop the work), then
// waits for the X server to have drawn it. A window manager maps a dialog
// only once it has framed it: what was painted before never reached the
// screen, and the dialog stood there blank until the work next yielded. A
// paint of an earlier layout (first shown, resized, its texts set by the
// first step) left parts of it blank until the next step, and drawing still
// queued in the program reaches the screen only when the work next yields.
void work_progress_dialog::show_whole() {
  wxEventLoopBase* loop = wxEventLoopBase::GetActive();
  if (!loop) return;
  const unsigned long window = x_window_of(*this);
  // The window under the dialog goes on with the theme's transitions to its
  // disabled look; painted meanwhile, they would put off the dialog's first
  // paint, which the X server shows unpainted from when it is mapped.
  toolkit_paints_held under(GetParent() ? wxGetTopLevelParent(GetParent()) : nullptr);
  wxStopWatch waited;
  while (window && IsShown() && !x_window_viewable(window) && waited.Time() < 1000) {
    loop->YieldFor(wxEVT_CATEGORY_UI);
    wxMilliSleep(2);
  }
  const int before = paints_;
  Refresh();
  waited.Start();
  while (paints_ == before && IsShown() && waited.Time() < 1000) {
    loop->YieldFor(wxEVT_CATEGORY_UI);
    if (paints_ == before) wxMilliSleep(2);
  }
  wxWindow::Update();
  x_sync();
}

// Takes the dialog off the screen and has the window under it drawn again
// while the views are still held (they only put their last pictures back,
// so this is quick): otherwise what lay under the dialog kept its picture,
// or showed grey blocks over the views, until every view had drawn, seconds
// on a slow machine.
void work_progress_dialog::uncover() {
  wxWindow* under = GetParent() ? wxGetTopLevelParent(GetParent()) : nullptr;
  if (!IsShown()) return;
  // A window manager's frame around the dialog goes when the manager has
  // seen the dialog go; only then does the window under it learn what to
  // draw again.
  const unsigned long frame = x_top_ancestor(x_window_of(*this));
  Hide();
  wxEventLoopBase* loop = wxEventLoopBase::GetActive();
  if (!under || !loop) return;
  wxStopWatch waited;
  while (frame && x_window_viewable(frame) && waited.Time() < 1000) {
    loop->YieldFor(wxEVT_CATEGORY_UI);
    wxMilliSleep(2);
  }
  // Takes the exposures the X server reports, draws them, and waits for
  // the server to have drawn them.
  for (int round = 0; round < 2; ++round) {
    under->Update();
    loop->YieldFor(wxEVT_CATEGORY_UI);
  }
  under->Update();
  x_sync();
}

void work_progress_dialog::after_step() {
  if (steps_++ == 0)
    show_whole();
  else
    wxWindow::Update();
  if (step_observer()) step_observer()(*this);
}

bool work_progress_dialog::Update(int value, const wxString& message, bool* skip) {
  const bool go_on = wxGenericProgressDialog::Update(value, message, skip);
  after_step();
  // A stop signal to a batch run stops the work as its Cancel would.
  return go_on && script_interrupt_signal() == 0;
}

bool work_progress_dialog::Pulse(const wxString& message, bool* skip) {
  const bool go_on = wxGenericProgressDialog::Pulse(message, skip);
  after_step();
  return go_on && script_interrupt_signal() == 0;
}
