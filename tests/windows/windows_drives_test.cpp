// The music drives through the real Windows calls, under Wine: scripts/test-windows maps folders
// of the build as drives ($WINEPREFIX/dosdevices/e: …) with a label and a serial number each
// (.windows-label, .windows-serial, read by Wine when its session starts): E: "MUSIK", F:
// "GIGS", and G:, the folder of E: again, the same drive under another letter.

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
const fs::path G_ROOT = L"G:\\";

class WineDrives : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::vector<fs::path> roots = platform::drive_root_candidates();
    for (const fs::path& root : {E_ROOT, F_ROOT, G_ROOT}) {
      if (std::find(roots.begin(), roots.end(), root) == roots.end()) {
        GTEST_SKIP() << "no drive " << root.string() << " (scripts/test-windows maps E:, F: and G:)";
      }
    }
    clear();
  }
  void TearDown() override { clear(); }

  // Each run starts with drives that hold no VirtualDJ folder.
  static void clear() {
    std::error_code ec;
    fs::remove_all(E_ROOT / "VirtualDJ", ec);
    fs::remove_all(F_ROOT / "VirtualDJ", ec);
  }
};

const std::string DATABASE =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VirtualDJ_Database Version=\"8.5\">\n"
    " <Song FilePath=\"E:\\Music\\a.mp3\" FileSize=\"1\" />\n <Song FilePath=\"E:\\Music\\b.mp3\" FileSize=\"2\" />\n"
    "</VirtualDJ_Database>\n";

TEST_F(WineDrives, TheDriveLettersAreFoundWithTheirLabelsAndTheSameDriveIsKnownUnderAnotherLetter) {
  write_file(E_ROOT / "VirtualDJ/database.xml", DATABASE);
  const std::optional<platform::DriveRoot> described = platform::describe_drive_root(E_ROOT);
  ASSERT_TRUE(described);
  EXPECT_EQ(described->letter, "E:");
  EXPECT_EQ(described->label, "MUSIK");
  EXPECT_EQ(described->id, "1A2B-3C4D");

  // F: holds no VirtualDJ folder: not a music drive.
  const DriveRootSource today = listed_drive_roots({E_ROOT, F_ROOT});
  const MusicDriveScan scan = find_music_drives(today);
  ASSERT_EQ(scan.drives.size(), 1u);
  EXPECT_EQ(scan.drives[0].songs, 2);
  EXPECT_EQ(music_drives_summary(scan), "Musik-Laufwerke: E:\\ MUSIK – 2 Songs");

  TempDir dir;
  write_file(dir / "VirtualDJ/settings.xml", "<settings/>");
  MusicDriveChoice drives;
  drives.source = today;
  const Result first = make_full_backup(dir / "VirtualDJ", dir / "backups", {}, BackupKind::backup, {}, drives);
  ASSERT_TRUE(first.ok) << first.message;
  const fs::path first_dir = path_from_utf8(*first.details.backup_dir);
  EXPECT_EQ(test::read_file(first_dir / "drives/MUSIK_1A2B-3C4D/VirtualDJ/database.xml"), DATABASE);

  // Tomorrow the drive comes up as G:.
  const DriveRootSource tomorrow = listed_drive_roots({G_ROOT, F_ROOT});
  const auto offers = drive_database_offers(first_dir, find_music_drives(tomorrow));
  ASSERT_EQ(offers.size(), 1u);
  ASSERT_TRUE(offers[0].offered);
  EXPECT_EQ(offers[0].offered->old_prefix, "E:\\");
  EXPECT_EQ(offers[0].offered->new_prefix, "G:\\");
  drives.source = tomorrow;
  const Result second = make_full_backup(dir / "VirtualDJ", dir / "backups", {}, BackupKind::backup, {}, drives);
  const BackupMetadata record = *read_backup_folder(path_from_utf8(*second.details.backup_dir)).metadata;
  ASSERT_EQ(record.drives.size(), 1u);
  EXPECT_EQ(record.drives[0].letter, "G:");
  EXPECT_EQ(record.drives[0].folder, "MUSIK_1A2B-3C4D");
  EXPECT_TRUE(record.drives[0].from_this_run());
}

}  // namespace
}  // namespace deckhort
