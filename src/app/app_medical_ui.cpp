// The dialogs of loading medical data sets: the directory search's progress
// with Cancel, and the choice of one series (the preselected one, the series
// a user most likely came for, unasked where no dialog may wait; with none
// preselected, the user's own choice or nothing).
#include <memory>

#include <wx/choicdlg.h>
#include <wx/listbox.h>

#include "app/app_dialogs.h"
#include "app/main_frame.h"
#include "data/data_io_ui.h"
#include "medical/dicom_utility.h"
#include "views/work_progress_dialog.h"

namespace {

// The series choice, which may start with no line chosen: OK then waits for
// the user's choice.
class series_dialog final : public wxSingleChoiceDialog {
 public:
  series_dialog(wxWindow* parent, const wxString& message, const wxString& caption, const wxArrayString& choices)
      : wxSingleChoiceDialog(parent, message, caption, choices) {
    Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) { e.Enable(m_listbox->GetSelection() != wxNOT_FOUND); },
         wxID_OK);
  }
  void select_none() { m_listbox->DeselectAll(); }
};

class wx_dicom_load_ui final : public dicom_load_ui {
 public:
  void search_start(const wxString& caption, const wxString& message) override {
    dialog_ = std::make_unique<work_progress_dialog>(caption, message, 100, nullptr,
                                                     wxPD_CAN_ABORT | wxPD_AUTO_HIDE);
  }
  bool search_pulse(const wxString& message) override {
    return !dialog_ || dialog_->Pulse(message);
  }
  void search_end() override { dialog_.reset(); }
  int choose_series(const wxString& caption, const wxString& message, const std::vector<wxString>& lines,
                    int preselected) override {
    // No preselection: the series a user came for cannot load, and only the
    // user may take another in its place; a batch run is refused as before.
    const bool open_choice = preselected < 0 || size_t(preselected) >= lines.size();
    if (dialogs_suppressed()) {
      if (open_choice) {
        note_unasked_answer(caption, message, L"Cancel");
        return -1;
      }
      note_unasked_answer(caption, message + L" " + lines[size_t(preselected)], L"OK");
      return preselected;
    }
    wxArrayString choices;
    for (const wxString& l : lines) choices.Add(l);
    series_dialog dialog(main_frame, message, caption, choices);
    if (open_choice)
      dialog.select_none();
    else
      dialog.SetSelection(preselected);
    const int answer = dialog.ShowModal();
    if (answer == wxID_OK) return dialog.GetSelection();
    if (answer == wxID_CANCEL || open_choice) return -1;
    return preselected;  // closed another way: the preselected series
  }

 private:
  std::unique_ptr<work_progress_dialog> dialog_;
};

wx_dicom_load_ui the_ui;

}  // namespace

void install_dicom_load_ui() { dicom_utility::load_ui = &the_ui; }
