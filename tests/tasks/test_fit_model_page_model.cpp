// What the Fit shape model page shows, without a window: the change
// procedure's and handlers' effects on its model, as a table of events and
// the model they leave.
#include <functional>

#include <gtest/gtest.h>

#include "tasks/fit_model_page_model.h"

namespace test_fit_model_page_model {

using strings = std::vector<wxString>;

// Runs a sequence of model calls on a fresh page model and compares the fields a page would show
// with the values in a table row. A row's events may list objects, write a choice directly, load a
// shape model or change the registration type, and the checks see just the state after the last of
// them. Order matters within a row, since a later call may undo an earlier one. The second test
// covers the starting values and the one call that copies fields from another set of values.
struct fit_case {
  const char* what;
  std::function<void(fit_model_page_model&)> events;
  // Indices into the listed objects; -1 stands for no choice, as when the list is empty.
  int points_from, contours_to;
  int registration_type;
  bool registration_enabled;
  const char* flexibility_label;
  int flexibility_max;
};

TEST(FitModelPageModel, ChoicesAndRegistrationTypeFollowTheObjectsAndTheModel) {
  const char* const lad = "Nonrigid flexibility:";
  const char* const ssm = "Number of SSM modes:";
  const fit_case cases[] = {
      {"as made", [](fit_model_page_model&) {}, -1, -1, 1, false, lad, 10},
      {"objects listed: both choices take object 0",
       [](fit_model_page_model& m) { m.set_objects({"Bone", "Skin", "Cyst"}); }, 0, 0, 1, false, lad, 10},
      {"fewer objects: a choice beyond them goes back to 0, the other stays",
       [](fit_model_page_model& m) {
         m.set_objects({"Bone", "Skin", "Cyst"});
         // Written directly, as if the user had chosen. With two objects left, index 2 is out of
         // range and falls to 0, while index 1 is still valid and stays.
         m.points_from = 2, m.contours_to = 1;
         m.set_objects({"Bone", "Skin"});
       },
       0, 1, 1, false, lad, 10},
      {"no objects", [](fit_model_page_model& m) { m.set_objects({"Bone"}), m.set_objects({}); }, -1, -1, 1,
       false, lad, 10},
      {"a model of 12 modes loaded",
       [](fit_model_page_model& m) {
         // Any value but 0 would do: the check at the end of the loop then shows that loading a
         // model resets the flexibility.
         m.values.flexibility = 3;
         m.model_loaded(12);
       },
       -1, -1, 0, true, ssm, 12},
      {"then LAD chosen", [](fit_model_page_model& m) { m.model_loaded(12), m.set_registration_type(1, 12); }, -1,
       -1, 1, true, lad, 10},
      {"a model without modes loaded after one with",
       [](fit_model_page_model& m) { m.model_loaded(12), m.model_loaded(0); }, -1, -1, 1, false, lad, 10},
  };
  for (const fit_case& c : cases) {
    SCOPED_TRACE(c.what);
    fit_model_page_model m;
    c.events(m);
    EXPECT_EQ(m.points_from, c.points_from);
    EXPECT_EQ(m.contours_to, c.contours_to);
    EXPECT_EQ(m.values.registration_type, c.registration_type);
    EXPECT_EQ(m.registration_enabled, c.registration_enabled);
    EXPECT_EQ(m.flexibility_label, c.flexibility_label);
    EXPECT_EQ(m.flexibility_max, c.flexibility_max);
    // Not a column of the table, because the flexibility must be 0 after all of these events.
    EXPECT_EQ(m.values.flexibility, 0);
  }
}

// The fields start as the page's controls always started, whatever the
// shape model's own defaults; an operation's search range comes back.
TEST(FitModelPageModel, FieldsStartAsThePageAndTakeBackTheSearchRange) {
  fit_model_page_model m;
  EXPECT_EQ(m.values.iterations, 10);
  EXPECT_EQ(m.values.search_range, 100);
  EXPECT_EQ(m.values.match_side, 2);
  EXPECT_EQ(m.values.registration_type, 1);
  EXPECT_EQ(m.values.every_n_frames, 1);
  EXPECT_EQ(m.values.contour_accuracy, 1);
  EXPECT_EQ(m.values.frames, 0);
  EXPECT_EQ(m.model_name, "none");
  fit_page_values from;
  from.search_range = 37;
  from.search_range_max = 80;
  from.search_range_label = "Search range (x0.25 mm):";
  // Differs from the starting 10, so the last check fails if the call copies more than the search
  // range fields.
  from.iterations = 3;
  m.take_search_range(from);
  EXPECT_EQ(m.values.search_range, 37);
  EXPECT_EQ(m.values.search_range_max, 80);
  EXPECT_EQ(m.values.search_range_label, "Search range (x0.25 mm):");
  EXPECT_EQ(m.values.iterations, 10);
}

}  // namespace test_fit_model_page_model
