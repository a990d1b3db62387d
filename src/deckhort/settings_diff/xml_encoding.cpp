/*
 * Turns the raw bytes of an XML file into checked UTF-8, and supplies helpers the parser uses for
 * character references and error positions. xml_bytes_to_utf8 picks the source encoding in one of
 * three ways: from a byte-order mark, from the first bytes of an unmarked UTF-16 file, or from the
 * encoding in the XML declaration. When that encoding is not already UTF-8 or ASCII, it converts
 * the bytes through iconv, and then it runs check_utf8 over the result. Errors throw
 * deckhort::Error with the source name and, where an offset is known, a line and column from
 * xml_position_text.
 */
#include "deckhort/settings_diff/xml_encoding.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "deckhort/error.h"
#include "deckhort/text.h"

namespace deckhort {

namespace {

bool starts_with_bytes(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
  return out;
}

[[noreturn]] void fail(std::string_view source_name, std::string_view reason) {
  throw Error(std::string(source_name) + ": kein gültiges XML: " + std::string(reason));
}

[[noreturn]] void fail_at(std::string_view source_name, std::string_view reason, std::string_view text,
                          std::size_t offset) {
  throw Error(std::string(source_name) + ": kein gültiges XML (" + xml_position_text(text, offset) +
              "): " + std::string(reason));
}

// The value of encoding="..." in a leading "<?xml ...?>", lower-cased; absent without one.
std::optional<std::string> declared_encoding(std::string_view text) {
  if (!starts_with_bytes(text, "<?xml")) return std::nullopt;
  const std::size_t end = text.find("?>");
  // Without a closing "?>" the declaration is taken as empty, so no encoding is found and the
  // bytes are later treated as UTF-8.
  const std::string_view declaration = text.substr(0, end == std::string_view::npos ? 0 : end);
  std::size_t pos = declaration.find("encoding");
  if (pos == std::string_view::npos) return std::nullopt;
  // 8 is the length of "encoding"; the search takes the first occurrence anywhere in the
  // declaration.
  pos += 8;
  while (pos < declaration.size() && (declaration[pos] == ' ' || declaration[pos] == '\t' || declaration[pos] == '\r' ||
                                      declaration[pos] == '\n')) {
    ++pos;
  }
  if (pos >= declaration.size() || declaration[pos] != '=') return std::nullopt;
  ++pos;
  while (pos < declaration.size() && (declaration[pos] == ' ' || declaration[pos] == '\t')) ++pos;
  if (pos >= declaration.size() || (declaration[pos] != '"' && declaration[pos] != '\'')) return std::nullopt;
  const char quote = declaration[pos];
  const std::size_t close = declaration.find(quote, pos + 1);
  if (close == std::string_view::npos) return std::nullopt;
  // Lower-casing lets callers compare against fixed names: encoding="UTF-8" yields "utf-8".
  return lower_ascii(declaration.substr(pos + 1, close - pos - 1));
}

// Encoding names reach iconv only in this harmless form: a name from the file must never be
// able to name a path or anything but a character set.
bool plausible_encoding_name(std::string_view name) {
  if (name.empty() || name.size() > 40) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.' || c == ':';
  });
}

std::string transcode(std::string_view bytes, const std::string& from, std::string_view source_name) {
  iconv_t converter = iconv_open("UTF-8", from.c_str());
  if (converter == reinterpret_cast<iconv_t>(-1)) {
    fail(source_name, "unbekannte Zeichenkodierung „" + from + "“");
  }
  // Starts at twice the input plus 16 bytes; on E2BIG the buffer doubles and iconv resumes where
  // it stopped, since in_ptr and in_left carry its progress across calls.
  std::string out(bytes.size() * 2 + 16, '\0');
  char* in_ptr = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  std::size_t produced = 0;
  while (in_left > 0) {
    char* out_ptr = out.data() + produced;
    std::size_t out_left = out.size() - produced;
    const std::size_t rc = iconv(converter, &in_ptr, &in_left, &out_ptr, &out_left);
    // Recomputed after every call, a failing one included, so it counts the bytes written before
    // the bad input.
    produced = out.size() - out_left;
    // A return other than -1 means all input was consumed, so the loop ends.
    if (rc != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) {
      out.resize(out.size() * 2);
      continue;
    }
    iconv_close(converter);
    out.resize(produced);
    // The reported position is counted in lines and code points of the text converted so far, that
    // is, where the bad byte would have landed.
    fail_at(source_name, "Byte passt nicht zur Zeichenkodierung „" + from + "“", out, produced);
  }
  iconv_close(converter);
  out.resize(produced);
  return out;
}

