/*
 * Words thickness measurements as eight lines of text, from either of two sources.
 * read_single_line() takes the numbers of one fitted line and single_line_lines() words them;
 * surface_average_lines() words the weighted averages over a surface's map. Both keep the same
 * line order, so a reader can pair lines by index. Lengths come out in millimetres, while
 * densities are printed as they are, with the unit the caller names.
 */
#include "visual/thickness_results.h"

#include <algorithm>
#include <cmath>

#include "surfaces/surface_interp.h"
#include "thickness/surface_thickness_work.h"
#include "thickness/thickness.h"

namespace {

// A Gaussian sigma times this is its full width at half maximum.
constexpr double kFwhm = 2.3548;

double dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

}  // namespace

// The order has meaning: the page fills its choice from this list and stores the selected index as
// the colour map.
const wchar_t* const kThicknessColourMaps[7] = {
    L"Pink-yellow-green-blue", L"Div. warm-cool",      L"Div. tan-blue",           L"Div. red-yellow-blue",
    L"Div. orange-green",      L"Cubic yellow-purple", L"Cubic red-green-purple"};

single_line_result read_single_line(const thickness& e) {
  single_line_result r;
  r.valid = e.valid;
  // Statuses 1 to 3 are fits that succeeded; 4 and 5 failed fits.
  r.fit_succeeded = e.status >= 1 && e.status <= 3;
  r.outer = e.outer_edge;
  r.inner = e.inner_edge;
  r.outer_gap = e.outer_gap_edge;
  r.sigma = e.blur;
  r.endo = e.endo_end;
  r.cortical_density = e.cortical_density;
  r.inner_density = e.inner_density;
  r.residual = e.fit_error;
  r.edge_error = e.thickness_error;
  r.outer_gap_error = e.outer_gap_error;
  r.sigma_error = e.blur_error;
  r.endo_error = e.endo_error;
  r.cortical_density_error = e.cortical_density_error;
  r.inner_density_error = e.inner_density_error;
  r.gap = e.outer_layer;
  // Without a normal the line's own direction stands in for it.
  const bool has_normal = e.normal[0] != 0.0 || e.normal[1] != 0.0 || e.normal[2] != 0.0;
  // Turns a distance along the line into millimetres along the normal. For unit vectors 60 degrees
  // apart the dot product is 0.5 and the factor 5, so edges 0.4 apart give 2 mm. Without a normal
  // a unit direction gives 10.
  r.along_normal = 10.0 * (has_normal ? dot(e.direction, e.normal) : dot(e.direction, e.direction));
  return r;
}

thickness_result_lines unmeasured_lines() {
  return {L"No optimisation performed", L"Thickness not measured",      L"FWHM blur not measured",
          L"Endo thickness not measured", L"Outer gap not measured",    L"Density not measured",
          L"Inner density not measured", L"Residual error not measured"};
}

thickness_result_lines single_line_lines(const single_line_result& r, const wxString& u) {
  if (!r.fit_succeeded)
    return {L"Optimisation failed",          L"Thickness not available",   L"FWHM blur not available",
            L"Endo thickness not available", L"Outer gap not available",   L"Density not available",
            L"Inner density not available",  L"Residual error not available"};
  const double D = r.along_normal;
  // With an endocortical edge found, the cortex is taken to end halfway between inner and endo.
  // For outer 1.0, inner 1.3, endo 1.5 and D 10 the thickness is 4.00 mm; without endo it would be
  // 3.00 mm.
  const double inner = r.endo_error == kThicknessNoValue ? r.inner : (r.inner + r.endo) / 2.0;
  thickness_result_lines l;
  l[0] = L"Optimisation was successful";
  l[1] = wxString::Format("Thickness is %.2lf +/- %.2lf mm", (inner - r.outer) * D, D * r.edge_error);
  // Scaled by 10 and not by D, so the blur is not projected onto the normal: a sigma of 0.05 reads
  // 1.18 mm.
  l[2] = r.sigma_error == kThicknessNoValue ? wxString(L"FWHM blur not detected")
                                   : wxString::Format("FWHM blur is %.2lf +/- %.2lf mm", 10 * kFwhm * r.sigma,
                                                      10 * kFwhm * r.sigma_error);
  l[3] = r.endo_error == kThicknessNoValue
             ? wxString(L"Endo thickness not detected")
             : wxString::Format("Endo thickness is %.2lf +/- %.2lf mm", (r.endo - r.inner) * D, D * r.endo_error);
  // The gap has a flag of its own, so this line does not test its error for kThicknessNoValue as
  // its neighbours do.
  l[4] = !r.gap ? wxString(L"Outer gap not detected")
                : wxString::Format("Outer gap is %.2lf +/- %.2lf mm", (r.outer - r.outer_gap) * D,
                                   D * r.outer_gap_error);
  l[5] = r.cortical_density_error == kThicknessNoValue
             ? wxString(L"Density not detected")
             : wxString::Format("Density is %.1lf +/- %.1lf %s", r.cortical_density, r.cortical_density_error, u);
  l[6] = r.inner_density_error == kThicknessNoValue
             ? wxString(L"Inner density not detected")
             : wxString::Format("Inner density is %.1lf +/- %.1lf %s", r.inner_density, r.inner_density_error, u);
  l[7] = wxString::Format("Residual error is %.1lf %s", r.residual, u);
  return l;
}

