// The common ground of the settings dialogs: each is a dialog of the main
// window that owns its controls, its handlers and its change procedure. Its
// block-events style is cleared before the window exists, so that its
// controls' command events travel on to the main window, whose command
// table forwards them to the dialog's handlers.
#pragma once

#include <cstdint>

#include <wx/dialog.h>

#include "registry/proc_registrations.h"
#include "views/deferred_controls.h"

class shader;
class wxSizer;
class wxSlider;
class wxTextCtrl;

// What the dialogs need of the main window.
class settings_host {
 public:
  virtual ~settings_host() = default;
  // An edited text field that loses the focus sends its Enter event.
  virtual void send_enter_on_focus_loss(wxWindow* text) = 0;
  // Rebuilds the toolbar's images for an icon-size code (-1 automatic).
  virtual void set_toolbar_icon_size(int32_t code) = 0;
  // The 3D view's shader set; null while there is no 3D view.
  virtual const shader* outline_shaders() = 0;
};

class settings_dialog : public wxDialog {
 public:
  ~settings_dialog() override;
  settings_dialog(const settings_dialog&) = delete;
  settings_dialog& operator=(const settings_dialog&) = delete;

  // Removes the dialog's change procedures (the main window is closing).
  void stop_listening() { procs_.clear(); }

  // Shows a value in a control; one that shows it already is left alone
  // (its caret stays where it is).
  static void show_value(wxTextCtrl* field, const wxString& text);
  static void show_value(wxSlider* slider, int32_t position);

 protected:
  // Creates the hidden dialog over parent (the main window) with a box sizer
  // of the given orientation; it stays above the main window (not above the
  // questions and choosers opened over it), and only a resizable one has a
  // resize border.
  settings_dialog(wxWindow* parent, settings_host& host, const wxString& title, bool resizable,
                  int orientation);

  // Dialog units to pixels in the main window's font (-1 stays -1).
  wxSize dialog_units(int width, int height = -1) const;
  // Adds window to sizer with proportion 0 and a 5-pixel border all round.
  static void add(wxSizer* sizer, wxWindow* window, int flags = 0);
  // A horizontal row of a label and its control, added to sizer.
  wxSizer* row(wxSizer* sizer, const wxString& label);

  settings_host& host_;
  proc_registrations procs_;
};

// A settings dialog made when first asked for, as a page that defers its
// controls: what it shows lives in its model (Dialog::model_type), whose
// change procedure runs from the moment the main window is made; making the
// dialog builds its controls and shows the model, and each later run of the
// procedure shows it again. The dialog's handlers write the settings and the
// model, which lives as long as the main window.
template <class Dialog>
class deferred_dialog final : public deferred_controls {
 public:
  using model_type = typename Dialog::model_type;

  deferred_dialog(wxWindow* parent, settings_host& host) : parent_(parent), host_(host) {
    defer_build();
    base_functor* proc = procs_.make(this, &deferred_dialog::update);
    for (base_res_t* r : model_type::watched()) procs_.watch(proc, r);
  }

  // The dialog, made at the first call; null once the window is closing.
  Dialog* dialog() {
    if (listening_) ensure_built();
    return dialog_;
  }
  model_type& model() { return model_; }
  // Removes the change procedure; no dialog is made any more.
  void stop_listening() {
    listening_ = false;
    procs_.clear();
  }

 private:
  void update() {
    model_.update();
    show_model_if_built();
  }
  void build_controls() override { dialog_ = new Dialog(parent_, host_, model_); }
  void show_model() override { dialog_->show_model(); }

  wxWindow* parent_;
  settings_host& host_;
  model_type model_;
  Dialog* dialog_ = nullptr;
  bool listening_ = true;
  proc_registrations procs_;
};

// A slider's position for a value shown as value x scale + offset, taken to
// the nearest whole position, so that every position the user sets comes
// back unchanged through value = (position - offset) / scale.
int32_t slider_position(double value, double scale, double offset = 0.0);
