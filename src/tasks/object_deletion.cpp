/*
 * Works out which deletions and re-assignments fit a list of objects, carries out the chosen one,
 * and closes gaps in the object numbering. A menu and the list it was built from belong together:
 * the choice is an index into that menu's actions, and its flags steer the work. Landmarks, curves
 * and contours are edited in place, while surfaces change hands through their resources. The
 * larger operations queue their writes without change procedures and commit them in one go at the
 * end, so views never meet a half-finished state.
 */
#include "tasks/object_deletion.h"

#include <algorithm>
#include <utility>

#include "data/curves.h"
#include "data/landmarks.h"
#include "data/objects.h"
#include "registry/resource_table.h"
#include "surfaces/surface_interp.h"

namespace {

contour_object* all_objects() { return rt().RES_OBJECT->read(); }
surface_interp* deletion_surface_of(int32_t k) { return rt().RES_SURFACE[k]->read(); }

// The clamp keeps loops and comparisons that use this count within the object array, whatever the
// resource holds.
int32_t deletion_object_count() {
  return static_cast<int32_t>(std::clamp<long>(rt().CURRENT_MAX_OBJECTS->read(), 0, NUM_USER_OBJECTS));
}

bool in_list(const std::vector<int32_t>& list, int32_t k) {
  return std::find(list.begin(), list.end(), k) != list.end();
}

// The entry of frame holding at least one contour, or null.
frame_contours_t* contours_on(contour_object& o, int32_t frame) {
  frame_contours_t* e = o.find_frame(frame);
  return e && !e->contours.empty() ? e : nullptr;
}

wxString default_name(int32_t k) { return wxString::Format("Object %li", static_cast<long>(k)); }

// Surfaces leave their resources in the batch being built and are freed
// once the commit has taken them away from every view.
class surface_drops {
 public:
  ~surface_drops() {
    for (surface_interp* s : dropped_) delete s;
  }
  void drop(int32_t k) {
    surface_interp* s = deletion_surface_of(k);
    // A surface already noted is skipped, because a second entry would make the destructor delete
    // it twice.
    if (!s || std::find(dropped_.begin(), dropped_.end(), s) != dropped_.end()) return;
    rt().RES_SURFACE[k]->write_no_changeprocs(nullptr);
    dropped_.push_back(s);
  }

 private:
  std::vector<surface_interp*> dropped_;
};

// Only landmarks of kind LM_SURFACE are tied to an object here; others stay even if their object
// number equals k. The list is edited in place, so the caller has to write LANDMARK afterwards.
void remove_surface_landmarks(int32_t k) {
  std::vector<landmark_t>& items = rt().RES_LANDMARKS->read()->items;
  items.erase(std::remove_if(items.begin(), items.end(),
                             [k](const landmark_t& l) { return l.kind == LM_SURFACE && l.object == k; }),
              items.end());
}

void remove_curves(int32_t k) {
  std::vector<curve_t>& curves = rt().RES_CURVE->read()->curves;
  curves.erase(std::remove_if(curves.begin(), curves.end(), [k](const curve_t& c) { return c.object == k; }),
               curves.end());
}

// Works in place like the removal above. If `to` already has curves, the two sets can no longer be
// told apart afterwards, which is why a swap needs a parking number.
void renumber_curves(int32_t from, int32_t to) {
  for (curve_t& c : rt().RES_CURVE->read()->curves)
    if (c.object == from) c.object = to;
}

// Every contour of `from` onto the same frames of `to`; `from` is left
// without contour frames.
void merge_contours(contour_object& from, contour_object& to) {
  for (frame_contours_t& e : from.frames) {
    if (e.frame < 0) continue;
    for (const contour_t& c : e.contours) to.add_contour(e.frame, c);
  }
  from.frames.clear();
}

// Which choices touch surfaces and so need the derived-surface guard: the
// landmark and curve deletions leave every surface as it is.
bool touches_surfaces(deletion_action a) {
  return a != deletion_action::landmarks && a != deletion_action::curves;
}

}  // namespace

