// The dispatcher's view tags: the 3D view's orientation, centre and scroll
// point, arrow keys to the views and track controls, one wheel step over a
// view, and numbered view images in the results folder.
#include <wx/filename.h>

#include <cmath>

#include "data/file_save.h"
#include "registry/printable_text.h"
#include "registry/resource_table.h"
#include "script/script.h"
#include "tasks/object_export.h"

namespace {

// Marks a table row that depends on no reslice plane; require_plane lets it through without asking
// the window.
constexpr int kNoPlane = -1;
// One notch of the wheel: script_window::send_wheel works with a delta of 100, so a rotation of
// 100 or -100 is a single step.
constexpr int kWheelStep = 100;

// One row per key tag: where the arrow key goes, which modifiers go with it, and the plane that
// must be active first.
struct key_tag {
  const wchar_t* tag;
  script_key_target target;
  bool shift, control;
  int plane;
};

// Tags that share a target differ only in their modifiers: ROTATE_3D sends the plain key, TWIST_3D
// adds shift and MOVE_3D adds control. The left ortho tags need plane 2 and the right ones plane
// 1.
const key_tag kKeyTags[] = {
    {L"ROTATE_3D", script_key_target::outline, false, false, kNoPlane},
    {L"TWIST_3D", script_key_target::outline, true, false, kNoPlane},
    {L"MOVE_3D", script_key_target::outline, false, true, kNoPlane},
    {L"ROTATE_RESLICE", script_key_target::centre, false, false, 0},
    {L"TWIST_RESLICE", script_key_target::centre, true, false, 0},
    {L"ROTATE_RESLICE_3D", script_key_target::reslice_sphere, false, false, 0},
    {L"TWIST_RESLICE_3D", script_key_target::reslice_sphere, true, false, 0},
    {L"MOVE_RESLICE", script_key_target::reslice_grid, false, false, 0},
    {L"MOVE_ORTHO_LEFT", script_key_target::ortho_left_grid, false, false, 2},
    {L"MOVE_ORTHO_RIGHT", script_key_target::ortho_right_grid, false, false, 1},
    {L"OFFSET_REVIEW", script_key_target::review, false, false, kNoPlane},
    {L"OFFSET_RESLICE", script_key_target::reslice_line, false, false, 0},
    {L"OFFSET_ORTHO_LEFT", script_key_target::ortho_left_line, false, false, 2},
    {L"OFFSET_ORTHO_RIGHT", script_key_target::ortho_right_line, false, false, 1},
};

struct view_tag {
  const wchar_t* tag;
  script_view view;
  int plane;
};

// Reslice and left ortho share the centre view, so only the plane column tells them apart: it
// decides whether the tag is refused, not where the wheel event goes.
const view_tag kZoomTags[] = {
    {L"ZOOM_3D", script_view::outline, kNoPlane},
    {L"ZOOM_REVIEW", script_view::review, kNoPlane},
    {L"ZOOM_RESLICE", script_view::centre, 0},
    {L"ZOOM_ORTHO_LEFT", script_view::centre, 2},
    {L"ZOOM_ORTHO_RIGHT", script_view::corner, 1},
};

const view_tag kSaveTags[] = {
    {L"SAVE_3D", script_view::outline, kNoPlane},
    {L"SAVE_REVIEW", script_view::review, kNoPlane},
    {L"SAVE_RESLICE", script_view::centre, 0},
    {L"SAVE_ORTHO_LEFT", script_view::centre, 2},
    {L"SAVE_ORTHO_RIGHT", script_view::corner, 1},
};

// The first count arguments as finite numbers; false when one is not.
bool read_floats(const std::vector<wxString>& arguments, size_t count, double* out) {
  // Further arguments are ignored. After a failure out may be partly filled, so it is usable only
  // when the result is true.
  if (arguments.size() < count) return false;
  for (size_t k = 0; k < count; ++k)
    if (!arguments[k].ToCDouble(&out[k]) || !std::isfinite(out[k])) return false;
  return true;
}

// Reads a decimal integer and leaves out untouched on failure. The range test comes before the
// cast because long is 64 bits wide on some platforms, where 3000000000 would parse and then not
// fit an int.
bool read_whole(const wxString& text, int& out) {
  long value = 0;
  if (!text.ToLong(&value, 10) || value < INT32_MIN || value > INT32_MAX) return false;
  out = static_cast<int>(value);
  return true;
}

}  // namespace

