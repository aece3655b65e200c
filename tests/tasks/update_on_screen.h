// What the window tests of the Draw page's Update read from the screen: the
// README's sample recording segmented, and areas of the root window with
// the ink a dialog leaves there.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <utility>

#include <wx/button.h>
#include <wx/colour.h>
#include <wx/gauge.h>
#include <wx/gdicmn.h>
#include <wx/glcanvas.h>
#include <wx/stattext.h>
#include <wx/window.h>

#include "app/main_frame.h"
#include "registry/resource_table.h"
#include "surfaces/surface_interp.h"
#include "tasks/draw_page.h"
#include "tasks_gui_support.h"
#include "views/screen_capture.h"
#include "views/work_progress_dialog.h"

#ifdef NV_TOOL_IMAGES
// The README's sample recording with its cyst segmented on every frame, as
// its step 5 makes it (frame 30, pixel (100, 80)); written once a run.
inline std::string segmented_sample() {
  static std::string path;
  if (!path.empty()) return path;
  const std::string dir = g_tasks_root + "/data/sample";
  const std::string make = "/usr/bin/python3 " NV_TEST_SCRIPTS "/../../scripts/sample_data.py '" + dir +
                           "' > /dev/null && " NV_TOOL_IMAGES " segment '" + dir + "/fan_sweep.hm' 30 100 80 '" +
                           dir + "/segmented.hm' > /dev/null";
  if (std::system(make.c_str()) == 0) path = dir + "/segmented.hm";
  return path;
}
#endif

// An area of the screen as a capture showed it, RGB rows from the top.
struct screen_area {
  wxRect rect;  // on the screen
  std::vector<uint8_t> rgb;

  void capture() {
    sync_with_display_server();
    rgb = screenshot(rect.GetTopLeft(), rect.width, rect.height);
  }
  const uint8_t* at(int x, int y) const { return &rgb[(size_t(y - rect.y) * rect.width + (x - rect.x)) * 3]; }
  // Whether the pixel at (x, y) within the area lies far from the face
  // colour: the ink of a dialog's texts, its bar and its button's frame.
  bool inked(int x, int y, const wxColour& face) const {
    const uint8_t* p = &rgb[(size_t(y) * rect.width + x) * 3];
    return std::max({std::abs(p[0] - face.Red()), std::abs(p[1] - face.Green()), std::abs(p[2] - face.Blue())}) > 80;
  }
  // Inked pixels within the part (screen coordinates) of the area.
  int ink(const wxRect& part, const wxColour& face) const {
    const wxRect r = part.Intersect(rect);
    int n = 0;
    for (int y = r.y; y < r.GetBottom() + 1; ++y)
      for (int x = r.x; x < r.GetRight() + 1; ++x) n += inked(x - rect.x, y - rect.y, face);
    return n;
  }
};

// The windows of type T shown in `top`.
template <typename T>
std::vector<T*> shown_windows(wxWindow* top) {
  std::vector<T*> found;
  std::vector<wxWindow*> windows = {top};
  while (!windows.empty()) {
    wxWindow* w = windows.back();
    windows.pop_back();
    if (auto* t = dynamic_cast<T*>(w); t && w->IsShownOnScreen()) found.push_back(t);
    for (wxWindow* child : w->GetChildren()) windows.push_back(child);
  }
  return found;
}

// Their screen rectangles.
template <typename T>
std::vector<wxRect> shown_rects(wxWindow* top) {
  std::vector<wxRect> rects;
  for (T* w : shown_windows<T>(top)) rects.push_back(w->GetScreenRect());
  return rects;
}

// The screen rectangles of the OpenGL views shown in the window.
inline std::vector<wxRect> shown_gl_views(wxWindow* top) { return shown_rects<wxGLCanvas>(top); }

// What the dialog shows, named, with their places on the screen: its
// texts that are not blank, Cancel, and the bar when asked.
inline std::vector<std::pair<wxString, wxRect>> dialog_parts(work_progress_dialog& dialog, bool with_bar) {
  std::vector<std::pair<wxString, wxRect>> parts;
  for (wxWindow* w : dialog.GetChildren()) {
    if (!w->IsShown()) continue;
    if (auto* text = dynamic_cast<wxStaticText*>(w)) {
      if (!text->GetLabel().Strip(wxString::both).empty()) parts.emplace_back(text->GetLabel(), text->GetScreenRect());
    } else if ((with_bar && dynamic_cast<wxGauge*>(w)) || dynamic_cast<wxButton*>(w)) {
      parts.emplace_back(w->GetName(), w->GetScreenRect());
    }
  }
  return parts;
}

// Presses the Draw page's Update of the current object, as a click does.
inline void update_current_object(MainFrame* f) {
  draw_page* page = f->hosted<draw_page>();
  wxCommandEvent update(wxEVT_BUTTON, page->update_current->GetId());
  update.SetEventObject(page->update_current);
  page->update_current->GetEventHandler()->ProcessEvent(update);
}

// Deletes the surfaces the Update made and closes the sample.
inline void close_sample_with_surfaces() {
  for (int k = 0; k < NUM_USER_OBJECTS; ++k)
    if (surface_interp* s = resource_table->RES_SURFACE[k]->read()) {
      resource_table->RES_SURFACE[k]->write(nullptr);
      delete s;
    }
  close_task_data();
}
