// Native data files whose frames live in DICOM files: a data set opened
// through the readers, saved as a native data file and opened again reads
// the same frames through the readers, in the saved frame order.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/address_space_limit.h"
#include "common/memory_child.h"
#include "data/data_io_ui.h"
#include "data/data_reset.h"
#include "data/file_menu.h"
#include "data/native_file.h"
#include "medical/dicom_utility.h"
#include "dicom_load_test.h"
#include "medical_support.h"
#include "registry/resource_table.h"
#include "tools/headless_session.h"

namespace {

TEST(NativeMedicalFiles, SavedDataSetReopensThroughTheReaders) {
  const wxString fixtures = generated_fixtures("make_series_fixtures.py");
  ASSERT_FALSE(fixtures.empty());
  scratch_dir dir;
  // A run whose files are out of location order, so that the saved frame
  // list is a permutation. IM0005 lies beyond the run's gap but belongs to
  // its series, so it loads as well, as it does when the folder is opened:
  // the frames are then read by their places in the folder.
  // The files lie in a folder of the scratch folder, beside which the data
  // file of a folder's series is saved.
  const wxString exam = dir.path("exam");
  ASSERT_TRUE(wxFileName::Mkdir(exam));
  for (int n : {1, 2, 3, 5}) {
    const std::string bytes = read_bytes(fixtures + wxString::Format("/run/IM%04d.dcm", n));
    std::ofstream(wxFileName(exam, wxString::Format("IM%04d.dcm", n)).GetFullPath().ToStdString(), std::ios::binary)
        .write(bytes.data(), std::streamsize(bytes.size()));
  }
  yes_ui ui;
  data_ui_scope scope(ui);
  headless_session session;
  dicom_utility::reset_reader_state();
  ASSERT_TRUE(open_image_data(wxFileName(exam, "IM0001.dcm").GetFullPath()));
  // Files 1, 2, 3, 5 lie at 5, 2, 9, 7 x 2.5 mm: sorted along frame 0 to
  // frame 1 (down in z) they are 3, 5, 1, 2.
  const auto before = frames_now();
  ASSERT_EQ(before.size(), 4u);
  EXPECT_EQ(before[0][0], 300);
  EXPECT_EQ(before[1][0], 500);
  EXPECT_EQ(before[2][0], 100);
  EXPECT_EQ(before[3][0], 200);
  const wxString hm = resource_table->RES_ASCII_FILENAME->read().GetFullPath();
  EXPECT_EQ(hm, dir.path("exam_1.hm"));
  ASSERT_TRUE(try_write_native_file(hm));

  clear_data();
  base_res_t::make_pending_writes_happen();
  dicom_utility::reset_data_source();
  ASSERT_EQ(frame_store->images.size(), 0u);
  ASSERT_TRUE(open_native_file(hm));
  EXPECT_TRUE(resource_table->RES_BUF_DICOM->read());
  EXPECT_EQ(frames_now(), before);
}

// Opening a volume with almost no memory left ends with a message and an
// empty data set, and the program goes on to open the next file.
TEST(NativeMedicalFiles, OpeningWithNoMemoryLeftSaysSoAndGoesOn) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers map more address space than the limit leaves";
#endif
  if (!memory_child::in_child()) return memory_child::expect_passes();
  const wxString fixtures = generated_fixtures("make_volume_fixtures.py");
  ASSERT_FALSE(fixtures.empty());
  // 1024 x 1024 x 300 signed shorts, a sparse file of zeros.
  const wxString small = wxFileName(fixtures, "n1_short.nii").GetFullPath();
  std::string header = read_bytes(small).substr(0, 352);
  ASSERT_EQ(header.size(), 352u);
  const int16_t dims[3] = {1024, 1024, 300};
  header.replace(42, 6, std::string(reinterpret_cast<const char*>(dims), 6));
  scratch_dir dir;
  const wxString path = dir.path("big.nii");
  std::ofstream(path.ToStdString(), std::ios::binary).write(header.data(), std::streamsize(header.size()));
  std::filesystem::resize_file(path.ToStdString(), 352 + uintmax_t(1024) * 1024 * 2 * 300);
  struct recording_ui : yes_ui {
    std::vector<std::string> errors;
    void message(wxLogLevel level, const wxString& text) override {
      if (level == wxLOG_Error) errors.push_back(text.ToStdString());
    }
  } ui;
  data_ui_scope scope(ui);
  headless_session session;
  dicom_utility::reset_reader_state();
  bool opened = true;
  {
    address_space_limit limit(256u << 10);
    ASSERT_TRUE(limit.ok());
    opened = open_image_data(path);
  }
  EXPECT_FALSE(opened);
  EXPECT_EQ(ui.errors, std::vector<std::string>{"Not enough memory to open \"" + path.ToStdString() +
                                                "\"; nothing was loaded.\n"});
  EXPECT_EQ(resource_table->RES_BUF_FRAMES->read(), 0);
  EXPECT_TRUE(frame_store->images.empty());

  dicom_utility::reset_reader_state();
  ASSERT_TRUE(open_image_data(small));
  EXPECT_GT(resource_table->RES_BUF_FRAMES->read(), 0);
  EXPECT_EQ(frame_store->images.size(), size_t(resource_table->RES_BUF_FRAMES->read()));
}

}  // namespace
