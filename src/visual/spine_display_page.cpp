/*
 * Measures the spine from the landmarks, lists the result per level and passes it on for display.
 * A change of frames or landmarks leads from update to recompute, which runs the analysis,
 * rewrites the grid and texts and copies the geometry into a state object shared with the page's
 * creator. The export and coronal view buttons use the analysis kept from the last recompute,
 * while flipping and saving the image act on reslice plane 3.
 */
#include "visual/spine_display_page.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/grid.h>
#include <wx/log.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "data/file_menu_ui.h"
#include "data/file_save.h"
#include "data/reslice_info.h"
#include "registry/hm_resource.h"
#include "registry/printable_text.h"
#include "registry/resource_table.h"
#include "views/reslice_internals.h"
#include "visual/reslice_page.h"
#include "visual/track_controls.h"
#include "visual/visual_pages.h"

namespace {

constexpr int kSpinePlane = 3;
constexpr int kSaveImageId = 7374, kExportId = 7375, kFlipId = 7376, kCoronalId = 7377, kGridId = 7378,
              kNamesId = 7379;

// Column c heads measure c of each level in the analysis, so the order here must match the order
// there.
const wchar_t* const kColumns[4] = {L"Axial\nRotation\n(deg)", L"Coronal\nRotation\n(deg)",
                                    L"Lateral\nOffset\n(mm)", L"Dorsal\nOffset\n(mm)"};

wxColour button_face() { return wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE); }

// The initial choose_export_file. On cancel it returns false and leaves path and filter untouched;
// otherwise filter is 0 for CSV and 1 for TXT, following the wildcard's order.
bool installed_export_file(wxString& path, int& filter) {
  file_dialog_request request;
  request.message = L"Export data as";
  request.wildcard = L"CSV file|*.csv|TXT file|*.txt";
  request.save = true;
  file_dialog_result result;
  if (!current_file_menu_ui().choose_file(request, result)) return false;
  path = result.path;
  filter = result.filter_index;
  return true;
}

}  // namespace

// Keeps a reference to shown, which must therefore outlive the page. All controls are made here at
// once, so update can use them without asking whether they exist.
spine_display_page::spine_display_page(wxNotebook* notebook, bool present, int unit, spine_display_state& shown)
    : visual_panel(notebook, L"Spine", present), shown_(shown) {
  choose_export_file = installed_export_file;
  // Does nothing until a real function is put in its place, so the coronal button can call it
  // without a test.
  orient_3d = [](double*, double*) {};
  resource_table_t& t = rt();
  auto centred = [&](wxWindow* w) { sizer_->Add(w, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5); };
  auto left = [&](wxWindow* w) { sizer_->Add(w, 0, wxALL | wxALIGN_LEFT, 5); };

  move_normal = new trackzgrid(kSpinePlane, this, wxID_ANY, wxDefaultPosition, wxSize(2 * unit, unit / 4), 0,
                               "trackzgrid");
  centred(move_normal);
  centred(new wxStaticText(this, wxID_ANY, L"Translate normal to plane"));
  centred(new wxButton(this, kFlipId, L" Flip reslice "));
  centred(new wxButton(this, kCoronalId, L" 3D in coronal plane "));
  names = new wxCheckBox(this, kNamesId, L"display landmark names", wxDefaultPosition, wxDefaultSize, 0,
                         wxDefaultValidator, "check");
  // Read once here because update sets the box only when the resource changes.
  names->SetValue(t.RES_SPINE_DISP_LANDMARK_NAMES->read());
  base_functor* proc = procs_.make(this, &spine_display_page::update);
  procs_.watch(proc, t.RES_SPINE_DISP_LANDMARK_NAMES);
  centred(names);
  lateral_text = new wxStaticText(this, wxID_ANY, L" ");
  left(lateral_text);
  axial_text = new wxStaticText(this, wxID_ANY, L" ");
  left(axial_text);

  grid = new wxGrid(this, kGridId, wxDefaultPosition, wxDefaultSize, wxWANTS_CHARS, "grid");
  grid->CreateGrid(SPINE_LEVELS, 4, wxGrid::wxGridSelectCells);
  grid->EnableGridLines(false);
  grid->SetDefaultCellAlignment(wxALIGN_CENTRE, wxALIGN_BOTTOM);
  grid->EnableEditing(false);
  grid->SetMargins(0, 0);
  for (int c = 0; c < 4; ++c) {
    grid->SetColLabelValue(c, kColumns[c]);
    // One decimal is displayed, though recompute stores eight in the cell's text.
    grid->SetColFormatFloat(c, 5, 1);
  }
  grid->SetRowLabelAlignment(wxALIGN_LEFT, wxALIGN_BOTTOM);
  for (int r = 0; r < SPINE_LEVELS; ++r) {
    grid->SetRowLabelValue(r, spine_level_names[r]);
    for (int c = 0; c < 4; ++c) {
      grid->SetCellValue(r, c, wxString::Format("%.2lf", 0.0));
      // The button colour marks a level as not measured, which holds for every row until the first
      // analysis.
      grid->SetCellBackgroundColour(r, c, button_face());
    }
  }
  grid->SetColLabelSize(wxGRID_AUTOSIZE);
  grid->SetRowLabelSize(wxGRID_AUTOSIZE);
  grid->AutoSize();
  sizer_->Add(grid, 0, wxALL | wxALIGN_CENTER, 5);
  cobb_text = new wxStaticText(this, wxID_ANY, L" ");
  left(cobb_text);
  centred(new wxButton(this, kExportId, L" Export data "));
  centred(new wxButton(this, kSaveImageId, L" Save image "));
  procs_.watch(proc, {t.RES_BUF_FRAMES, t.LANDMARK});
}

