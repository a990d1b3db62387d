/*
 * Checks and compiles rules that swap a path's leading folders for new ones, and applies them to
 * single paths. The PathRemapper constructor splits each old prefix into its root and folder
 * segments and fixes the new prefix's separator once. remap tries every rule against a path
 * through match, then builds the new path from the winner, using convert_separators for the tail.
 */
#include "deckhort/track_database/remap_rules.h"

#include <algorithm>

#include "deckhort/base/text.h"

namespace deckhort {

// The first problem found is returned, checked in the order old prefix, new prefix, encoding; only
// the new prefix is checked for UTF-8.
std::string remap_rule_problem(const RemapRule& rule) {
  if (path_root(rule.old_prefix).style == PathStyle::other) {
    return "Alter Pfad „" + displayable(rule.old_prefix) + "“ ist kein absoluter Pfad";
  }
  if (path_root(rule.new_prefix).style == PathStyle::other) {
    return "Neuer Pfad „" + displayable(rule.new_prefix) + "“ ist kein absoluter Pfad";
  }
  // database.xml and .m3u8 playlists are UTF-8 files: a name in another encoding would make
  // them unreadable, for VirtualDJ and for this program.
  if (!is_valid_utf8(rule.new_prefix)) {
    return "Neuer Pfad „" + displayable(rule.new_prefix) + "“ ist kein gültiger UTF-8-Text";
  }
  return {};
}

std::string convert_separators(std::string_view rest, PathStyle from, PathStyle to, char separator) {
  std::string out(rest);
  if (from == to) return out;
  for (char& c : out) {
    // Example: Windows rest "House\a.mp3" to posix with '/' gives "House/a.mp3". A "\" inside a
    // posix name is no separator there and stays.
    if (is_separator(from, c)) c = separator;
  }
  return out;
}

PathRemapper::PathRemapper(const std::vector<RemapRule>& rules) {
  for (const RemapRule& rule : rules) {
    Compiled compiled;
    compiled.old_prefix = rule.old_prefix;
    compiled.old_root = path_root(rule.old_prefix);
    SegmentCursor cursor(rule.old_prefix, compiled.old_root);
    for (std::string_view segment; cursor.next(segment);) compiled.old_segments.emplace_back(segment);
    compiled.new_prefix = rule.new_prefix;
    compiled.new_style = path_root(rule.new_prefix).style;
    // A Windows prefix written with "/" only keeps "/"; anything else takes the system's own.
    const bool slash_only =
        rule.new_prefix.find('\\') == std::string::npos && rule.new_prefix.find('/') != std::string::npos;
    // Examples: "D:\Music" and "D:" take '\\', "D:/Music" takes '/', and "/Users/dj" takes '/'.
    compiled.new_separator = compiled.new_style == PathStyle::windows && !slash_only ? '\\' : '/';
    rules_.push_back(std::move(compiled));
  }
}

std::optional<std::size_t> PathRemapper::match(const Compiled& rule, std::string_view path, PathRoot root) const {
  if (!same_root(path, root, rule.old_prefix, rule.old_root)) return std::nullopt;
  SegmentCursor cursor(path, root);
  std::string_view segment;
  for (const std::string& wanted : rule.old_segments) {
    if (!cursor.next(segment) || !same_segment(root.style, segment, wanted)) return std::nullopt;
  }
  // A rule that is only a root has no segments, so its rest starts right after the root. Otherwise
  // separators after the last matched segment are skipped, and the rest never starts with one.
  return rule.old_segments.empty() ? root.size : cursor.rest_offset();
}

std::optional<RemappedPath> PathRemapper::remap(std::string_view path) const {
  const PathRoot root = path_root(path);
  if (root.style == PathStyle::other) return std::nullopt;
  std::optional<std::size_t> best;
  std::size_t best_rest = 0;
  for (std::size_t i = 0; i < rules_.size(); ++i) {
    // Only a rule with strictly more segments can replace the best, which makes the longest prefix
    // win and the earlier of equally long rules stay.
    if (best && rules_[i].old_segments.size() <= rules_[*best].old_segments.size()) continue;
    if (const auto rest = match(rules_[i], path, root)) {
      best = i;
      best_rest = *rest;
    }
  }
  if (!best) return std::nullopt;
  const Compiled& rule = rules_[*best];
  RemappedPath mapped;
  mapped.rule = *best;
  mapped.rest = best_rest;
  mapped.from = root.style;
  mapped.to = rule.new_style;
  mapped.separator = rule.new_separator;
  mapped.path = rule.new_prefix;
  const std::string_view rest = path.substr(best_rest);
  // Example: rule "C:\Users\DJ\Music" -> "/Users/dj/Music" on "C:\Users\DJ\Music\House\a.mp3" has
  // rest "House\a.mp3". '/' is added, prefix_size becomes 16, and path becomes
  // "/Users/dj/Music/House/a.mp3". An empty rest adds no separator.
  if (!rest.empty() && !is_separator(rule.new_style, mapped.path.back())) mapped.path.push_back(rule.new_separator);
  mapped.prefix_size = mapped.path.size();
  mapped.path += convert_separators(rest, mapped.from, mapped.to, mapped.separator);
  return mapped;
}

}  // namespace deckhort
