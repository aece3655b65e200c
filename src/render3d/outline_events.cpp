// The window side of the 3D view's input: the interactor's host (scroll
// bars, client size, repaints), the view's own services (dialogs, depth
// read-back, thickness engine), and the window dump.
#include <GL/glew.h>

#include <cstring>

#include <wx/choicdlg.h>
#include <wx/dcclient.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/textdlg.h>

#include "data/file_menu_image_wx.h"
#include "registry/res_values.h"
#include "registry/resource_table.h"
#include "render3d/outline_canvas.h"
#include "thickness/thickness.h"
#include "views/gl_view_context.h"
#include "views/gl_view_support.h"
#include "views/view_dump.h"

// The 3D view as the interactor's host: the window answers for its size,
// scroll bars and repaints, the view's services for the rest.
class outline_canvas_input_host : public outline_interactor_host {
 public:
  explicit outline_canvas_input_host(outline_canvas& view) : v_(view) {}

  bool read_depth(int32_t x, int32_t y, float& depth) override { return v_.services().read_depth(x, y, depth); }
  bool frame_world(int32_t frame, matrix4_t& world) const override { return v_.frame_world(frame, world); }
  void repaint() override { v_.repaint(); }
  void take_focus() override { focus_in_active_window(v_); }
  // GetClientSize takes pointers to int, hence the locals between it and the int32_t results.
  void client_size(int32_t& w, int32_t& h) const override {
    int cw = 1, ch = 1;
    v_.GetClientSize(&cw, &ch);
    w = cw, h = ch;
  }
  double bounded_zoom(double z) const override { return v_.bounded_zoom(z); }
  void find_centre_of_gravity() override { v_.find_centre_of_gravity(); }
  void update_view_size() override {
    int32_t w = 1, h = 1;
    client_size(w, h);
    v_.update_view_size(w, h);
  }
  bool scroll_bar(bool horizontal, int32_t& pos, int32_t& range) override {
    const int o = horizontal ? wxHORIZONTAL : wxVERTICAL;
    // Without a scroll bar in that direction pos and range keep the caller's values, so they may
    // be used only after true.
    if (!v_.CanScroll(o)) return false;
    pos = v_.GetScrollPos(o);
    range = v_.GetScrollRange(o);
    return true;
  }
  void scroll_thumb_track(bool horizontal, int32_t position) override {
    // A made-up thumb event is handed straight to the view's handler, so a position set by the
    // interactor takes the same path as a dragged scroll bar and is handled before this returns.
    wxScrollWinEvent scroll(wxEVT_SCROLLWIN_THUMBTRACK, position, horizontal ? wxHORIZONTAL : wxVERTICAL);
    v_.OnScroll(scroll);
  }
  int32_t select_tool(int32_t n) override { return v_.services().select_tool(n); }
  bool enter_text(const wxString& caption, const wxString& prompt, wxString& text) override {
    return v_.services().enter_text(caption, prompt, text);
  }
  int choose(const wxString& caption, const wxString& message, const std::vector<wxString>& choices) override {
    return v_.services().choose(caption, message, choices);
  }
  void delete_objects(const std::vector<int32_t>& objects) override { v_.services().delete_objects(objects); }
  bool measure_thickness(const probe_measurement& at, double range) override {
    return v_.services().measure_thickness(at, range);
  }

 private:
  outline_canvas& v_;
};

// The concrete class is named only in this source file; callers own the host through its
// interface. It holds a plain reference, so the view must outlive it.
std::unique_ptr<outline_interactor_host> make_outline_input_host(outline_canvas& view) {
  return std::make_unique<outline_canvas_input_host>(view);
}

// ---- the view's own services ------------------------------------------------------

bool outline_services::enter_text(const wxString& caption, const wxString& prompt, wxString& text) {
  wxTextEntryDialog dialog(&view_, prompt, caption, text, wxOK | wxCANCEL | wxCENTRE);
  if (dialog.ShowModal() != wxID_OK) return false;
  // Reached only after OK, so text still holds the default when the result is false.
  text = dialog.GetValue();
  return true;
}

int outline_services::choose(const wxString& caption, const wxString& message, const std::vector<wxString>& choices) {
  wxArrayString items;
  for (const wxString& c : choices) items.Add(c);
  wxSingleChoiceDialog dialog(wxGetTopLevelParent(&view_), message, caption, items, nullptr,
                              wxCHOICEDLG_STYLE | wxRESIZE_BORDER);
  // Entry 0 is preselected, so pressing OK at once returns 0, while Cancel returns -1.
  dialog.SetSelection(0);
  return dialog.ShowModal() == wxID_OK ? dialog.GetSelection() : -1;
}

