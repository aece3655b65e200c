/*
 * Resamples the loaded data along a reslice plane's normal and writes the result as a text data
 * file plus a binary frame file. file_export_voxels finds a builder and asks for resolution and
 * path; export_resliced_data then runs export_resliced_slices and turns an allocation failure into
 * a message. For each slice the plane is moved, the builder's image is thinned into a buffer and
 * written to the frame file at once, while the matching IM and CONT lines collect in memory. That
 * text is written after the last slice, and one commit then puts both files in place. The loop
 * depends on export_scope, which sets the builder's step beforehand and restores the plane
 * afterwards.
 */
#include "views/reslice_export.h"

#include "data/file_save.h"

#include <wx/file.h>
#include <wx/filefn.h>
#include <wx/filename.h>

#include <cmath>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "data/data_io_ui.h"
#include "data/data_line_procs.h"
#include "data/data_lines.h"
#include "data/file_menu.h"
#include "data/file_menu_ui.h"
#include "data/landmarks.h"
#include "data/native_file.h"
#include "data/objects.h"
#include "registry/printable_text.h"
#include "registry/resource_table.h"
#include "surfaces/surface_interp.h"
#include "surfaces/surface_section.h"
#include "views/reslice_internals.h"

namespace {

void report_error(const wxString& text) { current_data_ui().message(wxLOG_Error, text); }

// Whole mebibytes of width x height x slices bytes, without overflow.
double mebibytes(int32_t width, int32_t height, double slices) {
  // The cast comes first so that the whole product is computed in double; 50000 x 50000 alone
  // would already overflow int32_t.
  const double bytes = static_cast<double>(width) * height * slices;
  return std::floor(bytes / 1048576.0);
}

// "%g" form; a negative zero is written as 0.
wxString g(double v) { return wxString::Format("%g", v == 0.0 ? 0.0 : v); }

// The data file and its frame file, written beside their targets and put in
// place together (the data file last) only when both are complete.
struct file_pair {
  wxString data_path, frames_path;
  save_batch batch;
  // Handles returned by batch.add; a negative value means the file could not be added.
  int data = -1, frames = -1;
};

// Reduced building for the export, undone however the export ends: the
// builder samples only the pixels kept, and the plane goes back to its depth.
class export_scope {
 public:
  export_scope(reslice_internals& builder, int32_t step) : builder_(builder), plane_(*builder.plane()) {
    // Saved before the first slice moves the plane; the destructor needs it to find the way back.
    offset_ = plane_.offset;
    // The steps must be set before the flag is flushed: the changeproc of an indexed plane copies
    // them when it sees RES_DYNAMIC_UPDATE turn true.
    set_reslice_dynamic_steps(step, step);
    // A plane with a negative index has no change procedure, so the flag does not reach its
    // builder and the step is set directly. set_pixel_step ignores indexed planes.
    if (plane_.index < 0) builder_.set_pixel_step(step);
    resource_table->RES_DYNAMIC_UPDATE->write(step != 1);
    base_res_t::make_pending_writes_happen();
  }
  ~export_scope() {
    // Full resolution comes back before the plane is moved, so that the image at the restored
    // depth is not built with the export's step.
    resource_table->RES_DYNAMIC_UPDATE->write(false);
    base_res_t::make_pending_writes_happen();
    if (plane_.index < 0) builder_.set_pixel_step(1);
    // Moving the centre by d along the normal lowers the offset by d, so the way back is current
    // minus saved offset: from -5 to -2 the centre moves by -3.
    plane_.set_centre(plane_.centre + (plane_.offset - offset_) * plane_.normal, true);
  }

