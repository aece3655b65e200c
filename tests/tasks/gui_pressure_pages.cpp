// The Pressure task page and the Pressure display page in the program's own
// main window, with a stand-in for the correction run's steps: the enabling
// table, a run that becomes pending and is accepted or rejected, the
// movement texts, the accept question, and the display page's state table.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/stattext.h>
#include <wx/tglbtn.h>

#include "app/app_test_main.h"
#include "app/main_frame.h"
#include "app/page_commands.h"
#include "common/log_capture.h"
#include "registry/hm_resource.h"
#include "registry/resource_table.h"
#include "segmentation/image_correlation.h"
#include "tasks/pressure_task_page.h"
#include "visual/track_pages.h"
#include "visual/visual_pages.h"
#include "common/resource_access.h"

namespace gui_pressure_pages {

// Sends button and toggle events straight to the main window's event handler, then checks the
// labels, enabled states and resources that result on both pages. The fixture hands the task page
// a scripted set of steps, which a test steers through flags and movement values and reads back
// through counters. Pages and resources are shared with other tests, so the fixture saves the
// switch, frame count and recorded-position flag, and drops any held correction at both ends. Both
// corrected flags are set to false rather than saved.
pressure_task_page& page() { return *main_frame->hosted<pressure_task_page>(); }
pressure_page& display() { return *main_frame->visuals->pressure(); }

// The three flags are the answers that finish, apply and ask_ok_cancel return, and all succeed by
// default. A test changes them between clicks to choose which step fails.
struct stand_in_steps final : correction_steps {
  bool finishes = true, applies = true, ok = true;
  double p = 0.0, q = 0.0;
  std::vector<int32_t> frames;
  int asked = 0, applied = 0;
  wxString question;
  std::unique_ptr<image_correlation> start(bool pressure) override {
    // Each run starts an empty list, so frames describes the latest run only.
    frames.clear();
    return std::make_unique<image_correlation>(false, pressure);
  }
  bool correct_frame(image_correlation&, int32_t k) override { return frames.push_back(k), true; }
  bool finish(image_correlation&, double& pp, double& qq) override { return pp = p, qq = q, finishes; }
  // Counts attempts, not successes: applied rises even when applies is false.
  bool apply(image_correlation&) override { return ++applied, applies; }
  bool ask_ok_cancel(const wxString&, const wxString& text) override { return question = text, ++asked, ok; }
};

// ProcessEvent runs the handlers before it returns, so results can be checked on the next line.
// The button itself is bypassed, so a disabled one would not stop the event; tests check IsEnabled
// separately.
void click(int id) {
  wxCommandEvent event(wxEVT_BUTTON, id);
  main_frame->GetEventHandler()->ProcessEvent(event);
}

void set_apply(bool on) {
  // SetValue sends no event of its own, so the toggle event is built by hand and carries the new
  // state in its int.
  display().apply->SetValue(on);
  wxCommandEvent event(wxEVT_TOGGLEBUTTON, 7222);
  event.SetInt(on);
  main_frame->GetEventHandler()->ProcessEvent(event);
}

// Raises a corrected-data flag so that the page re-applies its enabling rules.
void set_corrected(bool pos, bool pressure) {
  // The first flag is written silently so that the page reacts once, to the second write, with
  // both values in place.
  rt().RES_CORRECTED_POS->write_no_changeprocs(pos);
  rt().RES_CORRECTED_PRESSURE->write(pressure);
}

class PressurePages : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(main_frame, nullptr);
    ASSERT_NE(main_frame->hosted<pressure_task_page>(), nullptr);
    switch_was = rt().RES_PRESSURE_TASK->read();
    frames_were = rt().RES_BUF_FRAMES->read();
    pos_rec_was = rt().RES_POS_REC->read();
    rt().RES_PRESSURE_TASK->write_no_changeprocs(true);
    auto s = std::make_unique<stand_in_steps>();
    // The raw pointer is taken before the move, which leaves s empty; the page owns the steps from
    // then on.
    steps = s.get();
    page().set_steps(std::move(s));
    drop_correction();
    // Three frames with recorded positions and nothing corrected is the state in which both
    // correction buttons are enabled.
    rt().RES_BUF_FRAMES->write_no_changeprocs(3);
    rt().RES_POS_REC->write_no_changeprocs(true);
    set_corrected(false, false);
    // Comes after the writes above so that a test starts with no unsaved changes, which decides
    // whether accepting asks a question.
    base_res_t::clear_changed(3);
  }
  void TearDown() override {
    drop_correction();
    // Another test's recording may still be open: its frame count comes back.
    rt().RES_BUF_FRAMES->write_no_changeprocs(frames_were);
    rt().RES_POS_REC->write_no_changeprocs(pos_rec_was);
    set_corrected(false, false);
    base_res_t::clear_changed(3);
    rt().RES_PRESSURE_TASK->write_no_changeprocs(switch_was);
  }
  bool switch_was = false, pos_rec_was = false;
  long frames_were = 0;
  stand_in_steps* steps = nullptr;
};

