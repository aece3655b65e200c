// What the Reslice and Ortho pages share: their thickness and opacity
// controls, the crop choice, and the rule by which sliders that rebuild a
// reslice apply their value. The controls show the pages' models
// (visual/page_models.h).
#pragma once

#include <wx/event.h>

#include "visual/page_models.h"

class wxCheckBox;
class wxChoice;
class wxRadioBox;
class wxSizer;
class wxSlider;
class wxStaticText;
class wxWindow;

// Width in pixels of x dialog units of the main window.
int dialog_width(wxWindow* window, int x);

// True for the scroll events that apply a reslice slider's value: the thumb
// let go and a change by a click or key.
bool applies_reslice_value(const wxScrollEvent& event);

// The controls both pages show below their movers, in this order down the
// page: the slab thickness, the faster reslice, the compounding and the
// opacity in the 3D display.
struct reslice_display_controls {
  wxStaticText* thickness_text = nullptr;
  wxSlider* thickness_slider = nullptr;
  wxCheckBox* faster = nullptr;
  wxRadioBox* compounding = nullptr;
  wxStaticText* opacity_text = nullptr;
  wxSlider* opacity_slider = nullptr;
};

// The command ids of a page's display controls.
struct reslice_display_ids {
  int thickness, faster, compounding, opacity;
};

// Adds the display controls to page's sizer.
reslice_display_controls add_reslice_display_controls(wxWindow* page, wxSizer* sizer,
                                                      const reslice_display_ids& ids);
// Shows model on the display controls.
void show_reslice_display(const reslice_display_controls& c, const reslice_display_model& model);

// Shows list on a crop choice, enabled when it offers more than "(none)";
// the entries are refilled, with page frozen, only when they differ.
void show_crop_list(wxWindow* page, wxChoice* choice, const crop_list& list);
