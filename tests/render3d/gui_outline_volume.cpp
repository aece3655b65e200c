// The 3D view's volume texture under Xvfb: the texels read back against the
// frames (decimated, smoothed), the reduction warning once until release,
// expert mode, refused allocations, data too small to render, and the
// transfer-function texture of disabled rows.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <vector>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/utils.h>

#include "common/log_capture.h"
#include "data/dynabuf.h"
#include "data/objects.h"
#include "registry/res_values.h"
#include "registry/resource_table.h"
#include "render3d/outline_canvas.h"
#include "tools/headless_session.h"
#include "views/gl_view_context.h"
#include "views/gl_view_support.h"
#include "views/globcmap.h"
#include "views/shader.h"

namespace {

// Polls rather than blocks, because the paints being waited for are events that run only while the
// application yields. The condition is tested before the deadline, so one that already holds
// returns true at once. After five minutes the result is false.
bool wait_for(const std::function<bool()>& cond) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    wxTheApp->Yield(true);
    wxMilliSleep(2);
  }
  return true;
}

// The value changes with a step along any axis, so a texel taken from the wrong neighbour shows
// up. Sums above 255 wrap: in a 40 x 30 stack, pixel (39, 29) of frame 2 gives 276 and is stored
// as 20.
uint8_t pixel_value(int f, int x, int y) { return static_cast<uint8_t>((3 * x + 5 * y + 7 * f) & 255); }

class VolumeScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    // Static, since gl_attributes keeps the pointer after SetUp returns; the 0 ends the list.
    static int attributes[] = {WX_GL_RGBA, WX_GL_DOUBLEBUFFER, WX_GL_DEPTH_SIZE, 16, 0};
    gl_attributes = attributes;
    colour_map = new globcmap_t;
    resource_table_t& t = *resource_table;
    t.RES_EXEC_DIR->write(NV_RUNTIME_DIR);
    t.RES_XSCALE->write(0.01);
    t.RES_YSCALE->write(0.01);
    t.RES_ZSCALE->write(0.05);
    t.RES_EXPERT_MODE->write(false);
    volume_object* rows = t.RES_VOLUME->read();
    for (int i = 0; i < 10; ++i) rows[i].enabled = 0;
  }
  // Destroy only queues a top-level window for deletion, and idle processing then deletes it. That
  // has to happen before the colour map is freed, so that the view never outlives it.
  void TearDown() override {
    if (frame_) {
      frame_->Destroy();
      wait_for([] { return !wxTheApp->Pending(); });
      wxTheApp->ProcessIdle();
    }
    delete colour_map;
    colour_map = nullptr;
  }

  // F frames of w x h, frame k at z = 0.05 k.
  void load(int F, int32_t w, int32_t h) {
    frame_store->clear();
    for (int f = 0; f < F; ++f) {
      auto* p = new uint8_t[static_cast<size_t>(w) * h];
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p[y * w + x] = pixel_value(f, x, y);
      frame_store->add_image(frame_image_t::create(p, w * h));
      position_t pos;
      pos.z = static_cast<float>(0.05 * f);
      frame_store->positions.push_back(position_holder_t::create(pos));
    }
    resource_table_t& t = *resource_table;
    // Width, height and frame count are written without change procedures, so that nothing reacts
    // to a half-updated set of dimensions.
    t.RES_BUF_WIDTH->write_no_changeprocs(w);
    t.RES_BUF_HEIGHT->write_no_changeprocs(h);
    t.RES_BUF_FRAMES->write_no_changeprocs(F);
    t.RES_POS_REC->write_no_changeprocs(true);
    base_res_t::make_pending_writes_happen();
  }

  void open() {
    frame_ = new wxFrame(nullptr, wxID_ANY, "volume", wxDefaultPosition, wxDefaultSize);
    view_ = new outline_canvas(frame_, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, "outline_canvas");
    frame_->SetClientSize(160, 120);
    frame_->Show();
    ASSERT_TRUE(wait_for([&] { return view_->scene().paints > 1; }));
    ASSERT_TRUE(view_->shader_set().available(shader::kVolumeMask));
  }

  // A paint on the Volume page; first, when `rebuild`, the request for a new
  // volume texture that follows a change of the data's display. Whether the
  // paint drew the volume.
  bool paint_volume(bool rebuild = false) {
    // The page is written only when it differs, so a repeated call adds no page change of its own.
    // Both writes come before the paint, whose outcome is the value returned.
    resource_table_t& t = *resource_table;
    if (t.RES_CURRENT_VISUAL_PAGE->read() != kVolumePage) t.RES_CURRENT_VISUAL_PAGE->write(kVolumePage);
    if (rebuild) t.RES_UPDATE_VOLUME->write();
    paint();
    return view_->scene().drawn.volume;
  }
  // The data closed and a paint, at which the view lets its volume textures
  // go; then the data back.
  void close_data() {
    resource_table->RES_POS_REC->write(false);
    paint();
  }
  void reopen_data() { resource_table->RES_POS_REC->write(true); }
  void paint() {
    // The count is taken before the refresh, so a rise can only mean that a paint ran after this
    // call began.
    const int before = view_->scene().paints;
    view_->Refresh(false);
    EXPECT_TRUE(wait_for([&] { return view_->scene().paints > before; }));
  }

  // Reads back level 0 of the volume texture, x fastest, then y, then slice. The buffer is sized
  // from the current reduction, so a texture must have been built first.
  std::vector<uint8_t> texels(int channels) {
    EXPECT_TRUE(gl_view_context::of(view_)->make_current());
    const volume_texture_state& v = view_->scene().volume;
    std::vector<uint8_t> out(static_cast<size_t>(v.reduction.w) * v.reduction.h * v.reduction.f * channels);
    // With the default alignment of 4, rows of 14 one-byte texels would be padded to 16, and the
    // rows would run past the end of the buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glBindTexture(GL_TEXTURE_3D, v.texture);
    glGetTexImage(GL_TEXTURE_3D, 0, channels == 2 ? GL_RG : GL_RED, GL_UNSIGNED_BYTE, out.data());
    glBindTexture(GL_TEXTURE_3D, 0);
    return out;
  }

  static constexpr int32_t kVolumePage = 3;
  headless_session session_;
  wxFrame* frame_ = nullptr;
  outline_canvas* view_ = nullptr;
};

