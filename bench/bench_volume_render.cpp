// Volume rendering of a 256 x 256 x 256 phantom of nested spheres into an
// 800 x 600 view seen at a slant, at qualities 3 ("Medium, linear") and 5
// ("High, linear"), with and without radiant shadows, and at quality 5 also
// in the program's default perspective: ms per paint of the
// Volume page, which draws the volume alone, finished on the GPU. Baseline: the same slices (the same
// box, direction, spacing and polygons) drawn into a target of the same
// size and format with a pass-through program, one texture fetch and one
// table look-up per fragment, blended the same way; and the shadowed
// pictures with every fragment through the full program.
// Needs a display with OpenGL 3: run it under scripts/with-display.sh;
// "--side=N" renders an N x N x N phantom instead, "--ct" the bone band of a
// real head CT (tests/segmentation/fixtures: 512 x 512 x 140 voxels of
// 0.45 x 0.45 x 1 mm, 255 in the band and 0 elsewhere) under the same rows. The counter
// process_cpu_ms is the processor time of the whole process per paint,
// every thread (the renderer's own) included.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "outline_bench_view.h"
#include "segmentation/bone_band_fixture.h"
#include "render3d/volume_settings.h"
#include "render3d/volume_slices.h"
#include "render3d/volume_texture.h"
#include "views/gl_view_context.h"

namespace {

constexpr int kWidth = 800, kHeight = 600;
int side = 256;
outline_bench_view* bench_view = nullptr;

// Values 60, 140 and 220 inside spheres of radius 0.48, 0.32 and 0.16 of the
// side about the stack's centre, 0 outside.
uint8_t phantom(int32_t x, int32_t y, int32_t z) {
  const double c = (side - 1) / 2.0;
  const double r = std::sqrt((x - c) * (x - c) + (y - c) * (y - c) + (z - c) * (z - c)) / side;
  return r < 0.16 ? 220 : r < 0.32 ? 140 : r < 0.48 ? 60 : 0;
}

// The bone band of the head CT, frames 1 mm apart; false when the fixture
// cannot be read.
bool load_head_ct() {
  const std::vector<uint8_t> bits = bone_band::read_bits(NV_BONE_BAND_FIXTURE);
  if (bits.empty()) return false;
  load_bench_frames(bone_band::kWidth, bone_band::kHeight, bone_band::kDepth, 0.045, 0.1,
                    [&](int32_t x, int32_t y, int32_t z) {
                      uint8_t v = 0;
                      bone_band::unpack(bits, x, y, z, 1, 1, 1, &v);
                      return v;
                    });
  return true;
}

const char* const kPassVertex = R"(#version 130
uniform mat4 proj_matrix;
in vec3 position;
in vec3 coord;
out vec3 volume_coord;
void main() {
  volume_coord = coord;
  gl_Position = proj_matrix * vec4(position, 1.0);
}
)";

const char* const kPassFragment = R"(#version 130
uniform sampler3D texdata;
uniform sampler1D texmap1;
in vec3 volume_coord;
out vec4 fragment_colour;
void main() {
  vec4 c = texture(texmap1, texture(texdata, volume_coord).r);
  fragment_colour = vec4(c.rgb * c.a, 1.0 - c.a);
}
)";

GLuint compile(GLenum kind, const char* text) {
  const GLuint s = glCreateShader(kind);
  glShaderSource(s, 1, &text, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[1024] = {};
    glGetShaderInfoLog(s, sizeof log, nullptr, log);
    std::fprintf(stderr, "pass-through shader: %s\n", log);
    glDeleteShader(s);
    return 0;
  }
  return s;
}

// The pass-through program, its target and the slices of the last paint's
// volume, rebuilt from the view's state as that paint made them.
class pass_through {
 public:
  ~pass_through() {
    if (program_) glDeleteProgram(program_);
    if (framebuffer_) glDeleteFramebuffers(1, &framebuffer_);
    if (colour_) glDeleteTextures(1, &colour_);
    if (buffer_) glDeleteBuffers(1, &buffer_);
  }

  bool make(const outline_canvas& view, bool shadows, long quality) {
    for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; ++i) {
    }
    const GLuint vs = compile(GL_VERTEX_SHADER, kPassVertex), fs = compile(GL_FRAGMENT_SHADER, kPassFragment);
    if (!vs || !fs) return false;
    program_ = glCreateProgram();
    glAttachShader(program_, vs);
    glAttachShader(program_, fs);
    glBindAttribLocation(program_, 0, "position");
    glBindAttribLocation(program_, 1, "coord");
    glLinkProgram(program_);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(program_, GL_LINK_STATUS, &ok);
    if (!ok) return false;