// Reports the refusal itself, so a caller has only to stop.
bool Script::require_plane(int plane, const wxString& tag) {
  if (plane == kNoPlane || host_.window().plane_active(plane)) return true;
  report(L"ERROR Window not currently active for " + tag);
  return false;
}

// True means the tag belongs here, even when its arguments were refused and an error was reported;
// false means no table or branch knows the tag.
bool Script::call_view_tag(const wxString& tag, const std::vector<wxString>& arguments) {
  script_window& window = host_.window();
  const wxString first = arguments.empty() ? wxString() : arguments.front();

  if (tag == L"ORIENT_3D" || tag == L"LOCATE_3D" || tag == L"SCROLL_3D") {
    const size_t count = tag == L"ORIENT_3D" ? 6 : tag == L"LOCATE_3D" ? 3 : 2;
    double v[6] = {};
    if (!read_floats(arguments, count, v)) {
      report(wxString::Format(L"ERROR %s should be followed by %i floats, separated by spaces.", tag, int(count)));
      return true;
    }
    if (count == 6) {
      // The script gives the right vector first, while orient_3d takes the front first: ORIENT_3D
      // 1 0 0 0 1 0 calls it with front (0, 1, 0) and right (1, 0, 0).
      double right[3] = {v[0], v[1], v[2]}, front[3] = {v[3], v[4], v[5]};
      if (!window.orient_3d(front, right)) {
        report(L"ERROR ORIENT_3D needs a right and a front vector that are not zero and not parallel.");
        return true;
      }
    } else if (count == 3) {
      window.locate_3d(v);
    } else {
      window.scroll_3d(v[0], v[1]);
    }
    report(L"MESSAGE run " + tag);
    return true;
  }

  // Looked up once for both the key and zoom tables. A miss matters only after a tag has matched,
  // since save tags carry an image name in the same place.
  const auto key = key_names.find(first);
  for (const key_tag& t : kKeyTags) {
    if (tag != t.tag) continue;
    if (key == key_names.end()) {
      report(L"ERROR " + tag + L" key type '" + first + L"' not recognised.");
      return true;
    }
    if (!require_plane(t.plane, tag)) return true;
    window.send_key(t.target, key->second, t.shift, t.control);
    report(L"MESSAGE run " + tag);
    return true;
  }

  for (const view_tag& t : kZoomTags) {
    if (tag != t.tag) continue;
    if (key == key_names.end()) {
      report(L"ERROR " + tag + L" key type '" + first + L"' not recognised.");
      return true;
    }
    if (!require_plane(t.plane, tag)) return true;
    const wxString name = key->first;
    // Up and right turn the wheel forward, the other key names backward.
    const int rotation = name == L"up" || name == L"right" ? kWheelStep : -kWheelStep;
    int x = 0, y = 0;
    // A position counts only as exactly two whole numbers after the key. Anything else falls back
    // to the middle of the view without an error, replacing an x already read: a 640 by 481 view
    // gives (320, 240).
    if (arguments.size() != 3 || !read_whole(arguments[1], x) || !read_whole(arguments[2], y)) {
      int width = 0, height = 0;
      window.view_size(t.view, width, height);
      x = width / 2;
      y = height / 2;
    }
    window.send_wheel(t.view, rotation, x, y);
    report(L"MESSAGE run " + tag);
    return true;
  }

  for (const view_tag& t : kSaveTags) {
    if (tag != t.tag) continue;
    if (!require_plane(t.plane, tag)) return true;
    // Numbering goes by the name given, not by view, so SAVE_3D and SAVE_REVIEW with the same name
    // share one sequence. The number is used up even if the save then fails, but not when the
    // plane is inactive. Three digits are a minimum: 7 becomes 007, 1000 stays 1000.
    const int32_t number = image_counters[first]++;
    // The save name may not lead the image out of the results folder.
    const wxString file = safe_file_name_part(first, 0) + wxString::Format(L"%03i", number) + L".png";
    const wxString path = script_results_path(file, resource_table->RES_SCRIPT_RESULTS_DIR->read());
    wxString why;
    if (!window.save_view(t.view, path, why)) report(L"ERROR Failed to save image " + printable_text(path) + L": " + why);
    report(L"MESSAGE run " + tag);
    return true;
  }
  return false;
}
