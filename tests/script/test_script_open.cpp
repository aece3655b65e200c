// FILE_OPEN in a script body while data are loaded, through the real File
// menu and volume readers: one data set at a time, never the new frames
// appended to the old ones.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "data/file_menu.h"
#include "medical/dicom_utility.h"
#include "script_fake_host.h"

namespace fs = std::filesystem;

namespace script_open_tests {

// The program's own open and close, and a batch run's rule about unsaved
// changes: nobody is asked, unsaved data are kept.
struct data_host : fake_host {
  int32_t counter = 1;
  bool file_open() override { return ::file_open(); }
  bool file_close() override { return ::file_close(counter); }
  bool may_close_open_data() override { return may_discard_data(false); }
};

struct volume {
  int width, height, frames;
  // Every pixel of frame z holds base + z.
  int base;
};

class ScriptOpen : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("nv_script_open_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    dicom_utility::install_frame_windowing();
    dicom_utility::reset_reader_state();
  }
  void TearDown() override {
    script_.reset();
    fs::remove_all(dir_);
  }

  // A MetaImage volume of 16-bit pixels as a user's tools write one.
  std::string write_volume(const std::string& name, const volume& v) {
    const fs::path raw = dir_ / (name + ".raw");
    std::ofstream data(raw, std::ios::binary);
    for (int z = 0; z < v.frames; ++z)
      for (int k = 0; k < v.width * v.height; ++k) {
        const uint16_t value = uint16_t(v.base + z);
        data.write(reinterpret_cast<const char*>(&value), 2);
      }
    std::ofstream(dir_ / (name + ".mhd"))
        << "ObjectType = Image\nNDims = 3\nBinaryData = True\nBinaryDataByteOrderMSB = False\n"
        << "CompressedData = False\nOffset = 0 0 0\nElementSpacing = 1 1 1\nDimSize = " << v.width << " " << v.height << " "
        << v.frames << "\nElementType = MET_USHORT\nElementDataFile = " << name << ".raw\n";
    return (dir_ / (name + ".mhd")).string();
  }

  bool run(const std::string& text) {
    host_.text = wxString::FromUTF8(text);
    return script_->run();
  }

  // The loaded data set is v: its size, and every frame's pixels.
  void expect_loaded(const volume& v) {
    resource_table_t& t = *resource_table;
    EXPECT_EQ(t.RES_BUF_FRAMES->read(), v.frames);
    EXPECT_EQ(t.RES_BUF_WIDTH->read(), v.width);
    EXPECT_EQ(t.RES_BUF_HEIGHT->read(), v.height);
    ASSERT_EQ(frame_store->images.size(), size_t(v.frames));
    std::set<int> bases;
    for (int z = 0; z < v.frames; ++z) {
      const frame_image_ref img = frame_store->imagecp(z);
      ASSERT_TRUE(img && img->raw) << z;
      // A frame of the old data set would be smaller than the size it is read at.
      ASSERT_EQ(img->size, v.width * v.height) << z;
      const uint16_t first = img->raw[0];
      for (int k = 0; k < v.width * v.height; ++k) ASSERT_EQ(img->raw[k], first) << "frame " << z << " pixel " << k;
      bases.insert(first - v.base);
    }
    // Each frame of the volume once, in whichever direction the reader stacks them.
    EXPECT_EQ(bases.size(), size_t(v.frames));
    EXPECT_EQ(*bases.begin(), 0);
    EXPECT_EQ(*bases.rbegin(), v.frames - 1);
  }

  headless_session session_;
  data_host host_;
  std::unique_ptr<Script> script_ = std::make_unique<Script>(host_);
  fs::path dir_;
};

const volume small{64, 64, 5, 1000};
const volume large{256, 256, 6, 3000};

TEST_F(ScriptOpen, ASecondOpenReplacesTheFirstDataSetWholly) {
  const std::string a = write_volume("a", small), b = write_volume("b", large);
  EXPECT_TRUE(run("func FILE_OPEN " + a + "\nfunc FILE_OPEN " + b + "\n")) << host_.output;
  expect_loaded(large);
  // And back to the smaller one: no frame of the larger stays behind.
  EXPECT_TRUE(run("func FILE_OPEN " + a + "\n")) << host_.output;
  expect_loaded(small);
}

TEST_F(ScriptOpen, UnsavedDataAreKeptAndTheOpenFailsTheRun) {
  const std::string a = write_volume("a", small), b = write_volume("b", large);
  ASSERT_TRUE(run("func FILE_OPEN " + a + "\n")) << host_.output;
  resource_table->RES_XSCALE->write(0.37);  // an unsaved change of the data set
  wxString groups;
  ASSERT_TRUE(base_res_t::describe_changed_groups(RES_CLASS_DATA_HEADER | RES_CLASS_DATA_BODY, groups));

  host_.output.clear();
  EXPECT_FALSE(run("func FILE_OPEN " + b + "\nparam XSCALE 2\n"));
  EXPECT_TRUE(host_.has_line(">> ERROR: The open data has unsaved changes, so it was not closed and " + b +
                             " was not opened."))
      << host_.output;
  EXPECT_EQ(host_.output.Find("Successfully completed"), wxNOT_FOUND);
  expect_loaded(small);
  EXPECT_DOUBLE_EQ(resource_table->RES_XSCALE->read(), 0.37);
}

// Any other path to an open meets the same rule: the File menu's engine
// refuses while frames are loaded, and says why.
TEST_F(ScriptOpen, TheOpenItselfRefusesWhileFramesAreLoaded) {
  const std::string a = write_volume("a", small), b = write_volume("b", large);
  ASSERT_TRUE(open_image_data(wxString::FromUTF8(a)));
  EXPECT_FALSE(open_image_data(wxString::FromUTF8(b)));
  expect_loaded(small);

  resource_table->RES_IN_SCRIPT->write(true);
  resource_table->RES_SCRIPT_FUNC_ARG->write(wxString::FromUTF8(b));
  EXPECT_FALSE(file_open());
  EXPECT_TRUE(host_.has_line(">> ERROR: Failed to open file, another data set is open: " + b)) << host_.output;
  resource_table->RES_IN_SCRIPT->write(false);
  expect_loaded(small);
}

}  // namespace script_open_tests
