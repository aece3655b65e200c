// The Draw page in the program's own main window: its controls after each
// refresh, the rows, the handlers that write settings, and the commands that
// build, revert and save surfaces.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/clrpicker.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/glcanvas.h>
#include <wx/notebook.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include "app/app_test_main.h"
#include "app/layout_support.h"
#include "app/main_frame.h"
#include "app/page_commands.h"
#include "common/log_capture.h"
#include "common/recording_files.h"
#include "data/dynabuf.h"
#include "data/file_save.h"
#include "medical/dicom_utility.h"
#include "registry/resource_table.h"
#include "settings/material_dlg.h"
#include "surfaces/surface_interp.h"
#include "surfaces/sweep_recordings.h"
#include "tasks/draw_page.h"
#include "tasks/task_ids.h"
#include "tasks_gui_support.h"
#include "common/resource_access.h"
#include "views/gl_view_support.h"
#include "views/screen_capture.h"
#include "views/work_progress_dialog.h"
#include "visual/visual_notebook_rules.h"

namespace gui_draw_page {

// The page with every object row built, as a user who scrolled down to the
// rows finds it.
draw_page& page() {
  draw_page& p = *main_frame->hosted<draw_page>();
  p.show_all_rows();
  return p;
}

// A control event as the toolkit sends it from the control itself, so that
// it travels up to the main window's command table.
void send_command(wxWindow* control, wxEventType type, int value = 0) {
  wxCommandEvent event(type, control->GetId());
  event.SetEventObject(control);
  event.SetInt(value);
  control->GetEventHandler()->ProcessEvent(event);
}

void move(wxSlider* slider, int position) {
  slider->SetValue(position);
  wxScrollEvent event(wxEVT_SCROLL_THUMBTRACK, slider->GetId(), position, wxHORIZONTAL);
  event.SetEventObject(slider);
  slider->GetEventHandler()->ProcessEvent(event);
}

void choose(wxChoice* choice, int selection) {
  choice->SetSelection(selection);
  send_command(choice, wxEVT_CHOICE, selection);
}

void click(wxButton* button) { send_command(button, wxEVT_BUTTON); }

// Counts the commits that change a resource.
struct change_counter {
  explicit change_counter(base_res_t* r) : res(r), functor(this, &change_counter::seen) { res->add_proc(&functor); }
  ~change_counter() { res->remove_proc(&functor); }
  void seen() { ++count; }
  base_res_t* res;
  pmf_functor<change_counter> functor;
  int count = 0;
};

// Counts, for each of the views, the paints that draw its scene: those
// while the views are not held. Over the scope.
struct scene_paints {
  explicit scene_paints(const std::vector<wxWindow*>& views) : views_(views), counts(views.size(), 0) {
    for (wxWindow* v : views_) v->Bind(wxEVT_PAINT, &scene_paints::seen, this);
  }
  ~scene_paints() {
    for (wxWindow* v : views_) v->Unbind(wxEVT_PAINT, &scene_paints::seen, this);
  }
  void seen(wxPaintEvent& event) {
    for (size_t k = 0; k < views_.size(); ++k)
      if (views_[k] == event.GetEventObject() && !gl_views_hold::active()) ++counts[k];
    event.Skip();
  }
  std::vector<wxWindow*> views_;
  std::vector<int> counts;
};

// The OpenGL views the main window shows.
std::vector<wxWindow*> shown_views() {
  std::vector<wxWindow*> views, windows = {main_frame};
  while (!windows.empty()) {
    wxWindow* w = windows.back();
    windows.pop_back();
    if (dynamic_cast<wxGLCanvas*>(w) && w->IsShownOnScreen()) views.push_back(w);
    for (wxWindow* child : w->GetChildren())
      if (!child->IsTopLevel()) windows.push_back(child);
  }
  return views;
}

// Clicks the dialog's Cancel as a user does; the dialog takes the click at
// its next step.
void click_cancel(work_progress_dialog& dialog) {
  if (wxWindow* cancel = dialog.FindWindow(wxID_CANCEL)) {
    const wxRect r = cancel->GetScreenRect();
    wxUIActionSimulator input;
    input.MouseMove(r.x + r.width / 2, r.y + r.height / 2);
    input.MouseClick();
    sync_with_display_server();
  }
}

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class DrawPage : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(main_frame, nullptr);
    ASSERT_NE(main_frame->hosted<draw_page>(), nullptr);
  }
  void TearDown() override {
    // Surfaces made by a test go, so that the next test starts from contours.
    for (int k = 0; k < NUM_USER_OBJECTS; ++k)
      if (surface_interp* s = rt().RES_SURFACE[k]->read()) {
        rt().RES_SURFACE[k]->write(nullptr);
        delete s;
      }
    rt().CURRENT_OBJECT->write(0);
    rt().RES_BUF_CURRENT_FRAME->write(0);
  }
};

TEST_F(DrawPage, WithoutDataShowsTwelveRowsAndOnlyTheAlwaysAvailableButtons) {
  close_task_data();
  ASSERT_EQ(rt().RES_BUF_FRAMES->read(), 0);
  draw_page& p = page();
  EXPECT_EQ(p.row_count(), 12);
  EXPECT_EQ(rt().CURRENT_MAX_OBJECTS->read(), 12);
  EXPECT_EQ(p.object_choice->GetCount(), 12u);
  for (wxWindow* w : std::initializer_list<wxWindow*>{
           p.update_all, p.revert_all, p.save_all, p.delete_all, p.update_current,
           p.revert_current, p.save_current, p.delete_current, p.find, p.find_contours,
           p.create_from_labels, p.import_contours, p.import_surface, p.show_thresholds,
           p.show_labels})
    EXPECT_FALSE(w->IsEnabled()) << w->GetLabel();
  for (wxWindow* w : std::initializer_list<wxWindow*>{p.reset_all, p.pack, p.reset_current})
    EXPECT_TRUE(w->IsEnabled()) << w->GetLabel();
  for (const draw_page::object_row& row : p.rows) {
    EXPECT_FALSE(row.opacity->IsEnabled());
    EXPECT_FALSE(row.cap->IsEnabled());
  }
  EXPECT_EQ(p.area_line->GetLabel(), "Area: ---.--- sq mm");
  EXPECT_EQ(p.perimeter_line->GetLabel(), "Perimeter: ---.--- mm");
  EXPECT_EQ(p.volume_line->GetLabel(), "Volume: ---.--- ml");
  EXPECT_EQ(p.position_line->GetLabel(), "At: ---.-, ---.-, ---.- mm");
  // Grey thresholds shown, the unit cells and colour-flow ones hidden.
  for (size_t i = 0; i < 16; ++i) EXPECT_EQ(p.threshold_grid->IsShown(i), i < 6) << i;
}

// The threshold cells in the data's units show while 16-bit medical data are
// open and go with the data: closing leaves RES_BUF_DICOM set, and they once
// stayed, holding the closed data's units and values.
TEST_F(DrawPage, UnitThresholdCellsShowWithMedicalDataAndGoWhenItCloses) {
  close_task_data();
  const std::string nii = g_tasks_root + "/out/units_tube.nii";
  const std::string make = "/usr/bin/python3 " NV_TEST_SCRIPTS "/make_tube_phantom.py " + nii +
                           " --size 24 --slices 2 --outer-radius-mm 2 >/dev/null";
  ASSERT_EQ(std::system(make.c_str()), 0);
  ASSERT_TRUE(main_frame->open_image_data(wxString::FromUTF8(nii)));
  pump_events(3);
  draw_page& p = page();
  ASSERT_GT(rt().RES_BUF_FRAMES->read(), 0);
  for (size_t i = 0; i < 16; ++i) EXPECT_EQ(p.threshold_grid->IsShown(i), i < 8) << "open, " << i;
  close_task_data();
  ASSERT_EQ(rt().RES_BUF_FRAMES->read(), 0);
  for (size_t i = 0; i < 16; ++i) EXPECT_EQ(p.threshold_grid->IsShown(i), i < 6) << "closed, " << i;
}

TEST_F(DrawPage, ARecordingWithSevenObjectsOpensWithEighteenNamedRows) {
  // Opened afresh: other tests leave surfaces in the shared recording.
  close_task_data();
  ASSERT_TRUE(open_task_recording());
  pump_events(3);
  draw_page& p = page();
  EXPECT_EQ(p.row_count(), 18);
  EXPECT_EQ(rt().CURRENT_MAX_OBJECTS->read(), 18);
  ASSERT_EQ(p.object_choice->GetCount(), 18u);
  const contour_object* objects = rt().RES_OBJECT->read();
  for (int k = 0; k < 18; ++k) {
    const wxString expected = k < TASK_OBJECTS ? wxString::Format(L"Part %d", k) : objects[k].name;
    EXPECT_EQ(p.rows[k].name->GetValue(), expected) << k;
    EXPECT_EQ(p.object_choice->GetString(k), expected) << k;
    EXPECT_EQ(p.rows[k].opacity->IsEnabled(), k < TASK_OBJECTS) << k;
    EXPECT_EQ(p.rows[k].cap->IsEnabled(), k < TASK_OBJECTS) << k;
  }
  EXPECT_TRUE(p.update_all->IsEnabled());
  EXPECT_TRUE(p.save_all->IsEnabled());
  EXPECT_FALSE(p.revert_all->IsEnabled());
  EXPECT_TRUE(p.import_surface->IsEnabled());
  EXPECT_TRUE(p.show_thresholds->IsEnabled());
}

