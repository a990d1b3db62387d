/*
 * Tests migrate_folders, which copies chosen folders from a backup folder into a target folder and
 * sums the run up in one German message. Each test starts from the fixture's backup tree: two
 * Mappers files (one in a sub-folder), one playlist and an empty folder, with an empty target. It
 * adds its own conflicts in the target and calls run with a folder list and an overwrite flag. A
 * Recorder collects the log lines and progress calls, so the tests can check the message, the
 * files on disk, the per-folder headers and skip lines, and the progress counts.
 */
#include <atomic>

#include <gtest/gtest.h>

#include "deckhort/backups/migrate.h"
#include "deckhort/base/text.h"
#include "files_test_util.h"

namespace deckhort {
namespace {

namespace fs = std::filesystem;
using test::Recorder;
using test::TempDir;
using test::write_file;

// Builds the message of a run that went through. total counts the files found in the folders that
// exist. skipped also counts folder names that were rejected, so it can exceed total: one file,
// one copy and five skipped names give message(1, 1, 5, ...). reasons is the skip-reason map as
// text, "{}" when nothing was skipped.
std::string message(std::int64_t total, std::int64_t copied, std::int64_t skipped, const std::string& reasons) {
  return "Migration Ordner abgeschlossen.\nDateien gesamt: " + std::to_string(total) +
         "\nKopiert: " + std::to_string(copied) + "\nÜbersprungen: " + std::to_string(skipped) + "\nGründe: " + reasons;
}

// The backup holds three files in two folders plus a folder with no files. The target folder
// exists but is empty, so each test puts in the destinations it needs to clash with.
class MigrateFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(dir / "backup/Mappers/a.xml", "new a");
    write_file(dir / "backup/Mappers/Sub/b.xml", "new b");
    write_file(dir / "backup/Playlists/p.m3u", "p");
    fs::create_directories(dir / "backup/EmptyFolder");
    fs::create_directories(dir / "target");
  }
  // Sends source, target, folder list and overwrite flag as one request, with the Recorder's
  // options so that logs and progress land in it.
  Result run(std::vector<std::string> folders, bool overwrite, Recorder& recorder) {
    return migrate_folders({dir / "backup", dir / "target", std::move(folders), overwrite}, recorder.options());
  }
  TempDir dir;
};

TEST_F(MigrateFolders, OverwriteReplacesFilesAndLogsEachFolder) {
  write_file(dir / "target/Mappers/a.xml", "old a");
  write_file(dir / "target/Mappers/mine.xml", "kept");
  Recorder recorder;

  const Result result = run({"Mappers", "Playlists"}, true, recorder);

  ASSERT_TRUE(result.ok);
  // Three files, all copied. mine.xml has no counterpart in the backup and survives, so overwrite
  // replaces matching files and does not clear the folder.
  EXPECT_EQ(result.message, message(3, 3, 0, "{}"));
  EXPECT_EQ(test::read_file(dir / "target/Mappers/a.xml"), "new a");
  EXPECT_EQ(test::read_file(dir / "target/Mappers/mine.xml"), "kept");
  EXPECT_EQ(recorder.logs, (std::vector<std::string>{"== Migriere Ordner: Mappers", "== Migriere Ordner: Playlists"}));
  // Progress starts again for every folder, with that folder's count as total.
  EXPECT_EQ(recorder.progress, (std::vector<test::ProgressCall>{{1, 2, "a.xml"}, {2, 2, "b.xml"}, {1, 1, "p.m3u"}}));
}

