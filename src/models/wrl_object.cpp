/*
 * Loads triangle meshes from PLY and VRML files, with landmarks and curves taken from PLY
 * comments, and exchanges them with surfaces. Both parsers fill the same point, normal and
 * triangle lists and end in one shared check, which then applies an optional matrix file and after
 * it an optional Euler file, both found beside the mesh by extension. The PLY path receives values
 * one at a time through callbacks that collect them into triples, while the VRML path splits the
 * whole text into tokens and walks them with a stack of open nodes. A mesh refused during parsing
 * or by the final check is cleared, so no partial mesh remains.
 */
#include "models/wrl_object.h"

#include <charconv>
#include <cstring>
#include <climits>
#include <cmath>
#include <map>
#include <string>
#include <string_view>

#include <wx/ffile.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/textfile.h>

#include "data/file_read.h"
#include "data/ply_file.h"
#include "registry/printable_text.h"
#include "surfaces/surface_from_model.h"
#include "surfaces/surface_interp.h"

namespace {

// A whole token as a number: no sign-less garbage, no trailing characters.
bool wrl_parse_double(std::string_view t, double& v) {
  // std::from_chars does not accept a leading plus sign, so it is removed first.
  if (!t.empty() && t[0] == '+') t.remove_prefix(1);
  if (t.empty()) return false;
  const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  // from_chars also reads "inf" and "nan", which isfinite turns away, and the pointer test refuses
  // a token such as "1.5mm".
  return r.ec == std::errc() && r.ptr == t.data() + t.size() && std::isfinite(v);
}

// Takes a whole decimal token. A value beyond the range of long gives an error code and so false,
// as does "12a".
bool parse_long(std::string_view t, long& v) {
  if (!t.empty() && t[0] == '+') t.remove_prefix(1);
  if (t.empty()) return false;
  const auto r = std::from_chars(t.data(), t.data() + t.size(), v, 10);
  return r.ec == std::errc() && r.ptr == t.data() + t.size();
}

// The space-separated tokens of text, leading white space skipped before each.
std::vector<std::string_view> wrl_tokens_of(std::string_view text, std::string_view separators = " \t\r\n") {
  // The tokens are views into text and stay valid only as long as its characters do.
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < text.size()) {
    i = text.find_first_not_of(separators, i);
    if (i == std::string_view::npos) break;
    size_t j = text.find_first_of(separators, i);
    if (j == std::string_view::npos) j = text.size();
    out.push_back(text.substr(i, j - i));
    i = j;
  }
  return out;
}

// Six numbers x y z nx ny nz at the start of text; extra tokens are ignored.
bool wrl_six_numbers(std::string_view text, double v[6]) {
  const std::vector<std::string_view> t = wrl_tokens_of(text, " \t\r\n");
  // On false, v may already hold some of the numbers, so callers must not use it then.
  if (t.size() < 6) return false;
  for (int i = 0; i < 6; ++i)
    if (!wrl_parse_double(t[i], v[i])) return false;
  return true;
}

wxString text_of(std::string_view s) {
  // The UTF-8 conversion yields an empty string for invalid bytes. The text is then read as
  // Latin-1, where every byte has a character, so a name is not lost.
  wxString w = wxString::FromUTF8(s.data(), s.size());
  if (w.empty() && !s.empty()) w = wxString(s.data(), wxConvISO8859_1, s.size());
  return w;
}

// The name between the first and the last double quote, and the text after
// the last one (the whole comment when it has no quote).
void wrl_quoted_name(std::string_view c, wxString& name, std::string_view& rest) {
  const size_t first = c.find('"'), last = c.rfind('"');
  if (first == std::string_view::npos) {
    name.clear();
    rest = c;
    return;
  }
  // For LANDMARK "tip" 1 2 the name is tip and rest is " 1 2". With a single quote first equals
  // last, so the name is empty and rest starts after that quote.
  name = text_of(c.substr(first + 1, last > first ? last - first - 1 : 0));
  rest = c.substr(last + 1);
}

