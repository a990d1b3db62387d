/*
 * Reads a JSON rules object into sets and compiled patterns, and sorts a settings key into
 * portable, risk, volatile or unknown. ClassificationRules reads each list rule through text_set,
 * which refuses any other shape. It reads each pattern rule through _compile_patterns, which skips
 * invalid patterns, or _compile_single, which falls back to the default. classify_key_value checks
 * the tag against the always-block and always-allow sets first, then uses catalog mode when
 * catalog keys are given and legacy mode otherwise. RulesType and _load_rules_any accept either a
 * map or a file path, and lower_text does the case folding for section names.
 */
#include "deckhort/settings_diff/rules.h"

#include <utf8proc.h>

#include "deckhort/base/error.h"
#include "deckhort/settings_diff/identity.h"
#include "deckhort/base/text.h"

namespace deckhort {

namespace {

// Every rule error names the key and the shape it needs; being noreturn, it lets callers go on
// without a return after it.
[[noreturn]] void bad_rule(std::string_view key, std::string_view expected) {
  throw Error("Regeln: „" + std::string(key) + "“ muss " + std::string(expected) + " sein.");
}

// A list rule; null counts as absent. Other shapes are refused rather than ignored.
std::set<std::string> text_set(const RulesMap& rules, std::string_view key, bool normalise) {
  std::set<std::string> out;
  const auto it = rules.find(key);
  // An absent or null rule gives the empty set, which later checks treat as "no such rule".
  if (it == rules.end() || it->is_null()) return out;
  if (!it->is_array()) bad_rule(key, "eine Liste von Texten");
  for (const auto& item : *it) {
    if (!item.is_string()) bad_rule(key, "eine Liste von Texten");
    const std::string& text = item.get_ref<const std::string&>();
    // Only section lists are normalised, matching the trim and lower-casing that catalog_mode
    // applies to the catalog's section, so " Audio " and "audio" agree; key lists stay byte-exact.
    out.insert(normalise ? lower_text(trim(text)) : text);
  }
  return out;
}

const ordered_json& member_or_null(const RulesMap& rules, std::string_view key) {
  // One shared null value serves every absent key, so a reference can be returned in both cases.
  static const ordered_json null_value;
  const auto it = rules.find(key);
  return it == rules.end() ? null_value : *it;
}

bool any_found(const std::vector<RulePattern>& patterns, std::string_view text) {
  for (const RulePattern& pattern : patterns) {
    if (pattern.search(text)) return true;
  }
  return false;
}

// Example with allowed_sections {"audio"} and an empty blocked list: a catalog tag in section
// "Display" becomes "display", is not allowed, and gives risk; a tag not in catalog_keys gives
// volatile before any section is looked at.
std::string catalog_mode(const std::string& tag, const ClassificationRules& rules, const CatalogKeys& catalog_keys,
                         const CatalogMap* catalog_meta) {
  if (!catalog_keys.contains(tag)) return std::string(CATEGORY_VOLATILE);
  const auto& blocked = rules.blocked_sections;
  const auto& allowed = rules.allowed_sections;
  if (blocked.empty() && allowed.empty()) return std::string(CATEGORY_PORTABLE);
  std::string section;
  if (catalog_meta && !catalog_meta->empty()) {
    const auto entry = catalog_meta->find(tag);
    if (entry != catalog_meta->end()) section = lower_text(trim(entry->second.section));
  }
  if (!blocked.empty() && blocked.contains(section)) return std::string(CATEGORY_RISK);
  // A tag with no known section (no meta, no entry or an empty section) passes the allow list,
  // because the check needs a non-empty section.
  if (!allowed.empty() && !section.empty() && !allowed.contains(section)) return std::string(CATEGORY_RISK);
  return std::string(CATEGORY_PORTABLE);
}

// The explicit path lists are checked in the order volatile, risk, portable, so a path in two
// lists gets the earlier category.
std::string legacy_mode(std::string_view key, std::string_view path, std::string_view value,
                        const ClassificationRules& rules) {
  const std::string path_text(path);
  if (rules.volatile_explicit_keys.contains(path_text)) return std::string(CATEGORY_VOLATILE);
  if (rules.risk_explicit_keys.contains(path_text)) return std::string(CATEGORY_RISK);
  if (rules.portable_explicit_keys.contains(path_text)) return std::string(CATEGORY_PORTABLE);
  std::string combined;
  combined.reserve(key.size() + path.size() + value.size() + 2);
  // The volatile and risk patterns search "key path value" joined by single spaces; only the
  // path-like pattern looks at the value alone.
  combined.append(key).append(" ").append(path).append(" ").append(value);
  if (any_found(rules.volatile_regex, combined)) return std::string(CATEGORY_VOLATILE);
  if (any_found(rules.risk_regex, combined)) return std::string(CATEGORY_RISK);
  if (any_found(rules.pathlike_regex, value)) return std::string(CATEGORY_RISK);
  return std::string(CATEGORY_UNKNOWN);
}

}  // namespace

RulesType::RulesType(const char* path) : path_(path_from_utf8(path)) {}
RulesType::RulesType(const std::string& path) : path_(path_from_utf8(path)) {}

RulesMap load_rules(const std::filesystem::path& rules_path) {
  RulesMap rules = read_json_file(rules_path);
  if (!rules.is_object()) throw Error(path_text(rules_path) + ": die Regeldatei muss ein JSON-Objekt enthalten.");
  return rules;
}

const RulesMap& _load_rules_any(const RulesType& rules_or_path, RulesMap& storage) {
  // A given map is returned as it is and storage stays untouched; a file's map lives in the
  // caller's storage, so the reference is valid only as long as that.
  if (rules_or_path.map()) return *rules_or_path.map();
  storage = load_rules(rules_or_path.path());
  return storage;
}

std::string rules_text(const RulesMap& rules, std::string_view key, std::string_view fallback) {
  const ordered_json& value = member_or_null(rules, key);
  if (value.is_null()) return std::string(fallback);
  if (!value.is_string()) bad_rule(key, "ein Text");
  return value.get<std::string>();
}

std::vector<std::string> _flatten_strings(const ordered_json& value) {
  std::vector<std::string> out;
  if (value.is_string()) {
    out.push_back(value.get<std::string>());
  } else if (value.is_array()) {
    for (const auto& item : value) {
      if (item.is_string()) {
        out.push_back(item.get<std::string>());
      } else if (item.is_array()) {
        for (const auto& inner : item) {
          if (inner.is_string()) out.push_back(inner.get<std::string>());
        }
      }
    }
  }
  return out;
}

std::vector<RulePattern> _compile_patterns(const ordered_json& value) {
  std::vector<RulePattern> out;
  for (const std::string& text : _flatten_strings(value)) {
    if (auto pattern = RulePattern::compile(text)) out.push_back(std::move(*pattern));
  }
  return out;
}

RulePattern _compile_single(const ordered_json& value) {
  const std::vector<std::string> texts = _flatten_strings(value);
  std::string joined;
  if (texts.empty()) {
    joined = DEFAULT_PATHLIKE_PATTERN;
  } else if (texts.size() == 1) {
    joined = texts.front();
  } else {
    for (std::size_t i = 0; i < texts.size(); ++i) {
      // Each text gets its own non-capturing group, so an alternation inside one text stays inside
      // it: ["a|b", "c"] becomes "(?:a|b)|(?:c)".
      joined += (i == 0 ? "(?:" : "|(?:") + texts[i] + ")";
    }
  }
  if (auto pattern = RulePattern::compile(joined)) return std::move(*pattern);
  // Dereferenced without a check, relying on the fixed default pattern compiling.
  return *RulePattern::compile(DEFAULT_PATHLIKE_PATTERN);
}

ClassificationRules::ClassificationRules(const RulesMap& rules) {
  if (!rules.is_object()) throw Error("Regeln: die Regeln müssen ein JSON-Objekt sein.");
  always_block_keys = text_set(rules, "always_block_keys", false);
  always_allow_keys = text_set(rules, "always_allow_keys", false);
  blocked_sections = text_set(rules, "blocked_sections", true);
  allowed_sections = text_set(rules, "allowed_sections", true);
  volatile_explicit_keys = text_set(rules, "volatile_explicit_keys", false);
  risk_explicit_keys = text_set(rules, "risk_explicit_keys", false);
  portable_explicit_keys = text_set(rules, "portable_explicit_keys", false);
  volatile_regex = _compile_patterns(member_or_null(rules, "volatile_regex"));
  risk_regex = _compile_patterns(member_or_null(rules, "risk_regex"));
  // Because _compile_single always returns a pattern, this list holds exactly one.
  pathlike_regex.push_back(_compile_single(member_or_null(rules, "pathlike_regex")));
}

std::string classify_key_value(std::string_view key, std::string_view path, std::string_view value,
                               const ClassificationRules& rules, const CatalogKeys* catalog_keys,
                               const CatalogMap* catalog_meta) {
  const std::string tag = _tag_from_path(path);
  // The always lists compare the last path part only and come before both modes; a tag in both
  // lists is blocked.
  if (rules.always_block_keys.contains(tag)) return std::string(CATEGORY_VOLATILE);
  if (rules.always_allow_keys.contains(tag)) return std::string(CATEGORY_PORTABLE);
  if (catalog_keys) return catalog_mode(tag, rules, *catalog_keys, catalog_meta);
  return legacy_mode(key, path, value, rules);
}

std::string classify_key_value(std::string_view key, std::string_view path, std::string_view value,
                               const RulesMap& rules, const CatalogKeys* catalog_keys, const CatalogMap* catalog_meta) {
  // Builds ClassificationRules anew on every call, so each call compiles all patterns again and
  // can throw the same rule errors.
  return classify_key_value(key, path, value, ClassificationRules(rules), catalog_keys, catalog_meta);
}

std::string lower_text(std::string_view text) {
  // Maps each code point one to one with utf8proc_tolower, so "Ä" becomes "ä" and the number of
  // code points never changes.
  std::u32string code_points = utf8_to_u32(text);
  for (char32_t& c : code_points) {
    c = static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c)));
  }
  return u32_to_utf8(code_points);
}

}  // namespace deckhort