 private:
  reslice_internals& builder_;
  reslice_info& plane_;
  double offset_;
};

// The objects whose surface sections become contours of the written slices:
// those the plane views show sections of, every object with a surface that
// is not fully transparent. What a view happens to show at the moment (the
// page, the plane, its drawing toggles) does not change the file.
std::vector<int32_t> sectioned_objects() {
  const resource_table_t& t = *resource_table;
  const contour_object* objects = t.RES_OBJECT->read();
  const int32_t max_objects = std::min<int32_t>(t.CURRENT_MAX_OBJECTS->read(), NUM_OBJECTS);
  std::vector<int32_t> out;
  // A null object table gives an empty list, and the slices are then written without contours.
  for (int32_t j = 0; objects && j < max_objects; ++j)
    if (t.RES_SURFACE[j]->read() && objects[j].opacity > 0.0) out.push_back(j);
  return out;
}

// Where the output frame's pixel (0, 0) starts, in the plane's image pixels:
// half an output pixel before the sample it holds, so that each output
// pixel's centre is the point the builder sampled for it. At step 1 this is
// the image's own corner.
vec2_t output_frame_origin(int32_t step) {
  const vec2_t first = reslice_sample_origin(step);
  // Step 1 gives (0, 0). Step 2 samples first at (1, 0.5) and gives (0, -0.5); step 3 samples
  // first at (0.5, 0.5) and gives (-1, -1).
  return vec2_t{first.x - step / 2.0, first.y - step / 2.0};
}

// One CONT line per contour of the surface's section by the plane moved to
// plane constant `constant`, for output frame `frame`: points in the output
// frame's pixels, step image pixels each from the frame's origin.
void append_section_lines(wxString& text, const surface_interp& surface, const reslice_info& plane,
                          double constant, int32_t object, int32_t frame, int32_t step) {
  const vec2_t origin = output_frame_origin(step);
  section_plane cut;
  cut.normal = plane.normal;
  cut.d = constant;
  // Drops the distance from the plane and keeps the in-plane image coordinates. The lambda holds
  // the plane by reference, so it must not outlive this call.
  cut.to_pixels = [&plane](const vec3_t& world) {
    vec3_t r;
    plane.world_to_reslice(&world, &r, 1);
    return vec2_t{r.x, r.y};
  };
  const std::unique_ptr<frame_contours_t> section = plane_cross_section(surface, cut, 1, 0.1);
  for (const contour_t& c : section->contours) {
    std::string line = "CONT " + std::to_string(object) + " " + std::to_string(frame) + (c.closed ? " 1" : " 0");
    for (const vec2_t& v : c.vertices) {
      line += ' ';
      // Example with step 2 and origin (0, -0.5): image point (5, 4.5), where sample (2, 2) was
      // taken, becomes (2.5, 2.5), the centre of output pixel (2, 2).
      append_fixed(line, (v.x - origin.x) / step, 2);
      line += ' ';
      append_fixed(line, (v.y - origin.y) / step, 2);
    }
    line += "\n";
    text << wxString::FromUTF8(line);
  }
}

}  // namespace

reslice_export_choice reslice_export_choice_at(int index, double pixel_size) {
  // With pixels of 0.05 cm, index 2 gives step 3 and spacing 0.15 cm, so the output voxels are
  // cubes.
  if (index < 8) return {index + 1, (index + 1) * pixel_size};
  // Spacing is in cm: index 8 gives 0.1 (1 mm) and index 27 gives 2.0 (20 mm).
  return {1, (index - 7) * 0.1};
}

wxString reslice_export_choice_text(int index, int32_t width, int32_t height, double depth,
                                    double pixel_size) {
  if (index < 8) {
    const int i = index + 1;
    // Step i thins the data in x, y and depth alike, hence the cube: step 2 needs about an eighth
    // of the full size. The full size is floored to whole mebibytes before the division, so the
    // decimals shown are approximate.
    const double size = mebibytes(width, height, std::floor(depth / pixel_size) + 1) / (i * i * i);
    return wxString::Format("Resolution and spacing = %2li pixel widths       (size = %5.2fMb)",
                            static_cast<long>(i), size);
  }
  const int k = index - 7;
  // The image keeps its resolution here, so the size falls only with the number of slices, counted
  // at 1 mm and divided by k.
  const double size = mebibytes(width, height, std::floor(depth / 0.1) + 1) / k;
  return wxString::Format("Resolution = 1 pixel width, spacing = %2li mm   (size = %5.2fMb)",
                          static_cast<long>(k), size);
}

