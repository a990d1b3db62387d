#pragma once

// The background half of the options catalog update: the catalog before and after, the keys
// that came and went, and the log lines the Migration tab shows.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "deckhort/options_catalog/store.h"

namespace deckhort::app {

struct CatalogUpdateOutcome {
  CatalogSnapshot previous_snapshot;
  CatalogSnapshot current_snapshot;
  std::vector<std::string> added_keys;    // ascending
  std::vector<std::string> removed_keys;  // ascending
};

// Reads the stored catalog, logs the address, updates the file from it and logs the outcome.
// Throws on any failure, with the message the user sees; nothing is logged after the address
// then.
CatalogUpdateOutcome run_catalog_update(const std::filesystem::path& catalog_path, const std::string& url,
                                        const std::function<void(const std::string&)>& log);

// "Neu: a, b": the keys joined into one line.
std::string joined_keys(const std::string& prefix, const std::vector<std::string>& keys);

}  // namespace deckhort::app
