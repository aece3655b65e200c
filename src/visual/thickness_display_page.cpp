/*
 * Keeps the Thickness page, the resources behind it and the colours of the mapped surfaces in
 * step. A command handler writes its resource and nothing else; update() then raises a redisplay
 * where one is needed, recolours the surfaces and refreshes the model. show_model() carries
 * resources and model to the controls and writes no resource, so the flow runs one way round. The
 * controls are built late, and until then the page works on its model and resources alone.
 */
#include "visual/thickness_display_page.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include <algorithm>

#include "data/objects.h"
#include "registry/resource_table.h"
#include "surfaces/surface_interp.h"
#include "thickness/thickness.h"
#include "visual/reslice_controls.h"
#include "visual/surface_recolour.h"
#include "visual/thickness_results.h"
#include "visual/visual_ids.h"

namespace {

struct slider_row {
  const wchar_t* label;
  int id;
  int low, high;
  bool starts_enabled;
};

// The place of a row is its key: sliders[i] is built from row i and shows resource i of
// slider_resources(), so a row added or moved must be matched there. Rows 1 to 3 must stay the
// ones with density units, because build_controls() keeps their labels for relabelling.
const slider_row kSliders[8] = {
    {L"Max thickness (0.1x mm):", ID_VIS_THICKNESS_SCALE_MM, 1, 500, true},
    {L"Density range (100x HU):", ID_VIS_THICKNESS_SCALE_HU, 1, 200, true},
    {L"Density offset (100x HU):", ID_VIS_THICKNESS_ZERO_HU, -100, 100, true},
    {L"Mass range (1000x HUmm):", ID_VIS_THICKNESS_SCALE_HUMM, 1, 100, true},
    {L"Smoothing:", ID_VIS_THICKNESS_SMOOTH, 0, 20, false},
    {L"Fill missing data (%):", ID_VIS_THICKNESS_FILL, 0, 100, false},
    {L"Reject angle above (deg):", ID_VIS_THICKNESS_REJECT_ANGLE, 5, 90, false},
    {L"Reject offset above (pixels):", ID_VIS_THICKNESS_REJECT_OFFSET, 1, 40, false},
};

bool changed(base_res_t* r) { return r->changed_in_flush(); }

bool has_thickness(const surface_interp* s) { return s && !s->thickness_data.cortical_thickness.empty(); }

}  // namespace

std::array<long_res_t*, 8> thickness_display_page::slider_resources() const {
  resource_table_t& t = *resource_table;
  return {t.RES_THICKNESS_SCALE_MM, t.RES_THICKNESS_SCALE_HU,      t.RES_THICKNESS_ZERO_HU,
          t.RES_THICKNESS_SCALE_HUMM, t.RES_THICKNESS_SMOOTH,      t.RES_THICKNESS_SMOOTH_FILL,
          t.RES_THICKNESS_OUTLIER_REJECT, t.RES_THICKNESS_DISTANCE_REJECT};
}

// Leaves the controls unbuilt, so update() can run before there are any. That is why it ends in
// show_model_if_built() and not in show_model().
thickness_display_page::thickness_display_page(wxNotebook* notebook) : visual_panel(notebook, L"Thickness") {
  resource_table_t& t = *resource_table;
  base_functor* proc = procs_.make(this, &thickness_display_page::update);
  procs_.watch(proc, {t.RES_DICOM_UNITS, t.RES_THICKNESS_DISP_MAP, t.RES_THICKNESS_DISP_COL,
                      t.RES_THICKNESS_SCALE_MM, t.RES_THICKNESS_SCALE_HU, t.RES_THICKNESS_ZERO_HU,
                      t.RES_THICKNESS_SCALE_HUMM, t.RES_THICKNESS_SMOOTH, t.RES_THICKNESS_SMOOTH_FILL,
                      t.RES_THICKNESS_OUTLIER_REJECT, t.RES_THICKNESS_DISTANCE_REJECT, t.RES_THICKNESS_DISP_DATA,
                      t.RES_THICKNESS_DISP_FUNC, t.RES_THICKNESS_DISP_STEP, t.RES_DICOM_REDRAW,
                      t.RES_REDISPLAY_THICKNESS, t.RES_BUF_FRAMES});
  // The averages shown belong to the current surface, which a rebuild, a
  // load or a new choice replaces.
  procs_.watch(proc, t.RES_THICKNESS_SURF);
  // RES_THICKNESS_SURF can come to name any of these slots, so all are watched and update() picks
  // out the current one.
  for (int k = 0; k < NUM_USER_OBJECTS; ++k) procs_.watch(proc, t.RES_SURFACE[k]);

  defer_build();
}

