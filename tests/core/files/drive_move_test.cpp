// Moving the music drives' databases: the rule offered when the same drive comes up under
// another root, paths written relative to the drive kept byte for byte, the database written
// onto the drive (its old one kept as .bak), and drives that are not attached named.

#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "deckhort/backups/backup.h"
#include "deckhort/backups/drive_move.h"
#include "deckhort/backups/migration.h"
#include "deckhort/base/text.h"
#include "drive_test_util.h"
#include "support/test_support.h"

namespace deckhort {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

std::string database_of(const std::vector<std::string>& paths) {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VirtualDJ_Database Version=\"8.5\">\n";
  for (const std::string& path : paths) {
    text +=
        " <Song FilePath=\"" + path + "\" FileSize=\"1\">\n  <Poi Name=\"Cue 1\" Pos=\"15.9\" Num=\"1\" />\n </Song>\n";
  }
  return text + "</VirtualDJ_Database>\n";
}

struct DriveMoveTest : ::testing::Test {
  TempDir dir;
  fs::path home = dir / "home/VirtualDJ";
  test::AttachedDrives attached = std::make_shared<std::map<fs::path, platform::DriveRoot>>();
  fs::path backup_dir;

  DriveMoveTest() {
    write_file(home / "settings.xml", "<settings/>");
    // Songs named with the drive's letter, and one written relative to the drive.
    write_file(dir / "E/VirtualDJ/database.xml",
               database_of({"E:\\Music\\a.mp3", "E:\\Gigs\\b.mp3", "\\Music\\c.mp3"}));
    show(dir / "E", "E:", "MUSIK");
    const Result made = make_full_backup(home, dir / "backups", {}, BackupKind::backup, {}, drives());
    backup_dir = path_from_utf8(*made.details.backup_dir);
    attached->clear();
  }

  void show(const fs::path& at, const std::string& letter, const std::string& label) {
    (*attached)[at] = platform::DriveRoot{at, letter, label, "1A2B-3C4D"};
  }

  MusicDriveChoice drives() const { return test::attached_drives_choice(attached); }
};

TEST_F(DriveMoveTest, TheSameDriveUnderAnotherLetterIsOfferedItsRuleAndWrittenOntoTheDrive) {
  // On the new computer the drive is G:, and VirtualDJ already made a database there.
  write_file(dir / "G/VirtualDJ/database.xml", database_of({}));
  show(dir / "G", "G:", "MUSIK");
  const auto offers = drive_database_offers(backup_dir, drives().scan());
  ASSERT_EQ(offers.size(), 1u);
  ASSERT_TRUE(offers[0].offered);
  EXPECT_EQ(offers[0].offered->old_prefix, "E:\\");
  EXPECT_EQ(offers[0].offered->new_prefix, "G:\\");
  EXPECT_EQ(offers[0].prefixes.songs, 3);

  DriveDatabaseMove move;
  move.drives = drives();
  const DriveMoveOutcome moved = move_drive_databases(backup_dir, move, {});
  EXPECT_TRUE(moved.failed.empty()) << moved.failed.front();
  const std::string written = read_file(dir / "G/VirtualDJ/database.xml");
  EXPECT_NE(written.find("FilePath=\"G:\\Music\\a.mp3\""), std::string::npos) << written;
  EXPECT_NE(written.find("FilePath=\"G:\\Gigs\\b.mp3\""), std::string::npos);
  EXPECT_NE(written.find("FilePath=\"\\Music\\c.mp3\""), std::string::npos);
  EXPECT_EQ(written.find("E:\\"), std::string::npos);
  EXPECT_NE(written.find("<Poi Name=\"Cue 1\" Pos=\"15.9\" Num=\"1\" />"), std::string::npos);
  EXPECT_TRUE(fs::exists(dir / "G/VirtualDJ/database.xml.bak"));
}

TEST_F(DriveMoveTest, RulesGivenByHandWinAndAMacMountTakesPosixPaths) {
  show(dir / "Volumes" / "MUSIK", "", "MUSIK");
  write_file(dir / "Volumes" / "MUSIK" / "VirtualDJ/database.xml", database_of({}));
  const auto offers = drive_database_offers(backup_dir, drives().scan());
  ASSERT_TRUE(offers[0].offered);
  // The mount folder's own separator: '\\' on Windows, '/' elsewhere.
  EXPECT_EQ(offers[0].offered->new_prefix, path_text(dir / "Volumes" / "MUSIK" / ""));
  DriveDatabaseMove move;
  move.drives = drives();
  move.rules = {DriveDatabaseRules{offers[0].drive.folder, {RemapRule{"E:\\Music", "/Users/dj/Music"}}}};
  ASSERT_TRUE(move_drive_databases(backup_dir, move, {}).failed.empty());
  const std::string written = read_file(dir / "Volumes/MUSIK/VirtualDJ/database.xml");
  EXPECT_NE(written.find("FilePath=\"/Users/dj/Music/a.mp3\""), std::string::npos) << written;
  EXPECT_NE(written.find("FilePath=\"E:\\Gigs\\b.mp3\""), std::string::npos);
}

TEST_F(DriveMoveTest, TheMigrationNamesTheDrivesItCouldNotReach) {
  MigrationRequest request;
  request.backup_vdj_folder = backup_dir / "VirtualDJ";
  request.target_vdj_folder = dir / "target/VirtualDJ";
  fs::create_directories(request.target_vdj_folder);
  request.database = DatabaseMoveChoice{};
  request.drive_databases = DriveDatabaseMove{};
  request.drive_databases->drives = drives();
  const MigrationOutcome outcome = run_migration(request);
  EXPECT_EQ(outcome.result.details.drives_not_reached, std::vector<std::string>{"MUSIK"});
  EXPECT_NE(outcome.result.message.find("Laufwerk MUSIK nicht erreichbar"), std::string::npos)
      << outcome.result.message;
}

}  // namespace
}  // namespace deckhort