// A null list stands for the current object, whereas an empty list yields nothing. Numbers out of
// range and repeats are dropped and the order is kept: 3, 3, -1, 1 becomes 3, 1.
std::vector<int32_t> deletion_objects(const std::vector<int32_t>* list, int32_t current_object) {
  std::vector<int32_t> out;
  if (!list) {
    if (current_object >= 0 && current_object < NUM_USER_OBJECTS) out.push_back(current_object);
    return out;
  }
  for (int32_t k : *list)
    if (k >= 0 && k < NUM_USER_OBJECTS && !in_list(out, k)) out.push_back(k);
  return out;
}

deletion_menu deletion_choices(const std::vector<int32_t>& list) {
  deletion_menu m;
  if (list.empty()) return m;
  contour_object* o = all_objects();
  if (list.size() == 1)
    m.subject = o[list.front()].name;
  else if (static_cast<int32_t>(list.size()) == deletion_object_count())
    m.subject = "all objects";
  else
    m.subject = "selected objects";

  const int32_t frame = static_cast<int32_t>(rt().RES_BUF_CURRENT_FRAME->read());
  // Each flag is set as soon as one listed object qualifies, so a choice may be offered although
  // it does nothing for some of the others.
  for (int32_t k : list) {
    m.contours = m.contours || !o[k].frames.empty();
    m.surface = m.surface || deletion_surface_of(k);
    m.current_frame = m.current_frame || contours_on(o[k], frame);
  }
  for (const landmark_t& l : rt().RES_LANDMARKS->read()->items)
    m.landmarks = m.landmarks || (l.kind == LM_SURFACE && in_list(list, l.object));
  for (const curve_t& c : rt().RES_CURVE->read()->curves) m.curves = m.curves || in_list(list, c.object);

  const wxString& s = m.subject;
  auto offer = [&m](const wxString& text, deletion_action a) {
    m.choices.push_back(text);
    m.actions.push_back(a);
  };
  // Exactly one of these four branches runs, so clear_objects is at index 0 in every menu for a
  // non-empty list. With neither contours nor a surface its text is empty, which keeps the two
  // vectors in step.
  if (m.contours && m.surface)
    offer(wxString::Format("Delete surface and all contours in %s", s), deletion_action::clear_objects);
  else if (m.contours)
    offer(wxString::Format("Delete all contours in %s", s), deletion_action::clear_objects);
  else if (m.surface)
    offer(wxString::Format("Delete surface for %s", s), deletion_action::clear_objects);
  else
    offer(wxString(), deletion_action::clear_objects);
  // The size test matters because a single object could itself be named "selected objects".
  if (s == "selected objects" && list.size() > 1 && m.contours && m.surface)
    offer(wxString::Format("Revert surface to contours for %s", s), deletion_action::revert_surface);
  if (m.current_frame)
    offer(wxString::Format("Delete contours in the current frame for %s", s), deletion_action::current_frame);
  if (m.landmarks) offer(wxString::Format("Delete all landmarks on %s", s), deletion_action::landmarks);
  if (m.curves) offer(wxString::Format("Delete all curves on %s", s), deletion_action::curves);
  if (m.contours || m.surface) {
    // Every object gets an entry from here on, in number order and including the listed ones, so
    // that a choice minus first_reassign is the target's number. If two choices come before,
    // first_reassign is 2 and choice 5 means object 3.
    m.first_reassign = static_cast<int>(m.choices.size());
    for (int32_t i = 0; i < deletion_object_count(); ++i)
      offer(wxString::Format("Re-assign %s to %s", s, o[i].name), deletion_action::reassign);
  }
  return m;
}

