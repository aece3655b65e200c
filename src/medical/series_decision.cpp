#include "medical/series_decision.h"

#include "registry/printable_text.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <set>
#include <utility>

#include <wx/filename.h>

namespace {

// Positions that differ by less than this (mm) lie on one line.
constexpr double kSliceLineMm = 0.05;
// Direction cosines that differ by less than this point the same way.
constexpr double kSameCosine = 1e-3;

const char* const kFileOfSeries = "this file of the series ";
const char* const kNotLoaded = ", so the series is not loaded.";
const char* const kUnreadableBeside =
    " It lies among the files of the series and may be one of its slices, so the series is not loaded.";

enum class file_kind { ignored, image, damaged, no_image };

// The storage classes of images: a file of one of them without pixel data
// has lost them, where a private object, a report, a presentation state or
// a key object note holds none by design.
bool image_storage_class(const wxString& uid) {
  static const char* const kImages[] = {
      "1.2.840.10008.5.1.4.1.1.1",      "1.2.840.10008.5.1.4.1.1.1.1",   "1.2.840.10008.5.1.4.1.1.1.2",
      "1.2.840.10008.5.1.4.1.1.1.3",    "1.2.840.10008.5.1.4.1.1.2",     "1.2.840.10008.5.1.4.1.1.2.1",
      "1.2.840.10008.5.1.4.1.1.3.1",    "1.2.840.10008.5.1.4.1.1.4",     "1.2.840.10008.5.1.4.1.1.4.1",
      "1.2.840.10008.5.1.4.1.1.6.1",    "1.2.840.10008.5.1.4.1.1.7",     "1.2.840.10008.5.1.4.1.1.7.1",
      "1.2.840.10008.5.1.4.1.1.7.2",    "1.2.840.10008.5.1.4.1.1.7.3",   "1.2.840.10008.5.1.4.1.1.7.4",
      "1.2.840.10008.5.1.4.1.1.12.1",   "1.2.840.10008.5.1.4.1.1.12.2",  "1.2.840.10008.5.1.4.1.1.20",
      "1.2.840.10008.5.1.4.1.1.128",    "1.2.840.10008.5.1.4.1.1.130",   "1.2.840.10008.5.1.4.1.1.481.1",
  };
  return std::any_of(std::begin(kImages), std::end(kImages), [&](const char* k) { return uid == k; });
}

file_kind kind_of(const series_file_t& f) {
  const dicom_identity_t& h = f.header;
  if (f.unreadable) return file_kind::damaged;
  if (f.taken && !h.is_dicom) return file_kind::image;
  // The parser reached the pixel data of a file it took; only the pixel
  // data themselves can be cut short then, or hold fewer frames than the
  // file announces.
  if (f.taken)
    return (h.cut && h.has_pixel_data) || !frames_short(h).empty() ? file_kind::damaged : file_kind::image;
  if (!h.is_dicom) return file_kind::ignored;
  if (h.cut || !frames_short(h).empty()) return file_kind::damaged;
  if (!h.has_pixel_data) return image_storage_class(h.sop_class_uid) ? file_kind::damaged : file_kind::no_image;
  // Pixel data the parser refuses: damage when it says why, else an object
  // of another kind (a segmentation, a structure set).
  return f.damage.empty() ? file_kind::ignored : file_kind::damaged;
}

bool localizer(const series_file_t& f) {
  wxString rest = f.header.image_type;
  while (!rest.empty()) {
    wxString value = rest.BeforeFirst('\\');
    rest = rest.AfterFirst('\\');
    if (value.Trim(true).Trim(false).Upper() == "LOCALIZER") return true;
  }
  return false;
}

// The distinct places of the files' images; 0 when a file gives none.
int places_of(const std::vector<series_file_t>& f, const std::vector<size_t>& files) {
  std::vector<vec3_t> places;
  for (size_t i : files) {
    if (!f[i].header.has_position) return 0;
    const vec3_t& p = f[i].header.position;
    if (std::none_of(places.begin(), places.end(), [&](const vec3_t& q) { return same_place(p, q); }))
      places.push_back(p);
  }
  return int(places.size());
}

int width_of(const series_file_t& f) { return f.header.columns; }
int height_of(const series_file_t& f) { return f.header.rows; }

bool same_direction(const vec3_t& a, const vec3_t& b) {
  return std::fabs(a.x - b.x) < kSameCosine && std::fabs(a.y - b.y) < kSameCosine &&
         std::fabs(a.z - b.z) < kSameCosine;
}

}  // namespace

