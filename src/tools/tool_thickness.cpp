// nv_tool thickness IN SETTINGS.ini FRAME X Y DX DY DZ [LENGTH_MM]: opens
// IN as File > Open does, applies the settings file as File > Open settings
// does and the presets of its technique as the Thickness page does, then
// measures once at (X, Y) of frame FRAME along (DX, DY, DZ) and prints the
// outcome, one "name value" line each, lengths in millimetres.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "data/data_io_ui.h"
#include "data/dynabuf.h"
#include "medical/dicom_utility.h"
#include "medical/toolkit/wx_image_toolkit.h"
#include "registry/resource_table.h"
#include "thickness/thickness.h"
#include "thickness/thickness_technique.h"
#include "tools/headless_session.h"
#include "tools/thickness_tool_support.h"

namespace {

// line() tests an error against this by exact equality and before scaling, so a computed error
// that is merely close to 1e-4 still prints as a number.
constexpr double kFixed = 1e-4;

// Returns the usage exit status, so that a failed argument check can print and leave in one
// statement.
int thickness_usage() {
  std::fprintf(stderr,
               "usage: nv_tool thickness IN SETTINGS.ini FRAME X Y DX DY DZ [LENGTH_MM]\n"
               "  X, Y: pixels of frame FRAME (counted from 0; pixel i's centre at i + 0.5)\n"
               "  DX, DY, DZ: the direction out of the bone along the frame's x, y and normal\n"
               "  LENGTH_MM: measure as a click does, along a line of this length\n");
  return 2;
}

// Accepts the text only when strtod consumes all of it: an empty argument leaves end at text, and
// "12mm" stops at the m. strtod also reads "inf" and "nan" and turns an overflow into infinity,
// which isfinite refuses. out is overwritten even when the result is false.
bool read_number(const char* text, double& out) {
  char* end = nullptr;
  out = std::strtod(text, &end);
  return end != text && *end == '\0' && std::isfinite(out);
}

// "value" or "value +/- error"; an error not determined shows as "n/a",
// that of a quantity held fixed or set by rule as "fixed".
void line(const char* name, double value, double scale, const double* error = nullptr) {
  std::printf("%s %.6g", name, value * scale);
  if (error) {
    // Both markers are compared with the raw error; once multiplied by a scale of 10 they would no
    // longer match and would print as numbers.
    if (*error == kThicknessNoValue)
      std::printf(" +/- n/a");
    else if (*error == kFixed)
      std::printf(" +/- fixed");
    else
      std::printf(" +/- %.6g", *error * scale);
  }
  std::printf("\n");
}

// Why the measurement gave no value, in a few words.
wxString no_value_reason(const thickness& t, double frame) {
  if (!t.sampled) {
    // Without a frame store the count is 0, so the test below reports every frame number as not in
    // the data.
    const double frames = frame_store ? double(frame_store->images.size()) : 0.0;
    if (t.options.type == thickness_offset) return "technique Offset measures no profile";
    if (!t.options.buf_dicom || !t.options.data_16bit) return "the data hold no 16-bit image values to measure";
    if (frame >= frames) return wxString::Format("frame %.0f is not in the data (%.0f frames)", frame, frames);
    if (t.status == 10) return "a frame the line crosses holds no pixels";
    return "the line's length, width or the pixel sizes allow no profile";
  }
  // Tested ahead of the general refusal below, which would give the bare name without the
  // explanation.
  if (t.refusal == thickness_refusal::no_gain)
    return wxString(thickness_refusal_name(t.refusal)) +
           ": the wall gains too little over a single step on this line alone (a map measures such a "
           "line again, asking a third of the gain, where two thirds of its neighbours found their wall)";
  if (t.refusal != thickness_refusal::none) return thickness_refusal_name(t.refusal);
  // Status 10 reads differently here than above: a profile was sampled, so it means that no wall
  // was found, not that pixels are lacking.
  if (t.status == 10)
    return t.options.threshold || t.manual ? "the threshold search found no wall" : "no wall found";
  return wxString::Format("the model fit failed (status %d)", t.status);
}

}  // namespace

