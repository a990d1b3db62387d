/*
 * Checks that moving a backup database's songs into a target database writes one file in the
 * target's own layout. Each test parses both sides, plans the move with plan_track_move and passes
 * that same plan to write_merged_database, so the counts checked on the plan describe the bytes
 * written. The target's bytes stay as they were up to its last song, and added entries take the
 * target's line end and indentation. A path the target already has is kept, unless backup_wins
 * asks for the backup's entry.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database_test_util.h"
#include "deckhort/track_database/database_writer.h"
#include "deckhort/track_database/move_plan.h"

namespace deckhort {
namespace {

// Plans the move of backup into target with the given rules and writes the result, so tests that
// need no counts get the merged text in one call.
std::string merged(const TrackDatabase& target, const TrackDatabase& backup, std::vector<RemapRule> rules,
                   bool backup_wins = false) {
  return write_merged_database(target, backup,
                               plan_track_move(backup, &target, test::with_rules(std::move(rules), backup_wins)));
}

// The Windows database moved onto the Mac, whose VirtualDJ already knows the five sampler
// sounds: those stay the Mac's, the rest arrive in the Mac file's CRLF and indentation.
TEST(MergeDatabases, RealWindowsBackupIntoRealMacDatabase) {
  const std::string mac_bytes = test::real_database(test::MAC_DATABASE);
  const TrackDatabase mac = test::parsed(mac_bytes);
  const TrackDatabase win = test::parsed(test::real_database(test::WIN_DATABASE));
  // One rule turns the Windows home into the Mac one, e.g. C:\Users\DJ\Music\a.mp3 becomes
  // /Users/DJ/Music/a.mp3; only mapped paths can match the Mac's songs.
  const TrackMovePlan plan = plan_track_move(win, &mac, test::with_rules({{R"(C:\Users\DJ\)", "/Users/DJ/"}}));
  // The 216 added plus the 5 kept sampler sounds make up the backup's 221 songs; nothing differs,
  // so nothing is replaced or in conflict.
  EXPECT_EQ(plan.counts.added, 216);
  EXPECT_EQ(plan.counts.kept, 5);
  EXPECT_EQ(plan.counts.replaced, 0);
  EXPECT_EQ(plan.counts.conflicts, 0);
  const std::string written = write_merged_database(mac, win, plan);
  // The target's own bytes come first, untouched, up to its last song.
  const std::size_t last_song_end = mac.songs.back().end;
  // Compares bytes up to the end offset of the Mac's last song, so any difference must lie in what
  // follows it.
  EXPECT_EQ(written.substr(0, last_song_end), mac_bytes.substr(0, last_song_end));
  // The closing of the root keeps the target's CRLF.
  EXPECT_TRUE(written.ends_with("</Song>\r\n</VirtualDJ_Database>\r\n"));
  // Every line end is CRLF now.
  for (std::size_t pos = written.find('\n'); pos != std::string::npos; pos = written.find('\n', pos + 1)) {
    // The failure message shows up to 80 bytes before the bare LF.
    ASSERT_EQ(written[pos - 1], '\r') << written.substr(pos > 80 ? pos - 80 : 0, 80);
  }
  const TrackDatabase reread = test::parsed(written);
  ASSERT_EQ(reread.songs.size(), 221u);
  // The Mac's 5 songs come first, so index 5 is the first added song; in the backup, index 5 is
  // also the first song after the 5 kept sampler sounds.
  EXPECT_EQ(reread.songs[5].path, "/Users/DJ/Music/[iSongs.info] 05 - Bonalu.mp3");
  // An added song is the backup's entry with nothing but its path and line ends changed.
  const TrackSong& added = reread.songs[5];
  std::string expected = win.text.substr(win.songs[5].start, win.songs[5].end - win.songs[5].start);
  // 18 is the length of the old prefix C:\Users\DJ\Music\, which is swapped for the posix one.
  expected.replace(expected.find(R"(C:\Users\DJ\Music\)"), 18, "/Users/DJ/Music/");
  std::string crlf;
  // The backup uses LF, so each LF becomes CRLF to match the Mac file.
  for (char c : expected) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(reread.text.substr(added.start, added.end - added.start), crlf);
}

TEST(MergeDatabases, BackupWinsReplacesWholeEntriesWhereTheTargetHasThem) {
  const TrackDatabase target = test::parsed(test::database_xml({R"(C:\Music\One.mp3)", R"(C:\Music\Two.mp3)"}));
  const TrackDatabase backup =
      test::parsed(test::database_xml({"/Music/two.mp3", "/Music/Three.mp3"}, "\r\n"));  // titles T1, T2
  const std::string kept = merged(target, backup, {{"/Music", R"(C:\Music)"}});
  // Same inputs as above, this time with backup_wins set.
  const std::string replaced = merged(target, backup, {{"/Music", R"(C:\Music)"}}, true);
  EXPECT_EQ(test::song_paths(test::parsed(kept)),
            (std::vector<std::string>{R"(C:\Music\One.mp3)", R"(C:\Music\Two.mp3)", R"(C:\Music\Three.mp3)"}));
  // With backup_wins the entry carries the backup's casing two.mp3; without it the target's
  // Two.mp3 stays.
  EXPECT_EQ(test::song_paths(test::parsed(replaced)),
            (std::vector<std::string>{R"(C:\Music\One.mp3)", R"(C:\Music\two.mp3)", R"(C:\Music\Three.mp3)"}));
  // The replacing entry has the backup's title T1, the target's LF line ends and the mapped path
  // with backslashes.
  const std::string expected_tail =
      " <Song FilePath=\"C:\\Music\\two.mp3\" FileSize=\"1\">\n  <Tags Author=\"A\" Title=\"T1\" />\n </Song>\n"
      " <Song FilePath=\"C:\\Music\\Three.mp3\" FileSize=\"1\">\n  <Tags Author=\"A\" Title=\"T2\" />\n </Song>\n"
      "</VirtualDJ_Database>\n";
  EXPECT_TRUE(replaced.ends_with(expected_tail)) << replaced;
  // Without backup_wins the target's own Two.mp3 entry, with title T2, is still there.
  EXPECT_NE(kept.find("Two.mp3\" FileSize=\"1\">\n  <Tags Author=\"A\" Title=\"T2\""), std::string::npos);
}

// Each case adds the backup's one song to a target of a different shape; no rules are given, so
// /a/x.mp3 is added as it is.
TEST(MergeDatabases, IndentationAndEmptyTargets) {
  const TrackDatabase backup = test::parsed(test::database_xml({"/a/x.mp3"}));
  struct Case {
    const char* name;
    std::string target;
    std::string expected;
  };
  // A tab-indented target gets the song at one tab and its children at two, with LF.
  const std::string song_in_tabs =
      "\t<Song FilePath=\"/a/x.mp3\" FileSize=\"1\">\n\t\t<Tags Author=\"A\" Title=\"T1\" />\n\t</Song>";
  // A CRLF target with no song yet gets the entry at one space, with two spaces for its children,
  // in CRLF.
  const std::string song =
      " <Song FilePath=\"/a/x.mp3\" FileSize=\"1\">\r\n  <Tags Author=\"A\" Title=\"T1\" />\r\n </Song>";
  // A self-closing root is opened into a start and an end tag around the new song, and the space
  // before its "/>" is not kept.
  const Case cases[] = {
      {"tab-indented target",
       "<VirtualDJ_Database>\n\t<Song FilePath=\"/b.mp3\">\n\t\t<Tags/>\n\t</Song>\n</VirtualDJ_Database>",
       "<VirtualDJ_Database>\n\t<Song FilePath=\"/b.mp3\">\n\t\t<Tags/>\n\t</Song>\n" + song_in_tabs +
           "\n</VirtualDJ_Database>"},
      {"no songs yet", "<?xml version=\"1.0\"?>\r\n<VirtualDJ_Database Version=\"8.5\">\r\n</VirtualDJ_Database>\r\n",
       "<?xml version=\"1.0\"?>\r\n<VirtualDJ_Database Version=\"8.5\">\r\n" + song + "\r\n</VirtualDJ_Database>\r\n"},
      {"empty root element", "<?xml version=\"1.0\"?>\r\n<VirtualDJ_Database Version=\"8.5\" />\r\n",
       "<?xml version=\"1.0\"?>\r\n<VirtualDJ_Database Version=\"8.5\">\r\n" + song + "\r\n</VirtualDJ_Database>\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(merged(test::parsed(c.target), backup, {}), c.expected) << c.name;
  }
}

// Only the breaks between tags take the target's tab indentation and CRLF; the LFs and spaces
// inside the Comment text and inside the Empty element stay as the backup wrote them.
TEST(MergeDatabases, TextInsideAnEntryIsNeverReindented) {
  const TrackDatabase backup = test::parsed(
      "<VirtualDJ_Database>\n <Song FilePath=\"/a.mp3\">\n  <Comment>line one\n  line two\n  </Comment>\n  "
      "<Empty>\n  </Empty>\n </Song>\n</VirtualDJ_Database>\n");
  const TrackDatabase target =
      test::parsed("<VirtualDJ_Database>\r\n\t<Song FilePath=\"/b.mp3\"/>\r\n</VirtualDJ_Database>");
  const std::string written = merged(target, backup, {});
  EXPECT_NE(written.find("\t<Song FilePath=\"/a.mp3\">\r\n\t\t<Comment>line one\n  line two\n  </Comment>\r\n\t\t"
                         "<Empty>\n  </Empty>\r\n\t</Song>\r\n</VirtualDJ_Database>"),
            std::string::npos)
      << written;
}

TEST(MergeDatabases, WindowsTargetsMatchWithoutCaseAndTheBackupAddsNoPathTwice) {
  // With no rules the backup's paths are compared as written; c:\music\song.MP3 meets
  // C:\MUSIC\Song.mp3 because the target holds Windows paths.
  const TrackDatabase target = test::parsed(test::database_xml({R"(C:\MUSIC\Song.mp3)"}));
  const TrackDatabase backup =
      test::parsed(test::database_xml({R"(c:\music\song.MP3)", R"(D:\x\new.mp3)", R"(D:\x\new.mp3)"}));
  const TrackMovePlan plan = plan_track_move(backup, &target, TrackMoveOptions());
  // Kept is 1 for the case-blind match, added is 1 for the first D:\x\new.mp3, and the conflict is
  // its repeat.
  EXPECT_EQ(plan.counts.kept, 1);
  EXPECT_EQ(plan.counts.added, 1);
  EXPECT_EQ(plan.counts.conflicts, 1);
  // A posix target compares with case, so /music/song.mp3 is added beside /Music/Song.mp3.
  const TrackDatabase posix_target = test::parsed(test::database_xml({"/Music/Song.mp3"}));
  EXPECT_EQ(plan_track_move(test::parsed(test::database_xml({"/music/song.mp3"})), &posix_target, TrackMoveOptions())
                .counts.added,
            1);
}

}  // namespace
}  // namespace deckhort