bool same_orientation(const dicom_identity_t& a, const dicom_identity_t& b) {
  if (a.has_orientation != b.has_orientation) return false;
  return !a.has_orientation || (same_direction(a.row_dir, b.row_dir) && same_direction(a.col_dir, b.col_dir));
}

namespace {

bool same_b_value(const dicom_identity_t& a, const dicom_identity_t& b) {
  if (a.has_b_value != b.has_b_value) return false;
  return !a.has_b_value || std::fabs(a.b_value - b.b_value) < 1e-6;
}

bool same_size(const series_file_t& a, const series_file_t& b) {
  return width_of(a) == width_of(b) && height_of(a) == height_of(b);
}

// Files of one part differ in nothing but their place and pixel spacing.
bool same_part(const series_file_t& a, const series_file_t& b) {
  return a.header.sop_class_uid == b.header.sop_class_uid && localizer(a) == localizer(b) &&
         same_size(a, b) && same_orientation(a.header, b.header) && same_b_value(a.header, b.header);
}

// What sets part p apart from the main part m.
wxString part_name(const series_file_t& p, const series_file_t& m) {
  wxString name;
  auto add = [&](const wxString& s) { name += (name.empty() ? "" : ", ") + s; };
  if (localizer(p) != localizer(m)) add(localizer(p) ? "localizer" : "not a localizer");
  if (p.header.sop_class_uid != m.header.sop_class_uid)
    add("another kind of image (SOP class " + p.header.sop_class_uid + ")");
  if (!same_size(p, m)) add(wxString::Format("%d x %d images", width_of(p), height_of(p)));
  if (!same_orientation(p.header, m.header)) add("another orientation");
  if (!same_b_value(p.header, m.header))
    add(p.header.has_b_value ? wxString::Format("b-value %g", p.header.b_value) : wxString("no b-value"));
  return name.empty() ? wxString("other images") : name;
}

wxString size_words(const series_file_t& f, const series_file_t& own) {
  return wxString::Format("has %d rows and %d columns where its other files have %d rows and %d columns",
                          height_of(f), width_of(f), height_of(own), width_of(own));
}

struct part_t {
  std::vector<size_t> files;
  bool refused = false;
};

struct group_t {
  bool is_dicom = true;
  bool multi_frame = false;
  std::vector<size_t> images, damaged;
  std::vector<part_t> parts;
  bool refused = false;
};

class decision_maker {
 public:
  explicit decision_maker(const std::vector<series_file_t>& files) : f_(files) {}

  series_decision_t run() {
    collect();
    for (group_t& g : groups_) {
      if (!g.is_dicom && g.damaged.empty()) {
        image_lines(g);
        continue;
      }
      if (g.is_dicom) drop_copies(g);
      if (!g.damaged.empty()) {
        const size_t bad = g.damaged.front();
        if (f_[bad].unreadable)
          refuse(g, bad, (f_[bad].damage.empty() ? wxString("the file cannot be read.") : f_[bad].damage) +
                             (g.images.empty() ? wxString() : wxString(kUnreadableBeside)));
        else
          refuse(g, bad, unreadable_slice_cause(damage_words(bad)));
        continue;
      }
      make_parts(g);
      check_parts(g);
      for (part_t& p : g.parts)
        if (!p.refused && !g.refused) add_line(g, p);
    }
    std::stable_sort(d_.lines.begin(), d_.lines.end(),
                     [](const series_line_t& a, const series_line_t& b) { return a.files.front() < b.files.front(); });
    choose_default();
    return d_;
  }

