// deckhort-cli on folders whose names hold letters outside ASCII, and outside the Western code
// page: every command must work on exactly the folder named, never on one that a code-page
// conversion would make of it ("Łukasz" → "Lukasz"), and write the names as UTF-8.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cli_run.h"
#include "deckhort/base/text.h"
#include "support/settings_xml.h"
#include "support/test_support.h"

namespace deckhort {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using test::cli;

// One test parameter. label names the instantiated test (see INSTANTIATE_TEST_SUITE_P) and is all
// that PrintTo shows. name is the UTF-8 user folder name the fixture builds everything around.
struct UserName {
  const char* label;
  const char* name;
  // What Windows' best-fit mapping into the ANSI code page makes of it: a folder of that name
  // lies beside it, and nothing may come from it.
  const char* look_alike;
};

// The name in a failure message, not the bytes of the struct.
void PrintTo(const UserName& user, std::ostream* out) { *out << user.label; }

// Every file below the folder, by its path relative to it, with its bytes.
std::map<std::string, std::string> files_below(const fs::path& folder) {
  // A sorted map makes tree comparisons independent of iteration order. Two folders compare equal
  // only with the same relative paths and the same bytes, and directories without files do not
  // count.
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    // The key goes through path_text, so it is the same text the CLI tests use for paths, and a
    // renamed non-ASCII file shows up as a different key.
    if (entry.is_regular_file()) files[path_text(entry.path().lexically_relative(folder))] = test::read_file(entry);
  }
  return files;
}

// One Song whose FilePath is music + "\Titel.mp3". For "C:\Users\Jürgen\Music" that gives
// FilePath="C:\Users\Jürgen\Music\Titel.mp3", which the prefix and remap tests expect.
std::string database_xml(const std::string& music) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VirtualDJ_Database Version=\"8.4\">\n"
         " <Song FilePath=\"" +
         music + "\\" +
         "Titel.mp3\" FileSize=\"1\">\n  <Tags Author=\"A\" Title=\"T\" />\n"
         " </Song>\n</VirtualDJ_Database>\n";
}

// Each parameter gets a fresh TempDir holding Users/<name>/AppData/Local/VirtualDJ with database,
// settings, a playlist and a mapper. A sibling look-alike folder holds a single marker file, so
// any copy made from the wrong folder shows up in the tree comparisons.
class UnicodeNamesCli : public testing::TestWithParam<UserName> {
 protected:
  void SetUp() override {
    name_ = GetParam().name;
    // name_ stays UTF-8 text for file contents and CLI arguments. Every path is built through
    // path_from_utf8, so the folder on disk carries the same letters.
    home_ = dir_.path() / "Users" / path_from_utf8(name_);
    vdj_ = home_ / "AppData" / "Local" / "VirtualDJ";
    // Only text inside the files, never a real folder: for "Straße" it is C:\Users\Straße\Music.
    old_music_ = "C:\\Users\\" + name_ + "\\Music";
    test::write_file(vdj_ / "database.xml", database_xml(old_music_));
    test::write_file(vdj_ / "settings.xml",
                     test::options_settings_xml("\t\t<recordPath>" + old_music_ + "</recordPath>\n"));
    // File names carry the name too, so a command must keep non-ASCII names in the tree and not
    // only in file contents.
    test::write_file(vdj_ / "Playlists" / path_from_utf8(name_ + ".m3u8"), old_music_ + "\\Titel.mp3\n");
    test::write_file(vdj_ / "Mappers" / path_from_utf8(name_ + ".xml"), "<mapper>" + name_ + "</mapper>\n");
    // Same parent Users folder as home_, so the two differ only in the user name.
    const fs::path look_alike =
        dir_.path() / "Users" / path_from_utf8(GetParam().look_alike) / "AppData" / "Local" / "VirtualDJ";
    test::write_file(look_alike / "nicht-sichern.txt", "the wrong folder\n");
  }

  test::TempDir dir_;
  std::string name_;
  fs::path home_;
  fs::path vdj_;
  std::string old_music_;
};

