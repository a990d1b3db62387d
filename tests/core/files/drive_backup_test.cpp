// The music drives in backups, restores and verify, through drive roots the tests make and
// describe: copied beside the home folder, linked when unchanged, carried over while a drive is
// not attached, found again under another letter, put back onto the drive it came from.

#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "deckhort/backups/backup.h"
#include "deckhort/backups/backup_metadata.h"
#include "deckhort/backups/prune.h"
#include "deckhort/backups/restore.h"
#include "deckhort/backups/verify.h"
#include "deckhort/base/text.h"
#include "deckhort/platform/hard_link.h"
#include "drive_test_util.h"
#include "support/test_support.h"

namespace deckhort {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

using test::same_file;

// Builds a database XML with the given number of Song entries, so copies can be told apart by song
// count and size. database_with(0) holds only the wrapper.
std::string database_with(int songs) {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VirtualDJ_Database Version=\"8.5\">\n";
  for (int i = 0; i < songs; ++i) text += " <Song FilePath=\"E:\\Music\\" + std::to_string(i) + ".mp3\" />\n";
  return text + "</VirtualDJ_Database>\n";
}

// Each test gets a temporary home folder and a shared map of attached drive roots. attach adds a
// drive to the map, and drives() hands the map to backup, verify or restore. Because the map is
// shared, clearing it later changes which drives a choice already built sees, as the verify test
// shows.
struct DriveBackupTest : ::testing::Test {
  TempDir dir;
  fs::path home = dir / "home/VirtualDJ";
  fs::path root = dir / "backups";
  std::vector<std::string> logs;
  // Which root shows which drive: what a drive letter or mount folder holds today.
  test::AttachedDrives attached = std::make_shared<std::map<fs::path, platform::DriveRoot>>();

  // The home folder contributes two files: settings.xml and a one-song database.
  DriveBackupTest() {
    write_file(home / "settings.xml", "<settings/>");
    write_file(home / "database.xml", database_with(1));
  }

  // Each drive gets two files, a database and a 500-byte cover, and is registered under its root
  // with letter at + ":", the label and the id. Backups store it under label_id, for example
  // MUSIK_1A2B-3C4D.
  void attach(const std::string& at, const std::string& label, const std::string& id, int songs) {
    const fs::path drive_root = dir / at;
    write_file(drive_root / "VirtualDJ/database.xml", database_with(songs));
    write_file(drive_root / "VirtualDJ/Cache/cover.jpg", std::string(500, 'c'));
    (*attached)[drive_root] = platform::DriveRoot{drive_root, at + ":", label, id};
  }

  MusicDriveChoice drives() const { return test::attached_drives_choice(attached); }

  // Log lines are collected in logs so tests can look for user-facing messages.
  CopyOptions options() {
    CopyOptions result;
    result.log_line = [this](const std::string& text) { logs.push_back(text); };
    return result;
  }

  // Fails the test if the backup is not ok, then returns the new backup folder.
  fs::path backup(const BackupLinking& linking = {}) {
    const Result result = make_full_backup(home, root, options(), BackupKind::backup, linking, drives());
    EXPECT_TRUE(result.ok) << result.message;
    return path_from_utf8(*result.details.backup_dir);
  }

