// load_dicom_files: opening a data set that is not a native data file. A
// directory tree is scanned into series and one is chosen; a single file is
// offered to the volume readers or taken with the numbered run it belongs
// to; then the data set is probed and its frames are read into the store.
#include <algorithm>
#include <cstring>
#include <map>
#include <new>
#include <set>

#include <wx/dir.h>
#include <wx/file.h>
#include <wx/filefn.h>
#include <wx/log.h>
#include <wx/stopwatch.h>

#include "data/data_io_ui.h"
#include "data/file_read.h"
#include "medical/dicom_elements.h"
#include "medical/dicom_identity.h"
#include "medical/dicom_utility.h"
#include "medical/reader_state.h"
#include "medical/series_decision.h"
#include "registry/printable_text.h"
#include "registry/res_values.h"

dicom_load_ui* dicom_utility::load_ui = nullptr;

namespace {

void load_warning(const wxFileName& name, const wxString& text) {
  wxLogWarning("%s: %s", printable_text(name.GetFullPath()), text);
}

const char* const kNoImageData =
    "Failed to read image data from file.\nThese files do not contain image data,\nor are in a "
    "format not understood by Norvelith.\n";

// Holds the messages logged while a data set is read, so that each reaches
// the user once: a warning repeated frame after frame is shown once with its
// count, and the readers' reasons for a refusal become part of the loader's
// one message about the file.
class load_messages final : public wxLog {
 public:
  load_messages() : previous_(wxLog::SetActiveTarget(this)) {}
  ~load_messages() override {
    wxLog::SetActiveTarget(previous_);
    for (const record& r : records_) {
      wxString text = r.text;
      if (r.count > 1) text += wxString::Format("\n(This message was given %d times.)", r.count);
      wxLogGeneric(r.level, "%s", text);
    }
  }
  load_messages(const load_messages&) = delete;
  load_messages& operator=(const load_messages&) = delete;

  // The warnings held so far, taken out, without `path' when they start
  // with it; empty when there were none.
  wxString take_reasons(const wxString& path) {
    wxString reasons;
    std::vector<record> kept;
    for (const record& r : records_) {
      if (r.level > wxLOG_Warning) {
        kept.push_back(r);
        continue;
      }
      wxString text = r.text;
      if (text.StartsWith(path + ": ")) text = text.Mid(path.length() + 2);
      if (!reasons.empty()) reasons += "\n";
      reasons += text;
    }
    records_.swap(kept);
    return reasons;
  }

 protected:
  void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo&) override {
    for (record& r : records_)
      if (r.level == level && r.text == msg) {
        ++r.count;
        return;
      }
    records_.push_back({level, msg, 1});
  }

 private:
  struct record {
    wxLogLevel level;
    wxString text;
    int count;
  };
  wxLog* previous_;
  std::vector<record> records_;
};

// The loader's one message for a file it cannot load: the readers' reasons
// when they gave any, else that no reader understood it.
void refuse(const wxFileName& name, load_messages& messages) {
  const wxString reasons = messages.take_reasons(name.GetFullPath());
  load_warning(name, reasons.empty() ? wxString(kNoImageData) : reasons);
}

// Whether `folder` lies in a parent beside other folders, all of them
// holding files only (hidden folders left out): the layout of a CD export,
// which splits a series over folders of 100 files.
bool in_split_layout(const wxString& folder, const wxString& parent) {
  if (parent.empty() || parent == folder) return false;
  wxLogNull quiet;
  wxDir d(parent);
  if (!d.IsOpened()) return false;
  int siblings = 0;
  wxString name;
  for (bool more = d.GetFirst(&name, wxEmptyString, wxDIR_DIRS); more; more = d.GetNext(&name)) {
    const wxString sub = wxFileName(parent, name).GetFullPath();
    if (!folder_unreadable(sub).empty() || holds_folders(sub)) return false;
    ++siblings;
  }
  return siblings > 1;
}

// The directory part of a series' first file without the leading
// directories that the opened name's path has.
wxString shown_dir(const wxFileName& file, const wxFileName& opened) {
  wxArrayString dirs = file.GetDirs();
  const size_t drop = std::min(dirs.size(), opened.GetDirCount());
  wxString out;
  for (size_t i = drop; i < dirs.size(); ++i) {
    if (!out.empty()) out += wxFileName::GetPathSeparator();
    out += dirs[i];
  }
  return out;
}

// Why a line of images that repeat their places is no one volume.
wxString repeated_places(const series_line_t& s) {
  if (s.frame_count % s.places == 0)
    return wxString::Format("%d images at each of %d places, a time series: not one volume", s.frame_count / s.places,
                            s.places);
  return wxString::Format("%d images at %d places: not one volume", s.frame_count, s.places);
}

