// deckhort-cli linked and verified backups, verify and prune as scripts see them: output, JSON
// and exit statuses.

#include <memory>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli_run.h"
#include "deckhort/backups/backup_metadata.h"
#include "deckhort/backups/content_hash.h"
#include "deckhort/base/text.h"
#include "deckhort/platform/run_lock.h"
#include "support/test_support.h"

namespace deckhort {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::run_process;
using test::TempDir;
using test::write_file;

using test::cli;

// Writes a backup folder whose record always hashes settings.xml as "<settings/>", whatever
// content is given. Passing other content, as "<settings>", makes a backup whose file no longer
// matches its record, so verify reports a difference.
fs::path backup_with_record(const fs::path& root, const std::string& name, const std::string& content) {
  const fs::path folder = root / name;
  write_file(folder / "VirtualDJ" / "settings.xml", content);
  BackupMetadata record;
  record.source = "/home/dj/VirtualDJ";
  record.complete = true;
  record.hash_algorithm = std::string(HASH_ALGORITHM);
  record.hashes = {{"settings.xml", hash_bytes("<settings/>")}};
  write_backup_metadata(folder, record);
  return folder;
}

// The first run has no earlier backup, so nothing is linked. The second run comes after
// settings.xml changed and links only the unchanged file.
TEST(BackupsCli, ALinkedVerifiedBackupReportsItsLinksAndCanBeCheckedWithoutItsSource) {
  TempDir dir;
  const fs::path src = dir / "VirtualDJ";
  const fs::path root = dir / "backups";
  write_file(src / "settings.xml", "<settings/>");
  write_file(src / "Sampler" / "kick.wav", std::string(2000, 'k'));
  const auto first = cli({"backup", "--verify", src.string(), root.string()});
  ASSERT_EQ(first.exit_code, 0) << first.err;
  EXPECT_EQ(first.out.find("Verlinkt"), std::string::npos) << first.out;

  write_file(src / "settings.xml", "<settings changed=\"1\"/>");
  const auto second = cli({"--json", "backup", "--link-previous", "--verify", src.string(), root.string()});
  ASSERT_EQ(second.exit_code, 0) << second.err;
  const json result = json::parse(second.out);
  EXPECT_EQ(result["details"]["stats"]["copied"], 2);
  EXPECT_EQ(result["details"]["stats"]["linked"], 1);
  // 23 is the length of <settings changed="1"/>: only the changed settings.xml is written, while
  // the 2000-byte kick.wav comes in by link.
  EXPECT_EQ(result["details"]["stats"]["bytes_copied"], 23);
  EXPECT_NE(result["message"].get<std::string>().find("\nVerlinkt: 1\n"), std::string::npos) << second.out;

  const std::string second_dir = result["details"]["backup_dir"];
  // Verify is given only the backup folder and no source: the hashes in its record are enough to
  // check both files.
  const auto checked = cli({"verify", second_dir});
  EXPECT_EQ(checked.exit_code, 0) << checked.out << checked.err;
  EXPECT_EQ(checked.out, "Prüfung abgeschlossen: 2/2 Dateien stimmen überein\nUnterschiede: 0\n");

  // --link-previous and --link-dest together are a usage error (exit 2). A link folder that is not
  // there is a failed run (exit 1) with a message naming it.
  EXPECT_EQ(cli({"backup", "--link-previous", "--link-dest", second_dir, src.string(), root.string()}).exit_code, 2);
  const auto missing = cli({"backup", "--link-dest", (dir / "gone").string(), src.string(), root.string()});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.out, "Vergleichs-Backup fehlt: " + (dir / "gone").string() + "\n");
}

