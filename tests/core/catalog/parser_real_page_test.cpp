#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "deckhort/options_catalog/parser.h"
#include "support/test_support.h"

namespace deckhort {
namespace {

// The options list page rendered from the real clipping: every documented option must come
// out under its section with its description, and nothing else: the first words of description
// lines ("A", "Add", "When", ...) are no options.
TEST(ParserRealPage, FindsExactlyTheDocumentedOptionsWithSectionAndDescription) {
  const CatalogMap parsed = parse_options_catalog_from_html(test::read_file(test::fixture("catalog/optionslist.html")));
  const auto expected = nlohmann::json::parse(test::read_file(test::fixture("catalog/optionslist.expected.json")));
  ASSERT_EQ(expected.size(), 426u);
  for (const auto& [name, entry] : expected.items()) {
    const auto it = parsed.find(name);
    ASSERT_NE(it, parsed.end()) << name;
    EXPECT_EQ(it->second.key, name);
    EXPECT_EQ(it->second.section, entry.at("section").get<std::string>()) << name;
    EXPECT_EQ(it->second.description, entry.at("description").get<std::string>()) << name;
  }
  std::vector<std::string> invented;
  for (const auto& [name, entry] : parsed) {
    if (!expected.contains(name)) invented.push_back(name);
  }
  EXPECT_EQ(parsed.size(), expected.size());
  EXPECT_TRUE(invented.empty()) << testing::PrintToString(invented);
  EXPECT_EQ(parsed.at("skinUseLowPowerGPU").section, "Performance");
  EXPECT_FALSE(parsed.at("skinUseLowPowerGPU").description.empty());
}

}  // namespace
}  // namespace deckhort
