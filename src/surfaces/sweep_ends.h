// The ends of a sweep of contour planes. The surface closes at each end of
// the contoured run on an empty plane beyond it, or on its own end layer
// where the recording gives none there (the contours reach its first or
// last frame). Where the probe held, repeated the frame or turned back at
// that end, neither has a slab to close on: the frames that only cover
// again what the run covers are left out, and an empty plane is put just
// beyond the end plane.
#pragma once

#include <vector>

struct plane_source;

// The planes of the sweep's run (sweep_run_of: from the first to the last
// with a closed contour, less a hold or a turn-back at either end that
// covers again what the run covers), in order, each end closed: on the
// recorded empty plane beside it where that lies beyond the end's contours,
// on the end's own layer where the nearest contoured plane lies clear of
// it on the inner side (a sweep that starts or stops there), else on the
// end plane moved `gap` cm along its normal, away from the contoured
// planes beside it. Fewer than two planes with a closed contour: the planes
// as they are.
std::vector<plane_source> planes_with_closed_ends(const std::vector<plane_source>& planes, double x_scale,
                                                  double y_scale, double gap);