const char* const kReduced600 =
    "Reduced volume rendering in-plane resolution by x2,\ndue to maximum 3D texture width limit of 512.";

TEST_F(VolumeScreen, ReducedTextureHoldsEverySecondPixelAndWarnsOnceUntilRelease) {
  load(3, 600, 500);
  open();
  // The seam belongs to the view, so it is set after open(), but before the first paint on the
  // Volume page, which builds the texture.
  view_->seams().volume_size_limit = [] { return 512; };
  log_capture log;
  paint_volume();
  // A reference to the live state: the checks further down see each later build and release
  // through it.
  const volume_texture_state& v = view_->scene().volume;
  ASSERT_NE(v.texture, kNoVolumeTexture);
  EXPECT_EQ(v.reduction.m, 2);
  EXPECT_EQ(v.reduction.w, 300);
  EXPECT_EQ(v.reduction.h, 250);
  EXPECT_EQ(v.reduction.f, 3);
  EXPECT_EQ(log.count(wxLOG_Warning), 1);
  EXPECT_TRUE(log.has(wxLOG_Warning, kReduced600));
  const std::vector<uint8_t> tex = texels(1);
  // Mismatches are counted over all 225000 texels, so a failure prints one line. Texel (1, 2) of
  // slice 1 must equal pixel (2, 4) of frame 1, which is 6 + 20 + 7 = 33.
  int bad = 0;
  for (int z = 0; z < 3; ++z)
    for (int y = 0; y < 250; ++y)
      for (int x = 0; x < 300; ++x) bad += tex[(size_t(z) * 250 + y) * 300 + x] != pixel_value(z, 2 * x, 2 * y);
  EXPECT_EQ(bad, 0);

  paint_volume(true);  // a second reduction in the same run
  EXPECT_EQ(v.builds, 2);
  EXPECT_EQ(log.count(wxLOG_Warning), 1);
  close_data();
  EXPECT_EQ(v.texture, kNoVolumeTexture);
  EXPECT_EQ(v.transfer, kNoVolumeTexture);
  reopen_data();
  paint_volume();  // no texture: built again, warned again
  EXPECT_EQ(log.count(wxLOG_Warning), 2);

  // Expert mode hides the warning but not the out-of-memory error.
  resource_table->RES_EXPERT_MODE->write(true);
  // Letting the texture go makes a warning due again, so a count that stays at 2 is the work of
  // expert mode and not of the once-only rule.
  close_data();
  reopen_data();
  paint_volume(true);
  EXPECT_EQ(log.count(wxLOG_Warning), 2);
  // Every size is refused, so no reduction can succeed and the build has to end in the error.
  view_->seams().volume_refusal = [](int32_t, int32_t, int32_t) { return true; };
  close_data();
  reopen_data();
  EXPECT_FALSE(paint_volume(true));
  EXPECT_EQ(v.texture, kNoVolumeTexture);
  EXPECT_EQ(log.count(wxLOG_Error), 1);
  // 1285 is GL_OUT_OF_MEMORY, 0x0505, in decimal.
  EXPECT_TRUE(log.has(wxLOG_Error, "Not enough graphics memory for data for volume rendering (error 1285)."));
}

