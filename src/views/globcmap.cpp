/*
 * Turns 8-bit image values into display colours through lookup tables that follow the user's
 * settings. A settings change arrives in changeproc, which refreshes the cached copies, has
 * build_tables refill the tables where needed and then announces the change through
 * RES_CMAP_CHANGED. Mapping a pixel combines the not_ and band_ flags with an optional gradient
 * test and picks one of three precomputed colours. The object also builds the volume transfer
 * function and keeps the reslice steps. colour_map_scope owns the global instance and needs the
 * resource table to exist before it is constructed.
 */
#include "views/globcmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "data/file_menu_export.h"
#include "data/objects.h"
#include "registry/resource_table.h"
#include "data/reslice_info.h"

globcmap_t* colour_map = nullptr;

namespace {

// The order matters: threshold_res indexes its array with these values, and changeproc takes
// everything up to GREY_ANTI as a grey threshold.
enum : int { GREY_LO, GREY_HI, GREY_ANTI, RED_LO, RED_HI, BLUE_LO, BLUE_HI };

// The threshold resources in the order of globcmap_t::thresholds_.
long_res_t* threshold_res(const resource_table_t& t, int k) {
  long_res_t* const all[7] = {t.RES_CMAP_GREY_LO, t.RES_CMAP_GREY_HI, t.RES_CMAP_GREY_ANTI,
                              t.RES_CMAP_RED_LO,  t.RES_CMAP_RED_HI,  t.RES_CMAP_BLUE_LO,
                              t.RES_CMAP_BLUE_HI};
  return all[k];
}

// The Doppler palette is defined with 16 bits per channel; the displayed
// colour is the 8-bit reduction (integer division by 257).
struct doppler_table {
  uint8_t rgb[256][3];
  doppler_table() {
    auto r16 = [](double x) { return static_cast<int32_t>(std::floor(x + 0.5)); };
    for (int i = 0; i < 256; ++i) {
      int32_t c[3];
      if (i < 128) {
        c[0] = c[1] = c[2] = r16(65535.0 * i / 127.0);
      } else {
        // Each colour half has 64 entries. The main channel starts at about half strength and is
        // full from k = 21, just as green begins to rise. So 128 is dark blue (0, 0, 133), 191 is
        // cyan (0, 255, 255), 192 is dark red (133, 0, 0) and 255 is yellow (255, 255, 0).
        const int k = i < 192 ? i - 128 : i - 192;
        const int32_t rising = std::min(65535, r16(65535.0 * (k + 22.5) / 43.0));
        const int32_t late = std::max(0, r16(65535.0 * (k - 20) / 43.0));
        c[0] = i < 192 ? 0 : rising;
        c[1] = late;
        c[2] = i < 192 ? rising : 0;
      }
      for (int j = 0; j < 3; ++j) rgb[i][j] = static_cast<uint8_t>(c[j] / 257);
    }
  }
};

// Label colours: six hues in five shades, repeating every 30 labels.
constexpr double kLabelScale[5] = {1.0, 0.4, 0.7, 0.7, 0.4};
// Scale plus offset never exceeds 1, and neither does a hue, so a label channel stays at or below
// 200 and fits a byte.
constexpr double kLabelOffset[5] = {0.0, 0.6, 0.0, 0.3, 0.0};
constexpr double kLabelHue[6][3] = {{1.0, 1.0, 0.2}, {0.2, 1.0, 0.0}, {0.1, 0.7, 1.0},
                                    {0.4, 0.3, 1.0}, {0.9, 0.1, 0.2}, {1.0, 0.5, 0.0}};

// Flags v of [first, last] when lo <= v <= hi, or, for an inverted band
// (hi < lo), when v < hi or v > lo.
void flag_segment(uint8_t* band, int first, int last, int32_t lo, int32_t hi) {
  // With lo 200 and hi 50 the band is inverted: 49 and 201 are flagged, while 50 and 200
  // themselves are not.
  for (int v = first; v <= last; ++v)
    band[v] = (lo <= v && v <= hi) || (hi < lo && (v < hi || v > lo)) ? 1 : 0;
}

// Minmod of two differences: 0 across a sign change, else the smaller in
// magnitude (the first on a tie).
inline int32_t minmod(int32_t d1, int32_t d2) {
  // The product is taken in 64 bits so that it cannot overflow. Differences 12 and 5 give 5, 12
  // and -3 give 0, and a zero difference wins as the smaller one.
  if (static_cast<int64_t>(d1) * d2 < 0) return 0;
  return std::abs(d2) < std::abs(d1) ? d2 : d1;
}

}  // namespace

