// The series decision on what the folder walk hands it beside good series:
// files that cannot be read at all, and refusals that outnumber the line
// that loads.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "medical/series_decision.h"

namespace walk_decision {

// A single-frame 8 x 8 CT slice of series `uid` at z (mm) in `folder`.
series_file_t slice(const std::string& folder, const std::string& name, const char* uid, double z) {
  series_file_t f;
  f.path = folder + "/" + name;
  f.folder = folder;
  f.taken = true;
  f.entry.file = wxFileName(f.path);
  f.entry.is_dicom = true;
  f.entry.series_uid = uid;
  f.entry.frame_count = 1;
  f.entry.width = f.entry.height = 8;
  f.entry.pixel_spacing_x = f.entry.pixel_spacing_y = 0.5;
  dicom_identity_t& h = f.header;
  h.is_dicom = true;
  h.sop_class_uid = "1.2.840.10008.5.1.4.1.1.2";
  h.sop_instance_uid = "1.9." + folder + name;
  h.has_series_uid = true;
  h.series_uid = uid;
  h.has_position = true;
  h.position = {0, 0, z};
  h.has_orientation = true;
  h.row_dir = {1, 0, 0};
  h.col_dir = {0, 1, 0};
  h.has_image_size = true;
  h.rows = h.columns = 8;
  h.has_pixel_data = true;
  return f;
}

std::vector<series_file_t> run(const std::string& folder, const char* prefix, const char* uid, int n) {
  std::vector<series_file_t> out;
  for (int k = 0; k < n; ++k) out.push_back(slice(folder, prefix + std::to_string(k), uid, 2.0 * k));
  return out;
}

// What the scan makes of a file it cannot open.
series_file_t unreadable(const std::string& folder, const std::string& name) {
  series_file_t f;
  f.path = folder + "/" + name;
  f.folder = folder;
  f.unreadable = true;
  f.damage = "the file cannot be opened: Permission denied.";
  return f;
}

series_file_t other_image(const std::string& folder, const std::string& name) {
  series_file_t f;
  f.path = folder + "/" + name;
  f.folder = folder;
  f.taken = true;
  f.entry.width = f.entry.height = 8;
  return f;
}

series_file_t multi_frame(const std::string& folder, const std::string& name) {
  series_file_t f = slice(folder, name, "7.7", 0);
  f.entry.multi_frame = true;
  f.entry.frame_count = f.header.frames = 12;
  return f;
}

std::vector<series_file_t> with(std::vector<series_file_t> files, std::initializer_list<series_file_t> more,
                                size_t at) {
  files.insert(files.begin() + long(std::min(at, files.size())), more.begin(), more.end());
  return files;
}

// Each line as its frame count, the default, and each refusal as the file
// named, the files it keeps out and its message.
std::string summary(const series_decision_t& d, const std::vector<series_file_t>& files) {
  std::ostringstream s;
  for (const series_line_t& l : d.lines) s << l.frame_count << " ";
  s << "default " << d.default_line;
  for (const series_refusal_t& r : d.refusals)
    s << "; refused " << files[r.file].path.AfterLast('/') << " (" << r.files.size() << " files)";
  return s.str();
}

// A file the walk cannot read may be any slice of the series in its folder,
// first, middle or last in the listing: each such series is refused naming
// it. Files elsewhere, readable files that are no image and a multi-frame
// file beside it keep loading.
TEST(WalkDecision, AnUnreadableFileRefusesTheSeriesOfItsFolder) {
  const std::vector<series_file_t> ct = run("/exam", "ct", "1.1", 6);
  series_file_t not_dicom;
  not_dicom.path = "/exam/notes.txt";
  not_dicom.folder = "/exam";
  const struct {
    const char* what;
    std::vector<series_file_t> files;
    std::string gives;
  } cases[] = {
      {"first in the listing", with(ct, {unreadable("/exam", "a")}, 0), "default -1; refused a (7 files)"},
      {"in the middle", with(ct, {unreadable("/exam", "ct3b")}, 3), "default -1; refused ct3b (7 files)"},
      {"last", with(ct, {unreadable("/exam", "zz")}, 9), "default -1; refused zz (7 files)"},
      {"beside two series: both", with(run("/exam", "mr", "2.2", 6), {ct[0], ct[1], unreadable("/exam", "x")}, 9),
       "default -1; refused x (7 files); refused x (3 files)"},
      {"beside a sequence of other images", {other_image("/p", "a.png"), other_image("/p", "b.png"),
                                             unreadable("/p", "c.png")},
       "default -1; refused c.png (3 files)"},
      {"alone", {unreadable("/exam", "x")}, "default -1; refused x (1 files)"},
      // Good cases: still loading.
      {"no unreadable file", ct, "6 default 0"},
      {"a readable file that is no image", with(ct, {not_dicom}, 2), "6 default 0"},
      {"unreadable in another folder", with(ct, {unreadable("/other", "x")}, 9), "6 default 0; refused x (1 files)"},
      {"beside a multi-frame file", {multi_frame("/mf", "m.dcm"), unreadable("/mf", "x")},
       "12 default 0; refused x (1 files)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const series_decision_t d = decide_series(c.files);
    EXPECT_EQ(summary(d, c.files), c.gives);
    if (c.files.size() > 1 && d.default_line < 0)
      EXPECT_EQ(d.refusals[0].cause,
                "the file cannot be opened: Permission denied. It lies among the files of the series and may be "
                "one of its slices, so the series is not loaded.");
  }
}

// Two series refused for a cut last slice, each of more images than the
// third that loads: no series is offered in their place. (AddressSanitizer
// saw the decision read before its lines here.)
TEST(WalkDecision, SeveralRefusalsLargerThanTheLineLeaveNoDefault) {
  std::vector<series_file_t> files = run("/exam", "a", "1.1", 6);
  for (const auto& f : run("/exam", "b", "2.2", 6)) files.push_back(f);
  for (const auto& f : run("/exam", "c", "3.3", 3)) files.push_back(f);
  files[5].header.cut = true;
  files[11].header.cut = true;
  const series_decision_t d = decide_series(files);
  EXPECT_EQ(summary(d, files), "3 default -1; refused a5 (6 files); refused b5 (6 files)");
  // A refusal of as many images as the line, or of fewer, leaves it the default.
  files[11].header.cut = false;
  EXPECT_EQ(summary(decide_series(files), files), "6 3 default 0; refused a5 (6 files)");
  files[5].header.cut = false;
  files[14].header.cut = true;
  EXPECT_EQ(summary(decide_series(files), files), "6 6 default 0; refused c2 (3 files)");
}

}  // namespace walk_decision