void thickness_display_page::build_controls() {
  auto* box = new wxStaticBoxSizer(wxVERTICAL, this, L"Surface colour");
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxStaticText(this, wxID_ANY, L"Display: "), 0, wxALIGN_CENTER_VERTICAL);
  display = new wxChoice(this, ID_VIS_THICKNESS_DISPLAY, wxDefaultPosition, wxSize(dialog_width(this, 78), -1));
  row->Add(display, 0);
  box->Add(row, 0, wxALL, 5);
  row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxStaticText(this, wxID_ANY, L"Use: "), 0, wxALIGN_CENTER_VERTICAL);
  colour = new wxChoice(this, ID_VIS_THICKNESS_COLOUR, wxDefaultPosition, wxSize(dialog_width(this, 90), -1));
  for (const wchar_t* name : kThicknessColourMaps) colour->Append(name);
  row->Add(colour, 0);
  box->Add(row, 0, wxALL, 5);

  for (int i = 0; i < 8; ++i) {
    const slider_row& s = kSliders[i];
    auto* label = new wxStaticText(this, wxID_ANY, s.label);
    if (i >= 1 && i <= 3) unit_labels[i - 1] = label;
    box->Add(label, 0, wxALL, 5);
    sliders[i] = new wxSlider(this, s.id, s.low, s.low, s.high, wxDefaultPosition,
                              wxSize(dialog_width(this, 100), -1), wxSL_HORIZONTAL | wxSL_LABELS);
    sliders[i]->SetPageSize(1);
    box->Add(sliders[i], 0, wxALL, 5);
  }
  sizer_->Add(box, 0, wxALL, 5);

  for (int i = 0; i < 8; ++i) {
    results[i] = new wxStaticText(this, wxID_ANY, wxEmptyString);
    sizer_->Add(results[i], 0, wxALL, 5);
  }

  auto* line_box = new wxStaticBoxSizer(wxVERTICAL, this, L"Line display");
  show_data = new wxCheckBox(this, ID_VIS_THICKNESS_SHOW_DATA, L"original data");
  show_blurred_model = new wxCheckBox(this, ID_VIS_THICKNESS_SHOW_MODEL, L"optimised blurred model");
  show_deconvolved = new wxCheckBox(this, ID_VIS_THICKNESS_SHOW_DECONVOLVED, L"deconvolved model");
  for (wxCheckBox* c : {show_data, show_blurred_model, show_deconvolved}) line_box->Add(c, 0, wxALL, 5);
  sizer_->Add(line_box, 0, wxALL, 5);
  // Has to follow the making of the last control, since it dereferences them all.
  show_model();
  fit_contents();
}

// The flag lives in the model, so a call made before the controls exist is not lost: the first
// show_model() applies it.
void thickness_display_page::enable_filters(bool enable) {
  model_.filters_enabled = enable;
  show_model_if_built();
}

void thickness_display_page::update() {
  resource_table_t& t = *resource_table;
  const bool redisplayed = changed(t.RES_REDISPLAY_THICKNESS);
  // Both conditions are needed: a redisplay raised elsewhere must go through the full run below,
  // and just the answer to this page's own raise takes the short way. Settings that still count as
  // changed are then not recoloured a second time.
  if (raised_ && redisplayed) {
    // The run our own raise asked for: the rest was done by the run before.
    raised_ = false;
    model_.read_results();
    show_model_if_built();
    return;
  }
  // A run without a redisplay drops a flag left standing, so that a later redisplay from elsewhere
  // is not taken for this page's own.
  raised_ = false;
  const bool drawing = changed(t.RES_THICKNESS_DISP_DATA) || changed(t.RES_THICKNESS_DISP_FUNC) ||
                       changed(t.RES_THICKNESS_DISP_STEP) || changed(t.RES_DICOM_REDRAW);
  const bool scale = changed(t.RES_THICKNESS_DISP_MAP) || changed(t.RES_THICKNESS_SCALE_MM) ||
                     changed(t.RES_THICKNESS_SCALE_HU) || changed(t.RES_THICKNESS_ZERO_HU) ||
                     changed(t.RES_THICKNESS_SCALE_HUMM) || changed(t.RES_THICKNESS_DISP_COL);
  // Raised once per flush: a raise already made in this flush serves.
  if ((drawing || scale) && !redisplayed) {
    raised_ = true;
    t.RES_REDISPLAY_THICKNESS->write();
  }
  if ((changed(t.RES_BUF_FRAMES) || changed(t.RES_DICOM_UNITS)) && t.RES_BUF_FRAMES->read() > 0)
    model_.relabel(t.RES_DICOM_UNITS->read());
  // Wider than scale above: smoothing, fill and the two rejection limits count as well. Moving the
  // Smoothing slider alone thus recolours the surfaces but raises no redisplay here.
  bool settings = changed(t.RES_THICKNESS_DISP_MAP) || changed(t.RES_THICKNESS_DISP_COL);
  for (long_res_t* res : slider_resources()) settings = settings || changed(res);
  if (settings) recolour_surfaces();
  // The value may lie outside the slots, so its range is tested below before it serves as an
  // index.
  const long current = t.RES_THICKNESS_SURF->read();
  const bool new_surface =
      changed(t.RES_THICKNESS_SURF) || (current >= 0 && current < NUM_USER_OBJECTS && changed(t.RES_SURFACE[current]));
  if (changed(t.RES_REDISPLAY_THICKNESS) || changed(t.RES_DICOM_UNITS) || new_surface) model_.read_results();
  show_model_if_built();
}

