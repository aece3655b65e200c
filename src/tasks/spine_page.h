// The Spine task page: a board of toggles, one per spine landmark (the
// reference row and the laminae and spinous process of C3 to L5), that
// places a landmark with the next Mark click or moves the views to it, a
// Delete button per row, and the reference landmarks taken from the spine
// reslice plane.
#pragma once

#include <array>
#include <functional>

#include <wx/bitmap.h>

#include "data/landmarks.h"
#include "render3d/spine_display.h"
#include "tasks/task_page.h"

class wxBitmapToggleButton;
class wxButton;
class wxCommandEvent;

// Control ids of the board: toggle of part p at level l (-1 the reference
// row) and Delete of level l.
constexpr int SPINE_REFERENCE_ID = 7281;
constexpr int SPINE_TOGGLE_FIRST = 7282;
constexpr int SPINE_DELETE_FIRST = 7351;
constexpr int SPINE_ROWS = SPINE_LEVELS + 1;
constexpr int spine_toggle_id(int part, int level) { return SPINE_TOGGLE_FIRST + 3 * (level + 1) + part; }
constexpr int spine_toggle_level(int id) { return (id - SPINE_TOGGLE_FIRST) / 3 - 1; }
constexpr int spine_toggle_part(int id) { return (id - SPINE_TOGGLE_FIRST) % 3; }
constexpr int spine_delete_id(int level) { return SPINE_DELETE_FIRST + 1 + level; }

class spine_page final : public task_page {
 public:
  // mark and shown are the toolbar's "Mark" and "Display landmarks" pictures;
  // pending is the main window's pending spine landmark, which the views read.
  spine_page(wxNotebook* notebook, task_page_host& host, const wxBitmap& mark, const wxBitmap& shown,
             spine_landmark_request& pending);

  // Selects toolbar tool n (1-based); moves the views to a point (cm); asks a
  // Yes/No question (true for Yes). Set by the main window; tests replace them.
  std::function<int32_t(int32_t)> select_tool;
  std::function<void(const double point[3])> find_location;
  std::function<bool(const wxString& caption, const wxString& text)> ask_yes_no;

  // The change procedure.
  void update();

  // --- commands
  void OnSpineReference(wxCommandEvent& event);
  void OnSpineLandmark(wxCommandEvent& event);
  void OnSpineDelete(wxCommandEvent& event);

  // --- controls, indexed 3 (l + 1) + p and l + 1
  std::array<wxBitmapToggleButton*, 3 * SPINE_ROWS> toggles{};
  std::array<wxButton*, SPINE_ROWS> deletes{};
  wxButton* reference = nullptr;

 private:
  // Images and Delete states from the landmarks; release lets the toggles of
  // existing landmarks go up.
  void show_landmarks(bool release);
  void release_all(int except_index = -1);

  wxBitmap mark_, shown_;
  spine_landmark_request& pending_;
};
