// The density graph's dialog: never shown (as in a script), its PNG is 800 x
// 400 pixels with the theoretical relationship drawn in red where the
// curve's values fall on the plot area.
#include <algorithm>
#include <cmath>

#include "plot/density_graph_window.h"
#include "plot/plot_window.h"
#include "plot_gui_fixture.h"

namespace test_density_graph_window {

bool reddish(const rgb& c) { return c.r > 150 && c.g < c.r - 60 && c.b < c.r - 60; }

bool red_near(const wxImage& img, int x, int y, int reach) {
  for (int dy = -reach; dy <= reach; ++dy)
    for (int dx = -reach; dx <= reach; ++dx) {
      const int px = x + dx, py = y + dy;
      if (px >= 0 && py >= 0 && px < img.GetWidth() && py < img.GetHeight() &&
          reddish(pixel(img, px, py)))
        return true;
    }
  return false;
}

// A graph of a wall of density D over a background B, blurred by s: the
// theoretical relationship, the presumed density and measurements below it.
density_graph sample_graph() {
  const double D = 1500.0, B = 100.0, s = 0.4;
  density_graph g;
  g.x_title = "Real thickness (mm)";
  g.y_title = "Apparent peak density (HU)";
  g.text = "Estimated real cortical density is 1500+/-10 HU";
  g.presumed.name = "Presumed cortical density";
  g.theory.name = "Theoretical relationship";
  g.used.name = "Used density measurement";
  g.lower.name = "Lower density boundary";
  g.upper.name = "Upper density boundary";
  g.outliers.name = "Density outlier";
  for (int j = 0; j <= 40; ++j) {
    const double x = 0.075 * j;
    const double T = B + (D - B) * std::erf(x / (2 * std::sqrt(2.0) * s));
    g.presumed.x.push_back(x), g.presumed.y.push_back(D);
    g.theory.x.push_back(x), g.theory.y.push_back(T);
    if (j % 4 == 2) {
      g.used.x.push_back(x), g.used.y.push_back(T - 40);
      g.lower.x.push_back(x), g.lower.y.push_back(T - 90);
      g.upper.x.push_back(x), g.upper.y.push_back(T + 10);
    }
  }
  return g;
}

TEST(DensityGraphWindow, UnshownGraphWritesItsRedCurve) {
  const density_graph g = sample_graph();
  scratch_dir dir;
  auto* dialog = new density_graph_dialog(g);
  EXPECT_EQ(dialog->GetTitle(), "Density distribution");
  const std::string path = dir.path("scan_density.png");
  ASSERT_TRUE(dialog->write_png(path));
  // The range the plot was fitted to fills the image's plot area inside the
  // borders (top 30, right 30, bottom 50, left 80).
  double x0, x1, y0, y1;
  dialog->plot()->GetViewRange(x0, x1, y0, y1);
  dialog->Destroy();
  pump_events();

  wxImage img;
  ASSERT_TRUE(img.LoadFile(path, wxBITMAP_TYPE_PNG));
  ASSERT_EQ(img.GetWidth(), 800);
  ASSERT_EQ(img.GetHeight(), 400);
  ASSERT_LE(x0, 0.0);
  ASSERT_GE(x1, 3.0);
  auto column = [&](double x) { return int(std::lround(80 + (x - x0) / (x1 - x0) * 690)); };
  auto row = [&](double y) { return int(std::lround(30 + (y1 - y) / (y1 - y0) * 320)); };
  int found = 0;
  for (size_t j = 1; j + 1 < g.theory.x.size(); ++j) {
    const int c = column(g.theory.x[j]), r = row(g.theory.y[j]);
    if (red_near(img, c, r, 3)) ++found;
    // Well away from the curve, nothing red in that column.
    if (r > 150) { EXPECT_FALSE(red_near(img, c, r - 60, 2)) << j; }
  }
  EXPECT_GE(found, int(g.theory.x.size()) - 4);
}

bool greenish(const rgb& c) { return c.g > 150 && c.r < c.g - 60 && c.b < c.g - 60; }

// Whether some pixel in columns [x0, x1] and rows [y0, y1] passes `test`.
bool any_in(const wxImage& img, int x0, int x1, int y0, int y1, bool (*test)(const rgb&)) {
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x)
      if (test(pixel(img, x, y))) return true;
  return false;
}

bool dark(const rgb& c) { return c.r < 90 && c.g < 90 && c.b < 90; }

// The legend's box in a saved graph: its top edge is the first row, in the
// top half right of the plot's middle, with a dark run of 100 pixels or more
// (the axes lie elsewhere, the curves are not dark); its left edge runs down
// from the run's start. Empty when there is no such run.
wxRect legend_box(const wxImage& img) {
  for (int y = 0; y < img.GetHeight() / 2; ++y)
    for (int x = img.GetWidth() / 2; x < img.GetWidth(); ++x) {
      int end = x;
      while (end + 1 < img.GetWidth() && dark(pixel(img, end + 1, y))) ++end;
      if (!dark(pixel(img, x, y)) || end - x < 100) continue;
      int bottom = y;
      while (bottom + 1 < img.GetHeight() && dark(pixel(img, x, bottom + 1))) ++bottom;
      return wxRect(wxPoint(x, y), wxPoint(end, bottom));
    }
  return wxRect();
}

