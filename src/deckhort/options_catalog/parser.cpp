#include "deckhort/options_catalog/parser.h"

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <vector>

#include "deckhort/base/text.h"
#include "deckhort/options_catalog/entities.h"
#include "deckhort/options_catalog/parser_internal.h"
#include "deckhort/options_catalog/regex.h"

namespace deckhort {

using catalog_internal::Regex;
using catalog_internal::REGEX_CASELESS;
using catalog_internal::REGEX_DOTALL;
using catalog_internal::REGEX_PLAIN;
using catalog_internal::RegexMatch;
using catalog_internal::WS;

namespace {

const std::string UNKNOWN_SECTION = "(unknown)";

// Fewer entries than this after the section passes start the whole-page pass.
constexpr std::size_t WHOLE_PAGE_THRESHOLD = 50;
// Lines shorter than this (in characters) are skipped by the line pass.
constexpr std::size_t SHORTEST_LINE = 2;

struct Patterns {
  Regex heading{"<h2[^>]*>(.*?)</h2>", REGEX_CASELESS | REGEX_DOTALL};
  // The bold name and the white space after it. Its description then runs lazily up to the next
  // "<strong" or "<h2" that ends a tag name, or to the end of the block (before a final line
  // feed); that end is found by `description_end` instead of a look-ahead at every character.
  Regex marked_head{std::string("<strong[^>]*>") + std::string(WS) + "*([A-Za-z0-9_]+)" + std::string(WS) +
                        "*</strong>" + std::string(WS) + "*",
                    REGEX_CASELESS | REGEX_DOTALL};
  Regex description_end{"<strong\\b|<h2\\b", REGEX_CASELESS};
  Regex line_break{std::string("<") + std::string(WS) + "*br" + std::string(WS) + "*/?>", REGEX_CASELESS};
  Regex block_tag{"</?(p|div|li|tr|table|ul|ol|section|article|h\\d)\\b[^>]*>", REGEX_CASELESS};
  Regex cell_tag{"</?(td|th)\\b[^>]*>", REGEX_CASELESS};
  Regex any_tag{"<[^>]+>", REGEX_PLAIN};
};

const Patterns& _patterns() {
  static const Patterns patterns;
  return patterns;
}

bool _is_key_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

// Length of the run of key characters at the start of the text.
std::size_t _key_run(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && _is_key_char(text[n])) ++n;
  return n;
}

bool _is_whole_key(std::string_view text) { return !text.empty() && _key_run(text) == text.size(); }

// Byte length of the white-space character at `pos` (Deckhort's set), 0 when there is none.
// Works on the bytes directly: the parser's hot loops run over megabytes of text.
std::size_t _space_at(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
  const unsigned lead = byte(pos);
  if (lead < 0x80) return ((lead >= 0x09 && lead <= 0x0D) || (lead >= 0x1C && lead <= 0x20)) ? 1 : 0;
  const unsigned b1 = byte(pos + 1);
  if (lead == 0xC2) return (b1 == 0x85 || b1 == 0xA0) ? 2 : 0;
  const unsigned b2 = byte(pos + 2);
  if (lead == 0xE1) return (b1 == 0x9A && b2 == 0x80) ? 3 : 0;  // U+1680
  if (lead == 0xE2) {
    // U+2000..U+200A, U+2028, U+2029, U+202F, U+205F
    if (b1 == 0x80 && ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF)) return 3;
    return (b1 == 0x81 && b2 == 0x9F) ? 3 : 0;
  }
  if (lead == 0xE3) return (b1 == 0x80 && b2 == 0x80) ? 3 : 0;  // U+3000
  return 0;
}

// Bytes that can start a white-space character: ASCII white space and the lead bytes of the
// non-ASCII ones. Every other byte is kept as it stands by the loops below.
constexpr auto SPACE_LEAD = [] {
  std::array<bool, 256> table{};
  for (unsigned c = 0x09; c <= 0x0D; ++c) table[c] = true;
  for (unsigned c = 0x1C; c <= 0x20; ++c) table[c] = true;
  for (unsigned c : {0xC2u, 0xE1u, 0xE2u, 0xE3u}) table[c] = true;
  return table;
}();

// Blank, tab, CR, FF, VT and the lead byte of U+00A0.
constexpr auto BLANK_LEAD = [] {
  std::array<bool, 256> table{};
  for (unsigned c : {0x20u, 0x09u, 0x0Du, 0x0Cu, 0x0Bu, 0xC2u}) table[c] = true;
  return table;
}();

std::size_t _blank_at(std::string_view text, std::size_t i) {
  const char c = text[i];
  if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') return 1;
  return (c == '\xC2' && i + 1 < text.size() && text[i + 1] == '\xA0') ? 2 : 0;
}

// The loops below rewrite a string in place: they never write more bytes than they have read.