    const outline_scene_state::volume_pass_record& record = view.scene().volume_passes;
    w_ = record.target_w, h_ = record.target_h;
    glGenTextures(1, &colour_);
    glBindTexture(GL_TEXTURE_2D, colour_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16F, w_, h_, 0, GL_RGBA, GL_FLOAT, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &framebuffer_);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour_, 0);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (!complete) return false;

    // The slices of that call: its direction, box and spacing.
    const volume_texture_state& v = view.scene().volume;
    volume_render_settings settings = volume_settings(quality, 1.0, false, false, 0.0);
    const outline_lighting& lights = view.scene().lighting;
    const vec3_t light{lights.direction[0], lights.direction[1], lights.direction[2]};
    const volume_direction dir = volume_slicing_direction(shadows, light, lights.front, settings);
    std::array<vec3_t, 8> corners = v.corners;
    volume_enlarge_corners(corners, settings.slice_skip, v.geometry.w, v.geometry.h, v.geometry.f);
    const std::array<vec3_t, 8> eye = volume_eye_corners(v.geometry, view.camera().modelview, corners);
    const volume_slice_range range = volume_slice_range_of(eye, dir.d);
    std::vector<float> vertices;
    for (double t : volume_slice_parameters(range, record.spacing, true)) {
      const std::vector<volume_slice_point> polygon = volume_slice_polygon(eye, corners, dir.d, range, t);
      if (polygon.size() < 3) continue;
      volume_slice_buffer(polygon, vertices);
      slices_.push_back(vertices);
    }
    for (int i = 0; i < 16; ++i) projection_[i] = float(view.camera().projection[i]);
    glGenBuffers(1, &buffer_);
    return glGetError() == GL_NO_ERROR;
  }

  void draw(const outline_canvas& view) {
    const volume_texture_state& v = view.scene().volume;
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    glViewport(0, 0, w_, h_);
    glDisable(GL_DEPTH_TEST);
    const float clear[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    glClearBufferfv(GL_COLOR, 0, clear);
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_DST_ALPHA, GL_ONE, GL_DST_ALPHA, GL_ZERO);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_3D, v.texture);
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_1D, v.transfer);
    glActiveTexture(GL_TEXTURE0);
    glUseProgram(program_);
    glUniformMatrix4fv(glGetUniformLocation(program_, "proj_matrix"), 1, GL_FALSE, projection_);
    glUniform1i(glGetUniformLocation(program_, "texdata"), 0);
    glUniform1i(glGetUniformLocation(program_, "texmap1"), 2);
    glBindBuffer(GL_ARRAY_BUFFER, buffer_);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    for (const std::vector<float>& s : slices_) {
      const GLsizei count = GLsizei(s.size() / 6);
      glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(s.size() * sizeof(float)), s.data(), GL_STATIC_DRAW);
      glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
      glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 0, reinterpret_cast<const void*>(count * 3 * sizeof(float)));
      glDrawArrays(GL_TRIANGLE_FAN, 0, count);
    }
    glDisableVertexAttribArray(0);
    glDisableVertexAttribArray(1);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glUseProgram(0);
    glBlendFunc(GL_ONE, GL_ZERO);
    glEnable(GL_DEPTH_TEST);
    glBindTexture(GL_TEXTURE_3D, 0);
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_1D, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }

  size_t slices() const { return slices_.size(); }

 private:
  GLuint program_ = 0, framebuffer_ = 0, colour_ = 0, buffer_ = 0;
  int32_t w_ = 1, h_ = 1;
  float projection_[16] = {};
  std::vector<std::vector<float>> slices_;
};

// Processor time of the whole process, every thread (the renderer's own
// included), in ms: on a busy machine it stays what the work costs.
double process_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

void use_settings(long quality, bool shadows) {
  resource_table->RES_VOLUME_QUALITY->write(quality);
  resource_table->RES_RADIANT_SHADOWS->write(shadows);
}

