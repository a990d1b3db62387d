/*
 * These tests run make_full_backup and restore_full_backup end to end on temporary folders and
 * check the folder name, the result message and details, and the record written both during and
 * after a run. Backup tests cover skipped files, missing or blocked paths, stops on one worker and
 * on several, clashing folder names, a backups root inside the source, and data reaching the disk.
 * Restore tests check that a snapshot of the target is taken first, and that copying back only
 * starts once that snapshot is complete. Nothing in the target is ever deleted, and expected
 * failures are reported before any log or progress.
 */
#include <algorithm>
#include <atomic>
#include <regex>

#include <gtest/gtest.h>

#include "deckhort/backups/backup.h"
#include "deckhort/backups/backup_metadata.h"
#include "deckhort/backups/restore.h"
#include "deckhort/base/error.h"
#include "deckhort/base/text.h"
#include "deckhort/base/version.h"
#include "deckhort/platform/copy_failure.h"
#include "deckhort/platform/system.h"
#include "files_test_util.h"

namespace deckhort {
namespace {

namespace fs = std::filesystem;
using test::Recorder;
using test::TempDir;
using test::write_file;

TEST(FullBackup, CopiesIntoStampHostVirtualDjAndReportsTheFigures) {
  TempDir dir;
  write_file(dir / "vdj/settings.xml", "<settings/>");
  write_file(dir / "vdj/Mappers/a.xml", "<map/>");
  fs::create_directories(dir / "vdj/Empty");
  Recorder recorder;

  // The Empty folder holds no files, so the totals count only the two regular files.
  const Result result = make_full_backup(dir / "vdj", dir / "data/backups", recorder.options());

  ASSERT_TRUE(result.ok);
  // With nothing skipped, the message ends with an empty "Details: {}".
  EXPECT_EQ(result.message, "Backup abgeschlossen: 2/2 Dateien\nÜbersprungen: 0\nDetails: {}");
  ASSERT_TRUE(result.details.backup_dir);
  const fs::path backup_dir(*result.details.backup_dir);
  EXPECT_EQ(backup_dir.parent_path(), dir / "data/backups");
  const std::string name = path_text(backup_dir.filename());
  // The name is six two-digit fields for the start time, followed by the host.
  EXPECT_TRUE(std::regex_match(name, std::regex(R"(\d{2}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2}_.*)"))) << name;
  EXPECT_TRUE(name.ends_with("_" + platform::host_name()));
  EXPECT_EQ(test::files_below(backup_dir / "VirtualDJ"), (std::vector<std::string>{"Mappers/a.xml", "settings.xml"}));
  ASSERT_TRUE(result.details.stats);
  EXPECT_EQ(result.details.stats->copied, 2);
  EXPECT_FALSE(result.details.target_snapshot);
  EXPECT_TRUE(recorder.logs.empty()) << "a backup logs only SKIP texts";
  // One progress report per copied file.
  EXPECT_EQ(recorder.progress.size(), 2U);
}

TEST(FullBackup, RecordSaysIncompleteWhileRunningAndHoldsTheFiguresAtTheEnd) {
  TempDir dir;
  write_file(dir / "vdj/settings.xml", "<settings/>");
  write_file(dir / "vdj/Mappers/a.xml", std::string(1000, 'm'));
  fs::create_directories(dir / "backups");
  std::vector<BackupFolderInfo> seen_while_running;
  CopyOptions options;
  options.progress = [&](std::int64_t, std::int64_t, const std::string&) {
    // This runs while the backup is under way, so the listing shows the record as it stands
    // mid-run. The last call wins.
    seen_while_running = list_backup_folders(dir / "backups");
  };

  const Result result = make_full_backup(dir / "vdj", dir / "backups", options);

  // Exactly one folder shows that the record exists before the last file is copied.
  ASSERT_EQ(seen_while_running.size(), 1U);
  EXPECT_EQ(seen_while_running[0].state, MetadataState::valid);
  EXPECT_FALSE(seen_while_running[0].complete());
  EXPECT_TRUE(seen_while_running[0].metadata->finished.empty());
  const BackupFolderInfo done = read_backup_folder(*result.details.backup_dir);
  ASSERT_EQ(done.state, MetadataState::valid);
  const BackupMetadata& record = *done.metadata;
  EXPECT_EQ(record.kind, BackupKind::backup);
  EXPECT_EQ(record.source, path_text(dir / "vdj"));
  EXPECT_EQ(record.host, platform::host_name());
  EXPECT_EQ(record.started, seen_while_running[0].metadata->started);
  EXPECT_FALSE(record.finished.empty());
  EXPECT_EQ(record.files_total, 2);
  EXPECT_EQ(record.files_copied, 2);
  EXPECT_EQ(record.files_skipped, 0);
  // 1011 is 11 bytes for "<settings/>" plus the 1000-byte mapper.
  EXPECT_EQ(record.bytes, 1011);
  EXPECT_TRUE(record.complete);
  EXPECT_FALSE(record.stopped);
  EXPECT_EQ(record.version, VERSION);
  // Besides the copy, the backup folder holds its record and a lock file.
  EXPECT_EQ(test::files_below(*result.details.backup_dir),
            (std::vector<std::string>{"VirtualDJ/Mappers/a.xml", "VirtualDJ/settings.xml", "deckhort-backup.json",
                                      "deckhort-backup.lock"}));
}

TEST(FullBackup, SkippedFilesAppearInTheMessageAndLeaveTheBackupIncomplete) {
  TempDir dir;
  write_file(dir / "vdj/ok.txt", "x");
  // FIFOs cannot be copied. The two pipes raise the total to 3 and are counted as COPY_FAIL, yet
  // the result is still ok.
  test::make_fifo(dir / "vdj/pipe1");
  test::make_fifo(dir / "vdj/Sub/pipe2");

  const Result result = make_full_backup(dir / "vdj", dir / "backups");

  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.message, "Backup abgeschlossen: 1/3 Dateien\nÜbersprungen: 2\nDetails: {'COPY_FAIL': 2}");
  const BackupFolderInfo info = read_backup_folder(*result.details.backup_dir);
  EXPECT_FALSE(info.complete());
  EXPECT_EQ(info.metadata->files_skipped, 2);
  EXPECT_FALSE(info.metadata->stopped);
}

TEST(FullBackup, MissingSourceGivesAnEmptyBackupFolder) {
  TempDir dir;
  // A missing source still gives ok and an empty VirtualDJ folder, with counts of 0/0.
  const Result result = make_full_backup(dir / "missing", dir / "backups");
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.message, "Backup abgeschlossen: 0/0 Dateien\nÜbersprungen: 0\nDetails: {}");
  EXPECT_TRUE(fs::is_directory(fs::path(*result.details.backup_dir) / "VirtualDJ"));
}

