// GLEW before any other OpenGL header.
#include <GL/glew.h>

#include "views/gl_view_context.h"

#include <algorithm>

#include <wx/glcanvas.h>

#include "views/x_server.h"
#include "views/gl_view_support.h"
#include "views/glfont.h"
#include "views/shader.h"

namespace {
// Every live view context, so that other windows can ask a view about its
// OpenGL state (the 3D view's shader programs, for features that need them).
std::vector<gl_view_context*>& live_contexts() {
  // Built at the first call, so it is ready however early the first view is made. The pointers are
  // not owned: the constructor adds one and the destructor takes it out.
  static std::vector<gl_view_context*> live;
  return live;
}
}  // namespace

gl_view_context::gl_view_context(wxGLCanvas& canvas)
    : canvas_(canvas), shaders_(std::make_unique<shader>()) {
  // Registered before any wxGLContext exists, so of() can return a view that has not drawn yet;
  // show_last_picture() tests for that itself.
  live_contexts().push_back(this);
}

// Compares addresses and does not look into canvas, so a null canvas simply matches nothing.
gl_view_context* gl_view_context::of(const wxGLCanvas* canvas) {
  for (gl_view_context* c : live_contexts())
    if (&c->canvas_ == canvas) return c;
  return nullptr;
}

gl_view_context::~gl_view_context() {
  auto& live = live_contexts();
  // Leaves the list before the members are torn down, so that of() cannot hand out a
  // half-destroyed view.
  live.erase(std::remove(live.begin(), live.end(), this), live.end());
  // The delete calls below act on whichever context is current. This tests context_ rather than
  // calling make_current(), which would make a context just to destroy it.
  if (set_up_ && context_ && canvas_.SetCurrent(*context_)) {
    if (!textures_.empty()) glDeleteTextures(static_cast<GLsizei>(textures_.size()), textures_.data());
    if (!buffers_.empty()) glDeleteBuffers(static_cast<GLsizei>(buffers_.size()), buffers_.data());
    drop_kept_picture();
    font_.reset();
    shaders_->delete_programs();
  } else {
    // Without a current context the names cannot be deleted; the context's
    // own destruction frees them.
    font_.release();
    shaders_->installed_mask = 0;
  }
}

wxGLContext& gl_view_context::context() {
  if (!context_) context_ = std::make_unique<wxGLContext>(&canvas_);
  return *context_;
}

// context() runs first and fills context_, which makes the dereference on the right valid.
bool gl_view_context::make_current() { return context().IsOK() && canvas_.SetCurrent(*context_); }

void gl_view_context::load_font(int32_t number) {
  // The new font is built before the old one is destroyed. It keeps a plain pointer to the shader
  // set, which is declared before font_ and so outlives it.
  font_ = std::make_unique<glfont>(number, shaders_.get());
  font_->set_blend(true);
}

unsigned gl_view_context::new_texture() {
  GLuint name = 0;
  glGenTextures(1, &name);
  // A name of 0 means none was made; it is not recorded, and the caller sees the 0.
  if (name) textures_.push_back(name);
  return name;
}

void gl_view_context::new_buffers(int count, unsigned* names) {
  if (count <= 0) return;
  glGenBuffers(count, names);
  buffers_.insert(buffers_.end(), names, names + count);
}

void gl_view_context::delete_texture(unsigned& name) {
  if (!name) return;
  glDeleteTextures(1, &name);
  // A name left in the list could be given out again by OpenGL and then be deleted under its new
  // user. The caller's variable is cleared last, as the search still needs its value.
  textures_.erase(std::remove(textures_.begin(), textures_.end(), name), textures_.end());
  name = 0;
}

void gl_view_context::presented() {
  drop_kept_picture();
  gl_drawable_size(canvas_, presented_width_, presented_height_);
}

void gl_view_context::drop_kept_picture() {
  if (kept_framebuffer_) glDeleteFramebuffers(1, &kept_framebuffer_);
  if (kept_colour_) glDeleteRenderbuffers(1, &kept_colour_);
  // Zeroed names make a second call do nothing and tell show_last_picture() to take a new copy.
  kept_framebuffer_ = kept_colour_ = 0;
}

