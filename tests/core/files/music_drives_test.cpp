// Finding the music drives through roots the tests make: which roots count, how they are named,
// a drive that does not answer, the roots listed by hand.

#include "deckhort/backups/music_drives.h"

#include <atomic>
#include <memory>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "deckhort/base/error.h"
#include "deckhort/base/text.h"
#include "support/test_support.h"

namespace deckhort::test {
namespace {

namespace fs = std::filesystem;

// Writes a database with the given number of Song entries, each pointing to E:\Music\<i>.mp3.
std::string database_with(int songs) {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VirtualDJ_Database Version=\"8.5\">\n";
  for (int i = 0; i < songs; ++i) {
    text += " <Song FilePath=\"E:\\Music\\" + std::to_string(i) +
            ".mp3\" FileSize=\"1\">\n  <Tags Flag=\"1\" />\n </Song>\n";
  }
  return text + "</VirtualDJ_Database>\n";
}

TEST(MusicDrives, OnlyRootsWithAVirtualDjDatabaseCountAndTheHomeFolderIsNotADrive) {
  TempDir dir;
  write_file(dir / "MUSIK/VirtualDJ/database.xml", database_with(3));
  write_file(dir / "GIGS/VirtualDJ/database.xml", database_with(1));
  write_file(dir / "EMPTY/VirtualDJ/settings.xml", "<settings />");  // VirtualDJ folder, no database
  fs::create_directories(dir / "PLAIN/Music");
  write_file(dir / "HOME/VirtualDJ/database.xml", database_with(7));
  // The list mixes a duplicate MUSIK, a missing root, a VirtualDJ folder without a database, a
  // root without VirtualDJ, and the home root. The second argument marks the home VirtualDJ
  // folder, which must not count as a drive.
  const DriveRootSource source = listed_drive_roots(
      {dir / "MUSIK", dir / "GIGS", dir / "EMPTY", dir / "PLAIN", dir / "MISSING", dir / "HOME", dir / "MUSIK"},
      dir / "HOME/VirtualDJ");
  const MusicDriveScan scan = find_music_drives(source);
  // Only MUSIK and GIGS remain, in listed order. The duplicate MUSIK is counted once and HOME is
  // left out.
  ASSERT_EQ(scan.drives.size(), 2u);
  EXPECT_EQ(scan.drives[0].drive.label, "MUSIK");
  EXPECT_EQ(scan.drives[0].songs, 3);
  EXPECT_EQ(scan.drives[0].vdj_folder(), dir / "MUSIK/VirtualDJ");
  EXPECT_EQ(scan.drives[1].drive.label, "GIGS");
  EXPECT_TRUE(scan.not_answering.empty());
  // The identity is read from the file system, so it is the same on every run.
  EXPECT_EQ(scan.drives[0].drive.id, find_music_drives(source).drives[0].drive.id);
}

TEST(MusicDrives, ADriveThatDoesNotAnswerIsReportedNotWaitedFor) {
  TempDir dir;
  write_file(dir / "MUSIK/VirtualDJ/database.xml", database_with(2));
  write_file(dir / "NAS/VirtualDJ/database.xml", database_with(2));
  // The probe owns what it waits on: it may outlive the scan.
  auto release = std::make_shared<std::atomic<bool>>(false);
  DriveRootSource source = listed_drive_roots({dir / "NAS", dir / "MUSIK"});
  // Replaces the root description so that NAS blocks until released, standing in for a drive that
  // hangs.
  source.describe = [release](const fs::path& root) -> std::optional<platform::DriveRoot> {
    if (root.filename() == "NAS") {
      while (!release->load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return platform::DriveRoot{root, "", path_text(root.filename()), "1234-ABCD"};
  };
  // With a 200 ms limit the scan returns without NAS. The release afterwards lets the
  // still-blocked probe finish.
  const MusicDriveScan scan = find_music_drives(source, std::chrono::milliseconds(200));
  release->store(true);
  ASSERT_EQ(scan.drives.size(), 1u);
  EXPECT_EQ(scan.drives[0].drive.label, "MUSIK");
  ASSERT_EQ(scan.not_answering.size(), 1u);
  EXPECT_NE(scan.not_answering[0].find("Laufwerk antwortet nicht: " + path_text(dir / "NAS")), std::string::npos);
}

TEST(MusicDrives, RootsListedByHandComeFromTheConfigFile) {
  TempDir dir;
  write_file(dir / "config/music_drives.json",
             nlohmann::json{{"roots", nlohmann::json::array({path_text(dir / "Extra")})}}.dump());
  EXPECT_EQ(configured_drive_roots(dir / "config/music_drives.json"), std::vector<fs::path>{dir / "Extra"});
  EXPECT_TRUE(configured_drive_roots(dir / "config/none.json").empty());
  // A roots value that is not an array, a top-level array, an empty root and a leading byte-order
  // mark each make configured_drive_roots throw Error.
  for (const std::string bad : {"{\"roots\": \"x\"}", "[1]", "{\"roots\": [\"\"]}", "\xEF\xBB\xBF{\"roots\": []}"}) {
    write_file(dir / "config/bad.json", bad);
    EXPECT_THROW(configured_drive_roots(dir / "config/bad.json"), Error) << bad;
  }
  // A broken file is a note of the scan, not the end of it.
  DriveRootSource source = system_drive_roots(dir / "config/bad.json", std::nullopt);
  // The candidates now read the broken file inside the scan, so the Error becomes one note instead
  // of ending the scan.
  source.candidates = [&] {
    std::vector<fs::path> roots = configured_drive_roots(dir / "config/bad.json");
    return roots;
  };
  EXPECT_EQ(find_music_drives(source).notes.size(), 1u);
}

TEST(MusicDrives, FolderNamesAndTheSummaryLine) {
  struct Case {
    platform::DriveRoot drive;
    std::string folder;
  };
  // Characters such as / : ? become _. Without a label the drive letter is used without its colon,
  // and an empty ID becomes "ohne-ID". A trailing dot is kept.
  const Case cases[] = {
      {{"E:\\", "E:", "MUSIK", "1A2B-3C4D"}, "MUSIK_1A2B-3C4D"},
      {{"E:\\", "E:", "", "1A2B-3C4D"}, "E_1A2B-3C4D"},
      {{"/media/dj/a", "", "A/B:C?", ""}, "A_B_C__ohne-ID"},
      {{"/mnt/x", "", "GIGS.", "f00d"}, "GIGS._f00d"},
      // Stored in the record as UTF-8: a name with other bytes takes U+FFFD for them.
      {{"/media/dj/x", "", "Mix\xFF", "1"}, "Mix\xEF\xBF\xBD_1"},
  };
  for (const Case& c : cases) EXPECT_EQ(drive_folder_name(c.drive), c.folder) << c.drive.label;

  MusicDriveScan scan;
  EXPECT_EQ(music_drives_summary(scan), "Musik-Laufwerke: keine gefunden");
  scan.drives.push_back(MusicDrive{{"E:\\", "E:", "MUSIK", "1"}, 1204});
  scan.drives.push_back(MusicDrive{{"F:\\", "F:", "GIGS", "2"}, 310});
  // Song counts use a dot as the thousands separator, and the drives are joined by "; ".
  EXPECT_EQ(music_drives_summary(scan), "Musik-Laufwerke: E:\\ MUSIK – 1.204 Songs; F:\\ GIGS – 310 Songs");
  EXPECT_EQ(drive_display_name("MUSIK", "E:"), "MUSIK (E:)");
}

TEST(MusicDrives, SongsAreCountedFromTheDatabase) {
  TempDir dir;
  // The trailing Songs element is not a Song entry, so the count stays 5. A missing file counts 0.
  write_file(dir / "db.xml", database_with(5) + "<Songs>not one</Songs>");
  EXPECT_EQ(count_database_songs(dir / "db.xml"), 5);
  EXPECT_EQ(count_database_songs(dir / "missing.xml"), 0);
}

}  // namespace
}  // namespace deckhort::test
