// What the Landmarks page shows, without a window: the change procedures'
// and handlers' effects on its model, as a table of events and the model
// they leave.
#include <functional>

#include <gtest/gtest.h>

#include "tasks/landmarks_page_model.h"

namespace test_landmarks_page_model {

// Drives the page model with landmarks and curves held outside it, then checks the lists, rows,
// grid cells and curve controls it derives. The model is handed the data on each call and does not
// watch them, so a change to the data shows after a rebuild, selection or refresh call. Rows
// depend on earlier calls too: a rebuild or selection works from the landmarks the rows already
// hold. Coordinates are given in cm and the grid shows mm, so an x of 0.4 reads "4.00".
landmark_t point(const char* name, double x, double y, double z) {
  landmark_t lm;
  lm.name = name, lm.kind = LM_DATA, lm.x = x, lm.y = y, lm.z = z;
  return lm;
}

curve_t curve(const char* name, int object, bool closed) {
  curve_t c;
  c.name = name, c.object = object, c.closed = closed;
  return c;
}

using strings = std::vector<wxString>;

// The data a case edits, kept apart from the model so that a case can change them without the page
// knowing.
struct data_set {
  landmarks lms;
  curve_set curves;
};

struct landmark_case {
  const char* what;
  std::function<void(landmarks_page_model&, data_set&)> events;
  strings items, selected;
  // Names in rows A, B and C; an empty name also means that the row must be marked unused.
  std::array<wxString, 3> row_shown;
  bool any;
  wxString a_x, ab;  // row A's x and the distance AB as the grid shows them
};

TEST(LandmarksPageModel, ListRowsAndGridFollowTheLandmarksAndTheSelection) {
  const wxString none = kNoValue;
  const landmark_case cases[] = {
      {"nothing yet", [](landmarks_page_model&, data_set&) {}, {}, {}, {"", "", ""}, false, none, none},
      {"two landmarks placed: the newest takes row A",
       [](landmarks_page_model& m, data_set& d) {
         // Q is the newest and takes row A, so A's x is 4.00. The distance to P is the root of
         // 0.3² + 0.4², 0.5 cm, shown as 5.00.
         d.lms.items = {point("P", 0.1, 0, 0), point("Q", 0.4, 0.4, 0)};
         m.rebuild_list(d.lms);
       },
       {"P", "Q"}, {"Q", "P"}, {"Q", "P", ""}, true, "4.00", "5.00"},
      {"a fourth selected: the oldest of three leaves the list's selection and its row",
       [](landmarks_page_model& m, data_set& d) {
         // Only S lies off the origin, so a row A still holding S would show 2.00 instead of 0.00.
         d.lms.items = {point("P", 0, 0, 0), point("Q", 0, 0, 0), point("R", 0, 0, 0), point("S", 0.2, 0, 0)};
         m.rebuild_list(d.lms);  // rows S, R, Q
         // The rebuild held S, R, Q in that order, which makes S the oldest selection although it
         // is the newest landmark. P displaces it and moves into the freed row A; R and Q keep
         // rows B and C.
         m.select({"P", "Q", "R", "S"}, d.lms);
       },
       {"P", "Q", "R", "S"}, {"P", "Q", "R"}, {"P", "R", "Q"}, true, "0.00", "0.00"},
      {"row B deselected: B is free, its grid cells empty",
       [](landmarks_page_model& m, data_set& d) {
         d.lms.items = {point("P", 0.1, 0, 0), point("Q", 0.2, 0, 0)};
         m.rebuild_list(d.lms);  // A: Q, B: P
         m.select({"Q"}, d.lms);
       },
       {"P", "Q"}, {"Q"}, {"Q", "", ""}, true, "2.00", none},
      {"every landmark deleted",
       [](landmarks_page_model& m, data_set& d) {
         d.lms.items = {point("P", 0.1, 0, 0)};
         m.rebuild_list(d.lms);
         d.lms.items.clear();
         // The second rebuild has to empty the row and grid cells that the first one filled.
         m.rebuild_list(d.lms);
       },
       {}, {}, {"", "", ""}, false, none, none},
      {"a row's landmark gone: the grid keeps the cells it did not reach",
       [](landmarks_page_model& m, data_set& d) {
         d.lms.items = {point("P", 0.3, 0, 0), point("Q", 0.7, 0, 0)};
         m.rebuild_list(d.lms);  // A: Q, B: P
         // Row A still looks for Q. The refresh finds no such landmark and stops at that first
         // row, so 7.00 and the distance 4.00 remain from the rebuild.
         d.lms.items[1].name = "Z";  // renamed behind the page's back
         m.refresh_grid(d.lms);
       },
       {"P", "Q"}, {"Q", "P"}, {"Q", "P", ""}, true, "7.00", "4.00"},
  };
  for (const landmark_case& c : cases) {
    SCOPED_TRACE(c.what);
    // Made anew for each case, since rows and held selections would otherwise carry over.
    landmarks_page_model m;
    data_set d;
    c.events(m, d);
    EXPECT_EQ(m.items, c.items);
    EXPECT_EQ(m.selected, c.selected);
    for (int r = 0; r < 3; ++r) {
      EXPECT_EQ(m.rows.shown[size_t(r)], c.row_shown[size_t(r)]) << r;
      // Ties the used flag to the name: a row without a name must be free for the next landmark.
      EXPECT_EQ(m.rows.used[size_t(r)], !c.row_shown[size_t(r)].empty()) << r;
    }
    EXPECT_EQ(m.any_landmarks, c.any);
    EXPECT_EQ(m.position[0][0], c.a_x);
    EXPECT_EQ(m.distance[0], c.ab);
  }
}

struct curve_case {
  const char* what;
  std::function<void(landmarks_page_model&, data_set&)> events;
  strings items;
  wxString selected, held, name;
  // The closed value is compared just for cases where shown is true; in the others it has no
  // effect.
  bool shown, closed;
  int object;
};

TEST(LandmarksPageModel, CurvesBoxHoldsTheNewestOrTheChosenCurve) {
  const strings objects = {"Bone", "Skin", "Cyst"};
  const curve_case cases[] = {
      {"no curves", [](landmarks_page_model& m, data_set& d) { m.rebuild_curves(d.curves); }, {}, "", "", "",
       false, false, -1},
      {"two curves added: the newest is held",
       [](landmarks_page_model& m, data_set& d) {
         d.curves.curves = {curve("Rim", 0, false), curve("Ring", 2, true)};
         m.rebuild_curves(d.curves);
       },
       {"0:Rim", "2:Ring"}, "2:Ring", "2:Ring", "Ring", true, true, 2},
      {"the older chosen in the list",
       [](landmarks_page_model& m, data_set& d) {
         d.curves.curves = {curve("Rim", 1, false), curve("Ring", 2, true)};
         m.rebuild_curves(d.curves);
         // List items are named object:name, which keeps curves of the same name on different
         // objects apart.
         m.select_curve(d.curves, "1:Rim");
       },
       {"1:Rim", "2:Ring"}, "1:Rim", "1:Rim", "Rim", true, false, 1},
      {"the held curve deleted: the newest left is held",
       [](landmarks_page_model& m, data_set& d) {
         d.curves.curves = {curve("Rim", 1, false), curve("Ring", 2, true), curve("Arc", 0, true)};
         m.rebuild_curves(d.curves);
         m.select_curve(d.curves, "1:Rim");
         // Removes the held Rim. The next rebuild cannot find its key and takes the last curve in
         // the set, Arc, not the neighbour Ring.
         d.curves.curves.erase(d.curves.curves.begin());
         m.rebuild_curves(d.curves);
       },
       {"2:Ring", "0:Arc"}, "0:Arc", "0:Arc", "Arc", true, true, 0},
      {"the last curve deleted: nothing held, the controls empty",
       [](landmarks_page_model& m, data_set& d) {
         d.curves.curves = {curve("Rim", 1, true)};
         m.rebuild_curves(d.curves);
         d.curves.curves.clear();
         m.rebuild_curves(d.curves);
       },
       {}, "", "", "", false, true, -1},
      {"an item naming no curve chosen",
       [](landmarks_page_model& m, data_set& d) {
         d.curves.curves = {curve("Rim", 1, false)};
         m.rebuild_curves(d.curves);
         // No curve has this key. The list keeps the text as its selection, but nothing is held
         // and the controls are hidden.
         m.select_curve(d.curves, "7:Rim");
       },
       {"1:Rim"}, "7:Rim", "", "", false, false, -1},
  };
  for (const curve_case& c : cases) {
    SCOPED_TRACE(c.what);
    landmarks_page_model m;
    // Listed before the events, so that a curve's object index has an item to select. The cases
    // without a held curve must still end with -1.
    m.set_objects(objects);
    data_set d;
    c.events(m, d);
    EXPECT_EQ(m.curve_items, c.items);
    EXPECT_EQ(m.curve_selected, c.selected);
    EXPECT_EQ(m.held, c.held);
    EXPECT_EQ(m.curve_name, c.name);
    EXPECT_EQ(m.curve_shown, c.shown);
    if (c.shown) {
      EXPECT_EQ(m.curve_closed, c.closed);
    }
    EXPECT_EQ(m.curve_object, c.object);
  }
}

// The index decides, not the item's text: all items are replaced by "X", and 1 of 3 stays 1. Index
// 2 of 2 is one past the end and becomes 0, as do -1 and 5 of 3; an empty list gives -1.
TEST(LandmarksPageModel, ObjectChoiceKeepsItsItemWhileItIsListed) {
  struct objects_case {
    int chosen;
    size_t count;
    int expected;
  } cases[] = {{1, 3, 1}, {2, 2, 0}, {-1, 3, 0}, {1, 0, -1}, {5, 3, 0}};
  for (const objects_case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.chosen << " of " << c.count);
    landmarks_page_model m;
    m.set_objects({"A", "B", "C"});
    // Set past the model's own checks, so that values such as 5 and -1 reach the second listing.
    m.curve_object = c.chosen;
    m.set_objects(strings(c.count, "X"));
    EXPECT_EQ(m.objects.size(), c.count);
    EXPECT_EQ(m.curve_object, c.expected);
  }
}

}  // namespace test_landmarks_page_model