TEST(BackupsCli, VerifyExitsWithZeroWhenAllMatchFourOnDifferencesAndOneWhenItCannotCheck) {
  TempDir dir;
  const fs::path good = backup_with_record(dir / "backups", "25-03-01_10-00-00_pc", "<settings/>");
  const fs::path bad = backup_with_record(dir / "backups", "25-03-02_10-00-00_pc", "<settings>");

  const auto ok = cli({"verify", good.string()});
  EXPECT_EQ(ok.exit_code, 0) << ok.err;
  EXPECT_EQ(ok.out, "Prüfung abgeschlossen: 1/1 Dateien stimmen überein\nUnterschiede: 0\n");

  const auto differs = cli({"verify", bad.string()});
  EXPECT_EQ(differs.exit_code, 4);
  EXPECT_EQ(differs.out,
            "Inhalt verschieden: settings.xml\nPrüfung abgeschlossen: 0/1 Dateien stimmen überein\n"
            "Unterschiede: 1\n");

  // The source file gets the backup file's content but a write time an hour earlier, so the
  // difference reported against the source is the time.
  write_file(dir / "src" / "settings.xml", "<settings>");
  fs::last_write_time(dir / "src" / "settings.xml",
                      fs::last_write_time(bad / "VirtualDJ" / "settings.xml") - std::chrono::hours(1));
  const auto with_source = cli({"--json", "verify", bad.string(), (dir / "src").string()});
  EXPECT_EQ(with_source.exit_code, 4);
  const json result = json::parse(with_source.out);
  EXPECT_EQ(result["differences"][0]["problem"], "TIME") << "same content, other time";

  // Its record is there; what is gone is the folder it describes.
  fs::remove_all(bad / "VirtualDJ");
  // With or without a source folder, a missing VirtualDJ folder ends verify with exit 1, and the
  // output is only the line naming that folder.
  for (const auto& args : {std::vector<std::string>{"verify", bad.string()},
                           std::vector<std::string>{"verify", bad.string(), (dir / "src").string()}}) {
    const auto gone = cli(args);
    EXPECT_EQ(gone.exit_code, 1);
    EXPECT_EQ(gone.out, "VirtualDJ-Ordner des Backups fehlt: " + (bad / "VirtualDJ").string() + "\n");
  }

  // Without deckhort-backup.json there are no hashes to check against, so verify cannot run and
  // exits 1.
  fs::remove(good / "deckhort-backup.json");
  const auto cannot = cli({"verify", good.string()});
  EXPECT_EQ(cannot.exit_code, 1);
  EXPECT_TRUE(cannot.out.starts_with("Das Backup hat keine Metadaten")) << cannot.out;
}

TEST(BackupsCli, PruneOnlyShowsWhatWouldGoUntilApplyIsGiven) {
  TempDir dir;
  const fs::path root = dir / "backups";
  const fs::path old = backup_with_record(root, "25-03-01_10-00-00_pc", "<settings/>");
  backup_with_record(root, "25-03-02_10-00-00_pc", "<settings/>");

  // Without --apply, prune lists each backup as löschen or behalten with its reason, and deletes
  // nothing.
  const auto dry = cli({"prune", root.string(), "--keep-last", "1"});
  EXPECT_EQ(dry.exit_code, 0) << dry.err;
  EXPECT_NE(dry.out.find("löschen   25-03-01_10-00-00_pc"), std::string::npos) << dry.out;
  EXPECT_NE(dry.out.find("behalten  25-03-02_10-00-00_pc  (neuestes vollständiges Backup, eines der 1 neuesten)"),
            std::string::npos)
      << dry.out;
  EXPECT_NE(dry.out.find("Würde 1 Backups löschen und "), std::string::npos) << dry.out;
  EXPECT_TRUE(fs::exists(old));

  // With --apply, the JSON on stdout lists what went and what stayed, while each deletion is also
  // reported on stderr.
  const auto applied = cli({"--json", "prune", root.string(), "--keep-last", "1", "--apply"});
  EXPECT_EQ(applied.exit_code, 0) << applied.err;
  const json result = json::parse(applied.out);
  EXPECT_EQ(result["applied"], true);
  EXPECT_EQ(result["deleted"][0]["name"], "25-03-01_10-00-00_pc");
  EXPECT_GT(result["deleted"][0]["bytes_freed"].get<std::int64_t>(), 0);
  EXPECT_EQ(result["kept"][0]["name"], "25-03-02_10-00-00_pc");
  EXPECT_FALSE(fs::exists(old));
  EXPECT_NE(applied.err.find("Gelöscht: 25-03-01_10-00-00_pc"), std::string::npos) << applied.err;

  // Usage errors exit 2: no --keep-last, or a negative count.
  EXPECT_EQ(cli({"prune", root.string()}).exit_code, 2) << "--keep-last is required";
  EXPECT_EQ(cli({"prune", root.string(), "--keep-last", "-1"}).exit_code, 2);
}