const uint8_t (&globcmap_t::doppler_palette())[256][3] {
  // Built on the first call and kept until the program ends, so callers may hold on to the
  // reference.
  static const doppler_table table;
  return table.rgb;
}

// ---- Life cycle -------------------------------------------------------------

globcmap_t::globcmap_t() {
  // One functor serves all the resources read below. It is kept as a member because the destructor
  // must detach the same pointer from each of them.
  changeproc_ = new pmf_functor<globcmap_t>(this, &globcmap_t::changeproc);
  resource_table_t& t = *resource_table;
  t.RES_BUF_DOPPLER->read(changeproc_);
  t.RES_CMAP_BINARY->read(changeproc_);
  t.RES_CMAP_VOLUME->read(changeproc_);
  t.RES_CMAP_LABELS->read(changeproc_);
  t.VOLUME->read(changeproc_);
  for (int k = 0; k < 7; ++k) threshold_res(t, k)->read(changeproc_);
  // The first tables are built directly, without the RES_CMAP_CHANGED write that changeproc makes.
  read_settings();
  build_tables();
}

globcmap_t::~globcmap_t() {
  // The resource table may already be gone at shutdown, and then there is nothing to detach from.
  // Otherwise the functor has to leave every resource before it is deleted, or they would keep a
  // dangling pointer.
  if (resource_table) {
    resource_table_t& t = *resource_table;
    t.RES_BUF_DOPPLER->remove_proc(changeproc_);
    t.RES_CMAP_BINARY->remove_proc(changeproc_);
    t.RES_CMAP_VOLUME->remove_proc(changeproc_);
    t.RES_CMAP_LABELS->remove_proc(changeproc_);
    t.VOLUME->remove_proc(changeproc_);
    for (int k = 0; k < 7; ++k) threshold_res(t, k)->remove_proc(changeproc_);
  }
  delete static_cast<pmf_functor<globcmap_t>*>(changeproc_);
}

// Caches the settings in members, so that mapping a pixel reads no resources.
void globcmap_t::read_settings() {
  resource_table_t& t = *resource_table;
  doppler_ = t.RES_BUF_DOPPLER->read();
  thresholds_on_ = t.RES_CMAP_BINARY->read();
  volume_colours_ = t.RES_CMAP_VOLUME->read();
  labels_ = t.RES_CMAP_LABELS->read();
  for (int k = 0; k < 7; ++k) thresholds_[k] = threshold_res(t, k)->read();
}

// Shared by all the resources, so it asks each one whether it changed in this flush. Changes that
// cannot affect the current tables update the cached value without a rebuild.
void globcmap_t::changeproc() {
  resource_table_t& t = *resource_table;
  bool rebuild = false;
  for (int k = 0; k < 7; ++k) {
    long_res_t* r = threshold_res(t, k);
    if (!r->changed_in_flush()) continue;
    thresholds_[k] = r->read();
    // Red and blue thresholds count only in Doppler mode. The two mode flags may still be the old
    // ones here, which does no harm: a change to either forces a rebuild just below.
    if (k <= GREY_ANTI ? thresholds_on_ : (doppler_ && thresholds_on_)) rebuild = true;
  }
  if (t.RES_BUF_DOPPLER->changed_in_flush() || t.RES_CMAP_BINARY->changed_in_flush()) {
    doppler_ = t.RES_BUF_DOPPLER->read();
    thresholds_on_ = t.RES_CMAP_BINARY->read();
    rebuild = true;
  }
  if (t.RES_CMAP_VOLUME->changed_in_flush()) {
    volume_colours_ = t.RES_CMAP_VOLUME->read();
    if (!thresholds_on_ && !doppler_) rebuild = true;
  }
  if (t.VOLUME->changed_in_flush() && volume_colours_) rebuild = true;
  if (t.RES_CMAP_LABELS->changed_in_flush()) {
    labels_ = t.RES_CMAP_LABELS->read();
    rebuild = true;
  }
  if (!rebuild) return;
  // The tables are finished before the write, so code reacting to RES_CMAP_CHANGED finds the new
  // colours.
  build_tables();
  t.RES_CMAP_CHANGED->write();
}

