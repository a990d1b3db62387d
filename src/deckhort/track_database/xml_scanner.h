#pragma once

// A validating pass over XML text that builds no tree: it reports elements and character data
// with their byte offsets, so a large database.xml can be read in one sweep and rewritten byte
// for byte. It refuses what the settings.xml reader refuses (malformed markup, entities other
// than the five predefined ones and character references, "--" in comments, "]]>" in text,
// "<" in attribute values, doubled attributes, a misplaced declaration or document type, text
// outside the root) and never expands an entity.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace deckhort {

// One attribute as it stands in the text: references are checked but not decoded.
struct XmlAttributeSpan {
  std::string_view name;
  std::string_view raw_value;  // between the quotes
  std::size_t value_offset = 0;
  char quote = '"';
};

// Receives the parts of a document in order. Offsets are byte offsets into the scanned text;
// `depth` is the number of elements open around the part (0 for the root element itself).
class XmlScanHandler {
 public:
  virtual ~XmlScanHandler() = default;
  // `end` is just past the start tag; `empty` for "<x/>", which has no end_element.
  virtual void start_element(std::string_view name, std::span<const XmlAttributeSpan> attributes, std::size_t start,
                             std::size_t end, bool empty, std::size_t depth) = 0;
  virtual void end_element(std::size_t start, std::size_t end, std::size_t depth) = 0;
  // A run of character data between two pieces of markup inside the root (a CDATA section is a
  // run of its own). `white_space_only`: nothing but spaces, tabs and line ends.
  virtual void character_data(std::size_t start, std::size_t end, bool white_space_only) = 0;
};

// What the scan learnt about the document besides its parts.
struct XmlScanFacts {
  std::optional<std::string> declared_encoding;  // lower-cased value from the XML declaration
  bool raw_apostrophe_in_attribute = false;      // a "'" written as itself inside "..."
  bool raw_greater_than_in_attribute = false;
  bool apostrophe_reference = false;  // "&apos;" somewhere
  bool greater_than_reference = false;
};

// Scans UTF-8 text (already checked for valid UTF-8 and the characters XML allows, no
// byte-order mark). Throws deckhort::Error "{source_name}: kein gültiges XML (Zeile L,
// Spalte C): {reason}".
XmlScanFacts scan_xml(std::string_view text, std::string_view source_name, XmlScanHandler& handler);

// The value of an attribute the scanner accepted: references decoded, and literal tabs and line
// ends turned into spaces as XML normalises attribute values.
std::string decode_attribute_value(std::string_view raw);

}  // namespace deckhort
