/*
 * Runs a correction over all frames and holds the finished result in RES_CORRELATION until the
 * user accepts or rejects it. run_correction drives the replaceable correction_steps, shows the
 * movements and hands the run over to that resource; drop_correction is what empties it again.
 * Writes to the resource come back through update, which sets the buttons and labels from whether
 * a run is held. New frames, positions or masked data drop a held run, so one made for other data
 * cannot be accepted.
 */
#include "tasks/pressure_task_page.h"

#include <wx/button.h>
#include <wx/log.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "data/file_menu_ui.h"
#include "data/reslice_info.h"
#include "registry/hm_resource.h"
#include "registry/resource_table.h"
#include "segmentation/image_correlation.h"

namespace {

constexpr int kCorrectPositionsId = 7408, kCorrectPressureId = 7409, kAcceptId = 7410, kRejectId = 7411;
constexpr int kPressurePlane = 3;
constexpr int32_t kDataFileClasses = 3;  // header and body

const wchar_t kWarning[] =
    L"Correction of the data for probe pressure is\nbased on evidence of deformation in the data\nitself. It is "
    L"impossible to guarantee such\ncorrection will produce an ideal non-contact\nscan. Corrections should be "
    L"assessed using\nthe pressure visualisation below. Only accept\nthe correction if you are sure that it "
    L"matches\nthe pattern of contact pressure variation\nduring scanning.";

}  // namespace

std::unique_ptr<image_correlation> correction_steps::start(bool pressure) {
  return std::make_unique<image_correlation>(true, pressure);
}
bool correction_steps::correct_frame(image_correlation& run, int32_t k) { return run.correct_frame(k); }
bool correction_steps::finish(image_correlation& run, double& p, double& q) { return run.finish_correction(p, q); }
bool correction_steps::apply(image_correlation& run) { return run.apply_correction(); }
bool correction_steps::ask_ok_cancel(const wxString& caption, const wxString& text) {
  return current_file_menu_ui().ask_ok_cancel(caption, text);
}

// The resource is emptied before the commit, so that a procedure called by the commit finds null
// and not a deleted run. With nothing held there is no write and no commit, which lets callers use
// it without checking first.
void drop_correction() {
  resource_table_t& t = rt();
  image_correlation* run = t.RES_CORRELATION->read();
  if (!run) return;
  t.RES_CORRELATION->write(nullptr);
  delete run;
  base_res_t::make_pending_writes_happen();
}

pressure_task_page::pressure_task_page(wxNotebook* notebook, task_page_host& host)
    : task_page(notebook, L"Pressure", host), steps_(std::make_unique<correction_steps>()) {
  SetName("panel");
  SetWindowStyle(GetWindowStyle() | wxVSCROLL | wxHSCROLL | wxSUNKEN_BORDER);
  SetScrollRate(10, 10);
  auto* page = new wxBoxSizer(wxVERTICAL);
  auto* box = new wxStaticBoxSizer(wxVERTICAL, this, L"Warning");
  box->Add(new wxStaticText(box->GetStaticBox(), wxID_ANY, kWarning), 0, wxALL, 5);
  page->Add(box, 0, wxTOP | wxBOTTOM, 5);
  auto centred = [&](wxWindow* w) { page->Add(w, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5); };
  correct_positions = new wxButton(this, kCorrectPositionsId, L" Correct positions ", wxDefaultPosition,
                                   dialog_units(105));
  correct_pressure = new wxButton(this, kCorrectPressureId, L" Correct positions and pressure ",
                                  wxDefaultPosition, dialog_units(105));
  centred(correct_positions);
  centred(correct_pressure);
  page->Add(new wxStaticText(this, wxID_ANY, L"Maximum data movement:"), 0, wxALL, 5);
  position_text = new wxStaticText(this, wxID_ANY, L" ");
  pressure_text = new wxStaticText(this, wxID_ANY, L" ");
  page->Add(position_text, 0, wxALL, 5);
  page->Add(pressure_text, 0, wxALL, 5);
  reject = new wxButton(this, kRejectId, L" Reject correction ", wxDefaultPosition, dialog_units(90));
  accept = new wxButton(this, kAcceptId, L" Accept correction ", wxDefaultPosition, dialog_units(90));
  centred(reject);
  centred(accept);
  // No run has been made from this page yet; update enables both buttons once RES_CORRELATION
  // holds one.
  reject->Disable();
  accept->Disable();
  resource_table_t& t = rt();
  const bool frames = t.RES_BUF_FRAMES->read() >= 1 && t.RES_POS_REC->read();
  correct_positions->Enable(frames && !t.RES_CORRECTED_POS->read());
  correct_pressure->Enable(frames && !t.RES_CORRECTED_PRESSURE->read());
  SetSizer(page);
  procs_.watch(procs_.make(this, &pressure_task_page::update),
               {t.RES_BUF_FRAMES, t.RES_POS_REC, t.RES_CORRECTED_POS, t.RES_CORRECTED_PRESSURE, t.RES_MASKED_DATA,
                t.RES_CORRELATION, t.OBJECT, t.CONT});
  fit_contents();
}

