#include <gtest/gtest.h>

#include "deckhort/backups/templates.h"
#include "deckhort/base/text.h"
#include "files_test_util.h"

namespace deckhort {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

std::vector<std::string> names(const std::vector<MigrationTemplate>& templates) {
  std::vector<std::string> result;
  for (const auto& tpl : templates) result.push_back(tpl.name);
  return result;
}

TEST(SaveTemplate, WritesTheDocumentedLayoutUnderTheSafeName) {
  TempDir dir;
  MigrationTemplate tpl;
  tpl.name = "Club";
  tpl.include_folders = {"Covers"};

  const fs::path file = save_template(dir / "templates", tpl).file;

  EXPECT_EQ(file, dir / "templates/Club.json");
  EXPECT_EQ(test::read_file(file), with_platform_line_ends("{\n  \"name\": \"Club\",\n  \"folder_mode\": \"recommended\",\n"
                                                           "  \"include_folders\": [\n    \"Covers\"\n  ],\n"
                                                           "  \"exclude_folders\": [],\n  \"settings_selection\": {}\n}"));
}

TEST(SaveTemplate, SafeNamesKeepLettersDigitsDashUnderscoreAndInnerBlanks) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  Mein Profil 2!  ", "Mein_Profil_2"},
      {"a  b", "a__b"},
      {"***", "template"},
      {"", "template"},
      {"Größe Ä-ß_1", "Größe_Ä-ß_1"},
      {"../../etc/passwd", "etcpasswd"},
      {"C:\\x.y", "Cxy"},
      {"Set!", "Set"},
      {"日本 ٣", "日本_٣"},
  };
  for (const auto& [name, safe] : cases) EXPECT_EQ(template_safe_name(name), safe) << name;
}

TEST(SaveTemplate, SameSafeNameReplacesTheEarlierFile) {
  TempDir dir;
  MigrationTemplate first;
  first.name = "Set!";
  MigrationTemplate second;
  second.name = "Set?";
  second.folder_mode = "minimum";
  save_template(dir.path(), first);
  save_template(dir.path(), second);
  const auto loaded = load_templates(dir.path()).templates;
  ASSERT_EQ(loaded.size(), 1U);
  EXPECT_EQ(loaded[0].name, "Set?");
}

TEST(LoadTemplates, RoundTripsEveryField) {
  TempDir dir;
  MigrationTemplate tpl;
  tpl.name = "Grüße aus dem Club";
  tpl.folder_mode = "minimum";
  tpl.include_folders = {"Mappers", "Playlists"};
  tpl.exclude_folders = {"Cache"};
  tpl.settings_selection = ordered_json::parse(R"({"z": [1, 2], "a": {"nested": true}, "m": null})");
  save_template(dir.path(), tpl);

  const auto loaded = load_templates(dir.path()).templates;

  ASSERT_EQ(loaded.size(), 1U);
  EXPECT_EQ(loaded[0], tpl);
  EXPECT_EQ(loaded[0].settings_selection.begin().key(), "z") << "member order is kept";
}

TEST(LoadTemplates, SortsByCodePointAndPassesOverWhatIsNoTemplate) {
  TempDir dir;
  write_file(dir / "b.json", R"({"name": "b"})");
  write_file(dir / "a.json", R"({"name": "a"})");
  write_file(dir / "B.json", R"({"name": "B"})");
  write_file(dir / "Empty.json", "{}");
  write_file(dir / ".hidden.json", R"({"name": "hidden"})");
  write_file(dir / "bom.json", "\xEF\xBB\xBF{\"name\": \"bom\"}");
  write_file(dir / "array.json", R"(["not", "an", "object"])");
  write_file(dir / "broken.json", "{\"name\": ");
  write_file(dir / "latin1.json", "{\"name\": \"Gr\xfc\xdf\"}");
  write_file(dir / "notes.txt", R"({"name": "txt"})");
  write_file(dir / "upper.JSON", R"({"name": "upper"})");
  write_file(dir / "wrong_kind.json", R"({"include_folders": "Mappers"})");
  fs::create_directories(dir / "x.json");

  const auto loaded = load_templates(dir.path()).templates;

#ifndef _WIN32
  EXPECT_EQ(names(loaded), (std::vector<std::string>{"hidden", "B", "Empty", "a", "b"}));
  const MigrationTemplate& empty = loaded[2];
#else
  // Windows' file names ignore case: "B.json" wrote into "b.json", "upper.JSON" is a template,
  // and the order ignores case too.
  EXPECT_EQ(names(loaded), (std::vector<std::string>{"hidden", "a", "B", "Empty", "upper"}));
  const MigrationTemplate& empty = loaded[3];
#endif
  EXPECT_EQ(empty.folder_mode, "recommended");
  EXPECT_TRUE(empty.include_folders.empty());
  EXPECT_TRUE(empty.exclude_folders.empty());
  EXPECT_TRUE(empty.settings_selection.empty());
}

TEST(LoadTemplates, MissingFolderIsCreatedAndGivesNothing) {
  TempDir dir;
  EXPECT_TRUE(load_templates(dir / "data/templates").templates.empty());
  EXPECT_TRUE(fs::is_directory(dir / "data/templates"));
}

}  // namespace
}  // namespace deckhort
