// What the toolkit alone costs to start: a frame over the display's client
// area holding one OpenGL canvas (a context made, cleared and swapped at its
// first paint), with the attributes the program's views ask for. With
// "--no-gl" the frame holds a plain panel instead. It reports "main window
// shown" on standard error once the frame has been shown and its canvas
// painted, then closes, as norvelith does with NV_TEST_CLOSE_AFTER_STARTUP.
#include <GL/gl.h>
#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/display.h>
#include <wx/frame.h>
#include <wx/glcanvas.h>
#include <wx/panel.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

int gl_attributes[] = {WX_GL_RGBA,      WX_GL_DOUBLEBUFFER, WX_GL_DEPTH_SIZE, 16, WX_GL_MIN_ALPHA,
                       8,               WX_GL_MIN_RED,      8,                WX_GL_MIN_GREEN,
                       8,               WX_GL_MIN_BLUE,     8,                WX_GL_SAMPLE_BUFFERS,
                       0,               0,                  0};

void report_and_close(wxFrame* frame) {
  std::fprintf(stderr, "startup_toolkit_only: main window shown\n");
  std::fflush(stderr);
  frame->Close();
}

class canvas : public wxGLCanvas {
 public:
  canvas(wxFrame* frame) : wxGLCanvas(frame, wxID_ANY, gl_attributes), frame_(frame) {
    Bind(wxEVT_PAINT, &canvas::on_paint, this);
  }

 private:
  void on_paint(wxPaintEvent&) {
    wxPaintDC dc(this);
    if (!context_) context_ = std::make_unique<wxGLContext>(this);
    if (context_->IsOK() && SetCurrent(*context_)) {
      glClearColor(0.5f, 0.5f, 0.5f, 1.0f);
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
      SwapBuffers();
    }
    if (!reported_) {
      reported_ = true;
      CallAfter([this] { report_and_close(frame_); });
    }
  }
  wxFrame* frame_;
  std::unique_ptr<wxGLContext> context_;
  bool reported_ = false;
};

class app : public wxApp {
 public:
  bool OnInit() override {
    const bool gl = !(argc > 1 && std::strcmp(argv[1].utf8_str(), "--no-gl") == 0);
    const wxRect area = wxGetClientDisplayRect();
    auto* frame = new wxFrame(nullptr, wxID_ANY, "toolkit only", area.GetPosition(), area.GetSize());
    if (gl) {
      new canvas(frame);
    } else {
      new wxPanel(frame);
      CallAfter([frame] { report_and_close(frame); });
    }
    frame->Show();
    SetTopWindow(frame);
    return true;
  }
};

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(app);

int main(int argc, char** argv) {
  wxDisableAsserts();
  return wxEntry(argc, argv);
}