TEST_F(MigrateFolders, StoppedMigrationNamesTheFoldersItDidNotReach) {
  std::atomic<bool> stop{false};
  Recorder recorder;
  CopyOptions options = recorder.options();
  options.stop_requested = &stop;
  // The stop is raised at the first file's progress call (index 1), so only one of Mappers' two
  // files is copied before the run ends.
  options.progress = [&](std::int64_t index, std::int64_t, const std::string&) { stop = index == 1; };

  const Result result =
      migrate_folders({dir / "backup", dir / "target", {"Mappers", "Playlists", "EmptyFolder"}, true}, options);

  EXPECT_TRUE(result.ok);
  // The "2" is the file count of Mappers, the folder under way. The folders not reached are listed
  // in the order they were asked for.
  EXPECT_EQ(result.message, "Abgebrochen: 1 von 2 Dateien kopiert.\nNicht migrierte Ordner: Playlists, EmptyFolder");
  EXPECT_EQ(result.details.stopped, true);
  EXPECT_FALSE(fs::exists(dir / "target/Playlists"));
}

TEST_F(MigrateFolders, ReplacedFilesAreOnTheDiskBeforeTheyTakeTheOldOnesPlace) {
  // Replaces the fixture's small a.xml with 2 MiB, so the copy leaves many pages that could still
  // be unwritten if it were not flushed before the rename.
  write_file(dir / "backup/Mappers/a.xml", std::string(2 * 1024 * 1024, 'a'));
  write_file(dir / "target/Mappers/a.xml", "old a");
  Recorder recorder;

  ASSERT_TRUE(run({"Mappers"}, true, recorder).ok);

  const auto unwritten = test::unwritten_pages(dir / "target/Mappers/a.xml");
  if (!unwritten) GTEST_SKIP() << "no cachestat, or a file system without a disk";
  EXPECT_EQ(*unwritten, 0U);
}

TEST_F(MigrateFolders, AddOnlyKeepsExistingDestinationsOfAnyKind) {
  write_file(dir / "target/Mappers/a.xml", "old a");
  // A directory stands where the backup has the file b.xml. It counts as an existing destination
  // just like a file does.
  fs::create_directories(dir / "target/Mappers/Sub/b.xml");
  Recorder recorder;

  const Result result = run({"Mappers", "Playlists"}, false, recorder);

  // p.m3u is the only copy. a.xml and Sub/b.xml are both skipped as DST_EXISTS.
  EXPECT_EQ(result.message, message(3, 1, 2, "{'DST_EXISTS': 2}"));
  EXPECT_EQ(test::read_file(dir / "target/Mappers/a.xml"), "old a");
  // Skip lines name the file relative to its migrated folder, written with path_text so the
  // separator matches the platform.
  EXPECT_EQ(recorder.logs, (std::vector<std::string>{"== Migriere Ordner: Mappers", "SKIP[DST_EXISTS] a.xml",
                                                     "SKIP[DST_EXISTS] " + path_text(fs::path("Sub") / "b.xml"),
                                                     "== Migriere Ordner: Playlists"}));
  EXPECT_TRUE(result.details.stats->examples.empty());
  EXPECT_EQ(recorder.progress.size(), 3U) << "skipped files get their progress call too";
}

TEST_F(MigrateFolders, FolderListedTwiceIsHandledTwice) {
  Recorder recorder;
  const Result result = run({"Playlists", "Playlists"}, false, recorder);
  // The first pass copies p.m3u. The second finds it already there and overwrite is off, so total
  // 2 gives 1 copied and 1 DST_EXISTS.
  EXPECT_EQ(result.message, message(2, 1, 1, "{'DST_EXISTS': 1}"));
}

TEST_F(MigrateFolders, ReasonsAddUpInOrderOfFirstOccurrence) {
  // A fifo cannot be copied, which gives the COPY_FAIL skip. Broken comes first in the list, so
  // COPY_FAIL comes before DST_EXISTS in the reasons.
  test::make_fifo(dir / "backup/Broken/pipe");
  write_file(dir / "target/Mappers/a.xml", "old a");
  write_file(dir / "target/Mappers/Sub/b.xml", "old b");
  Recorder recorder;

  const Result result = run({"Broken", "Mappers"}, false, recorder);

  EXPECT_EQ(result.message, message(3, 0, 3, "{'COPY_FAIL': 1, 'DST_EXISTS': 2}"));
  EXPECT_TRUE(result.details.stats->examples.empty()) << "examples of the copy runs are not carried over";
}

