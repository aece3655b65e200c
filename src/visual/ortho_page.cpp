/*
 * Builds and runs a notebook page that sets reslice planes 2 and 1 together. Most handlers store
 * the user's value in model_ and then write it to both planes or to a resource. Changes made
 * elsewhere come in through update(), registered with procs_, which refreshes the model first and
 * the controls after it. The controls exist only once build_controls() has run, so code that may
 * run sooner shows the model through show_model_if_built(). The position grids and the save
 * buttons address one plane each.
 */
#include "visual/ortho_page.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/radiobox.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/stattext.h>

#include "data/reslice_info.h"
#include "registry/resource_table.h"
#include "views/reslice_internals.h"
#include "visual/reslice_math.h"
#include "visual/reslice_page.h"
#include "visual/track_controls.h"
#include "visual/visual_ids.h"
#include "visual/visual_pages.h"

namespace {

// The right plane first, then the left one: every shared setting goes to
// both in this order.
constexpr int kPlanes[2] = {1, 2};


// The callback carries only the plane number and looks the builder up when it is called, so it
// holds no pointer that could go stale while the dialog is open. Without a builder at that time
// the chosen name is dropped.
image_saver plane_saver(int k) {
  return [k](const wxString& path, wxBitmapType type) {
    if (reslice_internals* b = reslice_builder_of(k)) b->reslice_file_name_chosen(path, type);
  };
}

}  // namespace

// The model starts from plane 1, so where the two planes differ the page shows the values of plane
// 1.
ortho_page::ortho_page(wxNotebook* notebook, int unit)
    : visual_panel(notebook, L"Ortho", true, false), unit_(unit), model_(reslice_plane(1)) {
  resource_table_t& t = *resource_table;
  base_functor* proc = procs_.make(this, &ortho_page::update);
  procs_.watch(proc, {t.RES_BUF_FRAMES, t.RES_RESLICE_OPACITY, t.OBJECT});
  // Each surface slot is watched, because a surface that comes or goes changes what the crop list
  // can offer.
  for (int k = 0; k < 200; ++k) procs_.watch(proc, t.RES_SURFACE[k]);
  defer_build();
}

void ortho_page::build_controls() {
  const int unit = unit_;
  const int centred = wxALL | wxALIGN_CENTER_HORIZONTAL;

  // The sizer has two columns and fills row by row, so each left control is added just before its
  // right partner. The left ones are made for plane 2, the right ones for plane 1.
  auto* grid = new wxFlexGridSizer(2, 0, 0);
  move_left = new trackgrid(2, this, wxID_ANY, wxDefaultPosition, wxSize(unit, unit), 0, "trackgrid");
  move_right = new trackgrid(1, this, wxID_ANY, wxDefaultPosition, wxSize(unit, unit), 0, "trackgrid");
  grid->Add(move_left, 0, centred, 5);
  grid->Add(move_right, 0, centred, 5);
  grid->Add(new wxStaticText(this, wxID_ANY, L"Translate left"), 0, centred, 5);
  grid->Add(new wxStaticText(this, wxID_ANY, L"Translate right"), 0, centred, 5);
  offset_left = new trackzgrid(2, this, wxID_ANY, wxDefaultPosition, wxSize(unit, unit / 5), 0, "trackzgrid");
  offset_right = new trackzgrid(1, this, wxID_ANY, wxDefaultPosition, wxSize(unit, unit / 5), 0, "trackzgrid");
  grid->Add(offset_left, 0, centred, 5);
  grid->Add(offset_right, 0, centred, 5);
  grid->Add(new wxStaticText(this, wxID_ANY, L"Offset left"), 0, centred, 5);
  grid->Add(new wxStaticText(this, wxID_ANY, L"Offset right"), 0, centred, 5);
  sizer_->Add(grid, 0, centred, 5);

  // Assigns only the reslice_display_controls part of the page: the controls the helper made
  // become the page's own members, which show_model() reaches by passing *this.
  static_cast<reslice_display_controls&>(*this) = add_reslice_display_controls(
      this, sizer_, {ID_ORTHO_THICKNESS, ID_ORTHO_FASTER, ID_ORTHO_COMPOUNDING, ID_ORTHO_OPACITY});

  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxStaticText(this, wxID_ANY, L"Crop to surface: "), 0, wxALL, 5);
  crop = new wxChoice(this, ID_ORTHO_CROP_SURFACE, wxDefaultPosition, wxSize(dialog_width(this, 50), -1));
  row->Add(crop, 0, wxALL, 5);
  sizer_->Add(row, 0, wxALIGN_CENTER_HORIZONTAL);
  show_outside = new wxCheckBox(this, ID_ORTHO_SHOW_OUTSIDE, L"Show data outside surface");
  sizer_->Add(show_outside, 0, centred, 5);

  sizer_->Add(new wxButton(this, ID_ORTHO_CENTRE_FRAME, L" Centre on current frame "), 0, wxALL | wxALIGN_CENTER,
              5);
  auto* saves = new wxFlexGridSizer(2, 0, 0);
  saves->Add(new wxButton(this, ID_ORTHO_SAVE_LEFT, L" Save left"), 0, wxALL, 5);
  saves->Add(new wxButton(this, ID_ORTHO_SAVE_RIGHT, L" Save right"), 0, wxALL, 5);
  sizer_->Add(saves, 0, centred, 5);
  // The model may have changed before the controls existed, so they are filled from it before the
  // page is fitted to its contents.
  show_model();
  fit_contents();
}

