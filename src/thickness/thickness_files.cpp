// Saving and loading a surface's thickness results as a set of ".bin" files
// (see thickness_files.h), and the normal-blur file.
#include "thickness/thickness_files.h"

#include <wx/file.h>
#include <wx/filename.h>
#include <wx/log.h>

#include <cmath>
#include <cstring>
#include <ctime>

#include "data/convert.h"
#include "data/data_io_ui.h"
#include "data/file_save.h"
#include "registry/printable_text.h"
#include "registry/resource_table.h"
#include "thickness/surface_thickness_work.h"
#include "thickness/thickness.h"

namespace {

using array_t = std::vector<double> surface_thickness_t::*;

// A file's part in a set.
enum class role {
  thickness,  // required
  displayed,  // written, never read
  error,      // required
  offsets,    // written with layers
  single,     // optional, read when present
  density_error,  // the thickness errors again, written with the density, never read
  // A pair_value row must be followed directly by its pair_error row: saving and loading look for
  // the partner's array or file at i + 1 and copy the decision from i - 1. One half without the
  // other counts as absent.
  pair_value,
  pair_error,
};

// One row of the set: its suffix in the current and in the older naming, the member of
// surface_thickness_t it holds, and its unit. The unit none marks an error file, which has no
// header and takes kThicknessNoValue as its default when loaded.
struct file_kind {
  const char* current;
  const char* older;
  array_t array;
  thickness_unit unit;
  role part;
};

// In the order the overwrite question names them.
const file_kind kFiles[] = {
    {"_thick_dat", "_thickness", &surface_thickness_t::cortical_thickness, thickness_unit::mm,
     role::thickness},
    {"_smthick_dat", "_smoothed_thickness", &surface_thickness_t::smoothed_thickness,
     thickness_unit::mm, role::displayed},
    {"_thick_err", "_thick_err", &surface_thickness_t::fit_error, thickness_unit::none,
     role::error},
    {"_surface_dat", "_surface", &surface_thickness_t::surface_offset, thickness_unit::mm,
     role::offsets},
    {"_seg_dat", "_seg", &surface_thickness_t::segment_length, thickness_unit::mm, role::single},
    {"_density_dat", "_density", &surface_thickness_t::density, thickness_unit::hu, role::single},
    {"_density_err", "_density_err", &surface_thickness_t::fit_error, thickness_unit::none,
     role::density_error},
    {"_joint_dat", "_joint", &surface_thickness_t::outer_gap, thickness_unit::mm, role::pair_value},
    {"_joint_err", "_joint_err", &surface_thickness_t::outer_gap_error, thickness_unit::none,
     role::pair_error},
    {"_pore_dat", "_pore", &surface_thickness_t::inner_gap, thickness_unit::mm, role::pair_value},
    {"_pore_err", "_pore_err", &surface_thickness_t::inner_gap_error, thickness_unit::none,
     role::pair_error},
    {"_blur_dat", "_gauss", &surface_thickness_t::blur, thickness_unit::mm, role::pair_value},
    {"_blur_err", "_gauss_err", &surface_thickness_t::blur_error, thickness_unit::none,
     role::pair_error},
    {"_endo_dat", "_endo", &surface_thickness_t::endo_thickness, thickness_unit::mm,
     role::pair_value},
    {"_endo_err", "_endo_err", &surface_thickness_t::endo_error, thickness_unit::none,
     role::pair_error},
    {"_trab_dat", "_trab_density", &surface_thickness_t::inner_density, thickness_unit::hu,
     role::pair_value},
    {"_trab_err", "_trab_density_err", &surface_thickness_t::inner_density_error,
     thickness_unit::none, role::pair_error},
    {"_tissue_dat", "_soft_density", &surface_thickness_t::outer_density, thickness_unit::hu,
     role::single},
};
// Row numbers matter beyond the order of the question: load_thickness takes row 0 as the thickness
// file and row 2 as its error file.
constexpr size_t kFileCount = sizeof kFiles / sizeof kFiles[0];

// Puts a set whose save stopped between its renames back as it was, saying so.
void undo_interrupted_set(const std::vector<wxString>& files) {
  wxString note;
  if (undo_interrupted_save(files, &note)) data_report(wxLOG_Warning, note);
}

// The length is tested first because the subtraction is unsigned and would wrap round for a name
// shorter than the ending.
bool ends_with(const wxString& s, const char* ending) {
  const wxString e(ending);
  return s.length() >= e.length() && s.compare(s.length() - e.length(), e.length(), e) == 0;
}

wxString file_path(const wxString& folder, const wxString& stub, const char* suffix,
                   const wxString& ext) {
  return wxFileName(folder, stub + suffix, ext).GetFullPath();
}

// An array counts as present when it holds one value per mesh point, so one left from a mesh of
// another size is treated as missing, and a mesh without points has none.
bool exists_for(const surface_interp& s, array_t a) {
  return s.mesh.n_points > 0 && (s.thickness_data.*a).size() == size_t(s.mesh.n_points);
}

// ctime ends its text with a newline, which is stripped so that the date can close the header's
// note.
std::string date_text() {
  const std::time_t now = std::time(nullptr);
  std::string d = std::ctime(&now);
  while (!d.empty() && (d.back() == '\n' || d.back() == '\r')) d.pop_back();
  return d;
}

}  // namespace

