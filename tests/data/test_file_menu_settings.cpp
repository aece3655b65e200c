// Settings files: saving chosen groups, applying them to loaded data without
// hiding unsaved edits, withdrawing a failed file, and the reset.
#include "data/config_file.h"
#include "data/file_menu_settings.h"
#include "data/objects.h"
#include "data/reslice_info.h"
#include "file_menu_test_support.h"

namespace {

class settings_files : public file_menu_test {
 protected:
  // A negative box leaves every group unticked, which stands for a user who saves nothing.
  std::vector<bool> only(int box) {
    std::vector<bool> checks(SETTINGS_GROUP_BOXES, false);
    if (box >= 0) checks[box] = true;
    return checks;
  }
  // Loaded frames with an unsaved contour edit.
  void load_and_edit() {
    write_recording("a", 3, 3, 2);
    ASSERT_TRUE(read_hm("a.hm"));
    // The contour is added to the object directly, and it is the write() after it that raises the
    // change flag the tests look for.
    object(2).add_contour(1, contour_t());
    t().CONT->write();
    ASSERT_TRUE(t().CONT->changed());
  }
  // The returned flag is dropped because the text is enough: it stays empty when no group has
  // unsaved changes.
  wxString changed_groups() {
    wxString groups;
    base_res_t::describe_changed_groups(3, groups);
    return groups;
  }
};

TEST_F(settings_files, ChosenGroupsAreSavedAndComeBackAloneWhenLoaded) {
  // One value is set in each of three groups, so the saved file shows whether the ticked boxes
  // really select what is written.
  t().RES_CMAP_GREY_HI->write(40);      // object parameters
  t().RES_CORNER_ZOOM->write(2.5);      // general display settings
  t().RES_VOLUME_GRADIENT->write(20);   // volume display settings
  files_.choose(path("s"), 0, only(5));  // "Include object parameters"
  ASSERT_TRUE(settings_save_as());

  const file_dialog_request& r = files_.file_requests.back();
  EXPECT_EQ(r.message, "Save settings as");
  EXPECT_EQ(r.wildcard, "Config file|*.ini");
  EXPECT_TRUE(r.save);
  ASSERT_EQ(r.checks.size(), 6u);
  EXPECT_EQ(r.checks[0].first, "Include volume display settings");
  EXPECT_EQ(r.checks[5].first, "Include object parameters");
  for (const auto& c : r.checks) EXPECT_TRUE(c.second);  // the default mask holds every group
  // The ticked boxes are stored in the mask, and the next dialog is filled from it. Box 5 alone
  // gives 8 and no box gives 0.
  EXPECT_EQ(t().RES_SETTINGS_MASK->read(), 8);

  const std::string text = read_file("s.ini");
  EXPECT_NE(text.find("RES_CMAP_GREY_HI 40\n"), std::string::npos);
  EXPECT_EQ(text.find("RES_CORNER_ZOOM"), std::string::npos);
  EXPECT_EQ(text.find("RES_VOLUME_GRADIENT"), std::string::npos);
  EXPECT_EQ(text.find("RES_XSCALE"), std::string::npos);  // no settings resource

  // Both values are changed after saving. The grey value returns to 40 because the file holds it,
  // while the zoom keeps 3.0 because its group was left out.
  t().RES_CMAP_GREY_HI->write(7);
  t().RES_CORNER_ZOOM->write(3.0);
  files_.choose(path("s.ini"));
  ASSERT_TRUE(settings_open());
  EXPECT_EQ(files_.file_requests.back().message, "Open settings file");
  EXPECT_FALSE(files_.file_requests.back().save);
  EXPECT_EQ(t().RES_CMAP_GREY_HI->read(), 40);
  EXPECT_DOUBLE_EQ(t().RES_CORNER_ZOOM->read(), 3.0);
  EXPECT_EQ(t().RES_VOLUME_GRADIENT->read(), 20);

  // The next save dialog shows the choice made.
  files_.choose(path("none"), 0, only(-1));
  // Saving with no group ticked still succeeds and leaves an empty file. The dialog was filled
  // before this choice was stored, so it shows box 5 ticked.
  ASSERT_TRUE(settings_save_as());
  const auto& checks = files_.file_requests[files_.file_requests.size() - 1].checks;
  for (int k = 0; k < 6; ++k) EXPECT_EQ(checks[k].second, k == 5) << k;
  EXPECT_EQ(t().RES_SETTINGS_MASK->read(), 0);
  EXPECT_EQ(read_file("none.ini"), "");
}

TEST_F(settings_files, NamesWithoutADotGetIniOnOpeningToo) {
  // Both t and t.ini exist, so the 12 read below proves that the extension was added even though
  // the bare name could have been opened.
  write_file("t", "not a settings file");
  write_file("t.ini", "RES_CMAP_GREY_HI 12\nRES_BUF_FRAMES 99\n");
  files_.choose(path("t"));
  ASSERT_TRUE(settings_open());
  EXPECT_EQ(t().RES_CMAP_GREY_HI->read(), 12);
  EXPECT_EQ(t().RES_BUF_FRAMES->read(), 0);  // a data-header line is skipped

  files_.choose(path("absent"));  // a path that does not exist opens nothing
  EXPECT_FALSE(settings_open());
  EXPECT_FALSE(read_settings_file(path("absent.ini")));
  EXPECT_TRUE(log_.has(wxLOG_Error, "Error opening settings file for reading in.\n"));

  // The folder does not exist, so the file cannot be opened for writing and the save reports
  // failure.
  files_.choose(path("no/folder/s.ini"), 0, only(5));
  EXPECT_FALSE(settings_save_as());
  EXPECT_TRUE(log_.has(wxLOG_Error, "Error opening settings config file for writing.\n"));
  EXPECT_EQ(t().RES_SETTINGS_MASK->read(), 8);  // the choice is kept all the same
}

// A settings file from a version with more fonts or filters loads whole.
TEST_F(settings_files, IndexSettingsOutsideTheRangeAreSkippedAndTheRestLoads) {
  write_file("s.ini", "RES_DICOM_FILTER 99\nRES_CMAP_GREY_HI 40\nRES_TRANSLUCENT_LAYERS 30\n");
  ASSERT_TRUE(read_settings_file(path("s.ini")));
  EXPECT_EQ(t().RES_CMAP_GREY_HI->read(), 40);
  EXPECT_EQ(t().RES_DICOM_FILTER->read(), 0);
  // An index out of range is skipped, not clamped: 30 leaves the value at 6 instead of moving it
  // to the upper limit of 20. The file still counts as read.
  EXPECT_EQ(t().RES_TRANSLUCENT_LAYERS->read(), 6);
  EXPECT_TRUE(log_.has(wxLOG_Warning, "RES_DICOM_FILTER 99 is not one of 0 to 40"));
  EXPECT_TRUE(log_.has(wxLOG_Warning, "RES_TRANSLUCENT_LAYERS 30 is not one of 0 to 20"));
}

// Settings applied to loaded frames are no change of the data set, but the
// edits made before must still draw the unsaved-changes question.
TEST_F(settings_files, SettingsOnLoadedFramesHideNoEarlierEdits) {
  load_and_edit();
  // With frames loaded, a settings file changes the current value but not the user's own, so the
  // value noted here must still hold afterwards. Without frames the user value follows the file.
  const int32_t user_grey = t().RES_CMAP_GREY_HI->user_value();
  write_file("s.ini", "RES_CMAP_GREY_HI 40\nVOLUME 2 50 1 2 3 4\n");
  ASSERT_TRUE(read_settings_file(path("s.ini")));
  EXPECT_EQ(t().RES_CMAP_GREY_HI->read(), 40);
  EXPECT_EQ(t().RES_VOLUME->read()[2].data_value, 50);
  // The loading state has to end when the read returns, after a success as well as after a
  // failure.
  EXPECT_FALSE(base_res_t::file_loading());
  EXPECT_FALSE(t().RES_CMAP_GREY_HI->changed());
  EXPECT_FALSE(t().VOLUME->changed());
  EXPECT_EQ(t().RES_CMAP_GREY_HI->user_value(), user_grey);
  EXPECT_EQ(changed_groups(), " - Object data\n");

  // No confirmation is queued, so the question is answered with no and the close is refused. The
  // contour edit is what triggers the question, not the settings just applied.
  int32_t counter = 1;
  EXPECT_FALSE(file_close(counter));
  ASSERT_EQ(files_.asked.size(), 1u);
  EXPECT_NE(files_.asked[0].Find("Object data"), wxNOT_FOUND);

  // The reset asks through the ui_ queue, not through the one used for unsaved changes. It too
  // must leave the earlier edit marked as changed.
  ui_.answers = {true};
  ASSERT_TRUE(settings_reset());
  EXPECT_EQ(t().RES_CMAP_GREY_HI->read(), 0);
  EXPECT_EQ(changed_groups(), " - Object data\n");
}

// A settings file in the form of the configuration file norvelith.ini
// (NAME=value) applies as one in the form Save settings as writes; the
// lines that cannot apply are each named with the reason, and the rest
// applies. Both used to be skipped without a word.
TEST_F(settings_files, TheConfigurationFormAppliesAndEveryLineLeftOutIsNamed) {
  // The rows cover a space, an equals sign with and without blanks, a tab, and a trailing carriage
  // return. Each value differs from the one before, so a line that failed to apply would leave the
  // previous value and be noticed.
  const struct {
    const char* line;
    double line_cm;
  } good[] = {{"RES_THICKNESS_LINE 2.5", 2.5},     {"RES_THICKNESS_LINE=2.25", 2.25},
              {"RES_THICKNESS_LINE = 2.75", 2.75}, {"  RES_THICKNESS_LINE\t=\t3  ", 3.0},
              {"RES_THICKNESS_LINE\t1.5", 1.5},    {"RES_THICKNESS_LINE=1.25\r", 1.25}};
  for (const auto& g : good) {
    SCOPED_TRACE(g.line);
    // The comment lines with # and ; and the blank line must be passed over without a warning,
    // since the count of warnings has to stay at 0.
    write_file("good.ini", std::string("# a comment\n\n; another\n") + g.line + "\n");
    ASSERT_TRUE(read_settings_file(path("good.ini")));
    EXPECT_DOUBLE_EQ(t().RES_THICKNESS_LINE->read(), g.line_cm);
    EXPECT_EQ(log_.count(wxLOG_Warning), 0);
  }

  // What the program writes into norvelith.ini, through its own writer.
  std::unique_ptr<wxFileConfig> config = load_config_file(path("absent.ini"));
  // The configuration was loaded from a path that does not exist, so the file saved below holds
  // only these four entries.
  config->Write(L"RES_THICKNESS_TYPE", 4L);
  config->Write(L"RES_THICKNESS_LINE", 1.75);
  config->Write(L"RES_SEGMENT_VALLEYS", false);
  config->Write(L"RES_EXPERT_MODE", true);
  ASSERT_TRUE(save_config_file(*config, path("norvelith.ini")));
  // The three appended lines are a misspelt name, a value of data files and a group header.
  // Together with RES_EXPERT_MODE, which only the configuration file may set, they make the four
  // lines reported in a single warning.
  write_file("norvelith.ini", read_file("norvelith.ini") + "RES_THICKNES_WIDTH=3\nRES_BUF_FRAMES 99\n[Group]\n");
  ASSERT_TRUE(read_settings_file(path("norvelith.ini")));
  EXPECT_EQ(t().RES_THICKNESS_TYPE->read(), 4);
  EXPECT_DOUBLE_EQ(t().RES_THICKNESS_LINE->read(), 1.75);
  EXPECT_FALSE(t().RES_SEGMENT_VALLEYS->read());
  EXPECT_FALSE(t().RES_EXPERT_MODE->read());
  EXPECT_EQ(t().RES_BUF_FRAMES->read(), 0);
  EXPECT_EQ(log_.count(wxLOG_Warning), 1);
  EXPECT_TRUE(log_.has(wxLOG_Warning, "\"" + spath("norvelith.ini") + "\" has 4 lines that were not applied"));
  for (const char* named :
       {"\"RES_EXPERT_MODE=1\": a setting of the configuration file alone",
        "\"RES_THICKNES_WIDTH=3\": no setting has this name", "\"RES_BUF_FRAMES 99\": a value of data files",
        "\"[Group]\": a group header"})
    EXPECT_TRUE(log_.has(wxLOG_Warning, named)) << named;
}

TEST_F(settings_files, WithoutFramesTheValuesBecomeTheUsersOwn) {
  write_file("s.ini", "RES_CMAP_GREY_HI 40\n");
  ASSERT_TRUE(read_settings_file(path("s.ini")));
  EXPECT_EQ(t().RES_CMAP_GREY_HI->user_value(), 40);
}

TEST_F(settings_files, ACurrentFrameBeyondTheLoadedFramesIsWithdrawn) {
  write_file("s.ini", "RES_BUF_CURRENT_FRAME 40\n");
  struct {
    // Frames count from 0, so frame 40 needs at least 41 of them. With exactly 40 the last is 39
    // and the old value 5 stays, yet the file is still read successfully.
    int32_t frames, expected;
  } cases[] = {{30, 5}, {50, 40}, {40, 5}};
  for (const auto& c : cases) {
    t().RES_BUF_FRAMES->write(c.frames);
    t().RES_BUF_CURRENT_FRAME->write(5);
    ASSERT_TRUE(read_settings_file(path("s.ini")));
    EXPECT_EQ(t().RES_BUF_CURRENT_FRAME->read(), c.expected) << c.frames;
  }
}

TEST_F(settings_files, AFailingLineWithdrawsTheWholeFile) {
  load_and_edit();
  // The first three lines are valid and are applied before the last one fails on abc, so each of
  // them has to be taken back.
  write_file("bad.ini",
             "VOLUME 3 77 10 20 30 40\nRESLICE 0 300 200 0 0 1 1 2 3 0 1 0\n"
             "RES_CMAP_GREY_HI 9\nRES_CORNER_ZOOM abc\n");
  const int32_t grey = t().RES_CMAP_GREY_HI->read();
  // The row is a copy but plane is a reference to the live object. Its width is therefore saved
  // separately, and the checks after the failure compare the restored plane with that number.
  const volume_object row = t().RES_VOLUME->read()[3];
  const reslice_info& plane = t().RESLICE->read()[0];
  const int32_t width = plane.width;
  ASSERT_FALSE(plane.defined);

  EXPECT_FALSE(read_settings_file(path("bad.ini")));
  EXPECT_TRUE(log_.has(wxLOG_Error, "Failed when reading 'RES_CORNER_ZOOM abc' from settings file"));
  EXPECT_FALSE(base_res_t::file_loading());
  EXPECT_EQ(t().RES_CMAP_GREY_HI->read(), grey);
  EXPECT_EQ(t().RES_VOLUME->read()[3].data_value, row.data_value);
  EXPECT_EQ(t().RES_VOLUME->read()[3].colour, row.colour);
  EXPECT_EQ(plane.width, width);
  EXPECT_FALSE(plane.defined);
  EXPECT_DOUBLE_EQ(plane.centre.z, 0.0);
  // The slider must have been given the restored width, otherwise the page would still show the
  // 300 from the withdrawn file.
  EXPECT_EQ(pages_.slider_width, width);
  // Taking the file back must not also clear the flag of the edit made before it was read.
  EXPECT_TRUE(t().CONT->changed());
}

TEST_F(settings_files, ResetReturnsEverySettingToItsDefaultAfterAskingOnce) {
  t().RES_CMAP_GREY_HI->write(40);
  t().RES_CORNER_ZOOM->write(2.5);
  t().RES_XSCALE->write(0.05);  // no settings resource
  t().RES_VOLUME->read()[1].data_value = 99;
  // The reference stays on the live plane, so the checks at the end see the reset made in place.
  reslice_info& plane = t().RESLICE->read()[1];
  plane.set_centre(vec3_t{1, 2, 3}, false);

  // No answer is queued, which counts as No, and the value below must be untouched. Only the
  // second call, with its queued answer, resets anything.
  EXPECT_FALSE(settings_reset());  // answered No
  ASSERT_EQ(ui_.questions.size(), 1u);
  EXPECT_EQ(ui_.questions[0], "Reset all settings to default values?");
  EXPECT_EQ(t().RES_CMAP_GREY_HI->read(), 40);

  ui_.answers = {true};
  ASSERT_TRUE(settings_reset());
  EXPECT_EQ(t().RES_CMAP_GREY_HI->read(), 0);
  EXPECT_DOUBLE_EQ(t().RES_CORNER_ZOOM->read(), 1.0);
  EXPECT_DOUBLE_EQ(t().RES_XSCALE->read(), 0.05);
  // The volume table is reset through the pages, and exactly once, since the refused call must not
  // have reached it.
  EXPECT_EQ(pages_.volume_resets, 1);
  EXPECT_FALSE(plane.defined);
  EXPECT_DOUBLE_EQ(plane.centre.z, 0.0);
}

}  // namespace
