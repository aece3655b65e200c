// The set-up of tests that load DICOM files through the loader: a frame
// store of their own in place of the program's, the reader's state reset
// before and after, and a UI that answers what the loader asks without
// windows.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "data/data_io_ui.h"
#include "data/dynabuf.h"
#include "medical/dicom_utility.h"
#include "registry/resource_table.h"
#include "medical_support.h"

// Chooses the preselected series, shows no progress and gives every question the
// answer `yes`.
template <bool yes>
struct quiet_dicom_ui : dicom_load_ui, data_io_ui {
  int choose_series(const wxString&, const wxString&, const std::vector<wxString>&, int preselected) override {
    return preselected;
  }
  std::unique_ptr<data_progress> start_progress(const wxString&, const wxString&, int, unsigned) override {
    return std::make_unique<null_progress>();
  }
  bool ask_yes_no(const wxString&, const wxString&) override { return yes; }
};

// Answers every question Yes, without windows.
struct yes_ui : console_data_io_ui {
  bool ask_yes_no(const wxString&, const wxString&) override { return true; }
};

// The raw samples of every frame the program holds now, in frame order.
inline std::vector<std::vector<uint16_t>> frames_now() {
  std::vector<std::vector<uint16_t>> out;
  const int32_t n = resource_table->RES_BUF_FRAMES->read();
  const size_t plane = size_t(resource_table->RES_FRAME_SIZE->read());
  for (int32_t i = 0; i < n; ++i) {
    const frame_image_ref img = frame_store->imagecp(i);
    out.emplace_back(img && img->raw ? std::vector<uint16_t>(img->raw, img->raw + plane) : std::vector<uint16_t>());
  }
  return out;
}

template <class UI>
class dicom_load_test : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_store_ = frame_store;
    frame_store = &store;
    dicom_utility::load_ui = &ui;
    dicom_utility::reset_reader_state();
    dicom_utility::reset_data_source();
  }
  void TearDown() override {
    dicom_utility::load_ui = nullptr;
    frame_store = saved_store_;
    dicom_utility::reset_reader_state();
    dicom_utility::reset_data_source();
    dicom_utility::loaded().series_list.clear();
  }

  resource_set res;
  dynabuf store;
  UI ui;
  data_ui_scope ui_scope{ui};

 private:
  dynabuf* saved_store_ = nullptr;
};