// Cuts the first ending in the list that matches, and no more than one, so where one ending is the
// tail of another the longer must stand first. A name with no listed ending is itself the stub.
wxString thickness_stub(const wxString& name_part, const std::vector<const char*>& endings) {
  for (const char* e : endings)
    if (ends_with(name_part, e)) return name_part.Left(name_part.length() - std::strlen(e));
  return name_part;
}

// None of these endings is the tail of another, so their order is free.
const std::vector<const char*>& thickness_save_endings() {
  static const std::vector<const char*> list = {
      "_thick_dat", "_thick_err", "_density_dat", "_surface_dat", "_seg_dat", "_joint_dat",
      "_joint_err", "_pore_dat",  "_pore_err",    "_blur_dat",    "_blur_err", "_tissue_dat",
      "_trab_dat",  "_trab_err",  "_endo_dat",    "_endo_err"};
  return list;
}

// Value files alone: load_thickness turns to this list when the name ends in "_dat", so an "_err"
// ending could not match here.
const std::vector<const char*>& thickness_load_endings() {
  static const std::vector<const char*> list = {
      "_thick_dat", "_density_dat", "_surface_dat", "_seg_dat",  "_joint_dat",
      "_pore_dat",  "_blur_dat",    "_tissue_dat",  "_trab_dat", "_endo_dat"};
  return list;
}

// Every suffix the older set is written with: "_smoothed_thickness" before
// "_thickness", and "_density_err" after "_trab_density_err", which ends the
// same way.
const std::vector<const char*>& thickness_older_endings() {
  static const std::vector<const char*> list = {
      "_smoothed_thickness", "_thickness", "_thick_err", "_soft_density", "_trab_density",
      "_density", "_surface", "_seg", "_joint", "_joint_err", "_gauss", "_gauss_err",
      "_trab_density_err", "_endo", "_endo_err", "_pore", "_pore_err", "_density_err"};
  return list;
}

// Bytes 0 to 7 hold lo, 8 to 15 hi, 16 and 17 the unit's letters, 18 stays zero and the note
// starts at 19. The doubles are in the machine's own byte order. A note longer than its room is
// cut without a message, and the zero fill ends a shorter one.
std::string thickness_header(double lo, double hi, thickness_unit unit, const std::string& note) {
  std::string h(kThicknessHeaderSize, '\0');
  std::memcpy(&h[0], &lo, 8);
  std::memcpy(&h[8], &hi, 8);
  const char* text = unit == thickness_unit::hu ? "HU" : "mm";
  h[16] = text[0];
  h[17] = text[1];
  const size_t room = kThicknessNoteBlock - 3;
  std::memcpy(&h[19], note.data(), std::min(note.size(), room));
  return h;
}

// The first letter is part of the file format: load_thickness reads an 'R' there as a reversed
// surface, and the other wording starts with 'C'. Text put in front of either would break that
// test.
std::string thickness_note(bool reversed, const std::string& date) {
  return std::string(reversed ? "Reversed\n" : "") + "Created by Norvelith v" +
         std::string(wxString(program_data_version).utf8_str()) + " on " + date;
}

