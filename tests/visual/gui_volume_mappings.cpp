// The colour mappings of volume rendering on phantoms written with nibabel
// and pydicom: the light a ray lets through, measured on screen.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <wx/choice.h>

#include "data/data_reset.h"
#include "data/dynabuf.h"
#include "data/file_menu.h"
#include "medical/dicom_utility.h"
#include "registry/resource_table.h"
#include "render3d/outline_canvas.h"
#include "render3d/volume_texture.h"
#include "views/centre_panels.h"
#include "views/shader.h"
#include "views/screen_capture.h"
#include "visual/visual_notebook_rules.h"
#include "visual/visual_pages.h"
#include "visual/visual_window_support.h"
#include "visual/volume_page.h"
#include "common/resource_access.h"

extern std::string g_pages_root;

namespace gui_volume_mappings {

// A point of a frame (pixel column x, row y) where a ray along z crosses the
// data, with the value found there.
struct column {
  int hu = 0;
  double x = 0.0, y = 0.0;
};

// Image data opened as File > Open does, after start-up, and the Volume page
// looking at them along z. The light a ray lets through is measured on
// screen as the difference between renderings over a white and over a black
// background, so it needs neither the colours nor the shading of the mapping.
class VolumeOnScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    view_ = main_frame->outline_view;
    view_->Refresh(false);
    ASSERT_TRUE(wait_until([&] { return view_->scene().paints > 0; }));
    if (!view_->shader_set().available(shader::kVolumeMask)) GTEST_SKIP() << "volume rendering needs the shader programs";
  }
  void TearDown() override {
    for (base_res_t* r : std::initializer_list<base_res_t*>{rt().RES_BACKGROUND, rt().RES_BACKGROUND_CONST,
                                                            rt().RES_RADIANT_SHADOWS})
      r->reset_to_default();
    // The phantom was opened as image data: later tests start from no data set.
    drop_data();
  }

  // No data set, as at start-up: the rows are the start-up mapping's, and
  // the pages see no frames to render.
  void drop_data() {
    choose(VISUAL_PAGE_BLANK);
    reset_data_resources();
    clear_data();
    rt().RES_POS_REC->write(false);
    rt().RES_BUF_FRAMES->write(0);
    base_res_t::make_pending_writes_happen();
  }

  void open_and_show(const std::string& path) {
    ASSERT_TRUE(open_image_data(wxString::FromUTF8(path)));
    base_res_t::make_pending_writes_happen();
    choose(VISUAL_PAGE_VOLUME);
    double front[3] = {0, 0, 1}, right[3] = {1, 0, 0};
    ASSERT_TRUE(view_->interactor().set_orientation(front, right));
  }

  // The screen after a paint: two equal reads, since the server shows the
  // swapped buffer a little later.
  std::vector<uint8_t> screen() {
    const int before = view_->scene().paints;
    view_->Refresh(false);
    EXPECT_TRUE(wait_until([&] { return view_->scene().paints > before; }));
    const wxSize size = view_->GetClientSize();
    std::vector<uint8_t> s, last;
    wait_until([&] {
      last = s;
      s = screenshot(view_->ClientToScreen(wxPoint(0, 0)), size.x, size.y);
      return !s.empty() && s == last;
    });
    return s;
  }

  // Window pixel of a column's middle, through the volume's own placement
  // of texture space in the world.
  bool project(const column& c, int& col, int& row) const {
    const volume_geometry& g = view_->scene().volume.geometry;
    const vec3_t world = volume_texture_to_world(g, {c.x / g.w, c.y / g.h, 0.5});
    vec3_t n;
    matrix4_transform_point(n, view_->camera().mvp, world);
    const wxSize size = view_->GetClientSize();
    col = int(std::lround((n.x + 1.0) / 2.0 * size.x - 0.5));
    row = int(std::lround(size.y - (n.y + 1.0) / 2.0 * size.y - 0.5));
    return col >= 1 && row >= 1 && col + 1 < size.x && row + 1 < size.y;
  }

  // The part of the light that each column lets through: the white
  // background's share of the pixels over it, 3 x 3 pixels and three
  // channels averaged.
  std::vector<double> transmittance(const std::vector<column>& columns) {
    rt().RES_BACKGROUND_CONST->write(true);
    rt().RES_RADIANT_SHADOWS->write(false);  // shadows would darken the background too
    rt().RES_BACKGROUND->write("#000000");
    const std::vector<uint8_t> black = screen();
    rt().RES_BACKGROUND->write("#FFFFFF");
    const std::vector<uint8_t> white = screen();
    EXPECT_EQ(view_->scene().volume_passes.error, 0u);
    const int width = view_->GetClientSize().x;
    std::vector<double> out;
    for (const column& c : columns) {
      int col = 0, row = 0;
      EXPECT_TRUE(project(c, col, row)) << c.hu;
      double sum = 0.0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
          for (int k = 0; k < 3; ++k) {
            const size_t i = (size_t(row + dy) * width + col + dx) * 3 + k;
            sum += i < white.size() ? (double(white[i]) - double(black[i])) / 255.0 : -1.0;
          }
      out.push_back(sum / 27.0);
    }
    return out;
  }

  outline_canvas* view_ = nullptr;
};