TEST_F(DrawPage, SteppingFramesShowsTheAreaAndPerimeterOfTheSquares) {
  ASSERT_TRUE(open_task_recording());
  choose(page().object_choice, 3);
  ASSERT_EQ(rt().CURRENT_OBJECT->read(), 3);
  EXPECT_TRUE(page().update_current->IsEnabled());
  EXPECT_TRUE(page().find_contours->IsEnabled());
  EXPECT_EQ(page().find_contours->GetMax(), 5);  // six frames with contours
  for (int f = 0; f < TASK_FRAMES; ++f) {
    rt().RES_BUF_CURRENT_FRAME->write(f);
    const double side = task_square_side(f);
    if (f < 2 || f > 7) {
      EXPECT_EQ(page().area_line->GetLabel(), "Area: ---.--- sq mm") << f;
      EXPECT_EQ(page().perimeter_line->GetLabel(), "Perimeter: ---.--- mm") << f;
      continue;
    }
    // Square pixels of TASK_SCALE cm, shown in mm^2 and mm.
    const double area_mm2 = side * side * (TASK_SCALE * 10) * (TASK_SCALE * 10);
    const double perimeter_mm = 4 * side * TASK_SCALE * 10;
    EXPECT_EQ(page().area_line->GetLabel(), wxString::Format(L"Area: %.3lf sq mm", area_mm2)) << f;
    EXPECT_EQ(page().perimeter_line->GetLabel(), wxString::Format(L"Perimeter: %.3lf mm", perimeter_mm))
        << f;
  }
}

TEST_F(DrawPage, FindContoursGoesToTheFrameAndReportsTheEnclosedPixels) {
  ASSERT_TRUE(open_task_recording());
  choose(page().object_choice, 2);
  // Entry 2 is frame 4, a square of side 10 centred on (20, 15): with pixel
  // i's centre at i + 0.5, pixels 15 to 24 across and 10 to 19 down lie inside.
  move(page().find_contours, 2);
  EXPECT_EQ(rt().RES_BUF_CURRENT_FRAME->read(), 4);
  const std::string bytes = recording_frame(4, TASK_WIDTH, TASK_HEIGHT);
  double sum = 0, lo = 255, hi = 0;
  int n = 0;
  for (int y = 10; y <= 19; ++y)
    for (int x = 15; x <= 24; ++x) {
      const double v = static_cast<unsigned char>(bytes[y * TASK_WIDTH + x]);
      sum += v;
      lo = std::min(lo, v);
      hi = std::max(hi, v);
      ++n;
    }
  EXPECT_EQ(rt().RES_ALERT_STRING->read(),
            wxString::Format(L"Average %0.4f, range %.0f to %.0f, in Part 2", sum / n, lo, hi));
}

TEST_F(DrawPage, RowsGrowByAppendingAndShrinkByRebuilding) {
  draw_page& p = page();
  const int32_t before = p.row_count();
  p.create_object_properties(12);
  ASSERT_EQ(p.row_count(), 12);
  wxTextCtrl* first = p.rows[0].name;
  bool destroyed = false;
  first->Bind(wxEVT_DESTROY, [&](wxWindowDestroyEvent& e) {
    if (e.GetEventObject() == first) destroyed = true;
    e.Skip();
  });
  p.create_object_properties(18);
  EXPECT_EQ(p.row_count(), 18);
  EXPECT_FALSE(destroyed);
  EXPECT_EQ(p.rows[0].name, first);
  EXPECT_EQ(p.rows[17].name->GetId(), ID_OBJECT_NAME_FIRST + 17);
  p.create_object_properties(12);
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(p.row_count(), 12);
  p.create_object_properties(250);
  EXPECT_EQ(p.row_count(), 200);
  EXPECT_EQ(p.rows[199].cap->GetId(), ID_OBJECT_VISIBLE_LAST);
  p.create_object_properties(before);
}

struct slider_case {
  const char* what;
  wxSlider* draw_page::*slider;
  long_res_t* resource_table_t::*res;
  bool skips;  // sets the one-shot skip of the refresh
};

TEST_F(DrawPage, SlidersWriteTheirSettingsAndSkipOnlyOnAChange) {
  const slider_case cases[] = {
      {"Within", &draw_page::segment_range, &resource_table_t::RES_SEGMENT_RANGE, true},
      {"Split into", &draw_page::segment_objects, &resource_table_t::RES_SEGMENT_OBJECTS, true},
      {"Join gaps", &draw_page::jump_thresh, &resource_table_t::RES_JUMP_THRESH, true},
      {"Fix concavities", &draw_page::concavity, &resource_table_t::RES_CONCAVITY_STRENGTH, true},
      {"Contour accuracy", &draw_page::simplify, &resource_table_t::RES_SIMPLIFY_THRESH, true},
      {"Compounding depth", &draw_page::compound_thick, &resource_table_t::RES_SURFACE_COMPOUND_THICK, true},
      {"Every", &draw_page::segment_frame, &resource_table_t::RES_SEGMENT_FRAME, false},
      {"Grey", &draw_page::grey_lo, &resource_table_t::RES_CMAP_GREY_LO, false},
      {"Grey to", &draw_page::grey_hi, &resource_table_t::RES_CMAP_GREY_HI, false},
      {"Grey not", &draw_page::grey_anti, &resource_table_t::RES_CMAP_GREY_ANTI, false},
      {"Red", &draw_page::red_lo, &resource_table_t::RES_CMAP_RED_LO, false},
      {"Blue to", &draw_page::blue_hi, &resource_table_t::RES_CMAP_BLUE_HI, false},
  };
  draw_page& p = page();
  for (const slider_case& c : cases) {
    long_res_t* res = rt().*c.res;
    wxSlider* slider = p.*c.slider;
    const long old = res->read();
    {
      change_counter changes(res);
      move(slider, int(old));
      EXPECT_EQ(changes.count, 0) << c.what;
      EXPECT_FALSE(p.skip_refresh) << c.what;
    }
    const int next = old + 1 <= slider->GetMax() ? int(old + 1) : int(old - 1);
    move(slider, next);
    EXPECT_EQ(res->read(), next) << c.what;
    EXPECT_FALSE(p.skip_refresh) << c.what;  // used up by the refresh that followed
    EXPECT_EQ(slider->GetValue(), next) << c.what;
    // A skipped refresh leaves another control's change to the next one.
    if (c.skips) {
      p.skip_refresh = true;
      p.update();
      EXPECT_FALSE(p.skip_refresh) << c.what;
    }
    move(slider, int(old));
    EXPECT_EQ(res->read(), old) << c.what;
  }
  // The refresh sets a slider whose resource changed elsewhere.
  const long old = rt().RES_JUMP_THRESH->read();
  rt().RES_JUMP_THRESH->write(old == 7 ? 8 : 7);
  EXPECT_EQ(p.jump_thresh->GetValue(), old == 7 ? 8 : 7);
  rt().RES_JUMP_THRESH->write(old);
}

TEST_F(DrawPage, ChoicesAndBoxesWriteTheirSettings) {
  draw_page& p = page();
  const long type = rt().RES_SEGMENT_TYPE->read();
  choose(p.segment_type, type == 2 ? 1 : 2);
  EXPECT_EQ(rt().RES_SEGMENT_TYPE->read(), type == 2 ? 1 : 2);
  choose(p.segment_type, int(type));
  const bool ridges = rt().RES_SEGMENT_RIDGES->read();
  p.segment_ridges->SetValue(!ridges);
  send_command(p.segment_ridges, wxEVT_CHECKBOX, !ridges);
  EXPECT_EQ(rt().RES_SEGMENT_RIDGES->read(), !ridges);
  send_command(p.segment_ridges, wxEVT_CHECKBOX, ridges);
  EXPECT_EQ(rt().RES_SEGMENT_RIDGES->read(), ridges);
  // Shape settings ask the next update to rebuild; compounding ones only to re-apply.
  p.surface_shape_changed = p.compounding_changed = false;
  const long resolution = rt().RES_SURFACE_RESOLUTION->read();
  choose(p.resolution, resolution == 3 ? 4 : 3);
  EXPECT_EQ(rt().RES_SURFACE_RESOLUTION->read(), resolution == 3 ? 4 : 3);
  EXPECT_TRUE(p.surface_shape_changed);
  EXPECT_FALSE(p.compounding_changed);
  choose(p.compound_type, 2);
  EXPECT_EQ(rt().RES_SURFACE_COMPOUND_TYPE->read(), 2);
  EXPECT_TRUE(p.compounding_changed);
  choose(p.resolution, int(resolution));
  choose(p.compound_type, 0);
  p.surface_shape_changed = p.compounding_changed = false;
}

