/*
 * Tests reading database.xml into a TrackDatabase and grouping its song paths with list_prefixes.
 * Reading records each song's decoded path and byte range, the file's line end, song indentation
 * and escaping habits, and whether it can be written back. Bad input is refused with an error
 * naming the file and, for XML faults, the line and column. list_prefixes groups local paths under
 * the folders where they part and counts the rest apart.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database_test_util.h"
#include "deckhort/track_database/prefixes.h"

namespace deckhort {
namespace {

TEST(TrackDatabaseRead, RealFilesGiveTheirSongsAndLayout) {
  const TrackDatabase win = test::parsed(test::real_database(test::WIN_DATABASE));
  ASSERT_EQ(win.songs.size(), 221u);
  EXPECT_EQ(win.songs[0].path, R"(C:\Users\DJ\Documents\VirtualDJ\Sampler\Audio\Laugh.vdjsample)");
  // The real Windows file uses LF and one space before each Song.
  EXPECT_EQ(win.line_end, "\n");
  EXPECT_EQ(win.song_indent, " ");
  // It writes the apostrophe as a reference, and nothing marks it as unwritable.
  EXPECT_TRUE(win.escaping.apostrophe);
  EXPECT_TRUE(win.not_writable.empty());
  bool decoded_apostrophe = false;
  for (const TrackSong& song : win.songs) {
    // The path holds a plain apostrophe, so the reference in the file was decoded.
    decoded_apostrophe |= song.path == R"(C:\Users\DJ\Music\[iSongs.info] 08 - Meera's Theme.mp3)";
    // start and end span exactly from "<Song " to "</Song>", with no whitespace around them.
    EXPECT_EQ(win.text.compare(song.start, 6, "<Song "), 0);
    EXPECT_EQ(win.text.compare(song.end - 7, 7, "</Song>"), 0);
  }
  EXPECT_TRUE(decoded_apostrophe);

  const TrackDatabase mac = test::parsed(test::real_database(test::MAC_DATABASE));
  ASSERT_EQ(mac.songs.size(), 5u);
  EXPECT_EQ(mac.line_end, "\r\n");
  EXPECT_EQ(mac.songs[4].path, "/Users/DJ/Documents/VirtualDJ/Sampler/Audio/Explosion.vdjsample");
  // insert_at points at a CRLF that is followed by a tag.
  EXPECT_EQ(mac.text.compare(mac.insert_at, 3, "\r\n<"), 0);
}

TEST(TrackDatabaseRead, RefusalsNameTheFileAndPosition) {
  // Returns the refusal's message, or a marker when the bytes are accepted.
  const auto refusal = [](std::string bytes) {
    try {
      test::parsed(std::move(bytes), "C:/VDJ/database.xml");
    } catch (const TrackDatabaseRefused& e) {
      return std::string(e.what());
    }
    return std::string("(no error)");
  };
  std::string truncated = test::real_database(test::WIN_DATABASE);
  // Cutting the real file in half leaves elements open, which is reported as invalid XML with a
  // line.
  truncated.resize(truncated.size() / 2);
  EXPECT_NE(refusal(truncated).find("C:/VDJ/database.xml: kein gültiges XML (Zeile "), std::string::npos);
  EXPECT_NE(refusal("<settings/>").find("keine VirtualDJ-Datenbank (Wurzelelement „settings“"), std::string::npos);
  EXPECT_EQ(refusal(test::database_xml({"C:\\a&b.mp3"})),
            "C:/VDJ/database.xml: kein gültiges XML (Zeile 3, Spalte 22): „&“ ohne abschließendes „;“");

  test::TempDir dir;
  try {
    // A file that does not exist is refused with the same exception type.
    read_track_database(dir / "database.xml");
    FAIL() << "a missing file is read";
  } catch (const TrackDatabaseRefused& e) {
    EXPECT_NE(std::string(e.what()).find("database.xml"), std::string::npos);
  }
}

TEST(TrackDatabaseRead, AFileInAnotherEncodingIsReadButNotWritable) {
  // The declared ISO-8859-1 byte is converted, so the path comes back as UTF-8.
  const TrackDatabase latin1 = test::parsed(
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<VirtualDJ_Database>\n <Song FilePath=\"C:\\M\xFCsik\\a.mp3\"/>"
      "\n</VirtualDJ_Database>\n");
  EXPECT_EQ(latin1.songs[0].path, "C:\\M\xC3\xBCsik\\a.mp3");
  // The file is read but marked unwritable, with a reason that names UTF-8.
  EXPECT_NE(latin1.not_writable.find("nicht UTF-8"), std::string::npos);
}

// One row per group: prefix, song count and separator, joined by spaces.
std::vector<std::string> listing_rows(const PrefixListing& listing) {
  std::vector<std::string> rows;
  for (const PrefixGroup& group : listing.groups) {
    rows.push_back(group.prefix + " " + std::to_string(group.songs) + " " + group.separator);
  }
  return rows;
}

TEST(TrackDatabasePrefixes, RealFileGroupsWhereItsFoldersPart) {
  const PrefixListing listing = list_prefixes(test::parsed(test::real_database(test::WIN_DATABASE)));
  // 191 + 25 + 5 = 221, so every song lands in a group.
  EXPECT_EQ(listing.songs, 221);
  EXPECT_EQ(listing.without_local_path, 0);
  const std::vector<std::string> expected = {R"(C:\Users\DJ\Music\ 191 \)", R"(C:\Users\DJ\Desktop\movies\ 25 \)",
                                             R"(C:\Users\DJ\Documents\VirtualDJ\Sampler\Audio\ 5 \)"};
  EXPECT_EQ(listing_rows(listing), expected);
  EXPECT_EQ(listing.groups[0].style, PathStyle::windows);

  const PrefixListing mac = list_prefixes(test::parsed(test::real_database(test::MAC_DATABASE)));
  ASSERT_EQ(mac.groups.size(), 1u);
  EXPECT_EQ(listing_rows(mac)[0], "/Users/DJ/Documents/VirtualDJ/Sampler/Audio/ 5 /");
  EXPECT_EQ(mac.groups[0].style, PathStyle::posix);
}

TEST(TrackDatabasePrefixes, HandMadeCases) {
  struct Case {
    const char* name;
    std::vector<std::string> paths;
    std::vector<std::string> rows;
  };
  // C: paths meet without case and keep the first path's casing; E:\Gigs\2019 and E:\Gigs narrow
  // to E:\Gigs\.
  const Case cases[] = {
      {"drives part at their roots, each narrowed",
       {R"(C:\Users\DJ\Music\a\1.mp3)", R"(E:\Gigs\2019\2.mp3)", R"(c:\users\dj\music\b\3.mp3)", R"(E:\Gigs\4.mp3)"},
       {R"(C:\Users\DJ\Music\ 2 \)", R"(E:\Gigs\ 2 \)"}},
      {"songs beside the sub-folders where paths part",
       {"/Users/dj/Music/a.mp3", "/Users/dj/Music/House/b.mp3", "/Users/dj/Music/Techno/c.mp3",
        "/Users/dj/Music/Techno/d.mp3"},
       {"/Users/dj/Music/Techno/ 2 /", "/Users/dj/Music/ 1 /", "/Users/dj/Music/House/ 1 /"}},
      {"posix and Windows paths side by side, streams counted apart",
       {"/Volumes/USB/x.mp3", R"(D:\Music\y.mp3)", "netsearch://dz12345", "td98765"},
       {"/Volumes/USB/ 1 /", R"(D:\Music\ 1 \)"}},
      {"a Windows path written with slashes", {"D:/Music/x.mp3", "D:/Music/y.mp3"}, {"D:/Music/ 2 /"}},
      {"network shares", {R"(\\nas\music\a.mp3)", R"(\\NAS\Music\b.mp3)"}, {R"(\\nas\music\ 2 \)"}},
  };
  for (const Case& c : cases) {
    const PrefixListing listing = list_prefixes(test::parsed(test::database_xml(c.paths)));
    EXPECT_EQ(listing_rows(listing), c.rows) << c.name;
  }
  const PrefixListing streams =
      list_prefixes(test::parsed(test::database_xml({"/a/x.mp3", "netsearch://dz1", "relative.mp3"})));
  EXPECT_EQ(streams.without_local_path, 2);
}

}  // namespace
}  // namespace deckhort
