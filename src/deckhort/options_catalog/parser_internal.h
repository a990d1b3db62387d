#pragma once

// The parser's building blocks, visible to the tests.

#include <string>
#include <string_view>
#include <vector>

#include "deckhort/options_catalog/store.h"

namespace deckhort {

// The parser for text already known to be valid UTF-8 (skips the second validation of a page
// that decode_page_bytes has just checked).
CatalogMap parse_options_catalog_from_valid_utf8(std::string_view html);

// One run of the parser over one page; holds the result map of that run.
class OptionsListParser {
 public:
  // `html` must be valid UTF-8.
  CatalogMap parse(std::string_view html);

  // Decodes references, turns every white-space run into one blank and trims.
  static std::string _clean_text(std::string_view text);
  // Text of an HTML fragment with a line feed wherever the markup breaks a line.
  static std::string _html_to_text(std::string_view html);

  // Adds a key or fills the gaps of its entry: the first store wins.
  void _store_entry(std::string_view key, const std::string& section, std::string_view description);
  // The line pass over plain text.
  void _add_from_text_block(std::string_view text, const std::string& section);

 private:
  // `already_clean`: the description is the result of _clean_text (cleaned once more here).
  void _store(std::string_view key, const std::string& section, std::string_view description, bool already_clean);
  // True when the key's entry has a description and a section: no store can change it.
  bool _is_settled(std::string_view key) const;
  bool _starts_with_settled_key(std::string_view raw_line) const;
  // Stores the bold names of a block with their descriptions; returns the part of the block
  // before the first of them (all of it when it has none).
  std::string_view _marked_pass(std::string_view block, const std::string& section);
  void _whole_page_pass(std::string_view html, const std::vector<std::string>& headings_html);

  CatalogMap entries_;
};

}  // namespace deckhort
