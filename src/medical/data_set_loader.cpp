// load_dicom_files: opening a data set that is not a native data file. A
// directory tree is scanned into series and one is chosen; a single file is
// offered to the volume readers or taken with the numbered run it belongs
// to; then the data set is probed and its frames are read into the store.
#include <algorithm>
#include <new>

#include <wx/dir.h>
#include <wx/filefn.h>
#include <wx/log.h>
#include <wx/stopwatch.h>

#include "data/data_io_ui.h"
#include "data/file_read.h"
#include "medical/dicom_identity.h"
#include "medical/dicom_utility.h"
#include "medical/reader_state.h"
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

// Collects every directory below the start, hidden ones left out.
class wxDirTraverserWithDirs : public wxDirTraverser {
 public:
  explicit wxDirTraverserWithDirs(wxArrayString& dirs) : dirs_(dirs) {}
  wxDirTraverseResult OnFile(const wxString&) override { return wxDIR_CONTINUE; }
  wxDirTraverseResult OnDir(const wxString& dir) override {
    dirs_.Add(dir);
    return wxDIR_CONTINUE;
  }
  wxDirTraverseResult OnOpenError(const wxString&) override { return wxDIR_IGNORE; }

 private:
  wxArrayString& dirs_;
};

std::vector<wxString> sorted_files(const wxString& dir) {
  std::vector<wxString> files;
  wxLogNull quiet;
  wxDir d(dir);
  if (!d.IsOpened()) return files;
  wxString name;
  for (bool more = d.GetFirst(&name, wxEmptyString, wxDIR_FILES); more; more = d.GetNext(&name))
    files.push_back(wxFileName(dir, name).GetFullPath());
  std::sort(files.begin(), files.end(), [](const wxString& a, const wxString& b) { return a.compare(b) < 0; });
  return files;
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

wxString series_line(const data_series_t& s, const wxFileName& opened) {
  const wxString dir = printable_text(shown_dir(s.file, opened)), file = printable_text(s.file.GetFullName());
  const long w = s.width, h = s.height, n = s.frame_count;
  if (s.is_dicom) {
    if (s.frame_count < 2) return wxString::Format("DICOM image '%s', size %li x %li. In '%s'.", file, w, h, dir);
    if (!s.description.empty())
      return wxString::Format("DICOM series of %li frames, size %li x %li (%s). In '%s', file '%s'.", n, w,
                              h, printable_text(s.description), dir, file);
    return wxString::Format("DICOM series of %li frames, size %li x %li. In '%s', file '%s'.", n, w, h,
                            dir, file);
  }
  if (s.frame_count < 2) return wxString::Format("image '%s', size %li x %li. In '%s'.", file, w, h, dir);
  return wxString::Format("Sequence of %li images, size %li x %li. In '%s', file '%s'.", n, w, h, dir, file);
}

struct load_plan_t {
  wxFileName name;
  int first_index = 0;      // I
  int count = 1;            // c
  bool directory_mode = false;
  int series_frames = 0;    // frames of the chosen series (directory mode)
  std::vector<int> members;  // listing indices of the chosen series' files, ascending (directory mode)
  int suffix = 0;           // number of the native file name in directory mode
};

// What the folder scan made of one file of a folder.
struct scanned_file_t {
  bool regular = false;  // a regular file, offered to the readers
  bool taken = false;    // a reader entered it in a series
  data_series_t series;  // the series entry it joined, when taken
};

// The scan puts files of one series, one size and one pixel spacing (in one
// folder) in one entry.
bool same_entry(const data_series_t& a, const data_series_t& b) {
  return a.is_dicom == b.is_dicom && a.series_uid == b.series_uid && a.width == b.width &&
         a.height == b.height && a.pixel_spacing_x == b.pixel_spacing_x &&
         a.pixel_spacing_y == b.pixel_spacing_y;
}

// Positions that differ by less than this (mm) lie on one line.
constexpr double kOnLineMm = 0.05;

// What sets a file of a series apart from the series' other files: another
// image size or pixel spacing (mm, rows then columns); empty when both agree.
wxString size_difference(int rows, int columns, const double spacing[2], int own_rows, int own_columns,
                         const double own_spacing[2]) {
  if (rows != own_rows || columns != own_columns)
    return wxString::Format("has %d rows and %d columns where its other files have %d rows and %d columns",
                            rows, columns, own_rows, own_columns);
  if (spacing[0] != own_spacing[0] || spacing[1] != own_spacing[1])
    return wxString::Format("has a pixel spacing (0028,0030) of %g x %g mm where its other files have %g x %g mm",
                            spacing[0], spacing[1], own_spacing[0], own_spacing[1]);
  return wxString();
}

const char* const kOfSeries = "this file of the series ";
const char* const kSeriesRefused = ", so the series is not loaded.";

// A file of the chosen series' folder that belongs to the series but cannot
// take its place in the series' volume; with its reason.
struct series_fault_t {
  wxString file;
  wxString why;
};

// Whether a file that no reader took, and that DICOM's own marks make a DICOM
// file, belongs to `chosen': by its Series Instance UID, or, when it has
// none, by a position on the line of the series' slice positions.
bool damaged_member(const dicom_identity_t& id, const data_series_t& chosen,
                    const std::vector<wxString>& files, const std::vector<int>& members) {
  if (!id.is_dicom) return false;
  if (id.has_series_uid) return id.series_uid == chosen.series_uid;
  if (!id.has_position || members.empty()) return false;
  return on_slice_line(read_dicom_identity(files[size_t(members.front())]), id.position, kOnLineMm);
}

// The first file of the chosen (single-frame DICOM) series' folder that
// belongs to the series and cannot be read into its volume: one the scan
// could not read, or one of the series' UID with another size or pixel
// spacing. Files of other series are no concern. members takes the listing
// indices of the series' files. The file is empty when there is no fault.
series_fault_t series_fault(const data_series_t& chosen, const std::vector<wxString>& files,
                            const std::vector<scanned_file_t>& scanned, std::vector<int>& members,
                            load_messages& messages, data_read_context& ctx) {
  members.clear();
  for (size_t i = 0; i < scanned.size(); ++i)
    if (scanned[i].taken && same_entry(scanned[i].series, chosen)) members.push_back(int(i));
  // The files of the series' UID fall into entries by size and spacing; the
  // entry of most files (the chosen one on a tie) is the series' own, and a
  // file of another entry is the one that differs.
  std::vector<std::pair<const data_series_t*, size_t>> entries{{&chosen, 0}};
  for (const scanned_file_t& f : scanned) {
    if (!f.taken || !f.series.is_dicom || f.series.series_uid != chosen.series_uid) continue;
    auto e = std::find_if(entries.begin(), entries.end(),
                          [&](const auto& k) { return same_entry(*k.first, f.series); });
    if (e == entries.end()) e = entries.insert(entries.end(), {&f.series, 0});
    ++e->second;
  }
  const data_series_t& own =
      *std::max_element(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
         return a.second < b.second;
       })->first;
  for (size_t i = 0; i < scanned.size() && i < files.size(); ++i) {
    const scanned_file_t& f = scanned[i];
    if (!f.regular) continue;
    if (f.taken) {
      const data_series_t& s = f.series;
      if (!s.is_dicom || s.series_uid != chosen.series_uid || same_entry(s, own)) continue;
      const double spacing[2] = {s.pixel_spacing_x, s.pixel_spacing_y};
      const double own_spacing[2] = {own.pixel_spacing_x, own.pixel_spacing_y};
      return {files[i], kOfSeries + size_difference(s.height, s.width, spacing, own.height, own.width,
                                                     own_spacing) +
                            kSeriesRefused};
    }
    const dicom_identity_t id = read_dicom_identity(files[i]);
    if (!damaged_member(id, chosen, files, members)) continue;
    // The parser says what is wrong with it, as it does for a frame read.
    dicom_probe_file(wxFileName(files[i]), 0, false, ctx);
    wxString why = messages.take_reasons(files[i]);
    if (why.empty() && id.has_image_size && !id.has_pixel_data)
      why = "the file ends before its Pixel Data (7FE0,0010).";
    if (why.empty()) continue;  // no image: an object of another kind that shares the UID
    return {files[i], kOfSeries + wxString("cannot be read, so the series is not loaded: ") + why};
  }
  return {};
}

