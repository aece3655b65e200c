/*
 * Lets the user edit the conversion from raw to calibrated values, the display window and the
 * smoothing. The controls show model_, which the dialog only refers to, and show_model copies all
 * of it into them. Handlers write resources with write_no_changeprocs and then call
 * make_pending_writes_happen once, so that writes belonging together are carried out together. The
 * multiplier and offset are checked first against what the window sliders can hold, and a refused
 * entry is replaced by the stored value.
 */
#include "settings/image_display_dlg.h"

#include <algorithm>
#include <cmath>

#include <wx/button.h>
#include <wx/log.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "registry/resource_table.h"
#include "views/button_labels.h"

namespace {

enum display_control_id : int {
  ID_DICOM_WIN_CENTRE = 7450,
  ID_DICOM_WIN_WIDTH = 7451,
  ID_DICOM_UNITS = 7452,
  ID_DICOM_HUM = 7453,
  ID_DICOM_HUB = 7454,
  ID_DICOM_FILTER = 7455,
  ID_DICOM_FILTER_Z = 7456,
  ID_DICOM_CALIBRATE = 7457,
};

// Whether raw values 0..65535 through the multiplier and offset stay where
// the window sliders reach. The sliders hold whole units, and the refusals
// below give the ends to ten digits, which may pass an end by a fraction of
// a unit: up to half a unit past an end passes, so that the end a refusal
// names is taken.
bool within_sliders(double hum, double hub) {
  // The conversion is linear, so checking its two ends covers all raw values between them: raw 0
  // gives hub and raw kRawTop gives top. With a multiplier of 1 and an offset of -1000 the ends
  // are -1000 and kRawTop - 1000.
  const double top = hum * kRawTop + hub, most = kCalibratedMost + 0.5;
  return std::fabs(hub) <= most && std::fabs(top) <= most;
}

wxString number_text(double v) { return wxString::Format(L"%.10g", v); }
wxString most_text() { return wxString::FromCDouble(kCalibratedMost, 0); }

}  // namespace

// The controls are created first because show_model uses every one of them without a null check.
// Fitting the button labels and the window comes last, when the texts that decide the sizes are in
// place.
image_display_dlg::image_display_dlg(wxWindow* parent, settings_host& host, image_display_model& model)
    : settings_dialog(parent, host, L"Image display configuration:", false, wxVERTICAL), model_(model) {
  wxSizer* top = GetSizer();
  auto text = [this](wxSizer* line, const wxString& label) {
    auto* s = new wxStaticText(this, wxID_ANY, label);
    add(line, s, wxALIGN_CENTER_VERTICAL);
    return s;
  };
  auto field = [this](wxSizer* line, int id, const wxString& value) {
    auto* f = new wxTextCtrl(this, id, value, wxDefaultPosition, dialog_units(30), wxTE_PROCESS_ENTER);
    add(line, f, wxALIGN_CENTER_VERTICAL);
    host_.send_enter_on_focus_loss(f);
    return f;
  };
  auto slider = [this](wxSizer* box, int id, const slider_state& state, int page) {
    auto* s = new wxSlider(this, id, state.value, state.low, state.high, wxDefaultPosition, dialog_units(100),
                           wxSL_HORIZONTAL | wxSL_LABELS | wxSL_MIN_MAX_LABELS | wxSL_VALUE_LABEL);
    s->SetPageSize(page);
    add(box, s, wxALIGN_CENTER_HORIZONTAL);
    return s;
  };

  auto* convert = new wxStaticBoxSizer(wxVERTICAL, this, L"Convert image data");
  top->Add(convert, 0, wxALL, 5);
  auto* line = new wxBoxSizer(wxHORIZONTAL);
  convert->Add(line, 0, 0, 0);
  text(line, L"from Raw to");
  units = field(line, ID_DICOM_UNITS, model_.units);
  text(line, L":");
  line = new wxBoxSizer(wxHORIZONTAL);
  convert->Add(line, 0, 0, 0);
  text(line, L" =");
  hum = field(line, ID_DICOM_HUM, model_.hum);
  text(line, L" x Raw + ");
  hub = field(line, ID_DICOM_HUB, model_.hub);
  range_label = text(convert, model_.range_label);
  text(convert, L" Window centre (mid-grey):");
  centre = slider(convert, ID_DICOM_WIN_CENTRE, model_.centre, 100);
  text(convert, L" Window width (range):");
  width = slider(convert, ID_DICOM_WIN_WIDTH, model_.width, 100);
  text(convert, L"from HU to BMD (mg/cm^3):");
  equation = text(convert, model_.equation);
  calibrate = new wxButton(this, ID_DICOM_CALIBRATE, L"Calibrate for BMD", wxDefaultPosition, dialog_units(80));
  add(convert, calibrate, wxALIGN_CENTER_HORIZONTAL);
  phantom = text(convert, model_.phantom);
  // SetFlag replaces the flags that the text helper gave this item, which is how the phantom's
  // name gets centred under the button.
  convert->GetItem(phantom)->SetFlag(wxALL | wxALIGN_CENTER_HORIZONTAL);

  auto* smooth = new wxStaticBoxSizer(wxVERTICAL, this, L"Smooth image data");
  top->Add(smooth, 0, wxALL, 5);
  text(smooth, L"within each image (xy):");
  filter = slider(smooth, ID_DICOM_FILTER, model_.filter, 1);
  text(smooth, L"across images (z):");
  filter_z = slider(smooth, ID_DICOM_FILTER_Z, model_.filter_z, 1);
  show_model();
  keep_button_labels_whole(this);
  top->Fit(this);
}

