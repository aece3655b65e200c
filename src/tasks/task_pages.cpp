#include "tasks/task_pages.h"

#include <wx/notebook.h>

#include "registry/resource_table.h"
#include "segmentation/image_correlation.h"
#include "tasks/draw_page.h"
#include "tasks/fit_model_page.h"
#include "tasks/landmarks_page.h"
#include "tasks/pressure_task_page.h"
#include "tasks/spine_page.h"
#include "tasks/thickness_page.h"

task_pages::task_pages(wxNotebook* notebook, task_page_host& host, const task_pages_setup& setup)
    : notebook_(notebook), visual_notebook_(setup.visual_notebook) {
  const bool pressure = resource_table->RES_PRESSURE_TASK->read();
  const bool spine = resource_table->RES_SPINE_TASK->read();
  pages_[TASK_DRAW] = draw_ = new draw_page(notebook, host);
  pages_[TASK_FIT_MODEL] = fit_model_ = new fit_model_page(notebook, host);
  pages_[TASK_LANDMARKS] = landmarks_ = new landmarks_page(notebook, host);
  pages_[TASK_THICKNESS] = thickness_ = new thickness_page(notebook, host);
  if (setup.make_scripts_page) pages_[TASK_SCRIPTS] = setup.make_scripts_page(notebook);
  pages_[TASK_PRESSURE] = pressure_ = new pressure_task_page(notebook, host);
  if (!pressure) {
    notebook->RemovePage(notebook->GetPageCount() - 1);
    pressure_->Hide();
  }
  pages_[TASK_SPINE] = spine_ =
      new spine_page(notebook, host, setup.mark_picture, setup.shown_picture, *setup.spine_request);
  if (!spine) {
    notebook->RemovePage(notebook->GetPageCount() - 1);
    spine_->Hide();
  }
}

wxString task_pages::page_changed(int next) {
  resource_table_t& t = *resource_table;
  const int old = static_cast<int>(t.RES_CURRENT_TASK_PAGE->read());
  if (next < 0 || next >= static_cast<int>(notebook_->GetPageCount())) return {};
  if (!notebook_->GetPage(next)->IsEnabled()) {
    if (old >= 0 && old < static_cast<int>(notebook_->GetPageCount())) notebook_->SetSelection(static_cast<size_t>(old));
    return {};
  }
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
  for (task_page* p : pages_)
    if (p) p->stop_listening();
}
