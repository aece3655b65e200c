// The Spine task page and the Spine display page in the program's own main
// window: the board's ids and images, the pending landmark a Mark click
// places, row deletion, the reference from plane 3, and the display page's
// grid, export, flip and coronal turn.
#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/filename.h>
#include <wx/grid.h>
#include <wx/settings.h>
#include <wx/stattext.h>
#include <wx/tglbtn.h>

#include "app/app_test_main.h"
#include "app/main_frame.h"
#include "app/page_commands.h"
#include "app/toolbar_art.h"
#include "data/landmarks.h"
#include "data/reslice_info.h"
#include "registry/resource_table.h"
#include "tasks/spine_page.h"
#include "views/centre_canvas.h"
#include "views/reslice_internals.h"
#include "visual/spine_display_page.h"
#include "visual/visual_pages.h"
#include "common/resource_access.h"

namespace gui_spine_pages {

landmarks& lms() { return *rt().RES_LANDMARKS->read(); }
spine_page& board() { return *main_frame->hosted<spine_page>(); }
spine_display_page& display() { return *main_frame->visuals->spine(); }

void toggle(int part, int level, bool pressed) {
  wxBitmapToggleButton* t = board().toggles[3 * (level + 1) + part];
  t->SetValue(pressed);
  wxCommandEvent event(wxEVT_TOGGLEBUTTON, t->GetId());
  event.SetEventObject(t);
  event.SetInt(pressed ? 1 : 0);
  main_frame->GetEventHandler()->ProcessEvent(event);
}

void click(int id) {
  wxCommandEvent event(wxEVT_BUTTON, id);
  main_frame->GetEventHandler()->ProcessEvent(event);
}

bool shows(wxBitmapToggleButton* t, const wxBitmap& picture) {
  const wxImage a = t->GetBitmap().ConvertToImage(), b = picture.ConvertToImage();
  return a.GetSize() == b.GetSize() &&
         std::equal(a.GetData(), a.GetData() + 3 * a.GetWidth() * a.GetHeight(), b.GetData());
}

std::string read_file(const wxString& path) {
  std::ifstream in(path.ToStdString(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class SpinePages : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(main_frame, nullptr);
    ASSERT_NE(main_frame->hosted<spine_page>(), nullptr);
    ASSERT_NE(main_frame->visuals->spine(), nullptr);
    switch_was = rt().RES_SPINE_TASK->read();
    rt().RES_SPINE_TASK->write_no_changeprocs(true);
    board().select_tool = [this](int32_t n) { tools.push_back(n); return -1; };
    board().find_location = [this](const double p[3]) { found.push_back({p[0], p[1], p[2]}); };
    board().ask_yes_no = [this](const wxString&, const wxString&) { return ++asked, yes; };
    for (auto* t : board().toggles) t->SetValue(false);
    main_frame->pending_spine_landmark = spine_landmark_request{};
    lms().items.clear();
    rt().LANDMARK->write();
  }
  void TearDown() override {
    lms().items.clear();
    rt().LANDMARK->write();
    main_frame->pending_spine_landmark = spine_landmark_request{};
    rt().RES_SPINE_TASK->write_no_changeprocs(switch_was);
  }
  bool switch_was = false;
  std::vector<int32_t> tools;
  std::vector<vec3_t> found;
  int asked = 0;
  bool yes = true;
  const wxBitmap mark = toolbar_picture(PIC_MARK, 24), shown = toolbar_picture(PIC_SEE_MARK_AUTO, 24);
};

TEST_F(SpinePages, BoardIdsAndImagesWithoutLandmarks) {
  for (int level = -1; level < SPINE_LEVELS; ++level) {
    EXPECT_EQ(board().deletes[level + 1]->GetId(), 7352 + level);
    EXPECT_FALSE(board().deletes[level + 1]->IsEnabled());
    for (int part = 0; part < 3; ++part) {
      wxBitmapToggleButton* t = board().toggles[3 * (level + 1) + part];
      EXPECT_EQ(t->GetId(), 7282 + 3 * (level + 1) + part);
      EXPECT_EQ(spine_toggle_level(t->GetId()), level);
      EXPECT_EQ(spine_toggle_part(t->GetId()), part);
      EXPECT_TRUE(shows(t, mark));
    }
  }
  EXPECT_EQ(board().toggles[0]->GetId(), 7282);
  EXPECT_EQ(board().toggles[68]->GetId(), 7350);
}

// The name a screen reader hears for a control: its accessibility object's.
std::string accessible_name(wxWindow* w) {
  using get_accessible_t = void* (*)(void*);
  using get_name_t = const char* (*)(void*);
  const auto get_accessible = reinterpret_cast<get_accessible_t>(::dlsym(RTLD_DEFAULT, "gtk_widget_get_accessible"));
  const auto get_name = reinterpret_cast<get_name_t>(::dlsym(RTLD_DEFAULT, "atk_object_get_name"));
  if (!get_accessible || !get_name) return "(no accessibility library)";
  void* accessible = get_accessible(w->GetHandle());
  const char* name = accessible ? get_name(accessible) : nullptr;
  return name ? name : "";
}

TEST_F(SpinePages, EveryToggleIsNamedForItsLevelAndPart) {
  std::vector<std::string> rows = {"Spine"};
  for (const char* level : {"C3", "C4", "C5", "C6", "C7", "T1", "T2", "T3", "T4", "T5", "T6", "T7", "T8", "T9",
                            "T10", "T11", "T12", "L1", "L2", "L3", "L4", "L5"})
    rows.push_back(level);
  ASSERT_EQ(rows.size() * 3, board().toggles.size());
  for (size_t row = 0; row < rows.size(); ++row)
    for (size_t part = 0; part < 3; ++part) {
      const char* const parts[] = {"Left Lamina", "Spinous Process", "Right Lamina"};
      const char* const references[] = {"Left Lower", "Central Upper", "Right Lower"};
      const std::string name = rows[row] + " " + (row == 0 ? references[part] : parts[part]);
      wxBitmapToggleButton* t = board().toggles[3 * row + part];
      EXPECT_EQ(accessible_name(t), name);
      EXPECT_EQ(t->GetName(), name);
    }
}

TEST_F(SpinePages, PendingLandmarkIsPlacedByTheViewsAndMovedByFurtherClicks) {
  toggle(1, 4, true);  // another toggle pressed first
  toggle(0, 0, true);  // C3 Left Lamina
  EXPECT_FALSE(board().toggles[3 * 5 + 1]->GetValue());
  EXPECT_TRUE(board().toggles[3]->GetValue());
  ASSERT_EQ(tools.size(), 2u);
  EXPECT_EQ(tools.back(), 3);
  // The centre view reads the pending landmark through the main window.
  int32_t level = -5, part = -5;
  ASSERT_TRUE(main_frame->centre_view->pending_spine_level(level, part));
  EXPECT_EQ(level, 0);
  EXPECT_EQ(part, 0);

  // The view's Mark click places it; the page then releases the toggle.
  lms().set_spine_landmark({1.0, 2.0, 3.0}, part, level);
  rt().LANDMARK->write();
  size_t pos = 0;
  ASSERT_TRUE(lms().find_spine_landmark(0, 0, pos));
  EXPECT_EQ(lms()[pos].name, "C3 Left Lamina");
  EXPECT_FALSE(board().toggles[3]->GetValue());
  EXPECT_TRUE(shows(board().toggles[3], shown));
  EXPECT_TRUE(board().deletes[1]->IsEnabled());
  // Still pending: the next click moves the same landmark.
  EXPECT_TRUE(main_frame->centre_view->pending_spine_level(level, part));

  // Releasing a pressed toggle clears it, and the view adds ordinary landmarks again.
  toggle(2, 3, true);
  toggle(2, 3, false);
  EXPECT_FALSE(main_frame->centre_view->pending_spine_level(level, part));

  // Pressing the toggle of an existing landmark finds it and releases everything.
  toggle(1, 7, true);
  toggle(0, 0, true);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].z, 3.0);
  for (auto* t : board().toggles) EXPECT_FALSE(t->GetValue());
  EXPECT_FALSE(main_frame->centre_view->pending_spine_level(level, part));
}

