#include "views/reslice_internals.h"

#include <wx/log.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <new>
#include <type_traits>

#include "data/dynabuf.h"
#include "data/steady_ms.h"
#include "views/globcmap.h"

namespace {

reslice_span_source span_source = surface_section_spans;
int32_t dynamic_pixel_step = 1;
int32_t dynamic_slice_factor = 1;

constexpr float kFar = 1e10f;
constexpr float kNoData = 1e-4f;
constexpr double kMinHalfDepth = 1e-5;

// How the slices of a thick slab are combined.
enum compounding_state : int {
  STATE_NONE = 0,
  STATE_MIN = 1,
  STATE_MAX = 2,
  STATE_AVE = 3,
  STATE_DOPPLER_MIN = 4,
  STATE_DOPPLER_MAX = 5,
  STATE_DOPPLER_AVE = 6,
};

// Doppler values: 0..127 grey, 128..191 one flow direction, 192..255 the
// other. Two values compare as they are when both lie on the same side of
// 192; otherwise each is taken relative to the start of its colour range.
bool doppler_less(double a, double b) {
  if ((a >= 192.0) != (b >= 192.0)) {
    a -= a >= 192.0 ? 192.0 : 128.0;
    b -= b >= 192.0 ? 192.0 : 128.0;
  }
  return a < b;
}

// Signed velocity of a Doppler value; grey counts as none.
double doppler_velocity(double x) {
  if (x <= 127.0) return 0.0;
  if (x <= 191.0) return 127.0 - x;
  return x - 192.0;
}

// The value between the frames either side of a sample, t256 / 256 of the
// way from the positive side: the colour map's blend, which never mixes
// Doppler classes.
double doppler_between(double negative, double positive, int t256) {
  return globcmap_t::blend_doppler(static_cast<int32_t>(negative), static_cast<int32_t>(positive), t256 * 256,
                                   (256 - t256) * 256);
}

// floor() as an integer for the coordinates of samples inside a frame box;
// anything below -1 counts as -1 and callers clamp into the frame anyway.
inline int32_t floor_int(double d) {
  if (!(d > -1.0)) return -1;
  if (d >= 2147483647.0) return 2147483647;
  const int32_t t = static_cast<int32_t>(d);
  return t - (d < t);
}

// Every byte as a double: one load in place of a conversion, four a sample.
struct byte_values {
  double of[256];
  constexpr byte_values() : of() {
    for (int i = 0; i < 256; ++i) of[i] = i;
  }
};
constexpr byte_values kByteValue;

// Where one sample row's results go: indexed by image column. value is the
// slice image's row. nearest holds |z| of the sample kept: in the faster mode
// one a column; in the accurate mode two, for the samples above their frame
// (z > 0) and for the others, whose value goes to neg_value.
struct sample_row {
  float* nearest;
  float* value;
  float* neg_value;
};

// How the frames' pixels are read: the same for every frame of a build.
struct pixel_format {
  int32_t fw, fh;
  double raw_scale, raw_shift;  // with raw16: raw x scale + shift
};

// What sampling reads of one frame in one slice, packed for the row loop.
struct frame_sampler {
  vec3_t origin, row_step, column_step;
  const uint8_t* display;
  const uint16_t* raw;
};

// One run of sample columns of one frame (an index into the slice's
// samplers) in one sample row.
struct row_run {
  int32_t frame, first, last;
};

// Samples columns first .. last of sample row j of one frame: the frame
// coordinates step along the row from origin + j row_step + first
// column_step, and a sample replaces what the row holds only when strictly
// nearer (so the lower-numbered frame keeps a tie when frames come in order).
template <bool Accurate, bool Interpolate, bool Holes, bool Raw>
inline __attribute__((always_inline)) void sample_run(const frame_sampler& f, const pixel_format& px, int j,
                                                      int first, int last, int step, const sample_row& out) {
  const int32_t fw = px.fw, fh = px.fh;
  const uint8_t* const display = f.display;
  const uint16_t* const raw = f.raw;
  auto value_at = [&](size_t i) -> double {
    if constexpr (Raw)
      return raw[i] * px.raw_scale + px.raw_shift;
    else
      return kByteValue.of[display[i]];
  };
  vec3_t p = f.origin + j * f.row_step + first * f.column_step;
  const double shift = Accurate ? 0.5 : 0.0;
  {
    // The pixels this frame's run in the next sample row will read: asked
    // for now, they arrive while the other frames' runs in this row are
    // sampled (the frames lie far apart in memory, beyond what the
    // processor would foresee). A run at the frame's border goes without.
    const double x = p.x + f.row_step.x - shift, y = p.y + f.row_step.y - shift;
    if (x >= 0.0 && x < fw && y >= 0.0 && y < fh - 1.0) {
      const size_t at = static_cast<size_t>(y) * fw + static_cast<size_t>(x);
      if constexpr (Raw) {
        __builtin_prefetch(raw + at);
        __builtin_prefetch(raw + at + fw);
      } else {
        __builtin_prefetch(display + at);
        __builtin_prefetch(display + at + fw);
      }
    }
  }
  // The pixel pairs interpolated between: the next column and the next row,
  // or the same pixel again where the frame is one pixel wide or high.
  const int32_t x_limit = std::max(fw - 2, 0), y_limit = std::max(fh - 2, 0);
  const size_t right = fw > 1 ? 1 : 0, down = fh > 1 ? static_cast<size_t>(fw) : 0;
  const double x_max = fw - 1.0, y_max = fh - 1.0;
  float* const values[2] = {out.value, out.neg_value};
  // Inside, every sample of the run lies clear of the pixels whose reading
  // clamps: it reads what the clamped reading would, without the clamps. The
  // margin is far above the rounding of the stepping.
  auto run = [&](auto inside_tag) {
    constexpr bool inside = decltype(inside_tag)::value;
    vec3_t q = p;
    for (int i = first; i <= last; ++i, q += f.column_step) {
      double v;
      if constexpr (!Accurate) {
        int32_t x, y;
        if constexpr (inside) {
          x = static_cast<int32_t>(q.x);
          y = static_cast<int32_t>(q.y);
        } else {
          x = std::clamp(floor_int(q.x), 0, fw - 1);
          y = std::clamp(floor_int(q.y), 0, fh - 1);
        }
        v = value_at(static_cast<size_t>(y) * fw + x);
      } else {
        // Pixel centres. Within half a pixel of the border the border pixel
        // holds; clamping first keeps a sample that rounding puts a hair
        // outside the first centre interpolating like its neighbours.
        double x = q.x - 0.5, y = q.y - 0.5;
        if constexpr (!inside) {
          x = std::clamp(x, 0.0, x_max);
          y = std::clamp(y, 0.0, y_max);
        }
        if constexpr (Interpolate) {
          int32_t x0 = static_cast<int32_t>(x), y0 = static_cast<int32_t>(y);
          if constexpr (!inside) {
            x0 = std::min(x0, x_limit);
            y0 = std::min(y0, y_limit);
          }
          double fx = x - x0, fy = y - y0;
          const size_t a = static_cast<size_t>(y0) * fw + x0;
          const size_t dx = inside ? 1 : right, dy = inside ? static_cast<size_t>(fw) : down;
          const double v00 = value_at(a), v10 = value_at(a + dx);
          const double v01 = value_at(a + dy), v11 = value_at(a + dy + dx);
          if (Holes && (v00 <= 0.0 || v10 <= 0.0 || v01 <= 0.0 || v11 <= 0.0)) {
            fx = std::round(fx);
            fy = std::round(fy);
          }
          v = (1 - fy) * ((1 - fx) * v00 + fx * v10) + fy * ((1 - fx) * v01 + fx * v11);
        } else {
          v = value_at(static_cast<size_t>(static_cast<int32_t>(y)) * fw + static_cast<int32_t>(x));
        }
      }
      if constexpr (Holes) {
        if (v <= 0.0) continue;
      } else {
        v = v <= 0.0 ? kNoData : v;
      }
      const size_t idx = static_cast<size_t>(i) * step;
      const float z = static_cast<float>(q.z);
      if constexpr (!Accurate) {
        if (std::fabs(z) < out.nearest[idx]) {
          out.nearest[idx] = std::fabs(z);
          out.value[idx] = static_cast<float>(v);
        }
      } else {
        // The side is chosen by address rather than by a branch: a run
        // crosses from one side to the other once, at a place no predictor
        // learns.
        const size_t side = z > 0.0f ? 0 : 1;
        float* const key_at = out.nearest + 2 * idx + side;
        if (std::fabs(z) < *key_at) {
          *key_at = std::fabs(z);
          values[side][idx] = static_cast<float>(v);
        }
      }
    }
  };
  constexpr double kMargin = 1e-6;
  const double n = last - first;
  const double x_end = p.x + n * f.column_step.x, y_end = p.y + n * f.column_step.y;
  if (std::min(p.x, x_end) > shift + kMargin && std::max(p.x, x_end) < fw - shift - kMargin &&
      std::min(p.y, y_end) > shift + kMargin && std::max(p.y, y_end) < fh - shift - kMargin)
    run(std::true_type{});
  else
    run(std::false_type{});
}

// Samples every run of one sample row (or one run, for whole-image buffers),
// in the order given.
template <bool Accurate, bool Interpolate, bool Holes, bool Raw>
void sample_runs(const frame_sampler* frames, const row_run* runs, size_t count, const pixel_format& px, int j,
                 int step, const sample_row& out) {
  for (size_t r = 0; r < count; ++r)
    sample_run<Accurate, Interpolate, Holes, Raw>(frames[runs[r].frame], px, j, runs[r].first, runs[r].last, step,
                                                  out);
}

using sample_runs_fn = void (*)(const frame_sampler*, const row_run*, size_t, const pixel_format&, int, int,
                                const sample_row&);

template <bool Accurate, bool Interpolate>
sample_runs_fn pick_sample_runs(bool holes, bool raw) {
  if (holes)
    return raw ? sample_runs<Accurate, Interpolate, true, true> : sample_runs<Accurate, Interpolate, true, false>;
  return raw ? sample_runs<Accurate, Interpolate, false, true> : sample_runs<Accurate, Interpolate, false, false>;
}

sample_runs_fn pick_sample_runs(bool accurate, bool interpolate, bool holes, bool raw) {
  if (!accurate) return pick_sample_runs<false, false>(holes, raw);
  return interpolate ? pick_sample_runs<true, true>(holes, raw) : pick_sample_runs<true, false>(holes, raw);
}

// An accurate reslice shows data only between two frames, weighted by the
// distances to them: sample columns first .. last of one row. The keys are
// set back to no sample for the next row.
void combine_row(const sample_row& r, int32_t first, int32_t last, int32_t step, bool doppler) {
  if (step == 1 && !doppler) {
    // Every column, without branches, so that the loop vectorises; a column
    // without both sides computes a blend of stale values and drops it.
    float* __restrict keys = r.nearest;
    float* __restrict value = r.value;
    const float* __restrict neg_value = r.neg_value;
    for (int32_t x = first; x <= last; ++x) {
      const double p = keys[2 * x], q = keys[2 * x + 1];  // q: |z| on the other side
      keys[2 * x] = keys[2 * x + 1] = kFar;
      const double t = p / (p + q);
      const float blend = static_cast<float>((1.0 - t) * value[x] + t * neg_value[x]);
      value[x] = p == kFar || q == kFar ? 0.0f : blend;
    }
    return;
  }
  for (int32_t x = first; x <= last; x += step) {
    const double p = r.nearest[2 * x], q = r.nearest[2 * x + 1];
    r.nearest[2 * x] = r.nearest[2 * x + 1] = kFar;
    if (p == kFar || q == kFar) {
      r.value[x] = 0.0f;
      continue;
    }
    const double t = p / (p + q);
    if (doppler)
      r.value[x] = static_cast<float>(doppler_between(r.neg_value[x], r.value[x], static_cast<int>(t * 256)));
    else
      r.value[x] = static_cast<float>((1.0 - t) * r.value[x] + t * r.neg_value[x]);
  }
}

// A frame's section with the slice, clipped to the image, in sample
// coordinates: points first_point .. first_point + count - 1 of the build's
// list, rows from top to bottom; frame indexes the slice's samplers.
struct frame_polygon {
  int32_t frame, first_point, count;
  double top, bottom;
};

// Sample rows whose runs are gathered at a time.
constexpr int32_t kBandRows = 32;

}  // namespace

