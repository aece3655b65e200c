// The decision of which pixels a DICOM file holds and how they become grey,
// made in one place from the data set's elements: the samples, bits and byte
// order, the photometric interpretation and its conversion, planar or
// interleaved storage, the palette, the codec and the calibration; or the
// refusal with its cause. The parser carries the plan out.
#pragma once

#include <cstdint>
#include <vector>

#include <wx/string.h>

#include "medical/dicom_elements.h"
#include "medical/dicom_pixels.h"
#include "medical/dicom_utility.h"

// The elements of a data set that the decision reads, as the walk found them.
struct dicom_image_elements {
  wxString modality = "DICOM";
  int samples = 1, rows = 0, columns = 0, bits = 0;
  bool is_signed = false;
  wxString photometric;  // Photometric Interpretation, upper case, without spaces around
  bool planar = false;   // Planar Configuration 1: colour stored plane by plane
  // Palette descriptors (entries, first mapped value, bits) and data, red,
  // green and blue; the data as the file stores them.
  uint16_t palette_descriptor[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
  bool has_palette_descriptor[3] = {false, false, false};
  std::vector<uint8_t> palette_data[3];
  bool has_palette_data[3] = {false, false, false};
  bool segmented_palette = false;
  int64_t frames = 1;
  double intercept = -1000, slope = 1;
  bool has_rescale = false;
  bool has_intercept = false, has_slope = false;
  // Stored values mapped through a table that the program does not apply.
  bool has_modality_lut = false;
  double dose_scaling = 1;
  bool has_dose_scaling = false;
  wxString dose_units;
  // The rescale given in each frame's functional group, in frame order,
  // when the frames carry their own.
  std::vector<double> frame_slopes, frame_intercepts;
};

// How the Pixel Data element holds the samples.
struct dicom_pixel_storage {
  bool encapsulated = false;  // compressed fragments
  bool words = false;         // VR OW
  dicom_syntax_t syntax;
};

struct dicom_image_plan {
  // Why the image cannot be shown, as soon as its elements are known
  // (colour kinds and palettes); empty when it can.
  wxString refusal;
  // Why its samples cannot be read, which a frame read reports: bits other
  // than 8 or 16, or a compression that no decoder here takes. Empty when
  // they can.
  wxString bits_refusal;
  wxString codec_refusal;
  // The samples and their conversion to grey; format.palette points at
  // palette, so a plan is used where it was made.
  pixel_format_t format;
  palette_t palette;
  // 8-bit samples in the 16-bit words of a big-endian file: swapped in pairs.
  bool swap_words = false;
  // Colour that only a JPEG or JPEG 2000 decoder turns into RGB.
  bool decoder_converts = false;
  // Stored to calibrated values, and what the values are.
  file_rescale_t calibration;
  wxString modality;
  wxString value_units;

  dicom_image_plan() = default;
  dicom_image_plan(const dicom_image_plan& o) { *this = o; }
  dicom_image_plan& operator=(const dicom_image_plan& o);
};

// The plan for frame `index` (which selects a per-frame rescale).
dicom_image_plan plan_dicom_image(const dicom_image_elements& e, const dicom_pixel_storage& storage,
                                  int index);
