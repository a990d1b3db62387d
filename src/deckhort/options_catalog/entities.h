#pragma once

// Decoding of HTML character references as the HTML standard decodes them in text.

#include <cstddef>
#include <string>
#include <string_view>

namespace deckhort {

struct NamedReference {
  std::string_view name;   // without "&"; ends with ";" unless it is a legacy name
  std::string_view value;  // UTF-8
};

// Sorted by name in byte order.
extern const NamedReference NAMED_REFERENCES[];
extern const std::size_t NAMED_REFERENCE_COUNT;

// Decodes named references (longest match, legacy names without ";" included) and decimal and
// hexadecimal numeric references with or without ";". Numeric values 0, surrogates and values
// past U+10FFFF give U+FFFD, 0x80..0x9F their Windows-1252 character (the C1 control itself
// where that code page has none); other control characters than HTML white space and
// noncharacters are dropped. Anything else stays as written. One
// left-to-right scan: decoded text is not scanned again.
std::string decode_character_references(std::string_view text);

}  // namespace deckhort
