// What a script's function tags reach of the main window: the Draw and
// Thickness pages' controls, the handlers behind them, the views and the
// track controls, each called with an event of the null type as a script
// synthesizes it.
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/event.h>

#include "app/main_frame.h"
#include "app/page_commands.h"
#include "data/reslice_info.h"
#include "registry/resource_table.h"
#include "settings/image_display_dlg.h"
#include "render3d/outline_canvas.h"
#include "tasks/draw_page.h"
#include "tasks/thickness_page.h"
#include "views/centre_canvas.h"
#include "views/corner_canvas.h"
#include "views/review_canvas.h"
#include "visual/ortho_page.h"
#include "visual/reslice_page.h"
#include "visual/track_controls.h"
#include "visual/visual_pages.h"

namespace {

// send_wheel gives this to the event as the rotation that makes one wheel step, so a script's
// rotation of 200 reads as two steps (200 / 100) to a handler that divides by the event's delta.
constexpr int kWheelDelta = 100;

// Null means either that there is no Draw page or that the control is not one of its own;
// script_control_window takes both as the cue to try the Thickness page.
wxWindow* draw_control(draw_page* draw, script_control control) {
  if (!draw) return nullptr;
  switch (control) {
    case script_control::resolution: return draw->resolution;
    case script_control::smoothing: return draw->smoothing;
    case script_control::object: return draw->object_choice;
    case script_control::import_surface: return draw->import_surface;
    case script_control::update_current: return draw->update_current;
    case script_control::save_current: return draw->save_current;
    default: return nullptr;
  }
}

// The caller passes a page whose controls are already made, since the pointers are handed out as
// they stand.
wxWindow* thickness_control(thickness_page* page, script_control control) {
  if (!page) return nullptr;
  switch (control) {
    case script_control::current_surface: return page->current_surface;
    case script_control::alternate_surface: return page->alternate_surface;
    case script_control::map_current: return page->map_button;
    case script_control::compare: return page->compare_button;
    case script_control::estimate_density: return page->estimate_density;
    case script_control::load_results: return page->load_button;
    case script_control::save_results: return page->save_button;
    case script_control::create_alternate: return page->create_button;
    default: return nullptr;
  }
}

}  // namespace

// The Draw page is asked first, so a control listed in both switches would resolve there. Callers
// must check for null, the answer for a control that neither page has.
static wxWindow* script_control_window(MainFrame& frame, script_control control) {
  if (wxWindow* w = draw_control(frame.hosted<draw_page>(), control)) return w;
  // Scripts choose entries and press buttons in the page's own controls.
  return thickness_control(with_controls(frame.hosted<thickness_page>()), control);
}

// IsThisEnabled reads the control's own flag and ignores disabled parents, where IsEnabled would
// take them into account. A missing control counts as disabled.
bool MainFrame::control_enabled(script_control control) {
  wxWindow* w = script_control_window(*this, control);
  return w && w->IsThisEnabled();
}

// Compares whole entries without regard to case, so "femur" finds "Femur". Positions count from 0;
// -1 means no match, no such control, or a control that is not a wxChoice.
int MainFrame::find_item(script_control choice, const wxString& text) {
  auto* c = dynamic_cast<wxChoice*>(script_control_window(*this, choice));
  const int found = c ? c->FindString(text, false) : wxNOT_FOUND;
  return found == wxNOT_FOUND ? -1 : found;
}

// SetSelection sends no event, so the page's handler does not run until the caller also uses
// run_handler. A position of -1, as find_item gives for no match, clears the selection.
void MainFrame::select_item(script_control choice, int position) {
  if (auto* c = dynamic_cast<wxChoice*>(script_control_window(*this, choice))) c->SetSelection(position);
}

// Returns -1 both for a missing choice and for one with nothing selected.
int MainFrame::selection(script_control choice) {
  auto* c = dynamic_cast<wxChoice*>(script_control_window(*this, choice));
  const int s = c ? c->GetSelection() : wxNOT_FOUND;
  return s == wxNOT_FOUND ? -1 : s;
}

// The handler is named directly, so the null event type needs no event table entry. It reads value
// through GetInt, or through IsChecked, where nonzero means checked. No event object is set, so a
// handler run from here cannot rely on GetEventObject.
void MainFrame::run_handler(script_handler handler, int id, int value) {
  wxCommandEvent event(wxEVT_NULL, id);
  event.SetInt(value);
  switch (handler) {
    case script_handler::update_all_surfaces: to<&draw_page::OnUpdateAllSurface>(event); break;
    case script_handler::surface_resolution: to<&draw_page::OnSurfaceResolution>(event); break;
    case script_handler::surface_smoothing: to<&draw_page::OnSurfaceSmoothing>(event); break;
    case script_handler::import_surface: to<&draw_page::OnImportSurface>(event); break;
    case script_handler::update_current_surface: to<&draw_page::OnUpdateCurrentSurface>(event); break;
    case script_handler::save_current_surface: to<&draw_page::OnSaveCurrentSurface>(event); break;
    case script_handler::object_opacity: to<&draw_page::OnObjectOpacity>(event); break;
    case script_handler::thickness_surface: to<&thickness_page::OnThicknessSurfChoice>(event); break;
    case script_handler::thickness_map: to<&thickness_page::OnThicknessSurfMap>(event); break;
    case script_handler::thickness_density: to<&thickness_page::OnThicknessEstimateDensity>(event); break;
    case script_handler::thickness_create: to<&thickness_page::OnThicknessSurfCreate>(event); break;
    case script_handler::thickness_compare: to<&thickness_page::OnThicknessSurfCompare>(event); break;
    case script_handler::thickness_save: to<&thickness_page::OnThicknessSurfSave>(event); break;
    case script_handler::thickness_load: to<&thickness_page::OnThicknessSurfLoad>(event); break;
    case script_handler::calibrate: to<&image_display_dlg::OnCalibrate>(event); break;
  }
}

