/*
 * Shows the landmarks and curves of the loaded data on a notebook page and turns the user's clicks
 * into changes of them. The state to display is kept in model_, which exists before the controls
 * do; the show functions copy it into the controls once they are built. A handler that edits
 * landmarks or curves changes the shared set first and then writes its resource, and the change
 * procedures registered in the constructor rebuild the model from that set. Handlers that alter
 * only the selection, or have to undo a refused entry, update the controls directly.
 */
#include "tasks/landmarks_page.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/filename.h>
#include <wx/grid.h>
#include <wx/listbox.h>
#include <wx/log.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "data/data_io_ui.h"
#include "data/file_menu_ui.h"
#include "data/objects.h"
#include "registry/hm_resource.h"
#include "registry/resource_table.h"
#include "views/text_field_width.h"
#include "surfaces/surface_interp.h"
#include "tasks/curve_list.h"
#include "tasks/task_ids.h"

namespace {

// The set is fetched from its resource at each call, so one that was replaced in the meantime is
// picked up. The resource must already hold a set, because the pointer is dereferenced at once.
landmarks& lms() { return *rt().RES_LANDMARKS->read(); }
curve_set& curves() { return *rt().RES_CURVE->read(); }

// Returns null both for a number outside the user objects and for an object without a surface, so
// callers need just one test.
surface_interp* landmarks_surface_of(int object) {
  if (object < 0 || object >= NUM_USER_OBJECTS) return nullptr;
  return rt().RES_SURFACE[object]->read();
}

// The program's dialogs in force: tests and batch runs answer them.
class installed_landmarks_dialogs final : public landmarks_page_dialogs {
 public:
  bool ask_yes_no(const wxString& caption, const wxString& text) override {
    return current_data_ui().ask_yes_no(caption, text);
  }
  bool ask_ok_cancel(const wxString& caption, const wxString& text) override {
    return current_file_menu_ui().ask_ok_cancel(caption, text);
  }
  // path and filter are written only when a file was chosen; after a cancel they keep what the
  // caller put in.
  bool choose_export_file(wxWindow*, wxString& path, int& filter) override {
    file_dialog_request request;
    request.message = L"Export landmarks as";
    request.wildcard = L"CSV file|*.csv|TXT file|*.txt";
    request.save = true;
    request.ask_overwrite = false;  // an existing file is appended to, after its own question
    file_dialog_result result;
    if (!current_file_menu_ui().choose_file(request, result)) return false;
    path = result.path;
    filter = result.filter_index;
    return true;
  }
};

wxGrid* make_grid(wxWindow* parent, int rows, int cols, const wchar_t* const* col_labels,
                  const wchar_t* const* row_labels) {
  auto* g = new wxGrid(parent, wxID_ANY);
  g->CreateGrid(rows, cols);
  g->EnableEditing(false);
  for (int c = 0; c < cols; ++c) g->SetColLabelValue(c, col_labels[c]);
  for (int r = 0; r < rows; ++r) g->SetRowLabelValue(r, row_labels[r]);
  // The grey has to be set here together with the placeholder text. set_cell returns early when
  // the text is unchanged, so it would not colour a cell that starts out as "--.--".
  const wxColour face = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      g->SetCellValue(r, c, kNoValue);
      g->SetCellBackgroundColour(r, c, face);
    }
  g->SetColLabelSize(wxGRID_AUTOSIZE);
  g->SetRowLabelSize(wxGRID_AUTOSIZE);
  g->AutoSize();
  return g;
}

}  // namespace

