/*
 * Reads and writes the options catalog JSON file through ordered_json. load_catalog turns the
 * "keys" object into a CatalogMap, load_catalog_snapshot reads only the stamp and counts the
 * members, merge_catalog_entries combines a stored map with a fresh parse, and save_catalog writes
 * a whole new document. Both readers share the existence check and the top-level object check, so
 * a missing file gives an empty result while a malformed one throws. A save rebuilds the document
 * from the map alone, so stored members other than the four it writes are not carried over.
 */
#include "deckhort/options_catalog/store.h"

#include <system_error>

#include "deckhort/base/error.h"
#include "deckhort/base/text.h"
#include "deckhort/options_catalog/json_form.h"
#include "deckhort/options_catalog/timestamp.h"
#include "deckhort/platform/error_codes.h"
#include "deckhort/platform/file_io.h"
#include "deckhort/platform/json_file.h"
#include "deckhort/platform/paths.h"

namespace deckhort {

namespace fs = std::filesystem;

namespace {

// In the merge, a parsed section equal to this text counts as no section, the same as a blank one.
const char* const UNKNOWN_SECTION = "(unknown)";

// Text of a value where the file holds something other than a string: null reads as empty
// text, anything else as its compact JSON form (5, true, [1,2]).
std::string _value_text(const ordered_json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return {};
  return value.dump();
}

std::string _member_text(const ordered_json& object, const char* name) {
  const auto it = object.find(name);
  // A missing member reads as empty text, the same as a null one.
  return it == object.end() ? std::string() : _value_text(*it);
}

bool _file_exists(const fs::path& path) {
  std::error_code ec;
  // exists reports an absent path as false without an error, so only other failures, such as a
  // folder that may not be read, set ec and throw.
  const bool exists = fs::exists(path, ec);
  if (ec) throw Error(path_text(path) + ": " + platform::failure_reason_text(ec));
  return exists;
}

ordered_json _read_document(const fs::path& catalog_path) {
  ordered_json document = read_json_file(catalog_path);
  if (!document.is_object()) {
    throw Error(path_text(catalog_path) + ": Ungültiger Katalog: oberste Ebene ist kein JSON-Objekt");
  }
  return document;
}

}  // namespace

CatalogMap load_catalog(const fs::path& catalog_path) {
  CatalogMap catalog;
  if (!_file_exists(catalog_path)) return catalog;
  const ordered_json document = _read_document(catalog_path);
  const auto keys = document.find("keys");
  // A document without "keys" is an empty catalog, while a "keys" of any other type than an object
  // throws below.
  if (keys == document.end()) return catalog;
  if (!keys->is_object()) {
    throw Error(path_text(catalog_path) + ": Ungültiger Katalog: \"keys\" ist kein JSON-Objekt");
  }
  for (const auto& [key, value] : keys->items()) {
    // The entry's key is the member name, so it always equals the map key it is stored under.
    CatalogEntry entry{key, {}, {}};
    // An object supplies section and description; any other value is taken as the section alone,
    // so "k": "Audio" gives section Audio with an empty description.
    if (value.is_object()) {
      entry.section = _member_text(value, "section");
      entry.description = _member_text(value, "description");
    } else {
      entry.section = _value_text(value);
    }
    catalog.insert_or_assign(key, std::move(entry));
  }
  return catalog;
}

CatalogSnapshot load_catalog_snapshot(const fs::path& catalog_path) {
  CatalogSnapshot snapshot;
  if (!_file_exists(catalog_path)) return snapshot;
  const ordered_json document = _read_document(catalog_path);
  const auto stamp = document.find("generated_at");
  // A null stamp stays absent; a number or boolean is kept as its JSON text.
  if (stamp != document.end() && !stamp->is_null()) snapshot.generated_at = _value_text(*stamp);
  const auto keys = document.find("keys");
  // Unlike load_catalog, a "keys" that is not an object leaves the count at zero instead of
  // throwing.
  if (keys != document.end() && keys->is_object()) {
    snapshot.key_count = static_cast<std::int64_t>(keys->size());
  }
  return snapshot;
}

CatalogMap merge_catalog_entries(const CatalogMap& existing, const CatalogMap& parsed) {
  CatalogMap merged;
  for (const auto& [key, old_entry] : existing) {
    // A key the parse no longer has is dropped unless it carries a description.
    if (!parsed.contains(key) && !is_blank(old_entry.description)) merged.emplace(key, old_entry);
  }
  for (const auto& [key, new_entry] : parsed) {
    CatalogEntry entry{key, new_entry.section, new_entry.description};
    const auto old = existing.find(key);
    if (old != existing.end()) {
      // Existing {Audio, Gain} with parsed {"(unknown)", ""} gives {Audio, Gain}; parsed {Video,
      // New} replaces both.
      if (is_blank(entry.description) && !is_blank(old->second.description)) {
        entry.description = old->second.description;
      }
      if ((is_blank(entry.section) || entry.section == UNKNOWN_SECTION) && !is_blank(old->second.section)) {
        entry.section = old->second.section;
      }
    }
    // emplace cannot meet a key twice: the first loop only added keys absent from parsed.
    merged.emplace(key, std::move(entry));
  }
  return merged;
}

void save_catalog(const fs::path& catalog_path, const CatalogMap& entries, const std::string& source_url) {
  const fs::path folder = catalog_path.parent_path();
  // A bare file name has an empty parent, the current folder, which needs no creation.
  if (!folder.empty()) {
    if (const std::error_code error = create_folders(folder)) throw Error(folder_not_made_message(folder, error));
  }
  ordered_json document = ordered_json::object();
  // The stamp is the time of writing, not of the download.
  document["generated_at"] = format_catalog_timestamp(std::chrono::system_clock::now());
  document["source"] = source_url;
  document["key_count"] = static_cast<std::int64_t>(entries.size());
  document["keys"] = catalog_keys_to_json(entries);
  std::string text;
  // Serialization throws on invalid UTF-8 in any string; that is reported before anything is
  // written, so the old file stays as it was.
  try {
    text = to_json_text(document);
  } catch (const nlohmann::json::exception&) {
    throw Error(path_text(catalog_path) + ": Katalog enthält ungültiges UTF-8 und wurde nicht geschrieben");
  }
  write_file_atomically(catalog_path, text);
}

}  // namespace deckhort
