// What the valley cut of a click through the stack takes from the clicked
// frame, on fan recordings written as users' are: speckle whose dark creases
// run through a uniform dark region loses a large share of it, clean regions
// lose next to nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "data/dynabuf.h"
#include "data/native_file.h"
#include "data/objects.h"
#include "registry/resource_table.h"
#include "segmentation/grassfire_volume.h"
#include "tools/headless_session.h"
#include "segment_test_support.h"
#include "volume_test_support.h"

namespace {

// The fans, written once for the program's tests.
const seg_scratch& fans() {
  static const seg_scratch dir;
  static const bool written =
      std::system(("/usr/bin/python3 " NV_SEGMENT_SCRIPTS "/make_valley_fans.py " + dir.path(""))
                      .c_str()) == 0;
  EXPECT_TRUE(written);
  return dir;
}

// Pixels of the band joined to (x, y) on frame (1, else 0): 8-connected,
// from the frame as the file holds it.
std::vector<uint8_t> band_piece(int32_t frame, int32_t x0, int32_t y0, int32_t lo, int32_t hi) {
  const int32_t w = resource_table->RES_BUF_WIDTH->read(), h = resource_table->RES_BUF_HEIGHT->read();
  const uint8_t* px = frame_image_t::display_data(frame_store->imagecp(frame));
  std::vector<uint8_t> piece(static_cast<size_t>(w) * h, 0);
  std::vector<std::pair<int32_t, int32_t>> stack{{x0, y0}};
  piece[static_cast<size_t>(y0) * w + x0] = 1;
  while (!stack.empty()) {
    const auto [x, y] = stack.back();
    stack.pop_back();
    for (int32_t dy = -1; dy <= 1; ++dy)
      for (int32_t dx = -1; dx <= 1; ++dx) {
        const int32_t nx = x + dx, ny = y + dy;
        if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
        const size_t i = static_cast<size_t>(ny) * w + nx;
        if (piece[i] || px[i] < lo || px[i] > hi) continue;
        piece[i] = 1;
        stack.push_back({nx, ny});
      }
  }
  return piece;
}

// Whether the centre of pixel (x, y) lies inside the contours (even-odd, so
// holes stay out).
bool inside_contours(const frame_contours_t& f, int32_t x, int32_t y) {
  const double px = x + 0.5, py = y + 0.5;
  bool in = false;
  for (const contour_t& c : f.contours) {
    const size_t n = c.vertices.size();
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
      const vec2_t& a = c.vertices[i];
      const vec2_t& b = c.vertices[j];
      if ((a.y > py) != (b.y > py) && px < a.x + (py - a.y) * (b.x - a.x) / (b.y - a.y)) in = !in;
    }
  }
  return in;
}

constexpr double kNotable = grassfire::valley_cut::kNotable;

struct click_case {
  const char* name;
  const char* file;  // in the fans' folder
  int32_t frame, x, y;
  bool valleys;
  double least_share, most_share;  // of the clicked frame's piece cut away
};

TEST(ValleyCut, TheClickedFramesShareIsMeasuredOnSpeckleAndStaysSmallOnCleanRegions) {
  const click_case cases[] = {
      // The speckled fan of check_speckled_fan.py: blurred speckle leaves
      // dark creases inside the uniform dark ellipsoid, along which the
      // valley pass cuts walls.
      // On its middle frame a wall runs across the cyst's section.
      {"speckled fan", "speckled.hm", 25, 80, 60, true, 0.025, 0.05},
      // Good cases, where the page says nothing: the same fan clicked on a
      // frame no wall crosses, the README's sample fan sweep's dark oval,
      // and valleys off (nothing is measured).
      {"speckled fan, frame 15", "speckled.hm", 15, 80, 60, true, 0.0, kNotable},
      {"sample fan's oval", "sample/fan_sweep.hm", 30, 100, 80, true, 0.0, kNotable},
      {"speckled fan without valleys", "speckled.hm", 25, 80, 60, false, 0.0, 0.0},
  };
  const seg_scratch& dir = fans();
  for (const click_case& c : cases) {
    SCOPED_TRACE(c.name);
    headless_session session;
    ASSERT_TRUE(open_native_file(wxString::FromUTF8(dir.path(c.file))));
    resource_table_t& t = *resource_table;
    t.RES_SEGMENT_VALLEYS->write(c.valleys);
    base_res_t::make_pending_writes_happen();
    const int32_t lo = t.RES_CMAP_GREY_LO->read(), hi = t.RES_CMAP_GREY_HI->read();
    const grey_band band(lo, hi);
    grassfire::null_volume_progress progress;
    grassfire::valley_cut cut;
    cut.reached = cut.removed = -1;
    grassfire::segment3(c.frame, c.x, c.y, t.RES_JUMP_THRESH->read(),
                        t.RES_SIMPLIFY_THRESH->read() / 10.0, band, progress, &cut);
    ASSERT_FALSE(t.RES_OBJECT->read()[t.CURRENT_OBJECT->read()].frames.empty());
    if (!c.valleys) {
      EXPECT_EQ(cut.reached, 0);
      EXPECT_EQ(cut.removed, 0);
      continue;
    }
    // The piece the measure starts from is the band's piece about the
    // click, counted here from the file's frame; the share cut is what the
    // contours added on that frame leave of it.
    const std::vector<uint8_t> piece = band_piece(c.frame, c.x, c.y, lo, hi);
    const frame_contours_t* added =
        t.RES_OBJECT->read()[t.CURRENT_OBJECT->read()].find_frame(c.frame);
    ASSERT_NE(added, nullptr);
    const int32_t w = t.RES_BUF_WIDTH->read();
    int64_t reached = 0, outside = 0;
    for (size_t i = 0; i < piece.size(); ++i) {
      if (!piece[i]) continue;
      ++reached;
      outside += !inside_contours(*added, static_cast<int32_t>(i % w), static_cast<int32_t>(i / w));
    }
    EXPECT_EQ(cut.reached, reached);
    // The contours cross between pixels where the grey values cross the
    // band's edge, so a pixel at a cut's edge may fall either way.
    EXPECT_NEAR(cut.share(), static_cast<double>(outside) / reached, 0.05);
    std::printf("%s: %lld of %lld pixels cut (%.1f %%), %lld outside the contours\n", c.name,
                static_cast<long long>(cut.removed), static_cast<long long>(cut.reached),
                100.0 * cut.share(), static_cast<long long>(outside));
    EXPECT_GE(cut.share(), c.least_share);
    EXPECT_LE(cut.share(), c.most_share);
    EXPECT_EQ(cut.notable(), c.least_share > kNotable);
  }
}

}  // namespace