TEST(FullBackup, BackupsRootThatCannotBeMadeIsAFailedResult) {
  TempDir dir;
  write_file(dir / "vdj/a", "a");
  write_file(dir / "blocker", "a file where the backups root should be");
  // A file stands where a folder of the backups root is needed, so the result fails with the
  // reason and has empty details.
  const Result result = make_full_backup(dir / "vdj", dir / "blocker/backups");
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.message, "Ordner kann nicht angelegt werden: " + path_text(dir / "blocker/backups") +
                                " (ein Teil des Pfads ist eine Datei, kein Ordner)");
  EXPECT_TRUE(result.details.empty());
}

TEST(FullBackup, StoppedBackupSaysSoAndKeepsTheListedTotal) {
  TempDir dir;
  for (const char* file : {"1", "2", "3", "4"}) write_file(dir / "vdj" / file, file);
  std::atomic<bool> stop{false};
  CopyOptions options;
  options.stop_requested = &stop;
  // The stop is set when file 2 is reported. With one worker, files 3 and 4 are never copied,
  // while the listed total stays 4.
  options.progress = [&](std::int64_t index, std::int64_t, const std::string&) { stop = index == 2; };
  options.copy_workers = 0;  // one file after another, so the stop falls between two known files

  const Result result = make_full_backup(dir / "vdj", dir / "backups", options);

  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.message, "Abgebrochen: 2 von 4 Dateien kopiert.");
  EXPECT_EQ(result.details.stopped, true);
  EXPECT_EQ(result.details.stats->total, 4);
  EXPECT_EQ(test::files_below(fs::path(*result.details.backup_dir) / "VirtualDJ").size(), 2U);
  const BackupFolderInfo info = read_backup_folder(*result.details.backup_dir);
  EXPECT_FALSE(info.complete());
  EXPECT_TRUE(info.metadata->stopped);
  EXPECT_EQ(info.metadata->files_total, 4);
  EXPECT_EQ(info.metadata->files_copied, 2);
}