void pressure_task_page::enable_corrections() {
  resource_table_t& t = rt();
  // A held run blocks both buttons, so it has to be accepted or rejected before another can be
  // started from the page.
  const bool ready = t.RES_BUF_FRAMES->read() >= 1 && t.RES_POS_REC->read() && !t.RES_CORRELATION->read();
  // Each correction has its own flag: data with corrected positions can still offer the pressure
  // correction, and the other way round.
  correct_positions->Enable(ready && !t.RES_CORRECTED_POS->read());
  correct_pressure->Enable(ready && !t.RES_CORRECTED_PRESSURE->read());
}

void pressure_task_page::update() {
  resource_table_t& t = rt();
  // Changes are ignored while the Pressure task is not the active one.
  if (!t.RES_PRESSURE_TASK->read()) return;
  if (t.RES_BUF_FRAMES->changed_in_flush() || t.RES_POS_REC->changed_in_flush() ||
      t.RES_MASKED_DATA->changed_in_flush()) {
    // The run was computed for other frames: it no longer applies.
    drop_correction();
    if (reslice_info* planes = t.RESLICE->read()) planes[kPressurePlane].locate_to_current_frame(true);
  }
  // Read only now, because the drop above may just have emptied the resource.
  const bool held = t.RES_CORRELATION->read() != nullptr;
  accept->Enable(held);
  reject->Enable(held);
  if (!held) {
    position_text->SetLabel(L" ");
    pressure_text->SetLabel(L" ");
  }
  // One change among these is enough, as enable_corrections reads all its conditions afresh; the
  // break avoids repeating it.
  for (base_res_t* r : std::initializer_list<base_res_t*>{t.RES_BUF_FRAMES, t.RES_POS_REC, t.RES_CORRECTED_POS,
                                                          t.RES_CORRECTED_PRESSURE, t.RES_CORRELATION, t.CONT,
                                                          t.OBJECT})
    if (r->changed_in_flush()) {
      enable_corrections();
      break;
    }
}

void pressure_task_page::run_correction(bool pressure) {
  resource_table_t& t = rt();
  // The earlier run goes first, so if this one cannot be started or finished, nothing is held
  // afterwards.
  drop_correction();
  std::unique_ptr<image_correlation> run = steps_->start(pressure);
  if (!run) return;
  const int32_t frames = t.RES_BUF_FRAMES->read();
  // The result of a single frame is not looked at; finish alone decides whether the run can be
  // used.
  for (int32_t k = 0; k < frames; ++k) steps_->correct_frame(*run, k);
  double p = 0.0, q = 0.0;
  // The run is held only once it is finished, so that the builders never
  // show a half-computed correction.
  if (!steps_->finish(*run, p, q)) {
    // run still belongs to the unique_ptr here and is deleted on return. The stored movements keep
    // the values of the last run that finished.
    position_text->SetLabel(L" ");
    pressure_text->SetLabel(L" ");
    fit_contents();
    return;
  }
  max_position_movement = p;
  max_pressure_movement = q;
  // Movements arrive in cm: 0.123 is shown as 1.23 mm.
  const wxString position = wxString::Format("%.2lf mm due to position correction", p * 10.0);
  // A pressure run has two figures and puts the pressure one in the upper label, position_text,
  // with the position one below it. A position run uses the upper label only.
  if (pressure) {
    position_text->SetLabel(wxString::Format("%.2lf mm due to pressure correction", q * 10.0));
    pressure_text->SetLabel(position);
  } else {
    position_text->SetLabel(position);
    pressure_text->SetLabel(L" ");
  }
  // Ownership passes to RES_CORRELATION, and drop_correction does the deleting from here on. The
  // labels were set before the commit, and update leaves them alone while a run is held.
  t.RES_CORRELATION->write(run.release());
  base_res_t::make_pending_writes_happen();
  fit_contents();
}

void pressure_task_page::OnCorrectPositions(wxCommandEvent&) { run_correction(false); }
void pressure_task_page::OnCorrectPressure(wxCommandEvent&) { run_correction(true); }

void pressure_task_page::OnAcceptCorrection(wxCommandEvent&) {
  image_correlation* run = rt().RES_CORRELATION->read();
  if (!run) return;
  wxString changed;
  // Leaves changed empty when nothing in the header and body groups is unsaved, in which case the
  // question is skipped.
  base_res_t::describe_changed_groups(kDataFileClasses, changed);
  if (!changed.empty()) {
    const wxString text = L"The current file has not been completely saved. Accepting\na correction will "
                          L"permanently overwrite the current data.\nThere are unsaved changes for:\n\n" +
                          changed + L"\nSelect OK to continue with the correction";
    // Cancel returns with the run still held, so the user can save the data and accept afterwards.
    if (!steps_->ask_ok_cancel(L"Correct un-saved data", text)) return;
  }
  // A run that cannot be applied changes nothing; it stays pending so that
  // the user can reject it.
  if (!steps_->apply(*run)) {
    wxLogError(L"The correction could not be applied; the data are unchanged.");
    return;
  }
  // Must follow apply, since it deletes the run that apply works on.
  drop_correction();
}

void pressure_task_page::OnRejectCorrection(wxCommandEvent&) { drop_correction(); }
