/*
 * Keeps the page's settings consistent when objects, models or the registration type change,
 * without touching a window.
 */
#include "tasks/fit_model_page_model.h"

#include <algorithm>

fit_page_values fit_model_page_model::start_values() {
  fit_page_values v;
  v.registration_type = kLAD;
  v.contour_accuracy = 1;
  return v;
}

void fit_model_page_model::set_objects(const std::vector<wxString>& names) {
  const int count = int(names.size());
  // Choices go by index, not name: with 4 names, 3 stays, while 5 or -1 becomes 0.
  for (int* chosen : {&points_from, &contours_to})
    *chosen = count == 0 ? -1 : *chosen >= 0 && *chosen < count ? *chosen : 0;
  objects = names;
}

void fit_model_page_model::set_registration_type(int type, int modes) {
  values.registration_type = type;
  const bool ssm = type == kSSM;
  flexibility_label = ssm ? L"Number of SSM modes:" : L"Nonrigid flexibility:";
  // SSM with 7 modes gives 0 to 7; a negative count gives 0.
  flexibility_max = ssm ? std::max(0, modes) : 10;
  values.flexibility = 0;
}

void fit_model_page_model::model_loaded(int modes) {
  // Without modes only LAD remains, so the choice is locked.
  registration_enabled = modes > 0;
  set_registration_type(registration_enabled ? kSSM : kLAD, modes);
}

void fit_model_page_model::take_search_range(const fit_page_values& from) {
  values.search_range = from.search_range;
  values.search_range_max = from.search_range_max;
  values.search_range_label = from.search_range_label;
}
