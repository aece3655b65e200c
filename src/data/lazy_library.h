// A shared library opened on first use. Readers of formats that a run may
// never meet (TIFF, JPEG, JPEG 2000) and the least-squares fits keep their
// libraries out of the program's start: loading and relocating them costs
// every run, also one that only prints its usage.
#pragma once

#include <wx/string.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class lazy_library {
 public:
  // The library's name for messages, its soname, and the functions that
  // must all be there, in the order of the caller's table of pointers.
  lazy_library(const char* title, const char* soname, const char* const* functions, size_t count);
  lazy_library(const lazy_library&) = delete;
  lazy_library& operator=(const lazy_library&) = delete;

  // The table of function pointers, filled on the first call; nullptr when
  // the library or one of its functions is missing, with why naming the
  // library. A failure is remembered: the library is not tried again.
  void* const* functions(wxString* why = nullptr);

  // Tests: the next use opens soname instead, as if nothing had been
  // opened before (an empty soname restores the one found at configure
  // time).
  void use_soname_for_test(const std::string& soname);

 private:
  const char* title_;
  std::string soname_;
  const std::string configured_;
  const char* const* names_;
  size_t count_;
  std::mutex mutex_;
  bool tried_ = false;
  void** table_ = nullptr;
  // Every table filled, the current one last; kept to the end, as callers
  // may hold an earlier one after a test switched the soname.
  std::vector<std::unique_ptr<void*[]>> tables_;
  wxString error_;
};

// A typed view of a lazy_library's table: Api is a struct of function
// pointers, one per name, in order.
template <class Api>
const Api* lazy_api(lazy_library& library, wxString* why) {
  static_assert(sizeof(Api) % sizeof(void*) == 0, "a table of pointers");
  return reinterpret_cast<const Api*>(library.functions(why));
}