// Drops from members every file that repeats an earlier member's SOP
// Instance UID (a copy of the same image), with a warning naming both.
void drop_copies(const std::vector<wxString>& files, std::vector<int>& members) {
  std::vector<std::pair<wxString, int>> seen;
  std::vector<int> kept;
  for (int m : members) {
    const wxString uid = read_dicom_identity(files[size_t(m)]).sop_instance_uid;
    const auto first = std::find_if(seen.begin(), seen.end(), [&](const auto& s) { return s.first == uid; });
    if (uid.empty() || first == seen.end()) {
      if (!uid.empty()) seen.emplace_back(uid, m);
      kept.push_back(m);
      continue;
    }
    load_warning(wxFileName(files[size_t(m)]),
                 wxString::Format("this file holds the same image as '%s' (the same SOP Instance UID "
                                  "(0008,0018)), so it is left out.",
                                  printable_text(files[size_t(first->second)])));
  }
  members.swap(kept);
}

// Directory: scan, group into series, choose one. False when nothing is to be loaded.
bool plan_directory(const wxFileName& opened, load_plan_t& plan, load_messages& messages,
                    data_read_context& ctx) {
  dicom_load_ui default_ui;
  dicom_load_ui& ui = dicom_utility::load_ui ? *dicom_utility::load_ui : default_ui;
  ui.search_start("Directory search", "Currently searching directory for data files.\n");
  wxArrayString dir_list;
  const wxString root = opened.GetFullPath();
  dir_list.Add(root);
  {
    wxLogNull quiet;
    wxDir d(root);
    wxDirTraverserWithDirs traverser(dir_list);
    if (d.IsOpened()) d.Traverse(traverser, wxEmptyString, wxDIR_DIRS);
  }
  std::vector<wxString> dirs(dir_list.begin(), dir_list.end());
  std::sort(dirs.begin(), dirs.end(), [](const wxString& a, const wxString& b) { return a.compare(b) < 0; });

  std::vector<data_series_t>& series = ctx.description.series_list;
  series.clear();
  std::vector<int> series_dir, series_files;
  std::vector<std::vector<wxString>> dir_files(dirs.size());
  std::vector<std::vector<scanned_file_t>> scanned(dirs.size());
  std::vector<int> counts;
  wxStopWatch watch;
  long searched = 0;
  for (size_t d = 0; d < dirs.size(); ++d) {
    const std::vector<wxString>& files = dir_files[d] = sorted_files(dirs[d]);
    scanned[d].resize(files.size());
    const size_t before = series.size();
    for (size_t i = 0; i < files.size(); ++i) {
      // A named pipe or a device is no series file, and reading it could
      // wait for good.
      scanned_file_t& sf = scanned[d][i];
      sf.regular = not_regular_file(files[i]).empty();
      if (sf.regular) {
        counts.clear();
        for (const data_series_t& e : series) counts.push_back(e.frame_count);
        dicom_utility::read_dicom_data(wxFileName(files[i]), -2, int(i), nullptr, nullptr, nullptr, ctx);
        for (size_t k = 0; k < series.size() && !sf.taken; ++k)
          if (k >= counts.size() || series[k].frame_count != counts[k]) {
            sf.taken = true;
            sf.series = series[k];
          }
      }
      ++searched;
      if (watch.Time() > 100) {
        const bool go_on = ui.search_pulse(wxString::Format(
            "Directory %li of %li; searched %li files; found %li series.", long(d + 1),
            long(dirs.size()), searched, long(series.size())));
        watch.Start();
        if (!go_on) {
          ui.search_end();
          return false;
        }
      }
    }
    // Single images do not form a series.
    series.erase(std::remove_if(series.begin() + long(before), series.end(),
                                [](const data_series_t& s) { return !s.is_dicom && s.frame_count == 1; }),
                 series.end());
    series_dir.resize(series.size(), int(d));
    series_files.resize(series.size(), int(files.size()));
  }
  ui.search_end();
  if (series.empty()) {
    load_warning(opened, "There are no DICOM or image data files in this directory.\nTry opening a file directly instead.");
    return false;
  }
  size_t chosen = 0;
  plan.suffix = int(dirs.size());
  if (series.size() > 1) {
    std::vector<wxString> lines;
    for (const auto& s : series) lines.push_back(series_line(s, opened));
    const int answer = ui.choose_series("Load data series", "Which series do you want to load?", lines);
    if (answer < 0) return false;
    if (size_t(answer) < series.size()) {
      chosen = size_t(answer);
      plan.suffix = answer;
    }
  }
  const data_series_t& s = series[chosen];
  plan.first_index = s.first_index;
  if (s.multi_frame) {
    plan.name = s.file;
    plan.count = s.frame_count;
  } else {
    // A series that lost a file at either end would otherwise load without
    // it, as nothing of the file is left in the series.
    const size_t d = size_t(series_dir[chosen]);
    if (s.is_dicom) {
      const series_fault_t fault = series_fault(s, dir_files[d], scanned[d], plan.members, messages, ctx);
      if (!fault.file.empty()) {
        load_warning(wxFileName(fault.file), fault.why);
        return false;
      }
      drop_copies(dir_files[d], plan.members);
    }
    plan.name = wxFileName(s.file.GetPath(wxPATH_GET_VOLUME));
    plan.count = series_files[chosen];
    plan.directory_mode = true;
    plan.series_frames = plan.members.empty() ? s.frame_count : int(plan.members.size());
  }
  return true;
}

