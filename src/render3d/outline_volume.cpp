// Volume rendering in the 3D view: the entry point, the upload of the volume
// texture slice by slice and of the transfer-function textures, and the
// placement of the render box. The arithmetic is in volume_texture.cpp.
#include <GL/glew.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

#include <wx/log.h>
#include <wx/time.h>

#include "data/dynabuf.h"
#include "data/landmarks.h"
#include "data/reslice_info.h"
#include "medical/dicom_utility.h"
#include "registry/resource_table.h"
#include "render3d/outline_canvas.h"
#include "render3d/gl_depth_format.h"
#include "render3d/volume_target.h"
#include "surfaces/surface_section.h"
#include "views/globcmap.h"
#include "views/reslice_internals.h"
#include "views/shader.h"

namespace {

// The state reports the names of the view's volume textures, with
// kNoVolumeTexture for one not made.
void report_names(volume_texture_state& v, const outline_gl_objects& o) {
  // The state holds plain copies of the names, not ownership, so this must run after each make or
  // reset of a texture. volume_render decides from these copies whether a build is due.
  auto name = [](const gl_texture& t) { return t.get() != 0 ? t.get() : kNoVolumeTexture; };
  v.texture = name(o.volume);
  v.gradient = name(o.gradient);
  v.transfer = name(o.transfer);
  v.material = name(o.material);
  v.occupancy = name(o.occupancy);
}

// The paint stopwatch stands still while a stage builds textures, so that the
// paint time excludes it.
class paused_stopwatch {
 public:
  explicit paused_stopwatch(wxStopWatch& w) : w_(w) { w_.Pause(); }
  ~paused_stopwatch() { w_.Resume(); }
  // A copy would resume the watch in its own destructor while the first object still counts on the
  // pause.
  paused_stopwatch(const paused_stopwatch&) = delete;
  paused_stopwatch& operator=(const paused_stopwatch&) = delete;

 private:
  wxStopWatch& w_;
};

// Slices are handed to GL as tightly packed bytes. With GL's usual alignment of 4, a one-channel
// row of 301 texels would be read as 304 bytes, which skews the image and runs past the end of the
// buffer. The destructor puts the old value back on every way out of the scope.
class unpack_alignment {
 public:
  unpack_alignment() {
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &previous_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  }
  ~unpack_alignment() { glPixelStorei(GL_UNPACK_ALIGNMENT, previous_); }

 private:
  // This is GL's own initial value; the constructor overwrites it with the current one.
  GLint previous_ = 4;
};

}  // namespace

void outline_canvas::release_volume() {
  gl_objects_.release_volume();
  report_names(scene_.volume, gl_objects_);
}

