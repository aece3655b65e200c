// Objects from label data: the loaded image values taken as labels 1 to 255,
// one object per label value, each traced into contours on every frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include <wx/string.h>

// How stored samples become label values: 8-bit display values as they are,
// or 16-bit raw values calibrated by value = raw x slope + intercept, the
// padding value left out.
struct label_calibration {
  bool wide = false;
  double slope = 1.0, intercept = 0.0;
  uint16_t padding = 0;
  bool has_padding = false;
};

struct label_scan {
  bool categorical = true;
  std::vector<int32_t> labels;  // increasing; collecting stops at 201
  // Per label, the stored value it was found as: the value traced, so that a
  // calibration that does not invert exactly still finds the label's pixels.
  std::vector<int32_t> stored;
};

// How often each label 0 to 255 occurs and the stored value it was first
// found as (-1 before).
struct label_counts {
  std::vector<size_t> count = std::vector<size_t>(256);
  std::vector<int32_t> stored = std::vector<int32_t>(256, -1);
};

// Adds the labels of one frame's samples (8-bit or 16-bit as calibration
// says) to counts; false as soon as a value is no whole label from 1 to 255
// (a calibrated 16-bit value more than 0.01 from a whole number).
bool count_labels(const uint8_t* display, const uint16_t* raw, size_t pixels,
                  const label_calibration& calibration, label_counts& counts);
// The labels found in counts.
label_scan labels_from_counts(const label_counts& counts, bool categorical);

// The labels of every frame of the frame store, as the Draw page reads them.
label_calibration loaded_label_calibration();
label_scan scan_loaded_labels(const label_calibration& calibration);

struct label_plan {
  std::vector<int32_t> targets;     // the object of each label
  std::vector<int32_t> raw_values;  // the stored value each label is traced from
  wxString refusal;                 // a warning when nothing may be made
};

// Which objects the labels fill from current_object: from current_object on
// in label order, or, from object 0, label L into object L - 1. Refused when
// the data are not categorical, some target lies beyond the 200 objects, or
// there is no label.
label_plan plan_label_objects(const label_scan& scan, int32_t current_object,
                              const label_calibration& calibration);

// Traces each planned label into its object (renamed, reset and without its
// surface, which leaves its resource in a commit of its own before it is
// freed); step(i) is told of label i and stops the loop by returning false.
// True when any object received contours; CONT is then raised and committed.
bool make_label_objects(const label_plan& plan, const std::function<bool(int)>& step);

// Reads label volumes or DICOM segmentation and structure-set files into
// objects, each file into the objects after those the previous file filled,
// starting at the current object, which is restored afterwards when there
// were several files. read(path) gives the number of objects a file filled
// (0 for nothing); progress(i, path) is told of file i first and ends the
// loop by returning false. Files that do not exist are passed over; the
// files left when the objects run out are discarded with a warning.
void import_object_files(const std::vector<wxString>& paths,
                         const std::function<int(const wxString& path)>& read,
                         const std::function<bool(int index, const wxString& path)>& progress);

// One file of import_object_files through the readers: as a label volume
// when filter (the file dialog's entry) is 0 or 1 or the name ends in "nii",
// "gz" or "hdr", else as DICOM objects when the DICOM reader claims it.
int read_object_file(const wxString& path, int filter);
