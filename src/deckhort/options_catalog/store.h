#pragma once

// The options catalog file (options_catalog.json) and the four operations on it: reading the
// map, reading the short summary, merging a fresh parse into the stored map, and writing it.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace deckhort {

// One documented option. `key` equals the map key it is stored under.
struct CatalogEntry {
  std::string key;
  std::string section;
  std::string description;

  friend bool operator==(const CatalogEntry&, const CatalogEntry&) = default;
};

// Key order is byte order of UTF-8, which is Unicode code point order.
using CatalogMap = std::map<std::string, CatalogEntry>;

// The summary the update dialog shows before and after an update.
struct CatalogSnapshot {
  // The file's `generated_at` as stored; absent when the file, the member or its value is
  // missing (null). A value that is not a string is carried as its JSON text.
  std::optional<std::string> generated_at;
  // Members of `keys`, counted on reading (the stored `key_count` is never trusted).
  std::int64_t key_count = 0;
};

// Reads the catalog; a missing file gives an empty map. Throws deckhort::Error with the reason
// when the file cannot be read, is not UTF-8, not JSON (a BOM included), its top level is not
// an object, or `keys` is present but not an object.
CatalogMap load_catalog(const std::filesystem::path& catalog_path);

// Reads the summary; a missing file gives {absent, 0}. A `keys` that is not an object counts
// as empty. Fails like load_catalog on an unreadable or malformed file.
CatalogSnapshot load_catalog_snapshot(const std::filesystem::path& catalog_path);

// Union of both maps: parsed values win, but a blank parsed description or a blank/"(unknown)"
// parsed section keeps the existing one; an existing-only entry survives only with a
// non-blank description.
CatalogMap merge_catalog_entries(const CatalogMap& existing, const CatalogMap& parsed);

// Writes the catalog (creating missing folders) atomically, stamped with the current UTC time.
// Throws deckhort::Error when the folder or file cannot be written.
void save_catalog(const std::filesystem::path& catalog_path, const CatalogMap& entries, const std::string& source_url);

}  // namespace deckhort
