// Starts the application in this process with "dir=" a private folder, at
// the scale the environment gives (GDK_SCALE), runs the tests, shuts down.
#include <string>

#include <gtest/gtest.h>

#include "app/norvelith.h"
#include "app_test_main.h"

std::string g_scale_root;

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  g_scale_root = make_app_test_root("nv_app_scale_", {"home", "data"});
  return run_app_tests(argv[0], g_scale_root, new MainWindow);
}
