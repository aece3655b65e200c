// The Fit shape model page in the program's own main window: the
// registration type follows the loaded model's modes, and a registration
// runs the page's iterations with the nonrigid radius its flexibility gives.
#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/radiobox.h>
#include <wx/slider.h>
#include <wx/stattext.h>

#include "app/app_test_main.h"
#include "app/main_frame.h"
#include "app/page_commands.h"
#include "data/data_io_ui.h"
#include "models/fit_model.h"
#include "registry/resource_table.h"
#include "tasks/fit_model_page.h"
#include "tasks/task_ids.h"
#include "data/file_menu_ui.h"
#include "data/objects.h"
#include "tasks/draw_page.h"
#include "tasks_gui_support.h"
#include "common/resource_access.h"

namespace gui_fit_model_page {

// The hosted page is dereferenced without a check here, so tests rely on SetUp having asserted
// that it exists.
fit_model_page& page() { return *with_controls(main_frame->hosted<fit_model_page>()); }
fit_model& model() { return *rt().RES_FIT_MODEL->read(); }

// ProcessEvent runs the bound handlers before it returns, so a test can check the results on the
// next line without pumping events. The page gets the same event type and id as from a real click,
// with no pointer involved.
void press(wxWindow* control) {
  wxCommandEvent event(wxEVT_BUTTON, control->GetId());
  event.SetEventObject(control);
  control->GetEventHandler()->ProcessEvent(event);
}

// Progress dialogs recorded instead of shown.
struct recorded_ui final : data_io_ui {
  // Both lists grow over the whole life of the recorder; a test that counts the messages of one
  // run has to clear them first.
  std::vector<wxString> captions, messages;
  struct progress final : data_progress {
    // Points into the recorder, so the texts outlast the progress object, and the recorder has to
    // outlive every progress it hands out.
    std::vector<wxString>* messages;
    explicit progress(std::vector<wxString>* m) : messages(m) {}
    void update(int, const wxString& message) override { messages->push_back(message); }
    void pulse() override {}
  };
  std::unique_ptr<data_progress> start_progress(const wxString& caption, const wxString&, int,
                                                unsigned) override {
    captions.push_back(caption);
    return std::make_unique<progress>(&messages);
  }
  // Answers yes at once, so that no question can hold up a test that has nobody to click.
  bool ask_yes_no(const wxString&, const wxString&) override { return true; }
};

class FitModelPage : public ::testing::Test {
 protected:
  // The model is shared through the registry, so its hint is saved before a test changes it. A
  // failed assertion here skips the test body, but TearDown still runs.
  void SetUp() override {
    ASSERT_NE(main_frame, nullptr);
    ASSERT_NE(main_frame->hosted<fit_model_page>(), nullptr);
    saved_hint_ = model().lad_radius_hint;
  }
  // Empties the modes and the data points, then writes the resource last, so that the page follows
  // the model as it is left, without modes.
  void TearDown() override {
    model().mode_count = 0;
    model().data.point_count = 0;
    model().data.loaded_points.clear();
    model().lad_radius_hint = saved_hint_;
    rt().RES_NEW_SHAPE_MODEL->write();
  }
  // The initial value is what TearDown writes back if SetUp stops before saving the real hint.
  double saved_hint_ = 1.0;
};

TEST_F(FitModelPage, RegistrationTypeFollowsTheModelsModes) {
  struct row {
    int modes;
    int selection;
    bool enabled;
    const char* label;
    int maximum;
  };
  // The row without modes comes second, so the page has to go back from 12 modes to the fixed
  // range of 10, with the type locked on entry 1.
  for (const row& r : {row{12, 0, true, "Number of SSM modes:", 12}, row{0, 1, false, "Nonrigid flexibility:", 10}}) {
    // 3 lies inside both ranges, so a final 0 shows that the page reset the slider and not that a
    // new maximum cut the value down.
    page().flexibility->SetValue(3);
    model().mode_count = r.modes;
    rt().RES_NEW_SHAPE_MODEL->write();
    EXPECT_EQ(page().registration_type->GetSelection(), r.selection) << r.modes;
    EXPECT_EQ(page().registration_type->IsEnabled(), r.enabled) << r.modes;
    EXPECT_EQ(page().flexibility_label->GetLabel(), r.label) << r.modes;
    EXPECT_EQ(page().flexibility->GetMin(), 0);
    EXPECT_EQ(page().flexibility->GetMax(), r.maximum) << r.modes;
    EXPECT_EQ(page().flexibility->GetValue(), 0);
  }
}

TEST_F(FitModelPage, RegistrationRunsTheIterationsWithTheNonrigidRadius) {
  recorded_ui ui;
  data_ui_scope scope(ui);
  rt().RES_NEW_SHAPE_MODEL->write();  // no modes: LAD
  model().lad_radius_hint = 2.0;

  // Without data points nothing runs.
  press(page().start);
  // No caption means that no progress was even started, not just that no iteration ran.
  EXPECT_TRUE(ui.captions.empty());

  model().data.loaded_points.push_back({0, 0, 0});
  model().data.point_count = 1;
  struct row {
    int flexibility;
    double radius;  // 5 / f x the hint, 0 below 1
  };
  // With the hint of 2, flexibility 5 gives 5 / 5 x 2 = 2 and flexibility 2 gives 5 / 2 x 2 = 5,
  // so a stiffer setting has the larger radius. Flexibility 0 gives 0 in place of a division by
  // zero.
  for (const row& r : {row{0, 0.0}, row{5, 2.0}, row{2, 5.0}}) {
    ui.messages.clear();
    page().iterations->SetValue(10);
    page().flexibility->SetValue(r.flexibility);
    press(page().start);
    // Fatal on a mismatch, because front() and back() below need a list that is not empty. The
    // iterations are numbered from 0, so ten of them end at 9.
    ASSERT_EQ(ui.messages.size(), 10u) << r.flexibility;
    EXPECT_EQ(ui.messages.front(), "Iteration 0 of 10");
    EXPECT_EQ(ui.messages.back(), "Iteration 9 of 10");
    EXPECT_DOUBLE_EQ(model().lad_radius, r.radius) << r.flexibility;
    EXPECT_EQ(model().flexibility, r.flexibility);
  }
  EXPECT_EQ(ui.captions.back(), "Shape model registration");
}

TEST_F(FitModelPage, FitToLandmarksResetsTheFlexibility) {
  // Starts away from 0, so that the reset can be seen.
  page().flexibility->SetValue(4);
  press(page().fit_landmarks);
  EXPECT_EQ(page().flexibility->GetValue(), 0);
}

// --- the Draw page's deletion commands, routed by the command table

// The deletion dialog answered with a chosen entry; what it offered kept.
struct deletion_answers final : file_menu_ui {
  // Index of the entry to choose; it is handed back even when accept is false, as if the user had
  // picked an entry and then cancelled.
  int answer = 0;
  bool accept = true;
  wxString message;
  std::vector<wxString> offered;
  bool choose_file(const file_dialog_request&, file_dialog_result&) override { return false; }
  bool choose_folder(const wxString&, const wxString&, wxString&) override { return false; }
  bool ask_ok_cancel(const wxString&, const wxString&) override { return true; }
  bool ask_text(const wxString&, const wxString&, const wxString&, wxString&) override { return false; }
  void show_message(const wxString&, const wxString&) override {}
  // The question and its entries are stored before the answer is given, so a refused dialog can be
  // checked as well.
  bool choose_one(const wxString&, const wxString& m, const std::vector<wxString>& choices, int& index) override {
    message = m;
    offered = choices;
    index = answer;
    return accept;
  }
};

TEST(DeletionCommands, CurrentObjectAndAllObjectsThroughTheDialog) {
  // On no data, so that the shared recording's objects stay whole for the other tests.
  close_task_data();
  resource_table_t& t = rt();
  deletion_answers answers;
  file_menu_ui_scope scope(answers);
  contour_object* o = t.RES_OBJECT->read();
  contour_t c;
  c.closed = true;
  c.vertices = {{1, 1}, {4, 1}, {4, 4}};
  o[0].add_contour(0, c);
  t.CURRENT_OBJECT->write(0);
  t.CONT->write();

  // The refusal is tested first because it must leave the contour in place, and the accepted
  // deletion below needs that contour to remove.
  answers.accept = false;
  press(main_frame->hosted<draw_page>()->delete_all);
  EXPECT_EQ(answers.message, "What do you want to do with all objects?");
  EXPECT_FALSE(o[0].frames.empty());
  answers.accept = true;
  press(main_frame->hosted<draw_page>()->delete_current);
  EXPECT_EQ(answers.message, wxString::Format("What do you want to do with %s?", o[0].name));
  // Entry 0 is the one the answer picks, so this ties the emptied object to the wording the user
  // would have chosen.
  EXPECT_EQ(answers.offered.at(0), wxString::Format("Delete all contours in %s", o[0].name));
  EXPECT_TRUE(o[0].frames.empty());
}

}  // namespace gui_fit_model_page
