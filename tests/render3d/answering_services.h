// The 3D view's services for on-screen tests: the depth under the pointer,
// the dialogs' answers and the thickness engine's replies given by the test,
// the objects handed to deletion recorded. An answer left unset takes the
// view's own way.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "render3d/outline_canvas.h"

class answering_services : public outline_services {
 public:
  using outline_services::outline_services;

  // Installs a fresh set on the view and returns it (the view owns it).
  static answering_services& install(outline_canvas& view) {
    auto services = std::make_unique<answering_services>(view);
    answering_services& kept = *services;
    view.set_services(std::move(services));
    return kept;
  }

  std::function<bool(float& depth)> depth;
  std::function<bool(const wxString& caption, wxString& text)> text;
  std::function<int(const wxString& caption, const std::vector<wxString>& choices)> choice;
  std::function<bool(const probe_measurement& at, double range)> thickness;
  std::vector<std::vector<int32_t>> deleted;

  bool read_depth(int32_t x, int32_t y, float& d) override {
    return depth ? depth(d) : outline_services::read_depth(x, y, d);
  }
  bool enter_text(const wxString& caption, const wxString& prompt, wxString& t) override {
    return text ? text(caption, t) : outline_services::enter_text(caption, prompt, t);
  }
  int choose(const wxString& caption, const wxString& message, const std::vector<wxString>& choices) override {
    return choice ? choice(caption, choices) : outline_services::choose(caption, message, choices);
  }
  void delete_objects(const std::vector<int32_t>& objects) override { deleted.push_back(objects); }
  bool measure_thickness(const probe_measurement& at, double range) override {
    return thickness ? thickness(at, range) : outline_services::measure_thickness(at, range);
  }
};
