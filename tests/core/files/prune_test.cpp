// Pruning the backups root: which backups the rules keep, what always stays, the space that
// deleting frees when backups share files through hard links, and the deletion itself.

#include "deckhort/backups/prune.h"

#include <gtest/gtest.h>

#include <map>

#include "deckhort/base/size_text.h"
#include "deckhort/base/text.h"
#include "deckhort/platform/hard_link.h"
#include "link_test_util.h"
#include "support/test_support.h"

namespace deckhort {
namespace {

namespace fs = std::filesystem;
using test::make_backup_folder;
using test::TempDir;
using test::write_file;

// name -> "keep"/"remove" for every entry of the plan.
std::map<std::string, std::string> decisions(const PrunePlan& plan) {
  std::map<std::string, std::string> result;
  for (const PruneEntry& entry : plan.entries) result[entry.name] = entry.remove ? "remove" : "keep";
  return result;
}

const PruneEntry& entry_named(const PrunePlan& plan, const std::string& name) {
  for (const PruneEntry& entry : plan.entries) {
    if (entry.name == name) return entry;
  }
  throw std::runtime_error("no entry " + name);
}

struct PruneFixture : ::testing::Test {
  TempDir dir;
  fs::path root = dir / "backups";
  std::string source = "/home/dj/VirtualDJ";

