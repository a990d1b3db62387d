/*
 * Compares two settings.xml files by flattening both into sorted key-to-entry maps. One merge walk
 * then emits an item for each key that only one side has or whose values differ. Each item is
 * classified against the compiled rules and, when available, the options catalog. The catalog is
 * read from the path the rules name and downloaded only when the stored one is empty; without it,
 * classification gets null catalog pointers.
 */
#include "deckhort/settings_diff/diff.h"

#include <exception>
#include <optional>

#include "deckhort/options_catalog/update.h"
#include "deckhort/platform/resources.h"
#include "deckhort/settings_diff/identity.h"
#include "deckhort/base/text.h"

namespace deckhort {

namespace {

// Catalog entries, downloaded once when the stored catalog is empty. Any failure of the download
// or of saving it is dropped on purpose: the comparison then goes on in legacy mode.
CatalogMap load_or_fetch_catalog(const RulesMap& rules) {
  const std::filesystem::path location = resolve_catalog_path(rules_text(rules, "catalog_path", DEFAULT_CATALOG_PATH));
  CatalogMap catalog = load_catalog(location);
  if (!catalog.empty()) return catalog;
  try {
    return update_catalog(location, rules_text(rules, "catalog_url", DEFAULT_CATALOG_URL));
  } catch (const std::exception&) {
    return {};
  }
}

// classified_value is what classification sees: A's value when A has the key, otherwise B's. A key
// only B has is therefore classified by its real value, not by the missing marker.
DiffItem make_item(const std::string& key, const FlatEntry& entry, std::string a_value, std::string b_value,
                   const std::string& classified_value, const ClassificationRules& rules,
                   const CatalogKeys* catalog_keys, const CatalogMap* catalog_meta) {
  DiffItem item;
  item.key = key;
  item.path = entry.path;
  item.a_value = std::move(a_value);
  item.b_value = std::move(b_value);
  item.category = classify_key_value(key, entry.path, classified_value, rules, catalog_keys, catalog_meta);
  item.selected = default_selected(item.category);
  return item;
}

}  // namespace

bool default_selected(std::string_view category) { return category == CATEGORY_RISK || category == CATEGORY_PORTABLE; }

// Example: "data/options_catalog_v2.json" becomes <package>/config/options_catalog.json, dropping
// its own folder and name, while "data/other.json" becomes <package>/data/other.json.
std::filesystem::path resolve_catalog_path(std::string_view catalog_path) {
  const std::filesystem::path path = path_from_utf8(catalog_path);
  if (path.is_absolute()) return path;
  if (catalog_path.find("options_catalog") != std::string_view::npos) {
    return package_dir() / "config" / "options_catalog.json";
  }
  return package_dir() / path;
}

std::vector<DiffItem> diff_settings(const std::filesystem::path& a_xml, const std::filesystem::path& b_xml,
                                    const RulesType& rules_or_path) {
  RulesMap storage;
  const RulesMap& rules = _load_rules_any(rules_or_path, storage);
  const ClassificationRules compiled(rules);
  const CatalogMap catalog = load_or_fetch_catalog(rules);
  // With an empty catalog, both the key set and the metadata stay null; make_item hands them on to
  // classify_key_value so that it classifies without a catalog.
  std::optional<CatalogKeys> catalog_keys;
  if (!catalog.empty()) {
    catalog_keys.emplace();
    catalog_keys->reserve(catalog.size());
    for (const auto& [name, entry] : catalog) catalog_keys->insert(name);
  }
  const CatalogKeys* keys = catalog_keys ? &*catalog_keys : nullptr;
  const CatalogMap* meta = catalog_keys ? &catalog : nullptr;

  const FlatMap a = flatten_settings_xml(a_xml);
  const FlatMap b = flatten_settings_xml(b_xml);

  // Both maps are sorted: one merge walk gives the union in ascending key order.
  std::vector<DiffItem> items;
  auto ia = a.begin();
  auto ib = b.begin();
  while (ia != a.end() || ib != b.end()) {
    // Trace: A={a:1,c:2} and B={b:1,c:3} give a (only in A), then b (only in B), then c (2 against
    // 3). Equal values for c would give no item.
    if (ib == b.end() || (ia != a.end() && ia->first < ib->first)) {
      items.push_back(make_item(ia->first, ia->second, ia->second.value, std::string(MISSING_VALUE), ia->second.value,
                                compiled, keys, meta));
      ++ia;
    } else if (ia == a.end() || ib->first < ia->first) {
      items.push_back(make_item(ib->first, ib->second, std::string(MISSING_VALUE), ib->second.value, ib->second.value,
                                compiled, keys, meta));
      ++ib;
    } else {
      if (ia->second.value != ib->second.value) {
        items.push_back(make_item(ia->first, ia->second, ia->second.value, ib->second.value, ia->second.value, compiled,
                                  keys, meta));
      }
      ++ia;
      ++ib;
    }
  }
  return items;
}

std::vector<DiffItem> compute_diffs(const std::filesystem::path& source_xml, const std::filesystem::path& target_xml,
                                    const RulesType& rules_or_path) {
  return diff_settings(source_xml, target_xml, rules_or_path);
}

}  // namespace deckhort
