// The Draw page's Update as the screen shows it under a window manager on a
// screen of 1280 x 800, where its dialog lies over the two upper views and
// the panel below them.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "app/main_frame.h"
#include "common/wx_events.h"
#include "registry/resource_table.h"
#include "render3d/outline_canvas.h"
#include "surfaces/surface_interp.h"
#include "tasks/draw_page.h"
#include "update_on_screen.h"
#include "views/review_canvas.h"
#include "views/screen_watch.h"
#include "views/work_progress_dialog.h"
#include "window_manager.h"

namespace gui_update_on_screen {

int outline_paints() { return main_frame->outline_view->scene().paints; }

// Of the views' pixels outside `hidden`, the share `later` shows as
// `earlier` did.
double views_kept(const screen_area& earlier, const screen_area& later, const std::vector<wxRect>& views,
                  const wxRect& hidden = wxRect()) {
  size_t n = 0, same = 0;
  for (const wxRect& v : views)
    for (int y = v.y; y <= v.GetBottom(); ++y)
      for (int x = v.x; x <= v.GetRight(); ++x) {
        if (hidden.Contains(x, y) || !earlier.rect.Contains(x, y)) continue;
        ++n;
        same += std::equal(earlier.at(x, y), earlier.at(x, y) + 3, later.at(x, y));
      }
  return n > 0 ? double(same) / double(n) : 0.0;
}

// The share of the pixels in `part` that differ from its top left one: a
// picture, not a flat block.
double varied(const screen_area& a, const wxRect& part) {
  size_t n = 0, other = 0;
  const uint8_t* corner = a.at(part.x, part.y);
  for (int y = part.y; y <= part.GetBottom(); ++y)
    for (int x = part.x; x <= part.GetRight(); ++x) {
      ++n;
      other += !std::equal(corner, corner + 3, a.at(x, y));
    }
  return n > 0 ? double(other) / double(n) : 0.0;
}

// The share of the pixels in `part` near the colour `face`.
double face_share(const screen_area& a, const wxRect& part, const wxColour& face) {
  size_t n = 0, near = 0;
  for (int y = part.y; y <= part.GetBottom(); ++y)
    for (int x = part.x; x <= part.GetRight(); ++x) {
      const uint8_t* p = a.at(x, y);
      ++n;
      near += std::max({std::abs(p[0] - face.Red()), std::abs(p[1] - face.Green()), std::abs(p[2] - face.Blue())}) <= 6;
    }
  return n > 0 ? double(near) / double(n) : 0.0;
}

// Of the dialog's ink in `shown` (within its client area), the share a
// later capture still shows.
double ink_kept(const screen_area& shown, const screen_area& later, const wxRect& client, const wxColour& face) {
  size_t ink = 0, kept = 0;
  for (int y = client.y; y <= client.GetBottom(); ++y)
    for (int x = client.x; x <= client.GetRight(); ++x)
      if (shown.inked(x - shown.rect.x, y - shown.rect.y, face)) {
        ++ink;
        kept += std::equal(shown.at(x, y), shown.at(x, y) + 3, later.at(x, y));
      }
  return ink > 0 ? double(kept) / double(ink) : 1.0;
}

// The screen once it has settled: two captures a few turns of the event
// loop apart show the same.
bool settled_screen(screen_area& a) {
  a.capture();
  return wait_until([&] {
    pump_events(5);
    screen_area again{a.rect, {}};
    again.capture();
    std::swap(again.rgb, a.rgb);
    return !a.rgb.empty() && again.rgb == a.rgb;
  });
}

#ifdef NV_TOOL_IMAGES
// The README's sample segmented, open on a screen of 1280 x 800 under the
// window manager, its object current and both upper views drawn; the
// settled screen in `before`, the views' places in `views`.
void open_sample_on_screen(MainFrame* f, screen_area& before, std::vector<wxRect>& views) {
  ASSERT_TRUE(g_window_manager_missing.empty()) << g_window_manager_missing;
  close_sample_with_surfaces();  // left open by a test that stopped early
  int sw = 0, sh = 0;
  screen_size(sw, sh);
  ASSERT_EQ(wxSize(sw, sh), wxSize(1280, 800));
  const std::string sample = segmented_sample();
  ASSERT_FALSE(sample.empty());
  ASSERT_TRUE(f->try_read_halmondo_file(wxString::FromUTF8(sample)));
  ASSERT_FALSE(resource_table->RES_OBJECT->read()[0].frames.empty());
  resource_table->CURRENT_OBJECT->write(0);
  ASSERT_TRUE(wait_until([&] { return f->review_view->paints() > 0 && outline_paints() > 0; }));
  before.rect = wxRect(0, 0, sw, sh);
  ASSERT_TRUE(settled_screen(before));
  views = shown_gl_views(f);
  ASSERT_EQ(views.size(), 2u);
  for (const wxRect& v : views) ASSERT_GT(varied(before, v), 0.1) << "a view shows no picture to keep";
}

// The tests start with the sample open on the screen.
class UpdateUnderAWindowManager : public ::testing::Test {
 protected:
  void SetUp() override {
    if (g_window_manager_not_installed) GTEST_SKIP() << g_window_manager_missing;
    open_sample_on_screen(f, before, views);
  }

