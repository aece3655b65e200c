// The task notebook: building its pages with what they take from the main
// window, accepting a change of task, and moving the views to a point.
#include <algorithm>

#include <wx/checkbox.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/notebook.h>

#include "app/app_dialogs.h"
#include "app/main_frame.h"
#include "app/page_commands.h"
#include "app/toolbar_art.h"
#include "data/reslice_info.h"
#include "registry/resource_table.h"
#include "settings/material_dlg.h"
#include "surfaces/surface_interp.h"
#include "tasks/draw_page.h"
#include "tasks/find_location.h"
#include "tasks/fit_model_page.h"
#include "tasks/landmarks_page.h"
#include "tasks/object_export.h"
#include "tasks/pressure_task_page.h"
#include "tasks/spine_page.h"
#include "tasks/task_ids.h"
#include "tasks/task_pages.h"
#include "tasks/thickness_page.h"
#include "views/review_canvas.h"
#include "visual/reslice_page.h"
#include "visual/visual_pages.h"

// Builds the task notebook, connects its pages to the main window, looks those pages up for other
// code, and moves the views to a point in space. create_task_pages fills a setup, constructs
// task_pages from it, and only then sets callbacks on the draw, landmarks and thickness pages. The
// Spine, draw and landmarks pages all reach find_location through such callbacks, so one method
// decides which planes and which frame follow the point. The page lookups go through tasks and
// give null until it has been built.
void MainFrame::create_task_pages(wxNotebook* notebook) {
  task_pages_setup setup;
  setup.visual_notebook = visual_notebook;
  setup.mark_picture = toolbar_picture(PIC_MARK, 24);
  setup.shown_picture = toolbar_picture(PIC_SEE_MARK_AUTO, 24);
  // Passed by address, so the setup refers to the window's own pending_spine_landmark and not to a
  // copy of it.
  setup.spine_request = &pending_spine_landmark;
  setup.make_scripts_page = [this](wxNotebook* book) { return create_scripts_page(book); };
  // The Spine page gets its hooks through this callback, which is handed over before the notebook
  // is built, while the pages below are connected afterwards.
  setup.spine_built = [this](spine_page& spine) {
    spine.select_tool = [this](int32_t n) { return select_tool(n); };
    spine.find_location = [this](const double point[3]) { find_location(point); };
  };
  setup.help_topic = [this](const wxString& topic) { help_page = topic; };
  tasks = std::make_unique<task_pages>(notebook, *this, setup);

  draw_page* draw = tasks->draw();
  draw->find_location = [this](const double point[3]) { find_location(point); };
  // The review view's callback holds a plain pointer to the draw page, so it may run only while
  // that page exists.
  review_view->set_valley_cut_report([draw](const grassfire::valley_cut& cut) { draw->show_valley_cut(cut); });
  draw->edit_material = [this] {
    material_dlg* dialog = material_dialog();
    return dialog && dialog->ShowModal() == wxID_OK;
  };
  landmarks_page* landmarks = tasks->landmarks();
  landmarks->find_location = [this](const double point[3]) { find_location(point); };
  landmarks->selection_changed = [this](const std::array<wxString, 3>& keys, const std::array<bool, 3>& used,
                                        bool usable) {
    // Tested at each call, not once here: while there is no visual notebook or reslice page, the
    // selection is simply dropped.
    if (visuals && visuals->reslice()) visuals->reslice()->set_selected_landmarks(keys, used, usable);
  };
  thickness_page* thickness = tasks->thickness();
  thickness->enable_display_filters = [this](bool on) { enable_thickness_display_filters(on); };
  thickness->ask_density = [this](const wxString& question) {
    dialog_request_t request;
    request.caption = L"Cortical density";
    request.text = question;
    request.style = wxYES_NO | wxICON_INFORMATION;
    return show_message_dialog(this, request) == wxID_YES;
  };
}

template <> task_pages* MainFrame::hosted<task_pages>() { return tasks.get(); }
template <> draw_page* MainFrame::hosted<draw_page>() { return tasks ? tasks->draw() : nullptr; }
template <> fit_model_page* MainFrame::hosted<fit_model_page>() { return tasks ? tasks->fit_model() : nullptr; }
template <> landmarks_page* MainFrame::hosted<landmarks_page>() { return tasks ? tasks->landmarks() : nullptr; }
template <> thickness_page* MainFrame::hosted<thickness_page>() { return tasks ? tasks->thickness() : nullptr; }
template <> pressure_task_page* MainFrame::hosted<pressure_task_page>() {
  return tasks ? tasks->pressure() : nullptr;
}
template <> spine_page* MainFrame::hosted<spine_page>() { return tasks ? tasks->spine() : nullptr; }

void MainFrame::curve_objects_changed(const std::vector<wxString>& names) {
  if (landmarks_page* landmarks = hosted<landmarks_page>()) landmarks->show_objects(names);
}

// The Scripts page reads the entries of the control itself.
wxChoice* MainFrame::thickness_surface_choice() {
  thickness_page* thickness = with_controls(hosted<thickness_page>());
  return thickness ? thickness->current_surface : nullptr;
}

// The handler runs on the main window, not on the text control. The pointer is used unchecked, so
// it must not be null.
void MainFrame::send_enter_on_focus_loss(wxWindow* text) {
  text->Bind(wxEVT_KILL_FOCUS, &MainFrame::OnTextKillFocus, this);
}


void MainFrame::find_location(const double point[3]) {
  resource_table_t& t = *resource_table;
  const vec3_t p{point[0], point[1], point[2]};
  const frame_location found = locate_in_frames(p);
  // A negative frame means that no frame was found for the point; leaving here keeps planes, page
  // and current frame as they were.
  if (found.frame < 0) return;
  // The Spine page shows plane 3; everywhere else the Ortho page's planes.
  reslice_info* planes = t.RESLICE->read();
  constexpr int kOrthoPage = 1, kSpinePage = 7;
  // With no notebook, shown is -1, which matches neither page number and so takes the Ortho
  // branch, where the planes are still centred.
  const int shown = visual_notebook ? visual_notebook->GetSelection() : -1;
  if (shown == kSpinePage) {
    planes[3].set_centre(p, true);
  } else {
    planes[2].set_centre(p, true);
    planes[1].set_centre(p, true);
    if (visual_notebook && shown != kOrthoPage && visual_notebook->GetPageCount() > kOrthoPage)
      visual_notebook->SetSelection(kOrthoPage);
  }
  // The first three writes skip the change procedures and the last one does not, so whatever
  // reacts to FIND_LOCATION_Y finds the frame and x already set. Keep the ordinary write last.
  t.RES_BUF_CURRENT_FRAME->write_no_changeprocs(found.frame);
  t.FINDING_LOCATION->write_no_changeprocs();
  t.FIND_LOCATION_X->write_no_changeprocs(found.x);
  t.FIND_LOCATION_Y->write(found.y);
}
