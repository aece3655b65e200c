/*
 * Ties the thickness settings in the resource table to the controls of the page, and runs the
 * commands that map, compare, convert and create surfaces. A setting's handler writes its
 * resource; the change procedure update() then remeasures where needed, reads the resources into
 * model_ and shows model_ in the controls. model_ is kept up to date before the controls exist, so
 * code that may run early shows it through show_model_if_built(). The commands fetch surfaces from
 * RES_SURFACE by object index and write the same pointer back to announce changed results.
 */
#include "tasks/thickness_page.h"

#include <algorithm>
#include <memory>
#include <iterator>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/log.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "data/file_menu_ui.h"
#include "data/objects.h"
#include "registry/resource_table.h"
#include "surfaces/surface_build.h"
#include "surfaces/surface_interp.h"
#include "tasks/derived_surfaces.h"
#include "tasks/task_ids.h"
#include "tasks/thickness_progress.h"
#include "thickness/surface_thickness_work.h"
#include "thickness/thickness.h"
#include "thickness/thickness_technique.h"
#include "views/work_progress_dialog.h"

namespace {

// Null for an index out of range as well as for an object without a surface. The -1 that stands
// for no current surface can therefore be passed in directly, and callers need to test only the
// pointer.
surface_interp* thickness_surface_of(int32_t k) {
  return k >= 0 && k < NUM_USER_OBJECTS ? rt().RES_SURFACE[k]->read() : nullptr;
}

// Clamped because the count is used to index RES_SURFACE and the object array, which go no further
// than NUM_USER_OBJECTS.
int32_t thickness_object_count() {
  return std::clamp<int32_t>(int32_t(rt().CURRENT_MAX_OBJECTS->read()), 0, NUM_USER_OBJECTS);
}

// Lets update(), one procedure for many resources, find out which of them the current flush is
// about.
bool changed(base_res_t* r) { return r->changed_in_flush(); }

// Background of a density or blur field whose field_given flag in the model is false.
const wxColour kNotGiven(192, 192, 192);

// Ids and resources of the eleven check boxes, the nine model options first.
struct option_box {
  int id;
  // A pointer to member, so that the table below can be constant data: the resource itself is
  // looked up at each use with rt().*res.
  bool_res_t* resource_table_t::*res;
  const wchar_t* label;
};
// The position in this table is also the index into model_options and into the model's options.
// The first three entries are laid out in the "Inc:" row, so moving an entry changes the layout
// too.
const option_box kModelBoxes[thickness_page::kModelOptions] = {
    {ID_THICK_INC_INNER, &resource_table_t::RES_THICKNESS_INNER_LAYER, L"inner"},
    {ID_THICK_INC_OUTER, &resource_table_t::RES_THICKNESS_OUTER_LAYER, L"outer"},
    {ID_THICK_METAL, &resource_table_t::RES_THICKNESS_METAL, L"metal"},
    {ID_THICK_THRESHOLD, &resource_table_t::RES_THICKNESS_THRESHOLD, L"Use thresholding"},
    {ID_THICK_FWHM, &resource_table_t::RES_THICKNESS_FWHM, L"Use local peak as density"},
    {ID_THICK_LOCAL_DENSITY, &resource_table_t::RES_THICKNESS_LOCAL_DENSITY, L"Use global smooth density"},
    {ID_THICK_POST_BLUR, &resource_table_t::RES_THICKNESS_POST_BLUR, L"Post-correct density for blur"},
    {ID_THICK_ENDO_MODEL, &resource_table_t::RES_THICKNESS_ENDO_MODEL, L"Use endocortical model"},
    {ID_THICK_SAME_LEVELS, &resource_table_t::RES_THICKNESS_DE_FROM_AC, L"Same inner/outer levels"},
};

// The reverse and cap boxes are built outside the model group and so are not in kModelBoxes. An
// unknown id gives null, which OnThickOption() ignores.
bool_res_t* option_resource(int id) {
  if (id == ID_THICK_REVERSE) return rt().RES_THICKNESS_REVERSE;
  if (id == ID_THICK_CREATE_CAPS) return rt().RES_THICKNESS_CREATE_CAPS;
  for (const option_box& b : kModelBoxes)
    if (b.id == id) return rt().*b.res;
  return nullptr;
}

// The order is shared with field_resource() and with the found values in read_fields(): outer,
// cortical and inner density, then in-plane and out-of-plane blur. A change of order has to be
// made in all three.
const int kFieldIds[thickness_field_count] = {ID_THICK_OUTER_DENSITY, ID_THICK_CORTICAL_DENSITY,
                                              ID_THICK_INNER_DENSITY, ID_THICK_IN_PLANE_FWHM,
                                              ID_THICK_OUT_PLANE_FWHM};

// The field number is not checked; callers pass 0 to thickness_field_count - 1.
double_res_t* field_resource(int32_t field) {
  resource_table_t& t = rt();
  double_res_t* r[thickness_field_count] = {t.RES_THICKNESS_A, t.RES_THICKNESS_B, t.RES_THICKNESS_C,
                                            t.RES_THICKNESS_GAUSS, t.RES_THICKNESS_RECT};
  return r[field];
}

// The position of an item is the number stored in RES_THICKNESS_CREATE_OUTER or
// RES_THICKNESS_CREATE_INNER, so "Inner edge" is stored as 3. Reordering the items would change
// the meaning of stored settings.
const wchar_t* const kLayerItems[] = {L"None", L"Outer gap edge", L"Outer edge", L"Inner edge",
                                      L"Inner gap edge"};
static_assert(std::size(kLayerItems) == kThicknessLayerChoices, "a script may set what the choice holds");
// Stored by position as well, from 0 for Normal to 3 for Nearest.
const wchar_t* const kMapDirectionItems[] = {L"Normal", L"Smoothed", L"Optimal", L"Nearest"};
static_assert(std::size(kMapDirectionItems) == kThicknessMapDirections, "a script may set what the choice holds");

// The derived surface's construction in a dialog with Cancel.
class cortical_progress final : public interp_progress {
 public:
  explicit cortical_progress(wxWindow* parent)
      : dialog_(L"Creating Cortical Surface",
                L"\nOn contour     0 of     0(    0 points,     0 triangles so far)\n", 1000, parent,
                wxPD_CAN_ABORT | wxPD_APP_MODAL | wxPD_ELAPSED_TIME | wxPD_ESTIMATED_TIME |
                    wxPD_REMAINING_TIME,
                400) {}
  bool update(int value, const wxString& message) override {
    // The dialog is made with a maximum of 1000, so a value of 1200 is passed on as 1000 and a
    // negative one as 0.
    return dialog_.Update(std::clamp(value, 0, 1000), message);
  }

