// What the Fit shape model page shows, free of its windows: the model's
// name, the undefined landmarks, the object choices, the registration type
// and the flexibility slider's meaning, and the values of the page's fields,
// which the shape-model operations take when they run.
#pragma once

#include <vector>

#include <wx/string.h>

#include "models/fit_model.h"

struct fit_model_page_model {
  static constexpr int kSSM = 0, kLAD = 1;

  wxString model_name = L"none";
  wxString undefined_landmarks = L"none";
  // The entries of "Points from:" and "Contours to:" (the objects' names)
  // and the object each selects, -1 for none.
  std::vector<wxString> objects;
  int points_from = -1, contours_to = -1;
  // "Registration type" may be changed: the model has shape modes.
  bool registration_enabled = false;
  wxString flexibility_label = L"Nonrigid flexibility:";
  int flexibility_max = 10;
  bool interpolate_enabled = false;
  // The fields as the page starts: LAD, a contour accuracy of 0.1 pixels.
  fit_page_values values = start_values();

  static fit_page_values start_values();
  // The objects' names changed: each choice keeps its object while it is
  // still listed, else takes object 0.
  void set_objects(const std::vector<wxString>& names);
  // Registration type chosen (kSSM or kLAD) for a model of modes shape
  // modes: the flexibility slider's label and range, its value back to 0.
  void set_registration_type(int type, int modes);
  // A model was loaded (or cleared): SSM when it has shape modes, else LAD.
  void model_loaded(int modes);
  // What an operation changed of the fields: the search range, its maximum
  // and its label.
  void take_search_range(const fit_page_values& from);
};