// Sets a control only where it differs from its value, which spares needless redraws. wxWidgets
// sends no command event for these setters, so showing a value does not write it back. An early
// return between Freeze() and Thaw() would leave the page frozen.
void thickness_display_page::show_model() {
  resource_table_t& t = *resource_table;
  Freeze();
  for (int i = 0; i < 3; ++i)
    if (unit_labels[i]->GetLabel() != model_.unit_labels[i]) unit_labels[i]->SetLabel(model_.unit_labels[i]);
  bool same = display->GetCount() == model_.display_names.size();
  for (unsigned k = 0; same && k < display->GetCount(); ++k) same = display->GetString(k) == model_.display_names[k];
  if (!same) {
    // Clearing the list also drops its selection, so the select() calls must come after this.
    display->Clear();
    for (const wxString& name : model_.display_names) display->Append(name);
  }
  auto select = [](wxChoice* choice, long value) {
    if (choice->GetSelection() != static_cast<int>(value)) choice->SetSelection(static_cast<int>(value));
  };
  select(display, t.RES_THICKNESS_DISP_MAP->read());
  select(colour, t.RES_THICKNESS_DISP_COL->read());
  const std::array<long_res_t*, 8> values = slider_resources();
  for (int i = 0; i < 8; ++i) {
    const int value = static_cast<int>(values[i]->read());
    if (sliders[i]->GetValue() != value) sliders[i]->SetValue(value);
    const bool usable = kSliders[i].starts_enabled || model_.filters_enabled;
    if (sliders[i]->IsEnabled() != usable) sliders[i]->Enable(usable);
  }
  // A new summary (a map, a load, another surface or line) is what the user
  // waits for: on a short screen it would lie below the page's bottom. The
  // first filling of a page just built leaves the page at its top.
  const bool new_results = !results[0]->GetLabel().empty() && results[0]->GetLabel() != model_.results[0];
  for (int i = 0; i < 8; ++i)
    if (results[i]->GetLabel() != model_.results[i]) results[i]->SetLabel(model_.results[i]);
  const std::pair<wxCheckBox*, bool_res_t*> checks[] = {{show_data, t.RES_THICKNESS_DISP_DATA},
                                                        {show_blurred_model, t.RES_THICKNESS_DISP_FUNC},
                                                        {show_deconvolved, t.RES_THICKNESS_DISP_STEP}};
  for (const auto& [box, res] : checks)
    if (box->GetValue() != res->read()) box->SetValue(res->read());
  Thaw();
  fit_contents();
  if (new_results) scroll_results_into_view();
  Refresh();
}

// Works in unscrolled pixels, then in scroll units. With top 700, bottom 905, a client height of
// 400 and units of 10, want is 505; 50 units would show down to 900, so one more is added and the
// view starts at 510. With a height of 150 the texts cannot all fit, want is 700 and the first
// line stays at the top.
void thickness_display_page::scroll_results_into_view() {
  int unit_x = 0, unit = 0;
  GetScrollPixelsPerUnit(&unit_x, &unit);
  const int client = GetClientSize().y;
  // A zero unit would be a division by zero below.
  if (unit <= 0 || client <= 0) return;
  // In the page's unscrolled coordinates, with the texts' borders.
  const int top = CalcUnscrolledPosition(results.front()->GetPosition()).y - 5;
  const int bottom = CalcUnscrolledPosition(results.back()->GetRect().GetBottomLeft()).y + 5;
  const int view = CalcUnscrolledPosition(wxPoint(0, 0)).y;
  if (top >= view && bottom <= view + client) return;
  // The lowest view that shows the last line, yet no lower than the first.
  const int want = std::max(0, std::min(top, bottom - client));
  int units = want / unit;
  if (units * unit + client < bottom && (units + 1) * unit <= top) ++units;
  Scroll(-1, units);
}