// The last two steps of _html_to_text in one pass over the text, in place:
//  - every U+00A0 becomes a blank, then every run of blanks, tabs, CRs, FFs and VTs one blank;
//  - every "\n, white space, one or more \n" becomes one line feed.
// One pass gives the same text as two: the blank runs are white space in both, so a white-space
// run after a line feed spans the same characters before and after the blanks are collapsed.
void _collapse_blanks_and_empty_lines(std::string& text) {
  constexpr auto SPECIAL = [] {
    std::array<bool, 256> table = BLANK_LEAD;
    table['\n'] = true;
    return table;
  }();
  char* const data = text.data();
  const std::size_t size = text.size();
  const std::string_view view(data, size);
  std::size_t write = 0;
  std::size_t read = 0;
  while (read < size) {
    const char c = data[read];
    if (!SPECIAL[static_cast<unsigned char>(c)]) {
      data[write++] = c;
      ++read;
      continue;
    }
    if (c == '\n') {
      std::size_t last_feed = read;
      for (std::size_t j = read + 1, n = 0; j < size && (n = _space_at(view, j)) > 0; j += n) {
        if (data[j] == '\n') last_feed = j;
      }
      data[write++] = '\n';
      read = last_feed + 1;
      continue;
    }
    std::size_t n = _blank_at(view, read);
    if (n == 0) {
      data[write++] = c;
      ++read;
      continue;
    }
    while (n > 0) {
      read += n;
      n = read < size ? _blank_at(view, read) : 0;
    }
    data[write++] = ' ';
  }
  text.resize(write);
}

// Heading text: references decoded, tags replaced by blanks, cleaned.
std::string _section_name(std::string_view inner_html) {
  const std::string decoded = trim(decode_character_references(inner_html));
  return OptionsListParser::_clean_text(_patterns().any_tag.replace_all(decoded, " "));
}

}  // namespace

std::string OptionsListParser::_clean_text(std::string_view text) {
  std::string out = decode_character_references(text);
  // Raw pointers: writes through a std::string would make the compiler reload its buffer at
  // every byte.
  char* const data = out.data();
  const std::size_t size = out.size();
  const std::string_view view(data, size);
  std::size_t write = 0;
  std::size_t read = 0;
  bool in_space = false;
  while (read < size) {
    std::size_t n = 0;
    // U+00A0 is white space too, so it joins the run like any other.
    if (SPACE_LEAD[static_cast<unsigned char>(data[read])] && (n = _space_at(view, read)) > 0) {
      in_space = true;
      read += n;
      continue;
    }
    if (in_space && write > 0) data[write++] = ' ';
    in_space = false;
    data[write++] = data[read++];
  }
  out.resize(write);
  return out;
}

std::string OptionsListParser::_html_to_text(std::string_view html) {
  const Patterns& p = _patterns();
  std::string text = p.line_break.replace_all(html, "\n");
  text = p.block_tag.replace_all(text, "\n");
  text = p.cell_tag.replace_all(text, " ");
  text = p.any_tag.replace_all(text, " ");
  text = decode_character_references(text);
  _collapse_blanks_and_empty_lines(text);
  return text;
}

void OptionsListParser::_store_entry(std::string_view key, const std::string& section, std::string_view description) {
  _store(key, section, description, false);
}

void OptionsListParser::_store(std::string_view key, const std::string& section, std::string_view description,
                               bool already_clean) {
  const std::string trimmed_key = trim(key);
  if (!_is_whole_key(trimmed_key)) return;
  const auto it = entries_.find(trimmed_key);
  const bool fills_description = it == entries_.end() || it->second.description.empty();
  const bool fills_section =
      it == entries_.end() || it->second.section.empty() || it->second.section == UNKNOWN_SECTION;
  // An entry whose description and section are both set can no longer change.
  if (!fills_description && !fills_section) return;
  // Cleaning clean text changes it only where it holds a reference: skip the work otherwise.
  std::string cleaned = (already_clean && description.find('&') == std::string_view::npos) ? std::string(description)
                                                                                           : _clean_text(description);
  if (it == entries_.end()) {
    entries_.emplace(trimmed_key, CatalogEntry{trimmed_key, section, std::move(cleaned)});
    return;
  }
  CatalogEntry& entry = it->second;
  if (fills_description && !cleaned.empty()) entry.description = std::move(cleaned);
  if (fills_section && !section.empty() && section != UNKNOWN_SECTION) entry.section = section;
}

bool OptionsListParser::_is_settled(std::string_view key) const {
  const auto it = entries_.find(std::string(key));
  if (it == entries_.end()) return false;
  const CatalogEntry& entry = it->second;
  return !entry.description.empty() && !entry.section.empty() && entry.section != UNKNOWN_SECTION;
}

// A line that starts with a key whose entry can no longer change, followed by white space or
// the line's end, cannot change the map: as "name text" it stores that key again, as a name
// alone it only makes that key pending, and storing it later changes nothing either. Such lines
// (most lines of a real page) are skipped without cleaning them.
bool OptionsListParser::_starts_with_settled_key(std::string_view raw) const {
  std::size_t start = 0;
  for (std::size_t n = 0; start < raw.size() && (n = _space_at(raw, start)) > 0;) start += n;
  const std::size_t run = _key_run(raw.substr(start));
  if (run == 0) return false;
  const std::size_t after = start + run;
  if (after < raw.size() && _space_at(raw, after) == 0) return false;
  return _is_settled(raw.substr(start, run));
}

