// RESLICE, CURVE, LANDMARK and FIDUCIAL lines: the reslice planes, landmark
// curves, landmarks and fiducials of a data set.
#include <wx/stream.h>

#include <cmath>
#include <initializer_list>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>

#include "data/curves.h"
#include "data/data_io_ui.h"
#include "data/data_line_procs.h"
#include "data/data_lines.h"
#include "data/landmarks.h"
#include "data/objects.h"
#include "data/reslice_info.h"
#include "registry/printable_text.h"
#include "registry/resource_table.h"

namespace {

void error(const wxString& text) { data_report(wxLOG_Error, text); }

// Used for lines that are well formed but cannot be kept. The callers return true afterwards, so
// the line counts as taken and shows up in the losses instead of as a parse failure. Outside a
// read there is no context and only the warning is given.
void warn_ignored(native_read_context* ctx, const wxString& text) {
  data_report(wxLOG_Warning, text);
  if (ctx) ++ctx->losses.ignored_lines;
}

// Reads three numbers, reporting the first that fails with its axis filled
// into pattern ("x", "y" or "z").
bool read_xyz(word_reader& words, vec3_t& v, const char* pattern) {
  // The numbers are stored straight into v, so after a failure v may hold some new and some old
  // parts; callers must drop it. The pattern needs exactly one %s for the axis.
  double* parts[3] = {&v.x, &v.y, &v.z};
  const char* axes[3] = {"x", "y", "z"};
  for (int i = 0; i < 3; ++i) {
    if (!words.next_double(*parts[i])) {
      error(wxString::Format(pattern, axes[i]));
      return false;
    }
  }
  return true;
}

// A position or direction that is not a finite number can be neither drawn
// nor measured: its line is left out with a warning, as a contour line with
// such a vertex is.
bool all_finite(std::initializer_list<double> values) {
  for (double v : values)
    if (!std::isfinite(v)) return false;
  return true;
}

const char* const kNotFinite = "a coordinate is not a finite number";

bool write_lines(wxOutputStream& out, const std::string& s, const char* failure) {
  if (write_bytes(out, s)) return true;
  error(failure);
  return false;
}

// A name the line can carry back: an empty one would make the line
// unreadable, so it gets a name of the given kind and number.
void append_name(std::string& s, const wxString& name, const char* kind, size_t number) {
  // Adds the blank before the name and the line feed after it, so callers append neither.
  s += ' ';
  bool blank = true;
  // The same four characters separate words when reading, so a name made only of them would come
  // back empty and its line would be refused. It is written as, for example, "Curve 3" instead.
  for (wxUniChar c : name)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') blank = false;
  if (blank)
    append_line_text(s, wxString::Format("%s %zu", kind, number));
  else
    append_line_text(s, name);
  s += '\n';
}

}  // namespace

// ---- RESLICE ---------------------------------------------------------------

namespace {

void keep_as_written(vec3_t& stored, const vec3_t& written) {
  // Six decimals round by up to 0.0000005, and normalising can shift a little more. A stored
  // 0.7071068 against a written 0.707107 differs by 0.0000002 and takes the file's value. If a
  // single component is farther off, the whole vector stays as computed.
  constexpr double kWrittenPrecision = 2e-6;
  if (std::fabs(stored.x - written.x) <= kWrittenPrecision &&
      std::fabs(stored.y - written.y) <= kWrittenPrecision &&
      std::fabs(stored.z - written.z) <= kWrittenPrecision)
    stored = written;
}

}  // namespace