wxString transform_file(const wxString& surface, const char* ext) {
  // Only the extension changes: for "mtx", a/skull.ply becomes a/skull.mtx.
  wxFileName f(surface);
  f.SetExt(ext);
  return f.GetFullPath();
}

// The file's lines when it exists and opens as text (encoding detected).
bool read_lines(const wxString& path, std::vector<std::string>& lines) {
  if (!wxFileName::FileExists(path)) return false;
  // Silences wxWidgets' own messages until the function returns, so that a failed open is reported
  // by the return value alone.
  wxLogNull quiet;
  wxTextFile file;
  if (!file.Open(path)) return false;
  lines.clear();
  lines.reserve(file.GetLineCount());
  for (size_t i = 0; i < file.GetLineCount(); ++i) lines.push_back(file[i].utf8_string());
  return true;
}

// Multiplies by the left 3 x 3 part and adds the fourth column only when translate is set.
// Directions such as normals must not be shifted.
vec3_t apply(const double m[3][4], const vec3_t& p, bool translate) {
  const double t = translate ? 1.0 : 0.0;
  return {m[0][0] * p.x + m[0][1] * p.y + m[0][2] * p.z + t * m[0][3],
          m[1][0] * p.x + m[1][1] * p.y + m[1][2] * p.z + t * m[1][3],
          m[2][0] * p.x + m[2][1] * p.y + m[2][2] * p.z + t * m[2][3]};
}

vec3_t wrl_unit_or_zero(const vec3_t& n) {
  const double len = vec3_length(n);
  // A zero vector is returned as it is, which avoids a division by zero.
  return len != 0.0 ? vec3_scalar_mul(1.0 / len, n) : n;
}

}  // namespace

void wrl_object::clear() {
  for (wrl_curve_t& c : curves) {
    c.points.clear();
    c.normals.clear();
  }
  curves.clear();
  landmarks.clear();
  points.clear();
  normals.clear();
  triangles.clear();
  // The half-filled vertex_, normal_ and face_ are not reset here; register_mesh_callbacks does
  // that before each read.
  point_count = normal_count = triangle_count = 0;
}

// ---- PLY ------------------------------------------------------------------

bool wrl_object::on_vertex(const ply_value& v, int coordinate) {
  vertex_.v[coordinate] = v.value;
  vertex_.received[coordinate] = true;
  // The received flags make the order of x, y and z in the file irrelevant: the point is stored
  // when the third distinct coordinate arrives, and the triple then starts afresh.
  if (vertex_.received[0] && vertex_.received[1] && vertex_.received[2]) {
    points.push_back({vertex_.v[0], vertex_.v[1], vertex_.v[2]});
    vertex_ = pending_triple();
  }
  return true;
}

bool wrl_object::on_normal(const ply_value& v, int coordinate) {
  normal_.v[coordinate] = v.value;
  normal_.received[coordinate] = true;
  // Works as on_vertex does, with its own pending triple, because normals and positions arrive
  // interleaved within one vertex.
  if (normal_.received[0] && normal_.received[1] && normal_.received[2]) {
    normals.push_back({normal_.v[0], normal_.v[1], normal_.v[2]});
    normal_ = pending_triple();
  }
  return true;
}

bool wrl_object::on_face(const ply_value& v) {
  // Only triangles are accepted. This test comes first, so that a longer list cannot write beyond
  // the three entries of face_.
  if (v.list_length != 3) return false;
  if (v.value_index < 0) return true;  // the length itself stores nothing
  // With 4 points, index 3 passes and 4 does not. The negated form also refuses a NaN, and it must
  // run before the cast, which is undefined for values outside the integer's range.
  if (!(v.value >= 0.0 && v.value < point_count)) return false;
  face_[v.value_index] = static_cast<int32_t>(v.value);
  if (v.value_index == 2) triangles.push_back(face_);
  return true;
}

