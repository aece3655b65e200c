// The Draw page's notice after a click through the stack whose valley cut
// took a notable share of the clicked region on its frame: on the speckled fan
// recording, clicked in the review view of the program's own window with the
// settings of a fresh configuration, the page names the share and the box to
// untick; unticking it takes the notice away, and the same click without
// valleys brings none. On a freehand sweep over an N-wire phantom its pixel
// counts are those of the echo the sweep's generator drew.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/stattext.h>

#include "app/app_test_main.h"
#include "app/main_frame.h"
#include "common/wx_events.h"
#include "data/contour_test_support.h"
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

// The thresholds shown before the clicks, put back by close_after_clicks.
bool g_binary = false;

// Opens the recording for clicks with the Draw tool on the frame: every
// segmentation setting as a fresh configuration has it (other tests may have
// changed them), thresholds shown (the click segments only then), object 0.
// False, with the failure reported, when it cannot be clicked.
testing::AssertionResult open_for_clicks(const std::string& file, int frame) {
  close_task_data();
  MainFrame* f = main_frame;
  if (!f->try_read_halmondo_file(wxString::FromUTF8(file)))
    return testing::AssertionFailure() << "cannot open " << file;
  resource_table_t& t = *resource_table;
  if (f->hosted<draw_page>()->valley_notice->IsShown())
    return testing::AssertionFailure() << "the notice is shown before any click";
  for (base_res_t* r : std::initializer_list<base_res_t*>{
           t.RES_SEGMENT_FRAME, t.RES_SEGMENT_OBJECTS, t.RES_SEGMENT_CONNECTED, t.RES_SEGMENT_RIDGES,
           t.RES_SEGMENT_VALLEYS, t.RES_SEGMENT_RANGE, t.RES_SEGMENT_TYPE, t.RES_JUMP_THRESH,
           t.RES_CONCAVITY_STRENGTH, t.RES_SIMPLIFY_THRESH})
    r->reset_to_default();
  if (!t.RES_SEGMENT_VALLEYS->read() || t.RES_SEGMENT_FRAME->read() != 1)
    return testing::AssertionFailure()
           << "a fresh configuration clicks through the stack with valleys";
  g_binary = t.RES_CMAP_BINARY->read();
  t.RES_CMAP_BINARY->write(true);
  t.RES_TOOL->write(static_cast<tool_selection_t>(3));
  t.RES_BUF_CURRENT_FRAME->write(frame);
  t.CURRENT_OBJECT->write(0);
  base_res_t::make_pending_writes_happen();
  review_canvas* view = f->review_view;
  if (!wait_until([&] { return view->state().image_shown && view->paints() > 0; }))
    return testing::AssertionFailure() << "the review view shows no frame";
  return testing::AssertionSuccess();
}

void close_after_clicks() {
  resource_table_t& t = *resource_table;
  t.RES_CMAP_BINARY->write(g_binary);
  t.RES_TOOL->write(static_cast<tool_selection_t>(0));
  base_res_t::make_pending_writes_happen();
  close_task_data();
}

// The share in "took N %" of the notice, or -1.
int notice_percent(const wxString& text) {
  const int at = text.Find("took ");
  long n = -1;
  if (at == wxNOT_FOUND || !text.Mid(at + 5).BeforeFirst(' ').ToLong(&n)) return -1;
  return static_cast<int>(n);
}

// The "(removed of reached pixels)" of the notice; false when missing.
bool notice_pixels(const wxString& text, long long& removed, long long& reached) {
  return std::sscanf(text.utf8_string().c_str(), "%*[^(](%lld of %lld pixels)", &removed,
                     &reached) == 2;
}

TEST(ValleyNotice, AClickWhoseValleyCutTakesANotableShareSaysSoAndNamesTheBox) {
  const std::string dir = g_tasks_root + "/data/valley_fans";
  std::filesystem::create_directories(dir);
  ASSERT_EQ(std::system(("/usr/bin/python3 " NV_VALLEY_FANS " " + dir).c_str()), 0);
  MainFrame* f = main_frame;
  ASSERT_TRUE(open_for_clicks(dir + "/speckled.hm", kFrame));
  resource_table_t& t = *resource_table;
  draw_page& page = *f->hosted<draw_page>();
  review_canvas* view = f->review_view;

  ASSERT_TRUE(click_pixel(view, kX, kY));
  pump_events(5);
  ASSERT_NE(t.RES_OBJECT->read()[0].find_frame(kFrame), nullptr) << "the click added no contour there";
  ASSERT_TRUE(page.valley_notice->IsShown());
  const wxString text = page.valley_notice->GetLabel();
  SCOPED_TRACE(text.utf8_string());
  // The box it names is the page's own, by its label (wherever the
  // notice's lines break, as the page's width gives them).
  wxString flat = text;
  flat.Replace("\n", " ");
  EXPECT_NE(flat.Find("untick \"" + page.segment_valleys->GetLabel() + "\""), wxNOT_FOUND);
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
  close_after_clicks();
}

