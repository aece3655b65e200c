// The native data file's own lines: comments, RES_DICOM_FRAME_LIST and the
// header test of RES_END_HEADER; and the attachment of every line procedure.
#include <wx/stream.h>

#include <climits>
#include <string>

#include "data/data_io_ui.h"
#include "data/data_line_procs.h"
#include "data/data_lines.h"
#include "data/native_file.h"
#include "registry/resource_table.h"

namespace {
void header_error(const wxString& text) { data_report(wxLOG_Error, text); }
}  // namespace

// ---- comments --------------------------------------------------------------

bool parse_comment(wxString& text, void*) {
  // Each call extends the pending list and writes that same list back, so comment lines gather in
  // the order they are read.
  auto* res = resource_table->RES_COMMENT;
  std::vector<wxString>* list = res->pending();
  list->push_back(text);
  res->write_no_changeprocs(list);
  return true;
}

// The whole block is built in one string and handed over in a single write_bytes call. Each
// comment gets the "# " prefix and its own line end; an empty list gives an empty string.
bool write_out_comment(wxOutputStream& out, void*) {
  std::string s;
  for (const wxString& c : *resource_table->RES_COMMENT->read()) {
    s += "# ";
    append_line_text(s, c);
    s += '\n';
  }
  if (write_bytes(out, s)) return true;
  header_error("Error writing out comment lines to ascii data file.");
  return false;
}

// ---- RES_DICOM_FRAME_LIST --------------------------------------------------

bool parse_dicom_frame_list(wxString& text, void*) {
  word_reader words(text);
  std::vector<long>* list = resource_table->RES_DICOM_FRAME_LIST->pending();
  int32_t n;
  // At least one number is required. After the first, the list simply ends at the first failed
  // next_int, without an error. Numbers are appended to whatever the pending list already holds.
  if (!words.next_int(n)) {
    header_error("Problem reading frame number in RES_DICOM_FRAME_LIST line");
    return false;
  }
  do {
    list->push_back(n);
  } while (words.next_int(n));
  return true;
}

bool write_out_dicom_frame_list(wxOutputStream& out, void*) {
  const std::vector<long>* list = resource_table->RES_DICOM_FRAME_LIST->read();
  // An absent or empty list writes no line at all, since parse_dicom_frame_list would reject the
  // keyword with no number after it.
  if (!list || list->empty()) return true;
  std::string s = "RES_DICOM_FRAME_LIST";
  for (long n : *list) {
    s += ' ';
    append_int(s, n);
  }
  s += '\n';
  if (write_bytes(out, s)) return true;
  header_error("Error writing out RES_DICOM_FRAME_LIST line to ascii data file.");
  return false;
}

// ---- RES_END_HEADER --------------------------------------------------------

