// The cortical density estimation command around the mapping: overrides,
// the two modes, the result and the graphs' curves.
#include "thickness/density_estimation.h"

#include <algorithm>
#include <cmath>

#include <wx/filename.h>

#include "data/file_save.h"
#include "data/objects.h"
#include "registry/resource_table.h"
#include "surfaces/surface_interp.h"
#include "thickness/erf_table.h"
#include "thickness/surface_thickness_work.h"

namespace {

// The settings the command overrides, as they were.
struct saved_settings {
  // The two averages that the command also overrides are not kept here; they are written afresh at
  // its end.
  double gauss, rect, a, b, c;
  bool in_frame, post_blur, local_density, fwhm, threshold, endo, inner_layer, outer_layer;

  explicit saved_settings(const resource_table_t& t)
      : gauss(t.RES_THICKNESS_GAUSS->read()),
        rect(t.RES_THICKNESS_RECT->read()),
        a(t.RES_THICKNESS_A->read()),
        b(t.RES_THICKNESS_B->read()),
        c(t.RES_THICKNESS_C->read()),
        in_frame(t.RES_THICKNESS_IN_FRAME->read()),
        post_blur(t.RES_THICKNESS_POST_BLUR->read()),
        local_density(t.RES_THICKNESS_LOCAL_DENSITY->read()),
        fwhm(t.RES_THICKNESS_FWHM->read()),
        threshold(t.RES_THICKNESS_THRESHOLD->read()),
        endo(t.RES_THICKNESS_ENDO_MODEL->read()),
        inner_layer(t.RES_THICKNESS_INNER_LAYER->read()),
        outer_layer(t.RES_THICKNESS_OUTER_LAYER->read()) {}

  // RES_THICKNESS_B comes last and is the one written with plain write, so the other settings are
  // already back when that write is carried out.
  void write(resource_table_t& t) const {
    t.RES_THICKNESS_GAUSS->write_no_changeprocs(gauss);
    t.RES_THICKNESS_RECT->write_no_changeprocs(rect);
    t.RES_THICKNESS_A->write_no_changeprocs(a);
    t.RES_THICKNESS_C->write_no_changeprocs(c);
    t.RES_THICKNESS_IN_FRAME->write_no_changeprocs(in_frame);
    t.RES_THICKNESS_POST_BLUR->write_no_changeprocs(post_blur);
    t.RES_THICKNESS_LOCAL_DENSITY->write_no_changeprocs(local_density);
    t.RES_THICKNESS_FWHM->write_no_changeprocs(fwhm);
    t.RES_THICKNESS_THRESHOLD->write_no_changeprocs(threshold);
    t.RES_THICKNESS_ENDO_MODEL->write_no_changeprocs(endo);
    t.RES_THICKNESS_INNER_LAYER->write_no_changeprocs(inner_layer);
    t.RES_THICKNESS_OUTER_LAYER->write_no_changeprocs(outer_layer);
    t.RES_THICKNESS_B->write(b);
    base_res_t::make_pending_writes_happen();
  }
};

// Filters for every loop here: a position out of range (-1 included), a missing resource, no
// surface and a mesh without points all give nullptr.
surface_interp* surface_of(const resource_table_t& t, long object) {
  if (object < 0 || object >= resource_table_t::kSurfaceCount || !t.RES_SURFACE[object])
    return nullptr;
  surface_interp* s = t.RES_SURFACE[object]->read();
  return s && s->get_mesh()->n_points > 0 ? s : nullptr;
}

// The loops stop before this value, and the cap keeps it a valid index into RES_SURFACE.
long object_limit(const resource_table_t& t) {
  return std::min<long>(t.CURRENT_MAX_OBJECTS->read(), resource_table_t::kSurfaceCount - 1);
}

// The current surface, or every surface, mapped in turn; stopped at the first
// that the fit cannot run on or that memory ran out on, which has said why.
void map_surfaces(resource_table_t& t, density_estimation_ui& ui, thickness_estimation* e) {
  // A current surface of -1 stands for all surfaces. The same e is passed for each of them, so one
  // estimation covers the whole set; a null e maps without estimating.
  const long current = t.RES_THICKNESS_SURF->read();
  if (current != -1) {
    if (surface_interp* s = surface_of(t, current)) surface_thickness_work::calc_thickness(*s, ui.hooks(), e);
    return;
  }
  for (long i = 0; i < object_limit(t); ++i)
    if (surface_interp* s = surface_of(t, i)) {
      // Only these two outcomes end the loop; after any other the next surface is still mapped.
      const thickness_mapping_outcome outcome = surface_thickness_work::calc_thickness(*s, ui.hooks(), e);
      if (outcome == thickness_mapping_outcome::fit_unavailable ||
          outcome == thickness_mapping_outcome::no_memory)
        return;
    }
}

// The results of the surfaces an estimation maps, as they were before it.
class surfaces_before {
 public:
  // Must be built before the mapping, since it copies the thickness data as it stands. It picks
  // the surfaces as map_surfaces does: the current one, or all when there is none.
  explicit surfaces_before(const resource_table_t& t) {
    const long current = t.RES_THICKNESS_SURF->read();
    for (long i = 0; i < object_limit(t); ++i)
      if (current == -1 || i == current)
        if (surface_interp* s = surface_of(t, i)) kept_.push_back({s, s->thickness_data, s->reversed});
  }
  // Moves the copies back rather than copying them again, so it can be called only once per
  // object.
  void put_back() {
    for (kept& k : kept_) {
      k.surface->thickness_data = std::move(k.data);
      k.surface->reversed = k.reversed;
    }
  }

