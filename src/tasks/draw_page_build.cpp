// Construction of the Draw page: its four groups of controls and the object
// rows.
#include <algorithm>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/notebook.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "registry/resource_table.h"
#include "tasks/draw_page.h"
#include "tasks/draw_page_rules.h"
#include "tasks/task_ids.h"
#include "views/button_labels.h"
#include "views/globcmap.h"
#include "views/page_wheel.h"
#include "views/toolkit_calls.h"

namespace {

// The toolkit's label style draws the current value and both ends of the range beside the slider,
// so the limits given at each use are also what the user reads.
constexpr long kLabelledSlider = wxSL_HORIZONTAL | wxSL_LABELS;

// Makes a button as a child of `parent` but places it in `row`. The window parent owns the button,
// while the sizer only positions it, so the pointer returned may be kept in a page member without
// being deleted there.
wxButton* button(wxWindow* parent, wxSizer* row, int id, const wchar_t* label, wxSize size) {
  auto* b = new wxButton(parent, id, label, wxDefaultPosition, size);
  row->Add(b, 0, wxALL, 1);
  return b;
}

// Makes a static text and adds it to `sizer` at once, so the order of calls is the order on the
// page. An id is passed only for the lines that need a fixed one, such as the area, perimeter and
// volume lines.
wxStaticText* text(wxWindow* parent, wxSizer* sizer, const wchar_t* label, int id = wxID_ANY) {
  auto* t = new wxStaticText(parent, id, label);
  sizer->Add(t, 0, wxALL | wxALIGN_CENTER_VERTICAL, 2);
  return t;
}

// Reads a resource as the 32-bit number that the toolkit's sliders and choices take as position or
// selection.
int32_t value_of(long_res_t* res) { return static_cast<int32_t>(res->read()); }

}  // namespace

