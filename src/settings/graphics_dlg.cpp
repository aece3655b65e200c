/*
 * Connects the graphics and lighting controls to their resources in both directions. The
 * constructor builds two boxes whose controls start from the resource values, and registers update
 * and update_brightness for later changes. The handlers turn control positions into resource
 * values and write them; those for features that need shaders ask refuse first and return without
 * writing if it says so. Changes from elsewhere come back through the two update methods, which
 * touch only controls whose resource changed in the flush. The scaling in a handler must stay the
 * inverse of the one used to show the value.
 */
#include "settings/graphics_dlg.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/clrpicker.h>
#include <wx/log.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "registry/resource_table.h"
#include "registry/volume_drag.h"
#include "settings/settings_ids.h"
#include "views/glfont.h"
#include "views/shader.h"

namespace {

// The names of the 3D view's user shaders when there is no view to ask.
const wchar_t* const kShaderNames[shader::kUserShaders] = {L"Diffuse Gouraud", L"Standard Phong",
                                                            L"Cook Torrance", L"Clear Phong"};

// The position in this list is the resource value plus 1, so "auto" stands for -1 and "large" for
// 2.
const wchar_t* const kIconSizes[] = {L"auto", L"small", L"medium", L"large"};

// Text that wxColour cannot parse leaves the picker at the colour it already shows; while the
// dialog is being built that is black.
void set_colour(wxColourPickerCtrl* picker, const wxString& text) {
  wxColour c;
  if (c.Set(text)) picker->SetColour(c);
}

// Tells volume_drag_write whether the thumb is still being dragged: only wxEVT_SCROLL_THUMBTRACK
// counts as that, while the release, arrow keys and page steps do not. The drag flag is passed by
// reference and must outlive the event, so each slider using this has its own in drag_.
template <class Res, class V>
void dragging_write(Res* res, V value, const wxScrollEvent& event, bool& drag) {
  volume_drag_write(res, value, event.GetEventType() == wxEVT_SCROLL_THUMBTRACK, drag);
}

}  // namespace

// Both boxes share one functor for update. The boxes must be built in this order to stand left and
// right, and build_lighting must run because it registers the watch list for the controls of both.
graphics_dlg::graphics_dlg(wxWindow* parent, settings_host& host)
    : settings_dialog(parent, host, L"Graphics and display:", false, wxHORIZONTAL) {
  base_functor* proc = procs_.make(this, &graphics_dlg::update);
  build_general(GetSizer(), proc);
  build_lighting(GetSizer(), proc);
  GetSizer()->Fit(this);
}

// Each slider made here starts at 0, so a resource that can be negative has to be shifted by the
// caller and shifted back in its handler. The width is in dialog units, and the page is the step
// for a click beside the thumb or a page key.
wxSlider* graphics_dlg::slider(wxSizer* line, int id, int value, int high, int width, int page, bool labels) {
  long style = wxSL_HORIZONTAL;
  if (labels) style |= wxSL_LABELS | wxSL_MIN_MAX_LABELS | wxSL_VALUE_LABEL;
  auto* s = new wxSlider(this, id, value, 0, high, wxDefaultPosition, dialog_units(width), style);
  s->SetPageSize(page);
  add(line, s);
  return s;
}

