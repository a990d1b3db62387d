// The previous backup's file states, listed beside the run: what a repeat backup compares each
// file with.

#include "deckhort/backups/previous_tree_states.h"

#include <gtest/gtest.h>

#include "link_test_util.h"
#include "support/test_support.h"

namespace deckhort {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

// Turns a slash-separated relative path into the platform's native separators and string type, the
// form that find takes as its key.
platform::NativeString native(const std::string& relative) { return fs::path(relative).make_preferred().native(); }

// The tree holds a file at the top, one two folders down with a set time, a leftover temporary
// name and an empty folder. Only the first two are expected to be found.
TEST(PreviousTreeStates, GivesTheListedStateOfEachFileByItsRelativePathAndNothingForOthers) {
  if (!PreviousTreeStates::worth_listing()) GTEST_SKIP() << "this system's listing reads no states";
  TempDir dir;
  const fs::path tree = dir / "VirtualDJ";
  write_file(tree / "settings.xml", "12345");
  write_file(tree / "Cache" / "ab" / "c1.bin", "123");
  test::set_modified(tree / "Cache" / "ab" / "c1.bin", 1700000000);
  // What a crashed copy leaves behind is no copy to link to.
  write_file(tree / "Cache" / ".deckhort-1-0.tmp", "half");
  fs::create_directories(tree / "Empty");

  // No stop flag is given, so the listing runs over the whole tree.
  PreviousTreeStates states(tree, nullptr);
  const platform::FileState* settings = states.find(native("settings.xml"));
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(settings->size, 5);
  const platform::FileState* cached = states.find(native("Cache/ab/c1.bin"));
  ASSERT_NE(cached, nullptr);
  EXPECT_EQ(cached->size, 3);
  EXPECT_EQ(cached->modified_seconds, 1700000000);
  EXPECT_TRUE(cached->regular);
  // Lookups need the full relative path. A bare file name, a folder, the temporary leftover, the
  // empty folder, a missing name and the empty string each give null.
  for (const char* other : {"c1.bin", "Cache/ab", "Cache/.deckhort-1-0.tmp", "Empty", "missing.xml", ""}) {
    EXPECT_EQ(states.find(native(other)), nullptr) << other;
  }
}

TEST(PreviousTreeStates, FindsEveryFileOfALargerTreeAndNoNameThatOnlyResemblesOne) {
  if (!PreviousTreeStates::worth_listing()) GTEST_SKIP() << "this system's listing reads no states";
  TempDir dir;
  const fs::path tree = dir / "VirtualDJ";
  // File i goes into folder d(i % 7) with i % 50 bytes. For example, c10.bin lies in d3 and holds
  // 10 bytes.
  constexpr int count = 3000;
  for (int i = 0; i < count; ++i) {
    write_file(tree / ("d" + std::to_string(i % 7)) / ("c" + std::to_string(i) + ".bin"), std::string(i % 50, 'x'));
  }

  PreviousTreeStates states(tree, nullptr);
  for (int i = 0; i < count; ++i) {
    const std::string relative = "d" + std::to_string(i % 7) + "/c" + std::to_string(i) + ".bin";
    const platform::FileState* state = states.find(native(relative));
    ASSERT_NE(state, nullptr) << relative;
    EXPECT_EQ(state->size, i % 50) << relative;
    // The same file name under the next folder must not match. For i = 10 that is d4/c10.bin.
    EXPECT_EQ(states.find(native("d" + std::to_string((i + 1) % 7) + "/c" + std::to_string(i) + ".bin")), nullptr);
  }
}

TEST(PreviousTreeStates, AMissingTreeOrAStopBeforeTheListingLeavesEveryFileUnknown) {
  TempDir dir;
  write_file(dir / "VirtualDJ" / "settings.xml", "x");
  // A tree that does not exist gives no states rather than an error.
  EXPECT_EQ(PreviousTreeStates(dir / "gone", nullptr).find(native("settings.xml")), nullptr);
  // A stop flag that is set before construction leaves the listing empty, even though the file
  // exists.
  const std::atomic<bool> stopped{true};
  EXPECT_EQ(PreviousTreeStates(dir / "VirtualDJ", &stopped).find(native("settings.xml")), nullptr);
}

}  // namespace
}  // namespace deckhort
