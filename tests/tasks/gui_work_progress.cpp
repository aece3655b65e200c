// The progress dialog of long work, seen on the X server while the
// work runs: the views wait for the work to end, and the dialog's message
// and bar are on the screen, not the views' pixels beneath it.
#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/evtloop.h>
#include <wx/gauge.h>
#include <wx/glcanvas.h>
#include <wx/stattext.h>

#include "app/app_data_ui.h"
#include "app/main_frame.h"
#include "common/wx_events.h"
#include "data/script_stop.h"
#include "medical/dicom_utility.h"
#include "registry/resource_table.h"
#include "surfaces/surface_interp.h"
#include "tasks/draw_page.h"
#include "tasks/thickness_progress.h"
#include "tasks_gui_support.h"
#include "update_on_screen.h"
#include "views/gl_view_support.h"
#include "views/review_canvas.h"
#include "views/screen_capture.h"
#include "views/work_progress_dialog.h"

namespace gui_work_progress {

struct shown_step {
  wxSize first_painted, size;  // the dialog's size at its first paint and now
  int review_paints = 0, outline_paints = 0;
  double background_share = 0.0;  // of the band from the message to the bar
  bool bar_drawn = false;
};

int outline_paints() { return main_frame->outline_view->scene().paints; }

bool near(const uint8_t* p, const wxColour& c) {
  return std::abs(p[0] - c.Red()) <= 6 && std::abs(p[1] - c.Green()) <= 6 && std::abs(p[2] - c.Blue()) <= 6;
}

// The dialog's band from the top of its message to the bottom of its bar
// as the screen shows it.
void read_band(work_progress_dialog& dialog, shown_step& seen) {
  wxStaticText* message = nullptr;
  wxGauge* bar = nullptr;
  for (wxWindow* w : dialog.GetChildren()) {
    if (!message) message = dynamic_cast<wxStaticText*>(w);
    if (!bar) bar = dynamic_cast<wxGauge*>(w);
  }
  if (!message || !bar) return;
  sync_with_display_server();
  const wxRect client = dialog.GetClientRect();
  const wxPoint origin = dialog.ClientToScreen(client.GetTopLeft());
  const int top = message->GetPosition().y, bottom = bar->GetPosition().y + bar->GetSize().y;
  const std::vector<uint8_t> band = screenshot(origin + wxPoint(0, top), client.width, bottom - top);
  if (band.empty()) return;
  const wxColour face = dialog.GetBackgroundColour();
  size_t same = 0;
  for (size_t i = 0; i < band.size(); i += 3) same += near(&band[i], face);
  seen.background_share = double(same) / double(band.size() / 3);
  // The bar's row holds the bar's own colours beside the dialog's face.
  const int row = bar->GetPosition().y + bar->GetSize().y / 2 - top;
  size_t other = 0;
  for (int x = bar->GetPosition().x + 2; x < bar->GetPosition().x + bar->GetSize().x - 2; ++x)
    other += !near(&band[(size_t(row) * client.width + x) * 3], face);
  seen.bar_drawn = other > size_t(bar->GetSize().x / 2);
}

// At the first step: the screen as the user sees it then; then both views
// are asked to paint and the toolkit draws a frame (the dialog, asked too,
// has painted again).
shown_step look_at(work_progress_dialog& dialog) {
  shown_step seen;
  seen.first_painted = dialog.first_painted_size();
  seen.size = dialog.GetSize();
  read_band(dialog, seen);
  MainFrame* f = main_frame;
  f->review_view->Refresh();
  f->outline_view->Refresh();
  dialog.Refresh();
  const int painted = dialog.paints();
  wxEventLoopBase* loop = wxEventLoopBase::GetActive();
  for (int round = 0; loop && (dialog.paints() == painted || round < 10); ++round) {
    loop->YieldFor(wxEVT_CATEGORY_UI);
    wxMilliSleep(2);
  }
  seen.review_paints = f->review_view->paints();
  seen.outline_paints = outline_paints();
  return seen;
}

// Guards against views repainting in each of the dialog's steps (drawn where
// the dialog had not yet painted itself, and slow on software OpenGL).
TEST(WorkProgress, UpdateAllHoldsTheViewsAndShowsTheWholeDialog) {
  ASSERT_TRUE(open_task_recording());
  MainFrame* f = main_frame;
  ASSERT_TRUE(wait_until([&] { return f->review_view->paints() > 0 && outline_paints() > 0; }));
  pump_events(5);
  const int review_before = f->review_view->paints(), outline_before = outline_paints();

  std::vector<shown_step> steps;
  work_progress_dialog::step_observer() = [&](work_progress_dialog& dialog) {
    if (steps.empty()) steps.push_back(look_at(dialog));
  };
  wxCommandEvent update(wxEVT_BUTTON, f->hosted<draw_page>()->update_all->GetId());
  update.SetEventObject(f->hosted<draw_page>()->update_all);
  f->hosted<draw_page>()->update_all->GetEventHandler()->ProcessEvent(update);
  work_progress_dialog::step_observer() = nullptr;

  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps[0].review_paints, review_before);
  EXPECT_EQ(steps[0].outline_paints, outline_before);
  // First drawn at its final size, 400 pixels wide: resized after its
  // first paint it showed only its lower third until drawn again.
  EXPECT_EQ(steps[0].first_painted, steps[0].size);
  EXPECT_EQ(steps[0].size.x, 400);
  EXPECT_GT(steps[0].background_share, 0.6);
  EXPECT_TRUE(steps[0].bar_drawn);
  // One repaint of each view once the work has ended.
  EXPECT_TRUE(wait_until([&] { return f->review_view->paints() > review_before && outline_paints() > outline_before; }));
  for (int k = 0; k < NUM_USER_OBJECTS; ++k)
    if (surface_interp* s = resource_table->RES_SURFACE[k]->read()) {
      resource_table->RES_SURFACE[k]->write(nullptr);
      delete s;
    }
}