// The backup target's own name carries the user name as well, so both the source and destination
// paths are non-ASCII.
TEST_P(UnicodeNamesCli, BackupVerifySizeAndRestoreWorkOnExactlyTheNamedFolder) {
  const fs::path backups = home_ / path_from_utf8("Sicherungen " + name_);
  const auto backup = cli({"--json", "backup", path_text(vdj_), path_text(backups)});
  ASSERT_EQ(backup.exit_code, 0) << backup.out << backup.err;
  const json result = json::parse(backup.out);
  const fs::path backup_dir = path_from_utf8(result["details"]["backup_dir"].get<std::string>());
  // Path equality: the reported backup_dir, read back from UTF-8, must lie directly in the folder
  // that was passed.
  EXPECT_EQ(backup_dir.parent_path(), backups);
  const fs::path backup_vdj = backup_dir / "VirtualDJ";
  // Equal trees also prove that the look-alike's nicht-sichern.txt was not copied.
  EXPECT_EQ(files_below(backup_vdj), files_below(vdj_));
  const json record = json::parse(test::read_file(backup_dir / "deckhort-backup.json"));
  // Compared with the canonical source, so the recorded path must resolve to exactly the named
  // folder.
  EXPECT_EQ(path_from_utf8(record["source"].get<std::string>()), fs::canonical(vdj_));

  const auto verify = cli({"verify", path_text(backup_dir), path_text(vdj_)});
  EXPECT_EQ(verify.exit_code, 0) << verify.out << verify.err;

  const auto size = cli({"--json", "size", path_text(vdj_)});
  ASSERT_EQ(size.exit_code, 0) << size.err;
  // The expected size is the sum of the file contents' lengths below vdj_. Directories add
  // nothing.
  std::uintmax_t bytes = 0;
  for (const auto& [file, content] : files_below(vdj_)) bytes += content.size();
  EXPECT_EQ(json::parse(size.out)["bytes"], bytes);

  const fs::path target = dir_.path() / path_from_utf8("Ziel " + name_) / "VirtualDJ";
  // The target exists and is empty before restore, so afterwards its tree must match the source
  // exactly.
  fs::create_directories(target);
  const auto restore = cli({"restore", path_text(backup_vdj), path_text(target), "--no-snapshot"});
  ASSERT_EQ(restore.exit_code, 0) << restore.out << restore.err;
  EXPECT_EQ(files_below(target), files_below(vdj_));
}

TEST_P(UnicodeNamesCli, MigrationsCopyTheNamedFoldersAndKeys) {
  const fs::path target = dir_.path() / path_from_utf8("Neu " + name_) / "VirtualDJ";
  test::write_file(target / "settings.xml", test::options_settings_xml("\t\t<recordPath>D:\\</recordPath>\n"));
  const auto folders = cli({"migrate-folders", path_text(vdj_), path_text(target), "Mappers", "Playlists"});
  ASSERT_EQ(folders.exit_code, 0) << folders.out << folders.err;
  // Both the file name and its content must keep the name.
  EXPECT_EQ(test::read_file(target / "Mappers" / path_from_utf8(name_ + ".xml")), "<mapper>" + name_ + "</mapper>\n");
  EXPECT_TRUE(fs::exists(target / "Playlists" / path_from_utf8(name_ + ".m3u8")));

  const auto settings = cli({"migrate-settings", path_text(vdj_ / "settings.xml"), path_text(target / "settings.xml"),
                             "--key", "settings/options/recordPath"});
  ASSERT_EQ(settings.exit_code, 0) << settings.out << settings.err;
  // flatten keys its JSON by the setting's path, with the text under "value". After the migration
  // it must equal old_music_ letter for letter.
  const auto flattened = cli({"--json", "flatten", path_text(target / "settings.xml")});
  ASSERT_EQ(flattened.exit_code, 0) << flattened.err;
  EXPECT_EQ(json::parse(flattened.out)["settings/options/recordPath"]["value"], old_music_);
}

