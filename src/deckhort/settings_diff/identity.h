#pragma once

// Naming every element of a settings.xml: identity keys, values, the flattened map that the
// comparison works on, the lookup that the apply step works on, and reading a key back.

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "deckhort/settings_diff/xml_document.h"

namespace deckhort {

// One element of the flattened map. The element itself is not kept: nothing reads it, and
// dropping the tree right after flattening halves the memory a large comparison needs.
struct FlatEntry {
  std::string path;
  std::string value;

  friend bool operator==(const FlatEntry&, const FlatEntry&) = default;
};

// Identity key -> entry, in ascending key order (byte order of UTF-8).
using FlatMap = std::map<std::string, FlatEntry>;

// Identity key -> element.
using LookupMap = std::unordered_map<std::string, XmlElement*>;

// What an identity key fixes: the path and the attributes it names.
struct ParsedIdentityKey {
  std::string path;
  std::map<std::string, std::string> attributes;
};

// "path", "path|@name=N" or "path|a=1,b=2" (attributes other than `modified`, sorted by name).
std::string _node_identity(std::string_view path, const XmlElement& element);

// The `value` attribute when present; else the trimmed text when not empty; else the attributes
// other than `modified` as "a=1;b=2" (sorted by name; the empty text when there are none).
std::string _node_value(const XmlElement& element);

// Every element with non-blank text or at least one attribute; among elements sharing a key the
// first in document order is kept. Throws deckhort::Error for an unreadable or malformed file,
// and when the keys of a pathologically deep document would exceed 256 MiB.
FlatMap flatten_settings_xml(const std::filesystem::path& xml_path);

// The same for an already parsed tree.
FlatMap flatten_settings_tree(const XmlElement& root);

// Every element under `root`; among elements sharing a key the last in document order is kept.
// Throws deckhort::Error when the keys of a pathologically deep document would exceed 256 MiB.
LookupMap _build_lookup_by_key(XmlElement& root);

// The lookup restricted to the given keys (same tie-break). Only elements whose depth and path
// fit one of the keys get an identity computed, so it stays linear on deeply nested documents.
LookupMap lookup_keys(XmlElement& root, const std::vector<std::string>& keys);

// How many elements under `root` have exactly this path.
std::size_t count_elements_with_path(const XmlElement& root, std::string_view path);

ParsedIdentityKey _parse_identity_key(std::string_view key);

// The attributes that the key fixes, in the order they first appear in it (a later piece with the
// same name replaces the value in place): the order in which a created element receives them.
std::vector<std::pair<std::string, std::string>> identity_key_attributes(std::string_view key);

// The part after the last "/", trimmed; the empty text for an empty path.
std::string _tag_from_path(std::string_view path);

// The option tag of an identity key: that of the part before the first "|".
std::string option_tag_from_identity(std::string_view key);

}  // namespace deckhort
