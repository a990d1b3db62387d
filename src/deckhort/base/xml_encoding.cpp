/*
 * Turns the raw bytes of an XML file into checked UTF-8 text, throwing Error with a German message
 * when it cannot. xml_bytes_to_utf8 looks first at byte-order marks and the UTF-16 form of "<?",
 * then at the encoding named in the declaration, which must be in a fixed table. Conversion goes
 * through iconv, or on Windows through code pages and a UTF-16/32 decoder of its own; every result
 * then passes check_utf8. xml_position_text gives errors their line and column in the converted
 * text, and append_xml_reference resolves entity and character references.
 */
#include "deckhort/base/xml_encoding.h"

#include <algorithm>
#include <cerrno>
#include <optional>

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

#include "deckhort/base/error.h"
#include "deckhort/base/text.h"

namespace deckhort {

namespace {

bool starts_with_bytes(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

// Changes only A to Z, so neither the locale nor bytes above 0x7F play a part.
std::string lower_ascii(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
  return out;
}

// For failures that have no position in the text.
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
  // Only a declaration at the very first byte counts; with white space or a comment before it the
  // text is read as UTF-8.
  if (!starts_with_bytes(text, "<?xml")) return std::nullopt;
  const std::size_t end = text.find("?>");
  // Without "?>" the declaration is taken as empty, so no encoding is found.
  const std::string_view declaration = text.substr(0, end == std::string_view::npos ? 0 : end);
  // The first "encoding" in the declaration is used; it must be followed by '=' and a quoted
  // value, or no encoding counts as declared.
  std::size_t pos = declaration.find("encoding");
  if (pos == std::string_view::npos) return std::nullopt;
  pos += 8;
  // Line breaks may stand before '=', only blanks and tabs after it.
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
  // Example: encoding = 'ISO-8859-1' gives "iso-8859-1".
  return lower_ascii(declaration.substr(pos + 1, close - pos - 1));
}

// The encodings a declaration may name, the same on every system: each has a code page on
// Windows and a name iconv knows elsewhere. Any other name is refused, so a file reads alike
// everywhere and a name from the file never reaches the system as it stands.
struct DeclaredEncoding {
  std::string_view name;  // lower case, as matched against the declaration
  const char* iconv_name;
  unsigned code_page;
};

// Aliases share their row's iconv name and code page, so "latin1" and "iso-8859-1" convert alike.
constexpr DeclaredEncoding DECLARED_ENCODINGS[] = {
    {"iso-8859-1", "ISO-8859-1", 28591},   {"latin1", "ISO-8859-1", 28591},     {"iso-8859-2", "ISO-8859-2", 28592},
    {"iso-8859-3", "ISO-8859-3", 28593},   {"iso-8859-4", "ISO-8859-4", 28594}, {"iso-8859-5", "ISO-8859-5", 28595},
    {"iso-8859-6", "ISO-8859-6", 28596},   {"iso-8859-7", "ISO-8859-7", 28597}, {"iso-8859-8", "ISO-8859-8", 28598},
    {"iso-8859-9", "ISO-8859-9", 28599},   {"iso-8859-13", "ISO-8859-13", 28603},
    {"iso-8859-15", "ISO-8859-15", 28605}, {"windows-1250", "CP1250", 1250},    {"windows-1251", "CP1251", 1251},
    {"windows-1252", "CP1252", 1252},      {"windows-1253", "CP1253", 1253},    {"windows-1254", "CP1254", 1254},
    {"windows-1255", "CP1255", 1255},      {"windows-1256", "CP1256", 1256},    {"windows-1257", "CP1257", 1257},
    {"windows-1258", "CP1258", 1258},      {"cp1250", "CP1250", 1250},          {"cp1251", "CP1251", 1251},
    {"cp1252", "CP1252", 1252},            {"cp1253", "CP1253", 1253},          {"cp1254", "CP1254", 1254},
    {"cp1255", "CP1255", 1255},            {"cp1256", "CP1256", 1256},          {"cp1257", "CP1257", 1257},
    {"cp1258", "CP1258", 1258},            {"ibm437", "CP437", 437},            {"cp437", "CP437", 437},
    {"ibm850", "CP850", 850},              {"cp850", "CP850", 850},             {"koi8-r", "KOI8-R", 20866},
    {"koi8-u", "KOI8-U", 21866},           {"shift_jis", "SHIFT_JIS", 932},     {"gbk", "GBK", 936},
    {"big5", "BIG5", 950},                 {"euc-kr", "EUC-KR", 949},
};

// Expects the lower-cased name and matches it exactly; UTF-8, ASCII and the wide forms are settled
// before this lookup.
const DeclaredEncoding* find_declared_encoding(std::string_view lower_name) {
  for (const DeclaredEncoding& encoding : DECLARED_ENCODINGS) {
    if (encoding.name == lower_name) return &encoding;
  }
  return nullptr;
}

// The byte-order marks and "<?" in UTF-16 name these encodings directly.
enum class WideEncoding { utf16le, utf16be, utf32le, utf32be };

// The position given is the end of the text converted so far, just after the last character that
// still fitted.
[[noreturn]] void fail_not_fitting(std::string_view source_name, std::string_view encoding, std::string_view done) {
  fail_at(source_name, "Byte passt nicht zur Zeichenkodierung „" + std::string(encoding) + "“", done, done.size());
}

#ifndef _WIN32

std::string transcode_with_iconv(std::string_view bytes, const char* from, std::string_view source_name) {
  iconv_t converter = iconv_open("UTF-8", from);
  // iconv_open signals failure by returning (iconv_t)-1.
  if (converter == reinterpret_cast<iconv_t>(-1)) {
    fail(source_name, "unbekannte Zeichenkodierung „" + std::string(from) + "“");
  }
  // Room for twice the input and a little more; grown below when iconv runs out of space.
  std::string out(bytes.size() * 2 + 16, '\0');
  char* in_ptr = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  std::size_t produced = 0;
  while (in_left > 0) {
    char* out_ptr = out.data() + produced;
    std::size_t out_left = out.size() - produced;
    // iconv advances the pointers and both counters itself; produced is recomputed from what is
    // left, so after a resize the next call continues at the right place.
    const std::size_t rc = iconv(converter, &in_ptr, &in_left, &out_ptr, &out_left);
    produced = out.size() - out_left;
    // Success means the whole input was taken, which ends the loop.
    if (rc != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) {
      // E2BIG only means the output is full; the buffer doubles and the conversion resumes where
      // it stopped.
      out.resize(out.size() * 2);
      continue;
    }
    // Any other error, an invalid sequence or one cut off at the end, ends the conversion; the
    // converter is closed first because fail_not_fitting throws.
    iconv_close(converter);
    out.resize(produced);
    fail_not_fitting(source_name, from, out);
  }
  iconv_close(converter);
  out.resize(produced);
  return out;
}

std::string transcode_wide(std::string_view bytes, WideEncoding from, std::string_view source_name) {
  static constexpr const char* NAMES[] = {"UTF-16LE", "UTF-16BE", "UTF-32LE", "UTF-32BE"};
  // The names follow the order of WideEncoding, whose value is the index.
  return transcode_with_iconv(bytes, NAMES[static_cast<int>(from)], source_name);
}

std::string transcode_declared(std::string_view bytes, const DeclaredEncoding& from, std::string_view source_name) {
  return transcode_with_iconv(bytes, from.iconv_name, source_name);
}

#else  // _WIN32: no iconv; the code pages of MultiByteToWideChar, and UTF-16/32 decoded here.

std::string transcode_wide(std::string_view bytes, WideEncoding from, std::string_view source_name) {
  static constexpr const char* NAMES[] = {"UTF-16LE", "UTF-16BE", "UTF-32LE", "UTF-32BE"};
  const bool wide32 = from == WideEncoding::utf32le || from == WideEncoding::utf32be;
  const bool big_endian = from == WideEncoding::utf16be || from == WideEncoding::utf32be;
  const std::size_t unit = wide32 ? 4 : 2;
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  // Builds one code unit from `unit` bytes, taking them in reverse order for little endian: 41 00
  // read as UTF-16LE gives 0x0041.
  auto read_unit = [&](std::size_t at) {
    char32_t value = 0;
    for (std::size_t i = 0; i < unit; ++i) {
      const std::size_t byte = big_endian ? at + i : at + unit - 1 - i;
      value = (value << 8) | data[byte];
    }
    return value;
  };
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    // A trailing part of a code unit, such as an odd last byte in UTF-16, fails.
    if (pos + unit > bytes.size()) fail_not_fitting(source_name, NAMES[static_cast<int>(from)], out);
    char32_t c = read_unit(pos);
    pos += unit;
    // A high surrogate followed by a low one forms one character: D83D and DE00 give 0x10000 +
    // (0x3D << 10) + 0x200 = 0x1F600. An unpaired surrogate stays as it is and fails below.
    if (!wide32 && c >= 0xD800 && c <= 0xDBFF && pos + unit <= bytes.size()) {
      const char32_t low = read_unit(pos);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        pos += unit;
      }
    }
    // Also catches UTF-32 values beyond U+10FFFF.
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) fail_not_fitting(source_name, NAMES[static_cast<int>(from)], out);
    append_utf8(out, c);
  }
  return out;
}

