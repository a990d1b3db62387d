/*
 * Implements the library's single UTF-8 decoder, and builds white space, trimming, blank tests and
 * code point counts on it, so they agree on what a character and an invalid byte are. decode_one
 * reads one character and returns U+FFFD with length 1 for a byte that starts no well-formed
 * sequence; callers step by the returned length and so always advance. Line splitting works on
 * bytes instead, and the remaining helpers convert paths, make text displayable and set line ends.
 */
#include "deckhort/base/text.h"

namespace deckhort {

namespace {

struct Decoded {
  char32_t code_point;
  std::size_t length;  // bytes consumed; 1 with U+FFFD for an invalid byte
};

// Requires pos < text.size(). Lead bytes C0, C1 and everything above F4 are refused at once; the
// minimum check catches the remaining overlong forms, e.g. E0 80 80 gives 0, below 0x800.
// Surrogates and values past U+10FFFF are invalid too. Length 1 on failure makes each following
// continuation byte decode as invalid on its own, so E2 82 at the end yields two U+FFFD.
Decoded decode_one(std::string_view text, std::size_t pos) {
  constexpr Decoded invalid{0xFFFD, 1};
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1Fu, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0Fu, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07u, minimum = 0x10000;
  } else {
    return invalid;
  }
  // A sequence cut off by the end of the text is invalid from its lead byte on.
  if (pos + length > text.size()) return invalid;
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = byte(pos + i);
    if ((next & 0xC0u) != 0x80u) return invalid;
    value = (value << 6) | (next & 0x3Fu);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return invalid;
  return {value, length};
}

// Byte length of the white space that starts at pos, or 0.
std::size_t whitespace_at(std::string_view text, std::size_t pos) {
  const Decoded d = decode_one(text, pos);
  return is_whitespace(d.code_point) ? d.length : 0;
}

std::size_t first_non_space(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t n = whitespace_at(text, pos);
    if (n == 0) break;
    pos += n;
  }
  return pos;
}

// Scans forward, since text with invalid bytes cannot be decoded reliably from the end; end stays
// just past the last character that is not white space, 0 when there is none.
std::size_t end_of_non_space(std::string_view text) {
  std::size_t end = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t n = whitespace_at(text, pos);
    if (n == 0) {
      pos += decode_one(text, pos).length;
      end = pos;
    } else {
      pos += n;
    }
  }
  return end;
}

}  // namespace

bool is_whitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 ||
         c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
         c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_line_break(char32_t c) {
  return c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x1C || c == 0x1D ||
         c == 0x1E || c == 0x85 || c == 0x2028 || c == 0x2029;
}

std::string trim(std::string_view text) {
  const std::size_t begin = first_non_space(text);
  const std::size_t end = end_of_non_space(text);
  // For an all-blank text begin is text.size() and end is 0, giving the empty string. Example: "
  // a" followed by U+00A0 (two bytes) gives begin 2 and end 3, so "a".
  return begin >= end ? std::string() : std::string(text.substr(begin, end - begin));
}

std::string trim_left(std::string_view text) { return std::string(text.substr(first_non_space(text))); }

std::string trim_right(std::string_view text) { return std::string(text.substr(0, end_of_non_space(text))); }

// The empty text counts as blank, as first_non_space returns 0, its size.
bool is_blank(std::string_view text) { return first_non_space(text) == text.size(); }

std::vector<std::string> split_lines(std::string_view text) {
  // Byte-wise: every break is ASCII or starts with 0xC2 (U+0085) or 0xE2 (U+2028, U+2029),
  // and neither byte can appear inside another character's encoding.
  std::vector<std::string> lines;
  std::size_t start = 0;
  std::size_t pos = 0;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  while (pos < text.size()) {
    const unsigned char b = byte(pos);
    std::size_t length = 0;
    if (b == '\n' || b == '\v' || b == '\f' || b == 0x1C || b == 0x1D || b == 0x1E) {
      length = 1;
    } else if (b == '\r') {
      // CR LF is one break; a lone CR is a break of its own.
      length = pos + 1 < text.size() && text[pos + 1] == '\n' ? 2 : 1;
    } else if (b == 0xC2 && pos + 1 < text.size() && byte(pos + 1) == 0x85) {
      length = 2;
    } else if (b == 0xE2 && pos + 2 < text.size() && byte(pos + 1) == 0x80 &&
               (byte(pos + 2) == 0xA8 || byte(pos + 2) == 0xA9)) {
      length = 3;
    }
    if (length == 0) {
      ++pos;
      continue;
    }
    // Consecutive breaks give empty lines: "a\n\nb" yields "a", "", "b", and "\n" alone yields one
    // empty line.
    lines.emplace_back(text.substr(start, pos - start));
    pos += length;
    start = pos;
  }
  // After a final break start equals the size, so no empty trailing line is added.
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const Decoded d = decode_one(text, pos);
    // A real U+FFFD in the text decodes with length 3 and an ASCII byte is its own code point, so
    // only a byte of 0x80 or more decoded with length 1 marks invalid input.
    if (d.code_point == 0xFFFD && d.length == 1 && static_cast<unsigned char>(text[pos]) >= 0x80) {
      return false;
    }
    pos += d.length;
  }
  return true;
}

std::u32string utf8_to_u32(std::string_view text) {
  std::u32string out;
  // Each code point takes at least one byte, so the byte count is an upper bound.
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const Decoded d = decode_one(text, pos);
    out.push_back(d.code_point);
    pos += d.length;
  }
  return out;
}

// Writes one to four bytes chosen by range: U+00E4, below 0x800, becomes C3 A4.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string u32_to_utf8(std::u32string_view text) {
  std::string out;
  // A lower bound only; text beyond ASCII grows past it.
  out.reserve(text.size());
  for (char32_t c : text) append_utf8(out, c);
  return out;
}

std::size_t code_point_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); ++count) pos += decode_one(text, pos).length;
  return count;
}

std::string path_text(const std::filesystem::path& path) {
  // Copies the UTF-8 code units byte for byte into a plain std::string.
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string displayable(std::string_view text) {
  // Valid text comes back unchanged; only invalid input takes the decode round trip, where each
  // bad byte becomes the three bytes of U+FFFD.
  if (is_valid_utf8(text)) return std::string(text);
  return u32_to_utf8(utf8_to_u32(text));
}

std::string_view platform_line_end() {
#ifdef _WIN32
  return "\r\n";
#else
  return "\n";
#endif
}

std::string with_platform_line_ends(std::string_view text) {
  const std::string_view end = platform_line_end();
  // Where the line end is LF the text already has it.
  if (end == "\n") return std::string(text);
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  // Byte-wise is enough, as the LF byte never occurs inside a multi-byte UTF-8 sequence; the
  // reserve allows for about one LF per 16 bytes.
  for (char c : text) {
    if (c == '\n') {
      out += end;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace deckhort
