#pragma once

// The one place that defines white space, trimming, blank tests, line splitting and the
// UTF-8 handling the rest of the library relies on. Nothing else defines its own.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace deckhort {

// U+0009..U+000D, U+001C..U+001F, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A,
// U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_whitespace(char32_t c);

// Line breaks: LF, CR, CR LF (one break), VT, FF, U+001C, U+001D, U+001E, U+0085, U+2028, U+2029.
bool is_line_break(char32_t c);

std::string trim(std::string_view text);
std::string trim_left(std::string_view text);
std::string trim_right(std::string_view text);
bool is_blank(std::string_view text);

// Splits at every line break; a break at the very end starts no further line.
// The empty text gives no lines.
std::vector<std::string> split_lines(std::string_view text);

bool is_valid_utf8(std::string_view text);

// Decodes UTF-8; every byte of an invalid sequence becomes U+FFFD.
std::u32string utf8_to_u32(std::string_view text);
std::string u32_to_utf8(std::u32string_view text);
void append_utf8(std::string& out, char32_t c);

// Number of code points (invalid bytes count one each).
std::size_t code_point_count(std::string_view text);

// Text of a path in its plain native form, as UTF-8. On Linux the bytes of the name are
// returned as they are, invalid UTF-8 included; use `displayable` before showing them.
std::string path_text(const std::filesystem::path& path);

// Makes a path built from UTF-8 text (on Windows the text is converted to UTF-16).
std::filesystem::path path_from_utf8(std::string_view text);

// The text with every invalid UTF-8 byte replaced by U+FFFD, for logs and JSON output.
std::string displayable(std::string_view text);

// Platform line end for files the tool writes: CR LF on Windows, LF elsewhere.
std::string_view platform_line_end();

// Replaces every LF in the text by the platform line end.
std::string with_platform_line_ends(std::string_view text);

}  // namespace deckhort
