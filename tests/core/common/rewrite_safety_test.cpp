// Whole-file rewrites in a folder someone else can write to: the temporary file is made
// exclusively under a name nobody can foresee, a .bak copy never follows or overwrites what
// stands at its name, and a file that is not a regular one is refused before it is opened.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "deckhort/base/error.h"
#include "deckhort/base/text.h"
#include "deckhort/platform/file_copy.h"
#include "deckhort/platform/file_io.h"
#include "deckhort/platform/temporary_file.h"
#include "support/file_system_faults.h"
#include "support/test_support.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace deckhort {
namespace {

namespace fs = std::filesystem;

TEST(TemporaryFile, NamesAreUnforeseeableOfTheSkippedFormAndPrivateUntilGivenAttributes) {
  const test::TempDir dir;
  std::set<fs::path> names;
  for (int i = 0; i < 20; ++i) {
    std::error_code error;
    const platform::TemporaryFile file(dir.path(), error);
    ASSERT_FALSE(error) << error.message();
    EXPECT_EQ(file.path().parent_path(), dir.path());
    EXPECT_TRUE(platform::is_temporary_file_name(file.path().filename().native())) << file.path();
    names.insert(file.path().filename());
#ifndef _WIN32
    struct stat info {};
    ASSERT_EQ(::stat(file.path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600U);
#endif
  }
  EXPECT_EQ(names.size(), 20U);
  EXPECT_TRUE(fs::is_empty(dir.path())) << "a file that never took its name is removed";
}

TEST(TemporaryFile, FolderThatCannotHoldItReportsTheSystemsReason) {
  const test::TempDir dir;
  std::error_code error;
  const platform::TemporaryFile file(dir / "missing", error);
  EXPECT_EQ(error, std::errc::no_such_file_or_directory);
  EXPECT_TRUE(file.path().empty());
}

TEST(RewriteSafety, ANewFileNeverTakesANameThatIsTaken) {
  const test::TempDir dir;
  test::write_file(dir / "database.xml", "original");
  test::write_file(dir / "earlier.bak", "an earlier copy");
  fs::create_directory(dir / "folder.bak");
  std::vector<std::string> taken = {"earlier.bak", "folder.bak"};
#ifndef _WIN32
  fs::permissions(dir / "database.xml", fs::perms(0604));
  test::write_file(dir / "outside.txt", "not yours");
  fs::create_symlink(dir / "outside.txt", dir / "planted.bak");
  fs::create_symlink(dir / "nowhere", dir / "dangling.bak");
  taken.insert(taken.end(), {"planted.bak", "dangling.bak"});
#endif

  for (const std::string& name : taken) {
    EXPECT_FALSE(write_new_file(dir / name, "original", dir / "database.xml")) << name;
  }
  EXPECT_EQ(test::read_file(dir / "earlier.bak"), "an earlier copy");
#ifndef _WIN32
  EXPECT_EQ(test::read_file(dir / "outside.txt"), "not yours");
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
#endif

  ASSERT_TRUE(write_new_file(dir / "free.bak", "original", dir / "database.xml"));
  EXPECT_EQ(test::read_file(dir / "free.bak"), "original");
  EXPECT_EQ(fs::status(dir / "free.bak").permissions(), fs::status(dir / "database.xml").permissions());
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    EXPECT_FALSE(platform::is_temporary_file_name(entry.path().filename().native())) << entry.path();
  }
}

#ifdef __linux__
std::string error_text(const std::function<void()>& action) {
  try {
    action();
  } catch (const Error& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(RewriteSafety, LinksAtTheOldPredictableNamesAreNeverFollowed) {
  const test::TempDir dir;
  const fs::path outside = dir / "outside.txt";
  test::write_file(outside, "not yours");
  const fs::path folder = dir / "VirtualDJ";
  test::write_file(folder / "settings.xml", "old");
  test::plant_links_at_predictable_names(folder, ::getpid(), outside);

  write_file_atomically(folder / "settings.xml", "new");

  EXPECT_EQ(test::read_file(outside), "not yours");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder / "settings.xml")));
  EXPECT_EQ(test::read_file(folder / "settings.xml"), "new");
}

TEST(RewriteSafety, ACopyBesideTheFileReplacesALinkAtItsNameInsteadOfFollowingIt) {
  const test::TempDir dir;
  const fs::path outside = dir / "outside.txt";
  test::write_file(outside, "not yours");
  const fs::path folder = dir / "VirtualDJ";
  test::write_file(folder / "settings.xml", "old bytes");
  fs::permissions(folder / "settings.xml", fs::perms(0640));
  fs::create_symlink(outside, folder / "settings.xml.bak");

  write_file_atomically(folder / "settings.xml.bak", "old bytes", folder / "settings.xml");

  EXPECT_EQ(test::read_file(outside), "not yours");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder / "settings.xml.bak")));
  EXPECT_EQ(test::read_file(folder / "settings.xml.bak"), "old bytes");
  EXPECT_EQ(fs::status(folder / "settings.xml.bak").permissions(), fs::perms(0640));
}

TEST(RewriteSafety, FilesThatAreNotRegularAreRefusedWithoutBeingOpenedForReading) {
  const test::TempDir dir;
  fs::create_directory(dir / "database.xml");
  const test::WatchedPipe pipe(dir / "settings.xml");
  ASSERT_TRUE(pipe.made());

  EXPECT_EQ(error_text([&] { read_file_bytes(dir / "database.xml"); }),
            path_text(dir / "database.xml") + ": ist ein Ordner, keine Datei");
  EXPECT_EQ(error_text([&] { read_file_bytes(dir / "settings.xml"); }),
            path_text(dir / "settings.xml") + ": ist eine Pipe, keine gewöhnliche Datei");
  EXPECT_EQ(error_text([&] { read_file_bytes("/dev/zero"); }), "/dev/zero: ist ein Gerät, keine gewöhnliche Datei");
  EXPECT_EQ(error_text([&] { read_file_bytes(dir / "missing.xml"); }),
            path_text(dir / "missing.xml") + ": der Pfad wurde nicht gefunden");
  EXPECT_FALSE(pipe.opened_for_reading());
}

TEST(RewriteSafety, AFullDiskOrAReadOnlyFolderKeepsTheOldFileAndSaysWhyInGerman) {
  const test::TempDir dir;
  const test::FullDisk disk(dir / "disk");
  if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here: " << disk.error();
  test::write_file(dir / "disk" / "settings.xml", "old");
  disk.fill();
  const std::string big(256 * 1024, 'x');
  EXPECT_EQ(error_text([&] { write_file_atomically(dir / "disk" / "settings.xml", big); }),
            path_text(dir / "disk" / "settings.xml") + ": kein Platz mehr auf dem Laufwerk");
  EXPECT_EQ(test::read_file(dir / "disk" / "settings.xml"), "old");

  test::write_file(dir / "locked" / "settings.xml", "old");
  const test::ReadOnlyFolder locked(dir / "locked");
  if (!locked.read_only()) GTEST_SKIP() << "no read-only bind mount here: " << locked.error();
  EXPECT_EQ(error_text([&] { write_file_atomically(dir / "locked" / "settings.xml", "new"); }),
            path_text(dir / "locked" / "settings.xml") + ": das Laufwerk ist schreibgeschützt");
  EXPECT_EQ(test::read_file(dir / "locked" / "settings.xml"), "old");
}
#endif

}  // namespace
}  // namespace deckhort
