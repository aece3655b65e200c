// The dispatcher: the common frame of every function call, and the tags that
// act on data files, surfaces, thickness mapping and calibration. The view
// tags are in script_view_tags.cpp.
#include <wx/filename.h>

#include <algorithm>
#include <cmath>

#include "data/file_save.h"
#include "data/objects.h"
#include "registry/printable_text.h"
#include "registry/resource_table.h"
#include "script/script.h"

namespace {

constexpr int kOpacityFirstId = 6778;
constexpr int kLastObject = NUM_USER_OBJECTS - 1;

// Tags that run handlers in order, while a control is enabled (none: always).
struct handler_tag {
  const wchar_t* tag;
  bool needs_control;
  script_control control;
  bool results_name;  // the results name is rebuilt first
  std::vector<script_handler> handlers;
};

const std::vector<handler_tag>& handler_tags() {
  using c = script_control;
  using h = script_handler;
  static const std::vector<handler_tag> table = {
      {L"SURFACE_ALL", false, c::object, false, {h::update_all_surfaces}},
      {L"SURFACE_CURRENT", true, c::update_current, false, {h::update_current_surface}},
      {L"THICKNESS_SURF_FIT", true, c::map_current, false, {h::thickness_surface, h::thickness_map}},
      {L"THICKNESS_EST_DENSITY", true, c::estimate_density, false, {h::thickness_density}},
      {L"THICKNESS_CREATE", true, c::create_alternate, false, {h::thickness_surface, h::thickness_create}},
      {L"THICKNESS_COMPARE", true, c::compare, false, {h::thickness_surface, h::thickness_compare}},
      {L"THICKNESS_SURF_SAVE", true, c::save_results, true, {h::thickness_surface, h::thickness_save}},
      {L"THICKNESS_SURF_LOAD", true, c::load_results, true, {h::thickness_surface, h::thickness_load}},
      {L"DICOM_CALIBRATE", false, c::object, false, {h::calibrate}},
  };
  return table;
}

// Tags that find their argument in a choice: select it and run the handler,
// or (CURRENT_OBJECT) write the object's index.
struct choice_tag {
  const wchar_t* tag;
  bool needs_enabled;
  script_control choice;
  bool has_handler;
  script_handler handler;
  const wchar_t* missing;  // before the name; the name and "' does not exist." follow
  bool name_in_message;
};

const std::vector<choice_tag>& choice_tags() {
  using c = script_control;
  using h = script_handler;
  static const std::vector<choice_tag> table = {
      {L"SURFACE_RESOLUTION", false, c::resolution, true, h::surface_resolution, L" selected SURFACE_RESOLUTION '", true},
      {L"SURFACE_SMOOTHING", false, c::smoothing, true, h::surface_smoothing, L" selected SURFACE_SMOOTHING does not exist.", false},
      {L"CURRENT_OBJECT", true, c::object, false, h::update_all_surfaces, L" Specified current surface '", true},
      {L"THICKNESS_SURFACE", true, c::current_surface, true, h::thickness_surface, L" Specified current surface '", true},
      {L"THICKNESS_ALTERNATE", true, c::alternate_surface, true, h::thickness_surface, L" Specified alternate surface '", true},
  };
  return table;
}

// The extension a format argument asks for, empty when it names none.
wxString format_extension(const wxString& a, bool nifti_too) {
  for (const wchar_t* p : {L"ply", L"PLY", L"Ply"})
    if (a.StartsWith(p)) return L"ply";
  if (nifti_too)
    for (const wchar_t* p : {L"nii", L"NII", L"Nii"})
      if (a.StartsWith(p)) return L"nii.gz";
  return wxString();
}

// The name that leads every saved file's name in a run over several data
// files ("scan_" for scan.hm); empty otherwise.
wxString data_file_lead(bool wanted) {
  if (!wanted) return wxString();
  const wxString name = resource_table->RES_ASCII_FILENAME->read().GetName();
  return name.empty() ? wxString() : name + L"_";
}

// An object's name, or its number when it has none.
wxString object_name(long k) {
  const contour_object* objects = resource_table->RES_OBJECT->read();
  const wxString name = objects && k >= 0 && k < NUM_USER_OBJECTS ? objects[k].name : wxString();
  return wxString(name).Strip(wxString::both).empty() ? wxString::Format(L"%li", k) : name;
}

// A path beside the data file whose name part is made safe for a file name.
wxString beside_data_file(const wxString& part, long object, const wxString& extension) {
  const wxFileName data = resource_table->RES_ASCII_FILENAME->read();
  wxFileName path(data.GetPath(wxPATH_GET_VOLUME), safe_file_name_part(part, int(object)));
  // "nii.gz" is one extension: SetExt would keep only its last dot's part.
  return path.GetFullPath() + L"." + extension;
}

void write_results_name(const wxString& text) { resource_table->RES_SCRIPT_RESULTS_NAME->write(text); }

}  // namespace

