// The direction table of the thickness fits: flat walls of 0.6 to 1.5 mm
// turned from the slice plane to across the slices in steps of 15 degrees,
// blurred by an FWHM of 1 mm in every direction, on voxels of 0.4 mm and on
// slices of 0.8 mm under pixels of 0.4 mm; CBM v2 with the in-plane blur
// given and the cortical density given (1500) or free. Prints the median
// thickness of each wall and direction. Not a benchmark: run by hand;
// tests/thickness/test_plate_directions.cpp holds the same table.
// With noise, also the largest distance of a vertex from its wall. WIDTH
// is RES_THICKNESS_WIDTH (0 by default); SLICES a comma-separated list of
// slice spacings in mm (0.4,0.8 by default).
// Usage: thickness_direction_sweep [FWHM_MM [NOISE [WIDTH [SLICES]]]]
#include <algorithm>
#include <cstdio>
#include <map>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <wx/init.h>

#include "data/data_io_ui.h"
#include "plate_direction_table.h"

int main(int argc, char** argv) {
  wxInitializer init;
  console_data_io_ui ui;
  data_ui_scope scope(ui);
  dicom_utility::install_frame_windowing();
  thickness_scratch dir;
  std::vector<double> slices = {0.4, 0.8};
  if (argc > 4) {
    slices.clear();
    std::istringstream list(argv[4]);
    for (std::string v; std::getline(list, v, ',');) slices.push_back(std::atof(v.c_str()));
  }
  for (const double slice : slices)
    for (const bool given : {true, false}) {
      plate_direction_table::phantom ph;
      ph.slice_mm = slice;
      if (argc > 1) ph.fwhm_mm = std::atof(argv[1]);
      if (argc > 2) ph.noise = std::atof(argv[2]);
      if (argc > 3) ph.width = std::atoi(argv[3]);
      const auto blocks = plate_direction_table::run(dir, ph, given);
      std::printf("\nslices of %g mm, pixels of %g mm, FWHM %g mm, noise %g, width %d, density %s\n| wall mm |",
                  slice, ph.pixel_mm, ph.fwhm_mm, ph.noise, ph.width, given ? "given" : "free");
      for (const double e : ph.elevations) std::printf(" %g deg |", e);
      std::printf("\n|---|");
      for (size_t i = 0; i < ph.elevations.size(); ++i) std::printf("---|");
      for (const double w : ph.walls) {
        std::printf("\n| %g |", w);
        for (const auto& b : blocks)
          if (b.wall == w) {
            std::printf(" %.3f", b.median);
            if (ph.noise > 0.0) std::printf(" (worst %.2f)", b.worst);
            if (b.measured < b.vertices) std::printf(" (%d/%d)", b.measured, b.vertices);
            std::printf(" |");
          }
      }
      std::printf("\n");
      std::map<thickness_refusal, int> why;
      int measured = 0, vertices = 0;
      for (const auto& b : blocks) {
        measured += b.measured, vertices += b.vertices;
        for (const auto& r : b.refusals) why[r.first] += r.second;
      }
      std::printf("%d of %d vertices without a value (%.1f %%)", vertices - measured, vertices,
                  100.0 * (vertices - measured) / std::max(vertices, 1));
      for (const auto& r : why) std::printf("; %s: %d", thickness_refusal_name(r.first), r.second);
      std::printf("\n");
    }
  std::printf("\n(m/n: m of the n vertices measured)\n");
  return 0;
}
