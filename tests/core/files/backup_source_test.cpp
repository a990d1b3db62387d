// Which folder a backup record names: the source typed on a command line, relative to a working
// folder, still names one folder only, for prune and for linking.

#include "deckhort/backups/backup_source.h"

#include <gtest/gtest.h>

#include "deckhort/backups/backup.h"
#include "deckhort/backups/prune.h"
#include "deckhort/platform/hard_link.h"
#include "deckhort/base/text.h"
#include "link_test_util.h"
#include "support/test_support.h"

namespace deckhort {
namespace {

namespace fs = std::filesystem;
using Mode = BackupLinking::Mode;
using test::TempDir;
using test::write_file;

// Runs the test's next steps in another working folder, as a user typing in a terminal does.
class WorkingFolder {
 public:
  explicit WorkingFolder(const fs::path& folder) : previous_(fs::current_path()) { fs::current_path(folder); }
  ~WorkingFolder() { fs::current_path(previous_); }
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;

 private:
  fs::path previous_;
};

BackupMetadata record_of(const Result& result) {
  return *read_backup_folder(path_from_utf8(*result.details.backup_dir)).metadata;
}

TEST(BackupSource, FoldersTypedAlikeInTwoWorkingFoldersAreTwoSourcesForPruneAndLinking) {
  TempDir dir;
  const fs::path root = dir / "backups";
  // Two VirtualDJ folders whose files look alike to the comparison (same size, time and bits).
  for (const char* owner : {"a", "b"}) {
    write_file(dir / owner / "VirtualDJ" / "settings.xml", owner);
    test::set_modified(dir / owner / "VirtualDJ" / "settings.xml", 1700000000);
  }
  BackupLinking link_previous;
  link_previous.mode = Mode::link_previous;

  Result first;
  {
    const WorkingFolder in_a(dir / "a");
    first = make_full_backup("VirtualDJ", root);
  }
  const BackupMetadata record = record_of(first);
  EXPECT_EQ(record.source, path_text(fs::canonical(dir / "a" / "VirtualDJ")));
  std::error_code ec;
  EXPECT_EQ(record.source_device, std::to_string(platform::read_file_identity(dir / "a" / "VirtualDJ", ec)->device));

  Result second;
  {
    const WorkingFolder in_b(dir / "b");
    second = make_full_backup("VirtualDJ", root, {}, BackupKind::backup, link_previous);
  }
  EXPECT_EQ(second.details.stats->linked, 0) << "b's backup never links to a's copies";
  EXPECT_EQ(test::read_file(path_from_utf8(*second.details.backup_dir) / "VirtualDJ" / "settings.xml"), "b");

  // Each folder has one backup, and prune keeps each.
  EXPECT_EQ(plan_prune(root, {0, 0, 0}).remove_count(), 0U);

  // Another spelling of a's folder, from another working folder, finds a's backup.
  const WorkingFolder in_dir(dir.path());
  const Result third = make_full_backup("a/./VirtualDJ/", root, {}, BackupKind::backup, link_previous);
  EXPECT_EQ(third.details.stats->linked, 1);
  EXPECT_EQ(record_of(third).source, record.source);
}

}  // namespace
}  // namespace deckhort