 private:
  // Groups the image files by series (single-frame DICOM files by their
  // Series Instance UID, each multi-frame file alone, other images by folder
  // and size) and attaches each damaged file to its series.
  void collect() {
    find_side_by_side_copies();
    std::vector<size_t> loose;  // damaged files without a Series Instance UID
    std::vector<size_t> unreadable;
    for (size_t i = 0; i < f_.size(); ++i) {
      const series_file_t& f = f_[i];
      if (f.unreadable) {
        unreadable.push_back(i);
        continue;
      }
      switch (kind_of(f)) {
        case file_kind::image:
          group_of(key_of(f, i), f.header.is_dicom, f.taken && f.multi_frame).images.push_back(i);
          break;
        case file_kind::damaged:
          if (f.header.has_series_uid || f.header.frames > 1)
            group_of(key_of(f, i), true, f.header.frames > 1).damaged.push_back(i);
          else
            loose.push_back(i);
          break;
        case file_kind::no_image:
          d_.no_image.push_back({i, "this DICOM file holds no image (no Pixel Data (7FE0,0010)), so it is left out.", 0});
          break;
        case file_kind::ignored:
          break;
      }
    }
    // A damaged file without a Series Instance UID belongs to the series on
    // whose line of slice positions it lies.
    for (size_t i : loose) {
      group_t* owner = nullptr;
      if (f_[i].header.has_position)
        for (group_t& g : groups_)
          if (g.is_dicom && !g.multi_frame && !g.images.empty() &&
              on_slice_line(f_[g.images.front()].header, f_[i].header.position, kSliceLineMm)) {
            owner = &g;
            break;
          }
      if (!owner) owner = &group_of(key_of(f_[i], i), true, false);
      owner->damaged.push_back(i);
    }
    // A file that cannot be read at all may be a slice of any series with
    // images in its folder: each of them is refused.
    for (size_t i : unreadable) {
      bool owned = false;
      for (group_t& g : groups_)
        if (!g.multi_frame &&
            std::any_of(g.images.begin(), g.images.end(), [&](size_t k) { return f_[k].folder == f_[i].folder; })) {
          g.damaged.push_back(i);
          owned = true;
        }
      if (!owned) group_of(key_of(f_[i], i), true, false).damaged.push_back(i);
    }
  }

  wxString key_of(const series_file_t& f, size_t i) const {
    if (!f.header.is_dicom && f.taken)
      return wxString::Format("image\n%s\n%d\n%d\n%d", f.folder, width_of(f), height_of(f),
                              f.multi_frame ? int(i) : -1);
    if ((f.taken && f.multi_frame) || (!f.taken && f.header.frames > 1)) return "file\n" + f.path;
    const wxString uid = series_uid_of(f);
    if (uid.empty()) return "folder\n" + f.folder;
    const auto copy = branch_.find(i);
    return "uid\n" + uid + (copy == branch_.end() ? wxString() : "\n" + copy->second);
  }

  static wxString series_uid_of(const series_file_t& f) { return f.header.series_uid; }

  // Copies of a series side by side (an edited or anonymised copy beside
  // the study, a subset copied to another folder) hold images of the same
  // SOP Instance UIDs in other folders, with the same or other pixels: each
  // copy is a series of its own, told by its folder below the folder that
  // holds them all, so that files of two copies are never mixed.
  void find_side_by_side_copies() {
    std::map<wxString, std::vector<size_t>> by_series;
    for (size_t i = 0; i < f_.size(); ++i) {
      const file_kind k = kind_of(f_[i]);
      if ((k == file_kind::image && f_[i].header.is_dicom) || k == file_kind::damaged)
        if (!series_uid_of(f_[i]).empty() && f_[i].header.frames <= 1) by_series[series_uid_of(f_[i])].push_back(i);
    }
    for (const auto& series : by_series) {
      std::map<wxString, wxString> folder_of_image;
      bool copied = false;
      for (size_t i : series.second) {
        const wxString& sop = f_[i].header.sop_instance_uid;
        if (sop.empty()) continue;
        const auto at = folder_of_image.emplace(sop, f_[i].folder);
        if (!at.second && at.first->second != f_[i].folder) copied = true;
      }
      if (!copied) continue;
      wxString common = f_[series.second.front()].folder;
      for (size_t i : series.second)
        while (!inside(f_[i].folder, common)) {
          const wxString up = wxFileName(common).GetPath(wxPATH_GET_VOLUME);
          if (up == common || up.empty()) break;
          common = up;
        }
      std::map<size_t, wxString> branches;
      std::map<wxString, std::set<wxString>> images_of;  // each branch's SOP Instance UIDs
      for (size_t i : series.second) {
        const wxString& folder = f_[i].folder;
        branches[i] = folder.length() > common.length() ? folder.Mid(common.length() + 1).BeforeFirst('/') : wxString();
        if (!f_[i].header.sop_instance_uid.empty()) images_of[branches[i]].insert(f_[i].header.sop_instance_uid);
      }
      if (pieces_of_one_series(images_of)) continue;
      branch_.insert(branches.begin(), branches.end());
    }
  }