// Columns of lung, fat, soft tissue, contrast and bone in air, 10 mm deep
// along the view (make_ct_columns_phantom.py, written with nibabel).
class CtColumns : public VolumeOnScreen {
 protected:
  void SetUp() override {
    const std::string cmd = "/usr/bin/python3 " NV_VISUAL_TESTS "/make_ct_columns_phantom.py " + nii + " >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    VolumeOnScreen::SetUp();
    if (IsSkipped()) return;
    open_and_show(nii);
    ASSERT_EQ(rt().RES_DICOM_UNITS->read(), "HU");
    find_columns();
    ASSERT_EQ(columns_.size(), 5u);
  }

  // The runs of one value other than air along the middle row of the
  // middle frame, from the raw values and the data's calibration.
  void find_columns() {
    const int32_t w = rt().RES_BUF_WIDTH->read(), h = rt().RES_BUF_HEIGHT->read();
    const int32_t f = rt().RES_BUF_FRAMES->read();
    ASSERT_GT(f, 2);
    const frame_image_ref& frame = frame_store->images[size_t(f / 2)];
    ASSERT_TRUE(frame && frame->raw);
    const double slope = rt().RES_DICOM_HUM->read(), intercept = rt().RES_DICOM_HUB->read();
    const uint16_t* row = frame->raw + size_t(h / 2) * w;
    auto hu = [&](int32_t x) { return int(std::lround(row[x] * slope + intercept)); };
    for (int32_t x = 0; x < w;) {
      int32_t end = x;
      while (end < w && hu(end) == hu(x)) ++end;
      if (hu(x) != -1000) columns_.push_back({hu(x), (x + end - 1) / 2.0, h / 2.0});
      x = end;
    }
  }

  std::vector<double> transmittance() { return VolumeOnScreen::transmittance(columns_); }

  bool has(const std::vector<int>& values, int hu) const {
    for (int v : values)
      if (v == hu) return true;
    return false;
  }

  const std::string nii = g_pages_root + "/data/ct_columns.nii";
  std::vector<column> columns_;
};

// Each CT mapping chosen in the list shows the tissues it is for (less than
// 5 % of the light through 10 mm) and keeps the others clear (more than 95 %).
TEST_F(CtColumns, EachCtMappingShowsItsTissuesAndKeepsTheOthersClear) {
  struct mapping_case {
    const char* name;
    std::vector<int> shown, clear;
  };
  const mapping_case cases[] = {
      {"bone", {1400}, {-700, -100, 40}},
      {"ct_angio", {400, 1400}, {-700, -100, 40}},
      {"ct_soft_tissue", {40, 400, 1400}, {-700, -100}},
      {"skin", {-100, 40, 400, 1400}, {-700}},
  };
  volume_page* page = with_controls(main_frame->visuals->volume());
  for (const mapping_case& m : cases) {
    SCOPED_TRACE(m.name);
    const int entry = page->mapping->FindString(m.name);
    ASSERT_GT(entry, 0);
    choose_item(page->mapping, entry);
    EXPECT_EQ(page->mapping->GetStringSelection(), m.name);
    const std::vector<double> through = transmittance();
    for (size_t k = 0; k < columns_.size(); ++k) {
      const int hu = columns_[k].hu;
      if (has(m.shown, hu)) {
        EXPECT_LT(through[k], 0.05) << hu << " HU";
      }
      if (has(m.clear, hu)) {
        EXPECT_GT(through[k], 0.95) << hu << " HU";
      }
    }
  }
  page->reset_volume_properties(-1);
  rt().VOLUME->write();
}