// ms per paint at a quality, with or without shadows; without skipping,
// every slice is drawn everywhere; without carrying, every fragment of the
// shadowed passes runs the full program, empty space included; without
// faces, a classifying draw on every slice of the shadowed passes tells
// the carrying program's fragments from the full program's.
void render(benchmark::State& state, long quality, bool shadows, bool skipping = true, bool carrying = true,
            long view_angle = 0, bool faces = true) {
  use_settings(quality, shadows);
  resource_table->RES_OUTLINE_VIEW_ANGLE->write(view_angle);
  outline_canvas& view = bench_view->view();
  view.seams().volume_skipping = skipping;
  view.seams().volume_carry_empty = carrying;
  view.seams().volume_faces_span = faces ? volume_bricks::kMarkedSpanRatio : -1.0;
  // One paint outside the timing: the renderer compiles its programs for
  // the states a setting uses the first time it meets them.
  const bool drawn = bench_view->paint_volume_page();
  // NV_VOLUME_PICTURES names a folder for each setting's picture, to
  // compare the pictures of two versions of the renderer.
  if (const char* folder = std::getenv("NV_VOLUME_PICTURES"); folder && drawn && skipping) {
    const wxString name =
        wxString::Format("%s/quality%ld_shadows%d%s%s%s.png", folder, quality, shadows ? 1 : 0,
                         carrying ? "" : "_full", faces ? "" : "_classified", view_angle ? "_perspective" : "");
    wxString why;
    if (!view.dump_window(name, wxBITMAP_TYPE_PNG, &why)) std::fprintf(stderr, "%s: %s\n", name.utf8_str().data(), why.utf8_str().data());
  }
  const double cpu_start = process_cpu_ms();
  for (auto _ : state) {
    if (!drawn) {
      state.SkipWithError("the volume was not drawn");
      break;
    }
    if (!bench_view->paint_volume_page()) {
      state.SkipWithError("the volume was not drawn");
      break;
    }
  }
  state.counters["process_cpu_ms"] = (process_cpu_ms() - cpu_start) / double(std::max<int64_t>(1, state.iterations()));
  const outline_scene_state::volume_pass_record& r = view.scene().volume_passes;
  state.counters["passes"] = r.passes;
  state.counters["slices"] = double(r.slices[0] + r.slices[1]);
  // Of those, the slices left out as sampling clear values alone.
  state.counters["clear_slices"] = double(r.clear_slices[0] + r.clear_slices[1]);
  state.counters["target_w"] = r.target_w;
  state.counters["target_h"] = r.target_h;
  state.counters["pixel_step"] = r.settings.pixel_step;
  // Share of the target's pixels that stopped taking slices as opaque.
  state.counters["opaque_pixels"] = double(r.terminated) / (double(r.target_w) * r.target_h);
  // Fragments that only carried the light through empty space, per target pixel.
  state.counters["carried_per_pixel"] = double(r.carried) / (double(r.target_w) * r.target_h);
  // Passes whose carried fragments the bricks' faces told apart.
  state.counters["carry_by_faces"] = double(int(r.carry_by_faces[0]) + int(r.carry_by_faces[1]));
  state.counters["zoom"] = resource_table->RES_OUTLINE_ZOOM->read();
  // The bricks from each line's first mark to its last over the marked ones:
  // the marked faces serve up to volume_bricks::kMarkedSpanRatio.
  state.counters["span_ratio"] = view.scene().volume.occupancy_span_ratio;
  if (r.error != 0) state.SkipWithError("volume rendering left a GL error");
  view.seams().volume_skipping = true;
  view.seams().volume_carry_empty = true;
  view.seams().volume_faces_span = volume_bricks::kMarkedSpanRatio;
  resource_table->RES_OUTLINE_VIEW_ANGLE->write(0);
}

// The same slices through the pass-through program.
void render_pass_through(benchmark::State& state, long quality, bool shadows) {
  use_settings(quality, shadows);
  outline_canvas& view = bench_view->view();
  // One paint of the real thing leaves the box, direction and spacing.
  if (!bench_view->paint_volume_page()) {
    state.SkipWithError("the volume was not drawn");
    return;
  }
  gl_view_context::of(&view)->make_current();
  pass_through p;
  if (!p.make(view, shadows, quality)) {
    state.SkipWithError("the pass-through program or its target could not be made");
    return;
  }
  const outline_scene_state::volume_pass_record& r = view.scene().volume_passes;
  if (r.passes != 1 || p.slices() != r.slices[0]) {
    state.SkipWithError("the slices differ from those of the paint");
    return;
  }
  for (auto _ : state) {
    p.draw(view);
    glFinish();
  }
  state.counters["slices"] = double(p.slices());
  if (glGetError() != GL_NO_ERROR) state.SkipWithError("the pass-through draw left a GL error");
}