int run_thickness(int argc, char** argv) {
  if (argc != 10 && argc != 11) return thickness_usage();
  // argv[4] onwards lands in v[0] onwards: frame, X, Y, the three direction components, then the
  // optional length in v[6].
  double v[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  for (int i = 4; i < argc; ++i)
    if (!read_number(argv[i], v[i - 4])) return thickness_usage();
  const double frame = v[0];
  // The upper bound keeps the later cast to int32_t in range; a fraction such as 3.5 is refused
  // rather than rounded.
  if (frame != std::floor(frame) || frame < 0 || frame > 2e9) return thickness_usage();
  // The direction may have any length but zero: (0, 3, 4) has length 5 and is measured along (0,
  // 0.6, 0.8).
  const double length = std::sqrt(v[3] * v[3] + v[4] * v[4] + v[5] * v[5]);
  if (!(length > 0.0)) return thickness_usage();
  const bool manual = argc == 11;
  if (manual && !(v[6] > 0.0)) return thickness_usage();

  const wxString in = wxString::FromUTF8(argv[2]), settings = wxString::FromUTF8(argv[3]);
  thickness_tool_ui ui;
  data_ui_scope scope(ui);
  dicom_utility::install_frame_windowing();
  install_toolkit_images();
  headless_session session;
  if (!open_for_thickness(in, settings)) return 1;

  thickness& t = *resource_table->RES_THICKNESS->read();
  double point[3] = {v[1], v[2], 0.0};
  double direction[3] = {v[3] / length, v[4] / length, v[5] / length};
  double normal[3] = {direction[0], direction[1], direction[2]};
  // The length goes from mm to cm, so 20 becomes 2.0; without LENGTH_MM the call is not manual and
  // passes 0. The results are then read from the fields of t.
  t.measure(int32_t(frame), point, direction, manual, manual ? v[6] / 10.0 : 0.0, normal, kThicknessNoValue);

  std::printf("status %d\n", t.status);
  std::printf("sampled %s\n", t.sampled ? "yes" : "no");
  std::printf("valid %s\n", t.valid ? "yes" : "no");
  if (!t.valid) std::printf("reason %s\n", static_cast<const char*>(no_value_reason(t, frame).utf8_str()));
  if (!t.sampled) return 3;
  std::printf("technique %s\n", thickness_technique_name(t.options.type));
  std::printf("in_frame %s\n", t.in_frame ? "yes" : "no");
  std::printf("samples %d\n", t.sample_count);
  line("line_mm", t.line_length, 10.0);
  // A line that was sampled but gave no value still reports its technique, sample count and length
  // before leaving with status 3.
  if (!t.valid) return 3;
  // The edges are positions along the line in cm, so outer 0.1 and inner 0.35 print as 2.5 mm.
  line("thickness_mm", t.inner_edge - t.outer_edge, 10.0, &t.thickness_error);
  line("outer_edge_mm", t.outer_edge, 10.0);
  line("inner_edge_mm", t.inner_edge, 10.0);
  // An end of exactly 0 counts as not determined and gets no line.
  if (t.endo_end != 0.0) line("endo_end_mm", t.endo_end, 10.0, &t.endo_error);
  if (t.outer_layer) {
    line("outer_gap_edge_mm", t.outer_gap_edge, 10.0, &t.outer_gap_error);
    line("outer_layer_end_mm", t.outer_layer_end, 10.0);
  }
  if (t.inner_layer) {
    line("inner_gap_edge_mm", t.inner_gap_edge, 10.0, &t.inner_gap_error);
    line("inner_layer_end_mm", t.inner_layer_end, 10.0);
  }
  // Densities and the fit error are no lengths and keep scale 1; the blur between them is one and
  // is converted to mm.
  line("outer_density", t.outer_density, 1.0);
  line("cortical_density", t.cortical_density, 1.0, &t.cortical_density_error);
  line("inner_density", t.inner_density, 1.0, &t.inner_density_error);
  line("mean_density", t.mean_density, 1.0);
  line("blur_sigma_mm", t.blur, 10.0, &t.blur_error);
  line("fit_error", t.fit_error, 1.0);
  return 0;
}