void graphics_dlg::build_general(wxSizer* top, base_functor* proc) {
  resource_table_t& t = rt();
  auto* box = new wxStaticBoxSizer(wxVERTICAL, this, L"General settings");
  top->Add(box, 0, wxALL, 5);
  auto label = [this](wxSizer* line, const wchar_t* text) {
    add(line, new wxStaticText(this, wxID_ANY, text), wxALIGN_CENTER_VERTICAL);
  };

  translucent = slider(row(box, L"Translucent layers:"), ID_TRANSLUCENT_LAYERS,
                       t.RES_TRANSLUCENT_LAYERS->read(proc), 20, 59, 1, true);
  wxSizer* line = row(box, L"Focus range:  large");
  // The resource holds a fraction while the slider counts hundredths: OnFocusRange divides by 100
  // again, so position 25 is written as 0.25. Focus depth, ambient and balance work the same way.
  focus_range = slider(line, ID_FOCUS_RANGE, slider_position(t.RES_FOCUS_RANGE->read(proc), 100), 100, 38, 10, false);
  label(line, L"small");
  line = row(box, L"Focus depth:  near");
  focus_depth = slider(line, ID_FOCUS_DEPTH, slider_position(t.RES_FOCUS_DEPTH->read(proc), 100), 100, 48, 10, false);
  label(line, L"far");

  line = row(box, L"Background:");
  background = new wxColourPickerCtrl(this, ID_BACKGROUND, *wxBLACK, wxDefaultPosition, dialog_units(40), 0);
  set_colour(background, t.RES_BACKGROUND->read(proc));
  add(line, background);
  uniform = new wxCheckBox(this, ID_BACKGROUND_CONST, L"uniform");
  uniform->SetValue(t.RES_BACKGROUND_CONST->read(proc));
  add(line, uniform, wxALIGN_CENTER_VERTICAL);

  shader_choice = new wxChoice(this, ID_SHADER, wxDefaultPosition, dialog_units(64));
  shader_choice->Append(L"None");
  // The outline shaders may be null, in which case the built-in names fill the list, so the choice
  // has the same number of entries either way.
  const shader* set = host_.outline_shaders();
  for (int k = 0; k < shader::kUserShaders; ++k)
    shader_choice->Append(set ? set->user_shader_name[k] : wxString(kShaderNames[k]));
  const int32_t s = t.RES_SHADER->read(proc);
  // "None" takes entry 0 and stands for -1, so the entry is the value plus 1: a value of 2 selects
  // entry 3, the third shader. A value outside -1 to 3 selects nothing here.
  if (s >= -1 && s <= 3) shader_choice->SetSelection(s + 1);
  add(row(box, L"Graphics shader:"), shader_choice);

  // Font and icon size are read without registering: they are not refreshed.
  font = new wxChoice(this, ID_GRAPHICS_FONT, wxDefaultPosition, dialog_units(72));
  for (int k = 0; k < kGlfontCount; ++k) font->Append(wxString::FromUTF8(glfont_table[k].name));
  const int32_t f = t.RES_GLUT_FONT->read();
  // The stored number is an index into glfont_table. One outside the table leaves the choice
  // without a selection instead of passing a bad index to the control.
  if (f >= 0 && f < kGlfontCount) font->SetSelection(f);
  add(row(box, L"Graphics font:"), font);

  icon_size = new wxChoice(this, ID_ICON_SIZE, wxDefaultPosition, dialog_units(40));
  for (const wchar_t* name : kIconSizes) icon_size->Append(name);
  const int32_t icons = t.RES_ICON_SIZE->read();
  if (icons >= -1 && icons <= 2) icon_size->SetSelection(icons + 1);
  add(row(box, L"Toolbar icon size:"), icon_size);
}

void graphics_dlg::build_lighting(wxSizer* top, base_functor* proc) {
  resource_table_t& t = rt();
  auto* box = new wxStaticBoxSizer(wxVERTICAL, this, L"Lighting");
  top->Add(box, 0, wxALL, 5);
  auto label = [this](wxSizer* line, const wchar_t* text) {
    add(line, new wxStaticText(this, wxID_ANY, text), wxALIGN_CENTER_VERTICAL);
  };

  ambient = slider(row(box, L"Ambient: "), ID_LIGHTING_AMBIENT,
                   slider_position(t.RES_LIGHTING_AMBIENT->read(proc), 100), 100, 74, 10, true);
  occlusion = slider(row(box, L"Occlusion:"), ID_OCCLUSION_RANGE, t.RES_OCCLUSION_RANGE->read(proc), 20, 72, 1, true);
  wxSizer* line = row(box, L"Balance:  front");
  balance = slider(line, ID_LIGHTING_FRONT_SIDE, slider_position(t.RES_LIGHTING_FRONT_SIDE->read(proc), 100), 100,
                   44, 10, false);
  label(line, L"side");
  line = row(box, L"Rotation:  left");
  // The resource runs from -1 to 1 and the slider from 0 to 200, with the middle, 100, standing
  // for 0. The last argument is the shift that keeps the position from going negative.
  rotation = slider(line, ID_LIGHTING_LEFT_RIGHT, slider_position(t.RES_LIGHTING_LEFT_RIGHT->read(proc), 100, 100),
                    200, 44, 10, false);
  label(line, L"right");
  line = row(box, L"Position:   up");
  position = slider(line, ID_LIGHTING_UP_DOWN, slider_position(t.RES_LIGHTING_UP_DOWN->read(proc), 50, 50), 100,
                    44, 10, false);
  label(line, L"down");
  // Brightness has a functor of its own, so a change to it runs update_brightness alone and not
  // the longer update. For the same reason it is absent from the list watched below.
  base_functor* bright = procs_.make(this, &graphics_dlg::update_brightness);
  brightness = slider(row(box, L"Brightness:"), ID_BRIGHTNESS, t.RES_VOLUME_BRIGHTNESS->read(bright), 100, 70, 10, true);
  procs_.watch(bright, t.RES_VOLUME_BRIGHTNESS);
  radiant = new wxCheckBox(this, ID_RADIANT_SHADOWS, L" Radiant shadowing");
  radiant->SetValue(t.RES_RADIANT_SHADOWS->read(proc));
  add(box, radiant);

  // This list has to name the same resources that update tests, including those shown in the
  // general box: one missing here would not by itself cause update to run, and one missing there
  // would leave its control stale.
  procs_.watch(proc, {t.RES_TRANSLUCENT_LAYERS, t.RES_FOCUS_RANGE, t.RES_FOCUS_DEPTH, t.RES_BACKGROUND,
                      t.RES_BACKGROUND_CONST, t.RES_SHADER, t.RES_LIGHTING_AMBIENT, t.RES_OCCLUSION_RANGE,
                      t.RES_LIGHTING_FRONT_SIDE, t.RES_LIGHTING_LEFT_RIGHT, t.RES_LIGHTING_UP_DOWN,
                      t.RES_RADIANT_SHADOWS});
}

