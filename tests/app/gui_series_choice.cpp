// The series choice of a folder opened in the main window: the dialog lists
// the series that load, with the one a user came for (most slices, not a
// localizer) selected, although scouts sort before it. Where that series
// cannot load, the dialog says which and why, selects none and waits for
// the user's own choice; a batch run is refused as before.
#include <gtest/gtest.h>
#include <wx/choicdlg.h>
#include <wx/button.h>
#include <wx/listbox.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include <cstdlib>
#include <filesystem>

#include "app/app_ids.h"
#include "app/main_frame.h"
#include "common/log_capture.h"
#include "common/resource_access.h"
#include "common/wx_events.h"
#include "data/dynabuf.h"
#include "data/file_menu.h"
#include "gui_file_menu_support.h"
#include "registry/resource_table.h"

namespace gui_series_choice {

// Notes the line the series dialog shows selected once it is up, and takes it.
struct series_answer : wxTimer {
  series_answer() { Start(20); }
  void Notify() override {
    for (wxWindow* w : wxTopLevelWindows) {
      auto* d = wxDynamicCast(w, wxSingleChoiceDialog);
      if (!d || !d->IsModal()) continue;
      Stop();
      // The line the list shows highlighted.
      for (wxWindow* child : d->GetChildren())
        if (auto* list = wxDynamicCast(child, wxListBox)) selected = list->GetStringSelection();
      d->EndModal(wxID_OK);
      answered = true;
      return;
    }
  }
  wxString selected;
  bool answered = false;
};

void close_data() {
  rt().RES_IN_SCRIPT->write(true);
  wxCommandEvent close(wxEVT_MENU, ID_FILE_CLOSE);
  close.SetEventObject(main_frame);
  main_frame->ProcessWindowEvent(close);
  pump_events(2);
  rt().RES_IN_SCRIPT->write(false);
}

TEST(SeriesChoiceWindow, TheSeriesOfMostSlicesIsPreselectedBeforeTheScouts) {
  ASSERT_NE(main_frame, nullptr);
  const std::string dir = g_fm_root + "/data/series_choice";
  std::filesystem::create_directories(dir);
  const std::string make = "/usr/bin/python3 " NV_TEST_DATA "/make_series_decision_fixtures.py '" + dir + "' >/dev/null";
  ASSERT_EQ(std::system(make.c_str()), 0);
  {
    // The dialog shows only where a user may answer it.
    struct interactive {
      interactive() { wxUnsetEnv(L"NV_LOG_TO_STDERR"); }
      ~interactive() { wxSetEnv(L"NV_LOG_TO_STDERR", L"1"); }
    } dialogs;
    series_answer answer;
    // A scout and a three-plane localizer sort before the 5-slice series.
    ASSERT_TRUE(open_image_data(wxString::FromUTF8(dir + "/scout_beside")));
    ASSERT_TRUE(answer.answered) << "no series dialog";
    EXPECT_EQ(answer.selected, "DICOM series of 5 frames, size 8 x 8. In 'scout_beside', file 'CT0001'.");
    EXPECT_EQ(rt().RES_BUF_FRAMES->read(), 5);
  }
  close_data();
}

// Sees the series dialog with none preselected: its message, whether OK
// waits for a choice, then chooses line `line` and presses OK (or Cancel
// for -1).
struct open_choice_answer : wxTimer {
  explicit open_choice_answer(int chosen) : line(chosen) { Start(20); }
  void Notify() override {
    for (wxWindow* w : wxTopLevelWindows) {
      auto* d = wxDynamicCast(w, wxSingleChoiceDialog);
      if (!d || !d->IsModal()) continue;
      // The list is read once the focus is in the dialog, where a list that
      // takes the focus could select a line of its own (at most 5 s).
      wxWindow* focus = wxWindow::FindFocus();
      if ((!focus || wxGetTopLevelParent(focus) != d) && ++waited < 250) return;
      Stop();
      answered = true;
      // The message, line by line as the dialog shows it.
      wxListBox* list = nullptr;
      for (wxWindow* child : d->GetChildren()) {
        if (auto* l = wxDynamicCast(child, wxListBox)) list = l;
        if (auto* text = wxDynamicCast(child, wxStaticText)) message += text->GetLabel() + "\n";
      }
      auto* ok = wxDynamicCast(d->FindWindow(wxID_OK), wxButton);
      if (!list || !ok) {
        d->EndModal(wxID_CANCEL);
        return;
      }
      selected_at_start = list->GetSelection();
      d->UpdateWindowUI(wxUPDATE_UI_RECURSE);
      ok_at_start = ok->IsEnabled();
      if (line < 0) {
        d->EndModal(wxID_CANCEL);
        return;
      }
      list->SetSelection(line);
      d->UpdateWindowUI(wxUPDATE_UI_RECURSE);
      ok_once_chosen = ok->IsEnabled();
      wxCommandEvent press(wxEVT_BUTTON, wxID_OK);
      press.SetEventObject(ok);
      ok->GetEventHandler()->ProcessEvent(press);
      return;
    }
  }
  int line;
  int waited = 0;
  bool answered = false;
  wxString message;
  int selected_at_start = -2;
  bool ok_at_start = true, ok_once_chosen = false;
};

// The ids the fixture maker put in the first pixel of each frame loaded.
std::vector<int> ids_loaded() {
  std::vector<int> ids;
  for (int32_t i = 0; i < rt().RES_BUF_FRAMES->read(); ++i) {
    const frame_image_ref image = frame_store->imagecp(i);
    ids.push_back(image && image->raw ? image->raw[0] : -1);
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

TEST(SeriesChoiceWindow, WhereTheSeriesOfMostImagesCannotLoadTheUserChoosesAmongThoseThatLoad) {
  ASSERT_NE(main_frame, nullptr);
  const std::string dir = g_fm_root + "/data/series_refused";
  std::filesystem::create_directories(dir);
  const std::string make =
      "/usr/bin/python3 " NV_TEST_DATA "/make_folder_scope_fixtures.py '" + dir + "' >/dev/null";
  ASSERT_EQ(std::system(make.c_str()), 0);
  const wxString folder = wxString::FromUTF8(dir + "/refused");
  const wxString cut = folder + "/R0005: this file of the series cannot be read, so the series is not loaded";
  {
    struct interactive {
      interactive() { wxUnsetEnv(L"NV_LOG_TO_STDERR"); }
      ~interactive() { wxSetEnv(L"NV_LOG_TO_STDERR", L"1"); }
    } dialogs;
    {
      // Line 2, the 3-slice series H, chosen after OK waited for a choice.
      open_choice_answer answer(1);
      ASSERT_TRUE(open_image_data(folder));
      ASSERT_TRUE(answer.answered) << "no series dialog";
      // The slice's 8 x 8 16-bit samples are 128 bytes; the fixture cut 40.
      // The dialog wraps the message into lines of its own: the words are
      // compared, wherever the lines break.
      const auto words = [](wxString text) {
        text.Replace("\n", "");
        text.Replace(" ", "");
        return text;
      };
      EXPECT_EQ(words(answer.message), words("The series of most images cannot be loaded:\n" + cut +
                                             ": element (7FE0,0010) is longer (128 bytes) than the rest of the file "
                                             "(88 bytes); the file is truncated or damaged.\nWhich series do you want "
                                             "to load?\n"));
      EXPECT_TRUE(answer.message.StartsWith("The series of most images cannot be loaded:\n")) << answer.message;
      EXPECT_EQ(answer.selected_at_start, wxNOT_FOUND);
      EXPECT_FALSE(answer.ok_at_start);
      EXPECT_TRUE(answer.ok_once_chosen);
      EXPECT_EQ(ids_loaded(), (std::vector<int>{141, 142, 143}));
      close_data();
    }
    {
      // Cancel loads nothing and says why.
      open_choice_answer answer(-1);
      log_capture log;
      EXPECT_FALSE(open_image_data(folder));
      ASSERT_TRUE(answer.answered) << "no series dialog";
      EXPECT_EQ(rt().RES_BUF_FRAMES->read(), 0);
      EXPECT_TRUE(log.has(wxLOG_Warning, cut.utf8_string())) << (log.records().empty() ? "" : log.records()[0].text);
    }
  }
  // A batch run asks no one: the open is refused as before, naming the cut slice.
  log_capture log;
  EXPECT_FALSE(open_image_data(folder));
  EXPECT_EQ(rt().RES_BUF_FRAMES->read(), 0);
  EXPECT_TRUE(log.has(wxLOG_Warning, cut.utf8_string())) << (log.records().empty() ? "" : log.records()[0].text);
}

}  // namespace gui_series_choice