// ---- Tables -------------------------------------------------------------------

void globcmap_t::build_tables() {
  // The flags are cleared first because only the threshold branches fill them. The modes exclude
  // one another in this order of priority: Doppler, thresholds, labels, volume colours, plain
  // grey.
  std::memset(band_, 0, sizeof band_);
  std::memset(not_, 0, sizeof not_);
  const int32_t lo = thresholds_[GREY_LO], hi = thresholds_[GREY_HI];
  const int32_t anti = thresholds_[GREY_ANTI];

  if (doppler_) {
    const auto& palette = doppler_palette();
    for (int v = 0; v < 256; ++v) {
      red_[v] = palette[v][0];
      green_[v] = palette[v][1];
      blue_[v] = palette[v][2];
    }
    if (thresholds_on_) {
      flag_segment(band_, 0, 127, lo, hi);
      // Blue and red thresholds count from the start of their own 64-value segment: a BLUE_LO of
      // 10 means value 138, a RED_LO of 10 means 202.
      flag_segment(band_, 128, 191, thresholds_[BLUE_LO] + 128, thresholds_[BLUE_HI] + 128);
      flag_segment(band_, 192, 255, thresholds_[RED_LO] + 192, thresholds_[RED_HI] + 192);
    }
  } else if (thresholds_on_) {
    for (int v = 0; v < 256; ++v) red_[v] = green_[v] = blue_[v] = static_cast<uint8_t>(v);
    // Both bounds at 0 mean that no band is set. Without this test value 0 would be highlighted.
    if (lo != 0 || hi != 0) {
      for (int v = 0; v < 256; ++v) {
        if (lo <= hi) {
          band_[v] = lo <= v && v <= hi;
          // The "not" range lies on the side of the band where anti lies. For a band of 100 to
          // 150, anti 200 marks values above 200 and anti 50 marks values below 50; anti strictly
          // inside the band marks nothing.
          not_[v] = !band_[v] && ((anti >= hi && v > anti) || (anti <= lo && v < anti));
        } else {
          band_[v] = v < hi || v > lo;
          // An inverted band has a "not" range only if it is open on one side. With hi 0, lo 100
          // and anti 40, the band is 101 to 255 and "not" is 0 to 39. With lo 255, hi 80 and anti
          // 120, the band is 0 to 79 and "not" is 121 to 255.
          not_[v] = !band_[v] &&
                    ((hi == 0 && anti <= lo && v < anti) || (lo == 255 && anti >= hi && v > anti));
        }
      }
    }
  } else if (labels_) {
    red_[0] = green_[0] = blue_[0] = 0;
    for (int label = 1; label < 256; ++label) {
      // The hue changes with every label and the shade after every six. Label 1 has hue 0 and
      // shade 0, giving (200, 200, 40), and label 31 gets the same colour again. Label 0 stays
      // black.
      const int k = label - 1, h = k % 6, s = (k / 6) % 5;
      uint8_t* const channel[3] = {red_ + label, green_ + label, blue_ + label};
      for (int c = 0; c < 3; ++c)
        *channel[c] = static_cast<uint8_t>(
            static_cast<int32_t>(200.0 * (kLabelScale[s] * kLabelHue[h][c] + kLabelOffset[s])));
    }
  } else if (volume_colours_) {
    float tf[256][4];
    // Only the colours are used here. The two exponents affect opacity alone, so their values do
    // not matter.
    volume_transfer_function(tf, 1.0f, 1.0f, nullptr);
    for (int v = 0; v < 256; ++v) {
      red_[v] = static_cast<uint8_t>(static_cast<int32_t>(tf[v][0] * 255.0f));
      green_[v] = static_cast<uint8_t>(static_cast<int32_t>(tf[v][1] * 255.0f));
      blue_[v] = static_cast<uint8_t>(static_cast<int32_t>(tf[v][2] * 255.0f));
    }
  } else {
    for (int v = 0; v < 256; ++v) red_[v] = green_[v] = blue_[v] = static_cast<uint8_t>(v);
  }

  // The sign selects the gradient test. Bounds 40 and 60 give 400: a value in the band must also
  // lie in a smooth area. Bounds 60 and 40 give -400: values outside 40 to 60 are highlighted at
  // once, those between only on a steep gradient. 0 turns the test off, as for equal bounds, a
  // bound at 0 or Doppler.
  gradient_range_ = 0;
  if (thresholds_on_ && !doppler_ && lo > 0 && hi > 0) {
    gradient_range_ = (hi - lo) * (hi - lo);
    if (hi < lo) gradient_range_ = -gradient_range_;
  }

  // The three colours a value can show: violet beyond "not", magenta in the
  // highlighted band, else the table colour.
  for (int v = 0; v < 256; ++v) {
    // Mixing with 102 keeps results between 102 and 255, so highlighted black stays visible: grey
    // 0 becomes (102, 20, 102) in the band and (81, 0, 102) beyond "not".
    const double r = 0.6 * red_[v] + 102.0, g = 0.6 * green_[v] + 102.0, b = 0.6 * blue_[v] + 102.0;
    plain_rgb_[v][0] = red_[v];
    plain_rgb_[v][1] = green_[v];
    plain_rgb_[v][2] = blue_[v];
    highlight_rgb_[v][0] = static_cast<uint8_t>(static_cast<int32_t>(r));
    highlight_rgb_[v][1] = static_cast<uint8_t>(static_cast<int32_t>(g * 0.2));
    highlight_rgb_[v][2] = static_cast<uint8_t>(static_cast<int32_t>(b));
    not_rgb_[v][0] = static_cast<uint8_t>(static_cast<int32_t>(r * 0.8));
    not_rgb_[v][1] = 0;
    not_rgb_[v][2] = static_cast<uint8_t>(static_cast<int32_t>(b));
  }
}

