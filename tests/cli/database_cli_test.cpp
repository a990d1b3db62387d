/*
 * Runs deckhort-cli's `database` subcommands end to end through cli() and checks their text and
 * JSON output, their exit codes and the files they leave behind. Two real database fixtures serve
 * as input. `prefixes` reports their folders. `remap` rewrites paths in place, merges into another
 * database with --into and rewrites playlists. Refused input and usage errors show up as exit
 * codes 1 and 2. Each test copies what it changes into a TempDir, so the fixtures stay as they
 * are. Under Linux, a running process named virtualdj.exe checks that writes are refused while
 * VirtualDJ runs.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cli_run.h"
#include "deckhort/base/text.h"
#include "deckhort/platform/vdj_running.h"
#include "deckhort/track_database/track_database.h"
#include "support/running_program.h"
#include "support/test_support.h"

namespace deckhort {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using test::cli;

// The prefixes test below shows the contents: WIN holds 221 songs under three Windows folders (191
// + 25 + 5), and MAC holds five songs under one POSIX folder.
const fs::path WIN = test::fixture("real/vdj-database-win-v8.4-b.xml");
const fs::path MAC = test::fixture("real/vdj-database-mac-v8.5-c.xml");

TEST(DatabaseCli, PrefixesListsFoldersWithCountsAndStyle) {
  // Plain output is one tab-separated line per prefix (folder, song count, path style), then a
  // summary line. --json gives the same figures as one document, adding the separator.
  const auto text = cli({"database", "prefixes", path_text(WIN)});
  ASSERT_EQ(text.exit_code, 0) << text.err;
  EXPECT_EQ(
      text.out,
      "C:\\Users\\DJ\\Music\\\t191\twindows\nC:\\Users\\DJ\\Desktop\\movies\\\t25\twindows\n"
      "C:\\Users\\DJ\\Documents\\VirtualDJ\\Sampler\\Audio\\\t5\twindows\n221 Songs, davon 0 ohne lokalen Pfad\n");
  const auto out = cli({"--json", "database", "prefixes", path_text(MAC)});
  ASSERT_EQ(out.exit_code, 0);
  EXPECT_EQ(json::parse(out.out), json::parse(R"({"songs": 5, "without_local_path": 0, "prefixes": [
      {"prefix": "/Users/DJ/Documents/VirtualDJ/Sampler/Audio/", "songs": 5, "style": "posix", "separator": "/"}]})"));
}

TEST(DatabaseCli, RemapInPlaceAndBackGivesTheOriginalBytes) {
  test::TempDir dir;
  const fs::path database = dir / "database.xml";
  const std::string original = test::read_file(WIN);
  test::write_file(database, original);
  // Each song is counted by a single rule: Music takes 191, and the broader C:\Users\DJ rule takes
  // the remaining 25 + 5 = 30, so 191 + 30 = 221 are changed. Without --check-exists the report
  // has no "existing" field. The old file is kept as database.xml.bak beside it, and the rule
  // summary goes to stderr.
  const auto there = cli({"--json", "database", "remap", path_text(database), "--map",
                          "C:\\Users\\DJ\\Music=/Users/dj/Music", "--map", "C:\\Users\\DJ=/Users/dj"});
  ASSERT_EQ(there.exit_code, 0) << there.err;
  const json report = json::parse(there.out);
  EXPECT_EQ(report["ok"], true);
  EXPECT_EQ(report["rules"][0]["matched"], 191);
  EXPECT_EQ(report["rules"][1]["matched"], 30);
  EXPECT_FALSE(report["rules"][0].contains("existing"));
  EXPECT_EQ(report["counts"]["changed"], 221);
  EXPECT_EQ(report["database_bak"], path_text(dir / "database.xml.bak"));
  EXPECT_NE(there.err.find("Regel „C:\\Users\\DJ\\Music“ → „/Users/dj/Music“: 191 Songs"), std::string::npos);

  // Both rules produced paths under /Users/dj, so this single rule undoes them and the bytes match
  // the original exactly.
  const auto back = cli({"database", "remap", path_text(database), "--map", "/Users/dj=C:\\Users\\DJ"});
  ASSERT_EQ(back.exit_code, 0) << back.err;
  EXPECT_EQ(back.out, "database.xml: 221 Songs, 221 Pfade angepasst, 0 ohne passende Regel.\n");
  EXPECT_EQ(test::read_file(database), original);
}

TEST(DatabaseCli, PlaylistsTakesMoreThanOneFolder) {
  test::TempDir dir;
  test::write_file(dir / "database.xml",
                   "<?xml version=\"1.0\"?>\n<VirtualDJ_Database>\n <Song FilePath=\"/old/a.mp3\"/>\n"
                   "</VirtualDJ_Database>\n");
  test::write_file(dir / "Playlists" / "set.m3u", "/old/a.mp3\n");
  test::write_file(dir / "History" / "2026" / "12" / "18.m3u", "/old/b.mp3\n");
  // --playlists may be repeated, and the History playlist three folders deep is still found, so
  // both files change and each keeps an old version.
  const auto out = cli({"--json", "database", "remap", path_text(dir / "database.xml"), "--map", "/old=/new",
                        "--playlists", path_text(dir / "Playlists"), "--playlists", path_text(dir / "History")});
  ASSERT_EQ(out.exit_code, 0) << out.err;
  const json report = json::parse(out.out);
  EXPECT_EQ(report["playlists"]["files_changed"], 2);
  ASSERT_EQ(report["playlists"]["old_versions"].size(), 2U);
  // The second old version holds the History file's former text.
  EXPECT_EQ(test::read_file(report["playlists"]["old_versions"][1].get<std::string>()), "/old/b.mp3\n");
  EXPECT_EQ(test::read_file(dir / "History" / "2026" / "12" / "18.m3u"), "/new/b.mp3\n");
}

TEST(DatabaseCli, MergeIntoATargetWithConflictsExitsWithFour) {
  test::TempDir dir;
  const fs::path target = dir / "database.xml";
  test::write_file(target, test::read_file(MAC));
  fs::create_directories(dir / "Playlists");
  test::write_file(dir / "Playlists/set.m3u", "C:\\Users\\DJ\\Music\\a.mp3\n");
  // The sampler sounds are the target's too: the backup's entries replace them.
  const auto out = cli({"--json", "database", "remap", path_text(WIN), "--into", path_text(target), "--map",
                        "C:\\Users\\DJ\\Documents\\VirtualDJ=/Users/DJ/Documents/VirtualDJ", "--map",
                        "C:\\Users\\DJ\\Desktop\\movies=/Users/DJ/Documents/VirtualDJ/Sampler/Audio", "--prefer-backup",
                        "--playlists", path_text(dir / "Playlists"), "--check-exists"});
  // The five sampler songs map onto the target's own five and, with --prefer-backup, replace them.
  // The other 191 + 25 = 216 are added, the Music ones with their Windows paths since no rule
  // covers them. --check-exists finds none of the remapped files on this machine. The playlist's
  // Music path matches no rule, so the playlist is read but not changed.
  EXPECT_EQ(out.exit_code, 0) << out.err;
  const json report = json::parse(out.out);
  EXPECT_EQ(report["counts"]["replaced"], 5);
  EXPECT_EQ(report["counts"]["added"], 216);
  EXPECT_EQ(report["rules"][0]["existing"], 0);
  EXPECT_EQ(report["playlists"]["files"], 1);
  EXPECT_EQ(report["playlists"]["paths_changed"], 0);

  test::write_file(dir / "backup.xml",
                   "<?xml version=\"1.0\"?>\n<VirtualDJ_Database>\n <Song FilePath=\"C:\\a\\x.mp3\"/>\n"
                   " <Song FilePath=\"D:\\a\\x.mp3\"/>\n</VirtualDJ_Database>\n");
  // C:\a\x.mp3 and D:\a\x.mp3 both map to /a/x.mp3. The first keeps the path, the second is
  // reported as a conflict together with the path it lost to, and the run exits 4.
  const auto conflict = cli({"--json", "database", "remap", path_text(dir / "backup.xml"), "--into", path_text(target),
                             "--map", "C:\\a=/a", "--map", "D:\\a=/a"});
  EXPECT_EQ(conflict.exit_code, 4) << conflict.err;
  const json conflicts = json::parse(conflict.out)["conflicts"];
  EXPECT_EQ(conflicts,
            json::parse(R"([{"path": "D:\\a\\x.mp3", "new_path": "/a/x.mp3", "kept_path": "C:\\a\\x.mp3"}])"));
  EXPECT_NE(conflict.err.find("KONFLIKT: „D:\\a\\x.mp3“"), std::string::npos);
  // The .bak still holds the target as it was before the first merge.
  EXPECT_TRUE(fs::exists(dir / "database.xml.bak"));
  EXPECT_EQ(test::read_file(dir / "database.xml.bak"), test::read_file(MAC));
}

TEST(DatabaseCli, RefusedInputAndUsageErrors) {
  test::TempDir dir;
  std::string truncated = test::read_file(WIN);
  // Cutting the file at 4000 bytes leaves XML that does not parse. Both subcommands refuse it with
  // exit 1 and a message that begins with the file name and the line of the error; rfind at
  // position 0 tests that prefix.
  truncated.resize(4000);
  test::write_file(dir / "database.xml", truncated);
  const std::string file = path_text(dir / "database.xml");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"database", "prefixes", file}, {"database", "remap", file, "--map", "/a=/b"}}) {
    const auto out = cli(args);
    EXPECT_EQ(out.exit_code, 1);
    EXPECT_EQ(out.out.rfind(file + ": kein gültiges XML (Zeile ", 0), 0u) << out.out;
  }
  // With --json the refusal is a document with ok false, and the truncated file is left as it was.
  const auto json_out = cli({"--json", "database", "remap", file, "--map", "/a=/b", "--dry-run"});
  EXPECT_EQ(json_out.exit_code, 1);
  EXPECT_EQ(json::parse(json_out.out)["ok"], false);
  EXPECT_EQ(test::read_file(dir / "database.xml"), truncated);

  // A rule whose old side is not an absolute path is refused with 1. A rule without '=' and a bare
  // `database` are usage errors with 2.
  EXPECT_EQ(cli({"database", "remap", file, "--map", "relative=/b"}).exit_code, 1);
  EXPECT_EQ(cli({"database", "remap", file, "--map", "no-equals-sign"}).exit_code, 2);
  EXPECT_EQ(cli({"database"}).exit_code, 2);
}

#ifdef __linux__
// VirtualDJ writes its own database.xml when it quits: a merge into it or a rewrite of it
// meanwhile would be lost. A real process named like it stands in for it.
TEST(SerialDatabaseCliWhileVirtualDjRuns, MergeIntoATargetOrARewriteInPlaceRefusesUnlessForced) {
  // A VirtualDJ already running would make the refusals below happen for another reason, so the
  // test is skipped.
  if (is_virtualdj_running()) GTEST_SKIP() << "VirtualDJ already runs on this machine";
  test::TempDir dir;
  const test::RunningProgram virtualdj(dir / "virtualdj.exe");
  // The new process may take a moment to be seen: up to 250 polls of 20 ms, five seconds in all.
  for (int tries = 0; tries < 250 && !is_virtualdj_running(); ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(is_virtualdj_running());
  const fs::path target = dir / "database.xml";
  test::write_file(target, test::read_file(MAC));
  const std::vector<std::string> merge = {"database",        "remap", path_text(WIN),           "--into",
                                          path_text(target), "--map", "C:\\Users\\DJ=/Users/DJ"};
  // Without --force the merge is refused before the target is touched. --dry-run writes nothing
  // and so runs even now.
  const auto refused = cli(merge);
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.out, "VirtualDJ läuft noch. Bitte VirtualDJ zuerst beenden oder --force angeben.\n");
  EXPECT_EQ(test::read_file(target), test::read_file(MAC));
  std::vector<std::string> dry_run = merge;
  dry_run.push_back("--dry-run");
  EXPECT_EQ(cli(dry_run).exit_code, 0);
  std::vector<std::string> forced = merge;
  forced.push_back("--force");
  EXPECT_EQ(cli(forced).exit_code, 0);
  // The five sampler songs land on the target's own five, so the merge yields 221 songs, not 226.
  EXPECT_EQ(read_track_database(target).songs.size(), 221u);

  const fs::path own = dir / "own.xml";
  test::write_file(own, test::read_file(WIN));
  const std::vector<std::string> in_place = {"database", "remap", path_text(own), "--map", "C:\\Users\\DJ=/Users/DJ"};
  // A rewrite in place behaves the same way: refused with the file unchanged, and done with
  // --force.
  const auto refused_in_place = cli(in_place);
  EXPECT_EQ(refused_in_place.exit_code, 1);
  EXPECT_EQ(refused_in_place.out, "VirtualDJ läuft noch. Bitte VirtualDJ zuerst beenden oder --force angeben.\n");
  EXPECT_EQ(test::read_file(own), test::read_file(WIN));
  std::vector<std::string> forced_in_place = in_place;
  forced_in_place.push_back("--force");
  EXPECT_EQ(cli(forced_in_place).exit_code, 0);
  EXPECT_NE(test::read_file(own), test::read_file(WIN));
}
#endif

}  // namespace
}  // namespace deckhort
