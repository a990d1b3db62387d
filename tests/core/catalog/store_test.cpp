/*
 * Tests the catalog store: how save_catalog lays out the file, what load_catalog and
 * load_catalog_snapshot make of a file, how the time stamp is written, and how
 * merge_catalog_entries combines stored and freshly parsed entries. Each file test writes into its
 * own TempDir, so no case sees another case's file. Written files are read back and must equal the
 * map that was saved. The snapshot reader reports only generated_at and key_count. A malformed
 * file makes both readers throw Error naming the reason and the file, but keys that are not an
 * object fail only load_catalog.
 */
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "deckhort/base/error.h"
#include "deckhort/options_catalog/store.h"
#include "deckhort/options_catalog/timestamp.h"
#include "deckhort/base/text.h"
#include "print_entry.h"
#include "support/test_support.h"

namespace deckhort {
namespace {

namespace fs = std::filesystem;

// The file text with LF line ends and the time stamp replaced by STAMP.
std::string normalised(std::string text) {
  // Each CR directly before an LF is dropped, so CR LF text compares equal to an LF literal, and a
  // lone CR is kept: "a\r\nb\r" becomes "a\nb\r".
  std::string lf;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    lf += text[i];
  }
  // The stamp differs on every run, so whatever string it holds is replaced before comparing.
  return std::regex_replace(lf, std::regex("\"generated_at\": \"[^\"]*\""), "\"generated_at\": \"STAMP\"");
}

TEST(CatalogStore, WritesTheExactLayout) {
  test::TempDir dir;
  const fs::path file = dir / "catalog.json";
  CatalogMap entries;
  entries["b"] = {"b", "\xC3\x96l", "caf\xC3\xA9 say \"hi\""};
  entries["a"] = {"a", "", "\x01\x1F\b\f\n\r\t\\ \x7F\xE2\x80\xA8"};
  save_catalog(file, entries, "https://example.org/list");
  const std::string text = test::read_file(file);
  EXPECT_EQ(normalised(text),
            "{\n"
            "  \"generated_at\": \"STAMP\",\n"
            "  \"source\": \"https://example.org/list\",\n"
            "  \"key_count\": 2,\n"
            "  \"keys\": {\n"
            "    \"a\": {\n"
            "      \"section\": \"\",\n"
            "      \"description\": \"\\u0001\\u001f\\b\\f\\n\\r\\t\\\\ \x7F\xE2\x80\xA8\"\n"
            "    },\n"
            "    \"b\": {\n"
            "      \"section\": \"\xC3\x96l\",\n"
            "      \"description\": \"caf\xC3\xA9 say \\\"hi\\\"\"\n"
            "    }\n"
            "  }\n"
            "}");
  // normalised hides the real line ends, so the raw text is checked here: after the opening brace
  // the writer uses platform_line_end().
  EXPECT_NE(text.find(std::string("{") + std::string(platform_line_end()) + "  \"generated_at\""), std::string::npos);
  // Reading the written file back gives the same map, escapes included.
  EXPECT_EQ(load_catalog(file), entries);
}

TEST(CatalogStore, WritesAnEmptyCatalogAndCreatesMissingFolders) {
  test::TempDir dir;
  const fs::path file = dir / "data/config/options_catalog.json";
  // An empty map still writes every header member, with key_count 0 and keys as {}, and the
  // missing data/config folders are made first.
  save_catalog(file, {}, "u");
  EXPECT_EQ(normalised(test::read_file(file)),
            "{\n  \"generated_at\": \"STAMP\",\n  \"source\": \"u\",\n  \"key_count\": 0,\n  \"keys\": {}\n}");
  const CatalogSnapshot snapshot = load_catalog_snapshot(file);
  ASSERT_TRUE(snapshot.generated_at.has_value());
  // The stamp is UTC with a trailing Z, and the six fraction digits are optional.
  EXPECT_TRUE(std::regex_match(*snapshot.generated_at, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{6})?Z)")))
      << *snapshot.generated_at;
  EXPECT_EQ(snapshot.key_count, 0);
}

TEST(CatalogStore, WriteFailsWhenTheFolderCannotBeMade) {
  test::TempDir dir;
  // A plain file stands where a folder must be made, so creating the parent fails, and that
  // failure must reach the caller as Error.
  test::write_file(dir / "blocker", "a file, not a folder");
  EXPECT_THROW(save_catalog(dir / "blocker/catalog.json", {}, "u"), Error);
}

TEST(CatalogTimestamp, MicrosecondsOnlyWhenNotZero) {
  using namespace std::chrono;
  const sys_days day = year{2025} / January / 31;
  // day is midnight as sys_days, and at() adds 14:05:09 plus the given microseconds.
  const auto at = [&](microseconds extra) { return system_clock::time_point(day + 14h + 5min + 9s + extra); };
  EXPECT_EQ(format_catalog_timestamp(at(123456us)), "2025-01-31T14:05:09.123456Z");
  EXPECT_EQ(format_catalog_timestamp(at(0us)), "2025-01-31T14:05:09Z");
  // A single microsecond still prints all six digits zero padded, so the fraction is left out only
  // when it is exactly zero.
  EXPECT_EQ(format_catalog_timestamp(at(1us)), "2025-01-31T14:05:09.000001Z");
}

// One file text and what the readers must make of it. entries is keyed into a CatalogMap before
// comparing, and key_count and generated_at are the snapshot's expected values.
struct FileCase {
  const char* what;
  std::string text;
  std::vector<CatalogEntry> entries;  // what load_catalog gives
  std::int64_t key_count;
  std::optional<std::string> generated_at;
};

TEST(CatalogStore, ReadsWhatTheFileHolds) {
  // The file's key_count of 5 is ignored in favour of the 3 keys present. A plain string is taken
  // as the section, other scalars become their JSON text (5, true), null gives empty strings, and
  // unknown members such as extra are skipped. An array description becomes compact JSON, [1,2]. A
  // numeric generated_at of 12 is read as "12", and a null one as no value.
  const std::vector<FileCase> cases = {
      {"first version", "{\"generated_at\": null, \"source\": null, \"keys\": {}}", {}, 0, std::nullopt},
      {"stored key_count is not trusted",
       "{\"generated_at\": \"2025-01-31T14:05:09Z\", \"key_count\": 5, \"keys\": {\"a\": \"S\", \"b\": {}, \"c\": {}}}",
       {{"a", "S", ""}, {"b", "", ""}, {"c", "", ""}},
       3,
       "2025-01-31T14:05:09Z"},
      {"short forms and missing members",
       "{\"keys\": {\"s\": \"Browser\", \"n\": 5, \"z\": null, \"o\": {\"section\": \"X\", \"extra\": 1},"
       " \"t\": {\"section\": true, \"description\": [1, 2]}}}",
       {{"s", "Browser", ""}, {"n", "5", ""}, {"z", "", ""}, {"o", "X", ""}, {"t", "true", "[1,2]"}},
       5,
       std::nullopt},
      {"CR LF line ends and no keys member", "{\r\n  \"generated_at\": 12\r\n}", {}, 0, "12"},
  };
  for (const FileCase& c : cases) {
    test::TempDir dir;
    const fs::path file = dir / "catalog.json";
    test::write_file(file, c.text);
    CatalogMap expected;
    for (const CatalogEntry& e : c.entries) expected.emplace(e.key, e);
    EXPECT_EQ(load_catalog(file), expected) << c.what;
    const CatalogSnapshot snapshot = load_catalog_snapshot(file);
    EXPECT_EQ(snapshot.key_count, c.key_count) << c.what;
    EXPECT_EQ(snapshot.generated_at, c.generated_at) << c.what;
  }
}

// A missing file is not an error for either reader: empty map, no stamp, zero keys.
TEST(CatalogStore, AMissingFileIsAnEmptyCatalog) {
  test::TempDir dir;
  EXPECT_TRUE(load_catalog(dir / "none.json").empty());
  const CatalogSnapshot snapshot = load_catalog_snapshot(dir / "none.json");
  EXPECT_FALSE(snapshot.generated_at.has_value());
  EXPECT_EQ(snapshot.key_count, 0);
}

TEST(CatalogStore, KeysThatAreNotAnObjectFailOnlyTheFullRead) {
  test::TempDir dir;
  test::write_file(dir / "c.json", "{\"keys\": [\"a\", \"b\"]}");
  // keys as an array makes the full read throw, while the snapshot reports 0 keys instead of
  // failing.
  EXPECT_THROW(load_catalog(dir / "c.json"), Error);
  EXPECT_EQ(load_catalog_snapshot(dir / "c.json").key_count, 0);
}

TEST(CatalogStore, MalformedFilesFailBothReadersWithTheReason) {
  const struct {
    std::string text;
    const char* reason;
  } cases[] = {
      {"\xEF\xBB\xBF{\"keys\": {}}", "Byte-Order-Mark"},
      {"{\"keys\": {\"a\": \"\xFF\"}}", "UTF-8"},
      {"{\"keys\": {", "Ungültiges JSON"},
      {"", "Ungültiges JSON"},
      {"[1, 2]", "kein JSON-Objekt"},
      {"{\"x\": " + std::string(100'000, '[') + std::string(100'000, ']') + ", \"keys\": {}}", "verschachtelt"},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    test::write_file(dir / "c.json", c.text);
    for (const auto& read :
         {+[](const fs::path& p) { load_catalog(p); }, +[](const fs::path& p) { load_catalog_snapshot(p); }}) {
      try {
        read(dir / "c.json");
        // Reached only when the read returned instead of throwing.
        ADD_FAILURE() << "no failure for " << c.reason;
      } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("c.json"), std::string::npos) << e.what();
      }
    }
  }
}