// Must run before the reader's read: it resets the pending values and sets point_count, against
// which on_face tests each index.
bool wrl_object::register_mesh_callbacks(ply_reader& reader, const char* face_list) {
  vertex_ = pending_triple();
  normal_ = pending_triple();
  face_ = {};
  int64_t n_points = -1, n_normals = -1;
  const char* xyz[3] = {"x", "y", "z"};
  const char* nxyz[3] = {"nx", "ny", "nz"};
  for (int c = 0; c < 3; ++c) {
    const int64_t n = reader.set_callback("vertex", xyz[c], [this, c](const ply_value& v) { return on_vertex(v, c); });
    if (c == 0) n_points = n;
    const int64_t m = reader.set_callback("vertex", nxyz[c], [this, c](const ply_value& v) { return on_normal(v, c); });
    if (c == 0) n_normals = m;
  }
  const int64_t n_faces = reader.set_callback("face", face_list, [this](const ply_value& v) { return on_face(v); });
  // The counts are stored as 32-bit integers, so larger ones are refused before the casts below.
  if (n_points > INT32_MAX || n_faces > INT32_MAX) return false;
  point_count = static_cast<int32_t>(std::max<int64_t>(0, n_points));
  // Normals are properties of the vertex element, so when nx is there one normal is expected for
  // each point.
  normal_count = n_normals > 0 ? point_count : 0;
  triangle_count = static_cast<int32_t>(std::max<int64_t>(0, n_faces));
  return true;
}

// Compares what the callbacks stored with the counts taken at registration, so vertices that lack
// a coordinate make the mesh incomplete.
bool wrl_object::mesh_complete() const {
  return points.size() == static_cast<size_t>(point_count) &&
         normals.size() == static_cast<size_t>(normal_count) &&
         triangles.size() == static_cast<size_t>(triangle_count);
}

// Walks the comments in order as a small state machine: a curve header announces a number of
// points, and the comments after it supply them until that number is reached. Comments that fit no
// case are passed over.
void wrl_object::read_ply_comments(const std::vector<std::string>& comments) {
  bool in_curve = false;
  long announced = 0, read = 0;
  wrl_curve_t curve;
  for (const std::string& comment : comments) {
    const std::string_view c = comment;
    if (c.find("_LANDCURVE") != std::string_view::npos) {
      curve.closed = c.find("CLOSED") != std::string_view::npos;
      std::string_view rest;
      wrl_quoted_name(c, curve.name, rest);
      const std::vector<std::string_view> t = wrl_tokens_of(rest);
      long n = 0;
      if (!t.empty() && parse_long(t[0], n) && n > 1) {
        in_curve = true;
        announced = n;
      }
      read = 0;
      curve.points.clear();
      curve.normals.clear();
    } else if (c.find("LANDMARK") != std::string_view::npos) {
      // "SEMILANDMARK" contains "LANDMARK", so it gets this far and has to be skipped explicitly.
      if (c.find("SEMILANDMARK") != std::string_view::npos) continue;
      wrl_landmark_t lm;
      std::string_view rest;
      wrl_quoted_name(c, lm.name, rest);
      double v[6];
      if (!wrl_six_numbers(rest, v)) continue;
      // Positions are divided by 10, so 125 becomes 12.5. The normal is a direction and keeps its
      // values.
      lm.position = {v[0] / 10.0, v[1] / 10.0, v[2] / 10.0};
      lm.normal = {v[3], v[4], v[5]};
      landmarks.push_back(lm);
    } else if (in_curve) {
      const size_t hash = c.rfind('#');
      double v[6];
      // The numbers follow the last '#', if there is one: "p # 10 20 30 0 0 1" gives the position
      // (1, 2, 3) and the normal (0, 0, 1). A comment without six numbers is skipped and does not
      // count towards the announced total.
      if (!wrl_six_numbers(hash == std::string_view::npos ? c : c.substr(hash + 1), v)) continue;
      curve.points.push_back({v[0] / 10.0, v[1] / 10.0, v[2] / 10.0});
      curve.normals.push_back({v[3], v[4], v[5]});
      // A curve is stored only with its last announced point; one that ends early never reaches
      // curves.
      if (++read == announced) {
        curves.push_back(curve);
        in_curve = false;
      }
    }
  }
}

