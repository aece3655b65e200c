// Feeds the series decision folders of made-up files: each input's bytes
// describe up to 64 files (DICOM or other images, taken by the scan or not,
// cut short, unreadable, without pixel data, of a few series, sizes,
// spacings, places, orientations, b-values, localizers, copies), and the
// decision must point only at files it was given, offer a default line that
// exists, and put every file in at most one line.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "medical/series_decision.h"

namespace {

class bytes {
 public:
  bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  unsigned next() { return at_ < size_ ? data_[at_++] : 0; }
  bool bit() { return next() & 1; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

series_file_t made_up_file(bytes& in, size_t k) {
  static const char* const kClasses[] = {"1.2.840.10008.5.1.4.1.1.4", "1.2.840.10008.5.1.4.1.1.2",
                                         "1.2.840.10008.5.1.4.1.1.7", "1.3.46.670589.11.0.0.12.4"};
  static const char* const kFolders[] = {"/exam", "/exam/a", "/exam/b"};
  series_file_t f;
  const unsigned flags = in.next() | (in.next() << 8);
  f.path = wxString::Format("/exam/f%zu", k);
  f.folder = kFolders[in.next() % 3];
  f.taken = flags & 1;
  f.multi_frame = f.taken && (flags & 4);
  dicom_identity_t& h = f.header;
  h.is_dicom = !(flags & 16) && !(f.taken && (flags & 2));
  h.columns = 4 + int(in.next() % 3);
  h.rows = 4 + int(in.next() % 3);
  h.has_image_size = true;
  h.spacing[0] = h.spacing[1] = 0.5 + 0.25 * (in.next() % 2);
  h.has_spacing = true;
  const wxString uid = (flags & 8) ? wxString() : wxString::Format("1.%u", in.next() % 4);
  h.has_series_uid = !uid.empty();
  h.series_uid = uid;
  h.sop_class_uid = kClasses[in.next() % 4];
  h.sop_instance_uid = wxString::Format("2.%u", in.next() % 16);
  h.has_position = !(flags & 32);
  h.position = {0, double(in.next() % 3), double(in.next() % 8)};
  h.has_orientation = !(flags & 64);
  h.row_dir = {1, 0, 0};
  h.col_dir = (flags & 128) ? vec3_t{0, 0, -1} : vec3_t{0, 1, 0};
  h.has_image_size = true;
  h.has_pixel_data = !(flags & 256);
  h.cut = flags & 512;
  if (h.cut) h.cut_at = "its pixel data (7FE0,0010)";
  if (flags & 1024) h.image_type = "ORIGINAL\\PRIMARY\\LOCALIZER";
  h.has_b_value = flags & 2048;
  h.b_value = 500.0 * (in.next() % 3);
  h.frames = f.multi_frame ? std::max(2, int(in.next() % 5)) : 1;
  // Pixel data that hold fewer frames than announced, or an uncounted -1.
  h.frames_held = long(in.next() % 7) - 1;
  if (flags & 4096) f.damage = "the file cannot be read.";
  f.unreadable = flags & 8192;
  h.has_instance_number = flags & 16384;
  h.instance_number = long(in.next() % 12) - 1;
  if (flags & 32768) h.images_in_acquisition = long(in.next() % 12);
  return f;
}

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  bytes in(data, size);
  std::vector<series_file_t> files;
  while (!in.empty() && files.size() < 64) files.push_back(made_up_file(in, files.size()));
  const series_decision_t d = decide_series(files);
  const size_t n = files.size();
  check(d.default_line >= -1 && d.default_line < int(d.lines.size()));
  for (const series_line_t& l : d.lines) {
    check(!l.files.empty());
    for (size_t k : l.files) check(k < n);
    instances_missing(l, files);
  }
  for (const series_refusal_t& r : d.refusals) {
    check(r.file < n && !r.cause.empty());
    for (size_t k : r.files) check(k < n);
  }
  for (const auto* notes : {&d.copies, &d.no_image})
    for (const series_note_t& c : *notes) check(c.file < n && c.same_as < n);
  std::vector<int> uses(n, 0);
  for (const series_line_t& l : d.lines)
    for (size_t k : l.files) ++uses[k];
  for (size_t k = 0; k < n; ++k) {
    check(uses[k] <= 1);
    const int line = series_line_of(d, k);
    check(line >= -1 && line < int(d.lines.size()));
    const int refusal = series_refusal_of(d, k);
    check(refusal >= -1 && refusal < int(d.refusals.size()));
  }
  return 0;
}
