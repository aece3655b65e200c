// The progress dialog of long work run on the event thread: a 3D
// segmentation click, a surface update, a thickness mapping.
#pragma once

#include <functional>
#include <memory>

#include <wx/progdlg.h>

#include "views/gl_view_support.h"

class wxWindowDisabler;

// The windows a progress dialog of the style disables while it is open,
// disabled once it is on the screen and enabled again once it has gone (or
// once its work is finished).
class progress_windows_disabled {
 public:
  progress_windows_disabled(wxWindow* parent, int style);
  ~progress_windows_disabled();
  // Disables them, all but the dialog.
  void engage(wxWindow* dialog);
  // Enables the windows again before the scope ends (once).
  void release();
  progress_windows_disabled(const progress_windows_disabled&) = delete;
  progress_windows_disabled& operator=(const progress_windows_disabled&) = delete;

 private:
  wxWindow* under_;  // the top-level window of the dialog's parent
  int style_;
  std::unique_ptr<wxWindowDisabler> all_;
  wxWindow* top_ = nullptr;  // disabled alone, for a dialog that is not application-modal
};

// While it is open the OpenGL views are held (each paints once when it
// goes), so that they take none of the work's time and draw no new picture
// while the dialog shows; it is on the screen whole, and the window under it
// has drawn its disabled look (the toolkit restyles a disabled window whole,
// a quarter of a second for the main window, which stood greyed that long
// before the dialog came when drawn first), before the work goes on, and
// again after its first step, since the toolkit draws a newly shown or
// changed window only at a later turn of the event loop and the work would
// otherwise go on before that. It takes its final size before it is shown:
// a dialog resized after it was drawn showed only part of itself until the
// toolkit drew it again, and one resized once shown stood on the screen as
// the window manager's frame, first at the old size, until the toolkit had
// heard of the new one. When it goes, the window under it is drawn again
// before the views are let go.
class work_progress_dialog : private gl_views_hold,
                             private progress_windows_disabled,
                             public wxGenericProgressDialog {
 public:
  // width: the dialog's width in pixels, or -1 for the toolkit's.
  work_progress_dialog(const wxString& title, const wxString& message, int maximum, wxWindow* parent, int style,
                       int width = -1);

  ~work_progress_dialog() override;

  bool Update(int value, const wxString& message = wxEmptyString, bool* skip = nullptr) override;
  bool Pulse(const wxString& message = wxEmptyString, bool* skip = nullptr) override;
  bool Show(bool show = true) override;

  // The work has written its results: the views draw them and the windows
  // under the dialog take their usable look while the dialog still stands
  // over them, so that once it goes nothing stays greyed or still. From
  // then on the views only put back what they drew (the restyle and the
  // dialog's going drew each view up to twice more, seconds for a large
  // surface on software OpenGL), until the dialog has gone or
  // cancel_pressed() says that the work is undone. Once; the dialog goes
  // with its scope.
  void finish();
  // Whether Cancel was pressed (or a stop signal came) until now, the
  // input that reached the program by then taken first; shows no step.
  // The views draw what the work changed first, and then only put back
  // what they drew, as after finish(); when Cancel was pressed they draw
  // again once the dialog has gone, what the work puts back.
  bool cancel_pressed();
  // Nothing can be undone any more: Cancel is disabled and the dialog
  // shows message, which says so.
  void too_late_to_cancel(const wxString& message);
  // The views draw what the work changed, under the dialog, which goes on
  // taking steps (and Cancel) after it; finish() still ends the work.
  // Each OpenGL view shown draws on its own, and step(done, views) is called
  // after each (a paint of a large surface is long on a slow machine): it shows a
  // step of the dialog and says whether to go on. False when a step said
  // stop; the views not drawn then draw later, with what the work leaves.
  bool draw_under(const std::function<bool(int, int)>& step = {});

  // Paints of the dialog so far, and its size at the first.
  int paints() const { return paints_; }
  wxSize first_painted_size() const { return first_painted_size_; }

  // Called with the dialog after each step has been shown; empty in the
  // program. Lets a window test look at the screen while the work runs.
  static std::function<void(work_progress_dialog&)>& step_observer();
  // Called with the dialog and true once it is on the screen before the
  // work goes on, and with false once it has left the screen and the window
  // under it has been drawn again, the views still held; empty in the
  // program.
  static std::function<void(work_progress_dialog&, bool)>& screen_observer();

 private:
  void show_whole();
  void uncover();
  // The views draw what the work changed, then are held with their
  // pictures current; once.
  void hold_drawn_views();
  void after_step();
  void OnPaint(wxPaintEvent& event);
  void OnSize(wxSizeEvent& event);

  std::unique_ptr<gl_views_hold> finished_hold_;  // once the views have drawn, until the dialog has gone
  bool finished_ = false;
  wxWindow* over_ = nullptr;                       // the top-level window it is centred on
  int width_ = -1;            // applied when first shown
  int paints_ = 0, steps_ = 0;
  wxSize first_painted_size_;
};
