// Linked and verified backups end to end: a repeat backup links what did not change, falls
// back to copies when links fail, verifies copies without reading linked files again, keeps
// its record right when stopped, and restores and migrations never create links.

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>

#include "deckhort/backups/backup.h"
#include "deckhort/backups/content_hash.h"
#include "deckhort/backups/copy_verification.h"
#include "deckhort/backups/migrate.h"
#include "deckhort/backups/restore.h"
#include "deckhort/backups/verify.h"
#include "deckhort/base/text.h"
#include "deckhort/platform/hard_link.h"
#include "link_test_util.h"
#include "support/test_support.h"

namespace deckhort {
namespace {

namespace fs = std::filesystem;
using Mode = BackupLinking::Mode;
using test::TempDir;
using test::write_file;

using test::same_file;

struct LinkedBackupFixture : ::testing::Test {
  TempDir dir;
  fs::path src = dir / "VirtualDJ";
  fs::path root = dir / "backups";
  std::vector<std::string> logs;

  LinkedBackupFixture() {
    write_file(src / "settings.xml", "<settings/>");
    write_file(src / "Cache" / "a.bin", std::string(4000, 'a'));
    write_file(src / "Cache" / "b.bin", std::string(3000, 'b'));
  }

  CopyOptions options() {
    CopyOptions result;
    // The lambda captures `this`, so the options must not outlive the fixture that made them.
    result.log_line = [this](const std::string& text) { logs.push_back(text); };
    return result;
  }

  // The caller's options are kept, such as workers, stop flag or progress, but their log sink is
  // always replaced. The log assertions therefore see every line of the run. The braces in the
  // linking argument give the mode, the named previous backup and whether copies are verified.
  Result run(const BackupLinking& linking = {}, const CopyOptions& copy_options = {}) {
    CopyOptions given = copy_options;
    given.log_line = options().log_line;
    return make_full_backup(src, root, given, BackupKind::backup, linking);
  }

  // Returns the new backup folder. It reads `backup_dir` even after a failed EXPECT, so a run
  // without a folder ends the test there.
  fs::path backup(const BackupLinking& linking = {}) {
    const Result result = run(linking);
    EXPECT_TRUE(result.ok) << result.message;
    return path_from_utf8(*result.details.backup_dir);
  }

