/*
 * Opens a shared library on the first request and resolves a fixed list of names into a table of
 * pointers. The outcome, table or error text, answers later requests until the soname is switched,
 * and one mutex guards it all.
 */
#include "data/lazy_library.h"

#include <dlfcn.h>

lazy_library::lazy_library(const char* title, const char* soname, const char* const* functions, size_t count)
    : title_(title), soname_(soname), configured_(soname), names_(functions), count_(count) {}

void* const* lazy_library::functions(wxString* why) {
  // Held while the library loads, so threads arriving together wait for the finished outcome.
  std::lock_guard<std::mutex> lock(mutex_);
  if (!tried_) {
    tried_ = true;
    // Never closed: the functions stay valid until the program ends.
    void* handle = ::dlopen(soname_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* e = ::dlerror();
      error_ = wxString::Format(L"The %s library (%s) could not be loaded: %s", title_, soname_,
                                e ? wxString::FromUTF8(e) : wxString(L"not found"));
    } else {
      auto table = std::make_unique<void*[]>(count_);
      // Stops at the first missing function; the partly filled table is then freed and never
      // handed out.
      for (size_t k = 0; k < count_ && error_.empty(); ++k) {
        ::dlerror();
        table[k] = ::dlsym(handle, names_[k]);
        if (!table[k])
          error_ = wxString::Format(L"The %s library (%s) lacks the function %s.", title_, soname_, names_[k]);
      }
      if (error_.empty()) {
        // Moving the owner into tables_ leaves the array where it is, so this pointer stays valid.
        table_ = table.get();
        tables_.push_back(std::move(table));
      }
    }
  }
  if (!table_ && why) *why = error_;
  return table_;
}

void lazy_library::use_soname_for_test(const std::string& soname) {
  std::lock_guard<std::mutex> lock(mutex_);
  soname_ = soname.empty() ? configured_ : soname;
  tried_ = false;
  table_ = nullptr;  // a table once filled stays in tables_: callers may hold it
  error_.clear();
}
