// deckhort-cli and the music drives: `drives`, backups with and without them, and a restore
// that cannot reach a drive (exit 4). The drive roots are folders of the test; the system's
// drives are never searched.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli_run.h"
#include "deckhort/backups/backup_metadata.h"
#include "deckhort/backups/music_drives.h"
#include "deckhort/base/text.h"
#include "support/test_support.h"

namespace deckhort {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::read_file;
using test::run_process;
using test::TempDir;
using test::write_file;

// Every command these tests start searches only what they name: never the machine's own drives.
const bool drives_isolated = [] {
  test::set_environment(std::string(MUSIC_DRIVE_ROOTS_VARIABLE), "/nonexistent-deckhort-drive-root");
  return true;
}();

using test::cli;

const std::string DATABASE =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VirtualDJ_Database Version=\"8.5\">\n"
    " <Song FilePath=\"E:\\Music\\a.mp3\" FileSize=\"1\" />\n <Song FilePath=\"Music\\b.mp3\" FileSize=\"2\" />\n"
    "</VirtualDJ_Database>\n";

struct DrivesCli : ::testing::Test {
  TempDir dir;
  fs::path home = dir / "home/VirtualDJ";
  fs::path root = dir / "backups";
  fs::path musik = dir / "MUSIK";

  DrivesCli() {
    write_file(home / "settings.xml", "<settings/>");
    write_file(musik / "VirtualDJ/database.xml", DATABASE);
    fs::create_directories(dir / "PLAIN");
  }