// Builds the page from the top down, then registers the refresh, makes the rows and sets the first
// states. The order matters: the rows need rows_sizer_ and rows_box_, the object list needs
// object_choice from the second group, and show_threshold_grid needs the finished contour group.
// Fitting comes last, when every item is in the sizers.
draw_page::draw_page(wxNotebook* notebook, task_page_host& host)
    : task_page(notebook, L"Draw", host) {
  resource_table_t& t = *resource_table;
  page_sizer_ = new wxBoxSizer(wxVERTICAL);
  build_all_objects_group(page_sizer_);
  build_current_object_group(page_sizer_);
  build_surface_group(page_sizer_);
  build_contour_group(page_sizer_);

  auto* props = new wxStaticBoxSizer(wxVERTICAL, this, L"Object properties");
  // build_row uses this box as the parent of its controls, so it has to be set before
  // create_object_properties is called below.
  rows_box_ = props->GetStaticBox();
  apply_to_all = new wxCheckBox(props->GetStaticBox(), ID_APPLY_TO_ALL_OBJECTS,
                                L"Apply changes to all objects");
  props->Add(apply_to_all, 0, wxALL, 2);
  // A sizer of its own for the rows, apart from the "Apply changes" box above it. Item i is
  // therefore row i, and clearing the sizer removes rows and nothing else.
  rows_sizer_ = new wxBoxSizer(wxVERTICAL);
  props->Add(rows_sizer_, 0, wxEXPAND);
  page_sizer_->Add(props, 0, wxEXPAND | wxALL, 2);

  // One functor serves all the watches below, so a change to any of these resources leads to the
  // same update(). A new control whose resource can change elsewhere needs its resource in these
  // lists to stay in step.
  base_functor* refresh = procs_.make(this, &draw_page::update);
  procs_.watch(refresh, {t.RES_BUF_CURRENT_FRAME, t.CURRENT_OBJECT, t.RES_SURFACE_RESOLUTION,
                         t.RES_SURFACE_SMOOTHING, t.RES_SURFACE_CONNECT_OBJECTS,
                         t.RES_SURFACE_CONNECT_HOLES, t.RES_SURFACE_COVER,
                         t.RES_SURFACE_COMPOUND_THICK, t.RES_SURFACE_COMPOUND_TYPE,
                         t.RES_CMAP_BINARY, t.RES_CMAP_LABELS, t.RES_CMAP_GREY_LO,
                         t.RES_CMAP_GREY_HI, t.RES_CMAP_GREY_ANTI, t.RES_BUF_DOPPLER,
                         t.RES_SEGMENT_TYPE, t.RES_SEGMENT_FRAME, t.RES_SEGMENT_RANGE,
                         t.RES_SEGMENT_CONNECTED, t.RES_SEGMENT_RIDGES, t.RES_SEGMENT_VALLEYS,
                         t.RES_JUMP_THRESH, t.RES_CONCAVITY_STRENGTH, t.RES_SIMPLIFY_THRESH,
                         t.RES_SEGMENT_OBJECTS});
  // Surfaces are watched one by one, as each user object has a resource of its own.
  for (int k = 0; k < NUM_USER_OBJECTS; ++k) procs_.watch(refresh, t.RES_SURFACE[k]);
  procs_.watch(refresh, {t.RES_BUF_FRAMES, t.RES_POS_REC, t.OBJECT, t.CONT, t.RES_XSCALE,
                         t.RES_YSCALE, t.RES_XTRANS, t.RES_YTRANS, t.RES_ZTRANS, t.RES_AZIMUTH,
                         t.RES_ELEVATION, t.RES_ROLL, t.RES_DICOM_REDRAW, t.RES_DICOM_UNITS});

  const int32_t count = static_cast<int32_t>(t.CURRENT_MAX_OBJECTS->read());
  create_object_properties(count);
  // Runs to row_count() and not to rows.size(): at this point only the first row is built, yet the
  // list must name every object.
  for (int32_t i = 0; i < row_count(); ++i) object_choice->Append(t.RES_OBJECT->read()[i].name);
  const int32_t current = static_cast<int32_t>(t.CURRENT_OBJECT->read());
  // A current object outside the list leaves the choice without a selection, as the toolkit
  // accepts only indices of existing items.
  if (current >= 0 && current < row_count()) object_choice->SetSelection(current);

  // These controls start disabled, whatever the resources hold at construction.
  for (wxWindow* w : std::initializer_list<wxWindow*>{
           update_all, update_current, revert_all, revert_current, save_all, save_current,
           delete_all, delete_current, find, find_contours, create_from_labels, import_contours,
           show_thresholds, show_labels})
    w->Disable();
  // Importing a surface needs loaded frames together with their position record; either one
  // missing keeps the button off.
  import_surface->Enable(t.RES_POS_REC->read() && t.RES_BUF_FRAMES->read() != 0);
  // Called once here so that the page starts with only the cells of the present mode showing,
  // before its size is fitted.
  show_threshold_grid();

  SetSizer(page_sizer_);
  keep_button_labels_whole(this);
  // Where the column is narrower than the page (large scales with small
  // text cut its third button column), the page's scroll bars stay in
  // sight: the toolkit's overlay bars show only while the pointer moves.
  const toolkit_calls& tk = toolkit();
  // The call is made only if the toolkit table has an entry for it and the page already has a
  // native window.
  if (tk.gtk_scrolled_window_set_overlay_scrolling && GetHandle())
    tk.gtk_scrolled_window_set_overlay_scrolling(GetHandle(), 0);
  fit_contents();
  Bind(wxEVT_PAINT, &draw_page::OnPagePaint, this);
}

