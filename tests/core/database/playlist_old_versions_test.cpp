// Where a run keeps the old versions of the playlists it rewrites: one folder per run inside the
// playlists' folder, sub-folders kept, nothing beside the playlists, a later run that does not
// take an earlier run's copies for playlists, and links planted at the folder's name that are
// never followed.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "database_test_util.h"
#include "deckhort/base/text.h"
#include "deckhort/base/time.h"
#include "deckhort/track_database/old_versions_folder.h"
#include "deckhort/track_database/playlists.h"

namespace deckhort {
namespace {

namespace fs = std::filesystem;

// Lists only the direct children of folder that is_old_versions_folder accepts, sorted so two
// calls over the same folder give the same order.
std::vector<fs::path> old_versions_folders(const fs::path& folder) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (is_old_versions_folder(entry.path())) found.push_back(entry.path());
  }
  std::sort(found.begin(), found.end());
  return found;
}

// Searches the whole tree, sub-folders included, for any file with the .bak extension.
std::vector<fs::path> files_named_bak(const fs::path& folder) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.path().extension() == ".bak") found.push_back(entry.path());
  }
  return found;
}

TEST(PlaylistOldVersions, EachRunKeepsTheOldVersionsInItsOwnFolderAndNothingBesideThePlaylists) {
  const test::TempDir dir;
  const fs::path playlists = dir / "Playlists";
  const std::vector<RemapRule> rules{{"/old", "/new"}};
  // Each run writes its own old path into both playlists, so the two runs' kept copies can be told
  // apart by their content.
  const auto write_old_versions = [&](const std::string& run) {
    test::write_file(playlists / "gig.m3u", "/old/" + run + ".mp3\n");
    test::write_file(playlists / "Sets" / "2026" / "club.m3u8", "#EXTM3U\n/old/" + run + "-club.mp3\n");
  };

  write_old_versions("first");
  // Not a dry run, so each call rewrites /old to /new and keeps the old text.
  const PlaylistsReport first = remap_playlists({playlists}, rules, false);
  write_old_versions("second");
  const PlaylistsReport second = remap_playlists({playlists}, rules, false);

  // The second run does not take the first run's copies for playlists.
  EXPECT_EQ(first.files, 2);
  // Two files, not four: the first run's copies inside Playlists are not counted as playlists.
  EXPECT_EQ(second.files, 2);
  EXPECT_EQ(second.files_changed, 2);
  EXPECT_TRUE(second.failures.empty());
  EXPECT_EQ(test::read_file(playlists / "gig.m3u"), "/new/second.mp3\n");
  // One folder per run, both directly inside Playlists.
  const std::vector<fs::path> folders = old_versions_folders(playlists);
  ASSERT_EQ(folders.size(), 2U);
  // The folders' sort order is not assumed to follow the runs, so the first run's folder is found
  // by what its gig.m3u holds.
  const bool first_is_first = test::read_file(folders[0] / "gig.m3u") == "/old/first.mp3\n";
  const fs::path& of_first = folders[first_is_first ? 0 : 1];
  const fs::path& of_second = folders[first_is_first ? 1 : 0];
  EXPECT_EQ(test::read_file(of_first / "gig.m3u"), "/old/first.mp3\n");
  // The sub-folder path Sets/2026 is rebuilt inside the run's folder.
  EXPECT_EQ(test::read_file(of_first / "Sets" / "2026" / "club.m3u8"), "#EXTM3U\n/old/first-club.mp3\n");
  EXPECT_EQ(test::read_file(of_second / "gig.m3u"), "/old/second.mp3\n");
  EXPECT_EQ(test::read_file(of_second / "Sets" / "2026" / "club.m3u8"), "#EXTM3U\n/old/second-club.mp3\n");
  // Only the second run's copies are reported, with the nested playlist listed before gig.m3u.
  EXPECT_EQ(second.old_versions,
            (std::vector<fs::path>{of_second / "Sets" / "2026" / "club.m3u8", of_second / "gig.m3u"}));
  EXPECT_TRUE(files_named_bak(playlists).empty());
  // No old-versions folder is made inside a sub-folder; each run's folder sits at the top of the
  // playlists' folder.
  EXPECT_EQ(old_versions_folders(playlists / "Sets"), std::vector<fs::path>{});
}

