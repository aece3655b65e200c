// The NRRD reader: a ".nrrd" file with its data after the header, or a
// ".nhdr" naming a data file beside it; raw or gzip. The stream stays open
// while frames of the same file are read in increasing slice order.
#include <algorithm>
#include <string>
#include <vector>

#include <wx/file.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/log.h>

#include "data/file_read.h"
#include "medical/dicom_utility.h"
#include "medical/reader_state.h"
#include "medical/volume_headers.h"
#include "medical/volume_reader_support.h"
#include "registry/printable_text.h"


namespace {

constexpr int kNrrdNoSlice = 10000;
// A header is text of modest size; more than this without its empty line is refused.
constexpr int64_t kNrrdMaxHeaderBytes = 1 << 20;

struct nrrd_state_t {
  volume_stream stream;
  wxString path;
  int last_slice = kNrrdNoSlice;
  nrrd_info_t info;
  // Raw values to calibrated ones, and the map of wide samples onto 16 bits.
  double slope = 1, intercept = 0;
  wide_map_t map;
  wide_range_cache_t ranges;
};

// The open stream and last slice of the read ctx, kept between its frame reads.
nrrd_state_t& nrrd_state(data_read_context& ctx) {
  std::shared_ptr<void>& held = ctx.state.nrrd;
  if (!held) held = std::make_shared<nrrd_state_t>();
  return *static_cast<nrrd_state_t*>(held.get());
}

void nrrd_warn(const wxString& text) { wxLogWarning("%s", text); }

void nrrd_close_streams(data_read_context& ctx) {
  nrrd_state(ctx).stream.close();
  nrrd_state(ctx).path.clear();
  nrrd_state(ctx).last_slice = kNrrdNoSlice;
}

const char* const kNrrdIncomplete = "This NRRD file does not contain all the information Norvelith requires.";

// Reads and parses the header of path: 0, -1 or 1.
int read_header(const wxString& path, nrrd_info_t& info, data_read_context& ctx) {
  volume_stream& s = nrrd_state(ctx).stream;
  if (!s.open(path, 0, false)) return 0;
  // Other formats are turned away by the magic before the header is read whole.
  char magic[7];
  if (!s.read(magic, 7) || std::string(magic, 7) != "NRRD000") return 0;
  const int64_t size = s.file_size();
  const int64_t n = std::min<int64_t>(size < 0 ? kNrrdMaxHeaderBytes : size, kNrrdMaxHeaderBytes);
  std::string text(size_t(n), '\0');
  if (!s.open(path, 0, false) || !s.read(&text[0], n)) return 0;
  s.close();
  wxString warning;
  const bool whole_file = size >= 0 && size <= kNrrdMaxHeaderBytes;
  const int r = parse_nrrd_header(text.data(), text.size(), whole_file, info, warning);
  if (r < 0) {
    // The specific warning (when there is one) and then the general one, as two messages.
    const int cut = warning.Find(kNrrdIncomplete);
    if (cut > 0) nrrd_warn(warning.Left(size_t(cut - 1)));
    nrrd_warn(kNrrdIncomplete);
    return -1;
  }
  if (r > 0)
    for (const wxString& note : info.notes) nrrd_warn(note);
  return r;
}

// Offset in the file just after `lines` more line feeds from `from`; -1
// when the file ends first.
int64_t after_lines(const wxString& path, int64_t from, int64_t lines) {
  if (lines == 0) return from;
  volume_stream s;
  if (!s.open(path, from, false)) return -1;
  const int64_t size = s.file_size();
  std::vector<char> buf(65536);
  int64_t at = from;
  while (at < size) {
    const int64_t n = std::min<int64_t>(int64_t(buf.size()), size - at);
    if (!s.read(buf.data(), n)) return -1;
    for (int64_t i = 0; i < n; ++i)
      if (buf[size_t(i)] == '\n' && --lines == 0) return at + i + 1;
    at += n;
  }
  return -1;
}

// Opens the stream at the first data byte, after the line and byte skips.
// False with a warning logged when the file holds less than they need.
bool open_data(const wxString& file, int64_t base, const nrrd_info_t& h, data_read_context& ctx) {
  volume_stream& s = nrrd_state(ctx).stream;
  const int64_t start = after_lines(file, base, h.line_skip);
  if (start < 0) {
    nrrd_warn(wxString::Format("The NRRD data in '%s' end within the %lld lines the header skips.",
                               printable_text(file), static_cast<long long>(h.line_skip)));
    return false;
  }
  int64_t at = start;
  if (!h.gzip) {
    // Raw data can be checked against the file's size before any is read.
    if (!s.open(file, 0, false)) return false;
    const int64_t size = s.file_size(), volume = h.slice_bytes() * h.frames;
    at = h.byte_skip < 0 ? size - volume : start + h.byte_skip;
    if (size < 0 || at < start || size - at < volume) {
      s.close();
      nrrd_warn(wxString::Format("The NRRD data in '%s' hold fewer bytes than the %lld of the "
                                 "%li x %li x %li voxels that its header announces.",
                                 printable_text(file), static_cast<long long>(volume), long(h.columns),
                                 long(h.rows), long(h.frames)));
      return false;
    }
  }
  if (!s.open(file, at, h.gzip)) return false;
  if (h.gzip && !s.skip(h.byte_skip)) {
    nrrd_warn("Unable to read data from NRRD file.");
    return false;
  }
  return true;
}

}  // namespace