wxString series_line(const series_line_t& s, const std::vector<series_file_t>& files, const wxFileName& opened) {
  const wxFileName first(files[s.files.front()].path);
  const wxString dir = printable_text(shown_dir(first, opened)), file = printable_text(first.GetFullName());
  const long w = s.width, h = s.height, n = s.frame_count;
  if (s.is_dicom) {
    // The description, and what sets a part apart from its series' main images.
    // A single image shows no description.
    wxString about = s.frame_count < 2 ? wxString() : printable_text(s.description);
    if (!s.part.empty()) about += (about.empty() ? "" : "; ") + ("part: " + printable_text(s.part));
    if (s.places > 0) about += (about.empty() ? "" : "; ") + repeated_places(s);
    about = about.empty() ? wxString() : " (" + about + ")";
    if (s.frame_count < 2) return wxString::Format("DICOM image '%s', size %li x %li%s. In '%s'.", file, w, h, about, dir);
    return wxString::Format("DICOM series of %li frames, size %li x %li%s. In '%s', file '%s'.", n, w, h, about,
                            dir, file);
  }
  if (s.frame_count < 2) return wxString::Format("image '%s', size %li x %li. In '%s'.", file, w, h, dir);
  return wxString::Format("Sequence of %li images, size %li x %li. In '%s', file '%s'.", n, w, h, dir, file);
}

// A file of the series the decision chose, and its number in the frame
// list by which a saved data file reads it again: its place in the listing
// of the plan's folder, or in the plan's numbered run.
struct plan_file_t {
  wxString path;
  int32_t number = 0;
  dicom_identity_t scanned;  // its header as the scan read it
};

struct load_plan_t {
  wxFileName name;          // the loading name: what a saved data file reads its frames from
  int count = 1;            // c
  bool directory_mode = false;
  // The decided files, in the order of their numbers: exactly these are
  // read. Empty when every frame of the name is read (a single file, a
  // multi-frame or volume file, a numbered run of other images).
  std::vector<plan_file_t> files;
  int suffix = 0;           // number of the native file name in directory mode
};

// What a file is, from its header and from what the readers' scan makes of
// it. The DICOM parser says why it cannot read a DICOM file that holds (or
// is cut inside) pixel data the scan did not take.
series_file_t scan_file(const wxString& path, int index, load_messages& messages, data_read_context& ctx) {
  series_file_t f;
  f.path = path;
  f.folder = wxFileName(path).GetPath(wxPATH_GET_VOLUME);
  // A named pipe or a device is no series file, and reading it could wait
  // for good.
  if (!not_regular_file(path).empty()) return f;
  // The file is opened here, once: the readers below, the header's walk and
  // the parser's account of damage open it from what the scan holds.
  struct release_held {
    data_read_context& ctx;
    ~release_held() { ctx.held_file.reset(); }
  } release{ctx};
  ctx.held_file = dicom_held_file::read(path, &f.damage);
  if (!ctx.held_file) {
    f.unreadable = true;
    return f;
  }
  std::vector<data_series_t> found;
  found.swap(ctx.description.series_list);
  dicom_utility::read_dicom_data(wxFileName(path), -2, index, nullptr, nullptr, nullptr, ctx);
  found.swap(ctx.description.series_list);
  const bool taken = !found.empty();
  if (taken && !found.front().is_dicom) {
    take_scan_entry(f, found.front());
    return f;
  }
  f.header = read_dicom_identity(path, ctx.held_file.get());
  const dicom_identity_t& h = f.header;
  const bool objects = h.modality.StartsWith("SEG") || h.modality.StartsWith("RTSTRUCT");
  if (h.is_dicom && !objects && (h.cut ? !taken || h.has_pixel_data : !taken && h.has_pixel_data)) {
    dicom_probe_file(wxFileName(path), 0, false, ctx);
    f.damage = messages.take_reasons(path);
  }
  // What the parser found of the image stands: the header read above
  // adds what it says of the file's place, kind and completeness.
  if (taken) take_scan_entry(f, found.front());
  return f;
}

// Tells what the decision left out and refused that concerns `line`:
// copies of its slices as warnings, objects without an image of the
// line's series and the refusals of other series as notes.
void report_decision(const series_decision_t& d, int line, const std::vector<series_file_t>& files) {
  const series_line_t* l = line >= 0 ? &d.lines[size_t(line)] : nullptr;
  auto in_line = [&](size_t k) { return l && std::find(l->files.begin(), l->files.end(), k) != l->files.end(); };
  // A copy matters where it would have doubled a slice of a series; where
  // folders hold overlapping pieces of a series, the images they share are
  // taken once without a word.
  for (const series_note_t& c : d.copies)
    if (in_line(c.same_as) && l->files.size() > 1) {
      if (files[c.file].folder == files[c.same_as].folder)
        load_warning(wxFileName(files[c.file].path), c.text);
      else
        wxLogInfo("%s: %s", printable_text(files[c.file].path), c.text);
    }
  for (const series_note_t& n : d.no_image)
    if (l && l->is_dicom && files[n.file].header.series_uid == l->series_uid)
      wxLogInfo("%s: %s", printable_text(files[n.file].path), n.text);
  for (const series_refusal_t& r : d.refusals) wxLogInfo("%s: %s", printable_text(files[r.file].path), r.cause);
}

// The refusal that stands for a decision that loads nothing, or for the
// series a user came for that cannot load: the series of most images.
const series_refusal_t* worst_refusal(const series_decision_t& d) {
  const series_refusal_t* worst = nullptr;
  for (const series_refusal_t& r : d.refusals)
    if (!worst || (worst->localizer && !r.localizer) ||
        (worst->localizer == r.localizer && r.images > worst->images))
      worst = &r;
  return worst;
}

