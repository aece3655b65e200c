// The planes' distance fields made ahead of the tiling on worker threads.
//
// A plane's raster, chamfer field and peaks depend on its own contours
// alone, while the tiling carries the node grid from one slab to the next
// and has to go plane after plane. So the fields are made in any order by
// workers that run a few planes ahead, and the tiling takes them in order.
// Each worker measures a copy of the plane's contours, so that the frame
// entries themselves (read by the views while the progress dialog runs) are
// written only by the thread that builds the surface, when it takes the
// plane, with the values measure gives them.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include "data/contour.h"
#include "data/thread_cache.h"
#include "surfaces/surface_interp.h"

class plane_rasters {
 public:
  // Fields of this many cells at most are held made but not taken (one
  // plane's always is): a usual sweep's all fit, a sweep of large frames's
  // do not.
  static constexpr int64_t CELLS_AHEAD = int64_t(1) << 24;

  // Starts up to `workers` threads; with 0, or too few planes to share,
  // every plane is made when it is taken. The planes must have been laid
  // (lay_grid) and stay in place until this object is gone. The planes are
  // made, and must be taken, in ascending order or in `order`, which then
  // names every plane once.
  plane_rasters(surface_interp& surface, int workers, int64_t cells_ahead = CELLS_AHEAD,
                const std::vector<int>* order = nullptr);
  // Stops the workers and frees the fields that were not taken.
  ~plane_rasters();
  plane_rasters(const plane_rasters&) = delete;
  plane_rasters& operator=(const plane_rasters&) = delete;

  // Gives plane k, taken in the planes' order, its field and (with connect)
  // its peaks, as measure, chamfer_code and extract_peaks would there.
  void take(int k);

  // Starts up to `workers` more threads, as the constructor does.
  void start(int workers);
  // Makes the next plane no thread has started, when there is one and room
  // for it; false otherwise. For a thread that would wait for a plane.
  bool help();

  // Workers for a construction on this machine that tiles in `runs` runs:
  // one per spare CPU that neither this thread nor a run takes, at most 3.
  static int default_workers(int runs);
  static int default_workers(int runs, int spare);

 private:
  struct job {
    int plane = 0;
    const std::vector<contour_t>* contours = nullptr;
    int64_t cells = 0;  // the raster's size, for the memory held ahead
    bool claimed = false, done = false;
    // Results: the field, the peaks and what measure leaves in the entry.
    std::unique_ptr<int16_t[]> field;
    std::unique_ptr<peak_t[]> peaks;
    std::unique_ptr<double[]> peak_vectors;
    int32_t peak_count = 0;
    bool far_edges = false;
    frame_contours_t measured;  // without contours: the measures alone
    std::exception_ptr error;
  };

  void make(job& j);
  // Under the lock: claims the next job, makes it with the lock released,
  // and marks it done.
  job& make_next(std::unique_lock<std::mutex>& lock);
  void work();
  // Under the lock: the next job a worker may start, or -1.
  int claimable() const;

  surface_interp& s_;
  const int margin_;
  const bool peaks_;
  const int64_t cells_ahead_;
  std::vector<job> jobs_;
  std::vector<int> job_of_plane_;  // -1 for planes without contours
  std::mutex mutex_;
  std::condition_variable work_, done_;
  size_t next_ = 0;          // first job not claimed
  int64_t held_cells_ = 0;   // cells of claimed jobs not yet taken
  int tiling_waits_for_ = -1;  // the plane take waits for, if any
  int workers_waiting_ = 0;  // for room under the memory bound
  bool stop_ = false;
  std::vector<thread_cache::ticket> threads_;  // from the program's cache
};