  MainFrame* f = main_frame;
  screen_area before;  // the settled screen
  std::vector<wxRect> views;
};

// The Update on the README's sample recording. Under a window manager the
// dialog stood blank in its frame until the work first yielded (the manager
// maps it only once framed, after the program had painted it), and when it
// went the views under it showed flat grey blocks until they drew again.
// Looked at when the dialog is on the screen before the work goes on, when
// it has gone (the views still held), and once the views have drawn again.
TEST_F(UpdateUnderAWindowManager, TheDialogIsWholeOverViewsThatKeepTheirPictureAndLeavesNothingBehind) {
  const wxRect screen = before.rect;
  const int review_before = f->review_view->paints(), outline_before = outline_paints();

  screen_area on{screen, {}}, gone{screen, {}};
  wxColour face;
  wxRect frame, client;
  std::vector<std::pair<wxString, wxRect>> parts;  // the texts and Cancel, on the screen
  work_progress_dialog::screen_observer() = [&](work_progress_dialog& dialog, bool shown) {
    if (!shown) {
      if (gone.rgb.empty()) gone.capture();
      return;
    }
    if (!on.rgb.empty()) return;
    face = dialog.GetBackgroundColour();
    frame = dialog.GetScreenRect();  // with the manager's frame
    client = wxRect(dialog.ClientToScreen(wxPoint(0, 0)), dialog.GetClientSize());
    parts = dialog_parts(dialog, false);
    on.capture();
  };
  update_current_object(f);
  work_progress_dialog::screen_observer() = nullptr;
  ASSERT_NE(resource_table->RES_SURFACE[0]->read(), nullptr);
  ASSERT_FALSE(on.rgb.empty());
  ASSERT_FALSE(gone.rgb.empty());
  ASSERT_TRUE(wait_until([&] { return f->review_view->paints() > review_before && outline_paints() > outline_before; }));
  screen_area after{screen, {}};
  ASSERT_TRUE(settled_screen(after));

  // The dialog lies over both views and the panel below them.
  for (const wxRect& v : views) ASSERT_TRUE(frame.Intersects(v));
  // On the screen before the work goes on: drawn on its own face, every
  // text and Cancel inked (the bar is still empty); around it the views as
  // they were.
  EXPECT_GT(face_share(on, client, face), 0.5) << "the dialog is not drawn";
  EXPECT_GE(parts.size(), 6u);  // the message, three times with their labels, Cancel
  for (const auto& part : parts) {
    SCOPED_TRACE(part.first);
    EXPECT_GT(on.ink(part.second, face), std::max(12, part.second.height)) << "drawn as a flat block";
  }
  EXPECT_GT(views_kept(before, on, views, frame), 0.99) << "the views around the dialog lost their picture";
  // Gone: nothing of it stays anywhere.
  // The views drew what the update changed while the dialog still stood:
  // when it goes they already show their final picture, whole.
  EXPECT_GT(views_kept(after, gone, views), 0.99) << "the views were not drawn whole when the dialog went";
  EXPECT_LT(ink_kept(on, gone, client, face), 0.05) << "the dialog's ink stayed as it went";
  EXPECT_LT(ink_kept(on, after, client, face), 0.05) << "the dialog's ink stayed after the views drew";

  close_sample_with_surfaces();
}

// From a watch's captures: the first and last moment (seconds after its
// start) at which the dialog was seen but not whole; -1 for both when never.
std::pair<double, double> unpainted_span(const std::vector<screen_watch::shot>& shots, const wxRect& area,
                                         const std::function<bool(const screen_area&)>& seen,
                                         const std::function<bool(const screen_area&)>& whole) {
  double first = -1, last = -1;
  for (const screen_watch::shot& shot : shots) {
    const screen_area a{area, shot.rgb};
    if (!seen(a) || whole(a)) continue;
    if (first < 0) first = shot.seconds;
    last = shot.until;
  }
  return {first, last};
}

// How long a plain dialog, shown over the same place with no work behind
// it, stands on the screen as the window manager's frame around an
// unpainted body: what the manager and the machine's load alone give, the
// floor under any dialog's; -1 when it could not be watched.
double plain_dialog_unpainted(wxWindow* top, const wxRect& area, const screen_area& before) {
  auto* dialog = new wxDialog(top, wxID_ANY, "Plain");
  auto* text = new wxStaticText(dialog, wxID_ANY, "A plain dialog shown for comparison");
  auto* button = new wxButton(dialog, wxID_CANCEL, "Cancel");
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(text, 0, wxALL, 20);
  column->Add(button, 0, wxALL | wxALIGN_RIGHT, 20);
  dialog->SetSizerAndFit(column);
  dialog->CentreOnParent();
  const wxRect frame = dialog->GetScreenRect();
  const wxColour face = dialog->GetBackgroundColour();
  const auto seen = [&](const screen_area& a) { return 1.0 - views_kept(before, a, {frame}) > 0.01; };
  const auto whole = [&](const screen_area& a) {
    const wxRect client(dialog->ClientToScreen(wxPoint(0, 0)), dialog->GetClientSize());
    return face_share(a, client, face) > 0.5 && a.ink(text->GetScreenRect(), face) > 12 &&
           a.ink(button->GetScreenRect(), face) > 12;
  };
  auto watch = std::make_unique<screen_watch>(area);
  dialog->Show();
  const bool drawn = area.Contains(frame) && wait_until([&] {
    pump_events(1);
    screen_area now{area, {}};
    now.capture();
    return !now.rgb.empty() && whole(now);
  });
  watch->stop();
  const std::pair<double, double> span = unpainted_span(watch->shots(), area, seen, whole);
  dialog->Destroy();
  pump_events(5);
  if (!drawn || watch->overflowed()) return -1;
  return span.first < 0 ? 0.0 : span.second - span.first;
}

// The screen from the click until the dialog is first on it whole, read
// over and over from another connection. The dialog disables the main
// window, which the toolkit restyled and repainted whole (a quarter of a
// second) after the window manager had mapped the dialog: meanwhile its
// frame stood on the screen around an unpainted body, through which the
// views and the panel showed. The restyle now follows the dialog's first
// paint.
TEST_F(UpdateUnderAWindowManager, TheDialogIsSeenOnlyWhole) {
  // Where the dialog appears, centred on the main window, and the page to
  // its left.
  const wxRect centre = wxRect(wxPoint(0, 0), wxSize(800, 500)).CentreIn(f->GetScreenRect());
  const wxRect area(wxPoint(f->GetScreenRect().x, centre.y), centre.GetBottomRight());
  // How long the dialog stood unpainted is the machine's as much as the
  // program's: a loaded machine may hold the program back after the map
  // longer than it did the plain dialog's just before. A fault in the
  // program shows at every look, the load's outliers seldom twice in a
  // row, so a look that took too long is taken again, up to three looks.
  std::string looks;  // each look's figures
  bool in_time = false;
  for (int look = 1; look <= 3 && !in_time; ++look) {
    if (look > 1) {
      close_sample_with_surfaces();
      open_sample_on_screen(f, before, views);
      if (HasFatalFailure()) return;
    }
    wxColour face;
    wxRect frame, client;
    std::vector<std::pair<wxString, wxRect>> parts;
    std::unique_ptr<screen_watch> watch;
    work_progress_dialog::screen_observer() = [&](work_progress_dialog& dialog, bool shown) {
      if (!shown || !frame.IsEmpty()) return;
      face = dialog.GetBackgroundColour();
      frame = dialog.GetScreenRect();
      client = wxRect(dialog.ClientToScreen(wxPoint(0, 0)), dialog.GetClientSize());
      parts = dialog_parts(dialog, false);
      watch->stop();
    };
    const double plain = plain_dialog_unpainted(f, area, before);
    ASSERT_GE(plain, 0.0) << "a plain dialog could not be watched";
    ASSERT_TRUE(settled_screen(before));
    watch = std::make_unique<screen_watch>(area);
    update_current_object(f);
    work_progress_dialog::screen_observer() = nullptr;
    watch->stop();
    ASSERT_NE(resource_table->RES_SURFACE[0]->read(), nullptr);
    ASSERT_FALSE(frame.IsEmpty()) << "the dialog was not shown";
    ASSERT_FALSE(watch->overflowed());
    const std::vector<screen_watch::shot>& shots = watch->shots();
    ASSERT_GE(shots.size(), 2u) << "the screen could not be read";
    ASSERT_TRUE(area.Contains(frame)) << "the dialog lies outside the area watched";

    // Where the dialog is seen, its frame and its whole body are: the texts
    // and Cancel drawn on its face.
    const auto whole = [&](const screen_area& a) {
      if (face_share(a, client, face) <= 0.5) return false;
      for (const auto& part : parts)
        if (a.ink(part.second, face) <= std::max(12, part.second.height)) return false;
      return true;
    };
    const auto seen = [&](const screen_area& a) { return 1.0 - views_kept(before, a, {frame}) > 0.01; };
    const screen_area last{area, shots.back().rgb};
    EXPECT_FALSE(seen(screen_area{area, shots.front().rgb})) << "the dialog was on the screen before the click";
    EXPECT_TRUE(whole(last)) << "the dialog was not drawn";
    // The window manager maps the dialog before the program can paint it,
    // so a capture may catch that moment, as it does for any dialog; but
    // the window beside it keeps its look until the dialog is whole, at any
    // load: its restyle waits for the dialog's first paint.
    for (const screen_watch::shot& shot : shots) {
      const screen_area a{area, shot.rgb};
      if (!seen(a) || whole(a)) continue;
      EXPECT_EQ(views_kept(before, a, {area}, frame), 1.0)
          << "the window beside the dialog changed its look " << shot.seconds
          << " s after the click, while the dialog stood unpainted (look " << look << ")";
    }
    if (HasFailure()) break;
    // The dialog stands unpainted at most a tenth of a second longer than a
    // plain dialog just did.
    const std::pair<double, double> span = unpainted_span(shots, area, seen, whole);
    in_time = span.second - span.first < 0.1 + plain;
    looks += "\nlook " + std::to_string(look) + ": from " + std::to_string(span.first) + " s to " +
             std::to_string(span.second) + " s after the click; a plain dialog's for " + std::to_string(plain) + " s";
  }
  EXPECT_TRUE(in_time || HasFailure()) << "the dialog's frame stood around an unpainted body:" << looks;
  close_sample_with_surfaces();
}

// The Update's dialog opens centred on the window, as the click's and the
// map's do, with the text of its work from the first look, and the window
// is usable as soon as it goes. It opened at the screen's top left over the
// menus and the page, first showing a placeholder ("On contour 0 of 0("),
// and after it went the window stood greyed and still for 0.75 s on a quiet
// machine, seconds under load, while the views and the page caught up.
TEST_F(UpdateUnderAWindowManager, TheDialogOpensCentredAndTheWindowIsUsableWhenItGoes) {
  const wxRect window = f->GetScreenRect();
  const wxPoint middle(window.x + window.width / 2, window.y + window.height / 2);
  // A band from the window's left edge to past its middle, from above the
  // middle to the foot of the page, where the page's labels and the left
  // half of a centred dialog lie.
  draw_page* page = f->hosted<draw_page>();
  const wxRect shown_page = page->GetScreenRect();
  const wxRect band(window.x, middle.y - 100, window.width / 2 + 60, shown_page.GetBottom() - (middle.y - 100));
  std::vector<wxRect> labels;  // labels on the screen whose text the update does not change
  for (wxStaticText* t : shown_windows<wxStaticText>(page)) {
    const wxString label = t->GetLabel();
    const wxRect r = t->GetScreenRect();
    if (band.Contains(r) && shown_page.Contains(r) && !label.empty() &&
        label.find_first_of("0123456789-") == wxString::npos)
      labels.push_back(r);
  }
  ASSERT_GE(labels.size(), 2u) << "no page labels in the band watched";

  wxColour face;
  wxRect client;
  wxString first_text, object_name = resource_table->RES_OBJECT->read()[0].name;
  std::vector<std::pair<wxString, wxRect>> parts;  // the dialog's texts and Cancel
  screen_area on{window, {}};
  std::unique_ptr<screen_watch> watch;
  work_progress_dialog::screen_observer() = [&](work_progress_dialog& dialog, bool shown) {
    if (!shown || !client.IsEmpty()) return;
    face = dialog.GetBackgroundColour();
    client = wxRect(dialog.ClientToScreen(wxPoint(0, 0)), dialog.GetClientSize());
    parts = dialog_parts(dialog, false);
    for (const auto& part : parts)
      if (part.first.Contains("surface")) first_text = part.first;
    on.capture();
  };
  ASSERT_TRUE(settled_screen(before));
  watch = std::make_unique<screen_watch>(band, 200);
  update_current_object(f);
  work_progress_dialog::screen_observer() = nullptr;
  const screen_area enabled_look{before.rect, before.rgb};
  const auto usable = [&](const screen_area& a) { return views_kept(enabled_look, a, labels) == 1.0; };
  // Until the page shows its usable look again (or a while has passed).
  wait_until([&] {
    screen_area now{band, {}};
    now.capture();
    return !now.rgb.empty() && usable(now);
  });
  watch->stop();
  ASSERT_NE(resource_table->RES_SURFACE[0]->read(), nullptr);
  ASSERT_FALSE(client.IsEmpty()) << "the dialog was not shown";
  ASSERT_FALSE(watch->overflowed());

  // Centred on the window, and there on the screen: its face where it says
  // it is.
  const wxPoint centre(client.x + client.width / 2, client.y + client.height / 2);
  EXPECT_LE(std::abs(centre.x - middle.x), 16) << "the dialog's centre is at x " << centre.x;
  EXPECT_LE(std::abs(centre.y - middle.y), 32) << "the dialog's centre is at y " << centre.y;
  EXPECT_GT(face_share(on, client, face), 0.5) << "the screen shows no dialog where it says it is";
  // Its first look names the object whose surface it calculates.
  EXPECT_TRUE(first_text.StartsWith("Currently calculating surface of " + object_name)) << first_text;

  // From the captures: how long, once the dialog had been seen, the band
  // showed neither the dialog nor the page's usable labels.
  const wxRect dialog_part = client.Intersect(band);
  ASSERT_FALSE(dialog_part.IsEmpty());
  std::vector<wxRect> inked_parts;  // the dialog's texts and Cancel within the band
  for (const auto& part : parts)
    if (band.Contains(part.second)) inked_parts.push_back(part.second);
  ASSERT_FALSE(inked_parts.empty());
  // Seen: its face, with the ink of its texts on it.
  const auto seen_in = [&](const screen_area& a) {
    if (face_share(a, dialog_part, face) <= 0.5) return false;
    for (const wxRect& r : inked_parts)
      if (a.ink(r, face) > std::max(12, r.height)) return true;
    return false;
  };
  // From the click until the page looked usable again: the time the band
  // showed the page greyed and no dialog, before it came and after it went.
  const std::vector<screen_watch::shot>& shots = watch->shots();
  bool appeared = false, went = false;
  double greyed_before = 0, greyed_after = 0;
  for (size_t k = 0; k < shots.size(); ++k) {
    const screen_area a{band, shots[k].rgb};
    const bool seen = seen_in(a);
    appeared = appeared || seen;
    went = went || (appeared && !seen);
    if (seen || usable(a)) continue;
    const double until = k + 1 < shots.size() ? shots[k + 1].seconds : shots[k].until;
    (appeared ? greyed_after : greyed_before) += until - shots[k].seconds;
  }
  ASSERT_TRUE(appeared) << "the dialog was never seen in the band";
  ASSERT_TRUE(went) << "the dialog never went";
  EXPECT_LE(greyed_before, 0.2) << "the window stood greyed for " << greyed_before << " s before the dialog came";
  EXPECT_LE(greyed_after, 0.2) << "the window stood greyed for " << greyed_after << " s after the dialog went";
  close_sample_with_surfaces();
}
#endif

}  // namespace gui_update_on_screen
