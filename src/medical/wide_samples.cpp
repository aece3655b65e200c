/*
 * Brings 32- and 64-bit samples down to 16-bit raw values in two passes over the data. The first
 * pass gathers the extent of the finite values and counts the rest, either from a stream with
 * wide_range_scan or from memory with wide_range_add. wide_map_of then turns that range into a
 * linear map, and wide_to_raw applies it in the second pass. The range has to be complete before
 * the map is made, because values outside it are clamped. The functions taking a wide_kind choose
 * a type and leave the loop to a template. A range can be remembered together with the identity of
 * its file, which spares the first pass later.
 */
#include "medical/wide_samples.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <sys/stat.h>

#include <wx/string.h>

#include "medical/volume_reader_support.h"

namespace {

// Goes through a byte array since p may have any alignment, and so that the caller's buffer keeps
// its byte order. Without big_endian the bytes are taken in host order.
template <class T>
T wide_load(const uint8_t* p, bool big_endian) {
  uint8_t b[sizeof(T)];
  std::memcpy(b, p, sizeof b);
  if (big_endian) std::reverse(b, b + sizeof b);
  T v;
  std::memcpy(&v, b, sizeof v);
  return v;
}

}  // namespace

// A double holds each 32-bit integer and float exactly, so nothing is rounded at this step.
double wide_sample_value(const uint8_t* p, wide_kind kind, bool big_endian) {
  switch (kind) {
    case wide_kind::s32: return double(wide_load<int32_t>(p, big_endian));
    case wide_kind::u32: return double(wide_load<uint32_t>(p, big_endian));
    case wide_kind::f32: return double(wide_load<float>(p, big_endian));
    case wide_kind::f64: return wide_load<double>(p, big_endian);
    case wide_kind::none: break;
  }
  return 0.0;
}

namespace {

// What tells one version of a file from another: its inode, size and
// modification time in nanoseconds.
bool file_identity(const wxString& path, wide_range_cache_t& id) {
  struct stat st;
  // On failure id is left as it was; on success only the identity fields change, not path or
  // range.
  if (::stat(path.fn_str(), &st) != 0) return false;
  id.inode = uint64_t(st.st_ino);
  id.size = int64_t(st.st_size);
  id.mtime_s = int64_t(st.st_mtim.tv_sec);
  id.mtime_ns = int64_t(st.st_mtim.tv_nsec);
  return true;
}

// Adds to what range already holds, so a volume can be passed in blocks of any number of samples.
template <class T>
void range_add_typed(wide_range_t& range, const uint8_t* p, size_t n, bool big_endian) {
  for (size_t i = 0; i < n; ++i, p += sizeof(T)) {
    const double v = double(wide_load<T>(p, big_endian));
    if (std::isnan(v)) {
      ++range.nan;
    } else if (std::isinf(v)) {
      ++(v > 0 ? range.pos_inf : range.neg_inf);
    } else {
      // The first finite value sets both ends. Starting from the default 0 would stretch a range
      // of 100 to 200 down to 0.
      if (!range.any) {
        range.lo = range.hi = v;
        range.any = true;
      }
      range.lo = std::min(range.lo, v);
      range.hi = std::max(range.hi, v);
      if (range.integral && v != std::floor(v)) range.integral = false;
    }
  }
}

// Inverts value = lo + step x raw as value / step - lo / step. With lo -1025 and step 1, -1024
// becomes raw 1 and 0 becomes raw 1025. The two quotients are formed before the subtraction
// because value - lo could overflow for the widest double range.
template <class T>
void to_raw_typed(const uint8_t* p, size_t n, bool big_endian, const wide_map_t& map, uint16_t* raw) {
  const double scale = 1.0 / map.step, offset = map.lo / map.step;
  for (size_t i = 0; i < n; ++i, p += sizeof(T)) {
    const double v = double(wide_load<T>(p, big_endian));
    double r;
    // NaN compares false with both bounds of the clamp below, and its conversion to uint16_t is
    // undefined, so it needs a value of its own.
    if (std::isnan(v))
      r = 1;
    else if (std::isinf(v))
      r = v > 0 ? 65535 : 1;
    else
      r = std::clamp(std::round(v * scale - offset), 1.0, 65535.0);
    raw[i] = uint16_t(r);
  }
}

}  // namespace

const char* const kReadableSampleTypes =
    "Norvelith reads unsigned 8-bit, signed or unsigned 16- and 32-bit integer, and 32- and 64-bit "
    "float volumes.";

// The 0 for none is what wide_range_scan tests to refuse such a kind.
size_t wide_sample_bytes(wide_kind kind) {
  switch (kind) {
    case wide_kind::s32:
    case wide_kind::u32:
    case wide_kind::f32: return 4;
    case wide_kind::f64: return 8;
    case wide_kind::none: break;
  }
  return 0;
}

