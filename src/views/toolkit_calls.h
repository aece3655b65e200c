// GTK and GLib functions the windows call directly, looked up in the
// process at run time: the toolkit's headers are not part of the build, and
// a function missing from the toolkit in use leaves its feature off.
#pragma once

#include <dlfcn.h>

// Sets f to the function `name` of the running process, or to null.
template <typename F>
void resolve_toolkit_call(F& f, const char* name) {
  f = reinterpret_cast<F>(::dlsym(RTLD_DEFAULT, name));
}
