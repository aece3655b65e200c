/*
 * Gives the task pages their shared behaviour: joining the notebook, scrolling, focus, sizes
 * scaled to the main window, and the removal of change procedures. A derived page adds its
 * controls and sizer first and then calls fit_contents().
 */
#include "tasks/task_page.h"

#include <wx/notebook.h>
#include <wx/settings.h>
#include <wx/sizer.h>

#include "registry/resource_table.h"
#include "views/button_labels.h"
#include "views/page_wheel.h"

task_page::task_page(wxNotebook* notebook, const wxString& label, task_page_host& host)
    : wxScrolledWindow(notebook, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                       wxVSCROLL | wxHSCROLL | wxSUNKEN_BORDER | wxTAB_TRAVERSAL),
      host_(host) {
  SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
  SetScrollRate(10, 10);
  notebook->AddPage(this, label, false);
}

task_page::~task_page() { stop_listening(); }

// With the resource table already gone there is nothing to unregister from, so the registrations
// are abandoned instead. The destructor calls this again after a window close, so it must bear
// being run twice.
void task_page::stop_listening() {
  if (resource_table)
    procs_.clear();
  else
    procs_.abandon();
}

wxSize task_page::dialog_units(int width, int height) const {
  wxWindow* top = wxGetTopLevelParent(const_cast<task_page*>(this));
  return (top ? top : const_cast<task_page*>(this))->ConvertDialogToPixels(wxSize(width, height));
}

double task_page::dpi_scale() const {
  wxWindow* top = wxGetTopLevelParent(const_cast<task_page*>(this));
  const int dpi = (top ? top : const_cast<task_page*>(this))->GetDPI().y;
  // 144 DPI gives 1.5; a DPI that is not positive counts as 96.
  return dpi > 0 ? dpi / 96.0 : 1.0;
}

void task_page::SetFocus() {
  if (GetParent()) keep_focus_off_shown_page(this, GetParent());
}

bool task_page::ShouldScrollToChildOnFocus(wxWindow* child) { return scroll_to_focused_child(this, child); }

void task_page::fit_contents() {
  keep_button_labels_whole(this);
  if (GetSizer()) FitInside();
  Layout();
  route_wheel_to_page(this);
}

void task_page::select_self() {
  auto* notebook = dynamic_cast<wxNotebook*>(GetParent());
  if (!notebook) return;
  const int index = notebook->FindPage(this);
  // SetSelection sends the page-changed events, which ChangeSelection would not.
  if (index >= 0 && index != notebook->GetSelection()) notebook->SetSelection(static_cast<size_t>(index));
}
