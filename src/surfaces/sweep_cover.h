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
  // The volume of the stretches longer than kTurnBackLength that the slabs
  // cover three times or more: forward, back over them and on again. Such
  // a sweep's sections add up to one cover there, but its surface folds
  // into three sheets.
  double folded = 0.0;
  // Whether the contours cover the object once: what they cover other than
  // once, or three times over more than a hand's hesitation, stays within a
  // tenth of the object (tremor and turn-backs at a tip come to a few
  // percent and go back no more than a few millimetres; a second pass, a
  // return to the middle or a run back over a third of it or more go
  // further).
  bool covers_once() const { return !(otherwise > kReturnShare * once) && !(folded > kReturnShare * once); }
  static constexpr double kReturnShare = 0.1;
  // How far back (cm along the sweep) a trembling hold or a hesitation
  // goes before the sweep goes on: tremor of a millimetre either way, a
  // turn-back of up to 3 mm.
  static constexpr double kTurnBackLength = 0.35;
};

// The run of a sweep that its surface closes at: the index among the planes
// of the first and the last plane with a closed contour of some area,
// except where the sweep starts or ends with a hold or a turn-back (planes
// that stay within kTurnBackLength, and within 40 % of the run's length,
// of the hindmost or the foremost section before it, or after it): it runs
// from the hindmost and to the foremost,
// the planes beyond covering again what the run covers. -1 and -1 with
// fewer than two such planes.
struct sweep_run {
  int first = -1, last = -1;
};
sweep_run sweep_run_of(const std::vector<plane_source>& planes, double x_scale, double y_scale);

// The cover of the planes' closed contours (pixel sizes in cm) along their
// run (sweep_run_of): each slab
// between neighbouring planes with contours covers, forward or back, the
// step between their contours' centroids along the planes' normals, with a
// section running from one plane's contour area to the other's. Planes
// without a closed contour of some area are passed over; fewer than two
// planes cover nothing (once).
sweep_cover contour_sweep_cover(const std::vector<plane_source>& planes, double x_scale, double y_scale);