void OptionsListParser::_add_from_text_block(std::string_view text, const std::string& section) {
  std::string pending_key;
  bool pending = false;
  for (const std::string& raw : split_lines(text)) {
    if (!pending && _starts_with_settled_key(raw)) continue;
    const std::string line = _clean_text(raw);
    // Four bytes hold at most one character, so only short lines need counting.
    if (line.empty() || (line.size() < 4 * SHORTEST_LINE && code_point_count(line) < SHORTEST_LINE)) continue;
    const std::size_t run = _key_run(line);
    // A cleaned line holds single blanks only, so "name, blank, more text" is this test.
    if (run > 0 && run + 1 < line.size() && line[run] == ' ') {
      if (pending) _store_entry(pending_key, section, "");
      pending = false;
      // The rest of a cleaned line after its single blank is already trimmed.
      _store(std::string_view(line).substr(0, run), section, std::string_view(line).substr(run + 1), true);
    } else if (run == line.size()) {
      if (pending) _store_entry(pending_key, section, "");
      pending_key = line;
      pending = true;
    } else if (pending) {
      _store(pending_key, section, line, true);
      pending = false;
    }
  }
  if (pending) _store_entry(pending_key, section, "");
}

std::string_view OptionsListParser::_marked_pass(std::string_view block, const std::string& section) {
  RegexMatch head(_patterns().marked_head);
  RegexMatch boundary(_patterns().description_end);
  std::optional<std::size_t> first_head;
  std::size_t pos = 0;
  while (pos < block.size() && head.find(block, pos)) {
    if (!first_head) first_head = head.begin();
    const std::size_t start = head.end();
    // "$" also matches just before a line feed that ends the block.
    std::size_t end = block.size();
    if (!block.empty() && block.back() == '\n' && block.size() - 1 >= start) end = block.size() - 1;
    if (boundary.find(block, start)) end = std::min(end, boundary.begin());
    const std::string key = _clean_text(head.group(block, 1));
    pos = end;
    if (_is_settled(key)) continue;  // its description would change nothing
    const std::string description = _clean_text(_html_to_text(block.substr(start, end - start)));
    _store(key, section, description, true);
  }
  return block.substr(0, first_head.value_or(block.size()));
}

void OptionsListParser::_whole_page_pass(std::string_view html, const std::vector<std::string>& headings_html) {
  std::set<std::string> section_names;
  for (const std::string& inner : headings_html) {
    std::string name = _clean_text(_patterns().any_tag.replace_all(decode_character_references(inner), " "));
    if (!name.empty()) section_names.insert(std::move(name));
  }
  std::string current = UNKNOWN_SECTION;
  for (const std::string& raw : split_lines(_html_to_text(html))) {
    const std::string line = _clean_text(raw);
    if (line.empty()) continue;
    if (section_names.contains(line)) {
      current = line;
    } else {
      _add_from_text_block(line, current);
    }
  }
}

CatalogMap OptionsListParser::parse(std::string_view html) {
  entries_.clear();

  struct Heading {
    std::size_t begin, end;
    std::string inner;
  };
  std::vector<Heading> headings;
  RegexMatch match(_patterns().heading);
  for (std::size_t pos = 0; pos < html.size() && match.find(html, pos); pos = match.end()) {
    headings.push_back({match.begin(), match.end(), std::string(match.group(html, 1))});
  }
  if (headings.empty()) {
    _add_from_text_block(_html_to_text(html), UNKNOWN_SECTION);
    return std::move(entries_);
  }
  std::vector<std::string> headings_html;
  std::string page_outside_marked(html.substr(0, headings.front().begin));
  for (std::size_t i = 0; i < headings.size(); ++i) {
    std::string section = _section_name(headings[i].inner);
    if (section.empty()) section = UNKNOWN_SECTION;
    const std::size_t block_end = i + 1 < headings.size() ? headings[i + 1].begin : html.size();
    const std::string_view block = html.substr(headings[i].end, block_end - headings[i].end);
    // What follows the bold names is their descriptions' prose (with any bold words in it): the
    // line pass would take the first word of each line for an option ("Automatically", "When",
    // ...), so it reads only the text before the first bold name.
    const std::string_view unmarked = _marked_pass(block, section);
    _add_from_text_block(_html_to_text(unmarked), section);
    page_outside_marked.append(html.substr(headings[i].begin, headings[i].end - headings[i].begin));
    page_outside_marked += unmarked;
    headings_html.push_back(std::move(headings[i].inner));
  }
  if (entries_.size() < WHOLE_PAGE_THRESHOLD) _whole_page_pass(page_outside_marked, headings_html);
  return std::move(entries_);
}

CatalogMap parse_options_catalog_from_valid_utf8(std::string_view html) { return OptionsListParser().parse(html); }

CatalogMap parse_options_catalog_from_html(std::string_view html) {
  // The page arrives decoded; text from elsewhere that is not UTF-8 gets U+FFFD, never a crash
  // (the regular expressions are told the text is valid).
  if (is_valid_utf8(html)) return OptionsListParser().parse(html);
  return OptionsListParser().parse(displayable(html));
}

}  // namespace deckhort