// The vertices that have a value in the files, in mesh order, leaving out points of type 2. The
// files carry no vertex numbers, so loading needs a mesh with the same points and types. With five
// points of which number 2 is of type 2 the list is 0, 1, 3, 4, and the third value in a file
// belongs to vertex 3.
std::vector<int32_t> thickness_stored_vertices(const surface_mesh& mesh) {
  std::vector<int32_t> kept;
  kept.reserve(size_t(std::max(mesh.n_points, 0)));
  for (int32_t i = 0; i < mesh.n_points; ++i)
    if (mesh.points[i].type != 2) kept.push_back(i);
  return kept;
}

// The error array stands for the whole result here; while fwhm_pending is set the surface counts
// as having no thickness yet.
bool surface_thickness_work::has_thickness(const surface_interp& s) {
  return exists_for(s, &surface_thickness_t::fit_error) && !s.thickness_data.fwhm_pending;
}

// Decides which rows to write, undoes an interrupted save, asks about overwriting, then writes
// data files, surface copy and layer surfaces as one batch. False comes without a message when the
// arrays are missing or the user declines, and with one when writing fails.
bool surface_thickness_work::save_thickness(surface_interp& s, wxFileName name, bool layers) {
  resource_table_t& t = *resource_table;
  const bool ok_arrays = exists_for(s, &surface_thickness_t::cortical_thickness) &&
                         exists_for(s, &surface_thickness_t::fit_error);
  if (!ok_arrays) return false;
  // A request for layers is dropped quietly when the surface has no offsets; the rest of the set
  // is still saved.
  layers = layers && exists_for(s, &surface_thickness_t::surface_offset);
  const bool current = t.RES_DAT_THICKNESS_FILES->read();
  const wxString folder = name.GetPath();
  // The name may be that of a file already in the set, so its ending is removed first; otherwise
  // saving over "femur_thick_dat" would add a second suffix to the first.
  const wxString stub = thickness_stub(
      name.GetName(), current ? thickness_save_endings() : thickness_older_endings());

  // Which files the set gets, and which are asked about.
  bool write[kFileCount];
  // Runs upwards through the table because a pair_error row copies the decision just made for the
  // row before it.
  for (size_t i = 0; i < kFileCount; ++i) {
    const file_kind& f = kFiles[i];
    switch (f.part) {
      case role::thickness: case role::displayed: case role::error:
        write[i] = true;
        break;
      case role::offsets:
        write[i] = layers;
        break;
      case role::density_error:
        // This row shares fit_error with the thickness error file, so its array is known to exist
        // and the density decides.
        write[i] = exists_for(s, &surface_thickness_t::density);
        break;
      case role::single:
        write[i] = exists_for(s, f.array);
        break;
      case role::pair_value:
        write[i] = exists_for(s, f.array) && exists_for(s, kFiles[i + 1].array);
        break;
      case role::pair_error:
        write[i] = write[i - 1];
        break;
    }
  }
  auto data_path = [&](size_t i) {
    return file_path(folder, stub, current ? kFiles[i].current : kFiles[i].older, "bin");
  };
  const wxString copy = wxFileName(folder, stub, current ? "ply" : "wrl").GetFullPath();
  std::vector<std::pair<wxString, int>> layer_files;  // path, layer (0: the older set's pair)
  if (layers) {
    if (current) {
      layer_files.push_back({wxFileName(folder, stub + "_outer", "ply").GetFullPath(),
                             int(t.RES_THICKNESS_CREATE_OUTER->read())});
      layer_files.push_back({wxFileName(folder, stub + "_inner", "ply").GetFullPath(),
                             int(t.RES_THICKNESS_CREATE_INNER->read())});
    } else {
      layer_files.push_back({wxFileName(folder, stub + "_cortex", "wrl").GetFullPath(), 0});
    }
  }

  // A save of this set that stopped half-way is undone before anything is
  // judged by what stands there.
  {
    std::vector<wxString> set{copy};
    // All rows go in, not just those about to be written, since the interrupted save may have held
    // files that this one leaves out.
    for (size_t i = 0; i < kFileCount; ++i) set.push_back(data_path(i));
    for (const auto& l : layer_files) set.push_back(l.first);
    undo_interrupted_set(set);
  }

  // A script has nobody to answer, so there existing files are replaced without a question.
  if (!t.RES_IN_SCRIPT->read()) {
    std::vector<wxString> tested;
    for (size_t i = 0; i < kFileCount; ++i) {
      if (write[i] || kFiles[i].part == role::offsets) tested.push_back(data_path(i));
      // The table has a single offsets row, so the surface copy, which is written whether or not
      // there are layers, joins the list exactly once.
      if (kFiles[i].part == role::offsets) {
        tested.push_back(copy);
        // The layer surfaces are replaced with the set, so they are asked about too.
        for (const auto& l : layer_files) tested.push_back(l.first);
      }
    }
    wxString question = "One of the files\n\n";
    bool any = false;
    // The question lists the tested files whether they exist or not, but it is put to the user
    // when at least one of them does.
    for (const wxString& p : tested) {
      question += p + "\n";
      any = any || wxFileExists(p);
    }
    question += "\nalready exists. Overwrite?";
    if (any && !current_data_ui().ask_yes_no("Overwrite files", question)) return false;
  }

  // Every file is written beside its target and the whole set renamed into
  // place only when all are complete, so a failure keeps the old set whole.
  save_batch batch;
  // The batch's error text goes into the message before the batch is abandoned. Returning false
  // lets each failing step leave with return fail().
  auto fail = [&]() {
    data_report(wxLOG_Error, "Error opening binary thickness files for writing.\n" + batch.error());
    batch.abandon();
    return false;
  };
  const std::vector<int32_t> stored = thickness_stored_vertices(s.mesh);
  const std::string note = thickness_note(s.reversed, date_text());
  // The scale setting is in tenths of a millimetre: 60 gives an upper end of 6 mm. These limits go
  // into the header alone; the values themselves are written unscaled.
  const double mm_hi = 0.1 * double(t.RES_THICKNESS_SCALE_MM->read());
  // Density settings count in hundreds unless the units are GY. A zero of 2 and a scale of 15 give
  // 200 to 1700, or 2 to 17 with GY.
  const double u = t.RES_DICOM_UNITS->read() == "GY" ? 1.0 : 100.0;
  const double hu_lo = u * double(t.RES_THICKNESS_ZERO_HU->read());
  const double hu_hi = hu_lo + u * double(t.RES_THICKNESS_SCALE_HU->read());
  std::vector<double> buffer;
  for (size_t i = 0; i < kFileCount; ++i) {
    if (!write[i]) continue;
    // The thickness file completes a set: it arrives last.
    const int k = batch.add(data_path(i), kFiles[i].part == role::thickness ? 1 : 0);
    if (k < 0) return fail();
    const file_kind& f = kFiles[i];
    // The older set and the error files are bare doubles. load_thickness works out the expected
    // file length by the same rule, so the two must change together.
    if (current && f.unit != thickness_unit::none) {
      const bool hu = f.unit == thickness_unit::hu;
      if (!batch.write(k, thickness_header(hu ? hu_lo : 0.0, hu ? hu_hi : mm_hi, f.unit, note)))
        return fail();
    }
    const std::vector<double>& a = s.thickness_data.*f.array;
    // Packs the values of the stored vertices closely, in the order of stored, which is the order
    // loading puts them back in.
    buffer.resize(stored.size());
    for (size_t j = 0; j < stored.size(); ++j) buffer[j] = a[size_t(stored[j])];
    if (!batch.write(k, buffer.data(), buffer.size() * sizeof(double)) || !batch.finish(k))
      return fail();
  }
  {
    const int k = batch.add(copy);
    if (k < 0) return fail();
    save_output_stream out(batch, k);
    // Failing to produce the surface copy fails the whole save, unlike the layer surfaces below,
    // where the result of save_surface is not looked at.
    if (!s.save_surface(out, true, current, true, 0) || !batch.finish(k)) return fail();
  }
  for (const auto& l : layer_files) {
    const int k = batch.add(l.first);
    if (k < 0) return fail();
    save_output_stream out(batch, k);
    // A layer whose arrays are missing leaves its file empty.
    if (current) {
      s.save_surface(out, true, true, true, l.second);
    } else {
      // The older set keeps both layers in one file: the outer goes first and the inner follows on
      // the same stream.
      s.save_surface(out, true, false, true, int(t.RES_THICKNESS_CREATE_OUTER->read()));
      s.save_surface(out, false, false, true, int(t.RES_THICKNESS_CREATE_INNER->read()));
    }
    if (!batch.finish(k)) return fail();
  }
  // Up to here the targets are as they were; the renaming happens in commit, and a failure there
  // is reported like any other.
  if (!batch.commit()) return fail();
  return true;
}