void set_reslice_span_source(reslice_span_source source) {
  span_source = source ? source : surface_section_spans;
}

vec2_t reslice_sample_origin(int32_t step) { return vec2_t{step % 2 ? 0.5 : 1.0, 0.5}; }

void set_reslice_dynamic_steps(int32_t pixel_step, int32_t slice_factor) {
  dynamic_pixel_step = std::max(pixel_step, 1);
  dynamic_slice_factor = std::max(slice_factor, 1);
  if (colour_map) colour_map->set_step(dynamic_pixel_step, dynamic_slice_factor);
}

void reslice_dynamic_steps(int32_t& pixel_step, int32_t& slice_factor) {
  pixel_step = dynamic_pixel_step;
  slice_factor = dynamic_slice_factor;
  if (colour_map) colour_map->get_step(pixel_step, slice_factor);
  pixel_step = std::max(pixel_step, 1);
  slice_factor = std::max(slice_factor, 1);
}

// ---------------------------------------------------------------------------
// Per-build records

struct reslice_internals::frame_record {
  double half_depth = kMinHalfDepth;
  vec3_t column_step, row_step, slice_step, origin;
  bool used = false;
  position_t position;
  frame_image_ref image;  // kept alive for the build
  matrix4_t frame_to_world{};
};

// The work buffers of a build, kept between builds so that a rebuild reuses
// their memory instead of having fresh pages mapped in.
struct reslice_internals::work_buffers {
  std::vector<frame_record> frames;
  std::vector<float> accum, nearest, neg_value, slice_image;
  std::vector<uint16_t> samples;
  std::vector<uint8_t> corrected;
  std::vector<row_run> runs;
  std::vector<frame_sampler> samplers;
  std::vector<frame_polygon> polygons;
  std::vector<vec2_t> polygon_points;
};