TEST_P(UnicodeNamesCli, DatabasePrefixesAndRemapWriteTheNewNamesAsUtf8) {
  const fs::path database = vdj_ / "database.xml";
  const auto prefixes = cli({"--json", "database", "prefixes", path_text(database)});
  ASSERT_EQ(prefixes.exit_code, 0) << prefixes.err;
  // The database holds a single song, so the first prefix is that song's folder with its trailing
  // backslash.
  EXPECT_EQ(json::parse(prefixes.out)["prefixes"][0]["prefix"], old_music_ + "\\");

  // Adds a further non-ASCII letter beside the name: for "Łukasz" it is "E:\Müsik Łukasz".
  const std::string new_music = "E:\\Müsik " + name_;
  const auto remap = cli({"database", "remap", path_text(database), "--map", old_music_ + "=" + new_music,
                          "--playlists", path_text(vdj_ / "Playlists")});
  ASSERT_EQ(remap.exit_code, 0) << remap.out << remap.err;
  const std::string written = test::read_file(database);
  // Rejects output written in a code page instead of UTF-8. The find then checks the exact new
  // path.
  EXPECT_TRUE(is_valid_utf8(written));
  EXPECT_NE(written.find("FilePath=\"" + new_music + "\\Titel.mp3\""), std::string::npos) << written;
  const std::string playlist = test::read_file(vdj_ / "Playlists" / path_from_utf8(name_ + ".m3u8"));
  EXPECT_TRUE(is_valid_utf8(playlist));
  EXPECT_EQ(playlist, new_music + "\\Titel.mp3\n");

  // Deckhort reads what it wrote.
  const auto again = cli({"--json", "database", "prefixes", path_text(database)});
  ASSERT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(json::parse(again.out)["prefixes"][0]["prefix"], new_music + "\\");
}

// Besides Latin letters with diacritics, the names cover Cyrillic, Greek, and an emoji, which
// takes four bytes in UTF-8.
const UserName NAMES[] = {
    {"Umlaut", "Jürgen", "Jurgen"},  {"Eszett", "Straße", "Strasse"},    {"Polish", "Łukasz", "Lukasz"},
    {"Hungarian", "Szőke", "Szoke"}, {"Cyrillic", "Дмитрий", "Dmitrij"}, {"Greek", "Αλέξανδρος", "Alexandros"},
    {"Emoji", "DJ 🎧", "DJ"},
};

// The label becomes the test name suffix, so each label must be a valid test name and distinct.
INSTANTIATE_TEST_SUITE_P(Names, UnicodeNamesCli, testing::ValuesIn(NAMES),
                         [](const testing::TestParamInfo<UserName>& name) { return std::string(name.param.label); });

#ifndef _WIN32
// Windows hands every argument over as Unicode; on Linux an argument may hold any bytes.
TEST(UnicodeNamesCliGuard, RemapRefusesANewFolderThatIsNotUtf8AndLeavesEverythingAsItWas) {
  // Uses plain ASCII folders, so the only invalid text is in the --map argument.
  test::TempDir dir;
  const fs::path database = dir / "database.xml";
  const std::string original = database_xml("C:\\Users\\DJ\\Music");
  test::write_file(database, original);
  test::write_file(dir / "Playlists" / "set.m3u8", "C:\\Users\\DJ\\Music\\Titel.mp3\n");
  // The new side holds a lone byte 0xFC, which is no valid UTF-8 sequence. The expected message
  // shows it as U+FFFD.
  const auto refused = cli({"database", "remap", path_text(database), "--map", "C:\\Users\\DJ\\Music=E:\\M\xFCsik",
                            "--playlists", path_text(dir / "Playlists")});
  // Exit code 1 plus an unchanged database, an unchanged playlist and no .bak file mean the
  // refusal comes before anything is written.
  EXPECT_EQ(refused.exit_code, 1) << refused.out << refused.err;
  EXPECT_EQ(refused.out, "Neuer Pfad „E:\\M\uFFFDsik“ ist kein gültiger UTF-8-Text\n");
  EXPECT_EQ(test::read_file(database), original);
  EXPECT_EQ(test::read_file(dir / "Playlists" / "set.m3u8"), "C:\\Users\\DJ\\Music\\Titel.mp3\n");
  EXPECT_FALSE(fs::exists(dir / "database.xml.bak"));
}
#endif

}  // namespace
}  // namespace deckhort
