// The rewrite of database.xml and its playlists on real file systems: links planted beside the
// files, a .bak that keeps the file's mode, folders and playlists that cannot be listed, read
// or written, a full drive, and inputs that are not regular files.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "database_test_util.h"
#include "deckhort/base/text.h"
#include "deckhort/track_database/database_move.h"
#include "support/file_system_faults.h"

#ifdef __linux__
#include <unistd.h>
#endif

namespace deckhort {
namespace {

namespace fs = std::filesystem;

// Builds an in-place request with no target, no playlists and no log hook.
TrackMoveRequest remap(const fs::path& database, std::vector<RemapRule> rules) {
  TrackMoveRequest request;
  request.source = database;
  request.options.rules = std::move(rules);
  return request;
}

// True only when some failure in the report carries exactly this code and this path.
bool has_code(const PlaylistsReport& report, const std::string& code, const fs::path& path) {
  return std::any_of(report.failures.begin(), report.failures.end(),
                     [&](const PlaylistFailure& failure) { return failure.code == code && failure.path == path; });
}

#ifdef __linux__
// Links are planted at the names derived from this process id, and at database.xml.bak, all
// pointing at outside. The rewrite must leave outside untouched and keep the database a regular
// file with mode 0640. The link at database.xml.bak keeps its name, so the old bytes go to another
// free name and take the database's mode.
TEST(DatabaseRewrite, LinksPlantedBesideTheDatabaseAndAtItsBakChangeNothingOutside) {
  const test::TempDir dir;
  const fs::path outside = dir / "outside.txt";
  test::write_file(outside, "not yours");
  const fs::path folder = dir / "VirtualDJ";
  const fs::path database = folder / "database.xml";
  const std::string original = test::database_xml({"/old/a.mp3"});
  test::write_file(database, original);
  fs::permissions(database, fs::perms(0640));
  test::plant_links_at_predictable_names(folder, ::getpid(), outside);
  fs::create_symlink(outside, folder / "database.xml.bak");

  const TrackMoveOutcome outcome = move_track_database(remap(database, {{"/old", "/new"}}));

  ASSERT_TRUE(outcome.result.ok) << outcome.result.message;
  EXPECT_EQ(test::read_file(outside), "not yours");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(database)));
  EXPECT_EQ(test::read_file(database), test::database_xml({"/new/a.mp3"}));
  EXPECT_EQ(fs::status(database).permissions(), fs::perms(0640));
  // The planted link keeps its name; the old bytes go to the next free one, with the file's mode.
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(folder / "database.xml.bak")));
  ASSERT_TRUE(outcome.report.database_bak);
  const fs::path bak = *outcome.report.database_bak;
  EXPECT_NE(bak, folder / "database.xml.bak");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(bak)));
  EXPECT_EQ(test::read_file(bak), original);
  EXPECT_EQ(fs::status(bak).permissions(), fs::perms(0640));
}
#endif

// The database is given only owner read and write. Masking with perms::all compares permission
// bits alone, so the backup must carry exactly that mode.
TEST(DatabaseRewrite, TheBakKeepsTheDatabasesMode) {
  const test::TempDir dir;
  const fs::path database = dir / "database.xml";
  test::write_file(database, test::database_xml({"/old/a.mp3"}));
  fs::permissions(database, fs::perms::owner_read | fs::perms::owner_write);
  const TrackMoveOutcome outcome = move_track_database(remap(database, {{"/old", "/new"}}));
  ASSERT_TRUE(outcome.result.ok) << outcome.result.message;
  ASSERT_TRUE(outcome.report.database_bak);
  // The database has been rewritten by now, so this also checks that the rewrite kept the mode.
  EXPECT_EQ(fs::status(*outcome.report.database_bak).permissions() & fs::perms::all,
            fs::status(database).permissions() & fs::perms::all);
}

#ifdef __linux__
// A folder and a pipe given as sources, and the pipe given as a target, must each fail with the
// exact message. opened_for_reading confirms the pipe was judged without being opened, since a
// blocking open of a FIFO for reading waits for a writer.
TEST(DatabaseRewrite, ADatabaseThatIsNotARegularFileIsRefusedUnread) {
  const test::TempDir dir;
  fs::create_directory(dir / "folder.xml");
  const test::WatchedPipe pipe(dir / "pipe.xml");
  ASSERT_TRUE(pipe.made());
  test::write_file(dir / "good.xml", test::database_xml({"/old/a.mp3"}));
  const struct {
    TrackMoveRequest request;
    std::string message;
  } cases[] = {
      {remap(dir / "folder.xml", {}), path_text(dir / "folder.xml") + ": ist ein Ordner, keine Datei"},
      {remap(dir / "pipe.xml", {}), path_text(dir / "pipe.xml") + ": ist eine Pipe, keine gewöhnliche Datei"},
      {[&] {
         // An immediately invoked lambda lets the array hold a request with a target set, because
         // remap sets only the source.
         TrackMoveRequest into = remap(dir / "good.xml", {});
         into.target = dir / "pipe.xml";
         return into;
       }(),
       path_text(dir / "pipe.xml") + ": ist eine Pipe, keine gewöhnliche Datei"},
  };
  for (const auto& c : cases) {
    const TrackMoveOutcome outcome = move_track_database(c.request);
    EXPECT_FALSE(outcome.result.ok);
    EXPECT_EQ(outcome.result.message, c.message);
  }
  EXPECT_FALSE(pipe.opened_for_reading());
}

