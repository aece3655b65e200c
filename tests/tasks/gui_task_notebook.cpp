// The task notebook in the program's main window: its pages for each
// setting of the feature switches, and what a change of task does to the
// visualisation notebook, a pending correction run and the help page.
#include <vector>

#include <gtest/gtest.h>
#include <wx/notebook.h>
#include <wx/checkbox.h>
#include <wx/toolbar.h>

#include "app/app_ids.h"
#include "app/app_test_main.h"
#include "app/main_frame.h"
#include "app/page_commands.h"
#include "registry/resource_table.h"
#include "segmentation/image_correlation.h"
#include "tasks/pressure_task_page.h"
#include "tasks/spine_page.h"
#include "tasks/thickness_page.h"
#include "visual/spine_display_page.h"
#include "visual/track_pages.h"
#include "tasks_gui_support.h"
#include "common/resource_access.h"
#include "common/toolkit_messages.h"

namespace gui_task_notebook {

// Which visualisation pages are enabled, in order.
std::vector<bool> enabled(wxNotebook* notebook) {
  std::vector<bool> states;
  for (size_t k = 0; k < notebook->GetPageCount(); ++k) states.push_back(notebook->GetPage(k)->IsThisEnabled());
  return states;
}

std::vector<bool> only(size_t count, int page) {
  std::vector<bool> states(count, false);
  states[page] = true;
  return states;
}

void choose_task(MainFrame* f, int task) {
  f->task_notebook->SetSelection(task);
  pump_events(2);
}

// Counts the commits that change a resource.
struct change_counter {
  explicit change_counter(base_res_t* r) : res(r), functor(this, &change_counter::seen) { res->add_proc(&functor); }
  ~change_counter() { res->remove_proc(&functor); }
  void seen() { ++count; }
  base_res_t* res;
  pmf_functor<change_counter> functor;
  int count = 0;
};

struct switches_case {
  bool pressure, spine;
  size_t tasks, visuals;
};

TEST(TaskNotebook, PagesAndVisualPagesFollowTasksForEverySwitchSetting) {
  const bool pressure = rt().RES_PRESSURE_TASK->read(), spine = rt().RES_SPINE_TASK->read();
  const switches_case cases[] = {{false, false, 5, 5}, {true, false, 6, 7}, {true, true, 7, 8}};
  const wchar_t* const labels[] = {L"Draw", L"Fit shape model", L"Landmarks", L"Thickness",
                                   L"Scripts", L"Pressure", L"Spine"};
  for (const switches_case& c : cases) {
    rt().RES_PRESSURE_TASK->write(c.pressure);
    rt().RES_SPINE_TASK->write(c.spine);
    extra_frame shown(1400, 1000, true);
    MainFrame* f = shown.frame;
    wxNotebook* tasks = f->task_notebook;
    wxNotebook* visual = f->visual_notebook;
    ASSERT_EQ(tasks->GetPageCount(), c.tasks);
    ASSERT_EQ(visual->GetPageCount(), c.visuals);
    for (size_t k = 0; k < c.tasks; ++k) EXPECT_EQ(tasks->GetPageText(k), labels[k]);
    choose_task(f, 0);
    ASSERT_EQ(rt().RES_CURRENT_TASK_PAGE->read(), 0);

    choose_task(f, 3);
    EXPECT_EQ(rt().RES_CURRENT_TASK_PAGE->read(), 3);
    EXPECT_EQ(enabled(visual), only(c.visuals, 4));
    EXPECT_EQ(visual->GetSelection(), 4);
    EXPECT_EQ(f->help_page, "thickness.htm");
    choose_task(f, 0);
    EXPECT_EQ(enabled(visual), std::vector<bool>(c.visuals, true));
    EXPECT_EQ(visual->GetSelection(), 4);
    EXPECT_EQ(f->help_page, "draw.htm");

    if (c.pressure) {
      choose_task(f, 3);
      choose_task(f, 5);
      EXPECT_EQ(enabled(visual), only(c.visuals, 5));
      EXPECT_EQ(visual->GetSelection(), 5);
      EXPECT_EQ(f->help_page, "pressure.htm");
      // Leaving Pressure throws a pending run away; with none it writes nothing.
      rt().RES_CORRELATION->write(new image_correlation(false, false));
      choose_task(f, 4);
      EXPECT_EQ(rt().RES_CORRELATION->read(), nullptr);
      EXPECT_EQ(enabled(visual), std::vector<bool>(c.visuals, true));
      choose_task(f, 5);
      {
        change_counter changes(rt().RES_CORRELATION);
        choose_task(f, 1);
        EXPECT_EQ(changes.count, 0);
      }
    }
    if (c.spine) {
      choose_task(f, 6);
      EXPECT_EQ(enabled(visual), only(c.visuals, 7));
      EXPECT_EQ(f->help_page, "spine_intro.htm");
    }

    // A disabled task page is refused: the previous page comes back.
    choose_task(f, 2);
    tasks->GetPage(4)->Disable();
    {
      change_counter changes(rt().RES_CURRENT_TASK_PAGE);
      choose_task(f, 4);
      EXPECT_EQ(changes.count, 0);
    }
    EXPECT_EQ(tasks->GetSelection(), 2);
    EXPECT_EQ(rt().RES_CURRENT_TASK_PAGE->read(), 2);
    tasks->GetPage(4)->Enable();
    choose_task(f, 0);
  }
  rt().RES_PRESSURE_TASK->write(pressure);
  rt().RES_SPINE_TASK->write(spine);
}

// Closing a window stops every one of its task pages listening before the
// window is deleted, the Thickness page among them (which a hand-kept list
// at close once left out): a later change of its settings no longer
// reaches the closed window's page.
// Stepping through the pages of both notebooks, as their arrows do, writes
// no toolkit message: a page painted at once as it was chosen (the
// visualisation pages that repaint, the Scripts page's output as it is
// first built) drew the tabs at their places from before the tabs scrolled,
// and GTK warned of a tab with negative dimensions.
TEST(TaskNotebook, SteppingThroughThePagesWritesNoToolkitMessage) {
  extra_frame shown(1400, 1000, true);
  MainFrame* f = shown.frame;
  pump_events(5);
  toolkit_messages messages;
  ASSERT_TRUE(messages.installed());
  wxNotebook* tasks = f->task_notebook;
  wxNotebook* visual = f->visual_notebook;
  ASSERT_GE(tasks->GetPageCount(), 5u);
  for (int round = 0; round < 2; ++round) {
    for (size_t k = 0; k < tasks->GetPageCount(); ++k) choose_task(f, int(k));
    for (size_t k = tasks->GetPageCount(); k-- > 0;) choose_task(f, int(k));
  }
  EXPECT_EQ(tasks->GetSelection(), 0);
  for (int round = 0; round < 2; ++round) {
    for (size_t k = 0; k < visual->GetPageCount(); ++k) {
      visual->SetSelection(k);
      pump_events(2);
      EXPECT_EQ(visual->GetSelection(), int(k));
    }
    for (size_t k = visual->GetPageCount(); k-- > 0;) {
      visual->SetSelection(k);
      pump_events(2);
    }
  }
  const std::vector<std::string> seen = messages.texts();
  EXPECT_TRUE(seen.empty()) << seen.size() << " toolkit messages, the first: " << seen.front();
}

TEST(TaskNotebook, AClosedWindowsPagesNoLongerFollowTheirSettings) {
  const bool caps = rt().RES_THICKNESS_CREATE_CAPS->read();
  {
    extra_frame extra(1400, 1000, true);
    thickness_page* page = with_controls(extra.frame->hosted<thickness_page>());
    ASSERT_NE(page, nullptr);
    rt().RES_THICKNESS_CREATE_CAPS->write(!caps);
    base_res_t::make_pending_writes_happen();
    EXPECT_EQ(page->create_caps->GetValue(), !caps);
    extra.frame->batch_close = true;
    ASSERT_TRUE(extra.frame->Close());
    ASSERT_TRUE(extra.closed());
    rt().RES_THICKNESS_CREATE_CAPS->write(caps);
    base_res_t::make_pending_writes_happen();
    EXPECT_EQ(page->create_caps->GetValue(), !caps);
  }
  rt().RES_THICKNESS_CREATE_CAPS->write(caps);
  base_res_t::make_pending_writes_happen();
}

// The Pressure and Spine task pages and the Pressure, Panorama and Spine
// visualisation pages of a window whose switches are off are out of their
// notebooks and hidden when asked for, and both Spine pages are joined to
// their window as when the switch is on: the task page's Mark request
// selects the window's Mark tool, the display page turns the 3D view. A
// closed window builds no task page any more.
TEST(TaskNotebook, PagesOfSwitchesOffAreOutOfTheNotebookAndJoinedToTheirWindow) {
  const bool pressure = rt().RES_PRESSURE_TASK->read(), spine = rt().RES_SPINE_TASK->read();
  const tool_selection_t tool = rt().RES_TOOL->read();
  double_res_t* const view[6] = {rt().RES_OUTLINE_VIEWZ_X, rt().RES_OUTLINE_VIEWZ_Y, rt().RES_OUTLINE_VIEWZ_Z,
                                 rt().RES_OUTLINE_VIEWX_X, rt().RES_OUTLINE_VIEWX_Y, rt().RES_OUTLINE_VIEWX_Z};
  double view_was[6];
  for (int k = 0; k < 6; ++k) view_was[k] = view[k]->read();
  const switches_case cases[] = {{false, false, 5, 5}, {true, false, 6, 7}, {true, true, 7, 8}};
  for (const switches_case& c : cases) {
    rt().RES_PRESSURE_TASK->write(c.pressure);
    rt().RES_SPINE_TASK->write(c.spine);
    {
      extra_frame shown(1400, 1000, true);
      MainFrame* f = shown.frame;
      wxNotebook* tasks = f->task_notebook;
      pressure_task_page* p = f->hosted<pressure_task_page>();
      spine_page* s = f->hosted<spine_page>();
      ASSERT_NE(p, nullptr);
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(tasks->GetPageCount(), c.tasks);
      EXPECT_EQ(tasks->FindPage(p) != wxNOT_FOUND, c.pressure);
      EXPECT_EQ(tasks->FindPage(s) != wxNOT_FOUND, c.spine);
      // A page in a notebook shows only while selected.
      EXPECT_TRUE(c.pressure || !p->IsShown());
      EXPECT_TRUE(c.spine || !s->IsShown());
      // Asked again, the same pages.
      EXPECT_EQ(f->hosted<pressure_task_page>(), p);
      EXPECT_EQ(f->hosted<spine_page>(), s);

      wxToolBar* bar = f->GetToolBar();
      ASSERT_NE(bar->FindById(ID_TOOL_MARK), nullptr);
      f->select_tool(1);
      ASSERT_FALSE(bar->GetToolState(ID_TOOL_MARK));
      EXPECT_NE(s->select_tool(3), -1);
      EXPECT_TRUE(bar->GetToolState(ID_TOOL_MARK));

      wxNotebook* visual = f->visual_notebook;
      wxWindow* const optional[] = {f->hosted<pressure_page>(), f->hosted<panorama_page>()};
      for (wxWindow* w : optional) {
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(visual->FindPage(w) != wxNOT_FOUND, c.pressure);
        EXPECT_TRUE(c.pressure || !w->IsShown());
      }
      spine_display_page* d = f->hosted<spine_display_page>();
      ASSERT_NE(d, nullptr);
      EXPECT_EQ(visual->FindPage(d) != wxNOT_FOUND, c.spine);
      EXPECT_TRUE(c.spine || !d->IsShown());
      EXPECT_EQ(visual->GetPageCount(), c.visuals);
      double front[3] = {0, 0.6, 0.8}, right[3] = {1, 0, 0};
      d->orient_3d(front, right);
      const double expected[6] = {0, 0.6, 0.8, 1, 0, 0};
      for (int k = 0; k < 6; ++k) EXPECT_NEAR(view[k]->read(), expected[k], 1e-12) << k;
    }
    {
      extra_frame closing(1400, 1000, true);
      MainFrame* f = closing.frame;
      f->batch_close = true;
      ASSERT_TRUE(f->Close());
      ASSERT_TRUE(closing.closed());
      EXPECT_EQ(f->hosted<spine_page>() != nullptr, c.spine);
      EXPECT_EQ(f->hosted<pressure_task_page>() != nullptr, c.pressure);
    }
  }
  rt().RES_PRESSURE_TASK->write(pressure);
  rt().RES_SPINE_TASK->write(spine);
  rt().RES_TOOL->write(tool);
  for (int k = 0; k < 6; ++k) view[k]->write_no_changeprocs(view_was[k]);
  base_res_t::make_pending_writes_happen();
}

}  // namespace gui_task_notebook