int wrl_object::parse_ply_file(const wxString& path) {
  clear();
  bool opens = false;
  {
    wxLogNull quiet;
    // A trial open whose temporary wxFFile closes at once. It lets a file that cannot be opened
    // get a different warning from one with a bad header.
    opens = wxFFile(fopen_regular_file(path)).IsOpened();
  }
  if (!opens) {
    wxLogWarning("Could not open ply file");
    return 0;
  }
  ply_reader reader;
  if (!reader.open_file(path)) {
    wxLogWarning("Could not parse ply header");
    return 0;
  }
  // Landmarks and curves are stored before the mesh is read, so the clear() after a failed read
  // removes them too.
  read_ply_comments(reader.comments());
  // The face list is "vertex_index", or "vertex_indices" when that is absent.
  const ply_element* face = reader.find_element("face");
  const char* list = face && face->find_property("vertex_index") < 0 ? "vertex_indices" : "vertex_index";
  // The order counts: the callbacks must be registered before read() delivers values, and
  // completeness can be judged only afterwards.
  if (!register_mesh_callbacks(reader, list) || !reader.read() || !mesh_complete()) {
    wxLogWarning("Could not parse ply file");
    clear();
    return 0;
  }
  return checked_or_cleared(path);
}

// ---- VRML -----------------------------------------------------------------

