/*
 * Runs the Volume page, whose controls edit the volume-rendering resources and follow them when
 * they change elsewhere. A handler writes a resource, or edits a row of RES_VOLUME in place and
 * then writes VOLUME; update() sorts the changes of a flush into rebuild, map and redisplay,
 * refreshes the controls and raises at most one volume event. The controls are built late, when
 * the page is first shown, so update() and the mapping code keep their state in model_ and the
 * resources and reach the controls through show_model_if_built().
 */
#include "visual/volume_page.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/log.h>
#include <wx/notebook.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "data/file_menu_ui.h"
#include "data/landmarks.h"
#include "registry/resource_table.h"
#include "registry/volume_drag.h"
#include "views/globcmap.h"
#include "visual/reslice_controls.h"
#include "visual/reslice_math.h"
#include "visual/visual_ids.h"
#include "visual/visual_pages.h"
#include "visual/volume_properties.h"

namespace {

// The position in this list is the number written to RES_VOLUME_QUALITY, so reordering the entries
// would change what a given value shows. kQualityCount must match the length.
const wxString kQualities[] = {L"Very low, linear", L"Low, linear",  L"Low, cubic",   L"Medium, linear",
                               L"Medium, cubic",    L"High, linear", L"High, cubic",  L"Very high, cubic"};
constexpr int kQualityCount = 8;
constexpr int kQualityShownAbove = 5;  // the entry shown for a value beyond the list

// True while the thumb is being dragged; its release and the other scroll events come with
// different types and give false.
bool thumb_track(const wxScrollEvent& event) { return event.GetEventType() == wxEVT_SCROLL_THUMBTRACK; }

// Values 0 to 7 show their own entry, while -1 or 8 shows entry 5, "High, linear". Only the
// display is mapped; the resource keeps its value.
int quality_entry(int32_t value) { return value < 0 || value >= kQualityCount ? kQualityShownAbove : value; }

// The crop and radius sliders count in tenths. Rounding matters because a product that lands just
// below a whole number would otherwise show one step too low.
int tenths(double value) { return static_cast<int>(std::lround(value * 10.0)); }

// The crop bounds in slider order: X low, X high, Y low, ...
std::array<double_res_t*, 6> crop_resources() {
  resource_table_t& t = rt();
  // Low and high alternate, so index ^ 1 is the partner on the same axis: 2 (Y low) pairs with 3
  // (Y high). crop_bound() and the crop array depend on this order.
  return {t.RES_VOLUME_CROP_X_LOW, t.RES_VOLUME_CROP_X_HIGH, t.RES_VOLUME_CROP_Y_LOW,
          t.RES_VOLUME_CROP_Y_HIGH, t.RES_VOLUME_CROP_Z_LOW, t.RES_VOLUME_CROP_Z_HIGH};
}

wxColour row_colour(const volume_object& r) { return wxColour(r.colour.Red(), r.colour.Green(), r.colour.Blue()); }

// Sets the box only on a difference, so a refresh leaves an unchanged control alone. SetValue()
// sends no command event, so following a resource does not run the handler again.
void set_check(wxCheckBox* box, bool value) {
  if (box->GetValue() != value) box->SetValue(value);
}
void set_slider(wxSlider* slider, int value) {
  if (slider->GetValue() != value) slider->SetValue(value);
}

// Writes the one resource that stands for the event; none writes nothing, which lets update() call
// this without a test.
void raise(volume_event event) {
  resource_table_t& t = rt();
  switch (event) {
    case volume_event::update_volume:
      t.RES_UPDATE_VOLUME->write();
      break;
    case volume_event::update_map:
      t.RES_UPDATE_VOLUME_MAP->write();
      break;
    case volume_event::redisplay:
      t.RES_REDISPLAY_VOLUME->write();
      break;
    case volume_event::none:
      break;
  }
}

}  // namespace

// Registers the change procedure before any control exists, so resource changes are followed even
// if the page is never opened.
volume_page::volume_page(wxNotebook* notebook, const outline_canvas* view)
    : visual_panel(notebook, L"Volume"), view_(view) {
  defer_build();
  // One procedure serves the whole set of resources below; update() asks them which ones changed
  // in the flush. A resource that update() is to react to must therefore be watched here as well.
  base_functor* proc = procs_.make(this, &volume_page::update);
  resource_table_t& t = rt();
  procs_.watch(proc, {t.LANDMARK, t.OBJECT, t.RES_BUF_FRAMES, t.RES_POS_REC, t.RES_DICOM_REDRAW,
                      t.RES_CORRECTED_POS, t.RES_CORRECTED_PRESSURE, t.RES_MASKED_DATA, t.RES_ZTRANS,
                      t.RES_VOLUME_BRIGHTNESS});
  // The surface slots are watched because replacing a surface can end the cropping to it, which
  // model_.update() finds out.
  for (int k = 0; k < 200; ++k) procs_.watch(proc, t.RES_SURFACE[k]);
  procs_.watch(proc, {t.RES_VOLUME_QUALITY, t.RES_VOLUME_TRANSLUCENCY, t.RES_VOLUME_GRADIENT, t.RES_VOLUME_CLARITY,
                      t.RES_VOLUME_WETNESS, t.RES_CMAP_VOLUME});
  // The rows show the default mapping from the start.
  reset_volume_properties(-1);
  procs_.watch(proc, t.VOLUME);
  for (double_res_t* bound : crop_resources()) procs_.watch(proc, bound);
  procs_.watch(proc, {t.RES_VOLUME_CROP_RESLICE, t.RES_VOLUME_LANDMARK, t.RES_VOLUME_LANDMARK_RADIUS,
                      t.RES_VOLUME_LANDMARK_INVERT, t.RES_VOLUME_SURFACE, t.RES_VOLUME_SURFACE_INVERT,
                      t.RES_VOLUME_SURFACE_ANTIALIAS, t.RES_VOLUME_USE_ALPHA});
}

