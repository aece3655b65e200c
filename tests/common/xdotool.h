// xdotool on the test's display: keys, clicks and window searches as a
// user's input reaches the program, through the X server.
#pragma once

#include <cstdio>
#include <string>

// Runs `xdotool ARGS`; true when it succeeded. Its first line of output,
// without the line end, in `out` when given.
inline bool xdotool(const std::string& args, std::string* out = nullptr) {
  FILE* p = ::popen(("xdotool " + args + " 2>/dev/null").c_str(), "r");
  if (!p) return false;
  char line[512] = {};
  const bool got = std::fgets(line, sizeof line, p) != nullptr;
  while (std::fgetc(p) != EOF) {
  }
  const int status = ::pclose(p);
  if (out) {
    *out = got ? line : "";
    while (!out->empty() && (out->back() == '\n' || out->back() == '\r')) out->pop_back();
  }
  return status == 0;
}