TEST_F(PressurePages, EnablingTable) {
  struct row {
    long frames;
    bool pos_rec, corrected_pos, corrected_pressure, positions, pressure;
  };
  // Both buttons need frames and recorded positions. A position correction blocks only another
  // position run, while a pressure correction blocks both.
  for (const row& r : {row{0, true, false, false, false, false}, row{3, false, false, false, false, false},
                       row{3, true, false, false, true, true}, row{3, true, true, false, false, true},
                       row{3, true, false, true, true, false}}) {
    rt().RES_BUF_FRAMES->write_no_changeprocs(r.frames);
    rt().RES_POS_REC->write_no_changeprocs(r.pos_rec);
    // Writing the opposite values first makes the next call a real change of both flags, even when
    // a row repeats the flags of the row before.
    set_corrected(!r.corrected_pos, !r.corrected_pressure);
    set_corrected(r.corrected_pos, r.corrected_pressure);
    EXPECT_EQ(page().correct_positions->IsEnabled(), r.positions) << r.frames << r.pos_rec << r.corrected_pos;
    EXPECT_EQ(page().correct_pressure->IsEnabled(), r.pressure) << r.frames << r.pos_rec << r.corrected_pressure;
    EXPECT_FALSE(page().accept->IsEnabled());
  }
}

TEST_F(PressurePages, PositionRunIsPendingThenRejected) {
  // Movements are shown in millimetres at ten times the value given here, so 0.123 reads 1.23 mm.
  steps->p = 0.123;
  click(7408);
  EXPECT_EQ(steps->frames, (std::vector<int32_t>{0, 1, 2}));
  ASSERT_NE(rt().RES_CORRELATION->read(), nullptr);
  EXPECT_FALSE(rt().RES_CORRELATION->read()->correct_pressure);
  EXPECT_EQ(page().position_text->GetLabel(), "1.23 mm due to position correction");
  EXPECT_EQ(page().pressure_text->GetLabel(), " ");
  EXPECT_TRUE(page().accept->IsEnabled());
  EXPECT_TRUE(page().reject->IsEnabled());
  EXPECT_FALSE(page().correct_positions->IsEnabled());
  EXPECT_FALSE(page().correct_pressure->IsEnabled());
  EXPECT_EQ(display().state->GetLabel(), "Position correction available");
  EXPECT_TRUE(display().apply->IsEnabled());

  click(7411);
  EXPECT_EQ(rt().RES_CORRELATION->read(), nullptr);
  EXPECT_EQ(page().position_text->GetLabel(), " ");
  EXPECT_FALSE(page().accept->IsEnabled());
  EXPECT_TRUE(page().correct_positions->IsEnabled());
  EXPECT_EQ(display().state->GetLabel(), "No valid correction");
  EXPECT_FALSE(display().apply->IsEnabled());
}

