// The plot window: its layer list, fitting, mouse pan and zoom, the popup
// menu and its commands, info-box dragging, colours and printing.
#include <cmath>

#include <wx/dcmemory.h>

#include "plot_gui_fixture.h"

namespace {

// A point series that counts its deletions.
class counted_series : public mpFXYVector {
 public:
  // The counter is borrowed, not owned: the int must outlive the series, which matters when the
  // window and not the test deletes it.
  counted_series(const wxString& name, int* deleted) : mpFXYVector(name), deleted_(deleted) {}
  // Counts a deletion by whoever makes it, so a test can tell a layer the window freed from one it
  // only let go.
  ~counted_series() override { ++*deleted_; }

 private:
  int* deleted_;
};

// Returns a raw pointer for AppendLayer to take over. xs and ys are paired by index, so both must
// have the same length.
mpFXYVector* series(const wxString& name, std::vector<double> xs, std::vector<double> ys) {
  auto* s = new mpFXYVector(name);
  s->SetData(xs, ys);
  return s;
}

TEST_F(PlotWindowTest, LayerListFindsShowsAndRemovesLayers) {
  int deleted = 0;
  EXPECT_FALSE(plot->AppendLayer(nullptr));
  // The axis sits at index 0 so that CountAllLayers and CountPlotLayers give different numbers, 3
  // against 2.
  auto* axis = new mpScaleX("x axis", mpALIGN_BOTTOM, true, mpX_NORMAL);
  auto* a = new counted_series("a", &deleted);
  auto* b = new counted_series("b", &deleted);
  ASSERT_TRUE(plot->AppendLayer(axis));
  ASSERT_TRUE(plot->AppendLayer(a));
  ASSERT_TRUE(plot->AppendLayer(b, false));
  EXPECT_EQ(plot->CountAllLayers(), 3);
  EXPECT_EQ(plot->CountPlotLayers(), 2);  // the axis has no extent
  EXPECT_EQ(plot->LayerAt(0), axis);
  EXPECT_EQ(plot->LayerAt(2), b);
  // Indexes run from 0 to count - 1. One past the end and a negative index both give null, so
  // callers must check the result.
  EXPECT_EQ(plot->LayerAt(3), nullptr);
  EXPECT_EQ(plot->LayerAt(-1), nullptr);
  EXPECT_EQ(plot->FindLayer("a"), a);
  EXPECT_EQ(plot->FindLayer("A"), nullptr);  // case-sensitive

  plot->ShowLayer("a", false);
  EXPECT_FALSE(plot->IsLayerShown("a"));
  EXPECT_FALSE(a->IsVisible());
  // The index form reaches the same flag as the name form: index 1 is layer "a", which was hidden
  // by name just above.
  plot->ShowLayerAt(1, true);
  EXPECT_TRUE(plot->IsLayerShownAt(1));
  EXPECT_FALSE(plot->IsLayerShown("missing"));
  EXPECT_FALSE(plot->IsLayerShownAt(7));
  plot->ShowLayer("missing", true);  // nothing happens

  // With false as the second argument the window only drops the pointer, and the caller has to
  // delete the layer.
  EXPECT_TRUE(plot->RemoveLayer(b, false, true));
  EXPECT_EQ(deleted, 0);  // b belongs to the caller again
  // The layer is no longer listed, so the call returns false. It comes before the delete so that
  // the pointer passed in is still valid.
  EXPECT_FALSE(plot->RemoveLayer(b));
  delete b;
  EXPECT_EQ(deleted, 1);
  // With true the window deletes the layer itself. The count goes from 1 to 2 and the test must
  // not touch a afterwards.
  EXPECT_TRUE(plot->RemoveLayer(a, true));
  EXPECT_EQ(deleted, 2);
  EXPECT_EQ(plot->CountAllLayers(), 1);
}

TEST_F(PlotWindowTest, DestroyingTheWindowDeletesItsLayers) {
  int deleted = 0;
  // A second window is used because this test destroys it, while plot belongs to the fixture.
  auto* other = new mpWindow(plot->GetParent(), wxID_ANY, wxPoint(0, 0), wxSize(200, 200));
  auto* a = new counted_series("a", &deleted);
  auto* b = new counted_series("b", &deleted);
  other->AppendLayer(a);
  other->AppendLayer(b);
  other->RemoveAllLayers(false, false);
  EXPECT_EQ(deleted, 0);
  delete a;  // removed without deleting: they belong to the caller again
  delete b;
  // The two deletes above raised the counter to 2. It starts again from 0 so that the last check
  // counts just c and d.
  deleted = 0;
  other->AppendLayer(new counted_series("c", &deleted));
  other->AppendLayer(new counted_series("d", &deleted));
  // Destroy deletes a child window at once, unlike a top-level frame, which wxWidgets deletes
  // later. That is why the counter can be read on the next line.
  other->Destroy();
  EXPECT_EQ(deleted, 2);
}

TEST_F(PlotWindowTest, FitShowsTheUnionOfTheExtentsAndAnEmptyListChangesNothing) {
  plot->FitRange(0, 1, 0, 1);
  const mpView before = plot->View();
  // With no layers there is no extent to fit, so the range 0..1 set above has to survive.
  plot->Fit();
  EXPECT_EQ(plot->GetScaleX(), before.scale_x);
  EXPECT_EQ(plot->GetPosY(), before.pos_y);

  plot->AppendLayer(series("s", {1, 2, 3}, {5, 5, 5}));
  plot->AppendLayer(series("t", {-4, 0}, {6, 9}));
  plot->AppendLayer(new mpText("title", 10, 10));  // no extent
  plot->Fit();
  double x0, x1, y0, y1;
  // The points span x -4..3 and y 5..9. The extent adds half a unit on each side, giving -4.5..3.5
  // and 4.5..9.5, so points on the border do not sit on the frame and the flat series s still has
  // a height.
  plot->DataExtent(x0, x1, y0, y1);
  EXPECT_DOUBLE_EQ(x0, -4.5);
  EXPECT_DOUBLE_EQ(x1, 3.5);
  EXPECT_DOUBLE_EQ(y0, 4.5);
  EXPECT_DOUBLE_EQ(y1, 9.5);
  plot->GetViewRange(x0, x1, y0, y1);
  EXPECT_DOUBLE_EQ(x0, -4.5);
  EXPECT_DOUBLE_EQ(y1, 9.5);
  // Column 80 and row 30 are the left and top edges of the plot area. Conversion truncates, so a
  // border may land one pixel off.
  EXPECT_NEAR(plot->x2p(-4.5), 80, 1);
  EXPECT_NEAR(plot->y2p(9.5), 30, 1);
}

TEST_F(PlotWindowTest, RightDragPansByTheDraggedDistanceAndSuppressesThePopup) {
  plot->AppendLayer(series("s", {0, 10}, {0, 5}));
  plot->Fit();
  // The view is -0.5..10.5 by -0.5..5.5. Column: 80 + 3.5 * 690 / 11 = 299.5, cut to 299. Row: 30
  // + 3.5 * 320 / 6 = 216.7, cut to 216.
  const int c = 299, r = 216;  // (3, 2) in the fitted view
  ASSERT_EQ(plot->x2p(3), c);
  ASSERT_EQ(plot->y2p(2), r);
  mouse(wxEVT_RIGHT_DOWN, 400, 200, false, true);
  mouse(wxEVT_MOTION, 430, 180, false, true);
  // The second motion must add only its own step. The steps (30, -20) and (20, -30) sum to (50,
  // -50); adding each full distance from the press would give (80, -70).
  mouse(wxEVT_MOTION, 450, 150, false, true);
  mouse(wxEVT_RIGHT_UP, 450, 150);
  EXPECT_NEAR(plot->x2p(3), c + 50, 1);
  EXPECT_NEAR(plot->y2p(2), r - 50, 1);
  EXPECT_TRUE(plot->popups.empty());

  // A press and release without motion opens the menu where released.
  mouse(wxEVT_RIGHT_DOWN, 300, 120, false, true);
  mouse(wxEVT_RIGHT_UP, 300, 120);
  ASSERT_EQ(plot->popups.size(), 1u);
  EXPECT_EQ(plot->popups[0], wxPoint(300, 120));
  EXPECT_EQ(plot->GetPopupPosition(), wxPoint(300, 120));
  // A middle release opens the menu too, with no press before it.
  mouse(wxEVT_MIDDLE_UP, 310, 130);
  EXPECT_EQ(plot->popups.size(), 2u);
}

// The series {0, 10} x {0, 5} fits the view to -0.5..10.5 x -0.5..5.5: scale
// x 690 / 11, scale y 320 / 6; column 300 shows x = 5 - 125 * 11 / 690, row
// 150 shows y = 3 + 0.25, row 200 y = 3 - 0.6875.
constexpr double kScaleX = 690.0 / 11, kX300 = 3.00724637681159, kY150 = 3.25, kY200 = 2.3125;

TEST_F(PlotWindowTest, WheelZoomKeepsThePointUnderTheMouse) {
  plot->AppendLayer(series("s", {0, 10}, {0, 5}));
  plot->Fit();
  EXPECT_DOUBLE_EQ(plot->GetScaleX(), kScaleX);
  EXPECT_NEAR(plot->p2x(300), kX300, 1e-12);
  EXPECT_NEAR(plot->p2y(150), kY150, 1e-12);
  // Rotation 120 with Ctrl held is one zoom step in, a factor of 1.5 on the scale.
  mouse(wxEVT_MOUSEWHEEL, 300, 150, false, false, 120, true);
  EXPECT_DOUBLE_EQ(plot->GetScaleX(), kScaleX * 1.5);
  EXPECT_NEAR(plot->p2x(300), kX300, 1e-9);
  EXPECT_NEAR(plot->p2y(150), kY150, 1e-9);
  // The opposite rotation divides by 1.5 about the same pixel, so the view comes back except for
  // rounding. Hence a tolerance here and exact equality after the first step.
  mouse(wxEVT_MOUSEWHEEL, 300, 150, false, false, -120, true);
  EXPECT_NEAR(plot->GetScaleX(), kScaleX, 1e-9);
  EXPECT_NEAR(plot->p2x(300), kX300, 1e-9);

  // Without Ctrl the wheel scrolls: vertically, or horizontally with Shift.
  const int r = 216, c = 362;  // y = 2 and x = 4 in the fitted view
  // The exact positions are row 216.67 and column 362.27. Both are far enough from a whole number
  // that rounding left by the zoom round trip cannot shift the truncated pixel.
  ASSERT_EQ(plot->y2p(2), r);
  ASSERT_EQ(plot->x2p(4), c);
  mouse(wxEVT_MOUSEWHEEL, 300, 150, false, false, 120);
  // A positive rotation moves the drawing down, one pixel per unit of rotation; with Shift it
  // moves right.
  EXPECT_NEAR(plot->y2p(2), r + 120, 1);
  mouse(wxEVT_MOUSEWHEEL, 300, 150, false, false, 120, false, true);
  EXPECT_NEAR(plot->x2p(4), c + 120, 1);

  // Turns off wheel zoom and right-drag panning. Comparing the position is enough to catch both,
  // because it is the data value at pixel 0 and a zoom about column 300 would move that as well.
  plot->SetMouseCommands(false);
  const double px = plot->GetPosX(), py = plot->GetPosY();
  mouse(wxEVT_MOUSEWHEEL, 300, 150, false, false, 120, true);
  mouse(wxEVT_RIGHT_DOWN, 400, 200, false, true);
  mouse(wxEVT_MOTION, 450, 250, false, true);
  EXPECT_EQ(plot->GetPosX(), px);
  EXPECT_EQ(plot->GetPosY(), py);
}

TEST_F(PlotWindowTest, LeftRectangleZoomsOnlyWhenPressAndReleaseDiffer) {
  plot->AppendLayer(series("s", {0, 10}, {0, 5}));
  plot->Fit();
  const mpView before = plot->View();
  // Press and release on one pixel span an empty rectangle, which would give no usable scale, so
  // the view must stay as it is.
  mouse(wxEVT_LEFT_DOWN, 200, 100, true);
  mouse(wxEVT_LEFT_UP, 200, 100);
  EXPECT_EQ(plot->GetScaleX(), before.scale_x);

  // A release whose press went elsewhere is no rectangle.
  mouse(wxEVT_LEFT_UP, 500, 300);
  EXPECT_EQ(plot->GetScaleX(), before.scale_x);

  plot->SetMouseCommands(false);  // the rectangle zoom does not consult it
  // Columns 200 and 500, rows 300 and 100 of the fitted view.
  const double x0 = 1.41304347826087, x1 = 6.19565217391304, y0 = 0.4375, y1 = 4.1875;
  // The left edge is -0.5 + (200 - 80) * 11 / 690 = 1.413. Rows grow downward, so row 300 gives
  // the lower bound: 5.5 - (300 - 30) * 6 / 320 = 0.4375.
  mouse(wxEVT_LEFT_DOWN, 200, 100, true);
  mouse(wxEVT_LEFT_UP, 500, 300);
  double a, b, c, d;
  plot->GetViewRange(a, b, c, d);
  EXPECT_NEAR(a, x0, 1e-12);
  EXPECT_NEAR(b, x1, 1e-12);
  EXPECT_NEAR(c, y0, 1e-12);
  EXPECT_NEAR(d, y1, 1e-12);
  // The rectangle's corner must now sit on the corner of the plot area, which shows that the scale
  // and position were updated and not just the stored range.
  EXPECT_NEAR(plot->p2x(80), x0, 1e-9);
  EXPECT_NEAR(plot->p2y(30), y1, 1e-9);
}

TEST_F(PlotWindowTest, PopupMenuHoldsItsSixItemsInOrder) {
  wxMenu* menu = plot->GetPopupMenu();
  const int ids[] = {mpID_CENTER, mpID_FIT, mpID_ZOOM_IN, mpID_ZOOM_OUT, mpID_LOCKASPECT,
                     mpID_HELP_MOUSE};
  const char* labels[] = {"Center", "Fit", "Zoom in", "Zoom out", "Lock aspect",
                          "Show mouse commands..."};
  const char* help[] = {"Center plot view to this position", "Set plot view to show all items",
                        "Zoom in plot view.", "Zoom out plot view.",
                        "Lock horizontal and vertical zoom aspect.",
                        "Show help about the mouse commands."};
  ASSERT_EQ(menu->GetMenuItemCount(), 6u);
  for (int i = 0; i < 6; ++i) {
    const wxMenuItem* item = menu->FindItemByPosition(i);
    EXPECT_EQ(item->GetId(), ids[i]);
    // GetItemLabelText strips mnemonics and accelerators, so the comparison holds for the plain
    // words.
    EXPECT_EQ(item->GetItemLabelText(), labels[i]);
    EXPECT_EQ(item->GetHelp(), help[i]);
    EXPECT_EQ(item->IsCheckable(), ids[i] == mpID_LOCKASPECT);
  }
  // Fixes the first and last id as numbers, so that renumbering the enum shows up here.
  EXPECT_EQ(mpID_FIT, 2000);
  EXPECT_EQ(mpID_HELP_MOUSE, 2005);
}

TEST_F(PlotWindowTest, PopupCommandsZoomCentreFitAndLockTheAspect) {
  plot->AppendLayer(series("s", {0, 10}, {0, 5}));
  plot->Fit();
  const mpView fitted = plot->View();

  // A press and release without motion, which opens the menu and stores the position that the zoom
  // and centre commands use below.
  mouse(wxEVT_RIGHT_DOWN, 300, 200, false, true);
  mouse(wxEVT_RIGHT_UP, 300, 200);
  command(mpID_ZOOM_IN);  // at the right-press position
  EXPECT_DOUBLE_EQ(plot->GetScaleX(), kScaleX * 1.5);
  EXPECT_NEAR(plot->p2x(300), kX300, 1e-9);
  EXPECT_NEAR(plot->p2y(200), kY200, 1e-9);
  // The centre column 425 now shows x = kX300 + 125 / (1.5 kScaleX).
  EXPECT_NEAR(plot->p2x(425), 4.33574879227053, 1e-9);
  // Zooming in was about column 300 but zooming out is about column 425, so the pair is no round
  // trip: column 300 ends at 4.3357 - 125 * 11 / 690 = 2.343 instead of 3.007.
  command(mpID_ZOOM_OUT);  // about the centre of the plot area: column 425, row 190
  EXPECT_NEAR(plot->GetScaleX(), kScaleX, 1e-9);
  EXPECT_NEAR(plot->p2x(425), 4.33574879227053, 1e-9);
  EXPECT_NEAR(plot->p2x(300), 2.34299516908212, 1e-9);
  EXPECT_NEAR(plot->p2y(200), 2.25, 1e-9);

  double a, b, c, d;
  plot->GetViewRange(a, b, c, d);
  // Column 300 and row 200 are still the popup position, so their values from the checks above
  // should turn up at column 425 and row 190.
  command(mpID_CENTER);  // the point under the popup position moves to the centre
  EXPECT_NEAR(plot->p2x(425), 2.34299516908212, 1e-9);
  EXPECT_NEAR(plot->p2y(190), 2.25, 1e-9);
  double a2, b2, c2, d2;
  plot->GetViewRange(a2, b2, c2, d2);
  EXPECT_EQ(a2, a);  // centring keeps the view range

  // The command toggles the lock, refits at once and keeps the menu's check mark in step with the
  // state.
  command(mpID_LOCKASPECT);
  EXPECT_TRUE(plot->IsAspectLocked());
  EXPECT_TRUE(plot->GetPopupMenu()->IsChecked(mpID_LOCKASPECT));
  EXPECT_DOUBLE_EQ(plot->GetScaleX(), plot->GetScaleY());
  command(mpID_LOCKASPECT);
  EXPECT_FALSE(plot->GetPopupMenu()->IsChecked(mpID_LOCKASPECT));

  // The lock has to be off by now. With it on, both scales would take the smaller value, 320 / 6 =
  // 53.3, and x could not return to 690 / 11 = 62.7.
  command(mpID_FIT);
  EXPECT_DOUBLE_EQ(plot->GetScaleX(), fitted.scale_x);
  EXPECT_DOUBLE_EQ(plot->GetPosY(), fitted.pos_y);
}

TEST_F(PlotWindowTest, AspectLockOnTheGraphWindowTakesThePlotAreaHeight) {
  plot->FitRange(0, 4, 0, 4);
  // Setting the lock refits the current range without a call to Fit. The width alone would allow
  // 690 / 4 = 172.5, so the height decides.
  plot->SetAspectLock(true);
  EXPECT_DOUBLE_EQ(plot->GetScaleX(), 80.0);  // 320 pixels over 4 units
  EXPECT_DOUBLE_EQ(plot->GetScaleY(), 80.0);
}

TEST_F(PlotWindowTest, InfoBoxesAreDraggedAndFollowThePointer) {
  plot->AppendLayer(series("s", {0, 10}, {0, 5}));
  // Covers columns 600 to 649 and rows 100 to 129, which is where the hit tests below probe the
  // edges.
  auto* box = new mpInfoLayer(wxRect(600, 100, 50, 30), *wxWHITE_BRUSH);
  auto* coords = new mpInfoCoords(wxRect(100, 300, 20, 10), *wxWHITE_BRUSH);
  plot->AppendLayer(box);
  plot->AppendLayer(coords);
  plot->Fit();
  EXPECT_EQ(plot->InfoLayerAt(wxPoint(600, 100)), box);
  EXPECT_EQ(plot->InfoLayerAt(wxPoint(650, 100)), nullptr);  // right edge exclusive
  EXPECT_TRUE(box->ContainsPoint(wxPoint(649, 129)));
  EXPECT_FALSE(box->ContainsPoint(wxPoint(649, 130)));

  const mpView before = plot->View();
  // The press lands 10 pixels inside the box, so the left button drags the box instead of starting
  // a rectangle. The box moves by the pointer's offset from here: (30, 20) puts it at (630, 120).
  mouse(wxEVT_LEFT_DOWN, 610, 110, true);
  mouse(wxEVT_MOTION, 640, 130, true);
  EXPECT_EQ(box->BoxPosition(), wxPoint(630, 120));
  mouse(wxEVT_MOTION, 650, 150, true);
  EXPECT_EQ(box->BoxPosition(), wxPoint(640, 140));  // measured from the press, not the last step
  mouse(wxEVT_LEFT_UP, 650, 150);
  // During the drag only BoxPosition was checked; after the release the reference holds the new
  // place too.
  EXPECT_EQ(box->GetReference(), wxPoint(640, 140));
  EXPECT_EQ(plot->GetScaleX(), before.scale_x);  // a drag is no zoom

  // With no button down the pointer's data position goes into the box, printed with six decimals.
  mouse(wxEVT_MOTION, 300, 200);
  EXPECT_EQ(coords->GetContent(), "x = 3.007246 y = 2.312500");
  const wxString shown = coords->GetContent();
  mouse(wxEVT_MOTION, 310, 210, true);  // dragging does not update it
  EXPECT_EQ(coords->GetContent(), shown);
}

TEST_F(PlotWindowTest, ResizingRefitsTheViewRange) {
  plot->AppendLayer(series("s", {0, 10}, {0, 5}));
  plot->Fit();
  plot->SetSize(400, 300);
  // The new size may arrive only after events are processed. The assert after it stops the test if
  // it never does, since the pixel numbers below depend on it.
  wait_until([&] { return plot->GetClientSize() == wxSize(400, 300); });
  ASSERT_EQ(plot->GetClientSize(), wxSize(400, 300));
  EXPECT_NEAR(plot->x2p(-0.5), 80, 1);
  // With the width at 400 the right edge is 400 - 30 = 370. The range -0.5..10.5 is unchanged and
  // is spread over 290 pixels instead of 690.
  EXPECT_NEAR(plot->x2p(10.5), 370, 1);
  EXPECT_NEAR(plot->y2p(5.5), 30, 1);
}

TEST_F(PlotWindowTest, XScaleIgnoresZero) {
  // Turning a pixel into data divides by the scale, so a zero would make those results infinite or
  // NaN. The old scale is kept instead.
  plot->SetXScale(0);
  EXPECT_NE(plot->GetScaleX(), 0);
  plot->SetXScale(7.5);
  EXPECT_EQ(plot->GetScaleX(), 7.5);
}

TEST_F(PlotWindowTest, ColoursGoToAxisAndInfoPensOnly) {
  auto* axis = new mpScaleY("y", mpALIGN_LEFT, true);
  auto* info = new mpInfoLegend(wxRect(10, 10, 5, 5), *wxWHITE_BRUSH);
  auto* data = series("s", {0, 1}, {0, 1});
  // A colour and width of its own, so any recolouring of a data layer would be noticed.
  data->SetPen(wxPen(*wxRED, 3));
  plot->AppendLayer(axis);
  plot->AppendLayer(info);
  plot->AppendLayer(data);
  EXPECT_FALSE(plot->GetAxesColour().IsOk());
  // The axes colour is not set yet: the axis pen keeps its grey.
  plot->ApplyColours(*wxBLACK, *wxWHITE, wxColour());
  EXPECT_EQ(axis->GetPen().GetColour(), wxGREY_PEN->GetColour());
  EXPECT_EQ(info->GetPen().GetColour(), *wxWHITE);
  // The arguments are background, foreground and axes colour: the window turns black, info pens
  // white and axis pens green.
  plot->ApplyColours(*wxBLACK, *wxWHITE, wxColour(0, 200, 0));
  EXPECT_EQ(axis->GetPen().GetColour(), wxColour(0, 200, 0));
  EXPECT_EQ(axis->GetPen().GetWidth(), 1);
  EXPECT_EQ(data->GetPen().GetColour(), *wxRED);
  EXPECT_EQ(plot->GetBackgroundColour(), *wxBLACK);
  EXPECT_EQ(plot->GetAxesColour(), wxColour(0, 200, 0));
}

TEST_F(PlotWindowTest, PrintoutDrawsOnePageInsetAndRestoresTheView) {
  plot->AppendLayer(new mpScaleX("x", mpALIGN_CENTER, true, mpX_NORMAL));
  plot->AppendLayer(series("s", {-2, 8}, {-3, 5}));
  plot->Fit();
  const mpView before = plot->View();

  mpPrintout printout(plot, "graph");
  EXPECT_EQ(printout.GetTitle(), "graph");
  EXPECT_TRUE(printout.HasPage(1));
  EXPECT_FALSE(printout.HasPage(2));
  int a, b, c, d;
  // With a single page the minimum, maximum, first and last page are all 1, which sums to 4.
  printout.GetPageInfo(&a, &b, &c, &d);
  EXPECT_EQ(a + b + c + d, 4);

  wxBitmap page(700, 600);
  wxMemoryDC dc(page);
  // Green differs from both the white page and the grey axis, so any pixel the printout leaves
  // alone stays recognisable.
  dc.SetBackground(*wxGREEN_BRUSH);
  dc.Clear();
  // Nothing runs a print job here, so the test supplies the page's device context itself before
  // OnPrintPage is called.
  printout.SetDC(&dc);
  EXPECT_TRUE(printout.OnPrintPage(1));
  // The bitmap has to be released from the memory DC before its pixels are read.
  dc.SelectObject(wxNullBitmap);
  const wxImage img = page.ConvertToImage();

  // The page: 600 x 500 inside a 50-pixel inset, fitted to y -3.5..5.5 on 420
  // rows from row 30, so y = 0 lies 5.5 units of 420 / 9 pixels below it:
  // row 30 + 256.67, truncated, plus the inset.
  const int row = 50 + 286;
  // Column 60 is only 10 pixels into the page, left of the plot area, so the axis line also
  // crosses the margin.
  EXPECT_EQ(pixel(img, 60, row), (rgb{128, 128, 128}));
  EXPECT_EQ(pixel(img, 60, row - 3), (rgb{255, 255, 255}));
  EXPECT_EQ(pixel(img, 20, 20), (rgb{0, 255, 0}));    // the inset is not painted
  EXPECT_EQ(pixel(img, 660, 560), (rgb{0, 255, 0}));

  // Drawing used a page width of 600. The window's own size and view must be back afterwards, or
  // the screen would keep the print layout.
  EXPECT_EQ(plot->View().width, 800);
  EXPECT_DOUBLE_EQ(plot->GetScaleX(), before.scale_x);
  EXPECT_DOUBLE_EQ(plot->GetPosY(), before.pos_y);
}

TEST_F(PlotWindowTest, DynamicCreationMakesAnEmptyWindow) {
  // Looks the class up by name in the wxWidgets class table and default-constructs it; an
  // unregistered class gives null.
  wxObject* made = wxCreateDynamicObject("mpWindow");
  ASSERT_NE(made, nullptr);
  auto* w = dynamic_cast<mpWindow*>(made);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->GetPopupMenu()->GetMenuItemCount(), 0u);
  EXPECT_EQ(w->CountAllLayers(), 0);
  // The window was created without a parent that could destroy it, so the test deletes it.
  delete w;
}

}  // namespace