TEST_F(DrawPage, ApplyToAllTintsTheBoxRedAndUncheckingRestoresIt) {
  wxCheckBox* box = page().apply_to_all;
  const wxColour before = box->GetBackgroundColour();
  box->SetValue(true);
  send_command(box, wxEVT_CHECKBOX, 1);
  const wxColour tinted = box->GetBackgroundColour();
  EXPECT_EQ(tinted.Red(), before.Red());
  EXPECT_EQ(tinted.Green(), before.Green() / 2);
  EXPECT_EQ(tinted.Blue(), before.Blue() / 2);
  box->SetValue(false);
  send_command(box, wxEVT_CHECKBOX, 0);
  EXPECT_EQ(box->GetBackgroundColour(), before);
}

// Answers the material dialog once it is shown modally: notes the colour
// and metallic value it shows, picks `colour` and metallic slider position
// `metallic` as a user would, and ends it with `answer`.
struct material_answer : wxTimer {
  material_answer(const wxColour& c, int m, int a) : colour(c), metallic(m), answer(a) { Start(20); }
  void Notify() override {
    material_dlg* d = main_frame->material_dialog();
    if (!d || !d->IsModal()) return;
    Stop();
    shown = d->colour->GetColour();
    shown_metallic = d->metallic->GetValue();
    d->colour->SetColour(colour);
    wxColourPickerEvent picked(d->colour, d->colour->GetId(), colour);
    d->colour->GetEventHandler()->ProcessEvent(picked);
    d->metallic->SetValue(metallic);
    wxScrollEvent moved(wxEVT_SCROLL_THUMBRELEASE, d->metallic->GetId(), metallic, wxHORIZONTAL);
    moved.SetEventObject(d->metallic);
    d->metallic->GetEventHandler()->ProcessEvent(moved);
    d->EndModal(answer);
    answered = true;
  }
  wxColour colour;
  int metallic, answer;
  wxColour shown;
  int shown_metallic = -1;
  bool answered = false;
};

TEST_F(DrawPage, ColourButtonEditsTheObjectsMaterialThroughTheDialog) {
  ASSERT_TRUE(open_task_recording());
  draw_page& p = page();
  ASSERT_NE(main_frame->material_dialog(), nullptr);
  contour_object* objects = rt().RES_OBJECT->read();
  std::vector<contour_object> kept(objects, objects + TASK_OBJECTS);
  objects[2].colour.Set(10, 20, 30, 255);
  objects[2].metallic = 0.0;
  rt().OBJECT->write();
  const int count = int(rt().CURRENT_MAX_OBJECTS->read());
  ASSERT_GE(count, TASK_OBJECTS);

  struct step {
    int answer;
    bool all;
    wxColour picked;
  };
  // Cancel changes nothing; OK changes the clicked object only; with
  // "Apply to all" every object in use.
  for (const step& s : {step{wxID_CANCEL, false, wxColour(200, 0, 0)}, step{wxID_OK, false, wxColour(0, 128, 255)},
                        step{wxID_OK, true, wxColour(250, 240, 5)}}) {
    p.apply_to_all->SetValue(s.all);
    const std::vector<contour_object> before(objects, objects + count);
    material_answer answer(s.picked, 255, s.answer);
    send_command(p.rows[2].colour, wxEVT_BUTTON);
    ASSERT_TRUE(answer.answered);
    // The dialog opened on the clicked object's material.
    EXPECT_EQ(answer.shown, wxColour(before[2].colour.Red(), before[2].colour.Green(), before[2].colour.Blue()));
    EXPECT_EQ(answer.shown_metallic, int(std::lround(before[2].metallic * 255)));
    for (int k = 0; k < count; ++k) {
      const bool changed = s.answer == wxID_OK && (s.all || k == 2);
      const rgba_colour_t want = changed ? rgba_colour_t(s.picked.Red(), s.picked.Green(), s.picked.Blue(),
                                                         before[k].colour.Alpha())
                                         : before[k].colour;
      EXPECT_EQ(objects[k].colour, want) << k;
      EXPECT_DOUBLE_EQ(objects[k].metallic, changed ? 1.0 : before[k].metallic) << k;
      EXPECT_DOUBLE_EQ(objects[k].roughness, before[k].roughness) << k;
      if (k < p.row_count()) { EXPECT_EQ(p.rows[size_t(k)].swatch_colour, want) << k; }  // the button shows it
    }
  }
  p.apply_to_all->SetValue(false);
  for (int k = 0; k < TASK_OBJECTS; ++k) objects[k] = kept[k];
  rt().OBJECT->write();
}

TEST_F(DrawPage, RowControlsRenameAndChangeTheirObject) {
  ASSERT_TRUE(open_task_recording());
  draw_page& p = page();
  contour_object& o = rt().RES_OBJECT->read()[4];
  const wxString name = o.name;
  p.rows[4].name->ChangeValue(L"Patella");
  send_command(p.rows[4].name, wxEVT_TEXT_ENTER);
  EXPECT_EQ(o.name, "Patella");
  EXPECT_EQ(p.object_choice->GetString(4), "Patella");
  p.rows[4].opacity->SetValue(51);
  send_command(p.rows[4].opacity, wxEVT_SLIDER, 51);
  EXPECT_NEAR(o.opacity, 0.2, 1e-12);
  EXPECT_EQ(p.rows[4].opacity->GetValue(), 51);
  p.rows[4].cap->SetValue(false);
  send_command(p.rows[4].cap, wxEVT_CHECKBOX, 0);
  EXPECT_EQ(o.capped, 0);
  send_command(p.rows[4].cap, wxEVT_CHECKBOX, 1);
  EXPECT_EQ(o.capped, 1);
  o.opacity = 1.0;
  p.rows[4].name->ChangeValue(name);
  send_command(p.rows[4].name, wxEVT_TEXT_ENTER);
  EXPECT_EQ(o.name, name);
}

TEST_F(DrawPage, UpdateBuildsTheSurfaceSaveWritesItThroughTheSaveHelperAndRevertDropsIt) {
  ASSERT_TRUE(open_task_recording());
  draw_page& p = page();
  choose(p.object_choice, 3);
  // The frustum of squares from side 8 (frame 2) to 13 (frame 7), 5 mm deep.
  const double a = task_square_side(2) * TASK_SCALE, b = task_square_side(7) * TASK_SCALE;
  const double frustum = 0.5 / 3 * (a * a + b * b + a * b);
  double shown = 0;
  ASSERT_EQ(std::sscanf(p.volume_line->GetLabel().utf8_str().data(), "Volume: %lf ml", &shown), 1);
  EXPECT_NEAR(shown, frustum, 0.05 * frustum);

  // Saving before any update is refused.
  const std::string ply = g_tasks_root + "/out/part3.ply";
  std::remove(ply.c_str());  // an earlier run's file
  scripted_dialogs dialogs;
  file_menu_ui_scope scope(dialogs);
  dialogs.path = wxString::FromUTF8(ply);
  {
    log_capture log;
    click(p.save_current);
    EXPECT_TRUE(log.has(wxLOG_Warning, "You need to update the surface before saving"));
  }
  EXPECT_FALSE(wxFileName::FileExists(dialogs.path));

  click(p.update_current);
  surface_interp* s = rt().RES_SURFACE[3]->read();
  ASSERT_NE(s, nullptr);
  EXPECT_GT(s->mesh.n_triangles, 0);
  EXPECT_NEAR(s->volume, frustum, 0.3 * frustum);
  EXPECT_TRUE(p.revert_current->IsEnabled());
  EXPECT_TRUE(p.find->IsEnabled());
  EXPECT_NE(p.position_line->GetLabel(), "At: ---.-, ---.-, ---.- mm");
  EXPECT_EQ(rt().RES_SURFACE[4]->read(), nullptr);

  std::set<wxString> saved;
  set_save_fault_hook([&](save_step step, const wxString& target) {
    if (step == save_step::rename) saved.insert(target);
    return save_fault::none;
  });
  click(p.save_current);
  dialogs.path = wxString::FromUTF8(g_tasks_root + "/out/part3.wrl");
  dialogs.filter = 0;
  click(p.save_current);
  set_save_fault_hook({});
  EXPECT_EQ(saved.count(wxString::FromUTF8(ply)), 1u);
  EXPECT_EQ(saved.count(dialogs.path), 1u);
  EXPECT_EQ(file_text(ply).rfind("ply\nformat binary_little_endian 1.0\n", 0), 0u);
  EXPECT_EQ(file_text(g_tasks_root + "/out/part3.wrl").rfind("#VRML", 0), 0u);
  ASSERT_EQ(dialogs.requests.size(), 3u);
  EXPECT_EQ(dialogs.requests.back().folder, wxFileName(wxString::FromUTF8(g_tasks_data)).GetPath());

  click(p.revert_current);
  EXPECT_EQ(rt().RES_SURFACE[3]->read(), nullptr);
  EXPECT_FALSE(p.revert_current->IsEnabled());
}

