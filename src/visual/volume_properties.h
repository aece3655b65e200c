// Volume-property files and the rows they hold: the ten colour-mapping rows
// of volume rendering (RES_VOLUME) with a display window, kept as ".ini"
// files of resource lines in the folder "volumes" of the program's folder
// (the defaults) and of the configuration folder (the user's own). Also the
// flipping and sorting of the rows and the Volume page's crop-bound and
// event rules. None of it needs a window; messages go through the log.
#pragma once

#include <cstdint>
#include <vector>

#include <wx/string.h>

class volume_object;

// The folder "volumes" of a program or configuration folder.
wxString volumes_folder(const wxString& base);

// The entries of the "Colour mapping" list: a blank, then the defaults'
// names sorted by path, then the user's as the folder lists them.
std::vector<wxString> volume_mapping_entries(const wxString& exec_dir, const wxString& config_dir);

// Loads the file of a mapping's name, the program's folder's before the
// user's. The rows are reset to their defaults and set from the file's
// VOLUME lines; the window is applied (RES_DICOM_REDRAW requested) only to
// data from the volume readers with more than 8 bits in Hounsfield units.
// Nothing is flushed. The caller's hold on pending writes and its other
// pending writes are kept whatever happens; a file that cannot be read
// leaves the rows as they were, and a line that fails puts them back and
// requests VOLUME so that page and renderer agree. True when loaded.
bool load_volume_properties(const wxString& name, const wxString& exec_dir, const wxString& config_dir);

// The rows' default mapping: the fifth entry (the fourth name) when the
// list holds one, else the built-in ramp after a warning. True when the
// entry's file was loaded.
bool set_default_volume_mapping(const std::vector<wxString>& entries, const wxString& exec_dir,
                                const wxString& config_dir);

// Saves the rows and the window under the file chosen in the save dialog.
// Only "<name>.ini" in the configuration folder's "volumes" is written: the
// list loads nothing else. name receives the saved mapping's name and
// is_new whether the file did not exist before. False after a message.
bool save_volume_mapping(const wxString& chosen, const wxString& exec_dir, const wxString& config_dir,
                         wxString& name, bool& is_new);

// Whether two sets of ten rows map every value alike.
bool same_volume_rows(const volume_object* a, const volume_object* b);

// Flips (opacity or data of every enabled row mirrored in 0..255) or sorts
// the ten rows ascending by opacity or data, disabled rows keyed 256.
void reorder_volume_objects(volume_object* rows, bool flip, bool by_opacity);

// The least gap, in percent, between the low and high crop bounds of an
// axis for frames of w x h pixels.
double volume_crop_gap(int32_t w, int32_t h);

// A crop slider's new bound and, when the other bound must give way, that
// bound's new value.
struct volume_crop_move {
  double bound = 0.0;
  bool push_other = false;
  double other = 0.0;
};
// Low slider at position 0..999 with the axis's high bound now at high.
volume_crop_move volume_crop_low(int position, double high, double gap);
// High slider at position 1..1000 with the axis's low bound now at low.
volume_crop_move volume_crop_high(int position, double low, double gap);

// The one event the Volume page raises after a change: the cheapest that
// covers what changed.
enum class volume_event { none, redisplay, update_map, update_volume };
volume_event choose_volume_event(bool rebuild, bool map, bool redisplay, bool rendering_possible);