// Runs the stages in a fixed order: geometry, settings and target, volume texture, transfer
// textures, placement, passes. The result is true only when the passes were drawn; a release, an
// unmet condition or a failed stage gives false. A rebuild renews the volume and the transfer
// stage, while update_map renews the latter alone.
bool outline_canvas::volume_render(bool rebuild, bool update_map, bool release) {
  volume_texture_state& v = scene_.volume;
  if (release) {
    release_volume();
    // Failure and reduction messages share this flag and appear once while it is set. Clearing it
    // lets the next build report again.
    v.message_shown = false;
    return false;
  }
  const resource_table_t& t = *resource_table;
  // At least two frames are needed because the spacing below divides by the frame count less one.
  // The request for the program stands last, so it is made only when all the other conditions
  // hold.
  if (!shader_set().available(shader::kVolumeMask) || t.RES_BUF_FRAMES->read() < 2 || t.RES_BUF_WIDTH->read() < 2 ||
      t.RES_BUF_HEIGHT->read() < 2 || !t.RES_POS_REC->read() || !gl_->shaders().require(shader::kVolumeMask))
    return false;

  // Data geometry and the frame source. The private builder goes with the
  // call on every path.
  volume_geometry g;
  // Stays null when the z scale is not zero; build_volume_texture takes null to mean that frames
  // come from the frame store.
  std::unique_ptr<reslice_internals> builder;
  g.f = t.RES_BUF_FRAMES->read();
  const double zscale = t.RES_ZSCALE->read();
  if (zscale != 0.0) {
    g.w = t.RES_BUF_WIDTH->read(), g.h = t.RES_BUF_HEIGHT->read();
    g.sx = t.RES_XSCALE->read(), g.sy = t.RES_YSCALE->read(), g.sz = zscale;
    if (!frame_world(0, g.model)) return false;
    // The flag remembers which kind of source the present texture was made from. A change of
    // source forces a rebuild even if the caller asked for none and the sizes agree.
    if (v.private_plane) {
      v.private_plane = false;
      rebuild = true;
    }
  } else {
    builder = std::make_unique<reslice_internals>(-1, 0, 0);
    const reslice_info* plane = builder->plane();
    if (!plane) return false;
    g.w = plane->width, g.h = plane->height;
    g.sx = g.sy = t.RES_XSCALE->read();
    // The frames span one gap fewer than their number: offsets from -20 to 20 with 41 frames give
    // 40 / 40 = 1.0 between neighbours.
    g.sz = (plane->extent_offset_max - plane->extent_offset_min) / (g.f - 1);
    g.model = volume_freehand_model(*plane, g.w, g.h, g.sx);
    if (!v.private_plane) {
      v.private_plane = true;
      rebuild = true;
    }
  }
  v.geometry = g;

  // Render settings and the render target.
  const bool shadows = t.RES_RADIANT_SHADOWS->read();
  const bool lines = scene_.drawn.contour_lines || scene_.drawn.all_outlines || scene_.drawn.landmarks;
  // The extra shadow pass is asked for only if shadows are on and the scene has something opaque
  // drawn, be it lines, the current frame or surfaces.
  const bool opaque_shadows = shadows && (lines || scene_.drawn.current_frame || scene_.drawn.surfaces);
  const long quality = t.RES_VOLUME_QUALITY->read();
  volume_render_settings settings =
      volume_settings(quality, t.RES_OUTLINE_ZOOM->read(), lines, t.RES_DYNAMIC_VOLUME->read(), scene_.volume_paint_ms);
  // The record starts afresh before any stage can fail, so a call that returns early leaves no
  // settings or spacing of an earlier paint in it.
  scene_.volume_passes = outline_scene_state::volume_pass_record();
  volume_target target;
  make_volume_target(target, settings.pixel_step, shadows, opaque_shadows);
  scene_.volume_passes.target_w = target.w, scene_.volume_passes.target_h = target.h;

  // A new volume texture also needs the transfer stage, since the exponents depend on the
  // reduction and the visible box on the extents, both of which the build renews.
  if (v.texture == kNoVolumeTexture || rebuild) {
    if (!build_volume_texture(g, builder.get())) return false;
    update_map = true;
  }
  copy_volume_depth(target);
  if (v.transfer == kNoVolumeTexture || v.material == kNoVolumeTexture || update_map)
    if (!build_transfer_textures(g)) return false;
  // Placement runs on each paint because the crop limits, the landmark and the reslice plane can
  // change without a texture build. It reads the visible box, so it must follow the transfer
  // stage.
  place_volume(g);

  // The slicing direction, the box one sampling step larger, the values of
  // the programs, then the passes.
  const vec3_t light{scene_.lighting.direction[0], scene_.lighting.direction[1], scene_.lighting.direction[2]};
  const volume_direction direction = volume_slicing_direction(shadows, light, scene_.lighting.front, settings);
  // Only this copy is enlarged. The passes slice the larger box, while the shader input below gets
  // the exact corners from the state.
  std::array<vec3_t, 8> corners = v.corners;
  volume_enlarge_corners(corners, settings.slice_skip, g.w, g.h, g.f);
  const std::array<vec3_t, 8> eye = volume_eye_corners(g, camera_.modelview, corners);
  volume_shader_input in;
  in.settings = settings;
  in.direction = direction;
  in.geometry = g;
  in.reduction = v.reduction;
  in.modelview = camera_.modelview;
  std::copy(camera_.projection_f, camera_.projection_f + 16, in.projection);
  in.front = scene_.lighting.front, in.back = scene_.lighting.back, in.specular = scene_.lighting.specular, in.ambient = scene_.lighting.ambient;
  in.light = light;
  in.shadows = shadows;
  in.brightness = t.RES_VOLUME_BRIGHTNESS->read();
  in.gradient = t.RES_VOLUME_GRADIENT->read();
  in.clarity = t.RES_VOLUME_CLARITY->read();
  in.wetness = t.RES_VOLUME_WETNESS->read();
  in.occlusion = t.RES_OCCLUSION_RANGE->read();
  in.corners = v.corners;
  in.reslice_plane = v.reslice_plane;
  in.sphere = v.sphere;
  const volume_shader_values values = volume_shader_values_for(in);
  scene_.volume_passes.settings = settings;
  scene_.volume_passes.spacing = values.spacing;
  draw_volume_passes(target, values, direction, eye, corners, opaque_shadows);
  return true;
}

