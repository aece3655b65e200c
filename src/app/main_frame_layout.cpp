// The GUI menu's window layouts: how the views share the views panel, the
// 3D window's size, and where the task and visualisation notebooks sit.
// The sash handlers keep the control panes from getting too small.
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/splitter.h>
#include <wx/textdlg.h>

#include "app/main_frame.h"
#include "app/main_views.h"
#include "app/window_layout.h"
#include "views/toolkit_calls.h"

namespace {

// The room both panes share: the sum of their heights (horizontal split) or
// widths once laid out. Taken from the splitter itself, which the toolkit
// sizes before its panes.
int panes_extent(wxSplitterWindow* s) {
  const wxSize client = s->GetClientSize();
  return (s->GetSplitMode() == wxSPLIT_HORIZONTAL ? client.y : client.x) - s->GetSashSize();
}

// Sets a view splitter's sash to position when the splitter can hold it
// now; otherwise asks for the same share by offset, which the splitter keeps
// asking for until it is large enough. A window being laid out can be a
// pixel or two high: an absolute position asked for then is clamped, stays
// pending, and is applied as it was once the window has grown, leaving the
// first pane a strip. from_end is 0 for the middle, or minus the second
// pane's extent.
void place_sash(wxSplitterWindow* s, int position, int from_end) {
  const int least = s->GetMinimumPaneSize();
  const bool fits = position >= least && position <= panes_extent(s) - least;
  s->SetSashPosition(fits ? position : from_end, true);
}

// Moves a pane into another splitter, where it stays hidden until shown.
void move_into(wxWindow* pane, wxSplitterWindow* splitter) {
  if (pane->GetParent() != splitter) pane->Reparent(splitter);
}

// Stacks the task notebook over the visualisation notebook in one column,
// the lower one `control_width` high, and shows all three.
void stack_notebooks(wxSplitterWindow* column, wxWindow* task, wxWindow* visual, int control_width) {
  if (!column->IsSplit()) {
    move_into(visual, column);
    column->SplitHorizontally(task, visual, -control_width);
  }
  task->Show();
  visual->Show();
  column->Show();
}

}  // namespace

// ------------------------------------------------------------------ views

// "Windows for 2D": the review view and the left view of each row take all
// but 40 pixels.
void MainFrame::OnGuiWindows2D(wxCommandEvent&) {
  place_sash(view_splitter, panes_extent(view_splitter) - 40, -(40 + view_splitter->GetSashSize()));
  place_sash(upper_view_splitter, panes_extent(upper_view_splitter) - 40,
             -(40 + upper_view_splitter->GetSashSize()));
  if (lower_view_splitter->IsSplit())
    place_sash(lower_view_splitter, panes_extent(lower_view_splitter) - 40,
               -(40 + lower_view_splitter->GetSashSize()));
}

// "Windows for 3D": the views share each splitter equally.
void MainFrame::OnGuiWindows3D(wxCommandEvent&) {
  place_sash(view_splitter, panes_extent(view_splitter) / 2, 0);
  place_sash(upper_view_splitter, panes_extent(upper_view_splitter) / 2, 0);
  if (lower_view_splitter->IsSplit()) place_sash(lower_view_splitter, panes_extent(lower_view_splitter) / 2, 0);
  if (right_splitter->IsSplit()) right_splitter->SetSashPosition(right_splitter->GetSashPosition(), true);
}

void MainFrame::OnGuiSet3DSize(wxCommandEvent&) {
  const int upper_width = upper_view_splitter->GetSize().x;
  const int upper_sash = upper_view_splitter->GetSashSize();
  const long height = view_splitter->GetSashPosition();
  const long width = upper_width - upper_view_splitter->GetSashPosition() - upper_sash;
  wxTextEntryDialog dialog(this, L"Current 3D window size (width x height).\nEdit if you want to change this.",
                           L"Size of 3D window", wxString::Format(L"%li x %li", width, height),
                           wxOK | wxCANCEL | wxCENTRE);
  if (dialog.ShowModal() != wxID_OK) return;
  long w = 0, h = 0;
  if (!parse_window_size(dialog.GetValue(), &w, &h)) return;
  if (!pane_size_fits(w, upper_view_splitter->GetMinimumPaneSize(), upper_width, upper_sash) ||
      !pane_size_fits(h, view_splitter->GetMinimumPaneSize(), view_splitter->GetSize().y,
                      view_splitter->GetSashSize()))
    return;
  view_splitter->SetSashPosition(static_cast<int>(h), true);
  upper_view_splitter->SetSashPosition(static_cast<int>(upper_width - w - upper_sash), true);
}

// --------------------------------------------------------------- controls

// Both notebooks in the left column.
void MainFrame::OnGuiControlsLeft(wxCommandEvent&) {
  const int column = left_splitter->GetClientSize().x;
  if (right_splitter->IsSplit()) right_splitter->Unsplit(right_splitter->GetWindow2());
  if (outer_splitter->GetWindow1() != left_splitter) {
    // The controls were on the right.
    move_into(left_splitter, outer_splitter);
    outer_splitter->SplitVertically(left_splitter, right_splitter, column);
  }
  stack_notebooks(left_splitter, task_notebook, visual_notebook, control_width);
}