// UTF-8 of the bytes in the code page, absent when a byte does not belong to it.
std::optional<std::string> code_page_to_utf8(std::string_view bytes, unsigned code_page) {
  // MultiByteToWideChar fails for a zero-length input, which would look like a conversion error.
  if (bytes.empty()) return std::string();
  const int in_size = static_cast<int>(bytes.size());
  // MB_ERR_INVALID_CHARS makes the call fail on a byte the code page does not define; this first
  // call only measures.
  const int wide_size = MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(), in_size, nullptr, 0);
  if (wide_size <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(wide_size), L'\0');
  MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(), in_size, wide.data(), wide_size);
  // The second pair turns the UTF-16 into UTF-8, again measuring first.
  const int out_size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(out_size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_size, out.data(), out_size, nullptr, nullptr);
  return out;
}

std::string transcode_declared(std::string_view bytes, const DeclaredEncoding& from, std::string_view source_name) {
  if (std::optional<std::string> whole = code_page_to_utf8(bytes, from.code_page)) return *whole;
  // The position of the failure: the longest prefix that still converts.
  std::size_t good = 0;
  std::size_t bad = bytes.size();
  // Binary search keeping the rule that the first `good` bytes convert and the first `bad` do not.
  // Example: 10 bytes with a bad one at index 6 end with good 6 and bad 7. In a multi-byte code
  // page a cut inside a character also fails, so good stops before that character.
  while (bad - good > 1) {
    const std::size_t middle = good + (bad - good) / 2;
    if (code_page_to_utf8(bytes.substr(0, middle), from.code_page)) {
      good = middle;
    } else {
      bad = middle;
    }
  }
  // Converts the good prefix once more so the error can give its line and column.
  fail_not_fitting(source_name, from.iconv_name, code_page_to_utf8(bytes.substr(0, good), from.code_page).value_or(""));
}

