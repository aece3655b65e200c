/*
 * Fills the table of toolkit functions by symbol name from the running process and shares it.
 */
#include "views/toolkit_calls.h"

#include <dlfcn.h>

namespace {

template <typename F>
void look_up(F& f, const char* name) {
  f = reinterpret_cast<F>(::dlsym(RTLD_DEFAULT, name));
}

toolkit_calls looked_up() {
  toolkit_calls calls;
#define NV_TOOLKIT_CALL_LOOK_UP(name, result, args) look_up(calls.name, #name);
  NV_TOOLKIT_CALLS(NV_TOOLKIT_CALL_LOOK_UP)
#undef NV_TOOLKIT_CALL_LOOK_UP
  return calls;
}

}  // namespace

const toolkit_calls& toolkit() {
  // Initialised once, even when threads race to the first call.
  static const toolkit_calls calls = looked_up();
  return calls;
}