void apply_deletion(const std::vector<int32_t>& list, const deletion_menu& menu, int choice,
                    const derived_guard& guard) {
  resource_table_t& t = rt();
  if (list.empty() || choice < 0 || choice >= static_cast<int>(menu.actions.size())) return;
  const deletion_action action = menu.actions[size_t(choice)];
  // An empty guard counts as no objection; a guard that returns true forbids the change.
  const bool guarded = touches_surfaces(action) && guard;
  // Lives until the function returns, so its destructor frees the surfaces after the commit at the
  // end.
  surface_drops drops;
  contour_object* o = all_objects();

  // Several objects are guarded once as a whole, with -1, before anything is touched. A single
  // object is asked about by its own number inside the loop.
  if (list.size() > 1 && guarded && guard(-1)) {
    t.OBJECT->write_no_changeprocs();
    t.CONT->write();
    return;
  }
  const int32_t target = action == deletion_action::reassign ? choice - menu.first_reassign : -1;
  if (action == deletion_action::reassign && (target < 0 || target >= NUM_USER_OBJECTS)) return;
  const int32_t frame = static_cast<int32_t>(t.RES_BUF_CURRENT_FRAME->read());
  bool merged = false;

  for (int32_t k : list) {
    if (list.size() == 1 && guarded && guard(k)) continue;
    switch (action) {
      case deletion_action::clear_objects:
        o[k].reset();
        drops.drop(k);
        break;
      case deletion_action::current_frame:
        // The emptied entry goes altogether, so that an object whose only
        // contours were on this frame counts as empty again.
        if (frame_contours_t* e = contours_on(o[k], frame)) {
          // The entry is recognised by its address, so just this one goes. The surface is dropped
          // with it because it no longer matches the remaining contours.
          o[k].frames.remove_if([e](const frame_contours_t& f) { return &f == e; });
          drops.drop(k);
        }
        break;
      case deletion_action::landmarks:
        remove_surface_landmarks(k);
        t.LANDMARK->write_no_changeprocs();
        break;
      case deletion_action::curves:
        remove_curves(k);
        if (surface_interp* s = deletion_surface_of(k)) s->map_curves_to_surface(false);
        t.CURVE->write_no_changeprocs();
        break;
      case deletion_action::revert_surface:
        drops.drop(k);
        break;
      case deletion_action::reassign: {
        // Re-assigning an object to itself must stop here; otherwise its contours would be merged
        // into themselves and then reset.
        if (k == target) break;
        // The flag speaks for the whole list, so renumbering also runs for objects that have no
        // landmarks, where it finds nothing to change.
        if (menu.landmarks) {
          t.RES_LANDMARKS->read()->renumber_object(k, target);
          t.LANDMARK->write_no_changeprocs();
        }
        if (menu.curves) {
          renumber_curves(k, target);
          t.CURVE->write_no_changeprocs();
        }
        // A single object going to an empty one moves whole: the contours are swapped over and the
        // surface is kept under its new number. In all other cases contours are added to the
        // target's, and the source's surface no longer fits anything.
        if (list.size() == 1 && o[target].frames.empty() && !deletion_surface_of(target)) {
          if (surface_interp* s = deletion_surface_of(k)) {
            t.RES_SURFACE[k]->write_no_changeprocs(nullptr);
            s->set_object(target);
            t.RES_SURFACE[target]->write_no_changeprocs(s);
          }
          std::swap(o[k].frames, o[target].frames);
        } else {
          merge_contours(o[k], o[target]);
          merged = true;
          o[k].reset();
          drops.drop(k);
        }
        break;
      }
    }
  }
  // A merge leaves the receiving object's surface behind its new contours.
  if (merged) drops.drop(target);
  t.OBJECT->write_no_changeprocs();
  t.CONT->write_no_changeprocs();
  // Commits the writes queued above together. This must happen before drops goes out of scope, or
  // views could still reach a deleted surface.
  base_res_t::make_pending_writes_happen();
}

void reset_object_properties(int index) {
  // Any negative index is passed on as -1. The upper end is not checked here, so the caller has to
  // keep it within the objects.
  contour_object::assign_default_names_and_colours(all_objects(), index < 0 ? -1 : index);
  rt().OBJECT->write();
}

