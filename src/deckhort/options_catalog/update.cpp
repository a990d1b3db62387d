#include "deckhort/options_catalog/update.h"

#include "deckhort/base/error.h"
#include "deckhort/options_catalog/file_lock.h"
#include "deckhort/options_catalog/parser_internal.h"
#include "deckhort/options_catalog/update_internal.h"

namespace deckhort {

// The site's host is kept in one place so that a move of VirtualDJ's site is a one-line change.
const char* const DEFAULT_CATALOG_URL = "https://www.virtualdj.com/manuals/virtualdj/appendix/optionslist.html";

namespace catalog_internal {

CatalogMap update_catalog_with(const std::filesystem::path& catalog_path, const std::string& url,
                               const FetchOptions& options) {
  // A broken stored catalog fails the update before any network traffic.
  load_catalog(catalog_path);
  const CatalogMap parsed = parse_options_catalog_from_valid_utf8(fetch_html(url, options));
  if (parsed.size() < MINIMUM_PARSED_ENTRIES) {
    throw Error("Catalog parse looks wrong (only " + std::to_string(parsed.size()) +
                " keys). URL/HTML structure may have changed.");
  }
  // Another update may have written the file during the download: merge into what is stored
  // now, under the lock, so neither update's result is lost.
  const CatalogWriteLock lock(catalog_path);
  CatalogMap merged = merge_catalog_entries(load_catalog(catalog_path), parsed);
  save_catalog(catalog_path, merged, url);
  return merged;
}

}  // namespace catalog_internal

CatalogMap update_catalog(const std::filesystem::path& catalog_path, const std::string& url) {
  return catalog_internal::update_catalog_with(catalog_path, url, {});
}

}  // namespace deckhort
