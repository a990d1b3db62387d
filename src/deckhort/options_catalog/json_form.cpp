/*
 * Writes catalog entries as JSON in the map's key order, either as a JSON tree or as indented
 * text. Every entry becomes an object with a "section" and a "description" member.
 */
#include "deckhort/options_catalog/json_form.h"

#include <string>
#include <string_view>

namespace deckhort {

ordered_json catalog_keys_to_json(const CatalogMap& catalog) {
  ordered_json keys = ordered_json::object();
  // The members are appended in place, which relies on the catalog's keys being unique and sorted.
  auto& members = keys.get_ref<ordered_json::object_t&>();
  members.reserve(catalog.size());
  for (const auto& [key, entry] : catalog) {
    ordered_json value = ordered_json::object();
    auto& fields = value.get_ref<ordered_json::object_t&>();
    fields.emplace_back("section", entry.section);
    fields.emplace_back("description", entry.description);
    members.emplace_back(key, std::move(value));
  }
  return keys;
}

namespace {

void _append_json_string(std::string& out, std::string_view text) {
  static constexpr char HEX[] = "0123456789abcdef";
  out += '"';
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Runs of ordinary bytes are copied with one append each. Bytes from 0x80 up pass through, so
    // UTF-8 stays as it is.
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text, run, i - run);
    run = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\u00";
        out += HEX[c >> 4];
        out += HEX[c & 0xF];
    }
  }
  out.append(text, run);
  out += '"';
}

}  // namespace

std::string catalog_keys_to_json_text(const CatalogMap& catalog) {
  // Without this, the loop would write "{\n\n}\n".
  if (catalog.empty()) return "{}\n";
  std::string out = "{\n";
  bool first = true;
  for (const auto& [key, entry] : catalog) {
    if (!first) out += ",\n";
    first = false;
    out += "  ";
    _append_json_string(out, key);
    out += ": {\n    \"section\": ";
    _append_json_string(out, entry.section);
    out += ",\n    \"description\": ";
    _append_json_string(out, entry.description);
    out += "\n  }";
  }
  out += "\n}\n";
  return out;
}

}  // namespace deckhort
