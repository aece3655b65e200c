// The fitted shape model moved by hand in the main window's 3D view, on the
// Fit shape model page: a drag with Control and the right button, made of
// real pointer and key events on the test display, shifts the model along
// the screen, and the view shows its surface (object 200) where the new
// registration puts it.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <wx/notebook.h>

#include "app/app_test_main.h"
#include "app/main_frame.h"
#include "data/objects.h"
#include "models/fit_model.h"
#include "registry/app_types.h"
#include "registry/resource_table.h"
#include "render3d/outline_canvas.h"
#include "tasks_gui_support.h"
#include "views/screen_capture.h"
#include "common/resource_access.h"
#include "common/xdotool.h"

namespace gui_fit_model_drag {

// Puts a resource back as it was at the end of the scope.
template <typename R>
struct kept {
  R* res;
  std::decay_t<decltype(std::declval<R&>().read())> value;
  explicit kept(R* r) : res(r), value(r->read()) {}
  ~kept() { res->write(value); }
};

// Runs a clean-up at the end of the scope, however the test leaves it.
template <typename F>
struct at_exit {
  F run;
  ~at_exit() { run(); }
};
template <typename F>
at_exit<F> make_at_exit(F f) {
  return at_exit<F>{f};
}

// A box of the given corners in millimetres, its triangles facing out.
void make_box(fit_mesh_t& mesh, const vec3_t& lo, const vec3_t& hi) {
  mesh.points.clear();
  for (int i = 0; i < 8; ++i)
    mesh.points.push_back({i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z});
  mesh.loaded_points = mesh.points;
  mesh.triangles = {{0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6}, {0, 1, 5}, {0, 5, 4},
                    {2, 6, 7}, {2, 7, 3}, {0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}};
  mesh.point_count = 8;
  mesh.triangle_count = 12;
}

// The pointer events the view has had: where the pointer last moved, and
// how many presses of the right button.
struct pointer_log {
  explicit pointer_log(wxWindow* w) : window(w) {
    window->Bind(wxEVT_MOTION, &pointer_log::on_motion, this);
    window->Bind(wxEVT_RIGHT_DOWN, &pointer_log::on_press, this);
  }
  ~pointer_log() {
    window->Unbind(wxEVT_MOTION, &pointer_log::on_motion, this);
    window->Unbind(wxEVT_RIGHT_DOWN, &pointer_log::on_press, this);
  }
  void on_motion(wxMouseEvent& e) {
    last = e.GetPosition();
    e.Skip();
  }
  void on_press(wxMouseEvent& e) {
    ++presses;
    e.Skip();
  }
  wxWindow* window;
  wxPoint last{-1, -1};
  int presses = 0;
};

struct box_2d {
  int left = 0, top = 0, right = -1, bottom = -1;
  bool empty() const { return right < left; }
};

// The window pixels of the model's colour (green well above red and blue).
box_2d green_box(const std::vector<uint8_t>& s, int w, int h) {
  box_2d b{w, h, -1, -1};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = &s[(static_cast<size_t>(y) * w + x) * 3];
      if (p[1] - std::max(p[0], p[2]) <= 40) continue;
      b.left = std::min(b.left, x), b.right = std::max(b.right, x);
      b.top = std::min(b.top, y), b.bottom = std::max(b.bottom, y);
    }
  return b;
}

// Where the registered vertices fall in the window: each model point taken
// through the registration (column-major, millimetres) to centimetres, then
// through the view's camera, worked out here term by term. The silhouette of
// a convex mesh spans the bounding box of its projected vertices.
std::array<double, 4> projected_box(const std::vector<vec3_t>& points, const matrix4_t& g, const matrix4_t& mvp,
                                    int w, int h) {
  std::array<double, 4> b{1e9, 1e9, -1e9, -1e9};  // left, top, right, bottom
  for (const vec3_t& p : points) {
    const double in[4] = {p.x, p.y, p.z, 1.0};
    double world[4] = {0, 0, 0, 1.0};
    for (int r = 0; r < 3; ++r) {
      double v = 0;
      for (int c = 0; c < 4; ++c) v += g[c * 4 + r] * in[c];
      world[r] = v / 10.0;
    }
    double clip[4];
    for (int r = 0; r < 4; ++r) {
      double v = 0;
      for (int c = 0; c < 4; ++c) v += mvp[c * 4 + r] * world[c];
      clip[r] = v;
    }
    const double col = (clip[0] / clip[3] + 1.0) / 2.0 * w;
    const double row = (1.0 - clip[1] / clip[3]) / 2.0 * h;
    b[0] = std::min(b[0], col), b[1] = std::min(b[1], row);
    b[2] = std::max(b[2], col), b[3] = std::max(b[3], row);
  }
  return b;
}

