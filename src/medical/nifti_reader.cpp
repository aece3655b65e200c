// The NIfTI and Analyze reader: one 3-D volume as a stack of frames. The
// data stream stays open while frames are read in increasing slice order of
// the same file; any other call reads the header again.
#include <cmath>
#include <cstring>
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

constexpr int kNoSlice = 10000;

struct nifti_state_t {
  volume_stream stream;
  wxString path;  // the file the open stream belongs to
  int last_slice = kNoSlice;
  nifti_info_t info;
  // Raw values to calibrated ones: the file's own calibration, with the
  // map of wide samples onto 16 bits composed in.
  double slope = 1, intercept = 0;
  wide_map_t map;
  wide_range_cache_t ranges;
};

// The open stream and last slice of the read ctx, kept between its frame reads.
nifti_state_t& state(data_read_context& ctx) {
  std::shared_ptr<void>& held = ctx.state.nifti;
  if (!held) held = std::make_shared<nifti_state_t>();
  return *static_cast<nifti_state_t*>(held.get());
}

void nifti_warn(const wxString& text) { wxLogWarning("%s", text); }

// A file that ends before the voxels its header announces is damaged: the
// data set is refused rather than loaded in part.
wxString data_path_of(const wxFileName& name, const nifti_info_t& h) {
  if (!h.separate) return name.GetFullPath();
  wxFileName data(name);
  data.SetExt("img");
  return data.GetFullPath();
}

void report_short(const nifti_info_t& h, const wxFileName& name, const wxString& where,
                  data_read_context& ctx) {
  const wxString data_path = data_path_of(name, h);
  ctx.state.data_damaged = true;
  const wxString kind = h.nifti ? "NIfTI" : "Analyze";
  const wxString file =
      h.separate ? wxString::Format("The %s data file '%s'", kind, printable_text(data_path)) : "This " + kind + " file";
  nifti_warn(wxString::Format("%s is shorter than its header announces: %s of the %li x %li x %li voxels.",
                              file, where, long(h.columns), long(h.rows), long(h.frames)));
}

void close_streams(data_read_context& ctx) {
  state(ctx).stream.close();
  state(ctx).path.clear();
  state(ctx).last_slice = kNoSlice;
}

// Opens name and reads its header; 0, -1 or 1 as the header parser.
int open_header(const wxString& path, bool gz, nifti_info_t& info, data_read_context& ctx) {
  volume_stream& s = state(ctx).stream;
  uint8_t buf[544] = {};
  if (!s.open(path, 0, gz) || !s.read(buf, 348)) return 0;
  size_t n = 348;
  int32_t size = 0;
  std::memcpy(&size, buf, 4);
  if (size != 348) {
    // Try again as NIfTI-2 from the start. A shorter file keeps its first
    // 348 bytes, in which a header of the other byte order is recognised.
    uint8_t wide[544];
    if (s.open(path, 0, gz) && s.read(wide, 544)) {
      std::memcpy(buf, wide, 544);
      n = 544;
    }
  }
  wxString warning;
  const int r = parse_nifti_header(buf, n, gz, info, warning);
  if (r < 0) nifti_warn(warning);
  if (r == 0 && !warning.empty() && !gz) {
    // An Analyze-sized header with its image file beside it is an Analyze
    // pair that this reader turns away: say why, rather than letting the
    // other readers misread it.
    wxFileName img(path);
    img.SetExt("img");
    if (wxFileExists(img.GetFullPath())) {
      nifti_warn(warning);
      return -1;
    }
  }
  return r;
}

// Wide samples: their range over the whole volume (one pass over the data,
// once per file), the map onto 16 bits made from it and the calibration of
// the raw values. False, reported, when the data end early.
bool map_wide_samples(const wxFileName& name, bool gz, bool describe, data_read_context& ctx) {
  nifti_state_t& st = state(ctx);
  const nifti_info_t& h = st.info;
  st.map = wide_map_t();
  if (h.wide != wide_kind::none) {
    const wxString data_path = data_path_of(name, h);
    if (!wide_range_cached(st.ranges, data_path)) {
      volume_stream s;
      wide_range_t range;
      if (!s.open(data_path, 0, gz && !h.separate) || !s.skip(h.data_offset) ||
          !wide_range_scan(s, h.frames, h.slice_bytes(), h.gap, h.wide, false, range)) {
        report_short(h, name, "its data end before the last slice", ctx);
        return false;
      }
      wide_range_remember(st.ranges, data_path, range);
    }
    st.map = wide_map_of(st.ranges.range);
    if (describe) {
      const wxString note = wide_loss_note(st.ranges.range, h.nifti ? "This NIfTI file" : "This Analyze file");
      if (!note.empty()) nifti_warn(note);
    }
  }
  st.slope = h.slope * st.map.step;
  st.intercept = h.slope * st.map.lo + h.intercept;
  return true;
}

// Reads one slice's rows into the buffers; false after a short read.
bool read_slice(const nifti_info_t& h, uint16_t* raw, uint8_t* display, data_read_context& ctx) {
  volume_stream& s = state(ctx).stream;
  const size_t w = size_t(h.columns);
  // Rows follow one another in the file and in the buffers: 8- and 16-bit
  // slices are read in one piece.
  const size_t count = w * size_t(h.rows);
  if (h.bytes_per_sample == 1) return s.read(display, int64_t(count));
  if (h.bytes_per_sample == 2) {
    if (!s.read(raw, int64_t(count) * 2)) return false;
    if (h.is_signed) invert_sign_bits(raw, count);
    return true;
  }
  // Wider samples a row at a time, through the map onto 16 bits.
  std::vector<uint8_t> row_bytes(w * size_t(h.bytes_per_sample));
  for (int32_t r = 0; r < h.rows; ++r) {
    if (!s.read(row_bytes.data(), int64_t(row_bytes.size()))) return false;
    wide_to_raw(row_bytes.data(), w, h.wide, false, state(ctx).map, raw + size_t(r) * w);
  }
  return true;
}