// Checks and completes the header. What a missing line means is decided from
// the lines of this file, never from flags earlier writes may have left.
bool parse_end_header(wxString&, void* context) {
  resource_table_t& t = *resource_table;
  const native_read_context* ctx = native_read_of(context);
  // With no read context every line counts as present, so no value below is defaulted and the
  // resources are judged by what they hold.
  auto in_file = [&](const base_res_t* r) { return !ctx || ctx->in_header(r); };

  // These flags are cleared before the test below, so that a value still pending from before
  // cannot make a file without the line fail as RF data.
  if (!in_file(t.RES_BUF_RF)) t.RES_BUF_RF->write_no_changeprocs(false);
  if (!in_file(t.RES_BUF_DICOM)) t.RES_BUF_DICOM->write_no_changeprocs(false);
  if (t.RES_BUF_RF->pending()) {
    header_error("Norvelith can't load RF data, try Halmondo instead.\n");
    return false;
  }
  if (!in_file(t.RES_BUF_WIDTH) || !in_file(t.RES_BUF_HEIGHT)) {
    // The DICOM flag only picks the wording here; a missing width or height fails the header
    // either way.
    header_error(t.RES_BUF_DICOM->pending()
                     ? "File specifies non-Norvelith image data, but either buf_width or buf_height is "
                       "missing.\n"
                     : "File specifies image data, but either buf_width or buf_height is missing.\n");
    return false;
  }

  const int32_t w = t.RES_BUF_WIDTH->pending();
  const int32_t h = t.RES_BUF_HEIGHT->pending();
  const int32_t f = t.RES_BUF_FRAMES->pending();
  if (w < 1 || h < 1) {
    header_error(
        wxString::Format("The RES_BUF_WIDTH and RES_BUF_HEIGHT lines give frames of %i x %i "
                         "pixels; both must be at least 1.\n",
                         w, h));
    return false;
  }
  // The product is formed in 64 bits because two valid 32-bit sides can overflow 32 bits. 46340 x
  // 46340 is 2147395600 and passes; 46341 x 46341 is 2147488281, above 2147483647, and is refused.
  const long long size = static_cast<long long>(w) * h;
  if (size > INT32_MAX) {
    header_error(
        wxString::Format("The RES_BUF_WIDTH and RES_BUF_HEIGHT lines give frames of %i x %i "
                         "pixels, more than the %i pixels a frame can hold.\n",
                         w, h, INT32_MAX));
    return false;
  }
  // Only a negative count is refused; zero frames is accepted.
  if (f < 0) {
    header_error(wxString::Format("The RES_BUF_FRAMES line gives a negative frame count (%i).\n", f));
    return false;
  }
  const int32_t s = static_cast<int32_t>(size);
  // Both the current and the pending size must already match for the write to be skipped; a
  // difference in either one stores the new size.
  if (t.RES_FRAME_SIZE->read() != s || t.RES_FRAME_SIZE->pending() != s)
    t.RES_FRAME_SIZE->write_no_changeprocs(s);
  if (!in_file(t.RES_POS_REC)) t.RES_POS_REC->write_no_changeprocs(false);

  t.RES_END_HEADER->write_no_changeprocs();
  // Set only once every check has passed; each early return above leaves header_done as it was.
  if (native_read_context* c = native_read_of(context)) c->header_done = true;
  return true;
}

// ---- installation ----------------------------------------------------------

void install_data_file_procs() {
  // Without a global table this does nothing; otherwise it passes that table to the overload
  // below.
  if (resource_table) install_data_file_procs(*resource_table);
}

// Goes through one table of resource, parser and writer. The resources must exist already, since
// each pointer is dereferenced. Both setters run for each row, so the nullptr for RES_END_HEADER
// is stored as its write procedure. The procedures defined above work on the global
// resource_table, not on t.
void install_data_file_procs(resource_table_t& t) {
  const struct {
    base_res_t* resource;
    base_res_t::parse_proc_t parse;
    base_res_t::write_proc_t write;
  } procs[] = {
      {t.RES_END_HEADER, parse_end_header, nullptr},
      {t.RES_DICOM_FRAME_LIST, parse_dicom_frame_list, write_out_dicom_frame_list},
      {t.RES_COMMENT, parse_comment, write_out_comment},
      {t.CONT, parse_contour_dat, write_out_contour_dat},
      {t.OBJECT, parse_object_dat, write_out_object_dat},
      {t.VOLUME, parse_volume_dat, write_out_volume_dat},
      {t.RESLICE, parse_reslice, write_out_reslice},
      {t.CURVE, parse_curve_dat, write_out_curve_dat},
      {t.LANDMARK, parse_landmark_dat, write_out_landmark_dat},
      {t.FIDUCIAL, parse_fiducial_dat, write_out_fiducial_dat},
      {t.IM, parse_image_dat, write_out_image_dat},
      {t.RES_BIN_IM_FILENAME, parse_bin_im_filename, write_out_bin_im_filename},
  };
  for (const auto& p : procs) {
    p.resource->set_parse_proc(p.parse);
    p.resource->set_write_proc(p.write);
  }
}
