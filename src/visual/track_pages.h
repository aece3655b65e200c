// The Pressure and Panorama display pages: the Pressure page shows the data
// through plane 3 or a panorama and switches a pending position or pressure
// correction on and off in that display; the Panorama page tells whether the
// data look panoramic, cycles the panorama's alignment and saves it.
#pragma once

#include "visual/reslice_page.h"
#include "visual/visual_page.h"

class outline_canvas;
class panorama_internals;
class reslice_internals;
class trackball;
class trackgrid;
class trackzgrid;
class wxButton;
class wxCommandEvent;
class wxStaticText;
class wxToggleButton;

class pressure_page final : public visual_panel {
 public:
  pressure_page(wxNotebook* notebook, bool present, int unit);

  // The change procedure.
  void update();

  // --- commands
  void OnVisPressureApply(wxCommandEvent& event);
  void OnVisPressureSaveImage(wxCommandEvent& event);

  wxStaticText* state = nullptr;
  trackzgrid* move_normal = nullptr;
  wxToggleButton* apply = nullptr;

 private:
  // The state text and toggle label for the held correction and the toggle.
  void show_state();
};

class panorama_page final : public visual_panel {
 public:
  panorama_page(wxNotebook* notebook, bool present);

  // Tells whether the current panorama found the data panoramic.
  void show_panoramic(bool panoramic);
  // The change procedure.
  void update();

  // --- commands
  void OnPanoramaToggleAlignment(wxCommandEvent& event);
  void OnPanoramaSave(wxCommandEvent& event);

  wxStaticText* state = nullptr;
};

// The panorama builder, or null.
panorama_internals* current_panorama();
// The pressure page's display: the panorama builder when it finds the data
// panoramic, else plane 3's builder; both null when neither exists.
struct pressure_display {
  panorama_internals* panorama = nullptr;
  reslice_internals* reslice = nullptr;
};
pressure_display pressure_display_now();