namespace {

// A whole file's bytes; false when it cannot be read.
bool read_whole(const wxString& path, std::string& bytes) {
  wxFile f;
  // Existence is tested first because wxFile::Open logs an error of its own for a missing file,
  // while the callers report in their own words.
  if (!wxFileExists(path) || !f.Open(path, wxFile::read)) return false;
  const wxFileOffset n = f.Length();
  if (n < 0) return false;
  bytes.resize(size_t(n));
  // An empty file is a successful read of no bytes, left for the caller's length check to judge. A
  // read that returns fewer bytes than the file's length is a failure.
  return n == 0 || f.Read(&bytes[0], size_t(n)) == ssize_t(n);
}

// Copied bytewise because the string's buffer need not be aligned for a double. There is no bounds
// check, so the file's length must have been verified before. With offset 256, value 2 comes from
// bytes 272 to 279.
double value_at(const std::string& bytes, size_t offset, size_t j) {
  double v;
  std::memcpy(&v, bytes.data() + offset + 8 * j, 8);
  return v;
}

// The no-value mark 1e10 is finite and above 0, so it passes: a vertex saved as not determined
// comes back with its value and mark unchanged.
bool usable_error(double e) { return std::isfinite(e) && e > 0.0; }

}  // namespace

// Reads the whole set into memory and checks its lengths before touching the surface, so a return
// of false leaves the surface's results as they were. After that the arrays are filled, bad values
// cleaned, and the display refreshed.
bool surface_thickness_work::load_thickness(surface_interp& s, wxFileName name) {
  resource_table_t& t = *resource_table;
  const wxString part = name.GetName();
  // The ending of the chosen file selects the set: the current value files end in "_dat", and a
  // name with any other ending is looked up under the older suffixes.
  const bool current = ends_with(part, "_dat");
  const wxString folder = name.GetPath();
  const wxString stub =
      thickness_stub(part, current ? thickness_load_endings() : thickness_older_endings());
  auto data_path = [&](size_t i) {
    return file_path(folder, stub, current ? kFiles[i].current : kFiles[i].older, "bin");
  };

  {
    // A save of this set that stopped half-way is undone before it is read:
    // its data files, the surface's copy and its layer surfaces.
    std::vector<wxString> set;
    for (size_t i = 0; i < kFileCount; ++i) set.push_back(data_path(i));
    const wxString ext = current ? "ply" : "wrl";
    // The empty name is the surface's copy. Both sets' layer names are tried with the one
    // extension, as the data files do not tell which layers were saved.
    for (const char* layer : {"", "_outer", "_inner", "_cortex"})
      set.push_back(wxFileName(folder, stub + layer, ext).GetFullPath());
    undo_interrupted_set(set);
  }
  const wxString thick_path = data_path(0), error_path = data_path(2);
  if (!wxFileExists(thick_path) || !wxFileExists(error_path)) {
    data_report(wxLOG_Warning, "Could not find binary thickness or error files\n\n" + printable_text(thick_path) +
                                   "\n" + printable_text(error_path) + "\n\nfor reading.");
    return false;
  }
  // Rows start as unused, and the displayed and density_error rows stay so: the first is not read
  // back and the second repeats the thickness errors.
  bool used[kFileCount] = {};
  for (size_t i = 0; i < kFileCount; ++i) {
    switch (kFiles[i].part) {
      case role::thickness: case role::error:
        used[i] = true;
        break;
      case role::displayed: case role::density_error:
        break;
      case role::offsets: case role::single:
        used[i] = wxFileExists(data_path(i));
        break;
      case role::pair_value:
        // A value file whose error file is missing, or the reverse, is passed over as if neither
        // were there.
        used[i] = wxFileExists(data_path(i)) && wxFileExists(data_path(i + 1));
        break;
      case role::pair_error:
        used[i] = used[i - 1];
        break;
    }
  }
  std::string bytes[kFileCount];
  for (size_t i = 0; i < kFileCount; ++i)
    if (used[i] && !read_whole(data_path(i), bytes[i])) {
      data_report(wxLOG_Error, "Error opening binary thickness files for reading.\n" +
                                   printable_text(data_path(i)));
      return false;
    }

  const std::vector<int32_t> stored = thickness_stored_vertices(s.mesh);
  const size_t n = stored.size();
  const size_t header = current ? kThicknessHeaderSize : 0;
  // The length is tested here because the full check of sizes comes later, and a short file may
  // not reach byte 19. An older set has no header and so loads as not reversed.
  const bool mark = current && bytes[0].size() > 19 && bytes[0][19] == 'R';
  // Every file read must hold exactly n values, error files too.
  for (size_t i = 0; i < kFileCount; ++i) {
    if (!used[i]) continue;
    // For 1000 stored vertices a current value file must have 256 + 8000 = 8256 bytes, and an
    // error file 8000.
    const size_t own = kFiles[i].unit == thickness_unit::none ? 0 : header;
    if (bytes[i].size() != own + 8 * n) {
      // The count is that of the file named, which may not be the thickness
      // file; a length that is no whole count is said as such.
      const size_t size = bytes[i].size();
      // Comparing size with own first keeps the unsigned subtraction from wrapping for a file
      // shorter than its header.
      const wxString what =
          size >= own && (size - own) % 8 == 0
              ? wxString::Format("Binary thickness files contain %li values, whereas surface contains %li values.\n",
                                 long((size - own) / 8), long(n))
              : wxString::Format("Binary thickness file of %lu bytes is not %sa whole number of 8-byte values, "
                                 "whereas surface contains %li values.\n",
                                 static_cast<unsigned long>(size), own ? "a 256-byte header and " : "", long(n));
      data_report(wxLOG_Error, what + printable_text(data_path(i)));
      return false;
    }
  }

  // The arrays cover all N mesh points while the files hold n stored ones; the points of type 2
  // make the difference.
  const size_t N = size_t(s.mesh.n_points);
  for (size_t i = 0; i < kFileCount; ++i) {
    const file_kind& f = kFiles[i];
    // This must come before the test of used: the row points at fit_error, already loaded from row
    // 2, and treating it as an unused file would empty that array.
    if (f.part == role::density_error) continue;
    std::vector<double>& a = s.thickness_data.*f.array;
    if (f.part == role::displayed) {
      // Smoothed values are not read back, so the array is given its full size with zeros.
      a.assign(N, 0.0);
      continue;
    }
    if (!used[i]) {
      // Swapping with an empty vector releases the memory too. The array then fails exists_for, so
      // results from before the load cannot be saved together with the new ones.
      std::vector<double>().swap(a);
      continue;
    }
    const bool is_error = f.unit == thickness_unit::none;
    // Points without a value in the files keep this default: 0 for a value, not determined for an
    // error.
    a.assign(N, is_error ? kThicknessNoValue : 0.0);
    const size_t offset = is_error ? 0 : header;
    for (size_t j = 0; j < n; ++j) a[size_t(stored[j])] = value_at(bytes[i], offset, j);
  }
  // A value that is not a number, or an error that is not above 0, is no
  // measurement: the value reads 0 and its error 1e10.
  auto clean_pair = [&](std::vector<double>& v, std::vector<double>& e) {
    for (int32_t k : stored)
      if (!std::isfinite(v[size_t(k)]) || !usable_error(e[size_t(k)])) {
        v[size_t(k)] = 0.0;
        e[size_t(k)] = kThicknessNoValue;
      }
  };
  for (size_t i = 0; i < kFileCount; ++i)
    if (used[i] && kFiles[i].part == role::pair_value)
      clean_pair(s.thickness_data.*kFiles[i].array, s.thickness_data.*kFiles[i + 1].array);
  // The thickness and its error are not adjacent rows, so the loop over pairs misses them and they
  // are cleaned by name.
  clean_pair(s.thickness_data.cortical_thickness, s.thickness_data.fit_error);
  for (size_t i = 0; i < kFileCount; ++i) {
    // These rows have no error file of their own, so a value that is not finite simply becomes 0.
    // For the density the thickness error is also set to not determined, while the thickness
    // itself stays.
    if (!used[i] || !(kFiles[i].part == role::single || kFiles[i].part == role::offsets)) continue;
    std::vector<double>& v = s.thickness_data.*kFiles[i].array;
    for (int32_t k : stored)
      if (!std::isfinite(v[size_t(k)])) {
        v[size_t(k)] = 0.0;
        // The density's validity is the thickness error's.
        if (kFiles[i].array == &surface_thickness_t::density)
          s.thickness_data.fit_error[size_t(k)] = kThicknessNoValue;
      }
  }
  // The files hold no directions, so any from an earlier measurement are dropped rather than left
  // beside results they do not belong to.
  std::vector<vec3_t>().swap(s.thickness_data.directions);
  s.thickness_data.fwhm_pending = false;
  s.thickness_data.cancelled_at = -1;
  s.reversed = mark;

  // The engine may still hold the lines and profile of its last measurement, which the views draw,
  // so it is emptied before the redisplay is requested.
  if (t.RES_THICKNESS)
    if (thickness* engine = t.RES_THICKNESS->read()) engine->clear();
  t.RES_REDISPLAY_THICKNESS->write();
  base_res_t::make_pending_writes_happen();
  return true;
}

