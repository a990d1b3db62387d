// The identity-key parser, on any text, one key per line: the keys a user passes to
// `migrate-settings --key` and `apply --key`, and those a template stores. Each is also looked
// up in a small settings tree, as the apply step does.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "deckhort/settings_diff/identity.h"
#include "deckhort/settings_diff/xml_document.h"
#include "fuzz_check.h"

namespace {

const deckhort::XmlDocument& sample_tree() {
  static const deckhort::XmlDocument document = deckhort::parse_xml_bytes(
      "<settings><options><language>English</language><folder name=\"a\" path=\"C:/x\"/>"
      "<deck id=\"1\" skin=\"b\" modified=\"yes\">x</deck></options><empty/></settings>",
      "sample");
  return document;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> keys;
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    keys.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  for (const std::string& key : keys) {
    const deckhort::ParsedIdentityKey parsed = deckhort::_parse_identity_key(key);
    DECKHORT_FUZZ_CHECK(parsed.path == key.substr(0, key.find('|')));
    const auto attributes = deckhort::identity_key_attributes(key);
    DECKHORT_FUZZ_CHECK(attributes.size() == parsed.attributes.size());
    for (const auto& [name, value] : attributes) DECKHORT_FUZZ_CHECK(parsed.attributes.at(name) == value);
    DECKHORT_FUZZ_CHECK(deckhort::option_tag_from_identity(key) == deckhort::_tag_from_path(parsed.path));
    (void)deckhort::count_elements_with_path(*sample_tree().root(), parsed.path);
  }
  for (const auto& [key, element] : deckhort::lookup_keys(*sample_tree().root(), keys)) {
    DECKHORT_FUZZ_CHECK(element != nullptr);
  }
  return 0;
}