 private:
  work_progress_dialog dialog_;
};

}  // namespace

// Fills the model without making a control. The steps depend on each other: the current surface is
// set to none before the lists are built from it, and the technique is applied before the settings
// and fields are read.
thickness_page::thickness_page(wxNotebook* notebook, task_page_host& host)
    : task_page(notebook, L"Thickness", host) {
  // Built when first shown or reached, or when the objects or surfaces its
  // lists follow change.
  defer_build();
  resource_table_t& t = rt();
  // One functor serves all the resources watched below. A setting left out of these lists would
  // not bring the page up to date by itself when a script or another page writes it.
  base_functor* refresh = procs_.make(this, &thickness_page::update);
  procs_.watch(refresh, {t.RES_THICKNESS_LINE, t.RES_THICKNESS_WIDTH, t.RES_THICKNESS_REVERSE,
                         t.RES_THICKNESS_TYPE, t.RES_THICKNESS_INNER_LAYER, t.RES_THICKNESS_OUTER_LAYER,
                         t.RES_THICKNESS_METAL, t.RES_THICKNESS_THRESHOLD, t.RES_THICKNESS_FWHM,
                         t.RES_THICKNESS_LOCAL_DENSITY, t.RES_THICKNESS_POST_BLUR,
                         t.RES_THICKNESS_ENDO_MODEL, t.RES_THICKNESS_DE_FROM_AC, t.RES_THICKNESS_A,
                         t.RES_THICKNESS_B, t.RES_THICKNESS_C, t.RES_THICKNESS_GAUSS,
                         t.RES_THICKNESS_RECT});
  for (int k = 0; k < NUM_USER_OBJECTS; ++k) procs_.watch(refresh, t.RES_SURFACE[k]);
  procs_.watch(refresh, {t.OBJECT, t.RES_THICKNESS_MAP_DIRECTION, t.RES_THICKNESS_CREATE_OUTER,
                         t.RES_THICKNESS_CREATE_INNER, t.RES_THICKNESS_CREATE_CAPS, t.RES_BUF_FRAMES,
                         t.RES_REDISPLAY_THICKNESS, t.RES_DICOM_UNITS});

  // A run starts without a current surface; rebuild_surface_lists() reads this value back.
  t.RES_THICKNESS_SURF->write(-1);
  thickness_apply_technique(int32_t(t.RES_THICKNESS_TYPE->read()));
  // The display page's filters already follow these lists: nothing has
  // changed since the window was made.
  rebuild_surface_lists(false);
  model_.set_technique(int32_t(t.RES_THICKNESS_TYPE->read()));
  read_settings();
  read_fields();
}