// A thickness mapping's progress is the work-progress dialog, painted whole
// at its final size before the mapping's first step goes on, with the views
// held (the toolkit's plain dialog opened as an empty frame).
TEST(WorkProgress, ThicknessMappingShowsTheWholeDialogAtItsFirstStep) {
  MainFrame* f = main_frame;
  std::vector<shown_step> steps;
  std::vector<wxString> titles;
  work_progress_dialog::step_observer() = [&](work_progress_dialog& dialog) {
    if (steps.empty()) {
      titles.push_back(dialog.GetTitle());
      steps.push_back(look_at(dialog));
    }
  };
  {
    thickness_progress_dialog progress(f);
    progress.open("Mapping thickness over Part 0", "Mapping vertex 0 of 100\n", 100);
    EXPECT_TRUE(gl_views_hold::active());
    EXPECT_TRUE(progress.update(1, "Mapping vertex 1 of 100\n"));
    progress.close();
  }
  work_progress_dialog::step_observer() = nullptr;
  EXPECT_FALSE(gl_views_hold::active());
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(titles[0], "Mapping thickness over Part 0");
  EXPECT_EQ(steps[0].first_painted, steps[0].size);
  EXPECT_GT(steps[0].background_share, 0.6);
  EXPECT_TRUE(steps[0].bar_drawn);
}

// A stop signal to a batch run stops every long task as its Cancel does:
// each progress reports a cancel, also one whose dialog is not up yet; with
// no signal each goes on.
TEST(WorkProgress, AStopSignalCancelsAsTheCancelButtonDoes) {
  MainFrame* f = main_frame;
  const struct {
    const char* name;
    std::function<bool()> goes_on;  // one step of the task's progress
  } tasks[] = {
      {"work progress update",
       [f] {
         work_progress_dialog d("Working", "step\n", 10, f, wxPD_CAN_ABORT | wxPD_APP_MODAL);
         return d.Update(1, "step");
       }},
      {"work progress pulse",
       [f] {
         work_progress_dialog d("Working", "step\n", 10, f, wxPD_CAN_ABORT | wxPD_APP_MODAL);
         return d.Pulse("step");
       }},
      {"thickness mapping",
       [f] {
         thickness_progress_dialog progress(f);
         progress.open("Mapping thickness over Part 0", "Mapping vertex 0 of 100\n", 100);
         const bool on = progress.update(1, "Mapping vertex 1 of 100\n");
         progress.close();
         return on;
       }},
      {"data progress",
       [] {
         wx_data_io_ui ui;
         std::unique_ptr<data_progress> progress = ui.start_progress(
             "Loading data", "frame 0\n", 10, data_io_ui::PROGRESS_MODAL | data_io_ui::PROGRESS_CANCEL);
         progress->update(1, "frame 1");
         return !progress->cancelled();
       }},
      {"script work before its dialog",
       [] {
         wx_data_io_ui ui;
         deferred_progress progress(ui, "Loading data", "frame 0\n", 10, data_io_ui::PROGRESS_CANCEL);
         progress.update(1, "frame 1");
         return !progress.cancelled() && !progress.shown();
       }},
  };
  struct forget_at_end {
    ~forget_at_end() { forget_script_interrupt(); }
  } forget;
  for (const auto& task : tasks) {
    SCOPED_TRACE(task.name);
    forget_script_interrupt();
    EXPECT_TRUE(task.goes_on());
    request_script_interrupt(SIGTERM);
    EXPECT_FALSE(task.goes_on());
  }
}

