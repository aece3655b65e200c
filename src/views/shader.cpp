/*
 * Builds GLSL programs from text files, one per numbered slot, and sets them up for drawing.
 * Constant tables indexed by slot give the file names, uniforms, texture units and vertex layout,
 * so a changed slot has to agree in all of them. Source lines get the slot's definitions inserted,
 * then are compiled and linked by install_program, which require, install_programs and
 * select_variant share. The slot's bit in installed_mask decides whether use_program,
 * select_variant and delete_program act at all. Installing, drawing and deleting need the context
 * current, while the constructor only fills in names.
 */
#include <GL/glew.h>

#include "views/shader.h"

#include <algorithm>
#include <cstdint>

#include <wx/log.h>
#include <wx/textfile.h>

#include "registry/printable_text.h"
#include "registry/resource_table.h"

namespace {

// One base name serves both stages, as compile_shader switches the extension between "vert" and
// "frag"; the definitions are what let slots with the same files differ, as slots 2 and 3 do with
// "phong".
struct slot_files {
  const char* base;
  std::vector<std::string> definitions;
};

// Base name and definitions of each slot; slots 8 and 10 share files and
// differ only in their vertex layout.
const slot_files kSlotFiles[shader::kSlots] = {
    {"gouraud", {}},
    {"gouraud", {"VARYING_COL"}},
    {"phong", {}},
    {"phong", {"VARYING_COL"}},
    {"clear", {}},
    {"clear", {"VARYING_COL"}},
    {"cooktorrance", {}},
    {"cooktorrance", {"VARYING_COL"}},
    {"no_light", {}},
    {"no_light", {"VARYING_COL"}},
    {"no_light", {}},
    {"no_light_texture", {}},
    {"from_texture", {}},
    {"radiant_shadowing", {}},
    {"ambient_occlusion", {}},
    {"volume_render", {}},
    {"volume_render", {"RADIANT_SHADOWS"}},
    {"volume_render", {"RADIANT_SHADOWS", "OPAQUE_SHADOWS"}},
    {"render_font", {}},
    {"background", {}},
    {"depth_of_field", {}},
};

// How a uniform's float entry is loaded. kBoolUnsigned is a bool uniform
// loaded through the unsigned-integer call.
enum class ukind { mat4, vec2, vec3, vec4, float1, int1, bool1, bool_unsigned };

// The name must match the GLSL uniform, and the position in its list matters too: entry k takes
// values[k] in use_program, so reordering entries means reordering the lists that callers pass.
struct uniform_entry {
  const char* name;
  ukind kind;
};

// `needed` entries must be present for any of them to be loaded; `optional`
// is loaded only when the list holds one more entry than that.
struct slot_uniforms {
  // Must not be smaller than entries.size(), because use_program checks the caller's list against
  // this number only and then reads one value for each entry.
  int needed;
  std::vector<uniform_entry> entries;
  uniform_entry optional;
};

// The null name marks a slot without an optional uniform; use_program tests for it before looking
// at any extra value.
const uniform_entry kNone = {nullptr, ukind::float1};
// Read from the value right after the needed ones: values[8] for slots 2, 4 and 6, values[7] for
// slots 3, 5 and 7, which take no surface_diffuse.
const uniform_entry kMaterial = {"surface_material", ukind::vec3};

// The diffuse colour goes last so that the first seven positions are the same for both kinds of
// surface. That gives 8 entries with a plain colour and 7 when colours come per vertex, matching
// the needed counts in uniform_table.
std::vector<uniform_entry> surface_entries(bool plain_colour) {
  std::vector<uniform_entry> e = {
      {"modelview_matrix", ukind::mat4},    {"modelviewproj_matrix", ukind::mat4},
      {"lighting", ukind::vec4},            {"light1_direction", ukind::vec3},
      {"depth_peeling", ukind::bool1},      {"radiant_shadows", ukind::bool1},
      {"ambient_occlusion", ukind::bool1},
  };
  if (plain_colour) e.push_back({"surface_diffuse", ukind::vec4});
  return e;
}

// Slots 15 to 17 share this list of 21 entries, so callers pass the same order whichever shadow
// definitions the program was built with.
std::vector<uniform_entry> volume_entries() {
  return {
      {"interpolation", ukind::int1},       {"slice_skip", ukind::float1},
      {"slice_steps", ukind::float1},       {"proj_matrix", ukind::mat4},
      {"lighting", ukind::vec4},            {"light1_direction", ukind::vec3},
      {"light2_direction", ukind::vec3},    {"gradient_x", ukind::vec3},
      {"gradient_y", ukind::vec3},          {"gradient_z", ukind::vec3},
      {"gradient_threshold", ukind::float1}, {"gradient_clarity", ukind::float1},
      {"wetness", ukind::float1},           {"no_shade_opaque", ukind::bool1},
      {"pz", ukind::vec3},                  {"occlusion", ukind::int1},
      {"front_planes", ukind::vec3},        {"back_planes", ukind::vec3},
      {"reslice_plane", ukind::vec4},       {"landmark", ukind::vec3},
      {"landmark_radius", ukind::vec3},
  };
}

// Built once, on the first call, and shared by all shader objects afterwards. It is sized to
// kSlots and filled by slot number, with each needed count equal to the length of the entry list
// beside it.
const std::vector<slot_uniforms>& uniform_table() {
  static const std::vector<slot_uniforms> table = [] {
    std::vector<slot_uniforms> t(shader::kSlots);
    t[0] = {8, surface_entries(true), kNone};
    t[1] = {7, surface_entries(false), kNone};
    for (int s : {2, 4, 6}) t[s] = {8, surface_entries(true), kMaterial};
    for (int s : {3, 5, 7}) t[s] = {7, surface_entries(false), kMaterial};
    const std::vector<uniform_entry> unlit = {{"modelviewproj_matrix", ukind::mat4},
                                              {"surface_colour", ukind::vec4}};
    t[8] = {2, unlit, kNone};
    t[9] = {1, {{"modelviewproj_matrix", ukind::mat4}}, kNone};
    t[10] = {2, unlit, kNone};
    t[11] = {3,
             {{"modelviewproj_matrix", ukind::mat4},
              {"depth_peeling", ukind::bool1},
              {"surface_colour", ukind::vec4}},
             kNone};
    t[12] = {3,
             {{"viewsize", ukind::vec2}, {"update_rgba", ukind::int1}, {"update_depth", ukind::bool1}},
             kNone};
    t[13] = {5,
             {{"stage", ukind::int1},
              {"proj33", ukind::float1},
              {"proj34", ukind::float1},
              {"mvp_inv_mvp", ukind::mat4},
              {"depth_tolerance", ukind::vec2}},
             kNone};
    t[14] = {7,
             {{"stage", ukind::int1},
              {"proj33", ukind::float1},
              {"proj34", ukind::float1},
              {"depth_range", ukind::float1},
              {"current_depth", ukind::float1},
              {"filter_offset", ukind::float1},
              {"offset_scale", ukind::float1}},
             kNone};
    for (int s : {15, 16, 17}) t[s] = {21, volume_entries(), kNone};
    t[18] = {2, {{"depth_peeling", ukind::bool1}, {"surface_colour", ukind::vec4}}, kNone};
    t[19] = {6,
             {{"projection_matrix", ukind::mat4},
              {"lighting", ukind::vec4},
              {"light1_direction", ukind::vec3},
              {"radius", ukind::float1},
              {"radiant_shadows", ukind::bool_unsigned},
              {"surface_diffuse", ukind::vec4}},
             kNone};
    t[20] = {4,
             {{"filter_width", ukind::int1},
              {"filter_inc", ukind::int1},
              {"zscale", ukind::float1},
              {"zbias", ukind::float1}},
             kNone};
    return t;
  }();
  return table;
}

struct sampler_entry {
  const char* name;
  int unit;
};

// Texture units are fixed per slot, so a caller has to bind its textures to these units before
// drawing: slots 0 to 7, for instance, look up texshadow in unit 3. Slots 8, 9 and 10 get an empty
// list.
std::vector<sampler_entry> samplers(int slot) {
  switch (slot) {
    case 0: case 1: case 2: case 3: case 4: case 5: case 6: case 7:
      return {{"texdepth0", 1}, {"texdepth1", 2}, {"texshadow", 3}, {"texambient", 4}};
    case 11: case 18:
      return {{"texsurface", 0}, {"texdepth0", 1}, {"texdepth1", 2}};
    case 12: case 20:
      return {{"texrgba", 1}, {"texdepth", 2}};
    case 13:
      return {{"texdepth1", 1}, {"texdepth2", 2}, {"texdepth3", 3}, {"texrgba", 4}};
    case 14:
      return {{"texred1", 1}, {"texred2", 2}};
    case 15: case 16: case 17: {
      std::vector<sampler_entry> s = {
          {"texdata", 0}, {"texdepth", 1}, {"texmap1", 2}, {"texmap2", 3}, {"texmat", 4}, {"texgradient", 3}};
      // The slots build on each other: 16 adds one light texture to the set of slot 15, and 17
      // passes both tests and so gets units 5 and 6.
      if (slot >= 16) s.push_back({"texlight", 5});
      if (slot == 17) s.push_back({"texlight3", 6});
      return s;
    }
    case 19:
      return {{"texshadow", 3}};
    default:
      return {};
  }
}

// Components of attribute 0 and 1 (0: not enabled) and whether attribute 2
// holds four floats, four normalised bytes or nothing.
enum class colour_attr { none, floats, bytes };
struct attribute_layout {
  int position;
  int second;
  colour_attr colour;
};

// Describes arrays stored one after another in a single buffer, not interleaved. Each layout with
// a second attribute or colours has three-float positions; use_program relies on this when it
// computes where the later arrays start.
attribute_layout attributes(int slot) {
  switch (slot) {
    case 0: case 2: case 4: case 6: case 15: case 16: case 17:
      return {3, 3, colour_attr::none};
    case 1: case 3: case 5: case 7:
      return {3, 3, colour_attr::bytes};
    case 8: case 19:
      return {3, 0, colour_attr::none};
    case 9:
      return {3, 0, colour_attr::floats};
    case 11: case 18:
      return {3, 2, colour_attr::none};
    default:  // 10, 12, 13, 14, 20
      return {2, 0, colour_attr::none};
  }
}

// With an array buffer bound, OpenGL takes the pointer argument of glVertexAttribPointer as a byte
// offset into that buffer, hence the cast from an integer.
const void* byte_offset(std::intptr_t bytes) { return reinterpret_cast<const void*>(bytes); }

void disable_attributes() {
  glDisableVertexAttribArray(0);
  glDisableVertexAttribArray(1);
  glDisableVertexAttribArray(2);
}

// Skips a null value, which leaves the uniform as it was in the program, and a name the linked
// program does not have. The compiler may drop a uniform that the source never uses, so a missing
// location is not an error.
void load_uniform(unsigned int program, const uniform_entry& u, const float* v) {
  if (v == nullptr) return;
  GLint loc = glGetUniformLocation(program, u.name);
  if (loc < 0) return;
  switch (u.kind) {
    case ukind::mat4: glUniformMatrix4fv(loc, 1, GL_FALSE, v); break;
    case ukind::vec2: glUniform2fv(loc, 1, v); break;
    case ukind::vec3: glUniform3fv(loc, 1, v); break;
    case ukind::vec4: glUniform4fv(loc, 1, v); break;
    case ukind::float1: glUniform1f(loc, v[0]); break;
    // Adding a half before truncating rounds a non-negative value to the nearest integer, so
    // 2.9999 loads as 3 rather than 2.
    case ukind::int1: glUniform1i(loc, static_cast<GLint>(v[0] + 0.5f)); break;
    case ukind::bool1: glUniform1i(loc, v[0] > 0.0f ? 1 : 0); break;
    case ukind::bool_unsigned: glUniform1ui(loc, v[0] > 0.0f ? 1u : 0u); break;
  }
}

// Gives an empty string when the table or its entry is null, so the default constructor can run
// without a resource table.
wxString exec_dir_from_table() {
  return resource_table != nullptr && resource_table->RES_EXEC_DIR != nullptr
             ? resource_table->RES_EXEC_DIR->read()
             : wxString();
}

}  // namespace

