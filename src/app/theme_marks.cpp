#include "app/theme_marks.h"

#include <cstdlib>

#include "views/toolkit_calls.h"

namespace {

// The few toolkit calls needed, found in the running process: the program
// is built against the toolkit's wx layer only, and on another port they
// are simply absent.
struct gtk_calls {
  void* (*settings_get_default)() = nullptr;
  void (*object_get)(void*, const char*, ...) = nullptr;
  void (*free)(void*) = nullptr;
  void (*object_unref)(void*) = nullptr;
  void (*error_free)(void*) = nullptr;
  void* (*display_get_default)() = nullptr;
  int (*display_get_n_monitors)(void*) = nullptr;
  void* (*display_get_monitor)(void*, int) = nullptr;
  int (*monitor_get_scale_factor)(void*) = nullptr;
  void* (*screen_get_default)() = nullptr;
  void* (*css_provider_new)() = nullptr;
  int (*css_provider_load_from_data)(void*, const char*, long, void**) = nullptr;
  void (*add_provider_for_screen)(void*, void*, unsigned) = nullptr;
  void (*remove_provider_for_screen)(void*, void*) = nullptr;
  unsigned long (*signal_connect_data)(void*, const char*, void (*)(), void*, void*, int) = nullptr;

  template <class F>
  static bool find(F& f, const char* name) {
    resolve_toolkit_call(f, name);
    return f != nullptr;
  }
  bool load() {
    return find(settings_get_default, "gtk_settings_get_default") && find(object_get, "g_object_get") &&
           find(free, "g_free") && find(object_unref, "g_object_unref") &&
           find(error_free, "g_error_free") &&
           find(display_get_default, "gdk_display_get_default") &&
           find(display_get_n_monitors, "gdk_display_get_n_monitors") &&
           find(display_get_monitor, "gdk_display_get_monitor") &&
           find(monitor_get_scale_factor, "gdk_monitor_get_scale_factor") &&
           find(screen_get_default, "gdk_screen_get_default") &&
           find(css_provider_new, "gtk_css_provider_new") &&
           find(css_provider_load_from_data, "gtk_css_provider_load_from_data") &&
           find(add_provider_for_screen, "gtk_style_context_add_provider_for_screen") &&
           find(remove_provider_for_screen, "gtk_style_context_remove_provider_for_screen") &&
           find(signal_connect_data, "g_signal_connect_data");
  }
};

// An application's own rules: above the theme, below the user's style sheet.
constexpr unsigned kApplicationRules = 600;

gtk_calls calls;
bool calls_found = false;
bool watching_theme = false;
void* provider = nullptr;

// The theme as GTK chooses it: GTK_THEME first, then the settings, where a
// preference for dark windows takes the theme's dark variant.
std::string running_theme() {
  const char* forced = std::getenv("GTK_THEME");
  if (forced && *forced) return forced;
  void* settings = calls.settings_get_default();
  if (!settings) return {};
  char* name = nullptr;
  int dark = 0;
  calls.object_get(settings, "gtk-theme-name", &name, "gtk-application-prefer-dark-theme", &dark, nullptr);
  std::string theme = name ? name : "";
  calls.free(name);
  return dark ? theme + ":dark" : theme;
}

// The largest scale of the display's monitors (0 without a display).
int largest_scale() {
  void* display = calls.display_get_default();
  if (!display) return 0;
  int scale = 1;
  for (int k = 0, n = calls.display_get_n_monitors(display); k < n; ++k)
    if (void* monitor = calls.display_get_monitor(display, k))
      if (calls.monitor_get_scale_factor(monitor) > scale) scale = calls.monitor_get_scale_factor(monitor);
  const char* forced = std::getenv("GDK_SCALE");
  if (forced && std::atoi(forced) > scale) scale = std::atoi(forced);
  return scale;
}

}  // namespace

bool pre_drawn_marks_apply(const std::string& theme, int scale) {
  // The pre-drawn pictures are made for scale 1; the dark variant's marks
  // drawn from them differ from its SVG ones.
  return scale == 1 && theme == "Adwaita";
}

namespace {

bool install_rules() {
  if (provider) return true;
  void* screen = calls.screen_get_default();
  if (!screen) return false;
  void* made = calls.css_provider_new();
  if (!made) return false;
  // The theme's own selectors for these marks, with the second of the two
  // pictures that the theme offers for each.
  const char* rules =
      "check:checked { -gtk-icon-source: -gtk-recolor(url(\"resource:///org/gtk/libgtk/theme/Adwaita/assets/"
      "check-symbolic.symbolic.png\")); }\n"
      "check:indeterminate, radio:indeterminate { -gtk-icon-source: "
      "-gtk-recolor(url(\"resource:///org/gtk/libgtk/theme/Adwaita/assets/dash-symbolic.symbolic.png\")); }\n"
      "radio:checked { -gtk-icon-source: -gtk-recolor(url(\"resource:///org/gtk/libgtk/theme/Adwaita/assets/"
      "bullet-symbolic.symbolic.png\")); }\n";
  void* error = nullptr;
  if (!calls.css_provider_load_from_data(made, rules, -1, &error)) {
    // The theme's own marks stay.
    if (error) calls.error_free(error);
    calls.object_unref(made);
    return false;
  }
  calls.add_provider_for_screen(screen, made, kApplicationRules);
  provider = made;
  return true;
}

// A theme chosen while the program runs keeps its own marks; a return to
// Adwaita takes the pre-drawn marks again.
void on_theme_changed(void*, void*, void*) {
  if (pre_drawn_marks_apply(running_theme(), largest_scale()))
    install_rules();
  else
    drop_pre_drawn_marks();
}

}  // namespace

bool use_pre_drawn_marks() {
  if (!calls_found && !(calls_found = calls.load())) return false;
  if (!watching_theme) {
    if (void* settings = calls.settings_get_default()) {
      for (const char* change : {"notify::gtk-theme-name", "notify::gtk-application-prefer-dark-theme"})
        calls.signal_connect_data(settings, change, reinterpret_cast<void (*)()>(&on_theme_changed), nullptr,
                                  nullptr, 0);
      watching_theme = true;
    }
  }
  return pre_drawn_marks_apply(running_theme(), largest_scale()) && install_rules();
}

void drop_pre_drawn_marks() {
  if (!provider) return;
  if (void* screen = calls.screen_get_default()) calls.remove_provider_for_screen(screen, provider);
  calls.object_unref(provider);
  provider = nullptr;
}