// The Update's dialog stood still once the surface was built, while the
// views took it (seconds on a CT), and a Cancel pressed then was ignored:
// the surface was kept and Revert enabled. The dialog now shows that
// stretch, and Cancel in it leaves the object as it was: without a surface,
// or with the one it had, which the next Update still rebuilds.
TEST_F(DrawPage, CancelWhileTheViewsTakeTheNewSurfaceLeavesTheObjectAsItWas) {
  ASSERT_TRUE(open_task_recording());
  draw_page& p = page();
  const int resolution = p.resolution->GetSelection();
  choose(p.object_choice, 3);
  // An Update with Cancel clicked when the dialog first shows the views
  // taking the surface (the click is taken at the dialog's next step);
  // whether it was, and the last message the dialog showed.
  wxString last;
  const auto cancelled_update = [&] {
    bool pressed = false;
    work_progress_dialog::step_observer() = [&](work_progress_dialog& dialog) {
      last = dialog.GetMessage();
      if (pressed || !last.StartsWith("Drawing the new surface")) return;
      pressed = true;
      click_cancel(dialog);
    };
    click(p.update_current);
    work_progress_dialog::step_observer() = nullptr;
    return pressed;
  };

  // No surface before: none after, Revert not offered.
  ASSERT_TRUE(cancelled_update()) << "the dialog never showed the views taking the surface";
  EXPECT_TRUE(last.StartsWith("Drawing the new surface")) << last;
  EXPECT_EQ(rt().RES_SURFACE[3]->read(), nullptr);
  EXPECT_FALSE(p.revert_current->IsEnabled());

  // A surface before: the same one after, as it was.
  click(p.update_current);
  surface_interp* had = rt().RES_SURFACE[3]->read();
  ASSERT_NE(had, nullptr);
  const double volume = had->volume;
  const int32_t triangles = had->mesh.n_triangles;
  choose(p.resolution, resolution == 3 ? 2 : 3);
  ASSERT_TRUE(cancelled_update());
  EXPECT_EQ(rt().RES_SURFACE[3]->read(), had);
  EXPECT_EQ(had->volume, volume);
  EXPECT_EQ(had->mesh.n_triangles, triangles);
  EXPECT_TRUE(p.revert_current->IsEnabled());
  // The resolution's change still asks for a new surface.
  click(p.update_current);
  EXPECT_NE(rt().RES_SURFACE[3]->read(), had);
  EXPECT_NE(rt().RES_SURFACE[3]->read(), nullptr);
  choose(p.resolution, resolution);
  click(p.revert_current);
}

// The views drew the new surface inside one step of the Update's dialog: a
// long paint (seconds for a large surface on a slow machine) left the dialog
// still, elapsed time and all, and a Cancel pressed meanwhile waited for the
// end of it. Each view now draws in a step of its own that the dialog names,
// and a Cancel pressed at one of those steps is taken at the next view's
// step: the object is left as it was.
TEST_F(DrawPage, TheViewsDrawTheNewSurfaceInStepsOfTheirOwnAndCancelIsTakenBetweenThem) {
  ASSERT_TRUE(open_task_recording());
  draw_page& p = page();
  const int resolution = p.resolution->GetSelection();
  choose(p.object_choice, 3);
  // The OpenGL views in the window, each counting the paints that draw its
  // scene (a paint while the views are held only puts its picture back).
  std::vector<wxWindow*> views, windows = {main_frame};
  while (!windows.empty()) {
    wxWindow* w = windows.back();
    windows.pop_back();
    if (dynamic_cast<wxGLCanvas*>(w) && w->IsShownOnScreen()) views.push_back(w);
    for (wxWindow* child : w->GetChildren())
      if (!child->IsTopLevel()) windows.push_back(child);
  }
  ASSERT_GE(views.size(), 2u) << "too few views to draw in steps";
  const int n = int(views.size());
  scene_paints drawn(views);
  const auto views_painted = [&] {
    return int(std::count_if(drawn.counts.begin(), drawn.counts.end(), [](int c) { return c > 0; }));
  };
  const wxString drawing = "Drawing the new surface in the views";
  // An Update whose dialog's messages are kept, with the views that had
  // painted since its first step at each; Cancel clicked when the dialog
  // shows the step named `press` (none when empty).
  std::vector<std::pair<wxString, int>> seen;
  const auto update = [&](const wxString& press) {
    seen.clear();
    bool pressed = false;
    work_progress_dialog::step_observer() = [&](work_progress_dialog& dialog) {
      if (seen.empty()) std::fill(drawn.counts.begin(), drawn.counts.end(), 0);
      seen.emplace_back(dialog.GetMessage(), views_painted());
      if (pressed || press.empty() || dialog.GetMessage() != press) return;
      pressed = true;
      click_cancel(dialog);
    };
    click(p.update_current);
    work_progress_dialog::step_observer() = nullptr;
    return pressed;
  };
  const auto view_step = [&](int k) { return wxString::Format("%s (view %d of %d)", drawing, k, n); };
  // The Cancel pressed at the first view's step was taken at the next one,
  // the second view's (a cancelled dialog keeps its message): one step came
  // after it, and not the stretch's last.
  const auto taken_at_next_step = [&] {
    const auto pressed = std::find_if(seen.begin(), seen.end(), [&](const auto& s) { return s.first == view_step(1); });
    return pressed != seen.end() && seen.end() - pressed == 2 && seen.back().first == view_step(1);
  };

  // Between the stretch's first step and its last, a step for each view in
  // the window, taken once that view has drawn (if it had anything new to
  // draw) and before the next one draws: by view k's step at most k views
  // have drawn, and both the review and the 3D view draw the new surface.
  update("");
  ASSERT_NE(rt().RES_SURFACE[3]->read(), nullptr);
  std::vector<wxString> stretch;
  std::vector<int> at;
  for (const auto& s : seen)
    if (s.first.StartsWith(drawing)) stretch.push_back(s.first), at.push_back(s.second);
  ASSERT_EQ(stretch.size(), size_t(n) + 2) << (stretch.empty() ? wxString() : stretch.back());
  EXPECT_EQ(stretch.front(), drawing);
  EXPECT_EQ(stretch.back(), drawing);
  for (int k = 1; k <= n; ++k) {
    EXPECT_EQ(stretch[size_t(k)], view_step(k));
    EXPECT_LE(at[size_t(k)], k) << "more views drew than had their step by view step " << k;
  }
  EXPECT_GE(at[size_t(n)], 2) << "the views did not draw the new surface within the stretch";
  click(p.revert_current);
  ASSERT_EQ(rt().RES_SURFACE[3]->read(), nullptr);

  // Cancel at the first view's step, with no surface before: none after,
  // Revert not offered; the dialog's last step was the next view's.
  ASSERT_TRUE(update(view_step(1))) << "the dialog never showed the first view's step";
  EXPECT_TRUE(taken_at_next_step()) << seen.back().first;
  EXPECT_EQ(rt().RES_SURFACE[3]->read(), nullptr);
  EXPECT_FALSE(p.revert_current->IsEnabled());

  // With a surface before: the same one after, as it was, and the
  // resolution's change still asks for a new surface.
  update("");
  surface_interp* had = rt().RES_SURFACE[3]->read();
  ASSERT_NE(had, nullptr);
  const double volume = had->volume;
  const int32_t triangles = had->mesh.n_triangles;
  choose(p.resolution, resolution == 3 ? 2 : 3);
  ASSERT_TRUE(update(view_step(1)));
  EXPECT_TRUE(taken_at_next_step()) << seen.back().first;
  EXPECT_EQ(rt().RES_SURFACE[3]->read(), had);
  EXPECT_EQ(had->volume, volume);
  EXPECT_EQ(had->mesh.n_triangles, triangles);
  EXPECT_TRUE(p.revert_current->IsEnabled());
  update("");
  EXPECT_NE(rt().RES_SURFACE[3]->read(), had);
  EXPECT_NE(rt().RES_SURFACE[3]->read(), nullptr);

  choose(p.resolution, resolution);
  click(p.revert_current);
}

