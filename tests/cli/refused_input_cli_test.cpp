// Refused input and expected file-system failures of the commands that read or rewrite
// VirtualDJ's files: ok false with a German message and exit 1 (never 3, never a hang), and
// exit 4 with every playlist named that could not be handled while the others were.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "cli_run.h"
#include "deckhort/base/text.h"
#include "support/file_system_faults.h"
#include "support/test_support.h"

namespace deckhort {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

#ifdef __linux__
using test::cli;

const char* const DATABASE =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VirtualDJ_Database Version=\"8.5\">\n"
    " <Song FilePath=\"/old/a.mp3\" FileSize=\"1\">\n </Song>\n</VirtualDJ_Database>\n";
const char* const SETTINGS = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<settings><skin>old</skin></settings>\n";

TEST(RefusedInputCli, FoldersAndPipesGivenAsTheFilesAreRefusedUnreadWithExitOne) {
  test::TempDir dir;
  fs::create_directory(dir / "folder.xml");
  const test::WatchedPipe pipe(dir / "pipe.xml");
  ASSERT_TRUE(pipe.made());
  test::write_file(dir / "settings.xml", SETTINGS);
  const std::string folder_refusal = path_text(dir / "folder.xml") + ": ist ein Ordner, keine Datei";
  const std::string pipe_refusal = path_text(dir / "pipe.xml") + ": ist eine Pipe, keine gewöhnliche Datei";
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"database", "remap", path_text(dir / "folder.xml"), "--map", "/old=/new"}, folder_refusal},
      {{"database", "remap", path_text(dir / "pipe.xml"), "--map", "/old=/new"}, pipe_refusal},
      {{"database", "prefixes", path_text(dir / "pipe.xml")}, pipe_refusal},
      {{"apply", path_text(dir / "settings.xml"), path_text(dir / "pipe.xml"), "--key", "settings/skin"},
       "settings.xml nicht geändert: " + pipe_refusal},
      {{"apply", path_text(dir / "pipe.xml"), path_text(dir / "settings.xml"), "--key", "settings/skin"},
       "settings.xml nicht geändert: " + pipe_refusal},
      {{"migrate-settings", path_text(dir / "settings.xml"), path_text(dir / "folder.xml")},
       "settings.xml nicht geändert: " + folder_refusal},
      {{"flatten", path_text(dir / "pipe.xml")}, pipe_refusal},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "--json");
    const auto run = cli(args);
    EXPECT_EQ(run.exit_code, 1) << c.args[0] << ": " << run.err;
    const json result = json::parse(run.out, nullptr, false);
    ASSERT_TRUE(result.is_object()) << c.args[0] << ": " << run.out;
    EXPECT_EQ(result["ok"], false);
    EXPECT_EQ(result["message"], c.message);
  }
  EXPECT_FALSE(pipe.opened_for_reading());
  EXPECT_EQ(test::read_file(dir / "settings.xml"), SETTINGS);
}

TEST(RefusedInputCli, AFullDriveOrAReadOnlyFolderIsAFailedResultAndTheFilesStay) {
  test::TempDir dir;
  const test::FullDisk disk(dir / "disk");
  if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here: " << disk.error();
  test::write_file(dir / "source.xml", "<?xml version=\"1.0\"?>\n<settings><skin>new</skin></settings>\n");
  const fs::path settings = dir / "disk" / "settings.xml";
  const fs::path database = dir / "disk" / "database.xml";
  test::write_file(settings, SETTINGS);
  test::write_file(database, DATABASE);
  disk.fill();

  const auto apply = cli({"apply", path_text(dir / "source.xml"), path_text(settings), "--key", "settings/skin"});
  EXPECT_EQ(apply.exit_code, 1) << apply.err;
  EXPECT_EQ(apply.out,
            "settings.xml nicht geändert: " + path_text(settings) + ".bak: kein Platz mehr auf dem Laufwerk\n");
  const auto remap = cli({"--json", "database", "remap", path_text(database), "--map", "/old=/new"});
  EXPECT_EQ(remap.exit_code, 1) << remap.err;
  EXPECT_EQ(json::parse(remap.out)["message"], "database.xml nicht geschrieben, unverändert: " + path_text(database) +
                                                   ".bak: kein Platz mehr auf dem Laufwerk");
  EXPECT_EQ(test::read_file(settings), SETTINGS);
  EXPECT_EQ(test::read_file(database), DATABASE);

  test::write_file(dir / "locked" / "settings.xml", SETTINGS);
  test::write_file(dir / "locked" / "database.xml", DATABASE);
  const test::ReadOnlyFolder locked(dir / "locked");
  if (!locked.read_only()) GTEST_SKIP() << "no read-only bind mount here: " << locked.error();
  const auto migrate = cli({"migrate-settings", path_text(dir / "source.xml"),
                            path_text(dir / "locked" / "settings.xml"), "--key", "settings/skin"});
  EXPECT_EQ(migrate.exit_code, 1) << migrate.err;
  EXPECT_EQ(migrate.out, "settings.xml nicht geändert: " + path_text(dir / "locked" / "settings.xml") +
                             ".bak: das Laufwerk ist schreibgeschützt\n");
  const auto in_place = cli({"database", "remap", path_text(dir / "locked" / "database.xml"), "--map", "/old=/new"});
  EXPECT_EQ(in_place.exit_code, 1) << in_place.err;
  EXPECT_NE(in_place.out.find(": das Laufwerk ist schreibgeschützt"), std::string::npos) << in_place.out;
}