int read_nrrd_data(wxFileName name, int frame, int index, uint16_t* raw, uint8_t* display,
                   position_t* position, data_read_context& ctx) {
  const wxString path = name.GetFullPath();
  if (!wxFileExists(path)) return 0;
  nrrd_state_t& st = nrrd_state(ctx);
  nrrd_info_t& h = st.info;
  const int64_t slice_bytes = int64_t(h.columns) * h.rows * h.bytes_per_sample;

  const bool reuse = st.stream.is_open() && st.path == path && index >= 0 &&
                     st.last_slice != kNrrdNoSlice && st.last_slice < index;
  if (!reuse) {
    nrrd_close_streams(ctx);
    const int r = read_header(path, h, ctx);
    if (r <= 0) {
      nrrd_close_streams(ctx);
      return r;
    }
    if (index >= h.frames) {
      nrrd_warn(kNrrdIncomplete);
      return -1;
    }
    wxString data_path;
    if (!h.data_file.empty()) {
      data_path = wxFileName(name.GetPath(), h.data_file).GetFullPath();
      if (!wxFileExists(data_path)) {
        nrrd_warn(wxString::Format("The detached NRRD data file '%s' does not exist or is not a single file.",
                                   printable_text(data_path)));
        return -1;
      }
    }
    if (index < 0) return 1;
    const wxString& file = data_path.empty() ? path : data_path;
    {
      wxLogNull quiet;
      const wxFile probe(open_regular_file(file));
      if (!probe.IsOpened()) {
        nrrd_close_streams(ctx);
        if (data_path.empty()) return 0;
        nrrd_warn(
            wxString::Format("The detached NRRD data file '%s' is not readable.", printable_text(data_path)));
        return -1;
      }
    }
    const int64_t base = data_path.empty() ? h.header_bytes : 0;
    if (!open_data(file, base, h, ctx)) {
      nrrd_close_streams(ctx);
      return -1;
    }
    // Wide samples: their range over the whole volume (once per file) gives
    // the map onto 16 bits; the data are then opened again at their start.
    st.map = wide_map_t();
    if (h.wide != wide_kind::none) {
      if (!wide_range_cached(st.ranges, file)) {
        wide_range_t range;
        if (!wide_range_scan(st.stream, h.frames, h.slice_bytes(), 0, h.wide, false, range)) {
          nrrd_close_streams(ctx);
          nrrd_warn("Unable to read data from NRRD file.");
          return -1;
        }
        wide_range_remember(st.ranges, file, range);
        if (!open_data(file, base, h, ctx)) {
          nrrd_close_streams(ctx);
          return -1;
        }
      }
      st.map = wide_map_of(st.ranges.range);
      if (!raw) {
        const wxString note = wide_loss_note(st.ranges.range, "This NRRD file");
        if (!note.empty()) nrrd_warn(note);
      }
      st.slope = st.map.step;
      st.intercept = st.map.lo;
    } else {
      st.slope = 1;
      st.intercept = h.is_signed ? -32768.0 : 0.0;
    }
    const int64_t slice = int64_t(h.columns) * h.rows * h.bytes_per_sample;
    if (raw && !st.stream.skip(int64_t(index) * slice)) {
      nrrd_close_streams(ctx);
      nrrd_warn("Unable to read data from NRRD file.");
      return -1;
    }
    st.path = path;
    st.last_slice = index - 1;
  } else if (index > st.last_slice + 1) {
    if (!st.stream.skip(int64_t(index - st.last_slice - 1) * slice_bytes)) {
      nrrd_close_streams(ctx);
      nrrd_warn("Unable to read data from NRRD file.");
      return -1;
    }
  }

  ctx.description.file_rescale = {st.slope, st.intercept};
  ctx.description.source_type = "NRRD";
  ctx.description.value_units = "??";

  if (!raw) {
    const bool eight = h.bytes_per_sample == 1;
    double centre = eight ? 127 : 2000, width = eight ? 256 : 4000;
    if (h.wide != wide_kind::none) fit_window_to_raw_range(centre, width, st.slope, st.intercept);
    write_volume_description(ctx.description, path, h.columns, h.rows, h.frames,
                             h.spacing_mm[0] / 10, h.spacing_mm[1] / 10, centre, width, st.slope,
                             st.intercept);
  } else {
    ctx.description.locations_from_file = true;
    ctx.description.data_16bit = true;
    ctx.description.patient_coordinates = h.patient_coordinates;
    ctx.description.data_8bit = h.bytes_per_sample == 1;
    ctx.description.padding_value = 0;
    ctx.description.slice_thickness = h.spacing_mm[2] / 10;
    const vec3_t origin{h.origin_mm[0], h.origin_mm[1], h.origin_mm[2]};
    const vec3_t at = vec3_scalar_mul(0.1, origin + vec3_scalar_mul(double(index) * h.spacing_mm[2], h.direction[2]));
    record_frame(ctx.description, frame, frame_location(at, h.direction[0], h.direction[1]),
                 h.spacing_mm[0], h.spacing_mm[1], position);

    if (h.columns == pending_long(L"RES_BUF_WIDTH", -1) &&
        h.rows == pending_long(L"RES_BUF_HEIGHT", -1)) {
      const size_t count = size_t(h.columns) * size_t(h.rows);
      bool ok;
      if (h.wide != wide_kind::none) {
        std::vector<uint8_t> samples(size_t(h.slice_bytes()));
        ok = st.stream.read(samples.data(), h.slice_bytes());
        if (ok) wide_to_raw(samples.data(), count, h.wide, false, st.map, raw);
      } else {
        ok = h.bytes_per_sample == 1 ? display && st.stream.read(display, int64_t(count))
                                     : st.stream.read(raw, int64_t(count) * 2);
      }
      if (!ok) {
        nrrd_close_streams(ctx);
        nrrd_warn("Unable to read data from NRRD file.");
        return -1;
      }
      if (h.bytes_per_sample > 1) {
        if (h.is_signed) invert_sign_bits(raw, count);
        detect_corner_padding(ctx.description, raw, h.columns, h.rows, st.slope, st.intercept);
      }
      st.last_slice = index;
    } else {
      nrrd_close_streams(ctx);
    }
  }
  if (!raw || (frame >= 0 && frame == data_set_frames() - 1)) nrrd_close_streams(ctx);
  return h.columns * h.rows;
}
