#include "visual/reslice_controls.h"

#include <algorithm>
#include <vector>

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/radiobox.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/toplevel.h>

#include "data/objects.h"
#include "data/reslice_info.h"
#include "registry/resource_table.h"
#include "visual/reslice_math.h"
#include "visual/surface_recolour.h"

int dialog_width(wxWindow* window, int x) {
  wxWindow* top = wxGetTopLevelParent(window);
  return (top ? top : window)->ConvertDialogToPixels(wxSize(x, 0)).x;
}

double current_slab_limit() {
  resource_table_t& t = *resource_table;
  return reslice_slab_limit(t.RES_BUF_WIDTH->read(), t.RES_BUF_HEIGHT->read(), t.RES_XSCALE->read(),
                            t.RES_YSCALE->read());
}

bool applies_reslice_value(const wxScrollEvent& event) {
  const wxEventType type = event.GetEventType();
  return type == wxEVT_SCROLL_THUMBRELEASE || type == wxEVT_SCROLL_CHANGED;
}

void show_reslice_opacity(wxSlider* slider, wxStaticText* text) {
  const double opacity = resource_table->RES_RESLICE_OPACITY->read();
  slider->SetValue(static_cast<int>(100.0 * opacity));
  text->SetLabel(reslice_value_text(opacity));
}

void apply_reslice_opacity(int position, wxStaticText* text) {
  text->SetLabel(reslice_value_text(position / 100.0));
  resource_table->RES_RESLICE_OPACITY->write(position / 100.0);
}

void slab_thickness_control::start(const reslice_info& plane) {
  limit_ = current_slab_limit();
  position_ = reslice_thickness_position(plane.half_thickness, limit_);
  shown_ = plane.half_thickness;
}

void slab_thickness_control::attach(wxSlider* slider, wxStaticText* text) {
  slider_ = slider;
  text_ = text;
  show();
}

int slab_thickness_control::position() const { return slider_ ? slider_->GetValue() : position_; }

void slab_thickness_control::show() {
  if (slider_) slider_->SetValue(position_);
  if (text_) text_->SetLabel(reslice_thickness_text(shown_));
}

bool slab_thickness_control::frames_changed(const reslice_info& plane, double& t) {
  // Data closed: the frame size of the next data is compared with the last.
  if (resource_table->RES_BUF_FRAMES->read() <= 0) {
    t = plane.half_thickness;
    return false;
  }
  const double limit = current_slab_limit();
  if (limit != limit_) {
    limit_ = limit;
    t = show_position(position());
    return true;
  }
  // Same frame size: the planes keep what they hold, a file's value included.
  position_ = reslice_thickness_position(plane.half_thickness, limit_);
  shown_ = plane.half_thickness;
  show();
  t = plane.half_thickness;
  return false;
}

double slab_thickness_control::show_position(int position) {
  shown_ = reslice_half_thickness(position, limit_ > 0.0 ? limit_ : current_slab_limit());
  if (text_) text_->SetLabel(reslice_thickness_text(shown_));
  return shown_;
}

reslice_display_start::reslice_display_start(const reslice_info& plane)
    : accurate(plane.accurate), compounding(plane.compounding), show_outside(plane.show_outside_surface) {}

reslice_display_controls add_reslice_display_controls(wxWindow* page, wxSizer* sizer,
                                                      const reslice_display_ids& ids,
                                                      const reslice_display_start& start,
                                                      slab_thickness_control& slab) {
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
  slab.attach(c.thickness_slider, c.thickness_text);

  c.faster = new wxCheckBox(page, ids.faster, L"Faster, less accurate reslice");
  c.faster->SetValue(!start.accurate);
  sizer->Add(c.faster, 0, centred, 5);
  c.compounding = new wxRadioBox(page, ids.compounding, L"Compounding", wxDefaultPosition, wxDefaultSize, 3,
                                 compounding_names, 1, wxRA_SPECIFY_ROWS);
  c.compounding->SetSelection(std::clamp(start.compounding, 0, 2));
  sizer->Add(c.compounding, 0, centred, 5);

  row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxStaticText(page, wxID_ANY, L"Opacity in 3D display: "), 0, wxALL, 5);
  c.opacity_text = new wxStaticText(page, wxID_ANY, wxEmptyString);
  row->Add(c.opacity_text, 0, wxALL, 5);
  sizer->Add(row, 0, wxALL, 5);
  c.opacity_slider = new wxSlider(page, ids.opacity, 0, 0, 100, wxDefaultPosition, slider_size, wxSL_HORIZONTAL);
  c.opacity_slider->SetPageSize(1);
  sizer->Add(c.opacity_slider, 0, centred, 5);
  show_reslice_opacity(c.opacity_slider, c.opacity_text);
  return c;
}

namespace {

// The crop entries of the objects' surfaces now.
std::vector<crop_item> current_crop_items() {
  resource_table_t& t = *resource_table;
  const int32_t count = std::min<int32_t>(t.CURRENT_MAX_OBJECTS->read(), 200);
  const contour_object* objects = t.RES_OBJECT->read();
  std::vector<wxString> names;
  std::vector<bool> has_surface;
  for (int32_t k = 0; k < count; ++k) {
    names.push_back(objects ? objects[k].name : wxString());
    has_surface.push_back(t.RES_SURFACE[k]->read() != nullptr);
  }
  return crop_items(names, has_surface);
}

void fill_crop_choice(wxChoice* choice, const std::vector<crop_item>& items, int position) {
  choice->Clear();
  for (const crop_item& item : items) choice->Append(item.label, crop_client_data(item.object));
  choice->Enable(items.size() > 1);
  choice->SetSelection(position);
}

}  // namespace

int32_t refill_crop_choice(wxWindow* page, wxChoice* choice, bool surface_replaced) {
  const int before = choice->GetSelection();
  const int32_t selected = surface_replaced || before == wxNOT_FOUND
                               ? kCropNone
                               : crop_object_of(choice->GetClientData(static_cast<unsigned>(before)));
  const std::vector<crop_item> items = current_crop_items();
  const int position = crop_position(items, selected);
  page->Freeze();
  fill_crop_choice(choice, items, position);
  page->Thaw();
  return items[static_cast<size_t>(position)].object;
}

int32_t crop_list::refill(bool surface_replaced) {
  const int32_t selected = surface_replaced ? kCropNone : items_[static_cast<size_t>(position_)].object;
  items_ = current_crop_items();
  position_ = crop_position(items_, selected);
  return items_[static_cast<size_t>(position_)].object;
}

void crop_list::show(wxChoice* choice) const { fill_crop_choice(choice, items_, position_); }

crop_refresh crop_refresh_of_flush() {
  crop_refresh r;
  r.surface_replaced = surfaces_replaced(200);
  r.needed = r.surface_replaced || resource_table->OBJECT->changed_in_flush();
  return r;
}
