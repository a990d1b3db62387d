#pragma once

// The folders a track database's songs live in, grouped to the level where they differ:
// the rows a user gives new prefixes to when moving to another computer.

#include <cstdint>
#include <string>
#include <vector>

#include "deckhort/track_database/remap_rules.h"
#include "deckhort/track_database/track_database.h"
#include "deckhort/track_database/track_path.h"

namespace deckhort {

struct PrefixGroup {
  std::string prefix;  // as the first song below it writes it, ending in its separator
  std::int64_t songs = 0;
  PathStyle style = PathStyle::other;
  char separator = '\\';
};

struct PrefixListing {
  // Most songs first, then by prefix (code point order).
  std::vector<PrefixGroup> groups;
  std::int64_t songs = 0;
  // Songs without FilePath or with a path that is not an absolute local one (streaming, web).
  std::int64_t without_local_path = 0;
};

// From the common folder of all songs, one group per sub-folder where the paths part (plus
// the common folder itself when songs lie directly in it), each narrowed to the deepest
// folder that still holds all of its songs. Paths on different drives or systems part at
// their roots: "C:\Users\DJ\Music\" 1204 and "E:\Gigs\" 310.
PrefixListing list_prefixes(const TrackDatabase& database);

// Where each of the listing's folders ends up under `rules`, in the listing's order; empty for
// a folder no rule moves. Every rule must be free of problems (remap_rule_problem).
std::vector<std::string> moved_prefixes(const PrefixListing& listing, const std::vector<RemapRule>& rules);

}  // namespace deckhort
