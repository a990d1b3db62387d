#pragma once

// Bringing an XML file's bytes into UTF-8 before parsing, whatever encoding the file declares.

#include <cstddef>
#include <string>
#include <string_view>

namespace deckhort {

// "Zeile 3, Spalte 7" for a byte offset into UTF-8 text (lines and columns count from 1,
// columns in characters).
std::string xml_position_text(std::string_view text, std::size_t offset);

// Returns the document as UTF-8 without a byte-order mark. The encoding comes from a
// byte-order mark (UTF-8, UTF-16, UTF-32), else from the bytes of "<?xml" in UTF-16, else
// from the declaration's encoding (absent means UTF-8). The result is checked to be valid
// UTF-8 without control characters that XML forbids. Throws deckhort::Error that names
// `source_name`, the reason and the position.
std::string xml_bytes_to_utf8(std::string bytes, std::string_view source_name);

// Appends the character a reference names ("amp" for "&amp;", "#38", "#x26") and returns
// true: the five predefined entities and character references of characters XML allows. Any
// other name gives false, so that no declared entity is ever expanded. `out` may be null
// when only the check is wanted.
bool append_xml_reference(std::string* out, std::string_view name);

}  // namespace deckhort