// Cancel was taken while the views drew the new surface one by one, but not
// in the stretch after the last of them, while the window took its usable
// look again (seconds under load, the dialog still): a press there kept the
// new surface. Cancel pressed at any step of the Update's dialog now leaves
// the object as it was, and no view draws the new surface after the step
// that takes it; once nothing can be undone, the dialog says so and its
// Cancel is disabled. The Ortho page shows four views, more than the steps
// a Cancel takes to be taken.
TEST_F(DrawPage, CancelAtEveryStepOfTheUpdateLeavesTheOldObjectAndNoLaterViewDraws) {
  ASSERT_TRUE(open_task_recording());
  draw_page& p = page();
  choose(p.object_choice, 3);
  main_frame->visual_notebook->SetSelection(VISUAL_PAGE_ORTHO);
  pump_events(5);
  const std::vector<wxWindow*> views = shown_views();
  ASSERT_GE(views.size(), 4u) << "the Ortho page shows too few views";

  // What an Update shows, in order: the dialog's steps, and the paints that
  // drew a view's scene with the surface object 3 then held.
  struct seen {
    bool step;
    wxString message;
    bool cancel_enabled;
    surface_interp* drawn;
  };
  std::vector<seen> events;
  struct paint_log {
    std::vector<seen>* events;
    void painted(wxPaintEvent& event) {
      if (!gl_views_hold::active()) events->push_back({false, {}, false, rt().RES_SURFACE[3]->read()});
      event.Skip();
    }
  } log{&events};
  for (wxWindow* v : views) v->Bind(wxEVT_PAINT, &paint_log::painted, &log);
  // An Update with Cancel clicked at the step numbered press (none when
  // negative); the index of that step among the events.
  const auto update = [&](int press) {
    events.clear();
    int step = 0;
    size_t pressed_at = std::string::npos;
    work_progress_dialog::step_observer() = [&](work_progress_dialog& dialog) {
      const wxWindow* cancel = dialog.FindWindow(wxID_CANCEL);
      events.push_back({true, dialog.GetMessage(), cancel && cancel->IsEnabled(), nullptr});
      if (step++ != press) return;
      pressed_at = events.size() - 1;
      click_cancel(dialog);
    };
    click(p.update_current);
    work_progress_dialog::step_observer() = nullptr;
    pump_events(5);
    return pressed_at;
  };
  const wxString kept = "The new surface is drawn; it can no longer be cancelled";

  // Without a press: the steps, the last of them saying that it is too late.
  update(-1);
  std::vector<seen> steps;
  for (const seen& e : events)
    if (e.step) steps.push_back(e);
  ASSERT_GE(steps.size(), views.size() + 3);
  EXPECT_EQ(steps.back().message, kept);
  EXPECT_FALSE(steps.back().cancel_enabled);
  for (size_t i = 0; i + 1 < steps.size(); ++i) EXPECT_TRUE(steps[i].cancel_enabled) << steps[i].message;
  click(p.revert_current);
  ASSERT_EQ(rt().RES_SURFACE[3]->read(), nullptr);

  for (const bool had_one : {false, true}) {
    for (int press = 0; press < int(steps.size()); ++press) {
      SCOPED_TRACE(wxString::Format("%s; Cancel at step %d, \"%s\"", had_one ? "a surface before" : "none before",
                                    press, steps[size_t(press)].message)
                       .utf8_string());
      surface_interp* had = nullptr;
      double volume = 0;
      int32_t triangles = 0;
      if (had_one) {
        if (!rt().RES_SURFACE[3]->read()) update(-1);
        had = rt().RES_SURFACE[3]->read();
        ASSERT_NE(had, nullptr);
        volume = had->volume;
        triangles = had->mesh.n_triangles;
      }
      const size_t at = update(press);
      ASSERT_NE(at, std::string::npos) << "the dialog took fewer steps";
      if (!events[at].cancel_enabled) {
        // Too late: the dialog said so, and the new surface stays.
        EXPECT_EQ(events[at].message, kept);
        EXPECT_NE(rt().RES_SURFACE[3]->read(), nullptr);
        EXPECT_NE(rt().RES_SURFACE[3]->read(), had);
        if (!had_one) click(p.revert_current);
        continue;
      }
      // The object as it was.
      EXPECT_EQ(rt().RES_SURFACE[3]->read(), had);
      if (had) {
        EXPECT_EQ(had->volume, volume);
        EXPECT_EQ(had->mesh.n_triangles, triangles);
      }
      EXPECT_EQ(p.revert_current->IsEnabled(), had_one);
      // The click is taken at the dialog's next step at the latest: after
      // it, no view draws anything but the old object, and no step says
      // that the surface is kept.
      size_t next = at + 1;
      while (next < events.size() && !events[next].step) ++next;
      for (size_t e = next; e < events.size(); ++e) {
        EXPECT_NE(events[e].message, kept);
        if (!events[e].step) {
          EXPECT_EQ(events[e].drawn, had) << "a view drew the new surface after Cancel";
        }
      }
    }
  }
  for (wxWindow* v : views) v->Unbind(wxEVT_PAINT, &paint_log::painted, &log);
  click(p.revert_current);
  main_frame->visual_notebook->SetSelection(VISUAL_PAGE_BLANK);
  pump_events(5);
}

// A recording whose frame 5 jumps away from its neighbours and back (a
// tracking glitch: 40 cm off and turned, or 25 cm along the stack) under a
// sphere drawn as object 2: Update refuses the surface at once with the
// message naming the frame, and no surface is stored.
TEST_F(DrawPage, UpdateRefusesTheSurfaceOfAFarFrameWithItsName) {
  for (const char* glitch : {"0 41.3 37.4 40.3 40 40", "0 0 25.3 0 0 0"}) {
    SCOPED_TRACE(glitch);
    close_task_data();
    const std::string hm = g_tasks_root + "/data/glitch.hm";
    {
      std::ofstream out(hm, std::ios::binary);
      out << "RES_BUF_FRAMES 9\nRES_BUF_WIDTH 100\nRES_BUF_HEIGHT 100\nRES_POS_REC true\nRES_END_HEADER\n"
             "RES_XSCALE 0.01\nRES_YSCALE 0.01\nRES_BIN_IM_FILENAME glitch.qzi\n";
      for (int f = 0; f < 9; ++f)
        out << (f == 5 ? "IM 500 " + std::string(glitch)
                       : "IM " + std::to_string(100 * f) + " 0 0 " + std::to_string(0.06 * f) + " 0 0 0")
            << "\n";
      for (int f = 1; f <= 7; ++f) {
        const double z = 6.0 * (f - 4), r = std::sqrt(400 - z * z);
        out << "CONT 2 " << f << " 1";
        for (int i = 0; i < 32; ++i)
          out << " " << 50 + r * std::cos(i * 3.141592653589793 / 16) << " " << 50 + r * std::sin(i * 3.141592653589793 / 16);
        out << "\n";
      }
      std::ofstream(g_tasks_root + "/data/glitch.qzi", std::ios::binary) << std::string(9 * 100 * 100, '\x40');
    }
    ASSERT_TRUE(main_frame->try_read_halmondo_file(wxString::FromUTF8(hm)));
    draw_page& p = page();
    choose(p.object_choice, 2);
    {
      log_capture log;
      click(p.update_current);
      EXPECT_TRUE(log.has(wxLOG_Error, "jumps away from the frames before and after it")) << log.records().size();
      EXPECT_TRUE(log.has(wxLOG_Error, "Frame 5 lies far from the other frames of the object"));
    }
    // No surface to show: none kept, or one without triangles.
    surface_interp* s = rt().RES_SURFACE[2]->read();
    EXPECT_TRUE(s == nullptr || s->get_mesh()->n_triangles == 0);
  }
  close_task_data();  // the next test opens the task recording again
}

