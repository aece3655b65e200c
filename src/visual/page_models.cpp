/*
 * Keeps the values that the reslice, volume and thickness displays show, apart from any control,
 * so that they can be brought up to date without one. Constructors take starting values from the
 * resource table and, for reslices, from a plane. The update functions ask changed_in_flush(), so
 * they must run during the flush that carries the change. They also write back: a new slab
 * thickness or crop object goes to the planes passed in, and a changed crop object of the volume
 * to its resource.
 */
#include "visual/page_models.h"

#include <algorithm>

#include "data/landmarks.h"
#include "data/objects.h"
#include "data/reslice_info.h"
#include "registry/resource_table.h"
#include "thickness/thickness.h"
#include "visual/surface_recolour.h"
#include "visual/volume_properties.h"

// The reference points into the array held by the resource, so calls on it act on the plane itself
// and not on a copy. k must be an index that array has.
reslice_info& reslice_plane(int k) { return resource_table->RESLICE->read()[k]; }

double current_slab_limit() {
  resource_table_t& t = *resource_table;
  return reslice_slab_limit(t.RES_BUF_WIDTH->read(), t.RES_BUF_HEIGHT->read(), t.RES_XSCALE->read(),
                            t.RES_YSCALE->read());
}

std::vector<crop_item> current_crop_items() {
  resource_table_t& t = *resource_table;
  const int32_t count = std::min<int32_t>(t.CURRENT_MAX_OBJECTS->read(), 200);
  const contour_object* objects = t.RES_OBJECT->read();
  std::vector<wxString> names;
  std::vector<bool> has_surface;
  for (int32_t k = 0; k < count; ++k) {
    // Without an object array the names stay empty, but the surfaces are still looked up, so both
    // lists keep one entry per object and the same length.
    names.push_back(objects ? objects[k].name : wxString());
    has_surface.push_back(t.RES_SURFACE[k]->read() != nullptr);
  }
  return crop_items(names, has_surface);
}

// The selection is carried over by object and not by position, since positions shift when an entry
// comes or goes. After a replaced surface the search starts from kCropNone instead, which drops
// the old selection.
int32_t crop_list::refill(bool surface_replaced) {
  const int32_t before = surface_replaced ? kCropNone : selected();
  items_ = current_crop_items();
  position_ = crop_position(items_, before);
  return selected();
}

// A position outside the list leaves the selection alone; the object returned is the one selected
// afterwards in either case.
int32_t crop_list::select(int position) {
  if (position >= 0 && position < static_cast<int>(items_.size())) position_ = position;
  return selected();
}

crop_refresh crop_refresh_of_flush() {
  crop_refresh r;
  // A replaced surface always asks for a refill; a change of OBJECT alone asks for one that may
  // keep the selection.
  r.surface_replaced = surfaces_replaced(200);
  r.needed = r.surface_replaced || resource_table->OBJECT->changed_in_flush();
  return r;
}

slab_thickness::slab_thickness(const reslice_info& plane)
    : limit_(current_slab_limit()),
      position_(reslice_thickness_position(plane.half_thickness, limit_)),
      shown_(plane.half_thickness) {}

// Sets t on each path, but returns true only when the limit has changed and the caller must give t
// to the planes.
bool slab_thickness::frames_changed(const reslice_info& plane, double& t) {
  // Data closed: the frame size of the next data is compared with the last.
  if (resource_table->RES_BUF_FRAMES->read() <= 0) {
    t = plane.half_thickness;
    return false;
  }
  const double limit = current_slab_limit();
  // Exact comparison is enough here: the limit is computed from the frame size and scales alone,
  // so unchanged inputs give the same number.
  if (limit != limit_) {
    limit_ = limit;
    // The slider position is kept and the thickness follows from it under the new limit, so limit_
    // has to be set before this call.
    t = move_to(position_);
    return true;
  }
  // Same frame size: the planes keep what they hold, a file's value included.
  position_ = reslice_thickness_position(plane.half_thickness, limit_);
  shown_ = plane.half_thickness;
  t = plane.half_thickness;
  return false;
}

double slab_thickness::move_to(int position) {
  position_ = position;
  // While limit_ is not positive the limit is worked out from the table without being stored, so
  // frames_changed() can still notice the first real one.
  shown_ = reslice_half_thickness(position, limit_ > 0.0 ? limit_ : current_slab_limit());
  return shown_;
}

reslice_display_model::reslice_display_model(const reslice_info& plane)
    : slab(plane),
      opacity(resource_table->RES_RESLICE_OPACITY->read()),
      faster(!plane.accurate),
      compounding(plane.compounding),
      show_outside(plane.show_outside_surface) {}

void reslice_display_model::update(std::initializer_list<int> planes) {
  resource_table_t& t = *resource_table;
  if (planes.size() == 0) return;
  if (t.RES_BUF_FRAMES->changed_in_flush()) {
    double th = 0.0;
    if (slab.frames_changed(reslice_plane(*planes.begin()), th))
      for (int k : planes) reslice_plane(k).set_thickness(th);
  }
  if (t.RES_RESLICE_OPACITY->changed_in_flush()) opacity = t.RES_RESLICE_OPACITY->read();
  const crop_refresh crop_state = crop_refresh_of_flush();
  if (!crop_state.needed) return;
  // Each plane is compared with the result on its own, as the planes may hold different crop
  // surfaces.
  const int32_t object = crop.refill(crop_state.surface_replaced);
  // A new or removed surface ends cropping; so does an object that left the list.
  for (int k : planes)
    if (crop_state.surface_replaced || object != reslice_plane(k).crop_surface) reslice_plane(k).set_crop_surface(object);
}