 private:
  struct kept {
    surface_interp* surface;
    surface_thickness_t data;
    bool reversed;
  };
  std::vector<kept> kept_;
};

// Shows kind on every surface and writes each surface resource again.
void redisplay_surfaces(resource_table_t& t, long kind) {
  // Each surface is written back to its own resource after its display data is chosen, and the
  // pending writes are carried out together at the end.
  for (long i = 0; i < object_limit(t); ++i)
    if (surface_interp* s = surface_of(t, i)) {
      s->select_display_data(int(kind), nullptr, nullptr, nullptr);
      t.RES_SURFACE[i]->write(s);
    }
  base_res_t::make_pending_writes_happen();
}

// Per bin j the mean and the spread of the apparent peak densities.
struct bin_stats {
  // The sign of count is kept from the estimation: negative marks a bin that the fit left out, and
  // zero one with no measurement.
  double mean = 0.0, spread = 0.0, count = 0.0;
};

// W holds the count, S the sum and Q the sum of squares. Peaks of 900 and 1100 give W 2, S 2000
// and Q 2020000, so the mean is 1000 and the spread is the root of 10000, which is 100.
bin_stats stats(const thickness_estimation& e, int32_t j) {
  bin_stats b;
  b.count = e.W[j];
  // Left-out bins have a negative count, and their mean and spread are still wanted for the
  // graphs.
  const double c = std::fabs(b.count);
  if (c == 0.0) return b;
  b.mean = e.S[j] / c;
  const double v = e.Q[j] / c - b.mean * b.mean;
  // Rounding can bring v just below zero, where the square root would give NaN.
  b.spread = v > 0.0 ? std::sqrt(v) : v;
  return b;
}

// Why an estimation found no density, from what its mapping gathered.
wxString failure_reason(const resource_table_t& t, const thickness_estimation& e) {
  // The reasons go from the most basic to the most general, and each test relies on the earlier
  // ones having passed: the bin span means something only once a bin was measured.
  const long current = t.RES_THICKNESS_SURF->read();
  bool any_surface = surface_of(t, current) != nullptr;
  for (long i = 0; current == -1 && i < object_limit(t); ++i) any_surface = any_surface || surface_of(t, i);
  if (!any_surface) return "There is no surface to map.";
  bool measured = false;
  // The first and last measured bins, each 150 wide in density x mm. Bins 2 to 8 span only seven
  // classes, so the text reports 300 to 1350.
  int32_t first = -1, last = -1;
  for (int32_t j = 0; j < thickness_estimation::kBins; ++j) {
    // Bins the last fit left out (negative) were measured all the same.
    if (e.W[j] != 0.0) {
      measured = true;
      if (first < 0) first = j;
      last = j;
    }
  }
  if (!measured) return "No line across the surface measured a wall.";
  // The fit needs walls of several cortical masses (density x thickness):
  // over walls all of one mass, density and thickness cannot be told apart.
  // Ten classes of 150 are about a millimetre of cortex.
  if (last - first + 1 < 10 || last <= 3)
    return wxString::Format(
        "The walls measured are all of much the same cortical mass (%.0f to %.0f density x mm): the "
        "density can be told from the thickness only where walls of different thickness are measured.",
        first * 150.0, (last + 1) * 150.0);
  return "The measurements do not fit the relationship of apparent density to thickness with a plausible "
         "density.";
}

}  // namespace

