#pragma once

// Readable test failure output for catalog entries.

#include <ostream>

#include "deckhort/options_catalog/store.h"

namespace deckhort {

inline void PrintTo(const CatalogEntry& entry, std::ostream* out) {
  *out << "{" << entry.key << " | " << entry.section << " | " << entry.description << "}";
}

}  // namespace deckhort
