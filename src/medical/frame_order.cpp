// Frame order and the per-frame file records after loading: sorting frames
// by location, restoring file locations, keeping the records of chosen
// frames, and forgetting the data source. Also the data-file code's access
// to the volume readers (medical_source).
#include <cmath>

#include "data/data_io_ui.h"
#include "data/geometry.h"
#include "data/medical_source.h"
#include "medical/data_set_files.h"
#include "medical/dicom_utility.h"
#include "medical/reader_state.h"
#include "registry/res_values.h"

namespace {

// Rearranges or replaces frame data while keeping three parallel lists in step: the images and
// positions in the frame store, the file records of the loaded description, and the pending frame
// list, which gives the source frame number of each slot. A selection saves the old records and
// list in the loaded read state, where a later undo finds them. The adapter class at the end
// forwards the data-file code's calls here, and also gathers each frame's calibration during
// reading so that all frames can be put on one scale afterwards.
std::vector<long>* frame_list() {
  auto* r = find_resource<genflag_res_t<std::vector<long>*>>(L"RES_DICOM_FRAME_LIST");
  return r ? r->pending() : nullptr;
}

// The records hold millimetres and the scale resources centimetres, so 0.7 becomes 0.07. A write
// happens when either the current or the pending value differs.
void write_scales_from_slot0() {
  const frame_file_info_t& info = dicom_utility::loaded().frame_file_info;
  if (info.size() == 0) return;
  for (auto [name, value] : {std::pair<const wchar_t*, double>{L"RES_XSCALE", info.pixel_size_x[0] / 10},
                             std::pair<const wchar_t*, double>{L"RES_YSCALE", info.pixel_size_y[0] / 10}})
    if (auto* r = find_resource<double_res_t>(name))
      if (r->read() != value || r->pending() != value) r->write_no_changeprocs(value);
}

}  // namespace

bool dicom_utility::sort_dicom_frames() {
  frame_file_info_t& file_info = loaded().frame_file_info;
  if (!pending_bool(L"RES_BUF_DICOM", false) || !frame_store || !loaded().locations_from_file)
    return false;
  const size_t n = frame_store->images.size();
  if (n < 2 || frame_store->positions.size() != n || file_info.size() < n) return false;

  auto p = [&file_info](size_t j) {
    const position_t& l = file_info.location[j];
    return vec3_t{double(l.x), double(l.y), double(l.z)};
  };
  // The direction from frame 0 to the first frame that lies elsewhere, so
  // that a repeated first location (several echoes or phases) still orders.
  vec3_t dir{0, 0, 0};
  for (size_t j = 1; j < n; ++j) {
    const vec3_t d = p(j) - p(0);
    if (d.x != 0 || d.y != 0 || d.z != 0) {
      dir = d;
      break;
    }
  }
  std::vector<double> key(n);
  // The projection onto dir is left unnormalised, as only its order matters. Files running
  // backwards count as sorted: z of 30, 20, 10 gives dir -10 and keys 0, 100, 200. If all
  // locations coincide, every key is 0 and content time alone decides.
  for (size_t j = 0; j < n; ++j) key[j] = j == 0 ? 0.0 : vec3_dot(p(j) - p(0), dir);

  std::vector<size_t> order(n);
  for (size_t j = 0; j < n; ++j) order[j] = j;
  bool moved = false;
  for (size_t j = 1; j < n; ++j) {
    const size_t q = order[j];
    // A frame whose key is not a number stays in its slot, and the break below stops other frames
    // from moving past it.
    if (std::isnan(key[q])) continue;
    size_t i = j;
    while (i > 0) {
      const size_t r = order[i - 1];
      if (std::isnan(key[r])) break;
      // A frame with equal key and equal time is not "before", so such frames keep their file
      // order.
      const bool before = key[q] < key[r] || (key[q] == key[r] && file_info.content_time[q] <
                                                                      file_info.content_time[r]);
      if (!before) break;
      order[i] = r;
      --i;
    }
    if (i != j) moved = true;
    order[i] = q;
  }
  if (!moved) return false;
  if (!current_data_ui().ask_yes_no(
          "Sort DICOM frames",
          "The file names of these DICOM files are not in the same\norder as their locations.\n\n"
          "Sort frames according to location (and content time)?"))
    return false;

  // Copies are taken first because the store's lists are cleared and refilled below in the new
  // order.
  std::vector<frame_image_ref> images = frame_store->images;
  const std::vector<uint64_t> stamps = frame_store->timestamps;
  std::vector<long>* list = frame_list();
  const std::vector<long> old_list = list ? *list : std::vector<long>();
  frame_file_info_t info;
  info.create(n);
  frame_store->images.clear();
  frame_store->positions.clear();
  frame_store->timestamps.clear();
  std::vector<long> new_list;
  for (size_t j = 0; j < n; ++j) {
    const size_t q = order[j];
    frame_store->images.push_back(images[q]);
    // Positions are built anew from the file records, so the store's previous positions are not
    // carried over.
    frame_store->positions.push_back(position_holder_t::create(file_info.location[q]));
    // Timestamps stay with their slots: index j is used here, not q, so the time sequence is
    // unchanged by the sort.
    if (j < stamps.size()) frame_store->timestamps.push_back(stamps[j]);
    // Going through the old list keeps the numbers tied to the original frames after repeated
    // reordering: list {4, 2, 0} with order {2, 0, 1} becomes {0, 4, 2}. Without a list, the order
    // itself is used.
    new_list.push_back(!old_list.empty() && q < old_list.size() ? old_list[q] : long(q));
    // The records follow their frames, so that later restores and exports
    // meet each frame's own record.
    info.location[j] = file_info.location[q];
    info.pixel_size_x[j] = file_info.pixel_size_x[q];
    info.pixel_size_y[j] = file_info.pixel_size_y[q];
    info.content_time[j] = file_info.content_time[q];
  }
  // Records beyond the stored frames have no image to follow and keep their slots.
  for (size_t j = n; j < file_info.size(); ++j) {
    info.ensure(int32_t(j));
    info.location[j] = file_info.location[j];
    info.pixel_size_x[j] = file_info.pixel_size_x[j];
    info.pixel_size_y[j] = file_info.pixel_size_y[j];
    info.content_time[j] = file_info.content_time[j];
  }
  file_info = info;
  if (list) *list = new_list;
  return true;
}

