// The GLib, GDK, GTK and ATK functions the windows call directly, each
// declared once here and looked up once in the running process: the build
// has the toolkit's wx layer only, not GTK's headers, and a function the
// toolkit in use lacks stays null, which leaves its feature off.
#pragma once

#include <cstddef>
#include <cstdint>

// A widget's allocation (GtkAllocation, GdkRectangle).
struct toolkit_rect {
  int x, y, width, height;
};

// The calls: name, result, arguments (as C types, GTK's pointers as void*).
// clang-format off
#define NV_TOOLKIT_CALLS(X)                                                                      \
  X(g_free, void, (void*))                                                                       \
  X(g_object_get, void, (void*, const char*, ...))                                               \
  X(g_object_get_data, void*, (void*, const char*))                                              \
  X(g_object_set_data, void, (void*, const char*, void*))                                        \
  X(g_object_unref, void, (void*))                                                               \
  X(g_error_free, void, (void*))                                                                 \
  X(g_resources_get_info, int, (const char*, int, size_t*, uint32_t*, void**))                   \
  X(g_signal_connect_data, unsigned long, (void*, const char*, void (*)(), void*,                \
                                           void (*)(void*, void*), int))                         \
  X(g_signal_emit_by_name, void, (void*, const char*, ...))                                      \
  X(g_slist_free, void, (void*))                                                                 \
  X(g_slist_index, int, (void*, const void*))                                                    \
  X(g_type_check_instance_is_a, int, (void*, unsigned long))                                     \
  X(gdk_display_get_default, void*, ())                                                          \
  X(gdk_display_get_monitor, void*, (void*, int))                                                \
  X(gdk_display_get_n_monitors, int, (void*))                                                    \
  X(gdk_event_free, void, (void*))                                                               \
  X(gdk_event_get_event_type, int, (const void*))                                                \
  X(gdk_event_get_keyval, int, (const void*, unsigned*))                                         \
  X(gdk_event_get_scroll_deltas, int, (const void*, double*, double*))                           \
  X(gdk_event_get_scroll_direction, int, (const void*, int*))                                    \
  X(gdk_frame_clock_get_frame_counter, int64_t, (void*))                                         \
  X(gdk_frame_clock_request_phase, void, (void*, int))                                           \
  X(gdk_monitor_get_scale_factor, int, (void*))                                                  \
  X(gdk_screen_get_default, void*, ())                                                           \
  X(gdk_window_freeze_updates, void, (void*))                                                    \
  X(gdk_window_get_frame_clock, void*, (void*))                                                  \
  X(gdk_window_thaw_updates, void, (void*))                                                      \
  X(gdk_x11_window_get_xid, unsigned long, (void*))                                              \
  X(gtk_container_check_resize, void, (void*))                                                   \
  X(gtk_container_forall, void, (void*, void (*)(void*, void*), void*))                          \
  X(gtk_container_get_type, unsigned long, ())                                                   \
  X(gtk_css_provider_load_from_data, int, (void*, const char*, long, void**))                    \
  X(gtk_css_provider_new, void*, ())                                                             \
  X(gtk_file_chooser_get_current_name, char*, (void*))                                           \
  X(gtk_file_chooser_get_filter, void*, (void*))                                                 \
  X(gtk_file_chooser_list_filters, void*, (void*))                                               \
  X(gtk_file_chooser_set_current_name, void, (void*, const char*))                               \
  X(gtk_get_current_event, void*, ())                                                            \
  X(gtk_range_get_type, unsigned long, ())                                                       \
  X(gtk_scrolled_window_set_overlay_scrolling, void, (void*, int))                               \
  X(gtk_settings_get_default, void*, ())                                                         \
  X(gtk_style_context_add_provider_for_screen, void, (void*, void*, unsigned))                   \
  X(gtk_style_context_remove_provider_for_screen, void, (void*, void*))                          \
  X(gtk_widget_get_accessible, void*, (void*))                                                   \
  X(gtk_widget_get_allocation, void, (void*, toolkit_rect*))                                     \
  X(gtk_widget_get_preferred_height, void, (void*, int*, int*))                                  \
  X(gtk_widget_get_realized, int, (void*))                                                       \
  X(gtk_widget_get_toplevel, void*, (void*))                                                     \
  X(gtk_widget_get_window, void*, (void*))                                                       \
  X(gtk_widget_is_ancestor, int, (void*, void*))                                                 \
  X(gtk_widget_set_allocation, void, (void*, const toolkit_rect*))                               \
  X(gtk_window_get_focus, void*, (void*))                                                        \
  X(gtk_window_get_size, void, (void*, int*, int*))                                              \
  X(gtk_window_get_type, unsigned long, ())                                                      \
  X(atk_object_set_name, void, (void*, const char*))
// clang-format on

struct toolkit_calls {
  // A signal handler as g_signal_connect_data takes it.
  using callback_t = void (*)();
#define NV_TOOLKIT_CALL_MEMBER(name, result, args) result(*name) args = nullptr;
  NV_TOOLKIT_CALLS(NV_TOOLKIT_CALL_MEMBER)
#undef NV_TOOLKIT_CALL_MEMBER
};

// The calls, looked up at the first use.
const toolkit_calls& toolkit();

// Whether every one of the given calls was found.
template <typename... F>
bool toolkit_has(F*... calls) {
  return ((calls != nullptr) && ...);
}

// The GdkWindow of a widget (a toolkit window's handle), or null.
inline void* toolkit_gdk_window(void* widget) {
  const toolkit_calls& tk = toolkit();
  return widget && tk.gtk_widget_get_window ? tk.gtk_widget_get_window(widget) : nullptr;
}

// Runs the layout the toolkit has queued for the widget's window now rather
// than at its next frame: a widget painted at once (wxWindow::Update) in the
// handler of a change that queued it would otherwise be drawn with the
// sizes from before the change.
inline void toolkit_settle_layout(void* widget) {
  const toolkit_calls& tk = toolkit();
  if (!widget || !toolkit_has(tk.gtk_widget_get_toplevel, tk.gtk_container_check_resize)) return;
  if (void* top = tk.gtk_widget_get_toplevel(widget)) tk.gtk_container_check_resize(top);
}