  // Folders that share images where none holds all the images of another
  // (slices 1-15 and 8-22 copied in two parts) are pieces of one series,
  // not copies: together they hold it, each image taken once.
  static bool pieces_of_one_series(const std::map<wxString, std::set<wxString>>& images_of) {
    for (auto a = images_of.begin(); a != images_of.end(); ++a)
      for (auto b = std::next(a); b != images_of.end(); ++b)
        if (std::includes(b->second.begin(), b->second.end(), a->second.begin(), a->second.end()) ||
            std::includes(a->second.begin(), a->second.end(), b->second.begin(), b->second.end()))
          return false;
    return true;
  }

  static bool inside(const wxString& folder, const wxString& outer) {
    return folder == outer || folder.StartsWith(outer + "/");
  }

  group_t& group_of(const wxString& key, bool is_dicom, bool multi_frame) {
    const auto at = index_.find(key);
    if (at != index_.end()) return groups_[at->second];
    index_[key] = groups_.size();
    groups_.emplace_back();
    groups_.back().is_dicom = is_dicom;
    groups_.back().multi_frame = multi_frame;
    return groups_.back();
  }

  wxString damage_words(size_t i) const {
    const wxString short_of_frames = frames_short(f_[i].header);
    if (!short_of_frames.empty()) return short_of_frames;
    if (!f_[i].damage.empty()) return f_[i].damage;
    if (!f_[i].header.cut_at.empty()) return "the file ends inside " + f_[i].header.cut_at + ".";
    if (!f_[i].header.has_pixel_data) return "the file ends before its Pixel Data (7FE0,0010).";
    return "the file is cut short.";
  }

  void refuse(group_t& g, size_t file, const wxString& cause) {
    g.refused = true;
    std::vector<size_t> files = g.images;
    files.insert(files.end(), g.damaged.begin(), g.damaged.end());
    std::sort(files.begin(), files.end());
    const int images = g.multi_frame ? 1 : int(files.size());
    const bool scout = !g.images.empty() && std::all_of(g.images.begin(), g.images.end(),
                                                        [&](size_t k) { return localizer(f_[k]); });
    add_refusal(file, cause, std::move(files), images, scout);
  }

  void refuse_part(part_t& p, size_t file, const wxString& cause) {
    p.refused = true;
    add_refusal(file, cause, p.files, int(p.files.size()), localizer(f_[p.files.front()]));
  }

  void add_refusal(size_t file, const wxString& cause, std::vector<size_t> files, int images, bool scout) {
    series_refusal_t r;
    r.file = file;
    r.cause = cause;
    r.files = std::move(files);
    r.images = images;
    r.localizer = scout;
    d_.refusals.push_back(std::move(r));
  }

  // A file that repeats an earlier file's SOP Instance UID is a copy of the
  // same image and is left out.
  void drop_copies(group_t& g) {
    std::map<wxString, size_t> seen;
    std::vector<size_t> kept;
    for (size_t i : g.images) {
      const wxString& uid = f_[i].header.sop_instance_uid;
      const auto first = uid.empty() ? seen.end() : seen.find(uid);
      if (first == seen.end()) {
        if (!uid.empty()) seen[uid] = i;
        kept.push_back(i);
        continue;
      }
      d_.copies.push_back({i,
                           "this file holds the same image as '" + printable_text(f_[first->second].path) +
                               "' (the same SOP Instance UID (0008,0018)), so it is left out.",
                           first->second});
    }
    g.images.swap(kept);
  }

  void make_parts(group_t& g) {
    for (size_t i : g.images) {
      auto p = std::find_if(g.parts.begin(), g.parts.end(),
                            [&](const part_t& q) { return g.multi_frame || same_part(f_[q.files.front()], f_[i]); });
      if (p == g.parts.end()) p = g.parts.insert(g.parts.end(), part_t{});
      p->files.push_back(i);
    }
    // The part of most files (the first on a tie) holds the main images.
    std::stable_sort(g.parts.begin(), g.parts.end(),
                     [](const part_t& a, const part_t& b) { return a.files.size() > b.files.size(); });
  }

