// The window manager the program's screen tests run under.
#pragma once

#include <string>

// Why no window manager runs on the test's display (empty when openbox
// does), and whether that is because openbox is not installed.
extern std::string g_window_manager_missing;
extern bool g_window_manager_not_installed;
