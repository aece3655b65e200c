// The pre-drawn marks of ticked boxes and radio buttons under GTK's own
// theme, read back from the display beside the theme's SVG marks.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>

#include "app/theme_marks.h"
#include "common/wx_events.h"
#include "views/screen_capture.h"

namespace {

// Whether this process has loaded the toolkit's SVG renderer.
bool svg_renderer_loaded() {
  std::ifstream maps("/proc/self/maps");
  const std::string text((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
  return text.find("librsvg") != std::string::npos;
}

TEST(ThemeMarks, OnlyGtksOwnThemeAtScaleOneTakesThePreDrawnMarks) {
  const struct {
    const char* theme;
    int scale;
    bool applies;
  } cases[] = {
      {"Adwaita", 1, true},
      // The theme draws finer pictures there.
      {"Adwaita", 2, false},
      {"Adwaita", 3, false},
      // The dark variant's pre-drawn marks differ from its SVG ones.
      {"Adwaita:dark", 1, false},
      // Other themes, and themes that only share the name's start.
      {"HighContrast", 1, false},
      {"Adwaita-dark", 1, false},
      {"Adwaita-custom", 1, false},
      {"Breeze", 1, false},
      {"", 1, false},
  };
  for (const auto& c : cases) EXPECT_EQ(pre_drawn_marks_apply(c.theme, c.scale), c.applies) << c.theme << " x" << c.scale;
}

// Ticked, mixed and plain boxes and radio buttons, usable and not, in a
// frame of their own.
struct marks_frame {
  marks_frame() : frame(new wxFrame(nullptr, wxID_ANY, "marks", wxPoint(0, 0), wxSize(420, 220))) {
    auto* panel = new wxPanel(frame);
    panel->Bind(wxEVT_PAINT, [this](wxPaintEvent& event) {
      ++paints;
      event.Skip();
    });
    auto* rows = new wxBoxSizer(wxVERTICAL);
    for (bool usable : {true, false}) {
      auto* row = new wxBoxSizer(wxHORIZONTAL);
      auto* ticked = new wxCheckBox(panel, wxID_ANY, "ticked");
      ticked->SetValue(true);
      auto* mixed = new wxCheckBox(panel, wxID_ANY, "mixed", wxDefaultPosition, wxDefaultSize,
                                   wxCHK_3STATE | wxCHK_ALLOW_3RD_STATE_FOR_USER);
      mixed->Set3StateValue(wxCHK_UNDETERMINED);
      auto* plain = new wxCheckBox(panel, wxID_ANY, "plain");
      auto* chosen = new wxRadioButton(panel, wxID_ANY, "chosen", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
      auto* other = new wxRadioButton(panel, wxID_ANY, "other");
      chosen->SetValue(true);
      for (wxWindow* w : std::vector<wxWindow*>{ticked, mixed, plain, chosen, other}) {
        row->Add(w, 0, wxALL, 4);
        w->Enable(usable);
      }
      rows->Add(row);
      if (usable) usable_row = row;
    }
    panel->SetSizer(rows);
    panel->Layout();
    frame->Show();
    frame->Raise();
  }
  ~marks_frame() { frame->Destroy(); }

  // The frame as the screen shows it once every paint asked for is done.
  std::vector<uint8_t> shown() {
    // Another window of the process (the main window, raised by an event an
    // earlier test left) may have come over it since: the capture reads the
    // screen, so the frame goes on top again first.
    frame->Raise();
    frame->Refresh();
    frame->Update();
    sync_with_display_server();
    const wxSize size = frame->GetClientSize();
    return screenshot(frame->ClientToScreen(wxPoint(0, 0)), size.x, size.y);
  }
  // The picture once two readings in a row agree (a restyle may still bring
  // paints); empty when it does not settle.
  std::vector<uint8_t> settled() {
    std::vector<uint8_t> last = shown(), now;
    const bool agreed = wait_until([&] {
      now = shown();
      if (now == last) return true;
      last = now;
      return false;
    });
    return agreed ? now : std::vector<uint8_t>{};
  }

  wxFrame* frame;
  wxSizer* usable_row = nullptr;
  int paints = 0;
};

struct marks_picture {
  std::vector<uint8_t> rgb;
  int usable_rows = 0;  // picture rows of the usable controls, from the top
  int width = 0;
};

// A frame's picture once it has painted and stands still.
marks_picture picture_of_new_frame() {
  marks_frame f;
  // Mapped and exposed: its panel has painted.
  if (!wait_until([&] { return f.paints > 0; })) return {};
  const wxRect row(f.usable_row->GetPosition(), f.usable_row->GetSize());
  return {f.settled(), row.GetBottom() + 1, f.frame->GetClientSize().x};
}

// The display's picture of the marks, in every state the pages and dialogs
// show them, is the one of the theme's SVG marks: the same pixels for usable
// controls, within 2 of 255 (the blend of a half-clear colour) for the
// disabled ones. Each picture is of a frame made under the rules then in
// force.
TEST(ThemeMarks, PreDrawnMarksLookAsTheThemesSvgOnes) {
  // The tests run under GTK's own theme at scale 1, where the start took
  // the pre-drawn marks.
  ASSERT_TRUE(use_pre_drawn_marks());
  const marks_picture drawn = picture_of_new_frame();
  drop_pre_drawn_marks();
  const marks_picture own = picture_of_new_frame();
  // The theme's own marks came through its SVG renderer.
  const bool svg_drawn = svg_renderer_loaded();
  // Back to what the rest of the tests start with.
  EXPECT_TRUE(use_pre_drawn_marks());
  ASSERT_TRUE(svg_drawn);
  ASSERT_FALSE(own.rgb.empty());
  ASSERT_EQ(own.rgb.size(), drawn.rgb.size());
  ASSERT_GT(own.usable_rows, 0);
  const size_t usable_bytes = static_cast<size_t>(own.usable_rows) * own.width * 3;
  size_t usable_differing = 0, disabled_differing = 0;
  int largest = 0;
  for (size_t k = 0; k < own.rgb.size(); ++k) {
    const int d = std::abs(int(own.rgb[k]) - int(drawn.rgb[k]));
    if (d == 0) continue;
    (k < usable_bytes ? usable_differing : disabled_differing) += 1;
    largest = std::max(largest, d);
  }
  EXPECT_EQ(usable_differing, 0u) << "of " << usable_bytes << " bytes";
  EXPECT_LE(largest, 2) << disabled_differing << " bytes of disabled marks differ";
}

}  // namespace

// The rules name pictures among the toolkit's own resources: where they are
// missing (a toolkit built without them, another resource folder) no rule
// is installed and the boxes keep the theme's own marks, rather than
// showing no mark at all.
TEST(ThemeMarks, MissingPicturesLeaveTheThemesOwnMarks) {
  const std::string missing = "/org/gtk/libgtk/theme/NoSuchTheme/assets/";
  EXPECT_TRUE(pre_drawn_marks_present(kPreDrawnMarkFolder));
  EXPECT_FALSE(pre_drawn_marks_present(missing));
  EXPECT_FALSE(pre_drawn_marks_present("/org/gtk/libgtk/theme/Adwaita/"));
  drop_pre_drawn_marks();
  const marks_picture own = picture_of_new_frame();
  const bool installed = use_pre_drawn_marks(missing);
  const marks_picture fallen_back = picture_of_new_frame();
  // Back to what the rest of the tests start with.
  EXPECT_TRUE(use_pre_drawn_marks());
  EXPECT_FALSE(installed);
  ASSERT_FALSE(own.rgb.empty());
  ASSERT_EQ(fallen_back.rgb.size(), own.rgb.size());
  // The same marks: usable boxes to the pixel, disabled ones within the
  // blend of a half-clear colour, as two pictures of the theme's own marks.
  const size_t usable_bytes = static_cast<size_t>(own.usable_rows) * own.width * 3;
  size_t usable_differing = 0;
  int largest = 0;
  for (size_t k = 0; k < own.rgb.size(); ++k) {
    const int d = std::abs(int(own.rgb[k]) - int(fallen_back.rgb[k]));
    if (k < usable_bytes && d != 0) ++usable_differing;
    largest = std::max(largest, d);
  }
  EXPECT_EQ(usable_differing, 0u) << "the marks changed without their pictures";
  EXPECT_LE(largest, 2);
}