landmarks_page::landmarks_page(wxNotebook* notebook, task_page_host& host)
    : task_page(notebook, L"Landmarks", host), dialogs_(std::make_unique<installed_landmarks_dialogs>()) {
  resource_table_t& t = rt();
  // The model is filled from the resources by hand, because the change procedures registered below
  // run only for later writes.
  model_.snap = t.RES_SNAP_LANDMARKS->read();
  const contour_object* obj = t.RES_OBJECT->read();
  // The count is capped at the size of the user object table, which bounds the loop that reads the
  // names.
  const long count = std::min<long>(t.CURRENT_MAX_OBJECTS->read(), NUM_USER_OBJECTS);
  for (long i = 0; i < count; ++i) model_.objects.push_back(obj[i].name);
  for (const landmark_t& lm : lms()) model_.items.push_back(landmark_key(lm));
  // Built when first shown: the model holds what the controls will show.
  defer_build();
  // Landmarks and fiducials share one list, so a write to either resource rebuilds it.
  procs_.watch(procs_.make(this, &landmarks_page::update_landmark_list), {t.LANDMARK, t.FIDUCIAL});
  procs_.watch(procs_.make(this, &landmarks_page::update_curve_list), t.CURVE);
}

void landmarks_page::build_controls() {
  auto* page = new wxBoxSizer(wxVERTICAL);
  auto* box = new wxStaticBoxSizer(wxVERTICAL, this, L"Landmarks");
  wxWindow* lb = box->GetStaticBox();
  auto* select_row = new wxBoxSizer(wxHORIZONTAL);
  select_row->Add(new wxStaticText(lb, wxID_ANY, L"Select:"), 0, wxALL, 2);
  // The list sorts its items, so a position in it says nothing about the position in the landmark
  // set. Selections are therefore passed on as texts.
  landmark_list = new wxListBox(lb, ID_LANDMARKS_SELECT, wxDefaultPosition, dialog_units(80, 80),
                                0, nullptr, wxLB_MULTIPLE | wxLB_SORT);
  // At its own width: stretched to the box's edge, the list would reach past
  // a narrow page once its scroll bar shows, and the page would scroll
  // sideways to show it whenever it takes the focus.
  select_row->Add(landmark_list, 0, wxALL, 2);
  box->Add(select_row, 0, wxEXPAND);
  static const wchar_t* const row_letters[] = {L"A", L"B", L"C"};
  for (int r = 0; r < landmark_rows::ROWS; ++r) {
    auto* line = new wxBoxSizer(wxHORIZONTAL);
    line->Add(new wxStaticText(lb, wxID_ANY, row_letters[r], wxDefaultPosition, dialog_units(6)), 0,
              wxALL | wxALIGN_CENTER_VERTICAL, 2);
    // The identifiers of the three rows must be consecutive for the name, Delete and Find controls
    // alike, since the handlers get the row back by subtracting the first one.
    row_name[r] = new wxTextCtrl(lb, ID_LANDMARKS_NAME_1 + r, wxEmptyString, wxDefaultPosition,
                                 dialog_units(45), wxTE_PROCESS_ENTER);
    // 45 dialog units, or room for the names marking gives up to three-digit
    // numbers beside the theme's padding: 45 units showed "Landmark :" for
    // "Landmark 1".
    row_name[r]->SetMinSize(wxSize(text_field_width(row_name[r], L"Landmark 888"), -1));
    // The field stays locked until show_landmark_list finds a landmark in its row.
    row_name[r]->SetEditable(false);
    // Leaving the field counts as Enter, so a typed name is also taken over when the user clicks
    // elsewhere. If the text was not changed, rename_landmark reports unchanged and nothing is
    // written.
    host_.send_enter_on_focus_loss(row_name[r]);
    line->Add(row_name[r], 0, wxALL, 1);
    line->Add(new wxButton(lb, ID_LANDMARKS_DELETE_1 + r, L"Delete", wxDefaultPosition, dialog_units(24)),
              0, wxALL, 1);
    line->Add(new wxButton(lb, ID_LANDMARKS_FIND_1 + r, L"Find", wxDefaultPosition, dialog_units(24)), 0,
              wxALL, 1);
    box->Add(line, 0);
  }
  static const wchar_t* const abc[] = {L"A", L"B", L"C"};
  static const wchar_t* const position_rows[] = {L"x (mm)", L"y (mm)", L"z (mm)", L"Angle (o)"};
  static const wchar_t* const pair_cols[] = {L"AB", L"AC", L"BC"};
  static const wchar_t* const distance_rows[] = {L"Dist. (mm)"};
  position_grid = make_grid(lb, 4, 3, abc, position_rows);
  distance_grid = make_grid(lb, 1, 3, pair_cols, distance_rows);
  for (wxGrid* g : {position_grid, distance_grid}) {
    g->SetRowLabelSize(dialog_units(40).x);
    box->Add(g, 0, wxALL, 2);
  }
  delete_all = new wxButton(lb, ID_LANDMARKS_DELETE_ALL, L"Delete all landmarks", wxDefaultPosition,
                            dialog_units(80));
  export_button = new wxButton(lb, ID_LANDMARKS_EXPORT, L"Export landmarks", wxDefaultPosition,
                               dialog_units(80));
  box->Add(delete_all, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 2);
  box->Add(export_button, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 2);
  snap = new wxCheckBox(lb, ID_LANDMARKS_SNAP, L"Snap mouse clicks to frames");
  box->Add(snap, 0, wxALL, 2);
  page->Add(box, 0, wxEXPAND | wxALL, 2);

  auto* cbox = new wxStaticBoxSizer(wxVERTICAL, this, L"Curves");
  wxWindow* cb = cbox->GetStaticBox();
  auto* curve_row = new wxBoxSizer(wxHORIZONTAL);
  curve_row->Add(new wxStaticText(cb, wxID_ANY, L"Select:"), 0, wxALL, 2);
  curve_list = new wxListBox(cb, ID_CURVE_SELECT, wxDefaultPosition, dialog_units(80, 80), 0, nullptr,
                             wxLB_SINGLE | wxLB_SORT);
  curve_row->Add(curve_list, 0, wxALL, 2);
  cbox->Add(curve_row, 0, wxEXPAND);
  auto* name_row = new wxBoxSizer(wxHORIZONTAL);
  curve_name = new wxTextCtrl(cb, ID_CURVE_NAME, wxEmptyString, wxDefaultPosition, dialog_units(53),
                              wxTE_PROCESS_ENTER);
  curve_name->SetEditable(false);
  host_.send_enter_on_focus_loss(curve_name);
  name_row->Add(curve_name, 0, wxALL, 1);
  name_row->Add(new wxButton(cb, ID_CURVE_DELETE, L"Delete", wxDefaultPosition, dialog_units(24)), 0,
                wxALL, 1);
  name_row->Add(new wxButton(cb, ID_CURVE_FIND, L"Find", wxDefaultPosition, dialog_units(24)), 0, wxALL,
                1);
  cbox->Add(name_row, 0);
  auto* split_row = new wxBoxSizer(wxHORIZONTAL);
  curve_closed = new wxCheckBox(cb, ID_CURVE_CLOSED, L"closed");
  curve_object = new wxChoice(cb, ID_CURVE_OBJECT, wxDefaultPosition, dialog_units(45));
  split_row->Add(curve_closed, 0, wxALL | wxALIGN_CENTER_VERTICAL, 2);
  split_row->Add(curve_object, 0, wxALL, 1);
  split_row->Add(new wxButton(cb, ID_CURVE_SPLIT, L"Split", wxDefaultPosition, dialog_units(24)), 0,
                 wxALL, 1);
  cbox->Add(split_row, 0);
  page->Add(cbox, 0, wxEXPAND | wxALL, 2);
  SetSizer(page);
  // The model may have changed since the constructor ran, so the new controls are brought up to
  // date at once.
  show_model();
}

