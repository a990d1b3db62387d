#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/test_support.h"

namespace deckhort {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::run_process;
using test::TempDir;
using test::write_file;

test::ProcessOutput cli(std::vector<std::string> args) {
  args.insert(args.begin(), DECKHORT_CLI_PATH);
  return run_process(args);
}

// A named pipe with invalid UTF-8 in its name: neither exists on Windows.
#ifndef _WIN32
TEST(FilesCli, BackupPrintsTheResultAndStreamsSkipTextsToStderr) {
  TempDir dir;
  write_file(dir / "vdj/settings.xml", "<settings/>");
  write_file(dir / "vdj/Sub/Grüße.txt", "x");
  ASSERT_EQ(::mkfifo((dir / ("vdj/pipe\xff")).c_str(), 0644), 0);

  const auto out = cli({"--json", "backup", (dir / "vdj").string(), (dir / "backups").string()});

  ASSERT_EQ(out.exit_code, 0) << out.err;
  const json result = json::parse(out.out);
  EXPECT_EQ(result["ok"], true);
  EXPECT_EQ(result["message"], "Backup abgeschlossen: 2/3 Dateien\nÜbersprungen: 1\nDetails: {'COPY_FAIL': 1}");
  EXPECT_EQ(result["details"]["stats"]["reasons"], json::parse(R"({"COPY_FAIL": 1})"));
  const fs::path backup_dir = result["details"]["backup_dir"].get<std::string>();
  EXPECT_EQ(test::read_file(backup_dir / "VirtualDJ/Sub/Grüße.txt"), "x");
  EXPECT_NE(out.err.find("SKIP[COPY_FAIL] "), std::string::npos);
  EXPECT_NE(out.err.find("pipe\xEF\xBF\xBD (name_len=5"), std::string::npos)
      << "invalid bytes shown as U+FFFD: " << out.err;
}
#endif

TEST(FilesCli, RestoreReportsMissingFoldersWithExitStatusOne) {
  TempDir dir;
  write_file(dir / "backup/VirtualDJ/a.txt", "from backup");
  fs::create_directories(dir / "target");

  const auto missing = cli({"restore", (dir / "gone").string(), (dir / "target").string()});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.out, "Backup-Ordner fehlt: " + (dir / "gone").string() + "\n");

  const auto no_root = cli({"restore", (dir / "backup/VirtualDJ").string(), (dir / "target").string()});
  EXPECT_EQ(no_root.exit_code, 1);
  EXPECT_EQ(no_root.out, "snapshot_root ist leer, Snapshot kann nicht erstellt werden.\n");

  const auto done = cli({"--json", "restore", (dir / "backup/VirtualDJ").string(), (dir / "target").string(),
                         "--snapshot-root", (dir / "snapshots").string()});
  ASSERT_EQ(done.exit_code, 0) << done.err;
  const json result = json::parse(done.out);
  EXPECT_TRUE(result["details"].contains("target_snapshot"));
  EXPECT_EQ(test::read_file(dir / "target/a.txt"), "from backup");
  EXPECT_NE(done.err.find("Erstelle Ziel-Snapshot (empfohlen)..."), std::string::npos);

  const auto plain =
      cli({"--json", "restore", "--no-snapshot", (dir / "backup/VirtualDJ").string(), (dir / "target").string()});
  EXPECT_EQ(plain.exit_code, 0);
  EXPECT_FALSE(json::parse(plain.out)["details"].contains("target_snapshot"));
}

TEST(FilesCli, MigrateFoldersAddOnlyAndUsageErrors) {
  TempDir dir;
  write_file(dir / "backup/Mappers/a.xml", "new");
  write_file(dir / "target/Mappers/a.xml", "old");

  const auto out =
      cli({"migrate-folders", "--add-only", (dir / "backup").string(), (dir / "target").string(), "Mappers", "Nope"});

  EXPECT_EQ(out.exit_code, 0);
  EXPECT_EQ(out.out,
            "Migration Ordner abgeschlossen.\nDateien gesamt: 1\nKopiert: 0\nÜbersprungen: 2\n"
            "Gründe: {'DST_EXISTS': 1, 'NO_SUCH_FOLDER': 1}\n");
  EXPECT_EQ(out.err, "== Migriere Ordner: Mappers\nSKIP[DST_EXISTS] a.xml\nSKIP[NO_SUCH_FOLDER] Nope\n");
  EXPECT_EQ(test::read_file(dir / "target/Mappers/a.xml"), "old");

  EXPECT_EQ(cli({"migrate-folders"}).exit_code, 2);
  EXPECT_EQ(cli({"backup", "only-one-argument"}).exit_code, 2);
}

TEST(FilesCli, SizeAndTemplates) {
  TempDir dir;
  write_file(dir / "v/a", std::string(1000, 'a'));
  write_file(dir / "v/Sub/b", std::string(536, 'b'));
  EXPECT_EQ(json::parse(cli({"--json", "size", (dir / "v").string()}).out),
            json::parse(R"({"bytes": 1536, "text": "1.5 KB"})"));

  const auto saved = cli({"--json", "templates", "save", (dir / "t").string(), "--name", "  Mein Profil 2!  ", "--mode",
                          "minimum", "--include", "Mappers", "--include", "Playlists"});
  ASSERT_EQ(saved.exit_code, 0) << saved.err;
  EXPECT_EQ(json::parse(saved.out)["path"], (dir / "t/Mein_Profil_2.json").string());
  const json listed = json::parse(cli({"--json", "templates", "list", (dir / "t").string()}).out);
  EXPECT_EQ(listed, json::parse(R"([{"name": "  Mein Profil 2!  ", "folder_mode": "minimum",
      "include_folders": ["Mappers", "Playlists"], "exclude_folders": [], "settings_selection": {}}])"));
}

}  // namespace
}  // namespace deckhort