  static BackupMetadata record_of(const Result& result) {
    return *read_backup_folder(path_from_utf8(*result.details.backup_dir)).metadata;
  }
};

TEST_F(LinkedBackupFixture, ARepeatBackupLinksTheUnchangedFilesAndCopiesTheChangedOne) {
  const fs::path first = backup();
  write_file(src / "settings.xml", "<settings changed=\"1\"/>");

  // Only settings.xml changed, from 11 to 23 bytes. `copied` counts every file placed in the
  // backup, linked or not, while `bytes_copied` counts only the bytes actually written: 23 of the
  // 7023.
  const Result second = run({Mode::link_previous, {}, false});
  const CopyStats& stats = *second.details.stats;
  const fs::path second_tree = path_from_utf8(*second.details.backup_dir) / "VirtualDJ";
  EXPECT_EQ(stats.copied, 3);
  EXPECT_EQ(stats.linked, 2);
  EXPECT_EQ(stats.bytes, 7000 + 23);
  EXPECT_EQ(stats.bytes_copied, 23);
  EXPECT_TRUE(same_file(second_tree / "Cache" / "a.bin", first / "VirtualDJ" / "Cache" / "a.bin"));
  EXPECT_FALSE(same_file(second_tree / "settings.xml", first / "VirtualDJ" / "settings.xml"));
  EXPECT_EQ(test::read_file(second_tree / "settings.xml"), "<settings changed=\"1\"/>");
  EXPECT_EQ(second.message, "Backup abgeschlossen: 3/3 Dateien\nVerlinkt: 2\nÜbersprungen: 0\nDetails: {}");
  const BackupMetadata record = record_of(second);
  EXPECT_TRUE(record.complete);
  EXPECT_EQ(record.files_copied, 3);
  EXPECT_EQ(record.linked, 2);
  EXPECT_EQ(record.bytes, 7023);
  EXPECT_EQ(record.bytes_copied, 23);
  // Hashes are stored only when the linking asks for verification, and the third field here is
  // false.
  EXPECT_TRUE(record.hashes.empty());

  // Without linking nothing is linked and the message has no such line.
  const Result plain = run();
  EXPECT_EQ(plain.details.stats->linked, 0);
  EXPECT_EQ(plain.details.stats->bytes_copied, 7000 + 23);
  EXPECT_EQ(plain.message.find("Verlinkt"), std::string::npos);
  EXPECT_EQ(record_of(plain).bytes_copied, 7023);
}

// Links and verified copies made on four copy workers meet in one record.
TEST_F(LinkedBackupFixture, AVerifiedRepeatBackupOnSeveralThreadsLinksCopiesAndHashesEveryFile) {
  // File 0 is empty and file i holds 100*i bytes, so empty and larger files both take part.
  for (int i = 0; i < 40; ++i) write_file(src / "Many" / (std::to_string(i) + ".bin"), std::string(100 * i, 'm'));
  backup();
  for (int i = 0; i < 40; i += 2) write_file(src / "Many" / (std::to_string(i) + ".bin"), "changed");
  CopyOptions parallel;
  parallel.copy_workers = 4;

  const Result result = run({Mode::link_previous, {}, true}, parallel);

  const CopyStats& stats = *result.details.stats;
  // There are 40 new files plus the fixture's 3, so 43 in all. The 20 even-numbered files were
  // rewritten, so 20 odd ones plus the 3 untouched fixture files give 23 links.
  EXPECT_EQ(stats.copied, 43);
  EXPECT_EQ(stats.linked, 23);
  EXPECT_EQ(stats.skipped, 0);
  const BackupMetadata record = record_of(result);
  EXPECT_TRUE(record.complete);
  ASSERT_EQ(record.hashes.size(), 43U);
  // Linked and copied files alike carry a digest equal to the source file's hash.
  for (const auto& [relative, digest] : record.hashes) {
    EXPECT_EQ(digest, hash_file(src / path_from_utf8(relative))) << relative;
  }
}

TEST_F(LinkedBackupFixture, LinksThatFailFallBackToCopiesLoggedOnce) {
  const fs::path first = backup();
  // Every link attempt fails with EPERM while this object lives, standing for a drive without hard
  // links.
  const platform::ScopedLinkFailure fat_drive(std::error_code(EPERM, std::generic_category()));
  const Result second = run({Mode::link_dest, first, false});
  EXPECT_EQ(second.details.stats->copied, 3);
  EXPECT_EQ(second.details.stats->linked, 0);
  EXPECT_EQ(second.details.stats->skipped, 0);
  // All three files were unchanged, so all three tried to link. Each fell back to a full copy,
  // giving 11 + 4000 + 3000 = 7011 bytes written.
  EXPECT_EQ(second.details.stats->bytes_copied, 7011);
  const fs::path second_tree = path_from_utf8(*second.details.backup_dir) / "VirtualDJ";
  EXPECT_EQ(test::read_file(second_tree / "Cache" / "b.bin"), std::string(3000, 'b'));
  EXPECT_FALSE(same_file(second_tree / "Cache" / "b.bin", first / "VirtualDJ" / "Cache" / "b.bin"));
  // Three link failures give a single log line, not one per file.
  ASSERT_EQ(logs.size(), 1U);
  EXPECT_TRUE(logs[0].starts_with("Verknüpfen nicht möglich (das Laufwerk kennt keine harten Verknüpfungen"))
      << logs[0];
  EXPECT_TRUE(record_of(second).complete);
}

// Links are made on the copy workers, a folder's files in one batch: a file that cannot take one
// more link is copied there, and the other files of its batch still link.
TEST_F(LinkedBackupFixture, AFileWithTooManyLinksIsCopiedOnItsWorkerAndTheRestOfItsBatchLinks) {
  for (int i = 0; i < 50; ++i) write_file(src / "Many" / ("f" + std::to_string(i) + ".bin"), std::to_string(i));
  write_file(src / "Many" / "full.bin", "full");
  const fs::path first = backup();
  // Only full.bin fails, with EMLINK, as a file at the link limit would.
  const platform::ScopedLinkFailure ntfs_limit(std::error_code(EMLINK, std::generic_category()),
                                               [](const fs::path& name) { return name.filename() == "full.bin"; });
  CopyOptions parallel;
  parallel.copy_workers = 4;

  const Result second = run({Mode::link_dest, first, false}, parallel);

  const CopyStats& stats = *second.details.stats;
  // There are 50 numbered files, full.bin and the fixture's 3, so 54 in all. Only full.bin is
  // copied (its 4 bytes), and the other 53 link.
  EXPECT_EQ(stats.copied, 54);
  EXPECT_EQ(stats.linked, 53);
  EXPECT_EQ(stats.bytes_copied, 4);
  const fs::path tree = path_from_utf8(*second.details.backup_dir) / "VirtualDJ";
  EXPECT_EQ(test::read_file(tree / "Many" / "full.bin"), "full");
  EXPECT_FALSE(same_file(tree / "Many" / "full.bin", first / "VirtualDJ" / "Many" / "full.bin"));
  // f7.bin sits in the same folder as full.bin, so it shows the rest of that batch still linked.
  EXPECT_TRUE(same_file(tree / "Many" / "f7.bin", first / "VirtualDJ" / "Many" / "f7.bin"));
  ASSERT_EQ(logs.size(), 1U);
  EXPECT_NE(logs[0].find("so viele Verknüpfungen"), std::string::npos) << logs[0];
  EXPECT_TRUE(record_of(second).complete);
}

TEST_F(LinkedBackupFixture, AMissingNamedBackupStopsBeforeAnythingIsCreated) {
  const Result result = run({Mode::link_dest, dir / "gone", false});
  EXPECT_FALSE(result.ok);
  // The named previous backup is checked before the backup root is made, so a failed check leaves
  // no empty folder behind.
  EXPECT_EQ(result.message, "Vergleichs-Backup fehlt: " + path_text(dir / "gone"));
  EXPECT_FALSE(fs::exists(root));
}

TEST_F(LinkedBackupFixture, AVerifiedBackupStoresItsHashesWhichVerifyUsesWithoutTheSource) {
  const Result result = run({Mode::copy_all, {}, true});
  EXPECT_EQ(result.details.stats->copied, 3);
  EXPECT_EQ(result.details.stats->skipped, 0);
  const BackupMetadata record = record_of(result);
  EXPECT_TRUE(record.complete);
  EXPECT_EQ(record.hash_algorithm, "XXH3-128");
  ASSERT_EQ(record.hashes.size(), 3U);
  for (const auto& [relative, digest] : record.hashes) {
    EXPECT_EQ(digest, hash_file(src / path_from_utf8(relative))) << relative;
  }

  const fs::path backup_dir = path_from_utf8(*result.details.backup_dir);
  // `std::nullopt` gives no source, so the check can only compare against the hashes in the
  // record.
  EXPECT_TRUE(verify_backup(backup_dir, std::nullopt).all_match());
  // The content is overwritten with the same size, so only the hash can tell the difference. The
  // reported path is relative to the `VirtualDJ` folder and uses forward slashes.
  write_file(backup_dir / "VirtualDJ" / "Cache" / "a.bin", std::string(4000, 'x'));
  const VerifyResult damaged = verify_backup(backup_dir, std::nullopt);
  ASSERT_EQ(damaged.differences.size(), 1U);
  EXPECT_EQ(damaged.differences[0].path, "Cache/a.bin");
  EXPECT_EQ(damaged.differences[0].problem, VerifyProblem::content_differs);
}

TEST_F(LinkedBackupFixture, ACopyThatReadsBackWrongIsSkippedAndRemovedAndTheRunGoesOn) {
  // Reading back any copy named a.bin reports a mismatch, while the other files read back
  // correctly.
  const ScopedReadBackFault faulty_cable([](const fs::path& relative) { return relative.filename() == "a.bin"; });
  const Result result = run({Mode::copy_all, {}, true});
  const CopyStats& stats = *result.details.stats;
  EXPECT_EQ(stats.copied, 2);
  EXPECT_EQ(stats.skipped, 1);
  EXPECT_EQ(stats.reason_count("VERIFY_FAIL"), 1);
  // a.bin's 4000 bytes are left out: only b.bin (3000) and settings.xml (11) count as copied.
  EXPECT_EQ(stats.bytes_copied, 3000 + 11);
  const fs::path tree = path_from_utf8(*result.details.backup_dir) / "VirtualDJ";
  // The bad copy is deleted, not left half-trusted in the tree.
  EXPECT_FALSE(fs::exists(tree / "Cache" / "a.bin"));
  EXPECT_EQ(test::read_file(tree / "Cache" / "b.bin"), std::string(3000, 'b'));
  ASSERT_EQ(logs.size(), 1U);
  EXPECT_TRUE(logs[0].starts_with("SKIP[VERIFY_FAIL] ")) << logs[0];
  // A backup with a bad copy is not complete, and its hashes would not stand for it.
  const BackupMetadata record = record_of(result);
  EXPECT_FALSE(record.complete);
  EXPECT_TRUE(record.hashes.empty());
}

TEST_F(LinkedBackupFixture, LinkedFilesAreNotReadBackAndKeepThePreviousHashes) {
  const Result first = run({Mode::copy_all, {}, true});
  write_file(src / "settings.xml", "<settings changed=\"1\"/>");
  // Every read-back now fails: only the one copied file meets it.
  const ScopedReadBackFault faulty_cable([](const fs::path&) { return true; });
  const Result second = run({Mode::link_previous, {}, true});
  const CopyStats& stats = *second.details.stats;
  EXPECT_EQ(stats.linked, 2);
  // The two linked files count as copied and pass, because they are never read back. Only the
  // rewritten settings.xml is copied, read back and skipped.
  EXPECT_EQ(stats.copied, 2);
  EXPECT_EQ(stats.skipped, 1);
  // The example lists the failed file by its source path, not by its place in the backup.
  EXPECT_EQ(*stats.examples_for("VERIFY_FAIL"), std::vector<std::string>{path_text(src / "settings.xml")});
}

TEST_F(LinkedBackupFixture, AStoppedLinkedBackupSaysSoAndItsRecordStaysIncomplete) {
  backup();
  std::atomic<bool> stop{false};
  CopyOptions stopping;
  stopping.copy_workers = 0;  // one file after another, so the stop falls between two known files
  stopping.stop_requested = &stop;
  // The first progress call sets the flag, so work stops after the first file.
  stopping.progress = [&](std::int64_t, std::int64_t, const std::string&) { stop = true; };
  const Result result = run({Mode::link_previous, {}, false}, stopping);
  const CopyStats& stats = *result.details.stats;
  EXPECT_TRUE(stats.stopped);
  EXPECT_EQ(stats.total, 3);
  EXPECT_EQ(stats.copied, 1);
  // The one file handled was linked, so the stopped run wrote no bytes even though one file counts
  // as copied.
  EXPECT_EQ(stats.linked, 1);
  EXPECT_EQ(result.message, "Abgebrochen: 1 von 3 Dateien kopiert.");
  EXPECT_EQ(result.details.stopped, true);
  const BackupMetadata record = record_of(result);
  EXPECT_FALSE(record.complete);
  EXPECT_TRUE(record.stopped);
  EXPECT_EQ(record.linked, 1);
  EXPECT_EQ(record.bytes_copied, 0);

  // The stopped backup is never the one a later backup links to.
  const Result next = run({Mode::link_previous, {}, false});
  // All three files link to the first, complete backup. The stopped one holds a single file, so
  // three links could not come from it.
  EXPECT_EQ(next.details.stats->linked, 3);
}

TEST_F(LinkedBackupFixture, RestoresAndMigrationsCopyOutAndTheSnapshotLinksOnlyWhenAsked) {
  // The source and the target's settings.xml get one fixed whole-second time, long before any
  // snapshot starts, so a later snapshot can treat the file as unchanged.
  test::set_modified(src / "settings.xml", 1700000000);
  const fs::path first = backup();
  const fs::path target = dir / "target";
  write_file(target / "settings.xml", "<settings/>");
  test::set_modified(target / "settings.xml", 1700000000);
  RestoreRequest request;
  request.backup_vdj_folder = first / "VirtualDJ";
  request.target_vdj_folder = target;
  // Before writing, a restore copies the target's current files into a snapshot below this root.
  request.snapshot_root = dir / "snapshots";
  const Result restored = restore_full_backup(request, options());
  ASSERT_TRUE(restored.ok) << restored.message;
  EXPECT_EQ(test::read_file(target / "Cache" / "a.bin"), std::string(4000, 'a'));
  // A restore must copy. A link would let edits in the target change the backup.
  EXPECT_FALSE(same_file(target / "Cache" / "a.bin", first / "VirtualDJ" / "Cache" / "a.bin"));

  // A second restore's snapshot links the target's files that the first snapshot holds.
  const Result again = restore_full_backup(request, options(), {Mode::link_previous, {}, false});
  ASSERT_TRUE(again.ok) << again.message;
  const fs::path snapshot = path_from_utf8(*again.details.target_snapshot) / "VirtualDJ";
  const fs::path earlier = path_from_utf8(*restored.details.target_snapshot) / "VirtualDJ";
  EXPECT_TRUE(same_file(snapshot / "settings.xml", earlier / "settings.xml"));
  // The target itself stays a separate file from the snapshot, so later edits do not reach the
  // snapshot.
  EXPECT_FALSE(same_file(target / "settings.xml", snapshot / "settings.xml"));
  EXPECT_FALSE(same_file(target / "Cache" / "a.bin", first / "VirtualDJ" / "Cache" / "a.bin"));

  FolderMigrationRequest migration;
  migration.backup_vdj_folder = first / "VirtualDJ";
  migration.target_vdj_folder = dir / "other";
  // Only the Cache folder is carried over to the new target.
  migration.selected_folders = {"Cache"};
  fs::create_directories(migration.target_vdj_folder);
  ASSERT_TRUE(migrate_folders(migration, options()).ok);
  EXPECT_EQ(test::read_file(dir / "other" / "Cache" / "b.bin"), std::string(3000, 'b'));
  // A migration copies out from the backup and never links into it.
  EXPECT_FALSE(same_file(dir / "other" / "Cache" / "b.bin", first / "VirtualDJ" / "Cache" / "b.bin"));
}

}  // namespace
}  // namespace deckhort