// ---- the model into the controls ---------------------------------------------------

std::vector<wxString> landmarks_page::selected_texts() const {
  std::vector<wxString> texts;
  for (unsigned i = 0; i < landmark_list->GetCount(); ++i)
    if (landmark_list->IsSelected(int(i))) texts.push_back(landmark_list->GetString(i));
  return texts;
}

// A list box shows the items given, sorted, with those named selected; it is
// refilled only when its items changed, so that a click keeps its place.
static void landmarks_show_list(wxListBox* list, const std::vector<wxString>& items,
                                const std::vector<wxString>& selected) {
  // The contents count as unchanged when the number of items agrees and each item is found with
  // its exact case. The order is not compared, since the list box sorts for itself.
  bool same = list->GetCount() == items.size();
  for (size_t i = 0; same && i < items.size(); ++i) same = list->FindString(items[i], true) != wxNOT_FOUND;
  if (!same) {
    list->Clear();
    for (const wxString& item : items) list->Append(item);
  }
  for (unsigned i = 0; i < list->GetCount(); ++i) {
    const bool on = std::find(selected.begin(), selected.end(), list->GetString(i)) != selected.end();
    // Only items whose state differs are touched. Setting a selection from code raises no event in
    // wxWidgets, so this does not call the select handlers again.
    if (list->IsSelected(int(i)) != on) list->SetSelection(int(i), on);
  }
}