struct reslice_internals::build_state {
  int32_t width = 0, height = 0;  // image
  int32_t fw = 0, fh = 0;         // frames
  int32_t step = 1;
  int32_t K = 0;
  int state = STATE_NONE;
  bool interpolate = false, accurate = false, holes = false, raw16 = false, doppler = false;
  double raw_scale = 1.0, raw_shift = 0.0;  // raw x scale + shift
  std::vector<frame_record> frames;
  std::vector<float> accum, nearest, neg_value, slice_image;
  std::vector<uint16_t> samples;   // slices compounded into an average, per pixel
  std::vector<uint8_t> corrected;  // one pressure-corrected frame
  const image_correlation* pressure_run = nullptr;
  float* slice = nullptr;  // the slice image: the accumulator when thin
  // Sampled row by row, every frame's runs in a row taken in frame order:
  // nearest and neg_value then hold one row. A pressure correction, which
  // resamples one frame at a time into a single buffer, goes frame by frame
  // over whole-image buffers instead.
  bool by_rows = true;
  // The runs of a band's sample rows, run_stride places a row, and for each
  // row their count and the columns they span.
  std::vector<row_run> runs;
  size_t run_stride = 0;
  int32_t run_count[kBandRows], run_first[kBandRows], run_last[kBandRows];
  std::vector<frame_sampler> samplers;     // the frames that reach the slice
  std::vector<frame_polygon> polygons;
  std::vector<vec2_t> polygon_points;
  sample_runs_fn sample = nullptr;

  void swap_buffers(work_buffers& w) {
    frames.swap(w.frames);
    accum.swap(w.accum);
    nearest.swap(w.nearest);
    neg_value.swap(w.neg_value);
    slice_image.swap(w.slice_image);
    samples.swap(w.samples);
    corrected.swap(w.corrected);
    runs.swap(w.runs);
    samplers.swap(w.samplers);
    polygons.swap(w.polygons);
    polygon_points.swap(w.polygon_points);
  }

  sample_row row(int32_t j) {
    const size_t at = static_cast<size_t>(j) * step * width;
    const size_t local = by_rows ? 0 : at;
    return {nearest.data() + (accurate ? 2 * local : local), slice + at,
            accurate ? neg_value.data() + local : nullptr};
  }

  size_t index(int32_t i, int32_t j) const {
    return static_cast<size_t>(j) * step * width + static_cast<size_t>(i) * step;
  }
  template <class F>
  void for_each_sample(F&& f) const {
    for (int32_t y = 0; y < height; y += step)
      for (int32_t x = 0; x < width; x += step) f(static_cast<size_t>(y) * width + x);
  }
};

// ---------------------------------------------------------------------------
// Construction and the change procedure

reslice_internals::reslice_internals(int32_t index, int32_t width, int32_t height) : clock_(steady_ms) {
  if (index < 0) {
    plane_ = new reslice_info;
    plane_->index = -1;
  } else {
    plane_ = resource_table->RESLICE->read() + index;
    proc_ = std::make_unique<pmf_functor<reslice_internals>>(this, &reslice_internals::changeproc);
  }
  plane_->builder = this;
  if (width > 0 && height > 0) {
    plane_->width = reslice_info::clamp_size(width);
    plane_->height = reslice_info::clamp_size(height);
  }
  watch(true);
  read_calibration();

  resource_table_t& t = *resource_table;
  if (t.RES_BUF_FRAMES->read() > 0 && t.RES_POS_REC->read()) {
    if (plane_->index < 0)
      plane_->fit_to_data(true);
    else if (!plane_->defined)
      plane_->place_default();
  }
  if (plane_->index >= 0) build_and_notify(true);
}

