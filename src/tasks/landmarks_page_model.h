// What the Landmarks page shows, free of its windows: the landmark list and
// its selection, the rows A, B and C, the two grids, the snapping switch and
// the curves box. The page's change procedures and handlers change it; its
// controls, made at once or later, only show it.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include <wx/string.h>

#include "data/curves.h"
#include "data/landmarks.h"
#include "tasks/landmark_rows.h"

struct landmarks_page_model {
  // The landmarks' keys in list order (the list sorts them for display) and
  // the texts selected among them.
  std::vector<wxString> items;
  std::vector<wxString> selected;
  // Set once the list has been filled: until then a shrinking selection is
  // not a deselection.
  bool list_filled = false;
  landmark_rows rows;
  // position[column][row] (x, y, z in mm, then the angle) and the distances
  // AB, AC, BC: each cell's text, kNoValue while it shows none.
  std::array<std::array<wxString, 4>, landmark_rows::ROWS> position;
  std::array<wxString, 3> distance;
  // "Delete all landmarks" and "Export landmarks" are usable.
  bool any_landmarks = false;
  bool snap = false;

  // The curves box: the list's keys in curve order and its selected item,
  // the held curve's key and what the controls show of it. Without a held
  // curve the name is read-only and "closed" and the object choice disabled.
  std::vector<wxString> curve_items;
  wxString curve_selected;
  wxString held;
  wxString curve_name;
  bool curve_shown = false;
  bool curve_closed = false;
  int curve_object = -1;  // the object choice's item, -1 for none
  // The object choice's entries: the objects' names by number.
  std::vector<wxString> objects;

  landmarks_page_model();

  // The list filled again from lms: rows keep or lose their landmarks, free
  // rows take the newest, and the grid is refreshed (its result returned).
  std::optional<bool> rebuild_list(const landmarks& lms);
  // The user's selection in the list (texts in list order): at most three
  // stay selected, and the grid is refreshed (its result returned).
  std::optional<bool> select(std::vector<wxString> texts, const landmarks& lms);
  // The grid's cells for the rows in use. A row whose landmark has gone
  // stops the refresh, leaving later cells; otherwise returns whether
  // " Locate to selected landmarks " may be used.
  std::optional<bool> refresh_grid(const landmarks& lms);

  // The curve list filled again from curves; a new curve, or the held one
  // gone, makes the newest the held curve.
  void rebuild_curves(const curve_set& curves);
  // The user selected item in the curve list.
  void select_curve(const curve_set& curves, const wxString& item);
  void show_curve(const curve_t& c);
  void show_no_curve();
  // The objects' names changed: the choice keeps its item while it is still
  // listed, else takes the first.
  void set_objects(const std::vector<wxString>& names);
};
