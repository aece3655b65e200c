// Objects filled from outside the drawing tools, without a display: label
// values into objects, label files one after another, and a surface file's
// mesh cut into contours on the frames.
#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <wx/ffile.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/utils.h>

#include "data/curves.h"
#include "data/dynabuf.h"
#include "data/landmarks.h"
#include "data/objects.h"
#include "medical/dicom_utility.h"
#include "models/wrl_object.h"
#include "registry/resource_table.h"
#include "surfaces/surface_interp.h"
#include "tasks/label_objects.h"
#include "tasks/paced_progress.h"
#include "tasks/surface_import.h"
#include "tools/headless_session.h"
#include "common/resource_access.h"

namespace test_object_import {

contour_object* objects() { return rt().RES_OBJECT->read(); }

// The frames come out in stored order, so the comparisons below check the ascending order of an
// object's frames as well as which frames it has.
std::vector<int32_t> frames_of(int k) {
  std::vector<int32_t> out;
  for (const frame_contours_t& e : objects()[k].frames) out.push_back(e.frame);
  return out;
}

// --- label values

label_scan scan_8bit(const std::vector<uint8_t>& values) {
  label_counts counts;
  // 8-bit values go in through the first pointer with the second null; the 16-bit tests do the
  // reverse.
  EXPECT_TRUE(count_labels(values.data(), nullptr, values.size(), label_calibration{}, counts));
  return labels_from_counts(counts, true);
}

TEST(LabelRules, TargetsFromTheCurrentObject) {
  const label_calibration eight;
  const label_scan scan = scan_8bit({0, 7, 1, 2, 2, 0, 7});
  // Repeats collapse, 0 is background and drops out, and the labels come out ascending: seven
  // values give three labels.
  EXPECT_EQ(scan.labels, (std::vector<int32_t>{1, 2, 7}));
  struct row {
    int32_t current;
    std::vector<int32_t> targets;
  };
  // From object 0 a label fills the object one below its value, so 7 goes to object 6. From any
  // other current object here the labels fill consecutive objects whatever their values: from 4,
  // the labels 1, 2, 7 go to 4, 5, 6. Starting at 197 ends on 199, the last object a label may
  // fill.
  for (const row& r : {row{0, {0, 1, 6}}, row{4, {4, 5, 6}}, row{197, {197, 198, 199}}}) {
    const label_plan plan = plan_label_objects(scan, r.current, eight);
    EXPECT_TRUE(plan.refusal.empty()) << r.current;
    EXPECT_EQ(plan.targets, r.targets) << r.current;
    EXPECT_EQ(plan.raw_values, (std::vector<int32_t>{1, 2, 7}));
  }
  // Three labels from 198 would need object 200.
  EXPECT_EQ(plan_label_objects(scan, 198, eight).refusal,
            "This is not categorical data, or there are more labels than available objects.");
  // From object 0 label 201 would fill object 200, the shape model's.
  const label_plan beyond = plan_label_objects(scan_8bit({1, 201}), 0, eight);
  // The plan is refused as a whole: label 1 alone would fit object 0, yet no target is given.
  EXPECT_TRUE(beyond.targets.empty());
  EXPECT_EQ(beyond.refusal, "This is not categorical data, or there are more labels than available objects.");
  EXPECT_EQ(plan_label_objects(scan_8bit({0, 0}), 0, eight).refusal,
            "This is a blank data set containing no labels at all.");
}

TEST(LabelRules, SixteenBitValuesMustCalibrateToWholeLabels) {
  struct row {
    double slope, intercept;
    uint16_t raw;
    bool categorical;
    int32_t label;
  };
  // A label is slope * raw + intercept and must lie close to a whole number: 0.004 * 3001 = 12.004
  // passes as 12, while 0.5 * 25 = 12.5 is refused. With intercept -1000, raw 1007 gives 7, 1256
  // gives 256 and 1000 gives 0.
  const row rows[] = {
      {0.5, 0.0, 25, false, 0},       // 12.5
      {0.004, 0.0, 3001, true, 12},   // 12.004
      {1.0, -1000.0, 1007, true, 7},
      {1.0, -1000.0, 1256, false, 0}, // 256: beyond the labels
      {1.0, -1000.0, 1000, false, 0}, // 0 is no label in 16-bit data
  };
  for (const row& r : rows) {
    label_calibration c;
    c.wide = true;
    c.slope = r.slope;
    c.intercept = r.intercept;
    label_counts counts;
    const uint16_t raw[] = {r.raw};
    EXPECT_EQ(count_labels(nullptr, raw, 1, c, counts), r.categorical) << r.raw;
    // A refused count has no labels to compare. For the accepted 3001, dividing label 12 by the
    // slope would give 3000, a value the data does not hold.
    if (!r.categorical) continue;
    const label_scan scan = labels_from_counts(counts, true);
    ASSERT_EQ(scan.labels, std::vector<int32_t>{r.label});
    // The stored value traced is the one found, not one calibrated back.
    EXPECT_EQ(plan_label_objects(scan, 3, c).raw_values, std::vector<int32_t>{r.raw});
  }
  // Padding is passed over.
  label_calibration c;
  // Slope and intercept keep their defaults, under which raw 3 is label 3. Were the padding value
  // 9 counted, it would show up as a second label.
  c.wide = true;
  c.padding = 9;
  c.has_padding = true;
  label_counts counts;
  const uint16_t raw[] = {9, 3};
  EXPECT_TRUE(count_labels(nullptr, raw, 2, c, counts));
  EXPECT_EQ(labels_from_counts(counts, true).labels, std::vector<int32_t>{3});
}

class Session : public ::testing::Test {
 protected:
  void SetUp() override { session_ = std::make_unique<headless_session>(); }
  // The slots hold plain owning pointers, so each surface is deleted and its slot nulled before
  // the session goes. Deleting an empty slot's null does nothing. A test that puts a surface into
  // a slot therefore must not delete it itself.
  void TearDown() override {
    for (int k = 0; k < NUM_USER_OBJECTS; ++k) {
      delete rt().RES_SURFACE[k]->read();
      rt().RES_SURFACE[k]->write(nullptr);
    }
    session_.reset();
  }
  std::unique_ptr<headless_session> session_;
};

TEST_F(Session, LabelObjectsTracedFromTheFrames) {
  constexpr int W = 8, H = 6;
  rt().RES_BUF_WIDTH->write(W);
  rt().RES_BUF_HEIGHT->write(H);
  rt().RES_SIMPLIFY_THRESH->write(0);
  for (int f = 0; f < 2; ++f) {
    // The trailing parentheses zero the buffer, which makes every pixel not set below background.
    // The test hands the buffer to the frame image and never frees it.
    auto* px = new uint8_t[W * H]();
    for (int y = 1; y <= 2; ++y)
      for (int x = 1; x <= 2; ++x) px[y * W + x] = 2;  // label 2 on both frames
    if (f == 1) px[4 * W + 5] = 5;                     // label 5 on frame 1 only
    frame_store->add_image(frame_image_t::create(px, W * H));
  }
  rt().RES_BUF_FRAMES->write(2);
  // Object 1 is given an old contour and an old surface because label 2 will land on it; both must
  // be gone afterwards.
  objects()[1].add_contour(7, contour_t());
  auto* old = new surface_interp(1);
  rt().RES_SURFACE[1]->write(old);

  const label_calibration c = loaded_label_calibration();
  const label_scan scan = scan_loaded_labels(c);
  EXPECT_EQ(scan.labels, (std::vector<int32_t>{2, 5}));
  const label_plan plan = plan_label_objects(scan, 0, c);
  // The current object is 0, so labels 2 and 5 go to objects 1 and 4, one below their values.
  EXPECT_EQ(plan.targets, (std::vector<int32_t>{1, 4}));
  std::vector<int> steps;
  // The callback gets the position in the plan, 0 then 1, not the label or the object. The comma
  // expression records it and returns true to go on.
  EXPECT_TRUE(make_label_objects(plan, [&](int i) { return steps.push_back(i), true; }));
  EXPECT_EQ(steps, (std::vector<int>{0, 1}));
  EXPECT_EQ(objects()[1].name, "From label 2");
  EXPECT_EQ(frames_of(1), (std::vector<int32_t>{0, 1}));  // frame 7 gone with the reset
  EXPECT_EQ(rt().RES_SURFACE[1]->read(), nullptr);
  EXPECT_EQ(objects()[4].name, "From label 5");
  EXPECT_EQ(frames_of(4), (std::vector<int32_t>{1}));

  // Cancelled before the second label: the first is made and kept.
  objects()[4].reset();
  // From object 10 the targets are 10 and 11. The callback lets index 0 pass and stops at 1, and
  // the result is still true because one object was made.
  EXPECT_TRUE(make_label_objects(plan_label_objects(scan, 10, c), [](int i) { return i < 1; }));
  EXPECT_EQ(frames_of(10), (std::vector<int32_t>{0, 1}));
  EXPECT_TRUE(objects()[11].frames.empty());
}

TEST_F(Session, LabelFilesFillObjectsOneAfterAnother) {
  // The process id in the folder name keeps test runs at the same time from sharing files.
  const wxString here = wxFileName::GetTempDir() + wxString::Format("/nv_label_files_%lu", wxGetProcessId());
  ASSERT_TRUE(wxFileName::Mkdir(here, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL) || wxDirExists(here));
  std::vector<wxString> paths{here + "/a.nii", here + "/missing.nii", here + "/b.nii"};
  // Only the first and third files are created, so the middle path names a file that does not
  // exist.
  for (const wxString& p : {paths[0], paths[2]}) wxFFile(p, "w").Write("x");
  rt().CURRENT_OBJECT->write(2);
  std::vector<long> started_at;
  import_object_files(
      paths,
      [&](const wxString&) {
        // The callback returns how many objects it filled, and the next file starts that much
        // further on: 2, then 2 + 3 = 5. The missing file neither reaches the callback nor moves
        // the start. Afterwards the current object is back at 2.
        started_at.push_back(rt().CURRENT_OBJECT->read());
        return 3;
      },
      nullptr);
  EXPECT_EQ(started_at, (std::vector<long>{2, 5}));
  EXPECT_EQ(rt().CURRENT_OBJECT->read(), 2);

  // Objects run out: the files left are discarded.
  rt().CURRENT_OBJECT->write(195);
  // 195 + 3 = 198 still leaves room to start the second file, but 198 + 3 = 201 is past the last
  // object, so the third never reaches the callback.
  started_at.clear();
  import_object_files({paths[0], paths[2], paths[0]}, [&](const wxString&) {
    started_at.push_back(rt().CURRENT_OBJECT->read());
    return 3;
  }, nullptr);
  EXPECT_EQ(started_at, (std::vector<long>{195, 198}));
  EXPECT_EQ(rt().CURRENT_OBJECT->read(), 195);

  // A cancel before the second file stops the loop.
  started_at.clear();
  import_object_files(paths, [&](const wxString&) { return started_at.push_back(0), 1; },
                      [](int i, const wxString&) { return i == 0; });
  EXPECT_EQ(started_at.size(), 1u);
  for (const wxString& p : {paths[0], paths[2]}) wxRemoveFile(p);
  // The folder can only be removed once it is empty, hence the files go first.
  wxRmdir(here);
}

// --- surface files

// Ten 10 x 10 frames 1 mm apart, pixels 1.25 mm; a triangular prism along
// z through every frame whose section is the triangle (8, 4), (x_tip, 6),
// (8, 8) in pixels, area 2 (x_tip - 8) square pixels.
class SurfaceImport : public Session {
 protected:
  void SetUp() override {
    Session::SetUp();
    resource_table_t& t = rt();
    t.RES_BUF_WIDTH->write(10);
    t.RES_BUF_HEIGHT->write(10);
    t.RES_POS_REC->write(true);
    t.RES_XSCALE->write(0.125);
    t.RES_YSCALE->write(0.125);
    // Positions and pixel scales are in centimetres: 0.1 is the 1 mm between frames and 0.125 the
    // 1.25 mm pixel.
    for (int f = 0; f < 10; ++f) {
      frame_store->add_image(frame_image_t::create(new uint8_t[100](), 100));
      position_t p;
      p.z = 0.1f * f;
      frame_store->positions.push_back(position_holder_t::create(p));
    }
    t.RES_BUF_FRAMES->write(10);
  }
  // The prism in file units (ten times centimetres).
  void prism(double x_tip) {
    const double s = 1.25;  // file units per pixel
    const double xy[3][2] = {{8 * s, 4 * s}, {x_tip * s, 6 * s}, {8 * s, 8 * s}};
    reference.clear();
    // The frames lie at z 0 to 9 in file units. Ending the prism half a unit beyond them on both
    // sides makes every frame cut its side walls and never lie in an end cap.
    for (double z : {-0.5, 9.5})
      for (const auto& p : xy) reference.points.push_back({p[0], p[1], z});
    // Points 0 to 2 are the lower triangle and 3 to 5 the upper, in the order pushed above. Two
    // caps and two triangles for each of three sides make the 8 counted below.
    std::vector<std::array<int32_t, 3>> tris{{0, 2, 1}, {3, 4, 5}, {0, 1, 4}, {0, 4, 3},
                                             {1, 2, 5}, {1, 5, 4}, {2, 0, 3}, {2, 3, 5}};
    reference.triangles = tris;
    reference.point_count = 6;
    reference.triangle_count = 8;
  }
  wrl_object reference;
};

TEST_F(SurfaceImport, SectionsOnEveryStepthFrameWithinTheWindow) {
  // Object 2 starts with a contour on frame 4, a landmark and a curve of its own. The import must
  // replace them all; frame 4 is not a multiple of the step 3, so a leftover would show.
  objects()[2].add_contour(4, contour_t());
  rt().RES_LANDMARKS->read()->add_surface_landmark({0, 0, 0}, {0, 0, 1}, 2, "Old");
  curve_t old;
  old.object = 2;
  rt().RES_CURVE->read()->add_curve(old, false);
  wrl_curve_t rim;
  rim.name = "Rim";
  rim.closed = 1;
  rim.points = {{1, 0.5, 0.2}, {2, 0.5, 0.2}, {1.5, 1, 0.2}};
  wrl_landmark_t tip{{2.5, 0.75, 0.3}, {1, 0, 0}, "Tip"};

  prism(20);  // the tip at exactly twice the width
  // Set after prism(), which begins by clearing the reference.
  reference.curves = {rim};
  reference.landmarks = {tip};
  std::vector<int32_t> told;
  const surface_import_result r =
      import_reference_surface(reference, 2, 3, [&](int32_t f) { return told.push_back(f), true; });
  ASSERT_TRUE(r.stored);
  EXPECT_EQ(told, (std::vector<int32_t>{0, 3, 6, 9}));
  EXPECT_EQ(frames_of(2), (std::vector<int32_t>{0, 3, 6, 9}));
  EXPECT_EQ(r.contours, 4);
  for (const frame_contours_t& e : objects()[2].frames) {
    ASSERT_EQ(e.contours.size(), 1u);
    vec2_t centre;
    // The section is 2 * (20 - 8) = 24 square pixels. The absolute value is taken because the sign
    // depends on which way round the contour runs.
    EXPECT_NEAR(std::fabs(e.contours[0].area_and_centroid(centre)), 24.0, 1e-6);
    EXPECT_EQ(e.area, -1.0);
  }
  surface_interp* s = rt().RES_SURFACE[2]->read();
  ASSERT_NE(s, nullptr);
  EXPECT_GT(s->volume, 0.0);
  const landmarks& marks = *rt().RES_LANDMARKS->read();
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0].name, "Tip");
  EXPECT_EQ(marks[0].object, 2);
  const curve_set& curves = *rt().RES_CURVE->read();
  ASSERT_EQ(curves.size(), 1u);
  EXPECT_EQ(curves[0].name, "Rim");
  EXPECT_TRUE(curves[0].closed);
  EXPECT_EQ(curves[0].object, 2);

  // A tip just beyond twice the width drops every section.
  prism(20.01);
  // The frames are 10 pixels wide, so the limit is 20 and a tip at 20.01 is over it. The import
  // still succeeds and stores the surface, only without contours.
  const surface_import_result beyond = import_reference_surface(reference, 3, 1, nullptr);
  EXPECT_TRUE(beyond.stored);
  EXPECT_EQ(beyond.contours, 0);
  EXPECT_TRUE(objects()[3].frames.empty());
  EXPECT_NE(rt().RES_SURFACE[3]->read(), nullptr);
}

