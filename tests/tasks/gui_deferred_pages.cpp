// Pages and dialogs that build their controls only when first needed: a new
// window's Landmarks, Thickness and Scripts task pages, Thickness display
// page and settings dialogs (their models kept by their procedures),
// shown after the settings and data they show changed (or did not), show
// what they would have shown had they been built with the window.
#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/grid.h>
#include <wx/listbox.h>
#include <wx/notebook.h>
#include <wx/radiobox.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/app_test_main.h"
#include "app/main_frame.h"
#include "app/page_commands.h"
#include "data/landmarks.h"
#include "data/objects.h"
#include "models/fit_model.h"
#include "surfaces/surface_interp.h"
#include "tasks/draw_page.h"
#include "tasks/fit_model_page.h"
#include "registry/resource_table.h"
#include "script/scripts_page.h"
#include "settings/graphics_dlg.h"
#include "settings/image_display_dlg.h"
#include "settings/location_dlg.h"
#include "settings/material_dlg.h"
#include "thickness/thickness_technique.h"
#include "tasks/landmarks_page.h"
#include "tasks/thickness_page.h"
#include "visual/thickness_display_page.h"
#include "visual/visual_pages.h"
#include "tasks_gui_support.h"
#include "common/kept_resources.h"
#include "common/resource_access.h"