void refuse_decision(const series_decision_t& d, const std::vector<series_file_t>& files) {
  if (const series_refusal_t* worst = worst_refusal(d))
    load_warning(wxFileName(files[worst->file].path), worst->cause);
}

// Whether `path` begins with "DICM" after the 128-byte preamble, as every
// file of a CD export does: read so, a photo or a document costs one short
// read.
bool dicom_part10(const wxString& path) {
  if (!not_regular_file(path).empty()) return false;
  // A file beside that cannot be read is no concern of what was opened:
  // nothing of it reaches the log.
  wxLogNull quiet;
  wxFile f;
  if (!f.Open(path)) return false;
  uint8_t head[132];
  return f.Read(head, sizeof head) == ssize_t(sizeof head) && dicom_marked(head, sizeof head);
}

// The folders in `parent`, full paths in name order; none when it cannot
// be listed.
std::vector<wxString> sorted_subfolders(const wxString& parent) {
  std::vector<wxString> out;
  wxLogNull quiet;
  wxDir d(parent);
  wxString name;
  for (bool more = d.IsOpened() && d.GetFirst(&name, wxEmptyString, wxDIR_DIRS); more; more = d.GetNext(&name))
    out.push_back(wxFileName(parent, name).GetFullPath());
  std::sort(out.begin(), out.end());
  return out;
}

// A folder beside the one opened, as far as it may hold the series' rest:
// whether its first and its last DICOM file are of the series, and the
// series' files at the end where it joins the folder opened, in the
// folder's order.
struct folder_beside_t {
  bool starts_with = false, ends_with = false;
  std::vector<wxString> of_series;
};

// The folder is read from the end that joins the one opened (its start when
// it comes after it, step 1; its end when before, step -1) up to the first
// file of another series: a CD export writes a series' files in a run, so
// the headers of a large neighbour's other files are not read.
folder_beside_t look_beside(const wxString& folder, const wxString& uid, int step) {
  // A CD export's folder holds DICOM files; a few others (an index, a
  // readme) are looked past.
  constexpr size_t kLookedPast = 8;
  const std::vector<wxString> listing = dicom_utility::folder_files(folder);
  auto of_series = [&](auto from, auto to) {
    size_t looked = 0;
    for (auto it = from; it != to && looked < kLookedPast; ++it, ++looked)
      if (dicom_part10(*it)) return read_dicom_identity(*it).series_uid == uid;
    return false;
  };
  folder_beside_t out;
  out.starts_with = of_series(listing.begin(), listing.end());
  out.ends_with = of_series(listing.rbegin(), listing.rend());
  auto run = [&](auto from, auto to) {
    size_t passed = 0;
    for (auto it = from; it != to && passed < kLookedPast; ++it) {
      if (!dicom_part10(*it)) {
        ++passed;
        continue;
      }
      passed = 0;
      if (read_dicom_identity(*it).series_uid != uid) break;
      out.of_series.push_back(*it);
    }
  };
  if (step > 0 && out.starts_with) run(listing.begin(), listing.end());
  if (step < 0 && out.ends_with) {
    run(listing.rbegin(), listing.rend());
    std::reverse(out.of_series.begin(), out.of_series.end());
  }
  return out;
}

// The deepest folder that holds every file of the line.
wxString common_folder(const series_line_t& l, const std::vector<series_file_t>& files) {
  wxString common = files[l.files.front()].folder;
  for (size_t k : l.files) {
    const wxString& folder = files[k].folder;
    while (!(folder == common || folder.StartsWith(common + wxFileName::GetPathSeparator()))) {
      const wxString up = wxFileName(common).GetPath(wxPATH_GET_VOLUME);
      if (up == common || up.empty()) break;
      common = up;
    }
  }
  return common;
}