reslice_internals::~reslice_internals() {
  watch(false);
  plane_->builder = nullptr;
  if (plane_->index < 0) delete plane_;
}

void reslice_internals::watch(bool on) {
  if (!proc_) return;
  resource_table_t& t = *resource_table;
  base_res_t* watched[] = {t.RES_BUF_FRAMES,     t.RES_DICOM_REDRAW,  t.RES_MASKED_DATA,
                           t.RES_CMAP_LABELS,    t.RES_CORRECTED_POS, t.RES_CORRECTED_PRESSURE,
                           t.RES_CMAP_CHANGED,   t.RES_BUF_WIDTH,     t.RES_BUF_HEIGHT,
                           t.RES_DYNAMIC_UPDATE, t.RES_XTRANS,        t.RES_YTRANS,
                           t.RES_ZTRANS,         t.RES_AZIMUTH,       t.RES_ELEVATION,
                           t.RES_ROLL,           t.RES_YSCALE,        t.RES_XSCALE,
                           t.RES_POS_REC,        t.IM};
  for (base_res_t* r : watched) {
    if (on)
      r->add_proc(proc_.get());
    else
      r->remove_proc(proc_.get());
  }
}

void reslice_internals::read_calibration() {
  resource_table_t& t = *resource_table;
  xs_ = t.RES_XSCALE->read();
  ys_ = t.RES_YSCALE->read();
  const double x = t.RES_XTRANS->read(), y = t.RES_YTRANS->read(), z = t.RES_ZTRANS->read();
  const double az = t.RES_AZIMUTH->read(), el = t.RES_ELEVATION->read(), ro = t.RES_ROLL->read();
  matrix4_inverse_from_position(world_to_frame_calibration_, x, y, z, az, el, ro);
  matrix4_from_position(frame_to_world_calibration_, x, y, z, az, el, ro);
}

void reslice_internals::changeproc() {
  resource_table_t& t = *resource_table;
  if (t.RES_BUF_WIDTH->changed_in_flush() || t.RES_BUF_HEIGHT->changed_in_flush()) valid_ = false;
  for (base_res_t* r :
       std::initializer_list<base_res_t*>{t.RES_XTRANS, t.RES_YTRANS, t.RES_ZTRANS, t.RES_AZIMUTH,
                                          t.RES_ELEVATION, t.RES_ROLL, t.RES_XSCALE, t.RES_YSCALE}) {
    if (r->changed_in_flush()) {
      read_calibration();
      valid_ = false;
      break;
    }
  }
  if (t.RES_DYNAMIC_UPDATE->changed_in_flush()) {
    if (t.RES_DYNAMIC_UPDATE->read()) {
      reslice_dynamic_steps(pixel_step_, slice_factor_);
    } else {
      if (pixel_step_ != 1) valid_ = false;
      if (slice_factor_ != 1 && plane_->half_thickness > 0.0) valid_ = false;
      pixel_step_ = slice_factor_ = 1;
    }
  }
  if (t.RES_POS_REC->changed_in_flush() || t.RES_BUF_FRAMES->changed_in_flush()) {
    if (t.RES_POS_REC->read() && t.RES_BUF_FRAMES->read() > 0) plane_->place_default();
    valid_ = false;
  }
  // IM: the frames were given new locations (placed by hand or given back).
  if (t.IM->changed_in_flush() || t.RES_DICOM_REDRAW->changed_in_flush() || t.RES_CORRECTED_POS->changed_in_flush() ||
      t.RES_CORRECTED_PRESSURE->changed_in_flush() || t.RES_MASKED_DATA->changed_in_flush() ||
      t.RES_CMAP_LABELS->changed_in_flush())
    valid_ = false;
  if (valid_ || plane_->index < 0) return;
  build_and_notify(true);
}

void reslice_internals::build_and_notify(bool notify) {
  build_reslice();
  if (!notify || plane_->index < 0) return;
  if (flag_res_t* flag = resource_table->redisplay_reslice(plane_->index)) {
    flag->write();
    base_res_t::make_pending_writes_happen();
  }
}

void reslice_internals::rebuild(bool notify) {
  valid_ = false;
  if (plane_->index < 0) return;
  ++builds_;
  build_and_notify(notify);
}

const uint8_t* reslice_internals::get_image() {
  if (plane_->index < 0 && !valid_) build_reslice();
  return valid_ ? image_.data() : nullptr;
}

void reslice_internals::set_use_correction(bool use) {
  if (use == use_correction_) return;
  use_correction_ = use;
  valid_ = false;
  if (plane_->index >= 0) build_and_notify(true);
}

void reslice_internals::set_pixel_step(int32_t step) {
  if (plane_->index >= 0 || step < 1 || step == pixel_step_) return;
  pixel_step_ = step;
  valid_ = false;
}

// ---------------------------------------------------------------------------
// Building