namespace {

// failed leaves the "not measured" text, none gives "not detected", and found carries a mean.
enum class average_state { failed, none, found };

// The error-weighted mean of values and its error, and the vertices that
// count in it and that it could have counted; missing arrays fail.
struct surface_average {
  average_state state = average_state::failed;
  double mean = 0.0, error = 0.0;
  size_t counted = 0, vertices = 0;
};

// The state stays failed unless weighted_average() succeeds. A weight that is not above zero, NaN
// included, gives none and avoids the division. Otherwise the error is one over the root of the
// weight: a weight of 400 gives 0.05.
surface_average average(const std::vector<double>& values, const std::vector<double>& errors) {
  surface_average a;
  double sum = 0.0, weight = 0.0;
  if (!surface_thickness_work::weighted_average(values, errors, sum, weight)) return a;
  a.vertices = std::min(values.size(), errors.size());
  for (size_t i = 0; i < a.vertices; ++i)
    if (errors[i] > 0.0 && thickness_given(errors[i])) ++a.counted;
  if (!(weight > 0.0)) {
    a.state = average_state::none;
    return a;
  }
  a.state = average_state::found;
  a.mean = sum / weight;
  a.error = 1.0 / std::sqrt(weight);
  return a;
}

// The error arrays of lengths hold centimetres.
constexpr double kMmPerCm = 10.0;

}  // namespace

// Starts from the unmeasured texts and replaces what it has averages for, so a null surface still
// gets a heading. The vertex count is added after a cancelled map or when under half count: 400 of
// 1000 is noted, 500 is not.
thickness_result_lines surface_average_lines(const wxString& name, const surface_interp* s, const wxString& u) {
  thickness_result_lines l = unmeasured_lines();
  l[0] = wxString::Format("Averages for %s:", name);
  if (!s) return l;
  const surface_thickness_t& d = s->thickness_data;
  const bool cancelled = d.cancelled_at >= 0;
  if (cancelled)
    l[0] = wxString::Format("Averages for %s (map cancelled after %i of %lu vertices):", name, d.cancelled_at,
                            static_cast<unsigned long>(d.cortical_thickness.size()));
  struct row {
    int line;
    const std::vector<double>& values;
    const std::vector<double>& errors;
    const wchar_t* what;
  };
  const row rows[] = {{1, d.cortical_thickness, d.fit_error, L"Thickness"},
                      {2, d.blur, d.blur_error, L"FWHM blur"},
                      {3, d.endo_thickness, d.endo_error, L"Endo thickness"},
                      {4, d.outer_gap, d.outer_gap_error, L"Outer gap"},
                      {5, d.density, d.fit_error, L"Density"},
                      {6, d.inner_density, d.inner_density_error, L"Inner density"}};
  for (const row& r : rows) {
    // Until the conversion these arrays hold cortical mass and background.
    if (d.fwhm_pending && (r.line == 1 || r.line == 5)) {
      l[r.line] = wxString::Format("%s not converted from FWHM yet", r.what);
      continue;
    }
    const surface_average a = average(r.values, r.errors);
    if (a.state == average_state::failed) continue;  // the "not measured" text stays
    if (a.state == average_state::none) {
      l[r.line] = wxString::Format("%s not detected", r.what);
      continue;
    }
    switch (r.line) {
      case 2:
        // The blur values are already in millimetres but their errors in centimetres, hence the
        // extra factor on the error: a mean of 0.5 and an error of 0.01 read 1.18 +/- 0.24 mm.
        l[2] = wxString::Format("FWHM blur is %.2lf +/- %.2lf mm", kFwhm * a.mean, kFwhm * kMmPerCm * a.error);
        break;
      case 5:
        // Printed without an error, because a.error comes from the array that also gives the
        // thickness its error, a length.
        l[5] = wxString::Format("Density is %.1lf %s", a.mean, u);
        break;
      case 6:
        l[6] = wxString::Format("Inner density is %.1lf +/- %.1lf %s", a.mean, a.error, u);
        break;
      default:
        l[r.line] = wxString::Format("%s is %.2lf +/- %.2lf mm", r.what, a.mean, kMmPerCm * a.error);
        break;
    }
    // An average over few of the vertices says so.
    if (cancelled || 2 * a.counted < a.vertices)
      l[r.line] += wxString::Format(" (%lu of %lu vertices)", static_cast<unsigned long>(a.counted),
                                    static_cast<unsigned long>(a.vertices));
  }
  return l;
}

// The captions give the size of a slider step, which differs by unit: GY has no factor for density
// and 10x for mass, other units 100x and 1000x.
std::array<wxString, 3> thickness_unit_labels(const wxString& u) {
  if (u == "GY")
    return {wxString::Format("Density range (%s) :", u), wxString::Format("Density offset (%s) :", u),
            wxString::Format("Mass range(10x %smm) :", u)};
  return {wxString::Format("Density range (100x %s) :", u), wxString::Format("Density offset (100x %s) :", u),
          wxString::Format("Mass range(1000x %smm) :", u)};
}

// Where this list fills a choice, the selected index names the quantity, 0 for thickness and 3 for
// blur, so new names belong at the end.
std::array<wxString, 10> thickness_display_names(const wxString& u) {
  return {L"thickness (mm)",
          wxString::Format("mass (%smm)", u),
          wxString::Format("density (%s)", u),
          L"FWHM blur (mm)",
          L"endocortical (mm)",
          wxString::Format("inner density (%s)", u),
          L"outer gap (mm)",
          wxString::Format("outer density (%s)", u),
          L"inner gap (mm)",
          L"offset (mm)"};
}