// Where the series of `l`, loaded from `folder`, goes on in the folders
// beside it in a CD export's layout (a series split over DICOM/00000001 and
// DICOM/00000002), says so and which folder to open to load it whole; the
// same words whether the folder or one of its files was opened. The advice
// is what the series decision makes of the files here and in the folders
// beside that go on with the series, so that the folder named gives what
// it promises; folders beside that hold only copies of its images say
// nothing. Headers only: no file beside is decoded. True when it told.
bool tell_split_continuation(const wxString& opened, const series_line_t& l, const std::vector<series_file_t>& files,
                             data_read_context& ctx) {
  if (!l.is_dicom || l.multi_frame || l.series_uid.empty()) return false;
  const wxString folder = wxFileName::DirName(opened).GetPath(wxPATH_GET_VOLUME);
  const wxString parent = wxFileName(folder).GetPath(wxPATH_GET_VOLUME);
  if (!in_split_layout(folder, parent)) return false;
  const std::vector<wxString> siblings = sorted_subfolders(parent);
  // A CD export splits a series where one folder ends and the next begins:
  // the folders before the opened one are followed while they end with the
  // series (and, to go further, begin with it), those after it while they
  // begin with it.
  const long at = long(std::find(siblings.begin(), siblings.end(), folder) - siblings.begin());
  if (at == long(siblings.size())) return false;
  std::vector<std::pair<wxString, folder_beside_t>> found;
  for (int step : {-1, 1})
    for (long k = at + step; k >= 0 && k < long(siblings.size()); k += step) {
      folder_beside_t beside = look_beside(siblings[size_t(k)], l.series_uid, step);
      const bool joins = step < 0 ? beside.ends_with : beside.starts_with;
      const bool passes = beside.starts_with && beside.ends_with;
      if (joins) found.emplace_back(siblings[size_t(k)], std::move(beside));
      if (!joins || !passes) break;
    }
  // What opening the folder that holds them gives: the decision over the
  // series' files here and in the folders beside that go on with it.
  std::vector<series_file_t> together;
  std::set<wxString> own;
  for (size_t k : l.files) {
    together.push_back(files[k]);
    own.insert(files[k].header.sop_instance_uid);
  }
  {
    load_messages quiet;
    for (const auto& beside : found)
      for (const wxString& path : beside.second.of_series) {
        series_file_t f = scan_file(path, int(together.size()), quiet, ctx);
        if (f.header.series_uid == l.series_uid) together.push_back(std::move(f));
      }
    quiet.take_reasons(wxString());
  }
  const series_decision_t d = decide_series(together);
  // The line of the series' volume that holds this folder's images and more.
  const series_line_t* whole_line = nullptr;
  for (const series_line_t& t : d.lines) {
    if (!t.is_dicom || t.series_uid != l.series_uid || t.places > 0 || t.files.size() <= own.size()) continue;
    std::set<wxString> held;
    for (size_t k : t.files) held.insert(together[k].header.sop_instance_uid);
    if (std::includes(held.begin(), held.end(), own.begin(), own.end()) &&
        (!whole_line || t.files.size() > whole_line->files.size()))
      whole_line = &t;
  }
  if (!whole_line) return false;
  std::map<wxString, size_t> extra;  // a folder beside, and the images of the series only it adds
  for (size_t k : whole_line->files)
    if (!own.count(together[k].header.sop_instance_uid)) ++extra[together[k].folder];
  std::vector<std::pair<wxString, size_t>> more(extra.begin(), extra.end());
  const wxString whole = common_folder(*whole_line, together);
  wxString where;
  for (size_t k = 0; k < more.size(); ++k)
    where += wxString(k == 0 ? "" : k + 1 == more.size() ? " and " : ", ") +
             wxString::Format("'%s' (%li)", printable_text(wxFileName(more[k].first).GetFullName()), long(more[k].second));
  load_warning(wxFileName(folder),
               wxString::Format("the series loaded goes on beyond this folder: the folder%s %s beside it hold%s "
                                "images of it that this folder lacks. Only this folder's %li images are loaded; "
                                "open '%s' to load the series whole.",
                                more.size() > 1 ? "s" : "", where, more.size() > 1 ? "" : "s", long(l.files.size()),
                                printable_text(whole)));
  return true;
}

// Refuses what was opened, naming a folder it needs that cannot be read
// and the system's reason: its files would be left out without a word.
void refuse_unreadable_folder(const unreadable_folder_t& u, const wxString& consequence) {
  load_warning(wxFileName(u.folder), "this folder " + u.why + ". " + consequence);
}

// In a CD export's layout, the folder beside `opened` that cannot be read
// where the series of `l` would go on: the next one when the series ends
// the folder's files, the one before when it begins them. Refused, naming
// it: whether the series goes on there cannot be told. True when refused.
bool refuse_unreadable_beside(const wxString& opened, const series_line_t& l, const std::vector<series_file_t>& files) {
  if (!l.is_dicom || l.multi_frame || l.series_uid.empty()) return false;
  const wxString folder = wxFileName::DirName(opened).GetPath(wxPATH_GET_VOLUME);
  const wxString parent = wxFileName(folder).GetPath(wxPATH_GET_VOLUME);
  if (parent.empty() || parent == folder) return false;
  const std::vector<wxString> siblings = sorted_subfolders(parent);
  const auto at = std::find(siblings.begin(), siblings.end(), folder);
  if (siblings.size() < 2 || at == siblings.end()) return false;
  // The layout: folders side by side that hold files and no folders.
  std::vector<wxString> why(siblings.size());
  for (size_t k = 0; k < siblings.size(); ++k) {
    why[k] = folder_unreadable(siblings[k]);
    if (why[k].empty() && holds_folders(siblings[k])) return false;
  }
  std::vector<size_t> own;
  for (size_t k = 0; k < files.size(); ++k)
    if (files[k].folder == folder && files[k].header.is_dicom) own.push_back(k);
  if (own.empty()) return false;
  std::sort(own.begin(), own.end(), [&](size_t a, size_t b) { return files[a].path.compare(files[b].path) < 0; });
  auto of_line = [&](size_t k) { return std::find(l.files.begin(), l.files.end(), k) != l.files.end(); };
  const size_t here = size_t(at - siblings.begin());
  for (const auto& [next, reaches] : {std::pair<long, bool>{long(here) + 1, of_line(own.back())},
                                      std::pair<long, bool>{long(here) - 1, of_line(own.front())}}) {
    if (!reaches || next < 0 || next >= long(siblings.size()) || why[size_t(next)].empty()) continue;
    refuse_unreadable_folder({siblings[size_t(next)], why[size_t(next)]},
                             wxString::Format("The series loaded from '%s' may go on in it and cannot be gathered "
                                              "whole, so nothing is loaded.",
                                              printable_text(wxFileName(folder).GetFullName())));
    return true;
  }
  return false;
}