  void check_parts(group_t& g) {
    if (g.parts.empty() || g.multi_frame) return;
    const series_file_t& main = f_[g.parts.front().files.front()];
    // Images of another size on the main images' line of slices are slices
    // of the volume that cannot be read with it.
    for (size_t k = 1; k < g.parts.size(); ++k) {
      const series_file_t& first = f_[g.parts[k].files.front()];
      if (same_size(first, main) || first.header.sop_class_uid != main.header.sop_class_uid ||
          localizer(first) != localizer(main) || !same_orientation(first.header, main.header) ||
          !same_b_value(first.header, main.header))
        continue;
      for (size_t i : g.parts[k].files)
        if (f_[i].header.has_position && on_slice_line(main.header, f_[i].header.position, kSliceLineMm)) {
          refuse(g, i, kFileOfSeries + size_words(f_[i], main) + kNotLoaded);
          return;
        }
    }
    for (part_t& p : g.parts) {
      // One pixel spacing for all files of a part: that of most files.
      std::map<std::pair<double, double>, int> spacings;
      for (size_t i : p.files) ++spacings[{f_[i].header.spacing[0], f_[i].header.spacing[1]}];
      const auto own = std::max_element(spacings.begin(), spacings.end(),
                                        [](const auto& a, const auto& b) { return a.second < b.second; })->first;
      for (size_t i : p.files) {
        const series_file_t& f = f_[i];
        if (f.header.spacing[0] == own.first && f.header.spacing[1] == own.second) continue;
        refuse_part(p, i, kFileOfSeries +
                              wxString::Format("has a pixel spacing (0028,0030) of %g x %g mm where its other "
                                               "files have %g x %g mm",
                                               f.header.spacing[0], f.header.spacing[1], own.first,
                                               own.second) +
                              kNotLoaded);
        break;
      }
      if (p.refused) continue;
      // Slices placed by their files, all but some: those have no place in
      // the volume.
      const auto unplaced = std::find_if(p.files.begin(), p.files.end(),
                                         [&](size_t i) { return !f_[i].header.has_position; });
      const bool some_placed = std::any_of(p.files.begin(), p.files.end(),
                                           [&](size_t i) { return f_[i].header.has_position; });
      if (some_placed && unplaced != p.files.end())
        refuse_part(p, *unplaced,
                    kFileOfSeries + wxString("gives no Image Position (Patient) (0020,0032), which its other "
                                             "files give, so its place in the volume is unknown and the series "
                                             "is not loaded."));
    }
  }

  void add_line(const group_t& g, const part_t& p) {
    const series_file_t& first = f_[p.files.front()];
    series_line_t l;
    l.is_dicom = true;
    l.multi_frame = g.multi_frame;
    l.series_uid = first.header.series_uid;
    l.description = first.header.description;
    if (&p != &g.parts.front()) l.part = part_name(first, f_[g.parts.front().files.front()]);
    l.localizer = localizer(first);
    l.frame_count = g.multi_frame ? first.header.frames : int(p.files.size());
    l.width = width_of(first);
    l.height = height_of(first);
    l.files = p.files;
    l.placed = std::all_of(p.files.begin(), p.files.end(), [&](size_t i) { return f_[i].header.places_frames; });
    if (!g.multi_frame) {
      const int places = places_of(f_, p.files);
      if (places > 0 && places < l.frame_count) l.places = places;
    }
    d_.lines.push_back(l);
  }

  // Other images: a sequence of one size in one folder, or a file of
  // several pages; a single image is no series.
  void image_lines(const group_t& g) {
    const series_file_t& first = f_[g.images.front()];
    if (g.images.size() < 2 && !first.multi_frame) return;
    series_line_t l;
    l.multi_frame = first.multi_frame;
    l.frame_count = first.multi_frame ? first.header.frames : int(g.images.size());
    l.width = width_of(first);
    l.height = height_of(first);
    l.files = g.images;
    d_.lines.push_back(l);
  }