// Plane 0 has width, height, normal, centre and up on its line; planes 1 and 2 have only a centre.
// Each plane is changed only after its whole line has been read and checked, so a refused or
// ignored line leaves the planes as they were.
bool parse_reslice(wxString& text, void* context) {
  word_reader words(text);
  int32_t n;
  if (!words.next_int(n)) {
    error("Problem reading reslice number in RESLICE line");
    return false;
  }
  // An unknown plane number is skipped with a warning, whereas a missing or unreadable one fails
  // the line. The test must come before n is used as an index into planes.
  if (n < 0 || n > 2) {
    warn_ignored(native_read_of(context),
                 wxString::Format("Ignoring un-recognised reslice number %i in RESLICE line", n));
    return true;
  }
  reslice_info* planes = resource_table->RESLICE->read();
  if (n != 0) {
    vec3_t centre;
    if (!read_xyz(words, centre, "Problem reading centre %s coordinate in RESLICE line"))
      return false;
    if (!all_finite({centre.x, centre.y, centre.z})) {
      warn_ignored(native_read_of(context), wxString::Format("Ignoring RESLICE line %i: %s", n, kNotFinite));
      return true;
    }
    planes[n].set_centre(centre, true);
    return true;
  }

  int32_t width, height;
  vec3_t normal, centre, up;
  if (!words.next_int(width)) {
    error("Problem reading width in RESLICE line");
    return false;
  }
  if (!words.next_int(height)) {
    error("Problem reading height in RESLICE line");
    return false;
  }
  if (!read_xyz(words, normal, "Problem reading normal %s coordinate in RESLICE line") ||
      !read_xyz(words, centre, "Problem reading centre %s coordinate in RESLICE line") ||
      !read_xyz(words, up, "Problem reading up %s coordinate in RESLICE line"))
    return false;
  // Runs after all the numbers have been read but before the plane is touched. Both limits are
  // allowed values, and a size outside them fails the line instead of being clamped.
  for (int32_t size : {width, height}) {
    if (size < reslice_info::kMinFileSize || size > reslice_info::kMaxFileSize) {
      error(wxString::Format("Reslice size %i x %i in RESLICE line is not within %i to %i pixels",
                             width, height, reslice_info::kMinFileSize, reslice_info::kMaxFileSize));
      return false;
    }
  }

  if (!all_finite({normal.x, normal.y, normal.z, centre.x, centre.y, centre.z, up.x, up.y, up.z})) {
    warn_ignored(native_read_of(context), wxString::Format("Ignoring RESLICE line 0: %s", kNotFinite));
    return true;
  }

  reslice_info& plane = planes[0];
  plane.set_width(width);
  plane.set_height(height);
  // The sliders get the sizes the plane now holds, not the words of the line. Without a main
  // window there are no pages, and only the plane is set.
  if (data_set_pages* pages = current_data_set_pages())
    pages->set_reslice_size_controls(plane.width, plane.height);
  plane.set_plane(normal, centre, up, true);
  // The plane's vectors are written as unit vectors with six decimals;
  // normalising those rounded values again can move the last digit, and each
  // save would then change the file. Vectors that are the plane's own to
  // within the written precision are kept as the file has them.
  keep_as_written(plane.normal, normal);
  keep_as_written(plane.up, up);
  return true;
}

bool write_out_reslice(wxOutputStream& out, void*) {
  const reslice_info* planes = resource_table->RESLICE->read();
  std::string s;
  for (int n = 0; n < 3; ++n) {
    const reslice_info& p = planes[n];
    s += "RESLICE ";
    append_int(s, n);
    if (n == 0) {
      s += ' ';
      append_int(s, p.width);
      s += ' ';
      append_int(s, p.height);
    }
    const vec3_t* vectors[3] = {&p.normal, &p.centre, &p.up};
    // Plane 0 runs through all three vectors in the order the parser expects; the others run only
    // through index 1, the centre. Plane 1 centred at (1, 2, 3) therefore gives "RESLICE 1
    // 1.000000 2.000000 3.000000".
    for (int i = n == 0 ? 0 : 1; i < (n == 0 ? 3 : 2); ++i) {
      for (double v : {vectors[i]->x, vectors[i]->y, vectors[i]->z}) {
        s += ' ';
        // The number of decimals is tied to the tolerance in keep_as_written: with fewer, reread
        // vectors could fall outside it and be normalised anew on each load.
        append_fixed(s, v, 6);
      }
    }
    s += '\n';
  }
  return write_lines(out, s, "Error writing out RESLICE lines to ascii data file.");
}

// ---- CURVE -----------------------------------------------------------------