// The colour depends on the text alone: grey for the placeholder, the grid's default for a value.
// Returning early on equal text therefore leaves the right colour in place, provided the cell was
// coloured when its text was set.
void landmarks_page::set_cell(wxGrid* grid, int row, int col, const wxString& text) {
  if (grid->GetCellValue(row, col) == text) return;
  grid->SetCellValue(row, col, text);
  grid->SetCellBackgroundColour(row, col,
                                text == kNoValue ? wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)
                                                 : grid->GetDefaultCellBackgroundColour());
}

void landmarks_page::show_landmark_list() {
  landmarks_show_list(landmark_list, model_.items, model_.selected);
  const landmark_rows& rows = model_.rows;
  for (int r = 0; r < landmark_rows::ROWS; ++r) {
    // ChangeValue is used because, unlike SetValue, it sends no text event. Skipping equal text
    // leaves the insertion point alone while the user is in the field.
    if (row_name[r]->GetValue() != rows.shown[size_t(r)]) row_name[r]->ChangeValue(rows.shown[size_t(r)]);
    row_name[r]->SetEditable(rows.used[size_t(r)]);
  }
  // The model stores position by landmark first and by coordinate second, whereas the grid takes
  // its row first, so the two indexes swap places here.
  for (int c = 0; c < landmark_rows::ROWS; ++c)
    for (int r = 0; r < 4; ++r) set_cell(position_grid, r, c, model_.position[size_t(c)][size_t(r)]);
  for (int c = 0; c < 3; ++c) set_cell(distance_grid, 0, c, model_.distance[size_t(c)]);
  for (wxGrid* grid : {position_grid, distance_grid}) {
    // The columns are fitted to the new texts, then the row label width is set back to the 40
    // dialog units chosen when the grids were built.
    grid->AutoSize();
    grid->SetRowLabelSize(dialog_units(40).x);
  }
  delete_all->Enable(model_.any_landmarks);
  export_button->Enable(model_.any_landmarks);
  snap->SetValue(model_.snap);
}

void landmarks_page::show_curves() {
  // The curve list allows a single selection, so the helper gets a list of one name, or an empty
  // one when no curve is selected.
  landmarks_show_list(curve_list, model_.curve_items,
                      model_.curve_selected.empty() ? std::vector<wxString>{}
                                                    : std::vector<wxString>{model_.curve_selected});
  if (curve_name->GetValue() != model_.curve_name) curve_name->ChangeValue(model_.curve_name);
  curve_name->SetEditable(model_.curve_shown);
  curve_closed->SetValue(model_.curve_closed);
  curve_closed->Enable(model_.curve_shown);
  // Unlike the two list boxes, the choice keeps the order of the objects, and its index serves as
  // the object number. The names are therefore compared position by position, and a changed order
  // alone causes a refill.
  bool same = curve_object->GetCount() == model_.objects.size();
  for (size_t i = 0; same && i < model_.objects.size(); ++i)
    same = curve_object->GetString(unsigned(i)) == model_.objects[i];
  if (!same) {
    curve_object->Clear();
    for (const wxString& name : model_.objects) curve_object->Append(name);
  }
  const int n = model_.curve_object;
  // An object number outside the choice, such as -1, clears the selection.
  curve_object->SetSelection(n >= 0 && unsigned(n) < curve_object->GetCount() ? n : wxNOT_FOUND);
  curve_object->Enable(model_.curve_shown);
}

