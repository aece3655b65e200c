/*
 * Shows a board of toggles, one for each part at each spine level and a first row for the
 * reference, and keeps it in step with the landmark list. Pressing the toggle of a missing
 * landmark selects the marking tool and records the part and level in pending_, a request shared
 * with the page's creator; pressing that of an existing one goes to its location. Deleting and
 * taking the reference from the reslice change the list directly and then write LANDMARK. That
 * event brings control back to update, which redraws the board, so the handlers do not redraw it
 * themselves.
 */
#include "tasks/spine_page.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/tglbtn.h>

#include "data/data_io_ui.h"
#include "data/reslice_info.h"
#include "medical/spine_measures.h"
#include "registry/hm_resource.h"
#include "registry/resource_table.h"
#include "views/toolkit_calls.h"

namespace {

constexpr int kSpinePlane = 3;
constexpr int kMarkTool = 3;

// The reference row has level -1 and takes indices 0 to 2; part 1 of level 0 is index 4. The 3 has
// to agree with SPINE_PARTS.
int toggle_index(int part, int level) { return 3 * (level + 1) + part; }

// Gives a control that shows only a picture the name a screen reader says
// for it. The toolkit has no call for this on GTK, whose buttons take their
// accessible name from a text label: the accessibility object is named
// directly, through the toolkit libraries the program has loaded already.
void set_accessible_name(wxWindow* w, const wxString& name) {
  w->SetName(name);
#ifdef __WXGTK__
  const toolkit_calls& tk = toolkit();
  // The accessibility calls are looked up at run time, so either may be absent, and a window not
  // yet created has no handle. The wx name set above remains in both cases.
  if (!toolkit_has(tk.gtk_widget_get_accessible, tk.atk_object_set_name) || !w->GetHandle()) return;
  if (void* accessible = tk.gtk_widget_get_accessible(w->GetHandle()))
    tk.atk_object_set_name(accessible, name.utf8_str().data());
#endif
}

// A part name over two lines, as the board's column headings show it.
wxString heading(const wchar_t* name) {
  wxString s(name);
  s.Replace(L" ", L"\n");
  return s;
}

}  // namespace

