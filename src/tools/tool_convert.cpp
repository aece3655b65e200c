// nv_tool convert IN OUT: opens IN (a medical image file or a directory) as
// File > Open does for image data, then writes OUT as Export image data
// does: NIfTI for ".nii" and ".nii.gz", NRRD for ".nrrd" and ".nhdr". The
// frame-order question is answered Yes, as a conversion wants the frames in
// the order of their locations. Of several series the one a user most likely
// came for is written (the one of most slices, not a localizer), and the tool
// says which and lists the others. Nothing is written on failure, nor when
// the data set could not be read whole.
#include <cstdio>
#include <vector>

#include <wx/filename.h>

#include "data/data_io_ui.h"
#include "data/file_menu.h"
#include "medical/dicom_utility.h"
#include "medical/toolkit/wx_image_toolkit.h"
#include "tools/headless_session.h"

namespace {

class convert_ui final : public console_data_io_ui {
 public:
  bool ask_yes_no(const wxString& caption, const wxString& question) override {
    message(wxLOG_Message, caption + ": " + question + "\nAnswered Yes.");
    return true;
  }
};

// Takes the series a user most likely came for when the input holds
// several, and keeps the lines to say afterwards what was written and what
// else the input held.
class convert_series_choice final : public dicom_load_ui {
 public:
  int choose_series(const wxString&, const wxString&, const std::vector<wxString>& lines,
                    int preselected) override {
    lines_ = lines;
    chosen_ = preselected;
    return preselected;
  }
  void tell() const {
    if (chosen_ < 0 || size_t(chosen_) >= lines_.size()) return;
    std::printf("Wrote the series: %s\n", static_cast<const char*>(lines_[size_t(chosen_)].utf8_str()));
    std::printf("Not written, also found:\n");
    for (size_t k = 0; k < lines_.size(); ++k)
      if (int(k) != chosen_) std::printf("  %s\n", static_cast<const char*>(lines_[k].utf8_str()));
  }

 private:
  std::vector<wxString> lines_;
  int chosen_ = -1;
};

int convert_usage() {
  std::fprintf(stderr, "usage: nv_tool convert IN OUT.nii|OUT.nii.gz|OUT.nrrd|OUT.nhdr\n");
  return 2;
}

}  // namespace

int run_convert(int argc, char** argv) {
  if (argc != 4) return convert_usage();
  const wxString in(argv[2], *wxConvFileName), out(argv[3], *wxConvFileName);
  int format;
  if (out.EndsWith(".nii") || out.EndsWith(".nii.gz"))
    format = 0;
  else if (out.EndsWith(".nrrd") || out.EndsWith(".nhdr"))
    format = 1;
  else
    return convert_usage();
  convert_ui ui;
  data_ui_scope scope(ui);
  dicom_utility::install_frame_windowing();
  install_toolkit_images();
  headless_session session;
  convert_series_choice choice;
  dicom_load_ui* const previous = dicom_utility::load_ui;
  dicom_utility::load_ui = &choice;
  // A conversion writes the whole data set or nothing.
  const bool opened = open_image_data(in, true);
  dicom_utility::load_ui = previous;
  if (!opened) return 1;
  if (!dicom_utility::create_voxel_data(wxFileName(out), format, -2)) return 1;
  choice.tell();
  return 0;
}
