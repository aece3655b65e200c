// What a DICOM file says about the series it belongs to, read from its
// header alone, even when the file is cut short: the folder scan uses it to
// tell a damaged file of a series from a file of another series, an object
// that holds no image, or a file that is not DICOM. Internal to the volume
// readers.
#pragma once

#include <wx/string.h>

#include "data/geometry.h"

class dicom_held_file;

struct dicom_identity_t {
  bool is_dicom = false;        // "DICM" at byte 128, or an element of group 0008 read
  wxString sop_instance_uid;    // SOP Instance UID (0008,0018), empty when not read
  bool has_series_uid = false;  // Series Instance UID (0020,000E) read
  wxString series_uid;
  bool has_position = false;  // Image Position (Patient) (0020,0032) read
  vec3_t position;
  bool has_orientation = false;  // Image Orientation (Patient) (0020,0037) read
  vec3_t row_dir, col_dir;
  bool has_image_size = false;  // Rows (0028,0010) and Columns (0028,0011) read
  int rows = 0, columns = 0;
  bool has_spacing = false;  // Pixel Spacing (0028,0030) read: rows, then columns, mm
  double spacing[2] = {0, 0};
  bool has_pixel_data = false;  // the header of a pixel data element (7FE0,xxxx) read
  wxString sop_class_uid;       // SOP Class UID (0008,0016)
  wxString image_type;          // Image Type (0008,0008), as stored
  wxString modality;            // Modality (0008,0060)
  wxString description;         // Series Description (0008,103E)
  bool has_instance_number = false;  // Instance Number (0020,0013)
  long instance_number = 0;
  bool has_acquisition_number = false;  // Acquisition Number (0020,0012)
  long acquisition_number = 0;
  long images_in_acquisition = 0;  // Images in Acquisition (0020,1002), 0 when absent
  int frames = 1;                    // Number of Frames (0028,0008), 1 when absent
  int samples = 1;                   // Samples per Pixel (0028,0002)
  int bits_allocated = 0;            // Bits Allocated (0028,0100), 0 when absent
  // Frames the pixel data hold: whole frames of a value of defined length,
  // fragments that hold bytes of encapsulated data; -1 when not known.
  long frames_held = -1;
  // Where each frame is placed by the file: Image Position (Patient) or
  // Slice Location read, per-frame functional groups or a Grid Frame
  // Offset Vector (3004,000C) present.
  bool places_frames = false;
  bool has_b_value = false;          // Diffusion b-value (0018,9087)
  double b_value = 0;
  // The file ends inside an element, inside a sequence it opens or inside
  // the pixel data it announces; cut_at says where. A complete data set
  // without pixel data is not cut.
  bool cut = false;
  wxString cut_at;
};

// Reads the top-level elements up to the pixel data, passing over
// sequences, then checks that the pixel data (its items, for encapsulated
// data) lie within the file; stops quietly at the end of the file or at
// damage, which it marks as a cut. The file is opened from `held` when
// that holds it.
dicom_identity_t read_dicom_identity(const wxString& path, const dicom_held_file* held = nullptr);

// Whether p lies on the line through `on` along the normal of its rows and
// columns (the line of a series' slice positions), within `tolerance` mm.
bool on_slice_line(const dicom_identity_t& on, const vec3_t& p, double tolerance);
