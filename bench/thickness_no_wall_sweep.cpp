// The no-wall table: capped tubes (walls 0.3-3 mm), spheres in plain tissue
// and plates (0.3 and 3 mm) at FWHM 0.5, 1 and 1.5 mm (plates 0.5 and 1.5), noise 0-60 with
// five seeds (or as many as the first argument says), mapped with CBM v2 and the cortical density given (1500) or
// free. Prints, per shape, noise and setting, the no-wall vertices that got
// a value and the tube's side vertices within 0.1 mm of the wall. Run by
// hand (it takes minutes); the tests hold a lean table of the same cases.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <tuple>

#include <wx/init.h>

#include "data/data_io_ui.h"
#include "no_wall_table.h"

int main(int argc, char** argv) {
  const int seeds = argc > 1 ? std::atoi(argv[1]) : 5;
  wxInitializer init;
  console_data_io_ui ui;
  data_ui_scope scope(ui);
  dicom_utility::install_frame_windowing();
  thickness_scratch dir;
  using no_wall_table::shape;
  std::map<std::tuple<int, double, bool>, no_wall_table::tally> rows;
  for (const shape k : {shape::capped_tube, shape::sphere_in_tissue, shape::plate})
    for (const double noise : {0.0, 10.0, 30.0, 60.0})
      for (const double fwhm : {0.5, 1.0, 1.5})
        for (int seed = 1; seed <= (noise > 0 ? seeds : 1); ++seed)
          for (const double plate : {0.3, 3.0}) {
            if (k != shape::plate && plate != 0.3) continue;
            if (k == shape::sphere_in_tissue && fwhm != 1.0) continue;
            if (k == shape::plate && fwhm == 1.0) continue;
            no_wall_table::phantom ph;
            ph.kind = k, ph.fwhm_mm = fwhm, ph.noise = noise, ph.seed = seed;
            if (k == shape::plate) ph.wall_min_mm = plate;
            for (const bool given : {true, false}) {
              const no_wall_table::tally t = no_wall_table::run(dir, ph, given);
              rows[{int(k), noise, given}] += t;
              std::fprintf(stderr, "%s noise %g fwhm %g seed %d plate %g %s: %d/%d no-wall, %d/%d side, %d thin\n",
                           no_wall_table::name(k), noise, fwhm, seed, plate, given ? "given" : "free",
                           t.no_wall_measured, t.no_wall, t.side_within, t.side, t.side_thin);
            }
          }
  std::printf("| phantom | noise | density | no-wall measured | side within 0.1 mm | side thinner than half |\n"
              "|---|---|---|---|---|---|\n");
  for (const auto& r : rows) {
    const no_wall_table::tally& t = r.second;
    std::printf("| %s | %g | %s | %d of %d (%.1f %%) |", no_wall_table::name(shape(std::get<0>(r.first))),
                std::get<1>(r.first), std::get<2>(r.first) ? "given" : "free", t.no_wall_measured, t.no_wall,
                t.no_wall ? 100.0 * t.no_wall_measured / t.no_wall : 0.0);
    if (t.side)
      std::printf(" %d of %d (%.1f %%) | %d |\n", t.side_within, t.side, 100.0 * t.side_within / t.side, t.side_thin);
    else
      std::printf(" - | - |\n");
  }
  // The scatter of the thickness on a uniform wall against the standard
  // error the fit gives, density given: tubes of one wall all round.
  std::printf("\n| wall mm | FWHM mm | noise | SD of thickness mm | mean standard error mm | ratio |\n"
              "|---|---|---|---|---|---|\n");
  for (const double wall : {0.5, 1.5})
    for (const double fwhm : {0.5, 1.0})
      for (const double noise : {30.0, 60.0}) {
        no_wall_table::tally t;
        for (int seed = 1; seed <= seeds; ++seed) {
          no_wall_table::phantom ph;
          ph.fwhm_mm = fwhm, ph.noise = noise, ph.seed = seed, ph.wall_min_mm = ph.wall_max_mm = wall;
          t += no_wall_table::run(dir, ph, true);
        }
        const double n = t.side_measured, mean = t.side_sum / n;
        const double sd = std::sqrt(std::max(0.0, (t.side_sum2 - n * mean * mean) / (n - 1)));
        std::printf("| %g | %g | %g | %.4f | %.4f | %.2f |\n", wall, fwhm, noise, sd, t.side_se / n,
                    sd / (t.side_se / n));
      }
  return 0;
}