// A backup on four copy workers asked to stop once the third file is reported, and the files
// reported, in the order they came.
struct StoppedBackup {
  Result result;
  std::vector<std::int64_t> indices;
};

// Progress records every index it receives and asks to stop once index 2 arrives. Files already
// handed to workers may still finish after that.
StoppedBackup back_up_and_stop_at_the_third_file(const TempDir& dir) {
  StoppedBackup run;
  std::atomic<bool> stop{false};
  CopyOptions options;
  options.copy_workers = 4;
  options.stop_requested = &stop;
  options.progress = [&](std::int64_t index, std::int64_t, const std::string&) {
    run.indices.push_back(index);
    if (index == 2) stop = true;
  };
  run.result = make_full_backup(dir / "vdj", dir / "backups", options);
  return run;
}

// Every file the stopped backup counts is in it whole, and nothing else is.
void expect_the_backup_holds_what_it_counts(const TempDir& dir, const Result& result) {
  const CopyStats& stats = *result.details.stats;
  const fs::path copy = fs::path(*result.details.backup_dir) / "VirtualDJ";
  const std::vector<std::string> copied = test::files_below(copy);
  // The count of files on disk must equal the reported copied count, and each file must match its
  // source byte for byte, so no partial or temporary file is left behind.
  EXPECT_EQ(static_cast<std::int64_t>(copied.size()), stats.copied) << "no temporary file left, none uncounted";
  for (const std::string& name : copied) EXPECT_EQ(test::read_file(copy / name), test::read_file(dir / "vdj" / name));
  const BackupMetadata record = *read_backup_folder(*result.details.backup_dir).metadata;
  EXPECT_EQ(record.files_copied, stats.copied);
  EXPECT_FALSE(record.complete);
}

// Copies run on several threads while the figures, the log and the stop stay in the listing's
// order: every file the record counts is in the backup whole, and nothing else is.
TEST(FullBackup, ParallelCopiesStopAfterTheFilesUnderWayAndCountWhatTheyCopied) {
  TempDir dir;
  constexpr int file_count = 60;
  // Two thirds large enough for a worker of their own, the others in batches between them.
  for (int i = 0; i < file_count; ++i) write_file(dir / "vdj" / ("f" + std::to_string(i)), std::string(i * 3000, 'x'));

  const StoppedBackup run = back_up_and_stop_at_the_third_file(dir);

  ASSERT_TRUE(run.result.details.stats);
  const CopyStats& stats = *run.result.details.stats;
  EXPECT_TRUE(run.result.details.stopped);
  EXPECT_EQ(stats.total, file_count);
  EXPECT_GE(stats.copied, 2);
  // At least files 1 and 2 were copied, and fewer than all 60.
  EXPECT_LT(stats.copied, file_count) << "work not yet begun is left out";
  EXPECT_EQ(run.result.message, "Abgebrochen: " + std::to_string(stats.copied) + " von 60 Dateien kopiert.");
  EXPECT_TRUE(std::is_sorted(run.indices.begin(), run.indices.end())) << "progress comes in the listing's order";
  expect_the_backup_holds_what_it_counts(dir, run.result);
}