// Both notebooks in one column right of the views.
void MainFrame::OnGuiControlsRight(wxCommandEvent&) {
  const int frame_width = GetClientSize().x;
  const int column = left_splitter->GetClientSize().x;
  if (outer_splitter->IsSplit()) outer_splitter->Unsplit(left_splitter);
  if (right_splitter->IsSplit()) {
    if (right_splitter->GetWindow2() == visual_notebook) {
      move_into(left_splitter, right_splitter);
      right_splitter->ReplaceWindow(visual_notebook, left_splitter);
    }
    right_splitter->SetSashPosition(frame_width - column, true);
  } else {
    move_into(left_splitter, right_splitter);
    right_splitter->SplitVertically(views_panel, left_splitter, -column);
  }
  stack_notebooks(left_splitter, task_notebook, visual_notebook, control_width);
}

// Task notebook left of the views, visualisation notebook right of them.
void MainFrame::OnGuiControlsBoth(wxCommandEvent&) {
  const int frame_width = GetClientSize().x;
  int column = left_splitter->GetClientSize().x;
  // Two columns must leave room for the views.
  if ((frame_width - control_width) / 2 < column) {
    column = 2 * control_width;
    if (outer_splitter->IsSplit()) outer_splitter->SetSashPosition(column, true);
  }
  if (left_splitter->IsSplit()) left_splitter->Unsplit(visual_notebook);
  if (!right_splitter->IsSplit()) {
    move_into(visual_notebook, right_splitter);
    right_splitter->SplitVertically(views_panel, visual_notebook, -column);
  } else if (right_splitter->GetWindow2() == left_splitter) {
    move_into(visual_notebook, right_splitter);
    right_splitter->ReplaceWindow(left_splitter, visual_notebook);
  }
  if (!outer_splitter->IsSplit()) {
    move_into(left_splitter, outer_splitter);
    outer_splitter->SplitVertically(left_splitter, right_splitter, column);
    right_splitter->SetSashPosition(frame_width - 2 * column, true);
  }
  task_notebook->Show();
  visual_notebook->Show();
  left_splitter->Show();
}

// ------------------------------------------------------------------ sashes

void MainFrame::OnSashChangingTop(wxSplitterEvent& event) {
  const int client = right_splitter->IsSplit()
                         ? right_splitter->GetSashPosition() + outer_splitter->GetSashPosition()
                         : GetClientSize().x;
  event.SetSashPosition(limit_sash(event.GetSashPosition(), control_width, client - control_width));
}

void MainFrame::OnSashChangingMiddle(wxSplitterEvent& event) {
  event.SetSashPosition(
      limit_sash(event.GetSashPosition(), control_width, right_splitter->GetClientSize().x - control_width));
}

void MainFrame::OnSashChangingBottom(wxSplitterEvent& event) {
  event.SetSashPosition(limit_sash(event.GetSashPosition(), 22, left_splitter->GetClientSize().y - 29));
}

// ------------------------------------------------------------------ frame

// The splitters are laid out only in a client area that holds the outer
// splitter's minimum size. Under a window manager the toolkit first shows
// the window in a placeholder area of a pixel or two, before the manager
// has told it the size of its frame; laid out there, the notebooks were
// squeezed below their own borders. They keep their size until the real
// one comes.
void MainFrame::OnFrameSize(wxSizeEvent& event) {
  const wxSize client = GetClientSize();
  const wxSize least = outer_splitter ? outer_splitter->GetMinSize() : wxSize();
  if (client.x < least.x || client.y < least.y) return;
  event.Skip();
}

// Under a window manager the toolkit makes the window before showing it,
// 2 x 1 pixels large, and shows it only once the manager has told the size
// of its frame; the first layout then fitted the menu bar and toolbar into
// those 2 x 1 pixels (the toolkit complained of a negative width). Given the
// size it will ask the manager for, the window is made at that size and its
// first layout already has room.
bool MainFrame::Show(bool show) {
  const toolkit_calls& tk = toolkit();
  void* const window = GetHandle();
  if (show && !IsShown() && window &&
      toolkit_has(tk.gtk_widget_get_realized, tk.gtk_widget_get_allocation, tk.gtk_widget_set_allocation,
                  tk.gtk_window_get_size) &&
      !tk.gtk_widget_get_realized(window)) {
    toolkit_rect allocation{};
    tk.gtk_widget_get_allocation(window, &allocation);
    int width = 0, height = 0;
    tk.gtk_window_get_size(window, &width, &height);
    if (allocation.width <= 1 && width > 1 && height > 1) {
      allocation.width = width;
      allocation.height = height;
      tk.gtk_widget_set_allocation(window, &allocation);
    }
  }
  return wxFrame::Show(show);
}
