#include "deckhort/options_catalog/parser.h"

#include <set>
#include <vector>

#include "deckhort/options_catalog/entities.h"
#include "deckhort/options_catalog/parser_internal.h"
#include "deckhort/options_catalog/regex.h"
#include "deckhort/text.h"

namespace deckhort {

using catalog_internal::Regex;
using catalog_internal::RegexMatch;
using catalog_internal::REGEX_CASELESS;
using catalog_internal::REGEX_DOTALL;
using catalog_internal::REGEX_PLAIN;
using catalog_internal::WS;

namespace {

const std::string UNKNOWN_SECTION = "(unknown)";

// Fewer entries than this after the section passes start the whole-page pass.
constexpr std::size_t WHOLE_PAGE_THRESHOLD = 50;
// Lines shorter than this (in characters) are skipped by the line pass.
constexpr std::size_t SHORTEST_LINE = 2;

struct Patterns {
  Regex heading{"<h2[^>]*>(.*?)</h2>", REGEX_CASELESS | REGEX_DOTALL};
  Regex marked{std::string("<strong[^>]*>") + std::string(WS) + "*([A-Za-z0-9_]+)" + std::string(WS) +
                   "*</strong>" + std::string(WS) + "*(.*?)(?=(?:<strong\\b)|(?:<h2\\b)|$)",
               REGEX_CASELESS | REGEX_DOTALL};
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

// Replaces every run of the characters blank, tab, CR, FF and VT by one blank.
std::string _collapse_blanks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
      while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' ||
                                 text[i] == '\f' || text[i] == '\v')) {
        ++i;
      }
      out += ' ';
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

// Replaces every "\n, white space, one or more \n" by one line feed: from a line feed to the
// last line feed of the white-space run after it.
std::string _collapse_empty_lines(std::string_view text) {
  const std::u32string chars = utf8_to_u32(text);
  std::u32string out;
  out.reserve(chars.size());
  for (std::size_t i = 0; i < chars.size();) {
    if (chars[i] != U'\n') {
      out += chars[i++];
      continue;
    }
    std::size_t last_feed = i;
    for (std::size_t j = i + 1; j < chars.size() && is_whitespace(chars[j]); ++j) {
      if (chars[j] == U'\n') last_feed = j;
    }
    out += U'\n';
    i = last_feed + 1;
  }
  return u32_to_utf8(out);
}

std::string _replace_no_break_spaces(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\xC2' && i + 1 < text.size() && text[i + 1] == '\xA0') {
      out += ' ';
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Heading text: references decoded, tags replaced by blanks, cleaned.
std::string _section_name(std::string_view inner_html) {
  const std::string decoded = trim(decode_character_references(inner_html));
  return OptionsListParser::_clean_text(_patterns().any_tag.replace_all(decoded, " "));
}

}  // namespace

std::string OptionsListParser::_clean_text(std::string_view text) {
  const std::u32string chars = utf8_to_u32(decode_character_references(text));
  std::u32string out;
  out.reserve(chars.size());
  bool in_space = false;
  for (const char32_t c : chars) {
    // U+00A0 is white space too, so it joins the run like any other.
    if (is_whitespace(c)) {
      in_space = true;
      continue;
    }
    if (in_space && !out.empty()) out += U' ';
    in_space = false;
    out += c;
  }
  return u32_to_utf8(out);
}

std::string OptionsListParser::_html_to_text(std::string_view html) {
  const Patterns& p = _patterns();
  std::string text = p.line_break.replace_all(html, "\n");
  text = p.block_tag.replace_all(text, "\n");
  text = p.cell_tag.replace_all(text, " ");
  text = p.any_tag.replace_all(text, " ");
  text = decode_character_references(text);
  text = _replace_no_break_spaces(text);
  text = _collapse_blanks(text);
  return _collapse_empty_lines(text);
}

void OptionsListParser::_store_entry(std::string_view key, const std::string& section,
                                     std::string_view description) {
  const std::string trimmed_key = trim(key);
  std::string cleaned = _clean_text(description);
  if (!_is_whole_key(trimmed_key)) return;
  const auto it = entries_.find(trimmed_key);
  if (it == entries_.end()) {
    entries_.emplace(trimmed_key, CatalogEntry{trimmed_key, section, std::move(cleaned)});
    return;
  }
  CatalogEntry& entry = it->second;
  if (entry.description.empty() && !cleaned.empty()) entry.description = std::move(cleaned);
  const bool section_missing = entry.section.empty() || entry.section == UNKNOWN_SECTION;
  if (section_missing && !section.empty() && section != UNKNOWN_SECTION) entry.section = section;
}

void OptionsListParser::_add_from_text_block(std::string_view text, const std::string& section) {
  std::string pending_key;
  bool pending = false;
  for (const std::string& raw : split_lines(text)) {
    const std::string line = _clean_text(raw);
    if (line.empty() || code_point_count(line) < SHORTEST_LINE) continue;
    const std::size_t run = _key_run(line);
    // A cleaned line holds single blanks only, so "name, blank, more text" is this test.
    if (run > 0 && run + 1 < line.size() && line[run] == ' ') {
      if (pending) _store_entry(pending_key, section, "");
      pending = false;
      _store_entry(line.substr(0, run), section, trim(std::string_view(line).substr(run + 1)));
    } else if (run == line.size()) {
      if (pending) _store_entry(pending_key, section, "");
      pending_key = line;
      pending = true;
    } else if (pending) {
      _store_entry(pending_key, section, line);
      pending = false;
    }
  }
  if (pending) _store_entry(pending_key, section, "");
}

void OptionsListParser::_marked_pass(std::string_view block, const std::string& section) {
  RegexMatch match(_patterns().marked);
  std::size_t pos = 0;
  while (pos < block.size() && match.find(block, pos)) {
    const std::string key = _clean_text(match.group(block, 1));
    const std::string description = _clean_text(_html_to_text(match.group(block, 2)));
    _store_entry(key, section, description);
    pos = match.end();
  }
}

void OptionsListParser::_whole_page_pass(std::string_view html,
                                         const std::vector<std::string>& headings_html) {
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

CatalogMap OptionsListParser::parse(std::string_view page) {
  // The page arrives decoded; text from elsewhere that is not UTF-8 gets U+FFFD, never a crash.
  const std::string repaired = is_valid_utf8(page) ? std::string() : displayable(page);
  const std::string_view html = repaired.empty() ? page : std::string_view(repaired);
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
  for (std::size_t i = 0; i < headings.size(); ++i) {
    std::string section = _section_name(headings[i].inner);
    if (section.empty()) section = UNKNOWN_SECTION;
    const std::size_t block_end = i + 1 < headings.size() ? headings[i + 1].begin : html.size();
    const std::string_view block = html.substr(headings[i].end, block_end - headings[i].end);
    _marked_pass(block, section);
    _add_from_text_block(_html_to_text(block), section);
    headings_html.push_back(std::move(headings[i].inner));
  }
  if (entries_.size() < WHOLE_PAGE_THRESHOLD) _whole_page_pass(html, headings_html);
  return std::move(entries_);
}

CatalogMap parse_options_catalog_from_html(std::string_view html) {
  return OptionsListParser().parse(html);
}

}  // namespace deckhort
