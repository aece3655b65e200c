#include "tasks/task_pages.h"

#include <wx/notebook.h>

#include "registry/resource_table.h"
#include "segmentation/image_correlation.h"
#include "tasks/draw_page.h"
#include "tasks/fit_model_page.h"
#include "tasks/landmarks_page.h"
#include "tasks/pressure_task_page.h"
#include "tasks/spine_page.h"
#include "tasks/task_page.h"
#include "tasks/thickness_page.h"
#include "views/page_wheel.h"

task_pages::task_pages(wxNotebook* notebook, task_page_host& host, const task_pages_setup& setup)
    : notebook_(notebook), visual_notebook_(setup.visual_notebook), host_(host), setup_(setup) {
  pages_[TASK_DRAW] = draw_ = new draw_page(notebook, host);
  pages_[TASK_FIT_MODEL] = fit_model_ = new fit_model_page(notebook, host);
  pages_[TASK_LANDMARKS] = landmarks_ = new landmarks_page(notebook, host);
  pages_[TASK_THICKNESS] = thickness_ = new thickness_page(notebook, host);
  if (setup.make_scripts_page) pages_[TASK_SCRIPTS] = setup.make_scripts_page(notebook);
  // A page whose switch is off is never shown and its procedures do nothing:
  // building it costs start-up time for nothing.
  if (resource_table->RES_PRESSURE_TASK->read()) build_pressure(true);
  if (resource_table->RES_SPINE_TASK->read()) build_spine(true);
}

// A page built while its switch is off leaves the notebook it joined at once.
void task_pages::build_pressure(bool shown) {
  pages_[TASK_PRESSURE] = pressure_ = new pressure_task_page(notebook_, host_);
  if (!shown) {
    notebook_->RemovePage(notebook_->GetPageCount() - 1);
    pressure_->Hide();
  }
}

void task_pages::build_spine(bool shown) {
  pages_[TASK_SPINE] = spine_ =
      new spine_page(notebook_, host_, setup_.mark_picture, setup_.shown_picture, *setup_.spine_request);
  if (!shown) {
    notebook_->RemovePage(notebook_->GetPageCount() - 1);
    spine_->Hide();
  }
  if (setup_.spine_built) setup_.spine_built(*spine_);
}

// Once the pages have stopped listening (the window is closing) no page is
// built any more.
pressure_task_page* task_pages::pressure() {
  if (!pressure_ && !stopped_) build_pressure(false);
  return pressure_;
}

spine_page* task_pages::spine() {
  if (!spine_ && !stopped_) build_spine(false);
  return spine_;
}

task_page* task_pages::page(int number) {
  if (number == TASK_PRESSURE) return pressure();
  if (number == TASK_SPINE) return spine();
  return number >= 0 && number < TASK_PAGE_COUNT ? with_controls(pages_[number]) : nullptr;
}

void task_pages::OnPageChanged(wxBookCtrlEvent& event) {
  const wxString topic = page_changed(event.GetSelection());
  if (wxWindow* shown = notebook_->GetCurrentPage()) keep_focus_off_shown_page(shown, notebook_);
  if (!topic.empty() && setup_.help_topic) setup_.help_topic(topic);
}

wxString task_pages::page_changed(int next) {
  resource_table_t& t = *resource_table;
  const int old = static_cast<int>(t.RES_CURRENT_TASK_PAGE->read());
  if (next < 0 || next >= static_cast<int>(notebook_->GetPageCount())) return {};
  // The page's own state: a modal dialog that disables the whole window
  // (a script run's progress) does not make a page one that cannot be shown.
  if (!notebook_->GetPage(next)->IsThisEnabled()) {
    if (old >= 0 && old < static_cast<int>(notebook_->GetPageCount())) notebook_->SetSelection(static_cast<size_t>(old));
    return {};
  }
  // A page that defers its controls builds them as it is first shown.
  if (auto* shown = dynamic_cast<task_page*>(notebook_->GetPage(next))) shown->ensure_built();
  const task_change_plan plan = plan_task_change(old, next, t.RES_PRESSURE_TASK->read(), t.RES_SPINE_TASK->read());
  if (plan.drop_correction) {
    if (image_correlation* run = t.RES_CORRELATION->read()) {
      t.RES_CORRELATION->write(nullptr);
      delete run;
    }
  }
  if (visual_notebook_) {
    const size_t pages = visual_notebook_->GetPageCount();
    for (size_t k = 0; k < plan.enable.size() && k < pages; ++k) visual_notebook_->GetPage(k)->Enable(plan.enable[k]);
    if (plan.select >= 0 && static_cast<size_t>(plan.select) < pages)
      visual_notebook_->SetSelection(static_cast<size_t>(plan.select));
  }
  t.RES_CURRENT_TASK_PAGE->write(next);
  return task_help_page(next);
}

void task_pages::stop_listening() {
  stopped_ = true;
  for (task_page* p : pages_)
    if (p) p->stop_listening();
}