// Small files go to the workers in batches of one folder's files: a stop leaves out the batches
// not yet begun, and what the record counts is still exactly what the backup holds.
TEST(FullBackup, BatchedSmallFilesStopAfterTheBatchesUnderWayAndCountWhatTheyCopied) {
  TempDir dir;
  constexpr int folder_count = 12;
  constexpr int files_per_folder = 300;
  // 12 folders of 300 files each makes 3600 small files, each holding its own index as text.
  for (int folder = 0; folder < folder_count; ++folder) {
    for (int i = 0; i < files_per_folder; ++i) {
      write_file(dir / "vdj" / ("d" + std::to_string(folder)) / ("f" + std::to_string(i)), std::to_string(i));
    }
  }

  const StoppedBackup run = back_up_and_stop_at_the_third_file(dir);

  ASSERT_TRUE(run.result.details.stats);
  const CopyStats& stats = *run.result.details.stats;
  EXPECT_TRUE(run.result.details.stopped);
  EXPECT_GE(stats.copied, 2);
  EXPECT_LT(stats.copied, folder_count * files_per_folder) << "batches not yet begun are left out";
  // Batches under way at once each stop at their next file, so the files reported need not be
  // the first ones listed; each is reported once, in the listing's order.
  const std::vector<std::int64_t>& indices = run.indices;
  EXPECT_EQ(static_cast<std::int64_t>(indices.size()), stats.copied) << "one report for each file copied";
  EXPECT_TRUE(std::is_sorted(indices.begin(), indices.end()));
  // The indices are sorted, so finding no adjacent equal pair means no file was reported twice.
  EXPECT_EQ(std::adjacent_find(indices.begin(), indices.end()), indices.end());
  expect_the_backup_holds_what_it_counts(dir, run.result);
}

TEST(FullBackup, BackupsStartedInTheSameSecondGetFoldersOfTheirOwn) {
  TempDir dir;
  write_file(dir / "vdj/settings.xml", "new");
  // Folders of earlier runs under the names of this second and the next two, and an empty folder
  // under each name's "_2", which a plain rename would take over.
  std::vector<std::string> taken;
  const auto now = std::chrono::system_clock::now();
  for (int second = 0; second < 3; ++second) {
    // This second and the next two are taken, so a run starting within them meets a name that is
    // already in use.
    taken.push_back(backup_folder_name(now + std::chrono::seconds(second), platform::host_name()));
    write_file(dir / "backups" / taken.back() / "VirtualDJ/earlier.txt", "earlier");
    fs::create_directories(dir / "backups" / (taken.back() + "_2"));
  }

  // Two runs in a row must not land in the same folder.
  const fs::path first(*make_full_backup(dir / "vdj", dir / "backups").details.backup_dir);
  const fs::path second(*make_full_backup(dir / "vdj", dir / "backups").details.backup_dir);

  EXPECT_NE(first, second);
  for (const fs::path& made : {first, second}) {
    const std::string name = path_text(made.filename());
    EXPECT_EQ(std::find(taken.begin(), taken.end(), name), taken.end()) << name;
    // Each new name ends in an underscore and digits. None matches a taken name, and the empty _2
    // folders stay empty, so the runs did not take those over.
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(.*_[0-9]+)"))) << name;
    EXPECT_EQ(test::files_below(made / "VirtualDJ"), std::vector<std::string>{"settings.xml"});
  }
  for (const std::string& name : taken) {
    EXPECT_EQ(test::files_below(dir / "backups" / name), std::vector<std::string>{"VirtualDJ/earlier.txt"});
    EXPECT_TRUE(fs::is_empty(dir / "backups" / (name + "_2"))) << name;
  }
}

