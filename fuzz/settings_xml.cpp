// The settings.xml reader and the flattening that the comparison works on, on any bytes: a
// malformed file is refused with deckhort::Error, anything else is a finding. What it reads is
// UTF-8 whatever the file's encoding, so `flatten --json` can always print it.

#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "deckhort/base/error.h"
#include "deckhort/settings_diff/identity.h"
#include "deckhort/settings_diff/xml_document.h"
#include "deckhort/base/text.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  deckhort::XmlDocument document;
  try {
    document = deckhort::parse_xml_bytes(std::string(reinterpret_cast<const char*>(data), size), "settings.xml");
  } catch (const deckhort::Error&) {
    return 0;
  }
  DECKHORT_FUZZ_CHECK(document.root() != nullptr);
  deckhort::FlatMap flat;
  try {
    flat = deckhort::flatten_settings_tree(*document.root());
  } catch (const deckhort::Error&) {
    return 0;  // too deeply nested
  }
  nlohmann::ordered_json printed = nlohmann::ordered_json::object();
  for (const auto& [key, entry] : flat) {
    DECKHORT_FUZZ_CHECK(deckhort::is_valid_utf8(key) && deckhort::is_valid_utf8(entry.value));
    // The key names its element's path, and the comparison finds the element again by it.
    DECKHORT_FUZZ_CHECK(deckhort::_parse_identity_key(key).path == entry.path);
    printed[key] = {{"path", entry.path}, {"value", entry.value}};
  }
  (void)printed.dump(2, ' ', false, nlohmann::json::error_handler_t::strict);
  if (!flat.empty()) {
    const std::vector<std::string> keys{flat.begin()->first, flat.rbegin()->first};
    DECKHORT_FUZZ_CHECK(!deckhort::lookup_keys(*document.root(), keys).empty());
  }
  return 0;
}
