// nv_tool convert IN OUT: opens IN (a medical image file or a directory) as
// File > Open does for image data, then writes OUT as Export image data
// does: NIfTI for ".nii" and ".nii.gz", NRRD for ".nrrd" and ".nhdr". The
// frame-order question is answered Yes, as a conversion wants the frames in
// the order of their locations. Of several series the one a user most likely
// came for is written (the one of most slices, not a localizer, not images
// that repeat their places), or the one --series names by the number the
// tool lists it with; the tool says which and lists the others. Where the
// series a user came for cannot load, nothing is written unless --series
// names one of those that load. Nothing is written on failure, nor when the
// data set could not be read whole.
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// Takes the series the command line names (counted from 1 as the tool
// lists them), else the one a user most likely came for, when the input holds
// several, and keeps the lines to say afterwards what was written and what
// else the input held.
class convert_series_choice final : public dicom_load_ui {
 public:
  explicit convert_series_choice(long wanted) : wanted_(wanted) {}
  int choose_series(const wxString&, const wxString&, const std::vector<wxString>& lines,
                    int preselected) override {
    lines_ = lines;
    // No series preselected: the one a user came for cannot load, and
    // another is written only where the command line names it.
    unchosen_ = preselected < 0 && wanted_ <= 0;
    // The number given is compared whole: one beyond the list must not wrap
    // round onto a series listed.
    chosen_ = wanted_ <= 0 ? preselected : wanted_ <= long(lines_.size()) ? int(wanted_ - 1) : -1;
    if (size_t(chosen_) < lines_.size()) return chosen_;
    chosen_ = -1;
    missing_ = !unchosen_;
    return -1;
  }
  // Whether the series named was not there to be written (of an input that
  // opened as one series, only the first is).
  bool missing(bool opened) const { return missing_ || (opened && lines_.empty() && wanted_ > 1); }
  void tell(bool opened, bool written) const {
    if (unchosen_) {
      std::fprintf(stderr,
                   "nv_tool convert: nothing was written; of the series that load, --series N writes the N-th:\n");
      list(stderr, -1);
      return;
    }
    if (missing(opened)) {
      std::fprintf(stderr, "nv_tool convert: there is no series %ld; the input holds %s:\n", wanted_,
                   lines_.empty() ? "one series" : "these");
      list(stderr, -1);
      return;
    }
    if (chosen_ < 0) return;
    std::printf("%s the series: %s\n", written ? "Wrote" : "Could not write",
                static_cast<const char*>(lines_[size_t(chosen_)].utf8_str()));
    // Beside a series that cannot load, the one written may be the only one.
    if (lines_.size() < 2) return;
    std::printf("Not written, also found:\n");
    list(stdout, chosen_);
  }

 private:
  void list(FILE* to, int leave_out) const {
    for (size_t k = 0; k < lines_.size(); ++k)
      if (int(k) != leave_out)
        std::fprintf(to, "  --series %zu: %s\n", k + 1, static_cast<const char*>(lines_[k].utf8_str()));
  }

  long wanted_;
  std::vector<wxString> lines_;
  int chosen_ = -1;
  bool missing_ = false;
  bool unchosen_ = false;
};

int convert_usage() {
  std::fprintf(stderr,
               "usage: nv_tool convert [--series N] IN OUT.nii|OUT.nii.gz|OUT.nrrd|OUT.nhdr\n"
               "  --series N: of several series in IN, write the N-th as the tool lists them\n"
               "              (\"--series N: ...\" after a conversion); else the one of most slices\n");
  return 2;
}

}  // namespace

int run_convert(int argc, char** argv) {
  long wanted = 0;
  if (argc == 6 && std::strcmp(argv[2], "--series") == 0) {
    char* end = nullptr;
    wanted = std::strtol(argv[3], &end, 10);
    if (end == argv[3] || *end != '\0' || wanted < 1) return convert_usage();
    argv += 2;
    argc -= 2;
  }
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
  convert_series_choice choice(wanted);
  dicom_load_ui* const previous = dicom_utility::load_ui;
  dicom_utility::load_ui = &choice;
  // A conversion writes the whole data set or nothing.
  const bool opened = open_image_data(in, true);
  dicom_utility::load_ui = previous;
  if (!opened || choice.missing(opened)) {
    choice.tell(opened, false);
    return 1;
  }
  const bool written = dicom_utility::create_voxel_data(wxFileName(out), format, -2);
  choice.tell(opened, written);
  return written ? 0 : 1;
}
