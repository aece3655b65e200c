// The OpenGL views as the screen shows them, run at the toolkit's default
// scale and again with GDK_SCALE=2 (a HiDPI laptop's setting): each view's
// picture must fill its area alike. At scale 2 the views drew into the
// lower-left quarter of their areas, their viewports set in window units
// on drawables of twice as many pixels each way.
// GLEW before any other OpenGL header.
#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/glcanvas.h>
#include <wx/image.h>

#include "app/app_ids.h"
#include "app/main_frame.h"
#include "app_test_main.h"
#include "registry/resource_table.h"
#include "render3d/outline_canvas.h"
#include "render3d/outline_services.h"
#include "views/centre_canvas.h"
#include "views/corner_canvas.h"
#include "views/review_canvas.h"
#include "views/screen_capture.h"

extern std::string g_scale_root;

namespace {

// The scale the run was started with: 2 when GDK_SCALE says so, else 1.
int expected_scale() {
  const char* s = std::getenv("GDK_SCALE");
  return s && std::string(s) == "2" ? 2 : 1;
}

// Where a view's picture lies in a capture of its area: the box of pixels
// that differ clearly from its background, in fractions of the area.
struct picture_box {
  double left = 1, top = 1, right = 0, bottom = 0;
  bool empty() const { return right <= left || bottom <= top; }
};

picture_box picture_in(const std::vector<uint8_t>& rgb, int w, int h, const wxColour& bg) {
  int x0 = w, y0 = h, x1 = -1, y1 = -1;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
      if (std::max({std::abs(p[0] - bg.Red()), std::abs(p[1] - bg.Green()), std::abs(p[2] - bg.Blue())}) <= 30)
        continue;
      x0 = std::min(x0, x);
      y0 = std::min(y0, y);
      x1 = std::max(x1, x);
      y1 = std::max(y1, y);
    }
  picture_box b;
  if (x1 < 0) return b;
  b.left = double(x0) / w;
  b.top = double(y0) / h;
  b.right = double(x1 + 1) / w;
  b.bottom = double(y1 + 1) / h;
  return b;
}

// The area of a window on the screen in the X server's pixels.
wxRect device_rect(wxWindow* w, int scale) {
  const wxRect r = w->GetScreenRect();
  return wxRect(r.x * scale, r.y * scale, r.width * scale, r.height * scale);
}

// Captures of the area, taken until two in a row show the same.
std::vector<uint8_t> settled(const wxRect& r) {
  std::vector<uint8_t> now;
  wait_until([&] {
    pump_events(5);
    sync_with_display_server();
    std::vector<uint8_t> again = screenshot(r.GetTopLeft(), r.width, r.height);
    const bool same = !again.empty() && again == now;
    now = std::move(again);
    return same;
  });
  return now;
}

int paints_of(wxGLCanvas* v) {
  if (auto* o = dynamic_cast<outline_canvas*>(v)) return o->scene().paints;
  return static_cast<gl_view_canvas*>(v)->paints();
}

class ScaledViews : public ::testing::Test {
 protected:
  void SetUp() override {
    f = main_frame;
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(int(std::lround(f->GetContentScaleFactor())), expected_scale());
    // The README's sample recording, made as its first steps make it, and
    // opened once for the tests of a run.
    if (resource_table->RES_BUF_FRAMES->read() == 0) {
      const std::string dir = g_scale_root + "/data";
      const std::string make =
          "/usr/bin/python3 " NV_REPO_DIR "/scripts/sample_data.py '" + dir + "' > /dev/null";
      ASSERT_EQ(std::system(make.c_str()), 0);
      ASSERT_TRUE(f->try_read_halmondo_file(wxString::FromUTF8(dir + "/fan_sweep.hm")));
    }
    wxCommandEvent ortho(wxEVT_MENU, ID_VISUAL_ORTHO);
    ortho.SetEventObject(f);
    f->GetEventHandler()->ProcessEvent(ortho);
    views = {f->review_view, f->outline_view, f->centre_view, f->corner_view};
    for (wxGLCanvas* v : views) ASSERT_TRUE(wait_until([&] { return v->IsShownOnScreen() && paints_of(v) > 0; }));
  }

  MainFrame* f = nullptr;
  std::vector<wxGLCanvas*> views;
};

// Each view's picture reaches past the middle of its area both ways: at
// scale 2 before the fix it lay within the lower-left quarter, ending at
// the middle across and starting at the middle down.
TEST_F(ScaledViews, EachViewsPictureFillsItsArea) {
  const int scale = expected_scale();
  for (wxGLCanvas* v : views) {
    SCOPED_TRACE(v->GetName().ToStdString());
    const wxRect r = device_rect(v, scale);
    ASSERT_GT(r.width, 40);
    ASSERT_GT(r.height, 40);
    const std::vector<uint8_t> rgb = settled(r);
    ASSERT_EQ(rgb.size(), size_t(r.width) * r.height * 3);
    const picture_box b = picture_in(rgb, r.width, r.height, v->GetBackgroundColour());
    ASSERT_FALSE(b.empty()) << "the view shows no picture";
    EXPECT_GT(b.right, 0.6) << "the picture ends at " << b.right << " of the width";
    EXPECT_LT(b.top, 0.4) << "the picture starts at " << b.top << " of the height";
    EXPECT_GT(b.right - b.left, 0.5);
  }
}

// The 3D view's picking reads the depth where the scene is drawn: its
// centre, which a frame of the sweep covers, is nearer than the far plane,
// and a corner of the window, where nothing is drawn, is not.
TEST_F(ScaledViews, ThreeDPickingReadsWhereTheSceneIsDrawn) {
  outline_canvas* v = f->outline_view;
  const outline_camera& c = v->camera();
  const vec3_t centre = c.project(c.centre);
  float depth = 1.0f;
  ASSERT_TRUE(v->services().read_depth(int32_t(centre.x), int32_t(centre.y), depth));
  EXPECT_LT(depth, 1.0f) << "nothing read at the scene's centre";
  ASSERT_TRUE(v->services().read_depth(2, 2, depth));
  EXPECT_EQ(depth, 1.0f) << "something read at the window's corner";
}

// A saved 3D view holds the drawable's pixels: twice the window's size each
// way at scale 2, the scene's centre where the window shows it.
TEST_F(ScaledViews, ASaved3DViewHoldsTheWholeDrawable) {
  const int scale = expected_scale();
  outline_canvas* v = f->outline_view;
  const wxString path = wxString::FromUTF8(g_scale_root + "/out.png");
  wxString why;
  ASSERT_TRUE(v->dump_window(path, wxBITMAP_TYPE_PNG, &why)) << why;
  wxImage saved;
  ASSERT_TRUE(saved.LoadFile(path, wxBITMAP_TYPE_PNG));
  const wxSize client = v->GetClientSize();
  EXPECT_EQ(saved.GetWidth(), client.x * scale);
  EXPECT_EQ(saved.GetHeight(), client.y * scale);
  std::vector<uint8_t> rgb(saved.GetData(), saved.GetData() + size_t(saved.GetWidth()) * saved.GetHeight() * 3);
  const picture_box b = picture_in(rgb, saved.GetWidth(), saved.GetHeight(), v->GetBackgroundColour());
  ASSERT_FALSE(b.empty());
  EXPECT_GT(b.right, 0.6);
  EXPECT_LT(b.top, 0.4);
}

}  // namespace