// The controls are children of the static box, not of the page, and each line of buttons is a
// horizontal sizer stacked in the box. Two widths keep the columns aligned: 30 dialog units for
// the short buttons and 95 for those that fill a line.
void draw_page::build_all_objects_group(wxSizer* page) {
  auto* box = new wxStaticBoxSizer(wxVERTICAL, this, L"All objects");
  wxWindow* p = box->GetStaticBox();
  const wxSize small = dialog_units(30), wide = dialog_units(95);
  auto* r1 = new wxBoxSizer(wxHORIZONTAL);
  update_all = button(p, r1, ID_UPDATE_ALL_SURFACE, L"Update", small);
  revert_all = button(p, r1, ID_REVERT_ALL_SURFACE, L"Revert", small);
  save_all = button(p, r1, ID_SAVE_ALL_SURFACE, L"Save", small);
  auto* r2 = new wxBoxSizer(wxHORIZONTAL);
  delete_all = button(p, r2, ID_DELETE_ALL_OBJECTS, L"Delete", small);
  reset_all = button(p, r2, ID_RESET_ALL_PROPERTIES, L"Reset", small);
  pack = button(p, r2, ID_PACK_OBJECTS, L"Pack", small);
  auto* r3 = new wxBoxSizer(wxHORIZONTAL);
  create_from_labels = button(p, r3, ID_CREATE_CONTOURS, L"Create from label data", wide);
  auto* r4 = new wxBoxSizer(wxHORIZONTAL);
  import_contours = button(p, r4, ID_IMPORT_CONTOURS, L"Import from data files", wide);
  for (wxSizer* r : {r1, r2, r3, r4}) box->Add(r);
  page->Add(box, 0, wxEXPAND | wxALL, 2);
}

// Laid out like the group above, with the object list on top and the measurement lines at the
// bottom. The list is left empty here; the constructor fills it once the number of rows is known.
void draw_page::build_current_object_group(wxSizer* page) {
  auto* box = new wxStaticBoxSizer(wxVERTICAL, this, L"Current object");
  wxWindow* p = box->GetStaticBox();
  const wxSize small = dialog_units(30), mid = dialog_units(62);
  object_choice = new wxChoice(p, ID_CURRENT_OBJECT, wxDefaultPosition, dialog_units(95));
  box->Add(object_choice, 0, wxALL, 1);
  auto* r2 = new wxBoxSizer(wxHORIZONTAL);
  update_current = button(p, r2, ID_UPDATE_CURRENT_SURFACE, L"Update", small);
  revert_current = button(p, r2, ID_REVERT_CURRENT_SURFACE, L"Revert", small);
  save_current = button(p, r2, ID_SAVE_CURRENT_SURFACE, L"Save", small);
  auto* r3 = new wxBoxSizer(wxHORIZONTAL);
  delete_current = button(p, r3, ID_DELETE_OBJECTS, L"Delete", small);
  reset_current = button(p, r3, ID_RESET_CURRENT_PROPERTIES, L"Reset properties", mid);
  auto* r4 = new wxBoxSizer(wxHORIZONTAL);
  find = button(p, r4, ID_FIND_OBJECT, L"Find", small);
  import_surface = button(p, r4, ID_IMPORT_SURFACE, L"Import surface", mid);
  auto* r5 = new wxBoxSizer(wxHORIZONTAL);
  text(p, r5, L"Find contours:");
  // Range and value are all 1, so the slider has a single position until it is given a real range.
  find_contours = new wxSlider(p, ID_FIND_CONTOURS, 1, 1, 1, wxDefaultPosition, dialog_units(50),
                               wxSL_HORIZONTAL);
  // A page step of 1 makes a click beside the thumb move by one contour, so none is jumped over.
  find_contours->SetPageSize(1);
  r5->Add(find_contours, 0, wxALL, 1);
  for (wxSizer* r : {r2, r3, r4, r5}) box->Add(r);
  // Dashes hold the place of each number and give the lines a width for the first layout while
  // there is nothing to report.
  position_line = text(p, box, L"At: ---.-, ---.-, ---.- mm");
  area_line = text(p, box, L"Area: ---.--- sq mm", ID_AREA_LINE);
  perimeter_line = text(p, box, L"Perimeter: ---.--- mm", ID_PERIMETER_LINE);
  volume_line = text(p, box, L"Volume: ---.--- ml", ID_VOLUME_LINE);
  page->Add(box, 0, wxEXPAND | wxALL, 2);
}