// Moves objects with contours down to the lowest free numbers, keeping their order; returns false,
// with nothing changed, if the guard objects. With contours in 0, 2 and 5, object 0 stays, 2
// becomes 1 and 5 becomes 2.
bool pack_objects(const derived_guard& guard) {
  resource_table_t& t = rt();
  if (guard && guard(-1)) return false;
  contour_object* o = all_objects();
  landmarks& marks = *t.RES_LANDMARKS->read();
  const int32_t current = static_cast<int32_t>(t.CURRENT_OBJECT->read());
  int32_t new_current = current;
  bool marks_moved = false, curves_moved = false;
  constexpr int32_t kParked = -1000;  // out of every object's way while two swap

  // i is the next slot to fill and never passes j. The slots from i up to j - 1 have no contours,
  // which is what allows the swaps below.
  int32_t i = 0;
  for (int32_t j = 0; j < NUM_USER_OBJECTS; ++j) {
    // Contours alone decide whether a slot is free; an object with only a surface counts as free
    // too.
    if (o[j].frames.empty()) {
      o[j].name = default_name(j);
      contour_object::assign_default_names_and_colours(o, j);
      continue;
    }
    if (i < j) {
      // Landmarks, curves and a surface the free slot may still hold (an
      // imported surface cut into no contours) change places with j's, so
      // that nothing is overwritten.
      marks_moved = marks_moved || std::any_of(marks.begin(), marks.end(), [&](const landmark_t& l) {
                      return l.kind == LM_SURFACE && (l.object == i || l.object == j);
                    });
      // Going through the parked number keeps the two sets apart. Renumbering j to i directly
      // would mix j's landmarks with those already on i.
      marks.renumber_object(i, kParked);
      marks.renumber_object(j, i);
      marks.renumber_object(kParked, j);
      for (const curve_t& c : t.RES_CURVE->read()->curves) curves_moved = curves_moved || c.object == i || c.object == j;
      renumber_curves(i, kParked);
      renumber_curves(j, i);
      renumber_curves(kParked, j);
      // The pending value is needed because an earlier round may have queued a swap for the same
      // slot that is not yet committed; slot 2, vacated in one round, can be filled in the next.
      surface_interp* from_j = t.RES_SURFACE[j]->pending();
      surface_interp* at_i = t.RES_SURFACE[i]->pending();
      if (from_j || at_i) {
        if (from_j) from_j->set_object(i);
        if (at_i) at_i->set_object(j);
        t.RES_SURFACE[j]->write_no_changeprocs(at_i);
        t.RES_SURFACE[i]->write_no_changeprocs(from_j);
      }
      std::swap(o[i].frames, o[j].frames);
      o[i].capped = o[j].capped;
      // Only a renamed object takes its name and look along. One still called "Object 5" that
      // moves to slot 2 leaves them behind, and slot 2 keeps the default name it got when it was
      // passed or vacated.
      if (o[j].name != default_name(j)) {
        o[i].name = o[j].name;
        o[i].colour = o[j].colour;
        o[i].opacity = o[j].opacity;
        o[i].roughness = o[j].roughness;
        o[i].metallic = o[j].metallic;
        o[i].anisotropy = o[j].anisotropy;
        o[j].name = default_name(j);
      }
      contour_object::assign_default_names_and_colours(o, j);
      // The current object follows its contours to the new number. If it has no contours, the
      // number stays as it was.
      if (j == current) new_current = i;
    }
    ++i;
  }
  if (marks_moved) t.LANDMARK->write_no_changeprocs();
  if (curves_moved) t.CURVE->write_no_changeprocs();
  if (new_current != current) t.CURRENT_OBJECT->write_no_changeprocs(new_current);
  t.OBJECT->write_no_changeprocs();
  t.CONT->write_no_changeprocs();
  base_res_t::make_pending_writes_happen();
  return true;
}