// The source is named through a symbolic link, which MinGW's std::filesystem cannot make.
#ifndef _WIN32
TEST(FullBackup, BackupsRootInsideTheSourceIsLeftOut) {
  TempDir dir;
  write_file(dir / "vdj/settings.xml", "s");
  write_file(dir / "vdj/Tools/deckhort/data/backups/25-01-01_00-00-00_PC/VirtualDJ/settings.xml", "earlier backup");
  write_file(dir / "vdj/Tools/deckhort/data/logs/run.log", "kept");
  // The source is named through this link.
  fs::create_directory_symlink(dir / "vdj", dir / "vdj_link");
  Recorder recorder;

  // Named through a link, so only the resolved paths show the nesting.
  const Result result = make_full_backup(dir / "vdj_link", dir / "vdj/Tools/deckhort/data/backups", recorder.options());

  // The earlier backup under the root is left out, while the logs folder beside it is copied, so
  // the total is 2.
  EXPECT_EQ(test::files_below(fs::path(*result.details.backup_dir) / "VirtualDJ"),
            (std::vector<std::string>{"Tools/deckhort/data/logs/run.log", "settings.xml"}));
  EXPECT_EQ(recorder.logs,
            std::vector<std::string>{"Der Backup-Ordner liegt im gesicherten Ordner und wird nicht mitgesichert: " +
                                     path_text(dir / "vdj/Tools/deckhort/data/backups")});
  EXPECT_EQ(result.details.stats->total, 2);
}
#endif

TEST(FullBackup, WrittenDataAreOnTheDiskWhenTheBackupReturns) {
  TempDir dir;
  write_file(dir / "vdj/database.xml", std::string(2 * 1024 * 1024, 'd'));

  const Result result = make_full_backup(dir / "vdj", dir / "backups");

  // An empty result means the check cannot be made here. Zero means every page of the copy has
  // been written.
  const auto unwritten = test::unwritten_pages(fs::path(*result.details.backup_dir) / "VirtualDJ/database.xml");
  if (!unwritten) GTEST_SKIP() << "no cachestat, or a file system without a disk";
  EXPECT_EQ(*unwritten, 0U);
}

TEST(FullBackup, FolderNameUsesATwoDigitYear) {
  const auto when = test::local_time(2025, 3, 7, 21, 4, 59);
  // 2025 is written as "25".
  EXPECT_EQ(backup_folder_name(when, "studio"), "25-03-07_21-04-59_studio");
}

// The backup holds two files. The target holds an older settings.xml and a file found only there,
// which shows that restore deletes nothing.
class RestoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(dir / "backup/VirtualDJ/settings.xml", "from backup");
    write_file(dir / "backup/VirtualDJ/Mappers/m.xml", "mapper");
    write_file(dir / "target/settings.xml", "current");
    write_file(dir / "target/only_here.txt", "survives");
  }
  // The arguments are the backup tree, the target, whether to take a snapshot, and the optional
  // snapshot root.
  RestoreRequest request(bool snapshot, std::optional<fs::path> root = {}) {
    return RestoreRequest{dir / "backup/VirtualDJ", dir / "target", snapshot, std::move(root)};
  }
  TempDir dir;
};