void write_description(const wxString& path, const nifti_state_t& st, data_read_context& ctx) {
  const nifti_info_t& h = st.info;
  double centre = h.centre, width = h.width;
  if (h.bytes_per_sample == 1) {
    centre = 127;
    width = 256;
  } else {
    fit_window_to_raw_range(centre, width, st.slope, st.intercept);
  }
  write_volume_description(ctx.description, path, h.columns, h.rows, h.frames, h.voxel_cm[0],
                           h.voxel_cm[1], centre, width, st.slope, st.intercept);
}

}  // namespace

int read_hdr_data(wxFileName name, int frame, int index, uint16_t* raw, uint8_t* display,
                  position_t* position, data_read_context& ctx) {
  const wxString path = name.GetFullPath();
  if (!wxFileExists(path)) return 0;
  nifti_state_t& st = state(ctx);
  nifti_info_t& h = st.info;

  // Continue on the open stream only for a later slice of the same file.
  const bool reuse = st.stream.is_open() && st.path == path && index >= 0 && st.last_slice < index &&
                     st.last_slice != kNoSlice;
  if (!reuse) {
    close_streams(ctx);
    const bool gz = name.GetExt() == "gz";
    const int r = open_header(path, gz, h, ctx);
    if (r <= 0) {
      close_streams(ctx);
      return r;
    }
    if (h.separate) {
      const wxString data_path = data_path_of(name, h);
      if (!wxFileExists(data_path) || !st.stream.open(data_path, 0, false)) {
        close_streams(ctx);
        nifti_warn(wxString::Format(
            "The detached NIfTI or Analyze data file '%s' does not exist or is not openable.",
            printable_text(data_path)));
        return -1;
      }
    }
    // A plain file's length tells at once whether it holds every slice.
    const int64_t needed = h.data_offset + int64_t(h.frames) * (h.slice_bytes() + h.gap);
    const int64_t size = gz ? -1 : st.stream.file_size();
    if (!gz && size >= 0 && size < needed) {
      close_streams(ctx);
      report_short(h, name,
                   wxString::Format("it holds %lld bytes, and the data end at byte %lld",
                                    static_cast<long long>(size), static_cast<long long>(needed)),
                   ctx);
      return -1;
    }
    if (index < 0) {
      close_streams(ctx);
      return 1;
    }
    if (!map_wide_samples(name, gz, !raw, ctx)) {
      close_streams(ctx);
      return -1;
    }
    if (!raw && !h.placement_note.empty()) nifti_warn(h.placement_note);
    // Move to slice index.
    if (!h.separate && !gz) {
      if (!st.stream.open(path, 0, false)) {
        close_streams(ctx);
        return 0;
      }
    } else if (!h.separate) {
      if (!st.stream.open(path, 0, true)) {
        close_streams(ctx);
        return 0;
      }
    }
    const int64_t stride = h.slice_bytes() + h.gap;
    if (!st.stream.skip(h.data_offset) || !st.stream.skip(int64_t(index) * stride)) {
      // Beyond the end of the data: reported when the slice is read.
      if (raw) {
        close_streams(ctx);
        report_short(h, name, wxString::Format("its data end before slice %d", index), ctx);
        return -1;
      }
    }
    st.path = path;
    st.last_slice = index - 1;
  } else if (index > st.last_slice + 1) {
    const int64_t stride = h.slice_bytes() + h.gap;
    if (!st.stream.skip(int64_t(index - st.last_slice - 1) * stride)) {
      close_streams(ctx);
      report_short(h, name, wxString::Format("its data end before slice %d", index), ctx);
      return -1;
    }
  }

  ctx.description.file_rescale = {st.slope, st.intercept};
  ctx.description.source_type = h.nifti ? "NIfTI" : "Analyze";
  ctx.description.value_units = "??";

  if (!raw) {
    write_description(path, st, ctx);
  } else {
    ctx.description.locations_from_file = true;
    ctx.description.data_16bit = true;
    ctx.description.slice_thickness = h.voxel_cm[2];
    ctx.description.data_8bit = h.bytes_per_sample == 1;
    ctx.description.patient_coordinates = h.patient_coordinates;
    if (ctx.description.data_8bit) ctx.description.padding_value = 0;
    const vec3_t origin = h.origin_cm + vec3_scalar_mul(double(index) * h.voxel_cm[2], h.slice_axis);
    record_frame(ctx.description, frame, frame_location(origin, h.column_axis, h.row_axis),
                 h.voxel_cm[0] * 10, h.voxel_cm[1] * 10, position);

    if (h.columns == pending_long(L"RES_BUF_WIDTH", -1) &&
        h.rows == pending_long(L"RES_BUF_HEIGHT", -1)) {
      if (h.bytes_per_sample == 1 && !display) {
        close_streams(ctx);
        nifti_warn("Unable to read data from NIfTI or Analyze file.");
        return -1;
      }
      if (!st.stream.skip(h.gap) || !read_slice(h, raw, display, ctx)) {
        close_streams(ctx);
        report_short(h, name, wxString::Format("its data end within slice %d", index), ctx);
        return -1;
      }
      if (h.bytes_per_sample > 1)
        detect_corner_padding(ctx.description, raw, h.columns, h.rows, st.slope, st.intercept);
      st.last_slice = index;
    } else {
      // No pixels read: the stream no longer stands after a whole slice.
      close_streams(ctx);
    }
  }

  if (!raw || (frame >= 0 && frame == data_set_frames() - 1)) close_streams(ctx);
  return h.columns * h.rows;
}
