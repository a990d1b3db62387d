#pragma once

// Rules that move track paths from one folder to another: (old prefix -> new prefix).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "deckhort/track_database/track_path.h"

namespace deckhort {

struct RemapRule {
  std::string old_prefix;  // e.g. "C:\Users\DJ\Music" (a trailing separator changes nothing)
  std::string new_prefix;  // e.g. "/Users/dj/Music"
};

// The German reason a rule cannot be used ("Alter Pfad „x“ ist kein absoluter Pfad"), empty
// when it can.
std::string remap_rule_problem(const RemapRule& rule);

// The outcome of the rule that applied to one path.
struct RemappedPath {
  std::size_t rule = 0;         // index into the rules
  std::string path;             // the new path
  std::size_t prefix_size = 0;  // `path` begins with the new prefix (and a separator when needed)
  std::size_t rest = 0;         // where the rest of the old path (after the old prefix) begins
  PathStyle from = PathStyle::other;
  PathStyle to = PathStyle::other;
  char separator = '/';  // the new prefix's separator, used for the rest when the style changes
};

// The rest of a path as it reads under the new prefix: separators converted when the style
// changes (Windows "\" or "/" to "/", posix "/" to the new separator), else unchanged.
std::string convert_separators(std::string_view rest, PathStyle from, PathStyle to, char separator);

// Applies the rule with the longest old prefix, compared segment by segment ("D:\Music" does
// not match "D:\Musicals"); the first of equally long ones wins. Every rule must be free of
// problems (see remap_rule_problem).
class PathRemapper {
 public:
  explicit PathRemapper(const std::vector<RemapRule>& rules);

  std::optional<RemappedPath> remap(std::string_view path) const;
  std::size_t rule_count() const { return rules_.size(); }

 private:
  struct Compiled {
    std::string old_prefix;
    PathRoot old_root;
    std::vector<std::string> old_segments;
    std::string new_prefix;
    PathStyle new_style = PathStyle::other;
    char new_separator = '/';
  };

  // The offset where the path's rest begins when the rule matches.
  std::optional<std::size_t> match(const Compiled& rule, std::string_view path, PathRoot root) const;

  std::vector<Compiled> rules_;
};

}  // namespace deckhort