// One attempt at a given size, called back by volume_allocate. It returns 0 or the GL error code,
// and success means that both the volume and the gradient texture were made.
int outline_canvas::allocate_volume(int32_t w, int32_t h, int32_t f) {
  gl_texture& volume = gl_objects_.volume;
  gl_texture& gradient = gl_objects_.gradient;
  volume.reset();
  // Errors left by earlier calls would otherwise be read below as a failure of this allocation.
  drain_gl_errors();
  volume = gl_texture::make();
  glBindTexture(GL_TEXTURE_3D, volume);
  const bool two = scene_.volume.two_channel;
  // Null data reserves storage with undefined content, so build_volume_texture has to write each
  // slice. At 512 x 512 x 300 one channel takes 75 MiB nominally, and the gradient texture four
  // times that, 300 MiB.
  glTexImage3D(GL_TEXTURE_3D, 0, two ? GL_RG8 : GL_R8, w, h, f, 0, two ? GL_RG : GL_RED, GL_UNSIGNED_BYTE,
               nullptr);
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
  int error = int(glGetError());
  // The gradient texture beside it, four bytes a texel: the pair must fit,
  // else the data are reduced.
  gradient.reset();
  if (error == 0) {
    gradient = gl_texture::make();
    glBindTexture(GL_TEXTURE_3D, gradient);
    glTexImage3D(GL_TEXTURE_3D, 0, GL_RGB10_A2, w, h, f, 0, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, nullptr);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_3D, volume);
    error = int(glGetError());
    if (error != 0) gradient.reset();
  }
  // The names are reported on failure too, and build_volume_texture binds the texture by the name
  // reported here.
  report_names(scene_.volume, gl_objects_);
  // The seam can turn a successful allocation into an out-of-memory result for a given size, which
  // takes the caller down the same path as a real refusal.
  if (error == 0 && seams_.volume_refusal && seams_.volume_refusal(w, h, f)) error = GL_OUT_OF_MEMORY;
  return error;
}

