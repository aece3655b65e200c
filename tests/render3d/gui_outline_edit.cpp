// The erase and draw tools of the 3D view on screen under Xvfb: mouse events
// through the view's own handler and projection, the depth under the pointer
// injected, the dialogs answered through the view's services.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cmath>
#include <vector>

#include <wx/app.h>
#include <wx/frame.h>

#include "common/wx_events.h"
#include "data/dynabuf.h"
#include "data/objects.h"
#include "registry/app_types.h"
#include "registry/res_values.h"
#include "registry/resource_table.h"
#include "render3d/outline_canvas.h"
#include "surfaces/surface_interp.h"
#include "tools/headless_session.h"
#include "views/gl_view_support.h"
#include "views/globcmap.h"

#include "answering_services.h"
#include "outline_meshes.h"

namespace gui_outline_edit {

constexpr double kPi = 3.141592653589793;
constexpr int CW = 320, CH = 240;
// Each frame is 64 x 0.05 = 3.2 cm wide and 32 x 0.05 = 1.6 cm high, so with frame 1 starting at x
// = 4 there is a gap of 0.8 cm between the two.
constexpr int FW = 64, FH = 32;
constexpr double XS = 0.05, YS = 0.05;

// Rounds to the nearest pixel because wx mouse positions are integers while projected points are
// not.
wxMouseEvent mouse(wxEventType type, const vec2_t& at, bool left) {
  wxMouseEvent e(type);
  e.m_x = int(std::lround(at.x)), e.m_y = int(std::lround(at.y));
  e.m_leftDown = left;
  return e;
}

// Fixture for a view with two frames side by side. SetUp fills the resources and the frame store,
// and each test adds its contours or surfaces before open() creates the window. The mouse helpers
// then feed events straight to the interactor, so no real pointer is involved. Depth injection and
// the dialog answers go through services_, which is null until open() has run.
class OutlineEditing : public ::testing::Test {
 protected:
  void SetUp() override {
    // Static because gl_attributes keeps only the pointer, which has to stay valid after SetUp
    // returns. The 0 ends the list.
    static int attributes[] = {WX_GL_RGBA,      WX_GL_DOUBLEBUFFER, WX_GL_DEPTH_SIZE, 16,
                               WX_GL_MIN_ALPHA, 8,                  WX_GL_MIN_RED,    8,
                               WX_GL_MIN_GREEN, 8,                  WX_GL_MIN_BLUE,   8,
                               0};
    gl_attributes = attributes;
    colour_map = new globcmap_t;
    resource_table_t& t = *resource_table;
    t.RES_EXEC_DIR->write(NV_RUNTIME_DIR);
    t.RES_XSCALE->write(XS);
    t.RES_YSCALE->write(YS);
    t.RES_DISPLAY_COG->write(false);
    t.RES_SEE_MARK->write(false);
    t.RES_SEE_DRAW->write(true);
    // Angle 0 makes the view orthographic, so the window position of a point does not depend on
    // how near it is to the viewer.
    t.RES_OUTLINE_VIEW_ANGLE->write(0);
    // Frame f at x = 4f cm, facing the viewer.
    for (int f = 0; f < 2; ++f) {
      auto* p = new uint8_t[FW * FH];
      for (int i = 0; i < FW * FH; ++i) p[i] = static_cast<uint8_t>(60 + i % 100);
      frame_store->add_image(frame_image_t::create(p, FW * FH));
      position_t pos;
      pos.x = static_cast<float>(4.0 * f);
      frame_store->positions.push_back(position_holder_t::create(pos));
    }
    t.RES_BUF_WIDTH->write_no_changeprocs(FW);
    t.RES_BUF_HEIGHT->write_no_changeprocs(FH);
    t.RES_BUF_FRAMES->write_no_changeprocs(2);
    base_res_t::make_pending_writes_happen();
  }
  void TearDown() override {
    // frame_ stays null if a test stops before open(). Destroy() only queues a top-level window
    // for deletion and idle processing frees it, so the events are drained and an idle pass is run
    // before the colour map goes.
    if (frame_) {
      frame_->Destroy();
      wait_until([] { return !wxTheApp->Pending(); });
      wxTheApp->ProcessIdle();
    }
    delete colour_map;
    colour_map = nullptr;
  }

