// The copy of one file in each of its ways (into a new backup under its final name, through a
// temporary file into a new folder, replacing an existing file): the same content, permission
// bits and times, and no file of the copy's own left behind.

#ifndef _WIN32
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "deckhort/platform/copy_failure.h"
#include "deckhort/platform/file_copy.h"
#include "files_test_util.h"

namespace deckhort {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

struct Way {
  const char* name;
  bool destination_is_new;
  bool in_place;
  bool existing;  // a file stands at the destination before the copy
};

TEST(FileCopyModes, EveryWayCarriesContentBitsAndTimesAndLeavesOnlyTheCopy) {
  const std::vector<Way> ways = {
      {"in place, new backup", true, true, false},
      {"temporary file, new folder", true, false, false},
      {"temporary file, replacing", false, false, true},
      {"in place asked, but the name is taken", true, true, true},
  };
  // Bits the umask keeps and bits it takes away, set-id and sticky bits, none at all.
  const std::vector<mode_t> modes = {0644, 0600, 0755, 0444, 0664, 0777, 0000, 04755, 01777};
  for (const Way& way : ways) {
    for (const mode_t mode : modes) {
      SCOPED_TRACE(std::string(way.name) + ", mode " + std::to_string(mode));
      TempDir dir;
      write_file(dir / "src", "content of the source");
      ASSERT_EQ(::chmod((dir / "src").c_str(), mode), 0);
      const struct timespec times[2] = {{1600000000, 123456789}, {1500000000, 987654321}};
      ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "src").c_str(), times, 0), 0);
      fs::create_directories(dir / "out");
      if (way.existing) write_file(dir / "out/copy", "old content, longer than the new one");
      platform::CopyFileSettings settings;
      settings.destination_is_new = way.destination_is_new;
      settings.in_place = way.in_place;

      const platform::FileCopyOutcome outcome =
          platform::copy_file_with_metadata(dir / "src", dir / "out/copy", settings);

      EXPECT_EQ(outcome.bytes, 21);
      struct stat info {};
      ASSERT_EQ(::stat((dir / "out/copy").c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 07777, mode);
      EXPECT_EQ(info.st_atim.tv_sec, 1600000000);
      EXPECT_EQ(info.st_atim.tv_nsec, 123456789);
      EXPECT_EQ(info.st_mtim.tv_sec, 1500000000);
      EXPECT_EQ(info.st_mtim.tv_nsec, 987654321);
      EXPECT_EQ(test::read_file(dir / "out/copy"), "content of the source");
      EXPECT_EQ(test::files_below(dir / "out"), std::vector<std::string>{"copy"});
    }
  }
}

#ifdef __linux__
// A copy in place that fails part-way (the disk is full) removes what it wrote: nothing stays
// under the final name.
TEST(FileCopyModes, AFailedCopyInPlaceLeavesNothingUnderTheFinalName) {
  TempDir dir;
  write_file(dir / "src", std::string(200 * 1024, 's'));
  fs::create_directories(dir / "disk");
  if (::mount("tmpfs", (dir / "disk").c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
  }
  platform::CopyFileSettings settings;
  settings.destination_is_new = true;
  settings.in_place = true;

  EXPECT_THROW(platform::copy_file_with_metadata(dir / "src", dir / "disk/copy", settings), CopyFailure);

  EXPECT_TRUE(fs::is_empty(dir / "disk"));
  ::umount2((dir / "disk").c_str(), MNT_DETACH);
}
#endif

}  // namespace
}  // namespace deckhort
#endif
