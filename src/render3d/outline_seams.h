// What tests and benchmarks switch in the 3D view's paint: texture uploads
// and the 3D texture limit, the volume texture's refusals and clock, GL
// faults of depth peeling and depth of field, a probe of the effect
// textures, and the paint's shortcuts. An empty field takes the view's own
// way (OpenGL, the local clock, nothing); the program sets none of them.
#pragma once

#include <cstdint>
#include <functional>

#include "render3d/volume_texture.h"

struct outline_seams {
  // Every texture upload: (width, height, RGBA texels) into the bound 2D
  // texture, true when taken. Empty: OpenGL's.
  std::function<bool(int32_t w, int32_t h, const uint8_t* texels)> texture_upload;
  // The largest 3D texture side for the volume texture's build. Empty:
  // OpenGL's.
  std::function<int32_t()> volume_size_limit;
  // The volume texture's allocations to refuse as out of memory.
  std::function<bool(int32_t w, int32_t h, int32_t f)> volume_refusal;
  // The clock (ms) of the volume texture's progress display.
  std::function<long()> volume_clock;
  // Depth peeling's GL failures: the error to report after making the
  // textures (stage 0) or after the depth blit (stage 1), and depth of
  // field's after its blit (stage 2); 0 none.
  std::function<unsigned(int stage)> peel_fault;
  // Called, context current, with the shadow and occlusion textures for
  // opaque and for translucent receivers (0: not made) once they are made.
  std::function<void(const unsigned textures[4])> effect_probe;

  // The paint's shortcuts, on in the program. The pass without shadows
  // skips the fragments that cannot change the picture: those in front of
  // the first bricks with shown values, and those of pixels the volume has
  // already made opaque; every pass leaves out the slices that sample clear
  // values alone where that changes nothing; the slices read a light
  // buffer's own texel without filtering where the light's point lies at its
  // centre. Off draws every slice everywhere and filters every light read
  // (the same picture within a grey level), for comparison with the full work.
  bool volume_skipping = true;
  // The shadowed passes draw the fragments whose samples all read clear
  // values with a program that only carries the light on; off, every
  // fragment runs the full program (the same picture).
  bool volume_carry_empty = true;
  // Where the bricks with shown values leave few gaps along the lines (their
  // span ratio at most this bound), those fragments are told from the others
  // by the depth of the bricks' faces (the nearest for the slices in front of
  // the middle, the farthest for those behind it), which fills the gaps; elsewhere a
  // classifying draw marks them on every slice (the same picture). Below 0,
  // never by faces.
  double volume_faces_span = volume_bricks::kMarkedSpanRatio;
  // Where nothing of the scene lies in front of the volume's farthest point,
  // the slices take the scene's depth as the far plane rather than read it;
  // off, they read it (the same picture).
  bool volume_far_depth = true;
  // Depth peeling stops after the first empty layer; off peels every layer
  // set (the same picture).
  bool peel_stop = true;
};