  void open() {
    frame_ = new wxFrame(nullptr, wxID_ANY, "outline", wxDefaultPosition, wxDefaultSize);
    view_ = new outline_canvas(frame_, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxWANTS_CHARS, "outline_canvas");
    frame_->SetClientSize(CW, CH);
    frame_->Show();
    // The window system applies the size asynchronously. Projected points match the window only
    // once the canvas has its final size and has painted.
    ASSERT_TRUE(wait_until([&] { return view_->GetClientSize() == wxSize(CW, CH) && view_->scene().paints > 1; }));
    services_ = &answering_services::install(*view_);
    // The lambda reads answer_ when the dialog is raised, so a test may set it at any time before
    // the event that asks.
    services_->choice = [this](const wxString& caption, const std::vector<wxString>& choices) {
      captions_.push_back(caption);
      offered_ = choices;
      return answer_;
    };
  }
  // Paints once more, so that the view's matrices follow what was written.
  void paint() {
    // The count is taken before Refresh(), which only requests a paint; the wait then ends on a
    // later paint, not an earlier one.
    const int before = view_->scene().paints;
    view_->Refresh(false);
    ASSERT_TRUE(wait_until([&] { return view_->scene().paints > before; }));
  }
  // Gives the same window depth wherever the pointer is: 0 is the near plane, 1 the far plane.
  // Call it after open().
  void inject_depth(float d) {
    services_->depth = [d](float& out) {
      out = d;
      return true;
    };
  }
  vec2_t window(const vec3_t& p) {
    const vec3_t w = view_->camera().project(p);
    return {w.x, w.y};
  }
  // The window point of pixel (px, py) of frame f.
  vec2_t frame_pixel(int f, double px, double py) { return window({4.0 * f + px * XS, py * YS, 0.0}); }
  // A left-button drag in steps of at most 4 pixels.
  void drag(const vec2_t& from, const vec2_t& to) {
    // The button stays down at the end, so a test can look at the sweep in progress before it
    // calls release() or sends a leave event.
    wxMouseEvent down = mouse(wxEVT_LEFT_DOWN, from, true);
    view_->interactor().on_mouse(outline_mouse(down));
    // The longer axis sets the count: a move of 10 by 3 pixels gives ceil(10 / 4) = 3 steps. The
    // last step lands exactly on the end point, and a drag of no length sends no motion at all.
    const int steps = int(std::ceil(std::max(std::fabs(to.x - from.x), std::fabs(to.y - from.y)) / 4.0));
    for (int i = 1; i <= steps; ++i) {
      wxMouseEvent m = mouse(wxEVT_MOTION, from + (to - from) * (double(i) / steps), true);
      view_->interactor().on_mouse(outline_mouse(m));
    }
  }
  void release(const vec2_t& at) {
    wxMouseEvent up = mouse(wxEVT_LEFT_UP, at, false);
    view_->interactor().on_mouse(outline_mouse(up));
  }
  void click(const vec2_t& at) {
    wxMouseEvent down = mouse(wxEVT_LEFT_DOWN, at, true);
    view_->interactor().on_mouse(outline_mouse(down));
    release(at);
  }
  void select_tool(int32_t tool) { resource_table->RES_TOOL->write(static_cast<tool_selection_t>(tool)); }

