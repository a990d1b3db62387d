// Moving the music drives' databases: the rule offered when the same drive comes up under
// another root, paths written relative to the drive kept byte for byte, the database written
// onto the drive (its old one kept as .bak), and drives that are not attached named.

#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "deckhort/backups/backup.h"
#include "deckhort/backups/backup_databases.h"
#include "deckhort/backups/drive_move.h"
#include "deckhort/backups/migration.h"
#include "deckhort/base/text.h"
#include "drive_test_util.h"
#include "support/file_system_faults.h"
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

// Every database of a backup for the "Pfade anpassen …" dialog: the home database first, then
// each drive's in the record's order, with its folders and counts and the rule its drive is
// offered: filled in for a drive attached under another root, none for one that is not attached.
TEST_F(DriveMoveTest, TheBackupsDatabasesAreGroupedHomeFirstThenByDrive) {
  write_file(home / "database.xml", database_of({"C:\\Users\\DJ\\Music\\h.mp3"}));
  const fs::path green = dir.path() / path_from_utf8("Ü");
  write_file(green / "VirtualDJ/database.xml", database_of({"/media/dj/GRÜN/Sets/s.mp3"}));
  show(dir / "E", "E:", "MUSIK");
  (*attached)[green] = platform::DriveRoot{green, "", "GRÜN", "77-ee"};
  const Result made = make_full_backup(home, dir / "backups2", {}, BackupKind::backup, {}, drives());
  ASSERT_TRUE(made.ok) << made.message;
  const fs::path both = path_from_utf8(*made.details.backup_dir);
  // On the new computer MUSIK is F:, GRÜN is not attached.
  attached->clear();
  show(dir / "F", "F:", "MUSIK");
  write_file(dir / "F/VirtualDJ/database.xml", database_of({}));

  const BackupDatabases databases = read_backup_databases(both, dir / "target/database.xml", drives().scan());
  EXPECT_EQ(databases.home_prefixes.songs, 1);
  EXPECT_EQ(databases.target, nullptr);
  ASSERT_EQ(databases.drives.size(), 2u);
  const DriveDatabaseOffer& musik = databases.drives[0];
  EXPECT_EQ(musik.drive.label, "MUSIK");
  EXPECT_EQ(musik.prefixes.songs, 3);
  EXPECT_EQ(musik.prefixes.without_local_path, 1);  // the path relative to the drive
  ASSERT_EQ(musik.prefixes.groups.size(), 2u);
  ASSERT_TRUE(musik.offered);
  EXPECT_EQ(musik.offered->new_prefix, "F:\\");
  std::vector<std::string> moved = moved_prefixes(musik.prefixes, {*musik.offered});
  EXPECT_EQ(moved, (std::vector<std::string>{"F:\\Gigs\\", "F:\\Music\\"}));
  const DriveDatabaseOffer& detached = databases.drives[1];
  EXPECT_EQ(detached.drive.label, "GRÜN");
  EXPECT_FALSE(detached.attached);
  EXPECT_FALSE(detached.offered);
  EXPECT_EQ(detached.prefixes.groups.at(0).prefix, "/media/dj/GRÜN/Sets/");

  // One rule per drive from the root typed for it.
  struct Case {
    std::string typed;
    std::optional<std::string> new_prefix;
  };
  for (const Case& c : {Case{"", std::nullopt}, Case{"  ", std::nullopt}, Case{"E:\\", std::nullopt},
                        Case{"E:", std::nullopt}, Case{" G:\\ ", "G:\\"}, Case{"/Volumes/MUSIK", "/Volumes/MUSIK"}}) {
    const auto rule = drive_root_rule(musik.drive, c.typed);
    ASSERT_EQ(rule.has_value(), c.new_prefix.has_value()) << c.typed;
    if (rule) {
      EXPECT_EQ(rule->old_prefix, "E:\\");
      EXPECT_EQ(rule->new_prefix, *c.new_prefix);
    }
  }
  moved = moved_prefixes(musik.prefixes, {*drive_root_rule(musik.drive, "/Volumes/MUSIK")});
  EXPECT_EQ(moved, (std::vector<std::string>{"/Volumes/MUSIK/Gigs/", "/Volumes/MUSIK/Music/"}));

  DriveDatabaseMove move;
  move.drives = drives();
  const DriveMoveOutcome outcome = move_drive_databases(both, move, {});
  ASSERT_EQ(outcome.drives.size(), 2u);
  EXPECT_EQ(outcome.drives[0].state, DriveMoveState::moved);
  EXPECT_EQ(outcome.drives[0].now, "F:");
  ASSERT_TRUE(outcome.drives[0].report);
  EXPECT_EQ(outcome.drives[0].report->counts.changed, 2);
  EXPECT_EQ(outcome.drives[1].state, DriveMoveState::not_reached);
  EXPECT_EQ(outcome.not_reached, std::vector<std::string>{"GRÜN"});
  EXPECT_FALSE(fs::exists(green / "VirtualDJ/database.xml.bak"));
}