TEST_F(MigrateFolders, MissingAndUnsafeNamesAreNoSuchFolder) {
  write_file(dir / "secret/file.txt", "outside the backup");
  Recorder recorder;

  // The names are missing, climbing out, absolute, the parent itself and empty. Each one becomes
  // NO_SUCH_FOLDER, and only Playlists is copied.
  const Result result = run({"Nope", "../secret", (dir / "secret").string(), "..", "", "Playlists"}, true, recorder);

  EXPECT_EQ(result.message, message(1, 1, 5, "{'NO_SUCH_FOLDER': 5}"));
  // The rejected name gets its skip line and no "== Migriere Ordner" header.
  EXPECT_EQ(recorder.logs.front(), "SKIP[NO_SUCH_FOLDER] Nope");
  EXPECT_EQ(test::files_below(dir / "target"), std::vector<std::string>{"Playlists/p.m3u"});
}

TEST_F(MigrateFolders, EmptyFolderIsCreatedAndEmptySelectionCreatesNothing) {
  Recorder recorder;
  // The folder holds no files, yet it is created in the target. With no files there are no
  // progress calls.
  const Result empty_folder = run({"EmptyFolder"}, true, recorder);
  EXPECT_EQ(empty_folder.message, message(0, 0, 0, "{}"));
  EXPECT_TRUE(fs::is_directory(dir / "target/EmptyFolder"));
  EXPECT_EQ(recorder.logs, std::vector<std::string>{"== Migriere Ordner: EmptyFolder"});
  EXPECT_TRUE(recorder.progress.empty());

  // Removed so that the emptiness check below sees only what the empty selection did.
  fs::remove_all(dir / "target/EmptyFolder");
  const Result nothing = run({}, true, recorder);
  EXPECT_TRUE(nothing.ok);
  EXPECT_EQ(nothing.message, message(0, 0, 0, "{}"));
  EXPECT_TRUE(fs::is_empty(dir / "target"));
}

TEST_F(MigrateFolders, MissingBackupOrTargetFailsBeforeAnything) {
  Recorder recorder;
  // With both folders missing, the backup folder is the one reported, and nothing is logged or
  // returned in details.
  const Result both = migrate_folders({dir / "gone", dir / "gone_too", {"Mappers"}, true}, recorder.options());
  EXPECT_FALSE(both.ok);
  EXPECT_EQ(both.message, "Backup-Ordner nicht gefunden: " + path_text(dir / "gone"));
  const Result target = migrate_folders({dir / "backup", dir / "gone_too", {"Mappers"}, true}, recorder.options());
  EXPECT_EQ(target.message, "Ziel-Ordner nicht gefunden: " + path_text(dir / "gone_too"));
  EXPECT_TRUE(target.details.empty());
  EXPECT_TRUE(recorder.logs.empty());
}

TEST_F(MigrateFolders, DestinationFolderThatCannotBeMadeEndsTheMigrationAsAFailedResult) {
  // A plain file sits where Mappers must be created, so that folder's creation fails after
  // Playlists was copied.
  write_file(dir / "target/Mappers", "a file with the folder's name");
  Recorder recorder;
  const Result result = run({"Playlists", "Mappers", "EmptyFolder"}, true, recorder);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.message, "Ordner kann nicht angelegt werden: " + path_text(dir / "target/Mappers") +
                                " (ein Teil des Pfads ist eine Datei, kein Ordner)");
  EXPECT_TRUE(fs::exists(dir / "target/Playlists/p.m3u")) << "folders before it keep their copies";
  ASSERT_TRUE(result.details.stats);
  EXPECT_EQ(result.details.stats->copied, 1);
  EXPECT_FALSE(fs::exists(dir / "target/EmptyFolder")) << "folders after it are not reached";
}

}  // namespace
}  // namespace deckhort