// Each control takes its starting value from its resource as it is made, so the page opens with
// the settings in force.
void draw_page::build_surface_group(wxSizer* page) {
  resource_table_t& t = *resource_table;
  auto* box = new wxStaticBoxSizer(wxVERTICAL, this, L"Surface creation");
  wxWindow* p = box->GetStaticBox();
  // Makes a labelled choice on a line of its own. The resource's number is used directly as the
  // index of the item, so the order of the items is part of the setting's meaning: with the
  // resolutions below, 4 selects "Medium". Inserting or moving an item would change what a stored
  // number means.
  auto choice = [&](const wchar_t* label, int id, int width,
                    std::initializer_list<const wchar_t*> items, long_res_t* res) {
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    text(p, row, label);
    auto* c = new wxChoice(p, id, wxDefaultPosition, dialog_units(width));
    for (const wchar_t* item : items) c->Append(item);
    c->SetSelection(value_of(res));
    row->Add(c, 0, wxALL, 1);
    box->Add(row);
    return c;
  };
  resolution = choice(L"Resolution:", ID_SURFACE_RESOLUTION, 55,
                      {L"Uber low", L"Super low", L"Very low", L"Low", L"Medium", L"High", L"Very high"},
                      t.RES_SURFACE_RESOLUTION);
  smoothing = choice(L"Smoothing:", ID_SURFACE_SMOOTHING, 55,
                     {L"None", L"Very low", L"Low", L"Medium", L"High", L"Very high"},
                     t.RES_SURFACE_SMOOTHING);
  auto* prioritise = new wxBoxSizer(wxHORIZONTAL);
  text(p, prioritise, L"Prioritise ");
  connect_objects = new wxCheckBox(p, ID_SURFACE_CONNECT_OBJECTS, L"body,");
  connect_holes = new wxCheckBox(p, ID_SURFACE_CONNECT_HOLES, L"holes");
  connect_objects->SetValue(t.RES_SURFACE_CONNECT_OBJECTS->read());
  connect_holes->SetValue(t.RES_SURFACE_CONNECT_HOLES->read());
  prioritise->Add(connect_objects, 0, wxALL, 1);
  prioritise->Add(connect_holes, 0, wxALL, 1);
  box->Add(prioritise);
  cover = new wxCheckBox(p, ID_SURFACE_COVER, L"Cover ends within data");
  cover->SetValue(t.RES_SURFACE_COVER->read());
  box->Add(cover, 0, wxALL, 1);
  text(p, box, L"Compounding depth (pixels):");
  // The depth is signed, with 0 in the middle of the range.
  compound_thick = new wxSlider(p, ID_SURFACE_COMPOUND_THICK, value_of(t.RES_SURFACE_COMPOUND_THICK),
                                -40, 40, wxDefaultPosition, dialog_units(95), kLabelledSlider);
  box->Add(compound_thick, 0, wxALL, 1);
  compound_type = choice(L"Compounding:", ID_SURFACE_COMPOUND_TYPE, 45,
                         {L"Maximum", L"Minimum", L"Average"}, t.RES_SURFACE_COMPOUND_TYPE);
  page->Add(box, 0, wxEXPAND | wxALL, 2);
}