#endif

// Checks UTF-8 and the characters XML allows (no C0 controls but tab, line feed, carriage return).
void check_utf8(std::string_view text, std::string_view source_name) {
  const auto* data = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t pos = 0;
  while (pos < size) {
    const unsigned char c = data[pos];
    // Printable ASCII and DEL need no further check.
    if (c >= 0x20 && c < 0x80) {
      ++pos;
      continue;
    }
    if (c < 0x20) {
      // Tab, line feed and carriage return are the only C0 controls XML allows.
      if (c == '\t' || c == '\n' || c == '\r') {
        ++pos;
        continue;
      }
      fail_at(source_name, "unzulässiges Steuerzeichen", text, pos);
    }
    std::size_t length = 0;
    // Lead byte ranges as in decode_one; continuation bytes (80 to BF), C0, C1 and F5 to FF leave
    // length 0 and fail.
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
    }
    // is_valid_utf8 on just this sequence checks its continuation bytes, overlong forms,
    // surrogates and the upper limit; a sequence running past the end fails as well.
    if (length == 0 || pos + length > size || !is_valid_utf8(text.substr(pos, length))) {
      fail_at(source_name, "ungültige UTF-8-Bytefolge (falsche Kodierungsangabe?)", text, pos);
    }
    pos += length;
  }
}

}  // namespace