void spine_display_page::update() {
  resource_table_t& t = rt();
  // While the spine task is off, changes are ignored, those to the check box's resource included.
  if (!t.RES_SPINE_TASK->read()) return;
  if (t.RES_SPINE_DISP_LANDMARK_NAMES->changed_in_flush())
    names->SetValue(t.RES_SPINE_DISP_LANDMARK_NAMES->read());
  // Selecting cells in the grid also writes LANDMARK, so a new selection reaches recompute by this
  // same route.
  if (t.RES_BUF_FRAMES->changed_in_flush() || t.LANDMARK->changed_in_flush()) recompute();
  fit_contents();
}

void spine_display_page::recompute() {
  const landmarks* marks = rt().RES_LANDMARKS->read();
  // Without a landmark list the analysis runs on an empty set of points, so every cell and text is
  // still rewritten and no old result stays in view.
  const spine_points points = marks ? spine_points::from(*marks) : spine_points();
  std::vector<int> rows;
  // The selected rows are an input to the analysis along with the points, and are read before the
  // grid is rewritten.
  for (int r : grid->GetSelectedRows()) rows.push_back(r);
  // Holds back repainting while the cells are written one by one; it must be paired with the
  // EndBatch below, or the grid would stay frozen.
  grid->BeginBatch();
  analyse_spine(points, rows, analysis);
  const wxColour measured = grid->GetDefaultCellBackgroundColour();
  for (int r = 0; r < SPINE_LEVELS; ++r)
    for (int c = 0; c < 4; ++c) {
      grid->SetCellValue(r, c, wxString::Format("%.8lf", analysis.measures[r][c]));
      grid->SetCellBackgroundColour(r, c, analysis.measured[r] ? measured : button_face());
    }
  grid->EndBatch();
  grid->AutoSize();
  lateral_text->SetLabel(analysis.lateral_text);
  axial_text->SetLabel(analysis.axial_text);
  cobb_text->SetLabel(analysis.cobb_text);

  auto copy = [](const vec3_t& v, double out[3]) {
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
  };
  // Copied whether or not the analysis is valid; show_axes, set last, tells the reader of the
  // state whether there are axes to draw.
  copy(analysis.centre, shown_.centre);
  copy(analysis.lateral, shown_.lateral);
  copy(analysis.axial, shown_.axial);
  copy(analysis.dorsal, shown_.dorsal);
  copy(analysis.cobb_point, shown_.cobb_reference);
  shown_.end_level_a = analysis.cobb_upper;
  shown_.end_level_b = analysis.cobb_lower;
  shown_.show_axes = analysis.valid;
}

void spine_display_page::OnVisSpineSaveImage(wxCommandEvent&) {
  save_image_dialog(this, L"Save image as", [](const wxString& path, wxBitmapType type) {
    // Looked up after the file is chosen, as the plane may have lost its builder while the dialog
    // was open.
    if (reslice_internals* b = reslice_builder_of(kSpinePlane)) b->reslice_file_name_chosen(path, type);
  });
}

void spine_display_page::OnVisSpineExport(wxCommandEvent&) {
  wxString path;
  int filter = 0;
  if (!choose_export_file(path, filter) || path.empty()) return;
  // Only the part after the last separator is searched, so a dot in a folder's name does not
  // count: with filter 1, "a.b/spine" becomes "a.b/spine.txt". A name that already holds a dot is
  // kept as typed.
  if (!path.AfterLast(wxFILE_SEP_PATH).Contains(L".")) path += filter == 1 ? L".txt" : L".csv";
  const landmarks* marks = rt().RES_LANDMARKS->read();
  std::string bytes;
  // The points are read afresh, while the measures are those of the last recompute.
  for (const wxString& line : spine_export_lines(marks ? spine_points::from(*marks) : spine_points(), analysis)) {
    // Kept in a named buffer so that the bytes live until they have been appended.
    const wxScopedCharBuffer utf8 = line.utf8_str();
    bytes.append(utf8.data(), utf8.length());
    bytes += "\r\n";
  }
  wxString why;
  if (!save_file(path, bytes, &why)) wxLogError(L"Could not export the spine data to %s: %s", printable_text(path), why);
}

void spine_display_page::OnVisSpineFlip(wxCommandEvent&) {
  reslice_info* planes = rt().RESLICE->read();
  if (!planes) return;
  reslice_info& plane = planes[kSpinePlane];
  // Only the direction of the normal is reversed; the new vector is complete before the plane is
  // changed.
  plane.set_normal(vec3_t{-plane.normal.x, -plane.normal.y, -plane.normal.z}, true);
}

void spine_display_page::OnVisSpineCoronal(wxCommandEvent&) {
  // An invalid analysis offers no directions to turn the 3D view to.
  if (!analysis.valid) return;
  // The function takes pointers it could write through, so it gets copies and the analysis stays
  // unchanged.
  double front[3] = {analysis.dorsal.x, analysis.dorsal.y, analysis.dorsal.z};
  double right[3] = {analysis.lateral.x, analysis.lateral.y, analysis.lateral.z};
  orient_3d(front, right);
}

void spine_display_page::OnVisSpineNames(wxCommandEvent&) {
  // The box does not act on the display itself; whatever watches the resource follows it, this
  // page's update included.
  rt().RES_SPINE_DISP_LANDMARK_NAMES->write(names->GetValue());
}

void spine_display_page::OnVisSpineGridSelect(wxGridRangeSelectEvent& event) {
  // Lets the grid go on with its own handling of the selection.
  event.Skip();
  // Written without a value, purely to announce a change, so that update recomputes with the rows
  // now selected.
  rt().LANDMARK->write();
}