// The drive's own database came along with the drive: its songs, named under the old letter,
// take the rule too. Each song stays once, with the drive's (newer) cue; a song the drive lost
// since the backup comes back from the backup; a song relative to the drive is left alone.
TEST_F(DriveMoveTest, TheDatabaseThatCameWithTheDriveTakesTheRuleItselfAndKeepsItsNewerEntries) {
  std::string on_drive = database_of({"E:\\Music\\a.mp3", "\\Music\\c.mp3"});
  const std::string cue = "<Poi Name=\"Cue 1\" Pos=\"15.9\" Num=\"1\" />";
  on_drive.replace(on_drive.find(cue), cue.size(), "<Poi Name=\"Drop\" Pos=\"42.0\" Num=\"1\" />");
  write_file(dir / "G/VirtualDJ/database.xml", on_drive);
  show(dir / "G", "G:", "MUSIK");
  DriveDatabaseMove move;
  move.drives = drives();
  const DriveMoveOutcome outcome = move_drive_databases(backup_dir, move, {});
  ASSERT_EQ(outcome.drives.size(), 1u);
  ASSERT_EQ(outcome.drives[0].state, DriveMoveState::moved) << outcome.drives[0].message;
  const TrackMoveReport& report = *outcome.drives[0].report;
  EXPECT_EQ(report.target_changed, 1);
  EXPECT_EQ(report.counts.kept, 2);
  EXPECT_EQ(report.counts.added, 1);
  EXPECT_NE(outcome.drives[0].message.find("ebenso angepasst: 1 Pfade"), std::string::npos)
      << outcome.drives[0].message;
  const std::string written = read_file(dir / "G/VirtualDJ/database.xml");
  std::string expected = on_drive;
  expected.replace(expected.find("E:\\Music"), 2, "G:");
  // Only the path changed in the drive's part; the song it lacked is added before the end tag.
  EXPECT_EQ(written.substr(0, expected.rfind("</VirtualDJ_Database>")),
            expected.substr(0, expected.rfind("</VirtualDJ_Database>")));
  EXPECT_NE(written.find("FilePath=\"G:\\Gigs\\b.mp3\""), std::string::npos) << written;
  EXPECT_EQ(written.find("E:\\"), std::string::npos) << written;
  EXPECT_EQ(read_file(dir / "G/VirtualDJ/database.xml.bak"), on_drive);
}

#ifdef __linux__
TEST_F(DriveMoveTest, AReadOnlyDriveIsNamedAndKeepsItsDatabase) {
  const std::string before = database_of({"F:\\Old\\x.mp3"});
  write_file(dir / "F/VirtualDJ/database.xml", before);
  show(dir / "F", "F:", "MUSIK");
  const test::ReadOnlyFolder locked(dir / "F");
  if (!locked.read_only()) GTEST_SKIP() << "no read-only bind mount here: " << locked.error();
  DriveDatabaseMove move;
  move.drives = drives();
  const DriveMoveOutcome outcome = move_drive_databases(backup_dir, move, {});
  ASSERT_EQ(outcome.drives.size(), 1u);
  EXPECT_EQ(outcome.drives[0].state, DriveMoveState::failed);
  ASSERT_EQ(outcome.failed.size(), 1u);
  EXPECT_NE(outcome.failed[0].find("Laufwerk MUSIK (F:): "), std::string::npos) << outcome.failed[0];
  EXPECT_NE(outcome.failed[0].find("schreibgeschützt"), std::string::npos) << outcome.failed[0];
  EXPECT_EQ(read_file(dir / "F/VirtualDJ/database.xml"), before);
}
#endif

}  // namespace
}  // namespace deckhort
