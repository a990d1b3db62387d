#pragma once

// Listing and classifying the keys that differ between two settings.xml files.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "deckhort/settings_diff/rules.h"

namespace deckhort {

// Shown for the side that has no element with the key.
inline constexpr std::string_view MISSING_VALUE = "(nicht vorhanden)";

struct DiffItem {
  std::string key;
  std::string path;
  std::string a_value;
  std::string b_value;
  std::string category;
  bool selected = false;

  friend bool operator==(const DiffItem&, const DiffItem&) = default;
};

// True for `risk` and `portable`.
bool default_selected(std::string_view category);

// Where the catalog named by `catalog_path` lies: an absolute path as it is; a relative one
// containing "options_catalog" is config/options_catalog.json in the package folder; any other
// relative path lies under the package folder.
std::filesystem::path resolve_catalog_path(std::string_view catalog_path);

// Every key whose value differs or that only one file has, in ascending key order, classified
// against the catalog the rules name. An empty catalog is downloaded once from the rules'
// `catalog_url`; a failed download is silent and leaves legacy classification.
std::vector<DiffItem> diff_settings(const std::filesystem::path& a_xml, const std::filesystem::path& b_xml,
                                    const RulesType& rules_or_path);

// diff_settings with the source as A and the target as B.
std::vector<DiffItem> compute_diffs(const std::filesystem::path& source_xml, const std::filesystem::path& target_xml,
                                    const RulesType& rules_or_path);

}  // namespace deckhort
