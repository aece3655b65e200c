// The readers behind the frame dispatch, each given the read it belongs to,
// and the pending resource writes of a probe. Internal to the volume readers.
#pragma once

#include <wx/filename.h>
#include <wx/string.h>

#include <cstdint>

#include "data/dynabuf.h"
#include "medical/dicom_utility.h"
#include "registry/hm_resource.h"

// The program's DICOM parser: the last reader of read_dicom_data. fell_back
// says that name is the caller's own file because the file index mapped to
// no readable file; index then selects a frame within it.
int read_dicom_file(const wxFileName& name, int frame, int index, uint16_t* raw, uint8_t* display,
                    position_t* position, bool fell_back, data_read_context& ctx);
// Its three uses: enter the file in the description's series_list; write the
// data set's description as pending writes; decode frame `index` of the file
// into frame slot `frame`. Each returns the pixel count, 0 when refused.
int dicom_scan_file(const wxFileName& name, int index, bool fell_back, data_read_context& ctx);
int dicom_probe_file(const wxFileName& name, int index, bool fell_back, data_read_context& ctx);
int dicom_read_frame(const wxFileName& name, int frame, int index, uint16_t* raw, uint8_t* display,
                     position_t* position, bool fell_back, data_read_context& ctx);

// The volume file readers plugged into read_dicom_data's reader slots.
int read_mhd_data(wxFileName name, int frame, int index, uint16_t* raw, uint8_t* display,
                  position_t* position, data_read_context& ctx);
int read_nrrd_data(wxFileName name, int frame, int index, uint16_t* raw, uint8_t* display,
                   position_t* position, data_read_context& ctx);
int read_hdr_data(wxFileName name, int frame, int index, uint16_t* raw, uint8_t* display,
                  position_t* position, data_read_context& ctx);

// The calibration a frame was read with, and its padding value (0: none).
struct frame_calibration_t {
  file_rescale_t rescale;
  uint16_t padding = 0;
};

// Frames whose files calibrate them differently (as PET scanners write a
// slope per slice) are laid on one slope and intercept, so that the data
// set holds every frame's values. True when any frame's calibration differs
// from the first's.
bool calibrations_differ(const std::vector<frame_calibration_t>& cal);
// The slope and intercept for frames raws[k] read with cal[k], chosen from
// the values of all of them as wide volume samples are: every value comes
// back within range / 65535, whole values spanning fewer than 65535 exactly.
file_rescale_t common_calibration(const std::vector<uint16_t*>& raws,
                                  const std::vector<frame_calibration_t>& cal, size_t pixels);
// Rewrites each frame's raw values for calibration r (null frames passed
// over); padding pixels take one padding value, which d keeps, with r.
void lay_on_calibration(const std::vector<uint16_t*>& raws, const std::vector<frame_calibration_t>& cal,
                        size_t pixels, const file_rescale_t& r, data_description_t& d);

// Pending writes and pending values of resources found by name; a resource
// that does not exist (a test without the resource table) is passed over.
void write_pending_long(const wchar_t* name, int32_t value);
void write_pending_bool(const wchar_t* name, bool value);
void write_pending_double(const wchar_t* name, double value);
void write_pending_string(const wchar_t* name, const wxString& value);
void write_pending_flag_string(const wchar_t* name, const wxString& value);
int32_t pending_long(const wchar_t* name, int32_t fallback);
bool pending_bool(const wchar_t* name, bool fallback);

template <class R>
R* find_resource(const wchar_t* name) {
  return dynamic_cast<R*>(base_res_t::find(name));
}
