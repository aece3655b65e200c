/*
 * Gives the notebook's pages their common scrolled panel. The constructor joins the panel to the
 * notebook, the derived page fills sizer_, and fit_contents() must follow once the controls are
 * in.
 */
#include "visual/visual_page.h"

#include <wx/notebook.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "registry/resource_table.h"
#include "views/button_labels.h"
#include "views/page_wheel.h"

visual_panel::visual_panel(wxNotebook* notebook, const wxString& label, bool present, bool button_face)
    : wxScrolledWindow(notebook, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                       wxVSCROLL | wxHSCROLL | wxSUNKEN_BORDER | wxTAB_TRAVERSAL, "panel") {
  if (button_face) SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
  SetScrollRate(10, 10);
  sizer_ = new wxBoxSizer(wxVERTICAL);
  SetAutoLayout(true);
  notebook->AddPage(this, label, false);
  if (!present) {
    // The page was just appended, so the last index is its own. RemovePage() does not destroy the
    // window, which stays a child of the notebook and has to be hidden.
    notebook->RemovePage(notebook->GetPageCount() - 1);
    Hide();
  }
  SetSizer(sizer_);
}

visual_panel::~visual_panel() { stop_listening(); }

void visual_panel::stop_listening() {
  // Without the resource table there is nothing to unregister from, so the registrations are only
  // dropped.
  if (resource_table)
    procs_.clear();
  else
    procs_.abandon();
}

void visual_panel::SetFocus() {
  if (GetParent()) keep_focus_off_shown_page(this, GetParent());
}

bool visual_panel::ShouldScrollToChildOnFocus(wxWindow* child) { return scroll_to_focused_child(this, child); }

void visual_panel::fit_contents() {
  keep_button_labels_whole(this);
  Layout();
  FitInside();
  route_wheel_to_page(this);
}

blank_page::blank_page(wxNotebook* notebook) : visual_panel(notebook, L"Blank") {
  sizer_->Add(new wxStaticText(this, wxID_ANY, L"No reslice"), 0, wxALL | wxALIGN_LEFT, 5);
  fit_contents();
}

int track_unit_of(wxWindow* window) {
  wxWindow* top = wxGetTopLevelParent(window);
  return (top ? top : window)->ConvertDialogToPixels(wxSize(50, 50)).x;
}