namespace {

// The range is set before the value, because a slider cannot take a value outside its present
// range: going from 0..255 to -1000..3000, a value of 2000 would be lost if it came first. An
// unchanged range is not set again.
void show_slider_state(wxSlider* slider, const slider_state& state) {
  if (slider->GetMin() != state.low || slider->GetMax() != state.high) slider->SetRange(state.low, state.high);
  settings_dialog::show_value(slider, state.value);
}

}  // namespace

void image_display_dlg::show_model() {
  const image_display_model& m = model_;
  show_value(units, m.units);
  show_value(hum, m.hum);
  show_value(hub, m.hub);
  range_label->SetLabel(m.range_label);
  equation->SetLabel(m.equation);
  phantom->SetLabel(m.phantom);
  show_slider_state(centre, m.centre);
  show_slider_state(width, m.width);
  show_slider_state(filter, m.filter);
  show_slider_state(filter_z, m.filter_z);
  units->Enable(m.enabled.units);
  hum->Enable(m.enabled.conversion);
  hub->Enable(m.enabled.conversion);
  for (wxSlider* s : {centre, width, filter, filter_z}) s->Enable(m.enabled.sliders);
  calibrate->Enable(m.enabled.calibrate);
  // The labels may have changed length, so the sizers have to place them anew.
  Layout();
}

// --- handlers

void image_display_dlg::OnDICOMUnits(wxCommandEvent& event) {
  // The units are free text and are stored as typed, without any check.
  rt().RES_DICOM_UNITS->write_no_changeprocs(event.GetString());
  base_res_t::make_pending_writes_happen();
}

void image_display_dlg::OnDICOMHum(wxCommandEvent& event) {
  resource_table_t& t = rt();
  // Holds the stored multiplier until the last branch below accepts the typed one, so that after
  // the checks it is the right number to show in either case.
  double value = t.RES_DICOM_HUM->read();
  double typed = 0;
  // ToCDouble expects a decimal point whatever the locale. Infinity and not-a-number can parse as
  // numbers, so they are turned away separately. The limit named in the last warning solves
  // multiplier x kRawTop + offset = kCalibratedMost for the multiplier.
  if (!event.GetString().ToCDouble(&typed) || !std::isfinite(typed))
    wxLogWarning(L"Raw data multiplier in conversion to %s not a number", t.RES_DICOM_UNITS->read());
  else if (typed <= 0)
    wxLogWarning(L"Raw data multiplier in conversion to %s must be greater than zero", t.RES_DICOM_UNITS->read());
  else if (!within_sliders(typed, t.RES_DICOM_HUB->read()))
    wxLogWarning(L"A raw data multiplier of %s would take raw values up to %s %s, beyond the %s that the window "
                 L"sliders hold: with an offset of %s it must be greater than 0 and at most %s. The multiplier "
                 L"stays %s.",
                 number_text(typed), number_text(typed * kRawTop + t.RES_DICOM_HUB->read()),
                 t.RES_DICOM_UNITS->read(), most_text(), number_text(t.RES_DICOM_HUB->read()),
                 number_text((kCalibratedMost - t.RES_DICOM_HUB->read()) / kRawTop), conversion_field_text(value, 3));
  else
    t.RES_DICOM_HUM->write_no_changeprocs(value = typed);
  // The model is set here as well because its update rewrites this text only when the multiplier
  // or offset changed; after a refusal neither did, and the refused text would stay in the field.
  model_.hum = conversion_field_text(value, 3);
  show_model();
  t.RES_DICOM_REDRAW->write_no_changeprocs();
  base_res_t::make_pending_writes_happen();
}

