/*
 * Classifies VirtualDJ track paths as Windows, posix or other, splits them into folder segments
 * after the root, and compares roots, segments and whole paths the way each system does. Windows
 * text compares case-insensitively, with a fast ASCII branch and utf8proc lower-casing for other
 * text, while posix text compares byte for byte. path_key and segment_key apply the same rules to
 * build strings usable as map keys.
 */
#include "deckhort/track_database/track_path.h"

#include <algorithm>

#include <utf8proc.h>

#include "deckhort/base/text.h"

namespace deckhort {

namespace {

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string fold_case(std::string_view text) {
  if (is_ascii(text)) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), lower_ascii);
    return out;
  }
  std::u32string wide = utf8_to_u32(text);
  // Each code point is lower-cased on its own, so the result has as many code points as the input.
  for (char32_t& c : wide) c = static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c)));
  return u32_to_utf8(wide);
}

}  // namespace

PathRoot path_root(std::string_view path) {
  if (path.size() >= 2 && is_ascii_letter(path[0]) && path[1] == ':' &&
      (path.size() == 2 || path[2] == '\\' || path[2] == '/')) {
    // Examples: "C:" gives size 2, and "C:\x" or "C:/x" gives size 3. "C:x" is relative to a drive
    // and falls through to other.
    return {PathStyle::windows, path.size() == 2 ? 2u : 3u};
  }
  // A "\\" root needs at least one more character, so "\\" alone is other. "//server" is a posix
  // path with root "/".
  if (path.size() > 2 && path[0] == '\\' && path[1] == '\\') return {PathStyle::windows, 2};
  if (!path.empty() && path[0] == '/') return {PathStyle::posix, 1};
  return {};
}

bool is_separator(PathStyle style, char c) { return c == '/' || (c == '\\' && style == PathStyle::windows); }

bool SegmentCursor::next(std::string_view& segment) {
  while (pos_ < path_.size() && is_separator(style_, path_[pos_])) ++pos_;
  if (pos_ >= path_.size()) return false;
  const std::size_t start = pos_;
  while (pos_ < path_.size() && !is_separator(style_, path_[pos_])) ++pos_;
  segment = path_.substr(start, pos_ - start);
  return true;
}

std::size_t SegmentCursor::rest_offset() const {
  std::size_t offset = pos_;
  while (offset < path_.size() && is_separator(style_, path_[offset])) ++offset;
  return offset;
}

bool same_segment(PathStyle style, std::string_view a, std::string_view b) {
  if (a == b) return true;
  if (style != PathStyle::windows) return false;
  // ASCII pairs compare letter by letter without allocating, and a size difference rules them out
  // at once.
  if (is_ascii(a) && is_ascii(b)) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower_ascii(x) == lower_ascii(y); });
  }
  return fold_case(a) == fold_case(b);
}

bool same_root(std::string_view path_a, PathRoot a, std::string_view path_b, PathRoot b) {
  if (a.style != b.style || a.style == PathStyle::other) return false;
  // A drive compares by its letter; "\\" and "/" roots are all alike.
  const bool drive_a = path_a[0] != '\\' && a.style == PathStyle::windows;
  const bool drive_b = path_b[0] != '\\' && b.style == PathStyle::windows;
  if (drive_a != drive_b) return false;
  return !drive_a || lower_ascii(path_a[0]) == lower_ascii(path_b[0]);
}

std::string path_key(std::string_view path) {
  if (path_root(path).style != PathStyle::windows) return std::string(path);
  std::string key = fold_case(path);
  // Example: "C:/Music/Sets" and "c:\music\SETS" both give "c:\music\sets".
  std::replace(key.begin(), key.end(), '/', '\\');
  return key;
}

std::string segment_key(PathStyle style, std::string_view segment) {
  return style == PathStyle::windows ? fold_case(segment) : std::string(segment);
}

}  // namespace deckhort