// Runs from what is displayed, through the threshold bands and the choice of regions, to the
// shaping of the contours. Three local helpers cover the three slider layouts: in the two-column
// grid, within a line of text, and below a label.
void draw_page::build_contour_group(wxSizer* page) {
  resource_table_t& t = *resource_table;
  auto* box = new wxStaticBoxSizer(wxVERTICAL, this, L"Contour creation");
  wxWindow* p = box->GetStaticBox();
  auto* show = new wxBoxSizer(wxHORIZONTAL);
  text(p, show, L"Show ");
  show_thresholds = new wxCheckBox(p, ID_CMAP_BINARY, L"thresholds,");
  show_labels = new wxCheckBox(p, ID_CMAP_LABELS, L"labels");
  show_thresholds->SetValue(t.RES_CMAP_BINARY->read());
  show_labels->SetValue(t.RES_CMAP_LABELS->read());
  show->Add(show_thresholds, 0, wxALL, 1);
  show->Add(show_labels, 0, wxALL, 1);
  box->Add(show);

  // The grid fills row by row, so label and control must be added in pairs. show_threshold_grid
  // addresses the cells by index: 0 to 5 are the grey band, 6 and 7 the unit texts, 8 to 15 the
  // red and blue bands. Adding or moving a cell here means changing the indices there.
  threshold_grid = new wxFlexGridSizer(2);
  auto grid_slider = [&](const wchar_t* label, int id, long_res_t* res) {
    text(p, threshold_grid, label);
    auto* s = new wxSlider(p, id, value_of(res), 0, 255, wxDefaultPosition, dialog_units(80),
                           kLabelledSlider);
    // A band is tuned level by level: GTK's wheel moved it 26 levels a notch.
    wheel_steps_by_line(s);
    threshold_grid->Add(s, 0, wxALL, 1);
    return s;
  };
  grey_lo = grid_slider(L"Grey:", ID_CMAP_GREY_LO, t.RES_CMAP_GREY_LO);
  grey_hi = grid_slider(L"to", ID_CMAP_GREY_HI, t.RES_CMAP_GREY_HI);
  grey_anti = grid_slider(L"not", ID_CMAP_GREY_ANTI, t.RES_CMAP_GREY_ANTI);
  // These two texts take cells 6 and 7, the only pair without a slider.
  threshold_unit = text(p, threshold_grid, L"(??:");
  threshold_values = text(p, threshold_grid, L" none / none / none)");
  red_lo = grid_slider(L"Red:", ID_CMAP_RED_LO, t.RES_CMAP_RED_LO);
  red_hi = grid_slider(L"to", ID_CMAP_RED_HI, t.RES_CMAP_RED_HI);
  blue_lo = grid_slider(L"Blue:", ID_CMAP_BLUE_LO, t.RES_CMAP_BLUE_LO);
  blue_hi = grid_slider(L"to", ID_CMAP_BLUE_HI, t.RES_CMAP_BLUE_HI);
  box->Add(threshold_grid);

  auto* regions = new wxBoxSizer(wxHORIZONTAL);
  text(p, regions, L"Segment regions:");
  segment_type = new wxChoice(p, ID_SEGMENT_TYPE, wxDefaultPosition, dialog_units(40));
  // The item's index is the value of the setting, so 0 is "All", 1 "Holes" and 2 "Body"; the order
  // must stay.
  for (const wchar_t* item : {L"All", L"Holes", L"Body"}) segment_type->Append(item);
  segment_type->SetSelection(value_of(t.RES_SEGMENT_TYPE));
  regions->Add(segment_type, 0, wxALL, 1);
  box->Add(regions);

  // Puts the slider between two pieces of text, so that the line reads as a phrase such as "Every
  // 5 frames".
  auto inline_slider = [&](const wchar_t* before, int id, int width, int lo, int hi, long_res_t* res,
                           const wchar_t* after) {
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    text(p, row, before);
    auto* s = new wxSlider(p, id, value_of(res), lo, hi, wxDefaultPosition, dialog_units(width),
                           kLabelledSlider);
    row->Add(s, 0, wxALL, 1);
    text(p, row, after);
    box->Add(row);
    return s;
  };
  segment_frame = inline_slider(L"Every ", ID_SEGMENT_FRAME, 56, 0, 50, t.RES_SEGMENT_FRAME, L"frames");
  segment_range = inline_slider(L"Within ", ID_SEGMENT_RANGE, 61, 0, 300, t.RES_SEGMENT_RANGE, L"mm");
  segment_connected = new wxCheckBox(p, ID_SEGMENT_CONNECTED, L"Connected regions only");
  segment_connected->SetValue(t.RES_SEGMENT_CONNECTED->read());
  box->Add(segment_connected, 0, wxALL, 1);
  auto* look = new wxBoxSizer(wxHORIZONTAL);
  text(p, look, L"Look for ");
  segment_ridges = new wxCheckBox(p, ID_SEGMENT_RIDGES, L"ridges,");
  segment_valleys = new wxCheckBox(p, ID_SEGMENT_VALLEYS, L"valleys");
  segment_ridges->SetValue(t.RES_SEGMENT_RIDGES->read());
  segment_valleys->SetValue(t.RES_SEGMENT_VALLEYS->read());
  look->Add(segment_ridges, 0, wxALL, 1);
  look->Add(segment_valleys, 0, wxALL, 1);
  box->Add(look);
  valley_notice = new wxStaticText(p, wxID_ANY, wxEmptyString);
  box->Add(valley_notice, 0, wxALL, 2);
  // A hidden window gets no room from its sizer, so the line below "Look for" closes up until
  // there is a notice. Showing or hiding it later needs a new layout.
  valley_notice->Hide();

  // The label and slider go straight into the box, one below the other, which leaves the slider
  // nearly the whole width of the column.
  auto stacked_slider = [&](const wchar_t* label, int id, int lo, int hi, long_res_t* res) {
    text(p, box, label);
    auto* s = new wxSlider(p, id, value_of(res), lo, hi, wxDefaultPosition, dialog_units(90),
                           kLabelledSlider);
    box->Add(s, 0, wxALL, 1);
    return s;
  };
  jump_thresh = stacked_slider(L"Join gaps of (pixels):", ID_JUMP_THRESH, 0, 50, t.RES_JUMP_THRESH);
  concavity = stacked_slider(L"Fix concavities (strength):", ID_CONCAVITY_STRENGTH, 0, 100,
                             t.RES_CONCAVITY_STRENGTH);
  // The slider counts tenths of a pixel, as sliders hold whole numbers: 15 stands for 1.5 pixels.
  simplify = stacked_slider(L"Contour accuracy (x0.1 pixels):", ID_SIMPLIFY_THRESH, 0, 50,
                            t.RES_SIMPLIFY_THRESH);
  // Starts at 1, not 0, since a split into no objects has no meaning.
  segment_objects = stacked_slider(L"Split into objects, up to:", ID_SEGMENT_OBJECTS, 1, 200,
                                   t.RES_SEGMENT_OBJECTS);
  page->Add(box, 0, wxEXPAND | wxALL, 2);
}