// The freehand sweep over an N-wire phantom: clicked on the diagonal wire's
// echo of frame 2, whose larger part the valley pass walls off, the notice
// gives the share and the pixels against the echo its generator drew; a
// click on an echo the pass leaves whole takes the notice away.
TEST(ValleyNotice, OnAWireEchoTheNoticeCountsTheDrawnEchosPixels) {
  const std::string dir = g_tasks_root + "/data/nwire_sweep";
  std::filesystem::create_directories(dir);
  ASSERT_EQ(
      std::system(("/usr/bin/python3 " NV_TEST_SCRIPTS "/make_nwire_sweep.py " + dir).c_str()), 0);
  // Each echo the generator drew: frame, wire, a pixel of it, its pixels.
  struct echo { int frame, wire, x, y; long long pixels; };
  std::vector<echo> echoes;
  {
    std::ifstream in(dir + "/nwire_echoes.txt");
    echo e{};
    double area = 0, length = 0, volume = 0;
    while (in >> e.frame >> e.wire >> e.x >> e.y >> e.pixels >> area >> length >> volume)
      echoes.push_back(e);
  }
  const auto find = [&](int frame, int wire) {
    for (const echo& e : echoes)
      if (e.frame == frame && e.wire == wire) return e;
    return echo{-1, -1, -1, -1, 0};
  };
  const echo cut = find(2, 2), whole = find(4, 3);
  ASSERT_GT(cut.pixels, 0);
  ASSERT_GT(whole.pixels, 0);
  std::vector<uint8_t> mask;
  {
    std::ifstream in(dir + "/nwire_echo.raw", std::ios::binary);
    mask.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  MainFrame* f = main_frame;
  ASSERT_TRUE(open_for_clicks(dir + "/nwire.hm", cut.frame));
  resource_table_t& t = *resource_table;
  draw_page& page = *f->hosted<draw_page>();
  review_canvas* view = f->review_view;
  const int w = t.RES_BUF_WIDTH->read(), h = t.RES_BUF_HEIGHT->read();
  ASSERT_EQ(mask.size(), static_cast<size_t>(w) * h * t.RES_BUF_FRAMES->read());
  ASSERT_TRUE(click_pixel(view, cut.x, cut.y));
  pump_events(5);
  const frame_contours_t* added = t.RES_OBJECT->read()[0].find_frame(cut.frame);
  ASSERT_NE(added, nullptr) << "the click added no contour there";
  ASSERT_TRUE(page.valley_notice->IsShown());
  const wxString text = page.valley_notice->GetLabel();
  SCOPED_TRACE(text.utf8_string());
  long long removed = -1, reached = -1;
  ASSERT_TRUE(notice_pixels(text, removed, reached));
  // The region is the drawn echo, every pixel of it highlighted; the part
  // cut is what the contours on the frame leave of it, give or take a pixel
  // at a wall's edge that the traced contour puts on the other side.
  EXPECT_EQ(reached, cut.pixels);
  long long outside = 0;
  const size_t first = static_cast<size_t>(cut.frame) * w * h;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      outside += mask[first + static_cast<size_t>(y) * w + x] == cut.wire &&
                 !pixel_inside_contours(*added, x, y);
  EXPECT_NEAR(removed, outside, 2);
  EXPECT_GT(2 * outside, cut.pixels) << "the wall takes most of the echo";
  EXPECT_EQ(notice_percent(text), static_cast<int>(std::lround(100.0 * removed / reached)));

  // The right wire's echo on frame 4 is kept whole: no notice after it.
  t.RES_BUF_CURRENT_FRAME->write(whole.frame);
  base_res_t::make_pending_writes_happen();
  pump_events(3);
  ASSERT_TRUE(click_pixel(view, whole.x, whole.y));
  pump_events(5);
  EXPECT_NE(t.RES_OBJECT->read()[0].find_frame(whole.frame), nullptr);
  EXPECT_FALSE(page.valley_notice->IsShown());
  close_after_clicks();
}

}  // namespace