// Where the series of `l` goes on beyond what was opened, says so and what
// to open: the folders beside in a CD export's layout, else instance
// numbers that stop short of the series. The same words whether the folder
// or one of its files was opened.
void tell_continuation(const wxString& opened, const series_line_t& l, const std::vector<series_file_t>& files,
                       data_read_context& ctx) {
  if (tell_split_continuation(opened, l, files, ctx)) return;
  const wxString missing = instances_missing(l, files);
  if (missing.empty()) return;
  load_warning(wxFileName(common_folder(l, files)),
               "the instance numbers (0020,0013) of the series loaded stop short of it: " + missing +
                   wxString::Format(". The series seems to go on beyond what was opened: only these %li images "
                                    "are loaded; open the folder that holds all its files to load it whole.",
                                    long(l.files.size())));
}

// Loads the line's files as the data set of the folder that holds them all,
// numbered by their places in its listing.
void plan_line_folder(const series_line_t& l, const std::vector<series_file_t>& files, load_plan_t& plan) {
  const wxString folder = common_folder(l, files);
  const std::vector<wxString> listing = dicom_utility::tree_files(folder);
  plan.files.clear();
  for (size_t k : l.files) {
    // A file gone from the listing since the scan keeps no number: a saved
    // data file then says that frame cannot be read.
    const auto at = std::find(listing.begin(), listing.end(), files[k].path);
    plan.files.push_back({files[k].path, at == listing.end() ? -1 : int32_t(at - listing.begin()), files[k].header});
  }
  std::stable_sort(plan.files.begin(), plan.files.end(),
                   [](const plan_file_t& a, const plan_file_t& b) { return a.number < b.number; });
  plan.name = wxFileName(folder);
  plan.count = int(plan.files.size());
  plan.directory_mode = true;
}

// Scans the files for the series decision, showing the search's progress
// (at most every 100 ms) with Cancel. False when the user cancelled.
bool scan_files(const std::vector<wxString>& paths, size_t folders, std::vector<series_file_t>& files,
                load_messages& messages, data_read_context& ctx) {
  dicom_load_ui default_ui;
  dicom_load_ui& ui = dicom_utility::load_ui ? *dicom_utility::load_ui : default_ui;
  ui.search_start("Directory search", "Currently searching directory for data files.\n");
  ctx.description.series_list.clear();
  files.clear();
  files.reserve(paths.size());
  std::set<wxString> series;  // Series Instance UIDs, and folders of other images
  wxStopWatch watch;
  wxString folder;
  long folder_number = 0;
  for (size_t i = 0; i < paths.size(); ++i) {
    files.push_back(scan_file(paths[i], int(i), messages, ctx));
    const series_file_t& f = files.back();
    if (f.folder != folder) {
      folder = f.folder;
      ++folder_number;
    }
    if (f.taken) series.insert(f.header.is_dicom ? "uid " + f.header.series_uid : "folder " + f.folder);
    if (watch.Time() > 100) {
      const bool go_on = ui.search_pulse(wxString::Format("Directory %li of %li; searched %li files; found %li series.",
                                                          folder_number, long(folders), long(i + 1),
                                                          long(series.size())));
      watch.Start();
      if (!go_on) {
        ui.search_end();
        return false;
      }
    }
  }
  ui.search_end();
  return true;
}

// Directory: scan the whole tree, decide the series, choose one. False when
// nothing is to be loaded.
bool plan_directory(const wxFileName& opened, load_plan_t& plan, load_messages& messages,
                    data_read_context& ctx) {
  dicom_load_ui default_ui;
  dicom_load_ui& ui = dicom_utility::load_ui ? *dicom_utility::load_ui : default_ui;
  size_t folders = 1;
  unreadable_folder_t unreadable;
  const std::vector<wxString> paths = dicom_utility::tree_files(opened.GetFullPath(), &folders, &unreadable);
  if (!unreadable.folder.empty()) {
    refuse_unreadable_folder(unreadable, "What was opened cannot be gathered whole without its files, so nothing is "
                                         "loaded.");
    return false;
  }
  std::vector<series_file_t> files;
  if (!scan_files(paths, folders, files, messages, ctx)) return false;
  const series_decision_t d = decide_series(files);
  if (d.lines.empty() && d.refusals.empty()) {
    load_warning(opened, "There are no DICOM or image data files in this directory.\nTry opening a file directly instead.");
    return false;
  }
  if (d.lines.empty()) {
    refuse_decision(d, files);
    return false;
  }
  // A refused series of more images than any that loads leaves no default:
  // the user is asked among those that load, told which cannot and why; a
  // choice that is not made refuses the open.
  const series_refusal_t* refused = d.default_line < 0 ? worst_refusal(d) : nullptr;
  size_t chosen = size_t(std::max(0, d.default_line));
  plan.suffix = int(folders);
  if (d.lines.size() > 1 || refused) {
    std::vector<wxString> lines;
    for (const series_line_t& l : d.lines) lines.push_back(series_line(l, files, opened));
    wxString message = "Which series do you want to load?";
    if (refused)
      message = "The series of most images cannot be loaded:\n" + printable_text(files[refused->file].path) + ": " +
                refused->cause + "\n\n" + message;
    const int answer = ui.choose_series("Load data series", message, lines, d.default_line);
    if (answer < 0 || (refused && size_t(answer) >= d.lines.size())) {
      if (refused) refuse_decision(d, files);
      return false;
    }
    if (size_t(answer) < d.lines.size()) {
      chosen = size_t(answer);
      plan.suffix = answer;
    }
  }
  report_decision(d, int(chosen), files);
  const series_line_t& l = d.lines[chosen];
  if (refuse_unreadable_beside(opened.GetFullPath(), l, files)) return false;
  tell_continuation(opened.GetFullPath(), l, files, ctx);
  if (l.multi_frame) {
    plan.name = wxFileName(files[l.files.front()].path);
    plan.count = l.frame_count;
    return true;
  }
  plan_line_folder(l, files, plan);
  return true;
}