// n counts samples, not bytes. For none the range stays unchanged.
void wide_range_add(wide_range_t& range, const void* samples, size_t n, wide_kind kind,
                    bool big_endian) {
  const uint8_t* p = static_cast<const uint8_t*>(samples);
  switch (kind) {
    case wide_kind::s32: range_add_typed<int32_t>(range, p, n, big_endian); break;
    case wide_kind::u32: range_add_typed<uint32_t>(range, p, n, big_endian); break;
    case wide_kind::f32: range_add_typed<float>(range, p, n, big_endian); break;
    case wide_kind::f64: range_add_typed<double>(range, p, n, big_endian); break;
    case wide_kind::none: break;
  }
}

// The gap is skipped before the first slice too. When a skip or read fails, range keeps what was
// added up to then and must not be taken for the whole volume.
bool wide_range_scan(volume_stream& s, int64_t slices, int64_t slice_bytes, int64_t gap,
                     wide_kind kind, bool big_endian, wide_range_t& range) {
  const size_t width = wide_sample_bytes(kind);
  // Also keeps the divisions by width below from dividing by zero.
  if (width == 0) return false;
  // Whole samples a chunk, about a megabyte at a time.
  const int64_t chunk = std::max<int64_t>(int64_t(width), (int64_t(1) << 20) / int64_t(width) * int64_t(width));
  // No larger than one slice. slice_bytes should be a multiple of the sample width: a shorter tail
  // is read but not counted.
  std::vector<uint8_t> buf(size_t(std::min(chunk, slice_bytes)));
  for (int64_t k = 0; k < slices; ++k) {
    if (!s.skip(gap)) return false;
    for (int64_t done = 0; done < slice_bytes;) {
      const int64_t n = std::min<int64_t>(int64_t(buf.size()), slice_bytes - done);
      if (!s.read(buf.data(), n)) return false;
      wide_range_add(range, buf.data(), size_t(n) / width, kind, big_endian);
      done += n;
    }
  }
  return true;
}

// Whole numbers from -1024 to 3071 keep step 1 and get lo -1025, so they take raw 1 to 4096.
// Fractions from 0 to 1 get step 1/65534 and lo -1/65534, so that raw 1 is 0 and raw 65535 is 1.
wide_map_t wide_map_of(const wide_range_t& range) {
  wide_map_t m;
  if (!range.any) {
    m.lo = -1;  // every sample is read as raw 1, value 0
    return m;
  }
  // The values take raw 1 to 65535: raw 0 is the program's "no padding", so
  // that the lowest value (a CT's air) can still be found as padding.
  // Halves first, so that the widest double range does not overflow.
  const double half_span = range.hi / 2 - range.lo / 2;
  // A volume of one single value has half_span 0 and keeps step 1, which avoids a division by zero
  // in to_raw_typed.
  if (!(range.integral && half_span <= 65534.0 / 2) && half_span > 0) m.step = half_span / (65534.0 / 2);
  m.lo = range.lo - m.step;
  return m;
}

// raw needs room for n values; for none it is not written.
void wide_to_raw(const void* samples, size_t n, wide_kind kind, bool big_endian, const wide_map_t& map,
                 uint16_t* raw) {
  const uint8_t* p = static_cast<const uint8_t*>(samples);
  switch (kind) {
    case wide_kind::s32: to_raw_typed<int32_t>(p, n, big_endian, map, raw); break;
    case wide_kind::u32: to_raw_typed<uint32_t>(p, n, big_endian, map, raw); break;
    case wide_kind::f32: to_raw_typed<float>(p, n, big_endian, map, raw); break;
    case wide_kind::f64: to_raw_typed<double>(p, n, big_endian, map, raw); break;
    case wide_kind::none: break;
  }
}

wxString wide_loss_note(const wide_range_t& range, const wxString& file) {
  if (range.nan == 0 && range.pos_inf == 0 && range.neg_inf == 0) return wxString();
  wxString what;
  auto add = [&](int64_t count, const char* name) {
    if (count == 0) return;
    if (!what.empty()) what << ", ";
    what << wxString::Format("%lld %s", static_cast<long long>(count), name);
  };
  add(range.nan, "not a number (NaN)");
  add(range.neg_inf, "minus infinity");
  add(range.pos_inf, "plus infinity");
  return wxString::Format(
      "%s holds voxels that 16-bit values cannot keep: %s.\n"
      "They are read as the lowest value of the rest (%g), plus infinity as the highest (%g).",
      file, what, range.any ? range.lo : 0.0, range.any ? range.hi : 0.0);
}

// The empty path of a fresh or reset cache never matches, and the file is only asked for its
// identity once the path agrees.
bool wide_range_cached(const wide_range_cache_t& cache, const wxString& path) {
  wide_range_cache_t now;
  return !cache.path.empty() && cache.path == path && file_identity(path, now) &&
         cache.inode == now.inode && cache.size == now.size && cache.mtime_s == now.mtime_s &&
         cache.mtime_ns == now.mtime_ns;
}

// range must not refer to cache.range, which is reset before it is copied.
void wide_range_remember(wide_range_cache_t& cache, const wxString& path, const wide_range_t& range) {
  // The range is always the one just found; without the file's identity it
  // is not taken for the next read.
  cache = wide_range_cache_t();
  cache.range = range;
  // An unset path makes wide_range_cached refuse the entry while the range itself stays usable.
  if (file_identity(path, cache)) cache.path = path;
}