namespace gui_deferred_pages {

landmarks& lms() { return *rt().RES_LANDMARKS->read(); }

constexpr int kFitModelTask = 1, kLandmarksTask = 2, kThicknessTask = 3, kScriptsTask = 4, kThicknessVisual = 4;

// Everything a page's controls show, in the order they were made: texts,
// entries, selections, values, ranges, and whether each can be used.
std::string shown_controls(wxWindow* w) {
  std::string out;
  auto add = [&out](const wxString& text) { out += text.utf8_string() + "|"; };
  if (auto* c = dynamic_cast<wxChoice*>(w)) {
    for (const wxString& item : c->GetStrings()) add(item);
    add(wxString::Format("choice %d", c->GetSelection()));
  } else if (auto* l = dynamic_cast<wxListBox*>(w)) {
    for (unsigned i = 0; i < l->GetCount(); ++i) add(l->GetString(i) + (l->IsSelected(int(i)) ? "*" : ""));
  } else if (auto* t = dynamic_cast<wxTextCtrl*>(w)) {
    add(t->GetValue() + (t->IsEditable() ? " editable" : ""));
  } else if (auto* b = dynamic_cast<wxCheckBox*>(w)) {
    add(b->GetLabel() + (b->GetValue() ? " on" : " off"));
  } else if (auto* r = dynamic_cast<wxRadioBox*>(w)) {
    add(wxString::Format("radio %d", r->GetSelection()));
  } else if (auto* sl = dynamic_cast<wxSlider*>(w)) {
    add(wxString::Format("slider %d in %d..%d", sl->GetValue(), sl->GetMin(), sl->GetMax()));
  } else if (auto* g = dynamic_cast<wxGrid*>(w)) {
    for (int row = 0; row < g->GetNumberRows(); ++row)
      for (int col = 0; col < g->GetNumberCols(); ++col) add(g->GetCellValue(row, col));
  } else if (dynamic_cast<wxStaticText*>(w) || dynamic_cast<wxButton*>(w)) {
    add(w->GetLabel());
  }
  if (!w->IsThisEnabled()) add("disabled");
  for (wxWindow* child : w->GetChildren())
    if (!dynamic_cast<wxGrid*>(w)) out += shown_controls(child);
  return out;
}

// Two new windows: one whose page is built at once, one whose page is
// built when shown after the events; both see the same events.
template <class Page>
struct early_and_late {
  explicit early_and_late(int task) : task(task) {
    early_page = with_controls(early.frame->hosted<Page>());
    late_page = late.frame->hosted<Page>();
  }
  // The shared task page setting back to the first page, as other tests expect.
  ~early_and_late() {
    late.frame->task_notebook->SetSelection(0);
    pump_events(2);
  }
  // Shows the late page, which builds it.
  void show_late() {
    EXPECT_FALSE(late_page->built());
    late.frame->task_notebook->SetSelection(size_t(task));
    pump_events(2);
    EXPECT_TRUE(late_page->built());
  }
  int task;
  extra_frame early{1400, 1000, true}, late{1400, 1000, true};
  Page* early_page = nullptr;
  Page* late_page = nullptr;
};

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

// The Draw page's object rows wait until their place comes into view (a
// window 1000 pixels high shows the page's top only): the first row is built
// and the room of the others kept, so that the page scrolls as far as with
// every row; scrolled down, the rows show what rows built with the window
// show after the same changes to the objects.
TEST(DeferredPages, DrawPageRowsScrolledIntoViewShowWhatRowsBuiltAtOnceShow) {
  close_task_data();
  contour_object* objects = rt().RES_OBJECT->read();
  const wxString name5 = objects[5].name;
  const double opacity3 = objects[3].opacity;
  const int32_t capped7 = objects[7].capped;
  const rgba_colour_t colour2 = objects[2].colour;
  {
    extra_frame early(1400, 1000, true), late(1400, 1000, true);
    draw_page& built = *early.frame->hosted<draw_page>();
    draw_page& waiting = *late.frame->hosted<draw_page>();
    pump_events(2);
    built.show_all_rows();
    ASSERT_EQ(built.rows.size(), 12u);
    EXPECT_EQ(waiting.rows.size(), 1u);
    EXPECT_EQ(waiting.row_count(), 12);
    EXPECT_EQ(waiting.GetVirtualSize(), built.GetVirtualSize());

    objects[5].name = L"Femur";
    objects[3].opacity = 0.2;
    objects[7].capped = capped7 ? 0 : 1;
    objects[2].colour = rgba_colour_t(10, 200, 30, 255);
    rt().OBJECT->write();
    pump_events(2);
    EXPECT_EQ(waiting.rows.size(), 1u);

    waiting.Scroll(0, waiting.GetScrollRange(wxVERTICAL));
    ASSERT_TRUE(wait_until([&] { return waiting.rows.size() == 12u; }));
    EXPECT_EQ(shown_controls(&waiting), shown_controls(&built));
    EXPECT_EQ(waiting.GetVirtualSize(), built.GetVirtualSize());
    EXPECT_EQ(waiting.rows[5].name->GetValue(), "Femur");
    EXPECT_EQ(waiting.rows[3].opacity->GetValue(), int(0.2 * 255));
    EXPECT_EQ(waiting.rows[2].swatch_colour, rgba_colour_t(10, 200, 30, 255));
  }
  objects[5].name = name5;
  objects[3].opacity = opacity3;
  objects[7].capped = capped7;
  objects[2].colour = colour2;
  rt().OBJECT->write();
}

// The settings a technique's presets write, kept and put back by a test.
struct thickness_settings {
  thickness_settings() {
    resource_table_t& t = rt();
    type = t.RES_THICKNESS_TYPE->read();
    line = t.RES_THICKNESS_LINE->read();
    for (size_t k = 0; k < flags.size(); ++k) flags[k] = (t.*kFlags[k])->read();
    for (size_t k = 0; k < values.size(); ++k) values[k] = (t.*kValues[k])->read();
  }
  ~thickness_settings() {
    resource_table_t& t = rt();
    t.RES_THICKNESS_TYPE->write(type);
    t.RES_THICKNESS_LINE->write(line);
    for (size_t k = 0; k < flags.size(); ++k) (t.*kFlags[k])->write(flags[k]);
    for (size_t k = 0; k < values.size(); ++k) (t.*kValues[k])->write(values[k]);
  }
  static constexpr bool_res_t* resource_table_t::*kFlags[] = {
      &resource_table_t::RES_THICKNESS_FWHM,          &resource_table_t::RES_THICKNESS_POST_BLUR,
      &resource_table_t::RES_THICKNESS_THRESHOLD,     &resource_table_t::RES_THICKNESS_LOCAL_DENSITY,
      &resource_table_t::RES_THICKNESS_ENDO_MODEL,    &resource_table_t::RES_THICKNESS_DE_FROM_AC,
      &resource_table_t::RES_THICKNESS_INNER_LAYER,   &resource_table_t::RES_THICKNESS_OUTER_LAYER,
      &resource_table_t::RES_THICKNESS_METAL,         &resource_table_t::RES_THICKNESS_IN_FRAME};
  static constexpr double_res_t* resource_table_t::*kValues[] = {
      &resource_table_t::RES_THICKNESS_A, &resource_table_t::RES_THICKNESS_B, &resource_table_t::RES_THICKNESS_C,
      &resource_table_t::RES_THICKNESS_GAUSS, &resource_table_t::RES_THICKNESS_RECT};
  int32_t type;
  double line;
  std::array<bool, std::size(kFlags)> flags;
  std::array<double, std::size(kValues)> values;
};

struct thickness_case {
  const char* what;
  bool fwhm_technique;   // the technique chosen before the window is made
  double line_cm;        // a line length written before; 0 leaves it
  bool objects_changed;  // a change the surface lists follow
};

// A page built late shows the settings in force; a change of the objects
// does not build it. Settings are written before the second window is
// made: two windows' Thickness pages would each tell the other of a
// remeasure without end. (A batch script checks settings written while
// the program's own page is not built yet.)
TEST(DeferredPages, ThicknessPageShownLateShowsTheSettingsInForce) {
  const thickness_settings kept;
  const thickness_case cases[] = {{"nothing changed", false, 0, false},
                                  {"the FWHM technique chosen", true, 0, false},
                                  {"a line length written", false, 2.3, false},
                                  {"the objects changed", false, 0, true}};
  for (const thickness_case& c : cases) {
    SCOPED_TRACE(c.what);
    rt().RES_THICKNESS_TYPE->write(c.fwhm_technique ? thickness_fwhm : thickness_manual);
    if (c.line_cm) rt().RES_THICKNESS_LINE->write(c.line_cm);
    const double line = rt().RES_THICKNESS_LINE->read();
    extra_frame extra(1400, 1000, true);
    MainFrame* f = extra.frame;
    thickness_page* made = unbuilt_page<thickness_page>(f->task_notebook, kThicknessTask);
    ASSERT_NE(made, nullptr);
    if (c.objects_changed) rt().OBJECT->write();
    EXPECT_FALSE(made->built());  // the lists are kept in the page's model
    f->task_notebook->SetSelection(kThicknessTask);
    pump_events(2);
    ASSERT_TRUE(made->built());
    EXPECT_EQ(f->hosted<thickness_page>(), made);
    EXPECT_EQ(made->technique->GetStringSelection(), c.fwhm_technique ? "FWHM" : "Manual");
    // Only the Manual technique lets the model options be changed; FWHM
    // takes the local peak as density.
    for (wxCheckBox* option : made->model_options) EXPECT_EQ(option->IsEnabled(), !c.fwhm_technique);
    if (c.fwhm_technique) {
      EXPECT_TRUE(made->model_options[4]->GetValue());
    }
    EXPECT_EQ(made->line_length->GetValue(), int(line * 10 + 1e-9));
    if (c.line_cm) {
      EXPECT_EQ(made->line_length->GetValue(), 23);
    }
    EXPECT_EQ(made->field_label[0]->GetLabel(), "Outer density (HU)");
    ASSERT_GE(made->current_surface->GetCount(), 1u);
    EXPECT_EQ(made->current_surface->GetString(0), "(none)");
    f->task_notebook->SetSelection(0);
    pump_events(2);
  }
}

// The Scripts page reads the surface names through its window, which
// builds the Thickness page for it.
TEST(DeferredPages, ScriptsReachTheThicknessSurfaceChoiceOfAnUnbuiltPage) {
  extra_frame extra(1400, 1000, true);
  MainFrame* f = extra.frame;
  thickness_page* made = unbuilt_page<thickness_page>(f->task_notebook, kThicknessTask);
  ASSERT_NE(made, nullptr);
  wxChoice* choice = f->thickness_surface_choice();
  ASSERT_NE(choice, nullptr);
  EXPECT_TRUE(made->built());
  EXPECT_EQ(choice, made->current_surface);
  EXPECT_EQ(choice->GetString(0), "(none)");
}

// The Scripts page's editor and output are built when it is shown; until
// then it holds no script.
TEST(DeferredPages, ScriptsPageBuildsItsEditorWhenShown) {
  extra_frame extra(1400, 1000, true);
  MainFrame* f = extra.frame;
  scripts_page* made = unbuilt_page<scripts_page>(f->task_notebook, kScriptsTask);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->model().script(), "");
  EXPECT_FALSE(made->built());
  f->task_notebook->SetSelection(kScriptsTask);
  pump_events(2);
  ASSERT_TRUE(made->built());
  EXPECT_EQ(f->hosted<scripts_page>(), made);
  ASSERT_NE(made->script_editor, nullptr);
  EXPECT_EQ(made->script_editor->GetValue(), "");
  EXPECT_EQ(made->script_output->GetValue(), "");
  EXPECT_TRUE(made->script_editor->IsShownOnScreen());
  f->task_notebook->SetSelection(0);
  pump_events(2);
}

