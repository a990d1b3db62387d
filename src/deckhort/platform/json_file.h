#pragma once

// Reading and writing the tool's JSON files (configuration, catalog, templates).

#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace deckhort {

using ordered_json = nlohmann::ordered_json;

// Parses JSON text. Rejects a byte-order mark (the tool never writes one, and nlohmann would
// silently skip it), invalid UTF-8 and invalid JSON; throws deckhort::Error with the reason.
ordered_json parse_json_text(std::string_view text);

// The same into a value whose objects keep their members sorted by name instead of in their
// order: reading an object of n members then costs n log n instead of n² (a backup record
// holds one hash per file).
nlohmann::json parse_json_text_sorted(std::string_view text);

// Reads and parses a JSON file; the error names the file and the reason.
ordered_json read_json_file(const std::filesystem::path& file);

// Two-space indentation, non-ASCII unescaped, "{}"/"[]" for empty containers, no final line end,
// platform line ends.
std::string to_json_text(const ordered_json& value);

}  // namespace deckhort