// Has each mapped surface it visits select the chosen quantity, then writes it back quietly; one
// plain write at the end sets off the procedures. With maps on objects 0, 2 and 5 there are three
// quiet writes, then a plain one of object 5. Without a map, last stays -1 and nothing is written.
void thickness_display_page::recolour_surfaces() {
  resource_table_t& t = *resource_table;
  const int32_t count = std::min<int32_t>(t.CURRENT_MAX_OBJECTS->read(), 200);
  const int kind = static_cast<int>(t.RES_THICKNESS_DISP_MAP->read());
  int32_t last = -1;
  for (int32_t k = 0; k < count; ++k) {
    surface_interp* s = t.RES_SURFACE[k]->read();
    if (!has_thickness(s)) continue;
    s->select_display_data(kind, nullptr, nullptr, nullptr);
    // The views redraw it; the pages that crop to it know it is the same surface.
    mark_surface_recoloured(k);
    // The mark is set ahead of the write, so that it stands by the time a page asks about the
    // change.
    t.RES_SURFACE[k]->write_no_changeprocs(s);
    last = k;
  }
  if (last >= 0) t.RES_SURFACE[last]->write(t.RES_SURFACE[last]->read());
}

// ---- commands: each writes its resource; the change procedure does the rest.

void thickness_display_page::OnVisThicknessDisplay(wxCommandEvent& event) {
  // The index itself is stored and later handed to select_display_data() as the kind of data, so
  // the order of the names in the choice has meaning.
  resource_table->RES_THICKNESS_DISP_MAP->write(event.GetSelection());
}
void thickness_display_page::OnVisThicknessColour(wxCommandEvent& event) {
  resource_table->RES_THICKNESS_DISP_COL->write(event.GetSelection());
}
// Stores the raw slider position in the steps of its caption: 25 stands for 2.5 mm.
void thickness_display_page::OnVisThicknessScaleMM(wxScrollEvent& event) {
  resource_table->RES_THICKNESS_SCALE_MM->write(event.GetPosition());
}
void thickness_display_page::OnVisThicknessScaleHU(wxScrollEvent& event) {
  resource_table->RES_THICKNESS_SCALE_HU->write(event.GetPosition());
}
void thickness_display_page::OnVisThicknessZeroHU(wxScrollEvent& event) {
  resource_table->RES_THICKNESS_ZERO_HU->write(event.GetPosition());
}
void thickness_display_page::OnVisThicknessScaleHUMM(wxScrollEvent& event) {
  resource_table->RES_THICKNESS_SCALE_HUMM->write(event.GetPosition());
}
void thickness_display_page::OnVisThicknessSmooth(wxScrollEvent& event) {
  resource_table->RES_THICKNESS_SMOOTH->write(event.GetPosition());
}
void thickness_display_page::OnVisThicknessFill(wxScrollEvent& event) {
  resource_table->RES_THICKNESS_SMOOTH_FILL->write(event.GetPosition());
}
void thickness_display_page::OnVisThicknessRejectAngle(wxScrollEvent& event) {
  resource_table->RES_THICKNESS_OUTLIER_REJECT->write(event.GetPosition());
}
void thickness_display_page::OnVisThicknessRejectOffset(wxScrollEvent& event) {
  resource_table->RES_THICKNESS_DISTANCE_REJECT->write(event.GetPosition());
}
// This switch and the next two count as drawing in update(): they lead to a redisplay but recolour
// no surface.
void thickness_display_page::OnVisThicknessShowData(wxCommandEvent& event) {
  resource_table->RES_THICKNESS_DISP_DATA->write(event.IsChecked());
}
void thickness_display_page::OnVisThicknessShowModel(wxCommandEvent& event) {
  resource_table->RES_THICKNESS_DISP_FUNC->write(event.IsChecked());
}
void thickness_display_page::OnVisThicknessShowDeconvolved(wxCommandEvent& event) {
  resource_table->RES_THICKNESS_DISP_STEP->write(event.IsChecked());
}