void globcmap_t::colour_of(int32_t v, bool highlighted, uint8_t rgb[3]) const {
  // "Not" wins over the highlight, which lets the mapping loops skip the gradient test for such
  // values.
  const uint8_t* c = not_[v] ? not_rgb_[v] : (highlighted ? highlight_rgb_[v] : plain_rgb_[v]);
  rgb[0] = c[0];
  rgb[1] = c[1];
  rgb[2] = c[2];
}

// ---- Threshold test -------------------------------------------------------------

template <bool kInterior>
inline bool globcmap_t::highlighted_inside(const uint8_t* data, int32_t x, int32_t y,
                                           int32_t width, int32_t height) const {
  const int32_t v = data[static_cast<size_t>(y) * width + x];
  const int32_t range = gradient_range_;
  // The flag table alone settles these cases, so the neighbours are read only when the gradient
  // can change the answer.
  if (range == 0) return band_[v] != 0;
  if (range > 0 && !band_[v]) return false;
  if (range < 0 && band_[v]) return true;

  int32_t g = 0;
  // With kInterior the caller guarantees all eight neighbours and the bounds test drops out. On
  // the image border g stays 0, which counts as smooth: highlighted for a positive range, not for
  // a negative one.
  if (kInterior || (x > 0 && y > 0 && x < width - 1 && y < height - 1)) {
    auto at = [&](int32_t dx, int32_t dy) -> int32_t {
      return data[static_cast<size_t>(y + dy) * width + (x + dx)];
    };
    auto column = [&](int32_t dx) { return at(dx, -1) + 2 * at(dx, 0) + at(dx, 1); };
    auto row = [&](int32_t dy) { return at(-1, dy) + 2 * at(0, dy) + at(1, dy); };
    // Each column or row sum has weight 4, so g is the square of twice the slope per pixel. A
    // horizontal ramp of 10 per pixel gives gx 40 and g 400, just within bounds 40 and 60; a ramp
    // of 11 gives 484 and fails. Minmod makes the slope 0 where one side is flat, so the pixels
    // next to a sharp edge still count as smooth.
    const int32_t gx = minmod(column(0) - column(-1), column(1) - column(0));
    const int32_t gy = minmod(row(0) - row(-1), row(1) - row(0));
    g = (gx * gx + gy * gy) / 4;
  }
  return range > 0 ? g <= range : g > -range;
}

