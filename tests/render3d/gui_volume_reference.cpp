// Volume rendering against what the geometry alone says. A phantom of three
// nested spheres of distinct values, each shown in its own colour, against a
// kept reference image (within a tolerance), and against the rings: nothing
// outside the outer sphere, the outer sphere's colour in the ring that only
// it covers, the middle one's colour added within its ring, the inner one's
// at the centre. A slab of one value seen head on, against the Beer-Lambert
// law worked out from the transfer function's rows and the slab's thickness.
// NV_WRITE_VOLUME_REFERENCE=1 writes the reference image anew.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/utils.h>

#include "data/dynabuf.h"
#include "data/objects.h"
#include "registry/res_values.h"
#include "registry/resource_table.h"
#include "render3d/outline_canvas.h"
#include "tools/headless_session.h"
#include "views/gl_view_support.h"
#include "views/globcmap.h"
#include "views/screen_capture.h"
#include "views/shader.h"

#include "outline_screen.h"

namespace {

constexpr int kView = 192;
constexpr int kSide = 64;
constexpr double kScale = 0.05;
// Radii in voxels about the stack's centre, their values and colours.
struct sphere_row {
  double radius;
  int value;
  rgba_colour_t colour;
  int opacity;
};
const sphere_row kSpheres[3] = {{30.0, 60, rgba_colour_t(255, 40, 40), 25},
                                {20.0, 140, rgba_colour_t(40, 255, 40), 60},
                                {10.0, 220, rgba_colour_t(40, 40, 255), 230}};

const std::string kReference = std::string(NV_RENDER3D_TESTS) + "/data/volume_nested_spheres.png";

uint8_t phantom(int x, int y, int z) {
  const double c = (kSide - 1) / 2.0;
  const double r = std::sqrt((x - c) * (x - c) + (y - c) * (y - c) + (z - c) * (z - c));
  for (int k = 2; k >= 0; --k)
    if (r < kSpheres[k].radius) return uint8_t(kSpheres[k].value);
  return 0;
}

class VolumeReference : public outline_screen_test {
 protected:
  VolumeReference() : outline_screen_test(kView, kView, 24) {}

  void SetUp() override {
    outline_screen_test::SetUp();
    resource_table_t& t = *resource_table;
    t.RES_BACKGROUND->write("#000000");
    t.RES_SEE_MARK->write(false);
    t.RES_SEE_OUTLINES->write(0);
    t.RES_SEE_DRAW->write(false);
    t.RES_SEE_SSM->write(false);
    t.RES_SHADER->write(0);
    t.RES_EXPERT_MODE->write(true);
    t.RES_RADIANT_SHADOWS->write(true);
    t.RES_VOLUME_QUALITY->write(5);
    t.RES_VOLUME_TRANSLUCENCY->write(25);
    t.RES_VOLUME_CROP_RESLICE->write(false);
    volume_object* rows = t.RES_VOLUME->read();
    for (int i = 0; i < NUM_VOLUME_ROWS; ++i) rows[i].enabled = 0;
    for (int i = 0; i < 3; ++i) {
      rows[i].enabled = 1;
      rows[i].data_value = kSpheres[i].value;
      rows[i].colour = kSpheres[i].colour;
      rows[i].opacity = uint8_t(kSpheres[i].opacity);
    }
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  }
  void TearDown() override {
    outline_screen_test::TearDown();
    resource_table->RES_CURRENT_VISUAL_PAGE->write(0);
  }

  // A stack of kSide frames of kSide x kSide, kScale cm apart, with the
  // voxel values of `value` (x, y, frame).
  void load(uint8_t (*value)(int x, int y, int z)) {
    resource_table_t& t = *resource_table;
    frame_store->clear();
    for (int z = 0; z < kSide; ++z) {
      auto* p = new uint8_t[kSide * kSide];
      for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) p[y * kSide + x] = value(x, y, z);
      frame_store->add_image(frame_image_t::create(p, kSide * kSide));
      position_t pos;
      pos.z = static_cast<float>(kScale * z);
      frame_store->positions.push_back(position_holder_t::create(pos));
    }
    t.RES_XSCALE->write_no_changeprocs(kScale);
    t.RES_YSCALE->write_no_changeprocs(kScale);
    t.RES_ZSCALE->write_no_changeprocs(kScale);
    t.RES_BUF_WIDTH->write_no_changeprocs(kSide);
    t.RES_BUF_HEIGHT->write_no_changeprocs(kSide);
    t.RES_BUF_FRAMES->write_no_changeprocs(kSide);
    t.RES_POS_REC->write_no_changeprocs(true);
    base_res_t::make_pending_writes_happen();
  }

  // The view on the Volume page, seen along z; what the screen shows.
  std::vector<uint8_t> render() {
    open(0);
    if (HasFatalFailure()) return {};
    double front[3] = {0, 0, 1}, right[3] = {1, 0, 0};
    EXPECT_TRUE(view_->interactor().set_orientation(front, right));
    resource_table->RES_CURRENT_VISUAL_PAGE->write(3);
    return screen();
  }