namespace {

// The text is a view into the string given to vrml_tokens, which must outlive the tokens and stay
// unchanged.
struct vrml_token {
  std::string_view text;
  size_t line;  // 1-based
};

// A NUL or another control byte that VRML text never holds.
bool control_byte(char ch) {
  // Where char is signed, bytes from 0x80 up would be negative and pass for control bytes; the
  // cast keeps UTF-8 text acceptable.
  const unsigned char c = static_cast<unsigned char>(ch);
  return (c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7F;
}

// Splits the text into tokens: brackets and braces alone, quoted strings
// whole, commas and white space as separators, "#" to the end of the line a
// comment. False, with the line in *bad_line, at a control byte outside a
// comment.
bool vrml_tokens(const std::string& text, std::vector<vrml_token>& out, size_t* bad_line) {
  out.clear();
  size_t line = 1, i = 0;
  const size_t n = text.size();
  while (i < n) {
    const char ch = text[i];
    if (control_byte(ch)) {
      *bad_line = line;
      return false;
    }
    if (ch == '\n') {
      ++line;
      ++i;
    } else if (ch == ' ' || ch == '\t' || ch == '\r' || ch == ',') {
      ++i;
    } else if (ch == '#') {
      while (i < n && text[i] != '\n') ++i;
    } else if (ch == '[' || ch == ']' || ch == '{' || ch == '}') {
      out.push_back({std::string_view(text).substr(i, 1), line});
      ++i;
    } else if (ch == '"') {
      size_t j = i + 1;
      while (j < n && text[j] != '"') {
        // Steps over the backslash so that an escaped quote does not end the string. The escaped
        // character still goes through the control byte test.
        if (text[j] == '\\' && j + 1 < n) ++j;
        if (control_byte(text[j])) {
          *bad_line = line;
          return false;
        }
        if (text[j] == '\n') ++line;
        ++j;
      }
      // The token keeps its quotes, so a string "point" cannot be taken for the field name point.
      // An unterminated string is cut at the end of the text.
      out.push_back({std::string_view(text).substr(i, std::min(n, j + 1) - i), line});
      i = j + 1;
    } else {
      // The branches above have dealt with each character that stops this scan, so the token has
      // at least one character and the outer loop advances.
      size_t j = i;
      while (j < n && !control_byte(text[j]) && !std::strchr(" \t\r\n,[]{}#\"", text[j])) ++j;
      out.push_back({std::string_view(text).substr(i, j - i), line});
      i = j;
    }
  }
  return true;
}

}  // namespace

int wrl_object::parse_wrl_file(const wxString& path) { return parse_wrl_file_at(transform_file(path, "wrl")); }

int wrl_object::parse_wrl_file_at(const wxString& path) {
  std::vector<std::string> lines;
  // A file that cannot be read returns 0 before clear(), so the object keeps its contents and no
  // warning is logged here.
  if (!read_lines(path, lines)) return 0;
  clear();
  std::string text;
  // Joining with '\n' makes the tokenizer's line numbers match the file's lines. The tokens, node
  // names and DEF names below all point into text, so it must not change from here on.
  for (const std::string& l : lines) (text += l) += '\n';
  auto refuse = [&](size_t line, const wxString& why) {
    wxLogWarning("Could not parse wrl file: %s (line %zu)", why, line);
    clear();
    return 0;
  };
  std::vector<vrml_token> tokens;
  size_t bad_line = 0;
  if (!vrml_tokens(text, tokens, &bad_line))
    return refuse(bad_line, "it holds a NUL or other control character");
  // A range of points: several Coordinate nodes append to the one list, and face indices count
  // from the start of their own range.
  struct coords {
    size_t start = 0, count = 0;
  };
  coords current;                      // the point list faces refer to
  std::map<std::string_view, coords> defined;  // DEF names of Coordinate nodes
  std::vector<std::string_view> nodes;  // types of the open nodes
  // Runs parallel to nodes: both are pushed at "{" and popped at "}", with an empty view where the
  // node has no DEF name.
  std::vector<std::string_view> node_defs;
  // Faces wait here until the node closes, because coordIndex may come before the point list it
  // refers to.
  std::vector<std::vector<int32_t>> faces;  // of the IndexedFaceSet being read
  size_t k = 0;

  // The values of a field: a bracketed list, or a single value of `group` tokens.
  auto field_values = [&](size_t group, std::vector<std::string_view>& values, size_t& line) {
    // Starts with k on the token after the field name and leaves it after the last one used. False
    // means a list without its "]" or fewer than group tokens.
    values.clear();
    line = k < tokens.size() ? tokens[k].line : tokens.back().line;
    if (k < tokens.size() && tokens[k].text == "[") {
      for (++k; k < tokens.size() && tokens[k].text != "]"; ++k) values.push_back(tokens[k].text);
      if (k == tokens.size()) return false;
      ++k;
      return true;
    }
    for (size_t g = 0; g < group && k < tokens.size(); ++g, ++k) values.push_back(tokens[k].text);
    return values.size() == group;
  };

  std::vector<std::string_view> values;
  size_t line = 0;
  while (k < tokens.size()) {
    const vrml_token& t = tokens[k++];
    const std::string_view top = nodes.empty() ? std::string_view() : nodes.back();
    if (t.text == "{") {
      // k is already past the brace, so tokens[k - 2] is the word before it. In "DEF a Coordinate
      // {" that is Coordinate, k - 3 is the name a and k - 4 is DEF.
      const bool has_type = k >= 2 && tokens[k - 2].text != "]" && tokens[k - 2].text != "}";
      nodes.push_back(has_type ? tokens[k - 2].text : std::string_view());
      node_defs.push_back(k >= 4 && tokens[k - 4].text == "DEF" ? tokens[k - 3].text : std::string_view());
      if (nodes.back() == "IndexedFaceSet") faces.clear();
    } else if (t.text == "}") {
      if (nodes.empty()) return refuse(t.line, "a \"}\" closes no node");
      if (nodes.back() == "IndexedFaceSet") {
        // Indices are tested before the range's start is added. With start 10, the polygon 0 1 2 3
        // gives the triangles (10, 11, 12) and (10, 12, 13).
        for (const std::vector<int32_t>& f : faces) {
          for (int32_t i : f)
            if (i < 0 || static_cast<size_t>(i) >= current.count)
              return refuse(t.line, wxString::Format("the face index %d lies outside the %zu points", i, current.count));
          // A polygon becomes the fan of triangles round its first corner.
          for (size_t c = 1; c + 1 < f.size(); ++c)
            triangles.push_back({static_cast<int32_t>(f[0] + current.start),
                                 static_cast<int32_t>(f[c] + current.start),
                                 static_cast<int32_t>(f[c + 1] + current.start)});
        }
        faces.clear();
      }
      nodes.pop_back();
      node_defs.pop_back();
    } else if (t.text == "USE" && k < tokens.size()) {
      // Only the names of Coordinate nodes are in defined, so USE of another node changes nothing.
      // The name is consumed in either case.
      const auto it = defined.find(tokens[k].text);
      if (it != defined.end()) current = it->second;
      ++k;
    } else if ((t.text == "point" && (top == "Coordinate" || top == "Coordinate3")) ||
               (t.text == "vector" && top == "Normal")) {
      if (!field_values(3, values, line)) return refuse(line, wxString::Format("the list of \"%s\" does not end", wxString::FromUTF8(t.text.data(), t.text.size())));
      if (values.size() % 3 != 0)
        return refuse(line, wxString::Format("the list of \"%s\" does not hold whole triples", wxString::FromUTF8(t.text.data(), t.text.size())));
      std::vector<vec3_t>& list = t.text == "point" ? points : normals;
      // Remembers where this node's points begin, since earlier nodes may already have filled part
      // of the list.
      const size_t start = list.size();
      for (size_t i = 0; i < values.size(); i += 3) {
        double v[3];
        for (size_t j = 0; j < 3; ++j)
          if (!wrl_parse_double(values[i + j], v[j]))
            return refuse(line, wxString::Format("\"%s\" is not a number",
                                                 wxString::FromUTF8(values[i + j].data(), values[i + j].size())));
        list.push_back({v[0], v[1], v[2]});
      }
      if (t.text == "point") {
        current = {start, points.size() - start};
        // Naming a point list a second time replaces the first, so a later USE gets the latest
        // one.
        if (!node_defs.back().empty()) defined[node_defs.back()] = current;
      }
    } else if (t.text == "coordIndex" && top == "IndexedFaceSet") {
      if (!field_values(1, values, line)) return refuse(line, "the list of \"coordIndex\" does not end");
      std::vector<int32_t> face;
      // Closes the face being collected. An empty one is no error, so a repeated -1 adds nothing,
      // while one or two corners are refused.
      auto end_face = [&]() {
        if (face.empty()) return true;
        if (face.size() < 3) return false;
        faces.push_back(face);
        face.clear();
        return true;
      };
      for (std::string_view v : values) {
        long index = 0;
        if (!parse_long(v, index) || index < -1 || index > INT32_MAX)
          return refuse(line, wxString::Format("\"%s\" is not a face index", wxString::FromUTF8(v.data(), v.size())));
        // -1 separates faces: 0 1 2 -1 2 3 0 gives two triangles, the second closed by the call
        // after the loop because its own -1 may be left out.
        if (index == -1) {
          if (!end_face()) return refuse(line, "a face has fewer than three corners");
        } else {
          face.push_back(static_cast<int32_t>(index));
        }
      }
      if (!end_face()) return refuse(line, "a face has fewer than three corners");
    }
  }
  // An open node means at least one "{" was read, so tokens.back() exists.
  if (!nodes.empty()) return refuse(tokens.back().line, "the file ends inside a node");
  point_count = static_cast<int32_t>(std::min<size_t>(points.size(), INT32_MAX));
  normal_count = static_cast<int32_t>(std::min<size_t>(normals.size(), INT32_MAX));
  triangle_count = static_cast<int32_t>(std::min<size_t>(triangles.size(), INT32_MAX));
  return checked_or_cleared(path);
}

// ---- transform files --------------------------------------------------------

bool wrl_object::apply_matrix_file(const wxString& path) {
  std::vector<std::string> lines;
  if (!read_lines(transform_file(path, "mtx"), lines)) return true;
  double m[4][4];
  int rows = 0;
  for (const std::string& l : lines) {
    if (rows == 4) break;
    const std::vector<std::string_view> t = wrl_tokens_of(l);
    // Blank lines, comments and lines without exactly four numbers are passed over, so the rows
    // need not be adjacent.
    if (t.empty() || t[0][0] == '#' || t.size() != 4) continue;
    double row[4];
    bool ok = true;
    for (int i = 0; i < 4 && ok; ++i) ok = wrl_parse_double(t[i], row[i]);
    if (!ok) continue;
    for (int i = 0; i < 4; ++i) m[rows][i] = row[i];
    ++rows;
  }
  if (rows < 4) return true;

  // Straighten the axes (Gram-Schmidt from the first column on) and keep the
  // columns' lengths and the translation.
  vec3_t c[3], u[3];
  double len[3];
  for (int j = 0; j < 3; ++j) {
    c[j] = {m[0][j], m[1][j], m[2][j]};
    len[j] = vec3_length(c[j]);
  }
  // The first column is the base for straightening the others, so it needs a direction. A later
  // column that vanishes becomes a zero axis instead.
  if (len[0] == 0.0) {
    wxLogWarning("The matrix file \"%s\" cannot be used: its first column has length 0",
                 printable_text(transform_file(path, "mtx")));
    return false;
  }
  u[0] = vec3_scalar_mul(1.0 / len[0], c[0]);
  for (int j = 1; j < 3; ++j) {
    vec3_t r = c[j];
    // Takes away the parts of column j along the axes already found. For columns (2, 0, 0) and (1,
    // 3, 0) the second axis becomes (0, 1, 0), while its kept length is that of the whole column,
    // the root of 10.
    for (int i = 0; i < j; ++i) r = r - vec3_scalar_mul(vec3_dot(c[j], u[i]), u[i]);
    u[j] = wrl_unit_or_zero(r);
  }
  double point_matrix[3][4], normal_matrix[3][4];
  for (int row = 0; row < 3; ++row) {
    // ur[j][row] reads x, y or z of axis j by position, which needs the three members to lie one
    // after another as doubles.
    const double* ur[3] = {&u[0].x, &u[1].x, &u[2].x};
    for (int j = 0; j < 3; ++j) {
      point_matrix[row][j] = ur[j][row] * len[j];
      // Normals take the inverse scale so that they stay perpendicular to a stretched surface: an
      // axis of length 2 scales points by 2 and normals by 1/2. The lengths are evened out when
      // they are applied.
      normal_matrix[row][j] = len[j] != 0.0 ? ur[j][row] / len[j] : 0.0;
    }
    point_matrix[row][3] = m[row][3];
    normal_matrix[row][3] = 0.0;
  }
  for (vec3_t& p : points) p = apply(point_matrix, p, true);
  // Normals are turned only when there is one for each point; otherwise they stay as read.
  if (normals.size() == points.size())
    for (vec3_t& n : normals) n = wrl_unit_or_zero(apply(normal_matrix, n, false));
  return true;
}

void wrl_object::apply_euler_file(const wxString& path) {
  std::vector<std::string> lines;
  if (!read_lines(transform_file(path, "euler"), lines)) return;
  std::vector<double> parameters, centre;
  for (const std::string& l : lines) {
    // Parentheses count as separators, so "(0.1 0.2 0.3)" splits into three plain numbers.
    const std::vector<std::string_view> t = wrl_tokens_of(l, " \t\r\n()");
    if (t.empty()) continue;
    std::vector<double>* target = t[0] == "TransformParameters"     ? &parameters
                                  : t[0] == "CenterOfRotationPoint" ? &centre
                                                                    : nullptr;
    if (!target) continue;
    const size_t limit = target == &parameters ? 6 : 3;
    target->clear();
    double v;
    // Reading stops at the limit or at the first token that is not a number. A later line with the
    // same keyword replaces the earlier values.
    for (size_t i = 1; i < t.size() && target->size() < limit && wrl_parse_double(t[i], v); ++i) target->push_back(v);
  }
  // Both lines are needed in full; otherwise the mesh stays unrotated and no warning is given.
  if (parameters.size() != 6 || centre.size() != 3) return;
  // The first three parameters are angles in radians, as std::cos takes them, and the other three
  // are the translation.
  const double a = parameters[0], b = parameters[1], g = parameters[2];
  const vec3_t t{parameters[3], parameters[4], parameters[5]}, c{centre[0], centre[1], centre[2]};
  // R = Rz(g) Rx(a) Ry(b): a point turns about y first, then x, then z.
  const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
  const double cg = std::cos(g), sg = std::sin(g);
  const double rz[3][3] = {{cg, -sg, 0}, {sg, cg, 0}, {0, 0, 1}};
  const double rx[3][3] = {{1, 0, 0}, {0, ca, -sa}, {0, sa, ca}};
  const double ry[3][3] = {{cb, 0, sb}, {0, 1, 0}, {-sb, 0, cb}};
  // The fourth column of r stays zero and exists only because apply takes a 3 x 4 matrix. The
  // zeros are also needed as the start of the sums below.
  double zx[3][3], r[3][4] = {};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      zx[i][j] = 0.0;
      for (int k = 0; k < 3; ++k) zx[i][j] += rz[i][k] * rx[k][j];
    }
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) r[i][j] += zx[i][k] * ry[k][j];
  // Turns about c, then shifts by t. With c = (1, 0, 0), t = 0 and a quarter turn about z, (2, 0,
  // 0) goes through (1, 0, 0) and (0, 1, 0) to (1, 1, 0).
  for (vec3_t& p : points) p = apply(r, p - c, false) + c + t;
  if (normals.size() == points.size())
    for (vec3_t& n : normals) n = wrl_unit_or_zero(apply(r, n, false));
}