bool globcmap_t::is_highlighted(const uint8_t* data, int32_t x, int32_t y, int32_t width,
                                int32_t height) const {
  // The segmentation asks about pixels it reaches by stepping: outside the
  // image nothing is highlighted.
  if (!data || x < 0 || y < 0 || x >= width || y >= height) return false;
  return highlighted_inside<false>(data, x, y, width, height);
}

void globcmap_t::highlight_frame(const uint8_t* data, int32_t width, int32_t height,
                                 uint8_t* out) const {
  if (width < 1 || height < 1) return;
  const size_t pixels = static_cast<size_t>(width) * height;
  if (!data) {
    std::fill(out, out + pixels, uint8_t{0});
    return;
  }
  // Without a gradient test one table lookup per pixel is enough.
  if (gradient_range_ == 0) {
    for (size_t i = 0; i < pixels; ++i) out[i] = band_[data[i]] ? 1 : 0;
    return;
  }
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = out + static_cast<size_t>(y) * width;
    // The first and last rows, and images without an inner column, need the bounds test for every
    // pixel. Other rows need it only at their two ends.
    if (y == 0 || y == height - 1 || width < 3) {
      for (int32_t x = 0; x < width; ++x)
        row[x] = highlighted_inside<false>(data, x, y, width, height) ? 1 : 0;
      continue;
    }
    // Away from the frame's edges every pixel has its eight neighbours.
    row[0] = highlighted_inside<false>(data, 0, y, width, height) ? 1 : 0;
    for (int32_t x = 1; x < width - 1; ++x)
      row[x] = highlighted_inside<true>(data, x, y, width, height) ? 1 : 0;
    row[width - 1] = highlighted_inside<false>(data, width - 1, y, width, height) ? 1 : 0;
  }
}

bool globcmap_t::is_highlighted_resampled(const int32_t* values, int32_t x, int32_t y,
                                          int32_t width, int32_t height, int32_t step_x,
                                          int32_t step_y, float zoom_x, float zoom_y) const {
  if (!values || x < 0 || y < 0 || x >= width || y >= height || step_x < 1 || step_y < 1)
    return false;
  const int32_t v = values[static_cast<size_t>(y) * width + x];
  // Such values have no entry in the tables, so they are answered before band_ is indexed, and
  // count as highlighted.
  if (v < 0 || v > 255) return true;
  const int32_t range = gradient_range_;
  if (range == 0) return band_[v] != 0;
  if (range > 0 && !band_[v]) return false;
  if (range < 0 && band_[v]) return true;

  int32_t g = 0;
  // Neighbours are taken step_x and step_y apart instead of one pixel. Where any of them would
  // fall outside the image, g stays 0 as on a border.
  if (step_x <= x && x < width - step_x && step_y <= y && y < height - step_y) {
    auto at = [&](int32_t dx, int32_t dy) -> int32_t {
      const int32_t w = values[static_cast<size_t>(y + dy * step_y) * width + (x + dx * step_x)];
      return w < 0 || w > 255 ? -1 : w;
    };
    auto column = [&](int32_t dx) { return at(dx, -1) + 2 * at(dx, 0) + at(dx, 1); };
    auto row = [&](int32_t dy) { return at(-1, dy) + 2 * at(0, dy) + at(1, dy); };
    const int32_t mx = minmod(column(0) - column(-1), column(1) - column(0));
    const int32_t my = minmod(row(0) - row(-1), row(1) - row(0));
    // Scales the difference over one step by zoom / step: a zoom of 4 with a step of 2 doubles it,
    // and equal zoom and step leave it as it is.
    const float sx = zoom_x / static_cast<float>(step_x);
    const float sy = zoom_y / static_cast<float>(step_y);
    const int32_t gx = static_cast<int32_t>(static_cast<float>(mx) * sx + 0.5f);
    const int32_t gy = static_cast<int32_t>(static_cast<float>(my) * sy + 0.5f);
    // The squares are summed in 64 bits because the zoom can make them too large for 32.
    g = static_cast<int32_t>((static_cast<int64_t>(gx) * gx + static_cast<int64_t>(gy) * gy) / 4);
  }
  return range > 0 ? g <= range : g > -range;
}

