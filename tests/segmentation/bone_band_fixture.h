// The bone band of a real head CT (fixtures/head-ct-bone-band.bits.gz, see
// the README beside it): one bit a voxel, packed most significant bit first
// in the order slice, row, column, gzip-compressed. Read here into grey
// volumes of 255 in the band and 0 elsewhere.
#pragma once

#include <wx/log.h>
#include <wx/wfstream.h>
#include <wx/zstream.h>

#include <cstdint>
#include <string>
#include <vector>

namespace bone_band {

constexpr int32_t kWidth = 512, kHeight = 512, kDepth = 140;
// The click on the skull: column, row, slice.
constexpr int16_t kSeedX = 107, kSeedY = 256, kSeedZ = 100;

// The packed bits, empty when the file cannot be read whole.
inline std::vector<uint8_t> read_bits(const std::string& path) {
  const size_t n = static_cast<size_t>(kWidth) * kHeight * kDepth / 8;
  wxLogNull quiet;
  wxFFileInputStream file(path, "rb");
  if (!file.IsOk()) return {};
  wxZlibInputStream gz(file, wxZLIB_GZIP);
  std::vector<uint8_t> bits(n);
  size_t got = 0;
  while (got < n) {
    gz.Read(bits.data() + got, n - got);
    if (gz.LastRead() == 0) break;
    got += gz.LastRead();
  }
  if (got != n) bits.clear();
  return bits;
}

// The grey values of the box of w x h x d voxels from (x0, y0, z0) into out,
// x fastest, then y, then z.
inline void unpack(const std::vector<uint8_t>& bits, int32_t x0, int32_t y0, int32_t z0, int32_t w,
                   int32_t h, int32_t d, uint8_t* out) {
  for (int32_t z = 0; z < d; ++z)
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        const size_t i = (static_cast<size_t>(z0 + z) * kHeight + (y0 + y)) * kWidth + (x0 + x);
        *out++ = (bits[i / 8] >> (7 - i % 8)) & 1 ? 255 : 0;
      }
}

}  // namespace bone_band
