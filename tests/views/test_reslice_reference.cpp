// The reslice builder against a plain per-pixel sampler written here: every
// image pixel is carried to the world and every frame asked in turn, with
// the builder's rules (frame boxes of half-depths from the spacing, nearest
// or linear between the frames either side, masked black, coarse steps),
// on oblique planes that run beyond the frames on every side and across a
// gap in the recording. Pixels whose outcome rests on a decision within
// rounding of its boundary (a box face, a pixel edge, a tie, a value half
// way between two bytes) are left out; all others must match exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include "reslice_test_support.h"
#include "views/reslice_internals.h"

namespace {

constexpr float kFarAway = 1e10f;

// The builder's rules for one thin slice, pixel by pixel from the world
// point: frames of identity orientation at the stack's heights.
class reference_sampler {
 public:
  reference_sampler(const synthetic_stack& stack, bool accurate, bool holes)
      : st_(stack), accurate_(accurate), holes_(holes), reach_(stack.z.size(), 1e-5) {
    // Each frame reaches as far as its farther neighbour when interpolating,
    // half way otherwise, and not at all across a gap of over an eighth of
    // the frame's width.
    for (size_t k = 1; k < st_.z.size(); ++k) {
      const double g = std::fabs(static_cast<double>(st_.z[k]) - st_.z[k - 1]);
      double depth = g < 1e-5 ? 1e-5 : (accurate_ ? g : g / 2) + 1e-5;
      if (depth > st_.w * st_.s / 8) depth = 1e-5;
      reach_[k] = depth;
      reach_[k - 1] = std::max(reach_[k - 1], depth);
    }
  }

  // The value the builder stores at world point p (before the byte), and
  // whether no decision lies within rounding of its boundary.
  double value(const vec3_t& p, bool& clear) const {
    const double margin = 1e-7;
    auto near = [&](double a, double b) {
      if (std::fabs(a - b) < margin) clear = false;
    };
    const double X = st_.w * st_.s - 1e-5, Y = st_.h * st_.s - 1e-5;
    float best = kFarAway, below = -kFarAway;
    float best_value = 0.0f, below_value = 0.0f;
    for (size_t k = 0; k < st_.z.size(); ++k) {
      const double z = p.z - st_.z[k];
      near(p.x, 0.0), near(p.x, X), near(p.y, 0.0), near(p.y, Y), near(std::fabs(z), reach_[k]);
      if (p.x < 0 || p.x > X || p.y < 0 || p.y > Y || std::fabs(z) > reach_[k]) continue;
      const int kk = static_cast<int>(k);
      const double fx = p.x / st_.s, fy = p.y / st_.s;
      double v;
      if (!accurate_) {
        near(fx, std::round(fx)), near(fy, std::round(fy));
        v = pixel(kk, std::min(static_cast<int>(std::floor(fx)), st_.w - 1),
                  std::min(static_cast<int>(std::floor(fy)), st_.h - 1));
      } else {
        const double x = std::clamp(fx - 0.5, 0.0, st_.w - 1.0), y = std::clamp(fy - 0.5, 0.0, st_.h - 1.0);
        const int x0 = std::min(static_cast<int>(x), st_.w - 2), y0 = std::min(static_cast<int>(y), st_.h - 2);
        double tx = x - x0, ty = y - y0;
        const double v00 = pixel(kk, x0, y0), v10 = pixel(kk, x0 + 1, y0);
        const double v01 = pixel(kk, x0, y0 + 1), v11 = pixel(kk, x0 + 1, y0 + 1);
        if (holes_ && (v00 <= 0 || v10 <= 0 || v01 <= 0 || v11 <= 0)) {
          // The nearest of the four.
          near(tx, 0.5), near(ty, 0.5);
          tx = tx < 0.5 ? 0.0 : 1.0;
          ty = ty < 0.5 ? 0.0 : 1.0;
        }
        v = (1 - ty) * ((1 - tx) * v00 + tx * v10) + ty * ((1 - tx) * v01 + tx * v11);
      }
      if (v <= 0) {
        if (holes_) continue;
        v = 1e-4f;  // black counts as data
      }
      const float zf = static_cast<float>(z);
      if (!accurate_) {
        if (best != kFarAway) near(std::fabs(zf), best);
        if (std::fabs(zf) < best) best = std::fabs(zf), best_value = static_cast<float>(v);
      } else {
        near(z, 0.0);
        if (zf > 0 && zf < best) best = zf, best_value = static_cast<float>(v);
        if (zf <= 0 && zf > below) below = zf, below_value = static_cast<float>(v);
      }
    }
    if (!accurate_) return best == kFarAway ? 0.0 : best_value;
    if (best == kFarAway || below == -kFarAway) return 0.0;  // data only between two frames
    const double t = static_cast<double>(best) / (static_cast<double>(best) - below);
    return static_cast<float>((1.0 - t) * best_value + t * below_value);
  }

  int pixel(int k, int x, int y) const { return st_.pixels[size_t(k)][size_t(y) * st_.w + x]; }