TEST_F(SurfaceImport, AFailedBuildLeavesTheObjectAsItWas) {
  contour_t c;
  c.vertices = {{1, 1}, {2, 1}, {2, 2}};
  objects()[0].add_contour(5, c);
  rt().RES_LANDMARKS->read()->add_surface_landmark({0, 0, 0}, {0, 0, 1}, 0, "Kept");
  auto* old = new surface_interp(0);
  rt().RES_SURFACE[0]->write(old);
  prism(16);
  // The prism has 6 points, so index 99 is out of range in every triangle and no surface can be
  // built.
  for (auto& t : reference.triangles) t[2] = 99;  // every triangle names a missing point
  const surface_import_result r = import_reference_surface(reference, 0, 1, nullptr);
  EXPECT_FALSE(r.stored);
  EXPECT_EQ(frames_of(0), std::vector<int32_t>{5});
  EXPECT_EQ(rt().RES_LANDMARKS->read()->size(), 1u);
  // The same pointer, not merely an equal surface: the old one was neither freed nor replaced, and
  // TearDown deletes it.
  EXPECT_EQ(rt().RES_SURFACE[0]->read(), old);
}

// --- pacing of the progress

struct counted_progress final : data_progress {
  // Borrowed from the test, which reads the values after the dialog that recorded them may be
  // gone.
  std::vector<int>* updates;
  bool cancel_at_second;
  counted_progress(std::vector<int>* u, bool c) : updates(u), cancel_at_second(c) {}
  void update(int value, const wxString&) override { updates->push_back(value); }
  void pulse() override {}
  // Counts the updates in the shared vector, so the cancel shows only once the second one has been
  // recorded.
  bool cancelled() const override { return cancel_at_second && updates->size() >= 2; }
};

