#pragma once

// The whole migration from a backup onto a VirtualDJ folder, as the window and
// `deckhort-cli migrate` run it: a backup of the target first, then the chosen folders, then
// settings.xml, then the track database, with a stop check between the steps.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "deckhort/backups/backup_linker.h"
#include "deckhort/backups/drive_move.h"
#include "deckhort/base/result.h"
#include "deckhort/copy/copy_options.h"
#include "deckhort/track_database/remap_rules.h"

namespace deckhort {

// What the migration does with database.xml: the new folders of the songs (none: paths stay)
// and whether the backup's entry wins for songs both databases know.
struct DatabaseMoveChoice {
  std::vector<RemapRule> rules;
  bool backup_wins = false;
};

struct MigrationRequest {
  std::filesystem::path backup_vdj_folder;  // the VirtualDJ folder inside the backup
  std::filesystem::path target_vdj_folder;
  std::vector<std::string> folders;  // sub-folders to copy, in this order
  bool overwrite = false;            // false: only files the target lacks are added
  // The target is first saved as a "Ziel-Sicherung vor Migration" under this root; none: not.
  std::optional<std::filesystem::path> target_backup_root;
  BackupLinking target_backup_linking;
  // The settings.xml keys chosen by hand, asked for when that step comes (a choice made while
  // the folders copy counts); empty or absent: the automatic merge.
  std::function<std::optional<std::vector<std::string>>()> settings_keys;
  // Absent: database.xml stays where it is.
  std::optional<DatabaseMoveChoice> database;
  // With the database step, the music drives' databases of the backup are moved onto their
  // drives too (those not attached are named in details.drives_not_reached); absent: not.
  std::optional<DriveDatabaseMove> drive_databases;
  // The music drives the target backup saves beside the target folder.
  MusicDriveChoice target_backup_drives;
  // Told the library call that runs now ("make_full_backup", "migrate_folders", ...), so that an
  // error report can say where it came from.
  std::function<void(const std::string& operation)> on_step;
};

struct MigrationOutcome {
  // ok false, with the reason as its message, when the target backup failed or was incomplete
  // (nothing was written then) or the folders could not be copied (a folder that cannot be
  // made): the steps after it did not run. details.stats: the folder copy's figures;
  // details.stopped: a stop left steps out.
  Result result;
  // The steps that ran but failed ("settings.xml: …"); the steps after them still ran.
  std::vector<std::string> failed_steps;
};

// Logs one line per step through options.log_line and ends with "Migration fertig." (or
// "Migration abgebrochen. Nicht ausgeführt: …" after a stop). Nothing in the target is ever
// deleted. Throws what the settings merge throws for a malformed settings.xml.
MigrationOutcome run_migration(const MigrationRequest& request, const CopyOptions& options = {});

}  // namespace deckhort