// Shows the cells of either the grey or the colour bands, depending on whether the data is
// Doppler, and enables the matching sliders. Visibility and enabling are separate: the bands stay
// visible with "thresholds" unticked, but can't be moved.
void draw_page::show_threshold_grid() {
  resource_table_t& t = *resource_table;
  const bool doppler = t.RES_BUF_DOPPLER->read();
  const bool binary = t.RES_CMAP_BINARY->read();
  // The unit cells belong to loaded 16-bit medical data: closing such data
  // leaves RES_BUF_DICOM set, but no values to show in its units.
  const bool units = t.RES_BUF_FRAMES->read() > 0 && t.RES_BUF_DICOM->read() && !dicom_samples_8bit();
  for (size_t i = 0; i < 16; ++i) {
    // Doppler data shows cells 8 to 15. Other data shows 0 to 5, and also 6 and 7 when there are
    // units to give. For example, plain grey data shows three rows, and 16-bit medical data four.
    bool shown = doppler ? i >= 8 : i < 6 || (i < 8 && units);
    threshold_grid->Show(i, shown);
  }
  // The sliders of the mode not in use are disabled as well as hidden.
  for (wxSlider* s : {grey_lo, grey_hi, grey_anti}) s->Enable(!doppler && binary);
  for (wxSlider* s : {red_lo, red_hi, blue_lo, blue_hi}) s->Enable(doppler && binary);
  // Showing or hiding a cell does not move the others by itself; the grid has to be laid out again
  // to close the gaps.
  threshold_grid->Layout();
}