bool dicom_utility::restore_file_locations() {
  data_description_t& d = loaded();
  if (!d.data_16bit || !d.locations_from_file || !pending_bool(L"RES_POS_REC", true) ||
      !frame_store)
    return false;
  const size_t n = frame_store->images.size();
  // The counts must agree, since slot i of the records is written to position i of the store.
  if (n < 1 || frame_store->positions.size() != n || d.frame_file_info.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (position_t* pos = frame_store->positions[i].get()) *pos = d.frame_file_info.location[i];
  write_scales_from_slot0();
  // With the file's locations back in place, the manual flag and its z offset no longer apply, so
  // both are cleared.
  if (pending_bool(L"RES_POS_MANUAL", false)) {
    write_pending_double(L"RES_ZTRANS", 0.0);
    write_pending_bool(L"RES_POS_MANUAL", false);
  }
  return true;
}

void dicom_utility::select_frame_info(std::vector<int32_t> frames) {
  data_description_t& d = loaded();
  frame_file_info_t info;
  info.create(frames.size());
  std::vector<long>* list = frame_list();
  std::vector<long> new_list;
  for (size_t i = 0; i < frames.size(); ++i) {
    const int32_t idx = frames[i];
    // An index outside the records leaves its slot as create() made it, so the slots still line up
    // with the requested frames.
    if (idx >= 0 && size_t(idx) < d.frame_file_info.size()) {
      info.location[i] = d.frame_file_info.location[size_t(idx)];
      info.pixel_size_x[i] = d.frame_file_info.pixel_size_x[size_t(idx)];
      info.pixel_size_y[i] = d.frame_file_info.pixel_size_y[size_t(idx)];
      info.content_time[i] = d.frame_file_info.content_time[size_t(idx)];
    }
    // Indices refer to the current slots and are translated to source numbers: list {10, 11, 12,
    // 13} with frames {3, 1} gives {13, 11}.
    new_list.push_back(list && !list->empty() && idx >= 0 && size_t(idx) < list->size() ? (*list)[size_t(idx)]
                                                                                        : long(idx));
  }
  // Must be saved before the records and list are replaced below. There is one level of undo: a
  // second selection overwrites what the first one saved.
  loaded_read().selection.info = d.frame_file_info;
  loaded_read().selection.frame_list = list ? *list : std::vector<long>();
  loaded_read().selection.valid = true;
  d.frame_file_info = info;
  if (list) *list = new_list;
  // Slot 0 may now be another frame with other pixel sizes, so the scales are written again unless
  // the position is set by hand.
  if (d.locations_from_file && !pending_bool(L"RES_POS_MANUAL", false)) write_scales_from_slot0();
}

void dicom_utility::undo_frame_selection() {
  if (!loaded_read().selection.valid) return;
  loaded().frame_file_info = loaded_read().selection.info;
  if (std::vector<long>* list = frame_list()) *list = loaded_read().selection.frame_list;
  // Clearing the flag makes a repeated undo do nothing.
  loaded_read().selection.valid = false;
}

void dicom_utility::reset_data_source() {
  data_description_t& d = loaded();
  d.data_16bit = false;
  d.patient_coordinates = false;
  d.source_type = "Unknown";
  d.value_units = "??";
  d.locations_from_file = false;
  d.frame_file_info.clear();
  // Otherwise a later undo would bring back records of the forgotten source.
  loaded_read().selection.valid = false;
}

namespace {

// The volume readers as the data-file code sees them.
class dicom_medical_source final : public medical_source {
 public:
  int32_t read_frame(const wxString& path, int32_t index, int32_t frame_number, uint16_t* raw,
                     uint8_t* bytes) override {
    // The data file's frames are the loaded data set's.
    if (index == 0) reads_.clear();
    const int32_t n = dicom_utility::read_dicom_data(wxFileName(path), index, frame_number, raw, bytes, nullptr,
                                                     dicom_utility::loaded_read());
    // The calibration is copied now because the next read can change the description. Only an
    // index that continues the list is added: if frame 2 fails, frame 3 finds a size of 2 and is
    // left out, and calibrate_frames then sees too few entries and changes nothing.
    if (n > 0 && index >= 0 && size_t(index) == reads_.size())
      reads_.push_back({dicom_utility::loaded().file_rescale, dicom_utility::loaded().padding_value});
    return n;
  }
  void calibrate_frames(double slope, double intercept) override {
    std::vector<frame_calibration_t> reads;
    // Taking the list empties reads_, so a second call cannot convert the same pixels twice.
    reads.swap(reads_);
    if (!frame_store || dicom_utility::loaded().data_8bit || reads.empty() ||
        reads.size() != frame_store->images.size() || !calibrations_differ(reads))
      return;
    std::vector<uint16_t*> raws;
    for (const frame_image_ref& image : frame_store->images) raws.push_back(image->raw);
    // Frame 0's size stands for every frame. A negative size is raised to 0 first, as the cast
    // would turn it into a huge count.
    const size_t pixels = size_t(std::max(0, frame_store->images[0]->size));
    lay_on_calibration(raws, reads, pixels, {slope, intercept}, dicom_utility::loaded());
  }
  bool data_8bit() const override { return dicom_utility::loaded().data_8bit; }
  bool data_16bit() const override { return dicom_utility::loaded().data_16bit; }
  wxString source_type() const override { return dicom_utility::loaded().source_type; }
  wxString value_units() const override { return dicom_utility::loaded().value_units; }
  void file_rescale(double& slope, double& intercept) const override {
    slope = dicom_utility::loaded().file_rescale.slope;
    intercept = dicom_utility::loaded().file_rescale.intercept;
  }
  bool sort_frames() override { return dicom_utility::sort_dicom_frames(); }
  void reset_data_source() override { dicom_utility::reset_data_source(); }
  bool load_files(const wxString& path, bool whole_only) override {
    return dicom_utility::load_dicom_files(wxFileName(path), whole_only) == 1;
  }
  // The leading :: reaches the free function; without it the member would call itself.
  std::vector<wxString> data_set_files(const wxString& path) override { return ::data_set_files(path); }
  void select_frame_info(const std::vector<int32_t>& frames) override {
    dicom_utility::select_frame_info(frames);
  }
  void undo_frame_selection() override { dicom_utility::undo_frame_selection(); }

 private:
  std::vector<frame_calibration_t> reads_;  // the calibration of each frame read, in store order
};

}  // namespace

medical_source* dicom_utility_medical_source() {
  // One instance serves all callers, so the calibrations gathered by read_frame are still there
  // when calibrate_frames is called. It is owned here, and callers must not delete it.
  static dicom_medical_source source;
  return &source;
}
