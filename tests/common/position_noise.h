// Grey-level texture for generated volumes, made from the voxel's position
// alone (no random state), so that a volume is the same in every run and
// in every program that makes it.
#pragma once

#include <algorithm>
#include <cstdint>

// -1..1 from the position alone.
inline double position_noise(int32_t x, int32_t y, int32_t z) {
  uint32_t h = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u ^
               static_cast<uint32_t>(z) * 83492791u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  return static_cast<double>(h & 0xFFFF) / 32767.5 - 1.0;
}

// Share of a voxel on the positive side of a surface at signed distance d
// (voxels): the partial volume of a one-voxel-wide blur.
inline double inside_share(double d) { return std::min(1.0, std::max(0.0, d + 0.5)); }