void ortho_page::update() {
  // The planes turn to the current frame; a defined plane keeps its centre.
  if (resource_table->RES_BUF_FRAMES->changed_in_flush()) {
    reslice_plane(2).locate_to_current_frame(false);
    reslice_plane(1).locate_to_current_frame(false);
  }
  // Plane 1 comes first in the list, and the model reads the slab thickness from the first plane;
  // values that have to change go to both.
  model_.update({kPlanes[0], kPlanes[1]});
  show_model_if_built();
}

void ortho_page::show_model() {
  show_reslice_display(*this, model_);
  show_crop_list(this, crop, model_.crop);
  if (show_outside->GetValue() != model_.show_outside) show_outside->SetValue(model_.show_outside);
}

// ---- commands

void ortho_page::OnOrthoThickness(wxScrollEvent& event) {
  // The model and the shown value follow each scroll event, but the planes get the thickness only
  // for events that applies_reslice_value() accepts.
  const double th = model_.slab.move_to(event.GetPosition());
  show_model_if_built();
  if (!applies_reslice_value(event)) return;
  for (int k : kPlanes) reslice_plane(k).set_thickness(th);
}

void ortho_page::OnOrthoOpacity(wxScrollEvent& event) {
  // The slider counts in hundredths: position 45 gives an opacity of 0.45. The value is kept in
  // one resource and not in each plane, so a single write replaces the loop over the planes.
  model_.opacity = event.GetPosition() / 100.0;
  show_model_if_built();
  resource_table->RES_RESLICE_OPACITY->write(model_.opacity);
}

void ortho_page::OnOrthoCompounding(wxCommandEvent& event) {
  model_.compounding = event.GetSelection();
  for (int k : kPlanes) reslice_plane(k).set_compounding(model_.compounding);
}

void ortho_page::OnOrthoFaster(wxCommandEvent& event) {
  model_.faster = event.IsChecked();
  // The check box means faster while the planes store accurate, hence the negation; the model's
  // constructor inverts it the same way.
  for (int k : kPlanes) reslice_plane(k).set_accurate(!model_.faster);
}

void ortho_page::OnOrthoCropSurface(wxCommandEvent&) {
  const int selection = crop->GetSelection();
  if (selection == wxNOT_FOUND) return;
  // The planes take an object, not a list position, and select() translates one into the other.
  const int32_t object = model_.crop.select(selection);
  for (int k : kPlanes) reslice_plane(k).set_crop_surface(object);
}

void ortho_page::OnOrthoShowOutside(wxCommandEvent& event) {
  model_.show_outside = event.IsChecked();
  for (int k : kPlanes) reslice_plane(k).set_show_outside_surface(model_.show_outside);
}

void ortho_page::OnOrthoCentreFrame(wxCommandEvent&) {
  // Passes true where update() passes false, so a plane that already has a centre is centred on
  // the frame too.
  for (int k : kPlanes) reslice_plane(k).locate_to_current_frame(true);
}

void ortho_page::OnOrthoSaveLeft(wxCommandEvent&) { save_image_dialog(this, L"Save left reslice as", plane_saver(2)); }

void ortho_page::OnOrthoSaveRight(wxCommandEvent&) {
  save_image_dialog(this, L"Save right reslice as", plane_saver(1));
}
