// The Thickness display page's result texts and unit labels against values
// worked out by hand.
#include <gtest/gtest.h>

#include <algorithm>

#include "surfaces/surface_interp.h"
#include "visual/thickness_results.h"

// Failures show the texts, not their characters.
void PrintTo(const wxString& s, std::ostream* os) { *os << '"' << s.ToStdString() << '"'; }

namespace {

single_line_result fitted() {
  single_line_result r;
  r.valid = r.fit_succeeded = true;
  r.outer = 0.2;
  r.inner = 0.5;
  r.edge_error = 0.01;
  r.sigma = 0.05;
  r.sigma_error = 0.01;
  r.cortical_density = 1200.04;
  r.cortical_density_error = 35.26;
  r.inner_density = 150.0;
  r.inner_density_error = 1e10;
  r.residual = 12.34;
  r.along_normal = 10.0;
  return r;
}

TEST(ThicknessResults, SingleLineCases) {
  thickness_result_lines l = single_line_lines(fitted(), "HU");
  EXPECT_EQ(l[0], "Optimisation was successful");
  // (0.5 - 0.2) x 10 from the inner edge: no endocortical edge fitted.
  EXPECT_EQ(l[1], "Thickness is 3.00 +/- 0.10 mm");
  // 10 x 2.3548 x 0.05 = 1.1774, 10 x 2.3548 x 0.01 = 0.23548.
  EXPECT_EQ(l[2], "FWHM blur is 1.18 +/- 0.24 mm");
  EXPECT_EQ(l[3], "Endo thickness not detected");
  EXPECT_EQ(l[4], "Outer gap not detected");
  EXPECT_EQ(l[5], "Density is 1200.0 +/- 35.3 HU");
  EXPECT_EQ(l[6], "Inner density not detected");
  EXPECT_EQ(l[7], "Residual error is 12.3 HU");

  // With an endocortical edge at 0.7: from the midpoint 0.6; a gap at 0.15;
  // half the line along the normal (D = 5).
  single_line_result r = fitted();
  r.endo = 0.7;
  r.endo_error = 0.02;
  r.gap = true;
  r.outer_gap = 0.15;
  r.outer_gap_error = 0.004;
  r.along_normal = 5.0;
  r.sigma_error = 1e10;
  l = single_line_lines(r, "HU");
  EXPECT_EQ(l[1], "Thickness is 2.00 +/- 0.05 mm");
  EXPECT_EQ(l[2], "FWHM blur not detected");
  EXPECT_EQ(l[3], "Endo thickness is 1.00 +/- 0.10 mm");
  EXPECT_EQ(l[4], "Outer gap is 0.25 +/- 0.02 mm");
  // Edges the other way round give a negative thickness.
  r = fitted();
  r.outer = 0.5;
  r.inner = 0.2;
  EXPECT_EQ(single_line_lines(r, "HU")[1], "Thickness is -3.00 +/- 0.10 mm");

  r.fit_succeeded = false;
  l = single_line_lines(r, "HU");
  const char* failed[8] = {"Optimisation failed",          "Thickness not available",     "FWHM blur not available",
                           "Endo thickness not available", "Outer gap not available",     "Density not available",
                           "Inner density not available",  "Residual error not available"};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(l[i], failed[i]);
  const char* none[8] = {"No optimisation performed",  "Thickness not measured",     "FWHM blur not measured",
                         "Endo thickness not measured", "Outer gap not measured",    "Density not measured",
                         "Inner density not measured", "Residual error not measured"};
  l = unmeasured_lines();
  for (int i = 0; i < 8; ++i) EXPECT_EQ(l[i], none[i]);
}

TEST(ThicknessResults, SurfaceAveragesWeightedByTheirErrors) {
  surface_interp s;
  s.thickness_data.cortical_thickness = {1.0, 2.0, 3.0};
  // Errors in cm: weights 1e4, 1e4, 2500, so S0 = 22500.
  s.thickness_data.fit_error = {0.01, 0.01, 0.02};
  s.thickness_data.density = {100.0, 200.0, 300.0};
  s.thickness_data.blur = {0.5, 0.5, 0.5};
  s.thickness_data.blur_error = {1e10, 1e10, 1e10};
  s.thickness_data.inner_density = {50.0, 70.0, 10.0};
  s.thickness_data.inner_density_error = {2.0, 2.0, 0.0};  // the zero error does not count: S0 = 0.5
  thickness_result_lines l = surface_average_lines("Femur", &s, "mg/cc");
  EXPECT_EQ(l[0], "Averages for Femur:");
  // (1 + 2 + 0.75) / 2.25 = 1.6667; 1 / 150 cm = 0.0667 mm.
  EXPECT_EQ(l[1], "Thickness is 1.67 +/- 0.07 mm");
  EXPECT_EQ(l[2], "FWHM blur not detected");
  EXPECT_EQ(l[3], "Endo thickness not measured");
  EXPECT_EQ(l[4], "Outer gap not measured");
  // (100 + 200 + 75) / 2.25 = 166.67.
  EXPECT_EQ(l[5], "Density is 166.7 mg/cc");
  // (12.5 + 17.5) / 0.5 = 60, 1 / sqrt(0.5) = 1.414, in the data's units; 2
  // of 3 vertices is not few.
  EXPECT_EQ(l[6], "Inner density is 60.0 +/- 1.4 mg/cc");
  EXPECT_EQ(l[7], "Residual error not measured");

  s.thickness_data.fit_error = {1e10, 1e10, 1e10};
  l = surface_average_lines("Femur", &s, "HU");
  EXPECT_EQ(l[1], "Thickness not detected");
  EXPECT_EQ(l[5], "Density not detected");
  // No surface: nothing read, nothing measured.
  l = surface_average_lines("Gone", nullptr, "HU");
  EXPECT_EQ(l[0], "Averages for Gone:");
  EXPECT_EQ(l[1], "Thickness not measured");
}

// The error arrays hold cm; every length's "+/-" is printed in mm.
TEST(ThicknessResults, AverageErrorsOfLengthsInMillimetres) {
  surface_interp s;
  surface_thickness_t& d = s.thickness_data;
  // Two vertices, each error e cm: the mean's error is e / sqrt(2) cm.
  d.cortical_thickness = {2.0, 2.0}, d.fit_error = {0.0141421, 0.0141421};  // 0.01 cm
  d.density = {900.0, 900.0};
  d.blur = {0.4, 0.4}, d.blur_error = {0.00707107, 0.00707107};  // 0.005 cm: FWHM 0.118 mm
  d.endo_thickness = {1.0, 1.0}, d.endo_error = {0.0282843, 0.0282843};  // 0.02 cm
  d.outer_gap = {0.5, 0.5}, d.outer_gap_error = {0.00438406, 0.00438406};  // 0.0031 cm
  d.inner_density = {150.0, 150.0}, d.inner_density_error = {4.24264, 4.24264};  // 3 HU
  const thickness_result_lines l = surface_average_lines("Tube", &s, "HU");
  EXPECT_EQ(l[1], "Thickness is 2.00 +/- 0.10 mm");
  EXPECT_EQ(l[2], "FWHM blur is 0.94 +/- 0.12 mm");  // 2.3548 x 0.4, 2.3548 x 0.05
  EXPECT_EQ(l[3], "Endo thickness is 1.00 +/- 0.20 mm");
  EXPECT_EQ(l[4], "Outer gap is 0.50 +/- 0.03 mm");
  EXPECT_EQ(l[5], "Density is 900.0 HU");
  EXPECT_EQ(l[6], "Inner density is 150.0 +/- 3.0 HU");  // data units, not a length
}

// An average over fewer than half of the vertices names how many it counts.
TEST(ThicknessResults, AveragesOverFewVerticesSaySo) {
  struct {
    size_t vertices, measured;
    const char* says;
  } const cases[] = {
      {4822, 6, "Outer gap is 2.82 +/- 0.04 mm (6 of 4822 vertices)"},
      {4822, 2410, "Outer gap is 2.82 +/- 0.00 mm (2410 of 4822 vertices)"},
      {4822, 2411, "Outer gap is 2.82 +/- 0.00 mm"},  // half: not few
      {4822, 4822, "Outer gap is 2.82 +/- 0.00 mm"},
      {1, 1, "Outer gap is 2.82 +/- 0.10 mm"},
  };
  for (const auto& c : cases) {
    surface_interp s;
    s.thickness_data.outer_gap.assign(c.vertices, 0.0);
    s.thickness_data.outer_gap_error.assign(c.vertices, 1e10);
    for (size_t i = 0; i < c.measured; ++i) {
      s.thickness_data.outer_gap[i * (c.vertices / c.measured)] = 2.82;
      s.thickness_data.outer_gap_error[i * (c.vertices / c.measured)] = 0.01;
    }
    EXPECT_EQ(surface_average_lines("Tube", &s, "HU")[4], c.says) << c.measured << " of " << c.vertices;
  }
}

// After a density estimation the thickness and density arrays hold cortical
// mass and background until they are converted: those two are not averaged.
TEST(ThicknessResults, NoThicknessAveragesWhileTheConversionWaits) {
  surface_interp s;
  surface_thickness_t& d = s.thickness_data;
  d.cortical_thickness = {3547.0, 3547.0};  // HU mm
  d.fit_error = {0.01, 0.01};
  d.density = {51.4, 51.4};  // background
  d.blur = {0.4, 0.4}, d.blur_error = {0.01, 0.01};
  for (const bool pending : {true, false}) {
    d.fwhm_pending = pending;
    const thickness_result_lines l = surface_average_lines("Femur", &s, "HU");
    EXPECT_EQ(l[1], pending ? "Thickness not converted from FWHM yet" : "Thickness is 3547.00 +/- 0.07 mm");
    EXPECT_EQ(l[5], pending ? "Density not converted from FWHM yet" : "Density is 51.4 HU");
    EXPECT_EQ(l[2], "FWHM blur is 0.94 +/- 0.17 mm") << pending;  // measured either way
  }
}

// After a cancelled mapping the summary says so and every average names
// the vertices it counts.
TEST(ThicknessResults, CancelledMapSaysSoAndCountsItsVertices) {
  surface_interp s;
  surface_thickness_t& d = s.thickness_data;
  d.cortical_thickness.assign(72, 0.0), d.fit_error.assign(72, 1e10), d.density.assign(72, 0.0);
  for (size_t i = 0; i < 20; ++i) d.cortical_thickness[i] = 2.0, d.fit_error[i] = 0.01, d.density[i] = 900.0;
  for (const int32_t cancelled_at : {21, 60, -1}) {
    d.cancelled_at = cancelled_at;
    const thickness_result_lines l = surface_average_lines("Object 0", &s, "HU");
    if (cancelled_at < 0) {  // a whole mapping: 20 of 72 is still few
      EXPECT_EQ(l[0], "Averages for Object 0:");
    } else {
      EXPECT_EQ(l[0], wxString::Format("Averages for Object 0 (map cancelled after %i of 72 vertices):", cancelled_at));
    }
    EXPECT_EQ(l[1], "Thickness is 2.00 +/- 0.02 mm (20 of 72 vertices)") << cancelled_at;
    EXPECT_EQ(l[5], "Density is 900.0 HU (20 of 72 vertices)") << cancelled_at;
  }
  // Cancelled late, most vertices measured: the count is still given.
  std::fill(d.fit_error.begin(), d.fit_error.begin() + 60, 0.01);
  std::fill(d.cortical_thickness.begin(), d.cortical_thickness.begin() + 60, 2.0);
  d.cancelled_at = 60;
  EXPECT_EQ(surface_average_lines("Object 0", &s, "HU")[1], "Thickness is 2.00 +/- 0.01 mm (60 of 72 vertices)");
  d.cancelled_at = -1;
  EXPECT_EQ(surface_average_lines("Object 0", &s, "HU")[1], "Thickness is 2.00 +/- 0.01 mm");
}

TEST(ThicknessResults, UnitsRelabelTheScalesAndQuantities) {
  std::array<wxString, 3> labels = thickness_unit_labels("GY");
  EXPECT_EQ(labels[0], "Density range (GY) :");
  EXPECT_EQ(labels[1], "Density offset (GY) :");
  EXPECT_EQ(labels[2], "Mass range(10x GYmm) :");
  labels = thickness_unit_labels("HU");
  EXPECT_EQ(labels[0], "Density range (100x HU) :");
  EXPECT_EQ(labels[1], "Density offset (100x HU) :");
  EXPECT_EQ(labels[2], "Mass range(1000x HUmm) :");
  const std::array<wxString, 10> names = thickness_display_names("GY");
  EXPECT_EQ(names[1], "mass (GYmm)");
  EXPECT_EQ(names[2], "density (GY)");
  EXPECT_EQ(names[5], "inner density (GY)");
  EXPECT_EQ(names[7], "outer density (GY)");
  EXPECT_EQ(names[9], "offset (mm)");
}

}  // namespace
