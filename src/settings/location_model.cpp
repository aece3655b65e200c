/*
 * Turns the location settings into the texts, slider positions and enabling flags the dialog
 * shows, and gives the limits its fields are checked against. The constructor reads everything
 * once; after that update redoes only the parts whose settings changed in the flush. Settings are
 * read here and never written, so following a change cannot cause another.
 */
#include "settings/location_model.h"

#include <algorithm>
#include <cmath>

#include "medical/dicom_utility.h"
#include "registry/resource_table.h"
#include "settings/image_display_model.h"

namespace {

// Written as !(v >= low) so that a NaN also gives low. The bounds are checked before the cast
// because converting a double outside the integer's range is undefined. The cast truncates, so
// callers with fractions round first.
int32_t location_model_clamped(double v, int32_t low, int32_t high) {
  if (!(v >= low)) return low;
  if (v > high) return high;
  return int32_t(v);
}

bool location_model_frames_loaded() { return rt().RES_BUF_FRAMES->read() > 0; }

}  // namespace

int32_t location_side_mm(int32_t pixels, double scale) {
  // 512 pixels of 0.0125 cm are 64 mm. Halves round up, and an image of 3 mm, or none at all,
  // shows as 5, the slider's lowest position.
  return location_model_clamped(std::floor(pixels * scale * 10 + 0.5), 5, 1000);
}

// Four decimals, and more for a length they would round by more than one
// part in 10000 (a few micrometres from a file read "0.0000").
wxString location_field_text(double mm) { return conversion_field_text(mm, 4, 1e-4); }

double location_max_pixel_size(int32_t width, int32_t height) {
  const int32_t longer = std::max(width, height);
  // 800 x 600 pixels give 1000 / 800 = 1.25 mm. Callers must take 0 as no limit known, not as a
  // limit of 0.
  return longer > 0 ? double(kLocationSideMaxMm) / longer : 0.0;
}

// 11 frames have 10 steps, so 100 mm. The lower bound of 1 keeps one frame, or none, from dividing
// by 0 or less.
double location_max_spacing(int32_t frames) { return double(kLocationSpanMaxMm) / std::max(1, frames - 1); }

std::vector<base_res_t*> location_model::watched() {
  resource_table_t& t = rt();
  // A setting that update tests must be in this list, or its change alone would not bring the
  // model up to date.
  return {t.RES_POS_MANUAL_TRAN, t.RES_POS_MANUAL_SPAN, t.RES_POS_MANUAL_ROT, t.RES_POS_MANUAL_ANGLE,
          t.RES_POS_MANUAL_RADIUS, t.RES_ZSCALE, t.RES_BUF_WIDTH, t.RES_XSCALE, t.RES_BUF_HEIGHT,
          t.RES_YSCALE, t.RES_BUF_DICOM, t.RES_POS_REC, t.RES_BUF_FRAMES, t.RES_POS_MANUAL};
}

location_model::location_model() {
  resource_table_t& t = rt();
  translate = location_model_clamped(t.RES_POS_MANUAL_TRAN->read(), 0, 3);
  rotate = location_model_clamped(t.RES_POS_MANUAL_ROT->read(), 0, 3);
  // Rounded because the span may come from a spacing times the steps: 49.9999 should show as 50,
  // not be cut to 49.
  span = location_model_clamped(std::round(t.RES_POS_MANUAL_SPAN->read()), -1000, 1000);
  angle = location_model_clamped(t.RES_POS_MANUAL_ANGLE->read(), -360, 360);
  radius = location_model_clamped(t.RES_POS_MANUAL_RADIUS->read(), -200, 200);
  spacing = location_field_text(t.RES_ZSCALE->read() * 10);
  width = location_side_mm(t.RES_BUF_WIDTH->read(), t.RES_XSCALE->read());
  height = location_side_mm(t.RES_BUF_HEIGHT->read(), t.RES_YSCALE->read());
  pixel_size = location_field_text(t.RES_XSCALE->read() * 10);
  manual_label = L"Change location and size";
  set_enabling();
  set_info();
}

