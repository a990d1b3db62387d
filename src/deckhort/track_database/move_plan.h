#pragma once

// What moving a track database would do, worked out without writing anything: which rule
// each song takes, its new path, which songs collide, and how a merge into the target's
// database would go. The preview of the window's dialog and the written move both use it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "deckhort/track_database/remap_rules.h"
#include "deckhort/track_database/track_database.h"

namespace deckhort {

struct TrackMoveOptions {
  std::vector<RemapRule> rules;  // each free of problems (remap_rule_problem)
  // Songs both databases hold: take the backup's whole entry instead of keeping the target's.
  bool backup_wins = false;
  // Count, per rule, the new paths that exist on this computer (one file-system query each).
  bool check_exists = false;
};

struct RuleCount {
  std::int64_t matched = 0;
  std::int64_t existing = 0;  // of `matched`; only counted with check_exists
};

struct TrackMoveCounts {
  std::vector<RuleCount> rules;  // in the order of the rules
  std::int64_t songs = 0;        // in the backup's database
  std::int64_t changed = 0;      // songs whose path a rule changes
  std::int64_t unmatched = 0;    // songs no rule matches (they keep their path)
  // Merging into a target database (all 0 when the backup's database is written alone):
  std::int64_t added = 0;      // songs the target lacks, appended
  std::int64_t kept = 0;       // songs both hold, the target's entry kept
  std::int64_t replaced = 0;   // songs both hold, replaced by the backup's entry (backup_wins)
  std::int64_t conflicts = 0;  // songs left out because an earlier song has their new path
  bool existence_checked = false;
};

// A song left out: its path before and after the move, and the path (before) of the song that
// stays in its place.
struct TrackConflict {
  std::string path;
  std::string new_path;
  std::string kept_path;
};

enum class SongFate { keep_as_is, add, keep_target, replace_target, leave_out };

struct SongPlan {
  std::optional<RemappedPath> mapped;  // absent when no rule matched
  bool changed = false;
  SongFate fate = SongFate::keep_as_is;
  std::size_t target_song = 0;  // for keep_target and replace_target
};

struct TrackMovePlan {
  std::vector<SongPlan> songs;  // one per song of the backup's database
  TrackMoveCounts counts;
  std::vector<TrackConflict> conflicts;
};

// `target` is the target's database to merge into, or null when the backup's database is
// written alone (rewritten in place, or copied where there is none). Written alone, only a
// remap makes a conflict: songs that already shared a path stay as they were. Merged, the
// backup adds no path twice. Paths in Windows style compare case-insensitively. Throws
// deckhort::Error for a rule with a problem.
TrackMovePlan plan_track_move(const TrackDatabase& backup, const TrackDatabase* target,
                              const TrackMoveOptions& options);

// The counts alone: the window's live preview, called after each edit of the rules.
TrackMoveCounts preview_track_move(const TrackDatabase& backup, const TrackDatabase* target,
                                   const TrackMoveOptions& options);

}  // namespace deckhort