  fs::path backup(const std::string& name, bool complete = true, const std::string& of = "") {
    const fs::path folder = make_backup_folder(root, name, of.empty() ? source : of, complete);
    write_file(folder / "VirtualDJ" / "settings.xml", "<settings/>");
    return folder;
  }
};

TEST_F(PruneFixture, KeepLastDailyAndWeeklyEachKeepTheNewestOfTheirSlots) {
  // 2025-03-03 is a Monday. Two backups on the 10th, one on each of the 9th, 8th, 3rd and 2nd.
  for (const char* name : {"25-03-10_20-00-00_pc", "25-03-10_08-00-00_pc", "25-03-09_08-00-00_pc",
                           "25-03-08_08-00-00_pc", "25-03-03_08-00-00_pc", "25-03-02_08-00-00_pc"}) {
    backup(name);
  }
  struct Case {
    PruneRules rules;
    std::vector<std::string> kept;
  };
  const Case cases[] = {
      {{0, 0, 0}, {"25-03-10_20-00-00_pc"}},  // the newest complete backup always stays
      {{2, 0, 0}, {"25-03-10_20-00-00_pc", "25-03-10_08-00-00_pc"}},
      {{0, 3, 0}, {"25-03-10_20-00-00_pc", "25-03-09_08-00-00_pc", "25-03-08_08-00-00_pc"}},
      // Weeks start on Monday: the 10th, the 3rd to the 9th, the week that ends on the 2nd.
      {{0, 0, 2}, {"25-03-10_20-00-00_pc", "25-03-09_08-00-00_pc"}},
      {{0, 0, 9}, {"25-03-10_20-00-00_pc", "25-03-09_08-00-00_pc", "25-03-02_08-00-00_pc"}},
      {{1, 1, 1}, {"25-03-10_20-00-00_pc"}},
  };
  for (const Case& c : cases) {
    const PrunePlan plan = plan_prune(root, c.rules);
    std::vector<std::string> kept;
    for (const PruneEntry& entry : plan.entries) {
      if (!entry.remove) kept.push_back(entry.name);
      EXPECT_FALSE(entry.reason.empty()) << entry.name;
    }
    EXPECT_EQ(kept, c.kept) << c.rules.keep_last << "/" << c.rules.keep_daily << "/" << c.rules.keep_weekly;
  }
  EXPECT_EQ(entry_named(plan_prune(root, {2, 1, 0}), "25-03-10_20-00-00_pc").reason,
            "neuestes vollständiges Backup, eines der 2 neuesten, täglich");
}

// Needs a symbolic link, which MinGW's std::filesystem cannot make (and Windows lets only
// administrators).
#ifndef _WIN32
TEST_F(PruneFixture, IncompleteUnmarkedForeignAndLinkedFoldersAreProtected) {
  backup("25-03-10_08-00-00_pc", /*complete=*/false);  // newest: may still be running
  backup("25-03-09_08-00-00_pc", /*complete=*/false);  // a crashed run, older than a complete one
  backup("25-03-08_08-00-00_pc");
  backup("25-03-07_08-00-00_pc");
  backup("25-03-01_08-00-00_pc", true, "/mnt/stick/VirtualDJ");  // the only backup of another folder
  fs::create_directories(root / "25-02-01_08-00-00_pc" / "VirtualDJ");  // made before records existed
  write_file(root / "25-01-01_08-00-00_pc" / "deckhort-backup.json", "{damaged");
  fs::create_directories(root / "Urlaub 2024" / "VirtualDJ");  // not a backup name
  write_file(dir / "elsewhere" / "precious.txt", "keep");
  fs::create_directory_symlink(dir / "elsewhere", root / "24-01-01_08-00-00_pc");

  PrunePlan plan = plan_prune(root, {0, 0, 0});
  EXPECT_EQ(decisions(plan), (std::map<std::string, std::string>{{"25-03-10_08-00-00_pc", "keep"},
                                                                  {"25-03-09_08-00-00_pc", "remove"},
                                                                  {"25-03-08_08-00-00_pc", "keep"},
                                                                  {"25-03-07_08-00-00_pc", "remove"},
                                                                  {"25-03-01_08-00-00_pc", "keep"},
                                                                  {"25-02-01_08-00-00_pc", "keep"},
                                                                  {"25-01-01_08-00-00_pc", "keep"},
                                                                  {"Urlaub 2024", "keep"},
                                                                  {"24-01-01_08-00-00_pc", "keep"}}));

  PruneRules unmarked_too{0, 0, 0, true};
  plan = plan_prune(root, unmarked_too);
  // Folders without a readable record are one source of their own: its newest stays.
  EXPECT_EQ(decisions(plan)["25-02-01_08-00-00_pc"], "keep");
  EXPECT_EQ(decisions(plan)["25-01-01_08-00-00_pc"], "remove");
  EXPECT_EQ(decisions(plan)["Urlaub 2024"], "keep");
  EXPECT_EQ(decisions(plan)["24-01-01_08-00-00_pc"], "keep");

  const PruneResult result = apply_prune(plan);
  EXPECT_TRUE(result.ok) << result.message;
  EXPECT_EQ(result.removed.size(), 3U);
  EXPECT_FALSE(fs::exists(root / "25-01-01_08-00-00_pc"));
  EXPECT_TRUE(fs::exists(root / "25-03-10_08-00-00_pc" / "VirtualDJ" / "settings.xml"));
  EXPECT_EQ(test::read_file(dir / "elsewhere" / "precious.txt"), "keep");
  EXPECT_TRUE(fs::is_symlink(root / "24-01-01_08-00-00_pc"));
}
#endif

TEST_F(PruneFixture, SourcesAreToldApartByPathAndDeviceAndNeverByGuessing) {
  const auto backup_of = [&](const std::string& name, const std::string& of, const std::string& device) {
    make_backup_folder(root, name, of, true, device);
  };
  // Two drives that were mounted at the same place, and older records that name no device.
  backup_of("25-03-09_08-00-00_pc", "/media/stick/VirtualDJ", "2049");
  backup_of("25-03-08_08-00-00_pc", "/media/stick/VirtualDJ", "2065");
  backup_of("25-03-07_08-00-00_pc", "/media/stick/VirtualDJ", "");
  backup_of("25-03-06_08-00-00_pc", "/media/stick/VirtualDJ", "");
  // One drive only: its older records without a device are backups of it.
  backup_of("25-03-05_08-00-00_pc", "/home/dj/VirtualDJ", "2050");
  backup_of("25-03-04_08-00-00_pc", "/home/dj/VirtualDJ", "");
  // Sources typed relative to a working folder nobody knows any more.
  backup_of("25-03-03_08-00-00_pc", "VirtualDJ", "");
  backup_of("25-03-02_08-00-00_pc", "VirtualDJ", "");
  backup_of("25-03-01_08-00-00_pc", "../VirtualDJ", "");

  const std::map<std::string, std::string> expected{
      {"25-03-09_08-00-00_pc", "keep"}, {"25-03-08_08-00-00_pc", "keep"},   {"25-03-07_08-00-00_pc", "keep"},
      {"25-03-06_08-00-00_pc", "remove"}, {"25-03-05_08-00-00_pc", "keep"}, {"25-03-04_08-00-00_pc", "remove"},
      {"25-03-03_08-00-00_pc", "keep"}, {"25-03-02_08-00-00_pc", "keep"},   {"25-03-01_08-00-00_pc", "keep"}};
  PrunePlan plan = plan_prune(root, {0, 0, 0});
  EXPECT_EQ(decisions(plan), expected);
  EXPECT_EQ(entry_named(plan, "25-03-02_08-00-00_pc").reason,
            "Quelle ohne vollständigen Pfad (ältere Version), wird nur mit --include-unmarked gelöscht");

  // Asked to, the relative ones take part, each text a source of its own.
  std::map<std::string, std::string> unmarked_too = expected;
  unmarked_too["25-03-02_08-00-00_pc"] = "remove";
  EXPECT_EQ(decisions(plan_prune(root, {0, 0, 0, true})), unmarked_too);
}

TEST_F(PruneFixture, ARunThatEndedWithSkippedFilesIsABackupLikeTheOthersButAStoppedOneIsNot) {
  const auto ended = [&](const std::string& name, bool stopped) {
    const fs::path folder = backup(name, /*complete=*/false);
    BackupMetadata record = *read_backup_folder(folder).metadata;
    record.finished = "2025-03-03T08:00:00+01:00";
    record.files_skipped = 1;  // a file another program held locked
    record.stopped = stopped;
    write_backup_metadata(folder, record);
  };
  ended("25-03-04_08-00-00_pc", false);
  ended("25-03-03_08-00-00_pc", true);
  backup("25-03-02_08-00-00_pc");
  ended("25-03-01_08-00-00_pc", false);

  PrunePlan plan = plan_prune(root, {0, 0, 0});
  EXPECT_EQ(decisions(plan), (std::map<std::string, std::string>{{"25-03-04_08-00-00_pc", "keep"},
                                                                  {"25-03-03_08-00-00_pc", "remove"},
                                                                  {"25-03-02_08-00-00_pc", "keep"},
                                                                  {"25-03-01_08-00-00_pc", "remove"}}));
  EXPECT_EQ(entry_named(plan, "25-03-04_08-00-00_pc").reason, "neuestes Backup (mit übersprungenen Dateien)");
  plan = plan_prune(root, {3, 0, 0});
  EXPECT_EQ(decisions(plan)["25-03-01_08-00-00_pc"], "keep");
  EXPECT_EQ(decisions(plan)["25-03-03_08-00-00_pc"], "remove");
}

TEST_F(PruneFixture, SpaceFreedCountsAHardLinkedFileWhereItsLastNameGoes) {
  const fs::path oldest = backup("25-03-01_08-00-00_pc");
  const fs::path middle = backup("25-03-02_08-00-00_pc");
  backup("25-03-03_08-00-00_pc");
  write_file(oldest / "VirtualDJ" / "shared.bin", std::string(1000, 's'));
  write_file(oldest / "VirtualDJ" / "own.bin", std::string(200, 'o'));
  ASSERT_FALSE(platform::create_hard_link(oldest / "VirtualDJ" / "shared.bin", middle / "VirtualDJ" / "shared.bin"));
  write_file(oldest / "VirtualDJ" / "pinned.bin", std::string(50, 'p'));
  ASSERT_FALSE(platform::create_hard_link(oldest / "VirtualDJ" / "pinned.bin", dir / "outside-name.bin"));
  // Each backup also holds "<settings/>" and its record, which are of the same size in each.
  const auto settings = static_cast<std::int64_t>(11 + fs::file_size(oldest / "deckhort-backup.json"));

  // Only the oldest goes: the shared file keeps its other name, the pinned one its outside name.
  PrunePlan plan = plan_prune(root, {2, 0, 0});
  ASSERT_EQ(plan.remove_count(), 1U);
  EXPECT_EQ(entry_named(plan, "25-03-01_08-00-00_pc").bytes, 1000 + 200 + 50 + settings);
  EXPECT_EQ(plan.bytes_freed, 200 + settings);

  // Both go: the shared file is freed once, by the later deletion.
  plan = plan_prune(root, {1, 0, 0});
  EXPECT_EQ(entry_named(plan, "25-03-01_08-00-00_pc").bytes_freed, 200 + settings);
  EXPECT_EQ(entry_named(plan, "25-03-02_08-00-00_pc").bytes_freed, 1000 + settings);
  EXPECT_EQ(plan.bytes_freed, 1200 + 2 * settings);

  const PruneResult result = apply_prune(plan);
  EXPECT_EQ(result.bytes_freed, plan.bytes_freed);
  EXPECT_EQ(result.message,
            "Aufräumen abgeschlossen: 2 Backups gelöscht, " + format_bytes(plan.bytes_freed) + " freigegeben");
  EXPECT_EQ(test::read_file(dir / "outside-name.bin"), std::string(50, 'p'));
}

// Symbolic links need administrator rights on Windows, and a read-only attribute does not stop
// a deletion there: POSIX only.
#ifndef _WIN32
TEST_F(PruneFixture, DeletionNeverFollowsALinkInsideABackup) {
  const fs::path old = backup("25-03-01_08-00-00_pc");
  backup("25-03-02_08-00-00_pc");
  write_file(dir / "music" / "track.mp3", "music");
  fs::create_directory_symlink(dir / "music", old / "VirtualDJ" / "Music");
  fs::create_symlink(dir / "music" / "track.mp3", old / "VirtualDJ" / "track-link.mp3");
  ::chmod((old / "VirtualDJ" / "settings.xml").c_str(), 0444);  // read-only files go too

  std::vector<std::string> logs;
  const PruneResult result = apply_prune(plan_prune(root, {1, 0, 0}), [&](const std::string& t) { logs.push_back(t); });
  EXPECT_TRUE(result.ok) << result.message;
  EXPECT_FALSE(fs::exists(old));
  EXPECT_EQ(test::read_file(dir / "music" / "track.mp3"), "music");
  ASSERT_EQ(logs.size(), 1U);
  EXPECT_TRUE(logs[0].starts_with("Gelöscht: 25-03-01_08-00-00_pc (")) << logs[0];
}
#endif

TEST_F(PruneFixture, AFolderThatChangedSincePlanningStaysAndALeftoverOfABrokenDeletionGoes) {
  backup("25-03-01_08-00-00_pc", /*complete=*/false);
  backup("25-03-02_08-00-00_pc");
  write_file(root / ".deckhort-prune-24-01-01_08-00-00_pc" / "VirtualDJ" / "half.bin", "rest");
  const PrunePlan plan = plan_prune(root, {0, 0, 0});
  EXPECT_EQ(decisions(plan)[".deckhort-prune-24-01-01_08-00-00_pc"], "remove");
  // The old run completes after all (its record now says so) before the deletion starts.
  make_backup_folder(root, "25-03-01_08-00-00_pc", source, true);

  const PruneResult result = apply_prune(plan);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.failed, (std::vector<std::string>{"25-03-01_08-00-00_pc"}));
  EXPECT_TRUE(fs::exists(root / "25-03-01_08-00-00_pc"));
  EXPECT_FALSE(fs::exists(root / ".deckhort-prune-24-01-01_08-00-00_pc"));
  EXPECT_EQ(result.message, "Aufräumen abgeschlossen: 1 Backups gelöscht, 4 B freigegeben\nNicht gelöscht: 1");
}

// A folder's read-only attribute keeps nothing from being deleted on Windows: POSIX only.
#ifndef _WIN32
TEST_F(PruneFixture, AFolderThatCannotBeEmptiedIsHiddenSoItNeverPassesForAWholeBackup) {
  if (test::running_as_root()) GTEST_SKIP() << "root may delete in a read-only folder";
  const fs::path old = backup("25-03-01_08-00-00_pc");
  backup("25-03-02_08-00-00_pc");
  write_file(old / "VirtualDJ" / "Locked" / "a.bin", "a");
  ::chmod((old / "VirtualDJ" / "Locked").c_str(), 0555);

  const PruneResult result = apply_prune(plan_prune(root, {1, 0, 0}));
  const fs::path hidden = root / ".deckhort-prune-25-03-01_08-00-00_pc";
  ::chmod((hidden / "VirtualDJ" / "Locked").c_str(), 0755);
  EXPECT_FALSE(result.ok);
  EXPECT_FALSE(fs::exists(old));
  EXPECT_TRUE(fs::exists(hidden / "VirtualDJ" / "Locked" / "a.bin"));
  EXPECT_EQ(list_backup_folders(root).size(), 1U);
  EXPECT_TRUE(apply_prune(plan_prune(root, {1, 0, 0})).ok);
  EXPECT_FALSE(fs::exists(hidden));
}
#endif

TEST(Prune, AMissingRootGivesAnEmptyPlan) {
  TempDir dir;
  const PrunePlan plan = plan_prune(dir / "missing", {3, 0, 0});
  EXPECT_TRUE(plan.entries.empty());
  EXPECT_EQ(plan.bytes_freed, 0);
}

}  // namespace
}  // namespace deckhort
