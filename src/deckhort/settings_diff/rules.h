#pragma once

// The rules file settings_rules.json and the classification of differing keys.

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "deckhort/platform/json_file.h"
#include "deckhort/options_catalog/store.h"
#include "deckhort/settings_diff/pattern.h"

namespace deckhort {

using RulesMap = ordered_json;

// The four categories.
inline constexpr std::string_view CATEGORY_PORTABLE = "portable";
inline constexpr std::string_view CATEGORY_RISK = "risk";
inline constexpr std::string_view CATEGORY_VOLATILE = "volatile";
inline constexpr std::string_view CATEGORY_UNKNOWN = "unknown";

inline constexpr std::string_view DEFAULT_CATALOG_PATH = "deckhort/config/options_catalog.json";

// Finds a drive path such as C:\Music or the start of a network path (\\server).
inline constexpr std::string_view DEFAULT_PATHLIKE_PATTERN = R"([A-Za-z]:\\|\\\\)";

// A rules map, or the path of a rules file to read.
class RulesType {
 public:
  RulesType(const RulesMap& rules) : map_(&rules) {}                 // NOLINT: implicit like the other form
  RulesType(std::filesystem::path path) : path_(std::move(path)) {}  // NOLINT
  RulesType(const char* path);                                       // NOLINT: UTF-8 text
  RulesType(const std::string& path);                                // NOLINT: UTF-8 text

  const RulesMap* map() const { return map_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  const RulesMap* map_ = nullptr;
  std::filesystem::path path_;
};

// Reads a rules file: UTF-8 JSON whose top level is an object. Throws deckhort::Error naming
// the file when it cannot be read, starts with a byte-order mark, is not JSON or not an object.
RulesMap load_rules(const std::filesystem::path& rules_path);

// The given map itself, or the file read into `storage` and returned from there.
const RulesMap& _load_rules_any(const RulesType& rules_or_path, RulesMap& storage);

// A text-valued rule (`catalog_path`, `catalog_url`); `fallback` when absent or null.
std::string rules_text(const RulesMap& rules, std::string_view key, std::string_view fallback);

// The texts of a pattern rule: one text, an array of texts, or an array whose items are texts
// or arrays of texts (one level); anything else is ignored.
std::vector<std::string> _flatten_strings(const ordered_json& value);

// Each valid pattern of the list, in order; invalid ones are skipped.
std::vector<RulePattern> _compile_patterns(const ordered_json& value);

// The list joined into one alternation; the default path-like pattern when the list is empty
// or the joined pattern is invalid.
RulePattern _compile_single(const ordered_json& value);

// A rules map made ready for classifying many keys: lists as sets, patterns compiled once.
// Throws deckhort::Error for a rules map that is not an object or whose list rules are not
// lists of texts (a mistake there would silently let blocked options through).
class ClassificationRules {
 public:
  explicit ClassificationRules(const RulesMap& rules);

  std::set<std::string> always_block_keys;
  std::set<std::string> always_allow_keys;
  std::set<std::string> blocked_sections;  // trimmed and lower-cased
  std::set<std::string> allowed_sections;  // trimmed and lower-cased
  std::set<std::string> volatile_explicit_keys;
  std::set<std::string> risk_explicit_keys;
  std::set<std::string> portable_explicit_keys;
  std::vector<RulePattern> volatile_regex;
  std::vector<RulePattern> risk_regex;
  std::vector<RulePattern> pathlike_regex;  // exactly one
};

using CatalogKeys = std::unordered_set<std::string>;

// One of the four categories. Catalog mode when `catalog_keys` is given (also when empty),
// legacy mode otherwise; `catalog_meta` supplies the sections.
std::string classify_key_value(std::string_view key, std::string_view path, std::string_view value,
                               const ClassificationRules& rules, const CatalogKeys* catalog_keys = nullptr,
                               const CatalogMap* catalog_meta = nullptr);

// The same for a plain rules map, compiled for this one call.
std::string classify_key_value(std::string_view key, std::string_view path, std::string_view value,
                               const RulesMap& rules, const CatalogKeys* catalog_keys = nullptr,
                               const CatalogMap* catalog_meta = nullptr);

// Lower-cases the text (Unicode simple case mapping).
std::string lower_text(std::string_view text);

}  // namespace deckhort