// A single file: the volume readers, else the numbered run it belongs to.
void plan_file(const wxFileName& opened, load_plan_t& plan, data_read_context& ctx) {
  plan.name = opened;
  for (volume_reader_fn r : {dicom_utility::qct_reader, dicom_utility::metaimage_reader,
                             dicom_utility::nrrd_reader, dicom_utility::nifti_reader})
    if (r && r(opened, -1, -1, nullptr, nullptr, nullptr, ctx) != 0)
      return;

  // A multi-frame file is a data set of its own, whatever its name.
  std::vector<data_series_t> saved;
  saved.swap(ctx.description.series_list);
  dicom_utility::read_dicom_data(opened, -2, 0, nullptr, nullptr, nullptr, ctx);
  const bool multi = !ctx.description.series_list.empty() && ctx.description.series_list[0].multi_frame;
  ctx.description.series_list.swap(saved);
  const wxString path = opened.GetFullPath();
  if (multi || dicom_utility::numbered_file_name(path, 1) == path) return;

  int low = 0;
  while (wxFileExists(dicom_utility::numbered_file_name(path, low - 1))) --low;
  int high = 1;
  while (wxFileExists(dicom_utility::numbered_file_name(path, high))) ++high;
  plan.count = high - low;
  plan.name = wxFileName(dicom_utility::numbered_file_name(path, low));
}