// out may be null to test a name only. Example: "amp" appends '&', "#65" and "#x41" both append
// 'A'; "#X41", "#x" and unknown names return false.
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
  // Besides the five predefined names only character references are resolved.
  if (name.size() < 2 || name[0] != '#') return false;
  const bool hex = name[1] == 'x';
  const std::string_view digits = name.substr(hex ? 2 : 1);
  // At most 8 digits: eight hex digits fill char32_t exactly and eight decimal digits stay below
  // its limit, so value cannot overflow.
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
    value = value * (hex ? 16u : 10u) + digit;
  }
  // The characters XML allows: of the C0 controls only tab, LF and CR, no surrogates, neither
  // U+FFFE nor U+FFFF; a reference to 0 is refused.
  const bool allowed = value == 0x9 || value == 0xA || value == 0xD || (value >= 0x20 && value <= 0xD7FF) ||
                       (value >= 0xE000 && value <= 0xFFFD) || (value >= 0x10000 && value <= 0x10FFFF);
  if (allowed && out) append_utf8(*out, value);
  return allowed;
}

std::string xml_position_text(std::string_view text, std::size_t offset) {
  // An offset past the end is clamped to the end.
  offset = std::min(offset, text.size());
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    // Only LF starts a new line, so CR LF files count each line once and a lone CR starts none.
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  // Columns are 1-based and counted in code points: "ab\ncd" with offset 4 gives "Zeile 2, Spalte
  // 2".
  const std::size_t column = code_point_count(text.substr(line_start, offset - line_start)) + 1;
  return "Zeile " + std::to_string(line) + ", Spalte " + std::to_string(column);
}

std::string xml_bytes_to_utf8(std::string bytes, std::string_view source_name) {
  using namespace std::string_view_literals;
  // view refers into bytes, so it must not be used once bytes has been erased or moved from.
  const std::string_view view(bytes);
  std::string text;
  // The UTF-8 mark is only removed; the rest is already UTF-8.
  if (starts_with_bytes(view, "\xEF\xBB\xBF"sv)) {
    bytes.erase(0, 3);
    text = std::move(bytes);
  } else if (starts_with_bytes(view, "\xFF\xFE\0\0"sv)) {
    text = transcode_wide(view.substr(4), WideEncoding::utf32le, source_name);
  } else if (starts_with_bytes(view, "\0\0\xFE\xFF"sv)) {
    text = transcode_wide(view.substr(4), WideEncoding::utf32be, source_name);
  } else if (starts_with_bytes(view, "\xFE\xFF"sv)) {
    text = transcode_wide(view.substr(2), WideEncoding::utf16be, source_name);
  } else if (starts_with_bytes(view, "\xFF\xFE"sv)) {
    text = transcode_wide(view.substr(2), WideEncoding::utf16le, source_name);
  } else if (starts_with_bytes(view, "<\0?\0"sv)) {
    text = transcode_wide(view, WideEncoding::utf16le, source_name);
  } else if (starts_with_bytes(view, "\0<\0?"sv)) {
    text = transcode_wide(view, WideEncoding::utf16be, source_name);
  } else {
    const std::optional<std::string> encoding = declared_encoding(view);
    // Without a declared encoding the bytes are taken as UTF-8; ASCII needs no conversion, being a
    // subset of it.
    if (!encoding || *encoding == "utf-8" || *encoding == "utf8" || *encoding == "us-ascii" || *encoding == "ascii") {
      text = std::move(bytes);
    } else if (encoding->rfind("utf-16", 0) == 0 || encoding->rfind("utf-32", 0) == 0 ||
               encoding->rfind("ucs", 0) == 0) {
      fail(source_name, "die Datei ist als „" + *encoding + "“ deklariert, aber nicht so kodiert");
    } else if (const DeclaredEncoding* known = find_declared_encoding(*encoding)) {
      text = transcode_declared(view, *known, source_name);
    } else {
      // displayable, because the name comes from the file and may hold invalid UTF-8.
      fail(source_name, "unbekannte Zeichenkodierung „" + displayable(*encoding) + "“");
    }
  }
  // Also checks text taken over unchanged, so a wrong or missing declaration shows up here with a
  // position.
  check_utf8(text, source_name);
  return text;
}

}  // namespace deckhort