namespace {

// The state a copy between framebuffers changes, put back at the end of
// the scope: the bindings, the buffers read and drawn, the scissor test
// and the colour mask.
class framebuffer_copy_state {
 public:
  framebuffer_copy_state() {
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_);
    glGetIntegerv(GL_READ_BUFFER, &read_buffer_);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_);
    glGetIntegerv(GL_DRAW_BUFFER, &draw_buffer_);
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &renderbuffer_);
    glGetBooleanv(GL_COLOR_WRITEMASK, mask_);
    scissor_ = glIsEnabled(GL_SCISSOR_TEST);
    // The scissor box would clip both the blits and the clear, and the colour mask would hold
    // channels back from the clear.
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  }
  ~framebuffer_copy_state() {
    // The read and draw buffer choices belong to the bound framebuffer, so each binding goes back
    // before its buffer.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read_));
    glReadBuffer(static_cast<GLenum>(read_buffer_));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw_));
    glDrawBuffer(static_cast<GLenum>(draw_buffer_));
    glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(renderbuffer_));
    glColorMask(mask_[0], mask_[1], mask_[2], mask_[3]);
    if (scissor_) glEnable(GL_SCISSOR_TEST);
  }
  framebuffer_copy_state(const framebuffer_copy_state&) = delete;
  framebuffer_copy_state& operator=(const framebuffer_copy_state&) = delete;

 private:
  GLint read_ = 0, read_buffer_ = 0, draw_ = 0, draw_buffer_ = 0, renderbuffer_ = 0;
  GLboolean mask_[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
  GLboolean scissor_ = GL_FALSE;
};

}  // namespace

// Copies the back buffer's picture into a framebuffer of its own.
bool gl_view_context::keep_last_picture() {
  if (!GLEW_VERSION_3_0 && !GLEW_ARB_framebuffer_object) return false;
  // At least 1 x 1: the caller gets here only when this size equals the drawable's, which it has
  // checked.
  const int w = presented_width_, h = presented_height_;
  glGenRenderbuffers(1, &kept_colour_);
  glBindRenderbuffer(GL_RENDERBUFFER, kept_colour_);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
  glGenFramebuffers(1, &kept_framebuffer_);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, kept_framebuffer_);
  glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, kept_colour_);
  if (glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    drop_kept_picture();
    return false;
  }
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glReadBuffer(GL_BACK);
  glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  kept_width_ = w;
  kept_height_ = h;
  return true;
}

bool gl_view_context::show_last_picture() {
  if (!set_up_ || !context_) return false;
  int w = 0, h = 0;
  gl_drawable_size(canvas_, w, h);
  if (w < 1 || h < 1) return false;
  // A picture still in the back buffer is usable only at its own size, while one kept aside can be
  // placed in a window of any size. After back_buffer_drawn() the size is 0 x 0 and matches no
  // drawable.
  if (!kept_framebuffer_ && (presented_width_ != w || presented_height_ != h)) return false;
  gl_current_context_scope current;
  if (!make_current()) return false;
  {
    framebuffer_copy_state state;
    if (!kept_framebuffer_ && !keep_last_picture()) return false;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, kept_framebuffer_);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glDrawBuffer(GL_BACK);
    // Resized since: the picture stays at the top left on the view's
    // clear colour (its background, set by every paint).
    if (w != kept_width_ || h != kept_height_) glClear(GL_COLOR_BUFFER_BIT);
    const int cw = std::min(w, kept_width_), ch = std::min(h, kept_height_);
    // OpenGL counts rows from the bottom, so the top edges are lined up by height. A kept 800 x
    // 600 picture in a 1000 x 500 window gives cw 800 and ch 500: rows 100 to 600 go to rows 0 to
    // 500, losing the bottom 100. In a window 700 high, all 600 rows go to rows 100 to 700.
    glBlitFramebuffer(0, kept_height_ - ch, cw, kept_height_, 0, h - ch, cw, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  }
  canvas_.SwapBuffers();
  return true;
}