struct display_case {
  const char* what;
  long scale_mm;        // written before the page is shown; 0 leaves it
  bool filters_on;      // the Thickness task page lets the filters be used
};

TEST(DeferredPages, ThicknessDisplayShownLateShowsTheCurrentSettings) {
  const long scale = rt().RES_THICKNESS_SCALE_MM->read();
  const display_case cases[] = {{"nothing changed", 0, false},
                                {"a scale written", scale + 17, false},
                                {"filters switched on", 0, true}};
  for (const display_case& c : cases) {
    SCOPED_TRACE(c.what);
    extra_frame extra(1400, 1000, true);
    MainFrame* f = extra.frame;
    thickness_display_page* made = unbuilt_page<thickness_display_page>(f->visual_notebook, kThicknessVisual);
    ASSERT_NE(made, nullptr);
    if (c.scale_mm) rt().RES_THICKNESS_SCALE_MM->write(c.scale_mm);
    if (c.filters_on) f->enable_thickness_display_filters(true);
    // Its procedure and the callers keep its model; only showing it builds.
    EXPECT_FALSE(made->built());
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

// The settings dialogs below: two new windows see the same events; the
// dialog of one is made at once, the other's only after the events. Each
// case starts from no data, in native units.
struct dialog_case {
  const char* what;
  std::function<void()> events;
};

// Declared after a case's kept settings: closes whatever data the case
// opened before they come back. Put back over the open recording they would
// leave it open with another pixel size, which later tests then draw.
struct data_closed_at_end {
  ~data_closed_at_end() { close_task_data(); }
};

struct display_dialog_case {
  const char* what;
  std::function<void()> events;
  const char* range_label;
  int centre_low, centre_high;
  bool units_enabled;
};

// The image display dialog made when first asked for shows what the dialog
// made with the window shows: the units written before in its field and
// range label, the ranges and enabling that native frames give.
TEST(DeferredPages, ImageDisplayDialogMadeLateShowsWhatTheDialogMadeAtOnceShows) {
  resource_table_t& t = rt();
  const char* const first_label = "from HU to display brightness:";
  const display_dialog_case cases[] = {
      {"nothing changed", [] {}, first_label, -1000, 3000, false},
      {"units written", [] { rt().RES_DICOM_UNITS->write(L"mg/cc"); }, "from mg/cc to display brightness : ", 0,
       255, false},
      {"a conversion, a window and smoothing",
       [] {
         resource_table_t& r = rt();
         r.RES_DICOM_HUM->write_no_changeprocs(0.5);
         r.RES_DICOM_HUB->write_no_changeprocs(-100.0);
         r.RES_DICOM_WIN_CENTRE->write_no_changeprocs(200.0);
         r.RES_DICOM_BMD_OFFSET->write_no_changeprocs(12.5);
         r.RES_DICOM_BMD_PHANTOM->write_no_changeprocs(L"Spine");
         r.RES_DICOM_FILTER->write_no_changeprocs(3);
         base_res_t::make_pending_writes_happen();
       },
       first_label, 0, 255, false},
      {"the recording opened", [] { ASSERT_TRUE(open_task_recording()); }, first_label, 0,
       255, true},
  };
  for (const display_dialog_case& c : cases) {
    SCOPED_TRACE(c.what);
    const kept_values keep({t.RES_DICOM_UNITS, t.RES_DICOM_HUM, t.RES_DICOM_HUB, t.RES_DICOM_WIN_CENTRE,
                            t.RES_DICOM_BMD_OFFSET, t.RES_DICOM_BMD_PHANTOM, t.RES_DICOM_FILTER});
    const data_closed_at_end closed;
    close_task_data();
    t.RES_BUF_DICOM->write_no_changeprocs(false);
    t.RES_DICOM_UNITS->write_no_changeprocs(L"??");
    t.RES_DICOM_HUM->write_no_changeprocs(1.0);
    t.RES_DICOM_HUB->write_no_changeprocs(0.0);
    base_res_t::make_pending_writes_happen();
    extra_frame early, late;
    image_display_dlg* at_once = early.frame->display_dialog();
    ASSERT_NE(at_once, nullptr);
    c.events();
    image_display_dlg* made = late.frame->display_dialog();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(late.frame->display_dialog(), made);
    EXPECT_FALSE(made->IsShown());
    EXPECT_EQ(shown_controls(made), shown_controls(at_once));
    EXPECT_EQ(made->units->GetValue(), t.RES_DICOM_UNITS->read());
    EXPECT_EQ(made->range_label->GetLabel(), c.range_label);
    EXPECT_EQ(made->centre->GetMin(), c.centre_low);
    EXPECT_EQ(made->centre->GetMax(), c.centre_high);
    // Native frames: only the units can be changed.
    EXPECT_EQ(made->units->IsEnabled(), c.units_enabled);
    EXPECT_FALSE(made->hum->IsEnabled());
  }
}

// The location dialog made late shows what the dialog made with the window
// shows: a manual location switched on leaves its button offering the
// reset; loaded frames give the information lines and the image size.
TEST(DeferredPages, LocationDialogMadeLateShowsWhatTheDialogMadeAtOnceShows) {
  resource_table_t& t = rt();
  const dialog_case cases[] = {
      {"nothing changed", [] {}},
      {"manual locations switched on", [] { rt().RES_POS_MANUAL->write(true); }},
      {"the recording opened", [] { ASSERT_TRUE(open_task_recording()); }},
      {"frames turned by hand and resized",
       [] {
         ASSERT_TRUE(open_task_recording());
         resource_table_t& r = rt();
         r.RES_POS_MANUAL->write_no_changeprocs(true);
         r.RES_POS_MANUAL_ROT->write_no_changeprocs(2);
         r.RES_POS_MANUAL_ANGLE->write_no_changeprocs(45);
         r.RES_XSCALE->write_no_changeprocs(0.05);
         base_res_t::make_pending_writes_happen();
       }},
  };
  for (const dialog_case& c : cases) {
    SCOPED_TRACE(c.what);
    const kept_values keep({t.RES_POS_MANUAL, t.RES_POS_MANUAL_ROT, t.RES_POS_MANUAL_ANGLE, t.RES_XSCALE});
    const data_closed_at_end closed;
    close_task_data();
    t.RES_POS_MANUAL->write(false);
    extra_frame early, late;
    location_dlg* at_once = early.frame->location_dialog();
    ASSERT_NE(at_once, nullptr);
    c.events();
    location_dlg* made = late.frame->location_dialog();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(late.frame->location_dialog(), made);
    EXPECT_FALSE(made->IsShown());
    EXPECT_EQ(shown_controls(made), shown_controls(at_once));
    EXPECT_EQ(made->manual->IsShown(), at_once->manual->IsShown());
    const bool manual = t.RES_POS_MANUAL->read();
    EXPECT_EQ(made->manual->GetLabel(), manual ? "Reset to original values" : "Change location and size");
    if (t.RES_BUF_FRAMES->read() > 0) {
      EXPECT_EQ(made->size_info->GetLabel(),
                wxString::Format("Image is %d by %d pixels", TASK_WIDTH, TASK_HEIGHT));
      // The width in whole millimetres: 8 for the recording's pixels, 20
      // once they are 0.5 mm wide.
      EXPECT_EQ(made->width->GetValue(), int(TASK_WIDTH * t.RES_XSCALE->read() * 10 + 0.5));
      EXPECT_EQ(made->rotate->GetSelection(), t.RES_POS_MANUAL_ROT->read());
    } else {
      EXPECT_EQ(made->size_info->GetLabel(), "(no images loaded)");
    }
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

// The Landmarks page built late shows the landmarks, rows, grid, curves and
// the curves' object names that the page built at once shows.
TEST(DeferredPages, LandmarksPageBuiltLateShowsWhatThePageBuiltAtOnceShows) {
  resource_table_t& t = rt();
  clear_landmarks();
  curve_set& curves = *t.RES_CURVE->read();
  contour_object* objects = t.RES_OBJECT->read();
  const wxString name1 = objects[1].name;
  {
    early_and_late<landmarks_page> pages(kLandmarksTask);
    lms().add_landmark({0.1, 0.2, 0.3}, "Knee", LM_DATA);
    lms().add_landmark({0.4, 0.6, 0.3}, "Hip", LM_DATA);
    lms().add_landmark({0.4, 0.2, 0.3}, "Toe", LM_DATA);
    t.LANDMARK->write();
    lms().items.erase(lms().items.begin() + 1);  // Hip, in row B, goes
    t.LANDMARK->write();
    curve_t rim;
    rim.name = "Rim", rim.object = 1, rim.closed = true;
    rim.points.push_back({});
    curves.curves.push_back(rim);
    t.CURVE->write();
    objects[1].name = "Renamed";
    t.OBJECT->write();
    pages.show_late();
    const landmarks_page& early = *pages.early_page;
    EXPECT_EQ(shown_controls(pages.late_page), shown_controls(pages.early_page));
    // What both show, by hand: Toe (the newest) stays in A and Knee in C
    // once Hip has left B; 3 mm from Toe to Knee; the held curve Rim on the
    // renamed object 1.
    EXPECT_EQ(early.row_name[0]->GetValue(), "Toe");
    EXPECT_FALSE(early.row_name[1]->IsEditable());
    EXPECT_EQ(early.row_name[2]->GetValue(), "Knee");
    EXPECT_EQ(early.distance_grid->GetCellValue(0, 0), "--.--");
    EXPECT_EQ(early.distance_grid->GetCellValue(0, 1), "3.00");
    EXPECT_EQ(early.curve_name->GetValue(), "Rim");
    EXPECT_EQ(early.curve_object->GetStringSelection(), "Renamed");
    EXPECT_TRUE(early.curve_closed->GetValue() && early.curve_closed->IsEnabled());
    EXPECT_TRUE(early.delete_all->IsEnabled());
  }
  curves.curves.clear();
  t.CURVE->write();
  objects[1].name = name1;
  t.OBJECT->write();
  clear_landmarks();
}

// The Fit shape model page built late shows the object choices, the
// registration type of a model with modes and the undefined landmarks the
// page built at once shows.
TEST(DeferredPages, FitModelPageBuiltLateShowsWhatThePageBuiltAtOnceShows) {
  resource_table_t& t = rt();
  fit_model& shape = *t.RES_FIT_MODEL->read();
  const int modes = shape.mode_count;
  {
    early_and_late<fit_model_page> pages(kFitModelTask);
    shape.mode_count = 12;
    t.RES_NEW_SHAPE_MODEL->write();
    t.OBJECT->write();
    t.CURRENT_MAX_OBJECTS->write(t.CURRENT_MAX_OBJECTS->read());
    pages.show_late();
    EXPECT_EQ(shown_controls(pages.late_page), shown_controls(pages.early_page));
    const fit_model_page& early = *pages.early_page;
    EXPECT_EQ(early.registration_type->GetSelection(), 0);  // SSM
    EXPECT_TRUE(early.registration_type->IsEnabled());
    EXPECT_EQ(early.flexibility->GetMax(), 12);
    EXPECT_EQ(early.flexibility_label->GetLabel(), "Number of SSM modes:");
    EXPECT_EQ(long(early.contours_to->GetCount()), std::min<long>(t.CURRENT_MAX_OBJECTS->read(), NUM_USER_OBJECTS));
    EXPECT_EQ(early.contours_to->GetSelection(), early.contours_to->GetCount() ? 0 : wxNOT_FOUND);
  }
  shape.mode_count = modes;
  t.RES_NEW_SHAPE_MODEL->write();
}

// The Thickness page built late shows the surface lists, the density units
// and the settings that the page built at once shows.
TEST(DeferredPages, ThicknessPageBuiltLateShowsWhatThePageBuiltAtOnceShows) {
  resource_table_t& t = rt();
  ASSERT_TRUE(open_task_recording());
  const wxString units = t.RES_DICOM_UNITS->read();
  const bool caps = t.RES_THICKNESS_CREATE_CAPS->read();
  {
    early_and_late<thickness_page> pages(kThicknessTask);
    draw_page& draw = *main_frame->hosted<draw_page>();
    draw.object_choice->SetSelection(2);
    wxCommandEvent choose(wxEVT_CHOICE, draw.object_choice->GetId());
    choose.SetInt(2);
    choose.SetEventObject(draw.object_choice);
    draw.object_choice->GetEventHandler()->ProcessEvent(choose);
    wxCommandEvent press(wxEVT_BUTTON, draw.update_current->GetId());
    press.SetEventObject(draw.update_current);
    draw.update_current->GetEventHandler()->ProcessEvent(press);
    ASSERT_NE(t.RES_SURFACE[2]->read(), nullptr);
    t.RES_DICOM_UNITS->write(L"mg/cc");
    t.RES_THICKNESS_CREATE_CAPS->write(!caps);
    pages.show_late();
    EXPECT_EQ(shown_controls(pages.late_page), shown_controls(pages.early_page));
    const thickness_page& early = *pages.early_page;
    EXPECT_NE(early.current_surface->FindString(t.RES_OBJECT->read()[2].name, true), wxNOT_FOUND);
    EXPECT_TRUE(early.current_surface->IsEnabled());
    EXPECT_EQ(early.field_label[0]->GetLabel(), "Outer density (mg/cc)");
    EXPECT_EQ(early.create_caps->GetValue(), !caps);
  }
  if (surface_interp* s = t.RES_SURFACE[2]->read()) {
    t.RES_SURFACE[2]->write(nullptr);
    delete s;
  }
  t.RES_DICOM_UNITS->write(units);
  t.RES_THICKNESS_CREATE_CAPS->write(caps);
}

// The Scripts page built late shows the loaded script, cut short and
// read-only, and the output that the page built at once shows.
TEST(DeferredPages, ScriptsPageBuiltLateShowsWhatThePageBuiltAtOnceShows) {
  resource_table_t& t = rt();
  const wxFileName script_name = t.RES_SCRIPT_FILENAME->read();
  const std::string long_line = "param ALERT_STRING " + std::string(1200, 'v');
  const std::filesystem::path file = std::filesystem::path(g_tasks_root) / "out" / "deferred_script.txt";
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << "param XSCALE 0.02\n" << long_line << "\n";
  {
    early_and_late<scripts_page> pages(kScriptsTask);
    // Each window's own script logs: the message channel's first reader
    // takes a message written there.
    for (scripts_page* page : {pages.early_page, pages.late_page}) {
      page->script->log_message(L"before");
      page->choose_file = [&file](const wxString&, const wxString&, bool) {
        return wxString::FromUTF8(file.string());
      };
      wxCommandEvent load(wxEVT_BUTTON, 6059);
      page->OnScriptLoad(load);
      page->script->log_message(L"after");
    }
    pages.show_late();
    EXPECT_EQ(shown_controls(pages.late_page), shown_controls(pages.early_page));
    const scripts_page& early = *pages.early_page;
    const scripts_page& late = *pages.late_page;
    // What both show, by hand: the long line cut after 1000 characters, the
    // editor read-only with its tooltip saying why, and only what was
    // written after the load.
    EXPECT_EQ(early.script_editor->GetValue(),
              wxString::FromUTF8("param XSCALE 0.02\n" + long_line.substr(0, 1000) + "\u2026\n"));
    EXPECT_FALSE(early.script_editor->IsEditable());
    EXPECT_NE(early.script_editor->GetToolTipText(), "");
    EXPECT_EQ(late.script_editor->GetToolTipText(), early.script_editor->GetToolTipText());
    EXPECT_EQ(early.script_output->GetValue(), ">>  after\n");
  }
  t.RES_SCRIPT_FILENAME->write(script_name);
}

}  // namespace gui_deferred_pages
