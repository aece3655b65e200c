// An exam folder as a CD holds it, made by make_dicom_fixtures.py: two CT
// slices and the DICOMDIR that dcmmkdir wrote beside them. The DICOMDIR
// opened as a file is refused, saying what it is and which folder to open;
// the folder, or one of its slices, loads the two slices.
#include <gtest/gtest.h>

#include "common/log_capture.h"
#include "dicom_load_test.h"
#include "medical_support.h"

namespace {

const generated_folder exam_fixtures("make_dicom_fixtures.py");

class ExamFolder : public dicom_load_test<quiet_dicom_ui<true>> {
 protected:
  void SetUp() override {
    dicom_load_test::SetUp();
    ASSERT_FALSE(exam_fixtures.root().empty()) << "fixture generator failed";
  }
};

TEST_F(ExamFolder, ADicomdirOpenedAsAFileNamesTheFolderToOpen) {
  // Defined lengths as dcmmkdir writes them, and undefined ones.
  for (const char* folder : {"exam", "exam_undefined"}) {
    SCOPED_TRACE(folder);
    const wxString dir = exam_fixtures.path(folder);
    const wxString index = wxFileName(dir, "DICOMDIR").GetFullPath();
    log_capture log;
    EXPECT_EQ(dicom_utility::load_dicom_files(wxFileName(index)), 0);
    ASSERT_EQ(log.count(wxLOG_Warning), 1);
    EXPECT_EQ(log.records()[0].text,
              index + ": This file is a DICOMDIR: the index of the DICOM files in its folder, which holds "
                      "no image itself. Open its folder '" + dir + "' instead.");
    EXPECT_TRUE(store.images.empty());
  }
}

TEST_F(ExamFolder, TheFolderOrOneOfItsSlicesLoadsBothSlices) {
  for (const char* opened : {"exam", "exam/CT", "exam/CT/IM2"}) {
    SCOPED_TRACE(opened);
    dicom_utility::reset_reader_state();
    store.erase_frames(0, 0);
    log_capture log;
    ASSERT_EQ(dicom_utility::load_dicom_files(wxFileName(exam_fixtures.path(opened))), 1);
    EXPECT_EQ(log.count(wxLOG_Warning), 0);
    ASSERT_EQ(store.images.size(), 2u);
    // Slice k holds 100 k + i at pixel i; the DICOMDIR is no frame.
    for (int k = 0; k < 2; ++k) {
      const uint16_t* raw = store.images[size_t(k)]->raw;
      ASSERT_TRUE(raw);
      EXPECT_EQ(raw[0], 100 * k);
      EXPECT_EQ(raw[11], 100 * k + 11);
    }
  }
}

}  // namespace
