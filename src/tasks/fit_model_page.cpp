#include "tasks/fit_model_page.h"

#include <algorithm>
#include <memory>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/radiobox.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "data/data_io_ui.h"
#include "data/file_menu_ui.h"
#include "data/objects.h"
#include "models/fit_model.h"
#include "registry/resource_table.h"
#include "surfaces/surface_interp.h"
#include "tasks/derived_surfaces.h"
#include "tasks/task_ids.h"

namespace {

constexpr long kFitLabelledSlider = wxSL_HORIZONTAL | wxSL_LABELS;
constexpr int kSSM = 0, kLAD = 1;

resource_table_t& fit_rt() { return *resource_table; }
fit_model& model() { return *fit_rt().RES_FIT_MODEL->read(); }

int32_t object_count() {
  return static_cast<int32_t>(std::clamp<long>(fit_rt().CURRENT_MAX_OBJECTS->read(), 0, NUM_USER_OBJECTS));
}

// The registration's progress in a dialog with Cancel.
class registration_progress final : public interp_progress {
 public:
  explicit registration_progress(int iterations)
      : dialog_(current_data_ui().start_progress(
            L"Shape model registration", wxString(), iterations,
            data_io_ui::PROGRESS_MODAL | data_io_ui::PROGRESS_TIMES | data_io_ui::PROGRESS_CANCEL)) {}
  bool update(int value, const wxString& message) override {
    if (!dialog_) return true;
    dialog_->update(value, message);
    return !dialog_->cancelled();
  }

 private:
  std::unique_ptr<data_progress> dialog_;
};

bool ask_overwrite(const wxString& text) {
  return current_file_menu_ui().ask_ok_cancel(L"Overwrite object", text);
}

}  // namespace

void set_slider_range_from_zero(wxSlider* slider, int maximum) {
  slider->SetRange(0, slider->GetMax());
  slider->SetRange(0, maximum);
}

fit_model_page::fit_model_page(wxNotebook* notebook, task_page_host& host)
    : task_page(notebook, L"Fit shape model", host) {
  // The controls take no value from the resources: built when first needed,
  // at the latest before the change procedure first refreshes them.
  defer_build();
  resource_table_t& t = fit_rt();
  procs_.watch(procs_.make(this, &fit_model_page::update),
               {t.LANDMARK, t.RES_BUF_FRAMES, t.RES_NEW_SHAPE_MODEL, t.OBJECT, t.CURRENT_MAX_OBJECTS});
}

