/*
 * Lets the user steer reslice plane 0 from a notebook page. The constructor makes the model and
 * registers for changes, while the controls come later, so code that may run before then changes
 * the model and shows it only if the controls exist. Handlers for values the model holds store the
 * value there first and then pass it to the plane or a resource. Changes from elsewhere arrive
 * through update, which brings the model up to date and then the controls.
 */
#include "visual/reslice_page.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/radiobox.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/stattext.h>

#include "data/landmarks.h"
#include "data/reslice_info.h"
#include "registry/resource_table.h"
#include "views/reslice_internals.h"
#include "visual/reslice_math.h"
#include "visual/track_controls.h"
#include "visual/visual_ids.h"
#include "visual/visual_pages.h"

// The cast gives null both for a plane without a builder and for a builder of another type, so
// callers test the result before using it.
reslice_internals* reslice_builder_of(int k) {
  return dynamic_cast<reslice_internals*>(reslice_plane(k).builder);
}

namespace {

// A centred fixed label under a track control.
void add_label(wxWindow* page, wxSizer* sizer, const wchar_t* text) {
  sizer->Add(new wxStaticText(page, wxID_ANY, text), 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
}


}  // namespace

// Calling plane() in the initialiser list is sound because it reads no member of the page. The
// model must be complete before the procedure is registered, as update works on it.
reslice_page::reslice_page(wxNotebook* notebook, int unit, const outline_canvas* view)
    : visual_panel(notebook, L"Reslice"),
      unit_(unit),
      view_(view),
      model_(plane()) {
  resource_table_t& t = *resource_table;
  base_functor* proc = procs_.make(this, &reslice_page::update);
  procs_.watch(proc, {t.RES_BUF_FRAMES, t.RES_RESLICE_OPACITY, t.OBJECT});
  // Objects 0 to 199, the same range the crop choice's client data can stand for.
  for (int k = 0; k < 200; ++k) procs_.watch(proc, t.RES_SURFACE[k]);
  defer_build();
}

// The model may have changed many times before this runs, so the controls are created first and
// filled from it at the end. The order of the Add calls is the order down the page.
void reslice_page::build_controls() {
  const int unit = unit_;
  const wxSize slider_size(dialog_width(this, 100), -1);
  const wxSize button_size(dialog_width(this, 100), -1);
  const int centred = wxALL | wxALIGN_CENTER_HORIZONTAL;

  // Two columns filled row by row: both track controls must be added before both labels, or a
  // label would land beside its control instead of under it.
  auto* grid = new wxFlexGridSizer(2, 0, 0);
  rotate = new trackball(0, this, wxID_ANY, wxDefaultPosition, wxSize(unit, unit), 0, "trackball");
  rotate->set_view(view_);
  move = new trackgrid(0, this, wxID_ANY, wxDefaultPosition, wxSize(unit, unit), 0, "trackgrid");
  grid->Add(rotate, 0, centred, 5);
  grid->Add(move, 0, centred, 5);
  add_label(this, grid, L"Rotate");
  add_label(this, grid, L"Translate in plane");
  sizer_->Add(grid, 0, centred, 5);
  move_normal = new trackzgrid(0, this, wxID_ANY, wxDefaultPosition, wxSize(2 * unit, unit / 4), 0, "trackzgrid");
  sizer_->Add(move_normal, 0, centred, 5);
  add_label(this, sizer_, L"Translate normal to plane");

  // The page inherits the struct of display controls, so this assignment fills its own base part,
  // which show_model later passes on as *this.
  static_cast<reslice_display_controls&>(*this) = add_reslice_display_controls(
      this, sizer_, {ID_RESLICE_THICKNESS, ID_RESLICE_FASTER, ID_RESLICE_COMPOUNDING, ID_RESLICE_OPACITY});

  sizer_->Add(new wxStaticText(this, wxID_ANY, L"Reslice width (pixels)"), 0, wxALL, 10);
  width_slider = new wxSlider(this, ID_RESLICE_WIDTH, model_.width, reslice_info::kMinSize,
                              reslice_info::kMaxSize, wxDefaultPosition, slider_size,
                              wxSL_HORIZONTAL | wxSL_LABELS);
  width_slider->SetPageSize(1);
  sizer_->Add(width_slider, 0, centred, 5);
  sizer_->Add(new wxStaticText(this, wxID_ANY, L"Reslice height (pixels)"), 0, wxALL, 10);
  height_slider = new wxSlider(this, ID_RESLICE_HEIGHT, model_.height,
                               reslice_info::kMinSize, reslice_info::kMaxSize, wxDefaultPosition, slider_size,
                               wxSL_HORIZONTAL | wxSL_LABELS);
  height_slider->SetPageSize(1);
  sizer_->Add(height_slider, 0, centred, 5);
  sizer_->Add(new wxButton(this, ID_RESLICE_AUTO_CENTRE, L" Auto centre and size ", wxDefaultPosition, button_size),
              0, centred, 5);

  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxStaticText(this, wxID_ANY, L"Crop to surface: "), 0, wxALL, 5);
  crop = new wxChoice(this, ID_RESLICE_CROP_SURFACE, wxDefaultPosition, wxSize(dialog_width(this, 50), -1));
  row->Add(crop, 0, wxALL, 5);
  sizer_->Add(row, 0, wxALIGN_CENTER_HORIZONTAL);
  show_outside = new wxCheckBox(this, ID_RESLICE_SHOW_OUTSIDE, L"Show data outside surface");
  sizer_->Add(show_outside, 0, centred, 5);

