#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "deckhort/options_catalog/entities.h"
#include "deckhort/base/text.h"
#include "support/test_support.h"

namespace deckhort {
namespace {

using nlohmann::json;

// Numeric references to controls (other than tab, LF, FF, CR) and to noncharacters are
// dropped by Deckhort, where HTML's tokenizer keeps them. 0x80..0x9F never reach that rule:
// they are replaced by their Windows-1252 character or keep their own C1 control.
bool dropped_by_deckhort(char32_t c) {
  const bool control = (c >= 0x01 && c <= 0x1F) || c == 0x7F;
  const bool html_space = c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D;
  const bool noncharacter = (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFEu) == 0xFFFEu;
  return (control && !html_space) || noncharacter;
}

struct Counts {
  int checked = 0;
  int adjusted = 0;
};

// Runs every test of an html5lib tokenizer file whose output is text only.
Counts check_tokenizer_file(const std::string& name, bool apply_drop_rule) {
  const json document = json::parse(test::read_file(test::fixture("real/" + name)));
  Counts counts;
  for (const json& test_case : document.at("tests")) {
    std::string expected;
    bool text_only = true;
    for (const json& token : test_case.at("output")) {
      if (token.at(0) != "Character")
        text_only = false;
      else
        expected += token.at(1).get<std::string>();
    }
    if (!text_only) continue;
    if (apply_drop_rule) {
      std::u32string kept;
      for (char32_t c : utf8_to_u32(expected)) {
        if (!dropped_by_deckhort(c)) kept += c;
      }
      const std::string filtered = u32_to_utf8(kept);
      if (filtered != expected) ++counts.adjusted;
      expected = filtered;
    }
    const std::string input = test_case.at("input").get<std::string>();
    EXPECT_EQ(decode_character_references(input), expected)
        << name << ": " << test_case.at("description").get<std::string>();
    ++counts.checked;
  }
  return counts;
}

TEST(CharacterReferences, MatchEveryNamedReferenceOfTheStandard) {
  EXPECT_EQ(check_tokenizer_file("html5lib-tokenizer-namedEntities.test", false).checked, 4210);
}

TEST(CharacterReferences, MatchTheMixedCasesWithControlsDropped) {
  // This file also holds a few numeric references to controls, which Deckhort drops.
  const Counts counts = check_tokenizer_file("html5lib-tokenizer-entities.test", true);
  EXPECT_GT(counts.checked, 60);
  EXPECT_LE(counts.adjusted, 10);
}

TEST(CharacterReferences, MatchNumericReferencesWithControlsAndNoncharactersDropped) {
  const Counts counts = check_tokenizer_file("html5lib-tokenizer-numericEntities.test", true);
  EXPECT_EQ(counts.checked, 336);
  EXPECT_GT(counts.adjusted, 80);
}

TEST(CharacterReferences, EdgeCases) {
  const struct {
    const char* input;
    const char* expected;
  } cases[] = {
      {"&notit;", "\xC2\xACit;"},  // longest legacy prefix "not"
      {"&notin;", "\xE2\x88\x89"},
      {"&amp;lt;", "&lt;"},  // decoded text is not scanned again
      {"a &unknown; b", "a &unknown; b"},
      {"&", "&"},
      {"&#", "&#"},
      {"&#x;", "&#x;"},
      {"&#65&#x42;&#X43", "ABC"},
      {"&#0;", "\xEF\xBF\xBD"},
      {"&#x80;", "\xE2\x82\xAC"},  // Windows-1252 euro sign
      {"&#x81;&#x8D;&#x8F;&#x90;&#x9D;", "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},  // no Windows-1252 character
      {"&#x7F;&#x9F;", "\xC5\xB8"},
      {"&#xD800;", "\xEF\xBF\xBD"},
      {"&#x110000;", "\xEF\xBF\xBD"},
      {"&#99999999999999999999;", "\xEF\xBF\xBD"},
      {"&#1;&#x0B;&#xFFFF;&#xFDD0;", ""},
      {"&#9;&#10;&#13;", "\t\n\r"},
      {"&nbsp&nbsp;", "\xC2\xA0\xC2\xA0"},
      {"&CounterClockwiseContourIntegral;", "\xE2\x88\xB3"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_character_references(c.input), c.expected) << c.input;
  }
}

}  // namespace
}  // namespace deckhort