bool parse_curve_dat(wxString& text, void* context) {
  word_reader words(text);
  int32_t object, closed;
  if (!words.next_int(object)) {
    error("Problem reading object number in CURVE line");
    return false;
  }
  // An object number that is too large is skipped with a warning and the read goes on, while a
  // negative one below fails the line.
  if (object >= NUM_USER_OBJECTS) {
    warn_ignored(
        native_read_of(context),
        wxString::Format("Ignoring objects greater than %i in CURVE line", NUM_USER_OBJECTS - 1));
    return true;
  }
  if (object < 0) {
    error(wxString::Format("Object number %i in CURVE line is not one of 0 to %i", object,
                           NUM_USER_OBJECTS - 1));
    return false;
  }
  if (!words.next_int(closed)) {
    error("Problem reading curve closed status in CURVE line");
    return false;
  }

  curve_t curve;
  curve.object = object;
  curve.closed = closed != 0;
  for (;;) {
    // The line has no point count, so each group is tried as a point and its start remembered.
    // After the points, a name such as "12 rim" first yields the number 12 and then fails at
    // "rim"; going back to the start of the group keeps the 12 in the name.
    const wchar_t* group_start = words.position();
    curve_point p;
    double* values[6] = {&p.x, &p.y, &p.z, &p.nx, &p.ny, &p.nz};
    bool complete = true;
    for (double* v : values) {
      if (!words.next_double(*v)) {
        complete = false;
        break;
      }
    }
    if (!complete) {
      words.seek(group_start);  // an incomplete group begins the name
      break;
    }
    curve.points.push_back(p);
  }
  curve.name = words.rest_as_name();
  // A line that ends right after a complete point has no words left for a name and is refused,
  // even though its points were readable.
  if (curve.name.empty()) {
    error("Problem reading name in CURVE line");
    return false;
  }
  // Checked once the name is known to be there, so a line without a name is an error whatever its
  // numbers are. One bad value drops the whole curve, not just its point, as a gap would change
  // the shape.
  for (const curve_point& p : curve.points)
    if (!all_finite({p.x, p.y, p.z, p.nx, p.ny, p.nz})) {
      warn_ignored(native_read_of(context),
                   wxString::Format("Ignoring CURVE line of object %i: %s", object, kNotFinite));
      return true;
    }
  // Appended directly and not through add_curve, so the name from the file is kept even if another
  // curve of the object has it. The local curve is moved from and must not be used below.
  resource_table->RES_CURVE->read()->curves.push_back(std::move(curve));
  resource_table->CURVE->write_no_changeprocs();
  return true;
}

bool write_out_curve_dat(wxOutputStream& out, void*) {
  const curve_set* curves = resource_table->RES_CURVE->read();
  line_sink sink(out);
  // A reference to the sink's own buffer: a flush empties that same string, so s stays usable
  // across line_done().
  std::string& s = sink.buffer();
  for (size_t i = 0; i < curves->size(); ++i) {
    const curve_t& c = (*curves)[i];
    s += "CURVE ";
    append_int(s, c.object);
    s += c.closed ? " 1" : " 0";
    for (const curve_point& p : c.points) {
      for (double v : {p.x, p.y, p.z, p.nx, p.ny, p.nz}) {
        s += ' ';
        append_fixed(s, v, 8);
      }
      // Also called after each point, so that a long curve does not pile up in memory. A block may
      // then end in the middle of a line, which is harmless because the stream simply joins the
      // bytes.
      sink.line_done();
    }
    // The fallback number is the position in the whole list from 1, not a count per object: an
    // unnamed third curve becomes "Curve 3".
    append_name(s, c.name, "Curve", i + 1);
    sink.line_done();
  }
  if (!sink.flush()) {
    error("Error writing out CURVE lines to ascii data file.");
    return false;
  }
  return true;
}

// ---- LANDMARK and FIDUCIAL -------------------------------------------------