void reslice_internals::build_reslice() {
  if (!plane_->defined || busy_) return;
  busy_ = true;
  cancelled_ = false;
  image_.clear();
  valid_ = false;
  struct busy_guard {
    reslice_internals* b;
    ~busy_guard() { b->busy_ = false; }
  } guard{this};

  resource_table_t& t = *resource_table;
  if (t.RES_BUF_FRAMES->read() <= 0 || !frame_store) return;

  build_state b;
  if (!spare_) spare_ = std::make_unique<work_buffers>();
  b.swap_buffers(*spare_);
  struct give_back {
    build_state& b;
    work_buffers& w;
    ~give_back() {
      b.frames.clear();  // lets go of the frames' images
      b.swap_buffers(w);
    }
  } back{b, *spare_};
  b.width = plane_->width;
  b.height = plane_->height;
  b.fw = t.RES_BUF_WIDTH->read();
  b.fh = t.RES_BUF_HEIGHT->read();
  b.step = std::max(pixel_step_, 1);
  if (b.fw <= 0 || b.fh <= 0 || b.width < 2 || b.height < 2 || !(xs_ > 0.0) || !(ys_ > 0.0)) return;

  const bool labels = t.RES_CMAP_LABELS->read();
  b.doppler = t.RES_BUF_DOPPLER->read();
  b.interpolate = !b.doppler && !labels;
  b.accurate = plane_->accurate && !labels;
  b.holes = labels || t.RES_MASKED_DATA->read() > 0;
  const double T = plane_->half_thickness;
  const bool have_raw = !frame_store->images.empty() && frame_store->images[0] && frame_store->images[0]->raw;
  b.raw16 = !labels && t.RES_BUF_DICOM->read() && have_raw && T > 0.0 && plane_->compounding == 2;
  if (b.raw16) {
    const double window = t.RES_DICOM_WIN_WIDTH->read();
    if (!(window > 0.0)) b.raw16 = false;
    b.raw_scale = t.RES_DICOM_HUM->read();
    b.raw_shift = t.RES_DICOM_HUB->read() - (t.RES_DICOM_WIN_CENTRE->read() - window / 2.0);
  }

  const int32_t frames = t.RES_BUF_FRAMES->read();
  try {
    b.frames.assign(static_cast<size_t>(frames), frame_record{});
  } catch (const std::bad_alloc&) {
    wxLogError("Failed to allocate buffer for image rasterisation information.");
    return;
  }

  const size_t pixels = static_cast<size_t>(b.width) * static_cast<size_t>(b.height);
  double spacing = 0.0;
  if (T > 0.0) {
    b.K = static_cast<int32_t>(std::floor(T / (std::max(slice_factor_, 1) * xs_))) + 1;
    spacing = T / b.K;
    const int c = plane_->compounding;
    if (b.doppler)
      b.state = c == 1 ? STATE_DOPPLER_MIN : c == 2 ? STATE_DOPPLER_AVE : STATE_DOPPLER_MAX;
    else
      b.state = c == 1 ? STATE_MIN : (c == 2 && !labels) ? STATE_AVE : STATE_MAX;
  }
  try {
    // A pressure correction in use supplies the frames' pixels as well.
    const image_correlation* run = correction_run();
    if (run && run->correct_pressure) {
      b.pressure_run = run;
      b.corrected.assign(static_cast<size_t>(b.fw) * b.fh, 0);
      b.by_rows = false;
    }
    const size_t side = b.by_rows ? static_cast<size_t>(b.width) : pixels;
    image_.assign(pixels, 0);
    b.accum.assign(pixels, 0.0f);
    b.nearest.assign(b.accurate ? 2 * side : side, kFar);
    if (b.accurate) b.neg_value.assign(side, 0.0f);
    if (b.K > 0) b.slice_image.assign(pixels, 0.0f);
    if (b.state == STATE_AVE) b.samples.assign(pixels, 0);
  } catch (const std::bad_alloc&) {
    image_.clear();
    return;
  }
  b.slice = b.K > 0 ? b.slice_image.data() : b.accum.data();
  b.sample = pick_sample_runs(b.accurate, b.interpolate, b.holes, b.raw16);

  // Sample grid: sample (i, j) lies at image point (c + i s, r + j s).
  const vec2_t first = reslice_sample_origin(b.step);
  const double c = first.x, r = first.y;
  vec3_t P[4];
  plane_->reslice_to_world(c, r, 0.0, P[0]);
  plane_->reslice_to_world(b.width - 1 + c, r, 0.0, P[1]);
  plane_->reslice_to_world(c, b.height - 1 + r, 0.0, P[2]);
  plane_->reslice_to_world(c, r, b.K > 0 ? spacing : 0.0, P[3]);
  if (!set_up_frames(b)) return;
  for (frame_record& f : b.frames) {
    if (!f.used) continue;
    matrix4_t world_to_frame, inverse_position;
    matrix4_inverse_from_position_t(inverse_position, f.position);
    matrix4_multiply(world_to_frame_calibration_, world_to_frame, inverse_position);
    vec3_t F[4];
    for (int k = 0; k < 4; ++k) {
      matrix4_transform_point(F[k], world_to_frame, P[k]);
      F[k].x /= xs_;
      F[k].y /= ys_;
    }
    f.column_step = (F[1] - F[0]) * (static_cast<double>(b.step) / (b.width - 1));
    f.row_step = (F[2] - F[0]) * (static_cast<double>(b.step) / (b.height - 1));
    f.slice_step = F[3] - F[0];
    f.origin = F[0] - b.K * f.slice_step;
  }
  if (!b.raw16 && t.RES_DICOM_FILTER_Z->read() == 0) window_frames(b);

  long watch = clock_();
  long last_update = watch;
  bool dialog = false;
  for (int32_t o = -b.K; o <= b.K; ++o) {
    if (b.K > 0 && progress_) {
      const long now = clock_();
      if (!dialog && now - watch > 250 && o < b.K / -2) {
        progress_->open("Calculating thick reslice",
                        wxString::Format("Currently processing slice %i of %i.\n", 0, 2 * b.K), 2 * b.K + 1);
        dialog = true;
        last_update = now;
        if (!progress_->update(0, wxString::Format("Currently processing slice %i of %i.\n", 0, 2 * b.K)))
          cancelled_ = true;
      } else if (dialog && now - last_update > 100) {
        last_update = now;
        if (!progress_->update(b.K + o,
                               wxString::Format("Currently processing slice %i of %i.", b.K + o, 2 * b.K)))
          cancelled_ = true;
      }
    }
    if (cancelled_) break;

    if (b.K > 0) std::fill(b.slice_image.begin(), b.slice_image.end(), 0.0f);
    span_list* spans = crop_spans(o * spacing);
    sample_slice(b, spans);
    if (o < b.K)
      for (frame_record& f : b.frames)
        if (f.used) f.origin += f.slice_step;
    reslice_raster::free_spans(spans);
    compound(b, o + b.K);
  }
  if (dialog) progress_->close();
  if (cancelled_)
    wxLogMessage("The thick reslice was cancelled: the image shows the slices compounded so far.");
  finish_image(b);
  valid_ = true;
}