// The range test comes before the indexing, so plane -1 or 4 gives false without touching the
// array. A plane counts as active once it has a builder.
bool MainFrame::plane_active(int plane) {
  const reslice_info* planes = resource_table->RESLICE->read();
  return planes && plane >= 0 && plane < 4 && planes[plane].builder != nullptr;
}

// Calls the target's key handler directly, so the target needs no keyboard focus. Only the key
// code, Shift and Control are filled in; Alt and the Unicode character keep their defaults.
void MainFrame::send_key(script_key_target target, int code, bool shift, bool control) {
  wxKeyEvent event(wxEVT_NULL);
  event.m_keyCode = code;
  event.m_shiftDown = shift;
  event.m_controlDown = control;
  // The keys go to the track controls, built now if their page was never shown.
  reslice_page* reslice = visuals ? with_controls(visuals->reslice()) : nullptr;
  // Both pages are fetched before the target is looked at, so even a key for the outline, centre
  // or review view calls with_controls on them.
  ortho_page* ortho = visuals ? with_controls(visuals->ortho()) : nullptr;
  track_canvas* track = nullptr;
  // The three views take the key inside the switch and return; the other targets only pick a track
  // control for the shared call at the end.
  switch (target) {
    case script_key_target::outline:
      if (outline_view) outline_view->interactor().on_key(outline_key(event));
      return;
    case script_key_target::centre:
      if (centre_view) centre_view->OnKey(event);
      return;
    case script_key_target::review:
      if (review_view) review_view->OnKey(event);
      return;
    case script_key_target::reslice_sphere: track = reslice ? reslice->rotate : nullptr; break;
    case script_key_target::reslice_grid: track = reslice ? reslice->move : nullptr; break;
    case script_key_target::reslice_line: track = reslice ? reslice->move_normal : nullptr; break;
    case script_key_target::ortho_left_grid: track = ortho ? ortho->move_left : nullptr; break;
    case script_key_target::ortho_right_grid: track = ortho ? ortho->move_right : nullptr; break;
    case script_key_target::ortho_left_line: track = ortho ? ortho->offset_left : nullptr; break;
    case script_key_target::ortho_right_line: track = ortho ? ortho->offset_right : nullptr; break;
  }
  // Still null if the visuals or the page is missing, and the key is then dropped without a
  // report.
  if (track) track->OnKeyDown(event);
}

// The position is in the view's client coordinates, whose extent view_size reports. With a null
// event type, tests such as ButtonDown() are false, and a nonzero rotation is what marks the event
// as a wheel turn.
void MainFrame::send_wheel(script_view view, int rotation, int x, int y) {
  wxMouseEvent event(wxEVT_NULL);
  event.m_wheelRotation = rotation;
  event.m_wheelDelta = kWheelDelta;
  event.m_x = x;
  event.m_y = y;
  switch (view) {
    case script_view::outline: if (outline_view) outline_view->interactor().on_mouse(outline_mouse(event)); break;
    case script_view::review: if (review_view) review_view->OnMouse(event); break;
    case script_view::centre: if (centre_view) centre_view->OnMouse(event); break;
    case script_view::corner: if (corner_view) corner_view->OnMouse(event); break;
  }
}

static wxWindow* script_view_window(MainFrame& frame, script_view view) {
  switch (view) {
    case script_view::outline: return frame.outline_view;
    case script_view::review: return frame.review_view;
    case script_view::centre: return frame.centre_view;
    case script_view::corner: return frame.corner_view;
  }
  // Reached only by a value outside the cases above; a view that was not created returns its null
  // pointer from its case.
  return nullptr;
}

// Zeroed first, so a missing view reports 0 by 0 instead of leaving the caller's variables as they
// were.
void MainFrame::view_size(script_view view, int& width, int& height) {
  width = height = 0;
  if (wxWindow* w = script_view_window(*this, view)) w->GetClientSize(&width, &height);
}

// Has its own switch because dump_window is called on each canvas's own type, not on the wxWindow
// that script_view_window returns. PNG is requested whatever the extension of path.
bool MainFrame::save_view(script_view view, const wxString& path, wxString& why) {
  switch (view) {
    case script_view::outline: if (outline_view) return outline_view->dump_window(path, wxBITMAP_TYPE_PNG, &why); break;
    case script_view::review: if (review_view) return review_view->dump_window(path, wxBITMAP_TYPE_PNG, &why); break;
    case script_view::centre: if (centre_view) return centre_view->dump_window(path, wxBITMAP_TYPE_PNG, &why); break;
    case script_view::corner: if (corner_view) return corner_view->dump_window(path, wxBITMAP_TYPE_PNG, &why); break;
  }
  // A missing view breaks out of the switch to here; an existing one has already returned
  // dump_window's own result.
  why = L"the view does not exist.";
  return false;
}

// False both when there is no outline view and when the interactor returns false, so the caller
// cannot tell the two apart.
bool MainFrame::orient_3d(double front[3], double right[3]) {
  return outline_view && outline_view->interactor().set_orientation(front, right);
}

// Without an outline view the point is dropped, and unlike orient_3d the caller gets no sign of
// it.
void MainFrame::locate_3d(const double point[3]) {
  if (outline_view) outline_view->interactor().set_centre_of_gravity(point);
}

void MainFrame::scroll_3d(double x, double y) {
  if (outline_view) outline_view->interactor().set_scroll_point(x, y);
}
