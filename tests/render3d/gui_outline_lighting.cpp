// The 3D view's lighting models on a lit sphere, at the settings of a fresh
// configuration (lit background, radiant shadows, ambient occlusion,
// perspective): whatever the model, a smooth surface shows a smooth picture.
// A model that hands its arithmetic an undefined value (a negative base of
// a power, a vanishing length) scatters dark or bright pixels over it.
#include "outline_screen.h"
#include "outline_meshes.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

namespace gui_outline_lighting {

constexpr int CW = 260, CH = 240;
constexpr int FW = 64, FH = 64;
constexpr double XS = 0.05;
const vec3_t kCentre{1.6, 1.6, 0.0};
constexpr double kRadius = 1.0;

class LightingScreen : public outline_screen_test {
 protected:
  LightingScreen() : outline_screen_test(CW, CH, 24) {}
  void SetUp() override {
    outline_screen_test::SetUp();
    resource_table_t& t = *resource_table;
    // Back to a fresh configuration's view: the lit background, the
    // default perspective and the centroid markers.
    t.RES_BACKGROUND->reset_to_default();
    t.RES_BACKGROUND_CONST->reset_to_default();
    t.RES_DISPLAY_COG->reset_to_default();
    t.RES_OUTLINE_VIEW_ANGLE->reset_to_default();
    base_res_t::make_pending_writes_happen();
    t.RES_XSCALE->write(XS);
    t.RES_YSCALE->write(XS);
    // What the Draw page shows: the objects' surfaces.
    t.RES_SEE_DRAW->write(true);
    // One frame under the sphere gives the view its content and extent.
    auto* p = new uint8_t[FW * FH];
    std::fill(p, p + FW * FH, uint8_t(90));
    frame_store->add_image(frame_image_t::create(p, FW * FH));
    frame_store->positions.push_back(position_holder_t::create(position_t{}));
    t.RES_BUF_WIDTH->write_no_changeprocs(FW);
    t.RES_BUF_HEIGHT->write_no_changeprocs(FH);
    t.RES_BUF_FRAMES->write_no_changeprocs(1);
    base_res_t::make_pending_writes_happen();
  }

  // The lit sphere, object 0, in a warm grey.
  void show_sphere() {
    resource_table_t& t = *resource_table;
    t.RES_OBJECT->read()[0].colour = rgba_colour_t(200, 170, 120);
    t.RES_SURFACE[0]->write(uv_sphere(0, kCentre, kRadius, 96, 192));
    base_res_t::make_pending_writes_happen();
  }

  // Luminance of the screen.
  std::vector<double> grey(const std::vector<uint8_t>& s) const {
    std::vector<double> g(size_t(width_) * height_);
    for (size_t i = 0; i < g.size(); ++i) g[i] = 0.299 * s[3 * i] + 0.587 * s[3 * i + 1] + 0.114 * s[3 * i + 2];
    return g;
  }
};

struct smoothness {
  int pixels = 0;       // inside the silhouette, three pixels in
  int outliers = 0;     // more than 8 grey levels off their 5 x 5 median
  double mean = 0.0;    // mean absolute difference from that median
  double worst = 0.0;
};

// The sphere's pixels are those that differ from the picture without it;
// the measure keeps those whose 7 x 7 neighbourhood lies wholly on it.
smoothness measure(const std::vector<double>& with, const std::vector<double>& without, int w, int h) {
  std::vector<char> on(with.size());
  for (size_t i = 0; i < with.size(); ++i) on[i] = std::abs(with[i] - without[i]) > 4.0;
  smoothness m;
  std::vector<double> window;
  for (int y = 3; y < h - 3; ++y)
    for (int x = 3; x < w - 3; ++x) {
      bool inside = true;
      for (int dy = -3; dy <= 3 && inside; ++dy)
        for (int dx = -3; dx <= 3 && inside; ++dx) inside = on[size_t(y + dy) * w + x + dx] != 0;
      if (!inside) continue;
      window.clear();
      for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) window.push_back(with[size_t(y + dy) * w + x + dx]);
      std::nth_element(window.begin(), window.begin() + 12, window.end());
      const double d = std::abs(with[size_t(y) * w + x] - window[12]);
      ++m.pixels;
      m.mean += d;
      m.worst = std::max(m.worst, d);
      if (d > 8.0) ++m.outliers;
    }
  if (m.pixels > 0) m.mean /= m.pixels;
  return m;
}