bool outline_services::read_depth(int32_t x, int32_t y, float& depth) {
  wxClientDC dc(&view_);
  if (!dc.IsOk()) {
    wxLogDebug("DC not OK in outline_canvas motion");
    return false;
  }
  // glReadPixels reads from whichever context is current, so the view's own has to be made current
  // first. On this and the earlier failure depth is left unset.
  if (!view_.gl_->make_current()) return false;
  // The pixel under the window point: the drawable has content_scale
  // pixels per window unit.
  const outline_camera& c = view_.camera_;
  // The added half aims at the middle of the window unit: at a content_scale of 2, x = 10 gives
  // 10.5 * 2 = 21, and at a scale of 1 it gives 10.5, cut to 10.
  const GLint px = static_cast<GLint>((x + 0.5) * c.content_scale);
  // OpenGL counts rows from the bottom, the window from the top. With drawable[3] at 600 and a
  // scale of 1, y = 0 becomes row 599 and y = 599 becomes row 0.
  const GLint py = c.drawable[3] - 1 - static_cast<GLint>((y + 0.5) * c.content_scale);
  glReadPixels(px, py, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
  return true;
}

bool outline_services::measure_thickness(const probe_measurement& at, double range) {
  thickness* engine = resource_table->RES_THICKNESS->read();
  if (!engine) return false;
  // The engine works on local copies, so the probe in at stays unchanged. The caller learns only
  // whether a sample was found; the measured values are not passed back from here.
  double point[3] = {at.point[0], at.point[1], at.point[2]};
  double dir[3] = {at.direction[0], at.direction[1], at.direction[2]};
  double second[3] = {at.second[0], at.second[1], at.second[2]};
  engine->measure(at.frame, point, dir, false, range, second, kThicknessNoValue);
  return engine->sampled;
}

// ---- window dump ---------------------------------------------------------------

bool outline_canvas::dump_window(const wxString& file_name, wxBitmapType type, wxString* why) {
  wxString reason;
  // The lambda gives every refusal one way out: it sets reason and returns false, and the
  // reporting is done once, after the call.
  const bool saved = [&] {
    if (type != wxBITMAP_TYPE_BMP && type != wxBITMAP_TYPE_TIFF && type != wxBITMAP_TYPE_PNG &&
        type != wxBITMAP_TYPE_JPEG) {
      reason = "Views are saved as BMP, TIFF, PNG or JPEG images only.";
      return false;
    }
    // Transparency is kept only for TIFF and PNG, and only when the resource asks for it; BMP and
    // JPEG are always read as plain RGB.
    const bool alpha =
        (type == wxBITMAP_TYPE_TIFF || type == wxBITMAP_TYPE_PNG) && resource_table->RES_BACKGROUND_CONST->read();
    wxClientDC dc(this);
    if (!dc.IsOk() || !gl_->make_current()) {
      wxLogDebug("DC not OK in outline_canvas dump");
      reason = "The 3D window cannot be read.";
      return false;
    }
    // The drawable's pixels: more than the window units on a scaled screen.
    const int32_t w = gl_device_pixels(*this, camera_.width), h = gl_device_pixels(*this, camera_.height);
    if (w < 1 || h < 1) {
      reason = "The 3D window shows nothing.";
      return false;
    }
    // A fresh paint into the back buffer: the front buffer of a covered or
    // hidden window does not hold the view.
    {
      // The scope object lives only for this block, so it is gone before the pixels are read.
      gl_painting_scope painting;
      render_scene();
    }
    glFinish();
    // The buffer must match the pack settings below. With an alignment of 4, an RGB row 5 pixels
    // wide has 15 bytes but takes 16, so dump_row_bytes has to count the padding or glReadPixels
    // would write past the end.
    std::vector<uint8_t> read(dump_row_bytes(w, alpha) * size_t(h));
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // A length of 0 means that rows are w pixels long; a value left from another read would space
    // them differently from the buffer.
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glReadPixels(0, 0, w, h, alpha ? GL_RGBA : GL_RGB, GL_UNSIGNED_BYTE, read.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    std::vector<uint8_t> rgb, a;
    // OpenGL delivers the bottom row first with alpha among the colours, while wxImage wants the
    // top row first and alpha in a separate plane.
    dump_pixels_top_down(read.data(), w, h, alpha, rgb, a);
    // The false skips clearing the image, since the copy overwrites it. That copy relies on rgb
    // holding exactly w * h * 3 bytes.
    wxImage image(w, h, false);
    std::memcpy(image.GetData(), rgb.data(), rgb.size());
    if (alpha) {
      // Called without data, SetAlpha allocates the alpha plane; before that GetAlpha would return
      // null.
      image.SetAlpha();
      std::memcpy(image.GetAlpha(), a.data(), a.size());
    }
    if (type == wxBITMAP_TYPE_JPEG) image.SetOption(wxIMAGE_OPTION_QUALITY, 95);
    if (!view_image_handler(type)) {
      reason = "Views are saved as BMP, TIFF, PNG or JPEG images only.";
      return false;
    }
    wxLogNull quiet;  // the toolkit's own complaints would open a box: the caller reports
    // The log silencer ends when the lambda returns, so the wxLogError below is still shown.
    return save_wx_image_file(file_name, image, type, &reason);
  }();
  // A caller that passes why gets the text and must show it itself; otherwise it is logged as an
  // error here. On success why is not touched.
  if (!saved) {
    if (why)
      *why = reason;
    else
      wxLogError("%s", reason);
  }
  return saved;
}