TEST_F(PressurePages, PressureRunTextsAndTheDisplayToggle) {
  steps->p = 0.05;
  steps->q = 0.2;
  click(7409);
  ASSERT_NE(rt().RES_CORRELATION->read(), nullptr);
  EXPECT_TRUE(rt().RES_CORRELATION->read()->correct_pressure);
  // In a pressure run the first text shows q (0.2 gives 2.00 mm) and the second shows p (0.05
  // gives 0.50 mm), whereas a position run puts p in the first.
  EXPECT_EQ(page().position_text->GetLabel(), "2.00 mm due to pressure correction");
  EXPECT_EQ(page().pressure_text->GetLabel(), "0.50 mm due to position correction");
  EXPECT_EQ(display().state->GetLabel(), "Pressure correction available");
  set_apply(true);
  EXPECT_EQ(display().state->GetLabel(), "Pressure correction available and applied");
  EXPECT_EQ(display().apply->GetLabel(), " Remove correction ");
  set_apply(false);
  EXPECT_EQ(display().apply->GetLabel(), " Apply correction ");

  // A new correction while the toggle is on switches it off again.
  set_apply(true);
  click(7411);
  click(7408);
  EXPECT_FALSE(display().apply->GetValue());
  EXPECT_EQ(display().apply->GetLabel(), " Apply correction ");
  EXPECT_EQ(display().state->GetLabel(), "Position correction available");
}

TEST_F(PressurePages, AFailedFinishHoldsNothingAndAMaskChangeDiscardsTheRun) {
  steps->finishes = false;
  click(7408);
  EXPECT_EQ(rt().RES_CORRELATION->read(), nullptr);
  EXPECT_EQ(page().position_text->GetLabel(), " ");
  EXPECT_TRUE(page().correct_positions->IsEnabled());

  steps->finishes = true;
  click(7408);
  ASSERT_NE(rt().RES_CORRELATION->read(), nullptr);
  // Any new value will do to discard the run; the last line of the test puts the old one back.
  rt().RES_MASKED_DATA->write(rt().RES_MASKED_DATA->read() + 1);
  EXPECT_EQ(rt().RES_CORRELATION->read(), nullptr);
  EXPECT_FALSE(page().accept->IsEnabled());
  rt().RES_MASKED_DATA->write(rt().RES_MASKED_DATA->read() - 1);
}

TEST_F(PressurePages, AcceptAsksOnlyWithUnsavedChanges) {
  click(7408);
  click(7410);
  EXPECT_EQ(steps->asked, 0);
  EXPECT_EQ(steps->applied, 1);
  EXPECT_EQ(rt().RES_CORRELATION->read(), nullptr);

  // Unsaved data: Cancel keeps the run pending.
  click(7408);
  rt().CONT->write();
  wxString changed;
  // Confirms that the write above counts as unsaved data; otherwise the missing question would be
  // blamed on the page.
  ASSERT_TRUE(base_res_t::describe_changed_groups(3, changed));
  steps->ok = false;
  click(7410);
  EXPECT_EQ(steps->asked, 1);
  EXPECT_TRUE(steps->question.StartsWith("The current file has not been completely saved. Accepting\n"));
  EXPECT_TRUE(steps->question.EndsWith("\nSelect OK to continue with the correction"));
  // Still 1 from the first accept: Cancel returns before apply is tried.
  EXPECT_EQ(steps->applied, 1);
  EXPECT_NE(rt().RES_CORRELATION->read(), nullptr);

  // A run that cannot be applied stays pending and says so.
  steps->ok = true;
  steps->applies = false;
  // Created just before the click so that it catches the error this accept logs. The run left
  // pending here is dropped in TearDown.
  log_capture log;
  click(7410);
  EXPECT_NE(rt().RES_CORRELATION->read(), nullptr);
  EXPECT_TRUE(log.has(wxLOG_Error, "could not be applied"));
}

}  // namespace gui_pressure_pages