TEST_F(RestoreTest, SnapshotFirstThenCopyBackWithoutDeletingAnything) {
  Recorder recorder;
  const Result result = restore_full_backup(request(true, dir / "snapshots"), recorder.options());

  ASSERT_TRUE(result.ok);
  EXPECT_EQ(result.message, "Restore abgeschlossen.\nDateien gesamt: 2\nKopiert: 2\nÜbersprungen: 0\nGründe: {}");
  EXPECT_EQ(test::read_file(dir / "target/settings.xml"), "from backup");
  EXPECT_EQ(test::read_file(dir / "target/only_here.txt"), "survives");
  ASSERT_TRUE(result.details.target_snapshot);
  const fs::path snapshot(*result.details.target_snapshot);
  EXPECT_EQ(snapshot.parent_path(), dir / "snapshots");
  // The snapshot holds the target's content as it was before the restore.
  EXPECT_EQ(test::read_file(snapshot / "VirtualDJ/settings.xml"), "current");
  EXPECT_EQ(read_backup_folder(snapshot).kind(), BackupKind::restore_snapshot);
  EXPECT_TRUE(read_backup_folder(snapshot).complete());
  EXPECT_FALSE(result.details.backup_dir);
  ASSERT_TRUE(result.details.stats);
  EXPECT_EQ(result.details.stats->copied, 2);
  EXPECT_EQ(recorder.logs, (std::vector<std::string>{"Erstelle Ziel-Snapshot (empfohlen)...",
                                                     "Starte Restore von: " + path_text(dir / "backup/VirtualDJ")}));
  // Progress sees the snapshot run (2 files) and then the restore run (2 files).
  ASSERT_EQ(recorder.progress.size(), 4U);
  // Indices restart for each run: report 1 is the snapshot's second file, and report 2 is the
  // restore's first.
  EXPECT_EQ(recorder.progress[1].index, 2);
  EXPECT_EQ(recorder.progress[2].index, 1);
}

TEST_F(RestoreTest, WithoutSnapshotNeedsNoRootAndReportsStatsOnly) {
  const Result result = restore_full_backup(request(false));
  ASSERT_TRUE(result.ok);
  EXPECT_TRUE(result.details.stats);
  EXPECT_FALSE(result.details.target_snapshot);
  EXPECT_FALSE(fs::exists(dir / "snapshots"));
}

TEST_F(RestoreTest, ExpectedFailuresComeBeforeAnythingIsLoggedOrTouched) {
  struct Case {
    RestoreRequest request;
    std::string message;
  };
  // A missing backup, a missing target, and a snapshot with no root or an empty root each fail
  // with their own message.
  const std::vector<Case> cases = {
      {{dir / "gone", dir / "also_gone", false, {}}, "Backup-Ordner fehlt: " + path_text(dir / "gone")},
      {{dir / "backup/VirtualDJ", dir / "also_gone", false, {}}, "Ziel-Ordner fehlt: " + path_text(dir / "also_gone")},
      {request(true), "snapshot_root ist leer, Snapshot kann nicht erstellt werden."},
      {request(true, fs::path()), "snapshot_root ist leer, Snapshot kann nicht erstellt werden."},
  };
  for (const Case& c : cases) {
    Recorder recorder;
    const Result result = restore_full_backup(c.request, recorder.options());
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, c.message);
    EXPECT_TRUE(result.details.empty());
    // No log and no progress show that these checks run before any copying.
    EXPECT_TRUE(recorder.logs.empty());
    EXPECT_TRUE(recorder.progress.empty());
  }
  EXPECT_EQ(test::read_file(dir / "target/settings.xml"), "current");
}

TEST_F(RestoreTest, BackupFolderThatIsAFileRestoresNothing) {
  write_file(dir / "not_a_folder", "x");
  // A file given as the backup folder restores nothing, and the result is ok with all counts zero.
  const Result result = restore_full_backup({dir / "not_a_folder", dir / "target", false, {}});
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.message, "Restore abgeschlossen.\nDateien gesamt: 0\nKopiert: 0\nÜbersprungen: 0\nGründe: {}");
}