TEST_F(SpinePages, DeleteRemovesOnlyItsRow) {
  lms().add_landmark({9, 9, 9}, "Knee", LM_DATA);
  lms().set_spine_landmark({0, 0, 1}, 0, 5);
  lms().set_spine_landmark({0, 0, 2}, 2, 5);
  lms().set_spine_landmark({0, 0, 3}, 1, 6);
  rt().LANDMARK->write();
  EXPECT_TRUE(board().deletes[6]->IsEnabled());
  click(spine_delete_id(5));
  size_t pos = 0;
  EXPECT_FALSE(lms().find_spine_landmark(0, 5, pos));
  EXPECT_FALSE(lms().find_spine_landmark(2, 5, pos));
  EXPECT_TRUE(lms().find_spine_landmark(1, 6, pos));
  EXPECT_TRUE(lms().find_by_name("Knee", pos));
  EXPECT_FALSE(board().deletes[6]->IsEnabled());
  EXPECT_TRUE(board().deletes[7]->IsEnabled());
}

TEST_F(SpinePages, ReferenceFromPlaneThreeAsksBeforeReplacing) {
  reslice_info& plane = rt().RESLICE->read()[3];
  // A visual page shown by an earlier test may have left its builder: it is
  // put aside while this test runs.
  reslice_builder* left = plane.builder;
  plane.builder = nullptr;
  // No builder on plane 3: nothing happens.
  click(SPINE_REFERENCE_ID);
  EXPECT_EQ(lms().size(), 0u);

  auto* builder = new reslice_internals(3, 0, 0);  // attaches itself to plane 3
  plane.set_plane({0, 0, 1}, {1, 2, 3}, {0, 1, 0}, false);
  plane.set_width(512);
  const double xscale = rt().RES_XSCALE->read();
  click(SPINE_REFERENCE_ID);
  EXPECT_EQ(asked, 0);
  ASSERT_EQ(lms().size(), 3u);
  size_t pos = 0;
  ASSERT_TRUE(lms().find_spine_landmark(1, -1, pos));
  EXPECT_EQ(lms()[pos].name, "Spine Central Upper");
  // Up (0, 1, 0) x normal (0, 0, 1) is the horizontal axis (1, 0, 0).
  EXPECT_NEAR(lms()[pos].x, 1.0 - 256 * xscale, 1e-12);
  ASSERT_TRUE(lms().find_spine_landmark(2, -1, pos));
  EXPECT_NEAR(lms()[pos].z, 8.0, 1e-12);

  yes = false;
  lms()[pos].z = 42.0;
  click(SPINE_REFERENCE_ID);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(lms()[pos].z, 42.0);
  delete builder;
  plane.builder = left;
}

