// Pages and dialogs that build their controls only when first needed: a new
// window's Landmarks task page, Thickness display page and settings dialogs,
// shown after the settings and data they show changed (or did not), show
// what they would have shown had they been built with the window.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/listbox.h>
#include <wx/notebook.h>
#include <wx/slider.h>

#include "app/app_test_main.h"
#include "app/main_frame.h"
#include "app/page_commands.h"
#include "data/landmarks.h"
#include "registry/resource_table.h"
#include "settings/graphics_dlg.h"
#include "settings/material_dlg.h"
#include "tasks/landmarks_page.h"
#include "visual/thickness_display_page.h"
#include "visual/visual_pages.h"
#include "tasks_gui_support.h"
#include "common/resource_access.h"

namespace gui_deferred_pages {

landmarks& lms() { return *rt().RES_LANDMARKS->read(); }

constexpr int kLandmarksTask = 2, kThicknessVisual = 4;

// The page at index of a new window's notebook, as the window made it: its
// controls not built yet.
template <class Page>
Page* unbuilt_page(wxNotebook* notebook, int index) {
  auto* page = dynamic_cast<Page*>(notebook->GetPage(static_cast<size_t>(index)));
  EXPECT_NE(page, nullptr);
  EXPECT_TRUE(page && !page->built());
  return page;
}

void clear_landmarks() {
  lms().items.clear();
  rt().LANDMARK->write();
}

struct landmarks_case {
  const char* what;
  bool add_landmark;  // a watched change: the page's procedure runs
  bool switch_snap;   // a setting the page shows only as it was at the start
};

TEST(DeferredPages, LandmarksPageShownLateShowsWhatItWouldHaveShownFromTheStart) {
  const bool snap = rt().RES_SNAP_LANDMARKS->read();
  clear_landmarks();
  const landmarks_case cases[] = {{"nothing changed", false, false},
                                  {"a landmark added", true, false},
                                  {"snapping switched", false, true},
                                  {"both", true, true}};
  for (const landmarks_case& c : cases) {
    SCOPED_TRACE(c.what);
    extra_frame extra(1400, 1000, true);
    MainFrame* f = extra.frame;
    landmarks_page* made = unbuilt_page<landmarks_page>(f->task_notebook, kLandmarksTask);
    ASSERT_NE(made, nullptr);
    if (c.add_landmark) {
      lms().add_landmark({0.1, 0.2, 0.3}, "Knee", LM_DATA);
      rt().LANDMARK->write();
    }
    if (c.switch_snap) rt().RES_SNAP_LANDMARKS->write(!snap);
    f->task_notebook->SetSelection(kLandmarksTask);
    pump_events(2);
    ASSERT_TRUE(made->built());
    EXPECT_EQ(f->hosted<landmarks_page>(), made);
    ASSERT_EQ(made->landmark_list->GetCount(), c.add_landmark ? 1u : 0u);
    if (c.add_landmark) {
      EXPECT_EQ(made->landmark_list->GetString(0), "Knee");
    }
    // The list's buttons follow the landmarks, as the procedure sets them.
    EXPECT_EQ(made->delete_all->IsEnabled(), c.add_landmark);
    EXPECT_EQ(made->export_button->IsEnabled(), c.add_landmark);
    // The check box takes its value when the window is made, never later.
    EXPECT_EQ(made->snap->GetValue(), snap);
    EXPECT_FALSE(made->curve_object->IsEnabled());
    f->task_notebook->SetSelection(0);
    pump_events(2);
    clear_landmarks();
    rt().RES_SNAP_LANDMARKS->write(snap);
  }
}

struct display_case {
  const char* what;
  long scale_mm;        // written before the page is shown; 0 leaves it
  bool filters_on;      // the Thickness task page lets the filters be used
  bool built_by_change; // the page's procedure or a caller built it first
};

TEST(DeferredPages, ThicknessDisplayShownLateShowsTheCurrentSettings) {
  const long scale = rt().RES_THICKNESS_SCALE_MM->read();
  const display_case cases[] = {{"nothing changed", 0, false, false},
                                {"a scale written", scale + 17, false, true},
                                {"filters switched on", 0, true, true}};
  for (const display_case& c : cases) {
    SCOPED_TRACE(c.what);
    extra_frame extra(1400, 1000, true);
    MainFrame* f = extra.frame;
    thickness_display_page* made = unbuilt_page<thickness_display_page>(f->visual_notebook, kThicknessVisual);
    ASSERT_NE(made, nullptr);
    if (c.scale_mm) rt().RES_THICKNESS_SCALE_MM->write(c.scale_mm);
    if (c.filters_on) f->enable_thickness_display_filters(true);
    EXPECT_EQ(made->built(), c.built_by_change);
    f->visual_notebook->SetSelection(kThicknessVisual);
    pump_events(2);
    ASSERT_TRUE(made->built());
    EXPECT_EQ(made->sliders[0]->GetValue(), c.scale_mm ? c.scale_mm : scale);
    for (int i = 4; i < 8; ++i) EXPECT_EQ(made->sliders[i]->IsEnabled(), c.filters_on) << i;
    EXPECT_EQ(made->colour->GetSelection(), rt().RES_THICKNESS_DISP_COL->read());
    f->visual_notebook->SetSelection(0);
    pump_events(2);
    rt().RES_THICKNESS_SCALE_MM->write(scale);
  }
}

// The graphics and material dialogs are made when first asked for; made
// after their settings were written, they show the written values. A
// closing window makes no dialog.
TEST(DeferredPages, SettingsDialogsMadeLateShowTheSettingsWrittenBefore) {
  resource_table_t& t = rt();
  const double ambient = t.RES_LIGHTING_AMBIENT->read(), metallic = t.RES_MATERIAL_METALLIC->read();
  const int32_t shader = t.RES_SHADER->read();
  {
    extra_frame extra;
    MainFrame* f = extra.frame;
    t.RES_LIGHTING_AMBIENT->write(0.37);
    t.RES_SHADER->write(2);
    t.RES_MATERIAL_METALLIC->write(0.5);
    graphics_dlg* graphics = f->graphics_dialog();
    ASSERT_NE(graphics, nullptr);
    EXPECT_EQ(f->graphics_dialog(), graphics);
    EXPECT_EQ(graphics->ambient->GetValue(), 37);
    EXPECT_EQ(graphics->shader_choice->GetStringSelection(), "Cook Torrance");
    EXPECT_FALSE(graphics->IsShown());
    material_dlg* material = f->material_dialog();
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->metallic->GetValue(), 128);
    f->batch_close = true;
    f->Close(true);
    EXPECT_EQ(f->mouse_dialog(), nullptr);
    EXPECT_EQ(f->comment_dialog(), nullptr);
  }
  t.RES_LIGHTING_AMBIENT->write(ambient);
  t.RES_SHADER->write(shader);
  t.RES_MATERIAL_METALLIC->write(metallic);
}

}  // namespace gui_deferred_pages
