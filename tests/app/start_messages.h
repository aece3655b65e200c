// Starts of the program whose terminal must hold no message of the
// toolkit's widgets: each under openbox or not, at a GDK_SCALE or none,
// with a data file or not, in a fresh configuration folder of its own.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/window_manager_session.h"

struct start_case {
  const char* what;
  bool window_manager;
  const char* scale;  // GDK_SCALE, or none
  bool with_file;
};

// How a start ended: well (exit status 0) or not, how, and what it wrote.
struct start_outcome {
  bool ended_well = false;
  std::string how, output;
};
using start_runner = std::function<start_outcome(const std::vector<std::string>& args, const char* scale)>;

// Runs each case through `run` with a configuration folder under `root`
// (and `data` named when the case has a file) and expects a good end, the
// first screen shown and no "Gtk-" line. Returns why the cases under
// openbox were not run, empty when every case ran.
inline std::string expect_starts_without_toolkit_messages(const std::vector<start_case>& cases,
                                                          const std::filesystem::path& root,
                                                          const std::filesystem::path& data, const start_runner& run) {
  int n = 0;
  std::string not_run;
  for (const start_case& c : cases) {
    std::unique_ptr<window_manager_session> manager;
    if (c.window_manager) {
      manager = std::make_unique<window_manager_session>();
      if (manager->not_installed()) {
        not_run = manager->missing();
        continue;
      }
      EXPECT_TRUE(manager->missing().empty()) << c.what << ": " << manager->missing();
      if (!manager->missing().empty()) continue;
    }
    const std::filesystem::path cfg = root / ("cfg_" + std::to_string(n++));
    std::filesystem::create_directories(cfg);
    std::vector<std::string> args = {"dir=" + cfg.string()};
    if (c.with_file) args.push_back(data.string());
    const start_outcome r = run(args, c.scale);
    EXPECT_TRUE(r.ended_well) << c.what << ": " << r.how << "\n" << r.output;
    EXPECT_NE(r.output.find("main window shown after"), std::string::npos) << c.what << "\n" << r.output;
    EXPECT_EQ(r.output.find("Gtk-"), std::string::npos) << c.what << "\n" << r.output;
  }
  return not_run;
}
