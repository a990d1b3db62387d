/*
 * Tests for choosing a backup name and for move_track_database. The move tests cover in-place path
 * remapping, dry runs, merging into or copying to a target, refused input, and playlist rewriting.
 * request() builds a TrackMoveRequest from a source, optional rules and an optional target. The
 * DatabaseMove fixture sends each request's log lines into log_ and lists the regular files under
 * its temporary folder. With that, a test can check the exact messages and also that nothing
 * beyond the expected files was written.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "database_test_util.h"
#include "deckhort/base/text.h"
#include "deckhort/track_database/bak_file.h"
#include "deckhort/track_database/database_move.h"

namespace deckhort {
namespace {

namespace fs = std::filesystem;

// free_bak_path first offers name.bak. Once that is taken, it offers a name stamped with the given
// local time, and once that is taken too, the same stamp followed by _2. It never returns a name
// that already exists.
TEST(BakFile, NeverOverwritesAnEarlierCopy) {
  test::TempDir dir;
  const fs::path file = dir / "database.xml";
  const auto now = test::local_time(2026, 12, 15, 7, 8, 9);
  EXPECT_EQ(free_bak_path(file, now), dir / "database.xml.bak");
  test::write_file(dir / "database.xml.bak", "first");
  EXPECT_EQ(free_bak_path(file, now), dir / "database.xml.2026-12-15_07-08-09.bak");
  test::write_file(dir / "database.xml.2026-12-15_07-08-09.bak", "second");
  EXPECT_EQ(free_bak_path(file, now), dir / "database.xml.2026-12-15_07-08-09_2.bak");
}

// With the defaults (no rules, no target) the request rewrites the source in place.
TrackMoveRequest request(const fs::path& source, std::vector<RemapRule> rules = {},
                         std::optional<fs::path> target = std::nullopt) {
  TrackMoveRequest request;
  request.source = source;
  request.options.rules = std::move(rules);
  request.target = std::move(target);
  return request;
}

class DatabaseMove : public ::testing::Test {
 protected:
  // The request is taken by value so the log hook can be attached without touching the caller's
  // copy.
  TrackMoveOutcome move(TrackMoveRequest request) {
    request.log_line = [this](const std::string& line) { log_.push_back(line); };
    return move_track_database(request);
  }

  // Paths are made relative and sorted, so comparisons do not depend on the directory iteration
  // order. Folders are left out.
  std::vector<fs::path> files() const {
    std::vector<fs::path> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) {
      if (entry.is_regular_file()) names.push_back(fs::relative(entry.path(), dir_.path()));
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  test::TempDir dir_;
  std::vector<std::string> log_;
};

// The first run maps 221 songs and keeps the original as database.xml.bak. The second run applies
// the reverse rule, which restores the original content. Because database.xml.bak is now taken,
// the moved version is kept under another name, which the report returns, and the first .bak stays
// as it was.
TEST_F(DatabaseMove, InPlaceKeepsTheOldFileAsBakEachTime) {
  const fs::path database = dir_ / "database.xml";
  const std::string original = test::real_database(test::WIN_DATABASE);
  test::write_file(database, original);
  const RemapRule rule{R"(C:\Users\DJ)", "/Users/dj"};
  const TrackMoveOutcome first = move(request(database, {rule}));
  ASSERT_TRUE(first.result.ok) << first.result.message;
  EXPECT_EQ(first.result.message, "database.xml: 221 Songs, 221 Pfade angepasst, 0 ohne passende Regel.");
  EXPECT_EQ(first.report.database_bak, dir_ / "database.xml.bak");
  EXPECT_EQ(test::read_file(dir_ / "database.xml.bak"), original);
  EXPECT_EQ(log_.front(), "Regel „C:\\Users\\DJ“ → „/Users/dj“: 221 Songs");

  const std::string moved = test::read_file(database);
  const TrackMoveOutcome second = move(request(database, {{"/Users/dj", R"(C:\Users\DJ)"}}));
  ASSERT_TRUE(second.result.ok);
  EXPECT_EQ(test::read_file(database), original);
  EXPECT_EQ(test::read_file(dir_ / "database.xml.bak"), original);
  ASSERT_TRUE(second.report.database_bak);
  EXPECT_EQ(test::read_file(*second.report.database_bak), moved);

  // Nothing to change: nothing written, no further copy.
  const TrackMoveOutcome third = move(request(database, {{"/Nowhere", "/Else"}}));
  // Three files remain: database.xml and the two .bak copies from the earlier runs.
  EXPECT_FALSE(third.report.written);
  EXPECT_EQ(files().size(), 3u);
}

TEST_F(DatabaseMove, DryRunCountsButWritesNothing) {
  const fs::path database = dir_ / "database.xml";
  test::write_file(database, test::real_database(test::WIN_DATABASE));
  fs::create_directories(dir_ / "Users/DJ/Music");
  test::write_file(dir_ / "Users/DJ/Music/[iSongs.info] 05 - Bonalu.mp3", "mp3");
  const std::string here = path_text(dir_.path() / "Users/DJ");
  TrackMoveRequest dry = request(database, {{R"(C:\Users\DJ)", here}}, dir_ / "target.xml");
  // check_exists counts how many remapped paths exist on disk. One mp3 exists under the mapped
  // folder, so existing is 1 of 221 matched.
  dry.options.check_exists = true;
  dry.dry_run = true;
  const TrackMoveOutcome outcome = move(dry);
  ASSERT_TRUE(outcome.result.ok);
  EXPECT_EQ(outcome.report.counts.rules[0].matched, 221);
  EXPECT_EQ(outcome.report.counts.rules[0].existing, 1);
  // rfind from position 0 only tests whether the message starts with the dry-run prefix.
  EXPECT_EQ(outcome.result.message.rfind("Probelauf, nichts geschrieben. ", 0), 0u);
  // Neither target.xml nor any .bak appears, so a dry run writes nothing at all.
  EXPECT_EQ(files(), std::vector<fs::path>({"Users/DJ/Music/[iSongs.info] 05 - Bonalu.mp3", "database.xml"}));
}

TEST_F(DatabaseMove, IntoATargetMergesOrCopiesAndReportsConflicts) {
  const fs::path backup = dir_ / "backup.xml";
  test::write_file(backup, test::database_xml({R"(C:\A\x.mp3)", R"(D:\A\X.mp3)", R"(C:\A\y.mp3)"}));
  const std::vector<RemapRule> rules = {{R"(C:\A)", "/M"}, {R"(D:\A)", "/M"}};
  fs::create_directories(dir_ / "new");
  // The first target does not exist yet, so it is written fresh and no backup is made. All three
  // songs stay, because their paths differ in case.
  const TrackMoveOutcome fresh = move(request(backup, rules, dir_ / "new/database.xml"));
  ASSERT_TRUE(fresh.result.ok) << fresh.result.message;
  EXPECT_FALSE(fresh.report.database_bak);
  EXPECT_EQ(test::song_paths(test::parsed(test::read_file(dir_ / "new/database.xml"))),
            (std::vector<std::string>{"/M/x.mp3", "/M/X.mp3", "/M/y.mp3"}));

  // Onto Windows, x.mp3 and X.mp3 are one file.
  const fs::path target = dir_ / "target.xml";
  test::write_file(target, test::database_xml({R"(E:\M\Y.mp3)"}));
  // In the merge, the two songs whose mapped paths collide count as one conflict. The first song
  // is kept and the later one is logged and left out. The target's earlier bytes are kept in
  // target.xml.bak.
  const TrackMoveOutcome merged = move(request(backup, {{R"(C:\A)", R"(E:\M)"}, {R"(D:\A)", R"(E:\M)"}}, target));
  ASSERT_TRUE(merged.result.ok);
  EXPECT_EQ(merged.report.counts.conflicts, 1);
  EXPECT_EQ(merged.result.message,
            "database.xml zusammengeführt: 1 hinzugefügt, 1 behalten, 0 ersetzt, 2 Pfade angepasst, 0 ohne passende "
            "Regel.\n1 Songs wegen doppelter Pfade ausgelassen.");
  EXPECT_NE(std::find(log_.begin(), log_.end(),
                      "KONFLIKT: „D:\\A\\X.mp3“ → „E:\\M\\X.mp3“ ausgelassen, der Pfad gehört schon zu „C:\\A\\x.mp3“"),
            log_.end());
  EXPECT_EQ(test::read_file(dir_ / "target.xml.bak"), test::database_xml({R"(E:\M\Y.mp3)"}));
}

// Each refused request must fail with a message containing the given piece. The files are compared
// before and after to show that no backup, temporary file or target was left behind. The cases are
// broken XML as a source or target, a missing source, a target folder that does not exist, a
// declared non-UTF-8 encoding, a relative old path, and a read-only source or target.
TEST_F(DatabaseMove, RefusedInputWritesNothing) {
  const fs::path good = dir_ / "good.xml";
  test::write_file(good, test::database_xml({"/a/b.mp3"}));
  const fs::path broken = dir_ / "broken.xml";
  test::write_file(broken, "<VirtualDJ_Database>\n <Song FilePath=\"/a\">\n</VirtualDJ_Database>");
  const fs::path latin1 = dir_ / "latin1.xml";
  test::write_file(latin1, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><VirtualDJ_Database/>");
  struct Case {
    TrackMoveRequest request;
    const char* message;
  };
  const Case cases[] = {
      {request(broken), "broken.xml: kein gültiges XML (Zeile 3, Spalte 1)"},
      {request(good, {}, broken), "broken.xml: kein gültiges XML"},
      {request(dir_ / "missing.xml"), "missing.xml"},
      {request(good, {}, dir_ / "no-folder" / "database.xml"), "no-folder"},
      {request(good, {}, latin1), "latin1.xml: ist nicht UTF-8-kodiert"},
      {request(good, {{"relative", "/x"}}), "Alter Pfad „relative“ ist kein absoluter Pfad"},
  };
  // The bits decide, also for root, whom the system would let write anyway.
  const fs::path locked = dir_ / "locked.xml";
  test::write_file(locked, test::database_xml({"/a/b.mp3"}));
  fs::permissions(locked, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  // Rewriting the read-only file in place is refused with a message that begins with the read-only
  // notice. Using the file as a target is refused with a message naming it.
  const Case locked_cases[] = {
      {request(locked, {{"/a", "/c"}}), "Ziel database.xml ist schreibgeschützt, nichts geändert: "},
      {request(good, {}, locked), "locked.xml"},
  };
  // The snapshot is taken after every input file exists, so only files written by the moves would
  // show up as a difference.
  const auto before = files();
  for (const Case& c : locked_cases) {
    const TrackMoveOutcome outcome = move(c.request);
    EXPECT_FALSE(outcome.result.ok);
    EXPECT_NE(outcome.result.message.find(c.message), std::string::npos) << outcome.result.message;
  }
  for (const Case& c : cases) {
    const TrackMoveOutcome outcome = move(c.request);
    EXPECT_FALSE(outcome.result.ok);
    EXPECT_NE(outcome.result.message.find(c.message), std::string::npos) << outcome.result.message;
  }
  EXPECT_EQ(files(), before);
}

// The rule also matches "c:\music" in lower case, and the separators after the prefix become
// slashes. set.m3u8 keeps its CR LF ends, its comment lines, the unmatched C:\Other path, the
// netsearch entry and the empty line. notes.txt is not treated as a playlist. locked.m3u is
// counted as read_only and left unchanged.
TEST_F(DatabaseMove, PlaylistsTakeTheSameRules) {
  const fs::path database = dir_ / "database.xml";
  test::write_file(database, test::database_xml({R"(C:\Music\a.mp3)"}));
  const fs::path playlists = dir_ / "Playlists";
  const std::string m3u8 =
      "#EXTM3U\r\n#EXTVDJ:<filesize>1</filesize>\r\nC:\\Music\\Tom & Jerry.mp3\r\nC:\\Other\\b.mp3\r\n"
      "netsearch://dz1\r\n\r\nc:\\music\\Sub\\\xC3\xA9.mp3";
  test::write_file(playlists / "set.m3u8", m3u8);
  test::write_file(playlists / "old" / "latin1.m3u", "C:\\Music\\Caf\xE9.mp3\nC:\\Music\\x.mp3\n");
  test::write_file(playlists / "untouched.m3u", "#only comments\n");
  test::write_file(playlists / "notes.txt", "C:\\Music\\a.mp3");
  test::write_file(playlists / "locked.m3u", "C:\\Music\\a.mp3\n");
  fs::permissions(playlists / "locked.m3u", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  TrackMoveRequest with_playlists = request(database, {{R"(C:\Music)", "/Users/dj/Musik \xE2\x82\xAC"}});
  with_playlists.playlists = {playlists};
  const TrackMoveOutcome outcome = move(with_playlists);
  ASSERT_TRUE(outcome.result.ok);
  EXPECT_EQ(test::read_file(playlists / "set.m3u8"),
            "#EXTM3U\r\n#EXTVDJ:<filesize>1</filesize>\r\n/Users/dj/Musik \xE2\x82\xAC/Tom & Jerry.mp3\r\n"
            "C:\\Other\\b.mp3\r\nnetsearch://dz1\r\n\r\n/Users/dj/Musik \xE2\x82\xAC/Sub/\xC3\xA9.mp3");
  // Windows-1252 stays Windows-1252: the euro sign is byte 0x80 there.
  EXPECT_EQ(test::read_file(playlists / "old" / "latin1.m3u"),
            "/Users/dj/Musik \x80/Caf\xE9.mp3\n/Users/dj/Musik \x80/x.mp3\n");
  // Only the changed playlists keep their old version, in one folder for the run.
  const std::vector<fs::path>& old_versions = outcome.report.playlists.old_versions;
  // Two playlists changed, so two old versions exist. Two parent_path steps from the copy lead
  // back to Playlists, which means each copy lies in a per-run folder inside it.
  ASSERT_EQ(old_versions.size(), 2U);
  EXPECT_EQ(old_versions[1].parent_path().parent_path(), playlists);
  EXPECT_EQ(old_versions[1].filename(), "set.m3u8");
  EXPECT_EQ(test::read_file(old_versions[1]), m3u8);
  EXPECT_EQ(test::read_file(playlists / "notes.txt"), "C:\\Music\\a.mp3");
  EXPECT_EQ(test::read_file(playlists / "locked.m3u"), "C:\\Music\\a.mp3\n");
  EXPECT_EQ(outcome.report.playlists.read_only, 1);
  // Four playlist files were seen: set.m3u8, latin1.m3u, untouched.m3u and locked.m3u. Two of them
  // changed, with two paths changed in each, which gives paths_changed 4.
  EXPECT_EQ(outcome.report.playlists.files, 4);
  EXPECT_EQ(outcome.report.playlists.files_changed, 2);
  EXPECT_EQ(outcome.report.playlists.paths_changed, 4);
}

// The input byte is not valid UTF-8, and the new folder name holds letters the file's single-byte
// encoding cannot store. So the line stays byte for byte and is counted in not_encodable rather
// than in changed.
TEST(PlaylistRemap, ALineTheEncodingCannotHoldKeepsItsPath) {
  const PathRemapper remapper(std::vector<RemapRule>{{R"(C:\Music)", "/Музыка"}});
  const PlaylistRemap remapped = remap_playlist("C:\\Music\\Caf\xE9.mp3\n", false, remapper);
  EXPECT_EQ(remapped.bytes, "C:\\Music\\Caf\xE9.mp3\n");
  EXPECT_EQ(remapped.not_encodable, 1);
  EXPECT_EQ(remapped.changed, 0);
}

}  // namespace
}  // namespace deckhort