// Checks UTF-8 and the characters XML allows (no C0 controls but tab, line feed, carriage return).
void check_utf8(std::string_view text, std::string_view source_name) {
  const auto* data = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t pos = 0;
  while (pos < size) {
    const unsigned char c = data[pos];
    // Printable ASCII and DEL pass one byte at a time.
    if (c >= 0x20 && c < 0x80) {
      ++pos;
      continue;
    }
    if (c < 0x20) {
      if (c == '\t' || c == '\n' || c == '\r') {
        ++pos;
        continue;
      }
      fail_at(source_name, "unzulässiges Steuerzeichen", text, pos);
    }
    std::size_t length = 0;
    // The lead byte fixes the sequence length; 0x80 to 0xC1 and 0xF5 and above keep length 0 and
    // fail, and whether the following bytes are well formed is left to is_valid_utf8.
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
    }
    if (length == 0 || pos + length > size || !is_valid_utf8(text.substr(pos, length))) {
      fail_at(source_name, "ungültige UTF-8-Bytefolge (falsche Kodierungsangabe?)", text, pos);
    }
    pos += length;
  }
}

}  // namespace

// Resolves the name between '&' and ';' and appends its character when out is not null; a null out
// only checks the name. Any other entity name, a malformed number or a code point XML does not
// allow returns false.
bool append_xml_reference(std::string* out, std::string_view name) {
  char predefined = 0;
  if (name == "lt") predefined = '<';
  if (name == "gt") predefined = '>';
  if (name == "amp") predefined = '&';
  if (name == "apos") predefined = '\'';
  if (name == "quot") predefined = '"';
  if (predefined) {
    if (out) out->push_back(predefined);
    return true;
  }
  if (name.size() < 2 || name[0] != '#') return false;
  // Only a lower-case x marks hex, so "#X41" is refused because 'X' is no decimal digit.
  const bool hex = name[1] == 'x';
  const std::string_view digits = name.substr(hex ? 2 : 1);
  // At most eight digits keep the value within 32 bits: "#xFFFFFFFF" and "#99999999" both fit, and
  // the range check then rejects them.
  if (digits.empty() || digits.size() > 8) return false;
  char32_t value = 0;
  for (char c : digits) {
    unsigned digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (hex && c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (hex && c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return false;
    }
    // For "#x41": 4 * 16 + 1 = 65, appended as "A"; "#65" gives the same.
    value = value * (hex ? 16u : 10u) + digit;
  }
  const bool allowed = value == 0x9 || value == 0xA || value == 0xD || (value >= 0x20 && value <= 0xD7FF) ||
                       (value >= 0xE000 && value <= 0xFFFD) || (value >= 0x10000 && value <= 0x10FFFF);
  if (allowed && out) append_utf8(*out, value);
  return allowed;
}

std::string xml_position_text(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  const std::size_t column = code_point_count(text.substr(line_start, offset - line_start)) + 1;
  return "Zeile " + std::to_string(line) + ", Spalte " + std::to_string(column);
}

std::string xml_bytes_to_utf8(std::string bytes, std::string_view source_name) {
  using namespace std::string_view_literals;
  const std::string_view view(bytes);
  std::string text;
  // A UTF-8 mark is dropped and the rest kept unchanged.
  if (starts_with_bytes(view, "\xEF\xBB\xBF"sv)) {
    bytes.erase(0, 3);
    text = std::move(bytes);
  } else if (starts_with_bytes(view, "\xFF\xFE\0\0"sv)) {
    text = transcode(view.substr(4), "UTF-32LE", source_name);
  } else if (starts_with_bytes(view, "\0\0\xFE\xFF"sv)) {
    text = transcode(view.substr(4), "UTF-32BE", source_name);
  } else if (starts_with_bytes(view, "\xFE\xFF"sv)) {
    text = transcode(view.substr(2), "UTF-16BE", source_name);
  } else if (starts_with_bytes(view, "\xFF\xFE"sv)) {
    text = transcode(view.substr(2), "UTF-16LE", source_name);
  } else if (starts_with_bytes(view, "<\0?\0"sv)) {
    text = transcode(view, "UTF-16LE", source_name);
  } else if (starts_with_bytes(view, "\0<\0?"sv)) {
    text = transcode(view, "UTF-16BE", source_name);
  } else {
    const std::optional<std::string> encoding = declared_encoding(view);
    // No declaration, or one naming UTF-8 or ASCII, keeps the bytes as they are; check_utf8 then
    // refuses anything that is not UTF-8.
    if (!encoding || *encoding == "utf-8" || *encoding == "utf8" || *encoding == "us-ascii" || *encoding == "ascii") {
      text = std::move(bytes);
    } else if (encoding->rfind("utf-16", 0) == 0 || encoding->rfind("utf-32", 0) == 0 ||
               encoding->rfind("ucs", 0) == 0) {
      fail(source_name, "die Datei ist als „" + *encoding + "“ deklariert, aber nicht so kodiert");
    } else if (!plausible_encoding_name(*encoding)) {
      fail(source_name, "unbekannte Zeichenkodierung „" + displayable(*encoding) + "“");
    } else {
      // The declaration was read from the raw bytes, which works for encodings that keep ASCII
      // characters as single bytes.
      text = transcode(view, *encoding, source_name);
    }
  }
  // Converted text is checked too, for control characters the conversion let through.
  check_utf8(text, source_name);
  return text;
}

}  // namespace deckhort