TEST(CatalogMerge, Rules) {
  // A key only in existing survives only with a non-blank description: kept stays, while dropped
  // (empty) and blank (whitespace) go. A parsed section that is empty or "(unknown)" yields to a
  // non-blank stored one (secUnknown, secBlank), but not to a blank one (secBlankOld). An empty
  // parsed description keeps the stored text verbatim (descOld). Otherwise the parsed value wins,
  // and fresh keys are added.
  const CatalogMap existing = {
      {"kept", {"kept", "Old", "hand written"}},     {"dropped", {"dropped", "Old", ""}},
      {"blank", {"blank", "Old", " \t "}},           {"secUnknown", {"secUnknown", "Audio", "x"}},
      {"secNew", {"secNew", "Audio", "x"}},          {"secBlank", {"secBlank", "(unknown)", "x"}},
      {"descOld", {"descOld", "S", "  old  text "}}, {"descBoth", {"descBoth", "S", "old"}},
      {"secBlankOld", {"secBlankOld", " ", "x"}},
  };
  const CatalogMap parsed = {
      {"secUnknown", {"secUnknown", "(unknown)", "y"}},
      {"secNew", {"secNew", "Video", "y"}},
      {"secBlank", {"secBlank", "", "y"}},
      {"descOld", {"descOld", "S", ""}},
      {"descBoth", {"descBoth", "S", "new"}},
      {"secBlankOld", {"secBlankOld", "(unknown)", "y"}},
      {"fresh", {"fresh", "P", "d"}},
  };
  const CatalogMap expected = {
      {"kept", {"kept", "Old", "hand written"}},
      {"secUnknown", {"secUnknown", "Audio", "y"}},
      {"secNew", {"secNew", "Video", "y"}},
      {"secBlank", {"secBlank", "(unknown)", "y"}},
      {"descOld", {"descOld", "S", "  old  text "}},
      {"descBoth", {"descBoth", "S", "new"}},
      {"secBlankOld", {"secBlankOld", "(unknown)", "y"}},
      {"fresh", {"fresh", "P", "d"}},
  };
  const CatalogMap existing_copy = existing;
  const CatalogMap parsed_copy = parsed;
  // The merge builds a new map, and the two checks after it show both inputs are left unchanged.
  EXPECT_EQ(merge_catalog_entries(existing, parsed), expected);
  EXPECT_EQ(existing, existing_copy);
  EXPECT_EQ(parsed, parsed_copy);
}

TEST(CatalogMerge, KeyOrderIsCodePointOrder) {
  CatalogMap parsed;
  for (const char* key : {"b", "_x", "Zed", "a", "1", "ab", "A", "\xC3\xA4"}) parsed[key] = {key, "S", "d"};
  std::vector<std::string> order;
  for (const auto& [key, entry] : merge_catalog_entries({}, parsed)) order.push_back(key);
  // The order is the byte order of the UTF-8 keys: digits, upper case, underscore, lower case,
  // then the two-byte non-ASCII key. A prefix such as a sorts before ab.
  EXPECT_EQ(order, (std::vector<std::string>{"1", "A", "Zed", "_x", "a", "ab", "b", "\xC3\xA4"}));
}

}  // namespace
}  // namespace deckhort