// The definitions go after the version line because GLSL allows only comments and white space
// before #version. With the definition VARYING_COL, the lines "#version 130" and "void main() {}"
// become "#version 130\n#define VARYING_COL\nvoid main() {}\n".
std::string prepare_shader_source(const std::vector<wxString>& lines,
                                  const std::vector<wxString>& definitions) {
  wxString source;
  for (const wxString& line : lines) {
    source << line << '\n';
    if (line.StartsWith(L"#version"))
      for (const wxString& name : definitions) source << wxString::Format(L"#define %s\n", name);
  }
  return std::string(source.utf8_str());
}

// On failure `lines` keeps its old contents, since it is cleared only once the file is open.
bool read_shader_lines(const wxString& path, std::vector<wxString>& lines) {
  wxTextFile text;
  {
    // Silences the library's own message when opening fails. The block ends its scope before the
    // lines are read, so logging is back on by then.
    wxLogNull quiet;
    if (!wxFileName::FileExists(path) || !text.Open(path)) return false;
  }
  lines.clear();
  for (size_t i = 0; i < text.GetLineCount(); ++i) lines.push_back(text.GetLine(i));
  return true;
}

shader::shader() : shader(exec_dir_from_table()) {}

// Sets up paths such as <exec_dir>/shaders/phong.vert and each slot's own definitions. In
// user_slot the second four entries are the per-vertex colour twins of the first four: user shader
// 2, Cook Torrance, is slot 6, and entry 2 + 4 gives slot 7.
shader::shader(const wxString& exec_dir)
    : user_slot{0, 2, 6, 4, 1, 3, 7, 5},
      user_shader_name{L"Diffuse Gouraud", L"Standard Phong", L"Cook Torrance", L"Clear Phong"} {
  for (int slot = 0; slot < kSlots; ++slot) {
    file[slot] = wxFileName(exec_dir, wxString::FromUTF8(kSlotFiles[slot].base), L"vert");
    file[slot].AppendDir(L"shaders");
    for (const std::string& d : kSlotFiles[slot].definitions)
      definitions[slot].push_back(wxString::FromUTF8(d));
  }
}

