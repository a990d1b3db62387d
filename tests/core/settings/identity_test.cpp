/*
 * Tests how a settings element becomes a flat identity key and value, and how keys are read back.
 * Each IdentityCase holds an element body that flatten_body turns into a one-entry FlatMap, and
 * the parameterized test checks its key, path and value. Other tests compare the flat map with the
 * lookup map from _build_lookup_by_key for blank and duplicate elements, check nested paths and
 * real files, and show that very deep nesting is handled without recursion while the full lookup
 * is refused. The last tests read keys back with _parse_identity_key and take tags from paths.
 */
#include <gtest/gtest.h>

#include <string>

#include "deckhort/base/error.h"
#include "deckhort/settings_diff/identity.h"
#include "settings_test_util.h"

namespace deckhort {
namespace {

using test::flatten_body;

struct IdentityCase {
  std::string element;
  std::string key;
  std::string value;
};

class IdentityAndValue : public ::testing::TestWithParam<IdentityCase> {};

// From the cases: a name attribute gives "|@name=..." with its value attribute as the value. Other
// attributes except modified are sorted into "|a=1,b=2" and, when there is no text, joined with
// ";" as the value. A value attribute wins over text, and text is trimmed.
TEST_P(IdentityAndValue, FlattensToKeyAndValue) {
  const IdentityCase& c = GetParam();
  const FlatMap map = flatten_body(c.element);
  ASSERT_EQ(map.size(), 1u) << c.element;
  EXPECT_EQ(map.begin()->first, c.key);
  EXPECT_EQ(map.begin()->second.path, "settings/opt");
  EXPECT_EQ(map.begin()->second.value, c.value);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IdentityAndValue,
    ::testing::Values(IdentityCase{"<opt>yes</opt>", "settings/opt", "yes"},
                      IdentityCase{"<opt> \t yes \n</opt>", "settings/opt", "yes"},
                      IdentityCase{R"(<opt name="Deck 1" value="3" modified="7"/>)", "settings/opt|@name=Deck 1", "3"},
                      IdentityCase{R"(<opt b="2" a="1" modified="7"/>)", "settings/opt|a=1,b=2", "a=1;b=2"},
                      IdentityCase{R"(<opt value="">text</opt>)", "settings/opt|value=", ""},
                      IdentityCase{R"(<opt name="" x="1"/>)", "settings/opt|name=,x=1", "name=;x=1"},
                      IdentityCase{R"(<opt modified="7"/>)", "settings/opt", ""},
                      IdentityCase{R"(<opt modified="yes">8.0</opt>)", "settings/opt", "8.0"},
                      // The no-break space counts as white space.
                      IdentityCase{"<opt>\xC2\xA0x\xC2\xA0</opt>", "settings/opt", "x"},
                      IdentityCase{R"(<opt a="&lt;&amp;&#x263A;"/>)", "settings/opt|a=<&\xE2\x98\xBA",
                                   "a=<&\xE2\x98\xBA"}));

TEST(Flatten, BlankAndEmptyElementsHaveNoEntryButAreInTheLookup) {
  // Each blank or empty element gives no flat entry, but the lookup still has it: two entries,
  // settings/opt among them.
  for (const char* body : {"<opt>   </opt>", "<opt/>", "<opt></opt>"}) {
    EXPECT_TRUE(flatten_body(body).empty()) << body;
    test::TempDir dir;
    XmlDocument document = parse_xml_file(test::write_settings(dir, "s.xml", body));
    const LookupMap lookup = _build_lookup_by_key(*document.root());
    EXPECT_EQ(lookup.size(), 2u);
    EXPECT_TRUE(lookup.contains("settings/opt")) << body;
  }
}

TEST(Flatten, ChangedValueAttributeOfAnUnnamedElementIsAnotherKey) {
  EXPECT_EQ(flatten_body(R"(<opt value="1"/>)").begin()->first, "settings/opt|value=1");
  EXPECT_EQ(flatten_body(R"(<opt value="2"/>)").begin()->first, "settings/opt|value=2");
}

TEST(Flatten, DuplicatesKeepTheFirstWhileTheLookupKeepsTheLast) {
  test::TempDir dir;
  // The flat map keeps the first settings/opt value, "1", while the lookup points at the last
  // element, whose text is "2".
  const auto file = test::write_settings(dir, "s.xml", "<opt>1</opt><group><x>a</x></group><opt>2</opt>");
  const FlatMap map = flatten_settings_xml(file);
  EXPECT_EQ(map.at("settings/opt").value, "1");
  XmlDocument document = parse_xml_file(file);
  const LookupMap lookup = _build_lookup_by_key(*document.root());
  EXPECT_EQ(lookup.at("settings/opt")->text, "2");
  EXPECT_EQ(lookup.at("settings/group/x")->text, "a");
}

TEST(Flatten, NestedPathsAndCrossPlatformRealFiles) {
  const FlatMap map = flatten_body("<audio><device name=\"A\" value=\"x\"/></audio>");
  EXPECT_EQ(map.at("settings/audio/device|@name=A").path, "settings/audio/device");

  for (const char* name : {"real/vdj-settings-win-b6067-a.xml", "real/vdj-settings-win-b6067-oldlayout-b.xml",
                           "real/vdj-settings-mac-b6613-c.xml", "real/vdj-settings-win-b6613-d.xml",
                           "real/vdj-settings-win-b7131-e.xml"}) {
    const FlatMap real = flatten_settings_xml(test::fixture(name));
    // Every real file, whatever its platform, build or layout, has over 250 keys and the
    // last-used-build key.
    EXPECT_GT(real.size(), 250u) << name;
    EXPECT_TRUE(real.contains("settings/options/lastUsedBuild")) << name;
  }
  const FlatMap mac = flatten_settings_xml(test::fixture("real/vdj-settings-mac-b6613-c.xml"));
  EXPECT_EQ(mac.at("settings/audioConfig/setup|@name=config 1").path, "settings/audioConfig/setup");
  const FlatMap peeetk = flatten_settings_xml(test::fixture("real/vdj-settings-win-b7131-e.xml"));
  const std::string& stats = peeetk.at("settings/internet/usageStats").value;
  EXPECT_FALSE(stats.empty());
  EXPECT_NE(stats.back(), ' ');  // the trailing blank of the file is trimmed
}

// The leaf sits under 100,000 nested d elements, so flattening, counting and the key lookup must
// walk the tree without recursion; the single key repeats "d" at every level.
TEST(Flatten, HundredThousandLevelsDeepNeedNoCallStack) {
  constexpr int depth = 100'000;
  std::string body;
  for (int i = 0; i < depth; ++i) body += "<d>";
  body += "leaf";
  for (int i = 0; i < depth; ++i) body += "</d>";
  test::TempDir dir;
  const auto file = test::write_settings(dir, "deep.xml", body);
  const FlatMap map = flatten_settings_xml(file);
  ASSERT_EQ(map.size(), 1u);
  EXPECT_EQ(map.begin()->second.value, "leaf");
  XmlDocument document = parse_xml_file(file);
  const std::string deepest_path = map.begin()->second.path;
  EXPECT_EQ(count_elements_with_path(*document.root(), deepest_path), 1u);
  // Only two keys are asked for, so this lookup stays small, unlike the full lookup below.
  EXPECT_EQ(lookup_keys(*document.root(), {deepest_path, "settings/d"}).size(), 2u);
  // Every key of the full lookup repeats its path: 100,000 levels would need gigabytes, so the
  // document is refused with a message instead of exhausting memory.
  EXPECT_THROW(_build_lookup_by_key(*document.root()), Error);
}

TEST(ParseIdentityKey, ReadsTheThreeForms) {
  // After "@name=" the rest of the key is taken whole, "|" and "," included.
  const ParsedIdentityKey named = _parse_identity_key("settings/opt|@name=a|b,c=d");
  EXPECT_EQ(named.path, "settings/opt");
  EXPECT_EQ(named.attributes, (std::map<std::string, std::string>{{"name", "a|b,c=d"}}));

  // Unnamed keys split at commas; a piece without "=" such as "2" is dropped, leaving a as "1".
  const ParsedIdentityKey cut = _parse_identity_key("settings/opt|a=1,2,b=3");
  EXPECT_EQ(cut.attributes, (std::map<std::string, std::string>{{"a", "1"}, {"b", "3"}}));

  // A repeated attribute keeps its last value, and an empty value stays an empty string.
  const ParsedIdentityKey repeated = _parse_identity_key("settings/opt|a=1,a=2,empty=");
  EXPECT_EQ(repeated.attributes, (std::map<std::string, std::string>{{"a", "2"}, {"empty", ""}}));

  const ParsedIdentityKey plain = _parse_identity_key("settings/opt");
  EXPECT_EQ(plain.path, "settings/opt");
  EXPECT_TRUE(plain.attributes.empty());
}

TEST(TagFromPath, TakesTheTrimmedLastSegment) {
  // The segment after the last "/" is taken and trimmed; with no "/", the whole string. The
  // identity form is cut at "|" first, so the "/" inside the name does not count.
  EXPECT_EQ(_tag_from_path("settings/audio/ device "), "device");
  EXPECT_EQ(_tag_from_path("settings"), "settings");
  EXPECT_EQ(_tag_from_path(""), "");
  EXPECT_EQ(option_tag_from_identity("settings/audio/device|@name=a/b"), "device");
}

}  // namespace
}  // namespace deckhort
