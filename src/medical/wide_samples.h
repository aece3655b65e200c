// Volume samples wider than 16 bits (32-bit integers, 32- and 64-bit
// floats) kept as the program's 16-bit raw values through a slope and an
// intercept chosen from the volume's own range, as DICOM rescale does: a
// value comes back within range / 65535, and whole numbers spanning fewer
// than 65535 come back exactly. Internal to the volume readers.
#pragma once

#include <cstddef>
#include <cstdint>

#include <wx/string.h>

class volume_stream;

enum class wide_kind { none, s32, u32, f32, f64 };

size_t wide_sample_bytes(wide_kind kind);
// The sample types the volume readers take, for the message that refuses another.
extern const char* const kReadableSampleTypes;

// What a pass over every sample found.
struct wide_range_t {
  bool any = false;        // a finite value was seen
  double lo = 0, hi = 0;   // finite values only
  bool integral = true;    // every finite value is a whole number
  int64_t nan = 0, pos_inf = 0, neg_inf = 0;
};

// stored value = lo + step x raw, for raw 1 to 65535
struct wide_map_t {
  double lo = 0, step = 1;
};

// One sample's value.
double wide_sample_value(const uint8_t* sample, wide_kind kind, bool big_endian);

void wide_range_add(wide_range_t& range, const void* samples, size_t n, wide_kind kind,
                    bool big_endian);

// Reads `slices` slices of slice_bytes from s, each after `gap` bytes, into range.
bool wide_range_scan(volume_stream& s, int64_t slices, int64_t slice_bytes, int64_t gap,
                     wide_kind kind, bool big_endian, wide_range_t& range);

wide_map_t wide_map_of(const wide_range_t& range);

// Samples to raw values by map: NaN and -inf become raw 1 (the lowest
// value), +inf raw 65535 (the highest).
void wide_to_raw(const void* samples, size_t n, wide_kind kind, bool big_endian, const wide_map_t& map,
                 uint16_t* raw);

// The warning for what the 16-bit values cannot hold (NaN, infinities),
// empty when there is none. file: "This NIfTI file" and the like.
wxString wide_loss_note(const wide_range_t& range, const wxString& file);

// The range of a volume read once per file; a later read of the same file,
// unchanged (inode, size and modification time), takes it from here.
struct wide_range_cache_t {
  wxString path;
  uint64_t inode = 0;
  int64_t size = -1;
  int64_t mtime_s = 0, mtime_ns = 0;
  wide_range_t range;
};
bool wide_range_cached(const wide_range_cache_t& cache, const wxString& path);
// Keeps range as the cache's range (for the read at hand) in any case.
void wide_range_remember(wide_range_cache_t& cache, const wxString& path, const wide_range_t& range);
