// One calibration for frames whose files each give their own: the values
// are kept, laid on a slope and intercept chosen from all of them.
#include <algorithm>
#include <cmath>

#include "medical/reader_state.h"
#include "medical/wide_samples.h"

// Brings pixels read under differing slopes and intercepts onto one shared scale. A caller can
// test for differences with calibrations_differ, get a slope and intercept spanning the frames'
// real values from common_calibration, and have lay_on_calibration rewrite the pixels in place and
// record the result in the data description. Frames and calibrations pair by index, and the
// shorter list sets the limit.
bool calibrations_differ(const std::vector<frame_calibration_t>& cal) {
  for (const frame_calibration_t& c : cal)
    if (c.rescale.slope != cal[0].rescale.slope || c.rescale.intercept != cal[0].rescale.intercept)
      return true;
  return false;
}

file_rescale_t common_calibration(const std::vector<uint16_t*>& raws,
                                  const std::vector<frame_calibration_t>& cal, size_t pixels) {
  wide_range_t range;
  for (size_t k = 0; k < std::min(raws.size(), cal.size()); ++k) {
    if (!raws[k] || pixels == 0) continue;
    const auto [lo, hi] = std::minmax_element(raws[k], raws[k] + pixels);
    const file_rescale_t& r = cal[k].rescale;
    // Both ends are converted because a negative slope swaps them: raw 0 to 100 at slope -2 and
    // intercept 0 gives 0 and -200.
    for (const double v : {r.slope * *lo + r.intercept, r.slope * *hi + r.intercept}) {
      range.lo = range.any ? std::min(range.lo, v) : v;
      range.hi = range.any ? std::max(range.hi, v) : v;
      range.any = true;
    }
    range.integral =
        range.integral && r.slope == std::floor(r.slope) && r.intercept == std::floor(r.intercept);
  }
  const wide_map_t map = wide_map_of(range);
  return {map.step, map.lo};
}

void lay_on_calibration(const std::vector<uint16_t*>& raws, const std::vector<frame_calibration_t>& cal,
                        size_t pixels, const file_rescale_t& r, data_description_t& d) {
  const double step = r.slope != 0 && std::isfinite(r.slope) ? r.slope : 1.0;
  auto to_raw = [&](double v) {
    // Rounds to the nearest raw step before clamping: with step 0.5 and intercept -1000, 40.2
    // becomes 2080 and -1200 becomes 0.
    const double q = std::floor((v - r.intercept) / step + 0.5);
    return uint16_t(std::isfinite(q) ? std::min(65535.0, std::max(0.0, q)) : 0.0);
  };
  // Padding pixels of every frame take the first padded frame's value.
  uint16_t pad = 0;
  for (const frame_calibration_t& c : cal)
    if (c.padding != 0) {
      // Kept at 1 or more, since a padding value of 0 means that there is none.
      pad = std::max<uint16_t>(1, to_raw(c.rescale.slope * c.padding + c.rescale.intercept));
      break;
    }
  for (size_t k = 0; k < std::min(raws.size(), cal.size()); ++k) {
    uint16_t* raw = raws[k];
    if (!raw) continue;
    const file_rescale_t& f = cal[k].rescale;
    const uint16_t own_pad = cal[k].padding;
    for (size_t i = 0; i < pixels; ++i)
      raw[i] = own_pad != 0 && raw[i] == own_pad ? pad : to_raw(f.slope * raw[i] + f.intercept);
  }
  d.file_rescale = r;
  d.padding_value = pad;
}
