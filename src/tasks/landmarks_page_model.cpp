/*
 * Holds the page's texts and selections as plain values, filled from what the row, grid and curve
 * helpers return. Landmark changes pass through rows, which settles the selection, and end in a
 * refresh of the grid cells. For curves, held decides whether picking an item reloads the
 * controls.
 */
#include "tasks/landmarks_page_model.h"

#include <algorithm>

#include "tasks/curve_list.h"

landmarks_page_model::landmarks_page_model() {
  for (auto& column : position) column.fill(kNoValue);
  distance.fill(kNoValue);
}

std::optional<bool> landmarks_page_model::rebuild_list(const landmarks& lms) {
  items.clear();
  for (const landmark_t& lm : lms) items.push_back(landmark_key(lm));
  list_filled = true;
  selected.clear();
  for (const wxString& text : rows.rebuild(lms))
    if (std::find(items.begin(), items.end(), text) != items.end()) selected.push_back(text);
  any_landmarks = lms.size() > 0;
  return refresh_grid(lms);
}

std::optional<bool> landmarks_page_model::select(std::vector<wxString> texts, const landmarks& lms) {
  rows.select(texts, list_filled);
  selected = std::move(texts);
  return refresh_grid(lms);
}

// A cell for which the grid has no value keeps its earlier text instead of going blank.
std::optional<bool> landmarks_page_model::refresh_grid(const landmarks& lms) {
  const landmark_grid g = landmark_grid_values(rows, lms);
  for (size_t c = 0; c < position.size(); ++c)
    for (size_t r = 0; r < position[c].size(); ++r)
      if (g.position[c][r]) position[c][r] = *g.position[c][r];
  for (size_t c = 0; c < distance.size(); ++c)
    if (g.distance[c]) distance[c] = *g.distance[c];
  return g.locate_enabled;
}

void landmarks_page_model::rebuild_curves(const curve_set& curves) {
  // The old item count is needed here, so this call has to come before curve_items is replaced.
  const curve_list_state s = rebuild_curve_list(curves, curve_items.size(), held);
  curve_items = s.items;
  curve_selected = s.select;
  if (s.keep_controls) return;
  if (s.show >= 0)
    show_curve(curves[size_t(s.show)]);
  else
    show_no_curve();
}

void landmarks_page_model::select_curve(const curve_set& curves, const wxString& item) {
  curve_selected = item;
  // Picking the held curve again leaves its controls as they are.
  if (item == held) return;
  const int k = curve_of_item(curves, item);
  if (k < 0) {
    show_no_curve();
    return;
  }
  held = item;
  show_curve(curves[size_t(k)]);
}

void landmarks_page_model::show_curve(const curve_t& c) {
  curve_closed = c.closed;
  curve_object = c.object;
  curve_name = c.name;
  curve_shown = true;
}

void landmarks_page_model::show_no_curve() {
  held.clear();
  curve_name.clear();
  curve_shown = false;
  curve_object = -1;
}

void landmarks_page_model::set_objects(const std::vector<wxString>& names) {
  const int count = int(names.size());
  // The old choice is checked against the old list, so this precedes the assignment to objects.
  // With item 4 of six names and a new list of three, kept is 4 but not below 3, so item 0 is
  // taken.
  const int kept = curve_object >= 0 && curve_object < int(objects.size()) ? curve_object : -1;
  objects = names;
  curve_object = count == 0 ? -1 : kept >= 0 && kept < count ? kept : 0;
}