// A stack of four frames 10 cm apart with a disc of radius 4.5 mm drawn as
// object 2 on each: at "High" its grid holds 51 x 71 nodes in 1501 layers,
// at "Very high" 101 x 141 in 3001, past what the tiling takes. The refused
// Update at "Very high" replaced the surface built at "High" by an empty
// one ("Volume: 0.000 ml", nothing in the 3D view); the object keeps the
// surface it had, and an object without one stays without.
TEST_F(DrawPage, ARefusedUpdateKeepsTheSurfaceItHad) {
  close_task_data();
  const std::string hm = g_tasks_root + "/data/long_stack.hm";
  {
    std::ofstream out(hm, std::ios::binary);
    out << "RES_BUF_FRAMES 4\nRES_BUF_WIDTH 100\nRES_BUF_HEIGHT 100\nRES_POS_REC true\nRES_END_HEADER\n"
           "RES_XSCALE 0.01\nRES_YSCALE 0.01\nRES_BIN_IM_FILENAME long_stack.qzi\n";
    for (int f = 0; f < 4; ++f) out << "IM " << 100 * f << " 0 0 " << 10 * f << " 0 0 0\n";
    for (int f = 0; f < 4; ++f) {
      out << "CONT 2 " << f << " 1";
      for (int i = 0; i < 48; ++i)
        out << " " << 50 + 45 * std::cos(i * 3.141592653589793 / 24) << " " << 50 + 45 * std::sin(i * 3.141592653589793 / 24);
      out << "\n";
    }
    std::ofstream(g_tasks_root + "/data/long_stack.qzi", std::ios::binary) << std::string(4 * 100 * 100, '\x40');
  }
  ASSERT_TRUE(main_frame->try_read_halmondo_file(wxString::FromUTF8(hm)));
  draw_page& p = page();
  const int resolution = p.resolution->GetSelection();
  choose(p.object_choice, 2);
  const wxString contours_only = p.volume_line->GetLabel();
  auto refused_update = [&] {
    log_capture log;
    click(p.update_current);
    return log.has(wxLOG_Error, "Unable to build the surface of this object") &&
           log.has(wxLOG_Error, "Use a coarser surface resolution");
  };
  choose(p.resolution, 6);  // "Very high"
  EXPECT_TRUE(refused_update());
  EXPECT_EQ(rt().RES_SURFACE[2]->read(), nullptr);
  EXPECT_EQ(p.volume_line->GetLabel(), contours_only);
  EXPECT_FALSE(p.revert_current->IsEnabled());

  choose(p.resolution, 5);  // "High"
  click(p.update_current);
  surface_interp* high = rt().RES_SURFACE[2]->read();
  ASSERT_NE(high, nullptr);
  const int32_t triangles = high->mesh.n_triangles;
  ASSERT_GT(triangles, 0);
  // The cylinder of radius 4.5 mm and 30 cm, as the line shows it.
  const wxString built = p.volume_line->GetLabel();
  double shown = 0;
  ASSERT_EQ(std::sscanf(built.utf8_str().data(), "Volume: %lf ml", &shown), 1) << built;
  const double cylinder = 3.141592653589793 * 0.45 * 0.45 * 30;
  EXPECT_NEAR(shown, cylinder, 0.02 * cylinder);

  choose(p.resolution, 6);
  EXPECT_TRUE(refused_update());
  EXPECT_EQ(rt().RES_SURFACE[2]->read(), high);
  EXPECT_EQ(high->mesh.n_triangles, triangles);
  EXPECT_EQ(p.volume_line->GetLabel(), built);
  EXPECT_NE(p.position_line->GetLabel(), "At: ---.-, ---.-, ---.- mm");
  EXPECT_TRUE(p.revert_current->IsEnabled());
  choose(p.resolution, resolution);
  close_task_data();  // the next test opens the task recording again
}

// Before the first Update the volume line showed the planimetry of contours
// that cover the object twice: about 0 ml for a sweep out and back with its
// return contoured, nearly twice the volume for two passes. It says they
// measure nothing; one pass with a trembling hold shows its volume.
TEST_F(DrawPage, ContoursThatCoverTheObjectTwiceShowNoVolumeBeforeAnUpdate) {
  using namespace sweep_test;
  close_task_data();
  // A 12 x 10 x 18 mm ellipsoid, swept along its long axis 10 mm along the
  // probe's face and 15 mm deep, in frames of 20 x 26 mm.
  sweep_kind k;
  k.lateral = 1.0;
  k.depth = 1.5;
  const ellipsoid e = object_at(vec3_t{0.6, 0.5, 0.9}, k);
  const std::vector<recording> twice = double_covers(k, 9.0);
  const std::string hm = g_tasks_root + "/data/sweeps.hm";
  write_recording_file(hm, {{twice[0], e, 1}, {twice[1], e, 2}, {trembling_hold(k, 9.0, 0.0, 2.0, 1.0), e, 3}}, 200,
                       260);
  ASSERT_TRUE(main_frame->try_read_halmondo_file(wxString::FromUTF8(hm)));
  draw_page& p = page();
  for (const int object : {1, 2}) {
    choose(p.object_choice, object);
    EXPECT_EQ(p.volume_line->GetLabel().ToStdString(), "Volume: not measurable") << object;
  }
  choose(p.object_choice, 3);
  double shown = 0;
  ASSERT_EQ(std::sscanf(p.volume_line->GetLabel().utf8_str().data(), "Volume: %lf ml", &shown), 1)
      << p.volume_line->GetLabel();
  EXPECT_NEAR(shown, e.volume(), 0.03 * e.volume());
  close_task_data();  // the next test opens the task recording again
}

TEST_F(DrawPage, UpdateAllBuildsEveryUsedObjectAndRevertAllDropsThem) {
  ASSERT_TRUE(open_task_recording());
  click(page().update_all);
  for (int k = 0; k < 18; ++k) EXPECT_EQ(rt().RES_SURFACE[k]->read() != nullptr, k < TASK_OBJECTS) << k;
  EXPECT_TRUE(page().revert_all->IsEnabled());
  click(page().revert_all);
  for (int k = 0; k < TASK_OBJECTS; ++k) EXPECT_EQ(rt().RES_SURFACE[k]->read(), nullptr) << k;
  EXPECT_FALSE(page().revert_all->IsEnabled());
}

TEST_F(DrawPage, ThresholdAndLabelDisplayExcludeEachOther) {
  ASSERT_TRUE(open_task_recording());
  draw_page& p = page();
  const double centre = rt().RES_DICOM_WIN_CENTRE->read(), width = rt().RES_DICOM_WIN_WIDTH->read();
  send_command(p.show_thresholds, wxEVT_CHECKBOX, 1);
  EXPECT_TRUE(rt().RES_CMAP_BINARY->read());
  EXPECT_TRUE(p.grey_lo->IsEnabled());
  EXPECT_FALSE(p.red_lo->IsEnabled());
  // 8-bit data: labels only switch the mode.
  send_command(p.show_labels, wxEVT_CHECKBOX, 1);
  EXPECT_TRUE(rt().RES_CMAP_LABELS->read());
  EXPECT_FALSE(rt().RES_CMAP_BINARY->read());
  EXPECT_FALSE(p.show_thresholds->GetValue());
  EXPECT_EQ(rt().RES_DICOM_WIN_CENTRE->read(), centre);
  send_command(p.show_thresholds, wxEVT_CHECKBOX, 1);
  EXPECT_FALSE(rt().RES_CMAP_LABELS->read());
  EXPECT_TRUE(rt().RES_CMAP_BINARY->read());
  send_command(p.show_thresholds, wxEVT_CHECKBOX, 0);
  EXPECT_FALSE(rt().RES_CMAP_BINARY->read());
  EXPECT_EQ(rt().RES_DICOM_WIN_WIDTH->read(), width);
}

TEST_F(DrawPage, LabelsOf16BitDataSetTheWindowAndGiveItBack) {
  ASSERT_TRUE(open_task_recording());
  draw_page& p = page();
  const int frame = 3;
  rt().RES_BUF_CURRENT_FRAME->write(frame);
  frame_image_ref image = frame_store->imagecp(frame);
  ASSERT_TRUE(image);
  ASSERT_EQ(image->raw, nullptr);
  const size_t n = size_t(TASK_WIDTH) * TASK_HEIGHT;
  auto* raw = new uint16_t[n];
  image->raw = raw;
  const bool dicom = rt().RES_BUF_DICOM->read();
  const double hum = rt().RES_DICOM_HUM->read(), hub = rt().RES_DICOM_HUB->read();
  rt().RES_BUF_DICOM->write(true);
  rt().RES_DICOM_HUM->write(1.0);
  rt().RES_DICOM_HUB->write(-32768.0);
  rt().RES_DICOM_WIN_CENTRE->write(40.0);
  rt().RES_DICOM_WIN_WIDTH->write(400.0);
  rt().RES_DICOM_FILTER->write(2);
  rt().RES_DICOM_FILTER_Z->write(1);
  {
    // CT values are no labels: a warning, and the windowing stays.
    for (size_t i = 0; i < n; ++i) raw[i] = uint16_t(32768 - 1000 + (i % 3000));
    log_capture log;
    p.show_labels->SetValue(true);
    send_command(p.show_labels, wxEVT_CHECKBOX, 1);
    EXPECT_TRUE(log.has(wxLOG_Warning, "This is not categorical data"));
    EXPECT_FALSE(rt().RES_CMAP_LABELS->read());
    EXPECT_FALSE(p.show_labels->GetValue());
    EXPECT_EQ(rt().RES_DICOM_WIN_CENTRE->read(), 40.0);
  }
  // Labels 0 to 5: each display level is its label, without smoothing.
  for (size_t i = 0; i < n; ++i) raw[i] = uint16_t(32768 + i % 6);
  send_command(p.show_thresholds, wxEVT_CHECKBOX, 1);
  send_command(p.show_labels, wxEVT_CHECKBOX, 1);
  EXPECT_TRUE(rt().RES_CMAP_LABELS->read());
  EXPECT_FALSE(rt().RES_CMAP_BINARY->read());
  EXPECT_EQ(rt().RES_DICOM_WIN_CENTRE->read(), 127.0);
  EXPECT_EQ(rt().RES_DICOM_WIN_WIDTH->read(), 256.0);
  EXPECT_EQ(rt().RES_DICOM_FILTER->read(), 0);
  EXPECT_EQ(rt().RES_DICOM_FILTER_Z->read(), 0);
  // A change made while labels are shown does not stop the old window
  // coming back.
  rt().RES_DICOM_WIN_WIDTH->write(300.0);
  send_command(p.show_labels, wxEVT_CHECKBOX, 0);
  EXPECT_FALSE(rt().RES_CMAP_LABELS->read());
  EXPECT_EQ(rt().RES_DICOM_WIN_CENTRE->read(), 40.0);
  EXPECT_EQ(rt().RES_DICOM_WIN_WIDTH->read(), 400.0);
  EXPECT_EQ(rt().RES_DICOM_FILTER->read(), 2);
  EXPECT_EQ(rt().RES_DICOM_FILTER_Z->read(), 1);

  image->raw = nullptr;
  delete[] raw;
  rt().RES_DICOM_FILTER->write(0);
  rt().RES_DICOM_FILTER_Z->write(0);
  rt().RES_DICOM_HUM->write(hum);
  rt().RES_DICOM_HUB->write(hub);
  rt().RES_BUF_DICOM->write(dicom);
}