spine_page::spine_page(wxNotebook* notebook, task_page_host& host, const wxBitmap& mark, const wxBitmap& shown,
                       spine_landmark_request& pending)
    : task_page(notebook, L"Spine", host), mark_(mark), shown_(shown), pending_(pending) {
  // These defaults make the page usable before its creator puts in real handlers: no tool is
  // selected and no location is sought.
  select_tool = [](int32_t) { return -1; };
  find_location = [](const double*) {};
  ask_yes_no = [](const wxString& caption, const wxString& text) {
    return current_data_ui().ask_yes_no(caption, text);
  };
  SetWindowStyle(GetWindowStyle() | wxVSCROLL | wxHSCROLL | wxSUNKEN_BORDER);
  SetScrollRate(10, 10);

  auto* page = new wxBoxSizer(wxVERTICAL);
  auto* box = new wxStaticBoxSizer(wxVERTICAL, this, L"Spine landmarks");
  wxWindow* b = box->GetStaticBox();
  reference = new wxButton(b, SPINE_REFERENCE_ID, L" Use reslice as reference ", wxDefaultPosition,
                           dialog_units(90));
  box->Add(reference, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 2);

  auto* grid = new wxFlexGridSizer(5, 2, 5);
  auto spacers = [&](int height) {
    // Five items fill exactly one row of the five-column grid. Any other number would shift all
    // the cells after it.
    for (int k = 0; k < 5; ++k) grid->Add(1, height);
  };
  auto headings = [&](const wchar_t* const* names) {
    grid->Add(1, 1);
    for (int p = 0; p < SPINE_PARTS; ++p) grid->Add(new wxStaticText(b, wxID_ANY, heading(names[p])), 0, wxALIGN_CENTER);
    grid->Add(1, 1);
  };
  auto row = [&](int level, const wxString& label) {
    grid->Add(new wxStaticText(b, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL);
    for (int p = 0; p < SPINE_PARTS; ++p) {
      auto* t = new wxBitmapToggleButton(b, spine_toggle_id(p, level), mark_, wxDefaultPosition,
                                         wxSize(dialog_units(20).x, -1));
      // Stored under the same index that show_landmarks and OnSpineLandmark work out, so the order
      // in which rows are built does not matter.
      toggles[toggle_index(p, level)] = t;
      set_accessible_name(t, spine_landmark_name(p, level));
      grid->Add(t, 0, wxALIGN_CENTER);
    }
    auto* d = new wxButton(b, spine_delete_id(level), L"Delete", wxDefaultPosition, dialog_units(24));
    // The reference row's level of -1 makes its button entry 0.
    deletes[level + 1] = d;
    grid->Add(d, 0, wxALIGN_CENTER_VERTICAL);
  };
  headings(spine_reference_names);
  row(-1, L"Ref");
  spacers(15);
  headings(spine_part_names);
  for (int level = 0; level < SPINE_LEVELS; ++level) {
    // A gap is added where the first letter of the level names changes, as it would between a name
    // starting with C and one starting with T.
    if (level > 0 && spine_level_names[level][0] != spine_level_names[level - 1][0]) spacers(10);
    row(level, spine_level_names[level]);
  }
  box->Add(grid, 0, wxALL, 2);
  page->Add(box, 0, wxALL, 2);
  SetSizer(page);

  resource_table_t& t = rt();
  procs_.watch(procs_.make(this, &spine_page::update), {t.RES_BUF_FRAMES, t.RES_POS_REC, t.RES_MASKED_DATA, t.LANDMARK});
  show_landmarks(false);
  // A request left over from an earlier page would have no pressed toggle here, so it is cleared.
  pending_ = spine_landmark_request{};
  fit_contents();
}

void spine_page::update() {
  resource_table_t& t = rt();
  if (!t.RES_SPINE_TASK->read()) return;
  if (t.RES_BUF_FRAMES->changed_in_flush() || t.RES_POS_REC->changed_in_flush() ||
      t.RES_MASKED_DATA->changed_in_flush())
    if (reslice_info* planes = t.RESLICE->read()) planes[kSpinePlane].locate_to_current_frame(false);
  // Toggles of landmarks that now exist are released, which lets the pressed one come up once its
  // landmark has been placed.
  if (t.LANDMARK->changed_in_flush()) show_landmarks(true);
}

void spine_page::show_landmarks(bool release) {
  const landmarks* marks = rt().RES_LANDMARKS->read();
  for (int level = -1; level < SPINE_LEVELS; ++level) {
    // Off first, then on again as soon as one part of the level is found, so a level without
    // landmarks has nothing to delete. Without a landmark list every row stays off.
    deletes[level + 1]->Disable();
    for (int p = 0; p < SPINE_PARTS; ++p) {
      wxBitmapToggleButton* t = toggles[toggle_index(p, level)];
      size_t pos = 0;
      if (marks && marks->find_spine_landmark(p, level, pos)) {
        t->SetBitmap(shown_);
        if (release) t->SetValue(false);
        deletes[level + 1]->Enable();
      } else {
        // A pressed toggle of a missing landmark stays pressed.
        t->SetBitmap(mark_);
      }
    }
  }
}

// An index that matches no toggle releases them all. SetValue sends no toggle event, so this does
// not run OnSpineLandmark again.
void spine_page::release_all(int except_index) {
  for (int k = 0; k < static_cast<int>(toggles.size()); ++k)
    if (k != except_index) toggles[k]->SetValue(false);
}

void spine_page::OnSpineLandmark(wxCommandEvent& event) {
  const int id = event.GetId();
  // Toggle ids lie below the delete ids; any other id would give a level and part outside the
  // board.
  if (id < SPINE_TOGGLE_FIRST || id >= SPINE_DELETE_FIRST) return;
  const int level = spine_toggle_level(id), part = spine_toggle_part(id);
  // The user has let the toggle up again, which withdraws the request.
  if (!event.GetInt()) {
    pending_ = spine_landmark_request{};
    return;
  }
  const landmarks* marks = rt().RES_LANDMARKS->read();
  size_t pos = 0;
  if (!marks || !marks->find_spine_landmark(part, level, pos)) {
    // Only the pressed toggle stays down, as the sign of which landmark is awaited; pending_ has
    // room for a single one.
    release_all(toggle_index(part, level));
    select_tool(kMarkTool);
    // Filled in after select_tool returns, so whatever that handler does to the request is
    // overwritten here.
    pending_.part = part;
    pending_.level = level;
    return;
  }
  release_all();
  const landmark_t& l = (*marks)[pos];
  const double point[3] = {l.x, l.y, l.z};
  // Going to an existing landmark also ends any wait for a missing one, whose toggle was just
  // released.
  pending_ = spine_landmark_request{};
  find_location(point);
}

void spine_page::OnSpineDelete(wxCommandEvent& event) {
  // The first delete id gives -1, the reference row, and the next one gives level 0.
  const int level = event.GetId() - SPINE_DELETE_FIRST - 1;
  landmarks* marks = rt().RES_LANDMARKS->read();
  if (!marks || level < -1 || level >= SPINE_LEVELS) return;
  bool removed = false;
  for (int p = 0; p < SPINE_PARTS; ++p) {
    size_t pos = 0;
    // Looked up afresh for each part, because an erase shifts the positions of the items behind
    // it.
    if (marks->find_spine_landmark(p, level, pos)) {
      marks->items.erase(marks->items.begin() + static_cast<std::ptrdiff_t>(pos));
      removed = true;
    }
  }
  // One event covers all the parts removed, and there is none when the level was already empty.
  if (removed) rt().LANDMARK->write();
}

void spine_page::OnSpineReference(wxCommandEvent&) {
  resource_table_t& t = rt();
  reslice_info* planes = t.RESLICE->read();
  landmarks* marks = t.RES_LANDMARKS->read();
  if (!planes || !marks || !planes[kSpinePlane].builder) return;
  size_t pos = 0;
  bool any = false;
  // Only whether a reference landmark exists matters; pos is not used afterwards.
  for (int p = 0; p < SPINE_PARTS; ++p) any = any || marks->find_spine_landmark(p, -1, pos);
  if (any && !ask_yes_no(L"Create reference from reslice",
                         L"You have already defined some reference landmarks.\nUsing the reslice as a "
                         L"reference will delete these.\nDo you want to continue?"))
    return;
  const reslice_info& plane = planes[kSpinePlane];
  // Reached only without a reference or with the user's consent, so refusing leaves the landmarks
  // as they were.
  const auto points =
      spine_reference_points(plane.centre, plane.normal, plane.up, plane.width, t.RES_XSCALE->read());
  // Sets every part of level -1 and leaves the other levels alone. The event follows the loop, so
  // the board is redrawn from the complete reference.
  for (int p = 0; p < SPINE_PARTS; ++p) marks->set_spine_landmark(points[p], p, -1);
  t.LANDMARK->write();
}