namespace {

// The landmarks by the names they answer to, for the read in progress: the
// lists' own searches scan from the front, which made a file of many
// landmarks take quadratic time. Only the first item answering to a key is
// indexed, as the searches find the first.
struct landmark_index_t {
  // How many items from the front of the list are already in the two tables.
  size_t seen = 0;
  // Surface landmarks are entered twice, under their plain name and under their full name.
  std::unordered_map<std::wstring, size_t> by_name;
  // Keyed by object and name together, so that the same name on two objects gives two entries.
  std::map<std::pair<int32_t, std::wstring>, size_t> surface;
};

// Brings the index up to date with the list and returns it, or null outside a read, when callers
// use the list's own search. The index lives in the context, so it lasts as long as the read. The
// shared pointer to void still destroys it correctly, because make_shared recorded the real type.
landmark_index_t* landmark_index(native_read_context* ctx, const landmarks& list) {
  if (!ctx) return nullptr;
  if (!ctx->landmark_index) ctx->landmark_index = std::make_shared<landmark_index_t>();
  auto* index = static_cast<landmark_index_t*>(ctx->landmark_index.get());
  // A list shorter than what was indexed has lost items, so stored positions may point past its
  // end: with 5 seen and 3 left, the index is built again from nothing.
  if (index->seen > list.size()) *index = landmark_index_t();
  // Only items added since the last call are entered, so one read passes over the list once in
  // total, however many lines look something up.
  for (; index->seen < list.size(); ++index->seen) {
    const landmark_t& l = list[index->seen];
    // emplace leaves an existing key alone, which is what makes the first item with a name win.
    index->by_name.emplace(l.name.ToStdWstring(), index->seen);
    if (l.kind == LM_SURFACE) {
      index->by_name.emplace(l.full_name().ToStdWstring(), index->seen);
      index->surface.emplace(std::make_pair(l.object, l.name.ToStdWstring()), index->seen);
    }
  }
  return index;
}

bool find_by_name(native_read_context* ctx, const landmarks& list, const wxString& name,
                  size_t& pos) {
  landmark_index_t* index = landmark_index(ctx, list);
  if (!index) return list.find_by_name(name, pos);
  const auto it = index->by_name.find(name.ToStdWstring());
  // A missing key is final and the list is not searched. That holds because the index was just
  // brought up to date and the procedures here change the coordinates and kind of a landmark but
  // not its name. Code that renames landmarks during a read would break it.
  if (it == index->by_name.end()) return false;
  pos = it->second;
  const landmark_t& l = list[pos];
  // A surface landmark turned into another kind no longer answers to its
  // full name: then the list decides.
  if (l.name == name || (l.kind == LM_SURFACE && l.full_name() == name)) return true;
  return list.find_by_name(name, pos);
}

bool find_surface_landmark(native_read_context* ctx, const landmarks& list, const wxString& name,
                           int32_t object, size_t& pos) {
  landmark_index_t* index = landmark_index(ctx, list);
  if (!index) return list.find_surface_landmark(name, object, pos);
  const auto it = index->surface.find(std::make_pair(object, name.ToStdWstring()));
  if (it == index->surface.end()) return false;
  pos = it->second;
  // Entries are not removed when a landmark changes kind. If surface landmark "Tip" was turned
  // into a fiducial by a later line, its entry still leads to it, so the list is searched for
  // another surface landmark of that name and object.
  if (list[pos].kind == LM_SURFACE) return true;
  return list.find_surface_landmark(name, object, pos);
}

}  // namespace

// The first word selects the form: "2D", "SURF" with an object number, or directly the x
// coordinate. "SURF 2 1 0 3 0 0 2 Tip" gives object 2, position (1, 0, 3), normal (0, 0, 2) scaled
// to (0, 0, 1) and the name "Tip". The list is touched only after every check has passed.
bool parse_landmark_dat(wxString& text, void* context) {
  word_reader words(text);
  word_t first;
  if (!words.next(first)) {
    error("Problem reading x/2D/SURF token in LANDMARK line");
    return false;
  }
  const wxString token = word_to_string(first);
  int32_t kind = LM_DATA;
  int32_t object = 0;
  vec3_t p, n;
  if (token == "2D") {
    kind = LM_2D;
    if (!words.next_double(p.x)) {
      error("Problem reading x coordinate in LANDMARK line");
      return false;
    }
  } else if (token == "SURF") {
    kind = LM_SURFACE;
    if (!words.next_int(object)) {
      error("Problem reading object in LANDMARK SURF line");
      return false;
    }
    // Unlike a CURVE line, where too large an object is skipped, any object out of range fails the
    // line here.
    if (object < 0 || object >= NUM_OBJECTS) {
      error(wxString::Format("Object %i in LANDMARK SURF line is not one of 0 to %i", object,
                             NUM_OBJECTS - 1));
      return false;
    }
    if (!words.next_double(p.x)) {
      error("Problem reading x coordinate in LANDMARK SURF line");
      return false;
    }
  } else if (!word_to_double(first, p.x)) {
    error("Problem reading x coordinate in LANDMARK line");
    return false;
  }
  if (!words.next_double(p.y)) {
    error("Problem reading y coordinate in LANDMARK line");
    return false;
  }
  if (!words.next_double(p.z)) {
    error("Problem reading z coordinate in LANDMARK line");
    return false;
  }
  if (kind == LM_SURFACE) {
    if (!read_xyz(words, n, "Problem reading normal %s coordinate in LANDMARK SURF line"))
      return false;
    const double length = vec3_length(n);
    // A normal of length 0 has no direction and is kept as it is, since dividing by its length
    // would turn it into values that are not numbers.
    if (length != 0.0) n = vec3_mul_scalar(n, 1.0 / length);
  }
  const wxString name = words.rest_as_name();
  if (name.empty()) {
    error("Problem reading name in LANDMARK line");
    return false;
  }
  if (!all_finite({p.x, p.y, p.z, n.x, n.y, n.z})) {
    warn_ignored(native_read_of(context),
                 wxString::Format("Ignoring LANDMARK line of %s: %s", printable_text(name), kNotFinite));
    return true;
  }

  landmarks& list = *resource_table->RES_LANDMARKS->read();
  size_t pos;
  if (kind == LM_SURFACE) {
    // A repeated object and name updates the landmark in place, so the last line in the file wins
    // while the landmark keeps its position in the list.
    if (find_surface_landmark(native_read_of(context), list, name, object, pos)) {
      landmark_t& l = list[pos];
      l.x = p.x, l.y = p.y, l.z = p.z;
      l.nx = n.x, l.ny = n.y, l.nz = n.z;
    } else {
      list.add_surface_landmark(p, n, object, name);
    }
  } else if (find_by_name(native_read_of(context), list, name, pos)) {
    landmark_t& l = list[pos];
    l.x = p.x, l.y = p.y, l.z = p.z;
    l.kind = kind;
  } else {
    list.add_landmark(p, name, kind);
  }
  resource_table->LANDMARK->write_no_changeprocs();
  return true;
}

