// What the contours of a freehand sweep cover along it, from the contours
// and their planes alone: once, as one pass does (a trembling hold or a
// small turn-back included), or twice or both ways, as a return that is
// contoured or a second pass is. A built surface and the contours'
// planimetry measure a volume only in the first case.
#pragma once

#include <vector>

struct plane_source;

struct sweep_cover {
  // The volume (cm^3) of the object's sections, each counted once, and the
  // volume that the slabs between neighbouring planes cover other than once.
  double once = 0.0, otherwise = 0.0;
  // Whether the contours cover the object once: what they cover other than
  // once stays within a tenth of the object (tremor and turn-backs at a tip
  // come to a few percent; a second pass or a return to the middle to half
  // of it or more).
  bool covers_once() const { return !(otherwise > kReturnShare * once); }
  static constexpr double kReturnShare = 0.1;
};

// The cover of the planes' closed contours (pixel sizes in cm): each slab
// between neighbouring planes with contours covers, forward or back, the
// step between their contours' centroids along the planes' normals, with a
// section running from one plane's contour area to the other's. Planes
// without a closed contour of some area are passed over; fewer than two
// planes cover nothing (once).
sweep_cover contour_sweep_cover(const std::vector<plane_source>& planes, double x_scale, double y_scale);