// Needs the context current if any slot is installed; with none installed and none current no
// OpenGL call is made.
shader::~shader() { delete_programs(); }

const char* shader::base_name(int slot) {
  return slot >= 0 && slot < kSlots ? kSlotFiles[slot].base : "";
}

std::vector<std::string> shader::slot_definitions(int slot) {
  return slot >= 0 && slot < kSlots ? kSlotFiles[slot].definitions : std::vector<std::string>{};
}

// The shader object must already have been created by install_program. A file that cannot be read
// gives false without a message, while a compile error is logged with the definitions in force,
// provided the driver reports a log.
bool shader::compile_shader(int slot, bool vertex) {
  if (slot < 0 || slot >= kSlots) return false;
  // Changes the stored name itself, so file[slot] keeps the extension of the stage compiled last.
  file[slot].SetExt(vertex ? L"vert" : L"frag");
  const wxString path = file[slot].GetFullPath();
  std::vector<wxString> lines;
  if (!read_shader_lines(path, lines)) return false;

  const std::string source = prepare_shader_source(lines, definitions[slot]);
  const GLuint object = vertex ? vertex_shader[slot] : fragment_shader[slot];
  const GLchar* text = source.c_str();
  glShaderSource(object, 1, &text, nullptr);
  glCompileShader(object);
  GLint status = GL_FALSE;
  glGetShaderiv(object, GL_COMPILE_STATUS, &status);
  if (status == GL_TRUE) return true;

  GLint length = 0;
  glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
  if (length > 0) {
    // One zeroed element more than the reported length keeps the text terminated whatever the
    // driver writes.
    std::vector<GLchar> log(static_cast<size_t>(length) + 1, 0);
    glGetShaderInfoLog(object, length, nullptr, log.data());
    wxString message = wxString::Format(L"Error compiling GLSL file '%s'.\n", printable_text(path));
    if (!definitions[slot].empty()) {
      message << L"\nPre-processor definitions:\n";
      for (const wxString& d : definitions[slot]) message << wxString::Format(L" %s\n", d);
    }
    message << wxString::Format(L"\nReported log:\n\n%s", wxString::FromUTF8(log.data()));
    // The message is passed as an argument, not as the format, so a percent sign in the driver's
    // log is printed as it stands.
    wxLogWarning(L"%s", message);
  }
  return false;
}

