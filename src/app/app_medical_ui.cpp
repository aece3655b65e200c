// The dialogs of loading medical data sets: the directory search's progress
// with Cancel, and the choice of one series (the preselected one, the series
// a user most likely came for, unasked where no dialog may wait).
#include <memory>

#include <wx/choicdlg.h>

#include "app/app_dialogs.h"
#include "app/main_frame.h"
#include "data/data_io_ui.h"
#include "medical/dicom_utility.h"
#include "views/work_progress_dialog.h"

namespace {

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
    const int first = preselected >= 0 && size_t(preselected) < lines.size() ? preselected : 0;
    if (dialogs_suppressed()) {
      note_unasked_answer(caption, message + (lines.empty() ? wxString() : L" " + lines[size_t(first)]), L"OK");
      return first;
    }
    wxArrayString choices;
    for (const wxString& l : lines) choices.Add(l);
    wxSingleChoiceDialog dialog(main_frame, message, caption, choices);
    dialog.SetSelection(first);
    const int answer = dialog.ShowModal();
    if (answer == wxID_OK) return dialog.GetSelection();
    if (answer == wxID_CANCEL) return -1;
    return first;  // closed another way: the preselected series
  }

 private:
  std::unique_ptr<work_progress_dialog> dialog_;
};

wx_dicom_load_ui the_ui;

}  // namespace

void install_dicom_load_ui() { dicom_utility::load_ui = &the_ui; }
