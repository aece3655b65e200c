// The OpenGL lifetime of one view: its context, shader set, font and the
// texture and buffer names it makes. The context is made when the view first
// draws (a driver context costs tens of milliseconds, and views on hidden
// pages may never draw), set up at its first paint and deleted with the view
// (with the context current, when it ever was). The 2D views and the 3D view
// each hold one.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class glfont;
class shader;
class wxGLCanvas;
class wxGLContext;

class gl_view_context {
 public:
  explicit gl_view_context(wxGLCanvas& canvas);
  ~gl_view_context();
  gl_view_context(const gl_view_context&) = delete;
  gl_view_context& operator=(const gl_view_context&) = delete;

  // Makes the context current on the canvas, making the context first when
  // there is none yet; false when it cannot be.
  bool make_current();
  // The context, made now when there is none yet.
  wxGLContext& context();

  // The first paint's set-up has run: from then on the destructor deletes
  // the GL objects.
  bool set_up() const { return set_up_; }
  void mark_set_up() { set_up_ = true; }

  shader& shaders() { return *shaders_; }
  // The context of a view, found by its canvas; null when it has none.
  static gl_view_context* of(const wxGLCanvas* canvas);
  // The font, or null before the first set-up.
  glfont* font() const { return font_.get(); }
  // A new font of number (RES_GLUT_FONT) on the shader set, drawing with
  // blending; the context must be current.
  void load_font(int32_t number);

  // A paint has presented the back buffer; the context is current. The
  // buffer keeps that picture after the swap (the swap copies it to the
  // window on the software drivers and X servers without a compositor the
  // program runs on), until the view draws into it again. Frees a picture
  // kept aside for a hold.
  void presented();
  // The back buffer was drawn into without being presented (a view saved
  // as an image): it no longer holds the picture on the screen.
  void back_buffer_drawn() { presented_width_ = presented_height_ = 0; }
  // Shows the last picture presented again without drawing the scene, for
  // a view asked to paint while the views are held (the window manager
  // moved a window, a dialog came or went): left blank, the view showed a
  // grey block or another window's pixels until the hold ended. The
  // picture is copied aside at the first such paint, as the back buffer
  // may be drawn into meanwhile, and put back at each. The context that
  // was current before stays current. False when there is no picture: the
  // view was never drawn or has changed size since, or the driver cannot
  // copy between framebuffers.
  bool show_last_picture();

  // Names made on the current context and deleted with it.
  unsigned new_texture();
  void new_buffers(int count, unsigned* names);
  void delete_texture(unsigned& name);

 private:
  wxGLCanvas& canvas_;
  std::unique_ptr<wxGLContext> context_;
  std::unique_ptr<shader> shaders_;
  std::unique_ptr<glfont> font_;
  std::vector<unsigned> textures_;
  std::vector<unsigned> buffers_;
  bool set_up_ = false;
  // The window size at the last presented paint; 0 x 0 when the back
  // buffer holds no picture shown.
  int presented_width_ = 0, presented_height_ = 0;
  // The picture kept aside while the views are held, and its size.
  unsigned kept_framebuffer_ = 0, kept_colour_ = 0;
  int kept_width_ = 0, kept_height_ = 0;

  bool keep_last_picture();
  void drop_kept_picture();
};