// A step of the opacity placed on the histogram's axis at a value: the
// columns above that value stop the light and those below it let it all
// through, so the histogram, the rows and the volume texture agree on
// which data value each row stands for.
TEST_F(CtColumns, AStepPlacedOnTheHistogramsAxisActsAtThatValue) {
  // The data opened again (closed first, as every open of a second data set
  // is) after a mapping's window was applied to them: the texture must
  // follow the window the new data bring, not the last one.
  volume_page* page = with_controls(main_frame->visuals->volume());
  choose_item(page->mapping, page->mapping->FindString("grey_ramp"));
  screen();
  drop_data();
  open_and_show(nii);
  const bool raw16 = rt().RES_BUF_DICOM->read() && !dicom_utility::loaded().data_8bit;
  ASSERT_TRUE(raw16);
  const volume_histogram histogram = compute_volume_histogram(raw16, dicom_utility::loaded().padding_value);
  for (const double at : {220.0, 900.0, -400.0}) {
    SCOPED_TRACE(at);
    // The row value whose handle the axis shows nearest the value.
    volume_object* rows = rt().RES_VOLUME->read();
    for (int i = 0; i < NUM_VOLUME_ROWS; ++i) rows[i] = volume_object();
    int best = -1;
    double best_distance = 1e9;
    for (int v = 0; v < 255; ++v) {
      rows[0].enabled = 1;
      rows[0].data_value = v;
      const volume_panel_layout l = layout_volume_panel(histogram, 12, 600, 200, raw16);
      ASSERT_TRUE(l.ok);
      const double value = l.lo + (l.handles[2].x - l.x0) / l.gw * (l.hi - l.lo);
      if (std::fabs(value - at) < best_distance) best_distance = std::fabs(value - at), best = v;
    }
    rows[0] = volume_object();
    rows[0].enabled = rows[1].enabled = 1;
    rows[0].colour = rows[1].colour = rgba_colour_t(255, 255, 255);
    rows[0].data_value = best;
    rows[1].data_value = best + 1;
    rows[1].opacity = 255;
    rt().VOLUME->write();
    const std::vector<double> through = transmittance();
    for (size_t k = 0; k < columns_.size(); ++k) {
      if (columns_[k].hu > at) {
        EXPECT_LT(through[k], 0.05) << columns_[k].hu << " HU";
      } else {
        EXPECT_GT(through[k], 0.95) << columns_[k].hu << " HU";
      }
    }
  }
  with_controls(main_frame->visuals->volume())->reset_volume_properties(-1);
  rt().VOLUME->write();
}

// What a new user sees first on the Volume page: data opened after start-up,
// with the start-up mapping in force and the volume settings at their
// defaults. Each ray's expected share of light follows from the rows and the
// phantom's geometry: a display level's opacity a, linear between the
// enabled rows, turns into (1 - a^p)^q per pixel's length along the ray, with
// p = 2 at the default translucency and q = (W + H) / 1024 for an unreduced
// texture of W x H.
class StartUpMapping : public VolumeOnScreen {
 protected:
  void SetUp() override {
    VolumeOnScreen::SetUp();
    if (IsSkipped()) return;
    for (base_res_t* r : std::initializer_list<base_res_t*>{rt().RES_VOLUME_TRANSLUCENCY, rt().RES_VOLUME_CLARITY,
                                                            rt().RES_VOLUME_QUALITY})
      r->reset_to_default();
    start_without_data();
  }

  void start_without_data() {
    drop_data();
    const volume_page* page = with_controls(main_frame->visuals->volume());
    ASSERT_EQ(page->mapping->GetStringSelection(), page->mapping->GetString(4));
  }

  void make(const char* kind, const std::string& out) {
    const std::string cmd = "/usr/bin/python3 " NV_VISUAL_TESTS "/make_start_mapping_phantoms.py " +
                            std::string(kind) + " " + out;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }

  // The display level of a value through the window (centre, width).
  static double level(double value, double centre, double width) {
    return std::clamp(std::floor((value - centre) * 256.0 / width + 127.0 + 0.5), 1.0, 255.0);
  }

  // The rows' opacity (0..1) of a display level.
  static double row_opacity(double level) {
    std::vector<std::pair<double, double>> points;
    const volume_object* rows = rt().RES_VOLUME->read();
    for (int k = 0; k < NUM_VOLUME_ROWS; ++k)
      if (rows[k].enabled) points.emplace_back(rows[k].data_value, rows[k].opacity / 255.0);
    std::sort(points.begin(), points.end());
    if (points.empty()) return level / 255.0;
    if (level <= points.front().first) return points.front().second;
    for (size_t k = 1; k < points.size(); ++k)
      if (level <= points[k].first) {
        const auto& [x0, y0] = points[k - 1];
        const auto& [x1, y1] = points[k];
        return y0 + (y1 - y0) * (level - x0) / (x1 - x0);
      }
    return points.back().second;
  }

