// One OpenGL object name, owned: a texture, framebuffer, renderbuffer or
// buffer made on the current context and deleted when the handle
// goes, so that a pass that returns early frees what it made. Moves hand the
// name on; copies are refused. A handle deletes only while a context is
// current: its owner makes the view's context current first, or gives the
// name up (release) when it cannot, and the context's destruction frees it.
#pragma once

#include <GL/glew.h>

#include <utility>

// True while this thread has an OpenGL context current.
bool gl_context_current();

enum class gl_kind { texture, framebuffer, renderbuffer, buffer };

template <gl_kind Kind>
class gl_object {
 public:
  gl_object() = default;
  ~gl_object() { reset(); }
  gl_object(const gl_object&) = delete;
  gl_object& operator=(const gl_object&) = delete;
  gl_object(gl_object&& other) noexcept : name_(other.release()) {}
  gl_object& operator=(gl_object&& other) noexcept {
    if (this != &other) {
      reset();
      name_ = other.release();
    }
    return *this;
  }

  // A new name of this kind on the current context.
  static gl_object make() {
    gl_object o;
    switch (Kind) {
      case gl_kind::texture: glGenTextures(1, &o.name_); break;
      case gl_kind::framebuffer: glGenFramebuffers(1, &o.name_); break;
      case gl_kind::renderbuffer: glGenRenderbuffers(1, &o.name_); break;
      case gl_kind::buffer: glGenBuffers(1, &o.name_); break;
    }
    return o;
  }

  GLuint get() const { return name_; }
  operator GLuint() const { return name_; }  // NOLINT: names are passed to GL calls as they are
  // Deletes the name now (nothing when there is none).
  void reset() {
    if (name_ && gl_context_current()) {
      switch (Kind) {
        case gl_kind::texture: glDeleteTextures(1, &name_); break;
        case gl_kind::framebuffer: glDeleteFramebuffers(1, &name_); break;
        case gl_kind::renderbuffer: glDeleteRenderbuffers(1, &name_); break;
        case gl_kind::buffer: glDeleteBuffers(1, &name_); break;
      }
    }
    name_ = 0;
  }
  // Gives the name up undeleted.
  GLuint release() { return std::exchange(name_, 0u); }

 private:
  GLuint name_ = 0;
};

using gl_texture = gl_object<gl_kind::texture>;
using gl_framebuffer = gl_object<gl_kind::framebuffer>;
using gl_renderbuffer = gl_object<gl_kind::renderbuffer>;
using gl_buffer = gl_object<gl_kind::buffer>;