// Creates, compiles and links both stages, and stores the program only after a successful link. It
// does not touch installed_mask: install_programs and require set the bit themselves, and
// select_variant works on a slot that already has it. The shader names in the slot are overwritten
// even when the build fails, which is why select_variant saves them first.
bool shader::install_program(int slot) {
  if (slot < 0 || slot >= kSlots) return false;
  vertex_shader[slot] = glCreateShader(GL_VERTEX_SHADER);
  if (!compile_shader(slot, true)) {
    glDeleteShader(vertex_shader[slot]);
    vertex_shader[slot] = 0;
    return false;
  }
  fragment_shader[slot] = glCreateShader(GL_FRAGMENT_SHADER);
  if (!compile_shader(slot, false)) {
    glDeleteShader(vertex_shader[slot]);
    glDeleteShader(fragment_shader[slot]);
    vertex_shader[slot] = fragment_shader[slot] = 0;
    return false;
  }

  const GLuint p = glCreateProgram();
  glAttachShader(p, vertex_shader[slot]);
  glAttachShader(p, fragment_shader[slot]);
  // Locations take effect only at the next link, so these calls have to come before glLinkProgram.
  // Numbers 0 to 2 are the ones use_program enables and points into the buffer.
  glBindAttribLocation(p, 0, "position");
  glBindAttribLocation(p, 1, "normal");
  glBindAttribLocation(p, 2, "colour");
  glBindFragDataLocation(p, 0, "fragment_colour");
  glBindFragDataLocation(p, 1, "fragment_data1");
  glBindFragDataLocation(p, 2, "fragment_data2");
  glBindFragDataLocation(p, 3, "fragment_data3");
  glLinkProgram(p);
  GLint status = GL_FALSE;
  glGetProgramiv(p, GL_LINK_STATUS, &status);
  if (status == GL_TRUE) {
    program[slot] = p;
    return true;
  }

  GLint length = 0;
  glGetProgramiv(p, GL_INFO_LOG_LENGTH, &length);
  if (length > 0) {
    std::vector<GLchar> log(static_cast<size_t>(length) + 1, 0);
    glGetProgramInfoLog(p, length, nullptr, log.data());
    wxLogWarning(L"Error linking GLSL files for \"%s\":\n\n%s", wxString::FromUTF8(base_name(slot)),
                 wxString::FromUTF8(log.data()));
  }
  // A shader still attached is only marked for deletion here; it goes away when the program below
  // is deleted.
  glDeleteShader(vertex_shader[slot]);
  glDeleteShader(fragment_shader[slot]);
  glDeleteProgram(p);
  vertex_shader[slot] = fragment_shader[slot] = 0;
  return false;
}

