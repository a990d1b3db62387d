// The options list page parser on any bytes, the way a download and `catalog parse` feed it.
// It never fails, and what it finds can always be saved as JSON.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "deckhort/platform/json_file.h"
#include "deckhort/options_catalog/http.h"
#include "deckhort/options_catalog/json_form.h"
#include "deckhort/options_catalog/parser.h"
#include "deckhort/options_catalog/parser_internal.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const deckhort::CatalogMap direct = deckhort::parse_options_catalog_from_html(bytes);
  const deckhort::CatalogMap downloaded =
      deckhort::parse_options_catalog_from_valid_utf8(deckhort::catalog_internal::decode_page_bytes(std::string(bytes)));
  for (const auto* map : {&direct, &downloaded}) {
    for (const auto& [key, entry] : *map) DECKHORT_FUZZ_CHECK(!key.empty() && key == entry.key);
    // Throws on text that is not UTF-8, as the catalog file would then be unreadable.
    (void)deckhort::to_json_text(deckhort::catalog_keys_to_json(*map));
  }
  return 0;
}
