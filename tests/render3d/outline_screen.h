// The set-up the 3D view's on-screen tests share: a view of a given client
// size in its own frame on the test display, with the shaders of runtime/,
// the clear colour #204060 alone as background, an orthographic view and no
// centroid markers; what the screen shows after a paint; and the window
// pixel of a world point.
#pragma once

#include <gtest/gtest.h>

#include <GL/glew.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include <wx/app.h>
#include <wx/frame.h>

#include "common/wx_events.h"
#include "registry/res_values.h"
#include "registry/resource_table.h"
#include "render3d/outline_canvas.h"
#include "tools/headless_session.h"
#include "views/gl_view_support.h"
#include "views/globcmap.h"
#include "views/screen_capture.h"

// The background the views of these tests show: "#204060".
inline constexpr uint8_t kScreenBackground[3] = {0x20, 0x40, 0x60};

class outline_screen_test : public ::testing::Test {
 protected:
  // depth_bits: 16, or 24 for the volume passes' depth copies.
  outline_screen_test(int width, int height, int depth_bits = 16)
      : width_(width), height_(height), depth_bits_(depth_bits) {}

  void SetUp() override {
    static int depth16[] = {WX_GL_RGBA,      WX_GL_DOUBLEBUFFER, WX_GL_DEPTH_SIZE, 16,
                            WX_GL_MIN_ALPHA, 8,                  WX_GL_MIN_RED,    8,
                            WX_GL_MIN_GREEN, 8,                  WX_GL_MIN_BLUE,   8,
                            0};
    static int depth24[] = {WX_GL_RGBA,      WX_GL_DOUBLEBUFFER, WX_GL_DEPTH_SIZE, 24,
                            WX_GL_MIN_ALPHA, 8,                  WX_GL_MIN_RED,    8,
                            WX_GL_MIN_GREEN, 8,                  WX_GL_MIN_BLUE,   8,
                            0};
    gl_attributes = depth_bits_ == 24 ? depth24 : depth16;
    colour_map = new globcmap_t;
    resource_table_t& t = *resource_table;
    t.RES_EXEC_DIR->write(NV_RUNTIME_DIR);
    t.RES_BACKGROUND->write("#204060");
    // The clear colour alone, without the lit background.
    t.RES_BACKGROUND_CONST->write(true);
    t.RES_DISPLAY_COG->write(false);
    t.RES_OUTLINE_VIEW_ANGLE->write(0);
    outline_canvas::texture_messages() = outline_texture_messages();
  }

  void TearDown() override {
    if (frame_) {
      frame_->Destroy();
      wait_until([] { return !wxTheApp->Pending(); });
      wxTheApp->ProcessIdle();  // the frame is deleted at idle time
    }
    delete colour_map;
    colour_map = nullptr;
  }

  void open(long style = wxHSCROLL | wxVSCROLL | wxWANTS_CHARS) {
    frame_ = new wxFrame(nullptr, wxID_ANY, "outline", wxDefaultPosition, wxDefaultSize);
    view_ = new outline_canvas(frame_, wxID_ANY, wxDefaultPosition, wxDefaultSize, style, "outline_canvas");
    frame_->SetClientSize(width_, height_);
    frame_->Show();
    ASSERT_TRUE(wait_until([&] { return view_->GetClientSize() == wxSize(width_, height_) && view_->scene().paints > 1; }));
  }

  // One more paint, waited for.
  void paint() {
    const int before = view_->scene().paints;
    view_->Refresh(false);
    EXPECT_TRUE(wait_until([&] { return view_->scene().paints > before; }));
  }

  // Paints again and waits until the screen shows it: the server shows the
  // swapped buffer a little later, so two equal reads.
  std::vector<uint8_t> screen() {
    paint();
    std::vector<uint8_t> s, last;
    wait_until([&] {
      last = s;
      s = screenshot(view_->ClientToScreen(wxPoint(0, 0)), width_, height_);
      return !s.empty() && s == last;
    });
    return s;
  }

  // Window pixel (column, row from the top) of a world point.
  bool project(const vec3_t& p, double& col, double& row) const {
    vec3_t n;
    matrix4_transform_point(n, view_->camera().mvp, p);
    col = (n.x + 1.0) / 2.0 * width_ - 0.5;
    row = height_ - ((n.y + 1.0) / 2.0 * height_) - 0.5;
    return std::isfinite(col) && std::isfinite(row);
  }

  // The window position (x, y; y downwards) of a world point by the view's camera.
  vec2_t window_of(const vec3_t& p) const {
    const vec3_t w = view_->camera().project(p);
    return {w.x, w.y};
  }

  // The colour of window pixel (column, row); -1s outside the view.
  std::array<int, 3> colour_at(const std::vector<uint8_t>& s, int col, int row) const {
    if (col < 0 || row < 0 || col >= width_ || row >= height_ || s.empty()) return {-1, -1, -1};
    const uint8_t* p = &s[(static_cast<size_t>(row) * width_ + col) * 3];
    return {p[0], p[1], p[2]};
  }

  headless_session session_;
  wxFrame* frame_ = nullptr;
  outline_canvas* view_ = nullptr;
  const int width_, height_, depth_bits_;
};
