// Deleting, re-assigning, resetting and packing objects: what the object
// deletion dialog offers for a list of objects and what each choice does,
// the reset of the objects' display properties and the packing of the
// objects that hold contours into the lowest indices. No display: the main
// window asks the questions and hands in the answers.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <wx/string.h>

// What one choice of the deletion dialog does.
enum class deletion_action {
  clear_objects,   // surface and all contours (or whichever of them exists)
  revert_surface,  // the surface only, back to the contours
  current_frame,   // the contours on the current frame
  landmarks,       // the surface landmarks
  curves,          // the landmark curves
  reassign,        // contours, surface, landmarks and curves to another object
};

struct deletion_menu {
  wxString subject;               // the object's name, "all objects" or "selected objects"
  std::vector<wxString> choices;  // the dialog's texts, in order
  std::vector<deletion_action> actions;  // one per choice
  int first_reassign = -1;        // index of "Re-assign ... to" object 0; -1 when none
  // What the list holds: contour frames, a surface, contours on the current
  // frame, surface landmarks, landmark curves.
  bool contours = false, surface = false, current_frame = false, landmarks = false, curves = false;
};

// The objects a deletion applies to: the event's list without the indices
// that name no user object, or the current object when there is no list.
std::vector<int32_t> deletion_objects(const std::vector<int32_t>* list, int32_t current_object);

// The subject, what the objects hold and the choices offered for them.
deletion_menu deletion_choices(const std::vector<int32_t>& objects);

// Runs the derived-surface guard for an object index (or -1 for all); true
// when the user cancelled.
using derived_guard = std::function<bool(int object)>;

// Applies choice (an index into menu.choices) to every object of the list,
// in list order, running guard first where surfaces are deleted or replaced:
// once with -1 for several objects (a cancel changes nothing), per object
// for one (a cancel skips it). Raises the events of what changed and
// commits; surfaces are freed only after the commit that drops them.
void apply_deletion(const std::vector<int32_t>& objects, const deletion_menu& menu, int choice,
                    const derived_guard& guard);

// Default names and colours for one object (index >= 0) or all 200
// (index < 0); OBJECT raised and committed.
void reset_object_properties(int index);

// Moves the objects holding contours down to close the gaps, keeping their
// order, their landmarks, curves and surfaces, and the names and looks the
// user gave them; the others get default names and colours. The current
// object follows its object. False (nothing changed) when guard cancelled.
bool pack_objects(const derived_guard& guard);