// ---- the common frame ------------------------------------------------------------

void Script::call_function(const wxString& tag, std::vector<wxString> arguments) {
  if (tag == kScriptInitialState) return;
  const auto known = function_tags.find(tag);
  if (known == function_tags.end()) {
    log_error(L"Error in parsing. Function name not recognised in call command constructed by the script.");
    return;
  }
  if (static_cast<int32_t>(arguments.size()) < known->second) {
    log_error(L"Error in parsing. Not enough function arguments in call command constructed by the script.");
    return;
  }
  if (!arguments.empty()) resource_table->RES_SCRIPT_FUNC_ARG->write(arguments.front());
  // What the handlers log is headed by the tag and its first argument.
  command_heading under(*this, arguments.empty() ? tag : tag + L" " + printable_text(echo(arguments.front())));
  if (!call_data_tag(tag, arguments) && !call_view_tag(tag, arguments))
    report(L"ERROR Function name tag not recognised: '" + tag + L"'");
  if (has_progress) update_progress(false);
}

bool Script::require_enabled(script_control control, const wxString& tag) {
  if (host_.window().control_enabled(control)) return true;
  report(L"ERROR " + tag + L" is currently disabled.");
  return false;
}

// ---- data, surface, thickness and calibration tags ---------------------------------

bool Script::call_data_tag(const wxString& tag, const std::vector<wxString>& arguments) {
  resource_table_t& rt = *resource_table;
  script_window& window = host_.window();
  const wxString first = arguments.empty() ? wxString() : arguments.front();

  for (const handler_tag& t : handler_tags()) {
    if (tag != t.tag) continue;
    if (t.needs_control && !require_enabled(t.control, tag)) return true;
    if (t.results_name) update_results_name();
    for (script_handler h : t.handlers) window.run_handler(h);
    report(L"MESSAGE run " + tag);
    return true;
  }
  for (const choice_tag& t : choice_tags()) {
    if (tag != t.tag) continue;
    if (t.needs_enabled && !require_enabled(t.choice, tag)) return true;
    const int position = window.find_item(t.choice, first);
    if (position < 0) {
      report(L"ERROR" + wxString(t.missing) + (t.name_in_message ? first + L"' does not exist." : wxString()));
      return true;
    }
    if (t.has_handler) {
      window.select_item(t.choice, position);
      window.run_handler(t.handler);
    } else {
      rt.CURRENT_OBJECT->write(position);
    }
    report(L"MESSAGE run " + tag);
    return true;
  }

  if (tag == L"FILE_OPEN") {
    if (!close_before_open(first)) return true;
    const bool ok = host_.file_open();
    // What the run saves from now on is saved for this file.
    if (ok) data_file_ = output_key(first);
    // A failure the handler reported itself has already failed the run.
    if (!ok && success) report(L"ERROR Failed to open file: " + first);
    report(L"MESSAGE run FILE_OPEN");
  } else if (tag == L"FILE_CLOSE") {
    // A script's close asks nothing: what it drops unsaved is logged.
    const wxString dropped = host_.unsaved_changes();
    if (!host_.file_close())
      report(L"ERROR Failed to close the open data.");
    else if (!dropped.empty())
      report(L"WARNING Closed without saving the changes to " + dropped);
    report(L"MESSAGE run FILE_CLOSE");
    host_.show_scripts_page();
  } else if (tag == L"FILE_SAVE" || tag == L"FILE_SAVEAS") {
    if (tag == L"FILE_SAVEAS") {
      wxFileName name = rt.RES_ASCII_FILENAME->read();
      // The suffix may not lead the copy out of the data file's folder.
      name.SetName(safe_file_name_part(name.GetName() + L"_" + first, 0));
      rt.RES_ASCII_FILENAME->write(name);
      if (safe_file_name_part(first, 0) != first)
        report(L"WARNING FILE_SAVEAS takes a suffix for the data file's name, not a path or name: the copy is "
               L"saved as " + printable_text(name.GetFullPath()));
    }
    // A save that fails must not pass as done.
    if (!host_.file_save()) report(L"ERROR Failed to save file: " + printable_text(rt.RES_ASCII_FILENAME->read().GetFullPath()));
    report(L"MESSAGE run " + tag);
  } else if (tag == L"SURFACE_SMOOTH_TYPE") {
    report(L"MESSAGE ignored SURFACE_SMOOTH_TYPE - this is no longer implemented");
  } else if (tag == L"IMPORT_SURFACE") {
    if (require_enabled(script_control::import_surface, tag)) import_surface(first);
  } else if (tag == L"RENAME_CURRENT") {
    if (!require_enabled(script_control::object, tag)) return true;
    const long k = rt.CURRENT_OBJECT->read();
    contour_object* objects = rt.RES_OBJECT->read();
    if (objects && k >= 0 && k < NUM_USER_OBJECTS) {
      objects[k].name = first;
      rt.OBJECT->write();
    }
    report(L"MESSAGE run " + tag);
  } else if (tag == L"SAVE_CURRENT_SURFACE") {
    if (require_enabled(script_control::save_current, tag)) save_current_surface(arguments);
  } else if (tag == L"OBJECT_OPACITY") {
    object_opacity(first, arguments[1]);
  } else if (tag == L"THICKNESS_SAVE_ALTERNATE") {
    if (require_enabled(script_control::alternate_surface, tag)) save_alternate_surface(arguments);
  } else {
    return false;
  }
  return true;
}

