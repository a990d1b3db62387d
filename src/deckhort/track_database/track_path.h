#pragma once

// The shape of a track's path as VirtualDJ stores it: which system it belongs to, where its
// root ends, how its folder segments split, and how two paths compare.

#include <cstddef>
#include <string>
#include <string_view>

namespace deckhort {

enum class PathStyle {
  windows,  // "C:\..." or "\\server\share\..." (either separator; compared case-insensitively)
  posix,    // "/Users/..." (macOS, Linux; only "/" separates)
  other,    // relative paths, streaming and web addresses: never remapped
};

// The style and the length of the root ("C:\" 3, "\\" 2, "/" 1; 0 for `other`).
struct PathRoot {
  PathStyle style = PathStyle::other;
  std::size_t size = 0;
};

PathRoot path_root(std::string_view path);

bool is_separator(PathStyle style, char c);

// Walks the non-empty segments after the root, left to right.
class SegmentCursor {
 public:
  SegmentCursor(std::string_view path, PathRoot root) : path_(path), style_(root.style), pos_(root.size) {}

  // The next segment; false at the end. `end_offset()` is then where it ends.
  bool next(std::string_view& segment);
  std::size_t end_offset() const { return pos_; }
  // Where the text after the current segment and its separators begins.
  std::size_t rest_offset() const;

 private:
  std::string_view path_;
  PathStyle style_;
  std::size_t pos_;
};

// Segments and roots of Windows paths compare case-insensitively (Unicode simple case folding);
// posix ones byte for byte.
bool same_segment(PathStyle style, std::string_view a, std::string_view b);
bool same_root(std::string_view path_a, PathRoot a, std::string_view path_b, PathRoot b);

// A key under which two paths naming the same file are equal: a Windows path lower-cased with
// "\" as its only separator, any other path as it is.
std::string path_key(std::string_view path);

// The same for one segment of a path in the given style.
std::string segment_key(PathStyle style, std::string_view segment);

}  // namespace deckhort
