/*
 * Tests PathRemapper's rule matching, the checks made on a rule, and write_remapped_database,
 * which rewrites a database from a plan made by plan_track_move with no target. Matching goes by
 * whole path segments, and the longest old prefix wins. Rewriting changes only FilePath values,
 * escapes them the way the file does, and leaves out any song whose new path collides with an
 * earlier one. A round trip through a rule and its reverse gives back the same bytes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database_test_util.h"
#include "deckhort/base/error.h"
#include "deckhort/track_database/database_writer.h"
#include "deckhort/track_database/move_plan.h"

namespace deckhort {
namespace {

// Rules match by whole segments, Windows prefixes without case and posix ones with case, and the
// rest of the path takes the new prefix's separator style.
TEST(RemapRules, LongestSegmentWisePrefixWins) {
  const PathRemapper remapper(std::vector<RemapRule>{
      {R"(D:\Music)", "/Users/dj/Music"},
      {R"(D:\Music\House\)", R"(E:\House)"},
      {R"(d:\MUSIC)", "/never/second/of/equals"},
      {"/Volumes/USB/", R"(F:\USB\)"},
      {"/Users/old", "/Users/new"},
      {"C:", "/c-drive"},
  });
  struct Case {
    const char* path;
    const char* expected;  // empty: no rule matches
  };
  const Case cases[] = {
      {R"(D:\Music\a.mp3)", "/Users/dj/Music/a.mp3"},
      {R"(D:\Musicals\a.mp3)", ""},
      {R"(d:\music\Sub\b.mp3)", "/Users/dj/Music/Sub/b.mp3"},
      {R"(D:/Music/Sub\c.mp3)", "/Users/dj/Music/Sub/c.mp3"},
      {R"(D:\Music\House\Deep\d.mp3)", R"(E:\House\Deep\d.mp3)"},
      {R"(D:\Music\Housework\e.mp3)", "/Users/dj/Music/Housework/e.mp3"},
      {"/Volumes/USB/Sets/2024/f.mp3", R"(F:\USB\Sets\2024\f.mp3)"},
      {"/volumes/usb/g.mp3", ""},
      {"/Users/old/x\\y.mp3", "/Users/new/x\\y.mp3"},
      {R"(C:\Users\a.mp3)", "/c-drive/Users/a.mp3"},
      {"netsearch://dz123", ""},
      {R"(E:\Music\a.mp3)", ""},
  };
  for (const Case& c : cases) {
    const auto mapped = remapper.remap(c.path);
    // An empty expectation stands for no match.
    EXPECT_EQ(mapped ? mapped->path : "", c.expected) << c.path;
  }
  // Rules 0 and 2 are equal without case; the earlier one, rule 0, is used.
  EXPECT_EQ(remapper.remap(R"(D:\MUSIC\x.mp3)")->rule, 0u);
}

TEST(RemapRules, ProblemsNameTheRule) {
  // An empty string means the rule has no problem; otherwise the message quotes the prefix at
  // fault.
  EXPECT_EQ(remap_rule_problem({R"(C:\Music)", "/Users/dj"}), "");
  EXPECT_EQ(remap_rule_problem({"Music", "/Users/dj"}), "Alter Pfad „Music“ ist kein absoluter Pfad");
  EXPECT_EQ(remap_rule_problem({"/a", ""}), "Neuer Pfad „“ ist kein absoluter Pfad");
  const TrackDatabase database = test::parsed(test::database_xml({"/a/b.mp3"}));
  // A new prefix that is not absolute makes planning throw instead of giving a plan.
  EXPECT_THROW(plan_track_move(database, nullptr, test::with_rules({{"/a", "b"}})), Error);
}

// Plans a move with no target, so the plan only remaps this database's own paths, then writes the
// rewritten file.
std::string remapped(const TrackDatabase& database, std::vector<RemapRule> rules) {
  return write_remapped_database(database, plan_track_move(database, nullptr, test::with_rules(std::move(rules))));
}

TEST(RemapRewrite, ChangesOnlyTheFilePathValuesOfTheRealFile) {
  const std::string original = test::real_database(test::WIN_DATABASE);
  const TrackDatabase database = test::parsed(original);
  const TrackMovePlan plan =
      plan_track_move(database, nullptr, test::with_rules({{R"(C:\Users\DJ\Music)", "/Users/dj/Music"}}));
  // 191 of the 221 songs sit under the Music folder; the other 30 keep their paths.
  EXPECT_EQ(plan.counts.rules[0].matched, 191);
  EXPECT_EQ(plan.counts.changed, 191);
  EXPECT_EQ(plan.counts.unmatched, 30);
  const std::string written = write_remapped_database(database, plan);
  const TrackDatabase reread = test::parsed(written);
  ASSERT_EQ(reread.songs.size(), database.songs.size());
  // Every byte outside the FilePath values is the original's.
  std::size_t pos_a = 0;
  std::size_t pos_b = 0;
  for (std::size_t i = 0; i < database.songs.size(); ++i) {
    const TrackSong& a = database.songs[i];
    const TrackSong& b = reread.songs[i];
    EXPECT_EQ(original.substr(pos_a, a.path_offset - pos_a), written.substr(pos_b, b.path_offset - pos_b));
    pos_a = a.path_offset + a.path_size;
    pos_b = b.path_offset + b.path_size;
    // A song with no mapping must come back with its old path.
    const auto& mapped = plan.songs[i].mapped;
    EXPECT_EQ(b.path, mapped ? mapped->path : a.path);
  }
  // The bytes after the last FilePath value must match too.
  EXPECT_EQ(original.substr(pos_a), written.substr(pos_b));
  // The decoded apostrophe is written back as &apos;, the way the file escapes it.
  EXPECT_NE(written.find(R"(FilePath="/Users/dj/Music/[iSongs.info] 08 - Meera&apos;s Theme.mp3")"), std::string::npos);
}

// Each case maps there and back with the reversed rule, and the result must equal the original, so
// escaping and separators must survive both ways.
TEST(RemapRewrite, RoundTripsGiveBackTheOriginalBytes) {
  struct Case {
    const char* fixture;
    RemapRule there;
  };
  const Case cases[] = {
      {test::WIN_DATABASE, {R"(C:\Users\DJ\)", "/Users/DJ/"}},
      {test::WIN_DATABASE, {R"(C:\Users\DJ)", R"(E:\Backup\DJ)"}},
      {test::MAC_DATABASE, {"/Users/DJ", R"(C:\Users\DJ)"}},
  };
  for (const Case& c : cases) {
    const std::string original = test::real_database(c.fixture);
    const TrackDatabase moved = test::parsed(remapped(test::parsed(original), {c.there}));
    EXPECT_EQ(moved.songs.size(), test::parsed(original).songs.size());
    // The reverse rule swaps new_prefix and old_prefix.
    const std::string back = remapped(moved, {{c.there.new_prefix, c.there.old_prefix}});
    EXPECT_EQ(back, original) << c.fixture << " via " << c.there.new_prefix;
  }
}

TEST(RemapRewrite, EscapesNewValuesTheWayTheFileDoes) {
  struct Case {
    const char* name;
    std::string raw_path;
    RemapRule rule;
    const char* expected_value;
  };
  // Case 1: & ' < " > in a new prefix are written as entities. Case 2: references already in the
  // unchanged rest are kept as written. Case 3: the numeric reference in the rest is decoded and,
  // being a separator, written as '/' like the new prefix.
  const Case cases[] = {
      {"new prefix with entities",
       R"(C:\Old\a.mp3)",
       {R"(C:\Old)", R"(D:\Rock & Roll's <"best">)"},
       R"(D:\Rock &amp; Roll&apos;s &lt;&quot;best&quot;&gt;\a.mp3)"},
      {"rest keeps its references",
       R"(C:\Old\Tom &amp; Jerry&apos;s.mp3)",
       {R"(C:\Old)", "/new"},
       "/new/Tom &amp; Jerry&apos;s.mp3"},
      {"a reference that may hide a separator", R"(C:\Old\x&#92;y.mp3)", {R"(C:\Old)", "/new"}, "/new/x/y.mp3"},
  };
  for (const Case& c : cases) {
    const std::string written = remapped(test::parsed(test::database_xml({c.raw_path})), {c.rule});
    EXPECT_NE(written.find(std::string("FilePath=\"") + c.expected_value + "\""), std::string::npos) << c.name << "\n"
                                                                                                     << written;
  }
  // A file that writes "'" and ">" as themselves gets them that way.
  const TrackDatabase plain = test::parsed(test::database_xml({"/Old/a.mp3", "/x/it's>.mp3"}));
  // This file writes the apostrophe and > raw, so the reader records that it does not escape them.
  EXPECT_FALSE(plain.escaping.apostrophe);
  EXPECT_FALSE(plain.escaping.greater_than);
  // The new prefix's ' and > are then written raw as well.
  EXPECT_NE(remapped(plain, {{"/Old", "/Rock 'n' >"}}).find("FilePath=\"/Rock 'n' >/a.mp3\""), std::string::npos);
}

TEST(RemapRewrite, KeepsCrlfByteOrderMarkAndUnknownParts) {
  // The byte order mark, CRLF, a comment, a single-quoted value, an unknown element and extra
  // attributes are all expected back byte for byte.
  const std::string original =
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!-- kept -->\r\n<VirtualDJ_Database "
      "Version=\"8.5\">\r\n\t<Song FilePath='/Old/a.mp3' X=\"1\"><Poi Pos=\"1\"/></Song>\r\n\t<Unknown "
      "A=\"&#233;\">t</Unknown>\r\n\t<Song Extra=\"2\" FilePath=\"/Old/b.mp3\"/>\r\n</VirtualDJ_Database>\r\n";
  const std::string written = remapped(test::parsed(original), {{"/Old", "/New"}});
  // Only the four bytes /Old in each FilePath change.
  std::string expected = original;
  expected.replace(expected.find("/Old/a"), 4, "/New");
  expected.replace(expected.find("/Old/b"), 4, "/New");
  EXPECT_EQ(written, expected);
}

TEST(RemapConflicts, TheFirstSongStaysTheRestAreLeftOut) {
  // A.mp3 and a.mp3 both move to F:\Music and meet there without case; the E: doubles and the
  // /already doubles match no rule.
  const TrackDatabase database = test::parsed(test::database_xml({
      R"(C:\Music\A.mp3)",
      R"(D:\Music\a.mp3)",
      R"(E:\Music\B.mp3)",
      R"(E:\Music\B.mp3)",
      "/already/Same.mp3",
      "/already/Same.mp3",
  }));
  const TrackMovePlan plan =
      plan_track_move(database, nullptr,
                      test::with_rules({{R"(C:\Music)", R"(F:\Music)"}, {R"(D:\Music)", R"(F:\Music)"}, {"/x", "/y"}}));
  // Only what the move makes collide counts: the two unmatched doubles were there before.
  EXPECT_EQ(plan.counts.conflicts, 1);
  ASSERT_EQ(plan.conflicts.size(), 1u);
  // The later song is the one left out, and kept_path names the one that stays.
  EXPECT_EQ(plan.conflicts[0].path, R"(D:\Music\a.mp3)");
  EXPECT_EQ(plan.conflicts[0].new_path, R"(F:\Music\a.mp3)");
  EXPECT_EQ(plan.conflicts[0].kept_path, R"(C:\Music\A.mp3)");
  const TrackDatabase written = test::parsed(write_remapped_database(database, plan));
  const std::vector<std::string> expected = {R"(F:\Music\A.mp3)", R"(E:\Music\B.mp3)", R"(E:\Music\B.mp3)",
                                             "/already/Same.mp3", "/already/Same.mp3"};
  EXPECT_EQ(test::song_paths(written), expected);
  // T2 is the title of the dropped second song, so its whole entry is gone, and removing it leaves
  // no blank line.
  EXPECT_EQ(written.text.find("T2"), std::string::npos);
  EXPECT_EQ(written.text.find("\n\n"), std::string::npos);

  // Case differs on macOS but not on Windows: moving there makes them one file.
  const TrackDatabase mac = test::parsed(test::database_xml({"/Music/Tune.mp3", "/Music/tune.mp3"}));
  // Under a Windows prefix the two become one path; under a posix prefix they stay two.
  EXPECT_EQ(plan_track_move(mac, nullptr, test::with_rules({{"/Music", R"(C:\Music)"}})).counts.conflicts, 1);
  EXPECT_EQ(plan_track_move(mac, nullptr, test::with_rules({{"/Music", "/Volumes/Music"}})).counts.conflicts, 0);
}

}  // namespace
}  // namespace deckhort
