// What the thickness commands share: opening the data and the settings file
// into the headless session the caller holds.
#pragma once

#include <wx/filename.h>
#include <wx/string.h>

#include <cstdio>
#include <vector>

#include "data/data_io_ui.h"
#include "data/file_menu.h"
#include "data/file_menu_settings.h"
#include "data/native_file.h"
#include "registry/resource_table.h"
#include "surfaces/surface_interp.h"
#include "thickness/surface_thickness_work.h"
#include "thickness/thickness_technique.h"

// Answers Yes to the questions of opening the data (whether to sort DICOM
// frames whose file names are out of slice order), as a conversion does, so
// that the same files give every thickness command the same volume.
class thickness_tool_ui final : public console_data_io_ui {
 public:
  bool ask_yes_no(const wxString& caption, const wxString& question) override {
    message(wxLOG_Message, caption + ": " + question + "\nAnswered Yes.");
    return true;
  }
};

// Prints the mean thickness of the measured vertices twice: the plain mean,
// and the mean weighted by each vertex's inverse variance, as the Thickness
// page's surface average is. Thin walls carry larger errors, so the weighted
// mean leans towards the thick ones.
inline void print_mean_thickness(const std::vector<double>& thickness, const std::vector<double>& errors) {
  double plain = 0.0;
  long count = 0;
  for (size_t i = 0; i < thickness.size() && i < errors.size(); ++i)
    if (errors[i] != kThicknessNoValue) {
      plain += thickness[i];
      ++count;
    }
  if (count > 0) std::printf("plain_mean_thickness_mm %.6g\n", plain / double(count));
  double sum = 0.0, weight = 0.0;
  surface_thickness_work::weighted_average(thickness, errors, sum, weight);
  if (weight > 0.0) std::printf("weighted_mean_thickness_mm %.6g\n", sum / weight);
}

// Opens IN as File > Open does (".hm" as a native file, anything else as image
// data), applies SETTINGS as File > Open settings does and the presets of the
// technique they choose as the Thickness page does. False, with the reason
// already reported, when either file cannot be read.
inline bool open_for_thickness(const wxString& in, const wxString& settings) {
  const bool native = wxFileName(in).GetExt().Lower() == "hm";
  if (!(native ? open_native_file(in) : open_image_data(in))) return false;
  if (!read_settings_file(settings)) return false;
  thickness_apply_technique(resource_table->RES_THICKNESS_TYPE->read());
  return true;
}
