/*
 * Places the loaded frames and sets their physical size by hand, and keeps the manual span and the
 * frame spacing in agreement. Accepted input goes into the settings of the shared resource table;
 * the handlers for the axes, the span, the turn and the frame spacing then call
 * set_manual_positions, which works out each frame's place from those settings. The way back to
 * the controls is through the model: show_model copies it, and handlers also call it to undo text
 * they refuse. The fields and size sliders speak millimetres while the scale settings hold
 * centimetres, hence the factors of 10.
 */
#include "settings/location_dlg.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "data/convert.h"
#include "medical/dicom_utility.h"
#include "registry/resource_table.h"
#include "settings/manual_positions.h"
#include "views/text_field_width.h"

namespace {

enum location_control_id : int {
  ID_POS_MANUAL_TRAN = 6160,
  ID_POS_MANUAL_SPAN = 6161,
  ID_POS_MANUAL_ROT = 6162,
  ID_POS_MANUAL_ANGLE = 6163,
  ID_POS_MANUAL_RADIUS = 6164,
  ID_IMAGE_WIDTH = 6165,
  ID_IMAGE_HEIGHT = 6166,
  ID_PIXEL_SIZE = 6167,
  ID_FRAME_SPACING = 6168,
  ID_POS_MANUAL = 6169,
};

// Used only while no location_questions object is set; otherwise that object does the asking.
const wchar_t* const kOverrideQuestion =
    L"This data set includes locations which were originally derived\nfrom the (non-Norvelith) data file. "
    L"Over-riding these will allow\nyou to manually adjust the locations in the Norvelith file without\naffecting "
    L"the original data file.\n\nDo you still want to over-ride these locations?";

// A number typed in a field; false for empty or other text.
bool typed_number(const wxString& text, double& v) { return !text.empty() && text.ToCDouble(&v) && std::isfinite(v); }

// Six significant digits: a limit of 1000 / 600 reads "1.66667", a little more than the limit
// itself, which is why beyond reads the text back.
wxString mm_text(double v) { return wxString::Format(L"%g", v); }

// Whether |v| lies beyond `most`, give or take the rounding of a division and
// that of the refusals below, which name `most` to six digits: the most a
// refusal names is taken.
bool beyond(double v, double most) {
  // With 600 pixels the limit 1.6666... is named as 1.66667, so the named figure is the larger and
  // typing it passes. With 300 pixels 3.3333... is named as 3.33333, and the exact limit is the
  // larger. Text that cannot be read back leaves the exact limit in force.
  double named = most;
  if (!mm_text(most).ToCDouble(&named)) named = most;
  return std::fabs(v) > std::max(most, named) * (1 + 1e-12);
}

bool frames_loaded() { return rt().RES_BUF_FRAMES->read() > 0; }

// The probe calibration: the image's offset from its position record.
std::array<double_res_t*, 6> calibration(resource_table_t& t) {
  // The order matters: kept_calibration is filled and put back by index into this list, and has
  // room for exactly these six.
  return {t.RES_XTRANS, t.RES_YTRANS, t.RES_ZTRANS, t.RES_AZIMUTH, t.RES_ELEVATION, t.RES_ROLL};
}

}  // namespace

location_rules::location_rules() {
  resource_table_t& t = rt();
  // These are the settings whose changes update tests. The axes and the manual flag are only read
  // there, so changing one of them alone does not run the rule.
  procs_.watch(procs_.make(this, &location_rules::update),
               {t.RES_POS_MANUAL_SPAN, t.RES_ZSCALE, t.RES_BUF_FRAMES});
}