double reslice_export_depth(reslice_info& plane) {
  vec3_t max, min;
  // Called for its side effect on the plane's extent offsets; the corner points it returns are not
  // used.
  plane.data_extent(0, resource_table->RES_BUF_FRAMES->read() - 1, max, min);
  // The absolute value makes the result independent of which of the two offsets is larger.
  return std::fabs(plane.extent_offset_max - plane.extent_offset_min);
}

bool file_export_voxels() {
  resource_table_t& t = *resource_table;
  reslice_info* planes = t.RESLICE->read();
  reslice_internals* builder = nullptr;
  for (int index : {0, 3, 2}) {
    // The cast gives null for an empty builder slot as well as for a builder of another type, and
    // the search goes on to the next plane.
    builder = dynamic_cast<reslice_internals*>(planes[index].builder);
    if (builder) break;
  }
  if (!builder) return false;

  reslice_info& plane = *builder->plane();
  const double xs = t.RES_XSCALE->read();
  const double depth = reslice_export_depth(plane);
  std::vector<wxString> texts;
  for (int i = 0; i < kResliceExportChoices; ++i)
    texts.push_back(reslice_export_choice_text(i, plane.width, plane.height, depth, xs));
  file_menu_ui& ui = current_file_menu_ui();
  int index = 0;
  // Cancelling and an index outside the list both end here, before reslice_export_choice_at could
  // turn a bad index into a step or spacing.
  if (!ui.choose_one("Export voxel resolution",
                     "Resolution and slice spacing of output data\n(and approximate size in Mb)", texts,
                     index) ||
      index < 0 || index >= kResliceExportChoices)
    return false;

  file_dialog_request request;
  request.message = "Export resliced data as";
  request.folder = t.RES_ASCII_FILENAME->read().GetPath();
  request.wildcard = "Halmondo file|*.hm";
  request.save = true;
  file_dialog_result chosen;
  if (!ui.choose_file(request, chosen)) return false;
  return export_resliced_data(*builder, reslice_export_choice_at(index, xs), chosen.path);
}