 private:
  const synthetic_stack& st_;
  bool accurate_, holes_;
  std::vector<double> reach_;
};

struct oblique_case {
  const char* name;
  vec3_t normal, up, centre;
  int32_t width, height, step;
  bool accurate, masked, gap;
  int min_data;  // pixels with data at least
};

class ResliceReference : public ::testing::TestWithParam<oblique_case> {
 protected:
  void SetUp() override { session_ = std::make_unique<headless_session>(); }
  void TearDown() override {
    delete builder_;
    session_.reset();
  }
  std::unique_ptr<headless_session> session_;
  synthetic_stack stack_;
  reslice_internals* builder_ = nullptr;
};

TEST_P(ResliceReference, EveryPixelAsThePlainSamplerHasIt) {
  const oblique_case& c = GetParam();
  // Even frames 1 mm apart, or uneven ones with a 5.5 mm gap (an eighth of
  // the 24 mm frame is 3 mm).
  if (c.gap)
    stack_.load({0.0, 0.07, 0.2, 0.26, 0.4, 0.95, 1.0, 1.12});
  else
    stack_.load({0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9});
  if (c.masked) {
    for (size_t k = 0; k < stack_.z.size(); ++k)
      for (int y = 0; y < stack_.h; ++y)
        for (int x = 0; x < stack_.w; ++x)
          if ((x * 3 + y * 5 + static_cast<int>(k)) % 7 == 0) {
            stack_.pixels[k][size_t(y) * stack_.w + x] = 0;
            frame_store->images[k]->display[y * stack_.w + x] = 0;
          }
    resource_table->RES_MASKED_DATA->write(1);
    base_res_t::make_pending_writes_happen();
  }

  builder_ = new reslice_internals(-1, c.width, c.height);
  reslice_info& plane = *builder_->plane();
  plane.set_plane(c.normal, c.centre, c.up, false);
  plane.set_width(c.width);
  plane.set_height(c.height);
  plane.set_accurate(c.accurate);
  builder_->set_pixel_step(c.step);
  const uint8_t* image = builder_->get_image();
  ASSERT_NE(image, nullptr);

  // The plane's own unit vectors, worked out here.
  const vec3_t n = vec3_normalise(c.normal);
  const vec3_t up = vec3_normalise(c.up - n * vec3_dot(c.up, n));
  const reference_sampler ref(stack_, c.accurate, c.masked);
  const int s = c.step;
  const double first_column = s % 2 ? 0.5 : 1.0;
  // Sample (i, j) sits at image point (first_column + i s, 0.5 + j s);
  // pixels between samples take the nearer one, the following one only
  // beyond s / 2, and the last past the end.
  auto source = [s](int x, int limit) {
    const int before = x - x % s, after = before + s;
    return (after < limit && x - before > s / 2) ? after : before;
  };
  int compared = 0, unclear = 0, with_data = 0;
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x) {
      const int sx = source(x, c.width), sy = source(y, c.height);
      const vec3_t p = image_to_world(n, c.centre, up, c.width, c.height, stack_.s, first_column + sx,
                                      0.5 + sy, 0.0);
      bool clear = true;
      const double v = ref.value(p, clear);
      const int want = stored_byte(v);
      if (v > 0 && std::fabs(v + 0.5 - std::round(v + 0.5)) < 1e-3) clear = false;
      if (!clear) {
        ++unclear;
        continue;
      }
      ++compared;
      with_data += want > 0;
      ASSERT_EQ(image[y * c.width + x], want) << c.name << ": pixel " << x << "," << y;
    }
  EXPECT_LT(unclear, c.width * c.height / 50) << c.name;
  EXPECT_GE(with_data, c.min_data) << c.name;
  if (c.min_data == 0) {
    EXPECT_EQ(with_data, 0) << c.name;
  }
}

const vec3_t kTilted{0.4, 0.3, 1.0}, kSteep{1.0, 0.25, 0.4};
const vec3_t kMiddle{1.2012, 1.1987, 0.4511};

// The tilted plane spans about 2 cm in height across the 0.9 cm stack, and
// 3.2 cm across the 2.4 cm frames: pixels beyond every side of the data.
INSTANTIATE_TEST_SUITE_P(
    ObliquePlanes, ResliceReference,
    ::testing::Values(
        oblique_case{"tilted faster", kTilted, {0, 1, 0}, kMiddle, 64, 64, 1, false, false, false, 1200},
        oblique_case{"tilted accurate", kTilted, {0, 1, 0}, kMiddle, 64, 64, 1, true, false, false, 1000},
        oblique_case{"steep faster across a gap", kSteep, {0, 0, 1}, {1.2, 1.2, 0.5}, 64, 56, 1, false, false,
                     true, 600},
        oblique_case{"steep accurate across a gap", kSteep, {0, 0, 1}, {1.2, 1.2, 0.5}, 64, 56, 1, true, false,
                     true, 500},
        oblique_case{"tilted accurate, even step", kTilted, {0.3, 1, 0}, kMiddle, 61, 64, 2, true, false, false,
                     900},
        oblique_case{"tilted faster, odd step", kTilted, {0.3, 1, 0}, kMiddle, 64, 59, 3, false, false, false,
                     1000},
        oblique_case{"masked faster", kTilted, {0, 1, 0}, kMiddle, 64, 64, 1, false, true, false, 1000},
        oblique_case{"masked accurate", kTilted, {0, 1, 0}, kMiddle, 64, 64, 1, true, true, false, 700},
        oblique_case{"above the frames", kTilted, {0, 1, 0}, {1.2, 1.2, 3.0}, 64, 64, 1, true, false, false,
                     0}),
    [](const ::testing::TestParamInfo<oblique_case>& info) {
      std::string name = info.param.name;
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

}  // namespace