const image_correlation* reslice_internals::correction_run() const {
  if (!use_correction_) return nullptr;
  return resource_table->RES_CORRELATION->read();
}

bool reslice_internals::frame_position(int32_t k, position_t& out) const {
  if (!frame_store || k < 0 || k >= static_cast<int32_t>(frame_store->positions.size())) return false;
  position_ref recorded = frame_store->positioncp(k);
  if (!recorded) return false;
  if (const image_correlation* run = correction_run()) {
    position_ref corrected = run->corrected_position(k);
    if (!corrected) return false;
    out = *corrected;
    return true;
  }
  out = *recorded;
  return true;
}

// Positions, sampling steps and half-depths of the frames. False when no
// frame can take part.
bool reslice_internals::set_up_frames(build_state& b) {
  const int32_t frames = static_cast<int32_t>(b.frames.size());
  const int32_t stored = static_cast<int32_t>(frame_store->positions.size());
  const double w = b.fw * xs_, h = b.fh * ys_;
  const vec3_t corners[4] = {{0, 0, 0}, {0, h, 0}, {w, h, 0}, {w, 0, 0}};
  frame_record* previous = nullptr;
  vec3_t previous_corners[4];
  bool any = false;
  for (int32_t k = 0; k < frames && k < stored; ++k) {
    frame_record& f = b.frames[k];
    if (!frame_position(k, f.position)) continue;
    f.used = true;
    any = true;
    matrix4_t p;
    matrix4_from_position_t(p, f.position);
    matrix4_multiply(p, f.frame_to_world, frame_to_world_calibration_);
    vec3_t world[4];
    for (int i = 0; i < 4; ++i) matrix4_transform_point(world[i], f.frame_to_world, corners[i]);
    if (previous) {
      const vec3_t axis = vec3_normalise(matrix4_get_z_axis(f.frame_to_world));
      double g = 0.0;
      for (int i = 0; i < 4; ++i) g = std::max(g, std::fabs(vec3_dot(world[i] - previous_corners[i], axis)));
      double depth = kMinHalfDepth;
      if (g >= kMinHalfDepth) depth = (b.accurate ? g : g / 2.0) + kMinHalfDepth;
      // A wider step between frames is a gap in the recording, not to be bridged.
      if (depth > w / 8.0) depth = kMinHalfDepth;
      f.half_depth = depth;
      previous->half_depth = std::max(previous->half_depth, depth);
    }
    previous = &f;
    for (int i = 0; i < 4; ++i) previous_corners[i] = world[i];
  }
  return any;
}

// Brings the display pixels of 16-bit frames up to date before sampling, and
// keeps each used frame's pixels for the build.
void reslice_internals::window_frames(build_state& b) {
  const long start = clock_();
  long last = start;
  bool dialog = false, stop = false;
  const int32_t count = static_cast<int32_t>(b.frames.size());
  for (int32_t k = 0; k < count && k < static_cast<int32_t>(frame_store->images.size()); ++k) {
    frame_record& f = b.frames[k];
    if (!f.used || stop) continue;
    const frame_image_ref& ref = frame_store->images[k];
    if (!ref || !ref->raw) continue;
    frame_image_t::display_data(ref);
    if (!progress_) continue;
    const long now = clock_();
    if (!dialog && now - start > 250 && k < count / 4) {
      progress_->open(
          "Windowing 16-bit data",
          wxString::Format("Currently windowing/filtering frame %i of %li.\n", k, static_cast<long>(count)),
          count);
      dialog = true;
      last = now;
      stop = !progress_->update(k, wxString::Format("Currently windowing/filtering frame %i of %li.\n", k,
                                                    static_cast<long>(count)));
    } else if (dialog && now - last > 100) {
      last = now;
      stop = !progress_->update(
          k, wxString::Format("Currently windowing/filtering frame %i of %li.", k, static_cast<long>(count)));
    }
  }
  if (dialog) progress_->close();
}

span_list* reslice_internals::crop_spans(double offset) const {
  const int32_t object = plane_->crop_surface;
  if (!span_source || object == -1) return nullptr;
  resource_table_t& t = *resource_table;
  span_list* spans = nullptr;
  if (object >= 0 && object < resource_table_t::kSurfaceCount) {
    if (t.RES_SURFACE[object]->read()) spans = span_source(object, *plane_, pixel_step_, offset);
  } else if (object == -2) {
    const int32_t objects = std::min<int32_t>(t.CURRENT_MAX_OBJECTS->read(), resource_table_t::kSurfaceCount);
    for (int32_t k = 0; k < objects; ++k) {
      if (!t.RES_SURFACE[k]->read()) continue;
      span_list* more = span_source(k, *plane_, pixel_step_, offset);
      if (!spans) {
        spans = more;
      } else {
        reslice_raster::merge_spans(spans, more);
        reslice_raster::free_spans(more);
      }
    }
  }
  // Every sample column, also the last when the step does not divide the width.
  if (spans && plane_->show_outside_surface)
    reslice_raster::invert_spans(spans, (plane_->width - 1) / std::max(pixel_step_, 1) + 1);
  return spans;
}