TEST_F(VolumeScreen, RefusedAllocationsReduceTheFinerAxisAndSayWhy) {
  load(4, 40, 30);  // pixels 0.01 cm, frames 0.05 cm apart: pixels go first
  open();
  int refusals = 0;
  // The first two requests are refused and the third is granted, which takes the in-plane step
  // from 1 through 2 to 3. At 3 the pixels are 0.03 cm apart, still finer than the frames, so n
  // stays 1.
  view_->seams().volume_refusal = [&](int32_t, int32_t, int32_t) { return ++refusals <= 2; };
  log_capture log;
  paint_volume();
  const volume_texture_state& v = view_->scene().volume;
  ASSERT_NE(v.texture, kNoVolumeTexture);
  EXPECT_EQ(v.reduction.m, 3);
  EXPECT_EQ(v.reduction.n, 1);
  // Columns 0, 3, ... 39 are kept: 40 / 3 rounded up.
  EXPECT_EQ(v.reduction.w, 14);
  EXPECT_TRUE(log.has(wxLOG_Warning,
                      "Reduced volume rendering in-plane resolution by x3,\ndue to overall graphics memory limit."));
  const std::vector<uint8_t> tex = texels(1);
  // Slices are 14 x 10 texels. Texel (5, 4) comes from pixel (15, 12), whose value in frame 2 is
  // 45 + 60 + 14 = 119.
  EXPECT_EQ(tex[(size_t(2) * 10 + 4) * 14 + 5], pixel_value(2, 15, 12));
}

