// The centre view's panel on the Thickness page: the colour key of the
// displayed thickness quantity, and the profile of the last measurement
// with its fitted model.
// GLEW before any other OpenGL header.
#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <wx/colour.h>
#include <wx/settings.h>

#include "medical/dicom_utility.h"
#include "registry/res_values.h"
#include "registry/resource_table.h"
#include "thickness/thickness.h"
#include "thickness/thickness_colours.h"
#include "views/centre_canvas.h"
#include "views/glfont.h"
#include "views/model_overlay_math.h"

namespace {

// An exact marker, not a tolerance: inner_density_error is tested against it with ==, so the
// dashes depend on the fit storing this very value.
constexpr double kHeldFixed = 1e-4;

class key_painter {
 public:
  key_painter(glfont* font, int32_t cw, int32_t ch) : font_(font), cw_(cw), ch_(ch) {}

  // Text anchored at window point (x, y), offset in font heights, in the current colour.
  void text(const wxString& s, double x, double y, double ox, double oy) const {
    // The font pointer may be null; text is then skipped, so callers need no check of their own.
    if (!font_ || s.empty()) return;
    const int viewport[4] = {0, 0, cw_, ch_};
    // Window pixels become the range -1 to 1 across the view: with cw_ 800, x 200 gives -0.5.
    double position[3] = {2.0 * x / cw_ - 1.0, 2.0 * y / ch_ - 1.0, 0.0};
    const double offset[2] = {ox, oy};
    float colour[4];
    // The colour comes from the last glColor call, so set it first. OpenGL does not allow this
    // query between glBegin and glEnd, so text must be drawn outside such a pair.
    glGetFloatv(GL_CURRENT_COLOR, colour);
    font_->draw_text(s, viewport, position, offset, colour, false);
  }

 private:
  glfont* font_;
  int32_t cw_, ch_;
};

// Sets only the current colour, so it may be called inside glBegin and glEnd.
void colour_entry(int map, int entry) {
  uint8_t rgb[3];
  thickness_colour(map, entry, rgb);
  glColor3ub(rgb[0], rgb[1], rgb[2]);
}

void outline(double x0, double y0, double x1, double y1) {
  glBegin(GL_LINE_LOOP);
  glVertex2d(x0, y0);
  glVertex2d(x1, y0);
  glVertex2d(x1, y1);
  glVertex2d(x0, y1);
  glEnd();
}

}  // namespace