TEST(DatabaseRewrite, AFullDiskLeavesTheDatabaseAsItWasWithAGermanReason) {
  const test::TempDir dir;
  const test::FullDisk disk(dir / "disk");
  if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here: " << disk.error();
  const fs::path database = dir / "disk" / "database.xml";
  // Two hundred paths of roughly 35 bytes, each made distinct by its index, make the rewritten
  // file too large for the filled disk.
  std::vector<std::string> paths(200, "/old/a-song-with-a-long-name.mp3");
  for (std::size_t i = 0; i < paths.size(); ++i) paths[i] += std::to_string(i);
  const std::string original = test::database_xml(paths);
  test::write_file(database, original);
  // Filling only after the original is written means only the new write lacks space.
  disk.fill();

  const TrackMoveOutcome outcome = move_track_database(remap(database, {{"/old", "/new"}}));

  EXPECT_FALSE(outcome.result.ok);
  // The message must start with the not-written notice and end with the system's no-space reason,
  // and the database must keep its old bytes.
  EXPECT_TRUE(outcome.result.message.starts_with("database.xml nicht geschrieben, unverändert: "))
      << outcome.result.message;
  EXPECT_TRUE(outcome.result.message.ends_with(": kein Platz mehr auf dem Laufwerk")) << outcome.result.message;
  EXPECT_EQ(test::read_file(database), original);
}

// A playlist folder that cannot be listed, and playlists that cannot be read or written: each is
// named, and the others are still moved.
TEST(DatabaseRewrite, PlaylistsThatCannotBeHandledAreNamedAndTheOthersStillMoved) {
  const test::TempDir dir;
  const fs::path database = dir / "database.xml";
  test::write_file(database, test::database_xml({"/old/a.mp3"}));
  const fs::path playlists = dir / "Playlists";
  test::write_file(playlists / "a.m3u", "/old/a.mp3\n");
  test::write_file(playlists / "closed" / "hidden.m3u", "/old/b.mp3\n");
  test::write_file(playlists / "unreadable.m3u", "/old/c.mp3\n");
  test::write_file(playlists / "stuck" / "inside.m3u", "/old/d.mp3\n");
  test::write_file(playlists / "z.m3u8", "/old/e.mp3\n");
  // With no permission bits the folder cannot be listed (LIST_FAIL). A write-only playlist cannot
  // be read (READ_FAIL).
  fs::permissions(playlists / "closed", fs::perms::none);
  fs::permissions(playlists / "unreadable.m3u", fs::perms::owner_write);
  // Readable and writable itself, but its folder takes no new files (its temporary file).
  fs::permissions(playlists / "stuck", fs::perms::owner_read | fs::perms::owner_exec);
  // Root ignores permission bits unless this guard takes effect, so without it the test is
  // skipped.
  const test::PermissionBitsDenyRoot deny;
  if (!deny.active()) GTEST_SKIP() << "permission bits cannot be made to deny root here";

  TrackMoveRequest request = remap(database, {{"/old", "/new"}});
  request.playlists = {playlists};
  std::vector<std::string> log;
  request.log_line = [&](const std::string& line) { log.push_back(line); };
  const TrackMoveOutcome outcome = move_track_database(request);

  // The move still succeeds overall. Exactly three failures are named, and only a.m3u and z.m3u8
  // change, so files_changed is 2. The playlist in the stuck folder keeps its old content.
  ASSERT_TRUE(outcome.result.ok) << outcome.result.message;
  const PlaylistsReport& report = outcome.report.playlists;
  EXPECT_EQ(report.failures.size(), 3U);
  EXPECT_TRUE(has_code(report, "LIST_FAIL", playlists / "closed"));
  EXPECT_TRUE(has_code(report, "READ_FAIL", playlists / "unreadable.m3u"));
  EXPECT_TRUE(has_code(report, "WRITE_FAIL", playlists / "stuck" / "inside.m3u"));
  EXPECT_EQ(test::read_file(playlists / "a.m3u"), "/new/a.mp3\n");
  EXPECT_EQ(test::read_file(playlists / "z.m3u8"), "/new/e.mp3\n");
  EXPECT_EQ(test::read_file(playlists / "stuck" / "inside.m3u"), "/old/d.mp3\n");
  EXPECT_EQ(report.files_changed, 2);
  EXPECT_NE(
      outcome.result.message.find("Playlists nicht bearbeitet: 3 {'LIST_FAIL': 1, 'WRITE_FAIL': 1, 'READ_FAIL': 1}"),
      std::string::npos)
      << outcome.result.message;
  EXPECT_NE(std::find(log.begin(), log.end(),
                      "SKIP[LIST_FAIL] Playlist-Ordner nicht lesbar: " + path_text(playlists / "closed") +
                          " (keine Berechtigung)"),
            log.end());
}
#endif

// A regular file given as the playlist folder is reported as LIST_FAIL rather than passed over
// silently, and the database move still succeeds.
TEST(DatabaseRewrite, APlaylistFolderThatIsAFileIsNamedNotPassedOver) {
  const test::TempDir dir;
  const fs::path database = dir / "database.xml";
  test::write_file(database, test::database_xml({"/old/a.mp3"}));
  test::write_file(dir / "Playlists", "a file");
  TrackMoveRequest request = remap(database, {{"/old", "/new"}});
  request.playlists = {dir / "Playlists"};
  const TrackMoveOutcome outcome = move_track_database(request);
  ASSERT_TRUE(outcome.result.ok) << outcome.result.message;
  EXPECT_TRUE(has_code(outcome.report.playlists, "LIST_FAIL", dir / "Playlists"));
}

}  // namespace
}  // namespace deckhort