// Starts from nothing, so slots installed earlier but absent from the mask are gone afterwards. A
// failure part way empties the mask, and the final comparison then yields false.
bool shader::install_programs(uint32_t mask) {
  delete_programs();
  for (int slot = 0; slot < kSlots; ++slot) {
    if ((mask & (1u << slot)) == 0) continue;
    if (!install_program(slot)) {
      delete_programs();
      break;
    }
    installed_mask |= 1u << slot;
  }
  return installed_mask == mask;
}

// Unlike install_programs, this keeps what is already there and carries on past a failure. If
// slots 10 and 18 are asked for and 10 fails, 18 is still installed, the result is false, and
// later calls skip 10.
bool shader::require(uint32_t mask) {
  mask &= kAllMask;
  const uint32_t missing = mask & ~installed_mask;
  if (missing == 0) return true;
  if (!installable) return false;
  for (int slot = 0; slot < kSlots; ++slot) {
    const uint32_t bit = 1u << slot;
    if ((missing & bit) == 0 || (failed_mask & bit) != 0) continue;
    if (install_program(slot))
      installed_mask |= bit;
    else
      failed_mask |= bit;
  }
  return (installed_mask & mask) == mask;
}

// Makes no OpenGL call and changes nothing, so true is a forecast: a slot that was never tried
// counts as available as long as `installable` is set.
bool shader::available(uint32_t mask) const {
  mask &= kAllMask;
  const uint32_t missing = mask & ~installed_mask;
  return missing == 0 || (installable && (missing & failed_mask) == 0);
}

