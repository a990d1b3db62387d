#include <regex>

#include <gtest/gtest.h>

#include "deckhort/base/error.h"
#include "deckhort/base/size_text.h"
#include "deckhort/base/time.h"
#include "deckhort/copy/folder_size.h"
#include "deckhort/platform/paths.h"
#include "files_test_util.h"

namespace deckhort {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

TEST(FormatBytes, PicksTheUnitAndRoundsToOneDecimal) {
  const std::int64_t tib = 1024LL * 1024 * 1024 * 1024;
  const std::vector<std::pair<std::int64_t, std::string>> cases = {
      {0, "0 B"},       {1023, "1023 B"},          {1024, "1.0 KB"},    {1280, "1.2 KB"},
      {1536, "1.5 KB"}, {1048575, "1024.0 KB"},    {1048576, "1.0 MB"}, {3 * 1024LL * 1024 * 1024, "3.0 GB"},
      {tib, "1.0 TB"},  {tib * 1024, "1024.0 TB"}, {-5, "-5 B"},
  };
  for (const auto& [count, text] : cases) EXPECT_EQ(format_bytes(count), text) << count;
}

TEST(LongPath, WindowsFormAndPlainTextElsewhere) {
  EXPECT_EQ(long_path_form("C:\\VDJ\\a.txt"), "\\\\?\\C:\\VDJ\\a.txt");
  EXPECT_EQ(long_path_form("\\\\server\\share\\a.txt"), "\\\\?\\UNC\\server\\share\\a.txt");
  EXPECT_EQ(long_path_form("\\\\?\\C:\\VDJ\\a.txt"), "\\\\?\\C:\\VDJ\\a.txt");
  EXPECT_EQ(long_path_form("relative\\a.txt"), "\\\\?\\relative\\a.txt") << "the path is not made absolute";
#ifndef _WIN32
  EXPECT_FALSE(is_windows());
  EXPECT_EQ(to_long_path("/home/dj/VirtualDJ/a.txt"), "/home/dj/VirtualDJ/a.txt");
#else
  // The long form switches off Windows' own clean-up of "/", "." and "..": it is done first.
  EXPECT_TRUE(is_windows());
  EXPECT_EQ(to_long_path("C:/VDJ/./Sub/../a.txt"), "\\\\?\\C:\\VDJ\\a.txt");
  EXPECT_EQ(to_long_path("\\\\?\\C:\\VDJ\\a.txt"), "\\\\?\\C:\\VDJ\\a.txt");
#endif
}

TEST(Timestamps, FourDigitYearForLogsAndTwoDigitYearForBackups) {
  EXPECT_TRUE(std::regex_match(safe_timestamp(), std::regex(R"(\d{4}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2})")));
  const auto when = test::local_time(2025, 3, 7, 21, 4, 59);
  EXPECT_EQ(safe_timestamp(when), "2025-03-07_21-04-59");
}

TEST(EnsureDir, CreatesParentsAcceptsAFolderAndRefusesAFile) {
  TempDir dir;
  const fs::path deep = dir / "a/b/c";
  EXPECT_EQ(ensure_dir(deep), deep);
  EXPECT_TRUE(fs::is_directory(deep));
  write_file(deep / "keep.txt", "x");
  EXPECT_EQ(ensure_dir(deep), deep);
  EXPECT_TRUE(fs::exists(deep / "keep.txt"));
  write_file(dir / "file", "x");
  EXPECT_THROW(ensure_dir(dir / "file"), fs::filesystem_error);
}

// Making a symbolic link on Windows needs administrator rights or developer mode.
#ifndef _WIN32
TEST(FolderSize, AddsFilesAtEveryDepthWithoutFollowingFolderLinks) {
  TempDir dir;
  write_file(dir / "v/a", std::string(100, 'a'));
  write_file(dir / "v/Sub/Deeper/b", std::string(250, 'b'));
  write_file(dir / "v/Sub/empty", "");
  write_file(dir / "outside/big", std::string(10000, 'x'));
  fs::create_directory_symlink(dir / "outside", dir / "v/link_to_folder");
  fs::create_symlink(dir / "v/a", dir / "v/link_to_file");
  fs::create_symlink(dir / "nowhere", dir / "v/dangling");

  EXPECT_EQ(get_folder_size(dir / "v"), 100 + 250 + 100);
  EXPECT_EQ(get_folder_size(dir / "missing"), 0);
}
#endif

TEST(FreeSpace, MeasuresTheVolumeAndReportsAMissingPath) {
  TempDir dir;
  EXPECT_GT(get_free_space(dir.path()), 0);
  EXPECT_THROW(get_free_space(dir / "missing"), Error);
}

TEST(AppDir, IsTheFolderOfTheRunningExecutable) {
  const fs::path app_dir = get_app_dir();
  EXPECT_TRUE(fs::is_directory(app_dir));
  EXPECT_TRUE(fs::exists(app_dir / (is_windows() ? "test_files.exe" : "test_files")));
}

}  // namespace
}  // namespace deckhort