// Chooses a reduction that fits, allocates, then makes one slice from each group of n frames and
// passes it through cropping, extents, bricks, upload and gradients. It returns false only if no
// allocation succeeded; a build that is broken off still returns true, with the remaining slices
// zero.
bool outline_canvas::build_volume_texture(const volume_geometry& g, reslice_internals* builder) {
  volume_texture_state& v = scene_.volume;
  const resource_table_t& t = *resource_table;
  paused_stopwatch paused(stopwatch_);
  ++v.builds;
  v.slice_frames.clear();

  GLint limit = 0;
  glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &limit);
  if (seams_.volume_size_limit) limit = seams_.volume_size_limit();
  v.limit = limit;
  const long surface = t.RES_VOLUME_SURFACE->read();
  // A surface of -1 means none, and then a second channel is not used. This must be set before the
  // allocation, which picks the texture format from it.
  v.two_channel = t.RES_VOLUME_USE_ALPHA->read() && surface != -1;

  volume_reduction& r = v.reduction;
  // Starting from an error lets a size that cannot be reduced to the limit share the failure path
  // of a refused allocation.
  int error = GL_OUT_OF_MEMORY;
  if (volume_reduce_for_size(g.w, g.h, g.f, limit, r))
    error = volume_allocate(r, g.w, g.h, g.f, g.sx, g.sy, g.sz,
                            [&](int32_t w, int32_t h, int32_t f) { return allocate_volume(w, h, f); });
  if (error != 0) {
    gl_objects_.volume.reset();
    gl_objects_.gradient.reset();
    report_names(v, gl_objects_);
    if (!v.message_shown) {
      v.message_shown = true;
      wxLogError("%s", volume_memory_message(error));
    }
    return false;
  }

  const bool sixteen_bit = t.RES_BUF_DICOM->read() && !dicom_utility::loaded().data_8bit;
  const long filter_z = t.RES_DICOM_FILTER_Z->read();
  if (!t.RES_EXPERT_MODE->read() && !v.message_shown && (r.for_size || r.for_memory)) {
    wxLogWarning("%s", volume_reduction_message(r, limit, sixteen_bit, t.RES_DICOM_FILTER->read(), filter_z));
    v.message_shown = true;
  }

  const int32_t W = g.w, H = g.h, F = g.f, m = r.m, n = r.n;
  // Smoothing across frames applies only when frames are merged, and not for 16-bit data with a z
  // filter set. With n = 3 a slice then reads two frames ahead; otherwise the read-ahead is 0.
  const bool smooth = n >= 2 && !(sixteen_bit && filter_z > 0);
  const std::vector<double> weights = volume_smoothing_weights(n);
  const int32_t read_ahead = smooth ? n - 1 : 0;

  // Frame sources: the frame store's display pixels, or images of the
  // private plane moved along its normal, kept for the read-ahead window.
  std::map<int32_t, std::vector<uint8_t>> window;
  reslice_info* plane = builder ? builder->plane() : nullptr;
  if (plane) {
    if (smooth) builder->set_pixel_step(m);
    if (surface != -1) {
      plane->set_crop_surface(int32_t(surface));
      plane->set_show_outside_surface(t.RES_VOLUME_SURFACE_INVERT->read());
    }
  }
  const double upper = plane ? plane->extent_offset_max : 0.0;
  // Gives the pixels of frame k, or null if there are none. Images of the private plane stay in
  // the window, whose map keeps their addresses valid while others are added. With n = 3 the
  // read-ahead is 2, so making frame 10 drops the frames before 6; with no read-ahead all frames
  // before k go.
  auto source = [&](int32_t k) -> const uint8_t* {
    if (!plane) {
      if (!frame_store || size_t(k) >= frame_store->images.size()) return nullptr;
      return frame_image_t::display_data(frame_store->images[size_t(k)]);
    }
    auto it = window.find(k);
    if (it != window.end()) return it->second.data();
    // The shift is the difference between the plane's present offset and the one wanted for frame
    // k. With an upper extent of 20 and a spacing of 1.0, frame 10 aims at 9.99999.
    const vec3_t centre = plane->centre + plane->normal * (plane->offset - (upper - (k + 0.00001) * g.sz));
    plane->set_centre(centre, false);
    const uint8_t* image = builder->get_image();
    if (!image) return nullptr;
    std::vector<uint8_t> copy(image, image + size_t(W) * H);
    // The frame that left the window gives its buffer back.
    while (!window.empty() && window.begin()->first < k - 2 * read_ahead) window.erase(window.begin());
    return window.emplace(k, std::move(copy)).first->second.data();
  };

  std::unique_ptr<volume_cropper> cropper;
  // Only frames of the store are cropped here; the private plane was given its crop surface above.
  if (!plane && surface != -1) {
    volume_crop_settings s;
    s.invert = t.RES_VOLUME_SURFACE_INVERT->read();
    s.antialias = t.RES_VOLUME_SURFACE_ANTIALIAS->read();
    s.two_channel = v.two_channel;
    s.radius = t.RES_THICKNESS_LINE->read();
    cropper = std::make_unique<volume_cropper>(int32_t(surface), s);
    if (!cropper->warning().empty()) wxLogWarning("%s", cropper->warning());
  }

  const int32_t channels = v.two_channel ? 2 : 1;
  const size_t texels = size_t(r.w) * r.h;
  std::vector<uint8_t> slice(texels), out(texels * channels);
  v.extents.reset(r.w, r.h, r.f);
  v.bricks.reset(r.w, r.h, r.f);
  unpack_alignment alignment;
  glBindTexture(GL_TEXTURE_3D, v.texture);
  const GLenum format = v.two_channel ? GL_RG : GL_RED;
  std::function<long()> clock =
      seams_.volume_clock ? seams_.volume_clock : [] { return long(wxGetLocalTimeMillis().GetValue()); };
  int32_t uploaded = 0;
  // The upload in the loop below writes to whatever texture is bound, so the callback must bind
  // the volume texture again after writing a gradient slice.
  volume_gradient_builder gradients(r.w, r.h, [&](int32_t k, const uint32_t* texels) {
    glBindTexture(GL_TEXTURE_3D, v.gradient);
    glTexSubImage3D(GL_TEXTURE_3D, 0, 0, 0, k, r.w, r.h, 1, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, texels);
    glBindTexture(GL_TEXTURE_3D, v.texture);
  });
  const bool with_gradient = v.gradient != kNoVolumeTexture;  // made with the volume texture
  {
    volume_build_progress progress(F, clock);
    // Frame j starts slice j / n: 300 frames with n = 2 give j = 0, 2, ... 298 and slices 0 to
    // 149.
    for (int32_t j = 0; j < F; j += n) {
      if (!progress.before_frame(j)) break;
      volume_form_slice(source, j, F, W, H, m, smooth ? &weights : nullptr, slice.data());
      const uint8_t* data = slice.data();
      if (cropper) {
        section_plane fp;
        matrix4_t world;
        if (frame_section_plane(j, fp) && frame_world(j, world)) {
          cropper->crop(slice.data(), r.w, r.h, m, g.sx, g.sy, fp, world, out.data());
        } else {
          // A frame without position meets no surface: the crop's start.
          const bool invert = t.RES_VOLUME_SURFACE_INVERT->read();
          for (size_t i = 0; i < texels; ++i) {
            // The second channel is 255 where the one-channel form would blank the texel. A value
            // of 90 becomes the pair (90, 255) or a plain 0; inverted, it becomes (90, 0) or a
            // plain 90.
            if (v.two_channel)
              out[2 * i] = slice[i], out[2 * i + 1] = invert ? 0 : 255;
            else
              out[i] = invert ? slice[i] : 0;
          }
        }
        data = out.data();
      } else if (v.two_channel) {
        volume_freehand_pairs(slice.data(), texels, out.data());
        data = out.data();
      }
      // Extents and bricks are gathered from the same cropped data that is uploaded, so they
      // describe what the texture holds.
      v.extents.add_slice(data, channels, j / n);
      v.bricks.add_slice(data, channels, j / n);
      glTexSubImage3D(GL_TEXTURE_3D, 0, 0, 0, j / n, r.w, r.h, 1, format, GL_UNSIGNED_BYTE, data);
      if (with_gradient) gradients.add(data, channels);
      // Entry k is the first source frame of slice k; an aborted build leaves the list shorter
      // than the texture is deep.
      v.slice_frames.push_back(j);
      ++uploaded;
    }
  }
  // An aborted build leaves the slices not made empty rather than undefined.
  if (uploaded < r.f) {
    const std::vector<uint8_t> zeros(texels * channels, 0);
    for (int32_t k = uploaded; k < r.f; ++k) {
      glTexSubImage3D(GL_TEXTURE_3D, 0, 0, 0, k, r.w, r.h, 1, format, GL_UNSIGNED_BYTE, zeros.data());
      // The empty slices go to the bricks and gradients as well, which thus cover the full depth.
      // The extents get only the slices really made.
      v.bricks.add_slice(zeros.data(), channels, k);
      if (with_gradient) gradients.add(zeros.data(), channels);
    }
  }
  if (with_gradient) gradients.finish();
  // Unbinding comes after the gradients are finished, since their callback leaves the volume
  // texture bound.
  glBindTexture(GL_TEXTURE_3D, 0);
  v.extents.finish();
  if (plane) plane->fit_to_data(true);
  return true;
}

