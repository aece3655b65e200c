// The 3D view as the scene and the dialogs of its editing tools: the erase
// tool's sweeps and curve menu and the draw tool's surface curves
// (outline_edit.cpp) see the view through this host.
#include <wx/choicdlg.h>
#include <wx/textdlg.h>

#include "render3d/outline_canvas.h"
#include "render3d/outline_edit.h"
#include "registry/res_values.h"
#include "registry/resource_table.h"

// Answers the editor's questions about the scene by passing them to the 3D view, and its requests
// for dialogs by a replacement from the view's seams_ when one is set. Without one, choices and
// text entry open a modal wxWidgets dialog, and object deletion does nothing. Surface changes are
// only recorded as flags per object. install_editor joins the two sides, giving the editor this
// host and references to the view's own marks.
class outline_canvas_edit_host : public outline_edit_host {
 public:
  explicit outline_canvas_edit_host(outline_canvas& view) : v_(view) {}

  bool click_to_world(vec3_t& out, double x, double y, double depth) override {
    return v_.click_to_world(out, x, y, depth);
  }
  vec2_t world_to_window(const vec3_t& p) const override {
    vec2_t out;
    v_.world_to_window(p, out);
    return out;
  }
  bool frame_world(int32_t frame, matrix4_t& world) const override { return v_.frame_world(frame, world); }
  double pick_radius() const override { return v_.current_pick_radius(); }
  bool volume_page() const override { return v_.volume_page_; }
  bool erase_landmark(const vec3_t& p) override { return v_.erase_landmark(p); }
  void repaint(bool) override { v_.repaint(); }  // the view's repaint paints at once
  void surface_reload(int32_t object) override {
    // An index outside 0 to kSurfaceSlots - 1, such as -1 for no object, is ignored, as it would
    // write outside the flags.
    if (object >= 0 && object < outline_canvas::kSurfaceSlots) v_.surface_reload_[size_t(object)] = true;
  }
  void surface_appearance(int32_t object) override {
    if (object >= 0 && object < outline_canvas::kSurfaceSlots) v_.surface_appearance_[size_t(object)] = true;
  }
  int choose(const wxString& caption, const wxString& message, const std::vector<wxString>& choices) override {
    if (v_.seams_.choice) return v_.seams_.choice(caption, message, choices);
    wxArrayString items;
    for (const wxString& c : choices) items.Add(c);
    wxSingleChoiceDialog dialog(wxGetTopLevelParent(&v_), message, caption, items, nullptr,
                                wxCHOICEDLG_STYLE | wxRESIZE_BORDER);
    dialog.SetSelection(0);
    // The index follows the order of choices, so 0 is a real answer and only -1 means Cancel.
    return dialog.ShowModal() == wxID_OK ? dialog.GetSelection() : -1;
  }
  bool enter_text(const wxString& caption, const wxString& prompt, wxString& text) override {
    if (v_.seams_.text_entry) return v_.seams_.text_entry(caption, prompt, text);
    wxTextEntryDialog dialog(&v_, prompt, caption, text, wxOK | wxCANCEL | wxCENTRE);
    // Returning before the assignment leaves the caller's default text as it was on Cancel.
    if (dialog.ShowModal() != wxID_OK) return false;
    text = dialog.GetValue();
    return true;
  }
  void delete_objects(const std::vector<int32_t>& objects) override {
    if (v_.seams_.delete_objects) v_.seams_.delete_objects(objects);
  }

 private:
  outline_canvas& v_;
};

void outline_canvas::install_editor() {
  // The host comes first because the editor keeps a reference to it. The marks are references to
  // members of the view, so an edit shows there without copying.
  edit_host_ = std::make_unique<outline_canvas_edit_host>(*this);
  editor_ = std::make_unique<outline_editor>(
      *edit_host_, outline_edit_marks{contour_selection_, contours_selected_, faded_objects_, edit_curve_, editing_curve_});
}
