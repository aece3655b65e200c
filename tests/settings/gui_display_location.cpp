// The image display and image location dialogs in the program's main window:
// refused multipliers and pixel sizes, a window centre beyond its slider,
// frame locations given by a typed spacing and given back by "Reset to
// original values", and the reslice that follows the frames' new places.
#include <array>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/notebook.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/app_test_main.h"
#include "app/main_frame.h"
#include "common/kept_resources.h"
#include "common/log_capture.h"
#include "common/text_fit.h"
#include "registry/resource_table.h"
#include "settings/image_display_dlg.h"
#include "settings/location_dlg.h"
#include "settings/location_model.h"
#include "settings_gui_support.h"
#include "views/reslice_internals.h"
#include "visual/reslice_page.h"
#include "visual/visual_notebook_rules.h"
#include "common/resource_access.h"

namespace gui_display_location {

image_display_dlg* display() { return main_frame->display_dialog(); }
location_dlg* location() { return main_frame->location_dialog(); }

// Enter in a text field with the given text, as the toolkit sends it.
void enter(wxTextCtrl* field, const wxString& text) {
  field->ChangeValue(text);
  wxCommandEvent event(wxEVT_TEXT_ENTER, field->GetId());
  event.SetEventObject(field);
  event.SetString(text);
  field->GetEventHandler()->ProcessEvent(event);
}

// A 16-bit NIfTI stack written by nibabel: five frames of 40 x 30 pixels
// (or as given), 0.5 mm square and 2 mm apart, frame k holding 100 + 40 k.
// Its locations come from the file.
const std::string& nifti_stack(int width = 40, int frames = 5) {
  static std::map<std::pair<int, int>, std::string> paths;
  std::string& path = paths[{width, frames}];
  if (!path.empty()) return path;
  const std::string p = g_settings_root + "/data/stack_" + std::to_string(width) + "_" + std::to_string(frames) + ".nii";
  const std::string cmd =
      "/usr/bin/python3 -c 'import sys, numpy, nibabel\n"
      "v = numpy.zeros((int(sys.argv[2]), 30, int(sys.argv[3])), numpy.int16)\n"
      "for k in range(v.shape[2]): v[:, :, k] = 100 + 40 * k\n"
      "i = nibabel.Nifti1Image(v, numpy.diag([0.5, 0.5, 2.0, 1.0]))\n"
      "i.header.set_xyzt_units(\"mm\")\n"
      "nibabel.save(i, sys.argv[1])' '" +
      p + "' " + std::to_string(width) + " " + std::to_string(frames);
  if (std::system(cmd.c_str()) == 0) path = p;
  return path;
}

std::vector<position_t> frame_positions() {
  std::vector<position_t> out;
  for (const position_ref& p : frame_store->positions) out.push_back(p ? *p : position_t());
  return out;
}

// "Change location and size" answered with Yes.
struct answer_yes final : location_questions {
  bool override_file_locations(wxWindow*) override { return ++asked, true; }
  int asked = 0;
};

// The probe calibration: RES_XTRANS to RES_ROLL.
std::array<double_res_t*, 6> calibration_values() {
  resource_table_t& t = rt();
  return {t.RES_XTRANS, t.RES_YTRANS, t.RES_ZTRANS, t.RES_AZIMUTH, t.RES_ELEVATION, t.RES_ROLL};
}

TEST(ImageDisplayDialog, MultiplierAtOrBelowZeroWarnsKeepsTheValueAndStillRedraws) {
  for (const wxString typed : {L"0", L"-2"}) {
    log_capture log;
    change_counter redraws(rt().RES_DICOM_REDRAW);
    const double before = rt().RES_DICOM_HUM->read();
    enter(display()->hum, typed);
    EXPECT_TRUE(log.has(wxLOG_Warning, "must be greater than zero")) << typed;
    EXPECT_EQ(rt().RES_DICOM_HUM->read(), before);
    EXPECT_EQ(display()->hum->GetValue(), wxString::Format(L"%.3lf", before));
    EXPECT_EQ(redraws.count, 1);
  }
  log_capture log;
  enter(display()->hum, L"abc");
  EXPECT_TRUE(log.has(wxLOG_Warning, "not a number"));
}

// The multiplier field shows the value in use, however small: 0.0004 read
// "0.000". Values that "%.3f" shows whole keep that form.
TEST(ImageDisplayDialog, MultiplierFieldShowsTheValueInUse) {
  kept_values keep({rt().RES_DICOM_HUM});
  const std::pair<const wchar_t*, const wchar_t*> cases[] = {
      {L"0.0004", L"0.0004"}, {L"2", L"2.000"}, {L"0.5", L"0.500"}, {L"1.25", L"1.250"},
      {L"0.000001", L"0.000001"}, {L"1e-20", L"1e-20"}, {L"12345.678901", L"12345.678901"},
  };
  for (const auto& [typed, shown] : cases) {
    log_capture log;
    enter(display()->hum, typed);
    double value = 0;
    ASSERT_TRUE(wxString(typed).ToCDouble(&value));
    EXPECT_EQ(rt().RES_DICOM_HUM->read(), value) << typed;
    EXPECT_EQ(display()->hum->GetValue(), shown) << typed;
    EXPECT_EQ(log.count(wxLOG_Warning), 0) << typed;
  }
}

// A multiplier or offset that takes the raw values 0..65535 beyond what
// the window sliders' integers hold (1e9 either way; the sliders stuck at
// their end while 1e300 was taken) is refused with a message naming the
// range, and the field shows the value in use; values up to the ends pass.
TEST(ImageDisplayDialog, ConversionsBeyondTheWindowSlidersAreRefused) {
  kept_values keep({rt().RES_DICOM_HUM, rt().RES_DICOM_HUB, rt().RES_DICOM_UNITS});
  rt().RES_DICOM_UNITS->write(L"??");
  struct conversion_case {
    wxTextCtrl* field;
    const wchar_t* typed;
    double hum, hub;        // in use afterwards
    const wchar_t* shown;   // the field's text afterwards
    const char* message;    // the warning, or null when taken
  };
  const conversion_case cases[] = {
      {display()->hum, L"15259", 15259, 0, L"15259.000", nullptr},
      {display()->hum, L"0.0004", 0.0004, 0, L"0.0004", nullptr},
      {display()->hum, L"15259.03", 1, 0, L"1.000",
       "A raw data multiplier of 15259.03 would take raw values up to 1000000531 ??, beyond the 1000000000 that the "
       "window sliders hold: with an offset of 0 it must be greater than 0 and at most 15259.0219. The multiplier "
       "stays 1.000."},
      // The most that refusal names, rounded to ten digits (its raw 65535
      // lands 0.2 past 1e9), is taken.
      {display()->hum, L"15259.0219", 15259.0219, 0, L"15259.0219", nullptr},
      {display()->hum, L"1e300", 1, 0, L"1.000", "A raw data multiplier of 1e+300 would take raw values up to"},
      {display()->hub, L"-32768", 1, -32768, L"-32768", nullptr},
      {display()->hub, L"-1000000000", 1, -1e9, L"-1000000000", nullptr},
      {display()->hub, L"999934465", 1, 999934465, L"999934465", nullptr},
      {display()->hub, L"999934466", 1, 0, L"0",
       "A raw data offset of 999934466 would take raw values to 999934466 to 1000000001 ??, beyond the -1000000000 "
       "to 1000000000 that the window sliders hold: with a multiplier of 1.000 it must be within -1000000000 to "
       "999934465. The offset stays 0."},
      {display()->hub, L"-1000000001", 1, 0, L"0", "A raw data offset of -1000000001 would take raw values to"},
      {display()->hub, L"1e300", 1, 0, L"0", "A raw data offset of 1e+300"},
  };
  for (const conversion_case& c : cases) {
    SCOPED_TRACE(wxString(c.typed).ToStdString());
    rt().RES_DICOM_HUM->write(1.0);
    rt().RES_DICOM_HUB->write(0.0);
    log_capture log;
    enter(c.field, c.typed);
    EXPECT_EQ(rt().RES_DICOM_HUM->read(), c.hum);
    EXPECT_EQ(rt().RES_DICOM_HUB->read(), c.hub);
    EXPECT_EQ(c.field->GetValue(), c.shown);
    EXPECT_EQ(log.count(wxLOG_Warning), c.message ? 1 : 0);
    if (c.message) {
      EXPECT_TRUE(log.has(wxLOG_Warning, c.message));
    }
  }
}

TEST(ImageDisplayDialog, CentreBeyondTheHounsfieldRangeKeepsItsValue) {
  kept_values keep({rt().RES_BUF_DICOM, rt().RES_DICOM_UNITS, rt().RES_DICOM_WIN_CENTRE});
  rt().RES_BUF_DICOM->write_no_changeprocs(true);
  rt().RES_DICOM_UNITS->write_no_changeprocs(L"HU");
  rt().RES_DICOM_WIN_CENTRE->write_no_changeprocs(5000.0);
  base_res_t::make_pending_writes_happen();
  EXPECT_EQ(display()->centre->GetMin(), -1000);
  EXPECT_EQ(display()->centre->GetMax(), 3000);
  EXPECT_EQ(display()->centre->GetValue(), 3000);
  EXPECT_EQ(rt().RES_DICOM_WIN_CENTRE->read(), 5000.0);
}

// On a screen of 1280 x 800 the spacing and pixel-size fields cut their last
// digit ("1.000" for 1.0000): each shows its whole value, as the dialog
// opens and for the values data and users give them.
TEST(ImageLocationDialog, SpacingAndPixelSizeFieldsShowTheirWholeValue) {
  extra_frame small(1280, 800, true);
  location_dlg* d = small.frame->location_dialog();
  ASSERT_NE(d, nullptr);
  d->Show();
  ASSERT_TRUE(wait_until([&] { return d->IsShownOnScreen() && d->pixel_size->GetSize().x > 1; }));
  pump_events(5);
  for (wxTextCtrl* field : {d->spacing, d->pixel_size}) EXPECT_TRUE(shows_whole_text(field)) << "as opened";
  for (const double mm : {1.0, 0.4, 0.25, -0.4, 12.5, -12.5, 250.0}) {
    for (wxTextCtrl* field : {d->spacing, d->pixel_size}) {
      field->ChangeValue(location_field_text(mm));
      pump_events(2);
      EXPECT_TRUE(shows_whole_text(field)) << (field == d->spacing ? "spacing " : "pixel size ") << mm;
    }
  }
  d->Hide();
}

TEST(ImageLocationDialog, PixelSizeIsTakenWithoutItsSignAndZeroIsRefused) {
  kept_values keep({rt().RES_XSCALE, rt().RES_YSCALE, rt().RES_POS_MANUAL});
  enter(location()->pixel_size, L"-0.5");
  EXPECT_EQ(location()->pixel_size->GetValue(), L"0.5000");
  EXPECT_DOUBLE_EQ(rt().RES_XSCALE->read(), 0.05);
  EXPECT_DOUBLE_EQ(rt().RES_YSCALE->read(), 0.05);
  EXPECT_TRUE(rt().RES_POS_MANUAL->read());

  log_capture log;
  enter(location()->pixel_size, L"0");
  EXPECT_TRUE(log.has(wxLOG_Warning, "A pixel size of 0 mm is below 0.0001 mm"));
  EXPECT_DOUBLE_EQ(rt().RES_XSCALE->read(), 0.05);
  EXPECT_EQ(location()->pixel_size->GetValue(), L"0.5000");
}

// The fields show the value in use, however it came: four decimals, and
// more where four would hide it (a pixel of 12 micrometres from a file read
// "0.0000"), without growing past what the field's width holds.
TEST(ImageLocationDialog, PixelSizeAndSpacingShowTheValueInUse) {
  ASSERT_FALSE(nifti_stack().empty()) << "nibabel could not write the stack";
  close_data();
  ASSERT_TRUE(main_frame->open_image_data(wxString::FromUTF8(nifti_stack())));
  kept_values keep({rt().RES_XSCALE, rt().RES_YSCALE, rt().RES_ZSCALE});
  const std::pair<double, const wchar_t*> cases[] = {
      {0.05, L"0.5000"},          {0.2, L"2.0000"},          {0.0000012345, L"0.000012345"},
      {0.0000001, L"0.000001"},   {0.00001, L"0.0001"},      {0.000015, L"0.00015"},
      {0.048828125, L"0.4883"},   {0.0048828125, L"0.04883"}, {25.0, L"250.0000"},
  };
  for (const auto& [cm, shown] : cases) {
    SCOPED_TRACE(cm);
    rt().RES_XSCALE->write(cm);
    rt().RES_ZSCALE->write(cm);
    EXPECT_EQ(location()->pixel_size->GetValue(), shown);
    EXPECT_EQ(location()->spacing->GetValue(), shown);
  }
  close_data();
}

// A pixel size or frame spacing that the dialog's sliders cannot show (an
// image wider than 1000 mm, a sweep longer than 1000 mm either way) or text
// that is no number is refused with a message, and the field shows again
// the value in use: "1e9" was taken while the size sliders stuck at 1000,
// "abc" was ignored but stayed in the field. On a stack of 5 frames of
// 40 x 30 pixels the most is 25 mm a pixel and 250 mm between frames.
TEST(ImageLocationDialog, ValuesTheSlidersCannotHoldAreRefusedAndTheFieldShowsTheValueInUse) {
  ASSERT_FALSE(nifti_stack().empty()) << "nibabel could not write the stack";
  close_data();
  ASSERT_TRUE(main_frame->open_image_data(wxString::FromUTF8(nifti_stack())));
  ASSERT_EQ(rt().RES_BUF_WIDTH->read(), 40);
  ASSERT_EQ(rt().RES_BUF_HEIGHT->read(), 30);
  ASSERT_EQ(rt().RES_BUF_FRAMES->read(), 5);
  kept_values keep({rt().RES_XSCALE, rt().RES_YSCALE, rt().RES_ZSCALE, rt().RES_POS_MANUAL});
  rt().RES_POS_MANUAL->write(true);
  location_dlg& d = *location();
  struct typed_case {
    const wchar_t* text;
    double taken;  // mm, or 0 when refused
    const char* message;
  };
  const typed_case pixel_sizes[] = {
      {L"0.5", 0.5, nullptr},  {L"25", 25.0, nullptr}, {L"-2", 2.0, nullptr},
      {L"0.001", 0.001, nullptr}, {L"1e9", 0, "A pixel size of 1e+09 mm would make the image larger than 1000 mm"},
      {L"25.01", 0, "at most 25 mm for these 40 x 30 pixels"}, {L"abc", 0, "The pixel size \"abc\" is not a number"},
      {L"1e400", 0, "is not a number"},
      // The smallest the field holds, either sign; below it, 0 among them,
      // a pixel of almost no size made every length on the frames 0.
      {L"0.0001", 0.0001, nullptr}, {L"-0.0001", 0.0001, nullptr}, {L"0.00012", 0.00012, nullptr},
      {L"1e-9", 0, "A pixel size of 1e-09 mm is below 0.0001 mm, the last decimal the pixel size field holds: it "
                   "must be within 0.0001 to 25 mm for these 40 x 30 pixels. The pixel size stays 0.7 mm."},
      {L"-1e-9", 0, "must be within 0.0001 to 25 mm"}, {L"0.00009", 0, "A pixel size of 9e-05 mm is below"},
      {L"0", 0, "A pixel size of 0 mm is below 0.0001 mm"}, {L"-0", 0, "A pixel size of 0 mm is below 0.0001 mm"},
  };
  for (const typed_case& c : pixel_sizes) {
    SCOPED_TRACE(wxString(c.text).ToStdString());
    rt().RES_XSCALE->write(0.07);
    rt().RES_YSCALE->write(0.07);
    log_capture log;
    enter(d.pixel_size, c.text);
    const double mm = c.taken ? c.taken : 0.7;
    EXPECT_NEAR(rt().RES_XSCALE->read(), mm / 10, 1e-12);
    EXPECT_NEAR(rt().RES_YSCALE->read(), mm / 10, 1e-12);
    EXPECT_EQ(d.pixel_size->GetValue(), location_field_text(mm));
    EXPECT_EQ(log.count(wxLOG_Warning), c.message ? 1 : 0);
    if (c.message) {
      EXPECT_TRUE(log.has(wxLOG_Warning, c.message));
    }
  }
  const typed_case spacings[] = {
      {L"2", 2.0, nullptr},   {L"250", 250.0, nullptr}, {L"-250", -250.0, nullptr}, {L"0.1", 0.1, nullptr},
      {L"250.5", 0, "would make the sweep longer than 1000 mm"}, {L"1e9", 0, "at most 250 mm for 5 frames"},
      {L"abc", 0, "The frame spacing \"abc\" is not a number"},
      // Frames less than the field's last decimal apart lay one on another.
      {L"0.0001", 0.0001, nullptr}, {L"-0.0001", -0.0001, nullptr},
      {L"0", 0, "A frame spacing of 0 mm is below 0.0001 mm, the last decimal the spacing field holds: it must be "
                "within 0.0001 to 250 mm either way for 5 frames. The frames stay spaced 3.0000 mm."},
      {L"-0.00001", 0, "A frame spacing of -1e-05 mm is below 0.0001 mm"},
  };
  for (const typed_case& c : spacings) {
    SCOPED_TRACE(wxString(c.text).ToStdString());
    enter(d.spacing, L"3");
    ASSERT_NEAR(frame_store->positions[4]->z, 1.2, 1e-6);
    log_capture log;
    enter(d.spacing, c.text);
    const double mm = c.taken ? c.taken : 3.0;
    EXPECT_NEAR(rt().RES_ZSCALE->read(), mm / 10, 1e-12);
    EXPECT_NEAR(frame_store->positions[4]->z, 4 * mm / 10, 1e-6);
    EXPECT_EQ(d.spacing->GetValue(), location_field_text(mm));
    EXPECT_EQ(log.count(wxLOG_Warning), c.message ? 1 : 0);
    if (c.message) {
      EXPECT_TRUE(log.has(wxLOG_Warning, c.message));
    }
  }
  close_data();
}

// The most a refusal names is taken: on 7 frames of 60 x 30 pixels the
// most is 1000 / 60 = 16.66666... mm a pixel and 1000 / 6 = 166.66666...
// mm between frames, which the refusals round up to six digits.
TEST(ImageLocationDialog, TheMostARefusalNamesIsTaken) {
  ASSERT_FALSE(nifti_stack(60, 7).empty()) << "nibabel could not write the stack";
  close_data();
  ASSERT_TRUE(main_frame->open_image_data(wxString::FromUTF8(nifti_stack(60, 7))));
  ASSERT_EQ(rt().RES_BUF_WIDTH->read(), 60);
  ASSERT_EQ(rt().RES_BUF_FRAMES->read(), 7);
  kept_values keep({rt().RES_XSCALE, rt().RES_YSCALE, rt().RES_ZSCALE, rt().RES_POS_MANUAL});
  rt().RES_POS_MANUAL->write(true);
  location_dlg& d = *location();
  struct named_case {
    wxTextCtrl* field;
    const wchar_t* beyond;  // refused, naming the most
    const char* named;
    const wchar_t* most;  // then taken
    double_res_t* scale;
    double cm;
  };
  const named_case cases[] = {
      {d.pixel_size, L"17", "at most 16.6667 mm for these 60 x 30 pixels", L"16.6667", rt().RES_XSCALE, 1.66667},
      {d.spacing, L"170", "at most 166.667 mm for 7 frames", L"166.667", rt().RES_ZSCALE, 16.6667},
  };
  for (const named_case& c : cases) {
    SCOPED_TRACE(c.named);
    log_capture log;
    enter(c.field, c.beyond);
    EXPECT_TRUE(log.has(wxLOG_Warning, c.named));
    enter(c.field, c.most);
    EXPECT_EQ(log.count(wxLOG_Warning), 1);
    EXPECT_NEAR(c.scale->read(), c.cm, 1e-12);
    EXPECT_EQ(c.field->GetValue(), location_field_text(c.cm * 10));
  }
  // Positions are kept as floats: 100 cm holds about 8e-6.
  EXPECT_NEAR(frame_store->positions[6]->z, 6 * 166.667 / 10, 2e-5);
  close_data();
}

TEST(ImageLocationDialog, TypedSpacingPlacesTheFramesAndKeepsNoCalibration) {
  ASSERT_TRUE(open_data(settings_recording()));
  rt().RES_POS_MANUAL->write(true);  // as after "Change location and size"
  enter(location()->spacing, L"2");
  ASSERT_EQ(rt().RES_BUF_FRAMES->read(), 2);
  EXPECT_EQ(rt().RES_POS_MANUAL_TRAN->read(), 1);
  EXPECT_DOUBLE_EQ(rt().RES_POS_MANUAL_SPAN->read(), 2.0);
  EXPECT_DOUBLE_EQ(rt().RES_ZSCALE->read(), 0.2);
  EXPECT_NEAR(frame_store->positions[0]->z, 0.0, 1e-6);
  EXPECT_NEAR(frame_store->positions[1]->z, 0.2, 1e-6);
  EXPECT_EQ(rt().RES_ZTRANS->read(), 0.0) << "no stray calibration value";
  EXPECT_EQ(location()->location_info->GetLabel(), L"Location has been manually defined");
  close_data();
}

TEST(ImageLocationDialog, ResetToOriginalValuesGivesTheFileLocationsAndTheCalibrationBack) {
  ASSERT_FALSE(nifti_stack().empty()) << "nibabel could not write the stack";
  close_data();
  ASSERT_TRUE(main_frame->open_image_data(wxString::FromUTF8(nifti_stack())));
  ASSERT_EQ(rt().RES_BUF_FRAMES->read(), 5);
  location_dlg& d = *location();
  answer_yes yes;
  d.questions = &yes;
  ASSERT_TRUE(d.manual->IsShown()) << "the stack's locations came from its file";
  EXPECT_EQ(d.manual->GetLabel(), L"Change location and size");
  // A probe calibration that manual locations put aside.
  const double probe[6] = {0.1, -0.2, 0.25, 10.0, 0.0, -5.0};
  kept_values keep({rt().RES_XTRANS, rt().RES_YTRANS, rt().RES_ZTRANS, rt().RES_AZIMUTH, rt().RES_ELEVATION,
                    rt().RES_ROLL, rt().RES_ZSCALE});
  for (int k = 0; k < 6; ++k) calibration_values()[k]->write_no_changeprocs(probe[k]);
  base_res_t::make_pending_writes_happen();
  const std::vector<position_t> from_file = frame_positions();
  ASSERT_EQ(from_file.size(), 5u);
  // The file places the frames 2 mm apart.
  EXPECT_NEAR(from_file[4].z - from_file[0].z, 0.8, 1e-5);

  send_command(d.manual, wxEVT_BUTTON);
  EXPECT_EQ(yes.asked, 1);
  ASSERT_TRUE(rt().RES_POS_MANUAL->read());
  EXPECT_EQ(d.manual->GetLabel(), L"Reset to original values");
  enter(d.spacing, L"3");
  for (int k = 0; k < 5; ++k) EXPECT_NEAR(frame_store->positions[size_t(k)]->z, 0.3 * k, 1e-6) << k;
  for (int k = 0; k < 6; ++k) EXPECT_EQ(calibration_values()[k]->read(), 0.0) << k;

  send_command(d.manual, wxEVT_BUTTON);
  EXPECT_EQ(yes.asked, 1) << "the reset asks nothing";
  EXPECT_FALSE(rt().RES_POS_MANUAL->read());
  EXPECT_EQ(d.manual->GetLabel(), L"Change location and size");
  const std::vector<position_t> back = frame_positions();
  ASSERT_EQ(back.size(), from_file.size());
  for (size_t k = 0; k < back.size(); ++k) {
    EXPECT_EQ(back[k].x, from_file[k].x) << k;
    EXPECT_EQ(back[k].y, from_file[k].y) << k;
    EXPECT_EQ(back[k].z, from_file[k].z) << k;
  }
  for (int k = 0; k < 6; ++k) EXPECT_DOUBLE_EQ(calibration_values()[k]->read(), probe[k]) << k;
  d.questions = nullptr;
  close_data();
}

TEST(ImageLocationDialog, TheResliceFollowsFramesPlacedByHand) {
  ASSERT_FALSE(nifti_stack().empty()) << "nibabel could not write the stack";
  close_data();
  ASSERT_TRUE(main_frame->open_image_data(wxString::FromUTF8(nifti_stack())));
  kept_values keep({rt().RES_ZSCALE});
  main_frame->visual_notebook->SetSelection(VISUAL_PAGE_RESLICE);
  pump_events(3);
  reslice_internals* builder = reslice_builder_of(0);
  ASSERT_NE(builder, nullptr);
  const reslice_info& plane = *builder->plane();
  const size_t size = size_t(plane.width) * size_t(plane.height);
  ASSERT_NE(builder->get_image(), nullptr);
  const std::vector<uint8_t> before(builder->get_image(), builder->get_image() + size);

  // Frames placed 6 mm apart in place of 2 mm: the reslice across them changes
  // at once, to what a builder made afresh on the same plane shows.
  rt().RES_POS_MANUAL->write(true);
  enter(location()->spacing, L"6");
  ASSERT_NEAR(frame_store->positions[4]->z, 2.4, 1e-6);
  ASSERT_NE(builder->get_image(), nullptr);
  const std::vector<uint8_t> after(builder->get_image(), builder->get_image() + size);
  EXPECT_NE(after, before);
  main_frame->visual_notebook->SetSelection(0);
  pump_events(3);
  main_frame->visual_notebook->SetSelection(VISUAL_PAGE_RESLICE);
  pump_events(3);
  reslice_internals* fresh = reslice_builder_of(0);
  ASSERT_NE(fresh, nullptr);
  ASSERT_EQ(size_t(fresh->plane()->width) * size_t(fresh->plane()->height), size);
  ASSERT_NE(fresh->get_image(), nullptr);
  EXPECT_EQ(std::vector<uint8_t>(fresh->get_image(), fresh->get_image() + size), after);
  main_frame->visual_notebook->SetSelection(0);
  pump_events(3);
  close_data();
}

}  // namespace gui_display_location