// Computes the colour and material tables for the present settings and uploads them only if they
// changed. Without a colour map it returns false and touches nothing.
bool outline_canvas::build_transfer_textures(const volume_geometry& g) {
  volume_texture_state& v = scene_.volume;
  const resource_table_t& t = *resource_table;
  if (!colour_map) return false;
  paused_stopwatch paused(stopwatch_);
  double p = 1.0, q = 1.0;
  // The exponents take the reduction m and n, so the volume texture has to be built first.
  volume_exponents(t.RES_VOLUME_TRANSLUCENCY->read(), g.w, g.h, v.reduction.m, v.reduction.n, p, q);
  float table[256][4];
  float material[256][3];
  colour_map->volume_transfer_function(table, float(p), float(q), material);
  // A value counts as shown when its table entry has any alpha. This and the visible box are
  // renewed before the comparison below, so they are current even if no upload follows.
  for (size_t k = 0; k < 256; ++k) v.shown[k] = table[k][3] > 0.0f;
  // The visible box follows the extents, which a texture build renews.
  v.visible = volume_visible_box(table, v.extents);
  // The comparison is byte for byte with the tables last uploaded. The names are then checked with
  // GL too, so equal tables do not stand in for textures that no longer exist.
  const bool same = v.transfer != kNoVolumeTexture && v.material != kNoVolumeTexture &&
                    std::memcmp(v.transfer_table.data(), table, sizeof table) == 0 &&
                    std::memcmp(v.material_table.data(), material, sizeof material) == 0;
  if (same && glIsTexture(v.transfer) && glIsTexture(v.material)) return true;

  ++v.map_builds;
  gl_objects_.transfer.reset();
  gl_objects_.material.reset();
  drain_gl_errors();
  unpack_alignment alignment;
  // Nearest filtering makes a lookup return one of the 256 entries unblended, and clamping keeps
  // coordinates beyond the ends on the first or last entry.
  auto make = [](gl_texture& texture, GLint internal, GLenum format, const float* data) {
    texture = gl_texture::make();
    glBindTexture(GL_TEXTURE_1D, texture);
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexImage1D(GL_TEXTURE_1D, 0, internal, 256, 0, format, GL_FLOAT, data);
  };
  make(gl_objects_.transfer, GL_RGBA32F, GL_RGBA, &table[0][0]);
  make(gl_objects_.material, GL_RGB32F, GL_RGB, &material[0][0]);
  report_names(v, gl_objects_);
  glBindTexture(GL_TEXTURE_1D, 0);
  const GLenum error = glGetError();
  if (error != GL_NO_ERROR) {
    // Going through release_volume also reports the names again, so the state keeps none of the
    // failed textures.
    release_volume();
    if (!v.message_shown) {
      v.message_shown = true;
      wxLogError("Not enough graphics memory for mapping for volume rendering (error %i).", int(error));
    }
    return false;
  }
  // The tables are stored only after a successful upload; stored earlier, a failed one could pass
  // for unchanged on the next call.
  std::memcpy(v.transfer_table.data(), table, sizeof table);
  std::memcpy(v.material_table.data(), material, sizeof material);
  return true;
}

