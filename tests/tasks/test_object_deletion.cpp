// Deleting, re-assigning, resetting and packing objects, without a display:
// the deletion dialog's choices, what each does to contours, surfaces,
// landmarks and curves, and the renumbering of a pack.
#include <algorithm>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "data/curves.h"
#include "data/landmarks.h"
#include "data/objects.h"
#include "registry/resource_table.h"
#include "surfaces/surface_interp.h"
#include "tasks/object_deletion.h"
#include "tools/headless_session.h"
#include "common/resource_access.h"

namespace test_object_deletion {

// Builds objects with contours, surfaces, landmarks and curves in a session without a window,
// applies deletions, re-assignments, packs and resets, and reads the results back from the shared
// resources. A deletion takes two steps: the menu is built from the present state, then one of its
// choices is applied by index, so a menu must be rebuilt once the data change. A guard callback is
// asked before surfaces are lost or objects renumbered and can cancel. The fixture gives each test
// a new session and frees the surfaces itself.
contour_object* objects() { return rt().RES_OBJECT->read(); }
surface_interp* surface(int k) { return rt().RES_SURFACE[k]->read(); }

contour_t square(double x, double y, double side) {
  contour_t c;
  c.closed = true;
  c.vertices = {{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}};
  return c;
}

// Contour frame numbers of object k, in list order.
std::vector<int32_t> frames_of(int k) {
  std::vector<int32_t> out;
  for (const frame_contours_t& e : objects()[k].frames) out.push_back(e.frame);
  return out;
}

// A frame missing from the object's list counts as no contours.
size_t contours_on(int k, int frame) {
  const frame_contours_t* e = objects()[k].find_frame(frame);
  return e ? e->contours.size() : 0;
}

// Holds the session and a scripted guard. The guard and its two lists are members, so they outlive
// the calls they are passed to.
class Objects : public ::testing::Test {
 protected:
  void SetUp() override {
    session_ = std::make_unique<headless_session>();
    // Five objects in use limit the re-assign targets to 0 to 4. Current frame 3 decides whether a
    // menu offers to delete the current frame's contours.
    rt().CURRENT_MAX_OBJECTS->write(5);
    rt().RES_BUF_FRAMES->write(10);
    rt().RES_BUF_CURRENT_FRAME->write(3);
  }
  void TearDown() override {
    // Goes over all user objects, not just the five in use, because the pack test puts a surface
    // on object 7. Surfaces are freed and their slots cleared while the session still exists;
    // deleting a null one does nothing.
    for (int k = 0; k < NUM_USER_OBJECTS; ++k) {
      delete surface(k);
      rt().RES_SURFACE[k]->write(nullptr);
    }
    session_.reset();
  }
  // The slot takes over the surface, and TearDown frees whatever is there at the end. Call it on
  // an empty slot: a surface already there would be overwritten without being freed.
  surface_interp* give_surface(int k) {
    auto* s = new surface_interp(k);
    s->volume = 1.0 + k;
    rt().RES_SURFACE[k]->write(s);
    return s;
  }
  void give_landmark(int k, const char* name) {
    rt().RES_LANDMARKS->read()->add_surface_landmark({0, 0, 0}, {0, 0, 1}, k, name);
  }
  void give_curve(int k, const char* name) {
    curve_t c;
    c.object = k;
    c.name = name;
    c.points.resize(3);
    rt().RES_CURVE->read()->add_curve(c, false);
  }
  // Guard calls recorded; answers true (cancel) for the objects in cancel.
  std::vector<int> guarded;
  std::vector<int> cancel;
  // Receives an object index, or -1 when the question covers several objects or a pack. The call
  // is recorded before the answer, so cancelled calls are listed too.
  derived_guard guard = [this](int k) {
    guarded.push_back(k);
    return std::find(cancel.begin(), cancel.end(), k) != cancel.end();
  };
  std::unique_ptr<headless_session> session_;
};

TEST_F(Objects, ListFromTheEventOrTheCurrentObject) {
  const std::vector<int32_t> given{4, -1, 4, 200, 1};
  // The second 4 is dropped as a duplicate, -1 and 200 as out of range, and the order given is
  // kept: 4 before 1.
  EXPECT_EQ(deletion_objects(&given, 2), (std::vector<int32_t>{4, 1}));
  EXPECT_EQ(deletion_objects(nullptr, 2), (std::vector<int32_t>{2}));
  // An invalid current object gives an empty list, not a fallback to some other object.
  EXPECT_TRUE(deletion_objects(nullptr, 250).empty());
}

TEST_F(Objects, ChoicesForOneObjectAllObjectsAndSelectedObjects) {
  contour_object* o = objects();
  o[0].name = "Femur";
  o[0].add_contour(3, square(1, 1, 4));
  o[0].add_contour(5, square(1, 1, 4));
  give_surface(0);
  give_landmark(0, "Tip");
  give_curve(0, "Rim");

  deletion_menu m = deletion_choices({0});
  EXPECT_EQ(m.subject, "Femur");
  const std::vector<wxString> one{"Delete surface and all contours in Femur",
                                  "Delete contours in the current frame for Femur",
                                  "Delete all landmarks on Femur",
                                  "Delete all curves on Femur",
                                  "Re-assign Femur to Femur",
                                  "Re-assign Femur to Object 1",
                                  "Re-assign Femur to Object 2",
                                  "Re-assign Femur to Object 3",
                                  "Re-assign Femur to Object 4"};
  EXPECT_EQ(m.choices, one);
  // Four deletions come first, so choice 4 + n re-assigns to object n. The object itself is among
  // the targets.
  EXPECT_EQ(m.first_reassign, 4);

  // All five objects; the current frame holds nothing now.
  rt().RES_BUF_CURRENT_FRAME->write(4);
  // Femur has contours on frames 3 and 5 but not on 4, so the current-frame choice is left out and
  // the later ones move up by one.
  m = deletion_choices({0, 1, 2, 3, 4});
  EXPECT_EQ(m.subject, "all objects");
  EXPECT_EQ(m.choices.at(0), "Delete surface and all contours in all objects");
  EXPECT_EQ(m.choices.at(1), "Delete all landmarks on all objects");
  EXPECT_EQ(m.choices.at(2), "Delete all curves on all objects");
  EXPECT_EQ(m.choices.at(3), "Re-assign all objects to Femur");

  // Three selected: the revert choice follows the first.
  m = deletion_choices({0, 2, 3});
  EXPECT_EQ(m.subject, "selected objects");
  // With all five objects, the landmarks choice stood at this index.
  EXPECT_EQ(m.choices.at(1), "Revert surface to contours for selected objects");

  // Contours alone, a surface alone, nothing at all.
  EXPECT_EQ(deletion_choices({0, 1}).choices.at(0), "Delete surface and all contours in selected objects");
  objects()[2].add_contour(0, square(0, 0, 2));
  EXPECT_EQ(deletion_choices({2}).choices.at(0), "Delete all contours in Object 2");
  give_surface(3);
  EXPECT_EQ(deletion_choices({3}).choices.at(0), "Delete surface for Object 3");
  m = deletion_choices({4});
  // An object with nothing in it still gets one choice, an empty text, and -1 says that there is
  // no re-assignment to pick.
  EXPECT_EQ(m.choices, std::vector<wxString>{wxString()});
  EXPECT_EQ(m.first_reassign, -1);
}

TEST_F(Objects, ReassignToAnEmptyObjectMovesEverything) {
  contour_object* o = objects();
  o[0].name = "Femur";
  o[0].add_contour(2, square(1, 1, 4));
  o[0].add_contour(6, square(1, 1, 4));
  surface_interp* s = give_surface(0);
  give_landmark(0, "Tip");
  give_curve(0, "Rim");
  const deletion_menu m = deletion_choices({0});
  // The target is counted from first_reassign because the number of deletions before it varies:
  // here nothing lies on current frame 3, so that choice is missing.
  apply_deletion({0}, m, m.first_reassign + 3, guard);

  EXPECT_TRUE(o[0].frames.empty());
  EXPECT_EQ(frames_of(3), (std::vector<int32_t>{2, 6}));
  EXPECT_EQ(surface(0), nullptr);
  // The same pointer, so the surface is moved and not copied or rebuilt; its own object number has
  // to follow the slot.
  EXPECT_EQ(surface(3), s);
  EXPECT_EQ(s->object, 3);
  EXPECT_EQ(rt().RES_LANDMARKS->read()->items.at(0).object, 3);
  EXPECT_EQ(rt().RES_CURVE->read()->curves.at(0).object, 3);
  // Names stay with their indices.
  EXPECT_EQ(o[0].name, "Femur");
  EXPECT_EQ(o[3].name, "Object 3");
  // Asked once, about the source object; the empty target raises no question.
  EXPECT_EQ(guarded, (std::vector<int>{0}));
}

TEST_F(Objects, ReassignToAUsedObjectMergesAndDropsBothSurfaces) {
  contour_object* o = objects();
  o[0].add_contour(2, square(1, 1, 4));
  o[0].add_contour(6, square(1, 1, 4));
  o[1].add_contour(2, square(8, 8, 2));
  o[1].add_contour(4, square(8, 8, 2));
  give_surface(0);
  give_surface(1);
  const deletion_menu m = deletion_choices({0});
  apply_deletion({0}, m, m.first_reassign + 1, guard);

  EXPECT_TRUE(o[0].frames.empty());
  // Frames 2, 6 and 2, 4 merge into one sorted list in which frame 2 appears once, with the
  // contours of both objects.
  EXPECT_EQ(frames_of(1), (std::vector<int32_t>{2, 4, 6}));
  EXPECT_EQ(contours_on(1, 2), 2u);
  // The merged frame does not keep the area of either square.
  EXPECT_EQ(o[1].find_frame(2)->area, -1.0);
  EXPECT_EQ(surface(0), nullptr);
  EXPECT_EQ(surface(1), nullptr);
}

TEST_F(Objects, ReassignToItselfChangesNothing) {
  objects()[0].add_contour(2, square(1, 1, 4));
  surface_interp* s = give_surface(0);
  const deletion_menu m = deletion_choices({0});
  apply_deletion({0}, m, m.first_reassign, guard);
  EXPECT_EQ(frames_of(0), (std::vector<int32_t>{2}));
  EXPECT_EQ(surface(0), s);
}

// Finds each choice by its action, because its index depends on what the object holds. Clearing
// the object or its current frame removes the surface and asks the guard; deleting landmarks or
// curves does neither.
TEST_F(Objects, EachChoiceOnItsOwnAndTheGuardOnlyWhereSurfacesGo) {
  struct row {
    deletion_action action;
    std::vector<int32_t> frames_left;  // of object 0
    bool surface_left, landmark_left, curve_left, guarded;
  };
  const row rows[] = {
      {deletion_action::clear_objects, {}, false, true, true, true},
      {deletion_action::current_frame, {5}, false, true, true, true},
      {deletion_action::landmarks, {3, 5}, true, false, true, false},
      {deletion_action::curves, {3, 5}, true, true, false, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(static_cast<int>(r.action));
    // Starts a new session for each row, so that one row's deletions do not reach the next. The
    // guard's record is a fixture member that SetUp leaves alone, hence the separate clear.
    TearDown();
    SetUp();
    guarded.clear();
    objects()[0].add_contour(3, square(1, 1, 4));
    objects()[0].add_contour(5, square(1, 1, 4));
    give_surface(0);
    give_landmark(0, "Tip");
    // Lies on another object and must survive: two landmarks are left where object 0 keeps its
    // own, one where it does not.
    give_landmark(1, "Other");
    give_curve(0, "Rim");
    const deletion_menu m = deletion_choices({0});
    const auto at = std::find(m.actions.begin(), m.actions.end(), r.action);
    // Stops the test here if the choice is not offered, as the index computed below would then lie
    // past the end of the menu.
    ASSERT_NE(at, m.actions.end());
    apply_deletion({0}, m, int(at - m.actions.begin()), guard);
    EXPECT_EQ(frames_of(0), r.frames_left);
    EXPECT_EQ(surface(0) != nullptr, r.surface_left);
    EXPECT_EQ(rt().RES_LANDMARKS->read()->items.size(), r.landmark_left ? 2u : 1u);
    EXPECT_EQ(rt().RES_CURVE->read()->curves.size(), r.curve_left ? 1u : 0u);
    EXPECT_EQ(!guarded.empty(), r.guarded);
  }
}

TEST_F(Objects, GuardCancelSkipsOneObjectOrStopsSeveral) {
  objects()[0].add_contour(3, square(1, 1, 4));
  objects()[1].add_contour(3, square(1, 1, 4));
  surface_interp* s0 = give_surface(0);
  // With one object the guard is asked about that object by its index.
  cancel = {0};
  apply_deletion({0}, deletion_choices({0}), 0, guard);
  EXPECT_EQ(frames_of(0), (std::vector<int32_t>{3}));
  EXPECT_EQ(surface(0), s0);

  // With two objects there is a single question, passed as -1, and cancelling it leaves both
  // untouched.
  cancel = {-1};
  guarded.clear();
  apply_deletion({0, 1}, deletion_choices({0, 1}), 0, guard);
  EXPECT_EQ(guarded, (std::vector<int>{-1}));
  EXPECT_EQ(frames_of(1), (std::vector<int32_t>{3}));

  cancel.clear();
  apply_deletion({0, 1}, deletion_choices({0, 1}), 0, guard);
  EXPECT_TRUE(objects()[0].frames.empty());
  EXPECT_TRUE(objects()[1].frames.empty());
  EXPECT_EQ(surface(0), nullptr);
}

// Objects 0, 3 and 7 have contours and become 0, 1 and 2 in that order. Surfaces, landmarks,
// curves and the current object must all follow the new numbers.
TEST_F(Objects, PackAsInTheExample) {
  contour_object* o = objects();
  o[0].add_contour(1, square(1, 1, 2));
  o[3].add_contour(2, square(1, 1, 2));
  o[7].add_contour(4, square(1, 1, 2));
  o[7].name = "Liver";
  o[7].colour.Set(10, 20, 30);
  o[7].opacity = 0.5;
  o[7].roughness = 0.9;
  o[7].metallic = 0.25;
  o[7].anisotropy = 0.75;
  // A name alone does not make an object used: this one is not packed, and the last loop expects
  // "Object 12" again.
  o[12].name = "Spare";
  surface_interp* liver = give_surface(7);
  give_landmark(7, "Lobe");
  give_curve(3, "Edge");
  rt().CURRENT_OBJECT->write(7);

  ASSERT_TRUE(pack_objects(guard));
  EXPECT_EQ(guarded, (std::vector<int>{-1}));
  EXPECT_EQ(frames_of(0), (std::vector<int32_t>{1}));
  EXPECT_EQ(frames_of(1), (std::vector<int32_t>{2}));
  EXPECT_EQ(frames_of(2), (std::vector<int32_t>{4}));
  // Object 3 had its default name and colour, so it takes the defaults of its new index instead of
  // bringing "Object 3" along. A changed name or colour, as on Liver, travels with the object.
  EXPECT_EQ(o[1].name, "Object 1");
  EXPECT_EQ(o[1].colour, contour_object::default_colour(1));
  EXPECT_EQ(o[2].name, "Liver");
  EXPECT_EQ(o[2].colour, rgba_colour_t(10, 20, 30));
  EXPECT_EQ(o[2].opacity, 0.5);
  EXPECT_EQ(o[2].roughness, 0.9);
  EXPECT_EQ(o[2].metallic, 0.25);
  EXPECT_EQ(o[2].anisotropy, 0.75);
  EXPECT_EQ(surface(2), liver);
  EXPECT_EQ(liver->object, 2);
  EXPECT_EQ(surface(7), nullptr);
  EXPECT_EQ(rt().RES_LANDMARKS->read()->items.at(0).object, 2);
  EXPECT_EQ(rt().RES_CURVE->read()->curves.at(0).object, 1);
  // The current object was 7 and still points to Liver after the move.
  EXPECT_EQ(rt().CURRENT_OBJECT->read(), 2);
  // Slots from 3 on, including the vacated 7, must be back to empty objects with default names and
  // colours.
  for (int k = 3; k < NUM_USER_OBJECTS; ++k) {
    EXPECT_TRUE(o[k].frames.empty());
    EXPECT_EQ(o[k].name, wxString::Format("Object %i", k));
    EXPECT_EQ(o[k].colour, contour_object::default_colour(k));
  }
}

// The object with contours moves down to 0, where the surface already is. That surface must give
// way to index 1 rather than be lost or attached to the wrong contours.
TEST_F(Objects, PackKeepsASurfaceWithoutContoursInsteadOfOverwritingIt) {
  objects()[1].add_contour(1, square(1, 1, 2));  // moves to 0
  surface_interp* lone = give_surface(0);          // an import that cut no contours
  ASSERT_TRUE(pack_objects(guard));
  EXPECT_EQ(frames_of(0), (std::vector<int32_t>{1}));
  EXPECT_EQ(surface(1), lone);
  EXPECT_EQ(lone->object, 1);
}

// The guard answers before anything moves. Without the cancel, object 4 would have become object
// 0.
TEST_F(Objects, PackCancelledByTheGuardChangesNothing) {
  objects()[4].add_contour(1, square(1, 1, 2));
  cancel = {-1};
  EXPECT_FALSE(pack_objects(guard));
  EXPECT_EQ(frames_of(4), (std::vector<int32_t>{1}));
}

TEST_F(Objects, ResetOfAllGivesEmptyObjectsDefaultNamesOnly) {
  contour_object* o = objects();
  o[1].name = "Kept";
  o[1].add_contour(1, square(1, 1, 2));
  o[1].opacity = 0.2;
  o[2].name = "Renamed";
  o[2].colour.Set(1, 2, 3);
  // -1 resets all objects. Object 1 has a contour and keeps its name, but its opacity and colour
  // return to the defaults; the empty object 2 loses its name as well.
  reset_object_properties(-1);
  EXPECT_EQ(o[1].name, "Kept");
  EXPECT_EQ(o[1].opacity, 1.0);
  EXPECT_EQ(o[1].colour, contour_object::default_colour(1));
  EXPECT_EQ(o[2].name, "Object 2");
  EXPECT_EQ(o[2].colour, contour_object::default_colour(2));

  o[3].name = "Alone";
  o[3].colour.Set(9, 9, 9);
  o[4].colour.Set(9, 9, 9);
  // With an index, the reset stays with that object: object 4 keeps the colour set just above.
  reset_object_properties(3);
  EXPECT_EQ(o[3].name, "Object 3");
  EXPECT_EQ(o[4].colour, rgba_colour_t(9, 9, 9));
}

}  // namespace test_object_deletion