// Draws the colour key first, which needs no measurement, then the profile to its left if there is
// a usable one.
void centre_canvas::draw_thickness_key() {
  resource_table_t& t = *resource_table;
  const int32_t cw = state_.g.client_width, ch = state_.g.client_height;
  const int32_t P = font() && font()->height() > 0 ? font()->height() : 28;
  // The graph ends 10 pixels below the view's top: with ch 600 and P 28, y0 is 38, H is 552 and
  // the top is 590.
  const int32_t H = ch - P - 20, y0 = P + 10;
  auto row = [&](int32_t n) { return thickness_key_row_y(y0, H, n, P); };
  const double bar0 = cw - P - 10, bar1 = cw - 10;
  const int map = static_cast<int>(t.RES_THICKNESS_DISP_COL->read());
  const key_painter painter(font(), cw, ch);

  glBegin(GL_QUAD_STRIP);
  auto bar_row = [&](int entry, int32_t n) {
    colour_entry(map, entry);
    glVertex2d(bar0, row(n));
    glVertex2d(bar1, row(n));
  };
  // Entry e sits at row 49 + e, so 2 to 254 take rows 51 to 303. The first and last are repeated
  // at rows 50 and 305 to close the bar's ends.
  bar_row(2, 50);
  for (int e = 2; e <= 254; ++e) bar_row(e, 49 + e);
  bar_row(254, 305);
  glEnd();
  // Entry, first row, last row. These three entries are left out of the bar and stand 10 rows
  // apart from it and from each other.
  const int32_t swatches[3][3] = {{0, 0, 15}, {1, 25, 40}, {255, 315, 330}};
  glBegin(GL_QUADS);
  for (const auto& s : swatches) {
    colour_entry(map, s[0]);
    glVertex2d(bar0, row(s[1]));
    glVertex2d(bar1, row(s[1]));
    glVertex2d(bar1, row(s[2]));
    glVertex2d(bar0, row(s[2]));
  }
  glEnd();

  const wxColour bg(t.RES_BACKGROUND->read());
  // All three channels must exceed 220 for black ink; an invalid colour counts as dark and gets
  // white.
  const bool light = bg.IsOk() && bg.Red() > 220 && bg.Green() > 220 && bg.Blue() > 220;
  const double ink = light ? 0.0 : 1.0;
  glColor3d(ink, ink, ink);
  outline(bar0, row(50), bar1, row(305));
  for (const auto& s : swatches) outline(bar0, row(s[1]), bar1, row(s[2]));

  const wxString units = t.RES_DICOM_UNITS->read();
  const thickness_key_scale k = thickness_key_scale_for(
      static_cast<int32_t>(t.RES_THICKNESS_DISP_MAP->read()), t.RES_THICKNESS_SCALE_MM->read(),
      t.RES_THICKNESS_SCALE_HU->read(), t.RES_THICKNESS_SCALE_HUMM->read(),
      t.RES_THICKNESS_ZERO_HU->read(), units);
  const std::vector<thickness_key_label> labels = thickness_key_labels(k);
  // The texts are placed by their drawn widths, so that none runs into the
  // bar or past the view's edge whatever the font.
  const wxString title = "Surface Key";
  int32_t widest = 0;
  for (const thickness_key_label& l : labels) widest = std::max(widest, font() ? font()->text_width(l.text) : 0);
  const thickness_key_layout layout = thickness_key_layout_for(cw, P, widest, font() ? font()->text_width(title) : 0);
  painter.text(title, layout.title_x, y0 - P, 0, 1);
  glBegin(GL_LINES);
  for (const thickness_key_label& l : labels)
    if (l.tick) {
      glVertex2d(bar0, row(l.row));
      glVertex2d(bar1, row(l.row));
    }
  glEnd();
  for (const thickness_key_text& l : thickness_key_place(labels, y0, H, P, ch))
    painter.text(l.text, layout.label_x, l.y, 0, 0.6);

  const wxColour sep = wxSystemSettings::GetColour(wxSYS_COLOUR_3DLIGHT);
  glColor3ub(sep.Red(), sep.Green(), sep.Blue());
  glBegin(GL_QUADS);
  glVertex2d(layout.left - 10, 0);
  glVertex2d(layout.left - 6, 0);
  glVertex2d(layout.left - 6, ch);
  glVertex2d(layout.left - 10, ch);
  glEnd();

  // The profile of the last measurement.
  const thickness* e = t.RES_THICKNESS->read();
  // The key is already drawn here. Writing the length test as a negated comparison also rejects
  // NaN, and the length is a divisor further down.
  if (!e || !e->sampled || !(e->line_length > 0.0)) return;
  // With P 28, m is 70 and x0 is 80. The graph stops 25 pixels before layout.left, which keeps it
  // 15 clear of the separator.
  const int32_t m = P * 25 / 10, x0 = m + 10, gw = layout.left - x0 - 25;
  if (gw < 1 || H < 1) return;
  glColor3d(ink, ink, ink);
  glBegin(GL_LINE_STRIP);
  glVertex2d(x0, y0 + H);
  glVertex2d(x0, y0);
  glVertex2d(x0 + gw, y0);
  glEnd();
  const double wc = t.RES_DICOM_WIN_CENTRE->read();
  // The window width divides every value: never below one unit.
  const double ww = std::max(1.0, static_cast<double>(t.RES_DICOM_WIN_WIDTH->read()));
  // Maps the display window onto the graph height. With wc 40 and ww 400, the value 40 lands at
  // 127/256 of H and about -158.4 lands on y0.
  auto value_y = [&](double c) { return y0 + ((c - wc) * 256.0 / ww + 127.0) * H / 256.0; };
  painter.text(wxString::Format("%i", static_cast<int>(wc - ww * 127 / 256 + 0.5)), 10, y0, 0, 0.6);
  painter.text(units, 10, y0 + H / 2, 0, 0.6);
  painter.text(wxString::Format("%i", static_cast<int>(wc + ww * 128 / 256 + 0.5)), 10, y0 + H, 0, 0.3);
  painter.text("0", x0, y0 - P, 0, 1);
  painter.text("mm", x0 + gw / 2, y0 - P, 0, 1);
  // The stored length is a tenth of the millimetres shown: 1.25 reads 12.50.
  painter.text(wxString::Format("%.2f", e->line_length * 10), x0 + gw - m + 10, y0 - P, 0, 1);

  // Values outside the display window map above or below the graph; clipping keeps the curves off
  // the labels and the key.
  glEnable(GL_SCISSOR_TEST);
  glScissor(x0, y0, std::max(0, gw + 1), H + 1);
  glEnable(GL_LINE_SMOOTH);
  glLineWidth(static_cast<float>(P * 0.0625));
  // The raw padding value on the calibrated scale: raw 0 with slope 1 and intercept -1024 gives
  // -1024.
  const double no_value =
      dicom_utility::loaded().padding_value * t.RES_DICOM_HUM->read() + t.RES_DICOM_HUB->read();
  // Each run gets its own strip, so no line bridges the gap between two runs. The measured profile
  // is passed for the model too, and the caller sets the colour.
  auto draw_runs = [&](const std::vector<double>& samples) {
    for (const std::vector<profile_vertex>& run : profile_runs(samples, e->profile, no_value, x0, gw)) {
      glBegin(GL_LINE_STRIP);
      for (const profile_vertex& v : run) glVertex2d(v.x, value_y(v.value));
      glEnd();
    }
  };
  // The measured curve is drawn even when the fit is not valid; the two model drawings below
  // require it.
  if (t.RES_THICKNESS_DISP_DATA->read()) {
    glColor3d(0.0, 1.0, 1.0);
    draw_runs(e->profile);
  }
  if (e->valid && t.RES_THICKNESS_DISP_FUNC->read()) {
    glColor3d(1.0, 0.0, 0.0);
    // Dashed while the blur was not estimated and the inner density held fixed.
    const bool dashed = e->blur_error == kThicknessNoValue && e->inner_density_error == kHeldFixed;
    if (dashed) {
      glEnable(GL_LINE_STIPPLE);
      // Four pixels on, four off.
      glLineStipple(1, 0x0F0F);
    }
    draw_runs(e->model);
    glDisable(GL_LINE_STIPPLE);
  }
  if (e->valid && t.RES_THICKNESS_DISP_STEP->read()) {
    glColor3d(1.0, 0.0, 0.0);
    glBegin(GL_LINE_STRIP);
    for (const profile_vertex& v : step_model_line(*e, x0, gw)) glVertex2d(v.x, value_y(v.value));
    glEnd();
    glEnable(GL_LINE_STIPPLE);
    glLineStipple(1, 0x0F0F);
    glBegin(GL_LINES);
    // A fraction of the measured line: 0.25 with x0 80 and gw 495 gives 203.75.
    const double surface = x0 + gw * e->inside_fraction;
    glVertex2d(surface, y0);
    glVertex2d(surface, y0 + H);
    // The offset is in the same unit as the line length, so dividing makes it a fraction: 0.1 on a
    // length of 2.0 moves the second line by 0.05 of gw. At zero both lines would coincide.
    if (e->offset != 0.0) {
      const double shifted = x0 + gw * (e->inside_fraction + e->offset / e->line_length);
      glVertex2d(shifted, y0);
      glVertex2d(shifted, y0 + H);
    }
    glEnd();
    glDisable(GL_LINE_STIPPLE);
  }
  // OpenGL state outlasts this method; a scissor left on would clip later drawing and clearing.
  // The early returns all come before it is enabled.
  glDisable(GL_LINE_SMOOTH);
  glLineWidth(1.0f);
  glDisable(GL_SCISSOR_TEST);
}
