// The task notebook of the main window: its seven pages, what a change of
// task does to the visualisation notebook, and the pages' change procedures
// when the window closes.
#pragma once

#include <functional>

#include <wx/bitmap.h>
#include <wx/string.h>

#include "tasks/task_notebook_rules.h"

class wxBookCtrlEvent;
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
  // Gives the Spine page what it takes from the main window, when it is built.
  std::function<void(spine_page&)> spine_built;
  // Takes the help topic of a page the user changed to.
  std::function<void(const wxString&)> help_topic;
};

class task_pages {
 public:
  // Appends pages 0 to 6 to notebook. The Pressure and Spine pages are not
  // in it while their switches are off (which holds for the whole run); they
  // are then built, out of the notebook, only when first asked for.
  task_pages(wxNotebook* notebook, task_page_host& host, const task_pages_setup& setup);
  task_pages(const task_pages&) = delete;
  task_pages& operator=(const task_pages&) = delete;

  // The notebook's page-changed event for page next. A disabled page is not
  // taken (the previous one comes back). Returns the page's help topic,
  // empty when the change was not taken.
  wxString page_changed(int next);
  // The notebook's page-changed event: the change, then the help topic.
  void OnPageChanged(wxBookCtrlEvent& event);

  // Removes every page's change procedures (the window is closing).
  void stop_listening();

  // A page reached here has its controls (pages that defer them build them).
  task_page* page(int number);
  // The pages as made. The Fit shape model, Landmarks and Thickness pages
  // build their controls when first shown and keep what they show in a
  // model until then; with_controls() builds them for a caller that must
  // reach a control itself.
  draw_page* draw() const { return draw_; }
  fit_model_page* fit_model() const { return fit_model_; }
  landmarks_page* landmarks() const { return landmarks_; }
  thickness_page* thickness() const { return thickness_; }
  pressure_task_page* pressure();
  spine_page* spine();

 private:
  void build_pressure(bool shown);
  void build_spine(bool shown);

  wxNotebook* notebook_;
  wxNotebook* visual_notebook_;
  task_page_host& host_;
  task_pages_setup setup_;
  task_page* pages_[TASK_PAGE_COUNT] = {};
  draw_page* draw_ = nullptr;
  fit_model_page* fit_model_ = nullptr;
  landmarks_page* landmarks_ = nullptr;
  thickness_page* thickness_ = nullptr;
  pressure_task_page* pressure_ = nullptr;
  spine_page* spine_ = nullptr;
  bool stopped_ = false;
};