// The manual settings follow a new span or an even stack: a span over the
// frames of a manual even stack gives the frame spacing, and a frame
// spacing makes the manual settings describe the even stack.
void location_rules::update() {
  resource_table_t& t = rt();
  auto changed = [](base_res_t* r) { return r->changed_in_flush(); };
  const int32_t n = t.RES_BUF_FRAMES->read();
  // The span gives a spacing only where none is set (RES_ZSCALE is 0), so a known spacing is not
  // overwritten here. 11 frames over 50 mm have 10 steps of 5 mm, stored as 0.5 cm. The test n > 1
  // comes before the division, which one frame would make a division by zero.
  if (changed(t.RES_POS_MANUAL_SPAN) || changed(t.RES_BUF_FRAMES)) {
    const double s = t.RES_POS_MANUAL_SPAN->read();
    if (t.RES_POS_MANUAL_TRAN->read() == 1 && t.RES_POS_MANUAL_ROT->read() == 0 && n > 1 &&
        t.RES_POS_MANUAL->read() && t.RES_ZSCALE->read() == 0 && s / (n - 1) != 0)
      t.RES_ZSCALE->write(s / (n - 1) / 10);
  }
  // The other direction: a spacing of 0.5 cm over 11 frames gives a span of 10 * 0.5 * 10 = 50 mm,
  // the same span the rule above starts from, so the two do not push each other to new values.
  if ((changed(t.RES_BUF_FRAMES) || changed(t.RES_ZSCALE)) && n > 1) {
    const double z = t.RES_ZSCALE->read();
    // A spacing of 0 means the frames are no even stack, and the manual settings are left as they
    // are.
    if (z != 0) {
      t.RES_POS_MANUAL_TRAN->write(1);
      t.RES_POS_MANUAL_SPAN->write((n - 1) * z * 10);
      t.RES_POS_MANUAL_ANGLE->write(0);
      t.RES_POS_MANUAL_RADIUS->write(0);
      t.RES_POS_MANUAL_ROT->write(0);
    }
  }
}

// The sliders, fields and labels get their values from the model as they are made; the choices get
// their selections, and the controls their enabling, only in show_model at the end, which needs
// every control to exist.
location_dlg::location_dlg(wxWindow* parent, settings_host& host, location_model& model)
    : settings_dialog(parent, host, L"Image location configuration:", false, wxHORIZONTAL), model_(model) {
  auto* column = new wxBoxSizer(wxVERTICAL);
  GetSizer()->Add(column, 0, 0, 0);
  auto slider = [this](wxSizer* line, int id, int32_t value, int low, int high, int w) {
    auto* s = new wxSlider(this, id, value, low, high, wxDefaultPosition, dialog_units(w),
                           wxSL_HORIZONTAL | wxSL_LABELS | wxSL_MIN_MAX_LABELS | wxSL_VALUE_LABEL);
    // A click beside the thumb or a page key then moves by a single unit, the finest step the
    // handlers can receive.
    s->SetPageSize(1);
    add(line, s);
    return s;
  };
  auto field = [this](wxSizer* box, int id, const wxString& value) {
    // wxTE_PROCESS_ENTER makes the Enter key raise a text event here instead of going to a default
    // button.
    auto* f = new wxTextCtrl(this, id, value, wxDefaultPosition, dialog_units(30), wxTE_PROCESS_ENTER);
    // 30 dialog units, or room for a signed value of hundreds of millimetres
    // in the field's format beside the theme's padding: 30 units cut the
    // last digit of "1.0000".
    f->SetMinSize(wxSize(text_field_width(f, location_field_text(-888.8888)), -1));
    add(box, f);
    host_.send_enter_on_focus_loss(f);
    return f;
  };

  manual = new wxButton(this, ID_POS_MANUAL, model_.manual_label);
  add(column, manual, wxALIGN_CENTER_HORIZONTAL);
  location_info = new wxStaticText(this, wxID_ANY, model_.location_info);
  add(column, location_info);

  auto* place = new wxStaticBoxSizer(wxVERTICAL, this, L"3D location");
  column->Add(place, 0, wxALL, 5);
  translate = new wxChoice(this, ID_POS_MANUAL_TRAN, wxDefaultPosition, dialog_units(60));
  // The index of an entry is the value stored in RES_POS_MANUAL_TRAN, so the order is fixed: 0
  // must stay "none", and 1 is the axis along which a plain translation counts as an even stack.
  for (const wchar_t* s : {L"none", L"elevational", L"lateral", L"axial"}) translate->Append(s);
  add(row(place, L"Translate along:"), translate);
  // The slider ranges here and below are the same bounds the model clamps its values to; change
  // both together.
  span = slider(row(place, L"By (mm):"), ID_POS_MANUAL_SPAN, model_.span, -1000, 1000, 100);
  rotate = new wxChoice(this, ID_POS_MANUAL_ROT, wxDefaultPosition, dialog_units(60));
  // Not the order of the list above: index 1 is lateral here but elevational there, so the two
  // lists cannot be shared.
  for (const wchar_t* s : {L"none", L"lateral", L"axial", L"elevational"}) rotate->Append(s);
  add(row(place, L"Rotate around:"), rotate);
  angle = slider(row(place, L"By (deg):"), ID_POS_MANUAL_ANGLE, model_.angle, -360, 360, 100);
  radius = slider(row(place, L"Offset (mm):"), ID_POS_MANUAL_RADIUS, model_.radius, -200, 200, 90);
  add(place, new wxStaticText(this, wxID_ANY, L"Or set frame spacing (mm):"));
  spacing = field(place, ID_FRAME_SPACING, model_.spacing);

  size_info = new wxStaticText(this, wxID_ANY, model_.size_info);
  add(column, size_info);
  auto* size = new wxStaticBoxSizer(wxVERTICAL, this, L"Image size");
  column->Add(size, 0, wxALL, 5);
  width = slider(row(size, L"Width (mm):"), ID_IMAGE_WIDTH, model_.width, 5, 1000, 90);
  height = slider(row(size, L"Height (mm):"), ID_IMAGE_HEIGHT, model_.height, 5, 1000, 90);
  add(size, new wxStaticText(this, wxID_ANY, L"Or set pixel size (mm):"));
  pixel_size = field(size, ID_PIXEL_SIZE, model_.pixel_size);

  // Done before show_model, whose comparison then finds the button as the model wants it and skips
  // its own layout; the one Fit below sizes the dialog.
  manual->Show(model_.manual_shown);
  show_model();
  GetSizer()->Fit(this);
}

