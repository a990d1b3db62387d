#pragma once

// The music drives' part of a restore: each drive copy of the backup put back onto its drive,
// found by identity wherever it is attached now. A drive that is not attached is named, never
// guessed at.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "deckhort/backups/drive_backup.h"
#include "deckhort/backups/music_drives.h"
#include "deckhort/base/result.h"
#include "deckhort/copy/copy_options.h"

namespace deckhort {

// What a restore does with the music drives: none by default.
struct DriveRestoreChoice {
  MusicDriveChoice drives;
  // The folders below the backup's drives/ to restore; absent: all of them.
  std::optional<std::vector<std::string>> folders;
};

struct DriveRestoreOutcome {
  CopyStats stats;                       // every drive's files together
  std::vector<std::string> lines;        // German, one per drive
  std::vector<std::string> not_reached;  // labels of the drives not attached
};

// Copies `{backup_dir}/drives/{folder}/VirtualDJ` onto `<drive>/VirtualDJ` for each drive of the
// backup's record (only the folders in `folders` when given), never deleting anything; each file
// that replaces one is flushed first. A drive not in `attached` gives the line "nicht
// angeschlossen, nicht zurückgespielt: {label}".
DriveRestoreOutcome restore_music_drives(const std::filesystem::path& backup_dir, const MusicDriveScan& attached,
                                         const std::optional<std::vector<std::string>>& folders,
                                         const CopyOptions& options);

}  // namespace deckhort
