// What a DICOM file says about the series it belongs to, read from its
// header alone, even when the file is cut short: the folder scan uses it to
// tell a damaged file of a series from a file of another series or a file
// that is not DICOM. Internal to the volume readers.
#pragma once

#include <wx/string.h>

#include "data/geometry.h"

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
};

// Reads the top-level elements up to the pixel data, passing over
// sequences; stops quietly at the end of the file or at damage.
dicom_identity_t read_dicom_identity(const wxString& path);

// Whether p lies on the line through `on` along the normal of its rows and
// columns (the line of a series' slice positions), within `tolerance` mm.
bool on_slice_line(const dicom_identity_t& on, const vec3_t& p, double tolerance);
