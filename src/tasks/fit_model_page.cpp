/*
 * Builds the page's controls and carries out its commands on the shared shape model. Values run in
 * a circle: take_fields() reads the controls into model_, give_settings() copies them to the shape
 * model, the operation runs, and take_back() fetches the search range it may have changed and
 * shows the page again. Changes from outside reach model_ through update(), which works with or
 * without controls. A handler that reads the fields late or gives them early would run the
 * operation on old settings.
 */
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

// Dereferences the resource without a test, so a shape model must exist by then; update() makes
// that test itself before calling.
fit_model& shape_model() { return *rt().RES_FIT_MODEL->read(); }

// Clamped so that every index below the count is a user object, whatever the resource holds.
// RES_SURFACE has a further entry at NUM_USER_OBJECTS, which this count never reaches.
int32_t object_count() {
  return static_cast<int32_t>(std::clamp<long>(rt().CURRENT_MAX_OBJECTS->read(), 0, NUM_USER_OBJECTS));
}

// The registration's progress in a dialog with Cancel.
class registration_progress final : public interp_progress {
 public:
  explicit registration_progress(int iterations)
      : dialog_(current_data_ui().start_progress(
            L"Shape model registration", wxString(), iterations,
            data_io_ui::PROGRESS_MODAL | data_io_ui::PROGRESS_TIMES | data_io_ui::PROGRESS_CANCEL)) {}
  // False tells the registration that the user has cancelled. Without a dialog there is nothing to
  // cancel, so the answer stays true and the work goes on.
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
  // A slider of 1 to 50 asked for a maximum of 10 goes to 0 to 50 here, then to 0 to 10.
  slider->SetRange(0, slider->GetMax());
  slider->SetRange(0, maximum);
}