  // Window column and row of a world point.
  std::array<double, 2> project(const vec3_t& p) const {
    std::array<double, 2> at{};
    outline_screen_test::project(p, at[0], at[1]);
    return at;
  }
};

TEST_F(VolumeReference, NestedSpheresShowTheirColoursAndMatchTheReferenceImage) {
  load(phantom);
  const std::vector<uint8_t> s = render();
  if (!view_->shader_set().available(shader::kVolumeMask)) GTEST_SKIP() << "volume rendering needs the shader programs";
  ASSERT_EQ(s.size(), size_t(kView) * kView * 3);
  EXPECT_EQ(view_->scene().volume_passes.error, 0u);

  // The spheres' centre and radii in window pixels, from the view's matrix.
  const double c = (kSide - 1) / 2.0 * kScale;
  const std::array<double, 2> centre = project({c, c, c});
  double radius[3];
  for (int k = 0; k < 3; ++k) radius[k] = project({c + kSpheres[k].radius * kScale, c, c})[0] - centre[0];
  ASSERT_GT(radius[2], 8.0);

  auto colour = [&](double r, double angle) {
    const int col = int(std::lround(centre[0] + r * std::cos(angle)));
    const int row = int(std::lround(centre[1] + r * std::sin(angle)));
    const uint8_t* p = &s[(size_t(row) * kView + col) * 3];
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  // Eight directions; rings clear of the spheres' edges by three pixels.
  for (int a = 0; a < 8; ++a) {
    const double angle = a * 3.141592653589793 / 4;
    const std::array<int, 3> outside = colour(radius[0] + 3.0, angle);
    const std::array<int, 3> outer = colour((radius[0] + radius[1]) / 2, angle);
    const std::array<int, 3> middle = colour((radius[1] + radius[2]) / 2, angle);
    EXPECT_EQ(outside[0] + outside[1] + outside[2], 0) << a;
    EXPECT_GT(outer[0], outer[1] + 20) << a;
    EXPECT_GT(outer[0], outer[2] + 20) << a;
    // The outer shell lies in front of the middle sphere and shades it.
    EXPECT_GT(middle[1], outer[1] + 20) << a;
    EXPECT_GT(middle[1], middle[2] + 20) << a;
  }
  const std::array<int, 3> inner = colour(0.0, 0.0), middle = colour((radius[1] + radius[2]) / 2, 0.0);
  EXPECT_GT(inner[2], middle[2] + 40);

  // The reference image, within a tolerance for rounding on other drivers.
  wxImage image(kView, kView);
  std::copy(s.begin(), s.end(), image.GetData());
  if (const char* write = std::getenv("NV_WRITE_VOLUME_REFERENCE"); write && std::string(write) == "1") {
    ASSERT_TRUE(image.SaveFile(kReference, wxBITMAP_TYPE_PNG));
    GTEST_SKIP() << "wrote " << kReference;
  }
  wxImage reference;
  ASSERT_TRUE(reference.LoadFile(kReference, wxBITMAP_TYPE_PNG)) << kReference;
  ASSERT_EQ(reference.GetWidth(), kView);
  ASSERT_EQ(reference.GetHeight(), kView);
  const uint8_t* want = reference.GetData();
  double total = 0.0;
  int off = 0;
  for (int i = 0; i < kView * kView; ++i) {
    int worst = 0;
    for (int k = 0; k < 3; ++k) {
      const int d = std::abs(int(s[size_t(i) * 3 + k]) - int(want[size_t(i) * 3 + k]));
      total += d;
      worst = std::max(worst, d);
    }
    off += worst > 16;
  }
  const double mean = total / (3.0 * kView * kView);
  if (mean > 1.5 || off > kView * kView / 100) {
    const std::string actual = ::testing::TempDir() + "volume_nested_spheres_actual.png";
    image.SaveFile(actual, wxBITMAP_TYPE_PNG);
    ADD_FAILURE() << "differs from " << kReference << ": mean difference " << mean << ", " << off
                  << " pixels off by more than 16; the rendering is in " << actual;
  }
}

// The slab: value 200 over x and y from 8 to 55, frames 24 to 31 (8 thick)
// where x < 32 and frames 24 to 47 (24 thick) elsewhere.
constexpr int kSlabFrom = 24, kThin = 8, kThick = 24;
uint8_t slab(int x, int y, int z) {
  if (x < 8 || x >= 56 || y < 8 || y >= 56 || z < kSlabFrom) return 0;
  return z < kSlabFrom + (x < 32 ? kThin : kThick) ? 200 : 0;
}

// The slab's colour and opacity, the same for every value from 1 up:
// values interpolated at its faces show as the slab does.
const rgba_colour_t kSlabColour(255, 160, 80);
constexpr int kSlabOpacity = 102;

class VolumeSlab : public VolumeReference {
 protected:
  // The slab on the Volume page, seen along the frames; empty when the view
  // has no shader programs.
  std::vector<uint8_t> render_slab() {
    volume_object* rows = resource_table->RES_VOLUME->read();
    for (int i = 0; i < NUM_VOLUME_ROWS; ++i) rows[i].enabled = 0;
    for (int i = 0; i < 2; ++i) {
      rows[i].enabled = 1;
      rows[i].data_value = i == 0 ? 1 : 255;
      rows[i].colour = kSlabColour;
      rows[i].opacity = uint8_t(kSlabOpacity);
    }
    load(slab);
    std::vector<uint8_t> s = render();
    if (!view_->shader_set().available(shader::kVolumeMask)) return {};
    EXPECT_EQ(s.size(), size_t(kView) * kView * 3);
    EXPECT_EQ(view_->scene().volume_passes.error, 0u);
    return s;
  }
  // The colour shown at voxel column x of row 32.
  std::array<int, 3> colour_of_column(const std::vector<uint8_t>& s, int x) const {
    const std::array<double, 2> w = project({x * kScale, 32 * kScale, (kSide - 1) / 2.0 * kScale});
    return colour_at(s, int(std::lround(w[0])), int(std::lround(w[1])));
  }
};

// Seen along the frames with the view's shading out of the way (no radiant
// shadows, no gradient strong enough to be lit as a surface), every slice
// adds its colour times its opacity times the light that passed the slices
// in front, so a ray through n voxels of constant opacity alpha shows the
// colour times 1 - (1 - alpha)^n. alpha is the table's opacity: the rows'
// a reshaped to 1 - (1 - a^p)^q, p = 2^((translucency - 25) / 25),
// q = (W + H) / 1024 without reduction.
TEST_F(VolumeSlab, ASlabSeenHeadOnLetsThroughWhatBeerLambertSays) {
  resource_table_t& t = *resource_table;
  t.RES_RADIANT_SHADOWS->write(false);
  t.RES_VOLUME_GRADIENT->write(100);  // threshold 1: no step of 200 / 255 is lit
  const std::vector<uint8_t> s = render_slab();
  if (s.empty()) GTEST_SKIP() << "volume rendering needs the shader programs";
  EXPECT_EQ(view_->scene().volume_passes.settings.slice_skip, 0.5);
  ASSERT_EQ(view_->scene().volume.reduction.m, 1);
  ASSERT_EQ(view_->scene().volume.reduction.n, 1);

  const double a = kSlabOpacity / 255.0;
  const double p = std::pow(2.0, (t.RES_VOLUME_TRANSLUCENCY->read() - 25) / 25.0);
  const double q = (kSide + kSide) / 1024.0;
  const double clear = std::pow(1.0 - std::pow(a, p), q);  // 1 - alpha: one voxel's transmittance
  // Linear sampling spreads the slab's value, and so its opacity, over up
  // to a voxel beyond each face (the texel centres lie at the frames), and
  // the slices half a voxel apart meet each face to within half a voxel:
  // the ray meets between n - 0.5 and n + 2 voxels of it. Two grey levels
  // for the half floats of the render target and the screen's 8 bits.
  const int want[3] = {kSlabColour.Red(), kSlabColour.Green(), kSlabColour.Blue()};
  for (const auto& [x, n] : {std::pair{20, kThin}, std::pair{44, kThick}}) {
    const double lo = 1.0 - std::pow(clear, n - 0.5), hi = 1.0 - std::pow(clear, n + 2.0);
    const std::array<int, 3> got = colour_of_column(s, x);
    for (int k = 0; k < 3; ++k) {
      EXPECT_GE(got[k], want[k] * lo - 2.0) << "x " << x << " channel " << k;
      EXPECT_LE(got[k], want[k] * hi + 2.0) << "x " << x << " channel " << k;
    }
  }
  // Outside the slab, four voxels from its side: nothing.
  EXPECT_EQ(colour_of_column(s, 4), (std::array<int, 3>{0, 0, 0}));
}

// The same slab at the view's default shading (radiant shadows, surfaces
// lit by gradient): the light and the shadow scale the slab's colour but
// keep its hue (the default light, off the line of sight, leaves no white
// highlight on faces seen head on), and nothing shows beside it.
TEST_F(VolumeSlab, ASlabAtTheDefaultShadingKeepsItsHue) {
  const std::vector<uint8_t> s = render_slab();
  if (s.empty()) GTEST_SKIP() << "volume rendering needs the shader programs";
  const int want[3] = {kSlabColour.Red(), kSlabColour.Green(), kSlabColour.Blue()};
  for (int x : {20, 44}) {
    const std::array<int, 3> got = colour_of_column(s, x);
    EXPECT_GT(got[0], 20) << "x " << x;
    // Each channel the red one's share of the colour, within rounding.
    for (int k = 1; k < 3; ++k)
      EXPECT_NEAR(got[k], got[0] * want[k] / double(want[0]), 2.0) << "x " << x << " channel " << k;
  }
  EXPECT_EQ(colour_of_column(s, 4), (std::array<int, 3>{0, 0, 0}));
}

}  // namespace