// One data set at a time: the open one is closed first, under the rule about
// unsaved changes that a run over a file list follows, or nothing is opened.
bool Script::close_before_open(const wxString& path) {
  if (resource_table->RES_BUF_FRAMES->read() <= 0) return true;
  if (!host_.may_close_open_data()) {
    report(L"ERROR The open data has unsaved changes, so it was not closed and " + printable_text(path) +
           L" was not opened.");
    return false;
  }
  if (!host_.file_close() || resource_table->RES_BUF_FRAMES->read() > 0) {
    report(L"ERROR Failed to close the open data, so " + printable_text(path) + L" was not opened.");
    return false;
  }
  return true;
}

void Script::import_surface(const wxString& argument) {
  resource_table_t& rt = *resource_table;
  const long current = rt.CURRENT_OBJECT->read();
  std::vector<wxString> found;
  const wxFileName given(argument);
  if (given.IsAbsolute()) {
    // A full path names one file, wherever the data file lies.
    if (given.FileExists()) found.push_back(given.GetFullPath());
  } else {
    const wxString folder = rt.RES_ASCII_FILENAME->read().GetPath(wxPATH_GET_VOLUME);
    if (!folder.empty() && host_.directory_exists(folder)) {
      if (given.HasExt()) {
        found = host_.list_files(folder, L"*" + argument);
      } else {
        found = host_.list_files(folder, L"*" + argument + L"*.ply");
        if (found.empty()) found = host_.list_files(folder, L"*" + argument + L"*.wrl");
      }
    }
  }
  if (found.empty()) report(L"ERROR no surfaces found in IMPORT_SURFACE.");
  for (size_t i = 0; i < found.size(); ++i) {
    const long k = current + static_cast<long>(i);
    if (i > 0) {
      if (k > kLastObject) {
        report(L"ERROR too many surfaces to import in IMPORT_SURFACE.");
        break;
      }
      rt.CURRENT_OBJECT->write(k);
    }
    // An object without a row of its own would be invisible and not saved
    // with the data: the rows reach it first.
    if (k >= rt.CURRENT_MAX_OBJECTS->read() && k <= kLastObject) {
      rt.CURRENT_MAX_OBJECTS->write(k + 1);
      rt.CURRENT_OBJECT->write(k);
    }
    write_results_name(found[i]);
    host_.window().run_handler(script_handler::import_surface);
    report(L"MESSAGE run IMPORT_SURFACE");
  }
  rt.CURRENT_OBJECT->write(current);
}