// Blur lowers the peak of a thin wall: the result runs from background B to real density D along
// erf(x / (sqrt(2) s)). With x 2, s 2, D 1400 and B 0, u is 0.707 and erf about 0.683, which gives
// about 956.
double apparent_peak_density(double x, double s, double D, double B, int32_t bin) {
  const double u = x / (std::sqrt(2.0) * s);
  // The table is stepped by 0.02 in u; the whole part picks the entry and the fraction
  // interpolates to the next.
  const double place = u / 0.02;
  // Written as a negated comparison so that NaN, as from 0 / 0 with no blur, is caught before it
  // can become an index.
  if (!(place > -1e300)) return B;
  const double k = std::floor(place);
  const double f = place - k;
  if (k < 0 || bin == 0) return B;
  // Entry k + 1 is read as well, so k stops at 298. From u = 5.98 on, erf is 1 for any practical
  // purpose and the wall shows its full density.
  if (k < 299) {
    const std::vector<double>& E = erf_table();
    return B + (D - B) * ((1 - f) * E[size_t(k)] + f * E[size_t(k) + 1]);
  }
  return D;
}

// The raw graph has no model curves and counts every measured bin as a measurement; the fitted one
// adds the presumed density and the theory, and sets apart the bins that the fit left out.
density_graph make_density_graph(const thickness_estimation& e, int32_t last_bin, bool raw,
                                 const wxString& units, const wxString& text) {
  density_graph g;
  g.raw = raw;
  g.text = text;
  const double D = e.real_density, B = e.background, s = e.blur;
  g.x_title = raw ? wxString::Format("Thickness presuming 1000 %s density (mm)", units)
                  : wxString("Real thickness (mm)");
  g.y_title = wxString::Format("Apparent peak density (%s)", units);
  g.presumed.name = "Presumed cortical density";
  g.lower.name = "Lower density boundary";
  g.upper.name = "Upper density boundary";
  g.outliers.name = "Density outlier";
  g.used.name = raw ? "Density measurement" : "Used density measurement";
  g.theory.name = "Theoretical relationship";
  // Bins are classes of density x thickness, so dividing by a density gives millimetres. Bin 10 is
  // 1500: 1.5 mm at the presumed 1000, or about 1.07 mm at a fitted 1400 over background 0.
  const double scale = raw ? 1000.0 : D - B;
  // last_bin is drawn too, and the second test keeps it within the arrays.
  for (int32_t j = 0; j <= last_bin && j < thickness_estimation::kBins; ++j) {
    const double x = j * 150.0 / scale;
    // The model curves get a point in every bin, measured or not, so they run without gaps.
    if (!raw) {
      g.presumed.x.push_back(x), g.presumed.y.push_back(D);
      g.theory.x.push_back(x), g.theory.y.push_back(apparent_peak_density(x, s, D, B, j));
    }
    const bin_stats b = stats(e, j);
    // An empty bin has no mean, and its zeros would pull the curves down to the axis.
    if (b.count == 0.0) continue;
    g.lower.x.push_back(x), g.lower.y.push_back(b.mean - b.spread);
    g.upper.x.push_back(x), g.upper.y.push_back(b.mean + b.spread);
    density_curve& points = raw || b.count > 0.0 ? g.used : g.outliers;
    points.x.push_back(x), points.y.push_back(b.mean);
  }
  return g;
}