TEST_F(SpinePages, DisplayPageGridTextsExportFlipAndCoronal) {
  spine_display_page& d = display();
  // References along x, the centre point up z; C3 level and centred, C4 turned.
  lms().set_spine_landmark({-1.5, 0.25, 0.0}, 0, -1);
  lms().set_spine_landmark({0.0, 0.25, 10.0}, 1, -1);
  lms().set_spine_landmark({1.5, 0.25, 0.0}, 2, -1);
  lms().set_spine_landmark({-1.0, 0.25, 2.0}, 0, 0);
  lms().set_spine_landmark({0.0, -0.75, 2.0}, 1, 0);
  lms().set_spine_landmark({1.0, 0.25, 2.0}, 2, 0);
  lms().set_spine_landmark({-1.0, 0.35, 4.0}, 0, 1);  // right lamina 1 mm dorsal of the left over 2 cm
  lms().set_spine_landmark({0.0, -0.7, 4.0}, 1, 1);
  lms().set_spine_landmark({1.0, 0.45, 4.0}, 2, 1);
  rt().LANDMARK->write();
  EXPECT_EQ(d.lateral_text->GetLabel(), "Using left/right references");
  EXPECT_EQ(d.axial_text->GetLabel(), "Using centre reference");
  EXPECT_EQ(d.cobb_text->GetLabel(), "Not able to calculate Cobb angle");
  EXPECT_EQ(d.grid->GetCellValue(0, 0), "0.00000000");
  // C4: laminae turned about the axial axis by atan(0.1 / 2), the other way.
  const double turn = -std::atan2(0.1, 2.0) * 180.0 / 3.141592653589793;
  EXPECT_EQ(d.grid->GetCellValue(1, 0), wxString::Format("%.8lf", turn));
  EXPECT_EQ(d.grid->GetCellValue(2, 0), "0.00000000");
  EXPECT_EQ(d.grid->GetCellBackgroundColour(2, 0), wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
  // The 3D view's state follows the page.
  EXPECT_TRUE(main_frame->spine_state.show_axes);
  EXPECT_DOUBLE_EQ(main_frame->spine_state.lateral[0], 1.0);
  EXPECT_DOUBLE_EQ(main_frame->spine_state.centre[1], 0.25);

  // Export without an extension and the TXT filter; again replaces the content.
  const wxString base = wxFileName::CreateTempFileName("nv_spine");
  wxRemoveFile(base);
  const wxString stem = base + "_export";
  d.choose_export_file = [&](wxString& path, int& filter) { path = stem, filter = 1; return true; };
  click(7375);
  const std::string first = read_file(stem + ".txt");
  click(7375);
  EXPECT_EQ(read_file(stem + ".txt"), first);
  size_t lines = 0;
  for (size_t p = first.find("\r\n"); p != std::string::npos; p = first.find("\r\n", p + 2)) ++lines;
  EXPECT_EQ(lines, 24u);
  const std::string last = "\r\nL5, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0\r\n";
  ASSERT_GT(first.size(), last.size());
  EXPECT_EQ(first.substr(first.size() - last.size()), last);
  EXPECT_NE(first.find("\r\nC3, -10.0000, 2.5000, 20.0000, 0.0000, -7.5000, 20.0000, 10.0000, 2.5000, 20.0000, "
                       "0.0000, 0.0000, 0.0000, 0.0000, 1\r\n"),
            std::string::npos);
  wxRemoveFile(stem + ".txt");

  // Flip twice restores plane 3's normal.
  reslice_info& plane = rt().RESLICE->read()[3];
  const vec3_t n = plane.normal;
  click(7376);
  EXPECT_DOUBLE_EQ(plane.normal.z, -n.z);
  click(7376);
  EXPECT_DOUBLE_EQ(plane.normal.z, n.z);

  // The coronal turn faces the dorsal axis with the lateral axis to the right.
  std::vector<double> got;
  d.orient_3d = [&](double f[3], double r[3]) { got = {f[0], f[1], f[2], r[0], r[1], r[2]}; };
  click(7377);
  ASSERT_EQ(got.size(), 6u);
  EXPECT_NEAR(got[1], 1.0, 1e-12);  // dorsal = axial x lateral = (0, 1, 0)
  EXPECT_NEAR(got[3], 1.0, 1e-12);

  // No references: the texts say so and the coronal button does nothing.
  lms().items.clear();
  rt().LANDMARK->write();
  EXPECT_EQ(d.lateral_text->GetLabel(), "No left/right reference");
  EXPECT_EQ(d.axial_text->GetLabel(), "No centre reference");
  EXPECT_FALSE(main_frame->spine_state.show_axes);
  got.clear();
  click(7377);
  EXPECT_TRUE(got.empty());
}

}  // namespace gui_spine_pages