void landmarks_page::show_model() {
  show_landmark_list();
  show_curves();
  // The fit comes last, after both parts have their new texts and sizes.
  fit_contents();
}

// ---- change procedures ---------------------------------------------------------------

void landmarks_page::tell_selection(const std::optional<bool>& locate_enabled) {
  // An empty locate_enabled means the grid refresh broke off at a row whose landmark has gone. The
  // listener is then not told, and neither is it when no callback has been set.
  if (locate_enabled && selection_changed) selection_changed(model_.rows.key, model_.rows.used, *locate_enabled);
}

void landmarks_page::update_landmark_grid() {
  // This path asks the model for the grid only and does not rebuild the list; the constructor's
  // watches go to update_landmark_list instead.
  tell_selection(model_.refresh_grid(lms()));
  show_model_if_built();
}

void landmarks_page::update_landmark_list() {
  tell_selection(model_.rebuild_list(lms()));
  show_model_if_built();
}

void landmarks_page::update_curve_list() {
  model_.rebuild_curves(curves());
  show_model_if_built();
}

void landmarks_page::show_objects(const std::vector<wxString>& names) {
  model_.set_objects(names);
  show_model_if_built();
}

// ---- landmark handlers ---------------------------------------------------------------

void landmarks_page::OnLandmarksSelect(wxCommandEvent&) {
  // The list box shows the raw click until the model is shown again. After a fourth selection that
  // second step is what takes the mark off the displaced item.
  tell_selection(model_.select(selected_texts(), lms()));
  show_model_if_built();
}

void landmarks_page::OnLandmarksName(wxCommandEvent& event) {
  const int r = event.GetId() - ID_LANDMARKS_NAME_1;
  if (r < 0 || r >= landmark_rows::ROWS) return;
  bool fiducial = false;
  const rename_result result = rename_landmark(lms(), model_.rows, r, row_name[r]->GetValue(), fiducial);
  // A refusal writes no resource, so no change procedure would run and the rejected text would
  // stay in the field. Showing the model puts the old name back.
  if (result == rename_result::refused) show_model_if_built();
  // Only a real renaming goes on to the write, which has the list rebuilt under the new name.
  if (result != rename_result::renamed) return;
  (fiducial ? rt().FIDUCIAL : rt().LANDMARK)->write();
}

void landmarks_page::OnLandmarksDelete(wxCommandEvent& event) {
  const int r = event.GetId() - ID_LANDMARKS_DELETE_1;
  if (r < 0 || r >= landmark_rows::ROWS || !model_.rows.used[size_t(r)]) return;
  size_t pos = 0;
  if (!lms().find_by_name(model_.rows.key[size_t(r)], pos)) return;
  // The kind is read before the erase, since afterwards the position belongs to the next landmark
  // or lies past the end. It decides which of the two resources is written.
  const bool fiducial = lms()[pos].kind == LM_FIDUCIAL;
  // The row is not freed here. The write that follows runs update_landmark_list, which rebuilds
  // the model from the shortened set.
  lms().items.erase(lms().items.begin() + long(pos));
  (fiducial ? rt().FIDUCIAL : rt().LANDMARK)->write();
}