TEST(PlaylistOldVersions, EveryFolderOfARunGetsItsOwnFolderAndADryRunMakesNone) {
  const test::TempDir dir;
  test::write_file(dir / "Playlists" / "gig.m3u", "/old/a.mp3\n");
  // 18.m3u matches the rule and 17.m3u does not, so only one History file changes.
  test::write_file(dir / "History" / "2026" / "12" / "18.m3u", "/old/b.mp3\n");
  test::write_file(dir / "History" / "2026" / "12" / "17.m3u", "/elsewhere/c.mp3\n");
  const std::vector<fs::path> folders{dir / "Playlists", dir / "History"};

  // A dry run still counts the 2 files that would change, but it creates no folder.
  const PlaylistsReport dry = remap_playlists(folders, {{"/old", "/new"}}, true);
  EXPECT_EQ(dry.files_changed, 2);
  EXPECT_TRUE(old_versions_folders(dir / "Playlists").empty());
  EXPECT_TRUE(old_versions_folders(dir / "History").empty());

  const PlaylistsReport report = remap_playlists(folders, {{"/old", "/new"}}, false);
  // All 3 files are read; 17.m3u is counted but left as it is.
  EXPECT_EQ(report.files, 3);
  EXPECT_EQ(report.files_changed, 2);
  EXPECT_EQ(test::read_file(dir / "History" / "2026" / "12" / "18.m3u"), "/new/b.mp3\n");
  ASSERT_EQ(old_versions_folders(dir / "History").size(), 1U);
  const fs::path history_old = old_versions_folders(dir / "History")[0];
  EXPECT_EQ(test::read_file(history_old / "2026" / "12" / "18.m3u"), "/old/b.mp3\n");
  // A playlist that did not change gets no copy.
  EXPECT_FALSE(fs::exists(history_old / "2026" / "12" / "17.m3u"));
  ASSERT_EQ(old_versions_folders(dir / "Playlists").size(), 1U);
  EXPECT_EQ(test::read_file(old_versions_folders(dir / "Playlists")[0] / "gig.m3u"), "/old/a.mp3\n");
}

#ifndef _WIN32
// A directory link to outside sits at the run's folder name and a dangling link sits at the _2
// name, both made before the folder is asked for.
TEST(PlaylistOldVersions, LinksPlantedAtTheFolderNameAreNeverFollowed) {
  const test::TempDir dir;
  const fs::path playlists = dir / "Playlists";
  const fs::path outside = dir / "outside";
  test::write_file(playlists / "Sets" / "gig.m3u", "/old/a.mp3\n");
  fs::create_directories(outside);
  const auto now = std::chrono::system_clock::now();
  // Builds the name the folder is expected to take: the prefix followed by the timestamp of now.
  const std::string name = std::string(OLD_VERSIONS_PREFIX) + safe_timestamp(now);
  fs::create_directory_symlink(outside, playlists / name);
  fs::create_symlink(dir / "nowhere", playlists / (name + "_2"));

  // Passing the same now makes the folder aim at name first.
  OldVersionsFolder old_versions(playlists, now);
  const fs::path copy = old_versions.keep(playlists / "Sets" / "gig.m3u", "/old/a.mp3\n");

  // Both linked names are passed over, so the copy lands in name_3 with Sets recreated inside it.
  EXPECT_EQ(copy, playlists / (name + "_3") / "Sets" / "gig.m3u");
  EXPECT_EQ(test::read_file(copy), "/old/a.mp3\n");
  // Nothing was written through either link: outside stays empty and the dangling link's target is
  // not created.
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
  EXPECT_TRUE(fs::is_symlink(playlists / name));
  // A second copy of the same run goes into the same folder.
  test::write_file(playlists / "top.m3u", "/old/b.mp3\n");
  // The folder is picked once per OldVersionsFolder, so a later keep reuses name_3.
  EXPECT_EQ(old_versions.keep(playlists / "top.m3u", "/old/b.mp3\n"), playlists / (name + "_3") / "top.m3u");
}
#endif

}  // namespace
}  // namespace deckhort