// Every other long task's progress is the same dialog, through the adapter
// it is shown with: the data input and output's (file loads and saves,
// exports, volume textures), windowing's, the DICOM directory search's and
// the masking's. Each is painted whole at its final size before its first
// step goes on, with the views held (each was the toolkit's plain dialog).
TEST(WorkProgress, EveryLongTaskShowsTheWholeDialogAtItsFirstStep) {
  MainFrame* f = main_frame;
  const struct {
    const char* title;
    bool pulse;
    std::function<void(const wxString&)> run;
  } tasks[] = {
      {"Loading data", false,
       [](const wxString& title) {
         wx_data_io_ui ui;
         std::unique_ptr<data_progress> progress =
             ui.start_progress(title, "Currently reading frame 0 of 10.\n", 10,
                               data_io_ui::PROGRESS_MODAL | data_io_ui::PROGRESS_TIMES | data_io_ui::PROGRESS_CANCEL);
         progress->update(1, "Currently reading frame 1 of 10.");
         EXPECT_FALSE(progress->cancelled());
       }},
      {"Windowing", false,
       [](const wxString& title) {
         wx_windowing_progress progress;
         progress.start(title, "Currently windowing frame 0 of 10.\n", 10);
         EXPECT_TRUE(progress.update(1, "Currently windowing frame 1 of 10."));
         progress.finish();
       }},
      {"Searching for DICOM files", true,
       [](const wxString& title) {
         dicom_load_ui* saved = dicom_utility::load_ui;
         install_dicom_load_ui();
         dicom_utility::load_ui->search_start(title, "Searching the directory\n");
         EXPECT_TRUE(dicom_utility::load_ui->search_pulse("Searching the directory"));
         dicom_utility::load_ui->search_end();
         dicom_utility::load_ui = saved;
       }},
      {"Mask data", false,
       [f](const wxString& title) {
         std::unique_ptr<mask_ui> ui = review_canvas::shown_mask_ui(f);
         ui->progress_start(title, "Currently masking frame 0 of 10.\n", 10);
         ui->progress_update(1, "Currently masking frame 1 of 10.");
         ui->progress_finish();
       }},
  };
  for (const auto& task : tasks) {
    SCOPED_TRACE(task.title);
    std::vector<shown_step> steps;
    std::vector<wxString> titles;
    std::vector<bool> held;
    work_progress_dialog::step_observer() = [&](work_progress_dialog& dialog) {
      if (!steps.empty()) return;
      titles.push_back(dialog.GetTitle());
      held.push_back(gl_views_hold::active());
      steps.push_back(look_at(dialog));
    };
    task.run(task.title);
    work_progress_dialog::step_observer() = nullptr;
    EXPECT_FALSE(gl_views_hold::active());
    EXPECT_EQ(steps.size(), 1u);
    if (steps.size() != 1) continue;
    EXPECT_EQ(titles[0], task.title);
    EXPECT_TRUE(held[0]);
    EXPECT_EQ(steps[0].first_painted, steps[0].size);
    EXPECT_GT(steps[0].background_share, 0.6);
    EXPECT_TRUE(task.pulse || steps[0].bar_drawn);
  }
}

