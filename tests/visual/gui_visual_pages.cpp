// The Reslice, Ortho and Thickness display pages in the main window, driven
// through the command table with the events their controls send.
#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/notebook.h>
#include <wx/radiobox.h>
#include <wx/slider.h>
#include <wx/stattext.h>

#include "app/app_test_main.h"
#include "app/main_frame.h"
#include "common/wx_events.h"
#include "data/data_reset.h"
#include "data/dynabuf.h"
#include "data/native_file.h"
#include "data/objects.h"
#include "registry/resource_table.h"
#include "surfaces/surface_interp.h"
#include "views/reslice_internals.h"
#include "visual/ortho_page.h"
#include "visual/reslice_page.h"
#include "visual/thickness_display_page.h"
#include "visual/visual_ids.h"
#include "visual/visual_notebook_rules.h"
#include "visual/visual_pages.h"
#include "visual/visual_window_support.h"

// Checks that the controls of the three pages and the program's shared state agree in both
// directions. The tests send scroll and choice events and then read planes, resources and
// redisplay counts, or write resources and then read labels, lists and sliders. Further tests open
// a second window whose pages get their controls late, and compare them with the main window's
// pages; the last one takes planes and slabs through a saved file. The resource table, the planes
// and the main window outlive each test, so tests end by putting back what they changed. Main must
// fill g_pages_root before the tests run, as the file test builds its paths from it.
extern std::string g_pages_root;