// Frames of 8 x 8 against a limit of 4: every second pixel of every second
// frame, the frames smoothed.
TEST_F(VolumeScreen, SevenFramesGiveFourSmoothedSlices) {
  load(7, 8, 8);
  open();
  view_->seams().volume_size_limit = [] { return 4; };
  log_capture log;
  paint_volume();
  EXPECT_TRUE(log.has(wxLOG_Warning, "Reduced volume rendering in-plane resolution by x2\nand reduced "
                                     "out-of-plane resolution by x2,\ndue to maximum 3D texture width limit of 4."));
  const volume_texture_state& v = view_->scene().volume;
  ASSERT_NE(v.texture, kNoVolumeTexture);
  EXPECT_EQ(v.slice_frames, (std::vector<int32_t>{0, 2, 4, 6}));
  EXPECT_EQ(v.reduction.f, 4);
  const std::vector<uint8_t> tex = texels(1);
  // The weight of each neighbouring frame, about 0.315 against 1 for the slice's own frame.
  const double e = std::exp(-1.155625);
  for (int s = 0; s < 4; ++s)
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) {
        const int j = 2 * s;
        double num = 0.0, den = 0.0;
        // Frames beyond the stack are left out and the sum is divided by the weights actually
        // used. At pixel (0, 0), slice 0 mixes 0 and 7 into 1.68, stored as 2. The values rise
        // evenly from frame to frame, so the inner slices keep their own value and only the end
        // slices reveal the smoothing.
        for (int k = j - 1; k <= j + 1; ++k)
          if (k >= 0 && k < 7) {
            const double w = k == j ? 1.0 : e;
            num += w * pixel_value(k, 2 * x, 2 * y), den += w;
          }
        EXPECT_EQ(tex[(size_t(s) * 4 + y) * 4 + x], int(num / den + 0.5)) << s << " " << x << " " << y;
      }
}

TEST_F(VolumeScreen, DataTooSmallRenderNothingAndSayNothing) {
  struct row {
    int F, w, h;
  };
  // Each row brings a single dimension down to 1: the frames, the width, then the height.
  for (const row& r : {row{1, 8, 8}, row{3, 1, 8}, row{3, 8, 1}}) {
    load(r.F, r.w, r.h);
    // One view serves all the rows, so builds staying at 0 covers the earlier rows too. The log
    // starts after open(), which keeps messages from opening the view out of the count.
    if (!view_) open();
    log_capture log;
    EXPECT_FALSE(paint_volume(true));
    EXPECT_EQ(view_->scene().volume.texture, kNoVolumeTexture);
    EXPECT_EQ(view_->scene().volume.builds, 0);
    EXPECT_TRUE(log.records().empty());
  }
}

TEST_F(VolumeScreen, DisabledRowsGiveTheDefaultRampReshaped) {
  load(3, 40, 30);
  open();
  paint_volume();
  const volume_texture_state& v = view_->scene().volume;
  ASSERT_NE(v.transfer, kNoVolumeTexture);
  ASSERT_TRUE(gl_view_context::of(view_)->make_current());
  std::vector<float> table(256 * 4), material(256 * 3);
  glBindTexture(GL_TEXTURE_1D, v.transfer);
  glGetTexImage(GL_TEXTURE_1D, 0, GL_RGBA, GL_FLOAT, table.data());
  glBindTexture(GL_TEXTURE_1D, v.material);
  glGetTexImage(GL_TEXTURE_1D, 0, GL_RGB, GL_FLOAT, material.data());
  glBindTexture(GL_TEXTURE_1D, 0);
  // Here q is 70 / 1024, about 0.068.
  const double p = 2.0, q = (40 + 30) / 1024.0;  // translucency 50, no reduction
  for (int e : {0, 1, 2, 128, 255}) {
    const double a = e / 255.0;
    EXPECT_NEAR(table[e * 4 + 0], a, 1e-5) << e;
    EXPECT_NEAR(table[e * 4 + 2], a, 1e-5) << e;
    // Entries 0 and 1 are fully transparent. Entry 128 has a = 0.502, so its opacity is 1 -
    // 0.748^0.068, about 0.020; entry 255 comes out at exactly 1.
    EXPECT_NEAR(table[e * 4 + 3], e < 2 ? 0.0 : 1.0 - std::pow(1.0 - std::pow(a, p), q), 1e-5) << e;
    EXPECT_NEAR(material[e * 3 + 0], 0.5, 1e-6);
    EXPECT_NEAR(material[e * 3 + 1], 0.0, 1e-6);
  }
  // Values 0..(3 x 39 + 5 x 29 + 14) occur everywhere in x: the render box
  // spans the data's visible values.
  EXPECT_GE(v.render_box.hi[0], 0.99);
  EXPECT_LE(v.render_box.lo[0], 0.01);
}

}  // namespace