// Linux's limit of 4,095 bytes a path; Windows' long form reaches 32,767 characters, beyond what
// the test's own file writing can make there.
#ifndef _WIN32
TEST_F(RestoreTest, SnapshotThatCouldNotSaveAFileKeepsTheTargetUntouched) {
  // A file whose path fits in the target and the backup but not in the longer snapshot folder:
  // the snapshot cannot save it, as on a full disk, also for root.
  constexpr std::size_t target_length = 4080;  // the system allows 4095
  fs::path relative;
  while (path_text(dir / "target" / relative).size() + 160 < target_length) relative /= std::string(150, 'r');
  relative /= std::string(target_length - path_text(dir / "target" / relative).size() - 1 - 9, 'r');
  relative /= "cues.xml";
  ASSERT_EQ(path_text(dir / "target" / relative).size(), target_length);
  write_file(dir / "target" / relative, "the user's only copy");
  write_file(dir / "backup/VirtualDJ" / relative, "from backup");

  const Result result = restore_full_backup(request(true, dir / "snapshots"));

  EXPECT_FALSE(result.ok);
  // The snapshot's longer prefix pushes this file past the limit, so the restore is refused and
  // neither target file changes.
  EXPECT_EQ(result.message, "Snapshot unvollständig (1 Dateien nicht gesichert). Restore nicht gestartet.");
  EXPECT_EQ(test::read_file(dir / "target" / relative), "the user's only copy");
  EXPECT_EQ(test::read_file(dir / "target/settings.xml"), "current");
  ASSERT_TRUE(result.details.target_snapshot);
  EXPECT_EQ(test::read_file(fs::path(*result.details.target_snapshot) / "VirtualDJ/settings.xml"), "current");
  EXPECT_FALSE(read_backup_folder(*result.details.target_snapshot).complete()) << "the record stays incomplete";
  // No stats, because the restore never ran.
  EXPECT_FALSE(result.details.stats);
}
#endif

TEST_F(RestoreTest, StoppedSnapshotKeepsTheTargetUntouched) {
  std::atomic<bool> stop{false};
  CopyOptions options;
  options.stop_requested = &stop;
  // The stop comes after the snapshot's first file. The messages of the stopped snapshot and the
  // refused restore are both given.
  options.progress = [&](std::int64_t index, std::int64_t, const std::string&) { stop = index == 1; };
  options.copy_workers = 0;  // one file after another, so the stop falls between two known files

  const Result result = restore_full_backup(request(true, dir / "snapshots"), options);

  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.message,
            "Abgebrochen: 1 von 2 Dateien kopiert.\n"
            "Snapshot unvollständig (1 Dateien nicht gesichert). Restore nicht gestartet.");
  EXPECT_EQ(result.details.stopped, true);
  EXPECT_EQ(test::read_file(dir / "target/settings.xml"), "current");
}

TEST_F(RestoreTest, StoppedRestoreSaysSo) {
  std::atomic<bool> stop{false};
  CopyOptions options;
  options.stop_requested = &stop;
  options.progress = [&](std::int64_t index, std::int64_t, const std::string&) { stop = index == 1; };

  // Without a snapshot, a stop after the first file still gives ok, unlike a stop during the
  // snapshot.
  const Result result = restore_full_backup(request(false), options);

  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.message, "Abgebrochen: 1 von 2 Dateien kopiert.");
  EXPECT_EQ(result.details.stopped, true);
}

TEST_F(RestoreTest, ReplacedFilesAreOnTheDiskBeforeTheyTakeTheOldOnesPlace) {
  // A 2 MiB file replaces the target's settings.xml.
  write_file(dir / "backup/VirtualDJ/settings.xml", std::string(2 * 1024 * 1024, 's'));

  ASSERT_TRUE(restore_full_backup(request(false)).ok);

  const auto unwritten = test::unwritten_pages(dir / "target/settings.xml");
  if (!unwritten) GTEST_SKIP() << "no cachestat, or a file system without a disk";
  EXPECT_EQ(*unwritten, 0U);
}

TEST_F(RestoreTest, FailureDuringTheSnapshotLeavesTheTargetUntouched) {
  test::make_fifo(dir / "target/pipe");
  // A pipe in the target makes the snapshot fail. The CopyFailure reaches the caller before the
  // target is touched.
  EXPECT_THROW(restore_full_backup(request(true, dir / "snapshots"), Recorder().options(false)), CopyFailure);
  EXPECT_EQ(test::read_file(dir / "target/settings.xml"), "current");
}

}  // namespace
}  // namespace deckhort
