#include "views/work_progress_dialog.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include <wx/dcclient.h>
#include <wx/evtloop.h>
#include <wx/glcanvas.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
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
  const toolkit_calls& tk = toolkit();
  if (!toolkit_has(tk.gdk_window_get_frame_clock, tk.gdk_frame_clock_get_frame_counter,
                   tk.gdk_frame_clock_request_phase))
    return;
  void* gdk_window = toolkit_gdk_window(top.GetHandle());
  void* clock = gdk_window ? tk.gdk_window_get_frame_clock(gdk_window) : nullptr;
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
  const auto counter = [&] { return tk.gdk_frame_clock_get_frame_counter(clock); };
  const int64_t before = counter();
  constexpr int paint_phase = 1 << 4;  // GDK_FRAME_CLOCK_PHASE_PAINT
  tk.gdk_frame_clock_request_phase(clock, paint_phase);
  wxStopWatch waited;
  while (counter() == before && waited.Time() < 1000) {
    loop->YieldFor(wxEVT_CATEGORY_UI);
    if (counter() == before) wxMilliSleep(1);
  }
  x_sync();
}

// Keeps the toolkit from painting a top-level window for a scope; what it
// was asked to paint meanwhile is painted after.
class toolkit_paints_held {
 public:
  explicit toolkit_paints_held(wxWindow* top) {
    const toolkit_calls& tk = toolkit();
    if (top && toolkit_has(tk.gdk_window_freeze_updates, tk.gdk_window_thaw_updates))
      window_ = toolkit_gdk_window(top->GetHandle());
    if (window_) tk.gdk_window_freeze_updates(window_);
  }
  ~toolkit_paints_held() {
    if (window_) toolkit().gdk_window_thaw_updates(window_);
  }
  toolkit_paints_held(const toolkit_paints_held&) = delete;
  toolkit_paints_held& operator=(const toolkit_paints_held&) = delete;

 private:
  void* window_ = nullptr;
};

}  // namespace

progress_windows_disabled::progress_windows_disabled(wxWindow* parent, int style)
    : under_(parent ? wxGetTopLevelParent(parent) : nullptr), style_(style) {}

void progress_windows_disabled::engage(wxWindow* dialog) {
  if (all_ || top_) return;
  if (style_ & wxPD_APP_MODAL) {
    all_ = std::make_unique<wxWindowDisabler>(dialog);
  } else if (under_ && under_->IsEnabled()) {
    top_ = under_;
    top_->Disable();
  }
}

progress_windows_disabled::~progress_windows_disabled() { release(); }

void progress_windows_disabled::release() {
  all_.reset();
  if (top_) top_->Enable();
  top_ = nullptr;
}

work_progress_dialog::work_progress_dialog(const wxString& title, const wxString& message, int maximum,
                                           wxWindow* parent, int style, int width)
    : progress_windows_disabled(parent, style),
      over_(parent ? wxGetTopLevelParent(parent) : nullptr),
      width_(width) {
  Bind(wxEVT_PAINT, &work_progress_dialog::OnPaint, this);
  Bind(wxEVT_SIZE, &work_progress_dialog::OnSize, this);
  // Created here, not by the base's constructor, so that the Show() it
  // calls is this class's.
  // Made without the toolkit's own disabling, which comes before the dialog
  // is shown (its owner is still the application's window): the window
  // under it then stood greyed before the dialog came, or took the time of
  // the dialog's first paint with its restyle. It is disabled here once the
  // dialog is on the screen whole (no input is taken meanwhile).
  Create(title, message, maximum, nullptr, style & ~wxPD_APP_MODAL);
  // Where Show() put it, on the X server before it is mapped: the toolkit
  // sends a top-level window's place only with its first configuration,
  // and a dialog resized for its width then reached a window manager at the
  // screen's top left, which the manager kept.
  if (over_ && IsShown()) x_move_unmapped(x_window_of(*this), GetPosition().x, GetPosition().y);
  show_whole();
  engage(this);
  // The window under it takes its disabled look at the toolkit's next
  // frame, a quarter of a second for the main window, while the dialog
  // stands over it.
  if (over_ && over_->IsShownOnScreen()) await_toolkit_frame(*over_);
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
  if (show && !IsShown()) {
    if (width_ > 0) {
      SetSize(wxSize(width_, -1));
      Layout();
      width_ = -1;
      // The message takes the dialog's width from the start: the toolkit
      // fits the dialog to a message wider than the one before, which
      // shrank it to the first message's width at the first step.
      for (wxWindow* w : GetChildren())
        if (auto* message = dynamic_cast<wxStaticText*>(w)) {
          message->SetMinSize(wxSize(GetClientSize().x - 2 * message->GetPosition().x, -1));
          Layout();
          break;
        }
    }
    // Centred on the window it works for, at the size it is shown with, as
    // the toolkit's other dialogs are: the toolkit centred it before it
    // took its width, and a window manager then put it at the screen's
    // top left.
    if (over_ && over_->IsShownOnScreen()) SetPosition(GetRect().CentreIn(over_->GetScreenRect()).GetPosition());
  }
  return wxGenericProgressDialog::Show(show);
}