TEST(RefusedInputCli, PlaylistsThatCannotBeListedOrReadAreNamedWithExitFour) {
  test::TempDir dir;
  test::write_file(dir / "database.xml", DATABASE);
  const fs::path playlists = dir / "Playlists";
  test::write_file(playlists / "a.m3u", "/old/a.mp3\n");
  test::write_file(playlists / "closed" / "b.m3u", "/old/b.mp3\n");
  test::write_file(playlists / "locked.m3u", "/old/c.mp3\n");
  fs::permissions(playlists / "closed", fs::perms::none);
  fs::permissions(playlists / "locked.m3u", fs::perms::owner_write);
  // Root passes over permission bits: the command runs without the two capabilities that let it.
  const fs::path setpriv = "/usr/bin/setpriv";
  if (!fs::exists(setpriv)) GTEST_SKIP() << "no setpriv (util-linux) here";
  const auto run =
      test::run_process({setpriv.string(), "--inh-caps=-all", "--bounding-set=-dac_override,-dac_read_search", "--",
                         DECKHORT_CLI_PATH, "--json", "database", "remap", path_text(dir / "database.xml"), "--map",
                         "/old=/new", "--playlists", path_text(playlists)});
  if (run.err.starts_with("setpriv")) GTEST_SKIP() << run.err;
  EXPECT_EQ(run.exit_code, 4) << run.err;
  const json report = json::parse(run.out);
  EXPECT_EQ(report["ok"], true);
  EXPECT_EQ(report["written"], true);
  EXPECT_EQ(report["playlists"]["files_changed"], 1);
  const json& failures = report["playlists"]["failures"];
  ASSERT_EQ(failures.size(), 2U) << failures.dump();
  EXPECT_EQ(failures[0]["code"], "LIST_FAIL");
  EXPECT_EQ(failures[0]["path"], path_text(playlists / "closed"));
  EXPECT_EQ(failures[1]["code"], "READ_FAIL");
  EXPECT_EQ(failures[1]["path"], path_text(playlists / "locked.m3u"));
  EXPECT_NE(run.err.find("SKIP[LIST_FAIL] Playlist-Ordner nicht lesbar: " + path_text(playlists / "closed")),
            std::string::npos)
      << run.err;
  EXPECT_EQ(test::read_file(playlists / "a.m3u"), "/new/a.mp3\n");
}

TEST(RefusedInputCli, AVerifiedBackupOfNamesThatAreNotUtf8PassesItsCheck) {
  test::TempDir dir;
  test::write_file(dir / "VirtualDJ" / "a\xFF.wav", "first");
  test::write_file(dir / "VirtualDJ" / "a\xFE.wav", "second");
  const auto backup = cli({"--json", "backup", "--verify", path_text(dir / "VirtualDJ"), path_text(dir / "backups")});
  ASSERT_EQ(backup.exit_code, 0) << backup.err;
  const std::string folder = json::parse(backup.out)["details"]["backup_dir"];
  const auto verify = cli({"verify", folder});
  EXPECT_EQ(verify.exit_code, 0) << verify.out;
  EXPECT_EQ(verify.out, "Prüfung abgeschlossen: 2/2 Dateien stimmen überein\nUnterschiede: 0\n");
}
#endif

}  // namespace
}  // namespace deckhort