// Runs one way only, from model to controls, and writes no setting. Handlers that change a model
// text must call it for the text to appear.
void location_dlg::show_model() {
  const location_model& m = model_;
  location_info->SetLabel(m.location_info);
  location_info->Enable(m.location_info_enabled);
  size_info->SetLabel(m.size_info);
  size_info->Enable(m.size_info_enabled);
  if (translate->GetSelection() != m.translate) translate->SetSelection(m.translate);
  if (rotate->GetSelection() != m.rotate) rotate->SetSelection(m.rotate);
  show_value(span, m.span);
  show_value(angle, m.angle);
  show_value(radius, m.radius);
  show_value(width, m.width);
  show_value(height, m.height);
  show_value(spacing, m.spacing);
  show_value(pixel_size, m.pixel_size);
  for (wxWindow* c : std::initializer_list<wxWindow*>{translate, rotate, width, height, spacing, pixel_size})
    c->Enable(m.allowed);
  // The span needs an axis to move along, and the angle and offset an axis to turn around, so
  // these three have flags narrower than allowed.
  span->Enable(m.span_enabled);
  angle->Enable(m.turn_enabled);
  radius->Enable(m.turn_enabled);
  // The reset button comes and goes with the data; the dialog fits it.
  if (manual->IsShown() != m.manual_shown || manual->GetLabel() != m.manual_label) {
    // Visibility and label are set before Layout and Fit, which measure the button as it then is.
    manual->Show(m.manual_shown);
    manual->SetLabel(m.manual_label);
    Layout();
    GetSizer()->Fit(this);
    Refresh();
  }
}