void fit_model_page::build_controls() {
  auto* page = new wxBoxSizer(wxVERTICAL);
  const wxSize wide = dialog_units(100);
  auto add_text = [](wxWindow* parent, wxSizer* sizer, const wchar_t* label) {
    auto* text = new wxStaticText(parent, wxID_ANY, label);
    sizer->Add(text, 0, wxALL, 2);
    return text;
  };
  auto add_button = [&wide](wxWindow* parent, wxSizer* sizer, int id, const wchar_t* label) {
    auto* b = new wxButton(parent, id, label, wxDefaultPosition, wide);
    sizer->Add(b, 0, wxALL, 1);
    return b;
  };
  auto add_slider = [&wide](wxWindow* parent, wxSizer* sizer, int id, int value, int low, int high,
                            bool unit_page) {
    auto* s = new wxSlider(parent, id, value, low, high, wxDefaultPosition, wide, kFitLabelledSlider);
    if (unit_page) s->SetPageSize(1);
    sizer->Add(s, 0, wxALL, 1);
    return s;
  };
  auto add_radio = [](wxWindow* parent, wxSizer* sizer, int id, const wchar_t* label,
                      std::initializer_list<const wchar_t*> items, int selected) {
    wxArrayString choices;
    for (const wchar_t* item : items) choices.Add(item);
    auto* r = new wxRadioBox(parent, id, label, wxDefaultPosition, wxDefaultSize, choices, 1, wxRA_SPECIFY_ROWS);
    r->SetSelection(selected);
    sizer->Add(r, 0, wxALL, 1);
    return r;
  };
  auto add_choice_row = [this](wxWindow* parent, wxSizer* sizer, int id, const wchar_t* label) {
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticText(parent, wxID_ANY, label), 0, wxALL | wxALIGN_CENTER_VERTICAL, 2);
    auto* c = new wxChoice(parent, id, wxDefaultPosition, dialog_units(60));
    row->Add(c, 0, wxALL, 1);
    sizer->Add(row);
    return c;
  };

  auto* load_box = new wxStaticBoxSizer(wxVERTICAL, this, L"Load shape model");
  wxWindow* p = load_box->GetStaticBox();
  add_text(p, load_box, L"Current shape model:");
  model_name = add_text(p, load_box, L"none");
  load = add_button(p, load_box, ID_SSM_LOAD_MODEL, L"Load");
  page->Add(load_box, 0, wxEXPAND | wxALL, 2);

  auto* init_box = new wxStaticBoxSizer(wxVERTICAL, this, L"Initialize from object");
  p = init_box->GetStaticBox();
  add_text(p, init_box, L"Undefined landmarks:");
  undefined_landmarks = add_text(p, init_box, L"none");
  fit_landmarks = add_button(p, init_box, ID_SSM_FIT_LANDMARKS, L"Fit to landmarks");
  points_from = add_choice_row(p, init_box, ID_SSM_POINTS_FROM, L"Points from:");
  match_side = add_radio(p, init_box, wxID_ANY, L"Match inside/outside", {L"&both", L"&in", L"&out"}, 2);
  map_points = add_button(p, init_box, ID_SSM_MAP_POINTS, L"Map points");
  page->Add(init_box, 0, wxEXPAND | wxALL, 2);

  auto* reg_box = new wxStaticBoxSizer(wxVERTICAL, this, L"Register");
  p = reg_box->GetStaticBox();
  add_text(p, reg_box, L"Number of iterations:");
  iterations = add_slider(p, reg_box, ID_SSM_ITERATIONS, 10, 1, 50, true);
  flexibility_label = add_text(p, reg_box, L"Nonrigid flexibility:");
  flexibility = add_slider(p, reg_box, ID_SSM_FLEXIBILITY, 0, 0, 10, true);
  add_text(p, reg_box, L"Landmark weighting:");
  landmark_weighting = add_slider(p, reg_box, ID_SSM_LANDMARK_WEIGHTING, 0, 0, 10, true);
  search_range_label = add_text(p, reg_box, L"Search range (x0.1 mm):");
  search_range = add_slider(p, reg_box, ID_SSM_SEARCH_RANGE, 100, 0, 100, false);
  registration_type = add_radio(p, reg_box, ID_SSM_REGISTRATION_TYPE, L"Registration type", {L"&SSM", L"&LAD"}, kLAD);
  registration_type->Enable(false);
  start = add_button(p, reg_box, ID_SSM_DO_ICP, L"Start registration");
  add_text(p, reg_box, L"Display compounding:");
  display_compounding = add_slider(p, reg_box, ID_SSM_DISPLAY_COMPOUNDING, 0, 0, 50, true);
  page->Add(reg_box, 0, wxEXPAND | wxALL, 2);

  auto* map_box = new wxStaticBoxSizer(wxVERTICAL, this, L"Map back to object");
  p = map_box->GetStaticBox();
  contours_to = add_choice_row(p, map_box, ID_SSM_CONTOURS_TO, L"Contours to:");
  auto* every_row = new wxBoxSizer(wxHORIZONTAL);
  every_row->Add(new wxStaticText(p, wxID_ANY, L"Every "), 0, wxALL | wxALIGN_CENTER_VERTICAL, 2);
  every_frames = new wxSlider(p, wxID_ANY, 1, 1, 50, wxDefaultPosition, dialog_units(56), kFitLabelledSlider);
  every_row->Add(every_frames, 0, wxALL, 1);
  every_row->Add(new wxStaticText(p, wxID_ANY, L"frames"), 0, wxALL | wxALIGN_CENTER_VERTICAL, 2);
  map_box->Add(every_row);
  add_text(p, map_box, L"Contour accuracy (x0.1 pixels):");
  contour_accuracy = add_slider(p, map_box, wxID_ANY, 1, 0, 10, false);
  frames = add_radio(p, map_box, wxID_ANY, L"Frames", {L"&All", L"&Low", L"&High"}, 0);
  map_contours = add_button(p, map_box, ID_SSM_MAP_CONTOURS, L"Map contours");
  map_surface = add_button(p, map_box, ID_SSM_MAP_SURFACE, L"Map surface");
  interpolate = add_button(p, map_box, ID_SSM_INTERPOLATE_SUBSTRUCTURE, L"Interpolate sub-structure");
  page->Add(map_box, 0, wxEXPAND | wxALL, 2);

  SetSizer(page);
  fit_contents();
}