// The CLI records the folder it backed up, not the words typed: "VirtualDJ" typed in two
// working folders names two folders, and prune keeps the only backup of each.
TEST(BackupsCli, PruneKeepsTheOnlyBackupOfEachFolderTypedAlike) {
  TempDir dir;
  const fs::path root = dir / "backups";
  const fs::path started_in = fs::current_path();
  std::vector<fs::path> made;
  // Each backup runs from its own working folder with the same relative argument. The working
  // folder is restored before the ASSERT, so a failure does not leave later tests in the wrong
  // folder.
  for (const char* owner : {"a", "b"}) {
    write_file(dir / owner / "VirtualDJ" / "settings.xml", owner);
    fs::current_path(dir / owner);
    const auto backup = cli({"--json", "backup", "VirtualDJ", root.string()});
    fs::current_path(started_in);
    ASSERT_EQ(backup.exit_code, 0) << backup.err;
    made.push_back(path_from_utf8(json::parse(backup.out)["details"]["backup_dir"].get<std::string>()));
    EXPECT_EQ(read_backup_folder(made.back()).metadata->source, path_text(fs::canonical(dir / owner) / "VirtualDJ"));
  }

  // --keep-last 0 keeps none by count, yet each backup is the only one of its source, so both
  // stay.
  const auto pruned = cli({"prune", root.string(), "--keep-last", "0", "--apply"});
  EXPECT_EQ(pruned.exit_code, 0) << pruned.err;
  for (const fs::path& backup : made) EXPECT_TRUE(fs::exists(backup / "VirtualDJ" / "settings.xml")) << pruned.out;
}

TEST(BackupsCli, PruneKeepsABackupWhoseRunHoldsItsLockAndSaysSo) {
  TempDir dir;
  const fs::path root = dir / "backups";
  // The older backup is marked incomplete and its lock file is held, as a run still in progress
  // would leave it.
  const fs::path running = backup_with_record(root, "25-03-01_10-00-00_pc", "<settings/>");
  BackupMetadata record = *read_backup_folder(running).metadata;
  record.complete = false;
  write_backup_metadata(running, record);
  backup_with_record(root, "25-03-02_10-00-00_pc", "<settings/>");
  auto lock = std::make_unique<platform::RunLock>();
  // acquire returns nothing when it takes the lock, as the assert expects.
  ASSERT_FALSE(lock->acquire(running / "deckhort-backup.lock"));

  const auto kept = cli({"prune", root.string(), "--keep-last", "0", "--apply"});
  EXPECT_EQ(kept.exit_code, 0) << kept.err;
  EXPECT_NE(kept.out.find("behalten  25-03-01_10-00-00_pc  (läuft gerade)"), std::string::npos) << kept.out;
  EXPECT_TRUE(fs::exists(running));

  lock.reset();  // the run ends without finishing its record, as a crash does
  // With the lock released, the same incomplete backup no longer counts as running, and
  // --keep-last 0 deletes it.
  const auto deleted = cli({"prune", root.string(), "--keep-last", "0", "--apply"});
  EXPECT_NE(deleted.out.find("löschen   25-03-01_10-00-00_pc"), std::string::npos) << deleted.out;
  EXPECT_FALSE(fs::exists(running));
}

}  // namespace
}  // namespace deckhort