#ifdef NV_TOOL_IMAGES
// The Draw page's Update on the sample recording, as the screen shows it.
// While the surface is built the dialog must be there whole: every text,
// the bar and Cancel drawn (it showed flat grey blocks where it lay over
// the views, with only the times and Cancel drawn). Once it has closed and
// the views have drawn again, none of its ink may stay on the screen (its
// lower half stayed up to 2 s after the views had drawn).
TEST(WorkProgress, TheUpdateDialogIsWholeOnTheScreenAndLeavesNothingBehind) {
  const std::string sample = segmented_sample();
  ASSERT_FALSE(sample.empty());
  close_task_data();
  MainFrame* f = main_frame;
  ASSERT_TRUE(f->try_read_halmondo_file(wxString::FromUTF8(sample)));
  ASSERT_FALSE(resource_table->RES_OBJECT->read()[0].frames.empty());
  resource_table->CURRENT_OBJECT->write(0);
  // The views as the program first shows them: an earlier test may have
  // left another visual page in front.
  f->visual_notebook->SetSelection(0);
  ASSERT_TRUE(wait_until([&] { return f->review_view->paints() > 0 && outline_paints() > 0; }));
  pump_events(5);
  const int review_before = f->review_view->paints(), outline_before = outline_paints();

  screen_area shown;
  wxColour face;
  std::vector<std::pair<wxString, wxRect>> parts;  // what the dialog holds, on the screen
  work_progress_dialog::step_observer() = [&](work_progress_dialog& dialog) {
    if (!shown.rgb.empty()) return;
    face = dialog.GetBackgroundColour();
    shown.rect = wxRect(dialog.ClientToScreen(wxPoint(0, 0)), dialog.GetClientSize());
    parts = dialog_parts(dialog, true);
    shown.capture();
  };
  update_current_object(f);
  work_progress_dialog::step_observer() = nullptr;
  ASSERT_NE(resource_table->RES_SURFACE[0]->read(), nullptr);
  ASSERT_FALSE(shown.rgb.empty());
  // The screen as the Update leaves it, before the views draw again.
  screen_area left{shown.rect, {}};
  left.capture();

  // At least seven parts: the message, the three times with their labels, the bar and Cancel.
  EXPECT_GE(parts.size(), 7u);
  for (const auto& part : parts) {
    SCOPED_TRACE(part.first);
    // A text's letters, the bar's fill and frame, the button's frame.
    EXPECT_GT(shown.ink(part.second, face), std::max(12, part.second.height)) << "drawn as a flat block";
  }

  // Where the dialog lay over the window's controls, they are drawn again
  // as it goes; over the views, once they have drawn again. Neither keeps
  // the dialog's ink.
  const std::vector<wxRect> views = shown_gl_views(f);
  ASSERT_FALSE(views.empty());
  auto over_view = [&](int x, int y) {
    for (const wxRect& v : views)
      if (v.Contains(shown.rect.x + x, shown.rect.y + y)) return true;
    return false;
  };
  // Pixels of the dialog's ink that a later capture still shows.
  struct kept_ink {
    size_t ink = 0, kept = 0;
    double share() const { return ink > 0 ? double(kept) / double(ink) : 1.0; }
  };
  auto still_shown = [&](const screen_area& later, bool views_too) {
    kept_ink k;
    for (int y = 0; y < shown.rect.height; ++y)
      for (int x = 0; x < shown.rect.width; ++x)
        if (shown.inked(x, y, face) && (views_too || !over_view(x, y))) {
          ++k.ink;
          const size_t at = (size_t(y) * shown.rect.width + x) * 3;
          k.kept += std::equal(&shown.rgb[at], &shown.rgb[at] + 3, &later.rgb[at]);
        }
    return k;
  };
  ASSERT_FALSE(left.rgb.empty());
  const kept_ink over_controls = still_shown(left, false);
  ASSERT_GT(over_controls.ink, 100u) << "the dialog lay over no control of the window";
  EXPECT_LT(over_controls.share(), 0.2) << over_controls.kept << " of " << over_controls.ink
                                        << " pixels of the dialog's ink over the controls stayed";
  ASSERT_TRUE(wait_until([&] { return f->review_view->paints() > review_before && outline_paints() > outline_before; }));
  screen_area after{shown.rect, {}};
  after.capture();
  ASSERT_FALSE(after.rgb.empty());
  const kept_ink all = still_shown(after, true);
  EXPECT_LT(all.share(), 0.2) << all.kept << " of " << all.ink << " pixels of the dialog's ink stayed";

  close_sample_with_surfaces();
}
#endif

}  // namespace gui_work_progress