// The file that frame index o of the plan is read from.
wxString frame_file(const load_plan_t& plan, int32_t o, data_read_context& ctx) {
  const wxString path = plan.name.GetFullPath();
  if (plan.directory_mode) return dicom_utility::directory_file(path, o, ctx);
  if (ctx.state.multi_frame_file) return path;
  return dicom_utility::numbered_file_name(path, o);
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
    const wxString why = not_regular_file(name.GetFullPath());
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
    plan_file(name, plan, ctx);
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

  const int probed = read_dicom_data(plan.name, -1, plan.first_index, nullptr, nullptr, nullptr, ctx);
  const int32_t a = pending_long(L"RES_BUF_FRAMES", plan.count);
  const int32_t width = pending_long(L"RES_BUF_WIDTH", 0), height = pending_long(L"RES_BUF_HEIGHT", 0);
  const int64_t frame_size = int64_t(width) * height;
  if (probed <= 0 || width < 1 || height < 1 || frame_size > 0x7FFFFFFF || a < 1) {
    refuse(name, messages);
    return 0;
  }
  write_pending_long(L"RES_FRAME_SIZE", int32_t(frame_size));
  const int32_t h = plan.directory_mode ? plan.first_index : 0;
  const int32_t total = std::max(0, a - h);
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
  std::vector<int32_t> skipped_files;  // file indices o of the frames skipped
  // Frames of files with and without Image Position (Patient): the first
  // file without one, -1 when all have one.
  bool some_placed = false;
  int32_t first_unplaced = -1;
  bool out_of_memory = false;
  // The frames are carved from slabs, so that a large volume loads at the
  // speed of filling one fresh buffer.
  frame_pair_carver buffers{size_t(total), size_t(frame_size)};
  // The files of a DICOM series are known from the scan: the others of its
  // folder (other series, copies left out) are not read.
  std::vector<bool> member(size_t(std::max(0, a)), plan.members.empty());
  for (int m : plan.members)
    if (m >= 0 && size_t(m) < member.size()) member[size_t(m)] = true;
  try {
    for (int32_t i = 0; i < total; ++i) {
      const int32_t o = h + i;
      if (plan.directory_mode && !member[size_t(o)]) continue;
      position_t pos;
      if (!buffers.next(ctx.description.data_8bit)) {
        out_of_memory = true;
        break;
      }
      if (read_dicom_data(plan.name, i, o, buffers.raw(), buffers.display(), &pos, ctx) != frame_size) {
        buffers.drop();
        if (ctx.state.data_damaged) break;
        ++skipped;
        skipped_files.push_back(o);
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
      if (ctx.description.patient_coordinates)
        some_placed = true;
      else if (first_unplaced < 0)
        first_unplaced = o;
      calibrations.push_back({ctx.description.file_rescale, ctx.description.padding_value});
      progress->update(i, "Currently loading " + ctx.description.source_type +
                              wxString::Format(" frame %li of %li.", long(i), long(total)));
      if (frame_list) frame_list->push_back(o);
      frame_store->add_image(std::move(image));
      frame_store->timestamps.push_back(uint64_t(i));
      if (pos_rec) frame_store->positions.push_back(position_holder_t::create(pos));
      ++loaded;
      if (plan.directory_mode && loaded >= plan.series_frames) break;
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
  // A file of the series that the scan counted in it but that could not be
  // read would leave a gap in the volume.
  if (plan.directory_mode && !out_of_memory && loaded < plan.series_frames) {
    for (int32_t o : skipped_files) {
      if (std::find(plan.members.begin(), plan.members.end(), o) == plan.members.end()) continue;
      const wxString file = frame_file(plan, o, ctx);
      const wxString why = messages.take_reasons(file);
      load_warning(wxFileName(file), "this file of the series cannot be read, so the series is not loaded" +
                                         (why.empty() ? wxString(".") : ": " + why));
      return 0;
    }
  }
  // A file of a numbered run that is of the series by its UID but was
  // passed over for its size or spacing would leave a gap in the volume.
  if (!plan.directory_mode && !out_of_memory && !ctx.state.multi_frame_file) {
    for (int32_t o : skipped_files) {
      const wxString file = frame_file(plan, o, ctx);
      const dicom_identity_t id = read_dicom_identity(file);
      if (!id.is_dicom || !id.has_series_uid || id.series_uid != ctx.state.first_series_uid || !id.has_image_size)
        continue;
      const double* own = ctx.state.first_pixel_spacing;
      const wxString differs =
          size_difference(id.rows, id.columns, id.has_spacing ? id.spacing : own, height, width, own);
      if (differs.empty()) continue;
      load_warning(wxFileName(file), kOfSeries + differs + kSeriesRefused);
      return 0;
    }
  }
  // Slices of one series placed by their files, all but some: those have no
  // place in the volume, and sorting would put them anywhere.
  if (!out_of_memory && some_placed && first_unplaced >= 0 && !ctx.state.multi_frame_file) {
    load_warning(wxFileName(frame_file(plan, first_unplaced, ctx)),
                 "this file of the series gives no Image Position (Patient) (0020,0032), which its other "
                 "files give, so its place in the volume is unknown and the series is not loaded.");
    return 0;
  }
  const int32_t wanted = plan.directory_mode ? plan.series_frames : total;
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
    } else if (!plan.directory_mode) {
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
