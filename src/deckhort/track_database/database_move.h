#pragma once

// Moving VirtualDJ's track database (database.xml) and playlists to another computer: the step
// a migration runs after settings.xml, and what `deckhort-cli database remap` does.

#include <filesystem>
#include <optional>
#include <vector>

#include "deckhort/base/result.h"
#include "deckhort/copy/copy_options.h"
#include "deckhort/track_database/move_plan.h"
#include "deckhort/track_database/playlists.h"

namespace deckhort {

struct TrackMoveRequest {
  std::filesystem::path source;  // the backup's database.xml
  // The database.xml to merge into (written as the remapped source when it does not exist);
  // absent: `source` itself is rewritten.
  std::optional<std::filesystem::path> target;
  TrackMoveOptions options;
  // The target holds the same songs under the paths they had before the move (a music drive's
  // own database, which moved with the drive): its paths take the rules too before the source's
  // songs are merged in, so that no song is kept twice, under its old and its new path, and the
  // target's entries (the newer ones) stay.
  bool remap_target = false;
  // Folders whose .m3u/.m3u8 playlists take the same rules, rewritten where they lie.
  std::vector<std::filesystem::path> playlists;
  bool dry_run = false;  // work everything out, write nothing
  LogLineFn log_line;
};

struct TrackMoveReport {
  TrackMoveCounts counts;
  std::vector<TrackConflict> conflicts;  // the songs left out
  bool merged = false;                   // the target had a database to merge into
  std::int64_t target_changed = 0;       // paths of the target's own songs changed (remap_target)
  bool written = false;                  // a database.xml was written
  std::optional<std::filesystem::path> database_bak;
  PlaylistsReport playlists;
};

struct TrackMoveOutcome {
  Result result;  // the German summary; details.count: paths changed
  TrackMoveReport report;
};

// Reads the source (and the target's database when there is one), plans the move, and
// writes the result atomically, keeping the old file as a .bak copy (never overwriting an
// earlier one); a result equal to the file's bytes is not written. Logs one line per rule
// and per conflict. ok false, with the database unchanged, for a refused input (a rule with a
// problem, a database that is missing, not a regular file, unreadable, not well-formed, not
// VirtualDJ's or not UTF-8, a database to be written whose write permission is taken away, a
// missing target folder) and for a database that cannot be written (a full drive, a folder
// without write permission). Playlists that cannot be listed, read or written are reported in
// the playlists' `failures` while the others are handled (see remap_playlists).
TrackMoveOutcome move_track_database(const TrackMoveRequest& request);

}  // namespace deckhort