void location_dlg::set_manual_positions(double s) {
  resource_table_t& t = rt();
  // With no axis chosen there is nothing to place. If manual locations were on, both flags are
  // dropped and the frames count as having none; locations that are not manual are left alone.
  if (t.RES_POS_MANUAL_TRAN->read() == 0 && t.RES_POS_MANUAL_ROT->read() == 0) {
    if (t.RES_POS_MANUAL->read()) {
      t.RES_POS_MANUAL->write_no_changeprocs(false);
      t.RES_POS_REC->write_no_changeprocs(false);
      base_res_t::make_pending_writes_happen();
    }
    return;
  }
  const int32_t n = t.RES_BUF_FRAMES->read();
  // Without frames or a store the settings just written stay, but nothing is placed.
  if (n < 1 || !frame_store) return;
  // A single frame has no neighbour: it is placed by the offset alone.
  manual_sweep sweep;
  sweep.frames = n;
  sweep.translate_axis = t.RES_POS_MANUAL_TRAN->read();
  sweep.rotate_axis = t.RES_POS_MANUAL_ROT->read();
  // A typed spacing wins; 0 means the span decides. For 11 frames a spacing of 5 mm gives 5 / 10 =
  // 0.5 cm, and a span of 50 mm gives 50 / 10 / 10 = 0.5 cm as well. One frame with no typed
  // spacing gets 0, which avoids dividing by n - 1 = 0.
  sweep.step = s != 0 ? s / 10 : n > 1 ? t.RES_POS_MANUAL_SPAN->read() / 10 / (n - 1) : 0.0;
  // The whole angle is spread over the steps between frames: 90 degrees over 11 frames turn 9
  // degrees a step. The cast keeps the fraction when the steps do not divide it evenly.
  sweep.angle_step = n > 1 ? double(t.RES_POS_MANUAL_ANGLE->read()) / (n - 1) : 0.0;
  sweep.radius = t.RES_POS_MANUAL_RADIUS->read() / 10.0;
  // Pixels times centimetres per pixel, so in the same unit as the step and radius.
  sweep.image_width = t.RES_BUF_WIDTH->read() * t.RES_XSCALE->read();
  const std::vector<position_t> placed = manual_positions(sweep);
  for (int32_t i = 0; i < n; ++i) {
    // The store may hold fewer entries than there are frames; it grows by one empty entry as the
    // loop reaches each missing one.
    if (frame_store->positions.size() < size_t(i) + 1) frame_store->positions.emplace_back();
    // A position that exists is overwritten in place and stays the same object; only an empty
    // entry gets a new one.
    position_ref& p = frame_store->positions[size_t(i)];
    if (p)
      *p = placed[size_t(i)];
    else
      p = position_holder_t::create(placed[size_t(i)]);
  }

  // The probe calibration is kept for a restore of the file locations; the
  // frames' new places are announced by the positions event, not by a
  // changed calibration.
  // Kept at the first manual placement since the file locations, which
  // "Change location and size" has already switched to manual.
  if (!model_.calibration_kept) {
    // This has to come before the zeroing below. Every later placement finds zeros in these
    // settings, so keeping them again would lose the values that a restore needs.
    for (int k = 0; k < 6; ++k) model_.kept_calibration[k] = calibration(t)[k]->read();
    model_.calibration_kept = true;
  }
  for (double_res_t* r : calibration(t)) r->write_no_changeprocs(0.0);
  // Only a translation along axis 1 without rotation is an even stack with one spacing. Any other
  // sweep stores 0, which location_rules takes as no spacing.
  t.RES_ZSCALE->write_no_changeprocs(sweep.translate_axis == 1 && sweep.rotate_axis == 0 ? sweep.step : 0.0);
  t.RES_POS_REC->write_no_changeprocs(true);
  t.RES_POS_MANUAL->write_no_changeprocs(true);
  t.IM->write_no_changeprocs();
  base_res_t::make_pending_writes_happen();
}

// --- handlers

void location_dlg::OnPosManualTran(wxCommandEvent& event) {
  // The choice's index is itself the setting's value.
  rt().RES_POS_MANUAL_TRAN->write(event.GetInt());
  // 0 asks for the step to be taken from the span, as in the other handlers that have no typed
  // spacing.
  set_manual_positions(0);
}

void location_dlg::OnPosManualRot(wxCommandEvent& event) {
  rt().RES_POS_MANUAL_ROT->write(event.GetInt());
  set_manual_positions(0);
}

void location_dlg::OnPosManualSpan(wxScrollEvent& event) {
  resource_table_t& t = rt();
  t.RES_POS_MANUAL_SPAN->write(event.GetPosition());
  const int32_t n = t.RES_BUF_FRAMES->read();
  // Only this combination has a frame spacing to show: a span of 30 mm over 11 frames puts
  // "3.0000" in the field.
  if (t.RES_POS_MANUAL_TRAN->read() == 1 && t.RES_POS_MANUAL_ROT->read() == 0 && n > 1) {
    model_.spacing = location_field_text(t.RES_POS_MANUAL_SPAN->read() / (n - 1));
    show_model();
  }
  set_manual_positions(0);
}

void location_dlg::OnPosManualAngle(wxScrollEvent& event) {
  rt().RES_POS_MANUAL_ANGLE->write(event.GetPosition());
  set_manual_positions(0);
}