  void choose_default() {
    const bool all_localizers =
        std::all_of(d_.lines.begin(), d_.lines.end(), [](const series_line_t& l) { return l.localizer; });
    const bool volume = std::any_of(d_.lines.begin(), d_.lines.end(),
                                    [](const series_line_t& l) { return !l.localizer && l.places == 0; });
    // Frames whose files place them (slices, an enhanced file's frames)
    // can form a volume; a cine or other 2D frames cannot.
    const bool placed_volume = std::any_of(d_.lines.begin(), d_.lines.end(), [](const series_line_t& l) {
      return l.is_dicom && l.placed && !l.localizer && l.places == 0 && l.frame_count > 1;
    });
    for (size_t k = 0; k < d_.lines.size(); ++k) {
      const series_line_t& l = d_.lines[k];
      if ((l.localizer && !all_localizers) || (l.places > 0 && volume) || (l.is_dicom && !l.placed && placed_volume))
        continue;
      if (d_.default_line < 0 || d_.lines[k].frame_count > d_.lines[size_t(d_.default_line)].frame_count)
        d_.default_line = int(k);
    }
    if (d_.default_line < 0) return;
    const int frames = d_.lines[size_t(d_.default_line)].frame_count;
    for (const series_refusal_t& r : d_.refusals)
      if (!r.localizer && r.images > frames) d_.default_line = -1;
  }

  const std::vector<series_file_t>& f_;
  std::vector<group_t> groups_;
  std::map<wxString, size_t> index_;
  std::map<size_t, wxString> branch_;  // the copy a file belongs to, for copies side by side
  series_decision_t d_;
};

}  // namespace

series_decision_t decide_series(const std::vector<series_file_t>& files) { return decision_maker(files).run(); }

void take_scan_entry(series_file_t& f, const data_series_t& found) {
  dicom_identity_t& h = f.header;
  f.taken = true;
  f.multi_frame = found.multi_frame;
  h.is_dicom = found.is_dicom;
  h.columns = found.width;
  h.rows = found.height;
  h.has_image_size = true;
  h.spacing[0] = found.pixel_spacing_x;
  h.spacing[1] = found.pixel_spacing_y;
  h.has_spacing = found.pixel_spacing_x > 0 && found.pixel_spacing_y > 0;
  h.frames = found.frame_count;
  h.series_uid = found.series_uid;
  h.has_series_uid = !found.series_uid.empty();
  h.description = found.description;
}

wxString frames_short(const dicom_identity_t& h) {
  if (h.frames < 2 || h.frames_held < 0 || h.frames_held >= h.frames) return {};
  return wxString::Format("its Number of Frames (0028,0008) announces %d frames, but its pixel data hold %ld.",
                          h.frames, h.frames_held);
}

wxString changed_since_scan(const dicom_identity_t& scanned, const dicom_identity_t& now) {
  wxString what;
  if (!now.is_dicom)
    what = "it is no longer a DICOM file";
  else if (now.series_uid != scanned.series_uid)
    what = "it now holds an image of another series (Series Instance UID (0020,000E) '" +
           printable_text(now.series_uid) + "' where the series is '" + printable_text(scanned.series_uid) + "')";
  else if (now.sop_instance_uid != scanned.sop_instance_uid)
    what = "it now holds another image (SOP Instance UID (0008,0018) '" + printable_text(now.sop_instance_uid) +
           "' where it held '" + printable_text(scanned.sop_instance_uid) + "')";
  else if (now.rows != scanned.rows || now.columns != scanned.columns)
    what = wxString::Format("it now has %d rows and %d columns where it had %d rows and %d columns", now.rows,
                            now.columns, scanned.rows, scanned.columns);
  else if (now.cut && !scanned.cut)
    what = "it is now cut short";
  else
    return {};
  return "this file of the series changed after the folder was scanned: " + what + ", so the series is not loaded.";
}

wxString unreadable_slice_cause(const wxString& why) {
  return kFileOfSeries + wxString("cannot be read, so the series is not loaded") + (why.empty() ? "." : ": " + why);
}

bool same_place(const vec3_t& a, const vec3_t& b) {
  return std::fabs(a.x - b.x) < kSliceLineMm && std::fabs(a.y - b.y) < kSliceLineMm &&
         std::fabs(a.z - b.z) < kSliceLineMm;
}

int series_line_of(const series_decision_t& d, size_t file) {
  for (const series_note_t& c : d.copies)
    if (c.file == file) file = c.same_as;
  for (size_t k = 0; k < d.lines.size(); ++k)
    if (std::find(d.lines[k].files.begin(), d.lines[k].files.end(), file) != d.lines[k].files.end()) return int(k);
  return -1;
}