// Progress that counts the updates it receives and cancels from the first.
struct cancelling_progress final : interp_progress {
  int calls = 0;
  bool update(int, const wxString&) override {
    ++calls;
    return false;
  }
};

// Output of a python3 oracle run on the given script and arguments.
std::string python_output(const std::string& script, const std::string& argument) {
  const std::string out = g_tasks_root + "/out/oracle.txt";
  const std::string cmd = "/usr/bin/python3 -c '" + script + "' '" + argument + "' > '" + out + "' 2>&1";
  if (std::system(cmd.c_str()) != 0) return "failed: " + file_text(out);
  return file_text(out);
}

TEST_F(DrawPage, CompoundingOnlyKeepsTheSurfaceAShapeChangeRebuildsAndACancelKeepsTheOld) {
  ASSERT_TRUE(open_task_recording());
  draw_page& p = page();
  const int resolution = p.resolution->GetSelection(), compounding = p.compound_type->GetSelection();
  choose(p.object_choice, 3);
  click(p.update_current);
  surface_interp* first = rt().RES_SURFACE[3]->read();
  ASSERT_NE(first, nullptr);
  choose(p.compound_type, 2);
  click(p.update_current);
  EXPECT_EQ(rt().RES_SURFACE[3]->read(), first);
  EXPECT_EQ(first->compound_type, 2);
  choose(p.resolution, p.resolution->GetSelection() == 3 ? 2 : 3);
  click(p.update_current);
  surface_interp* second = rt().RES_SURFACE[3]->read();
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  EXPECT_EQ(second->compound_type, 2);

  // A cancelled build keeps the surface; in an update of all objects the
  // cancel holds for every object after it.
  cancelling_progress cancel;
  p.scripted_progress = &cancel;
  choose(p.resolution, p.resolution->GetSelection() == 3 ? 2 : 3);
  click(p.update_current);
  EXPECT_EQ(rt().RES_SURFACE[3]->read(), second);
  EXPECT_GT(cancel.calls, 0);
  click(p.update_all);
  p.scripted_progress = nullptr;
  for (int k = 0; k < TASK_OBJECTS; ++k) EXPECT_EQ(rt().RES_SURFACE[k]->read() != nullptr, k == 3) << k;
  EXPECT_EQ(rt().RES_SURFACE[3]->read(), second);
  choose(p.resolution, resolution);
  choose(p.compound_type, compounding);
}

TEST_F(DrawPage, SaveAllWritesOnePlyPerObjectAndTheInfoFileAndMaskFollowTheSurface) {
  ASSERT_TRUE(open_task_recording());
  draw_page& p = page();
  click(p.update_all);
  const wxString names[2] = {rt().RES_OBJECT->read()[0].name, rt().RES_OBJECT->read()[1].name};
  rt().RES_OBJECT->read()[0].name = L"Femur";
  rt().RES_OBJECT->read()[1].name = L"Femur";
  scripted_dialogs dialogs;
  file_menu_ui_scope scope(dialogs);
  dialogs.path = wxString::FromUTF8(g_tasks_root + "/out/scan.ply");
  dialogs.filter = 1;
  click(p.save_all);
  ASSERT_EQ(dialogs.requests.size(), 1u);
  EXPECT_EQ(dialogs.requests[0].filter_index, 1);
  // Two objects of one name get two files; VTK reads each with its mesh.
  const std::string count_cells =
      "import sys, vtk\nr = vtk.vtkPLYReader()\nr.SetFileName(sys.argv[1])\nr.Update()\n"
      "print(r.GetOutput().GetNumberOfPoints(), r.GetOutput().GetNumberOfCells())";
  const std::string files[2] = {g_tasks_root + "/out/scan_Femur.ply", g_tasks_root + "/out/scan_Femur_2.ply"};
  for (int k = 0; k < 2; ++k) {
    const surface_mesh& m = rt().RES_SURFACE[k]->read()->mesh;
    EXPECT_EQ(python_output(count_cells, files[k]),
              std::to_string(m.n_points) + " " + std::to_string(m.n_triangles) + "\n")
        << files[k];
  }
  EXPECT_TRUE(wxFileName::FileExists(wxString::FromUTF8(g_tasks_root + "/out/scan_Part 6.ply")));
  rt().RES_OBJECT->read()[0].name = names[0];
  rt().RES_OBJECT->read()[1].name = names[1];

  // The info file of object 3: its row carries the surface's volume and
  // centre, and every drawn frame has a row from the surface's section.
  choose(p.object_choice, 3);
  dialogs.path = wxString::FromUTF8(g_tasks_root + "/out/part3.csv");
  dialogs.filter = 4;
  click(p.save_current);
  // The dialog opens on PLY and offers the object's name as a PLY file.
  EXPECT_EQ(dialogs.requests.back().filter_index, 1);
  EXPECT_EQ(dialogs.requests.back().name, "Part 3.ply");
  const std::string info = file_text(g_tasks_root + "/out/part3.csv");
  const surface_interp* s = rt().RES_SURFACE[3]->read();
  const std::string row = "Part 3, ," + std::string(wxString::Format(L"%.3f", s->volume).utf8_str()) + ", , ,";
  EXPECT_NE(info.find("\r\n" + row), std::string::npos) << info;
  EXPECT_EQ(info.find(" , , \r\n"), std::string::npos) << info;
  for (int f = 2; f <= 7; ++f) EXPECT_NE(info.find("\r\nPart 3," + std::to_string(f) + ", ,"), std::string::npos) << f;

  // The NIfTI mask of object 3 holds label 4 over about the frustum's volume.
  dialogs.path = wxString::FromUTF8(g_tasks_root + "/out/part3.nii.gz");
  dialogs.filter = 2;
  click(p.save_current);
  const std::string label_volume =
      "import sys, nibabel, numpy\ni = nibabel.load(sys.argv[1])\nd = numpy.asarray(i.dataobj)\n"
      "z = i.header.get_zooms()\nprint(sorted(set(numpy.unique(d).tolist())), "
      "\"%.4f\" % (numpy.count_nonzero(d == 4) * z[0] * z[1] * z[2] / 1000.0))";
  const std::string mask = python_output(label_volume, g_tasks_root + "/out/part3.nii.gz");
  double cc = 0;
  ASSERT_EQ(std::sscanf(mask.c_str(), "[0, 4] %lf", &cc), 1) << mask;
  const double a = task_square_side(2) * TASK_SCALE, b = task_square_side(7) * TASK_SCALE;
  const double frustum = 0.5 / 3 * (a * a + b * b + a * b);
  EXPECT_NEAR(cc, frustum, 0.35 * frustum) << mask;
}