TEST(FitModelDrag, AControlRightDragOnTheScreenShiftsTheModelWhereTheViewShowsIt) {
  ASSERT_TRUE(xdotool("version")) << "xdotool is needed (scripts/deps.sh installs it)";
  ASSERT_TRUE(open_task_recording());
  resource_table_t& t = rt();
  MainFrame* f = main_frame;
  outline_canvas* view = f->outline_view;
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(wait_until([&] { return view->IsShownOnScreen(); }));

  // Only the model in the view, orthographic, in the default orientation
  // (right along x, up along y) on a plain background.
  kept<bool_res_t> see_draw(t.RES_SEE_DRAW), see_ssm(t.RES_SEE_SSM), cog(t.RES_DISPLAY_COG),
      plain(t.RES_BACKGROUND_CONST);
  kept<long_res_t> outlines(t.RES_SEE_OUTLINES), angle(t.RES_OUTLINE_VIEW_ANGLE);
  kept<double_res_t> zx(t.RES_OUTLINE_VIEWZ_X), zy(t.RES_OUTLINE_VIEWZ_Y), zz(t.RES_OUTLINE_VIEWZ_Z),
      xx(t.RES_OUTLINE_VIEWX_X), xy(t.RES_OUTLINE_VIEWX_Y), xz(t.RES_OUTLINE_VIEWX_Z), zoom(t.RES_OUTLINE_ZOOM);
  // A zoom of its own: windows made by other tests share the setting.
  t.RES_OUTLINE_ZOOM->write(8.0);
  t.RES_SEE_DRAW->write(false);
  t.RES_SEE_SSM->write(true);
  t.RES_DISPLAY_COG->write(false);
  t.RES_BACKGROUND_CONST->write(true);
  t.RES_SEE_OUTLINES->write(0);
  t.RES_OUTLINE_VIEW_ANGLE->write(0);
  t.RES_OUTLINE_VIEWZ_X->write(0.0), t.RES_OUTLINE_VIEWZ_Y->write(0.0), t.RES_OUTLINE_VIEWZ_Z->write(1.0);
  t.RES_OUTLINE_VIEWX_X->write(1.0), t.RES_OUTLINE_VIEWX_Y->write(0.0), t.RES_OUTLINE_VIEWX_Z->write(0.0);
  kept<gen_res_t<tool_selection_t>> tool(t.RES_TOOL);
  t.RES_TOOL->write(TOOL_DRAG);
  const int task = f->task_notebook->GetSelection();
  for (size_t k = 0; k < f->task_notebook->GetPageCount(); ++k)
    if (f->task_notebook->GetPageText(k) == "Fit shape model") f->task_notebook->SetSelection(k);
  pump_events(5);
  ASSERT_EQ(t.RES_CURRENT_TASK_PAGE->read(), 1);

  // A box of 3 x 2 x 2 mm in the middle of the recording (8 x 6 x 9 mm), green.
  fit_model& m = *t.RES_FIT_MODEL->read();
  make_box(m.model, {2.5, 2.0, 3.5}, {5.5, 4.0, 5.5});
  fit_model::compute_normals(m.model);
  fit_model::compute_bounds(m.model);
  matrix4_identity(m.registration);
  m.rebuild_model_surface();
  contour_object& shown = t.RES_OBJECT->read()[200];
  const rgba_colour_t colour = shown.colour;
  const double opacity = shown.opacity;
  const auto restore = make_at_exit([&] {
    m.clear();
    shown.colour = colour;
    shown.opacity = opacity;
    t.OBJECT->write();
    f->task_notebook->SetSelection(task);
    pump_events(5);
  });
  shown.colour = rgba_colour_t(0, 220, 0, 255);
  shown.opacity = 1.0;
  t.OBJECT->write();

  const wxSize size = view->GetClientSize();
  auto grab = [&] {
    const int before = view->scene().paints;
    view->Refresh(false);
    EXPECT_TRUE(wait_until([&] { return view->scene().paints > before; }));
    sync_with_display_server();
    std::vector<uint8_t> s, last;
    wait_until([&] {
      last = s;
      s = screenshot(view->ClientToScreen(wxPoint(0, 0)), size.x, size.y);
      return !s.empty() && s == last;
    });
    return s;
  };
  // The model's pixels span where its registered vertices project.
  auto silhouette_at_projection = [&](const char* when) -> box_2d {
    const std::vector<uint8_t> s = grab();
    if (s.size() != size_t(size.x) * size.y * 3) {
      ADD_FAILURE() << when << ": the view could not be read";
      return {};
    }
    const box_2d seen = green_box(s, size.x, size.y);
    const std::array<double, 4> want = projected_box(m.model.points, m.registration, view->camera().mvp,
                                                     size.x, size.y);
    EXPECT_FALSE(seen.empty()) << when;
    EXPECT_NEAR(seen.left, want[0], 2.0) << when;
    EXPECT_NEAR(seen.top, want[1], 2.0) << when;
    EXPECT_NEAR(seen.right + 1, want[2], 2.0) << when;
    EXPECT_NEAR(seen.bottom + 1, want[3], 2.0) << when;
    return seen;
  };
  const box_2d before = silhouette_at_projection("before the drag");
  ASSERT_GT(before.right - before.left, 10);

  // The drag: Control and the right button held from the box's middle, the
  // pointer moved in steps of (DX, DY) / 8 pixels. Each step moves the model
  // along the screen by 10 x RES_XSCALE / zoom millimetres per pixel: right
  // along x, up along y. Every step is awaited before the next, as a hand
  // moves: the pointer over the view first, then the press, then the steps.
  constexpr int DX = 24, DY = -16, STEPS = 8;
  const wxPoint start((before.left + before.right) / 2, (before.top + before.bottom) / 2);
  const wxPoint origin = view->ClientToScreen(wxPoint(0, 0));
  const auto at = [&](int i) {
    return std::to_string(origin.x + start.x + DX * i / STEPS) + " " + std::to_string(origin.y + start.y + DY * i / STEPS);
  };
  const double k = 10.0 * t.RES_XSCALE->read() / t.RES_OUTLINE_ZOOM->read();
  const matrix4_t g0 = m.registration;
  pointer_log pointer(view);
  ASSERT_TRUE(xdotool("mousemove " + at(0)));
  ASSERT_TRUE(wait_until([&] { return pointer.last == start; })) << pointer.last.x << "," << pointer.last.y;
  ASSERT_TRUE(xdotool("keydown ctrl mousedown 3"));
  const auto release = make_at_exit([] { xdotool("mouseup 3 keyup ctrl"); });  // also when a step fails
  ASSERT_TRUE(wait_until([&] { return pointer.presses == 1; }));
  for (int i = 1; i <= STEPS; ++i) {
    ASSERT_TRUE(xdotool("mousemove " + at(i)));
    const double want_x = g0[12] + k * (DX * i / STEPS), want_y = g0[13] - k * (DY * i / STEPS);
    ASSERT_TRUE(wait_until([&] {
      return std::fabs(m.registration[12] - want_x) < 1e-9 && std::fabs(m.registration[13] - want_y) < 1e-9;
    })) << "step " << i << ": " << m.registration[12] << " " << m.registration[13] << " want " << want_x << " "
        << want_y;
  }
  ASSERT_TRUE(xdotool("mouseup 3 keyup ctrl"));
  EXPECT_NEAR(m.registration[14], g0[14], 1e-9);
  for (int i : {0, 1, 2, 4, 5, 6, 8, 9, 10}) EXPECT_NEAR(m.registration[i], g0[i], 1e-12) << "a shift only";

  const box_2d after = silhouette_at_projection("after the drag");
  // And so it followed the pointer.
  EXPECT_NEAR(after.left - before.left, DX, 2.0);
  EXPECT_NEAR(after.top - before.top, DY, 2.0);
}

}  // namespace gui_fit_model_drag
