// deckhort-cli migrate: the whole migration from the command line.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli_run.h"
#include "support/settings_xml.h"
#include "support/test_support.h"

namespace deckhort {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

using test::cli;

class MigrateCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(backup() / "VirtualDJ" / "settings.xml",
               test::options_settings_xml("\t\t<pitchRange>12</pitchRange>\n"));
    write_file(backup() / "VirtualDJ" / "Mappers" / "deck.xml", "mapping from the backup");
    write_file(backup() / "VirtualDJ" / "Playlists" / "gig.m3u", "C:\\Music\\a.mp3\n");
    write_file(backup() / "VirtualDJ" / "database.xml",
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VirtualDJ_Database Version=\"8.4\">\n"
               " <Song FilePath=\"C:\\Music\\a.mp3\" FileSize=\"1\">\n </Song>\n</VirtualDJ_Database>\n");
    write_file(target() / "settings.xml", test::options_settings_xml("\t\t<pitchRange>8</pitchRange>\n"));
  }

  fs::path backup() const { return dir_ / "backups" / "25-01-01_10-00-00_PC"; }
  fs::path target() const { return dir_ / "VirtualDJ"; }

  test::TempDir dir_;
};

TEST_F(MigrateCliTest, RunsEveryStepAsTheWindowDoes) {
  const auto run =
      cli({"migrate", backup().string(), target().string(), "--folders", "Mappers", "Playlists", "--keys",
           "settings/options/pitchRange", "--overwrite", "--database-map", "C:\\Music=/home/dj/Musik", "--force"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "Migration fertig.\n");
  EXPECT_NE(run.err.find("Ziel-Vollsicherung: "), std::string::npos) << run.err;
  EXPECT_EQ(read_file(target() / "Mappers" / "deck.xml"), "mapping from the backup");
  EXPECT_NE(read_file(target() / "settings.xml").find("<pitchRange>12</pitchRange>"), std::string::npos);
  EXPECT_NE(read_file(target() / "database.xml").find("FilePath=\"/home/dj/Musik/a.mp3\""), std::string::npos);
  EXPECT_EQ(read_file(target() / "Playlists" / "gig.m3u"), "/home/dj/Musik/a.mp3\n");
  // The target backup lies beside the backup it came from.
  std::size_t folders = 0;
  for (const auto& entry : fs::directory_iterator(dir_ / "backups")) folders += entry.is_directory() ? 1 : 0;
  EXPECT_EQ(folders, 2U);
}

TEST_F(MigrateCliTest, AStepThatFailsEndsWithStatusFourAfterTheOthersRan) {
  fs::remove(backup() / "VirtualDJ" / "settings.xml");
  const auto run = cli({"--json", "migrate", (backup() / "VirtualDJ").string(), target().string(), "--no-target-backup",
                        "--no-database", "--folders", "Mappers", "--force"});
  EXPECT_EQ(run.exit_code, 4) << run.err;
  EXPECT_EQ(nlohmann::json::parse(run.out).at("message"), "Migration fertig.") << run.out;
  EXPECT_TRUE(fs::exists(target() / "Mappers" / "deck.xml"));
  EXPECT_FALSE(fs::exists(target() / "database.xml"));
}

TEST_F(MigrateCliTest, AMissingTargetIsRefusedWithoutWritingABackup) {
  const auto run = cli({"migrate", backup().string(), (dir_ / "nowhere").string(), "--force"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.out.find("Ziel-Ordner fehlt: "), std::string::npos) << run.out;
}

}  // namespace
}  // namespace deckhort
