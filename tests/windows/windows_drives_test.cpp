// The music drives through the real Windows calls, under Wine: scripts/test-windows maps two
// folders of the build as drives E: and F: ($WINEPREFIX/dosdevices/e: and f:), and Wine reads a
// drive's label and serial number from the files .windows-label and .windows-serial in its root.

#include <windows.h>

#include <algorithm>
#include <system_error>

#include <gtest/gtest.h>

#include "deckhort/backups/backup.h"
#include "deckhort/backups/drive_move.h"
#include "deckhort/backups/music_drives.h"
#include "deckhort/base/text.h"
#include "deckhort/platform/drive_roots.h"
#include "support/test_support.h"

namespace deckhort {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

const fs::path E_ROOT = L"E:\\";
const fs::path F_ROOT = L"F:\\";

// Empties the two drives before and after, so every run starts from none.
class WineDrives : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::vector<fs::path> roots = platform::drive_root_candidates();
    if (std::find(roots.begin(), roots.end(), E_ROOT) == roots.end() ||
        std::find(roots.begin(), roots.end(), F_ROOT) == roots.end()) {
      GTEST_SKIP() << "no drives E: and F: (scripts/test-windows maps them)";
    }
    clear();
  }
  void TearDown() override { clear(); }

  static void clear() {
    for (const fs::path& root : {E_ROOT, F_ROOT}) {
      std::error_code ec;
      for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) fs::remove_all(it->path(), ec);
    }
  }

  static void make_drive(const fs::path& root, const std::string& label, const std::string& serial) {
    write_file(root / ".windows-label", label + "\n");
    write_file(root / ".windows-serial", serial + "\n");
  }
};

const std::string DATABASE =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VirtualDJ_Database Version=\"8.5\">\n"
    " <Song FilePath=\"E:\\Music\\a.mp3\" FileSize=\"1\" />\n <Song FilePath=\"E:\\Music\\b.mp3\" FileSize=\"2\" />\n"
    "</VirtualDJ_Database>\n";

TEST_F(WineDrives, TheDriveLettersAreFoundWithTheirLabelsAndTheSameDriveIsKnownUnderAnotherLetter) {
  make_drive(E_ROOT, "MUSIK", "1a2b3c4d");
  write_file(E_ROOT / "VirtualDJ/database.xml", DATABASE);
  make_drive(F_ROOT, "GIGS", "5e6f7a8b");  // no VirtualDJ folder: not a music drive
  const std::optional<platform::DriveRoot> described = platform::describe_drive_root(E_ROOT);
  ASSERT_TRUE(described);
  EXPECT_EQ(described->letter, "E:");
  EXPECT_EQ(described->label, "MUSIK");
  EXPECT_EQ(described->id, "1A2B-3C4D");

  const DriveRootSource source = listed_drive_roots({E_ROOT, F_ROOT});
  const MusicDriveScan scan = find_music_drives(source);
  ASSERT_EQ(scan.drives.size(), 1u);
  EXPECT_EQ(scan.drives[0].songs, 2);
  EXPECT_EQ(music_drives_summary(scan), "Musik-Laufwerke: E:\\ MUSIK – 2 Songs");

  TempDir dir;
  write_file(dir / "VirtualDJ/settings.xml", "<settings/>");
  MusicDriveChoice drives;
  drives.source = source;
  const Result first = make_full_backup(dir / "VirtualDJ", dir / "backups", {}, BackupKind::backup, {}, drives);
  ASSERT_TRUE(first.ok) << first.message;
  const fs::path first_dir = path_from_utf8(*first.details.backup_dir);
  EXPECT_EQ(test::read_file(first_dir / "drives/MUSIK_1A2B-3C4D/VirtualDJ/database.xml"), DATABASE);

  // Tomorrow the drive comes up as F:.
  clear();
  make_drive(F_ROOT, "MUSIK", "1a2b3c4d");
  write_file(F_ROOT / "VirtualDJ/database.xml", DATABASE);
  const auto offers = drive_database_offers(first_dir, find_music_drives(source));
  ASSERT_EQ(offers.size(), 1u);
  ASSERT_TRUE(offers[0].offered);
  EXPECT_EQ(offers[0].offered->old_prefix, "E:\\");
  EXPECT_EQ(offers[0].offered->new_prefix, "F:\\");
  const Result second = make_full_backup(dir / "VirtualDJ", dir / "backups", {}, BackupKind::backup, {}, drives);
  const BackupMetadata record = *read_backup_folder(path_from_utf8(*second.details.backup_dir)).metadata;
  ASSERT_EQ(record.drives.size(), 1u);
  EXPECT_EQ(record.drives[0].letter, "F:");
  EXPECT_EQ(record.drives[0].folder, "MUSIK_1A2B-3C4D");
  EXPECT_TRUE(record.drives[0].from_this_run());
}

}  // namespace
}  // namespace deckhort
