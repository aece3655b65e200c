// Objects with their frame entries, default names and colours.
#include "data/objects.h"

#include <cmath>

namespace {

// Base colour by hue (k mod 6) and scale and offset by shade ((k div 6) mod 5).
const double hue_base[6][3] = {
    {1.0, 1.0, 0.2},
    {0.2, 1.0, 0.0},
    {0.1, 0.7, 1.0},
    {0.4, 0.3, 1.0},
    {0.9, 0.1, 0.2},
    {1.0, 0.5, 0.0},
};

// Each row is a scale and an offset, applied to the base colour as scale * base + offset.
const double shade_scale_offset[5][2] = {
    {1.0, 0.0},
    {0.4, 0.6},
    {0.7, 0.0},
    {0.7, 0.3},
    {0.4, 0.0},
};

// The fraction is cut off, not rounded: scale 0.4, base 0.2 and offset 0.6 give 0.68 * 255 =
// 173.4, stored as 173.
uint8_t component(double a, double base, double b) {
  return static_cast<uint8_t>(static_cast<long>(std::trunc((a * base + b) * 255.0)) & 0xff);
}

void restore_display_values(contour_object& o) {
  o.opacity = 1.0;
  o.roughness = 0.4;
  o.metallic = 0.0;
  o.anisotropy = 0.0;
}

}  // namespace

rgba_colour_t contour_object::default_colour(int k) {
  // A negative k gets the colour of its absolute value. The hue changes at each step and the shade
  // every six, so k = 7 takes hue row 1 and shade row 1, and the colours repeat after 30.
  if (k < 0) k = -k;
  const double* base = hue_base[k % 6];
  const double a = shade_scale_offset[(k / 6) % 5][0];
  const double b = shade_scale_offset[(k / 6) % 5][1];
  return rgba_colour_t(component(a, base[0], b), component(a, base[1], b),
                       component(a, base[2], b), 255);
}

void contour_object::assign_default_names_and_colours(contour_object* objects, int index) {
  if (!objects || index >= NUM_USER_OBJECTS) return;
  int first = index < 0 ? 0 : index;
  int last = index < 0 ? NUM_USER_OBJECTS - 1 : index;
  for (int k = first; k <= last; ++k) {
    contour_object& o = objects[k];
    // An object that has contours keeps its name and capped setting; its colour and display values
    // are still overwritten below.
    if (o.frames.empty()) {
      o.name.Printf("Object %i", k);
      o.capped = 1;
    }
    o.colour = default_colour(k);
    restore_display_values(o);
  }
}

void contour_object::reset() {
  frames.clear();
  restore_display_values(*this);
  capped = 1;
  volume = 0.0;
}

frame_contours_t& contour_object::add_contour(int32_t frame, const contour_t& contour) {
  // Stops at the first entry not before frame, which is either the entry wanted or the place to
  // insert it. With entries 2, 5 and 9, frame 7 goes in before 9, keeping the ascending order.
  auto it = frames.begin();
  while (it != frames.end() && it->frame < frame) ++it;
  if (it == frames.end() || it->frame != frame) {
    it = frames.emplace(it);
    it->frame = frame;
    it->centroid_x = it->centroid_y = 0.0;
  }
  it->contours.push_back(contour);
  // Also set on an entry that existed already, because the added contour makes its earlier area
  // out of date.
  it->area = -1.0;
  return *it;
}

bool contour_object::has_contour(int32_t frame, const contour_t& contour, double tol) const {
  const std::vector<vec2_t>& v = contour.vertices;
  const size_t n = v.size();
  // A contour without vertices never counts as a repeat.
  if (n == 0) return false;
  auto near = [tol](const vec2_t& a, const vec2_t& b) {
    return std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol;
  };
  for (const frame_contours_t& e : frames) {
    if (e.frame != frame) continue;
    for (const contour_t& c : e.contours) {
      if (c.closed != contour.closed || c.vertices.size() != n) continue;
      // An open contour starts where it starts; a closed one may start anywhere.
      const size_t starts = contour.closed ? n : 1;
      for (size_t s = 0; s < starts; ++s) {
        // Tries vertex s of the stored contour as the counterpart of v[0], then compares the rest,
        // wrapping round. For v = A B C D and a stored C D A B, s = 2 matches. The reverse order D
        // C B A does not, unless vertices lie within tol of each other.
        if (!near(c.vertices[s], v[0])) continue;
        size_t k = 1;
        while (k < n && near(c.vertices[(s + k) % n], v[k])) ++k;
        if (k == n) return true;
      }
    }
  }
  return false;
}

void contour_object::erase_unselected_frames(const uint8_t* selected, int32_t count) {
  if (!selected) return;
  // The entries are in ascending frame order: one pass renumbers the kept
  // ones and drops the rest. Entries outside 0 to count - 1 stay as they are.
  std::vector<int32_t> renumbered(static_cast<size_t>(std::max(count, 0)), -1);
  int32_t c = 0;
  // Selected frames get consecutive new numbers and the others keep -1. Flags 1, 0, 1, 1 give 0,
  // -1, 1, 2, so the entry of frame 3 becomes frame 2 and that of frame 1 is erased.
  for (int32_t f = 0; f < count; ++f)
    if (selected[f]) renumbered[static_cast<size_t>(f)] = c++;
  for (auto it = frames.begin(); it != frames.end();) {
    // This test also guards the lookups below, as renumbered has only count elements. New numbers
    // stay below count, so they cannot collide with the entries kept here.
    if (it->frame < 0 || it->frame >= count) {
      ++it;
    } else if (renumbered[static_cast<size_t>(it->frame)] >= 0) {
      it->frame = renumbered[static_cast<size_t>(it->frame)];
      ++it;
    } else {
      it = frames.erase(it);
    }
  }
}

// The pointer leads into the list itself, so it holds until that entry is erased.
frame_contours_t* contour_object::find_frame(int32_t frame) {
  for (frame_contours_t& e : frames)
    if (e.frame == frame) return &e;
  return nullptr;
}