// Derives the landmark sphere, the render box with its corners and the reslice crop from the
// current settings. The sphere comes first because the box calculation takes it.
void outline_canvas::place_volume(const volume_geometry& g) {
  volume_texture_state& v = scene_.volume;
  const resource_table_t& t = *resource_table;
  // Stays null when there is no landmark list or the name is not found, and goes to the sphere
  // calculation as such.
  const vec3_t* mark = nullptr;
  vec3_t at;
  if (const landmarks* list = t.RES_LANDMARKS->read()) {
    size_t pos = 0;
    if (list->find_by_name(t.RES_VOLUME_LANDMARK->read(), pos)) {
      const landmark_t& l = (*list)[pos];
      at = {l.x, l.y, l.z};
      mark = &at;
    }
  }
  v.sphere = volume_landmark_sphere(g, mark, t.RES_VOLUME_LANDMARK_RADIUS->read(), t.RES_VOLUME_LANDMARK_INVERT->read());
  const double lo[3] = {t.RES_VOLUME_CROP_X_LOW->read(), t.RES_VOLUME_CROP_Y_LOW->read(),
                        t.RES_VOLUME_CROP_Z_LOW->read()};
  const double hi[3] = {t.RES_VOLUME_CROP_X_HIGH->read(), t.RES_VOLUME_CROP_Y_HIGH->read(),
                        t.RES_VOLUME_CROP_Z_HIGH->read()};
  const bool keep_whole = t.RES_RADIANT_SHADOWS->read() && (scene_.drawn.all_outlines || scene_.drawn.current_frame);
  v.render_box = volume_render_box(lo, hi, !keep_whole, v.visible, v.sphere);
  v.corners = volume_box_corners(v.render_box, g.f);
  // Read as a plane equation, 0x + 0y + 0z + 1 is 1 at every point, so no point falls on the
  // negative side. It stays so unless the crop is switched on and the first reslice plane is
  // defined.
  v.reslice_plane = {0.0, 0.0, 0.0, 1.0};
  if (t.RES_VOLUME_CROP_RESLICE->read())
    if (const reslice_info* planes = t.RESLICE->read())
      if (planes[0].defined) v.reslice_plane = volume_reslice_crop(planes[0].normal, planes[0].offset, g);
}