// Settings are overridden for the mapping and written back at the very end, on success and failure
// alike. The only early return comes before the overrides; one added between them would leave the
// user's settings changed.
density_estimation_outcome estimate_cortical_density(density_estimation_ui& ui) {
  density_estimation_outcome out;
  if (!resource_table) return out;
  resource_table_t& t = *resource_table;
  const bool in_script = t.RES_IN_SCRIPT->read();
  if (in_script) ui.select_page();

  // Overrides; the last write commits them all.
  const saved_settings saved(t);
  // A second copy, because the estimate replaces values in restore while saved must still tell
  // what the user had set.
  saved_settings restore = saved;
  t.RES_THICKNESS_RECT->write_no_changeprocs(kThicknessNoValue);
  t.RES_THICKNESS_GAUSS->write_no_changeprocs(kThicknessNoValue);
  for (bool_res_t* r : {t.RES_THICKNESS_IN_FRAME, t.RES_THICKNESS_POST_BLUR,
                        t.RES_THICKNESS_LOCAL_DENSITY, t.RES_THICKNESS_THRESHOLD,
                        t.RES_THICKNESS_ENDO_MODEL, t.RES_THICKNESS_INNER_LAYER,
                        t.RES_THICKNESS_OUTER_LAYER})
    r->write_no_changeprocs(false);
  for (double_res_t* r : {t.RES_THICKNESS_A, t.RES_THICKNESS_C, t.RES_THICKNESS_C_AVERAGE,
                          t.RES_THICKNESS_A_AVERAGE})
    r->write_no_changeprocs(kThicknessNoValue);
  t.RES_THICKNESS_B->write(kThicknessNoValue);
  base_res_t::make_pending_writes_happen();

  // Read from saved, since the resource itself has just been switched off.
  const bool global_mode = saved.local_density;
  out.estimation_mode = !global_mode;
  // Estimation maps with this setting on, the global mode with it off. It is committed before the
  // mapping starts, which works under the settings as they then stand.
  t.RES_THICKNESS_FWHM->write(!global_mode);
  base_res_t::make_pending_writes_happen();
  const long current = t.RES_THICKNESS_SURF->read();

  if (global_mode) {
    map_surfaces(t, ui, nullptr);
    // Kept apart from saved_settings because only this branch changes them.
    const long smooth = t.RES_THICKNESS_SMOOTH->read(), fill = t.RES_THICKNESS_SMOOTH_FILL->read();
    t.RES_THICKNESS_SMOOTH->write(8);
    t.RES_THICKNESS_SMOOTH_FILL->write(100);
    base_res_t::make_pending_writes_happen();
    // The strongly smoothed density becomes each surface's density; where
    // the smoothing found nothing to spread, the vertex stays without one.
    for (long i = 0; i < object_limit(t); ++i) {
      surface_interp* s = surface_of(t, i);
      if (!s) continue;
      std::vector<double> errors;
      const bool shown = s->select_display_data(kind_density, nullptr, nullptr, &errors);
      // This comes before the check for the current surface, so other surfaces are redisplayed as
      // well although their data stays as it was.
      t.RES_SURFACE[i]->write(s);
      if (current != -1 && i != current) continue;
      if (!shown) continue;
      // Every vertex needs its own density, so a smoothed array of any other length is not taken
      // over.
      const size_t n = size_t(s->mesh.n_points);
      if (s->thickness_data.smoothed_thickness.size() != n) continue;
      s->thickness_data.density = s->thickness_data.smoothed_thickness;
      // Every vertex first counts as fitted, with 1.0; those whose smoothing error is the no-value
      // marker are then marked as having no result.
      s->thickness_data.fit_error.assign(n, 1.0);
      if (errors.size() == n)
        for (size_t k = 0; k < n; ++k)
          if (errors[k] == kThicknessNoValue) s->thickness_data.fit_error[k] = kThicknessNoValue;
      // The other results belong to the mapping just replaced by the smoothed density. Swapping
      // with an empty vector also frees the memory, which clear() need not do.
      for (std::vector<double>* a :
           {&s->thickness_data.cortical_thickness, &s->thickness_data.surface_offset,
            &s->thickness_data.segment_length, &s->thickness_data.blur,
            &s->thickness_data.blur_error, &s->thickness_data.endo_thickness,
            &s->thickness_data.endo_error, &s->thickness_data.outer_gap,
            &s->thickness_data.outer_gap_error, &s->thickness_data.inner_gap,
            &s->thickness_data.inner_gap_error, &s->thickness_data.inner_density,
            &s->thickness_data.inner_density_error, &s->thickness_data.outer_density})
        std::vector<double>().swap(*a);
    }
    // The surface writes are carried out while the strong smoothing still holds; only then do the
    // user's smoothing settings return.
    base_res_t::make_pending_writes_happen();
    t.RES_THICKNESS_SMOOTH->write(smooth);
    t.RES_THICKNESS_SMOOTH_FILL->write(fill);
    base_res_t::make_pending_writes_happen();
  } else {
    thickness_estimation e;
    // Starting values, with the blur a Gaussian sigma in millimetres. They are replaced by the
    // estimate when the mapping finds one.
    e.real_density = 1400.0;
    e.background = 0.0;
    e.blur = 2.0;
    // Taken before map_surfaces, which overwrites the results.
    surfaces_before before(t);
    map_surfaces(t, ui, &e);
    // Only bins that the fit used count, so the fitted graph ends at the last of them.
    int32_t last = 0;
    for (int32_t j = 0; j < thickness_estimation::kBins; ++j)
      if (e.W[j] > 0.0) last = j;
    double si = 0.0, so = 0.0;
    const double* b = e.blur_sums;
    // The sums are passed out of order: 1 and 2 come before 0. si and so receive the in-plane and
    // out-of-plane sigmas in millimetres.
    thickness_blur_regression(b[1], b[2], b[0], b[3], b[4], si, so);
    const wxString units = t.RES_DICOM_UNITS->read();
    // Needs both a successful measurement and a fit status from 1 to 3; either alone counts as
    // failure.
    out.succeeded = e.successes > 0 && e.status >= 1 && e.status <= 3;
    // The mapping left cortical mass and background for "Convert thickness
    // from FWHM", which only the Manual technique offers after a successful
    // estimate. Elsewhere nothing could be done with them: the surfaces keep
    // the results they held before.
    if (!out.succeeded || t.RES_THICKNESS_TYPE->read() != 0) before.put_back();
    if (!out.succeeded) {
      out.reason = failure_reason(t, e);
      // The earlier results have been put back by now, so this shows them again in place of the
      // failed mapping.
      redisplay_surfaces(t, t.RES_THICKNESS_DISP_MAP->read());
      // The raw data are every bin measured: a failed fit may have left
      // them all out, which drew an empty graph.
      int32_t measured = 0;
      for (int32_t j = 0; j < thickness_estimation::kBins; ++j)
        if (e.W[j] != 0.0) measured = j;
      // A script gets neither question nor graph here; the reason reaches it through the outcome.
      if (!in_script && ui.ask("Cortical density estimation failed.\n\n" + out.reason + "\n\nShow raw data?"))
        ui.graph(make_density_graph(e, measured, true, units, out.reason), true, wxEmptyString);
    } else {
      const double sd = std::sqrt(e.density_variance);
      // The +/- figures are two standard deviations, so a variance of 400 prints as 40. The factor
      // 2.3548 turns a sigma into a full width at half maximum: 2.0 becomes 4.71 mm.
      out.result = wxString::Format(
          "Estimated real cortical density is %.0lf+/-%.0lf %s (background %.0lf+/-%.0lf %s). "
          "\nEstimated FWHM blur is %.2lf (modelled) or %.2lf mm (in), %.2lf mm (out).",
          e.real_density, 2.0 * sd, units, e.background, 2.0 * std::sqrt(e.background_variance),
          units, 2.3548 * e.blur, 2.3548 * si, 2.3548 * so);
      // An sd above 40 means a printed uncertainty of more than +/-80. The warning changes only
      // the question, not whether the result is used.
      const bool doubtful = sd > 40.0 || e.real_density - e.background > 5000.0;
      const wxString question =
          out.result + (doubtful ? "\n\nThese results are unlikely to be accurate.\nConfirm using "
                                   "the graphical results?"
                                 : "\n\nShow graphical results?");
      // A script is not asked and goes straight to the graph.
      if (in_script || ui.ask(question)) {
        wxString png;
        const wxFileName data = t.RES_ASCII_FILENAME->read();
        // The extension is dropped from the stub, so scan.txt with no current surface gives
        // scan_density.png in the same folder. With no data file name, png stays empty.
        if (!data.GetName().empty()) {
          wxString stub = wxFileName(data.GetPath(), data.GetName()).GetFullPath();
          if (current != -1) {
            // Stays empty when there are no objects or the position is above 200; the object's
            // number is passed along with it.
            wxString name;
            if (const contour_object* objects = t.RES_OBJECT->read())
              if (current >= 0 && current <= 200) name = objects[current].name;
            stub += "_" + safe_file_name_part(name, int(current));
          }
          png = stub + "_density.png";
        }
        ui.graph(make_density_graph(e, last, false, units, out.result), !in_script, png);
      }
      redisplay_surfaces(t, t.RES_THICKNESS_DISP_MAP->read());
      ui.enable_convert(t.RES_THICKNESS_TYPE->read() == 0);
      // The estimate becomes the user's cortical density when the settings are written back.
      restore.b = e.real_density;
      out.density = e.real_density;
      out.background = e.background;
      out.blur = e.blur;
      out.in_plane = si;
      out.out_of_plane = so;
      // The estimated blurs replace the user's only when both were found.
      if (saved.post_blur && si > 0.0 && so > 0.0) {
        // Sigmas are found in millimetres but stored in centimetres: 1.5 becomes 0.15.
        restore.gauss = si / 10.0;
        restore.rect = so / 10.0;
      }
    }
  }
  // On failure restore still equals saved, so the user's settings return unchanged.
  restore.write(t);
  // A results row after the command records the averages of the results the
  // current surface now holds, not the overrides' marker.
  write_thickness_averages(surface_of(t, current));
  return out;
}
