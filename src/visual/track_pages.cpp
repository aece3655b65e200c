/*
 * Builds the Pressure and Panorama pages and keeps them in step with the registry. Each page
 * registers its update method for the resources it watches, and update uses changed_in_flush to
 * see what to redo. Button handlers look up the current panorama or reslice builder at the moment
 * of use and keep no pointer to it. On the Pressure page the toggle button's value is the record
 * of whether the correction is on, and both the texts and the display follow it.
 */
#include "visual/track_pages.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/tglbtn.h>

#include "registry/hm_resource.h"
#include "registry/resource_table.h"
#include "segmentation/image_correlation.h"
#include "views/panorama_internals.h"
#include "views/reslice_internals.h"
#include "visual/track_controls.h"
#include "visual/visual_pages.h"

namespace {

constexpr int kPanoramaSaveId = 7219, kAlignmentId = 7220, kPressureSaveId = 7221, kApplyId = 7222;
constexpr int kPressurePage = 5;
// Used both for the track control and for the builder lookup, so the plane that the control moves
// is the one that gets corrected and saved.
constexpr int kPressurePlane = 3;

// A centred fixed label under a track control.
void add_track_label(wxWindow* page, wxSizer* sizer, const wchar_t* text) {
  sizer->Add(new wxStaticText(page, wxID_ANY, text), 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
}

// Does nothing when neither display is there.
void set_use_correction(const pressure_display& d, bool use) {
  if (d.panorama)
    d.panorama->set_use_correction(use);
  else if (d.reslice)
    d.reslice->set_use_correction(use);
}

}  // namespace

// Null when the registry holds no panorama or an object of another type, so callers test the
// result.
panorama_internals* current_panorama() { return dynamic_cast<panorama_internals*>(rt().RES_PANORAMA->read()); }

// The panorama is chosen only when its data is panoramic; a panorama object over 3D data still
// leads to the reslice plane.
pressure_display pressure_display_now() {
  pressure_display d;
  panorama_internals* p = current_panorama();
  if (p && p->is_panoramic())
    d.panorama = p;
  else
    d.reslice = reslice_builder_of(kPressurePlane);
  return d;
}

pressure_page::pressure_page(wxNotebook* notebook, bool present, int unit)
    : visual_panel(notebook, L"Pressure", present) {
  resource_table_t& t = rt();
  state = new wxStaticText(this, wxID_ANY, L" ");
  sizer_->Add(state, 0, wxALL | wxALIGN_LEFT, 5);
  // One functor serves both watched resources, RES_CORRELATION here and RES_BUF_FRAMES at the end.
  base_functor* proc = procs_.make(this, &pressure_page::update);
  procs_.watch(proc, t.RES_CORRELATION);
  move_normal = new trackzgrid(kPressurePlane, this, wxID_ANY, wxDefaultPosition, wxSize(2 * unit, unit / 4), 0,
                               "trackzgrid");
  sizer_->Add(move_normal, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
  add_track_label(this, sizer_, L"Translate normal to plane");
  apply = new wxToggleButton(this, kApplyId, L" Apply correction ", wxDefaultPosition,
                             wxSize(ConvertDialogToPixels(wxSize(80, -1)).x, -1), 0, wxDefaultValidator, "check");
  // A page built while a correction is held offers it at once.
  apply->Enable(t.RES_CORRELATION->read() != nullptr);
  sizer_->Add(apply, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
  sizer_->Add(new wxButton(this, kPressureSaveId, L" Save image ", wxDefaultPosition,
                           wxSize(ConvertDialogToPixels(wxSize(80, -1)).x, -1)),
              0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
  // Has to follow the creation of apply and state, as it reads the one and writes both.
  show_state();
  procs_.watch(proc, t.RES_BUF_FRAMES);
  fit_contents();
}

// The button names the action a press would take, the text the present state. With the toggle down
// and a run whose correct_pressure is false, they read "Remove correction" and "Position
// correction available and applied".
void pressure_page::show_state() {
  const image_correlation* run = rt().RES_CORRELATION->read();
  const bool on = apply->GetValue();
  apply->SetLabel(on ? L" Remove correction " : L" Apply correction ");
  if (!run) {
    state->SetLabel(L"No valid correction");
    return;
  }
  const wxString kind = run->correct_pressure ? L"Pressure" : L"Position";
  state->SetLabel(kind + (on ? L" correction available and applied" : L" correction available"));
}

void pressure_page::update() {
  resource_table_t& t = rt();
  // While RES_PRESSURE_TASK reads false the page ignores changes altogether.
  if (!t.RES_PRESSURE_TASK->read()) return;
  if (t.RES_CORRELATION->changed_in_flush()) {
    // A new, accepted or discarded correction starts switched off.
    apply->SetValue(false);
    // Setting a toggle button from code sends no event, so OnVisPressureApply does not run and the
    // display must be switched off here.
    set_use_correction(pressure_display_now(), false);
    apply->Enable(t.RES_CORRELATION->read() != nullptr);
    show_state();
  }
  // With panoramic data the page works on the panorama, so moving the reslice plane is disabled,
  // as it is when no panorama object exists. A change that comes while another page is current
  // leaves the control as it was.
  if (t.RES_BUF_FRAMES->changed_in_flush() && t.RES_CURRENT_VISUAL_PAGE->read() == kPressurePage) {
    const panorama_internals* p = current_panorama();
    move_normal->Enable(p && !p->is_panoramic());
  }
  // The new texts can differ in size from the old ones, so the layout is redone.
  fit_contents();
}

// The button already has its new value when the event arrives, so that value is passed on as it
// is.
void pressure_page::OnVisPressureApply(wxCommandEvent&) {
  set_use_correction(pressure_display_now(), apply->GetValue());
  show_state();
  fit_contents();
}

void pressure_page::OnVisPressureSaveImage(wxCommandEvent&) {
  save_image_dialog(this, L"Save image as", [](const wxString& path, wxBitmapType type) {
    // Looked up inside the callback, so the image comes from the display in use when the file name
    // is handed over.
    const pressure_display d = pressure_display_now();
    if (d.panorama)
      d.panorama->panorama_file_name_chosen(path, type);
    else if (d.reslice)
      d.reslice->reslice_file_name_chosen(path, type);
  });
}

panorama_page::panorama_page(wxNotebook* notebook, bool present) : visual_panel(notebook, L"Panorama", present) {
  procs_.watch(procs_.make(this, &panorama_page::update), rt().RES_BUF_FRAMES);
  // No panorama exists yet.
  state = new wxStaticText(this, wxID_ANY, L"Data appears to be 3D,\nnot panoramic");
  sizer_->Add(state, 0, wxALL | wxALIGN_LEFT, 5);
  const wxSize width(ConvertDialogToPixels(wxSize(80, -1)).x, -1);
  sizer_->Add(new wxButton(this, kAlignmentId, L" Toggle alignment ", wxDefaultPosition, width), 0,
              wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
  sizer_->Add(new wxButton(this, kPanoramaSaveId, L" Save panorama ", wxDefaultPosition, width), 0,
              wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
  fit_contents();
}

void panorama_page::show_panoramic(bool panoramic) {
  state->SetLabel(panoramic ? L"Data does appear to be panoramic" : L"Data appears to be 3D, not panoramic");
  fit_contents();
}

// Without a panorama the label keeps its last text, which at first is the one set by the
// constructor.
void panorama_page::update() {
  resource_table_t& t = rt();
  if (!t.RES_PRESSURE_TASK->read()) return;
  if (t.RES_BUF_FRAMES->changed_in_flush())
    if (const panorama_internals* p = current_panorama()) show_panoramic(p->is_panoramic());
  fit_contents();
}

// A press without a panorama has no effect.
void panorama_page::OnPanoramaToggleAlignment(wxCommandEvent&) {
  if (panorama_internals* p = current_panorama()) p->toggle_alignment();
}

void panorama_page::OnPanoramaSave(wxCommandEvent&) {
  save_image_dialog(this, L"Save panorama as", [](const wxString& path, wxBitmapType type) {
    // Unlike the Pressure page's save, this one goes to the panorama whether or not its data is
    // panoramic.
    if (panorama_internals* p = current_panorama()) p->panorama_file_name_chosen(path, type);
  });
}
