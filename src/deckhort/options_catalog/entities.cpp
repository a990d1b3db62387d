#include "deckhort/options_catalog/entities.h"

#include <algorithm>
#include <cstdint>

#include "deckhort/base/text.h"

namespace deckhort {

namespace {

// The longest name in the standard's table ("CounterClockwiseContourIntegral;").
constexpr std::size_t LONGEST_NAME = 32;

// Characters 0x80..0x9F of Windows-1252; 0 where that code page leaves the byte undefined, so
// the byte stands for the C1 control of the same number.
constexpr char32_t WINDOWS_1252[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                       0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                       0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                       0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

bool _is_ascii_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

int _digit_value(char c, bool hex) {
  if (c >= '0' && c <= '9') return c - '0';
  if (!hex) return -1;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

const NamedReference* _find_name(std::string_view name) {
  const NamedReference* begin = NAMED_REFERENCES;
  const NamedReference* end = NAMED_REFERENCES + NAMED_REFERENCE_COUNT;
  const auto it =
      std::lower_bound(begin, end, name, [](const NamedReference& ref, std::string_view n) { return ref.name < n; });
  return (it != end && it->name == name) ? it : nullptr;
}

bool _is_noncharacter(char32_t c) { return (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFEu) == 0xFFFEu; }

// Controls other than HTML white space (tab, LF, FF, CR, space) are dropped, like noncharacters.
bool _is_dropped(char32_t c) {
  const bool control = (c >= 0x01 && c <= 0x1F) || (c >= 0x7F && c <= 0x9F);
  const bool html_space = c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D;
  return (control && !html_space) || _is_noncharacter(c);
}

void _append_numeric(std::string& out, std::uint64_t value) {
  // 0x80..0x9F are replaced, not dropped: the five bytes Windows-1252 leaves undefined keep
  // their own C1 control, as the standard's decoders do.
  if (value >= 0x80 && value <= 0x9F) {
    const char32_t mapped = WINDOWS_1252[value - 0x80];
    append_utf8(out, mapped != 0 ? mapped : static_cast<char32_t>(value));
    return;
  }
  char32_t c = 0xFFFD;
  if (value != 0 && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF)) c = static_cast<char32_t>(value);
  if (!_is_dropped(c)) append_utf8(out, c);
}

// Tries a numeric reference at text[pos] == '&'; returns the bytes consumed, 0 when none.
std::size_t _decode_numeric(std::string_view text, std::size_t pos, std::string& out) {
  std::size_t i = pos + 2;  // past "&#"
  const bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
  if (hex) ++i;
  const std::size_t digits_start = i;
  std::uint64_t value = 0;
  const std::uint64_t base = hex ? 16 : 10;
  while (i < text.size()) {
    const int digit = _digit_value(text[i], hex);
    if (digit < 0) break;
    // Anything past U+10FFFF decodes the same, so stop growing there.
    value = std::min<std::uint64_t>(value * base + static_cast<std::uint64_t>(digit), 0x110000);
    ++i;
  }
  if (i == digits_start) return 0;
  if (i < text.size() && text[i] == ';') ++i;
  _append_numeric(out, value);
  return i - pos;
}

// Tries a named reference at text[pos] == '&'; returns the bytes consumed, 0 when none.
std::size_t _decode_named(std::string_view text, std::size_t pos, std::string& out) {
  const std::size_t start = pos + 1;
  std::size_t run = 0;
  while (start + run < text.size() && run < LONGEST_NAME && _is_ascii_alnum(text[start + run])) ++run;
  if (run == 0) return 0;
  if (start + run < text.size() && text[start + run] == ';') {
    if (const NamedReference* ref = _find_name(text.substr(start, run + 1))) {
      out += ref->value;
      return run + 2;
    }
  }
  for (std::size_t length = run; length > 0; --length) {
    if (const NamedReference* ref = _find_name(text.substr(start, length))) {
      out += ref->value;
      return length + 1;
    }
  }
  return 0;
}

}  // namespace

std::string decode_character_references(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t amp = text.find('&', pos);
    if (amp == std::string_view::npos) {
      out.append(text.substr(pos));
      break;
    }
    out.append(text.substr(pos, amp - pos));
    std::size_t consumed = 0;
    if (amp + 1 < text.size() && text[amp + 1] == '#') {
      consumed = _decode_numeric(text, amp, out);
    } else {
      consumed = _decode_named(text, amp, out);
    }
    if (consumed == 0) {
      out += '&';
      consumed = 1;
    }
    pos = amp + consumed;
  }
  return out;
}

}  // namespace deckhort