// ---- Mapping ----------------------------------------------------------------------

void globcmap_t::map_to_rgba(const uint8_t* data, int32_t width, int32_t height, uint8_t* out,
                             int32_t out_width, int32_t out_height, float background_red,
                             float background_green, float background_blue, float opacity,
                             bool zero_transparent) const {
  // The output may be larger than the image but not smaller. Unusable arguments leave it
  // untouched.
  if (!data || !out || width < 1 || height < 1 || out_width < width || out_height < height) return;
  auto byte_of = [](float f) {
    // Clamps before converting, so 0.5 gives 127, anything above 1 gives 255, and a NaN ends up as
    // 0.
    return static_cast<uint8_t>(static_cast<int32_t>(255.0f * std::min(1.0f, std::max(0.0f, f))));
  };
  const uint8_t bg[3] = {byte_of(background_red), byte_of(background_green),
                         byte_of(background_blue)};
  const uint8_t alpha = byte_of(opacity);
  const uint8_t pad_alpha = zero_transparent ? 0 : alpha;
  auto pad = [&](uint8_t* p, size_t count) {
    for (size_t i = 0; i < count; ++i, p += 4) {
      p[0] = bg[0];
      p[1] = bg[1];
      p[2] = bg[2];
      p[3] = pad_alpha;
    }
  };
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* p = out + static_cast<size_t>(y) * out_width * 4;
    const uint8_t* row = data + static_cast<size_t>(y) * width;
    for (int32_t x = 0; x < width; ++x, p += 4) {
      const int32_t v = row[x];
      colour_of(v, !not_[v] && is_highlighted(data, x, y, width, height), p);
      p[3] = zero_transparent && v == 0 ? 0 : alpha;
    }
    // p already stands just past the row's last image pixel. An image of 100 by 80 in an output of
    // 128 by 128 gets 28 background pixels here per row, then 48 full rows after the loop.
    pad(p, static_cast<size_t>(out_width - width));
  }
  pad(out + static_cast<size_t>(height) * out_width * 4,
      static_cast<size_t>(out_height - height) * out_width);
}

void globcmap_t::map_to_rgb(const uint8_t* data, int32_t width, int32_t height, uint8_t* out,
                            int32_t out_width, int32_t out_height, int32_t step) const {
  if (!data || !out || step < 1 || out_width < 1 || out_height < 1) return;
  // The last sample must lie inside the image: step 3 with 4 output columns reads x = 9 and needs
  // a width of at least 10. The 64-bit product cannot overflow, and an empty image fails the test
  // too.
  if (static_cast<int64_t>(step) * (out_width - 1) >= width ||
      static_cast<int64_t>(step) * (out_height - 1) >= height)
    return;
  uint8_t* p = out;
  for (int32_t r = 0; r < out_height; ++r) {
    const int32_t y = r * step;
    for (int32_t c = 0; c < out_width; ++c, p += 3) {
      const int32_t x = c * step;
      const int32_t v = data[static_cast<size_t>(y) * width + x];
      // The highlight test looks at direct neighbours in the full image, not at the sampled ones,
      // so a pixel keeps its colour whatever the step.
      colour_of(v, !not_[v] && is_highlighted(data, x, y, width, height), p);
    }
  }
}