void reslice_internals::sample_slice(build_state& b, const span_list* spans) {
  const vec2_t clip[4] = {{-1e-5, -1e-5},
                          {(b.width - 1.0) / b.step + 1e-5, -1e-5},
                          {(b.width - 1.0) / b.step + 1e-5, (b.height - 1.0) / b.step + 1e-5},
                          {-1e-5, (b.height - 1.0) / b.step + 1e-5}};
  const int32_t fw = b.fw, fh = b.fh;
  const size_t frame_bytes = static_cast<size_t>(fw) * fh;
  const int32_t rows = (b.height - 1) / b.step + 1;
  const pixel_format px{fw, fh, b.raw_scale, b.raw_shift};
  b.samplers.clear();
  if (b.by_rows) {
    b.polygons.clear();
    b.polygon_points.clear();
  } else {
    std::fill(b.nearest.begin(), b.nearest.end(), kFar);
  }
  for (size_t k = 0; k < b.frames.size(); ++k) {
    frame_record& f = b.frames[k];
    if (!f.used || k >= frame_store->images.size()) continue;
    const frame_image_ref& ref = frame_store->images[k];
    if (!ref || ref->size < 0 || static_cast<size_t>(ref->size) < frame_bytes) continue;
    reslice_raster::frame_box box{xs_, ys_, fw * xs_ - 1e-5, fh * ys_ - 1e-5, f.half_depth};
    vec2_t points[reslice_raster::kMaxClipPoints];
    int slots[12];
    std::fill(slots, slots + 12, -1);
    int n = reslice_raster::frame_box_crossings(f.origin, f.column_step, f.row_step, points, slots, box);
    reslice_raster::order_intersections(points, slots, n);
    n = reslice_raster::clip_intersection_to_poly(points, n, clip, 4);
    if (n < 3) continue;

    // Pixels are fetched only for frames that reach the slice: a pressure
    // correction resamples the whole frame.
    frame_sampler s{f.origin, f.row_step, f.column_step, nullptr, nullptr};
    if (b.pressure_run) {
      b.pressure_run->corrected_image(static_cast<int32_t>(k), b.corrected.data());
      s.display = b.corrected.data();
    } else if (b.raw16) {
      s.raw = ref->raw;
    } else {
      s.display = frame_image_t::display_data(ref);
    }
    if (!s.raw && !s.display) continue;

    if (b.by_rows) {
      int top = 0, bottom = 0;
      reslice_raster::top_and_bottom(points, n, top, bottom);
      b.polygons.push_back({static_cast<int32_t>(b.samplers.size()), static_cast<int32_t>(b.polygon_points.size()),
                            n, points[top].y, points[bottom].y});
      b.polygon_points.insert(b.polygon_points.end(), points, points + n);
      b.samplers.push_back(s);
    } else {
      reslice_raster::scan_convert(points, n, b.step, b.width, b.height, spans, [&](int j, int first, int last) {
        const row_run run{0, first, last};
        b.sample(&s, &run, 1, px, j, b.step, b.row(j));
      });
    }
  }
  if (!b.by_rows) {
    if (b.accurate)
      for (int32_t j = 0; j < rows; ++j) combine_row(b.row(j), 0, b.width - 1, b.step, b.doppler);
    return;
  }
  // Row by row: the row's buffers stay in the cache while every frame that
  // crosses the row adds its run, in frame order. The runs are gathered for
  // a band of rows at a time, few enough to stay in the cache as well. Only
  // the columns between a row's first and last run are sampled and combined:
  // the rest of the slice row holds no data already. In the accurate mode the
  // keys hold no sample between rows.
  for (int32_t band = 0; band < rows; band += kBandRows) {
    const int32_t end = std::min(rows, band + kBandRows);
    // A frame gives a row one run, or one a surface span within it.
    size_t crossing = 0, spans_a_row = 1;
    for (const frame_polygon& g : b.polygons) crossing += g.top < end && g.bottom > band;
    if (crossing == 0) continue;
    if (spans)
      for (int32_t j = band; j < end && j < static_cast<int32_t>(spans->size()); ++j)
        spans_a_row = std::max(spans_a_row, (*spans)[static_cast<size_t>(j)].size() / 2);
    b.run_stride = crossing * spans_a_row;
    if (b.runs.size() < kBandRows * b.run_stride) b.runs.resize(kBandRows * b.run_stride);
    std::fill(b.run_count, b.run_count + kBandRows, 0);
    for (const frame_polygon& g : b.polygons) {
      if (g.top >= end || g.bottom <= band) continue;
      reslice_raster::scan_convert_rows(b.polygon_points.data() + g.first_point, g.count, b.step, b.width,
                                        b.height, spans, band, end, [&](int j, int first, int last) {
                                          const int32_t r = j - band;
                                          int32_t& n = b.run_count[r];
                                          b.runs[r * b.run_stride + static_cast<size_t>(n)] = {g.frame, first, last};
                                          b.run_first[r] = n ? std::min(b.run_first[r], first) : first;
                                          b.run_last[r] = n ? std::max(b.run_last[r], last) : last;
                                          ++n;
                                        });
    }
    for (int32_t j = band; j < end; ++j) {
      const int32_t r = j - band;
      if (b.run_count[r] == 0) continue;
      const sample_row out = b.row(j);
      const int32_t first = b.run_first[r] * b.step, last = b.run_last[r] * b.step;
      if (!b.accurate) std::fill(b.nearest.begin() + first, b.nearest.begin() + last + 1, kFar);
      b.sample(b.samplers.data(), b.runs.data() + r * b.run_stride, static_cast<size_t>(b.run_count[r]), px, j,
               b.step, out);
      // The combination sets the keys back to no sample for the next row.
      if (b.accurate) combine_row(out, first, last, b.step, b.doppler);
    }
  }
}

