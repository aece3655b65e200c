// A flat opaque face that looks at the viewer renders flat: a bone cylinder
// seen end-on under the program's bone and CT angiography mappings, with
// radiant shadows and the light slanted far enough that the slices tilt
// towards it. The face's pixels are fitted with a plane, and what is left
// over must stay within a grey level: samples taken at depths that drift
// across the pixels and jump back at each slice show as a diagonal sawtooth.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "data/dynabuf.h"
#include "data/objects.h"
#include "registry/hm_resource.h"
#include "registry/resource_table.h"
#include "views/shader.h"

#include "outline_screen.h"

namespace gui_volume_face {

constexpr int CW = 200, CH = 200;
constexpr int W = 48, H = 48, F = 24;
constexpr double SX = 0.05, SZ = 0.05;
constexpr int kFaceFrame = 11;    // the last frame of bone; air in front of it
constexpr double kRadius = 20.0;  // the cylinder's, in pixels of a frame

// The rows of a mapping file of the program's runtime folder, read through
// the resource parser as the Volume page loads them.
bool load_mapping(const std::string& name) {
  std::ifstream in(std::string(NV_RUNTIME_DIR) + "/volumes/" + name + ".ini");
  if (!in) return false;
  volume_object* rows = resource_table->RES_VOLUME->read();
  for (int i = 0; i < NUM_VOLUME_ROWS; ++i) rows[i] = volume_object();
  int parsed = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VOLUME ", 0) != 0) continue;
    if (!base_res_t::parse_no_changeprocs(wxString::FromUTF8(line), RES_CLASS_VOLUME_PROPERTIES)) return false;
    ++parsed;
  }
  resource_table->VOLUME->write();
  resource_table->RES_UPDATE_VOLUME_MAP->write();
  return parsed == NUM_VOLUME_ROWS;
}

struct plane_residual {
  double rms = 0.0;      // root mean square of what the plane leaves
  double deepest = 0.0;  // the largest single departure from it
};

// What is left of v(x, y) after the least-squares plane a + b x + c y.
plane_residual plane_residual_of(const std::vector<std::array<double, 3>>& p) {
  double s[3][3] = {}, r[3] = {};
  for (const auto& q : p) {
    const double u[3] = {1.0, q[0], q[1]};
    for (int i = 0; i < 3; ++i) {
      r[i] += u[i] * q[2];
      for (int j = 0; j < 3; ++j) s[i][j] += u[i] * u[j];
    }
  }
  // Cramer's rule on the 3 x 3 normal equations.
  auto det = [](const double m[3][3]) {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  };
  const double d = det(s);
  double coef[3];
  for (int k = 0; k < 3; ++k) {
    double m[3][3];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) m[i][j] = j == k ? r[i] : s[i][j];
    coef[k] = det(m) / d;
  }
  plane_residual out;
  double sum = 0.0;
  for (const auto& q : p) {
    const double e = q[2] - (coef[0] + coef[1] * q[0] + coef[2] * q[1]);
    sum += e * e;
    out.deepest = std::max(out.deepest, std::fabs(e));
  }
  out.rms = std::sqrt(sum / double(p.size()));
  return out;
}

class VolumeFace : public outline_screen_test {
 protected:
  VolumeFace() : outline_screen_test(CW, CH, 24) {}

  void SetUp() override {
    outline_screen_test::SetUp();
    resource_table_t& t = *resource_table;
    t.RES_BACKGROUND->write("#000000");
    t.RES_XSCALE->write(SX);
    t.RES_YSCALE->write(SX);
    t.RES_ZSCALE->write(SZ);
    t.RES_SEE_MARK->write(false);
    t.RES_SEE_OUTLINES->write(0);
    t.RES_SEE_DRAW->write(false);
    t.RES_SEE_SSM->write(false);
    t.RES_VOLUME_CROP_RESLICE->write(false);
    for (base_res_t* r : std::initializer_list<base_res_t*>{t.RES_RADIANT_SHADOWS, t.RES_VOLUME_QUALITY,
                                                            t.RES_VOLUME_TRANSLUCENCY, t.RES_SHADER})
      r->reset_to_default();
    // A cylinder of bone along z, ending in a flat face towards the viewer.
    frame_store->clear();
    const double c = (W - 1) / 2.0;
    for (int f = 0; f < F; ++f) {
      auto* p = new uint8_t[W * H];
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
          p[y * W + x] = f <= kFaceFrame && std::hypot(x - c, y - c) <= kRadius ? 255 : 0;
      frame_store->add_image(frame_image_t::create(p, W * H));
      position_t pos;
      pos.z = static_cast<float>(SZ * f);
      frame_store->positions.push_back(position_holder_t::create(pos));
    }
    t.RES_BUF_WIDTH->write_no_changeprocs(W);
    t.RES_BUF_HEIGHT->write_no_changeprocs(H);
    t.RES_BUF_FRAMES->write_no_changeprocs(F);
    t.RES_POS_REC->write_no_changeprocs(true);
    base_res_t::make_pending_writes_happen();
  }
  void TearDown() override {
    outline_screen_test::TearDown();
    resource_table_t& t = *resource_table;
    t.RES_CURRENT_VISUAL_PAGE->write(0);
    for (base_res_t* r : std::initializer_list<base_res_t*>{t.RES_LIGHTING_FRONT_SIDE, t.RES_LIGHTING_LEFT_RIGHT,
                                                            t.RES_LIGHTING_UP_DOWN, t.RES_LIGHTING_AMBIENT})
      r->reset_to_default();
  }