void fit_model_page::update() {
  ensure_built();
  resource_table_t& t = fit_rt();
  if (!t.RES_FIT_MODEL->read()) return;
  fit_model& m = model();
  if (t.OBJECT->changed_in_flush() || t.CURRENT_MAX_OBJECTS->changed_in_flush() ||
      t.RES_BUF_FRAMES->changed_in_flush()) {
    const contour_object* objects = t.RES_OBJECT->read();
    const int32_t count = object_count();
    for (wxChoice* c : {points_from, contours_to}) {
      const int kept = c->GetSelection();
      c->Clear();
      for (int32_t i = 0; i < count; ++i) c->Append(objects[i].name);
      if (count > 0) c->SetSelection(kept >= 0 && kept < count ? kept : 0);
    }
  }
  if (t.LANDMARK->changed_in_flush() || t.RES_BUF_FRAMES->changed_in_flush() ||
      t.RES_NEW_SHAPE_MODEL->changed_in_flush())
    undefined_landmarks->SetLabel(m.undefined_landmarks());
  if (t.RES_NEW_SHAPE_MODEL->changed_in_flush()) {
    const bool modes = m.mode_count > 0;
    registration_type->SetSelection(modes ? kSSM : kLAD);
    registration_type->Enable(modes);
    set_flexibility_range();
    model_to_controls();
  }
  interpolate->Enable(!m.substructures.empty());
}

void fit_model_page::set_flexibility_range() {
  const bool ssm = registration_type->GetSelection() == kSSM;
  flexibility_label->SetLabel(ssm ? L"Number of SSM modes:" : L"Nonrigid flexibility:");
  set_slider_range_from_zero(flexibility, ssm ? std::max(0, model().mode_count) : 10);
  flexibility->SetValue(0);
}

void fit_model_page::controls_to_model() const {
  fit_page_values& v = model().page;
  v.search_range = search_range->GetValue();
  v.display_compounding = display_compounding->GetValue();
  v.registration_type = registration_type->GetSelection();
  v.flexibility = flexibility->GetValue();
  v.landmark_weighting = landmark_weighting->GetValue();
  v.iterations = iterations->GetValue();
  v.match_side = match_side->GetSelection();
  v.frames = frames->GetSelection();
  v.every_n_frames = every_frames->GetValue();
  v.contour_accuracy = contour_accuracy->GetValue();
}

void fit_model_page::model_to_controls() {
  const fit_page_values& v = model().page;
  if (search_range->GetMax() != v.search_range_max) set_slider_range_from_zero(search_range, v.search_range_max);
  if (search_range->GetValue() != v.search_range) search_range->SetValue(v.search_range);
  if (search_range_label->GetLabel() != v.search_range_label) search_range_label->SetLabel(v.search_range_label);
}

int fit_model_page::contours_target() const {
  const int d = contours_to->GetSelection();
  return d >= 0 && d < object_count() ? d : -1;
}

void fit_model_page::OnSSMLoadModel(wxCommandEvent&) {
  file_dialog_request request;
  request.message = L"Open ply file";
  request.wildcard = L"PLY file|*.ply";
  file_dialog_result chosen;
  if (!current_file_menu_ui().choose_file(request, chosen) || !wxFileExists(chosen.path)) return;
  wxSetWorkingDirectory(wxFileName(chosen.path).GetPath());
  controls_to_model();
  switch (model().parse_ply_and_ssm_files(chosen.path)) {
    case 1:
      model_name->SetLabel(L"none");
      wxLogWarning(L"Could not parse ply file\nShape model cleared");
      break;
    case 2:
      model_name->SetLabel(L"none");
      wxLogWarning(L"Could not parse ssm file\nShape model cleared");
      break;
    default:
      model_name->SetLabel(wxFileName(chosen.path).GetName());
  }
  base_res_t::make_pending_writes_happen();
  model_to_controls();
}