// Having no shader set at all counts the same as having one that is not installable. Handlers call
// this only for values that need shaders, so a feature can be turned off without shaders and
// without a warning.
bool graphics_dlg::refuse(const wchar_t* feature) {
  const shader* set = host_.outline_shaders();
  if (set && set->installable) return false;
  wxLogWarning(L"%s not currently available.\nThis feature requires at least OpenGL version 3.0.", feature);
  return true;
}

// --- handlers

void graphics_dlg::OnTranslucentLayers(wxScrollEvent& event) {
  // Zero layers needs no shaders and is written without asking. Unlike the other sliders, this one
  // writes directly at each event and keeps no drag flag.
  if (event.GetPosition() > 0 && refuse(L"Correct translucency")) return;
  rt().RES_TRANSLUCENT_LAYERS->write(event.GetPosition());
}

void graphics_dlg::OnFocusRange(wxScrollEvent& event) {
  dragging_write(rt().RES_FOCUS_RANGE, event.GetPosition() / 100.0, event, drag_.focus_range);
}

void graphics_dlg::OnFocusDepth(wxScrollEvent& event) {
  dragging_write(rt().RES_FOCUS_DEPTH, event.GetPosition() / 100.0, event, drag_.focus_depth);
}

void graphics_dlg::OnBackground(wxColourPickerEvent& event) {
  // The HTML form, such as #FF8000, is text that set_colour can parse again when the resource is
  // read back.
  rt().RES_BACKGROUND->write(event.GetColour().GetAsString(wxC2S_HTML_SYNTAX));
}

void graphics_dlg::OnBackgroundConst(wxCommandEvent& event) {
  const bool uniform_background = event.GetInt() != 0;
  // The test is the other way round from the other check boxes: it is the unticked state, a
  // varying background, that needs shaders.
  if (!uniform_background && refuse(L"Varying background")) return;
  rt().RES_BACKGROUND_CONST->write(uniform_background);
}

void graphics_dlg::OnShader(wxCommandEvent& event) {
  if (event.GetInt() > 0 && refuse(L"Shaders")) return;
  // Undoes the shift by 1 made for the "None" entry: entry 0 writes -1 and entry 1 writes shader
  // 0.
  rt().RES_SHADER->write(event.GetInt() - 1);
}

void graphics_dlg::OnGraphicsFont(wxCommandEvent& event) { rt().RES_GLUT_FONT->write(event.GetInt()); }

void graphics_dlg::OnIconSize(wxCommandEvent& event) {
  rt().RES_ICON_SIZE->write(event.GetInt() - 1);
  // The size is read back after the write, so the toolbar gets what the resource now holds and not
  // the raw entry number.
  host_.set_toolbar_icon_size(rt().RES_ICON_SIZE->read());
}

void graphics_dlg::OnLightingAmbient(wxScrollEvent& event) {
  dragging_write(rt().RES_LIGHTING_AMBIENT, event.GetPosition() / 100.0, event, drag_.ambient);
}