  headless_session session_;
  wxFrame* frame_ = nullptr;
  outline_canvas* view_ = nullptr;
  // An index into the offered choices, counted from 0; -1 matches none of them.
  int answer_ = -1;
  std::vector<wxString> captions_;
  std::vector<wxString> offered_;
  answering_services* services_ = nullptr;
};

TEST_F(OutlineEditing, AnEraseSweepAcrossTwoFramesReassignsTheirContoursAndLeavingCancels) {
  contour_object* o = resource_table->RES_OBJECT->read();
  for (int f = 0; f < 2; ++f) {
    contour_t c;
    // A vertical line at pixel column 20, from row 4 to row 28. The sweep along row 16 crosses it
    // half way up in both frames.
    c.vertices = {{20, 4}, {20, 28}};
    o[f].add_contour(f, c);
  }
  open();
  select_tool(5);
  inject_depth(1.0f);  // empty space under the pointer
  const vec2_t from = frame_pixel(0, 10, 16), to = frame_pixel(1, 30, 16);
  // Both ends have to lie inside the window, or the sweep would cover positions the pointer could
  // not reach.
  ASSERT_GT(from.x, 0);
  ASSERT_LT(to.x, CW);
  // Leaving the window cancels without a dialog.
  drag(from, to);
  EXPECT_TRUE(view_->interactor().editor().selecting_contours());
  wxMouseEvent leave(wxEVT_LEAVE_WINDOW);
  view_->interactor().on_mouse(outline_mouse(leave));
  EXPECT_FALSE(view_->interactor().editor().selecting_contours());
  EXPECT_TRUE(captions_.empty());
  // Released, the sweep asks; "Re-assign them all to" object 2.
  drag(from, to);
  EXPECT_TRUE(view_->interactor().editor().selecting_contours());
  EXPECT_EQ(view_->scene().contour_selection.size(), 6u);
  // Set before release(), since letting go of the button raises the dialog that reads it.
  answer_ = 3;
  const int raised = resource_table->CONT->counter();
  release(to);
  ASSERT_EQ(captions_.size(), 1u);
  EXPECT_EQ(captions_[0], "Contour group operation");
  EXPECT_EQ(offered_[3], wxString::Format("Re-assign them all to %s", o[2].name));
  // The contours change object but keep their frames and vertices: object 2 now has one in frame 0
  // and one in frame 1, still ending at row 28.
  EXPECT_TRUE(o[0].empty());
  EXPECT_TRUE(o[1].empty());
  ASSERT_NE(o[2].find_frame(0), nullptr);
  ASSERT_NE(o[2].find_frame(1), nullptr);
  EXPECT_EQ(o[2].find_frame(1)->contours[0].vertices[1].y, 28);
  EXPECT_GT(resource_table->CONT->counter(), raised);
}

TEST_F(OutlineEditing, AnObjectSweepHandsItsSurfacesOverAndCurvesAreDrawnOnASurface) {
  resource_table_t& t = *resource_table;
  // The spheres span x = 0.5 to 1.5 and 4.7 to 5.7, so a sweep starting at x = 3.0 begins clear of
  // both.
  t.RES_SURFACE[3]->write(uv_sphere(3, {1.0, 0.8, 0.0}, 0.5));
  t.RES_SURFACE[4]->write(uv_sphere(4, {5.2, 0.8, 0.0}, 0.5));
  open();
  select_tool(5);
  inject_depth(0.05f);  // in front of everything: the pointer line meets what is behind
  // From empty space between them over both spheres.
  const vec2_t a = window({1.0, 0.8, 0.0}), b = window({5.2, 0.8, 0.0});
  drag(window({3.0, 0.8, 0.0}), a);
  EXPECT_TRUE(view_->interactor().editor().selecting_objects());
  // Sends a second button press at a without a release between, and the sweep is expected to carry
  // on and keep the first sphere.
  drag(a, b);
  release(b);
  // One request names both objects. The clicks below still expect to hit object 3, so the
  // answering service has to record the request without removing the surface.
  ASSERT_EQ(services_->deleted.size(), 1u);
  EXPECT_EQ(services_->deleted[0], std::vector<int32_t>({3, 4}));
  EXPECT_FALSE(view_->interactor().editor().selecting_objects());

  // Three clicks on the first sphere and one back at the first point: "Curve 0".
  select_tool(3);
  t.RES_MOUSE_SENSITIVITY->write(1);  // curve tolerance 0.1 cm at zoom 1
  curve_set& curves = *t.RES_CURVE->read();
  // Starts from an empty set, so that the new curve is the only one and is numbered 0.
  curves.curves.clear();
  const double r = 0.25;
  // At half the sphere's radius the clicks fall well inside its outline. The first three are over
  // 0.4 cm apart, while the fourth is 2 x 0.25 x sin(0.025) = 0.0125 cm from the first, within the
  // 0.1 cm tolerance, so it closes the curve and adds no fourth point.
  for (double ang : {0.0, 2.0, 4.0, 0.05}) click(window({1.0 + r * std::cos(ang), 0.8 + r * std::sin(ang), 0.0}));
  ASSERT_EQ(curves.size(), 1u);
  EXPECT_EQ(curves[0].name, "Curve 0");
  EXPECT_TRUE(curves[0].closed);
  EXPECT_EQ(curves[0].object, 3);
  EXPECT_EQ(curves[0].points.size(), 3u);
  paint();
  EXPECT_TRUE(view_->scene().drawn.curves);
}

}  // namespace gui_outline_edit