// The first dialog of its kind in a session hears of the window manager's
// frame only as it is shown; the toolkit then keeps its outer size and takes
// the frame out of the inside, which squeezed the Cancel button to a few
// pixels (with a toolkit warning). The inside gets its room back instead.
void work_progress_dialog::OnSize(wxSizeEvent& event) {
  if (wxSizer* sizer = GetSizer()) {
    const wxSize need = sizer->GetMinSize(), have = GetClientSize();
    if (have.y < need.y) {
      SetClientSize(wxSize(std::max(have.x, need.x), need.y));
      return;
    }
  }
  event.Skip();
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
  toolkit_paints_held under(over_);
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
  wxWindow* under = over_;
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

bool work_progress_dialog::draw_under(const std::function<bool(int, int)>& step) {
  if (finished_hold_) return true;
  gl_views_hold::release();
  if (!over_ || !over_->IsShownOnScreen()) return true;
  std::vector<wxWindow*> views, windows = {over_};
  while (!windows.empty()) {
    wxWindow* w = windows.back();
    windows.pop_back();
    if (dynamic_cast<wxGLCanvas*>(w) && w->IsShownOnScreen()) views.push_back(w);
    // Taken in the order of the window's children, top left first.
    const wxWindowList& children = w->GetChildren();
    for (auto child = children.rbegin(); child != children.rend(); ++child)
      if (!(*child)->IsTopLevel()) windows.push_back(*child);
  }
  // The views not drawn yet are held through each step: they would draw
  // in its turn of the event loop, all in the first.
  const int count = int(views.size());
  for (int k = 0; k < count; ++k) {
    views[size_t(k)]->Update();
    gl_views_hold rest;
    if (step && !step(k + 1, count)) return false;
  }
  over_->Update();
  return true;
}

void work_progress_dialog::hold_drawn_views() {
  if (finished_hold_) return;
  // The views draw what the work changed, under the dialog.
  draw_under();
  finished_hold_ = std::make_unique<gl_views_hold>(gl_views_hold::after::nothing);
}

void work_progress_dialog::finish() {
  if (finished_) return;
  finished_ = true;
  wxWindow* under = over_ && over_->IsShownOnScreen() ? over_ : nullptr;
  // Held before the window is restyled, which asks every view to paint.
  hold_drawn_views();
  ReenableOtherWindows();
  progress_windows_disabled::release();
  // The toolkit restyles the window as usable at its next frame: a quarter
  // of a second for the main window, which stood greyed that long once the
  // dialog had gone.
  if (under) await_toolkit_frame(*under);
}

bool work_progress_dialog::cancel_pressed() {
  hold_drawn_views();
  // A press the X server has seen is among the events once it has
  // answered; the dialog takes it as it yields (the windows under it
  // still take no input).
  x_sync();
  if (wxEventLoopBase* loop = wxEventLoopBase::GetActive())
    loop->YieldFor(wxEVT_CATEGORY_UI | wxEVT_CATEGORY_USER_INPUT);
  const bool cancelled = WasCancelled() || script_interrupt_signal() != 0;
  // What the work puts back is drawn once the dialog has gone.
  if (cancelled && finished_hold_) finished_hold_ = std::make_unique<gl_views_hold>();
  return cancelled;
}

void work_progress_dialog::too_late_to_cancel(const wxString& message) {
  if (wxWindow* cancel = FindWindow(wxID_CANCEL)) cancel->Disable();
  EnableCloseButton(false);
  Pulse(message);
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