  fs::path only_backup() const {
    std::vector<BackupFolderInfo> backups = list_backup_folders(root);
    return backups.front().folder;
  }
};

TEST_F(DrivesCli, ListsTheDrivesThatHoldADatabase) {
  ASSERT_TRUE(drives_isolated);
  const auto listed =
      cli({"--json", "drives", "--drive-root", path_text(musik), "--drive-root", path_text(dir / "PLAIN")});
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  const json out = json::parse(listed.out);
  ASSERT_EQ(out["drives"].size(), 1u);
  EXPECT_EQ(out["drives"][0]["label"], "MUSIK");
  EXPECT_EQ(out["drives"][0]["songs"], 2);
  const auto plain = cli({"drives"});
  EXPECT_EQ(plain.exit_code, 0) << plain.err;
  EXPECT_NE(plain.out.find("Musik-Laufwerke: keine gefunden"), std::string::npos) << plain.out;
}

TEST_F(DrivesCli, BackupCarriesTheDrivesUnlessToldNotToAndRestoreNamesADriveItCannotReach) {
  ASSERT_EQ(cli({"backup", "--drive-root", path_text(musik), path_text(home), path_text(root)}).exit_code, 0);
  const fs::path first = only_backup();
  const BackupMetadata record = *read_backup_folder(first).metadata;
  ASSERT_EQ(record.drives.size(), 1u);
  EXPECT_EQ(read_file(first / "drives" / path_from_utf8(record.drives[0].folder) / "VirtualDJ/database.xml"), DATABASE);

  // The drive is gone: its database is taken over from the backup before.
  const auto carried = cli({"backup", path_text(home), path_text(root)});
  ASSERT_EQ(carried.exit_code, 0) << carried.err;
  EXPECT_NE(carried.out.find("nicht angeschlossen: Datenbank aus dem Backup vom"), std::string::npos) << carried.out;
  const auto without = cli({"--json", "backup", "--no-drives", path_text(home), path_text(root)});
  ASSERT_EQ(without.exit_code, 0) << without.err;
  EXPECT_FALSE(
      fs::exists(path_from_utf8(json::parse(without.out)["details"]["backup_dir"].get<std::string>()) / "drives"));

  const fs::path target = dir / "target/VirtualDJ";
  fs::create_directories(target);
  const auto unreachable =
      cli({"--json", "restore", "--no-snapshot", path_text(first / "VirtualDJ"), path_text(target)});
  EXPECT_EQ(unreachable.exit_code, 4) << unreachable.out << unreachable.err;
  EXPECT_EQ(json::parse(unreachable.out)["details"]["drives_not_reached"], json::array({"MUSIK"}));

  write_file(musik / "VirtualDJ/database.xml", "lost");
  const auto restored = cli({"restore", "--no-snapshot", "--drive-root", path_text(musik),
                             path_text(first / "VirtualDJ"), path_text(target)});
  EXPECT_EQ(restored.exit_code, 0) << restored.out << restored.err;
  EXPECT_EQ(read_file(musik / "VirtualDJ/database.xml"), DATABASE);
}

TEST_F(DrivesCli, TheDriveDatabaseMovesOntoTheDriveWhereverItIsMountedNow) {
  const fs::path before = dir / "a" / "MUSIK";
  const fs::path mounted = before / "Music" / "a.mp3";
  write_file(before / "VirtualDJ/database.xml",
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VirtualDJ_Database Version=\"8.5\">\n <Song FilePath=\"" +
                 path_text(mounted) + "\" FileSize=\"1\" />\n</VirtualDJ_Database>\n");
  ASSERT_EQ(cli({"backup", "--drive-root", path_text(before), path_text(home), path_text(root)}).exit_code, 0);
  // The same drive, mounted elsewhere on the new computer.
  fs::create_directories(dir / "b");
  const fs::path after = dir / "b" / "MUSIK";
  fs::rename(before, after);
  const fs::path backup = only_backup();
  const auto offers = cli({"--json", "database", "drives", "--drive-root", path_text(after), path_text(backup)});
  ASSERT_EQ(offers.exit_code, 0) << offers.err;
  const json offered = json::parse(offers.out);
  ASSERT_EQ(offered.size(), 1u);
  EXPECT_EQ(offered[0]["offered"]["new"], path_text(after / ""));
  const auto moved = cli({"database", "remap-drives", "--drive-root", path_text(after), path_text(backup)});
  ASSERT_EQ(moved.exit_code, 0) << moved.out << moved.err;
  EXPECT_NE(read_file(after / "VirtualDJ/database.xml").find(path_text(after / "Music" / "a.mp3")), std::string::npos);
  const auto unreachable = cli({"database", "remap-drives", path_text(backup)});
  EXPECT_EQ(unreachable.exit_code, 4) << unreachable.out;
  EXPECT_NE(unreachable.out.find("Laufwerk MUSIK nicht erreichbar"), std::string::npos) << unreachable.out;
}

// One command for the whole move: the home database into the target, and each drive database of
// the backup onto its drive. A drive mounted elsewhere now takes its one rule; one that is not
// attached is named and makes the run exit 4; paths written relative to the drive stay.
TEST_F(DrivesCli, RemapWithDrivesMovesTheHomeDatabaseAndEachDriveDatabaseOfTheBackup) {
  write_file(home / "database.xml",
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VirtualDJ_Database Version=\"8.5\">\n"
             " <Song FilePath=\"C:\\Users\\DJ\\Music\\h.mp3\" />\n</VirtualDJ_Database>\n");
  // A drive whose label has an umlaut, with songs under its mount folder and one relative to it.
  const fs::path before = dir / "a" / path_from_utf8("MÜSIK");
  const std::string drive_database =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<VirtualDJ_Database Version=\"8.5\">\r\n <Song FilePath=\"" +
      path_text(before / "Music" / "a.mp3") +
      "\" FileSize=\"1\">\r\n  <Poi Pos=\"1.5\" Type=\"cue\" />\r\n </Song>\r\n"
      " <Song FilePath=\"Music/r.mp3\" />\r\n</VirtualDJ_Database>\r\n";
  write_file(before / "VirtualDJ/database.xml", drive_database);
  ASSERT_EQ(cli({"backup", "--drive-root", path_text(before), "--drive-root", path_text(musik), path_text(home),
                 path_text(root)})
                .exit_code,
            0);
  const fs::path backup = only_backup();
  fs::create_directories(dir / "b");
  const fs::path after = dir / "b" / path_from_utf8("MÜSIK");
  fs::rename(before, after);
  const fs::path target = dir / "target/VirtualDJ/database.xml";
  fs::create_directories(target.parent_path());

  const std::vector<std::string> command = {
      "--json",       "database",        "remap", path_text(backup / "VirtualDJ/database.xml"),
      "--into",       path_text(target), "--map", "C:\\Users\\DJ\\Music=/home/dj/Musik",
      "--drive-root", path_text(after)};
  // The backup folder may stand for the database.xml it holds.
  std::vector<std::string> dry = command;
  dry[3] = path_text(backup);
  dry.push_back("--dry-run");
  const auto counted = cli(dry);
  EXPECT_EQ(counted.exit_code, 4) << counted.out << counted.err;
  EXPECT_EQ(json::parse(counted.out)["counts"]["changed"], 1) << counted.out;
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(read_file(after / "VirtualDJ/database.xml"), drive_database);

  const auto moved = cli(command);
  ASSERT_EQ(moved.exit_code, 4) << moved.out << moved.err;
  const json out = json::parse(moved.out);
  EXPECT_EQ(out["ok"], true);
  EXPECT_EQ(out["counts"]["changed"], 1);
  EXPECT_EQ(out["details"]["drives_not_reached"], json::array({"MUSIK"}));
  ASSERT_EQ(out["drives"].size(), 2u);
  const json& umlaut = out["drives"][0]["label"] == "MÜSIK" ? out["drives"][0] : out["drives"][1];
  const json& gone = out["drives"][0]["label"] == "MÜSIK" ? out["drives"][1] : out["drives"][0];
  EXPECT_EQ(umlaut["state"], "moved");
  EXPECT_EQ(umlaut["now"], path_text(after));
  EXPECT_EQ(umlaut["rules"][0]["old"], path_text(before / ""));
  EXPECT_EQ(umlaut["rules"][0]["new"], path_text(after / ""));
  EXPECT_EQ(umlaut["counts"]["changed"], 1);
  EXPECT_EQ(umlaut["counts"]["unmatched"], 1);
  EXPECT_EQ(gone["state"], "not_reached");
  EXPECT_EQ(gone["now"], nullptr);
  EXPECT_NE(read_file(target).find("/home/dj/Musik/h.mp3"), std::string::npos);
  // The database travelled with the drive: its own path takes the rule, the backup's song is the
  // same song and adds nothing, and every other byte (line ends, the cue, the relative path) stays.
  std::string expected = drive_database;
  const std::string old_path = path_text(before / "Music" / "a.mp3");
  expected.replace(expected.find(old_path), old_path.size(), path_text(after / "Music" / "a.mp3"));
  EXPECT_EQ(read_file(after / "VirtualDJ/database.xml"), expected);
  EXPECT_EQ(umlaut["counts"]["kept"], 2);
  EXPECT_EQ(umlaut["counts"]["added"], 0);
  EXPECT_EQ(read_file(after / "VirtualDJ/database.xml.bak"), drive_database);
  EXPECT_NE(moved.err.find("Laufwerk MUSIK nicht erreichbar"), std::string::npos) << moved.err;

  // The drives alone, as scripts written before did it: nothing is left to change on MÜSIK.
  const auto alone = cli({"database", "remap-drives", "--drive-root", path_text(after), path_text(backup)});
  EXPECT_EQ(alone.exit_code, 4) << alone.out;
  EXPECT_EQ(read_file(after / "VirtualDJ/database.xml"), expected);
}

TEST_F(DrivesCli, RemapWithDrivesOutsideABackupWritesNothing) {
  const fs::path loose = dir / "loose/database.xml";
  write_file(loose, DATABASE);
  const auto refused = cli({"--json", "database", "remap", path_text(loose), "--map", "E:\\=F:\\", "--drives"});
  EXPECT_EQ(refused.exit_code, 1) << refused.out << refused.err;
  EXPECT_NE(json::parse(refused.out)["message"].get<std::string>().find("liegt in keinem Backup-Ordner"),
            std::string::npos)
      << refused.out;
  EXPECT_EQ(read_file(loose), DATABASE);
  EXPECT_FALSE(fs::exists(dir / "loose/database.xml.bak"));
  const auto usage = cli({"database", "remap", path_text(loose), "--drive-map", "no-rule"});
  EXPECT_EQ(usage.exit_code, 2) << usage.out << usage.err;
  EXPECT_EQ(read_file(loose), DATABASE);
}

}  // namespace
}  // namespace deckhort
