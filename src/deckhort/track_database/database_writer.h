#pragma once

// The bytes of a moved track database. Everything but the changed FilePath values (and the
// songs a plan adds, replaces or leaves out) is copied byte for byte: declaration, line ends,
// indentation, attribute order, entities and unknown elements stay as they were.

#include <string>
#include <string_view>

#include "deckhort/track_database/move_plan.h"
#include "deckhort/track_database/track_database.h"

namespace deckhort {

// The attribute value as the file would write it inside `quote`s.
std::string escape_attribute(std::string_view value, AttributeEscaping escaping, char quote);

// The backup's database with its paths remapped and conflicting songs left out (a plan made
// without target). Throws deckhort::Error when the database is not UTF-8 (`not_writable`).
std::string write_remapped_database(const TrackDatabase& backup, const TrackMovePlan& plan);

// The target's database with the plan's songs of the backup added before the root's end tag
// (in the target's line ends and indentation) and, with backup_wins, put in place of the
// target's entries (a plan made with this target). Throws like write_remapped_database.
std::string write_merged_database(const TrackDatabase& target, const TrackDatabase& backup, const TrackMovePlan& plan);

}  // namespace deckhort