// Runs once the page is needed. show_model() comes last because it uses controls made by both
// build functions, and fit_contents() needs the sizer to be set before it can fit the scrolled
// area.
void thickness_page::build_controls() {
  auto* page = new wxBoxSizer(wxVERTICAL);
  build_settings(page);
  build_mapping(page);
  SetSizer(page);
  fit_contents();
  show_model();
}

void thickness_page::build_settings(wxSizer* page) {
  const long slider_style = wxSL_HORIZONTAL | wxSL_LABELS;
  page->Add(new wxStaticText(this, wxID_ANY, L"Line length (mm):"), 0, wxLEFT | wxTOP, 5);
  line_length = new wxSlider(this, ID_THICK_LINE_LENGTH, model_.settings.line_slider, kThicknessLineSliderMin,
                             kThicknessLineSliderMax, wxDefaultPosition,
                             dialog_units(100), slider_style);
  line_length->SetPageSize(1);
  page->Add(line_length, 0, wxLEFT | wxRIGHT, 5);
  // Left empty here: the text holds the width in mm, which show_model() fills in.
  width_label = new wxStaticText(this, wxID_ANY, wxEmptyString);
  page->Add(width_label, 0, wxLEFT, 5);
  line_width = new wxSlider(this, ID_THICK_LINE_WIDTH, model_.settings.width, kThicknessWidthMin, kThicknessWidthMax,
                            wxDefaultPosition,
                            dialog_units(100), slider_style);
  line_width->SetPageSize(1);
  page->Add(line_width, 0, wxLEFT | wxRIGHT, 5);
  reverse = new wxCheckBox(this, ID_THICK_REVERSE, L"Reverse line direction");
  page->Add(reverse, 0, wxALL, 5);

  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxStaticText(this, wxID_ANY, L"Technique:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
  technique = new wxChoice(this, ID_THICK_TECHNIQUE, wxDefaultPosition, dialog_units(60));
  for (int32_t k = 0; k < kThicknessTechniques; ++k) technique->Append(thickness_technique_name(k));
  row->Add(technique, 0, wxALIGN_CENTER_VERTICAL);
  page->Add(row, 0, wxALL, 5);

  auto* model = new wxStaticBoxSizer(wxVERTICAL, this, L"Model parameters");
  // The controls of the group are made children of the static box rather than of the page, as
  // wxWidgets recommends for a wxStaticBoxSizer.
  wxWindow* box = model->GetStaticBox();
  auto* inc = new wxBoxSizer(wxHORIZONTAL);
  inc->Add(new wxStaticText(box, wxID_ANY, L"Inc:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
  for (int k = 0; k < kModelOptions; ++k) {
    model_options[k] = new wxCheckBox(box, kModelBoxes[k].id, kModelBoxes[k].label);
    if (k < 3)
      inc->Add(model_options[k], 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    else
      model->Add(model_options[k], 0, wxALL, 3);
    // The row joins the group once its third box is in it, which places it above the six boxes
    // that follow.
    if (k == 2) model->Add(inc, 0, wxALL, 3);
  }
  auto* grid = new wxFlexGridSizer(2, 4, 5);
  for (int32_t f = 0; f < thickness_field_count; ++f) {
    field_label[f] = new wxStaticText(box, wxID_ANY, model_.field_label(f));
    // wxTE_PROCESS_ENTER makes the field send an Enter event, which is what stores the text. The
    // host sends the same event when an edited field loses the focus, so a value typed and left is
    // stored too.
    fields[f] = new wxTextCtrl(box, kFieldIds[f], wxEmptyString, wxDefaultPosition, dialog_units(28),
                               wxTE_PROCESS_ENTER);
    host_.send_enter_on_focus_loss(fields[f]);
    grid->Add(field_label[f], 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(fields[f], 0, wxALIGN_CENTER_VERTICAL);
  }
  model->Add(grid, 0, wxALL, 3);
  estimate_density = new wxButton(box, ID_THICKNESS_ESTIMATE_DENSITY, L"Estimate cortical density",
                                  wxDefaultPosition, dialog_units(100));
  convert_fwhm = new wxButton(box, ID_THICKNESS_CONVERT_FWHM, L"Convert thickness from FWHM",
                              wxDefaultPosition, dialog_units(100));
  model->Add(estimate_density, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 3);
  model->Add(convert_fwhm, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 3);
  page->Add(model, 0, wxEXPAND | wxALL, 5);
}

void thickness_page::build_mapping(wxSizer* page) {
  auto* mapping = new wxStaticBoxSizer(wxVERTICAL, this, L"Cortical thickness mapping");
  wxWindow* box = mapping->GetStaticBox();
  // Adds to the group at once, as button() below does, so the order of the calls is the order of
  // the rows from top to bottom.
  auto labelled = [&](const wchar_t* label, wxWindow* control) {
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticText(box, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    row->Add(control, 0, wxALIGN_CENTER_VERTICAL);
    mapping->Add(row, 0, wxALL, 3);
  };
  auto button = [&](int id, const wchar_t* label) {
    auto* b = new wxButton(box, id, label, wxDefaultPosition, dialog_units(100));
    mapping->Add(b, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 3);
    return b;
  };
  // Both layer choices are filled from one list, so that the inner and outer selections use the
  // same numbers and can be compared when one of them is checked against the other.
  auto layers = [&](int id, int width) {
    auto* c = new wxChoice(box, id, wxDefaultPosition, dialog_units(width));
    for (const wchar_t* item : kLayerItems) c->Append(item);
    return c;
  };
  current_surface = new wxChoice(box, ID_THICKNESS_SURF_CHOICE, wxDefaultPosition, dialog_units(48));
  labelled(L"Current surface:", current_surface);
  map_button = button(ID_THICKNESS_SURF_MAP, L"Map over current");
  map_direction = new wxChoice(box, ID_THICK_MAP_DIRECTION, wxDefaultPosition, dialog_units(50));
  for (const wchar_t* item : kMapDirectionItems) map_direction->Append(item);
  labelled(L"Map direction:", map_direction);
  compare_button = button(ID_THICKNESS_SURF_COMPARE, L"Compare current to alternate");
  save_button = button(ID_THICKNESS_SURF_SAVE, L"Save results for current");
  load_button = button(ID_THICKNESS_SURF_LOAD, L"Load results to current");
  // The same id as "Current surface:": a selection here runs the same handler.
  alternate_surface = new wxChoice(box, ID_THICKNESS_SURF_CHOICE, wxDefaultPosition, dialog_units(48));
  labelled(L"Alternate surface:", alternate_surface);
  create_button = button(ID_THICKNESS_SURF_CREATE, L"Create surface in alternate");
  create_outer = layers(ID_THICK_CREATE_OUTER, 66);
  labelled(L"Outer layer:", create_outer);
  create_inner = layers(ID_THICK_CREATE_INNER, 68);
  labelled(L"Inner layer:", create_inner);
  create_caps = new wxCheckBox(box, ID_THICK_CREATE_CAPS, L"Cap layers to create solid");
  mapping->Add(create_caps, 0, wxALL, 3);
  page->Add(mapping, 0, wxEXPAND | wxALL, 5);
}

// The technique is applied in two places, through thickness_apply_technique() and in the model;
// the constructor does the same two steps around its building of the lists.
void thickness_page::apply_technique() {
  const int32_t type = int32_t(rt().RES_THICKNESS_TYPE->read());
  thickness_apply_technique(type);
  model_.set_technique(type);
}

// Kept in the model, so that a call made before the controls exist takes effect when they are
// built.
void thickness_page::enable_convert(bool on) {
  model_.convert_enabled = on;
  show_model_if_built();
}

void thickness_page::read_settings() {
  resource_table_t& t = rt();
  thickness_shown_settings& s = model_.settings;
  s.line_slider = thickness_line_slider(t.RES_THICKNESS_LINE->read());
  s.width = int32_t(t.RES_THICKNESS_WIDTH->read());
  // In mm for the label: a width of 3 with a RES_XSCALE of 0.05 gives 3 x 2 x 0.05 x 10 = 3.00.
  s.width_mm = t.RES_THICKNESS_WIDTH->read() * 2 * t.RES_XSCALE->read() * 10;
  s.reverse = t.RES_THICKNESS_REVERSE->read();
  s.technique = int32_t(t.RES_THICKNESS_TYPE->read());
  for (int k = 0; k < kModelOptions; ++k) s.options[size_t(k)] = (t.*kModelBoxes[k].res)->read();
  s.map_direction = int32_t(t.RES_THICKNESS_MAP_DIRECTION->read());
  s.create_outer = int32_t(t.RES_THICKNESS_CREATE_OUTER->read());
  s.create_inner = int32_t(t.RES_THICKNESS_CREATE_INNER->read());
  s.create_caps = t.RES_THICKNESS_CREATE_CAPS->read();
}

// Hands the model two sets of values: those stored in the resources and, while the engine holds a
// valid result, those it found. Null in place of the second set says that there is no result.
void thickness_page::read_fields() {
  const thickness* engine = rt().RES_THICKNESS->read();
  std::array<double, thickness_field_count> stored{};
  for (int32_t f = 0; f < thickness_field_count; ++f) stored[size_t(f)] = field_resource(f)->read();
  if (engine && engine->valid) {
    // The engine has one blur value, which is given for both the in-plane and the out-of-plane
    // field.
    const double found[thickness_field_count] = {engine->outer_density, engine->cortical_density,
                                                 engine->inner_density, engine->blur, engine->blur};
    model_.set_fields(stored, found);
  } else {
    model_.set_fields(stored, nullptr);
  }
}

// The order matters. The technique is applied first, then the line is remeasured, and only then
// are the fields read, so that they show what the new measurement found. The lists follow, and the
// settings are read and shown last, when nothing further in this run changes the model.
void thickness_page::update() {
  resource_table_t& t = rt();
  // While no frames are loaded the model keeps the units it had.
  if ((changed(t.RES_BUF_FRAMES) || changed(t.RES_DICOM_UNITS)) && t.RES_BUF_FRAMES->read() > 0)
    model_.units = t.RES_DICOM_UNITS->read();
  if (changed(t.RES_THICKNESS_TYPE)) apply_technique();
  bool redisplay = changed(t.RES_REDISPLAY_THICKNESS);
  // Settings that bear on the measured line. The loop ends at the first one that changed, so that
  // a flush which changes several of them, as a change of technique may, remeasures once.
  for (base_res_t* r : std::initializer_list<base_res_t*>{t.RES_THICKNESS_IN_FRAME, t.RES_THICKNESS_POST_BLUR,
                        t.RES_THICKNESS_FWHM, t.RES_THICKNESS_THRESHOLD, t.RES_THICKNESS_LOCAL_DENSITY,
                        t.RES_THICKNESS_OUTER_LAYER, t.RES_THICKNESS_INNER_LAYER, t.RES_THICKNESS_LINE,
                        t.RES_THICKNESS_A, t.RES_THICKNESS_B, t.RES_THICKNESS_C, t.RES_THICKNESS_GAUSS,
                        t.RES_THICKNESS_RECT, t.RES_THICKNESS_WIDTH, t.RES_THICKNESS_METAL,
                        t.RES_THICKNESS_ENDO_MODEL, t.RES_THICKNESS_DE_FROM_AC, t.RES_THICKNESS_REVERSE}) {
    if (!changed(r)) continue;
    thickness* engine = t.RES_THICKNESS->read();
    if (engine && engine->sampled) engine->remeasure();
    // This resource is watched by update() but is not in the list above, so the write alone does
    // not cause another remeasure. It is made even when there is no sampled line to measure again.
    t.RES_REDISPLAY_THICKNESS->write();
    redisplay = true;
    break;
  }
  if (redisplay) read_fields();
  bool lists = changed(t.OBJECT);
  // The surfaces are asked only until one is found changed; a single change is enough to rebuild
  // both lists.
  for (int k = 0; k < NUM_USER_OBJECTS && !lists; ++k) lists = changed(t.RES_SURFACE[k]);
  if (lists) {
    rebuild_surface_lists(true);
    check_derived_surfaces(DERIVED_ORPHANS);
  }
  // Read on every run, whichever resource changed. A new setting therefore needs to be watched and
  // read, but not tested for above.
  read_settings();
  show_model_if_built();
}

// Refills a choice only when its entries changed.
static void thickness_show_choice(wxChoice* choice, const std::vector<wxString>& names, int selection) {
  // Clear() would drop the selection and close the way to a cheap refresh, so the entries are
  // compared in order first: the count, then the strings until one differs.
  bool same = choice->GetCount() == names.size();
  for (size_t i = 0; same && i < names.size(); ++i) same = choice->GetString(unsigned(i)) == names[i];
  if (!same) {
    choice->Clear();
    for (const wxString& name : names) choice->Append(name);
  }
  // A selection of -1, or one past the end, is not passed on: the choice then keeps what it has,
  // which is nothing after a refill.
  if (selection >= 0 && unsigned(selection) < choice->GetCount()) choice->SetSelection(selection);
}

void thickness_page::show_lists() {
  thickness_show_choice(current_surface, model_.current_names, model_.current_selection);
  thickness_show_choice(alternate_surface, model_.alternate_names, model_.alternate_selection);
  current_surface->Enable(model_.lists_enabled);
  map_direction->Enable(model_.lists_enabled);
  // Entry c of the model's mapping_enabled switches control c of this array, so the order here
  // must stay that of the model's indices, such as mapping_save.
  wxWindow* const mapping[mapping_control_count] = {map_button, compare_button, save_button,
                                                     load_button, alternate_surface, create_button};
  for (int c = 0; c < mapping_control_count; ++c) mapping[c]->Enable(model_.mapping_enabled[size_t(c)]);
  estimate_density->Enable(model_.estimate_enabled);
  convert_fwhm->Enable(model_.convert_enabled);
}

// Needs the controls to exist; apart from build_controls(), callers go through
// show_model_if_built(). The calls that set values here send no events in wxWidgets, so showing
// the model does not run the handlers and write the resources again.
void thickness_page::show_model() {
  // Holds back painting while many controls change. It must be matched by the Thaw() below, so a
  // return added in between would leave the page frozen.
  Freeze();
  const thickness_shown_settings& s = model_.settings;
  line_length->SetValue(s.line_slider);
  line_width->SetValue(s.width);
  width_label->SetLabel(wxString::Format(L"Line width (pixels), = %.2lf mm:", s.width_mm));
  reverse->SetValue(s.reverse);
  technique->SetSelection(s.technique);
  for (int k = 0; k < kModelOptions; ++k) {
    model_options[k]->SetValue(s.options[size_t(k)]);
    model_options[k]->Enable(model_.options_enabled);
  }
  for (int32_t f = 0; f < thickness_field_count; ++f) {
    field_label[f]->SetLabel(model_.field_label(f));
    // ChangeValue, unlike SetValue, sends no text event. Skipping equal text leaves the cursor
    // where it is in a field the user is working in.
    if (fields[f]->GetValue() != model_.field_text[size_t(f)]) fields[f]->ChangeValue(model_.field_text[size_t(f)]);
    // wxNullColour brings back the default background. The Refresh() below makes the new colour
    // visible even when the text stayed the same.
    fields[f]->SetBackgroundColour(model_.field_given[size_t(f)] ? wxNullColour : kNotGiven);
    fields[f]->Enable(model_.field_enabled[size_t(f)]);
    fields[f]->Refresh();
  }
  map_direction->SetSelection(s.map_direction);
  create_outer->SetSelection(s.create_outer);
  create_inner->SetSelection(s.create_inner);
  create_caps->SetValue(s.create_caps);
  show_lists();
  Thaw();
  Layout();
  Refresh();
}

// Collects the name of each object and whether it has a surface, and lets thickness_lists() work
// out the entries and selections from them, the current surface and the alternate choice.
// tell_display is false during construction, when the display page already agrees with the lists.
void thickness_page::rebuild_surface_lists(bool tell_display) {
  resource_table_t& t = rt();
  const int32_t n = thickness_object_count();
  const contour_object* objects = t.RES_OBJECT->read();
  std::vector<wxString> names(n);
  std::vector<bool> has(n);
  for (int32_t i = 0; i < n; ++i) {
    names[i] = objects ? objects[i].name : wxString();
    has[i] = thickness_surface_of(i) != nullptr;
  }
  const thickness_surface_lists l =
      thickness_lists(names, has, int32_t(t.RES_THICKNESS_SURF->read()), model_.alternate_selection);
  model_.set_lists(l, int32_t(t.RES_THICKNESS_TYPE->read()));
  if (tell_display && enable_display_filters) enable_display_filters(model_.lists_enabled);
  // The current surface no longer exists, so none is current. update() does not watch
  // RES_THICKNESS_SURF, so this write does not by itself start it again.
  if (l.surface_lost) t.RES_THICKNESS_SURF->write(-1);
}

// Announces new results on a surface by writing the unchanged pointer back to its resource, after
// choosing the display data for the current map setting. With commit false the write is held back,
// which lets a caller treat several surfaces and start the change procedures once.
void thickness_page::restore_surface(int32_t s, bool commit) {
  surface_interp* surface = thickness_surface_of(s);
  if (!surface) return;
  surface->select_display_data(int(rt().RES_THICKNESS_DISP_MAP->read()), nullptr, nullptr, nullptr);
  if (commit)
    rt().RES_SURFACE[s]->write(surface);
  else
    rt().RES_SURFACE[s]->write_no_changeprocs(surface);
}

// --- simple handlers

void thickness_page::OnThickLineLength(wxScrollEvent& event) {
  // The slider counts tenths: position 55 is stored as 5.5 mm.
  rt().RES_THICKNESS_LINE->write(event.GetPosition() / 10.0);
}

void thickness_page::OnThickLineWidth(wxScrollEvent& event) {
  rt().RES_THICKNESS_WIDTH->write(event.GetPosition());
}

void thickness_page::OnThickTechnique(wxCommandEvent& event) {
  rt().RES_THICKNESS_TYPE->write(event.GetSelection());
}

void thickness_page::OnThickOption(wxCommandEvent& event) {
  if (bool_res_t* r = option_resource(event.GetId())) r->write(event.IsChecked());
}

void thickness_page::OnThickField(wxCommandEvent& event) {
  // An id that is not in the table gives the distance to its end, which is thickness_field_count,
  // and the test below drops it. ID_THICK_INNER_DENSITY gives 2, and so writes RES_THICKNESS_C.
  const int32_t f = int32_t(std::find(std::begin(kFieldIds), std::end(kFieldIds), event.GetId()) - kFieldIds);
  if (f >= thickness_field_count) return;
  // The change procedure shows the value stored (and what the engine finds).
  field_resource(f)->write(thickness_field_value(event.GetString(), thickness_field_is_blur(f)));
}

// --- commands

void thickness_page::OnThicknessSurfChoice(wxCommandEvent&) {
  resource_table_t& t = rt();
  // A script may run the command while another page is in front; a user's click comes from this
  // page already.
  if (t.RES_IN_SCRIPT->read()) select_self();
  if (thickness* engine = t.RES_THICKNESS->read()) engine->clear();
  // Raised without running change procedures, ahead of the write of RES_THICKNESS_SURF that ends
  // the handler.
  t.RES_REDISPLAY_THICKNESS->write_no_changeprocs();
  // Both choices carry this handler's id: take what the user chose in either.
  model_.alternate_selection = alternate_surface->GetSelection();
  // The position in the list is not the object's number, since the list need not hold every
  // object; choose_current() gives the number to store.
  const int32_t d = model_.choose_current(current_surface->GetSelection());
  show_model_if_built();
  t.RES_THICKNESS_SURF->write(d);
}

// Maps thickness over the current surface. When the fit is unavailable or memory runs out the
// handler leaves without announcing anything; any other outcome writes the surface back and
// updates which buttons are enabled. Hooks set for a script take the place of the progress
// dialog's.
void thickness_page::OnThicknessSurfMap(wxCommandEvent&) {
  resource_table_t& t = rt();
  if (t.RES_IN_SCRIPT->read()) select_self();
  const int32_t s = int32_t(t.RES_THICKNESS_SURF->read());
  surface_interp* surface = thickness_surface_of(s);
  if (!surface) return;
  thickness_progress_dialog dialog(wxGetTopLevelParent(this));
  const thickness_mapping_outcome outcome =
      surface_thickness_work::calc_thickness(*surface, scripted_hooks ? scripted_hooks : &dialog);
  if (outcome == thickness_mapping_outcome::fit_unavailable ||
      outcome == thickness_mapping_outcome::no_memory)
    return;  // said once; the surface and its results are as they were
  restore_surface(s, true);
  model_.mapped();
  show_model_if_built();
}

// Needs both a current surface and a chosen alternate, and does nothing without either. The
// outcome is written back to the current surface; the alternate is passed by number.
void thickness_page::OnThicknessSurfCompare(wxCommandEvent&) {
  resource_table_t& t = rt();
  if (t.RES_IN_SCRIPT->read()) select_self();
  const int32_t s = int32_t(t.RES_THICKNESS_SURF->read());
  const int32_t a = model_.alternate_selection;
  surface_interp* surface = thickness_surface_of(s);
  if (!surface || a < 0) return;
  thickness_progress_dialog dialog(wxGetTopLevelParent(this));
  surface_thickness_work::map_intersections(*surface, a, scripted_hooks ? scripted_hooks : &dialog);
  restore_surface(s, true);
  // The comparison gives the current surface something to save. The flag reaches the button with
  // the call below.
  model_.mapping_enabled[mapping_save] = true;
  show_model_if_built();
}

// Converts the surfaces of all objects, not just the current one, with the stored cortical
// density. With surfaces in objects 0, 2 and 5 all three are raised without running change
// procedures, and the final write of object 5 starts them once for the whole set.
void thickness_page::OnThicknessConvertFWHM(wxCommandEvent&) {
  resource_table_t& t = rt();
  int32_t last = -1;
  for (int32_t i = 0; i < thickness_object_count(); ++i)
    if (surface_interp* s = thickness_surface_of(i)) {
      surface_thickness_work::convert_from_fwhm(*s, t.RES_THICKNESS_B->read());
      restore_surface(i, false);
      last = i;
    }
  if (last >= 0) t.RES_SURFACE[last]->write(thickness_surface_of(last));
}

// Checks the new inner layer against the outer layer in use. The choice already shows the refused
// item when the handler runs, so the model is shown again to put the stored one back, before the
// warning appears.
void thickness_page::OnThickCreateInner(wxCommandEvent& event) {
  resource_table_t& t = rt();
  const int32_t e = event.GetSelection();
  if (thickness_inner_layer_refused(e, model_.settings.create_outer)) {
    show_model_if_built();
    wxLogWarning(L"%s", THICKNESS_INNER_LAYER_WARNING);
    return;
  }
  t.RES_THICKNESS_CREATE_INNER->write(e);
}

// The same check from the other side: the new outer layer against the inner layer in use.
void thickness_page::OnThickCreateOuter(wxCommandEvent& event) {
  resource_table_t& t = rt();
  const int32_t e = event.GetSelection();
  if (thickness_outer_layer_refused(e, model_.settings.create_inner)) {
    show_model_if_built();
    wxLogWarning(L"%s", THICKNESS_OUTER_LAYER_WARNING);
    return;
  }
  t.RES_THICKNESS_CREATE_OUTER->write(e);
}

void thickness_page::OnThickMapDirection(wxCommandEvent& event) {
  resource_table_t& t = rt();
  t.RES_THICKNESS_MAP_DIRECTION->write(event.GetSelection());
  // The setting is stored even without a current surface; with one, its directions are updated at
  // once. The last argument is a third of the line length, so 2.0 for a length of 6.0.
  if (surface_interp* s = thickness_surface_of(int32_t(t.RES_THICKNESS_SURF->read())))
    surface_thickness_work::update_map_directions(*s, 100, t.RES_THICKNESS_LINE->read() / 3.0);
}

// Builds a cortical layer of the current surface as the surface of the alternate object. The tests
// and the question come first, while this method has changed nothing. Then the destination is
// emptied and announced, and the new surface is built and announced in turn. A build that fails or
// is cancelled leaves the destination empty, since its old contents are gone by then.
void thickness_page::OnThicknessSurfCreate(wxCommandEvent&) {
  resource_table_t& t = rt();
  const int32_t a = model_.alternate_selection;
  const int32_t s = int32_t(t.RES_THICKNESS_SURF->read());
  thickness_create_input in;
  // A choice past the last user object counts as no destination.
  in.destination = a < NUM_USER_OBJECTS ? a : -1;
  in.source = s;
  in.inner = int32_t(t.RES_THICKNESS_CREATE_INNER->read());
  in.outer = int32_t(t.RES_THICKNESS_CREATE_OUTER->read());
  // Without a source surface these entries keep their defaults, and thickness_check_create()
  // decides on those.
  if (surface_interp* source = thickness_surface_of(s)) {
    const surface_mesh* mesh = source->get_mesh();
    in.source_surface = mesh->n_points > 0 && mesh->n_triangles > 0;
    in.mapped = !source->thickness_data.cortical_thickness.empty() && !source->thickness_data.surface_offset.empty();
    in.source_of_source = source->get_source_object();
  }
  const thickness_create_check check = thickness_check_create(in);
  // This refusal is shown in a message box; the others are logged as warnings, or pass in silence
  // when their text is empty.
  if (check == thickness_create_check::same_object) {
    current_file_menu_ui().show_message(THICKNESS_CREATE_SAME_CAPTION, thickness_create_refusal_text(check));
    return;
  }
  if (check != thickness_create_check::go) {
    const wxString warning = thickness_create_refusal_text(check);
    if (!warning.empty()) wxLogWarning(L"%s", warning);
    return;
  }
  // A destination holding only a surface is as much the user's work as one
  // holding contours.
  contour_object& destination = t.RES_OBJECT->read()[a];
  // A script is not asked, as it may run with nobody there to answer. An empty destination needs
  // no question either.
  if (!t.RES_IN_SCRIPT->read() && (!destination.frames.empty() || thickness_surface_of(a)) &&
      !current_file_menu_ui().ask_ok_cancel(L"Overwrite object", THICKNESS_CREATE_OVERWRITE_QUESTION))
    return;
  // The last way out before the destination is emptied; a true answer ends the command.
  if (check_derived_surfaces(a)) return;

  // The old surface leaves its resource, and the views, before it is freed.
  destination.reset();
  // The pointer has to be fetched before the resource is set to null, or there would be nothing
  // left to free.
  surface_interp* old = thickness_surface_of(a);
  t.RES_SURFACE[a]->write_no_changeprocs(nullptr);
  t.OBJECT->write_no_changeprocs();
  t.CONT->write();
  delete old;

  std::unique_ptr<cortical_progress> dialog;
  // The dialog is made only when no scripted progress was set, so the call below always has one of
  // the two to report to.
  if (!scripted_progress) dialog = std::make_unique<cortical_progress>(wxGetTopLevelParent(this));
  std::unique_ptr<surface_interp> made(build_cortical_layer_surface(
      a, s, int32_t(t.RES_SURFACE_SMOOTHING->read()),
      scripted_progress ? scripted_progress : static_cast<interp_progress*>(dialog.get())));
  // Closes the dialog before the result is tested and the views are told of it.
  dialog.reset();
  // A null result, a negative volume or a mesh without points is not stored; made frees whatever
  // was built on the way out.
  if (!made || made->volume < 0 || made->get_mesh()->n_points == 0) return;
  // Ownership passes to the resource here. The surface and OBJECT are raised quietly first, so
  // that the procedures started by the CONT write find the new surface in place.
  t.RES_SURFACE[a]->write_no_changeprocs(made.release());
  t.OBJECT->write_no_changeprocs();
  t.CONT->write();
}