// A surface saved under a name that says another format than the filter
// left chosen holds what the name says, and import reads each file by its
// content whatever filter is chosen: "ball.ply" saved with the VRML filter
// is PLY and comes back through the VRML filter with every triangle, and the
// other way round; a file that is neither is refused and changes nothing.
TEST_F(DrawPage, ASurfaceIsSavedAsItsNameSaysAndImportedAsItsContentSays) {
  ASSERT_TRUE(open_task_recording());
  draw_page& p = page();
  choose(p.object_choice, 3);
  click(p.update_current);
  ASSERT_NE(rt().RES_SURFACE[3]->read(), nullptr);
  scripted_dialogs dialogs;
  file_menu_ui_scope scope(dialogs);
  const std::string ply = g_tasks_root + "/out/ball.ply", wrl = g_tasks_root + "/out/ball.wrl";
  std::remove(ply.c_str());
  std::remove(wrl.c_str());
  dialogs.path = wxString::FromUTF8(ply);
  dialogs.filter = 0;  // VRML
  click(p.save_current);
  dialogs.path = wxString::FromUTF8(wrl);
  dialogs.filter = 1;  // PLY
  click(p.save_current);
  EXPECT_EQ(file_text(ply).rfind("ply\n", 0), 0u);
  EXPECT_EQ(file_text(wrl).rfind("#VRML", 0), 0u);
  // The PLY file's triangles, as VTK counts them.
  const std::string count_cells =
      "import sys, vtk\nr = vtk.vtkPLYReader()\nr.SetFileName(sys.argv[1])\nr.Update()\n"
      "print(r.GetOutput().GetNumberOfCells())";
  const std::string cells = python_output(count_cells, ply);
  const int triangles = std::atoi(cells.c_str());
  ASSERT_GT(triangles, 0) << cells;

  // Into the empty object 9, each through the filter of the other format.
  constexpr int kInto = 9;
  const wxString name = rt().RES_OBJECT->read()[kInto].name;
  ASSERT_TRUE(rt().RES_OBJECT->read()[kInto].frames.empty());
  choose(p.object_choice, kInto);
  ASSERT_EQ(rt().CURRENT_OBJECT->read(), kInto);
  const struct {
    std::string path;
    int filter;
  } imports[] = {{ply, 0}, {wrl, 1}};
  for (const auto& i : imports) {
    SCOPED_TRACE(i.path);
    dialogs.path = wxString::FromUTF8(i.path);
    dialogs.filter = i.filter;
    log_capture log;
    click(p.import_surface);
    EXPECT_FALSE(log.has(wxLOG_Warning, "Could not parse"));
    const surface_interp* s = rt().RES_SURFACE[kInto]->read();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->mesh.n_triangles, triangles);
    EXPECT_FALSE(rt().RES_OBJECT->read()[kInto].frames.empty());
  }

  // Neither PLY nor VRML: refused with the file named, the object kept.
  const std::string notes = g_tasks_root + "/out/notes.ply";
  std::ofstream(notes, std::ios::binary) << "my notes about the ball\n";
  const surface_interp* before = rt().RES_SURFACE[kInto]->read();
  dialogs.path = wxString::FromUTF8(notes);
  dialogs.filter = 1;
  {
    log_capture log;
    click(p.import_surface);
    EXPECT_TRUE(log.has(wxLOG_Warning, "'" + notes + "' is not a surface file: a PLY file starts with \"ply\""));
  }
  EXPECT_EQ(rt().RES_SURFACE[kInto]->read(), before);

  // Object 9 empty again for the tests after this one.
  rt().RES_OBJECT->read()[kInto].reset();
  rt().RES_OBJECT->read()[kInto].name = name;
  rt().OBJECT->write();
  rt().CONT->write();
  base_res_t::make_pending_writes_happen();
}

TEST_F(DrawPage, AScriptSaveGoesToTheResultsFolderAndReportsAMissingSurface) {
  ASSERT_TRUE(open_task_recording());
  draw_page& p = page();
  rt().CURRENT_OBJECT->write(2);
  rt().RES_IN_SCRIPT->write(true);
  rt().RES_SCRIPT_RESULTS_DIR->write(wxString::FromUTF8(g_tasks_root + "/out"));
  rt().RES_SCRIPT_RESULTS_NAME->write(L"script_part.ply");
  const std::string target = g_tasks_root + "/out/script_part.ply";
  std::remove(target.c_str());  // an earlier run's file
  struct message_log {
    message_log() : functor(this, &message_log::seen) { rt().RES_SCRIPT_WRITE_MESSAGE->add_proc(&functor); }
    ~message_log() { rt().RES_SCRIPT_WRITE_MESSAGE->remove_proc(&functor); }
    void seen() { texts.push_back(rt().RES_SCRIPT_WRITE_MESSAGE->read()); }
    pmf_functor<message_log> functor;
    std::vector<wxString> texts;
  } log;
  click(p.save_current);
  ASSERT_FALSE(log.texts.empty());
  EXPECT_TRUE(log.texts[0].StartsWith("ERROR ")) << log.texts[0];
  EXPECT_FALSE(wxFileName::FileExists(wxString::FromUTF8(target)));
  click(p.update_current);
  click(p.save_current);
  rt().RES_IN_SCRIPT->write(false);
  EXPECT_EQ(file_text(target).rfind("ply\n", 0), 0u);
}

TEST_F(DrawPage, FindGoesToTheNearestFrameMarksThePixelAndShowsTheOrthoPage) {
  ASSERT_TRUE(open_task_recording());
  draw_page& p = page();
  choose(p.object_choice, 3);
  click(p.update_current);
  const surface_interp* s = rt().RES_SURFACE[3]->read();
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(rt().RES_POS_REC->read());
  main_frame->visual_notebook->SetSelection(0);
  change_counter marks(rt().FINDING_LOCATION);
  click(p.find);
  EXPECT_EQ(marks.count, 1);
  EXPECT_EQ(main_frame->visual_notebook->GetSelection(), 1);
  // The frames lie 1 mm apart along z from frame 0 at z = 0 (recording_files.h);
  // the frustum's centre of gravity is nearest the frame that rounds its z.
  const int frame = int(std::lround(s->centroid.z / 0.1));
  EXPECT_EQ(rt().RES_BUF_CURRENT_FRAME->read(), frame);
  EXPECT_EQ(rt().FIND_LOCATION_X->read(), long(s->centroid.x / TASK_SCALE));
  EXPECT_EQ(rt().FIND_LOCATION_Y->read(), long(s->centroid.y / TASK_SCALE));
}

TEST_F(DrawPage, UpdateAllLeavesSurfacesWithoutContoursAndAsksAboutDerivedOnes) {
  ASSERT_TRUE(open_task_recording());
  draw_page& p = page();
  // An imported surface (no contours) and a layer derived from object 3.
  auto* imported = new surface_interp(9);
  auto* derived = new surface_interp(10);
  derived->source_object = 3;
  rt().RES_SURFACE[9]->write(imported);
  rt().RES_SURFACE[10]->write(derived);
  scripted_dialogs dialogs;
  file_menu_ui_scope scope(dialogs);
  click(p.update_all);
  EXPECT_EQ(rt().RES_SURFACE[9]->read(), imported);
  EXPECT_EQ(rt().RES_SURFACE[10]->read(), nullptr);
  for (int k = 0; k < TASK_OBJECTS; ++k) EXPECT_NE(rt().RES_SURFACE[k]->read(), nullptr) << k;
  click(p.revert_all);
  EXPECT_EQ(rt().RES_SURFACE[9]->read(), imported);
  for (int k = 0; k < TASK_OBJECTS; ++k) EXPECT_EQ(rt().RES_SURFACE[k]->read(), nullptr) << k;
}

TEST_F(DrawPage, ObjectCommandsAskThroughTheToolkitsOwnDialogs) {
  // As in the program: no dialogs installed by the test, and none answered
  // unseen. Each dialog the toolkit shows is cancelled, its title kept.
  ASSERT_TRUE(open_task_recording());
  ASSERT_FALSE(file_menu_ui_installed());
  interactive_dialogs shown;
  std::vector<wxString> titles;
  modal_answer answer([&](wxDialog* d) {
    auto* files = dynamic_cast<wxFileDialog*>(d);
    titles.push_back(files ? files->GetMessage() : d->GetTitle());
    return static_cast<int>(wxID_CANCEL);
  });
  draw_page& p = page();
  struct row {
    wxButton* button;
    int object;  // the current object: 0 holds contours, 12 nothing
    const char* title;
  };
  for (const row& r : {row{p.import_surface, 0, "Overwrite object"}, row{p.import_surface, 12, "Open surface file"},
                       row{p.import_contours, 0, "Open data label DICOM SEG or RTSTRUCT files"},
                       row{p.delete_current, 0, "Object deletion"}, row{p.delete_all, 0, "Object deletion"}}) {
    titles.clear();
    rt().CURRENT_OBJECT->write(r.object);
    click(r.button);
    EXPECT_EQ(titles, std::vector<wxString>{r.title}) << r.button->GetLabel() << " on object " << r.object;
  }
  EXPECT_EQ(rt().RES_OBJECT->read()[0].frames.size(), 6u) << "cancelled, nothing changed";
}

}  // namespace gui_draw_page