// Brings the rows to the wanted number without fitting the page, which is left to the caller.
// While rows are deferred, a count of 12 builds row 0 and keeps room for 11; once they are not, it
// builds all 12. There must be no return between Freeze and Thaw, or the page would stay frozen.
void draw_page::create_object_properties(int32_t count) {
  Freeze();
  const int32_t n = std::clamp<int32_t>(count, 0, DRAW_MAX_ROWS);
  // The spacer goes first. New rows are appended and would otherwise land below it, and the Clear
  // below would delete it and leave rows_reserve_ dangling.
  release_row_reserve();
  // Compares with the rows built, not with those wanted. While only row 0 is built, going from 12
  // to 5 objects just makes the spacer smaller.
  if (n < static_cast<int32_t>(rows.size())) {
    // Passing true also destroys the windows in the nested sizers, including the opacity labels to
    // which no row holds a pointer. The pointers in `rows` are dead from here, hence the clear
    // that follows.
    rows_sizer_->Clear(true);
    rows.clear();
  }
  rows_wanted_ = n;
  // The first row is built at once, also to measure the room of the others.
  const int32_t now = rows_deferred_ ? std::min<int32_t>(n, 1) : n;
  // Starts after the rows that exist, so growing from 5 to 8 builds rows 5 to 7 and leaves the
  // earlier controls as they are.
  for (int32_t i = static_cast<int32_t>(rows.size()); i < now; ++i) build_row(i);
  if (now < n) reserve_rows(n - now);
  Thaw();
}

void draw_page::show_all_rows() {
  if (!rows_deferred_) return;
  // Must be cleared before the call below, which would otherwise build just the first row again.
  // It also makes a second call of this method return at once.
  rows_deferred_ = false;
  create_object_properties(rows_wanted_);
  fit_contents();
}

// Every row has the same controls of the same sizes, so the room of count
// rows is count times the first one's.
void draw_page::reserve_rows(int32_t count) {
  // Without a first row there is nothing to measure, and no spacer is made.
  if (rows.empty() || count <= 0) return;
  // The cast picks the overload that takes an index; a plain 0 could also be read as a null
  // pointer. CalcMin gives the row's size before any layout has run.
  const wxSize line = rows_sizer_->GetItem(size_t(0))->CalcMin();
  rows_reserve_ = rows_sizer_->Add(line.x, line.y * count);
}

// Does nothing when there is no spacer, so it may be called before any change to the rows.
void draw_page::release_row_reserve() {
  if (!rows_reserve_) return;
  // Relies on the spacer being the last item. Removing it deletes the item, so the pointer is
  // reset along with it.
  rows_sizer_->Remove(static_cast<int>(rows_sizer_->GetItemCount()) - 1);
  rows_reserve_ = nullptr;
}

// The spacer is not a window and can't be asked for its place on the screen. Its top is therefore
// taken from the lowest edge among the first row's controls, which is right only while that row is
// the only one built.
bool draw_page::reserved_rows_in_view() const {
  if (!rows_reserve_ || rows.empty() || !IsShownOnScreen()) return false;
  const object_row& first = rows.front();
  int bottom = 0;
  for (const wxWindow* w : std::initializer_list<const wxWindow*>{first.colour, first.name, first.opacity, first.cap})
    bottom = std::max(bottom, w->GetScreenRect().GetBottom());
  // Both edges are in screen coordinates, so the page's scroll position needs no separate account.
  const int page_bottom = ClientToScreen(wxPoint(0, 0)).y + GetClientSize().y;
  // GetBottom is the last pixel inside the control, so one more is the first pixel below it. With
  // a bottom of 698 and the page ending at 700, 699 lies in view; with 699 it does not.
  return bottom + 1 < page_bottom;
}

// The room of the rows not built came into view: they are built right after
// this paint, which must not change the windows it paints.
void draw_page::OnPagePaint(wxPaintEvent& event) {
  // Lets the normal painting go on, as this handler draws nothing itself.
  event.Skip();
  // Several paints may queue this call before the first one runs; the later ones find
  // rows_deferred_ cleared and do nothing.
  if (rows_deferred_ && reserved_rows_in_view()) CallAfter([this] { show_all_rows(); });
}

