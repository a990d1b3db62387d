/*
 * Checks how classify_key_value sorts a key into portable, volatile, risk or unknown, based on a
 * rules object and, optionally, the catalog. The table test pins the order in which the rule lists
 * are consulted. Further tests cover the pattern helpers, which flatten nested string arrays and
 * drop items that fail to compile, and the loader, which accepts only a file holding a JSON
 * object. The last test runs the shipped rules file against a few known options.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "deckhort/base/error.h"
#include "deckhort/settings_diff/rules.h"
#include "support/test_support.h"

namespace deckhort {
namespace {

using json = ordered_json;

// One table row: the rules as JSON, the element path and value, whether the catalog is passed, and
// the expected class.
struct ClassifyCase {
  const char* name;
  json rules;
  const char* path;
  const char* value;
  bool catalog;
  const char* expected;
};

// A small catalog: "device" documented under "Audio", "skin" under "Skins", "bare" without section.
const CatalogMap& test_catalog() {
  // The section names here differ in case and spacing from the rules rows ("Audio ", "AUDIO"),
  // which the table still expects to match.
  static const CatalogMap catalog{
      {"device", {"device", "audio", "d"}}, {"skin", {"skin", "Skins", "s"}}, {"bare", {"bare", "", "b"}}};
  return catalog;
}

// Builds a key of the form path plus "|@name=Deck 1", so patterns that search the key also see the
// attribute part. Without the catalog, both pointers are null and only the explicit lists and
// patterns decide.
std::string classify(const ClassifyCase& c) {
  CatalogKeys keys;
  for (const auto& [name, entry] : test_catalog()) keys.insert(name);
  const std::string path = c.path;
  const std::string key = path + "|@name=Deck 1";
  return classify_key_value(key, path, c.value, c.rules, c.catalog ? &keys : nullptr,
                            c.catalog ? &test_catalog() : nullptr);
}

TEST(Classify, FollowsTheRulesInOrder) {
  const json both_always = {{"always_block_keys", {"device"}}, {"always_allow_keys", {"device"}}};
  // With the catalog: the always lists compare the last path segment, block wins over allow, an
  // undocumented tag is volatile even when listed portable, and section rules give risk. Without
  // the catalog: explicit lists compare the full path, volatile wins over portable and over risk,
  // and the default path-like pattern flags backslash drive and network values but not forward
  // slashes. A bad item discards a path-like list but only itself in the other pattern lists.
  const ClassifyCase cases[] = {
      {"block wins over allow (catalog)", both_always, "settings/audio/device", "x", true, "volatile"},
      {"block wins over allow (legacy)", both_always, "settings/audio/device", "x", false, "volatile"},
      {"allow beats an undocumented tag", {{"always_allow_keys", {"other"}}}, "settings/other", "x", true, "portable"},
      {"always lists see the tag, not the path",
       {{"always_block_keys", {"settings/audio/device"}}},
       "settings/audio/device",
       "x",
       true,
       "portable"},
      {"documented, no section rules", json::object(), "settings/audio/device", "x", true, "portable"},
      {"undocumented even if listed portable",
       {{"portable_explicit_keys", {"settings/x/other"}}},
       "settings/x/other",
       "x",
       true,
       "volatile"},
      {"blocked section trimmed and lower-cased",
       {{"blocked_sections", {"Audio "}}},
       "settings/audio/device",
       "x",
       true,
       "risk"},
      {"blank blocked section catches sectionless options",
       {{"blocked_sections", {"  "}}},
       "settings/bare",
       "x",
       true,
       "risk"},
      {"allowed list: empty section is portable",
       {{"allowed_sections", {"audio"}}},
       "settings/bare",
       "x",
       true,
       "portable"},
      {"allowed list: unlisted section is risk", {{"allowed_sections", {"audio"}}}, "settings/skin", "x", true, "risk"},
      {"allowed list: listed section is portable",
       {{"allowed_sections", {"AUDIO"}}},
       "settings/audio/device",
       "x",
       true,
       "portable"},
      {"explicit lists see the full path",
       {{"volatile_explicit_keys", {"device"}}},
       "settings/audio/device",
       "x",
       false,
       "unknown"},
      {"volatile explicit beats portable explicit",
       {{"volatile_explicit_keys", {"settings/a"}}, {"portable_explicit_keys", {"settings/a"}}},
       "settings/a",
       "x",
       false,
       "volatile"},
      {"risk explicit", {{"risk_explicit_keys", {"settings/a"}}}, "settings/a", "x", false, "risk"},
      {"volatile pattern beats risk pattern",
       {{"volatile_regex", "VAL"}, {"risk_regex", {"val"}}},
       "settings/a",
       "val",
       false,
       "volatile"},
      {"patterns search the key too", {{"volatile_regex", "deck 1"}}, "settings/a", "x", false, "volatile"},
      {"default path-like: drive", json::object(), "settings/a", "C:\\Music", false, "risk"},
      {"default path-like: network", json::object(), "settings/a", "\\\\server\\share", false, "risk"},
      {"default path-like: forward slashes", json::object(), "settings/a", "C:/Music", false, "unknown"},
      {"path-like looks at the value alone", json::object(), "settings/C:\\a", "x", false, "unknown"},
      {"empty path-like matches everything", {{"pathlike_regex", ""}}, "settings/a", "x", false, "risk"},
      {"invalid item discards the path-like list",
       {{"pathlike_regex", {"x", "("}}},
       "settings/a",
       "x",
       false,
       "unknown"},
      {"invalid item keeps the other risk patterns", {{"risk_regex", {"(", "x"}}}, "settings/a", "x", false, "risk"},
      {"arrays of arrays are flattened one level",
       {{"risk_regex", json::array({"nomatch", json::array({"x"})})}},
       "settings/a",
       "x",
       false,
       "risk"},
      {"deeper arrays are ignored",
       {{"risk_regex", json::array({json::array({json::array({"x"})})})}},
       "settings/a",
       "x",
       false,
       "unknown"},
  };
  for (const ClassifyCase& c : cases) EXPECT_EQ(classify(c), c.expected) << c.name;
}

// Patterns with nested repetition, run on a long value they cannot match, must yield unknown. The
// five-second bound checks that matching gives up instead of backtracking through the whole input.
TEST(Classify, CatastrophicPatternsCountAsNoMatchAndGiveUpQuickly) {
  const ClassificationRules anchored(json{{"pathlike_regex", "^(a+)+$"}});
  const ClassificationRules unanchored(json{{"volatile_regex", "(a+)+$"}, {"risk_regex", "(x+x+)+y"}});
  // 10001 characters: 5000 a, one !, then 5000 x, so neither pattern can match anywhere.
  const std::string value = std::string(5000, 'a') + "!" + std::string(5000, 'x');
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(classify_key_value("settings/a", "settings/a", value, anchored), "unknown");
  EXPECT_EQ(classify_key_value("settings/a", "settings/a", value, unanchored), "unknown");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

// _flatten_strings keeps strings from a string or from an array and its direct sub-arrays,
// dropping numbers, objects, null and deeper arrays. _compile_patterns drops items that fail to
// compile. _compile_single joins items as (?:a)|(?:b) and falls back to DEFAULT_PATHLIKE_PATTERN
// when the list is empty or any item fails.
TEST(PatternLists, FlattenAndJoin) {
  EXPECT_EQ(_flatten_strings(json("a")), (std::vector<std::string>{"a"}));
  EXPECT_EQ(_flatten_strings(json{"a", 1, {"b", {"c"}, json::object()}, nullptr}),
            (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(_flatten_strings(json(3)).empty());
  EXPECT_EQ(_compile_patterns(json{"a", "(", "b"}).size(), 2u);
  EXPECT_EQ(_compile_single(json::array()).source(), DEFAULT_PATHLIKE_PATTERN);
  EXPECT_EQ(DEFAULT_PATHLIKE_PATTERN.size(), 16u);
  EXPECT_EQ(_compile_single(json{"a", "b"}).source(), "(?:a)|(?:b)");
  EXPECT_EQ(_compile_single(json{"a", "("}).source(), DEFAULT_PATHLIKE_PATTERN);
}

// load_rules accepts a JSON object and ignores unknown keys. A UTF-8 byte order mark, a top-level
// array, broken JSON or a missing file throw Error. ClassificationRules throws when a list field
// is a bare string or holds a non-string, but it accepts null.
TEST(LoadRules, ReadsObjectsAndRefusesBomAndOtherShapes) {
  test::TempDir dir;
  test::write_file(dir / "ok.json", R"({"always_block_keys": ["latency"], "unknown_key": 1})");
  const RulesMap rules = load_rules(dir / "ok.json");
  EXPECT_EQ(rules["always_block_keys"][0], "latency");
  RulesMap storage;
  EXPECT_EQ(&_load_rules_any(rules, storage), &rules);  // a map is used as it is, not copied
  EXPECT_EQ(_load_rules_any(dir / "ok.json", storage), rules);

  test::write_file(dir / "bom.json", "\xEF\xBB\xBF{}");
  test::write_file(dir / "array.json", "[]");
  test::write_file(dir / "broken.json", "{");
  for (const char* name : {"bom.json", "array.json", "broken.json", "missing.json"}) {
    EXPECT_THROW(load_rules(dir / name), Error) << name;
  }
  EXPECT_THROW(ClassificationRules(json{{"always_block_keys", "latency"}}), Error);
  EXPECT_THROW(ClassificationRules(json{{"blocked_sections", {"a", 1}}}), Error);
  EXPECT_NO_THROW(ClassificationRules(json{{"always_block_keys", nullptr}}));
}

// With the shipped file, documented latency is volatile and pitchRange portable. Without the
// catalog, lastSelectedFolder under browser is volatile and a slash-separated path value is risk.
TEST(ShippedRules, AreValidAndBlockMachineBoundOptions) {
  const RulesMap rules =
      load_rules(std::filesystem::path(DECKHORT_SOURCE_DIR) / "resources/deckhort/config/settings_rules.json");
  const ClassificationRules compiled(rules);
  CatalogKeys keys{"latency", "pitchRange"};
  EXPECT_EQ(classify_key_value("settings/audio/latency", "settings/audio/latency", "256", compiled, &keys), "volatile");
  EXPECT_EQ(classify_key_value("settings/controls/pitchRange", "settings/controls/pitchRange", "8", compiled, &keys),
            "portable");
  EXPECT_EQ(classify_key_value("settings/browser/lastSelectedFolder", "settings/browser/lastSelectedFolder",
                               "D:\\Music", compiled),
            "volatile");
  EXPECT_EQ(classify_key_value("settings/browser/x", "settings/browser/x", "/Users/dj/Music", compiled), "risk");
}

}  // namespace
}  // namespace deckhort
