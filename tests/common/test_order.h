// RUN_ALL_TESTS for the programs whose tests share one window: with
// NV_TEST_ORDER set to full test names separated by ':' (as a shuffled run
// printed them), runs exactly those, one after another in that order, in
// this process. A failure seen only in one shuffled order is replayed so,
// and prefixes of that order tell which earlier test leaves state behind.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

inline int run_all_tests() {
  const char* order = std::getenv("NV_TEST_ORDER");
  if (!order || !*order) return RUN_ALL_TESTS();
  // The list is the whole selection: no shuffling, no sharding of it.
  GTEST_FLAG_SET(shuffle, false);
  ::unsetenv("GTEST_TOTAL_SHARDS");
  ::unsetenv("GTEST_SHARD_INDEX");
  int rc = 0;
  std::istringstream names(order);
  for (std::string name; std::getline(names, name, ':');) {
    if (name.empty()) continue;
    GTEST_FLAG_SET(filter, name);
    rc |= RUN_ALL_TESTS();
    const ::testing::UnitTest& u = *::testing::UnitTest::GetInstance();
    if (u.test_to_run_count() != 1) {
      std::fprintf(stderr, "NV_TEST_ORDER: \"%s\" names %d tests, not one\n", name.c_str(), u.test_to_run_count());
      rc = 1;
    }
  }
  return rc;
}
