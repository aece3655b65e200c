/*
 * Turns the pixel values of the loaded frames into objects, one per label value, and reads further
 * objects from files. The label path has three stages: a scan gathers the values of the frames
 * through count_labels, a plan pairs each label with a target object and the stored value to
 * trace, and make_label_objects carries the plan out. A plan holds either targets or a refusal
 * text, so a refused one gives the tracing loop nothing to do. The file path is separate and moves
 * CURRENT_OBJECT forward between files.
 */
#include "tasks/label_objects.h"

#include <algorithm>
#include <cmath>

#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/log.h>

#include "data/dynabuf.h"
#include "data/objects.h"
#include "medical/dicom_utility.h"
#include "registry/resource_table.h"
#include "segmentation/grassfire.h"
#include "surfaces/surface_interp.h"

namespace {

// One more than the 200 objects, so a scan cut short here still has a count that
// plan_label_objects refuses.
constexpr size_t kMaxLabels = 201;
const wchar_t* const kTooMany =
    L"This is not categorical data, or there are more labels than available objects.";

}  // namespace

bool count_labels(const uint8_t* display, const uint16_t* raw, size_t pixels,
                  const label_calibration& c, label_counts& counts) {
  if (!c.wide) {
    if (!display) return true;
    for (size_t i = 0; i < pixels; ++i)
      if (display[i]) {
        ++counts.count[display[i]];
        counts.stored[display[i]] = display[i];
      }
    return true;
  }
  if (!raw) return true;
  for (size_t i = 0; i < pixels; ++i) {
    if (c.has_padding && raw[i] == c.padding) continue;
    const double v = raw[i] * c.slope + c.intercept;
    const double u = std::round(v);
    // The negated comparison refuses a NaN as well. With slope 0.1 and intercept 0, raw 30 gives
    // about 3 and counts as label 3, while raw 35 gives 3.5, which is 0.5 from its rounded 4 and
    // ends the count.
    if (!(std::fabs(v - u) <= 0.01) || u < 1 || u > 255) return false;
    const size_t label = static_cast<size_t>(u);
    if (counts.count[label]++ == 0) counts.stored[label] = raw[i];
  }
  return true;
}

label_scan labels_from_counts(const label_counts& counts, bool categorical) {
  label_scan scan;
  scan.categorical = categorical;
  for (size_t v = 1; v < counts.count.size() && scan.labels.size() < kMaxLabels; ++v)
    if (counts.count[v]) {
      scan.labels.push_back(static_cast<int32_t>(v));
      scan.stored.push_back(counts.stored[v]);
    }
  return scan;
}

label_calibration loaded_label_calibration() {
  const resource_table_t& t = *resource_table;
  label_calibration c;
  c.wide = t.RES_BUF_DICOM->read() && !dicom_utility::loaded().data_8bit;
  c.slope = t.RES_DICOM_HUM->read();
  c.intercept = t.RES_DICOM_HUB->read();
  c.padding = dicom_utility::loaded().padding_value;
  c.has_padding = dicom_utility::loaded().padding_value != 0;
  return c;
}

label_scan scan_loaded_labels(const label_calibration& calibration) {
  const resource_table_t& t = *resource_table;
  const int32_t frames = static_cast<int32_t>(t.RES_BUF_FRAMES->read());
  const size_t pixels = static_cast<size_t>(std::max<long>(0, t.RES_BUF_WIDTH->read())) *
                        static_cast<size_t>(std::max<long>(0, t.RES_BUF_HEIGHT->read()));
  label_counts counts;
  bool categorical = true;
  for (int32_t f = 0; frame_store && f < frames && categorical; ++f) {
    const frame_image_ref image = frame_store->imagecp(f);
    // A frame with fewer samples than width x height is passed over, since count_labels reads that
    // many without checking.
    if (!image || image->size < 0 || static_cast<size_t>(image->size) < pixels) continue;
    categorical = count_labels(calibration.wide ? nullptr : frame_image_t::display_data(image),
                               image->raw, pixels, calibration, counts);
  }
  return labels_from_counts(counts, categorical);
}