// Builds the controls of object i from the object as it stands and appends them to both
// rows_sizer_ and `rows`. Rows must be built in ascending order without gaps, because the position
// in `rows` and the offset in each control id both stand for the object's number.
void draw_page::build_row(int32_t i) {
  const contour_object& object = resource_table->RES_OBJECT->read()[i];
  wxWindow* p = rows_box_ ? rows_box_ : this;
  object_row row;
  const wxSize du = dialog_units(19, 19);
  const double scale = dpi_scale();
  // Divides the display scale out again and rounds to the nearest pixel: 45 at a scale of 2 gives
  // 23.
  const wxSize size(int(du.x / scale + 0.5), int(du.y / scale + 0.5));
  row.colour = new wxButton(p, ID_OBJECT_COLOUR_FIRST + i, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                            wxBU_EXACTFIT);
  // Never narrower than the theme's border and padding, which at a scale of
  // 2 take more than the scaled-down size.
  const wxSize least = row.colour->GetBestSize();
  row.colour->SetInitialSize(wxSize(std::max(size.x, least.x), std::max(size.y, least.y)));
  // Without wxTE_PROCESS_ENTER the text control would send no event when Enter is pressed.
  row.name = new wxTextCtrl(p, ID_OBJECT_NAME_FIRST + i, object.name, wxDefaultPosition,
                            dialog_units(80), wxTE_PROCESS_ENTER);
  host_.send_enter_on_focus_loss(row.name);
  auto* opacity_label = new wxStaticText(p, wxID_ANY, L"Opacity:");
  // Opacity runs from 0 to 1 in the object and from 0 to 255 on the slider; the fraction is
  // dropped, so 0.5 becomes 127.
  row.opacity = new wxSlider(p, ID_OBJECT_OPACITY_FIRST + i, int(object.opacity * 255), 0, 255,
                             wxDefaultPosition, dialog_units(30), wxSL_HORIZONTAL);
  row.opacity->SetPageSize(16);
  row.cap = new wxCheckBox(p, ID_OBJECT_VISIBLE_FIRST + i, L"Cap");
  // 22 dialog units wide, unless the theme needs more for box and label.
  row.cap->SetMinSize(wxSize(std::max(dialog_units(22).x, row.cap->GetBestSize().x), -1));
  row.cap->SetValue(object.capped != 0);
  // Usable only for an object in use (none when the page is first built).
  const bool in_use = !object.frames.empty() || resource_table->RES_SURFACE[i]->read();
  row.opacity->Enable(in_use);
  row.cap->Enable(in_use);
  // Comes after the button has its final size, as the swatch is drawn to fit it.
  draw_swatch(row, object);

  auto* line = new wxBoxSizer(wxHORIZONTAL);
  line->Add(row.colour, 0, wxALL | wxALIGN_CENTER_VERTICAL, 1);
  auto* right = new wxBoxSizer(wxVERTICAL);
  right->Add(row.name, 0, wxALL, 1);
  auto* below = new wxBoxSizer(wxHORIZONTAL);
  below->Add(opacity_label, 0, wxALL | wxALIGN_CENTER_VERTICAL, 1);
  below->Add(row.opacity, 0, wxALL, 1);
  below->Add(row.cap, 0, wxALL | wxALIGN_CENTER_VERTICAL, 1);
  right->Add(below);
  line->Add(right);
  rows_sizer_->Add(line);
  // The row is a set of pointers, so copying it is cheap; the windows themselves belong to their
  // parent.
  rows.push_back(row);
}

// Draws a sphere in the object's colour and material on the row's button. The values used are kept
// in the row, so that they can be compared with the object's later on.
void draw_page::draw_swatch(object_row& row, const contour_object& object) {
  row.swatch_colour = object.colour;
  row.swatch_metallic = object.metallic;
  row.swatch_anisotropy = object.anisotropy;
  row.swatch_roughness = object.roughness;
  const double scale = dpi_scale();
  const wxSize button = row.colour->GetSize();
  // The bitmap is sized in unscaled pixels: a button 40 pixels wide at a scale of 2 gets a bitmap
  // 20 wide.
  const wxSize size(int(button.x / scale + 0.5), int(button.y / scale + 0.5));
  const rgba_colour_t& c = object.colour;
  wxBitmap bitmap;
  globcmap_t::material_sphere_bitmap(bitmap, size, wxColour(c.Red(), c.Green(), c.Blue()),
                                     object.metallic, object.roughness, object.anisotropy);
  // If no bitmap could be made, the button keeps the face it had.
  if (bitmap.IsOk()) row.colour->SetBitmap(bitmap, wxLEFT);
}