  static BackupMetadata record_of(const fs::path& backup_dir) { return *read_backup_folder(backup_dir).metadata; }
};

TEST_F(DriveBackupTest, EachDriveIsCopiedBesideTheHomeFolderAndListedInTheRecord) {
  attach("E", "MUSIK", "1A2B-3C4D", 3);
  attach("F", "GIGS", "5E6F-7A8B", 2);
  const fs::path made = backup();
  EXPECT_EQ(read_file(made / "drives/MUSIK_1A2B-3C4D/VirtualDJ/database.xml"), database_with(3));
  EXPECT_EQ(read_file(made / "drives/GIGS_5E6F-7A8B/VirtualDJ/Cache/cover.jpg"), std::string(500, 'c'));
  EXPECT_EQ(read_file(made / "VirtualDJ/database.xml"), database_with(1));
  const BackupMetadata record = record_of(made);
  EXPECT_TRUE(record.complete);
  // 2 home files plus 2 files on each of two drives = 6.
  EXPECT_EQ(record.files_total, 2 + 2 * 2);
  ASSERT_EQ(record.drives.size(), 2u);
  EXPECT_EQ(record.drives[0].label, "MUSIK");
  EXPECT_EQ(record.drives[0].id, "1A2B-3C4D");
  EXPECT_EQ(record.drives[0].letter, "E:");
  EXPECT_EQ(record.drives[0].songs, 3);
  // A drive's bytes add up its files: database_with(3) plus the 500-byte cover.
  EXPECT_EQ(record.drives[0].bytes, static_cast<std::int64_t>(database_with(3).size() + 500));
  EXPECT_TRUE(record.drives[0].from_this_run());
}

// Without a drive choice, make_full_backup leaves the attached drive out: no drives folder and no
// "drives" key in the JSON record.
TEST_F(DriveBackupTest, WithoutDrivesTheBackupHoldsNoneAndItsRecordNamesNone) {
  attach("E", "MUSIK", "1A2B-3C4D", 3);
  const Result result = make_full_backup(home, root, options());
  const fs::path made = path_from_utf8(*result.details.backup_dir);
  EXPECT_FALSE(fs::exists(made / "drives"));
  EXPECT_EQ(read_file(made / "deckhort-backup.json").find("\"drives\""), std::string::npos);
}

// The first run copies MUSIK. With nothing attached, the second run brings the drive's copy over
// as the same file as the first backup's. It keeps the record complete and sets carried_from to
// the first backup's folder name, with the song count taken from that record.
TEST_F(DriveBackupTest, ADriveNotAttachedIsCarriedOverFromThePreviousBackupAndTheBackupStaysComplete) {
  attach("E", "MUSIK", "1A2B-3C4D", 3);
  const fs::path first = backup();
  attached->clear();
  logs.clear();
  const Result second_result = make_full_backup(home, root, options(), BackupKind::backup, {}, drives());
  const fs::path second = path_from_utf8(*second_result.details.backup_dir);
  const fs::path carried = second / "drives/MUSIK_1A2B-3C4D/VirtualDJ/database.xml";
  EXPECT_EQ(read_file(carried), database_with(3));
  EXPECT_TRUE(same_file(carried, first / "drives/MUSIK_1A2B-3C4D/VirtualDJ/database.xml"));
  const BackupMetadata record = record_of(second);
  EXPECT_TRUE(record.complete);
  ASSERT_EQ(record.drives.size(), 1u);
  EXPECT_FALSE(record.drives[0].from_this_run());
  EXPECT_EQ(record.drives[0].carried_from, path_text(first.filename()));
  EXPECT_EQ(record.drives[0].songs, 3);
  // The expected line shows up both in the log and in the result message, with the date derived
  // from the first backup's folder name.
  const std::string line = "Laufwerk MUSIK (E:) nicht angeschlossen: Datenbank aus dem Backup vom " +
                           backup_date_text(path_text(first.filename())) + " übernommen.";
  EXPECT_NE(std::find(logs.begin(), logs.end(), line), logs.end());
  EXPECT_NE(second_result.message.find(line), std::string::npos);
  // Carried again, it still names the backup that last saw the drive.
  const fs::path third = backup();
  EXPECT_EQ(record_of(third).drives[0].carried_from, path_text(first.filename()));
}

// The sequence is: a backup with the drive, one without a drive choice, then one with the drive
// again, whose copy links to the first. Then comes another backup without drives and one with
// nothing attached, whose carried_from names the latest backup that held the drive.
TEST_F(DriveBackupTest, ABackupMadeWithoutTheDrivesDoesNotLoseThemForTheNextOne) {
  attach("E", "MUSIK", "1A2B-3C4D", 3);
  const fs::path first = backup({BackupLinking::Mode::link_previous, {}, false});
  ASSERT_TRUE(
      make_full_backup(home, root, options(), BackupKind::backup, {BackupLinking::Mode::link_previous, {}, false}).ok);
  // Attached: linked to the copy of the backup before the one without drives.
  const fs::path linked = backup({BackupLinking::Mode::link_previous, {}, false});
  EXPECT_TRUE(same_file(linked / "drives/MUSIK_1A2B-3C4D/VirtualDJ/database.xml",
                        first / "drives/MUSIK_1A2B-3C4D/VirtualDJ/database.xml"));
  ASSERT_TRUE(make_full_backup(home, root, options()).ok);
  // Not attached: carried over from there.
  attached->clear();
  const BackupMetadata carried = record_of(backup());
  ASSERT_EQ(carried.drives.size(), 1u);
  EXPECT_EQ(carried.drives[0].carried_from, path_text(linked.filename()));
}

// The drive moves from E to G but keeps its label and id, so its folder name and previous copy
// still match. The database is linked, the letter becomes G:, and linked counts 2 home files plus
// 2 drive files = 4.
TEST_F(DriveBackupTest, TheSameDriveUnderAnotherLetterLinksToItsPreviousCopy) {
  attach("E", "MUSIK", "1A2B-3C4D", 3);
  const fs::path first = backup({BackupLinking::Mode::link_previous, {}, false});
  // Tomorrow the same drive comes up as G:, with the same files.
  fs::rename(dir / "E", dir / "G");
  attached->clear();
  (*attached)[dir / "G"] = platform::DriveRoot{dir / "G", "G:", "MUSIK", "1A2B-3C4D"};
  const fs::path second = backup({BackupLinking::Mode::link_previous, {}, false});
  const BackupMetadata record = record_of(second);
  ASSERT_EQ(record.drives.size(), 1u);
  EXPECT_EQ(record.drives[0].letter, "G:");
  EXPECT_TRUE(record.drives[0].from_this_run());
  EXPECT_TRUE(same_file(second / "drives/MUSIK_1A2B-3C4D/VirtualDJ/database.xml",
                        first / "drives/MUSIK_1A2B-3C4D/VirtualDJ/database.xml"));
  EXPECT_EQ(record.linked, 2 + 2);
}

// The drive's files get stored hashes. Verifying without a source checks 4 files (2 home, 2 drive)
// against them, and a rewritten drive database then shows as content_differs.
TEST_F(DriveBackupTest, VerifyChecksTheDriveCopiesAgainstTheirStoredHashes) {
  attach("E", "MUSIK", "1A2B-3C4D", 3);
  const fs::path made = backup({BackupLinking::Mode::copy_all, {}, true});
  EXPECT_FALSE(record_of(made).drives[0].hashes.empty());
  VerifyResult checked = verify_backup(made, std::nullopt);
  EXPECT_TRUE(checked.all_match()) << checked.message;
  EXPECT_EQ(checked.checked, 4);
  write_file(made / "drives/MUSIK_1A2B-3C4D/VirtualDJ/database.xml", database_with(2));
  checked = verify_backup(made, std::nullopt);
  ASSERT_EQ(checked.differences.size(), 1u);
  EXPECT_EQ(checked.differences[0].path, "drives/MUSIK_1A2B-3C4D/VirtualDJ/database.xml");
  EXPECT_EQ(checked.differences[0].problem, VerifyProblem::content_differs);
  // Against the source, the copies are compared with the drive when it is attached.
  VerifyOptions with_drives;
  // The drive source shares the attached map: first the two-song copy differs in size from the
  // three-song drive, then, once the map is cleared, the drive is reported as not checked.
  with_drives.drives = drives().source;
  checked = verify_backup(made, home, with_drives);
  ASSERT_EQ(checked.differences.size(), 1u);
  EXPECT_EQ(checked.differences[0].problem, VerifyProblem::size_differs);
  attached->clear();
  checked = verify_backup(made, home, with_drives);
  EXPECT_NE(checked.message.find("Laufwerk MUSIK (E:) nicht angeschlossen: nicht geprüft."), std::string::npos);
}

// 300 songs make the drive database large, and the removed backup's bytes must include it.
// keep_last = 1 leaves exactly one of the two backups for removal.
TEST_F(DriveBackupTest, PruneCountsAndDeletesTheDriveCopiesWithTheirBackup) {
  attach("E", "MUSIK", "1A2B-3C4D", 300);
  const fs::path old_backup = backup();
  backup();
  PruneRules rules;
  rules.keep_last = 1;
  const PrunePlan plan = plan_prune(root, rules);
  ASSERT_EQ(plan.remove_count(), 1u);
  const auto entry =
      std::find_if(plan.entries.begin(), plan.entries.end(), [](const PruneEntry& e) { return e.remove; });
  EXPECT_GE(entry->bytes, static_cast<std::int64_t>(database_with(300).size()));
  ASSERT_TRUE(apply_prune(plan).ok);
  EXPECT_FALSE(fs::exists(old_backup));
}

// The backups root lies inside the drive's own folder. The drive copy holds the database but not
// Backups, so a backup does not copy the folder it writes into.
TEST_F(DriveBackupTest, ABackupsRootInsideADrivesVirtualDjFolderIsLeftOut) {
  attach("E", "MUSIK", "1A2B-3C4D", 3);
  root = dir / "E/VirtualDJ/Backups";
  const fs::path made = backup();
  EXPECT_TRUE(fs::exists(made / "drives/MUSIK_1A2B-3C4D/VirtualDJ/database.xml"));
  EXPECT_FALSE(fs::exists(made / "drives/MUSIK_1A2B-3C4D/VirtualDJ/Backups"));
}

// Both drives are backed up, then MUSIK reappears as H: with a zero-song database and GIGS is
// detached. The restore matches MUSIK by label and id and puts it back onto H, reports GIGS as not
// reached, and keeps the pre-restore zero-song database in the snapshot.
TEST_F(DriveBackupTest, RestorePutsEachDriveBackAfterSavingItAndNamesTheDrivesNotAttached) {
  attach("E", "MUSIK", "1A2B-3C4D", 3);
  attach("F", "GIGS", "5E6F-7A8B", 2);
  const fs::path made = backup();
  // The cue points on MUSIK get lost; MUSIK now shows up as H:, GIGS is at home.
  fs::rename(dir / "E", dir / "H");
  write_file(dir / "H/VirtualDJ/database.xml", database_with(0));
  attached->clear();
  (*attached)[dir / "H"] = platform::DriveRoot{dir / "H", "H:", "MUSIK", "1A2B-3C4D"};
  DriveRestoreChoice choice{drives(), std::nullopt};
  const Result restored =
      restore_full_backup(RestoreRequest{made / "VirtualDJ", home, true, dir / "snapshots"}, options(), {}, choice);
  ASSERT_TRUE(restored.ok) << restored.message;
  EXPECT_EQ(read_file(dir / "H/VirtualDJ/database.xml"), database_with(3));
  EXPECT_EQ(restored.details.drives_not_reached, std::vector<std::string>{"GIGS"});
  EXPECT_NE(restored.message.find("nicht angeschlossen, nicht zurückgespielt: GIGS"), std::string::npos);
  // The snapshot holds the drive as it was before the restore.
  const fs::path snapshot = path_from_utf8(*restored.details.target_snapshot);
  EXPECT_EQ(read_file(snapshot / "drives/MUSIK_1A2B-3C4D/VirtualDJ/database.xml"), database_with(0));
  // Only the drives chosen go back.
  write_file(dir / "H/VirtualDJ/database.xml", database_with(0));
  // With only GIGS chosen, MUSIK is left alone and keeps its zero songs, while the still-detached
  // GIGS is again reported as not reached.
  choice.folders = std::vector<std::string>{"GIGS_5E6F-7A8B"};
  const Result chosen =
      restore_full_backup(RestoreRequest{made / "VirtualDJ", home, false, std::nullopt}, options(), {}, choice);
  EXPECT_EQ(read_file(dir / "H/VirtualDJ/database.xml"), database_with(0));
  EXPECT_EQ(chosen.details.drives_not_reached, std::vector<std::string>{"GIGS"});
}

}  // namespace
}  // namespace deckhort
