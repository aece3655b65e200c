// The MetaImage reader: a ".mhd" text header naming a raw data file beside
// it. Nothing is kept between calls: both files are opened and closed at
// every call.
#include <algorithm>
#include <string>
#include <vector>

#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/log.h>

#include "medical/dicom_utility.h"
#include "medical/reader_state.h"
#include "medical/volume_headers.h"
#include "medical/volume_reader_support.h"
#include "registry/printable_text.h"


namespace {

constexpr int64_t kMaxHeaderBytes = 1 << 20;

void mhd_warn(const wxString& text) { wxLogWarning("%s", text); }

// The range of the last data file of wide samples read, kept in the read ctx.
wide_range_cache_t& mhd_ranges(data_read_context& ctx) {
  std::shared_ptr<void>& held = ctx.state.mhd;
  if (!held) held = std::make_shared<wide_range_cache_t>();
  return *static_cast<wide_range_cache_t*>(held.get());
}

}  // namespace

int read_mhd_data(wxFileName name, int frame, int index, uint16_t* raw, uint8_t* display,
                  position_t* position, data_read_context& ctx) {
  const wxString path = name.GetFullPath();
  if (!wxFileExists(path)) return 0;
  mhd_info_t h;
  {
    volume_stream s;
    if (!s.open(path, 0, false)) return 0;
    const int64_t size = s.file_size();
    if (size <= 0) return 0;
    // Only the start of a large file is read: enough for any header, and
    // for the refusal of one whose data follow it in the same file.
    const int64_t n = std::min(size, kMaxHeaderBytes);
    std::string text(size_t(n), '\0');
    if (!s.read(&text[0], n)) return 0;
    // A large file that does not open as text (a NIfTI or DICOM file tried
    // before its own reader) is not parsed as a header at all.
    if (size > kMaxHeaderBytes && text.find('\0') < size_t(std::min<int64_t>(n, 4096))) return 0;
    wxString warning;
    const int r = parse_mhd_header(text.data(), text.size(), h, warning);
    if (r < 0 || (r == 0 && size <= kMaxHeaderBytes)) {
      if (!warning.empty()) mhd_warn(warning);
      return r;
    }
    // A header this large is no MetaImage header.
    if (size > kMaxHeaderBytes) return 0;
  }
  if (index >= h.frames) {
    mhd_warn("This MHD file does not contain all the information Norvelith requires.");
    return 0;
  }
  if (index < 0) return 1;

  const wxString data_path = wxFileName(name.GetPath(), h.data_file).GetFullPath();
  volume_stream data;
  const int64_t slice = h.slice_bytes();
  if (!data.open(data_path, 0, false)) {
    mhd_warn(wxString::Format("The MHD data file '%s' does not exist or is not openable.",
                              printable_text(data_path)));
    return -1;
  }
  // The voxels the header announces must all be in the data file before
  // anything is read: a short file is refused at once, not frame by frame.
  const int64_t size = data.file_size(), volume = slice * h.frames;
  const int64_t start = h.header_bytes < 0 ? size - volume : h.header_bytes;
  if (size < 0 || start < 0 || size - start < volume) {
    mhd_warn(wxString::Format("The MHD data file '%s' holds %lld bytes, fewer than the %lld bytes of "
                              "the %li x %li x %li voxels (after %lld header bytes) that its header "
                              "announces.",
                              printable_text(data_path), static_cast<long long>(size),
                              static_cast<long long>(volume),
                              long(h.columns), long(h.rows), long(h.frames),
                              static_cast<long long>(std::max<int64_t>(start, 0))));
    return -1;
  }

  // Signed samples are stored offset so that raw values stay unsigned: 16-bit
  // ones by 32768, 8-bit ones by 128. Wide samples are mapped onto 16 bits
  // by their range over the whole volume (one pass, once per file).
  const double offset = !h.is_signed ? 0.0 : h.bytes_per_sample == 1 ? -128.0 : -32768.0;
  ctx.description.file_rescale = {1.0, offset};
  wide_map_t map;
  if (h.wide != wide_kind::none) {
    wide_range_cache_t& ranges = mhd_ranges(ctx);
    if (!wide_range_cached(ranges, data_path)) {
      volume_stream scan;
      wide_range_t range;
      if (!scan.open(data_path, start, false) ||
          !wide_range_scan(scan, h.frames, slice, 0, h.wide, h.big_endian, range)) {
        mhd_warn("Unable to read data from MHD file.");
        return -1;
      }
      wide_range_remember(ranges, data_path, range);
    }
    map = wide_map_of(ranges.range);
    ctx.description.file_rescale = {map.step, map.lo};
    if (!raw) {
      const wxString note = wide_loss_note(ranges.range, "This MHD file");
      if (!note.empty()) mhd_warn(note);
    }
  }
  ctx.description.source_type = "MHD";
  ctx.description.value_units = "??";

  if (!raw) {
    const bool eight = h.bytes_per_sample == 1;
    double centre = eight ? 127 : 2000, width = eight ? 256 : 4000;
    const file_rescale_t& r = ctx.description.file_rescale;
    if (h.wide != wide_kind::none) fit_window_to_raw_range(centre, width, r.slope, r.intercept);
    write_volume_description(ctx.description, path, h.columns, h.rows, h.frames,
                             h.spacing_mm[0] / 10, h.spacing_mm[1] / 10, centre, width, r.slope,
                             r.intercept);
    return h.columns * h.rows;
  }
  ctx.description.locations_from_file = true;
  ctx.description.data_16bit = true;
  ctx.description.patient_coordinates = false;
  ctx.description.data_8bit = h.bytes_per_sample == 1;
  ctx.description.padding_value = 0;
  ctx.description.slice_thickness = h.spacing_mm[2] / 10;
  const vec3_t origin{h.offset_mm[0], h.offset_mm[1], h.offset_mm[2]};
  const vec3_t at =
      vec3_scalar_mul(0.1, origin + vec3_scalar_mul(double(index) * h.spacing_mm[2], h.direction[2]));
  record_frame(ctx.description, frame, frame_location(at, h.direction[0], h.direction[1]),
               h.spacing_mm[0], h.spacing_mm[1], position);

  if (h.columns == pending_long(L"RES_BUF_WIDTH", -1) && h.rows == pending_long(L"RES_BUF_HEIGHT", -1)) {
    const size_t count = size_t(h.columns) * size_t(h.rows);
    bool ok = data.skip(start + int64_t(index) * slice);
    std::vector<uint8_t> samples;
    if (ok && h.wide != wide_kind::none) {
      samples.resize(size_t(slice));
      ok = data.read(samples.data(), slice);
    } else if (ok) {
      ok = h.bytes_per_sample == 1 ? display && data.read(display, int64_t(count))
                                   : data.read(raw, int64_t(count) * 2);
    }
    if (!ok) {
      mhd_warn("Unable to read data from MHD file.");
      return -1;
    }
    if (h.wide != wide_kind::none) {
      wide_to_raw(samples.data(), count, h.wide, h.big_endian, map, raw);
    } else if (h.bytes_per_sample == 1) {
      if (h.is_signed)
        for (size_t i = 0; i < count; ++i) display[i] = uint8_t(display[i] ^ 0x80u);
    } else {
      if (h.big_endian)
        swap_sample_bytes(raw, count, h.is_signed);
      else if (h.is_signed)
        invert_sign_bits(raw, count);
    }
  }
  return h.columns * h.rows;
}
