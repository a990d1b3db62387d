// The JSON reader that every configuration, catalog and template file goes through, on any
// bytes: bad input is refused with deckhort::Error, and what it accepts is written back as
// the same value.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "deckhort/base/error.h"
#include "deckhort/platform/json_file.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  deckhort::ordered_json value;
  try {
    value = deckhort::parse_json_text(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const deckhort::Error&) {
    return 0;
  }
  DECKHORT_FUZZ_CHECK(deckhort::parse_json_text(deckhort::to_json_text(value)) == value);
  return 0;
}