void reslice_internals::compound(build_state& b, int32_t n) {
  if (b.state == STATE_NONE) return;
  float* acc = b.accum.data();
  const float* slice = b.slice;
  b.for_each_sample([&](size_t i) {
    float& a = acc[i];
    const float v = slice[i];
    switch (b.state) {
      case STATE_MIN:
        if (a <= 0.0f || (v > 0.0f && a > v)) a = v;
        break;
      case STATE_MAX:
        if (v > a) a = v;
        break;
      case STATE_AVE:
        // A true average: the sum of the slices that reached the pixel,
        // divided by their number when the image is finished.
        if (v > 0.0f) {
          a += v;
          ++b.samples[i];
        }
        break;
      case STATE_DOPPLER_MIN:
        if (a <= 0.0f)
          a = v;
        else if (v > 0.0f && doppler_less(v, a))
          a = v;
        break;
      case STATE_DOPPLER_MAX:
        if (doppler_less(a, v)) a = v;
        break;
      case STATE_DOPPLER_AVE:
        if (a <= 127.0f && v <= 127.0f) {
          a = static_cast<float>((1.0 - 1.0 / (n + 1)) * a + v / (n + 1.0));
        } else {
          const double m = (n * doppler_velocity(a) + doppler_velocity(v)) / (n + 1.0);
          a = static_cast<float>(m < 0.0 ? 127.0 - m : m + 192.0);
        }
        break;
      default:
        break;
    }
  });
}

void reslice_internals::finish_image(build_state& b) {
  const double raw_gain = b.raw16 ? 256.0 / resource_table->RES_DICOM_WIN_WIDTH->read() : 1.0;
  const int32_t s = b.step, w = b.width, h = b.height;
  // Data rounds to 1 .. 255, so that only no data shows as 0.
  auto to_byte = [raw_gain](double v) -> uint8_t {
    if (!(v > 0.0)) return 0;
    return static_cast<uint8_t>(std::min(std::max(v * raw_gain, 0.5), 255.0) + 0.5);
  };
  for (int32_t y = 0; y < h; y += s) {
    const size_t at = static_cast<size_t>(y) * w;
    const float* acc = b.accum.data() + at;
    uint8_t* out = image_.data() + at;
    if (b.state == STATE_AVE) {
      const uint16_t* count = b.samples.data() + at;
      for (int32_t x = 0; x < w; x += s)
        out[x] = to_byte(count[x] > 0 ? static_cast<double>(acc[x]) / count[x] : acc[x]);
    } else if (s == 1) {
      for (int32_t x = 0; x < w; ++x) out[x] = to_byte(acc[x]);
    } else {
      for (int32_t x = 0; x < w; x += s) out[x] = to_byte(acc[x]);
    }
  }
  if (s <= 1) return;
  // Pixels between samples take the nearer sample, the following one beyond
  // half a step; past the last sample the last one is copied.
  for (int32_t y = 0; y < h; y += s) {
    uint8_t* row = &image_[static_cast<size_t>(y) * w];
    for (int32_t x = 0; x < w; ++x) {
      if (x % s == 0) continue;
      const int32_t before = x - x % s, after = before + s;
      row[x] = (after < w && x - before > s / 2) ? row[after] : row[before];
    }
  }
  for (int32_t y = 0; y < h; ++y) {
    if (y % s == 0) continue;
    const int32_t before = y - y % s, after = before + s;
    const int32_t from = (after < h && y - before > s / 2) ? after : before;
    std::copy_n(&image_[static_cast<size_t>(from) * w], w, &image_[static_cast<size_t>(y) * w]);
  }
}

// ---------------------------------------------------------------------------
// Frame lines

bool reslice_internals::frame_line(int32_t k, vec2_t& p0, vec2_t& p1) const {
  if (!plane_->defined || !frame_store || k < 0 || k >= static_cast<int32_t>(frame_store->positions.size()))
    return false;
  position_t pos;
  if (!frame_position(k, pos)) return false;
  resource_table_t& t = *resource_table;
  const double w = t.RES_BUF_WIDTH->read() * xs_, h = t.RES_BUF_HEIGHT->read() * ys_;
  matrix4_t p, m;
  matrix4_from_position_t(p, pos);
  matrix4_multiply(p, m, frame_to_world_calibration_);
  vec3_t c[4] = {{0, 0, 0}, {0, h, 0}, {w, h, 0}, {w, 0, 0}};
  for (vec3_t& v : c) {
    vec3_t world;
    matrix4_transform_point(world, m, v);
    v = world;
  }
  plane_->world_to_reslice(c, c, 4);
  vec2_t found[2];
  int n = 0;
  for (int i = 0; i < 4 && n < 2; ++i) {
    const vec3_t& a = c[i];
    const vec3_t& b = c[(i + 1) % 4];
    if ((a.z < 0.0) == (b.z < 0.0)) continue;
    const double f = a.z / (a.z - b.z);
    found[n++] = {a.x + f * (b.x - a.x), a.y + f * (b.y - a.y)};
  }
  if (n < 2) return false;
  p0 = found[0];
  p1 = found[1];
  return true;
}

int32_t reslice_internals::nearest_frame_line(vec2_t& point) const {
  const int32_t frames = resource_table->RES_BUF_FRAMES->read();
  int32_t best = -1;
  double best_d2 = 0.0;
  vec2_t best_point = point;
  for (int32_t k = 0; k < frames; ++k) {
    vec2_t a, b;
    if (!frame_line(k, a, b)) continue;
    const vec2_t d = b - a;
    const double len2 = vec2_dot(d, d);
    const double t = len2 > 0.0 ? std::clamp(vec2_dot(point - a, d) / len2, 0.0, 1.0) : 0.0;
    const vec2_t q = a + t * d;
    const double d2 = vec2_dot(point - q, point - q);
    if (best < 0 || d2 < best_d2) {
      best = k;
      best_d2 = d2;
      best_point = q;
    }
  }
  if (best >= 0) point = best_point;
  return best;
}