void location_dlg::OnPosManualRadius(wxScrollEvent& event) {
  rt().RES_POS_MANUAL_RADIUS->write(event.GetPosition());
  set_manual_positions(0);
}

void location_dlg::OnImageWidth(wxScrollEvent& event) {
  resource_table_t& t = rt();
  // Without an image width there is nothing to divide by.
  if (t.RES_BUF_WIDTH->read() <= 0) return;
  // Millimetres to centimetres, then per pixel: 40 mm over 400 pixels is 4 cm / 400 = 0.01. Only
  // the horizontal scale changes, so pixels need not stay square.
  t.RES_XSCALE->write_no_changeprocs(event.GetPosition() * 0.1 / t.RES_BUF_WIDTH->read());
  t.RES_POS_MANUAL->write_no_changeprocs(true);
  base_res_t::make_pending_writes_happen();
}

void location_dlg::OnImageHeight(wxScrollEvent& event) {
  resource_table_t& t = rt();
  if (t.RES_BUF_HEIGHT->read() <= 0) return;
  // The vertical scale alone; the pixel size field shows the horizontal one and does not follow
  // this slider.
  t.RES_YSCALE->write_no_changeprocs(event.GetPosition() * 0.1 / t.RES_BUF_HEIGHT->read());
  t.RES_POS_MANUAL->write_no_changeprocs(true);
  base_res_t::make_pending_writes_happen();
}

void location_dlg::OnPixelSize(wxCommandEvent& event) {
  resource_table_t& t = rt();
  double v = 0;
  // A blank field is no error: the size in use is put back without a warning.
  if (event.GetString().Strip(wxString::both).empty()) return show_model();
  if (!typed_number(event.GetString(), v)) {
    wxLogWarning(L"The pixel size \"%s\" is not a number: it stays %s mm.", event.GetString(),
                 mm_text(t.RES_XSCALE->read() * 10));
    show_model();
    return;
  }
  // The longer side decides: 400 x 300 pixels allow 1000 / 400 = 2.5 mm. Without an image this is
  // 0, and the upper limit is not applied.
  const double most = location_max_pixel_size(t.RES_BUF_WIDTH->read(), t.RES_BUF_HEIGHT->read());
  if (most > 0 && beyond(v, most)) {
    // The size sliders would stick at their end and show another size.
    wxLogWarning(L"A pixel size of %s mm would make the image larger than %d mm, the most the size sliders "
                 L"hold: at most %s mm for these %d x %d pixels. The pixel size stays %s mm.",
                 mm_text(std::fabs(v)), kLocationSideMaxMm, mm_text(most), t.RES_BUF_WIDTH->read(),
                 t.RES_BUF_HEIGHT->read(), mm_text(t.RES_XSCALE->read() * 10));
    show_model();
    return;
  }
  // This also catches a typed 0. The sign is ignored here, as it is dropped further down.
  if (std::fabs(v) < kLocationFieldMinMm) {
    // A pixel of no size would make every length on the frames 0.
    const wxString range = most > 0 ? wxString::Format(L"within %s to %s mm for these %d x %d pixels",
                                                       mm_text(kLocationFieldMinMm), mm_text(most),
                                                       t.RES_BUF_WIDTH->read(), t.RES_BUF_HEIGHT->read())
                                    : L"at least " + mm_text(kLocationFieldMinMm) + L" mm";
    wxLogWarning(L"A pixel size of %s mm is below %s mm, the last decimal the pixel size field holds: it must be "
                 L"%s. The pixel size stays %s mm.",
                 mm_text(std::fabs(v)), mm_text(kLocationFieldMinMm), range, mm_text(t.RES_XSCALE->read() * 10));
    model_.pixel_size = location_field_text(t.RES_XSCALE->read() * 10);
    show_model();
    return;
  }
  // A minus sign is dropped, not refused: "-0.2" is shown as "0.2000" and stored as 0.02 cm.
  if (v < 0) {
    model_.pixel_size = location_field_text(-v);
    show_model();
  }
  // One typed size sets both scales, which makes the pixels square again after the two sliders
  // were moved apart.
  t.RES_XSCALE->write_no_changeprocs(std::fabs(v) / 10);
  t.RES_YSCALE->write_no_changeprocs(std::fabs(v) / 10);
  t.RES_POS_MANUAL->write_no_changeprocs(true);
  base_res_t::make_pending_writes_happen();
}

