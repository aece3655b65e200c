// How the files under what the user opened become series: one decision from
// the files' headers alone, without reading a file, so that a folder, one of
// its files, a numbered run and nv_tool give the same series, the same
// refusals and the same warnings. Internal to the volume readers.
//
// Files of one Series Instance UID form one series wherever they lie in the
// tree, but copies side by side (folders that hold the same images) are
// series of their own, never mixed. A series falls into parts: images of another kind (SOP class),
// another size or orientation, a localizer or another b-value form a part of
// their own beside the main images (the part of most files). What cannot
// load is never offered: a series with a file cut short, or with a file of
// another size or spacing among its slices, is refused with its cause.
#pragma once

#include <wx/string.h>

#include <cstddef>
#include <vector>

#include "medical/dicom_identity.h"
#include "medical/dicom_utility.h"

// One file under what was opened, as the scan describes it.
struct series_file_t {
  wxString path;
  wxString folder;        // the folder the file lies in
  // A reader took it as an image: the DICOM parser (header.is_dicom) or
  // the reader of another image format. The header's size, pixel spacing,
  // frames, series UID and description are then what that reader found.
  bool taken = false;
  bool multi_frame = false;  // taken as one file of several frames or pages
  // What the file says: a DICOM file's header, read even from a file cut
  // short; for another image, its size, spacing and pages only.
  dicom_identity_t header;
  // Why the DICOM parser cannot read the file (its own words), empty when
  // it can or gave no reason.
  wxString damage;
  // The file cannot be opened or read at all (damage says why): it may be a
  // slice of any series in its folder.
  bool unreadable = false;
};

// One line the user may choose: the images of a series' part, or a sequence
// of other images of one size in one folder.
struct series_line_t {
  bool is_dicom = false;
  bool multi_frame = false;  // one multi-frame file
  wxString series_uid;
  wxString description;
  wxString part;             // empty for a series' main images, else what sets the part apart
  bool localizer = false;    // Image Type names LOCALIZER
  int frame_count = 0;
  // Places of its images where they repeat places (a time series, repeated
  // acquisitions): such images are no one volume; 0 when they do not repeat.
  int places = 0;
  int width = 0, height = 0;
  // Every frame is placed by its file, so that the frames can form a
  // volume (a cine or other 2D frames cannot).
  bool placed = false;
  std::vector<size_t> files;  // indices into the input, in the input's order
};

// A file the decision leaves out, and why (a sentence).
struct series_note_t {
  size_t file = 0;
  wxString text;
  size_t same_as = 0;  // for a copy: the file it copies
};

// A series or part that cannot load: the file that shows it, the message
// (a sentence that follows the file's path), and the files it concerns.
struct series_refusal_t {
  size_t file = 0;
  wxString cause;
  std::vector<size_t> files;
  int images = 0;  // image files of the series or part
  bool localizer = false;
};

struct series_decision_t {
  std::vector<series_line_t> lines;  // what loads, in the order of their first files
  // The line a user came for: the one of most frames, never a localizer
  // while another line exists, nor images that repeat their places while a
  // line of another series' volume exists, nor frames that their files do
  // not place while a line of placed frames exists; -1 when there is no line, or when
  // a refused series holds more images than that line (the series the user
  // came for cannot load, and another is not loaded in its place).
  int default_line = -1;
  std::vector<series_refusal_t> refusals;
  std::vector<series_note_t> copies;    // another file holds the same image (a warning)
  std::vector<series_note_t> no_image;  // DICOM objects that hold no image (a note)
};

series_decision_t decide_series(const std::vector<series_file_t>& files);

// Takes what a reader's scan found in the file (`found`, its entry in the
// series list) into the file's description.
void take_scan_entry(series_file_t& f, const data_series_t& found);

// Why a multi-frame file cannot load because its pixel data hold fewer
// frames than its Number of Frames announces; empty when they hold them all
// or the header cannot tell.
wxString frames_short(const dicom_identity_t& h);

// Why a series is not loaded when one of its files cannot be read: `why` in
// the reader's words, or nothing when it gave none. The decision, the load
// and the frame reads give the one sentence.
wxString unreadable_slice_cause(const wxString& why);

// Why a file of a series, as the scan read its header and as it reads now,
// is no longer the file the series was decided from (replaced by another
// image, cut short since); empty when it is the same.
wxString changed_since_scan(const dicom_identity_t& scanned, const dicom_identity_t& now);

// Whether two images' positions (mm) are one place of a series.
bool same_place(const vec3_t& a, const vec3_t& b);
// Whether two images' rows and columns point the same ways (or neither file
// gives them).
bool same_orientation(const dicom_identity_t& a, const dicom_identity_t& b);

// The line that holds input file `file`, or for a copy left out the line of
// the file it copies; -1 when none does.
int series_line_of(const series_decision_t& d, size_t file);
// The refusal that concerns input file `file`; -1 when none does.
int series_refusal_of(const series_decision_t& d, size_t file);

// Where the instance numbers of line `l`'s series, over every file of the
// series in `files`, visibly do not cover it: numbers missing before the
// first (as many as the files hold, or more), inside the run, or after the
// last where Images in Acquisition counts more. The missing numbers in
// words ("1 to 40", "7 and 9 to 11"), with why they count as missing; empty
// where the numbers cover the series or cannot tell (no numbers, numbers
// that repeat or run in steps, a localizer, a multi-frame file, images
// that repeat their places).
wxString instances_missing(const series_line_t& l, const std::vector<series_file_t>& files);
