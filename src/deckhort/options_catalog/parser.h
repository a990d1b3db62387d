#pragma once

// Turns the HTML text of VirtualDJ's options list page into a catalog map.

#include <string_view>

#include "deckhort/options_catalog/store.h"

namespace deckhort {

// Never fails: any text, the empty one included, gives a (possibly empty) map.
CatalogMap parse_options_catalog_from_html(std::string_view html);

}  // namespace deckhort