TEST(PacedProgress, OpensLateInTheFirstQuarterAndUpdatesEveryTenthSecond) {
  int64_t now = 0;
  std::vector<int> updates;
  int opened = 0;
  auto open = [&]() { return ++opened, std::make_unique<counted_progress>(&updates, true); };
  // The clock is passed in and returns now, in milliseconds, so the test sets the time instead of
  // waiting.
  paced_progress quick(100, open, [&] { return now; });
  now = 250;
  EXPECT_TRUE(quick.step(0, ""));  // not yet over 250 ms
  now = 251;
  EXPECT_TRUE(quick.step(1, ""));
  EXPECT_EQ(opened, 1);
  now = 351;
  EXPECT_TRUE(quick.step(2, ""));  // 100 ms since: not yet
  // Both limits must be exceeded, not just reached: 351 - 251 = 100 is too soon, 352 - 251 = 101
  // updates. Step 2 was passed over, so the recorded values are 1 and 3.
  now = 352;
  EXPECT_FALSE(quick.step(3, ""));  // updated, and cancelled there
  EXPECT_EQ(updates, (std::vector<int>{1, 3}));

  // Past the first quarter no dialog is opened at all.
  now = 0;
  // Step 2 of 8 is exactly a quarter and already too late, although 1000 ms is well over the 250
  // ms wait. The count of opened dialogs stays at the 1 from the run above.
  paced_progress late(8, open, [&] { return now; });
  now = 1000;
  EXPECT_TRUE(late.step(2, ""));
  EXPECT_FALSE(late.dialog_shown());
  EXPECT_EQ(opened, 1);
}

}  // namespace test_object_import