void location_dlg::OnFrameSpacing(wxCommandEvent& event) {
  resource_table_t& t = rt();
  double v = 0;
  if (event.GetString().Strip(wxString::both).empty()) return show_model();
  const double most = location_max_spacing(t.RES_BUF_FRAMES->read());
  const bool number = typed_number(event.GetString(), v);
  // Unlike a pixel size, a spacing may be negative: the frames then run the other way along the
  // axis.
  if (!number || beyond(v, most) || std::fabs(v) < kLocationFieldMinMm) {
    const wxString stay = model_.spacing.empty() ? wxString(L"where they are") : L"spaced " + model_.spacing + L" mm";
    // Tested first because v is still 0 after text that is no number, and would otherwise be
    // reported as too small a spacing.
    if (!number)
      wxLogWarning(L"The frame spacing \"%s\" is not a number: the frames stay %s.", event.GetString(), stay);
    else if (std::fabs(v) < kLocationFieldMinMm)
      // Frames no distance apart would lie one on another.
      wxLogWarning(L"A frame spacing of %s mm is below %s mm, the last decimal the spacing field holds: it must be "
                   L"within %s to %s mm either way for %d frames. The frames stay %s.",
                   mm_text(v), mm_text(kLocationFieldMinMm), mm_text(kLocationFieldMinMm), mm_text(most),
                   t.RES_BUF_FRAMES->read(), stay);
    else
      wxLogWarning(L"A frame spacing of %s mm would make the sweep longer than %d mm, the most the \"By (mm)\" "
                   L"slider holds: at most %s mm for %d frames. The frames stay %s.",
                   mm_text(v), kLocationSpanMaxMm, mm_text(most), t.RES_BUF_FRAMES->read(), stay);
    show_model();
    return;
  }
  // All six settings are written before the one flush, so location_rules meets a set that already
  // agrees: 2 mm over 11 frames gives a span of 20 and a scale of 0.2, and its rule gives 10 * 0.2
  // * 10 = 20 again.
  t.RES_POS_MANUAL_TRAN->write_no_changeprocs(1);
  t.RES_POS_MANUAL_SPAN->write_no_changeprocs((t.RES_BUF_FRAMES->read() - 1) * v);
  t.RES_POS_MANUAL_ANGLE->write_no_changeprocs(0);
  t.RES_POS_MANUAL_RADIUS->write_no_changeprocs(0);
  t.RES_ZSCALE->write_no_changeprocs(v / 10);
  t.RES_POS_MANUAL_ROT->write_no_changeprocs(0);
  base_res_t::make_pending_writes_happen();
  // After the flush, since the axes are read back from the settings. Passing v takes the step
  // straight from the typed number.
  set_manual_positions(v);
}

void location_dlg::OnPosManual(wxCommandEvent&) {
  resource_table_t& t = rt();
  // The button acts only on frames that have locations, to override or to restore.
  if (!frames_loaded() || !t.RES_POS_REC->read()) return;
  if (t.RES_POS_MANUAL->read()) {
    // If the restore fails, the manual state and the kept calibration stay, so it can be tried
    // again.
    if (!dicom_utility::restore_file_locations()) return;
    // Nothing has been kept if the user overrode the locations but never placed a frame; the
    // calibration in use is then still the original.
    if (model_.calibration_kept)
      for (int k = 0; k < 6; ++k) calibration(t)[k]->write_no_changeprocs(model_.kept_calibration[k]);
    model_.calibration_kept = false;
    t.IM->write_no_changeprocs();
    check_for_image_stack();
    base_res_t::make_pending_writes_happen();
    return;
  }
  const bool yes = questions ? questions->override_file_locations(GetParent())
                             : wxMessageBox(kOverrideQuestion, L"Change location and size",
                                            wxYES_NO | wxNO_DEFAULT | wxICON_WARNING, GetParent()) == wxYES;
  // Yes only sets the flag; the frames keep their places until a placing control is used. The
  // message box has No as its default button.
  if (yes) t.RES_POS_MANUAL->write(true);
}
