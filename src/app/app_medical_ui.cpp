// The dialogs of loading medical data sets: the directory search's progress
// with Cancel, and the choice of one series (the preselected one, the series
// a user most likely came for, unasked where no dialog may wait; with none
// preselected, the user's own choice or nothing).
#include <algorithm>
#include <memory>

#include <wx/choicdlg.h>
#include <wx/dcscreen.h>
#include <wx/display.h>
#include <wx/listbox.h>
#include <wx/settings.h>

#include "app/app_dialogs.h"
#include "app/main_frame.h"
#include "data/data_io_ui.h"
#include "medical/dicom_utility.h"
#include "views/work_progress_dialog.h"

namespace {

// `text` broken into lines of at most `width` pixels as `dc` measures them:
// at blanks, and inside a word too long for a line (a deep path) after a
// '/' where one lies in the line, else where the line is full.
wxString wrapped(const wxString& text, int width, const wxDC& dc) {
  const auto fits = [&](const wxString& line) { return dc.GetTextExtent(line).x <= width; };
  wxString out;
  for (const wxString& paragraph : wxSplit(text, '\n', '\0')) {
    if (!out.empty()) out += '\n';
    wxString line;
    for (wxString word : wxSplit(paragraph, ' ', '\0')) {
      const wxString joined = line.empty() ? word : line + ' ' + word;
      if (fits(joined)) {
        line = joined;
        continue;
      }
      if (!line.empty()) {
        out += line + '\n';
        line.clear();
      }
      while (!fits(word)) {
        size_t cut = 1;
        while (cut < word.length() && fits(word.Left(cut + 1))) ++cut;
        const size_t slash = word.Left(cut).find_last_of('/');
        if (slash != wxString::npos && slash > 0) cut = slash + 1;
        out += word.Left(cut) + '\n';
        word = word.Mid(cut);
      }
      line = word;
    }
    out += line;
  }
  return out;
}

// The series choice, which may start with no line chosen: OK then waits for
// the user's choice, and the first Down chooses the first line (the list's
// cursor stands on it unchosen, so the list's own Down would choose the
// second). The message is wrapped so that a refusal naming a deep path
// leaves the dialog within the screen.
class series_dialog final : public wxSingleChoiceDialog {
 public:
  series_dialog(wxWindow* parent, const wxString& message, const wxString& caption, const wxArrayString& choices) {
    wxScreenDC dc;
    dc.SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    const int shown_on = parent ? wxDisplay::GetFromWindow(parent) : wxNOT_FOUND;
    const wxRect screen = wxDisplay(shown_on == wxNOT_FOUND ? 0u : unsigned(shown_on)).GetClientArea();
    const int width = std::max(std::min(screen.width * 2 / 3, dc.GetCharWidth() * 80), 200);
    Create(parent, wrapped(message, width, dc), caption, choices);
    Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) { e.Enable(m_listbox->GetSelection() != wxNOT_FOUND); },
         wxID_OK);
    m_listbox->Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& e) {
      const bool down = e.GetKeyCode() == WXK_DOWN || e.GetKeyCode() == WXK_NUMPAD_DOWN;
      if (down && m_listbox->GetSelection() == wxNOT_FOUND && m_listbox->GetCount() > 0) {
        m_listbox->SetSelection(0);
        return;
      }
      e.Skip();
    });
  }
  void select_none() { m_listbox->DeselectAll(); }

 protected:
  // Room for a few lines: a list of two lines is too low for its scroll
  // bar, which the toolkit then complains about.
  wxListBoxBase* CreateList(int n, const wxString* choices, long style) override {
    wxListBoxBase* list = wxSingleChoiceDialog::CreateList(n, choices, style);
    list->SetMinSize(wxSize(-1, list->GetCharHeight() * 8));
    return list;
  }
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