// A single file: the volume readers; else a DICOM image with the series
// part it belongs to in its folder, decided as for the folder; else the
// numbered run it belongs to. False when nothing is to be loaded.
bool plan_file(const wxFileName& opened, load_plan_t& plan, load_messages& messages, data_read_context& ctx) {
  plan.name = opened;
  for (volume_reader_fn r : {dicom_utility::qct_reader, dicom_utility::metaimage_reader,
                             dicom_utility::nrrd_reader, dicom_utility::nifti_reader})
    if (r && r(opened, -1, -1, nullptr, nullptr, nullptr, ctx) != 0)
      return true;

  // A multi-frame file is a data set of its own, whatever its name.
  std::vector<data_series_t> saved;
  saved.swap(ctx.description.series_list);
  dicom_utility::read_dicom_data(opened, -2, 0, nullptr, nullptr, nullptr, ctx);
  const bool multi = !ctx.description.series_list.empty() && ctx.description.series_list[0].multi_frame;
  const bool image = !ctx.description.series_list.empty() && !ctx.description.series_list[0].is_dicom;
  ctx.description.series_list.swap(saved);
  const wxString path = opened.GetFullPath();
  if (multi) {
    // Refused from its header, in the words the folder's decision gives.
    const wxString short_of_frames = frames_short(read_dicom_identity(path));
    if (short_of_frames.empty()) return true;
    load_warning(opened, unreadable_slice_cause(short_of_frames));
    return false;
  }

  if (!image && read_dicom_identity(path).is_dicom) {
    // The files of its folder, and no others, decide which series and part
    // it belongs to, as they do when the folder is opened: a file of
    // another folder neither joins nor refuses nor replaces what was opened.
    // The opened file comes first, so that of two files holding the same
    // image it is the one kept.
    const wxString own_folder = opened.GetPath(wxPATH_GET_VOLUME);
    // A folder that can be entered but not listed hides the file's series.
    if (const wxString why = folder_unreadable(own_folder); !why.empty()) {
      refuse_unreadable_folder({own_folder, why},
                               wxString::Format("The series of '%s' cannot be gathered from it, so nothing is loaded.",
                                                printable_text(opened.GetFullName())));
      return false;
    }
    std::vector<wxString> paths = dicom_utility::folder_files(own_folder);
    const auto at = std::find(paths.begin(), paths.end(), path);
    if (at == paths.end()) return true;
    std::rotate(paths.begin(), at, at + 1);
    const size_t own = 0;
    std::vector<series_file_t> files;
    if (!scan_files(paths, 1, files, messages, ctx)) return false;
    const series_decision_t d = decide_series(files);
    const int refused = series_refusal_of(d, own);
    if (refused >= 0) {
      const series_refusal_t& r = d.refusals[size_t(refused)];
      load_warning(wxFileName(files[r.file].path), r.cause);
      return false;
    }
    const int line = series_line_of(d, own);
    // Not an image of any series: the probe says why it does not load.
    if (line < 0) return true;
    report_decision(d, line, files);
    const series_line_t& l = d.lines[size_t(line)];
    if (refuse_unreadable_beside(own_folder, l, files)) return false;
    tell_continuation(own_folder, l, files, ctx);
    // The numbered run the file belongs to, when it holds the whole part;
    // else the part's files by their places in the folder.
    const bool numbered = dicom_utility::numbered_file_name(path, 1) != path;
    int low = 0, high = 1;
    while (numbered && wxFileExists(dicom_utility::numbered_file_name(path, low - 1))) --low;
    while (numbered && wxFileExists(dicom_utility::numbered_file_name(path, high))) ++high;
    std::vector<plan_file_t> run;
    for (size_t k : l.files)
      for (int o = low; o < high; ++o)
        if (dicom_utility::numbered_file_name(path, o) == files[k].path) {
          run.push_back({files[k].path, o - low, files[k].header});
          break;
        }
    if (numbered && run.size() == l.files.size()) {
      // The run starts at the part's first file.
      std::sort(run.begin(), run.end(), [](const plan_file_t& a, const plan_file_t& b) { return a.number < b.number; });
      const int32_t start = run.front().number;
      for (plan_file_t& f : run) f.number -= start;
      plan.files = std::move(run);
      plan.count = int(plan.files.size());
      plan.name = wxFileName(dicom_utility::numbered_file_name(path, low + start));
      return true;
    }
    if (l.files.size() < 2) return true;
    plan_line_folder(l, files, plan);
    plan.suffix = 1;
    return true;
  }
  if (dicom_utility::numbered_file_name(path, 1) == path) return true;

  int low = 0;
  while (wxFileExists(dicom_utility::numbered_file_name(path, low - 1))) --low;
  int high = 1;
  while (wxFileExists(dicom_utility::numbered_file_name(path, high))) ++high;
  plan.count = high - low;
  plan.name = wxFileName(dicom_utility::numbered_file_name(path, low));
  return true;
}

}  // namespace