  row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxStaticText(this, wxID_ANY, L"Rotate about:"), 0, wxALL, 5);
  const wxSize turn_size(dialog_width(this, 20), -1);
  row->Add(new wxButton(this, ID_RESLICE_ROTATE_X, L"X", wxDefaultPosition, turn_size), 0, wxALL, 5);
  row->Add(new wxButton(this, ID_RESLICE_ROTATE_Y, L"Y", wxDefaultPosition, turn_size), 0, wxALL, 5);
  row->Add(new wxButton(this, ID_RESLICE_ROTATE_Z, L"Z", wxDefaultPosition, turn_size), 0, wxALL, 5);
  sizer_->Add(row, 0, wxALIGN_CENTER_HORIZONTAL);
  locate_landmarks = new wxButton(this, ID_RESLICE_LOCATE_LANDMARKS, L" Locate to selected landmarks ",
                                  wxDefaultPosition, button_size);
  // Starts disabled to match a model without usable landmarks; show_model below enables it if they
  // were selected before the controls existed.
  locate_landmarks->Disable();
  sizer_->Add(locate_landmarks, 0, centred, 5);
  sizer_->Add(new wxButton(this, ID_RESLICE_LOCATE_FRAME, L" Locate to current frame ", wxDefaultPosition,
                           button_size),
              0, centred, 5);
  sizer_->Add(new wxButton(this, ID_RESLICE_LOCATE_MIN_VOXELS, L" Locate for minimum voxels ", wxDefaultPosition,
                           button_size),
              0, centred, 5);
  sizer_->Add(new wxButton(this, ID_RESLICE_SAVE, L" Save reslice "), 0, centred, 5);
  // The texts are empty until the model is shown, so this comes before the page is fitted to its
  // contents.
  show_model();
  fit_contents();
}

reslice_info& reslice_page::plane() const { return reslice_plane(0); }

reslice_internals* reslice_page::builder() const { return reslice_builder_of(0); }

// On new frames the plane is located first, so that the model's work, which reads and changes the
// plane, finds it already in its new place.
void reslice_page::update() {
  if (resource_table->RES_BUF_FRAMES->changed_in_flush()) plane().locate_to_current_frame(false);
  model_.update({0});
  show_model_if_built();
}

// Needs the controls, so callers outside build_controls go through show_model_if_built. Setting
// these controls from code sends no command or scroll event, so showing a value does not run the
// handlers below.
void reslice_page::show_model() {
  show_reslice_display(*this, model_);
  if (width_slider->GetValue() != model_.width) width_slider->SetValue(model_.width);
  if (height_slider->GetValue() != model_.height) height_slider->SetValue(model_.height);
  show_crop_list(this, crop, model_.crop);
  if (show_outside->GetValue() != model_.show_outside) show_outside->SetValue(model_.show_outside);
  if (locate_landmarks->IsEnabled() != model_.landmarks_usable) locate_landmarks->Enable(model_.landmarks_usable);
}

void reslice_page::set_selected_landmarks(const std::array<wxString, 3>& names,
                                          const std::array<bool, 3>& selected, bool usable) {
  model_.landmark_names = names;
  model_.landmark_selected = selected;
  model_.landmarks_usable = usable;
  show_model_if_built();
}

// Changes what the sliders show and leaves the plane alone; the caller is expected to have the
// plane's size already.
void reslice_page::set_size_controls(int32_t width, int32_t height) {
  model_.set_size(width, height);
  show_model_if_built();
}

// For use after the plane has chosen its own size, which the sliders then have to read back.
void reslice_page::show_plane_size() { set_size_controls(plane().width, plane().height); }

// ---- commands

void reslice_page::OnResliceThickness(wxScrollEvent& event) {
  // With no builder nothing changes, not even the model, so a later show puts the slider back at
  // the model's position.
  if (!builder()) return;
  // Runs for every scroll event, so the text follows the drag while the plane waits for the
  // release. With a limit of 8 cm, position 100 is a half-thickness of 2 cm and the text reads
  // 40.00 mm.
  const double th = model_.slab.move_to(event.GetPosition());
  show_model_if_built();
  if (applies_reslice_value(event)) plane().set_thickness(th);
}