// Builds the three groups in the order they stand on the page, then fills them. Changes that came
// before the page was built are held in the resources and model_, so a single show_model() catches
// up with them.
void volume_page::build_controls() {
  build_appearance();
  build_mapping();
  build_cropping();
  show_model();
  fit_contents();
}

// ---- building

void volume_page::build_appearance() {
  const int centred = wxALL | wxALIGN_CENTER_HORIZONTAL;
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxStaticText(this, wxID_ANY, L"Display quality: "), 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
  quality = new wxChoice(this, ID_VOLUME_QUALITY, wxDefaultPosition, wxSize(dialog_width(this, 60), -1),
                         kQualityCount, kQualities);
  row->Add(quality, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
  sizer_->Add(row, 0, wxALL, 5);

  // Adds a caption and a 0 to 100 slider below it to the page's sizer and returns the slider,
  // whose id ties it to its scroll handler.
  auto labelled = [&](const wchar_t* label, int id) {
    sizer_->Add(new wxStaticText(this, wxID_ANY, label), 0, wxLEFT | wxRIGHT | wxTOP, 5);
    auto* s = new wxSlider(this, id, 0, 0, 100, wxDefaultPosition, wxSize(dialog_width(this, 100), -1),
                           wxSL_HORIZONTAL | wxSL_LABELS);
    // A click beside the thumb then moves the value by one step rather than by a larger page.
    s->SetPageSize(1);
    sizer_->Add(s, 0, centred, 5);
    return s;
  };
  translucency = labelled(L"Overall translucency", ID_VOLUME_TRANSLUCENCY);
  gradient = labelled(L"Gradient noise threshold", ID_VOLUME_GRADIENT);
  clarity = labelled(L"Front face translucency", ID_VOLUME_CLARITY);
  wetness = labelled(L"Overall wetness", ID_VOLUME_WETNESS);

  row = new wxBoxSizer(wxHORIZONTAL);
  const wxSize button(dialog_width(this, 50), -1);
  row->Add(new wxButton(this, ID_VOLUME_INPUT_DATA, L"Input data", wxDefaultPosition, button), 0, wxALL, 5);
  row->Add(new wxButton(this, ID_VOLUME_LIGHTING, L"Lighting", wxDefaultPosition, button), 0, wxALL, 5);
  sizer_->Add(row, 0, centred, 5);
}

void volume_page::build_mapping() {
  auto* box = new wxStaticBoxSizer(wxVERTICAL, this, L"Colour mapping");
  // Controls in the group are made children of the static box, as wxWidgets recommends for a
  // static box sizer.
  wxWindow* parent = box->GetStaticBox();
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  // Created empty; show_model() fills it from model_.mapping_entries.
  mapping = new wxChoice(parent, ID_VOLUME_COLOUR_MAPPING, wxDefaultPosition, wxSize(dialog_width(this, 70), -1));
  row->Add(mapping, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
  save = new wxButton(parent, ID_VOLUME_SAVE, L"Save", wxDefaultPosition, wxSize(dialog_width(this, 30), -1));
  row->Add(save, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
  box->Add(row, 0, wxALL, 0);

  show_colours = new wxCheckBox(parent, ID_VOLUME_SHOW_COLOURS, L"Show colours on image data");
  box->Add(show_colours, 0, wxALL, 5);

  auto* table = new wxBoxSizer(wxVERTICAL);
  auto text = [&](wxSizer* s, const wchar_t* label, int width) {
    s->Add(new wxStaticText(parent, wxID_ANY, label, wxDefaultPosition, wxSize(dialog_width(this, width), -1)), 0,
           wxALL | wxALIGN_CENTER_VERTICAL, 2);
  };
  row = new wxBoxSizer(wxHORIZONTAL);
  text(row, L" ", 29);
  text(row, L"Opacity", 37);
  text(row, L"Data", 37);
  table->Add(row);
  // Horizontal and vertical dialog units differ in pixels, so one converted height serves for both
  // sides and keeps the material button square.
  const int side = ConvertDialogToPixels(wxSize(0, 12)).y;
  const wxSize slider_size(dialog_width(this, 38), -1);
  for (int i = 0; i < kRows; ++i) {
    row = new wxBoxSizer(wxHORIZONTAL);
    // Ids run on from each group's first one, and the handlers get the row back by subtraction:
    // first id + 3 is row 3. Each group therefore needs kRows consecutive ids.
    row_enable[i] = new wxCheckBox(parent, ID_VOLUME_ROW_ENABLE_FIRST + i, wxEmptyString, wxDefaultPosition,
                                   wxSize(dialog_width(this, 8), -1));
    row_material[i] = new wxButton(parent, ID_VOLUME_ROW_MATERIAL_FIRST + i, wxEmptyString, wxDefaultPosition,
                                   wxSize(side, side), wxBU_NOTEXT);
    row_opacity[i] = new wxSlider(parent, ID_VOLUME_ROW_OPACITY_FIRST + i, 0, 0, 255, wxDefaultPosition,
                                  slider_size, wxSL_HORIZONTAL);
    row_data[i] = new wxSlider(parent, ID_VOLUME_ROW_DATA_FIRST + i, 0, 0, 255, wxDefaultPosition, slider_size,
                               wxSL_HORIZONTAL);
    for (wxWindow* w : {static_cast<wxWindow*>(row_enable[i]), static_cast<wxWindow*>(row_material[i]),
                        static_cast<wxWindow*>(row_opacity[i]), static_cast<wxWindow*>(row_data[i])})
      row->Add(w, 0, wxLEFT | wxRIGHT | wxALIGN_CENTER_VERTICAL, 2);
    table->Add(row);
  }
  row = new wxBoxSizer(wxHORIZONTAL);
  text(row, L" ", 22);
  const wxSize small(dialog_width(this, 17), -1);
  // Both pairs carry the same labels and are told apart by their column: the first pair works on
  // opacity, the second on data.
  row->Add(new wxButton(parent, ID_VOLUME_SORT_OPACITY, L"Sort", wxDefaultPosition, small), 0, wxALL, 2);
  row->Add(new wxButton(parent, ID_VOLUME_FLIP_OPACITY, L"Flip", wxDefaultPosition, small), 0, wxALL, 2);
  row->Add(new wxButton(parent, ID_VOLUME_SORT_DATA, L"Sort", wxDefaultPosition, small), 0, wxALL, 2);
  row->Add(new wxButton(parent, ID_VOLUME_FLIP_DATA, L"Flip", wxDefaultPosition, small), 0, wxALL, 2);
  table->Add(row);
  box->Add(table, 0, wxALL, 5);
  sizer_->Add(box, 0, wxALL | wxEXPAND, 5);
}

void volume_page::build_cropping() {
  auto* box = new wxStaticBoxSizer(wxVERTICAL, this, L"Volume cropping");
  wxWindow* parent = box->GetStaticBox();
  const wchar_t* const axes[3] = {L"X: ", L"Y: ", L"Z: "};
  const wxSize slider_size(dialog_width(this, 45), -1);
  for (int a = 0; a < 3; ++a) {
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticText(parent, wxID_ANY, axes[a], wxDefaultPosition, wxSize(dialog_width(this, 10), -1)), 0,
             wxALL | wxALIGN_CENTER_VERTICAL, 2);
    // Positions are tenths. Low runs from 0 to 999 and high from 1 to 1000, so neither slider can
    // reach the other's far end. For a = 1 this makes crop[2] and crop[3] with the ids X_LOW + 2
    // and X_LOW + 3, matching the order of crop_resources().
    crop[2 * a] = new wxSlider(parent, ID_VOLUME_CROP_X_LOW + 2 * a, 0, 0, 999, wxDefaultPosition, slider_size,
                               wxSL_HORIZONTAL);
    crop[2 * a + 1] = new wxSlider(parent, ID_VOLUME_CROP_X_LOW + 2 * a + 1, 1000, 1, 1000, wxDefaultPosition,
                                   slider_size, wxSL_HORIZONTAL);
    row->Add(crop[2 * a], 0, wxALL | wxALIGN_CENTER_VERTICAL, 2);
    row->Add(crop[2 * a + 1], 0, wxALL | wxALIGN_CENTER_VERTICAL, 2);
    box->Add(row);
  }
  // The sizer is a parameter because the last two boxes share a row while the others go straight
  // into the group.
  auto check = [&](wxSizer* s, int id, const wchar_t* label) {
    auto* c = new wxCheckBox(parent, id, label);
    s->Add(c, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    return c;
  };
  crop_reslice = check(box, ID_VOLUME_CROP_RESLICE, L"to reslice plane");

  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxStaticText(parent, wxID_ANY, L"to landmark: "), 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
  landmark = new wxChoice(parent, ID_VOLUME_CROP_LANDMARK, wxDefaultPosition, wxSize(dialog_width(this, 56), -1));
  row->Add(landmark, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
  box->Add(row);
  row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxStaticText(parent, wxID_ANY, L"within radius: "), 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
  // Positions 1 to 1000 stand for radii of 0.1 to 100.0, so the slider cannot give a zero radius.
  radius = new wxSlider(parent, ID_VOLUME_CROP_RADIUS, 1, 1, 1000, wxDefaultPosition, wxSize(dialog_width(this, 55), -1), wxSL_HORIZONTAL);
  row->Add(radius, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
  box->Add(row);
  outside_radius =
      check(box, ID_VOLUME_CROP_OUTSIDE_RADIUS, L"Show data outside radius");

  row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxStaticText(parent, wxID_ANY, L"to surface: "), 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
  surface = new wxChoice(parent, ID_VOLUME_CROP_SURFACE, wxDefaultPosition, wxSize(dialog_width(this, 60), -1));
  row->Add(surface, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
  box->Add(row);
  outside_surface =
      check(box, ID_VOLUME_CROP_OUTSIDE_SURFACE, L"Show data outside surface");
  row = new wxBoxSizer(wxHORIZONTAL);
  antialias = check(row, ID_VOLUME_ANTIALIAS_CROP, L"Antialias,");
  use_alpha = check(row, ID_VOLUME_USE_ALPHA, L"use alpha");
  box->Add(row);
  sizer_->Add(box, 0, wxALL | wxEXPAND, 5);
}

// Renders the row's material sphere onto its button, but only when the colour or one of the three
// material values differs from what was last drawn. show_rows() calls this for every row at each
// refresh, so an unchanged row costs only the comparison. The button must exist.
void volume_page::draw_swatch(int i) {
  const volume_object& r = rt().RES_VOLUME->read()[i];
  swatch_t now;
  now.colour = row_colour(r);
  // The row stores its material values as bytes; the sphere takes them from 0 to 1, so 255 becomes
  // 1.0.
  now.metallic = r.metallic / 255.0;
  now.roughness = r.roughness / 255.0;
  now.anisotropy = r.anisotropy / 255.0;
  swatch_t& last = swatches_[i];
  if (now.colour == last.colour && now.metallic == last.metallic && now.roughness == last.roughness &&
      now.anisotropy == last.anisotropy)
    return;
  // The bitmap is asked for in unscaled units: a button 30 pixels wide at a scale factor of 1.5
  // gives 20. The lower limit of 1 keeps a button without a size from asking for an empty bitmap.
  const double scale = GetDPIScaleFactor() > 0 ? GetDPIScaleFactor() : 1.0;
  const wxSize size = row_material[i]->GetSize();
  const wxSize side(std::max(1, static_cast<int>(std::lround(size.x / scale))),
                    std::max(1, static_cast<int>(std::lround(size.y / scale))));
  wxBitmap swatch;
  globcmap_t::material_sphere_bitmap(swatch, side, now.colour, now.metallic, now.roughness, now.anisotropy);
  if (swatch.IsOk()) {
    row_material[i]->SetBitmap(swatch);
    row_material[i]->SetBitmapPosition(wxLEFT);
  }
  last = now;
}

// ---- the default and the files

void volume_page::reset_volume_properties(int index) {
  // A negative index loads the default mapping, 0 is the blank entry and loads nothing, and a
  // higher one loads that entry of the model's list. VOLUME is not written here; the mapping
  // handler does that itself.
  resource_table_t& t = rt();
  const wxString exec = t.RES_EXEC_DIR->read(), config = t.RES_CONFIG_DIR->read();
  const std::vector<wxString>& entries = model_.mapping_entries;
  if (index < 0) {
    // Shows entry 4 when the default was set and the blank entry when it was not. The position is
    // fixed, so it depends on the order of the list.
    show_mapping(set_default_volume_mapping(entries, exec, config) ? 4 : 0);
    return;
  }
  // Also keeps the index below within the list.
  if (index == 0 || index >= static_cast<int>(entries.size())) return;
  if (load_volume_properties(entries[static_cast<size_t>(index)], exec, config))
    show_mapping(index);
  else
    show_mapping(model_.in_force);  // the rows are those of the mapping still in force
}

void volume_page::show_mapping(int entry) {
  // The model takes the entry first, so a page that is not built yet shows it later. The
  // constructor comes this way before there is any control.
  model_.show_mapping(entry);
  show_model_if_built();
}

void volume_page::OnVolumeColourMapping(wxCommandEvent&) {
  const int k = mapping->GetSelection();
  // Covers no selection (-1) as well as the blank entry (0). The refresh puts the selection back
  // to the entry in force.
  if (k <= 0) {
    show_model_if_built();  // the blank entry loads nothing: the mapping in force stays shown
    return;
  }
  reset_volume_properties(k);
  // Announces the new rows; update() treats a write of VOLUME as a change of the map.
  rt().VOLUME->write();
}

void volume_page::OnVolumeSave(wxCommandEvent&) {
  resource_table_t& t = rt();
  const wxString exec = t.RES_EXEC_DIR->read(), config = t.RES_CONFIG_DIR->read();
  file_dialog_request request;
  request.message = L"Save volume rendering settings as";
  request.folder = volumes_folder(config);
  request.wildcard = L"Config file|*.ini";
  request.save = true;
  file_dialog_result chosen;
  // A cancelled dialog or an empty path leaves both the files and the list as they were.
  if (!current_file_menu_ui().choose_file(request, chosen) || chosen.path.empty()) return;
  wxString name;
  bool is_new = false;
  if (!save_volume_mapping(chosen.path, exec, config, name, is_new)) return;
  // Saving over a known mapping adds no second entry for it.
  if (is_new) model_.mapping_entries.push_back(name);
  const std::vector<wxString>& entries = model_.mapping_entries;
  // Names are compared without regard to case, so saving as "Bone" selects an entry "bone". The
  // first match wins.
  for (size_t k = 0; k < entries.size(); ++k)
    if (entries[k].IsSameAs(name, false)) {
      show_mapping(static_cast<int>(k));
      break;
    }
  show_model_if_built();
}

// ---- the rows

void volume_page::rows_edited() {
  // Every handler that edits the rows ends here. Edited rows no longer match a named mapping, so
  // the blank entry is shown. The write is what makes the change known, since the handlers alter
  // RES_VOLUME in place.
  show_mapping(0);
  rt().VOLUME->write();
}

void volume_page::OnVolumeRowEnable(wxCommandEvent& event) {
  const int i = event.GetId() - ID_VOLUME_ROW_ENABLE_FIRST;
  if (i < 0 || i >= kRows) return;
  // A reference into the live table: assigning to it changes the row at once, but starts no change
  // procedure.
  volume_object& r = rt().RES_VOLUME->read()[i];
  const bool on = row_enable[i]->GetValue();
  // An event that brings no change must not reach rows_edited(), which would drop the name of the
  // mapping in force.
  if (on == (r.enabled != 0)) return;
  r.enabled = on ? 1 : 0;
  rows_edited();
}

void volume_page::OnVolumeRowOpacity(wxCommandEvent& event) {
  const int i = event.GetId() - ID_VOLUME_ROW_OPACITY_FIRST;
  if (i < 0 || i >= kRows) return;
  volume_object& r = rt().RES_VOLUME->read()[i];
  const int position = row_opacity[i]->GetValue();
  if (position == r.opacity) return;
  // The slider's range of 0 to 255 fits the byte, so the cast loses nothing.
  r.opacity = static_cast<uint8_t>(position);
  rows_edited();
}

void volume_page::OnVolumeRowData(wxCommandEvent& event) {
  const int i = event.GetId() - ID_VOLUME_ROW_DATA_FIRST;
  if (i < 0 || i >= kRows) return;
  volume_object& r = rt().RES_VOLUME->read()[i];
  const int position = row_data[i]->GetValue();
  if (position == r.data_value) return;
  r.data_value = position;
  rows_edited();
}

// Edits a row's material by way of the shared RES_MATERIAL resources: the row's values are written
// there, edit_material() runs, and the result is read back if it returns true. Without an
// edit_material function the button does nothing.
void volume_page::OnVolumeRowMaterial(wxCommandEvent& event) {
  const int i = event.GetId() - ID_VOLUME_ROW_MATERIAL_FIRST;
  if (i < 0 || i >= kRows || !edit_material) return;
  resource_table_t& t = rt();
  volume_object& r = t.RES_VOLUME->read()[i];
  t.RES_MATERIAL_METALLIC->write_no_changeprocs(r.metallic / 255.0);
  t.RES_MATERIAL_ANISOTROPY->write_no_changeprocs(r.anisotropy / 255.0);
  t.RES_MATERIAL_ROUGHNESS->write_no_changeprocs(r.roughness / 255.0);
  t.RES_MATERIAL_COLOUR->write_no_changeprocs(row_colour(r).GetAsString(wxC2S_HTML_SYNTAX));
  // The four values are flushed together before the editor starts, so it begins with this row's
  // material and not with that of the row edited before.
  base_res_t::make_pending_writes_happen();
  if (!edit_material()) return;
  wxColour chosen;
  // A colour text that cannot be parsed ends the edit before any field is assigned, so the row is
  // never left half changed.
  if (!chosen.Set(t.RES_MATERIAL_COLOUR->read())) return;
  // Truncates rather than rounds: 1.0 gives 255 and 0.5 gives 127.
  auto byte = [](double v) { return static_cast<uint8_t>(static_cast<int>(255.0 * v) & 0xff); };
  r.colour = rgba_colour_t(chosen.Red(), chosen.Green(), chosen.Blue(), 255);
  r.metallic = byte(t.RES_MATERIAL_METALLIC->read());
  r.anisotropy = byte(t.RES_MATERIAL_ANISOTROPY->read());
  r.roughness = byte(t.RES_MATERIAL_ROUGHNESS->read());
  rows_edited();
}

// The four handlers from here on are the combinations of two flags: the first picks flip over
// sort, the second opacity over data. Each reorders the table in place, so rows_edited() has to
// follow.
void volume_page::OnVolumeFlipOpacity(wxCommandEvent&) {
  reorder_volume_objects(rt().RES_VOLUME->read(), true, true);
  rows_edited();
}
void volume_page::OnVolumeFlipData(wxCommandEvent&) {
  reorder_volume_objects(rt().RES_VOLUME->read(), true, false);
  rows_edited();
}
void volume_page::OnVolumeSortOpacity(wxCommandEvent&) {
  reorder_volume_objects(rt().RES_VOLUME->read(), false, true);
  rows_edited();
}
void volume_page::OnVolumeSortData(wxCommandEvent&) {
  reorder_volume_objects(rt().RES_VOLUME->read(), false, false);
  rows_edited();
}

// ---- appearance and cropping

void volume_page::OnVolumeQuality(wxCommandEvent&) {
  // No selection is -1 and fails the range test, so nothing is written for it.
  const int s = quality->GetSelection();
  if (s >= 0 && s < kQualityCount) rt().RES_VOLUME_QUALITY->write(s);
}

// Like the three sliders after it, passes on the position, whether the thumb is still being
// dragged, and a drag state of its own, so that one slider's drag is not mixed up with another's.
void volume_page::OnVolumeTranslucency(wxScrollEvent& event) {
  volume_drag_write(rt().RES_VOLUME_TRANSLUCENCY, static_cast<int32_t>(event.GetPosition()), thumb_track(event),
                    drag_translucency_);
}
void volume_page::OnVolumeWetness(wxScrollEvent& event) {
  volume_drag_write(rt().RES_VOLUME_WETNESS, static_cast<int32_t>(event.GetPosition()), thumb_track(event),
                    drag_wetness_);
}
void volume_page::OnVolumeClarity(wxScrollEvent& event) {
  volume_drag_write(rt().RES_VOLUME_CLARITY, static_cast<int32_t>(event.GetPosition()), thumb_track(event),
                    drag_clarity_);
}
void volume_page::OnVolumeGradient(wxScrollEvent& event) {
  volume_drag_write(rt().RES_VOLUME_GRADIENT, static_cast<int32_t>(event.GetPosition()), thumb_track(event),
                    drag_gradient_);
}
void volume_page::OnVolumeCropRadius(wxScrollEvent& event) {
  // The slider counts tenths: position 25 is a radius of 2.5.
  volume_drag_write(rt().RES_VOLUME_LANDMARK_RADIUS, event.GetPosition() / 10.0, thumb_track(event), drag_radius_);
}

// Moves one crop bound, numbered as in crop_resources(), and pushes its partner along when the two
// would come too close. The least distance between them is worked out from the frame's width and
// height.
void volume_page::crop_bound(int bound, wxScrollEvent& event) {
  resource_table_t& t = rt();
  const std::array<double_res_t*, 6> bounds = crop_resources();
  double_res_t* self = bounds[bound];
  double_res_t* other = bounds[bound ^ 1];
  const double gap = volume_crop_gap(t.RES_BUF_WIDTH->read(), t.RES_BUF_HEIGHT->read());
  // The low bit of the number tells which side moves. The result holds the bound to set and, if
  // push_other is true, the partner's new value.
  const volume_crop_move m = (bound & 1) == kLow ? volume_crop_low(event.GetPosition(), other->read(), gap)
                                                 : volume_crop_high(event.GetPosition(), other->read(), gap);
  // With the bound where it was there is nothing to write, but the drag state is still told about
  // the event.
  if (m.bound == self->read()) {
    volume_drag_unchanged(drag_crop_[bound]);
    return;
  }
  // The partner is written first and without change procedures, so the moved bound is announced
  // once the pair is already apart.
  if (m.push_other) other->write_no_changeprocs(m.other);
  volume_drag_changed(self, m.bound, thumb_track(event), drag_crop_[bound]);
}

// The six handlers differ only in the number they pass, which must be the bound's place in
// crop_resources().
void volume_page::OnVolumeCropXLow(wxScrollEvent& event) { crop_bound(0, event); }
void volume_page::OnVolumeCropXHigh(wxScrollEvent& event) { crop_bound(1, event); }
void volume_page::OnVolumeCropYLow(wxScrollEvent& event) { crop_bound(2, event); }
void volume_page::OnVolumeCropYHigh(wxScrollEvent& event) { crop_bound(3, event); }
void volume_page::OnVolumeCropZLow(wxScrollEvent& event) { crop_bound(4, event); }
void volume_page::OnVolumeCropZHigh(wxScrollEvent& event) { crop_bound(5, event); }

void volume_page::OnVolumeCropLandmark(wxCommandEvent&) {
  const int s = landmark->GetSelection();
  // No selection (-1) is kept as position 0, so the model holds a position the list can show.
  model_.landmark_position = std::max(s, 0);
  rt().RES_VOLUME_LANDMARK->write(s < 1 ? wxString(L"??") : landmark->GetString(static_cast<unsigned>(s)));
}

void volume_page::OnVolumeCropOutsideRadius(wxCommandEvent&) {
  rt().RES_VOLUME_LANDMARK_INVERT->write(outside_radius->GetValue());
}

void volume_page::OnVolumeCropSurface(wxCommandEvent&) {
  const int s = surface->GetSelection();
  if (s == wxNOT_FOUND) return;
  // The list position is not what the resource holds; the model turns it into the value to write.
  rt().RES_VOLUME_SURFACE->write(model_.surface.select(s));
}

void volume_page::OnVolumeCropOutsideSurface(wxCommandEvent&) {
  rt().RES_VOLUME_SURFACE_INVERT->write(outside_surface->GetValue());
}

void volume_page::OnVolumeAntialiasCrop(wxCommandEvent&) {
  const bool on = antialias->GetValue();
  // Only warns: the setting is written all the same.
  if (on && rt().RES_ZSCALE->read() == 0.0) wxLogWarning("Volume anti-aliasing only works for regular isotropic data sets.");
  rt().RES_VOLUME_SURFACE_ANTIALIAS->write(on);
}

void volume_page::OnVolumeUseAlpha(wxCommandEvent&) { rt().RES_VOLUME_USE_ALPHA->write(use_alpha->GetValue()); }
void volume_page::OnVolumeCropReslice(wxCommandEvent&) {
  rt().RES_VOLUME_CROP_RESLICE->write(crop_reslice->GetValue());
}
void volume_page::OnVolumeShowColours(wxCommandEvent&) {
  // show_model() sets the check box from the model and not from the resource, so the model must
  // have the new value before the write brings on a refresh.
  model_.show_colours = show_colours->GetValue();
  rt().RES_CMAP_VOLUME->write(model_.show_colours);
}

// ---- the change procedure

bool volume_page::crop_landmark_found() const {
  // find_by_name() wants a place for the position, which is not used here; only whether the name
  // is in the list counts. Without a list the answer is no.
  size_t pos = 0;
  const landmarks* list = rt().RES_LANDMARKS->read();
  return list && list->find_by_name(rt().RES_VOLUME_LANDMARK->read(), pos);
}

// The change procedure. It first gathers what the flush calls for in three flags, then refreshes
// the controls and lets choose_volume_event() pick one event, so several changes in one flush do
// not each start their own drawing.
void volume_page::update() {
  resource_table_t& t = rt();
  auto changed = [](base_res_t* r) { return r->changed_in_flush(); };
  // A volume takes the shader programs, at least two frames and position data. The result is
  // handed on and not used to return early, so the controls follow the resources even when no
  // volume can be drawn.
  const bool possible = volume_programs_available(view_) && t.RES_BUF_FRAMES->read() > 1 && t.RES_POS_REC->read();
  bool rebuild = false, map = false, redisplay = false;
  // New frames, positions, corrections or masks alter the data itself and call for a rebuild,
  // provided there is a frame and position data to build from.
  if ((changed(t.RES_BUF_FRAMES) || changed(t.RES_POS_REC) || changed(t.RES_DICOM_REDRAW) ||
       changed(t.RES_ZTRANS) || changed(t.RES_CORRECTED_POS) || changed(t.RES_CORRECTED_PRESSURE) ||
       changed(t.RES_MASKED_DATA)) &&
      t.RES_BUF_FRAMES->read() > 0 && t.RES_POS_REC->read())
    rebuild = true;
  // A replaced surface ends cropping to a surface; a recoloured one does not.
  if (model_.update()) redisplay = true;

  // Quality and overall translucency go into the map, whereas the three sliders below only need
  // the picture drawn again.
  if (changed(t.RES_VOLUME_QUALITY) || changed(t.RES_VOLUME_TRANSLUCENCY)) map = true;
  for (long_res_t* res : {t.RES_VOLUME_WETNESS, t.RES_VOLUME_CLARITY, t.RES_VOLUME_GRADIENT})
    if (changed(res)) redisplay = true;
  // The graphics dialog's Brightness slider follows through its own procedure.
  if (changed(t.RES_VOLUME_BRIGHTNESS)) redisplay = true;
  for (double_res_t* bound : crop_resources())
    if (changed(bound)) redisplay = true;
  if (changed(t.RES_VOLUME_CROP_RESLICE)) redisplay = true;
  // Either another landmark was chosen or the landmarks themselves changed, and the chosen one may
  // be among them.
  if (changed(t.RES_VOLUME_LANDMARK) || changed(t.LANDMARK)) redisplay = true;
  // The view repaints for the radius only when a sphere is cropped to.
  if ((changed(t.RES_VOLUME_LANDMARK_RADIUS) || changed(t.RES_VOLUME_LANDMARK_INVERT)) && crop_landmark_found())
    redisplay = true;
  if (changed(t.RES_VOLUME_SURFACE)) rebuild = true;
  // These three settings only qualify the cropping to a surface, so with no surface chosen a
  // rebuild would change nothing.
  if ((changed(t.RES_VOLUME_SURFACE_INVERT) || changed(t.RES_VOLUME_SURFACE_ANTIALIAS) ||
       changed(t.RES_VOLUME_USE_ALPHA)) &&
      t.RES_VOLUME_SURFACE->read() != kCropNone)
    rebuild = true;
  // VOLUME is what rows_edited() and the mapping choice write.
  if (changed(t.VOLUME) || changed(t.RES_BUF_FRAMES)) map = true;
  show_model_if_built();
  raise(choose_volume_event(rebuild, map, redisplay, possible));
}

// Copies the table's rows to their controls. A row that is off still shows its values, but they
// cannot be edited.
void volume_page::show_rows() {
  const volume_object* rows = rt().RES_VOLUME->read();
  for (int i = 0; i < kRows; ++i) {
    const volume_object& r = rows[i];
    const bool on = r.enabled != 0;
    set_check(row_enable[i], on);
    draw_swatch(i);
    set_slider(row_opacity[i], r.opacity);
    // data_value can hold more than the slider can show: a stored 300 appears as 255, and the
    // table keeps 300 until a slider event writes a new position.
    set_slider(row_data[i], std::clamp(r.data_value, 0, 255));
    // The row's own check box is left enabled, as it is the way to switch the row on again.
    row_material[i]->Enable(on);
    row_opacity[i]->Enable(on);
    row_data[i]->Enable(on);
  }
}

// Refills choice with entries only when they differ, then selects position;
// usable when it offers more than its first entry.
static void show_volume_choice(wxChoice* choice, const std::vector<wxString>& entries, int position) {
  // Comparing the counts first keeps GetString() within the list, as the loop runs only when both
  // have the same length. It stops at the first entry that differs.
  bool same = choice->GetCount() == entries.size();
  for (unsigned k = 0; same && k < entries.size(); ++k) same = choice->GetString(k) == entries[k];
  if (!same) {
    choice->Clear();
    for (const wxString& entry : entries) choice->Append(entry);
  }
  // Clear() also loses the selection, so after a refill this test fails and the position is set
  // again.
  if (choice->GetSelection() != position) choice->SetSelection(position);
}

// Brings every control in line with the resources and model_, and writes nothing back. The
// controls must exist, so callers that may come earlier use show_model_if_built().
void volume_page::show_model() {
  resource_table_t& t = rt();
  // Holds back painting until Thaw(), so the many small changes appear at once. The two calls must
  // stay paired, so no return may be put between them.
  Freeze();
  const int entry = quality_entry(t.RES_VOLUME_QUALITY->read());
  if (quality->GetSelection() != entry) quality->SetSelection(entry);
  const std::pair<long_res_t*, wxSlider*> sliders[] = {{t.RES_VOLUME_TRANSLUCENCY, translucency},
                                                       {t.RES_VOLUME_WETNESS, wetness},
                                                       {t.RES_VOLUME_CLARITY, clarity},
                                                       {t.RES_VOLUME_GRADIENT, gradient}};
  for (const auto& [res, slider] : sliders) set_slider(slider, res->read());

  show_volume_choice(mapping, model_.mapping_entries, model_.in_force);
  set_check(show_colours, model_.show_colours);
  show_rows();

  const std::array<double_res_t*, 6> bounds = crop_resources();
  // A bound of 12.5 puts its slider at 125.
  for (int b = 0; b < 6; ++b) set_slider(crop[b], tenths(bounds[b]->read()));
  set_check(crop_reslice, t.RES_VOLUME_CROP_RESLICE->read());
  show_volume_choice(landmark, model_.landmark_entries, model_.landmark_position);
  // With only the first entry there is no landmark to crop to, so the list is disabled.
  landmark->Enable(model_.landmark_entries.size() > 1);
  set_check(outside_radius, t.RES_VOLUME_LANDMARK_INVERT->read());
  // Keeps the position within the slider's range: a radius of 0.04 rounds to 0 tenths and shows at
  // 1, and one of 250 shows at 1000. The resource is not altered.
  set_slider(radius, std::clamp(tenths(t.RES_VOLUME_LANDMARK_RADIUS->read()), 1, 1000));
  show_crop_list(this, surface, model_.surface);
  set_check(outside_surface, t.RES_VOLUME_SURFACE_INVERT->read());
  set_check(antialias, t.RES_VOLUME_SURFACE_ANTIALIAS->read());
  set_check(use_alpha, t.RES_VOLUME_USE_ALPHA->read());
  Thaw();
  fit_contents();
}