// Writes one blur per stored vertex, in cm and without a header, combining the blur within and
// across the slices along the vertex normal. If either setting is not given, it returns false
// without a message.
bool surface_thickness_work::save_normal_blur(surface_interp& s, wxFileName name) {
  resource_table_t& t = *resource_table;
  const double G = t.RES_THICKNESS_GAUSS->read(), R = t.RES_THICKNESS_RECT->read();
  if (G == kThicknessNoValue || R == kThicknessNoValue) return false;
  // Across the slices the blur the fit takes: an out-of-plane blur of 0 is
  // one not given.
  const double across = thickness_blur_across(G, R);
  wxString stub = name.GetName();
  // The 12 is the length of "_normal_blur"; removing it lets an earlier file be chosen again
  // without doubling the suffix.
  if (ends_with(stub, "_normal_blur")) stub = stub.Left(stub.length() - 12);
  const wxString path = wxFileName(name.GetPath(), stub + "_normal_blur", "bin").GetFullPath();
  if (!t.RES_IN_SCRIPT->read() && wxFileExists(path) &&
      !current_data_ui().ask_yes_no("Overwrite files", path + " already exists. Overwrite?"))
    return false;
  std::string bytes;
  for (int32_t k : thickness_stored_vertices(s.mesh)) {
    const surface_point& p = s.mesh.points[k];
    const double len = std::sqrt(p.nx * p.nx + p.ny * p.ny + p.nz * p.nz);
    // A zero normal would divide by zero; its z is then 0, and the vertex gets the in-plane blur
    // G.
    const double z = len > 0.0 ? p.nz / len : p.nz;
    // The two variances are weighted by the squared parts of the unit normal, with z across the
    // slices. A normal in the plane gives G and one along z gives across. With z = 0.6, G = 0.05
    // and across = 0.1 the sum is 0.0016 + 0.0036, and the blur about 0.072 cm.
    const double v = std::sqrt((1.0 - z * z) * G * G + z * z * across * across);
    bytes.append(reinterpret_cast<const char*>(&v), 8);
  }
  wxString why;
  if (!save_file(path, bytes, &why)) {
    data_report(wxLOG_Error, "Error opening binary normal file for writing.\n" + why);
    return false;
  }
  return true;
}
