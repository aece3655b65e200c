// The custom line procedures of the native data file's header and keyword
// lines, and the state a native read or write shares with them.
//
// A parse procedure receives the rest of its line after the keyword and
// returns whether the line was taken (or deliberately skipped); a write
// procedure writes all lines of its kind to the file's output stream. Their
// context is the native_read_context or native_write_context of the read or
// write in progress, null outside one.
#pragma once

#include <wx/filename.h>
#include <wx/string.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class base_res_t;
class wxOutputStream;

// Header and file-level lines.
bool parse_comment(wxString& text, void* context);
bool write_out_comment(wxOutputStream& out, void* context);
bool parse_end_header(wxString& text, void* context);
bool parse_dicom_frame_list(wxString& text, void* context);
bool write_out_dicom_frame_list(wxOutputStream& out, void* context);

// Frame records and the frame file.
bool parse_image_dat(wxString& text, void* context);
bool write_out_image_dat(wxOutputStream& out, void* context);
bool parse_bin_im_filename(wxString& text, void* context);
bool write_out_bin_im_filename(wxOutputStream& out, void* context);

// Decimal text of a timestamp, and the digit rule that reads one back:
// characters before the first digit are skipped, the digits that follow are
// taken, the first non-digit after them ends the number. A number past 64
// bits is refused.
wxString ulong_to_wxString(uint64_t value);
bool parse_unsigned_digits(const wxString& text, uint64_t& value);

// Where the frame loader gets its buffers: null means no memory. Lets the
// handling of memory shortage be exercised; null restores the default.
using frame_allocator = uint8_t* (*)(size_t bytes);
void set_frame_allocator(frame_allocator allocator);

// Objects.
bool parse_contour_dat(wxString& text, void* context);
bool write_out_contour_dat(wxOutputStream& out, void* context);
bool parse_object_dat(wxString& text, void* context);
bool write_out_object_dat(wxOutputStream& out, void* context);
bool parse_volume_dat(wxString& text, void* context);
bool write_out_volume_dat(wxOutputStream& out, void* context);

// Reslice planes, curves, landmarks and fiducials.
bool parse_reslice(wxString& text, void* context);
bool write_out_reslice(wxOutputStream& out, void* context);
bool parse_curve_dat(wxString& text, void* context);
bool write_out_curve_dat(wxOutputStream& out, void* context);
bool parse_landmark_dat(wxString& text, void* context);
bool write_out_landmark_dat(wxOutputStream& out, void* context);
bool parse_fiducial_dat(wxString& text, void* context);
bool write_out_fiducial_dat(wxOutputStream& out, void* context);

// What a read of a native data file could not keep as the file had it: lines
// skipped with a warning, frames given up for lack of memory, frame records
// that were cut or read incompletely, and a frame file whose size is not the
// one the data file announces.
struct native_read_losses {
  int32_t ignored_lines = 0;
  int32_t first_ignored_line = 0;  // its number from 1, 0 when none
  int32_t frames_dropped = 0;
  int32_t incomplete_records = 0;
  int32_t first_incomplete_line = 0;  // the line of the first, from 1; 0 when none
  int32_t frame_file_mismatches = 0;
  bool none() const {
    return ignored_lines == 0 && frames_dropped == 0 && incomplete_records == 0 &&
           frame_file_mismatches == 0;
  }
  // What was lost, for a message: "1 lines skipped, the first at line 9;
  // 2 incomplete frame records, the first at line 12", naming only the kinds
  // of loss there were. Empty when nothing was lost.
  wxString describe() const;
};

// State of the native read in progress. The header test and the lines that
// need the frame count ask it which header lines this very file contained,
// rather than flags that earlier writes may have left behind.
struct native_read_context {
  wxFileName path;
  std::vector<const base_res_t*> header_lines;  // header resources named by a line
  std::vector<const base_res_t*> body_lines;    // body resources named by a line
  bool header_done = false;
  bool frames_cut_for_memory = false;
  int32_t line = 0;  // the line being read, from 1
  native_read_losses losses;
  // Look-up tables the line procedures build for this read, so that lines
  // in any order are placed without scanning the lists from the front.
  std::shared_ptr<void> contour_index, landmark_index;

  bool in_header(const base_res_t* r) const;
  bool in_body(const base_res_t* r) const;
};

// The read a line procedure's context names (null outside a read).
inline native_read_context* native_read_of(void* context) {
  return static_cast<native_read_context*>(context);
}

// Puts the contours that the read's lines gave out of frame order in order;
// the reader calls it once the body is read (and the read's index does when
// it goes).
void finish_contour_lines(native_read_context& ctx);

class save_batch;

// State of the native write in progress: the frame file joins the data
// file's batch, so that both are put in place together.
struct native_write_context {
  save_batch* batch = nullptr;
  // Why the frame file could not be written, naming it; the data file's
  // save reports it once, in its own message.
  wxString frame_file_failure;
};
// The write a line procedure's context names (null outside a write).
inline native_write_context* native_write_of(void* context) {
  return static_cast<native_write_context*>(context);
}

// The name-and-extension part of a file name written on any system: split at
// both "/" and "\".
wxString file_name_part(const wxString& name);
