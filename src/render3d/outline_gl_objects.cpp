/*
 * Creates, deletes or forgets the view's GL handles as a group. make() fills the handles the view
 * needs at once and leaves the volume textures empty; release() and abandon() share one walk over
 * both sorts, so a handle added to the class must be added to that walk too.
 */
#include <GL/glew.h>

#include "render3d/outline_gl_objects.h"

namespace {

template <typename F>
void each(outline_gl_objects& o, F f) {
  f(o.frame);
  for (gl_texture& p : o.planes) f(p);
  for (gl_buffer& b : o.vertex_buffers) f(b);
  for (gl_buffer& b : o.index_buffers) f(b);
  f(o.contours);
  f(o.curve);
  f(o.rectangle);
  for (gl_texture* t : {&o.volume, &o.gradient, &o.transfer, &o.material, &o.occupancy}) f(*t);
}

}  // namespace

void outline_gl_objects::make() {
  frame = gl_texture::make();
  for (gl_texture& p : planes) p = gl_texture::make();
  for (gl_buffer& b : vertex_buffers) b = gl_buffer::make();
  for (gl_buffer& b : index_buffers) b = gl_buffer::make();
  contours = gl_buffer::make();
  curve = gl_buffer::make();
  rectangle = gl_buffer::make();
}

void outline_gl_objects::release() {
  each(*this, [](auto& o) { o.reset(); });
}

void outline_gl_objects::abandon() {
  // The handle's own release() drops the name without a GL call, whereas reset() above deletes it
  // and so needs the context.
  each(*this, [](auto& o) { o.release(); });
}

void outline_gl_objects::release_volume() {
  for (gl_texture* t : {&volume, &gradient, &transfer, &material, &occupancy}) t->reset();
}