// The saved graph shows the legend's box whole, its longest name
// ("Used density measurement") inside it: placed at (600, 100) the box ran
// past the picture's right edge and cut the name there.
TEST(DensityGraphWindow, SavedLegendLiesWhollyInsideThePicture) {
  scratch_dir dir;
  auto* dialog = new density_graph_dialog(sample_graph());
  ASSERT_TRUE(dialog->write_png(dir.path("legend.png")));
  dialog->Destroy();
  pump_events();
  wxImage img;
  ASSERT_TRUE(img.LoadFile(dir.path("legend.png"), wxBITMAP_TYPE_PNG));
  const wxRect box = legend_box(img);
  ASSERT_FALSE(box.IsEmpty());
  // Six names of a text line each.
  EXPECT_GE(box.height, 6 * 10);
  // The right edge lies inside the picture and is drawn from top to bottom,
  // as is the bottom edge from left to right.
  ASSERT_LT(box.GetRight(), img.GetWidth() - 1);
  for (int y = box.y; y <= box.GetBottom(); ++y) EXPECT_TRUE(dark(pixel(img, box.GetRight(), y))) << y;
  for (int x = box.x; x <= box.GetRight(); ++x) EXPECT_TRUE(dark(pixel(img, x, box.GetBottom()))) << x;
  // Nothing of the names right of the box; inside it, text reaches well
  // past the sample lines (the longest name is some 150 pixels wide).
  EXPECT_FALSE(any_in(img, box.GetRight() + 1, img.GetWidth() - 1, box.y, box.GetBottom(), dark));
  EXPECT_TRUE(any_in(img, box.x + 150, box.GetRight() - 1, box.y + 1, box.GetBottom() - 1, dark));
}

// Shown, the dialog opens around its 800 x 400 plot, not at a few pixels;
// and what was done to the window (shown, made larger, zoomed) changes
// nothing of the PNG it saves: pixel for pixel the PNG of a dialog never
// shown (as in a batch run), with the legend near its place (600, 100) and
// its sample lines, 10 pixels long 5 pixels into the box: the theoretical
// relationship's red, the boundaries' green. The curves themselves pass
// far above those rows there.
TEST(DensityGraphWindow, ShownItOpensAtItsPlotsSizeAndSavesTheSamePicture) {
  const density_graph g = sample_graph();
  scratch_dir dir;
  {
    auto* unshown = new density_graph_dialog(g);
    ASSERT_TRUE(unshown->write_png(dir.path("unshown.png")));
    unshown->Destroy();
  }
  auto* dialog = new density_graph_dialog(g);
  mpWindow* plot = dialog->plot();
  int paints = 0;
  plot->Bind(wxEVT_PAINT, [&](wxPaintEvent& e) {
    ++paints;
    e.Skip();
  });
  dialog->Show();
  ASSERT_TRUE(wait_until([&] { return dialog->IsShownOnScreen() && paints > 0; }));
  const wxSize opened = plot->GetClientSize();
  EXPECT_GE(opened.x, 800);
  EXPECT_GE(opened.y, 400);
  EXPECT_GE(dialog->GetClientSize().x, opened.x);
  EXPECT_GE(dialog->GetClientSize().y, opened.y);

  dialog->SetClientSize(dialog->GetClientSize() + wxSize(300, 200));
  ASSERT_TRUE(wait_until([&] { return plot->GetClientSize().x >= opened.x + 300; }));
  paints = 0;
  plot->ZoomInAt(wxPoint(400, 200));
  plot->Update();
  ASSERT_TRUE(wait_until([&] { return paints > 0; }));
  ASSERT_TRUE(dialog->write_png(dir.path("shown.png")));
  dialog->Destroy();
  pump_events();

  wxImage unshown, shown;
  ASSERT_TRUE(unshown.LoadFile(dir.path("unshown.png"), wxBITMAP_TYPE_PNG));
  ASSERT_TRUE(shown.LoadFile(dir.path("shown.png"), wxBITMAP_TYPE_PNG));
  ASSERT_EQ(shown.GetSize(), wxSize(800, 400));
  ASSERT_EQ(unshown.GetSize(), wxSize(800, 400));
  int differing = 0;
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 800; ++x) differing += pixel(shown, x, y) != pixel(unshown, x, y);
  EXPECT_EQ(differing, 0);
  for (const wxImage* img : {&unshown, &shown}) {
    const wxRect box = legend_box(*img);
    ASSERT_FALSE(box.IsEmpty());
    EXPECT_EQ(box.y, 100);
    EXPECT_LE(box.x, 600);
    EXPECT_TRUE(any_in(*img, box.x + 4, box.x + 16, box.y, box.GetBottom(), reddish));
    EXPECT_TRUE(any_in(*img, box.x + 4, box.x + 16, box.y, box.GetBottom(), greenish));
    // Left of the box, in the same rows, neither.
    EXPECT_FALSE(any_in(*img, box.x - 40, box.x - 4, box.y, box.GetBottom(), reddish));
    EXPECT_FALSE(any_in(*img, box.x - 40, box.x - 4, box.y, box.GetBottom(), greenish));
  }
}

}  // namespace test_density_graph_window
