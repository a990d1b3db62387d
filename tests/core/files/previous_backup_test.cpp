// Picking the backup a linked backup compares with, the rule that calls a file unchanged, and
// the bytes a linked backup will really write.

#include "deckhort/backups/previous_backup.h"

#include <gtest/gtest.h>

#include "deckhort/base/text.h"
#include "link_test_util.h"
#include "support/test_support.h"

namespace deckhort {
namespace {

namespace fs = std::filesystem;
using test::make_backup_folder;
using test::TempDir;
using test::write_file;

// The folders are named by date, so their name order is their age order. The expected answer is
// therefore the newest folder below the running one that passes every test.
TEST(PreviousBackup, IsTheNewestCompleteBackupOfTheSameSource) {
  TempDir dir;
  const fs::path root = dir / "backups";
  const std::string source = path_text(dir / "VirtualDJ");
  fs::create_directories(dir / "VirtualDJ");
  make_backup_folder(root, "25-03-01_10-00-00_studio", source);
  const fs::path with_record = make_backup_folder(root, "25-03-02_10-00-00_studio", source);
  // An incomplete record rules a folder out.
  make_backup_folder(root, "25-03-03_10-00-00_studio", source, /*complete=*/false);  // crashed or running
  // This one records another source, so it never matches.
  make_backup_folder(root, "25-03-04_10-00-00_studio", path_text(dir / "OtherFolder"));
  const fs::path unmarked = root / "25-03-05_10-00-00_studio";  // made before backups had a record
  fs::create_directories(unmarked / "VirtualDJ");
  make_backup_folder(root, "25-03-06_10-00-00_studio", source);
  // Once its VirtualDJ folder is removed, this backup has a record for the right source but no
  // tree, so the search goes on past it.
  fs::remove_all(root / "25-03-06_10-00-00_studio" / "VirtualDJ");  // nothing to compare with
  const fs::path running = make_backup_folder(root, "25-03-07_10-00-00_studio", source);

  // The backup being made is passed over, whatever its record says; a folder without a record
  // counts as a complete backup.
  auto previous = find_previous_backup(root, dir / "VirtualDJ", running);
  ASSERT_TRUE(previous);
  // The running folder 25-03-07 is skipped, and 25-03-06 has no tree. That leaves the unmarked
  // 25-03-05, which counts as complete.
  EXPECT_EQ(previous->backup_dir, unmarked);
  EXPECT_EQ(previous->tree, unmarked / "VirtualDJ");

  // With the unmarked folder gone, the search passes 25-03-04 (other source) and 25-03-03
  // (incomplete) and lands on 25-03-02.
  fs::remove_all(unmarked);
  previous = find_previous_backup(root, dir / "VirtualDJ", running);
  ASSERT_TRUE(previous);
  EXPECT_EQ(previous->backup_dir, with_record);

  // Another spelling of the same source folder finds it too.
  previous = find_previous_backup(root, dir / "VirtualDJ" / "." / "", running);
  ASSERT_TRUE(previous);
  EXPECT_EQ(previous->backup_dir, with_record);

  // A source that no record names, and a root that does not exist, both give an empty result
  // rather than an error. The running-backup argument can be left out.
  EXPECT_FALSE(find_previous_backup(root, dir / "Elsewhere"));
  EXPECT_FALSE(find_previous_backup(dir / "missing-root", dir / "VirtualDJ"));
}

TEST(PreviousBackup, ANamedBackupIsItsFolderOrItsVirtualDjFolder) {
  TempDir dir;
  const fs::path backup = make_backup_folder(dir.path(), "25-03-01_10-00-00_studio", "/x");
  // Naming either the backup folder or its VirtualDJ subfolder must give the same pair of paths.
  for (const fs::path& named : {backup, backup / "VirtualDJ"}) {
    const auto tree = backup_tree_at(named);
    ASSERT_TRUE(tree) << named;
    EXPECT_EQ(tree->backup_dir, backup);
    EXPECT_EQ(tree->tree, backup / "VirtualDJ");
  }
  // A missing path and a plain file both give no tree.
  EXPECT_FALSE(backup_tree_at(dir / "missing"));
  write_file(dir / "file", "x");
  EXPECT_FALSE(backup_tree_at(dir / "file"));
}

TEST(PreviousBackup, AFileIsUnchangedOnlyWithTheSameSizeTimeAndPermissionBits) {
  TempDir dir;
  write_file(dir / "src", "abcd");
  test::set_modified(dir / "src", 1700000000, 100);
  test::set_permission_bits(dir / "src", 0644);
  // The source state is read once. Each case then rewrites the previous copy with its own content,
  // mode and time and compares it with that state.
  const auto source = platform::read_file_state(dir / "src");
  ASSERT_TRUE(source);

  struct Case {
    const char* name;
    const char* content;
    std::int64_t seconds;
    long nanoseconds;
    unsigned mode;
    bool unchanged;
  };
  // The rule compares size, time and mode, never bytes. So other content of equal size passes,
  // while a nanosecond difference inside the same second already counts as a change.
  const Case cases[] = {
      {"same", "abcd", 1700000000, 100, 0644, true},
      {"same second, other fraction", "abcd", 1700000000, 900000000, 0644, false},
      {"other content, same size and time", "wxyz", 1700000000, 100, 0644, true},  // the rule's known limit
      {"one second later", "abcd", 1700000001, 100, 0644, false},
      {"one second earlier", "abcd", 1699999999, 999999999, 0644, false},
      {"bigger", "abcde", 1700000000, 100, 0644, false},
      {"read-only", "abcd", 1700000000, 100, 0444, false},
#ifndef _WIN32  // Windows has no executable bit: only the read-only attribute counts there
      {"executable", "abcd", 1700000000, 100, 0755, false},
#endif
  };
  for (const Case& c : cases) {
    const fs::path previous = dir / "previous";
    if (fs::exists(previous)) test::set_permission_bits(previous, 0644);  // Windows deletes no read-only file
    fs::remove(previous);
    write_file(previous, c.content);
    test::set_permission_bits(previous, c.mode);
    test::set_modified(previous, c.seconds, c.nanoseconds);
    EXPECT_EQ(unchanged_since_previous(*source, previous, std::nullopt), c.unchanged) << c.name;
  }
  // A missing path and a folder are never unchanged, even against a valid source state.
  EXPECT_FALSE(unchanged_since_previous(*source, dir / "missing", std::nullopt));
  fs::create_directory(dir / "folder");
  EXPECT_FALSE(unchanged_since_previous(*source, dir / "folder", std::nullopt));
}

// The source holds 1000 + 300 + 20 = 1320 bytes. With no previous backup, every byte is to be
// written.
TEST(PreviousBackup, BytesToWriteCountOnlyTheFilesThatDifferFromThePreviousBackup) {
  TempDir dir;
  const fs::path src = dir / "src";
  write_file(src / "same.bin", std::string(1000, 'a'));
  write_file(src / "Sub" / "changed.bin", std::string(300, 'b'));
  write_file(src / "new.bin", std::string(20, 'c'));
  // The record names src as its source, and backup_tree_at finds this backup's VirtualDJ tree for
  // the comparison.
  const fs::path backup = make_backup_folder(dir / "backups", "25-03-01_10-00-00_studio", path_text(src));
  fs::create_directories(backup / "VirtualDJ" / "Sub");
  fs::copy_file(src / "same.bin", backup / "VirtualDJ" / "same.bin");
  // The previous changed.bin is one byte shorter, so its size differs and all 300 bytes count.
  write_file(backup / "VirtualDJ" / "Sub" / "changed.bin", std::string(299, 'b'));
  // Both times are set to the same second, so same.bin passes the size-and-time rule without
  // relying on copy_file to keep the time.
  test::set_modified(src / "same.bin", 1700000000);
  test::set_modified(backup / "VirtualDJ" / "same.bin", 1700000000);

  EXPECT_EQ(bytes_to_write(src, std::nullopt), 1320);
  // Only changed.bin (300) and new.bin (20, no counterpart) count: 300 + 20 = 320.
  EXPECT_EQ(bytes_to_write(src, backup_tree_at(backup)), 320);
}

}  // namespace
}  // namespace deckhort
