// The series choice of a folder opened in the main window: the dialog lists
// the series that load, with the one a user came for (most slices, not a
// localizer) selected, although scouts sort before it.
#include <gtest/gtest.h>
#include <wx/choicdlg.h>
#include <wx/listbox.h>
#include <wx/timer.h>

#include <cstdlib>
#include <filesystem>

#include "app/app_ids.h"
#include "app/main_frame.h"
#include "common/resource_access.h"
#include "common/wx_events.h"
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
  rt().RES_IN_SCRIPT->write(true);
  wxCommandEvent close(wxEVT_MENU, ID_FILE_CLOSE);
  close.SetEventObject(main_frame);
  main_frame->ProcessWindowEvent(close);
  pump_events(2);
  rt().RES_IN_SCRIPT->write(false);
}

}  // namespace gui_series_choice
