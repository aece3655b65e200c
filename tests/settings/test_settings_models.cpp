// What the image display and image location dialogs show, without a window:
// the dialogs' models kept by their change procedures from a fresh start,
// the dialogs never made, as tables of settings written and the model they
// leave.
#include <functional>

#include <gtest/gtest.h>

#include "settings/image_display_dlg.h"
#include "settings/location_dlg.h"
#include "tools/headless_session.h"

namespace test_settings_models {

// Reads the global pointer on each call, so it must point at a table by the time a case commits.
resource_table_t& rt() { return *resource_table; }

// The dialogs are never made here: the host is never asked for anything.
struct no_host final : settings_host {
  // ADD_FAILURE records the failure without ending the test, so the model checks after it still
  // run.
  void send_enter_on_focus_loss(wxWindow*) override { ADD_FAILURE() << "no dialog was to be made"; }
  void set_toolbar_icon_size(int32_t) override {}
  const shader* outline_shaders() override { return nullptr; }
};

// Settings written together and committed in one flush.
void commit(const std::function<void(resource_table_t&)>& writes) {
  // The writes run no change procedures themselves. The flush runs them after the last write, so
  // the models have settled when this returns and no half-written group is seen.
  writes(rt());
  base_res_t::make_pending_writes_happen();
}

// One row: the settings to write, then what the model must show. A slider_state reads value, low
// end, high end.
struct display_case {
  const char* what;
  std::function<void(resource_table_t&)> writes;
  const char *units, *hum, *hub, *range_label;
  slider_state centre, width;
  const char* enabled;  // units, conversion, sliders, calibrate
};

// Fresh settings: units "??", multiplier 1, offset 0, window 1024 / 2048.
TEST(ImageDisplayModel, FollowsTheSettingsAsTheDialogShowsThem) {
  const char* const as_made_label = "from HU to display brightness:";
  const display_case cases[] = {
      {"as made", [](resource_table_t&) {}, "??", "1.000", "0", as_made_label, {1024, -1000, 3000},
       {2048, 1, 4000}, "0000"},
      // The sliders follow only the settings they watch.
      {"a setting not watched", [](resource_table_t& t) { t.RES_BUF_DICOM->write_no_changeprocs(true); }, "??",
       "1.000", "0", as_made_label, {1024, -1000, 3000}, {2048, 1, 4000}, "0000"},
      {"units of data that are not DICOM: the byte range",
       [](resource_table_t& t) { t.RES_DICOM_UNITS->write_no_changeprocs(L"mg/cc"); }, "mg/cc", "1.000", "0",
       "from mg/cc to display brightness : ", {255, 0, 255}, {255, 1, 255}, "0000"},
      {"a DICOM conversion: the raw range through it",
       [](resource_table_t& t) {
         // The raw range 0 to 65535 goes through value x 0.5 - 100: the centre runs from -100 to
         // 32667.5, cut to 32667, and the width up to 32767.5, cut to 32767.
         t.RES_BUF_DICOM->write_no_changeprocs(true);
         t.RES_DICOM_HUM->write_no_changeprocs(0.5);
         t.RES_DICOM_HUB->write_no_changeprocs(-100.0);
       },
       "??", "0.500", "-100", as_made_label, {1024, -100, 32667}, {2048, 1, 32767}, "0000"},
      {"HU: the fixed range, a centre beyond it at its end",
       [](resource_table_t& t) {
         t.RES_BUF_DICOM->write_no_changeprocs(true);
         t.RES_DICOM_UNITS->write_no_changeprocs(L"HU");
         // Both window values lie outside the HU ranges: the centre 5000 stands at 3000, and the
         // width -3 at 1, as a width slider starts at 1.
         t.RES_DICOM_WIN_CENTRE->write_no_changeprocs(5000.0);
         t.RES_DICOM_WIN_WIDTH->write_no_changeprocs(-3.0);
       },
       "HU", "1.000", "0", "from HU to display brightness : ", {3000, -1000, 3000}, {1, 1, 4000}, "0000"},
      {"DICOM frames loaded: all but calibration usable",
       [](resource_table_t& t) {
         t.RES_BUF_DICOM->write_no_changeprocs(true);
         t.RES_BUF_FRAMES->write_no_changeprocs(2);
       },
       "??", "1.000", "0", as_made_label, {1024, 0, 65535}, {2048, 1, 65535}, "1110"},
      {"ultrasound frames loaded: only the units",
       [](resource_table_t& t) { t.RES_BUF_FRAMES->write_no_changeprocs(2); }, "??", "1.000", "0",
       as_made_label, {255, 0, 255}, {255, 1, 255}, "1000"},
      {"DICOM frames shown as labels: nothing usable",
       [](resource_table_t& t) {
         // The same data as in the DICOM frames row with labels added: the ranges stay 0 to 65535
         // and only the enabling changes.
         t.RES_BUF_DICOM->write_no_changeprocs(true);
         t.RES_BUF_FRAMES->write_no_changeprocs(2);
         t.RES_CMAP_LABELS->write_no_changeprocs(true);
       },
       "??", "1.000", "0", as_made_label, {1024, 0, 65535}, {2048, 1, 65535}, "0000"},
  };
  for (const display_case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh session for each row, so no row sees the settings of the one before. The dialog
    // comes before the commit because its change procedures must be in place to fill the model.
    headless_session session;
    no_host host;
    deferred_dialog<image_display_dlg> dialog(nullptr, host);
    commit(c.writes);
    // Checked after the commit, so it also shows that updating the model does not make the window.
    EXPECT_FALSE(dialog.built());
    const image_display_model& m = dialog.model();
    EXPECT_EQ(m.units, c.units);
    EXPECT_EQ(m.hum, c.hum);
    EXPECT_EQ(m.hub, c.hub);
    EXPECT_EQ(m.range_label, c.range_label);
    EXPECT_EQ(m.centre.value, c.centre.value);
    EXPECT_EQ(m.centre.low, c.centre.low);
    EXPECT_EQ(m.centre.high, c.centre.high);
    EXPECT_EQ(m.width.value, c.width.value);
    EXPECT_EQ(m.width.low, c.width.low);
    EXPECT_EQ(m.width.high, c.width.high);
    // Built outside the check because commas within braces would split a macro's arguments. The
    // order of the flags must match display_case::enabled.
    const std::string enabled = {m.enabled.units ? '1' : '0', m.enabled.conversion ? '1' : '0',
                                 m.enabled.sliders ? '1' : '0', m.enabled.calibrate ? '1' : '0'};
    EXPECT_EQ(enabled, c.enabled);
  }
}

TEST(ImageDisplayModel, FollowsTheBoneDensityEquationAndTheSmoothing) {
  headless_session session;
  no_host host;
  deferred_dialog<image_display_dlg> dialog(nullptr, host);
  // Read before any commit, so this is the text the model starts with.
  EXPECT_EQ(dialog.model().phantom, "No phantom.");
  commit([](resource_table_t& t) {
    // The equation subtracts the offset, so 12.5 is shown as -12.500, with three decimals like the
    // scale.
    t.RES_DICOM_BMD_OFFSET->write_no_changeprocs(12.5);
    t.RES_DICOM_BMD_SCALE->write_no_changeprocs(1.25);
    t.RES_DICOM_BMD_PHANTOM->write_no_changeprocs(L"Spine");
    t.RES_DICOM_FILTER->write_no_changeprocs(7);
    t.RES_DICOM_FILTER_Z->write_no_changeprocs(3);
  });
  const image_display_model& m = dialog.model();
  EXPECT_EQ(m.equation, " = ( HU -12.500 ) / 1.250");
  EXPECT_EQ(m.phantom, "Spine phantom.");
  EXPECT_EQ(m.filter.value, 7);
  EXPECT_EQ(m.filter_z.value, 3);
  // Nothing written here sets this end; it must stay 40 when the value changes.
  EXPECT_EQ(m.filter_z.high, 40);
}

// One row of the location table. The sides, span and radius are in millimetres, the angle in
// degrees, all as whole slider positions.
struct location_case {
  const char* what;
  std::function<void(resource_table_t&)> writes;
  const char *location_info, *size_info;
  const char* info_enabled;  // location, size
  int translate, rotate;
  int32_t span, angle, radius, width, height;
  const char *spacing, *pixel_size;
  const char* enabled;  // location and size, span, angle and offset
  const char* manual_label;
};

// Fresh settings: no frames, 512 x 512 pixels of 0.1 mm, locations recorded.
TEST(LocationModel, FollowsTheSettingsAsTheDialogShowsThem) {
  const char* const none = "(no images loaded)";
  const char* const change = "Change location and size";
  const location_case cases[] = {
      {"as made", [](resource_table_t&) {}, none, none, "00", 0, 0, 0, 0, 0, 51, 51, "0.0000", "0.1000", "000",
       change},
      {"frames without locations: the controls usable",
       [](resource_table_t& t) {
         // 8 and 6 pixels of 0.1 mm make sides of 0.8 and 0.6 mm, so both sliders stand at their
         // low end, 5.
         t.RES_BUF_FRAMES->write_no_changeprocs(2);
         t.RES_BUF_WIDTH->write_no_changeprocs(8);
         t.RES_BUF_HEIGHT->write_no_changeprocs(6);
         // Without recorded locations the frames may be placed by hand, so the first enabled flag
         // is 1. The other two wait for an axis to be chosen.
         t.RES_POS_REC->write_no_changeprocs(false);
       },
       "(no locations defined)", "Image is 8 by 6 pixels", "01", 0, 0, 0, 0, 0, 5, 5, "0.0000", "0.1000", "100",
       change},
      {"frames placed by their data: nothing to change",
       [](resource_table_t& t) { t.RES_BUF_FRAMES->write_no_changeprocs(2); }, "Location is defined by data",
       "Image is 512 by 512 pixels", "11", 0, 0, 0, 0, 0, 51, 51, "0.0000", "0.1000", "000", change},
      {"a manual translation over three frames",
       [](resource_table_t& t) {
         t.RES_BUF_FRAMES->write_no_changeprocs(3);
         // The manual flag keeps the controls usable although locations are recorded, and turns
         // the button's label into the reset text.
         t.RES_POS_MANUAL->write_no_changeprocs(true);
         t.RES_POS_MANUAL_TRAN->write_no_changeprocs(1);
         // The span is rounded, 12.6 to 13, not cut. It is shown as written and not worked out
         // from the spacing: three frames 2 mm apart would cover only 4 mm.
         t.RES_POS_MANUAL_SPAN->write_no_changeprocs(12.6);
         // The scale is in centimetres and the text in millimetres: 0.2 gives "2.0000".
         t.RES_ZSCALE->write_no_changeprocs(0.2);
       },
       "Location has been manually defined", "Image is 512 by 512 pixels", "11", 1, 0, 13, 0, 0, 51, 51, "2.0000",
       "0.1000", "110", "Reset to original values"},
      {"a rotation beyond the sliders: at their ends",
       [](resource_table_t& t) {
         t.RES_BUF_FRAMES->write_no_changeprocs(2);
         t.RES_POS_REC->write_no_changeprocs(false);
         // A rotation axis enables angle and offset, while the span stays off because no
         // translation axis is set: "101".
         t.RES_POS_MANUAL_ROT->write_no_changeprocs(2);
         // Each value beyond its slider stops at the nearer end: 400 at 360, -250 at -200 and
         // -1500 at -1000.
         t.RES_POS_MANUAL_ANGLE->write_no_changeprocs(400);
         t.RES_POS_MANUAL_RADIUS->write_no_changeprocs(-250);
         t.RES_POS_MANUAL_SPAN->write_no_changeprocs(-1500.0);
       },
       "(no locations defined)", "Image is 512 by 512 pixels", "01", 0, 2, -1000, 360, -200, 51, 51, "0.0000",
       "0.1000", "101", change},
      {"pixel sizes: the sides in millimetres, within 5 to 1000",
       [](resource_table_t& t) {
         // 100 pixels of 0.05 cm are 50 mm. 20000 pixels of 0.02 cm are 4000 mm, held at 1000. The
         // pixel size text follows the x scale alone: 0.5000.
         t.RES_BUF_WIDTH->write_no_changeprocs(100);
         t.RES_XSCALE->write_no_changeprocs(0.05);
         t.RES_BUF_HEIGHT->write_no_changeprocs(20000);
         t.RES_YSCALE->write_no_changeprocs(0.02);
       },
       none, none, "00", 0, 0, 0, 0, 0, 50, 1000, "0.0000", "0.5000", "000", change},
      {"a spacing of one frame is not shown",
       [](resource_table_t& t) {
         // One frame has no neighbour to be spaced from, so the 0.2 written below still shows as
         // "0.0000".
         t.RES_BUF_FRAMES->write_no_changeprocs(1);
         t.RES_ZSCALE->write_no_changeprocs(0.2);
       },
       "Location is defined by data", "Image is 512 by 512 pixels", "11", 0, 0, 0, 0, 0, 51, 51, "0.0000",
       "0.1000", "000", change},
  };
  for (const location_case& c : cases) {
    SCOPED_TRACE(c.what);
    headless_session session;
    no_host host;
    deferred_dialog<location_dlg> dialog(nullptr, host);
    commit(c.writes);
    EXPECT_FALSE(dialog.built());
    const location_model& m = dialog.model();
    EXPECT_EQ(m.location_info, c.location_info);
    EXPECT_EQ(m.size_info, c.size_info);
    // The parentheses around the braces keep the commas inside one macro argument.
    EXPECT_EQ(std::string({m.location_info_enabled ? '1' : '0', m.size_info_enabled ? '1' : '0'}),
              c.info_enabled);
    EXPECT_EQ(m.translate, c.translate);
    EXPECT_EQ(m.rotate, c.rotate);
    EXPECT_EQ(m.span, c.span);
    EXPECT_EQ(m.angle, c.angle);
    EXPECT_EQ(m.radius, c.radius);
    EXPECT_EQ(m.width, c.width);
    EXPECT_EQ(m.height, c.height);
    EXPECT_EQ(m.spacing, c.spacing);
    EXPECT_EQ(m.pixel_size, c.pixel_size);
    EXPECT_EQ(std::string({m.allowed ? '1' : '0', m.span_enabled ? '1' : '0', m.turn_enabled ? '1' : '0'}),
              c.enabled);
    EXPECT_EQ(m.manual_label, c.manual_label);
    // Holds for every row, the manually placed one included.
    EXPECT_FALSE(m.manual_shown) << "no locations came from data files";
  }
}

// A probe calibration kept for a restore of the file locations belongs to
// the data it was kept for.
TEST(LocationModel, NewFramesForgetTheKeptCalibration) {
  headless_session session;
  no_host host;
  deferred_dialog<location_dlg> dialog(nullptr, host);
  // Set by hand, since no dialog is made here that could keep a calibration.
  dialog.model().calibration_kept = true;
  // The control step: a commit that leaves the frames alone must not clear the flag, so the
  // clearing below can be put down to the new frame count.
  commit([](resource_table_t& t) { t.RES_POS_MANUAL_SPAN->write_no_changeprocs(3.0); });
  EXPECT_TRUE(dialog.model().calibration_kept);
  commit([](resource_table_t& t) { t.RES_BUF_FRAMES->write_no_changeprocs(4); });
  EXPECT_FALSE(dialog.model().calibration_kept);
}

}  // namespace test_settings_models