// Fiducials share one list with the landmarks and differ only in kind. A FIDUCIAL line naming a
// known landmark therefore moves that landmark and makes it a fiducial instead of adding a second
// item.
bool parse_fiducial_dat(wxString& text, void* context) {
  word_reader words(text);
  vec3_t p;
  if (!read_xyz(words, p, "Problem reading %s coordinate in FIDUCIAL line")) return false;
  const wxString name = words.rest_as_name();
  if (name.empty()) {
    error("Problem reading name in FIDUCIAL line");
    return false;
  }
  if (!all_finite({p.x, p.y, p.z})) {
    warn_ignored(native_read_of(context),
                 wxString::Format("Ignoring FIDUCIAL line of %s: %s", printable_text(name), kNotFinite));
    return true;
  }
  landmarks& list = *resource_table->RES_LANDMARKS->read();
  size_t pos;
  if (find_by_name(native_read_of(context), list, name, pos)) {
    landmark_t& l = list[pos];
    l.x = p.x, l.y = p.y, l.z = p.z;
    l.kind = LM_FIDUCIAL;
  } else {
    list.add_landmark(p, name, LM_FIDUCIAL);
  }
  resource_table->FIDUCIAL->write_no_changeprocs();
  return true;
}

bool write_out_landmark_dat(wxOutputStream& out, void*) {
  const landmarks& list = *resource_table->RES_LANDMARKS->read();
  std::string s;
  for (size_t i = 0; i < list.size(); ++i) {
    const landmark_t& l = list[i];
    // Fiducials are left to write_out_fiducial_dat, so each item of the list is written by exactly
    // one of the two procedures.
    if (l.kind == LM_FIDUCIAL) continue;
    s += "LANDMARK";
    if (l.kind == LM_2D) {
      s += " 2D";
    } else if (l.kind == LM_SURFACE) {
      s += " SURF ";
      append_int(s, l.object);
    }
    for (double v : {l.x, l.y, l.z}) {
      s += ' ';
      // Six significant digits are kept, so 12.3456789 is written as 12.3457 and reads back as
      // that.
      append_general(s, v);
    }
    if (l.kind == LM_SURFACE) {
      for (double v : {l.nx, l.ny, l.nz}) {
        s += ' ';
        append_general(s, v);
      }
    }
    // The number counts every item in the list, fiducials included: an unnamed landmark after one
    // fiducial becomes "Landmark 2".
    append_name(s, l.name, "Landmark", i + 1);
  }
  return write_lines(out, s, "Error writing out LANDMARK lines to ascii data file.");
}

// The counterpart of write_out_landmark_dat, with no kind word or normal because a FIDUCIAL line
// has neither.
bool write_out_fiducial_dat(wxOutputStream& out, void*) {
  const landmarks& list = *resource_table->RES_LANDMARKS->read();
  std::string s;
  for (size_t i = 0; i < list.size(); ++i) {
    const landmark_t& l = list[i];
    if (l.kind != LM_FIDUCIAL) continue;
    s += "FIDUCIAL";
    for (double v : {l.x, l.y, l.z}) {
      s += ' ';
      append_general(s, v);
    }
    append_name(s, l.name, "Fiducial", i + 1);
  }
  // With no fiducials s is empty; nothing is written and the result only tells whether the stream
  // is still good.
  return write_lines(out, s, "Error writing out FIDUCIAL lines to ascii data file.");
}