label_plan plan_label_objects(const label_scan& scan, int32_t current_object,
                              const label_calibration& c) {
  label_plan plan;
  const size_t n = scan.labels.size();
  if (!scan.categorical || current_object < 0 ||
      current_object + static_cast<int64_t>(n) > NUM_USER_OBJECTS) {
    plan.refusal = kTooMany;
    return plan;
  }
  if (n == 0) {
    plan.refusal = L"This is a blank data set containing no labels at all.";
    return plan;
  }
  for (size_t k = 0; k < n; ++k) {
    const int32_t label = scan.labels[k];
    // Labels 2 and 7 go to objects 5 and 6 when the current object is 5, but to objects 1 and 6
    // when it is 0. In the second case the target follows the label's value and not the count, so
    // the test before the loop does not cover it.
    const int32_t target = current_object != 0 ? current_object + static_cast<int32_t>(k) : label - 1;
    if (target >= NUM_USER_OBJECTS) {
      plan.targets.clear();
      plan.raw_values.clear();
      plan.refusal = kTooMany;
      return plan;
    }
    plan.targets.push_back(target);
    int32_t stored = k < scan.stored.size() ? scan.stored[k] : -1;
    // Without a recorded value the calibration is inverted: label 3 with slope 0.5 and intercept 1
    // gives (3 - 1) / 0.5 = 4.
    if (stored < 0) stored = c.wide && c.slope != 0.0 ? static_cast<int32_t>(std::lround((label - c.intercept) / c.slope)) : label;
    plan.raw_values.push_back(stored);
  }
  return plan;
}

bool make_label_objects(const label_plan& plan, const std::function<bool(int)>& step) {
  resource_table_t& t = *resource_table;
  bool any = false;
  for (size_t k = 0; k < plan.targets.size(); ++k) {
    if (step && !step(static_cast<int>(k))) break;
    const int32_t object = plan.targets[k];
    // The tracing drops the object's surface; it leaves the views first.
    surface_interp* old = t.RES_SURFACE[object]->read();
    if (old) t.RES_SURFACE[object]->write(nullptr);
    // The old surface is freed only after contours were traced, because otherwise the same pointer
    // goes back into the resource.
    if (grassfire::contours_from_label(plan.raw_values[k], object, 0, 1, true) != 0) {
      any = true;
      delete old;
    } else if (old) {
      t.RES_SURFACE[object]->write(old);  // nothing traced: the object keeps it
    }
  }
  if (any) t.CONT->write_no_changeprocs();
  base_res_t::make_pending_writes_happen();
  return any;
}

void import_object_files(const std::vector<wxString>& paths, const std::function<int(const wxString&)>& read,
                         const std::function<bool(int, const wxString&)>& progress) {
  resource_table_t& t = *resource_table;
  const long remembered = t.CURRENT_OBJECT->read();
  int filled = 0;  // by the previous file read, not yet stepped over
  for (size_t i = 0; i < paths.size(); ++i) {
    if (progress && !progress(static_cast<int>(i), paths[i])) break;
    // The step waits until another file follows, so the last file cannot cause the warning. If the
    // current object is 3 and a file filled 2 objects, the next one starts at 5; after a file that
    // filled none, it starts at the same object.
    if (filled > 0) {
      const long next = t.CURRENT_OBJECT->read() + filled;
      if (next >= NUM_USER_OBJECTS) {
        wxLogWarning("More files than available objects - discarding remaining files.");
        break;
      }
      t.CURRENT_OBJECT->write(next);
      filled = 0;
    }
    if (!wxFileExists(paths[i])) continue;
    filled = std::max(0, read(paths[i]));
  }
  if (paths.size() > 1) t.CURRENT_OBJECT->write(remembered);
}

int read_object_file(const wxString& path, int filter) {
  const wxString ext = wxFileName(path).GetExt().Lower();
  if (filter == 0 || filter == 1 || ext == "nii" || ext == "gz" || ext == "hdr")
    return dicom_utility::read_hdr_object_data(wxFileName(path));
  // The reader runs twice: its answer to the call with true must be positive before the call with
  // false gives the result.
  if (dicom_utility::read_dicom_object_data(wxFileName(path), true) > 0)
    return dicom_utility::read_dicom_object_data(wxFileName(path), false);
  return 0;
}
