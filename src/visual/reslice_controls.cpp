/*
 * Creates the display controls the pages share and copies a model's values into them. The builder
 * leaves each control at zero, empty or unselected, so a page must call the show functions
 * afterwards to fill them. Those write to a control only when it differs from the model, which
 * lets pages call them after any change, even during a drag. Values flow one way here, from model
 * to control; reading the user's input is left to the pages' handlers.
 */
#include "visual/reslice_controls.h"

#include <algorithm>
#include <cmath>

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/radiobox.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/toplevel.h>

// Dialog units depend on a window's font, so the top level window does the conversion and widths
// agree even if a page has its own font. A window with no top level parent converts for itself.
int dialog_width(wxWindow* window, int x) {
  wxWindow* top = wxGetTopLevelParent(window);
  return (top ? top : window)->ConvertDialogToPixels(wxSize(x, 0)).x;
}

// Events sent while the thumb is dragged give false, so a handler can follow the drag in its text
// and rebuild the reslice at the end.
bool applies_reslice_value(const wxScrollEvent& event) {
  const wxEventType type = event.GetEventType();
  return type == wxEVT_SCROLL_THUMBRELEASE || type == wxEVT_SCROLL_CHANGED;
}

reslice_display_controls add_reslice_display_controls(wxWindow* page, wxSizer* sizer,
                                                      const reslice_display_ids& ids) {
  // The order is the meaning: a button's index, 0 to 2, is the number the page stores in its model
  // and hands to the plane.
  static const wxString compounding_names[3] = {L"&Max", L"M&in", L"&Ave"};
  const wxSize slider_size(dialog_width(page, 100), -1);
  const int centred = wxALL | wxALIGN_CENTER_HORIZONTAL;
  reslice_display_controls c;

  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxStaticText(page, wxID_ANY, L"Slice thickness (mm): "), 0, wxALL, 5);
  c.thickness_text = new wxStaticText(page, wxID_ANY, wxEmptyString);
  row->Add(c.thickness_text, 0, wxALL, 5);
  sizer->Add(row, 0, wxALL, 5);
  c.thickness_slider = new wxSlider(page, ids.thickness, 0, 0, kThicknessSliderMax, wxDefaultPosition,
                                    slider_size, wxSL_HORIZONTAL);
  c.thickness_slider->SetPageSize(1);
  sizer->Add(c.thickness_slider, 0, centred, 5);

  c.faster = new wxCheckBox(page, ids.faster, L"Faster, less accurate reslice");
  sizer->Add(c.faster, 0, centred, 5);
  c.compounding = new wxRadioBox(page, ids.compounding, L"Compounding", wxDefaultPosition, wxDefaultSize, 3,
                                 compounding_names, 1, wxRA_SPECIFY_ROWS);
  sizer->Add(c.compounding, 0, centred, 5);

  row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxStaticText(page, wxID_ANY, L"Opacity in 3D display: "), 0, wxALL, 5);
  c.opacity_text = new wxStaticText(page, wxID_ANY, wxEmptyString);
  row->Add(c.opacity_text, 0, wxALL, 5);
  sizer->Add(row, 0, wxALL, 5);
  c.opacity_slider = new wxSlider(page, ids.opacity, 0, 0, 100, wxDefaultPosition, slider_size, wxSL_HORIZONTAL);
  c.opacity_slider->SetPageSize(1);
  sizer->Add(c.opacity_slider, 0, centred, 5);
  return c;
}

namespace {

// Setting an equal label again would only cost a repaint and flicker.
void set_reslice_label(wxStaticText* text, const wxString& label) {
  if (text->GetLabel() != label) text->SetLabel(label);
}

void set_reslice_slider(wxSlider* slider, int value) {
  if (slider->GetValue() != value) slider->SetValue(value);
}

}  // namespace

void show_reslice_display(const reslice_display_controls& c, const reslice_display_model& model) {
  set_reslice_slider(c.thickness_slider, model.slab.position());
  set_reslice_label(c.thickness_text, reslice_thickness_text(model.slab.shown()));
  if (c.faster->GetValue() != model.faster) c.faster->SetValue(model.faster);
  // Clamped for display alone, as the radio box has no button outside 0 to 2; the model keeps its
  // own value.
  const int compounding = std::clamp(model.compounding, 0, 2);
  if (c.compounding->GetSelection() != compounding) c.compounding->SetSelection(compounding);
  // Rounded: truncating would show a position the user set at 29 as 28 (100 x 0.29 < 29).
  set_reslice_slider(c.opacity_slider, static_cast<int>(std::lround(100.0 * model.opacity)));
  set_reslice_label(c.opacity_text, reslice_value_text(model.opacity));
}

void show_crop_list(wxWindow* page, wxChoice* choice, const crop_list& list) {
  const std::vector<crop_item>& items = list.items();
  // Labels and objects are both compared, since a list can keep its names while they come to stand
  // for other objects. The count is checked first, so no entry is read past the end of the choice.
  bool same = choice->GetCount() == items.size();
  for (unsigned k = 0; same && k < items.size(); ++k)
    same = choice->GetString(k) == items[k].label && crop_object_of(choice->GetClientData(k)) == items[k].object;
  if (!same) {
    page->Freeze();
    choice->Clear();
    for (const crop_item& item : items) choice->Append(item.label, crop_client_data(item.object));
    page->Thaw();
  }
  // Comes after the refill, because Clear also drops the selection.
  if (choice->GetSelection() != list.position()) choice->SetSelection(list.position());
  if (choice->IsEnabled() != list.enabled()) choice->Enable(list.enabled());
}
