// A surface file taken into an object: the reference object's mesh becomes
// the object's surface, its landmark curves and landmarks the object's, and
// the surface's sections with the data frames the object's contours, so that
// the object is edited and re-interpolated like a drawn one.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include <wx/string.h>

class contour_object;
class surface_interp;
class wrl_object;

// Adds to target the sections of s with frames 0, step, 2 x step, ... below
// RES_BUF_FRAMES: each contour of at least two points that lies wholly
// within one image size around the image (-width to 2 x width, -height to
// 2 x height pixels). progress(frame) is told of each frame first and ends
// the loop by returning false. The number of contours added.
int32_t add_surface_sections(const surface_interp& s, contour_object& target, int32_t step,
                             const std::function<bool(int32_t frame)>& progress);

struct surface_import_result {
  bool stored = false;     // false: no surface could be built, nothing changed
  int32_t contours = 0;    // contours cut into the object
};

// Builds the surface of the parsed reference object first; only when that
// succeeds (a surface with triangles and a volume not negative) does object lose its landmark curves, surface landmarks and
// contours for the reference object's curves, landmarks and sections (see
// add_surface_sections), and its old surface for the new one. Raises OBJECT,
// LANDMARK, CURVE and CONT and commits; the old surface is freed after the
// commit. The reference object is left empty.
surface_import_result import_reference_surface(wrl_object& reference, int32_t object, int32_t step,
                                               const std::function<bool(int32_t frame)>& progress);

// What a surface file holds, told by its first bytes rather than its name or
// the filter chosen: a PLY file starts with the line "ply", a VRML file with
// "#VRML".
enum class surface_file_kind { ply, vrml, neither };
surface_file_kind surface_file_kind_of(std::string_view head);
// The same for the file at path; neither when it cannot be read.
surface_file_kind surface_file_kind_at(const wxString& path);
// The message that refuses path, which is neither or cannot be read.
wxString surface_file_refusal(const wxString& path);