fit_model_page::fit_model_page(wxNotebook* notebook, task_page_host& host)
    : task_page(notebook, L"Fit shape model", host) {
  // Built when first shown: the model holds what the controls will show.
  defer_build();
  resource_table_t& t = rt();
  // These are the five resources update() tests with changed_in_flush(). A test added there needs
  // its resource in this list too, or a change to that one alone would not run the procedure.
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
  // The slider starts at its low end; show_model() sets the real value later. With unit_page a
  // page step moves it by 1, which suits the short ranges.
  auto add_slider = [&wide](wxWindow* parent, wxSizer* sizer, int id, int low, int high, bool unit_page) {
    auto* s = new wxSlider(parent, id, low, low, high, wxDefaultPosition, wide, kFitLabelledSlider);
    if (unit_page) s->SetPageSize(1);
    sizer->Add(s, 0, wxALL, 1);
    return s;
  };
  auto add_radio = [](wxWindow* parent, wxSizer* sizer, int id, const wchar_t* label,
                      std::initializer_list<const wchar_t*> items) {
    wxArrayString choices;
    for (const wchar_t* item : items) choices.Add(item);
    // One row, so the items stand side by side. Their order matters, since the selected index is
    // stored as the setting.
    auto* r = new wxRadioBox(parent, id, label, wxDefaultPosition, wxDefaultSize, choices, 1, wxRA_SPECIFY_ROWS);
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
  // Controls within a static box sizer are made as children of its box, so p moves on to the new
  // box at the start of each group.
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
  match_side = add_radio(p, init_box, wxID_ANY, L"Match inside/outside", {L"&both", L"&in", L"&out"});
  map_points = add_button(p, init_box, ID_SSM_MAP_POINTS, L"Map points");
  page->Add(init_box, 0, wxEXPAND | wxALL, 2);

  auto* reg_box = new wxStaticBoxSizer(wxVERTICAL, this, L"Register");
  p = reg_box->GetStaticBox();
  add_text(p, reg_box, L"Number of iterations:");
  iterations = add_slider(p, reg_box, ID_SSM_ITERATIONS, 1, 50, true);
  flexibility_label = add_text(p, reg_box, L"Nonrigid flexibility:");
  flexibility = add_slider(p, reg_box, ID_SSM_FLEXIBILITY, 0, 10, true);
  add_text(p, reg_box, L"Landmark weighting:");
  landmark_weighting = add_slider(p, reg_box, ID_SSM_LANDMARK_WEIGHTING, 0, 10, true);
  search_range_label = add_text(p, reg_box, L"Search range (x0.1 mm):");
  // The 0 to 100 is only a starting range: show_model() replaces the maximum by the model's
  // search_range_max when they differ.
  search_range = add_slider(p, reg_box, ID_SSM_SEARCH_RANGE, 0, 100, false);
  // The order must match kSSM = 0 and kLAD = 1 in the page's model, as the index is used as the
  // type unchanged.
  registration_type = add_radio(p, reg_box, ID_SSM_REGISTRATION_TYPE, L"Registration type", {L"&SSM", L"&LAD"});
  start = add_button(p, reg_box, ID_SSM_DO_ICP, L"Start registration");
  add_text(p, reg_box, L"Display compounding:");
  display_compounding = add_slider(p, reg_box, ID_SSM_DISPLAY_COMPOUNDING, 0, 50, true);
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
  contour_accuracy = add_slider(p, map_box, wxID_ANY, 0, 10, false);
  frames = add_radio(p, map_box, wxID_ANY, L"Frames", {L"&All", L"&Low", L"&High"});
  map_contours = add_button(p, map_box, ID_SSM_MAP_CONTOURS, L"Map contours");
  map_surface = add_button(p, map_box, ID_SSM_MAP_SURFACE, L"Map surface");
  interpolate = add_button(p, map_box, ID_SSM_INTERPOLATE_SUBSTRUCTURE, L"Interpolate sub-structure");
  page->Add(map_box, 0, wxEXPAND | wxALL, 2);

  SetSizer(page);
  // Fills the new controls before the handlers below are bound. take_fields() reads every field at
  // once, so a control still at its starting value would overwrite the model's setting when the
  // user moved another one.
  show_model();
  // A field the user moves goes into the model at once, so that showing the
  // model again never undoes it; the commands' own handlers run after.
  const auto take = [this](wxCommandEvent& event) {
    take_fields();
    // Without Skip() the event would end here and the commands' own handlers would not get it.
    event.Skip();
  };
  Bind(wxEVT_SLIDER, take);
  Bind(wxEVT_RADIOBOX, take);
  Bind(wxEVT_CHOICE, take);
}

void fit_model_page::update() {
  resource_table_t& t = rt();
  if (!t.RES_FIT_MODEL->read()) return;
  fit_model& m = shape_model();
  if (t.OBJECT->changed_in_flush() || t.CURRENT_MAX_OBJECTS->changed_in_flush() ||
      t.RES_BUF_FRAMES->changed_in_flush()) {
    const contour_object* objects = t.RES_OBJECT->read();
    std::vector<wxString> names;
    for (int32_t i = 0; i < object_count(); ++i) names.push_back(objects[i].name);
    model_.set_objects(names);
  }
  if (t.LANDMARK->changed_in_flush() || t.RES_BUF_FRAMES->changed_in_flush() ||
      t.RES_NEW_SHAPE_MODEL->changed_in_flush())
    model_.undefined_landmarks = m.undefined_landmarks();
  // Only for a new model: model_loaded() resets the registration type and the flexibility, so
  // running it on other changes would undo the user's choices.
  if (t.RES_NEW_SHAPE_MODEL->changed_in_flush()) {
    model_.model_loaded(m.mode_count);
    model_.take_search_range(m.page);
  }
  model_.interpolate_enabled = !m.substructures.empty();
  // The controls may not exist yet; model_ is up to date either way, and build_controls() shows it
  // when they are made.
  show_model_if_built();
}

// Each choice shows the objects, selecting item `selected` (none for -1).
static void fit_show_choice(wxChoice* choice, const std::vector<wxString>& names, int selected) {
  // The list is refilled only when a name or the count differs, so updates that change no name
  // leave the control's items alone.
  bool same = choice->GetCount() == names.size();
  for (size_t i = 0; same && i < names.size(); ++i) same = choice->GetString(unsigned(i)) == names[i];
  if (!same) {
    choice->Clear();
    for (const wxString& name : names) choice->Append(name);
  }
  // An index outside the list clears the selection: with three names, 2 selects the last one,
  // while 3 and -1 select none.
  choice->SetSelection(selected >= 0 && unsigned(selected) < choice->GetCount() ? selected : wxNOT_FOUND);
}

static void fit_show_label(wxStaticText* label, const wxString& text) {
  if (label->GetLabel() != text) label->SetLabel(text);
}

// Copies model_ to the controls, never the other way, and needs them built.
void fit_model_page::show_model() {
  const fit_page_values& v = model_.values;
  fit_show_label(model_name, model_.model_name);
  fit_show_label(undefined_landmarks, model_.undefined_landmarks);
  fit_show_choice(points_from, model_.objects, model_.points_from);
  fit_show_choice(contours_to, model_.objects, model_.contours_to);
  match_side->SetSelection(v.match_side);
  iterations->SetValue(v.iterations);
  fit_show_label(flexibility_label, model_.flexibility_label);
  // The range is set before the value, because a slider holds only values within its range: going
  // from 10 to 15 modes, a value of 12 would not fit while the maximum was still 10.
  if (flexibility->GetMin() != 0 || flexibility->GetMax() != model_.flexibility_max)
    set_slider_range_from_zero(flexibility, model_.flexibility_max);
  flexibility->SetValue(v.flexibility);
  landmark_weighting->SetValue(v.landmark_weighting);
  fit_show_label(search_range_label, v.search_range_label);
  if (search_range->GetMax() != v.search_range_max) set_slider_range_from_zero(search_range, v.search_range_max);
  search_range->SetValue(v.search_range);
  registration_type->SetSelection(v.registration_type);
  registration_type->Enable(model_.registration_enabled);
  display_compounding->SetValue(v.display_compounding);
  every_frames->SetValue(v.every_n_frames);
  contour_accuracy->SetValue(v.contour_accuracy);
  frames->SetSelection(v.frames);
  interpolate->Enable(model_.interpolate_enabled);
  fit_contents();
}

// Reads every control, so they must all be built. The search range's maximum and label are left
// out: the user cannot set them, and they come from the shape model by take_back().
void fit_model_page::take_fields() {
  fit_page_values& v = model_.values;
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
  // wxChoice gives wxNOT_FOUND, which is -1, when nothing is selected, the same value the page's
  // model uses for none.
  model_.points_from = points_from->GetSelection();
  model_.contours_to = contours_to->GetSelection();
}

// Replaces the shape model's page values as a whole, including the search range's maximum and
// label. What an operation changed there must therefore have come back through take_back() before
// the next call, or it is overwritten.
void fit_model_page::give_settings() { shape_model().page = model_.values; }

void fit_model_page::take_back() {
  // Only the search range fields return; a change an operation made to any other page value is not
  // seen here and is overwritten by the next give_settings().
  model_.take_search_range(shape_model().page);
  show_model_if_built();
}

int fit_model_page::contours_target() const {
  const int d = model_.contours_to;
  // The count is read again at the time of use, so the result can index the objects directly: with
  // 6 objects, 5 is accepted and 6 gives -1.
  return d >= 0 && d < object_count() ? d : -1;
}

void fit_model_page::OnSSMLoadModel(wxCommandEvent&) {
  file_dialog_request request;
  request.message = L"Open ply file";
  request.wildcard = L"PLY file|*.ply";
  file_dialog_result chosen;
  // A cancelled dialog or a path with no file leaves the current model and its name as they were.
  if (!current_file_menu_ui().choose_file(request, chosen) || !wxFileExists(chosen.path)) return;
  // Changes the working directory of the whole process to the model's folder, so relative paths
  // used later start from there.
  wxSetWorkingDirectory(wxFileName(chosen.path).GetPath());
  take_fields();
  give_settings();
  // Results 1 and 2 both mean that the old model is gone too, hence the name "none"; any other
  // result counts as loaded.
  switch (shape_model().parse_ply_and_ssm_files(chosen.path)) {
    case 1:
      model_.model_name = L"none";
      wxLogWarning(L"Could not parse ply file\nShape model cleared");
      break;
    case 2:
      model_.model_name = L"none";
      wxLogWarning(L"Could not parse ssm file\nShape model cleared");
      break;
    default:
      model_.model_name = wxFileName(chosen.path).GetName();
  }
  base_res_t::make_pending_writes_happen();
  take_back();
}

void fit_model_page::OnSSMFitLandmarks(wxCommandEvent&) {
  take_fields();
  // Set after take_fields(), which would otherwise read the slider's old value back over the 0.
  // take_back() then moves the slider to 0 as well.
  model_.values.flexibility = 0;
  give_settings();
  shape_model().fit_to_landmarks();
  base_res_t::make_pending_writes_happen();
  take_back();
}

void fit_model_page::OnSSMDoICP(wxCommandEvent&) {
  fit_model& m = shape_model();
  // Registration needs data points to fit to, which "Map points" supplies; the test comes before
  // any setting is handed over.
  if (m.data.point_count <= 0) {
    wxLogWarning(L"First map some points from one of the objects");
    return;
  }
  take_fields();
  give_settings();
  // The dialog counts to the number of iterations, so the fields must have been taken before it is
  // made. It lives until the handler returns, beyond the registration itself.
  registration_progress progress(model_.values.iterations);
  m.run_registration(&progress);
  base_res_t::make_pending_writes_happen();
  take_back();
}

void fit_model_page::OnSSMSearchRange(wxScrollEvent&) {
  take_fields();
  give_settings();
  shape_model().set_search_range();
  // Shows the maximum and label as the shape model now has them, since set_search_range() works on
  // the shape model's copy of the settings.
  take_back();
}

void fit_model_page::OnSSMDisplayCompounding(wxScrollEvent&) {
  resource_table_t& t = rt();
  take_fields();
  give_settings();
  // Writes the entry just past the user objects back to itself. The write is what counts: the new
  // compounding value sits in the shape model's settings, so no resource would otherwise be
  // written.
  t.RES_SURFACE[NUM_USER_OBJECTS]->write(t.RES_SURFACE[NUM_USER_OBJECTS]->read());
}

void fit_model_page::OnSSMMapPoints(wxCommandEvent&) {
  take_fields();
  const int o = model_.points_from;
  // With no valid object chosen the command does nothing, though the fields have already been
  // taken into the page's model.
  if (o < 0 || o >= object_count()) return;
  give_settings();
  shape_model().points_from_object(o);
  base_res_t::make_pending_writes_happen();
  take_back();
}

void fit_model_page::OnSSMMapContours(wxCommandEvent&) {
  take_fields();
  const int d = contours_target();
  // Past this test d is not negative, so the cast to unsigned below keeps its value.
  if (d < 0) return;
  give_settings();
  shape_model().contours_to_object(static_cast<uint32_t>(d));
  base_res_t::make_pending_writes_happen();
}

void fit_model_page::OnSSMMapSurface(wxCommandEvent&) {
  resource_table_t& t = rt();
  take_fields();
  const int d = contours_target();
  if (d < 0) return;
  const contour_object& o = t.RES_OBJECT->read()[d];
  // A surface alone is as much to lose as contours.
  if ((!o.frames.empty() || t.RES_SURFACE[d]->read()) &&
      !ask_overwrite(L"Fitted shape model will be stored in object:\n" + o.name +
                     L"\nThis object is not empty.\nSelect OK to proceed and overwrite."))
    return;
  // A true result stops the command. The check stands before give_settings(), so stopping here
  // leaves both the shape model and the object unchanged.
  if (check_derived_surfaces(d)) return;
  give_settings();
  shape_model().map_surface_to_object(d);
  base_res_t::make_pending_writes_happen();
}

void fit_model_page::OnSSMInterpolateSubstructure(wxCommandEvent&) {
  resource_table_t& t = rt();
  take_fields();
  const int c = contours_target();
  const int n = static_cast<int>(shape_model().substructures.size());
  // The command claims the n objects c to c + n - 1: 4 sub-structures from object 3 take 3 to 6.
  // The limit tested next is NUM_USER_OBJECTS, not object_count(), so the run may go past the
  // objects listed on the page.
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
  // Gathers all the names, those of empty objects included, so that one question covers the whole
  // run; a single object with contours or a surface is enough to ask it.
  for (int k = c; k < c + n; ++k) {
    names += objects[k].name + L"\n";
    used = used || !objects[k].frames.empty() || t.RES_SURFACE[k]->read();
  }
  if (used && !ask_overwrite(L"Interpolated sub-structure will be stored in objects:\n" + names +
                             L"Not all of these objects are empty.\nSelect OK to proceed and overwrite."))
    return;
  // All targets are checked before anything is written, so one that stops the command leaves none
  // of them half replaced.
  for (int k = c; k < c + n; ++k)
    if (check_derived_surfaces(k)) return;
  give_settings();
  shape_model().interpolate_substructure(c);
  base_res_t::make_pending_writes_happen();
}

void fit_model_page::OnSSMRegistrationType(wxCommandEvent&) {
  take_fields();
  // Must follow take_fields(), because it puts the flexibility back to 0 and the slider still
  // holds the old value; the settings are given afterwards so that the shape model gets the 0 too.
  model_.set_registration_type(model_.values.registration_type, shape_model().mode_count);
  give_settings();
  show_model_if_built();
}