// Each of the four lighting models, the default (Cook Torrance) among them.
TEST_F(LightingScreen, EveryLightingModelShadesASmoothSphereSmoothly) {
  open();
  if (!view_->scene().shader_drawing) GTEST_SKIP() << "the lighting models need the shader programs";
  resource_table_t& t = *resource_table;
  EXPECT_EQ(t.RES_SHADER->read(), 2) << "Cook Torrance is the default model";
  EXPECT_FALSE(t.RES_BACKGROUND_CONST->read());
  EXPECT_TRUE(t.RES_RADIANT_SHADOWS->read());
  const std::vector<double> empty = grey(screen());
  show_sphere();
  for (int model : {0, 1, 2, 3}) {
    t.RES_SHADER->write(model);
    base_res_t::make_pending_writes_happen();
    const std::vector<uint8_t> s = screen();
    const smoothness m = measure(grey(s), empty, width_, height_);
    // The sphere covers a good part of the view.
    ASSERT_GT(m.pixels, 4000) << "model " << model;
    EXPECT_EQ(m.outliers, 0) << "model " << model << ": worst " << m.worst << ", mean " << m.mean;
    EXPECT_LT(m.mean, 1.5) << "model " << model;
  }
}

}  // namespace gui_outline_lighting

namespace gui_outline_lighting {

// A lone convex sphere cannot shadow its own lit side: with radiant shadows
// each model shows the sphere as it does without them. Diffuse Gouraud has
// no highlight, so no two neighbouring pixels of its sphere differ by more
// than a few grey levels, where the shadow begins too.
TEST_F(LightingScreen, ALoneSphereLooksTheSameWithRadiantShadows) {
  open();
  if (!view_->scene().shader_drawing) GTEST_SKIP() << "the lighting models need the shader programs";
  resource_table_t& t = *resource_table;
  ASSERT_TRUE(t.RES_RADIANT_SHADOWS->read());
  const std::vector<double> empty = grey(screen());
  show_sphere();
  for (int model : {0, 1, 2, 3}) {
    t.RES_SHADER->write(model);
    t.RES_RADIANT_SHADOWS->write(true);
    const std::vector<double> shadowed = grey(screen());
    t.RES_RADIANT_SHADOWS->write(false);
    const std::vector<double> plain = grey(screen());
    t.RES_RADIANT_SHADOWS->write(true);
    // The sphere's pixels in both pictures, 3 pixels in from its outline.
    std::vector<char> on(empty.size());
    for (size_t i = 0; i < on.size(); ++i)
      on[i] = std::abs(shadowed[i] - empty[i]) > 4.0 && std::abs(plain[i] - empty[i]) > 4.0;
    int pixels = 0;
    double worst = 0.0, worst_step = 0.0;
    for (int y = 3; y < height_ - 3; ++y)
      for (int x = 3; x < width_ - 3; ++x) {
        bool inside = true;
        for (int dy = -3; dy <= 3 && inside; ++dy)
          for (int dx = -3; dx <= 3 && inside; ++dx) inside = on[size_t(y + dy) * width_ + x + dx] != 0;
        if (!inside) continue;
        ++pixels;
        const size_t i = size_t(y) * width_ + x;
        worst = std::max(worst, std::abs(shadowed[i] - plain[i]));
        worst_step = std::max({worst_step, std::abs(shadowed[i + 1] - shadowed[i]),
                               std::abs(shadowed[i + width_] - shadowed[i])});
      }
    ASSERT_GT(pixels, 4000) << "model " << model;
    EXPECT_LE(worst, 3.0) << "model " << model << ": the shadow darkens the sphere's lit side";
    if (model == 0) {
      EXPECT_LE(worst_step, 8.0) << "a step across the diffuse sphere";
    }
  }
}

}  // namespace gui_outline_lighting