int series_refusal_of(const series_decision_t& d, size_t file) {
  for (size_t k = 0; k < d.refusals.size(); ++k)
    if (d.refusals[k].file == file ||
        std::find(d.refusals[k].files.begin(), d.refusals[k].files.end(), file) != d.refusals[k].files.end())
      return int(k);
  return -1;
}

namespace {

// Runs of numbers in words: "3", "1 to 40", "7, 9 to 11 and 20"; after
// kShownRuns runs the rest is counted.
wxString runs_in_words(const std::vector<std::pair<long, long>>& runs) {
  constexpr size_t kShownRuns = 8;
  wxString out;
  const size_t shown = std::min(runs.size(), kShownRuns);
  for (size_t k = 0; k < shown; ++k) {
    if (k > 0) out += k + 1 == shown && shown == runs.size() ? " and " : ", ";
    out += runs[k].first == runs[k].second ? wxString::Format("%ld", runs[k].first)
                                           : wxString::Format("%ld to %ld", runs[k].first, runs[k].second);
  }
  if (shown < runs.size()) out += wxString::Format(" and %ld more runs", long(runs.size() - shown));
  return out;
}

bool original_image(const dicom_identity_t& h) { return h.image_type.BeforeFirst('\\').Trim().Upper() == "ORIGINAL"; }

}  // namespace

wxString instances_missing(const series_line_t& l, const std::vector<series_file_t>& files) {
  if (!l.is_dicom || l.multi_frame || l.localizer || l.places > 0 || l.files.empty() || l.series_uid.empty())
    return {};
  // Every file of the series takes a number of its run: the images of all
  // its parts, and its objects without an image.
  std::vector<long> numbers;
  for (const series_file_t& f : files) {
    if (!f.header.is_dicom || f.header.series_uid != l.series_uid) continue;
    if (!f.header.has_instance_number || f.header.frames > 1) return {};
    numbers.push_back(f.header.instance_number);
  }
  std::sort(numbers.begin(), numbers.end());
  // Numbers that repeat (numbered per acquisition) or run in steps (two
  // series numbered turn about) say nothing about what is missing.
  if (numbers.empty() || numbers.front() < 0 || std::adjacent_find(numbers.begin(), numbers.end()) != numbers.end())
    return {};
  if (numbers.size() > 1) {
    const long step = numbers[1] - numbers[0];
    bool even = true;
    for (size_t k = 1; k < numbers.size(); ++k) even = even && numbers[k] - numbers[k - 1] == step;
    if (even && step > 1) return {};
  }

  const long first = numbers.front(), last = numbers.back(), held = long(numbers.size());
  std::vector<std::pair<long, long>> runs;
  wxString why;
  // A run that starts late by as many numbers as it holds, or more: the
  // files of the series before it are elsewhere (a scout numbered apart
  // makes a series start at 2, not at twice its length).
  if (first > 1 && first - 1 >= held) runs.emplace_back(1, first - 1);
  for (size_t k = 1; k < numbers.size(); ++k)
    if (numbers[k] - numbers[k - 1] > 1) runs.emplace_back(numbers[k - 1] + 1, numbers[k] - 1);
  // The series' own count of its images, where its images are one original
  // acquisition that all give the same count.
  const dicom_identity_t& h = files[l.files.front()].header;
  bool one_count = h.images_in_acquisition > 0 && original_image(h) && first <= 1;
  for (const series_file_t& f : files)
    if (f.header.is_dicom && f.header.series_uid == l.series_uid)
      one_count = one_count && f.header.images_in_acquisition == h.images_in_acquisition &&
                  f.header.has_acquisition_number == h.has_acquisition_number &&
                  f.header.acquisition_number == h.acquisition_number && original_image(f.header);
  // first is 0 or 1 here, so the count's last number cannot overflow.
  if (one_count && first + h.images_in_acquisition - 1 > last) {
    runs.emplace_back(last + 1, first + h.images_in_acquisition - 1);
    why = wxString::Format(" (its Images in Acquisition (0020,1002) counts %ld)", h.images_in_acquisition);
  }
  if (runs.empty()) return {};
  const wxString holds = held == 1 ? wxString::Format("its one file holds number %ld, and ", first)
                                   : wxString::Format("its files hold %ld numbers from %ld to %ld, and ", held, first, last);
  return holds +
         runs_in_words(runs) + (runs.size() == 1 && runs[0].first == runs[0].second ? " is" : " are") +
         " missing" + why;
}