namespace {

bool export_resliced_slices(reslice_internals& builder, const reslice_export_choice& choice,
                            const wxString& chosen) {
  resource_table_t& t = *resource_table;
  reslice_info& plane = *builder.plane();
  const double xs = t.RES_XSCALE->read();
  const int32_t s = choice.step;
  // The negated comparisons also reject NaN. A step below 1 has to stop here because the output
  // size below divides by it.
  if (s < 1 || !(choice.spacing > 0.0) || !(xs > 0.0) || !plane.defined) {
    report_error("The reslice plane or the chosen resolution cannot be exported.");
    return false;
  }

  file_pair files;
  files.data_path = chosen;
  // Only the name itself is searched for a dot: "a.b/scan" becomes "a.b/scan.hm", while "scan.v2"
  // is left as it is.
  if (!file_name_part(chosen).Contains(".")) files.data_path += ".hm";
  files.frames_path = companion_path_for(files.data_path);
  if (!can_write_file(files.data_path) || !can_write_file(files.frames_path)) {
    report_error("Error opening file for writing.\n");
    return false;
  }

  // Besides the depth, this refreshes the extent offsets from which z0 is taken below.
  const double depth = reslice_export_depth(plane);
  const int32_t width = plane.width, height = plane.height;
  // Counts the samples at 0, s, 2s and so on that fall inside the image: width 10 with step 3
  // keeps columns 0, 3, 6 and 9, so out_w is 4.
  const int32_t out_w = (width - 1) / s + 1, out_h = (height - 1) / s + 1;
  // Both ends count: depth 2.05 with spacing 0.5 gives floor(4.1) + 1 = 5 slices, the last one 2.0
  // from the first. The value stays a double until the limit is checked, so the cast to int32_t
  // cannot overflow.
  const double slices = std::floor(depth / choice.spacing) + 1;
  if (slices > 1e6) {
    report_error("The chosen slice spacing gives too many slices to export.");
    return false;
  }
  const int32_t count = static_cast<int32_t>(slices);
  const double z0 = std::min(plane.extent_offset_min, plane.extent_offset_max);

  files.frames = files.batch.add(files.frames_path, 0);
  // If the frame file could not be added, the data file is not tried, and the single test below
  // covers both failures.
  files.data = files.frames < 0 ? -1 : files.batch.add(files.data_path, 1);
  if (files.data < 0) {
    report_error("Error opening file for writing.\n" + files.batch.error());
    return false;
  }

  // The output frames' orientation: image x, image y and the normal.
  const vec3_t n = vec3_normalise(plane.normal), up = vec3_normalise(plane.up);
  // up x n gives the image's x axis, so that x, y and normal form a right-handed set, provided up
  // is perpendicular to the normal.
  const vec3_t rr = vec3_cross(up, n);
  matrix4_t axes;
  matrix4_identity(axes);
  matrix4_set_x_axis(axes, rr);
  matrix4_set_y_axis(axes, up);
  matrix4_set_z_axis(axes, n);
  double px, py, pz, azimuth, elevation, roll;
  // The plane is only shifted along its normal during the export, so one set of angles serves all
  // IM lines. The position returned here is not used.
  matrix4_to_position(axes, px, py, pz, azimuth, elevation, roll);

  wxString text;
  // The calibration is written as zero because each IM line already gives the place of its frame's
  // pixel (0, 0). Both scales are s * xs, as the plane's pixels are square: 0.02 cm with step 3
  // gives 0.06.
  text << "RES_BUF_FRAMES " << wxString::Format("%li", static_cast<long>(count)) << "\n"
       << "RES_BUF_WIDTH " << wxString::Format("%li", static_cast<long>(out_w)) << "\n"
       << "RES_BUF_HEIGHT " << wxString::Format("%li", static_cast<long>(out_h)) << "\n"
       << "RES_POS_REC true\nRES_BUF_RF false\nRES_BUF_DICOM false\nRES_END_HEADER\n"
       << "RES_VERSION 7.27\n"
       << "RES_BUF_DOPPLER " << (t.RES_BUF_DOPPLER->read() ? "true" : "false") << "\n"
       << "RES_MASKED_DATA "
       << wxString::Format("%li", (t.RES_MASKED_DATA->read() > 0 || t.RES_BUF_DICOM->read()) ? 1L : 0L)
       << "\n"
       << "RES_XTRANS 0\nRES_YTRANS 0\nRES_ZTRANS 0\nRES_AZIMUTH 0\nRES_ELEVATION 0\nRES_ROLL 0\n"
       << "RES_XSCALE " << g(s * xs) << "\n"
       << "RES_YSCALE " << g(s * xs) << "\n";
  for (const landmark_t& l : t.RES_LANDMARKS->read()->items) {
    if (l.kind == LM_2D) continue;
    text << (l.kind == LM_FIDUCIAL ? "FIDUCIAL " : "LANDMARK ") << g(l.x) << " " << g(l.y) << " " << g(l.z)
         << " " << l.name << "\n";
  }
  const contour_object* objects = t.RES_OBJECT->read();
  const int32_t max_objects = std::min<int32_t>(t.CURRENT_MAX_OBJECTS->read(), NUM_OBJECTS);
  for (int32_t j = 0; j < max_objects; ++j) {
    // Fully transparent objects are listed here too, although sectioned_objects leaves them out
    // and they get no CONT lines. The index j is what the CONT lines refer to.
    if (!t.RES_SURFACE[j]->read()) continue;
    const contour_object& o = objects[j];
    text << "OBJECT " << j << " " << static_cast<int>(o.capped ? 1 : 0) << " "
         << static_cast<int>(o.colour.Red()) << " " << static_cast<int>(o.colour.Green()) << " "
         << static_cast<int>(o.colour.Blue()) << " " << wxString::Format("%.3lf", o.opacity) << " " << o.name
         << "\n";
  }
  // The name is stored without its folder, as the two files lie side by side.
  text << "RES_BIN_IM_FILENAME " << file_name_part(files.frames_path) << "\n";
  const std::vector<int32_t> sectioned = sectioned_objects();

  std::unique_ptr<data_progress> progress = current_data_ui().start_progress(
      "Export resliced data",
      wxString::Format("Currently exporting slice %d to '%s'.\n", 0, printable_text(files.frames_path)), count,
      data_io_ui::PROGRESS_MODAL | data_io_ui::PROGRESS_TIMES);
  std::vector<uint8_t> slice;
  try {
    slice.resize(static_cast<size_t>(out_w) * out_h);
  } catch (const std::bad_alloc&) {
    report_error("Error allocating buffer for saving voxel slice.\n");
    return false;
  }
  bool ok = true;
  {
    // The block ends the scope before the data file is written and committed, so the plane is back
    // in place by then, also after a failed write.
    export_scope scope(builder, s);
    for (int32_t k = 0; k < count && ok; ++k) {
      progress->update(k, wxString::Format("Currently exporting slice %li to '%s'.", static_cast<long>(k),
                                           printable_text(files.frames_path)));
      // Computed from k rather than by adding up the spacing, so that rounding errors do not
      // accumulate over many slices.
      const double z = z0 + k * choice.spacing;
      // The shift is relative to where the previous slice left the plane: going from offset -5 to
      // -4.5 moves the centre by -0.5 along n.
      plane.set_centre(plane.centre + (plane.offset - z) * n, false);

      // A builder that delivers no image (no frame reaches this depth) gives
      // an empty slice.
      const uint8_t* image = builder.get_image();
      // The builder's image keeps its full width and height at any step, with its samples at
      // multiples of s, so the source index uses width and not out_w.
      for (int32_t j = 0; j < out_h; ++j)
        for (int32_t i = 0; i < out_w; ++i)
          slice[static_cast<size_t>(j) * out_w + i] =
              image ? image[static_cast<size_t>(j) * s * width + static_cast<size_t>(i) * s] : 0;

      const vec2_t origin = output_frame_origin(s);
      // World position of the output frame's pixel (0, 0), measured from the image centre: with
      // width 400, step 1 and pixels of 0.05 cm it lies (0 - 200) * 0.05 = -10 cm along rr. The
      // offset term vanishes once the plane sits exactly at z.
      const vec3_t corner = plane.centre + (plane.offset - z) * n + ((origin.x - width / 2.0) * xs) * rr +
                            ((origin.y - height / 2.0) * xs) * up;
      text << "IM 0 " << g(corner.x) << " " << g(corner.y) << " " << g(corner.z) << " " << g(azimuth) << " "
           << g(elevation) << " " << g(roll) << "\n";
      for (int32_t j : sectioned) append_section_lines(text, *t.RES_SURFACE[j]->read(), plane, z, j, k, s);
      // Slices are written back to back as plain bytes, so slice k starts at k * out_w * out_h and
      // must keep the order of the IM lines.
      if (ok && !files.batch.write(files.frames, slice.data(), slice.size())) {
        report_error("Failed to write binary data to binary file.\n");
        ok = false;
      }
    }
  }
  progress.reset();
  if (!ok) return false;

  const wxScopedCharBuffer utf8 = text.utf8_str();
  // The commit is reached only when the text was written completely; until then the target files
  // are untouched.
  ok = files.batch.write(files.data, utf8.data(), utf8.length()) && files.batch.commit();
  if (!ok) {
    report_error(wxString::Format("Error writing \"%s\"; no file was replaced.\n%s", printable_text(files.data_path),
                                  files.batch.error()));
    return false;
  }
  return true;
}

}  // namespace

bool export_resliced_data(reslice_internals& builder, const reslice_export_choice& choice,
                          const wxString& chosen) {
  // The inner handler covers just the slice buffer; this one also catches failures while the text,
  // the contours or the batch grow.
  try {
    return export_resliced_slices(builder, choice, chosen);
  } catch (const std::bad_alloc&) {
    // The batch removed its new files and the plane went back as the stack unwound.
    report_error("Not enough memory to export the resliced data; no file was written.\n");
    return false;
  }
}
