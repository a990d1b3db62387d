#pragma once

// Downloading VirtualDJ's options list page and bringing the stored catalog up to date.

#include <filesystem>
#include <string>

#include "deckhort/options_catalog/store.h"

namespace deckhort {

// https://www.virtualdj.com/manuals/virtualdj/appendix/optionslist.html
extern const char* const DEFAULT_CATALOG_URL;

// Reads the stored catalog (before any network traffic), downloads and parses the page, refuses
// a parse of fewer than 200 entries, merges and saves. Returns the map exactly as saved.
// Throws deckhort::Error with the message on any failure; nothing is written unless the save
// itself fails (which keeps the old file). Two updates of one catalog path never write at once,
// inside this process or across processes.
CatalogMap update_catalog(const std::filesystem::path& catalog_path, const std::string& url = DEFAULT_CATALOG_URL);

}  // namespace deckhort
