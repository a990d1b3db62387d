#pragma once

// The JSON form of catalog entries: key -> {"section", "description"}, ascending key order.

#include "deckhort/platform/json_file.h"
#include "deckhort/options_catalog/store.h"

namespace deckhort {

// Linear in the number of entries: the map's keys are unique and already in order, so they are
// appended without the per-insert lookup of an ordered JSON object.
ordered_json catalog_keys_to_json(const CatalogMap& catalog);

}  // namespace deckhort

namespace deckhort {

// The same entries as JSON text, two-space indentation, ending in a line feed: the form the CLI
// prints. Written directly, without building a JSON tree, as pages with thousands of options
// pass through here.
std::string catalog_keys_to_json_text(const CatalogMap& catalog);

}  // namespace deckhort
