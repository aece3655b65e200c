// The set-up of tests that read generated DICOM files one frame at a time,
// as the program reads a frame: the file probed, then the frame read into
// slot 0, with the reader's state reset before and after each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "medical/dicom_utility.h"
#include "medical_support.h"

class dicom_frame_test : public ::testing::Test {
 protected:
  explicit dicom_frame_test(const generated_folder& folder) : files(folder) {}
  void SetUp() override {
    ASSERT_FALSE(files.root().empty()) << "fixture generator failed";
    dicom_utility::reset_reader_state();
  }
  void TearDown() override {
    dicom_utility::reset_reader_state();
    dicom_utility::loaded().frame_file_info.clear();
  }
  // Probes, then reads frame `index` of the file into slot 0, with the
  // resources as a fresh start has them; raw and display are filled with
  // 0xEEEE and 0xEE first, so that what is not stored shows.
  int load(const std::string& name, int index = 0) {
    res.reset();
    res = std::make_unique<resource_set>();
    const wxFileName f(files.path(name));
    dicom_utility::read_dicom_data(f, -1, index, nullptr, nullptr, nullptr, dicom_utility::loaded_read());
    const size_t n = size_t(res->width.pending()) * size_t(res->height.pending());
    raw.assign(n, 0xEEEE);
    display.assign(n, 0xEE);
    return dicom_utility::read_dicom_data(f, 0, index, raw.data(), display.data(), nullptr,
                                          dicom_utility::loaded_read());
  }

  const generated_folder& files;
  std::unique_ptr<resource_set> res;
  std::vector<uint16_t> raw;
  std::vector<uint8_t> display;
};