// ---- Doppler -------------------------------------------------------------------------

int32_t globcmap_t::blend_doppler(int32_t a, int32_t b, int32_t weight_a, int32_t weight_b) {
  // Weights are fractions of 65536, and 32768 rounds to nearest: 100 at 16384 and 200 at 49152
  // give 175. Across classes an average could land in a third colour range, as grey 100 and red
  // 200 would average to blue 150, so the heavier value is taken whole, b on a tie.
  if (doppler_class(a) == doppler_class(b))
    return static_cast<int32_t>(
        (static_cast<int64_t>(b) * weight_b + static_cast<int64_t>(a) * weight_a + 32768) >> 16);
  return weight_a > weight_b ? a : b;
}

// ---- Volume transfer function -----------------------------------------------------------

void globcmap_t::volume_transfer_function(float (*out)[4], float p1, float p2,
                                          float (*material)[3]) const {
  if (!out) return;
  // Control points: the first enabled row at each data value, by value.
  const volume_object* rows = resource_table ? resource_table->RES_VOLUME->read() : nullptr;
  int32_t owner[256];
  std::fill(owner, owner + 256, -1);
  for (int32_t k = 0; rows && k < NUM_VOLUME_ROWS; ++k) {
    const int32_t v = rows[k].data_value;
    // Each value remembers the first enabled row that names it. Later duplicates and values
    // outside 0 to 255 are ignored.
    if (rows[k].enabled && v >= 0 && v <= 255 && owner[v] < 0) owner[v] = k;
  }
  int32_t points[258];
  int32_t count = 0;
  for (int32_t v = 0; v < 256; ++v) {
    if (owner[v] < 0) continue;
    const volume_object& row = rows[owner[v]];
    out[v][0] = static_cast<float>(row.colour.Red()) / 255.0f;
    out[v][1] = static_cast<float>(row.colour.Green()) / 255.0f;
    out[v][2] = static_cast<float>(row.colour.Blue()) / 255.0f;
    out[v][3] = static_cast<float>(row.opacity) / 255.0f;
    if (material) {
      material[v][0] = static_cast<float>(row.roughness) / 255.0f;
      material[v][1] = static_cast<float>(row.metallic) / 255.0f;
      material[v][2] = static_cast<float>(row.anisotropy) / 255.0f;
    }
    // Values are visited in rising order, so points comes out sorted, as the interpolation needs.
    points[count++] = v;
  }
  // Without any enabled row the result is a ramp from transparent black to opaque white.
  if (count == 0) {
    for (int c = 0; c < 4; ++c) {
      out[0][c] = 0.0f;
      out[255][c] = 1.0f;
    }
    if (material) {
      material[0][0] = material[255][0] = 0.5f;
      material[0][1] = material[255][1] = 0.0f;
      material[0][2] = material[255][2] = 0.0f;
    }
    points[count++] = 0;
    points[count++] = 255;
  } else {
    // Constant below the first and above the last point.
    if (points[0] != 0) {
      std::copy(out[points[0]], out[points[0]] + 4, out[0]);
      if (material) std::copy(material[points[0]], material[points[0]] + 3, material[0]);
      // Shifts the points up by one to make room for 0. The ranges overlap, so the copy has to run
      // from the back. A single point at 100 ends up as 0, 100, 255, with the same colour
      // throughout.
      std::copy_backward(points, points + count, points + count + 1);
      points[0] = 0;
      ++count;
    }
    if (points[count - 1] != 255) {
      const int32_t last = points[count - 1];
      std::copy(out[last], out[last] + 4, out[255]);
      if (material) std::copy(material[last], material[last] + 3, material[255]);
      points[count++] = 255;
    }
  }
  // Linear between neighbouring points, written as a + f (b - a) so that a
  // constant stretch stays exactly constant: (1 - f) a + f b in single
  // precision drifts by an ulp, which the tables' truncation to bytes turns
  // into speckles one level darker.
  auto lerp = [](float a, float b, float f) { return a + f * (b - a); };
  for (int32_t j = 0; j + 1 < count; ++j) {
    const int32_t a = points[j], b = points[j + 1];
    for (int32_t i = a + 1; i < b; ++i) {
      const float f = static_cast<float>(i - a) / static_cast<float>(b - a);
      for (int c = 0; c < 4; ++c) out[i][c] = lerp(out[a][c], out[b][c], f);
      if (material)
        for (int c = 0; c < 3; ++c) material[i][c] = lerp(material[a][c], material[b][c], f);
    }
  }
  // Values 0 and 1 stay fully transparent whatever the rows say.
  out[0][3] = out[1][3] = 0.0f;
  for (int32_t i = 2; i < 256; ++i) {
    const double a = out[i][3];
    // Both exponents at 1 return the opacity unchanged. For an opacity of 0.5, p1 = 2 lowers it to
    // 0.25 and p2 = 2 raises it to 0.75.
    out[i][3] = static_cast<float>(
        1.0 - std::pow(1.0 - std::pow(a, static_cast<double>(p1)), static_cast<double>(p2)));
  }
}