bool shader::sources_present() const {
  for (int slot = 0; slot < kSlots; ++slot) {
    // Works on a copy, so that changing the extension leaves the stored name alone.
    wxFileName name(file[slot]);
    for (const wchar_t* ext : {L"vert", L"frag"}) {
      name.SetExt(ext);
      if (!wxFileName::IsFileReadable(name.GetFullPath())) return false;
    }
  }
  return true;
}

namespace {

// The attached shaders are asked for before the program goes, because their names could not be
// found from it afterwards. A name that is no program, 0 included, is ignored.
void delete_linked(GLuint program) {
  if (!glIsProgram(program)) return;
  GLuint attached[2] = {0, 0};
  GLsizei count = 0;
  glGetAttachedShaders(program, 2, &count, attached);
  for (GLsizei i = 0; i < count; ++i) glDeleteShader(attached[i]);
  glDeleteProgram(program);
}

}  // namespace

// Keeps built programs in variants_ and swaps the chosen one into program, vertex_shader and
// fragment_shader. Sets are compared in order, so {A, B} and {B, A} are built separately.
bool shader::select_variant(int slot, const std::vector<wxString>& extra) {
  if (slot < 0 || slot >= kSlots || (installed_mask & (1u << slot)) == 0) return false;
  if (extra == extra_[slot]) return true;
  std::vector<program_variant>& built = variants_[slot];
  const auto in_use = std::find_if(built.begin(), built.end(),
                                   [&](const program_variant& v) { return v.program == program[slot]; });
  // The program in use is recorded before anything replaces it. On the first switch this stores
  // the slot's own program under an empty set, which is how asking for no extras later finds it
  // again.
  if (in_use == built.end()) built.push_back({extra_[slot], program[slot], vertex_shader[slot], fragment_shader[slot]});
  const program_variant before = {extra_[slot], program[slot], vertex_shader[slot], fragment_shader[slot]};
  const auto found =
      std::find_if(built.begin(), built.end(), [&](const program_variant& v) { return v.extra == extra; });
  if (found != built.end()) {
    program[slot] = found->program, vertex_shader[slot] = found->vertex, fragment_shader[slot] = found->fragment;
  } else {
    std::vector<wxString> own;
    for (const std::string& d : kSlotFiles[slot].definitions) own.push_back(wxString::FromUTF8(d));
    definitions[slot] = own;
    definitions[slot].insert(definitions[slot].end(), extra.begin(), extra.end());
    // install_program has overwritten the slot's shader names by the time it fails, so the
    // definitions and all three names are put back and the earlier program remains usable.
    if (!install_program(slot)) {
      definitions[slot] = own;
      definitions[slot].insert(definitions[slot].end(), before.extra.begin(), before.extra.end());
      program[slot] = before.program, vertex_shader[slot] = before.vertex, fragment_shader[slot] = before.fragment;
      return false;
    }
    built.push_back({extra, program[slot], vertex_shader[slot], fragment_shader[slot]});
  }
  extra_[slot] = extra;
  // Uniform values belong to a program object, so the new program does not take over those of the
  // old one; the next use_program call loads them.
  if (current == slot) glUseProgram(program[slot]);
  return true;
}