void BM_VolumeRender(benchmark::State& state) { render(state, state.range(0), state.range(1) != 0); }
// The same with every slice drawn everywhere: what skipping saves.
void BM_VolumeRenderEverySlice(benchmark::State& state) { render(state, state.range(0), state.range(1) != 0, false); }
// The shadowed pictures with every fragment through the full program: what
// carrying the light through empty space saves.
void BM_VolumeRenderFullProgram(benchmark::State& state) {
  render(state, state.range(0), state.range(1) != 0, true, false);
}
// The shadowed pictures with a classifying draw on every slice: what the
// marked bricks' faces save.
void BM_VolumeRenderClassified(benchmark::State& state) {
  render(state, state.range(0), state.range(1) != 0, true, true, 0, false);
}
// The same view in the program's default perspective (40 degrees): the
// shadowed pass's tilted slabs hold two sampling depths along bands of
// pixels, each shaded on its own.
void BM_VolumeRenderPerspective(benchmark::State& state) {
  render(state, state.range(0), state.range(1) != 0, true, true, 40);
}
void BM_PassThroughSlices(benchmark::State& state) {
  render_pass_through(state, state.range(0), state.range(1) != 0);
}

// Arguments: quality, radiant shadows.
BENCHMARK(BM_VolumeRender)
    ->ArgsProduct({{3, 5}, {0, 1}})
    ->ArgNames({"quality", "shadows"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_VolumeRenderEverySlice)
    ->ArgsProduct({{3, 5}, {0}})
    ->ArgNames({"quality", "shadows"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_VolumeRenderFullProgram)
    ->ArgsProduct({{3, 5}, {1}})
    ->ArgNames({"quality", "shadows"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_VolumeRenderClassified)
    ->ArgsProduct({{3, 5}, {1}})
    ->ArgNames({"quality", "shadows"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_VolumeRenderPerspective)
    ->ArgsProduct({{5}, {0, 1}})
    ->ArgNames({"quality", "shadows"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_PassThroughSlices)
    ->ArgsProduct({{3, 5}, {0, 1}})
    ->ArgNames({"quality", "shadows"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  side = bench_side_argument(argc, argv, side);
  bool head_ct = false;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--ct") == 0) {
      head_ct = true;
      std::copy(argv + i + 1, argv + argc, argv + i);
      --argc;
      break;
    }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!outline_bench_view::start(argc, argv)) return 1;
  int rc = 0;
  {
    headless_session session;
    // NV_VOLUME_RUNTIME names another runtime folder (its shaders), to
    // time two versions of the programs against each other.
    const char* runtime = std::getenv("NV_VOLUME_RUNTIME");
    outline_bench_view bench(runtime && *runtime ? runtime : NV_RUNTIME_DIR);
    bench_view = &bench;
    // One row per sphere: red, green and blue, the inner ones more opaque.
    volume_object* rows = resource_table->RES_VOLUME->read();
    for (int i = 0; i < NUM_VOLUME_ROWS; ++i) rows[i].enabled = 0;
    const struct {
      int value;
      rgba_colour_t colour;
      int opacity;
    } spheres[] = {{60, rgba_colour_t(255, 60, 60), 40}, {140, rgba_colour_t(60, 255, 60), 90},
                   {220, rgba_colour_t(60, 60, 255), 200}};
    for (int i = 0; i < 3; ++i) {
      rows[i].enabled = 1;
      rows[i].data_value = spheres[i].value;
      rows[i].colour = spheres[i].colour;
      rows[i].opacity = spheres[i].opacity;
    }
    if (!head_ct) {
      load_bench_stack(side, side, 4.0 / side, phantom);
    } else if (!load_head_ct()) {
      std::fprintf(stderr, "cannot read %s\n", NV_BONE_BAND_FIXTURE);
      rc = 1;
    }
    // A slanted view: hexagonal slices.
    double front[3] = {0.4082482904638631, 0.4082482904638631, 0.8164965809277261};
    double right[3] = {0.7071067811865476, -0.7071067811865476, 0.0};
    if (rc != 0 || !bench.open(kWidth, kHeight, front, right)) {
      rc = 1;
    } else if (!bench.paint_volume_page()) {
      std::fprintf(stderr, "the volume of %d x %d x %d was not drawn\n", side, side, side);
      rc = 1;
    } else {
      benchmark::RunSpecifiedBenchmarks();
    }
    bench_view = nullptr;
  }
  outline_bench_view::end();
  benchmark::Shutdown();
  return rc;
}