int dicom_utility::load_dicom_files(wxFileName name, bool whole_only) {
  // What is opened here becomes the program's data set: its frames go into
  // the frame store, and its description is the one the program reads.
  data_read_context& ctx = loaded_read();
  load_messages messages;
  load_plan_t plan;
  if (!wxDirExists(name.GetFullPath())) {
    // A named pipe or a device would hold the readers' open for good.
    wxString why = not_regular_file(name.GetFullPath());
    if (why.empty()) dicom_file().open(name.GetFullPath(), &why);
    if (!why.empty()) {
      load_warning(name, wxFileName::Exists(name.GetFullPath(), wxFILE_EXISTS_ANY)
                             ? why
                             : wxString("there is no such file or directory."));
      return 0;
    }
  }
  if (wxDirExists(name.GetFullPath())) {
    if (!plan_directory(name, plan, messages, ctx)) return 0;
  } else {
    if (!plan_file(name, plan, messages, ctx)) return 0;
  }

  wxFileName native = plan.name;
  if (plan.directory_mode) {
    wxFileName dir(plan.name.GetFullPath());
    native = wxFileName(dir.GetPath(wxPATH_GET_VOLUME), dir.GetFullName() + wxString::Format("_%i", plan.suffix), "hm");
  } else {
    native.SetExt("hm");
  }
  if (native.FileExists()) {
    load_warning(name, wxString::Format(
        "This data has already been converted to Halmondo format. Please load '%s' instead.",
        printable_text(native.GetFullName())));
    return 0;
  }
  if (auto* r = find_resource<gen_res_t<wxFileName>>(L"RES_ASCII_FILENAME"))
    if (!(r->pending() == native)) r->write_no_changeprocs(native);
  write_pending_long(L"RES_BUF_FRAMES", plan.count);

  // The decided files are read by their paths; the loading name only names
  // the data set.
  const bool listed = !plan.files.empty();
  // A file that holds every frame is opened once for all of them; the
  // files of a series are each held over their own read.
  struct release_held {
    data_read_context& ctx;
    ~release_held() { ctx.held_file.reset(); }
  } release{ctx};
  if (!listed && !wxDirExists(plan.name.GetFullPath())) ctx.held_file = dicom_held_file::read(plan.name.GetFullPath());
  const int probed = listed ? read_dicom_data(wxFileName(plan.files.front().path), -1, 0, nullptr, nullptr, nullptr, ctx)
                            : read_dicom_data(plan.name, -1, 0, nullptr, nullptr, nullptr, ctx);
  // A decided file that cannot be read now would leave a gap in the
  // volume: the series is refused naming the file that changed since the
  // scan (a file replaced by another series' image makes the files after
  // it fail), else the file that failed.
  auto refuse_file = [&](size_t failed) {
    const wxString& path = plan.files[failed].path;
    for (size_t k = 0; k <= failed; ++k) {
      const plan_file_t& f = plan.files[k];
      if (!f.scanned.is_dicom || !unreadable_file(f.path).empty()) continue;
      const wxString changed = changed_since_scan(f.scanned, read_dicom_identity(f.path));
      if (changed.empty()) continue;
      messages.take_reasons(path);
      load_warning(wxFileName(f.path), changed);
      return 0;
    }
    wxString why = messages.take_reasons(path);
    if (why.empty()) why = unreadable_file(path);
    load_warning(wxFileName(path), unreadable_slice_cause(why));
    return 0;
  };
  const int32_t a = pending_long(L"RES_BUF_FRAMES", plan.count);
  const int32_t width = pending_long(L"RES_BUF_WIDTH", 0), height = pending_long(L"RES_BUF_HEIGHT", 0);
  const int64_t frame_size = int64_t(width) * height;
  if (listed && probed <= 0) return refuse_file(0);
  if (probed <= 0 || width < 1 || height < 1 || frame_size > 0x7FFFFFFF || a < 1) {
    refuse(name, messages);
    return 0;
  }
  write_pending_long(L"RES_FRAME_SIZE", int32_t(frame_size));
  const int32_t total = listed ? int32_t(plan.files.size()) : std::max(0, a);
  const bool pos_rec = pending_bool(L"RES_POS_REC", true);
  auto* frame_list_res = find_resource<genflag_res_t<std::vector<long>*>>(L"RES_DICOM_FRAME_LIST");
  std::vector<long>* frame_list = frame_list_res ? frame_list_res->pending() : nullptr;

  auto progress = current_data_ui().start_progress(
      "File Open", wxString::Format("Currently loading frame 0 of %li.\n", long(total)), a,
      data_io_ui::PROGRESS_MODAL | data_io_ui::PROGRESS_TIMES);
  std::vector<int32_t> loaded_slots;
  std::vector<frame_calibration_t> calibrations;
  const size_t first_image = frame_store->images.size();
  int32_t loaded = 0, skipped = 0;
  bool out_of_memory = false;
  // The frames are carved from slabs, so that a large volume loads at the
  // speed of filling one fresh buffer.
  frame_pair_carver buffers{size_t(total), size_t(frame_size)};
  int32_t unreadable_member = -1;
  try {
    for (int32_t i = 0; i < total; ++i) {
      // The frame's number in the frame list, and the timestamp it keeps
      // (its number from the data set's first).
      const int32_t o = listed ? plan.files[size_t(i)].number : i;
      const int32_t stamp = listed ? o - plan.files.front().number : i;
      position_t pos;
      if (!buffers.next(ctx.description.data_8bit)) {
        out_of_memory = true;
        break;
      }
      const int got = listed ? read_dicom_data(wxFileName(plan.files[size_t(i)].path), i, 0, buffers.raw(),
                                               buffers.display(), &pos, ctx)
                             : read_dicom_data(plan.name, i, o, buffers.raw(), buffers.display(), &pos, ctx);
      if (got != frame_size) {
        buffers.drop();
        if (ctx.state.data_damaged) break;
        if (listed) {
          unreadable_member = i;
          break;
        }
        ++skipped;
        progress->update(i, "Currently skipping " + ctx.description.source_type +
                                wxString::Format(" frame %li of %li.", long(i), long(total)));
        continue;
      }
      frame_image_ref image = buffers.keep(ctx.description.data_8bit, int32_t(frame_size));
      if (!image) {
        out_of_memory = true;
        break;
      }
      loaded_slots.push_back(i);
      calibrations.push_back({ctx.description.file_rescale, ctx.description.padding_value});
      progress->update(i, "Currently loading " + ctx.description.source_type +
                              wxString::Format(" frame %li of %li.", long(i), long(total)));
      if (frame_list) frame_list->push_back(o);
      frame_store->add_image(std::move(image));
      frame_store->timestamps.push_back(uint64_t(stamp));
      if (pos_rec) frame_store->positions.push_back(position_holder_t::create(pos));
      ++loaded;
    }
  } catch (const std::bad_alloc&) {
    out_of_memory = true;
  }
  progress.reset();

  // A file cut short is damaged, whatever part of it could be read.
  if (ctx.state.data_damaged) {
    refuse(name, messages);
    return 0;
  }
  if (unreadable_member >= 0) return refuse_file(size_t(unreadable_member));
  const int32_t wanted = total;
  if (out_of_memory && (whole_only || loaded == 0)) {
    load_warning(name, wxString::Format(
        "Memory ran out after %li of the %li frames of data with size %li x %li; nothing was "
        "loaded.\n",
        long(loaded), long(wanted), long(width), long(height)));
    return 0;
  }

  if (!ctx.description.data_8bit && calibrations_differ(calibrations)) {
    std::vector<uint16_t*> raws;
    for (size_t k = first_image; k < frame_store->images.size(); ++k)
      raws.push_back(frame_store->images[k]->raw);
    const file_rescale_t r = common_calibration(raws, calibrations, size_t(frame_size));
    lay_on_calibration(raws, calibrations, size_t(frame_size), r, ctx.description);
    write_pending_double(L"RES_DICOM_HUM", r.slope);
    write_pending_double(L"RES_DICOM_HUB", r.intercept);
  }

  if (loaded < a || skipped > 0) {
    write_pending_long(L"RES_BUF_FRAMES", loaded);
    if (loaded == 0) {
      refuse(name, messages);
      return 0;
    }
    frame_file_info_t& info = ctx.description.frame_file_info;
    for (size_t j = 0; j < loaded_slots.size(); ++j) {
      const size_t from = size_t(loaded_slots[j]);
      if (from >= info.size() || !info.ensure(int32_t(j))) continue;
      info.location[j] = info.location[from];
      info.pixel_size_x[j] = info.pixel_size_x[from];
      info.pixel_size_y[j] = info.pixel_size_y[from];
      info.content_time[j] = info.content_time[from];
    }
    if (out_of_memory) {
      // Some memory is given back, so that the program can go on working.
      const int32_t d = std::max(1, int32_t(0.95 * loaded));
      write_pending_long(L"RES_BUF_FRAMES", d);
      frame_store->erase_frames(d, 0);
      // The frame list must describe the frames kept, or a saved data file
      // maps its frames wrongly when read back.
      if (frame_list && frame_list->size() > size_t(d)) frame_list->resize(size_t(d));
      load_warning(name, wxString::Format(
          "Memory ran out while loading: kept %li of the %li frames of data with size %li x "
          "%li.\n",
          long(d), long(wanted), long(width), long(height)));
    } else if (!listed) {
      load_warning(name, wxString::Format(
          "Loaded %li frames of data with size %li x %li.\nIgnored a further %li frames in a "
          "different series, or with different sizes or scales.\n",
          long(loaded), long(width), long(height), long(skipped)));
    }
  }
  if (auto* im = find_resource<flag_res_t>(L"IM")) im->write_no_changeprocs();
  write_pending_flag_string(L"RES_BIN_IM_FILENAME", plan.name.GetFullName());
  return 1;
}