void graphics_dlg::OnOcclusionRange(wxScrollEvent& event) {
  // The refusal comes before dragging_write, so a refused position changes neither the resource
  // nor the drag flag.
  if (event.GetPosition() > 0 && refuse(L"Ambient occlusion")) return;
  dragging_write(rt().RES_OCCLUSION_RANGE, static_cast<int32_t>(event.GetPosition()), event, drag_.occlusion);
}

void graphics_dlg::OnLightingFrontSide(wxScrollEvent& event) {
  dragging_write(rt().RES_LIGHTING_FRONT_SIDE, event.GetPosition() / 100.0, event, drag_.balance);
}

void graphics_dlg::OnLightingLeftRight(wxScrollEvent& event) {
  // Inverse of the shift used to show the value: position 0 gives -1, 100 gives 0 and 150 gives
  // 0.5.
  dragging_write(rt().RES_LIGHTING_LEFT_RIGHT, event.GetPosition() / 100.0 - 1.0, event, drag_.rotation);
}

void graphics_dlg::OnLightingUpDown(wxScrollEvent& event) {
  // Here 50 steps make one unit, so 0 to 100 covers -1 to 1 and position 75 gives 0.5.
  dragging_write(rt().RES_LIGHTING_UP_DOWN, event.GetPosition() / 50.0 - 1.0, event, drag_.position);
}

void graphics_dlg::OnBrightness(wxScrollEvent& event) {
  dragging_write(rt().RES_VOLUME_BRIGHTNESS, static_cast<int32_t>(event.GetPosition()), event, drag_.brightness);
}

void graphics_dlg::OnRadiantShadows(wxCommandEvent& event) {
  const bool on = event.GetInt() != 0;
  if (on && refuse(L"Radiant shadows")) return;
  rt().RES_RADIANT_SHADOWS->write(on);
}

// --- refresh; setting a control sends no event, so no handler runs

void graphics_dlg::update() {
  // Testing each resource separately leaves alone the controls whose values did not change. Font
  // and icon size are missing on purpose, as they are not watched.
  resource_table_t& t = rt();
  auto changed = [](base_res_t* r) { return r->changed_in_flush(); };
  if (changed(t.RES_SHADER)) {
    const int32_t s = t.RES_SHADER->read();
    if (s >= -1 && s <= 3) shader_choice->SetSelection(s + 1);
  }
  if (changed(t.RES_BACKGROUND)) set_colour(background, t.RES_BACKGROUND->read());
  if (changed(t.RES_BACKGROUND_CONST)) uniform->SetValue(t.RES_BACKGROUND_CONST->read());
  if (changed(t.RES_LIGHTING_AMBIENT)) ambient->SetValue(slider_position(t.RES_LIGHTING_AMBIENT->read(), 100));
  if (changed(t.RES_LIGHTING_FRONT_SIDE))
    balance->SetValue(slider_position(t.RES_LIGHTING_FRONT_SIDE->read(), 100));
  if (changed(t.RES_LIGHTING_LEFT_RIGHT))
    rotation->SetValue(slider_position(t.RES_LIGHTING_LEFT_RIGHT->read(), 100, 100));
  if (changed(t.RES_LIGHTING_UP_DOWN)) position->SetValue(slider_position(t.RES_LIGHTING_UP_DOWN->read(), 50, 50));
  if (changed(t.RES_OCCLUSION_RANGE)) occlusion->SetValue(t.RES_OCCLUSION_RANGE->read());
  if (changed(t.RES_TRANSLUCENT_LAYERS)) translucent->SetValue(t.RES_TRANSLUCENT_LAYERS->read());
  if (changed(t.RES_RADIANT_SHADOWS)) radiant->SetValue(t.RES_RADIANT_SHADOWS->read());
  if (changed(t.RES_FOCUS_RANGE)) focus_range->SetValue(slider_position(t.RES_FOCUS_RANGE->read(), 100));
  if (changed(t.RES_FOCUS_DEPTH)) focus_depth->SetValue(slider_position(t.RES_FOCUS_DEPTH->read(), 100));
}

void graphics_dlg::update_brightness() {
  if (rt().RES_VOLUME_BRIGHTNESS->changed_in_flush()) brightness->SetValue(rt().RES_VOLUME_BRIGHTNESS->read());
}