  void open() {
    outline_screen_test::open(0);
    if (HasFatalFailure()) return;
    double front[3] = {0, 0, 1}, right[3] = {1, 0, 0};
    ASSERT_TRUE(view_->interactor().set_orientation(front, right));
    resource_table->RES_CURRENT_VISUAL_PAGE->write(3);
    screen();
  }

  // (column, row, grey) of the window pixels that lie well inside the face:
  // within 70 % of its radius, so that neither its rim nor the rim's
  // gradient takes part.
  std::vector<std::array<double, 3>> face_pixels(const std::vector<uint8_t>& s) const {
    const double c = (W - 1) / 2.0 * SX;
    double cc = 0, cr = 0, ec = 0, er = 0;
    project({c, c, kFaceFrame * SZ}, cc, cr);
    project({c + kRadius * SX, c, kFaceFrame * SZ}, ec, er);
    const double reach = 0.7 * std::hypot(ec - cc, er - cr);
    std::vector<std::array<double, 3>> out;
    for (int row = 0; row < CH; ++row)
      for (int col = 0; col < CW; ++col) {
        if (std::hypot(col - cc, row - cr) > reach) continue;
        const std::array<int, 3> p = colour_at(s, col, row);
        out.push_back({double(col), double(row), (p[0] + p[1] + p[2]) / 3.0});
      }
    return out;
  }
};

struct face_case {
  const char* mapping;
  double left_right, up_down;  // the light; (0.25, -0.5) is the default
  long view_angle;             // 0 orthographic; 40, the default, perspective
  double rms = 1.0;            // the most a plane may leave over, grey levels rms
};

class VolumeFaceCases : public VolumeFace {
 protected:
  // Renders each case and fits its face with a plane: at most a grey level
  // rms left over, and no pixel (a line across the face, where one sampling
  // depth is taken twice or not at all) further than 8 levels from it.
  void expect_flat(const std::vector<face_case>& cases) {
    resource_table_t& t = *resource_table;
    ASSERT_TRUE(t.RES_RADIANT_SHADOWS->read());
    ASSERT_TRUE(load_mapping("bone"));
    open();
    if (!view_->shader_set().available(shader::kVolumeMask))
      GTEST_SKIP() << "volume rendering needs the shader programs";
    for (const face_case& c : cases) {
      SCOPED_TRACE(std::string(c.mapping) + " light " + std::to_string(c.left_right) + ", " +
                   std::to_string(c.up_down) + " view angle " + std::to_string(c.view_angle));
      ASSERT_TRUE(load_mapping(c.mapping));
      t.RES_OUTLINE_VIEW_ANGLE->write(c.view_angle);
      t.RES_LIGHTING_LEFT_RIGHT->write(c.left_right);
      t.RES_LIGHTING_UP_DOWN->write(c.up_down);
      const std::vector<uint8_t> s = screen();
      const outline_scene_state::volume_pass_record& r = view_->scene().volume_passes;
      ASSERT_EQ(r.error, 0u);
      ASSERT_EQ(r.passes, 1);
      const float* l = view_->scene().lighting.direction;
      ASSERT_GT(std::acos(l[2]), 60.0 * NV_PI / 180.0) << "the slices tilt only past 60 degrees";
      const std::vector<std::array<double, 3>> face = face_pixels(s);
      ASSERT_GT(face.size(), 500u);
      double mean = 0.0;
      for (const auto& p : face) mean += p[2];
      mean /= double(face.size());
      ASSERT_GT(mean, 40.0) << "the face is lit";
      const plane_residual e = plane_residual_of(face);
      EXPECT_LE(e.rms, c.rms) << "mean grey " << mean;
      EXPECT_LE(e.deepest, 8.0) << "mean grey " << mean;
    }
  }
};

// Slanted lights: 63 degrees from the view (the default light), 72 and 90.
TEST_F(VolumeFaceCases, AFlatOpaqueFaceRendersFlatUnderSlantedLightWithShadows) {
  expect_flat({
      {"bone", 0.25, -0.5, 0},     {"bone", -0.4, 0.0, 0},     {"bone", 0.5, 0.0, 0},
      {"ct_angio", 0.25, -0.5, 0}, {"ct_angio", -0.4, 0.0, 0}, {"ct_angio", 0.5, 0.0, 0},
      {"bone", 0.25, -0.5, 40},    {"ct_angio", -0.4, 0.0, 40},
  });
}

// In perspective a slanted slab is a little longer or shorter along each
// ray than the sampling grid's step, so it holds one grid depth more or less
// where the difference adds up; every grid depth must still be taken exactly
// once along every ray and shaded as its neighbours are, or a line crosses
// the face. The light stands where the lighting sliders put it, on every
// side (65 to 90 degrees from the view); the view angles run from
// orthographic through the default to 60 degrees.
TEST_F(VolumeFaceCases, AFlatOpaqueFaceRendersFlatInPerspectiveWhereverTheLightIs) {
  struct light {
    double left_right, up_down, rms;
  };
  // At 82 degrees, the light all but grazing the face, the shadow buffer's
  // filtered reads leave faint diagonal stripes, a few grey levels deep in
  // either projection: that light is held to 1.5 levels rms.
  const light lights[] = {{0.25, -0.5, 1.0}, {-0.5, -0.5, 1.0}, {0.5, 0.5, 1.0}, {-0.3, 0.5, 1.0},
                          {0.4, 0.0, 1.0},   {0.0, -0.75, 1.0}, {0.0, 1.0, 1.0}, {-0.45, 0.3, 1.5}};
  std::vector<face_case> cases;
  for (const char* mapping : {"bone", "ct_angio"})
    for (long angle : {0L, 20L, 40L, 60L})
      for (const light& l : lights) cases.push_back({mapping, l.left_right, l.up_down, angle, l.rms});
  expect_flat(cases);
}

}  // namespace gui_volume_face
