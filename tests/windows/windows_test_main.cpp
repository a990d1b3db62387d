#include <cstring>

#include <gtest/gtest.h>

#include "windows_test_support.h"

// `test_windows.exe --hold-lock FILE` is the second process of the lock test; anything else runs
// the tests.
int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--hold-lock") == 0) return deckhort::test::hold_catalog_lock(argv[2]);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
