// What the valley cut of a click through the stack takes from the clicked
// frame, on fan recordings written as users' are: speckle whose dark creases
// run through a uniform dark region loses a large share of it, clean regions
// lose next to nothing; on a freehand sweep over an N-wire phantom a compact
// wire echo can lose most of itself.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "data/contour_test_support.h"
#include "data/dynabuf.h"
#include "data/native_file.h"
#include "data/objects.h"
#include "registry/resource_table.h"
#include "segmentation/grassfire_volume.h"
#include "tools/headless_session.h"
#include "views/globcmap.h"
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
      outside += !pixel_inside_contours(*added, static_cast<int32_t>(i % w),
                                        static_cast<int32_t>(i / w));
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


namespace {

// The freehand sweep over an N-wire phantom, with the echo mask and the list
// of echoes its generator drew, written once for the program's tests.
const seg_scratch& wire_sweep() {
  static const seg_scratch dir;
  static const bool written =
      std::system(("/usr/bin/python3 " NV_NWIRE_SWEEP " " + dir.path("")).c_str()) == 0;
  EXPECT_TRUE(written);
  return dir;
}

struct drawn_echo {
  int32_t x = -1, y = -1;  // its highlighted pixel nearest the wire
  int64_t pixels = 0;      // its highlighted pixels
};

// The generator's echo of the wire on the frame.
drawn_echo echo_of(const seg_scratch& dir, int32_t frame, int32_t wire) {
  std::ifstream in(dir.path("nwire_echoes.txt"));
  int32_t k = 0, n = 0;
  drawn_echo e;
  double area = 0, length = 0, volume = 0;
  while (in >> k >> n >> e.x >> e.y >> e.pixels >> area >> length >> volume)
    if (k == frame && n == wire) return e;
  return drawn_echo();
}

struct wire_click {
  const char* name;
  int32_t frame, wire;
  bool valleys;
  double least_share, most_share;  // of the echo cut away on the clicked frame
};

TEST(ValleyCut, OnAWireEchoTheShareIsWhatTheContoursLeaveOfTheDrawnEcho) {
  const wire_click cases[] = {
      // The valley pass walls off most of a compact echo of the diagonal wire,
      // whose echoes lie a few pixels apart from frame to frame.
      {"diagonal wire, frame 2", 2, 2, true, 0.5, 0.8},
      // A parallel wire's echo loses a part.
      {"left wire, frame 7", 7, 1, true, 0.15, 0.45},
      // Good cases, where the page says nothing: echoes the pass leaves
      // whole, and the cut echo clicked without valleys.
      {"right wire, frame 4", 4, 3, true, 0.0, kNotable},
      {"left wire, frame 4", 4, 1, true, 0.0, kNotable},
      {"diagonal wire, frame 2, without valleys", 2, 2, false, 0.0, 0.0},
  };
  const seg_scratch& dir = wire_sweep();
  std::vector<uint8_t> mask;
  {
    std::ifstream in(dir.path("nwire_echo.raw"), std::ios::binary);
    mask.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  for (const wire_click& c : cases) {
    SCOPED_TRACE(c.name);
    const drawn_echo echo = echo_of(dir, c.frame, c.wire);
    ASSERT_GT(echo.pixels, 0);
    headless_session session;
    ASSERT_TRUE(open_native_file(wxString::FromUTF8(dir.path("nwire.hm"))));
    resource_table_t& t = *resource_table;
    // The band as the review view highlights it, where its edges being
    // positive leaves out the steepest pixels inside an echo.
    colour_map_scope colours;
    t.RES_CMAP_BINARY->write(true);
    t.RES_SEGMENT_VALLEYS->write(c.valleys);
    base_res_t::make_pending_writes_happen();
    const int32_t w = t.RES_BUF_WIDTH->read(), h = t.RES_BUF_HEIGHT->read();
    ASSERT_EQ(mask.size(), static_cast<size_t>(w) * h * t.RES_BUF_FRAMES->read());
    grassfire::null_volume_progress progress;
    grassfire::valley_cut cut;
    grassfire::segment3(c.frame, echo.x, echo.y, t.RES_JUMP_THRESH->read(),
                        t.RES_SIMPLIFY_THRESH->read() / 10.0, *colour_map, progress, &cut);
    const frame_contours_t* added =
        t.RES_OBJECT->read()[t.CURRENT_OBJECT->read()].find_frame(c.frame);
    ASSERT_NE(added, nullptr);
    // The drawn echo's pixels the contours on the clicked frame leave out.
    const size_t first = static_cast<size_t>(c.frame) * w * h;
    int64_t drawn = 0, outside = 0;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        if (mask[first + static_cast<size_t>(y) * w + x] != c.wire) continue;
        ++drawn;
        outside += !pixel_inside_contours(*added, x, y);
      }
    ASSERT_EQ(drawn, echo.pixels);
    // Over the sweep: the wire's echo pixels inside the contours of their frame.
    int64_t sweep_echo = 0, sweep_kept = 0;
    for (int32_t k = 0; k < t.RES_BUF_FRAMES->read(); ++k) {
      const frame_contours_t* f = t.RES_OBJECT->read()[t.CURRENT_OBJECT->read()].find_frame(k);
      const size_t at = static_cast<size_t>(k) * w * h;
      for (int32_t i = 0; i < w * h; ++i) {
        if (mask[at + i] != c.wire) continue;
        ++sweep_echo;
        sweep_kept += f && pixel_inside_contours(*f, i % w, i / w);
      }
    }
    std::printf("%s: %lld of %lld echo pixels outside the contours; measured cut %lld of %lld; "
                "over the sweep %lld of %lld echo pixels kept\n",
                c.name, static_cast<long long>(outside), static_cast<long long>(drawn),
                static_cast<long long>(cut.removed), static_cast<long long>(cut.reached),
                static_cast<long long>(sweep_kept), static_cast<long long>(sweep_echo));
    if (!c.valleys) {
      EXPECT_EQ(cut.reached, 0);
      EXPECT_EQ(cut.removed, 0);
      EXPECT_LE(outside, 1) << "without valleys the echo is kept whole";
      continue;
    }
    // The region the share is taken of is the echo's highlighted pixels, no
    // more.
    EXPECT_EQ(cut.reached, echo.pixels);
    // A pixel at a wall's edge may fall either way of the traced contour.
    EXPECT_NEAR(cut.removed, outside, 2);
    EXPECT_GE(cut.share(), c.least_share);
    EXPECT_LE(cut.share(), c.most_share);
    EXPECT_EQ(cut.notable(), c.least_share > kNotable);
  }
}

}  // namespace