void landmarks_page::OnLandmarksFind(wxCommandEvent& event) {
  const int r = event.GetId() - ID_LANDMARKS_FIND_1;
  if (r < 0 || r >= landmark_rows::ROWS || !model_.rows.used[size_t(r)]) return;
  size_t pos = 0;
  if (!lms().find_by_name(model_.rows.key[size_t(r)], pos)) return;
  const landmark_t& lm = lms()[pos];
  resource_table_t& t = rt();
  if (lm.kind == LM_2D) {
    const long frame = landmark_frame(lm.z);
    // A frame number outside the loaded data makes Find do nothing, and the location resources
    // stay untouched.
    if (frame < 0 || frame >= t.RES_BUF_FRAMES->read()) return;
    // The flag and the pixel position are stored before the frame is written, so whatever reacts
    // to the frame change finds them in place. Writing the frame first would let it see the
    // previous location.
    t.FINDING_LOCATION->write_no_changeprocs();
    // The division turns the coordinate into a pixel index and the cast drops the fraction: 2.57
    // at a scale of 0.1 gives 25.
    t.FIND_LOCATION_X->write_no_changeprocs(long(lm.x / t.RES_XSCALE->read()));
    t.FIND_LOCATION_Y->write_no_changeprocs(long(lm.y / t.RES_YSCALE->read()));
    t.RES_BUF_CURRENT_FRAME->write(frame);
    return;
  }
  // Landmarks with a real z go to the callback as a point in space, in the units they are stored
  // in, and not in the millimetres the grid shows.
  const double point[3] = {lm.x, lm.y, lm.z};
  if (find_location) find_location(point);
}

void landmarks_page::OnLandmarksExport(wxCommandEvent&) {
  wxString path;
  int filter = 0;
  if (!dialogs_->choose_export_file(this, path, filter)) return;
  // An extension is added only to a name without any dot, so "scan" becomes "scan.csv" while
  // "scan.v2" stays as typed. This precedes the existence test, so that the question concerns the
  // file that will be written.
  if (!wxFileName(path).GetFullName().Contains(".")) path += filter == 1 ? ".txt" : ".csv";
  if (wxFileName::FileExists(path) &&
      !dialogs_->ask_ok_cancel(L"Append landmarks",
                               L" This file already exists - landmarks will be appended.\n Select OK "
                               L"to proceed and append data."))
    return;
  resource_table_t& t = rt();
  const std::vector<wxString> lines =
      landmark_export_lines(lms(), t.RES_OBJECT->read(), NUM_USER_OBJECTS,
                            t.RES_ASCII_FILENAME->read().GetFullPath());
  wxString error;
  if (!append_landmark_export(path, lines, error)) wxLogError("%s", error);
}

void landmarks_page::OnLandmarksDeleteAll(wxCommandEvent&) {
  // In expert mode the question is skipped and the deletion goes ahead at once.
  if (!rt().RES_EXPERT_MODE->read() &&
      !dialogs_->ask_yes_no(L"Delete landmarks", L"Delete all landmarks in this data set?"))
    return;
  lms().remove_data_landmarks();
  lms().remove_fiducials();
  // Both sets are emptied before either resource is written. FIDUCIAL comes last and is the write
  // that runs change procedures; the list update is among them, since it watches both resources.
  rt().LANDMARK->write_no_changeprocs();
  rt().FIDUCIAL->write();
}

void landmarks_page::OnLandmarksSnap(wxCommandEvent& event) {
  // The model has to be kept in step, because show_landmark_list sets the check box from it at
  // each refresh.
  model_.snap = event.IsChecked();
  rt().RES_SNAP_LANDMARKS->write(model_.snap);
}

// ---- curves -----------------------------------------------------------------------

void landmarks_page::OnCurveSelect(wxCommandEvent&) {
  // With nothing selected the text is empty, and the model is given that as its choice.
  model_.select_curve(curves(), curve_list->GetStringSelection());
  show_model_if_built();
}