reslice_page_model::reslice_page_model(const reslice_info& plane)
    : reslice_display_model(plane),
      width(reslice_info::clamp_size(plane.width)),
      height(reslice_info::clamp_size(plane.height)) {}

// Clamps as the constructor does, so width and height stay within the accepted sizes whichever way
// they were set.
void reslice_page_model::set_size(int32_t w, int32_t h) {
  width = reslice_info::clamp_size(w);
  height = reslice_info::clamp_size(h);
}

volume_page_model::volume_page_model()
    : mapping_entries(volume_mapping_entries(resource_table->RES_EXEC_DIR->read(),
                                             resource_table->RES_CONFIG_DIR->read())),
      show_colours(resource_table->RES_CMAP_VOLUME->read()) {}

// Copies the rows as they stand now, for update() to compare with later. The rows of the entry
// must therefore be in RES_VOLUME before this is called; entry 0 means that no mapping is in
// force.
void volume_page_model::show_mapping(int entry) {
  in_force = entry;
  const volume_object* rows = resource_table->RES_VOLUME->read();
  std::copy(rows, rows + NUM_VOLUME_ROWS, loaded_rows.begin());
}

void volume_page_model::refill_landmarks() {
  const landmarks* list = resource_table->RES_LANDMARKS->read();
  size_t found = SIZE_MAX;
  // SIZE_MAX stands for no chosen landmark: no index in the loop below can equal it, so the
  // position stays at "(none)".
  if (list && !list->find_by_name(resource_table->RES_VOLUME_LANDMARK->read(), found)) found = SIZE_MAX;
  landmark_entries = {L"(none)"};
  landmark_position = 0;
  if (!list) return;
  for (size_t k = 0; k < list->size(); ++k) {
    const landmark_t& l = (*list)[k];
    if (l.kind == LM_DATA)
      landmark_entries.push_back(l.name);
    else if (l.kind == LM_SURFACE)
      landmark_entries.push_back(wxString::Format(L"%i:%s", l.object, l.name));
    else
      continue;
    // Counts entries and not landmarks, because other kinds are skipped. If the first two of three
    // are skipped and the third is chosen, k is 2 but the list holds "(none)" and one name, so the
    // position is 1.
    if (k == found) landmark_position = static_cast<int>(landmark_entries.size()) - 1;
  }
}

// Returns true only when a surface was replaced, not when the object list alone changed. Once
// edited rows have set in_force to 0, they are not compared again until another entry is shown.
bool volume_page_model::update() {
  resource_table_t& t = *resource_table;
  if (t.LANDMARK->changed_in_flush()) refill_landmarks();
  const crop_refresh crop_state = crop_refresh_of_flush();
  if (crop_state.needed) {
    const int32_t object = surface.refill(crop_state.surface_replaced);
    if (crop_state.surface_replaced || object != t.RES_VOLUME_SURFACE->read()) t.RES_VOLUME_SURFACE->write(object);
  }
  // Rows changed elsewhere (a data or settings file, the histogram's
  // handles) no longer hold the mapping the list names.
  if ((t.VOLUME->changed_in_flush() || t.RES_BUF_FRAMES->changed_in_flush()) && in_force > 0 &&
      !same_volume_rows(t.RES_VOLUME->read(), loaded_rows.data()))
    show_mapping(0);
  return crop_state.needed && crop_state.surface_replaced;
}

thickness_display_model::thickness_display_model()
    : unit_labels{L"Density range (100x HU):", L"Density offset (100x HU):", L"Mass range (1000x HUmm):"},
      results(unmeasured_lines()) {
  for (const wxString& name : thickness_display_names(resource_table->RES_DICOM_UNITS->read()))
    display_names.push_back(name);
}

void thickness_display_model::relabel(const wxString& units) {
  unit_labels = thickness_unit_labels(units);
  // The constructor or an earlier call has filled the list, so it is emptied before the names for
  // the new units are appended.
  display_names.clear();
  for (const wxString& name : thickness_display_names(units)) display_names.push_back(name);
}

void thickness_display_model::read_results() {
  resource_table_t& t = *resource_table;
  const wxString units = t.RES_DICOM_UNITS->read();
  const thickness* engine = t.RES_THICKNESS->read();
  const int32_t surface = t.RES_THICKNESS_SURF->read();
  // A valid single-line measurement wins even while a surface is selected. Otherwise the surface
  // index decides: 0 to 199 names a slot, while -1 or 200 gives the unmeasured lines and never
  // reaches the arrays.
  if (engine && engine->valid) {
    results = single_line_lines(read_single_line(*engine), units);
  } else if (surface < 0 || surface >= 200) {
    results = unmeasured_lines();
  } else {
    const contour_object* objects = t.RES_OBJECT->read();
    results = surface_average_lines(objects ? objects[surface].name : wxString(), t.RES_SURFACE[surface]->read(),
                                    units);
  }
}
