// Open, Save, Save as and Close of the File menu, driven through scripted
// dialogs and the script path.
#include "data/calipers.h"
#include "data/objects.h"
#include "file_menu_test_support.h"

namespace {

class file_menu : public file_menu_test {
 protected:
  // Puts the program into script mode with the argument that file_open takes in place of a dialog
  // answer. The flag stays set until something writes it back, so later steps of the same test
  // still run as a script.
  void in_script(const wxString& argument) {
    t().RES_IN_SCRIPT->write(true);
    t().RES_SCRIPT_FUNC_ARG->write(argument);
  }
};

// ---- opening ---------------------------------------------------------------

TEST_F(file_menu, ScriptOpenChoosesTheReaderByExtensionAndReportsFailures) {
  // Records the paths it is asked to load and succeeds or fails as load_ok says, so a test can
  // tell which reader was chosen.
  stand_in_readers readers;
  set_medical_source(&readers);
  write_recording("a", 2, 3, 2);
  // Same text under an upper-case extension: the choice of the native reader must ignore case.
  write_file("b.HM", read_file("a.hm"));

  in_script(path("b.HM"));
  ASSERT_TRUE(file_open());
  EXPECT_EQ(t().RES_BUF_FRAMES->read(), 2);
  EXPECT_TRUE(readers.loads.empty());
  close_data();

  // Any other extension goes to the volume readers, which refuse it here.
  readers.load_ok = false;
  in_script(path("a.dat"));
  EXPECT_FALSE(file_open());
  EXPECT_EQ(readers.loads, (std::vector<wxString>{path("a.dat")}));
  EXPECT_TRUE(log_.has(wxLOG_Error, "didn't open file successfully"));
  EXPECT_EQ(t().RES_SCRIPT_WRITE_MESSAGE->read(), "ERROR Failed to open file. " + path("a.dat"));

  // The extension leads to the native reader this time, which has its own wording in both the log
  // and the script's message.
  in_script(path("missing.hm"));
  EXPECT_FALSE(file_open());
  EXPECT_TRUE(log_.has(wxLOG_Error, "didn't open hm file successfully"));
  EXPECT_EQ(t().RES_SCRIPT_WRITE_MESSAGE->read(),
            "ERROR Failed to open hm file. " + path("missing.hm"));
  EXPECT_TRUE(files_.file_requests.empty());  // scripts see no dialog
}

TEST_F(file_menu, DialogOpenReadsNativeTextWithTheFirstFilterWhateverItsName) {
  stand_in_readers readers;
  // A refusing reader makes the two routes easy to tell apart: opening a.txt can succeed only
  // through the native reader.
  readers.load_ok = false;
  set_medical_source(&readers);
  write_recording("a", 2, 3, 2);
  write_file("a.txt", read_file("a.hm"));
  // The file named here need not exist; its folder is what the dialog is expected to start in.
  t().RES_ASCII_FILENAME->write(wxFileName(path("somewhere.hm")));

  // Filters count from 0, so 7 is the last of the eight in the wildcard below. With it the
  // extension decides, and .txt goes to the volume readers.
  files_.choose(path("a.txt"), 7);  // "All (inc DICOM) files"
  EXPECT_FALSE(file_open());
  EXPECT_EQ(readers.loads, (std::vector<wxString>{path("a.txt")}));

  // The first filter forces the native reader on the same file, which now opens.
  files_.choose(path("a.txt"), 0);
  ASSERT_TRUE(file_open());
  EXPECT_EQ(t().RES_BUF_FRAMES->read(), 2);
  ASSERT_EQ(files_.file_requests.size(), 2u);
  const file_dialog_request& r = files_.file_requests[0];
  EXPECT_EQ(r.message, "Open file");
  EXPECT_EQ(r.folder, wxString(dir_.string()));
  EXPECT_FALSE(r.save);
  EXPECT_EQ(r.wildcard,
            "Halmondo file|*.hm|Image files|*.tif*;*.bmp;*.png;*.jpg;*.jpeg;*.ppm|NIfTI "
            "files|*.nii;*.nii.gz|Analyze file|*.hdr|NRRD file|*.nhdr;*.nrrd|MetaImage "
            "file|*.mhd|Mindways file|*.qct|All (inc DICOM) files|*.*");
  close_data();

  // A chosen path that does not exist opens nothing; a cancelled dialog neither.
  files_.choose(path("gone.hm"), 0);
  // This call uses up the queued path; the next finds no answer waiting, which counts as a
  // cancelled dialog.
  EXPECT_FALSE(file_open());
  EXPECT_FALSE(file_open());
  // Still the one load from the attempt with filter 7.
  EXPECT_EQ(readers.loads.size(), 1u);
  EXPECT_EQ(t().RES_BUF_FRAMES->read(), 0);
}

TEST_F(file_menu, ImageDataLoadAsOneUnchangedDataSetOrLeaveItEmpty) {
  stand_in_readers readers;
  set_medical_source(&readers);
  std::filesystem::create_directories(dir_ / "series");
  files_.folders.push_back(path("series"));
  ASSERT_TRUE(file_open_directory());
  EXPECT_EQ(readers.loads, (std::vector<wxString>{path("series")}));
  EXPECT_EQ(t().RES_BUF_FRAMES->read(), 2);
  EXPECT_TRUE(t().RES_BUF_DICOM->read());
  EXPECT_EQ(t().RES_VERSION->read(), "7.27");
  // False means that no group holds unsaved changes: freshly loaded data must not make a later
  // close ask. The names in groups are printed if the check fails.
  wxString groups;
  EXPECT_FALSE(base_res_t::describe_changed_groups(3, groups)) << groups;
  EXPECT_EQ(pages_.frames_shown, 2);
  close_data();

  readers.load_ok = false;
  // Sets the value without running its change procedures, leaving a write pending when the failing
  // open begins.
  t().RES_XSCALE->write_no_changeprocs(0.5);  // pending writes of the caller are withdrawn too
  EXPECT_FALSE(open_image_data(path("series")));
  EXPECT_EQ(t().RES_BUF_FRAMES->read(), 0);
  EXPECT_TRUE(frame_store->images.empty());
  EXPECT_NE(t().RES_XSCALE->read(), 0.5);

  // Without a source the open must fail with a logged error and not call through the null pointer.
  set_medical_source(nullptr);
  EXPECT_FALSE(open_image_data(path("series")));
  EXPECT_TRUE(log_.has(wxLOG_Error, "the image readers are not part of this program"));
}

// ---- saving ----------------------------------------------------------------

TEST_F(file_menu, SaveAsCloseAndReopenGiveTheSameData) {
  // The CONT line gives object 1 a contour of three vertices on frame 2, so the round trip covers
  // drawn data as well as pixels.
  write_recording("a", 3, 5, 4, "CONT 1 2 1 1 1 3 1 3 3\n");
  ASSERT_TRUE(read_hm("a.hm"));
  // A name without extension: .hm is added, and the frame file becomes copy.qzi beside it.
  files_.choose(path("copy"));
  ASSERT_TRUE(file_save_as());
  EXPECT_EQ(files_.file_requests.back().message, "Save file as");
  EXPECT_EQ(files_.file_requests.back().wildcard, "Halmondo file|*.hm");
  EXPECT_TRUE(files_.file_requests.back().save);
  EXPECT_EQ(t().RES_ASCII_FILENAME->read().GetFullPath(), path("copy.hm"));
  EXPECT_EQ(t().RES_BIN_IM_FILENAME->read(), "copy.qzi");
  EXPECT_EQ(read_file("copy.qzi"), frame_bytes(3, 5, 4));

  // Emptied first, so that what is checked below can only have come from the saved files.
  close_data();
  EXPECT_EQ(t().RES_BUF_FRAMES->read(), 0);
  ASSERT_TRUE(read_hm("copy.hm"));
  ASSERT_EQ(frame_store->images.size(), 3u);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(frame_pixels(k), expected_frame(k, 3, 5, 4)) << k;
  EXPECT_EQ(frame_store->timestamps, (std::vector<uint64_t>{1000, 1001, 1002}));
  ASSERT_NE(object(1).find_frame(2), nullptr);
  EXPECT_EQ(object(1).find_frame(2)->contours.at(0).vertices.size(), 3u);

  // Another extension is kept, and the frame file takes the letter i.
  files_.choose(path("c.dat"));
  ASSERT_TRUE(file_save_as());
  EXPECT_TRUE(exists("c.dat"));
  EXPECT_EQ(read_file("c.dati"), frame_bytes(3, 5, 4));
}

TEST_F(file_menu, SaveAsThatCannotWriteChangesNothing) {
  write_recording("a", 2, 3, 2);
  ASSERT_TRUE(read_hm("a.hm"));
  // No answer has been queued, so the dialog counts as cancelled.
  EXPECT_FALSE(file_save_as());  // cancelled
  files_.choose(path("no/such/folder/x.hm"));
  EXPECT_FALSE(file_save_as());
  EXPECT_TRUE(log_.has(wxLOG_Error, "Error opening file for writing.\n"));

  // A frame file that cannot be written (here a folder of its name) stops
  // the save before anything is written or emptied.
  write_file("old.hm", "old text");
  std::filesystem::create_directories(dir_ / "old.qzi");
  files_.choose(path("old.hm"));
  EXPECT_FALSE(file_save_as());
  // The old text survives only if the frame file is tried before old.hm is opened for writing, as
  // opening it would empty it.
  EXPECT_EQ(read_file("old.hm"), "old text");
  // Both names still point at the recording that was read, so a plain save would not go to the
  // place that failed.
  EXPECT_EQ(t().RES_ASCII_FILENAME->read().GetFullPath(), path("a.hm"));
  EXPECT_EQ(t().RES_BIN_IM_FILENAME->read(), "a.qzi");
}

TEST_F(file_menu, EightBitSaveAsAsksBeforeOverwritingTheImageFileAndEmptiesNothing) {
  stand_in_readers readers;
  set_medical_source(&readers);
  // Named like the frame file that saving as "scan" would produce, so the save would land on the
  // very data it reads from.
  write_file("scan.qzi", "original image data");
  ASSERT_TRUE(open_image_data(path("scan.qzi")));
  t().RES_ASCII_FILENAME->write(wxFileName(path("scan_1.hm")));
  t().RES_BIN_IM_FILENAME->write("scan.qzi");
  EXPECT_EQ(files_.file_requests.size(), 0u);

  files_.choose(path("scan"), 1);
  // Answers are taken in the order of the questions; the second one, no, must end the save before
  // either file is written.
  ui_.answers = {true, false};  // convert to 8 bits: yes; overwrite the original: no
  EXPECT_FALSE(file_save_as());
  EXPECT_EQ(files_.file_requests.back().message, "Save image file as");
  EXPECT_EQ(files_.file_requests.back().wildcard,
            "Halmondo file|*.hm|Halmondo 8-bit data file|*.hm");
  ASSERT_EQ(ui_.questions.size(), 2u);
  EXPECT_EQ(ui_.questions[1],
            "Saving image data as a Halmondo raw data file with the same name\nwill permanently "
            "overwrite the original data. Do you want to continue?");
  EXPECT_EQ(read_file("scan.qzi"), "original image data");
  EXPECT_FALSE(exists("scan.hm"));
  EXPECT_TRUE(t().RES_BUF_DICOM->read());
}

// Data backed by a medical image file refer to it by name; saved elsewhere
// they must still find it, or not be saved at all.
TEST_F(file_menu, ImageBackedDataSavedElsewhereReopenOrAreRefused) {
  stand_in_readers readers;
  set_medical_source(&readers);
  std::filesystem::create_directories(dir_ / "series");
  std::filesystem::create_directories(dir_ / "elsewhere");
  std::filesystem::create_directories(dir_ / "other");
  ASSERT_TRUE(open_image_data(path("series")));
  t().RES_ASCII_FILENAME->write(wxFileName(path("d.hm")));
  t().RES_BIN_IM_FILENAME->write("series");
  // Saved beside the image folder first, so the data set has a normal home before it is moved away
  // from it.
  ASSERT_TRUE(file_save());

  files_.choose(path("elsewhere/d.hm"), 0);
  ASSERT_TRUE(file_save_as());
  // The frames stay in the image folder and the new file only refers to them, yet the reopening
  // below must find them from another folder.
  EXPECT_FALSE(exists("elsewhere/d.qzi"));
  close_data();
  ASSERT_TRUE(read_hm("elsewhere/d.hm"));
  EXPECT_EQ(frame_store->images.size(), 2u);

  // Beside the new file stands another "series": it would be taken instead.
  std::filesystem::create_directories(dir_ / "other" / "series");
  // The reference goes by name, so a folder of the same name next to the new file would be picked
  // up on reopening; the save is refused and writes nothing.
  files_.choose(path("other/d.hm"), 0);
  EXPECT_FALSE(file_save_as());
  EXPECT_TRUE(log_.has(wxLOG_Error, "is not the image file of these data"));
  EXPECT_FALSE(exists("other/d.hm"));

  // The image file is gone: saving would make a file that cannot be opened.
  std::filesystem::remove(dir_ / "series");
  // The like-named folder goes too, so no "series" made by this test is left.
  std::filesystem::remove_all(dir_ / "other");
  // The data were reopened from this file, so the plain save aims at it; the comparison shows that
  // the refused save left its text alone.
  const std::string before = read_file("elsewhere/d.hm");
  EXPECT_FALSE(file_save());
  EXPECT_TRUE(log_.has(wxLOG_Error, "cannot be found"));
  EXPECT_EQ(read_file("elsewhere/d.hm"), before);
}

// ---- closing ---------------------------------------------------------------

TEST_F(file_menu, CloseAsksOnlyAboutUnsavedDataAndCancelKeepsThem) {
  write_recording("a", 2, 3, 2);
  ASSERT_TRUE(read_hm("a.hm"));
  // Passed to file_close by reference; it carries the number from which free default file names
  // are sought.
  int32_t counter = 1;

  t().RES_CENTRE_ZOOM->write(2.0);  // a display setting is not data
  t().RES_XSCALE->write(0.02);
  object(0).add_contour(1, contour_t());
  // The zoom must not show up in the question, while the scale gives "Position parameters" and
  // this write gives "Object data".
  t().CONT->write();
  // With no confirmation queued the question is answered with cancel, so the close fails and
  // frames and images must stay.
  EXPECT_FALSE(file_close(counter));
  ASSERT_EQ(files_.asked.size(), 1u);
  EXPECT_EQ(files_.asked[0],
            "Ignore changes|There are unsaved changes for:\n\n - Object data\n - Position "
            "parameters\n\nSelect OK to ignore these changes");
  EXPECT_EQ(t().RES_BUF_FRAMES->read(), 2);
  EXPECT_EQ(frame_store->images.size(), 2u);

  ASSERT_TRUE(file_save());
  ASSERT_TRUE(file_close(counter));
  // Still one question in all: the save cleared the unsaved changes, so this close did not ask.
  EXPECT_EQ(files_.asked.size(), 1u);
  EXPECT_EQ(t().RES_BUF_FRAMES->read(), 0);

  // A script closes without asking.
  ASSERT_TRUE(read_hm("a.hm"));
  t().CONT->write();
  t().RES_IN_SCRIPT->write(true);
  EXPECT_TRUE(file_close(counter));
  EXPECT_EQ(files_.asked.size(), 1u);
  EXPECT_EQ(t().RES_BUF_FRAMES->read(), 0);
}

TEST_F(file_menu, CloseEmptiesTheDataSetAndNamesTheNextFreeDefaultFiles) {
  // Adds two landmarks, a fiducial and a curve; of these only the fiducial is to survive the
  // close.
  write_recording("a", 3, 3, 2,
                  "LANDMARK 1 2 3 Apex\nLANDMARK 2D 0.5 0.25 1 Flat\nFIDUCIAL 4 5 6 Fid\n"
                  "CURVE 0 0 1 2 3 0 0 1 4 5 6 0 1 0 Rim\n");
  ASSERT_TRUE(read_hm("a.hm"));
  t().RES_FILENAME_STUB->write(path("stub"));
  // Number 1 is taken by a header and number 2 by a frame file alone. A number is free only if
  // neither file exists, so the close picks 3 and leaves the counter at 4, the next to try.
  write_file("stub_1.hm", "");
  write_file("stub_2.qzi", "");
  t().RES_BUF_CURRENT_FRAME->write(2);  // paging through the frames
  calipers_t calipers;
  calipers.first_x = 7;
  // The close must clear these two flags but keep the position and view, so points no longer count
  // as set while the other settings last.
  calipers.first_set = calipers.second_set = true;
  calipers.view = 2;
  t().RES_CALIPERS->write(calipers);
  t().RES_ALERT_STRING->write("alert");

  // Agrees in advance to dropping changes, in case the writes above make the close ask.
  files_.confirmations.push_back(true);
  int32_t counter = 1;
  ASSERT_TRUE(file_close(counter));
  EXPECT_EQ(t().RES_ASCII_FILENAME->read().GetFullPath(), path("stub_3.hm"));
  EXPECT_EQ(t().RES_BIN_IM_FILENAME->read(), "stub_3.qzi");
  EXPECT_EQ(counter, 4);
  EXPECT_EQ(t().RES_BUF_CURRENT_FRAME->read(), 0);
  EXPECT_EQ(t().RES_BUF_FRAMES->read(), 0);
  EXPECT_EQ(t().RES_ALERT_STRING->read(), "");
  EXPECT_EQ(t().RES_CALIPERS->read().first_x, 7);
  EXPECT_EQ(t().RES_CALIPERS->read().view, 2);
  EXPECT_FALSE(t().RES_CALIPERS->read().first_set || t().RES_CALIPERS->read().second_set);
  ASSERT_EQ(marks().size(), 1u);
  EXPECT_EQ(marks()[0].kind, LM_FIDUCIAL);
  EXPECT_EQ(t().RES_CURVE->read()->size(), 0u);
  EXPECT_EQ(pages_.frames_shown, 0);
  wxString groups;
  // The close itself writes many values; none of them may leave the empty data set looking
  // changed.
  EXPECT_FALSE(base_res_t::describe_changed_groups(3, groups)) << groups;
}

}  // namespace
