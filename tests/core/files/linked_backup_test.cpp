// Linked and verified backups end to end: a repeat backup links what did not change, falls
// back to copies when links fail, and restores never create links.

#include <gtest/gtest.h>

#include <cerrno>

#include "deckhort/backup.h"
#include "deckhort/platform/hard_link.h"
#include "deckhort/restore.h"
#include "deckhort/text.h"
#include "link_test_util.h"
#include "support/test_support.h"

namespace deckhort {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

bool same_file(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  const auto first = platform::read_file_identity(a, ec);
  const auto second = platform::read_file_identity(b, ec);
  return first && second && first->same_file(*second);
}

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
    result.log_line = [this](const std::string& text) { logs.push_back(text); };
    return result;
  }

  fs::path backup(const BackupLinking& linking = {}) {
    const Result result = make_full_backup(src, root, options(), BackupKind::backup, linking);
    EXPECT_TRUE(result.ok) << result.message;
    return path_from_utf8(*result.details.backup_dir);
  }
};

TEST_F(LinkedBackupFixture, ARepeatBackupLinksTheUnchangedFilesAndCopiesTheChangedOne) {
  const fs::path first = backup();
  write_file(src / "settings.xml", "<settings changed=\"1\"/>");

  const Result second = make_full_backup(src, root, options(), BackupKind::backup, {BackupLinking::Mode::link_dest, first, false});
  const CopyStats& stats = *second.details.stats;
  const fs::path second_tree = path_from_utf8(*second.details.backup_dir) / "VirtualDJ";
  EXPECT_EQ(stats.copied, 3);
  EXPECT_EQ(stats.linked, 2);
  EXPECT_EQ(stats.bytes_copied, 23);
  EXPECT_TRUE(same_file(second_tree / "Cache" / "a.bin", first / "VirtualDJ" / "Cache" / "a.bin"));
  EXPECT_FALSE(same_file(second_tree / "settings.xml", first / "VirtualDJ" / "settings.xml"));
  EXPECT_EQ(test::read_file(second_tree / "settings.xml"), "<settings changed=\"1\"/>");
  EXPECT_EQ(second.message, "Backup abgeschlossen: 3/3 Dateien\nVerlinkt: 2\nÜbersprungen: 0\nDetails: {}");

  // Without linking nothing is linked and the message has no such line.
  const Result plain = make_full_backup(src, root, options());
  EXPECT_EQ(plain.details.stats->linked, 0);
  EXPECT_EQ(plain.details.stats->bytes_copied, 7000 + 23);
  EXPECT_EQ(plain.message.find("Verlinkt"), std::string::npos);
}

TEST_F(LinkedBackupFixture, LinksThatFailFallBackToCopiesLoggedOnce) {
  const fs::path first = backup();
  const platform::ScopedLinkFailure fat_drive(std::error_code(EPERM, std::generic_category()));
  const Result second = make_full_backup(src, root, options(), BackupKind::backup, {BackupLinking::Mode::link_dest, first, false});
  EXPECT_EQ(second.details.stats->copied, 3);
  EXPECT_EQ(second.details.stats->linked, 0);
  EXPECT_EQ(second.details.stats->skipped, 0);
  const fs::path second_tree = path_from_utf8(*second.details.backup_dir) / "VirtualDJ";
  EXPECT_EQ(test::read_file(second_tree / "Cache" / "b.bin"), std::string(3000, 'b'));
  ASSERT_EQ(logs.size(), 1U);
  EXPECT_TRUE(logs[0].starts_with("Verknüpfen nicht möglich (das Laufwerk kennt keine harten Verknüpfungen")) << logs[0];
}

TEST_F(LinkedBackupFixture, AMissingNamedBackupStopsBeforeAnythingIsCreated) {
  const Result result = make_full_backup(src, root, options(), BackupKind::backup, {BackupLinking::Mode::link_dest, dir / "gone", false});
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.message, "Vergleichs-Backup fehlt: " + path_text(dir / "gone"));
  EXPECT_FALSE(fs::exists(root));
}

TEST_F(LinkedBackupFixture, AVerifiedBackupKeepsGoodCopies) {
  const Result result = make_full_backup(src, root, options(), BackupKind::backup, {BackupLinking::Mode::copy_all, {}, true});
  EXPECT_EQ(result.details.stats->copied, 3);
  EXPECT_EQ(result.details.stats->skipped, 0);
}

TEST_F(LinkedBackupFixture, ARestoreCopiesOutAndItsSnapshotLinksOnlyWhenAsked) {
  const fs::path first = backup();
  const fs::path target = dir / "target";
  write_file(target / "settings.xml", "<settings/>");
  RestoreRequest request;
  request.backup_vdj_folder = first / "VirtualDJ";
  request.target_vdj_folder = target;
  request.snapshot_root = root;
  const Result restored = restore_full_backup(request, options(), {BackupLinking::Mode::link_dest, first, false});
  ASSERT_TRUE(restored.ok) << restored.message;
  EXPECT_FALSE(same_file(target / "Cache" / "a.bin", first / "VirtualDJ" / "Cache" / "a.bin"));
  // The target's own settings.xml is the same bytes as the backup's, but its time differs
  // unless both were written in the same second; the snapshot links only what matches.
  const fs::path snapshot = path_from_utf8(*restored.details.target_snapshot) / "VirtualDJ";
  EXPECT_EQ(test::read_file(snapshot / "settings.xml"), "<settings/>");
}

}  // namespace
}  // namespace deckhort
