// What the 3D view asks of the program around it: the toolbar, the modal
// dialogs, the object deletion dialog, the world point of a review pixel,
// the depth drawn in its window and the thickness engine. The view's own
// services answer with the toolkit's dialogs, OpenGL's read-back and the
// engine of RES_THICKNESS, and have no toolbar, deletion or review frame; the
// main window hands the view a subclass that serves those, and tests one
// that answers in the user's place.
#pragma once

#include <cstdint>
#include <vector>

#include <wx/string.h>

class outline_canvas;
struct probe_measurement;

class outline_services {
 public:
  explicit outline_services(outline_canvas& view) : view_(view) {}
  virtual ~outline_services() = default;
  outline_services(const outline_services&) = delete;
  outline_services& operator=(const outline_services&) = delete;

  // Selects toolbar tool n (0-based) and returns the previous tool, -1 when
  // nothing changed or there is no toolbar.
  virtual int32_t select_tool(int32_t n) { return -1; }
  // The world point of a pixel of the review view's current frame, for
  // FINDING_LOCATION; false when there is none.
  virtual bool frame_to_world(const double pixel[2], double world[3]) { return false; }
  // A modal text entry over the view with text as default; false on Cancel.
  virtual bool enter_text(const wxString& caption, const wxString& prompt, wxString& text);
  // A modal single-choice dialog, the first entry selected: the chosen
  // entry, -1 on Cancel.
  virtual int choose(const wxString& caption, const wxString& message, const std::vector<wxString>& choices);
  // The object deletion dialog for the objects an object sweep picked.
  virtual void delete_objects(const std::vector<int32_t>& objects) {}
  // The depth drawn at window pixel (x, y); false when it cannot be read.
  virtual bool read_depth(int32_t x, int32_t y, float& depth);
  // Measures with the thickness engine; true when it made a measurement.
  virtual bool measure_thickness(const probe_measurement& at, double range);

 protected:
  outline_canvas& view() const { return view_; }

 private:
  outline_canvas& view_;
};