namespace {

// 32 x 24 frames of 0.05 cm: the slab limit is 2.8 / (2 sqrt 2) = 0.98994949 cm.
constexpr int kW = 32, kH = 24;
constexpr double kScale = 0.05;

// Separates the preview while the thumb moves from the change on release: tracking may touch the
// label alone, since a new slab means a rebuild of plane 0. The page must be chosen first, because
// its builder exists only while it is selected.
TEST(ReslicePage, ThumbDragChangesOnlyTheTextAndReleaseRebuildsOnce) {
  loaded_stack stack(6, kW, kH, kScale);
  choose(2);
  reslice_page* page = with_controls(main_frame->visuals->reslice());
  reslice_info& plane = reslice_plane(0);
  reslice_internals* builder = reslice_builder_of(0);
  ASSERT_NE(builder, nullptr);
  // The planes outlive a data set: start from no slab, whatever ran before.
  plane.set_thickness(0.0);
  // Both are baselines: the builder's count runs on from builds made before the drag, so the
  // checks below compare against it and not against zero.
  const double before = plane.half_thickness;
  const int builds = builder->builds();
  scroll(page->thickness_slider, wxEVT_SCROLL_THUMBTRACK, 37);
  // Position 37 is (37 / 200)^2 = 0.034225 of the limit, 0.033881 cm to each side, so 0.68 mm in
  // full.
  EXPECT_EQ(page->thickness_text->GetLabel(), "  0.68  ");
  scroll(page->thickness_slider, wxEVT_SCROLL_THUMBTRACK, 150);
  EXPECT_EQ(page->thickness_text->GetLabel(), " 11.14  ");
  EXPECT_EQ(plane.half_thickness, before);
  EXPECT_EQ(builder->builds(), builds);
  scroll(page->thickness_slider, wxEVT_SCROLL_THUMBRELEASE, 150);
  EXPECT_NEAR(plane.half_thickness, 0.5568465901844062, 1e-12);
  // One more than before the drag: the two tracking events added no build, and the release adds a
  // single one.
  EXPECT_EQ(builder->builds(), builds + 1);
  // The width applies only when the thumb is let go, or by a click.
  scroll(page->width_slider, wxEVT_SCROLL_THUMBTRACK, 100);
  // This relies on the plane's width not being 100 beforehand; otherwise a thumb drag that does
  // nothing could not be told from one that applies.
  EXPECT_NE(plane.width, 100);
  scroll(page->width_slider, wxEVT_SCROLL_CHANGED, 100);
  EXPECT_EQ(plane.width, 100);
  // Not selected, the page has no builder and the slider does nothing.
  choose(0);
  // Had this release acted, position 60 would have left 0.0891 cm; the slab of position 150 must
  // still be there.
  scroll(page->thickness_slider, wxEVT_SCROLL_THUMBRELEASE, 60);
  EXPECT_NEAR(plane.half_thickness, 0.5568465901844062, 1e-12);
  plane.set_thickness(0.0);
}

// The Ortho page's one thickness slider drives planes 1 and 2 together. The test records the order
// in which their redisplays are raised, then checks that opacity, unlike thickness, applies while
// the thumb is still moving.
TEST(OrthoPage, ReleaseGivesBothPlanesTheSlabRightPlaneFirstAndOpacityIsShared) {
  loaded_stack stack(6, kW, kH, kScale);
  choose(1);
  ortho_page* page = with_controls(main_frame->visuals->ortho());
  // The planes outlive a data set: start from no slab, whatever ran before.
  for (int k : {1, 2}) reslice_plane(k).set_thickness(0.0);
  std::vector<int> order;
  // Appends its plane's number to the shared list when that plane's redisplay is raised. The
  // resource is handed the object's own address, so the object must stay where it was built until
  // its destructor takes it off again, and the list must outlive it.
  struct plane_log final : base_functor {
    plane_log(int k, std::vector<int>& o) : plane(k), order(o) { resource_table->redisplay_reslice(k)->add_proc(this); }
    ~plane_log() { resource_table->redisplay_reslice(plane)->remove_proc(this); }
    void operator()() override {
      // Asks the resource whether it changed in the present flush, so a call made without a change
      // leaves no entry in the list.
      if (resource_table->redisplay_reslice(plane)->changed_in_flush()) order.push_back(plane);
    }
    int plane;
    std::vector<int>& order;
  };
  {
    // The inner block ends the logging before the clean-up further down sets the thickness again,
    // so those changes cannot reach the list.
    plane_log one(1, order), two(2, order);
    scroll(page->thickness_slider, wxEVT_SCROLL_THUMBTRACK, 60);
    EXPECT_EQ(page->thickness_text->GetLabel(), "  1.78  ");
    EXPECT_TRUE(order.empty());
    scroll(page->thickness_slider, wxEVT_SCROLL_THUMBRELEASE, 60);
    // Comparing the whole list checks three things at once: both planes are redisplayed, each
    // exactly once, and plane 1 comes before plane 2.
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
  }
  EXPECT_NEAR(reslice_plane(1).half_thickness, 0.08909545442950499, 1e-12);
  EXPECT_EQ(reslice_plane(2).half_thickness, reslice_plane(1).half_thickness);
  // Opacity from the Ortho page moves the Reslice page's slider and text.
  scroll(page->opacity_slider, wxEVT_SCROLL_THUMBTRACK, 37);
  // The opacity slider counts in hundredths, so position 37 is 0.37. The value lives in one
  // resource, which is how the other page's slider and label come to follow it.
  EXPECT_DOUBLE_EQ(resource_table->RES_RESLICE_OPACITY->read(), 0.37);
  EXPECT_EQ(with_controls(main_frame->visuals->reslice())->opacity_slider->GetValue(), 37);
  EXPECT_EQ(with_controls(main_frame->visuals->reslice())->opacity_text->GetLabel(), "  0.37  ");
  for (int k : {1, 2}) reslice_plane(k).set_thickness(0.0);
  resource_table->RES_RESLICE_OPACITY->write(0.5);
}

// The crop list holds a first entry for no cropping, one entry for each object that has a surface,
// and "(all)" at the end. A plane stores the object's number, not the list position, so the choice
// can outlast recolouring and renaming.
TEST(CropChoice, FollowsSurfacesByObjectAndIgnoresRecolouring) {
  loaded_stack stack(6, kW, kH, kScale);
  resource_table_t& t = *resource_table;
  reslice_page* page = with_controls(main_frame->visuals->reslice());
  contour_object* objects = t.RES_OBJECT->read();
  objects[3].name = "Tibia";
  objects[5].name = "Fibula";
  auto* tibia = new surface_interp(3);
  tibia->thickness_data.cortical_thickness = {1.0};
  t.RES_SURFACE[3]->write(tibia);
  // Three entries: no cropping, Tibia and "(all)". Fibula has a name but no surface yet, so it is
  // not listed.
  ASSERT_EQ(page->crop->GetCount(), 3u);
  EXPECT_EQ(page->crop->GetString(1), "Tibia");
  EXPECT_EQ(page->crop->GetString(2), "(all)");
  EXPECT_EQ(page->crop->GetSelection(), 0);
  EXPECT_TRUE(page->crop->IsEnabled());
  choose_item(page->crop, 1);
  // List position 1 turns into object 3, the number the surface was written under.
  EXPECT_EQ(reslice_plane(0).crop_surface, 3);
  choose_item(with_controls(main_frame->visuals->ortho())->crop, 1);
  EXPECT_EQ(reslice_plane(1).crop_surface, 3);

  // A colour-scale change recolours the surface and keeps the cropping, with
  // no volume rebuild.
  change_count volume(t.RES_UPDATE_VOLUME), surface(t.RES_SURFACE[3]);
  // The counters were made after the crop choices above, so they see this scale change alone: one
  // raise of the surface for its new colours and none of the volume.
  scroll(with_controls(main_frame->visuals->thickness_display())->sliders[0], wxEVT_SCROLL_THUMBTRACK, 55);
  EXPECT_EQ(t.RES_THICKNESS_SCALE_MM->read(), 55);
  EXPECT_EQ(surface.count, 1);
  EXPECT_EQ(volume.count, 0);
  EXPECT_EQ(reslice_plane(0).crop_surface, 3);
  EXPECT_EQ(reslice_plane(1).crop_surface, 3);
  EXPECT_EQ(page->crop->GetSelection(), 1);
  pump_events(3);

  // Renaming keeps the object chosen; a new surface ends cropping.
  objects[3].name = "Shin";
  // The name was assigned straight into the object array; writing OBJECT is what tells the pages
  // to relabel their lists.
  t.OBJECT->write();
  EXPECT_EQ(page->crop->GetString(page->crop->GetSelection()), "Shin");
  t.RES_SURFACE[5]->write(new surface_interp(5));
  // No cropping, Shin, Fibula and "(all)": object 5 joins the list now that it has a surface.
  EXPECT_EQ(page->crop->GetCount(), 4u);
  EXPECT_EQ(page->crop->GetSelection(), 0);
  // -1 stands for no cropping. The reset reaches the planes of both pages, not just the one whose
  // list is checked above.
  EXPECT_EQ(reslice_plane(0).crop_surface, -1);
  EXPECT_EQ(reslice_plane(1).crop_surface, -1);
  EXPECT_EQ(reslice_plane(2).crop_surface, -1);
  t.RES_THICKNESS_SCALE_MM->write(40);
}

// The display controls and crop choice of a page, as text to compare.
std::vector<std::string> shown_display(const reslice_display_controls& c, wxChoice* crop, wxCheckBox* outside) {
  // Turning each state into text lets one comparison of two vectors cover the whole page, and a
  // failure prints the values that differ. The first nine entries are fixed; the crop list's own
  // entries follow, so lists of different length also compare unequal.
  std::vector<std::string> out = {c.thickness_text->GetLabel().ToStdString(),
                                  std::to_string(c.thickness_slider->GetValue()),
                                  std::to_string(c.faster->GetValue()),
                                  std::to_string(c.compounding->GetSelection()),
                                  c.opacity_text->GetLabel().ToStdString(),
                                  std::to_string(c.opacity_slider->GetValue()),
                                  std::to_string(crop->GetSelection()),
                                  std::to_string(crop->IsEnabled()),
                                  std::to_string(outside->GetValue())};
  for (unsigned k = 0; k < crop->GetCount(); ++k) out.push_back(crop->GetString(k).ToStdString());
  return out;
}

// A new window's Reslice and Ortho pages build their controls only when
// first shown; after the same surfaces, opacity, landmarks and size they
// show what the pages built at start-up show, and the crop lists work.
TEST(CropChoice, PagesShownLateShowWhatPagesBuiltAtOnceShow) {
  loaded_stack stack(6, kW, kH, kScale);
  resource_table_t& t = *resource_table;
  contour_object* objects = t.RES_OBJECT->read();
  const double opacity = t.RES_RESLICE_OPACITY->read();
  reslice_page* reslice_at_once = with_controls(main_frame->visuals->reslice());
  ortho_page* ortho_at_once = with_controls(main_frame->visuals->ortho());
  {
    extra_frame extra(1400, 1000, true);
    MainFrame* f = extra.frame;
    reslice_page* reslice = f->visuals->reslice();
    // The page must have no controls yet, or the changes below would reach live controls and say
    // nothing about building from stored state.
    ASSERT_FALSE(reslice->built());
    objects[3].name = "Tibia";
    t.RES_SURFACE[3]->write(new surface_interp(3));
    // The object is renamed after its surface arrived, so a page built later has to show the
    // current name and not the one that held when the surface was written.
    objects[3].name = "Shin";
    t.OBJECT->write();
    // 100 x 0.29 falls just below 29: the slider shows the nearest position.
    t.RES_RESLICE_OPACITY->write(0.29);
    for (reslice_page* page : {reslice, reslice_at_once}) {
      // Landmarks and sizes come through page methods and not through resources, so both pages get
      // the same calls, and the unbuilt one must keep them until it has controls. The height of
      // 9000 lies above the largest size, and its slider must end at kMaxSize.
      page->set_selected_landmarks({"A", "B", "C"}, {true, true, true}, true);
      page->set_size_controls(300, 9000);
    }
    EXPECT_FALSE(reslice->built());

    f->visual_notebook->SetSelection(2);
    pump_events(3);
    ASSERT_TRUE(reslice->built());
    EXPECT_EQ(shown_display(*reslice, reslice->crop, reslice->show_outside),
              shown_display(*reslice_at_once, reslice_at_once->crop, reslice_at_once->show_outside));
    // The comparison above would also hold if both pages were wrong in the same way, so the
    // expected values are checked on their own as well.
    ASSERT_EQ(reslice->crop->GetCount(), 3u);
    EXPECT_EQ(reslice->crop->GetString(1), "Shin");
    EXPECT_EQ(reslice->crop->GetString(2), "(all)");
    EXPECT_EQ(reslice->crop->GetSelection(), 0);
    EXPECT_TRUE(reslice->crop->IsEnabled());
    EXPECT_EQ(reslice->opacity_slider->GetValue(), 29);
    EXPECT_EQ(reslice->opacity_text->GetLabel(), "  0.29  ");
    EXPECT_TRUE(reslice->locate_landmarks->IsEnabled());
    EXPECT_EQ(reslice->locate_landmarks->IsEnabled(), reslice_at_once->locate_landmarks->IsEnabled());
    EXPECT_EQ(reslice->width_slider->GetValue(), 300);
    EXPECT_EQ(reslice->height_slider->GetValue(), reslice_info::kMaxSize);
    EXPECT_EQ(reslice->width_slider->GetValue(), reslice_at_once->width_slider->GetValue());
    EXPECT_EQ(reslice->height_slider->GetValue(), reslice_at_once->height_slider->GetValue());
    EXPECT_EQ(reslice->thickness_text->GetLabel(), reslice_thickness_text(reslice_plane(0).half_thickness));

    ortho_page* ortho = with_controls(f->visuals->ortho());
    EXPECT_EQ(shown_display(*ortho, ortho->crop, ortho->show_outside),
              shown_display(*ortho_at_once, ortho_at_once->crop, ortho_at_once->show_outside));
    ASSERT_EQ(ortho->crop->GetCount(), 3u);
    choose_item(ortho->crop, 1);
    // One choice in a list built late sets both of the Ortho page's planes, which shows that its
    // events are connected and not just its contents filled in.
    EXPECT_EQ(reslice_plane(1).crop_surface, 3);
    EXPECT_EQ(reslice_plane(2).crop_surface, 3);
    f->visual_notebook->SetSelection(0);
    pump_events(3);
  }
  t.RES_RESLICE_OPACITY->write(opacity);
}

// RES_REDISPLAY_THICKNESS serves as a counter: its value goes up by one for each raise. The test
// reads it after display settings, smoothing and grouped writes, then checks that new units reach
// the labels.
TEST(ThicknessDisplay, OneRedisplayPerFlushUnitsRelabelAndFiltersWait) {
  loaded_stack stack(3, kW, kH, kScale);
  resource_table_t& t = *resource_table;
  thickness_display_page* page = with_controls(main_frame->visuals->thickness_display());
  for (int i = 4; i < 8; ++i) EXPECT_FALSE(page->sliders[i]->IsEnabled());
  main_frame->enable_thickness_display_filters(true);
  for (int i = 4; i < 8; ++i) EXPECT_TRUE(page->sliders[i]->IsEnabled());

  const int32_t raised = t.RES_REDISPLAY_THICKNESS->read();
  scroll(page->sliders[0], wxEVT_SCROLL_THUMBTRACK, 77);
  EXPECT_EQ(t.RES_REDISPLAY_THICKNESS->read(), raised + 1);
  // Smoothing recolours but is no reason to redraw the measured line.
  scroll(page->sliders[4], wxEVT_SCROLL_THUMBTRACK, 3);
  EXPECT_EQ(t.RES_THICKNESS_SMOOTH->read(), 3);
  EXPECT_EQ(t.RES_REDISPLAY_THICKNESS->read(), raised + 1);
  // Two display settings in one flush: still one raise.
  t.RES_THICKNESS_DISP_DATA->write_no_changeprocs(false);
  t.RES_THICKNESS_DISP_COL->write_no_changeprocs(5);
  base_res_t::make_pending_writes_happen();
  // The two writes were held back and carried out by one flush. The total since the baseline is
  // therefore 2: one for the scale slider, none for smoothing and one for this pair.
  EXPECT_EQ(t.RES_REDISPLAY_THICKNESS->read(), raised + 2);
  EXPECT_FALSE(page->show_data->GetValue());
  EXPECT_EQ(page->colour->GetSelection(), 5);

  t.RES_DICOM_UNITS->write("GY");
  EXPECT_EQ(page->unit_labels[0]->GetLabel(), "Density range (GY) :");
  EXPECT_EQ(page->unit_labels[2]->GetLabel(), "Mass range(10x GYmm) :");
  EXPECT_EQ(page->display->GetString(1), "mass (GYmm)");
  EXPECT_EQ(page->results[0]->GetLabel(), "No optimisation performed");

  main_frame->enable_thickness_display_filters(false);
  t.RES_DICOM_UNITS->write("??");
  t.RES_THICKNESS_DISP_DATA->write(true);
  t.RES_THICKNESS_DISP_COL->write(3);
  t.RES_THICKNESS_SMOOTH->write(0);
  t.RES_THICKNESS_SCALE_MM->write(40);
}

// The labels, choices, sliders, results and check boxes of a Thickness
// display page, as text to compare.
std::vector<std::string> shown_thickness(const thickness_display_page* p) {
  // Filter sliders can hold the right value and still be disabled, so each slider's text carries "
  // on" or " off" beside its position.
  std::vector<std::string> out;
  for (wxStaticText* label : p->unit_labels) out.push_back(label->GetLabel().ToStdString());
  for (wxChoice* c : {p->display, p->colour}) {
    out.push_back(std::to_string(c->GetSelection()));
    for (unsigned k = 0; k < c->GetCount(); ++k) out.push_back(c->GetString(k).ToStdString());
  }
  for (wxSlider* s : p->sliders) out.push_back(std::to_string(s->GetValue()) + (s->IsEnabled() ? " on" : " off"));
  for (wxStaticText* line : p->results) out.push_back(line->GetLabel().ToStdString());
  for (wxCheckBox* c : {p->show_data, p->show_blurred_model, p->show_deconvolved}) out.push_back(std::to_string(c->GetValue()));
  return out;
}

// A new window's Thickness display page, first shown after new units, the
// filters made usable and settings written, shows what the page built at
// start-up shows.
TEST(ThicknessDisplay, ShownLateShowsWhatThePageBuiltAtOnceShows) {
  loaded_stack stack(3, kW, kH, kScale);
  resource_table_t& t = *resource_table;
  thickness_display_page* at_once = with_controls(main_frame->visuals->thickness_display());
  {
    extra_frame extra(1400, 1000, true);
    MainFrame* f = extra.frame;
    thickness_display_page* late = f->visuals->thickness_display();
    t.RES_DICOM_UNITS->write("GY");
    // The filters are enabled window by window and not through a resource, so both windows need
    // the call before their pages can be compared.
    for (MainFrame* frame : {main_frame, f}) frame->enable_thickness_display_filters(true);
    t.RES_THICKNESS_SMOOTH->write(4);
    t.RES_THICKNESS_DISP_COL->write(5);
    t.RES_THICKNESS_DISP_DATA->write(false);
    EXPECT_FALSE(late->built());

    f->visual_notebook->SetSelection(VISUAL_PAGE_THICKNESS);
    pump_events(3);
    ASSERT_TRUE(late->built());
    EXPECT_EQ(late->unit_labels[0]->GetLabel(), "Density range (GY) :");
    EXPECT_EQ(late->display->GetString(1), "mass (GYmm)");
    EXPECT_EQ(late->colour->GetSelection(), 5);
    EXPECT_EQ(late->sliders[4]->GetValue(), 4);
    EXPECT_TRUE(late->sliders[4]->IsEnabled());
    EXPECT_FALSE(late->show_data->GetValue());
    EXPECT_EQ(shown_thickness(late), shown_thickness(at_once));
    f->visual_notebook->SetSelection(0);
    pump_events(3);
  }
  main_frame->enable_thickness_display_filters(false);
  t.RES_DICOM_UNITS->write("??");
  t.RES_THICKNESS_DISP_DATA->write(true);
  t.RES_THICKNESS_DISP_COL->write(3);
  t.RES_THICKNESS_SMOOTH->write(0);
}

// On a screen of 1280 x 800 the results lie below the page's bottom: new
// averages scroll the page until every result line shows whole.
TEST(ThicknessDisplay, NewAveragesShowWholeOnAShortScreen) {
  loaded_stack stack(3, kW, kH, kScale);
  resource_table_t& t = *resource_table;
  extra_frame extra(1280, 800, true);
  MainFrame* f = extra.frame;
  f->visual_notebook->SetSelection(VISUAL_PAGE_THICKNESS);
  pump_events(3);
  thickness_display_page* page = f->visuals->thickness_display();
  ASSERT_TRUE(page->built());
  // Taken in screen coordinates, like the result lines' rectangles. Scrolling moves the contents
  // and not the page's own window, so this rectangle still holds after the averages arrive.
  const wxRect client(page->ClientToScreen(wxPoint(0, 0)), page->GetClientSize());
  // The page opens at its top (its first results, "not measured", leave it
  // there); the case this guards: the results start below the visible part.
  EXPECT_EQ(page->GetViewStart().y, 0);
  // A precondition: if the last result were already in view, the check after the scroll would pass
  // without any scrolling.
  ASSERT_GT(page->results.back()->GetScreenRect().GetBottom(), client.GetBottom());

  // The test owns this surface and the resource gets the bare pointer. The resource must therefore
  // be set to nullptr before the test ends, while the surface still exists.
  auto mapped = std::make_unique<surface_interp>(0);
  mapped->thickness_data.cortical_thickness = {1.0, 3.0};
  mapped->thickness_data.fit_error = {0.1, 0.1};
  t.RES_SURFACE[0]->write(mapped.get());
  t.RES_THICKNESS_SURF->write(0);
  base_res_t::make_pending_writes_happen();
  pump_events(3);
  // The average of 1.0 and 3.0 is 2.00. The first 17 characters are exactly "Thickness is 2.00",
  // so the rest of the line is left out of the comparison.
  EXPECT_EQ(page->results[1]->GetLabel().Left(17).ToStdString(), "Thickness is 2.00");
  for (wxStaticText* line : page->results)
    EXPECT_TRUE(client.Contains(line->GetScreenRect()))
        << line->GetLabel() << " at " << line->GetScreenRect().y << ".." << line->GetScreenRect().GetBottom()
        << ", page " << client.y << ".." << client.GetBottom();

  t.RES_SURFACE[0]->write(nullptr);
  t.RES_THICKNESS_SURF->write(-1);
  base_res_t::make_pending_writes_happen();
  f->visual_notebook->SetSelection(0);
  pump_events(3);
}

// Replaces the surface under an unchanged surface number, so the averages must react to the
// surface being written and not just to a new choice of surface.
TEST(ThicknessDisplay, AveragesFollowTheCurrentSurfaceWhenItIsReplaced) {
  loaded_stack stack(3, kW, kH, kScale);
  resource_table_t& t = *resource_table;
  thickness_display_page* page = with_controls(main_frame->visuals->thickness_display());
  auto mapped = std::make_unique<surface_interp>(0), rebuilt = std::make_unique<surface_interp>(0);
  mapped->thickness_data.cortical_thickness = {1.0, 3.0};
  mapped->thickness_data.fit_error = {0.1, 0.1};
  t.RES_SURFACE[0]->write(mapped.get());
  t.RES_THICKNESS_SURF->write(0);
  base_res_t::make_pending_writes_happen();
  EXPECT_EQ(page->results[1]->GetLabel().Left(17).ToStdString(), "Thickness is 2.00");
  // Rebuilt from its contours, the surface holds no results yet.
  t.RES_SURFACE[0]->write(rebuilt.get());
  // RES_THICKNESS_SURF is still 0 and is not written again; the new surface alone has to clear the
  // old average.
  base_res_t::make_pending_writes_happen();
  EXPECT_EQ(page->results[1]->GetLabel().ToStdString(), "Thickness not measured");
  t.RES_SURFACE[0]->write(nullptr);
  t.RES_THICKNESS_SURF->write(-1);
  base_res_t::make_pending_writes_happen();
}

}  // namespace

