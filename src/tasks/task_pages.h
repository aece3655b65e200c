// The task notebook of the main window: its seven pages, what a change of
// task does to the visualisation notebook, and the pages' change procedures
// when the window closes.
#pragma once

#include <functional>

#include <wx/bitmap.h>
#include <wx/string.h>

#include "tasks/task_notebook_rules.h"

class wxNotebook;
class task_page;
class task_page_host;
class draw_page;
class fit_model_page;
class landmarks_page;
class thickness_page;
class pressure_task_page;
class spine_page;
struct spine_landmark_request;

// What the pages take from the main window as they are built.
struct task_pages_setup {
  // The notebook whose pages a change of task enables and selects.
  wxNotebook* visual_notebook = nullptr;
  // The Spine page's pictures of the Mark tool and of shown landmarks, and
  // the request the 3D view's mark tool answers.
  wxBitmap mark_picture, shown_picture;
  spine_landmark_request* spine_request = nullptr;
  // Builds the Scripts page, whose folder lies above this one.
  std::function<task_page*(wxNotebook*)> make_scripts_page;
};

class task_pages {
 public:
  // Appends pages 0 to 6 to notebook; the Pressure and Spine pages leave it
  // again while their switches are off (they and their procedures stay).
  task_pages(wxNotebook* notebook, task_page_host& host, const task_pages_setup& setup);
  task_pages(const task_pages&) = delete;
  task_pages& operator=(const task_pages&) = delete;

  // The notebook's page-changed event for page next. A disabled page is not
  // taken (the previous one comes back). Returns the page's help topic,
  // empty when the change was not taken.
  wxString page_changed(int next);

  // Removes every page's change procedures (the window is closing).
  void stop_listening();

  task_page* page(int number) const {
    return number >= 0 && number < TASK_PAGE_COUNT ? pages_[number] : nullptr;
  }
  draw_page* draw() const { return draw_; }
  fit_model_page* fit_model() const { return fit_model_; }
  landmarks_page* landmarks() const { return landmarks_; }
  thickness_page* thickness() const { return thickness_; }
  pressure_task_page* pressure() const { return pressure_; }
  spine_page* spine() const { return spine_; }

 private:
  wxNotebook* notebook_;
  wxNotebook* visual_notebook_;
  task_page* pages_[TASK_PAGE_COUNT] = {};
  draw_page* draw_ = nullptr;
  fit_model_page* fit_model_ = nullptr;
  landmarks_page* landmarks_ = nullptr;
  thickness_page* thickness_ = nullptr;
  pressure_task_page* pressure_ = nullptr;
  spine_page* spine_ = nullptr;
};
