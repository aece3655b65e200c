// The no-wall table of the thickness fits: capped tubes (walls 0.3-3 mm)
// at FWHM 0.5, 1 and 1.5 mm, spheres in plain tissue at 1 mm, plates of 0.3
// and 3 mm at 0.5 and 1.5 mm; noise 0, 10, 30 and 60 with five seeds (or as
// many as the first argument says); CBM v2 with the cortical density given
// (1500) or free. Prints, per shape, noise and setting, the no-wall vertices
// that got a value, the tube's side vertices within 0.1 mm of the wall and
// its false thin spots; then the scatter of the thickness on uniform walls
// against the standard error the fit gives. Not a benchmark: run by hand
// (it takes minutes); tests/thickness/test_no_wall_table.cpp holds a lean
// table of the same cases. Usage: thickness_no_wall_sweep [SEEDS [spots|thin|cortex|maps|caps|amid]]
// (cortex [CORR_MM [CORTEX]], maps [CORR_MM [SHAPE]], caps [long [CORR_MM NOISE]], amid [CORR_MM])
// ("spots", "thin", "cortex", "maps", "caps" and "amid" print only the table named at each below;
// "cortex" gives the check that refused each failed side vertex).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstddef>
#include <map>
#include <string>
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
  // "thin": the mean over every measured vertex of a capped tube of 0.3-1 mm
  // walls (true mean 0.65 mm), density free, noise 30, as the tools print it.
  if (argc > 2 && std::string(argv[2]) == "thin") {
    no_wall_table::tally t;
    for (int seed = 1; seed <= seeds; ++seed) {
      no_wall_table::phantom ph;
      ph.fwhm_mm = 1.0, ph.noise = 30, ph.seed = seed, ph.wall_min_mm = 0.3, ph.wall_max_mm = 1.0;
      t += no_wall_table::run(dir, ph, false);
    }
    std::printf("thin tube, density free: %d of %d vertices measured, mean %.3f mm\n",
                t.side_measured + t.no_wall_measured, t.side + t.no_wall, t.all_sum / (t.side_measured + t.no_wall_measured));
    return 0;
  }
  // "cortex": a low-contrast cortex (800 over a marrow of 400, walls of 1
  // to 4 mm) in capped tubes, density given, noise 30 and 60 (correlated
  // over the fourth argument's mm): the side vertices that got no value,
  // per FWHM. A fifth argument sets the cortex's level: at the marrow's
  // (400) the side is a single step from 20 to 400 with no wall, and every
  // side vertex that got a value is a false wall.
  if (argc > 2 && std::string(argv[2]) == "cortex") {
    const double corr = argc > 3 ? std::atof(argv[3]) : 0.0;  // the noise's correlation, mm
    for (const double noise : {30.0, 60.0})
      for (const double fwhm : {0.5, 1.0, 1.5}) {
        no_wall_table::tally t;
        for (int seed = 1; seed <= seeds; ++seed) {
          no_wall_table::phantom ph;
          ph.fwhm_mm = fwhm, ph.noise = noise, ph.seed = seed, ph.wall_min_mm = 1.0, ph.wall_max_mm = 4.0;
          ph.cortex = 800, ph.inside = 400, ph.noise_mm = corr;
          if (argc > 4) ph.cortex = std::atof(argv[4]);
          t += no_wall_table::run(dir, ph, true);
        }
        std::vector<double>& e = t.side_errors;
        double median = 0.0;
        if (!e.empty()) {
          std::nth_element(e.begin(), e.begin() + ptrdiff_t(e.size() / 2), e.end());
          median = e[e.size() / 2];
        }
        std::printf("noise %g FWHM %g: %d of %d side vertices failed (%.1f %%), %d within 0.1 mm, median error "
                    "%.3f mm, %d thinner than half; %d of %d cap vertices measured\n",
                    noise, fwhm, t.side - t.side_measured, t.side, 100.0 * (t.side - t.side_measured) / t.side,
                    t.side_within, median, t.side_half, t.no_wall_measured, t.no_wall);
        for (const auto& r : t.side_refusals)
          std::printf("    %s: %d\n", thickness_refusal_name(r.first), r.second);
      }
    return 0;
  }
  // "maps": the no-wall vertices measured in each map of capped tubes,
  // spheres in tissue and plates of 0.3 and 3 mm, FWHM 1, 1.5 and 2 mm,
  // noise 10, 30 and 60, density given and free; every map above 0.5 %
  // and the worst of each shape. A fourth argument correlates the noise
  // over that many mm (white by default), a fifth maps one shape only (0
  // capped tube, 1 sphere in tissue, 2 plate).
  if (argc > 2 && std::string(argv[2]) == "maps") {
    std::map<int, std::pair<double, std::string>> worst;
    for (const shape k : {shape::capped_tube, shape::sphere_in_tissue, shape::plate})
      for (const double fwhm : {1.0, 1.5, 2.0})
        for (const double noise : {10.0, 30.0, 60.0})
          for (int seed = 1; seed <= seeds; ++seed)
            for (const double plate : {0.3, 3.0}) {
              if (k != shape::plate && plate != 0.3) continue;
              no_wall_table::phantom ph;
              ph.kind = k, ph.fwhm_mm = fwhm, ph.noise = noise, ph.seed = seed;
              ph.noise_mm = argc > 3 ? std::atof(argv[3]) : 0.0;
              if (argc > 4 && int(k) != std::atoi(argv[4])) continue;
              if (k == shape::plate) ph.wall_min_mm = plate;
              for (const bool given : {true, false}) {
                const no_wall_table::tally t = no_wall_table::run(dir, ph, given);
                const double rate = 100.0 * t.no_wall_measured / std::max(t.no_wall, 1);
                char line[200];
                std::snprintf(line, sizeof line, "%s FWHM %g noise %g seed %d plate %g %s: %d of %d (%.2f %%)",
                              no_wall_table::name(k), fwhm, noise, seed, plate, given ? "given" : "free",
                              t.no_wall_measured, t.no_wall, rate);
                if (rate > 0.5) std::printf("%s\n", line);
                std::fprintf(stderr, "%s\n", line);
                auto& w = worst[int(k)];
                if (rate >= w.first) w = {rate, line};
              }
            }
    for (const auto& w : worst) std::printf("worst: %s\n", w.second.second.c_str());
    return 0;
  }
  // "caps": the cap vertices measured in each map of capped tubes (walls
  // 0.3-3 mm), FWHM 1, 1.5 and 2 mm, noise 10, 30 and 60, white or
  // correlated over 0.4 or 0.8 mm (the FWHM of its autocorrelation),
  // density given and free: per noise, the maps above 1 %, the worst map,
  // and the side vertices that kept a value and lie within 0.1 mm. With a
  // third argument "long", the caps lie within a longer tube; a fourth and
  // fifth pick one correlation and noise.
  if (argc > 2 && std::string(argv[2]) == "caps") {
    const bool long_tube = argc > 3 && std::string(argv[3]) == "long";
    // Fourth and fifth arguments: one correlation and one noise only.
    const double only_corr = argc > 5 ? std::atof(argv[4]) : -1.0, only_noise = argc > 5 ? std::atof(argv[5]) : -1.0;
    std::printf("| noise corr. mm | noise | density | maps above 1 %% | worst map | caps measured | side measured | "
                "side within 0.1 mm |\n|---|---|---|---|---|---|---|---|\n");
    for (const double corr : {0.0, 0.4, 0.8})
      for (const double noise : {10.0, 30.0, 60.0})
        for (const bool given : {true, false}) {
          if (only_corr >= 0.0 && (corr != only_corr || noise != only_noise)) continue;
          int above = 0, maps = 0;
          double worst = 0.0;
          no_wall_table::tally all;
          for (const double fwhm : {1.0, 1.5, 2.0})
            for (int seed = 1; seed <= seeds; ++seed) {
              no_wall_table::phantom ph;
              ph.fwhm_mm = fwhm, ph.noise = noise, ph.noise_mm = corr, ph.seed = seed, ph.long_tube = long_tube;
              const no_wall_table::tally t = no_wall_table::run(dir, ph, given);
              const double rate = 100.0 * t.no_wall_measured / std::max(t.no_wall, 1);
              ++maps;
              above += rate > 1.0;
              worst = std::max(worst, rate);
              all += t;
              std::fprintf(stderr, "corr %g noise %g fwhm %g seed %d %s: caps %d of %d, side %d of %d\n", corr, noise,
                           fwhm, seed, given ? "given" : "free", t.no_wall_measured, t.no_wall, t.side_measured,
                           t.side);
            }
          std::printf("| %g | %g | %s | %d of %d | %.2f %% | %.2f %% | %.1f %% | %.1f %% |\n", corr, noise,
                      given ? "given" : "free", above, maps, worst, 100.0 * all.no_wall_measured / all.no_wall,
                      100.0 * all.side_measured / all.side, 100.0 * all.side_within / all.side);
          std::fflush(stdout);
        }
    return 0;
  }
  // "amid": lines that cross no wall amid walls found on every side: the
  // low-contrast cortex with every fourth side vertex of the middle rings
  // looking along the tube's axis, FWHM 1 and 1.5 mm, noise 30 and 60
  // (correlated over the fourth argument's mm), density given and free:
  // those vertices that got a value, and the side vertices that got none.
  if (argc > 2 && std::string(argv[2]) == "amid") {
    const double corr = argc > 3 ? std::atof(argv[3]) : 0.0;
    for (const double noise : {30.0, 60.0})
      for (const double fwhm : {1.0, 1.5})
        for (const bool given : {true, false}) {
          no_wall_table::tally t;
          for (int seed = 1; seed <= seeds; ++seed) {
            no_wall_table::phantom ph;
            ph.fwhm_mm = fwhm, ph.noise = noise, ph.seed = seed, ph.wall_min_mm = 1.0, ph.wall_max_mm = 4.0;
            ph.cortex = 800, ph.inside = 400, ph.noise_mm = corr, ph.lines_along_amid_walls = true;
            t += no_wall_table::run(dir, ph, given);
          }
          std::printf("noise %g FWHM %g %s: %d of %d lines along the axis measured, %d of %d side vertices failed\n",
                      noise, fwhm, given ? "given" : "free", t.along_measured, t.along, t.side - t.side_measured,
                      t.side);
          std::fflush(stdout);
        }
    return 0;
  }
  // "spots": the false thin spots of the capped tubes, density given, noise
  // 30 and 60, a count per wall range of the side.
  if (argc > 2 && std::string(argv[2]) == "spots") {
    for (const double noise : {30.0, 60.0}) {
      no_wall_table::tally t;
      for (const double fwhm : {0.5, 1.0, 1.5})
        for (int seed = 1; seed <= seeds; ++seed) {
          no_wall_table::phantom ph;
          ph.fwhm_mm = fwhm, ph.noise = noise, ph.seed = seed;
          t += no_wall_table::run(dir, ph, true);
        }
      std::printf("noise %g: %d false thin spots of %d side vertices\n", noise, t.side_thin, t.side);
    }
    return 0;
  }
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
