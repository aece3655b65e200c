// The 3D view's GL object lifetime under Xvfb: a handle deletes its name
// when it goes, hands it on when moved and deletes nothing without a
// current context; the view's long-lived objects go with release and stay
// with abandon; and paints with surfaces, shadows, occlusion, depth peeling,
// depth of field and a volume leave no framebuffer, renderbuffer, texture or
// buffer behind but the view's own.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "data/dynabuf.h"
#include "data/objects.h"
#include "registry/res_values.h"
#include "registry/resource_table.h"
#include "render3d/gl_object.h"
#include "render3d/outline_canvas.h"
#include "render3d/outline_gl_objects.h"
#include "views/gl_view_context.h"
#include "views/glfont.h"
#include "views/shader.h"

#include "outline_meshes.h"
#include "outline_screen.h"

// Last: X11's macros stay out of the headers above.
#include <GL/glx.h>

namespace gui_gl_objects {

constexpr int CW = 160, CH = 160;
constexpr int W = 24, H = 24, F = 12;
constexpr double SX = 0.05;
// Names are small integers handed out from 1; a paint makes a few dozen.
constexpr GLuint kScan = 4096;

// Makes an object exist (a name is only an object once bound) and asks GL
// whether it does, for each kind of handle.
struct kind_ops {
  void (*bind)(GLuint);
  GLboolean (*is)(GLuint);
  void (*erase)(GLuint);
};
const kind_ops kTexture{[](GLuint n) { glBindTexture(GL_TEXTURE_2D, n), glBindTexture(GL_TEXTURE_2D, 0); },
                        [](GLuint n) { return glIsTexture(n); }, [](GLuint n) { glDeleteTextures(1, &n); }};
const kind_ops kFramebuffer{
    [](GLuint n) { glBindFramebuffer(GL_FRAMEBUFFER, n), glBindFramebuffer(GL_FRAMEBUFFER, 0); },
    [](GLuint n) { return glIsFramebuffer(n); }, [](GLuint n) { glDeleteFramebuffers(1, &n); }};
const kind_ops kRenderbuffer{
    [](GLuint n) { glBindRenderbuffer(GL_RENDERBUFFER, n), glBindRenderbuffer(GL_RENDERBUFFER, 0); },
    [](GLuint n) { return glIsRenderbuffer(n); }, [](GLuint n) { glDeleteRenderbuffers(1, &n); }};
const kind_ops kBuffer{[](GLuint n) { glBindBuffer(GL_ARRAY_BUFFER, n), glBindBuffer(GL_ARRAY_BUFFER, 0); },
                       [](GLuint n) { return glIsBuffer(n); }, [](GLuint n) { glDeleteBuffers(1, &n); }};

// Every name of a kind that is an object on the current context.
std::set<GLuint> live(const kind_ops& k) {
  std::set<GLuint> s;
  for (GLuint n = 1; n < kScan; ++n)
    if (k.is(n)) s.insert(n);
  return s;
}

class GlObjects : public outline_screen_test {
 protected:
  GlObjects() : outline_screen_test(CW, CH, 24) {}

