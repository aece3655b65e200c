// The Draw page's notice after a click through the stack whose valley cut
// took a notable share of the clicked region on its frame: on the speckled fan
// recording, clicked in the review view of the program's own window with the
// settings of a fresh configuration, the page names the share and the box to
// untick; unticking it takes the notice away, and the same click without
// valleys brings none.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/stattext.h>

#include "app/app_test_main.h"
#include "app/main_frame.h"
#include "common/wx_events.h"
#include "data/dynabuf.h"
#include "data/objects.h"
#include "registry/app_types.h"
#include "registry/resource_table.h"
#include "tasks/draw_page.h"
#include "tasks_gui_support.h"
#include "views/review_canvas.h"

namespace {

// The click of check_speckled_fan.py: the dark ellipsoid's centre.
constexpr int kFrame = 25, kX = 80, kY = 60;

// A mouse event as the toolkit delivers it to the review view.
void mouse(review_canvas* view, wxEventType type, int x, int y, bool left_down) {
  wxMouseEvent e(type);
  e.SetEventObject(view);
  e.SetId(view->GetId());
  e.SetPosition(wxPoint(x, y));
  e.SetLeftDown(left_down);
  view->GetEventHandler()->ProcessEvent(e);
}

// Press and release over frame pixel (x, y) with the Draw tool; false when
// no window position shows that pixel.
bool click_pixel(review_canvas* view, int x, int y) {
  const wxSize client = view->GetClientSize();
  for (int my = 0; my < client.y; ++my)
    for (int mx = 0; mx < client.x; ++mx) {
      double fx = 0, fy = 0;
      view->state().g.mouse_to_image(mx, my, fx, fy);
      if (static_cast<int>(std::floor(fx)) != x || static_cast<int>(std::floor(fy)) != y) continue;
      mouse(view, wxEVT_LEFT_DOWN, mx, my, true);
      mouse(view, wxEVT_LEFT_UP, mx, my, false);
      return true;
    }
  return false;
}

// The share in "took N %" of the notice, or -1.
int notice_percent(const wxString& text) {
  const int at = text.Find("took ");
  long n = -1;
  if (at == wxNOT_FOUND || !text.Mid(at + 5).BeforeFirst(' ').ToLong(&n)) return -1;
  return static_cast<int>(n);
}

TEST(ValleyNotice, AClickWhoseValleyCutTakesANotableShareSaysSoAndNamesTheBox) {
  const std::string dir = g_tasks_root + "/data/valley_fans";
  std::filesystem::create_directories(dir);
  ASSERT_EQ(std::system(("/usr/bin/python3 " NV_VALLEY_FANS " " + dir).c_str()), 0);
  close_task_data();
  MainFrame* f = main_frame;
  ASSERT_TRUE(f->try_read_halmondo_file(wxString::FromUTF8(dir + "/speckled.hm")));
  resource_table_t& t = *resource_table;
  draw_page& page = *f->hosted<draw_page>();
  ASSERT_FALSE(page.valley_notice->IsShown());
  // Every segmentation setting as a fresh configuration has it (other tests
  // may have changed them), thresholds shown (the click segments only then),
  // the Draw tool and the clicked frame.
  for (base_res_t* r : std::initializer_list<base_res_t*>{
           t.RES_SEGMENT_FRAME, t.RES_SEGMENT_OBJECTS, t.RES_SEGMENT_CONNECTED, t.RES_SEGMENT_RIDGES,
           t.RES_SEGMENT_VALLEYS, t.RES_SEGMENT_RANGE, t.RES_SEGMENT_TYPE, t.RES_JUMP_THRESH,
           t.RES_CONCAVITY_STRENGTH, t.RES_SIMPLIFY_THRESH})
    r->reset_to_default();
  ASSERT_TRUE(t.RES_SEGMENT_VALLEYS->read());
  ASSERT_EQ(t.RES_SEGMENT_FRAME->read(), 1);
  const bool binary = t.RES_CMAP_BINARY->read();
  t.RES_CMAP_BINARY->write(true);
  t.RES_TOOL->write(static_cast<tool_selection_t>(3));
  t.RES_BUF_CURRENT_FRAME->write(kFrame);
  t.CURRENT_OBJECT->write(0);
  base_res_t::make_pending_writes_happen();
  review_canvas* view = f->review_view;
  ASSERT_TRUE(wait_until([&] { return view->state().image_shown && view->paints() > 0; }));

  ASSERT_TRUE(click_pixel(view, kX, kY));
  pump_events(5);
  ASSERT_NE(t.RES_OBJECT->read()[0].find_frame(kFrame), nullptr) << "the click added no contour there";
  ASSERT_TRUE(page.valley_notice->IsShown());
  const wxString text = page.valley_notice->GetLabel();
  SCOPED_TRACE(text.utf8_string());
  // The box it names is the page's own, by its label.
  EXPECT_NE(text.Find("untick \"" + page.segment_valleys->GetLabel() + "\""), wxNOT_FOUND);
  EXPECT_EQ(page.segment_valleys->GetLabel(), "valleys");
  // A wall across the ellipse's section on that frame takes 3 % of it (the
  // engine's test holds the share against the contours).
  EXPECT_EQ(notice_percent(text), 3);
  // Where the user looks for the box: just below it, on the page.
  EXPECT_TRUE(page.valley_notice->IsShownOnScreen() || !page.IsShownOnScreen());
  EXPECT_GE(page.valley_notice->GetScreenPosition().y,
            page.segment_valleys->GetScreenPosition().y + page.segment_valleys->GetSize().y);

  // Unticked: the notice goes, and the click again without valleys brings none.
  page.segment_valleys->SetValue(false);
  wxCommandEvent untick(wxEVT_CHECKBOX, page.segment_valleys->GetId());
  untick.SetEventObject(page.segment_valleys);
  untick.SetInt(0);
  page.segment_valleys->GetEventHandler()->ProcessEvent(untick);
  base_res_t::make_pending_writes_happen();
  pump_events(3);
  ASSERT_FALSE(t.RES_SEGMENT_VALLEYS->read());
  EXPECT_FALSE(page.valley_notice->IsShown());
  t.RES_OBJECT->read()[0].reset();
  ASSERT_TRUE(click_pixel(view, kX, kY));
  pump_events(5);
  EXPECT_NE(t.RES_OBJECT->read()[0].find_frame(kFrame), nullptr);
  EXPECT_FALSE(page.valley_notice->IsShown());

  t.RES_SEGMENT_VALLEYS->write(true);
  t.RES_CMAP_BINARY->write(binary);
  t.RES_TOOL->write(static_cast<tool_selection_t>(0));
  base_res_t::make_pending_writes_happen();
  close_task_data();
}

}  // namespace
