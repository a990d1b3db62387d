#pragma once

// The update with the download's knobs exposed, for tests (short time-outs, a test CA).

#include <filesystem>
#include <string>

#include "deckhort/options_catalog/http.h"
#include "deckhort/options_catalog/store.h"

namespace deckhort::catalog_internal {

// Fewer parsed entries than this are refused: the page cannot be the real list.
inline constexpr std::size_t MINIMUM_PARSED_ENTRIES = 200;

CatalogMap update_catalog_with(const std::filesystem::path& catalog_path, const std::string& url,
                               const FetchOptions& options);

}  // namespace deckhort::catalog_internal