  // The share of the light that `mm` at a display level let through, on
  // data of `pixel_mm` pixels.
  double through(double level, double mm, double pixel_mm) const {
    const volume_texture_state& v = view_->scene().volume;
    EXPECT_EQ(v.reduction.m, 1);
    EXPECT_EQ(v.reduction.n, 1);
    const double q = (v.geometry.w + v.geometry.h) / 1024.0, a = row_opacity(level);
    return std::pow(1.0 - a * a, q * mm / pixel_mm);
  }
};

// A CT keeps its own display window and, at the defaults, its 10 mm bone
// plate stands out (less than 30 % of the light through it) over soft tissue
// and fat that stay clear (more than 90 % through the 150 mm of either).
// make_start_mapping_phantoms.py: 1 mm pixels, slices 2.5 mm apart; along z
// the texture blends neighbouring slices, so a ray through the plate holds
// 7.5 to 12.5 mm of bone or a blend towards it and 135 to 140 mm of soft
// tissue, a ray beside it 147.5 to 152.5 mm of one tissue.
TEST_F(StartUpMapping, ACtShowsItsBoneOverClearSoftTissueAndFat) {
  const std::string dir = g_pages_root + "/data/start_mapping";
  std::filesystem::create_directories(dir);
  make("ct", dir);
  struct window_case {
    const char* data;
    double centre, width;
  };
  const window_case cases[] = {
      {"ct_body.nii", 1000, 4000},   // no window in the file: -1000..3000 HU
      {"ct_body_dicom", 1000, 2000}, // a DICOM series without one: 0..2000 HU
  };
  for (const window_case& c : cases) {
    SCOPED_TRACE(c.data);
    start_without_data();
    open_and_show(dir + "/" + c.data);
    ASSERT_EQ(frame_store->images.size(), 64u);
    EXPECT_EQ(rt().RES_DICOM_UNITS->read(), "HU");
    EXPECT_DOUBLE_EQ(rt().RES_DICOM_WIN_CENTRE->read(), c.centre);
    EXPECT_DOUBLE_EQ(rt().RES_DICOM_WIN_WIDTH->read(), c.width);
    const std::vector<double> got = transmittance({{1400, 127.5, 127.5}, {40, 127.5, 60.0}, {-100, 127.5, 42.5}});
    auto t = [&](int hu, double mm) { return through(level(hu, c.centre, c.width), mm, 1.0); };
    EXPECT_LT(got[0], 0.30) << "bone";
    EXPECT_GT(got[0], t(1400, 12.5) * t(40, 140.0) - 0.03) << "bone";
    EXPECT_LT(got[0], t(1400, 7.5) * t(40, 135.0) + 0.03) << "bone";
    for (size_t k : {1, 2}) {
      const int hu = k == 1 ? 40 : -100;
      EXPECT_GT(got[k], 0.90) << hu << " HU";
      EXPECT_GT(got[k], t(hu, 152.5) - 0.03) << hu << " HU";
    }
  }
}

// 8-bit ultrasound-like data, whose display levels are their values, at the
// defaults: a bright reflector (values from 200) stands out, less than 30 %
// of the light through its 6 mm and at most what 5 mm at level 200 let
// through, while the speckle beside it (Rayleigh, sigma 30 levels) stays
// clear: more than 80 % of the light through its 48 mm.
TEST_F(StartUpMapping, EchoDataShowTheirReflectorOverClearSpeckle) {
  const std::string nii = g_pages_root + "/data/start_mapping_echo.nii";
  make("echo", nii);
  open_and_show(nii);
  const std::vector<double> got = transmittance({{200, 127.5, 127.5}, {0, 127.5, 40.0}, {0, 40.0, 127.5}});
  EXPECT_LT(got[0], 0.30) << "reflector";
  EXPECT_LT(got[0], through(200, 5.0, 1.0) + 0.03) << "reflector";
  EXPECT_GT(got[1], 0.80) << "speckle";
  EXPECT_GT(got[2], 0.80) << "speckle";
}

}  // namespace gui_volume_mappings