// Stops the program first if it is current, since OpenGL only marks a program in use for deletion.
// Resetting the definitions and extras means a later install builds the slot's own program again.
// The bit in failed_mask is left as it is.
void shader::delete_program(int slot) {
  if (slot < 0 || slot >= kSlots || (installed_mask & (1u << slot)) == 0) return;
  if (current == slot) stop_program();
  // The program in use is in this list too once a switch was tried, so it is passed over here and
  // deleted once below; for a slot that never switched the list is empty.
  for (const program_variant& v : variants_[slot])
    if (v.program != program[slot]) delete_linked(v.program);
  delete_linked(program[slot]);
  variants_[slot].clear();
  extra_[slot].clear();
  definitions[slot].clear();
  for (const std::string& d : kSlotFiles[slot].definitions) definitions[slot].push_back(wxString::FromUTF8(d));
  program[slot] = vertex_shader[slot] = fragment_shader[slot] = 0;
  installed_mask &= ~(1u << slot);
}

void shader::delete_programs() {
  stop_program();
  for (int slot = 0; slot < kSlots; ++slot) delete_program(slot);
}

void shader::stop_program() {
  if (current < 0) return;
  disable_attributes();
  glUseProgram(0);
  current = -1;
}

// The caller binds the array buffer first, as the attribute pointers refer to whichever one is
// bound. Calling again for the current slot skips the switch but still loads uniforms and
// attributes, so a new buffer or new values take effect.
void shader::use_program(int slot, int vertex_count, std::vector<const float*> values) {
  if (slot < 0 || slot >= kSlots || (installed_mask & (1u << slot)) == 0) return;
  if (slot != current) {
    if (current >= 0) {
      // The next slot may use fewer arrays: going from slot 1 to slot 10 would otherwise leave
      // attributes 1 and 2 enabled and pointing at the old data.
      disable_attributes();
      glUseProgram(0);
    }
    glUseProgram(program[slot]);
  }
  current = slot;

  // Volume rendering with a negative count only sets up its attributes.
  const bool attributes_only = vertex_count < 0 && slot >= kVolumeRender && slot <= kVolumeRenderOpaqueShadows;
  // The sign is only a signal, so the array offsets use the absolute count; widening before
  // negating keeps even the smallest int in range where the pointer type is 64 bits.
  const std::intptr_t n = vertex_count < 0 ? -static_cast<std::intptr_t>(vertex_count) : vertex_count;
  const GLuint p = program[slot];

  if (!attributes_only) {
    const slot_uniforms& u = uniform_table()[slot];
    const int size = static_cast<int>(values.size());
    // With too few values no uniform is loaded at all, but the samplers and attributes are still
    // set.
    if (size >= u.needed) {
      for (size_t k = 0; k < u.entries.size(); ++k) load_uniform(p, u.entries[k], values[k]);
      if (u.optional.name != nullptr && size > u.needed)
        load_uniform(p, u.optional, values[static_cast<size_t>(u.needed)]);
    }
    for (const sampler_entry& s : samplers(slot)) {
      GLint loc = glGetUniformLocation(p, s.name);
      if (loc >= 0) glUniform1i(loc, s.unit);
    }
  }

  const attribute_layout a = attributes(slot);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, a.position, GL_FLOAT, GL_FALSE, 0, byte_offset(0));
  if (a.second > 0) {
    glEnableVertexAttribArray(1);
    // Positions take three floats, or 12 bytes, per vertex, so with 100 vertices the second array
    // starts at byte 1200.
    glVertexAttribPointer(1, a.second, GL_FLOAT, GL_FALSE, 0, byte_offset(12 * n));
  }
  if (a.colour == colour_attr::floats) {
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, 0, byte_offset(12 * n));
  } else if (a.colour == colour_attr::bytes) {
    glEnableVertexAttribArray(2);
    // Byte colours follow positions and normals of 12 bytes each, at byte 2400 for 100 vertices;
    // normalising maps 0 to 255 onto 0.0 to 1.0.
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, 0, byte_offset(24 * n));
  }
}
