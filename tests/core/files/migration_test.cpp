// The whole migration without the window: the order of its steps, what a stop leaves out, and a
// failed step that does not stop the ones after it.

#include "deckhort/backups/migration.h"

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "deckhort/backups/backup_metadata.h"
#include "deckhort/base/text.h"
#include "files_test_util.h"
#include "support/settings_xml.h"

namespace deckhort {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// The backup has settings with pitchRange 12 and an extra own key, a mapping, a playlist and a
// history file holding Windows paths, and a real database. The target has pitchRange 8, its own
// mapping and no database.
class MigrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(backup_vdj() / "settings.xml",
               test::options_settings_xml("\t\t<pitchRange>12</pitchRange>\n\t\t<own>1</own>\n"));
    write_file(backup_vdj() / "Mappers" / "deck.xml", "mapping from the backup");
    write_file(backup_vdj() / "Playlists" / "gig.m3u", "C:\\Users\\DJ\\Music\\a.mp3\n");
    write_file(backup_vdj() / "History" / "2026" / "12" / "18.m3u", "C:\\Users\\DJ\\Music\\b.mp3\n");
    fs::copy_file(test::fixture("real/vdj-database-win-v8.4-b.xml"), backup_vdj() / "database.xml");
    write_file(target() / "settings.xml", test::options_settings_xml("\t\t<pitchRange>8</pitchRange>\n"));
    write_file(target() / "Mappers" / "deck.xml", "the target's own mapping");
  }

  // The backup sits under a timestamped folder in the backups root, so list_backup_folders counts
  // it as one backup.
  fs::path backup_vdj() const { return dir_ / "backups" / "25-01-01_10-00-00_PC" / "VirtualDJ"; }
  fs::path target() const { return dir_ / "home" / "VirtualDJ"; }

  // Only pitchRange is merged. The remap rule rewrites paths starting with C:\Users\DJ to
  // /home/dj. Because target_backup_root is set, the target is backed up first.
  MigrationRequest request() const {
    MigrationRequest r;
    r.backup_vdj_folder = backup_vdj();
    r.target_vdj_folder = target();
    r.folders = {"Mappers", "Playlists", "History"};
    r.overwrite = true;
    r.target_backup_root = dir_ / "backups";
    r.settings_keys = [] { return std::optional(std::vector<std::string>{"settings/options/pitchRange"}); };
    r.database = DatabaseMoveChoice{{RemapRule{"C:\\Users\\DJ", "/home/dj"}}, false};
    return r;
  }

  test::TempDir dir_;
  test::Recorder recorder_;
};

TEST_F(MigrationTest, BacksUpTheTargetThenCopiesFoldersMergesSettingsAndMovesTheDatabase) {
  std::vector<std::string> steps;
  MigrationRequest r = request();
  // Empty step names are dropped, so the list holds only the named steps in the order they ran.
  r.on_step = [&steps](const std::string& operation) {
    if (!operation.empty()) steps.push_back(operation);
  };
  const MigrationOutcome outcome = run_migration(r, recorder_.options());

  ASSERT_TRUE(outcome.result.ok) << outcome.result.message;
  EXPECT_TRUE(outcome.failed_steps.empty());
  EXPECT_EQ(outcome.result.message, "Migration fertig.");
  EXPECT_EQ(steps, (std::vector<std::string>{"make_full_backup", "migrate_folders", "migrate_settings_xml",
                                             "move_track_database"}));
  ASSERT_FALSE(recorder_.logs.empty());
  EXPECT_EQ(recorder_.logs.back(), "Migration fertig.");
  EXPECT_TRUE(recorder_.logs.front().starts_with("Ziel-Vollsicherung: ")) << recorder_.logs.front();

  // The target's state before the migration is kept in its own backup.
  const auto backups = list_backup_folders(dir_ / "backups");
  // Two backups: the fixture's source backup and the one taken of the target. Their order is not
  // relied on, so each one is searched.
  ASSERT_EQ(backups.size(), 2U);
  bool saved = false;
  for (const auto& info : backups) {
    const fs::path mapping = info.folder / "VirtualDJ" / "Mappers" / "deck.xml";
    saved = saved || (fs::exists(mapping) && read_file(mapping) == "the target's own mapping");
  }
  EXPECT_TRUE(saved);
  EXPECT_EQ(read_file(target() / "Mappers" / "deck.xml"), "mapping from the backup");
  // pitchRange takes the backup's value. own is not in settings_keys, so it is not carried over.
  EXPECT_NE(read_file(target() / "settings.xml").find("<pitchRange>12</pitchRange>"), std::string::npos);
  EXPECT_EQ(read_file(target() / "settings.xml").find("<own>"), std::string::npos);
  const std::string database = read_file(target() / "database.xml");
  EXPECT_NE(database.find("FilePath=\"/home/dj/Documents/VirtualDJ/Sampler/Audio/Laugh.vdjsample\""),
            std::string::npos);
  // Playlist and history paths are remapped and their backslashes become forward slashes.
  EXPECT_EQ(read_file(target() / "Playlists" / "gig.m3u"), "/home/dj/Music/a.mp3\n");
  EXPECT_EQ(read_file(target() / "History" / "2026" / "12" / "18.m3u"), "/home/dj/Music/b.mp3\n");
}

