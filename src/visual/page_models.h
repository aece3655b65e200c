// What the visualisation pages show, kept apart from their controls: each
// page's change procedure updates its model, and the page's controls, built
// at once or when first shown, only show it (views/deferred_controls.h).
// Nothing here needs a window.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include <wx/string.h>

#include "data/objects.h"
#include "visual/reslice_math.h"
#include "visual/thickness_results.h"

class reslice_info;

// Plane k of RESLICE.
reslice_info& reslice_plane(int k);

// The slab limit of the frames now loaded (reslice_slab_limit of the frame
// size and scales).
double current_slab_limit();

// The crop entries of the objects' surfaces now.
std::vector<crop_item> current_crop_items();

// A crop choice's entries and selection: at first "(none)" alone.
class crop_list {
 public:
  // Refills from the objects' surfaces now. After a surface was replaced
  // "(none)" is selected; otherwise the object selected before stays
  // selected wherever it now stands. Returns the object now selected.
  int32_t refill(bool surface_replaced);
  // The user chose entry position; returns its object.
  int32_t select(int position);
  const std::vector<crop_item>& items() const { return items_; }
  int position() const { return position_; }
  int32_t selected() const { return items_[static_cast<size_t>(position_)].object; }
  // The choice is usable when it offers more than "(none)".
  bool enabled() const { return items_.size() > 1; }

 private:
  std::vector<crop_item> items_{{L"(none)", kCropNone}};
  int position_ = 0;
};

// Whether a page's crop list is out of date after this flush: a surface was
// replaced (not merely recoloured) or the objects changed.
struct crop_refresh {
  bool needed = false;
  bool surface_replaced = false;
};
crop_refresh crop_refresh_of_flush();

// A page's slab thickness: the slider's position and the half-thickness its
// text shows. The slider follows the plane until the frame size changes,
// when its position gives every plane its new thickness.
class slab_thickness {
 public:
  // Starts from plane's thickness at the frames now loaded.
  explicit slab_thickness(const reslice_info& plane);
  // New frames: returns true when the planes are to take the position's
  // value (t), false when the position has moved to plane's thickness.
  bool frames_changed(const reslice_info& plane, double& t);
  // The user moved the slider to position; returns its half-thickness.
  double move_to(int position);
  int position() const { return position_; }
  double shown() const { return shown_; }

 private:
  double limit_ = 0.0;
  int position_ = 0;
  double shown_ = 0.0;
};

// What the Reslice and Ortho pages show below their movers and in their crop
// choice. The accuracy, compounding and show-outside settings start from the
// first plane as the page is made and follow only the page's own controls.
struct reslice_display_model {
  explicit reslice_display_model(const reslice_info& plane);
  slab_thickness slab;
  double opacity;  // RES_RESLICE_OPACITY
  bool faster;
  int32_t compounding;
  bool show_outside;
  crop_list crop;

  // The change procedure's work on the planes (the first gives the slab on
  // new frames): their slab on new frames, the opacity, the crop list, and
  // the crop surface a replaced surface or a vanished object ends.
  void update(std::initializer_list<int> planes);
};

// The Reslice page's: its display, the image size its sliders show (within
// the sliders' range) and the landmarks the Landmarks page has selected.
struct reslice_page_model : reslice_display_model {
  explicit reslice_page_model(const reslice_info& plane);
  int32_t width, height;
  std::array<wxString, 3> landmark_names;
  std::array<bool, 3> landmark_selected{};
  bool landmarks_usable = false;

  void set_size(int32_t w, int32_t h);
};

// The Volume page's: the colour-mapping list and the entry of the mapping in
// force, the colour check box, and the landmark and surface crop lists. The
// rest of what the page shows is its resources.
struct volume_page_model {
  // The mapping list read now; the colour check box from RES_CMAP_VOLUME,
  // which it then follows only through its own clicks.
  volume_page_model();
  std::vector<wxString> mapping_entries;
  // The entry shown, the mapping whose rows are in force (0: the blank one,
  // rows of no file), and the rows as it left them.
  int in_force = 0;
  std::array<volume_object, NUM_VOLUME_ROWS> loaded_rows{};
  bool show_colours;
  // "(none)", then the data and surface landmarks; usable with more than
  // "(none)".
  std::vector<wxString> landmark_entries{L"(none)"};
  int landmark_position = 0;
  crop_list surface;

  // The mapping of entry is in force with the rows now in RES_VOLUME.
  void show_mapping(int entry);
  // Lists the landmarks of RES_LANDMARKS, RES_VOLUME_LANDMARK's selected.
  void refill_landmarks();
  // The change procedure's work on the model and the crop surface: the
  // landmark list on changed landmarks; the surface list on changed surfaces
  // or objects, where a replaced surface or an object no longer listed ends
  // cropping to a surface; the blank entry once rows changed elsewhere no
  // longer hold the mapping in force. Returns true when a surface was
  // replaced.
  bool update();
};

// The Thickness display page's: the texts that carry the data's units, the
// quantity names, whether the filter sliders are usable and the result
// lines. The rest of what the page shows is its resources.
struct thickness_display_model {
  // Quantity names in the units now; the labels and results of no data.
  thickness_display_model();
  std::array<wxString, 3> unit_labels;
  std::vector<wxString> display_names;
  // Usable while the Thickness task page lists a surface.
  bool filters_enabled = false;
  thickness_result_lines results;

  // Labels and quantity names in units.
  void relabel(const wxString& units);
  // The last measurement's results, or the averages over the current
  // surface, or nothing measured.
  void read_results();
};