  void SetUp() override {
    outline_screen_test::SetUp();
    resource_table_t& t = *resource_table;
    t.RES_XSCALE->write(SX);
    t.RES_YSCALE->write(SX);
    t.RES_ZSCALE->write(SX);
    t.RES_SEE_MARK->write(false);
    t.RES_SEE_DRAW->write(true);
    t.RES_EXPERT_MODE->write(true);
    // A cube of frames whose values rise with depth, shown by the volume.
    for (int f = 0; f < F; ++f) {
      auto* p = new uint8_t[W * H];
      std::fill(p, p + W * H, uint8_t(40 + 15 * f));
      frame_store->add_image(frame_image_t::create(p, W * H));
      position_t pos;
      pos.z = static_cast<float>(SX * f);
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
    for (int k = 0; k < 3; ++k) {
      delete t.RES_SURFACE[k]->read();
      t.RES_SURFACE[k]->write(nullptr);
    }
    t.RES_CURRENT_VISUAL_PAGE->write(0);
  }

  void open_view() {
    open(0);
    if (HasFatalFailure()) return;
    double front[3] = {0.0, 0.0, 1.0}, right[3] = {1.0, 0.0, 0.0};
    ASSERT_TRUE(view_->interactor().set_orientation(front, right));
  }

  // An opaque box behind two translucent ones overlapping in front of it:
  // shadows, occlusion and peeling all have work.
  void give_surfaces() {
    resource_table_t& t = *resource_table;
    const box boxes[3] = {
        {0.1, 1.1, 0.1, 1.1, -0.4, -0.2}, {0.2, 0.8, 0.2, 0.8, 0.7, 0.9}, {0.4, 1.0, 0.3, 0.9, 0.8, 1.0}};
    const double opacity[3] = {1.0, 0.5, 0.5};
    for (int k = 0; k < 3; ++k) {
      contour_object& o = t.RES_OBJECT->read()[k];
      o.colour = rgba_colour_t(uint8_t(200 - 60 * k), uint8_t(60 * k), 90);
      o.opacity = opacity[k];
      t.RES_SURFACE[k]->write(box_surface(boxes[k], k));
    }
  }
};

template <typename Handle>
void check_handle(const kind_ops& k) {
  // Scope end deletes.
  GLuint name = 0;
  {
    const Handle h = Handle::make();
    name = h.get();
    ASSERT_NE(name, 0u);
    k.bind(name);
    EXPECT_TRUE(k.is(name));
  }
  EXPECT_FALSE(k.is(name));

  // A move hands the name on, and the moved-from handles delete nothing:
  // not even the name once it names an object again.
  {
    Handle a = Handle::make();
    name = a.get();
    k.bind(name);
    Handle b = std::move(a);
    EXPECT_EQ(a.get(), 0u);
    EXPECT_EQ(b.get(), name);
    EXPECT_TRUE(k.is(name));
    {
      Handle c;
      c = std::move(b);
      EXPECT_EQ(b.get(), 0u);
      EXPECT_TRUE(k.is(name));
    }
    EXPECT_FALSE(k.is(name));
    k.bind(name);  // a compatibility context makes an object of any name bound
    ASSERT_TRUE(k.is(name));
  }
  EXPECT_TRUE(k.is(name));
  k.erase(name);

  // Assigning onto a live handle deletes its old name; reset deletes now.
  Handle d = Handle::make();
  const GLuint old = d.get();
  k.bind(old);
  d = Handle::make();
  k.bind(d.get());
  EXPECT_FALSE(k.is(old));
  EXPECT_TRUE(k.is(d.get()));
  const GLuint last = d.get();
  d.reset();
  EXPECT_EQ(d.get(), 0u);
  EXPECT_FALSE(k.is(last));

  // Release gives the name up undeleted.
  GLuint kept = 0;
  {
    Handle e = Handle::make();
    k.bind(e.get());
    kept = e.release();
  }
  EXPECT_TRUE(k.is(kept));
  k.erase(kept);
  EXPECT_FALSE(k.is(kept));
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(GlObjects, AHandleDeletesItsNameOnceAndAMoveHandsItOn) {
  open_view();
  ASSERT_TRUE(gl_view_context::of(view_)->make_current());
  check_handle<gl_texture>(kTexture);
  check_handle<gl_framebuffer>(kFramebuffer);
  check_handle<gl_renderbuffer>(kRenderbuffer);
  check_handle<gl_buffer>(kBuffer);
}

// Without a current context there is nothing to delete from: the handle
// leaves the name to the context, which still has it once current again.
TEST_F(GlObjects, AHandleDeletesNothingWithoutACurrentContext) {
  open_view();
  ASSERT_TRUE(gl_view_context::of(view_)->make_current());
  GLuint name = 0;
  {
    gl_texture t = gl_texture::make();
    name = t.get();
    kTexture.bind(name);
    Display* display = glXGetCurrentDisplay();
    ASSERT_NE(display, nullptr);
    ASSERT_TRUE(glXMakeCurrent(display, 0, nullptr));
    EXPECT_FALSE(gl_context_current());
  }
  ASSERT_TRUE(gl_view_context::of(view_)->make_current());
  EXPECT_TRUE(gl_context_current());
  EXPECT_TRUE(glIsTexture(name));
  glDeleteTextures(1, &name);
}

TEST_F(GlObjects, TheViewsObjectsGoWithReleaseAndStayWithAbandon) {
  open_view();
  ASSERT_TRUE(gl_view_context::of(view_)->make_current());
  for (const bool release : {true, false}) {
    outline_gl_objects o;
    o.make();
    o.volume = gl_texture::make();
    o.transfer = gl_texture::make();
    std::vector<GLuint> textures = {o.frame, o.planes[0], o.planes[3], o.volume, o.transfer};
    std::vector<GLuint> buffers = {o.vertex_buffers[0], o.vertex_buffers[200], o.index_buffers[7], o.contours,
                                   o.curve, o.rectangle};
    for (GLuint n : textures) kTexture.bind(n);
    for (GLuint n : buffers) kBuffer.bind(n);
    std::set<GLuint> distinct(textures.begin(), textures.end());
    EXPECT_EQ(distinct.size(), textures.size());
    if (release)
      o.release();
    else
      o.abandon();
    EXPECT_EQ(o.frame.get(), 0u);
    EXPECT_EQ(o.volume.get(), 0u);
    EXPECT_EQ(o.rectangle.get(), 0u);
    for (GLuint n : textures) EXPECT_EQ(bool(glIsTexture(n)), !release) << n << (release ? " released" : " abandoned");
    for (GLuint n : buffers) EXPECT_EQ(bool(glIsBuffer(n)), !release) << n << (release ? " released" : " abandoned");
    if (!release) {
      glDeleteTextures(GLsizei(textures.size()), textures.data());
      glDeleteBuffers(GLsizei(buffers.size()), buffers.data());
    }
  }
}

// Each paint's framebuffers, renderbuffers and pass textures are gone once
// it ends: what lives on is the view's frame, plane, font and volume
// textures, and the buffers do not grow from one round of paints to the
// next. At the defaults (shadows, occlusion and peeling on), and with depth
// of field as well.
TEST_F(GlObjects, PaintsLeaveOnlyTheViewsOwnObjects) {
  give_surfaces();
  open_view();
  if (!view_->scene().shader_drawing) GTEST_SKIP() << "the effects need the shader programs";
  resource_table_t& t = *resource_table;
  for (const double focus : {0.0, 0.5}) {
    t.RES_FOCUS_RANGE->write(focus);
    std::vector<std::vector<size_t>> counts;
    for (int round = 0; round < 2; ++round) {
      t.RES_CURRENT_VISUAL_PAGE->write(0);
      screen();
      EXPECT_EQ(view_->scene().last_translucent_pass, 1) << "peeled, focus " << focus;
      EXPECT_EQ(view_->scene().last_focus_passes > 0, focus > 0.0);
      t.RES_CURRENT_VISUAL_PAGE->write(3);
      screen();
      EXPECT_GT(view_->scene().volume_passes.passes, 0) << "volume drawn, focus " << focus;
      ASSERT_TRUE(gl_view_context::of(view_)->make_current());
      EXPECT_TRUE(live(kFramebuffer).empty()) << "focus " << focus;
      EXPECT_TRUE(live(kRenderbuffer).empty()) << "focus " << focus;
      std::set<GLuint> own = {view_->scene().frame_texture.name};
      for (int i = 0; i < outline_canvas::kPlanes; ++i) own.insert(view_->scene().plane_texture[i].name);
      const volume_texture_state& v = view_->scene().volume;
      EXPECT_NE(v.texture, kNoVolumeTexture);
      for (unsigned n : {v.texture, v.gradient, v.transfer, v.material, v.occupancy})
        if (n != kNoVolumeTexture) own.insert(n);
      const glfont* font = gl_view_context::of(view_)->font();
      ASSERT_NE(font, nullptr);
      own.insert(font->texture);
      const std::set<GLuint> textures = live(kTexture);
      for (GLuint n : textures)
        EXPECT_EQ(own.count(n), 1u) << "texture " << n << " outlived its paint, focus " << focus;
      counts.push_back({textures.size(), live(kBuffer).size()});
    }
    EXPECT_EQ(counts[0], counts[1]) << "focus " << focus;
  }
  t.RES_FOCUS_RANGE->write(0.0);
}

}  // namespace gui_gl_objects