void fit_model_page::OnSSMFitLandmarks(wxCommandEvent&) {
  flexibility->SetValue(0);
  controls_to_model();
  model().fit_to_landmarks();
  base_res_t::make_pending_writes_happen();
  model_to_controls();
}

void fit_model_page::OnSSMDoICP(wxCommandEvent&) {
  fit_model& m = model();
  if (m.data.point_count <= 0) {
    wxLogWarning(L"First map some points from one of the objects");
    return;
  }
  controls_to_model();
  registration_progress progress(iterations->GetValue());
  m.run_registration(&progress);
  base_res_t::make_pending_writes_happen();
  model_to_controls();
}

void fit_model_page::OnSSMSearchRange(wxScrollEvent&) {
  controls_to_model();
  model().set_search_range();
  model_to_controls();
}

void fit_model_page::OnSSMDisplayCompounding(wxScrollEvent&) {
  resource_table_t& t = fit_rt();
  controls_to_model();
  t.RES_SURFACE[NUM_USER_OBJECTS]->write(t.RES_SURFACE[NUM_USER_OBJECTS]->read());
}

void fit_model_page::OnSSMMapPoints(wxCommandEvent&) {
  const int o = points_from->GetSelection();
  if (o < 0 || o >= object_count()) return;
  controls_to_model();
  model().points_from_object(o);
  base_res_t::make_pending_writes_happen();
  model_to_controls();
}

void fit_model_page::OnSSMMapContours(wxCommandEvent&) {
  const int d = contours_target();
  if (d < 0) return;
  controls_to_model();
  model().contours_to_object(static_cast<uint32_t>(d));
  base_res_t::make_pending_writes_happen();
}

void fit_model_page::OnSSMMapSurface(wxCommandEvent&) {
  resource_table_t& t = fit_rt();
  const int d = contours_target();
  if (d < 0) return;
  const contour_object& o = t.RES_OBJECT->read()[d];
  // A surface alone is as much to lose as contours.
  if ((!o.frames.empty() || t.RES_SURFACE[d]->read()) &&
      !ask_overwrite(L"Fitted shape model will be stored in object:\n" + o.name +
                     L"\nThis object is not empty.\nSelect OK to proceed and overwrite."))
    return;
  if (check_derived_surfaces(d)) return;
  controls_to_model();
  model().map_surface_to_object(d);
  base_res_t::make_pending_writes_happen();
}

void fit_model_page::OnSSMInterpolateSubstructure(wxCommandEvent&) {
  resource_table_t& t = fit_rt();
  const int c = contours_target();
  const int n = static_cast<int>(model().substructures.size());
  if (c < 0 || n <= 0) return;
  // The sub-structures need as many objects from c on.
  if (c + n > NUM_USER_OBJECTS) {
    wxLogWarning(L"The %i sub-structures need objects %i to %i, beyond the last object %i.", n, c, c + n - 1,
                 NUM_USER_OBJECTS - 1);
    return;
  }
  const contour_object* objects = t.RES_OBJECT->read();
  wxString names;
  bool used = false;
  for (int k = c; k < c + n; ++k) {
    names += objects[k].name + L"\n";
    used = used || !objects[k].frames.empty() || t.RES_SURFACE[k]->read();
  }
  if (used && !ask_overwrite(L"Interpolated sub-structure will be stored in objects:\n" + names +
                             L"Not all of these objects are empty.\nSelect OK to proceed and overwrite."))
    return;
  for (int k = c; k < c + n; ++k)
    if (check_derived_surfaces(k)) return;
  controls_to_model();
  model().interpolate_substructure(c);
  base_res_t::make_pending_writes_happen();
}

void fit_model_page::OnSSMRegistrationType(wxCommandEvent&) {
  set_flexibility_range();
  controls_to_model();
}