// ---- Steps ----------------------------------------------------------------------------------

bool globcmap_t::estimate_reslice_step() {
  // Sums the work of all planes that have a builder, as pixels times slices. The step applies to
  // pixels and slices alike, hence the cube root. A plane of 1024 by 1024 with half thickness 2
  // and pixel size 0.5 has 9 slices, a load of 18, a root of about 2.6 and so step 2. No planes
  // give step 1.
  double load = 0.0;
  if (resource_table) {
    const reslice_info* planes = resource_table->RESLICE->read();
    const double s = resource_table->RES_XSCALE->read();
    for (int k = 0; planes && k < resource_table_t::kReslicePlaneCount; ++k) {
      const reslice_info& p = planes[k];
      if (!p.builder) continue;
      // A pixel size of 0 or below (never a real one) counts the plane as
      // thin rather than dividing by it.
      const double slices = s > 0.0 && std::isfinite(s) ? 2.0 * p.half_thickness / s + 1.0 : 1.0;
      load += slices * static_cast<double>(p.width) * static_cast<double>(p.height) / 524288.0;
    }
  }
  // The cube root truncated; a step above 8 jumps to 10.
  const double root = std::pow(load, 1.0 / 3.0);
  int32_t step = 1;
  if (root >= 9.0)
    step = 10;
  else if (root >= 1.0)
    step = static_cast<int32_t>(root);
  pixel_step_ = slice_step_ = step;
  return true;
}

bool globcmap_t::set_step(int32_t pixel_step, int32_t slice_step) {
  pixel_step_ = pixel_step;
  slice_step_ = slice_step;
  // Tells the caller whether these steps skip anything. The values are stored as given, without a
  // range check.
  return pixel_step != 1 || slice_step != 1;
}

void globcmap_t::get_step(int32_t& pixel_step, int32_t& slice_step) const {
  pixel_step = pixel_step_;
  slice_step = slice_step_;
}

// ---- Frame export and ownership ---------------------------------------------------------------

void colour_map_frame_rgb(const uint8_t* pixels, int32_t width, int32_t height, uint8_t* rgb) {
  // Without a colour map, pixels come out as plain grey.
  if (colour_map) {
    colour_map->map_to_rgb(pixels, width, height, rgb, width, height, 1);
    return;
  }
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  for (size_t i = 0; i < n; ++i) rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = pixels[i];
}

colour_map_scope::colour_map_scope() {
  colour_map = new globcmap_t;
  set_frame_rgb_mapper(&colour_map_frame_rgb);
}

colour_map_scope::~colour_map_scope() {
  // The exporter lets go of the mapper before the map is deleted, and the pointer is cleared so
  // that later null tests work.
  set_frame_rgb_mapper(nullptr);
  delete colour_map;
  colour_map = nullptr;
}
