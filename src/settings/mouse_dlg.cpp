/*
 * Connects each control directly to one setting: the constructor reads the resources to fill the
 * controls, and each handler writes its control's new value straight back. Three small helpers
 * build the choices, sliders and check boxes and place them in the dialog's sizer. Nothing is held
 * back for an OK button, so a change is written as soon as its event arrives.
 */
#include "settings/mouse_dlg.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/slider.h>

#include "registry/resource_table.h"
#include "settings/settings_ids.h"

namespace {

// A row's index is the value stored: 0 none, else the tool number plus one.
const wchar_t* const kToolRows[] = {L"none", L"drag", L"select", L"mark", L"draw", L"measure", L"erase", L"zoom"};

}  // namespace

mouse_dlg::mouse_dlg(wxWindow* parent, settings_host& host)
    : settings_dialog(parent, host, L"Mouse and key presses:", false, wxVERTICAL) {
  resource_table_t& t = rt();
  wxSizer* top = GetSizer();
  // The row call adds the label and its line to the dialog first; the helper then puts the control
  // on that line.
  middle = tool_choice(row(top, L"Middle button tool override:"), ID_MOUSE_MIDDLE_OVERRIDE,
                       t.RES_MOUSE_MIDDLE_OVERRIDE->read());
  right = tool_choice(row(top, L"Right button tool override:"), ID_MOUSE_RIGHT_OVERRIDE,
                      t.RES_MOUSE_RIGHT_OVERRIDE->read());
  sensitivity = slider(row(top, L"Mouse selection range:"), ID_MOUSE_SENSITIVITY,
                       t.RES_MOUSE_SENSITIVITY->read(), 1, 50);
  rotation = slider(row(top, L"Cursor rotation (deg):"), ID_CURSOR_ROTATION, t.RES_CURSOR_ROTATION->read(), 1, 90);
  movement = slider(row(top, L"Cursor move (pixels):"), ID_CURSOR_MOVEMENT, t.RES_CURSOR_MOVEMENT->read(), 1, 100);
  zoom = slider(row(top, L"Scroll zoom (centile):"), ID_SCROLL_ZOOM, t.RES_SCROLL_ZOOM->read(), 1, 100);
  scrollbars = check(ID_USE_SCROLLBARS, L" Use scrollbars when zooming", t.RES_USE_SCROLLBARS->read());
  expert = check(ID_EXPERT_MODE, L" Expert mode", t.RES_EXPERT_MODE->read());
  // Fitted last, so that the size takes in all the rows and check boxes.
  top->Fit(this);
}

// The stored number is the row index in both directions: a stored 4 selects "draw", and picking
// "draw" writes 4. The order of kToolRows therefore must not change without converting stored
// settings.
wxChoice* mouse_dlg::tool_choice(wxSizer* line, int id, int32_t value) {
  auto* choice = new wxChoice(this, id, wxDefaultPosition, dialog_units(40));
  for (const wchar_t* name : kToolRows) choice->Append(name);
  // A value outside 0 to 7 selects no row, and the setting keeps it until the user picks one.
  if (value >= 0 && value < static_cast<int32_t>(choice->GetCount())) choice->SetSelection(value);
  add(line, choice);
  return choice;
}

// These settings are whole numbers used as slider positions without scaling, so low and high are
// also the limits of what the user can set.
wxSlider* mouse_dlg::slider(wxSizer* line, int id, int32_t value, int low, int high) {
  auto* s = new wxSlider(this, id, value, low, high, wxDefaultPosition, dialog_units(60),
                         wxSL_HORIZONTAL | wxSL_LABELS | wxSL_MIN_MAX_LABELS | wxSL_VALUE_LABEL);
  // A page step moves by one unit, the same as a fine step.
  s->SetPageSize(1);
  add(line, s);
  return s;
}

wxCheckBox* mouse_dlg::check(int id, const wxString& label, bool value) {
  auto* box = new wxCheckBox(this, id, label);
  box->SetValue(value);
  // The box carries its own label, so it goes directly into the dialog's sizer without a row.
  add(GetSizer(), box);
  return box;
}

void mouse_dlg::OnMouseMiddleOverride(wxCommandEvent& event) { rt().RES_MOUSE_MIDDLE_OVERRIDE->write(event.GetInt()); }
void mouse_dlg::OnMouseRightOverride(wxCommandEvent& event) { rt().RES_MOUSE_RIGHT_OVERRIDE->write(event.GetInt()); }
void mouse_dlg::OnMouseSensitivity(wxScrollEvent& event) { rt().RES_MOUSE_SENSITIVITY->write(event.GetPosition()); }
void mouse_dlg::OnCursorRotation(wxScrollEvent& event) { rt().RES_CURSOR_ROTATION->write(event.GetPosition()); }
void mouse_dlg::OnCursorMovement(wxScrollEvent& event) { rt().RES_CURSOR_MOVEMENT->write(event.GetPosition()); }
void mouse_dlg::OnScrollZoom(wxScrollEvent& event) { rt().RES_SCROLL_ZOOM->write(event.GetPosition()); }
// The event's integer is 1 for a ticked box and 0 for a cleared one.
void mouse_dlg::OnUseScrollbars(wxCommandEvent& event) { rt().RES_USE_SCROLLBARS->write(event.GetInt() != 0); }
void mouse_dlg::OnExpertMode(wxCommandEvent& event) { rt().RES_EXPERT_MODE->write(event.GetInt() != 0); }