// Each run keeps the old versions of the playlists it changed in one folder of its own, never
// as a .bak beside each playlist.
TEST_F(MigrationTest, TwoMigrationsKeepTheOldPlaylistsInOneFolderPerRun) {
  // Each of the two runs leaves one .deckhort-vorher- entry in Playlists and one in History, so
  // each folder ends with two.
  ASSERT_TRUE(run_migration(request(), recorder_.options()).result.ok);
  const MigrationOutcome second = run_migration(request(), recorder_.options());
  ASSERT_TRUE(second.result.ok) << second.result.message;
  EXPECT_TRUE(second.failed_steps.empty());
  for (const std::string folder : {"Playlists", "History"}) {
    std::vector<fs::path> kept;
    for (const auto& entry : fs::recursive_directory_iterator(target() / folder)) {
      EXPECT_NE(entry.path().extension(), ".bak") << entry.path();
      if (entry.path().filename().string().starts_with(".deckhort-vorher-")) kept.push_back(entry.path());
    }
    EXPECT_EQ(kept.size(), 2U) << folder;
  }
  EXPECT_EQ(read_file(target() / "History" / "2026" / "12" / "18.m3u"), "/home/dj/Music/b.mp3\n");
}

TEST_F(MigrationTest, AStopBetweenStepsNamesTheStepsLeftOutAndWritesNothingMore) {
  std::atomic<bool> stop{false};
  CopyOptions options = recorder_.options();
  options.stop_requested = &stop;
  MigrationRequest r = request();
  // The stop comes while the target is being backed up: the run ends before the folders.
  r.on_step = [&stop](const std::string& operation) { stop = stop || operation == "make_full_backup"; };
  const MigrationOutcome outcome = run_migration(r, options);

  EXPECT_EQ(outcome.result.message, "Migration abgebrochen. Nicht ausgeführt: Ordner, settings.xml, database.xml.");
  EXPECT_EQ(outcome.result.details.stopped, true);
  // The mapping is the target's own and no database was written: nothing changed after the stop.
  EXPECT_EQ(read_file(target() / "Mappers" / "deck.xml"), "the target's own mapping");
  EXPECT_FALSE(fs::exists(target() / "database.xml"));
}

TEST_F(MigrationTest, AFailedStepIsLoggedAndTheStepsAfterItStillRun) {
  // Without the backup's settings.xml the settings step fails, while the folders and the database
  // still go through.
  fs::remove(backup_vdj() / "settings.xml");
  MigrationRequest r = request();
  // With no backup root, no target backup is made. That is why only the fixture's backup remains
  // below.
  r.target_backup_root.reset();
  const MigrationOutcome outcome = run_migration(r, recorder_.options());

  // A failed step still gives ok. The failure is reported through failed_steps.
  EXPECT_TRUE(outcome.result.ok);
  ASSERT_EQ(outcome.failed_steps.size(), 1U);
  EXPECT_TRUE(outcome.failed_steps[0].starts_with("settings.xml: Backup settings.xml nicht gefunden: "))
      << outcome.failed_steps[0];
  EXPECT_EQ(recorder_.logs.back(), "Migration fertig.");
  EXPECT_TRUE(fs::exists(target() / "database.xml"));
  EXPECT_TRUE(list_backup_folders(dir_ / "backups").size() == 1U) << "no target backup was asked for";
}

}  // namespace
}  // namespace deckhort