void Script::save_current_surface(const std::vector<wxString>& arguments) {
  const long k = resource_table->CURRENT_OBJECT->read();
  wxString part = data_file_lead(names_take_data_file()) + object_name(k);
  wxString extension = L"wrl";
  const wxString a1 = arguments.size() > 0 ? arguments[0] : wxString();
  const wxString asked = format_extension(a1, true);
  if (!asked.empty()) {
    extension = asked;
  } else {
    part += a1;
    if (arguments.size() > 1 && !format_extension(arguments[1], true).empty())
      extension = format_extension(arguments[1], true);
  }
  write_results_name(beside_data_file(part, k, extension));
  host_.window().run_handler(script_handler::save_current_surface);
  report(L"MESSAGE run SAVE_CURRENT_SURFACE");
}

void Script::save_alternate_surface(const std::vector<wxString>& arguments) {
  resource_table_t& rt = *resource_table;
  const long current = rt.CURRENT_OBJECT->read();
  const int alternate = host_.window().selection(script_control::alternate_surface);
  if (alternate < 0 || alternate > kLastObject) {
    report(L"ERROR THICKNESS_SAVE_ALTERNATE has no alternate surface selected.");
    return;
  }
  wxString part = data_file_lead(names_take_data_file()) + object_name(current) + L"_alternate";
  wxString extension = L"wrl";
  const wxString a1 = arguments.size() > 0 ? arguments[0] : wxString();
  if (!format_extension(a1, false).empty()) {
    extension = L"ply";
  } else {
    part += a1;
    if (arguments.size() > 1 && !format_extension(arguments[1], false).empty()) extension = L"ply";
  }
  const wxString path = beside_data_file(part, current, extension);
  rt.CURRENT_OBJECT->write(alternate);
  write_results_name(path);
  host_.window().run_handler(script_handler::save_current_surface);
  report(L"MESSAGE run THICKNESS_SAVE_ALTERNATE");
  rt.CURRENT_OBJECT->write(current);
}

void Script::object_opacity(const wxString& name, const wxString& alpha) {
  const int position = host_.window().find_item(script_control::object, name);
  if (position < 0) {
    report(L"ERROR Object for OBJECT_OPACITY '" + name + L"' does not exist.");
    return;
  }
  double value = 0;
  if (!alpha.ToCDouble(&value) || !std::isfinite(value)) {
    report(L"ERROR OBJECT_OPACITY alpha '" + alpha + L"' not a float.");
    return;
  }
  // The slider's position stays alpha x 100; the opacity it gives (position
  // / 255) is kept within 0..1. A decimal alpha such as 2.55 means its
  // hundredths exactly, which the product in binary falls just short of.
  const double scaled = value * 100.0;
  const double position_value = std::clamp(std::trunc(scaled + (scaled >= 0 ? 1e-6 : -1e-6)), 0.0, 255.0);
  host_.window().run_handler(script_handler::object_opacity, kOpacityFirstId + position,
                             static_cast<int>(position_value));
  report(L"MESSAGE run OBJECT_OPACITY");
}