int wrl_object::check_file_and_mtx(const wxString& path) {
  if (triangles.empty()) {
    wxLogWarning("No triangles found in file");
    return 0;
  }
  if (points.empty()) {
    wxLogWarning("Triangles but no points found in file");
    return 0;
  }
  // The matrix comes first, so the Euler file's centre and translation apply to points the matrix
  // has already moved. Only an unusable matrix makes the check fail here.
  if (!apply_matrix_file(path)) return 0;
  apply_euler_file(path);
  return 1;
}

// The common end of both parsers: returns 1 for a usable mesh, and otherwise empties the object so
// that the caller is left with no half-checked data.
int wrl_object::checked_or_cleared(const wxString& path) {
  if (check_file_and_mtx(path)) return 1;
  clear();
  return 0;
}

// ---- surfaces ------------------------------------------------------------------

bool wrl_object::make_surface(surface_interp& s) {
  // On failure the object keeps its mesh. On success everything is cleared, including landmarks
  // and curves.
  if (!surface_from_reference(s, points, normals, triangles)) return false;
  clear();
  return true;
}

bool wrl_object::take_region(surface_interp& s, const curve_point& hit) {
  // The region is collected in local lists, so a failed detach leaves this object as it was.
  std::vector<vec3_t> p, n;
  std::vector<std::array<int32_t, 3>> t;
  if (!s.detach_region(hit, p, n, t)) return false;
  clear();
  points.swap(p);
  normals.swap(n);
  triangles.swap(t);
  // clear() has set the counts to zero, so they are taken again from the new lists.
  point_count = static_cast<int32_t>(points.size());
  normal_count = static_cast<int32_t>(normals.size());
  triangle_count = static_cast<int32_t>(triangles.size());
  return true;
}
