#pragma once

// Moving the music drives' databases with the home database: each drive copy of a backup is
// remapped by rules of its own and written onto its drive (`<root now>/VirtualDJ/database.xml`,
// merged into the database there, the old file kept as .bak), only when the drive is attached.
// The database on the drive usually travelled with it and names the same songs under the old
// root: its own paths take the drive's rules too, so each song stays once, with the drive's entry.
//
// What a drive database's paths look like decides what a rule must do: a path with the drive's
// letter ("E:\Music\x.mp3") or mount folder changes with the drive's root, one written relative
// to the drive ("\Music\x.mp3", "Music/x.mp3") stays as it is. The rule offered for a drive maps
// the root it had when the backup was made to the root it has now; paths that do not begin with
// the old root are kept byte for byte.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "deckhort/backups/drive_backup.h"
#include "deckhort/backups/drive_record.h"
#include "deckhort/base/result.h"
#include "deckhort/copy/copy_options.h"
#include "deckhort/track_database/database_move.h"
#include "deckhort/track_database/prefixes.h"
#include "deckhort/track_database/remap_rules.h"

namespace deckhort {

// One drive database of a backup, as the "Pfade anpassen …" dialog and the CLI show it.
struct DriveDatabaseOffer {
  DriveCopyRecord drive;               // as the backup recorded it
  std::filesystem::path database;      // its copy in the backup
  std::optional<MusicDrive> attached;  // the same drive (by id) attached now
  PrefixListing prefixes;              // the folders of its songs (empty when unreadable)
  // The drive's root at backup time -> its root now, when the drive is attached elsewhere.
  std::optional<RemapRule> offered;
};

// The drive databases of the backup in `backup_dir` (`{stamp}_{host}`), in its record's order.
std::vector<DriveDatabaseOffer> drive_database_offers(const std::filesystem::path& backup_dir,
                                                      const MusicDriveScan& attached);

// The root a drive had ("E:\", "/Volumes/MUSIK/") or has, as a rule's prefix.
std::string drive_root_prefix(const std::string& letter_or_mount);

// A drive's one rule when its new root is `new_root`: its root at backup time -> `new_root`.
// None for an empty root, the root it had, or a drive whose record names no root.
std::optional<RemapRule> drive_root_rule(const DriveCopyRecord& drive, const std::string& new_root);

// The rules for one drive, by its folder below drives/.
struct DriveDatabaseRules {
  std::string folder;
  std::vector<RemapRule> rules;
};

struct DriveDatabaseMove {
  MusicDriveChoice drives;  // where the drives are looked for now
  // Rules per drive; a drive not named here takes its offered rule (none: paths stay).
  std::vector<DriveDatabaseRules> rules;
  bool backup_wins = false;
  bool dry_run = false;
  bool check_exists = false;  // count, per rule, the new paths that exist here
};

enum class DriveMoveState { moved, failed, not_reached };

// What the move did with one drive database of the backup.
struct DriveMoved {
  DriveCopyRecord drive;         // as the backup recorded it
  std::string now;               // where the drive is attached now; empty when it is not
  std::vector<RemapRule> rules;  // the rules its paths took
  DriveMoveState state = DriveMoveState::not_reached;
  std::string message;                    // German, as in `lines` or `failed`
  std::optional<TrackMoveReport> report;  // when moved
};

struct DriveMoveOutcome {
  // One per drive database of the backup, in its record's order, each with its German message.
  std::vector<DriveMoved> drives;
  std::vector<std::string> failed;       // "Laufwerk MUSIK: …" for a drive whose move was refused
  std::vector<std::string> not_reached;  // labels of drives that are not attached
};

DriveMoveOutcome move_drive_databases(const std::filesystem::path& backup_dir, const DriveDatabaseMove& move,
                                      const LogLineFn& log_line);

}  // namespace deckhort