namespace {

// The RESLICE lines of a native data file.
std::vector<std::string> reslice_lines(const std::string& path) {
  // Keeps the lines that begin with the word: rfind from position 0 can match only at the start. A
  // file that cannot be opened gives an empty list, which the caller's check for three lines
  // catches.
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("RESLICE ", 0) == 0) lines.push_back(line);
  return lines;
}

TEST(ReslicePlanes, AFileOpensAndSavesBackWithItsPlanesAndSlabsKept) {
  const std::string first = g_pages_root + "/data/planes.hm", second = g_pages_root + "/data/planes_again.hm";
  {
    loaded_stack stack(6, kW, kH, kScale);
    // Scales the normal (1, 0, 1) to unit length; it stays at right angles to the up direction (0,
    // 1, 0).
    const double s = 1.0 / std::sqrt(2.0);
    reslice_plane(0).set_plane({s, 0.0, s}, {0.4, 0.3, 0.2}, {0.0, 1.0, 0.0}, true);
    reslice_plane(1).set_centre({0.5, 0.25, 0.125}, true);
    reslice_plane(2).set_centre({0.75, 0.5, 0.375}, true);
    // Slabs chosen on the pages: position 150 on the Reslice page, 60 on the Ortho page.
    scroll(with_controls(main_frame->visuals->reslice())->thickness_slider, wxEVT_SCROLL_THUMBTRACK, 150);
    // Tracking changed only the label, so the slabs that a release at 150 and at 60 would give are
    // set directly.
    reslice_plane(0).set_thickness(0.5568465901844062);
    for (int k : {1, 2}) reslice_plane(k).set_thickness(0.08909545442950499);
    ASSERT_TRUE(save_native_file_as(wxString::FromUTF8(first), false));
  }
  const std::vector<std::string> written = reslice_lines(first);
  ASSERT_EQ(written.size(), 3u);
  ASSERT_TRUE(main_frame->try_read_halmondo_file(wxString::FromUTF8(first)));
  pump_events(3);
  EXPECT_NEAR(reslice_plane(0).half_thickness, 0.5568465901844062, 1e-12);
  EXPECT_NEAR(reslice_plane(1).half_thickness, 0.08909545442950499, 1e-12);
  EXPECT_NEAR(reslice_plane(2).half_thickness, 0.08909545442950499, 1e-12);
  // The sliders stand where those slabs are.
  EXPECT_EQ(with_controls(main_frame->visuals->reslice())->thickness_slider->GetValue(), 150);
  EXPECT_EQ(with_controls(main_frame->visuals->ortho())->thickness_slider->GetValue(), 60);
  ASSERT_TRUE(save_native_file_as(wxString::FromUTF8(second), false));
  // The lines are compared as text, so values must come through reading and writing again without
  // drifting by a digit.
  EXPECT_EQ(reslice_lines(second), written);
  // The loaded_stack ended with its block, and the data now open came from the file, so the test
  // has to clear them itself, along with the slabs, which outlive a data set.
  choose(0);
  clear_data();
  resource_table->RES_POS_REC->write(false);
  resource_table->RES_BUF_FRAMES->write(0);
  for (int k : {0, 1, 2}) reslice_plane(k).set_thickness(0.0);
}

}  // namespace
