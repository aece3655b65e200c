// What the Reslice and Ortho pages share: their thickness and opacity
// controls, the crop choice refilled from the objects' surfaces, and the
// rule by which sliders that rebuild a reslice apply their value.
#pragma once

#include <cstdint>
#include <vector>

#include <wx/event.h>
#include <wx/string.h>

#include "visual/reslice_math.h"

class reslice_info;
class wxCheckBox;
class wxChoice;
class wxRadioBox;
class wxSizer;
class wxSlider;
class wxStaticText;
class wxWindow;

// Width in pixels of x dialog units of the main window.
int dialog_width(wxWindow* window, int x);

// The slab limit of the frames now loaded (reslice_slab_limit of the frame
// size and scales).
double current_slab_limit();

// True for the scroll events that apply a reslice slider's value: the thumb
// let go and a change by a click or key.
bool applies_reslice_value(const wxScrollEvent& event);

// Shows RES_RESLICE_OPACITY on an opacity slider and its text.
void show_reslice_opacity(wxSlider* slider, wxStaticText* text);
// Writes an opacity slider's position / 100 to RES_RESLICE_OPACITY and shows it.
void apply_reslice_opacity(int position, wxStaticText* text);

// The reslice planes' thickness as one page shows it: the slider follows the
// plane (plane first of planes) until the frame size changes, when the
// slider's position gives every plane its new thickness. Until the page has
// built its controls, the position and the thickness shown are kept here.
class slab_thickness_control {
 public:
  slab_thickness_control() = default;
  // Starts from plane's thickness at the frames now loaded.
  void start(const reslice_info& plane);
  // Shows the position and thickness kept on slider and text, which hold
  // them from now on.
  void attach(wxSlider* slider, wxStaticText* text);
  // New frames: returns true when the planes are to take the slider's value
  // (t), false when the slider has moved to the first plane's thickness.
  bool frames_changed(const reslice_info& plane, double& t);
  // The half-thickness of the slider's position, shown in the text.
  double show_position(int position);

 private:
  int position() const;
  void show();

  wxSlider* slider_ = nullptr;
  wxStaticText* text_ = nullptr;
  double limit_ = 0.0;
  int position_ = 0;
  double shown_ = 0.0;
};

// What a page's display controls start from: its plane's settings as the
// page was made. A page that builds its controls late shows these, as no
// procedure of its refreshes them.
struct reslice_display_start {
  explicit reslice_display_start(const reslice_info& plane);
  bool accurate;
  int32_t compounding;
  bool show_outside;
};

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

// Adds the display controls to page's sizer showing start and
// RES_RESLICE_OPACITY, with slab (started) attached to the thickness slider.
reslice_display_controls add_reslice_display_controls(wxWindow* page, wxSizer* sizer,
                                                      const reslice_display_ids& ids,
                                                      const reslice_display_start& start,
                                                      slab_thickness_control& slab);

// Refills a crop choice ("(none)", the surfaces of the objects in use,
// "(all)") with page frozen. After a surface was replaced "(none)" is
// selected; otherwise the object selected before stays selected wherever it
// now stands. Returns the object now selected.
int32_t refill_crop_choice(wxWindow* page, wxChoice* choice, bool surface_replaced);

// A crop choice's entries and selection, kept while its page has not built
// its controls: at first the choice as made, "(none)" alone.
class crop_list {
 public:
  // Refills as refill_crop_choice does; returns the object now selected.
  int32_t refill(bool surface_replaced);
  // Fills choice with the entries and selection kept, enabled when it
  // offers more than "(none)".
  void show(wxChoice* choice) const;

 private:
  std::vector<crop_item> items_{{L"(none)", kCropNone}};
  int position_ = 0;
};

// Whether a page's crop list is out of date after this flush: a surface was
// replaced (not merely recoloured) or the objects changed.
struct crop_refresh {
  bool needed = false;
  bool surface_replaced = false;
};
crop_refresh crop_refresh_of_flush();