void location_model::set_enabling() {
  resource_table_t& t = rt();
  // Locations that came with the data lock the controls until the user overrides them; frames
  // without any can be placed at once.
  allowed = location_model_frames_loaded() && (t.RES_POS_MANUAL->read() || !t.RES_POS_REC->read());
  span_enabled = allowed && t.RES_POS_MANUAL_TRAN->read() > 0;
  turn_enabled = allowed && t.RES_POS_MANUAL_ROT->read() > 0;
}

void location_model::set_info() {
  resource_table_t& t = rt();
  if (!location_model_frames_loaded()) {
    location_info = size_info = L"(no images loaded)";
    location_info_enabled = size_info_enabled = false;
    return;
  }
  const bool rec = t.RES_POS_REC->read();
  location_info = !rec                        ? L"(no locations defined)"
                  : t.RES_POS_MANUAL->read() ? L"Location has been manually defined"
                                             : L"Location is defined by data";
  location_info_enabled = rec;
  // int32_t is not long on every platform, so the casts make the arguments match %li.
  size_info = wxString::Format(L"Image is %li by %li pixels", long(t.RES_BUF_WIDTH->read()),
                               long(t.RES_BUF_HEIGHT->read()));
  size_info_enabled = true;
}

// The settings' own rules are location_rules'; the model only follows them.
void location_model::update() {
  resource_table_t& t = rt();
  auto changed = [](const base_res_t* r) { return r->changed_in_flush(); };
  const int32_t n = t.RES_BUF_FRAMES->read();
  // Another data set: a calibration kept for the last one is not its own.
  if (changed(t.RES_BUF_FRAMES)) calibration_kept = false;
  // Safe to run for any of the three, as it rebuilds both lines from the settings as they are now.
  if (changed(t.RES_BUF_FRAMES) || changed(t.RES_POS_MANUAL) || changed(t.RES_POS_REC)) set_info();
  if (changed(t.RES_POS_MANUAL_TRAN)) translate = location_model_clamped(t.RES_POS_MANUAL_TRAN->read(), 0, 3);
  if (changed(t.RES_POS_MANUAL_ROT)) rotate = location_model_clamped(t.RES_POS_MANUAL_ROT->read(), 0, 3);
  if (changed(t.RES_POS_MANUAL_SPAN) || changed(t.RES_BUF_FRAMES))
    span = location_model_clamped(std::round(t.RES_POS_MANUAL_SPAN->read()), -1000, 1000);
  if (changed(t.RES_POS_MANUAL_ANGLE)) angle = location_model_clamped(t.RES_POS_MANUAL_ANGLE->read(), -360, 360);
  if (changed(t.RES_POS_MANUAL_RADIUS))
    radius = location_model_clamped(t.RES_POS_MANUAL_RADIUS->read(), -200, 200);
  if (changed(t.RES_BUF_WIDTH) || changed(t.RES_XSCALE))
    width = location_side_mm(t.RES_BUF_WIDTH->read(), t.RES_XSCALE->read());
  if (changed(t.RES_BUF_HEIGHT) || changed(t.RES_YSCALE))
    height = location_side_mm(t.RES_BUF_HEIGHT->read(), t.RES_YSCALE->read());
  // The field stands for the horizontal scale only; a change of the vertical one moves the height
  // slider alone.
  if (changed(t.RES_XSCALE)) pixel_size = location_field_text(t.RES_XSCALE->read() * 10);
  // A single frame has no spacing, so the field keeps its last text.
  if ((changed(t.RES_BUF_FRAMES) || changed(t.RES_ZSCALE)) && n > 1)
    spacing = location_field_text(t.RES_ZSCALE->read() * 10);
  if (changed(t.RES_POS_REC) || changed(t.RES_BUF_FRAMES) || changed(t.RES_POS_MANUAL) ||
      changed(t.RES_POS_MANUAL_TRAN) || changed(t.RES_POS_MANUAL_ROT)) {
    set_enabling();
    // Locations given by hand to data that had none offer nothing to restore, so the button stays
    // hidden for them.
    manual_shown = location_model_frames_loaded() && t.RES_POS_REC->read() &&
                   dicom_utility::loaded().locations_from_file;
    manual_label = t.RES_POS_MANUAL->read() ? L"Reset to original values" : L"Change location and size";
  }
}
