// Collects the messages GTK and GDK write to the terminal (their warnings
// and criticals) while a test runs in the program's own process. GLib takes
// one log writer per process: it is installed at the first use and passes
// every message on to GLib's default writer, so the terminal still shows
// them. Looked up at run time, as the build has no GLib headers.
#pragma once

#include <cstddef>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <dlfcn.h>

class toolkit_messages {
 public:
  // Starts collecting; false when GLib's writer could not be installed.
  toolkit_messages() : installed_(install()) {
    std::lock_guard<std::mutex> lock(store().mutex);
    store().texts.clear();
    store().collecting = true;
  }
  ~toolkit_messages() {
    std::lock_guard<std::mutex> lock(store().mutex);
    store().collecting = false;
  }
  toolkit_messages(const toolkit_messages&) = delete;
  toolkit_messages& operator=(const toolkit_messages&) = delete;

  bool installed() const { return installed_; }
  // "Gtk-WARNING: ..." and the like, in the order written.
  std::vector<std::string> texts() const {
    std::lock_guard<std::mutex> lock(store().mutex);
    return store().texts;
  }

 private:
  struct field {
    const char* key;
    const void* value;
    long length;  // -1: a nul-terminated string
  };
  using writer_t = int (*)(int level, const field* fields, std::size_t n, void* data);
  struct shared {
    std::mutex mutex;
    std::vector<std::string> texts;
    bool collecting = false;
    writer_t fallback = nullptr;
  };
  static shared& store() {
    static shared s;
    return s;
  }
  static std::string text_of(const field& f) {
    if (!f.value) return {};
    const char* v = static_cast<const char*>(f.value);
    return f.length < 0 ? std::string(v) : std::string(v, std::size_t(f.length));
  }
  static int write(int level, const field* fields, std::size_t n, void* data) {
    std::string domain, message;
    for (std::size_t i = 0; i < n; ++i) {
      if (std::strcmp(fields[i].key, "GLIB_DOMAIN") == 0) domain = text_of(fields[i]);
      if (std::strcmp(fields[i].key, "MESSAGE") == 0) message = text_of(fields[i]);
    }
    // G_LOG_LEVEL_CRITICAL and G_LOG_LEVEL_WARNING.
    const char* kind = (level & (1 << 3)) ? "CRITICAL" : (level & (1 << 4)) ? "WARNING" : nullptr;
    if (kind && (domain == "Gtk" || domain == "Gdk")) {
      std::lock_guard<std::mutex> lock(store().mutex);
      if (store().collecting) store().texts.push_back(domain + "-" + kind + ": " + message);
    }
    return store().fallback ? store().fallback(level, fields, n, data) : 1;
  }
  static bool install() {
    static const bool done = [] {
      using set_t = void (*)(writer_t, void*, void (*)(void*));
      const auto set = reinterpret_cast<set_t>(::dlsym(RTLD_DEFAULT, "g_log_set_writer_func"));
      store().fallback = reinterpret_cast<writer_t>(::dlsym(RTLD_DEFAULT, "g_log_writer_default"));
      if (!set || !store().fallback) return false;
      set(&toolkit_messages::write, nullptr, nullptr);
      return true;
    }();
    return done;
  }
  bool installed_;
};