void reslice_page::OnResliceOpacity(wxScrollEvent& event) {
  // Unlike the thickness, the opacity is written on each scroll event, so the 3D display can
  // follow the drag. The write goes to a resource this page also watches.
  model_.opacity = event.GetPosition() / 100.0;
  show_model_if_built();
  resource_table->RES_RESLICE_OPACITY->write(model_.opacity);
}

void reslice_page::OnResliceCompounding(wxCommandEvent& event) {
  model_.compounding = event.GetSelection();
  plane().set_compounding(model_.compounding);
}

void reslice_page::OnResliceFaster(wxCommandEvent& event) {
  model_.faster = event.IsChecked();
  // The box and the plane's setting are opposites: checked means not accurate.
  plane().set_accurate(!model_.faster);
}

void reslice_page::OnResliceWidth(wxScrollEvent& event) {
  // Stored during the drag as well, because a show in the middle of it would otherwise move the
  // slider back to the old width.
  model_.width = event.GetPosition();
  if (applies_reslice_value(event)) plane().set_width(model_.width);
}

void reslice_page::OnResliceHeight(wxScrollEvent& event) {
  model_.height = event.GetPosition();
  if (applies_reslice_value(event)) plane().set_height(model_.height);
}

void reslice_page::OnResliceCropSurface(wxCommandEvent&) {
  const int selection = crop->GetSelection();
  // wxNOT_FOUND is -1 and would index before the start of the crop list.
  if (selection == wxNOT_FOUND) return;
  plane().set_crop_surface(model_.crop.select(selection));
}

void reslice_page::OnResliceShowOutside(wxCommandEvent& event) {
  model_.show_outside = event.IsChecked();
  plane().set_show_outside_surface(model_.show_outside);
}

void reslice_page::OnResliceRotateX(wxCommandEvent&) {
  // This turn changes both the normal and the up direction, so they are worked out in a copy and
  // set together in one call.
  reslice_info& p = plane();
  const plane_axes turned = quarter_turn_x({p.normal, p.centre, p.up});
  p.set_plane(turned.normal, turned.centre, turned.up, true);
}

void reslice_page::OnResliceRotateY(wxCommandEvent&) {
  reslice_info& p = plane();
  // A turn about the up axis leaves up as it is, so the new normal alone is passed on.
  p.set_normal(quarter_turn_y({p.normal, p.centre, p.up}).normal, true);
}

void reslice_page::OnResliceRotateZ(wxCommandEvent&) {
  reslice_info& p = plane();
  // A turn about the normal changes only the up direction.
  p.set_up_vector(quarter_turn_z({p.normal, p.centre, p.up}).up);
}

void reslice_page::OnResliceLocateFrame(wxCommandEvent&) { plane().locate_to_current_frame(true); }

void reslice_page::OnResliceLocateMinVoxels(wxCommandEvent&) {
  // The same fit as the auto centre button with its flag set. It may alter the plane's width and
  // height, hence the sliders are read back afterwards.
  plane().fit_to_data(true);
  show_plane_size();
}

void reslice_page::OnResliceAutoCentre(wxCommandEvent&) {
  plane().fit_to_data(false);
  show_plane_size();
}

void reslice_page::OnResliceLocateLandmarks(wxCommandEvent&) {
  if (!builder()) return;
  // Three points are needed for a plane, so one unfilled field ends the command.
  for (bool selected : model_.landmark_selected)
    if (!selected) return;
  const landmarks* marks = resource_table->RES_LANDMARKS->read();
  vec3_t points[3];
  for (int i = 0; i < 3; ++i) {
    size_t pos = 0;
    // A name that is not in the list counts as the origin.
    if (marks && marks->find_by_name(model_.landmark_names[i], pos)) {
      const landmark_t& l = marks->items[pos];
      points[i] = {l.x, l.y, l.z};
    }
  }
  // Order matters: the first landmark becomes the centre and the second to the first gives the up
  // direction, so exchanging fields gives a different plane.
  const plane_axes p = plane_through_landmarks(points[0], points[1], points[2]);
  plane().set_plane(p.normal, p.centre, p.up, true);
}

void reslice_page::OnResliceSave(wxCommandEvent&) {
  // The builder is looked up when the name has been chosen rather than captured before the dialog,
  // since it may have gone by then.
  save_image_dialog(this, L"Save reslice as", [](const wxString& path, wxBitmapType type) {
    if (reslice_internals* b = reslice_builder_of(0)) b->reslice_file_name_chosen(path, type);
  });
}