void image_display_dlg::OnDICOMHub(wxCommandEvent& event) {
  resource_table_t& t = rt();
  // As with the multiplier, this stays the stored offset unless the typed one is accepted. Zero
  // and negative offsets are allowed, so there is no test of the sign.
  double value = t.RES_DICOM_HUB->read();
  double typed = 0;
  if (!event.GetString().ToCDouble(&typed) || !std::isfinite(typed)) {
    wxLogWarning(L"Raw data offset in conversion to %s not a number", t.RES_DICOM_UNITS->read());
  } else if (!within_sliders(t.RES_DICOM_HUM->read(), typed)) {
    // The multiplier is greater than zero when it came through OnDICOMHum, so the offset itself is
    // the low end and is limited by -kCalibratedMost. The high end limits it to kCalibratedMost -
    // multiplier x kRawTop.
    const double hum = t.RES_DICOM_HUM->read();
    wxLogWarning(L"A raw data offset of %s would take raw values to %s to %s %s, beyond the -%s to %s that the "
                 L"window sliders hold: with a multiplier of %s it must be within %s to %s. The offset stays %s.",
                 number_text(typed), number_text(typed), number_text(hum * kRawTop + typed), t.RES_DICOM_UNITS->read(),
                 most_text(), most_text(), conversion_field_text(hum, 3),
                 L"-" + most_text(), number_text(kCalibratedMost - hum * kRawTop),
                 conversion_field_text(value, 0));
  } else {
    // This looks at the old offset, so it has to come before the assignment below. It only warns:
    // the new offset is written all the same.
    if (value == -32768.0)
      wxLogWarning(L"Raw data offset in conversion to %s is currently -32768.0.\nThis is required for internal "
                   L"conversion between signed and unsigned integers.\nPlease be careful what you change this "
                   L"value to.",
                   t.RES_DICOM_UNITS->read());
    t.RES_DICOM_HUB->write_no_changeprocs(value = typed);
  }
  model_.hub = conversion_field_text(value, 0);
  show_model();
  t.RES_DICOM_REDRAW->write_no_changeprocs();
  base_res_t::make_pending_writes_happen();
}

namespace {

// Scroll events that repeat the stored value end here and cause no redraw. The comparison is with
// the resource and not with the slider: a stored centre of 40.5 is shown at 40, and an event at 40
// then writes 40.
template <class Res, class V>
void write_and_redraw(Res* res, V value) {
  if (value == res->read()) return;
  res->write_no_changeprocs(value);
  rt().RES_DICOM_REDRAW->write_no_changeprocs();
  base_res_t::make_pending_writes_happen();
}

}  // namespace

void image_display_dlg::OnDICOMWinCentre(wxScrollEvent& event) {
  write_and_redraw(rt().RES_DICOM_WIN_CENTRE, double(event.GetPosition()));
}
void image_display_dlg::OnDICOMWinWidth(wxScrollEvent& event) {
  // The slider starts at 1: a width of 0 or less never reaches the windowing.
  write_and_redraw(rt().RES_DICOM_WIN_WIDTH, double(std::max(1, event.GetPosition())));
}
void image_display_dlg::OnDICOMFilter(wxScrollEvent& event) {
  write_and_redraw(rt().RES_DICOM_FILTER, int32_t(event.GetPosition()));
}
void image_display_dlg::OnDICOMFilterZ(wxScrollEvent& event) {
  write_and_redraw(rt().RES_DICOM_FILTER_Z, int32_t(event.GetPosition()));
}

void image_display_dlg::OnCalibrate(wxCommandEvent&) { calibrate_bone_density(); }