void landmarks_page::OnCurveName(wxCommandEvent&) {
  // The event also arrives when the field merely loses the focus, so it can come while no curve is
  // held.
  if (find_curve(curves(), model_.held) < 0) return;
  // The held key is passed along because the renaming has to update it too: later lookups go by
  // that key. Its part after the first colon is the name, so "2:Rim" puts "Rim" in the field, and
  // further colons stay in the name.
  const bool renamed = rename_curve(curves(), model_.held, curve_object->GetSelection(), curve_name->GetValue());
  // Renamed, the held key names the new name; refused, the old one.
  model_.curve_name = model_.held.AfterFirst(':');
  if (!renamed) {
    show_model_if_built();
    return;
  }
  rt().CURVE->write();
}

void landmarks_page::remap_curves(int object) {
  // An object without a surface is passed over, so callers may hand in any object number,
  // including -1.
  if (surface_interp* s = landmarks_surface_of(object)) s->map_curves_to_surface(false);
}

void landmarks_page::OnCurveDelete(wxCommandEvent&) {
  const int k = find_curve(curves(), model_.held);
  if (k < 0) return;
  // The object number is copied before the erase, as the curve is gone when its surface is mapped
  // again.
  const int object = curves()[size_t(k)].object;
  curves().curves.erase(curves().curves.begin() + k);
  // The remaining curves are mapped before CURVE is written, so that its change procedures already
  // meet the updated surface.
  remap_curves(object);
  rt().CURVE->write();
}

void landmarks_page::OnCurveFind(wxCommandEvent&) {
  const int k = find_curve(curves(), model_.held);
  if (k < 0 || curves()[size_t(k)].points.empty()) return;
  // The view goes to the curve's first point; the test above ensures there is one.
  const curve_point& p = curves()[size_t(k)].points.front();
  const double point[3] = {p.x, p.y, p.z};
  if (find_location) find_location(point);
}

void landmarks_page::OnCurveSplit(wxCommandEvent&) {
  int k = -1;
  // The search differs from the find_curve calls elsewhere in that it also demands a surface and
  // stops at the first curve that meets both conditions. That is why the pointer fetched below is
  // not tested again.
  for (size_t i = 0; i < curves().size() && k < 0; ++i)
    if (curve_key(curves()[i]) == model_.held && landmarks_surface_of(curves()[i].object))
      k = static_cast<int>(i);
  if (k < 0) return;
  const int object = curves()[size_t(k)].object;
  surface_interp* s = landmarks_surface_of(object);
  if (!s->split_along_curve(curves()[size_t(k)])) {
    wxLogError(
        "Surface splitting was not successful.\n\nThe curve must be closed in order to split the "
        "surface.\nAlternatively, try defining more points between any two marked red,\nor reducing the "
        "convexity at any single point marked red.");
    return;
  }
  // The same surface written again: everything that shows it is redrawn.
  rt().RES_SURFACE[object]->write(s);
}

void landmarks_page::OnCurveClosed(wxCommandEvent& event) {
  const int k = find_curve(curves(), model_.held, true);
  if (k < 0) return;
  curve_t& c = curves()[size_t(k)];
  // Curve and model get the same value, so the check box keeps its state when the change procedure
  // shows the model.
  c.closed = model_.curve_closed = event.IsChecked();
  remap_curves(c.object);
  rt().CURVE->write();
}

void landmarks_page::OnCurveObject(wxCommandEvent&) {
  int old_object = -1;
  const long n = curve_object->GetSelection();
  switch (move_curve(curves(), model_.held, n, rt().CURRENT_MAX_OBJECTS->read(), old_object)) {
    case curve_move::nothing:
      return;
    case curve_move::refused: {
      const int k = find_curve(curves(), model_.held, true);
      // The choice already displays the object the user picked. The model is set to the one the
      // curve still belongs to, and showing it turns the choice back.
      if (k >= 0) model_.curve_object = curves()[size_t(k)].object;
      show_model_if_built();
      return;
    }
    case curve_move::moved:
      model_.curve_object = int(n);
      // Both objects are affected: the old surface has lost a curve and the new one has gained it.
      // They are mapped before CURVE is written, as in the other curve handlers.
      remap_curves(old_object);
      remap_curves(int(n));
      rt().CURVE->write();
      return;
  }
}
