#include "app/theme_marks.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "views/toolkit_calls.h"

namespace {

// Whether the calls needed were found: the program is built against the
// toolkit's wx layer only, and on another port they are simply absent.
bool theme_calls_found() {
  const toolkit_calls& g = toolkit();
  return toolkit_has(g.gtk_settings_get_default, g.g_object_get, g.g_free, g.g_object_unref, g.g_error_free,
                     g.g_resources_get_info, g.gdk_display_get_default, g.gdk_display_get_n_monitors,
                     g.gdk_display_get_monitor, g.gdk_monitor_get_scale_factor, g.gdk_screen_get_default,
                     g.gtk_css_provider_new, g.gtk_css_provider_load_from_data,
                     g.gtk_style_context_add_provider_for_screen, g.gtk_style_context_remove_provider_for_screen,
                     g.g_signal_connect_data);
}

// The pictures the rules use, in the order of the rules' marks: ticked,
// mixed, chosen.
constexpr const char* kMarkPictures[] = {"check-symbolic.symbolic.png", "dash-symbolic.symbolic.png",
                                         "bullet-symbolic.symbolic.png"};

// An application's own rules: above the theme, below the user's style sheet.
constexpr unsigned kApplicationRules = 600;

bool watching_theme = false;
void* provider = nullptr;
// The folder of the toolkit's resources the pictures are taken from.
std::string mark_folder = kPreDrawnMarkFolder;

// The theme as GTK chooses it: GTK_THEME first, then the settings, where a
// preference for dark windows takes the theme's dark variant.
std::string running_theme() {
  const char* forced = std::getenv("GTK_THEME");
  if (forced && *forced) return forced;
  void* settings = toolkit().gtk_settings_get_default();
  if (!settings) return {};
  char* name = nullptr;
  int dark = 0;
  toolkit().g_object_get(settings, "gtk-theme-name", &name, "gtk-application-prefer-dark-theme", &dark, nullptr);
  std::string theme = name ? name : "";
  toolkit().g_free(name);
  return dark ? theme + ":dark" : theme;
}

// The largest scale of the display's monitors (0 without a display).
int largest_scale() {
  const toolkit_calls& g = toolkit();
  void* display = g.gdk_display_get_default();
  if (!display) return 0;
  int scale = 1;
  for (int k = 0, n = g.gdk_display_get_n_monitors(display); k < n; ++k)
    if (void* monitor = g.gdk_display_get_monitor(display, k))
      scale = std::max(scale, g.gdk_monitor_get_scale_factor(monitor));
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
  const toolkit_calls& g = toolkit();
  // A toolkit built without these pictures keeps the theme's own marks: a
  // rule naming a missing resource would leave the boxes without any.
  if (!pre_drawn_marks_present(mark_folder)) return false;
  void* screen = g.gdk_screen_get_default();
  if (!screen) return false;
  void* made = g.gtk_css_provider_new();
  if (!made) return false;
  // The theme's own selectors for these marks, with the second of the two
  // pictures that the theme offers for each.
  const std::string url = "-gtk-recolor(url(\"resource://" + mark_folder;
  const std::string rules = "check:checked { -gtk-icon-source: " + url + kMarkPictures[0] + "\")); }\n" +
                            "check:indeterminate, radio:indeterminate { -gtk-icon-source: " + url + kMarkPictures[1] +
                            "\")); }\n" + "radio:checked { -gtk-icon-source: " + url + kMarkPictures[2] + "\")); }\n";
  void* error = nullptr;
  if (!g.gtk_css_provider_load_from_data(made, rules.c_str(), -1, &error)) {
    // The theme's own marks stay.
    if (error) g.g_error_free(error);
    g.g_object_unref(made);
    return false;
  }
  g.gtk_style_context_add_provider_for_screen(screen, made, kApplicationRules);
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

bool pre_drawn_marks_present(const std::string& folder) {
  const toolkit_calls& g = toolkit();
  if (!theme_calls_found()) return false;
  for (const char* picture : kMarkPictures) {
    size_t size = 0;
    uint32_t flags = 0;
    void* error = nullptr;
    const bool found = g.g_resources_get_info((folder + picture).c_str(), 0, &size, &flags, &error);
    if (error) g.g_error_free(error);
    if (!found || size == 0) return false;
  }
  return true;
}

bool use_pre_drawn_marks(const std::string& folder) {
  if (!theme_calls_found()) return false;
  if (folder != mark_folder) drop_pre_drawn_marks();
  mark_folder = folder;
  if (!watching_theme) {
    if (void* settings = toolkit().gtk_settings_get_default()) {
      for (const char* change : {"notify::gtk-theme-name", "notify::gtk-application-prefer-dark-theme"})
        toolkit().g_signal_connect_data(settings, change,
                                        reinterpret_cast<toolkit_calls::callback_t>(&on_theme_changed), nullptr,
                                        nullptr, 0);
      watching_theme = true;
    }
  }
  return pre_drawn_marks_apply(running_theme(), largest_scale()) && install_rules();
}

void drop_pre_drawn_marks() {
  if (!provider) return;
  const toolkit_calls& g = toolkit();
  if (void* screen = g.gdk_screen_get_default()) g.gtk_style_context_remove_provider_for_screen(screen, provider);
  g.g_object_unref(provider);
  provider = nullptr;
}
